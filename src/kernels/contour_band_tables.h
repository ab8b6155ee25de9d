// The case tables of surface bands: for a quadrilateral or triangle crossed by both levels, its
// band case gives the new nodes on both levels, the triangles of the part between the levels
// and the pieces of both level lines, in one step; for a cell crossed by one level the segment
// table gives the pieces of that level line, as pairs of the cut case's new nodes, with the kept
// vertices on their left. The structured and the cell-set surface bands read the same tables.
//
//   band case of a cell: map[U * 2^n + L], U the vertices above the upper level and L those at or
//   above the lower one (bit k for vertex k); -1 where the levels leave no band case.
//   new node j (j < nnew[c]) lies on the edge edge_a[edge_first[c] + j] ..
//   edge_b[edge_first[c] + j] at level byte edge_level[edge_first[c] + j] (0 lower, 1 upper);
//   triangle m (m < ntri[c]) has the nodes tri_ref[3 * (tri_first[c] + m) + 0 .. 2]: vertex r
//   for r < BAND_NEW_BASE, else new node r - BAND_NEW_BASE;
//   segment s (s < nseg[l][c]) of level l joins new nodes seg[l][2 * (seg_first[l][c] + s)] and
//   seg[l][2 * (seg_first[l][c] + s) + 1].
#pragma once

#include <cstdint>

#include "src/kernels/cut_tables.h"

inline constexpr int BAND_NEW_BASE = 16;
// Enough per-cell scratch for any band case.
inline constexpr int BAND_MAX_NEW = 8;

struct band_case_table {
    int32_t ncases;  // band cases 1 .. ncases; per-case arrays have ncases + 1 entries
    int32_t nverts;
    const int32_t* map;  // 4^nverts entries
    const uint8_t* nnew;
    const int32_t* edge_first;
    const uint8_t* edge_a;
    const uint8_t* edge_b;
    const uint8_t* edge_level;
    const uint8_t* ntri;
    const int32_t* tri_first;
    const uint8_t* tri_ref;
    const uint8_t* nseg[2];
    const int32_t* seg_first[2];
    const uint8_t* seg[2];
};

// Segments of the level line of a single cut, by cut case (max_case + 1 entries).
struct band_cut_segments {
    int32_t max_case;
    const uint8_t* nseg;
    const uint8_t* seg_first;
    const uint8_t* seg;  // pairs of the cut case's new nodes
};

extern const band_case_table band_table_quad;
extern const band_case_table band_table_tri;
extern const band_cut_segments band_cut_segments_quad;
extern const band_cut_segments band_cut_segments_tri;

// The cut case table of a band output type (BAND_TET .. BAND_QUAD), so that a piece of any type
// can be cut again at the other level.
const cut_case_table* band_cut_table(int type);
