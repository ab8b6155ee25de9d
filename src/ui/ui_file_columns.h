// The columns of the widget layer's file dialogs (Qt's own dialog, not the desktop's): the size,
// type and date columns as wide as what they show, the name column the rest, and the dialog
// widened, as far as its screen allows, for the longest name to show beside them. Sized again
// whenever the dialog has read a folder, at any scale of the screen.
#pragma once

class QFileDialog;

void UIfitFileDialogColumns(QFileDialog& dialog);
