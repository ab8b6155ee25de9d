#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/raster/raster.h"
#include "src/ui/ui_drawing.h"

namespace {

// A 24-bit top-down surface filled with one colour, and its pixels as letters for comparison.
class DrawingSurface {
  public:
    DrawingSurface(int w, int h, RScolour fill) : bm_(RSbitmap_create(w, -h, 24, nullptr)), dc_(RSdc_create()) {
        RSdc_select_bitmap(dc_, bm_);
        RSdc_fill_rect(dc_, RSrect{0, 0, w, h}, fill);
    }
    ~DrawingSurface() {
        RSdc_select_bitmap(dc_, nullptr);
        RSdc_delete(dc_);
        RSbitmap_delete(bm_);
    }
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;
    RSdc* dc() { return dc_; }
    RScolour at(int x, int y) const {
        const uint8_t* p = RSbitmap_bits(bm_) + static_cast<size_t>(y) * RSbitmap_row_bytes(bm_) + 3 * x;
        return RS_RGB(p[2], p[1], p[0]);
    }
    // Rows of letters: the letter of each colour in `key` ("colour=letter"), '?' for others.
    std::string picture(const std::initializer_list<std::pair<RScolour, char>>& key) const {
        std::string out;
        for (int y = 0; y < RSbitmap_height(bm_); ++y) {
            for (int x = 0; x < RSbitmap_width(bm_); ++x) {
                char c = '?';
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
constexpr RScolour kDrawGrey = RS_RGB(128, 128, 128);

// A 2 x 2 bitmap: red, black on top; black, red below.
RSbitmap* checkerTile() {
    RSbitmap* bm = RSbitmap_create(2, -2, 24, nullptr);
    RSdc* dc = RSdc_create();
    RSdc_select_bitmap(dc, bm);
    RSdc_fill_rect(dc, RSrect{0, 0, 2, 2}, kDrawBlack);
    RSdc_fill_rect(dc, RSrect{0, 0, 1, 1}, kDrawRed);
    RSdc_fill_rect(dc, RSrect{1, 1, 2, 2}, kDrawRed);
    RSdc_select_bitmap(dc, nullptr);
    RSdc_delete(dc);
    return bm;
}

TEST(UiDrawing, TilesAreCutAtTheAreasEdges) {
    DrawingSurface s(7, 5, kDrawWhite);
    RSbitmap* tile = checkerTile();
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

TEST(UiDrawing, ShadowEdgesRaisedAndPressed) {
    DrawingSurface raised(5, 4, kDrawGrey);
    UIdrawShadowEdges(raised.dc(), RSrect{0, 0, 5, 4}, false, kDrawWhite, kDrawBlack);
    EXPECT_EQ(raised.picture({{kDrawWhite, 'L'}, {kDrawBlack, 'D'}, {kDrawGrey, '.'}}),
              "LLLLL\n"
              "L...D\n"
              "L...D\n"
              "LDDDD\n");
    DrawingSurface pressed(5, 4, kDrawGrey);
    UIdrawShadowEdges(pressed.dc(), RSrect{0, 0, 5, 4}, true, kDrawWhite, kDrawBlack);
    EXPECT_EQ(pressed.picture({{kDrawWhite, 'L'}, {kDrawBlack, 'D'}, {kDrawGrey, '.'}}),
              ".DDDD\n"
              "D....\n"
              "D....\n"
              "D....\n");
}

TEST(UiDrawing, DisabledPatternGreysEverySecondPixelFromTheOrigin) {
    DrawingSurface s(6, 3, kDrawRed);
    UIdrawDisabledPattern(s.dc(), 1, 0, 4, 3);
    EXPECT_EQ(s.picture({{kDrawRed, 'r'}, {kDrawGrey, 'g'}}),
              "rrgrgr\n"
              "rgrgrr\n"
              "rrgrgr\n");
}

}  // namespace
