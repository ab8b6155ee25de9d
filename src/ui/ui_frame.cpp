/*
 * Builds a bordered container from an object's values and keeps it in step with them.
 * UIframeUpdate is the way in: it refreshes the frame the object already has, or else has
 * UIframeCreate make one. Creation and a change of thickness both go through onSize, which lays
 * out the nested widgets and reports the client size back to the object. The paint handlers read
 * the frame's fields directly, so a changed field shows at the next repaint. Messages about
 * children work on the shared focus list and client window.
 */
#include "src/ui/ui_frame.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <new>

#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_frame_paint.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_views_util.h"

namespace {

using kt::ui::changed_since;
using kt::ui::has_value;
using kt::ui::int_or;

// Draws the frame's shadow; a right double click on the border reaches the frame.
class FrameWidget final : public QWidget {
  public:
    FrameWidget(UIframe* frame, QWidget* parent) : QWidget(parent), frame_(frame) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Type and thickness are read at each paint, so after changing them a call to update() is
        // enough.
        kt::ui::paint_frame_shadow(p, rect(), frame_->shadowType, frame_->shadowThickness,
                                   palette());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::RightButton) return;
        const QPoint pt = e->position().toPoint();
        // The point is relative to the widget that was clicked. With a thickness of 3, the spot
        // that is (0, 0) in the client window is (3, 3) here.
        frame_->onRButtonDblClk(0, pt.x(), pt.y());
    }

  private:
    // Not owned; the frame must exist for as long as this widget can paint or take clicks.
    UIframe* frame_;
};

// Holds the frame's children; paints the frame's picture or background colour, else the
// button face.
class FrameClient final : public QWidget {
  public:
    FrameClient(UIframe* frame, QWidget* parent) : QWidget(parent), frame_(frame) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The picture wins over the colour, and -1 means no colour is set. Both are the client's
        // own copies, so a new background shows only after copyAppearanceToClient.
        if (!frame_->clientPixmap.isNull()) {
            p.drawTiledPixmap(rect(), QPixmap::fromImage(frame_->clientPixmap));
        } else if (frame_->clientBackground != -1) {
            p.fillRect(rect(), UIqcolor(frame_->clientBackground));
        } else {
            p.fillRect(rect(), palette().color(QPalette::Button));
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::RightButton) return;
        const QPoint pt = e->position().toPoint();
        frame_->onRButtonDblClk(0, pt.x(), pt.y());
    }

  private:
    UIframe* frame_;
};

}  // namespace

QWidget* UIframe::makeWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    // initialRect must be set before create(), as UIframeCreate does. Negative sizes become 0.
    w->setGeometry(initialRect.x(), initialRect.y(), std::max(0, initialRect.width()),
                   std::max(0, initialRect.height()));
    w->hide();
    return w;
}

// Until onCreate has built the client window, the frame's own widget stands in.
QWidget* UIframe::innerControl() {
    return clientWindow ? clientWindow : widget();
}

int UIframe::onCreate() {
    UIwindInstance(this);
    shadowType = 2;
    if (has_value(objectId, "shadowType")) shadowType = int_or(objectId, "shadowType", 2);
    shadowThickness = 3;
    if (has_value(objectId, "shadowThickness"))
        shadowThickness = kt::ui::frame_thickness(int_or(objectId, "shadowThickness", 3));
    // The client window is a child of the frame widget, so it covers everything but the border,
    // and only border clicks reach the frame widget.
    frameWidget = new FrameWidget(this, widget());
    clientWindow = new FrameClient(this, frameWidget);
    layoutInner();
    // Both inner widgets are marked shown here, but appear only once the outer widget, made
    // hidden, is shown.
    frameWidget->show();
    clientWindow->show();
    copyAppearanceToClient();
    focusList.clear();
    // Needs the client window in place, because innerControl directs the font there.
    applyFont();
    return 0;
}

void UIframe::layoutInner() {
    if (!widget() || !frameWidget || !clientWindow) return;
    const int w = widget()->width(), h = widget()->height(), t = shadowThickness;
    frameWidget->setGeometry(0, 0, w, h);
    // A 100 by 50 frame with thickness 3 gets a 94 by 44 client at (3, 3). A border thicker than
    // half the frame leaves a size of 0, not a negative one.
    clientWindow->setGeometry(t, t, std::max(0, w - 2 * t), std::max(0, h - 2 * t));
}

void UIframe::copyAppearanceToClient() {
    clientPixmap = backgroundPixmap;
    clientForeground = foregroundColor;
    clientBackground = backgroundColor;
}

void UIframe::onSize(int type, int cx, int cy) {
    // Minimizing keeps the last layout and the last reported client size.
    if (type == UI_SIZE_MINIMIZED) return;
    UIwindOnSize(this, type, cx, cy);
    // Must precede the report below, which reads the client window's new size.
    layoutInner();
    if (!clientWindow) return;
    const GMODjournal_window_report report;
    OMpush_ctx(objectId, 4, 1, 0);
    UIsetNameIntVal(objectId, "clientWidth", clientWindow->width());
    UIsetNameIntVal(objectId, "clientHeight", clientWindow->height());
    OMpop_ctx(objectId);
}

void UIframe::onDestroy() {
    // Children go first, before the base class deals with the frame itself.
    kt::ui::release_area_children(clientWindow);
    UIwindow::onDestroy();
}

void UIframe::onRButtonDblClk(unsigned keys, int x, int y) {
    UIcontainerRightDoubleClick(this, keys, x, y);
}

intptr_t UIframe::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
        case UI_MSG_CHILD_ADDED:
            return kt::ui::container_child_added(clientWindow, focusList, child);
        case UI_MSG_CHILD_CHANGED:
            if (child && widget()) {
                widget()->update();
                if (clientWindow) clientWindow->update();
            }
            return 0;
        case UI_MSG_CHILD_REMOVED:
            if (!child) return 0;
            // A removed child must leave the list, or a later UI_MSG_FOCUS_NEXT could still come
            // upon it.
            focusList.remove(child);
            return 1;
        case UI_MSG_GROUP_TO_PARENT: return kt::ui::container_group(clientWindow, wparam, child);
        case UI_MSG_FOCUS_NEXT: return kt::ui::container_focus_next(focusList, child);
        default: return UIwindow::message(msg, wparam, child);
    }
}

int UIframeUpdate(OMobj_id obj, int mask, int seq) {
    // Bit 8 in the mask forces creation even if a frame exists: mask 12 creates, mask 4 refreshes.
    // An object with no handle, or one of another type, also falls through to creation.
    if (!(mask & 8)) {
        if (auto* frame = dynamic_cast<UIframe*>(UIgetCxxHandle(obj))) {
            frame->updateSeq = seq;
            UIframeRefresh(frame, obj);
            return 1;
        }
    }
    return UIframeCreate(obj);
}

int UIframeCreate(OMobj_id obj) {
    UIwindow* parent = UIgetParentCxxHandle(obj);
    const int x = int_or(obj, "x", 0), y = int_or(obj, "y", 0);
    const int width = int_or(obj, "width", 100), height = int_or(obj, "height", 100);
    auto* frame = new (std::nothrow) UIframe();
    if (!frame) return 0;
    frame->objectId = obj;
    // Without windows the frame has no widget, yet its pointer is stored and a client size
    // reported; the hasWidget() checks in UIframeRefresh allow for such a frame.
    if (kt::ui::windowless()) {
        OMpush_ctx(obj, 4, 0, 0);
        UIsetNamePtrVal(obj, "cxxhandle", frame);
        UIsetNameIntVal(obj, "clientWidth", width);
        UIsetNameIntVal(obj, "clientHeight", height);
        OMpop_ctx(obj);
        return 1;
    }
    frame->initialRect = QRect(x, y, width, height);
    if (!frame->create(parent ? parent->widget() : nullptr)) {
        delete frame;
        return 0;
    }
    // The window's first size report, as its creation makes one.
    frame->onSize(UI_SIZE_RESTORED, std::max(0, width), std::max(0, height));
    // Sent after the first onSize, so the client size is already written when the parent hears of
    // the frame.
    UIsend(parent, UI_MSG_CHILD_ADDED, 0, frame);
    OMsend_event(obj, 1);
    return 1;
}

void UIframeRefresh(UIframe* frame, OMobj_id obj) {
    if (!frame) return;
    // The sequence against which changes are judged; a value that is absent or unchanged since
    // then leaves the frame's field alone.
    const int ref = UIreference_seq(frame, obj);
    if (frame->hasWidget()) UIwindRefresh(frame, obj);
    bool repaint = false;
    if (has_value(obj, "shadowType") && changed_since(obj, "shadowType", ref)) {
        frame->shadowType = int_or(obj, "shadowType", 2);
        repaint = true;
    }
    if (has_value(obj, "shadowThickness") && changed_since(obj, "shadowThickness", ref)) {
        frame->shadowThickness = kt::ui::frame_thickness(int_or(obj, "shadowThickness", 3));
        if (frame->hasWidget())
            frame->onSize(UI_SIZE_RESTORED, frame->widget()->width(), frame->widget()->height());
        repaint = true;
    }
    // Follows UIwindRefresh, so that the client takes over the colours and picture as they stand
    // after it.
    frame->copyAppearanceToClient();
    UIapplyActive(frame, obj);
    if (repaint && frame->widget()) {
        frame->widget()->update();
        if (frame->frameWidget) frame->frameWidget->update();
        if (frame->clientWindow) frame->clientWindow->update();
    }
}
