// The threaded isosurface against the single-thread one: the same nodes, edges, triangles and
// cells on every mesh kind and data type, for any number of threads and slabs; the module's
// choice of path; and stop requests while the slabs run.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/modules/mod_frame.h"
#include "src/modules/mt_iso.h"
#include "tests/modules/planes_test_util.h"

namespace {

using namespace kt_modules_test;

// The pool's thread count for the life of the object.
struct MtIsoPool {
    int before = kt::thread_count();
    explicit MtIsoPool(int n) { kt::set_thread_count(n); }
    ~MtIsoPool() { kt::set_thread_count(before); }
};

enum class MtIsoKind { uniform, rectilinear, coords };

// A structured 3D field of the kind over the grid, with the component.
OMobj_id mt_iso_field(const char* name, MtIsoKind kind, const Grid& g, const NodeComp& c) {
    if (kind == MtIsoKind::uniform) return uniform_field(name, g, {c});
    return kt_planes_test::struct_field(name, g, {c}, kind == MtIsoKind::rectilinear);
}

// What one extraction handed over, read back into vectors.
struct MtIsoOut {
    int rc = -9;
    std::vector<int64_t> min, max, tris, map;
    int64_t ntris = -1, nlines = -1, map_count = -1;
};

MtIsoOut mt_iso_collect(int rc, int64_t nnew, int64_t* min, int64_t* max, int64_t nlines,
                        int64_t* lines, int64_t ntris, int64_t* tris, int64_t tri_size,
                        int64_t map_count, int64_t* map) {
    MtIsoOut o;
    o.rc = rc;
    o.nlines = nlines;
    o.ntris = ntris;
    o.map_count = map_count;
    if (min) o.min.assign(min, min + nnew);
    if (max) o.max.assign(max, max + nnew);
    if (tris) o.tris.assign(tris, tris + tri_size);
    if (map) o.map.assign(map, map + map_count);
    for (int64_t* p : {min, max, lines, tris, map}) ARRfree_f(p);
    return o;
}

MtIsoOut mt_iso_run(int nthreads, mesh_info* mi, const void* v, int type, int null_flag,
                    const void* null_value, double level) {
    int64_t nnew = 0, nlines = 0, line_size = 0, ntris = 0, tri_size = 0, count = 0;
    int64_t *min = nullptr, *max = nullptr, *lines = nullptr, *tris = nullptr, *map = nullptr;
    const int rc = nthreads > 0
                       ? UTILmt_iso(nthreads, mi, v, type, null_flag, null_value, level, &nnew,
                                    &min, &max, &nlines, &lines, &line_size, &ntris, &tris,
                                    &tri_size, &count, &map)
                       : UTILisosurf_func(mi, v, type, null_flag, null_value, level, &nnew, &min,
                                          &max, &nlines, &lines, &line_size, &ntris, &tris,
                                          &tri_size, &count, &map);
    return mt_iso_collect(rc, nnew, min, max, nlines, lines, ntris, tris, tri_size, count, map);
}

void mt_iso_expect_same(const MtIsoOut& got, const MtIsoOut& want) {
    ASSERT_EQ(got.rc, 1);
    ASSERT_EQ(want.rc, 1);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.ntris, want.ntris);
    EXPECT_EQ(got.tris, want.tris);
    EXPECT_EQ(got.map_count, want.map_count);
    EXPECT_EQ(got.map, want.map);
    EXPECT_EQ(got.nlines, 0);
}

const NodeComp kMtIsoSphere{"r2", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                                o[0] = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                            }};

// Saddles and ripples: many crossed edges in every node layer, at every slab boundary.
const NodeComp kMtIsoRipple{"w", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                                o[0] = std::sin(3 * p[0]) * std::cos(2 * p[1]) + 0.7 * p[2];
                            }};

Grid mt_iso_grid(int nx, int ny, int nz, float h, float o) {
    Grid g;
    g.n[0] = nx;
    g.n[1] = ny;
    g.n[2] = nz;
    g.h = h;
    g.o[0] = g.o[1] = g.o[2] = o;
    return g;
}

class MtIso : public ModulesTest {};

TEST_F(MtIso, ThreadedEqualsSingleThreadOnEveryStructuredKindForAnyThreadsAndSlabs) {
    struct Case {
        const char* what;
        Grid g;
        NodeComp comp;
        double level;
    };
    const Case cases[] = {
        {"sphere", mt_iso_grid(9, 8, 13, 0.25f, -1.5f), kMtIsoSphere, 1.1},
        {"ripples", mt_iso_grid(11, 7, 10, 0.3f, -1.4f), kMtIsoRipple, 0.1},
        // Every node on an x edge between columns 1 and 2, inside the shared layers too.
        {"columns", mt_iso_grid(4, 3, 4, 1.0f, 0.0f),
         {"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }}, 1.5},
        {"one cell layer", mt_iso_grid(6, 5, 2, 0.5f, -1.0f), kMtIsoRipple, 0.0},
        {"nothing crossed", mt_iso_grid(5, 5, 6, 0.5f, -1.0f), kMtIsoSphere, 100.0},
        {"level on every value", mt_iso_grid(5, 4, 5, 0.5f, -1.0f),
         {"c", 1, DTYPE_FLOAT, [](const float*, double* o) { o[0] = 2.0; }}, 2.0},
        {"one node per row", mt_iso_grid(1, 6, 7, 0.5f, -1.0f), kMtIsoRipple, 0.0},
    };
    const MtIsoKind kinds[] = {MtIsoKind::uniform, MtIsoKind::rectilinear, MtIsoKind::coords};
    const char* kind_names[] = {"uniform", "rectilinear", "coordinates"};
    int made = 0;
    for (const auto& c : cases)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind_names[k]);
            const std::string name = "f" + std::to_string(made++);
            const OMobj_id f = mt_iso_field(name.c_str(), kinds[k], c.g, c.comp);
            kt_modules::MeshInfo mi;
            ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
            const std::vector<double> values = node_values(f, 0);
            std::vector<float> v(values.begin(), values.end());
            const MtIsoOut want = mt_iso_run(0, mi.get(), v.data(), DTYPE_FLOAT, 0, nullptr, c.level);
            // Pools of 1, 2 and 4 threads; thread counts that give one slab per layer, fewer
            // slabs than layers, and more threads than layers.
            for (int pool : {1, 2, 4})
                for (int nthreads : {2, 3, 8, 64}) {
                    SCOPED_TRACE("pool " + std::to_string(pool) + ", nthreads " +
                                 std::to_string(nthreads));
                    const MtIsoPool p(pool);
                    mt_iso_expect_same(mt_iso_run(nthreads, mi.get(), v.data(), DTYPE_FLOAT, 0,
                                                  nullptr, c.level),
                                       want);
                }
        }
}

// A surface in the lowest layers alone: the threads whose layers it misses are done at once and
// take over the rest of the lowest layers, a few at a time, so the slabs end where the threads
// happened to be. Whatever the cut, the result is the single walk's.
TEST_F(MtIso, ThreadsThatRunOutOfLayersTakeOverTheLayersOfOthers) {
    Grid g = mt_iso_grid(14, 12, 48, 0.25f, -1.6f);
    g.o[2] = 0.0f;  // the sphere meets the lowest five layers of 47
    const OMobj_id f = mt_iso_field("low", MtIsoKind::uniform, g, kMtIsoSphere);
    kt_modules::MeshInfo mi;
    ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
    const std::vector<double> values = node_values(f, 0);
    const std::vector<float> v(values.begin(), values.end());
    const MtIsoOut want = mt_iso_run(0, mi.get(), v.data(), DTYPE_FLOAT, 0, nullptr, 1.1);
    ASSERT_GT(want.ntris, 0);
    for (int pool : {2, 4, 8}) {
        const MtIsoPool p(pool);
        for (int run = 0; run < 20; ++run) {
            SCOPED_TRACE("pool " + std::to_string(pool) + ", run " + std::to_string(run));
            mt_iso_expect_same(mt_iso_run(pool, mi.get(), v.data(), DTYPE_FLOAT, 0, nullptr, 1.1),
                               want);
        }
    }
}

TEST_F(MtIso, EveryDataTypeAndNullValuesNextToTheSharedLayers) {
    const Grid g = mt_iso_grid(7, 6, 10, 0.4f, -1.2f);
    const OMobj_id f = uniform_field("f", g, {kMtIsoRipple});
    kt_modules::MeshInfo mi;
    ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
    const std::vector<double> w = node_values(f, 0);
    const int64_t plane = 7 * 6;
    struct Case {
        const char* what;
        int type;
        double scale;
        bool nulls;
    };
    const Case cases[] = {
        {"char", DTYPE_CHAR, 40, false},   {"byte", DTYPE_BYTE, 40, false},
        {"short", DTYPE_SHORT, 900, false}, {"int", DTYPE_INT, 1e6, false},
        {"float", DTYPE_FLOAT, 1, false},  {"double", DTYPE_DOUBLE, 1, false},
        {"long", DTYPE_LONG, 1e9, false},  {"float, nulls", DTYPE_FLOAT, 1, true},
        {"int, nulls", DTYPE_INT, 1e6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int es = DTYPEtype_size_of(c.type);
        std::vector<char> v(w.size() * static_cast<size_t>(es));
        // Bytes are unsigned: the values are moved up to stay in range.
        const double shift = c.type == DTYPE_BYTE ? 100 : 0;
        for (size_t i = 0; i < w.size(); ++i) {
            double x = std::round(w[i] * c.scale) + shift;
            // Whole node layers of nulls right below and above layers that slabs share, and
            // scattered ones.
            const int64_t layer = static_cast<int64_t>(i) / plane;
            if (c.nulls && (layer == 2 || layer == 6 || i % 11 == 3)) x = -77;
            UTILdouble_to_type(v.data() + i * static_cast<size_t>(es), x, c.type);
        }
        char null_value[8] = {};
        UTILdouble_to_type(null_value, -77, c.type);
        const double level = 0.05 * c.scale + shift;
        const MtIsoOut want =
            mt_iso_run(0, mi.get(), v.data(), c.type, c.nulls, null_value, level);
        ASSERT_EQ(want.rc, 1);
        EXPECT_GT(want.ntris, 0);
        for (int pool : {2, 4}) {
            const MtIsoPool p(pool);
            for (int nthreads : {2, 9}) {
                SCOPED_TRACE(nthreads);
                mt_iso_expect_same(
                    mt_iso_run(nthreads, mi.get(), v.data(), c.type, c.nulls, null_value, level),
                    want);
            }
        }
    }
}

// Surfaces made one after another keep the threads' tables and lists for the next one of a
// grid of the same layer size: each is still the single-thread surface, whatever the one before
// left behind (another level, type, null values, thread count, or a grid of another size in
// between).
TEST_F(MtIso, SurfacesOneAfterAnotherInKeptMemoryEqualTheSingleThreadOnes) {
    struct Step {
        const char* what;
        int nx, ny, nz;
        int type;
        double level;
        bool nulls;
        int pool;
    };
    const Step steps[] = {
        {"first surface", 64, 64, 10, DTYPE_FLOAT, 0.1, false, 4},
        {"another level", 64, 64, 10, DTYPE_FLOAT, 0.6, false, 4},
        {"more threads than kept", 64, 64, 10, DTYPE_FLOAT, -0.3, false, 8},
        {"fewer threads than kept", 64, 64, 10, DTYPE_FLOAT, 0.4, false, 3},
        {"nothing crossed", 64, 64, 10, DTYPE_FLOAT, 50.0, false, 8},
        {"doubles with nulls", 64, 64, 12, DTYPE_DOUBLE, 0.1, true, 4},
        {"longer rows", 80, 64, 9, DTYPE_INT, 0.2, false, 4},
        {"the first grid again", 64, 64, 10, DTYPE_FLOAT, 0.1, false, 2},
        {"fewer layers", 64, 64, 5, DTYPE_SHORT, 0.3, true, 4},
    };
    int made = 0;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        const std::string name = "kept" + std::to_string(made++);
        const OMobj_id f =
            uniform_field(name.c_str(), mt_iso_grid(st.nx, st.ny, st.nz, 0.05f, -0.25f), {kMtIsoRipple});
        kt_modules::MeshInfo mi;
        ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
        const std::vector<double> w = node_values(f, 0);
        const double scale = st.type == DTYPE_FLOAT || st.type == DTYPE_DOUBLE ? 1 : 1000;
        const int es = DTYPEtype_size_of(st.type);
        std::vector<char> v(w.size() * static_cast<size_t>(es));
        for (size_t i = 0; i < w.size(); ++i)
            UTILdouble_to_type(v.data() + i * static_cast<size_t>(es),
                               st.nulls && i % 17 == 5 ? -7777 : std::round(w[i] * scale * 1e3) / 1e3,
                               st.type);
        char null_value[8] = {};
        UTILdouble_to_type(null_value, -7777, st.type);
        const double level = st.level * scale;
        const MtIsoOut want = mt_iso_run(0, mi.get(), v.data(), st.type, st.nulls, null_value, level);
        ASSERT_EQ(want.rc, 1);
        if (st.level < 10) {
            EXPECT_GT(want.ntris, 0);
        }
        const MtIsoPool p(st.pool);
        for (int again = 0; again < 2; ++again)
            mt_iso_expect_same(
                mt_iso_run(st.pool, mi.get(), v.data(), st.type, st.nulls, null_value, level), want);
    }
}

TEST_F(MtIso, AnUnknownTypeCodeClearsTheOutputsAndFails) {
    const OMobj_id f = uniform_field("f", mt_iso_grid(4, 4, 5, 1, 0), {kMtIsoSphere});
    kt_modules::MeshInfo mi;
    ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
    const float v[80] = {};
    int64_t nnew = 5, nlines = 5, line_size = 5, ntris = 5, tri_size = 5;
    int64_t *min = nullptr, *max = nullptr, *lines = nullptr, *tris = nullptr;
    EXPECT_EQ(UTILmt_slice_str(2, mi.get(), v, 9, 0, nullptr, 1.0, &nnew, &min, &max, &nlines,
                               &lines, &line_size, &ntris, &tris, &tri_size, nullptr, nullptr),
              0);
    EXPECT_EQ(nnew, 0);
    EXPECT_EQ(nlines + line_size + ntris + tri_size, 0);
    EXPECT_EQ(tris, nullptr);
    EXPECT_EQ(min, nullptr);
}

// The cell-set isosurface with its volume sets walked on the pool, beside the walk on one
// thread: the same nodes in the same order, the same triangles and the same cell maps per set,
// whatever the pool. The sets are large enough to be walked in several stretches; a small set
// before a large one is walked on the calling thread into the same edge table, and the edges
// the two sets share must keep the small set's numbers.
struct MtIsoCellsOut {
    int rc = -9;
    std::vector<int64_t> min, max, tris;
    std::vector<std::vector<int64_t>> maps;
};

MtIsoCellsOut mt_iso_cells_run(int nthreads, mesh_info* mi, const void* v, int type, int null_flag,
                               const void* null_value, double level) {
    int64_t nnew = 0, nlines = 0, line_size = 0, ntris = 0, tri_size = 0;
    int64_t *min = nullptr, *max = nullptr, *lines = nullptr, *tris = nullptr;
    std::vector<int64_t> counts(static_cast<size_t>(mi->ncell_sets));
    std::vector<int64_t*> maps(static_cast<size_t>(mi->ncell_sets));
    MtIsoCellsOut o;
    o.rc = isosurf_func_threads(nthreads, mi, v, type, null_flag, null_value, level, &nnew, &min,
                                &max, &nlines, &lines, &line_size, &ntris, &tris, &tri_size,
                                counts.data(), maps.data());
    if (min) o.min.assign(min, min + nnew);
    if (max) o.max.assign(max, max + nnew);
    if (tris) o.tris.assign(tris, tris + tri_size);
    for (size_t m = 0; m < maps.size(); ++m) {
        o.maps.emplace_back(maps[m], maps[m] + (maps[m] ? counts[m] : 0));
        ARRfree_f(maps[m]);
    }
    for (int64_t* p : {min, max, lines, tris}) ARRfree_f(p);
    return o;
}

TEST_F(MtIso, CellSetsWalkedOnThePoolEqualTheWalkOnOneThread) {
    struct Case {
        const char* what;
        int64_t split;     // cells of the first set; -1 one set
        int nulls;         // 0 none, 1 null values, 2 NaN without a null flag
        double level;
    };
    const Case cases[] = {
        {"one set", -1, 0, 0.1},
        {"a small set before a large one", 3000, 0, 0.1},
        {"two large sets", 19000, 0, -0.4},
        {"null values", 3000, 1, 0.1},
        {"NaN", -1, 2, 0.1},
        {"nothing crossed", -1, 0, 50.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        // 40 x 40 x 24 hexahedra: several stretches of cells.
        Grid g = mt_iso_grid(41, 41, 25, 0.05f, -1.0f);
        g.split = c.split;
        const OMobj_id f = grid_field("f", g, {kMtIsoRipple});
        kt_modules::MeshInfo mi;
        ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
        const std::vector<double> w = node_values(f, 0);
        std::vector<float> v(w.begin(), w.end());
        const float null_value = -77.0f;
        for (size_t i = 0; i < v.size(); ++i)
            if (c.nulls && i % 97 == 5) v[i] = c.nulls == 1 ? null_value : std::nanf("");
        const MtIsoCellsOut want =
            mt_iso_cells_run(1, mi.get(), v.data(), DTYPE_FLOAT, c.nulls == 1, &null_value, c.level);
        ASSERT_EQ(want.rc, 1);
        if (c.level < 10) {
            EXPECT_GT(want.tris.size(), 3000u);
        }
        for (int pool : {2, 8})
            for (int nthreads : {3, 64}) {
                SCOPED_TRACE("pool " + std::to_string(pool) + ", nthreads " + std::to_string(nthreads));
                const MtIsoPool p(pool);
                const MtIsoCellsOut got = mt_iso_cells_run(nthreads, mi.get(), v.data(), DTYPE_FLOAT,
                                                           c.nulls == 1, &null_value, c.level);
                ASSERT_EQ(got.rc, 1);
                EXPECT_EQ(got.min, want.min);
                EXPECT_EQ(got.max, want.max);
                EXPECT_EQ(got.tris, want.tris);
                EXPECT_EQ(got.maps, want.maps);
            }
    }
}

// A cell that names a node past the mesh's end fails the call with one report, as the walk on
// one thread does, wherever the stretch that meets it runs.
TEST_F(MtIso, ACellSetNodeOutsideTheMeshFailsOnThePoolToo) {
    const Grid g = mt_iso_grid(41, 41, 25, 0.05f, -1.0f);
    const OMobj_id f = grid_field("f", g, {kMtIsoRipple});
    OMobj_id set = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 0, &set), 1);
    int64_t* connect = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_node_connect(set, &connect, &size, OM_GET_ARRAY_RW), 1);
    connect[8 * 30000 + 3] = 41 * 41 * 25 + 7;
    ARRfree_f(connect);
    kt_modules::MeshInfo mi;
    ASSERT_EQ(FLDget_mesh_info(f, mi.out()), 1);
    const std::vector<double> w = node_values(f, 0);
    const std::vector<float> v(w.begin(), w.end());
    for (int nthreads : {1, 4}) {
        SCOPED_TRACE(nthreads);
        const MtIsoPool p(4);
        ERRcapture_start();
        const MtIsoCellsOut got = mt_iso_cells_run(nthreads, mi.get(), v.data(), DTYPE_FLOAT, 0,
                                                   nullptr, 0.1);
        const std::vector<ErrRecord> told = ERRcapture_stop();
        EXPECT_EQ(got.rc, 0);
        EXPECT_TRUE(got.tris.empty());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, "cell node outside the mesh");
    }
}

// The module beside the single-thread module on the same input.
class MtIsoModule : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_mt_iso.v"}));
    }
    void build(const std::string& params, int nthreads) {
        ASSERT_TRUE(parse("Keltrova.DViso one { in => <-.f; " + params + " };"));
        ASSERT_TRUE(parse("Keltrova.DVmt_iso mt { in => <-.f; " + params +
                          " nthreads = " + std::to_string(nthreads) + "; };"));
    }
    // The two modules' outputs and records agree.
    void expect_same() {
        const OMobj_id a = obj("one.out"), b = obj("mt.out");
        EXPECT_EQ(nnodes_of(b), nnodes_of(a));
        EXPECT_EQ(coords_of(b), coords_of(a));
        EXPECT_EQ(set_names(b), set_names(a));
        for (size_t s = 0; s < set_names(a).size(); ++s) {
            const OMobj_id sa = cell_set(a, static_cast<int>(s)), sb = cell_set(b, static_cast<int>(s));
            EXPECT_EQ(connect_of(sb), connect_of(sa));
            int na = -1, nb = -1;
            FLDget_cell_data_ncomp(sa, &na);
            FLDget_cell_data_ncomp(sb, &nb);
            EXPECT_EQ(nb, na);
            for (int c = 0; c < na; ++c) EXPECT_EQ(cell_values(sb, c), cell_values(sa, c));
        }
        for (const char* list : {"min_node", "max_node"}) {
            std::vector<int64_t> la, lb;
            for (auto [rec, out] : {std::pair{obj("one.nparam"), &la}, {obj("mt.nparam"), &lb}}) {
                int64_t* p = nullptr;
                int64_t n = 0;
                if (OMget_array_sz_n(OMfind_str_subobj(rec, list, 0), DTYPE_LONG, &p, &n,
                                     OM_GET_ARRAY_RD) == 1 &&
                    p)
                    out->assign(p, p + n);
                ARRfree_f(p);
            }
            EXPECT_EQ(lb, la) << list;
        }
        std::vector<float> ta, tb;
        for (auto [rec, out] : {std::pair{obj("one.nparam"), &ta}, {obj("mt.nparam"), &tb}}) {
            float* p = nullptr;
            int64_t n = 0;
            if (FLDget_array_float(rec, "tpar", &p, &n, OM_GET_ARRAY_RD) == 1 && p)
                out->assign(p, p + n);
            ARRfree_f(p);
        }
        EXPECT_EQ(tb, ta);
    }
    // Whether the threaded module's last update ran threaded.
    bool ran_threaded() {
        OMstatus_check(0, "<Idle>", nullptr);
        OMstatus_record_start();
        EXPECT_EQ(DVmt_iso_update(obj("mt"), 0, 0), 1);
        bool threaded = false;
        for (const auto& r : OMstatus_record_stop()) threaded |= r.label == "Multi Threading";
        return threaded;
    }
};

TEST_F(MtIsoModule, TheSameOutputsAsTheIsosurfaceModuleOnEveryMeshKind) {
    const MtIsoPool pool(4);
    struct Case {
        const char* what;
        int kind;  // 0 uniform, 1 rectilinear, 2 coordinates, 3 hexahedra, 4 quadrilaterals
        Grid g;
        bool threaded;
    };
    Grid quads = mt_iso_grid(9, 7, 1, 0.3f, -1.2f);
    Grid split = mt_iso_grid(8, 7, 9, 0.3f, -1.2f);
    split.split = 100;
    Grid large = mt_iso_grid(41, 41, 25, 0.05f, -1.0f);
    large.split = 3000;
    const Case cases[] = {
        {"uniform", 0, mt_iso_grid(10, 9, 12, 0.25f, -1.3f), true},
        {"rectilinear", 1, mt_iso_grid(7, 9, 11, 0.25f, -1.3f), true},
        {"coordinates", 2, mt_iso_grid(9, 8, 10, 0.25f, -1.3f), true},
        {"hexahedra in two sets", 3, split, false},
        // Enough cells for the volume set to be walked in stretches on the pool.
        {"many hexahedra in two sets", 3, large, false},
        {"quadrilaterals", 4, quads, false},
    };
    const CellComp cell{"cid", DTYPE_FLOAT, [](int64_t c) { return static_cast<double>(c); }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        const NodeComp comp = kMtIsoRipple;
        if (c.kind == 0) uniform_field("f", c.g, {comp});
        if (c.kind == 1 || c.kind == 2) kt_planes_test::struct_field("f", c.g, {comp}, c.kind == 1);
        if (c.kind >= 3) grid_field("f", c.g, {comp}, {cell});
        build(c.kind >= 3 ? "level = 0.2; cell_data = {0};" : "level = 0.2;", 3);
        EXPECT_EQ(ran_threaded(), c.threaded);
        ASSERT_GT(nnodes_of(obj("mt.out")), 0);
        expect_same();
        const std::vector<std::string> sets{c.kind == 4 ? "Line" : "Tri"};
        EXPECT_EQ(set_names(obj("mt.out")), sets);
    }
}

TEST_F(MtIsoModule, ThreadsOnlyWhenTheGridHasMoreNodeLayersThanThreads) {
    const MtIsoPool pool(4);
    struct Case {
        int nz;
        int nthreads;
        bool threaded;
    };
    const Case cases[] = {{5, 4, true}, {4, 4, false}, {5, 1, false}, {9, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nz) + " layers, nthreads " + std::to_string(c.nthreads));
        OMtest_reset();
        SetUp();
        uniform_field("f", mt_iso_grid(20, 20, c.nz, 0.1f, -1.0f), {kMtIsoRipple});
        build("level = 0.1;", c.nthreads);
        EXPECT_EQ(ran_threaded(), c.threaded);
        expect_same();
    }
}

TEST_F(MtIsoModule, InputsThatGiveNothingOrCannotBeUsed) {
    const MtIsoPool pool(4);
    struct Case {
        const char* what;
        std::vector<NodeComp> comps;
        const char* message;  // null: success
    };
    const NodeComp vec{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                           for (int k = 0; k < 3; ++k) o[k] = p[k];
                       }};
    const Case cases[] = {
        {"no node data", {}, nullptr},
        {"a vector", {vec}, "component is not scalar, iso is not performed"},
        {"nothing crossed", {kMtIsoSphere}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        uniform_field("f", mt_iso_grid(6, 6, 8, 0.2f, 0.0f), c.comps);
        kt_test::Capture cap;
        build("level = 99;", 2);
        const int64_t live = ARRtest_live_blocks();
        EXPECT_EQ(DVmt_iso_update(obj("mt"), 0, 0), c.message ? 0 : 1);
        EXPECT_EQ(ARRtest_live_blocks(), live);
        EXPECT_EQ(nnodes_of(obj("mt.out")), 0);
        EXPECT_TRUE(set_names(obj("mt.out")).empty());
        int64_t n = -1;
        FLDget_long(obj("mt.nparam"), "nnodes", &n);
        EXPECT_EQ(n, 0);
        if (c.message) {
            EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        }
    }
}

TEST_F(MtIsoModule, StopRequestsWhileTheSlabsRunLeaveNothingBehind) {
    uniform_field("f", mt_iso_grid(24, 24, 40, 0.1f, -1.2f), {kMtIsoRipple});
    build("level = 0.2;", 4);
    // The blocks alive after a stopped update: every stop, wherever it comes, leaves as many.
    int64_t stopped_live = -1;
    auto expect_stopped = [&](int n) {
        ASSERT_EQ(DVmt_iso_update(obj("mt"), 0, 0), 1);
        ASSERT_GT(nnodes_of(obj("mt.out")), 0);
        kt_test::Capture cap;
        OMstatus_test_stop_at(n);
        OMstatus_record_start();
        EXPECT_EQ(DVmt_iso_update(obj("mt"), 0, 0), 0);
        // Nothing goes on after the stop: no thread walks on to ask again.
        EXPECT_LE(OMstatus_record_stop().size(), static_cast<size_t>(n));
        if (stopped_live < 0) stopped_live = ARRtest_live_blocks();
        EXPECT_EQ(ARRtest_live_blocks(), stopped_live);
        // The user's own stop is no error: nothing is reported.
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(nnodes_of(obj("mt.out")), 0);
        EXPECT_TRUE(set_names(obj("mt.out")).empty());
        EXPECT_TRUE(coords_of(obj("mt.out")).empty());
        int64_t nn = -1;
        FLDget_long(obj("mt.nparam"), "nnodes", &nn);
        EXPECT_EQ(nn, 0);
        EXPECT_EQ(OMstatus_range_depth(), 0);
        OMstatus_check(0, "<Idle>", nullptr);
        OMstatus_test_stop_at(0);
    };
    {
        // On one pool thread the checks fall in a fixed order: every one of them stops.
        const MtIsoPool pool(1);
        OMstatus_record_start();
        ASSERT_EQ(DVmt_iso_update(obj("mt"), 0, 0), 1);
        const auto checks = OMstatus_record_stop();
        ASSERT_GE(checks.size(), 5u) << "the start, each slab (two), the nodes' parameters and points";
        for (int n = 1; n <= static_cast<int>(checks.size()); ++n) {
            SCOPED_TRACE(n);
            expect_stopped(n);
        }
    }
    {
        // With the slabs on four threads: at the start and as the calling thread takes its first slab.
        const MtIsoPool pool(4);
        for (int n : {1, 2}) {
            SCOPED_TRACE(n);
            expect_stopped(n);
        }
    }
}

}  // namespace
