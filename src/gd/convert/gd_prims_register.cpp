// The names under which the object definitions find this area's conversion functions: the
// view definitions bind the hit tests as their "pick_*" functions.
#include "platform/base/func_registry.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_image_util.h"
#include "src/gd/scene/gd_render_ops.h"

int GDconv_register_prims() {
    int ok = 1;
    auto add = [&ok](GDprim_op fn, const char* name) {
        if (GDadd_render_op(fn, name) != 1) ok = 0;
    };
    add(GDpick_points, "GDpick_points");
    add(GDpick_spheres, "GDpick_spheres");
    add(GDpick_lines, "GDpick_lines");
    add(GDpick_polyline, "GDpick_polyline");
    add(GDpick_polytri, "GDpick_polytri");
    add(GDpick_tris, "GDpick_tris");
    add(GDpick_wiretris, "GDpick_wiretris");
    add(GDpick_quads, "GDpick_quads");
    add(GDpick_wirequads, "GDpick_wirequads");
    add(GDpick_polygon, "GDpick_polygon");
    add(GDpick_image, "GDpick_image");
    return ok;
}
