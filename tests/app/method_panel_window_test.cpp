// The method bar and the control panel in the program's main window as a user meets them, on
// the swirl (a flow and the density it carries): in a window as large as the screen the bar
// shows more rows than in a small one and no label is cut; a method switched on from the
// Methods menu shows its frame of controls at the top of the control panel, and switched off
// again leaves the frame that was there before at the top, with no gap. At the screen's own
// scale and at a scale factor of 2.
//
// Needs an X display and xdotool: ctest runs these cases under xvfb-run
// (app_tests.xvfb.methods); elsewhere they skip. Set KT_SESSION_SHOTS to a folder to keep the
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// The left column of the main window, where the method bar stands over the control panel.
constexpr int kMethodColumnWidth = 250;

class MethodPanelWindow : public window_test::MainWindowSession {
  protected:
    void TearDown() override {
        if (run_.started() && run_.poll() == kt::os::ProcessState::Running) run_.terminate(1000);
        XSession::TearDown();
    }

    Picture column() {
        return grab_main(0, 0, kMethodColumnWidth * scale(), 1024);
    }

    // The tops of the method bar's check boxes, from the first down, one row apart: white
    // squares on the panel's grey in a column through their middles.
    std::vector<int> bar_rows(const Picture& p) const {
        const int s = scale();
        const int x = 12 * s;
        std::vector<int> runs;
        int start = -1;
        for (int y = 0; y < p.height; ++y) {
            const std::array<int, 3> c = p.rgb(x, y);
            const bool white = std::min({c[0], c[1], c[2]}) >= 250;
            if (white && start < 0) start = y;
            if (!white && start >= 0) {
                if (y - start >= 4 * s) runs.push_back(start);
                start = -1;
            }
        }
        std::vector<int> rows;
        for (int y : runs) {
            if (!rows.empty() && std::abs(y - rows.back() - 24 * s) > 3 * s) {
                if (rows.size() > 2) break;
                rows.clear();  // not yet the bar: the menu bar's edge and the like
            }
            rows.push_back(y);
        }
        return rows;
    }

    // The right end of the bar's labels: the rightmost dark pixel of its rows.
    int labels_end(const Picture& p, const std::vector<int>& rows) const {
        const int s = scale();
        int end = 0;
        for (int y = std::max(0, rows.front() - 6 * s);
             y < std::min(p.height, rows.back() + 18 * s); ++y)
            for (int x = 24 * s; x < 236 * s; ++x) {
                const std::array<int, 3> c = p.rgb(x, y);
                if (std::max({c[0], c[1], c[2]}) < 100) end = std::max(end, x);
            }
        return end;
    }

    // The top of the control panel: the part of the column under the bar (past the row after
    // its last whole one, which may show in part), as high as a frame of controls.
    Picture panel_top(const std::vector<int>& rows) {
        const int s = scale();
        const int y = rows.back() + 34 * s;
        return grab_main(0, y, 240 * s, y + 110 * s);
    }

    kt::os::Process run_;
};

TEST_P(MethodPanelWindow, TheBarShowsEveryLabelAndTheMethodSwitchedOnShowsItsFrameOnTop) {
    const int s = scale();
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "swirl.fld";
    const std::vector<std::string> labels = method_labels(data.string());
    ASSERT_FALSE(labels.empty()) << err("labels");
    ASSERT_NE(std::find(labels.begin(), labels.end(), "Nested isosurfaces"), labels.end());

    run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                  options("program"));
    ASSERT_TRUE(run_.started());
    const std::string shell = wait_for_shell();
    ASSERT_FALSE(shell.empty()) << err("program");
    const Picture opened = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    ASSERT_FALSE(session_blank(opened)) << "the data did not show\n" << err("program");
    const Picture small_column = column();
    XSession::keep(small_column, "methods_", "0_small");
    const std::vector<int> small = bar_rows(small_column);
    ASSERT_GE(small.size(), 3u) << "no method bar found";

    // The window as large as the screen: maximised, as by its frame's button.
    maximise_button(shell);
    const Picture large = settled(
        [this] { return column(); },
        [&](const Picture& p) { return s > 1 || bar_rows(p).size() > small.size(); }, 60);
    XSession::keep(large, "methods_", "1_large");
    const std::vector<int> rows = bar_rows(large);
    ASSERT_GE(rows.size(), 3u) << "no method bar found";
    // At a scale of 2 the screen is no larger than the window was.
    if (s == 1) {
        EXPECT_GE(rows.size(), 14u) << "a window as large as the screen gives the bar "
                                    << rows.size() << " rows; a small one " << small.size();
    }
    EXPECT_GE(rows.size(), small.size());

    // The bar scrolled down to the long labels ("Bird's-eye texture", "Nested isosurfaces"):
    // each is whole, reaching well past the 120 points a label once had.
    const std::array<int, 2> at = screen_corner(shell);
    xdotool({"mousemove", std::to_string(at[0] + 100 * s), std::to_string(at[1] + rows[1] + 6 * s),
             "click", "--repeat", "2", "--delay", "200", "5"});
    const Picture scrolled = settled([this] { return column(); },
                                     [&](const Picture& p) { return differing(p, large) > 0; }, 30);
    XSession::keep(scrolled, "methods_", "2_scrolled");
    const std::vector<int> scrolled_rows = bar_rows(scrolled);
    ASSERT_GE(scrolled_rows.size(), 3u);
    EXPECT_GT(labels_end(scrolled, scrolled_rows), 128 * s)
        << "the longest labels end at " << labels_end(scrolled, scrolled_rows) / s;

    // Bounds is on from the start: its frame heads the control panel. Isosurface switched on
    // from the Methods menu puts its own frame there, and shows the density's ball.
    const Picture bounds_on_top = panel_top(rows);
    XSession::keep(bounds_on_top, "methods_", "3_bounds");
    const Picture before = settled_view([](const Picture& p) { return !session_blank(p); });
    ASSERT_TRUE(choose_method(shell, labels, "Isosurface"));
    const Picture surface = settled_view(
        [&](const Picture& p) { return differing(p, before) > 1000 && !session_blank(p); });
    XSession::keep(surface, "methods_", "4_surface");
    EXPECT_GT(differing(surface, before), 1000) << "the isosurface shows nothing\n"
                                                << err("program");
    const Picture iso_on_top = settled(
        [&] { return panel_top(rows); },
        [&](const Picture& p) { return differing(p, bounds_on_top) > 150 * s * s; }, 30);
    XSession::keep(iso_on_top, "methods_", "5_isosurface");
    EXPECT_GT(differing(iso_on_top, bounds_on_top), 150 * s * s)
        << "the control panel's top still shows the frame that was there";

    // Switched off again: the frame before it is back at the top, no gap above it.
    ASSERT_TRUE(choose_method(shell, labels, "Isosurface"));
    const Picture back = settled(
        [&] { return panel_top(rows); },
        [&](const Picture& p) { return static_cast<bool>(app_pictures::agree(p, bounds_on_top)); },
        30);
    XSession::keep(back, "methods_", "6_back");
    EXPECT_TRUE(app_pictures::agree(back, bounds_on_top));
    EXPECT_EQ(err("program").find("error"), std::string::npos) << err("program");
}

// Geometry (an STL part) offers no method: in place of an empty grey bar, the bar says so and
// what the user can do with the part instead.
TEST_P(MethodPanelWindow, GeometryHasTheBarSayWhatCanBeDone) {
    const int s = scale();
    const fs::path data = fs::path(dir_.path()) / "examples" / "data" / "bracket.stl";
    run_ = kt::os::Process::start({kt_test::besideTestBinary("../bin/keltrova"), data.string()},
                                  options("program"));
    ASSERT_TRUE(run_.started());
    ASSERT_FALSE(wait_for_shell().empty()) << err("program");
    const Picture opened = settled_view([](const Picture& p) { return !session_blank(p); }, 300);
    ASSERT_FALSE(session_blank(opened)) << "the part did not show\n" << err("program");
    // Text: dark letters on the panel's light grey, below the menu bar's and inside the
    // window's edges.
    const auto letters = [s](const Picture& p) {
        int grey = 0, dark = 0, all = 0;
        for (int y = 24 * s; y < p.height; ++y)
            for (int x = 10 * s; x < p.width - 10 * s; ++x) {
                const std::array<int, 3> c = p.rgb(x, y);
                const int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
                grey += lo >= 200 && hi < 250;
                dark += hi < 100;
                ++all;
            }
        return grey >= all / 2 ? dark : 0;
    };
    const Picture bar = settled([this] { return method_bar(); },
                                [&](const Picture& p) { return letters(p) > 500 * s * s; }, 60);
    XSession::keep(bar, "methods_", "3_geometry_bar");
    EXPECT_GT(letters(bar), 500 * s * s) << "the method bar of a part says nothing";
}

INSTANTIATE_TEST_SUITE_P(Scales, MethodPanelWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Scale" + std::to_string(i.param);
                         });

}  // namespace

