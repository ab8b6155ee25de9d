// External faces of volume cells (counts, orientation, faces between cell sets, degenerate
// cells, bad input, stops) and boundary and feature edges of surface cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/kernels/face_ext.h"
#include "tests/kernels/iso_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The face definitions of a cell type as the platform gives them.
struct FxDefs {
    int nfaces = 0;
    std::vector<int> nnodes, corners;
    std::vector<int64_t> nodes;
    int cell_nnodes = 0;
};

// What an extraction handed over for one set, copied out and released.
struct FxKind {
    int nnodes = 0;
    std::vector<int64_t> connect, cells;
};
struct FxResult {
    int rc = -1;
    int nkinds = -1;
    std::vector<FxKind> kinds;
};

// One set's input for a call over several sets.
struct FxSetIn {
    const FxDefs* defs;
    std::vector<int64_t> connect;
};

std::vector<FxResult> fx_extract(int64_t nnodes, const std::vector<FxSetIn>& in,
                                 int max_kinds = 256) {
    const size_t n = in.size();
    std::vector<int> nkinds(n, -1);
    std::vector<std::vector<int64_t>> counts(n, std::vector<int64_t>(256, -1)),
        sizes(n, std::vector<int64_t>(256, -1));
    std::vector<std::vector<int>> kind_nn(n, std::vector<int>(256, -1));
    std::vector<std::vector<int64_t*>> cells(n, std::vector<int64_t*>(256, nullptr)),
        conn(n, std::vector<int64_t*>(256, nullptr));
    std::vector<UTILface_set> sets;
    for (size_t s = 0; s < n; ++s) {
        const FxDefs& d = *in[s].defs;
        sets.push_back({static_cast<int64_t>(in[s].connect.size()) / d.cell_nnodes, d.cell_nnodes,
                        in[s].connect.data(), d.nfaces, d.nnodes.data(), d.corners.data(),
                        d.nodes.data(), max_kinds, &nkinds[s], counts[s].data(), kind_nn[s].data(),
                        cells[s].data(), conn[s].data(), sizes[s].data()});
    }
    const int rc = UTILface_ext_sets(nnodes, static_cast<int32_t>(n), sets.data());
    std::vector<FxResult> out(n);
    for (size_t s = 0; s < n; ++s) {
        out[s].rc = rc;
        out[s].nkinds = nkinds[s];
        for (int k = 0; k < 256; ++k) {
            if (k < nkinds[s]) {
                FxKind kind;
                kind.nnodes = kind_nn[s][k];
                if (conn[s][k]) kind.connect.assign(conn[s][k], conn[s][k] + sizes[s][k]);
                if (cells[s][k]) kind.cells.assign(cells[s][k], cells[s][k] + counts[s][k]);
                EXPECT_EQ(static_cast<int64_t>(kind.cells.size()), counts[s][k]);
                EXPECT_EQ(sizes[s][k], counts[s][k] * kind.nnodes);
                EXPECT_EQ(conn[s][k] == nullptr, counts[s][k] == 0);
                out[s].kinds.push_back(kind);
            } else {
                EXPECT_EQ(conn[s][k], nullptr) << "a kind past the count was handed over";
            }
            ARRfree_f(conn[s][k]);
            ARRfree_f(cells[s][k]);
        }
    }
    return out;
}

FxResult fx_extract_one(int64_t nnodes, const FxDefs& defs, const std::vector<int64_t>& connect,
                        int max_kinds = 256) {
    return fx_extract(nnodes, {{&defs, connect}}, max_kinds)[0];
}

using FxPoint = std::array<double, 3>;

// Newell's normal of a polygon and its centre.
FxPoint fx_normal(const std::vector<FxPoint>& p) {
    FxPoint n{0, 0, 0};
    for (size_t i = 0; i < p.size(); ++i) {
        const FxPoint& a = p[i];
        const FxPoint& b = p[(i + 1) % p.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}
FxPoint fx_centre(const std::vector<FxPoint>& p) {
    FxPoint c{0, 0, 0};
    for (const FxPoint& q : p)
        for (int a = 0; a < 3; ++a) c[a] += q[a] / static_cast<double>(p.size());
    return c;
}

// The corners of a face of `nn` nodes (second-order faces: the first half).
int fx_ncorners(int nn) {
    return nn == 6 ? 3 : nn == 8 ? 4 : nn;
}

class FaceExt : public iso_test::Meshes {
  protected:
    // The face definitions of a cell type, through a set of that type.
    FxDefs defs(const char* type) {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
        EXPECT_EQ(FLDadd_cell_set(f, type), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
        FxDefs d;
        EXPECT_EQ(FLDget_cell_set_nnodes(set, &d.cell_nnodes), 1);
        const int *nn = nullptr, *nc = nullptr;
        const int64_t* nodes = nullptr;
        EXPECT_EQ(FLDget_cell_faces(set, &d.nfaces, &nn, &nc, &nodes), 1);
        int64_t total = 0;
        for (int i = 0; i < d.nfaces; ++i) {
            d.nnodes.push_back(nn[i]);
            d.corners.push_back(nc[i]);
            total += nn[i];
        }
        d.nodes.assign(nodes, nodes + total);
        if (d.nfaces > 0) {
            ARRfree_f(const_cast<int*>(nn));
            ARRfree_f(const_cast<int*>(nc));
            ARRfree_f(const_cast<int64_t*>(nodes));
        }
        return d;
    }

    // Every face handed over points away from its source cell: the face's normal against the
    // direction from the cell's centre to the face's centre.
    static void expect_outward(const FxResult& r, const std::vector<float>& xyz,
                               const std::vector<int64_t>& connect, int cell_nnodes) {
        for (const FxKind& k : r.kinds)
            for (size_t f = 0; f < k.cells.size(); ++f) {
                std::vector<FxPoint> face, cell;
                for (int j = 0; j < fx_ncorners(k.nnodes); ++j) {
                    const int64_t v = k.connect[f * k.nnodes + j];
                    face.push_back({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]});
                }
                for (int j = 0; j < cell_nnodes; ++j) {
                    const int64_t v = connect[k.cells[f] * cell_nnodes + j];
                    cell.push_back({xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]});
                }
                const FxPoint n = fx_normal(face), fc = fx_centre(face), cc = fx_centre(cell);
                double dot = 0;
                for (int a = 0; a < 3; ++a) dot += n[a] * (fc[a] - cc[a]);
                EXPECT_GT(dot, 0) << "face " << f << " of cell " << k.cells[f] << " faces inward";
            }
    }
};

// The directed corner edges of every face of several results: a closed surface facing one way
// has every directed edge once and its reverse once.
bool fx_closed(const std::vector<const FxResult*>& rs) {
    std::map<std::pair<int64_t, int64_t>, int> e;
    for (const FxResult* r : rs)
        for (const FxKind& k : r->kinds)
            for (size_t f = 0; f < k.cells.size(); ++f) {
                const int nc = fx_ncorners(k.nnodes);
                for (int j = 0; j < nc; ++j)
                    ++e[{k.connect[f * k.nnodes + j], k.connect[f * k.nnodes + (j + 1) % nc]}];
            }
    for (const auto& [edge, n] : e) {
        const auto back = e.find({edge.second, edge.first});
        if (n != 1 || back == e.end() || back->second != 1) return false;
    }
    return !e.empty();
}

bool fx_reported(const kt_test::Capture& cap, const std::string& routine) {
    for (const ErrRecord& e : cap.records())
        if (e.routine == routine) return true;
    return false;
}

int64_t fx_nfaces(const FxResult& r) {
    int64_t n = 0;
    for (const FxKind& k : r.kinds) n += static_cast<int64_t>(k.cells.size());
    return n;
}

TEST_F(FaceExt, CellsOfOneSet) {
    // Two unit cubes side by side along x share the face x = 1.
    const std::vector<int64_t> two_hexes = {0, 1, 4, 3, 6, 7, 10, 9, 1, 2, 5, 4, 7, 8, 11, 10};
    struct Case {
        const char* what;
        const char* type;
        int64_t nnodes;
        std::vector<int64_t> connect;
        int nkinds;
        std::vector<int> kind_nnodes;
        std::vector<int64_t> kind_faces;
    } cases[] = {
        {"two hexahedra sharing a face", "Hex", 12, two_hexes, 1, {4}, {10}},
        {"one tetrahedron", "Tet", 4, {0, 1, 2, 3}, 1, {3}, {4}},
        {"a prism: its kinds in the order its faces first name them",
         "Prism",
         6,
         {0, 1, 2, 3, 4, 5},
         2,
         {},
         {}},
        {"a pyramid", "Pyr", 5, {0, 1, 2, 3, 4}, 2, {}, {}},
        {"every face shared twice: none external", "Tet", 4, {0, 1, 2, 3, 0, 1, 2, 3}, 0, {}, {}},
        {"a face listed by three cells: the third stays",
         "Tet",
         4,
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
         1,
         {3},
         {4}},
        {"second-order hexahedron: eight-node faces", "Hex2", 20, {}, 1, {8}, {6}},
        {"no cells", "Hex", 8, {}, 0, {}, {}},
    };
    for (Case& c : cases) {
        const FxDefs d = defs(c.type);
        if (std::string(c.type) == "Hex2")
            for (int64_t v = 0; v < 20; ++v) c.connect.push_back(v);
        if (c.kind_nnodes.empty() && c.nkinds == 2) {
            // The kinds in the order of the definitions' first mention.
            for (int f = 0; f < d.nfaces; ++f)
                if (std::find(c.kind_nnodes.begin(), c.kind_nnodes.end(), d.nnodes[f]) ==
                    c.kind_nnodes.end())
                    c.kind_nnodes.push_back(d.nnodes[f]);
            for (int nn : c.kind_nnodes)
                c.kind_faces.push_back(std::count(d.nnodes.begin(), d.nnodes.end(), nn));
        }
        const FxResult r = fx_extract_one(c.nnodes, d, c.connect);
        EXPECT_EQ(r.rc, 1) << c.what;
        ASSERT_EQ(r.nkinds, c.nkinds) << c.what;
        for (int k = 0; k < r.nkinds; ++k) {
            EXPECT_EQ(r.kinds[k].nnodes, c.kind_nnodes[k]) << c.what;
            EXPECT_EQ(static_cast<int64_t>(r.kinds[k].cells.size()), c.kind_faces[k]) << c.what;
        }
    }
}

TEST_F(FaceExt, BlockOfHexahedraIsItsBoxFacingOutward) {
    const int64_t n = 5;  // nodes per axis: 4 x 4 x 4 cells
    const iso_test::GridCells g = iso_test::grid_cells("hex", n, 0.5f);
    const FxDefs d = defs("Hex");
    const FxResult r = fx_extract_one(n * n * n, d, g.connect);
    ASSERT_EQ(r.rc, 1);
    ASSERT_EQ(r.nkinds, 1);
    EXPECT_EQ(r.kinds[0].nnodes, 4);
    EXPECT_EQ(fx_nfaces(r), 6 * (n - 1) * (n - 1));
    expect_outward(r, g.xyz, g.connect, 8);
    EXPECT_TRUE(fx_closed({&r}));
    const float top = static_cast<float>(n - 1) * 0.5f;
    int64_t prev_min = -1;
    for (size_t f = 0; f < r.kinds[0].cells.size(); ++f) {
        const int64_t* v = &r.kinds[0].connect[4 * f];
        // On the box: one coordinate shared by the four corners is 0 or the top.
        bool on_box = false;
        for (int a = 0; a < 3; ++a) {
            const float x = g.xyz[3 * v[0] + a];
            bool same = x == 0 || x == top;
            for (int j = 1; j < 4; ++j) same = same && g.xyz[3 * v[j] + a] == x;
            on_box = on_box || same;
        }
        EXPECT_TRUE(on_box) << "face " << f;
        // Each face is one of its cell's, and faces come ordered by their smallest corner.
        const int64_t* cell = &g.connect[8 * r.kinds[0].cells[f]];
        for (int j = 0; j < 4; ++j) EXPECT_NE(std::find(cell, cell + 8, v[j]), cell + 8);
        const int64_t mn = *std::min_element(v, v + 4);
        EXPECT_GE(mn, prev_min);
        prev_min = mn;
    }
}

TEST_F(FaceExt, FacesBetweenCellSetsOfOneMeshAreInside) {
    // Three unit cubes along x: a hexahedron, six pyramids (apex first) round the middle cube's
    // centre, two prisms; all of one solid, each kind of cell in a set of its own.
    std::vector<float> xyz;
    auto node = [](int64_t i, int64_t j, int64_t k) { return i + 4 * (j + 2 * k); };
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i)
                for (float c : {float(i), float(j), float(k)}) xyz.push_back(c);
    const int64_t apex = 16;
    for (float c : {1.5f, 0.5f, 0.5f}) xyz.push_back(c);
    auto v = [&](int64_t x, int dx, int dy, int dz) { return node(x + dx, dy, dz); };
    std::vector<int64_t> hex = {v(0, 0, 0, 0), v(0, 1, 0, 0), v(0, 1, 1, 0), v(0, 0, 1, 0),
                                v(0, 0, 0, 1), v(0, 1, 0, 1), v(0, 1, 1, 1), v(0, 0, 1, 1)};
    iso_test::orient_cell("hex", hex.data(), xyz);
    std::vector<int64_t> pyrs;
    const int64_t q[6][4] = {{v(1, 0, 0, 0), v(1, 1, 0, 0), v(1, 1, 1, 0), v(1, 0, 1, 0)},
                             {v(1, 0, 0, 1), v(1, 1, 0, 1), v(1, 1, 1, 1), v(1, 0, 1, 1)},
                             {v(1, 0, 0, 0), v(1, 1, 0, 0), v(1, 1, 0, 1), v(1, 0, 0, 1)},
                             {v(1, 0, 1, 0), v(1, 1, 1, 0), v(1, 1, 1, 1), v(1, 0, 1, 1)},
                             {v(1, 0, 0, 0), v(1, 0, 1, 0), v(1, 0, 1, 1), v(1, 0, 0, 1)},
                             {v(1, 1, 0, 0), v(1, 1, 1, 0), v(1, 1, 1, 1), v(1, 1, 0, 1)}};
    for (const auto& f : q) {
        std::vector<int64_t> p = {apex, f[0], f[1], f[2], f[3]};
        iso_test::orient_cell("pyr", p.data(), xyz);
        pyrs.insert(pyrs.end(), p.begin(), p.end());
    }
    std::vector<int64_t> prisms;
    for (auto cell : {std::vector<int64_t>{v(2, 0, 0, 0), v(2, 1, 0, 0), v(2, 1, 1, 0),
                                           v(2, 0, 0, 1), v(2, 1, 0, 1), v(2, 1, 1, 1)},
                      std::vector<int64_t>{v(2, 0, 0, 0), v(2, 1, 1, 0), v(2, 0, 1, 0),
                                           v(2, 0, 0, 1), v(2, 1, 1, 1), v(2, 0, 1, 1)}}) {
        iso_test::orient_cell("prism", cell.data(), xyz);
        prisms.insert(prisms.end(), cell.begin(), cell.end());
    }
    const FxDefs dh = defs("Hex"), dp = defs("Pyr"), dw = defs("Prism");
    const int64_t nnodes = 17;

    const std::vector<FxResult> all = fx_extract(nnodes, {{&dh, hex}, {&dp, pyrs}, {&dw, prisms}});
    ASSERT_EQ(all[0].rc, 1);
    // The hexahedron keeps five faces, the pyramids four bases, the prisms all but the face
    // they share with the middle cube: the surface of the 3 x 1 x 1 box, closed and outward.
    EXPECT_EQ(fx_nfaces(all[0]), 5);
    EXPECT_EQ(fx_nfaces(all[1]), 4);
    EXPECT_EQ(fx_nfaces(all[2]), 4 + 3);
    EXPECT_TRUE(fx_closed({&all[0], &all[1], &all[2]}));
    expect_outward(all[0], xyz, hex, 8);
    expect_outward(all[1], xyz, pyrs, 5);
    expect_outward(all[2], xyz, prisms, 6);

    // Set by set, the faces between the sets would show as walls inside the solid.
    const FxResult alone = fx_extract_one(nnodes, dh, hex);
    EXPECT_EQ(fx_nfaces(alone), 6);
}

TEST_F(FaceExt, DegenerateCellsAndFacesMatchedByAllTheirCorners) {
    const FxDefs dh = defs("Hex"), dw = defs("Prism");
    // A prism written as a hexahedron with repeated nodes: one face collapses to an edge and is
    // no face; two become triangles, which meet a prism's triangle as the same face.
    std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0,
                              1, 0, 1, 1, 0, 0, 2, 1, 0, 2, 0, 1, 2};
    std::vector<int64_t> wedge = {0, 1, 2, 2, 3, 4, 5, 5};
    const FxResult r = fx_extract_one(9, dh, wedge);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(fx_nfaces(r), 5);
    for (const FxKind& k : r.kinds)
        for (size_t f = 0; f < k.cells.size(); ++f) {
            std::set<int64_t> distinct(k.connect.begin() + f * k.nnodes,
                                       k.connect.begin() + (f + 1) * k.nnodes);
            EXPECT_GE(distinct.size(), 3u) << "a face without area was handed over";
        }
    std::vector<int64_t> prism = {3, 4, 5, 6, 7, 8};
    iso_test::orient_cell("prism", prism.data(), xyz);
    const std::vector<FxResult> both = fx_extract(9, {{&dh, wedge}, {&dw, prism}});
    EXPECT_EQ(fx_nfaces(both[0]), 4);
    EXPECT_EQ(fx_nfaces(both[1]), 4);

    // Quadrilaterals that share their smallest corner and its two neighbours but not the
    // corner across are two faces; the same quadrilateral from another start and the other
    // way round is one.
    FxDefs quad;
    quad.nfaces = 1;
    quad.nnodes = {4};
    quad.corners = {4};
    quad.nodes = {0, 1, 2, 3};
    quad.cell_nnodes = 4;
    struct Case {
        const char* what;
        std::vector<int64_t> connect;
        int64_t faces;
    } cases[] = {
        {"different corner across", {0, 1, 5, 2, 0, 1, 6, 2}, 2},
        {"same face reversed and turned", {0, 1, 5, 2, 5, 1, 0, 2}, 0},
        {"a third cell closes the second", {0, 1, 5, 2, 0, 1, 6, 2, 2, 6, 1, 0}, 1},
        {"a quadrilateral folded onto two corners has no area", {0, 1, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        const FxResult q = fx_extract_one(7, quad, c.connect);
        EXPECT_EQ(q.rc, 1) << c.what;
        EXPECT_EQ(fx_nfaces(q), c.faces) << c.what;
    }
}

TEST_F(FaceExt, BadInputIsReportedAndHandsNothingOver) {
    const FxDefs dh = defs("Hex"), dw = defs("Prism");
    FxDefs bad_local = dh;
    bad_local.nodes[0] = 8;
    FxDefs bad_corners = dh;
    bad_corners.corners[0] = 5;
    FxDefs too_many = dh;
    too_many.nfaces = 257;
    struct Case {
        const char* what;
        const FxDefs* defs;
        int64_t nnodes;
        std::vector<int64_t> connect;
        int max_kinds;
        bool reported;
    } cases[] = {
        {"a corner past the last node", &dh, 8, {0, 1, 2, 3, 4, 5, 6, 8}, 256, true},
        {"a negative corner", &dh, 8, {0, 1, 2, 3, 4, 5, 6, -1}, 256, true},
        {"a face naming a node the cells do not have",
         &bad_local,
         8,
         {0, 1, 2, 3, 4, 5, 6, 7},
         256,
         true},
        {"a face of five corners", &bad_corners, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 256, true},
        {"more faces than a cell may have", &too_many, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 256, true},
        {"more kinds than the caller has room for", &dw, 6, {0, 1, 2, 3, 4, 5}, 1, false},
        {"a node count no memory holds",
         &dh,
         int64_t{1} << 60,
         {0, 1, 2, 3, 4, 5, 6, 7},
         256,
         false},
    };
    for (const Case& c : cases) {
        kt_test::Capture cap;
        const FxResult r = fx_extract_one(c.nnodes, *c.defs, c.connect, c.max_kinds);
        EXPECT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.nkinds, 0) << c.what;
        if (c.reported) {
            EXPECT_TRUE(fx_reported(cap, "UTILface_ext")) << c.what;
        }
    }
}

TEST_F(FaceExt, AStopRequestHandsNothingOver) {
    const iso_test::GridCells g = iso_test::grid_cells("hex", 11, 1.0f);
    const FxDefs d = defs("Hex");
    OMstatus_record_start();
    const FxResult full = fx_extract_one(11 * 11 * 11, d, g.connect);
    const std::vector<OMstatus_record> checks = OMstatus_record_stop();
    ASSERT_EQ(full.rc, 1);
    // 1000 cells: checks before cells 256, 513 and 770.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].percent, 25);
    EXPECT_EQ(checks[2].percent, 77);
    for (int at : {1, 3}) {
        OMstatus_test_stop_at(at);
        const FxResult r = fx_extract_one(11 * 11 * 11, d, g.connect);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.nkinds, 0);
        OMstatus_test_stop_at(0);
    }
}

// ---- edges ----

struct FxEdges {
    int rc = -1;
    std::vector<std::pair<int64_t, int64_t>> edges;
};

FxEdges fx_edges(const std::vector<float>& xyz, int nspace, const std::vector<int64_t>& connect,
                 int stride, int ncorners, double angle) {
    FxEdges r;
    int64_t n = -1;
    int64_t* e = nullptr;
    r.rc = UTILedge_ext(static_cast<int64_t>(xyz.size()) / nspace, nspace, xyz.data(),
                        static_cast<int64_t>(connect.size()) / stride, stride, ncorners,
                        connect.data(), &n, &e, angle);
    if (r.rc == 1 && n > 0) {
        for (int64_t i = 0; i < n; ++i) r.edges.push_back({e[2 * i], e[2 * i + 1]});
        EXPECT_EQ(ARRget_count(e), 2 * n);
    }
    if (r.rc != 1) {
        EXPECT_EQ(n, 0);
    }
    ARRfree_f(e);
    return r;
}

TEST(FaceExtEdges, BoundaryAndFeatureEdgesBySurface) {
    // A unit square split along 0-2 into two triangles facing +z.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<int64_t> two_tris = {0, 1, 2, 0, 2, 3};
    // The same two triangles folded by 90 degrees along 0-2.
    const std::vector<float> folded = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.5f, 0.5f, 0.70710678f};
    // The same square in a plane of two space dimensions; then with the second triangle turned
    // the other way.
    const std::vector<float> flat = {0, 0, 1, 0, 1, 1, 0, 1};
    struct Case {
        const char* what;
        std::vector<float> xyz;
        int nspace;
        std::vector<int64_t> connect;
        int stride, ncorners;
        double angle;
        std::vector<std::pair<int64_t, int64_t>> want;
    } cases[] = {
        {"flat, threshold 0.5: the diagonal goes",
         square,
         3,
         two_tris,
         3,
         3,
         0.5,
         {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
        {"flat, threshold 0: every edge stays",
         square,
         3,
         two_tris,
         3,
         3,
         0.0,
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}},
        {"folded 90 degrees, threshold 1.0: the fold stays",
         folded,
         3,
         two_tris,
         3,
         3,
         1.0,
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}},
        {"folded 90 degrees, threshold 2.0: the fold goes",
         folded,
         3,
         two_tris,
         3,
         3,
         2.0,
         {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
        {"two space dimensions", flat, 2, two_tris, 3, 3, 3.0, {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
        {"two space dimensions, opposite orientation",
         flat,
         2,
         {0, 1, 2, 0, 3, 2},
         3,
         3,
         3.0,
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}},
        {"second-order triangles: mid-edge nodes play no part",
         square,
         3,
         {0, 1, 2, 9, 9, 9, 0, 2, 3, 9, 9, 9},
         6,
         3,
         0.5,
         {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
        {"a quadrilateral with a repeated corner has no edge from the node to itself",
         square,
         3,
         {0, 1, 2, 2},
         4,
         4,
         0.5,
         {{0, 1}, {0, 2}, {1, 2}}},
        {"a triangle without area makes no angle with its neighbours",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0},
         3,
         {0, 1, 2, 0, 3, 1},
         3,
         3,
         0.5,
         {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        const FxEdges r = fx_edges(c.xyz, c.nspace, c.connect, c.stride, c.ncorners, c.angle);
        EXPECT_EQ(r.rc, 1) << c.what;
        auto got = r.edges;
        // Pairs list the smaller node first and come ordered by it.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_LT(got[i].first, got[i].second) << c.what;
            if (i) {
                EXPECT_LE(got[i - 1].first, got[i].first) << c.what;
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(FaceExt, FeatureEdgesOfACubeAndNoneOfASmoothSurface) {
    // The external faces of a block of 3 x 3 x 3 hexahedra, then their feature edges: the
    // block's twelve edges, each in three segments.
    const int64_t n = 4;
    const iso_test::GridCells g = iso_test::grid_cells("hex", n, 1.0f);
    const FxDefs d = defs("Hex");
    const FxResult faces = fx_extract_one(n * n * n, d, g.connect);
    ASSERT_EQ(faces.nkinds, 1);
    const FxEdges cube = fx_edges(g.xyz, 3, faces.kinds[0].connect, 4, 4, 0.5);
    ASSERT_EQ(cube.rc, 1);
    EXPECT_EQ(cube.edges.size(), 12u * 3u);
    std::set<std::string> lines;
    for (const auto& [a, b] : cube.edges) {
        // On a cube edge: two coordinates of both ends at 0 or 3.
        int on = 0;
        std::string key;
        for (int ax = 0; ax < 3; ++ax) {
            const float x = g.xyz[3 * a + ax], y = g.xyz[3 * b + ax];
            if (x == y && (x == 0 || x == 3)) {
                ++on;
                key += std::to_string(ax) + ":" + std::to_string(int(x)) + " ";
            }
        }
        EXPECT_EQ(on, 2);
        lines.insert(key);
    }
    EXPECT_EQ(lines.size(), 12u);
    // A single hexahedron's faces: exactly its twelve edges.
    const std::vector<int64_t> one = {0, 1, 5, 4, 16, 17, 21, 20};
    const FxResult hex_faces = fx_extract_one(n * n * n, d, one);
    EXPECT_EQ(fx_edges(g.xyz, 3, hex_faces.kinds[0].connect, 4, 4, 0.5).edges.size(), 12u);

    // A torus of 48 x 24 quadrilaterals: closed, neighbours at most 15 degrees apart.
    std::vector<float> xyz;
    std::vector<int64_t> quads;
    const int nu = 48, nv = 24;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
            xyz.push_back(static_cast<float>((3 + std::cos(v)) * std::cos(u)));
            xyz.push_back(static_cast<float>((3 + std::cos(v)) * std::sin(u)));
            xyz.push_back(static_cast<float>(std::sin(v)));
            auto id = [&](int a, int b) { return int64_t{(a % nu) * nv + (b % nv)}; };
            for (int64_t x : {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)})
                quads.push_back(x);
        }
    const FxEdges torus = fx_edges(xyz, 3, quads, 4, 4, 0.5);
    EXPECT_EQ(torus.rc, 1);
    EXPECT_TRUE(torus.edges.empty());
    // With a threshold below the angle between neighbours, every edge is a feature.
    EXPECT_EQ(fx_edges(xyz, 3, quads, 4, 4, 0.01).edges.size(), size_t{2 * nu * nv});
}

TEST(FaceExtEdges, BadInputAndStops) {
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    {
        kt_test::Capture cap;
        EXPECT_EQ(fx_edges(xyz, 3, {0, 1, 3}, 3, 3, 0.5).rc, 0);
        EXPECT_TRUE(fx_reported(cap, "UTILedge_ext"));
    }
    {
        kt_test::Capture cap;
        EXPECT_EQ(fx_edges(xyz, 3, {0, 1, 2}, 3, 4, 0.5).rc, 0);  // more corners than entries
    }
    // A strip of 600 triangles, stopped at the first check.
    std::vector<float> strip;
    std::vector<int64_t> tris;
    for (int i = 0; i < 301; ++i)
        for (float c : {float(i), 0.0f, 0.0f, float(i), 1.0f, 0.0f}) strip.push_back(c);
    for (int64_t i = 0; i < 300; ++i)
        for (int64_t v : {2 * i, 2 * i + 2, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 1})
            tris.push_back(v);
    OMstatus_test_reset();
    OMstatus_test_stop_at(1);
    EXPECT_EQ(fx_edges(strip, 3, tris, 3, 3, 0.5).rc, 0);
    OMstatus_test_reset();
    EXPECT_EQ(fx_edges(strip, 3, tris, 3, 3, 0.5).edges.size(), 2u * 300u + 2u);
}

}  // namespace
