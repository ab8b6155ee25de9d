// The object selector with a name prefix: the graphics objects of a view as an indented list of
// display texts, leaving out those whose display name begins with "except_name", and one of
// them current — the object last picked in the view, or the one whose text the user put into
// "curobj_name".
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gd/gd.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/dv/scene_tree.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr int kSelNameSize = 128;
constexpr int kSelMaxIndent = 10;
constexpr int kSelIndent = 3;
// A tree that leads back into itself would be listed for ever: deeper than this is cut.
constexpr int kSelMaxDepth = 1 << 22;

struct SelItem {
    int depth = 0;
    OMobj_id object = OMnull_obj;
    std::string name;
};

// The selector's record on its "local_ptr".
struct KTSelState {
    OMobj_id view = OMnull_obj;
    OMobj_id picked = OMnull_obj;
    OMobj_id current = OMnull_obj;
    std::vector<SelItem> items;
    GDstr_holder name_holder{};  // "curobj_name" as last written or read
    std::optional<std::string> except_shown;  // "except_name" the strings were written with
    KTSelState() = default;
    KTSelState(const KTSelState&) = delete;
    KTSelState& operator=(const KTSelState&) = delete;
    ~KTSelState() { GDstr_holder_free(&name_holder); }
};

std::string sel_display_name(OMobj_id object) {
    if (OMis_null_obj(object)) return "";
    char buf[kSelNameSize] = "";
    GDobject_get_name(object, buf, kSelNameSize);
    return buf;
}

std::string sel_display_text(int depth, const std::string& name) {
    const int levels = depth < kSelMaxIndent ? depth : kSelMaxIndent;
    return std::string(static_cast<size_t>(kSelIndent * levels), ' ') + name;
}

bool sel_begins_with(const std::string& name, const std::string& prefix) {
    return !prefix.empty() && name.compare(0, prefix.size(), prefix) == 0;
}

// Appends the object and, depth first, every object below it.
void add_object(std::vector<SelItem>* out, GDobject* top, int depth) {
    std::vector<std::pair<GDobject*, int>> stack{{top, depth}};
    while (!stack.empty()) {
        const auto [o, d] = stack.back();
        stack.pop_back();
        if (!o) continue;
        out->push_back(SelItem{d, o->id, sel_display_name(o->id)});
        if (d >= kSelMaxDepth) continue;
        for (int i = o->nchildren - 1; i >= 0; --i) stack.emplace_back(o->children[i], d + 1);
    }
}

void add_camera(std::vector<SelItem>* out, GDcamera* c) {
    for (int i = 0; c && i < c->nobjs; ++i) add_object(out, c->objs[i], 0);
}

// Rebuilds the list → true when it equals the old one (same objects, same names).
bool rebuild(KTSelState* s, GDcamera* picked_camera, bool all_cameras) {
    std::vector<SelItem> fresh;
    if (all_cameras) {
        GDview* v = OMis_null_obj(s->view) ? nullptr : GDlocal<GDview>(s->view);
        for (int i = 0; v && i < v->ncams; ++i) add_camera(&fresh, v->cameras[i]);
    } else {
        add_camera(&fresh, picked_camera);
    }
    bool same = fresh.size() == s->items.size();
    for (size_t i = 0; same && i < fresh.size(); ++i)
        same = fresh[i].object == s->items[i].object && fresh[i].name == s->items[i].name;
    s->items = std::move(fresh);
    return same;
}

// Writes the strings when the list changed, or the prefix it leaves out did (a new prefix
// must show at once, not with the next change of the scene).
void write_strings(OMobj_id sel, KTSelState* s, bool list_changed) {
    const kt::om::Params p(sel);
    const OMobj_id strings = p.find("strings");
    if (OMis_null_obj(strings)) return;
    const std::string except = p.get_string("except_name").value_or("");
    if (!list_changed && s->except_shown == except) return;
    s->except_shown = except;
    int count = 0;
    for (const SelItem& it : s->items)
        if (!sel_begins_with(it.name, except)) ++count;
    p.set("sdims", count);
    int64_t next = 0;
    for (const SelItem& it : s->items) {
        if (sel_begins_with(it.name, except)) continue;
        OMset_str_array_val(strings, next++, sel_display_text(it.depth, it.name).c_str());
    }
}

void write_current_name(OMobj_id sel, KTSelState* s, OMobj_id object) {
    int depth = 0;
    for (const SelItem& it : s->items) {
        if (!(it.object == object)) continue;
        depth = it.depth;
        break;
    }
    const std::string text = sel_display_text(depth, sel_display_name(object));
    GDset_newstr_val(sel, "curobj_name", &s->name_holder, text.c_str());
}

OMobj_id find_by_name(const KTSelState* s, const char* text) {
    if (!text) return OMnull_obj;
    std::string t(text);
    size_t at = 0;
    while (t.size() - at >= kSelIndent && t.compare(at, kSelIndent, "   ") == 0)
        at += kSelIndent;
    if (at >= t.size()) return OMnull_obj;
    t.erase(0, at);
    for (const SelItem& it : s->items)
        if (it.name == t) return it.object;
    return OMnull_obj;
}

void set_cur_obj(OMobj_id sel, OMobj_id object) {
    const OMobj_id cur = kt::om::Params(sel).find("cur_obj");
    if (!OMis_null_obj(cur)) OMset_obj_ref(cur, object, 0);
}

// The object becomes current, shown by its text.
void make_current(OMobj_id sel, KTSelState* s, OMobj_id object, bool picked) {
    set_cur_obj(sel, object);
    write_current_name(sel, s, object);
    if (picked) s->picked = object;
    s->current = object;
}

}  // namespace

int KTGDobj_sel_update(OMobj_id sel, int, int) {
    KTSelState* s = kt::om::ObjectState<KTSelState>(sel, "local_ptr").get_or_make();
    if (!s) return 0;
    const kt::om::Params p(sel);
    const OMobj_id upd = p.find("upd_func");
    const int seq = OMis_null_obj(upd) ? 0 : OMget_obj_seq(upd, OMnull_obj, 0);
    p.set("obj_list_changed", 1);

    OMobj_id view = OMnull_obj;
    int view_seq = 0;
    if (GDget_seqref_db(sel, "view", 2, &view, &view_seq) != 1 || OMis_null_obj(view)) {
        s->view = OMnull_obj;
        return 1;
    }
    OMobj_id picked_camera = OMnull_obj, picked_obj = OMnull_obj;
    int picked_seq = 0;
    if (GDget_refer_db(view, "picked_camera", &picked_camera) < 0) return 1;
    if (GDget_seqref_db(view, "picked_obj", 2, &picked_obj, &picked_seq) < 0) return 1;
    const bool all = p.get("all_cameras", 1) != 0;
    GDcamera* camera = OMis_null_obj(picked_camera) ? nullptr : GDlocal<GDcamera>(picked_camera);

    if (view_seq > seq || OMis_null_obj(s->view)) {
        s->view = view;
        write_strings(sel, s, !rebuild(s, camera, all));
        make_current(sel, s, picked_obj, true);
        return 1;
    }
    write_strings(sel, s, !rebuild(s, camera, all));
    if (picked_seq > seq) {
        make_current(sel, s, picked_obj, true);
        return 1;
    }
    char* text = nullptr;
    const int changed = GDget_newstr_val(sel, "curobj_name", &s->name_holder, &text);
    const OMobj_id found = find_by_name(s, text);
    std::free(text);
    if (changed == 1) {
        if (OMis_null_obj(found)) {
            std::printf("[GDobj_sel_update]: Can't find obj_id associated with object name\n");
            std::fflush(stdout);
        } else {
            set_cur_obj(sel, found);
            s->current = found;
        }
        return 1;
    }
    if (OMis_null_obj(found) && !s->items.empty()) make_current(sel, s, s->items[0].object, false);
    return 1;
}

int KTGDobj_sel_delete(OMobj_id sel, int, int) {
    if (OMis_null_obj(sel)) return 0;
    kt::om::ObjectState<KTSelState>(sel, "local_ptr").reset();
    return 1;
}
