// Where windows go, apart from any window: a shell fitted to the screen's free area, views that
// share a shell side by side, and the windows that follow the edges of their shell's client
// area when it changes size.
#include <gtest/gtest.h>

#include <vector>

#include "src/ui/ui_container_rules.h"

namespace {

using kt::ui::Box;
using kt::ui::FollowEdges;

TEST(WindowPlaceRules, AShellFitsTheScreen) {
    // A 1920 x 1080 screen whose free area starts 30 down (a panel at the top); frames take
    // 4 on three sides and 28 at the top.
    const Box avail{0, 30, 1920, 1050};
    const kt::ui::Margins frame{4, 28, 4, 4};
    const struct {
        const char* name;
        Box want;
        bool placed;
        Box got;
    } cases[] = {
        {"fits as it is", {100, 100, 800, 600}, true, {100, 100, 800, 600}},
        {"without a place only the size counts", {0, 0, 800, 600}, false, {0, 0, 800, 600}},
        {"taller than the screen: as tall as the room", {0, 0, 800, 1200}, false,
         {0, 0, 800, 1050 - 32}},
        {"wider than the screen: as wide as the room", {0, 0, 2400, 500}, false,
         {0, 0, 1912, 500}},
        {"placed past the right and lower edges: moved back", {1500, 900, 800, 600}, true,
         {1920 - 4 - 800, 1080 - 4 - 600, 800, 600}},
        {"placed above and left of the screen: its frame comes on", {-300, -50, 640, 480}, true,
         {4, 30 + 28, 640, 480}},
        {"too large and placed off the screen: the whole room", {3000, 3000, 5000, 5000}, true,
         {4, 58, 1912, 1018}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kt::ui::fit_window(c.want, c.placed, avail, frame), c.got);
    }
}

TEST(WindowPlaceRules, TiledViewsShowLargestWithFewestRows) {
    const struct {
        const char* name;
        int n, area_w, area_h;
        int cols, rows;
    } cases[] = {
        {"one view", 1, 640, 480, 1, 1},
        {"two views on a wide area: side by side", 2, 1280, 480, 2, 1},
        {"two views on a tall area: one under the other", 2, 640, 960, 1, 2},
        {"two views as large either way: side by side", 2, 1280, 960, 2, 1},
        {"three views on a wide, low area: in one row", 3, 1920, 600, 3, 1},
        {"three views on a squarer area: two rows", 3, 1900, 1000, 2, 2},
        {"four views on a square area: two by two", 4, 1280, 960, 2, 2},
        {"no views", 0, 640, 480, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kt::ui::Grid g = kt::ui::tile_grid(c.n, 640, 480, c.area_w, c.area_h);
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.rows, c.rows);
    }
    // With room for either at their own size, and no larger: the grid of fewer rows.
    const kt::ui::Grid natural = kt::ui::tile_grid(2, 640, 480, 3000, 3000, 1.0);
    EXPECT_EQ(natural.cols, 2);
    EXPECT_EQ(natural.rows, 1);
}

TEST(WindowPlaceRules, WindowsFollowTheEdgesTheyStandAgainst) {
    // A 900 x 480 client area, as the panel example's: a panel of controls at the left and a
    // view beside it, 10 short of the right edge.
    const Box panel{0, 0, 250, 480};
    const Box view{250, 0, 640, 480};
    const struct {
        const char* name;
        Box window;
        std::vector<Box> others;
        FollowEdges follow;
    } cases[] = {
        {"the view: right edge (keeping its gap) and bottom", view, {panel}, {10, 0}},
        {"the panel: the view beside it keeps it from growing right", panel, {view}, {-1, 0}},
        {"a view far from both edges follows neither", {0, 0, 640, 300}, {}, {-1, -1}},
        {"a view larger than the area follows both", {0, 0, 1000, 600}, {}, {0, 0}},
        {"a window below it keeps a view from growing down", {0, 0, 900, 460},
         {{0, 460, 900, 20}}, {0, -1}},
        {"a window to the right but in other rows does not", {0, 0, 880, 200},
         {{890, 300, 10, 100}}, {20, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FollowEdges f = kt::ui::follow_edges(c.window, c.others, 900, 480, 32);
        EXPECT_EQ(f.right, c.follow.right);
        EXPECT_EQ(f.bottom, c.follow.bottom);
    }
    // Following, the view takes what its gaps leave of a larger or smaller area, never less
    // than the smallest size.
    EXPECT_EQ(kt::ui::followed(view, {10, 0}, 1200, 700, 24), (Box{250, 0, 940, 700}));
    EXPECT_EQ(kt::ui::followed(view, {10, 0}, 600, 300, 24), (Box{250, 0, 340, 300}));
    EXPECT_EQ(kt::ui::followed(view, {10, 0}, 200, 10, 24), (Box{250, 0, 24, 24}));
    EXPECT_EQ(kt::ui::followed(panel, {-1, 0}, 1200, 700, 24), (Box{0, 0, 250, 700}));
}

}  // namespace
