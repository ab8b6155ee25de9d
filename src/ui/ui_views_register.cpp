/*
 * Enters the update, instance and destroy methods of panels, frames, scrolled windows and render
 * views into the registry of named functions, from one table walked in a single pass.
 */
#include "src/ui/ui_views_register.h"

#include "platform/base/func_registry.h"
#include "src/ui/kt_rend_view.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_frame.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_rend_view.h"
#include "src/ui/ui_scrolled.h"

int UIviews_register() {
    using Method = int (*)(OMobj_id, int, int);
    struct Named {
        Method fn;
        const char* name;
    };
    static const Named kMethods[] = {
        {&UIpanelUpdate, "UIpanelUpdate"},
        {&UIframeUpdate, "UIframeUpdate"},
        {&UIscrolledWindowUpdate, "UIscrolledWindowUpdate"},
        {&UIrendViewUpdate, "UIrendViewUpdate"},
        {&KTUIrendViewInstance, "KTUIrendViewInstance"},
        {&KTUIrendViewUpdate, "KTUIrendViewUpdate"},
        {&UIwindDestroy, "UIwindDestroy"},
    };
    int ok = 1;
    // A refused entry does not end the loop: the methods after it are still registered, and the
    // result is 0.
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
