#include "src/ui/ui_menus_register.h"

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/ui/ui_default_shells.h"
#include "src/ui/ui_menus.h"

int UImenus_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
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
    };
    int ok = 1;
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
