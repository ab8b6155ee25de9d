// Batches: clip masks, projection, colour conversion, triangle gradients, vertex order, culling
// and strip facets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/render/sw/sw_test_util.h"
#include "src/render/sw/sw_raster.h"

namespace {

TEST(SwBatch, ColourConversion) {
    struct Case {
        float in;
        int32_t out;
    };
    const Case cases[] = {
        {1.0f, 255}, {0.999f, 255}, {0.5f, 128}, {0.0f, 0}, {2.0f, 255},
        // Below 0 holds at 0: kept to its low 8 bits it would come out bright.
        {-0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const Case& c : cases) {
        float rgb[3] = {c.in, c.in, c.in};
        int32_t out[3] = {-7, -7, -7};
        GDsw_colours_to_bytes(1, rgb, out);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[2], c.out) << c.in;
    }
    float one[3] = {1.0f, 0.5f, 0.0f};
    int32_t many[9];
    GDsw_colour_to_bytes(3, one, many);
    EXPECT_EQ(many[6], 255);
    EXPECT_EQ(many[7], 128);
    EXPECT_EQ(many[8], 0);
}

TEST(SwBatch, ProjectionCornersAndDepth) {
    struct Case {
        float h[4];
        float offset;
        int32_t x, y, z;
    };
    const Case cases[] = {
        {{-1, 1, -1, 1}, 0.0f, 0, 0, 0},
        {{1, -1, 1, 1}, 0.0f, 64, 32, 65534},
        {{-2, 2, -2, 2}, 0.0f, 0, 0, 0},  // divided by w
        {{0, 0, 0, 1}, 0.0f, 32, 16, 32767},
        // An offset moves the far end up and keeps the near end inside the range.
        {{0, 0, -1, 1}, 0.5f, 32, 16, 32767},
        {{0, 0, 1, 1}, 0.5f, 32, 16, 65533},
    };
    for (const Case& c : cases) {
        GDswPoint p = GDsw_project_vertex(c.h, 64, 32, c.offset);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.z, c.z);
    }
    // Not numbers, or infinite: a defined result, no undefined conversion.
    const float bad[4] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, 0, 0};
    GDswPoint p = GDsw_project_vertex(bad, 64, 32, 0);
    EXPECT_EQ(p.x, 32);
    (void)p;
}

TEST(SwBatch, ClipCodes) {
    SwTestState ts(8, 8);
    // One vertex beyond each plane in turn, one inside, one on the -w edges.
    const float v[8][4] = {{-2, 0, 0, 1}, {2, 0, 0, 1}, {0, -2, 0, 1}, {0, 2, 0, 1},
                           {0, 0, -2, 1}, {0, 0, 2, 1}, {0, 0, 0, 1}, {-1, -1, 0, 1}};
    uint32_t masks[GD_SW_MAX_MASKS], all = 0;
    ASSERT_EQ(GDsw_clip_codes_3d(&ts.state, 8, &v[0][0], masks, &all), 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(masks[k], 1u << k) << k;
    EXPECT_EQ(all, 0x3fu);
    GDsw_clip_codes_points(&ts.state, 8, &v[0][0], masks, &all);
    EXPECT_EQ(masks[0], 1u | 0x80u);
    EXPECT_EQ(masks[2], 4u | 0x80u);

    // A user plane x >= 0.5 w.
    ts.state.nenabled = 1;
    ts.state.enabled_entries[0][0] = 1;
    const float plane[4] = {1, 0, 0, -0.5f};
    std::memcpy(&ts.state.enabled_entries[0][1], plane, sizeof plane);
    ASSERT_EQ(GDsw_clip_codes_3d(&ts.state, 8, &v[0][0], masks, &all), 7);
    EXPECT_EQ(masks[6], 0xffu & ~2u);
}

TEST(SwBatch, GradientsAndZeroArea) {
    // Depth rises 10 per column and 20 per row (fine points: 10 pixels are 10 * GD_SW_SUB).
    constexpr int32_t kTen = 10 * GD_SW_SUB;
    GDswPoint p[3] = {{0, 0, 100}, {kTen, 0, 200}, {0, kTen, 300}};
    int corners[3] = {0, 1, 2};
    int32_t dzdx = 0, dzdy = 0;
    ASSERT_EQ(GDsw_tri_depth_gradient(corners, p, &dzdx, &dzdy), 0);
    EXPECT_EQ(dzdx, 10 * 256);
    EXPECT_EQ(dzdy, 20 * 256);
    int32_t colours[9] = {0, 0, 0, 100, 0, 0, 0, 50, 0};
    GDswGradients g{};
    ASSERT_EQ(GDsw_tri_gradients(corners, colours, nullptr, nullptr, p, &g), 0);
    EXPECT_FLOAT_EQ(g.colour_dx[0], 10.0f);
    EXPECT_FLOAT_EQ(g.colour_dy[0], 0.0f);
    EXPECT_FLOAT_EQ(g.colour_dy[1], 5.0f);

    GDswPoint line[3] = {{0, 0, 0}, {5, 5, 10}, {9, 9, 3}};
    EXPECT_EQ(GDsw_tri_depth_gradient(corners, line, &dzdx, &dzdy), -1);
    EXPECT_EQ(GDsw_tri_gradients(corners, colours, nullptr, nullptr, line, &g), -1);
}

TEST(SwBatch, VertexOrder) {
    struct Case {
        GDswPoint p[3];
        bool drawn;
        int order[3];
    };
    const Case cases[] = {
        {{{0, 0, 0}, {5, 0, 0}, {9, 0, 0}}, false, {0, 0, 0}},   // all rows equal
        {{{0, 0, 0}, {0, 9, 0}, {5, 5, 0}}, true, {0, 2, 1}},    // case 1
        {{{0, 5, 0}, {0, 0, 0}, {5, 9, 0}}, true, {1, 0, 2}},    // case 2
        {{{0, 0, 0}, {0, 5, 0}, {5, 9, 0}}, true, {0, 1, 2}},    // case 3
        {{{0, 9, 0}, {0, 5, 0}, {5, 0, 0}}, true, {2, 1, 0}},    // case 4
        {{{0, 5, 0}, {0, 9, 0}, {5, 0, 0}}, true, {2, 0, 1}},    // case 5
        {{{0, 9, 0}, {0, 0, 0}, {5, 5, 0}}, true, {1, 2, 0}},    // case 6
        // A flat top starts at its left vertex.
        {{{9, 0, 0}, {0, 0, 0}, {5, 9, 0}}, true, {1, 0, 2}},
        {{{0, 0, 0}, {9, 0, 0}, {5, 9, 0}}, true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        int o[3] = {-1, -1, -1};
        ASSERT_EQ(GDsw_tri_order(c.p, o), c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(o[0], c.order[0]);
        EXPECT_EQ(o[1], c.order[1]);
        EXPECT_EQ(o[2], c.order[2]);
    }
}

TEST(SwBatch, CullingFollowsWindingAndParity) {
    // Clockwise on the screen (y downwards): (0,0) -> (9,0) -> (0,9).
    const GDswPoint cw[3] = {{0, 0, 0}, {9, 0, 0}, {0, 9, 0}};
    const GDswPoint ccw[3] = {{0, 0, 0}, {0, 9, 0}, {9, 0, 0}};
    // A sloped clockwise triangle, to take the slope comparison.
    const GDswPoint cw_sloped[3] = {{0, 0, 0}, {9, 4, 0}, {2, 9, 0}};
    struct Case {
        const GDswPoint* p;
        int index, orientation;
        bool front;
    };
    const Case cases[] = {
        {cw, 0, 0, true},         {cw, 1, 0, false},        {cw, 0, 1, false},
        {cw, 1, 1, true},         {ccw, 0, 0, false},       {ccw, 1, 0, true},
        {cw_sloped, 0, 0, true},  {cw_sloped, 1, 0, false},
    };
    for (const Case& c : cases) {
        int o[3];
        ASSERT_TRUE(GDsw_tri_order(c.p, o));
        EXPECT_EQ(GDsw_tri_visible(1, c.p, o, c.index, c.orientation), c.front);
        EXPECT_EQ(GDsw_tri_visible(2, c.p, o, c.index, c.orientation), !c.front);
        EXPECT_TRUE(GDsw_tri_visible(0, c.p, o, c.index, c.orientation));
        EXPECT_TRUE(GDsw_tri_visible(3, c.p, o, c.index, c.orientation));
    }
}

TEST(SwBatch, StripFacets) {
    // A flat strip in z = 0: cross products alternate with the winding.
    const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    float n[6];
    GDsw_strip_facets(4, v, nullptr, n, 1);
    EXPECT_FLOAT_EQ(n[2], 1.0f);  // (v0 - v1) x (v0 - v2) = (-1,0,0) x (0,-1,0)
    EXPECT_FLOAT_EQ(n[5], 1.0f);  // reversed product of a reversed triangle
    GDsw_strip_facets(4, v, nullptr, n, 0);
    EXPECT_FLOAT_EQ(n[2], -1.0f);
    EXPECT_FLOAT_EQ(n[5], -1.0f);

    const float c[12] = {0.3f, 0, 0, 0.6f, 0, 0, 0.9f, 0, 0, 0, 0, 0};
    float f[6];
    GDsw_strip_facet_colours(4, c, f);
    EXPECT_NEAR(f[0], 0.6f, 1e-6);
    EXPECT_NEAR(f[3], 0.5f, 1e-6);
    const float a[4] = {1, 1, 1, 0.25f};
    float t[2];
    GDsw_strip_facet_transparency(4, a, t);
    EXPECT_NEAR(t[0], 0.0f, 1e-6);
    EXPECT_NEAR(t[1], 0.25f, 1e-6);
}

TEST(SwBatch, SphereRadiiToPixels) {
    // A radius of 0.25 across a 64-pixel view: 8 pixels; depth radius 0.1 spread over them.
    const float radii[4] = {0.25f, 0.1f, 0.0f, 0.5f};
    GDswSphereSize out[2];
    GDsw_radii_to_pixels(2, radii, out, 64);
    EXPECT_EQ(out[0].radius, 8);
    EXPECT_EQ(out[0].depth_step, static_cast<int32_t>(0.1f / 16.0f * 65534.0f));
    EXPECT_EQ(out[1].radius, 0);
    EXPECT_EQ(out[1].depth_step, 0);

    // Identity composite: the x radius is the object radius along x.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float r[2] = {0.25f, -1.0f};  // a negative radius counts as 0
    const float x_axis[3] = {1, 0, 0}, z_axis[3] = {0, 0, 1};
    const float centres[6] = {0, 0, 0, 0.5f, 0, 0};
    const float h[8] = {0, 0, 0, 1, 0.5f, 0, 0, 1};
    float nd[4];
    GDsw_sphere_radii(2, r, x_axis, z_axis, centres, h, m, nd);
    EXPECT_FLOAT_EQ(nd[0], 0.25f);
    EXPECT_FLOAT_EQ(nd[1], 0.25f);
    EXPECT_FLOAT_EQ(nd[2], 0.0f);
}

TEST(SwBatch, TexCoordScaling) {
    const float h[8] = {0, 0, 0, 2, 0, 0, 0, 4};
    const float uv[4] = {0.5f, 1.0f, 0.25f, 0.5f};
    float out[8];
    GDsw_scale_tex_coords(2, h, uv, 2, out, 8, 4, 0, 0);
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    EXPECT_FLOAT_EQ(out[1], 4.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    GDsw_scale_tex_coords(2, h, uv, 2, out, 8, 4, 0, 1);
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    EXPECT_FLOAT_EQ(out[7], 0.25f);
}

}  // namespace
