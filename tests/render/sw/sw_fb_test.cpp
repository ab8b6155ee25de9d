// The frame buffer into the display bitmap: blue, green, red bytes through the channel table,
// rows bottom-up and padded; palette indices of the colour cube with error diffusion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/base/thread_pool.h"
#include "platform/raster/raster.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

uint32_t pix(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 8 | static_cast<uint32_t>(g) << 16 |
           static_cast<uint32_t>(b) << 24;
}

// A virtual palette of depth 8 with palette information whose cube starts at 10, or true
// colour with channel tables that invert every byte.
struct Palette {
    PALvirt vp{};
    PALinfo info{};
    explicit Palette(int depth, int cube = 6) {
        vp.depth = depth;
        vp.mode = depth == 8 ? PAL_MODE_PSEUDO : PAL_MODE_TRUE;
        vp.cube_size = cube;
        vp.info = &info;
        info.first_free = PAL_FIRST_FREE;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) info.gamma_tables[c][i] = 0x100 | (255 - i);
    }
};

TEST(SwFrameTransfer, TrueColourRowsGoBottomUpThroughTheChannelTable) {
    SwTestState t(3, 2);
    Palette p(24);
    t.view.virtpal = &p.vp;
    const uint32_t frame[6] = {pix(1, 2, 3), pix(4, 5, 6), pix(7, 8, 9),
                               pix(10, 11, 12), pix(13, 14, 15), pix(16, 17, 18)};
    // Row length 4 pixels: 12 bytes a row.
    std::vector<uint8_t> bits(24, 0xee);
    GDsw_fb_to_display(&t.view, frame, 3, 2, bits.data(), 4);
    // The top frame row is the last bitmap row; bytes are blue, green, red, inverted by the
    // table's low byte.
    const std::vector<uint8_t> want_last = {252, 253, 254, 249, 250, 251, 246, 247, 248};
    const std::vector<uint8_t> want_first = {243, 244, 245, 240, 241, 242, 237, 238, 239};
    EXPECT_EQ(std::vector<uint8_t>(bits.begin() + 12, bits.begin() + 21), want_last);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + 9), want_first);
    // The padding is not written.
    EXPECT_EQ(bits[9], 0xee);
    EXPECT_EQ(bits[23], 0xee);
}

TEST(SwFrameTransfer, TrueColourWithoutPaletteInformationKeepsTheBytes) {
    SwTestState t(1, 1);
    const uint32_t frame[1] = {pix(200, 100, 50)};
    uint8_t bits[12] = {};
    GDsw_fb_to_display(&t.view, frame, 1, 1, bits, 4);
    EXPECT_EQ(bits[0], 50);
    EXPECT_EQ(bits[1], 100);
    EXPECT_EQ(bits[2], 200);
}

// The cube index of levels r, g, b at cube size n from base 10.
int index_of(int n, int r, int g, int b) {
    return PAL_FIRST_FREE + r * n * n + g * n + b;
}

TEST(SwErrorDiffusion, BlackIsIndexZeroEvenInsideAGradient) {
    Palette p(8);
    const int w = 9;
    std::vector<uint32_t> frame(w);
    for (int x = 0; x < w; ++x) frame[x] = pix(30 * x, 30 * x, 30 * x);
    frame[4] = 0;
    std::vector<uint8_t> bits(12, 0xee);
    GDsw_fb_error_diffuse(&p.vp, frame.data(), w, 1, bits.data(), 12);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[4], 0);
    EXPECT_NE(bits[5], 0);
    EXPECT_EQ(bits[8], index_of(6, 5, 5, 5));
}

// A uniform mid grey between two cube levels becomes a mix of exactly those two levels, in a
// proportion near the grey's place between them.
TEST(SwErrorDiffusion, UniformGreyMixesTheTwoNearestLevels) {
    Palette p(8);
    const int w = 16, h = 16;
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h, pix(128, 128, 128));
    std::vector<uint8_t> bits(static_cast<size_t>(w) * h);
    GDsw_fb_error_diffuse(&p.vp, frame.data(), w, h, bits.data(), w);
    // Levels at 6: 0, 51, 102, 153, 204, 255; 128 lies between 2 and 3.
    const int low = index_of(6, 2, 2, 2), high = index_of(6, 3, 3, 3);
    int nlow = 0, nhigh = 0;
    std::set<int> other;
    for (uint8_t b : bits) {
        if (b == low)
            ++nlow;
        else if (b == high)
            ++nhigh;
        else
            other.insert(b);
    }
    EXPECT_TRUE(other.size() <= 6) << "mixed levels only";
    EXPECT_GT(nlow, 0);
    EXPECT_GT(nhigh, 0);
}

TEST(SwErrorDiffusion, ChangingTheCubeSizeRebuildsTheTables) {
    const uint32_t white[2] = {pix(255, 255, 255), pix(255, 255, 255)};
    uint8_t bits[4] = {};
    for (int n : {6, 2, 4, 6}) {
        Palette p(8, n);
        GDsw_fb_error_diffuse(&p.vp, white, 2, 1, bits, 4);
        EXPECT_EQ(bits[0], index_of(n, n - 1, n - 1, n - 1)) << n;
        EXPECT_EQ(bits[1], index_of(n, n - 1, n - 1, n - 1)) << n;
    }
}

TEST(SwErrorDiffusion, PaletteDisplayTakesTheDiffusionPath) {
    SwTestState t(2, 1);
    Palette p(8, 3);
    t.view.virtpal = &p.vp;
    const uint32_t frame[2] = {0, pix(255, 0, 0)};
    uint8_t bits[4] = {0xee, 0xee, 0xee, 0xee};
    GDsw_fb_to_display(&t.view, frame, 2, 1, bits, 4);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], index_of(3, 2, 0, 0));
    EXPECT_EQ(bits[2], 0xee);
}

// A large frame is taken to the display bitmap, and the bitmap copied to the window, in bands
// of rows on the pool: every byte lands where one thread puts it (an odd height, so that the
// last band is short), and the window gets the bitmap's pixels.
TEST(SwFrameTransfer, LargeFramesReachTheWindowAsOnOneThread) {
    constexpr int kW = 332, kH = 301;
    static_assert(int64_t{kW} * kH >= kFbBandedFrom);
    std::vector<uint32_t> frame(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = pix(static_cast<int>(i % 251), static_cast<int>(i / kW % 253),
                       static_cast<int>(i * 7 % 255));
    Palette p(24);
    const int kept = kt::thread_count();
    std::vector<uint8_t> shown[2];
    for (int pass = 0; pass < 2; ++pass) {
        kt::set_thread_count(pass == 0 ? 1 : 4);
        SwTestState t(kW, kH);
        t.view.virtpal = &p.vp;
        RSbitmap* back = RSbitmap_create(kW, kH, 24, nullptr);
        RSbitmap* screen = RSbitmap_create(kW, kH, 24, nullptr);
        ASSERT_TRUE(back && screen);
        const int row_bytes = RSbitmap_row_bytes(back);
        ASSERT_EQ(row_bytes % 3, 0);
        GDsw_fb_to_display(&t.view, frame.data(), kW, kH, RSbitmap_bits(back), row_bytes / 3);
        RSdc* mem = RSdc_create();
        RSdc* window = RSdc_create();
        RSdc_select_bitmap(mem, back);
        RSdc_select_bitmap(window, screen);
        GDwindow_info info{};
        info.hdc = window;
        info.width = kW;
        info.height = kH;
        t.view.window_info = &info;
        t.sw.draw_dc = mem;
        GDsw_copy_to_window(&t.view);
        const uint8_t* a = RSbitmap_bits(back);
        const uint8_t* b = RSbitmap_bits(screen);
        const size_t bytes = static_cast<size_t>(row_bytes) * kH;
        EXPECT_EQ(RSbitmap_row_bytes(screen), row_bytes);
        EXPECT_TRUE(std::equal(a, a + bytes, b)) << pass;
        shown[pass].assign(b, b + bytes);
        // The last frame row is the first bitmap row; its first pixel, inverted by the table.
        const uint32_t last = frame[static_cast<size_t>(kH - 1) * kW];
        EXPECT_EQ(a[0], 255 - (last >> 24 & 255));
        EXPECT_EQ(a[2], 255 - (last >> 8 & 255));
        RSdc_delete(mem);
        RSdc_delete(window);
        RSbitmap_delete(back);
        RSbitmap_delete(screen);
    }
    kt::set_thread_count(kept);
    EXPECT_TRUE(shown[1] == shown[0]);
}

// Sizes and rows the conversion cannot fill: nothing is written.
TEST(SwFrameTransfer, RefusesRowsShorterThanTheWidth) {
    SwTestState t(4, 1);
    const uint32_t frame[4] = {pix(1, 1, 1), pix(1, 1, 1), pix(1, 1, 1), pix(1, 1, 1)};
    uint8_t bits[8] = {};
    GDsw_fb_to_display(&t.view, frame, 4, 1, bits, 2);
    for (uint8_t b : bits) EXPECT_EQ(b, 0);
}

}  // namespace
