// The object selector: the graphics objects of a view as an indented list of names, and one of
// them current — the object last picked in the view, or the line the user chose — which other
// parts of a network follow through "cur_obj".
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gd/gd.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/gd/interact/gd_interact.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Flattens the object trees under a view's cameras into a list and keeps one object of it current.
// GDobj_sel_update rebuilds the list through sel_build, has the strings written only when it
// differs, then settles the current object from a new view, a new pick, a chosen line or the first
// entry, in that order. SelState carries the list and the index stamp from one update to the next,
// until GDobj_sel_delete drops it.
struct SelEntry {
    int depth = 0;
    OMobj_id object = OMnull_obj;
    std::string name;
};

// The selector's record on its "local_ptr".
struct SelState {
    // Null until a view has been taken up, and again once the view is gone; the next update with a
    // view then treats it as new.
    OMobj_id view = OMnull_obj;
    std::vector<SelEntry> entries;
    unsigned index_stamp = 0;  // "curobj_index" as last written or seen
    GDstr_holder name_holder{};
    ~SelState() { GDstr_holder_free(&name_holder); }
};

constexpr int kNameSize = 128;
// Deeper levels share the indent of level 10, which is 30 spaces.
constexpr int kMaxIndent = 10;
// Trees deeper than this are cut: a tree that leads back into itself would never end.
constexpr int kMaxDepth = 256;

std::string display_name(OMobj_id object) {
    char buf[kNameSize];
    GDobject_get_name(object, buf, kNameSize);
    return buf;
}

// Parent first, then its children in order, so that the indented lines read as a tree. An object
// reached by two paths is listed twice.
void sel_add(std::vector<SelEntry>* out, GDobject* o, int depth) {
    if (!o || depth > kMaxDepth) return;
    out->push_back(SelEntry{depth, o->id, display_name(o->id)});
    for (int i = 0; i < o->nchildren; ++i) sel_add(out, o->children[i], depth + 1);
}

void sel_add_camera(std::vector<SelEntry>* out, GDcamera* c) {
    if (!c) return;
    for (int i = 0; i < c->nobjs; ++i) sel_add(out, c->objs[i], 0);
}

// Rebuilds the list → whether it changed (other objects, or other names).
bool sel_build(SelState* s, GDcamera* picked_camera, bool all_cameras) {
    std::vector<SelEntry> fresh;
    if (all_cameras) {
        // Reads the view from the record, so the caller must store a new view there before
        // building.
        GDview* v = OMis_null_obj(s->view) ? nullptr : GDlocal<GDview>(s->view);
        for (int i = 0; v && i < v->ncams; ++i) sel_add_camera(&fresh, v->cameras[i]);
    } else {
        sel_add_camera(&fresh, picked_camera);
    }
    // The sizes are compared first, which keeps the index below valid in both lists.
    bool same = fresh.size() == s->entries.size();
    for (size_t i = 0; same && i < fresh.size(); ++i)
        same = fresh[i].object == s->entries[i].object && fresh[i].name == s->entries[i].name;
    s->entries = std::move(fresh);
    return !same;
}

void sel_write_list(OMobj_id sel, const SelState* s) {
    const kt::om::Params p(sel);
    // The size goes first, since the strings are then written by index into the array it
    // dimensions. An empty list writes the size 0 and no strings.
    p.set("sdims", static_cast<int>(s->entries.size()));
    const OMobj_id strings = p.find("strings");
    if (OMis_null_obj(strings) || s->entries.empty()) return;
    for (size_t i = 0; i < s->entries.size(); ++i) {
        const SelEntry& e = s->entries[i];
        // Three spaces a level: depth 2 gives 6, depth 14 is held at 10 and gives 30.
        const int levels = e.depth < kMaxIndent ? e.depth : kMaxIndent;
        const std::string line = std::string(size_t(3 * levels), ' ') + display_name(e.object);
        OMset_str_array_val(strings, static_cast<int64_t>(i), line.c_str());
    }
}

void sel_set_current(OMobj_id sel, SelState* s, OMobj_id object) {
    // An object that is not in the list leaves the index one past the end, 5 for a list of 5,
    // which a later update recognises as naming no line.
    size_t index = 0;
    while (index < s->entries.size() && !(s->entries[index].object == object)) ++index;
    // The stamp is renewed with the write, so that the next update does not take the selector's
    // own index for a line the user chose.
    GDset_newint_val(sel, "curobj_index", &s->index_stamp, static_cast<int>(index));
    GDset_newstr_val(sel, "curobj_name", &s->name_holder, display_name(object).c_str());
}

void sel_select(OMobj_id sel, SelState* s, OMobj_id object) {
    const OMobj_id cur = kt::om::Params(sel).find("cur_obj");
    if (!OMis_null_obj(cur)) OMset_obj_ref(cur, object, 0);
    sel_set_current(sel, s, object);
}

}  // namespace

int GDobj_sel_update(OMobj_id sel, int, int) {
    SelState* s = kt::om::ObjectState<SelState>(sel, "local_ptr").get_or_make();
    if (!s) return 0;
    const kt::om::Params p(sel);
    const OMobj_id upd = p.find("upd_func");
    // Views and picks with a later sequence number than this one count as new.
    const int seq = OMis_null_obj(upd) ? 0 : OMget_obj_seq(upd, OMnull_obj, 0);
    p.set("obj_list_changed", 1);

    OMobj_id view = OMnull_obj;
    int view_seq = 0;
    if (GDget_seqref_db(sel, "view", 2, &view, &view_seq) != 1 || OMis_null_obj(view)) {
        // Forgetting the view makes its return count as new, even if its sequence number is old.
        s->view = OMnull_obj;
        return 1;
    }
    OMobj_id picked_camera = OMnull_obj, picked_obj = OMnull_obj;
    int picked_seq = 0;
    if (GDget_refer_db(view, "picked_camera", &picked_camera) < 0) return 1;
    if (GDget_seqref_db(view, "picked_obj", 2, &picked_obj, &picked_seq) < 0) return 1;
    const bool all = p.get("all_cameras", 1) != 0;
    GDcamera* camera =
        OMis_null_obj(picked_camera) ? nullptr : GDlocal<GDcamera>(picked_camera);

    // A new view takes its own picked object as current; an index left from the previous view's
    // list is not consulted.
    if (view_seq > seq || OMis_null_obj(s->view)) {
        s->view = view;
        if (sel_build(s, camera, all)) sel_write_list(sel, s);
        sel_select(sel, s, picked_obj);
        return 1;
    }
    if (sel_build(s, camera, all)) sel_write_list(sel, s);
    int index = 0;
    // A new pick goes before a line chosen in the list when both arrive in one update.
    if (picked_seq > seq) {
        sel_select(sel, s, picked_obj);
    } else if (GDget_newint_val(sel, "curobj_index", &s->index_stamp, &index) == 1) {
        // A line outside the list names no object.
        if (index < 0 || static_cast<size_t>(index) >= s->entries.size()) {
            std::printf("[GDobj_sel_update]: Can't find obj_id associated with object index\n");
            std::fflush(stdout);
        } else {
            sel_select(sel, s, s->entries[size_t(index)].object);
        }
    } else {
        // Neither a pick nor a choice: the index stays while it still falls inside the rebuilt
        // list. With 3 entries left, index 4 falls back to the first entry; an empty list changes
        // nothing.
        const int current = p.get("curobj_index", 0);
        const bool has_object = current >= 0 && static_cast<size_t>(current) < s->entries.size();
        if (!has_object && !s->entries.empty()) sel_select(sel, s, s->entries[0].object);
    }
    return 1;
}

int GDobj_sel_delete(OMobj_id sel, int, int) {
    if (OMis_null_obj(sel)) return 0;
    kt::om::ObjectState<SelState>(sel, "local_ptr").reset();
    return 1;
}
