// Single rays through small volumes: the compositing rules of each ray algorithm, the block
// skipping of the acceleration arrays, gradients and shading, and the ray set-up at the faces
// of the box.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/render/sw/sw_vol_test_util.h"

namespace {

// A table where value 1 has the given alpha (red 1, green 0.5 (byte 128), blue 0) and every
// other value is clear.
std::vector<uint32_t> one_value_table(int n = 256) {
    std::vector<uint32_t> t(static_cast<size_t>(n), 0u);
    t[1] = vol_word(255, 255, 128, 0);
    return t;
}

// The alpha-per-length rule of the unlit nearest compositor: entry face, then each cell of
// length 1 adding alpha until the total reaches 1.
TEST(SwVolComposite, NearestOpacityAddsPerCellUntilSaturated) {
    struct Case {
        float alpha;
        float want_alpha;
        float want_red;
        float want_depth;  // the parameter at which the last cell was entered
    };
    const Case cases[] = {
        {0.25f, 1.0f, 1.0f, 3.0f},  // 0.25 entry, 0.5, 0.75, then 1.0 in the third cell
        {0.6f, 1.0f, 1.0f, 1.0f},   // 0.6 entry, the first cell adds the remaining 0.4
        {0.1f, 0.9f, 0.9f, 8.0f},   // never saturates across 8 cells
    };
    for (const Case& c : cases) {
        VolRig v(8, 2, 2);
        v.fill(1);
        v.build(one_value_table());
        v.cache.alpha[1] = c.alpha;
        ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
        EXPECT_FLOAT_EQ(v.ray.t0, 1.0f);
        EXPECT_FLOAT_EQ(v.ray.t1, 9.0f);
        ASSERT_EQ(VolCompositeNearestFlat(&v.ray, &v.ctx), 1) << c.alpha;
        EXPECT_NEAR(v.ray.a, c.want_alpha, 1e-6) << c.alpha;
        EXPECT_NEAR(v.ray.r, c.want_red, 1e-6) << c.alpha;
        EXPECT_NEAR(v.ray.g, c.want_red * 128 / 255.0, 1e-5) << c.alpha;
        EXPECT_FLOAT_EQ(v.ray.t0, c.want_depth) << c.alpha;
    }
}

// A uniform region has no gradient: shaded cells take the ambient, the entry face its own
// shading (here the ambient as well, as the light faces away).
TEST(SwVolComposite, NearestShadedUniformRegionUsesAmbient) {
    VolRig v(8, 2, 2);
    v.fill(1);
    v.build(one_value_table());
    v.cache.alpha[1] = 0.25f;
    ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    EXPECT_FLOAT_EQ(v.ray.face_shade, 0.3f);
    ASSERT_EQ(VolCompositeNearest(&v.ray, &v.ctx), 1);
    EXPECT_NEAR(v.ray.a, 1.0f, 1e-6);
    EXPECT_NEAR(v.ray.r, 0.3f, 1e-4);
}

// A voxel of alpha 1 saturates the ray on its entry face.
TEST(SwVolComposite, OpaqueEntrySaturatesAtTheFace) {
    VolRig v(6, 3, 3);
    v.fill(1);
    v.build(one_value_table());
    v.ctx.light[0] = -0.8f;  // faces a ray entering along +x
    ASSERT_EQ(v.aim(-2, 1.5f, 1.5f, 1, 0, 0), 1);
    EXPECT_FLOAT_EQ(v.ray.face_shade, 0.8f);
    ASSERT_EQ(VolCompositeNearest(&v.ray, &v.ctx), 1);
    EXPECT_FLOAT_EQ(v.ray.a, 1.0f);
    EXPECT_NEAR(v.ray.r, 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(v.ray.t0, 2.0f);
    EXPECT_EQ(v.stats.cells, 0);
}

// Nothing visible: no contribution from the opacity compositors, alpha 0 from MIP, and no
// voxel read once the entry is passed.
TEST(SwVolComposite, ClearVolumeGivesNothing) {
    VolRig v(12, 12, 12);
    v.fill(7);
    v.build(std::vector<uint32_t>(256, vol_word(0, 255, 255, 255)), true);
    ASSERT_EQ(v.aim(-1, 5.5f, 5.5f, 1, 0, 0), 1);
    EXPECT_EQ(VolCompositeNearest(&v.ray, &v.ctx), 0);
    EXPECT_EQ(v.stats.cells, 0);
    EXPECT_EQ(v.stats.rays_skipped, 1);
    v.context(-1);
    ASSERT_EQ(v.aim(-1, 5.5f, 5.5f, 1, 0, 0, true), 1);
    EXPECT_EQ(VolCompositeTrilinear(&v.ray, &v.ctx), 0);
    ASSERT_EQ(v.aim(-1, 5.5f, 5.5f, 1, 0, 0), 1);
    ASSERT_EQ(VolCompositeMIP(&v.ray, &v.ctx), 1);
    EXPECT_EQ(v.ray.a, 0.0f);
    EXPECT_EQ(v.cache.empty[0], 256);
    EXPECT_EQ(v.cache.mask[0], 0u);
}

// Only the last block along the ray can be seen: the walk crosses the others in block steps
// and samples the four cells of the last one.
TEST(SwVolComposite, EmptyBlocksAreSkipped) {
    VolRig v(16, 4, 4);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) v.set(15, j, k, 1);
    v.build(one_value_table());
    v.cache.alpha[1] = 0.1f;
    // Block 3 (x 12..15) holds the value; block 2's range ends at x 12 and stays clear.
    EXPECT_EQ(v.cache.mask[0], 0x8u);
    ASSERT_EQ(v.aim(-1, 1.5f, 1.5f, 1, 0, 0), 1);
    ASSERT_EQ(VolCompositeNearestFlat(&v.ray, &v.ctx), 1);
    EXPECT_EQ(v.stats.cells, 4);
    EXPECT_NEAR(v.ray.a, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(v.ray.t0, 16.0f);  // the cell at x 15, entered at t 16

    // The same ray from the far side, and a diagonal one, find the same cell.
    v.stats = {};
    ASSERT_EQ(v.aim(17, 1.5f, 1.5f, -1, 0, 0), 1);
    ASSERT_EQ(VolCompositeNearestFlat(&v.ray, &v.ctx), 1);
    EXPECT_EQ(v.stats.cells, 4);  // the last block's four cells, then block steps
    EXPECT_NEAR(v.ray.a, 0.1f + 0.1f, 1e-6);  // entry face and the cell
}

// Average, MIP and depth of maximum along a row of values.
TEST(SwVolComposite, AverageMipAndMaxDepth) {
    std::vector<uint32_t> table(256);
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = vol_word(i > 0 ? 255 : 0, i, 0, 0);
    VolRig v(8, 1 + 1, 2);
    v.fill(0);
    const int row[8] = {10, 20, 30, 40, 200, 60, 70, 80};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) v.set(i, j, k, row[i]);
    v.build(table);

    ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    ASSERT_EQ(VolCompositeAverage(&v.ray, &v.ctx), 1);
    EXPECT_NEAR(v.ray.r, 63 / 255.0f, 1e-6);  // (510 / 8 = 63.75) truncated
    EXPECT_FLOAT_EQ(v.ray.t0, 1.0f);

    ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    ASSERT_EQ(VolCompositeMIP(&v.ray, &v.ctx), 1);
    EXPECT_FLOAT_EQ(v.ray.a, 1.0f);
    EXPECT_NEAR(v.ray.r, 200 / 255.0f, 1e-6);

    // Maximum in the cell entered at (t0 + t1) / 2: index 127 of 256.
    ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    v.ray.depth_norm = 1;
    ASSERT_EQ(VolCompositeMaxDepth(&v.ray, &v.ctx), 1);
    EXPECT_NEAR(v.ray.r, 127 / 255.0f, 1e-6);
    // From the other side the maximum comes at x 4, entered at t 5 of 1..9 again: index 127;
    // move it to the first cell for index 0.
    v.set(0, 0, 0, 250);
    v.set(0, 1, 0, 250);
    v.set(0, 0, 1, 250);
    v.set(0, 1, 1, 250);
    v.build(table);
    ASSERT_EQ(v.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    v.ray.depth_norm = 1;
    ASSERT_EQ(VolCompositeMaxDepth(&v.ray, &v.ctx), 1);
    EXPECT_EQ(v.ray.r, 0.0f);
    EXPECT_EQ(v.ray.a, 1.0f);

    // A thin corner: less than 0.01 walked.
    ASSERT_EQ(v.aim(-1, 0.995f, 0.5f, 1, 1, 0), 1);
    EXPECT_EQ(VolCompositeAverage(&v.ray, &v.ctx), 0);
}

// Trilinear compositing of a value ramp: the pre-integrated opacity of each cell equals the
// integral of a linear alpha table over the values crossed.
TEST(SwVolComposite, TrilinearIntegratesTheRamp) {
    for (int kind : {GD_VOL_U8, GD_VOL_U12, GD_VOL_S16}) {
        VolRig v(9, 3, 3, kind);
        const int n = GDvol_table_size(kind);
        const int offset = kind == GD_VOL_S16 ? 32768 : 0;
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) v.set(i, j, k, 10 * i + 2 - offset * 0);
        std::vector<uint32_t> table(static_cast<size_t>(n), vol_word(0, 255, 255, 255));
        for (int i = offset + 1; i < n; ++i) table[static_cast<size_t>(i)] = vol_word(1, 255, 255, 255);
        v.build(table);
        // alpha(index) = 0.0005 * value, red 1.
        for (int i = 0; i < n; ++i) v.cache.alpha[i] = 0.0005f * static_cast<float>(i - offset);
        for (int i = 0; i < offset; ++i) v.cache.alpha[i] = 0;
        VolFreeSumTables(&v.cache);
        ASSERT_EQ(VolInitSumTables(&v.cache, kind), 0);
        v.context(-1);
        ASSERT_EQ(v.aim(-1, 1.0f, 1.0f, 1, 0, 0, true), 1) << kind;
        EXPECT_FLOAT_EQ(v.ray.t0, 1.0f);
        EXPECT_FLOAT_EQ(v.ray.t1, 9.0f);
        ASSERT_EQ(VolCompositeTrilinear(&v.ray, &v.ctx), 1) << kind;
        // Entry alpha at value 2, then the integral of 0.0005 * (2 + 10 x) over x in 0..8.
        const double entry = 0.0005 * 2;
        const double body = 0.0005 * (2 * 8 + 5 * 64);
        EXPECT_NEAR(v.ray.a, entry + body, 2e-4) << kind;
        // The uniform gradient across y and z is zero; along x the face-on light gives the
        // ambient, so every sample is shaded 0.3 and the colour is 0.3 x the opacity.
        EXPECT_NEAR(v.ray.r, 0.3 * (entry + body), 3e-4) << kind;
    }
}

// A uniform volume through trilinear cells: the same saturation as the nearest walk.
TEST(SwVolComposite, TrilinearUniformSaturates) {
    VolRig v(8, 3, 3);
    v.fill(1);
    v.build(one_value_table(), true);
    v.cache.alpha[1] = 0.3f;
    v.cache.alpha[2] = 0.3f;  // the interpolation neighbour of the entry value
    VolInitSumTables(&v.cache, GD_VOL_U8);
    v.context(-1);
    ASSERT_EQ(v.aim(-1, 1.0f, 1.0f, 1, 0, 0, true), 1);
    ASSERT_EQ(VolCompositeTrilinear(&v.ray, &v.ctx), 1);
    EXPECT_NEAR(v.ray.a, 1.0f, 1e-6);
    EXPECT_NEAR(v.ray.r, 0.3f, 1e-3);
    EXPECT_FLOAT_EQ(v.ray.t0, 3.0f);
}

// Gradients: Sobel inside, doubled one-sided differences on the faces; shading by the light
// with the side facing the viewer lit, clamped to the ambient.
TEST(SwVolComposite, GradientsAndShading) {
    VolRig v(5, 5, 5);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) v.set(i, j, k, 10 * i);
    v.build(one_value_table());
    float g[3];
    VolGradientU8(v.at(2, 2, 2), g, 2, 2, 2, &v.ctx);
    EXPECT_EQ(g[0], -320.0f);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_EQ(g[2], 0.0f);
    VolGradientU8(v.at(0, 2, 2), g, 0, 2, 2, &v.ctx);
    EXPECT_EQ(g[0], -20.0f);
    VolGradientU8(v.at(4, 0, 4), g, 4, 0, 4, &v.ctx);
    EXPECT_EQ(g[0], -20.0f);
    EXPECT_EQ(g[1], 0.0f);
    VolGradientU8(v.at(3, 2, 4), g, 3, 2, 4, &v.ctx);
    EXPECT_EQ(g[0], -20.0f);  // central difference, not Sobel, on a face voxel

    struct Case {
        float dir_x;
        float want;
    };
    for (const Case& c : {Case{1, 0.6f}, Case{-1, 0.3f}}) {
        VolEmptyShadeCache(v.shade.data());
        v.ray.dir[0] = c.dir_x;
        v.ray.dir[1] = v.ray.dir[2] = 0;
        v.ctx.light[0] = -0.6f;
        v.ctx.light[1] = 0;
        v.ctx.light[2] = 0.8f;
        const float s = VolShade(v.at(2, 2, 2), &v.ctx, 2, 2, 2, 0);
        EXPECT_NEAR(s, c.want, 2e-5) << c.dir_x;
        // A second call comes from the cache with the same value.
        EXPECT_EQ(VolShade(v.at(2, 2, 2), &v.ctx, 2, 2, 2, 0), s);
    }
    VolRig u(5, 5, 5);
    u.fill(9);
    u.build(one_value_table());
    u.ray.dir[0] = 1;
    EXPECT_NEAR(VolShade(u.at(2, 2, 2), &u.ctx, 2, 2, 2, 0), 0.3f, 2e-5);
}

// Set-up at the faces of the box and along axes.
TEST(SwVolComposite, RaySetupAtFacesAndAlongAxes) {
    VolRig v(4, 4, 4);
    v.fill(1);
    v.build(one_value_table());
    struct Case {
        float o[3];
        float d[3];
        int want;
        int cell[3];
    };
    const Case cases[] = {
        {{-1, 0, 2.5f}, {1, 0, 0}, 1, {0, 0, 2}},    // on the lower y face: inside
        {{-1, 4, 2.5f}, {1, 0, 0}, 0, {0, 0, 0}},    // on the upper y face: outside
        {{-1, 5, 2.5f}, {1, 0, 0}, 0, {0, 0, 0}},    // beyond the y slab
        {{2.5f, 2.5f, 9}, {0, 0, -1}, 1, {2, 2, 3}},  // along -z
        {{0, 0, 0}, {1, 1, 1}, 1, {0, 0, 0}},       // from a corner, origin on the box
        {{4, 4, 4}, {1, 1, 1}, 0, {0, 0, 0}},       // leaves at the far corner
        {{4, 2, 2}, {-1, 0, 0}, 1, {3, 2, 2}},      // starts on the far face going in
        {{1.5f, 1.5f, 1.5f}, {0, 0, 0}, -1, {0, 0, 0}},  // no direction
    };
    for (const Case& c : cases) {
        const int got = v.aim(c.o[0], c.o[1], c.o[2], c.d[0], c.d[1], c.d[2]);
        EXPECT_EQ(got, c.want) << c.o[0] << "," << c.o[1] << "," << c.o[2];
        if (got == 1) {
            for (int a = 0; a < 3; ++a) EXPECT_EQ(v.ray.cell[a], c.cell[a]) << a;
            EXPECT_GE(VolCompositeNearestFlat(&v.ray, &v.ctx), 0);
        }
    }
    // Trilinear: a ray on the last node plane along an axis has no neighbour to read.
    v.context(-1);
    EXPECT_EQ(v.aim(-1, 3, 1.5f, 1, 0, 0, true), 0);
    EXPECT_EQ(v.aim(-1, 2.5f, 1.5f, 1, 0, 0, true), 1);
}

// The cache tables: block ranges, the empty table and the voxel mask.
TEST(SwVolCache, BlocksEmptyTableAndMask) {
    VolRig v(5, 5, 5);
    v.fill(0);
    v.set(3, 3, 3, 200);
    v.set(2, 2, 2, 250);
    std::vector<uint32_t> table(256, 0u);
    for (int i = 100; i < 256; ++i) table[static_cast<size_t>(i)] = vol_word(10, 0, 0, 0);
    v.build(table);
    const auto* mm = static_cast<const uint8_t*>(v.cache.minmax);
    EXPECT_EQ(mm[0], 0);
    EXPECT_EQ(mm[1], 250);   // block 0 covers 0..4
    EXPECT_EQ(mm[14], 0);
    EXPECT_EQ(mm[15], 200);  // block (1,1,1) covers 3..4 only
    for (int k = 0; k < 100; ++k) EXPECT_EQ(v.cache.empty[k], 100);
    for (int k = 100; k < 256; ++k) EXPECT_EQ(v.cache.empty[k], k);
    EXPECT_EQ(v.cache.mask[0] & 0x81u, 0x81u);

    // Short data: 12-bit values outside 0..4095 fail; others go through the 16-bit kind.
    VolRig s(5, 5, 5, GD_VOL_U12);
    s.fill(5000);
    s.geom.dims[0] = 5, s.geom.dims[1] = 5, s.geom.dims[2] = 5;
    s.geom.data.data = s.bytes.data();
    EXPECT_EQ(InitMinMaxArrayU12Bit(&s.cache, &s.geom), -1);
    EXPECT_EQ(s.cache.minmax, nullptr);
    EXPECT_EQ(InitMinMaxArrayS16Bit(&s.cache, &s.geom), 0);
    EXPECT_EQ(static_cast<const uint16_t*>(s.cache.minmax)[1], 5000 + 32768);
}

// SFP: the sweep with no absorption stores the values; the emission sum of short data scales
// to its table.
TEST(SwVolSfp, IlluminationAndScaling) {
    VolRig v(4, 4, 4);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) v.set(i, j, k, 10 * k + i);
    v.build(one_value_table());
    std::vector<uint8_t> sfp(64, 0);
    v.ctx.sfp = sfp.data();
    v.ctx.light[0] = 0, v.ctx.light[1] = 0, v.ctx.light[2] = 1;
    v.ctx.sfp_absorb = 0;
    EXPECT_EQ(VolSFPIlluminate(&v.ctx), 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(sfp[static_cast<size_t>(i)], v.bytes[static_cast<size_t>(i)]) << i;

    // With absorption the top slice (light along +z sweeps from the top) gets full light and
    // the ones below less.
    v.ctx.sfp_absorb = 2;
    VolSFPIlluminate(&v.ctx);
    EXPECT_EQ(sfp[static_cast<size_t>(v.at(3, 0, 3))], 33);
    EXPECT_LT(sfp[static_cast<size_t>(v.at(3, 0, 2))], 23);

    // Shifts bring full light in at the edge.
    float row[3] = {0, 0, 0};
    VolShiftLightRows(row, 3, 1, 0.5f);
    EXPECT_FLOAT_EQ(row[2], 0.5f);
    EXPECT_FLOAT_EQ(row[0], 0.0f);
    VolShiftLightRows(row, 3, 1, -0.5f);
    EXPECT_FLOAT_EQ(row[0], 0.5f);

    VolRig s(4, 4, 4, GD_VOL_U12);
    s.fill(0);
    s.build(std::vector<uint32_t>(4096, vol_word(255, 1, 2, 3)));
    std::vector<uint8_t> lit(64, 50);
    s.ctx.sfp = lit.data();
    s.ctx.sfp_emit = 0;
    ASSERT_EQ(s.aim(-1, 0.5f, 0.5f, 1, 0, 0), 1);
    s.ray.t1 = 2.5f;  // two cells of 50 before the walk passes t1: emission 100
    ASSERT_EQ(VolCompositeSFP(&s.ray, &s.ctx), 1);
    EXPECT_FLOAT_EQ(s.ray.t0, 1.75f);
    // 100 x 16.058823 = 1605.88; the colour comes from entry 1605 and alpha from the sum.
    EXPECT_NEAR(s.ray.a, 1605.88f * 0.00024420026f, 1e-4);
}

}  // namespace
