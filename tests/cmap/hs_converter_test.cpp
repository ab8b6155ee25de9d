// The hue-saturation position converter against values worked out by hand.
#include <cmath>

#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;
using kt_cmap_test::num;

// Checks the conversion between a point on the unit colour wheel and a hue and saturation pair, in
// both directions. The fixture makes one converter "c" per test; a test writes one pair of members
// and reads the other pair back. By default the position is the source, and with calculate_toggle
// at 1 hue and saturation are. The module also corrects its own inputs, so tests read back the
// members they wrote as well.
class HsConverterTest : public CmapTest {
  protected:
    void SetUp() override {
        // The base fixture is set up before any V text is parsed.
        CmapTest::SetUp();
        ASSERT_TRUE(parse("CMAP_EDTR.modHSPosConverter c;"));
    }
    void move_to(double x, double y) {
        ASSERT_TRUE(parse("c { x_position = " + num(x) + "; y_position = " + num(y) + "; };"));
    }
    // The sequence number changes when a member is written, so comparing it before and after shows
    // whether a write took place, which the value alone cannot.
    int seq_of(const char* member) { return OMget_obj_seq(obj(std::string("c.") + member), OMnull_obj, 0); }
};

TEST_F(HsConverterTest, PositionGivesHueAndSaturation) {
    struct Case {
        const char* what;
        double x, y;
        double hue, saturation;
    };
    // The distance of (±0.5, ±0.5) from the centre, sqrt(0.25 + 0.25), about 0.707.
    const double r = std::sqrt(0.5);
    // Hue is the angle as a fraction of a full turn, kept at or above zero: (-0.5, -0.5) lies at
    // -135 degrees, or -0.375, and one turn more gives 0.625.
    const Case cases[] = {
        {"centre", 0.0, 0.0, 0.0, 0.0},
        {"edge on the x axis", 1.0, 0.0, 0.0, 1.0},
        {"first quadrant", 0.5, 0.5, 0.125, r},
        {"second quadrant", -0.5, 0.5, 0.375, r},
        {"third quadrant", -0.5, -0.5, 0.625, r},
        {"fourth quadrant", 0.5, -0.5, 0.875, r},
        {"straight down", 0.0, -1.0, 0.75, 1.0},
        {"half way left", -0.5, 0.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        move_to(c.x, c.y);
        EXPECT_NEAR(real("c.hue"), c.hue, 1e-6) << c.what;
        EXPECT_NEAR(real("c.saturation"), c.saturation, 1e-6) << c.what;
        EXPECT_NEAR(real("c.x_position"), c.x, 1e-12) << c.what << ": a point inside stays";
        EXPECT_NEAR(real("c.y_position"), c.y, 1e-12) << c.what;
    }
}

TEST_F(HsConverterTest, PointOutsideTheWheelMovesOntoItsRim) {
    move_to(3.0, 4.0);
    // The exact comparisons below hold only if the angle, cosine and sine are computed in float;
    // the same steps in double would differ in the last digits.
    const float a = std::atan2(4.0f, 3.0f);
    EXPECT_EQ(real("c.x_position"), static_cast<double>(std::cos(a)));
    EXPECT_EQ(real("c.y_position"), static_cast<double>(std::sin(a)));
    // The point lies 5 from the centre, so dividing by 5 gives (0.6, 0.8), a check that doesn't
    // repeat the float steps.
    EXPECT_NEAR(real("c.x_position"), 0.6, 1e-6);
    EXPECT_NEAR(real("c.y_position"), 0.8, 1e-6);
    EXPECT_EQ(real("c.saturation"), 1.0);
    EXPECT_NEAR(real("c.hue"), std::atan2(4.0, 3.0) / (2 * M_PI), 1e-6);
}

TEST_F(HsConverterTest, HueAndSaturationGivePosition) {
    struct Case {
        const char* what;
        double hue, saturation;
        double x, y;
        double hue_after, saturation_after;
    };
    // The position is saturation times the cosine and sine of the hue's angle. Hue 1.25 is cut to
    // 1, a full turn, so it gives (0.75, 0); wrapping it to 0.25 would give (0, 0.75).
    const Case cases[] = {
        {"a quarter turn at half saturation", 0.25, 0.5, 0.0, 0.5, 0.25, 0.5},
        {"hue above one is cut to one", 1.25, 0.75, 0.75, 0.0, 1.0, 0.75},
        {"negative hue and saturation are cut to zero", -0.5, -1.0, 0.0, 0.0, 0.0, 0.0},
        {"saturation above one is cut to one", 0.5, 3.0, -1.0, 0.0, 0.5, 1.0},
    };
    ASSERT_TRUE(parse("c.calculate_toggle = 1;"));
    for (const Case& c : cases) {
        ASSERT_TRUE(parse("c { hue = " + num(c.hue) + "; saturation = " + num(c.saturation) + "; };"));
        EXPECT_NEAR(real("c.x_position"), c.x, 1e-6) << c.what;
        EXPECT_NEAR(real("c.y_position"), c.y, 1e-6) << c.what;
        // The corrected values are written back to the members. Exact comparison works because
        // 0.25, 0.5, 0.75 and 1 have no rounding in float.
        EXPECT_EQ(real("c.hue"), c.hue_after) << c.what;
        EXPECT_EQ(real("c.saturation"), c.saturation_after) << c.what;
    }
    // With the toggle at 1 a moved point is put back where hue and saturation say.
    ASSERT_TRUE(parse("c { hue = 0.25; saturation = 0.5; };"));
    move_to(0.9, 0.1);
    EXPECT_NEAR(real("c.x_position"), 0.0, 1e-6);
    EXPECT_NEAR(real("c.y_position"), 0.5, 1e-6);
    EXPECT_EQ(real("c.hue"), 0.25);
}

TEST_F(HsConverterTest, ValuesAlreadyHeldAreNotWrittenAgain) {
    move_to(0.0, -1.0);
    ASSERT_NEAR(real("c.hue"), 0.75, 1e-6);
    // Taken after the first move has settled, so a later difference can come only from the second
    // move.
    const int hue_seq = seq_of("hue"), saturation_seq = seq_of("saturation");
    // Same angle, half the radius: only the saturation changes.
    move_to(0.0, -0.5);
    EXPECT_EQ(seq_of("hue"), hue_seq);
    EXPECT_NE(seq_of("saturation"), saturation_seq);
    EXPECT_NEAR(real("c.saturation"), 0.5, 1e-6);
}

}  // namespace
