// Error reporting of the runtime. Every report goes through one sink, guarded by a mutex,
// so that reports from worker threads never interleave. Tests read what was reported through
// the capture hooks of err_capture.h.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// Severities and flags that callers pass.
enum : int {
    ERR_ERROR = 2,
    ERR_WARNING = 16,
    ERR_NOTICE = 32,
};

// (routine, number of printf arguments, severity, format, ...). With nargs == 0 the format is
// taken literally: callers hand in pre-formatted texts that may hold a '%' from a file name.
// Texts from files or users are always passed as arguments, never as the format.
void ERRerror(const char* routine, int nargs, int severity, const char* format, ...);

// (routine (may be ""), flags, printf format, ...).
void ERRverror(const char* routine, int flags, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ERRvverror(const char* routine, int flags, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));

// While greater than zero, ERRerror and ERRverror report nothing. Raised and lowered around
// parses and look-ups whose failures are expected; see ErrSquash for a scoped form.
extern std::atomic<int> ERRerror_squashed;

struct ErrSquash {
    ErrSquash() { ++ERRerror_squashed; }
    ~ErrSquash() { --ERRerror_squashed; }
    ErrSquash(const ErrSquash&) = delete;
    ErrSquash& operator=(const ErrSquash&) = delete;
};

// Called after an allocation failed. Returns true when the caller should retry its allocation,
// false when it must give up and fail its operation cleanly. The answer comes from the installed
// out-of-memory handler; without one the runtime allows a bounded number of retries for the
// same message in a row, then gives up.
bool ERRout_of_memory(const char* message);

// A context line shown with every report made while it is pushed; nestable.
void ERRpush_error_ctx(int reserved, const char* context, int reserved2);
void ERRpop_error_ctx(int reserved, int reserved2);

// A receiver that gets every reported message instead of the error dialog; the last installed
// wins, removal is by function.
using ERRdlg_receiver = int (*)(void* arg, const char* message);
void ERRpush_error_dlg(ERRdlg_receiver fn, int reserved, void* arg);
void ERRpop_error_dlg(ERRdlg_receiver fn);

// Handlers installed by the widget layer. A yes/no handler returns 1 for yes, 0 for no; an
// out-of-memory handler returns 1 for retry, 0 for cancel.
using ERRyesno_handler = int (*)(const char* caption, const char* format, va_list ap);
using ERRoutofmem_handler = int (*)(const char* format, va_list ap);
void ERRset_yesno_dialog_handler(ERRyesno_handler fn);
void ERRset_outofmem_dialog_handler(ERRoutofmem_handler fn);

// Modal yes/no question: 1 yes, 0 no. Without a handler (no display, tests) the question is
// written to standard error and answered from the test hook, else from the default answer.
int ERRsync_yesno_dialog(int modal, const char* caption, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where no window can show a message (an off-screen run, no display) every report is written
// to standard error as one line, "<program>: error: <routine>: <text>", the text folded into
// one line, whatever receivers are installed (they still get the report). A null or empty
// program goes back to the form for the error dialog. The program's start-up decides.
// A line that was written once is not written again for the rest of the run (a condition met
// by several objects, or again and again, is told once); setting the program starts afresh.
void ERRset_report_lines(const char* program);
// The text as one line: its lines, trimmed, joined with "; " (with a blank after a line that
// ends in punctuation); tabs become blanks and other control characters '?'.
std::string ERRone_line(std::string_view text);

// Texts that some routines write to standard output or standard error instead of reporting
// them; they pass through here so that tests can capture them. stream: 1 stdout, 2 stderr.
void ERRprint(int stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a message line that stands in for a dialog (a question answered at once):
// while report lines are on, a text already written once in the run is not written again.
void ERRprint_once(int stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// How many errors (severity ERR_ERROR, or no severity) have been reported since the start of
// the process or the last ERRset_report_lines; squashed ones do not count. A program that runs
// without a window ends with a failure status when this is not zero.
long ERRerror_count();

// A task that runs again and again on one object (a view's redraw) reports a condition that
// persists once, not at every run: while a scope is open, a report that this scope or the
// previous scope of the same key made already is dropped (tests and receivers do not get it
// either). A report new in this run is made as usual, and one that stops being made is made
// again when it comes back.
// Scopes of one key nest (only the outermost counts); the innermost key takes the reports,
// from any thread. ERRforget_repeats drops what a key remembers (its object is gone).
class ErrRepeatScope {
  public:
    explicit ErrRepeatScope(uint64_t key);
    ~ErrRepeatScope();
    ErrRepeatScope(const ErrRepeatScope&) = delete;
    ErrRepeatScope& operator=(const ErrRepeatScope&) = delete;

  private:
    uint64_t key_;
    bool outermost_;
};
void ERRforget_repeats(uint64_t key);
