// Second-order cell sets reach first-order kernels a chunk at a time: each chunk of the set is
// tessellated into first-order cells, a copy of the record describes the set as those cells,
// and the kernel runs on the copy. The record the caller holds is left as it was on every path.
#pragma once

#include <cstdint>

struct mesh_info;

// What a chunk callback gets.
struct UTILtess_chunk {
    mesh_info* mi;  // the copy: set `set` holds the chunk's first-order cells
    int32_t set;
    int64_t first;       // index within the set of the chunk's first cell
    int64_t ncells;      // cells of the set in the chunk
    int64_t set_ncells;  // cells of the whole set
    int64_t sub_ncells;  // first-order cells the chunk became
    int32_t sub_nnodes;  // nodes per first-order cell
};

// → 1 go on, 0 failure, -1 interrupted (both stop the walk).
using UTILtess_chunk_func = int (*)(const UTILtess_chunk* chunk, void* arg);

// Chunk sizes of the extraction kernels.
inline constexpr int64_t UTIL_TESS_CHUNK_ISO_CUT = 1024;
inline constexpr int64_t UTIL_TESS_CHUNK_LINE_CONTOUR = 1000;

// Walks set `set` of mi in chunks of chunk_size cells through the set's tesselate method.
// → 1 when every chunk went through, or when the set has no tesselate method (nothing is done);
// 0 on failure (bad arguments, connect list unavailable - reported -, tessellation or copy
// failed, a callback returned 0); -1 when a callback returned a negative result. mi's connect
// cache of the set is filled when it was empty; nothing else of mi changes.
int UTILtess_chunks(mesh_info* mi, int32_t set, int64_t chunk_size, UTILtess_chunk_func fn,
                    void* arg);

// Rewrites, in place, indices of the chunk's first-order cells as indices of the set's cells.
void UTILtess_map_cells(const UTILtess_chunk* chunk, int64_t* cells, int64_t count);
