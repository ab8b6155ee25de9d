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
    // Cell and slice modules.
    {OMgeneric(DVorthoslice_update), "DVorthoslice_update"},
    {OMgeneric(DVorthoslice_unif_update), "DVorthoslice_unif_update"},
    {OMgeneric(DVorthoslice_rect_update), "DVorthoslice_rect_update"},
    {OMgeneric(DVext_face_update), "DVext_face_update"},
    {OMgeneric(DVext_edge_update), "DVext_edge_update"},
    {OMgeneric(DVseparate_cells_update), "DVseparate_cells_update"},
    {OMgeneric(DVcell_centres_update), "DVcell_centres_update"},
    {OMgeneric(DVcell_to_node_update), "DVcell_to_node_update"},
};

}  // namespace

int KTmodules_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
