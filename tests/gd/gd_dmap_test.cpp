// Colours through a datamap reached by name: a stand-in datamap built in the test records what
// the graphics display hands it, and datamaps that lack a piece show the white fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dmap/dmap.h"
#include "src/gd/scene/gd_dmap.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// What the stand-in datamap was asked.
struct StandIn {
    int calls = 0;
    int type = -1, width = 0, rows = 0, in_stride = 0, out_stride = 0, order = -1;
    // Only the address is kept. Tests compare it with the pointer they passed and never read
    // through it.
    const int16_t* spans = nullptr;
    std::vector<int32_t> ints;  // the values, when they were ints
    // Handed out by stand_in_minmax. Both ends differ from the fallback range 0..255, so a test
    // can tell which of the two it was given.
    double lo = -3, hi = 9;
};

// Bytes (alpha 0x80, value, value + 1, value + 2) in memory order for byte order 0, rotated to
// (value, value + 1, value + 2, alpha) for byte order 1.
uint32_t stand_in_word(int v, int order) {
    // The casts wrap at 256: for v = 255 the bytes are 0x80, 255, 0, 1. The table test reaches
    // such values.
    const unsigned char argb[4] = {0x80, static_cast<unsigned char>(v),
                                   static_cast<unsigned char>(v + 1),
                                   static_cast<unsigned char>(v + 2)};
    unsigned char b[4];
    // For v = 20 order 0 gives the bytes 0x80, 20, 21, 22 and order 1 gives 20, 21, 22, 0x80,
    // because index (i + 1) % 4 brings alpha round to the end.
    for (int i = 0; i < 4; ++i) b[i] = order == 0 ? argb[i] : argb[(i + 1) % 4];
    uint32_t w;
    // Copying the bytes keeps their order in memory the same on any machine, whatever number the
    // word then reads as.
    std::memcpy(&w, b, 4);
    return w;
}

// Records the arguments of the call, then writes one word per value so that a test can trace each
// output word back to its input. The dmap argument has to be the StandIn that datamap() stored in
// localPtr.
void stand_in_argbs(void* dmap, const void* values, uint32_t* out, int type, int width, int rows,
                    int in_stride, int out_stride, const int16_t* spans, int order) {
    auto* s = static_cast<StandIn*>(dmap);
    ++s->calls;
    s->type = type;
    s->width = width;
    s->rows = rows;
    s->in_stride = in_stride;
    s->out_stride = out_stride;
    s->spans = spans;
    s->order = order;
    // Without this the list would grow over several calls. It describes the last call only.
    s->ints.clear();
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < width; ++i) {
            // A value that is neither int nor float is coloured as 0.
            int v = 0;
            if (type == DTYPE_INT) {
                // Strides count elements, not bytes, and the two are independent: with in_stride 3
                // and out_stride 4 the first value of row 1 is read at index 3 and written at
                // index 4.
                v = static_cast<const int32_t*>(values)[r * in_stride + i];
                s->ints.push_back(v);
            } else if (type == DTYPE_FLOAT) {
                // The fraction is cut off, so tests that compare words use whole numbers.
                v = static_cast<int>(static_cast<const float*>(values)[r * in_stride + i]);
            }
            out[r * out_stride + i] = stand_in_word(v, order);
        }
}

// Makes each component from the value and its channel: value / 10 + channel, so 5 gives 0.5, 1.5,
// 2.5. Results above 1 are intended, as they would show any clamping on the way back. The values
// are read as floats whatever the type says, so callers must pass DTYPE_FLOAT.
void stand_in_colors(void* dmap, const void* values, float* rgb, int type, int64_t count) {
    auto* s = static_cast<StandIn*>(dmap);
    ++s->calls;
    s->type = type;
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<const float*>(values)[i] / 10.0f + static_cast<float>(c);
}

void stand_in_minmax(void* dmap, double* lo, double* hi) {
    auto* s = static_cast<StandIn*>(dmap);
    ++s->calls;
    *lo = s->lo;
    *hi = s->hi;
}

class GdDmapTest : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    // Runs while stand_in_ still exists, since the fixture's members are destroyed only after
    // TearDown.
    void TearDown() override { OMtest_reset(); }

    // A datamap object with the named pieces: "C" getColors, "A" getARGBs, "M" getMinMax, "P"
    // localPtr (set to the stand-in); "c", "a", "m", "p" declare the piece but leave it unset.
    OMobj_id datamap(const std::string& pieces) {
        // Counts over all tests of the process, so each datamap gets a name of its own and the
        // lookup by name below finds the one just made, even when a test builds several.
        static int n = 0;
        const std::string name = "dm" + std::to_string(++n);
        std::string text = "group " + name + " {";
        // Each row pairs the two letters of a piece with its declaration. Either letter declares
        // it, and only the capital one also sets it further down: "camP" declares all four pieces
        // but gives a value to localPtr alone.
        const char* decl[][2] = {{"Cc", "func getColors;"},
                                 {"Aa", "func getARGBs;"},
                                 {"Mm", "func getMinMax;"},
                                 {"Pp", "ptr localPtr;"}};
        for (auto& d : decl)
            if (pieces.find(d[0][0]) != std::string::npos ||
                pieces.find(d[0][1]) != std::string::npos)
                text += d[1];
        text += "};";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        const OMobj_id id = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
        auto sub = [&](const char* s) { return OMfind_str_subobj(id, s, 0); };
        auto has = [&](char c) { return pieces.find(c) != std::string::npos; };
        // The search tells capitals from small letters, so a piece asked for with a small letter
        // stays declared without a value.
        if (has('C')) {
            EXPECT_EQ(OMset_func_val(sub("getColors"), OMgeneric(stand_in_colors)), 1);
        }
        if (has('A')) {
            EXPECT_EQ(OMset_func_val(sub("getARGBs"), OMgeneric(stand_in_argbs)), 1);
        }
        if (has('M')) {
            EXPECT_EQ(OMset_func_val(sub("getMinMax"), OMgeneric(stand_in_minmax)), 1);
        }
        if (has('P')) {
            EXPECT_EQ(OMset_ptr_val(sub("localPtr"), &stand_in_, 0), 1);
        }
        return id;
    }

    StandIn stand_in_;
};

// Every operation on a datamap that lacks a piece it needs: white colours and the range 0..255,
// one report per conversion call, tables and the handed-out address untouched, and the
// stand-in never called.
TEST_F(GdDmapTest, AMissingPieceGivesWhiteAndTheDefaultRange) {
    struct Case {
        const char* what;
        const char* pieces;  // null: the null id
    };
    const Case cases[] = {
        {"null id", nullptr},
        {"no getARGBs, getColors or getMinMax", "P"},
        {"functions declared but unset", "camP"},
        {"no localPtr", "CAM"},
        {"localPtr declared but unset", "CAMp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMobj_id dm = c.pieces ? datamap(c.pieces) : OMnull_obj;
        // Clears the record for this case. Assigning in place keeps the address, so the localPtr
        // set just before stays valid.
        stand_in_ = StandIn{};
        // Made anew for each case and after the datamap is built, so it holds only what the calls
        // below report.
        kt_test::Capture cap;

        const float values[2] = {1, 2};
        // Two values fill six floats. The seventh is a guard that must still be -7 afterwards.
        float rgb[7] = {0, 0, 0, 0, 0, 0, -7};
        GDgen_colors(2, DTYPE_FLOAT, values, dm, rgb);
        EXPECT_EQ(std::vector<float>(rgb, rgb + 7), (std::vector<float>{1, 1, 1, 1, 1, 1, -7}));

        // Two rows of three words, five words apart: the words between the rows stay.
        uint32_t out[10];
        for (uint32_t& w : out) w = 0x12345678u;
        GDgen_argbs(dm, values, DTYPE_FLOAT, out, 3, 2, 3, 5, nullptr);
        // White has all four bytes at 0xFF, so it is the same word in both byte orders and W also
        // serves for the GDgen_rgbas call.
        const uint32_t W = 0xFFFFFFFFu, K = 0x12345678u;
        EXPECT_EQ(std::vector<uint32_t>(out, out + 10),
                  (std::vector<uint32_t>{W, W, W, K, K, W, W, W, K, K}));
        for (uint32_t& w : out) w = 0;
        GDgen_rgbas(dm, values, DTYPE_FLOAT, out, 2, 1, 2, 2, nullptr);
        EXPECT_EQ(out[0], W);
        EXPECT_EQ(out[1], W);

        // The third line comes from GDgen_rgbas, which reports under the name GDgen_argbs.
        EXPECT_EQ(kt_test::report_lines(cap.records()),
                  (std::vector<std::string>{"GDgen_colors: Failed to access datamap",
                                            "GDgen_argbs: Failed to access datamap",
                                            "GDgen_argbs: Failed to access datamap"}));

        // Started at -1 to show that the range is written even though the call returns 0.
        double lo = -1, hi = -1;
        EXPECT_EQ(GDget_dmap_minmax(dm, &lo, &hi), 0);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);

        // Unlike the conversions, a failed table is not filled with white: the return value 0 is
        // the only sign, and the 7s stay.
        uint32_t table[256];
        for (uint32_t& w : table) w = 7;
        EXPECT_EQ(GDgen_argb_table(dm, nullptr, table), 0);
        EXPECT_EQ(table[0], 7u);
        EXPECT_EQ(table[255], 7u);
        EXPECT_EQ(cap.count(), 3u);  // the table and range calls report nothing
        EXPECT_EQ(stand_in_.calls, 0);
    }
}

TEST_F(GdDmapTest, TheMethodIsHandedOutOnlyWithItsLocalPointer) {
    OMgeneric_func fn = nullptr;
    void* local = nullptr;
    EXPECT_EQ(GDdmap_get_method(datamap("AP"), "getARGBs", &fn, &local), 1);
    EXPECT_EQ(fn, OMgeneric(stand_in_argbs));
    EXPECT_EQ(local, &stand_in_);
    // Cleared so that the last check shows that none of the three refused calls stored a function.
    fn = nullptr;
    // Here the local pointer is there but the function is missing. The next line has it the other
    // way round, and then there is no object at all.
    EXPECT_EQ(GDdmap_get_method(datamap("AP"), "getColors", &fn, &local), 0);
    EXPECT_EQ(GDdmap_get_method(datamap("A"), "getARGBs", &fn, &local), 0);
    EXPECT_EQ(GDdmap_get_method(OMnull_obj, "getARGBs", &fn, &local), 0);
    EXPECT_EQ(fn, nullptr);
}

// The arguments reach the datamap as given; only the byte order tells argbs from rgbas.
TEST_F(GdDmapTest, PackedColoursPassTheirArgumentsAndByteOrder) {
    const OMobj_id dm = datamap("CAMP");
    const float values[6] = {10, 11, 12, 20, 21, 22};
    const int16_t spans[4] = {0, 3, 1, 2};
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        // Two rows at an output stride of 4 need eight words, one more per row than the width of
        // 3.
        uint32_t out[8] = {};
        (order == 0 ? GDgen_argbs : GDgen_rgbas)(dm, values, DTYPE_FLOAT, out, 3, 2, 3, 4, spans);
        EXPECT_EQ(stand_in_.type, DTYPE_FLOAT);
        EXPECT_EQ(stand_in_.width, 3);
        EXPECT_EQ(stand_in_.rows, 2);
        EXPECT_EQ(stand_in_.in_stride, 3);
        EXPECT_EQ(stand_in_.out_stride, 4);
        // Compares addresses: the very array must arrive, not a copy of it.
        EXPECT_EQ(stand_in_.spans, spans);
        EXPECT_EQ(stand_in_.order, order);
        // Word 4 starts the second output row and comes from values[3], which is 20. Mixing up the
        // two strides would put another value here.
        EXPECT_EQ(out[4], stand_in_word(20, order));
    }
}

TEST_F(GdDmapTest, TablesAreTheColoursOfTheValues0To255) {
    const OMobj_id dm = datamap("AP");
    uint32_t table[256] = {};
    // The table is expected to be made by a single getARGBs call on one row of 256 ints, so "AP"
    // is all the datamap needs.
    ASSERT_EQ(GDgen_argb_table(dm, nullptr, table), 1);
    std::vector<int32_t> expect(256);
    for (int i = 0; i < 256; ++i) expect[static_cast<size_t>(i)] = i;
    EXPECT_EQ(stand_in_.ints, expect);
    EXPECT_EQ(stand_in_.type, DTYPE_INT);
    EXPECT_EQ(stand_in_.width, 256);
    EXPECT_EQ(stand_in_.rows, 1);
    EXPECT_EQ(stand_in_.in_stride, 256);
    EXPECT_EQ(stand_in_.out_stride, 256);
    EXPECT_EQ(stand_in_.spans, nullptr);
    EXPECT_EQ(stand_in_.order, 0);
    // In memory the bytes are 0x80, 200, 201, 202.
    EXPECT_EQ(table[200], stand_in_word(200, 0));
}

TEST_F(GdDmapTest, ColoursAndRangeComeFromTheDatamap) {
    const OMobj_id dm = datamap("CAMP");
    kt_test::Capture cap;
    const float values[2] = {5, 20};
    float rgb[6] = {};
    GDgen_colors(2, DTYPE_FLOAT, values, dm, rgb);
    // From value / 10 + channel: 5 gives 0.5, 1.5, 2.5 and 20 gives 2, 3, 4.
    EXPECT_EQ(std::vector<float>(rgb, rgb + 6), (std::vector<float>{0.5f, 1.5f, 2.5f, 2, 3, 4}));
    double lo = 0, hi = 0;
    EXPECT_EQ(GDget_dmap_minmax(dm, &lo, &hi), 1);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 9);
    EXPECT_EQ(cap.count(), 0u);
}

// Calls the datamap cannot serve are refused with a report before it is called, the outputs
// left as they were.
TEST_F(GdDmapTest, UnusableArgumentsAreRefusedWithAReport) {
    // All four pieces are set, so a refusal below can only come from the arguments.
    const OMobj_id dm = datamap("CAMP");
    const float values[2] = {1, 2};
    float rgb[6] = {-1, -1, -1, -1, -1, -1};
    uint32_t out[4] = {5, 5, 5, 5};
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* report;
    };
    // The calls capture by reference and run in the loop below, while the arrays they use are
    // still in scope. In the last case the width is 2 and the stride 1, so row 1 would start at
    // out[1], on top of the last word of row 0.
    const Case cases[] = {
        {"colours into nothing", [&] { GDgen_colors(2, DTYPE_FLOAT, values, dm, nullptr); },
         "GDgen_colors: Pointer for return data is NULL"},
        {"colours of nothing", [&] { GDgen_colors(2, DTYPE_FLOAT, nullptr, dm, rgb); },
         "GDgen_colors: Pointer for input data is NULL"},
        {"colours of an unknown type", [&] { GDgen_colors(2, 9, values, dm, rgb); },
         "GDgen_colors: unknown data type 9"},
        {"words into nothing",
         [&] { GDgen_argbs(dm, values, DTYPE_FLOAT, nullptr, 2, 1, 2, 2, nullptr); },
         "GDgen_argbs: Pointer for return data is NULL"},
        {"words of nothing", [&] { GDgen_rgbas(dm, nullptr, DTYPE_FLOAT, out, 2, 1, 2, 2, nullptr); },
         "GDgen_argbs: Pointer for input data is NULL"},
        {"words of an unknown type", [&] { GDgen_argbs(dm, values, -1, out, 2, 1, 2, 2, nullptr); },
         "GDgen_argbs: unknown data type -1"},
        {"rows that overlap", [&] { GDgen_argbs(dm, values, DTYPE_FLOAT, out, 2, 2, 1, 1, nullptr); },
         "GDgen_argbs: output row stride 1 is less than the width 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so the comparison also fails if a call reports more than
        // once.
        kt_test::Capture cap;
        c.call();
        EXPECT_EQ(kt_test::report_lines(cap.records()), std::vector<std::string>{c.report});
    }
    // Checked once after the loop, as the count and both output arrays cover all the cases
    // together.
    EXPECT_EQ(stand_in_.calls, 0);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 6), std::vector<float>(6, -1.0f));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(4, 5u));
}

// The colours of a large array (the nodes of a surface), made in stretches on the pool, are
// those one thread makes, value by value, in every numeric type.
TEST_F(GdDmapTest, ALargeArrayIsColouredAsOnOneThread) {
    ASSERT_EQ(KTdmap_register(), 1);
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "DMAP.DefaultDatamap big_map;", 0), 1);
    const OMobj_id dm = OMfind_str_subobj(OMinst_obj, "big_map", 0);
    const int64_t n = 300007;  // several stretches and a short last one
    std::vector<double> doubles(static_cast<size_t>(n));
    std::vector<float> floats(static_cast<size_t>(n));
    std::vector<int32_t> ints(static_cast<size_t>(n));
    // The doubles and floats run from -10 to about 264.9 and the ints from -20 to 290, so values
    // below and above the range 0..255 are coloured too.
    for (int64_t i = 0; i < n; ++i) {
        doubles[static_cast<size_t>(i)] = static_cast<double>(i % 2999) * 0.0917 - 10.0;
        floats[static_cast<size_t>(i)] = static_cast<float>(doubles[static_cast<size_t>(i)]);
        ints[static_cast<size_t>(i)] = static_cast<int32_t>(i % 311) - 20;
    }
    const struct {
        int type;
        const void* values;
    } cases[] = {
        {DTYPE_DOUBLE, doubles.data()}, {DTYPE_FLOAT, floats.data()}, {DTYPE_INT, ints.data()}};
    // The thread count outlives this test, so it is put back after the loop. The loop uses only
    // EXPECT checks, because a failing ASSERT would return before that.
    const int kept = kt::thread_count();
    kt_test::Capture cap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Both buffers start at -1, a value no colour component is expected to have.
        std::vector<float> one(static_cast<size_t>(3 * n), -1.0f), many = one;
        kt::set_thread_count(1);
        GDgen_colors(n, c.type, c.values, dm, one.data());
        kt::set_thread_count(6);
        GDgen_colors(n, c.type, c.values, dm, many.data());
        // Exact equality with no tolerance: the number of threads must not change a single
        // component.
        EXPECT_TRUE(many == one);
        // Two buffers left unwritten in the same places would compare equal, so this shows that
        // every component was written.
        EXPECT_EQ(std::count(one.begin(), one.end(), -1.0f), 0);
    }
    kt::set_thread_count(kept);
    EXPECT_EQ(cap.count(), 0u);
    OMuser_destroy_obj(dm);
}

// A datamap made from V text as the program makes it: the same colours in both byte orders, and
// the float colours those of the packed bytes.
TEST_F(GdDmapTest, BothByteOrdersCarryTheSameColoursOfARealDatamap) {
    ASSERT_EQ(KTdmap_register(), 1);
    ASSERT_TRUE(kt_test::loadObjectDefinitions({"dmap.v"}));
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "DMAP.DefaultDatamap rainbow;", 0), 1);
    const OMobj_id dm = OMfind_str_subobj(OMinst_obj, "rainbow", 0);
    std::vector<float> values;
    // Gives 40 values from -10 to 263, so the first lies below the range 0..255 and the last above
    // it.
    for (int i = -10; i < 270; i += 7) values.push_back(static_cast<float>(i));
    const int n = static_cast<int>(values.size());
    std::vector<uint32_t> argb(values.size()), rgba(values.size());
    std::vector<float> rgb(3 * values.size());
    kt_test::Capture cap;
    GDgen_argbs(dm, values.data(), DTYPE_FLOAT, argb.data(), n, 1, n, n, nullptr);
    GDgen_rgbas(dm, values.data(), DTYPE_FLOAT, rgba.data(), n, 1, n, n, nullptr);
    GDgen_colors(n, DTYPE_FLOAT, values.data(), dm, rgb.data());
    EXPECT_EQ(cap.count(), 0u);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(values[static_cast<size_t>(i)]);
        unsigned char a[4], r[4];
        // The bytes are copied out to be compared in memory order, which does not depend on how
        // the machine lays out a word.
        std::memcpy(a, &argb[static_cast<size_t>(i)], 4);
        std::memcpy(r, &rgba[static_cast<size_t>(i)], 4);
        // The argb bytes are read from index 1 round to 0, which puts alpha last as in the rgba
        // word.
        EXPECT_EQ((std::vector<int>{a[1], a[2], a[3], a[0]}), (std::vector<int>{r[0], r[1], r[2], r[3]}));
        EXPECT_EQ(a[0], 255);
        // Index c + 1 skips the alpha byte. A tolerance of one step allows for rounding: a
        // component of 0.5 is 127.5 and may be packed as 127 or 128.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgb[static_cast<size_t>(3 * i + c)] * 255.0f, a[c + 1], 1.0);
    }
    // Blue at the bottom of the range, red at the top.
    unsigned char lo[4], hi[4];
    // The first value, -10, and the last, 263, lie outside the range, so this also shows that such
    // values take the colour of the nearer end.
    std::memcpy(lo, &argb.front(), 4);
    std::memcpy(hi, &argb.back(), 4);
    EXPECT_EQ((std::vector<int>{lo[1], lo[2], lo[3]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{hi[1], hi[2], hi[3]}), (std::vector<int>{255, 0, 0}));
    double mn = -1, mx = -1;
    EXPECT_EQ(GDget_dmap_minmax(dm, &mn, &mx), 1);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 255);
    OMuser_destroy_obj(dm);
}

}  // namespace
