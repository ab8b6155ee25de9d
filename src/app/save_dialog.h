// The save dialog object (Keltrova.KTUIsaveDialog): setting "visible" asks where and as what a
// view is to be saved; the window (CKTsaveDialog) offers every writer of the writer catalogue,
// Vector PostScript and, for camera type 3, VRML, each with its options. The object hands the
// writers to the window through this process's command block "KTsaveDialog_Command", kept while
// save dialog objects exist, whose number the count block "KTsaveDialog_RefCount" holds under a
// named lock. Without windows the dialog is answered as every dialog is: KT_DIALOG_ANSWER "ok" or
// "yes" accepts it as it opens, anything else cancels it.
//
// And the File menu's Save image..., Save PostScript... and Save VRML...: the dialog for the
// viewer's view, which is then written in the chosen type with the chosen options.
#pragma once

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_save_dialog_model.h"

class QWidget;

// Methods of the save dialog object (object id, event mask, sequence number).
int KTUIsaveDialogInstance(OMobj_id obj, int mask, int seq);
int KTUIsaveDialogDelete(OMobj_id obj, int mask, int seq);
int KTUIsaveDialogUpdate(OMobj_id obj, int mask, int seq);

// What the object hands the dialog.
struct KTsaveDialogRequest {
    QWidget* parent = nullptr;
    std::string title;
    bool confirm = true;
    int cameraType = 2;
    kt_savedlg::ImageOptions image;  // size choice, width, height and renderer handed in
    bool sizeActive = true;
    bool frontEnd = false;
    std::string folder;  // platform variables allowed
    std::string fileName;
    int selected = 0;
};

// Runs the dialog → 1 with the choice in *result when the user accepted, 0 when cancelled. The
// result's folder is the chosen file's; the process's current folder is not changed.
int KTUIsaveDialogRun(const KTsaveDialogRequest& request, kt_savedlg::RunResult* result,
                      std::string* chosenFolder);

// Registers the object's methods by name.
int KTsave_dialog_register();

// The V text of the File menu's save dialog object, for the controller's menu group.
std::string KTsave_dialog_menu_object();

// Writes the viewer's view (object "Keltrova.KTviewer") as the accepted dialog says → 1, or 0
// after one report naming the file.
int KTsave_view(OMobj_id viewer, const kt_savedlg::RunResult& choice);

// The File menu's commands: kind 1 image, 2 Vector PostScript, 3 VRML. Opens the dialog object
// "dialog" for the current view and writes the view when it is accepted.
void KTsave_view_from_menu(OMobj_id dialog, int kind);

// Method of the menu's dialog object: its "write_view" set to 1 writes the viewer's view as the
// object's values say, without asking (what a journal of the menu's save plays back) → 1, 0
// after one report.
int KTsave_view_write(OMobj_id obj, int mask, int seq);
