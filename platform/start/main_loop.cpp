// The main loop: the event loop with the object manager's notifications run after each
// callback, the V command processor on standard input, and a clean end on SIGINT and SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/start/start.h"
#include "platform/start/start_internal.h"
#include "platform/v/v.h"

namespace {

int g_command_fd = 0;

// Tells, line by line, whether the V text fed so far ends a statement: braces balanced outside
// strings and comments, and the last thing read a ";" or a directive (which takes the rest of
// its line). Text with nothing but blanks and comments counts as ended too.
class StatementScanner {
  public:
    void feed(std::string_view line);
    bool complete() const { return !in_string_ && depth_ <= 0 && last_ != Last::Other; }
    bool empty() const { return last_ == Last::Nothing && !in_string_ && depth_ == 0; }

  private:
    enum class Last { Nothing, Semicolon, Directive, Other };
    bool in_string_ = false;
    bool escape_ = false;
    long depth_ = 0;
    Last last_ = Last::Nothing;
};

void StatementScanner::feed(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (in_string_) {
            if (escape_)
                escape_ = false;
            else if (c == '\\')
                escape_ = true;
            else if (c == '"')
                in_string_ = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string_ = true;
                last_ = Last::Other;
                break;
            case '/':
                if (i + 1 < line.size() && line[i + 1] == '/') return;  // comment to line end
                last_ = Last::Other;
                break;
            case '$':
                last_ = Last::Directive;
                return;
            case '{':
                ++depth_;
                last_ = Last::Other;
                break;
            case '}':
                --depth_;
                last_ = Last::Other;
                break;
            case ';':
                last_ = Last::Semicolon;
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                break;
            default:
                last_ = Last::Other;
                break;
        }
    }
}

// The V command processor: statements read from a descriptor, applied in the instance root.
class CommandReader {
  public:
    ~CommandReader() { stop(); }

    void start(int fd) {
        fd_ = fd;
        watching_ = EVadd_select(EV_READ, fd_, on_input, nullptr, this, 0) == 1;
    }

  private:
    static void on_input(void* arg) { static_cast<CommandReader*>(arg)->read_some(); }

    void read_some() {
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
            ERRerror("OMmain_loop", 2, ERR_ERROR, "reading commands from descriptor %d failed: %s",
                     fd_, std::strerror(errno));
            end_of_input();
            return;
        }
        if (n == 0) {
            end_of_input();
            return;
        }
        partial_.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
            take_line(std::string_view(partial_).substr(start, nl + 1 - start));
            if (scan_.complete()) apply();
        }
        partial_.erase(0, start);
    }

    void take_line(std::string_view line) {
        statement_.append(line);
        scan_.feed(line);
    }

    void apply() {
        // Messages give line numbers within the whole input, not within the statement.
        if (!scan_.empty())
            OMparse_buffer_at(OMinst_obj, statement_.c_str(), 0, "stdin", first_line_);
        const auto lines = std::count(statement_.begin(), statement_.end(), '\n');
        first_line_ =
            lines < INT_MAX - first_line_ ? first_line_ + static_cast<int>(lines) : INT_MAX;
        statement_.clear();
        scan_ = StatementScanner{};
    }

    // What is left is applied as it stands: the parser reports what is missing from it.
    void end_of_input() {
        if (!partial_.empty()) take_line(partial_);
        partial_.clear();
        apply();
        stop();
    }

    void stop() {
        if (watching_) EVdel_select(EV_READ, fd_, on_input, nullptr, this, 0);
        watching_ = false;
    }

    int fd_ = -1;
    bool watching_ = false;
    std::string partial_;    // bytes after the last line end
    std::string statement_;  // whole lines of the statement being read
    int first_line_ = 1;     // the input's line number of the statement's first line
    StatementScanner scan_;
};

// The write end of the pipe that the signal handler writes the signal number to.
volatile sig_atomic_t g_signal_fd = -1;

extern "C" void on_quit_signal(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    if (g_signal_fd >= 0) {
        ssize_t w = write(g_signal_fd, &byte, 1);
        (void)w;  // a full pipe already holds a signal to act on
    }
    errno = saved;
}

// SIGINT and SIGTERM end the loop: the handler only writes to a pipe that the loop watches, so
// the loop ends between callbacks and never inside one.
class QuitSignals {
  public:
    ~QuitSignals() { uninstall(); }

    void install() {
        if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
            ERRerror("OMmain_loop", 1, ERR_WARNING,
                     "no interrupt handler (cannot make its pipe: %s)", std::strerror(errno));
            fds_[0] = fds_[1] = -1;
            return;
        }
        if (EVadd_select(EV_READ, fds_[0], on_pipe, nullptr, this, 0) != 1) {
            close_pipe();
            return;
        }
        g_signal_fd = fds_[1];
        struct sigaction sa {};
        sa.sa_handler = on_quit_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &old_int_);
        sigaction(SIGTERM, &sa, &old_term_);
        installed_ = true;
    }

  private:
    static void on_pipe(void* arg) {
        auto* self = static_cast<QuitSignals*>(arg);
        unsigned char buf[64];
        int first = 0;
        for (ssize_t n; (n = read(self->fds_[0], buf, sizeof buf)) > 0;)
            if (!first) first = buf[0];
        if (first) EVquit(128 + first);
    }

    void uninstall() {
        if (installed_) {
            sigaction(SIGINT, &old_int_, nullptr);
            sigaction(SIGTERM, &old_term_, nullptr);
            g_signal_fd = -1;
            installed_ = false;
        }
        if (fds_[0] >= 0) EVdel_select(EV_READ, fds_[0], on_pipe, nullptr, this, 0);
        close_pipe();
    }

    void close_pipe() {
        for (int& fd : fds_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    int fds_[2] = {-1, -1};
    bool installed_ = false;
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

}  // namespace

int OMmain_loop(int mode) {
    if (EVloop_running()) {
        ERRerror("OMmain_loop", 0, ERR_ERROR, "the main loop is already running");
        return -1;
    }
    EVset_after_callback(OMrun_pending_notifies);
    OMrun_pending_notifies();
    CommandReader commands;
    if (mode == 2) commands.start(g_command_fd);
    QuitSignals signals;
    if (!std::getenv("OM_NO_SIGINT_HANDLER")) signals.install();
    return EVrun_loop();
}

int OMquit_main_loop(int status) {
    EVquit(status);
    return 1;
}

void OMset_command_fd(int fd) {
    g_command_fd = fd;
}

void kt_start::reset_main_loop() {
    g_command_fd = 0;
}

void OMstart_test_reset() {
    kt_start::reset_start_globals();
    kt_start::reset_main_loop();
    kt_start::reset_journal();
}
