// Sharp edges of surfaces whose normals the conversion makes: where faces meet at more than the
// crease angle each keeps its own normal along the edge (a box stays a box, a tetrahedron's
// faces stay apart), while gently curved surfaces are lit smoothly across their edges, on both
// strip builders; the nodes themselves, and normals a field brings, are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_polyh.h"
#include "tests/gd/cv_cells_test_util.h"
#include "tests/gd/cv_polyh_test_util.h"

namespace {

using cv_cells::calls;
using cv_cells::CellsTest;
using cv_cells::Rec;
using cv_polyh_test::CellSet;
using cv_polyh_test::NodeComp;

struct Vec {
    float x, y, z;
};

Vec corner_normal(const Rec& r, int64_t v) {
    return {r.normals[3 * v], r.normals[3 * v + 1], r.normals[3 * v + 2]};
}
Vec corner_point(const Rec& r, int64_t v) {
    return {r.verts[3 * v], r.verts[3 * v + 1], r.verts[3 * v + 2]};
}
Vec unit_normal_of(Vec a, Vec b, Vec c) {
    const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len < 1e-12f) return {0, 0, 0};
    return {n.x / len, n.y / len, n.z / len};
}
float dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Each drawn triangle of the strips: its own normal and the normals of its three corners.
struct DrawnTriangle {
    Vec face;
    Vec corner[3];
    Vec at[3];  // where the corners lie
};

std::vector<DrawnTriangle> triangles_of(const std::vector<cv_cells::Call>& drawn) {
    std::vector<DrawnTriangle> out;
    for (const cv_cells::Call& c : drawn) {
        if (c.op != "prim_3d_polytri") continue;
        for (const Rec& r : c.recs) {
            if (r.normals.size() != 3 * static_cast<size_t>(r.nverts)) continue;
            for (int64_t t = 0; t + 2 < r.nverts; ++t) {
                const int64_t a = t, b = t + 1, d = t + 2;
                const Vec face =
                    unit_normal_of(corner_point(r, a), corner_point(r, b), corner_point(r, d));
                if (dot(face, face) == 0) continue;  // the joins between cells
                out.push_back({face,
                               {corner_normal(r, a), corner_normal(r, b), corner_normal(r, d)},
                               {corner_point(r, a), corner_point(r, b), corner_point(r, d)}});
            }
        }
    }
    return out;
}

class CvPolyhCrease : public CellsTest {
  protected:
    void SetUp() override {
        CellsTest::SetUp();
        ASSERT_EQ(GDconv_register_polyh(), 1);
        ASSERT_EQ(GDconv_register_cell_sets(), 1);
        state_->normals_mode = 2;
    }
    // The field's nodes and cell sets, then a draw of the object on it.
    void draw(const std::vector<float>& xyz, const std::vector<CellSet>& sets,
              const std::vector<NodeComp>& comps = {}) {
        ASSERT_EQ(FLDset_nspace(field_, 3), 1);
        ASSERT_EQ(FLDset_nnodes(field_, static_cast<int64_t>(xyz.size() / 3)), 1);
        std::vector<float> c = xyz;
        ASSERT_EQ(FLDset_coord(field_, c.data(), static_cast<int64_t>(c.size()), 0), 1);
        cv_polyh_test::add_cell_sets(field_, sets);
        if (!comps.empty()) cv_polyh_test::set_node_data(field_, comps);
        GDobject_update_object(object_);
        calls().clear();
        GDdraw_polyh(object_, state_);
    }
};

// A unit cube's corners in the hexahedron's order (top face first).
const std::vector<float> kCube = {0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1,
                                  0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0};
// Two unit squares, triangulated, folded along the y axis by the angle given: the first lies in
// z = 0, the second turns up (or down) out of it.
std::vector<float> folded(double degrees) {
    const double a = degrees * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    return {-1, 0, 0, -1, 1, 0, 0, 0, 0, 0, 1, 0, c, 0, s, c, 1, s};
}
const std::vector<int64_t> kFoldTris = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};

// Where the faces part by more than the crease angle every corner of a drawn triangle takes
// its face's own normal; where they part by less, the corners on the shared edge take the
// node's mean of both faces, as everywhere on a smooth surface.
TEST_F(CvPolyhCrease, CornersOfSharpEdgesTakeTheirFacesNormals) {
    struct Case {
        const char* what;
        std::vector<float> xyz;
        std::vector<CellSet> sets;
        int surf_conv;
        bool sharp;
    };
    const Case cases[] = {
        {"a cube, drawn through its faces", kCube, {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}}}, 0, true},
        {"a tetrahedron", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {{"Tet", {0, 1, 2, 3}}}, 0, true},
        {"the cube in strips through shared edges",
         kCube,
         {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}}},
         1,
         true},
        {"quadrilaterals folded by 80 degrees",
         folded(80),
         {{"Quad", {0, 2, 3, 1, 2, 4, 5, 3}}},
         0,
         true},
        {"triangles folded by 60 degrees", folded(60), {{"Tri", kFoldTris}}, 0, true},
        {"triangles folded by 30 degrees", folded(30), {{"Tri", kFoldTris}}, 0, false},
        {"triangles folded by 30 degrees in strips through shared edges",
         folded(30),
         {{"Tri", kFoldTris}},
         1,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(FLDset_ncell_sets(field_, 0), 1);
        object_->surf_conv = k.surf_conv;
        draw(k.xyz, k.sets);
        const std::vector<DrawnTriangle> tris = triangles_of(calls());
        ASSERT_FALSE(tris.empty());
        // A record that names each vertex's node promises that the vertices of one node hold
        // the same values: renderers keep them once.
        for (const cv_cells::Call& c : calls())
            for (const Rec& r : c.recs) {
                if (r.nodes.empty() || r.normals.empty()) continue;
                EXPECT_EQ(cv_cells::names_unlike_their_values(r), 0);
                for (int64_t v = 0; v < r.nverts; ++v)
                    for (int64_t w = v + 1; w < r.nverts; ++w)
                        if (r.nodes[v] == r.nodes[w]) {
                            const Vec a = corner_normal(r, v), b = corner_normal(r, w);
                            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z)
                                << "node " << r.nodes[v] << ", vertices " << v << " and " << w;
                        }
            }
        int on_fold = 0;
        for (const DrawnTriangle& t : tris)
            for (int j = 0; j < 3; ++j) {
                const Vec& n = t.corner[j];
                EXPECT_NEAR(dot(n, n), 1.0f, 1e-5f);
                // The folds run along x = 0; the cube and the tetrahedron are sharp all over.
                const bool blends = !k.sharp && t.at[j].x == 0.0f;
                on_fold += blends;
                // Which way a strip's triangle faces depends on where it starts: the normal
                // of a corner of its own lies along the face's, one way or the other.
                if (blends) {
                    EXPECT_LT(std::fabs(dot(n, t.face)), 0.999f);
                } else {
                    EXPECT_GT(std::fabs(dot(n, t.face)), 0.99999f);
                }
            }
        if (!k.sharp) {
            EXPECT_EQ(on_fold, 6);
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// At a node where two gently folded faces meet a third at a right angle (the rim of a
// cylinder's cap), a corner of either folded face takes the mean of the two alone, and the
// cap's corner its own normal: neither the node's mean of all three nor a face's own.
TEST_F(CvPolyhCrease, CornersBlendWithTheFacesWithinTheAngleOnly) {
    const double a = 20 * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    std::vector<float> xyz = folded(20);
    xyz.insert(xyz.end(), {0, 0, -1});
    // The cap (0, 6, 2) faces -y, in a set of its own.
    draw(xyz, {{"Quad", {0, 2, 3, 1, 2, 4, 5, 3}}, {"Tri", {0, 6, 2}}});
    const float len = std::sqrt(s * s + (1 + c) * (1 + c));
    const Vec folded_mean{-s / len, 0, (1 + c) / len};
    int flat = 0, cap = 0;
    for (const DrawnTriangle& t : triangles_of(calls()))
        for (int j = 0; j < 3; ++j) {
            const Vec& p = t.at[j];
            if (p.x != 0 || p.y != 0 || p.z != 0) continue;
            const Vec& n = t.corner[j];
            if (std::fabs(t.face.y) > 0.99f) {
                ++cap;
                EXPECT_NEAR(n.y, -1.0f, 1e-6f);
            } else if (std::fabs(t.face.z) > 0.99f) {
                ++flat;
                EXPECT_NEAR(n.x, folded_mean.x, 1e-6f);
                EXPECT_NEAR(n.y, folded_mean.y, 1e-6f);
                EXPECT_NEAR(n.z, folded_mean.z, 1e-6f);
            }
        }
    EXPECT_EQ(cap, 1);
    EXPECT_GT(flat, 0);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A large flat surface with one sharp ridge near its end, drawn a strip per cell on one thread
// and on several: the creased corners are named alike either way, each cell's four names of its
// own just above the mesh's nodes (the renderers' tables of names stay near the mesh's size, not
// four times the cells'), and the record vouches that vertices of one name are alike.
TEST_F(CvPolyhCrease, CreasedCornersAreNamedCloseAboveTheNodesOnAnyNumberOfThreads) {
    constexpr int64_t kSide = 200;  // about 79,000 triangles: stretches of them on the pool
    std::vector<float> xyz;
    for (int64_t j = 0; j < kSide; ++j)
        for (int64_t i = 0; i < kSide; ++i)
            xyz.insert(xyz.end(), {static_cast<float>(i), static_cast<float>(j),
                                   j == kSide - 3 ? 3.0f : 0.0f});
    std::vector<int64_t> conn;
    for (int64_t j = 0; j + 1 < kSide; ++j)
        for (int64_t i = 0; i + 1 < kSide; ++i) {
            const int64_t a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
            conn.insert(conn.end(), {a, b, d, a, d, c});
        }
    const int64_t nnodes = kSide * kSide;
    const int kept = kt::thread_count();
    std::vector<Rec> drawn[2];
    object_->surf_conv = 0;
    for (int pass = 0; pass < 2; ++pass) {
        kt::set_thread_count(pass == 0 ? 1 : 4);
        ASSERT_EQ(FLDset_ncell_sets(field_, 0), 1);
        draw(xyz, {{"Tri", conn}});
        for (const cv_cells::Call& c : calls())
            if (c.op == "prim_3d_polytri")
                drawn[pass].insert(drawn[pass].end(), c.recs.begin(), c.recs.end());
    }
    kt::set_thread_count(kept);
    ASSERT_EQ(drawn[0].size(), 1u);
    ASSERT_EQ(drawn[1].size(), 1u);
    const Rec& one = drawn[0][0];
    const Rec& many = drawn[1][0];
    ASSERT_EQ(one.nodes.size(), static_cast<size_t>(one.nverts));
    EXPECT_EQ(one.nverts, 6 * static_cast<int64_t>(conn.size() / 3));
    EXPECT_EQ(one.nodes_alike, 1);
    EXPECT_TRUE(many.nodes == one.nodes);
    EXPECT_TRUE(many.normals == one.normals);
    // The cells with a corner of a name of its own, and the highest name.
    int64_t renamed_cells = 0, top = 0;
    for (int64_t k = 0; 6 * k < one.nverts; ++k) {
        bool renamed = false;
        for (int64_t v = 6 * k; v < 6 * k + 6; ++v) {
            top = std::max(top, one.nodes[v]);
            renamed = renamed || one.nodes[v] >= nnodes;
        }
        renamed_cells += renamed;
    }
    EXPECT_GT(renamed_cells, 0);
    EXPECT_LT(renamed_cells, static_cast<int64_t>(conn.size() / 3) / 20);
    EXPECT_LT(top, nnodes + 4 * renamed_cells);
    // The values of every name are kept beside the vertices, the creased corners' too.
    EXPECT_GT(one.node_count, top);
    EXPECT_EQ(cv_cells::names_unlike_their_values(one), 0);
    EXPECT_TRUE(many.node_normals == one.node_normals);
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

// Normals the field brings are drawn as they are, across sharp edges too.
TEST_F(CvPolyhCrease, NormalsOfTheFieldAreDrawnAsGiven) {
    const std::vector<NodeComp> given = {
        {"n", 3, 666, [](int64_t, int e) { return e == 2 ? 1.0f : 0.0f; }}};
    draw(kCube, {{"Hex", {0, 1, 2, 3, 4, 5, 6, 7}}}, given);
    const std::vector<DrawnTriangle> tris = triangles_of(calls());
    ASSERT_EQ(tris.size(), 12u);
    for (const DrawnTriangle& t : tris)
        for (const Vec& n : t.corner) EXPECT_EQ(n.z, 1.0f);
}

// A surface large enough to be searched for its creased cells in stretches on the pool (a
// ridged half beside a flat one, every ridge a crease) gives the faces around each node in the
// order of the cells, as one thread does: the corners' means are summed in that order. So does
// one given each cell's normal and angles, as the sums keep them.
TEST(CvPolyhCreaseBuild, ManyThreadsFindTheFacesOneThreadFinds) {
    constexpr int64_t kSide = 400;
    std::vector<float> xyz;
    std::vector<float> up;
    for (int64_t j = 0; j < kSide; ++j)
        for (int64_t i = 0; i < kSide; ++i) {
            const float z = i < kSide / 2 && i % 2 == 1 ? 1.0f : 0.0f;
            xyz.insert(xyz.end(), {static_cast<float>(i), static_cast<float>(j), z});
            up.insert(up.end(), {0.0f, 0.0f, 1.0f});
        }
    std::vector<int64_t> conn;
    for (int64_t j = 0; j + 1 < kSide; ++j)
        for (int64_t i = 0; i + 1 < kSide; ++i) {
            const int64_t a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
            conn.insert(conn.end(), {a, b, d, a, d, c});
        }
    const std::vector<GDcrease_cells> sets = {
        {3, static_cast<int64_t>(conn.size() / 3), conn.data()}};
    const int kept = kt::thread_count();
    GDcrease alone, pooled;
    kt::set_thread_count(1);
    ASSERT_TRUE(GDcrease_build(&alone, sets, xyz.data(), up.data(), kSide * kSide));
    kt::set_thread_count(4);
    ASSERT_TRUE(GDcrease_build(&pooled, sets, xyz.data(), up.data(), kSide * kSide));
    kt::set_thread_count(kept);
    // With each cell's normal and angles given, as the sums keep them: the same faces.
    const int64_t ncells = static_cast<int64_t>(conn.size() / 3);
    std::vector<float> units(static_cast<size_t>(3 * ncells)), angles(conn.size());
    std::vector<uint8_t> have(static_cast<size_t>(ncells));
    for (int64_t c = 0; c < ncells; ++c)
        have[static_cast<size_t>(c)] =
            GDpolyh_cell_normal(3, conn.data() + 3 * c, xyz.data(), units.data() + 3 * c);
    GDpolyh_corner_angles(3, ncells, conn.data(), xyz.data(), angles.data());
    std::vector<GDcrease_cells> given = sets;
    given[0].units = units.data();
    given[0].angles = angles.data();
    given[0].have = have.data();
    GDcrease kept_parts;
    ASSERT_TRUE(GDcrease_build(&kept_parts, given, xyz.data(), up.data(), kSide * kSide));
    EXPECT_EQ(kept_parts.first, alone.first);
    EXPECT_EQ(kept_parts.faces, alone.faces);
    EXPECT_EQ(kept_parts.angles, alone.angles);
    ASSERT_FALSE(alone.first.empty());
    // The flat half has no crease; the ridged half has.
    EXPECT_FALSE(GDcrease_at(alone, kSide * kSide - 1));
    EXPECT_TRUE(GDcrease_at(alone, 1));
    EXPECT_EQ(pooled.first, alone.first);
    EXPECT_EQ(pooled.faces, alone.faces);
    EXPECT_EQ(pooled.angles, alone.angles);
}

}  // namespace
