// The names under which the object definitions bind the region modules' methods.
#include "platform/base/func_registry.h"
#include "src/gd/roi/roi.h"

namespace {

using RoiMethod = int (*)(OMobj_id, int, int);

struct RoiNamed {
    // A method with any other signature fails to compile here, since function pointer types do not
    // convert implicitly.
    RoiMethod fn;
    const char* name;
};

// Each name is typed apart from its function, so the compiler cannot catch a mismatch: rename both
// halves together.
constexpr RoiNamed kRoiMethods[] = {
    {GDroi2d_cont_create, "GDroi2d_cont_create"},
    {GDroi2d_cont_update, "GDroi2d_cont_update"},
    {GDroi2d_cont_delete, "GDroi2d_cont_delete"},
    {GDroi2d_click_create, "GDroi2d_click_create"},
    {GDroi2d_click_update, "GDroi2d_click_update"},
    {GDroi2d_click_delete, "GDroi2d_click_delete"},
    {GDmap2d_ss_update, "GDmap2d_ss_update"},
    {GDdraw2d_cursor_create, "GDdraw2d_cursor_create"},
    {GDdraw2d_cursor_update, "GDdraw2d_cursor_update"},
    {GDdraw2d_cursor_delete, "GDdraw2d_cursor_delete"},
    {GDedit_mesh_create, "GDedit_mesh_create"},
    {GDedit_mesh_update, "GDedit_mesh_update"},
    {GDedit_mesh_delete, "GDedit_mesh_delete"},
    {GDvector2raster_update, "GDvector2raster_update"},
};

}  // namespace

int GDroi_register() {
    int ok = 1;
    // A failure clears the result but does not end the loop: if the third entry fails, the
    // remaining eleven are still tried and 0 is returned.
    for (const RoiNamed& m : kRoiMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
