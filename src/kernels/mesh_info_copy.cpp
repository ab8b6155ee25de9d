/*
 * Builds a private, changeable version of a mesh record and swaps single cell sets in it.
 * UTILmesh_info_copy places the record and its per-set arrays in one zeroed block, and
 * UTILmesh_info_set_connect then overwrites one set's entries in those arrays.
 */
#include "src/kernels/mesh_info_copy.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"

namespace {

// Copies n elements, or zeroes them when the source has no array.
template <typename T>
T* place(char* block, size_t offset, const T* from, size_t n) {
    T* to = reinterpret_cast<T*>(block + offset);
    // With no source array nothing is written, and the elements keep the zeros that calloc gave
    // the block.
    if (from && n) std::memcpy(to, from, n * sizeof(T));
    return to;
}

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
constexpr size_t align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

}  // namespace

int UTILmesh_info_copy(mesh_info* src, mesh_info** copy) {
    if (!copy) return 0;
    *copy = nullptr;
    if (!src) return 0;
    const size_t n = src->ncell_sets > 0 ? static_cast<size_t>(src->ncell_sets) : 0;
    // One heap block: the record, then the 8-byte per-set arrays, then the 4-byte ones.
    const size_t at_start = align8(sizeof(mesh_info));
    // With three sets and 8-byte pointers, the arrays start 0, 24, 48, 72, 96, 108 and 120 bytes
    // after at_start, and the block ends at 132.
    const size_t at_ncells = at_start + n * sizeof(int64_t);
    const size_t at_connect = at_ncells + n * sizeof(int64_t);
    const size_t at_uvw = at_connect + n * sizeof(int64_t*);
    const size_t at_nnodes = at_uvw + n * sizeof(float*);
    const size_t at_ndim = at_nnodes + n * sizeof(int32_t);
    const size_t at_order = at_ndim + n * sizeof(int32_t);
    const size_t size = at_order + n * sizeof(int32_t);
    char* block = static_cast<char*>(std::calloc(1, size));
    if (!block) {
        ERRerror("UTILmesh_info_copy", 0, ERR_ERROR, "cannot allocate a mesh_info copy");
        return 0;
    }
    auto* c = reinterpret_cast<mesh_info*>(block);
    // This also brings over the source's array pointers, so both branches below must replace or
    // clear them.
    std::memcpy(c, src, sizeof(mesh_info));
    c->coords = nullptr;
    c->points = nullptr;
    std::memset(c->coord_min, 0, sizeof c->coord_min);
    std::memset(c->coord_max, 0, sizeof c->coord_max);
    if (n == 0) {
        c->cell_start = c->ncells = nullptr;
        c->cell_nnodes = c->cell_ndim = c->cell_order = nullptr;
        c->connect = nullptr;
        c->node_uvw = nullptr;
        c->cell_methods = nullptr;
    } else {
        c->cell_start = place(block, at_start, src->cell_start, n);
        c->ncells = place(block, at_ncells, src->ncells, n);
        // Only the pointers are copied; the lists themselves stay shared with the source.
        c->connect = place(block, at_connect, src->connect, n);
        c->node_uvw = place(block, at_uvw, src->node_uvw, n);
        c->cell_nnodes = place(block, at_nnodes, src->cell_nnodes, n);
        c->cell_ndim = place(block, at_ndim, src->cell_ndim, n);
        c->cell_order = place<int32_t>(block, at_order, nullptr, n);
    }
    *copy = c;
    return 1;
}

int UTILmesh_info_set_connect(mesh_info* mi, int32_t set, int64_t ncells, int64_t* connect,
                              int32_t nnodes) {
    if (!mi || set < 0 || set >= mi->ncell_sets || !mi->ncells || !mi->connect || !mi->cell_nnodes)
        return 0;
    mi->ncells[set] = ncells;
    // The pointer is stored as given, so the list must outlive its use through the record.
    mi->connect[set] = connect;
    mi->cell_nnodes[set] = nnodes;
    return 1;
}
