// What the control windows share (labels, toggles, fields, texts, sliders, lists, buttons...).
//
// A control is a UIwindow whose widget is a plain container at the object's place; most own an
// inner Qt control of the same role (a check box, a line edit, a scroll bar) that covers it and
// that innerControl() names, so that the window base's font handling reaches it.
//
// The shared rules:
// - Update methods: with the instance bit (8) absent and a window of the class in "cxxhandle",
//   the refresh runs and the method returns 1; otherwise the create function's result.
//   Off screen (UIoffscreenMode) or without the application, create functions make nothing and
//   return 0, and refreshes change nothing.
// - A value "changed" for a refresh when its sequence number is greater than the reference
//   taken at the refresh's start (UIreference_seq: the object's "update", or the last update
//   call the window has seen).
// - Numbers: "decimalPoints" (2 when unreadable) places, none in integer mode ("mode" 1); the
//   value written back is the rounded one the control shows.
// - What the user does is written back in one pushed context of state mode 1 on the object
//   (UIuserEdit).
// - Typed text is committed on UI_MSG_COMMIT_TEXT with the reason 1 (Enter or Tab) or 2 (the
//   focus went) only when "updateMode" (1 when unreadable) has the reason's bit.
// - Fields, texts and buttons are focus controls (UIfocusControl): the container's Tab step
//   sends them UI_MSG_TAKE_FOCUS; an inactive one passes the focus on with UI_MSG_FOCUS_NEXT.
// - Colours: the window's foregroundColor and backgroundColor (-1 none) are handed to the inner
//   control's palette (UIcontrol::applyColoursTo).
#pragma once

#include <QPalette>
#include <QRect>

#include <cstdint>
#include <new>
#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_window.h"

class QWidget;

// Reasons of UI_MSG_COMMIT_TEXT, which are also the bits of "updateMode".
enum : int { UI_COMMIT_ENTER = 1, UI_COMMIT_FOCUS_LOST = 2 };

// Whether control windows can be made now: not off screen, and the application exists.
bool UIcontrolsCanCreate();

// ---- reading values by name ----

// Whether the object has the sub-object.
bool UIcontrolHas(OMobj_id obj, const char* name);
// The integer value, or fallback when it does not read.
int UIcontrolInt(OMobj_id obj, const char* name, int fallback);
// The real value → true when it read (value untouched otherwise).
bool UIcontrolReal(OMobj_id obj, const char* name, double* value);
// The string value, or fallback when it does not read.
std::string UIcontrolString(OMobj_id obj, const char* name, const char* fallback);
// "active": enabled unless it reads 0.
bool UIcontrolActive(OMobj_id obj);
// "mode" reads 1.
bool UIcontrolIntegerMode(OMobj_id obj);
// "decimalPoints", 2 when unreadable; 0 in integer mode. The value as read otherwise (callers
// that correct out-of-range values do so themselves).
int UIcontrolDecimals(OMobj_id obj);
// Whether a commit for `reason` is allowed by "updateMode" (1 when unreadable).
bool UIcontrolCommits(OMobj_id obj, int reason);

// The bracket of what the user's action writes: state mode 1 on the object, popped (and the
// dependants run) when it goes out of scope.
class UIuserEdit {
  public:
    explicit UIuserEdit(OMobj_id obj, int state_mode = 1);
    ~UIuserEdit();
    UIuserEdit(const UIuserEdit&) = delete;
    UIuserEdit& operator=(const UIuserEdit&) = delete;

  private:
    OMobj_id obj_;
};

class UIcontrol : public UIwindow {
  public:
    // Where the widget is made, in the parent's client coordinates.
    QRect initialRect;
    // The reference of "changed" for the refresh under way (beginRefresh).
    int referenceSeq = -1;

    // Takes the reference for a refresh.
    void beginRefresh();
    // The value's sequence number is past the reference (false when there is no such value).
    bool changed(const char* name) const;

    // The window's colours on the inner control's palette: the text roles take the foreground
    // colour (the system's when none); the background role `bg` the background colour, or
    // `fallback` (invalid: the system's) when none.
    void applyColoursTo(QWidget* inner, QPalette::ColorRole bg = QPalette::Button,
                        const QColor& fallback = QColor()) const;

  protected:
    // A plain container at initialRect, hidden until the binding shows it.
    QWidget* makeWidget(QWidget* parent) override;
};

// Makes the control's window in the object's parent (UIobject) at `rect` and tells the parent
// window that a child was added → 1; 0 (and the control deleted) when no window can be made.
// The control's objectId must be set.
int UIcontrolMake(UIcontrol* control, OMobj_id obj, const QRect& rect);

// Where a control sized by its text goes: at the object's "x" and "y", as large as
// UIcomputeDefaultSize makes a control of `kind` with the object's "label" (`label` when it has
// none).
QRect UIcontrolLabelledRect(OMobj_id obj, const char* label, int kind);

// The create method of such a control (UIcontrolMake's result).
template <class W>
int UIcontrolCreateLabelled(OMobj_id obj, const char* label, int kind) {
    if (!UIcontrolsCanCreate()) return 0;
    const QRect rect = UIcontrolLabelledRect(obj, label, kind);
    auto* control = new (std::nothrow) W();
    if (!control) return 0;
    return UIcontrolMake(control, obj, rect);
}

// The dispatch of the controls' update methods (the rules above).
template <class W, class Refresh, class Create>
int UIcontrolUpdate(OMobj_id obj, int mask, int seq, Refresh refresh, Create create) {
    if (!(mask & 8)) {
        if (auto* w = dynamic_cast<W*>(UIgetCxxHandle(obj))) {
            w->updateSeq = seq;
            refresh(w, obj);
            return 1;
        }
    }
    return create(obj);
}

// ---- the focus protocol of fields, texts and buttons ----

// UI_MSG_TAKE_FOCUS: an active control gives `inner` the keyboard focus; an inactive one (or
// one without an inner control) sends UI_MSG_FOCUS_NEXT for itself to its container → 1.
intptr_t UIcontrolTakeFocus(UIwindow* control, QWidget* inner, bool active);
// The focus moves on from `control`: UI_MSG_FOCUS_NEXT for it to its container → the answer.
intptr_t UIcontrolFocusNext(UIwindow* control);
