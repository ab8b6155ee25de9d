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
    // Arithmetic and routing group.
    {OMgeneric(DVdata_math_update), "DVdata_math_update"},
    {OMgeneric(DVcoord_math_update), "DVcoord_math_update"},
    {OMgeneric(DVcell_data_math_update), "DVcell_data_math_update"},
};

}  // namespace

int KTmodules_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
