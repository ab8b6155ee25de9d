// What a solid contour band keeps of a quadrilateral cell (vertices V0..V3 counter-clockwise,
// edges 01 12 23 30). Read by the band kernels of structured surfaces and of quadrilateral cell
// sets.
//
// A cell that crosses one level takes its triangles from the quadrilateral cut table
// (cut_tables.h) and its boundary segments from the single-cut segments: for cut case c,
// seg_count[c] segments at seg_first[c], each a pair of the cut case's new-node numbers in
// seg_nodes, running with the kept vertices on their left.
//
// A cell that crosses both levels: A = mask of vertices above the upper level, L = mask of
// vertices at or above the lower level; b = case_map[A * 16 + L] (1..50, or -1 where no cell
// crossing both levels can lead). Case b has nnew[b] new nodes at new_first[b]: new node j lies on
// the edge new_a[..+j]-new_b[..+j] at the level new_level[..+j] (0 lower, 1 upper), lower-level
// nodes first; ncells[b] triangles at cell_first[b] (cell_type CUT_SLOT_TRI, cell_nnodes 3) whose
// nodes start at node_first[b]: new node node_ref[p] when node_is_new[p], else vertex
// node_ref[p]; nlower[b] and nupper[b] boundary segments at lower_first[b] and upper_first[b],
// pairs of the case's new-node numbers.
#pragma once

#include <cstdint>

struct band_quad_case_table {
    const int32_t* case_map;  // 256 entries
    const int32_t* nnew;      // the per-case arrays hold 52 entries; 0 and 51 are empty
    const int32_t* ncells;
    const int32_t* nlower;
    const int32_t* nupper;
    const int32_t* new_first;
    const int32_t* cell_first;
    const int32_t* node_first;
    const int32_t* lower_first;
    const int32_t* upper_first;
    const uint8_t* new_a;
    const uint8_t* new_b;
    const uint8_t* new_level;
    const uint8_t* cell_type;
    const uint8_t* cell_nnodes;
    const uint8_t* node_ref;
    const uint8_t* node_is_new;
    const uint8_t* lower_seg;
    const uint8_t* upper_seg;
};
inline constexpr int BAND_QUAD_NCASES = 52;
// Enough per-cell scratch for any band case.
inline constexpr int BAND_QUAD_MAX_NEW = 8;

extern const band_quad_case_table band_quad_table;

// Single-cut segments, indexed by the quadrilateral cut case (16 entries).
extern const int32_t* const band_quad_seg_count;
extern const int32_t* const band_quad_seg_first;
extern const uint8_t* const band_quad_seg_nodes;
