// The set of views of a network: the selector keeps the views' "selected" flags exclusive and
// points "curr_view" at the view selected last; the creator adds a view beside the current one
// or a whole new scene, removes the current view, and tells the user interface whether removal
// is possible.
#include <vector>

#include "platform/om/om.h"
#include "src/gd/display/gd_modules.h"

namespace {

// Plain reads here keep the default mode 1; lookups whose result is written, linked or given a
// reference pass 0. Keep that split when adding one.
OMobj_id selector_sub(OMobj_id obj, const char* path, int mode = 1) {
    return OMfind_str_subobj(obj, path, mode);
}

bool selector_value_of(OMobj_id ref, OMobj_id* target) {
    return !OMis_null_obj(ref) && OMget_obj_val(ref, target) == 1 && !OMis_null_obj(*target);
}

// Element i of a list of references, followed to the object it names (a list of references
// hands out the objects themselves, an element holding a reference is followed).
bool element(OMobj_id list, int64_t i, OMobj_id* target) {
    OMobj_id e = OMnull_obj;
    if (OMis_null_obj(list) || OMget_array_val(list, i, &e, 1) != 1 || OMis_null_obj(e))
        return false;
    OMobj_id v = OMnull_obj;
    *target = OMget_obj_val(e, &v) == 1 && !OMis_null_obj(v) ? v : e;
    return true;
}

// A new object from a template under parent, named `name`, or "name#N" when a view or camera of
// that name is there already: a second new view of a scene must not fail for its name.
OMobj_id create(const char* templ, const char* name, OMobj_id parent) {
    const OMobj_name free_name = OMget_uniq_name(parent, OMstr_to_name(name), 0);
    return OMcreate_obj_from_path(templ, OMname_to_str(free_name), parent);
}

// A path missing from the template is passed over, so it costs only the port levels and the
// creation goes on.
void set_iprops(OMobj_id obj, const char* path, int a, int b) {
    const int values[2] = {a, b};
    const OMobj_id o = selector_sub(obj, path, 0);
    if (!OMis_null_obj(o)) OMset_obj_iarray_prop(o, OMstr_to_name("NEportLevels"), 2, values);
}

// Does nothing when either end is null, and the caller gets no sign of it.
void link(OMobj_id a_parent, const char* a_path, OMobj_id b) {
    const OMobj_id a = selector_sub(a_parent, a_path, 0);
    if (!OMis_null_obj(a) && !OMis_null_obj(b)) OMlink_objs(a, b);
}

// Every return of the creator leaves the object manager's state mode as it found it.
struct StateMode {
    StateMode() { OMset_state_mode(2); }
    ~StateMode() { OMset_state_mode(4); }
    StateMode(const StateMode&) = delete;
    StateMode& operator=(const StateMode&) = delete;
};

// A missing or unreadable value reads as 0, which the creator takes as a new scene for scene_mode
// and as the 3D template for camera_mode.
int read_int(OMobj_id obj, const char* name) {
    int v = 0;
    return OMget_int_val(selector_sub(obj, name), &v) == 1 ? v : 0;
}

bool derived(OMobj_id obj) {
    return !OMis_null_obj(obj) && OMget_obj_atts(obj, OM_atts_derived) != 0;
}

}  // namespace

// Works in two passes: the first collects the views with their flags and sequence numbers and
// picks the winner, the second writes the flags, so that no write can disturb the comparison. With
// an empty or unreadable list nothing is written and curr_view keeps its value.
int GDview_selector_update(OMobj_id selector, int, int) {
    const OMobj_id list = selector_sub(selector, "input_views");
    int n = 0;
    if (OMis_null_obj(list) || OMget_array_size(list, &n) != 1) n = 0;
    struct Entry {
        OMobj_id view;
        int flag;  // -1 when "selected" cannot be read
        int seq;
    };
    std::vector<Entry> views;
    int best = -1;
    for (int i = 0; i < n; ++i) {
        OMobj_id view = OMnull_obj;
        if (!element(list, i, &view)) continue;
        const OMobj_id selected = selector_sub(view, "selected");
        int flag = -1;
        if (OMget_int_val(selected, &flag) != 1) flag = -1;
        const int seq = OMis_null_obj(selected) ? 0 : OMget_obj_seq(selected, OMnull_obj, 3);
        views.push_back({view, flag, seq});
        // Unresolved elements are skipped, so k counts the views kept and not the list: with
        // element 1 of three missing, element 2 gets k = 1.
        const int k = static_cast<int>(views.size()) - 1;
        // The first view is taken whatever its flag, so a non-empty set has a winner. After that a
        // view needs flag 1 and a higher number: flags 1, 1, 0 with numbers 5, 9, 12 choose the
        // second, and a tie keeps the earlier one.
        if (best < 0 || (seq > views[best].seq && flag == 1)) best = k;
    }
    for (int k = 0; k < static_cast<int>(views.size()); ++k) {
        const int want = k == best ? 1 : 0;
        // An unreadable flag is -1 and differs from both 0 and 1, so it is written too; a flag
        // that is already right is left alone.
        if (views[k].flag != want) OMset_int_val(selector_sub(views[k].view, "selected", 0), want);
    }
    if (best >= 0) {
        const OMobj_id curr = selector_sub(selector, "curr_view", 0);
        OMobj_id now = OMnull_obj;
        if (OMget_obj_ref(curr, &now, 0) != 1 || now != views[best].view)
            OMset_obj_ref(curr, views[best].view, 0);
    }
    return 1;
}

int GDview_creator_create(OMobj_id creator, int, int) {
    // Needs a name: an unnamed object would be destroyed at the end of this statement, before the
    // work below.
    StateMode state_mode;
    const int scene_mode = read_int(creator, "scene_mode");
    const int camera_mode = read_int(creator, "camera_mode");
    OMobj_id v = OMnull_obj;
    if (!selector_value_of(selector_sub(creator, "current_view"), &v)) return 0;
    const OMobj_id p1 = OMret_obj_parent(v);
    const OMobj_id p2 = OMret_obj_parent(p1);
    const OMobj_id p3 = OMret_obj_parent(p2);
    // New views and cameras go into p2, a new scene into p3. Only scene_mode 0 creates in p3, so
    // p3 is tested there.
    if (OMis_null_obj(p1) || OMis_null_obj(p2)) return 0;

    OMobj_id macro = OMnull_obj;  // the new view macro
    if (scene_mode == 0) {
        const char* templ = camera_mode == 0   ? "GDM.Uscene3D"
                            : camera_mode == 1 ? "GDM.Uscene2D"
                                               : "GDM.Uscene";
        if (OMis_null_obj(p3)) return 0;
        const OMobj_id scene = create(templ, "Scene", p3);
        if (OMis_null_obj(scene)) return 0;
        set_iprops(scene, "Top.child_objs", 4, 1);
        if (camera_mode == 2) set_iprops(scene, "Top2D.child_objs", 4, 1);
        macro = selector_sub(scene, "View", 0);
    } else {
        const OMobj_id nv = create("GDM.Uview", "View", p2);
        if (OMis_null_obj(nv)) return 0;
        set_iprops(nv, "View", 0, 3);
        OMset_int_val(selector_sub(nv, "View.selected", 0), 1);
        const OMobj_id nc = create("GDM.Mcamera", "Camera", p2);
        if (OMis_null_obj(nc)) return 0;
        link(nv, "View.cameras", selector_sub(nc, "Camera", 0));
        if (camera_mode == 1) {
            OMset_int_val(selector_sub(nc, "Camera.type", 0), 1);
            OMset_int_val(selector_sub(nv, "View.renderer", 0), 0);
        }
        const OMobj_id cams = selector_sub(p1, "View.cameras");
        OMobj_id first_camera = OMnull_obj;
        if (!element(cams, 0, &first_camera)) return 0;
        int ncams = 0;
        // A second camera is made only when the current view has one as well, since its objects
        // come from element 1 of that view's cameras.
        if (camera_mode == 2 && OMget_array_size(cams, &ncams) == 1 && ncams > 1) {
            const OMobj_id nc2 = create("GDM.Mcamera", "Camera2D", p2);
            if (OMis_null_obj(nc2)) return 0;
            link(nv, "View.cameras", selector_sub(nc2, "Camera", 0));
            OMobj_id camera2 = OMnull_obj;
            if (!element(cams, 1, &camera2)) return 0;
            OMobj_id first = OMnull_obj;
            if (!element(selector_sub(camera2, "objects"), 0, &first)) return 0;
            link(nc2, "Camera.objects", first);
        }
        OMobj_id r0 = OMnull_obj;
        if (!element(selector_sub(first_camera, "objects"), 0, &r0)) return 0;
        if (scene_mode == 1) {
            link(nc, "Camera.objects", r0);
        } else if (scene_mode == 2 || scene_mode == 3) {
            const OMobj_id ng = create("GDM.GroupObject", "Top", p2);
            if (OMis_null_obj(ng)) return 0;
            link(nc, "Camera.objects", selector_sub(ng, "obj", 0));
            // Mode 2 puts the current top object under the new group; mode 3 goes the other way
            // and adds the group to the child_objs reached from r0.
            if (scene_mode == 2)
                link(ng, "child_objs", r0);
            else
                link(r0, "<-.child_objs", ng);
        }
        OMobj_id lights = OMnull_obj;
        if (OMget_obj_val(selector_sub(p1, "View.light_info"), &lights) == 1 && !OMis_null_obj(lights))
            link(nv, "View.light_info", lights);
        macro = nv;
    }
    // The network's selector lists the new view.
    const OMobj_id inner = selector_sub(macro, "View", 0);
    // A missing selector is no failure: the new view stays, unlisted, and the result is still 1.
    const OMobj_id selector_views = selector_sub(p3, "Scene_Selector.input_views", 0);
    if (!OMis_null_obj(selector_views) && !OMis_null_obj(inner)) OMlink_objs(selector_views, inner);
    return 1;
}

// When the view macro is derived, the object above it is destroyed in its place, unless that is
// derived too. Otherwise the camera's macro goes first and the view's macro second, because the
// camera is found through the view.
int GDview_creator_destroy(OMobj_id creator, int, int) {
    OMobj_id v = OMnull_obj;
    if (!selector_value_of(selector_sub(creator, "current_view"), &v)) return 0;
    const OMobj_id p1 = OMret_obj_parent(v);
    if (OMis_null_obj(p1)) return 0;
    if (derived(p1)) {
        const OMobj_id p2 = OMret_obj_parent(p1);
        if (OMis_null_obj(p2) || derived(p2)) return 0;
        // The lock attribute is cleared on the parent of what is destroyed, ahead of the destroy
        // call.
        OMclr_obj_atts(OMret_obj_parent(p2), OM_atts_locked);
        return OMuser_destroy_obj(p2) == 1 ? 1 : 0;
    }
    OMobj_id camera = OMnull_obj;
    if (element(selector_sub(p1, "View.cameras"), 0, &camera)) {
        const OMobj_id camera_macro = OMret_obj_parent(camera);
        OMclr_obj_atts(OMret_obj_parent(camera_macro), OM_atts_locked);
        OMuser_destroy_obj(camera_macro);
    }
    OMclr_obj_atts(OMret_obj_parent(p1), OM_atts_locked);
    return OMuser_destroy_obj(p1) == 1 ? 1 : 0;
}

// Sets destroy_active to 0 when there is no current view, or when the view macro and its parent
// are both derived, a case that GDview_creator_destroy refuses.
int GDview_creator_view_update(OMobj_id creator, int, int) {
    int active = 0;
    OMobj_id v = OMnull_obj;
    if (selector_value_of(selector_sub(creator, "current_view"), &v)) {
        const OMobj_id p1 = OMret_obj_parent(v);
        if (!OMis_null_obj(p1)) {
            const OMobj_id p2 = OMret_obj_parent(p1);
            active = derived(p1) && derived(p2) ? 0 : 1;
        }
    }
    OMset_int_val(selector_sub(creator, "destroy_active", 0), active);
    return 1;
}
