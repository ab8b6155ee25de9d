// The colour legend module on a stand-in datamap that records the values it is asked to colour
// and answers with a colour that shows the value: the ramp, the range corrections and the
// checkerboard rows are checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dv/dmap2image.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// The module reaches this object only through the datamap's localPtr. The type and the order start
// at -1, which is not what the module passes, and an empty values shows that the colouring
// function was not called.
struct RampStandIn {
    std::vector<double> values;
    int type = -1, width = 0, rows = 0, in_stride = 0, out_stride = 0, order = -1;
    const int16_t* spans = nullptr;
    unsigned char alpha = 255;
};

// Alpha, then red 10 x the value, green 100, blue 200.
void ramp_argbs(void* dmap, const void* values, uint32_t* out, int type, int width, int rows,
                int in_stride, int out_stride, const int16_t* spans, int order) {
    auto* s = static_cast<RampStandIn*>(dmap);
    s->type = type;
    s->width = width;
    s->rows = rows;
    s->in_stride = in_stride;
    s->out_stride = out_stride;
    s->spans = spans;
    s->order = order;
    // Copied, not pointed to, because the tests look at the values after the module has returned,
    // when the caller's array may be gone.
    s->values.assign(static_cast<const double*>(values), static_cast<const double*>(values) + width);
    for (int i = 0; i < width; ++i) {
        const double v = s->values[static_cast<size_t>(i)];
        // Ten times the value has to fit a byte, so a ramp used here must stay between 0 and 25.
        // The highest one, 19, gives red 190.
        const unsigned char b[4] = {s->alpha, static_cast<unsigned char>(std::lround(v * 10)), 100,
                                    200};
        // A pixel is four bytes in memory, alpha first. Copying bytes keeps that order on every
        // machine, while building the uint32_t with shifts would make it depend on the machine's
        // byte order.
        std::memcpy(&out[i], b, 4);
    }
}

using Pixel = std::vector<int>;  // alpha, red, green, blue

// The tests find their object by the name "m". Loops over cases therefore repeat the two steps of
// SetUp, so that the lookup cannot meet the "m" of an earlier case.
class Dmap2ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
    }
    void TearDown() override { OMtest_reset(); }

    // A module object with the members the method reads, on the stand-in datamap ("dmap" given
    // no "getARGBs" with reachable false), with the values of `members` (V statements).
    OMobj_id module(const std::string& members, bool reachable = true, int veclen = 4) {
        // Members that a case leaves out are missing from the object altogether, so the method
        // also has to cope with an absent curmin or Mode.
        const std::string text = "group m {" + members +
                                 " group dmap { func getARGBs; ptr localPtr; };"
                                 " DMAP.DmapImage out { node_data[0] { veclen = " +
                                 std::to_string(veclen) + "; }; }; };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        const OMobj_id m = OMfind_str_subobj(OMinst_obj, "m", 0);
        if (reachable) {
            EXPECT_EQ(OMset_func_val(OMfind_str_subobj(m, "dmap.getARGBs", 0), OMgeneric(ramp_argbs)),
                      1);
            // The object holds the address of dm_, not a copy. Assigning a fresh RampStandIn to
            // dm_, as the Mode 1 test does, keeps that address.
            EXPECT_EQ(OMset_ptr_val(OMfind_str_subobj(m, "dmap.localPtr", 0), &dm_, 0), 1);
        }
        return m;
    }

    double real(OMobj_id m, const char* name) {
        double v = -999;
        OMget_name_real_val(m, OMstr_to_name(name), &v);
        return v;
    }
    int integer(OMobj_id m, const char* name) {
        int v = -999;
        OMget_name_int_val(m, OMstr_to_name(name), &v);
        return v;
    }

    // The image: its dims and its pixels row after row.
    struct Image {
        int64_t w = 0, h = 0;
        std::vector<unsigned char> bytes;
        // Rows follow one another with four bytes per pixel: with w = 18, pixel 3 of row 1 starts
        // at byte 4 * (18 + 3) = 84. The position is not checked against the size of the image.
        Pixel at(int64_t x, int64_t y) const {
            const unsigned char* p = &bytes[static_cast<size_t>(4 * (y * w + x))];
            return {p[0], p[1], p[2], p[3]};
        }
        std::vector<unsigned char> row(int64_t y) const {
            return {bytes.begin() + 4 * y * w, bytes.begin() + 4 * (y + 1) * w};
        }
    };
    // An image without two dimensions leaves w and h at 0, and one without data leaves bytes
    // empty, which the test of refused pixels relies on. The data is copied before the array is
    // released, so the Image stays usable on its own.
    Image image(OMobj_id m) {
        Image im;
        const OMobj_id out = OMfind_str_subobj(m, "out", 0);
        int64_t* dims = nullptr;
        int ndim = 0;
        if (FLDget_dims(out, &dims, &ndim) == 1 && dims && ndim == 2) {
            im.w = dims[0];
            im.h = dims[1];
        }
        ARRfree_f(dims);
        unsigned char* p = nullptr;
        int type = DTYPE_BYTE;
        int64_t size = 0;
        if (FLDget_node_data(out, 0, &type, &p, &size, OM_GET_ARRAY_RD) == 1 && p)
            im.bytes.assign(p, p + size);
        ARRfree_f(p);
        return im;
    }

    RampStandIn dm_;
};

// The image is two pixels wider than "width", as the first and last values are repeated. For width
// 3 from 4 to 1 the step is (1 - 4) / 2 = -1.5: 4, 2.5, 1, and with the ends 4, 4, 2.5, 1, 1. When
// min equals max the ramp heads for max + 1 in steps of 1/9 instead of 1/7, so the inside stops at
// 5 + 7/9 and only the last pixel is 6.
TEST_F(Dmap2ImageTest, TheRampRunsFromMinToMaxWithTheEndsRepeated) {
    struct Case {
        const char* what;
        std::string members;
        int W;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"min 0, max 7, width 8", "int width = 8; int height = 3; double min = 0; double max = 7;",
         10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 7}},
        {"min == max: towards max + 1, short of it inside",
         "int width = 8; int height = 3; double min = 5; double max = 5;", 10,
         {5, 5, 5 + 1 / 9.0, 5 + 2 / 9.0, 5 + 3 / 9.0, 5 + 4 / 9.0, 5 + 5 / 9.0, 5 + 6 / 9.0,
          5 + 7 / 9.0, 6}},
        {"a falling ramp", "int width = 3; int height = 3; double min = 4; double max = 1;", 5,
         {4, 4, 2.5, 1, 1}},
        {"width 0 becomes 2", "int width = 0; int height = 3; double min = 1; double max = 2;", 4,
         {1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        const OMobj_id m = module(c.members);
        ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
        ASSERT_EQ(dm_.values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(dm_.values[i], c.values[i], 1e-12) << "pixel " << i;
        EXPECT_EQ(dm_.type, DTYPE_DOUBLE);
        EXPECT_EQ(dm_.width, c.W);
        // The datamap is asked for a single row although the image is three high; the module fills
        // the other rows from it.
        EXPECT_EQ(dm_.rows, 1);
        EXPECT_EQ(dm_.in_stride, c.W);
        EXPECT_EQ(dm_.out_stride, c.W);
        EXPECT_EQ(dm_.spans, nullptr);
        EXPECT_EQ(dm_.order, 0);
        const Image im = image(m);
        EXPECT_EQ(im.w, c.W);
        EXPECT_EQ(im.h, 3);
        // The member keeps the width without the two end pixels. In the last case the 0 has been
        // replaced by 2.
        EXPECT_EQ(integer(m, "width"), c.W - 2);
    }
}

TEST_F(Dmap2ImageTest, SizesBelowTwoAreWrittenBackAsTwo) {
    const OMobj_id m = module("int width = -5; int height = 1; double max = 1;");
    ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
    EXPECT_EQ(integer(m, "width"), 2);
    EXPECT_EQ(integer(m, "height"), 2);
    const Image im = image(m);
    EXPECT_EQ(im.w, 4);
    EXPECT_EQ(im.h, 2);
    EXPECT_EQ(im.bytes.size(), 4u * 4 * 2);
}

// The corrections run in order, each on what the ones before it left; they leave the image alone.
TEST_F(Dmap2ImageTest, RangeValuesAreKeptAroundMinAndMax) {
    struct Case {
        const char* what;
        double min, max, curmin, curmax, lo, hi;
        double want_curmin, want_curmax, want_lo, want_hi;
    };
    // In the second case curmin drops from 3 to 1 first, so a min_col_val of 2 stays; held against
    // the old 3 it would have been raised. In the fourth curmax rises from 7 to 9 first, so
    // max_col_val 12 comes down to 9 and not to 7. A min_col_val still above max_col_val is then
    // lowered to it: 8 becomes 4.
    const Case cases[] = {
        {"nothing to correct", 2, 6, 1, 7, 3, 5, 1, 7, 3, 5},
        {"curmin follows min, min_col_val the new curmin", 1, 6, 3, 7, 2, 5, 1, 7, 2, 5},
        {"min_col_val below curmin", 1, 6, 0, 7, -4, 5, 0, 7, 0, 5},
        {"curmax follows max, max_col_val the new curmax", 1, 9, 0, 7, 2, 12, 0, 9, 2, 9},
        {"min_col_val above max_col_val", 0, 9, 0, 9, 8, 4, 0, 9, 4, 4},
        {"everything at once", 1, 9, 3, 5, 0, 12, 1, 9, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        char members[400];
        std::snprintf(members, sizeof members,
                      "int width = 4; int height = 2; double min = %g; double max = %g; "
                      "double curmin = %g; double curmax = %g; double min_col_val = %g; "
                      "double max_col_val = %g;",
                      c.min, c.max, c.curmin, c.curmax, c.lo, c.hi);
        const OMobj_id m = module(members);
        ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
        EXPECT_EQ(real(m, "curmin"), c.want_curmin);
        EXPECT_EQ(real(m, "curmax"), c.want_curmax);
        EXPECT_EQ(real(m, "min_col_val"), c.want_lo);
        EXPECT_EQ(real(m, "max_col_val"), c.want_hi);
        // The ramp runs over min and max as given, whatever happens to the other four values.
        EXPECT_EQ(dm_.values.front(), c.min);
        EXPECT_EQ(dm_.values.back(), c.max);
    }
}

// Mode 1, height 8: rows 0 and 1 show white squares first, rows 2 and 3 black ones first, rows 4
// to 7 the colours as they are. Pixel 3 (in the first square) has the value 2 (red 20), pixel 11
// (in the second) the value 10 (red 100); both green 100, blue 200.
TEST_F(Dmap2ImageTest, ModeOneBlendsTheFirstHalfOverACheckerboard) {
    struct Case {
        const char* what;
        unsigned char alpha;
        Pixel p3_white, p3_black, p11_white, p11_black;
    };
    // Only the colours are mixed; the alpha byte is kept. In the half case f is about 0.502, so
    // red 20 gives 10.04 + 127 = 137.04 over white, cut to 137, and 10 over black.
    const Case cases[] = {
        {"transparent", 0, {0, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 255, 255}, {0, 0, 0, 0}},
        {"opaque", 255, {255, 20, 100, 200}, {255, 20, 100, 200}, {255, 100, 100, 200},
         {255, 100, 100, 200}},
        // f = 128/255 as a float: c f + (1 - f) 255 over white, truncated.
        {"half", 128, {128, 137, 177, 227}, {128, 10, 50, 100}, {128, 177, 177, 227},
         {128, 50, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        dm_ = RampStandIn{};
        dm_.alpha = c.alpha;
        // W = 18, values 0, 0, 1, ..., 14, 15, 15.
        const OMobj_id m = module("int width = 16; int height = 8; int Mode = 1; double min = 0; "
                                  "double max = 15;");
        ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
        const Image im = image(m);
        ASSERT_EQ(im.w, 18);
        ASSERT_EQ(im.h, 8);
        const Pixel plain3 = {c.alpha, 20, 100, 200}, plain11 = {c.alpha, 100, 100, 200};
        for (int y = 0; y < 8; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            EXPECT_EQ(im.at(3, y), y < 2 ? c.p3_white : y < 4 ? c.p3_black : plain3);
            EXPECT_EQ(im.at(11, y), y < 2 ? c.p11_black : y < 4 ? c.p11_white : plain11);
            // The squares are 8 pixels wide: pixel 16 lies in the third, coloured like the first.
            EXPECT_EQ(im.at(16, y)[1] == 255, y < 2 && c.alpha == 0);
        }
    }
}

TEST_F(Dmap2ImageTest, ModeZeroRepeatsTheRampInEveryRow) {
    // With alpha 0 a checkerboard would replace the colours by pure white and black, so one drawn
    // in the wrong mode could not be overlooked.
    dm_.alpha = 0;
    const OMobj_id m = module("int width = 20; int height = 9; int Mode = 0; double max = 19;");
    ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
    const Image im = image(m);
    ASSERT_EQ(im.h, 9);
    for (int y = 1; y < 9; ++y) EXPECT_EQ(im.row(y), im.row(0)) << "row " << y;
    // The step is 19 / 19 = 1 and the first pixel is repeated, so pixel 5 has the value 4 and red
    // 40.
    EXPECT_EQ(im.at(5, 0), (Pixel{0, 40, 100, 200}));
}

// A datamap that cannot be reached gives an opaque white image, one report, and success.
TEST_F(Dmap2ImageTest, AnUnreachableDatamapGivesWhite) {
    // Mode 1 is on, yet plain white is expected, because pixels with alpha 255 hide the
    // checkerboard. The image has 4 rows of 8 pixels, the width of 6 plus the two ends.
    const OMobj_id m = module("int width = 6; int height = 4; int Mode = 1;", false);
    kt_test::Capture cap;
    ASSERT_EQ(KTDmap2Image_update(m, 0, 0), 1);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              std::vector<std::string>{"GDgen_argbs: Failed to access datamap"});
    const Image im = image(m);
    EXPECT_EQ(im.bytes, std::vector<unsigned char>(4 * 8 * 4, 255));
}

// An image whose pixels are not four bytes each is refused before a row is written.
TEST_F(Dmap2ImageTest, PixelsOfTheWrongSizeAreRefused) {
    for (int veclen : {1, 3}) {
        SCOPED_TRACE(veclen);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "dmap.v", "templ_dmap.v"}));
        const OMobj_id m = module("int width = 6; int height = 4;", true, veclen);
        kt_test::Capture cap;
        EXPECT_EQ(KTDmap2Image_update(m, 0, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  std::vector<std::string>{
                      "KTDmap2Image_update: the image's node data must have 4 bytes per pixel, "
                      "not " + std::to_string(veclen)});
        EXPECT_TRUE(dm_.values.empty());
        EXPECT_TRUE(image(m).bytes.empty());
    }
}

TEST_F(Dmap2ImageTest, AModuleWithoutAnImageIsReported) {
    // This group has no "dmap" either, but the single report is about "out": the method stops with
    // 0 before it tries to colour anything.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group m2 { int width = 4; int height = 4; };", 0), 1);
    kt_test::Capture cap;
    EXPECT_EQ(KTDmap2Image_update(OMfind_str_subobj(OMinst_obj, "m2", 0), 0, 0), 0);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              std::vector<std::string>{"KTDmap2Image_update: m2 has no \"out\""});
}

TEST(DmapValueRamp, FewerThanFourPixelsAreRefused) {
    uint32_t row[3] = {1, 2, 3};
    kt_test::Capture cap;
    // Four is the least a ramp can have: two values, each repeated at its end. The count is
    // checked before the datamap is used, so the null object brings no second report and the first
    // pixel keeps its 1.
    EXPECT_EQ(KTdmap_value_ramp(OMnull_obj, 3, 0, 1, row), 0);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              std::vector<std::string>{"KTdmap_value_ramp: a ramp needs at least 4 pixels, not 3"});
    EXPECT_EQ(row[0], 1u);
}

}  // namespace
