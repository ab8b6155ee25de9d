/*
 * Checks that a program is started with exactly the arguments, environment, working folder and
 * output files given, and that its end is told correctly as an exit code, a killing signal or a
 * failure to start. Apart from a shell command and /bin/true, what gets started is the helper
 * child, whose first argument selects what it does; its redirected output is then read back. Where
 * a process has to be seen from outside its handle, the tests read its entry under /proc, which
 * ties them to Linux.
 */
#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os_test_util.h"

namespace kt::os {
namespace {

using test::Capture;
using test::Scratch;

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the process is gone.
char procState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without an entry for the pid the stream does not open and getline fails, which is how a
    // process that is gone gives 0.
    if (!std::getline(in, line)) return 0;
    // The command name stands in parentheses and may itself hold blanks or ')', so the last ')' is
    // the one to look for. In "77 (kt_test_child) Z 1" it is at index 17, and the state letter two
    // further on, at 19.
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

TEST(Process, ArgumentsArriveExactlyAsGiven) {
    Scratch scratch;
    // Each text would change if a shell or a splitting step came in between. The touch command
    // would even leave a file behind, which the last check looks for.
    const std::vector<std::string> args = {
        "plain",
        "with blanks  and\ttab",
        "\"double\" and 'single' quotes",
        "semi;colon && echo injected",
        "$(touch " + (scratch / "pwned") + ") `id` ${HOME}",
        "first line\nsecond line",
        "",
        "back\\slash *glob? ~",
    };
    std::vector<std::string> argv = {test::childProgram(), "args"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.stdoutFile = scratch / "out";
    ASSERT_EQ(runAndWait(argv, options), 0);
    std::string out = test::readFile(options.stdoutFile);
    // One NUL after each argument; the empty argument shows as an empty entry.
    std::vector<std::string> got;
    size_t start = 0;
    // Cuts at each NUL: "a\0\0" gives "a" and an empty entry. Bytes after the last NUL are
    // dropped, so an argument without its end would show as a missing entry.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\0') {
            got.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(got, args);
    EXPECT_FALSE(std::filesystem::exists(scratch / "pwned"));
}

TEST(Process, EnvironmentAndWorkingFolderAreTheChildsOwn) {
    Scratch scratch;
    ProcessOptions options;
    // A given environment replaces the caller's as a whole; it is not added to it.
    options.environment = std::vector<std::string>{"KT_CHILD_VAR=hello world; $(x)"};
    options.stdoutFile = scratch / "env";
    ASSERT_EQ(runAndWait({test::childProgram(), "env", "KT_CHILD_VAR"}, options), 0);
    EXPECT_EQ(test::readFile(options.stdoutFile), "hello world; $(x)");
    // Only what was given: the caller's variables do not leak in.
    ASSERT_EQ(runAndWait({test::childProgram(), "env", "PATH"}, options), 0);
    // The same output file is used a second time, so this also shows that a run starts the file
    // afresh instead of appending to it.
    EXPECT_EQ(test::readFile(options.stdoutFile), "<unset>");

    // With environment left unset, the child gets the caller's variables, including one set just
    // before the start.
    ProcessOptions inherit;
    inherit.stdoutFile = scratch / "inherited";
    test::EnvVar var("KT_PARENT_VAR", "from parent");
    ASSERT_EQ(runAndWait({test::childProgram(), "env", "KT_PARENT_VAR"}, inherit), 0);
    EXPECT_EQ(test::readFile(inherit.stdoutFile), "from parent");

    ProcessOptions folder;
    std::filesystem::create_directory(scratch / "work");
    folder.workingFolder = scratch / "work";
    folder.stdoutFile = scratch / "pwd";
    ASSERT_EQ(runAndWait({test::childProgram(), "pwd"}, folder), 0);
    // Both sides are made canonical because the scratch folder may itself be reached through a
    // link, while the child reports the resolved path.
    EXPECT_EQ(std::filesystem::canonical(test::readFile(folder.stdoutFile)),
              std::filesystem::canonical(scratch / "work"));
}

TEST(Process, StandardErrorRedirection) {
    Scratch scratch;
    ProcessOptions options;
    options.stderrFile = scratch / "err";
    ASSERT_EQ(runAndWait({test::childProgram(), "stderr", "to the error file"}, options), 0);
    EXPECT_EQ(test::readFile(options.stderrFile), "to the error file");
}

TEST(Process, ExitStatuses) {
    // An exit status has eight bits, so 0 and 255 are the ends of its range.
    for (int code : {0, 1, 3, 255}) {
        Process p = Process::start({test::childProgram(), "exit", std::to_string(code)});
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.wait(), ProcessState::Exited);
        EXPECT_EQ(p.exitCode(), code);
        EXPECT_EQ(p.killSignal(), 0);
        EXPECT_EQ(runAndWait({test::childProgram(), "exit", std::to_string(code)}), code);
    }
}

TEST(Process, TimedWaitThenTerminate) {
    Process p = Process::start({test::childProgram(), "sleep", "20000"});
    ASSERT_TRUE(p.started());
    // A wait that runs out only reports Running; the child goes on and can be waited for or
    // terminated later.
    EXPECT_EQ(p.wait(50), ProcessState::Running);
    EXPECT_EQ(p.poll(), ProcessState::Running);
    EXPECT_TRUE(p.terminate(2000));
    EXPECT_EQ(p.state(), ProcessState::Killed);
    EXPECT_EQ(p.killSignal(), SIGTERM);
    // A child ended by a signal has no exit code, and -1 stands for that.
    EXPECT_EQ(p.exitCode(), -1);
}

TEST(Process, TerminateKillsAChildThatIgnoresTheRequest) {
    Scratch scratch;
    std::string ready = scratch / "ready";
    Process p = Process::start({test::childProgram(), "sleep-ignore-term", "20000", ready});
    ASSERT_TRUE(p.started());
    // The child must have said it is ready before it is terminated. Otherwise SIGTERM could arrive
    // while it still has its default effect, and the child would die of that instead of SIGKILL.
    ASSERT_TRUE(test::waitForFile(ready));
    // The child outlives the time given here, so terminate falls back to SIGKILL, which no process
    // can ignore.
    EXPECT_TRUE(p.terminate(100));
    EXPECT_EQ(p.state(), ProcessState::Killed);
    EXPECT_EQ(p.killSignal(), SIGKILL);
}

// Each failure is reported once, unless the caller words it itself; either way the cause is
// kept for the caller's message and left in errno.
TEST(Process, FailuresToStartAreReported) {
    Scratch scratch;
    test::writeFile(scratch / "not-executable", "#!/bin/sh\n");
    ProcessOptions badFolder;
    badFolder.workingFolder = scratch / "missing";
    ProcessOptions badOutput;
    badOutput.stdoutFile = scratch / "missing/out";
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        ProcessOptions options;
        int cause;
    };
    // The causes are the errno values of the step that failed. Those from the working folder and
    // the output file come from programs that would otherwise start.
    const Case cases[] = {
        {"empty argv", {}, {}, EINVAL},
        {"no such file", {scratch / "nothing-here"}, {}, ENOENT},
        {"not on PATH", {"kt-no-such-program-anywhere"}, {}, ENOENT},
        {"not executable", {scratch / "not-executable"}, {}, EACCES},
        {"missing working folder", {test::childProgram(), "exit", "0"}, badFolder, ENOENT},
        {"output file in a missing folder", {test::childProgram(), "exit", "0"}, badOutput, ENOENT},
    };
    for (const auto& c : cases) {
        for (bool reported : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (reported ? ", reported" : ", worded by the caller"));
            ProcessOptions options = c.options;
            options.reportStartFailure = reported;
            Capture capture;
            // Set to 0 so that a value left by an earlier call cannot pass for the cause.
            errno = 0;
            Process p = Process::start(c.argv, options);
            // errno is looked at before anything else, since later calls may change it; startError
            // keeps the same cause for good.
            EXPECT_EQ(errno, c.cause);
            EXPECT_EQ(p.startError(), c.cause);
            EXPECT_FALSE(p.started());
            EXPECT_EQ(p.state(), ProcessState::NotStarted);
            EXPECT_EQ(p.wait(10), ProcessState::NotStarted);
            EXPECT_FALSE(p.terminate(10));
            // The reports are counted before runAndWait below, which starts the same command again
            // and may report on its own.
            EXPECT_EQ(capture.count(), reported ? 1u : 0u) << capture.text();
            EXPECT_EQ(runAndWait(c.argv, options), -1);
        }
    }
    Process ok = Process::start({"/bin/true"});
    EXPECT_EQ(ok.startError(), 0);
    EXPECT_EQ(ok.wait(), ProcessState::Exited);
}

TEST(Process, ProgramsAreFoundAlongSearchLists) {
    Scratch scratch;
    std::string child = test::childProgram();
    std::string childFolder = std::filesystem::path(child).parent_path().string();
    test::writeFile(scratch / "kt_test_child", "not a program");  // not executable: skipped
    // The search passes over a file that is not executable, an empty entry and a missing folder
    // before it finds the program in the last one.
    EXPECT_EQ(findProgram("kt_test_child", scratch.path() + "::/nonexistent:" + childFolder),
              childFolder + "/kt_test_child");
    EXPECT_EQ(findProgram("kt_test_child", scratch.path() + ";" + childFolder, ';'),
              childFolder + "/kt_test_child");
    EXPECT_EQ(findProgram("kt_test_child", "/nonexistent"), "");
    // A name with a slash is not searched for: it is found with an empty list, and the next line
    // gets nothing although the listed folder holds a program of that file name.
    EXPECT_EQ(findProgram(child, ""), child);
    EXPECT_EQ(findProgram(scratch / "kt_test_child", childFolder), "");
    // Empty entries do not mean the current folder.
    {
        // The program lies in the folder made current here, so it would be found if an empty entry
        // meant that folder. The old folder is put back because the current folder belongs to the
        // whole process.
        std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(childFolder);
        EXPECT_EQ(findProgram("kt_test_child", ":"), "");
        std::filesystem::current_path(old);
    }
    EXPECT_FALSE(findProgram("sh").empty());

    // A bare name is looked up on the PATH that the child gets.
    ProcessOptions options;
    options.environment = std::vector<std::string>{"PATH=/nonexistent:" + childFolder};
    EXPECT_EQ(runAndWait({"kt_test_child", "exit", "4"}, options), 4);
}

TEST(Process, DestroyedHandlesLeaveNoZombies) {
    int finished;
    {
        Process p = Process::start({test::childProgram(), "exit", "0"});
        ASSERT_TRUE(p.started());
        finished = p.pid();
        // Waits until the child has ended but is not yet reaped. Polling /proc instead of the
        // handle leaves the reaping to the destructor, which is what is tested.
        for (int i = 0; i < 2000 && procState(finished) != 'Z'; ++i) ::usleep(1000);
        ASSERT_EQ(procState(finished), 'Z');
    }
    EXPECT_EQ(procState(finished), 0);

    int running;
    {
        Process p = Process::start({test::childProgram(), "sleep", "300"});
        ASSERT_TRUE(p.started());
        running = p.pid();
    }
    // Still running: the destroyed handle did not kill it.
    char st = procState(running);
    EXPECT_TRUE(st != 0 && st != 'Z') << st;
    // The child runs out by itself and stays a zombie, as no handle is left to collect it.
    for (int i = 0; i < 5000 && procState(running) != 'Z'; ++i) ::usleep(1000);
    ASSERT_EQ(procState(running), 'Z');
    // The next use of processes reaps it.
    EXPECT_EQ(runAndWait({test::childProgram(), "exit", "0"}), 0);
    EXPECT_EQ(procState(running), 0);
}

TEST(Process, PriorityIsSet) {
    Process p = Process::start({test::childProgram(), "sleep", "20000"});
    ASSERT_TRUE(p.started());
    // Raising the nice value needs no privilege, so this works for an ordinary user; lowering it
    // would not.
    EXPECT_TRUE(p.setPriority(10));
    std::ifstream in("/proc/" + std::to_string(p.pid()) + "/stat");
    std::string line;
    std::getline(in, line);
    // Field 19 is the nice value; fields after the command name start at 3.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    // The first word read is field 3, the state, so the 17 reads from 3 to 19 leave the nice value
    // in field.
    for (int i = 3; i <= 19; ++i) rest >> field;
    EXPECT_EQ(field, "10");
    // Destroying the handle would not end the sleeper, so it is stopped here.
    EXPECT_TRUE(p.terminate(1000));
}

TEST(Process, ShellCommandsAreSeparate) {
    Scratch scratch;
    ProcessOptions options;
    options.stdoutFile = scratch / "out";
    // Only a shell works out $((40 + 2)). Process::start hands such text on unchanged, so commands
    // that need a shell have to come this way.
    Process p = runShellCommand("echo $((40 + 2))", options);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(), ProcessState::Exited);
    EXPECT_EQ(test::readFile(options.stdoutFile), "42\n");
}

}  // namespace
}  // namespace kt::os
