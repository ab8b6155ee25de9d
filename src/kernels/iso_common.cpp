/*
 * Turns node values into flags and runs per-set kernels over them, gathering connect lists, cell
 * maps and the edge table that numbers the new nodes. The flags come first, since the kernels read
 * them; a kernel is then looked up per set and run on the set itself or on chunks of its
 * tessellation. Sets run with the same table share its nodes, as an edge added twice gets the same
 * number. The lists own their blocks until the result is released into the caller's outputs.
 */
#include "src/kernels/iso_common.h"

#include <algorithm>
#include <cmath>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/tess_chunks.h"
#include "src/kernels/threshold.h"

namespace kt_kernels {

// Takes the cells as a cube and counts three of its faces: 1000 cells give a side of 10 and about
// 300. The cap matters for small counts, where 8 cells would give 12.
int64_t surface_cells(int64_t ncells) {
    if (ncells < 1) return 0;
    const double side = std::cbrt(static_cast<double>(ncells));
    return std::min(ncells, static_cast<int64_t>(3.0 * side * side));
}

// Three times the side of a square of cells: 100 cells give 30, while 4 would give 6 and are
// capped at 4.
int64_t line_cells(int64_t ncells) {
    if (ncells < 1) return 0;
    return std::min(ncells, static_cast<int64_t>(3.0 * std::sqrt(static_cast<double>(ncells))));
}

bool alloc_flags(FlagArray& flags, int64_t n) {
    // At least one byte is requested, so a null pointer means failure even when n is 0.
    const auto bytes = static_cast<size_t>(std::max<int64_t>(n, 1));
    flags.p = static_cast<uint8_t*>(kt::alloc_bytes(bytes, "Cannot alloc flags array"));
    return flags.p != nullptr;
}

bool node_flags(int64_t n, const ScalarLevel& s, FlagArray& flags) {
    if (!alloc_flags(flags, n)) return false;
    if (UTILthreshold_scalar(n, s.data, s.type, s.null_flag, s.null_value, 1, s.level, kFlagBelow,
                             kFlagAbove, kFlagNone, flags.p) != 1)
        return false;
    // A NaN is no value even without the null flag: left as "below" it would close the surface
    // around a hole in the data as if the data were there.
    auto mark_nan = [&]<typename T>() {
        const T* v = static_cast<const T*>(s.data);
        for (int64_t i = 0; i < n; ++i)
            if (v[i] != v[i]) flags.p[i] = kFlagNone;
    };
    if (s.type == DTYPE_FLOAT) mark_nan.operator()<float>();
    if (s.type == DTYPE_DOUBLE) mark_nan.operator()<double>();
    return true;
}

void hand_over(IsoResult& r, const IsoOutputs& out) {
    *out.nnew = r.nodes.count();
    *out.min_node = r.nodes.min_node.release();
    *out.max_node = r.nodes.max_node.release();
    *out.lines_size = r.lines.size();
    *out.nlines = r.lines.size() / 2;
    *out.lines = r.lines.release();
    if (out.tris) {
        *out.tris_size = r.tris.size();
        *out.ntris = r.tris.size() / 3;
        *out.tris = r.tris.release();
    }
    if (out.set_counts && out.set_maps)
        for (size_t s = 0; s < r.set_maps.size(); ++s) {
            // The caller's two arrays need an entry for each map in the result.
            out.set_counts[s] = r.set_maps[s].size();
            out.set_maps[s] = r.set_maps[s].release();
        }
}

iso_cell_fn find_set_kernel(const mesh_info* mi, int32_t set,
                            iso_cell_fn cell_method_block::*primary,
                            iso_cell_fn cell_method_block::*alternate) {
    if (!mi->cell_methods) return nullptr;
    const cell_method_block& block = mi->cell_methods[set];
    return block.*primary ? block.*primary : block.*alternate;
}

namespace {

// The kernel of a slot on lists: they travel in the slot form and come back whatever the
// kernel's result, the map with the call's cells as its entries.
int call_kernel(iso_cell_fn kernel, mesh_info* mi, int32_t set, int32_t null_flag,
                const uint8_t* flags, iso_edge_table* table, ArrList<int64_t>& out,
                ArrList<int64_t>* map) {
    int64_t size = 0, room = 0;
    int64_t* list = out.release(&size, &room);
    int64_t* cells = map ? map->release(nullptr, nullptr) : nullptr;
    const int r =
        kernel(mi, set, null_flag, flags, table, &list, &size, &room, map ? &cells : nullptr);
    // The kernel may have replaced the block while growing it, so the list is rebuilt from the
    // returned pointer and size, on failure too; otherwise the block would have no owner.
    out = ArrList<int64_t>(ArrBlock<int64_t>(list), size);
    // A negative result gives an empty map that still owns its block.
    if (map) *map = ArrList<int64_t>(ArrBlock<int64_t>(cells), std::max(r, 0));
    return r;
}

// What run_chunk needs from run_set, passed through the untyped argument; it borrows its pointers
// and lives only for that walk.
struct ChunkRun {
    iso_cell_fn kernel;
    int32_t null_flag;
    const uint8_t* flags;
    iso_edge_table* table;
    ArrList<int64_t>* out;
    int64_t map_room;
    ArrList<int64_t>* map;  // the set's map, null when none is wanted
    const char* routine;
    int64_t count = 0;
};

int run_chunk(const UTILtess_chunk* c, void* arg) {
    auto* run = static_cast<ChunkRun*>(arg);
    ArrList<int64_t> chunk_map;
    if (run->map && !chunk_map.reserve(run->map_room)) {
        ERRerror(run->routine, 0, ERR_ERROR, "realloc for cell list failed");
        return 0;
    }
    // Multiplying before dividing keeps the integer percentage: 250 cells from cell 500 of 1000
    // cover 50 to 75.
    OMpush_status_range(static_cast<int>(c->first * 100 / c->set_ncells),
                        static_cast<int>((c->first + c->ncells) * 100 / c->set_ncells));
    const int r = call_kernel(run->kernel, c->mi, c->set, run->null_flag, run->flags, run->table,
                              *run->out, run->map ? &chunk_map : nullptr);
    // Popped before the result is tested, so a failed kernel leaves no range behind.
    OMpop_status_range();
    if (r < 0) return -1;
    if (run->map && r > 0) {
        // The kernel numbered its cells within the chunk's mesh, so the entries are converted
        // before they join the set's map.
        UTILtess_map_cells(c, chunk_map.data(), r);
        if (!run->map->append(chunk_map.data(), r)) {
            ERRerror(run->routine, 0, ERR_ERROR, "realloc for cell list failed");
            return 0;
        }
    }
    run->count += r;
    return 1;
}

}  // namespace

int64_t run_set(mesh_info* mi, int32_t set, iso_cell_fn kernel, int32_t null_flag,
                const uint8_t* flags, iso_edge_table* table, ArrList<int64_t>& out, int64_t chunk,
                int64_t map_room, ArrList<int64_t>* map, const char* routine) {
    // Without an order array every set counts as first-order.
    const bool second_order = mi->cell_order && mi->cell_order[set] >= 2;
    if (second_order && !mi->cell_methods[set].tesselate) return 0;
    if (map && !map->reserve(map_room)) {
        ERRerror(routine, 0, ERR_ERROR, "realloc for cell list failed");
        return -1;
    }
    if (!second_order) {
        const int r = call_kernel(kernel, mi, set, null_flag, flags, table, out, map);
        return r < 0 ? -1 : r;
    }
    ChunkRun run{kernel, null_flag, flags, table, &out, map_room, map, routine};
    // Entries appended by earlier chunks stay in the list on failure.
    if (UTILtess_chunks(mi, set, chunk, run_chunk, &run) != 1) return -1;
    return run.count;
}

}  // namespace kt_kernels
