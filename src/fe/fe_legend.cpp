/*
 * Gathers legends and polygon fields of received results and connects them by handing short texts
 * to the object manager. For image legends, the object update counts the legends, sizes
 * "legend_objs" and "obj_names" alike and links every legend it finds to an entry. The update and
 * select-all methods then turn entry indices into the "objs_out" connection, and return 0 while
 * there are no entries. For polygon fields, one update matches the children of "objects" to
 * "obj_names", deletes and creates children to fit, and rewrites the connection lists from those
 * that remain.
 */
#include "src/fe/fe_legend.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_ctx.h"

namespace {

using kt::om::Params;

// Goes to "error_code" in two cases: the received objects yield no entry at all, or entries were
// made but no linked legend is visible while "show_error" is still 1.
constexpr int kNoLegend = 9007;
// A multi-field object shows three legends. Its whole prefix is compared: a name that only
// shares the first characters with it is some other object.
constexpr const char kMultiField[] = "NOOBJLISTFEFLDMULTI";
constexpr const char kNoObjects[] = "NOOBJLIST";

using kt::fe::sub;

std::optional<std::string> name_of(OMobj_id obj) { return kt::om::string_value(sub(obj, "name")); }

// Ignores case. A text shorter than the prefix does not match, because its end already differs
// from the prefix.
bool begins_with(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The objects a list names (references followed), in order.
std::vector<OMobj_id> items(OMobj_id list) {
    // A null list and a failed read both give an empty vector, so callers need no check of their
    // own.
    std::vector<OMobj_id> out;
    if (OMis_null_obj(list) || OMget_array_vals(list, &out) != 1) out.clear();
    return out;
}

// The object list of a received display object: its "objects", else its "child_objs".
std::vector<OMobj_id> object_list(OMobj_id obj) {
    OMobj_id list = sub(obj, "objects");
    if (OMis_null_obj(list)) list = sub(obj, "child_objs");
    return items(list);
}

bool has_object_list(OMobj_id obj) {
    return !OMis_null_obj(sub(obj, "objects")) || !OMis_null_obj(sub(obj, "child_objs"));
}

// An id that is no reference, or that refers to nothing, is taken as the legend itself.
OMobj_id resolve_legend(OMobj_id id) {
    OMobj_id target = OMnull_obj;
    if (OMget_obj_ref(id, &target, 0) == 1 && !OMis_null_obj(target)) return target;
    return id;
}

// Unlike the prefix tests, this search minds case and finds "Legend" anywhere in the name. An item
// without a name is no legend.
bool is_legend(OMobj_id obj) {
    const std::optional<std::string> name = name_of(obj);
    return name && name->find("Legend") != std::string::npos;
}

// A value that cannot be read counts as 0, so an object without "visible" is treated as hidden.
int visible(OMobj_id obj) {
    int v = 0;
    return OMget_int_val(sub(obj, "visible"), &v) == 1 ? v : 0;
}

enum class Kind { Multi, None, Ordinary };

Kind kind_of(const std::string& name) {
    // The longer prefix has to be tested first: "NOOBJLISTFEFLDMULTI" also begins with "NOOBJLIST"
    // and would otherwise come out as None, with no entries.
    if (begins_with(name, kMultiField)) return Kind::Multi;
    if (begins_with(name, kNoObjects)) return Kind::None;
    return Kind::Ordinary;
}

// How many entries to reserve for one object. A multi-field object counts 3 without a look at its
// list; an ordinary one counts 1 however many legends it holds, since they share an entry. One
// multi-field object and one ordinary object with two legends thus give 3 + 1 = 4.
int entries_of(OMobj_id obj, const std::string& name) {
    switch (kind_of(name)) {
        case Kind::Multi: return 3;
        case Kind::None: return 0;
        case Kind::Ordinary:
            for (OMobj_id o : object_list(obj))
                if (is_legend(o)) return 1;
            return 0;
    }
    return 0;
}

// An array that is missing or cannot be read has size 0, which callers treat the same as an empty
// one.
int64_t size_of(OMobj_id array) {
    int64_t n = 0;
    return OMget_array_size_n(array, &n) == 1 ? n : 0;
}

OMobj_id entry(OMobj_id legend_objs, int64_t k) {
    OMobj_id e = OMnull_obj;
    return OMget_array_val(legend_objs, k, &e, 1) == 1 ? e : OMnull_obj;
}

}  // namespace

int FEKTImageLegendInst(OMobj_id obj, int, int) {
    // Arms the report of missing visible legends; the object update disarms it once it has
    // reported.
    Params(obj).set("show_error", 1);
    return 1;
}

int FEKTImageLegendDeinst(OMobj_id, int, int) { return 1; }

// Works in two passes over the received objects: the first counts entries so that the arrays can
// be sized, the second fills them. Both must sort objects by the same kind_of, or the index would
// not fit the sizes.
int FEKTImageLegendObjectUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const std::vector<OMobj_id> received = items(p.find("objs_in"));
    const int objects_update = p.get<int>("objects_update", 0);
    const int show_error = p.get<int>("show_error", 0);
    const int num = p.get<int>("num_objects", 0);
    // The work is keyed on the number of objects: going from 0 to 2 runs it, a further call with 2
    // returns here. The new number is stored before the other early returns, so those are not
    // repeated for the same number either.
    if (p.get<int>("prev_num_objects", 0) == num) return 1;
    p.set("prev_num_objects", num);
    const OMobj_id legend_objs = p.find("legend_objs");
    if (objects_update == 0) {
        if (size_of(legend_objs) > 0) OMset_array_size(legend_objs, 0);
        return 1;
    }
    int64_t count = 0;
    for (OMobj_id o : received)
        if (const std::optional<std::string> name = name_of(o)) count += entries_of(o, *name);
    if (received.empty() || count == 0) {
        p.set("error_code", kNoLegend);
        return 1;
    }
    // Both arrays get the same size because index k stands for the same legend in each.
    OMset_array_size(p.find("obj_names"), count);
    OMset_array_size(legend_objs, count);
    const OMobj_id names = p.find("obj_names");
    int64_t k = 0;
    int shown = 0;
    for (OMobj_id o : received) {
        const std::optional<std::string> name = name_of(o);
        // The test on k keeps writes inside the arrays sized above.
        if (!name || !has_object_list(o) || k >= count) continue;
        const Kind kind = kind_of(*name);
        if (kind == Kind::Multi) {
            const std::vector<OMobj_id> list = object_list(o);
            // Each of the first three items takes one entry, and k moves on even where an item has
            // no list of its own, so names and entries stay in step. After one ordinary object
            // with a legend, the items go to entries 1, 2 and 3. The legend is the first object in
            // the item's own list.
            for (size_t i = 0; i < list.size() && i < 3 && k < count; ++i, ++k) {
                const std::vector<OMobj_id> own = object_list(list[i]);
                if (!own.empty()) {
                    const OMobj_id legend = resolve_legend(own[0]);
                    OMadd_obj_ref(sub(entry(legend_objs, k), "legend_in"), legend, 0);
                    if (visible(legend) == 1) ++shown;
                }
                OMset_str_array_val(names, k, name_of(list[i]).value_or("").c_str());
            }
        } else if (kind == Kind::Ordinary) {
            // All legends of an ordinary object are added to the same entry k; the last one
            // decides whether it counts as shown. Without a legend k stays put and the next object
            // uses that entry.
            OMobj_id last = OMnull_obj;
            for (OMobj_id item : object_list(o)) {
                if (!is_legend(item)) continue;
                last = resolve_legend(item);
                OMadd_obj_ref(sub(entry(legend_objs, k), "legend_in"), last, 0);
            }
            if (!OMis_null_obj(last)) {
                OMset_str_array_val(names, k, name->c_str());
                if (visible(last) == 1) ++shown;
                ++k;
            }
        }
    }
    if (shown > 0) {
        OMparse_buffer(obj, "all_objs => .legend_objs.legend_in;\n", 0);
    } else if (show_error == 1) {
        // Clearing "show_error" along with the report keeps later updates from raising it again.
        p.set("error_code", kNoLegend);
        p.set("show_error", 0);
    }
    return 1;
}

namespace {

// Builds the connection text from entry indices: 0 and 2 give "objs_out =>
// {.legend_objs[0].legend_in , .legend_objs[2].legend_in};". Callers deal with an empty choice
// themselves and pass indices below the size of "legend_objs".
std::string selection_text(const std::vector<int64_t>& chosen) {
    std::string text = "objs_out => {";
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (i) text += " , ";
        text += ".legend_objs[" + std::to_string(chosen[i]) + "].legend_in";
    }
    return text + "};\n";
}

}  // namespace

int FEKTImageLegendUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    const OMobj_id legend_objs = p.find("legend_objs");
    const int64_t n = size_of(legend_objs);
    if (n == 0) return 0;
    const ArrBlock<const int> selected = p.get_array<int>("selectedItems");
    // An index outside the entries names no legend: it is passed over, never written into the
    // connection text.
    std::vector<int64_t> chosen;
    for (int64_t i = 0; i < selected.size(); ++i)
        if (selected[i] >= 0 && selected[i] < n) chosen.push_back(selected[i]);
    if (chosen.empty()) {
        OMparse_buffer(obj, "objs_out =>;\n", 0);
        return 1;
    }
    // Every switch is cleared before the chosen ones are set, so an entry that was deselected does
    // not stay on.
    for (int64_t k = 0; k < n; ++k) OMset_int_val(sub(entry(legend_objs, k), "legend_on"), 0);
    for (int64_t k : chosen) OMset_int_val(sub(entry(legend_objs, k), "legend_on"), 1);
    OMparse_buffer(obj, selection_text(chosen).c_str(), 0);
    return 1;
}

// Acts when "select_all" is 1 and puts it back to 0 at the end, so one request is served once.
// Here "visible" is read from the entry, not from the legend linked to it.
int FEKTImageLegendSelectAll(OMobj_id obj, int, int) {
    const Params p(obj);
    const OMobj_id legend_objs = p.find("legend_objs");
    const int64_t n = size_of(legend_objs);
    if (n == 0) return 0;
    if (p.get<int>("select_all", 0) != 1) return 1;
    std::vector<int64_t> shown;
    for (int64_t k = 0; k < n; ++k)
        if (visible(entry(legend_objs, k)) == 1) shown.push_back(k);
    // No visible entry: the output is left connected to nothing.
    OMparse_buffer(obj, shown.empty() ? "objs_out =>;\n" : selection_text(shown).c_str(), 0);
    // Writes the same indices back to "selectedItems", so the selection agrees with the connection
    // just made.
    if (!shown.empty()) {
        const std::vector<int> indices(shown.begin(), shown.end());
        p.set_array("selectedItems", indices.data(), static_cast<int64_t>(indices.size()));
    }
    p.set("select_all", 0);
    return 1;
}

// ---- polygon fields ----

namespace {

constexpr const char kPolygonType[] = "Keltrova.DataIO.FEKT3DPolygonObject";

// Returns a copy of the list, which lets a caller delete children while it walks through them.
std::vector<OMobj_id> children(OMobj_id group) {
    std::vector<OMobj_id> out;
    int n = 0;
    if (OMis_null_obj(group) || OMget_num_subobjs(group, &n) != 1) return out;
    for (int i = 0; i < n; ++i) {
        OMobj_id s = OMnull_obj;
        if (OMget_array_subobj(group, i, &s, 0) == 1 && !OMis_null_obj(s)) out.push_back(s);
    }
    return out;
}

// Compares the "name" value, which holds the field's name, and not the object's own name, which
// the connection texts use. Case is ignored, and an object without the value matches nothing.
bool same_name(OMobj_id obj, const std::string& name) {
    const std::optional<std::string> own = name_of(obj);
    return own && strcasecmp(own->c_str(), name.c_str()) == 0;
}

// A name for a new polygon object that the connection texts can hold: the names the
// object manager makes up for unnamed objects ("name#2") are no path.
std::string free_name(OMobj_id objects) {
    // Takes the lowest free number, so gaps left by deleted objects are filled: with 1 and 3 in
    // use, the result ends in 2.
    for (int k = 1;; ++k) {
        const std::string name = "FEKT3DPolygonObject" + std::to_string(k);
        if (OMis_null_obj(sub(objects, name.c_str()))) return name;
    }
}

// Joins one path per object into a list and hands it to the object manager. With one object
// FEKT3DPolygonObject1 and member ".obj", the list holds ".objects.FEKT3DPolygonObject1.obj"; with
// no objects the braces stay empty.
void connect_all(OMobj_id ctrl, const std::vector<OMobj_id>& objects, const char* head, const char* member) {
    std::string text = head;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i) text += " , ";
        text += ".objects.";
        const char* name = OMret_obj_name(objects[i]);
        text += name ? name : "";
        text += member;
    }
    text += " };\n";
    OMparse_buffer(ctrl, text.c_str(), 0);
}

}  // namespace

int FEKTPolygonFieldsCtrlInst(OMobj_id, int, int) { return 1; }
int FEKTPolygonFieldsCtrlDeinst(OMobj_id, int, int) { return 1; }

int FEKTPolygonFieldsCtrlBackground(OMobj_id obj, int, int) {
    const Params p(obj);
    (void)p.get<int>("background");
    (void)p.get<int>("mode");
    return 1;
}

// Runs in a fixed order: empty the outputs, unlink the old fields, delete objects no longer
// listed, then reuse or create one per name, and connect again.
int FEKTPolygonFieldsCtrlUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    // The outputs are emptied first so that they do not name objects while these are unlinked and
    // deleted below.
    OMparse_buffer(obj, "objs_out = ;", 0);
    OMparse_buffer(obj, "UIcmdLegends = ;", 0);
    OMparse_buffer(obj, "UIcmdColorMaps = ;", 0);

    OMobj_id fields = OMnull_obj;
    if (OMget_obj_ref(p.find("fields"), &fields, 0) != 1) fields = OMnull_obj;
    const std::vector<OMobj_id> field_list = items(fields);
    const OMobj_id objects = p.find("objects");
    // Drops the field each object held from the last result, so the links added below start from
    // none.
    for (OMobj_id o : children(objects)) {
        const OMobj_id in = sub(o, "in");
        OMobj_id target = OMnull_obj;
        if (!OMis_null_obj(in) && OMget_obj_ref(in, &target, 0) == 1 && !OMis_null_obj(target))
            OMdel_obj_ref(in, target, 0);
    }

    const std::vector<std::string> names = p.get_strings("obj_names");
    const std::vector<OMobj_id> before = children(objects);
    bool cut = false;
    for (OMobj_id o : before) {
        // An object whose "name" matches no entry is deleted, and so is one without a "name"
        // value.
        bool listed = false;
        for (const std::string& name : names) listed = listed || same_name(o, name);
        if (listed) continue;
        // The colour-map list is rewritten at the end; until then it must not name an
        // object that is gone.
        if (!cut) OMparse_buffer(obj, "colmap_params = ;", 0);
        cut = true;
        OMdel_subobj(objects, o);
    }

    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // A blank name is skipped but keeps its position: with names "A", "" and "B", B still
        // takes the field at index 2.
        if (name.empty()) continue;
        // The server may send fewer fields than names: the names past its fields get no field.
        const OMobj_id field = i < field_list.size() ? field_list[i] : OMnull_obj;
        bool matched = false;
        // The children are read afresh for each name because earlier rounds of this loop may have
        // added some.
        for (OMobj_id o : children(objects)) {
            if (!same_name(o, name)) continue;
            matched = true;
            if (!OMis_null_obj(field)) {
                OMset_str_val(sub(o, "name"), name.c_str());
                OMadd_obj_ref(sub(o, "in"), field, 0);
            }
        }
        if (matched) continue;
        const OMobj_id made = OMcreate_obj_from_path(kPolygonType, free_name(objects).c_str(), objects);
        if (!OMis_null_obj(made) && !OMis_null_obj(field)) {
            OMadd_obj_ref(sub(made, "in"), field, 0);
            OMset_str_val(sub(made, "name"), name.c_str());
        }
    }

    // Read once more after all deletions and creations. The four lists come from this one vector,
    // so a given position means the same object in each.
    const std::vector<OMobj_id> now = children(objects);
    connect_all(obj, now, "UIcmdLegends ={", ".UIcmdLegend \n");
    connect_all(obj, now, "UIcmdColorMaps ={", ".UIcmdColorMap \n");
    connect_all(obj, now, "objs_out ={", ".obj \n");
    connect_all(obj, now, "colmap_params ={", ".Params.colmap_params \n");
    return 1;
}
