/*
 * Links the minimum and maximum of each output component either to the limits received with the
 * data or to values set by the user. prepare gathers the objects for four of the updates, and two
 * helper functions choose the source of a limit. FEKTSetNullMinMaxField sets up defaults and
 * links, FEKTSetNullMinMaxEach renews the output links, and the two flag updates renew only what
 * changed in their own mode. "each" at 1 selects per-component values, otherwise the common ones
 * count. FEKTSetInfoMinMaxUpdate turns limits announced in "info_params" into per-component flags.
 */
#include "src/fe/fe_minmax.h"

#include <algorithm>
#include <cfloat>

#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/fe/fe_ctx.h"

namespace {

using kt::om::Params;

using kt::fe::element;
using kt::fe::sub;

// A member that is missing or cannot be read gives 0, so such a flag counts as not set.
int int_of(OMobj_id parent, const char* name) {
    int v = 0;
    return OMget_int_val(sub(parent, name), &v) == 1 ? v : 0;
}

// Links are made only from sources that pass this test; otherwise the target keeps the link it
// had.
bool valid(OMobj_id id) { return !OMis_null_obj(id) && OMvalid_obj(id, OMnull_obj, 0) == 1; }

// What the four updates share: the received field, its number of components and the objects
// the links are made between.
struct Scene {
    OMobj_id module = OMnull_obj;
    OMobj_id field = OMnull_obj;
    OMobj_id params = OMnull_obj;       // the field parameter object
    OMobj_id each_values = OMnull_obj;  // its per-component entries
    OMobj_id outputs = OMnull_obj;      // the output components
    int ncomp = 0;
    int dtype = 0;

    // The target follows the source from now on; typed: it takes the node data's type first.
    void link(OMobj_id target, OMobj_id source, bool typed) const {
        if (OMis_null_obj(target)) return;
        // The type has to be set before the link is made. dtype is the type of component 0 and
        // serves for all components.
        if (typed) OMset_data_type(target, dtype);
        OMset_obj_val(target, source, 0);
    }
    OMobj_id entry(int i) const { return element(each_values, i); }
    OMobj_id output(int i) const { return element(outputs, i); }
    OMobj_id param(const char* name) const { return sub(params, name); }
};

// Fills the scene and tells whether there is anything to do. On false the callers return 1 and
// change nothing, so an inactive module or an unset "in_field" is no error.
bool prepare(OMobj_id obj, Scene* s) {
    const Params p(obj);
    if (p.get<int>("active", 0) != 1) return false;
    OMobj_id first = OMnull_obj;
    if (OMget_obj_ref(p.find("in_field"), &first, 0) != 1 || OMis_null_obj(first)) return false;
    s->module = obj;
    s->field = p.object("in_field");
    if (FLDget_node_data_ncomp(s->field, &s->ncomp) != 1 || s->ncomp <= 0) return false;
    s->params = p.object("field_params");
    s->each_values = s->param("each_values");
    s->outputs = sub(p.find("node_data"), "node_data");
    // A type that cannot be read or is out of range becomes 0, so link passes on only numbers
    // below DTYPE_NTYPES.
    if (FLDget_node_data_type(s->field, 0, &s->dtype) != 1 || s->dtype < 0 || s->dtype >= DTYPE_NTYPES)
        s->dtype = 0;
    return true;
}

// The sources a component's output follows: the user's value where its flag says so, else
// the value that arrived with the data.
struct Sources {
    OMobj_id min = OMnull_obj, max = OMnull_obj;
    OMobj_id min_flag = OMnull_obj, max_flag = OMnull_obj;
};

// The two limits are chosen separately: min_flag at 1 and max_flag at 0 give the user's min_value
// with the received def_max_value.
Sources each_sources(OMobj_id e) {
    Sources s;
    s.min_flag = sub(e, "min_flag");
    s.max_flag = sub(e, "max_flag");
    s.min = sub(e, int_of(e, "min_flag") == 1 ? "min_value" : "def_min_value");
    s.max = sub(e, int_of(e, "max_flag") == 1 ? "max_value" : "def_max_value");
    return s;
}

// A common value replaces that limit for all components. Without its flag, each component goes
// back to its own received default and not to a common one.
Sources all_sources(const Scene& sc, OMobj_id e) {
    Sources s;
    s.min_flag = sc.param("all_min_flag");
    s.max_flag = sc.param("all_max_flag");
    s.min = int_of(sc.params, "all_min_flag") == 1 ? sc.param("all_min_value") : sub(e, "def_min_value");
    s.max = int_of(sc.params, "all_max_flag") == 1 ? sc.param("all_max_value") : sub(e, "def_max_value");
    return s;
}

}  // namespace

int FEKTReSetInfoMinMaxUpdate(OMobj_id, int, int) { return 1; }

int FEKTSetInfoMinMaxUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const int flag = p.get<int>("set_minmax_flag", 0);
    const int c = p.get<int>("ncomp", 0);
    if (flag == 0 || c == 0) return 1;
    const OMobj_id info = p.object("info_params");
    const OMobj_id each_values = sub(p.object("field_params"), "each_values");
    const int set_max = int_of(info, "set_max_flag"), set_node_max = int_of(info, "set_node_max_flag");
    const int set_min = int_of(info, "set_min_flag"), set_node_min = int_of(info, "set_node_min_flag");
    const int veclen = std::max(int_of(info, "veclen"), 0);
    // The entries have to exist before mark can set flags in them, so the array is sized first.
    if (set_max == 1 || set_node_max == 1 || set_min == 1 || set_node_min == 1) {
        p.set("ncomp", veclen);
        OMset_array_size(each_values, veclen);
    }
    auto mark = [&](const char* values, const char* flag_name) {
        int64_t n = 0;
        if (OMget_array_size_n(sub(info, values), &n) != 1) return;
        // The shorter of the two lengths ends the loop: three announced values and a count of 2
        // mark entries 0 and 1.
        for (int64_t i = 0; i < std::min<int64_t>(n, c); ++i)
            OMset_int_val(sub(element(each_values, static_cast<int>(i)), flag_name), 1);
    };
    // The overall limits win over the node limits, so just one of the two arrays sets the flags.
    if (set_max == 1)
        mark("max_val", "max_flag");
    else if (set_node_max == 1)
        mark("node_max_val", "max_flag");
    if (set_min == 1)
        mark("min_val", "min_flag");
    else if (set_node_min == 1)
        mark("node_min_val", "min_flag");
    p.set("set_info_minmax", 1);
    // Clearing the request makes the next run return at the top until it is raised again. "each"
    // then puts the other updates into per-component mode.
    p.set("set_minmax_flag", 0);
    p.set("each", 1);
    return 1;
}

int FEKTSetNullMinMaxField(OMobj_id obj, int, int) {
    Scene sc;
    if (!prepare(obj, &sc)) return 1;
    // Byte data is held to 0 to 255 and short data to -32768 to 32767; other types get the whole
    // range of a double.
    double lo = -DBL_MAX, hi = DBL_MAX;
    if (sc.dtype == DTYPE_BYTE) {
        lo = 0;
        hi = 255;
    } else if (sc.dtype == DTYPE_SHORT) {
        lo = -32768;
        hi = 32767;
    }
    OMset_real_val(sc.param("data_type_min"), lo);
    OMset_real_val(sc.param("data_type_max"), hi);
    OMset_int_val(sc.param("ncomp"), sc.ncomp);

    const int each = Params(obj).get<int>("each", 0);
    const int all_min_flag = int_of(sc.params, "all_min_flag");
    const int all_max_flag = int_of(sc.params, "all_max_flag");
    const OMobj_id def_min = sub(obj, "def_all_min_value"), def_max = sub(obj, "def_all_max_value");
    if (valid(def_min)) {
        // The default follows its source in any case, but the value beside it is left alone while
        // its flag is 1, or the user's entry would be lost.
        sc.link(sc.param("def_all_min_value"), def_min, true);
        if (all_min_flag != 1) sc.link(sc.param("all_min_value"), def_min, true);
    }
    if (valid(def_max)) {
        sc.link(sc.param("def_all_max_value"), def_max, true);
        if (all_max_flag != 1) sc.link(sc.param("all_max_value"), def_max, true);
    }

    const OMobj_id received = sub(sc.field, "node_data");
    // This pass links entries and outputs to the received limits, and the next one puts the user's
    // values over them. In the opposite order a common value could be replaced by a received
    // limit.
    for (int i = 0; i < sc.ncomp; ++i) {
        const OMobj_id out = sc.output(i);
        if (OMis_null_obj(out)) continue;
        const OMobj_id e = sc.entry(i), f = element(received, i);
        const OMobj_id fmin = sub(f, "min"), fmax = sub(f, "max");
        if (valid(fmin)) {
            sc.link(sub(e, "def_min_value"), fmin, true);
            if (int_of(e, "min_flag") != 1) {
                sc.link(sub(e, "min_value"), fmin, true);
                sc.link(sub(out, "min"), fmin, true);
            }
        }
        if (valid(fmax)) {
            sc.link(sub(e, "def_max_value"), fmax, true);
            if (int_of(e, "max_flag") != 1) {
                sc.link(sub(e, "max_value"), fmax, true);
                sc.link(sub(out, "max"), fmax, true);
            }
        }
    }

    for (int i = 0; i < sc.ncomp; ++i) {
        const OMobj_id out = sc.output(i);
        if (OMis_null_obj(out)) continue;
        // Only flagged limits are linked here, so the others keep what the first pass gave them.
        if (each == 1) {
            const OMobj_id e = sc.entry(i);
            const OMobj_id vmin = sub(e, "min_value"), vmax = sub(e, "max_value");
            if (int_of(e, "min_flag") == 1 && valid(vmin)) sc.link(sub(out, "min"), vmin, true);
            if (int_of(e, "max_flag") == 1 && valid(vmax)) sc.link(sub(out, "max"), vmax, false);
        } else {
            const OMobj_id vmin = sc.param("all_min_value"), vmax = sc.param("all_max_value");
            if (all_min_flag == 1 && valid(vmin)) sc.link(sub(out, "min"), vmin, false);
            if (all_max_flag == 1 && valid(vmax)) sc.link(sub(out, "max"), vmax, false);
        }
    }
    return 1;
}

int FEKTSetNullMinMaxEach(OMobj_id obj, int, int) {
    Scene sc;
    if (!prepare(obj, &sc)) return 1;
    const bool each = Params(obj).get<int>("each", 0) == 1;
    for (int i = 0; i < sc.ncomp; ++i) {
        const OMobj_id out = sc.output(i);
        if (OMis_null_obj(out)) continue;
        const OMobj_id e = sc.entry(i);
        // The sources are chosen anew for the current mode without asking what changed, so a
        // switch of "each" reaches the outputs.
        const Sources s = each ? each_sources(e) : all_sources(sc, e);
        if (valid(s.min)) sc.link(sub(out, "min"), s.min, true);
        if (valid(s.max)) sc.link(sub(out, "max"), s.max, true);
    }
    return 1;
}

int FEKTSetNullMinMaxAllFlag(OMobj_id obj, int, int seq) {
    Scene sc;
    if (!prepare(obj, &sc)) return 1;
    if (Params(obj).get<int>("each", 0) == 1) return 1;
    // The flag counts as well as the value: when it goes from 1 to 0, the output must return to
    // the received limit although the value is the same.
    const bool min_changed = OMchanged(sc.param("all_min_value"), seq) == 1 || OMchanged(sc.param("all_min_flag"), seq) == 1;
    const bool max_changed = OMchanged(sc.param("all_max_value"), seq) == 1 || OMchanged(sc.param("all_max_flag"), seq) == 1;
    for (int i = 0; i < sc.ncomp; ++i) {
        const OMobj_id out = sc.output(i);
        if (OMis_null_obj(out)) continue;
        const Sources s = all_sources(sc, sc.entry(i));
        if (valid(s.min) && min_changed) sc.link(sub(out, "min"), s.min, true);
        if (valid(s.max) && max_changed) sc.link(sub(out, "max"), s.max, true);
    }
    return 1;
}

int FEKTSetNullMinMaxEachFlag(OMobj_id obj, int, int seq) {
    Scene sc;
    if (!prepare(obj, &sc)) return 1;
    if (Params(obj).get<int>("each", 0) != 1) return 1;
    for (int i = 0; i < sc.ncomp; ++i) {
        const OMobj_id out = sc.output(i);
        if (OMis_null_obj(out)) continue;
        const Sources s = each_sources(sc.entry(i));
        // The test looks at the chosen source only: while min_flag stays at 1, a new def_min_value
        // does not touch the output.
        if (valid(s.min) && (OMchanged(s.min_flag, seq) == 1 || OMchanged(s.min, seq) == 1))
            sc.link(sub(out, "min"), s.min, true);
        if (valid(s.max) && (OMchanged(s.max_flag, seq) == 1 || OMchanged(s.max, seq) == 1))
            sc.link(sub(out, "max"), s.max, true);
    }
    return 1;
}
