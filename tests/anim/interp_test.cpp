// The interpolation routines against curves whose values are known: linear and eased blends,
// the switch rule of 0/1 integer tracks, behaviour at and beyond the keys, and transform keys
// turned through quaternions and Euler angles with their translation kept.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "src/anim/anim_interp.h"
#include "tests/support/test_support.h"

namespace {

using Mat = std::array<float, 16>;

// A turn of deg degrees about z for row vectors, scaled by s, then moved by (tx, ty, tz).
Mat interp_rot_z(double deg, float s = 1.0f, float tx = 0, float ty = 0, float tz = 0) {
    // Rows are the images of the axes: at 90 degrees the first row is (0, s, 0). The scale is
    // uniform, so it also stands on the z diagonal, while the translation in the last row is not
    // scaled.
    const float c = static_cast<float>(std::cos(deg * std::numbers::pi / 180.0));
    const float n = static_cast<float>(std::sin(deg * std::numbers::pi / 180.0));
    return {s * c, s * n, 0, 0, -s * n, s * c, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
}

// Lays the keys end to end, 16 floats each, as ANIM_interp_xform reads them. Two keys therefore
// make the count of 32 that the tests pass.
std::vector<float> interp_track(std::initializer_list<Mat> keys) {
    std::vector<float> v;
    for (const Mat& m : keys) v.insert(v.end(), m.begin(), m.end());
    return v;
}

void interp_expect_mat(const float* got, const Mat& want, double tol = 1e-5) {
    // EXPECT rather than ASSERT, so a failure lists each wrong element and not just the first.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], tol) << "element " << k;
}

TEST(AnimEase, EveryOrderFixesTheEndsAndTheMiddleAndFollowsItsCurve) {
    struct Case {
        int order;
        float u, want;
    };
    const Case cases[] = {
        {0, 0.25f, 0.25f},
        {1, 0.25f, 0.15625f},      // (3 - 2u) u^2
        {2, 0.25f, 0.103515625f},  // (6u^2 - 15u + 10) u^3
        {3, 0.25f, 0.1464466f},    // sin^2(u pi / 2)
    };
    for (const Case& c : cases) {
        // 0, 0.5 and 1 are fixed points of all four curves, so they cannot tell one order from
        // another; the fraction 0.25 below does that. For order 2 it gives (0.375 - 3.75 + 10) *
        // 0.015625 = 0.103515625.
        for (float end : {0.0f, 0.5f, 1.0f}) {
            float u = end;
            ANIM_interp_ease(&u, c.order);
            EXPECT_FLOAT_EQ(u, end) << "order " << c.order << " at " << end;
        }
        // The routine overwrites its argument, so each call needs a fresh copy of the fraction.
        float u = c.u;
        ANIM_interp_ease(&u, c.order);
        EXPECT_NEAR(u, c.want, 1e-6) << "order " << c.order;
    }
}

TEST(AnimEase, AnOrderOrFractionOutOfRangeIsReportedAndGivesTheLowerKey) {
    struct Case {
        float u;
        int order;
        const char* text;
    };
    // Bad input gives 0 and is not clamped: 1.5 does not become 1. A blend using that fraction
    // lands on the lower key.
    for (const Case& c : {Case{0.5f, 4, "order = 4 != [0,3]"}, Case{1.5f, 0, "input = 1.5 !=[0,1]"},
                          Case{-0.1f, 1, "input = -0.1 !=[0,1]"}}) {
        kt_test::Capture cap;
        float u = c.u;
        ANIM_interp_ease(&u, c.order);
        EXPECT_EQ(u, 0.0f);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_NE(cap.text().find(c.text), std::string::npos) << cap.text();
    }
}

TEST(AnimScalar, BlendsBetweenKeysAndHoldsOrLeavesTheValueOutside) {
    const float keys[] = {1, 2, 4};
    const float vals[] = {10, 20, 0};
    struct Case {
        float t;
        int order;
        float start;
        int written;
        float want;
    };
    // start is what the output holds before the call and written is the expected return value,
    // which is 0 when the output was left alone. At 1.25 the cubic easing of 0.25 gives 10 + 10 *
    // 0.15625 = 11.5625. At 3.0 the segment from 2 to 4 is half done, so 20 falls to 10.
    const Case cases[] = {
        {0.0f, 0, 10, 0, 10},  // before the first key, already its value: not written again
        {0.0f, 0, 3, 1, 10},   // before the first key: the first value
        {1.5f, 0, 0, 1, 15},   // linear half-way
        {1.5f, 1, 0, 1, 15},   // every easing keeps the middle
        {1.25f, 1, 0, 1, 11.5625f}, {2.0f, 3, 0, 1, 20},  // on an inner key: that key exactly
        {3.0f, 0, 0, 1, 10},                              // the next segment, falling
        {4.0f, 0, 0, 1, 0},                               // on the last key
        {5.0f, 0, 7, 0, 7},                               // beyond the last key: left as it was
        {NAN, 0, 3, 1, 10},                               // no time: the first key
    };
    for (const Case& c : cases) {
        float v = c.start;
        EXPECT_EQ(ANIM_interp_float(keys, vals, 3, c.t, c.order, &v), c.written) << c.t;
        EXPECT_FLOAT_EQ(v, c.want) << "t " << c.t << " order " << c.order;
    }
}

TEST(AnimScalar, IntegerTracksOfZeroAndOneSwitchWhileOthersBlendAndTruncate) {
    const float keys[] = {0, 1, 2};
    const int sw[] = {0, 1, 0};
    const int blend[] = {0, 1, 3};
    int v = -1;
    EXPECT_EQ(ANIM_interp_int(keys, sw, 3, 0.9f, 0, &v), 1);
    EXPECT_EQ(v, 0) << "a switch holds until the next key";
    // At 1.1 a blend from 1 to 0 would be 0.9 and truncate to 0, so the 1 can only come from the
    // switch rule.
    EXPECT_EQ(ANIM_interp_int(keys, sw, 3, 1.1f, 0, &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ANIM_interp_int(keys, blend, 3, 0.9f, 0, &v), 1);
    EXPECT_EQ(v, 0) << "0.9 truncates toward zero";
    // The 3 in this track makes it blend: 1 + 2 * 0.5 = 2, where a switch would still hold 1.
    EXPECT_EQ(ANIM_interp_int(keys, blend, 3, 1.5f, 0, &v), 1);
    EXPECT_EQ(v, 2);
    const int64_t big[] = {0, 1000};
    int64_t l = 0;
    // Only the first two of the three key times are used here, since the count passed is 2. The
    // result is 1000 * 0.25 = 250.
    EXPECT_EQ(ANIM_interp_long(keys, big, 2, 0.25f, 0, &l), 1);
    EXPECT_EQ(l, 250);
    const double d[] = {1.0, 3.0};
    double dv = 0;
    EXPECT_EQ(ANIM_interp_double(keys, d, 2, 0.75f, 0, &dv), 1);
    EXPECT_DOUBLE_EQ(dv, 2.5);
}

TEST(AnimScalar, TheLaterOfTwoEqualKeyTimesIsTheLowerBracket) {
    // At 1.5 the bracket is the second key at time 1 (value 100) and the key at 2 (value 200), so
    // the result is 150. Starting from the earlier duplicate would bring in its 5.
    const float keys[] = {0, 1, 1, 2};
    const float vals[] = {0, 5, 100, 200};
    float v = 0;
    EXPECT_EQ(ANIM_interp_float(keys, vals, 4, 1.5f, 0, &v), 1);
    EXPECT_FLOAT_EQ(v, 150);
}

TEST(AnimArray, BlocksBlendPerElementAndTheLastBlockHoldsBeyondTheEnd) {
    const float keys[] = {0, 2};
    // The count passed with the values is the total, 6, so two keys give blocks of three: {7, 0,
    // 100} and {7, 10, -100}. At 1.5 the fraction is 0.75, giving 7, 7.5 truncated to 7, and 100 -
    // 150 = -50.
    const int ivals[] = {7, 0, 100, 7, 10, -100};
    int out[3] = {};
    struct Case {
        float t;
        std::array<int, 3> want;
    };
    for (const Case& c : {Case{-1, {7, 0, 100}}, Case{1, {7, 5, 0}}, Case{1.5f, {7, 7, -50}},
                          Case{3, {7, 10, -100}}}) {
        // Unlike the scalar routine, this one returns 1 past the last key too, because it copies
        // the last block.
        EXPECT_EQ(ANIM_interp_int_array(keys, ivals, 2, 6, c.t, 0, out), 1);
        EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), c.want) << "t " << c.t;
    }
    const float one_key[] = {1};
    const float fvals[] = {4, 5};
    float fo[2] = {};
    EXPECT_EQ(ANIM_interp_float_array(one_key, fvals, 1, 2, 9, 0, fo), 1);
    EXPECT_EQ(fo[1], 5) << "a single key's block holds after it";
}

TEST(AnimString, EachStringHoldsFromItsKeyUntilTheNext) {
    const float keys[] = {0, 1, 2};
    struct Case {
        float t;
        int64_t key;
    };
    // Before the first key the answer is index 0. Past the last key it is -1, so a caller must
    // check the index before using it.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{0.99f, 0}, Case{1, 1}, Case{1.5f, 1},
                          Case{2, 2}, Case{2.5f, -1}})
        EXPECT_EQ(ANIM_string_key(keys, 3, c.t), c.key) << "t " << c.t;
}

TEST(AnimXform, HalfWayAlongAQuarterTurnAboutZIsAnEighthTurnInEitherMode) {
    const float keys[] = {0, 1};
    const std::vector<float> vals = interp_track({interp_rot_z(0), interp_rot_z(90)});
    for (int mode : {0, 1}) {
        float out[16] = {};
        // Starts at -1, a value the quaternion mode does not store here, so an untouched flag can
        // be told from one set to 0.
        int reverse = -1;
        EXPECT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 0.5f, mode, 0, &reverse, out),
                  XformWrite::written);
        interp_expect_mat(out, interp_rot_z(45));
        EXPECT_EQ(reverse, mode == 0 ? 0 : -1) << "Euler mode leaves the flag alone";
    }
}

TEST(AnimXform, TranslationAndScaleBlendBetweenKeys) {
    const float keys[] = {0, 4};
    const std::vector<float> vals =
        interp_track({interp_rot_z(0, 1, 0, 0, 0), interp_rot_z(90, 3, 8, -4, 2)});
    float out[16] = {};
    int reverse = 0;
    ASSERT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 2, 0, 0, &reverse, out),
              XformWrite::written);
    // Time 2 of 4 is half-way: 45 degrees, scale (1 + 3) / 2 = 2 and translation (4, -2, 1).
    // Rotation, scale and translation have to be blended apart for these to come out together.
    interp_expect_mat(out, interp_rot_z(45, 2, 4, -2, 1));
    // Outside the track the keys are copied whole, translation included.
    ASSERT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 4, 0, 0, &reverse, out),
              XformWrite::written);
    interp_expect_mat(out, interp_rot_z(90, 3, 8, -4, 2));
    // The 42 is a marker: past the last key the output must come back as it went in.
    float untouched[16] = {};
    untouched[0] = 42;
    EXPECT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 5, 0, 0, &reverse, untouched),
              XformWrite::none);
    EXPECT_EQ(untouched[0], 42);
}

TEST(AnimXform, OppositeQuaternionsTakeTheShorterWayAndSayTheyDid) {
    // 0 and 200 degrees about z: the second key's quaternion comes out with a negative w, so
    // the short way (back through -80 at half-way) needs it negated.
    const float keys[] = {0, 1};
    const std::vector<float> vals = interp_track({interp_rot_z(0), interp_rot_z(200)});
    float out[16] = {};
    int reverse = 0;
    ASSERT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 0.5f, 0, 0, &reverse, out),
              XformWrite::written);
    EXPECT_EQ(reverse, 1);
    // A turn of 200 degrees is the same as one of -160, and half of that is -80. The long way
    // round would have ended at 100.
    interp_expect_mat(out, interp_rot_z(-80));
}

TEST(AnimXform, BadModeAndShortKeysAreReportedAndWriteNothing) {
    const float keys[] = {0, 1};
    const std::vector<float> vals = interp_track({interp_rot_z(0), interp_rot_z(90)});
    float out[16] = {};
    // The 9 here and the 5 in reverse are markers, checked at the end to show that neither refusal
    // wrote to its outputs.
    out[0] = 9;
    int reverse = 5;
    {
        kt_test::Capture cap;
        EXPECT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 32, 0.5f, 2, 0, &reverse, out),
                  XformWrite::bad_mode);
        EXPECT_NE(cap.text().find("quatOrEuler = 2 != [0,1]"), std::string::npos);
    }
    {
        kt_test::Capture cap;
        // 20 floats cover the first key but only 4 of the 16 of the second. This is reported as
        // well, but returns none, which keeps bad_mode for the wrong mode alone.
        EXPECT_EQ(ANIM_interp_xform(keys, vals.data(), 2, 20, 0.5f, 0, 0, &reverse, out),
                  XformWrite::none);
        EXPECT_EQ(cap.count(), 1u);
    }
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(reverse, 5);
}

TEST(AnimMatrix, EulerAnglesAndQuaternionsRoundTripARotation) {
    // The matrices are compared and not the angles, because different angle triples can describe
    // the same rotation. A quaternion and its negative likewise give one matrix.
    const double angles[][3] = {{10, 20, 30}, {-40, 5, 170}, {0, 0, 0}, {30, 90, 0}};
    for (const auto& a : angles) {
        double m[16], back[3], again[16], q[4], fromq[16];
        ANIM_euler_to_mat(a, m);
        ANIM_mat_to_euler(m, back);
        ANIM_euler_to_mat(back, again);
        ANIM_mat_to_quat(m, q);
        ANIM_quat_to_mat(q, fromq);
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(again[k], m[k], 1e-6) << a[0] << " " << a[1] << " " << a[2];
            EXPECT_NEAR(fromq[k], m[k], 1e-6) << a[0] << " " << a[1] << " " << a[2];
        }
    }
}

TEST(AnimMatrix, AZeroScaleRowStillGivesARotation) {
    // The first row has length zero, so it cannot be normalised. The scale reports the 0, while
    // the rotation gets a 1 on the diagonal there; the row (0, 2, 0) splits into scale 2 and a
    // unit row.
    double m[16] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    double s[3], r[16];
    ANIM_mat_rot_scale(m, s, r);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 2.0);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[5], 1.0);
}

}  // namespace
