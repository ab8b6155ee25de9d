// Numeric fields and the edit control they share with text fields.
//
// A numeric field shows the real "value" in an edit control, formatted with its decimal places
// and held to "min" and "max" where those read; what the user types is written back on Enter
// or Tab and when the field loses the focus, as "updateMode" allows. Only the characters of a
// number can be typed; a text that still is no number (pasted, or "-" alone) is refused with a
// beep and a warning, and the value stays as it was.
//
// The edit control's keys: Tab commits (reason 1) and moves the focus to the next control of
// the container; Enter commits (reason 1) and, in a multi-line text, then breaks the line;
// Escape and Ctrl+Enter hand the focus to the field's window (the focus lost commits with reason
// 2 when allowed).
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"
#include "src/ui/ui_panel.h"

class UIfield;

// What both edit controls (one line, several lines) do with keys, focus and the right button.
struct UIeditKeys {
    UIfield* owner = nullptr;
    bool digitFilter = false;
    bool multiLine = false;
    // → true when the key is used up here and must not reach the control.
    bool keyPress(QWidget* edit, QKeyEvent* e);
    void focusOut(QFocusEvent* e);
    // → true when the event is used up here.
    bool mouseEvent(QEvent* e);
};

// An edit control of Qt's (QLineEdit or QPlainTextEdit) whose keys, focus and mouse go through
// the field's rules first.
template <class Edit>
class UIeditControl final : public Edit {
  public:
    UIeditControl(UIfield* owner, QWidget* parent);
    UIeditKeys keys;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

using UIeditLine = UIeditControl<QLineEdit>;
using UIeditText = UIeditControl<QPlainTextEdit>;

class UIfield : public UIcontrol, public UIfocusControl {
  public:
    // The edit control: one line, or several for a multi-line text.
    QWidget* edit() const { return edit_; }
    QString editText() const;
    // Sets the text unless the control shows it already (the caret and selection then stay).
    void setEditText(const QString& text);
    // (Re)makes the edit control with the alignment (0 left, 1 centred, 2 right) and form,
    // keeping the text it showed.
    void makeEdit(int alignment, bool multi_line, bool digit_filter);
    void setReadOnly(bool on);

    // Shows the object's value: held to min and max (a held value is written back), formatted,
    // alignment and read-only state applied.
    void displayValue();

    // The handlers of the edit control's messages.
    virtual void commit(int reason);
    void nextField();
    void takeFocus();

    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;

  protected:
    void applyEditColours();
    QPointer<QWidget> edit_;
    int alignment_ = 0;
    bool destroying_ = false;
};

int UIfieldUpdate(OMobj_id obj, int mask, int seq);
int UIfieldCreate(OMobj_id obj);
void UIfieldRefresh(UIfield* field, OMobj_id obj);
