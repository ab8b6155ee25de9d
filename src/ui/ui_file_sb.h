// The file selection box: a UIfileSB object shown as the open-file dialog, the save-file dialog
// (which asks before overwriting) or, with "typeMask" exactly "directory", a folder chooser.
//
// Setting "visible" opens the dialog inside the creation of an invisible manager bound to the
// object (so a second opening while one runs is refused); once the user has closed it the
// manager posts the answer to itself and, from the event loop, writes "ok" 1 and the chosen path
// into "filename", or "cancel" 1, then "visible" 0, and goes away. The start folder, start file
// and file-type filter come from "filename" and "searchPattern" after path variables are
// expanded; paths of any length, with spaces or any characters, are kept exactly.
#pragma once

#include <QStringList>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_dialog_box.h"

class QFileDialog;
class QWidget;

// Where a run of the dialog starts and what it offers, from the object's values.
struct UIfileSBPlan {
    bool folderMode = false;  // "typeMask" exactly "directory"
    bool save = false;        // "confirmFileWrite" non-zero
    bool hasTitle = false;
    std::string title;
    std::string startFolder;  // absolute
    std::string startFile;    // may be empty
    std::string pattern;      // the first filter's pattern ("*.inp", "*.a;*.b", "" for none)
};

// The plan for the object; cwd is the folder relative names start from.
UIfileSBPlan UIfileSBMakePlan(OMobj_id obj, const std::string& cwd);
// The filters the dialog offers: "File Extension (<pattern>)" and "All Files (*.*)", each as a
// name filter of the dialog (the patterns of one filter separated by blanks, and "*.*" offered
// as every file).
QStringList UIfileSBFilters(const std::string& pattern);
// The dialog for a plan, made but not shown (Qt's own dialog, not the desktop's; the caller owns
// it).
QFileDialog* UIfileSBMakeDialog(const UIfileSBPlan& plan, QWidget* owner);

class UIFileDlgMgr final : public UIDlgMgr {
  public:
    explicit UIFileDlgMgr(OMobj_id obj);
    // Runs the dialog and posts its result (1 chosen, 0 cancelled) → 0.
    int onCreate() override;
    // Writes the answer and deletes the manager.
    void onDialogDone(int result) override;

    std::string chosenPath;
};

// Methods. Instance opens the dialog at once when "visible" is non-zero. Both → 1, or 0 off
// screen, when a manager is already bound and "visible" is set again, or when the manager cannot
// be made or bound.
int UIfileSBInstance(OMobj_id obj, int mask, int seq);
int UIfileSBUpdate(OMobj_id obj, int mask, int seq);
// Deletes a bound manager → 1; 0 when none is bound.
int UIfileSBDestroy(OMobj_id obj, int mask, int seq);
