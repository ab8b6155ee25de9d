// The datamap image and colour modules on datamaps made from V text as the program makes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "src/dmap/dmap.h"
#include "src/dmap/dmap_modules.h"
#include "tests/dmap/dmap_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// A grey ramp that is opaque, one that is fully transparent, and a datamap without ranges.
constexpr const char* kDatamaps = R"(
DMAP.GreyDatamap grey;
DMAP.GreyDatamap clear {
   DatamapValue[0] { v1 = 0.0; };
   DatamapValue[1] { v1 = 0.0; };
};
DMAP.Datamap bare;
)";

// Sets up an object tree with the datamap modules registered and three datamaps in it, and gives
// the tests ways to build an image module and copy its results out. The helpers return copies, so
// no array stays held in the object tree while a test changes or destroys a module.
class DmapModulesTest : public kt_dmap_test::DmapTest {
  protected:
    // The order matters: the definitions are loaded and the modules registered before any text
    // uses them. A failed ASSERT here keeps the test body from running on a half-built tree.
    void SetUp() override {
        DmapTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_dmap.v"}));
        ASSERT_EQ(KTdmap_modules_register(), 1);
        ASSERT_TRUE(parse(kDatamaps));
    }

    // An image module on the named datamap, drawn at once.
    OMobj_id image_module(const char* name, const char* dmap, int w, int h, int mode) {
        // The datamap is connected by reference, so several modules can use the same one.
        const std::string text = std::string("DMAP.Dmap2Image ") + name + " { width = " +
                                 std::to_string(w) + "; height = " + std::to_string(h) +
                                 "; Mode = " + std::to_string(mode) + "; &dmap => " + dmap +
                                 "; };";
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns something.
        EXPECT_TRUE(parse(text)) << text;
        return obj(name);
    }

    // The pixels of a module's image, and its dims.
    std::vector<unsigned char> pixels(OMobj_id module) {
        // Asks for the bytes, copies them and gives the array back before returning. If no array
        // comes, the result is empty, so callers check the size before they index into it.
        const OMobj_id values = OMfind_str_subobj(module, "out.node_data[0].values", 0);
        int type = DTYPE_BYTE;
        int64_t n = 0;
        std::vector<unsigned char> out;
        auto* p = static_cast<unsigned char*>(OMret_array_ptr_n(values, OM_GET_ARRAY_RD, &n, &type));
        if (p) out.assign(p, p + n);
        ARRfree_f(p);
        return out;
    }
    std::vector<int64_t> dims(OMobj_id module) {
        const OMobj_id d = OMfind_str_subobj(module, "out.dims", 0);
        // The requested type has to match the int64_t pointer the result is read through below.
        int type = DTYPE_LONG;
        int64_t n = 0;
        std::vector<int64_t> out;
        auto* p = static_cast<int64_t*>(OMret_array_ptr_n(d, OM_GET_ARRAY_RD, &n, &type));
        if (p) out.assign(p, p + n);
        ARRfree_f(p);
        return out;
    }
    // One row of packed colours as bytes.
    std::vector<unsigned char> colour_row(const char* dmap, int w) {
        // Serves as the reference for image rows. The packed words are copied byte for byte, so
        // they have the same memory order as the image and can be compared with it directly.
        std::vector<uint32_t> row(static_cast<size_t>(w), 0);
        EXPECT_EQ(DmapColorRow(obj(dmap), w, row.data()), 1);
        std::vector<unsigned char> bytes(row.size() * 4);
        std::memcpy(bytes.data(), row.data(), bytes.size());
        return bytes;
    }
};

// A pixel takes four bytes, so row y spans 4 * w * y up to 4 * w * (y + 1); with w = 16, row 2 is
// bytes 128 to 191. The image must hold at least y + 1 rows.
std::vector<unsigned char> image_row(const std::vector<unsigned char>& px, int w, int y) {
    return {px.begin() + 4 * w * y, px.begin() + 4 * w * (y + 1)};
}

// A transparent 64 x 32 image in Mode 1: in rows 0 to 7 pixels 0 to 7 show white and 8 to 15
// black, in rows 8 to 15 the other way round; rows 16 to 31 are the plain colours.
TEST_F(DmapModulesTest, ModeOneShowsTransparencyOverACheckerboard) {
    const OMobj_id m = image_module("img", "clear", 64, 32, 1);
    EXPECT_EQ(dims(m), (std::vector<int64_t>{64, 32}));
    const std::vector<unsigned char> px = pixels(m);
    // This must stop the test, since the loops below index into the pixels without further checks.
    ASSERT_EQ(px.size(), 4u * 64 * 32);
    const std::vector<unsigned char> plain = colour_row("clear", 64);
    for (int y = 0; y < 32; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        // The checkerboard covers only the top 16 rows. Below it the transparent colours appear
        // just as the datamap gives them.
        if (y >= 16) {
            EXPECT_EQ(image_row(px, 64, y), plain);
            continue;
        }
        for (int x = 0; x < 64; ++x) {
            // The two conditions are compared for equality, which swaps the squares in the second
            // band. Pixel 3 is white in row 2 (true, true) and black in row 10 (true, false),
            // while pixel 9 is white in row 10 (false, false).
            const bool white = ((x / 8) % 2 == 0) == (y < 8);
            const unsigned char* p = &px[static_cast<size_t>(4 * (64 * y + x))];
            const unsigned char want = white ? 255 : 0;
            // The first byte is alpha and stays 0: the checkerboard replaces the colour but does
            // not make the pixel opaque. Comparing as int makes a failure print numbers.
            ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, want, want, want}))
                << "pixel " << x;
        }
    }
}

TEST_F(DmapModulesTest, RowsAreTheColoursOfTheRangeSampledAtStepCentres) {
    struct Case {
        const char* what;
        const char* dmap;
        int mode;
    };
    // The first case shows that transparency alone does not bring up the checkerboard, the second
    // that Mode 1 alone does not either.
    const Case cases[] = {
        {"Mode 0: every row the same", "clear", 0},
        {"opaque colours keep their colour over the checkerboard", "grey", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "img" + std::to_string(++n);
        // Six rows lie wholly inside the band where Mode 1 would draw its checkerboard, so any
        // trace of it over opaque colours would show up in the comparison.
        const OMobj_id m = image_module(name.c_str(), c.dmap, 16, 6, c.mode);
        const std::vector<unsigned char> px = pixels(m);
        ASSERT_EQ(px.size(), 4u * 16 * 6);
        for (int y = 0; y < 6; ++y) EXPECT_EQ(image_row(px, 16, y), colour_row(c.dmap, 16)) << y;
    }
    // 16 steps of 255 / 16 over 0..255, sampled at their centres: 7.97, 23.9, ..., 247.
    const std::vector<unsigned char> row = colour_row("grey", 16);
    Dmap* grey = DmapOf(obj("grey"));
    ASSERT_NE(grey, nullptr);
    std::vector<float> centres;
    // The centres are computed here independently and sent through the bulk lookup, so the colour
    // row is checked against something other than itself.
    for (int i = 0; i < 16; ++i) centres.push_back((i + 0.5f) * 255.0f / 16);
    std::vector<uint32_t> want(16);
    DmapGetARGBs(grey, centres.data(), want.data(), DTYPE_FLOAT, 16, 1, 16, 16, nullptr, 0);
    EXPECT_EQ(std::memcmp(row.data(), want.data(), row.size()), 0);
    // Byte 1 is the red of the first pixel, behind its alpha.
    EXPECT_LT(row[1], 16);    // dark on the left
    // Byte 61 = 4 * 15 + 1 is the red of the last of the 16 pixels.
    EXPECT_GT(row[61], 240);  // light on the right
}

TEST_F(DmapModulesTest, ADatamapWithoutRangesGivesWhite) {
    const OMobj_id m = image_module("img", "bare", 8, 4, 1);
    // All four bytes are 255, alpha included. White is therefore opaque and no checkerboard
    // appears although Mode is 1.
    EXPECT_EQ(pixels(m), std::vector<unsigned char>(4 * 8 * 4, 255));
}

// Images that cannot be drawn are refused with one report before a pixel is written.
TEST_F(DmapModulesTest, ImagesThatCannotBeDrawnAreRefused) {
    struct Case {
        const char* what;
        std::string text;  // the module "bad", its update run directly
        const char* report;
        // Only the float case sets this; the default leaves the type the module came with.
        int values_type = OM_TYPE_UNSET;  // the pixels' type, set before the datamap is
    };
    // A 4 x 2 image needs 4 * 2 * 4 = 32 bytes. Three per pixel give only 24, while the float case
    // has the right count of 32 and is refused for its type alone.
    const Case cases[] = {
        {"three bytes per pixel",
         "DMAP.Dmap2Image bad { width = 4; height = 2; &dmap => grey; "
         "out { node_data[0] { veclen = 3; }; }; };",
         "Dmap2Image_update: the image values hold 24 elements of type 1, not 32 bytes for 4 x 2 "
         "pixels"},
        {"float pixels", "DMAP.Dmap2Image bad { width = 4; height = 2; }; &bad.dmap => grey;",
         "Dmap2Image_update: the image values hold 32 elements of type 4, not 32 bytes for 4 x 2 "
         "pixels",
         DTYPE_FLOAT},
        {"no datamap", "DMAP.Dmap2Image bad { width = 4; height = 2; };",
         "Dmap2Image_update: bad has no datamap to draw"},
        {"a datamap without its tables", "group nomap; DMAP.Dmap2Image bad { width = 4; height = 2; &dmap => nomap; };",
         "Dmap2Image_update: bad has no datamap to draw"},
        {"no height", "DMAP.Dmap2Image bad { width = 4; height = ; &dmap => grey; };",
         "Dmap2Image_update: \"width\", \"height\" and \"Mode\" of bad need values"},
        {"zero width", "DMAP.Dmap2Image bad { width = 0; height = 2; &dmap => grey; };",
         "Dmap2Image_update: an image of 0 x 2 pixels cannot be drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMobj_id bad = OMnull_obj;
        {
            // The squashing ends with this block, so reports made while the module is built don't
            // mix with those of the direct call captured below.
            ErrSquash quiet;  // building it may run the method already
            const std::string text = c.text;
            // Splits the text where the datamap is connected in a statement of its own, so that
            // the type can be changed in between. Where "&bad" does not occur, find gives npos and
            // the first parse takes the whole text.
            const size_t cut = text.find("&bad");
            parse(text.substr(0, cut));
            bad = obj("bad");
            if (c.values_type != OM_TYPE_UNSET)
                OMset_data_type(OMfind_str_subobj(bad, "out.node_data[0].values", 0), c.values_type);
            if (cut != std::string::npos) parse(text.substr(cut));
        }
        ASSERT_FALSE(OMis_null_obj(bad));
        // The pixels are saved before the direct call, because building the module may have left
        // any contents in them.
        const std::vector<unsigned char> before = pixels(bad);
        kt_test::Capture cap;
        // The update is called directly to see its result, which is 0 for a refused image.
        EXPECT_EQ(Dmap2Image_update(bad, 0, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{c.report});
        EXPECT_EQ(pixels(bad), before);
        // The name "bad" is used again by the next case, so the old module has to go first.
        OMuser_destroy_obj(bad);
        OMuser_destroy_obj(obj("nomap"));
    }
}

TEST_F(DmapModulesTest, ValuesBecomeRedGreenAndBlue) {
    // Three values give nine floats. The value 1000 lies far above the grey range of 0 to 255 and
    // must still get its three components.
    ASSERT_TRUE(parse("DMAP.Dmap2Colors cols { &dmap => grey; values = {0, 255, 1000}; };"));
    float* rgb = nullptr;
    int64_t n = 0;
    int type = DTYPE_FLOAT;
    ASSERT_EQ(OMget_array_sz_n(obj("cols.colors"), type, &rgb, &n, OM_GET_ARRAY_RD), 1);
    ASSERT_EQ(n, 9);
    // The result is copied before the array is freed, so the checks below don't read released
    // memory.
    const std::vector<float> got(rgb, rgb + n);
    ARRfree_f(rgb);
    EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 6), (std::vector<float>{0, 0, 0, 1, 1, 1}));

    // The module follows its datamap: black turns red.
    ASSERT_TRUE(parse("grey.DatamapValue[0].v2 = 1.0;"));
    // The pointer still holds the address of the array freed above and is cleared before it is
    // used for a new one.
    rgb = nullptr;
    ASSERT_EQ(OMget_array_sz_n(obj("cols.colors"), type, &rgb, &n, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ((std::vector<float>(rgb, rgb + 3)), (std::vector<float>{1, 0, 0}));
    ARRfree_f(rgb);
}

// Without a datamap to map with, the colours stay as they were and the update fails with a
// report.
TEST_F(DmapModulesTest, ColoursWithoutADatamapStayAsTheyWere) {
    struct Case {
        const char* what;
        const char* text;
        const char* report;
    };
    // Both cases start with colours of 7, a value the lookup would not give, so any write shows.
    const Case cases[] = {
        {"no datamap", "DMAP.Dmap2Colors bad { values = {1, 2}; colors = {7, 7, 7}; };",
         "Dmap2Colors_update: bad has no datamap to map its values with"},
        {"no values", "DMAP.Dmap2Colors bad { &dmap => grey; colors = {7, 7, 7}; };",
         "Dmap2Colors_update: bad has no values to map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(parse(c.text));
        // Capturing begins after the module is built, so only the report of the direct update is
        // compared.
        kt_test::Capture cap;
        EXPECT_EQ(Dmap2Colors_update(obj("bad"), 0, 0), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{c.report});
        float* rgb = nullptr;
        int64_t n = 0;
        ASSERT_EQ(OMget_array_sz_n(obj("bad.colors"), DTYPE_FLOAT, &rgb, &n, OM_GET_ARRAY_RD), 1);
        // The length matters as well as the contents: the two values of the first case would need
        // six floats, and three show that the array was not resized before the refusal.
        EXPECT_EQ(std::vector<float>(rgb, rgb + n), std::vector<float>(3, 7.0f));
        ARRfree_f(rgb);
        OMuser_destroy_obj(obj("bad"));
    }
    uint32_t row[2] = {5, 5};
    // A null object is answered with 0 and the caller's buffer is left alone; the same holds for
    // the colours of single values below.
    EXPECT_EQ(DmapColorRow(OMnull_obj, 2, row), 0);
    float rgb[3] = {7, 7, 7};
    const float v = 1;
    EXPECT_EQ(DmapColorsOf(OMnull_obj, &v, 1, rgb), 0);
    EXPECT_EQ(row[0], 5u);
    EXPECT_EQ(rgb[0], 7.0f);
}

}  // namespace
