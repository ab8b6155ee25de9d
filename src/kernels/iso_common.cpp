#include "src/kernels/iso_common.h"

#include <algorithm>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/tess_chunks.h"
#include "src/kernels/threshold.h"

namespace kt_kernels {

bool alloc_flags(FlagArray& flags, int64_t n) {
    const auto bytes = static_cast<size_t>(std::max<int64_t>(n, 1));
    while (!(flags.p = static_cast<uint8_t*>(std::calloc(bytes, 1))))
        if (!ERRout_of_memory("Cannot alloc flags array")) return false;
    return true;
}

bool node_flags(int64_t n, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, FlagArray& flags) {
    if (!alloc_flags(flags, n)) return false;
    if (UTILthreshold_scalar(n, data, type, null_flag, null_value, 1, level, kFlagBelow, kFlagAbove,
                             kFlagNone, flags.p) != 1)
        return false;
    // A NaN is no value even without the null flag: left as "below" it would close the surface
    // around a hole in the data as if the data were there.
    auto mark_nan = [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        for (int64_t i = 0; i < n; ++i)
            if (v[i] != v[i]) flags.p[i] = kFlagNone;
    };
    if (type == DTYPE_FLOAT) mark_nan.operator()<float>();
    if (type == DTYPE_DOUBLE) mark_nan.operator()<double>();
    return true;
}

bool resize_long(int64_t** a, int64_t count) {
    auto* p =
        static_cast<int64_t*>(ARRrealloc_f(*a, DTYPE_LONG, count, nullptr, __FILE__, __LINE__));
    if (!p) return false;
    *a = p;
    return true;
}

int64_t* alloc_long(int64_t count) {
    return static_cast<int64_t*>(
        ARRalloc_f(nullptr, DTYPE_LONG, count, nullptr, __FILE__, __LINE__));
}

iso_cell_fn find_set_kernel(const mesh_info* mi, int32_t set,
                            iso_cell_fn cell_method_block::*primary,
                            iso_cell_fn cell_method_block::*alternate) {
    if (!mi->cell_methods) return nullptr;
    const cell_method_block& block = mi->cell_methods[set];
    return block.*primary ? block.*primary : block.*alternate;
}

namespace {

struct ChunkRun {
    iso_cell_fn kernel;
    int32_t null_flag;
    const uint8_t* flags;
    iso_edge_table* table;
    CellList* out;
    int64_t map_initial;
    int64_t** map;  // the set's map, null when none is wanted
    const char* routine;
    int64_t map_size = 0;
    int64_t count = 0;
};

// A temporary platform array, released on every path.
struct LongArray {
    int64_t* p = nullptr;
    LongArray() = default;
    LongArray(const LongArray&) = delete;
    LongArray& operator=(const LongArray&) = delete;
    ~LongArray() { ARRfree_f(p); }
};

int run_chunk(const UTILtess_chunk* c, void* arg) {
    auto* run = static_cast<ChunkRun*>(arg);
    LongArray chunk_map;
    if (run->map && !(chunk_map.p = alloc_long(run->map_initial))) {
        ERRerror(run->routine, 0, ERR_ERROR, "realloc for cell list failed");
        return 0;
    }
    OMpush_status_range(static_cast<int>(c->first * 100 / c->set_ncells),
                        static_cast<int>((c->first + c->ncells) * 100 / c->set_ncells));
    const int r =
        run->kernel(c->mi, c->set, run->null_flag, run->flags, run->table, &run->out->list,
                    &run->out->size, &run->out->capacity, run->map ? &chunk_map.p : nullptr);
    OMpop_status_range();
    if (r < 0) return -1;
    if (run->map && r > 0) {
        UTILtess_map_cells(c, chunk_map.p, r);
        const int64_t need = run->map_size + r;
        const int64_t have = ARRget_count(*run->map);
        if (need > have && !resize_long(run->map, std::max(need, have + have / 2))) {
            ERRerror(run->routine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
        std::memcpy(*run->map + run->map_size, chunk_map.p,
                    static_cast<size_t>(r) * sizeof(int64_t));
        run->map_size = need;
    }
    run->count += r;
    return 1;
}

}  // namespace

int64_t run_set(mesh_info* mi, int32_t set, iso_cell_fn kernel, int32_t null_flag,
                const uint8_t* flags, iso_edge_table* table, CellList& out, int64_t chunk,
                int64_t map_initial, int64_t** map, const char* routine) {
    const bool second_order = mi->cell_order && mi->cell_order[set] >= 2;
    if (second_order && !mi->cell_methods[set].tesselate) return 0;
    if (map && !(*map = alloc_long(map_initial))) {
        ERRerror(routine, 0, ERR_ERROR, "realloc for cell list failed");
        return -1;
    }
    if (!second_order) {
        const int r =
            kernel(mi, set, null_flag, flags, table, &out.list, &out.size, &out.capacity, map);
        return r < 0 ? -1 : r;
    }
    ChunkRun run{kernel, null_flag, flags, table, &out, map_initial, map, routine};
    if (UTILtess_chunks(mi, set, chunk, run_chunk, &run) != 1) return -1;
    return run.count;
}

void release_maps(int32_t nsets, int64_t* counts, int64_t** maps) {
    if (!counts || !maps) return;
    for (int32_t s = 0; s < nsets; ++s) {
        ARRfree_f(maps[s]);
        maps[s] = nullptr;
        counts[s] = 0;
    }
}

}  // namespace kt_kernels
