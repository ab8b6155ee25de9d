// File > Delete data in the program's main window, driven through the X server as a user drives
// it (xdotool's keys and clicks): the delete list shows the data set loaded (cell data with its methods), the user picks it
// and presses Delete, the list closes, and the viewer and the method modules' controls leave
// the main window; at the screen's own scale and at a scale factor of 2. The windows are read
// back from the X server (xcb), as the user sees them.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/image.h"
#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/window_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using window_test::differing;
using window_test::find_in_path;
using app_pictures::Picture;
using Clock = std::chrono::steady_clock;

// Pixels of the view's dark background: there once the viewer has drawn, gone with it. (Pure
// black is a window not drawn yet; the panels are grey.)
int delete_view_pixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto c = p.rgb(x, y);
            const int sum = c[0] + c[1] + c[2];
            n += sum > 30 && sum < 200 && c[2] > c[0] ? 1 : 0;
        }
    return n;
}

class WindowDelete : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        xdotool_ = find_in_path("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "needs xdotool to press keys and click";
        conn_ = xcb_connect(display, nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    }
    void TearDown() override {
        if (program_.started() && program_.poll() == kt::os::ProcessState::Running)
            program_.terminate(1000);
        if (conn_) xcb_disconnect(conn_);
    }
    int scale() const { return GetParam(); }

    kt::os::ProcessOptions options(const std::string& out) {
        kt::os::ProcessOptions o;
        o.workingFolder = dir_.path();
        o.stdoutFile = (fs::path(dir_.path()) / out).string();
        o.stderrFile = (fs::path(dir_.path()) / (out + ".err")).string();
        o.environment = kt_test::childEnvironment(
            {"KT_REGISTRY_DIR=" + registry_.path(), "XP_DEFAULT_RENDERER=SW", "XP_LANG=C",
             "QT_SCALE_FACTOR=" + std::to_string(scale())},
            // The user answers the dialogs here, not the tests' scripted answer.
            {"QT_QPA_PLATFORM=", "KT_DIALOG_ANSWER="});
        return o;
    }
    std::string err() { return kt_test::readFile(fs::path(dir_.path()) / "run.err"); }

    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        kt::os::Process p = kt::os::Process::start(args, options("xdotool.out"));
        if (!p.started() || p.wait(30000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return {};
        }
        return kt_test::readFile(fs::path(dir_.path()) / "xdotool.out");
    }
    std::vector<std::string> windows_named(const std::string& name) {
        std::vector<std::string> ids;
        std::stringstream out(xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
        std::string id;
        while (std::getline(out, id))
            if (!id.empty()) ids.push_back(id);
        return ids;
    }
    std::string wait_for_window(const std::string& name) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            const std::vector<std::string> ids = windows_named(name);
            if (!ids.empty()) return ids.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }
    bool wait_gone(const std::string& name) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (windows_named(name).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // The titles of the program's windows other than `shell`.
    std::string other_windows(const std::string& shell) {
        std::string titles;
        std::stringstream out(xdotool({"search", "--onlyvisible", "--class", "keltrova"}));
        std::string id;
        while (std::getline(out, id)) {
            if (id.empty() || id == shell) continue;
            std::string name = xdotool({"getwindowname", id});
            if (!name.empty() && name.back() == '\n') name.pop_back();
            titles += "\"" + name + "\" ";
        }
        return titles;
    }

    // A window's content as the X server holds it.
    Picture grab(const std::string& id) {
        Picture p;
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (!g) return p;
        const int wd = g->width, ht = g->height;
        std::free(g);
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(wd), uint16_t(ht), ~0u),
            nullptr);
        if (!r) return p;
        const uint8_t* px = xcb_get_image_data(r);
        if (xcb_get_image_data_length(r) >= wd * ht * 4) {
            p.width = wd;
            p.height = ht;
            p.argb.resize(size_t(4) * wd * ht);
            for (int i = 0; i < wd * ht; ++i) {  // BGRX
                p.argb[4 * i] = 255;
                p.argb[4 * i + 1] = px[4 * i + 2];
                p.argb[4 * i + 2] = px[4 * i + 1];
                p.argb[4 * i + 3] = px[4 * i];
            }
        }
        std::free(r);
        return p;
    }
    // The window once it has stopped changing (and satisfies `wanted`), or the last one.
    template <class Wanted>
    Picture settled(const std::string& id, Wanted wanted) {
        const auto end = Clock::now() + std::chrono::seconds(180);
        Picture last = grab(id);
        int still = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Picture now = grab(id);
            still = differing(now, last) == 0 ? still + 1 : 0;
            last = now;
            if (still >= 3 && wanted(now)) break;
        }
        return last;
    }
    void keep(const Picture& p, const std::string& name) {
        const char* shots = std::getenv("KT_SESSION_SHOTS");
        if (!shots || !*shots || p.width <= 0) return;
        const int dims[2] = {p.width, p.height};
        const std::string file =
            (fs::path(shots) / ("delete_scale" + std::to_string(scale()) + "_" + name + ".png")).string();
        UTILwrite_image(dims, p.argb.data(), file.c_str(), 0);
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    kt::os::Process program_;
    std::string xdotool_;
    xcb_connection_t* conn_ = nullptr;
};

TEST_P(WindowDelete, DeleteDataFromTheFileMenuTakesTheViewerAndMethods) {
    const int s = scale();
    const char* v = std::getenv("KT_SOURCE_V");
    ASSERT_NE(v, nullptr);
    const fs::path data = fs::path(v).parent_path() / "examples" / "data" / "beam.inp";
    program_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                      options("run"));
    ASSERT_TRUE(program_.started());
    const std::string shell = wait_for_window("Keltrova");
    ASSERT_FALSE(shell.empty()) << err();
    const Picture loaded =
        settled(shell, [s](const Picture& p) { return delete_view_pixels(p) > 20000 * s * s; });
    keep(loaded, "1_loaded");
    ASSERT_GT(delete_view_pixels(loaded), 20000 * s * s) << "the data did not show\n" << err();
    ASSERT_EQ(other_windows(shell), "") << "a box came up on opening the data\n" << err();

    // File > Delete data, by the menus' keys.
    xdotool({"windowfocus", "--sync", shell, "key", "alt+f"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    xdotool({"key", "d"});
    const std::string list = wait_for_window("Delete File Items");
    ASSERT_FALSE(list.empty()) << "File > Delete data showed no list\n" << err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // The data set picked in the list, then Delete.
    xdotool({"mousemove", "--window", list, std::to_string(40 * s), std::to_string(42 * s),
             "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Picture picked = grab(list);
    keep(picked, "2_list");
    // The row of the data set shows the selection's colour.
    int selected = 0;
    for (int y = 30 * s; y < 55 * s && y < picked.height; ++y)
        for (int x = 12 * s; x < 90 * s && x < picked.width; ++x) {
            const auto c = picked.rgb(x, y);
            selected += c[2] > c[0] + 60 ? 1 : 0;
        }
    EXPECT_GT(selected, 100 * s * s) << "the data set was not shown selected in the list";
    xdotool({"mousemove", "--window", list, std::to_string(50 * s), std::to_string(287 * s),
             "click", "1"});
    ASSERT_TRUE(wait_gone("Delete File Items")) << "the list stayed after its last entry went";

    // The viewer went with the data, and the method modules' controls with it: the main
    // window holds its panels' grey only.
    const Picture emptied =
        settled(shell, [s](const Picture& p) { return delete_view_pixels(p) < 500 * s * s; });
    keep(emptied, "3_deleted");
    EXPECT_LT(delete_view_pixels(emptied), 500 * s * s) << err();
    EXPECT_EQ(other_windows(shell), "") << "a box came up on deleting the data\n" << err();
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowDelete, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
