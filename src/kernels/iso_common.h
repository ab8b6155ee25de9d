// What the isosurface and isoline methods share: node flags, list growth, the per-set walk
// (first-order sets directly, second-order sets in tessellated chunks) and the release of
// everything on a failed call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "platform/fld/mesh_info.h"
#include "src/kernels/iso_edge_table.h"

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
bool node_flags(int64_t n, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, FlagArray& flags);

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

// Resizes a DTYPE_LONG platform array → false (array untouched) when memory runs out.
bool resize_long(int64_t** a, int64_t count);
int64_t* alloc_long(int64_t count);

// A per-set kernel of the slice_cell or isoline slots.
using iso_cell_fn = cell_slot::iso_cell_fn;

// The set's kernel: the primary slot, else its alternate; null when neither is filled.
iso_cell_fn find_set_kernel(const mesh_info* mi, int32_t set,
                            iso_cell_fn cell_method_block::*primary,
                            iso_cell_fn cell_method_block::*alternate);

// One output list of a call.
struct CellList {
    int64_t* list = nullptr;
    int64_t size = 0;
    int64_t capacity = 0;
};

// Runs the kernel over set s: directly for a first-order set, chunk by chunk (chunk cells at a
// time) through the set's tessellation for a second-order one. With map not null, *map gets the
// set's cell map (allocated with map_initial entries and grown as needed; null when the set is
// skipped for want of a tessellation). → the set's cell count; -1 when the kernel failed or was
// stopped, or the chunks could not be made (the call fails; *map still needs releasing). A map
// that cannot be had is reported under `routine`, the caller's own name.
int64_t run_set(mesh_info* mi, int32_t set, iso_cell_fn kernel, int32_t null_flag,
                const uint8_t* flags, iso_edge_table* table, CellList& out, int64_t chunk,
                int64_t map_initial, int64_t** map, const char* routine);

// Releases the maps of nsets sets (nulls and zeroes them); arrays may be null.
void release_maps(int32_t nsets, int64_t* counts, int64_t** maps);

}  // namespace kt_kernels
