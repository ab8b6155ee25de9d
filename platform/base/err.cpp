/*
 * Collects reports from the whole program and decides where each one goes. The reporting calls
 * format their text and pass it to one delivery routine, which may drop it, hold it back, suppress
 * it as a repeat, capture it, or show it through a receiver or standard error. Settings, contexts,
 * receivers, holds and repeat scopes live in one process-wide state behind a mutex, while the
 * flags of the current report and the out-of-memory scope belong to a thread. The mutex is not
 * recursive, so handlers, receivers and nested reports must run with it released. Out-of-memory
 * retries and yes/no questions use the same state, and fall back to fixed answers when no handler
 * is installed.
 */
#include "platform/base/err.h"
#include "platform/base/err_flags.h"
#include "platform/base/oom_scope.h"
#include "platform/base/err_capture.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

// While above zero, reports are dropped before they are formatted, counted, held or captured. Text
// sent through ERRprint is not affected.
std::atomic<int> ERRerror_squashed{0};

namespace {

struct DlgReceiver {
    ERRdlg_receiver fn;
    void* arg;
};

// One sink for every report. The mutex also orders captured records from worker threads.
struct ErrState {
    std::mutex mutex;
    bool capturing = false;
    std::vector<ErrRecord> captured;
    // Shared by all threads; a report carries the innermost entry alone, not the whole stack.
    std::vector<std::string> contexts;
    std::vector<DlgReceiver> receivers;
    ERRyesno_handler yesno = nullptr;
    ERRoutofmem_handler outofmem = nullptr;
    // Retries granted in a row for the same message when no handler is installed.
    int outofmem_limit = 3;
    int outofmem_count = 0;
    std::string outofmem_last;
    // Negative means that no test answer is set.
    int yesno_test_answer = -1;
    // Non-empty: every report is also written as one line on standard error, headed by it.
    std::string line_program;
    // The lines written so far while line_program was set: each is written once per run.
    std::unordered_set<std::string> lines_written;
    // Includes errors that a repeat scope keeps from being shown, but not those still sitting in a
    // hold.
    long errors = 0;
    // Open repeat scopes, innermost last, with the reports each has met; what the last closed
    // scope of each key met.
    struct Scope {
        uint64_t key;
        std::set<std::string> met;
    };
    std::vector<Scope> scopes;
    std::map<uint64_t, std::set<std::string>> last_met;
    // Open holds, innermost last.
    std::vector<std::vector<ErrRecord>*> holds;
};

ErrState& state() {
    // Built on first use, so a report made during static initialisation of another source file
    // finds it ready.
    static ErrState s;
    return s;
}

std::string vformat(const char* format, va_list ap) {
    if (!format) return {};
    va_list copy;
    // The first vsnprintf consumes its argument list, and a long text needs a second pass; the
    // copy leaves ap usable for that.
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // On a formatting failure the raw format is still better than losing the message.
    if (n < 0) return format;
    // The returned length excludes the terminator: 511 characters fit in the buffer, 512 take the
    // second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char* severity_word(int flags) {
    if (flags & ERR_ERROR) return "Error";
    if (flags & ERR_WARNING) return "Warning";
    if (flags & ERR_NOTICE) return "Notice";
    return "Error";
}

bool is_error(int flags) {
    // Flags with no severity bit count as an error, in agreement with the words chosen by
    // severity_word and severity_name.
    return (flags & ERR_ERROR) || !(flags & (ERR_WARNING | ERR_NOTICE));
}

const char* severity_name(int flags) {
    if (flags & ERR_ERROR) return "error";
    if (flags & ERR_WARNING) return "warning";
    if (flags & ERR_NOTICE) return "notice";
    return "error";
}

// "<program>: <severity>: <context>: <routine>: <text>" on one line, empty parts left out.
std::string report_line(const std::string& program, int flags, const std::string& context,
                        const char* routine, const std::string& text) {
    std::string line = program + ": " + severity_name(flags);
    for (const std::string& part :
         {ERRone_line(context), ERRone_line(routine ? routine : ""), ERRone_line(text)}) {
        if (part.empty()) continue;
        line += ": ";
        line += part;
    }
    line += '\n';
    return line;
}

// Flags of the report that this thread's receiver is handling, 0 when there is none.
thread_local int t_report_flags = 0;

// Delivers one report: to the capture buffer in tests, else to the innermost message receiver,
// else to standard error. Where no window can show it, it is written as one line on standard
// error in any case: a receiver then has no one to show it to either.
void deliver(const char* routine, int flags, std::string text,
             const std::string* held_context = nullptr) {
    if (ERRerror_squashed.load() > 0) return;
    ErrState& s = state();
    std::unique_lock lock(s.mutex);
    // A report coming out of a hold keeps the context it was made in, even an empty one, because
    // the current context may have changed since.
    std::string context = held_context        ? *held_context
                          : s.contexts.empty() ? std::string()
                                               : s.contexts.back();
    // Holding comes before counting and repeat checks, so those happen once, when the report is
    // finally delivered. A released report passes by this test.
    if (!held_context && !s.holds.empty()) {
        s.holds.back()->push_back(
            {routine ? routine : "", flags, std::move(text), std::move(context)});
        return;
    }
    if (is_error(flags)) ++s.errors;
    // A report is shown if neither the current pass nor the previous closed pass with the same key
    // has met it. It is recorded in met even when suppressed, so that a lasting problem stays
    // quiet: if A appears in passes 1, 2 and 3, only pass 1 shows it, but if it is absent from
    // pass 2, pass 3 shows it again.
    if (!s.scopes.empty()) {
        ErrState::Scope& scope = s.scopes.back();
        std::string what = std::string(severity_name(flags)) + '\n' + context + '\n' +
                           (routine ? routine : "") + '\n' + text;
        const auto last = s.last_met.find(scope.key);
        const bool before = last != s.last_met.end() && last->second.count(what) != 0;
        if (!scope.met.insert(std::move(what)).second || before) return;
    }
    if (s.capturing) {
        s.captured.push_back({routine ? routine : "", flags, std::move(text), std::move(context)});
        return;
    }
    const bool as_line = !s.line_program.empty();
    if (as_line) {
        std::string one = report_line(s.line_program, flags, context, routine, text);
        // The complete line is the key, so the same text under another context or routine is still
        // written.
        if (s.lines_written.insert(one).second) {
            std::fputs(one.c_str(), stderr);
            std::fflush(stderr);
        }
    }
    std::string line;
    if (!context.empty()) line += context + "\n";
    if (routine && *routine) {
        line += "--- ";
        line += severity_word(flags);
        line += " detected in: ";
        line += routine;
        line += ": ---\n";
    }
    line += text;
    if (line.empty() || line.back() != '\n') line += '\n';
    if (!s.receivers.empty()) {
        // Copied because the receiver list may change once the mutex is released.
        DlgReceiver r = s.receivers.back();
        lock.unlock();  // the receiver may report again
        // A receiver that reports again re-enters this function, so the outer flags are put back
        // afterwards for the rest of its own work.
        const int outer = t_report_flags;
        t_report_flags = flags;
        r.fn(r.arg, line.c_str());
        t_report_flags = outer;
        return;
    }
    // The one-line form has already served standard error, so the longer form would show the
    // report twice.
    if (as_line) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool ERRis_error(int flags) {
    return is_error(flags);
}

ErrHold::ErrHold() {
    std::lock_guard lock(state().mutex);
    state().holds.push_back(&kept_);
}

ErrHold::~ErrHold() {
    // Reports not taken by the owner are delivered on leaving the scope rather than lost.
    if (open_) release();
}

std::vector<ErrRecord> ErrHold::take() {
    // Closing first makes a later take return an empty list and keeps the destructor from
    // releasing again.
    if (open_) {
        open_ = false;
        ErrState& s = state();
        std::lock_guard lock(s.mutex);
        // Searches by address instead of popping the back, so holds may close in any order.
        for (auto it = s.holds.rbegin(); it != s.holds.rend(); ++it) {
            if (*it != &kept_) continue;
            // A reverse iterator's base is one element further on, hence the step before
            // converting it for erase.
            s.holds.erase(std::next(it).base());
            break;
        }
    }
    return std::exchange(kept_, {});
}

void ErrHold::release() {
    report(take());
}

void ErrHold::report(std::vector<ErrRecord> records) {
    // With another hold open, records move into it with their context intact; otherwise they are
    // delivered. The lock ends with the inner block because deliver takes the same mutex.
    for (ErrRecord& r : records) {
        {
            ErrState& s = state();
            std::lock_guard lock(s.mutex);
            if (!s.holds.empty()) {
                s.holds.back()->push_back(std::move(r));
                continue;
            }
        }
        deliver(r.routine.c_str(), r.flags, std::move(r.text), &r.context);
    }
}

int ERRreport_flags() {
    return t_report_flags;
}

void ERRerror(const char* routine, int nargs, int severity, const char* format, ...) {
    if (ERRerror_squashed.load() > 0) return;
    std::string text;
    // Without arguments the format is taken literally, so a percent sign in a ready-made message
    // is not read as a conversion.
    if (nargs <= 0) {
        text = format ? format : "";
    } else {
        va_list ap;
        va_start(ap, format);
        text = vformat(format, ap);
        va_end(ap);
    }
    deliver(routine, severity, std::move(text));
}

void ERRvverror(const char* routine, int flags, const char* format, va_list ap) {
    if (ERRerror_squashed.load() > 0) return;
    deliver(routine, flags, vformat(format, ap));
}

void ERRverror(const char* routine, int flags, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(routine, flags, format, ap);
    va_end(ap);
}

namespace {
// Handlers expect a va_list, which can only be made inside a variadic function; this wraps the
// finished message into one.
int call_outofmem_handler(ERRoutofmem_handler fn, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = fn(format, ap);
    va_end(ap);
    return r;
}
}  // namespace

namespace {
thread_local ERRout_of_memory_scope* t_oom_scope = nullptr;
}  // namespace

ERRout_of_memory_scope::ERRout_of_memory_scope() : outer_(t_oom_scope) {
    // Scopes form a chain through outer_, so they must end in reverse order on the thread that
    // created them.
    t_oom_scope = this;
}

ERRout_of_memory_scope::~ERRout_of_memory_scope() {
    t_oom_scope = outer_;
}

// Returns true when the caller should try its allocation again. Giving up adds to the innermost
// scope of this thread if there is one, and is otherwise reported as an error.
bool ERRout_of_memory(const char* message) {
    ErrState& s = state();
    const char* msg = message ? message : "";
    ERRoutofmem_handler handler;
    {
        std::lock_guard lock(s.mutex);
        handler = s.outofmem;
        if (!handler) {
            // Without anyone to free memory, retrying forever would hang: allow a few retries
            // for the same site in a row, then give up.
            if (s.outofmem_last == msg) {
                ++s.outofmem_count;
            } else {
                s.outofmem_last = msg;
                s.outofmem_count = 1;
            }
        }
    }
    // Called without the mutex, so the handler can itself report or change settings.
    if (handler) {
        bool retry = call_outofmem_handler(handler, "%s", msg) != 0;
        if (!retry && t_oom_scope) {
            ++t_oom_scope->failures_;
        } else if (!retry) {
            ERRerror("ERRout_of_memory", 1, ERR_ERROR, "out of memory: %s", msg);
        }
        return retry;
    }
    bool retry;
    {
        std::lock_guard lock(s.mutex);
        // With a limit of 3, the first three calls with the same message return true and the
        // fourth gives up. Clearing the count then lets a later shortage at that site have its
        // retries again.
        retry = s.outofmem_count <= s.outofmem_limit;
        if (!retry) {
            s.outofmem_count = 0;
            s.outofmem_last.clear();
        }
    }
    if (!retry && t_oom_scope) {
        ++t_oom_scope->failures_;
    } else if (!retry) {
        ERRerror("ERRout_of_memory", 1, ERR_ERROR, "out of memory: %s", msg);
    }
    return retry;
}

void ERRpush_error_ctx(int, const char* context, int) {
    std::lock_guard lock(state().mutex);
    state().contexts.emplace_back(context ? context : "");
}

void ERRpop_error_ctx(int, int) {
    ErrState& s = state();
    std::unique_lock lock(s.mutex);
    if (s.contexts.empty()) {
        // The warning goes through deliver, which would deadlock on a mutex still held here.
        lock.unlock();
        ERRerror("ERRpop_error_ctx", 0, ERR_WARNING, "no error context to pop");
        return;
    }
    s.contexts.pop_back();
}

void ERRpush_error_dlg(ERRdlg_receiver fn, int, void* arg) {
    if (!fn) return;
    std::lock_guard lock(state().mutex);
    state().receivers.push_back({fn, arg});
}

void ERRpop_error_dlg(ERRdlg_receiver fn) {
    ErrState& s = state();
    std::lock_guard lock(s.mutex);
    // Removes the most recently pushed entry with this function, whatever its argument; an unknown
    // function changes nothing.
    for (auto it = s.receivers.rbegin(); it != s.receivers.rend(); ++it) {
        if (it->fn == fn) {
            s.receivers.erase(std::next(it).base());
            return;
        }
    }
}

void ERRset_yesno_dialog_handler(ERRyesno_handler fn) {
    std::lock_guard lock(state().mutex);
    state().yesno = fn;
}

void ERRset_outofmem_dialog_handler(ERRoutofmem_handler fn) {
    std::lock_guard lock(state().mutex);
    state().outofmem = fn;
}

int ERRsync_yesno_dialog(int, const char* caption, const char* format, ...) {
    ErrState& s = state();
    ERRyesno_handler handler;
    int test_answer;
    {
        std::lock_guard lock(s.mutex);
        handler = s.yesno;
        test_answer = s.yesno_test_answer;
    }
    va_list ap;
    va_start(ap, format);
    int answer;
    if (handler) {
        answer = handler(caption ? caption : "", format, ap) ? 1 : 0;
    } else {
        // No one to ask: say what was asked so a headless run leaves a trace, and answer at once.
        std::string text = vformat(format, ap);
        // The answer is no unless a test answer is set; an installed handler takes precedence over
        // both.
        answer = test_answer >= 0 ? (test_answer ? 1 : 0) : 0;
        ERRprint_once(2, "%s: %s [%s]\n", ERRone_line(caption ? caption : "").c_str(),
                      ERRone_line(text).c_str(), answer ? "yes" : "no");
    }
    va_end(ap);
    return answer;
}

void ERRset_report_lines(const char* program) {
    std::lock_guard lock(state().mutex);
    const std::string name = program ? program : "";
    // A new name starts a new set of lines, while setting the same name again keeps what was
    // already written. A null or empty name turns the mode off.
    if (name != state().line_program) state().lines_written.clear();
    state().line_program = name;
}

long ERRerror_count() {
    std::lock_guard lock(state().mutex);
    return state().errors;
}

ErrRepeatScope::ErrRepeatScope(uint64_t key) : key_(key), outermost_(true) {
    ErrState& s = state();
    // If the key is already open, this object does nothing and reports stay with the scope that
    // opened it, so nested passes over the same work count as one.
    std::lock_guard lock(s.mutex);
    for (const ErrState::Scope& open : s.scopes)
        if (open.key == key) outermost_ = false;
    if (outermost_) s.scopes.push_back({key, {}});
}

ErrRepeatScope::~ErrRepeatScope() {
    if (!outermost_) return;
    ErrState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.scopes.rbegin(); it != s.scopes.rend(); ++it) {
        if (it->key != key_) continue;
        // Replaces the earlier set instead of adding to it, so a report that did not occur in this
        // pass can be shown next time.
        s.last_met[key_] = std::move(it->met);
        s.scopes.erase(std::next(it).base());
        return;
    }
}

void ERRforget_repeats(uint64_t key) {
    // The next pass with this key then shows its reports as if for the first time.
    std::lock_guard lock(state().mutex);
    state().last_met.erase(key);
}

std::string ERRone_line(std::string_view text) {
    std::string out;
    size_t pos = 0;
    // The bound includes the size so that the last piece is handled; pos then becomes size + 1 and
    // ends the loop. Empty pieces, such as the one inside a CR LF pair, are skipped.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t first = line.find_first_not_of(" \t\v\f");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\v\f") - first + 1);
        // Pieces are joined by a semicolon unless the text so far ends in punctuation: "bad
        // value\n in row 3:\n x" becomes "bad value; in row 3: x".
        if (!out.empty()) out += std::strchr(":;,.!?", out.back()) ? " " : "; ";
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text intact.
            out += c == '\t' ? ' ' : (u < 0x20 || u == 0x7f) ? '?' : c;
        }
    }
    return out;
}

namespace {
void print_text(int stream, std::string text, bool once) {
    ErrState& s = state();
    std::lock_guard lock(s.mutex);
    // Captured text gets the stream's name as its routine and flags of 0, which sets it apart from
    // reports with a severity.
    if (s.capturing) {
        s.captured.push_back({stream == 1 ? "<stdout>" : "<stderr>", 0, std::move(text), {}});
        return;
    }
    // Repeats are filtered only while a line program is set, using the same set of lines as the
    // reports; without one, text is printed each time.
    if (once && !s.line_program.empty() && !s.lines_written.insert(text).second) return;
    FILE* f = stream == 1 ? stdout : stderr;
    std::fputs(text.c_str(), f);
    std::fflush(f);
}
}  // namespace

void ERRprint(int stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    print_text(stream, std::move(text), false);
}

void ERRprint_once(int stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    print_text(stream, std::move(text), true);
}

void ERRcapture_start() {
    std::lock_guard lock(state().mutex);
    state().capturing = true;
    // Leftovers of an earlier capture are discarded, so the records belong to this run alone.
    state().captured.clear();
}

std::vector<ErrRecord> ERRcapture_stop() {
    std::lock_guard lock(state().mutex);
    state().capturing = false;
    return std::exchange(state().captured, {});
}

std::vector<ErrRecord> ERRcapture_peek() {
    std::lock_guard lock(state().mutex);
    // Returns a copy and leaves capturing on, whereas stopping moves the records out.
    return state().captured;
}

void ERRset_outofmem_retry_limit(int limit) {
    std::lock_guard lock(state().mutex);
    // A limit of 0 makes the first failure final when no handler is installed. The running count
    // is cleared too, so the new limit applies from a fresh start.
    state().outofmem_limit = limit < 0 ? 0 : limit;
    state().outofmem_count = 0;
    state().outofmem_last.clear();
}

void ERRset_yesno_test_answer(int answer) {
    std::lock_guard lock(state().mutex);
    state().yesno_test_answer = answer;
}
