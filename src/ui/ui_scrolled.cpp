/*
 * Shows a canvas larger than its window through a clipping viewport, with a scroll bar for each
 * axis. UIscrolledWindowUpdate refreshes the window an object already has or creates one, and both
 * ways end in updateScrollBars, which lays out viewport and bars from the canvas's size and
 * position. A bar action goes through code_of to scroll, which moves the canvas to the negative of
 * the scroll position. The canvas position and the pos of h and v therefore describe the same
 * offset and have to change together. Child windows are moved onto the canvas when they report
 * themselves, so they scroll with it.
 */
#include "src/ui/ui_scrolled.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <new>

#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_views_util.h"

namespace {

using kt::ui::changed_since;
using kt::ui::has_value;
using kt::ui::int_or;

// The canvas: paints the window's picture or background colour (else the button face); a right
// double click on it reaches the scrolled window.
class ScrollerWindow final : public QWidget {
  public:
    ScrollerWindow(UIscrolledWindow* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A picture wins over a colour, and a colour of -1 means that none is set. The picture is
        // tiled from the canvas's own corner, so it scrolls with the contents.
        if (!owner_->scrollerPixmap.isNull()) {
            p.drawTiledPixmap(rect(), QPixmap::fromImage(owner_->scrollerPixmap));
        } else if (owner_->scrollerBackground != -1) {
            p.fillRect(rect(), UIqcolor(owner_->scrollerBackground));
        } else {
            p.fillRect(rect(), palette().color(QPalette::Button));
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::RightButton) return;
        const QPoint pt = e->position().toPoint();
        owner_->onRButtonDblClk(0, pt.x(), pt.y());
    }

  private:
    UIscrolledWindow* owner_;
};

// The code of a slider action (the scroll request codes: line, page, thumb, ends).
int code_of(int action) {
    // Code 4 is not produced here. Actions outside the list, such as SliderNoAction, become 8.
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: return 0;
        case QAbstractSlider::SliderSingleStepAdd: return 1;
        case QAbstractSlider::SliderPageStepSub: return 2;
        case QAbstractSlider::SliderPageStepAdd: return 3;
        case QAbstractSlider::SliderMove: return 5;
        case QAbstractSlider::SliderToMinimum: return 6;
        case QAbstractSlider::SliderToMaximum: return 7;
        default: return 8;
    }
}

}  // namespace

QWidget* UIscrolledWindow::makeWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    w->setBackgroundRole(QPalette::Button);
    // Negative sizes are raised to 0, and the widget starts hidden.
    w->setGeometry(initialRect.x(), initialRect.y(), std::max(0, initialRect.width()),
                   std::max(0, initialRect.height()));
    w->hide();
    return w;
}

int UIscrolledWindow::onCreate() {
    UIwindInstance(this);
    const int vw = has_value(objectId, "virtualWidth") ? int_or(objectId, "virtualWidth", 300) : 300;
    const int vh = has_value(objectId, "virtualHeight") ? int_or(objectId, "virtualHeight", 300) : 300;
    viewport = new QWidget(widget());
    viewport->setGeometry(0, 0, widget()->width(), widget()->height());
    // The canvas is a child of the viewport, which clips it, while the bars are children of the
    // outer widget beside the viewport. Scrolling can then move the canvas without drawing over
    // the bars.
    scroller = new ScrollerWindow(this, viewport);
    scroller->setGeometry(0, 0, std::max(0, vw), std::max(0, vh));
    hbar = new QScrollBar(Qt::Horizontal, widget());
    vbar = new QScrollBar(Qt::Vertical, widget());
    for (QScrollBar* bar : {hbar, vbar}) {
        bar->setRange(0, 0);
        bar->setSingleStep(1);
        bar->hide();
        const bool horizontal = bar == hbar;
        // Qt emits actionTriggered after it has adjusted the slider position but before the value
        // follows. That is why sliderPosition, not value, is passed as the thumb, and why scroll
        // can still correct the position. With the bar as context object, the connection ends with
        // the bar.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar, horizontal](int a) {
            scroll(horizontal, code_of(a), bar->sliderPosition());
        });
    }
    viewport->show();
    scroller->show();
    copyAppearanceToScroller();
    return 0;
}

void UIscrolledWindow::onSize(int type, int, int) {
    // The size is taken from the widget itself; the width and height passed in are not used.
    if (widget()) UIwindOnSize(this, type, widget()->width(), widget()->height());
    updateScrollBars();
}

void UIscrolledWindow::onMove() {
    notifyMoved();
}

void UIscrolledWindow::onDestroy() {
    kt::ui::release_area_children(scroller);
    UIwindow::onDestroy();
}

void UIscrolledWindow::onRButtonDblClk(unsigned keys, int x, int y) {
    UIcontainerRightDoubleClick(this, keys, x, y);
}

intptr_t UIscrolledWindow::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
        case UI_MSG_CHILD_ADDED: {
            if (!child) return 0;
            QWidget* cw = child->widget();
            if (cw && scroller && cw->parentWidget() != scroller) {
                // Changing the parent hides a widget, so its state is noted first and restored
                // afterwards. isHidden tells an explicitly hidden child from one that is invisible
                // only because its parent is not shown yet.
                const bool was_shown = !cw->isHidden();
                // Clearing Qt::Window makes a child that was a top-level window an embedded one;
                // its other flags are kept.
                cw->setParent(scroller, cw->windowFlags() & ~Qt::Window);
                if (was_shown) cw->show();
            }
            return 1;
        }
        case UI_MSG_CHILD_CHANGED: return 0;
        case UI_MSG_CHILD_REMOVED: return 1;
        case UI_MSG_GROUP_TO_PARENT: return kt::ui::container_group(scroller, wparam, child);
        default: return UIwindow::message(msg, wparam, child);
    }
}

void UIscrolledWindow::updateScrollBars() {
    if (!widget() || !scroller || !viewport) return;
    const int bar = widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget());
    // The scroll offset is the canvas position with its sign turned: a canvas at x = -40 is
    // scrolled by 40.
    const kt::ui::ScrollLayout lay = kt::ui::scroll_layout(
        {widget()->width(), widget()->height(), scroller->width(), scroller->height(),
         -scroller->x(), -scroller->y(), scrollBars, bar, bar});
    h = lay.h;
    v = lay.v;
    viewport->setGeometry(0, 0, lay.avail_w, lay.avail_h);
    auto show_bar = [](QScrollBar* b, const kt::ui::ScrollAxis& a, const QRect& where) {
        const QSignalBlocker quiet(b);
        // The largest position is the range less one page: a range of 300 with a page of 200
        // scrolls from 0 to 100. A page larger than the range leaves only position 0. Signals are
        // blocked because these changes come from the layout, not from the user.
        b->setRange(0, std::max(0, a.range - a.page));
        b->setPageStep(std::max(1, a.page));
        b->setValue(a.pos);
        b->setGeometry(where);
        b->setVisible(a.on);
    };
    show_bar(hbar, h, QRect(0, lay.avail_h, lay.avail_w, bar));
    show_bar(vbar, v, QRect(lay.avail_w, 0, bar, lay.avail_h));
    int cw = 0, ch = 0;
    const bool have_w = UIgetNameIntVal(objectId, "clientWidth", &cw) == 1;
    const bool have_h = UIgetNameIntVal(objectId, "clientHeight", &ch) == 1;
    // Nothing is written when the object already holds both client sizes. Otherwise only a missing
    // or differing one is set, and the report object lives until the function returns, past both
    // writes.
    if (have_w && cw == lay.avail_w && have_h && ch == lay.avail_h) return;
    const GMODjournal_window_report report;
    OMpush_ctx(objectId, 4, 0, 0);
    if (!have_w || cw != lay.avail_w) UIsetNameIntVal(objectId, "clientWidth", lay.avail_w);
    if (!have_h || ch != lay.avail_h) UIsetNameIntVal(objectId, "clientHeight", lay.avail_h);
    OMpop_ctx(objectId);
}

void UIscrolledWindow::scroll(bool horizontal, int code, int thumb) {
    kt::ui::ScrollAxis& a = horizontal ? h : v;
    QScrollBar* bar = horizontal ? hbar : vbar;
    const int next = kt::ui::scroll_step(code, a.pos, a.page, a.range, thumb);
    // Qt may already have moved the slider for an action that leads nowhere, such as a step at the
    // end of the range. It is put back to the current position, and the canvas stays where it is.
    if (next == a.pos) {
        if (bar) {
            const QSignalBlocker quiet(bar);
            bar->setSliderPosition(a.pos);
        }
        return;
    }
    a.pos = next;
    if (bar) {
        const QSignalBlocker quiet(bar);
        bar->setSliderPosition(next);
        bar->setValue(next);
    }
    if (scroller) {
        if (horizontal) {
            // Only the scrolled axis changes: position 40 puts the canvas at x = -40 and keeps its
            // y.
            scroller->move(-next, scroller->y());
        } else {
            scroller->move(scroller->x(), -next);
        }
    }
}

void UIscrolledWindow::onHScroll(int code, int thumb) { scroll(true, code, thumb); }
void UIscrolledWindow::onVScroll(int code, int thumb) { scroll(false, code, thumb); }

void UIscrolledWindow::copyAppearanceToScroller() {
    scrollerPixmap = backgroundPixmap;
    scrollerForeground = foregroundColor;
    scrollerBackground = backgroundColor;
    if (scroller) scroller->update();
}

int UIscrolledWindowUpdate(OMobj_id obj, int mask, int seq) {
    // With bit 8 set in the mask the existing window is not looked up, and the call goes straight
    // to creation. Creation also follows when the object's handle is no scrolled window.
    if (!(mask & 8)) {
        if (auto* w = dynamic_cast<UIscrolledWindow*>(UIgetCxxHandle(obj))) {
            w->updateSeq = seq;
            UIscrolledWindowRefresh(w, obj);
            return 1;
        }
    }
    return UIscrolledWindowCreate(obj);
}

int UIscrolledWindowCreate(OMobj_id obj) {
    if (kt::ui::windowless()) return 0;
    auto* w = new (std::nothrow) UIscrolledWindow();
    if (!w) return 0;
    QWidget* parent = UIobject(obj);
    // These fields are filled before create because makeWidget reads initialRect and onCreate
    // reads objectId.
    w->initialRect = QRect(int_or(obj, "x", 0), int_or(obj, "y", 0),
                           int_or(obj, "width", 0), int_or(obj, "height", 0));
    w->objectId = obj;
    w->scrollBars = int_or(obj, "scrollBars", 2);
    if (!w->create(parent)) {
        delete w;
        return 0;
    }
    // The window's first size report, as its creation makes one.
    w->onSize(UI_SIZE_RESTORED, w->widget()->width(), w->widget()->height());
    // The parent hears of the window only after the first layout, and the object's event follows
    // last. A failed creation sends neither.
    UIsend(w->parentWindow(), UI_MSG_CHILD_ADDED, 0, w);
    OMsend_event(obj, 1);
    return 1;
}

void UIscrolledWindowRefresh(UIscrolledWindow* w, OMobj_id obj) {
    if (!w || !w->hasWidget()) return;
    // The reference number is read before UIwindRefresh, and the comparisons below all use this
    // one number.
    const int ref = UIreference_seq(w, obj);
    UIwindRefresh(w, obj);
    if (w->scroller && w->widget()) {
        const QSize old = w->scroller->size();
        int nw = old.width(), nh = old.height();
        // A size that has no value or has not changed keeps the canvas's present extent, so a
        // change of one axis leaves the other alone.
        if (has_value(obj, "virtualWidth") && changed_since(obj, "virtualWidth", ref))
            nw = int_or(obj, "virtualWidth", nw);
        if (has_value(obj, "virtualHeight") && changed_since(obj, "virtualHeight", ref))
            nh = int_or(obj, "virtualHeight", nh);
        nw = std::max(0, nw);
        nh = std::max(0, nh);
        if (has_value(obj, "scrollBars") && changed_since(obj, "scrollBars", ref))
            w->scrollBars = int_or(obj, "scrollBars", 2);
        if (QSize(nw, nh) != old) {
            const int x = kt::ui::canvas_offset_after_resize(w->scroller->x(), old.width(), nw,
                                                             w->widget()->width());
            const int y = kt::ui::canvas_offset_after_resize(w->scroller->y(), old.height(), nh,
                                                             w->widget()->height());
            // The canvas gets its new size and corrected offset before updateScrollBars runs,
            // since that call reads both from the canvas.
            w->scroller->setGeometry(x, y, nw, nh);
        }
    }
    w->updateScrollBars();
    w->copyAppearanceToScroller();
}
