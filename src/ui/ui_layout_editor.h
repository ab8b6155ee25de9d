// The layout editor: with editing switched on (the editor object's "isActive"), a right double
// click selects a window, which an overlay then covers with a rectangle tracker. Dragging the
// tracker moves or resizes the window (on a 10-pixel grid with "snapToGrid"), dropping it over
// another container makes that container its parent, the arrow keys move it by 2 pixels, and
// Backspace or Delete destroy its object. What changes is written into the window's object
// ("x", "y", "width", "height", "parent").
#pragma once

#include <QPoint>
#include <QWidget>

#include <string>

#include "platform/om/om.h"

class QPainter;
class UIwindow;

// A rectangle with exclusive right and bottom edges.
struct UItrackRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const UItrackRect&) const = default;
};

// A rectangle tracker: handles, hit codes, the rectangle a drag gives (minimum size and grid)
// and its drawing.
class CTracker {
  public:
    enum Style { SolidLine = 1, DottedLine = 2, HatchedBorder = 4, ResizeInside = 8,
                 ResizeOutside = 0x10, HatchInside = 0x20 };
    enum Hit { HitNothing = -1, HitTopLeft = 0, HitTopRight = 1, HitBottomRight = 2,
               HitBottomLeft = 3, HitTop = 4, HitRight = 5, HitBottom = 6, HitLeft = 7,
               HitMiddle = 8 };

    explicit CTracker(int handleSize = 8);

    // The hit code of a point (handles first, then the inside).
    int hitTest(QPoint point) const;
    // The square of a handle (hit codes 0 to 7) in tracker coordinates.
    UItrackRect handleRect(int hit) const;
    // The rectangle that dragging `hit` of `start` from `from` to `to` gives: the moved edges
    // follow the pointer, a side is held to the minimum size and moved edges snap to the grid,
    // measured in owner coordinates (`ownerOffset` is the tracker's origin there).
    UItrackRect dragged(int hit, const UItrackRect& start, QPoint from, QPoint to,
                        QPoint ownerOffset = {}) const;
    void adjustRect(int hit, UItrackRect& rect, const UItrackRect& previous, QPoint ownerOffset) const;
    void draw(QPainter& painter) const;
    Qt::CursorShape cursorFor(int hit) const;
    void setGrid(int x, int y);

    int style = 0;
    UItrackRect rect;
    int minWidth, minHeight;
    int handleSize;
    bool allowInvert = false;
    int gridX = 1, gridY = 1;
};

class UIlayoutEditor {
  public:
    static UIlayoutEditor& instance();

    bool isEnabled() const { return enabled != 0; }
    void select(UIwindow* window);
    void endEditing();
    // The editor object's update → 0.
    int update(OMobj_id obj, int mask, int seq);
    void setGroup(int value);
    void destroySelection();
    // Keys and drags on the overlay.
    void key(int key);
    // Commits a tracked change of the selection's rectangle (overlay coordinates); `drop` is
    // the pointer's screen position at the release.
    void commit(const UItrackRect& before, const UItrackRect& after, QPoint drop);

    int state = 0;
    QWidget* overlay = nullptr;
    UIwindow* selection = nullptr;
    UIwindow* selectionParent = nullptr;
    int enabled = 0;
    int snapToGrid = 0;
    UItrackRect rect;
    std::string editPath;
    std::string displayPath;
    CTracker tracker;
};

// Installs the editor's hooks into the window base.
void UIlayoutEditorInstall();
// The editor object's update method → 0.
int UIlayoutEditorUpdate(OMobj_id obj, int mask, int seq);
