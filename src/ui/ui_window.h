// The window base class of the widget layer: one window per user-interface object.
//
// A UIwindow stands for exactly one object of the object manager and owns the Qt widget that
// shows it. What a window system would send as messages reaches the window as virtual
// operations: Qt's events are turned into them by a filter on the widget (resize, move, paint,
// pointer buttons and motion, close, keys, the pointer entering), and the layer's own messages
// between windows (a child added, moved, resized or removed, marking, the group flag) go through
// UIsend and the virtual operation message(). Subclasses change behaviour by overriding the
// operations, never by filtering the widget's events themselves.
//
// Life of a window: the class's create function constructs the object, stores the object id,
// and calls create() with the parent widget; create() makes the widget (makeWidget) and runs
// onCreate, whose default binds the window to its object (UIwindInstance). The refresh of the
// class keeps it in step with the object (UIwindRefresh); the destroy method unbinds it and
// deletes it (UIwindDestroy).
//
// The "handle" of a window object, as the layer writes it: "window" and "widget" hold the
// QWidget* of the window (the same pointer), "event" is 1 after binding, 2 after a resize and 3
// during a paint, and "hdc" holds the QPainter* that paints the widget during a paint (null
// before the first paint; afterwards a painter of the window that is active only while it
// paints).
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/om/om.h"

class QPainter;
class UIwindow;

// Set once by the start-up when the program runs with "-offscreen" (never cleared): create
// functions then make no window and return 0, and refreshes change nothing.
extern int UIoffscreenMode;

// ---- messages between windows (the value is the offset from the window system's first
// private message; the argument "child" names the sending or the named window) ----
enum UImessage : int {
    UI_MSG_FOCUS_NEXT = 0,        // move the focus to the control after child
    UI_MSG_COMMIT_TEXT = 2,       // 1 Enter or Tab, 2 focus lost: commit typed text
    UI_MSG_CHILD_ADDED = 3,       // child was added (wparam: the shell's note of defaulted sizes)
    UI_MSG_CHILD_CHANGED = 4,     // child was resized (0) or moved (1)
    UI_MSG_MARK = 5,              // set (non-zero) or clear the marked bit, passed to children
    UI_MSG_CHILD_REMOVED = 6,     // child is going away
    UI_MSG_GROUP_TO_PARENT = 9,   // the layout editor sets "groupToParent" to wparam
    UI_MSG_TAKE_FOCUS = 11,       // take the focus
    UI_MSG_DIALOG_CLOSED = 668,   // a system dialog has closed, wparam its result
};

// Sends a message to a window and returns its answer; 0 for a null target (a message to a
// window that is not there is lost, as it would be with no window to receive it).
intptr_t UIsend(UIwindow* target, int message, intptr_t wparam, UIwindow* child);

// ---- flags of the pointer handlers (the window system's key-state bits) ----
enum : unsigned {
    UI_MK_LBUTTON = 0x01,
    UI_MK_RBUTTON = 0x02,
    UI_MK_SHIFT = 0x04,
    UI_MK_CONTROL = 0x08,
    UI_MK_MBUTTON = 0x10,
};
// Size types of onSize.
enum : int { UI_SIZE_RESTORED = 0, UI_SIZE_MINIMIZED = 1, UI_SIZE_MAXIMIZED = 2 };
// Commands from the window's caption and system menu (onSysCommand).
enum class UIsysCommand { close, minimize, restore, maximize };
// Pointer buttons: 1 left, 2 middle, 3 right.
enum : int { UI_BUTTON_LEFT = 1, UI_BUTTON_MIDDLE = 2, UI_BUTTON_RIGHT = 3 };

// The record of one interactor object attached to a window: linked at the head of the window's
// list, owned by its interactor object ("local_ptr"); the window only links it.
struct UIinteractRec {
    OMobj_id object = OMnull_obj;
    UIinteractRec* next = nullptr;  // null at the end or when detached
    int kind = 0;                   // 1 one-point, 2 two-point, 3 mouse events
    UIwindow* window = nullptr;     // the window whose list holds it; null when detached
    // kind 1: runEvent; kind 2: startEvent, runEvent, stopEvent, active; kind 3: buttonsDown,
    // onButtonDown, buttonRequestMask.
    int startEvent = 0;
    int runEvent = 0;
    int stopEvent = 0;
    int active = 0;
    int buttonsDown = 0;
    int onButtonDown = 1;
    int buttonRequestMask = 1;
};

// What the pointer handlers of a window hand on to the interactors attached to it. Installed by
// the pointer-input part of the layer; without one, pointer input reaches no interactor.
enum class UIpointer { press, motion, release, wheel };
struct UIpointerInput {
    UIpointer kind = UIpointer::press;
    int button = 0;      // UI_BUTTON_*; 0 for motion
    unsigned keys = 0;   // UI_MK_* held (on a release the released button's bit is added)
    int x = 0;           // client coordinates of the window, pixels
    int y = 0;
    int steps = 0;       // a wheel's turn in notches, positive away from the user
};
using UIpointerHandler = void (*)(UIwindow& window, const UIpointerInput& input);
void UIset_pointer_handler(UIpointerHandler handler);
UIpointerHandler UIget_pointer_handler();

// The layout editor, as far as windows need it: whether editing is on, its selection, taking a
// window as the new selection and ending the editing. Off unless an editor switches it on.
struct UIlayoutEditorHooks {
    bool (*enabled)() = nullptr;
    UIwindow* (*selection)() = nullptr;
    void (*select)(UIwindow* window) = nullptr;
    void (*end)() = nullptr;
};
void UIset_layout_editor(const UIlayoutEditorHooks& hooks);
bool UIlayoutEditing();
UIwindow* UIlayoutSelection();
void UIlayoutSelect(UIwindow* window);
void UIlayoutEnd();

class UIwindow {
  public:
    UIwindow();
    virtual ~UIwindow();
    UIwindow(const UIwindow&) = delete;
    UIwindow& operator=(const UIwindow&) = delete;

    // The window of a widget (the widget a window owns), or null.
    static UIwindow* fromWidget(const QWidget* widget);

    // Makes the widget as a child of parent (null: top-level) and runs onCreate. → true when the
    // widget exists afterwards. A second call does nothing and returns true.
    bool create(QWidget* parent);
    // Destroys the widget: onDestroy runs first (children that are windows are moved out of it),
    // then the widget goes. The window object stays until it is deleted.
    void destroyWindow();
    QWidget* widget() const { return widget_; }
    bool hasWidget() const { return widget_ != nullptr; }

    // The nearest window among the widget's ancestors (the hidden shell for a window in it),
    // or null for a top-level window.
    UIwindow* parentWindow() const;
    // The windows among the widget's direct children, in stacking order from the bottom.
    std::vector<UIwindow*> childWindows() const;

    // ---- kinds (the tests of kind across the layer) ----
    virtual bool isShell() const { return false; }      // shells, dialog boxes, the app shell
    virtual bool isDialogBox() const { return false; }
    // Windows that take the room their shell gives them (render views, panels, scrolled
    // windows): placed against the right or bottom edge of a shell's client area, they follow
    // that edge when the shell changes size.
    virtual bool followsItsShell() const { return false; }
    // The widget its child windows live in: the window's own by default.
    virtual QWidget* childArea() const { return widget_; }

    // ---- virtual operations (defaults of the base class) ----

    // Sends the font set's font to innerControl(). Subclasses with several controls send it to
    // each.
    virtual void applyFont();
    // The widget that shows the object's value: the window's own widget by default.
    virtual QWidget* innerControl();
    // Binds the window to its object (UIwindInstance) → 0. Subclasses call it first, then make
    // their inner controls.
    virtual int onCreate();
    virtual void onSize(int type, int cx, int cy);
    // Releases the background picture and moves the child windows out (releaseChildren).
    virtual void onDestroy();
    // Tells the parent the window moved.
    virtual void onMove();
    // Reports the paint to the graphics display through "handle" (UIwind_OnPaint).
    virtual void onPaint(QPainter& painter);
    // Whether the widget's paint events are handled here, with a painter on the widget
    // (onEraseBkgnd, then onPaint). A window whose widget draws itself (an OpenGL widget)
    // answers false and gets onExpose instead, before the widget paints.
    virtual bool paintsThroughPainter() const { return true; }
    virtual void onExpose() {}
    virtual void onButtonDown(int button, unsigned keys, int x, int y);
    virtual void onMouseMove(unsigned keys, int x, int y);
    virtual void onButtonUp(int button, unsigned keys, int x, int y);
    // A turn of the wheel by whole notches (positive away from the user) → whether the window
    // took it. Default: not taken, so that Qt hands it on (a scrolled window scrolls).
    virtual bool onWheel(int steps, unsigned keys, int x, int y);
    virtual void onRButtonDblClk(unsigned keys, int x, int y);
    // Hides the window and writes "visible" 0 and "cancel" 1; the window is not destroyed.
    virtual void onClose();
    // Before the close of a top-level window asked for from its caption, and the other caption
    // commands. Default: nothing.
    virtual void onSysCommand(UIsysCommand command);
    // Paints the background (paintBackground) → its result.
    virtual int onEraseBkgnd(QPainter& painter);
    // Escape ends layout editing.
    virtual void onKeyDown(int key);
    // The pointer is over the window: shows statusText in the nearest shell's status bar.
    virtual void onNcHitTest();
    // Applies the cursor of a cursor object (cursorSet, cursor) or the widget's default.
    virtual void onSetCursor();
    // Files dropped on a window that accepts them (full paths, in the order given).
    virtual void onDropFiles(const std::vector<std::string>& paths);
    // The window was deactivated (0), activated (1) or activated by a click (2).
    virtual void onActivate(int state);
    // The layer's messages between windows (UImessage).
    virtual intptr_t message(int msg, intptr_t wparam, UIwindow* child);

    // ---- operations of the base class ----

    // Same message as onMove, for subclasses' own move handlers → 0.
    int notifyMoved();
    // Tiles the background picture, or fills with the background colour → 1 when it painted.
    int paintBackground(QPainter& painter);
    // The work of onDestroy before the widget goes: the picture released, child windows moved to
    // the hidden shell (shells to the desktop).
    void releaseChildren();
    // A right double click: to the parent with Ctrl or "groupToParent", else to the layout
    // editor when editing is on.
    void forwardRightDoubleClick(int x, int y, unsigned keys);

    // Geometry (from the object, or given).
    void applyGeometry();
    void setGeometry(int x, int y, int width, int height);
    void storePosition(int x, int y);
    void storeSize(int width, int height);
    void storeGeometry(int x, int y, int width, int height);
    // The window part of the destroy method: parent told, layout editing ended when the window
    // is its selection, interactors detached, widget destroyed.
    void destroyWidget();
    // Reads the "filename" of the pixmap object and replaces the background picture.
    void loadBackgroundPixmap(OMobj_id pixmap);

    // Geometry of the widget: the window rectangle (screen coordinates for a top-level window,
    // the parent's client coordinates otherwise) and the client size.
    QRect windowRect() const;
    bool isMinimized() const;
    bool isMaximized() const;

    // ---- state (public: the binding, the shells and the subclasses read and write it) ----
    uint32_t flags = 0;             // 2: marked; 1 and 8 belong to subclasses
    OMobj_id objectId = OMnull_obj;
    UIinteractRec* interactors = nullptr;
    QImage backgroundPixmap;        // null: none
    int32_t foregroundColor = -1;   // 0x00bbggrr, -1 none
    int32_t backgroundColor = -1;
    std::string statusText;
    void* fontSet = nullptr;        // a font set of the platform's font handling, null none
    int cursorSet = 0;
    QCursor cursor;
    int shown = 0;
    // The gaps to the right and bottom edges of the shell's client area that a window which
    // follows them keeps; -1 where it does not follow.
    int followRight = -1;
    int followBottom = -1;
    // The sequence number the update method was called with (the first it has not seen), 0
    // before the first call: with the "update" sub-object's own, the reference of "changed".
    int updateSeq = 0;

    static constexpr uint32_t kMarked = 2;

  protected:
    // Makes the widget; the default is a plain widget. Subclasses make theirs (a main window,
    // an OpenGL widget) and return it; the window owns it.
    virtual QWidget* makeWidget(QWidget* parent);

  private:
    friend class UIwindowEvents;
    QPointer<QWidget> widget_;
    QObject* events_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    int wheelRest_ = 0;  // a wheel's turn short of a notch, in eighths of a degree
};

// A colour value of the layer (0x00bbggrr) as a Qt colour; invalid for -1.
QColor UIqcolor(int32_t colorref);

// ---- the base class's work, also called by subclasses ----

// The user's close of a top-level window (its caption's close button): the caption command,
// then onClose, unless the command took the window down. While work runs the close waits for
// it to end (and stops it): the window closes once the work has ended.
void UIuserClose(UIwindow* window);

// (window, size type, cx, cy): writes "event" 2 and "hdc" null into "handle" and tells the
// parent that the window was resized. Nothing for a minimised window.
void UIwindOnSize(UIwindow* window, int type, int cx, int cy);
// (window, painter): "hdc" the painter and "event" 3 in "handle" while the graphics display
// draws; nothing for a minimised window.
void UIwind_OnPaint(UIwindow* window, QPainter& painter);

// A window is inside its paint now.
bool UIwindow_painting();
