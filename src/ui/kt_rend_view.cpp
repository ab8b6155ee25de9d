#include "src/ui/kt_rend_view.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/os/dialog_service.h"
#include "platform/v/v.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_screen_clip.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_views_util.h"

namespace {

constexpr int kCopy = 2000;
constexpr int kCopyRegion = 2001;
constexpr int kBlinkMs = 1000;

// Takes Esc while region mode is on, wherever the keyboard focus is.
class EscapeWatch final : public QObject {
  public:
    explicit EscapeWatch(KTUIrendView* view) : view_(view) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            view_->endRegionMode();
            return true;
        }
        return false;
    }

  private:
    KTUIrendView* view_;
};

bool alt_down() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

// A value the refresh acts on: it exists, changed after "update", reads and is above 0.
bool requested(OMobj_id obj, const char* name, int ref) {
    int v = 0;
    return kt::ui::changed_since(obj, name, ref) && UIgetNameIntVal(obj, name, &v) == 1 && v > 0;
}

// Without a window the handle describes an off-screen surface of the object's size (512 where
// it has none), as a plain render view's does; the pointer value 1 stands for "a window" that
// the view never draws into.
void describe_off_screen(OMobj_id obj, bool first) {
    const OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (OMis_null_obj(handle)) return;
    const int width = kt::ui::int_or(obj, "width", 0), height = kt::ui::int_or(obj, "height", 0);
    OMpush_ctx(handle, 4, 0, 0);
    void* const one = reinterpret_cast<void*>(1);
    UIsetNamePtrVal(handle, "window", one);
    UIsetNamePtrVal(handle, "widget", one);
    UIsetNamePtrVal(handle, "hdc", nullptr);
    const struct {
        const char* name;
        int value;
    } values[] = {{"offScreen", 1}, {"width", width > 0 ? width : 512},
                  {"height", height > 0 ? height : 512}};
    for (const auto& v : values) {
        if (OMis_null_obj(OMfind_subobj(handle, OMstr_to_name(v.name), 1))) {
            const std::string text = std::string("int ") + v.name + ";";
            OMparse_buffer(handle, text.c_str(), 0);
        }
        int now = 0;
        if (UIgetNameIntVal(handle, v.name, &now) != 1 || now != v.value)
            UIsetNameIntVal(handle, v.name, v.value);
    }
    if (first) UIsetNameIntVal(handle, "event", 1);
    OMpop_ctx(handle);
}

void set_zero(OMobj_id obj, const char* name) {
    OMpush_ctx(obj, 4, 0, 0);
    UIsetNameIntVal(obj, name, 0);
    OMpop_ctx(obj);
}

}  // namespace

int (*KTUIrendView::menuChooser)() = nullptr;

KTUIrendView::KTUIrendView() = default;

KTUIrendView::~KTUIrendView() {
    escapeWatch(false);
    delete clip_;
}

void KTUIrendView::menuTexts(const char** copy, const char** region) {
    // The environment's locale is only read: left installed, its number format would change how
    // every value is printed into files from then on.
    const char* now = std::setlocale(LC_ALL, nullptr);
    const std::string saved = now ? now : "C";
    const char* env = std::setlocale(LC_ALL, "");
    const std::string name = env ? env : "";
    std::setlocale(LC_ALL, saved.c_str());
    const bool japanese = QLocale::system().language() == QLocale::Japanese ||
                          name == "Japanese_Japan.932";
    *copy = japanese ? "ｺﾋﾟｰ  (&C)" : "&Copy";
    *region = japanese ? "領域選択ｺﾋﾟｰ (&R)" : "Copy &Region";
}

void KTUIrendView::stopTimers() {
    if (blink_) blink_->stop();
    escapeWatch(false);
}

void KTUIrendView::escapeWatch(bool on) {
    if (on && !escape_) {
        escape_ = new EscapeWatch(this);
        qApp->installEventFilter(escape_);
    } else if (!on && escape_) {
        qApp->removeEventFilter(escape_);
        escape_->deleteLater();
        escape_ = nullptr;
    }
}

void KTUIrendView::resetSelection() {
    delete clip_;
    clip_ = nullptr;
    selection = KTselectionState{};
}

void KTUIrendView::armRegionCopy() {
    if (!widget()) return;
    widget()->activateWindow();
    widget()->setFocus();
    if (!blink_) {
        blink_ = new QTimer(widget());
        QObject::connect(blink_, &QTimer::timeout, widget(), [this] {
            blinkOn = !blinkOn;
            if (widget()) widget()->update();
        });
    }
    blink_->start(kBlinkMs);
    escapeWatch(true);
    selection.armed = 1;
}

void KTUIrendView::endRegionMode() {
    selection.active = selection.armed = selection.started = 0;
    stopTimers();
    blinkOn = false;
    delete clip_;
    clip_ = nullptr;
    if (widget()) widget()->update();
}

bool KTUIrendView::copyView() {
    if (!widget()) {
        kt::os::ask(kt::os::DialogButtons::Ok, "Error", "Clipboard Copy Error");
        return false;
    }
    CSeClip temporary;
    return temporary.copyView(widget()) == 1;
}

int KTUIrendView::showContextMenu() {
    if (menuChooser) {
        command(menuChooser());
        return 1;
    }
    if (!widget()) return 0;
    const char* copy = nullptr;
    const char* region = nullptr;
    menuTexts(&copy, &region);
    QMenu menu(widget());
    QAction* a_copy = menu.addAction(QString::fromUtf8(copy));
    QAction* a_region = menu.addAction(QString::fromUtf8(region));
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == a_copy) command(kCopy);
    if (chosen == a_region) command(kCopyRegion);
    return 1;
}

void KTUIrendView::command(int id) {
    if (!selection.menuPending) return;
    if (id == kCopy) {
        copyView();
        selection.menuPending = 0;
    } else if (id == kCopyRegion) {
        armRegionCopy();
        selection.menuPending = 0;
    }
}

void KTUIrendView::onPaint(QPainter& painter) {
    UIviewWindow::onPaint(painter);
    if (!blinkOn || !widget()) return;
    // A frame 4 pixels wide that inverts what it covers.
    const QRect r = widget()->rect();
    const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    const QPoint path[] = {{left + 3, top + 3}, {left + 3, bottom - 1}, {right - 2, bottom - 1},
                           {right - 2, top + 3}, {left + 3, top + 3}};
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPolyline(path, 5);
    painter.restore();
}

void KTUIrendView::onButtonDown(int button, unsigned keys, int x, int y) {
    if (button == UI_BUTTON_RIGHT) selection.menuPending = 1;
    if (button == UI_BUTTON_LEFT && selection.active != 1) {
        selection.active = alt_down() ? 1 : 0;
        if (selection.active && selection.armed && widget()) {
            selection.started = 1;
            stopTimers();
            escapeWatch(true);
            blinkOn = false;
            widget()->update();
            if (!clip_) clip_ = new CSeClip(widget());
            clip_->setDesktopBounds();
            clip_->beginSelectionAt(selection, widget()->mapToGlobal(QPoint(x, y)));
        }
    }
    UIviewWindow::onButtonDown(button, keys, x, y);
}

void KTUIrendView::onMouseMove(unsigned keys, int x, int y) {
    selection.menuPending = 0;
    if (selection.active && selection.armed && selection.started && clip_ && widget())
        clip_->trackSelectionAt(selection, widget()->mapToGlobal(QPoint(x, y)));
    UIviewWindow::onMouseMove(keys, x, y);
}

void KTUIrendView::onButtonUp(int button, unsigned keys, int x, int y) {
    if (button == UI_BUTTON_RIGHT && selection.menuPending) showContextMenu();
    if (button == UI_BUTTON_LEFT) {
        if (selection.active && selection.armed) {
            // A band only when it was started here; an Alt-press taken before region mode ends
            // the mode without copying.
            // The copy paints windows, whose refresh may reset the selection meanwhile: the
            // capture is taken out of reach of that first.
            std::unique_ptr<CSeClip> clip(std::exchange(clip_, nullptr));
            if (selection.started && clip) clip->endSelection(selection);
            selection.active = selection.armed = selection.started = 0;
            stopTimers();
        }
        if (widget()) widget()->repaint();
    }
    UIviewWindow::onButtonUp(button, keys, x, y);
}

void KTUIrendView::onRButtonDblClk(unsigned keys, int x, int y) {
    selection.menuPending = 0;
    UIviewWindow::onRButtonDblClk(keys, x, y);
}

void KTUIrendView::onDestroy() {
    stopTimers();
    resetSelection();
    UIviewWindow::onDestroy();
}

int KTUIrendViewInstance(OMobj_id obj, int, int) {
    UIwindow* parent = UIgetParentCxxHandle(obj);
    int flags = 0;
    int width = 0, height = 0;
    if (UIgetNameIntVal(obj, "width", &width) != 1) {
        width = 0;
        flags |= 1;
    }
    if (UIgetNameIntVal(obj, "height", &height) != 1) {
        height = 0;
        flags |= 2;
    }
    auto* view = new (std::nothrow) KTUIrendView();
    if (!view) return -1;
    view->objectId = obj;
    if (kt::ui::windowless()) {
        // No window: the view draws off screen at the object's size, and the window object
        // stays without a widget, so that interactors and recorded input still find it.
        OMpush_ctx(obj, 4, 0, 0);
        UIsetNamePtrVal(obj, "cxxhandle", view);
        OMpop_ctx(obj);
        describe_off_screen(obj, true);
        return 0;
    }
    view->initialRect = QRect(kt::ui::int_or(obj, "x", 0), kt::ui::int_or(obj, "y", 0), width, height);
    if (!view->create(parent ? parent->widget() : nullptr)) {
        delete view;
        return -1;
    }
    if (parent) UIsend(parent, UI_MSG_CHILD_ADDED, flags, view);
    return 0;
}

int KTUIrendViewUpdate(OMobj_id obj, int, int seq) {
    auto* view = dynamic_cast<KTUIrendView*>(UIgetCxxHandle(obj));
    if (!view) return 0;
    view->updateSeq = seq;
    KTUIrendViewRefresh(view, obj);
    return 1;
}

void KTUIrendViewRefresh(KTUIrendView* view, OMobj_id obj) {
    if (!view) return;
    if (!view->hasWidget()) {
        // Off screen the view follows the object's size.
        describe_off_screen(obj, false);
        return;
    }
    const int ref = UIreference_seq(view, obj);
    view->resetSelection();
    if (requested(obj, "CopyToClipboard", ref)) {
        view->copyView();
        set_zero(obj, "CopyToClipboard");
    }
    if (requested(obj, "CopyRegion", ref)) {
        view->armRegionCopy();
        set_zero(obj, "CopyRegion");
    }
    UIwindRefresh(view, obj);
}

// ---- views without a window of their own ----

namespace {

// A view whose handle describes an off-screen surface (a window-less view), with its size.
bool draws_off_screen(OMobj_id view, int* width, int* height) {
    OMobj_id handle = OMnull_obj;
    if (GDget_refer_db(view, "handle", &handle) <= 0 || OMis_null_obj(handle)) return false;
    int off = 0;
    if (UIgetNameIntVal(handle, "offScreen", &off) != 1 || off == 0) return false;
    *width = kt::ui::int_or(handle, "width", 512);
    *height = kt::ui::int_or(handle, "height", 512);
    return *width > 0 && *height > 0;
}

void collect_views(OMobj_id obj, int depth, std::vector<OMobj_id>& out) {
    // Object trees of a network are shallow; a deeper one is not walked further.
    if (depth > 32) return;
    int n = 0;
    if (OMget_num_subobjs(obj, &n) != 1) return;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
        // Only what this object holds, not what it refers to.
        if (OMret_obj_parent(sub) != obj) continue;
        if (GDlocal_kind_of(sub) == GDlocal_kind::view) {
            out.push_back(sub);
            continue;
        }
        collect_views(sub, depth + 1, out);
    }
}

}  // namespace

int KTUIadoptViews(OMobj_id root, OMobj_id shell) {
    if (kt::ui::windowless() || OMis_null_obj(shell)) return 0;
    std::vector<OMobj_id> views;
    collect_views(root, 0, views);
    int adopted = 0;
    std::vector<UIwindow*> windows;
    QSize natural;
    for (OMobj_id view : views) {
        int width = 0, height = 0;
        if (!draws_off_screen(view, &width, &height)) continue;
        // Views of the same name in different groups get windows of different names.
        std::string name = std::string(OMret_obj_name(view)) + "_window";
        for (int n = 2; !OMis_null_obj(OMfind_str_subobj(shell, name.c_str(), 1)); ++n)
            name = std::string(OMret_obj_name(view)) + "_window_" + std::to_string(n);
        const std::string text = "KTUIrendView " + name + " { width = " + std::to_string(width) +
                                 "; height = " + std::to_string(height) +
                                 "; parent => <-; visible = 1; };";
        OMobj_id window = OMparse_buffer(shell, text.c_str(), 0) == 1
                              ? OMfind_str_subobj(shell, name.c_str(), 0)
                              : OMnull_obj;
        OMobj_id handle = OMis_null_obj(window) ? OMnull_obj
                                                : OMfind_subobj(window, OMstr_to_name("handle"), 0);
        OMobj_id link = OMfind_subobj(view, OMstr_to_name("handle"), 0);
        // The view now draws into the window; its off-screen handle stays as the user made it.
        if (!OMis_null_obj(handle) && !OMis_null_obj(link) && UIgetCxxHandle(window) &&
            OMset_obj_ref(link, handle, 0) == 1) {
            ++adopted;
            windows.push_back(UIgetCxxHandle(window));
            natural = natural.expandedTo(QSize(width, height));
            continue;
        }
        if (!OMis_null_obj(window)) OMdestroy_obj(window, 0);
        char path[512];
        ERRerror("KTUIadoptViews", 1, ERR_ERROR,
                 "no window could be made for the view %s; it goes on drawing off screen",
                 OMret_obj_path(view, path, sizeof path));
    }
    // The views share the shell, each as large as the screen lets it be up to its own size.
    if (auto* s = dynamic_cast<UIshell*>(UIgetCxxHandle(shell)); s && !windows.empty())
        s->tile(windows, natural);
    return adopted;
}
