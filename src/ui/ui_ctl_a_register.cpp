/*
 * Registers the update methods of five controls under their names, from a table of function and
 * name pairs.
 */
#include "src/ui/ui_ctl_a_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/ui_field.h"
#include "src/ui/ui_label.h"
#include "src/ui/ui_slider.h"
#include "src/ui/ui_text.h"
#include "src/ui/ui_toggle.h"

int UIctl_a_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
    static const Named kMethods[] = {
        {&UIlabelUpdate, "UIlabelUpdate"},
        {&UItoggleUpdate, "UItoggleUpdate"},
        {&UIfieldUpdate, "UIfieldUpdate"},
        {&UItextUpdate, "UItextUpdate"},
        {&UIsliderUpdate, "UIsliderUpdate"},
    };
    int ok = 1;
    // A failed entry clears the result but does not end the loop, so the entries after it are
    // still registered.
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
