// One output node per intersected mesh edge, whichever cell meets the edge first: an undirected
// edge (two mesh node indices) maps to a dense number 0, 1, 2, ... in order of first
// appearance, and the table collects the edges' ends as the min_node and max_node lists of the
// output. One table serves a whole extraction (every cell and every cell set); it belongs to
// one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/arr_block.h"
#include "src/kernels/extract.h"

struct iso_edge_table {
    // The edges by their ends, open addressing: number (from 1) of the edge whose ends hash to
    // the slot or that was moved on from a slot before it; 0 free. At most half the slots are
    // taken. Its size follows the surface, not the mesh: a section of a large mesh neither
    // clears a table per mesh node nor looks edges up all over one.
    std::vector<int32_t> slots;
    int shift = 64;             // 64 less the slots' count's power of two
    ArrList<int64_t> min_node;  // by output node number
    ArrList<int64_t> max_node;
    int64_t nnodes = 0;
    int32_t count = 0;  // edges stored, which is the number of output nodes
};

// A hash of the edge {lo, hi} (lower end first): its top `bits` bits pick a slot.
inline uint64_t iso_edge_hash(int64_t lo, int64_t hi) {
    const uint64_t key = (static_cast<uint64_t>(lo) * 0x9E3779B97F4A7C15ull) ^
                         static_cast<uint64_t>(hi);
    return key * 0xBF58476D1CE4E5B9ull;
}

// → an empty table for mesh nodes 0 .. nnodes - 1 with room for `edges` output nodes (it grows
// beyond), or null when memory runs out.
iso_edge_table* iso_edge_table_new(int64_t nnodes, int64_t edges = 1024);

// out[i] = output node of the edge {ends_a[i], ends_b[i]}, added when new → 1; -1 for a null
// table (out untouched); 0 after a report when an end lies outside the mesh or the table cannot
// grow (the edges before it are in; the table stays valid and must still be freed).
int32_t iso_edge_table_add(iso_edge_table* table, const int64_t* ends_a, const int64_t* ends_b,
                           int32_t n, int32_t* out);

// Hands min_node, max_node (platform arrays of count entries) and the count to the caller and
// releases the rest, the table included → 1; 0 for a null table.
int32_t iso_edge_table_finish(iso_edge_table* table, int64_t** min_out, int64_t** max_out,
                              int64_t* count_out);
int32_t iso_edge_table_finish(iso_edge_table* table, kt_kernels::NewNodes* out);

// Releases everything → 1 (also for null).
int32_t iso_edge_table_free(iso_edge_table* table);
