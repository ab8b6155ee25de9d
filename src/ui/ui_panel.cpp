/*
 * Builds a scrolling container window and the child handling it shares with other containers.
 * Child widgets live on a canvas inside the panel, and two scroll bars move that canvas to
 * negative offsets, so a child's own coordinates stay fixed. Messages about children reach
 * UIpanel::message, which hands them to the kt::ui helpers and then calls updateScrollBars, where
 * bar ranges, positions and canvas size are worked out together. Creation runs in a set order: the
 * window with its canvas and bars, the first size report, the message to the parent, and the
 * object's event last.
 */
#include "src/ui/ui_panel.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <new>

#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_views_util.h"

namespace kt::ui {

int container_child_added(QWidget* area, FocusList<UIwindow>& focus, UIwindow* child) {
    if (!child) return 0;
    QWidget* cw = child->widget();
    if (cw && area && cw->parentWidget() != area) {
        // In Qt, setParent hides a widget, so its state is noted first and a child that was shown
        // is shown again.
        const bool was_shown = !cw->isHidden();
        // Clearing Qt::Window embeds the child in the area; with the flag kept it would stay a
        // separate top-level window.
        cw->setParent(area, cw->windowFlags() & ~Qt::Window);
        if (was_shown) cw->show();
    }
    int y = 0;
    // A child whose "y" reads keeps its place; the stacking below is only for one without a
    // position.
    if (UIgetNameIntVal(child->objectId, "y", &y) != 1) {
        std::vector<int> bottoms;
        if (area) {
            for (QObject* o : area->children()) {
                auto* other = qobject_cast<QWidget*>(o);
                if (!other || other == cw || other->isWindow()) continue;
                // The first row below the sibling: y 10 and height 20 give 30. Hidden siblings
                // count as well, so a child shown later does not land on another.
                bottoms.push_back(other->geometry().y() + other->geometry().height());
            }
        }
        const int lowest = stack_below(bottoms);
        if (cw) cw->move(0, lowest);
        OMpush_ctx(child->objectId, 2, 1, 0);
        UIsetNameIntVal(child->objectId, "y", lowest);
        OMpop_ctx(child->objectId);
    }
    // This cast goes sideways, from UIwindow to a class unrelated to it, so it needs dynamic_cast;
    // a static_cast would not compile.
    if (dynamic_cast<UIfocusControl*>(child)) focus.add(child);
    return 1;
}

int container_focus_next(FocusList<UIwindow>& focus, UIwindow* sender) {
    UIwindow* next = focus.next_after(sender);
    if (!next) return 0;
    // Every entry asked and none took it: the round is over.
    if (focus.hops >= focus.size()) return 1;
    // Counts the sends in progress. A receiver that passes the focus on during the send re-enters
    // this function, so with three entries that all pass it on, the fourth nested call finds hops
    // at 3 and ends the round instead of recursing for ever.
    ++focus.hops;
    UIsend(next, UI_MSG_TAKE_FOCUS, 0, nullptr);
    --focus.hops;
    return 1;
}

// Nobody is left out of the loop: `child` gets the message too when it lives in the area.
intptr_t container_group(QWidget* area, intptr_t wparam, UIwindow* child) {
    if (area) {
        for (QObject* o : area->children())
            if (UIwindow* w = UIwindow::fromWidget(qobject_cast<QWidget*>(o)))
                UIsend(w, UI_MSG_GROUP_TO_PARENT, wparam, child);
    }
    return wparam;
}

void release_area_children(QWidget* area) {
    if (!area) return;
    QWidget* hidden = UIhiddenShellWidget();
    for (QObject* o : area->children()) {
        UIwindow* w = UIwindow::fromWidget(qobject_cast<QWidget*>(o));
        QWidget* cw = w ? w->widget() : nullptr;
        if (!cw) continue;
        if (w->isShell()) {
            cw->setParent(nullptr, cw->windowFlags() | Qt::Window);
        } else if (hidden && hidden != area) {
            cw->setParent(hidden);
        }
    }
}

QWidget* make_face_widget(QWidget* parent, const QRect& rect) {
    auto* w = new QWidget(parent);
    // A plain child widget leaves its background to the parent unless this is set; the role below
    // then picks the colour.
    w->setAutoFillBackground(true);
    w->setBackgroundRole(QPalette::Button);
    w->setGeometry(rect.x(), rect.y(), std::max(0, rect.width()), std::max(0, rect.height()));
    // An explicit hide keeps the widget hidden when its parent is shown, until someone shows it by
    // name.
    w->hide();
    return w;
}

}  // namespace kt::ui

void UIapplyActive(UIwindow* window, OMobj_id obj) {
    int active = 0;
    if (!window || !window->widget() || UIgetNameIntVal(obj, "active", &active) != 1) return;
    window->widget()->setEnabled(active != 0);
}

void UIcontainerRightDoubleClick(UIwindow* window, unsigned keys, int x, int y) {
    int group = 0;
    if (UIgetNameIntVal(window->objectId, "groupToParent", &group) != 1) group = 0;
    // With the flag set the click never reaches the layout editor, even when there is no parent to
    // take it.
    if (group) {
        if (UIwindow* parent = window->parentWindow()) parent->onRButtonDblClk(keys, x, y);
        return;
    }
    if (UIlayoutEditing()) UIlayoutSelect(window);
}

// ---- UIpanel ----

namespace {

// The position of a bar at `pos` over a page of `page` that shows [lo, hi) of the canvas, or
// as much of it as fits from lo on; the bar keeps it within its range.
int position_showing(int pos, int page, int lo, int hi) {
    // With pos 100 and page 50, the span [40, 60) gives 40, and [130, 160) gives 160 - 50 = 110.
    // The span [120, 180) is longer than the page, so min(120, 130) gives 120 and its start is
    // what shows.
    if (lo < pos) return lo;
    if (hi > pos + page) return std::min(lo, hi - page);
    return pos;
}

// The keyboard focus moving to a control on a panel's canvas brings the control into sight:
// every panel round it scrolls, the innermost first, so that the outer ones show where the
// inner ones put it. One watcher serves every panel.
void watch_focus() {
    static bool watching = false;
    // Without an application object the flag stays false, so a later panel tries again.
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (!now) return;
        for (QWidget* p = now->parentWidget(); p; p = p->parentWidget()) {
            // The name set in UIpanel::onCreate is what identifies a canvas; the two strings must
            // stay the same.
            if (p->objectName() != QLatin1String("PanelCanvas")) continue;
            if (auto* panel = dynamic_cast<UIpanel*>(UIwindow::fromWidget(p->parentWidget())))
                panel->ensureVisible(now);
        }
    });
}

}  // namespace

QWidget* UIpanel::makeWidget(QWidget* parent) {
    return kt::ui::make_face_widget(parent, initialRect);
}

int UIpanel::onCreate() {
    if (QWidget* w = widget()) {
        // The canvas paints nothing: the panel's own background shows through it.
        canvas = new QWidget(w);
        canvas->setObjectName("PanelCanvas");
        canvas->setGeometry(0, 0, w->width(), w->height());
        hbar = new QScrollBar(Qt::Horizontal, w);
        vbar = new QScrollBar(Qt::Vertical, w);
        for (QScrollBar* bar : {hbar, vbar}) {
            bar->hide();
            bar->setSingleStep(16);
            const bool horizontal = bar == hbar;
            // The canvas is the connection's context object, so the connection ends when the
            // canvas is destroyed.
            QObject::connect(bar, &QAbstractSlider::valueChanged, canvas, [this, horizontal](int v) {
                if (horizontal) {
                    // A bar value of 40 puts the canvas at x = -40, which brings column 40 to the
                    // panel's left edge.
                    canvas->move(-v, canvas->y());
                } else {
                    canvas->move(canvas->x(), -v);
                }
            });
        }
        canvas->show();
        watch_focus();
    }
    UIwindInstance(this);
    focusList.clear();
    return 0;
}

void UIpanel::onSize(int type, int cx, int cy) {
    // A minimized window keeps its last layout and the client size already in the object.
    if (type == UI_SIZE_MINIMIZED) return;
    UIwindOnSize(this, type, cx, cy);
    if (!widget()) return;
    updateScrollBars();
    // Every time, changed or not: the object may have been written meanwhile.
    const GMODjournal_window_report report;
    OMpush_ctx(objectId, 4, 1, 0);
    // The size written is that of the whole panel, including any strip the bars take.
    UIsetNameIntVal(objectId, "clientWidth", widget()->width());
    UIsetNameIntVal(objectId, "clientHeight", widget()->height());
    OMpop_ctx(objectId);
}

void UIpanel::updateScrollBars(const UIwindow* going) {
    QWidget* w = widget();
    if (!w || !canvas || !hbar || !vbar) return;
    // What the children cover, from the canvas's top-left corner.
    int content_w = 0, content_h = 0;
    for (QObject* o : canvas->children()) {
        auto* cw = qobject_cast<QWidget*>(o);
        UIwindow* child = UIwindow::fromWidget(cw);
        // A child being removed is still on the canvas at this point, so it has to be skipped by
        // pointer.
        if (!child || child == going || cw->isWindow() || cw->isHidden()) continue;
        // QRect::right() is the last column inside, hence the 1: a child at x 90 of width 30 ends
        // at 119 and covers 120.
        content_w = std::max(content_w, cw->geometry().right() + 1);
        content_h = std::max(content_h, cw->geometry().bottom() + 1);
    }
    const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w);
    const kt::ui::ScrollLayout lay = kt::ui::scroll_layout(
        {w->width(), w->height(), content_w, content_h, -canvas->x(), -canvas->y(), 2, bar, bar});
    // At least as large as the visible part and as what the children cover, since a child reaching
    // past its parent's edge would be clipped.
    canvas->setGeometry(-lay.h.pos, -lay.v.pos, std::max(lay.avail_w, content_w),
                        std::max(lay.avail_h, content_h));
    auto show_bar = [](QScrollBar* b, const kt::ui::ScrollAxis& a, const QRect& where) {
        // The canvas is already in place; without the blocker, setRange and setValue could report
        // values midway and move it again.
        const QSignalBlocker quiet(b);
        // The largest value shows the end of the content: range 500 and page 200 give 300.
        b->setRange(0, std::max(0, a.range - a.page));
        b->setPageStep(std::max(1, a.page));
        b->setValue(a.pos);
        b->setGeometry(where);
        b->setVisible(a.on);
        if (a.on) b->raise();
    };
    // Each bar is only as long as the free area, so the corner between them stays empty when both
    // show.
    show_bar(hbar, lay.h, QRect(0, lay.avail_h, lay.avail_w, bar));
    show_bar(vbar, lay.v, QRect(lay.avail_w, 0, bar, lay.avail_h));
}

void UIpanel::ensureVisible(const QWidget* w) {
    QWidget* area = widget();
    // mapTo needs an ancestor of the widget, so anything not on this canvas is turned away first.
    if (!area || !canvas || !hbar || !vbar || !w || !canvas->isAncestorOf(w)) return;
    // Canvas coordinates do not change with scrolling and use the same scale as the bar values, so
    // the two can be compared directly.
    const QRect r(w->mapTo(canvas, QPoint(0, 0)), w->size());
    // The page is what the bars leave of the panel.
    const bool v_on = vbar->isVisibleTo(area), h_on = hbar->isVisibleTo(area);
    // A bar that shows starts where the page ends, so its x is the page width.
    const int page_w = v_on ? vbar->x() : area->width();
    const int page_h = h_on ? hbar->y() : area->height();
    // Setting the value is enough: the bar's signal moves the canvas.
    if (v_on) vbar->setValue(position_showing(vbar->value(), page_h, r.top(), r.bottom() + 1));
    if (h_on) hbar->setValue(position_showing(hbar->value(), page_w, r.left(), r.right() + 1));
}

// With a desktop setting of 3 lines, one positive step moves 1 * 16 * 3 = 48 pixels towards the
// start; the bar stops at its ends.
bool UIpanel::onWheel(int steps, unsigned keys, int, int) {
    QWidget* area = widget();
    if (!area || !hbar || !vbar) return false;
    const bool v_on = vbar->isVisibleTo(area), h_on = hbar->isVisibleTo(area);
    QScrollBar* bar = (h_on && (!v_on || (keys & UI_MK_SHIFT))) ? hbar : v_on ? vbar : nullptr;
    if (!bar) return false;
    // A notch moves as many lines as the desktop asks for, a line the bar's own step.
    bar->setValue(bar->value() - steps * bar->singleStep() * QApplication::wheelScrollLines());
    return true;
}

void UIpanel::onRButtonDblClk(unsigned keys, int x, int y) {
    UIcontainerRightDoubleClick(this, keys, x, y);
}

intptr_t UIpanel::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
        case UI_MSG_CHILD_ADDED: {
            // The child must be on the canvas and stacked before the bars are worked out, or its
            // extent would be missed.
            const int r = kt::ui::container_child_added(childArea(), focusList, child);
            updateScrollBars();
            return r;
        }
        case UI_MSG_CHILD_CHANGED:
            updateScrollBars();
            return 0;
        case UI_MSG_CHILD_REMOVED:
            if (!child) return 0;
            focusList.remove(child);
            updateScrollBars(child);
            return 1;
        case UI_MSG_GROUP_TO_PARENT: return kt::ui::container_group(childArea(), wparam, child);
        case UI_MSG_FOCUS_NEXT: return kt::ui::container_focus_next(focusList, child);
        default: return UIwindow::message(msg, wparam, child);
    }
}

int UIpanelUpdate(OMobj_id obj, int mask, int seq) {
    // Bit 8 of the mask skips the refresh and goes to creation, as does an object with no panel
    // bound to it.
    if (!(mask & 8)) {
        if (auto* panel = dynamic_cast<UIpanel*>(UIgetCxxHandle(obj))) {
            panel->updateSeq = seq;
            UIpanelRefresh(panel, obj);
            return 1;
        }
    }
    return UIpanelCreate(obj);
}

int UIpanelCreate(OMobj_id obj) {
    UIwindow* parent = UIgetParentCxxHandle(obj);
    int x = 0, y = 0, width = 100, height = 100;
    if (UIgetNameIntVal(obj, "x", &x) != 1) x = 0;
    if (UIgetNameIntVal(obj, "y", &y) != 1) y = 0;
    if (UIgetNameIntVal(obj, "width", &width) != 1) width = 100;
    if (UIgetNameIntVal(obj, "height", &height) != 1) height = 100;
    auto* panel = new (std::nothrow) UIpanel();
    if (!panel) return 0;
    panel->objectId = obj;
    // Without windows only the handle and the requested size are recorded; no parent is told and
    // no event is sent.
    if (kt::ui::windowless()) {
        OMpush_ctx(obj, 4, 0, 0);
        UIsetNamePtrVal(obj, "cxxhandle", panel);
        UIsetNameIntVal(obj, "clientWidth", width);
        UIsetNameIntVal(obj, "clientHeight", height);
        OMpop_ctx(obj);
        return 1;
    }
    // Set before create(), because makeWidget takes the geometry from it.
    panel->initialRect = QRect(x, y, width, height);
    if (!panel->create(parent ? parent->widget() : nullptr)) {
        // No window could be made: nothing is left bound to the object.
        delete panel;
        return 0;
    }
    // The window's first size report, as its creation makes one.
    panel->onSize(UI_SIZE_RESTORED, std::max(0, width), std::max(0, height));
    // Sent once the panel has its size, as the parent measures it for stacking and scrolling.
    UIsend(parent, UI_MSG_CHILD_ADDED, 0, panel);
    OMsend_event(obj, 1);
    return 1;
}

void UIpanelRefresh(UIpanel* panel, OMobj_id obj) {
    if (!panel) return;
    // A panel without a widget has nothing to refresh, and UIapplyActive makes the same test
    // itself.
    if (panel->hasWidget()) UIwindRefresh(panel, obj);
    UIapplyActive(panel, obj);
}
