#include "src/ui/ui_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QVariant>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_work.h"

int UIoffscreenMode = 0;

namespace {
// Windows inside their paint now (a paint can run a method that paints another).
int g_painting = 0;
}  // namespace

bool UIwindow_painting() {
    return g_painting > 0;
}

namespace {

// The property of a widget that names its window.
constexpr const char* kWindowProperty = "kt_uiwindow";

UIpointerHandler g_pointer_handler = nullptr;
// Events of windows being handled now (nested ones counted): a widget is deleted at once only
// when none runs, since one of them may be the widget's own or a child's.
int g_event_depth = 0;

// Changes a window makes outside a pushed context reach their dependants once the outermost
// event is handled, as they do after a callback of the event loop.
struct EventDepth {
    EventDepth() { ++g_event_depth; }
    ~EventDepth() {
        if (--g_event_depth == 0) OMrun_pending_notifies();
    }
};

void dispose(QWidget* w) {
    if (g_event_depth > 0) {
        w->deleteLater();
    } else {
        delete w;
    }
}
UIlayoutEditorHooks g_layout;

unsigned keys_of(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    unsigned k = 0;
    if (buttons & Qt::LeftButton) k |= UI_MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= UI_MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= UI_MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= UI_MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= UI_MK_CONTROL;
    return k;
}

int button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return UI_BUTTON_LEFT;
    case Qt::MiddleButton: return UI_BUTTON_MIDDLE;
    case Qt::RightButton: return UI_BUTTON_RIGHT;
    default: return 0;
    }
}

unsigned flag_of_button(int button) {
    switch (button) {
    case UI_BUTTON_LEFT: return UI_MK_LBUTTON;
    case UI_BUTTON_MIDDLE: return UI_MK_MBUTTON;
    case UI_BUTTON_RIGHT: return UI_MK_RBUTTON;
    default: return 0;
    }
}

int size_type_of(const QWidget* w) {
    if (w->isMinimized()) return UI_SIZE_MINIMIZED;
    if (w->isMaximized()) return UI_SIZE_MAXIMIZED;
    return UI_SIZE_RESTORED;
}

}  // namespace

// Turns the events of a window's widget into the window's virtual operations.
class UIwindowEvents final : public QObject {
  public:
    explicit UIwindowEvents(UIwindow* window) : window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        UIwindow* w = window_;
        if (!w || watched != w->widget_) return false;
        EventDepth depth;
        switch (event->type()) {
        case QEvent::Resize: {
            const QSize s = static_cast<QResizeEvent*>(event)->size();
            w->onSize(size_type_of(w->widget_), s.width(), s.height());
            return false;
        }
        case QEvent::Move:
            w->onMove();
            return false;
        case QEvent::WindowStateChange: {
            const auto* e = static_cast<QWindowStateChangeEvent*>(event);
            const bool was_min = e->oldState() & Qt::WindowMinimized;
            const bool is_min = w->widget_->isMinimized();
            if (is_min && !was_min) {
                w->onSysCommand(UIsysCommand::minimize);
                if (!window_ || !w->widget_) return false;
                w->onSize(UI_SIZE_MINIMIZED, w->widget_->width(), w->widget_->height());
            } else if (!is_min && was_min) {
                w->onSysCommand(UIsysCommand::restore);
            } else if (w->widget_->isMaximized() && !(e->oldState() & Qt::WindowMaximized)) {
                w->onSysCommand(UIsysCommand::maximize);
            }
            return false;
        }
        case QEvent::Paint: {
            if (!w->paintsThroughPainter()) {
                w->onExpose();
                return false;
            }
            // One painter per window, alive as long as the window: the "hdc" written during a
            // paint then never names a destroyed object, only one that paints no more.
            if (!w->painter_) w->painter_ = std::make_unique<QPainter>();
            QPainter& painter = *w->painter_;
            if (!painter.begin(w->widget_)) return false;
            w->onEraseBkgnd(painter);
            ++g_painting;
            if (window_) w->onPaint(painter);
            --g_painting;
            // A window taken down while it painted took its painter with it.
            if (window_ && painter.isActive()) painter.end();
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            const unsigned keys = keys_of(m->buttons(), m->modifiers());
            const int button = button_of(m->button());
            if (event->type() == QEvent::MouseMove) {
                w->onMouseMove(keys, p.x(), p.y());
            } else if (event->type() == QEvent::MouseButtonPress) {
                if (button) w->onButtonDown(button, keys, p.x(), p.y());
            } else if (event->type() == QEvent::MouseButtonRelease) {
                if (button) w->onButtonUp(button, keys, p.x(), p.y());
            } else if (button == UI_BUTTON_RIGHT) {
                // Left and middle double clicks take the default course: the second press
                // reaches no interactor.
                w->onRButtonDblClk(keys, p.x(), p.y());
            }
            // The window under the pointer has it: Qt would hand an event the widget leaves
            // unused on to the parent, whose window would take it a second time.
            return true;
        }
        case QEvent::Wheel: {
            const auto* e = static_cast<QWheelEvent*>(event);
            // Eighths of a degree, 120 a notch; the finer steps of a touchpad add up to notches.
            w->wheelRest_ += e->angleDelta().y();
            const int steps = w->wheelRest_ / 120;
            if (steps == 0) return false;
            w->wheelRest_ -= steps * 120;
            const QPoint p = e->position().toPoint();
            return w->onWheel(steps, keys_of(e->buttons(), e->modifiers()), p.x(), p.y());
        }
        case QEvent::Close: {
            // The window is hidden, never destroyed, by a close: the object decides.
            event->ignore();
            if (event->spontaneous()) {
                UIuserClose(w);
            } else {
                w->onClose();
            }
            return true;
        }
        case QEvent::DragEnter: {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Files dropped while work runs would start more work under it.
            if (UIwork_events()) return false;
            if (w->widget_->acceptDrops() && e->mimeData() && e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            if (UIwork_events() || !w->widget_->acceptDrops() || !e->mimeData()) return false;
            std::vector<std::string> paths;
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
            e->acceptProposedAction();
            w->onDropFiles(paths);
            return true;
        }
        case QEvent::WindowActivate:
            w->onActivate(QApplication::mouseButtons() != Qt::NoButton ? 2 : 1);
            return false;
        case QEvent::WindowDeactivate:
            w->onActivate(0);
            return false;
        case QEvent::KeyPress:
            w->onKeyDown(static_cast<QKeyEvent*>(event)->key());
            return false;
        case QEvent::Enter:
            // While work runs the status line shows its progress.
            if (UIwork_events()) return false;
            w->onNcHitTest();
            if (window_) w->onSetCursor();
            return false;
        default:
            return false;
        }
    }

    void forget() { window_ = nullptr; }

  private:
    UIwindow* window_;
};

// ---- hooks ----

void UIset_pointer_handler(UIpointerHandler handler) {
    g_pointer_handler = handler;
}
UIpointerHandler UIget_pointer_handler() {
    return g_pointer_handler;
}

void UIset_layout_editor(const UIlayoutEditorHooks& hooks) {
    g_layout = hooks;
}
bool UIlayoutEditing() {
    return g_layout.enabled && g_layout.enabled();
}
UIwindow* UIlayoutSelection() {
    return g_layout.selection ? g_layout.selection() : nullptr;
}
void UIlayoutSelect(UIwindow* window) {
    if (g_layout.select) g_layout.select(window);
}
void UIlayoutEnd() {
    if (g_layout.end) g_layout.end();
}

intptr_t UIsend(UIwindow* target, int message, intptr_t wparam, UIwindow* child) {
    return target ? target->message(message, wparam, child) : 0;
}

QColor UIqcolor(int32_t c) {
    if (c == -1) return QColor();
    const auto v = static_cast<uint32_t>(c);
    return QColor(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff),
                  static_cast<int>((v >> 16) & 0xff));
}

// ---- construction ----

UIwindow::UIwindow() = default;

UIwindow::~UIwindow() {
    if (events_) {
        static_cast<UIwindowEvents*>(events_)->forget();
    }
    if (widget_) {
        widget_->setProperty(kWindowProperty, QVariant());
        if (events_) widget_->removeEventFilter(events_);
        // A widget deleted while one of its own events runs would pull the ground from under
        // that event: it goes once the event loop has finished with it.
        widget_->hide();
        dispose(widget_);
    }
    // The filter may be the one running now (a window taken down by one of its own events).
    if (events_) {
        if (g_event_depth > 0) {
            events_->deleteLater();
        } else {
            delete events_;
        }
    }
}

UIwindow* UIwindow::fromWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    const QVariant v = widget->property(kWindowProperty);
    if (!v.isValid()) return nullptr;
    return reinterpret_cast<UIwindow*>(v.value<quintptr>());
}

QWidget* UIwindow::makeWidget(QWidget* parent) {
    return new QWidget(parent);
}

bool UIwindow::create(QWidget* parent) {
    if (widget_) return true;
    QWidget* w = makeWidget(parent);
    if (!w) return false;
    widget_ = w;
    w->setProperty(kWindowProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    w->setMouseTracking(true);
    auto* events = new UIwindowEvents(this);
    events_ = events;
    w->installEventFilter(events);
    onCreate();
    return widget_ != nullptr;
}

void UIwindow::destroyWindow() {
    if (!widget_) return;
    onDestroy();
    QWidget* w = widget_;
    widget_ = nullptr;
    w->setProperty(kWindowProperty, QVariant());
    if (events_) w->removeEventFilter(events_);
    w->hide();
    w->setParent(nullptr);
    dispose(w);
}

UIwindow* UIwindow::parentWindow() const {
    if (!widget_) return nullptr;
    for (QWidget* p = widget_->parentWidget(); p; p = p->parentWidget())
        if (UIwindow* w = fromWidget(p)) return w;
    return nullptr;
}

std::vector<UIwindow*> UIwindow::childWindows() const {
    std::vector<UIwindow*> out;
    QWidget* area = childArea();
    if (!area) return out;
    for (QObject* o : area->children()) {
        auto* cw = qobject_cast<QWidget*>(o);
        if (UIwindow* w = fromWidget(cw)) out.push_back(w);
    }
    return out;
}

// ---- virtual operations ----

void UIwindow::applyFont() {
    // The font set's font comes from the font handling of the layer; without a set the control
    // keeps its own.
    if (!fontSet || !UIappearance().fontOfSet) return;
    QFont font;
    if (!UIappearance().fontOfSet(fontSet, &font)) return;
    if (QWidget* inner = innerControl()) inner->setFont(font);
}

QWidget* UIwindow::innerControl() {
    return widget_;
}

int UIwindow::onCreate() {
    UIwindInstance(this);
    return 0;
}

void UIwindow::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
}

void UIwindow::onDestroy() {
    releaseChildren();
    if (UIlayoutSelection() == this) UIlayoutEnd();
}

void UIwindow::onMove() {
    notifyMoved();
}

int UIwindow::notifyMoved() {
    UIsend(parentWindow(), UI_MSG_CHILD_CHANGED, 1, this);
    return 0;
}

void UIwindow::onPaint(QPainter& painter) {
    UIwind_OnPaint(this, painter);
}

void UIwindow::onButtonDown(int button, unsigned keys, int x, int y) {
    if (g_pointer_handler) g_pointer_handler(*this, {UIpointer::press, button, keys, x, y});
}

void UIwindow::onMouseMove(unsigned keys, int x, int y) {
    if (g_pointer_handler) g_pointer_handler(*this, {UIpointer::motion, 0, keys, x, y});
}

void UIwindow::onButtonUp(int button, unsigned keys, int x, int y) {
    keys |= flag_of_button(button);
    if (g_pointer_handler) g_pointer_handler(*this, {UIpointer::release, button, keys, x, y});
}

bool UIwindow::onWheel(int, unsigned, int, int) {
    return false;
}

void UIwindow::onRButtonDblClk(unsigned keys, int x, int y) {
    forwardRightDoubleClick(x, y, keys);
}

void UIwindow::onClose() {
    if (widget_) widget_->hide();
    if (OMis_null_obj(objectId)) return;
    OMpush_ctx(objectId, 1, 0, 0);
    UIsetNameIntVal(objectId, "visible", 0);
    UIsetNameIntVal(objectId, "cancel", 1);
    OMpop_ctx(objectId);
}

void UIwindow::onSysCommand(UIsysCommand) {}

void UIwindow::onDropFiles(const std::vector<std::string>&) {}

void UIwindow::onActivate(int) {}

int UIwindow::onEraseBkgnd(QPainter& painter) {
    return paintBackground(painter);
}

int UIwindow::paintBackground(QPainter& painter) {
    if (!widget_) return 0;
    const QRect r = widget_->rect();
    if (!backgroundPixmap.isNull()) {
        painter.drawTiledPixmap(r, QPixmap::fromImage(backgroundPixmap));
        return 1;
    }
    if (backgroundColor == -1) return 0;
    painter.fillRect(r, UIqcolor(backgroundColor));
    return 1;
}

void UIwindow::onKeyDown(int key) {
    if (key == Qt::Key_Escape && UIlayoutEditing()) UIlayoutEnd();
}

void UIwindow::onNcHitTest() {
    for (UIwindow* w = this; w; w = w->parentWindow()) {
        if (auto* shell = dynamic_cast<UIshell*>(w)) {
            shell->setStatusText(statusText.c_str());
            return;
        }
    }
}

void UIwindow::onSetCursor() {
    if (!widget_) return;
    if (cursorSet) {
        widget_->setCursor(cursor);
    } else {
        widget_->unsetCursor();
    }
}

intptr_t UIwindow::message(int msg, intptr_t wparam, UIwindow* child) {
    switch (msg) {
    case UI_MSG_CHILD_ADDED:
    case UI_MSG_CHILD_CHANGED:
        return 1;
    case UI_MSG_MARK:
        if (wparam) {
            flags |= kMarked;
        } else {
            flags &= ~kMarked;
        }
        for (UIwindow* c : childWindows()) UIsend(c, UI_MSG_MARK, wparam, child);
        return wparam;
    case UI_MSG_GROUP_TO_PARENT:
        UIsetNameIntVal(objectId, "groupToParent", static_cast<int>(wparam));
        return wparam;
    default:
        return 0;
    }
}

// ---- operations ----

void UIwindow::releaseChildren() {
    backgroundPixmap = QImage();
    for (UIwindow* c : childWindows()) {
        if (!c->widget_) continue;
        if (c->isShell()) {
            c->widget_->setParent(nullptr, c->widget_->windowFlags() | Qt::Window);
        } else {
            QWidget* hidden = UIhiddenShellWidget();
            if (hidden && hidden != widget_ && hidden != childArea()) c->widget_->setParent(hidden);
        }
    }
}

void UIwindow::forwardRightDoubleClick(int x, int y, unsigned keys) {
    int group = 0;
    if (UIgetNameIntVal(objectId, "groupToParent", &group) != 1) group = 0;
    if ((keys & UI_MK_CONTROL) || group) {
        UIwindow* parent = parentWindow();
        if (parent && parent->widget_) {
            // The point stays in this window's coordinates, as the message carries it.
            parent->onRButtonDblClk(keys, x, y);
        }
        return;
    }
    if (UIlayoutEditing()) UIlayoutSelect(this);
}

QRect UIwindow::windowRect() const {
    if (!widget_) return QRect();
    if (widget_->isWindow()) return QRect(widget_->pos(), widget_->size());
    return widget_->geometry();
}

bool UIwindow::isMinimized() const {
    return widget_ && widget_->isMinimized();
}

bool UIwindow::isMaximized() const {
    return widget_ && widget_->isMaximized();
}

void UIwindow::setGeometry(int x, int y, int width, int height) {
    if (!widget_) return;
    widget_->move(x, y);
    widget_->resize(std::max(0, width), std::max(0, height));
    if (!widget_->isWindow()) widget_->raise();
}

void UIwindow::applyGeometry() {
    if (!widget_ || widget_->isMaximized()) return;
    const QRect r = windowRect();
    int x = r.x(), y = r.y(), width = r.width(), height = r.height();
    int v = 0;
    if (UIgetNameIntVal(objectId, "x", &v) == 1) x = v;
    if (UIgetNameIntVal(objectId, "y", &v) == 1) y = v;
    if (UIgetNameIntVal(objectId, "width", &v) == 1) width = v;
    if (UIgetNameIntVal(objectId, "height", &v) == 1) height = v;
    if (widget_->isWindow()) {
        // The window's own size and place written back: nothing to do (a window the user
        // moved partly off the screen stays there).
        if (QRect(x, y, width, height) == r) return;
        // A top-level window stays where it can be seen, whatever size and place it is given.
        const QRect fitted = UIfitOnScreen(widget_, QRect(x, y, std::max(1, width), std::max(1, height)), true);
        x = fitted.x();
        y = fitted.y();
        width = fitted.width();
        height = fitted.height();
    }
    setGeometry(x, y, width, height);
}

void UIwindow::storeSize(int width, int height) {
    const GMODjournal_window_report report;
    int w = 0, h = 0;
    const bool have_w = UIgetNameIntVal(objectId, "width", &w) == 1;
    const bool have_h = UIgetNameIntVal(objectId, "height", &h) == 1;
    OMpush_ctx(objectId, 2, 0, 0);
    if (!have_w || w != width) UIsetNameIntVal(objectId, "width", width);
    if (!have_h || h != height) UIsetNameIntVal(objectId, "height", height);
    OMpop_ctx(objectId);
}

void UIwindow::storePosition(int x, int y) {
    const GMODjournal_window_report report;
    OMpush_ctx(objectId, 2, 0, 0);
    int v = 0;
    if (UIgetNameIntVal(objectId, "x", &v) != 1 || v != x) UIsetNameIntVal(objectId, "x", x);
    if (UIgetNameIntVal(objectId, "y", &v) != 1 || v != y) UIsetNameIntVal(objectId, "y", y);
    OMpop_ctx(objectId);
}

void UIwindow::storeGeometry(int x, int y, int width, int height) {
    storePosition(x, y);
    storeSize(width, height);
}

void UIwindow::destroyWidget() {
    UIsend(parentWindow(), UI_MSG_CHILD_REMOVED, 0, this);
    if (UIlayoutSelection() == this) UIlayoutEnd();
    for (UIinteractRec* r = interactors; r;) {
        UIinteractRec* next = r->next;
        r->window = nullptr;
        r->next = nullptr;
        r = next;
    }
    interactors = nullptr;
    destroyWindow();
}

void UIuserClose(UIwindow* window) {
    if (!window || !window->widget()) return;
    if (UIwork_running()) {
        UIwork_later(window, UIworkLater::close);
        return;
    }
    const QPointer<QWidget> widget = window->widget();
    window->onSysCommand(UIsysCommand::close);
    // What the command wrote may have taken the window down.
    if (!widget || UIwindow::fromWidget(widget) != window) return;
    window->onClose();
}

// ---- the work of the size and paint handlers ----

void UIwindOnSize(UIwindow* window, int type, int cx, int cy) {
    if (!window || type == UI_SIZE_MINIMIZED) return;
    OMobj_id handle = OMfind_subobj(window->objectId, OMstr_to_name("handle"), 0);
    if (OMis_null_obj(handle)) {
        std::printf("[UIwindOnSize]: Couldn't find handle.\n");
        return;
    }
    const GMODjournal_window_report report;
    OMpush_ctx(handle, 4, 0, 0);
    UIsetNameIntVal(handle, "event", 2);
    UIsetNamePtrVal(handle, "hdc", nullptr);
    OMpop_ctx(handle);
    UIsend(window->parentWindow(), UI_MSG_CHILD_CHANGED, 0, window);
}

void UIwind_OnPaint(UIwindow* window, QPainter& painter) {
    if (!window || window->isMinimized()) return;
    OMobj_id handle = OMfind_subobj(window->objectId, OMstr_to_name("handle"), 0);
    if (OMis_null_obj(handle)) {
        std::printf("[UIwind_OnPaint]: Couldn't find handle.\n");
        return;
    }
    // "hdc" names a raster drawing context or nothing: a window that is no render view has
    // none, and a renderer must never take its painter for one.
    (void)painter;
    const GMODjournal_window_report report;
    OMpush_ctx(handle, 4, 0, 0);
    UIsetNamePtrVal(handle, "hdc", nullptr);
    UIsetNameIntVal(handle, "event", 3);
    // The graphics display draws now, while the painter paints.
    OMpop_ctx(handle);
}
