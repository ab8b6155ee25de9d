#include "src/ui/ui_rend_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "platform/gd/window.h"
#include "platform/v/v.h"
#include "src/journal/journal.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_views_util.h"
#include "src/ui/ui_work.h"

namespace {

// The widgets of the render views that exist: the pictures the graphics display reports are
// shown only on these.
std::set<const QWidget*>& view_widgets() {
    static std::set<const QWidget*> widgets;
    return widgets;
}

bool live_widget(const void* window) {
    if (!window) return false;
    if (view_widgets().count(static_cast<const QWidget*>(window))) return true;
    // Any other window of the layer: asked rarely (when a view binds or resizes).
    for (QWidget* w : QApplication::allWidgets())
        if (w == window) return true;
    return false;
}

int q_is_window(void* window) { return live_widget(window) ? 1 : 0; }

// A widget's size in the screen's pixels.
int device_pixels(const QWidget* w, int logical) {
    return static_cast<int>(std::lround(logical * w->devicePixelRatioF()));
}

int q_client_rect(void* window, int* x, int* y, int* width, int* height) {
    if (!live_widget(window)) return 0;
    const auto* w = static_cast<const QWidget*>(window);
    *x = 0;
    *y = 0;
    // What a renderer fills: the window's pixels on the screen, whatever its scale.
    *width = device_pixels(w, w->width());
    *height = device_pixels(w, w->height());
    return 1;
}

int q_device_caps(void* window, int* bits, int* ppi_x, int* ppi_y) {
    if (!live_widget(window)) return 0;
    const auto* w = static_cast<const QWidget*>(window);
    *bits = 24;
    *ppi_x = w->logicalDpiX();
    *ppi_y = w->logicalDpiY();
    return 1;
}

void* q_instance(void*) { return nullptr; }

void* q_surface(void* window) {
    const auto* w = static_cast<const QWidget*>(window);
    if (!view_widgets().count(w)) return nullptr;
    auto* v = dynamic_cast<UIviewWindow*>(UIwindow::fromWidget(w));
    return v ? v->surface().dc() : nullptr;
}

void view_drawn(void* window, void* surface) {
    const auto* w = static_cast<const QWidget*>(window);
    if (!view_widgets().count(w)) return;
    if (auto* v = dynamic_cast<UIviewWindow*>(UIwindow::fromWidget(w))) {
        // A renderer that drew elsewhere (a context on the window) owns the window's pixels.
        v->surfaceShown = surface == v->surface().dc();
        v->pictureDrawn();
        if (QWidget* widget = v->widget()) {
            // Qt must not paint the widget's own backing store over the context's pixels.
            widget->setAttribute(Qt::WA_PaintOnScreen, !v->surfaceShown);
            if (v->surfaceShown) widget->update();
        }
    }
}

// The widget of a render view: it paints every pixel itself.
class ViewWidget final : public QWidget {
  public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // No paint engine while an OpenGL context owns the window's pixels.
    QPaintEngine* paintEngine() const override {
        return testAttribute(Qt::WA_PaintOnScreen) ? nullptr : QWidget::paintEngine();
    }
};

OMobj_id handle_of(OMobj_id obj) { return OMfind_subobj(obj, OMstr_to_name("handle"), 0); }

// Declares an int sub-object of the handle when it has none, then writes it.
void declare_and_set(OMobj_id handle, const char* name, int value) {
    if (OMis_null_obj(OMfind_subobj(handle, OMstr_to_name(name), 1))) {
        const std::string text = std::string("int ") + name + ";";
        OMparse_buffer(handle, text.c_str(), 0);
    }
    UIsetNameIntVal(handle, name, value);
}

}  // namespace

void UIinstallWindowQueries() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    GDwindow_queries q{};
    q.is_window = &q_is_window;
    q.client_rect = &q_client_rect;
    q.device_caps = &q_device_caps;
    q.instance = &q_instance;
    q.surface = &q_surface;
    GDset_window_queries(&q);
    GDset_window_drawn_hook(&view_drawn);
}

// ---- UIviewWindow ----

UIviewWindow::UIviewWindow() = default;

UIviewWindow::~UIviewWindow() {
    if (widget()) view_widgets().erase(widget());
    leaveScreen();
}

// Qt keeps no pixels of its own under a window an OpenGL context draws on, and hiding such a
// window marks only the window itself for repainting: the shell would go on showing whatever
// the screen last held there (the context's last frame, or stray memory) until something else
// made it paint that part. The window takes back its place in the shell's pixels first, so
// that its going repaints what lies beneath it.
void UIviewWindow::leaveScreen() {
    QWidget* w = widget();
    if (!w) return;
    w->setAttribute(Qt::WA_PaintOnScreen, false);
    if (QWidget* parent = w->parentWidget(); parent && w->isVisible())
        parent->update(w->geometry());
}

QWidget* UIviewWindow::makeWidget(QWidget* parent) {
    auto* w = new ViewWidget(parent);
    const int width = std::max(0, initialRect.width()), height = std::max(0, initialRect.height());
    w->setGeometry(initialRect.x(), initialRect.y(), width, height);
    w->hide();
    surface_.resize(device_pixels(w, width), device_pixels(w, height));
    view_widgets().insert(w);
    UIinstallWindowQueries();
    return w;
}

void UIviewWindow::publishSurface() {
    const OMobj_id handle = handle_of(objectId);
    if (OMis_null_obj(handle)) return;
    UIsetNamePtrVal(handle, "hdc", surface_.dc());
    int off = 0;
    if (UIgetNameIntVal(handle, "offScreen", &off) == 1 && off != 0)
        UIsetNameIntVal(handle, "offScreen", 0);
}

int UIviewWindow::onCreate() {
    // One bracket round the binding: the view learns of the window once, with its surface.
    const OMobj_id handle = handle_of(objectId);
    const GMODjournal_window_report report;
    OMpush_ctx(handle, 4, 0, 0);
    UIwindInstance(this);
    publishSurface();
    OMpop_ctx(handle);
    return 0;
}

double UIviewWindow::pixelRatio() const {
    return widget() ? widget()->devicePixelRatioF() : 1.0;
}

void UIviewWindow::onSize(int type, int cx, int cy) {
    if (type == UI_SIZE_MINIMIZED) return;
    if (UIwork_events()) {
        // The work may be this view's redraw, into the surface as it is.
        UIwork_later(this, UIworkLater::size);
        return;
    }
    if (QWidget* w = widget()) {
        cx = device_pixels(w, cx);
        cy = device_pixels(w, cy);
    }
    surface_.resize(cx, cy);
    const OMobj_id handle = handle_of(objectId);
    const GMODjournal_window_report report;
    OMpush_ctx(handle, 4, 0, 0);
    UIwindOnSize(this, type, cx, cy);
    publishSurface();
    OMpop_ctx(handle);
}

void UIviewWindow::onPaint(QPainter& painter) {
    if (isMinimized()) return;
    const OMobj_id handle = handle_of(objectId);
    if (!OMis_null_obj(handle) && !painting_) {
        // The view puts its picture on the surface now; a picture it reports meanwhile is the
        // one painted below.
        painting_ = true;
        const GMODjournal_window_report report;
        OMpush_ctx(handle, 4, 0, 0);
        UIsetNamePtrVal(handle, "hdc", surface_.dc());
        UIsetNameIntVal(handle, "event", 3);
        OMpop_ctx(handle);
        painting_ = false;
    }
    // Pixels of the screen: the picture is drawn at the widget's size, one pixel to one.
    if (surfaceShown) {
        const QImage& image = surface_.paintImage(pixelRatio());
        if (!image.isNull()) kt::ui::drawInBands(painter, image);
        return;
    }
    if (!showingKept || keptPicture.isNull()) return;
    QImage image = keptPicture;
    image.setDevicePixelRatio(pixelRatio());
    kt::ui::drawInBands(painter, image);
}

void UIviewWindow::keepPicture() {
    QWidget* w = widget();
    // A picture kept already is older than anything shown over the view since.
    if (surfaceShown || !keptPicture.isNull() || !w || !w->isVisible() ||
        !w->testAttribute(Qt::WA_WState_Created))
        return;
    QScreen* screen = w->screen();
    if (!screen) return;
    keptPicture = screen->grabWindow(w->winId()).toImage();
}

void UIviewWindow::forgetKeptPicture() {
    if (!showingKept) keptPicture = QImage();
}

void UIviewWindow::pictureDrawn() {
    showingKept = false;
    keptPicture = QImage();
}

void UIviewWindow::onButtonDown(int button, unsigned keys, int x, int y) {
    const double r = pixelRatio();
    UIwindow::onButtonDown(button, keys, int(std::lround(x * r)), int(std::lround(y * r)));
}

void UIviewWindow::onMouseMove(unsigned keys, int x, int y) {
    const double r = pixelRatio();
    UIwindow::onMouseMove(keys, int(std::lround(x * r)), int(std::lround(y * r)));
}

void UIviewWindow::onButtonUp(int button, unsigned keys, int x, int y) {
    const double r = pixelRatio();
    UIwindow::onButtonUp(button, keys, int(std::lround(x * r)), int(std::lround(y * r)));
}

bool UIviewWindow::onWheel(int steps, unsigned keys, int x, int y) {
    const double r = pixelRatio();
    if (UIpointerHandler handler = UIget_pointer_handler())
        handler(*this, {UIpointer::wheel, 0, keys, int(std::lround(x * r)), int(std::lround(y * r)),
                        steps});
    return true;
}

void UIviewWindow::onExpose() {
    if (isMinimized() || painting_) return;
    if (UIwork_running() && !keptPicture.isNull() && widget()) {
        // The view cannot draw until the work ends: Qt paints the kept picture meanwhile.
        showingKept = true;
        widget()->setAttribute(Qt::WA_PaintOnScreen, false);
        widget()->update();
    }
    // Paint events come several at a time (the window shown, framed by the window manager,
    // laid out in its shell), and each full redraw of a large scene is long: the view draws
    // once, after the events that have come are handled.
    if (exposePending_ || !widget()) return;
    exposePending_ = true;
    QTimer::singleShot(0, widget(), [w = QPointer<QWidget>(widget())] {
        auto* self = w ? dynamic_cast<UIviewWindow*>(UIwindow::fromWidget(w)) : nullptr;
        if (!self) return;
        self->exposePending_ = false;
        self->drawForExpose();
    });
}

void UIviewWindow::drawForExpose() {
    // A view whose picture the window paints itself (the surface shown again meanwhile) draws
    // through its paint events.
    if (isMinimized() || painting_ || surfaceShown) return;
    const OMobj_id handle = handle_of(objectId);
    if (OMis_null_obj(handle)) return;
    painting_ = true;
    const GMODjournal_window_report report;
    OMpush_ctx(handle, 4, 0, 0);
    UIsetNamePtrVal(handle, "hdc", nullptr);
    UIsetNameIntVal(handle, "event", 3);
    OMpop_ctx(handle);
    painting_ = false;
}

void UIviewWindow::onDestroy() {
    if (widget()) view_widgets().erase(widget());
    leaveScreen();
    UIwindow::onDestroy();
}

QImage UIviewWindow::picture() const {
    if (!widget()) return {};
    return widget()->grab().toImage();
}

// ---- UIrendView ----

UIwindow* UIraiseTarget(OMobj_id obj) {
    UIwindow* self = UIgetCxxHandle(obj);
    OMobj_id at = obj;
    // A chain of parents that comes back on itself ends where it started: at the view.
    for (int depth = 0; depth < 256; ++depth) {
        OMobj_id link = OMfind_subobj(at, OMstr_to_name("parent"), 1);
        OMobj_id parent = OMnull_obj;
        if (OMis_null_obj(link) || OMget_obj_val(link, &parent) != 1 || OMis_null_obj(parent))
            return self;
        UIwindow* pw = UIgetCxxHandle(parent);
        if (!pw) return self;
        if (pw->isShell()) return pw;
        at = parent;
    }
    return self;
}

void UIrendView::copyToClipboard() {
    if (!widget()) return;
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return;
    if (UIwindow* top = UIraiseTarget(objectId); top && top->widget()) {
        QWidget* tw = top->widget();
        if (tw->isWindow()) {
            tw->raise();
            tw->activateWindow();
        } else {
            tw->raise();
        }
        tw->repaint();
    }
    clip->setImage(picture());
}

int UIrendViewUpdate(OMobj_id obj, int mask, int seq) {
    if (!(mask & 8)) {
        if (auto* v = dynamic_cast<UIrendView*>(UIgetCxxHandle(obj))) {
            v->updateSeq = seq;
            UIrendViewRefresh(v, obj);
            return 1;
        }
    }
    return UIrendViewCreate(obj);
}

int UIrendViewCreate(OMobj_id obj) {
    UIwindow* parent = UIgetParentCxxHandle(obj);
    const int width = kt::ui::int_or(obj, "width", 200), height = kt::ui::int_or(obj, "height", 200);
    auto* view = new (std::nothrow) UIrendView();
    if (!view) return 0;
    view->objectId = obj;
    if (kt::ui::windowless()) {
        OMpush_ctx(obj, 4, 0, 0);
        UIsetNamePtrVal(obj, "cxxhandle", view);
        OMpop_ctx(obj);
        const OMobj_id handle = handle_of(obj);
        if (!OMis_null_obj(handle)) {
            // The pointer value 1 stands for "a window" that the view never draws into.
            void* const one = reinterpret_cast<void*>(1);
            OMpush_ctx(handle, 4, 0, 0);
            UIsetNamePtrVal(handle, "window", one);
            UIsetNamePtrVal(handle, "widget", one);
            UIsetNamePtrVal(handle, "hdc", nullptr);
            declare_and_set(handle, "offScreen", 1);
            declare_and_set(handle, "width", width);
            declare_and_set(handle, "height", height);
            UIsetNameIntVal(handle, "event", 1);
            OMpop_ctx(handle);
        }
        return 1;
    }
    view->initialRect = QRect(kt::ui::int_or(obj, "x", 0), kt::ui::int_or(obj, "y", 0), width, height);
    if (!view->create(parent ? parent->widget() : nullptr)) {
        delete view;
        return 0;
    }
    UIsend(parent, UI_MSG_CHILD_ADDED, 0, view);
    return 1;
}

void UIrendViewRefresh(UIrendView* view, OMobj_id obj) {
    if (!view || !view->hasWidget()) return;
    const int ref = UIreference_seq(view, obj);
    UIwindRefresh(view, obj);
    int copy = 0;
    if (kt::ui::changed_since(obj, "CopyToClipboard", ref) && UIgetNameIntVal(obj, "CopyToClipboard", &copy) == 1 &&
        copy > 0)
        view->copyToClipboard();
}
