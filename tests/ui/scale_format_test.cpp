/*
 * Checks how the UI turns numbers into text, sizes widgets, stores geometry and reads colour
 * names. Most tests walk a table of inputs with expected results and call the function under test
 * once per row. The formatting functions take the number by pointer and may rewrite it, so each
 * row gives both the text and the value left behind. Tests that need objects parse small groups
 * under the shared OMinst_obj, which the fixture resets before and after each test.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/om/om.h"
#include "platform/raster/raster.h"
#include "platform/v/v.h"
#include "src/ui/ui_colours.h"
#include "src/ui/ui_scale_format.h"
#include "tests/support/test_support.h"

namespace {

// Modes 1 and 2 give fixed and exponent notation, and mode 7 comes out as fixed. Mode 0 ignores
// the decimals, and a negative count acts as zero, so 7.0 with -4 reads "7".
TEST(UiNumberFormat, TextAndValueFollowModeAndDecimals) {
    const struct {
        double in;
        int decimals, mode;
        const char* text;
        double out;
    } cases[] = {
        {3.14159265358979, 2, 0, "3.141592654", 3.141592654},  // ten significant digits
        {2.5, 2, 1, "2.50", 2.5},
        {2.4, 0, 1, "2", 2.0},
        {-2.6, 0, 1, "-3", -3.0},
        {0.125, 1, 1, "0.1", 0.1},
        {1234.0, 3, 2, "1.234e+03", 1234.0},
        {0.5, 3, 7, "0.500", 0.5},
        {7.0, -4, 1, "7", 7.0},
        {5.0, -4, 2, "5e+00", 5.0},
        {1e300, 2, 1, nullptr, 1e300},  // 303 characters: no fixed buffer holds it
    };
    for (const auto& c : cases) {
        // A copy, since the call rounds it to what the text shows: 2.4 with no decimals leaves
        // 2.0.
        double v = c.in;
        const std::string text = UIformatNumber(&v, c.decimals, c.mode);
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.in << " d " << c.decimals << " mode " << c.mode;
        } else {
            // 1e300 has 301 digits before the point; the point and two decimals bring it to 304.
            EXPECT_EQ(text.size(), 304u);
        }
        EXPECT_DOUBLE_EQ(v, c.out) << text;
    }
}

// The width is the decimals plus two, as in %04.2f, but 1 when there are no decimals.
TEST(UiNumberFormat, FormatsAreThoseOfTheTemplates) {
    EXPECT_EQ(UInumberFormat(2, 0), "%.10g");
    EXPECT_EQ(UInumberFormat(3, 2), "%05.3e");
    EXPECT_EQ(UInumberFormat(2, 1), "%04.2f");
    EXPECT_EQ(UInumberFormat(0, 1), "%01.0f");
}

class UiValueFormat : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }
    // The name must be that of the group in the text. A failed parse is recorded but does not stop
    // the test, so the result can be null.
    OMobj_id make(const char* text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
};

// The object's value member only decides whether a number is shown: f1 holds 1.0, yet the text is
// the passed 2.345 rounded to 2.35. With value unset or absent, nullString is returned, or empty
// text without one, and the number stays unrounded.
TEST_F(UiValueFormat, AnUnsetValueShowsTheNullString) {
    const struct {
        const char* v;
        const char* name;
        double in;
        const char* text;
        double out;
    } cases[] = {
        {"group f1 { double value = 1.0; string nullString = \"none\"; };", "f1", 2.345, "2.35", 2.35},
        {"group f2 { double value; string nullString = \"none\"; };", "f2", 2.345, "none", 2.345},
        {"group f3 { double value; };", "f3", 2.345, "", 2.345},
        {"group f4 { string nullString = \"unset\"; };", "f4", 1.0, "unset", 1.0},
    };
    for (const auto& c : cases) {
        const OMobj_id id = make(c.v, c.name);
        ASSERT_FALSE(OMis_null_obj(id)) << c.name;
        double v = c.in;
        EXPECT_STREQ(UIformatValue(id, &v, 2, 1), c.text) << c.name;
        EXPECT_DOUBLE_EQ(v, c.out) << c.name;
    }
    // A null string longer than any fixed buffer comes back whole.
    const std::string longText(300, 'n');
    const OMobj_id id = make(("group f5 { string nullString = \"" + longText + "\"; };").c_str(), "f5");
    double v = 0;
    EXPECT_EQ(UIformatValue(id, &v, 2, 1), longText);
}

TEST_F(UiValueFormat, DefaultSizesComeFromTheObjectOrTheText) {
    UIinitDisplayScale();
    RSdc* dc = RSdc_create();
    RSdc_select_font(dc, RSfont_stock_fixed());
    int tw = 0, th = 0;
    // The extent is measured here so that the expected sizes follow the font in use.
    ASSERT_EQ(RSdc_text_extent(dc, "OK", 2, &tw, &th), 1);
    RSdc_delete(dc);
    ASSERT_GT(tw, 0);
    const OMobj_id bare = make("group b { };", "b");
    const OMobj_id sized = make("group s { double width = 100.7; int height = 40; };", "s");
    // Without its own size, kind 1 adds 16 to the text width and kind 3 adds 20, both 24 high;
    // kind 9 is the bare extent. Missing text counts as zero width. An object's own size wins over
    // text and kind, with 100.7 cut to 100.
    const struct {
        OMobj_id id;
        int kind;
        const char* text;
        int w, h;
    } cases[] = {
        {bare, 1, "OK", tw + 16, 24}, {bare, 3, "OK", tw + 20, 24}, {bare, 9, "OK", tw, th},
        {bare, 1, nullptr, 16, 24},   {sized, 1, "OK", 100, 40},    {sized, 9, "a long text", 100, 40},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that both outputs are written.
        int w = -1, h = -1;
        UIcomputeDefaultSize(c.id, c.kind, c.text, &w, &h);
        EXPECT_EQ(w, c.w) << c.kind << (c.text ? c.text : "(none)");
        EXPECT_EQ(h, c.h) << c.kind << (c.text ? c.text : "(none)");
    }
}

TEST_F(UiValueFormat, GeometryIsWrittenOnlyWhereTheObjectHasIt) {
    UIinitDisplayScale();
    // There is no height member, so the 80 passed below must be dropped, not added as a new
    // member.
    const OMobj_id id = make("group g { double x; double y; double width; };", "g");
    UIstoreGeometryScaled(id, 5, 6, 70, 80);
    double x = 0, y = 0, w = 0;
    EXPECT_EQ(OMget_name_real_val(id, OMstr_to_name("x"), &x), 1);
    EXPECT_EQ(OMget_name_real_val(id, OMstr_to_name("y"), &y), 1);
    EXPECT_EQ(OMget_name_real_val(id, OMstr_to_name("width"), &w), 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(w, 70);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(id, "height", 0)));
}

// Case is ignored but spelling is not, so "light grey" gives -1, the result for text that is no
// colour. Plain "gray" is darker than "light gray". "#123456" has three different bytes, so
// swapped channels would show.
TEST(UiColourNames, NamesAndHexadecimalTexts) {
    const struct {
        const char* text;
        int64_t colour;
    } cases[] = {
        {"light gray", RS_RGB(192, 192, 192)},
        {"LIGHT GRAY", RS_RGB(192, 192, 192)},
        {"Light Gray", RS_RGB(192, 192, 192)},
        {"light grey", -1},
        {"gray", RS_RGB(112, 112, 112)},
        {"red", RS_RGB(127, 0, 0)},
        {"light magenta", RS_RGB(255, 0, 255)},
        {"Yellow", RS_RGB(127, 127, 0)},
        {"#00ff00", RS_RGB(0, 255, 0)},
        {"#0000FF", RS_RGB(0, 0, 255)},
        {"#123456", RS_RGB(0x12, 0x34, 0x56)},
        {"#ff", -1},
        {"#", -1},
        {"", -1},
        {nullptr, -1},
        {"purple", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UIcolorFromName(c.text), c.colour) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
