// The names under which the object definitions find this area's conversion functions: the
// render and pick methods the cell-set types name in their "render" and "pick" values.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_cell_set.h"
#include "src/gd/convert/gd_convert.h"

int GDconv_register_cell_sets() {
    const OMnamed_func funcs[] = {
        {OMgeneric(GDdraw_point_cells), "GDdraw_point_cells"},
        {OMgeneric(GDdraw_line_cells), "GDdraw_line_cells"},
        {OMgeneric(GDdraw_polyline_cells), "GDdraw_polyline_cells"},
        {OMgeneric(GDdraw_polytri_cells), "GDdraw_polytri_cells"},
        {OMgeneric(GDdraw_tri_cells), "GDdraw_tri_cells"},
        {OMgeneric(GDdraw_quad_cells), "GDdraw_quad_cells"},
        {OMgeneric(GDdraw_polyh_cells), "GDdraw_polyh_cells"},
        {OMgeneric(GDdraw_line2_cells), "GDdraw_line2_cells"},
        {OMgeneric(GDdraw_tri2_cells), "GDdraw_tri2_cells"},
        {OMgeneric(GDdraw_quad2_cells), "GDdraw_quad2_cells"},
        {OMgeneric(GDpick_line2_cells), "GDpick_line2_cells"},
        {OMgeneric(GDpick_tri2_cells), "GDpick_tri2_cells"},
        {OMgeneric(GDpick_quad2_cells), "GDpick_quad2_cells"},
    };
    return OMadd_named_funcs(funcs, static_cast<int>(sizeof funcs / sizeof funcs[0])) == 1 ? 1 : 0;
}
