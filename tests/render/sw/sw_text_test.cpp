#include "src/render/sw/sw_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_services.h"
#include "sw_test_util.h"

namespace {

// Line height and width of a text in the stock font, as the raster surface measures them.
struct StockMeasure {
    RSdc* dc = RSdc_create();
    ~StockMeasure() { RSdc_delete(dc); }
    int width(const char* s) {
        int w = 0, h = 0;
        RSdc_text_extent(dc, s, static_cast<int>(std::strlen(s)), &w, &h);
        return w;
    }
    int height() {
        int w = 0, h = 0;
        RSdc_text_extent(dc, "Ay", 2, &w, &h);
        return h;
    }
};

struct FontState {
    SwTestState t{8, 8};
    RSdc* dc = RSdc_create();
    ~FontState() {
        if (t.sw.cur_font && t.sw.cur_font != RSfont_stock_fixed()) RSfont_delete(t.sw.cur_font);
        std::free(t.sw.font_name);
        RSdc_delete(dc);
    }
    void set(const char* name) {
        std::snprintf(t.state.font, sizeof t.state.font, "%s", name);
        GDsw_set_dc_font(&t.state, dc);
    }
    int height() {
        int h = 0;
        RSdc_text_metrics(dc, nullptr, nullptr, &h);
        return h;
    }
};

// ---- fonts ----

TEST(SwTextFont, LogicalNamesMakeOneFontEach) {
    FontState f;
    f.set("-adobe-helvetica-bold-o-normal--30-300-75-75-p-0-iso8859-1");
    RSfont* first = f.t.sw.cur_font;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(f.t.sw.font_name, nullptr);
    EXPECT_GE(f.height(), 30);
    f.set("-adobe-helvetica-bold-o-normal--30-300-75-75-p-0-iso8859-1");
    EXPECT_EQ(f.t.sw.cur_font, first);  // the same name: no new font
    f.set("-misc-fixed-medium-r-normal--8-*");
    EXPECT_NE(f.t.sw.cur_font, nullptr);
    EXPECT_LT(f.height(), 20);
    // A name without any "-": the default face at the default size.
    f.set("courier");
    EXPECT_EQ(f.height(), StockMeasure().height());
    // An empty name goes back to the stock font and forgets the saved name.
    f.set("");
    EXPECT_EQ(f.t.sw.cur_font, RSfont_stock_fixed());
    EXPECT_EQ(f.t.sw.font_name, nullptr);
}

// A view drawn by another renderer measures its text (for picking) and takes text bitmaps in
// the font its state names, though the state holds no fonts of this renderer.
TEST(SwTextFont, OtherRenderersStatesUseTheirFontName) {
    SwTestState t(8, 8);
    t.state.priv = nullptr;
    int w_stock = 0, h_stock = 0, w = 0, h = 0;
    GDsw_text_bitmap(&t.state, "mm", 2, 0, 0, 0, 0, nullptr, nullptr, nullptr, &w_stock, &h_stock);
    std::snprintf(t.state.font, sizeof t.state.font, "%s", "-misc-dejavu sans mono-medium-r-normal--40-*");
    uint8_t* bits = nullptr;
    RStextBitmap* info = GDsw_text_bitmap(&t.state, "mm", 3, 0, 0, 0, 1, &bits, nullptr, nullptr, &w, &h);
    ASSERT_NE(info, nullptr);
    EXPECT_GE(h, 40);
    EXPECT_GT(w, 2 * w_stock);
    EXPECT_EQ(info->width, w);
    GDsw_text_bitmap_free(info, bits);
}

// ---- text bitmaps ----

TEST(SwTextBitmap, SizesAndInsets) {
    StockMeasure m;
    const int h = m.height();
    struct Case {
        const char* name;
        const char* text;
        int attributes;
        int width, height, x_inset, y_inset;
    };
    const Case cases[] = {
        {"one line", "Ay", 0, m.width("Ay"), h, 0, 0},
        {"two lines", "a\nbbb", 0, m.width("bbb"), 2 * h + (h >> 2), 0, 0},
        {"trailing line feed", "a\nbb\n", 0, m.width("bb"), 3 * h + 2 * (h >> 2), 0, 0},
        {"bounds", "Ay", 0x4, m.width("Ay") + 4, h + 4, 2, 2},
        {"background", "Ay", 0x10, m.width("Ay") + 4, h + 4, 2, 2},
        {"underline", "Ay", 0x8, m.width("Ay"), h + 4, 0, 2},
        {"underline and bounds", "Ay", 0xC, m.width("Ay") + 4, h + 4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind : {2, 3}) {
            SwTestState t(64, 64);
            uint8_t* bits = nullptr;
            int xi = -1, yi = -1, w = -1, hh = -1;
            RStextBitmap* info =
                GDsw_text_bitmap(&t.state, c.text, kind, c.attributes, 0, 0, 1, &bits, &xi, &yi, &w, &hh);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(hh, c.height);
            EXPECT_EQ(xi, c.x_inset);
            EXPECT_EQ(yi, c.y_inset);
            EXPECT_EQ(info != nullptr, kind == 3);
            if (info) {
                EXPECT_EQ(info->width, c.width);
                EXPECT_EQ(info->height, c.height);
                EXPECT_NE(bits, nullptr);
            }
            GDsw_text_bitmap_free(info, bits);
        }
    }
}

TEST(SwTextBitmap, NothingForNoTextOrNoBitmapWanted) {
    SwTestState t(16, 16);
    uint8_t* bits = reinterpret_cast<uint8_t*>(&t);
    int w = -1, h = -1;
    EXPECT_EQ(GDsw_text_bitmap(&t.state, "", 3, 0, 0, 0, 1, &bits, nullptr, nullptr, &w, &h), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(GDsw_text_bitmap(&t.state, nullptr, 3, 0, 0, 0, 1, &bits, nullptr, nullptr, &w, &h), nullptr);
    EXPECT_EQ(GDsw_text_bitmap(&t.state, "abc", 3, 0, 0, 0, 0, &bits, nullptr, nullptr, &w, &h), nullptr);
    EXPECT_GT(w, 0);
    EXPECT_EQ(bits, nullptr);
}

// The bits hold the text as clear bits inside the bitmap, the border of the bounds box among
// them, and every line of a multi-line text, aligned right, within the width.
TEST(SwTextBitmap, ContentsStayWithinTheBitmap) {
    SwTestState t(64, 64);
    uint8_t* bits = nullptr;
    int xi = 0, yi = 0, w = 0, h = 0;
    const char* text = "Wide line of text\nx\n\nlast";
    RStextBitmap* info = GDsw_text_bitmap(&t.state, text, 3, 0x4 | 0x8, 2, 0, 1, &bits, &xi, &yi, &w, &h);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(info->size, 40u);
    EXPECT_EQ(info->bit_count, 1);
    EXPECT_EQ(info->planes, 1);
    EXPECT_EQ(info->colours[1][0], 255);
    EXPECT_EQ(info->colours[0][0], 0);
    const int row_bytes = (w + 31) / 32 * 4;
    auto clear = [&](int x, int y) {  // y from the top
        const uint8_t* row = bits + static_cast<size_t>(h - 1 - y) * row_bytes;
        return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
    };
    for (int x = 0; x < w; ++x) {
        EXPECT_TRUE(clear(x, 0)) << x;       // top of the box
        EXPECT_TRUE(clear(x, h - 1)) << x;   // bottom of the box
    }
    int inside = 0;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) inside += clear(x, y);
    EXPECT_GT(inside, 50);
    // The short line "x", right-aligned, ends near the right edge of the box.
    StockMeasure m;
    const int line_h = m.height();
    const int row_x = yi + line_h + (line_h >> 2);
    int rightmost = -1;
    for (int y = row_x; y < row_x + line_h; ++y)
        for (int x = 2; x < w - 2; ++x)
            if (clear(x, y)) rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, w - 2 - m.width("x") - 1);
    GDsw_text_bitmap_free(info, bits);
}

// ---- compositing ----

struct BitmapFixture {
    RStextBitmap info{};
    std::vector<uint8_t> bits;
    // rows from the top, '#' text, '.' background
    explicit BitmapFixture(const std::vector<std::string>& rows) {
        info.size = 40;
        info.width = static_cast<int32_t>(rows[0].size());
        info.height = static_cast<int32_t>(rows.size());
        info.bit_count = 1;
        const int row_bytes = (info.width + 31) / 32 * 4;
        bits.assign(static_cast<size_t>(row_bytes) * rows.size(), 0xFF);
        for (size_t r = 0; r < rows.size(); ++r) {
            uint8_t* row = bits.data() + (rows.size() - 1 - r) * row_bytes;
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] == '#') row[c >> 3] &= static_cast<uint8_t>(~(0x80 >> (c & 7)));
        }
    }
};

TEST(SwTextZdraw, DepthTestedTextAndOptionalBackground) {
    BitmapFixture b({"#..#", ".##."});
    SwTestState t(6, 4);
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    const uint32_t kRed = 0xFF00u, kBlue = 0xFF000000u;
    t.depth[1 * 6 + 1] = GDsw_level_stored(600);  // nearer than the text: kept
    t.depth[1 * 6 + 4] = GDsw_level_stored(500);  // equal: the text passes
    GDswPoint at{1, 1, 500};
    GDsw_text_bitmap_zdraw(&t.state, &b.info, b.bits.data(), &at, red, nullptr, 0);
    EXPECT_EQ(t.pixel(1, 1), 0u);
    EXPECT_EQ(t.z(1, 1), 600);
    EXPECT_EQ(t.pixel(4, 1), kRed);
    EXPECT_EQ(t.pixel(2, 2), kRed);
    EXPECT_EQ(t.z(2, 2), 500);
    EXPECT_EQ(t.pixel(2, 1), 0u);  // background without a colour: untouched
    EXPECT_EQ(t.lit().size(), 3u);
    // With a background colour the rest of the bitmap is drawn too, depth-tested alike.
    GDsw_text_bitmap_zdraw(&t.state, &b.info, b.bits.data(), &at, red, blue, 0);
    EXPECT_EQ(t.pixel(2, 1), kBlue);
    EXPECT_EQ(t.pixel(1, 1), 0u);
    // The shadow lands one pixel right and down, one depth unit farther.
    SwTestState s(6, 4);
    GDsw_text_bitmap_zdraw(&s.state, &b.info, b.bits.data(), &at, red, nullptr, 1);
    EXPECT_EQ(s.pixel(2, 2), kRed);
    EXPECT_EQ(s.z(2, 2), 499);
    EXPECT_EQ(s.pixel(3, 3), kRed);
}

TEST(SwTextZdraw, PartlyOutsideAndFarthestDepth) {
    BitmapFixture b({"####", "####", "####"});
    const float white[3] = {1, 1, 1};
    struct Case {
        int x, y;
        size_t lit;
    };
    const Case cases[] = {{-2, -1, 4}, {4, 2, 4}, {-4, 0, 0}, {6, 0, 0}, {0, 4, 0}, {1, -3, 0}};
    for (const Case& c : cases) {
        SwTestState t(6, 4);
        GDswPoint at{c.x, c.y, 10};
        GDsw_text_bitmap_zdraw(&t.state, &b.info, b.bits.data(), &at, white, nullptr, 0);
        EXPECT_EQ(t.lit().size(), c.lit) << c.x << "," << c.y;
    }
    // A shadow one unit behind the farthest depth stays at the farthest depth, never wrapping
    // round to the nearest.
    SwTestState t(6, 4);
    GDswPoint at{0, 0, 0};
    GDsw_text_bitmap_zdraw(&t.state, &b.info, b.bits.data(), &at, white, nullptr, 1);
    EXPECT_EQ(t.z(1, 1), 0);
    EXPECT_EQ(t.lit().size(), 12u);
}

// ---- extents ----

bool projection_built() {
    const float h[4] = {1, -1, 0, 1};
    return GDsw_project_vertex(h, 40, 30, 0.0f).x == 40;
}

TEST(SwTextExtents, ClippedToTheDrawingArea) {
    if (!projection_built()) GTEST_SKIP() << "vertex projection is not built yet";
    StockMeasure m;
    const int w = m.width("Kel"), h = m.height();
    struct Case {
        float pos[3];
        int align_h, align_v, attributes;
        int want[4];
    };
    // Anchor (0, 0) projects to the centre (50, 40) of a 100 x 80 area.
    const Case cases[] = {
        {{0, 0, 0}, 0, 3, 0x400, {50, 40, w, h}},
        {{0, 0, 0}, 0, 0, 0x400, {50, 40 - h, w, h}},
        {{0.96f, 0, 0}, 0, 3, 0x400, {98, 40, 2, h}},
        {{0, 0, 0}, 2, 3, 0xC00, {50 - w, 40, w, h}},
        {{-0.96f, 0, 0}, 2, 3, 0xC00, {0, 40, 2, h}},
        {{-1, 1, 0}, 2, 1, 0xC00, {0, 0, 0, 0}},  // wholly outside above and to the left
    };
    for (const Case& c : cases) {
        SwTestState t(100, 80);
        int* r = GDsw_text_extents(&t.state, "Kel", 2, c.pos, nullptr, c.align_h, c.align_v,
                                   c.attributes, nullptr, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<int>(r, r + 4), std::vector<int>(c.want, c.want + 4));
        std::free(r);
    }
    SwTestState t(100, 80);
    const float p[3] = {0, 0, 0};
    EXPECT_EQ(GDsw_text_extents(&t.state, "x", 1, p, nullptr, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(GDsw_text_extents(&t.state, nullptr, 2, p, nullptr, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(GDsw_text_extents(&t.state, "x", 2, nullptr, nullptr, 0, 0, 0, nullptr, 0), nullptr);
}

TEST(SwTextExtents, RadialAlignmentAtTheCentreIsRight) {
    if (!projection_built()) GTEST_SKIP() << "vertex projection is not built yet";
    StockMeasure m;
    SwTestState t(100, 80);
    const float centre[3] = {0, 0, 0};
    int* r = GDsw_text_extents(&t.state, "ab", 2, centre, nullptr, 0, 3, 0x80 | 0xC00, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 50 - m.width("ab"));
    std::free(r);
    const float right[3] = {0.5f, 0, 0};
    r = GDsw_text_extents(&t.state, "ab", 2, right, nullptr, 2, 3, 0x80 | 0xC00, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 75);
    std::free(r);
}

TEST(SwTextExtents, ThreeDimensionalTextDrawsAtItsDepth) {
    if (!projection_built()) GTEST_SKIP() << "vertex projection is not built yet";
    SwTestState t(100, 80);
    const float p[3] = {0, 0, 0.5f};
    const float green[3] = {0, 1, 0};
    int* r = GDsw_text_extents(&t.state, "MMM", 3, p, green, 0, 3, 0x400, nullptr, 1);
    ASSERT_NE(r, nullptr);
    int drawn = 0;
    for (const auto& px : t.lit()) {
        ++drawn;
        EXPECT_EQ(t.pixel(px.first, px.second), 0xFF0000u);
        EXPECT_GE(px.first, r[0]);
        EXPECT_LT(px.first, r[0] + r[2]);
        EXPECT_GE(px.second, r[1]);
        EXPECT_LT(px.second, r[1] + r[3]);
        EXPECT_GT(t.z(px.first, px.second), 32767);
    }
    EXPECT_GT(drawn, 20);
    std::free(r);
}

}  // namespace

namespace {

// 2D text goes straight into the drawing context: the background box in the view's background
// colour, the text in its colour, all within the extents it reports.
TEST(SwText2d, BackgroundBoxAndTextInTheContext) {
    if (!projection_built()) GTEST_SKIP() << "vertex projection is not built yet";
    SwTestState t(80, 40);
    PALvirt pal{};
    PALinfo info{};
    pal.mode = PAL_MODE_TRUE;
    pal.info = &info;
    t.view.virtpal = &pal;
    t.view.back_col[2] = 1.0f;  // blue
    RSbitmap* bm = RSbitmap_create(80, -40, 24, nullptr);
    RSdc* dc = RSdc_create();
    RSdc_select_bitmap(dc, bm);
    t.sw.draw_dc = dc;
    if (GDsw_target_dc(&t.state) != dc) {
        RSdc_delete(dc);
        RSbitmap_delete(bm);
        GTEST_SKIP() << "the render state's target context is not built yet";
    }
    const float anchor[3] = {-0.5f, 0.5f, 0};  // pixel (20, 10)
    const float yellow[3] = {1, 1, 0};
    int* r = GDsw_text_extents(&t.state, "Hi", 2, anchor, yellow, 0, 3, 0x10 | 0x2 | 0x400, nullptr, 1);
    ASSERT_NE(r, nullptr);
    StockMeasure m;
    EXPECT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{20, 10, m.width("Hi") + 4, m.height() + 4}));
    auto at = [&](int x, int y) {
        const uint8_t* p = RSbitmap_bits(bm) + static_cast<size_t>(y) * RSbitmap_row_bytes(bm) + 3 * x;
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    };
    EXPECT_EQ(at(20, 10), 0x0000FFu);  // the box's corner: background
    int text = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint32_t v = at(x, y);
            const bool in_box = x >= r[0] && x < r[0] + r[2] + 1 && y >= r[1] && y < r[1] + r[3] + 1;
            // The shadow's box sits one pixel further right and down.
            EXPECT_TRUE(!v || in_box) << x << "," << y;
            if (v == 0xFFFF00u) ++text;
        }
    EXPECT_GT(text, 10);
    std::free(r);
    RSdc_delete(dc);
    RSbitmap_delete(bm);
}

}  // namespace
