// The stroke fonts and the layout of stroke text: the font tables, characters the tables do not
// cover, glyph advances and strokes, lines and their alignment, and the growth of the line
// buffer. Most cases lay text out with identity matrices, so that glyph units, placement units
// and model space are one (a line is 0.7998 high, a glyph 'A' 18 wide).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/support/test_support.h"

namespace {

GDstroke_attribs vecfont_identity_attribs(int path = 0, int space_mode = 1) {
    GDstroke_attribs a{};
    MATmat4_identity(a.glyph_matrix);
    MATmat4_identity(a.extents_matrix);
    a.height = 1.0f;
    a.expansion = 1.0f;
    a.width = 1.0f;
    a.path = path;
    a.space_mode = space_mode;
    return a;
}

// A text at the origin; the string stays the caller's.
GDtext vecfont_text(std::string& s, int nspace = 3) {
    GDtext t{};
    t.string = s.data();
    t.nspace = nspace;
    return t;
}

struct VecfontSegment {
    float x0, y0, x1, y1;
};

// Measures and draws the text into a fresh 3D record → the segments (x and y of both ends).
std::vector<VecfontSegment> vecfont_strokes(GDtext& t, GDstroke_attribs& a, int heap = 0) {
    GDgeom g{};
    g.nspace = 3;
    EXPECT_EQ(GDvec_measure_string(&t, &a), 1);
    EXPECT_EQ(GDvec_draw_string(&t, &a, &g, heap), 1);
    std::vector<VecfontSegment> out;
    const auto* v = static_cast<const float*>(g.verts.data);
    for (int64_t i = 0; i + 1 < g.nverts; i += 2)
        out.push_back({v[3 * i], v[3 * i + 1], v[3 * i + 3], v[3 * i + 4]});
    GDgeom_release(&g);
    std::free(a.line_extents);
    a.line_extents = nullptr;
    return out;
}

// ---- the tables ----

TEST(CvTextVecfont, FontTablesMapTheCharactersTheirFacesDraw) {
    struct Case {
        int font;
        char ch;
        int glyph;
    } cases[] = {
        {0, ' ', 153}, {0, '!', 168}, {0, '.', 164}, {0, '0', 154}, {0, 'A', 1},   {0, 'Z', 26},
        {0, 'a', 77},  {0, 'z', 102}, {1, 'A', 377}, {2, 'A', 539}, {3, 'A', 185}, {4, 'A', 51},
        {5, 'A', 403}, {6, 'A', 565}, {7, 'A', 235}, {8, 'A', 27},  {9, 'A', 211},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDvec_font_lookup(c.font, static_cast<unsigned char>(c.ch)), c.glyph)
            << "font " << c.font << " '" << c.ch << "'";
    std::vector<bool> reached(GD_VEC_GLYPHS, false);
    for (int f = 0; f < GD_VEC_FONTS; ++f) {
        EXPECT_EQ(GDvec_fonts[f][127 - 32], 0) << "font " << f;
        EXPECT_EQ(GDvec_fonts[f]['~' - 32], 368) << "font " << f;
        for (int c = 0; c < GD_VEC_CODES; ++c) {
            ASSERT_GE(GDvec_fonts[f][c], 0);
            ASSERT_LT(GDvec_fonts[f][c], GD_VEC_GLYPHS);
            reached[GDvec_fonts[f][c]] = true;
        }
    }
    for (int g = 0; g < GD_VEC_GLYPHS; ++g) EXPECT_TRUE(reached[g]) << "glyph " << g;
    EXPECT_STREQ(GDvec_glyphs[0], "");
    EXPECT_STREQ(GDvec_glyphs[1], "I[RFJ[ RRFZ[ RMTWT");
    EXPECT_STREQ(GDvec_glyphs[153], "JZ");
}

// Every glyph string is two characters of bounds and whole point pairs, within the grid the
// layout decodes.
TEST(CvTextVecfont, EveryGlyphStringIsBoundsAndPointPairs) {
    for (int g = 1; g < GD_VEC_GLYPHS; ++g) {
        const char* s = GDvec_glyphs[g];
        const size_t n = std::strlen(s);
        ASSERT_GE(n, 2u) << g;
        EXPECT_EQ(n % 2, 0u) << g;
        for (size_t i = 0; i < n; ++i) EXPECT_TRUE(s[i] >= ' ' && s[i] <= '~') << g << " at " << i;
    }
}

// Codes below 32 and above 127 (a signed char of a multi-byte text among them) and fonts outside
// 0..9 give nothing and read nothing beyond the tables.
TEST(CvTextVecfont, CharactersOutsideTheTablesGiveTheEmptyGlyph) {
    for (int ch : {0, 9, 10, 12, 31, 128, 0xC3, 0xFF}) EXPECT_EQ(GDvec_font_lookup(0, ch), 0) << ch;
    EXPECT_EQ(GDvec_font_lookup(-1, 'A'), 1);
    EXPECT_EQ(GDvec_font_lookup(10, 'A'), 1);
    EXPECT_EQ(GDvec_font_lookup(1000000, 'A'), 1);

    // A UTF-8 text between two letters lays out as the two letters alone.
    std::string plain = "AA";
    std::string with_utf8 =
        "A\xC3\xA9\x7F"
        "A";
    GDstroke_attribs a = vecfont_identity_attribs();
    GDtext t1 = vecfont_text(plain);
    GDtext t2 = vecfont_text(with_utf8);
    const std::vector<VecfontSegment> s1 = vecfont_strokes(t1, a);
    const std::vector<VecfontSegment> s2 = vecfont_strokes(t2, a);
    ASSERT_EQ(s1.size(), s2.size());
    for (size_t i = 0; i < s1.size(); ++i) EXPECT_FLOAT_EQ(s1[i].x0, s2[i].x0) << i;
}

// ---- advances ----

// The block's width along path 0: each glyph moves the pen by its bounds (proportional) or by
// 24 units (fixed), stretched by the spacing; a space advances without strokes, 127 neither.
TEST(CvTextVecfont, GlyphAdvancesFollowBoundsSpacingAndSpaceMode) {
    struct Case {
        const char* text;
        int space_mode;
        float spacing;
        float width;
        size_t segments;
    } cases[] = {
        {"A", 1, 0.0f, 18.0f, 3},      // bounds -9 .. 9
        {"AB", 1, 0.0f, 39.0f, 21},    // 'B' -11 .. 10
        {"AB", 0, 0.0f, 48.0f, 21},    // 24 per glyph
        {"AB", 1, 0.5f, 58.5f, 21},    // every advance 1.5 times
        {"A A", 1, 0.0f, 52.0f, 6},    // the space: 16, no strokes
        {"A\x7F", 1, 0.0f, 18.0f, 3},  // 127: nothing
        {"", 1, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        GDtext t = vecfont_text(s);
        GDstroke_attribs a = vecfont_identity_attribs(0, c.space_mode);
        a.spacing = c.spacing;
        ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
        EXPECT_EQ(a.nlines, 1) << c.text;
        EXPECT_FLOAT_EQ(a.text_min[0], 0.0f) << c.text;
        EXPECT_FLOAT_EQ(a.text_max[0], c.width) << c.text;
        EXPECT_FLOAT_EQ(a.text_min[1], 0.0f) << c.text;
        EXPECT_FLOAT_EQ(a.text_max[1], 0.7998f) << c.text;
        std::free(a.line_extents);
        a.line_extents = nullptr;
        EXPECT_EQ(vecfont_strokes(t, a).size(), c.segments) << c.text;
    }
}

// 'A' is drawn after the pen moved over its left bound, half a line above a bottom-aligned
// position: (0, 12)-(-8, -9), (0, 12)-(8, -9), (-5, -2)-(5, -2) shifted by (9, 0.3999).
TEST(CvTextVecfont, TheStrokesOfAGlyphArePlacedAtThePen) {
    std::string s = "A";
    GDtext t = vecfont_text(s);
    t.position[0] = 100.0f;
    t.position[1] = 50.0f;
    GDstroke_attribs a = vecfont_identity_attribs();
    const std::vector<VecfontSegment> got = vecfont_strokes(t, a);
    const float y = 50.3999f;
    const VecfontSegment want[] = {
        {109, y + 12, 101, y - 9}, {109, y + 12, 117, y - 9}, {104, y - 2, 114, y - 2}};
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(got[i].x0, want[i].x0) << i;
        EXPECT_FLOAT_EQ(got[i].y0, want[i].y0) << i;
        EXPECT_FLOAT_EQ(got[i].x1, want[i].x1) << i;
        EXPECT_FLOAT_EQ(got[i].y1, want[i].y1) << i;
    }
}

// Style 2 (a surface record) and style 3 give no segments; paths 1 to 3 move the pen up, left
// and down.
TEST(CvTextVecfont, StylesWithoutStrokesAndThePathsOfThePen) {
    for (int style : {2, 3}) {
        std::string s = "AB";
        GDtext t = vecfont_text(s);
        GDstroke_attribs a = vecfont_identity_attribs();
        a.style = style;
        EXPECT_TRUE(vecfont_strokes(t, a).empty()) << style;
    }
    struct Case {
        int path;
        float dx, dy;  // from the first stroke of 'A' to that of the second 'A'
    } cases[] = {{0, 18, 0}, {1, 0, 30}, {2, -18, 0}, {3, 0, -30}};
    for (const Case& c : cases) {
        std::string s = "AA";
        GDtext t = vecfont_text(s);
        GDstroke_attribs a = vecfont_identity_attribs(c.path);
        const std::vector<VecfontSegment> got = vecfont_strokes(t, a);
        ASSERT_EQ(got.size(), 6u) << c.path;
        EXPECT_FLOAT_EQ(got[3].x0 - got[0].x0, c.dx) << c.path;
        EXPECT_FLOAT_EQ(got[3].y0 - got[0].y0, c.dy) << c.path;
    }
}

// ---- lines ----

// "A", a line feed and "B": two lines; B starts one line (0.7998) below A, and the first line
// sits (n - 1) x 0.7998 + 0.3999 above a bottom-aligned position. A form feed takes the pen back
// to the start of its line.
TEST(CvTextVecfont, LineFeedsStartLinesBelowAndFormFeedsReturnToTheLineStart) {
    std::string s = "A\nB";
    GDtext t = vecfont_text(s);
    GDstroke_attribs a = vecfont_identity_attribs();
    ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
    EXPECT_EQ(a.nlines, 2);
    std::free(a.line_extents);
    a.line_extents = nullptr;
    std::vector<VecfontSegment> got = vecfont_strokes(t, a);
    ASSERT_EQ(got.size(), 3u + 18u);
    // A's first stroke starts at (9, 12) from the start of the line; B's (glyph "G\KFK[ ...")
    // at (11 - 7, 12).
    EXPECT_FLOAT_EQ(got[0].y0, 0.7998f + 0.3999f + 12.0f);
    EXPECT_FLOAT_EQ(got[3].x0, 11.0f - 7.0f);
    EXPECT_FLOAT_EQ(got[3].y0, 0.3999f + 12.0f);

    std::string ff = "AB\fA";
    GDtext t2 = vecfont_text(ff);
    GDstroke_attribs a2 = vecfont_identity_attribs();
    got = vecfont_strokes(t2, a2);
    ASSERT_EQ(got.size(), 3u + 18u + 3u);
    EXPECT_FLOAT_EQ(got[21].x0, got[0].x0);
    EXPECT_FLOAT_EQ(got[21].y0, got[0].y0);
}

// Lines of different lengths: the block is their union, moved by the alignment; each line is
// justified within the block (centred or right-aligned).
TEST(CvTextVecfont, AlignmentMovesTheBlockAndJustifiesEachLine) {
    struct Case {
        int align_horiz;
        float block_min_x;
        float second_line_start;  // x of the pen where "A" of the second line begins
    } cases[] = {
        {0, 0.0f, 0.0f},      // block 39 wide, second line 18
        {1, -19.5f, -9.0f},   // centred on the position, the short line within it
        {2, -39.0f, -18.0f},  // ending at the position
    };
    for (const Case& c : cases) {
        std::string s = "AB\nA";
        GDtext t = vecfont_text(s);
        t.align_horiz = c.align_horiz;
        GDstroke_attribs a = vecfont_identity_attribs();
        ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
        EXPECT_FLOAT_EQ(a.text_min[0], c.block_min_x) << c.align_horiz;
        EXPECT_FLOAT_EQ(a.text_max[0], c.block_min_x + 39.0f) << c.align_horiz;
        EXPECT_FLOAT_EQ(a.text_max[1] - a.text_min[1], 2 * 0.7998f) << c.align_horiz;
        std::free(a.line_extents);
        a.line_extents = nullptr;
        const std::vector<VecfontSegment> got = vecfont_strokes(t, a);
        ASSERT_EQ(got.size(), 3u + 18u + 3u);
        // The first stroke of 'A' starts 9 units after the pen.
        EXPECT_FLOAT_EQ(got[0].x0, c.block_min_x + 9.0f) << c.align_horiz;
        EXPECT_FLOAT_EQ(got[21].x0, c.second_line_start + 9.0f) << c.align_horiz;
    }
    // Vertical alignment of one line: top (3) hangs below the position, middle (2) centres it.
    struct VCase {
        int align_vert;
        float min_y;
    } vcases[] = {{0, 0.0f}, {1, 0.0f}, {2, -0.3999f}, {3, -0.7998f}};
    for (const VCase& c : vcases) {
        std::string s = "A";
        GDtext t = vecfont_text(s);
        t.align_vert = c.align_vert;
        GDstroke_attribs a = vecfont_identity_attribs();
        ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
        EXPECT_FLOAT_EQ(a.text_min[1], c.min_y) << c.align_vert;
        std::free(a.line_extents);
        a.line_extents = nullptr;
        const std::vector<VecfontSegment> got = vecfont_strokes(t, a);
        ASSERT_EQ(got.size(), 3u);
        // The glyph's centre line sits half a line above the bottom of the box.
        EXPECT_NEAR(got[2].y0 + 2.0f, c.min_y + 0.3999f, 1e-5) << c.align_vert;
    }
}

// The position's z is left out of a two-dimensional text and kept for a three-dimensional one;
// a 2D record stores x and y only.
TEST(CvTextVecfont, ThePositionsZAndTheRecordsDimension) {
    for (int nspace : {2, 3}) {
        std::string s = "A";
        GDtext t = vecfont_text(s, nspace);
        t.position[2] = 7.0f;
        GDstroke_attribs a = vecfont_identity_attribs();
        ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
        EXPECT_FLOAT_EQ(a.text_min[2], nspace == 2 ? 0.0f : 7.0f);
        GDgeom g{};
        g.nspace = nspace;
        ASSERT_EQ(GDvec_draw_string(&t, &a, &g, 1), 1);
        ASSERT_EQ(g.nverts, 6);
        EXPECT_EQ(g.verts.owner, GD_OWNER_HEAP);
        const auto* v = static_cast<const float*>(g.verts.data);
        // The second vertex of the first segment: (1, -9 + 0.3999) and, in 3D, z.
        EXPECT_FLOAT_EQ(v[nspace], 1.0f);
        if (nspace == 3) {
            EXPECT_FLOAT_EQ(v[5], 7.0f);
        }
        GDgeom_release(&g);
        std::free(a.line_extents);
    }
}

// ---- the line buffer ----

// 1024 vertices at first; the 513th segment grows the buffer to 2048, on the heap or as a
// platform array as the renderer asks.
TEST(CvTextVecfont, TheLineBufferGrowsByAThousandAndTwentyFourVertices) {
    for (int heap : {0, 1}) {
        GDgeom g{};
        g.nspace = 3;
        float seg[6] = {0, 0, 0, 1, 1, 1};
        for (int i = 0; i < 512; ++i) ASSERT_EQ(GDvec_add_segment(&g, seg, heap), 1);
        EXPECT_EQ(g.nverts, 1024);
        EXPECT_EQ(g.nverts_alloc, 1024);
        seg[3] = 5.0f;
        ASSERT_EQ(GDvec_add_segment(&g, seg, heap), 1);
        EXPECT_EQ(g.nverts, 1026);
        EXPECT_EQ(g.nverts_alloc, 2048);
        const auto* v = static_cast<const float*>(g.verts.data);
        EXPECT_FLOAT_EQ(v[3 * 1025], 5.0f);
        EXPECT_FLOAT_EQ(v[3 * 1023], 1.0f);  // kept through the growth
        if (heap) {
            EXPECT_EQ(g.verts.owner, GD_OWNER_HEAP);
        } else {
            EXPECT_EQ(g.verts.owner, GD_OWNER_ARRAY);
            EXPECT_EQ(ARRget_count(g.verts.data), 2048 * 3);
        }
        GDgeom_release(&g);
    }
}

// An allocation that cannot be had ends the layout with 0 and the record as it was.
TEST(CvTextVecfont, ABufferThatCannotBeHadEndsTheLayout) {
    std::string s = "A";
    GDtext t = vecfont_text(s);
    GDstroke_attribs a = vecfont_identity_attribs();
    ASSERT_EQ(GDvec_measure_string(&t, &a), 1);
    GDgeom g{};
    g.nspace = 3;
    ERRset_outofmem_dialog_handler([](const char*, va_list) { return 0; });  // no retry
    ARRtest_fail_nth(1);
    {
        kt_test::Capture reports;
        EXPECT_EQ(GDvec_draw_string(&t, &a, &g, 0), 0);
        EXPECT_NE(reports.text().find("can't alloc stroke text line buffer"), std::string::npos);
    }
    ARRtest_fail_nth(0);
    ERRset_outofmem_dialog_handler(nullptr);
    EXPECT_EQ(g.nverts, 0);
    EXPECT_EQ(g.verts.data, nullptr);
    std::free(a.line_extents);
}

}  // namespace
