// The program as a multi-view master with two headless slaves: the transform and the parameters
// it sends arrive, and when it ends, its slaves, their clients and every exchange file are gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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
    std::vector<int> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = kt_test::readFile(entry.path().string() + "/cmdline");
        if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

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
    const std::string temp = dir / "temp with blank";
    std::filesystem::create_directories(temp);
    const std::string master_file = dir / "master.dat";
    const std::string keltrova = kt_test::besideTestBinary("../bin/keltrova");
    const std::string client = kt_test::besideTestBinary("../bin/ktclient");

    const std::string text =
        "Keltrovacontroller.MultiView.exec_slave = 1;\n"
        "Keltrovacontroller.MultiView.exec_slave = 1;\n"
        "Keltrova.KTviewer.Top.Xform.mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};\n"
        "Keltrovacontroller.MultiView.send_xform_all = 1;\n"
        "Keltrovacontroller.pulse_fld.FLDBounds3D.Params.edges = 1;\n"
        "Keltrovacontroller.MultiView.send_param_all = 1;\n";
    kt::os::ProcessOptions options;
    options.environment = kt_test::childEnvironment(
        {"TMPDIR=" + temp, "KT_REGISTRY_DIR=" + registry.path()},
        {"KLTV_DEBUG=", "KT_V_PATH=", "XP_PATH=", "KT_DEBUG=", "SLAVE_INDEX="});
    options.stdoutFile = dir / "out";
    options.stderrFile = dir / "err";
    kt::os::Process master = kt::os::Process::start(
        {keltrova, "-offscreen", data, "-server", master_file, "-vcom", text}, options);
    ASSERT_TRUE(master.started());

    // The slaves' files lie in the user's folder of the temporary root.
    std::string user_folder;
    ASSERT_TRUE(mvp_wait_until(
        [&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(temp, ec))
                user_folder = e.path().string();
            return !user_folder.empty();
        },
        120));

    // Each slave, asked what it holds, until the sends have arrived.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string server = user_folder + "/client" + std::to_string(i) + ".dat";
        const std::string xform = dir / ("xform" + std::to_string(i) + ".v");
        const std::string params = dir / ("params" + std::to_string(i) + ".v");
        const std::string ask = "$save Keltrova.KTviewer.Top.Xform > " + xform + "\n" +
                                "$save Keltrovacontroller.pulse_fld.FLDBounds3D.Params > " +
                                params + "\n";
        const bool arrived = mvp_wait_until(
            [&] {
                std::filesystem::remove(xform);
                std::filesystem::remove(params);
                kt::os::ProcessOptions quiet;
                quiet.stderrFile = dir / "client.err";
                if (kt::os::runAndWait({client, "-client", server, "-v_command", ask}, quiet) != 0)
                    return false;
                return kt_test::readFile(xform).find("mat = {0.0, 1.0, 0.0, 0.0, -1.0, 0.0") !=
                           std::string::npos &&
                       kt_test::readFile(params).find("edges = 1;") != std::string::npos;
            },
            180);
        EXPECT_TRUE(arrived) << kt_test::readFile(xform) << kt_test::readFile(params)
                             << kt_test::readFile(dir / "client.err");
    }

    // The master is asked to end, as a user closing it: its slaves end with it.
    EXPECT_EQ(kt::os::runAndWait({client, "-exit", "-client", master_file}), 0);
    EXPECT_EQ(master.wait(120000), kt::os::ProcessState::Exited);
    if (master.state() == kt::os::ProcessState::Running) master.terminate(100);
    EXPECT_EQ(master.exitCode(), 0);
    EXPECT_THAT(kt_test::childStderr(dir / "err"), IsEmpty());

    EXPECT_TRUE(mvp_wait_until([&] { return mvp_processes_naming(temp).empty(); }, 30))
        << "still running: " << mvp_processes_naming(temp).size();
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(user_folder, ec))
        if (e.path().filename() != "locks") left.push_back(e.path().filename().string());
    EXPECT_THAT(left, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(master_file));
}

}  // namespace
