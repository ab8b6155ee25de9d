// The names under which the view definitions find the view's methods.
#include "platform/base/func_registry.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Methods get (object, event mask, sequence number); these two need the view alone.
int register_update_virtpal(OMobj_id view, int, int) {
    return GDview_update_virtpal(view);
}

int update_pick_ctrl_method(OMobj_id view, int, int) {
    return GDview_update_pick_ctrl(view);
}

}  // namespace

int GDview_register_funcs() {
    using Method = int (*)(OMobj_id, int, int);
    const struct {
        Method fn;
        const char* name;
    } methods[] = {
        {GDview_update, "GDview_update"},
        {GDview_delete, "GDview_delete"},
        {GDview_event, "GDview_event"},
        {GDview_pick, "GDview_pick"},
        {register_update_virtpal, "GDview_update_virtpal"},
        {update_pick_ctrl_method, "GDview_update_pick_ctrl"},
    };
    int ok = 1;
    for (const auto& m : methods)
        if (OMadd_named_func_family(OMgeneric(m.fn), m.name, OM_FUNC_METHOD) != 1) ok = 0;
    // The create function that every caller hands GDlocal<GDview>.
    if (OMadd_named_func(GDview_init, "GDview_init") != 1) ok = 0;
    return ok;
}
