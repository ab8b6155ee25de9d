// mesh_info records: building and releasing the record of a 10-million-cell tetrahedral mesh
// costs about what reading its sizes costs, because nothing large is fetched or copied until a
// kernel asks for it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"

#include "bench_support.h"

namespace {

constexpr int64_t kCells = 10'000'000;
constexpr int64_t kNodes = 2'000'000;

bool load_definitions() {
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

// Built once for every benchmark of this file.
OMobj_id tet_mesh() {
    static OMobj_id field = [] {
        if (!load_definitions()) return OMnull_obj;
        OMobj_id f = FLDcreate(OMinst_obj, "Mesh", "tets");
        FLDset_nnodes(f, kNodes);
        FLDset_nspace(f, 3);
        auto* xyz = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, 3 * kNodes, nullptr));
        for (int64_t i = 0; i < 3 * kNodes; ++i) xyz[i] = static_cast<float>(i % 1000);
        FLDset_coord(f, xyz, 3 * kNodes, 1);
        // A stored extent, as readers set it: otherwise the extent is a scan of the coordinates.
        const float lo[3] = {0, 0, 0}, hi[3] = {999, 999, 999};
        FLDset_coord_extent(f, lo, hi, 3);
        FLDadd_cell_set(f, "Tet");
        OMobj_id set = OMnull_obj;
        FLDget_cell_set(f, 0, &set);
        FLDset_ncells(set, kCells);
        auto* list = static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, 4 * kCells, nullptr));
        for (int64_t i = 0; i < 4 * kCells; ++i) list[i] = (i * 7919) % kNodes;
        FLDset_node_connect(set, list, 4 * kCells, 1);
        return f;
    }();
    return field;
}

void BM_MeshInfoBuildAndFree(benchmark::State& state) {
    OMobj_id f = tet_mesh();
    if (OMis_null_obj(f)) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    for (auto _ : state) {
        mesh_info* mi = nullptr;
        if (FLDget_mesh_info(f, &mi) != 1) {
            state.SkipWithError("FLDget_mesh_info failed");
            return;
        }
        benchmark::DoNotOptimize(mi->total_ncells);
        FLDfree_mesh_info(mi);
    }
}
BENCHMARK(BM_MeshInfoBuildAndFree);

// The floor: the sizes a record is made of, read directly.
void BM_MeshSizesOnly(benchmark::State& state) {
    OMobj_id f = tet_mesh();
    if (OMis_null_obj(f)) {
        state.SkipWithError("no field definitions (set KT_SOURCE_V)");
        return;
    }
    for (auto _ : state) {
        int64_t nnodes = 0, ncells = 0;
        OMobj_id set = OMnull_obj;
        FLDget_nnodes(f, &nnodes);
        FLDget_cell_set(f, 0, &set);
        FLDget_ncells(set, &ncells);
        benchmark::DoNotOptimize(nnodes + ncells);
    }
}
BENCHMARK(BM_MeshSizesOnly);

}  // namespace
