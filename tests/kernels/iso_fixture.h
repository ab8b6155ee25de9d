// Meshes made through the field API and bound to the registered kernels, and the results of the
// isosurface and isoline entries collected into vectors, for the isosurface and isoline tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "tests/support/v_defs.h"

namespace iso_test {

using Edge = std::pair<int64_t, int64_t>;

// One cell set. connect lists the cells' nodes one cell after another; the node count per cell
// follows from the type, so the size must be a multiple of it.
struct SetSpec {
    const char* type;  // "Hex", "Tri2", ...
    std::vector<int64_t> connect;
};

// What an entry handed over, copied out and released.
struct Result {
    int rc = -99;
    std::vector<Edge> nodes;  // (min_node, max_node) of each new node
    std::vector<int64_t> tris, lines;
    // Counts as the entry reported them; the vectors' sizes come from the separate size outputs,
    // and the two are checked against each other.
    int64_t ntris = 0, nlines = 0;
    std::vector<int64_t> counts;
    std::vector<std::vector<int64_t>> maps;  // per set; empty and `has_map` false when none
    std::vector<bool> has_map;
    bool outputs_cleared = true;  // after a failure: every pointer null, every count 0
    std::vector<float> tpar;      // the parameters the entry made with the nodes
    bool has_tpar = false;
};

// Takes over an array from an entry: copies n values and frees it, so the pointer is dead
// afterwards. A null array gives an empty vector whatever n says.
inline std::vector<int64_t> take(int64_t* a, int64_t n) {
    std::vector<int64_t> v(a, a + (a ? n : 0));
    ARRfree_f(a);
    return v;
}

// Shared by both entries. It takes ownership of the arrays passed in, including those in maps, so
// the caller must not touch them again. The failure check comes first, because it needs the
// pointers and counts as the entry left them.
inline Result collect(int rc, int64_t nnew, int64_t* mn, int64_t* mx, int64_t nl, int64_t* lc,
                      int64_t lsize, int64_t nt, int64_t* tc, int64_t tsize,
                      std::vector<int64_t>& counts, std::vector<int64_t*>& maps) {
    Result r;
    r.rc = rc;
    if (rc != 1) {
        r.outputs_cleared =
            nnew == 0 && !mn && !mx && nl == 0 && !lc && lsize == 0 && nt == 0 && !tc && tsize == 0;
        // Without maps the caller passes empty vectors and this loop has nothing to check.
        for (size_t s = 0; s < maps.size(); ++s)
            r.outputs_cleared = r.outputs_cleared && !maps[s] && counts[s] == 0;
    }
    // The two arrays run in parallel: entry i of both describes new node i.
    const std::vector<int64_t> lo = take(mn, nnew), hi = take(mx, nnew);
    for (int64_t i = 0; i < nnew; ++i) r.nodes.push_back({lo[i], hi[i]});
    r.nlines = nl;
    r.ntris = nt;
    r.lines = take(lc, lsize);
    r.tris = take(tc, tsize);
    r.counts = counts;
    for (size_t s = 0; s < maps.size(); ++s) {
        // Noted before take() frees the array, since a null map and a map of no cells both end up
        // as an empty vector.
        r.has_map.push_back(maps[s] != nullptr);
        r.maps.push_back(take(maps[s], counts[s]));
    }
    return r;
}

// Through UTILisosurf_func, or with want_param through UTILisosurf_with_param.
inline Result isosurf(mesh_info* mi, const void* data, int type, double level, bool want_maps,
                      int null_flag = 0, const void* null_value = nullptr,
                      bool want_param = false) {
    // Counts start at -1, so a failing entry that leaves them alone is told apart from one that
    // sets them to 0.
    int64_t nnew = -1, nl = -1, ls = -1, nt = -1, ts = -1;
    int64_t *mn = nullptr, *mx = nullptr, *lc = nullptr, *tc = nullptr;
    float* tpar = nullptr;
    // A mesh without cell sets still gets one slot for its count and map.
    const size_t nsets = static_cast<size_t>(std::max(mi->ncell_sets, 1));
    std::vector<int64_t> counts(nsets, -1);
    std::vector<int64_t*> maps(nsets, nullptr);
    const int rc = want_param ? UTILisosurf_with_param(mi, data, type, null_flag, null_value, level,
                                                       &nnew, &mn, &mx, &nl, &lc, &ls, &nt, &tc,
                                                       &ts, want_maps ? counts.data() : nullptr,
                                                       want_maps ? maps.data() : nullptr, &tpar)
                              : UTILisosurf_func(mi, data, type, null_flag, null_value, level,
                                                 &nnew, &mn, &mx, &nl, &lc, &ls, &nt, &tc, &ts,
                                                 want_maps ? counts.data() : nullptr,
                                                 want_maps ? maps.data() : nullptr);
    // The entry was given null here and never saw these slots; left in place, their -1 would count
    // as an output that was not cleared.
    if (!want_maps) {
        counts.clear();
        maps.clear();
    }
    Result r = collect(rc, nnew, mn, mx, nl, lc, ls, nt, tc, ts, counts, maps);
    r.has_tpar = tpar != nullptr;
    // One parameter per new node, in the order of r.nodes.
    if (tpar && rc == 1) r.tpar.assign(tpar, tpar + nnew);
    if (rc != 1) r.outputs_cleared = r.outputs_cleared && !tpar;
    ARRfree_f(tpar);
    if (rc == 1) {
        // Three node indices per triangle and two per line.
        EXPECT_EQ(static_cast<int64_t>(r.tris.size()), 3 * nt);
        EXPECT_EQ(static_cast<int64_t>(r.lines.size()), 2 * nl);
    }
    return r;
}

// Segments go into lines and nlines. The triangle outputs that this entry lacks are passed as 0
// and null, which also satisfies the failure check in collect().
inline Result isoline(mesh_info* mi, const void* data, int type, double level, bool want_maps,
                      int null_flag = 0, const void* null_value = nullptr) {
    int64_t nnew = -1, ns = -1, size = -1;
    int64_t *mn = nullptr, *mx = nullptr, *c = nullptr;
    const size_t nsets = static_cast<size_t>(std::max(mi->ncell_sets, 1));
    std::vector<int64_t> counts(nsets, -1);
    std::vector<int64_t*> maps(nsets, nullptr);
    const int rc =
        UTILisoline(mi, data, type, null_flag, null_value, level, &nnew, &mn, &mx, &ns, &c, &size,
                    want_maps ? counts.data() : nullptr, want_maps ? maps.data() : nullptr);
    if (!want_maps) {
        counts.clear();
        maps.clear();
    }
    Result r = collect(rc, nnew, mn, mx, ns, c, size, 0, nullptr, 0, counts, maps);
    if (rc == 1) {
        EXPECT_EQ(static_cast<int64_t>(r.lines.size()), 2 * ns);
    }
    return r;
}

// Coordinates of the new nodes, as a module computes them.
inline std::vector<std::array<float, 3>> positions(mesh_info* mi, const Result& r, const void* data,
                                                   int type, double level) {
    const auto n = static_cast<int64_t>(r.nodes.size());
    std::vector<int64_t> lo, hi;
    for (const Edge& e : r.nodes) {
        lo.push_back(e.first);
        hi.push_back(e.second);
    }
    std::vector<float> t(static_cast<size_t>(n)), xyz(static_cast<size_t>(n * mi->nspace));
    // Two steps: the parameter of each node from the data at its edge's two ends and the level,
    // then the coordinates from that parameter. data must be of the given type and cover every
    // node index in r.nodes.
    EXPECT_EQ(UTILget_param(n, type, data, level, lo.data(), hi.data(), t.data()), 1);
    EXPECT_EQ(UTILeval_coord_func(mi, n, lo.data(), hi.data(), t.data(), xyz.data()), 1);
    // Starts at zero, so a two-dimensional mesh gives points with z = 0.
    std::vector<std::array<float, 3>> out(static_cast<size_t>(n), {0, 0, 0});
    for (int64_t i = 0; i < n; ++i)
        for (int a = 0; a < mi->nspace; ++a) out[i][a] = xyz[i * mi->nspace + a];
    return out;
}

// Every triangle edge in both directions: counts per directed edge.
inline std::map<Edge, int> directed_edges(const std::vector<int64_t>& tris) {
    std::map<Edge, int> e;
    // The triangle (0, 1, 2) adds (0, 1), (1, 2) and (2, 0). A neighbour with the same orientation
    // runs through the shared edge the other way.
    for (size_t t = 0; t + 2 < tris.size(); t += 3)
        for (int k = 0; k < 3; ++k) ++e[{tris[t + k], tris[t + (k + 1) % 3]}];
    return e;
}

// Facts about a triangle surface that a closed, consistently oriented surface of one piece
// satisfies: every directed edge once and its reverse once, V - E + F = 2.
struct Closure {
    // Stays true for an empty triangle list, so a test should also check that there are triangles.
    bool each_edge_twice_opposite = true;
    int64_t euler = 0;
};
// nnodes must be the number of nodes the surface has: a node that no triangle uses raises euler by
// 1.
inline Closure closure(const std::vector<int64_t>& tris, int64_t nnodes) {
    Closure c;
    const auto e = directed_edges(tris);
    for (const auto& [k, n] : e) {
        auto back = e.find({k.second, k.first});
        // A count above 1 means neighbours that disagree in orientation or more than two triangles
        // on an edge; a missing reverse means a border.
        if (n != 1 || back == e.end() || back->second != 1) c.each_edge_twice_opposite = false;
    }
    const auto ntris = static_cast<int64_t>(tris.size() / 3);
    // Each undirected edge is in the map twice, once per direction. A tetrahedron has 4 nodes, 12
    // directed edges and 4 faces: 4 - 12 / 2 + 4 = 2.
    c.euler = nnodes - static_cast<int64_t>(e.size() / 2) + ntris;
    return c;
}

// Signed volume enclosed by a triangle surface (positive when it faces outward).
inline double enclosed_volume(const std::vector<int64_t>& tris,
                              const std::vector<std::array<float, 3>>& p) {
    // Sums the signed tetrahedra between the origin and each triangle, a . (b x c) / 6; on a
    // closed surface the parts outside cancel. The triangle (1, 0, 0), (0, 1, 0), (0, 0, 1) gives
    // 1/6. The products are formed in double, so that the cancelling terms lose little.
    double v = 0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const auto &a = p[tris[t]], &b = p[tris[t + 1]], &c = p[tris[t + 2]];
        v += (double{a[0]} * (double{b[1]} * c[2] - double{b[2]} * c[1]) -
              double{a[1]} * (double{b[0]} * c[2] - double{b[2]} * c[0]) +
              double{a[2]} * (double{b[0]} * c[1] - double{b[1]} * c[0])) /
             6.0;
    }
    return v;
}

// The nodes of cells of a type in an order with a positive Jacobian: a cell that comes out
// mirrored is mirrored back.
inline void orient_cell(const char* type, int64_t* cell, const std::vector<float>& xyz) {
    const auto* kind = kt_kernels::find_cell_kind(type, 1);
    // Leaves just this function on an unknown type; the cell then keeps its order.
    ASSERT_NE(kind, nullptr);
    std::vector<float> X, D(static_cast<size_t>(3 * kind->nnodes));
    for (int v = 0; v < kind->nnodes; ++v)
        for (int a = 0; a < 3; ++a) X.push_back(xyz[3 * cell[v] + a]);
    float centre[3] = {0, 0, 0};
    // The mean of the reference nodes, a point inside the cell; the sign of the Jacobian there
    // stands for the whole cell.
    for (int v = 0; v < kind->nnodes; ++v)
        for (int a = 0; a < 3; ++a) centre[a] += kind->node_rst[3 * v + a] / kind->nnodes;
    kind->shape_deriv(centre, D.data());
    if (jacobian_det_3d(kind->nnodes, D.data(), X.data()) > 0) return;
    const std::string t = type;
    // Each swap mirrors the cell without changing which nodes it has. Hexes and prisms exchange
    // bottom and top layer. A pyramid has its apex at index 0, so exchanging 2 and 4 reverses the
    // walk round its base. A tetrahedron needs just one exchanged pair.
    if (t == "hex")
        for (int v = 0; v < 4; ++v) std::swap(cell[v], cell[v + 4]);
    else if (t == "prism")
        for (int v = 0; v < 3; ++v) std::swap(cell[v], cell[v + 3]);
    else if (t == "pyr")
        std::swap(cell[2], cell[4]);
    else
        std::swap(cell[0], cell[1]);
}

// A grid of n^3 nodes spacing h from the origin, and its cubes split into cells of one type.
struct GridCells {
    std::vector<float> xyz;
    std::vector<int64_t> connect;
    int64_t n = 0;
    // The first index runs fastest: with n = 3, node(1, 2, 0) is 1 + 3 * 2 = 7. Valid for i, j, k
    // from 0 to n - 1; the extra pyramid nodes start at n * n * n.
    int64_t node(int64_t i, int64_t j, int64_t k) const { return i + n * (j + n * k); }
};

// "hex": one cell per cube; "tet": six per cube round the main diagonal; "prism": two per cube
// split by a vertical diagonal plane; "pyr": six per cube with the apex at an extra node in the
// cube's centre (those nodes follow the grid's).
inline GridCells grid_cells(const char* type, int64_t n, float h) {
    // n nodes a side make n - 1 cubes a side, so n = 3 gives 8 cubes, which is 48 cells for "tet"
    // and 16 for "prism".
    GridCells g;
    g.n = n;
    for (int64_t k = 0; k < n; ++k)
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < n; ++i)
                for (float c : {i * h, j * h, k * h}) g.xyz.push_back(c);
    const std::string t = type;
    // Takes the cell by value because orient_cell may reorder it. The coordinates of its nodes
    // must already be in g.xyz.
    auto add = [&](std::vector<int64_t> cell) {
        orient_cell(type, cell.data(), g.xyz);
        g.connect.insert(g.connect.end(), cell.begin(), cell.end());
    };
    for (int64_t k = 0; k + 1 < n; ++k)
        for (int64_t j = 0; j + 1 < n; ++j)
            for (int64_t i = 0; i + 1 < n; ++i) {
                auto v = [&](int dx, int dy, int dz) { return g.node(i + dx, j + dy, k + dz); };
                if (t == "hex") {
                    add({v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0), v(0, 0, 1), v(1, 0, 1),
                         v(1, 1, 1), v(0, 1, 1)});
                } else if (t == "prism") {
                    // Both prisms contain the diagonal from (0, 0) to (1, 1) of the bottom face,
                    // so they share the upright face above it.
                    add({v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 0, 1), v(1, 0, 1), v(1, 1, 1)});
                    add({v(0, 0, 0), v(1, 1, 0), v(0, 1, 0), v(0, 0, 1), v(1, 1, 1), v(0, 1, 1)});
                } else if (t == "tet") {
                    // Each row is an order in which to step along the three axes from corner (0,
                    // 0, 0) to (1, 1, 1). The order 0, 1, 2 visits 000, 100, 110 and 111. Every
                    // cube is cut the same way, so the diagonals on a face shared by two cubes
                    // agree and the mesh has no cracks.
                    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                            {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
                    for (const auto& p : perm) {
                        int d[3] = {0, 0, 0};
                        std::vector<int64_t> cell{v(0, 0, 0)};
                        for (int a : p) {
                            d[a] = 1;
                            cell.push_back(v(d[0], d[1], d[2]));
                        }
                        add(cell);
                    }
                } else {
                    // The index is read before the centre's coordinates are pushed, so it names
                    // the node about to be added.
                    const auto centre = static_cast<int64_t>(g.xyz.size() / 3);
                    for (float c : {(i + 0.5f) * h, (j + 0.5f) * h, (k + 0.5f) * h})
                        g.xyz.push_back(c);
                    // The corners go round each face in order, some clockwise and some not;
                    // orient_cell evens that out.
                    const int64_t faces[6][4] = {{v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0)},
                                                 {v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)},
                                                 {v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1)},
                                                 {v(0, 1, 0), v(1, 1, 0), v(1, 1, 1), v(0, 1, 1)},
                                                 {v(0, 0, 0), v(0, 1, 0), v(0, 1, 1), v(0, 0, 1)},
                                                 {v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1)}};
                    for (const auto& f : faces) add({centre, f[0], f[1], f[2], f[3]});
                }
            }
    return g;
}

// Gives each test a freshly reset object system with the kernels registered, and owns the mesh
// records that its helpers return, so tests must not free them.
class Meshes : public ::testing::Test {
  protected:
    // The kernels are registered after the named functions are cleared, and before a test makes
    // its first mesh.
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        ASSERT_EQ(UTILregister_mod_util(), 1);
    }
    // Records are released before the object system and the named functions are reset.
    void TearDown() override {
        for (mesh_info* mi : records_) FLDfree_mesh_info(mi);
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    // The counter makes names unique within a test: m0, m1 and so on.
    std::string next_name() { return "m" + std::to_string(names_++); }

    // A failed lookup is reported as a test failure and returns null; a null is not kept for
    // TearDown.
    mesh_info* record(OMobj_id f) {
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        if (mi) records_.push_back(mi);
        return mi;
    }

    // A cell-set mesh of 3D points and the given sets.
    mesh_info* cells(const std::vector<float>& xyz, const std::vector<SetSpec>& sets) {
        // The node count and space are set before the coordinates, whose length is the product of
        // the two.
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
        EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size() / 3)), 1);
        EXPECT_EQ(FLDset_nspace(f, 3), 1);
        std::vector<float> copy = xyz;
        EXPECT_EQ(FLDset_coord(f, copy.data(), static_cast<int64_t>(copy.size()), 0), 1);
        for (size_t s = 0; s < sets.size(); ++s) {
            EXPECT_EQ(FLDadd_cell_set(f, sets[s].type), 1);
            OMobj_id set = OMnull_obj;
            // The set just added is fetched by its position s, so sets keep the order of the given
            // list.
            EXPECT_EQ(FLDget_cell_set(f, static_cast<int>(s), &set), 1);
            int nn = 0;
            EXPECT_EQ(FLDget_cell_set_nnodes(set, &nn), 1);
            const auto size = static_cast<int64_t>(sets[s].connect.size());
            // The cell count follows from the list: 16 entries for a type of 8 nodes make 2 cells.
            // If the node count was not found, nn is still 0 and the division is skipped.
            EXPECT_EQ(FLDset_ncells(set, nn ? size / nn : 0), 1);
            std::vector<int64_t> c = sets[s].connect;
            // An empty set has 0 cells and gets no connectivity at all.
            if (size) {
                EXPECT_EQ(FLDset_node_connect(set, c.data(), size, 0), 1);
            }
        }
        return record(f);
    }

    // A regular mesh: "Mesh_Unif", "Mesh_Rect" (points) or "Mesh_Struct" (coordinates).
    mesh_info* grid(const char* type, int nspace, std::vector<int64_t> dims,
                    std::vector<float> values) {
        // What values holds depends on the type: two corners for a uniform mesh, one point per
        // axis node for a rectilinear one, and every node's position for a structured one. The
        // dimensions are set before them.
        OMobj_id f = FLDcreate(OMinst_obj, type, next_name().c_str());
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        EXPECT_EQ(FLDset_ndim(f, static_cast<int>(dims.size())), 1);
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        const auto size = static_cast<int64_t>(values.size());
        if (std::string(type) == "Mesh_Struct")
            EXPECT_EQ(FLDset_coord(f, values.data(), size, 0), 1);
        else
            EXPECT_EQ(FLDset_points(f, values.data(), size, 0), 1);
        return record(f);
    }

    // A uniform grid of the given node counts from the origin with spacing h.
    mesh_info* unif(std::vector<int64_t> dims, float h) {
        // Two corners, the origin and the far end: dims {3, 4} with h = 0.5 give {0, 0, 1, 1.5}.
        // The mesh has as many coordinates as axes.
        std::vector<float> pts;
        for (size_t a = 0; a < dims.size(); ++a) pts.push_back(0);
        for (int64_t d : dims) pts.push_back(static_cast<float>(d - 1) * h);
        return grid("Mesh_Unif", static_cast<int>(dims.size()), dims, pts);
    }

    std::vector<mesh_info*> records_;
    int names_ = 0;
};

}  // namespace iso_test
