// Solid contour bands of cell-set meshes through UTILcontour: the area and volume of each band of
// a linear field against the exact values for every first-order cell type, bands of one field
// tiling the mesh, every surface band case tiling its cell with the single cuts, boundary lines,
// nulls, NaN, zero-width and out-of-range bands, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/contour_band.h"
#include "src/kernels/contour_band_tables.h"
#include "src/kernels/contour_cell.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mod_util.h"
#include "tests/kernels/cut_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace band_test {

using kt_test::P3;

// The outputs of one UTILcontour call, released however the test ends.
struct Band {
    // The value is neither of the two results the tests look for, 1 for a band made and 0 for a
    // failure, so a Band whose run never happened fails either check.
    int result = -1;
    // expect_empty asks for 0 here and in ncells, so the start value -7 makes a failing call prove
    // that it wrote the counts itself.
    int64_t nkept = -7, nnew = -7;
    int64_t* map = nullptr;
    int64_t* new_min = nullptr;
    int64_t* new_max = nullptr;
    uint8_t* new_level = nullptr;
    int64_t ncells[BAND_NTYPES] = {-7, -7, -7, -7, -7, -7};
    int64_t* connect[BAND_NTYPES] = {};
    int64_t size[BAND_NTYPES] = {};
    // Holds nspace floats a node, the nkept mesh nodes first and the nnew cut nodes after them.
    // Connectivity and boundary lines number the nodes in this same order.
    float* coords = nullptr;
    // Goes both ways: on entry a nonzero value asks for the boundary lines of that level, on
    // return it is the number of segments. Index 0 is the lower level and 1 the upper.
    int64_t nlines[2] = {0, 0};
    int64_t* lines[2] = {};
    int nspace = 3;

    Band() = default;
    // The destructor frees the arrays through plain pointers, so a copy would free them a second
    // time.
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;
    ~Band() {
        // The map goes back through free and the other arrays through ARRfree_f, so the two groups
        // must stay apart. A new output array needs its release here too, or the tests that
        // compare live block counts would count it as left behind.
        std::free(map);
        ARRfree_f(new_min);
        ARRfree_f(new_max);
        ARRfree_f(new_level);
        ARRfree_f(coords);
        for (int64_t* c : connect) ARRfree_f(c);
        for (int64_t* l : lines) ARRfree_f(l);
    }

    // Nothing from an earlier run is released here: a second run on the same Band would overwrite
    // the pointers and lose the arrays. The tests therefore make a fresh Band for each call.
    void run(mesh_info* mi, const void* data, int type, double lo, double hi, int null_flag = 0,
             const void* null_value = nullptr, bool want_lines = false) {
        nspace = mi->nspace;
        nlines[0] = nlines[1] = want_lines ? 1 : 0;
        result = UTILcontour(mi, data, type, null_flag, null_value, lo, hi, &nkept, &map, &nnew,
                             &new_min, &new_max, &new_level, ncells, connect, size, nspace, &coords,
                             &nlines[0], &lines[0], &nlines[1], &lines[1]);
    }

    int64_t nout() const { return nkept + nnew; }

    // Takes an output node number, so new node e is point(nkept + e). On a 2D mesh the third
    // coordinate stays 0, which lets the area code treat both kinds of mesh alike.
    P3 point(int64_t n) const {
        P3 p{0, 0, 0};
        for (int a = 0; a < nspace; ++a) p[a] = coords[n * nspace + a];
        return p;
    }

    // Checks what must hold for any successful band, an empty one included. An ASSERT in here ends
    // this helper and not the test that called it, so the caller's own checks still run after a
    // failure.
    void expect_consistent() const {
        ASSERT_EQ(result, 1);
        for (int t = 0; t < BAND_NTYPES; ++t) {
            if (ncells[t] == 0) {
                EXPECT_EQ(connect[t], nullptr) << "type " << t;
                continue;
            }
            ASSERT_EQ(size[t], ncells[t] * BAND_TYPE_NNODES[t]) << "type " << t;
            for (int64_t k = 0; k < size[t]; ++k) {
                ASSERT_GE(connect[t][k], 0) << "type " << t;
                ASSERT_LT(connect[t][k], nout()) << "type " << t;
            }
        }
        // Two new nodes with the same ends and the same level would be one point stored twice,
        // leaving neighbouring cells unjoined. The insert reports such a repeat; the ends are
        // stored smaller first, so one edge cannot hide under two orders.
        std::set<std::tuple<int64_t, int64_t, int>> keys;
        for (int64_t e = 0; e < nnew; ++e) {
            EXPECT_LT(new_min[e], new_max[e]);
            EXPECT_TRUE(keys.insert({new_min[e], new_max[e], new_level[e]}).second);
        }
        for (int64_t n = 0; n < nout() * nspace; ++n) ASSERT_TRUE(std::isfinite(coords[n]));
    }

    // Volume of the 3D cells, area of the 2D cells.
    double measure() const {
        // Rows are found by cell type number, so they must follow the order of the BAND_ types.
        // The pyramid has its apex at node 0 and is split along the base diagonal 1-3. The
        // hexahedron loses its corners 0, 2, 5 and 7, and the tetrahedron 1, 3, 4, 6 is left in
        // the middle: for a unit cube 4 x 1/6 + 1/3 = 1.
        static const std::vector<std::array<int, 4>> kSplit[4] = {
            {{0, 1, 2, 3}},
            {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}},
            {{0, 1, 2, 3}, {0, 1, 3, 4}},
            {{0, 1, 3, 4}, {2, 1, 3, 6}, {5, 1, 4, 6}, {7, 3, 4, 6}, {1, 3, 4, 6}}};
        double sum = 0;
        for (int t = 0; t < BAND_NTYPES; ++t)
            for (int64_t m = 0; m < ncells[t]; ++m) {
                const int64_t* c = connect[t] + m * BAND_TYPE_NNODES[t];
                auto at = [&](int k) { return point(c[k]); };
                // Relies on the solid types being numbered before the two surface types.
                if (t <= BAND_HEX) {
                    for (const auto& s : kSplit[t])
                        sum += kt_test::tet_volume(at(s[0]), at(s[1]), at(s[2]), at(s[3]));
                } else if (t == BAND_TRI) {
                    sum += kt_test::tri_area(at(0), at(1), at(2));
                } else {
                    // The quadrilateral is measured as two triangles on either side of its
                    // diagonal 0-2.
                    sum += kt_test::tri_area(at(0), at(1), at(2)) +
                           kt_test::tri_area(at(0), at(2), at(3));
                }
            }
        return sum;
    }

    // Twice the signed area of surface triangle m in the xy plane.
    double tri_signed(int64_t m) const {
        // Positive when the nodes run counter-clockwise: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 =
        // 1. Swapping two nodes changes the sign, which is how the tests notice a triangle that
        // was turned over.
        const int64_t* c = connect[BAND_TRI] + 3 * m;
        const P3 a = point(c[0]), b = point(c[1]), d = point(c[2]);
        return (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
    }

    // For calls that failed: no array may be handed out and the counts must read 0, so that a
    // caller who looks at the outputs after a failure finds nothing to use or free.
    void expect_empty() const {
        EXPECT_EQ(map, nullptr);
        EXPECT_EQ(nkept, 0);
        EXPECT_EQ(nnew, 0);
        EXPECT_EQ(new_min, nullptr);
        EXPECT_EQ(coords, nullptr);
        for (int t = 0; t < BAND_NTYPES; ++t) {
            EXPECT_EQ(connect[t], nullptr);
            EXPECT_EQ(ncells[t], 0);
        }
        EXPECT_EQ(lines[0], nullptr);
        EXPECT_EQ(lines[1], nullptr);
    }
};

using BandMesh = kt_test::MeshSpec;

// The unit cube in n^3 cubes (each split as the cell type needs), or the unit square in n^2
// squares.
BandMesh band_mesh(const std::string& type, int n) {
    BandMesh m;
    const bool solid = type != "Quad" && type != "Tri";
    m.nspace = solid ? 3 : 2;
    const double h = 1.0 / n;
    for (int k = 0; k <= (solid ? n : 0); ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) m.nodes.push_back({i * h, j * h, k * h});
    // Node numbers run along x first, then y, then z, matching the order in which the loops above
    // push the nodes. With n = 2 the centre (1,1,1) is 1 + 3 * (1 + 3 * 1) = 13, a number the null
    // test uses directly.
    auto id = [&](int i, int j, int k) { return i + (n + 1) * (j + int64_t{n + 1} * k); };
    BandMesh::Set set{type, {}, 0};
    auto add = [&](std::vector<int64_t> cell) {
        set.connect.insert(set.connect.end(), cell.begin(), cell.end());
        ++set.ncells;
    };
    for (int k = 0; k < (solid ? n : 1); ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // The bits of b pick a corner of the cube: bit 0 steps in x, bit 1 in y, bit 2 in
                // z. So c(5) is the corner at i + 1, j, k + 1, and c(0) and c(7) are opposite
                // corners.
                auto c = [&](int b) { return id(i + (b & 1), j + ((b >> 1) & 1), k + (b >> 2)); };
                // Going round a face takes the corners in the order 0, 1, 3, 2, since counting
                // order 0, 1, 2, 3 would cross itself. The face at the larger z comes first.
                if (type == "Hex") add({c(4), c(5), c(7), c(6), c(0), c(1), c(3), c(2)});
                if (type == "Tet") {
                    // Each row is a walk from corner 0 to corner 7, one axis at a time: {1, 2, 4}
                    // visits 0, 1, 3, 7. The last step is implied, so the third entry is not read.
                    // Using the same walks in each cube makes the face diagonals of neighbouring
                    // cubes agree. The odd permutations give mirrored tetrahedra, so the mesh
                    // holds cells of both turns.
                    const int perms[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4},
                                             {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
                    for (const auto& p : perms) add({c(0), c(p[0]), c(p[0] | p[1]), c(7)});
                }
                if (type == "Prism") {
                    // The two prisms share the upright plane through corners 0, 3, 7 and 4.
                    add({c(4), c(5), c(7), c(0), c(1), c(3)});
                    add({c(4), c(7), c(6), c(0), c(3), c(2)});
                }
                if (type == "Pyr") {
                    // The centre is added after the whole grid, so the numbers that id gives stay
                    // valid. It is the common apex of six pyramids, one on each side of the cube.
                    m.nodes.push_back({(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h});
                    const int64_t apex = static_cast<int64_t>(m.nodes.size()) - 1;
                    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
                    for (const auto& f : faces) add({apex, c(f[0]), c(f[1]), c(f[2]), c(f[3])});
                }
                if (type == "Quad") add({c(0), c(1), c(3), c(2)});
                if (type == "Tri") {
                    add({c(0), c(1), c(3)});
                    add({c(0), c(3), c(2)});
                }
            }
    m.sets.push_back(set);
    return m;
}

// Measure of {x in the unit box : lo <= g . x <= hi}.
double exact_band(int dim, const P3& g, double lo, double hi) {
    // The gradients used by the tests have a z part even for flat meshes, where z is 0 throughout;
    // dropping it keeps the exact area free of it.
    const P3 n{g[0], g[1], dim == 3 ? g[2] : 0.0};
    // What lies above lo, less what lies above hi, is the part between the two levels.
    return kt_test::box_part(dim, n, lo) - kt_test::box_part(dim, n, hi);
}

// Sets up the object definitions and registered functions for each test and clears them again, so
// no test sees what another left. It also owns the mesh records.
class BandCells : public ::testing::Test {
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
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    // The running number gives each record of a test its own name, b0, b1 and so on. The record
    // stays owned by the fixture, which frees it in TearDown; tests must not free it.
    mesh_info* record(const BandMesh& spec) {
        records.push_back(kt_test::record_mesh(spec, "b" + std::to_string(records.size())));
        return records.back();
    }

    std::vector<mesh_info*> records;
};

}  // namespace band_test

using band_test::Band;
using band_test::BandCells;
using band_test::BandMesh;
using kt_test::P3;

// ---- measures ----

TEST_F(BandCells, EachBandOfALinearFieldHasTheExactMeasureAndTheBandsTileTheMesh) {
    struct Case {
        const char* type;
        int dim;
        // The type in which uncut cells of this mesh come out, counted to show that some cells
        // were kept whole.
        int whole;
    } cases[] = {{"Hex", 3, BAND_HEX}, {"Tet", 3, BAND_TET},   {"Prism", 3, BAND_PRISM},
                 {"Pyr", 3, BAND_PYR}, {"Quad", 2, BAND_QUAD}, {"Tri", 2, BAND_TRI}};
    // The field runs from 0 to 6 over the cube and from 0 to 3 over the square. A hexahedron of
    // this mesh spans 6 / 3 = 2, so the band 1.95 .. 4.9 can hold whole ones, while 0.3 .. 0.45
    // cuts through cells with both levels. On the flat meshes the last two bands lie above the
    // data and must succeed with nothing in them.
    const P3 g{1, 2, 3};
    // Bands narrower than a cell (both levels cross one cell), wider ones (whole cells kept), and
    // the ends reaching past the data.
    const std::vector<double> levels = {-1.0, 0.3, 0.45, 1.3, 1.4, 1.95, 4.9, 5.1, 7.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const BandMesh spec = band_test::band_mesh(c.type, 3);
        mesh_info* mi = record(spec);
        ASSERT_NE(mi, nullptr);
        const auto data = kt_test::node_field(
            spec, [&](const P3& p) { return g[0] * p[0] + g[1] * p[1] + g[2] * p[2]; });
        double total = 0;
        int64_t whole = 0, pieces = 0;
        // The upper level of one band is the lower level of the next, so the bands meet without
        // gap or overlap and their measures have to add up to the whole box.
        for (size_t b = 0; b + 1 < levels.size(); ++b) {
            const double lo = levels[b], hi = levels[b + 1];
            SCOPED_TRACE("band " + std::to_string(lo) + " .. " + std::to_string(hi));
            Band r;
            r.run(mi, data.data(), DTYPE_FLOAT, lo, hi);
            r.expect_consistent();
            const double got = r.measure();
            EXPECT_NEAR(got, band_test::exact_band(c.dim, g, lo, hi), 2e-5);
            total += got;
            // Cut cells come out as tetrahedra or triangles. For the Tet and Tri meshes both
            // counters therefore read the same type, and the difference between whole cells and
            // pieces shows on the other four.
            whole += r.ncells[c.whole];
            pieces += r.ncells[c.dim == 3 ? BAND_TET : BAND_TRI];
            for (int64_t e = 0; e < r.nnew; ++e) {
                // A new node lies at its level.
                const P3 p = r.point(r.nkept + e);
                const double v = g[0] * p[0] + g[1] * p[1] + (c.dim == 3 ? g[2] * p[2] : 0);
                EXPECT_NEAR(v, r.new_level[e] ? hi : lo, 1e-5);
            }
            if (c.dim == 2) {
                for (int64_t m = 0; m < r.ncells[BAND_TRI]; ++m)
                    EXPECT_GE(r.tri_signed(m), -1e-12) << "triangles keep the cells' turn";
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-4);
        EXPECT_GT(whole, 0);
        EXPECT_GT(pieces, 0);
    }
}

TEST_F(BandCells, EverySurfaceBandCaseTilesItsCellWithTheSingleCuts) {
    // One cell per case, vertex values drawn from the case's classes: the band between the
    // levels 1 and 3 and the parts below 1 and above 3 (single cuts) add up to the cell, and
    // every triangle keeps the cell's turn.
    std::mt19937 rng(38);
    // The three ranges stay at least 0.1 away from the levels 1 and 3. No drawn value can land on
    // a level, so the class of each vertex, and with it the case, is certain.
    std::uniform_real_distribution<double> below(0.0, 0.9), inside(1.1, 2.9), above(3.1, 4.0);
    for (const band_case_table* tab : {&band_table_quad, &band_table_tri}) {
        const int nv = tab->nverts;
        const int full = (1 << nv) - 1;
        BandMesh spec;
        spec.nspace = 2;
        if (nv == 4)
            spec.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        else
            spec.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        spec.sets.push_back(
            {nv == 4 ? "Quad" : "Tri",
             nv == 4 ? std::vector<int64_t>{0, 1, 2, 3} : std::vector<int64_t>{0, 1, 2}, 1});
        mesh_info* mi = record(spec);
        const double cell_area = nv == 4 ? 1.0 : 0.5;
        int seen = 0;
        // U is the set of vertices above the upper level and L the set above the lower one.
        // Starting U at 1 and stopping L before full leaves the cells crossed by both levels: for
        // the quadrilateral 81 - 16 - 16 + 1 = 50 cases, for the triangle 27 - 8 - 8 + 1 = 12.
        for (int U = 1; U <= full; ++U)
            for (int L = 0; L < full; ++L) {
                const int band_case = tab->map[U * (full + 1) + L];
                // A vertex above the upper level is also above the lower one, so U must lie within
                // L. Other pairs cannot occur and the table marks them -1.
                if ((U & ~L) != 0) {
                    EXPECT_EQ(band_case, -1);
                    continue;
                }
                // Cases are numbered from 1 in the order of these loops. For the quadrilateral, U
                // = 1 with L = 1 is case 1, and U = 1 with L = 3 (vertex 0 above, vertex 1
                // between, the others below) is case 2, found at map[1 * 16 + 3].
                ASSERT_EQ(band_case, ++seen);
                SCOPED_TRACE("case " + std::to_string(band_case));
                for (int draw = 0; draw < 5; ++draw) {
                    double v[4];
                    for (int k = 0; k < nv; ++k)
                        v[k] = (U >> k) & 1 ? above(rng) : (L >> k) & 1 ? inside(rng) : below(rng);
                    double sum = 0;
                    // The drawn values lie between 0 and 4, so -10 and 10 cut nothing and the
                    // second and third bands are single cuts at 1 and at 3.
                    for (auto [lo, hi] : {std::pair{1.0, 3.0}, {-10.0, 1.0}, {3.0, 10.0}}) {
                        Band r;
                        r.run(mi, v, DTYPE_DOUBLE, lo, hi, 0, nullptr, true);
                        r.expect_consistent();
                        sum += r.measure();
                        for (int64_t m = 0; m < r.ncells[BAND_TRI]; ++m)
                            EXPECT_GT(r.tri_signed(m), 0);
                        if (lo == 1.0) {
                            // Both levels cross the cell in each of these cases, so it can never
                            // be kept whole. With a single cell nothing is shared with a neighbour
                            // either, and the counts returned must equal the table's own.
                            EXPECT_EQ(r.ncells[BAND_QUAD], 0);
                            EXPECT_EQ(r.nlines[0], tab->nseg[0][band_case]);
                            EXPECT_EQ(r.nlines[1], tab->nseg[1][band_case]);
                            EXPECT_EQ(r.nnew, tab->nnew[band_case]);
                        }
                    }
                    EXPECT_NEAR(sum, cell_area, 1e-6);
                }
            }
        EXPECT_EQ(seen, tab->ncases);
    }
}

TEST_F(BandCells, BoundaryLinesOfASaddleAndOfASingleCut) {
    BandMesh spec;
    spec.nspace = 2;
    spec.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    spec.sets.push_back({"Quad", {0, 1, 2, 3}, 1});
    mesh_info* mi = record(spec);
    {
        // Each of the four edges runs between 0 and 5 and is crossed at 1 and at 3, which gives 4
        // x 2 = 8 new nodes. No vertex value lies in the band, so no mesh node is kept.
        const float v[] = {0, 5, 0, 5};
        Band r;
        r.run(mi, v, DTYPE_FLOAT, 1, 3, 0, nullptr, true);
        r.expect_consistent();
        EXPECT_EQ(r.nnew, 8);
        EXPECT_EQ(r.ncells[BAND_TRI], 4);
        ASSERT_EQ(r.nlines[0], 2);
        ASSERT_EQ(r.nlines[1], 2);
        // The upper segments pair the band's N4 with N7 and N5 with N6.
        EXPECT_EQ(std::vector<int64_t>(r.lines[1], r.lines[1] + 4),
                  (std::vector<int64_t>{r.nkept + 4, r.nkept + 7, r.nkept + 5, r.nkept + 6}));
        // Segment ends are output node numbers and here they are new nodes, so taking off nkept
        // gives the index into new_level. Each end must lie on the level whose list it is in.
        for (int l = 0; l < 2; ++l)
            for (int64_t k = 0; k < 2 * r.nlines[l]; ++k)
                EXPECT_EQ(r.new_level[r.lines[l][k] - r.nkept], l);
    }
    {
        // Crossed by the lower level only: one segment on it, none on the upper level; lines
        // asked on one level only leave the other alone.
        const float v[] = {0, 2, 2, 2};
        Band r;
        r.nlines[0] = 1;
        // This call does not go through run, which asks for both levels, so the coordinate count
        // has to be set by hand: point and expect_consistent step through coords with it.
        r.nspace = 2;
        r.result = UTILcontour(mi, v, DTYPE_FLOAT, 0, nullptr, 1, 3, &r.nkept, &r.map, &r.nnew,
                               &r.new_min, &r.new_max, &r.new_level, r.ncells, r.connect, r.size, 2,
                               &r.coords, &r.nlines[0], &r.lines[0], &r.nlines[1], &r.lines[1]);
        r.expect_consistent();
        EXPECT_EQ(r.nlines[0], 1);
        EXPECT_EQ(r.nlines[1], 0);
        EXPECT_EQ(r.lines[1], nullptr);
    }
    {
        // No level crosses the cell: it is kept as a quadrilateral, and asking for lines has to
        // give counts of 0.
        const float v[] = {2, 2, 2, 2};
        Band r;
        r.run(mi, v, DTYPE_FLOAT, 1, 3, 0, nullptr, true);
        r.expect_consistent();
        EXPECT_EQ(r.ncells[BAND_QUAD], 1);
        EXPECT_EQ(r.nnew, 0);
        EXPECT_EQ(r.nlines[0], 0);
        EXPECT_EQ(r.nlines[1], 0);
    }
}

TEST_F(BandCells, ACellCrossedByBothLevelsSharesItsNewNodesWithItsNeighbour) {
    const BandMesh spec = band_test::band_mesh("Hex", 2);
    mesh_info* mi = record(spec);
    // A cell spans 0.5 + 0.15 = 0.65 of this field, far more than the band's 0.1. No hexahedron
    // can be kept whole, and many edges are crossed by both levels.
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + 0.3 * p[1]; });
    Band r;
    r.run(mi, data.data(), DTYPE_FLOAT, 0.2, 0.3);
    r.expect_consistent();
    int64_t nested = 0;
    // New node e is known as nnodes + e while the band is made, so an edge end at or past nnodes
    // is itself a new node. Taking off nnodes turns it back into an index of these arrays.
    for (int64_t e = 0; e < r.nnew; ++e)
        if (r.new_max[e] >= mi->nnodes) {
            // An upper node on an edge from a mesh node to a lower node.
            ++nested;
            EXPECT_EQ(r.new_level[e], 1);
            EXPECT_LT(r.new_min[e], mi->nnodes);
            EXPECT_EQ(r.new_level[r.new_max[e] - mi->nnodes], 0);
        }
    EXPECT_GT(nested, 0);
    EXPECT_EQ(r.ncells[BAND_HEX], 0);
    EXPECT_NEAR(r.measure(), band_test::exact_band(3, {1, 0.3, 0}, 0.2, 0.3), 1e-6);
}

TEST_F(BandCells, TheFacesOfEachBandLeftOpenAreItsBoundaryFacingOutward) {
    // What a picture of a band shows: the faces that no other cell of the band has. On the box's
    // sides and on the two level planes they must cover each part once and face out of the band
    // (signed area equal to area), and they are the same surface whatever cells the box is made
    // of: an inverted or doubled piece would show as a dark patch on a flat side.
    const P3 g{0.3, 0.5, 0.7};
    const auto f = [&](const P3& p) { return g[0] * p[0] + g[1] * p[1] + g[2] * p[2]; };
    // Divides the dot product with g further down, so that an area vector is measured along the
    // unit normal of the level planes.
    const double glen = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Local nodes of each face, in the order that makes the face point out of its cell by the
    // right-hand rule. The rows follow the type numbers, and the order of the nodes matters as
    // much as the choice of them.
    const std::vector<std::vector<int>> kFaces[BAND_HEX + 1] = {
        {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}},
        {{0, 1, 2}, {3, 5, 4}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}},
        {{1, 4, 3, 2}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}},
        {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}}};
    std::map<double, std::vector<double>> first;  // by lower level: the areas of the hex mesh
    for (const char* type : {"Hex", "Prism", "Pyr"}) {
        SCOPED_TRACE(type);
        const BandMesh spec = band_test::band_mesh(type, 6);
        mesh_info* mi = record(spec);
        const auto data = kt_test::node_field(spec, f);
        // Node values of these meshes are multiples of 1/60, or of 1/120 at the pyramid centres,
        // and none of the six levels is one. So no level plane passes through a node and no piece
        // collapses there.
        for (double lo : {0.1137, 0.6338, 1.1539}) {
            const double hi = lo + 0.17;
            Band r;
            r.run(mi, data.data(), DTYPE_FLOAT, lo, hi);
            r.expect_consistent();
            std::map<std::vector<int64_t>, int> met;
            std::vector<std::vector<int64_t>> faces;
            for (int t = BAND_TET; t <= BAND_HEX; ++t)
                for (int64_t m = 0; m < r.ncells[t]; ++m)
                    for (const auto& local : kFaces[t]) {
                        std::vector<int64_t> face;
                        for (int k : local)
                            face.push_back(r.connect[t][m * BAND_TYPE_NNODES[t] + k]);
                        // Two cells that share a face list its nodes in different orders, so faces
                        // are matched by their sorted nodes. The unsorted list is kept as well
                        // because it carries the direction.
                        auto key = face;
                        std::sort(key.begin(), key.end());
                        ++met[key];
                        faces.push_back(face);
                    }
            // Signed outward area and area on the six sides (axis * 2 + side), then the planes.
            std::vector<double> outward(8, 0.0), area(8, 0.0);
            for (const auto& face : faces) {
                auto key = face;
                std::sort(key.begin(), key.end());
                if (met[key] != 1) continue;
                P3 n{0, 0, 0};  // half the sum of the edges' cross products: the area vector
                for (size_t q = 0; q < face.size(); ++q) {
                    // The step from the last node back to the first closes the loop. Without it
                    // the sum would depend on where the origin lies and would not be the face's
                    // area vector.
                    const P3 a = r.point(face[q]), b = r.point(face[(q + 1) % face.size()]);
                    n[0] += 0.5 * (a[1] * b[2] - a[2] * b[1]);
                    n[1] += 0.5 * (a[2] * b[0] - a[0] * b[2]);
                    n[2] += 0.5 * (a[0] * b[1] - a[1] * b[0]);
                }
                auto all_on = [&](auto test) {
                    return std::all_of(face.begin(), face.end(),
                                       [&](int64_t v) { return test(r.point(v)); });
                };
                for (int w = 0; w < 8; ++w) {
                    const int axis = w / 2, side = w % 2;
                    const double level = side ? hi : lo;
                    const bool on =
                        w < 6
                            ? all_on([&](const P3& p) { return std::fabs(p[axis] - side) < 1e-6; })
                            : all_on([&](const P3& p) { return std::fabs(f(p) - level) < 1e-5; });
                    // An open face that lies on none of the eight surfaces is passed over. The
                    // break below ends the search at the first surface that fits, so no face is
                    // added twice.
                    if (!on) continue;
                    const double towards =
                        w < 6 ? n[axis] : (n[0] * g[0] + n[1] * g[1] + n[2] * g[2]) / glen;
                    // Outward is against the axis on the side at 0 and along it on the side at 1.
                    // The planes work the same way: the band lies above its lower plane, so
                    // outward there is against the gradient.
                    outward[w] += side ? towards : -towards;
                    area[w] += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    break;
                }
            }
            // A single face of area a turned inward would lower the outward sum by 2a and leave
            // the plain area as it is, so the two agree only when the open faces all point out.
            for (int w = 0; w < 8; ++w) EXPECT_NEAR(outward[w], area[w], 1e-6) << "surface " << w;
            // The Hex mesh comes first and stores its areas; the other two find the entry and are
            // compared with it. The key is a double, which works because the same literals come
            // round for each type.
            auto [at, made] = first.try_emplace(lo, area);
            for (int w = 0; !made && w < 8; ++w)
                EXPECT_NEAR(area[w], at->second[w], 1e-5) << "surface " << w;
        }
    }
}

// ---- the obvious faults ----

TEST_F(BandCells, NullAndNaNValuesLeaveTheirCellsOut) {
    const BandMesh spec = band_test::band_mesh("Tet", 2);
    mesh_info* mi = record(spec);
    auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });
    Band all;
    // The field runs from 0 to 3, so this band takes in the whole mesh and gives the node count to
    // compare with.
    all.run(mi, data.data(), DTYPE_FLOAT, -1, 4);
    all.expect_consistent();
    // The centre belongs to all six tetrahedra of two of the cubes and to two in each of the other
    // six, 24 of the 48 cells, so 24 remain.
    int64_t away = 0;  // cells without the centre node 13
    const auto& conn = spec.sets[0].connect;
    for (size_t m = 0; m < conn.size(); m += 4)
        away += std::find(conn.begin() + m, conn.begin() + m + 4, 13) == conn.begin() + m + 4;
    ASSERT_GT(away, 0);
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // NaN does not compare equal to itself, so a null value of NaN cannot be found by an ordinary
    // comparison and gets its own case. In the middle case the flag is 0 while the null value 0.0
    // equals the value at node 0: that node must still be kept, since the flag decides.
    struct Case {
        const char* name;
        float value;
        int null_flag;
        float null_value;
    } cases[] = {{"null", -99.0f, 1, -99.0f},
                 {"NaN without a null value", kNaN, 0, 0.0f},
                 {"NaN as the null value", kNaN, 1, kNaN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = data;
        v[13] = c.value;  // the centre node, shared by every cell
        Band r;
        r.run(mi, v.data(), DTYPE_FLOAT, -1, 4, c.null_flag, &c.null_value);
        r.expect_consistent();
        EXPECT_EQ(r.map[13], -1);
        EXPECT_EQ(r.nkept, all.nkept - 1);
        EXPECT_EQ(r.ncells[BAND_TET], away);
        EXPECT_EQ(r.nnew, 0);
        // A band through the cells: no new node comes from the left-out node either.
        Band cut;
        cut.run(mi, v.data(), DTYPE_FLOAT, 0.5, 2.5, c.null_flag, &c.null_value);
        cut.expect_consistent();
        for (int64_t e = 0; e < cut.nnew; ++e) {
            EXPECT_NE(cut.new_min[e], 13);
            EXPECT_NE(cut.new_max[e], 13);
        }
    }
    // A null value that is a value of the band elsewhere: those nodes only go.
    const float null_value = data[0];
    Band r;
    r.run(mi, data.data(), DTYPE_FLOAT, -1, 4, 1, &null_value);
    r.expect_consistent();
    EXPECT_EQ(r.map[0], -1);
    EXPECT_EQ(r.ncells[BAND_TET], 48 - 6);
}

TEST_F(BandCells, ZeroWidthEmptyAndOutOfRangeBands) {
    const BandMesh spec = band_test::band_mesh("Hex", 2);
    mesh_info* mi = record(spec);
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0]; });
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Reversed and NaN levels are not failures: expect_consistent still wants the result 1, with
    // nothing kept. Nodes are kept by their value whether or not a cell uses them, so the
    // zero-width band has the 3 x 3 nodes at x = 0.5 and no hexahedron.
    struct Case {
        const char* name;
        double lo, hi;
        int64_t nkept, hexes;
    } cases[] = {
        // A band of zero width through the field: the nodes at the level, no cell of no volume
        // and no pair of coincident new nodes.
        {"zero width", 0.5, 0.5, 9, 0},       {"below the data", -3, -1, 0, 0},
        {"above the data", 2, 3, 0, 0},       {"around the data", -1, 2, 27, 8},
        {"reversed", 0.8, 0.2, 0, 0},         {"NaN lower level", kNaN, 0.5, 0, 0},
        {"NaN upper level", 0.2, kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band r;
        r.run(mi, data.data(), DTYPE_FLOAT, c.lo, c.hi);
        r.expect_consistent();
        EXPECT_EQ(r.nkept, c.nkept);
        EXPECT_EQ(r.nnew, 0);
        EXPECT_EQ(r.ncells[BAND_HEX], c.hexes);
        EXPECT_EQ(r.ncells[BAND_TET], 0);
        EXPECT_EQ(r.coords == nullptr, c.nkept == 0);
    }
    // A flat field at a zero-width band's level keeps its cells whole.
    const std::vector<float> flat(data.size(), 0.5f);
    Band r;
    r.run(mi, flat.data(), DTYPE_FLOAT, 0.5, 0.5);
    r.expect_consistent();
    EXPECT_EQ(r.ncells[BAND_HEX], 8);
    EXPECT_NEAR(r.measure(), 1.0, 1e-6);
}

TEST_F(BandCells, IntegerDataAndLevelsBetweenIntegers) {
    // Nodes of int data are kept by the same test that places the cells: a node of value 1 is
    // not in the band 1.5 .. 2.5.
    const BandMesh spec = band_test::band_mesh("Quad", 2);
    mesh_info* mi = record(spec);
    std::vector<int32_t> v;
    // The values are 0, 2 and 4 at x = 0, 0.5 and 1. The band 1.5 .. 2.5 then reaches from x =
    // 0.375 to 0.625, an area of 0.25, and only the middle column of nodes is kept.
    for (const P3& p : spec.nodes) v.push_back(static_cast<int32_t>(std::lround(p[0] * 4)));
    Band r;
    r.run(mi, v.data(), DTYPE_INT, 1.5, 2.5);
    r.expect_consistent();
    for (size_t n = 0; n < v.size(); ++n) EXPECT_EQ(r.map[n] >= 0, v[n] == 2) << "node " << n;
    EXPECT_NEAR(r.measure(), 0.25, 1e-6);
}

TEST_F(BandCells, FailuresAreReportedAndLeaveNothing) {
    BandMesh spec;
    spec.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The second tetrahedron names node 99 in a mesh of four nodes. The later blocks use the same
    // mesh yet expect other messages, so the data type and the coordinate count have to be checked
    // before the cells are walked.
    spec.sets.push_back({"Tet", {0, 1, 2, 3, 0, 1, 2, 99}, 2});
    mesh_info* mi = record(spec);
    const float data[] = {0, 1, 2, 3};
    // The record's caches are filled once and stay; what a call leaves besides them is a leak.
    ASSERT_NE(kt_kernels::mesh_coords(mi), nullptr);
    ASSERT_NE(kt_kernels::mesh_set_connect(mi, 0), nullptr);
    const int64_t live = ARRtest_live_blocks();
    {
        Band r;
        ERRcapture_start();
        r.run(mi, data, DTYPE_FLOAT, 0.5, 1.5);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"UTILcontour: cell node outside the mesh"});
        EXPECT_EQ(r.result, 0);
        r.expect_empty();
    }
    {
        Band r;
        ERRcapture_start();
        r.run(mi, data, 7, 0.5, 1.5);
        EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
                  std::vector<std::string>{"UTILcontour: unknown data type"});
        EXPECT_EQ(r.result, 0);
        r.expect_empty();
    }
    {
        Band r;
        ERRcapture_start();
        // Called directly because run always passes the mesh's own coordinate count.
        r.result =
            UTILcontour(mi, data, DTYPE_FLOAT, 0, nullptr, 0.5, 1.5, &r.nkept, &r.map, &r.nnew,
                        &r.new_min, &r.new_max, &r.new_level, r.ncells, r.connect, r.size, 2,
                        &r.coords, &r.nlines[0], &r.lines[0], &r.nlines[1], &r.lines[1]);
        EXPECT_EQ(
            kt_test::report_lines(ERRcapture_stop()),
            std::vector<std::string>{"UTILcontour: coordinate count does not match the mesh"});
        EXPECT_EQ(r.result, 0);
        r.expect_empty();
    }
    // The Bands above are gone by now, so whatever is still counted was lost inside the failing
    // calls.
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

TEST_F(BandCells, StopAtAProgressCheckLeavesNothingBehind) {
    const BandMesh spec = band_test::band_mesh("Tet", 10);  // 6000 cells
    mesh_info* mi = record(spec);
    const auto data = kt_test::node_field(spec, [](const P3& p) { return p[0] + p[1] + p[2]; });
    {
        // The first call fills the record's caches, which stay and would otherwise look like a
        // leak in the count taken after this block. It also shows that at least one progress check
        // is made, without which the stop below could not take effect.
        Band warm;
        OMstatus_record_start();
        warm.run(mi, data.data(), DTYPE_FLOAT, 1.2, 1.8);
        const auto checks = OMstatus_record_stop();
        ASSERT_EQ(warm.result, 1);
        ASSERT_GE(checks.size(), 1u);
    }
    const int64_t live = ARRtest_live_blocks();
    Band r;
    OMstatus_test_stop_at(1);
    r.run(mi, data.data(), DTYPE_FLOAT, 1.2, 1.8);
    OMstatus_test_reset();
    EXPECT_EQ(r.result, 0);
    r.expect_empty();
    EXPECT_EQ(OMstatus_range_depth(), 0);
    // The Band is still alive here, so a block it held would be counted as well as one that was
    // lost.
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

// ---- the band edge table ----

TEST(BandEdgeTable, OneNodePerEdgeAndLevel) {
    // With 10 mesh nodes, the new node with index i is numbered 10 + i when it serves as the end
    // of a later edge.
    band_edge_table* t = band_edge_table_new(10);
    ASSERT_NE(t, nullptr);
    const int64_t a[] = {3, 5, 3, 2, 5};
    const int64_t b[] = {5, 3, 5, 11, 3};
    const int32_t lv[] = {0, 0, 1, 1, 0x100};  // the low byte is the level
    int32_t out[5] = {};
    // The larger end 11 names new node 1, which exists by then.
    ASSERT_EQ(band_edge_table_add(t, a, b, 5, lv, out), 1);
    // The first two entries are one edge given both ways round, so both get 0. The same edge at
    // level 1 is a node of its own, 1, and the edge 2-11 becomes 2. In the last entry 0x100 has
    // the low byte 0, which leads back to node 0.
    EXPECT_EQ(std::vector<int32_t>(out, out + 5), (std::vector<int32_t>{0, 0, 1, 2, 0}));
    ERRcapture_start();
    // The ends 11 and 1 are sorted to 1 and 11, and 11 exists, so this adds a fourth node. After
    // that the numbers in use end at 13, which makes 19 an error that must add nothing: the count
    // below stays at 4.
    const int64_t bad_a[] = {11}, bad_b[] = {1}, late_a[] = {1}, late_b[] = {19};
    EXPECT_EQ(band_edge_table_add(t, bad_a, bad_b, 1, lv, out), 1) << "ends sorted first";
    EXPECT_EQ(band_edge_table_add(t, late_a, late_b, 1, lv, out), 0);
    EXPECT_EQ(kt_test::report_lines(ERRcapture_stop()),
              std::vector<std::string>{"band_edge_table_add: edge end outside the mesh"});
    EXPECT_EQ(band_edge_table_add(nullptr, a, b, 1, lv, out), -1);
    int64_t *mn = nullptr, *mx = nullptr, count = 0;
    uint8_t* level = nullptr;
    // The arrays pass to the caller, who frees them one by one.
    ASSERT_EQ(band_edge_table_finish(t, &mn, &mx, &count, &level), 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int64_t>(mn, mn + 4), (std::vector<int64_t>{3, 3, 2, 1}));
    EXPECT_EQ(std::vector<int64_t>(mx, mx + 4), (std::vector<int64_t>{5, 5, 11, 11}));
    EXPECT_EQ(std::vector<uint8_t>(level, level + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    ARRfree_f(mn);
    ARRfree_f(mx);
    ARRfree_f(level);
    EXPECT_EQ(band_edge_table_finish(nullptr, &mn, &mx, &count, &level), 0);
    EXPECT_EQ(band_edge_table_free(nullptr), 1);
}

// Adding 4000 different edges makes the table grow. Giving the same edges again with their ends
// swapped must find the old entries, so an index handed out earlier still means the same node.
TEST(BandEdgeTable, GrowsPastItsFirstRoomKeepingEveryIndex) {
    band_edge_table* t = band_edge_table_new(5000);
    ASSERT_NE(t, nullptr);
    std::vector<int64_t> a, b;
    std::vector<int32_t> lv, out(4000);
    for (int i = 0; i < 4000; ++i) {
        a.push_back(i);
        b.push_back(i + 1);
        lv.push_back(i % 2);
    }
    ASSERT_EQ(band_edge_table_add(t, a.data(), b.data(), 4000, lv.data(), out.data()), 1);
    std::vector<int32_t> again(4000);
    ASSERT_EQ(band_edge_table_add(t, b.data(), a.data(), 4000, lv.data(), again.data()), 1);
    EXPECT_EQ(again, out);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], i);
    EXPECT_EQ(band_edge_table_count(t), 4000);
    EXPECT_EQ(band_edge_table_free(t), 1);
}

// ---- second-order sets ----

// Length of the line g . x = d inside the unit square.
static double band_line_length(const P3& g, double d) {
    std::vector<P3> hits;
    const P3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int k = 0; k < 4; ++k) {
        const P3 a = c[k], b = c[(k + 1) % 4];
        const double fa = g[0] * a[0] + g[1] * a[1] - d, fb = g[0] * b[0] + g[1] * b[1] - d;
        // A corner exactly on the line counts as not below it, so a line through a corner is not
        // counted there twice. For g = (1, 2) and d = 0.7 the hits are (0.7, 0) and (0, 0.35), a
        // length of about 0.783.
        if ((fa < 0) != (fb < 0)) {
            const double s = fa / (fa - fb);
            hits.push_back({a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]), 0});
        }
    }
    // A line that misses the square has no hits, and its length is 0.
    if (hits.size() != 2) return 0;
    return std::hypot(hits[1][0] - hits[0][0], hits[1][1] - hits[0][1]);
}

// A 50 x 50 grid of 8-node quadrilaterals (2500 cells: chunks of 1000, 1000 and 500, all of
// set 0) and a few 20-node hexahedra, banded through their tessellation.
TEST_F(BandCells, SecondOrderSetsAreBandedThroughTheirTessellation) {
    struct Case {
        const char* type;
        int n;
        int dim;
    } cases[] = {{"Quad2", 50, 2}, {"Hex2", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The grid has two steps per cell, so corners fall on even positions and mid-edge nodes on
        // odd ones. Grid nodes such as the middle of an 8-node cell are not named by any cell.
        const int m = 2 * c.n;
        BandMesh spec;
        spec.nspace = c.dim;
        for (int k = 0; k <= (c.dim == 3 ? m : 0); ++k)
            for (int j = 0; j <= m; ++j)
                for (int i = 0; i <= m; ++i)
                    spec.nodes.push_back({double(i) / m, double(j) / m, double(k) / m});
        auto id = [&](int i, int j, int k) { return i + (m + 1) * (j + int64_t{m + 1} * k); };
        BandMesh::Set set{c.type, {}, 0};
        for (int k = 0; k < (c.dim == 3 ? c.n : 1); ++k)
            for (int j = 0; j < c.n; ++j)
                for (int i = 0; i < c.n; ++i) {
                    const int x = 2 * i, y = 2 * j, z = 2 * k;
                    std::vector<int64_t> cell;
                    if (c.dim == 2) {
                        // The four corners go round counter-clockwise, then come the middles of
                        // the sides 0-1, 1-2, 2-3 and 3-0 in the same order.
                        cell = {id(x, y, 0),         id(x + 2, y, 0), id(x + 2, y + 2, 0),
                                id(x, y + 2, 0),     id(x + 1, y, 0), id(x + 2, y + 1, 0),
                                id(x + 1, y + 2, 0), id(x, y + 1, 0)};
                    } else {
                        const int corner[8][3] = {{0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2},
                                                  {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
                        const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
                        for (const auto& q : corner)
                            cell.push_back(id(x + q[0], y + q[1], z + q[2]));
                        // The middle of an edge is the mean of its two corner offsets. These are 0
                        // or 2, so the division is exact: the edge {0, 1} gives (0 + 2) / 2 = 1 in
                        // x.
                        for (const auto& e : edges)
                            cell.push_back(id(x + (corner[e[0]][0] + corner[e[1]][0]) / 2,
                                              y + (corner[e[0]][1] + corner[e[1]][1]) / 2,
                                              z + (corner[e[0]][2] + corner[e[1]][2]) / 2));
                    }
                    set.connect.insert(set.connect.end(), cell.begin(), cell.end());
                    ++set.ncells;
                }
        spec.sets.push_back(set);
        mesh_info* mi = record(spec);
        const int64_t ncells = mi->ncells[0];
        // Fetched before the band is made, so the checks at the end can tell whether the
        // second-order cells are still in the record and not their tessellation.
        const int64_t* connect = kt_kernels::mesh_set_connect(mi, 0);
        const P3 g{1, 2, c.dim == 3 ? 3.0 : 0.0};
        const auto data = kt_test::node_field(
            spec, [&](const P3& p) { return g[0] * p[0] + g[1] * p[1] + g[2] * p[2]; });
        Band r;
        r.run(mi, data.data(), DTYPE_FLOAT, 0.7, 1.9, 0, nullptr, true);
        r.expect_consistent();
        EXPECT_NEAR(r.measure(), band_test::exact_band(c.dim, g, 0.7, 1.9), 5e-5);
        if (c.dim == 2) {
            // The boundary lines of every chunk, on both levels.
            for (int l = 0; l < 2; ++l) {
                double length = 0;
                for (int64_t s = 0; s < r.nlines[l]; ++s) {
                    const P3 a = r.point(r.lines[l][2 * s]), b = r.point(r.lines[l][2 * s + 1]);
                    length += std::hypot(b[0] - a[0], b[1] - a[1]);
                }
                EXPECT_NEAR(length, band_line_length(g, l ? 1.9 : 0.7), 1e-4) << "level " << l;
            }
        } else {
            // Lines were asked for here too, but boundary lines belong to surface cells: a mesh of
            // solids must set the count back to 0 and hand out no array.
            EXPECT_EQ(r.nlines[0], 0);
            EXPECT_EQ(r.lines[0], nullptr);
        }
        // The caller's record is as it was.
        EXPECT_EQ(mi->ncells[0], ncells);
        EXPECT_EQ(mi->connect[0], connect);
        EXPECT_EQ(mi->cell_nnodes[0], c.dim == 2 ? 8 : 20);
    }
}
