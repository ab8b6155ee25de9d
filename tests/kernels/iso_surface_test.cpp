// Isosurfaces of cell-set and structured meshes through UTILisosurf_func: single cells against
// their cases, shared nodes, null and NaN nodes, closed surfaces of a sphere on every cell type,
// the same surface from both mesh kinds, node parameters (and those a grid makes with its
// nodes), second-order sets in chunks, and clean failure on a stop request, a failed allocation
// or bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/iso_func.h"
#include "tests/kernels/iso_fixture.h"

namespace {

using iso_test::Edge;
using iso_test::Result;
using iso_test::SetSpec;

constexpr double kPi = 3.141592653589793;
constexpr float kNaNIso = std::numeric_limits<float>::quiet_NaN();

// The unit hexahedron of the cell library: node v at vertex v's parametric position.
std::vector<float> unit_hex_coords() {
    const auto* k = kt_kernels::find_cell_kind("hex", 1);
    return std::vector<float>(k->node_rst, k->node_rst + 24);
}
const std::vector<int64_t> kHexNodes{0, 1, 2, 3, 4, 5, 6, 7};

// A triangle as its nodes' edges, turned to start at its smallest edge (orientation kept).
using Tri = std::array<Edge, 3>;
Tri tri_edges(const Result& r, size_t t) {
    Tri e{r.nodes[r.tris[3 * t]], r.nodes[r.tris[3 * t + 1]], r.nodes[r.tris[3 * t + 2]]};
    std::rotate(e.begin(), std::min_element(e.begin(), e.end()), e.end());
    return e;
}

std::array<double, 3> normal(const std::array<float, 3>& a, const std::array<float, 3>& b,
                             const std::array<float, 3>& c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

class Isosurface : public iso_test::Meshes {};

TEST_F(Isosurface, SingleHexahedronCases) {
    struct Case {
        const char* what;
        std::vector<float> values;  // by vertex
        std::vector<Tri> tris;      // as written, each started at its smallest edge
    } cases[] = {
        {"all below", {0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"all at or above", {2, 2, 2, 2, 2, 2, 2, 2}, {}},
        {"vertex 0 above", {2, 0, 0, 0, 0, 0, 0, 0}, {{Edge{0, 1}, Edge{0, 4}, Edge{0, 3}}}},
        {"vertex 0 at the level", {1, 0, 0, 0, 0, 0, 0, 0}, {{Edge{0, 1}, Edge{0, 4}, Edge{0, 3}}}},
        {"vertices 0 and 2: two corners, not a band",
         {2, 0, 2, 0, 0, 0, 0, 0},
         {{Edge{0, 1}, Edge{0, 4}, Edge{0, 3}}, {Edge{1, 2}, Edge{2, 3}, Edge{2, 6}}}},
    };
    mesh_info* mi = cells(unit_hex_coords(), {{"Hex", kHexNodes}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = iso_test::isosurf(mi, c.values.data(), DTYPE_FLOAT, 1.0, false);
        ASSERT_EQ(r.rc, 1);
        std::vector<Tri> got;
        for (int64_t t = 0; t < r.ntris; ++t) got.push_back(tri_edges(r, t));
        std::sort(got.begin(), got.end());
        std::vector<Tri> want = c.tris;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(r.nodes.size(), 3 * c.tris.size());
        EXPECT_EQ(r.nlines, 0);
    }
}

TEST_F(Isosurface, TrianglesFaceTheBelowSideInEveryCellType) {
    // One cell of each type, its vertex 0 alone at or above the level: the triangle's normal
    // points away from vertex 0.
    for (const char* type : {"hex", "prism", "pyr", "tet"}) {
        SCOPED_TRACE(type);
        const auto* k = kt_kernels::find_cell_kind(type, 1);
        std::vector<float> xyz(k->node_rst, k->node_rst + 3 * k->nnodes);
        std::vector<int64_t> nodes;
        std::vector<float> values;
        for (int v = 0; v < k->nnodes; ++v) {
            nodes.push_back(v);
            values.push_back(v == 0 ? 2.0f : 0.0f);
        }
        std::string name = type;
        name[0] = static_cast<char>(std::toupper(name[0]));
        mesh_info* mi = cells(xyz, {{name.c_str(), nodes}});
        const Result r = iso_test::isosurf(mi, values.data(), DTYPE_FLOAT, 1.0, false);
        ASSERT_EQ(r.rc, 1);
        ASSERT_GE(r.ntris, 1);
        const auto p = iso_test::positions(mi, r, values.data(), DTYPE_FLOAT, 1.0);
        for (int64_t t = 0; t < r.ntris; ++t) {
            const auto n = normal(p[r.tris[3 * t]], p[r.tris[3 * t + 1]], p[r.tris[3 * t + 2]]);
            const auto& a = p[r.tris[3 * t]];
            const double toward_v0 =
                n[0] * (xyz[0] - a[0]) + n[1] * (xyz[1] - a[1]) + n[2] * (xyz[2] - a[2]);
            EXPECT_LT(toward_v0, 0) << "triangle " << t;
        }
    }
}

TEST_F(Isosurface, CellsSharingAFaceShareItsNewNodes) {
    // Two hexahedra side by side along x, the level crossing both through their shared face.
    const iso_test::GridCells g = [] {
        iso_test::GridCells two;
        two.n = 0;
        for (float z : {0.0f, 1.0f})
            for (float y : {0.0f, 1.0f})
                for (float x : {0.0f, 1.0f, 2.0f}) two.xyz.insert(two.xyz.end(), {x, y, z});
        auto node = [](int i, int j, int k) { return int64_t{i + 3 * (j + 2 * k)}; };
        for (int i = 0; i < 2; ++i) {
            std::vector<int64_t> c{node(i, 0, 0),     node(i + 1, 0, 0), node(i + 1, 1, 0),
                                   node(i, 1, 0),     node(i, 0, 1),     node(i + 1, 0, 1),
                                   node(i + 1, 1, 1), node(i, 1, 1)};
            iso_test::orient_cell("hex", c.data(), two.xyz);
            two.connect.insert(two.connect.end(), c.begin(), c.end());
        }
        return two;
    }();
    mesh_info* mi = cells(g.xyz, {{"Hex", g.connect}});
    std::vector<float> y;
    for (size_t n = 0; n < g.xyz.size() / 3; ++n) y.push_back(g.xyz[3 * n + 1]);
    const Result r = iso_test::isosurf(mi, y.data(), DTYPE_FLOAT, 0.5, false);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.ntris, 4);
    // The six edges along y, each once.
    EXPECT_EQ(r.nodes.size(), 6u);
    EXPECT_EQ(std::set<Edge>(r.nodes.begin(), r.nodes.end()).size(), 6u);
}

TEST_F(Isosurface, CellsTouchingANodeWithoutAValueProduceNothing) {
    // Three hexahedra along x, each crossed by y = 0.5; node 0 (x = 0) belongs to cell 0 only.
    std::vector<float> xyz;
    for (float z : {0.0f, 1.0f})
        for (float y : {0.0f, 1.0f})
            for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) xyz.insert(xyz.end(), {x, y, z});
    std::vector<int64_t> connect;
    for (int i = 0; i < 3; ++i) {
        auto node = [](int a, int j, int k) { return int64_t{a + 4 * (j + 2 * k)}; };
        std::vector<int64_t> c{node(i, 0, 1), node(i + 1, 0, 1), node(i + 1, 1, 1), node(i, 1, 1),
                               node(i, 0, 0), node(i + 1, 0, 0), node(i + 1, 1, 0), node(i, 1, 0)};
        iso_test::orient_cell("hex", c.data(), xyz);
        connect.insert(connect.end(), c.begin(), c.end());
    }
    mesh_info* mi = cells(xyz, {{"Hex", connect}});
    std::vector<double> yd;
    for (size_t n = 0; n < xyz.size() / 3; ++n) yd.push_back(xyz[3 * n + 1]);

    struct Case {
        const char* what;
        int type;
        double node0;  // value of node 0
        int null_flag;
        double null_value;
        std::vector<int64_t> tris_per_cell;
    } cases[] = {
        {"plain values", DTYPE_DOUBLE, 0.0, 0, 0.0, {2, 2, 2}},
        {"the null value without the null flag is a value", DTYPE_INT, -5, 0, -5, {2, 2, 2}},
        {"null value", DTYPE_INT, -5, 1, -5, {0, 2, 2}},
        {"double NaN without the null flag", DTYPE_DOUBLE, std::nan(""), 0, 0.0, {0, 2, 2}},
        {"float NaN without the null flag", DTYPE_FLOAT, std::nan(""), 0, 0.0, {0, 2, 2}},
        {"a NaN null value makes every value null", DTYPE_FLOAT, 0.0, 1, std::nan(""), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = yd;
        v[0] = c.node0;
        std::vector<unsigned char> data(v.size() * 8), nv(8);
        DTYPEcvt_copy_array(data.data(), c.type, v.data(), DTYPE_DOUBLE,
                            static_cast<int64_t>(v.size()));
        DTYPEcvt_copy_array(nv.data(), c.type, &c.null_value, DTYPE_DOUBLE, 1);
        const Result r =
            iso_test::isosurf(mi, data.data(), c.type, 0.5, true, c.null_flag, nv.data());
        ASSERT_EQ(r.rc, 1);
        std::vector<int64_t> per_cell(3, 0);
        for (int64_t cell : r.maps[0]) ++per_cell[cell];
        EXPECT_EQ(per_cell, c.tris_per_cell);
        EXPECT_EQ(r.counts[0], r.ntris);
    }
}

TEST_F(Isosurface, VolumeAndSurfaceSetsShareOneNodeList) {
    // A hexahedron, a quadrilateral on its face x = -1 (vertices 0, 1, 5, 4), and a line set,
    // which has no isosurface kernel.
    mesh_info* mi =
        cells(unit_hex_coords(), {{"Hex", kHexNodes}, {"Quad", {0, 1, 5, 4}}, {"Line", {0, 3}}});
    // Vertex 0 alone at or above: the quadrilateral's segment joins the triangle's nodes on the
    // edges 0-1 and 0-4.
    const float v[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    const Result r = iso_test::isosurf(mi, v, DTYPE_FLOAT, 1.0, true);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.ntris, 1);
    ASSERT_EQ(r.nlines, 1);
    EXPECT_EQ(r.nodes.size(), 3u);
    const std::set<Edge> seg{r.nodes[r.lines[0]], r.nodes[r.lines[1]]};
    EXPECT_EQ(seg, (std::set<Edge>{{0, 1}, {0, 4}}));
    EXPECT_EQ(r.counts, (std::vector<int64_t>{1, 1, 0}));
    EXPECT_EQ(r.maps[0], std::vector<int64_t>{0});
    EXPECT_EQ(r.maps[1], std::vector<int64_t>{0});
    EXPECT_EQ(r.has_map, (std::vector<bool>{true, true, false}));
}

// f = squared distance from a centre off the grid's symmetry, so no node lies on the level.
std::vector<float> sphere_field(const std::vector<float>& xyz, int nspace = 3) {
    const float c[3] = {0.52f, 0.49f, 0.51f};
    std::vector<float> f;
    for (size_t n = 0; n < xyz.size() / nspace; ++n) {
        float s = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = xyz[nspace * n + a] - c[a];
            s += d * d;
        }
        f.push_back(s);
    }
    return f;
}

void expect_sphere(mesh_info* mi, const std::vector<float>& f, float h) {
    const double R = 0.33;
    const Result r = iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, R * R, false);
    ASSERT_EQ(r.rc, 1);
    ASSERT_GT(r.ntris, 100);
    EXPECT_EQ(std::set<Edge>(r.nodes.begin(), r.nodes.end()).size(), r.nodes.size())
        << "an edge got two new nodes";
    const iso_test::Closure c = iso_test::closure(r.tris, static_cast<int64_t>(r.nodes.size()));
    EXPECT_TRUE(c.each_edge_twice_opposite);
    EXPECT_EQ(c.euler, 2);
    const auto p = iso_test::positions(mi, r, f.data(), DTYPE_FLOAT, R * R);
    double worst = 0;
    for (const auto& q : p) {
        const double d = std::hypot(q[0] - 0.52, q[1] - 0.49, q[2] - 0.51);
        worst = std::max(worst, std::fabs(d - R));
    }
    EXPECT_LT(worst, h / 4);
    // Facing the below side (the inside) makes the enclosed volume negative.
    EXPECT_NEAR(iso_test::enclosed_volume(r.tris, p) / (-4.0 / 3.0 * kPi * R * R * R), 1.0, 0.05);
}

TEST_F(Isosurface, ClosedSurfaceOfASphereOnEveryCellType) {
    const float h = 1.0f / 16;
    for (const char* type : {"hex", "tet", "prism", "pyr"}) {
        SCOPED_TRACE(type);
        const iso_test::GridCells g = iso_test::grid_cells(type, 17, h);
        std::string name = type;
        name[0] = static_cast<char>(std::toupper(name[0]));
        mesh_info* mi = cells(g.xyz, {{name.c_str(), g.connect}});
        expect_sphere(mi, sphere_field(g.xyz), h);
    }
    SCOPED_TRACE("uniform grid");
    const iso_test::GridCells g = iso_test::grid_cells("hex", 17, h);
    expect_sphere(unif({17, 17, 17}, h), sphere_field(g.xyz), h);
}

TEST_F(Isosurface, StructuredAndCellSetMeshesOfOneGridGiveTheSameSurface) {
    const float h = 1.0f / 8;
    const iso_test::GridCells hexes = iso_test::grid_cells("hex", 9, h);
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 9, h);
    const std::vector<float> f = sphere_field(hexes.xyz);
    const double level = 0.33 * 0.33;
    mesh_info* grid_mi = grid("Mesh_Struct", 3, {9, 9, 9}, hexes.xyz);
    const Result s = iso_test::isosurf(grid_mi, f.data(), DTYPE_FLOAT, level, true);
    const Result c = iso_test::isosurf(cells(hexes.xyz, {{"Hex", hexes.connect}}), f.data(),
                                       DTYPE_FLOAT, level, true);
    const Result t = iso_test::isosurf(cells(tets.xyz, {{"Tet", tets.connect}}), f.data(),
                                       DTYPE_FLOAT, level, false);
    ASSERT_EQ(s.rc, 1);
    ASSERT_EQ(c.rc, 1);
    ASSERT_EQ(t.rc, 1);
    // The hexahedra are numbered like the grid's cells: the same crossed edges, the same
    // triangles per cell, and polygons that differ at most in where their fans start.
    const std::set<Edge> sn(s.nodes.begin(), s.nodes.end()), cn(c.nodes.begin(), c.nodes.end());
    EXPECT_EQ(sn, cn);
    EXPECT_EQ(s.ntris, c.ntris);
    EXPECT_EQ(s.counts, std::vector<int64_t>{s.ntris});
    EXPECT_EQ(s.maps[0], c.maps[0]);
    const auto sp = iso_test::positions(grid_mi, s, f.data(), DTYPE_FLOAT, level);
    const auto cp = iso_test::positions(records_[1], c, f.data(), DTYPE_FLOAT, level);
    EXPECT_NEAR(iso_test::enclosed_volume(s.tris, sp) / iso_test::enclosed_volume(c.tris, cp), 1.0,
                0.01);
    // Every grid edge is a tetrahedron edge too.
    const std::set<Edge> tn(t.nodes.begin(), t.nodes.end());
    EXPECT_TRUE(std::includes(tn.begin(), tn.end(), sn.begin(), sn.end()));
}

TEST_F(Isosurface, NewNodesCarryTheirParametersToCoordinatesAndData) {
    // f = x + 2y + 3z at 1.7; g = 4x - y + 2z interpolated there equals g at the node.
    const float h = 1.0f / 4;
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 5, h);
    std::vector<float> f, g;
    for (size_t n = 0; n < tets.xyz.size() / 3; ++n) {
        const float* p = &tets.xyz[3 * n];
        f.push_back(p[0] + 2 * p[1] + 3 * p[2]);
        g.push_back(4 * p[0] - p[1] + 2 * p[2]);
    }
    for (mesh_info* mi : {cells(tets.xyz, {{"Tet", tets.connect}}), unif({5, 5, 5}, h)}) {
        const Result r = iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, 1.7, false);
        ASSERT_EQ(r.rc, 1);
        ASSERT_GT(r.nodes.size(), 10u);
        const auto p = iso_test::positions(mi, r, f.data(), DTYPE_FLOAT, 1.7);
        const auto n = static_cast<int64_t>(r.nodes.size());
        std::vector<int64_t> lo, hi;
        for (const Edge& e : r.nodes) {
            lo.push_back(e.first);
            hi.push_back(e.second);
        }
        std::vector<float> t(n), gi(n);
        ASSERT_EQ(UTILget_param(n, DTYPE_FLOAT, f.data(), 1.7, lo.data(), hi.data(), t.data()), 1);
        ASSERT_EQ(UTILeval_param(n, 1, DTYPE_FLOAT, g.data(), 0, nullptr, lo.data(), hi.data(),
                                 t.data(), gi.data()),
                  1);
        for (int64_t i = 0; i < n; ++i) {
            const auto& q = p[i];
            EXPECT_NEAR(q[0] + 2 * q[1] + 3 * q[2], 1.7, 1e-5);
            EXPECT_NEAR(gi[i], 4 * q[0] - q[1] + 2 * q[2], 1e-5);
        }
    }
}

TEST_F(Isosurface, SecondOrderSetsGoThroughTheirTessellationCellByCell) {
    // 3000 quadratic hexahedra and 1100 quadratic quadrilaterals, each cell with nodes of its
    // own, placed apart; the value of a node is its parametric r, so every cell is crossed at
    // 0.3 and no node lies on the level.
    const auto* hex2 = kt_kernels::find_cell_kind("hex", 2);
    const auto* quad2 = kt_kernels::find_cell_kind("quad", 2);
    constexpr int64_t kHexes = 3000, kQuads = 1100;
    std::vector<float> xyz, f;
    std::vector<int64_t> hex_connect, quad_connect;
    auto add = [&](const kt_kernels::cell_kind* k, int64_t cell, std::vector<int64_t>& connect) {
        for (int v = 0; v < k->nnodes; ++v) {
            connect.push_back(static_cast<int64_t>(f.size()));
            const float* rst = k->node_rst + 3 * v;
            xyz.insert(xyz.end(), {rst[0] + 3.0f * cell, rst[1], rst[2] + (k == quad2 ? 5 : 0)});
            f.push_back(rst[0]);
        }
    };
    for (int64_t c = 0; c < kHexes; ++c) add(hex2, c, hex_connect);
    const int64_t first_quad_node = static_cast<int64_t>(f.size());
    for (int64_t c = 0; c < kQuads; ++c) add(quad2, c, quad_connect);
    mesh_info* mi = cells(xyz, {{"Hex2", hex_connect}, {"Quad2", quad_connect}});

    OMstatus_record_start();
    const Result r = iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, 0.3, true);
    const auto checks = OMstatus_record_stop();
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.counts[0], r.ntris);
    EXPECT_EQ(r.counts[1], r.nlines);
    // Every output cell's new nodes lie on edges of the cell its map names.
    std::set<int64_t> hexes_seen, quads_seen;
    for (int64_t t = 0; t < r.ntris; ++t) {
        const int64_t cell = r.maps[0][t];
        hexes_seen.insert(cell);
        for (int k = 0; k < 3; ++k) {
            const Edge e = r.nodes[r.tris[3 * t + k]];
            ASSERT_EQ(e.first / 20, cell) << "triangle " << t;
            ASSERT_EQ(e.second / 20, cell) << "triangle " << t;
        }
    }
    for (int64_t s = 0; s < r.nlines; ++s) {
        const int64_t cell = r.maps[1][s];
        quads_seen.insert(cell);
        for (int k = 0; k < 2; ++k) {
            const Edge e = r.nodes[r.lines[2 * s + k]];
            ASSERT_EQ((e.first - first_quad_node) / 8, cell) << "segment " << s;
            ASSERT_EQ((e.second - first_quad_node) / 8, cell) << "segment " << s;
        }
    }
    EXPECT_EQ(static_cast<int64_t>(hexes_seen.size()), kHexes);
    EXPECT_EQ(static_cast<int64_t>(quads_seen.size()), kQuads);
    // The record is as it was.
    EXPECT_EQ(mi->ncells[0], kHexes);
    EXPECT_EQ(mi->cell_nnodes[0], 20);
    ASSERT_NE(mi->connect[0], nullptr);
    EXPECT_TRUE(std::equal(hex_connect.begin(), hex_connect.end(), mi->connect[0]));
    EXPECT_EQ(mi->ncells[1], kQuads);
    EXPECT_EQ(mi->cell_nnodes[1], 8);
    EXPECT_EQ(OMstatus_range_depth(), 0);
    // Progress of the first set's chunks stays within the set's half of the range and reaches
    // its top; the isoline kernels of the second set report nothing.
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(std::max_element(checks.begin(), checks.end(),
                               [](const auto& a, const auto& b) { return a.percent < b.percent; })
                  ->percent,
              50);
}

// Runs fn until it succeeds with the n-th platform allocation failing, n = 1, 2, ...: every
// failed run must say why, hand over nothing and leave no platform array behind.
template <typename F>
void expect_clean_failures(F run) {
    run();  // fills the record's caches
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const int64_t live = ARRtest_live_blocks();
        ERRcapture_start();
        ARRtest_fail_nth(n);
        const Result r = run();
        ARRtest_fail_nth(0);
        const auto reports = ERRcapture_stop();
        EXPECT_EQ(ARRtest_live_blocks(), live);
        if (r.rc == 1) break;
        EXPECT_FALSE(reports.empty()) << "a failure without a report";
        EXPECT_TRUE(r.outputs_cleared);
        ASSERT_LT(n, 1000);
    }
    EXPECT_GT(n, 3);
}

TEST_F(Isosurface, SetKernelsAppendToTheListTheyArePassedAndMapTheirOwnCells) {
    // A caller of a per-set slot passes its list on from call to call as block, entries and
    // room: the second call on the same set finds every edge in the table and appends the same
    // triangles after the first call's; each call's map names its own triangles' cells from 0.
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 5, 1.0f / 4);
    mesh_info* mi = cells(tets.xyz, {{"Tet", tets.connect}});
    const std::vector<float> f = sphere_field(tets.xyz);
    std::vector<uint8_t> flags;
    for (float v : f) flags.push_back(v >= 0.1f ? 1 : 0);
    iso_edge_table* table = iso_edge_table_new(mi->nnodes);
    ASSERT_NE(table, nullptr);
    int64_t* list = nullptr;
    int64_t size = 0, room = 0;
    std::vector<int64_t> first_maps;
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        int64_t* map = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 2, nullptr));
        const int64_t before = size;
        const int n = slice_cell_tet_1(mi, 0, 0, flags.data(), table, &list, &size, &room, &map);
        ASSERT_GT(n, 2);  // the map grows past the two entries it came with
        EXPECT_EQ(size, before + 3 * n);
        EXPECT_EQ(room, ARRget_count(list));
        EXPECT_GE(room, size);
        ASSERT_GE(ARRget_count(map), n);
        const std::vector<int64_t> cells_of(map, map + n);
        ARRfree_f(map);
        if (call == 0) {
            first_maps = cells_of;
            continue;
        }
        EXPECT_EQ(cells_of, first_maps);
        EXPECT_TRUE(std::equal(list, list + before, list + before));
    }
    EXPECT_EQ(table->count, *std::max_element(list, list + size) + 1);
    ARRfree_f(list);
    iso_edge_table_free(table);
}

TEST_F(Isosurface, FailedAllocationsHandNothingOver) {
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 9, 1.0f / 8);
    const std::vector<float> f = sphere_field(tets.xyz);
    mesh_info* mi = cells(tets.xyz, {{"Tet", tets.connect}, {"Tri", {0, 1, 9}}});
    expect_clean_failures([&] { return iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, 0.1, true); });
    mesh_info* g = unif({9, 9, 9}, 1.0f / 8);
    expect_clean_failures([&] { return iso_test::isosurf(g, f.data(), DTYPE_FLOAT, 0.1, true); });
    // A plane through 40 x 40 vertical edges: more new nodes than the edge table starts with.
    std::vector<float> z(40 * 40 * 3);
    for (size_t i = 0; i < z.size(); ++i) z[i] = static_cast<float>(i / (40 * 40));
    mesh_info* slab = unif({40, 40, 3}, 1.0f);
    expect_clean_failures(
        [&] { return iso_test::isosurf(slab, z.data(), DTYPE_FLOAT, 0.5, true); });
}

TEST_F(Isosurface, GridsMakeTheParametersOfTheirNodesAsTheNodesAreMade) {
    // The parameters a 3D grid's kernel hands over with its nodes are, bit for bit, those
    // UTILget_param gives for them, in every data type and on every kind of grid; the surface
    // is the plain entry's.
    const float h = 1.0f / 6;
    const iso_test::GridCells g = iso_test::grid_cells("hex", 7, h);
    std::vector<float> rect_points;
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 7; ++i) {
            float p[3] = {0, 0, 0};
            p[a] = static_cast<float>(i) * h;
            rect_points.insert(rect_points.end(), p, p + 3);
        }
    mesh_info* grids[] = {unif({7, 7, 7}, h), grid("Mesh_Struct", 3, {7, 7, 7}, g.xyz),
                          grid("Mesh_Rect", 3, {7, 7, 7}, rect_points)};
    const std::vector<float> f = sphere_field(g.xyz);
    for (mesh_info* mi : grids) {
        for (int type = 0; type < DTYPE_NTYPES; ++type) {
            SCOPED_TRACE(testing::Message() << "type " << type);
            // Values 0..100 in the type: the integer ones meet the level on whole numbers.
            std::vector<unsigned char> bytes(f.size() * 8);
            DTYPEdispatch(type, nullptr, [&]<typename T>() {
                T* v = reinterpret_cast<T*>(bytes.data());
                for (size_t i = 0; i < f.size(); ++i) v[i] = static_cast<T>(f[i] * 100 / 3);
            });
            const double level = 11.5;
            const Result plain = iso_test::isosurf(mi, bytes.data(), type, level, true);
            const Result r =
                iso_test::isosurf(mi, bytes.data(), type, level, true, 0, nullptr, true);
            ASSERT_EQ(r.rc, 1);
            ASSERT_GT(r.nodes.size(), 20u);
            EXPECT_EQ(r.nodes, plain.nodes);
            EXPECT_EQ(r.tris, plain.tris);
            EXPECT_EQ(r.maps, plain.maps);
            ASSERT_TRUE(r.has_tpar);
            const auto n = static_cast<int64_t>(r.nodes.size());
            std::vector<int64_t> lo, hi;
            for (const Edge& e : r.nodes) {
                lo.push_back(e.first);
                hi.push_back(e.second);
            }
            std::vector<float> t(n);
            ASSERT_EQ(UTILget_param(n, type, bytes.data(), level, lo.data(), hi.data(), t.data()),
                      1);
            ASSERT_EQ(r.tpar.size(), t.size());
            EXPECT_EQ(std::memcmp(r.tpar.data(), t.data(), t.size() * sizeof(float)), 0);
        }
    }
    // Kinds whose method makes no parameters hand over none: the caller computes them.
    const iso_test::GridCells hexes = iso_test::grid_cells("hex", 5, 0.25f);
    const std::vector<float> s = sphere_field(hexes.xyz);
    const float q[4] = {2, 0, 0, 0};
    struct Case {
        const char* what;
        mesh_info* mi;
        const float* data;
    } cases[] = {{"cell sets", cells(hexes.xyz, {{"Hex", hexes.connect}}), s.data()},
                 {"2D grid", unif({2, 2}, 1.0f), q}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = iso_test::isosurf(c.mi, c.data, DTYPE_FLOAT, 0.2, true, 0, nullptr, true);
        EXPECT_EQ(r.rc, 1);
        EXPECT_FALSE(r.nodes.empty());
        EXPECT_FALSE(r.has_tpar);
    }
    // Failing allocations, the parameters' among them, leave nothing behind.
    mesh_info* u = unif({7, 7, 7}, h);
    expect_clean_failures(
        [&] { return iso_test::isosurf(u, f.data(), DTYPE_FLOAT, 0.1, true, 0, nullptr, true); });
}

TEST_F(Isosurface, AStopRequestHandsNothingOver) {
    // 6 x 11^3 tetrahedra: progress checks fall every 257 cells.
    const iso_test::GridCells tets = iso_test::grid_cells("tet", 12, 1.0f / 11);
    const std::vector<float> f = sphere_field(tets.xyz);
    mesh_info* mi = cells(tets.xyz, {{"Tet", tets.connect}});
    iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, 0.1, true);
    for (int at : {1, 5, 31}) {
        SCOPED_TRACE("stop at check " + std::to_string(at));
        OMstatus_test_reset();
        const int64_t live = ARRtest_live_blocks();
        OMstatus_test_stop_at(at);
        const Result r = iso_test::isosurf(mi, f.data(), DTYPE_FLOAT, 0.1, true);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.outputs_cleared);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        EXPECT_EQ(OMstatus_range_depth(), 0);
    }

    // A grid of 101 planes: the first check, before slab 7, reports 7 percent and stops.
    OMstatus_test_reset();
    std::vector<float> v(3 * 3 * 101);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 3);
    mesh_info* g = unif({3, 3, 101}, 1.0f);
    const int64_t live = ARRtest_live_blocks();
    OMstatus_record_start();
    OMstatus_test_stop_at(1);
    const Result r = iso_test::isosurf(g, v.data(), DTYPE_FLOAT, 0.5, true);
    const auto checks = OMstatus_record_stop();
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(r.outputs_cleared);
    EXPECT_EQ(ARRtest_live_blocks(), live);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].percent, 7);
}

TEST_F(Isosurface, BadInputIsReportedAndHandsNothingOver) {
    const float v[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<SetSpec> sets;
        int type;
        std::string report;
    };
    const Case cases[] = {
        {"unknown type", {{"Hex", kHexNodes}}, 7, "UTILthreshold_scalar: unknown data type"},
        {"node outside the mesh",
         {{"Hex", {0, 1, 2, 3, 4, 5, 6, 8}}},
         DTYPE_FLOAT,
         "UTILslice: cell node outside the mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mesh_info* mi = cells(unit_hex_coords(), c.sets);
        ERRcapture_start();
        const Result r = iso_test::isosurf(mi, v, c.type, 1.0, true);
        const auto reports = ERRcapture_stop();
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.outputs_cleared);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].routine + ": " + reports[0].text, c.report);
    }

    // Structured: one dimension has no isosurface; an unknown type is reported.
    ERRcapture_start();
    EXPECT_EQ(iso_test::isosurf(unif({8}, 1.0f), v, DTYPE_FLOAT, 1.0, false).rc, 0);
    const Result r = iso_test::isosurf(unif({2, 2, 2}, 1.0f), v, 9, 1.0, false);
    const auto reports = ERRcapture_stop();
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.outputs_cleared);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "isosurf_func_struct");
}

TEST_F(Isosurface, StructuredGridsOfFewCellsAndTheirMaps) {
    // A 3 x 3 x 3 grid whose corner node (2, 0, 2) alone is above: one triangle, from cell
    // (1, 0, 1), index 5, facing away from that corner.
    std::vector<float> v(27, 0.0f);
    v[2 + 3 * (0 + 3 * 2)] = 2.0f;
    mesh_info* g = unif({3, 3, 3}, 1.0f);
    const Result r = iso_test::isosurf(g, v.data(), DTYPE_FLOAT, 1.0, true);
    ASSERT_EQ(r.rc, 1);
    ASSERT_EQ(r.ntris, 1);
    EXPECT_EQ(r.counts, std::vector<int64_t>{1});
    EXPECT_EQ(r.maps[0], std::vector<int64_t>{5});
    const auto p = iso_test::positions(g, r, v.data(), DTYPE_FLOAT, 1.0);
    const auto n = normal(p[r.tris[0]], p[r.tris[1]], p[r.tris[2]]);
    EXPECT_LT(
        n[0] * (2 - p[r.tris[0]][0]) + n[1] * (0 - p[r.tris[0]][1]) + n[2] * (2 - p[r.tris[0]][2]),
        0);

    // No cells: result 1 and nothing.
    for (std::vector<int64_t> dims :
         {std::vector<int64_t>{4, 4, 1}, std::vector<int64_t>{1, 4, 4}}) {
        const std::vector<float> d(16, 2.0f);
        const Result e = iso_test::isosurf(unif(dims, 1.0f), d.data(), DTYPE_FLOAT, 1.0, true);
        EXPECT_EQ(e.rc, 1);
        EXPECT_EQ(e.ntris, 0);
        EXPECT_TRUE(e.nodes.empty());
        EXPECT_EQ(e.counts, std::vector<int64_t>{0});
    }

    // A 2D grid gives segments: node 0 of a 2 x 2 grid above cuts off its corner.
    const float q[4] = {2, 0, 0, 0};
    const Result l = iso_test::isosurf(unif({2, 2}, 1.0f), q, DTYPE_FLOAT, 1.0, true);
    ASSERT_EQ(l.rc, 1);
    EXPECT_EQ(l.ntris, 0);
    ASSERT_EQ(l.nlines, 1);
    EXPECT_EQ((std::set<Edge>{l.nodes[l.lines[0]], l.nodes[l.lines[1]]}),
              (std::set<Edge>{{0, 1}, {0, 2}}));
    EXPECT_EQ(l.maps[0], std::vector<int64_t>{0});
}

TEST_F(Isosurface, StructuredCellsWithoutAValueAreSkippedButTheirEdgesServeNeighbours) {
    // 3 x 2 x 2 nodes, two cells along x, crossed by y = 0.5. Node (0, 0, 0) belongs to cell 0
    // only; the edges of the shared face still get their nodes from cell 1.
    std::vector<double> y;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) y.push_back(j);
    mesh_info* g = unif({3, 2, 2}, 1.0f);
    struct Case {
        const char* what;
        double node0;
        int null_flag;
        double null_value;
        std::vector<int64_t> map;
        size_t nodes;
    } cases[] = {
        {"plain", 0.0, 0, -1.0, {0, 0, 1, 1}, 6},
        {"null node", -1.0, 1, -1.0, {1, 1}, 4},
        {"NaN node, no null flag", std::nan(""), 0, -1.0, {1, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> v = y;
        v[0] = c.node0;
        const Result r =
            iso_test::isosurf(g, v.data(), DTYPE_DOUBLE, 0.5, true, c.null_flag, &c.null_value);
        ASSERT_EQ(r.rc, 1);
        EXPECT_EQ(r.maps[0], c.map);
        EXPECT_EQ(r.nodes.size(), c.nodes);
    }
}

}  // namespace
