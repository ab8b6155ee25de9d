// One output node per crossed edge for kernels that walk a structured mesh slab by slab. Edges
// are keyed by their lower node relative to the first node of the current slab, so only two
// planes (two rows in 2D) of keys exist at a time; after each slab the caller slides the window
// by one plane with stct_edge_table_reset. Output node numbers run on over the whole mesh.
//
// Calling order: new; for each slab, add (with the slab's base) then reset by the plane size;
// finish after the last slab, or free when the kernel stops early. A table belongs to one
// thread. Other tables whose records begin with the same five arrays are released with
// stct_edge_table_free too.
#pragma once

#include <cstdint>

struct stct_edge_table {
    int32_t* heads;     // per key: first chain slot of its edges; 0 none
    int32_t* next;      // per chain slot s >= 1: next slot of the same key; 0 ends the chain
    int32_t* entry;     // at s - 1: output node of the edge in chain slot s
    int64_t* min_node;  // platform arrays (DTYPE_LONG), by output node
    int64_t* max_node;
    int32_t capacity;        // entries of min_node and max_node
    int32_t count;           // output nodes so far
    int64_t nkeys;           // entries of heads: the key window
    int32_t chain_capacity;  // entries of next and entry
    int32_t next_slot;       // next free chain slot; slots are never reused
    int32_t grow;            // current growth step
};

// → an empty table of nkeys keys whose arrays start at, and first grow by, step entries; null
// when memory runs out or step is below 1.
stct_edge_table* stct_edge_table_new(int64_t nkeys, int32_t step);

// out[i] = output node of the edge {first[i], second[i]}, added when new → 1; -1 for a null
// table (out untouched); 0 when an array cannot grow or an edge's key (lower end - base) lies
// outside the window (the edges before it stay valid; release the table with free).
int32_t stct_edge_table_add(stct_edge_table* table, const int64_t* first, const int64_t* second,
                            int64_t base, int32_t n, int32_t* out);

// Slides the window by n keys: the edges of keys below n can no longer be found, the others
// move down by n → 1; -1 for a null table.
int32_t stct_edge_table_reset(stct_edge_table* table, int64_t n);

// Hands min_node, max_node (platform arrays, at least count long) and the count to the caller
// and releases the table → 1; 0 for a null table.
int32_t stct_edge_table_finish(stct_edge_table* table, int64_t** min_out, int64_t** max_out,
                               int64_t* count_out);

// Releases everything → 1 (also for null).
int32_t stct_edge_table_free(stct_edge_table* table);
