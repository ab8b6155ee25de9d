// The 2-D cursor: a cross-hair drawn in exclusive-or over a view while the pointer is pressed,
// dragged and released, and the picked position written as a one-point mesh in a graphics
// object's coordinates.
#include <cstdint>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/roi/roi.h"
#include "src/gd/roi/roi_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

using namespace kt_roi;

namespace {

// Draws a cross-hair at the pointer of a view and turns the pointer's pixel into a point mesh.
// Each update reads the module's inputs into this state, draws inside a push and pop of the
// graphics stack, and keeps the cross just drawn as the previous one for the next event. On
// release, or on each update when immed is set, the pixel is mapped through the inverse object
// matrix and written to out_mesh. Without the state held under local_ptr, update returns 0 and
// draws nothing.
struct DrawCursorData {
    GDview* view = nullptr;
    GDcamera* camera = nullptr;
    GDobject* object = nullptr;
    int win_width = 0;
    int win_height = 0;
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    int x = 0;
    int y = 0;
    GDcross now{};
    GDcross previous{};
    int state = 0;
    int immed = 0;
    int mode = 0;
    int size = 10;
    int thickness = 0;
};

// The view, camera, state, x and y are required, and obj_in must exist as a subobject though it
// may refer to nothing, which leaves the object null. The rest fall back to defaults: white, size
// 10, and 0 for immed, mode and thickness.
bool cursor_inputs(OMobj_id module, DrawCursorData& d) {
    GDview* v = view_of(module, "view_in");
    if (!v) return false;
    OMobj_id cam = OMnull_obj;
    if (GDget_refer_db(module, "cam_in", &cam) <= 0) return false;
    GDcamera* c = camera_of(cam);
    if (!c) {
        ERRerror("GDdraw2d_cursor_get_inputs", 0, ERR_ERROR, "Can't get camera information");
        return false;
    }
    if (OMis_null_obj(OMfind_subobj(module, OMstr_to_name("obj_in"), 0))) return false;
    OMobj_id obj = OMnull_obj;
    GDobject* o = nullptr;
    if (GDget_refer_db(module, "obj_in", &obj) > 0) o = GDlocal<GDobject>(obj, GDobject_create);
    int state = 0, x = 0, y = 0;
    if (!GDget_int_val(module, "state", &state) || !GDget_int_val(module, "x", &x) ||
        !GDget_int_val(module, "y", &y))
        return false;
    // Nothing is stored until the required inputs have all been read, so a failed read leaves the
    // values of the last good update whole.
    d.view = v;
    d.camera = c;
    d.object = o;
    d.win_width = v->window_info->width;
    d.win_height = v->window_info->height;
    d.state = state;
    d.x = x;
    d.y = y;
    if (!GDget_int_val(module, "immed", &d.immed)) d.immed = 0;
    if (!GDget_int_val(module, "mode", &d.mode)) d.mode = 0;
    if (!GDget_int_val(module, "size", &d.size)) d.size = 10;
    if (!GDget_int_val(module, "thickness", &d.thickness)) d.thickness = 0;
    const char* names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i)
        if (!GDget_float_val(module, names[i], &d.rgb[i])) d.rgb[i] = 1.0f;
    return true;
}

bool cursor_fail(const char* text) {
    ERRerror("GDdraw2d_write_points", 0, ERR_ERROR, text);
    return false;
}

bool write_point(OMobj_id module, const float xy[2]) {
    const OMobj_id mesh = kt::om::Params(module).find("out_mesh");
    if (OMis_null_obj(mesh)) return false;
    if (FLDset_nspace(mesh, 2) != 1) return cursor_fail("Can't write nspace");
    if (FLDset_nnodes(mesh, 1) != 1) return cursor_fail("Can't write nnodes");
    float coord[2] = {xy[0], xy[1]};
    if (FLDset_coord(mesh, coord, 2, OM_SET_ARRAY_COPY) != 1)
        return cursor_fail("Can't write coordinates");
    Matr4 identity;
    MATmat4_identity(identity);
    FLDset_xform(mesh, &identity[0][0]);
    const OMobj_id sets = OMfind_subobj(mesh, OMstr_to_name("cell_set"), 0);
    // Cell sets left by an earlier write are reset first, so that the mesh ends with the one set
    // made below.
    if (!OMis_null_obj(sets)) OMreset_obj(sets);
    if (FLDset_ncell_sets(mesh, 1) != 1) return cursor_fail("Can't write ncell sets");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(mesh, 0, &set) != 1) return cursor_fail("Can't get cell set id");
    if (FLDset_cell_set(set, "Point") != 1) return cursor_fail("Can't set cell type");
    if (FLDset_ncells(set, 1) != 1) return cursor_fail("Can't set number of points");
    int64_t* conn = nullptr;
    int64_t size = 0;
    if (FLDget_node_connect(set, &conn, &size, OM_GET_ARRAY_WR) != 1 || !conn || size < 1) {
        if (conn) ARRfree(conn);
        return cursor_fail("Can't get cell set connectivity");
    }
    // The mesh has one node, so its one point cell refers to node 0.
    conn[0] = 0;
    ARRfree(conn);
    return true;
}

}  // namespace

int GDdraw2d_cursor_create(OMobj_id module, int, int) {
    return create_state<DrawCursorData>(module);
}

int GDdraw2d_cursor_delete(OMobj_id module, int, int) {
    return delete_state<DrawCursorData>(module);
}

int GDdraw2d_cursor_update(OMobj_id module, int, int) {
    DrawCursorData* d = kt::om::ObjectState<DrawCursorData>(module, "local_ptr").get();
    if (!d) return 0;
    if (!cursor_inputs(module, *d)) return 1;
    GDview* v = d->view;
    GDstack_push(v);
    GDstate_set_color(v, d->rgb);
    GDstate_set_line_width(v, d->thickness);
    GDstate_set_draw_mode(v, 1);
    GDstate_set_drawable(v, 1);
    // A nonzero mode bounds the arms by size: a pointer at 100, 50 with size 10 gives a cross from
    // 90, 40 to 110, 60. Mode 0 runs the arms over the whole window.
    if (d->mode != 0)
        d->now =
            GDcross{d->x, d->y, d->x - d->size, d->y - d->size, d->x + d->size, d->y + d->size};
    else
        d->now = GDcross{d->x, d->y, 0, 0, d->win_width, d->win_height};
    if (!GDcross_event(v, d->state, d->previous, d->now))
        ERRerror("GDdraw_cursor_update", 0, ERR_ERROR, "Unsupported event");
    // Saved only after the event has been handed both crosses; saving it earlier would lose the
    // position of the cross last drawn.
    d->previous = d->now;
    GDstack_pop(v);
    // Moves are only drawn unless immed is set; state 3, the release, writes the point in either
    // case.
    if (d->immed != 0 || d->state == 3) {
        float inverse[16];
        device_to_object(v, d->camera, d->object, inverse);
        const int16_t screen[2] = {px16(d->x), px16(d->y)};
        float xy[2] = {0.0f, 0.0f};
        GDmap2d_screen_to_world(d->camera, inverse, 1, screen, xy);
        // The result is not passed on: update returns 1 whether or not the mesh could be written.
        write_point(module, xy);
    }
    return 1;
}
