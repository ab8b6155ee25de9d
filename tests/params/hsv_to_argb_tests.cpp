// The HSV colour table module, made from its V definition and driven by V text: every table is
// checked whole, entry by entry, against values worked out by hand (colours and steps are
// chosen so that the single-precision arithmetic is exact and the bytes can be told on paper).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/om/omx.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace hsv_test {

using ::testing::HasSubstr;

// Plain ints rather than bytes, so that -1 can stand for an entry nobody set and failures print as
// numbers.
struct Rgb {
    int r, g, b;
};
using Table = std::array<Rgb, 256>;

// Entries first..last (inclusive) of the table get one colour.
struct Run {
    int first, last;
    Rgb rgb;
};

// Entries no run covers stay at -1, which no byte can equal, so a gap in an expected table fails
// instead of passing by chance. Where runs overlap the later one wins. Bounds must lie in 0 to
// 255, as the index is not checked.
Table runs(std::initializer_list<Run> list) {
    Table t;
    t.fill({-1, -1, -1});
    for (const Run& r : list)
        for (int i = r.first; i <= r.last; ++i) t[i] = r.rgb;
    return t;
}

// The cases fill this by position: first colour, second colour, div, then the two bounds. Changing
// the field order would silently change every case.
struct Params {
    double h_min, s_min, v_min, h_max, s_max, v_max;
    int div;
    double d_min, d_max;
};

// Seventeen significant digits bring a double back unchanged, which the exact steps such as 10.0 /
// 64 depend on. A text longer than the buffer would be cut, so names should stay short.
std::string v_text(const char* name, const Params& p) {
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "Keltrova.KThsv_to_argb %s { h_min = %.17g; s_min = %.17g; v_min = %.17g; "
                  "h_max = %.17g; s_max = %.17g; v_max = %.17g; div = %d; d_min = %.17g; "
                  "d_max = %.17g; };",
                  name, p.h_min, p.s_min, p.v_min, p.h_max, p.s_max, p.v_max, p.div, p.d_min,
                  p.d_max);
    return buf;
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
// Red is trunc(255 * 0.5) = 127.
constexpr Rgb kViolet{127, 0, 255};  // hue 0.75: sector 4, f 0.5

class HsvTable : public ::testing::Test {
protected:
    // Types are registered before the V definitions are loaded. Capture starts last, so reports
    // from the set-up itself are not counted in a test.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMclear_named_funcs();
        OMtest_reset();
    }

    // The 1024 bytes of "argb" of the object, or fewer when it has no such table.
    static std::vector<unsigned char> table_bytes(OMobj_id obj) {
        unsigned char* p = nullptr;
        int64_t n = 0;
        OMget_array_sz_n(OMfind_str_subobj(obj, "argb", 1), DTYPE_BYTE, &p, &n, OM_GET_ARRAY_RD);
        // A null pointer gives an empty vector whatever the count says. The bytes are copied out
        // before the array is released on the next line.
        std::vector<unsigned char> out(p, p + (p ? n : 0));
        ARRfree(p);
        return out;
    }

    // Null when the object has no wrapper or the wrapper does not answer to this class name; the
    // caller has to check.
    static Keltrova_KThsv_to_argb* wrapper(OMobj_id obj) {
        OMXgroup* g = OMret_omx_ptr(obj, 0);
        return g ? static_cast<Keltrova_KThsv_to_argb*>(g->class_cast("Keltrova_KThsv_to_argb"))
                 : nullptr;
    }
};

TEST_F(HsvTable, EdgeCasesGiveTheTablesWorkedOutByHand) {
    struct Case {
        const char* label;
        Params p;
        Table want;
    };
    // Grey steps of exactly 1/256 in value: entry i is trunc(255 i / 256) = i - 1.
    Table grey_ramp = runs({{0, 0, {0, 0, 0}}});
    // Starts at 1 because the formula would give -1 for entry 0, which is black.
    for (int i = 1; i < 256; ++i) grey_ramp[i] = {i - 1, i - 1, i - 1};
    // Hue from 0 to 10/64 in ten steps of 1/64 between a = 10 and b = 20: in sector 0 with full
    // saturation and value, green is trunc(255 * 6h).
    const int greens[] = {23, 47, 71, 95, 119, 143, 167, 191, 215};
    // The first line leaves entries 11 to 19 unset and the loop fills them. Step j has hue j/64: j
    // = 1 gives 255 * 6/64 = 23.9, so 23, and j = 9 gives 215.2, so 215. Step 10 would be 239.1,
    // the second colour from entry 20 on.
    Table hue_steps = runs({{0, 10, kRed}, {20, 255, {255, 239, 0}}});
    for (int j = 1; j <= 9; ++j) hue_steps[10 + j] = {255, greens[j - 1], 0};

    // In the case with bands of two, div = 6 makes five steps of 1/32 in hue over the entries from
    // 10 to 20. Entries 12 and 13 get green 255 * 6/32 = 47.8, so 47; entries 18 and 19 get 191,
    // and 239 appears only from entry 20. For the channel of 1.5, 255 * 1.5 truncates to 382, and
    // 382 - 256 = 126.
    const Case cases[] = {
        {"full range, a step at every entry",
         {0, 0, 0, 0, 0, 255.0 / 256, 256, 0, 255}, grey_ramp},
        {"bounds are floored, not rounded (10.7 -> 10)",
         {0, 1, 1, 10.0 / 64, 1, 1, 11, 10.7, 20.2}, hue_steps},
        {"bands of two entries; the last band falls short of the second colour",
         {0, 1, 1, 5.0 / 32, 1, 1, 6, 10.7, 20.2},
         runs({{0, 11, kRed},
               {12, 13, {255, 47, 0}},
               {14, 15, {255, 95, 0}},
               {16, 17, {255, 143, 0}},
               {18, 19, {255, 191, 0}},
               {20, 255, {255, 239, 0}}})},
        {"one band: every entry is the second colour",
         {0, 0, 0.5, 0.5, 1, 1, 1, 0, 100}, runs({{0, 255, kCyan}})},
        {"both bounds 255: every entry is the first colour",
         {0.75, 1, 1, 0, 0, 1, 256, 255, 255}, runs({{0, 255, kViolet}})},
        {"a span of 256 wraps to none: every entry is the second colour",
         {0, 1, 1, 0.5, 1, 1, 256, 0, 256}, runs({{0, 255, kCyan}})},
        {"equal bounds elsewhere keep the first colour",
         {0.75, 1, 1, 0.5, 1, 1, 256, 7, 7}, runs({{0, 255, kViolet}})},
        {"bounds the wrong way round",
         {0, 1, 1, 0, 0, 1, 3, 200, 100},
         runs({{0, 99, kRed}, {100, 199, kWhite}, {200, 255, kRed}})},
        {"a hue of exactly 1 repeats the entry before",
         {0.5, 1, 1, 1.0, 1, 1, 3, 0, 2}, runs({{0, 0, kCyan}, {1, 255, kViolet}})},
        {"a hue of 1 from the first entry on is black",
         {1.0, 1, 1, 0, 0, 1, 256, 5, 5}, runs({{0, 255, kBlack}})},
        {"a channel of 1.5 keeps the low 8 bits of 382",
         {0, 0, 1.5, 0, 0, 0, 256, 255, 255}, runs({{0, 255, {126, 126, 126}}})},
        {"saturation 0 gives grey trunc(255 v)",
         {0.9, 0, 0.3, 0, 0, 0, 256, 255, 255}, runs({{0, 255, {76, 76, 76}}})},
        {"values below 0 count as 0",
         {-0.2, -1, 0.6, 0, 0, 0, 256, 255, 255}, runs({{0, 255, {153, 153, 153}}})},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own name, since the objects of all cases stay side by side in the
        // same tree.
        const std::string name = "t" + std::to_string(n++);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, v_text(name.c_str(), c.p).c_str(), 0), 1) << c.label;
        // Nothing here calls Update: the table read is the one the object filled from its V text.
        const std::vector<unsigned char> got =
            table_bytes(OMfind_str_subobj(OMinst_obj, name.c_str(), 1));
        // Fatal, because the loop below reads up to byte 4 * 255 + 3 = 1023.
        ASSERT_EQ(got.size(), 1024u) << c.label;
        int wrong = 0;
        // Stops after four wrong entries, so that one bad table does not flood the output; the
        // count starts afresh for each case.
        for (int i = 0; i < 256 && wrong < 4; ++i) {
            const Rgb& w = c.want[i];
            // An entry is four bytes: a leading one that must be 0, then red, green and blue.
            const Rgb g{got[4 * i + 1], got[4 * i + 2], got[4 * i + 3]};
            if (got[4 * i] != 0 || g.r != w.r || g.g != w.g || g.b != w.b) {
                ++wrong;
                ADD_FAILURE() << c.label << ": entry " << i << " is (" << int(got[4 * i]) << ", "
                              << g.r << ", " << g.g << ", " << g.b << "), want (0, " << w.r
                              << ", " << w.g << ", " << w.b << ")";
            }
        }
    }
    // Odd bounds, hues and channels are handled silently: no case may leave a report.
    EXPECT_EQ(ERRcapture_peek().size(), 0u);
}

TEST_F(HsvTable, ANewValueRecomputesTheTable) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             v_text("t", {0, 1, 1, 0.5, 1, 1, 256, 255, 255}).c_str(), 0),
              1);
    const OMobj_id t = OMfind_str_subobj(OMinst_obj, "t", 1);
    // With both bounds at 255 the whole table is the first colour. The red byte of entry 0 tells
    // the two states apart, as cyan has 0 there.
    ASSERT_EQ(table_bytes(t)[1], 255);  // red
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "t.d_max = 0; t.d_min = 0;", 0), 1);
    const std::vector<unsigned char> got = table_bytes(t);
    ASSERT_EQ(got.size(), 1024u);
    for (int i = 0; i < 256; ++i)  // equal bounds at 0: the second colour, cyan
        EXPECT_EQ((std::array<int, 4>{got[4 * i], got[4 * i + 1], got[4 * i + 2], got[4 * i + 3]}),
                  (std::array<int, 4>{0, 0, 255, 255}))
            << i;
}

TEST_F(HsvTable, ATableThatCannotBeWrittenIsReportedAndNothingStored) {
    struct Case {
        const char* label;
        const char* v;
        const char* why;
    };
    // The reason is matched as part of the report's text, so each case must fail for its own
    // cause.
    const Case cases[] = {
        {"no table", "Keltrova.KThsv_to_argb t { -argb; };", "not a byte array"},
        {"a table too short", "byte short_table[4] = {9, 8, 7, 6}; "
                              "Keltrova.KThsv_to_argb t { argb => short_table; };",
         "1024 are needed"},
    };
    for (const Case& c : cases) {
        // Both cases name their object "t", so the tree is rebuilt each time. This also means that
        // the short table must belong to the last case, because it is read again after the loop.
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v"}));
        ASSERT_EQ(OMparse_buffer(OMinst_obj, c.v, 0), 1) << c.label;
        const OMobj_id t = OMfind_str_subobj(OMinst_obj, "t", 1);
        Keltrova_KThsv_to_argb* w = wrapper(t);
        ASSERT_NE(w, nullptr) << c.label;
        // Restarting capture drops whatever was reported while the object was being made, so the
        // single report expected below comes from the direct Update call.
        ERRcapture_stop();
        ERRcapture_start();
        EXPECT_EQ(w->Update(0, 0), 0) << c.label;
        const auto got = ERRcapture_peek();
        ASSERT_EQ(got.size(), 1u) << c.label;
        EXPECT_EQ(got[0].routine, "KThsv_to_argb");
        EXPECT_THAT(got[0].text, HasSubstr("\"argb\" of")) << c.label;
        EXPECT_THAT(got[0].text, HasSubstr("t")) << c.label;
        EXPECT_THAT(got[0].text, HasSubstr(c.why)) << c.label;
    }
    // The short table was left as it was.
    unsigned char* p = nullptr;
    int64_t n = 0;
    OMget_array_sz_n(OMfind_str_subobj(OMinst_obj, "short_table", 1), DTYPE_BYTE, &p, &n,
                     OM_GET_ARRAY_RD);
    ASSERT_NE(p, nullptr);
    // Comparing whole vectors checks the length too: the table must be neither overwritten nor
    // grown to the size needed.
    EXPECT_EQ(std::vector<int>(p, p + n), (std::vector<int>{9, 8, 7, 6}));
    ARRfree(p);
}

}  // namespace hsv_test
