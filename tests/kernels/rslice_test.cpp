// Plane resampling of uniform and rectilinear meshes: crossing axes, samples on and off the
// mesh, linear fields interpolated onto tilted planes, the plane's frame, bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/rslice.h"
#include "tests/kernels/iso_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct RsResult {
    int count = -1;
    int64_t dims[2] = {-1, -1};
    std::vector<float> points, weights;
    std::vector<int64_t> first, second;
    std::vector<uint8_t> valid;
    float xform[16] = {};
    bool nothing = false;  // every output pointer null
};

using RsFn = int (*)(const int64_t*, const float*, const float*, double, int64_t*, float**, int32_t,
                     float*, int64_t**, int64_t**, float**, uint8_t**);

RsResult rs_run(RsFn fn, std::vector<int64_t> dims, const std::vector<float>& points,
                std::array<float, 3> normal, double constant, int nspace = 3) {
    RsResult r;
    float* pts = nullptr;
    float* w = nullptr;
    int64_t *a = nullptr, *b = nullptr;
    uint8_t* v = nullptr;
    r.count = fn(dims.data(), points.data(), normal.data(), constant, r.dims, &pts, nspace, r.xform,
                 &a, &b, &w, &v);
    r.nothing = !pts && !w && !a && !b && !v;
    if (!r.nothing) {
        const int64_t n = r.dims[0] * r.dims[1];
        r.points.assign(pts, pts + ARRget_count(pts));
        r.weights.assign(w, w + n);
        r.first.assign(a, a + n);
        r.second.assign(b, b + n);
        r.valid.assign(v, v + n);
    }
    ARRfree_f(pts);
    ARRfree_f(w);
    ARRfree_f(a);
    ARRfree_f(b);
    ARRfree_f(v);
    return r;
}

std::vector<float> rs_unif_points(float lo, float hi) {
    return {lo, lo, lo, hi, hi, hi};
}

// A rectilinear mesh's points from its three coordinate lists.
std::vector<float> rs_rect_points(const std::vector<std::vector<float>>& axes) {
    std::vector<float> p;
    for (int a = 0; a < 3; ++a)
        for (float x : axes[a])
            for (int b = 0; b < 3; ++b) p.push_back(a == b ? x : -99.0f);
    return p;
}

int64_t rs_node(int64_t i, int64_t j, int64_t k) {
    return i + 11 * (j + 11 * k);
}

TEST(Rslice, UniformPlanesAcrossTheZAxis) {
    const std::vector<float> pts = rs_unif_points(0, 10);
    struct Case {
        double constant;
        int count;
        int64_t layer;  // first nodes at k = layer, -1 when none is valid
        float weight;
    } cases[] = {{2.5, 121, 2, 0.5f},
                 {10, 121, 9, 1.0f},
                 {0, 121, 0, 0.0f},
                 {10.5, 0, -1, 0},
                 {-0.5, 0, -1, 0}};
    for (const Case& c : cases) {
        const RsResult r = rs_run(rslice_func_unif, {11, 11, 11}, pts, {0, 0, 1}, c.constant);
        EXPECT_EQ(r.count, c.count) << c.constant;
        EXPECT_EQ(r.dims[0], 11);
        EXPECT_EQ(r.dims[1], 11);
        ASSERT_EQ(r.first.size(), 121u);
        for (int64_t j = 0; j < 11; ++j)
            for (int64_t i = 0; i < 11; ++i) {
                const int64_t s = i + 11 * j;
                if (c.layer < 0) {
                    EXPECT_EQ(r.valid[s], 0);
                    EXPECT_EQ(r.first[s], -1);
                    EXPECT_EQ(r.second[s], -1);
                    continue;
                }
                // The output grid runs along x (i) and y (j).
                EXPECT_EQ(r.valid[s], 1);
                EXPECT_EQ(r.first[s], rs_node(i, j, c.layer)) << c.constant;
                EXPECT_EQ(r.second[s], rs_node(i, j, c.layer + 1)) << c.constant;
                EXPECT_FLOAT_EQ(r.weights[s], c.weight) << c.constant;
            }
        // The unit square of the frame, and the frame on the plane.
        EXPECT_EQ(r.points, (std::vector<float>{0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(r.xform[0], 10);
        EXPECT_EQ(r.xform[5], 10);
        EXPECT_EQ(r.xform[10], 1);  // the unit normal
        EXPECT_EQ(r.xform[14], static_cast<float>(c.constant));
        EXPECT_EQ(r.xform[15], 1);
    }
}

TEST(Rslice, CrossingAxisFollowsTheNormal) {
    struct Case {
        std::array<float, 3> normal;
        int m;
    } cases[] = {{{1, 1, 0}, 0},  {{0.5f, 1, 1}, 1}, {{1, 1, 2}, 2},
                 {{-3, 1, 2}, 0}, {{0, -1, 0}, 1},   {{1, 1, 1}, 0}};
    // Axes of 3, 5 and 7 nodes tell which two span the output.
    for (const Case& c : cases) {
        const RsResult r = rs_run(rslice_func_unif, {3, 5, 7}, {0, 0, 0, 1, 1, 1}, c.normal, 0.5);
        const int64_t n[3] = {3, 5, 7};
        EXPECT_EQ(r.dims[0], n[(c.m + 1) % 3]);
        EXPECT_EQ(r.dims[1], n[(c.m + 2) % 3]);
    }
}

TEST(Rslice, RectilinearIntervals) {
    // z values 0, 1, 3, 7: the plane z = 3 falls into the interval from 1 to 3 with weight 1.
    const std::vector<float> pts = rs_rect_points({{0, 1, 2}, {0, 1}, {0, 1, 3, 7}});
    const RsResult r = rs_run(rslice_func_rect, {3, 2, 4}, pts, {0, 0, 1}, 3);
    EXPECT_EQ(r.count, 6);
    for (int64_t s = 0; s < 6; ++s) {
        EXPECT_EQ(r.first[s], (s % 3) + 3 * (s / 3) + 6 * 1);
        EXPECT_EQ(r.second[s], r.first[s] + 6);
        EXPECT_FLOAT_EQ(r.weights[s], 1);
    }
    // The output points: fractions along x, then along y.
    EXPECT_EQ(r.points, (std::vector<float>{0, 0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}));
    // z = 5: halfway from 3 to 7.
    EXPECT_FLOAT_EQ(rs_run(rslice_func_rect, {3, 2, 4}, pts, {0, 0, 1}, 5).weights[0], 0.5f);
    // Two grid lines at one coordinate: an interval without width has weight 0, not a NaN.
    const std::vector<float> twice = rs_rect_points({{0, 1}, {0, 1}, {0, 2, 2, 4}});
    const RsResult t = rs_run(rslice_func_rect, {2, 2, 4}, twice, {0, 0, 1}, 2);
    EXPECT_EQ(t.count, 4);
    for (float w : t.weights) EXPECT_FALSE(std::isnan(w));
}

TEST(Rslice, LinearFieldsOnTiltedPlanes) {
    // f = 2 + x - 2y + 3z interpolated between each sample's two nodes is f at the point where
    // the plane cuts the sample's grid line; that point is also where the frame puts the
    // sample's local coordinates.
    auto f = [](double x, double y, double z) { return 2 + x - 2 * y + 3 * z; };
    const std::vector<std::vector<float>> axes = {
        {0, 0.5f, 1.5f, 2, 4}, {-1, 0, 1, 3}, {0, 1, 1.25f, 2, 2.5f, 4}};
    const std::vector<float> unif = {-1, 0, 1, 3, 2, 4};
    const std::vector<int64_t> dims = {5, 4, 6};
    struct Case {
        std::array<float, 3> normal;
        double constant;
    } cases[] = {{{0.2f, 0.3f, 1}, 2.0}, {{1, 0.4f, -0.3f}, 1.5}, {{-0.3f, 1, 0.25f}, 0.5}};
    for (const bool rect : {false, true}) {
        std::vector<float> line[3];  // the grid lines of each axis
        for (int a = 0; a < 3; ++a)
            for (int64_t p = 0; p < dims[a]; ++p)
                line[a].push_back(rect ? axes[a][p]
                                       : unif[a] + (unif[3 + a] - unif[a]) * p / (dims[a] - 1));
        for (const Case& c : cases) {
            const RsResult r =
                rect ? rs_run(rslice_func_rect, dims, rs_rect_points(axes), c.normal, c.constant)
                     : rs_run(rslice_func_unif, dims, unif, c.normal, c.constant);
            const std::string what =
                std::string(rect ? "rect " : "unif ") + std::to_string(c.normal[0]);
            ASSERT_GT(r.count, 0) << what;
            int valid = 0;
            for (int64_t j = 0; j < r.dims[1]; ++j)
                for (int64_t i = 0; i < r.dims[0]; ++i) {
                    const int64_t s = i + r.dims[0] * j;
                    if (!r.valid[s]) continue;
                    ++valid;
                    auto pos = [&](int64_t node, int a) {
                        const int64_t idx[3] = {node % 5, (node / 5) % 4, node / 20};
                        return static_cast<double>(line[a][idx[a]]);
                    };
                    double p[3], value = 0;
                    for (int a = 0; a < 3; ++a)
                        p[a] = (1 - r.weights[s]) * pos(r.first[s], a) +
                               r.weights[s] * pos(r.second[s], a);
                    value = (1 - r.weights[s]) *
                                f(pos(r.first[s], 0), pos(r.first[s], 1), pos(r.first[s], 2)) +
                            r.weights[s] *
                                f(pos(r.second[s], 0), pos(r.second[s], 1), pos(r.second[s], 2));
                    EXPECT_NEAR(value, f(p[0], p[1], p[2]), 1e-4) << what;
                    EXPECT_NEAR(c.normal[0] * p[0] + c.normal[1] * p[1] + c.normal[2] * p[2],
                                c.constant, 1e-4)
                        << what;
                    EXPECT_GE(r.weights[s], 0);
                    EXPECT_LE(r.weights[s], 1);
                    // The local point (u, v) through the transform lands on p.
                    const int ns = 3;
                    const double u = rect ? r.points[i * ns] : double(i) / (r.dims[0] - 1);
                    const double v =
                        rect ? r.points[(r.dims[0] + j) * ns + 1] : double(j) / (r.dims[1] - 1);
                    for (int a = 0; a < 3; ++a)
                        EXPECT_NEAR(u * r.xform[a] + v * r.xform[4 + a] + r.xform[12 + a], p[a],
                                    1e-4)
                            << what << " axis " << a;
                }
            EXPECT_EQ(valid, r.count) << what;
        }
    }
}

TEST(Rslice, TiltedPlaneLeavingTheMesh) {
    // z = 0.3 x over x in 0 .. 10, z in 0 .. 2: valid while 0.3 x <= 2.
    const RsResult r =
        rs_run(rslice_func_unif, {11, 3, 3}, {0, 0, 0, 10, 2, 2}, {-0.3f, 0, 1}, 0.0);
    // Normal mostly along z: samples over x (i) and y (j).
    ASSERT_EQ(r.dims[0], 11);
    int count = 0;
    for (int64_t j = 0; j < 3; ++j)
        for (int64_t i = 0; i < 11; ++i) {
            const bool in = 0.3 * i <= 2.0 + 1e-6;
            EXPECT_EQ(r.valid[i + 11 * j], in ? 1 : 0) << i;
            count += in ? 1 : 0;
        }
    EXPECT_EQ(r.count, count);
}

TEST(Rslice, BadInputAndFlatMeshes) {
    const std::vector<float> pts = rs_unif_points(0, 1);
    {
        kt_test::Capture cap;
        const RsResult r = rs_run(rslice_func_unif, {2, 2, 2}, pts, {0, 0, 0}, 0.5);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.nothing);
        EXPECT_NE(cap.text().find("normal is zero"), std::string::npos);
    }
    {
        kt_test::Capture cap;
        const RsResult r = rs_run(rslice_func_rect, {2, 2, 2},
                                  rs_rect_points({{0, 1}, {0, 1}, {0, 1}}), {0, 0, 1}, 0.5, 1);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.nothing);
        EXPECT_GE(cap.count(), 1u);
    }
    // Node counts whose product of samples no count holds.
    {
        kt_test::Capture cap;
        const int64_t huge = int64_t{1} << 40;
        const RsResult r = rs_run(rslice_func_unif, {huge, huge, 2}, pts, {0, 0, 1}, 0.5);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.nothing);
        EXPECT_NE(cap.text().find("too many samples"), std::string::npos);
    }
    // One node across the crossing axis: no interval, no sample valid, nothing divided by zero.
    const RsResult flat = rs_run(rslice_func_unif, {3, 3, 1}, {0, 0, 0, 1, 1, 0}, {0, 0, 1}, 0);
    EXPECT_EQ(flat.count, 0);
    EXPECT_FALSE(flat.nothing);
    for (uint8_t v : flat.valid) EXPECT_EQ(v, 0);
    // One node along an output axis: its positions are 0, not NaN.
    const RsResult thin = rs_run(rslice_func_rect, {1, 3, 3},
                                 rs_rect_points({{0}, {0, 1, 2}, {0, 1, 2}}), {0, 0, 1}, 1);
    EXPECT_EQ(thin.count, 3);
    for (float p : thin.points) EXPECT_FALSE(std::isnan(p));
}

class RsliceEntry : public iso_test::Meshes {};

TEST_F(RsliceEntry, UniformAndRectilinearMeshesHaveTheMethodOthersNot) {
    mesh_info* unif = grid("Mesh_Unif", 3, {11, 11, 11}, {0, 0, 0, 10, 10, 10});
    mesh_info* rect = grid("Mesh_Rect", 3, {2, 2, 2}, rs_rect_points({{0, 1}, {0, 1}, {0, 1}}));
    mesh_info* cells3 = cells({0, 0, 0, 1, 0, 0}, {{"Line", {0, 1}}});
    const float normal[3] = {0, 0, 1};
    for (mesh_info* mi : {unif, rect, cells3}) {
        float* pts = nullptr;
        float* w = nullptr;
        int64_t *a = nullptr, *b = nullptr;
        uint8_t* v = nullptr;
        int64_t od[2];
        float xf[16];
        kt_test::Capture cap;
        const int n = UTILrslice_func(mi, mi->dims,
                                      unif == mi ? std::vector<float>{0, 0, 0, 10, 10, 10}.data()
                                                 : rs_rect_points({{0, 1}, {0, 1}, {0, 1}}).data(),
                                      normal, 0.5, od, &pts, 3, xf, &a, &b, &w, &v);
        if (mi == cells3) {
            EXPECT_EQ(n, 0);
            EXPECT_NE(cap.text().find("UTILrslice_func: no rslice function found"),
                      std::string::npos);
        } else {
            EXPECT_EQ(n, mi == unif ? 121 : 4);
        }
        ARRfree_f(pts);
        ARRfree_f(w);
        ARRfree_f(a);
        ARRfree_f(b);
        ARRfree_f(v);
    }
}

}  // namespace
