// A user's session with the program's windows, driven through the X server as a user drives
// them (xdotool's keys and clicks) and read back from it (xcb) as the user sees them: the
// fixture the window tests of the application share. Its cases need an X display and xdotool;
// ctest runs them under xvfb-run, elsewhere they skip. The parameter is Qt's scale factor.
// Set KT_SESSION_SHOTS to a folder to keep the screenshots that `keep` is given.
#pragma once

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

namespace window_test {

class XSession : public ::testing::TestWithParam<int> {
  protected:
    using Picture = app_pictures::Picture;
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display (app_tests.xvfb runs it)";
        xdotool_ = find_in_path("xdotool");
        if (xdotool_.empty()) GTEST_SKIP() << "needs xdotool to press keys and click";
        conn_ = xcb_connect(display, nullptr);
        ASSERT_EQ(xcb_connection_has_error(conn_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    void TearDown() override {
        if (conn_) xcb_disconnect(conn_);
    }

    int scale() const { return GetParam(); }

    // A program run in the session's folder with the user's settings of its own and the
    // software renderer; the user answers the dialogs, not the tests' scripted answer.
    kt::os::ProcessOptions options(const std::string& out,
                                   const std::vector<std::string>& more = {}) {
        kt::os::ProcessOptions o;
        o.workingFolder = dir_.path();
        o.stdoutFile = (std::filesystem::path(dir_.path()) / out).string();
        o.stderrFile = (std::filesystem::path(dir_.path()) / (out + ".err")).string();
        std::vector<std::string> set = {"KT_REGISTRY_DIR=" + registry_.path(),
                                        "XP_DEFAULT_RENDERER=SW",
                                        "QT_SCALE_FACTOR=" + std::to_string(scale())};
        set.insert(set.end(), more.begin(), more.end());
        o.environment = kt_test::childEnvironment(set, {"QT_QPA_PLATFORM=", "KT_DIALOG_ANSWER="});
        return o;
    }
    // What a program started with options(out) wrote on standard error.
    std::string err(const std::string& out) {
        return kt_test::readFile(std::filesystem::path(dir_.path()) / (out + ".err"));
    }

    // Runs xdotool with the arguments → its standard output.
    std::string xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        kt::os::Process p = kt::os::Process::start(args, options("xdotool.out"));
        if (!p.started() || p.wait(30000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return {};
        }
        return kt_test::readFile(std::filesystem::path(dir_.path()) / "xdotool.out");
    }
    // The windows whose title is exactly `name`.
    std::vector<std::string> windows_named(const std::string& name) {
        std::vector<std::string> ids;
        std::stringstream out(xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
        std::string id;
        while (std::getline(out, id))
            if (!id.empty()) ids.push_back(id);
        return ids;
    }
    // The first window named `name` other than `besides`, once it shows (a program built with
    // the sanitizers may take minutes to start on a loaded machine); "" after `seconds`.
    std::string wait_for_window(const std::string& name, const std::string& besides = {},
                                int seconds = 60) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            for (const std::string& id : windows_named(name))
                if (id != besides) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }
    // Whether the window `id` named `name` (any window of that name when `id` is empty) has gone
    // within a minute.
    bool wait_gone(const std::string& id, const std::string& name) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            const std::vector<std::string> ids = windows_named(name);
            if (id.empty() ? ids.empty() : std::find(ids.begin(), ids.end(), id) == ids.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    // The titles of the program's windows on the screen other than `shell`: a box that asks or
    // tells the user something.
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
    Picture grab_window(const std::string& id) {
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (!g) return {};
        const int wd = g->width, ht = g->height;
        std::free(g);
        return grab(w, 0, 0, wd, ht);
    }
    // A part of the screen, from (x0, y0) to (x1, y1).
    Picture grab_screen(int x0, int y0, int x1, int y1) {
        return grab(root_, x0, y0, x1 - x0, y1 - y0);
    }
    // The picture once it satisfies `wanted` and has not changed for `still` grabs in a row
    // (0.3 s apart), or the last one after `seconds`.
    template <class Take, class Wanted>
    Picture settled(Take take, Wanted wanted, int seconds, int still_needed = 3) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        Picture last = take();
        int still = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Picture now = take();
            still = differing(now, last) == 0 ? still + 1 : 0;
            last = now;
            if (still >= still_needed && wanted(now)) break;
        }
        return last;
    }
    // Writes the picture to KT_SESSION_SHOTS (when set) as "<prefix>scale<N>_<name>.png".
    void keep(const Picture& p, const std::string& prefix, const std::string& name) {
        const char* shots = std::getenv("KT_SESSION_SHOTS");
        if (!shots || !*shots || p.width <= 0) return;
        const int dims[2] = {p.width, p.height};
        const std::string file = (std::filesystem::path(shots) /
                                  (prefix + "scale" + std::to_string(scale()) + "_" + name + ".png"))
                                     .string();
        UTILwrite_image(dims, p.argb.data(), file.c_str(), 0);
    }

    kt_test::TempDir dir_;
    kt_test::TempDir registry_;
    std::string xdotool_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;

  private:
    Picture grab(xcb_drawable_t d, int x, int y, int w, int h) {
        Picture p;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            conn_,
            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, int16_t(x), int16_t(y),
                          uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        if (!r) return p;
        const uint8_t* px = xcb_get_image_data(r);
        if (xcb_get_image_data_length(r) >= w * h * 4) {
            p.width = w;
            p.height = h;
            p.argb.resize(size_t(4) * w * h);
            for (int i = 0; i < w * h; ++i) {  // BGRX on the 24-bit screen
                p.argb[4 * i] = 255;
                p.argb[4 * i + 1] = px[4 * i + 2];
                p.argb[4 * i + 2] = px[4 * i + 1];
                p.argb[4 * i + 3] = px[4 * i];
            }
        }
        std::free(r);
        return p;
    }
};

}  // namespace window_test
