// The viewers' own methods: a viewer's window put into the main window's view area, the fit asked
// for from the View menu, a left click that picks and the box that shows what was picked.
#include "src/app/viewer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/object_state.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

namespace {

// A press and release this close together (pixels) are a click, not a drag.
constexpr int kViewerClickSlop = 2;

// Where the left button went down, to tell a click from a drag at its release.
struct ViewerState {
    int press_x = 0;
    int press_y = 0;
    bool pressed = false;
};

bool viewer_changed(OMobj_id obj, const char* path, int seq) {
    const OMobj_id sub = OMfind_str_subobj(obj, path, 1);
    return !OMis_null_obj(sub) && OMchanged(sub, seq) == 1;
}

void viewer_fit(OMobj_id viewer) {
    const OMobj_id camera_id = OMfind_str_subobj(viewer, "Camera", 1);
    const OMobj_id top_id = OMfind_str_subobj(viewer, "Top", 1);
    if (OMis_null_obj(camera_id) || OMis_null_obj(top_id)) return;
    GDcamera* camera = GDlocal<GDcamera>(camera_id, GDcamera_create);
    GDobject* top = GDlocal<GDobject>(top_id, GDobject_create);
    if (!camera || !top) return;
    OMset_state_to_usr(1);
    GDcamera_fit_object(camera, top);
    OMset_state_to_usr(0);
}

void viewer_highlight(OMobj_id viewer);

// A release of the left button where it went down asks the view to pick there, and the box
// shows what it picked.
void viewer_left_button(OMobj_id viewer) {
    const OMobj_id drag = OMfind_str_subobj(viewer, "LeftDrag", 1);
    if (OMis_null_obj(drag)) return;
    const kt::om::Params d(drag);
    const int state = d.get("state", 0), x = d.get("x", 0), y = d.get("y", 0);
    ViewerState* s = kt::om::ObjectState<ViewerState>(viewer, "local_ptr").get_or_make();
    if (!s) return;
    if (state == 1) {
        *s = ViewerState{x, y, true};
        return;
    }
    if (state != 3 || !s->pressed) return;
    s->pressed = false;
    if (std::abs(x - s->press_x) > kViewerClickSlop || std::abs(y - s->press_y) > kViewerClickSlop) return;
    const OMobj_id pick = OMfind_str_subobj(viewer, "pick_ctrl", 1);
    if (OMis_null_obj(pick)) return;
    // One bracket: the view picks once, with the position in place.
    OMpush_ctx(pick, 1, 2, 0);
    const kt::om::Params p(pick);
    p.set("x", x);
    p.set("y", y);
    p.set("event", 1);
    OMpop_ctx(pick);
    // The view's own pick may wait for the end of the event that runs this method; the box needs
    // its result now (a second pick of the same point finds the same object and changes nothing).
    const OMobj_id view = OMfind_str_subobj(viewer, "View", 1);
    if (!OMis_null_obj(view)) GDview_pick(view, 0, 0);
    viewer_highlight(viewer);
}

// The picked object's box: shown for an object of the data or the methods, hidden for the group
// that holds them (a pick that hit nothing) or no object.
void viewer_highlight(OMobj_id viewer) {
    const OMobj_id box = OMfind_str_subobj(viewer, "Highlight", 1);
    const OMobj_id view = OMfind_str_subobj(viewer, "View", 1);
    if (OMis_null_obj(box) || OMis_null_obj(view)) return;
    const OMobj_id picked = kt::om::Params(view).object("picked_obj");
    const OMobj_id top = OMfind_str_subobj(viewer, "Top", 1);
    const kt::om::Params b(box);
    OMobj_id input = OMnull_obj, xform = OMnull_obj;
    if (!OMis_null_obj(picked) && picked != view && picked != top) {
        input = kt::om::Params(picked).object("input");
        xform = kt::om::Params(picked).object("xform");
    }
    OMpush_ctx(box, 1, 2, 0);
    if (OMis_null_obj(input) || OMis_null_obj(xform)) {
        b.set("visible", 0);
    } else {
        OMset_obj_ref(b.find("input"), input, 0);
        OMset_obj_ref(b.find("alt_xform"), xform, 0);
        b.set("visible", 1);
    }
    OMpop_ctx(box);
}

}  // namespace

int KTviewer_instance(OMobj_id viewer, int, int) {
    // On a display whose main window has a view area the viewer's window fills it.
    const OMobj_id area =
        OMfind_str_subobj(OMinst_obj, "Keltrovacontroller.UI.ViewArea.panel", 1);
    const OMobj_id ref = OMfind_str_subobj(viewer, "area", 1);
    if (OMis_null_obj(area) || OMis_null_obj(ref)) return 1;
    if (OMset_obj_ref(ref, area, 0) != 1) return 0;
    const OMobj_id window = OMfind_str_subobj(viewer, "Window", 1);
    if (OMis_null_obj(window)) return 1;
    return OMparse_buffer(window,
                          "width => <-.area.clientWidth; height => <-.area.clientHeight;", 0);
}

bool KTviewer_turn_new_data(OMobj_id viewer) {
    // The turn about the vertical axis (the right side comes forward) and the tilt (the top
    // comes forward), in degrees.
    constexpr float kTurn = -35.0f;
    constexpr float kTilt = 25.0f;
    const OMobj_id camera_id = OMfind_str_subobj(viewer, "Camera", 1);
    const OMobj_id top_id = OMfind_str_subobj(viewer, "Top", 1);
    if (OMis_null_obj(camera_id) || OMis_null_obj(top_id)) return false;
    GDcamera* camera = GDlocal<GDcamera>(camera_id, GDcamera_create);
    GDobject* top = GDlocal<GDobject>(top_id, GDobject_create);
    if (!camera || !top || camera->type != 0) return false;
    float e[6];
    if (GDobject_get_extent_raw(top, e, 0, 1) != 1) return false;
    const float dx = e[1] - e[0], dy = e[3] - e[2], dz = e[5] - e[4];
    if (!(dx >= 0 && dy >= 0 && dz > 1e-6f * std::max(dx, dy)) || dx > 1e20f || dy > 1e20f)
        return false;
    const OMobj_id xform = OMfind_str_subobj(top_id, "Xform", 1);
    if (OMis_null_obj(xform)) return false;
    Matr4 turn, tilt, m;
    MATmat4_y_rotate(turn, kTurn);
    MATmat4_x_rotate(tilt, kTilt);
    MATmat4_multiply(turn, tilt, m);
    OMset_state_to_usr(1);
    GDxform_reset(xform);
    GDxform_set_matrix(xform, m);
    GDcamera_fit_object(camera, top);
    OMset_state_to_usr(0);
    return true;
}

int KTviewer_update(OMobj_id viewer, int, int seq) {
    if (viewer_changed(viewer, "fit_view", seq)) viewer_fit(viewer);
    if (viewer_changed(viewer, "LeftDrag.state", seq)) viewer_left_button(viewer);
    if (viewer_changed(viewer, "picture.filename", seq)) {
        // A file named for the picture gets the picture as it stands, not only the next one.
        const OMobj_id view = OMfind_str_subobj(viewer, "View", 1);
        if (!OMis_null_obj(view)) kt::om::Params(view).set("refresh", 1);
    }
    return 1;
}
