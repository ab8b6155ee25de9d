// The rings of a frame's shadow by style and thickness, apart from any window.
#include <gtest/gtest.h>

#include <string>

#include "src/ui/ui_container_rules.h"

namespace {

// 'h' highlight, 's' shadow, 'f' face; a ring "sh", an outline "(sh)".
std::string rings_text(int type, int t) {
    std::string out;
    auto tone = [](kt::ui::ShadowTone x) {
        return x == kt::ui::ShadowTone::highlight ? 'h' : x == kt::ui::ShadowTone::shadow ? 's' : 'f';
    };
    for (const auto& r : kt::ui::frame_shadow_rings(type, t)) {
        if (!out.empty()) out += ' ';
        const std::string pair{tone(r.top_left), tone(r.bottom_right)};
        out += r.steps ? pair : "(" + pair + ")";
    }
    return out;
}

TEST(FrameRules, ShadowRingsByTypeAndThickness) {
    struct Case {
        int type, t;
        const char* rings;
    } const cases[] = {
        {0, 0, ""},
        {1, 0, ""},
        {2, 0, ""},
        {0, 1, "sh"},
        {0, 3, "sh sh sh"},
        {1, 1, "hs"},
        {1, 2, "hs hs"},
        {2, 1, "(sh)"},
        {2, 3, "sh hs (ff)"},    // one sunken ring, one raised, then the face colour
        {2, 4, "sh sh hs hs"},
        {3, 1, "(hs)"},
        {3, 3, "hs sh (ff)"},
        {7, 3, "hs sh (ff)"},    // any other type is etched out
        {-1, 2, "hs sh"},
        {0, 15, "sh sh sh sh sh sh sh sh sh sh"},  // drawn as 10
        {0, -2, ""},                                // drawn as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " thickness " << c.t);
        EXPECT_EQ(rings_text(c.type, c.t), c.rings);
    }
}

TEST(FrameRules, ThicknessIsClampedNotRefused) {
    EXPECT_EQ(kt::ui::frame_thickness(-2), 0);
    EXPECT_EQ(kt::ui::frame_thickness(3), 3);
    EXPECT_EQ(kt::ui::frame_thickness(10), 10);
    EXPECT_EQ(kt::ui::frame_thickness(15), 10);
}

TEST(FrameRules, StackingAndFocusRound) {
    EXPECT_EQ(kt::ui::stack_below({}), 0);
    EXPECT_EQ(kt::ui::stack_below({30, 500, 60}), 500);
    EXPECT_EQ(kt::ui::stack_below({-40}), 0);
    int a = 0, b = 0, c = 0;
    kt::ui::FocusList<int> list;
    EXPECT_TRUE(list.add(&a));
    EXPECT_FALSE(list.add(&a));  // each child once
    EXPECT_EQ(list.next_after(&a), &a);  // one entry: back to itself
    list.add(&b);
    list.add(&c);
    EXPECT_EQ(list.next_after(&a), &b);
    EXPECT_EQ(list.next_after(&c), &a);  // round from the last to the first
    int stranger = 0;
    EXPECT_EQ(list.next_after(&stranger), nullptr);
    EXPECT_TRUE(list.remove(&b));
    EXPECT_FALSE(list.remove(&b));
    EXPECT_EQ(list.next_after(&a), &c);
}

}  // namespace
