// The names under which the object definitions find this area's conversion functions: the
// render methods of structured meshes ("render" of Mesh_Struct, Mesh_Unif and Mesh_Rect).
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"

namespace {

struct MeshNamed {
    GDfield_method fn;
    const char* name;
};

constexpr MeshNamed kMeshMethods[] = {
    {GDdraw_mesh, "GDdraw_mesh"},
    {GDdraw_mesh_unif, "GDdraw_mesh_unif"},
    {GDdraw_mesh_rect, "GDdraw_mesh_rect"},
};

}  // namespace

int GDconv_register_mesh() {
    int ok = 1;
    for (const MeshNamed& m : kMeshMethods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    return ok;
}
