// What the isosurface and isoline methods share: node flags, the per-set walk (first-order sets
// directly, second-order sets in tessellated chunks), the slot form in which per-set kernels
// pass their lists, and the result record of a call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/extract.h"
#include "src/kernels/iso_edge_table.h"
#include "src/kernels/iso_func.h"

struct mesh_info;

namespace kt_kernels {

// Node flags: 0 below, 1 at or above, 2 no value (null, or NaN).
inline constexpr uint8_t kFlagBelow = 0;
inline constexpr uint8_t kFlagAbove = 1;
inline constexpr uint8_t kFlagNone = 2;

// A flags array of the process heap, released with the object.
struct FlagArray {
    uint8_t* p = nullptr;
    FlagArray() = default;
    FlagArray(const FlagArray&) = delete;
    FlagArray& operator=(const FlagArray&) = delete;
    ~FlagArray() { std::free(p); }
};

// n zeroed bytes, asking the out-of-memory handler while they cannot be had → false when it
// gives up.
bool alloc_flags(FlagArray& flags, int64_t n);

// Flags of n node values (one scalar per node) → true; false after the "unknown data type"
// report, or when the flags cannot be had.
bool node_flags(int64_t n, const ScalarLevel& s, FlagArray& flags);

// A node value without a value: the null value (null flag set; for float and double any NaN is
// one, and a NaN null value makes every value one) or NaN.
template <typename T>
inline bool no_value(T v, bool null_flag, T null_value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (v != v) return true;
        return null_flag && (v == null_value || null_value != null_value);
    } else {
        return null_flag && v == null_value;
    }
}

// Puts a result in the outputs of the entry functions (tri outputs null for the isoline ones);
// the outputs were cleared beforehand.
struct IsoOutputs {
    int64_t* nnew;
    int64_t** min_node;
    int64_t** max_node;
    int64_t* nlines;
    int64_t** lines;
    int64_t* lines_size;
    int64_t* ntris;
    int64_t** tris;
    int64_t* tris_size;
    int64_t* set_counts;  // null when no maps were asked for
    int64_t** set_maps;
};
void hand_over(IsoResult& r, const IsoOutputs& out);

// The slot form of a per-set kernel (cell_methods slots slice_cell and isoline): the connect
// list travels as block, entries and room, the cell map as a block filled from its start.
using iso_cell_fn = cell_slot::iso_cell_fn;

// A per-set kernel on lists: (connect list, cell map or null) → as iso_cell_fn.
template <typename F>
int with_slot_lists(int64_t** connect, int64_t* size, int64_t* capacity, int64_t** cell_map,
                    F&& kernel) {
    ArrList<int64_t> list(ArrBlock<int64_t>(*connect), *capacity > 0 ? *size : 0);
    ArrList<int64_t> map(ArrBlock<int64_t>(cell_map ? *cell_map : nullptr), 0);
    const int r = kernel(list, cell_map ? &map : nullptr);
    *connect = list.release(size, capacity);
    if (cell_map) *cell_map = map.release(nullptr, nullptr);
    return r;
}

// The set's kernel: the primary slot, else its alternate; null when neither is filled.
iso_cell_fn find_set_kernel(const mesh_info* mi, int32_t set,
                            iso_cell_fn cell_method_block::*primary,
                            iso_cell_fn cell_method_block::*alternate);

// Runs the kernel over set s, appending to `out`: directly for a first-order set, chunk by
// chunk (chunk cells at a time) through the set's tessellation for a second-order one. With
// map not null it gets the set's cell map (room for map_room entries at first; left without a
// block when the set is skipped for want of a tessellation). → the set's cell count; -1 when
// the kernel failed or was stopped, or the chunks could not be made (the call fails). A map
// that cannot be had is reported under `routine`, the caller's own name.
int64_t run_set(mesh_info* mi, int32_t set, iso_cell_fn kernel, int32_t null_flag,
                const uint8_t* flags, iso_edge_table* table, ArrList<int64_t>& out, int64_t chunk,
                int64_t map_room, ArrList<int64_t>* map, const char* routine);

// Lists of an extraction start with room for the output an estimate expects, up to this many
// entries; beyond, they grow as the data asks.
inline constexpr int64_t kMostReserved = int64_t{1} << 22;
inline int64_t reserved(int64_t entries) {
    return entries < 1 ? 1 : (entries > kMostReserved ? kMostReserved : entries);
}

}  // namespace kt_kernels
