// The arithmetic of the value controls: typed characters and numbers, line ends of text
// fields, text sizes from rows and columns, and the slider's positions and steps.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_control_rules.h"

namespace {

using namespace kt::ui;

// Runs through the whole 7-bit range. With the filter on, only digits, the characters of a number
// (. - + e E) and codes below 0x20 pass, so editing keys that arrive as control characters keep
// working; code 127 is not below 0x20 and is refused. With the filter off, every one of the 128
// codes passes.
TEST(ControlRules, DigitFilterTakesTheCharactersOfANumberAndControlCharacters) {
    for (unsigned ch = 0; ch < 128; ++ch) {
        const bool number = (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' ||
                            ch == 'e' || ch == 'E';
        EXPECT_EQ(edit_accepts_char(ch, true), number || ch < 0x20) << ch;
        EXPECT_TRUE(edit_accepts_char(ch, false)) << ch;
    }
}

TEST(ControlRules, TypedNumberIsTheLeadingNumberAndNeverZeroForNoNumber) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } const cases[] = {
        {"2.5", true, 2.5},   {"  -3", true, -3.0},   {"1e3", true, 1000.0},
        {"12abc", true, 12.0}, {"+.5", true, 0.5},    {"abc", false, 0},
        {"", false, 0},       {"-", false, 0},        {".", false, 0},
        {"e5", false, 0},     {"nan", false, 0},      {"inf", false, 0},
        {"1e999", false, 0},
    };
    // The text after the number is ignored ("12abc" gives 12), but a text that starts with no
    // finite number is refused: "nan" and "inf", which strtod would take, and "1e999", which
    // overflows a double.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The -99 shows whether a refused text leaves the output alone: after a failure v must
        // still be -99, so a caller keeps its old value.
        double v = -99.0;
        EXPECT_EQ(parse_typed_number(c.text, &v), c.ok);
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99.0);
    }
    double v = 1.0;
    EXPECT_FALSE(parse_typed_number(nullptr, &v));
}

TEST(ControlRules, LineEndsTowardsAndFromTheEditControl) {
    struct Case {
        const char* text;
        const char* edit;
    } const cases[] = {
        {"one\ntwo", "one\r\ntwo"},
        {"one\r\ntwo", "one\r\ntwo"},
        {"\n\nx\n", "\r\n\r\nx\r\n"},
        {"no breaks", "no breaks"},
        {"lone\rcr", "lone\rcr"},
        {"", ""},
    };
    // A \n without a \r before it gains one, while an existing \r\n is not doubled and a lone \r
    // stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_to_edit(c.text), c.edit);
    }
    struct Back {
        const char* edit;
        const char* text;
    } const backs[] = {
        {"one\r\ntwo", "one\ntwo"}, {"a\r\r\nb", "a\r\nb"}, {"end\r", "end\r"}, {"", ""},
        {"\r\n\r\n", "\n\n"},
    };
    // The way back works in place and drops just the one \r directly before a \n: "a\r\r\nb" keeps
    // its first \r, and so does "end\r", where no \n follows.
    for (const Back& b : backs) {
        SCOPED_TRACE(b.edit);
        std::string s = b.edit;
        text_from_edit(s);
        EXPECT_EQ(s, b.text);
    }
}

TEST(ControlRules, TextSizeFromRowsAndColumns) {
    // Height is rows times line height plus 7 plus the third argument: 3 * 16 + 7 + 0 = 55, and 1
    // * 13 + 7 + 2 = 22. Width is columns times character width plus 4: 10 * 8 + 4 = 84, so zero
    // columns still leave 4.
    EXPECT_EQ(text_rows_height(3, 16, 0), 55);
    EXPECT_EQ(text_rows_height(1, 13, 2), 22);
    EXPECT_EQ(text_columns_width(10, 8), 84);
    EXPECT_EQ(text_columns_width(0, 8), 4);
}

TEST(ControlRules, SliderValueToPositionAndBack) {
    struct Case {
        double value, min, max;
        int position;
    } const cases[] = {
        {0, 0, 100, 0},        {100, 0, 100, 32767},  {50, 0, 100, 16383},
        {-5, -10, 10, 8191},   {7, 7, 7, 0},          {3, 5, 5, 0},
        {200, 0, 100, 32767},  {-1, 0, 100, 0},       {1, 0, 1, 32767},
    };
    // Positions run from 0 to 32767 and are cut, not rounded: 50 of 0..100 is 16383.5 and gives
    // 16383. Values outside the range go to the nearer end, and an empty range gives 0 instead of
    // a division by zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(slider_position(c.value, c.min, c.max), c.position);
    }
    EXPECT_DOUBLE_EQ(slider_value(0, 0, 100), 0.0);
    EXPECT_DOUBLE_EQ(slider_value(32767, 0, 100), 100.0);
    EXPECT_DOUBLE_EQ(slider_value(32767, 5, 5), 5.0) << "min equal to max maps everything to min";
    EXPECT_DOUBLE_EQ(slider_value(0, -2, 2), -2.0);
    EXPECT_EQ(slider_scroll_thumb(100, 0, 100), 32767);
    EXPECT_EQ(slider_scroll_thumb(4, 4, 4), 0);
    // NaN compares false with both limits, so clamping by comparison alone would not catch it; it
    // has to come out as 0.
    EXPECT_EQ(slider_position(std::nan(""), 0, 1), 0);
}

TEST(ControlRules, SliderThumbByOrientationAndDirection) {
    struct Case {
        bool horizontal, reversed;
        int position, thumb;
    } const cases[] = {
        {true, false, 0, 0},      {true, false, 100, 100},
        {true, true, 0, 32767},   {true, true, 100, 32667},
        {false, false, 0, 32767}, {false, false, 32767, 0},
        {false, true, 0, 0},      {false, true, 100, 100},
    };
    // The thumb is mirrored, 32767 - position, when horizontal and reversed are equal, and is the
    // position itself otherwise: horizontal and reversed, 100 becomes 32667. Mirroring twice gives
    // the start value, so one function serves both directions.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << c.reversed << " " << c.position);
        EXPECT_EQ(slider_thumb(c.position, c.horizontal, c.reversed), c.thumb);
        // The same rule takes the thumb back.
        EXPECT_EQ(slider_thumb(c.thumb, c.horizontal, c.reversed), c.position);
    }
}

TEST(ControlRules, SliderDecimalsStepsAndLimits) {
    struct Case {
        int raw;
        bool scrolling;
        int d;
        bool corrected;
    } const cases[] = {
        {2, false, 2, false}, {0, true, 0, false}, {8, false, 8, false}, {9, false, 8, true},
        {100, true, 8, true}, {-1, false, 2, true}, {-1, true, 0, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so the function has to write it in both
        // outcomes to pass.
        bool corrected = !c.corrected;
        // 0 to 8 decimals stand as given and more are cut to 8. A negative count becomes 2, or 0
        // while scrolling, and is reported as corrected.
        EXPECT_EQ(slider_decimals(c.raw, c.scrolling, &corrected), c.d) << c.raw;
        EXPECT_EQ(corrected, c.corrected) << c.raw;
    }
    // The line step is one unit of the last decimal, 10^-2 = 0.01 for two decimals; with the flag
    // true it is 1 whatever the decimals.
    EXPECT_DOUBLE_EQ(slider_line_step(2, false), 0.01);
    EXPECT_DOUBLE_EQ(slider_line_step(0, false), 1.0);
    EXPECT_DOUBLE_EQ(slider_line_step(3, true), 1.0);
    EXPECT_DOUBLE_EQ(slider_page_step(0.25, false), 0.25);
    EXPECT_DOUBLE_EQ(slider_page_step(0.25, true), 1.0);
    EXPECT_DOUBLE_EQ(slider_page_step(5, true), 5.0);
    EXPECT_DOUBLE_EQ(slider_page_within(5, 0, 100, false), 5.0);
    // A page step larger than the range shrinks to a tenth of it: 0.95 - 0.05 = 0.9 gives 0.09.
    // With the flag true a tenth of 3 would be 0.3, so the step is held at 1.
    EXPECT_NEAR(slider_page_within(1, 0.05, 0.95, false), 0.09, 1e-12);
    EXPECT_DOUBLE_EQ(slider_page_within(4, 0, 3, true), 1.0);
    EXPECT_DOUBLE_EQ(slider_page_within(1, 2, 2, false), 1.0);  // no range: as given
    EXPECT_DOUBLE_EQ(slider_limit(-1, 0, 10), 0.0);
    EXPECT_DOUBLE_EQ(slider_limit(11, 0, 10), 10.0);
    EXPECT_DOUBLE_EQ(slider_limit(5, 0, 10), 5.0);
}

}  // namespace
