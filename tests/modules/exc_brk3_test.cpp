// The brick excavation module through its object definition: walls and sides of every corner
// case facing out of what is left, their texture places and areas, cuts on the box's faces,
// and cut points, flips and inputs that are refused, which leave the output empty.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/planes_test_util.h"

namespace exc_brk3_test {

using namespace kt_planes_test;

// A uniform volume of 11 nodes per axis from (0, 0, 0) to (10, 20, 40).
OMobj_id brick_volume() {
    OMobj_id f = FLDcreate(OMinst_obj, "Mesh_Unif Node_Data", "f");
    EXPECT_EQ(FLDset_nspace(f, 3), 1);
    EXPECT_EQ(FLDset_ndim(f, 3), 1);
    const int64_t dims[3] = {11, 11, 11};
    EXPECT_EQ(FLDset_dims(f, dims), 1);
    float points[6] = {0, 0, 0, 10, 20, 40};
    EXPECT_EQ(FLDset_points(f, points, 6, 0), 1);
    return f;
}
const float kBrickSize[3] = {10, 20, 40};

struct BrickQuad {
    float p[4][3];
    float uvw[4][3];
    float n[4][3];
};

class Brick : public PlanesTest {
  protected:
    void build(const std::string& params) {
        OMuser_destroy_obj(obj("brick"));
        ASSERT_TRUE(parse("Keltrova.DVexcavate_brick3d brick { in => <-.f; " + params + " };"));
        brick = obj("brick");
        out = obj("brick.out");
    }
    std::vector<BrickQuad> quads() {
        std::vector<BrickQuad> q;
        if (set_names(out) != std::vector<std::string>{"Quad"}) return q;
        const std::vector<int64_t> c = connect_of(cell_set(out, 0));
        const std::vector<float> xyz = coords_of(out);
        const std::vector<double> uvw = node_values(out, 0), n = node_values(out, 1);
        for (size_t i = 0; i + 3 < c.size(); i += 4) {
            BrickQuad b{};
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a) {
                    b.p[k][a] = xyz[3 * c[i + k] + a];
                    b.uvw[k][a] = static_cast<float>(uvw[3 * c[i + k] + a]);
                    b.n[k][a] = static_cast<float>(n[3 * c[i + k] + a]);
                }
            q.push_back(b);
        }
        return q;
    }
    OMobj_id brick = OMnull_obj, out = OMnull_obj;
};

double brick_area(const BrickQuad& q) {
    // Two triangles from corner 0; the quads are planar.
    double total = 0;
    for (int t = 1; t <= 2; ++t) {
        double e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = q.p[t][a] - q.p[0][a];
            e2[a] = q.p[t + 1][a] - q.p[0][a];
        }
        const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                     cz = e1[0] * e2[1] - e1[1] * e2[0];
        total += std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
    }
    return total;
}

}  // namespace exc_brk3_test

using namespace exc_brk3_test;

TEST_F(Brick, EveryCornerCaseFacesOutOfWhatIsLeft) {
    brick_volume();
    // The cut at node (3, 5, 8): (3, 10, 32).
    const float cut[3] = {3, 10, 32};
    for (int flips = 0; flips < 8; ++flips) {
        const int f[3] = {flips & 1, (flips >> 1) & 1, (flips >> 2) & 1};
        SCOPED_TRACE(flips);
        build("x = 3; y = 5; z = 8; draw_sides = 1; flip_x = " + std::to_string(f[0]) +
              "; flip_y = " + std::to_string(f[1]) + "; flip_z = " + std::to_string(f[2]) + ";");
        const std::vector<BrickQuad> q = quads();
        ASSERT_EQ(q.size(), 12u);
        EXPECT_EQ(nnodes_of(out), 48);
        // What is left: the box without the open octant between the cut and the removed ends.
        const auto left = [&](const float* p) {
            bool in_octant = true;
            for (int a = 0; a < 3; ++a) {
                if (p[a] < 0 || p[a] > kBrickSize[a]) return false;
                in_octant = in_octant && (f[a] ? p[a] < cut[a] : p[a] > cut[a]);
            }
            return !in_octant;
        };
        double area = 0;
        for (size_t i = 0; i < q.size(); ++i) {
            SCOPED_TRACE(i);
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a) {
                    c[a] += q[i].p[k][a] / 4;
                    // The texture place is the node's place in the box, and one normal per quad.
                    EXPECT_NEAR(q[i].uvw[k][a], q[i].p[k][a] / kBrickSize[a], 1e-6);
                    EXPECT_EQ(q[i].n[k][a], q[i].n[0][a]);
                }
            float outside[3], inside[3];
            for (int a = 0; a < 3; ++a) {
                outside[a] = c[a] + 0.01f * q[i].n[0][a];
                inside[a] = c[a] - 0.01f * q[i].n[0][a];
            }
            EXPECT_FALSE(left(outside));
            EXPECT_TRUE(left(inside));
            area += brick_area(q[i]);
        }
        // The surface of what is left: the box's, the notches' faces turned inward.
        EXPECT_NEAR(area, 2 * (10 * 20 + 10 * 40 + 20 * 40), 1e-2);
    }
}

TEST_F(Brick, WallsOnlyAndTheFirstWallOfTheExample) {
    brick_volume();
    build("x = 5; y = 5; z = 5; draw_sides = 0;");
    const std::vector<BrickQuad> q = quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(nnodes_of(out), 12);
    // x = 5, y from 10 to 20, z from 20 to 40, facing +x.
    const float want[4][3] = {{5, 10, 20}, {5, 20, 20}, {5, 20, 40}, {5, 10, 40}};
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(q[0].p[k][a], want[k][a]) << k << a;
    EXPECT_EQ(q[0].n[0][0], 1.0f);
    int id = 0;
    ASSERT_EQ(FLDget_node_data_id(out, 0, &id), 1);
    EXPECT_EQ(id, FLD_ID_UVW);
    ASSERT_EQ(FLDget_node_data_id(out, 1, &id), 1);
    EXPECT_EQ(id, FLD_ID_NORMALS);
    char label[32] = {};
    ASSERT_EQ(FLDget_node_data_label(out, 1, label, sizeof label), 1);
    EXPECT_STREQ(label, "normals");
}

TEST_F(Brick, CutsOnTheBoxFacesAndFlatBoxes) {
    OMobj_id f = brick_volume();
    // At index 0 with flips 0 the whole box goes: the walls span it, and have no width on their
    // own axis.
    build("x = 0; y = 0; z = 0; draw_sides = 0;");
    std::vector<BrickQuad> q = quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NEAR(brick_area(q[0]), 20 * 40, 1e-3);
    // A box flat on z: every texture place on z is 1 for the cut.
    float flat[6] = {0, 0, 5, 10, 20, 5};
    ASSERT_EQ(FLDset_points(f, flat, 6, 0), 1);
    build("x = 10; y = 10; z = 4; draw_sides = 0;");
    q = quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2].p[0][2], 5.0f);
    EXPECT_EQ(q[2].uvw[0][2], 1.0f);
}

TEST_F(Brick, RefusedParametersAndInputsLeaveTheOutputEmpty) {
    struct Case {
        const char* params;
        const char* message;
    };
    const Case cases[] = {
        {"x = 11;",
         "excavate brick: cut point (11, 5, 5) lies outside the volume of 11 x 11 x 11 nodes\n"},
        {"y = -1;",
         "excavate brick: cut point (5, -1, 5) lies outside the volume of 11 x 11 x 11 nodes\n"},
        {"flip_y = 2;", "excavate brick: flip_x, flip_y and flip_z must be 0 or 1\n"},
        {"flip_z = -1;", "excavate brick: flip_x, flip_y and flip_z must be 0 or 1\n"},
    };
    brick_volume();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        build("x = 5; y = 5; z = 5;");
        ASSERT_EQ(nnodes_of(out), 48);
        kt_test::Capture cap;
        ASSERT_TRUE(parse(std::string("brick { ") + c.params + " };"));
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_EQ(ncomp_of(out), 0);
    }
    // A plane is no volume.
    OMuser_destroy_obj(obj("brick"));
    OMuser_destroy_obj(obj("f"));
    Grid g;
    g.n[2] = 1;
    uniform_field("f", g, {});
    kt_test::Capture cap;
    build("x = 0; y = 0; z = 0;");
    EXPECT_EQ(reported(cap),
              "excavate brick: the input is not a three-dimensional uniform field\n");
    EXPECT_EQ(nnodes_of(out), 0);
}
