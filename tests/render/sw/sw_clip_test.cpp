// Clipping in clip space: the cut of an edge at each plane, triangle outcodes, and what the
// clipper hands on for points, segments and strip triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "tests/render/sw/sw_call_log.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

// Clip masks of a batch by the documented rule (bit i of mask p: vertex i beyond plane p).
std::vector<uint32_t> clip_masks_by_rule(const std::vector<float>& h) {
    std::vector<uint32_t> m(6, 0);
    for (size_t i = 0; i < h.size() / 4; ++i) {
        const float x = h[4 * i], y = h[4 * i + 1], z = h[4 * i + 2], w = h[4 * i + 3];
        const bool out[6] = {x < -w, x > w, y < -w, y > w, z < -w, z > w};
        for (int p = 0; p < 6; ++p)
            if (out[p]) m[p] |= 1u << i;
    }
    return m;
}

bool clip_inside_volume(const float* h) {
    const float w = h[3];
    return w > 0 && h[0] >= -w && h[0] <= w && h[1] >= -w && h[1] <= w && h[2] >= -w &&
           h[2] <= w;
}

// Twice the signed area of a clip-space triangle after the division by w.
double clip_signed_area(const float* h) {
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = h[4 * i] / h[4 * i + 3];
        y[i] = h[4 * i + 1] / h[4 * i + 3];
    }
    return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

TEST(SwClip, EdgeCutLandsOnEachPlane) {
    struct Case {
        int plane;
        float a[4], b[4];
        float t;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 1}, {-3, 0, 0, 1}, 0.5f / 1.5f},
        {1, {0, 0.2f, 0, 1}, {3, 0.8f, 0, 1}, 1.0f / 3.0f},
        {2, {0.5f, 0, 0, 2}, {0.5f, -6, 0, 2}, 2.0f / 6.0f},
        {3, {0, 0, 0, 1}, {0, 2, 0, 1}, 0.5f},
        {4, {0, 0, 0.5f, 1}, {0, 0, -1.5f, 1}, 0.75f},
        {5, {0, 0, 0, 1}, {0, 0, 4, 3}, 0.5f},
        {5, {0, 0, 0, 1}, {0, 0, 3, 1}, 1.0f / 3.0f},
    };
    SwTestState t(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        float r[4];
        const float tt = GDsw_clip_edge(&t.state, r, c.b, c.a, c.plane);
        EXPECT_NEAR(tt, c.t, 1e-6);
        const int axis = c.plane / 2;
        EXPECT_EQ(r[axis], c.plane % 2 ? r[3] : -r[3]);  // exactly on the plane
        for (int k = 0; k < 4; ++k) {
            if (k != axis) {
                EXPECT_NEAR(r[k], c.a[k] + tt * (c.b[k] - c.a[k]), 1e-6) << k;
            }
        }
    }
}

TEST(SwClip, EdgeParameterStaysWithinTheEdge) {
    SwTestState t(8, 8);
    float r[4];
    // The inside end lies on the plane: t = 0 and the point is that end.
    const float a[4] = {1, 0.5f, 0, 1}, b[4] = {2, 0.5f, 0, 1};
    EXPECT_EQ(GDsw_clip_edge(&t.state, r, b, a, 1), 0.0f);
    EXPECT_EQ(r[0], 1.0f);
    // Ends given the wrong way round would put t beyond the edge; it is held to 0..1.
    const float c[4] = {3, 0, 0, 1}, d[4] = {2, 0, 0, 1};
    const float tt = GDsw_clip_edge(&t.state, r, d, c, 1);
    EXPECT_GE(tt, 0.0f);
    EXPECT_LE(tt, 1.0f);
}

TEST(SwClip, UserPlaneParallelToTheEdgeGivesItsFarEnd) {
    const float plane[4] = {1, 0, 0, 0};  // x >= 0
    const float a[4] = {-1, 0, 0, 1}, b[4] = {-1, 1, 0, 1};
    float r[4];
    EXPECT_EQ(GDsw_clip_edge_plane(r, b, a, plane), 1.0f);
    EXPECT_EQ(r[1], 1.0f);
    const float c[4] = {1, 0, 0, 1};
    EXPECT_NEAR(GDsw_clip_edge_plane(r, c, a, plane), 0.5f, 1e-7);
    EXPECT_NEAR(r[0], 0.0f, 1e-7);
}

TEST(SwClip, VertexOnAPlaneIsInside) {
    SwTestState t(8, 8);
    const float on[4] = {1, -1, 1, 1}, beyond[4] = {1.5f, 0, 0, 1}, in[4] = {0, 0, 0, 1};
    const float* tri[3] = {on, beyond, in};
    const int expect[6] = {0, 2, 0, 0, 0, 0};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(GDsw_tri_outcode(&t.state, p, tri), expect[p]) << p;
}

TEST(SwClip, PointsBeyondAnyPlaneAreDropped) {
    SwTestState t(8, 8);
    std::vector<float> h = {0, 0, 0, 1, 2, 0, 0, 1, 0.5f, 0.5f, 0, 1, 0, 0, -3, 1};
    std::vector<float> c = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_points(&t.state, 4, nullptr, h.data(), c.data(), m.data(), 6);
    ASSERT_EQ(log.of("draw_points").size(), 1u);
    const SwCall& call = *log.of("draw_points")[0];
    EXPECT_EQ(call.count, 2);
    EXPECT_EQ(call.hverts, (std::vector<float>{0, 0, 0, 1, 0.5f, 0.5f, 0, 1}));
    EXPECT_EQ(call.vertex_colours, (std::vector<float>{1, 0, 0, 0, 0, 1}));
}

TEST(SwClip, SegmentEndingOnAPlaneIsNotCut) {
    SwTestState t(8, 8);
    // A polyline whose second segment lies in the plane x = w.
    std::vector<float> h = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_lines(&t.state, 4, nullptr, h.data(), nullptr, nullptr, 1, m.data(), 6, 0);
    auto calls = log.of("draw_lines");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]->hverts, (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(calls[1]->hverts, (std::vector<float>{1, 0, 0, 1, 1, 1, 0, 1}));
    // The last one is cut where it leaves at x = w: nothing of it is left but that point.
    EXPECT_EQ(calls[2]->hverts, (std::vector<float>{1, 1, 0, 1, 1, 1, 0, 1}));
}

TEST(SwClip, SegmentCutInterpolatesColours) {
    SwTestState t(8, 8);
    std::vector<float> h = {-3, 0, 0, 1, 1, 0, 0, 1};
    std::vector<float> c = {1, 0, 0, 0, 1, 0};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_lines(&t.state, 2, nullptr, h.data(), nullptr, c.data(), 2, m.data(), 6, 0);
    ASSERT_EQ(log.of("draw_lines").size(), 1u);
    const SwCall& call = *log.of("draw_lines")[0];
    EXPECT_EQ(call.hverts[0], -1.0f);
    EXPECT_NEAR(call.vertex_colours[0], 0.5f, 1e-6);
    EXPECT_NEAR(call.vertex_colours[1], 0.5f, 1e-6);
    EXPECT_EQ(call.vertex_colours[4], 1.0f);
}

TEST(SwClip, SegmentAcrossACornerIsDroppedAtALaterPlane) {
    SwTestState t(8, 8);
    // Cut at x = -w it ends at (-1, 1.4) and (0.4, 3): both beyond y = w.
    std::vector<float> h = {-2, 0.4f, 0, 1, 0.4f, 3, 0, 1};
    auto m = clip_masks_by_rule(h);
    ASSERT_EQ(m[1] | m[3], 2u);  // not rejected by the masks alone
    SwCallLog log;
    GDsw_clip_lines(&t.state, 2, nullptr, h.data(), nullptr, nullptr, 2, m.data(), 6, 0);
    EXPECT_TRUE(log.of("draw_lines").empty());
}

TEST(SwClip, SegmentColourBySegmentMode) {
    SwTestState t(8, 8);
    // Three disjoint segments; the second crosses x = w, the third lies inside.
    std::vector<float> h = {0, 0, 0, 1, 0.5f, 0, 0, 1, 0, 0.5f, 0, 1, 2, 0.5f, 0, 1,
                            0, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1};
    std::vector<float> seg = {0.1f, 0, 0, 0.2f, 0, 0, 0.3f, 0, 0};
    auto m = clip_masks_by_rule(h);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SwCallLog log;
        GDsw_clip_lines(&t.state, 6, nullptr, h.data(), seg.data(), nullptr, 2, m.data(), 6,
                        mode);
        auto calls = log.of("draw_lines");
        ASSERT_EQ(calls.size(), 3u);
        for (int s = 0; s < 3; ++s)
            EXPECT_FLOAT_EQ(calls[s]->segment_colours[0], mode ? seg[3 * s] : seg[0]) << s;
    }
}

TEST(SwClip, StripTrianglesArePassedOrCutWithTheirOwnWinding) {
    SwTestState t(8, 8);
    // Triangle 0 inside, triangle 1 crossing x = w.
    std::vector<float> h = {-0.5f, -0.5f, 0, 1, -0.5f, 0.5f, 0, 1, 0.5f, -0.5f, 0, 1,
                            1.5f, 0.5f, 0, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_strip(&t.state, 4, nullptr, h.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, m.data(), 6, 1);
    auto calls = log.of("draw_strip");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0]->count, 3);
    EXPECT_EQ(calls[0]->orientation, 1);
    EXPECT_EQ(calls[0]->hverts, std::vector<float>(h.begin(), h.begin() + 12));
    const double whole = clip_signed_area(h.data() + 4);
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]->orientation, 0) << "odd triangle: flag inverted";
        EXPECT_GT(clip_signed_area(calls[i]->hverts.data()) * whole, 0) << "same winding";
        for (int v = 0; v < 3; ++v) EXPECT_LE(calls[i]->hverts[4 * v], 1.0f);
    }
}

TEST(SwClip, StripTriangleBeyondOnePlaneIsRejected) {
    SwTestState t(8, 8);
    // Triangle 1 (vertices 1, 2, 3) lies wholly beyond y = w; triangles 0 and 2 cross it.
    std::vector<float> h = {0, 0, 0, 1, 0, 2, 0, 1, 0.5f, 2, 0, 1, 0.7f, 2, 0, 1, 0.5f, 0, 0, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_strip(&t.state, 5, nullptr, h.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, m.data(), 6, 0);
    for (const SwCall* c : log.of("draw_strip"))
        EXPECT_EQ(c->orientation, 0) << "only the even triangles 0 and 2 are drawn";
    EXPECT_FALSE(log.of("draw_strip").empty());
}

TEST(SwClip, TriangleAcrossTheNearPlaneBecomesTwoWithItsWinding) {
    SwTestState t(8, 8);
    // Corner 0 beyond z = -w; the part left is a quadrilateral.
    std::vector<float> h = {0, 0, -3, 1, 0.8f, 0, 0, 1, 0, 0.8f, 0.5f, 1};
    std::vector<float> c = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_strip(&t.state, 3, nullptr, h.data(), nullptr, nullptr, c.data(), nullptr,
                    nullptr, nullptr, nullptr, m.data(), 6, 0);
    auto calls = log.of("draw_strip");
    ASSERT_EQ(calls.size(), 2u);
    const double whole = clip_signed_area(h.data());
    for (const SwCall* call : calls) {
        EXPECT_EQ(call->orientation, 0);
        EXPECT_GT(clip_signed_area(call->hverts.data()) * whole, 0) << "same winding";
        for (int v = 0; v < 3; ++v) {
            EXPECT_GE(call->hverts[4 * v + 2], -1.0f);
            // Colours follow the cut: red falls as the point moves away from corner 0.
            const float z = call->hverts[4 * v + 2];
            if (z == -1.0f) {
                EXPECT_GT(call->vertex_colours[3 * v], 0.0f);
            }
        }
    }
    // The two pieces share one edge and together hold corners 1 and 2 and the two cuts.
    EXPECT_EQ(calls[0]->hverts[0], calls[1]->hverts[0]);
}

// Triangles far outside the view and crossing it at odd angles: whatever the float rounding
// of the cuts, no vertex handed on lies outside the view volume.
TEST(SwClip, NoClippedVertexLeavesTheViewVolume) {
    SwTestState t(8, 8);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-7.0f, 7.0f);
    std::uniform_real_distribution<float> wdist(0.3f, 3.0f);
    int drawn = 0;
    for (int k = 0; k < 20000; ++k) {
        std::vector<float> h(12);
        for (int v = 0; v < 3; ++v) {
            const float w = wdist(rng);
            h[4 * v] = coord(rng) * w * 0.3f;
            h[4 * v + 1] = coord(rng) * w * 0.3f;
            h[4 * v + 2] = coord(rng) * w * 0.3f;
            h[4 * v + 3] = w;
        }
        auto m = clip_masks_by_rule(h);
        SwCallLog log;
        GDsw_clip_strip(&t.state, 3, nullptr, h.data(), nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, m.data(), 6, 0);
        for (const SwCall* c : log.of("draw_strip")) {
            const SwCall& call = *c;
            ++drawn;
            for (int v = 0; v < 3; ++v)
                ASSERT_TRUE(clip_inside_volume(call.hverts.data() + 4 * v))
                    << "triangle " << k << " vertex " << v << ": " << call.hverts[4 * v] << ' '
                    << call.hverts[4 * v + 1] << ' ' << call.hverts[4 * v + 2] << ' '
                    << call.hverts[4 * v + 3];
        }
    }
    EXPECT_GT(drawn, 1000);
}

// A corner at w = 0 counts as inside every plane, but has no place on the screen: the pieces
// that keep it are not handed on, the others are.
TEST(SwClip, CornerAtTheEyeIsNotHandedOn) {
    SwTestState t(8, 8);
    std::vector<float> h = {0, 0, 0, 0, 2, 0, 0, 1, 0, 0.5f, 0, 1};
    auto m = clip_masks_by_rule(h);
    SwCallLog log;
    GDsw_clip_strip(&t.state, 3, nullptr, h.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, m.data(), 6, 0);
    std::vector<float> seg = {0, 0, 0, 0, 2, 0, 0, 1};
    auto ms = clip_masks_by_rule(seg);
    GDsw_clip_lines(&t.state, 2, nullptr, seg.data(), nullptr, nullptr, 2, ms.data(), 6, 0);
    for (const char* fn : {"draw_strip", "draw_lines"})
        for (const SwCall* c : log.of(fn))
            for (int v = 0; v < c->count; ++v) EXPECT_GT(c->hverts[4 * v + 3], 0.0f) << fn;
}

// ---- pixels through the rasteriser ----

// The pixels of a strip (object space = clip space: identity matrices, w = 1) drawn unlit in
// the current colour through the strip primitive, which sends it to the clipper when it
// crosses the view volume.
std::vector<uint32_t> clip_strip_pixels(std::vector<float> verts, int w, int h) {
    SwTestState t(w, h);
    t.state.modes[2] = 2;
    GDgeom g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g.type = GD_PRIM_POLYTRI;
    g.nspace = 3;
    g.nverts = static_cast<int64_t>(verts.size() / 3);
    g.verts.data = verts.data();
    GDsw_polytri(&g, &t.state);
    return t.frame;
}

// A triangle with one corner beyond a side of the view is drawn exactly up to that side: the
// same pixels as the part inside cut by hand (a quadrilateral whose cut corners lie on the
// side exactly), and pixels in the outermost column or row.
TEST(SwClipPixels, TriangleAcrossASideIsDrawnUpToIt) {
    // In (u, v): corners (0, -0.5), (0, 0.5) inside and (2, 0) beyond u = 1; the edges meet
    // u = 1 at v = -0.25 and 0.25.
    const float whole[3][2] = {{0, -0.5f}, {0, 0.5f}, {2, 0}};
    const float cut[4][2] = {{0, -0.5f}, {1, -0.25f}, {0, 0.5f}, {1, 0.25f}};  // as a strip
    struct Side {
        const char* name;
        float xu, xv, yu, yv;  // x = xu u + xv v, y = yu u + yv v
    };
    const Side sides[] = {
        {"right", 1, 0, 0, 1},
        {"left", -1, 0, 0, 1},
        {"top", 0, 1, 1, 0},
        {"bottom", 0, 1, -1, 0},
    };
    constexpr int kW = 61, kH = 47;
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        auto place = [&](const float (*uv)[2], int n) {
            std::vector<float> v;
            for (int i = 0; i < n; ++i)
                v.insert(v.end(), {s.xu * uv[i][0] + s.xv * uv[i][1],
                                   s.yu * uv[i][0] + s.yv * uv[i][1], 0.0f});
            return v;
        };
        const std::vector<uint32_t> clipped = clip_strip_pixels(place(whole, 3), kW, kH);
        const std::vector<uint32_t> by_hand = clip_strip_pixels(place(cut, 4), kW, kH);
        EXPECT_EQ(clipped, by_hand);
        // Pixels reach the side: the outermost column (left or right) or row (top or bottom).
        int at_side = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool edge = s.xu > 0 ? x == kW - 1
                                  : s.xu < 0 ? x == 0
                                  : s.yu > 0 ? y == 0
                                             : y == kH - 1;
                if (edge && clipped[static_cast<size_t>(y) * kW + x]) ++at_side;
            }
        EXPECT_GT(at_side, 0);
    }
}

// A triangle with one corner beyond the near plane (z = w, the largest depth) draws only the
// part on the viewer's side of it, cut by hand at z = w: nothing of the part beyond.
TEST(SwClipPixels, TriangleAcrossTheNearPlaneDrawsOnlyItsPartInFront) {
    constexpr int kW = 64, kH = 64;
    // Corners at z = 0 along y = -0.5 and one at z = 2 on y = 0.5: the edges meet z = 1 at
    // y = 0.
    const std::vector<float> whole = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 2};
    const std::vector<float> cut = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.25f, 0, 1, 0.25f, 0, 1};
    const std::vector<uint32_t> clipped = clip_strip_pixels(whole, kW, kH);
    EXPECT_EQ(clipped, clip_strip_pixels(cut, kW, kH));
    // y = 0 is the middle row: nothing above it, the cut part below it.
    int above = 0, below = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (clipped[static_cast<size_t>(y) * kW + x]) ++(y < kH / 2 ? above : below);
    EXPECT_EQ(above, 0);
    EXPECT_GT(below, 0);
}

}  // namespace
