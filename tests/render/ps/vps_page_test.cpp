// Pages written by the PostScript renderer as Ghostscript draws them: what covers what after
// the depth sort, lighting, the camera's clip, texts, the bounding box, values that have no
// place on the page, and points after dashed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/render/ps/vps_test_util.h"

namespace {

using vps_test::Image;
using vps_test::kSide;
using vps_test::near_rgb;
using vps_test::Page;

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in: the
// test body itself has to hold it. The caller's semicolon ends the statement.
#define NEED_GS()                                                      \
    if (!vps_test::have_gs()) GTEST_SKIP() << "Ghostscript (gs) is not installed"

// Writes a triangle strip of three vertices, unlit, in one colour.
void triangle(VpsRend& r, std::vector<float> xyz, VpsVec3 colour) {
    // The last argument is 0 here and 1 in the lighting test, which also passes a normal. Unlit,
    // the material's colour reaches the page as given, so the tests can compare pixels with it
    // directly.
    const VpsMaterial m = vps_test::flat_material(colour[0], colour[1], colour[2]);
    r.drawPolytri3d(3, xyz.data(), nullptr, nullptr, nullptr, nullptr, m, 0, 0);
}

// The page is finished before Ghostscript reads it, so the file is complete by then. The EXPECTs
// do not end the test, so callers look at img.rgb before they sample a pixel: loops go on to their
// next case, single pages assert.
Image draw(Page& page, const kt_test::TempDir& dir) {
    EXPECT_EQ(page.finish(), 0);
    Image img = vps_test::render(page.path, dir.path());
    EXPECT_TRUE(img.error.empty()) << img.error;
    return img;
}

// A larger z is nearer. The pre-sort goes by where a triangle starts: red, from z 0.1, is painted
// before blue at 0.6, and blue ends on top. At (0.7, 0.36) red's plane lies at 0.1 + 0.5 * 4/3 +
// 0.16 * 2/3, about 0.87, in front of blue, and the full sort shows it so.
TEST(VpsPage, TheDepthSortShowsTheNearerSurfaceWhereThePreSortDoesNot) {
    NEED_GS();
    struct Case {
        bool sort;
        int r, g, b;
    };
    for (const Case& c : {Case{true, 255, 0, 0}, Case{false, 0, 0, 255}}) {
        kt_test::TempDir dir;
        Page page(dir / "sort.eps", c.sort);
        ASSERT_TRUE(page.open());
        // Red starts deeper but lies in front of blue where the two overlap.
        triangle(*page.rend, {0.2f, 0.2f, 0.1f, 0.8f, 0.2f, 0.9f, 0.5f, 0.8f, 0.9f}, {1, 0, 0});
        triangle(*page.rend, {0.6f, 0.3f, 0.6f, 0.9f, 0.3f, 0.6f, 0.75f, 0.7f, 0.6f}, {0, 0, 1});
        const Image img = draw(page, dir);
        if (img.rgb.empty()) continue;
        EXPECT_TRUE(near_rgb(img.unit(0.7f, 0.36f), c.r, c.g, c.b)) << "sort " << c.sort;
        // Here blue lies alone, since red's right edge is at x 0.735 on this row. The colour must
        // therefore be the same with and without the sort.
        EXPECT_TRUE(near_rgb(img.unit(0.85f, 0.33f), 0, 0, 255));
    }
}

TEST(VpsPage, SurfacesThatPierceEachOtherShowEachOnItsNearSide) {
    NEED_GS();
    kt_test::TempDir dir;
    Page page(dir / "pierce.eps");
    ASSERT_TRUE(page.open());
    // Red's depth equals x and blue's equals 1 - x, so the planes cross at x = 0.5. At x 0.3 blue
    // is at 0.7 over red at 0.3, at x 0.7 the reverse. No order of two whole triangles gives both
    // samples; one has to be cut.
    triangle(*page.rend, {0.1f, 0.2f, 0.1f, 0.9f, 0.2f, 0.9f, 0.5f, 0.9f, 0.5f}, {1, 0, 0});
    triangle(*page.rend, {0.1f, 0.2f, 0.9f, 0.9f, 0.2f, 0.1f, 0.5f, 0.9f, 0.5f}, {0, 0, 1});
    const Image img = draw(page, dir);
    ASSERT_FALSE(img.rgb.empty());
    EXPECT_TRUE(near_rgb(img.unit(0.3f, 0.35f), 0, 0, 255));  // blue nearer on the left
    EXPECT_TRUE(near_rgb(img.unit(0.7f, 0.35f), 255, 0, 0));  // red nearer on the right
}

TEST(VpsPage, LightsShadeTheSurfacesFacingThem) {
    NEED_GS();
    struct Case {
        const char* what;
        // The way the light travels: (0, 0, -1) meets a surface with the normal (0, 0, 1) head on.
        VpsVec3 direction;
        bool ambient;
        // Base times diffuse times the cosine, scaled to 255. Red straight on is 0.2 * 0.5 * 255 =
        // 25.5, so 26; at 60 degrees the cosine 0.5 halves it to 12.75, so 13. Ambient light gives
        // that same 13 from 0.2 * 0.25 * 255, whatever the direction.
        int r, g, b;
    };
    // Base (0.2, 0.4, 0.6), diffuse 0.5, ambient 0.25.
    const Case cases[] = {
        {"straight on", {0, 0, -1}, false, 26, 51, 77},
        {"from behind", {0, 0, 1}, false, 0, 0, 0},
        {"from behind with ambient light", {0, 0, 1}, true, 13, 26, 38},
        {"at 60 degrees", {0, std::sqrt(3.0f) / 2, -0.5f}, false, 13, 26, 38},
    };
    for (const Case& c : cases) {
        kt_test::TempDir dir;
        Page page(dir / "lit.eps");
        ASSERT_TRUE(page.open());
        // Cleared first, so that the case's own lights are the whole of the lighting.
        page.rend->clearLights();
        page.rend->directionalLight({1, 1, 1}, c.direction);
        if (c.ambient) page.rend->ambient({1, 1, 1});
        VpsMaterial m = vps_test::flat_material(0.2f, 0.4f, 0.6f);
        m.diffuse = 0.5f;
        m.ambient = 0.25f;
        const float xyz[] = {0.2f, 0.2f, 0.5f, 0.8f, 0.2f, 0.5f, 0.5f, 0.8f, 0.5f};
        // A single normal for the whole strip, not one per vertex.
        const float up[] = {0, 0, 1};
        page.rend->drawPolytri3d(3, xyz, nullptr, up, nullptr, nullptr, m, 0, 1);
        const Image img = draw(page, dir);
        if (img.rgb.empty()) continue;
        // The tolerance of 3 absorbs rounding and is still far below the gap between the cases, 13
        // or more in red.
        EXPECT_TRUE(near_rgb(img.unit(0.5f, 0.4f), c.r, c.g, c.b, 3))
            << c.what << ": " << int(img.unit(0.5f, 0.4f)[0]) << " " << int(img.unit(0.5f, 0.4f)[1])
            << " " << int(img.unit(0.5f, 0.4f)[2]);
    }
}

TEST(VpsPage, ACameraDrawsOnlyInsideItsWindow) {
    NEED_GS();
    kt_test::TempDir dir;
    Page page(dir / "clip.eps");
    const float left_half[4] = {0, 0, 0.5f, 1};
    ASSERT_TRUE(page.open(left_half));
    // At y 0.5 the triangle spans x from about -0.29 to 1.29, so it would cover both samples.
    // White at x 0.75 can come only from the clip at the window's edge, x 0.5.
    triangle(*page.rend, {-0.5f, 0.1f, 0.5f, 1.5f, 0.1f, 0.5f, 0.5f, 2.0f, 0.5f}, {0, 0.5f, 0});
    const Image img = draw(page, dir);
    ASSERT_FALSE(img.rgb.empty());
    EXPECT_TRUE(near_rgb(img.unit(0.25f, 0.5f), 0, 128, 0));
    EXPECT_TRUE(near_rgb(img.unit(0.75f, 0.5f), 255, 255, 255));
}

// The columns of a picture that hold dark ink, as a range; -1 when none.
std::pair<int, int> ink_columns(const Image& img) {
    int lo = -1, hi = -1;
    // One channel is enough because the texts are black on white. The threshold at half brightness
    // leaves out the faint edge pixels of smoothed glyphs.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y)[0] < 128) {
                // The start value -1 is below every column, so lo needs the extra test to accept
                // its first one; hi does not.
                if (lo < 0 || x < lo) lo = x;
                if (x > hi) hi = x;
            }
    return {lo, hi};
}

TEST(VpsPage, TextsAreEscapedAndAlignedAtTheirPoint) {
    NEED_GS();
    struct Case {
        int align;
        const char* text;
    };
    // Parentheses delimit a PostScript string and the backslash escapes within it, so an
    // unbalanced one written as it stands would break the file and not merely the text.
    const Case cases[] = {{0, "a(b)\\c"}, {1, "(x))"}, {2, "\\)("}};
    for (const Case& c : cases) {
        kt_test::TempDir dir;
        Page page(dir / "text.eps");
        ASSERT_TRUE(page.open());
        // The point is the middle of the page, which makes img.width / 2 the column the alignment
        // is measured from.
        const float at[3] = {0.5f, 0.5f, 0.5f};
        page.rend->drawText3d(at, {0, 0, 0}, c.text, c.align, 1, "", 0, 80);
        const Image img = draw(page, dir);
        if (img.rgb.empty()) continue;
        const auto [lo, hi] = ink_columns(img);
        // Without ink both ends are -1, and the check for alignment 2 (hi at most mid + 2) would
        // pass on a blank page.
        ASSERT_GE(lo, 0) << c.text << ": no ink";
        const int mid = img.width / 2;
        if (c.align == 0) {
            EXPECT_GE(lo, mid - 2) << c.text;
        }
        if (c.align == 2) {
            EXPECT_LE(hi, mid + 2) << c.text;
        }
        // Centred text must reach out on both sides, and the two reaches may differ by 4 pixels:
        // ink from mid - 20 to mid + 23 passes with 3. The slack is there because glyphs do not
        // fill their advance widths evenly.
        if (c.align == 1) {
            EXPECT_LT(lo, mid - 3);
            EXPECT_GT(hi, mid + 3);
            EXPECT_LE(std::abs((mid - lo) - (hi - mid)), 4) << lo << " " << hi;
        }
    }
}

TEST(VpsPage, PagesOfEverySizeHoldWhatIsDrawnInsideTheirBox) {
    NEED_GS();
    struct Case {
        int size, orientation;
        double width, height;  // the page in points, for full pages
    };
    // Size 0 has no page of its own and is held against the bounding box in the file, hence the
    // zeros. Turned pages (orientation 1) are listed with the same upright width and height as the
    // others.
    const Case cases[] = {{0, 0, 0, 0},         {0, 1, 0, 0},         {1, 0, 612, 792},
                          {3, 0, 595.3, 841.9}, {3, 1, 595.3, 841.9}, {4, 0, 841.9, 1190.6},
                          {5, 1, 2383.9, 3370.4}};
    for (const Case& c : cases) {
        kt_test::TempDir dir;
        Page page(dir / "size.ps");
        page.rend->setSize(c.size);
        page.rend->setOrientation(c.orientation);
        page.rend->setWidthMM(297);
        page.rend->setHeightMM(210);
        ASSERT_TRUE(page.open());
        // Far beyond the picture on every side: the picture's clip holds it.
        triangle(*page.rend, {-3, -3, 0.5f, 4, -3, 0.5f, 0.5f, 4, 0.5f}, {0, 0, 0});
        ASSERT_EQ(page.finish(), 0);
        const std::vector<double> drawn = vps_test::drawn_box(page.path, dir.path());
        ASSERT_EQ(drawn.size(), 4u) << c.size << " " << c.orientation;
        const std::string t = kt_test::readFile(page.path);
        if (c.size == 0) {
            const size_t at = t.find("%%HiResBoundingBox: ");
            ASSERT_NE(at, std::string::npos);
            // 20 is the length of the comment's keyword with its colon and blank, so reading
            // starts at the first of the four numbers.
            std::istringstream in(t.substr(at + 20));
            double b[4];
            for (double& v : b) in >> v;
            // The box is lower left, then upper right: the first two numbers bound the ink from
            // below, the last two from above, with one point of slack for the rasteriser.
            for (int k = 0; k < 2; ++k) EXPECT_GE(drawn[k], b[k] - 1) << k;
            for (int k = 2; k < 4; ++k) EXPECT_LE(drawn[k], b[k] + 1) << k;
            // Lying inside the box is not enough, as a speck would too; the ink has to span more
            // than half its width.
            EXPECT_GT(drawn[2] - drawn[0], 0.5 * (b[2] - b[0]));
        } else {
            EXPECT_GE(drawn[0], 0);
            EXPECT_GE(drawn[1], 0);
            EXPECT_LE(drawn[2], c.width + 1);
            EXPECT_LE(drawn[3], c.height + 1);
            // The picture is square here and fills the page's shorter side less the margins.
            const double side = std::min(c.width, c.height) - 2 * 28.35;
            // For 595.3 by 841.9 the side is 595.3 - 56.7 = 538.6 points, in both directions and
            // in both orientations.
            EXPECT_NEAR(drawn[2] - drawn[0], side, 2) << c.size << " " << c.orientation;
            EXPECT_NEAR(drawn[3] - drawn[1], side, 2);
        }
    }
}

TEST(VpsPage, ValuesWithoutAPlaceOnThePageNeverReachTheFile) {
    NEED_GS();
    kt_test::TempDir dir;
    Page page(dir / "nan.eps");
    // A perspective camera whose w is the vertex's z: vertices at z <= 0 lie behind the eye.
    const float persp[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    ASSERT_TRUE(page.open(nullptr, true, persp));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Seen at z = 1: the page coordinates are the vertices' own.
    triangle(*page.rend, {0.1f, 0.1f, 1, 0.4f, 0.1f, 1, 0.25f, 0.4f, 1}, {0, 0, 1});
    // Four triangles, each spoilt at one vertex in another way: behind the eye, at w = 0 where the
    // division has no result, a depth that is not a number, and an infinite x. Left whole they
    // would cover (0.7, 0.65), sampled at the end.
    triangle(*page.rend, {0.5f, 0.5f, 1, 0.9f, 0.5f, -1, 0.7f, 0.9f, 1}, {1, 0, 0});
    triangle(*page.rend, {0.5f, 0.5f, 1, 0.9f, 0.5f, 0, 0.7f, 0.9f, 1}, {1, 0, 0});
    triangle(*page.rend, {0.5f, 0.5f, nan, 0.9f, 0.5f, 1, 0.7f, 0.9f, 1}, {1, 0, 0});
    triangle(*page.rend, {inf, 0.5f, 1, 0.9f, 0.5f, 1, 0.7f, 0.9f, 1}, {1, 0, 0});
    // Vertices 1 and 3 are the unsound ones, so no two neighbours make a drawable segment.
    const float line[] = {0.5f, 0.5f, 1, nan, 0.6f, 1, 0.5f, 0.5f, 1, 0.6f, 0.6f, -2};
    page.rend->drawLines3d(1, 4, line, nullptr, nullptr, false, {1, 0, 0});
    const float points[] = {nan, 0.5f, 1, 0.6f, 0.6f, -0.5f, 0.6f, inf, 1};
    page.rend->drawPoints3d(3, points, nullptr, {1, 0, 0});
    page.rend->objEnd();
    page.rend->objBegin2d(2, 0, persp, {1, 0, 0}, false);
    // The strip and the line below share the first vertex, whose x is not a number, so neither has
    // anything to draw.
    const float flat[] = {nan, 0.5f, 0.6f, 0.6f, 0.7f, 0.5f};
    page.rend->drawPolytri2d(3, flat, nullptr, nullptr, 0);
    page.rend->drawLines2d(0, 2, flat, nullptr, nullptr, false);
    const Image img = draw(page, dir);
    const std::string t = kt_test::readFile(page.path);
    // The search covers the whole file, procedures and comments too: a word such as "info" in the
    // fixed text would fail this test.
    EXPECT_EQ(t.find("nan"), std::string::npos);
    EXPECT_EQ(t.find("inf"), std::string::npos);
    // Only the sound triangle reaches the page: nothing is written in place of the others.
    const std::string body = t.substr(t.rfind("} def\n"));
    // The names are passed with the blank before and the newline after them, so " TRI\n" does not
    // also count " TRIRGB\n".
    auto calls = [&body](const char* proc) {
        size_t n = 0;
        for (size_t at = body.find(proc); at != std::string::npos; at = body.find(proc, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(calls(" TRIRGB\n"), 1u);
    EXPECT_EQ(calls(" LINRGB\n") + calls(" LIN\n"), 0u);
    EXPECT_EQ(calls(" PNTRGB\n") + calls(" TRI\n"), 0u);
    ASSERT_FALSE(img.rgb.empty());
    EXPECT_TRUE(near_rgb(img.unit(0.25f, 0.2f), 0, 0, 255)) << "the sound triangle is drawn";
    EXPECT_TRUE(near_rgb(img.unit(0.7f, 0.65f), 255, 255, 255)) << "no part of the others";
}

TEST(VpsPage, PointsAfterDashedLinesAreDrawnWhole) {
    NEED_GS();
    for (bool sort : {true, false}) {
        kt_test::TempDir dir;
        Page page(dir / "dash.eps", sort);
        ASSERT_TRUE(page.open());
        page.rend->setLineWidth(6);
        page.rend->setLineStyle(2);
        const float lines[] = {0.1f, 0.2f, 0.2f, 0.9f, 0.2f, 0.2f};
        page.rend->drawLines3d(1, 2, lines, nullptr, nullptr, false, {0, 0, 0});
        page.rend->setLineWidth(12);
        // The points are nearer (0.8 against 0.2) and so are painted after the line in both modes.
        // A dash pattern still in force from the line would then break them up.
        const float points[] = {0.5f, 0.6f, 0.8f, 0.3f, 0.7f, 0.8f};
        page.rend->drawPoints3d(2, points, nullptr, {1, 0, 0});
        const Image img = draw(page, dir);
        if (img.rgb.empty()) continue;
        EXPECT_TRUE(near_rgb(img.unit(0.5f, 0.6f), 255, 0, 0)) << "sort " << sort;
        EXPECT_TRUE(near_rgb(img.unit(0.3f, 0.7f), 255, 0, 0)) << "sort " << sort;
    }
}

// A view without cameras gives a page of its background alone, ended without a complaint;
// a second camera closes the first one's block before it opens its own.
TEST(VpsPage, PagesEndTheCameraBlocksTheyOpened) {
    NEED_GS();
    kt_test::TempDir dir;
    {
        kt_test::Capture capture;
        Page page(dir / "empty.eps");
        const float background[3] = {1, 1, 1};
        // The file is begun directly and not through Page::open(), which would set up a camera as
        // well.
        ASSERT_EQ(page.rend->fileBegin(page.path.c_str(), background, 0, kSide, kSide), 0);
        EXPECT_EQ(page.rend->fileEnd(), 0);
        EXPECT_EQ(capture.count(), 0u) << capture.text();
        const Image img = vps_test::render(page.path, dir.path());
        EXPECT_TRUE(img.error.empty()) << img.error;
    }
    Page page(dir / "two.eps");
    const float left[4] = {0, 0, 0.5f, 1}, right[4] = {0.5f, 0, 1, 1};
    ASSERT_TRUE(page.open(left));
    // Wide enough to cover both samples, as is the blue one later; which half each colours is
    // decided by the camera windows alone.
    triangle(*page.rend, {-1, -1, 0.5f, 2, -1, 0.5f, 0.5f, 2, 0.5f}, {1, 0, 0});
    // Red has to be written out under the first window before setCamera() moves on to the right
    // half.
    page.rend->render();
    static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float dir3[3] = {0, 0, -1};
    page.rend->setCamera(1, identity, dir3, false, right);
    page.rend->objBegin3d(3, 0, identity, 0);
    triangle(*page.rend, {-1, -1, 0.5f, 2, -1, 0.5f, 0.5f, 2, 0.5f}, {0, 0, 1});
    const Image img = draw(page, dir);
    ASSERT_FALSE(img.rgb.empty());
    EXPECT_TRUE(near_rgb(img.unit(0.25f, 0.5f), 255, 0, 0));
    EXPECT_TRUE(near_rgb(img.unit(0.75f, 0.5f), 0, 0, 255));
    const std::string t = kt_test::readFile(page.path);
    // The grestore between the blocks matters: clips in PostScript only intersect, so without it
    // the right window would be cut by the left one and stay empty.
    EXPECT_NE(t.find("%% camera end\ngrestore\n\n%% camera begin\ngsave\n"), std::string::npos);
}

TEST(VpsPage, EveryColourFormAndSubdivisionIsValidPostScript) {
    NEED_GS();
    for (int format : {0, 1}) {
        for (int sub : {0, 1, 2}) {
            kt_test::TempDir dir;
            Page page(dir / "smooth.eps", true, sub);
            page.rend->setFormat(format);
            page.rend->setColorTol(0.05f);
            ASSERT_TRUE(page.open());
            const float xyz[] = {0.1f, 0.1f, 0.5f, 0.9f, 0.1f, 0.5f, 0.5f, 0.9f, 0.5f};
            // Greys, so the red channel alone tells the brightness in either format. The line
            // takes the first two, white to black, and runs at y 0.95, above the triangle's tip
            // and clear of the samples.
            const float colours[] = {1, 1, 1, 0, 0, 0, 0.5f, 0.5f, 0.5f};
            const VpsMaterial m = vps_test::flat_material(1, 1, 1);
            page.rend->drawPolytri3d(3, xyz, nullptr, nullptr, colours, nullptr, m, 0, 0);
            const float line[] = {0.1f, 0.95f, 0.5f, 0.9f, 0.95f, 0.5f};
            page.rend->drawLines3d(1, 2, line, colours, nullptr, false, {0, 0, 0});
            const Image img = draw(page, dir);
            if (img.rgb.empty()) continue;
            // Smoothly shaded, the two points would be 0.875 and 0.125 of white, about 191 steps
            // apart. The margin of 100 leaves room for the coarse steps of a subdivision.
            const int near_white = img.unit(0.2f, 0.15f)[0], near_black = img.unit(0.8f, 0.15f)[0];
            if (sub == 0)
                EXPECT_EQ(near_white, near_black) << "one mean colour";
            else
                EXPECT_GT(near_white, near_black + 100) << format << " " << sub;
        }
    }
}

}  // namespace
