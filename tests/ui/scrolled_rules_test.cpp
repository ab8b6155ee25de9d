// The scroll-bar rules of a scrolled window, apart from any window: when each bar shows, what
// it shows, how a scroll request moves it and where the canvas goes when it shrinks.
#include <gtest/gtest.h>

#include "src/ui/ui_container_rules.h"

namespace {

using kt::ui::scroll_layout;
using kt::ui::ScrollInput;

struct BarsCase {
    const char* name;
    ScrollInput in;
    bool h, v;
    int avail_w, avail_h;
};

TEST(ScrolledRules, WhichBarsShow) {
    // Bars 16 pixels thick each way.
    const BarsCase cases[] = {
        {"canvas as wide as the window: no bar", {300, 300, 300, 300, 0, 0, 2, 16, 16}, false,
         false, 300, 300},
        {"one pixel narrower: the horizontal bar", {299, 400, 300, 300, 0, 0, 2, 16, 16}, true,
         false, 299, 384},
        {"the horizontal bar's height brings in the vertical bar",
         {299, 310, 300, 300, 0, 0, 2, 16, 16}, true, true, 283, 294},
        {"the vertical bar's width brings in the horizontal bar",
         {310, 299, 300, 300, 0, 0, 2, 16, 16}, true, true, 294, 283},
        {"policy 1 shows both for a small canvas", {500, 500, 10, 10, 0, 0, 1, 16, 16}, true, true,
         484, 484},
        {"policy 0 never shows a bar", {10, 10, 500, 500, 0, 0, 0, 16, 16}, false, false, 10, 10},
        {"policy 3 never shows a bar", {10, 10, 500, 500, 0, 0, 3, 16, 16}, false, false, 10, 10},
        {"a window smaller than its bars has an empty viewport", {8, 8, 500, 500, 0, 0, 1, 16, 16},
         true, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = scroll_layout(c.in);
        EXPECT_EQ(out.h.on, c.h);
        EXPECT_EQ(out.v.on, c.v);
        EXPECT_EQ(out.avail_w, c.avail_w);
        EXPECT_EQ(out.avail_h, c.avail_h);
        EXPECT_GE(out.h.page, 0);
        EXPECT_GE(out.v.page, 0);
    }
}

TEST(ScrolledRules, PagesAndPositionsFollowTheViewport) {
    // A 1000 x 800 canvas moved 150 left and 900 up (beyond its end) in a 400 x 300 window.
    const auto out = scroll_layout({400, 300, 1000, 800, 150, 900, 2, 16, 16});
    EXPECT_EQ(out.h.range, 1000);
    EXPECT_EQ(out.h.page, 384);
    EXPECT_EQ(out.h.pos, 150);
    EXPECT_EQ(out.v.range, 800);
    EXPECT_EQ(out.v.page, 284);
    EXPECT_EQ(out.v.pos, 800 - 284);  // at most range - page
    // A canvas moved right of the viewport's start reads as position 0.
    EXPECT_EQ(scroll_layout({400, 300, 1000, 800, -20, 0, 2, 16, 16}).h.pos, 0);
}

TEST(ScrolledRules, ScrollRequests) {
    struct Case {
        int code, pos, page, range, thumb, expect;
    } const cases[] = {
        {0, 10, 100, 1000, 0, 9},      // a line back
        {1, 10, 100, 1000, 0, 11},     // a line on
        {0, 0, 100, 1000, 0, 0},       // not before the start
        {2, 50, 100, 1000, 0, 0},      // a page back from less than a page
        {3, 850, 100, 1000, 0, 900},   // a page on stops at range - page
        {4, 10, 100, 1000, 333, 333},  // thumb released
        {5, 10, 100, 1000, 334, 334},  // thumb dragged: the same continuous move
        {5, 10, 100, 1000, 5000, 900},
        {6, 400, 100, 1000, 0, 0},     // to the start
        {7, 400, 100, 1000, 0, 900},   // to the end
        {8, 400, 100, 1000, 0, 400},   // end of scrolling: stays
        {3, 0, 300, 200, 0, 0},        // a page larger than the range keeps 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " pos " << c.pos);
        EXPECT_EQ(kt::ui::scroll_step(c.code, c.pos, c.page, c.range, c.thumb), c.expect);
    }
}

TEST(ScrolledRules, CanvasPlaceAfterAResize) {
    // Viewport 400 wide, canvas moved 300 left (offset -300).
    EXPECT_EQ(kt::ui::canvas_offset_after_resize(-300, 1000, 800, 400), -300);  // still reaches
    EXPECT_EQ(kt::ui::canvas_offset_after_resize(-300, 1000, 600, 400), 0);     // would end early
    EXPECT_EQ(kt::ui::canvas_offset_after_resize(-300, 1000, 1200, 400), -300); // growing keeps
    EXPECT_EQ(kt::ui::canvas_offset_after_resize(0, 1000, 100, 400), 0);
}

}  // namespace
