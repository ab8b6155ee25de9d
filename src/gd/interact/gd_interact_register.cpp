// The interaction modules' methods, registered by name, and the trackball's roll handed to the
// scene core.
#include <iterator>

#include "platform/base/func_registry.h"
#include "src/gd/interact/gd_interact.h"

namespace {

// Ties the interaction modules to the object manager: a table pairs each update or delete method
// with the name it is registered under, and GDinteract_register hands that table over in one call.
const OMnamed_func kInteractMethods[] = {
    {OMgeneric(GDtrack_edit_update), "GDtrack_edit_update"},
    {OMgeneric(GDtrack_edit_delete), "GDtrack_edit_delete"},
    {OMgeneric(GDpick_process_update), "GDpick_process_update"},
    {OMgeneric(GDobj_sel_update), "GDobj_sel_update"},
    {OMgeneric(GDobj_sel_delete), "GDobj_sel_delete"},
    {OMgeneric(GDview_edit_update), "GDview_edit_update"},
    {OMgeneric(GDobj_edit_update), "GDobj_edit_update"},
    {OMgeneric(GDmodes_edit_update), "GDmodes_edit_update"},
    {OMgeneric(GDtexture_edit_update), "GDtexture_edit_update"},
    {OMgeneric(GDlinfo_edit_update), "GDlinfo_edit_update"},
    {OMgeneric(GDlight_edit_update), "GDlight_edit_update"},
    {OMgeneric(GDxform_edit_update), "GDxform_edit_update"},
    {OMgeneric(GDcamera_edit_update), "GDcamera_edit_update"},
    {OMgeneric(GDprops_edit_update), "GDprops_edit_update"},
};

}  // namespace

// The trackball's roll is installed first and whatever the registration gives; the result speaks
// for the names alone. The count comes from the table itself, so a new method needs only its row
// there.
int GDinteract_register() {
    GDtrack_install_roll();
    return OMadd_named_funcs_family(kInteractMethods, static_cast<int>(std::size(kInteractMethods)),
                                    OM_FUNC_METHOD);
}
