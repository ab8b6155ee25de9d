// One output node per crossed edge for kernels that walk a structured mesh slab by slab. Edges
// are keyed by their lower node relative to the first node of the current slab, so only two
// planes (two rows in 2D) of keys exist at a time; after each slab the caller slides the window
// by one plane with stct_edge_table_reset. Output node numbers run on over the whole mesh.
//
// Calling order: new; for each slab, add (with the slab's base) then reset by the plane size;
// finish after the last slab, or free when the kernel stops early. A table belongs to one
// thread.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "src/kernels/extract.h"

// The key window and the chains are platform blocks, as the output lists are, for their memory:
// tables of a fresh process then come from large pages, and a table made again for the next
// surface finds the memory of the last one.
struct stct_edge_table {
    ArrBlock<int32_t> heads;    // per key: output node (from 1) of its last edge; 0 none
    ArrList<int32_t> next;      // per output node e at e + 1 (entry 0 unused): the node (from 1)
                                // of the edge before it with the same key; 0 ends the chain
    ArrList<int64_t> min_node;  // by output node
    ArrList<int64_t> max_node;
    // The keys whose heads are set, while they are few: a slide then moves and clears those
    // alone instead of the whole window (a surface crosses few of a plane's keys).
    ArrList<int64_t> touched;
    bool all_keys = false;  // too many to list: a slide moves the whole window
    int64_t nkeys = 0;  // entries of heads: the key window
    int32_t count = 0;  // output nodes so far
};

// → an empty table of nkeys keys with room for `edges` output nodes (it grows beyond); null
// when memory runs out or edges is below 1.
stct_edge_table* stct_edge_table_new(int64_t nkeys, int64_t edges);

// out[i] = output node of the edge {first[i], second[i]}, added when new → 1; -1 for a null
// table (out untouched); 0 when an array cannot grow or an edge's key (lower end - base) lies
// outside the window (the edges before it stay valid; release the table with free).
int32_t stct_edge_table_add(stct_edge_table* table, const int64_t* first, const int64_t* second,
                            int64_t base, int32_t n, int32_t* out);

// Slides the window by n keys: the edges of keys below n can no longer be found, the others
// move down by n → 1; -1 for a null table.
int32_t stct_edge_table_reset(stct_edge_table* table, int64_t n);

// Empties the table for a walk of its own from the start, its memory kept: no edges, no keys
// set, node numbers from 0 again → 1; -1 for a null table.
int32_t stct_edge_table_restart(stct_edge_table* table);

// Hands min_node, max_node (platform arrays of count entries) and the count to the caller and
// releases the table → 1; 0 for a null table.
int32_t stct_edge_table_finish(stct_edge_table* table, int64_t** min_out, int64_t** max_out,
                               int64_t* count_out);
int32_t stct_edge_table_finish(stct_edge_table* table, kt_kernels::NewNodes* out);

// Releases everything → 1 (also for null).
int32_t stct_edge_table_free(stct_edge_table* table);

// The same table as each thread of a threaded structured extraction keeps for its own slab of
// cell layers: the names its kernels use. A table is never shared between threads.
using MTedge_table = stct_edge_table;

// → an empty table of nkeys keys with room for `capacity` edges, or null.
MTedge_table* MTedge_table_new(int64_t nkeys, int32_t capacity);
// indices[i] = index of the edge {first[i], second[i]} (either order), the next free one when it
// is new → 1; 0 when the table cannot grow; -1 for a null table.
int32_t MTedge_table_add(MTedge_table* table, const int64_t* first, const int64_t* second,
                         int64_t base, int32_t n, int32_t* indices);
// Moves the window up by s keys → 1; -1 for a null table.
int32_t MTedge_table_shift(MTedge_table* table, int64_t s);
// Hands the end-node lists (platform arrays of *count entries, null for none) to the caller
// and ends the table → 1; 0 for a null table (nothing written).
int32_t MTedge_table_finish(MTedge_table* table, int64_t** min_out, int64_t** max_out,
                            int64_t* count);
// Ends a table without handing anything over → 1 (also for null).
int32_t MTedge_table_free(MTedge_table* table);
