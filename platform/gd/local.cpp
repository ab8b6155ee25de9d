// Records attached to objects. A side table keyed by object id; a global tree handler of the
// object manager tells it when an object is destroyed, after the object's removal methods
// have run, so that a record never outlives its object.
//
// Every entry carries the kind of its record, and a record is handed out only as that kind:
// views, cameras, graphics objects and attribute objects name each other through references
// that a user may point anywhere, and a record read as another kind would be read past its end
// or freed twice.
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_internal.h"

namespace {

struct Key {
    int64_t elem;
    int32_t proc;
    bool operator==(const Key& o) const { return elem == o.elem && proc == o.proc; }
    bool operator<(const Key& o) const { return std::tie(elem, proc) < std::tie(o.elem, o.proc); }
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<int64_t>()(k.elem) ^ (std::hash<int32_t>()(k.proc) << 1);
    }
};

struct Entry {
    void* record = nullptr;
    GDlocal_kind kind = GDlocal_kind::none;
    gd_detail::Release release = nullptr;  // set for the runtime's own records
};

// A wrong reference already reported: its owner, its name and what it named.
using Reported = std::tuple<Key, std::string, Key>;

struct Table {
    std::unordered_map<Key, Entry, KeyHash> entries;
    std::unordered_set<Key, KeyHash> creating;  // ids whose create function is running
    std::set<Reported> reported;
    OMobj_id watcher = OMnull_obj;              // the handler element (stands alone)
    int type_generation = 0;
    bool idle() const { return entries.empty() && reported.empty(); }
};

// Never destroyed: records stay reachable through it until the process ends.
Table& table() {
    static Table* t = new Table;
    return *t;
}

Key key_of(OMobj_id id) {
    return Key{id.elem, id.proc};
}
OMobj_id id_of(const Key& k) {
    return OMobj_id{k.elem, k.proc, 0};
}

void release_entry(const Entry& e) {
    if (e.release && e.record) e.release(e.record);
}

bool at_or_below(OMobj_id obj, OMobj_id top) {
    for (int guard = 0; !OMis_null_obj(obj) && guard < 4096; ++guard) {
        if (obj == top) return true;
        obj = OMret_obj_parent(obj);
    }
    return false;
}

void stop_watching() {
    Table& t = table();
    if (OMis_valid_obj(t.watcher)) OMdel_global_msg_hndlr(t.watcher, 0, 0);
}

// Delete slot of the handler element's type: called with every object about to be destroyed
// (the top of the subtree that goes), whose removal methods have run.
int on_destroy(OMobj_id top) {
    Table& t = table();
    if (t.idle()) return 1;
    std::vector<Key> gone;
    for (const auto& [k, e] : t.entries)
        if (at_or_below(id_of(k), top)) gone.push_back(k);
    for (const Key& k : gone) {
        auto it = t.entries.find(k);
        if (it == t.entries.end()) continue;
        Entry e = it->second;
        t.entries.erase(it);
        release_entry(e);
    }
    // A reference of an object made later with the same id is a new cause.
    for (auto it = t.reported.begin(); it != t.reported.end();) {
        const auto& [owner, name, target] = *it;
        if (at_or_below(id_of(owner), top) || at_or_below(id_of(target), top))
            it = t.reported.erase(it);
        else
            ++it;
    }
    if (t.idle()) stop_watching();
    return 1;
}

// The object manager forgets every object and type between tests: when the handler element
// is gone, every entry belongs to objects that are gone as well.
void drop_stale_world() {
    Table& t = table();
    if (OMis_null_obj(t.watcher) || OMis_valid_obj(t.watcher)) return;
    t.watcher = OMnull_obj;
    std::vector<Entry> old;
    for (const auto& [k, e] : t.entries) old.push_back(e);
    t.entries.clear();
    t.reported.clear();
    for (const Entry& e : old) release_entry(e);
}

void watch() {
    Table& t = table();
    if (!OMis_valid_obj(t.watcher)) {
        OMtype_id type = 0;
        {
            ErrSquash quiet;
            for (int tries = 0; tries < 64 && type == 0; ++tries) {
                std::string name = "GDlocal_watcher";
                if (t.type_generation > 0) name += "_" + std::to_string(t.type_generation);
                ++t.type_generation;
                type = OMcreate_type(name.c_str(), OM_type_group, 0);
            }
        }
        if (type == 0) {
            ERRerror("GDset_local", 0, ERR_ERROR,
                     "cannot watch for destroyed objects: local records are checked on use");
            return;
        }
        OMset_method(OM_SLOT_DELETE, type, OMgeneric(&on_destroy));
        OMobj_id w = OMnull_obj;
        if (OMcreate_obj(OMstr_to_name("GDlocal_watcher"), type, OMnull_obj, OMnull_obj,
                         OMlocal_proc_id, &w) != 1)
            return;
        t.watcher = w;
    }
    OMadd_global_msg_hndlr(t.watcher, 2, 0);
}

void watch_if_idle() {
    Table& t = table();
    if (t.idle() || !OMis_valid_obj(t.watcher)) watch();
}

// ---- kinds of objects ----

struct TemplateKind {
    const char* library;  // null: a template at the top of the templates
    const char* name;
    GDlocal_kind kind;
};

// The templates each kind of object is made from.
constexpr TemplateKind kTemplates[] = {
    {nullptr, "DefaultView", GDlocal_kind::view},
    {"GDM", "DefaultCamera", GDlocal_kind::camera},
    {"GDM", "DefaultObject", GDlocal_kind::object},
    {"GDM", "DefaultFieldOutput", GDlocal_kind::output},
    {"GDM", "DefaultFileOutput", GDlocal_kind::output},
    {"GDM", "DefaultLight", GDlocal_kind::light},
    {"GDM", "DefaultLightInfo", GDlocal_kind::light_info},
    {"GDM", "DefaultProps", GDlocal_kind::props},
    {"GDM", "DefaultModes", GDlocal_kind::modes},
    {"GDM", "DefaultTexture", GDlocal_kind::texture},
    {"GDM", "DefaultPickInfo", GDlocal_kind::pick_info},
    {"GDM", "DefaultXform", GDlocal_kind::xform},
    {"DMAP", "Datamap", GDlocal_kind::datamap},
    {"GDM", "DefaultPickCtrl", GDlocal_kind::pick_ctrl},
    {"GDM", "DefaultVirtPal", GDlocal_kind::palette},
};

bool same_name(const char* a, const char* b) {
    return a && b && std::string(a) == b;
}

// The kind of the first template of the object (its own, then those it derives from) that is
// one of the graphics display's.
GDlocal_kind template_kind(OMobj_id id) {
    OMobj_id classes[32];
    int n = 0;
    if (OMget_user_classes(id, classes, &n, 32, 0, 0) != 1) return GDlocal_kind::none;
    for (int i = 0; i < n; ++i) {
        const char* name = OMret_obj_name(classes[i]);
        const OMobj_id parent = OMret_obj_parent(classes[i]);
        for (const TemplateKind& t : kTemplates) {
            if (!same_name(name, t.name)) continue;
            if (t.library ? same_name(OMret_obj_name(parent), t.library) : parent == OMtempl_obj)
                return t.kind;
        }
    }
    return GDlocal_kind::none;
}

std::string label(OMobj_id id) {
    char buf[512];
    if (!OMis_null_obj(id)) {
        if (OMret_obj_path_to(id, OMinst_obj, buf, sizeof buf)) return buf;
        if (OMret_obj_path(id, buf, sizeof buf)) return buf;
    }
    return "(no object)";
}

// Whether the cause is new, noting it then.
bool first_report(OMobj_id owner, const std::string& name, OMobj_id target) {
    Table& t = table();
    watch_if_idle();
    return t.reported.emplace(key_of(owner), name, key_of(target)).second;
}

// An object of another kind: its record cannot be attached.
int refuse(OMobj_id id, GDlocal_kind wanted, GDlocal_kind found) {
    if (first_report(id, GDlocal_kind_name(wanted), id))
        ERRverror("GDset_local", ERR_ERROR, "%s is %s: it cannot hold the record of %s",
                  label(id).c_str(), GDlocal_kind_name(found), GDlocal_kind_name(wanted));
    return OM_ERR_TYPE;
}

// The entry of a live object, or null; an entry whose object is gone is dropped.
Entry* find(OMobj_id id) {
    drop_stale_world();
    Table& t = table();
    auto it = t.entries.find(key_of(id));
    if (it == t.entries.end()) return nullptr;
    if (!OMis_valid_obj(id)) {
        Entry e = it->second;
        t.entries.erase(it);
        release_entry(e);
        if (t.idle()) stop_watching();
        return nullptr;
    }
    return &it->second;
}

int attach(OMobj_id id, GDlocal_kind kind, void* record, gd_detail::Release release) {
    drop_stale_world();
    id = gd_detail::canon(id);
    if (!OMis_valid_obj(id)) return OM_ERR_MISSING;
    Table& t = table();
    auto it = t.entries.find(key_of(id));
    if (!record) {
        if (it == t.entries.end() || it->second.kind != kind) return 1;
        Entry e = it->second;
        t.entries.erase(it);
        release_entry(e);
        if (t.idle()) stop_watching();
        return 1;
    }
    if (it != t.entries.end() && it->second.kind != kind) return refuse(id, kind, it->second.kind);
    if (it == t.entries.end()) {
        const GDlocal_kind made_as = template_kind(id);
        if (made_as != GDlocal_kind::none && made_as != kind) return refuse(id, kind, made_as);
    }
    watch_if_idle();
    if (it != t.entries.end()) {
        Entry old = it->second;
        it->second = Entry{record, kind, release};
        if (old.record != record) release_entry(old);
        return 1;
    }
    t.entries.emplace(key_of(id), Entry{record, kind, release});
    return 1;
}

}  // namespace

const char* GDlocal_kind_name(GDlocal_kind kind) {
    switch (kind) {
    case GDlocal_kind::none: return "an object of no known kind";
    case GDlocal_kind::view: return "a view";
    case GDlocal_kind::camera: return "a camera";
    case GDlocal_kind::object: return "a graphics object";
    case GDlocal_kind::output: return "an output";
    case GDlocal_kind::light: return "a light";
    case GDlocal_kind::light_info: return "light information";
    case GDlocal_kind::props: return "properties";
    case GDlocal_kind::modes: return "modes";
    case GDlocal_kind::texture: return "a texture";
    case GDlocal_kind::pick_info: return "pick information";
    case GDlocal_kind::xform: return "a transform";
    case GDlocal_kind::datamap: return "a datamap";
    case GDlocal_kind::pick_ctrl: return "a pick control";
    case GDlocal_kind::palette: return "a virtual palette";
    }
    return "an object of no known kind";
}

GDlocal_kind GDlocal_kind_of(OMobj_id id) {
    id = gd_detail::canon(id);
    if (OMis_null_obj(id)) return GDlocal_kind::none;
    if (const Entry* e = find(id)) return e->kind;
    if (!OMis_valid_obj(id)) return GDlocal_kind::none;
    return template_kind(id);
}

void* GDget_local(OMobj_id id, GDlocal_kind kind, GDlocal_create_func create) {
    id = gd_detail::canon(id);
    if (Entry* e = find(id)) return e->kind == kind ? e->record : nullptr;
    if (!create || !OMis_valid_obj(id)) return nullptr;
    const GDlocal_kind made_as = template_kind(id);
    if (made_as != GDlocal_kind::none && made_as != kind) return nullptr;
    Table& t = table();
    // A create function that asks for its own record again gets none instead of recursing.
    if (!t.creating.insert(key_of(id)).second) return nullptr;
    create(id);
    t.creating.erase(key_of(id));
    Entry* e = find(id);
    return e && e->kind == kind ? e->record : nullptr;
}

int GDset_local(OMobj_id id, GDlocal_kind kind, void* record) {
    return attach(id, kind, record, nullptr);
}

int GDclear_local(OMobj_id id, GDlocal_kind kind) {
    drop_stale_world();
    Table& t = table();
    auto it = t.entries.find(key_of(gd_detail::canon(id)));
    if (it == t.entries.end() || it->second.kind != kind) return 0;
    // The runtime's own records lose the object's reference; others belong to whoever
    // attached them.
    Entry e = it->second;
    t.entries.erase(it);
    release_entry(e);
    if (t.idle()) stop_watching();
    return 1;
}

bool GDref_fits(const char* routine, OMobj_id owner, const char* name, OMobj_id target,
                GDlocal_kind expected) {
    target = gd_detail::canon(target);
    const GDlocal_kind found = GDlocal_kind_of(target);
    if (found == GDlocal_kind::none || found == expected) return true;
    if (first_report(gd_detail::canon(owner), name ? name : "", target)) {
        const std::string reference = label(owner) + "." + (name ? name : "");
        ERRverror(routine ? routine : "", ERR_ERROR, "\"%s\" names %s, %s, not %s: ignored",
                  reference.c_str(), label(target).c_str(), GDlocal_kind_name(found),
                  GDlocal_kind_name(expected));
    }
    return false;
}

void* GDget_local_ref(const char* routine, OMobj_id owner, const char* name, OMobj_id target,
                      GDlocal_kind kind, GDlocal_create_func create) {
    if (OMis_null_obj(target) || !GDref_fits(routine, owner, name, target, kind)) return nullptr;
    return GDget_local(target, kind, create);
}

namespace gd_detail {

void* local_of(OMobj_id id, GDlocal_kind kind) {
    Entry* e = find(canon(id));
    return e && e->kind == kind ? e->record : nullptr;
}

int local_attach(OMobj_id id, GDlocal_kind kind, void* record, Release release) {
    return attach(id, kind, record, release);
}

}  // namespace gd_detail
