// The names under which the object definitions find this area's conversion functions: the
// render and pick methods of volumes, mesh arrays and tiled volumes, and the pick methods of
// structured meshes.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_volume.h"

namespace {

struct VolNamed {
    GDfield_method fn;
    const char* name;
};

constexpr VolNamed kVolMethods[] = {
    {GDdraw_volume, "GDdraw_volume"},
    {GDpick_volume, "GDpick_volume"},
    {GDpick_mesh, "GDpick_mesh"},
    {GDpick_mesh_unif, "GDpick_mesh_unif"},
    {GDdraw_mesh_array, "GDdraw_mesh_array"},
    {GDpick_mesh_array, "GDpick_mesh_array"},
    {GDdraw_volume_tiled, "GDdraw_volume_tiled"},
    {GDpick_volume_tiled, "GDpick_volume_tiled"},
};

}  // namespace

int GDconv_register_volume() {
    int ok = 1;
    for (const VolNamed& m : kVolMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
