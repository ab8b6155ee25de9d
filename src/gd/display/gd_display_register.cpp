// The names under which the object definitions bind the view's event, palette and pick
// methods, the output objects' methods and the small display modules.
#include "platform/base/func_registry.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_view.h"

namespace {

// The palette method runs as any method does, with the event mask and sequence number.
int update_virtpal_method(OMobj_id view, int, int) {
    return GDview_update_virtpal(view);
}

using Method = int (*)(OMobj_id, int, int);

struct Named {
    Method fn;
    const char* name;
};

constexpr Named kMethods[] = {
    {GDview_event, "GDview_event"},
    {update_virtpal_method, "GDview_update_virtpal"},
    {GDview_pick, "GDview_pick"},
    {GDfield_output_create, "GDfield_output_create"},
    {GDfield_output_update, "GDfield_output_update"},
    {GDfield_output_delete, "GDfield_output_delete"},
    {GDfile_output_create, "GDfile_output_create"},
    {GDfile_output_update, "GDfile_output_update"},
    {GDfile_output_delete, "GDfile_output_delete"},
    {DrawCursor, "DrawCursor"},
    {DrawCursor_delete, "DrawCursor_delete"},
    {Doodle, "Doodle"},
    {Doodle_delete, "Doodle_delete"},
    {GDview_selector_update, "GDview_selector_update"},
    {GDview_creator_create, "GDview_creator_create"},
    {GDview_creator_destroy, "GDview_creator_destroy"},
    {GDview_creator_view_update, "GDview_creator_view_update"},
    {GDdisplay_image, "GDdisplay_image"},
    {Read_USCounties, "Read_USCounties"},
    {GDminmax_update, "GDminmax_update"},
    {GDvol_minmax_update, "GDvol_minmax_update"},
    {GDminmaxArr_update, "GDminmaxArr_update"},
};

}  // namespace

int GDdisplay_register_funcs() {
    int ok = 1;
    for (const Named& m : kMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
