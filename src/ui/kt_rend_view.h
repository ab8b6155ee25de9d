// The application's render view: a render-view window (UIviewWindow) that also copies pictures
// to the clipboard: Copy puts the view's picture there; Copy Region enters region mode (a frame
// blinking once a second), in which Alt with the left button drags a band over the screen and
// the release copies what the screen shows inside it; Esc leaves region mode. Both are on a right-button menu
// and can be started from the object ("CopyToClipboard", "CopyRegion"). Every pointer event also
// reaches the interactors through the base window.
#pragma once

#include <QPoint>
#include <QRect>

#include "platform/om/om.h"
#include "src/ui/ui_rend_view.h"

class QTimer;
class CSeClip;
class QObject;

// The state of a view's region selection.
struct KTselectionState {
    int menuPending = 0;  // a right press that may still open the menu
    int armed = 0;        // region mode is on
    int active = 0;       // an Alt-press was taken
    int started = 0;      // a band is being dragged
    QPoint startPoint;    // screen coordinates where the band's drag began
    QPoint currentPoint;  // screen coordinates of the band's moving corner
};

class KTUIrendView : public UIviewWindow {
  public:
    KTUIrendView();
    ~KTUIrendView() override;

    void onDestroy() override;
    // The view's picture, then the blinking frame of region mode while it is drawn.
    void onPaint(QPainter& painter) override;
    void onButtonDown(int button, unsigned keys, int x, int y) override;
    void onMouseMove(unsigned keys, int x, int y) override;
    void onButtonUp(int button, unsigned keys, int x, int y) override;
    void onRButtonDblClk(unsigned keys, int x, int y) override;

    // Menu commands: 2000 Copy, 2001 Copy Region (acted on while a menu is pending).
    void command(int id);
    // The view's picture to the clipboard → true when it got there.
    bool copyView();
    void armRegionCopy();
    // Region mode off: timers stopped, frame gone, selection forgotten.
    void endRegionMode();
    // Shows the menu at the pointer → 1, 0 when it cannot be made. Tests answer it through
    // menuChooser instead of a user.
    int showContextMenu();
    // Resets the selection (a refresh does this first).
    void resetSelection();
    // The texts of the two menu items in the language of the system.
    static void menuTexts(const char** copy, const char** region);

    KTselectionState selection;
    bool blinkOn = false;  // the region-mode frame is drawn now
    // When set, the menu is not shown: this picks the command (0 none).
    static int (*menuChooser)();

  private:
    void stopTimers();
    void escapeWatch(bool on);

    QTimer* blink_ = nullptr;
    QObject* escape_ = nullptr;
    // The capture of a region selection, while one is dragged.
    CSeClip* clip_ = nullptr;
};

// → 0 when made, -1 when the window object cannot be made.
int KTUIrendViewInstance(OMobj_id obj, int mask, int seq);
// → 1 after a refresh, 0 when the object has no window.
int KTUIrendViewUpdate(OMobj_id obj, int mask, int seq);
void KTUIrendViewRefresh(KTUIrendView* view, OMobj_id obj);

// Gives every view under `root` that draws off screen (no window of its own) an application
// render view in the shell `shell`, of the view's off-screen size, and lets the view draw there;
// the view's file output goes on writing its pictures. → how many views were given windows.
int KTUIadoptViews(OMobj_id root, OMobj_id shell);
