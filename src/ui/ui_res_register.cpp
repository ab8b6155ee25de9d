/*
 * Sets up scale and appearance first, then returns the result of registering the cursor method.
 */
#include "src/ui/ui_res_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/ui_appearance.h"
#include "src/ui/ui_scale_format.h"

int UIres_register() {
    UIinitDisplayScale();
    UIinstallAppearance();
    return OMadd_named_func(&UIcursor_delete, "UIcursor_delete");
}
