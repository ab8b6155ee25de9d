/*
 * Checks the drawing helpers by running them on small bitmaps in memory and comparing the pixels.
 * DrawingSurface owns a bitmap and the device context drawing into it, and picture() turns the
 * pixels into rows of letters, so a failed check prints both images. checkerTile and threeByTwo
 * supply source bitmaps in which a shifted or flipped copy can be seen. A test fills a surface
 * with a background colour, calls a helper and compares the whole surface, which also shows pixels
 * changed outside the intended area.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/raster/raster.h"
#include "src/ui/ui_drawing.h"
#include "src/ui/ui_pixmap_files.h"

namespace {

// A 24-bit top-down surface filled with one colour, and its pixels as letters for comparison.
class DrawingSurface {
  public:
    // The negative height asks for rows stored from the top down, so at() can use y directly as
    // the row number.
    DrawingSurface(int w, int h, RScolour fill) : bm_(RSbitmap_create(w, -h, 24, nullptr)), dc_(RSdc_create()) {
        RSdc_select_bitmap(dc_, bm_);
        RSdc_fill_rect(dc_, RSrect{0, 0, w, h}, fill);
    }
    // The bitmap is taken out of the context before either of them is deleted.
    ~DrawingSurface() {
        RSdc_select_bitmap(dc_, nullptr);
        RSdc_delete(dc_);
        RSbitmap_delete(bm_);
    }
    // The surface owns two raw pointers, and a copy would delete both a second time.
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;
    RSdc* dc() { return dc_; }
    RScolour at(int x, int y) const {
        // Rows are stepped by the length the bitmap reports, not by 3 * width. Nothing checks x
        // and y, so they must lie inside the bitmap.
        const uint8_t* p = RSbitmap_bits(bm_) + static_cast<size_t>(y) * RSbitmap_row_bytes(bm_) + 3 * x;
        // The bytes of a pixel are stored blue, green, red, so red is the third.
        return RS_RGB(p[2], p[1], p[0]);
    }
    // Rows of letters: the letter of each colour in `key` ("colour=letter"), '?' for others.
    std::string picture(const std::initializer_list<std::pair<RScolour, char>>& key) const {
        std::string out;
        for (int y = 0; y < RSbitmap_height(bm_); ++y) {
            for (int x = 0; x < RSbitmap_width(bm_); ++x) {
                char c = '?';
                // The search does not stop at a match, so the last entry wins if two have the same
                // colour.
                for (const auto& k : key)
                    if (k.first == at(x, y)) c = k.second;
                out += c;
            }
            out += '\n';
        }
        return out;
    }

  private:
    RSbitmap* bm_;
    RSdc* dc_;
};

constexpr RScolour kDrawWhite = RS_RGB(255, 255, 255);
constexpr RScolour kDrawBlack = RS_RGB(0, 0, 0);
constexpr RScolour kDrawRed = RS_RGB(255, 0, 0);
// UIdrawDisabledPattern takes no colour, so this value has to match the grey that it draws by
// itself.
constexpr RScolour kDrawGrey = RS_RGB(128, 128, 128);

// A 2 x 2 bitmap: red, black on top; black, red below.
RSbitmap* checkerTile() {
    // The caller gets the bitmap and has to delete it.
    RSbitmap* bm = RSbitmap_create(2, -2, 24, nullptr);
    RSdc* dc = RSdc_create();
    RSdc_select_bitmap(dc, bm);
    RSdc_fill_rect(dc, RSrect{0, 0, 2, 2}, kDrawBlack);
    // The right and bottom edges of a rectangle are not filled, so {0, 0, 1, 1} is the single
    // pixel at the top left.
    RSdc_fill_rect(dc, RSrect{0, 0, 1, 1}, kDrawRed);
    RSdc_fill_rect(dc, RSrect{1, 1, 2, 2}, kDrawRed);
    RSdc_select_bitmap(dc, nullptr);
    RSdc_delete(dc);
    return bm;
}

TEST(UiDrawing, TilesAreCutAtTheAreasEdges) {
    DrawingSurface s(7, 5, kDrawWhite);
    RSbitmap* tile = checkerTile();
    // The pattern starts at the area's corner (1, 1), not at the surface's. Five columns take two
    // whole tiles and half of a third, and three rows take one and a half.
    EXPECT_EQ(UItileBitmap(s.dc(), 1, 1, 5, 3, tile), 1);
    EXPECT_EQ(s.picture({{kDrawWhite, '.'}, {kDrawRed, 'r'}, {kDrawBlack, 'k'}}),
              ".......\n"
              ".rkrkr.\n"
              ".krkrk.\n"
              ".rkrkr.\n"
              ".......\n");
    EXPECT_EQ(UItileBitmap(nullptr, 0, 0, 5, 5, tile), 0);
    EXPECT_EQ(UItileBitmap(s.dc(), 0, 0, 5, 5, nullptr), 0);
    RSbitmap_delete(tile);
}

TEST(UiDrawing, ABitmapIsCentredOnlyWhereItIsSmaller) {
    // In the first case the margins are (6 - 2) / 2 = 2 and (4 - 2) / 2 = 1, so the bitmap starts
    // at (2, 1). An area smaller than the bitmap does not cut it: the 1 x 1 area still receives
    // the full 2 x 2 pixels.
    const struct {
        int x, y, w, h;
        const char* picture;
    } cases[] = {
        {0, 0, 6, 4, "......\n..rk..\n..kr..\n......\n"},
        // Narrower than the bitmap: at the area's left and top edge.
        {1, 1, 1, 1, "......\n.rk...\n.kr...\n......\n"},
        // Wider but lower: centred across, at the top.
        {0, 1, 4, 1, "......\n.rk...\n.kr...\n......\n"},
    };
    for (const auto& c : cases) {
        DrawingSurface s(6, 4, kDrawWhite);
        RSbitmap* tile = checkerTile();
        EXPECT_EQ(UIdrawBitmapCentered(s.dc(), c.x, c.y, c.w, c.h, tile), 1);
        EXPECT_EQ(s.picture({{kDrawWhite, '.'}, {kDrawRed, 'r'}, {kDrawBlack, 'k'}}), c.picture) << c.w;
        RSbitmap_delete(tile);
    }
}

// The centred and the tiled copy combine the bitmap with what the area holds by the raster
// operation given, pixel by pixel and channel by channel; outside the copy nothing changes.
TEST(UiDrawing, CopiesCombineByTheirRasterOperation) {
    // The values differ in each channel, so mixed-up channels would show. Exclusive or, for
    // example, gives 0x33 ^ 0x0F = 0x3C, 0x3C ^ 0xF0 = 0xCC and 0xAA ^ 0x55 = 0xFF.
    const RScolour area = RS_RGB(0x0F, 0xF0, 0x55), ink = RS_RGB(0x33, 0x3C, 0xAA);
    const struct {
        const char* name;
        uint32_t rop;
        int (*channel)(int s, int d);
    } cases[] = {
        {"copy", UI_SRCCOPY, [](int s, int) { return s; }},
        {"exclusive or", UI_SRCINVERT, [](int s, int d) { return s ^ d; }},
        {"and", UI_SRCAND, [](int s, int d) { return s & d; }},
        {"or", UI_SRCPAINT, [](int s, int d) { return s | d; }},
        {"inverted source", UI_NOTSRCCOPY, [](int s, int) { return 255 - s; }},
        {"inverted area", UI_DSTINVERT, [](int, int d) { return 255 - d; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RScolour want = RS_RGB(c.channel(0x33, 0x0F), c.channel(0x3C, 0xF0),
                                     c.channel(0xAA, 0x55));
        RSbitmap* tile = RSbitmap_create(2, -2, 24, nullptr);
        {
            // A surface is made just for its context: the tile is selected in place of the
            // surface's own bitmap, filled, and taken out again before the surface is destroyed.
            DrawingSurface t(1, 1, kDrawWhite);
            RSdc_select_bitmap(t.dc(), tile);
            RSdc_fill_rect(t.dc(), RSrect{0, 0, 2, 2}, ink);
            RSdc_select_bitmap(t.dc(), nullptr);
        }
        DrawingSurface centred(6, 4, area), tiled(6, 4, area);
        EXPECT_EQ(UIdrawBitmapCentered(centred.dc(), 0, 0, 6, 4, tile, c.rop), 1);
        EXPECT_EQ(UItileBitmap(tiled.dc(), 1, 1, 3, 3, tile, c.rop), 1);
        const std::string block = "......\n..##..\n..##..\n......\n";
        const std::string tiles = "......\n.###..\n.###..\n.###..\n";
        // A result equal to the area's colour could not be told from untouched pixels. None of the
        // six operations gives one with these two colours.
        if (want != area) {
            EXPECT_EQ(centred.picture({{area, '.'}, {want, '#'}}), block);
            EXPECT_EQ(tiled.picture({{area, '.'}, {want, '#'}}), tiles);
        }
        RSbitmap_delete(tile);
    }
}

TEST(UiDrawing, ShadowEdgesRaisedAndPressed) {
    DrawingSurface raised(5, 4, kDrawGrey);
    UIdrawShadowEdges(raised.dc(), RSrect{0, 0, 5, 4}, false, kDrawWhite, kDrawBlack);
    // The light edge takes the top right and the bottom left corner, so the dark one starts a
    // pixel further in.
    EXPECT_EQ(raised.picture({{kDrawWhite, 'L'}, {kDrawBlack, 'D'}, {kDrawGrey, '.'}}),
              "LLLLL\n"
              "L...D\n"
              "L...D\n"
              "LDDDD\n");
    DrawingSurface pressed(5, 4, kDrawGrey);
    UIdrawShadowEdges(pressed.dc(), RSrect{0, 0, 5, 4}, true, kDrawWhite, kDrawBlack);
    // Pressed, only the top and left edges are drawn, in the dark colour. The corner where they
    // meet stays as it was, and the light colour does not appear.
    EXPECT_EQ(pressed.picture({{kDrawWhite, 'L'}, {kDrawBlack, 'D'}, {kDrawGrey, '.'}}),
              ".DDDD\n"
              "D....\n"
              "D....\n"
              "D....\n");
}

TEST(UiDrawing, DisabledPatternGreysEverySecondPixelFromTheOrigin) {
    DrawingSurface s(6, 3, kDrawRed);
    UIdrawDisabledPattern(s.dc(), 1, 0, 4, 3);
    // Counted from the origin (1, 0), a pixel turns grey where the sum of its column and row is
    // odd: (2, 0) and (4, 0) in the first row, (1, 1) and (3, 1) in the second. The others keep
    // their colour.
    EXPECT_EQ(s.picture({{kDrawRed, 'r'}, {kDrawGrey, 'g'}}),
              "rrgrgr\n"
              "rgrgrr\n"
              "rrgrgr\n");
}

}  // namespace

namespace {

// A 3 x 2 bitmap in memory, rows stored bottom-up: top row red, black, red; bottom row black,
// red, black.
UIdib threeByTwo() {
    UIdib d;
    d.header.width = 3;
    d.header.height = 2;
    d.header.bitCount = 24;
    const uint8_t r[3] = {0, 0, 255}, k[3] = {0, 0, 0};
    auto put = [&](const uint8_t* c) { d.bits.insert(d.bits.end(), c, c + 3); };
    // Three pixels take 9 bytes, and zeros fill the row up to 12, a multiple of four. The second
    // row therefore ends at 24.
    put(k), put(r), put(k), d.bits.resize(12, 0);  // the bottom row first
    put(r), put(k), put(r), d.bits.resize(24, 0);
    return d;
}

}  // namespace

TEST(UiDrawing, BitmapsInMemoryAreCopiedAndStretchedFromTheirTopLeftCorner) {
    const UIdib dib = threeByTwo();
    // The source position counts from the top left although the rows are stored bottom-up: row 1
    // is black, red, black, so a copy from (1, 1) starts red, black. In "past its edges" source
    // row -1 does not exist, so the line at y = 2 stays unchanged and the top row lands at y = 3.
    const struct {
        const char* what;
        int (*draw)(RSdc*, const UIdib*);
        const char* picture;
    } cases[] = {
        {"whole", [](RSdc* dc, const UIdib* d) { return UIdrawDIB(dc, 1, 1, 3, 2, d, 0, 0, UI_SRCCOPY); },
         "......\n.rkr..\n.krk..\n......\n"},
        {"a part from (1, 1)", [](RSdc* dc, const UIdib* d) { return UIdrawDIB(dc, 0, 0, 2, 1, d, 1, 1, UI_SRCCOPY); },
         "rk....\n......\n......\n......\n"},
        {"past its edges", [](RSdc* dc, const UIdib* d) { return UIdrawDIB(dc, 3, 2, 9, 9, d, 1, -1, UI_SRCCOPY); },
         "......\n......\n......\n...kr.\n"},
        {"doubled", [](RSdc* dc, const UIdib* d) { return UIstretchDIB(dc, 0, 0, 6, 4, d, 0, 0, 3, 2, UI_SRCCOPY); },
         "rrkkrr\nrrkkrr\nkkrrkk\nkkrrkk\n"},
        {"one pixel of it", [](RSdc* dc, const UIdib* d) { return UIstretchDIB(dc, 2, 1, 1, 1, d, 0, 0, 1, 1, UI_SRCCOPY); },
         "......\n..r...\n......\n......\n"},
        {"no bitmap: black", [](RSdc* dc, const UIdib*) { return UIdrawDIB(dc, 1, 1, 2, 2, nullptr, 0, 0, UI_BLACKNESS); },
         "......\n.kk...\n.kk...\n......\n"},
        {"no bitmap: white", [](RSdc* dc, const UIdib*) { return UIstretchDIB(dc, 0, 0, 6, 4, nullptr, 0, 0, 1, 1, UI_WHITENESS); },
         "wwwwww\nwwwwww\nwwwwww\nwwwwww\n"},
    };
    // Green occurs neither in the bitmap nor in the black and white fills, so an untouched pixel
    // can be told from a drawn one.
    constexpr RScolour kGreen = RS_RGB(0, 255, 0);
    for (const auto& c : cases) {
        DrawingSurface s(6, 4, kGreen);
        EXPECT_EQ(c.draw(s.dc(), &dib), 1) << c.what;
        EXPECT_EQ(s.picture({{kGreen, '.'}, {kDrawRed, 'r'}, {kDrawBlack, 'k'}, {kDrawWhite, 'w'}}),
                  c.picture)
            << c.what;
    }
    EXPECT_EQ(UIdrawDIB(nullptr, 0, 0, 1, 1, &dib, 0, 0, UI_SRCCOPY), 0);
}

TEST(UiDrawing, LinesIncludeBothEndsInEitherOrder) {
    DrawingSurface s(5, 4, kDrawWhite);
    // The ends are given from right to left, 3 to 1, and the three pixels from 1 to 3 are filled.
    // Equal ends, as in the last line drawn, give a single pixel.
    UIfillHorizontalLine(s.dc(), 3, 1, 0, kDrawRed);
    UIfillVerticalLine(s.dc(), 1, 3, 4, kDrawBlack);
    UIfillHorizontalLine(s.dc(), 0, 0, 3, kDrawRed);
    // Without a surface the call has to return quietly.
    UIfillHorizontalLine(nullptr, 0, 4, 0, kDrawRed);
    EXPECT_EQ(s.picture({{kDrawWhite, '.'}, {kDrawRed, 'r'}, {kDrawBlack, 'k'}}),
              ".rrr.\n"
              "....k\n"
              "....k\n"
              "r...k\n");
}
