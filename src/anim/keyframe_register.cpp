/*
 * Switches the view an animation drives and registers the keyframe and view-selection methods by
 * name. The selecting object's "view" refers to a link object, and the link refers to the driven
 * view, so changing views means replacing the link's reference. The update method resolves four
 * candidate views, removes the old reference and adds one to the chosen candidate; the deinst
 * method just removes it.
 */
#include <iterator>

#include "platform/base/func_registry.h"
#include "platform/om/params.h"
#include "src/anim/keyframe.h"

namespace {

// The view a candidate input stands for: what it refers to, else the first of its standard
// viewers whose every step is there.
OMobj_id candidate(OMobj_id sel, int i) {
    // Row i serves input i and is a path of names walked down from OMinst_obj. Both tables have
    // four entries, so i must be 0 to 3.
    static const char* const kFallback[4][3] = {{"FEKeltrova", "KTviewer", "view"},
                                                 {"Keltrova", "KTviewer", "view"},
                                                 {"FEKeltrova", "KTviewer2D", "view"},
                                                 {"FEKeltrova", "KTviewer3D", "view"}};
    const char* names[] = {"in_view0", "in_view1", "in_view2", "in_view3"};
    OMobj_id in = kt::om::Params(sel).find(names[i]);
    OMobj_id v = OMnull_obj;
    if (!OMis_null_obj(in) && OMget_obj_ref(in, &v, 0) == 1 && !OMis_null_obj(v)) return v;
    OMobj_id cur = OMinst_obj;
    for (const char* step : kFallback[i]) {
        cur = OMfind_subobj(cur, OMstr_to_name(step), 0);
        // One missing step makes the whole candidate null; a partly walked path is not returned.
        if (OMis_null_obj(cur)) return OMnull_obj;
    }
    return cur;
}

// The link object the animation reaches its view through, and the view it drives now.
void link_and_view(OMobj_id sel, OMobj_id* link, OMobj_id* view) {
    *link = OMnull_obj;
    *view = OMnull_obj;
    // Callers may rely on this: a non-null view comes with a non-null link, while a link may come
    // back without a view.
    const OMobj_id v = kt::om::Params(sel).find("view");
    if (OMis_null_obj(v) || OMget_obj_ref(v, link, 0) != 1 || OMis_null_obj(*link)) {
        *link = OMnull_obj;
        return;
    }
    if (OMget_obj_ref(*link, view, 0) != 1) *view = OMnull_obj;
}

}  // namespace

// These two do nothing and return 0, but both stand in the method table below.
int KTAnimSelectViewsInst(OMobj_id, int, int) { return 0; }
int KTAnimSelectViewsIndex(OMobj_id, int, int) { return 0; }

int KTAnimSelectViewsDeinst(OMobj_id obj, int, int) {
    OMobj_id link, view;
    link_and_view(obj, &link, &view);
    if (OMis_null_obj(view)) return 1;  // nothing linked: nothing to undo
    return OMdel_obj_ref(link, view, 0);
}

int KTAnimSelectViewsUpdate(OMobj_id obj, int, int) {
    OMobj_id link, view;
    link_and_view(obj, &link, &view);
    // The candidates are resolved before the link is touched, so the choice rests on the state at
    // entry.
    OMobj_id in[4];
    for (int i = 0; i < 4; ++i) in[i] = candidate(obj, i);
    const kt::om::Params p(obj);
    const int index = p.get<int>("index", 0);
    const int mode = p.get<int>("mode", 0);
    // Any other mode leaves the current link as it is.
    if (mode != 0 && mode != 1) return 1;
    int status = 1;
    // The old reference goes first in both modes, so the new view replaces it instead of joining
    // it. Mode 0 ends after this step.
    if (!OMis_null_obj(view) && !OMis_null_obj(link)) status = OMdel_obj_ref(link, view, 0);
    if (mode == 0 || OMis_null_obj(link)) return status;
    OMobj_id pick = OMnull_obj;
    // Index 0 takes the first candidate that exists; 1 to 3 take exactly that input. With only
    // inputs 2 and 3 present, index 0 picks input 2 and index 1 picks nothing. Any other index
    // picks nothing too.
    if (index == 0) {
        for (const OMobj_id& c : in)
            if (!OMis_null_obj(c)) {
                pick = c;
                break;
            }
    } else if (index >= 1 && index <= 3) {
        pick = in[index];
    }
    // An input with neither a view nor a standard viewer adds no reference to nothing.
    if (OMis_null_obj(pick)) return status;
    return OMadd_obj_ref(link, pick, 0);
}

namespace {

const OMnamed_func kKeyframeMethods[] = {
    {OMgeneric(Intrp_Xform), "Intrp_Xform"},
    {OMgeneric(Intrp_Others), "Intrp_Others"},
    {OMgeneric(getKey_Xform), "getKey_Xform"},
    {OMgeneric(getKey_Params), "getKey_Params"},
    {OMgeneric(getKey_Subobj), "getKey_Subobj"},
    {OMgeneric(complete_keyframe), "complete_keyframe"},
    {OMgeneric(delete_frame), "delete_frame"},
    {OMgeneric(clear_subArray), "clear_subArray"},
    {OMgeneric(edit_time_ctl), "edit_time_ctl"},
    {OMgeneric(saveKey_Frame), "saveKey_Frame"},
    {OMgeneric(loadKey_Frame), "loadKey_Frame"},
    {OMgeneric(saveTimeCtl_file), "saveTimeCtl_file"},
    {OMgeneric(KTAnimSelectViewsInst), "KTAnimSelectViewsInst"},
    {OMgeneric(KTAnimSelectViewsUpdate), "KTAnimSelectViewsUpdate"},
    {OMgeneric(KTAnimSelectViewsDeinst), "KTAnimSelectViewsDeinst"},
    {OMgeneric(KTAnimSelectViewsIndex), "KTAnimSelectViewsIndex"},
};

}  // namespace

int KTkeyframe_register() {
    // The count is taken from the table itself, so a new row needs no change here.
    return OMadd_named_funcs_family(kKeyframeMethods, static_cast<int>(std::size(kKeyframeMethods)),
                                    OM_FUNC_METHOD);
}
