// Mirrored object lists: the objects of a list (a viewer's objects) offered by name, the ones the
// user selects passed on as "objs_out", the selection carried over by name when the list
// changes, and the module's own mirror object added to the list while mirroring is on. The
// previous names and selection live in the module's own values, which is what lets a new list
// keep the user's choice.
#include <strings.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/dv/scene_tree.h"

namespace {

constexpr const char* kHidden = "NOOBJLIST";
constexpr size_t kHiddenLen = 9;

// The memory of the module is copies of its own values: a previous list must stay as it was
// when the list changes, so it is copied, never connected.
void copy_strings(const kt::om::Params& p, const char* to, const char* from) {
    p.set_strings(to, p.get_strings(from));
}

void clear_output(const kt::om::Params& p) {
    const OMobj_id out = p.find("objs_out");
    if (!OMis_null_obj(out)) OMset_obj_ref(out, OMnull_obj, 0);
}

bool mirror_on(const kt::om::Params& p) {
    return p.get("mirror", 0) != 0;
}

// The objects of the list "objs_in", in order, and the list that holds them: the one it is
// connected to, where the mirror object is added, else itself.
std::vector<OMobj_id> listed_objects(const kt::om::Params& p, OMobj_id* list = nullptr) {
    std::vector<OMobj_id> out;
    const OMobj_id in = p.find("objs_in");
    if (list) *list = in;
    if (OMis_null_obj(in) || OMget_array_refs(in, &out) != 1) {
        out.clear();
        return out;
    }
    OMobj_id source = OMnull_obj;
    std::vector<OMobj_id> there;
    if (list && OMget_obj_ref(in, &source, 0) == 1 && !OMis_null_obj(source) &&
        OMget_array_refs(source, &there) == 1 && there == out)
        *list = source;
    return out;
}

// The object's "name", else its own name in its parent.
std::string object_name(OMobj_id object) {
    if (std::optional<std::string> n = kt::om::Params(object).get_string("name")) return *n;
    const char* own = OMret_obj_name(object);
    return own ? own : "";
}

bool same_text(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<int> int_values(const kt::om::Params& p, const char* name) {
    const ArrBlock<const int> a = p.get_array<int>(name);
    return a ? std::vector<int>(a.get(), a.get() + a.size()) : std::vector<int>{};
}

// Writes an int array into the array a value names (through its reference, when it is one).
bool write_ints(const kt::om::Params& p, const char* name, const std::vector<int>& values) {
    OMobj_id target = p.object(name);
    if (OMis_null_obj(target)) return false;
    if (values.empty()) return OMset_array_size(target, 0) == 1;
    return OMset_array(target, DTYPE_INT, const_cast<int*>(values.data()),
                       static_cast<int64_t>(values.size()), OM_SET_ARRAY_COPY) == 1;
}

}  // namespace

int KTmirror_objects_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    std::vector<std::string> names;
    std::vector<int> index;
    const std::vector<OMobj_id> objects = listed_objects(p);
    for (size_t j = 0; j < objects.size(); ++j) {
        const std::string name = object_name(objects[j]);
        if (name.size() >= kHiddenLen && strncasecmp(name.c_str(), kHidden, kHiddenLen) == 0)
            continue;
        names.push_back(name);
        index.push_back(static_cast<int>(j));
    }
    // Only a list that differs is written: the mirror object is in the list it mirrors, and
    // writing the same names again would start the selection over at every change of it.
    if (p.get_strings("obj_names") != names || p.array_size("obj_names") != int64_t(names.size()))
        p.set_strings("obj_names", names);
    if (int_values(p, "obj_index") != index) write_ints(p, "obj_index", index);
    return 1;
}

int KTmirror_objects_select_change_names(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    if (!mirror_on(p)) return 1;
    const std::vector<std::string> names = p.get_strings("obj_names");
    if (names.empty()) return 1;
    const std::vector<std::string> old_names = p.get_strings("prev_obj_names");
    if (old_names.empty()) {
        copy_strings(p, "prev_obj_names", "obj_names");
        copy_strings(p, "out_obj_names", "obj_names");
        return 1;
    }
    const std::vector<int> old_selected = int_values(p, "prev_selectedItems");
    if (old_selected.empty() || p.array_size("selectedItems") == 0) return 0;
    std::vector<int> kept;
    for (size_t i = 0; i < names.size(); ++i) {
        for (const int s : old_selected) {
            // A position beyond the old names names nothing.
            if (s < 0 || static_cast<size_t>(s) >= old_names.size()) continue;
            if (!same_text(names[i], old_names[static_cast<size_t>(s)])) continue;
            kept.push_back(static_cast<int>(i));
            break;
        }
    }
    if (!kept.empty()) {
        const OMobj_id cmd = p.find("cmd");
        std::vector<OMobj_id> elems;
        if (!OMis_null_obj(cmd) && OMget_array_vals(cmd, &elems) == 1) {
            for (size_t k = 0; k < elems.size(); ++k) {
                bool on = false;
                for (const int i : kept) on = on || static_cast<size_t>(i) == k;
                kt::om::Params(elems[k]).set("set", on ? 1 : 0);
            }
        }
        write_ints(p, "selectedItems", kept);
        write_ints(p, "new_selectedItems", kept);
        p.set("select_updata", 1);
    }
    copy_strings(p, "prev_obj_names", "obj_names");
    write_ints(p, "prev_selectedItems", int_values(p, "selectedItems"));
    copy_strings(p, "out_obj_names", "obj_names");
    return 1;
}

int KTmirror_objects_select_change_select(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    clear_output(p);
    if (!mirror_on(p)) return 1;
    const std::vector<OMobj_id> objects = listed_objects(p);
    if (OMis_null_obj(p.find("obj_index"))) return 1;
    const std::vector<int> index = int_values(p, "obj_index");
    if (p.array_size("selectedItems") == 0) return 0;
    const ArrBlock<const int> selected = p.get_array<int>("selectedItems");
    if (!selected) return 1;
    const OMobj_id out = p.find("objs_out");
    for (int64_t k = 0; k < selected.size(); ++k) {
        // A selection left from a longer list, or an index from an older one, names nothing.
        const int s = selected.get()[k];
        if (s < 0 || static_cast<size_t>(s) >= index.size()) continue;
        const int j = index[static_cast<size_t>(s)];
        if (j < 0 || static_cast<size_t>(j) >= objects.size()) continue;
        if (!OMis_null_obj(out)) OMadd_obj_ref(out, objects[static_cast<size_t>(j)], 0);
    }
    write_ints(p, "prev_selectedItems", int_values(p, "selectedItems"));
    return 1;
}

int KTmirror_objects_select_all_items(OMobj_id module, int mask, int seq) {
    const kt::om::Params p(module);
    clear_output(p);
    if (!mirror_on(p)) return 1;
    const int64_t n = p.array_size("obj_names");
    if (n <= 0) return 0;
    std::vector<int> all(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) all[static_cast<size_t>(i)] = static_cast<int>(i);
    write_ints(p, "selectedItems", all);
    KTmirror_objects_select_change_select(module, mask, seq);
    return 1;
}

int KTmirror_objects_change_mirror(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    const bool on = mirror_on(p);
    OMobj_id list = OMnull_obj;
    const std::vector<OMobj_id> objects = listed_objects(p, &list);
    const OMobj_id mirror = p.object("mirror_obj");
    if (OMis_null_obj(list) || OMis_null_obj(mirror) || mirror == p.find("mirror_obj")) return 1;
    const std::string name = object_name(mirror);
    bool present = false;
    for (const OMobj_id o : objects) present = present || o == mirror || same_text(object_name(o), name);
    if (on && !present) OMadd_obj_ref(list, mirror, 0);
    if (!on && present) OMdel_obj_ref(list, mirror, 0);
    return 1;
}
