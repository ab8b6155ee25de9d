// The colour, picture, cursor and message parts of the widget layer at start-up.
#pragma once

// Sets the display scale factors to 1, registers the methods of the cursor objects by name and
// installs the appearance hooks of the binding (colours, pictures, cursors, fonts) → 1. Part of
// the registration of the widget layer's object types; the dialog and palette handlers are
// installed by its start-up (UIinstallDialogHandlers, UIinstallPaletteHandler) and the message
// boxes once windows are shown (UIinstallMessageDialogs).
int UIres_register();
