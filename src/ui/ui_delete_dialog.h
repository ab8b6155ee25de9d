// The delete dialog (objects of the type Keltrova.KTUIdeleteDialog): a window, "Delete File
// Items", that lists the entries of "list" and lets the user take some of them away ("Delete",
// or the Delete key) or all of them ("Delete All", after a question). It deletes nothing itself:
// it reports what was taken away into "SelectedItem" and sets "delete" or "delete_all" to 1, and
// the object's definition does the deleting. Every closing ends with "SelectedItem" empty and
// "visible" 0.
//
// The window is modeless. Without windows, the dialog is answered at once through the system's
// choice service (a test's script, else KT_DIALOG_ANSWER "ok" or "yes" takes the first entry):
// the entries and "Delete All" are offered; Delete All asks its question through the dialog
// service as on the display.
#pragma once

#include <QPointer>

#include <string>
#include <vector>

#include "platform/om/om.h"

class QDialog;
class QListWidget;

// ---- the model (no display needed) ----

// The user-visible texts in English or Japanese.
enum class KTdeleteDialogText { Title, Close, DeleteAll, Delete, Question, QuestionCaption };
const char* KTdeleteDialogString(KTdeleteDialogText which, bool japanese);

// The name of the file whose icon an entry shows: "a." and the text after the entry's last "_";
// when that holds "#" (entries end in the form suffix, a blank, "#" and a number), only what
// stands before the character in front of its last "#". "result_png #2" → "a.png".
std::string KTdeleteDialogIconName(const std::string& entry);

class CKTdeleteDialog {
  public:
    CKTdeleteDialog() = default;
    ~CKTdeleteDialog();
    CKTdeleteDialog(const CKTdeleteDialog&) = delete;
    CKTdeleteDialog& operator=(const CKTdeleteDialog&) = delete;

    // What the next opening shows, and the object it reports to.
    void setContents(std::vector<std::string> entries, std::string message, bool japanese,
                     OMobj_id owner);
    // Opens the window (modeless) with the entries → false when it could not be made. Without
    // windows the dialog is open without a window, for the actions below.
    bool create();
    bool isOpen() const { return open_; }
    // The entries the window still lists, in order.
    const std::vector<std::string>& entries() const { return shown_; }

    // The user's actions. Delete with the rows selected (indices into entries()); Delete All
    // (→ false when the question was answered No); Close.
    void deleteRows(std::vector<int> rows);
    bool deleteAll();
    void close();

    // The window on the display (null without one, and once it is closed).
    QDialog* window() const { return window_; }
    QListWidget* listView() const { return list_; }

  private:
    enum class Action { None, Delete, DeleteAll };
    void report(Action action, bool closing);
    void destroyWindow();

    std::vector<std::string> entries_;
    std::vector<std::string> shown_;
    std::string message_;
    bool japanese_ = true;
    OMobj_id owner_ = OMnull_obj;
    bool open_ = false;
    bool reporting_ = false;
    std::vector<std::string> removed_;
    QPointer<QDialog> window_;
    QListWidget* list_ = nullptr;
};

// Methods. Instance: the dialog object in "local_ptr" → 1. Destroy: the dialog object goes → 1.
// Update: opens the dialog when "visible" is non-zero → 1. Each → 0 when the object has no
// "local_ptr".
int KTUIdeleteDialogInstance(OMobj_id obj, int mask, int seq);
int KTUIdeleteDialogDestroy(OMobj_id obj, int mask, int seq);
int KTUIdeleteDialogUpdate(OMobj_id obj, int mask, int seq);
