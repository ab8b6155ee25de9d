/*
 * Keeps one table of choice control, command label and value module functions, and both hands it
 * out for reading and registers it by name. The two functions share the table, so a new entry
 * appears in both.
 */
#include "src/ui/ui_ctl_b_register.h"

#include "src/ui/kt_value_modules.h"
#include "src/ui/ui_combo_box.h"
#include "src/ui/ui_command_labels.h"
#include "src/ui/ui_lists.h"
#include "src/ui/ui_option_boxes.h"
#include "src/ui/ui_option_menu.h"

namespace {

const OMnamed_func kChoiceFuncs[] = {
    {OMgeneric(UIradioBoxUpdate), "UIradioBoxUpdate"},
    {OMgeneric(UIoptionBoxUpdate), "UIoptionBoxUpdate"},
    {OMgeneric(UIoptionMenuUpdate), "UIoptionMenuUpdate"},
    {OMgeneric(UIlistUpdate), "UIlistUpdate"},
    {OMgeneric(UImultiListUpdate), "UImultiListUpdate"},
    {OMgeneric(UIcomboBoxUpdate), "UIcomboBoxUpdate"},
    {OMgeneric(UIcomboBoxInstance), "UIcomboBoxInstance"},
    {OMgeneric(KTUIcomboBoxUpdate), "KTUIcomboBoxUpdate"},
    {OMgeneric(KTUIcomboBoxInstance), "KTUIcomboBoxInstance"},
    {OMgeneric(label_cmd), "label_cmd"},
    {OMgeneric(KTUISetvalMinMaxUpdate), "KTUISetvalMinMaxUpdate"},
    {OMgeneric(KTsleep_update), "KTsleep_update"},
    {OMgeneric(KTset_param_update), "KTset_param_update"},
};

}  // namespace

// The view points into static storage, so it stays valid after the call.
std::span<const OMnamed_func> UIchoice_funcs() {
    return kChoiceFuncs;
}

int UIchoice_register() {
    // The count comes from the table itself and follows added entries.
    return OMadd_named_funcs(kChoiceFuncs, static_cast<int>(std::size(kChoiceFuncs)));
}
