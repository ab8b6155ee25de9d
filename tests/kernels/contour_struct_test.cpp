// Solid contour bands of structured, uniform and rectilinear grids: band areas and volumes
// against the exact values of linear fields, bands that tile the grid, agreement with the
// cell-set bands of the same grid, shared new nodes, boundary segments, and the faults: values
// and levels that are not numbers, null values, bands of no width, levels beyond the data, bad
// arguments and failures that must not pass for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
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
#include "src/kernels/contour_struct.h"
#include "src/kernels/mod_util.h"
#include "tests/support/v_defs.h"

namespace {

// The outputs of one contour call, released however the test ends.
struct StructBand {
    int result = -1;
    int64_t nkept = -7, nnew = -7;
    int64_t* kept = nullptr;
    int64_t* new_min = nullptr;
    int64_t* new_max = nullptr;
    uint8_t* new_level = nullptr;
    int64_t ncells[BAND_NTYPES] = {-7, -7, -7, -7, -7, -7};
    int64_t* connect[BAND_NTYPES] = {};
    int64_t size[BAND_NTYPES] = {};
    float* coords = nullptr;
    int64_t nseg[2] = {0, 0};
    int64_t* seg[2] = {nullptr, nullptr};
    int nspace = 0;

    StructBand() = default;
    StructBand(const StructBand&) = delete;
    StructBand& operator=(const StructBand&) = delete;
    ~StructBand() {
        std::free(kept);
        ARRfree_f(new_min);
        ARRfree_f(new_max);
        ARRfree_f(new_level);
        for (int64_t* c : connect) ARRfree_f(c);
        ARRfree_f(coords);
        ARRfree_f(seg[0]);
        ARRfree_f(seg[1]);
    }

    // Through the mesh's contour slot, as the modules reach it; segments asked for on request.
    void run(mesh_info* mi, const void* data, int type, double lo, double hi, bool segments = false,
             int null_flag = 0, const void* null_value = nullptr) {
        nspace = mi->nspace;
        nseg[0] = nseg[1] = segments ? 1 : 0;
        result = UTILcontour(mi, data, type, null_flag, null_value, lo, hi, &nkept, &kept, &nnew,
                             &new_min, &new_max, &new_level, ncells, connect, size, mi->nspace,
                             &coords, &nseg[0], &seg[0], &nseg[1], &seg[1]);
    }

    int64_t nout() const { return nkept + nnew; }
    std::array<double, 3> point(int64_t n) const {
        std::array<double, 3> p{0, 0, 0};
        for (int a = 0; a < nspace; ++a) p[static_cast<size_t>(a)] = coords[n * nspace + a];
        return p;
    }
    int64_t total_cells() const {
        int64_t n = 0;
        for (int t = 0; t < BAND_NTYPES; ++t) n += ncells[t];
        return n;
    }

    // Signed area of the 2D cells (triangles and quadrilaterals), counter-clockwise positive.
    double area(double* smallest = nullptr) const {
        double sum = 0, least = 1e300;
        auto tri = [&](int64_t a, int64_t b, int64_t c) {
            const auto p = point(a), q = point(b), r = point(c);
            return 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
        };
        for (int64_t m = 0; m < ncells[BAND_TRI]; ++m) {
            const int64_t* c = connect[BAND_TRI] + 3 * m;
            const double s = tri(c[0], c[1], c[2]);
            least = std::min(least, s);
            sum += s;
        }
        for (int64_t m = 0; m < ncells[BAND_QUAD]; ++m) {
            const int64_t* c = connect[BAND_QUAD] + 4 * m;
            const double s = tri(c[0], c[1], c[2]) + tri(c[0], c[2], c[3]);
            least = std::min(least, s);
            sum += s;
        }
        if (smallest) *smallest = least;
        return sum;
    }

    // Volume of the 3D cells (tetrahedra and hexahedra as six tetrahedra).
    double volume() const {
        auto tet = [&](int64_t a, int64_t b, int64_t c, int64_t d) {
            const auto p = point(a), q = point(b), r = point(c), s = point(d);
            const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
            const double w[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
            return std::fabs(u[0] * (v[1] * w[2] - v[2] * w[1]) -
                             u[1] * (v[0] * w[2] - v[2] * w[0]) +
                             u[2] * (v[0] * w[1] - v[1] * w[0])) /
                   6;
        };
        double sum = 0;
        for (int64_t m = 0; m < ncells[BAND_TET]; ++m) {
            const int64_t* c = connect[BAND_TET] + 4 * m;
            sum += tet(c[0], c[1], c[2], c[3]);
        }
        for (int64_t m = 0; m < ncells[BAND_HEX]; ++m) {
            const int64_t* c = connect[BAND_HEX] + 8 * m;
            // Corners 0..3 on one face, 4..7 below them: six tetrahedra around the 0-6 diagonal.
            static const int k[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                        {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
            for (const auto& t : k) sum += tet(c[t[0]], c[t[1]], c[t[2]], c[t[3]]);
        }
        return sum;
    }

    // Every connectivity entry names a band node; every (edge, level) pair has one new node.
    void expect_consistent() const {
        ASSERT_EQ(result, 1);
        for (int t = 0; t < BAND_NTYPES; ++t) {
            if (ncells[t] == 0) {
                EXPECT_EQ(connect[t], nullptr) << "type " << t;
                continue;
            }
            ASSERT_EQ(size[t], ncells[t] * BAND_TYPE_NNODES[t]);
            for (int64_t k = 0; k < size[t]; ++k) {
                ASSERT_GE(connect[t][k], 0);
                ASSERT_LT(connect[t][k], nout());
            }
        }
        std::set<std::tuple<int64_t, int64_t, int>> keys;
        for (int64_t e = 0; e < nnew; ++e)
            EXPECT_TRUE(keys.insert({new_min[e], new_max[e], new_level[e]}).second)
                << "new node made twice: " << e;
        for (int64_t n = 0; n < nout() * nspace; ++n) ASSERT_TRUE(std::isfinite(coords[n]));
    }
};

// Measure of {lo <= c . x <= hi} within the box [0, ext], for positive c: inclusion-exclusion
// over the box's corners of the simplex volume (s - c . v)^d / (d! prod c).
double exact_band(const std::vector<double>& c, const std::vector<double>& ext, double lo,
                  double hi) {
    const size_t d = c.size();
    auto below = [&](double s) {
        double sum = 0;
        for (int corner = 0; corner < (1 << d); ++corner) {
            double dot = 0;
            int bits = 0;
            for (size_t a = 0; a < d; ++a)
                if ((corner >> a) & 1) {
                    dot += c[a] * ext[a];
                    ++bits;
                }
            const double r = std::max(0.0, s - dot);
            sum += ((bits & 1) ? -1 : 1) * std::pow(r, static_cast<double>(d));
        }
        double den = d == 2 ? 2 : 6;
        for (double x : c) den *= x;
        return sum / den;
    };
    return below(hi) - below(lo);
}

class StructBands : public ::testing::Test {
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

    std::string name() { return "b" + std::to_string(records.size()); }

    mesh_info* keep(OMobj_id f) {
        mesh_info* mi = nullptr;
        EXPECT_EQ(FLDget_mesh_info(f, &mi), 1);
        records.push_back(mi);
        return mi;
    }

    // A grid of spacing `h` per axis over dims, as "Mesh_Unif", "Mesh_Rect" or "Mesh_Struct"
    // (the rectilinear and structured grids get uneven spacing: the lines are at h * p^1.3 scaled
    // to the same extent, so that the cells differ).
    mesh_info* grid(const std::string& type, std::vector<int64_t> dims, std::vector<double> ext) {
        const int nd = static_cast<int>(dims.size());
        OMobj_id f = FLDcreate(OMinst_obj, type.c_str(), name().c_str());
        EXPECT_EQ(FLDset_nspace(f, nd), 1);
        EXPECT_EQ(FLDset_ndim(f, nd), 1);
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        auto line = [&](int a, int64_t p) {
            const double n = static_cast<double>(dims[static_cast<size_t>(a)] - 1);
            const double u = n > 0 ? static_cast<double>(p) / n : 0.0;
            const double s = type == "Mesh_Unif" ? u : std::pow(u, 1.3);
            return static_cast<float>(s * ext[static_cast<size_t>(a)]);
        };
        std::vector<float> v;
        if (type == "Mesh_Unif") {
            for (int a = 0; a < nd; ++a) v.push_back(0);
            for (int a = 0; a < nd; ++a)
                v.push_back(static_cast<float>(ext[static_cast<size_t>(a)]));
        } else if (type == "Mesh_Rect") {
            for (int a = 0; a < nd; ++a)
                for (int64_t p = 0; p < dims[static_cast<size_t>(a)]; ++p)
                    for (int b = 0; b < nd; ++b) v.push_back(b == a ? line(a, p) : 0.0f);
        } else {
            const int64_t nz = nd == 3 ? dims[2] : 1;
            for (int64_t k = 0; k < nz; ++k)
                for (int64_t j = 0; j < dims[1]; ++j)
                    for (int64_t i = 0; i < dims[0]; ++i) {
                        v.push_back(line(0, i));
                        v.push_back(line(1, j));
                        if (nd == 3) v.push_back(line(2, k));
                    }
        }
        const auto size = static_cast<int64_t>(v.size());
        if (type == "Mesh_Struct")
            EXPECT_EQ(FLDset_coord(f, v.data(), size, 0), 1);
        else
            EXPECT_EQ(FLDset_points(f, v.data(), size, 0), 1);
        return keep(f);
    }

    // The same nodes as one cell set of hexahedra (quadrilaterals in 2D), corners in the
    // structured kernel's vertex order.
    mesh_info* cell_grid(const mesh_info* g) {
        const int nd = g->ndim;
        const int64_t nx = g->dims[0], ny = g->dims[1], nz = nd == 3 ? g->dims[2] : 1;
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", name().c_str());
        EXPECT_EQ(FLDset_nnodes(f, nx * ny * nz), 1);
        EXPECT_EQ(FLDset_nspace(f, nd), 1);
        std::vector<float> xyz(static_cast<size_t>(nx * ny * nz * nd));
        std::vector<int64_t> all(static_cast<size_t>(nx * ny * nz));
        for (size_t n = 0; n < all.size(); ++n) all[n] = static_cast<int64_t>(n);
        EXPECT_EQ(
            UTILcoord_list_func(const_cast<mesh_info*>(g), nx * ny * nz, all.data(), xyz.data()),
            1);
        EXPECT_EQ(FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0), 1);
        auto id = [&](int64_t i, int64_t j, int64_t k) { return i + nx * (j + ny * k); };
        std::vector<int64_t> connect;
        int64_t n = 0;
        for (int64_t k = 0; k < std::max<int64_t>(nz - 1, 1); ++k)
            for (int64_t j = 0; j + 1 < ny; ++j)
                for (int64_t i = 0; i + 1 < nx; ++i, ++n) {
                    if (nd == 3) {
                        for (int64_t v : {id(i, j, k + 1), id(i + 1, j, k + 1),
                                          id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1), id(i, j, k),
                                          id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k)})
                            connect.push_back(v);
                    } else {
                        for (int64_t v :
                             {id(i, j, 0), id(i + 1, j, 0), id(i + 1, j + 1, 0), id(i, j + 1, 0)})
                            connect.push_back(v);
                    }
                }
        EXPECT_EQ(FLDadd_cell_set(f, nd == 3 ? "Hex" : "Quad"), 1);
        OMobj_id set = OMnull_obj;
        EXPECT_EQ(FLDget_cell_set(f, 0, &set), 1);
        EXPECT_EQ(FLDset_ncells(set, n), 1);
        EXPECT_EQ(FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                  1);
        return keep(f);
    }

    // c . x at every node of g.
    static std::vector<double> linear(mesh_info* g, const std::vector<double>& c) {
        std::vector<float> xyz(static_cast<size_t>(g->nnodes * g->nspace));
        std::vector<int64_t> all(static_cast<size_t>(g->nnodes));
        for (size_t n = 0; n < all.size(); ++n) all[n] = static_cast<int64_t>(n);
        EXPECT_EQ(UTILcoord_list_func(g, g->nnodes, all.data(), xyz.data()), 1);
        std::vector<double> v(all.size());
        for (size_t n = 0; n < v.size(); ++n)
            for (int a = 0; a < g->nspace; ++a)
                v[n] += c[static_cast<size_t>(a)] * xyz[n * static_cast<size_t>(g->nspace) + a];
        return v;
    }

    std::vector<mesh_info*> records;
};

const char* const kKinds[] = {"Mesh_Unif", "Mesh_Rect", "Mesh_Struct"};

TEST_F(StructBands, SurfaceBandAreasAreExactForLinearFieldsAndTileTheGrid) {
    const std::vector<double> c{1.0, 2.0}, ext{8.0, 6.0};
    // Levels beyond both ends of the data, through nodes, between nodes.
    const std::vector<double> levels{-5, 0.0, 1.3, 4.0, 7.77, 12.5, 19.0, 25};
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        mesh_info* g = grid(kind, {9, 7}, ext);
        const std::vector<double> v = linear(g, c);
        double total = 0;
        for (size_t b = 0; b + 1 < levels.size(); ++b) {
            SCOPED_TRACE("band " + std::to_string(b));
            StructBand r;
            r.run(g, v.data(), DTYPE_DOUBLE, levels[b], levels[b + 1]);
            r.expect_consistent();
            double smallest = 0;
            const double a = r.area(&smallest);
            EXPECT_NEAR(a, exact_band(c, ext, levels[b], levels[b + 1]), 1e-4);
            // A level through a node leaves flat slivers there, never a cell turned over.
            if (r.total_cells() > 0) {
                EXPECT_GE(smallest, -1e-12) << "a cell turned clockwise";
            }
            total += a;
        }
        EXPECT_NEAR(total, ext[0] * ext[1], 1e-4);
    }
}

TEST_F(StructBands, VolumeBandsAreExactForLinearFieldsAndTileTheGrid) {
    const std::vector<double> c{1.0, 2.0, 3.0}, ext{5.0, 4.0, 3.0};
    const std::vector<double> levels{-1, 2.5, 7.0, 11.2, 16.0, 30};
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        mesh_info* g = grid(kind, {6, 5, 4}, ext);
        const std::vector<double> vd = linear(g, c);
        const std::vector<float> v(vd.begin(), vd.end());
        double total = 0;
        for (size_t b = 0; b + 1 < levels.size(); ++b) {
            SCOPED_TRACE("band " + std::to_string(b));
            StructBand r;
            r.run(g, v.data(), DTYPE_FLOAT, levels[b], levels[b + 1], true);
            r.expect_consistent();
            // A volume band has no boundary segments, whatever was asked.
            EXPECT_EQ(r.nseg[0], 0);
            EXPECT_EQ(r.nseg[1], 0);
            EXPECT_EQ(r.seg[0], nullptr);
            EXPECT_EQ(r.seg[1], nullptr);
            EXPECT_EQ(r.ncells[BAND_TRI] + r.ncells[BAND_QUAD], 0);
            const double vol = r.volume();
            EXPECT_NEAR(vol, exact_band(c, ext, levels[b], levels[b + 1]), 2e-3);
            total += vol;
        }
        EXPECT_NEAR(total, ext[0] * ext[1] * ext[2], 2e-3);
    }
}

TEST_F(StructBands, CellSetAndStructuredBandsOfOneGridAgree) {
    struct Case {
        std::vector<int64_t> dims;
        std::vector<double> ext;
    };
    const Case cases[] = {{{7, 6}, {6.0, 5.0}}, {{5, 4, 4}, {4.0, 3.0, 3.0}}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.dims.size()) + "D");
        mesh_info* g = grid("Mesh_Struct", cs.dims, cs.ext);
        mesh_info* cells = cell_grid(g);
        // A field with saddles, so that every kind of case appears.
        std::vector<float> v(static_cast<size_t>(g->nnodes));
        for (size_t n = 0; n < v.size(); ++n)
            v[n] = static_cast<float>(std::sin(1.7 * static_cast<double>(n)) * 3.0);
        for (auto [lo, hi] : {std::pair{-1.1, 0.9}, std::pair{-4.0, 0.2}, std::pair{0.5, 4.0}}) {
            StructBand s, u;
            s.run(g, v.data(), DTYPE_FLOAT, lo, hi);
            u.run(cells, v.data(), DTYPE_FLOAT, lo, hi);
            s.expect_consistent();
            ASSERT_EQ(u.result, 1);
            EXPECT_EQ(s.nkept, u.nkept);
            EXPECT_EQ(s.nnew, u.nnew);
            if (cs.dims.size() == 2) {
                EXPECT_NEAR(s.area(), u.area(), 1e-5);
            } else {
                EXPECT_NEAR(s.volume(), u.volume(), 1e-5);
            }
        }
    }
}

TEST_F(StructBands, SharedEdgesHoldOneNodePerLevelAndSegmentsFollowTheLevelLines) {
    // f = x + 2y on a 9 x 7 unit grid; the level lines x + 2y = 3.5 and 9.5 cross the grid.
    mesh_info* g = grid("Mesh_Unif", {9, 7}, {8.0, 6.0});
    const std::vector<double> v = linear(g, {1.0, 2.0});
    StructBand r;
    r.run(g, v.data(), DTYPE_DOUBLE, 3.5, 9.5, true);
    r.expect_consistent();
    // Distinct crossed (edge, level) pairs of the grid's edges and the quadrilateral cut's
    // diagonals are what the band makes; no node twice (checked above) and none missing: every
    // grid edge that a level crosses carries a node of that level.
    std::set<std::tuple<int64_t, int64_t, int>> keys;
    for (int64_t e = 0; e < r.nnew; ++e) keys.insert({r.new_min[e], r.new_max[e], r.new_level[e]});
    for (int64_t n = 0; n < g->nnodes; ++n)
        for (int64_t m : {n + 1, n + 9}) {
            if (m >= g->nnodes || (m == n + 1 && n % 9 == 8)) continue;
            for (int lvl = 0; lvl < 2; ++lvl) {
                const double L = lvl ? 9.5 : 3.5;
                if ((v[static_cast<size_t>(n)] - L) * (v[static_cast<size_t>(m)] - L) < 0) {
                    EXPECT_EQ(keys.count({n, m, lvl}), 1u) << n << "-" << m << " level " << lvl;
                }
            }
        }
    // Segments: both ends new nodes of their level, lying on the level line; total length the
    // length of the line inside the grid.
    for (int lvl = 0; lvl < 2; ++lvl) {
        const double L = lvl ? 9.5 : 3.5;
        ASSERT_GT(r.nseg[lvl], 0);
        double length = 0;
        for (int64_t s = 0; s < r.nseg[lvl]; ++s)
            for (int e = 0; e < 2; ++e) {
                const int64_t n = r.seg[lvl][2 * s + e];
                ASSERT_GE(n, r.nkept);
                EXPECT_EQ(r.new_level[n - r.nkept], lvl);
                const auto p = r.point(n);
                EXPECT_NEAR(p[0] + 2 * p[1], L, 1e-5);
                if (e == 1) {
                    const auto q = r.point(r.seg[lvl][2 * s]);
                    length += std::hypot(p[0] - q[0], p[1] - q[1]);
                }
            }
        // x + 2y = L within [0,8] x [0,6]: from (L, 0) (or (0, L/2)) to (0, L/2) or (8, ...).
        const double x0 = std::min(L, 8.0), x1 = std::max(0.0, L - 12.0);
        EXPECT_NEAR(length, std::hypot(x0 - x1, (x0 - x1) / 2), 1e-4) << "level " << lvl;
    }
    // Segments not asked for: counts 0, lists not written.
    StructBand q;
    q.run(g, v.data(), DTYPE_DOUBLE, 3.5, 9.5, false);
    EXPECT_EQ(q.nseg[0], 0);
    EXPECT_EQ(q.seg[0], nullptr);
}

TEST_F(StructBands, WholeCellsAndSingleLayers) {
    // Every node inside: whole cells in the vertex order of the kernels, no new nodes.
    mesh_info* g3 = grid("Mesh_Unif", {3, 3, 2}, {2.0, 2.0, 1.0});
    const std::vector<float> ones(18, 1.0f);
    StructBand h;
    h.run(g3, ones.data(), DTYPE_FLOAT, 0.0, 2.0);
    h.expect_consistent();
    EXPECT_EQ(h.ncells[BAND_HEX], 4);
    EXPECT_EQ(h.total_cells(), 4);
    EXPECT_EQ(h.nnew, 0);
    // Cell (0, 0, 0): upper plane's quad first, then the lower plane's.
    EXPECT_EQ(std::vector<int64_t>(h.connect[BAND_HEX], h.connect[BAND_HEX] + 8),
              (std::vector<int64_t>{9, 10, 13, 12, 0, 1, 4, 3}));
    mesh_info* g2 = grid("Mesh_Rect", {3, 2}, {2.0, 1.0});
    StructBand q;
    q.run(g2, ones.data(), DTYPE_FLOAT, 0.0, 2.0, true);
    q.expect_consistent();
    EXPECT_EQ(q.ncells[BAND_QUAD], 2);
    EXPECT_EQ(std::vector<int64_t>(q.connect[BAND_QUAD], q.connect[BAND_QUAD] + 4),
              (std::vector<int64_t>{0, 1, 4, 3}));
    EXPECT_EQ(q.nseg[0], 0);
    EXPECT_NE(q.seg[0], nullptr);  // asked for: the list is there, empty
    // A single plane or row: the kept nodes with their coordinates, nothing else.
    for (auto dims : {std::vector<int64_t>{4, 3, 1}, std::vector<int64_t>{4, 1}}) {
        mesh_info* g = grid(
            "Mesh_Struct", dims,
            dims.size() == 3 ? std::vector<double>{3.0, 2.0, 1.0} : std::vector<double>{3.0, 1.0});
        const float v[12] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
        StructBand r;
        r.run(g, v, DTYPE_FLOAT, 1.0, 2.0);
        r.expect_consistent();
        EXPECT_EQ(r.total_cells(), 0);
        EXPECT_EQ(r.nnew, 0);
        ASSERT_EQ(r.nkept, dims.size() == 3 ? 6 : 2);
        EXPECT_EQ(r.kept[0], 1);
        EXPECT_FLOAT_EQ(r.coords[0], static_cast<float>(std::pow(1.0 / 3.0, 1.3) * 3.0));
    }
}

TEST_F(StructBands, IntegerDataKeepsNodesByTruncatedLevelsAndPlacesCellsByExactOnes) {
    mesh_info* g = grid("Mesh_Unif", {3, 2}, {2.0, 1.0});
    const int32_t v[6] = {2, 3, 4, 2, 3, 4};
    StructBand r;
    r.run(g, v, DTYPE_INT, 2.5, 3.5);
    r.expect_consistent();
    // Node selection truncates 2.5 to 2: the 2s are kept, though no cell uses them.
    EXPECT_EQ(r.nkept, 4);
    std::set<int64_t> used;
    for (int64_t k = 0; k < r.size[BAND_TRI]; ++k) used.insert(r.connect[BAND_TRI][k]);
    EXPECT_EQ(used.count(0), 0u);
    EXPECT_NEAR(r.area(), 1.0, 1e-6);
}

// ---- faults ----

TEST_F(StructBands, ValuesThatAreNotNumbersOrNullLeaveTheirCellsOut) {
    mesh_info* g = grid("Mesh_Unif", {4, 4}, {3.0, 3.0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> v(16);
    for (size_t n = 0; n < 16; ++n) v[n] = static_cast<float>(n % 4);
    struct Case {
        const char* what;
        float at5;
        int null_flag;
        float null_value;
        int64_t cells_left;  // of the 9 cells, those away from node 5 = (1, 1)
    };
    const Case cases[] = {
        {"NaN without a null value", nan, 0, 0.0f, 5},
        {"NaN as the null value", nan, 1, nan, 5},
        {"the null value", -99.0f, 1, -99.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> d = v;
        d[5] = c.at5;
        StructBand r;
        r.run(g, d.data(), DTYPE_FLOAT, 0.5, 2.5, false, c.null_flag, &c.null_value);
        r.expect_consistent();  // every coordinate finite
        for (int64_t k = 0; k < r.nkept; ++k) EXPECT_NE(r.kept[k], 5);
        // The band of 0.5 .. 2.5 over x in 0 .. 3 is 2 wide per row of cells; the four cells
        // around node 5 drop out, each holding a strip of width 0.5 to 1 of it.
        const double a = r.area();
        EXPECT_GT(a, 0.5);
        EXPECT_LT(a, 6.0 - 0.5);
    }
    // A NaN null value marks only NaN values null: a field with one NaN keeps everything else.
    std::vector<float> d = v;
    d[0] = nan;
    const float null_nan = nan;
    StructBand r;
    r.run(g, d.data(), DTYPE_FLOAT, -1.0, 5.0, false, 1, &null_nan);
    r.expect_consistent();
    EXPECT_EQ(r.nkept, 15);
    EXPECT_EQ(r.ncells[BAND_QUAD], 8);
}

TEST_F(StructBands, LevelsBeyondTheDataOrOfNoWidthOrReversedOrNotNumbers) {
    mesh_info* g = grid("Mesh_Unif", {4, 3}, {3.0, 2.0});
    const int16_t v[12] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double lo, hi;
        int64_t kept;
        double area;
    };
    const Case cases[] = {
        {"beyond both ends of a 16-bit range", -1e20, 1e20, 12, 6.0},
        {"wholly above the data", 1e10, 1e20, 0, 0.0},
        {"wholly below the data", -1e20, -1e10, 0, 0.0},
        {"no width, through nodes", 2.0, 2.0, 3, 0.0},
        // Integer data keeps the nodes of the truncated level, 1.
        {"no width, between nodes", 1.5, 1.5, 3, 0.0},
        {"reversed", 2.5, 0.5, 0, 0.0},
        {"lower level not a number", nan, 2.0, 0, 0.0},
        {"upper level not a number", 0.5, nan, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StructBand r;
        r.run(g, v, DTYPE_SHORT, c.lo, c.hi, true);
        r.expect_consistent();
        EXPECT_EQ(r.nkept, c.kept);
        EXPECT_NEAR(r.area(), c.area, 1e-9);
        if (c.area == 0.0) {
            EXPECT_EQ(r.total_cells(), 0);  // no flat cells, no segments of a band of no area
            EXPECT_EQ(r.nseg[0] + r.nseg[1], 0);
            EXPECT_EQ(r.nnew, 0);
        }
    }
    // A flat field at a band of no width keeps its cells whole.
    const int16_t flat[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    StructBand r;
    r.run(g, flat, DTYPE_SHORT, 2.0, 2.0);
    r.expect_consistent();
    EXPECT_EQ(r.ncells[BAND_QUAD], 6);
    EXPECT_NEAR(r.area(), 6.0, 1e-9);
}

TEST_F(StructBands, BadArgumentsFailWithoutWritingAndFailuresAreNotSuccesses) {
    mesh_info* g2 = grid("Mesh_Unif", {3, 3}, {2.0, 2.0});
    const float v[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    // Unknown types: nothing written, requested segment counts kept.
    for (int type : {7, -1}) {
        StructBand r;
        r.nseg[0] = r.nseg[1] = 1;
        int64_t nk = -7;
        r.result =
            contour_func_struct(g2, v, type, 0, nullptr, 0.5, 1.5, &nk, &r.kept, &r.nnew,
                                &r.new_min, &r.new_max, &r.new_level, r.ncells, r.connect, r.size,
                                2, &r.coords, &r.nseg[0], &r.seg[0], &r.nseg[1], &r.seg[1]);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(nk, -7);
        EXPECT_EQ(r.nseg[0], 1);
        EXPECT_EQ(r.ncells[0], -7);
    }
    // One index dimension: 0, nothing written, no message.
    {
        mesh_info* g1 = grid("Mesh_Unif", {4}, {3.0});
        StructBand r;
        ERRcapture_start();
        r.run(g1, v, DTYPE_FLOAT, 0.5, 1.5);
        EXPECT_TRUE(ERRcapture_stop().empty());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.nkept, -7);
    }
    // A null flag without a null value, or a coordinate count that is not the mesh's: reported.
    {
        StructBand r;
        ERRcapture_start();
        r.run(g2, v, DTYPE_FLOAT, 0.5, 1.5, false, 1, nullptr);
        const auto errs = ERRcapture_stop();
        EXPECT_EQ(r.result, 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "contour_func_struct");
    }
    {
        StructBand r;
        ERRcapture_start();
        r.result =
            contour_func_struct(g2, v, DTYPE_FLOAT, 0, nullptr, 0.5, 1.5, &r.nkept, &r.kept,
                                &r.nnew, &r.new_min, &r.new_max, &r.new_level, r.ncells, r.connect,
                                r.size, 3, &r.coords, &r.nseg[0], &r.seg[0], &r.nseg[1], &r.seg[1]);
        const auto errs = ERRcapture_stop();
        EXPECT_EQ(r.result, 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(r.coords, nullptr);
    }
    // A block-coordinate fetch that fails: reported under "fld_info", result 0.
    {
        StructBand r;
        const auto saved = g2->get_sub_coords;
        g2->get_sub_coords = [](mesh_info*, const int64_t*, const int64_t*, float*) { return 0; };
        ERRcapture_start();
        r.run(g2, v, DTYPE_FLOAT, 0.5, 1.5);
        const auto errs = ERRcapture_stop();
        g2->get_sub_coords = saved;
        EXPECT_EQ(r.result, 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "fld_info");
        EXPECT_EQ(errs[0].text, "unable to get field sub-coordinates");
        EXPECT_EQ(r.kept, nullptr);
        EXPECT_EQ(r.connect[BAND_TRI], nullptr);
    }
}

TEST_F(StructBands, ProgressEveryEighthSlabAndAStopOrAFailedAllocationLeaveNothing) {
    mesh_info* g = grid("Mesh_Unif", {4, 4, 17}, {3.0, 3.0, 16.0});
    std::vector<float> v(static_cast<size_t>(g->nnodes));
    for (size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>((n * 7) % 5);
    OMstatus_record_start();
    {
        StructBand r;
        r.run(g, v.data(), DTYPE_FLOAT, 1.5, 3.2);
        r.expect_consistent();
    }
    std::vector<int> percents;
    for (const auto& c : OMstatus_record_stop()) percents.push_back(c.percent);
    EXPECT_EQ(percents, (std::vector<int>{static_cast<int>(7 * static_cast<float>(100.0 / 16)),
                                          static_cast<int>(15 * static_cast<float>(100.0 / 16))}));
    const int64_t live = ARRtest_live_blocks();
    {
        StructBand r;
        OMstatus_test_stop_at(2);
        r.run(g, v.data(), DTYPE_FLOAT, 1.5, 3.2);
        OMstatus_test_reset();
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.kept, nullptr);
        EXPECT_EQ(r.coords, nullptr);
        for (int64_t* c : r.connect) EXPECT_EQ(c, nullptr);
    }
    EXPECT_EQ(ARRtest_live_blocks(), live);
    int failures = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        StructBand r;
        ERRcapture_start();
        ARRtest_fail_nth(n);
        r.run(g, v.data(), DTYPE_FLOAT, 1.5, 3.2);
        ARRtest_fail_nth(0);
        ERRcapture_stop();
        if (r.result == 1) break;
        ++failures;
        EXPECT_EQ(r.coords, nullptr);
        EXPECT_EQ(r.new_min, nullptr);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        ASSERT_LT(n, 100);
    }
    EXPECT_GT(failures, 5);
}

TEST_F(StructBands, EveryScalarTypeMakesTheSameBandOfIntegerData) {
    mesh_info* g = grid("Mesh_Rect", {5, 4, 3}, {4.0, 3.0, 2.0});
    std::vector<int64_t> base(static_cast<size_t>(g->nnodes));
    for (size_t n = 0; n < base.size(); ++n) base[n] = static_cast<int64_t>((n * 7) % 9);
    StructBand ref;
    const std::vector<double> d(base.begin(), base.end());
    ref.run(g, d.data(), DTYPE_DOUBLE, 2.5, 6.5);
    ref.expect_consistent();
    auto check = [&](const void* data, int type) {
        SCOPED_TRACE("type " + std::to_string(type));
        StructBand r;
        r.run(g, data, type, 2.5, 6.5);
        r.expect_consistent();
        EXPECT_EQ(r.nnew, ref.nnew);
        for (int t = 0; t < BAND_NTYPES; ++t) EXPECT_EQ(r.ncells[t], ref.ncells[t]);
        EXPECT_NEAR(r.volume(), ref.volume(), 1e-4);
    };
    auto as = [&](auto zero, int type) {
        std::vector<decltype(zero)> x(base.begin(), base.end());
        check(x.data(), type);
    };
    as(int8_t{}, DTYPE_CHAR);
    as(uint8_t{}, DTYPE_BYTE);
    as(int16_t{}, DTYPE_SHORT);
    as(int32_t{}, DTYPE_INT);
    as(float{}, DTYPE_FLOAT);
    as(int64_t{}, DTYPE_LONG);
}

}  // namespace
