/*
 * Lets the user move, resize, reparent and delete a window of the interface in place, and stores
 * the result in the window's object. Selecting a window lays a LayoutWnd overlay over it; the
 * overlay passes mouse and key input to the single UIlayoutEditor, whose CTracker does the hit
 * tests, drag arithmetic and drawing. A finished drag goes to commit, which ends the editing
 * before it touches the object, because the overlay is a child of the edited window. Other window
 * code reaches the editor through the hooks set by UIlayoutEditorInstall.
 */
#include "src/ui/ui_layout_editor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "src/ui/ui_access.h"
#include "src/ui/ui_frame.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_scale_format.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_window.h"

namespace kt::ui::layout_editor {

// Rounds down for negative values too, where plain division rounds towards zero: -3 by 10 gives
// -((3 + 9) / 10) = -1, not 0. The divisor must be positive.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// An edge that moved onto no grid line is corrected: towards larger coordinates down to the
// line below, towards smaller ones back by what its move exceeds a whole number of steps.
int snap_edge(int now, int before, int origin, int step) {
    // An edge that did not move is left alone, even off the grid. With step 10 and origin 3, an
    // edge going from 10 to 18 is at 21 in the parent and snaps to 20, so 17 comes back; with
    // origin 0, one going from 20 to 6 moved 14 and is put back by 4, to 10.
    if (step <= 1 || now == before) return now;
    const int owner = now + origin;
    if (floor_div(owner, step) * step == owner) return now;
    if (now > before) return floor_div(owner, step) * step - origin;
    const int moved = before - now;
    return now + moved % step;
}

// The widget that holds a container's children.
QWidget* child_area(UIwindow* w) {
    // Shells and frames keep their children in an inner widget of their own, so they are asked
    // before the general childArea. A null window gives null.
    if (auto* s = dynamic_cast<UIshell*>(w)) return s->client();
    if (auto* f = dynamic_cast<UIframe*>(w)) return f->innerControl();
    return w ? w->childArea() : nullptr;
}

bool is_container(UIwindow* w) {
    return dynamic_cast<UIshell*>(w) || dynamic_cast<UIframe*>(w) || dynamic_cast<UIpanel*>(w);
}

// The overlay over the selected window: draws the tracker and runs its drags.
class LayoutWnd : public QWidget {
  public:
    explicit LayoutWnd(QWidget* parent) : QWidget(parent) {
        // Leaves the background unpainted, so the selected window stays visible beneath the
        // tracker.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        // Moves must arrive with no button held as well, since the cursor shape follows the handle
        // under the pointer.
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        UIlayoutEditor& ed = UIlayoutEditor::instance();
        // Draws from a copy with the dragged rectangle put in; the editor's own tracker keeps the
        // old rectangle until the drag is finished.
        CTracker t = ed.tracker;
        if (hit_ != CTracker::HitNothing) t.rect = current_;
        t.draw(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        UIlayoutEditor& ed = UIlayoutEditor::instance();
        // During a drag the right button abandons just the drag; otherwise it ends the editing.
        if (e->button() == Qt::RightButton) {
            if (hit_ != CTracker::HitNothing) {
                cancel();
            } else {
                ed.endEditing();
            }
            return;
        }
        if (e->button() != Qt::LeftButton) return;
        const int hit = ed.tracker.hitTest(e->position().toPoint());
        if (hit == CTracker::HitNothing) return;
        hit_ = hit;
        from_ = e->position().toPoint();
        start_ = current_ = ed.tracker.rect;
        // Keeps the moves coming when the pointer leaves the overlay, as it does when a window is
        // dragged to another container.
        grabMouse();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        UIlayoutEditor& ed = UIlayoutEditor::instance();
        if (hit_ == CTracker::HitNothing) {
            setCursor(ed.tracker.cursorFor(ed.tracker.hitTest(e->position().toPoint())));
            return;
        }
        // Worked out from the starting rectangle and the press point each time, so corrections to
        // the grid do not add up over many moves.
        current_ = ed.tracker.dragged(hit_, start_, from_, e->position().toPoint(), owner_offset());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (hit_ == CTracker::HitNothing || e->button() != Qt::LeftButton) return;
        UIlayoutEditor& ed = UIlayoutEditor::instance();
        // Computed afresh from the release point, which may differ from the last move.
        const UItrackRect after =
            ed.tracker.dragged(hit_, start_, from_, e->position().toPoint(), owner_offset());
        const QPoint drop = e->globalPosition().toPoint();
        // The drag state and the grab are cleared before commit, which takes the overlay down; no
        // member is touched after it.
        hit_ = CTracker::HitNothing;
        releaseMouse();
        ed.commit(start_, after, drop);  // may delete this overlay
    }
    void keyPressEvent(QKeyEvent* e) override {
        // While a drag is on, Escape cancels it and other keys are swallowed, so the window cannot
        // be deleted or nudged in the middle of a drag.
        if (hit_ != CTracker::HitNothing) {
            if (e->key() == Qt::Key_Escape) cancel();
            return;
        }
        UIlayoutEditor::instance().key(e->key());  // may delete this overlay
    }

  private:
    // The selected window's position in its parent. Tracker coordinates start at the window's own
    // corner, and adding this offset lines the snapping up with the parent's grid.
    QPoint owner_offset() const {
        UIlayoutEditor& ed = UIlayoutEditor::instance();
        QWidget* sel = ed.selection ? ed.selection->widget() : nullptr;
        return sel ? sel->pos() : QPoint();
    }
    void cancel() {
        hit_ = CTracker::HitNothing;
        releaseMouse();
        update();
    }
    int hit_ = CTracker::HitNothing;
    QPoint from_;
    UItrackRect start_, current_;
};

// These four plain functions forward to the single editor, as the hook table stores function
// pointers.
bool hook_enabled() {
    return UIlayoutEditor::instance().isEnabled();
}
UIwindow* hook_selection() {
    return UIlayoutEditor::instance().selection;
}
void hook_select(UIwindow* w) {
    UIlayoutEditor::instance().select(w);
}
void hook_end() {
    UIlayoutEditor::instance().endEditing();
}

}  // namespace kt::ui::layout_editor

using namespace kt::ui::layout_editor;

// ---- tracker ----

CTracker::CTracker(int handle) : minWidth(2 * handle), minHeight(2 * handle), handleSize(handle) {}

// A step below 1 is raised to 1, which snap_edge treats as no grid and which keeps its divisions
// away from zero.
void CTracker::setGrid(int x, int y) {
    gridX = std::max(1, x);
    gridY = std::max(1, y);
}

UItrackRect CTracker::handleRect(int hit) const {
    const int h = handleSize;
    const UItrackRect& r = rect;
    // Top-left corner of the handles in the middle of a side: for edges at 0 and 100 and a handle
    // of 6 it is (100 - 6) / 2 = 47, so the handle covers 47 to 53.
    const int cx = (r.left + r.right - h) / 2, cy = (r.top + r.bottom - h) / 2;
    // Inside handles sit within the rectangle, outside ones around it.
    const bool inside = !(style & ResizeOutside);
    const int l = inside ? r.left : r.left - h, t = inside ? r.top : r.top - h;
    const int rr = inside ? r.right - h : r.right, b = inside ? r.bottom - h : r.bottom;
    switch (hit) {
    case HitTopLeft: return {l, t, l + h, t + h};
    case HitTopRight: return {rr, t, rr + h, t + h};
    case HitBottomRight: return {rr, b, rr + h, b + h};
    case HitBottomLeft: return {l, b, l + h, b + h};
    case HitTop: return {cx, t, cx + h, t + h};
    case HitRight: return {rr, cy, rr + h, cy + h};
    case HitBottom: return {cx, b, cx + h, b + h};
    case HitLeft: return {l, cy, l + h, cy + h};
    default: return {};
    }
}

// Handles are tried before the body, because inside handles overlap it. Right and bottom edges do
// not belong to a rectangle. The loop needs the handle codes to be consecutive from HitTopLeft to
// HitLeft.
int CTracker::hitTest(QPoint p) const {
    auto in = [&](const UItrackRect& r) {
        return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
    };
    // Without a resize style the rectangle can still be moved by its body, but offers no handles.
    if (style & (ResizeInside | ResizeOutside)) {
        for (int hit = HitTopLeft; hit <= HitLeft; ++hit) {
            // Side handles exist only where the rectangle has room for them.
            if ((hit == HitTop || hit == HitBottom) && rect.width() - 3 * handleSize <= 4) continue;
            if ((hit == HitLeft || hit == HitRight) && rect.height() - 3 * handleSize <= 4) continue;
            if (in(handleRect(hit))) return hit;
        }
    }
    return in(rect) ? HitMiddle : HitNothing;
}

UItrackRect CTracker::dragged(int hit, const UItrackRect& start, QPoint from, QPoint to,
                              QPoint ownerOffset) const {
    // Only the distance from the press counts, so the point where a handle was gripped does not
    // make the edge jump.
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    UItrackRect r = start;
    switch (hit) {
    case HitMiddle:
        r = {start.left + dx, start.top + dy, start.right + dx, start.bottom + dy};
        break;
    case HitTopLeft: r.left += dx; r.top += dy; break;
    case HitTopRight: r.right += dx; r.top += dy; break;
    case HitBottomRight: r.right += dx; r.bottom += dy; break;
    case HitBottomLeft: r.left += dx; r.bottom += dy; break;
    case HitTop: r.top += dy; break;
    case HitRight: r.right += dx; break;
    case HitBottom: r.bottom += dy; break;
    case HitLeft: r.left += dx; break;
    // A code that is no handle and not the body leaves the rectangle as it was, with no snapping.
    default: return start;
    }
    adjustRect(hit, r, start, ownerOffset);
    return r;
}

void CTracker::adjustRect(int hit, UItrackRect& r, const UItrackRect& prev, QPoint origin) const {
    const bool moves_left = hit == HitTopLeft || hit == HitBottomLeft || hit == HitLeft;
    const bool moves_right = hit == HitTopRight || hit == HitBottomRight || hit == HitRight;
    const bool moves_top = hit == HitTopLeft || hit == HitTopRight || hit == HitTop;
    const bool moves_bottom = hit == HitBottomLeft || hit == HitBottomRight || hit == HitBottom;
    if (hit != HitMiddle) {
        // Enforces the minimum size by pushing back the dragged edge while the opposite one stays.
        // With a minimum of 12 and the right edge at 100, a left edge dragged to 95 returns to 88.
        const int w = allowInvert ? std::abs(r.width()) : r.width();
        if (w < minWidth) {
            if (moves_left) r.left = r.right - minWidth;
            if (moves_right) r.right = r.left + minWidth;
        }
        const int h = allowInvert ? std::abs(r.height()) : r.height();
        if (h < minHeight) {
            if (moves_top) r.top = r.bottom - minHeight;
            if (moves_bottom) r.bottom = r.top + minHeight;
        }
    }
    if (hit == HitMiddle) {
        // A move snaps the left and top edges and shifts the other two by the same correction, so
        // the size is kept. Going from 0 to 13 on a grid of 10 gives 10, and the right edge also
        // goes back by 3.
        const int nl = snap_edge(r.left, prev.left, origin.x(), gridX);
        const int nt = snap_edge(r.top, prev.top, origin.y(), gridY);
        r.right += nl - r.left;
        r.bottom += nt - r.top;
        r.left = nl;
        r.top = nt;
        return;
    }
    // Only edges the handle moves are snapped; the others hold their place even when they lie off
    // the grid.
    if (moves_left) r.left = snap_edge(r.left, prev.left, origin.x(), gridX);
    if (moves_right) r.right = snap_edge(r.right, prev.right, origin.x(), gridX);
    if (moves_top) r.top = snap_edge(r.top, prev.top, origin.y(), gridY);
    if (moves_bottom) r.bottom = snap_edge(r.bottom, prev.bottom, origin.y(), gridY);
}

void CTracker::draw(QPainter& p) const {
    const QRect r(rect.left, rect.top, rect.width(), rect.height());
    if (style & (SolidLine | DottedLine)) {
        p.setPen(QPen(Qt::black, 0, (style & DottedLine) ? Qt::DotLine : Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        // The outline is drawn one pixel beyond a QRect's width and height, so the rectangle is
        // shrunk by one to stay within the tracker.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (style & HatchInside) p.fillRect(r, QBrush(QColor(0, 0, 0, 90), Qt::BDiagPattern));
    if (style & HatchedBorder) {
        const QBrush hatch(Qt::black, Qt::BDiagPattern);
        const int h = handleSize;
        // The top and bottom strips take in the corners and the side strips do not, so the
        // half-open hatching does not overlap. QRect's bottom and right are the last pixels
        // inside, hence the + 1.
        p.fillRect(QRect(r.left() - h, r.top() - h, r.width() + 2 * h, h), hatch);
        p.fillRect(QRect(r.left() - h, r.bottom() + 1, r.width() + 2 * h, h), hatch);
        p.fillRect(QRect(r.left() - h, r.top(), h, r.height()), hatch);
        p.fillRect(QRect(r.right() + 1, r.top(), h, r.height()), hatch);
    }
    if (style & (ResizeInside | ResizeOutside)) {
        for (int hit = HitTopLeft; hit <= HitLeft; ++hit) {
            // Must stay the same test as in hitTest, so that the handles shown are the ones that
            // can be gripped. With a handle of 6, a side handle needs a width above 22.
            if ((hit == HitTop || hit == HitBottom) && rect.width() - 3 * handleSize <= 4) continue;
            if ((hit == HitLeft || hit == HitRight) && rect.height() - 3 * handleSize <= 4) continue;
            const UItrackRect h = handleRect(hit);
            p.fillRect(QRect(h.left, h.top, h.width(), h.height()), Qt::black);
        }
    }
}

Qt::CursorShape CTracker::cursorFor(int hit) const {
    switch (hit) {
    case HitTopLeft:
    case HitBottomRight: return Qt::SizeFDiagCursor;
    case HitTopRight:
    case HitBottomLeft: return Qt::SizeBDiagCursor;
    case HitTop:
    case HitBottom: return Qt::SizeVerCursor;
    case HitRight:
    case HitLeft: return Qt::SizeHorCursor;
    case HitMiddle: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

// ---- editor ----

UIlayoutEditor& UIlayoutEditor::instance() {
    // Made on first use and shared by the overlay, the hooks and the update method.
    static UIlayoutEditor editor;
    return editor;
}

void UIlayoutEditor::endEditing() {
    state = 0;
    if (overlay) {
        QWidget* o = overlay;
        // Cleared before the widget is hidden, so that anything the hiding sets off already finds
        // no overlay.
        overlay = nullptr;
        o->hide();
        // Off the selected window, which may go next (Backspace), and deleted once the event
        // that led here has been handled: it may be the overlay's own.
        o->setParent(nullptr);
        o->deleteLater();
    }
    selection = nullptr;
    selectionParent = nullptr;
}

// Selecting the same window again keeps its overlay and refreshes size and focus; another window
// ends the earlier editing first. A window without a widget is ignored and leaves the present
// selection alone.
void UIlayoutEditor::select(UIwindow* window) {
    if (!window || !window->widget()) return;
    if (window != selection) endEditing();
    selection = window;
    selectionParent = window->parentWindow();
    const OMobj_id obj = window->objectId;
    int edit = 0;
    const OMobj_id layout = OMfind_subobj(obj, OMstr_to_name("layout"), 1);
    // The object's path is published to the two target strings only when its "layout" has "edit"
    // set to 1.
    if (!OMis_null_obj(layout) && UIgetNameIntVal(layout, "edit", &edit) == 1 && edit == 1) {
        char path[4096];
        if (OMret_obj_path_to(obj, OMroot_obj, path, sizeof path)) {
            for (const std::string& target : {editPath, displayPath}) {
                if (target.empty()) continue;
                const OMobj_id t = OMfind_str_subobj(OMroot_obj, target.c_str(), 0);
                if (!OMis_null_obj(t)) OMset_str_val(t, path);
            }
        }
    }
    QWidget* w = window->widget();
    // In the window's own coordinates, so the corner is 0, 0 wherever the window lies in its
    // parent.
    rect = {0, 0, w->width(), w->height()};
    tracker.rect = rect;
    // Style and grid are set up with a new overlay; a later change of the grid setting arrives
    // through update.
    if (!overlay) {
        overlay = new LayoutWnd(w);
        tracker.style = CTracker::ResizeInside | CTracker::HatchInside;
        tracker.setGrid(snapToGrid ? 10 : 1, snapToGrid ? 10 : 1);
    }
    overlay->setGeometry(0, 0, w->width(), w->height());
    overlay->raise();
    overlay->show();
    // Without the focus the arrow, Delete and Escape keys would not reach the overlay.
    overlay->setFocus();
    state = 1;
}

int UIlayoutEditor::update(OMobj_id obj, int, int) {
    int v = 0;
    enabled = UIgetNameIntVal(obj, "isActive", &v) == 1 && v != 0 ? 1 : 0;
    snapToGrid = UIgetNameIntVal(obj, "snapToGrid", &v) == 1 && v != 0 ? 1 : 0;
    tracker.setGrid(snapToGrid ? 10 : 1, snapToGrid ? 10 : 1);
    const OMobj_id upd = OMfind_subobj(obj, OMstr_to_name("update"), 1);
    // The sequence number of "update" is the mark that "group" and "ungroup" must exceed to count
    // as changed. Without that element the mark is -1, which any number from 0 up exceeds.
    const int ref = OMis_null_obj(upd) ? -1 : OMget_obj_seq(upd, OMnull_obj, 3);
    auto changed = [&](const char* name) {
        const OMobj_id s = OMfind_subobj(obj, OMstr_to_name(name), 1);
        return !OMis_null_obj(s) && OMget_obj_seq(s, OMnull_obj, 3) > ref;
    };
    if (changed("group") && enabled && state != 0 && selection)
        UIsend(selection, UI_MSG_GROUP_TO_PARENT, 1, nullptr);
    if (changed("ungroup") && enabled && state != 0 && selection)
        UIsend(selection, UI_MSG_GROUP_TO_PARENT, 0, nullptr);
    char* text = nullptr;
    // A path that cannot be read leaves the one in use unchanged.
    if (UIgetNameStrVal(obj, "edit_obj_path", &text, 0) == 1 && text) editPath = text;
    std::free(text);
    // Reset so that a second read that leaves the pointer alone does not make the free below
    // release the first string again.
    text = nullptr;
    if (UIgetNameStrVal(obj, "disp_obj_path", &text, 0) == 1 && text) displayPath = text;
    std::free(text);
    return 0;
}

void UIlayoutEditor::setGroup(int value) {
    if (enabled && selection) UIsend(selection, UI_MSG_GROUP_TO_PARENT, value, nullptr);
}

void UIlayoutEditor::destroySelection() {
    // Copied first, because endEditing clears the selection. The overlay also has to leave the
    // window before the object is destroyed, since it may be handling the very key that led here.
    UIwindow* target = selection;
    endEditing();
    if (target) OMdestroy_obj(target->objectId, 0);
}

void UIlayoutEditor::key(int k) {
    if (!selection) return;
    if (k == Qt::Key_Backspace || k == Qt::Key_Delete) {
        destroySelection();
        return;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) {
        endEditing();
        return;
    }
    // Arrow keys shift the window by 2 pixels in its parent and do not snap to the grid.
    int dx = 0, dy = 0;
    if (k == Qt::Key_Left) dx = -2;
    else if (k == Qt::Key_Right) dx = 2;
    else if (k == Qt::Key_Up) dy = -2;
    else if (k == Qt::Key_Down) dy = 2;
    else return;
    QWidget* w = selection->widget();
    if (!w) return;
    UIstoreGeometryScaled(selection->objectId, w->x() + dx, w->y() + dy, w->width(), w->height());
    state = 1;
}

// Applies a finished drag: a resize keeps the parent, while a move may hand the window to the
// container under the drop point. Both rectangles are in the window's own coordinates.
void UIlayoutEditor::commit(const UItrackRect& before, const UItrackRect& after, QPoint drop) {
    UIwindow* target = selection;
    if (!target || !target->widget()) return;
    // Opposite edges that both changed mean a move: 0..100 to 10..110 is one, 0..100 to 0..110 is
    // a resize.
    const bool moved = (after.left != before.left && after.right != before.right) ||
                       (after.top != before.top && after.bottom != before.bottom);
    // A plain click changes nothing and leaves the window selected.
    if (!moved && after == before) return;
    state = 2;
    QWidget* tw = target->widget();
    // Taken in screen coordinates, which stay valid when the parent changes.
    const QPoint corner_screen = tw->mapToGlobal(QPoint(after.left, after.top));
    QPointer<QWidget> alive = tw;
    // Also hides the overlay, which widgetAt below would otherwise find under the pointer. It
    // clears the selection, so target was copied before.
    endEditing();
    if (alive.isNull()) return;
    QWidget* parent_area = tw->parentWidget();
    QPoint corner;
    if (moved) {
        QWidget* under = QApplication::widgetAt(drop);
        if (!under || !under->rect().contains(under->mapFromGlobal(drop))) return;
        UIwindow* found = nullptr;
        bool same = false;
        // Climbs from the widget under the drop point. The dragged window itself and windows that
        // cannot hold children are passed over; reaching its present parent first means the parent
        // stays, reaching another container first makes that the new one.
        for (QWidget* w = under; w; w = w->parentWidget()) {
            UIwindow* uw = UIwindow::fromWidget(w);
            if (!uw) continue;
            if (uw == target) continue;
            if (uw == target->parentWindow()) {
                same = true;
                break;
            }
            if (is_container(uw)) {
                found = uw;
                break;
            }
        }
        // Dropped where no container takes it: the object keeps its old geometry and parent.
        if (!same && !found) return;
        if (found) {
            QWidget* area = child_area(found);
            if (!area) return;
            corner = area->mapFromGlobal(corner_screen);
            const OMobj_id obj = target->objectId;
            // The context holds back what depends on the new parent until the pop, so the window
            // may have been rebuilt by the time the geometry is stored.
            OMpush_ctx(obj, 2, 2, 0);
            OMset_obj_ref(OMfind_subobj(obj, OMstr_to_name("parent"), 0), found->objectId, 0);
            OMpop_ctx(obj);
            parent_area = area;
        } else {
            corner = parent_area ? parent_area->mapFromGlobal(corner_screen) : corner_screen;
        }
    } else {
        // A resize by a left or top handle shifts the corner too, so the position is worked out
        // again in the unchanged parent.
        corner = parent_area ? parent_area->mapFromGlobal(corner_screen) : corner_screen;
    }
    const OMobj_id obj = target->objectId;
    UIstoreGeometryScaled(obj, corner.x(), corner.y(), after.width(), after.height());
    // Storing the geometry can run other methods that delete the widget, so it is checked again
    // before it is read.
    if (alive.isNull()) return;
    const QRect now = tw->geometry();
    // If the window settled at another place or size than asked for, the real geometry is stored,
    // so that object and screen agree.
    if (now.x() != corner.x() || now.y() != corner.y() || now.width() != after.width() ||
        now.height() != after.height())
        UIstoreGeometryScaled(obj, now.x(), now.y(), now.width(), now.height());
}

void UIlayoutEditorInstall() {
    UIlayoutEditorHooks hooks;
    hooks.enabled = &hook_enabled;
    hooks.selection = &hook_selection;
    hooks.select = &hook_select;
    hooks.end = &hook_end;
    UIset_layout_editor(hooks);
}

int UIlayoutEditorUpdate(OMobj_id obj, int mask, int seq) {
    return UIlayoutEditor::instance().update(obj, mask, seq);
}
