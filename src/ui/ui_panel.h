// Panels: the plain container window of UIpanel objects, and the container protocol it shares
// with frames: a new child whose "y" is unset is stacked under the children already there, and
// the text fields, numeric fields and buttons among the children form a focus list round which
// the keyboard focus moves.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_container_rules.h"
#include "src/ui/ui_window.h"

class QScrollBar;

// The mark of a control that enters its container's focus list (text fields, numeric fields,
// buttons): such a control's window class derives from it as well as from UIwindow.
class UIfocusControl {
  public:
    virtual ~UIfocusControl() = default;
};

// What panels and frames do with their children; `area` is the widget the children live in.
namespace kt::ui {
// Makes the child's window a child of `area` (when it is not yet), stacks it under the others
// when its object's "y" does not read (writing "y" back), and lists it for the focus when it is
// a focus control → 1, 0 for a null child.
int container_child_added(QWidget* area, kt::ui::FocusList<UIwindow>& focus, UIwindow* child);
// The focus moves on from `sender` → 1 when it is listed, else 0.
int container_focus_next(kt::ui::FocusList<UIwindow>& focus, UIwindow* sender);
// The group flag to every window among the children of `area` → wparam.
intptr_t container_group(QWidget* area, intptr_t wparam, UIwindow* child);
// Moves the windows among the children of `area` out of it before it goes: shells become
// top-level, others go to the hidden shell, where they live on until their objects destroy them.
void release_area_children(QWidget* area);
// A child widget at `rect` that paints the button-face colour where nothing else is drawn.
QWidget* make_face_widget(QWidget* parent, const QRect& rect);
}  // namespace kt::ui

// A panel's children live on a canvas inside it, at the places their objects give them. When
// the panel is smaller than what its children cover, scroll bars appear and move the canvas;
// the children keep their places on it.
class UIpanel : public UIwindow {
  public:
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onRButtonDblClk(unsigned keys, int x, int y) override;
    // The wheel scrolls the panel while a bar shows (the vertical one, or the horizontal one
    // alone or with Shift); a panel that shows all hands the wheel on.
    bool onWheel(int steps, unsigned keys, int x, int y) override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;
    bool followsItsShell() const override { return true; }
    QWidget* childArea() const override { return canvas ? canvas : widget(); }

    // Works the scroll bars out for the panel's size and what its children cover (leaving
    // `going` out, a child about to go).
    void updateScrollBars(const UIwindow* going = nullptr);
    // Scrolls as little as brings `w` (a widget on the canvas, at any depth) into sight, as
    // much of it as the panel can show from its top-left corner.
    void ensureVisible(const QWidget* w);

    kt::ui::FocusList<UIwindow> focusList;
    // Where the window is made, in the parent's client coordinates.
    QRect initialRect;
    QWidget* canvas = nullptr;
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;

  protected:
    QWidget* makeWidget(QWidget* parent) override;
};

// The update method of UIpanel objects → 1 after a refresh, else the create result.
int UIpanelUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the panel exists afterwards (a window-less one off screen), 0 when it cannot be made.
int UIpanelCreate(OMobj_id obj);
void UIpanelRefresh(UIpanel* panel, OMobj_id obj);

// "active": 0 disables the window, any other value enables it; unset leaves it.
void UIapplyActive(UIwindow* window, OMobj_id obj);
// A right double click on a container: to the enclosing group when "groupToParent" is set,
// else to the layout editor while it edits.
void UIcontainerRightDoubleClick(UIwindow* window, unsigned keys, int x, int y);
