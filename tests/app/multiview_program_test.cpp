// The program as a multi-view master with two headless slaves: the transform and the parameters
// it sends arrive, and when it ends, its slaves, their clients and every exchange file are gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_test_util.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The processes whose command line mentions text (the slaves name their server files there).
std::vector<int> mvp_processes_naming(const std::string& text) {
    // The process numbers found, in the order in which /proc lists them.
    std::vector<int> found;
    // With the error code, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the folders named by digits are processes. The check also keeps names such as
        // "self" away from stoi below, which would throw on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The arguments are separated by NUL characters here, but a blank inside one stays as it
        // is, so a path with blanks is still found in one piece.
        const std::string cmdline = kt_test::readFile(entry.path().string() + "/cmdline");
        if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// The server files of the slaves that the process `master` started ("-server FILE" on their
// command lines).
std::vector<std::string> mvp_slave_servers(int master) {
    // The files come in the order of /proc, which need not be the order of the slots. Only direct
    // children of the master are considered.
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = kt_test::readFile(entry.path().string() + "/stat");
        // The line reads "pid (name) state ppid ...", and the name may itself contain blanks and
        // brackets. Starting behind the last ')' is therefore the reliable way to the fields: "812
        // (a) b) S 77" gives state S and parent 77.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != master)
            continue;
        const std::string cmdline = kt_test::readFile(entry.path().string() + "/cmdline");
        std::vector<std::string> args;
        // Splits the command line at its NUL characters. A closing NUL sets the position to the
        // size and ends the loop without adding an empty argument.
        for (size_t at = 0; at < cmdline.size();) {
            const size_t end = cmdline.find('\0', at);
            args.push_back(cmdline.substr(at, end - at));
            // Without a closing NUL the rest was the last argument. Going on would compute npos +
            // 1, which is 0, and start again from the front.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        // The master may have other children; the whole argument must match, not just a part of
        // it.
        if (std::find(args.begin(), args.end(), "-kt_slave") == args.end()) continue;
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-server") found.push_back(args[i + 1]);
    }
    return found;
}

// Asks every 200 milliseconds until the condition holds or the time is up. The condition may run
// many times, so it has to be repeatable, and a slow one is not interrupted at the deadline. It is
// asked once more at the end, so a change during the last pause still counts.
bool mvp_wait_until(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

TEST(MultiViewProgram, AMasterDrivesTwoHeadlessSlavesAndLeavesNothingBehind) {
    const std::string data = app_test::example_data("pulse.fld");
    if (data.empty()) GTEST_SKIP() << "KT_SOURCE_V is not set";
    kt_test::TempDir dir;
    kt_test::TempDir registry;
    // The blank in the folder name makes the slaves' server files carry it too, so it has to
    // survive the start of the slaves and the client calls.
    const std::string temp = dir / "temp with blank";
    std::filesystem::create_directories(temp);
    const std::string master_file = dir / "master.dat";
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    const std::string client = kt_test::besideTestBinary("../bin/ktclient");

    // What the Multi-view menu shows of slot i: its tick and whether it can be chosen.
    auto ticks = [](std::initializer_list<int> slots) {
        // Asks for two values per slot, first "set" and then "active", so four slots print eight
        // lines.
        std::string t;
        for (int i : slots)
            for (const char* v : {"set", "active"})
                t += "$int Keltrovacontroller.UI.MultiViewMenuItems.MVChosen" + std::to_string(i) +
                     "." + v + "\n";
        return t;
    };
    // The commands run in their written order: the ticks are printed before any slave exists, each
    // exec_slave line starts one slave, and the matrix and the edges are changed before the sends
    // that carry them.
    const std::string text =
        ticks({0, 1, 2, 3}) +
        "Keltrovacontroller.MultiView.exec_slave = 1;\n"
        "Keltrovacontroller.MultiView.exec_slave = 1;\n"
        "Keltrova.KTviewer.Top.Xform.mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};\n"
        "Keltrovacontroller.MultiView.send_xform_all = 1;\n"
        "Keltrovacontroller.pulse_fld.FLDBounds3D.Params.edges = 1;\n"
        "Keltrovacontroller.MultiView.send_param_all = 1;\n";
    kt::os::ProcessOptions options;
    // TMPDIR leads the program into a folder of this test, so whatever is found there later was
    // left by this run.
    options.environment = kt_test::childEnvironment(
        {"TMPDIR=" + temp, "KT_REGISTRY_DIR=" + registry.path()},
        {"KLTV_DEBUG=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "SLAVE_INDEX="});
    options.stdoutFile = dir / "out";
    options.stderrFile = dir / "err";
    kt::os::Process master = kt::os::Process::start(
        {keltrova, "-offscreen", data, "-server", master_file, "-vcom", text}, options);
    ASSERT_TRUE(master.started());

    // The slaves' files lie in the master's own folder in the user's folder of the temporary
    // root.
    std::string user_folder;
    // The name of the user's folder is not assumed; it is whatever entry appears in the temporary
    // root.
    ASSERT_TRUE(mvp_wait_until(
        [&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(temp, ec))
                user_folder = e.path().string();
            return !user_folder.empty();
        },
        120));
    std::string master_folder;
    ASSERT_TRUE(mvp_wait_until(
        [&] {
            // One running slave is enough, since only the folder of its server file is needed; the
            // file names of both slots are built from it below.
            const std::vector<std::string> servers = mvp_slave_servers(master.pid());
            if (servers.empty()) return false;
            master_folder = std::filesystem::path(servers[0]).parent_path().string();
            return true;
        },
        120));
    EXPECT_EQ(std::filesystem::path(master_folder).parent_path().string(), user_folder);

    // Each slave, asked what it holds, until the sends have arrived.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string server = master_folder + "/client" + std::to_string(i) + ".dat";
        const std::string xform = dir / ("xform" + std::to_string(i) + ".v");
        const std::string params = dir / ("params" + std::to_string(i) + ".v");
        const std::string ask = "$save Keltrova.KTviewer.Top.Xform > " + xform + "\n" +
                                "$save Keltrovacontroller.pulse_fld.FLDBounds3D.Params > " +
                                params + "\n";
        const bool arrived = mvp_wait_until(
            [&] {
                // The answers of the previous round are removed first, so that an old file cannot
                // pass for a new answer.
                std::filesystem::remove(xform);
                std::filesystem::remove(params);
                kt::os::ProcessOptions quiet;
                quiet.stderrFile = dir / "client.err";
                // A slave that is not ready to answer makes the client fail; that counts as "not
                // yet" and is tried again.
                if (kt::os::runAndWait({client, "-client", server, "-v_command", ask}, quiet) != 0)
                    return false;
                // The first six numbers already tell the sent matrix from an unturned one, which
                // begins with 1. Both sends must be visible in the same round.
                return kt_test::readFile(xform).find("mat = {0.0, 1.0, 0.0, 0.0, -1.0, 0.0") !=
                           std::string::npos &&
                       kt_test::readFile(params).find("edges = 1;") != std::string::npos;
            },
            180);
        EXPECT_TRUE(arrived) << kt_test::readFile(xform) << kt_test::readFile(params)
                             << kt_test::readFile(dir / "client.err");
    }

    // No slave ticked before any ran; now the two that run are, the other two stay greyed.
    ASSERT_EQ(kt::os::runAndWait({client, "-client", master_file, "-v_command",
                                  ticks({0, 1, 2, 3})}),
              0);
    // The second block was asked for through the client, but the master prints it, so it follows
    // the first in the master's own output file. Slots 0 and 1 give four ones, slots 2 and 3 four
    // zeros.
    EXPECT_EQ(kt_test::readFile(dir / "out"), "0\n0\n0\n0\n0\n0\n0\n0\n"
                                              "1\n1\n1\n1\n0\n0\n0\n0\n");

    // The master is asked to end, as a user closing it: its slaves end with it.
    EXPECT_EQ(kt::os::runAndWait({client, "-exit", "-client", master_file}), 0);
    EXPECT_EQ(master.wait(120000), kt::os::ProcessState::Exited);
    // Reached with a running master only if the wait above timed out.
    if (master.state() == kt::os::ProcessState::Running) master.terminate(100);
    EXPECT_EQ(master.exitCode(), 0);
    EXPECT_THAT(kt_test::childStderr(dir / "err"), IsEmpty());

    // The slaves name their server files under this folder, while the master's own file lies
    // outside it, so this looks for slaves and their clients. They may need a moment longer than
    // the master, hence the wait.
    EXPECT_TRUE(mvp_wait_until([&] { return mvp_processes_naming(temp).empty(); }, 30))
        << "still running: " << mvp_processes_naming(temp).size();
    std::vector<std::string> left;
    std::error_code ec;
    // Only "locks" may stay in the user's folder; any other name is reported.
    for (const auto& e : std::filesystem::directory_iterator(user_folder, ec))
        if (e.path().filename() != "locks") left.push_back(e.path().filename().string());
    EXPECT_THAT(left, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(master_file));
}

}  // namespace

namespace {

// Two masters of one user, each with a slave in the same slot: a send from one reaches only its
// own slave, and one master's end ends only its own slave.
TEST(MultiViewProgram, TwoMastersOfOneUserKeepTheirOwnSlaves) {
    const std::string data = app_test::example_data("pulse.fld");
    if (data.empty()) GTEST_SKIP() << "KT_SOURCE_V is not set";
    kt_test::TempDir dir;
    kt_test::TempDir registry;
    const std::string temp = dir / "temp";
    std::filesystem::create_directories(temp);
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    const std::string client = kt_test::besideTestBinary("../bin/ktclient");
    kt::os::ProcessOptions options;
    options.environment = kt_test::childEnvironment(
        {"TMPDIR=" + temp, "KT_REGISTRY_DIR=" + registry.path()},
        {"KLTV_DEBUG=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "SLAVE_INDEX="});
    // Each master turns its view its own way and sends it after every change of it.
    const char* const turns[2] = {"0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1",
                                  "1,0,0,0, 0,0,1,0, 0,-1,0,0, 0,0,0,1"};
    // The beginning of each matrix as the slave writes it. An unturned matrix matches neither: it
    // differs from the first at number one and from the second at number six.
    const char* const seen[2] = {"mat = {0.0, 1.0, 0.0, 0.0, -1.0, 0.0",
                                 "mat = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0"};
    kt::os::Process masters[2];
    std::string master_files[2];
    // Both masters share the temporary root and the registry and run at the same time; only their
    // server, output and error files differ.
    for (int m = 0; m < 2; ++m) {
        master_files[m] = dir / ("master" + std::to_string(m) + ".dat");
        options.stdoutFile = dir / ("out" + std::to_string(m));
        options.stderrFile = dir / ("err" + std::to_string(m));
        masters[m] = kt::os::Process::start(
            {keltrova, "-offscreen", data, "-server", master_files[m], "-vcom",
             "Keltrovacontroller.MultiView.exec_slave = 1;\n"
             "Keltrova.KTviewer.Top.Xform.mat = {" + std::string(turns[m]) + "};\n"
             "Keltrovacontroller.MultiView.send_xform_all = 1;\n"},
            options);
        ASSERT_TRUE(masters[m].started());
    }
    std::string servers[2];
    for (int m = 0; m < 2; ++m) {
        ASSERT_TRUE(mvp_wait_until(
            [&] {
                // Each master starts a single slave, so the first entry is the one; its file is
                // kept for the questions below.
                const std::vector<std::string> s = mvp_slave_servers(masters[m].pid());
                if (!s.empty()) servers[m] = s[0];
                return !s.empty();
            },
            180))
            << "master " << m << " started no slave";
    }
    // Both slaves sit in the first slot of their master, so their files can differ only if each
    // master has a place of its own.
    EXPECT_NE(servers[0], servers[1]);

    // Each slave ends up with its own master's turn; asked again, once more.
    auto slave_turn = [&](int m) {
        // Asks slave m for its matrix and returns the text. The old file is removed first, so a
        // slave that does not answer cannot be credited with its earlier answer.
        const std::string xform = dir / ("xform" + std::to_string(m) + ".v");
        std::filesystem::remove(xform);
        kt::os::ProcessOptions quiet;
        quiet.stderrFile = dir / "client.err";
        kt::os::runAndWait({client, "-client", servers[m], "-v_command",
                            "$save Keltrova.KTviewer.Top.Xform > " + xform + "\n"},
                           quiet);
        return kt_test::readFile(xform);
    };
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(mvp_wait_until(
            [&] { return slave_turn(m).find(seen[m]) != std::string::npos; }, 180))
            << slave_turn(m);
    }
    // Asked again once both sends have arrived: a matrix that had gone to the wrong slave as well
    // could have replaced the right one in the meantime.
    for (int m = 0; m < 2; ++m)
        EXPECT_NE(slave_turn(m).find(seen[m]), std::string::npos) << m << ": " << slave_turn(m);

    // The first master ends: the second one's slave goes on and still answers.
    EXPECT_EQ(kt::os::runAndWait({client, "-exit", "-client", master_files[0]}), 0);
    EXPECT_EQ(masters[0].wait(120000), kt::os::ProcessState::Exited);
    EXPECT_TRUE(mvp_wait_until([&] { return mvp_slave_servers(masters[0].pid()).empty(); }, 30));
    // Gives a wrongly sent end time to take effect on the other slave; checking at once could find
    // it still running.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Exactly the one slave from before, with the same file: neither ended nor replaced by a new
    // one.
    EXPECT_EQ(mvp_slave_servers(masters[1].pid()), std::vector<std::string>{servers[1]});
    EXPECT_NE(slave_turn(1).find(seen[1]), std::string::npos) << slave_turn(1);

    EXPECT_EQ(kt::os::runAndWait({client, "-exit", "-client", master_files[1]}), 0);
    EXPECT_EQ(masters[1].wait(120000), kt::os::ProcessState::Exited);
    for (kt::os::Process& p : masters)
        if (p.state() == kt::os::ProcessState::Running) p.terminate(100);
    // Both masters' slaves have their files under this folder, so one search covers the two.
    EXPECT_TRUE(mvp_wait_until([&] { return mvp_processes_naming(temp).empty(); }, 30));
    for (int m = 0; m < 2; ++m) EXPECT_THAT(kt_test::childStderr(dir / ("err" + std::to_string(m))), IsEmpty());
}

}  // namespace
