// Solid contour bands: what the cell-set and the structured band kernels share.
//
// - The band output types: the six cell lists of a band result.
// - The band edge table: one new node per (mesh edge, level) pair, found again by every cell
//   that meets the pair. Its three arrays (smaller end, larger end, level byte) are the new-node
//   description of the result; a larger end at or above nnodes names the lower-level new node
//   (end - nnodes) of the same table.
// - UTILeval_contour: the values of the new nodes of a band result for one per-node array (a
//   node-data component or the coordinates), for every pair of scalar and component types.
#pragma once

#include <cstdint>

// The band output types, in the order of the result's six lists.
enum : int {
    BAND_TET = 0,
    BAND_PRISM = 1,
    BAND_PYR = 2,
    BAND_HEX = 3,
    BAND_TRI = 4,
    BAND_QUAD = 5,
};
inline constexpr int BAND_NTYPES = 6;
// Nodes of a cell of each band output type.
inline constexpr int BAND_TYPE_NNODES[BAND_NTYPES] = {4, 6, 5, 8, 3, 4};
// Level byte of a new node.
inline constexpr uint8_t BAND_LEVEL_LOWER = 0;
inline constexpr uint8_t BAND_LEVEL_UPPER = 1;

struct band_edge_table;

// → an empty table for mesh nodes 0 .. nnodes - 1, or null when memory runs out.
band_edge_table* band_edge_table_new(int64_t nnodes);

// out[i] = new node (0-based, creation order) of the edge {ends_a[i], ends_b[i]} at level byte
// levels[i] & 0xff, added when new → 1; -1 for a null table (out untouched); 0 after a report
// when an end lies outside 0 .. 2 * nnodes - 1, the smaller end is not a mesh node, or the table
// cannot grow (the edges before it are in; the table stays valid and must still be released).
int32_t band_edge_table_add(band_edge_table* table, const int64_t* ends_a, const int64_t* ends_b,
                            int32_t n, const int32_t* levels, int32_t* out);

// New nodes stored so far (lower plus upper); 0 for a null table.
int64_t band_edge_table_count(const band_edge_table* table);
// Smaller end of new node e (no check of e).
int64_t band_edge_table_min_end(const band_edge_table* table, int64_t e);

// Hands the smaller ends, larger ends and level bytes (platform arrays, owned by the caller) and
// the count to the caller and releases the rest, the table included → 1; 0 for a null table.
int32_t band_edge_table_finish(band_edge_table* table, int64_t** min_end, int64_t** max_end,
                               int64_t* count, uint8_t** level);

// Releases everything → 1 (also for null).
int32_t band_edge_table_free(band_edge_table* table);

// Fills the values of new nodes first .. first + count - 1 of a band result, one row of veclen
// values of component type comp_type per node, from the scalar that was banded (scalar_type,
// scalar: one value per mesh node) and the component's values (comp: element veclen * n + k -
// offset is value k of mesh node n). first_end, second_end and level_flag are the new-node
// arrays of the whole result; an end at or above nnodes names new node (end - nnodes). A node
// whose flag byte is 0 lies at `lower`, any other at `upper`. *null_value (one element of
// comp_type) is read on every call. When comp is the scalar array itself each new node gets its
// level, one element per node. → 1; 0 after the "unknown data type" report for a code outside
// 0 .. 6 (nothing written).
int UTILeval_contour(int64_t nnodes, int64_t count, int64_t first, int32_t scalar_type,
                     const void* scalar, double lower, double upper, const int64_t* first_end,
                     const int64_t* second_end, const uint8_t* level_flag, int32_t veclen,
                     int32_t comp_type, int32_t null_flag, const void* null_value, int64_t offset,
                     const void* comp, void* out);
