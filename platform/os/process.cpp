/*
 * Starts programs with posix_spawn, collects their exit status with waitpid and looks programs up
 * on a search list. Process::start turns the program name into an absolute path, builds the
 * argument and environment arrays, lets SpawnSetup describe the child's signals, folder and
 * streams, and returns a handle that is Running or NotStarted. After that reap() turns Running
 * into one of the ended states, and poll, wait and terminate all go through it. A handle dropped
 * while its child still runs passes the pid to a process-wide list guarded by a mutex, from which
 * later calls collect the status.
 */
#include "platform/os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/err.h"
#include "platform/os/detail.h"

// POSIX leaves this declaration to the program. start() passes it on when the options hold no
// environment.
extern char** environ;

namespace kt::os {

namespace {

constexpr const char* kProcessRoutine = "Process";

// Children whose handles went away while they still ran; reaped whenever processes are used.
struct Orphans {
    std::mutex mutex;
    std::vector<int> pids;
};

// The function-local static is built on the first call, so the list is ready however early in the
// program a process is started.
Orphans& orphans() {
    static Orphans o;
    return o;
}

// Asks for each remembered pid without blocking. An entry goes once its status is collected, or
// when the system no longer knows it as a child (ECHILD). It must go then: the system may give the
// number to a new child, whose status would be taken here instead of by its own handle.
void reapOrphans() {
    Orphans& o = orphans();
    std::lock_guard lock(o.mutex);
    std::erase_if(o.pids, [](int pid) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A result of 0 means the child still runs, so its entry stays for the next call.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

void adopt(int pid) {
    Orphans& o = orphans();
    std::lock_guard lock(o.mutex);
    o.pids.push_back(pid);
}

// The PATH that applies to the child: its own environment's when one is given.
std::string childPath(const ProcessOptions& options) {
    // A given environment is the whole environment: without a PATH entry in it the list is empty,
    // and a bare program name is then not found. The caller's PATH is not used as a fallback.
    if (options.environment) {
        for (const auto& entry : *options.environment) {
            if (entry.compare(0, 5, "PATH=") == 0) return entry.substr(5);
        }
        return {};
    }
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

// The S_ISREG test is needed because folders commonly carry the execute bit too and would pass
// access() alone.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string quoteForMessage(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += '"' + a + '"';
    }
    return out;
}

// Owns the spawn attribute and file-action records for one start.
class SpawnSetup {
  public:
    SpawnSetup() {
        okActions_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        okAttr_ = ::posix_spawnattr_init(&attr_) == 0;
    }
    ~SpawnSetup() {
        // Only a record whose init succeeded may be destroyed, hence one flag for each.
        if (okActions_) ::posix_spawn_file_actions_destroy(&actions_);
        if (okAttr_) ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Returns 0 or an errno value.
    int prepare(const ProcessOptions& options) {
        if (!okActions_ || !okAttr_) return ENOMEM;
        // The child starts with default signal handling and nothing blocked, whatever this
        // process has installed (an ignored SIGPIPE or SIGCHLD would otherwise carry over).
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        int r = ::posix_spawnattr_setsigdefault(&attr_, &all);
        if (!r) r = ::posix_spawnattr_setsigmask(&attr_, &none);
        if (!r) {
            // The two signal sets stored above have no effect unless these flags are set.
            r = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
        // The system carries out file actions in the order they are added. The folder change comes
        // first, so relative stream file names below are resolved in the child's folder. The dup2
        // actions come before the opens, so a named file replaces a descriptor given for the same
        // stream. Closing from 3 upwards has to stay last, since the dup2 sources are usually
        // among those descriptors.
        if (!r && !options.workingFolder.empty()) {
            r = ::posix_spawn_file_actions_addchdir_np(&actions_, options.workingFolder.c_str());
        }
        if (!r && options.stdinFd >= 0) {
            r = ::posix_spawn_file_actions_adddup2(&actions_, options.stdinFd, 0);
        }
        if (!r && options.stdoutFd >= 0) {
            r = ::posix_spawn_file_actions_adddup2(&actions_, options.stdoutFd, 1);
        }
        if (!r && !options.stdinFile.empty()) {
            r = ::posix_spawn_file_actions_addopen(&actions_, 0, options.stdinFile.c_str(),
                                                   O_RDONLY, 0);
        }
        const int flags = O_WRONLY | O_CREAT | O_TRUNC;
        if (!r && !options.stdoutFile.empty()) {
            r = ::posix_spawn_file_actions_addopen(&actions_, 1, options.stdoutFile.c_str(), flags,
                                                   0644);
        }
        if (!r && !options.stderrFile.empty()) {
            r = ::posix_spawn_file_actions_addopen(&actions_, 2, options.stderrFile.c_str(), flags,
                                                   0644);
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Only the three standard streams reach the child, also from code that forgot
        // O_CLOEXEC (a lock file inherited by a child would keep the lock alive).
        if (!r) r = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
        return r;
    }

    posix_spawn_file_actions_t* actions() {
        return &actions_;
    }
    posix_spawnattr_t* attr() {
        return &attr_;
    }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool okActions_ = false;
    bool okAttr_ = false;
};

}  // namespace

// reapOrphans() takes and releases the mutex itself. The lock for the count must come after that
// call, because std::mutex cannot be taken twice by one thread.
size_t reapEndedChildren() {
    reapOrphans();
    Orphans& o = orphans();
    std::lock_guard lock(o.mutex);
    return o.pids.size();
}

Process::~Process() {
    release();
}

// The source is left with pid -1 and NotStarted, so its destructor does not hand over a child that
// now belongs to this handle.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      state_(std::exchange(other.state_, ProcessState::NotStarted)),
      code_(std::exchange(other.code_, 0)),
      startError_(std::exchange(other.startError_, 0)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is let go first; overwriting its pid would leave nobody to collect
        // its status.
        release();
        pid_ = std::exchange(other.pid_, -1);
        state_ = std::exchange(other.state_, ProcessState::NotStarted);
        code_ = std::exchange(other.code_, 0);
        startError_ = std::exchange(other.startError_, 0);
    }
    return *this;
}

void Process::release() {
    // One last look without blocking: a child that has just ended is collected here, and one still
    // running goes to the orphan list.
    if (pid_ > 0 && state_ == ProcessState::Running && !reap(false)) adopt(pid_);
    reapOrphans();
    pid_ = -1;
    state_ = ProcessState::NotStarted;
}

// Collects the child's status when it has ended; true when it has (or is lost).
bool Process::reap(bool block) {
    // With no running child there is nothing to collect, and the answer is true so that waiting
    // loops end. The test also keeps pid -1 away from waitpid, where it would mean any child and
    // take a status that belongs to another handle.
    if (pid_ <= 0 || state_ != ProcessState::Running) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Only a WNOHANG call gives 0: the child exists and has not ended.
    if (r == 0) return false;
    if (r < 0) {
        state_ = ProcessState::Lost;
        ERRverror(kProcessRoutine, ERR_WARNING, "status of process %d lost: %s", pid_,
                  detail::errnoText(errno).c_str());
        return true;
    }
    if (WIFEXITED(status)) {
        state_ = ProcessState::Exited;
        // code_ holds an exit status or a signal number depending on state_, which is why
        // exitCode() and killSignal() test the state first.
        code_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        state_ = ProcessState::Killed;
        code_ = WTERMSIG(status);
    } else {
        return false;  // stopped or continued: still there
    }
    return true;
}

Process Process::start(const std::vector<std::string>& argv, const ProcessOptions& options) {
    reapOrphans();
    // The empty handle exists from the beginning so that each failure below can return it with the
    // cause filled in.
    Process p;
    // Records the cause, reports it unless the caller words it, and leaves it in errno.
    auto fail = [&](int err, const std::string& message) {
        p.startError_ = err;
        if (options.reportStartFailure)
            ERRverror(kProcessRoutine, ERR_ERROR, "%s", message.c_str());
        errno = err;
        return std::move(p);
    };
    if (argv.empty() || argv[0].empty()) return fail(EINVAL, "no program to start");
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
        // The search uses the PATH the child will see, so a bare name means the same program here
        // as it would inside the child.
        program = findProgram(argv[0], childPath(options));
        if (program.empty())
            return fail(ENOENT, "cannot start " + quoteForMessage(argv) + ": program not found");
    }
    // A relative program path means the caller's folder, also when the child gets another.
    if (program[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) {
            const int err = errno;
            return fail(err, "cannot start " + quoteForMessage(argv) +
                                 ": current folder unknown: " + detail::errnoText(err));
        }
        // The child changes folder before it runs the program, so "./tool" would otherwise be
        // looked for in workingFolder.
        program = std::string(cwd) + "/" + program;
    }
    // The pointers refer to the strings in argv itself, which stay alive until posix_spawn
    // returns. The closing null pointer marks the end of the array.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    char** env = environ;
    if (options.environment) {
        envp.reserve(options.environment->size() + 1);
        for (const auto& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }
    SpawnSetup setup;
    int r = setup.prepare(options);
    pid_t pid = -1;
    if (!r)
        r = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), args.data(), env);
    // r carries a failure of prepare() as well as one of posix_spawn, both as errno values, so one
    // report serves for both.
    if (r != 0)
        return fail(r, "cannot start " + quoteForMessage(argv) + ": " + detail::errnoText(r));
    p.pid_ = pid;
    p.state_ = ProcessState::Running;
    return p;
}

ProcessState Process::poll() {
    reap(false);
    return state_;
}

ProcessState Process::wait(int timeoutMs) {
    // An ended, lost or empty handle answers at once, whatever the time limit.
    if (state_ != ProcessState::Running) return state_;
    if (timeoutMs < 0) {
        reap(true);
        reapOrphans();
        return state_;
    }
    // waitpid has no time limit; poll with a growing pause of at most 10 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The pause doubles from 0.2 ms: 0.4, 0.8, 1.6, 3.2, 6.4, then 10 ms. Short-lived children are
    // noticed quickly and long ones cost little. A limit of 0 gives one look and no sleep.
    std::chrono::microseconds pause(200);
    while (!reap(false)) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        // Sleeping no longer than the time left keeps the last pause from running past the
        // deadline by design.
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    reapOrphans();
    return state_;
}

bool Process::terminate(int graceMs) {
    if (pid_ <= 0) return false;
    if (poll() != ProcessState::Running) return true;
    // ESRCH is not a failure here: the child is gone, and the wait below settles its state.
    if (::kill(pid_, SIGTERM) != 0 && errno != ESRCH) {
        ERRverror(kProcessRoutine, ERR_ERROR, "cannot end process %d: %s", pid_,
                  detail::errnoText(errno).c_str());
        return false;
    }
    // A negative grace time would mean an endless wait, so it is raised to 0.
    if (wait(std::max(graceMs, 0)) != ProcessState::Running) return true;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught; the wait is bounded only so that a child stuck in the kernel
    // cannot hang the caller.
    if (wait(5000) != ProcessState::Running) return true;
    ERRverror(kProcessRoutine, ERR_ERROR, "process %d does not end", pid_);
    return false;
}

bool Process::askToEnd() {
    if (pid_ <= 0 || poll() != ProcessState::Running) return false;
    if (::kill(pid_, SIGTERM) == 0 || errno == ESRCH) return true;
    ERRverror(kProcessRoutine, ERR_ERROR, "cannot end process %d: %s", pid_,
              detail::errnoText(errno).c_str());
    return false;
}

bool Process::setPriority(int niceValue) {
    if (pid_ <= 0 || state_ != ProcessState::Running) return false;
    // Out-of-range requests are moved to the nearest limit, for example 40 to 19, and the report
    // below shows the adjusted value.
    niceValue = std::clamp(niceValue, -20, 19);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), niceValue) != 0) {
        ERRverror(kProcessRoutine, ERR_WARNING, "cannot set the priority of process %d to %d: %s",
                  pid_, niceValue, detail::errnoText(errno).c_str());
        return false;
    }
    return true;
}

int runAndWait(const std::vector<std::string>& argv, const ProcessOptions& options) {
    Process p = Process::start(argv, options);
    if (!p.started()) return -1;
    switch (p.wait()) {
        case ProcessState::Exited:
            return p.exitCode();
        case ProcessState::Killed:
            // This follows the shell's convention: a child ended by SIGKILL (9) gives 137.
            return 128 + p.killSignal();
        default:
            return -1;
    }
}

Process runShellCommand(const std::string& commandLine, const ProcessOptions& options) {
    return Process::start({"/bin/sh", "-c", commandLine}, options);
}

std::string findProgram(std::string_view name, std::string_view searchList, char separator) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return isExecutableFile(path) ? path : std::string();
    }
    size_t start = 0;
    while (start <= searchList.size()) {
        size_t end = searchList.find(separator, start);
        if (end == std::string_view::npos) end = searchList.size();
        std::string folder(searchList.substr(start, end - start));
        // Moves past the separator before the empty test, so that continue cannot loop on the same
        // entry. For "/a::/b" the entries are "/a", an empty one and "/b". At the last entry end
        // equals the list's size, so start ends up beyond it and the loop stops.
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        std::string candidate = folder + std::string(name);
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::string findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    return findProgram(name, path ? path : "");
}

}  // namespace kt::os
