/*
 * Makes the field visualisation modules reachable by name: a constant table pairs each update
 * function with a text name, and one function passes the whole table to the object manager's
 * registry in a single call. The workers behind the update functions are not entered, since they
 * are called directly from C++. Nothing here runs a module or keeps state that changes.
 */
#include "src/modules/modules_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/modules/modules.h"

namespace {

// One row per method: the function, then the name it is looked up by. The string is separate from
// the C++ identifier, so renaming a function leaves the registered name alone, while editing the
// string changes what callers must ask for. Every function listed takes (obj, event_mask, seq) and
// returns int; keep to that signature in new rows. A declaration in modules.h registers nothing by
// itself: DV_ARRorthoslice_update, for example, is declared there but has no row.
const OMnamed_func kMethods[] = {
    {OMgeneric(DViso_update), "DViso_update"},
    {OMgeneric(DVcut_update), "DVcut_update"},
    {OMgeneric(DVisoline_update), "DVisoline_update"},
    {OMgeneric(DVnmap_update), "DVnmap_update"},
    {OMgeneric(DVsolid_contour_update), "DVsolid_contour_update"},
    // flow
    {OMgeneric(DVstream_update), "DVstream_update"},
    {OMgeneric(DVadvect_update), "DVadvect_update"},
    {OMgeneric(DVscat_to_unif_update), "DVscat_to_unif_update"},
    // plane and box filters
    {OMgeneric(DVplane_crop_update), "DVplane_crop_update"},
    {OMgeneric(DVplane_distance_update), "DVplane_distance_update"},
    {OMgeneric(DVcontour_update), "DVcontour_update"},
    {OMgeneric(DVcrop_update), "DVcrop_update"},
    {OMgeneric(DVcrop_unif_update), "DVcrop_unif_update"},
    {OMgeneric(DVcrop_rect_update), "DVcrop_rect_update"},
    {OMgeneric(DVexcavate_brick3d_update), "DVexcavate_brick3d_update"},
    // sampling and glyphs
    {OMgeneric(DVprobe_update), "DVprobe_update"},
    {OMgeneric(DVinterp_data_update), "DVinterp_data_update"},
    {OMgeneric(DVinterp_cell_data_update), "DVinterp_cell_data_update"},
    {OMgeneric(DVintegr_vol_update), "DVintegr_vol_update"},
    {OMgeneric(DVglyph_update), "DVglyph_update"},
    {OMgeneric(DVgeo_glyph_update), "DVgeo_glyph_update"},
    // Outlines, axes, combined sets and transforms.
    {OMgeneric(DVbounds_update), "DVbounds_update"},
    {OMgeneric(DVaxis_update), "DVaxis_update"},
    {OMgeneric(DV_ARRcombine_sets_update), "DV_ARRcombine_sets_update"},
    {OMgeneric(DVconcat_xform_update), "DVconcat_xform_update"},
    {OMgeneric(DVinvert_xform_update), "DVinvert_xform_update"},
    {OMgeneric(DVxform_coord_update), "DVxform_coord_update"},
    // Arithmetic and routing group.
    {OMgeneric(DVdata_math_update), "DVdata_math_update"},
    {OMgeneric(DVcoord_math_update), "DVcoord_math_update"},
    {OMgeneric(DVcell_data_math_update), "DVcell_data_math_update"},
    {OMgeneric(DVclamp_update), "DVclamp_update"},
    {OMgeneric(DVextr_vector_update), "DVextr_vector_update"},
    {OMgeneric(DVextr_scalar_update), "DVextr_scalar_update"},
    {OMgeneric(DVextr_cell_comp_update), "DVextr_cell_comp_update"},
    {OMgeneric(DVcomb_comp_update), "DVcomb_comp_update"},
    {OMgeneric(DVreset_minmax_update), "DVreset_minmax_update"},
    {OMgeneric(DVset_minmax_update), "DVset_minmax_update"},
    {OMgeneric(DVnode_data_labels_update), "DVnode_data_labels_update"},
    {OMgeneric(DVcell_data_labels_update), "DVcell_data_labels_update"},
    {OMgeneric(DVcell_labels_update), "DVcell_labels_update"},
    {OMgeneric(DVselect_cells_update), "DVselect_cells_update"},
    {OMgeneric(DVfld_match_update), "DVfld_match_update"},
    // Cell and slice modules.
    {OMgeneric(DVorthoslice_update), "DVorthoslice_update"},
    {OMgeneric(DVorthoslice_unif_update), "DVorthoslice_unif_update"},
    {OMgeneric(DVorthoslice_rect_update), "DVorthoslice_rect_update"},
    {OMgeneric(DVext_face_update), "DVext_face_update"},
    {OMgeneric(DVext_edge_update), "DVext_edge_update"},
    {OMgeneric(DVseparate_cells_update), "DVseparate_cells_update"},
    {OMgeneric(DVcell_centres_update), "DVcell_centres_update"},
    {OMgeneric(DVcell_to_node_update), "DVcell_to_node_update"},
    // Threaded isosurface.
    {OMgeneric(DVmt_iso_update), "DVmt_iso_update"},
    // Threaded cut, streamlines and scattered to uniform.
    {OMgeneric(DVmt_scat_to_unif_update), "DVmt_scat_to_unif_update"},
    {OMgeneric(DVmt_stream_update), "DVmt_stream_update"},
    {OMgeneric(DVmt_cut_update), "DVmt_cut_update"},
};

}  // namespace

// Returns the registry's own result unchanged, so the caller has to check it. The names above are
// entered by this call, so it belongs before the first lookup of them.
int KTmodules_register() {
    // The count comes from the array itself, so a row added or removed needs no other edit.
    // OM_FUNC_METHOD is given once for the whole table, so a function of another kind needs a
    // table and call of its own.
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
