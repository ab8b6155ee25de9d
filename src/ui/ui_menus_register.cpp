/*
 * Passes two static tables of functions and names to OMadd_named_func: one for methods taking
 * object, mask and sequence number, the other for functions converted by OMgeneric. The layout
 * editor's installation runs before either table.
 */
#include "src/ui/ui_menus_register.h"

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/ui/ui_default_shells.h"
#include "src/ui/ui_help_opener.h"
#include "src/ui/ui_layout_editor.h"
#include "src/ui/ui_menus.h"
#include "src/ui/ui_template_dialog.h"

int UImenus_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
    // Function and string are separate columns: renaming a function need not change the name it is
    // registered under, and whatever looks it up by name depends on the string.
    static const Named kMethods[] = {
        {&UIcmdUpdate, "UIcmdUpdate"},
        {&UIcmdDelete, "UIcmdDelete"},
        {&UIoptionUpdate, "UIoptionUpdate"},
        {&UIradioListUpdate, "UIradioListUpdate"},
        {&UIdefault_shell_inst, "UIdefault_shell_inst"},
        {&UIadd_to_list_inst_set, "UIadd_to_list_inst_set"},
        {&AUdefault_shell_create, "AUdefault_shell_create"},
        {&AUtoolbar_update, "AUtoolbar_update"},
        {&AUoption_list_update, "AUoption_list_update"},
        {&UItemplateDialogInstance, "UItemplateDialogInstance"},
        {&UItemplateDialogUpdate, "UItemplateDialogUpdate"},
        {&UIlayoutEditorUpdate, "UIlayoutEditorUpdate"},
    };
    UIlayoutEditorInstall();
    int ok = 1;
    // A failed entry sets the result to 0 but does not stop the loop, so the remaining names are
    // still registered.
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    // The help opener's type binding.
    static const OMnamed_func kHelpOpener[] = {
        {OMgeneric(&Keltrova_KTmime__inst), "Keltrova_KTmime__inst"},
        {OMgeneric(&Keltrova_KTmime__free), "Keltrova_KTmime__free"},
        {OMgeneric(&Keltrova_KTmime__update__stub), "Keltrova_KTmime__update__stub"},
        {OMgeneric(&Keltrova_KTmime__update_hpc__stub), "Keltrova_KTmime__update_hpc__stub"},
    };
    for (const OMnamed_func& entry : kHelpOpener)
        if (OMadd_named_func(entry.func, entry.name) != 1) ok = 0;
    return ok;
}
