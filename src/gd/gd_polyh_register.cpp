// The names under which the object definitions find this area's conversion functions: the
// render and pick methods of unstructured fields and of 3D structured meshes shown through
// their faces, and the pick methods of linear cell sets.
#include "platform/base/func_registry.h"
#include "src/gd/gd_convert.h"
#include "src/gd/gd_geom.h"

int GDconv_register_polyh() {
    int ok = 1;
    if (OMadd_named_func(GDpick_struct_3d, "GDpick_struct_3d") != 1) ok = 0;
    return ok;
}
