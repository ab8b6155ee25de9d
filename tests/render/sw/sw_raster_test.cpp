// Triangle scan conversion and strips: fill rule, depth test, blending, texture wrap, culling
// and the buffer bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "tests/render/sw/sw_test_util.h"
#include "src/render/sw/sw_raster.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

uint32_t rgb(int r, int g, int b) {
    return GDsw_pack(r, g, b);
}

// The corners p[0..2], given in pixels, as the fine points triangles take.
std::array<GDswPoint, 3> fine(const GDswPoint* p) {
    std::array<GDswPoint, 3> out;
    for (int k = 0; k < 3; ++k) out[k] = {p[k].x * GD_SW_SUB, p[k].y * GD_SW_SUB, p[k].z};
    return out;
}

// Draws the triangle p[0..2] (fine points) flat in colour (r, g, b).
void flat_fine(SwTestState& ts, const GDswPoint* p, int r, int g, int b, int blend = 0,
               float t = 0.0f) {
    int o[3];
    if (!GDsw_tri_order(p, o)) return;
    int32_t c[3] = {r, g, b};
    GDsw_ztri_flat(&ts.state, o, p, c, 0, blend, t);
}

// Draws the triangle p[0..2] (in pixels) flat in colour (r, g, b).
void flat(SwTestState& ts, const GDswPoint* p, int r, int g, int b, int blend = 0,
          float t = 0.0f) {
    flat_fine(ts, fine(p).data(), r, g, b, blend, t);
}

// Draws the triangle p[0..2] (in pixels) smooth with corner colours c.
void smooth(SwTestState& ts, const GDswPoint* p, const int32_t* c, const float* alphas = nullptr,
            int blend = 0) {
    const std::array<GDswPoint, 3> q = fine(p);
    int o[3];
    ASSERT_TRUE(GDsw_tri_order(q.data(), o));
    GDsw_ztri_smooth(&ts.state, o, q.data(), c, nullptr, alphas, blend, 0.0f);
}

TEST(SwRaster, SharedEdgeCoversEachPixelOnce) {
    // A square split along each diagonal, and a fan of thin triangles about one point.
    struct Case {
        std::vector<GDswPoint> a, b;
        size_t area;
    };
    const Case cases[] = {
        {{{0, 0, 10}, {8, 0, 10}, {8, 8, 10}}, {{0, 0, 10}, {8, 8, 10}, {0, 8, 10}}, 64},
        {{{8, 0, 10}, {0, 8, 10}, {0, 0, 10}}, {{8, 0, 10}, {8, 8, 10}, {0, 8, 10}}, 64},
        {{{1, 1, 10}, {13, 4, 10}, {5, 12, 10}}, {{13, 4, 10}, {5, 12, 10}, {15, 15, 10}}, 0},
    };
    for (const Case& c : cases) {
        SwTestState one(16, 16), two(16, 16), both(16, 16);
        flat(one, c.a.data(), 255, 0, 0);
        flat(two, c.b.data(), 0, 255, 0);
        flat(both, c.a.data(), 255, 0, 0);
        flat(both, c.b.data(), 0, 255, 0);
        Pixels pa = one.lit(), pb = two.lit();
        std::set<std::pair<int, int>> sa(pa.begin(), pa.end());
        size_t shared = 0;
        for (const auto& q : pb) shared += sa.count(q);
        EXPECT_EQ(shared, 0u);
        EXPECT_EQ(both.lit().size(), pa.size() + pb.size());
        if (c.area) {
            EXPECT_EQ(pa.size() + pb.size(), c.area);
        }
    }
}

// Triangles sharing edges whose corners lie between pixel corners, as projected vertices do.
// Cut pieces meet a whole neighbour with corners on its edge (a corner of two pieces lies on
// the neighbour's long edge): each piece and the neighbour cover every pixel of their outline
// once, the same pixels as the outline drawn as two plain triangles. Corners held to whole
// pixels moved the shared corner off the neighbour's edge and left pin-holes along it.
TEST(SwRaster, CornersBetweenPixelsCoverEachPixelOnce) {
    constexpr int kW = 64, kH = 64;
    // The strip vertex in clip space that projects to the fine point (fx, fy).
    auto vertex = [](int32_t fx, int32_t fy, float* h) {
        const float wide = static_cast<float>(kW * GD_SW_SUB);
        const float high = static_cast<float>(kH * GD_SW_SUB);
        h[0] = (2.0f * static_cast<float>(fx) - wide) / wide;
        h[1] = (high - 2.0f * static_cast<float>(fy)) / high;
        h[2] = 0.0f;
        h[3] = 1.0f;
    };
    auto draw = [&](SwTestState& ts, const std::array<std::array<int32_t, 2>, 3>& corners) {
        float h[12];
        for (int k = 0; k < 3; ++k) vertex(corners[k][0], corners[k][1], h + 4 * k);
        const float white[3] = {1, 1, 1};
        GDsw_strip_flat(&ts.state, 3, h, white, nullptr, 0);
    };
    using Corner = std::array<int32_t, 2>;
    // The outline R, P, X, Q; the neighbour's long edge runs from P to Q.
    const Corner P{2637, 1459}, Q{10469, 14899}, R{589, 15391}, X{15373, 5320};
    SwTestState whole(kW, kH);
    draw(whole, {R, P, X});
    draw(whole, {R, X, Q});
    const Pixels outline = whole.lit();
    ASSERT_GT(outline.size(), 1000u);
    for (int quarter : {1, 2, 3}) {
        SCOPED_TRACE(quarter);
        // The pieces' corner on the neighbour's edge, a quarter, half or three quarters down.
        const Corner M{P[0] + (Q[0] - P[0]) / 4 * quarter, P[1] + (Q[1] - P[1]) / 4 * quarter};
        const std::array<std::array<Corner, 3>, 3> pieces = {{{P, Q, R}, {P, X, M}, {M, X, Q}}};
        SwTestState all(kW, kH);
        size_t each = 0;
        for (const auto& piece : pieces) {
            SwTestState one(kW, kH);
            draw(one, piece);
            draw(all, piece);
            each += one.lit().size();
        }
        EXPECT_EQ(all.lit(), outline) << outline.size() << " pixels in the outline, "
                                      << all.lit().size() << " covered";
        // Counted piece by piece: a pixel two pieces cover counts twice.
        EXPECT_EQ(each, outline.size());
    }
}

TEST(SwRaster, SpanExcludesRightColumnAndBottomRow) {
    SwTestState ts(8, 8);
    const GDswPoint p[3] = {{2, 1, 5}, {6, 1, 5}, {2, 5, 5}};
    flat(ts, p, 255, 255, 255);
    // Sampled at pixel centres: row 1 has its right edge at 5.5 and spans 2..4, each further
    // row one column fewer; the bottom vertex's row 5 is not drawn.
    Pixels want;
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 5 - (y - 1); ++x) want.emplace_back(x, y);
    EXPECT_EQ(ts.lit(), want);
}

TEST(SwRaster, DepthTiesPassAndNearerWins) {
    SwTestState ts(8, 8);
    const GDswPoint near[3] = {{0, 0, 500}, {8, 0, 500}, {0, 8, 500}};
    const GDswPoint far[3] = {{0, 0, 100}, {8, 0, 100}, {0, 8, 100}};
    flat(ts, near, 255, 0, 0);
    flat(ts, near, 0, 255, 0);  // same depth: the later one wins
    EXPECT_EQ(ts.pixel(1, 1), rgb(0, 255, 0));
    EXPECT_EQ(ts.z(1, 1), 500);
    flat(ts, far, 0, 0, 255);
    EXPECT_EQ(ts.pixel(1, 1), rgb(0, 255, 0));
}

TEST(SwRaster, DepthBeyondRangeClampsInsteadOfWrapping) {
    SwTestState ts(8, 8);
    ts.fill_level(65000);
    // Nearer than anything stored: kept to 16 bits it would wrap to a far depth and fail.
    const GDswPoint p[3] = {{0, 0, 65600}, {8, 0, 65600}, {0, 8, 65600}};
    flat(ts, p, 255, 0, 0);
    EXPECT_EQ(ts.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(ts.z(1, 1), 65535);
    const GDswPoint below[3] = {{0, 0, -50}, {8, 0, -50}, {0, 8, -50}};
    SwTestState fresh(8, 8);
    flat(fresh, below, 0, 255, 0);
    EXPECT_EQ(fresh.pixel(1, 1), rgb(0, 255, 0));  // held at 0, which passes a cleared buffer
    EXPECT_EQ(fresh.z(1, 1), 0);
}

TEST(SwRaster, TransparentTrianglesDoNotWriteDepth) {
    SwTestState ts(8, 8);
    const GDswPoint back[3] = {{0, 0, 100}, {8, 0, 100}, {0, 8, 100}};
    const GDswPoint front[3] = {{0, 0, 400}, {8, 0, 400}, {0, 8, 400}};
    const GDswPoint middle[3] = {{0, 0, 200}, {8, 0, 200}, {0, 8, 200}};
    flat(ts, back, 0, 0, 200);
    flat(ts, front, 200, 0, 0, 1, 0.5f);
    EXPECT_EQ(ts.z(1, 1), 100);
    // Blend: old x 2048 + trunc(0.5 x 200 x 4096), >> 12.
    EXPECT_EQ(ts.pixel(1, 1), rgb(100, 0, 100));
    flat(ts, middle, 0, 255, 0);
    EXPECT_EQ(ts.pixel(1, 1), rgb(0, 255, 0));
    EXPECT_EQ(ts.z(1, 1), 200);
}

TEST(SwRaster, FacetAlphaOfOneStillBlends) {
    SwTestState ts(8, 8);
    ts.state.modes[2] = 3;
    // A strip of one triangle in clip space, facet transparency 0 (alpha 1).
    const float h[12] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    const float lit[3] = {1, 0, 0};
    const float alpha[1] = {0.0f};
    GDsw_strip_flat(&ts.state, 3, h, lit, alpha, 0);
    EXPECT_EQ(ts.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(ts.z(1, 1), 0);  // no depth written
}

TEST(SwRaster, SmoothColoursInterpolateAtPixelCentres) {
    SwTestState ts(16, 16);
    const GDswPoint p[3] = {{0, 0, 10}, {16, 0, 10}, {0, 16, 10}};
    const int32_t c[9] = {0, 0, 0, 160, 0, 0, 0, 80, 0};
    smooth(ts, p, c);
    // Red 10 per column, green 5 per row, sampled at (x + 0.5, y + 0.5).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x + y < 15; ++x) {
            uint32_t px = ts.pixel(x, y);
            EXPECT_EQ(SwTestState::red(px), 10 * x + 5) << x << "," << y;
            EXPECT_EQ(SwTestState::green(px), 5 * y + 2) << x << "," << y;
        }
}

TEST(SwRaster, SmoothVertexAlphasBlendWithoutDepth) {
    SwTestState ts(8, 8);
    const GDswPoint back[3] = {{0, 0, 100}, {8, 0, 100}, {0, 8, 100}};
    flat(ts, back, 0, 0, 200);
    const GDswPoint p[3] = {{0, 0, 300}, {8, 0, 300}, {0, 8, 300}};
    const int32_t c[9] = {200, 0, 0, 200, 0, 0, 200, 0, 0};
    const float alphas[3] = {0.25f, 0.25f, 0.25f};
    smooth(ts, p, c, alphas);
    EXPECT_EQ(ts.pixel(1, 1), rgb(50, 0, 150));
    EXPECT_EQ(ts.z(1, 1), 100);
}

TEST(SwRaster, FastOpaqueSpansMatchThePixelByPixelPath) {
    // The opaque untextured spans run four pixels at a time; a blend with transparency 0 takes
    // the pixel-by-pixel path and must give the same colours, spans of every length included.
    const GDswPoint p[3] = {{1, 0, 100}, {31, 3, 900}, {4, 29, 4000}};
    const int32_t c[9] = {10, 200, 30, 250, 5, 90, 40, 60, 255};
    SwTestState fast(32, 32), slow(32, 32);
    smooth(fast, p, c);
    smooth(slow, p, c, nullptr, 1);
    ASSERT_FALSE(fast.lit().empty());
    EXPECT_EQ(fast.lit(), slow.lit());
    EXPECT_EQ(fast.frame, slow.frame);
    // And the depths the fast path wrote are the ones the flat triangle writes.
    SwTestState flat_one(32, 32);
    flat(flat_one, p, 1, 1, 1);
    EXPECT_EQ(fast.depth, flat_one.depth);
}

TEST(SwRaster, FacetColoursFollowTheirTriangles) {
    // Unlit strip of two triangles with one colour each: corner colours per triangle.
    SwTestState ts(8, 8);
    ts.state.modes[2] = 2;
    const float h[16] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1};
    const float facets[6] = {1, 0, 0, 0, 0, 1};
    GDsw_draw_strip(&ts.state, 4, nullptr, h, nullptr, facets, nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0);
    EXPECT_EQ(ts.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(ts.pixel(6, 6), rgb(0, 0, 255));
}

// A 2 x 2 RGB texture: red, green / blue, white.
struct TinyTexture {
    uint8_t texels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    GDtexture record{};
    explicit TinyTexture(int wrap, int function = 0) {
        record.dim = 2;
        record.format = 3;
        record.sizes[0] = 2;
        record.sizes[1] = 2;
        record.data = texels;
        record.tile = wrap;
        record.alpha = function;
    }
};

TEST(SwRaster, TextureWrapModes) {
    // Texture coordinates 0..2 across the triangle: the right half lies outside the texture.
    struct Case {
        int wrap;
        uint32_t far_right;  // pixel (6, 0), at s = 1.625 texture widths
    };
    const Case cases[] = {
        {0, rgb(200, 200, 200)},  // outside: the plain vertex colour
        {1, rgb(0, 200, 0)},      // repeat: s = 3 -> texel 1
        {2, rgb(0, 200, 0)},      // clamp to the last column
    };
    for (const Case& c : cases) {
        SwTestState ts(8, 8);
        ts.state.modes[2] = 2;
        TinyTexture tex(c.wrap);
        ts.state.texture = &tex.record;
        const float h[12] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
        const float colours[9] = {200.0f / 256, 200.0f / 256, 200.0f / 256,
                                  200.0f / 256, 200.0f / 256, 200.0f / 256,
                                  200.0f / 256, 200.0f / 256, 200.0f / 256};
        const float uv[6] = {0, 0, 2, 0, 0, 2};
        GDsw_draw_strip(&ts.state, 3, nullptr, h, nullptr, nullptr, colours, nullptr, nullptr,
                        uv, nullptr, 0);
        EXPECT_EQ(ts.pixel(0, 0), rgb(200, 0, 0)) << c.wrap;  // modulated red texel
        EXPECT_EQ(ts.pixel(6, 0), c.far_right) << c.wrap;
    }
}

TEST(SwRaster, StripCullingAndBackgroundMode) {
    // Two triangles of a strip: (0,0) (8,0) (0,8) clockwise, then (8,0) (0,8) (8,8).
    const float h[16] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1};
    struct Case {
        int cull, mode;
        bool first, second;
    };
    const Case cases[] = {
        {0, 2, true, true}, {1, 2, true, true}, {2, 2, false, false}, {3, 2, true, true},
    };
    for (const Case& c : cases) {
        SwTestState ts(8, 8);
        ts.state.modes[2] = c.mode;
        ts.state.backface_cull = c.cull;
        GDsw_draw_strip(&ts.state, 4, nullptr, h, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 0);
        EXPECT_EQ(ts.pixel(1, 1) != 0, c.first) << c.cull;
        EXPECT_EQ(ts.pixel(6, 6) != 0, c.second) << c.cull;
    }
    // Background mode draws in the view's background colour, opaque.
    SwTestState ts(8, 8);
    ts.state.modes[2] = 5;
    ts.view.back_col[1] = 0.5f;
    GDsw_draw_strip(&ts.state, 4, nullptr, h, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0);
    EXPECT_EQ(ts.pixel(6, 6), rgb(0, 128, 0));
    EXPECT_NE(ts.z(6, 6), 0);
}

TEST(SwRaster, NothingOutsideTheBuffersWhateverTheInput) {
    // Vertices far outside, on the boundary, and not numbers: the exact-size buffers of the
    // test state let the address checker catch any stray write.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float strips[][12] = {
        {-50, 50, 0, 1, 50, 50, 0, 1, -50, -50, 0, 1},
        {-1, 1, -1, 1, 1, 1, 1, 1, 1, -1, 1, 1},
        {nan, 0, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1},
        {inf, 0, 0, 1, -inf, 1, 0, 1, 0, -inf, 0, 1},
        {-1, 1, 0, 1e-30f, 1, 1, 0, 1, -1, -1, 0, 1},
    };
    for (const auto& h : strips) {
        SwTestState ts(7, 5);
        ts.state.modes[2] = 2;
        GDsw_draw_strip(&ts.state, 3, nullptr, h, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 0);
        ts.state.transparent = 1;
        ts.state.transparency = 0.5f;
        GDsw_draw_strip(&ts.state, 3, nullptr, h, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 0);
    }
    SwTestState ts(7, 5);
    const GDswPoint huge[3] = {{-100000, -70000, 10}, {90000, 3, 10}, {2, 80000, 10}};
    flat(ts, huge, 255, 255, 255);
    EXPECT_EQ(ts.lit().size(), 35u);
}

}  // namespace

namespace {

// A batch whose points are named from a table is handed over as the same batch of points: the
// same triangles, corners, colours and order, whatever the culling and the strip's winding.
// The names repeat side by side (as a strip of cells joins them), one apart (a triangle that
// goes back to its first corner), and not at all; two names share a point, so that a triangle
// of distinct names and no area is there too.
TEST(SwRaster, NamedBatchGathersAsItsPoints) {
    std::vector<GDswNamedPoint> table(9);
    const GDswPoint spots[9] = {{3, 2, 40},  {30, 5, 900}, {12, 27, 50}, {28, 28, 7},
                                {3, 2, 40},  {18, 14, 300}, {1, 30, 60}, {25, 1, 70},
                                {9, 9, 9}};
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = GDswNamedPoint{};
        table[k].point = spots[k];
        for (int j = 0; j < 3; ++j) table[k].colour[j] = static_cast<int32_t>(20 * k + 7 * j);
    }
    const std::vector<int64_t> batches[] = {
        {0, 0, 1, 2, 2, 2, 3, 3, 5, 6, 6, 6},  // cells joined by repeated corners
        {0, 1, 0, 2, 5, 2, 3, 7, 8, 1},         // corners named again one apart
        {0, 4, 1, 2, 3, 5, 6, 7, 8},            // names 0 and 4 one point
        {1, 2, 3, 5, 6, 7, 8, 0, 2, 5, 7, 3},   // a plain strip
    };
    // The fields of each record in turn (not its padding).
    auto fields = [](const std::vector<GDswSetupTri>& v) {
        std::vector<int32_t> out;
        for (const GDswSetupTri& t : v) {
            out.insert(out.end(), {t.x[0], t.x[1], t.x[2], t.y[0], t.y[1], t.y[2], t.z[0], t.z[1],
                                   t.z[2], t.batch});
            out.insert(out.end(), t.colour, t.colour + 9);
        }
        return out;
    };
    for (const std::vector<int64_t>& names : batches) {
        const int n = static_cast<int>(names.size());
        std::vector<GDswPoint> pts;
        std::vector<int32_t> colours;
        for (int64_t name : names) {
            const GDswNamedPoint& at = table[static_cast<size_t>(name)];
            pts.push_back(at.point);
            colours.insert(colours.end(), at.colour, at.colour + 3);
        }
        for (int cull : {0, 1, 2}) {
            for (int orientation : {0, 1}) {
                SwTestState ts(32, 32);
                ts.state.backface_cull = cull;
                std::vector<GDswSetupTri> plain, named;
                GDswTriSink to_plain{&plain, false}, to_named{&named, false};
                GDsw_gather_plain(&ts.state, n, pts.data(), colours.data(), orientation,
                                  &to_plain);
                GDsw_gather_named(&ts.state, n, names.data(), table.data(), orientation,
                                  &to_named);
                EXPECT_FALSE(plain.empty());
                EXPECT_TRUE(fields(named) == fields(plain))
                    << n << " names, cull " << cull << ", orientation " << orientation;
            }
        }
    }
}

}  // namespace
