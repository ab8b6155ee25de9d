/*
 * Makes the update methods of this folder's modules known to the object manager by name. The
 * included headers declare the functions, one constant table pairs each function with its name as
 * text, and a single call hands the whole table over. No update method runs here: the code only
 * takes their addresses. A new method therefore needs a declaration in one of these headers and an
 * entry in the table, and nothing else in this code changes.
 */
#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/st_color.h"
#include "src/dv/tailed_advect.h"
#include "src/dv/time_advect.h"
#include "src/dv/scene_tree.h"
#include "src/dv/axis.h"
#include "src/dv/value_texts.h"
#include "src/dv/xform_file.h"
#include "src/dv/xform_modules.h"
#include "src/dv/field_tools.h"
#include "src/dv/lic_texture.h"
#include "src/dv/voxel_scatter.h"
#include "src/dv/panel_actions.h"
#include "src/dv/viewer_defaults.h"

namespace {

// Each entry holds a function, passed through OMgeneric so that all fit one element type, and the
// text it is registered under. The compiler checks that the function exists but cannot check the
// text, so when a function is renamed its string has to be considered separately: code that looks
// the method up by the old text depends on it. In every entry the two are spelled alike. The names
// share no common prefix, for example crt_line_update and KTDVaxis_update, so none can be derived
// by a rule. The table has static storage, so pointers to it stay valid after the registration
// call returns.
const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
    {OMgeneric(KTtailed_advect_update), "KTtailed_advect_update"},
    {OMgeneric(KTtime_advect_func), "KTtime_advect_func"},
    {OMgeneric(KTtime_advect_time_data_func), "KTtime_advect_time_data_func"},
    {OMgeneric(KTStColorStartPointUpdate), "KTStColorStartPointUpdate"},
    {OMgeneric(KTStColorEditCoordValue), "KTStColorEditCoordValue"},
    {OMgeneric(KTStColorSetNodeDataUpdate), "KTStColorSetNodeDataUpdate"},
    {OMgeneric(KTset_ecoprintobj_update), "KTset_ecoprintobj_update"},
    {OMgeneric(KTset_props_update), "KTset_props_update"},
    {OMgeneric(KTset_cache_size_update), "KTset_cache_size_update"},
    {OMgeneric(KTset_altobj_update), "KTset_altobj_update"},
    {OMgeneric(KTget_extent_update), "KTget_extent_update"},
    {OMgeneric(KTget_key_xform_update), "KTget_key_xform_update"},
    {OMgeneric(KTGDobj_sel_update), "KTGDobj_sel_update"},
    {OMgeneric(KTGDobj_sel_delete), "KTGDobj_sel_delete"},
    {OMgeneric(KTmirror_objects_update), "KTmirror_objects_update"},
    {OMgeneric(KTmirror_objects_select_change_names), "KTmirror_objects_select_change_names"},
    {OMgeneric(KTmirror_objects_select_change_select), "KTmirror_objects_select_change_select"},
    {OMgeneric(KTmirror_objects_select_all_items), "KTmirror_objects_select_all_items"},
    {OMgeneric(KTmirror_objects_change_mirror), "KTmirror_objects_change_mirror"},
    {OMgeneric(KTobjname_select_update1), "KTobjname_select_update1"},
    {OMgeneric(KTobjname_select_update2), "KTobjname_select_update2"},
    {OMgeneric(KTmodes_select_update1), "KTmodes_select_update1"},
    {OMgeneric(KTmodes_select_update2), "KTmodes_select_update2"},
    {OMgeneric(KTgen_sphere_update), "KTgen_sphere_update"},
    {OMgeneric(KTGDwrite_xform_update), "KTGDwrite_xform_update"},
    {OMgeneric(KTGDread_xform_update), "KTGDread_xform_update"},
    {OMgeneric(KTGDmview_xfmfile_update), "KTGDmview_xfmfile_update"},
    {OMgeneric(KLTVconcat_scale_update), "KLTVconcat_scale_update"},
    {OMgeneric(KTDVaxis_update), "KTDVaxis_update"},
    {OMgeneric(KTset_bypick_update), "KTset_bypick_update"},
    {OMgeneric(KTset_byvec_update), "KTset_byvec_update"},
    {OMgeneric(KTset_xyz_vec_update), "KTset_xyz_vec_update"},
    {OMgeneric(KTset_local_update), "KTset_local_update"},
    {OMgeneric(KTset_local_axis_xform_update), "KTset_local_axis_xform_update"},
    {OMgeneric(KTGDxform_edit_update), "KTGDxform_edit_update"},
    {OMgeneric(KTvalue_texts_update), "KTvalue_texts_update"},
    {OMgeneric(princStrVec_comp_func), "princStrVec_comp_func"},
    {OMgeneric(stress_glyph_func), "stress_glyph_func"},
    {OMgeneric(JacobiTransVec_comp_func), "JacobiTransVec_comp_func"},
    {OMgeneric(KTDVdownsize_update), "KTDVdownsize_update"},
    {OMgeneric(KTDVdownsize_unif_update), "KTDVdownsize_unif_update"},
    {OMgeneric(KTDVdownsize_rect_update), "KTDVdownsize_rect_update"},
    {OMgeneric(crt_line_update), "crt_line_update"},
    {OMgeneric(KTextr_vector_update), "KTextr_vector_update"},
    {OMgeneric(lic_texture_func), "lic_texture_func"},
    {OMgeneric(scatuniADD_update), "scatuniADD_update"},
    {OMgeneric(KTDVUISetUserMinMax_user_min), "KTDVUISetUserMinMax_user_min"},
    {OMgeneric(KTDVUISetUserMinMax_user_max), "KTDVUISetUserMinMax_user_max"},
    {OMgeneric(KTDVUISetUserMinMax_field_min), "KTDVUISetUserMinMax_field_min"},
    {OMgeneric(KTDVUISetUserMinMax_field_max), "KTDVUISetUserMinMax_field_max"},
    {OMgeneric(KTDVUISetUserMinMax_fit_data), "KTDVUISetUserMinMax_fit_data"},
    {OMgeneric(KTDVUISetUserMinMax_fit), "KTDVUISetUserMinMax_fit"},
    {OMgeneric(KTDVUISetUserMinMax_middle), "KTDVUISetUserMinMax_middle"},
    {OMgeneric(KTSetOptionboxItemsUserUpdateFunc), "KTSetOptionboxItemsUserUpdateFunc"},
    {OMgeneric(KTSetOptionboxItemsParamUpdateFunc), "KTSetOptionboxItemsParamUpdateFunc"},
    {OMgeneric(Change_s2tOut_update), "Change_s2tOut_update"},
    {OMgeneric(KTDVxdr_check_update), "KTDVxdr_check_update"},
    {OMgeneric(KTGDget_window_default_update), "KTGDget_window_default_update"},
    {OMgeneric(KTGDset_window_default_update), "KTGDset_window_default_update"},
    {OMgeneric(KTGDcall_window_default_update), "KTGDcall_window_default_update"},
    {OMgeneric(set_default_window), "set_default_window"},
};

}  // namespace

// The entry count comes from the array itself, so an added or removed line needs no number
// changed. OM_FUNC_METHOD is given once for the whole table, which means that only functions to be
// registered as methods belong in it. The call's result is returned unchanged, so the caller has
// to test it to notice a failed registration.
int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
