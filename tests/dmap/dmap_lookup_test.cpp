// Colour lookups of datamaps made from V text: the entries values fall on, the bulk and the
// per-value paths agreeing for every data type, rows, strides and spans.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "platform/gd/gd_dmap_funcs.h"
#include "tests/dmap/dmap_test_util.h"

namespace {

using namespace kt_dmap_test;

// These three asserts tie the function pointer types to the functions themselves, so a signature
// changed on one side alone stops the build instead of surfacing as a call through the wrong type.
static_assert(std::is_same_v<DmapGetColorsFn, decltype(&DmapGetColors)>);
static_assert(std::is_same_v<DmapGetARGBsFn, decltype(&DmapGetARGBs)>);
static_assert(std::is_same_v<DmapGetMinMaxFn, decltype(&DmapGetMinMax)>);

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The entry index a value falls on, as a range and index, through the per-value path.
std::pair<int, int> where(const Dmap& d, float v) {
    const DmapEntry* e = d.lookupEntry(v);
    // The entry pointer is located by testing which range's table it points into, so the index is
    // recovered from the address and not recomputed from the value.
    for (int r = 0; r < d.numRanges(); ++r) {
        const DmapEntry* t = d.range(r)->table();
        if (e >= t && e < t + d.range(r)->size())
            return {r, static_cast<int>(e - t)};
    }
    // No case expects this pair, so an entry outside all the tables fails the comparison instead
    // of passing as entry 0.
    return {-1, -1};
}

// A one-pixel image of type 4 (float) without spans goes through the bulk path. Order 0 yields the
// entry's packA and order 1 its packB.
uint32_t argb_of(Dmap* d, float v, int order = 0) {
    uint32_t w = 0;
    DmapGetARGBs(d, &v, &w, 4, 1, 1, 1, 1, nullptr, order);
    return w;
}

TEST_F(DmapTest, ValuesFallOnTheirEntries) {
    Dmap* one = make("one", {grey(0, 1)});
    Dmap* two = make("two", {grey(0, 1), grey(2, 3)});
    Dmap* flat = make("flat", {grey(5, 5, 16)});
    ASSERT_TRUE(one && two && flat);
    struct Case {
        const char* what;
        Dmap* d;
        float v;
        int range, index;
    };
    // The index is (value - minimum) * scale cut to a whole number, with scale = size / (maximum -
    // minimum). For 0..1 with 256 entries, 0.5 gives 128 and 1.0 gives 256, which is one past the
    // table and must be limited. In the second range, 2.5 gives (2.5 - 2) * 256 = 128.
    const Case cases[] = {
        {"middle", one, 0.5f, 0, 128},
        {"top: index 256 limited to 255", one, 1.0f, 0, 255},
        {"below", one, -3.0f, 0, 0},
        {"above", one, 7.0f, 0, 255},
        {"not a number", one, kNaN, 0, 0},
        {"plus infinity", one, kInf, 0, 255},
        {"minus infinity", one, -kInf, 0, 0},
        {"gap between ranges: the next range's first", two, 1.5f, 1, 0},
        {"in the second range", two, 2.5f, 1, 128},
        {"above every range: the last range's last", two, 9.0f, 1, 255},
        {"not a number with two ranges: the first range's first", two, kNaN, 0, 0},
        {"minimum equal to maximum: entry 0", flat, 5.0f, 0, 0},
        {"above a flat range", flat, 6.0f, 0, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(where(*c.d, c.v), std::make_pair(c.range, c.index)) << c.what;
        // The entry is taken by the expected range and index, not by a lookup, so the colour
        // checks below don't depend on the per-value path.
        const DmapEntry& e = c.d->range(c.range)->table()[c.index];
        EXPECT_EQ(argb_of(c.d, c.v), e.packA) << c.what;
        EXPECT_EQ(argb_of(c.d, c.v, 1), e.packB) << c.what;
        // Minus one is no colour component, so a component left unwritten cannot match the table.
        float rgb[3] = {-1, -1, -1};
        DmapGetColors(c.d, &c.v, rgb, 4, 1);
        // An entry holds alpha in v[0] and red, green, blue in v[1] to v[3], while the float
        // output has no alpha, hence the shift by one.
        EXPECT_EQ(rgb[0], e.v[1]) << c.what;
        EXPECT_EQ(rgb[2], e.v[3]) << c.what;
    }
    EXPECT_FLOAT_EQ(one->range(0)->scale(), 256.0f);
    // A flat range has no width to divide by. Its scale of 0 sends the value 5 to entry 0.
    EXPECT_EQ(flat->range(0)->scale(), 0.0f);
    // Grey entry 128 of 256: red 128/255, quantised to 128; alpha 255.
    EXPECT_EQ(argb_of(one, 0.5f), 0x808080FFu);
}

TEST_F(DmapTest, ColoursOfHsvAndStepDatamaps) {
    // Control points are given as alpha followed by three components, which are hue, saturation
    // and value here because the datamap is made with the HSV model.
    RangeSpec ramp = grey(0, 255);
    ramp.points = {{1, 2.0 / 3, 1, 1}, {1, 0, 1, 1}};  // blue to red by hue
    // Three entries over 0..3 give a scale of 1, so each entry covers one unit and takes one of
    // the three control points: 0.5 falls on entry 0, 1.5 on entry 1 and 2.5 on entry 2.
    RangeSpec steps = grey(0, 3, 3);
    steps.step = true;
    steps.points = {{1, 1, 0, 0}, {0.5, 0, 1, 0}, {0, 0, 0, 1}};
    Dmap* hsv = make("hsv", {ramp}, true);
    Dmap* st = make("st", {steps});
    ASSERT_TRUE(hsv && st);
    float rgb[6];
    // The value 255 reaches 255 * 256 / 255 = 256 and is limited to entry 255, so the two ends
    // show the two control points unmixed.
    const float ends[2] = {0.0f, 255.0f};
    DmapGetColors(hsv, ends, rgb, 4, 2);
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
    EXPECT_FLOAT_EQ(rgb[3], 1.0f);
    EXPECT_NEAR(rgb[4], 0.0f, 1e-6);
    EXPECT_NEAR(rgb[5], 0.0f, 1e-6);
    // Entry 128 of 256 has hue (2/3)(127/255), just below green: sixths 1.992, so red
    // 1 - 0.992, green 1, blue 0.
    const DmapEntry* mid = hsv->lookupEntry(128.0f);
    // Between hue sixths 1 and 2 red falls as 1 - (sixths - 1). With sixths = 6 * (2/3) *
    // (127/255) = 1.992 that leaves about 0.008.
    EXPECT_NEAR(mid->v[1], 1.0 - 6 * (2.0 / 3) * (127.0 / 255) + 1, 1e-5);
    EXPECT_FLOAT_EQ(mid->v[2], 1.0f);
    EXPECT_FLOAT_EQ(mid->v[3], 0.0f);
    // packA has alpha in its lowest byte, then red, green and blue upwards, so opaque red reads
    // 0x0000FFFF.
    EXPECT_EQ(argb_of(st, 0.5f), 0x0000FFFFu);  // alpha 255, red 255
    EXPECT_EQ(argb_of(st, 1.5f), 0x00FF0080u);  // alpha 128, green 255
    // A fully transparent entry still keeps its colour bits; the colour is not multiplied by
    // alpha.
    EXPECT_EQ(argb_of(st, 2.5f), 0xFF000000u);  // alpha 0, blue 255
}

TEST_F(DmapTest, DatamapWithoutRangesIsWhite) {
    ASSERT_TRUE(parse("DMAP.Datamap none;"));
    Dmap* d = DmapOf(obj("none"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numRanges(), 0);
    // Without ranges there is nothing to look a value up in, so each value is answered with white.
    const float v[2] = {1, 2};
    float rgb[6] = {0, 0, 0, 0, 0, 0};
    DmapGetColors(d, v, rgb, 4, 2);
    for (float c : rgb) EXPECT_EQ(c, 1.0f);
    // Whole rows, also where the spans would skip, and whatever the data type says.
    std::vector<uint32_t> out(12, 0);
    const int16_t spans[4] = {32767, 0, 1, 2};
    // Null input and the type 99 are passed on purpose: neither may matter when there are no
    // ranges. The image is 3 wide and 2 high with output rows of 6, so positions 0 to 2 and 6 to 8
    // are written and the padding behind each row keeps its 0.
    DmapGetARGBs(d, nullptr, out.data(), 99, 3, 2, 3, 6, spans, 0);
    for (int i : {0, 1, 2, 6, 7, 8}) EXPECT_EQ(out[i], 0xFFFFFFFFu) << i;
    for (int i : {3, 4, 5, 9, 10, 11}) EXPECT_EQ(out[i], 0u) << i;
    // The start values differ from the expected 0 and 255, so the answer must really have been
    // written.
    double mn = -1, mx = -1;
    DmapGetMinMax(d, &mn, &mx);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 255.0);
    uint32_t table[4] = {0, 0, 0, 0};
    EXPECT_EQ(DmapGetColorTable(obj("none"), 4, table), 1);
    for (uint32_t w : table) EXPECT_EQ(w, 0xFFFFFFFFu);
}

TEST_F(DmapTest, RowsStridesAndSpans) {
    Dmap* d = make("g", {grey(0, 255)});
    ASSERT_NE(d, nullptr);
    // Value 255 lands on the last entry, and 200 gives 200 * 256 / 255 = 200.8, hence entry 200.
    const uint32_t white = d->range(0)->table()[255].packA;
    const uint32_t e200 = d->range(0)->table()[200].packA;
    // Two rows of four bytes in rows of six; output rows of five.
    const uint8_t in[12] = {200, 200, 200, 200, 9, 9, 255, 255, 255, 255, 9, 9};
    struct Case {
        const char* what;
        // Each row has a pair, first and one past the last pixel, so {1, 3} colours pixels 1 and
        // 2.
        std::vector<int16_t> spans;  // empty: no span list
        std::vector<int> coloured;   // output positions written
    };
    // Positions count through output rows of five, so pixel 2 of the second row is 5 + 2 = 7. In
    // the last case 30000 is cut to the width of 4, leaving 2 and 3, and -5 is raised to 0,
    // leaving position 5.
    const Case cases[] = {
        {"no span list: whole rows", {}, {0, 1, 2, 3, 5, 6, 7, 8}},
        {"a span per row", {1, 3, 0, 4}, {1, 2, 5, 6, 7, 8}},
        {"32767 skips a row", {32767, 4, 2, 3}, {7}},
        {"first 3 last 3 colours nothing", {3, 3, 3, 3}, {}},
        {"a span past the row is cut at its end", {2, 30000, -5, 1}, {2, 3, 5}},
    };
    for (const Case& c : cases) {
        // The 7 marks untouched pixels. Positions 4 and 9 belong to row padding and 10 and 11 lie
        // behind the image, so none of them may change.
        std::vector<uint32_t> out(12, 7u);
        // Null means whole rows. An empty vector's data() need not be null, so that case is passed
        // explicitly.
        DmapGetARGBs(d, in, out.data(), 1, 4, 2, 6, 5, c.spans.empty() ? nullptr : c.spans.data(), 0);
        for (int i = 0; i < 12; ++i) {
            const bool on = std::find(c.coloured.begin(), c.coloured.end(), i) != c.coloured.end();
            // Positions below 5 belong to the first row, whose input is 200 throughout; the later
            // ones belong to the row of 255. The 9s in the input padding would show as a third
            // colour if the input stride were ignored.
            const uint32_t want = !on ? 7u : i < 5 ? e200 : white;
            EXPECT_EQ(out[i], want) << c.what << " position " << i;
        }
    }
    // Signed bytes read -56 where unsigned read 200.
    const int8_t s = -56;
    uint32_t w = 0;
    // Type 0 reads the byte as signed, and -56 lies below the range's minimum of 0, so it takes
    // entry 0.
    DmapGetARGBs(d, &s, &w, 0, 1, 1, 1, 1, nullptr, 0);
    EXPECT_EQ(w, d->range(0)->table()[0].packA);
}

TEST_F(DmapTest, ColourTableSamplesStepCentres) {
    Dmap* d = make("g", {grey(0, 1)});
    ASSERT_NE(d, nullptr);
    uint32_t table[4] = {0, 0, 0, 0};
    EXPECT_EQ(DmapGetColorTable(obj("g"), 4, table), 1);
    // Four steps over 0..1 are 0.25 wide, and each is sampled in its middle: 0.125 * 256 = 32,
    // then 96, 160 and 224.
    const int at[4] = {32, 96, 160, 224};  // 0.125, 0.375, 0.625, 0.875
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i], d->range(0)->table()[at[i]].packA) << i;
    std::vector<uint32_t> big(1000, 5u);
    EXPECT_EQ(DmapGetColorTable(obj("g"), 1000, big.data()), 1);
    // The count is limited to 256 before the steps are laid out: position 255 is the centre of the
    // last of 256 steps, 255.5 / 256, and so the last entry. With 1000 steps it would be near
    // entry 65.
    EXPECT_EQ(big[255], d->range(0)->table()[255].packA);
    EXPECT_EQ(big[256], 5u);
    EXPECT_EQ(big[999], 5u);
    // Without a Dmap the table is left alone.
    ASSERT_TRUE(parse("group plain { ptr localPtr; };"));
    // A missing Dmap is not an error for the caller, so the result is still 1 and the old contents
    // have to be checked.
    EXPECT_EQ(DmapGetColorTable(obj("plain"), 4, table), 1);
    EXPECT_EQ(table[0], d->range(0)->table()[32].packA);
}

// Every data type through the bulk path and, value by value, through the per-value path.
template <typename T>
std::vector<T> values_of(std::mt19937& rng, int n) {
    std::vector<T> v;
    if constexpr (std::is_floating_point_v<T>) {
        // The fixed values hit range ends, the gap between 1 and 2, a signed zero, and values such
        // as 1e30, infinity and NaN that cannot be turned into an index without a limit.
        v = {T(0), T(-0.0), T(1), T(1.5), T(2), T(3), T(5), T(255), T(256), T(-1), T(1e30),
             T(-1e30), std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
             -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::denorm_min()};
        // The random values reach a little past both ends of the test layouts, which lie between
        // -7.25 and 250.
        std::uniform_real_distribution<double> u(-20.0, 300.0);
        while (static_cast<int>(v.size()) < n) v.push_back(static_cast<T>(u(rng)));
    } else {
        // The explicit conversion makes -1 the largest value for an unsigned type.
        v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(2),
             T(3), T(5), T(-1)};
        if constexpr (sizeof(T) > 1) {
            std::uniform_int_distribution<int64_t> u(-20, 300);
            while (static_cast<int>(v.size()) < n) v.push_back(static_cast<T>(u(rng)));
        } else {
            // Bytes are counted through in order rather than drawn. For 700 values the count wraps
            // and covers all 256 bit patterns more than twice; the short array reaches 0 to 31.
            for (int b = 0; static_cast<int>(v.size()) < n; ++b) v.push_back(static_cast<T>(b));
        }
    }
    v.resize(static_cast<size_t>(n));
    return v;
}

template <typename T>
void bulk_matches_per_value(Dmap* d, int type, const char* what) {
    // A fixed seed repeats the same values on each run. The generator is shared by both lengths,
    // so the long array continues with new draws.
    std::mt19937 rng(7);
    for (int n : {40, 700}) {  // short arrays and arrays long enough for whole-type tables
        const std::vector<T> v = values_of<T>(rng, n);
        std::vector<uint32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        std::vector<float> rgb(3 * static_cast<size_t>(n));
        DmapGetARGBs(d, v.data(), a.data(), type, n, 1, n, n, nullptr, 0);
        DmapGetARGBs(d, v.data(), b.data(), type, n, 1, n, n, nullptr, 1);
        DmapGetColors(d, v.data(), rgb.data(), type, n);
        for (int i = 0; i < n; ++i) {
            // The per-value path takes a float, so the bulk path must give the result of the value
            // rounded to float: the largest int32_t, 2147483647, counts as 2147483648.
            const DmapEntry* e = d->lookupEntry(static_cast<float>(v[static_cast<size_t>(i)]));
            // The unary plus promotes one-byte types to int, so a failure prints a number and not
            // a character. A failed ASSERT leaves only this helper; the caller goes on with the
            // next type.
            ASSERT_EQ(a[i], e->packA) << what << " type " << type << " value " << +v[i];
            ASSERT_EQ(b[i], e->packB) << what << " type " << type << " value " << +v[i];
            ASSERT_EQ(rgb[3 * i + 1], e->v[2]) << what << " type " << type << " value " << +v[i];
        }
    }
}

TEST_F(DmapTest, BulkAndPerValuePathsAgreeForEveryType) {
    // Minimum and maximum are both 3, one of the fixed test values, so a value exactly on a flat
    // range is tried in each type.
    RangeSpec narrow = grey(3, 3, 5);
    struct Layout {
        const char* what;
        std::vector<RangeSpec> ranges;
    };
    const Layout layouts[] = {
        {"one range of 256", {grey(0, 255)}},
        {"one odd range", {grey(-7.25, 100.5, 37)}},
        {"ranges with gaps", {grey(0, 1, 7), grey(2, 3, 256), grey(10, 200, 3)}},
        {"minimum equal to maximum", {narrow}},
        {"a flat range among others", {grey(0, 2, 4), narrow, grey(4, 250, 9)}},
    };
    int k = 0;
    for (const Layout& l : layouts) {
        // Each layout gets its own object name because the earlier datamaps stay alive until the
        // test ends.
        Dmap* d = make("m" + std::to_string(k++), l.ranges);
        ASSERT_NE(d, nullptr) << l.what;
        // The number passed must match the element type of the array, as it is all the bulk
        // functions have to tell how to read it.
        bulk_matches_per_value<int8_t>(d, 0, l.what);
        bulk_matches_per_value<uint8_t>(d, 1, l.what);
        bulk_matches_per_value<int16_t>(d, 2, l.what);
        bulk_matches_per_value<int32_t>(d, 3, l.what);
        bulk_matches_per_value<float>(d, 4, l.what);
        bulk_matches_per_value<double>(d, 5, l.what);
        bulk_matches_per_value<int64_t>(d, 6, l.what);
    }
}

TEST_F(DmapTest, UnknownDataTypeWritesNothingAndSaysSo) {
    Dmap* d = make("g", {grey(0, 1)});
    ASSERT_NE(d, nullptr);
    // Capturing starts after the datamap is made, so only reports from the two calls below are
    // counted.
    kt_test::Capture cap;
    const float v = 0.5f;
    uint32_t w = 3;
    float rgb[3] = {2, 2, 2};
    // The types 9 and -1 lie on either side of the known 0 to 6. Each call must report once and
    // leave its output alone.
    DmapGetARGBs(d, &v, &w, 9, 1, 1, 1, 1, nullptr, 0);
    DmapGetColors(d, &v, rgb, -1, 1);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(rgb[0], 2.0f);
    EXPECT_EQ(cap.records().size(), 2u);
}

}  // namespace
