// Modules that walk a subtree of graphics objects: attributes set on every object (print-friendly
// colours, inherited properties, cache settings, alternate objects), and what is gathered from
// them (the box of their coordinates, copies of their transforms). They all start from the scene
// core's record of the top object and walk the records' children, depth first, each object
// before its children; every level of the tree reports its own progress from 10 to 100.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/scene_tree.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"

namespace {

// A tree that leads back into itself would be walked for ever: deeper than this is cut.
constexpr int kTreeMaxDepth = 1 << 22;
constexpr const char* kNoObjList = "NOOBJLIST";

// One object met by the walk: its record, its parent's (null for the top) and whether it is
// the top object.
struct Visit {
    GDobject* object;
    GDobject* parent;
    bool top;
};

// Depth first from the top record, each object before its children; before descending into
// child i of n, progress 90 / n * i + 10 (in floats, as every level reports its own range).
// step(visit) → the object's result; the walk's result is 1 when any object's result is.
template <typename Step>
int walk(GDobject* top, bool report, Step&& step) {
    struct Pending {
        GDobject* object;
        GDobject* parent;
        int index;  // among the parent's children
        int nsiblings;
        int depth;
    };
    std::vector<Pending> stack;
    int result = step(Visit{top, nullptr, true});
    const auto push_children = [&stack](GDobject* o, int depth) {
        if (depth >= kTreeMaxDepth) return;
        for (int i = o->nchildren - 1; i >= 0; --i)
            if (o->children[i]) stack.push_back({o->children[i], o, i, o->nchildren, depth + 1});
    };
    push_children(top, 0);
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (report) {
            const float percent = 90.0f / static_cast<float>(p.nsiblings) *
                                      static_cast<float>(p.index) + 10.0f;
            OMstatus_check(static_cast<int>(percent), nullptr, nullptr);
        }
        if (step(Visit{p.object, p.parent, false})) result = 1;
        push_children(p.object, p.depth);
    }
    return result;
}

void tree_progress(int percent) {
    OMstatus_check(percent, nullptr, nullptr);
}

// The prefix rule of the walks: an empty prefix excepts nothing; otherwise as many characters
// as the prefix holds are compared, case-sensitively.
bool excepted(const std::string& name, const std::string& prefix) {
    return !prefix.empty() && name.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> name_of(OMobj_id object) {
    return kt::om::Params(object).get_string("name");
}

// The record of the graphics object the module's "object" refers to. A referred object that is
// no graphics object is told under the routine; one whose record the scene core has not made
// yet is not, and *record stays null either way.
bool top_record(OMobj_id module, const char* routine, GDobject** record) {
    *record = nullptr;
    OMobj_id target = OMnull_obj;
    const OMobj_id ref = kt::om::Params(module).find("object");
    if (!OMis_null_obj(ref) && OMget_obj_val(ref, &target) != 1) target = OMnull_obj;
    if (OMis_null_obj(target) || GDlocal_kind_of(target) != GDlocal_kind::object) {
        ERRverror(routine, ERR_ERROR, "Can't find local pointer\n");
        return false;
    }
    *record = GDlocal<GDobject>(target);
    return true;
}

// The tests before the colour and alternate-object steps → the object's name when the step
// goes on, else the result the object gives.
std::optional<std::string> screened(OMobj_id object, const std::string& except, int* result) {
    *result = 1;
    if (OMis_null_obj(object)) return std::nullopt;
    int visible = 0;
    if (GDget_int_val(object, "visible", &visible) != 1 || visible == 0) {
        *result = 0;
        return std::nullopt;
    }
    std::optional<std::string> name = name_of(object);
    if (!name || name->empty()) return std::nullopt;
    if (excepted(*name, except)) {
        *result = 0;
        return std::nullopt;
    }
    return name;
}

// The bounds objects keep their base colour swapped whatever their modes; the first name is
// how it is written in the data of Japanese installations (Shift-JIS), and in UTF-8.
bool is_bounds_name(const std::string& name) {
    static const char kSjis[] = "\x83\x66\x81\x5b\x83\x5e\x97\xcc\x88\xe6\x90\xfc";
    static const char kUtf8[] = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe9\xa0\x98\xe5\x9f\x9f"
                                "\xe7\xb7\x9a";
    return name == kSjis || name == kUtf8 || name == "Volume Bounds";
}

// The sub-object of that name, or the null id.
OMobj_id value_of(OMobj_id object, OMobj_name name) {
    return OMis_null_obj(object) ? OMnull_obj : OMfind_subobj(object, name, 1);
}

OMobj_id referred(OMobj_id object, const char* name) {
    OMobj_id target = OMnull_obj;
    return GDget_refer_db(object, name, &target) == 1 ? target : OMnull_obj;
}

void ecoprint_step(OMobj_id object, const std::string& name, bool on) {
    const OMobj_id props = referred(object, "props");
    if (!is_bounds_name(name)) {
        const OMobj_id modes = referred(object, "modes");
        bool sum6 = false;
        if (!OMis_null_obj(modes)) {
            const ArrBlock<const int> mode = kt::om::Params(modes).get_array<int>("mode");
            if (mode && mode.size() >= 5) {
                int sum = 0;
                for (int i = 0; i < 5; ++i) sum += mode.get()[i];
                sum6 = sum == 6;
            }
        }
        if (!OMis_null_obj(props)) {
            const kt::om::Params pp(props);
            const OMobj_id r = pp.find("chg_print_color_R");
            if (!OMis_null_obj(r)) {
                double c[3] = {0, 0, 0};
                OMget_real_val(r, &c[0]);
                OMget_real_val(pp.find("chg_print_color_G"), &c[1]);
                OMget_real_val(pp.find("chg_print_color_B"), &c[2]);
                const double sum = c[0] + c[1] + c[2];
                double to = -1;
                if (on && sum == 3.0) to = 0.0;
                if (!on && sum == 0.0) to = 1.0;
                if (to >= 0) {
                    OMset_real_val(r, to);
                    OMset_real_val(pp.find("chg_print_color_G"), to);
                    OMset_real_val(pp.find("chg_print_color_B"), to);
                }
            }
        }
        if (!sum6) return;
    }
    if (OMis_null_obj(props)) return;
    const kt::om::Params pp(props);
    const ArrBlock<const float> col = pp.get_array<float>("color");
    // Properties without a base colour of their own inherit it: nothing to swap.
    if (!col || col.size() < 3) return;
    float c[3] = {col.get()[0], col.get()[1], col.get()[2]};
    const float sum = c[0] + c[2] + c[1];
    if (on && sum == 3.0f) c[0] = c[1] = c[2] = 0.0f;
    if (!on && sum == 0.0f) c[0] = c[1] = c[2] = 1.0f;
    pp.set_array("color", c, 3);
}

void altobj_step(OMobj_id object, OMobj_id parent, int use) {
    int current = 0;
    if (GDget_int_val(object, "use_altobj", &current) != 1 || current == use) return;
    GDset_int_val(object, "use_altobj", use);
    if (!OMis_null_obj(referred(object, "altobj"))) return;
    if (OMis_null_obj(parent)) return;
    const OMobj_id alt = referred(parent, "altobj");
    if (!OMis_null_obj(alt)) GDset_refer_db(object, "altobj", alt);
}

constexpr float kEmptyLo = 1e30f;
constexpr float kEmptyHi = -1e30f;

// The object's own box: xmin, xmax, ymin, ymax, zmin, zmax → whether it has one.
bool extent_step(GDobject* r, const std::string& except, float box[6]) {
    if (r->xform_mode == 3) return false;
    const std::optional<std::string> name = name_of(r->id);
    if (name && excepted(*name, except)) return false;
    if (OMis_null_obj(r->input)) return false;
    if (!r->extents_valid || r->data_dim == 0) GDfld_compute_extents(r);
    if (!r->extents_valid || (r->data_dim != 2 && r->data_dim != 3)) return false;
    for (int a = 0; a < 3; ++a) {
        const bool flat = a == 2 && r->data_dim == 2;
        box[2 * a] = flat ? 0.0f : r->ext_min[a];
        box[2 * a + 1] = flat ? 0.0f : r->ext_max[a];
    }
    return true;
}

// An object name the keys group can hold: what is not a letter, digit or '_' becomes '_', and a
// name already taken gets a number.
std::string key_name(OMobj_id keys, const std::optional<std::string>& name) {
    std::string base = name && !name->empty() ? *name : "object";
    for (char& ch : base) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (!(std::isalnum(u) || ch == '_')) ch = '_';
    }
    if (std::isdigit(static_cast<unsigned char>(base[0]))) base = "_" + base;
    std::string candidate = base;
    for (int i = 2; !OMis_null_obj(OMfind_str_subobj(keys, candidate.c_str(), 0)); ++i)
        candidate = base + "_" + std::to_string(i);
    return candidate;
}

void key_step(GDobject* r, OMobj_id keys, const std::string& except, bool keyframe, int seq) {
    if (!r->xform || OMis_null_obj(r->xform->obj)) return;
    const OMobj_id xform = r->xform->obj;
    if (keyframe && OMchanged(xform, seq) != 1) return;
    int mode = 4;
    if (GDget_int_val(r->id, "xform_mode", &mode) != 1) mode = 4;
    const std::optional<std::string> name = name_of(r->id);
    if (name && excepted(*name, except)) return;
    if (mode != 0 || OMis_null_obj(keys)) return;
    char path[1024] = "";
    OMret_obj_path(xform, path, sizeof path);
    const OMobj_id group = OMcreate_obj_from_path("group", key_name(keys, name).c_str(), keys);
    if (OMis_null_obj(group)) return;
    OMcopy_obj(xform, "xform", group, OMlocal_proc_id, 4);
    const OMobj_id p = OMcreate_obj_from_path("string", "path", group);
    if (!OMis_null_obj(p)) OMset_str_val(p, path);
}

}  // namespace

int KTset_ecoprintobj_update(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTset_ecoprintobj_update";
    GDobject* top = nullptr;
    if (!top_record(module, kRoutine, &top) || !top) return 0;
    const kt::om::Params p(module);
    const std::string except = p.get_string("except_name").value_or("");
    tree_progress(10);
    const bool on = p.get("use_EcoPrint", 0) != 0;
    tree_progress(15);
    const int result = walk(top, true, [&](const Visit& v) {
        if (v.top) return 1;
        int r = 1;
        const std::optional<std::string> name = screened(v.object->id, except, &r);
        if (!name) return r;
        ecoprint_step(v.object->id, *name, on);
        return 1;
    });
    tree_progress(100);
    return result;
}

int KTset_props_update(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTset_props";
    tree_progress(0);
    const kt::om::Params p(module);
    const OMobj_id object = p.find("object");
    const auto failed = [kRoutine](const char* message) {
        ERRverror(kRoutine, ERR_ERROR, "%s", message);
        tree_progress(100);
        return 0;
    };
    if (OMis_null_obj(object)) return failed("Can't get Object ID\n");
    auto* top = static_cast<GDobject*>(GDget_local(object, GDlocal_kind::object, GDobject_create));
    if (!top) return failed("Can't find local pointer\n");
    const std::optional<int> inherit = p.get<int>("inherit");
    if (!inherit) return failed("Can't get inherit\n");
    tree_progress(15);
    const int result = walk(top, false, [&](const Visit& v) {
        if (v.object->props && !OMis_null_obj(v.object->props->obj))
            GDset_int_val(v.object->props->obj, "inherit", *inherit);
        return 1;
    });
    tree_progress(100);
    return result;
}

int KTset_cache_size_update(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTset_chache_size_update";
    tree_progress(0);
    const kt::om::Params p(module);
    const auto failed = [](const char* routine, const char* message) {
        ERRverror(routine, ERR_ERROR, "%s", message);
        tree_progress(100);
        return 0;
    };
    if (OMis_null_obj(p.find("object"))) return failed(kRoutine, "Can't get Object ID\n");
    GDobject* top = nullptr;
    if (!top_record(module, "KTset_cache_update", &top)) {
        tree_progress(100);
        return 0;
    }
    if (!top) return failed("KTset_cache_update", "Can't find local pointer\n");
    const std::optional<int> size = p.get<int>("cache_size");
    if (!size) return failed(kRoutine, "Can't get cache_size\n");
    if (*size < 1) return failed(kRoutine, "cache_size must be over 0");
    const std::optional<int> cached = p.get<int>("cached");
    if (!cached) return failed(kRoutine, "can't get cached flag. \n");
    tree_progress(15);
    // Each object's two values are found once and read and written through their ids, the
    // names once for the whole walk: over a large scene every look-up is a trip to memory.
    const OMobj_name size_name = OMstr_to_name("cache_size");
    const OMobj_name cached_name = OMstr_to_name("cached");
    int toobig = 0;
    const int result = walk(top, true, [&](const Visit& v) {
        const OMobj_id o = v.object->id;
        const OMobj_id so = value_of(o, size_name);
        const OMobj_id co = value_of(o, cached_name);
        int s = 256, c = 1;
        if (OMis_null_obj(so) || OMget_int_val(so, &s) != 1) s = 256;
        if (OMis_null_obj(co) || OMget_int_val(co, &c) != 1) c = 1;
        int changed = 0;
        if (s != *size || c != *cached) {
            if (!OMis_null_obj(so)) OMset_int_val(so, *size);
            if (!OMis_null_obj(co)) OMset_int_val(co, *cached);
            changed = 1;
        }
        if (v.object->cache_overflow == 1) toobig = 1;
        return changed;
    });
    p.set("cache_toobig", toobig);
    tree_progress(100);
    return result;
}

int KTset_altobj_update(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTset_altobj_update";
    GDobject* top = nullptr;
    if (!top_record(module, kRoutine, &top) || !top) return 0;
    const kt::om::Params p(module);
    const std::string except = p.get_string("except_name").value_or("");
    tree_progress(10);
    const int use = p.get("use_altobj", 0);
    tree_progress(15);
    const int result = walk(top, true, [&](const Visit& v) {
        if (v.top) return 1;
        int r = 1;
        if (!screened(v.object->id, except, &r)) return r;
        altobj_step(v.object->id, v.parent ? v.parent->id : OMnull_obj, use);
        return 1;
    });
    tree_progress(100);
    return result;
}

int KTget_extent_update(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTget_extent_update";
    GDobject* top = nullptr;
    if (!top_record(module, kRoutine, &top) || !top) return 0;
    const kt::om::Params p(module);
    std::string except = p.get_string("except_name").value_or("");
    if (except.empty()) except = kNoObjList;
    tree_progress(10);
    float box[6] = {kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi};
    const int result = walk(top, true, [&](const Visit& v) {
        float own[6];
        if (!extent_step(v.object, except, own)) return 0;
        for (int a = 0; a < 3; ++a) {
            if (own[2 * a] < box[2 * a]) box[2 * a] = own[2 * a];
            if (own[2 * a + 1] > box[2 * a + 1]) box[2 * a + 1] = own[2 * a + 1];
        }
        return 1;
    });
    if (result) {
        static const char* const kNames[6] = {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"};
        for (int i = 0; i < 6; ++i) p.set(kNames[i], static_cast<double>(box[i]));
    }
    tree_progress(100);
    return result;
}

int KTget_key_xform_update(OMobj_id module, int, int seq) {
    constexpr const char* kRoutine = "KTget_key_xform_update";
    GDobject* top = nullptr;
    if (!top_record(module, kRoutine, &top)) return 0;
    const kt::om::Params p(module);
    const OMobj_id keys = p.find("keys");
    int status = 1;
    if (!OMis_null_obj(keys)) {
        int64_t n = 0;
        status = OMget_num_subobjs_n(keys, &n);
        for (int64_t i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            status = OMget_array_subobj(keys, 0, &sub, 0);
            if (status != 1) break;
            status = OMdel_subobj(keys, sub);
        }
    }
    if (!top) return status == 1 ? 1 : 0;
    const std::string except = p.get_string("except_name").value_or("");
    tree_progress(10);
    const bool keyframe = p.get("keyframe", 0) == 1;
    tree_progress(100);
    return walk(top, true, [&](const Visit& v) {
        if (!v.top) key_step(v.object, keys, except, keyframe, seq);
        return 1;
    });
}
