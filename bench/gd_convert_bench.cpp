// Field-to-primitive conversion of large meshes, the whole way from a graphics object to the
// records a renderer is handed, on the recording renderer in its counting mode (so that only the
// conversion is timed):
//   - a surface of about a million triangles (the isosurface of a gyroid-like volume, made by the
//     isosurface kernel) with one node-data component through a datamap: GDdraw_polyh, the
//     triangle cell-set method, normals generated from the cells, colours from the datamap; once
//     per strip builder the object can choose (surf_conv 0, 1, 2). Rate: triangles per second.
//   - the outer faces of a block of 100 x 100 x 100 hexahedra (a structured field): GDfld_faces
//     alone and the draw of the block through its faces, beside the isosurface kernel's time on
//     the same grid.
//   - strip building of the million triangles: GDgraph_cvt and GDgraph_cvt_simple, triangles per
//     second with the average strip length (triangles per run of non-degenerate triangles).
// bench/convert_reference.py measures the same work with a general-purpose toolkit, when it is
// installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/mod_util.h"
#include "src/render/rec/gd_recorder.h"

namespace {

// Nodes per axis of the volume whose isosurface is the million-triangle surface, and the
// periods of the gyroid across it.
constexpr int kIsoGrid = 166;
constexpr double kPeriods = 4.0;
// Cells per axis of the hexahedral block.
constexpr int kBlock = 100;

double gyroid(double x, double y, double z) {
    return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
}

// A uniform grid of m^3 nodes over the unit cube, on the current object manager.
mesh_info* unif_mesh(int m, const char* name) {
    OMobj_id g = FLDcreate(OMinst_obj, "Mesh_Unif", name);
    if (OMis_null_obj(g)) return nullptr;
    FLDset_nspace(g, 3);
    FLDset_ndim(g, 3);
    int64_t dims[3] = {m, m, m};
    FLDset_dims(g, dims);
    float pts[6] = {0, 0, 0, 1, 1, 1};
    FLDset_points(g, pts, 6, 0);
    mesh_info* mi = nullptr;
    FLDget_mesh_info(g, &mi);
    return mi;
}

std::vector<float> gyroid_volume(int m) {
    std::vector<float> v(static_cast<size_t>(m) * m * m);
    const double k = 2.0 * M_PI * kPeriods / (m - 1);
    size_t i = 0;
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) v[i++] = static_cast<float>(gyroid(k * x, k * y, k * z));
    return v;
}

// The isosurface of the volume at 0 as plain arrays: coordinates, triangles, and one value per
// node (the distance from the volume's centre) for the datamap to colour.
struct Surface {
    std::vector<float> xyz;
    std::vector<int64_t> tris;
    std::vector<float> values;
    int64_t nnodes() const { return static_cast<int64_t>(values.size()); }
    int64_t ntris() const { return static_cast<int64_t>(tris.size() / 3); }
};

// Resets the object manager and registers what the program's start-up registers for the
// graphics display and the conversion methods, and loads every object definition → false on a
// failure.
bool fresh_object_manager() {
    OMtest_reset();
    PALsys_test_reset();
    GDrec_clear_all();
    GDrec_set_mode(GD_REC_COUNT);
    int argc = 1;
    char arg0[] = "kt_bench";
    char* argv[] = {arg0, nullptr};
    if (GDinit(&argc, argv) != 1 || GDview_register_funcs() != 1 || GDrec_register() != 1 ||
        GDstate_register_funcs() != 1 || GDcamera_register_funcs() != 1 ||
        GDobject_register_funcs() != 1 || PALregister() != 1 || GDconvert_register_funcs() != 1 ||
        KTdmap_register() != 1)
        return false;
    OMadd_named_func(isosurf_func, "isosurf_func");
    OMadd_named_func(isosurf_func_struct, "isosurf_func_unif");
    return kt_bench::load_every_definition();
}

void clear_object_manager() {
    int n = 0;
    while (OMget_num_subobjs(OMinst_obj, &n) == 1 && n > 0) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(OMinst_obj, n - 1, &sub, 0) != 1 || OMuser_destroy_obj(sub) != 1)
            break;
    }
    OMtest_reset();
    PALsys_test_reset();
    GDrec_clear_all();
}

struct IsoOut {
    int64_t nnew = 0, ntris = 0, nlines = 0, tri_size = 0, line_size = 0;
    int64_t *min_node = nullptr, *max_node = nullptr, *tris = nullptr, *lines = nullptr;
    ~IsoOut() {
        ARRfree_f(min_node);
        ARRfree_f(max_node);
        ARRfree_f(tris);
        ARRfree_f(lines);
    }
    int run(mesh_info* mi, const float* values, double level) {
        return UTILisosurf_func(mi, values, DTYPE_FLOAT, 0, nullptr, level, &nnew, &min_node,
                                &max_node, &nlines, &lines, &line_size, &ntris, &tris, &tri_size,
                                nullptr, nullptr);
    }
};

// Made once per run (on an object manager of its own, reset afterwards).
const Surface& surface() {
    static const Surface s = [] {
        Surface out;
        if (!fresh_object_manager()) return out;
        const int m = kIsoGrid;
        const std::vector<float> vol = gyroid_volume(m);
        mesh_info* mi = unif_mesh(m, "surface_volume");
        IsoOut r;
        if (mi && r.run(mi, vol.data(), 0.0) == 1) {
            std::vector<float> t(static_cast<size_t>(r.nnew));
            UTILget_param(r.nnew, DTYPE_FLOAT, vol.data(), 0.0, r.min_node, r.max_node, t.data());
            out.xyz.resize(static_cast<size_t>(3 * r.nnew));
            out.values.resize(static_cast<size_t>(r.nnew));
            auto at = [m](int64_t n, int a) {
                const int64_t i[3] = {n % m, n / m % m, n / (int64_t{m} * m)};
                return static_cast<double>(i[a]) / (m - 1);
            };
            for (int64_t e = 0; e < r.nnew; ++e) {
                double d2 = 0;
                for (int a = 0; a < 3; ++a) {
                    const double p = at(r.min_node[e], a) +
                                     t[e] * (at(r.max_node[e], a) - at(r.min_node[e], a));
                    out.xyz[3 * e + a] = static_cast<float>(p);
                    d2 += (p - 0.5) * (p - 0.5);
                }
                out.values[e] = static_cast<float>(std::sqrt(d2));
            }
            out.tris.assign(r.tris, r.tris + 3 * r.ntris);
        }
        clear_object_manager();
        return out;
    }();
    return s;
}

// Triangles per run of non-degenerate triangles of a strip list (count first).
double average_strip_length(const int64_t* strip, int64_t* real_tris) {
    const int64_t nv = strip ? strip[0] : 0;
    const int64_t* v = strip + 1;
    int64_t runs = 0, tris = 0;
    bool in_run = false;
    for (int64_t t = 0; t + 2 < nv; ++t) {
        const bool real = v[t] != v[t + 1] && v[t + 1] != v[t + 2] && v[t] != v[t + 2];
        if (real) {
            ++tris;
            if (!in_run) ++runs;
        }
        in_run = real;
    }
    *real_tris = tris;
    return runs ? static_cast<double>(tris) / static_cast<double>(runs) : 0.0;
}

// A scene of one graphics object on a field, on the recording renderer, counting only.
class ConvertScene {
  public:
    // object_extra: values of the graphics object; the field is made by make_field on a fresh
    // object manager and named "bench_field".
    template <typename MakeField>
    ConvertScene(MakeField make_field, const std::string& object_extra) {
        if (!fresh_object_manager() || !make_field()) return;
        const std::string text =
            "DMAP.DefaultDatamap bench_dmap { dataMin = 0.0; dataMax = 0.9; };\n"
            "GDM.DefaultObject bench_obj { input => <-.bench_field; dmap => <-.bench_dmap; " +
            object_extra +
            " };\n"
            "GDM.DefaultCamera bench_cam { objects => {<-.bench_obj}; };\n"
            "GDM.DefaultHandle bench_handle;\n"
            "DefaultView bench_view { handle => <-.bench_handle; renderer = 6; "
            "cameras => {<-.bench_cam}; };\n";
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return;
        view_id_ = OMfind_str_subobj(OMinst_obj, "bench_view", 0);
        view_ = GDlocal<GDview>(view_id_);
        object_ = GDlocal<GDobject>(OMfind_str_subobj(OMinst_obj, "bench_obj", 0));
        ok_ = view_ && view_->state && view_->renderer == GD_RENDERER_REC && object_;
    }
    ~ConvertScene() { clear_object_manager(); }
    ConvertScene(const ConvertScene&) = delete;
    ConvertScene& operator=(const ConvertScene&) = delete;

    bool ready(benchmark::State& state) const {
        if (!ok_) state.SkipWithError("the scene was not built");
        return ok_;
    }
    // One first draw of the object: its caches dropped (untimed), then the view's update.
    void first_draw(benchmark::State& state) {
        state.PauseTiming();
        GDview_free_caches(view_);
        state.ResumeTiming();
        GDview_update(view_id_, 0, 0);
    }
    GDobject* object() const { return object_; }

  private:
    bool ok_ = false;
    OMobj_id view_id_ = OMnull_obj;
    GDview* view_ = nullptr;
    GDobject* object_ = nullptr;
};

// The renderer calls of one draw, to show what the conversion handed over.
struct CallTally {
    int64_t polytri = GDrec_count("prim_3d_polytri");
    int64_t tris = GDrec_count("prim_3d_tris");
    int64_t builds = GDrec_count("geom_build");
    void report(benchmark::State& state) const {
        const auto runs = static_cast<double>(state.iterations());
        state.counters["polytri_records"] =
            static_cast<double>(GDrec_count("prim_3d_polytri") - polytri) / runs;
        state.counters["tris_records"] =
            static_cast<double>(GDrec_count("prim_3d_tris") - tris) / runs;
        state.counters["records_built"] =
            static_cast<double>(GDrec_count("geom_build") - builds) / runs;
    }
};

bool make_surface_field() {
    const Surface& s = surface();
    if (s.ntris() == 0) return false;
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "bench_field");
    if (OMis_null_obj(f)) return false;
    std::vector<float> xyz = s.xyz;
    std::vector<int64_t> conn = s.tris;
    std::vector<float> values = s.values;
    return FLDset_nspace(f, 3) == 1 && FLDset_nnodes(f, s.nnodes()) == 1 &&
           FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0) == 1 &&
           FLDadd_cell_set(f, "Tri") == 1 && [&] {
               OMobj_id set = OMnull_obj;
               return FLDget_cell_set(f, 0, &set) == 1 && FLDset_ncells(set, s.ntris()) == 1 &&
                      FLDset_node_connect(set, conn.data(), static_cast<int64_t>(conn.size()),
                                          0) == 1;
           }() && FLDset_node_data_ncomp(f, 1) == 1 &&
           FLDset_node_data_comp(f, 0, 1, "radius", "") == 1 &&
           FLDset_node_data(f, 0, values.data(), DTYPE_FLOAT, s.nnodes(), 0) == 1;
}

// The million-triangle surface drawn by its graphics object (argument: surf_conv, 0 a padded
// strip per cell, 1 strips through shared edges, 2 the cells as given).
void BM_SurfaceConvert(benchmark::State& state) {
    const int conv = static_cast<int>(state.range(0));
    // Made before the scene: the surface is made on an object manager of its own.
    if (surface().ntris() == 0) {
        state.SkipWithError("no surface");
        return;
    }
    ConvertScene scene(make_surface_field, "surf_conv = " + std::to_string(conv) + ";");
    if (!scene.ready(state)) return;
    const CallTally tally;
    for (auto _ : state) scene.first_draw(state);
    tally.report(state);
    const double ntris = static_cast<double>(surface().ntris());
    state.counters["triangles"] = ntris;
    state.counters["nodes"] = static_cast<double>(surface().nnodes());
    state.counters["triangles_per_second"] =
        benchmark::Counter(ntris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cache_overflow"] = scene.object()->cache_overflow;
}
BENCHMARK(BM_SurfaceConvert)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Strip building alone over the surface's triangles.
template <int (*Build)(int, int64_t, const int64_t*, int64_t**, int64_t**)>
void strip_case(benchmark::State& state) {
    const Surface& s = surface();
    if (s.ntris() == 0) {
        state.SkipWithError("no surface");
        return;
    }
    const bool with_cells = state.range(0) != 0;
    int64_t* strip = nullptr;
    int64_t* cells = nullptr;
    for (auto _ : state) {
        std::free(strip);
        std::free(cells);
        strip = cells = nullptr;
        if (Build(3, s.ntris(), s.tris.data(), &strip, with_cells ? &cells : nullptr) != 1 ||
            !strip) {
            state.SkipWithError("the strip builder failed");
            return;
        }
    }
    int64_t real = 0;
    const double avg = average_strip_length(strip, &real);
    const double ntris = static_cast<double>(s.ntris());
    state.counters["triangles"] = ntris;
    state.counters["triangles_per_second"] =
        benchmark::Counter(ntris, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["average_strip_length"] = avg;
    state.counters["strip_vertices_per_triangle"] = static_cast<double>(strip[0]) / ntris;
    state.counters["triangles_lost"] = ntris - static_cast<double>(real);
    std::free(strip);
    std::free(cells);
}

// Argument: 1 with the cell list (what a surface with cell data asks for).
void BM_StripsTopology(benchmark::State& state) {
    strip_case<GDgraph_cvt>(state);
}
BENCHMARK(BM_StripsTopology)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StripsSimple(benchmark::State& state) {
    strip_case<GDgraph_cvt_simple>(state);
}
BENCHMARK(BM_StripsSimple)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the hexahedral block ----

constexpr int kBlockNodes = kBlock + 1;

const std::vector<float>& block_values() {
    static const std::vector<float> v = [] {
        std::vector<float> out(static_cast<size_t>(kBlockNodes) * kBlockNodes * kBlockNodes);
        const double k = 2.0 * M_PI * kPeriods / kBlock;
        size_t i = 0;
        for (int z = 0; z < kBlockNodes; ++z)
            for (int y = 0; y < kBlockNodes; ++y)
                for (int x = 0; x < kBlockNodes; ++x)
                    out[i++] = static_cast<float>(gyroid(k * x, k * y, k * z));
        return out;
    }();
    return v;
}

// A structured field of 101^3 nodes (node (i, j, k) at (i, j, k) / 100) with one component.
bool make_block_field() {
    // Until structured meshes have a render method of their own, they inherit the unstructured
    // one, which finds no cell sets in them: the block is drawn through its faces as the
    // structured draw of a 3D grid draws it.
    const OMobj_id render = OMfind_str_subobj(OMtempl_obj, "Field_Struct.render", 0);
    char* bound = nullptr;
    if (!OMis_null_obj(render) && OMget_str_val(render, &bound, 0) == 1 && bound &&
        std::string(bound) == "GDdraw_polyh")
        OMset_str_val(render, "GDdraw_struct_3d");
    std::free(bound);
    OMobj_id f = FLDcreate(OMinst_obj, "Field_Struct", "bench_field");
    if (OMis_null_obj(f)) return false;
    int64_t dims[3] = {kBlockNodes, kBlockNodes, kBlockNodes};
    std::vector<float> xyz;
    xyz.reserve(static_cast<size_t>(3) * block_values().size());
    for (int z = 0; z < kBlockNodes; ++z)
        for (int y = 0; y < kBlockNodes; ++y)
            for (int x = 0; x < kBlockNodes; ++x)
                for (int a : {x, y, z}) xyz.push_back(static_cast<float>(a) / kBlock);
    std::vector<float> values = block_values();
    return FLDset_nspace(f, 3) == 1 && FLDset_ndim(f, 3) == 1 && FLDset_dims(f, dims) == 1 &&
           FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0) == 1 &&
           FLDset_node_data_ncomp(f, 1) == 1 &&
           FLDset_node_data_comp(f, 0, 1, "gyroid", "") == 1 &&
           FLDset_node_data(f, 0, values.data(), DTYPE_FLOAT,
                            static_cast<int64_t>(values.size()), 0) == 1;
}

// The outer faces of the block into a faces field, with its node data.
void BM_BlockFaces(benchmark::State& state) {
    if (!fresh_object_manager() || !make_block_field()) {
        clear_object_manager();
        state.SkipWithError("the block was not made");
        return;
    }
    const OMobj_id field = OMfind_str_subobj(OMinst_obj, "bench_field", 0);
    const OMobj_id faces = FLDcreate(OMinst_obj, "Mesh Node_Data", "bench_faces");
    for (auto _ : state)
        if (GDfld_faces(field, 1, faces) != 1) {
            state.SkipWithError("GDfld_faces failed");
            break;
        }
    int64_t nnodes = 0;
    FLDget_nnodes(faces, &nnodes);
    state.counters["face_nodes"] = static_cast<double>(nnodes);
    state.counters["hexahedra"] = double{kBlock} * kBlock * kBlock;
    clear_object_manager();
}
BENCHMARK(BM_BlockFaces)->Unit(benchmark::kMillisecond)->UseRealTime();

// The block drawn by its graphics object: the faces made and drawn as the surface is.
void BM_BlockDraw(benchmark::State& state) {
    ConvertScene scene(make_block_field, "");
    if (!scene.ready(state)) return;
    const CallTally tally;
    const int64_t built = GDrec_count("geom_build");
    for (auto _ : state) scene.first_draw(state);
    if (GDrec_count("geom_build") == built) {
        state.SkipWithError("the faces were drawn into no record");
        return;
    }
    tally.report(state);
    state.counters["hexahedra"] = double{kBlock} * kBlock * kBlock;
    state.counters["cache_overflow"] = scene.object()->cache_overflow;
}
BENCHMARK(BM_BlockDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// One concave polygon of n corners (a star: corners on two circles in turn) drawn by its
// graphics object: it is cut into n - 2 triangles, which must cost about n log n (cutting off
// one ear after another by looking at every corner left grew with the square of the corners: an
// OBJ face of 200,000 corners took minutes). Complexity reports the fitted order.
void BM_StarPolygonDraw(benchmark::State& state) {
    const int64_t n = state.range(0);
    ConvertScene scene(
        [n] {
            OMobj_id f = FLDcreate(OMinst_obj, "Field", "bench_field");
            if (OMis_null_obj(f)) return false;
            std::vector<float> xyz(static_cast<size_t>(3 * n));
            std::vector<int64_t> conn(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) {
                const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
                const double r = i % 2 ? 0.6 : 1.0;
                xyz[size_t(3 * i)] = static_cast<float>(r * std::cos(a));
                xyz[size_t(3 * i + 1)] = static_cast<float>(r * std::sin(a));
                conn[size_t(i)] = i;
            }
            int32_t size = static_cast<int32_t>(n);
            OMobj_id set = OMnull_obj;
            return FLDset_nspace(f, 3) == 1 && FLDset_nnodes(f, n) == 1 &&
                   FLDset_coord(f, xyz.data(), 3 * n, OM_SET_ARRAY_COPY) == 1 &&
                   FLDadd_cell_set(f, "Polyhedron") == 1 && FLDget_cell_set(f, 0, &set) == 1 &&
                   FLDset_npolys(set, 1) == 1 &&
                   FLDset_poly_nnodes(set, &size, 1, OM_SET_ARRAY_COPY) == 1 &&
                   FLDset_poly_connect(set, conn.data(), n, OM_SET_ARRAY_COPY) == 1;
        },
        "");
    if (!scene.ready(state)) return;
    const CallTally tally;
    for (auto _ : state) scene.first_draw(state);
    tally.report(state);
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StarPolygonDraw)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The isosurface kernel on the same block (its grid as a uniform mesh), for comparison.
void BM_BlockIsosurface(benchmark::State& state) {
    if (!fresh_object_manager()) {
        state.SkipWithError("no definitions");
        return;
    }
    mesh_info* mi = unif_mesh(kBlockNodes, "bench_block_grid");
    int64_t ntris = 0;
    for (auto _ : state) {
        IsoOut r;
        if (!mi || r.run(mi, block_values().data(), 0.0) != 1) {
            state.SkipWithError("the isosurface failed");
            break;
        }
        ntris = r.ntris;
    }
    state.counters["triangles"] = static_cast<double>(ntris);
    state.counters["hexahedra"] = double{kBlock} * kBlock * kBlock;
    clear_object_manager();
}
BENCHMARK(BM_BlockIsosurface)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
