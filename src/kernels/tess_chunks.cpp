/*
 * Walks one cell set in slices, turns each slice into other cells with the set's own tesselate
 * method, and hands a callback a temporary mesh record that describes them. UTILtess_chunks runs
 * the loop, ChunkCopy undoes the change to the temporary record at the end of each pass, and
 * UTILtess_map_cells lets a callback turn its results back into cell indices of the whole set.
 */
#include "src/kernels/tess_chunks.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mesh_info_copy.h"

namespace {


// The copy of one chunk: its set is put back to the set's own entries and the copy released on
// every path.
struct ChunkCopy {
    mesh_info* copy = nullptr;
    int32_t set;
    int64_t ncells;
    int64_t* connect;
    int32_t nnodes;
    ChunkCopy(int32_t s, int64_t n, int64_t* c, int32_t q)
        : set(s), ncells(n), connect(c), nnodes(q) {}
    ChunkCopy(const ChunkCopy&) = delete;
    ChunkCopy& operator=(const ChunkCopy&) = delete;
    ~ChunkCopy() {
        if (!copy) return;
        UTILmesh_info_set_connect(copy, set, ncells, connect, nnodes);
        std::free(copy);
    }
};

}  // namespace

int UTILtess_chunks(mesh_info* mi, int32_t set, int64_t chunk_size, UTILtess_chunk_func fn,
                    void* arg) {
    if (!mi || !fn || set < 0 || set >= mi->ncell_sets || chunk_size < 1 || !mi->cell_methods ||
        !mi->ncells || !mi->cell_nnodes || !mi->connect)
        return 0;
    const auto tesselate = mi->cell_methods[set].tesselate;
    if (!tesselate) return 1;
    const int64_t ncells = mi->ncells[set];
    const int32_t nnodes = mi->cell_nnodes[set];
    if (!kt_kernels::mesh_set_connect(mi, set)) return 0;
    int64_t* const connect = mi->connect[set];
    // The last chunk takes what is left: 2500 cells in chunks of 1024 come as 1024, 1024 and 452.
    // An empty set never reaches the callback and counts as success.
    for (int64_t first = 0; first < ncells; first += chunk_size) {
        const int64_t n = std::min(chunk_size, ncells - first);
        ArrBlock<int64_t> tess;
        int64_t m = 0;
        int32_t q = 0;
        if (tesselate(n, connect + first * nnodes, &m, tess.out(), &q) != 1 || m < 0 ||
            (m > 0 && (!tess || q < 1)))
            return 0;
        // Declared after tess and so destroyed before it: the copy gets the set's own list back
        // while the tessellated one still exists.
        ChunkCopy chunk_copy(set, ncells, connect, nnodes);
        if (UTILmesh_info_copy(mi, &chunk_copy.copy) != 1) return 0;
        UTILmesh_info_set_connect(chunk_copy.copy, set, m, tess.get(), q);
        const UTILtess_chunk chunk{chunk_copy.copy, set, first, n, ncells, m, q};
        const int r = fn(&chunk, arg);
        if (r != 1) return r < 0 ? -1 : 0;
    }
    return 1;
}

void UTILtess_map_cells(const UTILtess_chunk* chunk, int64_t* cells, int64_t count) {
    if (!chunk || !cells || chunk->ncells < 1) return;
    // Every cell of a chunk becomes the same number of first-order cells.
    const int64_t per = std::max<int64_t>(chunk->sub_ncells / chunk->ncells, 1);
    // With 1024 cells split into 8192, per is 8, so index 17 in a chunk starting at 1024 becomes
    // 1024 + 17 / 8 = 1026.
    for (int64_t i = 0; i < count; ++i) cells[i] = chunk->first + cells[i] / per;
}
