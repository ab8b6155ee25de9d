// Stopping long work in the program's main window as a user does, while the view draws a large
// isosurface (switched on from the Methods menu): the progress after the window's caption moves
// as the view draws; Escape in that stage ends the work at once, the view keeping a whole
// picture (the one it had, or the new one drawn whole), never a part of one, and no box comes
// up; the window's close in that stage ends the work at once too and asks its question. At the
// screen's own scale and at a scale factor of 2.
//
// The main window's status line is hidden, so that the progress shows after its caption, where
// it can be read as text.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run (app_tests.xvfb.stop);
// elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "tests/app/app_pictures.h"
#include "tests/app/x_session.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using app_pictures::Picture;
using window_test::differing;
using window_test::session_blank;
using Clock = std::chrono::steady_clock;

// A volume of n^3 densities between 0 and 1 (a gyroid-like pattern): its isosurface at the
// middle level is a surface of about a million triangles.
void stop_volume(const fs::path& file, int n) {
    std::ofstream out(file, std::ios::binary);
    out << "# ZIV field file\nndim = 3\ndim1 = " << n << "\ndim2 = " << n << "\ndim3 = " << n
        << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\n\f\f";
    std::vector<float> s(static_cast<size_t>(n)), c(static_cast<size_t>(n)),
        row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        s[size_t(i)] = float(std::sin(12.0 * i / n));
        c[size_t(i)] = float(std::cos(12.0 * i / n));
    }
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i)
                row[size_t(i)] = 0.5f + 0.25f * (s[size_t(i)] * c[size_t(j)] +
                                                 s[size_t(j)] * c[size_t(k)] +
                                                 s[size_t(k)] * c[size_t(i)]);
            out.write(reinterpret_cast<const char*>(row.data()),
                      std::streamsize(row.size() * sizeof(float)));
        }
}

// What the caption showed during one piece of work.
struct Followed {
    double drawing_at = -1;  // seconds from the start of the following to the surface's drawing
    double ended_at = -1;    // to the plain caption again
    std::set<std::string> drawing_texts;  // the captions seen while the view drew
    std::string seen;                     // every caption in turn, with its time
};

class StopWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        if (run_.started() && run_.poll() == kt::os::ProcessState::Running) run_.terminate(1000);
        XSession::TearDown();
    }
    void keep(const Picture& p, const std::string& name) { XSession::keep(p, "stop_", name); }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // The window's caption as the window manager reads it (UTF-8).
    std::string caption(const std::string& id) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn_,
            xcb_get_property(conn_, 0, static_cast<xcb_window_t>(std::stoul(id)),
                             atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
            nullptr);
        std::string text;
        if (r) {
            text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                        size_t(xcb_get_property_value_length(r)));
            std::free(r);
        }
        return text;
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

    // Follows the caption of the main window through the work that has just been asked for:
    // `at_drawing` runs once the caption says the view draws the surface (the object's name;
    // the view's own start comes before it); the following ends when the caption is the plain
    // one again after the work (or after `seconds`).
    Followed follow(const std::string& shell, const std::function<void()>& at_drawing,
                    int seconds = 300) {
        Followed f;
        const auto start = Clock::now();
        const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        bool worked = false;
        std::string last;
        while (since() < seconds) {
            // A menu that opened too late for the keys switched nothing.
            if (!worked && since() > 30) break;
            const std::string text = caption(shell);
            if (text != last) f.seen += std::to_string(since()) + " \"" + text + "\"\n";
            last = text;
            // The caption shows the progress after the window's own caption ("... 40%").
            const bool progress = !text.empty() && text.back() == '%';
            if (progress) worked = true;
            const bool drawing = text.find("Isosurface ") != std::string::npos ||
                                 text.find("Drawing the view") != std::string::npos;
            if (drawing) f.drawing_texts.insert(text);
            if (text.find("Isosurface ") != std::string::npos) {
                if (f.drawing_at < 0) {
                    f.drawing_at = since();
                    if (at_drawing) at_drawing();
                }
            }
            if (worked && !text.empty() && !progress) {
                f.ended_at = since();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return f;
    }

    // The Isosurface method switched on from the Methods menu, the work that follows followed
    // (the menu asked again when the keys came before it opened on a busy machine).
    Followed switch_on(const std::string& shell, const std::function<void()>& at_drawing) {
        Followed f;
        for (int attempt = 0; attempt < 2 && f.ended_at < 0 && f.drawing_at < 0; ++attempt) {
            EXPECT_TRUE(choose_method(shell, labels_, "Isosurface"));
            f = follow(shell, at_drawing);
        }
        return f;
    }

    // The Isosurface method switched from the Methods menu, the view once it has settled on a
    // picture `wanted` accepts.
    template <class Wanted>
    Picture switch_iso(const std::string& shell, Wanted wanted) {
        EXPECT_TRUE(choose_method(shell, labels_, "Isosurface"));
        Picture p = settled_view(wanted, 120);
        if (!wanted(p)) {
            EXPECT_TRUE(choose_method(shell, labels_, "Isosurface"));
            p = settled_view(wanted, 300);
        }
        return p;
    }

    std::vector<std::string> labels_;
    kt::os::Process run_;
};

TEST_P(StopWindow, EscapeAndTheCloseActAtOnceWhileTheViewDraws) {
    const fs::path data = fs::path(dir_.path()) / "volume.fld";
    stop_volume(data, 240);
    labels_ = method_labels(data.string());
    ASSERT_FALSE(labels_.empty()) << err("labels");
    run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string(),
                                   "-vcom", "Keltrovacontroller.UI.shell.showStatusBar = 0;"},
                                  options("run"));
    ASSERT_TRUE(run_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("run");
    const Picture bounds = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    keep(bounds, "0_bounds");
    ASSERT_FALSE(session_blank(bounds)) << "the data did not show\n" << err("run");

    // Left alone, the surface is computed and drawn; while the view draws, its progress moves.
    const Followed whole_run = switch_on(shell, {});
    ASSERT_GT(whole_run.drawing_at, 0) << "the caption never told of the drawing\n" << err("run");
    ASSERT_GT(whole_run.ended_at, 0) << "the work did not end\n" << err("run");
    int surface_steps = 0;  // captions of the surface's drawing, each with its own percentage
    for (const std::string& t : whole_run.drawing_texts)
        surface_steps += t.find("Isosurface ") != std::string::npos;
    EXPECT_GE(surface_steps, 2) << "the progress did not move:\n" << whole_run.seen;
    const Picture whole = settled_view(
        [&](const Picture& p) { return differing(p, bounds) > 1000 && !session_blank(p); }, 120);
    keep(whole, "1_whole");
    EXPECT_GT(differing(whole, bounds), 1000) << "the surface did not show\n" << err("run");

    // Switched off and on again and left alone: how long the surface's drawing takes then.
    switch_iso(shell, [&](const Picture& p) { return app_pictures::agree(p, bounds); });
    const Followed redrawn = switch_on(shell, {});
    ASSERT_GT(redrawn.drawing_at, 0) << err("run");
    ASSERT_GT(redrawn.ended_at, 0) << "the work did not end\n" << err("run");
    const double drawing = redrawn.ended_at - redrawn.drawing_at;
    EXPECT_TRUE(app_pictures::agree(
        settled_view([&](const Picture& p) { return app_pictures::agree(p, whole); }, 120), whole));

    // Once more, Escape while the view draws: the work ends at once (well before the whole
    // drawing would have), without a box, and the view shows a whole picture.
    switch_iso(shell, [&](const Picture& p) { return app_pictures::agree(p, bounds); });
    const Followed escaped = switch_on(shell, [&] { xdotool({"key", "Escape"}); });
    ASSERT_GT(escaped.drawing_at, 0) << err("run");
    ASSERT_GT(escaped.ended_at, 0) << "the work did not end\n" << err("run");
    const double stop = escaped.ended_at - escaped.drawing_at;
    EXPECT_LT(stop, std::min(drawing / 2, 5.0))
        << "Escape took " << stop << " s; the whole drawing takes " << drawing << " s:\n"
        << redrawn.seen << "and with Escape:\n" << escaped.seen;
    const Picture after = settled_view([](const Picture&) { return true; }, 30);
    keep(after, "2_escaped");
    EXPECT_TRUE(app_pictures::agree(after, bounds) || app_pictures::agree(after, whole))
        << "the view shows part of a picture after the stop";
    EXPECT_TRUE(windows_named("Error").empty()) << "the user's stop raised an error box";
    EXPECT_EQ(err("run").find("no isosurface created"), std::string::npos) << err("run");

    // The next drawing is whole.
    switch_iso(shell, [&](const Picture& p) { return app_pictures::agree(p, bounds); });
    const Picture again = switch_iso(shell, [&](const Picture& p) {
        return differing(p, bounds) > 1000 && !session_blank(p);
    });
    keep(again, "3_again");
    EXPECT_TRUE(app_pictures::agree(again, whole)) << "the surface was not drawn whole again";

    // Off and on once more, the close while the view draws: the work ends at once and the
    // close asks about the unsaved work.
    switch_iso(shell, [&](const Picture& p) { return app_pictures::agree(p, bounds); });
    const Followed closed = switch_on(shell, [&] { close_button(shell); });
    ASSERT_GT(closed.drawing_at, 0) << err("run");
    ASSERT_GT(closed.ended_at, 0) << "the work did not end\n" << err("run");
    const double close = closed.ended_at - closed.drawing_at;
    EXPECT_LT(close, std::min(drawing / 2, 5.0))
        << "the close took " << close << " s; the whole drawing takes " << drawing << " s:\n"
        << redrawn.seen << "and with the close:\n" << closed.seen;
    const std::string box = wait_for_window("Keltrova", shell, 60);
    ASSERT_FALSE(box.empty()) << "the close asked nothing\n" << err("run");
    xdotool({"windowfocus", "--sync", box, "key", "alt+d"});
    EXPECT_EQ(run_.wait(60000), kt::os::ProcessState::Exited) << "Discard did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Scales, StopWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace
