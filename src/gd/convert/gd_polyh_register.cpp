// The names under which the object definitions find this area's conversion functions: the
// render and pick methods of unstructured fields and of 3D structured meshes shown through
// their faces, and the pick methods of linear cell sets.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"

int GDconv_register_polyh() {
    struct Named {
        GDcell_set_pick fn;
        const char* name;
    };
    const Named cell_picks[] = {
        {GDpick_point_cells, "GDpick_point_cells"},
        {GDpick_line_cells, "GDpick_line_cells"},
        {GDpick_polyline_cells, "GDpick_polyline_cells"},
        {GDpick_polytri_cells, "GDpick_polytri_cells"},
        {GDpick_tri_cells, "GDpick_tri_cells"},
        {GDpick_quad_cells, "GDpick_quad_cells"},
        {GDpick_polyh_cells, "GDpick_polyh_cells"},
    };
    int ok = 1;
    for (const Named& n : cell_picks)
        if (OMadd_named_func(n.fn, n.name) != 1) ok = 0;
    struct NamedField {
        GDfield_method fn;
        const char* name;
    };
    const NamedField fields[] = {
        {GDdraw_polyh, "GDdraw_polyh"},
        {GDpick_polyh, "GDpick_polyh"},
        {GDdraw_struct_3d, "GDdraw_struct_3d"},
        {GDpick_struct_3d, "GDpick_struct_3d"},
    };
    for (const NamedField& n : fields)
        if (OMadd_named_func(n.fn, n.name) != 1) ok = 0;
    return ok;
}
