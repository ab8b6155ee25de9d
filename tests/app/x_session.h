// A user's session with the program's windows, driven through the X server as a user drives
// them (xdotool's keys and clicks) and read back from it (xcb) as the user sees them: the
// fixture the window tests of the application share. Its cases need an X display and xdotool;
// ctest runs them under xvfb-run, elsewhere they skip. The parameter is Qt's scale factor.
// Set KT_SESSION_SHOTS to a folder to keep the screenshots that `keep` is given.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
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
        conn_ = connect_display(display);
        ASSERT_EQ(xcb_connection_has_error(conn_), 0)
            << "the X display " << display << " does not answer";
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    void TearDown() override {
        if (conn_) xcb_disconnect(conn_);
    }

    // The parameter's units; a fixture may count variants of its own in the tens.
    int scale() const { return GetParam() % 10; }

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
            if (id.empty() || id == shell || !top_level(id)) continue;
            std::string name = xdotool({"getwindowname", id});
            if (!name.empty() && name.back() == '\n') name.pop_back();
            titles += "\"" + name + "\" ";
        }
        return titles;
    }

    // Whether the window `id` is one of the screen's own (not a part of another window, such
    // as the native window a view draws on): one the window manager looks after (it marks them
    // with WM_STATE and frames them), or a child of the screen's root where none runs.
    bool top_level(const std::string& id) {
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_property_reply_t* state = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, atom("WM_STATE"), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool managed = state && state->type != XCB_ATOM_NONE;
        std::free(state);
        if (managed) return true;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
        if (!t) return false;
        const bool top = t->parent == root_;
        std::free(t);
        return top;
    }
    // Whether the window `id` is there and shown.
    bool shown(const std::string& id) {
        if (id.empty()) return false;
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            conn_, xcb_get_window_attributes(conn_, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    // Where the inside of the window `id` (its frame left out) begins on the screen: a window
    // manager frames the windows and places them as it likes.
    std::array<int, 2> screen_corner(const std::string& id) {
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr);
        const std::array<int, 2> at = t ? std::array<int, 2>{t->dst_x, t->dst_y}
                                        : std::array<int, 2>{0, 0};
        std::free(t);
        return at;
    }
    // The screen's size in pixels.
    std::array<int, 2> screen_size() {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        return {s->width_in_pixels, s->height_in_pixels};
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
    // A part of the window `id` as the screen shows it, from (x0, y0) to (x1, y1) of its
    // inside, cut to what the screen shows.
    Picture grab_in(const std::string& id, int x0, int y0, int x1, int y1) {
        const std::array<int, 2> at = screen_corner(id), screen = screen_size();
        const int sx0 = std::max(0, at[0] + x0), sy0 = std::max(0, at[1] + y0);
        const int sx1 = std::min(screen[0], at[0] + x1), sy1 = std::min(screen[1], at[1] + y1);
        if (sx1 <= sx0 || sy1 <= sy0) return {};
        return grab_screen(sx0, sy0, sx1, sy1);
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
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // What the window manager sends when the user clicks the window's close button.
    void close_button(const std::string& id) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(std::stoul(id));
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn_, 0, ev.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
    }
    // What the window manager does when the user clicks the window's maximise button.
    void maximise_button(const std::string& id) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(std::stoul(id));
        ev.type = atom("_NET_WM_STATE");
        ev.data.data32[0] = 1;  // add
        ev.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        ev.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        ev.data.data32[3] = 1;  // asked by the user's tool
        xcb_send_event(conn_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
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
    // A connection to the display. A server that has just seen its last client go may refuse
    // the next one while it starts afresh: asked again for up to ten seconds.
    static xcb_connection_t* connect_display(const char* display) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            xcb_connection_t* c = xcb_connect(display, nullptr);
            if (xcb_connection_has_error(c) == 0 || Clock::now() >= end) return c;
            xcb_disconnect(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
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

// A picture of one flat colour: a window not painted yet, or painted over while the program is
// busy, rather than a view with something in it.
inline bool session_blank(const app_pictures::Picture& p) {
    if (p.width <= 0) return true;
    app_pictures::Picture flat = p;
    const auto c = p.rgb(0, 0);
    for (int i = 0; i < p.width * p.height; ++i) {
        flat.argb[4 * i + 1] = uint8_t(c[0]);
        flat.argb[4 * i + 2] = uint8_t(c[1]);
        flat.argb[4 * i + 3] = uint8_t(c[2]);
    }
    return differing(p, flat) < 100;
}

// A session in the program's main window: its file dialogs answered from the keyboard, its
// method bar and view read from the screen, its methods chosen by name from the Methods menu.
// The sample data (examples/) is linked into the session's folder.
class MainWindowSession : public XSession {
  protected:
    void SetUp() override {
        XSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const char* v = std::getenv("KT_SOURCE_V");
        ASSERT_NE(v, nullptr);
        std::filesystem::create_directory_symlink(
            std::filesystem::path(v).parent_path() / "examples",
            std::filesystem::path(dir_.path()) / "examples");
    }

    // Types the text into the window that has the focus, then Enter until `id` closes (a
    // completion list of the file dialog may take the first one). A loaded machine may map the
    // dialog before its field takes the keys: after two Enters that left it open, the field's
    // text is typed over once more.
    bool answer(const std::string& id, const std::string& name, const std::string& text) {
        const auto open = [&] {
            const std::vector<std::string> ids = windows_named(name);
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        xdotool({"windowfocus", "--sync", id});
        xdotool({"type", "--delay", "20", text});
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                if (!open()) return true;
                xdotool({"windowfocus", "--sync", id});
                xdotool({"key", "ctrl+a"});
                xdotool({"type", "--delay", "20", text});
            }
            xdotool({"key", "Return"});
            // A busy program may take a while to take the dialog down: a second Enter then
            // would land in the main window.
            const auto end = Clock::now() + std::chrono::seconds(i < 3 ? 15 : 60);
            while (Clock::now() < end) {
                if (!open()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        return false;
    }

    // The program's main window: its caption is the program's name, after the name of the file
    // open in it ("pulse.fld \u2014 Keltrova"); a box captioned "Keltrova" matches it too.
    static constexpr const char* kShellCaption = "(.+ \u2014 )?Keltrova";
    std::string wait_for_shell() { return wait_for_window(kShellCaption, {}, 300); }
    // The main window the pictures below are taken of: the one wait_for_shell finds, found
    // again once it has gone (a case may end the program and start it anew).
    std::string main_window() {
        if (!shown(main_) || !top_level(main_)) main_ = wait_for_shell();
        return main_;
    }
    // A part of the main window as the screen shows it, from (x0, y0) to (x1, y1) of its inside,
    // and no further down than `above_bottom` over its lower edge.
    Picture grab_main(int x0, int y0, int x1, int y1, int above_bottom = 0) {
        const std::string id = main_window();
        if (id.empty()) return {};
        const xcb_window_t w = static_cast<xcb_window_t>(std::stoul(id));
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (!g) return {};
        x1 = std::min(x1, int(g->width));
        y1 = std::min(y1, int(g->height) - above_bottom);
        std::free(g);
        return grab_in(id, x0, y0, x1, y1);
    }
    // The method bar as it is on the screen: blank until the data's network is built.
    Picture method_bar() { return grab_main(0, 30 * scale(), 250 * scale(), 200 * scale()); }

    // The view area as it is on the screen: the main window's part right of the method bar
    // and control panel, below the menu bar and above the status line (which with the resize
    // grip would make a window not drawn yet look drawn).
    Picture view() {
        const int s = scale();
        return grab_main(270 * s, 30 * s, 790 * s, 540 * s, 24 * s);
    }
    // The view once it satisfies `wanted` and has stayed the same for two and a half seconds
    // (a loaded machine may leave a redraw pending for a second), or the last one after a
    // minute and a half (or `seconds`: a program built with the sanitizers may take minutes to
    // read a session on a loaded machine).
    template <class Wanted>
    Picture settled_view(Wanted wanted, int seconds = 90) {
        return settled([this] { return view(); }, wanted, seconds, 8);
    }
    std::string main_;  // the main window last found, for main_window()

    // The names of the data file's methods in the order of the Methods menu and the method bar,
    // as the program gives them without windows.
    std::vector<std::string> method_labels(const std::string& data) {
        std::string vcom;
        for (int i = 0; i < 64; ++i)
            vcom += "$int Keltrovacontroller.UI.MethodsMenu.cmdList[" + std::to_string(i) +
                    "].label\n";
        kt::os::Process p = kt::os::Process::start(
            {kt_test::besideTestBinary("../bin/keltrova"), "-offscreen", data, "-vcom",
             vcom + "$quit"},
            options("labels"));
        if (!p.started() || p.wait(300000) != kt::os::ProcessState::Exited) {
            p.terminate(100);
            return {};
        }
        std::vector<std::string> labels;
        std::stringstream out(
            kt_test::readFile(std::filesystem::path(dir_.path()) / "labels"));
        for (std::string line; std::getline(out, line);) labels.push_back(line);
        return labels;
    }

    // Switches the method `name` of `labels` from the Methods menu: opened from the keyboard
    // (Alt+M) with its first entry chosen, the arrow keys down to the name, Enter switching it
    // → false when the data has no such method.
    bool choose_method(const std::string& shell, const std::vector<std::string>& labels,
                       const std::string& name) {
        const auto at = std::find(labels.begin(), labels.end(), name);
        if (at == labels.end()) return false;
        // The arrow keys go once the menu is on the screen: a busy program may open it seconds
        // after Alt+M.
        const auto program_windows = [&] {
            std::vector<std::string> ids;
            std::stringstream out(xdotool({"search", "--onlyvisible", "--class", "keltrova"}));
            for (std::string id; std::getline(out, id);)
                if (!id.empty()) ids.push_back(id);
            return ids;
        };
        const std::vector<std::string> before = program_windows();
        xdotool({"windowfocus", "--sync", shell, "key", "alt+m"});
        const auto end = Clock::now() + std::chrono::seconds(20);
        for (bool open = false; !open && Clock::now() < end;) {
            for (const std::string& id : program_windows())
                open = open || std::find(before.begin(), before.end(), id) == before.end();
            if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::vector<std::string> keys{"sleep", "0.3", "key", "--delay", "50"};
        for (auto i = labels.begin(); i != at; ++i) keys.emplace_back("Down");
        keys.emplace_back("Return");
        xdotool(keys);
        return true;
    }
};

}  // namespace window_test
