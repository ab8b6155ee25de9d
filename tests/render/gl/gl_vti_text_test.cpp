// Bitmap text of the OpenGL renderer: where a text lands for each alignment and drawing path,
// its drop shadow, when the cached bitmaps are made again, and texts that are empty or not
// terminated within their array.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "src/render/sw/sw_text.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

constexpr int kVtiTextW = 96, kVtiTextH = 48;

// A text record anchored at the view's centre, with the renderer's cache block.
struct VtiText {
    GDgeom g;
    GDglCache cache;
    float anchor[3] = {0, 0, 0};
    std::string text;

    explicit VtiText(const std::string& s) : text(s) {
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        std::memset(static_cast<void*>(&cache), 0, sizeof cache);
        std::snprintf(g.name, sizeof g.name, "%s", "label");
        g.type = GD_PRIM_TEXT;
        g.nverts = 1;
        g.nspace = 3;
        g.verts.data = anchor;
        g.data.data = text.data();
        g.data_size = 1;
        g.render_cache = &cache;
    }
    void set(const std::string& s) {
        text = s;
        g.data.data = text.data();
    }
    ~VtiText() { OGLfree_text_cache(&cache); }
};

// The bitmap the software renderer makes of a text: which pixels are text, rows from the bottom.
struct VtiTextBits {
    int w = 0, h = 0;
    std::vector<bool> on;
    bool text(int c, int r) const { return on[static_cast<size_t>(r) * w + c]; }
};

VtiTextBits vti_text_bits(GDstate* s, const char* text, int flags) {
    VtiTextBits b;
    uint8_t* bits = nullptr;
    int xo = 0, yo = 0;
    RStextBitmap* info = GDsw_text_bitmap(s, text, 3, flags, 0, 0, 1, &bits, &xo, &yo, &b.w, &b.h);
    if (info && bits) {
        const int row = ((b.w + 31) / 32) * 4;
        b.on.resize(static_cast<size_t>(b.w) * b.h);
        for (int r = 0; r < b.h; ++r)
            for (int c = 0; c < b.w; ++c)
                b.on[static_cast<size_t>(r) * b.w + c] = !((bits[r * row + (c >> 3)] >> (7 - (c & 7))) & 1);
    }
    GDsw_text_bitmap_free(info, bits);
    return b;
}

class GlVtiText : public ::testing::Test {
protected:
    void SetUp() override {
        KT_REQUIRE_GL();
        t_ = std::make_unique<GlTestState>(kVtiTextW, kVtiTextH);
        ASSERT_TRUE(t_->ok());
        // An orthographic projection as a camera makes it: nearer is smaller depth.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glGetFloatv(GL_PROJECTION_MATRIX, t_->gl.loaded_projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void draw(VtiText& text) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GDgl_text(&text.g, &t_->state);
    }
    // Pixels that are lit, as (x, y from the bottom) → colour.
    std::vector<std::pair<std::pair<int, int>, uint32_t>> lit() const {
        std::vector<std::pair<std::pair<int, int>, uint32_t>> out;
        const std::vector<uint8_t> px = t_->read();
        for (int y = 0; y < kVtiTextH; ++y)
            for (int x = 0; x < kVtiTextW; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * kVtiTextW + x) * 4];
                const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                if (rgb) out.push_back({{x, y}, rgb});
            }
        return out;
    }
    std::unique_ptr<GlTestState> t_;
};

// The anchor at the view's centre is window pixel (48, 24) from the bottom; the bitmap's
// lower-left corner lands there moved by the alignment, on both drawing paths.
TEST_F(GlVtiText, TextLandsAtItsAnchorForEachAlignmentAndPath) {
    const VtiTextBits bits = vti_text_bits(&t_->state, "Hg", 0);
    ASSERT_GT(bits.w, 0);
    ASSERT_GT(bits.h, 0);
    const int w = bits.w, h = bits.h;
    struct Case {
        const char* what;
        int align_h, align_v, flags;
        int dx, dy;  // of the bitmap's lower-left corner from the anchor
    };
    const int window = 0x20 | 0x40;  // offset and lead line: window drawing
    const Case cases[] = {
        {"left bottom", 0, 0, 0, 0, 0},
        {"vertical 1 is bottom too", 0, 1, 0, 0, 0},
        {"centre middle", 1, 2, 0, -(w / 2), -(h / 2)},
        {"right top", 2, 3, 0, -w, -h},
        {"vertical beyond top is top", 0, 7, 0, 0, -h},
        {"negative alignments are left bottom", -4, -9, 0, 0, 0},
        {"horizontal beyond right is right", 9, 0, 0, -w, 0},
        {"window: left bottom", 0, 0, window, 0, 0},
        {"window: centre middle", 1, 2, window, -(w / 2), -(h - h / 2)},
        {"window: right top", 2, 3, window, -w, -h},
        {"window: vertical beyond top is top", 0, 12, window, 0, -h},
        {"radial at the centre is right-aligned", 0, 0, 0x80, -w, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VtiText text("Hg");
        text.g.text_align_horiz = c.align_h;
        text.g.text_align_vert = c.align_v;
        text.g.text_flags = c.flags;
        draw(text);
        const int x0 = kVtiTextW / 2 + c.dx, y0 = kVtiTextH / 2 + c.dy;
        int wrong = 0, text_pixels = 0;
        for (int y = 0; y < kVtiTextH; ++y)
            for (int x = 0; x < kVtiTextW; ++x) {
                const int col = x - x0, row = y - y0;
                const bool want = col >= 0 && col < w && row >= 0 && row < h && bits.text(col, row);
                text_pixels += want;
                if ((t_->rgb(x, y) == 0xFFFFFFu) != want) ++wrong;
            }
        EXPECT_GT(text_pixels, 10);
        EXPECT_EQ(wrong, 0);
    }
}

// A radial label turns its offset away from the window centre, keeping its length, and is
// aligned away from the centre; a lead line joins the anchor to the moved label.
TEST_F(GlVtiText, RadialLabelsMoveAwayFromTheCentreWithALeadLine) {
    struct Case {
        const char* side;
        float anchor_x;
        int sign;  // of the offset's x after the draw
    };
    const Case cases[] = {{"right of the centre", 0.5f, 1}, {"left of the centre", -0.5f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        VtiText text("Hg");
        text.anchor[0] = c.anchor_x;
        text.g.text_offset[0] = 0.0f;
        text.g.text_offset[1] = 0.125f;
        text.g.text_flags = 0x80 | 0x20 | 0x40;
        draw(text);
        EXPECT_NEAR(text.g.text_offset[0], c.sign * 0.125f, 1e-6);
        EXPECT_NEAR(text.g.text_offset[1], 0.0f, 1e-6);
        // Anchor at x = 48 + sign * 24; the label 12 pixels further out (0.125 of 96).
        const int ax = kVtiTextW / 2 + static_cast<int>(c.anchor_x * kVtiTextW / 2);
        int line = 0;
        for (int k = 2; k < 10; ++k) {
            const int x = ax + c.sign * k;
            line += t_->rgb(x, kVtiTextH / 2) == 0xFFFFFFu || t_->rgb(x, kVtiTextH / 2 - 1) == 0xFFFFFFu;
        }
        EXPECT_EQ(line, 8);
        // The text itself lies beyond the line's end, on the outer side only.
        int outer = 0, inner = 0;
        for (const auto& [at, rgb] : lit()) {
            const int d = (at.first - ax) * c.sign;
            outer += d >= 12;
            inner += d < 0;
        }
        EXPECT_GT(outer, 10);
        EXPECT_EQ(inner, 0);
    }
}

// The shadow lies one pixel right of and one below the text, in the background colour, behind it.
TEST_F(GlVtiText, DropShadowIsOnePixelRightAndBelowInTheBackgroundColour) {
    t_->view.back_col[0] = 1.0f;  // red background colour
    const VtiTextBits bits = vti_text_bits(&t_->state, "Hg", 0);
    for (const int extra : {0, 0x20 | 0x40}) {
        SCOPED_TRACE(extra ? "window drawing" : "raster drawing");
        VtiText text("Hg");
        text.g.text_flags = 0x2 | extra;
        draw(text);
        const int x0 = kVtiTextW / 2, y0 = kVtiTextH / 2;
        auto is_text = [&](int x, int y) {
            const int col = x - x0, row = y - y0;
            return col >= 0 && col < bits.w && row >= 0 && row < bits.h && bits.text(col, row);
        };
        int shadow = 0, wrong = 0;
        for (const auto& [at, rgb] : lit()) {
            const auto [x, y] = at;
            if (is_text(x, y))
                wrong += rgb != 0xFFFFFFu;
            else if (rgb == 0xFF0000u && is_text(x - 1, y + 1))
                ++shadow;
            else
                ++wrong;
        }
        EXPECT_GT(shadow, 5);
        EXPECT_EQ(wrong, 0);
    }
}

// The bitmaps are made again when what they show changes (text, font, flags, or on every draw
// of a radial label), not for a new colour. A mark left in the cache tells whether it was.
TEST_F(GlVtiText, BitmapsAreMadeAgainOnlyWhenWhatTheyShowChanges) {
    VtiText text("Hg");
    draw(text);
    ASSERT_NE(text.cache.text_cache, nullptr);
    struct Step {
        const char* change;
        std::function<void(VtiText&, GDstate&)> apply;
        bool rebuilt;
    };
    const Step steps[] = {
        {"nothing", [](VtiText&, GDstate&) {}, false},
        {"the colour", [](VtiText&, GDstate& s) { s.color[1] = 0.0f; }, false},
        {"the font",
         [](VtiText&, GDstate& s) {
             std::snprintf(s.font, sizeof s.font, "%s", "-misc-dejavu sans mono-medium-r-normal--20-*");
         },
         true},
        {"the same font again", [](VtiText&, GDstate&) {}, false},
        {"the text", [](VtiText& t, GDstate&) { t.set("Hgx"); }, true},
        {"the flags", [](VtiText& t, GDstate&) { t.g.text_flags = 0x10; }, true},
        {"radial", [](VtiText& t, GDstate&) { t.g.text_flags = 0x80; }, true},
        {"radial, drawn again", [](VtiText&, GDstate&) {}, true},
        {"no font name", [](VtiText& t, GDstate& s) { s.font[0] = 0; t.g.text_flags = 0; }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.change);
        text.cache.text_cache->x_offset = 12345;
        s.apply(text, t_->state);
        draw(text);
        ASSERT_NE(text.cache.text_cache, nullptr);
        EXPECT_EQ(text.cache.text_cache->x_offset != 12345, s.rebuilt);
        EXPECT_EQ(std::string(text.cache.text_cache->text), text.text);
        const std::string font = text.cache.text_cache->font ? text.cache.text_cache->font : "";
        EXPECT_EQ(font, std::string(t_->state.font));
        EXPECT_GT(t_->lit_count(), 0);
    }
}

TEST_F(GlVtiText, AnEmptyTextFreesTheBitmapsAndDrawsNothing) {
    VtiText text("Hg");
    draw(text);
    ASSERT_NE(text.cache.text_cache, nullptr);
    text.set("");
    draw(text);
    EXPECT_EQ(text.cache.text_cache, nullptr);
    EXPECT_EQ(t_->lit_count(), 0);
}

// A text whose array ends before its terminating zero is read only as far as the array goes.
TEST_F(GlVtiText, ATextIsNeverReadBeyondItsArray) {
    VtiText text("");
    char* a = static_cast<char*>(ARRalloc(nullptr, DTYPE_BYTE, 3, nullptr));
    std::memcpy(a, "Hgx", 3);
    text.g.data.data = a;
    text.g.data.owner = GD_OWNER_ARRAY;
    draw(text);
    ASSERT_NE(text.cache.text_cache, nullptr);
    EXPECT_EQ(std::string(text.cache.text_cache->text), "Hgx");
    EXPECT_GT(t_->lit_count(), 0);
    ARRfree(a);
}

// A 2D camera places text by x and y alone: a z outside the depth range does not hide it.
TEST_F(GlVtiText, TwoDimensionalCamerasIgnoreTheAnchorsDepth) {
    VtiText text("Hg");
    text.anchor[2] = 5.0f;
    for (const int dim : {3, 2}) {
        t_->state.camera_dim = dim;
        draw(text);
        EXPECT_EQ(t_->lit_count() > 0, dim == 2) << dim;
    }
}


// Texts far taller or wider than the driver draws in one bitmap (thousands of lines, one line
// of thousands of letters) are drawn in pieces it takes: the part in the window shows exactly
// the bitmap's pixels there, on both drawing paths.
TEST_F(GlVtiText, HugeTextsAreDrawnInPiecesTheDriverTakes) {
    auto repeat = [](int n, const char* unit, const char* last) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out + last;
    };
    // Centred texts whose middle falls on a multiple of 1024 pixels (within a few), so that the
    // window shows where two pieces meet, whatever size the font gives a line or a letter pair.
    auto centred_on_seam = [&](const char* unit, const char* last, bool rows, int from) {
        const VtiTextBits one = vti_text_bits(&t_->state, repeat(from, unit, last).c_str(), 0);
        const VtiTextBits two = vti_text_bits(&t_->state, repeat(from + 1, unit, last).c_str(), 0);
        const int size = rows ? one.h : one.w, step = (rows ? two.h : two.w) - size;
        for (int n = from; step > 0 && n < from + 4096; ++n) {
            const int half = (size + (n - from) * step) / 2;
            if (half % 1024 <= 10 || half % 1024 >= 1014) return repeat(n, unit, last);
        }
        return std::string();
    };
    const std::string tall = repeat(4000, "Hg\n", "Hg");
    const std::string wide = repeat(6000, "Hg", "");
    const std::string tall_seam = centred_on_seam("Hg\n", "Hg", true, 3000);
    const std::string wide_seam = centred_on_seam("Hg", "", false, 3000);
    ASSERT_FALSE(tall_seam.empty());
    ASSERT_FALSE(wide_seam.empty());
    struct Case {
        const char* what;
        const std::string* text;
        int align_h, align_v, flags;
    };
    const int window = 0x20 | 0x40;
    const Case cases[] = {
        {"tall, at the raster position", &tall, 0, 0, 0},
        {"tall, in window coordinates", &tall, 0, 0, window},
        {"wide, at the raster position", &wide, 2, 3, 0},
        {"wide, in window coordinates", &wide, 2, 3, window},
        {"tall, where pieces meet", &tall_seam, 0, 2, 0},
        {"tall, where pieces meet, in window coordinates", &tall_seam, 0, 2, window},
        {"wide, where pieces meet", &wide_seam, 1, 0, 0},
        {"wide, where pieces meet, in window coordinates", &wide_seam, 1, 0, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VtiTextBits bits = vti_text_bits(&t_->state, c.text->c_str(), 0);
        ASSERT_GT(bits.w, 0);
        ASSERT_GT(bits.h, 0);
        VtiText text(*c.text);
        text.g.text_align_horiz = c.align_h;
        text.g.text_align_vert = c.align_v;
        text.g.text_flags = c.flags;
        draw(text);
        // The bitmap's lower-left corner from the anchor at the view's centre (a text drawn in
        // window coordinates is centred from the top).
        const bool in_window = c.flags != 0;
        const int x0 = kVtiTextW / 2 - (c.align_h == 2 ? bits.w : c.align_h == 1 ? bits.w / 2 : 0);
        const int y0 = kVtiTextH / 2 - (c.align_v == 3   ? bits.h
                                        : c.align_v != 2 ? 0
                                        : in_window      ? bits.h - bits.h / 2
                                                         : bits.h / 2);
        int wrong = 0, text_pixels = 0;
        for (int y = 0; y < kVtiTextH; ++y)
            for (int x = 0; x < kVtiTextW; ++x) {
                const int col = x - x0, row = y - y0;
                const bool want =
                    col >= 0 && col < bits.w && row >= 0 && row < bits.h && bits.text(col, row);
                text_pixels += want;
                if ((t_->rgb(x, y) == 0xFFFFFFu) != want) ++wrong;
            }
        EXPECT_GT(text_pixels, 10);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
