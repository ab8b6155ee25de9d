// Collection of transparent triangles into the state's list while depth sorting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err_capture.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_transp.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

namespace transp_collect_test {

struct V4 {
    float x, y, z, w;
};

std::vector<float> flatten(const std::vector<V4>& v) {
    std::vector<float> out;
    for (const V4& p : v) out.insert(out.end(), {p.x, p.y, p.z, p.w});
    return out;
}

class TranspCollect : public ::testing::Test {
  protected:
    SwTestState t{16, 16};
    void TearDown() override {
        kt::alloc_test_fail_from(0);
        GDsw_transp_clear(&t.sw);
    }
};

// Which triangles are kept: facing against the cull mode, tiny normals, a vertex at w = 0.
TEST_F(TranspCollect, KeepsTrianglesByNormalAndCullMode) {
    const std::vector<V4> ccw = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}};
    // Edge-on: the normal lies in the screen plane (n z = 0).
    const std::vector<V4> edge_on = {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0, 0.5f, 1}};
    // n z = 1e-8: every component below 1e-6.
    const std::vector<V4> tiny = {{0, 0, 0, 1}, {1e-4f, 0, 0, 1}, {0, 1e-4f, 0, 1}};
    // n z = 4e-6: just above.
    const std::vector<V4> small = {{0, 0, 0, 1}, {2e-3f, 0, 0, 1}, {0, 2e-3f, 0, 1}};
    const std::vector<V4> at_infinity = {{0, 0, 0, 1}, {0.5f, 0, 0, 0}, {0, 0.5f, 0, 1}};
    struct Case {
        const char* name;
        const std::vector<V4>* verts;
        int cull;
        int orientation;  // triangle 0 is negated when this is 0
        bool kept;
        float nz;  // of the kept record
    };
    const Case cases[] = {
        {"no culling", &ccw, 0, 1, true, 0.25f},
        {"no culling, negated", &ccw, 0, 0, true, -0.25f},
        {"cull 1 keeps n z > 0", &ccw, 1, 1, true, 0.25f},
        {"cull 1 drops n z < 0", &ccw, 1, 0, false, 0},
        {"cull 2 keeps n z < 0", &ccw, 2, 0, true, -0.25f},
        {"cull 2 drops n z > 0", &ccw, 2, 1, false, 0},
        {"cull 3 culls nothing", &ccw, 3, 0, true, -0.25f},
        {"cull 1 keeps edge-on", &edge_on, 1, 1, true, 0},
        {"cull 2 keeps edge-on", &edge_on, 2, 1, true, 0},
        {"normal below 1e-6", &tiny, 0, 1, false, 0},
        {"normal just above 1e-6", &small, 0, 1, true, 4e-6f},
        {"vertex at w = 0", &at_infinity, 0, 1, false, 0},
    };
    const float colour[3] = {0.2f, 0.4f, 0.6f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GDsw_transp_clear(&t.sw);
        t.state.backface_cull = c.cull;
        const std::vector<float> hv = flatten(*c.verts);
        GDsw_collect_flat_strip(&t.state, 3, hv.data(), colour, nullptr, c.orientation);
        ASSERT_EQ(t.sw.ntransp, c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_NEAR(t.sw.transp[0].normal[2], c.nz, 1e-9f);
        }
    }
}

// Every triangle of a strip faces the same way once its parity is taken into account.
TEST_F(TranspCollect, StripParityKeepsFacing) {
    const std::vector<float> hv =
        flatten({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}});
    const float colours[6] = {1, 0, 0, 0, 1, 0};
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        GDsw_transp_clear(&t.sw);
        t.state.backface_cull = 0;
        GDsw_collect_flat_strip(&t.state, 4, hv.data(), colours, nullptr, orientation);
        ASSERT_EQ(t.sw.ntransp, 2);
        const float sign = orientation ? 1.0f : -1.0f;
        EXPECT_EQ(t.sw.transp[0].normal[2], sign * 0.25f);
        EXPECT_EQ(t.sw.transp[1].normal[2], sign * 0.25f);
        // Front-facing (n z >= 0) only: both or neither.
        GDsw_transp_clear(&t.sw);
        t.state.backface_cull = 1;
        GDsw_collect_flat_strip(&t.state, 4, hv.data(), colours, nullptr, orientation);
        EXPECT_EQ(t.sw.ntransp, orientation ? 2 : 0);
    }
}

// A flat record: corners divided by w, the box over them, the facet's colour and transparency
// (the state's when none are given), numbered in collection order.
TEST_F(TranspCollect, FlatRecordsCarryDividedCornersAndFacetValues) {
    const std::vector<float> hv = flatten(
        {{-1, 1, 0.5f, 2}, {1, 1, -1, 2}, {0, -1, 1, 2}, {1, -1, 1, 1}});
    const float colours[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const float transp[2] = {0.25f, 0.75f};
    t.state.transparency = 0.5f;
    GDsw_collect_flat_strip(&t.state, 4, hv.data(), colours, transp, 1);
    GDsw_collect_flat_strip(&t.state, 3, hv.data(), colours, nullptr, 1);
    ASSERT_EQ(t.sw.ntransp, 3);
    const GDswTranspTri& r = t.sw.transp[0];
    EXPECT_EQ(r.kind, 0);
    const float corners[3][4] = {{-0.5f, 0.5f, 0.25f, 1}, {0.5f, 0.5f, -0.5f, 1},
                                 {0, -0.5f, 0.5f, 1}};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.corner[j][k], corners[j][k]) << j << k;
    EXPECT_EQ(r.xmin, -0.5f);
    EXPECT_EQ(r.xmax, 0.5f);
    EXPECT_EQ(r.ymin, -0.5f);
    EXPECT_EQ(r.ymax, 0.5f);
    EXPECT_EQ(r.zmin, -0.5f);
    EXPECT_EQ(r.zmax, 0.5f);
    EXPECT_EQ(r.colour[0][2], 0.3f);
    EXPECT_EQ(r.alpha[0], 0.25f);
    EXPECT_EQ(t.sw.transp[1].colour[0][0], 0.4f);
    EXPECT_EQ(t.sw.transp[1].alpha[0], 0.75f);
    EXPECT_EQ(t.sw.transp[2].alpha[0], 0.5f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t.sw.transp[k].sequence, k + 1);
        EXPECT_EQ(t.sw.transp[k].mark, 0);
    }
}

// Smooth records: colours per corner or per vertex, per-vertex opacities make kind 2.
TEST_F(TranspCollect, SmoothRecordsTakeCornerOrVertexColours) {
    const std::vector<float> hv =
        flatten({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}});
    std::vector<float> vertex_colours, corner_colours;
    for (int k = 0; k < 12; ++k) vertex_colours.push_back(k / 16.0f);
    for (int k = 0; k < 18; ++k) corner_colours.push_back(k / 32.0f);
    const float opacities[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    t.state.transparency = 0.6f;

    EXPECT_EQ(GDsw_collect_smooth_strip(&t.state, 4, hv.data(), 0, vertex_colours.data(),
                                        nullptr, 1),
              0);
    EXPECT_EQ(GDsw_collect_smooth_strip(&t.state, 4, hv.data(), 1, corner_colours.data(),
                                        opacities, 1),
              1);
    ASSERT_EQ(t.sw.ntransp, 4);
    // Triangle 1 of the vertex-coloured strip: vertices 1, 2, 3.
    const GDswTranspTri& v1 = t.sw.transp[1];
    EXPECT_EQ(v1.kind, 1);
    EXPECT_EQ(v1.alpha[0], 0.6f);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v1.colour[j][k], vertex_colours[3 * (1 + j) + k]);
    // Triangle 1 of the corner-coloured strip: corner colours 9..17, opacities of 1, 2, 3.
    const GDswTranspTri& c1 = t.sw.transp[3];
    EXPECT_EQ(c1.kind, 2);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(c1.alpha[j], opacities[1 + j]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c1.colour[j][k], corner_colours[9 + 3 * j + k]);
    }
}

// The list starts at 1000 records and grows by 1000, keeping what it holds.
TEST_F(TranspCollect, ListGrowsInStepsOfAThousandKeepingOrder) {
    GDswTranspTri r{};
    for (int k = 0; k < 1001; ++k) {
        r.sequence = k + 1;
        r.zmin = static_cast<float>(k);
        ASSERT_EQ(GDsw_transp_add(&t.state, &r), 0);
        if (k == 0 || k == 999) {
            EXPECT_EQ(t.sw.transp_cap, 1000);
        }
    }
    EXPECT_EQ(t.sw.ntransp, 1001);
    EXPECT_EQ(t.sw.transp_cap, 2000);
    for (int k = 0; k < 1001; ++k) {
        ASSERT_EQ(t.sw.transp[k].sequence, k + 1);
        ASSERT_EQ(t.sw.transp[k].zmin, static_cast<float>(k));
    }
}

// Memory that cannot be had is reported once and collecting stops, instead of retrying for
// ever; what was collected before stays.
TEST_F(TranspCollect, AllocationFailureReportsAndStopsCollecting) {
    const std::vector<float> hv =
        flatten({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}});
    const float colours[12] = {};
    struct Case {
        const char* name;
        int before;  // records already in the list
        bool smooth;
        const char* message;
    };
    const Case cases[] = {{"first storage, smooth", 0, true, "can't allocate tri list"},
                          {"first storage, flat", 0, false, "can't allocate tri list"},
                          {"growth, smooth", 1000, true, "can't reallocate tri list"},
                          {"growth, flat", 1000, false, "can't reallocate tri list"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GDsw_transp_clear(&t.sw);
        GDswTranspTri r{};
        for (int k = 0; k < c.before; ++k) ASSERT_EQ(GDsw_transp_add(&t.state, &r), 0);
        t.sw.collecting = 1;
        kt_test::Capture cap;
        kt::alloc_test_fail_from(1);
        if (c.smooth)
            EXPECT_LT(GDsw_collect_smooth_strip(&t.state, 4, hv.data(), 0, colours, nullptr, 1),
                      0);
        else
            GDsw_collect_flat_strip(&t.state, 4, hv.data(), colours, nullptr, 1);
        kt::alloc_test_fail_from(0);
        EXPECT_EQ(t.sw.collecting, 0);
        EXPECT_EQ(t.sw.ntransp, c.before);
        EXPECT_EQ(cap.count(), 1u) << cap.text();
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
    }
}

// A list so long that its next size does not fit a byte count fails cleanly instead of
// wrapping to a small block and writing past it.
TEST_F(TranspCollect, GrowthBeyondTheByteCountFails) {
    EXPECT_EQ(GDsw_transp_list_bytes(1000), 1000 * sizeof(GDswTranspTri));
    const int64_t too_many =
        static_cast<int64_t>(std::numeric_limits<size_t>::max() / sizeof(GDswTranspTri)) + 1;
    EXPECT_EQ(GDsw_transp_list_bytes(too_many), 0u);
    EXPECT_EQ(GDsw_transp_list_bytes(std::numeric_limits<int64_t>::max()), 0u);

    auto* block = static_cast<GDswTranspTri*>(std::calloc(1, sizeof(GDswTranspTri)));
    ASSERT_NE(block, nullptr);
    t.sw.transp = block;
    t.sw.ntransp = t.sw.transp_cap = too_many - 10;
    GDswTranspTri r{};
    {
        kt_test::Capture cap;
        EXPECT_EQ(GDsw_transp_add(&t.state, &r), -1);
        EXPECT_NE(cap.text().find("can't reallocate tri list"), std::string::npos);
    }
    EXPECT_EQ(t.sw.transp, block);
    EXPECT_EQ(t.sw.ntransp, too_many - 10);
    t.sw.ntransp = t.sw.transp_cap = 1;
}

}  // namespace transp_collect_test
