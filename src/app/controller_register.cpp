// The registration of this area's entry points by name.
#include <iterator>

#include "platform/base/func_registry.h"
#include "src/app/app_methods.h"
#include "src/app/controller_ui.h"
#include "src/app/tools_menu.h"

namespace {

// Pairs each method with the name that V text binds it by, as in run(...) = "KTcontroller_menu" in
// the menu group, so a renamed function needs its string and those texts changed together.
// KTjournal_menu is added separately, by add_journal_menu.
const OMnamed_func kMethods[] = {
    {OMgeneric(KTmethod_attach), "KTmethod_attach"},
    {OMgeneric(KTmethod_detach), "KTmethod_detach"},
    {OMgeneric(KTmethod_check_needs), "KTmethod_check_needs"},
    {OMgeneric(KTmethod_arrange), "KTmethod_arrange"},
    {OMgeneric(KTcontroller_menu), "KTcontroller_menu"},
    {OMgeneric(KTcontroller_recent), "KTcontroller_recent"},
    {OMgeneric(KTcontroller_error_relay), "KTcontroller_error_relay"},
    {OMgeneric(KTcontroller_load_appl), "KTcontroller_load_appl"},
    {OMgeneric(KTcontroller_tools), "KTcontroller_tools"},
};

}  // namespace

int KTcontroller_register() {
    // The count comes from the table itself, so a new row needs no other change here.
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
