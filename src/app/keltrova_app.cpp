// The application object: the program's road, the start of the runtime, the main loop and the
// exit function.
#include "src/app/keltrova_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/file/file.h"
#include "platform/gl/gl_context.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/registry_store.h"
#include "platform/raster/raster.h"
#include "platform/start/command_server.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "src/app/appl_file.h"
#include "src/app/controller_ui.h"
#include "src/app/multiview.h"
#include "src/app/registration.h"
#include "src/app/utilities.h"
#include "src/dv/path_setup.h"
#include "src/dv/viewer_defaults.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/journal/journal.h"
#include "src/ui/kt_rend_view.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_app_shell.h"
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_work.h"

namespace {

// The version of the runtime the program is built for.
constexpr int kRequiredMajor = 72;
constexpr int kRequiredMinor = 0;

// Set once windows are shown on a display: messages then reach the user in dialogs.
bool g_windows = false;
// Set when the command line names nothing to draw: the OpenGL driver starts once the main
// window is on the screen, not beside the program's own start.
bool g_gl_held = false;

// The arguments the application of the windows keeps for its life.
int g_qt_argc = 1;
char g_qt_name[] = "keltrova";
char* g_qt_argv[] = {g_qt_name, nullptr};

// Read once when the handler is installed: a signal handler may not look at the environment.
volatile sig_atomic_t g_fpe_enabled = 0;

// Writes "FPE (<signal>) handled\n" with the calls a signal handler may make.
void write_fpe_message(int sig) {
    char buf[40] = "FPE (";
    size_t n = std::strlen(buf);
    char digits[12];
    size_t d = 0;
    unsigned v = static_cast<unsigned>(sig);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && d < sizeof digits);
    while (d) buf[n++] = digits[--d];
    const char tail[] = ") handled\n";
    std::memcpy(buf + n, tail, sizeof tail - 1);
    n += sizeof tail - 1;
    ssize_t w = ::write(STDERR_FILENO, buf, n);
    (void)w;
}

extern "C" void KTfpe_handler(int sig, siginfo_t* info, void*) {
    // A signal that another process sent: nothing faulted, the computation goes on.
    const bool faulted = info && info->si_code > 0;
    if (g_fpe_enabled) {
        write_fpe_message(sig);
        if (faulted) _exit(128 + sig);
        return;
    }
    if (faulted) {
        // With the floating-point traps masked only an integer division traps. Returning would
        // run the instruction again for ever: the system's own action ends the process instead.
        signal(sig, SIG_DFL);
    }
}

// The main window opens with a view area of the viewer's stored size (the built-in one when
// nothing usable is stored). A size stored during the run is for the next start: the window is
// not resized under the user.
void size_main_window_for_viewer() {
    const OMobj_id ui = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.UI", 0);
    const kt::om::Params params(
        OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.Params.params", 0));
    const KTviewer_stored_defaults stored = KTread_viewer_defaults();
    // What the viewer would refuse (and says so when it is made) leaves the built-in size.
    const auto size = [&](const std::optional<int>& v, const char* name, int fallback) {
        if (v && KTviewer_size_usable(*v)) return *v;
        return params.get<int>(name, fallback);
    };
    KTUIsize_shell_for_view(OMfind_subobj(ui, OMstr_to_name("shell"), 0),
                            OMfind_str_subobj(ui, "ViewArea.panel", 0),
                            size(stored.width, "viewer_shell_width", 600),
                            size(stored.height, "viewer_shell_height", 450));
}

// A headless run draws its views off screen with OpenGL unless told otherwise, and its first
// context waits for the driver to load and start, which takes longer than many a data file's
// read. When the command line reads data or its text names a view, the driver starts on a
// thread of its own while the rest of start-up and the reading go on. A run that draws nothing
// starts nothing, as it would wait for the driver at its end: naming no view is the guess for
// that, and a wrong guess costs only the head start or that wait.
void start_driver_early(const CKeltrovaApp& app) {
    if (g_windows || !GDhw_available() || GDsw_renderer_forced()) return;
    if (app.m_dataFile.empty() && app.m_vcomText.find("View") == std::string::npos) return;
    KTgl_offscreen_warm();
}

// What the runtime reads of the environment at its start. Set where nothing has set it yet
// only: the program sets it before its other threads begin (KTmain), and a change while they
// run is what must not happen.
void set_start_environment() {
    for (const char* name : {"XP_EXIT_CLEANUP", "OM_NO_CRASH_HANDLER", "OM_NO_SIGINT_HANDLER"}) {
        const char* now = std::getenv(name);
        if (!now || std::strcmp(now, "1") != 0) setenv(name, "1", 1);
    }
}

// The server named in the rewritten command line (its file checked and absolute), in the
// environment before any thread begins.
void name_server_from_args(CKeltrovaApp& app) {
    std::vector<char*> argv;
    for (std::string& a : app.m_argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    OMname_server_from_args(static_cast<int>(app.m_argv.size()), argv.data());
}

}  // namespace

// ---- the application object ----

bool CKeltrovaApp::InitInstance() {
    KTopen_debug_console(m_debug);
    set_start_environment();
    KTinstall_fpe_handler();
    KTom_init(*this);
    start_driver_early(*this);
    m_loopMode = m_debugDebug == 1 ? 2 : 1;
    OMadd_exit_func(KTapp_exit_func, this);
    KTend_splash(*this, 0);
    SetRegistryKey("Norvane");
    KTload_config_profile(*this);
    // The controller's windows are the first to ask for a font.
    RSfonts_finish_setup();
    KTcreate_controller(*this);
    KTcreate_app_shell(*this);
    // The OpenGL driver held back for a start with nothing to draw starts once the main window
    // has been painted.
    if (g_gl_held) UIprepare_gl_after_first_paint(UIget_main_shell());
    // The journal records the session from here on: the data and commands of the command line,
    // then the user's work. What start-up made before is made again by any run.
    KTstart_journal(m_argv);
    KTset_read_data_file(*this);
    KTrun_vcom_text(*this);
    // Closing the last window the text made ends the program, as the main shell's does.
    UIclaim_text_shells();
    // A text that draws scenes of its own without opening data (the examples) has its views
    // shown in the main window in place of the panels of a network. The panels go before the
    // window's first paint (the next pass of events), which would draw them for nothing.
    if (UIwindows_available() && !EVquit_requested(nullptr) && !m_vcomText.empty() &&
        OMis_null_obj(OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrova"), 0)))
        KTcontroller_drop_panels();
    // A window closed while the text ran closes now; when that ends the program, no view is
    // given a window to draw in any more.
    UIwork_settle();
    if (UIwindows_available() && !EVquit_requested(nullptr)) {
        // After an example's panels went there is no viewer to size the window for (nothing is
        // done): the views adopted below size it.
        size_main_window_for_viewer();
        KTUIadoptViews(OMinst_obj, UIget_main_shell());
    }
    return true;
}

int CKeltrovaApp::Run() {
    int status = OMmain_loop(m_loopMode);
    KTtell_start_boxes();
    KTapp_exit_func(this);
    PCdelete_argv();
    return status >= 0 ? status : 1;
}

void CKeltrovaApp::SetRegistryKey(const char* key) {
    m_registryKey = key ? key : "";
}

std::string CKeltrovaApp::ProfileKey() const {
    std::string key = "SOFTWARE\\";
    if (!m_registryKey.empty()) key += m_registryKey + "\\";
    return key + m_pszAppName;
}

std::string CKeltrovaApp::GetProfileString(const char* section, const char* entry) const {
    std::string text;
    kt::os::RegStatus s = kt::os::RegistryStore::forUser().getString(
        ProfileKey() + "\\" + (section ? section : ""), entry ? entry : "", &text);
    return s == kt::os::RegStatus::Ok ? text : std::string();
}

bool CKeltrovaApp::WriteProfileString(const char* section, const char* entry, const char* value) {
    return kt::os::RegistryStore::forUser().setString(
               ProfileKey() + "\\" + (section ? section : ""), entry ? entry : "",
               value ? value : "") == kt::os::RegStatus::Ok;
}

// ---- the program ----

int KTmain(CKeltrovaApp& app, int argc, char** argv) {
    // The guard of the named locks exists from the start, as every process's does.
    KTblocker_lock();
    kt::os::installDialogService();
    // Reports made while the command line is read go where the later ones will.
    if (!kt::os::hasMessageWindow()) ERRset_report_lines("keltrova");
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    KTparse_command_line(app, args);
    // "-help", or a command line that cannot be used: said on the terminal, nothing started.
    if (app.m_exitStatus >= 0) return app.m_exitStatus;
    // The environment is complete before any other thread runs: the windows' start begins the
    // OpenGL driver's on a thread of its own, and the driver reads the environment while it
    // loads, which a change to it at the same time can break.
    setenv("XP_OLD_CACHE_OVERFLOW", "1", 1);
    set_start_environment();
    // The programs the instance starts find its own first on PATH.
    KTprepend_om_path();
    // The programs an instance with a server starts find it through the environment; its
    // server starts only after the windows' threads have begun, so it is named here.
    name_server_from_args(app);
    if ((app.m_feHpc == 1 || app.m_feSocket == 1) && !KTcheck_installation()) return 0;
    KTstart_splash(app);
    // With a display that answers (and without "-offscreen") the program shows windows; the
    // platform's loop then runs Qt's.
    g_windows = UIstart_windows(g_qt_argc, g_qt_argv, !kt::os::hasMessageWindow());
    if (g_windows) {
        // The windows' fonts need fontconfig's set-up, which is read while the definitions
        // load instead of after them, when the main window is built.
        RSfonts_begin_setup();
        if (app.m_vcomText.empty() && app.m_dataFile.empty() && app.m_applFile.empty() &&
            app.m_scriptFile.empty()) {
            UIhold_gl_preparation();
            g_gl_held = true;
        }
        UIinstallMessageDialogs();
        UIset_quit_check(&KTquit_check);
    } else if (kt::os::hasMessageWindow()) {
        // A display is named but does not answer: no dialog can show a message, so the run
        // goes on as a headless one, and says once why no window appears.
        kt::os::setOffscreen(true);
        ERRset_report_lines("keltrova");
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        const std::string name = x && *x ? x : (w ? w : "");
        ERRverror("KTmain", ERR_WARNING,
                  "the display \"%s\" does not answer: running without windows", name.c_str());
    }
    app.InitInstance();
    int status = app.Run();
    KTend_splash(app, status);
    if (g_windows) {
        UIset_quit_check(nullptr);
        UIremoveMessageDialogs();
        UIstop_windows();
    }
    // Without a window the errors went to standard error and nobody confirmed them: a batch
    // run that met one must not look like a success to the script that started it.
    if (status == 0 && !kt::os::hasMessageWindow() && ERRerror_count() > 0) status = 1;
    return status;
}

// ---- start-up ----

void KTopen_debug_console(int debug) {
    // With no window to show them, reports reach the user on standard error, one line each.
    const bool headless = !kt::os::hasMessageWindow();
    if (headless) ERRset_report_lines("keltrova");
    if (debug) {
        std::fflush(stdout);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else if (!headless && !g_windows) {
        // Standard error goes nowhere, but its descriptor stays taken: a closed descriptor 2
        // would be handed to the next file opened, and every error text would land in it.
        std::fflush(stderr);
        int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            if (fd != STDERR_FILENO) ::close(fd);
        }
        std::fflush(stdout);
    }
    // The banner belongs to the debug console alone. Standard output of a headless run is what
    // its V text prints ("$int"): there the banner goes to standard error. On a display without
    // the debug mode nobody reads a terminal: the window is what shows the start.
    if (!debug) return;
    const int stream = headless ? 2 : 1;
    ERRprint(stream, "\n\n\tStarting Keltrova .....\n\n");
    ERRprint(stream, "\tPlease wait a minute\n\n");
}

void KTinstall_fpe_handler() {
    const bool enable = std::getenv("KLTV_ENABLE_FPE") != nullptr;
    g_fpe_enabled = enable ? 1 : 0;
    if (enable) {
        feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    } else {
        fedisableexcept(FE_ALL_EXCEPT);
    }
    struct sigaction sa {};
    sa.sa_sigaction = KTfpe_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

int KTom_init(CKeltrovaApp& app) {
    std::vector<char*> argv;
    for (std::string& a : app.m_argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The graphics display's start-up takes "-nohw" out of these.
    int argc = static_cast<int>(app.m_argv.size());
    OMstart_state* state = nullptr;
    OMpre_init(argc, argv.data(), &state);
    KTcheck_platform_version();
    KTregister_first_stage(&argc, argv.data());
    OMbase_init(argc, argv.data());
    KTregister_entry_points();
    const int ok = OMfinish_init(argc, argv.data(), state);
    KTregister_after_definitions();
    return ok;
}

int KTcheck_platform_version() {
    return KTcheck_version(OMmajor_version, OMminor_version);
}

int KTcheck_version(int found_major, int found_minor) {
    if (found_major == kRequiredMajor && found_minor >= kRequiredMinor) return 1;
    KTversion_warning("zedezud", found_major, found_minor, kRequiredMajor, kRequiredMinor);
    return 1;
}

std::string KTfind_library(const char* library) {
    const std::string file = std::string(library ? library : "") + ".so";
    const char* env = std::getenv("LD_LIBRARY_PATH");
    const std::string list = env ? env : "";
    const char* found = list.empty() ? nullptr : FILEpath_find(file.c_str(), list.c_str(), ':');
    return found ? found : "(can't find anywhere in lib path)";
}

void KTversion_warning(const char* library, int found_major, int found_minor, int required_major,
                       int required_minor) {
    if (std::getenv("XP_SUPPRESS_VERSION_WARNINGS")) return;
    const bool newer = found_major > required_major ||
                       (found_major == required_major && found_minor > required_minor);
    const std::string file = std::string(library ? library : "") + ".so";
    const std::string where = KTfind_library(library);
    ERRprint(1,
             "WARNING: this version of ZIV/Zedezud is designed to use version %d.%d of\n"
             "dynamic load library \"%s\", but this version is %s: it is %d.%d.\n"
             "It is likely that this library was found in the following place:\n %s\n"
             "If this is incorrect, please edit your %s env. variable.\n\n",
             required_major, required_minor, file.c_str(), newer ? "newer" : "older", found_major,
             found_minor, where.c_str(), "LD_LIBRARY_PATH");
}

bool KTwindows_shown() {
    return g_windows;
}

void KTcreate_app_shell(CKeltrovaApp&) {
    OMobj_id ui = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.UI", 0);
    if (OMis_null_obj(ui)) return;
    const bool windows = UIwindows_available();
    if (windows) {
        const char* text =
            "UI.KTUIshell shell {\n"
            "   title = \"Keltrova\";\n"
            "   width = 800;\n"
            "   height = 600;\n"
            "   showStatusBar = 1;\n"
            "   dragAcceptFiles = 1;\n"
            "};\n";
        if (OMparse_buffer(ui, text, 0) == 1)
            UIset_main_shell(OMfind_subobj(ui, OMstr_to_name("shell"), 0));
    }
    // The menus exist headless too, where they make no windows.
    KTcreate_controller_ui(windows && !OMis_null_obj(OMfind_subobj(ui, OMstr_to_name("shell"), 0)));
}

// ---- exit ----

bool KTunsaved_work() {
    const OMobj_id data = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.Params.data", 0);
    const OMobj_id save = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.Params.save_appl", 0);
    const OMobj_id load = OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.Params.load_appl", 0);
    if (OMis_null_obj(save)) return false;
    // Nothing opened yet: no work to lose.
    const bool built = !OMis_null_obj(data) && kt::om::Params(data).get<int>("done", 0) == 1;
    const bool loaded = !OMis_null_obj(load) && kt::om::Params(load).get<int>("load_done", 0) == 1;
    if (!built && !loaded) return false;
    // Data opened or deleted, a method switched, a value set since the session was last saved
    // or loaded (or never saved at all).
    return KTappl_session_changed(save);
}

namespace {

bool ask_quit() {
    // Without windows nobody could answer: a script's quit is meant.
    if (!KTwindows_shown() || !KTunsaved_work()) return true;
    kt::os::DialogRequest r;
    r.buttons = kt::os::DialogButtons::YesNoCancel;
    r.icon = kt::os::DialogIcon::Question;
    r.caption = "Keltrova";
    r.text = "The session has changes that have not been saved.\nSave them before quitting?";
    r.yesLabel = "&Save";
    r.noLabel = "&Discard";
    r.cancelLabel = "&Cancel";
    r.defaultAnswer = kt::os::DialogAnswer::Cancel;
    switch (kt::os::ask(r)) {
        case kt::os::DialogAnswer::No:
            return true;
        case kt::os::DialogAnswer::Yes:
            // A save the user cancels, or one that fails (reported), keeps the program.
            return KTcontroller_save_application();
        default:
            return false;
    }
}

}  // namespace

bool KTquit_check() {
    if (!ask_quit()) return false;
    // The program ends: what the windows do now (the main window hidden, the session taken
    // apart) is no change of the session a journal records.
    GMODjournal_end_recording();
    return true;
}

void KTapp_exit_func(void* arg) {
    // What follows takes the session apart: a journal that recorded it would take apart the
    // session it is played into.
    GMODjournal_end_recording();
    // A driver started ahead and never used ends before the process does.
    KTgl_offscreen_settle();
    // A master's slaves end with it.
    KTmultiview_at_exit();
    OMobj_id controller = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
    if (!OMis_null_obj(controller)) {
        OMpush_ctx(controller, 1, 0, 0);
        // The recent-file control writes its list when it is deleted.
        for (const char* text : {"Params.params.animator2d=0;", "Params.params.animator3d=0;",
                                 "-Control.ControlRecentFileList;"})
            OMparse_buffer(controller, text, 0);
        // The script window's program, when one runs, ends with its control.
        if (!OMis_null_obj(OMfind_str_subobj(controller, "Control.exec_ScriptWin", 1)))
            OMparse_buffer(controller, "-Control.exec_ScriptWin;", 0);
        // The undo journal takes its file and private folder with it.
        if (!OMis_null_obj(OMfind_str_subobj(controller, "Undo", 1)))
            OMparse_buffer(controller, "-Undo;", 0);
        OMpop_ctx(controller);
    }
    if (arg) KTsave_settings(*static_cast<CKeltrovaApp*>(arg));
}
