// The keltrova program's application object and its road from the command line to the end of
// the process: the start-up options read from the command line, the start of the runtime with
// every entry point registered by name, the configuration profile, the controller object and
// its start-up values, the main loop and the exit function.
#pragma once

#include <string>
#include <vector>

#include "platform/os/process.h"

// The program's single application object. Its fields are public: the command line fills the
// start-up options before the runtime starts, and the start-up steps read them.
class CKeltrovaApp {
  public:
    CKeltrovaApp() = default;
    CKeltrovaApp(const CKeltrovaApp&) = delete;
    CKeltrovaApp& operator=(const CKeltrovaApp&) = delete;

    // Starts the runtime, loads the configuration profile, creates the controller and applies
    // the start-up options. Always true.
    bool InitInstance();
    // Runs the main loop until the user quits, then the exit function. → the status the loop
    // ended with (the one a "$quit" gave, 0 when the loop ran out of work), 1 when the loop
    // could not run.
    int Run();

    // The root key of the profile below the current user's "SOFTWARE" key.
    void SetRegistryKey(const char* key);
    // "SOFTWARE\<registry key>\<application name>": the key the profile lives under.
    std::string ProfileKey() const;
    // A text of the profile: section is a sub-key of the profile key, entry a value name.
    // Missing, or not a text: "".
    std::string GetProfileString(const char* section, const char* entry) const;
    // → true when written (a failure is reported by the store).
    bool WriteProfileString(const char* section, const char* entry, const char* value);

    std::string m_pszAppName = "Keltrova12.0";
    std::string m_registryKey;
    // The rewritten command line as one text, and the same items as the argument vector the
    // runtime gets (the program first).
    std::string m_lpCmdLine;
    std::vector<std::string> m_argv;

    // ---- start-up options ----
    int m_debug = 0;       // standard output unbuffered, standard error kept with a window too
    int m_debugDebug = 0;  // the runtime's V command processor, main-loop mode 2
    std::string m_applFile;
    int m_scriptFlag = 0;
    std::string m_scriptFile;
    std::string m_dataFile;
    // The names as given of an application and a data file that were not found (their fields
    // then hold a single blank), for the message that says so.
    std::string m_applFileMissing;
    std::string m_dataFileMissing;
    std::string m_vcomText;
    kt::os::Process m_splashProcess;
    int m_feHpc = 0;
    int m_feSocket = 0;
    int m_ktSlave = 0;
    // Every data file named, in order: its absolute path, or empty when it is not there with
    // the name as given in `given` (m_dataFile holds the last one there).
    struct NamedFile {
        std::string path;
        std::string given;
    };
    std::vector<NamedFile> m_dataFiles;
    // Application files named besides the one loaded (only one session can be loaded).
    std::vector<std::string> m_applFilesUnused;
    // The command line asked for the options' list, or was refused: the status the program
    // ends with at once (-1: it runs).
    int m_exitStatus = -1;

    // The mode given to OMmain_loop: 2 in debug-debug mode, else 1.
    int m_loopMode = 0;
};

// ---- process entry and command line ----

// The program: reads the command line into app, checks the installation in the front-end
// modes, starts the splash, runs the application and ends the splash. → the exit status: the
// main loop's, but 1 instead of 0 when no window can show messages and an error was reported.
int KTmain(CKeltrovaApp& app, int argc, char** argv);

// Reads one token from pos into token and returns the position just behind it. Blanks (space,
// tab, line feed) before it are skipped. A token that begins with a double quote runs to the
// next double quote, which is consumed; any other runs to the next blank, which is not. The
// token is empty at the end of the text and for two adjacent double quotes.
const char* KTnext_argument(const char* pos, std::string& token);

// Fills the start-up options of app from the program's arguments (without the program name)
// and sets the rewritten command line. An empty argument ends the scan, as an empty token
// ends it in a command-line text.
void KTparse_command_line(CKeltrovaApp& app, const std::vector<std::string>& args);
// The same for a whole command-line text, read with KTnext_argument.
void KTparse_command_line(CKeltrovaApp& app, const char* command_line);
// The options the command line takes, one a line with its argument and what it does, for
// "-help" and the refusal of an unknown option.
std::string KTcommand_line_usage();

// Sets "XP_LANG": from the value ("ja_JP" in any case stands for "Japanese_Japan.932"; an
// empty value removes the variable), or, without one, from the user's locale settings in the
// environment ("Japanese_Japan.932" for a Japanese locale, else "C"). The process locale is
// never changed.
void KTset_language_env(const char* value);

// The installation check of the front-end modes: the platform path must equal "XP_PATH" and
// the installation must hold its object definitions. Shows the reason and gives false when
// it fails.
bool KTcheck_installation();

// Starts the splash program "opening_pro" of the installation (never in slave mode); nothing
// happens when it is missing or cannot start.
void KTstart_splash(CKeltrovaApp& app);
// Ends the splash program when one was started; a splash that has ended already stays ended.
// The exit code is the caller's status; a program ended from outside ends by its signal.
void KTend_splash(CKeltrovaApp& app, int exit_code);

// ---- start-up, main loop and exit ----

// Where no window can show a message (off-screen, no display) every report is written to
// standard error as one line, debug or not. Debug: standard output unbuffered. Normal with a
// window: standard error goes to /dev/null (its descriptor stays taken, so the next file
// opened never lands on it), unless windows are shown, whose dialogs then carry the messages. Then the start banner: on standard output with a window; without
// one only in the debug mode, on standard error, so that standard output holds only what the
// V text prints.
void KTopen_debug_console(int debug);
// Installs the SIGFPE handler. Floating-point traps stay masked unless "KLTV_ENABLE_FPE" is
// set; then division by zero, invalid operations and overflow trap, and the handler writes
// "FPE (8) handled" to standard error and ends the process with status 128 + 8 (returning
// would run the faulting instruction again). Without it a trap (an integer division by zero)
// ends the process by the system's action. A SIGFPE that another process sends is only
// written (with "KLTV_ENABLE_FPE") and the program goes on.
void KTinstall_fpe_handler();
// Starts the runtime with app's argument vector: OMpre_init, the version check, the first
// registration stage, OMbase_init, every subsystem's registrations, OMfinish_init (which loads
// the object definitions). → the status of OMfinish_init.
int KTom_init(CKeltrovaApp& app);
// The version check of the runtime against major 72, minor 0 or more → 1.
int KTcheck_platform_version();
// The same with the numbers found (the runtime's are fixed at build time) → 1.
int KTcheck_version(int found_major, int found_minor);
// Prints the version warning on standard output, unless "XP_SUPPRESS_VERSION_WARNINGS" is set.
void KTversion_warning(const char* library, int found_major, int found_minor, int required_major,
                       int required_minor);
// Where the runtime library file is found along "LD_LIBRARY_PATH", or
// "(can't find anywhere in lib path)".
std::string KTfind_library(const char* library);
// The exit function (argument: the application object): switches the animators off, deletes
// the recent-file control and the script window's process control (which ends its program),
// then saves the configuration profile.
void KTapp_exit_func(void* app);
// Work the user has not saved: once data were opened or a session loaded, the data sets and
// their methods (which are on, what is set in them) differ from what was last saved or loaded,
// or were never saved.
bool KTunsaved_work();
// Asked before the user's close ends the program: true without windows or without unsaved
// work; else the user chooses to save first (true once saved), to discard the changes (true)
// or to cancel (false).
bool KTquit_check();

// ---- configuration profile ----

// Loads every value of "Keltrova.CONFIG" without "+nosave" from the profile section "Config";
// a missing or empty entry keeps the definition's value.
void KTload_config_profile(CKeltrovaApp& app);
// Writes every such value that is set to the profile section "Config".
void KTsave_config_profile(CKeltrovaApp& app);
// KTsave_config_profile (the profile holds nothing else of the program's).
void KTsave_settings(CKeltrovaApp& app);

// ---- controller and start-up values ----

// Creates "Keltrovacontroller" in the instance root and sets its start-up values (all but the
// data file).
void KTcreate_controller(CKeltrovaApp& app);
// Shows the boxes of the start that the loop has not shown yet (a run whose text quit before
// the loop ran).
void KTtell_start_boxes();
// With windows on a display: the application's shell "Keltrovacontroller.UI.shell" (a
// KTUIshell), whose close ends the program with status 0. Nothing without windows.
void KTcreate_app_shell(CKeltrovaApp& app);
// Whether the program shows windows (a display answered and "-offscreen" was not given).
bool KTwindows_shown();
// Names the start-up data file to the controller.
void KTset_read_data_file(CKeltrovaApp& app);
// Parses the "-vcom" text in the instance root.
void KTrun_vcom_text(CKeltrovaApp& app);
