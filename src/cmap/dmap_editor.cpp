#include "src/cmap/dmap_editor.h"

#include <cstdint>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/cmap/cmap_util.h"

using kt_cmap::array_elem;
using kt_cmap::has;
using kt_cmap::referenced_array;
using kt_cmap::sub;

namespace {

// A trigger fires when it changed since the method last ran and holds a value: on the first run
// everything counts as changed, and a button that was never pressed must not edit the datamap.
bool fired(OMobj_id trigger, int seq) {
    return has(trigger) && OMchanged(trigger, seq) == 1 && OMvalid_obj(trigger, OMnull_obj, 0) == 1;
}

// The object a value is bound to (a reference or a plain connection), or the null id.
OMobj_id bound_to(OMobj_id value) {
    OMobj_id t = OMnull_obj;
    if (!has(value) || OMget_obj_ref(value, &t, 0) != 1) return OMnull_obj;
    return t;
}

double real_of(OMobj_id id, double fallback = 0.0) {
    double v = fallback;
    return OMget_real_val(id, &v) == 1 ? v : fallback;
}

// Every range of the array has a list of control points. False (after reporting a single
// reference under routine) when one has not; a range or list that cannot be found stops the
// edit silently (*silent).
bool ranges_have_point_lists(OMobj_id array, int64_t n, const char* routine, bool* silent) {
    *silent = false;
    for (int64_t i = 0; i < n; ++i) {
        const OMobj_id range = array_elem(array, i);
        const OMobj_id points = has(range) ? sub(range, "controlPoints") : OMnull_obj;
        if (!has(points)) {
            *silent = true;
            return false;
        }
        if (!kt_cmap::is_list(points)) {
            ERRerror(routine, 0, ERR_ERROR, "Control points arrays must be a list of scalars.");
            return false;
        }
    }
    return true;
}

// The datamap's array of ranges ("ranges" bound to an array), or the null id after a report
// (silent when the datamap has no "ranges").
OMobj_id range_array(OMobj_id dmap, const char* routine) {
    const OMobj_id ranges = sub(dmap, "ranges");
    if (!has(ranges)) return OMnull_obj;
    const OMobj_id array = referenced_array(ranges);
    if (!has(array)) ERRerror(routine, 0, ERR_ERROR, "Datamap must have a array of ranges.");
    return array;
}

int current_range(OMobj_id editor) {
    int c = 0;
    if (OMget_name_int_val(editor, OMstr_to_name("curRange"), &c) != 1) c = 0;
    return c;
}

}  // namespace

int DMAPlist_library(OMobj_id editor, OMobj_id library) {
    int n = 0;
    const OMobj_id names = sub(editor, "dmapNames");
    if (OMget_num_subobjs(library, &n) != 1 || !has(names)) return 1;
    OMset_obj_val(names, OMnull_obj, 0);
    for (int i = 0; i < n; ++i) {
        OMobj_id dmap = OMnull_obj;
        if (OMget_array_subobj(library, i, &dmap, 1) != 1) break;
        char name[128] = "";
        if (!OMret_obj_user_name(dmap, name, sizeof name)) name[0] = '\0';
        OMset_str_array_val(names, i, name);
    }
    return 1;
}

int DMAPload_from_library(OMobj_id editor, OMobj_id dmap, OMobj_id library) {
    int index = 0;
    if (OMget_name_int_val(editor, OMstr_to_name("curDmapName"), &index) != 1) return 0;
    OMobj_id chosen = OMnull_obj;
    if (index < 0 || OMget_array_subobj(library, index, &chosen, 1) != 1) return 0;
    // The merge copies values: the datamap keeps its own colour tables, not the chosen one's.
    const OMobj_id own = sub(dmap, "localPtr");
    void* tables = nullptr;
    if (has(own) && OMget_ptr_val(own, &tables, 0) != 1) tables = nullptr;
    const int merged = OMmerge_obj(chosen, dmap, 16);
    if (has(own)) OMset_ptr_val(own, tables, 0);
    if (merged != 1) return 0;
    const OMobj_id built = sub(dmap, "ControlPointValues");
    if (has(built)) OMuser_destroy_obj(built);
    return 1;
}

int DMAPset_control_points(OMobj_id editor, OMobj_id dmap, OMobj_id data) {
    int64_t count = 0;
    float* values = nullptr;
    if (OMget_array_sz_n(data, DTYPE_FLOAT, &values, &count, OM_GET_ARRAY_RD) != 1 || !values)
        return 0;
    struct Release {
        float* p;
        ~Release() { ARRfree_f(p); }
    } release{values};
    if (count % 4 != 0) return 0;
    const int64_t n = count / 4;
    int model = 0;
    if (OMget_name_int_val(editor, OMstr_to_name("controlPointModel"), &model) != 1) model = 0;

    // The datamap gets one range: the first of its array of ranges. A datamap whose "ranges" lists
    // its ranges one by one is pointed at the array that holds them.
    const OMobj_id ranges = sub(dmap, "ranges");
    if (!has(ranges)) return 0;
    OMobj_id array = referenced_array(ranges);
    if (!has(array)) {
        const OMobj_id first = kt_cmap::list_target(ranges, 0);
        OMobj_id parent = OMnull_obj;
        if (!has(first) || OMget_obj_parent(first, &parent) != 1 || !kt_cmap::is_group_array(parent))
            return 0;
        if (OMset_array_size(parent, 1) != 1) return 0;
        if (OMset_obj_ref(ranges, OMnull_obj, 0) != 1 || !kt_cmap::connect_to(ranges, parent)) return 0;
        array = parent;
    } else if (OMset_array_size(array, 1) != 1) {
        return 0;
    }
    const OMobj_id range = array_elem(array, 0);
    if (!has(range)) return 0;

    OMobj_id points = sub(dmap, "ControlPointValues");
    if (!has(points)) points = kt_cmap::create_point_array(dmap, "ControlPointValues");
    if (!has(points)) return 0;
    const OMobj_id refs = sub(range, "controlPoints");
    if (!has(refs)) return 0;

    OMpush_ctx(editor, 2, 0, 0);
    OMset_int_val(sub(range, "size"), static_cast<int>(n));
    OMset_array_size(points, n);
    const OMobj_id data_max = sub(dmap, "dataMax", 1), range_max = sub(range, "DataMaxValue");
    if (has(data_max) && has(range_max)) OMset_obj_ref(range_max, data_max, 0);
    const OMobj_id data_min = sub(dmap, "dataMin", 1), range_min = sub(range, "DataMinValue");
    if (has(data_min) && has(range_min)) OMset_obj_ref(range_min, data_min, 0);
    OMset_real_val(sub(range, "UIMinValue"), 0.0);
    OMset_real_val(sub(range, "UIMaxValue"), 255.0);
    kt_cmap::connect_to(refs, points);
    for (int64_t i = 0; i < n; ++i) {
        const OMobj_id p = array_elem(points, i);
        const float* v = values + 4 * i;
        OMset_real_val(sub(p, "v2"), v[0]);
        OMset_real_val(sub(p, "v3"), v[1]);
        OMset_real_val(sub(p, "v4"), v[2]);
        OMset_real_val(sub(p, "v1"), v[3]);
    }
    kt_cmap::set_color_model(dmap, model);
    OMpop_ctx(editor);
    return 1;
}

int DMAPadd_range(OMobj_id editor, OMobj_id dmap) {
    static const char kRoutine[] = "DMAPadd_range";
    const OMobj_id array = range_array(dmap, kRoutine);
    if (!has(array)) return 0;
    const OMobj_id pool = sub(dmap, "DatamapValue");
    if (!has(pool)) {
        ERRerror(kRoutine, 0, ERR_ERROR,
                 "Datamap must have an array of control points called DatamapValue.");
        return 0;
    }
    int64_t npool = 0, n = 0;
    if (OMget_array_size_n(pool, &npool) != 1 || OMget_array_size_n(array, &n) != 1) return 0;
    bool silent = false;
    if (!ranges_have_point_lists(array, n, kRoutine, &silent)) return 0;
    const int cur = current_range(editor);
    if (cur != n - 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Currently can not add to range not a end.");
        return 0;
    }

    OMpush_ctx(editor, 2, 0, 0);
    int ok = 0;
    OMset_array_size(array, n + 1);
    const OMobj_id old_range = array_elem(array, cur), new_range = array_elem(array, cur + 1);
    const OMobj_id new_points = has(new_range) ? sub(new_range, "controlPoints") : OMnull_obj;
    if (has(old_range) && has(new_points)) {
        // The new range gets two control points of its own at the end of the pool.
        OMset_array_size(pool, npool + 2);
        OMadd_obj_ref(new_points, array_elem(pool, npool), 0);
        OMadd_obj_ref(new_points, array_elem(pool, npool + 1), 0);

        const OMobj_id old_min = sub(old_range, "DataMinValue"), old_max = sub(old_range, "DataMaxValue");
        const OMobj_id new_min = sub(new_range, "DataMinValue"), new_max = sub(new_range, "DataMaxValue");
        const double lo = real_of(old_min), hi = real_of(old_max);
        const double ui_max = real_of(sub(old_range, "UIMaxValue"));
        // A maximum bound to another value (the datamap's dataMax) moves to the new last range.
        const OMobj_id bound = bound_to(old_max);
        if (has(bound)) {
            OMset_obj_ref(new_max, bound, 0);
            OMset_obj_ref(old_max, OMnull_obj, 0);
        } else {
            OMset_real_val(new_max, hi);
        }
        OMset_real_val(sub(new_range, "UIMaxValue"), ui_max);
        const double half = (hi - lo) * 0.5 + lo;
        OMset_real_val(old_max, half);
        OMset_real_val(sub(old_range, "UIMaxValue"), half);
        if (has(new_min)) OMlink_objs(new_min, old_max);
        OMset_real_val(sub(new_range, "UIMinValue"), half);
        ok = 1;
    }
    OMpop_ctx(editor);
    return ok;
}

int DMAPdelete_range(OMobj_id editor, OMobj_id dmap) {
    static const char kRoutine[] = "DMAPdelete_range";
    const OMobj_id array = range_array(dmap, kRoutine);
    if (!has(array)) return 0;
    int64_t n = 0;
    if (OMget_array_size_n(array, &n) != 1) return 0;
    if (n == 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Datamap must have at least two ranges.");
        return 0;
    }
    bool silent = false;
    if (!ranges_have_point_lists(array, n, kRoutine, &silent)) return 0;
    const int c = current_range(editor);
    // A range outside the array names nothing to delete.
    if (c < 0 || c >= n) return 0;

    const OMobj_id cur = array_elem(array, c);
    if (!has(cur)) return 0;
    if (c == 0) {
        const OMobj_id next = array_elem(array, 1);
        if (!has(next)) return 0;
        const OMobj_id cur_min = sub(cur, "DataMinValue"), next_min = sub(next, "DataMinValue");
        const OMobj_id bound = bound_to(cur_min);
        if (has(bound))
            OMset_obj_ref(next_min, bound, 0);
        else
            OMset_real_val(next_min, real_of(cur_min));
        OMset_real_val(sub(next, "UIMinValue"), real_of(sub(cur, "UIMinValue")));
    } else if (c == n - 1) {
        const OMobj_id prev = array_elem(array, c - 1);
        if (!has(prev)) return 0;
        const OMobj_id cur_max = sub(cur, "DataMaxValue"), prev_max = sub(prev, "DataMaxValue");
        const OMobj_id bound = bound_to(cur_max);
        if (has(bound))
            OMset_obj_ref(prev_max, bound, 0);
        else
            OMset_real_val(prev_max, real_of(cur_max));
        OMset_real_val(sub(prev, "UIMaxValue"), real_of(sub(cur, "UIMaxValue")));
    } else {
        const OMobj_id prev = array_elem(array, c - 1), next = array_elem(array, c + 1);
        if (!has(prev) || !has(next)) return 0;
        const OMobj_id prev_max = sub(prev, "DataMaxValue"), next_min = sub(next, "DataMinValue");
        OMset_real_val(prev_max, real_of(next_min));
        OMset_real_val(sub(prev, "UIMaxValue"), real_of(sub(next, "UIMinValue")));
        // The next range followed the deleted one's maximum: it follows the previous range now.
        if (bound_to(next_min) == sub(cur, "DataMaxValue", 1)) {
            OMset_obj_ref(next_min, OMnull_obj, 0);
            OMlink_objs(next_min, prev_max);
        }
    }
    // The deleted range's control points stay in the pool.
    return OMdel_array_val(array, cur) == 1 ? 1 : 0;
}

int DMAPeditor_init(OMobj_id editor, int, int) {
    const OMobj_id lib = sub(editor, "dmapLibrary", 1);
    OMobj_id library = OMnull_obj;
    if (has(lib) && OMget_obj_val(lib, &library) == 1 && has(library))
        DMAPlist_library(editor, library);
    return 1;
}

int DMAPeditor(OMobj_id editor, int, int seq) {
    OMobj_id dmap = OMnull_obj;
    if (OMget_obj_val(sub(editor, "dmap_in"), &dmap) != 1 || !has(dmap)) return 0;

    const OMobj_id lib = sub(editor, "dmapLibrary", 1);
    OMobj_id library = OMnull_obj;
    if (has(lib) && OMget_obj_val(lib, &library) != 1) library = OMnull_obj;
    const kt_cmap::UserState user;  // every edit below is the user's
    if (has(library) && OMchanged(lib, seq) == 1) DMAPlist_library(editor, library);
    if (has(library) && fired(sub(editor, "curDmapName", 1), seq))
        DMAPload_from_library(editor, dmap, library);
    const OMobj_id data = sub(editor, "controlPointData");
    if (has(data) && OMchanged(data, seq) == 1) DMAPset_control_points(editor, dmap, data);

    int editable = 0;
    if (OMget_name_int_val(dmap, OMstr_to_name("editable"), &editable) != 1) editable = 0;
    const bool add = fired(sub(editor, "addRange"), seq);
    const bool del = fired(sub(editor, "deleteRange"), seq);
    if ((add || del) && !editable) {
        ERRerror("DMAPeditor", 0, ERR_ERROR, "Datamap is not editable");
        return 0;
    }
    if (add) DMAPadd_range(editor, dmap);
    if (del) DMAPdelete_range(editor, dmap);
    return 1;
}
