// What a module adds to its kernel: each module runs through its object (its update method on
// a module built from its definition) beside the kernel calls it makes, on the same field, so
// that the ratio of the two times is the module's own cost (reading its object, emptying and
// filling its output, carrying the node data).
//
// - Isosurface: DViso_update against UTILisosurf_with_param and the coordinates of the new
//   nodes (UTILeval_coord_func).
// - Orthoslice: the uniform and the stored-coordinate forms against the block reads of the
//   plane's coordinates and node data (FLDget_sub_coord, FLDget_sub_node_data).
// - Cell to node: DVcell_to_node_update against UTILcell_to_node.
//
// Fields: a 256^3 uniform field (a sphere's squared distance as node data, one cell value per
// cell), a 101^3 stored-coordinate structured field and a cell-set field of 100^3 = 1 million
// hexahedra over the same nodes. Rates are input cells (nodes for the slices) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules.h"
#include "src/modules/modules_register.h"

#include "bench_support.h"

namespace {

constexpr int kUnifNodes = 256;  // per axis of the uniform field
constexpr int kHexNodes = 101;   // per axis of the hexahedra: 100^3 cells
// The field holds squared distances, so the sphere of radius 0.39 is the level 0.1521.
// BM_IsoModule writes that number into its object text; the two must stay equal or module and
// kernel cut different surfaces.
constexpr double kMoLevel = 0.39 * 0.39;

// Indices 0 to m - 1 map onto 0 to 1, so m must be at least 2. The centre lies slightly off 0.5,
// differently on each axis: with m = 101, node x = 50 gives dx = 0.5 - 0.501 = -0.001.
float mo_sphere(int x, int y, int z, int m) {
    const double dx = double(x) / (m - 1) - 0.501, dy = double(y) / (m - 1) - 0.498,
                 dz = double(z) / (m - 1) - 0.503;
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// Node data "d" (the sphere) and one float cell value per cell in a single cell set.
void mo_fill(OMobj_id f, int m, bool set_with_connect) {
    // Widening the first factor makes the whole product 64-bit.
    const int64_t n = int64_t{m} * m * m;
    std::vector<float> v(static_cast<size_t>(n));
    size_t k = 0;
    // x runs fastest, then y, then z. The node numbers in the connectivity below and the order of
    // mo_coords rely on the same layout.
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) v[k++] = mo_sphere(x, y, z, m);
    FLDset_node_data_ncomp(f, 1);
    FLDset_node_data_comp(f, 0, 1, "d", "");
    // The vector dies when this function returns, so the field is given the copy mode, not a
    // pointer to keep.
    FLDset_node_data(f, 0, v.data(), DTYPE_FLOAT, n, OM_SET_ARRAY_COPY);

    const int c = m - 1;
    const int64_t ncells = int64_t{c} * c * c;
    FLDadd_cell_set(f, "Hex");
    OMobj_id set = OMnull_obj;
    FLDget_cell_set(f, 0, &set);
    FLDset_ncells(set, ncells);
    // The uniform field passes false and gets just the cell count here; the hexahedra need their
    // corner nodes listed, 8 for each cell.
    if (set_with_connect) {
        ArrBlock<int64_t> conn;
        conn.alloc(8 * ncells);
        int64_t* p = conn.get();
        const int64_t sy = m, sz = int64_t{m} * m;
        for (int z = 0; z < c; ++z)
            for (int y = 0; y < c; ++y)
                for (int x = 0; x < c; ++x) {
                    // b is the cell's corner with the lowest x, y and z; the loops stop at c = m -
                    // 1, so b + 1, b + sy and b + sz stay inside the grid. With m = 101, sy = 101
                    // and sz = 10201, cell (1, 2, 3) has b = 1 + 202 + 30603 = 30806.
                    const int64_t b = x + sy * y + sz * z;
                    // Top face (t = 1) then bottom face, as the cell library orders them.
                    const int64_t q[8] = {b + sz + sy, b + sz,      b + sz + 1, b + sz + sy + 1,
                                          b + sy,      b,           b + 1,      b + sy + 1};
                    // For m = 101 the first cell lists 10302, 10201, 10202, 10303, then 101, 0, 1,
                    // 102: both faces go round in the same direction, and each top node is matched
                    // by the one below it four places later.
                    for (int i = 0; i < 8; ++i) *p++ = q[i];
                }
        // The list is handed over with the free mode instead of being copied: 8 million 64-bit
        // entries for the 100^3 cells. The block gives up its pointer first, so p and conn must
        // not be used after this.
        FLDset_node_connect(set, conn.release(), 8 * ncells, OM_SET_ARRAY_FREE);
    }
    std::vector<float> cv(static_cast<size_t>(ncells));
    // Values cycle through 0 to 96, so neighbouring cells differ and cell 97 starts again at 0.
    for (int64_t i = 0; i < ncells; ++i) cv[static_cast<size_t>(i)] = static_cast<float>(i % 97);
    FLDset_cell_data_ncomp(set, 1);
    FLDset_cell_data_comp(set, 0, 1, "cells", "");
    FLDset_cell_data(set, 0, cv.data(), DTYPE_FLOAT, ncells, OM_SET_ARRAY_COPY);
}

// Coordinates of m^3 nodes on the unit cube, interleaved as x, y, z for each node and in the node
// order of mo_fill. That shared order lets the hexahedra take these coordinates together with the
// connectivity made there.
std::vector<float> mo_coords(int m) {
    std::vector<float> xyz;
    xyz.reserve(static_cast<size_t>(3) * m * m * m);
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                xyz.push_back(float(x) / (m - 1));
                xyz.push_back(float(y) / (m - 1));
                xyz.push_back(float(z) / (m - 1));
            }
    return xyz;
}

// The three fields and the modules on them, made once.
struct MoWorld {
    // Set as the last step of mo_world; while it is false the field ids may still be null, so the
    // benchmarks test it before using them.
    bool ok = false;
    OMobj_id unif = OMnull_obj, grid = OMnull_obj, hexes = OMnull_obj;
};

// The static is filled on the first call, which each benchmark makes before its timing loop, so
// the building is not measured. A failure is kept as well: later calls return the same record with
// ok false and do not try again.
const MoWorld& mo_world() {
    static const MoWorld w = [] {
        MoWorld r;
        // The definitions are loaded before the registrations, and the first failure ends the
        // chain, leaving the three fields null.
        if (!kt_bench::load_object_definitions(
                {"gd.v", "templ.v", "templ_modules.v", "templ_modules_cells.v"}) ||
            UTILregister_mod_util() != 1 || KTmodules_register() != 1)
            return r;
        r.unif = FLDcreate(OMinst_obj, "Field_Unif", "mo_unif");
        FLDset_nspace(r.unif, 3);
        FLDset_ndim(r.unif, 3);
        const int64_t ud[3] = {kUnifNodes, kUnifNodes, kUnifNodes};
        FLDset_dims(r.unif, ud);
        // Two corner points, (0, 0, 0) and (1, 1, 1), give the uniform field the same unit cube
        // that mo_coords spans.
        float pts[6] = {0, 0, 0, 1, 1, 1};
        FLDset_points(r.unif, pts, 6, OM_SET_ARRAY_COPY);
        mo_fill(r.unif, kUnifNodes, false);

        std::vector<float> xyz = mo_coords(kHexNodes);
        r.grid = FLDcreate(OMinst_obj, "Field_Struct", "mo_grid");
        FLDset_nspace(r.grid, 3);
        FLDset_ndim(r.grid, 3);
        const int64_t gd[3] = {kHexNodes, kHexNodes, kHexNodes};
        FLDset_dims(r.grid, gd);
        // Copied because the same vector is passed again for the hexahedra below and is gone when
        // the lambda returns.
        FLDset_coord(r.grid, xyz.data(), static_cast<int64_t>(xyz.size()), OM_SET_ARRAY_COPY);
        FLDset_node_data_ncomp(r.grid, 1);
        FLDset_node_data_comp(r.grid, 0, 1, "d", "");
        std::vector<float> v(xyz.size() / 3);
        // This field's node data is the x coordinate, not the sphere: node 102 of the 101-wide
        // grid is (1, 1, 0), and xyz[306] is 0.01.
        for (size_t i = 0; i < v.size(); ++i) v[i] = xyz[3 * i];
        FLDset_node_data(r.grid, 0, v.data(), DTYPE_FLOAT, static_cast<int64_t>(v.size()),
                         OM_SET_ARRAY_COPY);

        r.hexes = FLDcreate(OMinst_obj, "Field", "mo_hexes");
        FLDset_nspace(r.hexes, 3);
        FLDset_nnodes(r.hexes, int64_t{kHexNodes} * kHexNodes * kHexNodes);
        FLDset_coord(r.hexes, xyz.data(), static_cast<int64_t>(xyz.size()), OM_SET_ARRAY_COPY);
        mo_fill(r.hexes, kHexNodes, true);
        r.ok = true;
        return r;
    }();
    return w;
}

// The numbering shared by mo_field_name, mo_cells and the benchmark arguments: 0 is the uniform
// field, 1 the structured grid, anything else the hexahedra. A change here must be made in all of
// them.
OMobj_id mo_field(int which) {
    const MoWorld& w = mo_world();
    return which == 0 ? w.unif : (which == 1 ? w.grid : w.hexes);
}

// These names become part of the module names, which keeps one module per field apart from the
// next.
const char* mo_field_name(int which) {
    return which == 0 ? "mo_unif" : (which == 1 ? "mo_grid" : "mo_hexes");
}

// One cell fewer than nodes on each axis: 255^3 = 16,581,375 for the uniform field, 100^3 for the
// other two.
int64_t mo_cells(int which) {
    const int64_t c = which == 0 ? kUnifNodes - 1 : kHexNodes - 1;
    return c * c * c;
}

// A module object of the type on the field, made once per name.
OMobj_id mo_module(const std::string& name, const std::string& text) {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so the object may already exist. It is then returned as it is and the text
    // is ignored; a different setting therefore needs a different name.
    OMobj_id m = OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
    if (!OMis_null_obj(m)) return m;
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return OMnull_obj;
    // The parser returns a status, not the object, so the new object is looked up by its name.
    return OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
}

// ---- isosurface ----

void BM_IsoModule(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const std::string name = std::string("mo_iso_") + mo_field_name(which);
    const OMobj_id iso =
        mo_module(name, "Keltrova.DViso " + name + " { level = 0.1521; };");
    if (OMis_null_obj(iso)) return state.SkipWithError("no isosurface module");
    // Connected by hand, so that the runs below are the only updates.
    OMset_obj_ref(OMfind_str_subobj(iso, "in", 0), mo_field(which), 0);
    for (auto _ : state)
        if (DViso_update(iso, 0, 0) != 1) return state.SkipWithError("the module failed");
    state.SetItemsProcessed(state.iterations() * mo_cells(which));
    // Read from the output after the last run, to be compared with the same counter of
    // BM_IsoKernel: equal counts show that both extracted a surface of the same size.
    state.counters["nodes"] = static_cast<double>(
        [&] { int64_t n = 0; FLDget_nnodes(OMfind_str_subobj(iso, "out", 0), &n); return n; }());
}
// Fields 0 and 2. Rates use wall time, which also covers work done on threads other than the
// calling one.
BENCHMARK(BM_IsoModule)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsoKernel(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const OMobj_id f = mo_field(which);
    // The mesh record and the node values are fetched once, outside the loop. The module has to
    // get at its input within each update, and that difference is part of the overhead being
    // measured.
    mesh_info* mi = nullptr;
    if (FLDget_mesh_info(f, &mi) != 1) return state.SkipWithError("no mesh record");
    float* values = nullptr;
    int64_t size = 0;
    int type = DTYPE_FLOAT;
    FLDget_node_data(f, 0, &type, &values, &size, OM_GET_ARRAY_RD);
    int64_t nodes = 0;
    for (auto _ : state) {
        int64_t n = 0, nlines = 0, ntris = 0, line_size = 0, tri_size = 0;
        // Declared inside the loop so that each run starts with empty blocks and the arrays of the
        // previous run are released.
        ArrBlock<int64_t> min_node, max_node, lines, tris;
        ArrBlock<float> tpar;
        if (UTILisosurf_with_param(mi, values, DTYPE_FLOAT, 0, nullptr, kMoLevel, &n,
                                   min_node.out(), max_node.out(), &nlines, lines.out(),
                                   &line_size, &ntris, tris.out(), &tri_size, nullptr, nullptr,
                                   tpar.out()) != 1)
            return state.SkipWithError("the kernel failed");
        // The kernel may leave the edge parameters empty. They are then computed from the node
        // values at both ends of each cut edge, because the coordinate step below needs one for
        // every new node.
        if (!tpar) {
            tpar.alloc(n);
            UTILget_param(n, DTYPE_FLOAT, values, kMoLevel, min_node.get(), max_node.get(),
                          tpar.get());
        }
        ArrBlock<float> coords;
        coords.alloc(3 * n);
        UTILeval_coord_func(mi, n, min_node.get(), max_node.get(), tpar.get(), coords.get());
        // n ends with the iteration, so the count is carried out for the counter.
        nodes = n;
    }
    ARRfree_f(values);
    FLDfree_mesh_info(mi);
    state.SetItemsProcessed(state.iterations() * mo_cells(which));
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_IsoKernel)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- orthoslice ----

// Arguments: the field (0 uniform, 1 stored coordinates) and the axis; the middle plane.
void BM_OrthosliceModule(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int axis = static_cast<int>(state.range(1));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const int m = which == 0 ? kUnifNodes : kHexNodes;
    // The axis belongs in the name: mo_module returns an existing object by name, so without it
    // the axis 2 run would get the module made for axis 0.
    const std::string name = std::string("mo_os_") + mo_field_name(which) + std::to_string(axis);
    // Both forms take the same settings. For the uniform field and axis 2 the text asks for plane
    // 256 / 2 = 128; on the 101-node grid the plane is 50.
    const OMobj_id os = mo_module(
        name, std::string("Keltrova.") + (which == 0 ? "DVorthoslice_unif " : "DVorthoslice ") +
                  name + " { axis = " + std::to_string(axis) + "; plane = " +
                  std::to_string(m / 2) + "; };");
    if (OMis_null_obj(os)) return state.SkipWithError("no orthoslice module");
    OMset_obj_ref(OMfind_str_subobj(os, "in", 0), mo_field(which), 0);
    // The update must match the type named in the object text above, so both are chosen by the
    // same test.
    const auto run = which == 0 ? DVorthoslice_unif_update : DVorthoslice_update;
    for (auto _ : state)
        if (run(os, 0, 0) != 1) return state.SkipWithError("the module failed");
    state.SetItemsProcessed(state.iterations() * m * m);
}
// Four cases: each field with axis 0 and axis 2. As x runs fastest, a plane across axis 0 takes
// one value from every row, while a plane across axis 2 is one contiguous block.
BENCHMARK(BM_OrthosliceModule)
    ->ArgsProduct({{0, 1}, {0, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_OrthosliceKernel(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int axis = static_cast<int>(state.range(1));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const OMobj_id f = mo_field(which);
    const int m = which == 0 ? kUnifNodes : kHexNodes;
    // Entry 0 is the component, entries 1 to 3 are x, y and z, hence axis + 1 below. The upper
    // bounds are exclusive: with m = 101 and axis 2, lo is {0, 0, 0, 50} and hi is {1, 101, 101,
    // 51}, which selects 101 * 101 = 10,201 values.
    int64_t ext[4] = {1, m, m, m}, lo[4] = {0, 0, 0, 0}, hi[4] = {1, m, m, m};
    lo[axis + 1] = m / 2;
    hi[axis + 1] = m / 2 + 1;
    for (auto _ : state) {
        // Fresh output arrays, as the module's output takes new ones.
        ArrBlock<float> values;
        values.alloc(int64_t{m} * m);
        // Back to one component, since the coordinate read of the previous iteration left both at
        // 3.
        ext[0] = hi[0] = 1;
        if (FLDget_sub_node_data(f, 0, DTYPE_FLOAT, 4, ext, lo, hi, values.get()) != 1)
            return state.SkipWithError("the block read failed");
        // The uniform field stores no coordinate array, so just the structured grid has a second
        // block to read, with three components per node.
        if (which == 1) {
            ArrBlock<float> xyz;
            xyz.alloc(3 * int64_t{m} * m);
            ext[0] = hi[0] = 3;
            if (FLDget_sub_coord(f, 4, ext, lo, hi, xyz.get()) != 1)
                return state.SkipWithError("the block read failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * m * m);
}
BENCHMARK(BM_OrthosliceKernel)
    ->ArgsProduct({{0, 1}, {0, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// ---- cell to node ----

void BM_CellToNodeModule(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const std::string name = std::string("mo_c2n_") + mo_field_name(which);
    // Component 0 is the single cell value that mo_fill stores, the same one the kernel benchmark
    // fetches.
    const OMobj_id c2n = mo_module(name, "Keltrova.DVcell_to_node " + name + " { comps = {0}; };");
    if (OMis_null_obj(c2n)) return state.SkipWithError("no cell-to-node module");
    OMset_obj_ref(OMfind_str_subobj(c2n, "in", 0), mo_field(which), 0);
    for (auto _ : state)
        if (DVcell_to_node_update(c2n, 0, 0) != 1) return state.SkipWithError("the module failed");
    state.SetItemsProcessed(state.iterations() * mo_cells(which));
}
BENCHMARK(BM_CellToNodeModule)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CellToNodeKernel(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    if (!mo_world().ok) return state.SkipWithError("no definitions (set KT_SOURCE_V)");
    const OMobj_id f = mo_field(which);
    mesh_info* mi = nullptr;
    if (FLDget_mesh_info(f, &mi) != 1) return state.SkipWithError("no mesh record");
    OMobj_id set = OMnull_obj;
    // mo_fill adds one cell set to each of the fields used here, so index 0 covers all the cells.
    FLDget_cell_set(f, 0, &set);
    float* cells = nullptr;
    int64_t size = 0;
    int type = DTYPE_FLOAT;
    FLDget_cell_data(set, 0, &type, &cells, &size, OM_GET_ARRAY_RD);
    int64_t nnodes = 0;
    // The output has one value per node, not per cell; its size is the same for every run and is
    // read once.
    FLDget_nnodes(f, &nnodes);
    for (auto _ : state) {
        ArrBlock<float> out;
        out.alloc(nnodes);
        float* weights = nullptr;
        char* marks = nullptr;
        if (UTILcell_to_node(mi, 0, DTYPE_FLOAT, cells, 1, 0, nullptr, 0, out.get(), &weights,
                             &marks) != 1)
            return state.SkipWithError("the kernel failed");
    }
    // The cell values and the mesh record serve every iteration, so they are released after the
    // loop.
    ARRfree_f(cells);
    FLDfree_mesh_info(mi);
    state.SetItemsProcessed(state.iterations() * mo_cells(which));
}
BENCHMARK(BM_CellToNodeKernel)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
