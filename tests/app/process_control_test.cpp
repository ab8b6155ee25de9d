// External programs started, waited for and ended by process-control objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ev/ev.h"
#include "src/app/process_control.h"
#include "tests/app/parts_test_util.h"

namespace {

using app_test::boxes;
using app_test::Files;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A process that runs and is not a zombie.
bool running(int pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class ProcessControl : public app_test::PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        ctl = make("KTcontrol_process", "ctl");
    }
    // Sets the command and asks for it in one operation; → seconds the update took.
    double run(const std::string& commands, int mode, int modal) {
        const auto t0 = std::chrono::steady_clock::now();
        in_one_op([&] {
            const kt::om::Params p(ctl);
            p.set("commands", commands);
            p.set("modal", modal);
            p.set("mode", mode);
            p.set("exec_end", 1);
        });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    int value(const char* name) const { return kt::om::Params(ctl).get(name, -999); }

    OMobj_id ctl = OMnull_obj;
};

// Each way of asking: what runs afterwards, what the object shows, and what the user is told.
TEST_F(ProcessControl, StartsWaitsAndEnds) {
    struct Case {
        const char* what;
        const char* commands;
        int mode, modal;
        bool runs_after;  // the program still runs when the update has returned
        const char* box;  // what the user is told, or null
    } cases[] = {
        {"started without waiting", "/bin/sleep 30", 1, 0, true, nullptr},
        {"waited for", "/bin/true", 1, 1, false, nullptr},
        {"waited for, failing", "/bin/false", 1, 1, false, nullptr},
        {"found on the PATH", "true", 1, 1, false, nullptr},
        {"mode 0 starts nothing", "/bin/sleep 30", 0, 0, false, nullptr},
        {"a missing program", "/no/such/program -x", 1, 0, false,
         "/no/such/program -x: No such file or directory"},
        {"a missing program on the PATH", "kt-no-such-program", 1, 1, false,
         "kt-no-such-program: No such file or directory"},
        {"a program that is not executable", "/etc/passwd", 1, 0, false,
         "/etc/passwd: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.commands, c.mode, c.modal);
        const int pid = value("hProcess");
        EXPECT_EQ(running(pid), c.runs_after) << pid;
        EXPECT_EQ(pid != 0, c.runs_after);
        EXPECT_EQ(value("exec_end"), 0);
        if (c.box)
            EXPECT_THAT(boxes(), ElementsAre(c.box));
        else
            EXPECT_THAT(boxes(), IsEmpty());
        // The failure is told once, in the box only.
        EXPECT_THAT(reports(), IsEmpty());
        run("", 2, 0);
        EXPECT_FALSE(running(pid));
        EXPECT_EQ(value("hProcess"), 0);
    }
}

// A start ends the program started before; deleting the object ends the one that runs.
TEST_F(ProcessControl, TheProgramStartedBeforeEnds) {
    run("/bin/sleep 30", 1, 0);
    const int first = value("hProcess");
    ASSERT_TRUE(running(first));
    run("/bin/sleep 30", 1, 0);
    const int second = value("hProcess");
    EXPECT_FALSE(running(first));
    EXPECT_TRUE(running(second));
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "-ctl;", 0), 1);
    EXPECT_FALSE(running(second));
    EXPECT_THAT(reports(), IsEmpty());
}

// The command line is split into arguments and no shell reads it: a file name with blanks,
// quotes and shell syntax is one argument, as it stands.
TEST_F(ProcessControl, ArgumentsReachTheProgramAsGiven) {
    Files files;
    const std::string odd = files.path("a b; touch injected $(id) `x` 'q' >out");
    run("/usr/bin/touch \"" + odd + "\" " + files.path("plain"), 1, 1);
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(files.root))
        made.push_back(e.path().string());
    std::sort(made.begin(), made.end());
    EXPECT_THAT(made, ElementsAre(odd, files.path("plain")));
    EXPECT_THAT(reports(), IsEmpty());

    bool ok = false;
    EXPECT_THAT(KTcommand_arguments("  prog \"two words\" \"\" last  ", &ok),
                ElementsAre("prog", "two words", "", "last"));
    EXPECT_TRUE(ok);
    env_.set("KT_TEST_PROGRAM_FOLDER", "/opt/kt");
    EXPECT_THAT(
        KTcommand_arguments("$KT_TEST_PROGRAM_FOLDER/bin/x \"$KT_TEST_PROGRAM_FOLDER/a b\"", &ok),
        ElementsAre("/opt/kt/bin/x", "/opt/kt/a b"));
    EXPECT_TRUE(ok);
}

// While the program is waited for, a quit asked for from the windows is not lost: the wait
// ends, the program stays recorded and the quit stands for the main loop.
TEST_F(ProcessControl, AQuitDuringTheWaitEndsTheWait) {
    OMstatus_set_listener([](void*, int, const char*, int) { EVquit(3); }, nullptr);
    const double seconds = run("/bin/sleep 30", 1, 1);
    OMstatus_set_listener(nullptr, nullptr);
    EXPECT_LT(seconds, 10);
    int status = 0;
    EXPECT_EQ(EVquit_requested(&status), 1);
    EXPECT_EQ(status, 3);
    const int pid = value("hProcess");
    EXPECT_TRUE(running(pid));
    EXPECT_EQ(value("exec_end"), 0);
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "-ctl;", 0), 1);
    EXPECT_FALSE(running(pid));
}

// The user's stop ends the wait the same way.
TEST_F(ProcessControl, AStopDuringTheWaitEndsTheWait) {
    OMstatus_test_stop_at(3);
    const double seconds = run("/bin/sleep 30", 1, 1);
    EXPECT_LT(seconds, 10);
    EXPECT_TRUE(running(value("hProcess")));
}

// Without a command line nothing happens and "exec_end" stays as it is.
TEST_F(ProcessControl, WithoutACommandNothingHappens) {
    const kt::om::Params p(ctl);
    p.set("exec_end", 1);
    p.set("mode", 1);
    EXPECT_EQ(KTcontrol_process_update(ctl, 2, 0), 0);
    EXPECT_EQ(value("exec_end"), 1);
    EXPECT_EQ(value("hProcess"), 0);
    EXPECT_THAT(boxes(), IsEmpty());
}

}  // namespace
