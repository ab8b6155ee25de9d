// Quad subdivision: how finely a quad is split for the spread of its values, the sample weights
// kept in the render state, the sub-quads of each level and the samples of a chunk of cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "src/gd/convert/gd_tesselate.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_state.h"

namespace {

TEST(CvPrimsTesselate, LevelFollowsTheSpreadOverTheDatamapStep) {
    struct Case {
        float spread, step;
        int subdiv, level;
    };
    const Case cases[] = {
        // Flat, or no more than a step: the quad itself.
        {0, 2, 5, 2},
        {2, 2, 5, 2},
        // A setting of 2 splits in four however large the spread.
        {2.5f, 2, 2, 3},
        {1000, 2, 2, 3},
        // A datamap range of 10 under a setting of 5: step 2.
        {2.5f, 2, 5, 3},
        {4, 2, 5, 4},
        {6, 2, 5, 5},
        {7, 2, 5, 5},
        {8, 2, 5, 6},
        {80, 2, 5, 6},
        {4, 2, 3, 4},
        {80, 2, 3, 4},
        {6, 2, 4, 5},
        {80, 2, 4, 5},
        {5, 2, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gd_tess::level(c.spread, c.step, c.subdiv), c.level)
            << "spread " << c.spread << " step " << c.step << " setting " << c.subdiv;
}

TEST(CvPrimsTesselate, SampleWeightsAreMadeOncePerStateAndFreedWithIt) {
    auto state = std::make_unique<GDstate>();
    EXPECT_EQ(gd_tess::weights(state.get(), 2), nullptr);
    EXPECT_EQ(gd_tess::weights(state.get(), 7), nullptr);
    const float* w4 = gd_tess::weights(state.get(), 4);
    ASSERT_NE(w4, nullptr);
    EXPECT_NE(state->tess_count, 0);
    EXPECT_EQ(gd_tess::weights(state.get(), 4), w4);
    for (int s = 3; s <= 6; ++s) {
        SCOPED_TRACE("level " + std::to_string(s));
        const float* w = gd_tess::weights(state.get(), s);
        ASSERT_NE(w, nullptr);
        for (int k = 0; k < s * s; ++k)
            EXPECT_NEAR(w[4 * k] + w[4 * k + 1] + w[4 * k + 2] + w[4 * k + 3], 1.0f, 1e-6f) << k;
        // Sample (i, j) lies i steps from corner 0 towards corner 1 and j towards corner 3.
        const float corner[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        const int at[4] = {0, (s - 1) * s, (s - 1) * s + s - 1, s - 1};
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[4 * at[c] + i], corner[c][i], 1e-6f);
    }
    // The parameters are summed in steps, so the last of levels 4 and 6 falls short of 1:
    // sample (s - 1, 0) at t = 0.99999982 (level 4) and 0.99999994 (level 6), u = -1.
    const float t4 = 0.99999982f, t6 = 0.99999994f;
    EXPECT_EQ(w4[4 * 12 + 0], (1 - -1.0f) * (1 - t4) / 4);
    EXPECT_EQ(w4[4 * 12 + 1], (1 - -1.0f) * (1 + t4) / 4);
    const float* w6 = gd_tess::weights(state.get(), 6);
    EXPECT_EQ(w6[4 * 30 + 0], (1 - -1.0f) * (1 - t6) / 4);
    EXPECT_NE(w6[4 * 30 + 0], 0.0f);

    GDtesselate_free_buffers(state.get());
    EXPECT_EQ(state->tess_count, 0);
    for (float* b : state->tess_buf) EXPECT_EQ(b, nullptr);
    // Nothing to free in a state that never made them.
    GDtesselate_free_buffers(state.get());
    GDtesselate_free_buffers(nullptr);
}

TEST(CvPrimsTesselate, SubQuadsKeepTheCellsTurn) {
    struct Case {
        int s;
        std::vector<int64_t> firsts;  // first corner of each sub-quad
    };
    const Case cases[] = {
        {3, {0, 3, 4, 1}},
        {4, {0, 4, 8, 1, 5, 9, 2, 6, 10}},
        {5, {0, 5, 10, 15, 1, 6, 11, 16, 2, 7, 12, 17, 3, 8, 13, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        std::vector<int64_t> out(4 * 25, -1);
        const int n = gd_tess::subquads(c.s, 100, out.data());
        ASSERT_EQ(n, static_cast<int>(c.firsts.size()));
        for (int q = 0; q < n; ++q) {
            const int64_t b = 100 + c.firsts[q];
            EXPECT_EQ(std::vector<int64_t>(out.begin() + 4 * q, out.begin() + 4 * q + 4),
                      (std::vector<int64_t>{b, b + c.s, b + c.s + 1, b + 1}));
        }
    }
    std::vector<int64_t> one(4);
    ASSERT_EQ(gd_tess::subquads(2, 7, one.data()), 1);
    EXPECT_EQ(one, (std::vector<int64_t>{7, 8, 9, 10}));
    ASSERT_EQ(gd_tess::subquads(6, 0, std::vector<int64_t>(100).data()), 25);
}

// A mesh of two unit squares side by side in 3D, with normals.
struct TessMesh {
    std::vector<float> xyz{0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 2, 0, 1, 2, 1, 1};
    std::vector<float> nrm{0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    GDgeom g{};
    TessMesh() {
        g.nspace = 3;
        g.nverts = 6;
        g.verts.data = xyz.data();
        g.normals.data = nrm.data();
        g.has_surface = 1;
        g.has_lines = 1;
        std::snprintf(g.name, sizeof g.name, "%s", "mesh");
    }
};

TEST(CvPrimsTesselate, ChunkSamplesInterpolateCoordinatesNormalsAndValues) {
    auto state = std::make_unique<GDstate>();
    TessMesh mesh;
    gd_tess::Chunk chunk(&mesh.g, state.get());
    const GDgeom* rec = chunk.record();
    EXPECT_STREQ(rec->name, "mesh");
    EXPECT_EQ(rec->nspace, 3);
    EXPECT_EQ(rec->has_surface, 2);
    EXPECT_EQ(rec->has_lines, 1);
    EXPECT_EQ(rec->data_type, DTYPE_FLOAT);
    EXPECT_EQ(rec->data_size, 4);
    EXPECT_EQ(rec->null_flag, 0);

    // Corner values 0, 0, 0, 7 split five ways: 25 samples, 16 sub-quads; the centre sample
    // (t = u = 0) has a quarter of each corner.
    const int64_t q[4] = {0, 1, 2, 3};
    const float values[4] = {0, 0, 0, 7};
    ASSERT_TRUE(chunk.add(q, values, 5, gd_tess::weights(state.get(), 5)));
    ASSERT_EQ(rec->nverts, 25);
    EXPECT_EQ(chunk.nquads(), 16);
    const auto* v = static_cast<const float*>(rec->verts.data);
    const auto* n = static_cast<const float*>(rec->normals.data);
    const auto* d = static_cast<const float*>(rec->data.data);
    EXPECT_FLOAT_EQ(d[12], 1.75f);
    EXPECT_FLOAT_EQ(v[3 * 12], 0.5f);
    EXPECT_FLOAT_EQ(v[3 * 12 + 1], 0.5f);
    EXPECT_FLOAT_EQ(v[3 * 12 + 2], 1.0f);
    EXPECT_FLOAT_EQ(n[3 * 12 + 1], 0.5f);
    EXPECT_FLOAT_EQ(n[3 * 12 + 2], 0.5f);
    // Sample (1, 0): a quarter of the way from corner 0 to corner 1.
    EXPECT_FLOAT_EQ(v[3 * 5], 0.25f);
    EXPECT_FLOAT_EQ(v[3 * 5 + 1], 0.0f);
    // The last sample is corner 2.
    EXPECT_FLOAT_EQ(v[3 * 24], 1.0f);
    EXPECT_FLOAT_EQ(v[3 * 24 + 1], 1.0f);
    EXPECT_FLOAT_EQ(d[24], 0.0f);
    // Corner 3 (the value 7) is sample (0, 4), corner 1 sample (4, 0).
    EXPECT_FLOAT_EQ(d[4], 7.0f);
    EXPECT_FLOAT_EQ(d[20], 0.0f);

    // The second cell unsplit: its corners copied after the first cell's samples.
    const int64_t q2[4] = {1, 4, 5, 2};
    const float flat[4] = {3, 3, 3, 3};
    ASSERT_TRUE(chunk.add(q2, flat, 2, nullptr));
    ASSERT_EQ(rec->nverts, 29);
    EXPECT_EQ(chunk.nquads(), 17);
    v = static_cast<const float*>(rec->verts.data);
    EXPECT_EQ(std::vector<int64_t>(chunk.conn() + 64, chunk.conn() + 68),
              (std::vector<int64_t>{25, 26, 27, 28}));
    EXPECT_FLOAT_EQ(v[3 * 26], 2.0f);
    EXPECT_FLOAT_EQ(static_cast<const float*>(rec->data.data)[28], 3.0f);

    chunk.clear();
    EXPECT_EQ(rec->nverts, 0);
    EXPECT_EQ(chunk.nquads(), 0);
    EXPECT_EQ(rec->verts.data, nullptr);
    GDtesselate_free_buffers(state.get());
}

TEST(CvPrimsTesselate, ChunkWithoutNormalsAndManyCellsGrowsItsArrays) {
    auto state = std::make_unique<GDstate>();
    TessMesh mesh;
    mesh.g.normals.data = nullptr;
    gd_tess::Chunk chunk(&mesh.g, state.get());
    const int64_t q[4] = {0, 1, 2, 3};
    const float values[4] = {0, 1, 2, 3};
    // 200 cells of 36 samples and 25 sub-quads each: past several steps of both arrays.
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(chunk.add(q, values, 6, gd_tess::weights(state.get(), 6)));
    const GDgeom* rec = chunk.record();
    EXPECT_EQ(rec->nverts, 7200);
    EXPECT_GE(rec->nverts_alloc, 7200);
    EXPECT_EQ(rec->nverts_alloc % 1024, 0);
    EXPECT_EQ(rec->normals.data, nullptr);
    EXPECT_EQ(chunk.nquads(), 5000);
    EXPECT_EQ(chunk.conn()[4 * 4999], 199 * 36 + 4 * 6 + 4);
    GDtesselate_free_buffers(state.get());
}

}  // namespace
