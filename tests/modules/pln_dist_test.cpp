// The plane distance module through its object definition: node values and "dist", a plane
// that slides along its normal without a recomputation, turns, flips and mesh changes that
// recompute, transformed fields and planes, a cut of the output along the plane, and planes
// that cannot be read.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/planes_test_util.h"

namespace pln_dist_test {

using namespace kt_planes_test;

const NodeComp kDistX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};

Grid dist_cube() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 5;
    return g;
}

std::string dist_mat(const std::vector<float>& m) {
    std::string s = "pl { xform { mat = {";
    for (size_t i = 0; i < m.size(); ++i) s += (i ? ", " : "") + std::to_string(m[i]);
    return s + "}; }; };";
}

class PlaneDist : public PlanesTest {
  protected:
    void build(const std::vector<float>& plane) {
        ASSERT_TRUE(parse(plane_text("pl", plane)));
        ASSERT_TRUE(parse("Keltrova.DVplane_dist pd { in => <-.f; plane => <-.pl; };"));
        pd = obj("pd");
        out = obj("pd.out");
    }
    double dist() {
        double d = -1e30;
        OMget_real_val(obj("pd.dist"), &d);
        return d;
    }
    int data_seq() {
        int seq = -1;
        FLDget_subelem_seq(out, "Node_Data", &seq);
        return seq;
    }
    // Node k's value against f(x, y, z) of its world point, k < nnodes.
    template <typename F>
    void expect_values(F f, const float* xform = nullptr) {
        const std::vector<float> xyz = coords_of(out);
        const std::vector<double> v = node_values(out, 0);
        const int64_t n = nnodes_of(out);
        ASSERT_EQ(static_cast<int64_t>(v.size()), n);
        ASSERT_EQ(static_cast<int64_t>(xyz.size()), 3 * n);
        for (int64_t k = 0; k < n; ++k) {
            float p[3] = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
            if (xform) {
                float w[3];
                for (int j = 0; j < 3; ++j)
                    w[j] =
                        p[0] * xform[j] + p[1] * xform[4 + j] + p[2] * xform[8 + j] + xform[12 + j];
                for (int j = 0; j < 3; ++j) p[j] = w[j];
            }
            EXPECT_NEAR(v[k], f(p), 1e-5) << k;
        }
    }
    OMobj_id pd = OMnull_obj, out = OMnull_obj;
};

}  // namespace pln_dist_test

using namespace pln_dist_test;

TEST_F(PlaneDist, ValuesFollowThePlaneAndSlidingRecomputesNothing) {
    grid_field("f", dist_cube(), {kDistX});
    build(moved(0, 0, 0));
    // Through the origin, facing +z: "dist" 0 and every node's z; the mesh is the input's.
    EXPECT_EQ(dist(), 0.0);
    EXPECT_EQ(nnodes_of(out), 125);
    EXPECT_EQ(set_names(out), (std::vector<std::string>{"Hex"}));
    ASSERT_EQ(ncomp_of(out), 1);
    expect_values([](const float* p) { return p[2]; });
    const int seq = data_seq();

    // Slid 1.5 along its normal: only "dist" changes.
    ASSERT_TRUE(parse(dist_mat(moved(0.5f, 2, 1.5f))));
    EXPECT_NEAR(dist(), 1.5, 1e-6);
    EXPECT_EQ(data_seq(), seq);
    expect_values([](const float* p) { return p[2]; });

    // Turned about x by 90 degrees (z axis to -y): every value again, now -y.
    ASSERT_TRUE(parse(dist_mat({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1})));
    EXPECT_GT(data_seq(), seq);
    expect_values([](const float* p) { return -p[1]; });

    // Flipped (z axis to +y): the values change sign.
    const int turned = data_seq();
    ASSERT_TRUE(parse(dist_mat({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 3, 0, 1})));
    EXPECT_GT(data_seq(), turned);
    EXPECT_NEAR(dist(), 3.0, 1e-6);
    expect_values([](const float* p) { return p[1]; });
}

TEST_F(PlaneDist, MeshChangesAndNewInputsRecompute) {
    OMobj_id f = grid_field("f", dist_cube(), {kDistX});
    // Another input of as many nodes, made before the module's first update.
    Grid low = dist_cube();
    low.o[2] = -10;
    grid_field("g", low, {kDistX});
    build(moved(0, 0, 0));
    const int seq = data_seq();
    // The input's nodes moved up by 2: the plane has not turned, the values are new.
    std::vector<float> xyz = coords_of(f);
    for (size_t k = 2; k < xyz.size(); k += 3) xyz[k] += 2;
    ASSERT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
    EXPECT_GT(data_seq(), seq);
    expect_values([](const float* p) { return p[2]; });
    EXPECT_EQ(node_values(out, 0).back(), 6.0);

    // The other input: its mesh is older than the values, yet they are its own.
    ASSERT_TRUE(parse("pd { in => <-.g; };"));
    EXPECT_EQ(nnodes_of(out), 125);
    expect_values([](const float* p) { return p[2]; });
    EXPECT_EQ(node_values(out, 0).front(), -10.0);
}

TEST_F(PlaneDist, WorldCoordinatesAndUnitNormals) {
    OMobj_id f = grid_field("f", dist_cube(), {kDistX});
    // The field moved by (0, 0, 10); the plane's z axis stretched three times and moved to 4.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    ASSERT_EQ(FLDset_xform(f, shift), 1);
    build({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 4, 1});
    EXPECT_NEAR(dist(), 4.0, 1e-6);
    expect_values([](const float* p) { return p[2]; }, shift);
    // The output is drawn where the input is.
    float m[16];
    ASSERT_EQ(FLDget_xform(out, m), 1);
    EXPECT_EQ(m[14], 10.0f);
}

TEST_F(PlaneDist, ACutAtDistSeparatesAUniformVolumeAlongThePlane) {
    uniform_field("f", dist_cube(), {kDistX});
    // A plane through (2, 2, 2) facing (1, 1, 0) / sqrt 2: rotated 90 degrees about y, then 45
    // degrees about z.
    const float c = 0.70710678f;
    build({0, 0, -1, 0, -c, c, 0, 0, c, c, 0, 0, 2, 2, 2, 1});
    EXPECT_NEAR(dist(), 4 * c, 1e-5);
    int grid = -1;
    EXPECT_EQ(FLDget_grid_type(out, &grid), 1);
    EXPECT_EQ(grid, FLD_GRID_UNIF);
    ASSERT_TRUE(parse("Keltrova.DVcut side { in => <-.pd.out; level => <-.pd.dist; above = 1; };"));
    const OMobj_id side = obj("side.out");
    ASSERT_FALSE(set_names(side).empty());
    const std::vector<float> xyz = coords_of(side);
    ASSERT_FALSE(xyz.empty());
    for (size_t k = 0; k < xyz.size(); k += 3) EXPECT_GE(xyz[k] + xyz[k + 1], 4 - 1e-4f);
}

TEST_F(PlaneDist, UnreadablePlanesLeaveNothingBehind) {
    grid_field("f", dist_cube(), {kDistX});
    build(moved(0, 0, 0));
    ASSERT_EQ(ncomp_of(out), 1);
    ASSERT_TRUE(parse("Mesh_Unif bare { ndim = 2; dims = {2, 2}; nspace = 3; };"));
    {
        kt_test::Capture cap;
        ASSERT_TRUE(parse("pd { plane => <-.bare; };"));
        EXPECT_EQ(reported(cap), "plane_dist: Error getting points\n");
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_EQ(ncomp_of(out), 0);
    }
    // Back on a plane whose normal is the one of the last good values: they are made again.
    ASSERT_TRUE(parse("pd { plane => <-.pl; };"));
    EXPECT_EQ(nnodes_of(out), 125);
    expect_values([](const float* p) { return p[2]; });
    // A plane squashed flat along its z axis has no normal left.
    kt_test::Capture cap;
    ASSERT_TRUE(parse(dist_mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
    EXPECT_EQ(reported(cap), "plane_dist: the plane's transform leaves it no normal\n");
    EXPECT_EQ(ncomp_of(out), 0);
}

TEST_F(PlaneDist, AnInputOfAnotherMeshKindReplacesTheFormerMesh) {
    // Uniform, rectilinear and cell-set inputs of 125 nodes, each at another height.
    Grid g = dist_cube();
    g.o[2] = 1;
    uniform_field("a", g, {kDistX});
    g.o[2] = 2;
    struct_field("b", g, {kDistX}, true);
    g.o[2] = 3;
    grid_field("c", g, {kDistX});
    const char* inputs[] = {"a", "b", "c"};
    const int grids[] = {FLD_GRID_UNIF, FLD_GRID_RECT, -1};
    ASSERT_TRUE(parse(plane_text("pl", moved(0, 0, 0))));
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to) {
            SCOPED_TRACE(std::string(inputs[from]) + " to " + inputs[to]);
            OMuser_destroy_obj(obj("pd"));
            ASSERT_TRUE(parse(std::string("Keltrova.DVplane_dist pd { in => <-.") + inputs[from] +
                              "; plane => <-.pl; };"));
            out = obj("pd.out");
            ASSERT_TRUE(parse(std::string("pd { in => <-.") + inputs[to] + "; };"));
            int grid = -1;
            if (FLDget_grid_type(out, &grid) != 1) grid = -1;
            EXPECT_EQ(grid, grids[to]);
            EXPECT_EQ(nnodes_of(out), 125);
            expect_values([](const float* p) { return p[2]; });
            EXPECT_EQ(node_values(out, 0).front(), 1.0 + to);
        }
}
