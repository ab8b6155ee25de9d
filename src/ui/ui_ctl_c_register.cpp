/*
 * Registers the dial and push button update methods by name, trying each entry even after a
 * failure and returning 0 if one failed.
 */
#include "src/ui/ui_ctl_c_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/ui_button.h"
#include "src/ui/ui_dial.h"

int UIctl_c_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
    static const Named kMethods[] = {
        {&UIdialUpdate, "UIdialUpdate"},
        {&UIbuttonUpdate, "UIbuttonUpdate"},
    };
    int ok = 1;
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
