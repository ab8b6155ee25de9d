// Crop and downsize: normalisation of the limits and factors, and the crop state of a read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/fieldfile/ldrf_header.h"
#include "tests/fieldfile/header_fixture.h"

namespace {

using kt_test::readHeader;

// Stand for a limit or factor that nobody has set. With U, U and UF an axis of 10 nodes comes out
// as 0 to 9, 10 nodes kept at step 1.
constexpr int64_t U = KTLDRF_CROP_UNSET;
constexpr float UF = KTLDRF_FACTOR_UNSET;

// Calls KTLDRFnormalise_crop on a record filled by hand, so limits and factors can be tried that
// depend on no header text. The kept count follows from the cleaned values as (hi - lo) / step + 1
// in whole numbers: limits 3 and 12 with step 2 give 9 / 2 + 1 = 5.
TEST(HeaderCrop, NormalisesOneAxis) {
    struct Axis {
        const char* name;
        int64_t d, lo, hi;
        float factor;
        // want_hi is the limit after normalisation, not the last node kept. With 48 nodes and step
        // 2 the last kept node is 46, yet the limit stays 47.
        int64_t want_lo, want_hi, want_n;
        float want_step;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At this dimension the limits 0 and big - 1 still give a count that just fits int64_t. In the
    // row with extreme limits, a plain hi - lo taken before clamping would overflow.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const std::vector<Axis> table = {
        {"nothing set keeps the axis", 10, U, U, UF, 0, 9, 10, 1},
        {"0 0 keeps the whole axis", 10, 0, 0, 1, 0, 9, 10, 1},
        {"an inner range", 10, 2, 5, 1, 2, 5, 4, 1},
        {"limits past both ends", 10, -4, 20, 1, 0, 9, 10, 1},
        {"minimum at the last node moves one back", 10, 9, 9, 1, 8, 9, 2, 1},
        {"minimum above maximum resets both", 10, 5, 3, 1, 0, 9, 10, 1},
        // Every factor-th node from the minimum: the kept nodes are evenly spaced, and the
        // last one falls short of the maximum where the factor does not divide the range.
        {"a factor of 2 on 11 nodes", 11, 0, 10, 2, 0, 10, 6, 2},
        {"a factor of 2 on 48 nodes", 48, U, U, 2, 0, 47, 24, 2},
        {"a factor of 3 on 11 nodes", 11, U, U, 3, 0, 10, 4, 3},
        {"a factor of 2 in a crop", 20, 3, 12, 2, 3, 12, 5, 2},
        {"a factor of 1.5 is a step of 2", 48, U, U, 1.5f, 0, 47, 24, 2},
        {"a factor of 1.4 is a step of 1", 10, U, U, 1.4f, 0, 9, 10, 1},
        {"a factor of the whole range keeps its ends", 10, 0, 9, 9, 0, 9, 2, 9},
        {"a large factor keeps two nodes", 10, 0, 9, 100, 0, 9, 2, 9},
        {"an infinite factor keeps two nodes", 10, 0, 9, inf, 0, 9, 2, 9},
        {"a factor below 1 counts as 1", 10, 0, 9, 0.5f, 0, 9, 10, 1},
        {"a NaN factor counts as 1", 10, 0, 9, nan, 0, 9, 10, 1},
        {"two nodes", 2, 0, 1, 1, 0, 1, 2, 1},
        {"one node stays inside the axis", 1, U, U, 3, 0, 0, 1, 1},
        {"no node is left for the reader to refuse", 0, 1, 5, 1, 0, 0, 0, 1},
        {"a negative dimension likewise", -7, U, U, UF, 0, 0, -7, 1},
        {"extreme limits", 10, std::numeric_limits<int64_t>::min(), big, 1, 0, 9, 10, 1},
        {"the largest dimension does not overflow", big, U, U, UF, 0, big - 1, big, 1},
    };
    for (const Axis& a : table) {
        SCOPED_TRACE(a.name);
        // A new record for each row, so no limit or step carries over from the row before.
        KTLDRFheader h;
        h.ndim = 1;
        h.dims = {a.d};
        h.c_min[0] = a.lo;
        h.c_max[0] = a.hi;
        h.factor[0] = a.factor;
        // Rewrites c_min, c_max and factor in place, so the checks below read results from the
        // same fields that held the input.
        KTLDRFnormalise_crop(h);
        // The dimension before cropping is kept as given, even at 0 or -7, while out_dims holds
        // the cropped count.
        EXPECT_EQ(h.given_dims[0], a.d);
        EXPECT_EQ(h.c_min[0], a.want_lo);
        EXPECT_EQ(h.c_max[0], a.want_hi);
        EXPECT_EQ(h.out_dims[0], a.want_n);
        EXPECT_FLOAT_EQ(h.samp_step[0], a.want_step);
        // Axes past NDIM are a single node.
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(h.c_min[k], 0);
            EXPECT_EQ(h.c_max[k], 0);
            EXPECT_FLOAT_EQ(h.factor[k], 1.0f);
            EXPECT_EQ(h.given_dims[k], 1);
            EXPECT_EQ(h.out_dims[k], 1);
        }
    }
}

// Takes crop values through a whole header read. In these rows crop_state ends at 0 without any
// crop, at 1 when the caller set the crop beforehand, and at 2 when the header's own statements
// apply.
TEST(HeaderCrop, StateAndValuesOfARead) {
    struct Read {
        const char* name;
        std::string body;
        int entry_state;
        int state;
        std::vector<int64_t> lo, hi, n;
    };
    const std::string mesh = "ndim=2 dim1=10 dim2=20\n";
    // The limits 2.7 and 6 become 2 and 6, which keeps 5 nodes. The downsize list 2 4 keeps 9 / 2
    // + 1 = 5 nodes of the first axis and 19 / 4 + 1 = 5 of the second.
    const std::vector<Read> table = {
        {"no crop statements", mesh, 0, 0, {0, 0}, {9, 19}, {10, 20}},
        {"crop 0 0 keeps the whole mesh",
         mesh + "crop_min=0 0\ncrop_max=0 0\n",
         0,
         2,
         {0, 0},
         {9, 19},
         {10, 20}},
        {"crop values are truncated",
         mesh + "crop_min = 2.7 3\ncrop_max=6 10.9\n",
         0,
         2,
         {2, 3},
         {6, 10},
         {5, 8}},
        {"one downsize axis is enough for state 2",
         mesh + "downsize2 = 2.\n",
         0,
         2,
         {0, 0},
         {9, 19},
         {10, 10}},
        {"a downsize list", mesh + "downsize = 2 4\n", 0, 2, {0, 0}, {9, 19}, {5, 5}},
        {"the caller's crop wins over the header's",
         mesh + "crop_min=1 1\n",
         1,
         1,
         {3, 4},
         {5, 6},
         {3, 3}},
        {"the caller's crop stays in force without header statements",
         mesh,
         1,
         1,
         {3, 4},
         {5, 6},
         {3, 3}},
    };
    for (const Read& r : table) {
        SCOPED_TRACE(r.name);
        KTLDRFheader h;
        h.crop_state = r.entry_state;
        // State 1 promises that limits and factors are already filled in, so they must be set
        // before the read. With factor 1 the limits 3 to 5 and 4 to 6 keep 3 nodes each.
        if (r.entry_state == 1) {
            h.c_min[0] = 3;
            h.c_min[1] = 4;
            h.c_max[0] = 5;
            h.c_max[1] = 6;
            h.factor[0] = h.factor[1] = 1;
        }
        ASSERT_EQ(readHeader(h, r.body + "quit"), 1) << h.errors.message;
        EXPECT_EQ(h.crop_state, r.state);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(a);
            EXPECT_EQ(h.c_min[a], r.lo[a]);
            EXPECT_EQ(h.c_max[a], r.hi[a]);
            EXPECT_EQ(h.out_dims[a], r.n[a]);
        }
        // The full mesh size stays available after cropping, whichever side set the crop.
        EXPECT_EQ(h.given_dims[0], 10);
        EXPECT_EQ(h.given_dims[1], 20);
        EXPECT_EQ(h.out_dims[2], 1);
    }
}

// Both values lie far outside int64_t. They must still land on the matching ends of the axis, 0
// and 9, rather than wrap round to the wrong side.
TEST(HeaderCrop, HugeCropValuesSaturate) {
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h,
                         "ndim=1 dim1=10\ncrop_min = -99999999999999999999.0\n"
                         "crop_max = 99999999999999999999999999.0\nquit"),
              1);
    EXPECT_EQ(h.c_min[0], 0);
    EXPECT_EQ(h.c_max[0], 9);
}

}  // namespace
