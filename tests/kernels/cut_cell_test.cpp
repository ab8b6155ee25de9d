// The cut of cell-set meshes through UTILcut: kept measures of every cell type against the
// analytic ones, both sides adding up to the whole, nodes at the level, nulls and NaN, several
// sets sharing edges, cell maps, second-order sets through their tessellation, and the failure
// and stop paths leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/cut_tables.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/cut_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

using kt_test::CutOut;
using kt_test::P3;

constexpr float kNaNCut = std::numeric_limits<float>::quiet_NaN();

using MeshSpec = kt_test::MeshSpec;

// Lattice of (n + 1)^dim nodes over the unit square or cube, node (i, j, k) at
// i + (n + 1) (j + (n + 1) k).
struct Lattice {
    int n;
    int64_t id(int i, int j, int k = 0) const { return i + (n + 1) * (j + int64_t{n + 1} * k); }
};

MeshSpec lattice_nodes(int n, int dim) {
    MeshSpec m;
    m.nspace = dim;
    const double h = 1.0 / n;
    for (int k = 0; k <= (dim == 3 ? n : 0); ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) m.nodes.push_back({i * h, j * h, k * h});
    return m;
}

// The unit cube in n^3 cubes, each split as the cell type needs.
MeshSpec cube_mesh(const std::string& type, int n) {
    MeshSpec m = lattice_nodes(n, 3);
    const Lattice L{n};
    MeshSpec::Set set{type, {}, 0};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Corner by bits (x, y, z).
                auto c = [&](int b) { return L.id(i + (b & 1), j + ((b >> 1) & 1), k + (b >> 2)); };
                std::vector<std::vector<int64_t>> cells;
                if (type == "Hex") {
                    cells.push_back({c(4), c(5), c(7), c(6), c(0), c(1), c(3), c(2)});
                } else if (type == "Tet") {
                    // Six tetrahedra along the diagonal 0 - 7, one per order of the axes, each
                    // turned like the cell library's (an even order of the axes turns the
                    // other way unless its middle corners swap).
                    const int perms[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4},
                                             {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
                    const bool even[6] = {true, false, false, true, true, false};
                    for (int q = 0; q < 6; ++q) {
                        const auto& p = perms[q];
                        if (even[q])
                            cells.push_back({c(0), c(p[0] | p[1]), c(p[0]), c(7)});
                        else
                            cells.push_back({c(0), c(p[0]), c(p[0] | p[1]), c(7)});
                    }
                } else if (type == "Prism") {
                    cells.push_back({c(4), c(5), c(7), c(0), c(1), c(3)});
                    cells.push_back({c(4), c(7), c(6), c(0), c(3), c(2)});
                } else if (type == "Pyr") {
                    const double h = 1.0 / n;
                    const int64_t apex = m.node({(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h});
                    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
                    for (const auto& f : faces)
                        cells.push_back({apex, c(f[0]), c(f[1]), c(f[2]), c(f[3])});
                }
                for (const auto& cell : cells) {
                    set.connect.insert(set.connect.end(), cell.begin(), cell.end());
                    ++set.ncells;
                }
            }
    m.sets.push_back(set);
    return m;
}

// The unit square in n^2 squares: quadrilaterals, two triangles each, or the lattice's rows
// as line segments.
MeshSpec square_mesh(const std::string& type, int n) {
    MeshSpec m = lattice_nodes(n, 2);
    const Lattice L{n};
    MeshSpec::Set set{type, {}, 0};
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i < n; ++i) {
            std::vector<std::vector<int64_t>> cells;
            if (type == "Line") cells.push_back({L.id(i, j), L.id(i + 1, j)});
            if (j < n && type == "Quad")
                cells.push_back({L.id(i, j), L.id(i + 1, j), L.id(i + 1, j + 1), L.id(i, j + 1)});
            if (j < n && type == "Tri") {
                cells.push_back({L.id(i, j), L.id(i + 1, j), L.id(i + 1, j + 1)});
                cells.push_back({L.id(i, j), L.id(i + 1, j + 1), L.id(i, j + 1)});
            }
            for (const auto& cell : cells) {
                set.connect.insert(set.connect.end(), cell.begin(), cell.end());
                ++set.ncells;
            }
        }
    m.sets.push_back(set);
    return m;
}

class CutCells : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
    }
    void TearDown() override {
        for (mesh_info* m : records) FLDfree_mesh_info(m);
        ARRtest_fail_nth(0);
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    mesh_info* record(const MeshSpec& spec) {
        records.push_back(kt_test::record_mesh(spec, "m" + std::to_string(records.size())));
        return records.back();
    }

    std::vector<mesh_info*> records;
};

// ---- kept measures ----

TEST_F(CutCells, LinearFieldKeepsTheAnalyticPartOfEveryCellType) {
    struct Case {
        const char* type;
        int dim;
        int expect_slot_whole;  // slot of whole cells
    } cases[] = {{"Hex", 3, CUT_SLOT_HEX},     {"Tet", 3, CUT_SLOT_TET},
                 {"Prism", 3, CUT_SLOT_PRISM}, {"Pyr", 3, CUT_SLOT_PYR},
                 {"Quad", 2, CUT_SLOT_QUAD},   {"Tri", 2, CUT_SLOT_TRI},
                 {"Line", 2, CUT_SLOT_LINE}};
    const P3 grad{1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const MeshSpec spec = c.dim == 3 ? cube_mesh(c.type, 3) : square_mesh(c.type, 3);
        mesh_info* mi = record(spec);
        ASSERT_NE(mi, nullptr);
        const auto data = kt_test::node_field(
            spec, [&](const P3& p) { return grad[0] * p[0] + grad[1] * p[1] + grad[2] * p[2]; });
        int64_t whole_cells = 0;
        for (double level : {0.45, 1.3, 2.05}) {
            SCOPED_TRACE("level " + std::to_string(level));
            double whole = 0;
            for (int side : {1, -1}) {
                CutOut r;
                r.run(mi, data.data(), DTYPE_FLOAT, level, side);
                r.expect_consistent();
                whole_cells += r.ncells[c.expect_slot_whole];
                const double got =
                    kt_test::measure(r, kt_test::out_points(mi, r, data.data(), level));
                double want;
                if (std::string(c.type) == "Line") {
                    // Segments along the rows y = j / 3 of the square.
                    want = 0;
                    for (int j = 0; j <= 3; ++j) {
                        const double x0 = level - grad[1] * j / 3.0;  // where x + 2y = level
                        want += side > 0 ? 1 - std::clamp(x0, 0.0, 1.0) : std::clamp(x0, 0.0, 1.0);
                    }
                } else {
                    const P3 n{side * grad[0], side * grad[1], c.dim == 3 ? side * grad[2] : 0.0};
                    want = kt_test::box_part(c.dim, n, side * level);
                }
                EXPECT_NEAR(got, want, 2e-5) << "side " << side;
                whole += got;
            }
            EXPECT_NEAR(whole, std::string(c.type) == "Line" ? 4.0 : 1.0, 4e-5);
        }
        EXPECT_GT(whole_cells, 0) << "cells left whole go to the slot of their type";
    }
}

// The output of a cut is a mesh whose surface is drawn: the faces of its cells that no other
// cell shares. Pieces of neighbouring cells must meet face to face (the same triangles on the
// face they share, used once from each side, in opposite directions), or the faces that do not
// meet show up as a surface inside the field and bend the normals of the cut face where they
// touch it. Of a linear field over the unit cube the surface is then exactly the cube's faces
// on the kept side and the flat cut, every face looking out of the kept part.
TEST_F(CutCells, PiecesOfNeighbouringCellsMeetFaceToFace) {
    const P3 grad{0.37, 0.61, 0.7};
    const double norm = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
    for (const char* type : {"Hex", "Tet", "Prism", "Pyr"}) {
        SCOPED_TRACE(type);
        const MeshSpec spec = cube_mesh(type, 5);
        mesh_info* mi = record(spec);
        ASSERT_NE(mi, nullptr);
        auto field = [&](const P3& p) { return grad[0] * p[0] + grad[1] * p[1] + grad[2] * p[2]; };
        const auto data = kt_test::node_field(spec, field);
        for (double level : {0.433, 0.851}) {
            for (int side : {1, -1}) {
                SCOPED_TRACE("level " + std::to_string(level) + " side " + std::to_string(side));
                CutOut r;
                r.run(mi, data.data(), DTYPE_FLOAT, level, side);
                r.expect_consistent();
                const auto p = kt_test::out_points(mi, r, data.data(), level);
                // Faces by their sorted nodes: the outward corner lists of every use.
                std::map<std::vector<int64_t>, std::vector<std::vector<int64_t>>> faces;
                for (int s = 0; s <= CUT_SLOT_HEX; ++s) {
                    const fld::ShapeInfo& sh = fld::shape_info(cut_slot_kind(s).shape);
                    for (int64_t m = 0; m < r.ncells[s]; ++m) {
                        const auto cell = r.cell(s, m);
                        if (s == CUT_SLOT_TET) {
                            EXPECT_LT(kt_test::tet_signed(p[cell[0]], p[cell[1]], p[cell[2]],
                                                          p[cell[3]]),
                                      0)
                                << "a tetrahedron turned inside out";
                        }
                        for (int f = 0; f < sh.nfaces; ++f) {
                            std::vector<int64_t> corners;
                            for (int k = 0; k < sh.face[f].ncorners; ++k)
                                corners.push_back(cell[sh.face[f].corners[k]]);
                            std::vector<int64_t> key = corners;
                            std::sort(key.begin(), key.end());
                            faces[key].push_back(corners);
                        }
                    }
                }
                int inner = 0, on_box = 0, on_cut = 0;
                double cut_area = 0;
                for (const auto& [key, uses] : faces) {
                    ASSERT_LE(uses.size(), 2u) << "a face of three cells";
                    const std::vector<int64_t>& c = uses[0];
                    // Outward normal of the face (its first corners; the faces are flat).
                    const P3 &a = p[c[0]], &b = p[c[1]], &d = p[c[2]];
                    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const P3 v{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                    const P3 nrm{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
                    if (uses.size() == 2) {
                        // Shared: the same corners in the other direction.
                        std::vector<int64_t> back(uses[1].rbegin(), uses[1].rend());
                        auto at = std::find(back.begin(), back.end(), c[0]);
                        ASSERT_NE(at, back.end());
                        std::rotate(back.begin(), at, back.end());
                        EXPECT_EQ(back, c) << "a shared face used twice in one direction";
                        ++inner;
                        continue;
                    }
                    bool cut = true;
                    for (int64_t n : c) cut = cut && std::fabs(field(p[n]) - level) < 1e-5;
                    int axis = -1;
                    for (int x = 0; x < 3; ++x) {
                        bool flat = true;
                        for (int64_t n : c) flat = flat && std::fabs(p[n][x] - p[c[0]][x]) < 1e-6;
                        const double at_x = p[c[0]][x];
                        if (flat && (std::fabs(at_x) < 1e-6 || std::fabs(at_x - 1) < 1e-6))
                            axis = x;
                    }
                    if (cut) {
                        ++on_cut;
                        // Looking out of the kept part, down the field for side 1.
                        const double along = (nrm[0] * grad[0] + nrm[1] * grad[1] +
                                              nrm[2] * grad[2]);
                        EXPECT_LT(side * along, 0) << "a cut face looking into the kept part";
                        double area = 0;
                        for (size_t k = 1; k + 1 < c.size(); ++k)
                            area += kt_test::tri_area(p[c[0]], p[c[k]], p[c[k + 1]]);
                        cut_area += area;
                    } else if (axis >= 0) {
                        ++on_box;
                        const double out = p[c[0]][axis] < 0.5 ? -1 : 1;
                        EXPECT_GT(out * nrm[axis], 0) << "a box face looking inwards";
                    } else {
                        ADD_FAILURE() << "a face inside the field that no other cell shares";
                    }
                }
                EXPECT_GT(inner, 0);
                EXPECT_GT(on_box, 0);
                EXPECT_GT(on_cut, 0);
                // The cut covers the plane's section of the cube once: its area is the
                // derivative of the kept volume along the level.
                const P3 n1{grad[0] / norm, grad[1] / norm, grad[2] / norm};
                const double h = 1e-4;
                const double section =
                    (kt_test::box_part(3, n1, (level - h) / norm) -
                     kt_test::box_part(3, n1, (level + h) / norm)) /
                    (2 * h / norm);
                EXPECT_NEAR(cut_area, section, 1e-3);
            }
        }
    }
}

TEST_F(CutCells, WholeMeshOnOneSideIsCopiedOrDropped) {
    const MeshSpec spec = cube_mesh("Hex", 2);
    mesh_info* mi = record(spec);
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });

    CutOut above;
    above.run(mi, data.data(), DTYPE_FLOAT, -1.0, 1, 0, nullptr, 1);
    above.expect_consistent();
    EXPECT_EQ(above.nkept, 27);
    EXPECT_EQ(above.nnew, 0);
    for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(above.ncells[s], s == CUT_SLOT_HEX ? 8 : 0);
    // Every node kept in order: the connectivity comes back as it went in.
    EXPECT_EQ(std::vector<int64_t>(above.connect[CUT_SLOT_HEX], above.connect[CUT_SLOT_HEX] + 64),
              spec.sets[0].connect);
    EXPECT_EQ(above.map_counts[CUT_SLOT_HEX], 8);
    for (int64_t m = 0; m < 8; ++m) EXPECT_EQ(above.map_lists[CUT_SLOT_HEX][m], m);

    CutOut below;
    below.run(mi, data.data(), DTYPE_FLOAT, 9.0, 1);
    below.expect_consistent();
    EXPECT_EQ(below.nkept, 0);
    EXPECT_EQ(below.nnew, 0);
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        EXPECT_EQ(below.ncells[s], 0);
        EXPECT_EQ(below.connect[s], nullptr);
    }
}

// A node exactly at the level is kept on both sides; for side -1 no cell uses it and the cells
// around it get new nodes on its edges, placed at its position.
TEST_F(CutCells, NodeAtTheLevelIsKeptOnBothSidesButIsAVertexOnlyForSidePlusOne) {
    MeshSpec spec;
    for (const P3& p : {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}}) spec.node(p);
    spec.sets.push_back({"Tet", {0, 1, 2, 3}, 1});
    mesh_info* mi = record(spec);
    const float data[] = {0.5f, 0.0f, 1.0f, 1.0f};

    CutOut up;
    up.run(mi, data, DTYPE_FLOAT, 0.5, 1);
    up.expect_consistent();
    EXPECT_EQ(up.nkept, 3);
    EXPECT_EQ(std::vector<int64_t>(up.kept, up.kept + 4), (std::vector<int64_t>{0, -1, 1, 2}));
    bool uses_node0 = false;
    for (int64_t k = 0; k < up.size[CUT_SLOT_TET]; ++k)
        uses_node0 |= up.connect[CUT_SLOT_TET][k] == 0;
    EXPECT_TRUE(uses_node0);

    CutOut down;
    down.run(mi, data, DTYPE_FLOAT, 0.5, -1);
    down.expect_consistent();
    EXPECT_EQ(down.nkept, 2);
    EXPECT_EQ(std::vector<int64_t>(down.kept, down.kept + 4), (std::vector<int64_t>{0, 1, -1, -1}));
    for (int64_t k = 0; k < down.size[CUT_SLOT_TET]; ++k)
        EXPECT_NE(down.connect[CUT_SLOT_TET][k], 0);
    const auto p = kt_test::out_points(mi, down, data, 0.5);
    int at_node0 = 0;
    for (int64_t e = 0; e < down.nnew; ++e)
        if (down.min_node[e] == 0) {
            ++at_node0;
            EXPECT_EQ(p[static_cast<size_t>(down.nkept + e)], (P3{0, 0, 0}));
        }
    EXPECT_EQ(at_node0, 1);  // edge 0-1; node 0's other edges lead to nodes above
}

// ---- nulls and NaN ----

TEST_F(CutCells, NullAndNotANumberNodesTakeTheirCellsOutOnBothSides) {
    // Two hexahedra side by side; node 0 belongs to the first only.
    MeshSpec spec;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) spec.node({double(i), double(j), double(k)});
    auto id = [](int i, int j, int k) { return int64_t{i + 3 * (j + 2 * k)}; };
    std::vector<int64_t> connect;
    for (int i = 0; i < 2; ++i)
        for (int64_t v : {id(i, 0, 1), id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1), id(i, 0, 0),
                          id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0)})
            connect.push_back(v);
    spec.sets.push_back({"Hex", connect, 2});
    mesh_info* mi = record(spec);
    std::vector<float> data;
    for (const P3& p : spec.nodes) data.push_back(static_cast<float>(p[0] + 0.25 * p[2]));

    struct Case {
        const char* what;
        float node0;
        int null_flag;
        bool first_cell_out;
        bool node0_kept_up;  // node 0 in the kept nodes of side +1
    } cases[] = {
        {"null value, null flag set", -5.0f, 1, true, false},
        {"null value without the flag is a value", -5.0f, 0, false, false},
        {"NaN with the null flag", kNaNCut, 1, true, false},
        {"NaN without the null flag", kNaNCut, 0, true, false},
        {"ordinary value", 3.0f, 1, false, true},
    };
    const float null_value = -5.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data[0] = c.node0;
        for (int side : {1, -1}) {
            SCOPED_TRACE("side " + std::to_string(side));
            CutOut r;
            r.run(mi, data.data(), DTYPE_FLOAT, 0.9, side, c.null_flag, &null_value, 1);
            r.expect_consistent();
            int64_t from_first = 0;
            for (int s = 0; s < CUT_NSLOTS; ++s)
                for (int64_t m = 0; m < r.map_counts[s]; ++m) from_first += r.map_lists[s][m] == 0;
            EXPECT_EQ(from_first == 0, c.first_cell_out);
            if (side > 0) {
                EXPECT_EQ(r.kept[0] >= 0, c.node0_kept_up);
            }
            if (std::isnan(c.node0) || (c.null_flag && c.node0 == null_value)) {
                EXPECT_EQ(r.kept[0] >= 0, c.node0_kept_up) << "a null or NaN node is never kept";
                for (int64_t e = 0; e < r.nnew; ++e) EXPECT_NE(r.min_node[e], 0);
            }
        }
    }
}

TEST_F(CutCells, NotANumberInsideATetMeshLeavesAHoleAndNoBrokenCells) {
    const MeshSpec spec = cube_mesh("Tet", 2);
    mesh_info* mi = record(spec);
    auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });
    const int64_t centre = Lattice{2}.id(1, 1, 1);
    data[static_cast<size_t>(centre)] = kNaNCut;
    for (int side : {1, -1}) {
        SCOPED_TRACE("side " + std::to_string(side));
        CutOut r;
        r.run(mi, data.data(), DTYPE_FLOAT, 1.4, side, 0, nullptr, 1);
        r.expect_consistent();
        EXPECT_EQ(r.kept[centre], -1);
        for (int64_t e = 0; e < r.nnew; ++e) {
            EXPECT_NE(r.min_node[e], centre);
            EXPECT_NE(r.max_node[e], centre);
        }
        // No output cell comes from a tetrahedron around the centre; the others are cut.
        const auto& connect = spec.sets[0].connect;
        EXPECT_GT(r.ncells[CUT_SLOT_TET], 0);
        for (int s = 0; s < CUT_NSLOTS; ++s)
            for (int64_t m = 0; m < r.map_counts[static_cast<size_t>(s)]; ++m) {
                const auto first = connect.begin() + 4 * r.map_lists[s][m];
                EXPECT_EQ(std::find(first, first + 4, centre), first + 4);
            }
    }
}

// No value is at, above or below a NaN level: nothing is kept on either side, and no cell may
// come back naming nodes that were not kept.
TEST_F(CutCells, NotANumberLevelKeepsNothingOnEitherSide) {
    const MeshSpec spec = cube_mesh("Hex", 2);
    mesh_info* mi = record(spec);
    const auto floats = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });
    const std::vector<int32_t> ints(floats.begin(), floats.end());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int side : {1, -1}) {
        for (int type : {DTYPE_FLOAT, DTYPE_INT}) {
            SCOPED_TRACE("side " + std::to_string(side) + " type " + std::to_string(type));
            CutOut r;
            r.run(mi, type == DTYPE_FLOAT ? static_cast<const void*>(floats.data()) : ints.data(),
                  type, nan, side, 0, nullptr, 1);
            r.expect_consistent();
            EXPECT_EQ(r.nkept, 0);
            EXPECT_EQ(r.nnew, 0);
            for (int s = 0; s < CUT_NSLOTS; ++s) EXPECT_EQ(r.ncells[s], 0) << "slot " << s;
        }
    }
}

// ---- several sets ----

TEST_F(CutCells, SetsShareNewNodesAndMapTheirOwnCells) {
    // A hexahedron over x in [0, 1] and the cube x in [1, 2] in tetrahedra, split into two sets;
    // the face x = 1 is shared.
    MeshSpec spec;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) spec.node({double(i), double(j), double(k)});
    auto id = [](int i, int j, int k) { return int64_t{i + 3 * (j + 2 * k)}; };
    auto c = [&](int b) { return id(1 + (b & 1), (b >> 1) & 1, b >> 2); };
    const int perms[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
    std::vector<int64_t> tets[2];
    for (int t = 0; t < 6; ++t)
        for (int64_t v : {c(0), c(perms[t][0]), c(perms[t][0] | perms[t][1]), c(7)})
            tets[t / 3].push_back(v);
    spec.sets.push_back({"Tet", tets[0], 3});
    spec.sets.push_back({"Hex",
                         {id(0, 0, 1), id(1, 0, 1), id(1, 1, 1), id(0, 1, 1), id(0, 0, 0),
                          id(1, 0, 0), id(1, 1, 0), id(0, 1, 0)},
                         1});
    spec.sets.push_back({"Tet", tets[1], 3});
    mesh_info* mi = record(spec);
    // Cut along y + 0.3 z = 0.5: every edge in y is cut, the shared face's among them.
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[1] + 0.3 * p[2]; });

    CutOut r;
    r.run(mi, data.data(), DTYPE_FLOAT, 0.5, 1, 0, nullptr, 3);
    r.expect_consistent();
    // Distinct cut edges of the mesh: 6 in y (3 per z plane) and 3 face diagonals of the tets.
    std::set<std::pair<int64_t, int64_t>> cut;
    for (const auto& s : spec.sets)
        for (size_t k = 0; k < s.connect.size(); k += s.type == "Hex" ? 8 : 4) {
            const size_t nv = s.type == "Hex" ? 8 : 4;
            for (size_t a = 0; a < nv; ++a)
                for (size_t b = a + 1; b < nv; ++b) {
                    const int64_t u = s.connect[k + a], v = s.connect[k + b];
                    if ((data[u] >= 0.5f) != (data[v] >= 0.5f))
                        cut.insert({std::min(u, v), std::max(u, v)});
                }
        }
    // (The loop above pairs every two vertices of a cell, so it holds more than the mesh edges;
    // each reported edge must be among them.)
    std::set<std::pair<int64_t, int64_t>> got;
    for (int64_t e = 0; e < r.nnew; ++e) got.insert({r.min_node[e], r.max_node[e]});
    EXPECT_EQ(static_cast<size_t>(r.nnew), got.size());
    for (const auto& e : got) EXPECT_TRUE(cut.count(e)) << e.first << "-" << e.second;
    // The two y edges of the shared face are reached from the hexahedron and from both tet
    // sets, yet named once.
    EXPECT_TRUE(got.count({id(1, 0, 0), id(1, 1, 0)}));
    EXPECT_TRUE(got.count({id(1, 0, 1), id(1, 1, 1)}));

    // Slot lists collect the sets in order; each set's map names cells of its own.
    const int64_t ncells[3] = {3, 1, 3};
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        int64_t total = 0;
        for (int set = 0; set < 3; ++set) {
            const int64_t n = r.map_counts[static_cast<size_t>(set * CUT_NSLOTS + s)];
            total += n;
            for (int64_t m = 0; m < n; ++m) {
                const int64_t cell = r.map_lists[static_cast<size_t>(set * CUT_NSLOTS + s)][m];
                EXPECT_GE(cell, 0);
                EXPECT_LT(cell, ncells[set]);
            }
        }
        EXPECT_EQ(total, r.ncells[s]) << "slot " << s;
    }
    EXPECT_GT(r.map_counts[0 * CUT_NSLOTS + CUT_SLOT_TET], 0);
    EXPECT_GT(r.map_counts[1 * CUT_NSLOTS + CUT_SLOT_TET], 0);
    EXPECT_GT(r.map_counts[2 * CUT_NSLOTS + CUT_SLOT_TET], 0);
    const double got_volume = kt_test::measure(r, kt_test::out_points(mi, r, data.data(), 0.5));
    EXPECT_NEAR(got_volume, 2 * kt_test::box_part(3, P3{0, 1, 0.3}, 0.5), 1e-5);
}

TEST_F(CutCells, SetWithoutACutKernelContributesNothing) {
    MeshSpec spec = cube_mesh("Tet", 1);
    spec.sets.push_back(spec.sets[0]);
    mesh_info* mi = record(spec);
    mi->cell_methods[1].cut_cell = nullptr;
    mi->cell_methods[1].alt_cut_cell = nullptr;
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0]; });
    CutOut r;
    ERRcapture_start();
    r.run(mi, data.data(), DTYPE_FLOAT, 0.5, 1, 0, nullptr, 2);
    EXPECT_TRUE(ERRcapture_stop().empty());
    r.expect_consistent();
    EXPECT_GT(r.ncells[CUT_SLOT_TET], 0);
    for (int s = 0; s < CUT_NSLOTS; ++s) {
        EXPECT_EQ(r.map_counts[static_cast<size_t>(CUT_NSLOTS + s)], 0);
        EXPECT_EQ(r.map_lists[static_cast<size_t>(CUT_NSLOTS + s)], nullptr);
        EXPECT_NE(r.map_lists[static_cast<size_t>(s)], nullptr);
    }
}

// ---- second-order sets ----

// A 50 x 50 grid of 8-node quadrilaterals on a lattice of half steps: 2500 cells, cut through
// their tessellation in chunks of 1024, 1024 and 452.
TEST_F(CutCells, SecondOrderSetsAreCutThroughTheirTessellation) {
    struct Case {
        const char* type;
        int n;
        int dim;
    } cases[] = {{"Quad2", 50, 2}, {"Hex2", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int m = 2 * c.n;  // lattice steps
        MeshSpec spec = lattice_nodes(m, c.dim);
        const Lattice L{m};
        MeshSpec::Set set{c.type, {}, 0};
        for (int k = 0; k < (c.dim == 3 ? c.n : 1); ++k)
            for (int j = 0; j < c.n; ++j)
                for (int i = 0; i < c.n; ++i) {
                    const int x = 2 * i, y = 2 * j, z = 2 * k;
                    std::vector<int64_t> cell;
                    if (c.dim == 2) {
                        cell = {L.id(x, y),         L.id(x + 2, y), L.id(x + 2, y + 2),
                                L.id(x, y + 2),     L.id(x + 1, y), L.id(x + 2, y + 1),
                                L.id(x + 1, y + 2), L.id(x, y + 1)};
                    } else {
                        // Corners as the first-order hexahedra above, then the mid-edge nodes
                        // 0-1 1-2 2-3 3-0, 4-5 5-6 6-7 7-4, 0-4 1-5 2-6 3-7.
                        const int corner[8][3] = {{0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2},
                                                  {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
                        const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
                        for (const auto& q : corner)
                            cell.push_back(L.id(x + q[0], y + q[1], z + q[2]));
                        for (const auto& e : edges)
                            cell.push_back(L.id(x + (corner[e[0]][0] + corner[e[1]][0]) / 2,
                                                y + (corner[e[0]][1] + corner[e[1]][1]) / 2,
                                                z + (corner[e[0]][2] + corner[e[1]][2]) / 2));
                    }
                    set.connect.insert(set.connect.end(), cell.begin(), cell.end());
                    ++set.ncells;
                }
        spec.sets.push_back(set);
        mesh_info* mi = record(spec);
        const int64_t ncells = mi->ncells[0];
        const int64_t* connect = kt_kernels::mesh_set_connect(mi, 0);
        const auto data =
            kt_test::node_field(spec, [](const P3& p) { return p[0] + 2 * p[1] + 3 * p[2]; });
        const double level = 1.3;
        CutOut r;
        r.run(mi, data.data(), DTYPE_FLOAT, level, 1, 0, nullptr, 1);
        r.expect_consistent();
        const double got = kt_test::measure(r, kt_test::out_points(mi, r, data.data(), level));
        const P3 n{1, 2, c.dim == 3 ? 3.0 : 0.0};
        EXPECT_NEAR(got, kt_test::box_part(c.dim, n, level), 5e-5);
        // Output cells are first-order pieces; their maps name second-order cells.
        for (int s = 0; s < CUT_NSLOTS; ++s) {
            EXPECT_EQ(r.map_counts[static_cast<size_t>(s)], r.ncells[s]);
            for (int64_t k = 0; k < r.map_counts[static_cast<size_t>(s)]; ++k) {
                ASSERT_GE(r.map_lists[s][k], 0);
                ASSERT_LT(r.map_lists[s][k], ncells);
                if (k > 0) {
                    ASSERT_GE(r.map_lists[s][k], r.map_lists[s][k - 1]);
                }
            }
        }
        EXPECT_EQ(r.map_lists[c.dim == 2 ? CUT_SLOT_TRI : CUT_SLOT_TET]
                             [r.ncells[c.dim == 2 ? CUT_SLOT_TRI : CUT_SLOT_TET] - 1],
                  ncells - 1);
        // The caller's record is as it was.
        EXPECT_EQ(mi->ncells[0], ncells);
        EXPECT_EQ(mi->connect[0], connect);
        EXPECT_EQ(mi->cell_nnodes[0], c.dim == 2 ? 8 : 20);
    }
}

// ---- failure and stop ----

TEST_F(CutCells, EveryFailedAllocationFailsTheCutAndLeavesNothingBehind) {
    MeshSpec spec = cube_mesh("Hex", 2);
    MeshSpec quad2 = cube_mesh("Tet", 2);
    spec.sets.push_back(quad2.sets[0]);
    mesh_info* mi = record(spec);
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + 2 * p[2]; });
    {
        CutOut warm;  // fills the record's caches
        warm.run(mi, data.data(), DTYPE_FLOAT, 1.7, 1, 0, nullptr, 2);
        ASSERT_EQ(warm.result, 1);
    }
    const int64_t live = ARRtest_live_blocks();
    int failures = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        CutOut r;
        ERRcapture_start();
        ARRtest_fail_nth(n);
        r.run(mi, data.data(), DTYPE_FLOAT, 1.7, 1, 0, nullptr, 2);
        ARRtest_fail_nth(0);
        ERRcapture_stop();
        if (r.result == 1) break;
        ++failures;
        EXPECT_EQ(r.result, 0);
        r.expect_empty();
        EXPECT_EQ(ARRtest_live_blocks(), live);
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(failures, 10);
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

TEST_F(CutCells, StopAtAProgressCheckLeavesNothingBehind) {
    const MeshSpec spec = cube_mesh("Tet", 5);  // 750 cells: checks before cells 256 and 513
    mesh_info* mi = record(spec);
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });
    {
        CutOut warm;
        OMstatus_record_start();
        warm.run(mi, data.data(), DTYPE_FLOAT, 1.5, -1, 0, nullptr, 1);
        const auto checks = OMstatus_record_stop();
        ASSERT_EQ(warm.result, 1);
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(checks[0].percent, static_cast<int>(256 * static_cast<float>(100.0 / 750)));
    }
    const int64_t live = ARRtest_live_blocks();
    for (int at : {1, 2}) {
        SCOPED_TRACE("stop at check " + std::to_string(at));
        CutOut r;
        OMstatus_test_stop_at(at);
        r.run(mi, data.data(), DTYPE_FLOAT, 1.5, -1, 0, nullptr, 1);
        OMstatus_test_reset();
        EXPECT_EQ(r.result, 0);
        r.expect_empty();
        EXPECT_EQ(OMstatus_range_depth(), 0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
    }
}

TEST_F(CutCells, BadInputFailsWithAReport) {
    MeshSpec spec;
    for (const P3& p : {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}}) spec.node(p);
    spec.sets.push_back({"Tet", {0, 1, 2, 3, 0, 1, 2, 99}, 2});
    mesh_info* mi = record(spec);
    const float data[] = {0, 1, 2, 3};
    CutOut r;
    ERRcapture_start();
    r.run(mi, data, DTYPE_FLOAT, 1.5, 1);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
              std::vector<std::string>{"UTILcut: cell node outside the mesh"});
    EXPECT_EQ(r.result, 0);
    r.expect_empty();

    CutOut unknown;
    ERRcapture_start();
    unknown.run(mi, data, 7, 1.5, 1);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
              std::vector<std::string>{"UTILthreshold_scalar: unknown data type"});
    EXPECT_EQ(unknown.result, 0);
    unknown.expect_empty();
}

// ---- node map ----

TEST(CutNodeMap, EachTypeComparesInDoubleAndNullsInItsOwnType) {
    struct Case {
        const char* what;
        int type;
        std::vector<double> values;  // stored in the type
        double level;
        int side;
        int null_flag;
        double null_value;
        std::vector<int64_t> map;
    } cases[] = {
        {"char is signed", DTYPE_CHAR, {-1, 5, -100}, 0, 1, 0, 0, {-1, 0, -1}},
        {"byte is unsigned", DTYPE_BYTE, {255, 1, 0}, 100, 1, 0, 0, {0, -1, -1}},
        {"short below", DTYPE_SHORT, {-300, 300, 7}, 7, -1, 0, 0, {0, -1, 1}},
        {"int null", DTYPE_INT, {4, 9, 4}, 3, 1, 1, 4, {-1, 0, -1}},
        {"long beyond 2^53",
         DTYPE_LONG,
         {9007199254740993.0, 1, 2},
         9007199254740992.0,
         1,
         0,
         0,
         {0, -1, -1}},
        {"float NaN fails both sides", DTYPE_FLOAT, {NAN, 1, 2}, 1.5, -1, 0, 0, {-1, 0, -1}},
        {"float NaN null value nulls all", DTYPE_FLOAT, {0, 1, 2}, 1.5, 1, 1, NAN, {-1, -1, -1}},
        {"double level equal on side +1", DTYPE_DOUBLE, {1.5, 1, 2}, 1.5, 1, 0, 0, {0, -1, 1}},
        {"double level equal on side -1", DTYPE_DOUBLE, {1.5, 1, 2}, 1.5, -1, 0, 0, {0, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes(c.values.size() * 8), null(8);
        DTYPEdispatch(c.type, nullptr, [&]<typename T>() {
            for (size_t i = 0; i < c.values.size(); ++i) {
                // The long case needs its exact integer, not the double's.
                const T v = std::is_same_v<T, int64_t> && i == 0 ? T(9007199254740993LL)
                                                                 : static_cast<T>(c.values[i]);
                std::memcpy(&bytes[i * sizeof(T)], &v, sizeof(T));
            }
            const T nv = static_cast<T>(c.null_value);
            std::memcpy(null.data(), &nv, sizeof(T));
        });
        std::vector<int64_t> map(c.values.size(), 77);
        int64_t kept = 0;
        for (int64_t m : c.map) kept += m >= 0;
        EXPECT_EQ(UTILcut_node_map(static_cast<int64_t>(c.values.size()), c.type, bytes.data(),
                                   c.null_flag, null.data(), c.level, c.side, map.data()),
                  kept);
        EXPECT_EQ(map, c.map);
    }
    std::vector<int64_t> untouched(1, 77);
    const int32_t v = 1;
    ERRcapture_start();
    EXPECT_EQ(UTILcut_node_map(1, 7, &v, 0, nullptr, 0, 1, untouched.data()), 0);
    EXPECT_TRUE(ERRcapture_stop().empty());
    EXPECT_EQ(untouched[0], 77);
}

}  // namespace
