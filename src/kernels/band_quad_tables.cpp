/*
 * Publishes the band case arrays, which the unnamed namespace keeps private, through constants
 * that get external linkage from the header's extern declarations.
 */
#include "src/kernels/band_quad_tables.h"

namespace {
#include "src/kernels/band_quad_tables.inc"
}  // namespace

// Filled by position: keep the struct's member order, since swapping two arrays of one type still
// compiles.
const band_quad_case_table band_quad_table = {
    k_band_quad_case_map,    k_band_quad_nnew,        k_band_quad_ncells,
    k_band_quad_nlower,      k_band_quad_nupper,      k_band_quad_new_first,
    k_band_quad_cell_first,  k_band_quad_node_first,  k_band_quad_lower_first,
    k_band_quad_upper_first, k_band_quad_new_a,       k_band_quad_new_b,
    k_band_quad_new_level,   k_band_quad_cell_type,   k_band_quad_cell_nnodes,
    k_band_quad_node_ref,    k_band_quad_node_is_new, k_band_quad_lower_seg,
    k_band_quad_upper_seg,
};

// Indexed by single-level cut case, not by band case.
const int32_t* const band_quad_seg_count = k_band_quad_seg_count;
const int32_t* const band_quad_seg_first = k_band_quad_seg_first;
const uint8_t* const band_quad_seg_nodes = k_band_quad_seg_nodes;
