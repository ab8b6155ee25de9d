// Point location and interpolation at a point on every mesh kind: a linear field comes back
// exactly wherever a point is located, points outside are not, shared faces go to the cell tried
// first, and the block table is sized, grown, interrupted and released as it should be.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/fld/interp_table.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/interp.h"
#include "tests/support/v_defs.h"

namespace {

using find_fn = int (*)(mesh_info*, block_table*, const float*, int64_t*, float*);
using interp_cell_fn = int (*)(mesh_info*, int64_t, const float*, int32_t, double, float*);
using interp_data_fn = int (*)(mesh_info*, int64_t, int32_t, const void*, int32_t, int32_t,
                               const void*, int32_t, const float*, float*);
using extent_fn = int (*)(mesh_info*, int64_t, float*, float*);

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The field every location test interpolates: linear, so every element reproduces it.
float linear(const float* p) {
    return 1.0f + 2.0f * p[0] - 3.0f * p[1] + 0.5f * p[2];
}

// The location and interpolation methods and the cell library's per-kind functions under their
// registered names (all but interp_cell when `without` names it).
void register_probe_functions(const char* without = nullptr) {
    const OMnamed_func mine[] = {
        {OMgeneric(interp_init_func), "interp_init_func"},
        {OMgeneric(interp_init_func_struct), "interp_init_func_struct"},
        {OMgeneric(interp_init_func_unif), "interp_init_func_unif"},
        {OMgeneric(interp_init_func_rect), "interp_init_func_rect"},
        {OMgeneric(find_cell_func), "find_cell_func"},
        {OMgeneric(find_cell_func), "find_cell_func_struct"},
        {OMgeneric(find_cell_func_unif), "find_cell_func_unif"},
        {OMgeneric(find_cell_func_rect), "find_cell_func_rect"},
        {OMgeneric(interp_cell_func), "interp_cell_func"},
        {OMgeneric(interp_cell_func_struct), "interp_cell_func_struct"},
        {OMgeneric(interp_cell_func_unif), "interp_cell_func_unif"},
        {OMgeneric(interp_cell_func_rect), "interp_cell_func_rect"},
        {OMgeneric(interp_data_func), "interp_data_func"},
        {OMgeneric(interp_data_func_struct), "interp_data_func_struct"},
        {OMgeneric(interp_data_func_struct), "interp_data_func_unif"},
        {OMgeneric(interp_data_func_struct), "interp_data_func_rect"},
        {OMgeneric(cell_extent_func), "cell_extent_func"},
        {OMgeneric(cell_extent_func_struct), "cell_extent_func_struct"},
        {OMgeneric(cell_extent_func_unif), "cell_extent_func_unif"},
        {OMgeneric(cell_extent_func_rect), "cell_extent_func_rect"},
    };
    for (const OMnamed_func& f : mine)
        if (!without || std::string(f.name) != without) OMadd_named_func(f.func, f.name);
    for (const kt_kernels::cell_kind& k : kt_kernels::kCellKinds) {
        if (!k.shape_func) continue;
        const std::string suffix = std::string("_") + k.type + "_" + std::to_string(k.order);
        OMadd_named_func(OMgeneric(k.shape_func), ("shape_func" + suffix).c_str());
        OMadd_named_func(OMgeneric(k.rev_par), ("rev_par" + suffix).c_str());
    }
}

// A record prepared for location, released at the end of the test.
struct Probed {
    OMobj_id field = OMnull_obj;
    mesh_info* mi = nullptr;
    void* table = nullptr;
    Probed() = default;
    Probed(const Probed&) = delete;
    Probed& operator=(const Probed&) = delete;
    ~Probed() {
        FLDinterp_end(table);
        FLDfree_mesh_info(mi);
    }
    block_table* blocks() const { return static_cast<block_table*>(table); }

    // Through the slots the record was bound with, as probing modules call them.
    int find(const float* p, int64_t* cell, float* rst) const {
        return reinterpret_cast<find_fn>(mi->methods->find_cell)(mi, blocks(), p, cell, rst);
    }
    int interp(int64_t cell, const float* rst, const float* data, float* out) const {
        return reinterpret_cast<interp_data_fn>(mi->methods->interp_data)(
            mi, cell, 1, data, DTYPE_FLOAT, 0, nullptr, 1, rst, out);
    }
    int extent(int64_t cell, float* lo, float* hi) const {
        return reinterpret_cast<extent_fn>(mi->methods->cell_extent)(mi, cell, lo, hi);
    }
};

class Probe : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        OMstatus_test_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        register_probe_functions();
    }
    void TearDown() override {
        OMstatus_test_reset();
        OMclear_named_funcs();
        OMtest_reset();
    }

    std::string next_name() { return "m" + std::to_string(names_++); }

    // A cell-set mesh of the given node coordinates (nspace per node).
    OMobj_id cell_mesh(int nspace, const std::vector<float>& xyz) {
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", next_name().c_str());
        const auto n = static_cast<int64_t>(xyz.size()) / nspace;
        EXPECT_EQ(FLDset_nnodes(f, n), 1);
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        std::vector<float> copy = xyz;
        EXPECT_EQ(FLDset_coord(f, copy.data(), static_cast<int64_t>(copy.size()), 0), 1);
        return f;
    }

    void add_set(OMobj_id f, const char* type, std::vector<int64_t> connect, int64_t ncells) {
        ASSERT_EQ(FLDadd_cell_set(f, type), 1);
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        ASSERT_EQ(FLDget_cell_set(f, n - 1, &set), 1);
        ASSERT_EQ(FLDset_ncells(set, ncells), 1);
        if (connect.empty()) return;
        ASSERT_EQ(FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0),
                  1);
    }

    // A regular mesh: "Mesh_Unif", "Mesh_Rect" (points) or "Mesh_Struct" (coordinates).
    OMobj_id grid(const char* type, int nspace, std::vector<int64_t> dims,
                  std::vector<float> values) {
        OMobj_id f = FLDcreate(OMinst_obj, type, next_name().c_str());
        EXPECT_EQ(FLDset_nspace(f, nspace), 1);
        EXPECT_EQ(FLDset_ndim(f, static_cast<int>(dims.size())), 1);
        EXPECT_EQ(FLDset_dims(f, dims.data()), 1);
        const auto size = static_cast<int64_t>(values.size());
        if (std::string(type) == "Mesh_Struct")
            EXPECT_EQ(FLDset_coord(f, values.data(), size, 0), 1);
        else
            EXPECT_EQ(FLDset_points(f, values.data(), size, 0), 1);
        return f;
    }

    static void prepare(OMobj_id f, Probed& p) {
        p.field = f;
        ASSERT_EQ(FLDget_mesh_info(f, &p.mi), 1);
        ASSERT_EQ(FLDinterp_init(f, p.mi, &p.table), 1);
    }

    // The node values of the linear field over a record's nodes.
    static std::vector<float> linear_data(mesh_info* mi) {
        float* xyz = nullptr;
        int64_t size = 0;
        EXPECT_EQ(FLDget_coord(*mi->mesh_id, &xyz, &size, 0), 1);
        std::vector<float> out;
        for (int64_t n = 0; n < mi->nnodes; ++n) {
            float p[3] = {0, 0, 0};
            for (int a = 0; a < mi->nspace; ++a) p[a] = xyz[n * mi->nspace + a];
            out.push_back(linear(p));
        }
        ARRfree(xyz);
        return out;
    }

    // Locates p and checks the interpolated linear field and the cell's extent.
    static void expect_exact(const Probed& m, const std::vector<float>& data, const float* p,
                             float tol = 1e-4f) {
        SCOPED_TRACE(::testing::Message() << "point " << p[0] << ", " << p[1] << ", " << p[2]);
        int64_t cell = -7;
        float rst[3] = {0, 0, 0};
        ASSERT_EQ(m.find(p, &cell, rst), 1);
        float v = 0;
        ASSERT_EQ(m.interp(cell, rst, data.data(), &v), 1);
        EXPECT_NEAR(v, linear(p), tol * (1.0f + std::fabs(linear(p))));
        float lo[3], hi[3];
        ASSERT_EQ(m.extent(cell, lo, hi), 1);
        for (int a = 0; a < m.mi->nspace; ++a) {
            EXPECT_GE(p[a], lo[a] - 1e-5f) << "axis " << a;
            EXPECT_LE(p[a], hi[a] + 1e-5f) << "axis " << a;
        }
    }

    int names_ = 0;
};

// ---- cell sets: one cell of every kind ----

// Physical position of a parametric point: an affine map, tilted out of every coordinate plane.
void affine(const float* rst, int nspace, float* out) {
    const float b[3] = {0.5f, -0.25f, 2.0f};
    const float ar[3] = {1.0f, 0.2f, 0.3f}, as[3] = {0.1f, 1.2f, -0.4f}, at[3] = {0.2f, 0.1f, 0.9f};
    for (int a = 0; a < 3; ++a)
        out[a] = a < nspace ? b[a] + rst[0] * ar[a] + rst[1] * as[a] + rst[2] * at[a] : 0.0f;
}

struct KindSamples {
    const char* type;
    std::vector<std::vector<float>> inside;   // parametric points
    std::vector<std::vector<float>> outside;  // parametric points beyond the cell
};

// Every inside sample differs from the kind's Newton start point by more than the step
// tolerance in some coordinate, so that the one step that solves an affine cell is taken.
const KindSamples kSamples[] = {
    {"line", {{-0.7f, 0, 0}, {0.45f, 0, 0}, {0.95f, 0, 0}}, {{1.6f, 0, 0}, {-1.3f, 0, 0}}},
    {"tri", {{0.6f, 0.2f, 0}, {0.1f, 0.1f, 0}, {0.45f, 0.45f, 0}}, {{0.9f, 0.9f, 0}}},
    {"quad", {{0.5f, -0.7f, 0}, {-0.9f, 0.9f, 0}, {0.2f, 0.1f, 0}}, {{1.5f, 0, 0}}},
    {"tet", {{0.1f, 0.2f, 0.3f}, {0.6f, 0.1f, 0.1f}, {0.05f, 0.05f, 0.05f}}, {{0.6f, 0.6f, 0.3f}}},
    {"pyr", {{0.3f, -0.4f, -0.5f}, {-0.6f, 0.2f, 0.4f}, {0.0f, 0.1f, 0.8f}}, {{1.5f, 0, -0.5f}}},
    {"prism", {{0.2f, 0.3f, -0.6f}, {0.7f, 0.1f, 0.5f}, {0.1f, 0.1f, 0.9f}}, {{0.8f, 0.8f, 0.0f}}},
    {"hex",
     {{0.3f, -0.6f, 0.8f}, {-0.9f, 0.5f, -0.2f}, {0.1f, 0.2f, -0.95f}},
     {{0.0f, 1.4f, 0.0f}}},
};

const char* set_type(const kt_kernels::cell_kind& k) {
    static const std::pair<const char*, const char*> names[] = {
        {"line", "Line"}, {"tri", "Tri"},     {"quad", "Quad"}, {"tet", "Tet"},
        {"pyr", "Pyr"},   {"prism", "Prism"}, {"hex", "Hex"}};
    static std::string name;
    for (const auto& [lib, fld] : names)
        if (std::string(k.type) == lib) name = std::string(fld) + (k.order == 2 ? "2" : "");
    return name.c_str();
}

TEST_F(Probe, EveryCellKindLocatesAndInterpolatesALinearFieldExactly) {
    for (const kt_kernels::cell_kind& k : kt_kernels::kCellKinds) {
        if (!k.shape_func) continue;
        const KindSamples* samples = nullptr;
        for (const KindSamples& s : kSamples)
            if (std::string(s.type) == k.type) samples = &s;
        ASSERT_NE(samples, nullptr);
        // Lines and surface cells both flat in their own space and tilted in 3-space.
        std::vector<int> spaces = {3};
        if (k.dim < 3) spaces.insert(spaces.begin(), k.dim);
        for (int nspace : spaces) {
            SCOPED_TRACE(::testing::Message()
                         << k.type << "_" << k.order << " in " << nspace << "-space");
            std::vector<float> xyz;
            for (int i = 0; i < k.nnodes; ++i) {
                float p[3];
                affine(k.node_rst + 3 * i, nspace, p);
                xyz.insert(xyz.end(), p, p + nspace);
            }
            OMobj_id f = cell_mesh(nspace, xyz);
            std::vector<int64_t> connect(static_cast<size_t>(k.nnodes));
            for (int i = 0; i < k.nnodes; ++i) connect[static_cast<size_t>(i)] = i;
            add_set(f, set_type(k), connect, 1);
            Probed m;
            prepare(f, m);
            const std::vector<float> data = linear_data(m.mi);
            // The pyramid's map is not affine: Newton stops within its step tolerance.
            const bool affine_map = std::string(k.type) != "pyr";
            // A parametric point's position through the element's own map.
            auto position = [&](const std::vector<float>& s, float* p) {
                float w[kt_kernels::CELL_MAX_NODES];
                k.shape_func(s.data(), w);
                for (int a = 0; a < 3; ++a) {
                    p[a] = 0;
                    for (int i = 0; i < k.nnodes && a < nspace; ++i)
                        p[a] += w[i] * xyz[static_cast<size_t>(i * nspace + a)];
                }
            };
            for (const auto& s : samples->inside) {
                float p[3];
                position(s, p);
                int64_t cell = -7;
                float rst[3] = {0, 0, 0};
                ASSERT_EQ(m.find(p, &cell, rst), 1);
                EXPECT_EQ(cell, 0);
                for (int a = 0; a < k.dim; ++a)
                    EXPECT_NEAR(rst[a], s[static_cast<size_t>(a)], affine_map ? 1e-4f : 0.06f);
                if (affine_map) expect_exact(m, data, p);
            }
            for (const auto& s : samples->outside) {
                float p[3];
                position(s, p);
                int64_t cell = -7;
                float rst[3];
                EXPECT_EQ(m.find(p, &cell, rst), 0) << s[0] << ", " << s[1] << ", " << s[2];
            }
        }
    }
}

// ---- cell sets: a box of tetrahedra ----

// n x n x n cubes of edge 0.5 from (-1, 0, 2), each cut into the six tetrahedra around its
// main diagonal, so that neighbouring cubes share whole faces.
OMobj_id tet_box(int n, const std::function<OMobj_id(int, const std::vector<float>&)>& mesh,
                 const std::function<void(OMobj_id, std::vector<int64_t>, int64_t)>& set) {
    const int m = n + 1;
    std::vector<float> xyz;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                xyz.push_back(-1.0f + 0.5f * static_cast<float>(i));
                xyz.push_back(0.5f * static_cast<float>(j));
                xyz.push_back(2.0f + 0.5f * static_cast<float>(k));
            }
    auto node = [m](int i, int j, int k) { return static_cast<int64_t>(i + m * (j + m * k)); };
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<int64_t> connect;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& p : perms) {
                    int at[3] = {i, j, k};
                    connect.push_back(node(at[0], at[1], at[2]));
                    for (int step : p) {
                        ++at[step];
                        connect.push_back(node(at[0], at[1], at[2]));
                    }
                }
    OMobj_id f = mesh(3, xyz);
    set(f, connect, static_cast<int64_t>(connect.size() / 4));
    return f;
}

class TetBox : public Probe {
  protected:
    OMobj_id box(int n) {
        return tet_box(
            n, [this](int ns, const std::vector<float>& xyz) { return cell_mesh(ns, xyz); },
            [this](OMobj_id f, std::vector<int64_t> c, int64_t nc) {
                add_set(f, "Tet", std::move(c), nc);
            });
    }
};

TEST_F(TetBox, LinearFieldIsExactAtRandomPointsNodesAndSharedFaces) {
    Probed m;
    prepare(box(4), m);
    ASSERT_EQ(m.mi->total_ncells, 384);
    const std::vector<float> data = linear_data(m.mi);
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> u(0.0f, 2.0f);
    for (int i = 0; i < 300; ++i) {
        const float p[3] = {-1.0f + u(gen), u(gen), 2.0f + u(gen)};
        expect_exact(m, data, p);
    }
    // Mesh nodes, points on faces and edges shared by several cells, the extent's corners.
    const float special[][3] = {
        {0.0f, 1.0f, 3.0f}, {-0.5f, 0.5f, 2.5f}, {-1.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 4.0f},
        {0.0f, 0.3f, 2.7f}, {0.25f, 1.0f, 3.1f}, {0.2f, 0.2f, 3.5f},  {0.75f, 0.75f, 0.75f + 2.0f}};
    for (const auto& p : special) expect_exact(m, data, p);
}

TEST_F(TetBox, PointsOutsideAreNotLocatedUnlessWithinTheExtentTolerance) {
    Probed m;
    prepare(box(2), m);
    // The box spans x -1 .. 0, y 0 .. 1, z 2 .. 3: tol = 1e-6 of the summed edges, 3e-6.
    struct Case {
        float p[3];
        int result;
    } cases[] = {
        {{1e-6f, 1.0f, 3.0f}, 1},  // beyond the corner, within the tolerance
        {{-1.0f, -2e-6f, 2.5f}, 1}, {{1e-5f, 1.0f, 3.0f}, 0}, {{-0.5f, 0.5f, 1.5f}, 0},
        {{-0.5f, 5.0f, 3.0f}, 0},   {{kNaN, 0.5f, 3.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p[0] << ", " << c.p[1] << ", " << c.p[2]);
        int64_t cell = 12345;
        float rst[3];
        EXPECT_EQ(m.find(c.p, &cell, rst), c.result);
        // Rejected before the block lookup: the cell output is left as it was.
        if (c.result == 0) {
            EXPECT_EQ(cell, 12345);
        }
    }
}

TEST_F(Probe, SharedFaceGoesToTheCellTriedFirst) {
    // Two tetrahedra on either side of the face x + y + z = 1 of the unit corner.
    const std::vector<float> xyz = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1};
    const float on_face[3] = {0.3f, 0.3f, 0.4f};
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "outer cell first" : "inner cell first");
        OMobj_id f = cell_mesh(3, xyz);
        std::vector<int64_t> inner = {0, 1, 2, 3}, outer = {0, 1, 2, 4};
        std::vector<int64_t> connect = swapped ? outer : inner;
        const std::vector<int64_t>& second = swapped ? inner : outer;
        connect.insert(connect.end(), second.begin(), second.end());
        add_set(f, "Tet", connect, 2);
        Probed m;
        prepare(f, m);
        int64_t cell = -7;
        float rst[3];
        ASSERT_EQ(m.find(on_face, &cell, rst), 1);
        EXPECT_EQ(cell, 1);  // the higher number, whichever side it is on
    }
    // Overlapping sets: the later set's cell.
    OMobj_id f = cell_mesh(3, xyz);
    add_set(f, "Tet", {0, 1, 2, 3, 0, 1, 2, 4}, 2);
    add_set(f, "Tet", {0, 1, 2, 3}, 1);
    Probed m;
    prepare(f, m);
    const float inside[3] = {0.1f, 0.2f, 0.3f};
    int64_t cell = -7;
    float rst[3];
    ASSERT_EQ(m.find(inside, &cell, rst), 1);
    EXPECT_EQ(cell, 2);
}

TEST_F(Probe, EmptyBlockAndFlatMesh) {
    // Two triangles far apart in the plane: the blocks between them list nothing.
    OMobj_id f = cell_mesh(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 0, 10, 9, 0, 9, 10, 0});
    add_set(f, "Tri", {0, 1, 2, 3, 4, 5}, 2);
    Probed m;
    prepare(f, m);
    int64_t cell = 12345;
    float rst[3];
    const float middle[3] = {5.0f, 5.0f, 0.0f};
    EXPECT_EQ(m.find(middle, &cell, rst), 0);
    EXPECT_EQ(cell, -1);
    // The mesh is flat along z: every cell and point use block 0 there.
    const float a[3] = {0.2f, 0.3f, 0.0f}, b[3] = {9.5f, 9.25f, 0.0f};
    ASSERT_EQ(m.find(a, &cell, rst), 1);
    EXPECT_EQ(cell, 0);
    ASSERT_EQ(m.find(b, &cell, rst), 1);
    EXPECT_EQ(cell, 1);
    const float above[3] = {0.2f, 0.3f, 0.01f};
    EXPECT_EQ(m.find(above, &cell, rst), 0);
}

// ---- regular meshes ----

struct GridCase {
    const char* name;
    const char* type;
    int nspace;
    std::vector<int64_t> dims;
};

// Positions of lattice coordinates (index units) in each kind's own layout.
struct Lattice {
    // Rectilinear grid lines per axis (index m at lines[a][m]).
    std::vector<float> lines[3] = {
        {-1.0f, -0.5f, 0.5f, 2.0f, 2.5f}, {0.0f, 0.25f, 1.5f, 2.0f}, {3.0f, 3.5f, 5.0f}};
    // Uniform: a lower corner and a spacing per axis.
    float lo[3] = {-1.0f, 0.5f, 2.0f}, step[3] = {0.5f, 0.25f, 1.0f};

    float coord(const char* type, int a, float q) const {
        const std::string t = type;
        if (t == "Mesh_Rect") {
            const auto m = std::min(static_cast<size_t>(q), lines[a].size() - 2);
            const float f = q - static_cast<float>(m);
            return lines[a][m] + f * (lines[a][m + 1] - lines[a][m]);
        }
        return lo[a] + q * step[a];
    }
    // Structured meshes shear the uniform lattice (an affine map, so hexahedra stay exact).
    void position(const char* type, int ndim, int nspace, const float* q, float* p) const {
        for (int a = 0; a < 3; ++a) p[a] = a < ndim ? coord(type, a, q[a]) : 0.0f;
        if (std::string(type) == "Mesh_Struct") {
            p[0] += 0.2f * p[1];
            p[1] += 0.1f * p[2];
        }
        for (int a = nspace; a < 3; ++a) p[a] = 0.0f;
    }
};

TEST_F(Probe, RegularMeshesInterpolateALinearFieldExactly) {
    const GridCase cases[] = {
        {"uniform 3D", "Mesh_Unif", 3, {5, 4, 3}},   {"uniform 2D", "Mesh_Unif", 2, {5, 4}},
        {"uniform 1D", "Mesh_Unif", 1, {5}},         {"rectilinear 3D", "Mesh_Rect", 3, {5, 4, 3}},
        {"rectilinear 2D", "Mesh_Rect", 2, {5, 4}},  {"structured 3D", "Mesh_Struct", 3, {5, 4, 3}},
        {"structured 2D", "Mesh_Struct", 2, {5, 4}},
    };
    const Lattice lat;
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int ndim = static_cast<int>(c.dims.size());
        std::vector<float> values;
        const std::string type = c.type;
        int64_t nnodes = 1;
        for (int64_t d : c.dims) nnodes *= d;
        if (type == "Mesh_Unif") {
            for (int corner = 0; corner < 2; ++corner)
                for (int a = 0; a < c.nspace; ++a)
                    values.push_back(lat.lo[a] + (corner ? static_cast<float>(
                                                               c.dims[static_cast<size_t>(a)] - 1) *
                                                               lat.step[a]
                                                         : 0.0f));
        } else if (type == "Mesh_Rect") {
            for (int a = 0; a < ndim; ++a)
                for (int64_t m = 0; m < c.dims[static_cast<size_t>(a)]; ++m)
                    for (int b = 0; b < c.nspace; ++b)
                        values.push_back(b == a ? lat.lines[a][static_cast<size_t>(m)] : 7.0f);
        } else {
            for (int64_t n = 0; n < nnodes; ++n) {
                float q[3] = {static_cast<float>(n % c.dims[0]), 0, 0};
                if (ndim > 1) q[1] = static_cast<float>((n / c.dims[0]) % c.dims[1]);
                if (ndim > 2) q[2] = static_cast<float>(n / (c.dims[0] * c.dims[1]));
                float p[3];
                lat.position(c.type, ndim, c.nspace, q, p);
                values.insert(values.end(), p, p + c.nspace);
            }
        }
        Probed m;
        prepare(grid(c.type, c.nspace, c.dims, values), m);
        EXPECT_EQ(m.table == nullptr, type != "Mesh_Struct");
        // The linear field at the nodes, from lattice positions.
        std::vector<float> data;
        for (int64_t n = 0; n < nnodes; ++n) {
            float q[3] = {static_cast<float>(n % c.dims[0]), 0, 0};
            if (ndim > 1) q[1] = static_cast<float>((n / c.dims[0]) % c.dims[1]);
            if (ndim > 2) q[2] = static_cast<float>(n / (c.dims[0] * c.dims[1]));
            float p[3];
            lat.position(c.type, ndim, c.nspace, q, p);
            data.push_back(linear(p));
        }
        // Lattice points: nodes, cell interiors away from the centres, faces, the far corner.
        const float fractions[] = {0.0f, 0.3f, 0.85f};
        for (int i = 0; i < static_cast<int>(c.dims[0]) - 1; ++i)
            for (float fi : fractions)
                for (float fj : fractions)
                    for (float fk : fractions) {
                        float q[3] = {static_cast<float>(i) + fi, 1.0f + fj, fk};
                        if (ndim < 3) q[2] = 0.0f;
                        if (ndim < 2) q[1] = 0.0f;
                        float p[3];
                        lat.position(c.type, ndim, c.nspace, q, p);
                        expect_exact(m, data, p);
                    }
        float far[3] = {static_cast<float>(c.dims[0] - 1), 0, 0};
        for (int a = 1; a < ndim; ++a)
            far[a] = static_cast<float>(c.dims[static_cast<size_t>(a)] - 1);
        float p[3];
        lat.position(c.type, ndim, c.nspace, far, p);
        expect_exact(m, data, p);
        // Beyond the grid along the first axis.
        p[0] += 0.75f;
        int64_t cell = 0;
        float rst[3];
        EXPECT_EQ(m.find(p, &cell, rst), 0);
    }
}

TEST_F(Probe, UniformAndRectilinearPlanesAndDegenerateAxes) {
    struct Case {
        const char* name;
        const char* type;
        int nspace;
        std::vector<int64_t> dims;
        std::vector<float> points;
        float p[3];
        int result;
        int64_t cell;
        float rst[3];
    } cases[] = {
        // An interior grid plane lies in the upper cell (fraction -1, so r = +1) ...
        {"uniform interior plane",
         "Mesh_Unif",
         2,
         {3, 3},
         {0, 0, 2, 2},
         {1, 0.5f, 0},
         1,
         1,
         {1, 0, 0}},
        // ... the last one in the last cell (fraction +1).
        {"uniform last plane",
         "Mesh_Unif",
         2,
         {3, 3},
         {0, 0, 2, 2},
         {2, 0.5f, 0},
         1,
         1,
         {-1, 0, 0}},
        {"uniform 3D",
         "Mesh_Unif",
         3,
         {3, 3, 3},
         {0, 0, 0, 2, 2, 2},
         {0.5f, 1.5f, 0.25f},
         1,
         3,
         {0, 0, 0.5f}},
        // A rectilinear interior node plane lies in the lower cell (fraction +1).
        {"rectilinear interior plane", "Mesh_Rect", 1, {3}, {0, 1, 3}, {1, 0, 0}, 1, 0, {-1, 0, 0}},
        {"rectilinear second interval",
         "Mesh_Rect",
         1,
         {3},
         {0, 1, 3},
         {2.5f, 0, 0},
         1,
         1,
         {-0.5f, 0, 0}},
        // One node along an axis: index 0, fraction 0, for points on its line only.
        {"uniform axis of one node",
         "Mesh_Unif",
         2,
         {3, 1},
         {0, 5, 2, 5},
         {0.5f, 5, 0},
         1,
         0,
         {0, 0, 0}},
        {"uniform axis of one node, off it",
         "Mesh_Unif",
         2,
         {3, 1},
         {0, 5, 2, 5},
         {0.5f, 5.1f, 0},
         0,
         -1,
         {0, 0, 0}},
        {"uniform equal corners",
         "Mesh_Unif",
         2,
         {3, 2},
         {0, 1, 2, 1},
         {1.5f, 1, 0},
         1,
         1,
         {0, 0, 0}},
        {"rectilinear axis of one node",
         "Mesh_Rect",
         2,
         {3, 1},
         {0, 0, 1, 0, 2, 0, 0, 4},
         {1.5f, 4, 0},
         1,
         1,
         {0, 0, 0}},
        // Two grid lines at one coordinate: fraction 0, not a division by zero.
        {"rectilinear cell of no width",
         "Mesh_Rect",
         1,
         {3},
         {0, 0, 1},
         {0, 0, 0},
         1,
         0,
         {0, 0, 0}},
        // The axes a grid does not index hold the point within its corners.
        {"uniform 1D in 2-space",
         "Mesh_Unif",
         2,
         {3},
         {0, 1, 2, 1},
         {0.25f, 1, 0},
         1,
         0,
         {0.5f, 0, 0}},
        {"uniform 1D in 2-space, off its line",
         "Mesh_Unif",
         2,
         {3},
         {0, 1, 2, 1},
         {0.5f, 2, 0},
         0,
         -1,
         {0, 0, 0}},
        {"uniform, not a number",
         "Mesh_Unif",
         2,
         {3, 3},
         {0, 0, 2, 2},
         {kNaN, 1, 0},
         0,
         -1,
         {0, 0, 0}},
        {"rectilinear, not a number",
         "Mesh_Rect",
         1,
         {3},
         {0, 1, 3},
         {kNaN, 0, 0},
         0,
         -1,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probed m;
        prepare(grid(c.type, c.nspace, c.dims, c.points), m);
        int64_t cell = 99;
        float rst[3] = {7, 7, 7};
        ASSERT_EQ(m.find(c.p, &cell, rst), c.result);
        EXPECT_EQ(cell, c.cell);
        for (int a = 0; a < 3; ++a) {
            EXPECT_FALSE(std::isnan(rst[a]));
            if (c.result == 1) {
                EXPECT_FLOAT_EQ(rst[a], c.rst[a]) << "axis " << a;
            }
        }
    }
}

TEST_F(Probe, RegularInterpCellFractionsAndTolerance) {
    Probed u2, u3, r2;
    prepare(grid("Mesh_Unif", 2, {4, 3}, {0, 0, 3, 2}), u2);
    prepare(grid("Mesh_Unif", 3, {3, 3, 3}, {0, 0, 0, 2, 2, 2}), u3);
    prepare(grid("Mesh_Rect", 2, {3, 3}, {0, 0, 1, 0, 3, 0, 0, 0, 0, 1, 0, 2}), r2);
    auto cell_at = [](const Probed& m, int64_t cell, const float* p, int check, double tol,
                      float* rst) {
        return reinterpret_cast<interp_cell_fn>(m.mi->methods->interp_cell)(m.mi, cell, p, check,
                                                                            tol, rst);
    };
    float rst[3];
    // 2D: cell 5 (i 1, j 1) and its node 0, mesh node 6 at (2, 1): the quadrilateral's node 0.
    const float node6[3] = {2, 1, 0};
    ASSERT_EQ(cell_at(u2, 5, node6, 1, 0.0, rst), 1);
    EXPECT_FLOAT_EQ(rst[0], -1);
    EXPECT_FLOAT_EQ(rst[1], -1);
    std::vector<float> data(12);
    for (size_t n = 0; n < data.size(); ++n) data[n] = 10.0f * static_cast<float>(n);
    float v = 0;
    ASSERT_EQ(u2.interp(5, rst, data.data(), &v), 1);
    EXPECT_FLOAT_EQ(v, 60.0f);
    // 3D: cell 13 (1, 1, 1) at its own first corner, node 13: the hexahedron's node 1.
    const float node13[3] = {1, 1, 1};
    ASSERT_EQ(cell_at(u3, 13, node13, 1, 0.0, rst), 1);
    EXPECT_FLOAT_EQ(rst[0], -1);
    EXPECT_FLOAT_EQ(rst[1], -1);
    EXPECT_FLOAT_EQ(rst[2], 1);
    // Anywhere in a cell, the coordinates found give the linear field back.
    const struct {
        const Probed* m;
        int64_t cell;
        float p[3];
    } inside[] = {
        {&u2, 5, {1.3f, 1.8f, 0}}, {&u3, 13, {1.3f, 1.8f, 1.55f}}, {&r2, 4, {2.5f, 1.2f, 0}}};
    for (const auto& c : inside) {
        SCOPED_TRACE(c.cell);
        const std::vector<float> field = linear_data(c.m->mi);
        ASSERT_EQ(cell_at(*c.m, c.cell, c.p, 1, 0.0, rst), 1);
        ASSERT_EQ(c.m->interp(c.cell, rst, field.data(), &v), 1);
        EXPECT_NEAR(v, linear(c.p), 1e-5f);
    }
    // tol widens the fraction range: 0.5 admits a quarter of a cell beyond either side.
    const float quarter[3] = {0.75f, 0.5f, 0}, beyond[3] = {0.7f, 0.5f, 0};
    EXPECT_EQ(cell_at(u2, 1, quarter, 1, 0.5, rst), 1);
    EXPECT_EQ(cell_at(u2, 1, beyond, 1, 0.5, rst), 0);
    EXPECT_EQ(cell_at(u2, 1, beyond, 0, 0.0, rst), 1);  // no check, no test
    // The rectilinear cell 1 spans x 1 .. 3: a quarter of it is 0.5.
    const float quarter_r[3] = {0.5f, 0.5f, 0}, beyond_r[3] = {0.45f, 0.5f, 0};
    EXPECT_EQ(cell_at(r2, 1, quarter_r, 1, 0.5, rst), 1);
    EXPECT_EQ(cell_at(r2, 1, beyond_r, 1, 0.5, rst), 0);
    // Numbers outside the grid, or on the last node of a rectilinear axis, start no cell.
    const float origin[3] = {0, 0, 0};
    for (int64_t bad : {-1, 12, 100}) EXPECT_EQ(cell_at(u2, bad, origin, 0, 0.0, rst), 0);
    EXPECT_EQ(cell_at(r2, 2, origin, 0, 0.0, rst), 0);
    float lo[3], hi[3];
    EXPECT_EQ(r2.extent(2, lo, hi), 0);
    ASSERT_EQ(r2.extent(4, lo, hi), 1);
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], hi[0], hi[1]}), (std::vector<float>{1, 1, 3, 2}));
    ASSERT_EQ(u3.extent(13, lo, hi), 1);
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}),
              (std::vector<float>{1, 1, 1, 2, 2, 2}));
}

TEST_F(Probe, StructuredGridWithAnAxisOfOneNodeReadsOnlyItsOwnNodes) {
    // dims {3, 1}: the builder walks two rows, both on the one row of nodes.
    Probed m;
    prepare(grid("Mesh_Struct", 2, {3, 1}, {0, 0, 1, 0, 2, 0}), m);
    ASSERT_NE(m.blocks(), nullptr);
    // Cells 0 and 1 (x 0 .. 1 and 1 .. 2) over four of the seven blocks each.
    EXPECT_EQ(m.blocks()->count, 9);
    float lo[2], hi[2];
    ASSERT_EQ(m.extent(1, lo, hi), 1);
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], hi[0], hi[1]}), (std::vector<float>{1, 0, 2, 0}));
    EXPECT_EQ(m.extent(2, lo, hi), 0);  // the last node of the row
}

// ---- the block table ----

TEST_F(Probe, BlockTableSizing) {
    struct Case {
        int64_t cells;
        int nspace;
        int nblk;
        int64_t nblocks;
        int64_t capacity;
    } cases[] = {
        {0, 3, 7, 343, 500},         {999, 3, 7, 343, 500},        {1000, 3, 10, 1000, 1000},
        {1999, 3, 10, 1000, 1000},   {2000, 3, 16, 4096, 2000},    {19999, 3, 16, 4096, 2000},
        {20000, 3, 22, 10648, 2000}, {199999, 3, 22, 10648, 2000}, {200000, 3, 30, 27000, 2000},
        {5000, 2, 16, 256, 2000},    {10, 1, 7, 7, 500},
    };
    const int64_t live = ARRtest_live_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cells << " cells in " << c.nspace << "-space");
        block_table* t = nullptr;
        ASSERT_EQ(block_table_new(c.cells, c.nspace, &t), 1);
        EXPECT_EQ(t->nblk, c.nblk);
        EXPECT_EQ(t->nspace, c.nspace);
        EXPECT_EQ(t->nblocks, c.nblocks);
        EXPECT_EQ(t->capacity, c.capacity);
        EXPECT_EQ(t->count, 1);
        EXPECT_EQ(ARRget_count(t->heads), c.nblocks);
        EXPECT_EQ(ARRget_count(t->cells), c.capacity);
        EXPECT_EQ(ARRget_count(t->next), c.capacity);
        EXPECT_TRUE(std::all_of(t->heads, t->heads + c.nblocks, [](int64_t h) { return h == 0; }));
        EXPECT_TRUE(std::all_of(t->min, t->min + 3, [](float x) { return x == 0; }));
        EXPECT_TRUE(std::all_of(t->max, t->max + 3, [](float x) { return x == 0; }));
        FLDinterp_end(t);
    }
    auto* untouched = reinterpret_cast<block_table*>(0x1);
    EXPECT_EQ(block_table_new(10, 0, &untouched), 0);
    EXPECT_EQ(block_table_new(10, -2, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<block_table*>(0x1));
    EXPECT_EQ(ARRtest_live_blocks(), live);
}

TEST_F(Probe, BlockTableGrowsByHalfItsRoomAndChainsNewestFirst) {
    // Three triangles that each cover the whole extent: 49 blocks each.
    OMobj_id f = cell_mesh(2, {0, 0, 4, 0, 4, 4, 0, 4});
    std::vector<int64_t> connect;
    for (int i = 0; i < 25; ++i) connect.insert(connect.end(), {0, 1, 2, 0, 2, 3});
    add_set(f, "Tri", connect, 50);
    Probed m;
    prepare(f, m);
    const block_table& t = *m.blocks();
    // 50 cells x 49 blocks = 2450 entries: room for 500, then 750, 1125, 1687 and 2530.
    EXPECT_EQ(t.count, 2451);
    EXPECT_EQ(t.capacity, 2530);
    EXPECT_EQ(ARRget_count(t.cells), 2530);
    EXPECT_EQ(ARRget_count(t.next), 2530);
    EXPECT_GE(ARRget_count(t.boxes), 6 * 2530);
    for (int64_t b = 0; b < t.nblocks; ++b) {
        std::vector<int64_t> chain;
        for (int64_t e = t.heads[b]; e != 0; e = t.next[e]) chain.push_back(t.cells[e]);
        ASSERT_EQ(chain.size(), 50u) << "block " << b;
        for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i], 49 - static_cast<int>(i));
    }
}

TEST_F(Probe, BlockTableThatCannotGrowFailsAndLeavesNothingBehind) {
    // As above: the entries outgrow the first arrays three times over. Every allocation in turn
    // fails; each failed build reports and leaves no table and no platform array behind.
    OMobj_id f = cell_mesh(2, {0, 0, 4, 0, 4, 4, 0, 4});
    std::vector<int64_t> connect;
    for (int i = 0; i < 25; ++i) connect.insert(connect.end(), {0, 1, 2, 0, 2, 3});
    add_set(f, "Tri", connect, 50);
    mesh_info* mi = nullptr;
    ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
    void* table = nullptr;
    ASSERT_EQ(FLDinterp_init(f, mi, &table), 1);  // fills the record's caches
    FLDinterp_end(table);
    int grow_failures = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const int64_t live = ARRtest_live_blocks();
        table = reinterpret_cast<void*>(1);
        ERRcapture_start();
        ARRtest_fail_nth(n);
        const int r = FLDinterp_init(f, mi, &table);
        ARRtest_fail_nth(0);
        const auto reports = ERRcapture_stop();
        if (r == 1) {
            EXPECT_EQ(static_cast<block_table*>(table)->count, 2451);
            FLDinterp_end(table);
            break;
        }
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(OMstatus_range_depth(), 0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        ASSERT_EQ(reports.size(), 1u);
        grow_failures += reports[0].text == "cannot grow the block table";
        ASSERT_LT(n, 100);
    }
    EXPECT_EQ(grow_failures, 12);  // four growths of three arrays each
    FLDfree_mesh_info(mi);
}

TEST_F(Probe, SetsWithoutNodeListsAreSkipped) {
    OMobj_id f = cell_mesh(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    add_set(f, "Polyhedron", {}, 0);
    {
        int n = 0;
        FLDget_ncell_sets(f, &n);
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(f, n - 1, &set);
        ASSERT_EQ(FLDset_npolys(set, 2), 1);
    }
    add_set(f, "Tet", {0, 1, 2, 3}, 1);
    Probed m;
    prepare(f, m);
    ASSERT_EQ(m.mi->ncell_sets, 2);
    ASSERT_EQ(m.mi->cell_nnodes[0], 0);
    const float p[3] = {0.1f, 0.1f, 0.1f};
    int64_t cell = -7;
    float rst[3];
    ASSERT_EQ(m.find(p, &cell, rst), 1);
    EXPECT_EQ(cell, 2);  // after the two polyhedra
    // The polyhedra themselves can be asked about without harm.
    float lo[3], hi[3], v = 0;
    const float data[4] = {1, 2, 3, 4};
    ERRcapture_start();
    EXPECT_EQ(interp_cell_func(m.mi, 0, p, 0, 0.0, rst), 0);
    EXPECT_EQ(m.interp(1, rst, data, &v), 0);
    EXPECT_EQ(m.extent(0, lo, hi), 0);
    EXPECT_TRUE(ERRcapture_stop().empty());
}

TEST_F(Probe, BuildProgressAndInterruption) {
    struct Case {
        const char* name;
        std::function<OMobj_id()> make;
        std::vector<int> labelled;  // percentages of the checks under the build's label
    };
    const Case cases[] = {
        // 750 tetrahedra: one check, before cell 400 (and none before cell 801).
        {"cell sets",
         [this] {
             return tet_box(
                 5, [this](int ns, const std::vector<float>& x) { return cell_mesh(ns, x); },
                 [this](OMobj_id f, std::vector<int64_t> c, int64_t nc) {
                     add_set(f, "Tet", std::move(c), nc);
                 });
         },
         {53, 100}},
        // Five node layers, four cell layers: checks before the odd layers 1 and 3.
        {"structured",
         [this] {
             std::vector<float> xyz;
             for (int k = 0; k < 5; ++k)
                 for (int j = 0; j < 3; ++j)
                     for (int i = 0; i < 3; ++i)
                         xyz.insert(xyz.end(), {static_cast<float>(i), static_cast<float>(j),
                                                static_cast<float>(k)});
             return grid("Mesh_Struct", 3, {3, 3, 5}, xyz);
         },
         {25, 75, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMobj_id f = c.make();
        mesh_info* mi = nullptr;
        ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
        void* table = nullptr;
        OMstatus_record_start();
        ASSERT_EQ(FLDinterp_init(f, mi, &table), 1);
        std::vector<OMstatus_record> checks = OMstatus_record_stop();
        std::vector<int> labelled;
        for (const auto& r : checks)
            if (r.label == "building block table") labelled.push_back(r.percent);
        EXPECT_EQ(labelled, c.labelled);
        ASSERT_FALSE(checks.empty());
        EXPECT_EQ(checks.back().percent, 100);
        FLDinterp_end(table);
        EXPECT_EQ(OMstatus_range_depth(), 0);

        // Stopped at the first check: no table, the range closed, nothing left behind.
        const int64_t live = ARRtest_live_blocks();
        OMstatus_test_stop_at(1);
        table = reinterpret_cast<void*>(1);
        EXPECT_EQ(FLDinterp_init(f, mi, &table), 0);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(OMstatus_range_depth(), 0);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        OMstatus_test_reset();
        FLDfree_mesh_info(mi);
    }
}

TEST_F(Probe, LocationFailures) {
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float p[3] = {0.1f, 0.1f, 0.1f};
    int64_t cell = 7;
    float rst[3];
    {
        // A node list naming a node the mesh does not have: the table is not built.
        OMobj_id f = cell_mesh(3, xyz);
        add_set(f, "Tet", {0, 1, 2, 3, 0, 1, 2, 99}, 2);
        mesh_info* mi = nullptr;
        ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
        void* table = nullptr;
        ERRcapture_start();
        EXPECT_EQ(FLDinterp_init(f, mi, &table), 0);
        auto reports = ERRcapture_stop();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].text.find("lists node 99"), std::string::npos);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(OMstatus_range_depth(), 0);
        // Asked directly about that cell, the methods fail with the same report.
        ERRcapture_start();
        EXPECT_EQ(interp_cell_func(mi, 1, p, 0, 0.0, rst), 0);
        const float data[4] = {0, 0, 0, 0};
        float v;
        EXPECT_EQ(interp_data_func(mi, 1, 1, data, DTYPE_FLOAT, 0, nullptr, 1, rst, &v), 0);
        EXPECT_EQ(ERRcapture_stop().size(), 2u);
        FLDfree_mesh_info(mi);
    }
    {
        // A negative cell in the table, and a negative cell number asked for directly.
        OMobj_id f = cell_mesh(3, xyz);
        add_set(f, "Tet", {0, 1, 2, 3}, 1);
        Probed m;
        prepare(f, m);
        EXPECT_EQ(interp_cell_func(m.mi, -1, p, 0, 0.0, rst), 0);
        EXPECT_EQ(interp_cell_func(m.mi, 1, p, 0, 0.0, rst), 0);
        block_table& t = *m.blocks();
        for (int64_t e = 1; e < t.count; ++e) t.cells[e] = -3;
        EXPECT_EQ(m.find(p, &cell, rst), -1);
        EXPECT_EQ(cell, -1);
    }
    {
        // No interp_cell method: -1 and a line on the standard error stream.
        OMclear_named_funcs();
        register_probe_functions("interp_cell_func");
        OMobj_id f = cell_mesh(3, xyz);
        add_set(f, "Tet", {0, 1, 2, 3}, 1);
        Probed m;
        prepare(f, m);
        ERRcapture_start();
        EXPECT_EQ(m.find(p, &cell, rst), -1);
        auto reports = ERRcapture_stop();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].routine, "<stderr>");
        EXPECT_EQ(reports[0].text, "UTILfind_cell: unable to find interp_cell function\n");
    }
}

// ---- interp_cell of cell sets: the bounding-box pre-test ----

int g_rev_par_calls = 0;
int counting_rev_par(const float*, const float*, float* rst) {
    ++g_rev_par_calls;
    rst[0] = rst[1] = rst[2] = 0.5f;
    return 1;
}

TEST_F(Probe, InterpCellPreTestsTheBoxWidenedByTol) {
    ASSERT_EQ(OMadd_named_func(counting_rev_par, "rev_par_tet_1"), 1);
    OMobj_id f = cell_mesh(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    add_set(f, "Tet", {0, 1, 2, 3}, 1);
    mesh_info* mi = nullptr;
    ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
    struct Case {
        float p[3];
        int check;
        int result;
        int calls;
    } cases[] = {
        {{1.25f, 0.5f, 0.5f}, 1, 1, 1},  // on the widened box: the mapping decides
        {{1.26f, 0.5f, 0.5f}, 1, 0, 0},  // beyond it: rejected without the mapping
        {{0.5f, 0.5f, -0.3f}, 1, 0, 0}, {{kNaN, 0.5f, 0.5f}, 1, 0, 0},
        {{50.0f, 0.5f, 0.5f}, 0, 1, 1},  // no pre-test: whatever the mapping says
    };
    for (const Case& c : cases) {
        g_rev_par_calls = 0;
        float rst[3];
        EXPECT_EQ(interp_cell_func(mi, 0, c.p, c.check, 0.25, rst), c.result) << c.p[0];
        EXPECT_EQ(g_rev_par_calls, c.calls) << c.p[0];
    }
    FLDfree_mesh_info(mi);
}

// ---- interp_data ----

class InterpData : public Probe {
  public:
    void SetUp() override {
        Probe::SetUp();
        OMobj_id f = cell_mesh(3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
        add_set(f, "Tet", {0, 1, 2, 3}, 1);
        ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
    }
    void TearDown() override {
        FLDfree_mesh_info(mi);
        Probe::TearDown();
    }
    template <typename T>
    int run(const std::vector<T>& data, int veclen, int nulls, const T* null_value,
            const std::vector<float>& rst, float* out) {
        return interp_data_func(mi, 0, veclen, data.data(), DTYPEcode_of<T>::value, nulls,
                                null_value, static_cast<int32_t>(rst.size() / 3), rst.data(), out);
    }
    mesh_info* mi = nullptr;
    // The tetrahedron's node 0 and its centroid.
    const std::vector<float> at_node0_and_centre = {1, 0, 0, 0.25f, 0.25f, 0.25f};
};

template <typename T>
void expect_type(InterpData* t, std::vector<T> values) {
    SCOPED_TRACE(DTYPEcode_of<T>::value);
    float out[2] = {0, 0};
    ASSERT_EQ(t->run(values, 1, 0, static_cast<const T*>(nullptr), t->at_node0_and_centre, out), 1);
    EXPECT_EQ(out[0], static_cast<float>(values[0]));
    double mean = 0;
    for (T v : values) mean += static_cast<double>(v) / 4;
    EXPECT_NEAR(out[1], mean, 1e-6 * std::fabs(mean) + 1e-6);
}

TEST_F(InterpData, EveryDataTypeIsReadAsItsOwnType) {
    expect_type<int8_t>(this, {-100, 20, -3, 4});
    expect_type<uint8_t>(this, {200, 250, 3, 4});
    expect_type<int16_t>(this, {-30000, 2, 30000, 4});
    expect_type<int32_t>(this, {100000, -7, 3, 4});
    expect_type<float>(this, {0.5f, 1.5f, -2.0f, 4.0f});
    expect_type<double>(this, {0.25, 1e10, 3.0, 4.0});
    expect_type<int64_t>(this, {int64_t{1} << 40, -(int64_t{1} << 35), 3, 4});
}

TEST_F(InterpData, NullNodesAndUnknownTypes) {
    float out[4] = {9, 9, 9, 9};
    // A null node makes the cell null even where its weight is 0.
    const std::vector<int32_t> ints = {1, 10, 2, 20, -5, 30, 4, 40};
    const int32_t null_int = -5;
    EXPECT_EQ(run(ints, 2, 1, &null_int, {1, 0, 0}, out), 0);
    EXPECT_EQ((std::vector<float>(out, out + 3)), (std::vector<float>{-5, -5, 9}));
    // Only the first component is tested; without the flag no value is null.
    const int32_t null_second = 30;
    EXPECT_EQ(run(ints, 2, 1, &null_second, {1, 0, 0}, out), 1);
    EXPECT_EQ(run(ints, 2, 0, &null_int, {0, 0, 1}, out), 1);
    EXPECT_EQ(out[0], -5);
    // Floating-point nulls: a NaN value is null, and a NaN null value makes every value null.
    const std::vector<float> floats = {1, 2, kNaN, 4};
    const float null_float = 100.0f, nan_null = kNaN;
    EXPECT_EQ(run(floats, 1, 1, &null_float, {1, 0, 0}, out), 0);
    EXPECT_EQ(out[0], 100.0f);
    const std::vector<double> doubles = {1, 2, 3, 4};
    const double nan_double = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(run(doubles, 1, 1, &nan_double, {1, 0, 0}, out), 0);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(run(std::vector<float>{1, 2, 3, 4}, 1, 1, &nan_null, {1, 0, 0}, out), 0);
    // No points: nothing written.
    out[0] = 9;
    EXPECT_EQ(run(std::vector<float>{1, 2, 3, 4}, 1, 0, &null_float, {}, out), 1);
    EXPECT_EQ(out[0], 9);
    // Unknown type, no data, no components.
    const float data[4] = {1, 2, 3, 4};
    const float rst[3] = {1, 0, 0};
    ERRcapture_start();
    EXPECT_EQ(interp_data_func(mi, 0, 1, data, 7, 0, nullptr, 1, rst, out), 0);
    auto reports = ERRcapture_stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "UTILinterp");
    EXPECT_EQ(reports[0].text, "unknown data type");
    ERRcapture_start();
    EXPECT_EQ(interp_data_func(mi, 0, 1, nullptr, DTYPE_FLOAT, 0, nullptr, 1, rst, out), 0);
    EXPECT_EQ(interp_data_func(mi, 0, 0, data, DTYPE_FLOAT, 0, nullptr, 1, rst, out), 0);
    EXPECT_EQ(interp_data_func(mi, 1, 1, data, DTYPE_FLOAT, 0, nullptr, 1, rst, out), 0);
    EXPECT_TRUE(ERRcapture_stop().empty());
}

TEST_F(Probe, ManyComponentsOnASecondOrderCell) {
    // 20 nodes x 40 components: more values than one cell's buffer holds at once.
    const kt_kernels::cell_kind* hex2 = kt_kernels::find_cell_kind("hex", 2);
    ASSERT_NE(hex2, nullptr);
    std::vector<float> xyz;
    for (int i = 0; i < 20; ++i) {
        float p[3];
        affine(hex2->node_rst + 3 * i, 3, p);
        xyz.insert(xyz.end(), p, p + 3);
    }
    std::vector<int64_t> connect(20);
    for (int i = 0; i < 20; ++i) connect[static_cast<size_t>(i)] = i;
    OMobj_id f = cell_mesh(3, xyz);
    add_set(f, "Hex2", connect, 1);
    Probed m;
    prepare(f, m);
    constexpr int kVeclen = 40;
    std::vector<float> data;
    for (int n = 0; n < 20; ++n)
        for (int c = 0; c < kVeclen; ++c)
            data.push_back(static_cast<float>(c) * linear(&xyz[static_cast<size_t>(3 * n)]));
    const std::vector<float> rst = {0.3f, -0.6f, 0.8f, -0.9f, 0.5f, -0.2f};
    std::vector<float> out(2 * kVeclen);
    ASSERT_EQ(interp_data_func(m.mi, 0, kVeclen, data.data(), DTYPE_FLOAT, 0, nullptr, 2,
                               rst.data(), out.data()),
              1);
    for (int p = 0; p < 2; ++p) {
        float x[3];
        affine(&rst[static_cast<size_t>(3 * p)], 3, x);
        for (int c = 0; c < kVeclen; ++c)
            EXPECT_NEAR(out[static_cast<size_t>(p * kVeclen + c)],
                        static_cast<float>(c) * linear(x), 1e-4f * (1 + c * std::fabs(linear(x))))
                << "point " << p << " component " << c;
    }
}

TEST_F(Probe, CellsExtentCoversEverySet) {
    OMobj_id f = cell_mesh(2, {0, 0, 1, 0, 0, 1, 5, -2, 6, -2, 5, 3, 9, 9});
    add_set(f, "Tri", {0, 1, 2}, 1);
    add_set(f, "Tri", {3, 4, 5}, 1);  // node 6 belongs to no cell
    mesh_info* mi = nullptr;
    ASSERT_EQ(FLDget_mesh_info(f, &mi), 1);
    float lo[2] = {77, 77}, hi[2] = {77, 77};
    ASSERT_EQ(cells_extent(mi, lo, hi), 1);
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], hi[0], hi[1]}), (std::vector<float>{0, -2, 6, 3}));
    ASSERT_EQ(cell_extent_func(mi, 1, lo, hi), 1);
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], hi[0], hi[1]}), (std::vector<float>{5, -2, 6, 3}));
    EXPECT_EQ(cell_extent_func(mi, 2, lo, hi), 0);
    FLDfree_mesh_info(mi);
}

// ---- the cell boxes kept in the table ----

// A sheared structured grid of 4 x 3 x 3 nodes (the lattice of the regular-mesh tests).
std::vector<float> sheared_grid_coords() {
    const Lattice lat;
    std::vector<float> xyz;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const float q[3] = {static_cast<float>(i), static_cast<float>(j),
                                    static_cast<float>(k)};
                float p[3];
                lat.position("Mesh_Struct", 3, 3, q, p);
                xyz.insert(xyz.end(), p, p + 3);
            }
    return xyz;
}

TEST_F(TetBox, EveryChainEntryCarriesItsCellsBox) {
    struct Case {
        const char* name;
        std::function<OMobj_id()> make;
    };
    const Case cases[] = {
        // 384 tetrahedra over 7 blocks per axis: the entries outgrow the first arrays.
        {"tetrahedra", [this] { return box(4); }},
        // A plane mesh: the boxes' z entries stay 0.
        {"triangles in 2-space",
         [this] {
             OMobj_id f = cell_mesh(2, {0, 0, 3, 0.5f, 1, 4, -2, 2, 5, 5});
             add_set(f, "Tri", {0, 1, 2, 1, 4, 2, 0, 2, 3}, 3);
             return f;
         }},
        {"structured",
         [this] {
             return grid("Mesh_Struct", 3, {4, 3, 3}, sheared_grid_coords());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probed m;
        prepare(c.make(), m);
        const block_table& t = *m.blocks();
        ASSERT_NE(t.boxes, nullptr);
        EXPECT_EQ(ARRget_type(t.boxes), DTYPE_FLOAT);
        EXPECT_GE(ARRget_count(t.boxes), 6 * t.capacity);
        int64_t entries = 0;
        for (int64_t b = 0; b < t.nblocks; ++b) {
            for (int64_t e = t.heads[b]; e != 0; e = t.next[e], ++entries) {
                float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
                ASSERT_EQ(m.extent(t.cells[e], lo, hi), 1);
                const std::vector<float> want = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
                ASSERT_EQ(std::vector<float>(t.boxes + 6 * e, t.boxes + 6 * e + 6), want)
                    << "entry " << e << " of block " << b << ", cell " << t.cells[e];
            }
        }
        EXPECT_EQ(entries, t.count - 1);
    }
}

TEST_F(TetBox, TheTablesBoxesChangeNoAnswer) {
    // Every fifth tetrahedron left out: points in the holes walk whole chains without a match,
    // so the cell output keeps the last candidate and rst what the last inverse mapping left.
    OMobj_id holey = tet_box(
        4, [this](int ns, const std::vector<float>& xyz) { return cell_mesh(ns, xyz); },
        [this](OMobj_id f, std::vector<int64_t> c, int64_t nc) {
            std::vector<int64_t> kept;
            for (int64_t i = 0; i < nc; ++i)
                if (i % 5 != 2) kept.insert(kept.end(), c.begin() + 4 * i, c.begin() + 4 * i + 4);
            add_set(f, "Tet", kept, static_cast<int64_t>(kept.size() / 4));
        });
    const std::pair<const char*, OMobj_id> cases[] = {
        {"tetrahedra with holes", holey},
        {"structured", grid("Mesh_Struct", 3, {4, 3, 3}, sheared_grid_coords())},
    };
    for (const auto& [name, field] : cases) {
        SCOPED_TRACE(name);
        Probed m;
        prepare(field, m);
        block_table& t = *m.blocks();
        const float* lo = m.mi->coord_min;
        const float* hi = m.mi->coord_max;
        // Random points over the extent and a little beyond, the extent's corners and points
        // just within and just beyond its tolerance.
        std::vector<std::array<float, 3>> points;
        std::mt19937 gen(777);
        for (int i = 0; i < 2000; ++i) {
            std::array<float, 3> p;
            for (int a = 0; a < 3; ++a) {
                const float margin = 0.05f * (hi[a] - lo[a]);
                p[static_cast<size_t>(a)] =
                    std::uniform_real_distribution<float>(lo[a] - margin, hi[a] + margin)(gen);
            }
            points.push_back(p);
        }
        for (float d : {0.0f, 1e-6f, -1e-6f, 1e-5f}) {
            points.push_back({lo[0] - d, lo[1] - d, lo[2] - d});
            points.push_back({hi[0] + d, hi[1] + d, hi[2] + d});
        }
        int found = 0, missed_inside = 0;
        for (const auto& p : points) {
            SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
            int64_t cell[2] = {12345, 12345};
            float rst[2][3] = {{kNaN, 7, 7}, {kNaN, 7, 7}};
            int result[2];
            float* const boxes = t.boxes;
            result[0] = m.find(p.data(), &cell[0], rst[0]);
            t.boxes = nullptr;  // every candidate through interp_cell
            result[1] = m.find(p.data(), &cell[1], rst[1]);
            t.boxes = boxes;
            ASSERT_EQ(result[0], result[1]);
            ASSERT_EQ(cell[0], cell[1]);
            ASSERT_EQ(std::memcmp(rst[0], rst[1], sizeof rst[0]), 0);
            found += result[0] == 1;
            // Not found after walking a chain (rather than outside the extent).
            missed_inside += result[0] == 0 && cell[0] != 12345 && cell[0] >= 0;
        }
        // Both kinds of answer were exercised.
        EXPECT_GT(found, 0);
        EXPECT_GT(missed_inside, 0);
    }
}

// ---- regular meshes: their own elements weighted inline ----

// Node values of every type with a spread of signs and sizes; a null value somewhere.
template <typename T>
std::vector<T> regular_values(int64_t count, std::mt19937& gen) {
    std::uniform_int_distribution<int> u(-100, 100);
    std::vector<T> v(static_cast<size_t>(count));
    for (T& x : v) {
        const int r = u(gen);
        if constexpr (std::is_floating_point_v<T>)
            x = static_cast<T>(r) / T(7) + T(0.1);
        else if constexpr (std::is_unsigned_v<T>)
            x = static_cast<T>(r + 100);
        else
            x = static_cast<T>(r);
    }
    return v;
}

// interp_data on a regular mesh against the general routine over the same corners and the
// slot's shape function: bit for bit, result and null value included.
template <typename T>
void expect_same_as_general(mesh_info* mi, int64_t cell, const float* rst2, std::mt19937& gen) {
    const int n = mi->cell_nnodes[0];
    int64_t nodes[8];
    ASSERT_TRUE(kt_kernels::struct_cell_corners(mi, cell, n, nodes));
    const kt_kernels::cell_shape_fn shape = mi->cell_methods[0].shape_func;
    for (int veclen : {1, 3}) {
        const std::vector<T> data = regular_values<T>(mi->nnodes * veclen, gen);
        // Without nulls, with a null value no corner holds, with one a corner holds.
        const T absent = static_cast<T>(101);
        const T present = data[static_cast<size_t>(nodes[n - 1] * veclen)];
        const struct {
            int flag;
            const T* value;
        } nulls[] = {{0, nullptr}, {1, &absent}, {1, &present}};
        for (const auto& null : nulls) {
            SCOPED_TRACE(::testing::Message() << "type " << DTYPEcode_of<T>::value << " veclen "
                                              << veclen << " null flag " << null.flag);
            std::vector<float> fast(static_cast<size_t>(2 * veclen), 9.0f), general = fast;
            const int r_fast =
                interp_data_func_struct(mi, cell, veclen, data.data(), DTYPEcode_of<T>::value,
                                        null.flag, null.value, 2, rst2, fast.data());
            const int r_general =
                interp_data_cell(nodes, n, shape, veclen, data.data(), DTYPEcode_of<T>::value,
                                 null.flag, null.value, 2, rst2, general.data());
            ASSERT_EQ(r_fast, r_general);
            ASSERT_EQ(std::memcmp(fast.data(), general.data(), fast.size() * sizeof(float)), 0);
        }
    }
}

TEST_F(Probe, RegularCellsInterpolateBitForBitAsTheGeneralPath) {
    const GridCase cases[] = {
        {"uniform 3D", "Mesh_Unif", 3, {5, 4, 3}},
        {"uniform 2D", "Mesh_Unif", 2, {5, 4}},
        {"uniform 1D", "Mesh_Unif", 1, {5}},
        {"uniform 2D in 3-space", "Mesh_Unif", 3, {5, 4}},
        {"rectilinear 3D", "Mesh_Rect", 3, {5, 4, 3}},
        {"structured 3D", "Mesh_Struct", 3, {4, 3, 3}},
    };
    const Lattice lat;
    std::mt19937 gen(4242);
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int ndim = static_cast<int>(c.dims.size());
        const std::string type = c.type;
        std::vector<float> values;
        if (type == "Mesh_Unif") {
            for (int corner = 0; corner < 2; ++corner)
                for (int a = 0; a < c.nspace; ++a)
                    values.push_back(
                        a >= ndim
                            ? 0.0f
                            : lat.lo[a] +
                                  (corner ? static_cast<float>(c.dims[static_cast<size_t>(a)] - 1) *
                                                lat.step[a]
                                          : 0.0f));
        } else if (type == "Mesh_Rect") {
            for (int a = 0; a < ndim; ++a)
                for (int64_t i = 0; i < c.dims[static_cast<size_t>(a)]; ++i)
                    for (int b = 0; b < c.nspace; ++b)
                        values.push_back(b == a ? lat.lines[a][static_cast<size_t>(i)] : 0.0f);
        } else {
            values = sheared_grid_coords();
        }
        Probed m;
        prepare(grid(c.type, c.nspace, c.dims, values), m);
        // Lattice coordinates: random ones, on interior grid planes and on the last plane.
        std::vector<std::array<float, 3>> qs;
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < 300; ++i) {
            std::array<float, 3> q = {0, 0, 0};
            for (int a = 0; a < ndim; ++a) {
                const auto last = static_cast<float>(c.dims[static_cast<size_t>(a)] - 1);
                const int kind = i % 4;  // 0, 1 random; 2 a grid plane; 3 the last plane
                float x = u(gen) * last;
                if (kind == 2) x = std::floor(x);
                if (kind == 3 && a == (i / 4) % ndim) x = last;
                q[static_cast<size_t>(a)] = x;
            }
            qs.push_back(q);
        }
        for (const auto& q : qs) {
            float p[3];
            lat.position(c.type, ndim, c.nspace, q.data(), p);
            SCOPED_TRACE(::testing::Message() << "point " << p[0] << ", " << p[1] << ", " << p[2]);
            int64_t cell = -7;
            float rst2[6];
            ASSERT_EQ(m.find(p, &cell, rst2), 1);
            // A second sample in the same cell: the centre, where every weight is equal.
            rst2[3] = rst2[4] = rst2[5] = 0.0f;
            expect_same_as_general<int8_t>(m.mi, cell, rst2, gen);
            expect_same_as_general<uint8_t>(m.mi, cell, rst2, gen);
            expect_same_as_general<int16_t>(m.mi, cell, rst2, gen);
            expect_same_as_general<int32_t>(m.mi, cell, rst2, gen);
            expect_same_as_general<float>(m.mi, cell, rst2, gen);
            expect_same_as_general<double>(m.mi, cell, rst2, gen);
            expect_same_as_general<int64_t>(m.mi, cell, rst2, gen);
        }
        // An unknown type is reported as on the general path.
        const float data[1] = {0};
        float out = 0;
        const float centre[3] = {0, 0, 0};
        ERRcapture_start();
        EXPECT_EQ(interp_data_func_struct(m.mi, 0, 1, data, 7, 0, nullptr, 1, centre, &out), 0);
        auto reports = ERRcapture_stop();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, "unknown data type");
    }
}

// Weights every sample entirely on the first corner.
void first_corner_only(const float* /*rst*/, float* w) {
    std::fill(w, w + 8, 0.0f);
    w[0] = 1.0f;
}

TEST_F(Probe, AnotherShapeFunctionInTheSlotIsCalled) {
    ASSERT_EQ(OMadd_named_func(first_corner_only, "shape_func_hex_1"), 1);
    Probed m;
    prepare(grid("Mesh_Unif", 3, {2, 2, 2}, {0, 0, 0, 1, 1, 1}), m);
    const float data[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const float centre[3] = {0, 0, 0};
    float out = 0;
    ASSERT_EQ(m.interp(0, centre, data, &out), 1);
    EXPECT_EQ(out, 11.0f);  // corner 0 is node 1
}

}  // namespace
