// The two bases of the widget layer's dialogs.
//
// UIdialogBox is the shell from which the layer's own dialog windows derive (selection box,
// prompt box, template dialogs): a captioned top-level window whatever its "parent" says, with
// only Move and Close offered by its caption, its caption kept in a string of its own, and
// otherwise a shell (status bar, client window holding the controls, refresh).
//
// UIDlgMgr is the base of the invisible manager windows that run a standard dialog (message
// box, file and folder dialogs) for an object: the manager's creation runs the dialog, so the
// update method that made it returns only once the dialog has been answered; the manager then
// posts UI_MSG_DIALOG_CLOSED to itself, and its handler writes the answer into the object and
// deletes the manager, after the update method has returned.
//
// Every modal dialog of the layer runs through UIrunDialog, so that a run without a person
// (the tests, a scripted demo) answers it through the dialog runner instead of waiting.
#pragma once

#include <QPointer>

#include <functional>
#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_shell.h"

class QDialog;

class UIdialogBox : public UIshell {
  public:
    UIdialogBox();
    ~UIdialogBox() override;

    bool isDialogBox() const override { return true; }
    // Binds and builds the shell (status bar, client window) and stores the caption ("title",
    // else the object's own name) → 0. Derived classes call it first.
    int onCreate() override;
    // Hides the window, gives a parent it disabled back, then the window base's close ("visible"
    // 0 and "cancel" 1 in one bracket).
    void onClose() override;
    // Gives a parent it disabled back before the widget goes.
    void onDestroy() override;

    // The stored caption, as a window-text query answers it: at most size - 1 characters and a
    // terminating null → the number of characters copied (0 for no buffer).
    int getText(char* buffer, int size) const;

    // Modality: a modal dialog disables its parent window while it is shown. The window
    // disabled is remembered, so it is given back (enabled and made active) exactly once,
    // whatever became of the object's "isModal" or "parent" meanwhile.
    void disableParent();
    void releaseParent();
    bool holdsParent() const { return !disabledParent_.isNull(); }

    std::string title;

  protected:
    QWidget* makeWidget(QWidget* parent) override;

  private:
    QPointer<QWidget> disabledParent_;
};

// The refresh of a dialog box, run first by the derived classes' refreshes: nothing off screen;
// otherwise the shell's refresh, then a changed "title" becomes the stored caption and the
// window's.
void UIdialogBoxRefresh(UIdialogBox* dialog, OMobj_id obj);

// The caption of a dialog for an object: "title", else the object's own name.
std::string UIdialogCaption(OMobj_id obj);

// ---- managers of standard dialogs ----

class UIDlgMgr : public UIwindow {
  public:
    explicit UIDlgMgr(OMobj_id obj);
    ~UIDlgMgr() override;

    // Records the window of the running dialog (null once it has closed).
    void setDialogWindow(QWidget* window) { dialogWindow = window; }

    // Runs the manager's dialog (UIrunDialog) with its window recorded → its result.
    int runDialog(QDialog& dialog);
    // Deletes a manager. One whose dialog is still running (its object went while the dialog
    // was open) is not deleted under the dialog's feet: the dialog is closed, the manager is
    // marked abandoned, answers nothing and goes from the event loop once the dialog has
    // returned.
    static void dispose(UIwindow* manager);
    bool running() const { return running_; }
    bool abandoned() const { return abandoned_; }

    // Posts UI_MSG_DIALOG_CLOSED with the result to the manager; it arrives from the event loop
    // unless the manager has been deleted first.
    void postDialogClosed(int result);

    // The manager's window is never shown: a plain top-level widget that only carries the
    // manager's messages. onCreate of a derived manager runs its dialog; it does not bind.
    int onCreate() override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;
    // UI_MSG_DIALOG_CLOSED: the derived manager writes the answer and deletes itself.
    virtual void onDialogDone(int result);

    QPointer<QWidget> dialogWindow;

  protected:
    QWidget* makeWidget(QWidget* parent) override;

  private:
    bool running_ = false;
    bool abandoned_ = false;
};

// ---- running modal dialogs ----

// Runs a modal dialog → its result (QDialog::exec's, or the runner's). With a dialog runner set,
// the runner is called with the dialog, made and filled but not shown, in place of exec(): it
// answers it (accept, reject, choose a file, click a button) and returns the result. Without
// one, a run with KT_DIALOG_ANSWER set answers its dialogs itself: each is shown, named on
// standard error as "dialog: <caption> [<word>]" and closed at once; a message box by the button
// of that name (else its escape button), any other dialog accepted for "ok" or "yes" when it can
// be as it stands, else rejected.
int UIrunDialog(QDialog& dialog);
using UIdialogRunner = std::function<int(QDialog& dialog)>;
void UIset_dialog_runner(UIdialogRunner runner);
bool UIhas_dialog_runner();

// One line of text asked of the user in a modal dialog over the program's main window, started
// with *text → true with the typed line in *text on OK, false on Cancel or without windows.
bool UIaskText(const std::string& caption, const std::string& prompt, std::string* text);
