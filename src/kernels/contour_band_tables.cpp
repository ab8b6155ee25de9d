/*
 * Binds the raw case arrays of the included .inc file to the structures that the surface band
 * kernels index, and finds the cut table of a band output type; the arrays sit in an unnamed
 * namespace, so other files reach them only through these structures.
 */
#include "src/kernels/contour_band_tables.h"

#include "src/kernels/contour_band.h"

namespace {
#include "src/kernels/contour_band_tables.inc"
}  // namespace

// The initializers are positional, so their order must follow the struct fields. In each pair
// lower precedes upper because the kernels index it with the level byte.
#define KT_BAND_TABLE(cell, ncases, nverts)                                 \
    const band_case_table band_table_##cell = {                             \
        ncases,                                                             \
        nverts,                                                             \
        k_##cell##_band_map,                                                \
        k_##cell##_band_nnew,                                               \
        k_##cell##_band_edge_first,                                         \
        k_##cell##_band_edge_a,                                             \
        k_##cell##_band_edge_b,                                             \
        k_##cell##_band_edge_level,                                         \
        k_##cell##_band_ntri,                                               \
        k_##cell##_band_tri_first,                                          \
        k_##cell##_band_tri_ref,                                            \
        {k_##cell##_band_nseg_lower, k_##cell##_band_nseg_upper},           \
        {k_##cell##_band_seg_first_lower, k_##cell##_band_seg_first_upper}, \
        {k_##cell##_band_seg_lower, k_##cell##_band_seg_upper}};            \
    const band_cut_segments band_cut_segments_##cell = {                    \
        (1 << nverts) - 1, k_##cell##_cut_nseg, k_##cell##_cut_seg_first, k_##cell##_cut_seg}

// A vertex lies below, between or above the levels: 81 - 16 - 16 + 1 = 50 quad states have
// vertices on both outer sides, and 27 - 8 - 8 + 1 = 12 for a triangle.
KT_BAND_TABLE(quad, 50, 4);
KT_BAND_TABLE(tri, 12, 3);

// The order of kTables must match the BAND_ values, which index it.
const cut_case_table* band_cut_table(int type) {
    static const cut_case_table* const kTables[BAND_NTYPES] = {&cut_table_tet, &cut_table_prism,
                                                               &cut_table_pyr, &cut_table_hex,
                                                               &cut_table_tri, &cut_table_quad};
    return type >= 0 && type < BAND_NTYPES ? kTables[type] : nullptr;
}
