/*
 * Supplies the platform with kernels for the mesh and cell method slots and gives callers one
 * entry function per mesh operation. UTILregister_mod_util takes the constant table, drops the
 * rows without a function and passes the rest to OMadd_slot_funcs. The entry functions do not look
 * at that table: each reads one slot of the mesh_methods its record points to, so an operation
 * works only once that slot has been filled. UTILisosurf_with_param alone also compares the slot
 * with a known kernel, to reach a variant with one more output.
 */
#include "src/kernels/mod_util.h"

#include <iterator>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/cell_to_node.h"
#include "src/kernels/contour_cell.h"
#include "src/kernels/contour_struct.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/deriv.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/glyph.h"
#include "src/kernels/interp.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/method_entry.h"
#include "src/kernels/rslice.h"
#include "src/kernels/thresh_null.h"
#include "src/kernels/vol_integr.h"

namespace {

using kt_kernels::call_mesh_method;
using kt_kernels::call_mesh_method_without_record;

// Each function under its name for its slot: the compiler checks that it has the slot's type,
// and the platform binds it to that slot only. A null function is a kernel that this build does
// not have: its name is not registered, so its slots stay empty and the entry functions report
// them.
template <typename Slot>
OMslot_func entry(typename Slot::type f, const char* name) {
    // Slot has to be written out at each use, because it cannot be deduced from a parameter of
    // type Slot::type. That is what ties a row to its slot: a kernel with another signature fails
    // to compile instead of being called later through the wrong type.
    return OMslot_entry<Slot>(f, name);
}

// Mesh methods, operation after operation, each with its _func, _func_struct, _func_unif and
// _func_rect names (rslice has only the last two; curl and div come twice). Where kinds share a
// kernel, the same function stands under each of their names. Then the cell methods, by cell
// type (line, tri, quad, hex, tet, prism, pyr) and order.
const OMslot_func* table(int* count) {
    // Built once, on the first call, and alive until the program ends, so the returned pointer can
    // be kept. A name and its function need not match: isosurf_func_struct, for example, stands
    // under the _struct, _unif and _rect names, so a change to that kernel reaches three kinds of
    // mesh. To give one of these kinds its own kernel, change the function in its row and leave
    // the name as it is.
    static const OMslot_func kTable[] = {
        entry<mesh_slot::interp_init>(interp_init_func, "interp_init_func"),
        entry<mesh_slot::interp_init>(interp_init_func_struct, "interp_init_func_struct"),
        entry<mesh_slot::interp_init>(interp_init_func_unif, "interp_init_func_unif"),
        entry<mesh_slot::interp_init>(interp_init_func_rect, "interp_init_func_rect"),
        entry<mesh_slot::find_cell>(find_cell_func, "find_cell_func"),
        entry<mesh_slot::find_cell>(find_cell_func,
                                    "find_cell_func_struct"),  // the cell-set function
        entry<mesh_slot::find_cell>(find_cell_func_unif, "find_cell_func_unif"),
        entry<mesh_slot::find_cell>(find_cell_func_rect, "find_cell_func_rect"),
        entry<mesh_slot::interp_cell>(interp_cell_func, "interp_cell_func"),
        entry<mesh_slot::interp_cell>(interp_cell_func_struct, "interp_cell_func_struct"),
        entry<mesh_slot::interp_cell>(interp_cell_func_unif, "interp_cell_func_unif"),
        entry<mesh_slot::interp_cell>(interp_cell_func_rect, "interp_cell_func_rect"),
        entry<mesh_slot::interp_data>(interp_data_func, "interp_data_func"),
        entry<mesh_slot::interp_data>(interp_data_func_struct, "interp_data_func_struct"),
        entry<mesh_slot::interp_data>(interp_data_func_struct,
                                      "interp_data_func_unif"),  // the structured function
        entry<mesh_slot::interp_data>(interp_data_func_struct,
                                      "interp_data_func_rect"),  // the structured function
        entry<mesh_slot::cell_extent>(cell_extent_func, "cell_extent_func"),
        entry<mesh_slot::cell_extent>(cell_extent_func_struct, "cell_extent_func_struct"),
        entry<mesh_slot::cell_extent>(cell_extent_func_unif, "cell_extent_func_unif"),
        entry<mesh_slot::cell_extent>(cell_extent_func_rect, "cell_extent_func_rect"),
        entry<mesh_slot::coord_list>(coord_list_func, "coord_list_func"),
        entry<mesh_slot::coord_list>(coord_list_func_struct, "coord_list_func_struct"),
        entry<mesh_slot::coord_list>(coord_list_func_unif, "coord_list_func_unif"),
        entry<mesh_slot::coord_list>(coord_list_func_rect, "coord_list_func_rect"),
        entry<mesh_slot::data_list>(data_list_func, "data_list_func"),
        entry<mesh_slot::data_list>(data_list_func_struct, "data_list_func_struct"),
        entry<mesh_slot::data_list>(data_list_func_struct, "data_list_func_unif"),
        entry<mesh_slot::data_list>(data_list_func_struct, "data_list_func_rect"),
        entry<mesh_slot::isosurf>(isosurf_func, "isosurf_func"),
        entry<mesh_slot::isosurf>(isosurf_func_struct, "isosurf_func_struct"),
        entry<mesh_slot::isosurf>(isosurf_func_struct,
                                  "isosurf_func_unif"),  // the structured function
        entry<mesh_slot::isosurf>(isosurf_func_struct,
                                  "isosurf_func_rect"),  // the structured function
        entry<mesh_slot::isoline>(isoline_func, "isoline_func"),
        entry<mesh_slot::isoline>(isoline_func_struct, "isoline_func_struct"),
        entry<mesh_slot::isoline>(isoline_func_struct,
                                  "isoline_func_unif"),  // the structured function
        entry<mesh_slot::isoline>(isoline_func_struct,
                                  "isoline_func_rect"),  // the structured function
        entry<mesh_slot::rslice>(rslice_func_unif, "rslice_func_unif"),
        entry<mesh_slot::rslice>(rslice_func_rect, "rslice_func_rect"),
        entry<mesh_slot::cut>(cut_func, "cut_func"),
        entry<mesh_slot::cut>(cut_func_struct, "cut_func_struct"),
        entry<mesh_slot::cut>(cut_func_struct, "cut_func_unif"),  // the structured function
        entry<mesh_slot::cut>(cut_func_struct, "cut_func_rect"),  // the structured function
        entry<mesh_slot::contour>(contour_func, "contour_func"),
        entry<mesh_slot::contour>(contour_func_struct, "contour_func_struct"),
        entry<mesh_slot::contour>(contour_func_struct,
                                  "contour_func_unif"),  // the structured function
        entry<mesh_slot::contour>(contour_func_struct,
                                  "contour_func_rect"),  // the structured function
        entry<mesh_slot::grad>(grad_func, "grad_func"),
        entry<mesh_slot::grad>(grad_func_struct, "grad_func_struct"),
        entry<mesh_slot::grad>(grad_func_unif, "grad_func_unif"),
        entry<mesh_slot::grad>(grad_func_rect, "grad_func_rect"),
        entry<mesh_slot::curl>(curl_func, "curl_func"),
        entry<mesh_slot::curl>(curl_func_struct, "curl_func_struct"),
        entry<mesh_slot::curl>(curl_func_unif, "curl_func_unif"),
        entry<mesh_slot::curl>(curl_func_rect, "curl_func_rect"),
        entry<mesh_slot::div>(div_func, "div_func"),
        entry<mesh_slot::div>(div_func_struct, "div_func_struct"),
        entry<mesh_slot::div>(div_func_unif, "div_func_unif"),
        entry<mesh_slot::div>(div_func_rect, "div_func_rect"),
        entry<mesh_slot::deriv3d>(deriv3d_func, "deriv3d_func"),
        entry<mesh_slot::deriv3d>(deriv3d_func_struct, "deriv3d_func_struct"),
        entry<mesh_slot::deriv3d>(deriv3d_func_unif, "deriv3d_func_unif"),
        entry<mesh_slot::deriv3d>(deriv3d_func_rect, "deriv3d_func_rect"),
        entry<mesh_slot::deriv2d>(deriv2d_func, "deriv2d_func"),
        entry<mesh_slot::deriv2d>(deriv2d_func_struct, "deriv2d_func_struct"),
        entry<mesh_slot::deriv2d>(deriv2d_func_unif, "deriv2d_func_unif"),
        entry<mesh_slot::deriv2d>(deriv2d_func_rect, "deriv2d_func_rect"),
        entry<mesh_slot::thresh_null>(thresh_null_func, "thresh_null_func"),
        entry<mesh_slot::thresh_null>(thresh_null_func_struct, "thresh_null_func_struct"),
        entry<mesh_slot::thresh_null>(thresh_null_func_struct,
                                      "thresh_null_func_unif"),  // the structured function
        entry<mesh_slot::thresh_null>(thresh_null_func_struct,
                                      "thresh_null_func_rect"),  // the structured function
        entry<mesh_slot::eval_coord>(eval_coord_func, "eval_coord_func"),
        entry<mesh_slot::eval_coord>(eval_coord_func, "eval_coord_func_struct"),
        entry<mesh_slot::eval_coord>(eval_coord_func_unif, "eval_coord_func_unif"),
        entry<mesh_slot::eval_coord>(eval_coord_func_rect, "eval_coord_func_rect"),
        entry<mesh_slot::glyph>(glyph_func, "glyph_func"),
        entry<mesh_slot::glyph>(glyph_func, "glyph_func_struct"),  // the cell-set function
        entry<mesh_slot::glyph>(glyph_func_unif, "glyph_func_unif"),
        entry<mesh_slot::glyph>(glyph_func_rect, "glyph_func_rect"),
        entry<mesh_slot::curl>(curl_func, "curl_func"),
        entry<mesh_slot::curl>(curl_func_struct, "curl_func_struct"),
        entry<mesh_slot::curl>(curl_func_unif, "curl_func_unif"),
        entry<mesh_slot::curl>(curl_func_rect, "curl_func_rect"),
        entry<mesh_slot::div>(div_func, "div_func"),
        entry<mesh_slot::div>(div_func_struct, "div_func_struct"),
        entry<mesh_slot::div>(div_func_unif, "div_func_unif"),
        entry<mesh_slot::div>(div_func_rect, "div_func_rect"),
        entry<mesh_slot::cell_to_node>(cell_to_node_func, "cell_to_node_func"),
        entry<mesh_slot::cell_to_node>(cell_to_node_func_struct, "cell_to_node_func_struct"),
        entry<mesh_slot::cell_to_node>(cell_to_node_func_struct,
                                       "cell_to_node_func_unif"),  // the structured function
        entry<mesh_slot::cell_to_node>(cell_to_node_func_struct,
                                       "cell_to_node_func_rect"),  // the structured function

        entry<cell_slot::shape_func>(shape_func_line_1, "shape_func_line_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_line_1, "shape_deriv_line_1"),
        entry<cell_slot::rev_par>(rev_par_line_1, "rev_par_line_1"),
        entry<cell_slot::cut_cell>(cut_cell_line_1, "cut_cell_line_1"),
        entry<cell_slot::vol_integr>(vol_integr_line_1, "vol_integr_line_1"),
        entry<cell_slot::shape_func>(shape_func_line_2, "shape_func_line_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_line_2, "shape_deriv_line_2"),
        entry<cell_slot::rev_par>(rev_par_line_2, "rev_par_line_2"),
        entry<cell_slot::tesselate>(tesselate_line_2, "tesselate_line_2"),
        entry<cell_slot::shape_func>(shape_func_tri_1, "shape_func_tri_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_tri_1, "shape_deriv_tri_1"),
        entry<cell_slot::rev_par>(rev_par_tri_1, "rev_par_tri_1"),
        entry<cell_slot::cut_cell>(cut_cell_tri_1, "cut_cell_tri_1"),
        entry<cell_slot::contour_cell>(contour_cell_tri_1, "contour_cell_tri_1"),
        entry<cell_slot::isoline>(isoline_tri_1, "isoline_tri_1"),
        entry<cell_slot::vol_integr>(vol_integr_tri_1, "vol_integr_tri_1"),
        entry<cell_slot::shape_func>(shape_func_tri_2, "shape_func_tri_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_tri_2, "shape_deriv_tri_2"),
        entry<cell_slot::rev_par>(rev_par_tri_2, "rev_par_tri_2"),
        entry<cell_slot::tesselate>(tesselate_tri_2, "tesselate_tri_2"),
        entry<cell_slot::shape_func>(shape_func_quad_1, "shape_func_quad_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_quad_1, "shape_deriv_quad_1"),
        entry<cell_slot::rev_par>(rev_par_quad_1, "rev_par_quad_1"),
        entry<cell_slot::cut_cell>(cut_cell_quad_1, "cut_cell_quad_1"),
        entry<cell_slot::contour_cell>(contour_cell_quad_1, "contour_cell_quad_1"),
        entry<cell_slot::isoline>(isoline_quad_1, "isoline_quad_1"),
        entry<cell_slot::vol_integr>(vol_integr_quad_1, "vol_integr_quad_1"),
        entry<cell_slot::shape_func>(shape_func_quad_2, "shape_func_quad_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_quad_2, "shape_deriv_quad_2"),
        entry<cell_slot::rev_par>(rev_par_quad_2, "rev_par_quad_2"),
        entry<cell_slot::tesselate>(tesselate_quad_2, "tesselate_quad_2"),
        entry<cell_slot::shape_func>(shape_func_hex_1, "shape_func_hex_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_hex_1, "shape_deriv_hex_1"),
        entry<cell_slot::rev_par>(rev_par_hex_1, "rev_par_hex_1"),
        entry<cell_slot::slice_cell>(slice_cell_hex_1, "slice_cell_hex_1"),
        entry<cell_slot::cut_cell>(cut_cell_hex_1, "cut_cell_hex_1"),
        entry<cell_slot::contour_cell>(contour_cell_hex_1, "contour_cell_hex_1"),
        entry<cell_slot::vol_integr>(vol_integr_hex_1, "vol_integr_hex_1"),
        entry<cell_slot::shape_func>(shape_func_hex_2, "shape_func_hex_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_hex_2, "shape_deriv_hex_2"),
        entry<cell_slot::rev_par>(rev_par_hex_2, "rev_par_hex_2"),
        entry<cell_slot::tesselate>(tesselate_hex_2, "tesselate_hex_2"),
        entry<cell_slot::shape_func>(shape_func_tet_1, "shape_func_tet_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_tet_1, "shape_deriv_tet_1"),
        entry<cell_slot::rev_par>(rev_par_tet_1, "rev_par_tet_1"),
        entry<cell_slot::slice_cell>(slice_cell_tet_1, "slice_cell_tet_1"),
        entry<cell_slot::cut_cell>(cut_cell_tet_1, "cut_cell_tet_1"),
        entry<cell_slot::contour_cell>(contour_cell_tet_1, "contour_cell_tet_1"),
        entry<cell_slot::vol_integr>(vol_integr_tet_1, "vol_integr_tet_1"),
        entry<cell_slot::shape_func>(shape_func_tet_2, "shape_func_tet_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_tet_2, "shape_deriv_tet_2"),
        entry<cell_slot::rev_par>(rev_par_tet_2, "rev_par_tet_2"),
        entry<cell_slot::tesselate>(tesselate_tet_2, "tesselate_tet_2"),
        entry<cell_slot::shape_func>(shape_func_prism_1, "shape_func_prism_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_prism_1, "shape_deriv_prism_1"),
        entry<cell_slot::rev_par>(rev_par_prism_1, "rev_par_prism_1"),
        entry<cell_slot::slice_cell>(slice_cell_prism_1, "slice_cell_prism_1"),
        entry<cell_slot::cut_cell>(cut_cell_prism_1, "cut_cell_prism_1"),
        entry<cell_slot::contour_cell>(contour_cell_prism_1, "contour_cell_prism_1"),
        entry<cell_slot::vol_integr>(vol_integr_prism_1, "vol_integr_prism_1"),
        entry<cell_slot::shape_func>(shape_func_prism_2, "shape_func_prism_2"),
        entry<cell_slot::shape_deriv>(shape_deriv_prism_2, "shape_deriv_prism_2"),
        entry<cell_slot::rev_par>(rev_par_prism_2, "rev_par_prism_2"),
        entry<cell_slot::tesselate>(tesselate_prism_2, "tesselate_prism_2"),
        entry<cell_slot::shape_func>(shape_func_pyr_1, "shape_func_pyr_1"),
        entry<cell_slot::shape_deriv>(shape_deriv_pyr_1, "shape_deriv_pyr_1"),
        entry<cell_slot::rev_par>(rev_par_pyr_1, "rev_par_pyr_1"),
        entry<cell_slot::slice_cell>(slice_cell_pyr_1, "slice_cell_pyr_1"),
        entry<cell_slot::cut_cell>(cut_cell_pyr_1, "cut_cell_pyr_1"),
        entry<cell_slot::contour_cell>(contour_cell_pyr_1, "contour_cell_pyr_1"),
        entry<cell_slot::tesselate>(tesselate_pyr_2, "tesselate_pyr_2"),
    };
    // Catches a row lost or added by accident. The mesh part has 22 groups of four rows, curl and
    // div counted twice, and the two rslice rows, which makes 90; the cell part has 71, made of 9
    // for line, 11 each for tri, quad, hex, tet and prism, and 7 for pyr. Change the number
    // together with the rows.
    static_assert(std::size(kTable) == 161);
    *count = static_cast<int>(std::size(kTable));
    // The count includes rows whose function is null, so a reader of the table has to test func
    // before using a row.
    return kTable;
}

}  // namespace

// Gives other code the full table, including the rows that registration would skip. The count is
// written without a test, so the pointer to it must not be null.
const OMslot_func* kt_kernels::mod_util_table(int* count) {
    return table(count);
}

// Registers the kernels that this build has and returns what OMadd_slot_funcs returns. The rows
// are copied into a list of their own because the table is constant and may hold null functions
// between valid ones, while the platform call takes one continuous array and its length.
int UTILregister_mod_util() {
    int count = 0;
    const OMslot_func* all = table(&count);
    std::vector<OMslot_func> present;
    present.reserve(static_cast<size_t>(count));
    // Keeps the table's order, so the repeated curl and div rows still come after the first ones.
    // With rows A, null, B the list becomes A, B and the count passed on is 2.
    for (int i = 0; i < count; ++i)
        if (all[i].func) present.push_back(all[i]);
    // The list is destroyed on return, so its address is good only during this call. The name
    // strings are literals and the functions are static code, so the values inside the rows remain
    // valid afterwards.
    return OMadd_slot_funcs(present.data(), static_cast<int>(present.size()));
}

// ---- entry functions ----

int UTILeval_coord_func(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                        const float* t, float* out) {
    // The cell-set and structured names share one kernel in the table, while uniform and
    // rectilinear meshes have their own. The choice between them was made when the record's
    // methods were set, so nothing about the mesh kind is tested here. A missing method is written
    // to standard error and leaves out untouched.
    return call_mesh_method(mi, kt_kernels::kEvalCoord, n, min_node, max_node, t, out);
}

// Each of the four mesh kinds has a kernel of its own in the table, unlike data_list, where three
// kinds share one. The result 0 for a missing method comes back without a write to out, so test
// the result before reading the coordinates.
int UTILcoord_list_func(mesh_info* mi, int64_t n, const int64_t* nodes, float* out) {
    return call_mesh_method(mi, kt_kernels::kCoordList, n, nodes, out);
}

// The only entry with a 64-bit result. The result type is deduced from the slot, and the 0 for a
// missing method is converted to it, so the value must not be narrowed to int on the way back to
// the caller.
int64_t UTILdata_list_func(mesh_info* mi, int32_t type, int32_t veclen, const void* data, int64_t n,
                           const int64_t* nodes, void* out) {
    return call_mesh_method(mi, kt_kernels::kDataList, type, veclen, data, n, nodes, out);
}

// Passes the whole argument list on in the slot's order. Several neighbours have the same type,
// such as min_node and max_node, so swapping them would still compile and give wrong results
// without any message. When the slot is empty, none of the output counts and lists is written; a
// caller that frees or reads them after a 0 must have set them beforehand.
int UTILcut(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
            const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
            int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
            int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    return call_mesh_method(mi, kt_kernels::kCut, data, type, null_flag, null_value, level, side,
                            nkept, kept, nnew, min_node, max_node, ncells, connect, connect_size,
                            map_counts, map_lists);
}

// Returns line segments and triangles through separate counts and lists, each with its own size
// argument. The three structured kinds share one kernel here, which is also the one that
// UTILisosurf_with_param looks for. A missing method is reported through ERRerror under the name
// UTILisosurf_func.
int UTILisosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                     const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                     int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                     int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                     int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    return call_mesh_method(mi, kt_kernels::kIsosurf, data, type, null_flag, null_value, level,
                            nnew, min_node, max_node, nlines, line_connect, line_connect_size,
                            ntris, tri_connect, tri_connect_size, set_counts, set_maps);
}

// Does the work of UTILisosurf_func and adds tpar where the kernel can provide it. The test
// compares the function in the slot, not the mesh kind, so with this table's bindings the
// structured, uniform and rectilinear kinds all take the first path. tpar is cleared before
// anything else and so must not be null, even when the record is.
int UTILisosurf_with_param(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                           const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                           int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                           int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                           int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps,
                           float** tpar) {
    *tpar = nullptr;
    // Only the structured method is known to make them; a kind bound to any other function
    // (another build's, a plug-in's) is called as the entry calls it.
    if (mi && mi->methods && mi->methods->isosurf == &isosurf_func_struct)
        return isosurf_func_struct_param(mi, data, type, null_flag, null_value, level, nnew,
                                         min_node, max_node, nlines, line_connect,
                                         line_connect_size, ntris, tri_connect, tri_connect_size,
                                         set_counts, set_maps, tpar);
    // Reached for the cell-set kernel, for a foreign kernel, and for a null record or empty slot,
    // which UTILisosurf_func then reports. tpar stays null on this path even when the call
    // succeeds, so callers must test the pointer itself and not only the result.
    return UTILisosurf_func(mi, data, type, null_flag, null_value, level, nnew, min_node, max_node,
                            nlines, line_connect, line_connect_size, ntris, tri_connect,
                            tri_connect_size, set_counts, set_maps);
}

// Uses the isoline slot of mesh_methods, which is separate from the isoline slot that tri_1 and
// quad_1 cells have in the table. Unlike the isosurface entry it has a single connect list with
// one size, so the two argument lists are not interchangeable. A missing method goes through
// ERRerror.
int UTILisoline(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                int64_t* set_counts, int64_t** set_maps) {
    return call_mesh_method(mi, kt_kernels::kIsoline, data, type, null_flag, null_value, level,
                            nnew, min_node, max_node, nsegs, connect, connect_size, set_counts,
                            set_maps);
}

// Takes null_value but no null_flag, unlike the cut and contour entries, so a caller moving
// between them has to drop that argument. nsets stands between two pointer arguments, nodes and
// cell_lists. A missing method is written to standard error.
int UTILthresh_null(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                    int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size) {
    return call_mesh_method(mi, kt_kernels::kThreshNull, data, type, null_value, nkept, nodes,
                            nsets, cell_lists, ncells, connect, connect_size);
}

// Takes two levels where the cut and isosurface entries take one, and has separate line outputs
// for the lower and the upper one. level_min and level_max are both doubles, and the lines_min and
// lines_max pairs also match in type, so only their position tells them apart; keep the order when
// editing the call.
int UTILcontour(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level_min, double level_max, int64_t* nkept,
                int64_t** node_map, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                int32_t nspace, float** coords, int64_t* nlines_min, int64_t** lines_min,
                int64_t* nlines_max, int64_t** lines_max) {
    return call_mesh_method(mi, kt_kernels::kContour, data, type, null_flag, null_value, level_min,
                            level_max, nkept, node_map, nnew, new_min, new_max, new_level, ncells,
                            connect, connect_size, nspace, coords, nlines_min, lines_min,
                            nlines_max, lines_max);
}

// The rslice method has no record parameter, so this entry goes through
// call_mesh_method_without_record. mi serves only to find the slot, and the method works from dims
// and points as the caller gives them. The table has rslice rows for uniform and rectilinear
// meshes alone; for another kind the slot is empty unless other code filled it, and the call ends
// in the message on standard error.
int UTILrslice_func(mesh_info* mi, const int64_t* dims, const float* points, const float* normal,
                    double constant, int64_t* out_dims, float** out_points, int32_t out_nspace,
                    float* xform, int64_t** first_nodes, int64_t** second_nodes, float** weights,
                    uint8_t** valid) {
    return call_mesh_method_without_record(mi, kt_kernels::kRslice, dims, points, normal, constant,
                                           out_dims, out_points, out_nspace, xform, first_nodes,
                                           second_nodes, weights, valid);
}

// One kernel serves the cell-set and structured names, and the uniform and rectilinear kinds have
// their own. Runs of int32_t arguments such as orient, axis_scale and normalize, and the
// neighbouring glyph_coords and glyph_xform, can be swapped without a compile error, so compare
// any change with the slot's parameter order.
int UTILglyph_func(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                   int32_t null_flag, const void* null_value, int32_t scale_veclen,
                   int32_t map_veclen, const void* scale_data, const void* map_data, int32_t orient,
                   int32_t axis_scale, int32_t normalize, double scale, const int32_t* axis_flags,
                   const float* node_xform, int64_t glyph_nnodes, int32_t glyph_nspace,
                   const float* glyph_coords, const float* glyph_xform, int32_t out_nspace,
                   float* out_coords, void* out_values) {
    return call_mesh_method(mi, kt_kernels::kGlyph, type, glyph_veclen, glyph_data, null_flag,
                            null_value, scale_veclen, map_veclen, scale_data, map_data, orient,
                            axis_scale, normalize, scale, axis_flags, node_xform, glyph_nnodes,
                            glyph_nspace, glyph_coords, glyph_xform, out_nspace, out_coords,
                            out_values);
}

// Works on one cell set per call, chosen by set, which stands directly before type; both are
// int32_t, so a swap would compile. In the table all kinds except the cell-set one share the
// structured kernel. A missing method is written to standard error and leaves node_data, weights
// and marks unwritten.
int UTILcell_to_node(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                     int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                     void* node_data, float** weights, char** marks) {
    return call_mesh_method(mi, kt_kernels::kCellToNode, set, type, cell_data, veclen, null_flag,
                            null_value, power, node_data, weights, marks);
}

// Works on the one cell given by cell and takes veclen before node_data; grad, curl and div take
// these two the other way round. The message for an empty slot begins with UTILderiv, not with
// this function's name, which matters when searching for its source.
int UTILderiv3d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv) {
    return call_mesh_method(mi, kt_kernels::kDeriv3d, cell, veclen, node_data, type, null_flag,
                            null_value, uvw, deriv);
}

// Takes the arguments of UTILderiv3d and then frame and local_xyz. Together with deriv that makes
// three float pointers in a row, told apart by position alone. The two derivative methods sit in
// separate slots, so a kind may have one without the other.
int UTILderiv2d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv,
                float* frame, float* local_xyz) {
    return call_mesh_method(mi, kt_kernels::kDeriv2d, cell, veclen, node_data, type, null_flag,
                            null_value, uvw, deriv, frame, local_xyz);
}

// Takes no cell or set argument, in contrast to the derivative entries. Each of the four kinds has
// its own kernel in the table. An empty slot is reported through ERRerror under UTILgrad, and out
// is then not written.
int UTILgrad(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kGrad, node_data, veclen, type, null_flag, null_value,
                            out);
}

// Has the same parameters as UTILgrad and UTILdiv, so naming the wrong entry constant here would
// still compile and run another operation. The table lists the curl rows twice with the same
// functions and names; a change to one group has to be made in the other as well.
int UTILcurl(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kCurl, node_data, veclen, type, null_flag, null_value,
                            out);
}

// As with curl, the rows come twice in the table and must be kept equal. The constant kDiv alone
// decides which operation runs, since the arguments are those of UTILgrad and UTILcurl. An empty
// slot gives 0 after an ERRerror report under UTILdiv.
int UTILdiv(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
            const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kDiv, node_data, veclen, type, null_flag, null_value,
                            out);
}
