#include "src/dv/dv_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/dv/cmap_file.h"
#include "src/dv/dmap2image.h"
#include "src/dv/axis.h"
#include "src/dv/value_texts.h"
#include "src/dv/xform_file.h"
#include "src/dv/xform_modules.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(KTDmap2Image_update), "KTDmap2Image_update"},
    {OMgeneric(KTDVsave_cmap_update), "KTDVsave_cmap_update"},
    {OMgeneric(KTDVload_cmap_update), "KTDVload_cmap_update"},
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
};

}  // namespace

int KTdv_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
