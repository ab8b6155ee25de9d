/*
 * Gathers the generated-style row arrays of seven cell shapes, private to this unit, into the
 * constant tables that the cuts index by case number.
 */
#include "src/kernels/cut_tables.h"

namespace {
#include "src/kernels/cut_tables_hex.inc"
#include "src/kernels/cut_tables_line.inc"
#include "src/kernels/cut_tables_prism.inc"
#include "src/kernels/cut_tables_pyr.inc"
#include "src/kernels/cut_tables_quad.inc"
#include "src/kernels/cut_tables_tet.inc"
#include "src/kernels/cut_tables_tri.inc"
}  // namespace

// The initialisers are positional and must follow the field order of cut_case_table; neighbouring
// fields share pointer types, so a swapped pair would still compile. The header's extern
// declarations give these const objects external linkage.
#define KT_CUT_TABLE(type, max_case)                                \
    const cut_case_table cut_table_##type = {max_case,              \
                                             k_##type##_nnew,       \
                                             k_##type##_edge_first, \
                                             k_##type##_edge_lo,    \
                                             k_##type##_edge_hi,    \
                                             k_##type##_nout,       \
                                             k_##type##_out_first,  \
                                             k_##type##_out_slot,   \
                                             k_##type##_out_nnodes, \
                                             k_##type##_node_first, \
                                             k_##type##_node_ref,   \
                                             k_##type##_node_is_new}

// The limit is 2^n - 1 for n vertices, so 8 give 255. It also flips sides: quad case 5 becomes 15
// - 5 = 10.
KT_CUT_TABLE(hex, 255);
KT_CUT_TABLE(prism, 63);
KT_CUT_TABLE(pyr, 31);
KT_CUT_TABLE(tet, 15);
KT_CUT_TABLE(quad, 15);
KT_CUT_TABLE(tri, 7);
KT_CUT_TABLE(line, 3);
