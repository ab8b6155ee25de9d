#include "src/ui/ui_res_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/ui_appearance.h"

int UIres_register() {
    UIinstallAppearance();
    return OMadd_named_func(&UIcursor_delete, "UIcursor_delete");
}
