#include "src/kernels/mod_util.h"

#include <iterator>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/blk_tbl.h"
#include "src/kernels/cell_lib.h"
#include "src/kernels/cut_func.h"
#include "src/kernels/edge_param.h"
#include "src/kernels/interp.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/method_entry.h"

namespace {

using kt_kernels::call_mesh_method;
using kt_kernels::call_mesh_method_as;
using kt_kernels::call_mesh_method_without_record;

// A kernel that this build does not have: its names are not registered, so its slots stay
// empty and the entry functions report them.
constexpr OMgeneric_func kAbsent = nullptr;

template <typename R, typename... A>
OMgeneric_func fn(R (*f)(A...)) {
    return OMgeneric(f);
}

// Mesh methods, operation after operation, each with its _func, _func_struct, _func_unif and
// _func_rect names (rslice has only the last two; curl and div come twice). Where kinds share a
// kernel, the same function stands under each of their names. Then the cell methods, by cell
// type (line, tri, quad, hex, tet, prism, pyr) and order.
const OMnamed_func* table(int* count) {
    static const OMnamed_func kTable[] = {
        {fn(interp_init_func), "interp_init_func"},
        {fn(interp_init_func_struct), "interp_init_func_struct"},
        {fn(interp_init_func_unif), "interp_init_func_unif"},
        {fn(interp_init_func_rect), "interp_init_func_rect"},
        {fn(find_cell_func), "find_cell_func"},
        {fn(find_cell_func), "find_cell_func_struct"},  // the cell-set function
        {fn(find_cell_func_unif), "find_cell_func_unif"},
        {fn(find_cell_func_rect), "find_cell_func_rect"},
        {fn(interp_cell_func), "interp_cell_func"},
        {fn(interp_cell_func_struct), "interp_cell_func_struct"},
        {fn(interp_cell_func_unif), "interp_cell_func_unif"},
        {fn(interp_cell_func_rect), "interp_cell_func_rect"},
        {fn(interp_data_func), "interp_data_func"},
        {fn(interp_data_func_struct), "interp_data_func_struct"},
        {fn(interp_data_func_struct), "interp_data_func_unif"},  // the structured function
        {fn(interp_data_func_struct), "interp_data_func_rect"},  // the structured function
        {fn(cell_extent_func), "cell_extent_func"},
        {fn(cell_extent_func_struct), "cell_extent_func_struct"},
        {fn(cell_extent_func_unif), "cell_extent_func_unif"},
        {fn(cell_extent_func_rect), "cell_extent_func_rect"},
        {fn(coord_list_func), "coord_list_func"},
        {fn(coord_list_func_struct), "coord_list_func_struct"},
        {fn(coord_list_func_unif), "coord_list_func_unif"},
        {fn(coord_list_func_rect), "coord_list_func_rect"},
        {fn(data_list_func), "data_list_func"},
        {fn(data_list_func_struct), "data_list_func_struct"},
        {fn(data_list_func_struct), "data_list_func_unif"},
        {fn(data_list_func_struct), "data_list_func_rect"},
        {fn(isosurf_func), "isosurf_func"},
        {fn(isosurf_func_struct), "isosurf_func_struct"},
        {fn(isosurf_func_struct), "isosurf_func_unif"},  // the structured function
        {fn(isosurf_func_struct), "isosurf_func_rect"},  // the structured function
        {fn(isoline_func), "isoline_func"},
        {fn(isoline_func_struct), "isoline_func_struct"},
        {fn(isoline_func_struct), "isoline_func_unif"},  // the structured function
        {fn(isoline_func_struct), "isoline_func_rect"},  // the structured function
        {kAbsent, "rslice_func_unif"},
        {kAbsent, "rslice_func_rect"},
        {fn(cut_func), "cut_func"},
        {fn(cut_func_struct), "cut_func_struct"},
        {fn(cut_func_struct), "cut_func_unif"},  // the structured function
        {fn(cut_func_struct), "cut_func_rect"},  // the structured function
        {kAbsent, "contour_func"},
        {kAbsent, "contour_func_struct"},
        {kAbsent, "contour_func_unif"},  // the structured function
        {kAbsent, "contour_func_rect"},  // the structured function
        {kAbsent, "grad_func"},
        {kAbsent, "grad_func_struct"},
        {kAbsent, "grad_func_unif"},
        {kAbsent, "grad_func_rect"},
        {kAbsent, "curl_func"},
        {kAbsent, "curl_func_struct"},
        {kAbsent, "curl_func_unif"},
        {kAbsent, "curl_func_rect"},
        {kAbsent, "div_func"},
        {kAbsent, "div_func_struct"},
        {kAbsent, "div_func_unif"},
        {kAbsent, "div_func_rect"},
        {kAbsent, "deriv3d_func"},
        {kAbsent, "deriv3d_func_struct"},
        {kAbsent, "deriv3d_func_unif"},
        {kAbsent, "deriv3d_func_rect"},
        {kAbsent, "deriv2d_func"},
        {kAbsent, "deriv2d_func_struct"},
        {kAbsent, "deriv2d_func_unif"},
        {kAbsent, "deriv2d_func_rect"},
        {kAbsent, "thresh_null_func"},
        {kAbsent, "thresh_null_func_struct"},
        {kAbsent, "thresh_null_func_unif"},  // the structured function
        {kAbsent, "thresh_null_func_rect"},  // the structured function
        {fn(eval_coord_func), "eval_coord_func"},
        {fn(eval_coord_func), "eval_coord_func_struct"},
        {fn(eval_coord_func_unif), "eval_coord_func_unif"},
        {fn(eval_coord_func_rect), "eval_coord_func_rect"},
        {kAbsent, "glyph_func"},
        {kAbsent, "glyph_func_struct"},  // the cell-set function
        {kAbsent, "glyph_func_unif"},
        {kAbsent, "glyph_func_rect"},
        {kAbsent, "curl_func"},
        {kAbsent, "curl_func_struct"},
        {kAbsent, "curl_func_unif"},
        {kAbsent, "curl_func_rect"},
        {kAbsent, "div_func"},
        {kAbsent, "div_func_struct"},
        {kAbsent, "div_func_unif"},
        {kAbsent, "div_func_rect"},
        {kAbsent, "cell_to_node_func"},
        {kAbsent, "cell_to_node_func_struct"},
        {kAbsent, "cell_to_node_func_unif"},  // the structured function
        {kAbsent, "cell_to_node_func_rect"},  // the structured function

        {fn(shape_func_line_1), "shape_func_line_1"},
        {fn(shape_deriv_line_1), "shape_deriv_line_1"},
        {fn(rev_par_line_1), "rev_par_line_1"},
        {fn(cut_cell_line_1), "cut_cell_line_1"},
        {kAbsent, "vol_integr_line_1"},
        {fn(shape_func_line_2), "shape_func_line_2"},
        {fn(shape_deriv_line_2), "shape_deriv_line_2"},
        {fn(rev_par_line_2), "rev_par_line_2"},
        {fn(tesselate_line_2), "tesselate_line_2"},
        {fn(shape_func_tri_1), "shape_func_tri_1"},
        {fn(shape_deriv_tri_1), "shape_deriv_tri_1"},
        {fn(rev_par_tri_1), "rev_par_tri_1"},
        {fn(cut_cell_tri_1), "cut_cell_tri_1"},
        {kAbsent, "contour_cell_tri_1"},
        {fn(isoline_tri_1), "isoline_tri_1"},
        {kAbsent, "vol_integr_tri_1"},
        {fn(shape_func_tri_2), "shape_func_tri_2"},
        {fn(shape_deriv_tri_2), "shape_deriv_tri_2"},
        {fn(rev_par_tri_2), "rev_par_tri_2"},
        {fn(tesselate_tri_2), "tesselate_tri_2"},
        {fn(shape_func_quad_1), "shape_func_quad_1"},
        {fn(shape_deriv_quad_1), "shape_deriv_quad_1"},
        {fn(rev_par_quad_1), "rev_par_quad_1"},
        {fn(cut_cell_quad_1), "cut_cell_quad_1"},
        {kAbsent, "contour_cell_quad_1"},
        {fn(isoline_quad_1), "isoline_quad_1"},
        {kAbsent, "vol_integr_quad_1"},
        {fn(shape_func_quad_2), "shape_func_quad_2"},
        {fn(shape_deriv_quad_2), "shape_deriv_quad_2"},
        {fn(rev_par_quad_2), "rev_par_quad_2"},
        {fn(tesselate_quad_2), "tesselate_quad_2"},
        {fn(shape_func_hex_1), "shape_func_hex_1"},
        {fn(shape_deriv_hex_1), "shape_deriv_hex_1"},
        {fn(rev_par_hex_1), "rev_par_hex_1"},
        {fn(slice_cell_hex_1), "slice_cell_hex_1"},
        {fn(cut_cell_hex_1), "cut_cell_hex_1"},
        {kAbsent, "contour_cell_hex_1"},
        {kAbsent, "vol_integr_hex_1"},
        {fn(shape_func_hex_2), "shape_func_hex_2"},
        {fn(shape_deriv_hex_2), "shape_deriv_hex_2"},
        {fn(rev_par_hex_2), "rev_par_hex_2"},
        {fn(tesselate_hex_2), "tesselate_hex_2"},
        {fn(shape_func_tet_1), "shape_func_tet_1"},
        {fn(shape_deriv_tet_1), "shape_deriv_tet_1"},
        {fn(rev_par_tet_1), "rev_par_tet_1"},
        {fn(slice_cell_tet_1), "slice_cell_tet_1"},
        {fn(cut_cell_tet_1), "cut_cell_tet_1"},
        {kAbsent, "contour_cell_tet_1"},
        {kAbsent, "vol_integr_tet_1"},
        {fn(shape_func_tet_2), "shape_func_tet_2"},
        {fn(shape_deriv_tet_2), "shape_deriv_tet_2"},
        {fn(rev_par_tet_2), "rev_par_tet_2"},
        {fn(tesselate_tet_2), "tesselate_tet_2"},
        {fn(shape_func_prism_1), "shape_func_prism_1"},
        {fn(shape_deriv_prism_1), "shape_deriv_prism_1"},
        {fn(rev_par_prism_1), "rev_par_prism_1"},
        {fn(slice_cell_prism_1), "slice_cell_prism_1"},
        {fn(cut_cell_prism_1), "cut_cell_prism_1"},
        {kAbsent, "contour_cell_prism_1"},
        {kAbsent, "vol_integr_prism_1"},
        {fn(shape_func_prism_2), "shape_func_prism_2"},
        {fn(shape_deriv_prism_2), "shape_deriv_prism_2"},
        {fn(rev_par_prism_2), "rev_par_prism_2"},
        {fn(tesselate_prism_2), "tesselate_prism_2"},
        {fn(shape_func_pyr_1), "shape_func_pyr_1"},
        {fn(shape_deriv_pyr_1), "shape_deriv_pyr_1"},
        {fn(rev_par_pyr_1), "rev_par_pyr_1"},
        {fn(slice_cell_pyr_1), "slice_cell_pyr_1"},
        {fn(cut_cell_pyr_1), "cut_cell_pyr_1"},
        {kAbsent, "contour_cell_pyr_1"},
        {fn(tesselate_pyr_2), "tesselate_pyr_2"},
    };
    static_assert(std::size(kTable) == 161);
    *count = static_cast<int>(std::size(kTable));
    return kTable;
}

}  // namespace

const OMnamed_func* kt_kernels::mod_util_table(int* count) {
    return table(count);
}

int UTILregister_mod_util() {
    int count = 0;
    const OMnamed_func* all = table(&count);
    std::vector<OMnamed_func> present;
    present.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (all[i].func) present.push_back(all[i]);
    return OMadd_named_funcs_family(present.data(), static_cast<int>(present.size()),
                                    OM_FUNC_KERNEL_SLOT);
}

// ---- entry functions ----

int UTILeval_coord_func(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                        const float* t, float* out) {
    return call_mesh_method(mi, kt_kernels::kEvalCoord, n, min_node, max_node, t, out);
}

int UTILcoord_list_func(mesh_info* mi, int64_t n, const int64_t* nodes, float* out) {
    return call_mesh_method(mi, kt_kernels::kCoordList, n, nodes, out);
}

int64_t UTILdata_list_func(mesh_info* mi, int32_t type, int32_t veclen, const void* data, int64_t n,
                           const int64_t* nodes, void* out) {
    return call_mesh_method_as<int64_t>(mi, kt_kernels::kDataList, type, veclen, data, n, nodes,
                                        out);
}

int UTILcut(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
            const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
            int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
            int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists) {
    return call_mesh_method(mi, kt_kernels::kCut, data, type, null_flag, null_value, level, side,
                            nkept, kept, nnew, min_node, max_node, ncells, connect, connect_size,
                            map_counts, map_lists);
}

int UTILisosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                     const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                     int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                     int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                     int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps) {
    return call_mesh_method(mi, kt_kernels::kIsosurf, data, type, null_flag, null_value, level,
                            nnew, min_node, max_node, nlines, line_connect, line_connect_size,
                            ntris, tri_connect, tri_connect_size, set_counts, set_maps);
}

int UTILisoline(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                int64_t* set_counts, int64_t** set_maps) {
    return call_mesh_method(mi, kt_kernels::kIsoline, data, type, null_flag, null_value, level,
                            nnew, min_node, max_node, nsegs, connect, connect_size, set_counts,
                            set_maps);
}

int UTILthresh_null(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                    int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size) {
    return call_mesh_method(mi, kt_kernels::kThreshNull, data, type, null_value, nkept, nodes,
                            nsets, cell_lists, ncells, connect, connect_size);
}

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

int UTILrslice_func(mesh_info* mi, const int64_t* dims, const float* points, const float* normal,
                    double constant, int64_t* out_dims, float** out_points, int32_t out_nspace,
                    float* xform, int64_t** first_nodes, int64_t** second_nodes, float** weights,
                    uint8_t** valid) {
    return call_mesh_method_without_record(mi, kt_kernels::kRslice, dims, points, normal, constant,
                                           out_dims, out_points, out_nspace, xform, first_nodes,
                                           second_nodes, weights, valid);
}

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

int UTILcell_to_node(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                     int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                     void* node_data, float** weights, char** marks) {
    return call_mesh_method(mi, kt_kernels::kCellToNode, set, type, cell_data, veclen, null_flag,
                            null_value, power, node_data, weights, marks);
}

int UTILderiv3d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv) {
    return call_mesh_method(mi, kt_kernels::kDeriv3d, cell, veclen, node_data, type, null_flag,
                            null_value, uvw, deriv);
}

int UTILderiv2d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv,
                float* frame, float* local_xyz) {
    return call_mesh_method(mi, kt_kernels::kDeriv2d, cell, veclen, node_data, type, null_flag,
                            null_value, uvw, deriv, frame, local_xyz);
}

int UTILgrad(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kGrad, node_data, veclen, type, null_flag, null_value,
                            out);
}

int UTILcurl(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kCurl, node_data, veclen, type, null_flag, null_value,
                            out);
}

int UTILdiv(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
            const void* null_value, float* out) {
    return call_mesh_method(mi, kt_kernels::kDiv, node_data, veclen, type, null_flag, null_value,
                            out);
}
