// Shells: top-level windows with an optional menu bar and status bar and a client window that
// holds every child window of the shell. UIshell shows objects of the types UIshell and UIapp.
#pragma once

#include <string>

#include <QImage>
#include <QPointer>
#include <QSize>

#include <vector>

#include "platform/om/om.h"
#include "src/ui/ui_window.h"

class QMainWindow;
class QMenuBar;
class QStatusBar;

class UIshell : public UIwindow {
  public:
    UIshell();
    ~UIshell() override;

    bool isShell() const override { return true; }
    // The client window: the shell's font and colour operations act on it.
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    void onMove() override;
    void onPaint(QPainter& painter) override;
    int onEraseBkgnd(QPainter& painter) override;
    void onSysCommand(UIsysCommand command) override;
    // The main shell's close, or that of the last shown of a V text's shells, ends the
    // program (status 0), once the quit check (UIset_quit_check) lets it.
    void onClose() override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;
    // The shell's palette is realised (a palette handler set `palette`) → 1.
    virtual int onQueryNewPalette();

    // A child window arrives (UI_MSG_CHILD_ADDED) → 1, or 0 for none or a refused shell.
    int onChildAdded(UIwindow* child);
    // Text of the status bar's pane; nothing when the bar does not exist. An empty text (the
    // pointer left a control, a menu's tip went) brings the shell's own status line back.
    void setStatusText(const char* text);
    // The shell's own status line ("statusString"), shown now and whenever a tip goes.
    void setStatusLine(const std::string& text);
    // The menu bar from a command list (the null id: none), and its release (ui_menus.h).
    void setMenu(OMobj_id cmdList);
    void destroyMenu();
    bool hasMenu() const { return menu != nullptr; }

    QMainWindow* frame() const;
    QStatusBar* statusBar() const;
    QWidget* client() const;
    // Lays the bar and the client window out again and reports the sizes, as a resize would.
    void relayout();
    // Copies the shell's picture and colours into the client window.
    void copyAppearanceToClient();

    // The client area took a new size: tiled windows share it, and windows that follow its
    // edges (followsItsShell) take the room they are given.
    void layoutClient();
    // Which of the children follow the client area's edges, decided again from where they are.
    void decideFollowers();
    // Shows `windows` side by side and one under another in the client area, which they share
    // from then on; the shell is made large enough to show each at `natural` size where the
    // screen has room, smaller where it has not.
    void tile(const std::vector<UIwindow*>& windows, QSize natural);
    std::vector<UIwindow*> tiledWindows() const;
    // Resizes the shell so that its client area is `client` (fitted to the screen).
    void resizeClientTo(QSize client);

    // The user's close of this shell ends the program when it is the last one shown of those
    // a V text made (the main shell's close always does).
    bool endsWithText = false;

    int statusBarShown = 0;
    int showStatusBar = -1;
    QMenuBar* menu = nullptr;
    void* accelerators = nullptr;
    void* palette = nullptr;  // not owned
    // The client window's copies of the shell's picture and colours.
    QImage clientPixmap;
    int32_t clientForeground = -1;
    int32_t clientBackground = -1;

  protected:
    QWidget* makeWidget(QWidget* parent) override;

  private:
    QWidget* client_ = nullptr;
    std::string statusLine_;
    std::vector<QPointer<QWidget>> tiles_;
    QSize tileNatural_;
    bool layingOut_ = false;
};

// An object of the type UIapp is shown by a UIshell window; this class is never made.
class UIapp : public UIshell {};

// Update methods of the two object types (the protocol of every window class) → 1 after a
// refresh, else the create result.
int UIshellUpdate(OMobj_id obj, int mask, int seq);
int UIappUpdate(OMobj_id obj, int mask, int seq);
// Destroy method of both types → 1, or 0 when the object has no window.
int UIshellDestroy(OMobj_id obj, int mask, int seq);
// → 1, or 0 when the window object cannot be made.
int UIshellCreate(OMobj_id obj);
// What a shell's object asks of its window: a position where it gives one, and a size, 100 for
// what it does not give (`note` says which for the parent: 1 the width, 2 the height).
struct UIshellPlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool have_x = false, have_y = false;
    int note = 0;
};
UIshellPlacement UIshellPlacementOf(OMobj_id obj);
// The made window of the shell takes the placement, fitted to the screen (no larger than the
// screen's free area, and all of it on the screen where it was given a place), and its parent
// hears of its new child.
void UIshellPlace(UIshell* shell, const UIshellPlacement& at);
// A top-level widget's `want` (the corner of its window manager's frame and the size of its
// inside, as Qt's move and resize take them) fitted to the free area of the screen it is on.
QRect UIfitOnScreen(const QWidget* window, const QRect& want, bool placed);
// The create of a shell, or of a shell of its own kind, where no windows can be made: the
// object still finds its shell ("cxxhandle") and its client size → true. false, with nothing
// done, when windows can be made.
bool UIshellAttachWithoutWindow(UIshell* shell, OMobj_id obj, int width, int height);
void UIshellRefresh(UIshell* shell, OMobj_id obj);
