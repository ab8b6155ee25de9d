// Child processes started from an argument vector. Arguments reach the program exactly as
// given: no shell ever sees them, so blanks, quotes, ';', "$(...)" and newlines in user data
// are plain characters. runShellCommand is the one, separately named, way to hand a whole
// command line to /bin/sh, for the places where running the user's own command is the job.
//
// A Process handle owns the child's exit status. Destroying the handle neither kills nor waits
// for the child: a child that has ended is reaped at once; one still running is remembered and
// reaped by a later start, wait or destruction of any handle, so no ended child stays a zombie
// for long. Handles are movable, not copyable, and meant for one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt::os {

struct ProcessOptions {
    // The child's whole environment as "NAME=value" entries; none: the caller's environment.
    std::optional<std::vector<std::string>> environment;
    // The child's working folder; empty: the caller's.
    std::string workingFolder;
    // Files that receive the child's standard output and error (created or truncated);
    // empty: the caller's streams.
    std::string stdoutFile;
    std::string stderrFile;
    // File the child reads as its standard input; empty: the caller's.
    std::string stdinFile;
    // Descriptors of this process that become the child's standard input and output (the
    // ends of pipes between children); -1: none. A file named above takes precedence.
    int stdinFd = -1;
    int stdoutFd = -1;
    // A start that fails is reported; false: the caller tells the user itself, in its own
    // words, from startError() (or errno, which holds the cause when start returns).
    bool reportStartFailure = true;
};

enum class ProcessState {
    NotStarted,  // the start failed, or the handle is empty
    Running,
    Exited,  // exitCode() holds the status
    Killed,  // ended by a signal; killSignal() holds it
    Lost,    // the status cannot be had (someone else reaped the child)
};

class Process {
  public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] with the arguments argv[1...]. A program name without '/' is looked up in
    // the PATH of the child's environment. Failures (empty argv, program not found, bad
    // working folder, output file that cannot be opened) are reported; the handle then is
    // NotStarted, and startError() and errno hold the cause (ENOENT for a program not found).
    static Process start(const std::vector<std::string>& argv, const ProcessOptions& options = {});

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }

    // Current state without waiting.
    ProcessState poll();
    // Waits until the child ends or timeoutMs pass (negative: no limit). Returns Running on
    // timeout.
    ProcessState wait(int timeoutMs = -1);
    ProcessState state() const { return state_; }
    int exitCode() const { return state_ == ProcessState::Exited ? code_ : -1; }
    int killSignal() const { return state_ == ProcessState::Killed ? code_ : 0; }
    // The errno value of a start that failed; 0 after a start that succeeded.
    int startError() const { return startError_; }

    // Asks the child to end (SIGTERM), and kills it (SIGKILL) when it has not ended within
    // graceMs. Returns true once the child has ended and been reaped.
    bool terminate(int graceMs = 1000);
    // Asks the child to end (SIGTERM) and returns at once; poll() or wait() tell when it has.
    // False when there is no running child to ask.
    bool askToEnd();

    // Sets the child's nice value (-20 highest .. 19 lowest priority). Raising the priority
    // needs privileges; a refusal is reported and gives false.
    bool setPriority(int niceValue);

  private:
    void release();
    bool reap(bool block);

    int pid_ = -1;
    ProcessState state_ = ProcessState::NotStarted;
    int code_ = 0;
    int startError_ = 0;
};

// Collects the status of every child whose handle went while it still ran and that has ended
// since → how many of them still run. A program that lives on in its event loop calls it now
// and then, so that an ended child (a desktop opener, say) does not wait as a zombie until the
// next process is started.
size_t reapEndedChildren();

// Runs the program and waits for it: its exit status, 128 + the signal number when a signal
// ended it, -1 when it could not be started or its status was lost. 0 means success.
int runAndWait(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Hands a whole command line to "/bin/sh -c". Only for running a command that the user wrote
// as a command; never compose its text from file names or other data.
Process runShellCommand(const std::string& commandLine, const ProcessOptions& options = {});

// Full path of the program: a name holding '/' is checked as given; any other name is looked
// for in each folder of searchList (separated by `separator`; empty entries are skipped, so
// the current folder is never searched by accident). Only regular files this user may execute
// count. Empty when not found.
std::string findProgram(std::string_view name, std::string_view searchList, char separator = ':');
// The same on the caller's PATH.
std::string findProgram(std::string_view name);

}  // namespace kt::os
