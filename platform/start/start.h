// Start-up of the runtime, its main loop and the end of the program.
//
// A program starts the runtime in this order:
//     OMpre_init → OMset_my_proc_name → OMset_init_state → (early types) → OMbase_init
//     → registrations of named functions → OMfinish_init → OMadd_exit_func
// then hands the main thread to OMmain_loop. Functions may be registered by name at any stage:
// object definitions name them and the names are looked up only when a method runs.
//
// Environment read here:
//   KT_V_PATH             folders (separated by blanks) whose "*.v" files OMfinish_init loads,
//                         in place of the folder "v" of the installation folder. Unset or
//                         blanks only: the installation's folder.
//   OM_NO_SIGINT_HANDLER  when set (to anything), OMmain_loop leaves SIGINT and SIGTERM alone.
//   KT_THREADS            the threads parallel loops run on (kt::set_thread_count), read by
//                         OMpre_init: a whole number; unset, empty, 0 or "auto": the machine's
//                         cores. Anything else is told once and the cores are used.
#pragma once

#include "platform/om/om.h"

// State that the start-up stages hand on to OMfinish_init; owned by the runtime.
struct OMstart_state;

// Keeps copies of the arguments (any count) and sets the installation folders from argv[0]
// (from the running program when argc is 0). *state (when state is not null) receives the
// start-up state. → 1; 0 after a report for a negative count or a missing argument.
int OMpre_init(int argc, char** argv, OMstart_state** state);
// The arguments kept by OMpre_init: a null-terminated vector owned by the runtime, valid until
// PCdelete_argv or the next OMpre_init; null (and *argc 0) when none are kept.
char** OMget_argv(int* argc);
// Releases the kept arguments → 1.
int PCdelete_argv();

// The process's name in the runtime → 1.
int OMset_my_proc_name(OMobj_name name);
OMobj_name OMget_my_proc_name();
// Start-up stage marker → 1.
int OMset_init_state(int stage);
int OMget_init_state();

// Makes sure the roots of the object tree exist → 1 (0 after a report when they cannot).
int OMbase_init(int argc, char** argv);
// Loads the object definitions: every "*.v" file of each definition folder, folder by folder
// and in name order within a folder, into the template library. A missing folder or a file
// that fails to read is reported and the loading goes on with the rest. → 1 when everything
// loaded, 0 otherwise. The state may be null.
int OMfinish_init(int argc, char** argv, OMstart_state* state);

// ---- the end of the program ----

// Registers fn(arg) to run when the program ends through the runtime → 1 (0 after a report for
// a null function). The same function registered twice runs twice.
int OMadd_exit_func(void (*fn)(void*), void* arg);
// Runs the registered functions, the latest first; each registration runs once ever, so a
// second call (or a call from inside an exit function) runs only what was registered since.
void OMrun_exit_funcs();
// Runs the exit functions, flushes every output stream and ends the process with status.
[[noreturn]] void OMprocess_exit(int unused, int status);

// ---- version ----

extern const int OMmajor_version;
extern const int OMminor_version;
// Short static text naming the runtime's and the program's versions.
const char* OMversion_string();

// ---- the main loop ----

// Runs the event loop on the main thread until OMquit_main_loop (or EVquit), or until nothing
// is registered with it any more. Mode 2 also reads V statements from standard input and
// applies each in the instance root once it is complete (braces balanced, ending with ";" or a
// "$" directive line); at the end of the input it stops reading but keeps running. Unless
// OM_NO_SIGINT_HANDLER is set, SIGINT and SIGTERM end the loop (status 128 + the signal
// number), and the loop waits for them when nothing else is registered. Changes made by event
// callbacks reach their dependants after each callback.
// → the status given to OMquit_main_loop; 0 when nothing was left to wait for; -1 after a report
// when a loop already runs.
int OMmain_loop(int mode);
// Makes OMmain_loop return status once the running callback returns → 1.
int OMquit_main_loop(int status);

// ---- journal hooks ----
//
// The journal object records or plays back the user's operations; the runtime tells whether it
// does, and brackets operations: the changes inside one notify their dependants once, at its
// end, and the recorder can write the operation's text instead of the individual changes.

struct OMjournal_op {
    int level = 0;  // nesting level while open, 0 when closed
};

// > 0 while a journal is recorded / played back; 0 unless set.
int OMget_journal_style(int unused);
int OMget_journal_control(int unused);
int OMset_journal_style(int style);
int OMset_journal_control(int control);

// Starts an operation recorded as v_text → 1.
int OMstart_journal_op_exec(const char* v_text, int unused);
// Starts an operation; op (may be null) is marked open → 1.
int OMstart_journal_op(int unused, OMjournal_op* op);
// Ends the innermost operation → 1. With a record, it must be the innermost operation's. An
// end with no operation open, or with a record that is not the innermost open one, is reported,
// closes nothing and gives 0.
int OMend_journal_op(OMjournal_op* op = nullptr);
// The recorded text of the current operation: that of the outermost open operation started
// with a text (it stands for everything inside it); null when there is none.
const char* OMcurrent_journal_op_text();

// ---- test hooks ----

// The descriptor the V command processor of mode 2 reads (standard input when never set).
void OMset_command_fd(int fd);
// Forgets exit functions, kept arguments, journal state, names and stages, and the command
// descriptor. Journal operations still open are dropped without closing their brackets (pair
// it with OMtest_reset).
void OMstart_test_reset();
