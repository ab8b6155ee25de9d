#include "src/modules/modules_register.h"

#include <iterator>

#include "platform/base/func_registry.h"
#include "src/modules/modules.h"

namespace {

const OMnamed_func kMethods[] = {
    {OMgeneric(DViso_update), "DViso_update"},
    {OMgeneric(DVcut_update), "DVcut_update"},
    {OMgeneric(DVisoline_update), "DVisoline_update"},
    {OMgeneric(DVnmap_update), "DVnmap_update"},
    {OMgeneric(DVsolid_contour_update), "DVsolid_contour_update"},
    // Outlines, axes, combined sets and transforms.
    {OMgeneric(DVbounds_update), "DVbounds_update"},
    {OMgeneric(DVaxis_update), "DVaxis_update"},
    {OMgeneric(DV_ARRcombine_sets_update), "DV_ARRcombine_sets_update"},
    {OMgeneric(DVconcat_xform_update), "DVconcat_xform_update"},
    {OMgeneric(DVinvert_xform_update), "DVinvert_xform_update"},
    {OMgeneric(DVxform_coord_update), "DVxform_coord_update"},
};

}  // namespace

int KTmodules_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
