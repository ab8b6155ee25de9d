#include "src/ui/ui_startup.h"

#include <xcb/xcb.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/gl_window/gl_window.h"
#include "platform/ev/ev.h"
#include "platform/os/process.h"
#include "platform/start/start.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_loop.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_window.h"
#include "src/ui/ui_window_grab.h"
#include "src/ui/ui_work.h"

namespace {

UIstartHandlers g_handlers;
std::unique_ptr<QApplication> g_app;
OMobj_id g_main_shell = OMnull_obj;
bool (*g_quit_check)() = nullptr;

// Removes argv[i], the terminating null entry moving down with the rest.
void remove_argument(int* argc, char** argv, int i) {
    for (int k = i; k < *argc; ++k) argv[k] = argv[k + 1];
    --*argc;
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

void UIset_start_handlers(const UIstartHandlers& handlers) {
    g_handlers = handlers;
}

void UIglobal_init(int* argc, char** argv) {
    bool no_dialog_wait = false;
    if (argc && argv) {
        for (int i = 1; i < *argc;) {
            const char* a = argv[i];
            if (a && a[0] == '-' && std::strcmp(a, "-no_dialog_wait") == 0) {
                no_dialog_wait = true;
                remove_argument(argc, argv, i);
            } else if (a && std::strcmp(a, "-offscreen") == 0) {
                UIoffscreenMode = 1;
                remove_argument(argc, argv, i);
            } else {
                ++i;
            }
        }
    }
    if (!no_dialog_wait && !UIoffscreenMode && g_handlers.dialogs) g_handlers.dialogs();
    if (g_handlers.palette) g_handlers.palette();

    OMobj_id global = OMfind_str_subobj(OMtempl_obj, "UI_GLOBAL", 0);
    if (OMis_null_obj(global)) {
        // Only windows use the global data: a run without them (no display, off screen) with
        // definitions of its own goes on as it always did.
        if (UIwindows_available())
            ERRerror("UIglobal_init", 0, ERR_ERROR, "unable to find object Templates.UI_GLOBAL");
        return;
    }
    OMobj_id data = OMfind_subobj(global, OMstr_to_name("UIdata"), 0);
    if (OMis_null_obj(data)) return;
    if (!OMis_null_obj(OMfind_subobj(OMroot_obj, OMstr_to_name("UIdata"), 9))) return;
    OMobj_id link = OMnull_obj;
    if (OMcreate_obj(OMstr_to_name("UIdata"), OM_type_link, OMroot_obj, OMnull_obj, 0, &link) != 1)
        return;
    OMset_obj_ref(link, data, 0);
    OMpush_ctx(data, 4, 0, 0);
    OMset_obj_atts(data, OM_atts_active);
    OMset_obj_atts(data, OM_atts_inst);
    for (const auto& [array, count] : {std::pair{"UIdisplays", "num_displays"},
                                        std::pair{"UIfonts", "num_fonts"}}) {
        OMobj_id arr = OMfind_subobj(data, OMstr_to_name(array), 0);
        if (OMis_null_obj(arr)) continue;
        OMobj_id n = OMfind_subobj(data, OMstr_to_name(count), 0);
        if (!OMis_null_obj(n)) OMset_int_val(n, 1);
        OMobj_id elem = OMnull_obj;
        OMget_array_val(arr, 0, &elem, 0);
    }
    OMpop_ctx(data);
}

void UIsystem_init() {
    if (g_handlers.displayScale) g_handlers.displayScale();
    UIcreateHiddenShell();
    OMadd_exit_func(UIsystem_exit, nullptr);
}

void UIsystem_exit(void*) {
    UIdetachHiddenShell();
}

int UIdisplayUpdate(OMobj_id obj, int, int) {
    // Only an application of widgets has a screen and a style to measure.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QStyle* style = QApplication::style();
    const QSize size = screen ? screen->size() : QSize();
    const struct {
        const char* name;
        int value;
    } metrics[] = {
        {"width", size.width()},
        {"height", size.height()},
        {"frame", style ? style->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0},
        {"title", style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 0},
        {"menu", QFontMetrics(QApplication::font()).height() + 2 * (style ? style->pixelMetric(QStyle::PM_MenuBarVMargin) : 0)},
    };
    for (const auto& m : metrics) {
        OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(m.name), 0);
        if (!OMis_null_obj(sub)) OMset_int_val(sub, m.value);
    }
    return 0;
}

int UIfontUpdate(OMobj_id obj, int, int) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    UIsetNameStrVal(obj, "familyName", font.family().toUtf8().constData());
    UIsetNameIntVal(obj, "height", fm.height());
    UIsetNameIntVal(obj, "lineHeight", fm.lineSpacing());
    return 0;
}

int UIdyn_wind_update(OMobj_id obj, int, int) {
    void* now = nullptr;
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("in_handle"), 1);
    if (OMis_null_obj(handle) || UIgetNamePtrVal(handle, "widget", &now) != 1) now = nullptr;
    void* old = nullptr;
    if (UIgetNamePtrVal(obj, "old_widget", &old) != 1) old = nullptr;
    if (now == old) return 1;
    if (old) EVdel_dynamic_window(old, nullptr);
    if (now) EVadd_dynamic_window(now, now);
    UIsetNamePtrVal(obj, "old_widget", now);
    return 1;
}

int UIdyn_wind_destroy(OMobj_id obj, int, int) {
    void* old = nullptr;
    if (UIgetNamePtrVal(obj, "old_widget", &old) == 1 && old) EVdel_dynamic_window(old, nullptr);
    return 1;
}

int UImodule_init(OMobj_id obj) {
    OMobj_id at = obj;
    // The walk ends at the root; a tree is never deeper than its objects are many.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        OMobj_id parent = OMnull_obj;
        if (OMget_obj_parent(at, &parent) != 1 || OMis_null_obj(parent)) return 1;
        OMobj_id reg = OMfind_subobj(parent, OMstr_to_name("module_register"), 1);
        if (!OMis_null_obj(reg)) {
            OMgeneric_func fn = nullptr;
            if (OMget_func_val(reg, &fn) != 1 || !fn) {
                ERRerror("UImodule_init", 0, ERR_ERROR, "can't find register function pointer");
                return -1;
            }
            return reinterpret_cast<int (*)(OMobj_id, OMobj_id)>(fn)(parent, obj);
        }
        at = parent;
    }
    return 1;
}

int UIprogress_test(OMobj_id obj) {
    int interval = 100;
    if (UIgetNameIntVal(obj, "time_per_percent", &interval) != 1) interval = 100;
    int step = 1;
    if (UIgetNameIntVal(obj, "percent_increment", &step) != 1) step = 1;
    // A step of nothing would count for ever.
    if (step <= 0) step = 1;
    for (int percent = 0; percent < 100; percent += step) {
        EVsleep_ms(std::max(interval, 0));
        int stop = 0;
        OMstatus_check(percent, nullptr, &stop);
        if (stop) {
            ERRprint(2, "Interrupted at: %d percent\n", percent);
            return 0;
        }
    }
    return 1;
}

// ---- windows ----

bool UIdisplay_reachable(bool offscreen) {
    if (offscreen || !env_set("DISPLAY")) return false;
    // The X server named by DISPLAY must answer: Qt ends the process when it cannot reach the
    // display, and a run whose display has gone goes on without windows instead.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

bool UIstart_windows(int& argc, char** argv, bool offscreen) {
    if (g_app) return true;
    if (!UIdisplay_reachable(offscreen)) return false;
    // The display answered: windows are shown on it, whatever platform the environment names.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    g_app = std::make_unique<QApplication>(argc, argv, QApplication::ApplicationFlags);
    // The application took the environment's locale for every category. Numbers in files,
    // reports and V texts are written and read with a point whatever the user's language, as
    // they are without windows: under a locale with a decimal comma a report would hold "1,5"
    // and a table or scene numbers that no reader takes. Qt's own widgets format numbers
    // through QLocale, which does not follow this.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("Keltrova");
    // The first window shown would ask the session bus for the accessibility bridge. Where no
    // bus runs, the bus library forks a process to look for one, and a fork of a large process
    // is slow: its page tables are copied, and every page it had is copied or faulted in again
    // at its next write. Asked now, before the definitions are loaded and before any thread of
    // the program's own has started, the fork is of a small process; asked when the main window
    // was shown, its cost and the faults after it made up much of the window's delay.
    QAccessible::isActive();
    UIinstall_loop_driver();
    UIwork_install();
    // Programs started and let go (a document's opener) are collected once they end, rather
    // than staying zombies for the rest of the session.
    auto* reaper = new QTimer(g_app.get());
    QObject::connect(reaper, &QTimer::timeout, [] { kt::os::reapEndedChildren(); });
    reaper->start(1000);
    // OpenGL views draw on their windows through the window back end, which must make the
    // process's first context for every other to share lists and textures with it. Where it
    // cannot draw on windows, each OpenGL view on a window is told why and draws with the
    // software renderer.
    std::string why;
    kt::gl::add_window_backend(why);
    return true;
}

void UIhold_gl_preparation() {
    kt::gl::hold_window_preparation();
}

namespace {

// Waits for the first paint of a window, then lets the loop finish it (the picture reaches the
// screen) before the driver's start begins.
class AfterFirstPaint : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [] { kt::gl::release_window_preparation(); });
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void UIprepare_gl_after_first_paint(OMobj_id shell) {
    UIwindow* window = OMis_null_obj(shell) ? nullptr : UIgetCxxHandle(shell);
    QWidget* widget = window ? window->widget() : nullptr;
    if (!widget) {
        kt::gl::release_window_preparation();
        return;
    }
    widget->installEventFilter(new AfterFirstPaint(widget));
}

bool UIwindows_available() {
    return !UIoffscreenMode && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void UIstop_windows() {
    // Pictures asked for are taken while the windows still stand.
    UIgrab_windows_from_env();
    UIwork_remove();
    UIremove_loop_driver();
    // Widgets go before the application they belong to.
    UIdetachHiddenShell();
    g_app.reset();
}

void UIset_main_shell(OMobj_id shell) {
    g_main_shell = shell;
}

OMobj_id UIget_main_shell() {
    return g_main_shell;
}

int UIclaim_text_shells() {
    if (!UIwindows_available()) return 0;
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* shell = dynamic_cast<UIshell*>(UIwindow::fromWidget(w));
        if (!shell || shell->isDialogBox() || !w->isVisible() || shell->objectId == g_main_shell)
            continue;
        shell->endsWithText = true;
        ++n;
    }
    return n;
}

void UIset_quit_check(bool (*check)()) {
    g_quit_check = check;
}

bool UIquit_allowed() {
    return !g_quit_check || g_quit_check();
}
