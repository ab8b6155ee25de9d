// The selection box (choose one string from a list or type one) and the prompt box (type one
// line): captioned dialogs with a prompt, their input and the buttons OK, Apply and Cancel.
//
// What the user does is written back into the object: Apply and OK write the input ("text", and
// for the selection box "selectedItem") and "ok" 1; OK, Cancel and closing write "visible" 0,
// Cancel and closing also "cancel" 1. Enter anywhere in the box is OK, Escape is Cancel. OK,
// Cancel and closing hide the box; it stays bound to its object and shows again when "visible"
// is set. A box whose "isModal" is set stays on top and disables its parent window while it is
// shown.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_dialog_box.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the two boxes share: the prompt, the button row, the keys, closing and modality.
class UIaskBox : public UIdialogBox {
  public:
    UIaskBox(const char* defaultPrompt, int extraHeight);
    ~UIaskBox() override;

    int onCreate() override;
    void applyFont() override;
    void onKeyDown(int key) override;

    // The commands of the buttons (and of Enter and Escape).
    virtual void onOk() = 0;
    virtual void onApply() = 0;
    void onCancel();
    // Whether the answers are written in one bracket, propagated together after it (the
    // selection box), or each on its own (the prompt box).
    virtual bool answersInOneBracket() const = 0;

    // Client size of a new box for the object: the button row and the prompt decide the width.
    static void clientSize(OMobj_id obj, const char* defaultPrompt, int extraHeight, int* width,
                           int* height);
    // Height of one line of text, and the width of a button.
    static int lineHeight();
    static int buttonWidth();

    // After the shell's refresh: a modal box that becomes visible disables its parent; one that
    // becomes invisible after having been shown gives it back.
    void modalityStep(OMobj_id obj, int ref, int shownBefore);
    // OK's and Cancel's end: "visible" 0 written, the parent given back, the window hidden.
    void hideAfterAnswer();

    // The client size the box is made with (the size rule's, set by the instance method).
    int createWidth = 0;
    int createHeight = 0;
    QLabel* prompt = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;

  protected:
    // Makes the input control in the client window, below the prompt.
    virtual QWidget* makeInput(QWidget* client, int width, int lineHeight) = 0;
    QWidget* input_ = nullptr;

  private:
    const char* defaultPrompt_;
    int extraHeight_;
};

class UIselectionBox final : public UIaskBox {
  public:
    UIselectionBox();

    void onOk() override;
    void onApply() override;
    bool answersInOneBracket() const override { return true; }
    // Rebuilds the list from "strings" ("stringdims" of them) and selects "selectedItem"; the
    // list stays as it is when "stringdims" cannot be read.
    void fillList();
    void refresh(OMobj_id obj);
    // The row the list shows as chosen (-1 for none) and the text of the edit field.
    int currentItem() const;

    QLineEdit* edit = nullptr;
    QListWidget* list = nullptr;

  protected:
    QWidget* makeInput(QWidget* client, int width, int lineHeight) override;

  private:
    void select(int index);
    void writeChoice();
};

class UIpromptBox final : public UIaskBox {
  public:
    UIpromptBox();

    void onOk() override;
    void onApply() override;
    bool answersInOneBracket() const override { return false; }
    void refresh(OMobj_id obj);

    QLineEdit* edit = nullptr;

  protected:
    QWidget* makeInput(QWidget* client, int width, int lineHeight) override;
};

// Methods. Instance → 1, or 0 off screen or when the window object cannot be made. Update → 1, or
// 0 off screen or without a window; with the instance bit (8) it runs the instance.
int UIselectionBoxInstance(OMobj_id obj, int mask, int seq);
int UIselectionBoxUpdate(OMobj_id obj, int mask, int seq);
void UIselectionBoxClientSize(OMobj_id obj, int* width, int* height);
int UIpromptBoxInstance(OMobj_id obj, int mask, int seq);
int UIpromptBoxUpdate(OMobj_id obj, int mask, int seq);
void UIpromptBoxClientSize(OMobj_id obj, int* width, int* height);
