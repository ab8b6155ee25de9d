// Records attached to objects. A side table keyed by object id; a global tree handler of the
// object manager tells it when an object is destroyed, after the object's removal methods
// have run, so that a record never outlives its object.
#include <cstdlib>
#include <string>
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
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<int64_t>()(k.elem) ^ (std::hash<int32_t>()(k.proc) << 1);
    }
};

struct Entry {
    void* record = nullptr;
    gd_detail::Release release = nullptr;  // set for the runtime's own records
};

struct Table {
    std::unordered_map<Key, Entry, KeyHash> entries;
    std::unordered_set<Key, KeyHash> creating;  // ids whose create function is running
    OMobj_id watcher = OMnull_obj;              // the handler element (stands alone)
    int type_generation = 0;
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
    if (t.entries.empty()) return 1;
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
    if (t.entries.empty()) stop_watching();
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

int attach(OMobj_id id, void* record, gd_detail::Release release) {
    drop_stale_world();
    id = gd_detail::canon(id);
    if (!OMis_valid_obj(id)) return OM_ERR_MISSING;
    Table& t = table();
    auto it = t.entries.find(key_of(id));
    if (!record) {
        if (it == t.entries.end()) return 1;
        Entry e = it->second;
        t.entries.erase(it);
        release_entry(e);
        if (t.entries.empty()) stop_watching();
        return 1;
    }
    if (t.entries.empty() || !OMis_valid_obj(t.watcher)) watch();
    if (it != t.entries.end()) {
        Entry old = it->second;
        it->second = Entry{record, release};
        if (old.record != record) release_entry(old);
        return 1;
    }
    t.entries.emplace(key_of(id), Entry{record, release});
    return 1;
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
        if (t.entries.empty()) stop_watching();
        return nullptr;
    }
    return &it->second;
}

}  // namespace

void* GDget_local(OMobj_id id, GDlocal_create_func create) {
    id = gd_detail::canon(id);
    if (Entry* e = find(id)) return e->record;
    if (!create || !OMis_valid_obj(id)) return nullptr;
    Table& t = table();
    // A create function that asks for its own record again gets none instead of recursing.
    if (!t.creating.insert(key_of(id)).second) return nullptr;
    create(id);
    t.creating.erase(key_of(id));
    Entry* e = find(id);
    return e ? e->record : nullptr;
}

int GDset_local(OMobj_id id, void* record) {
    return attach(id, record, nullptr);
}

int GDclear_local(OMobj_id id) {
    drop_stale_world();
    Table& t = table();
    auto it = t.entries.find(key_of(gd_detail::canon(id)));
    if (it == t.entries.end()) return 0;
    // The runtime's own records lose the object's reference; others belong to whoever
    // attached them.
    Entry e = it->second;
    t.entries.erase(it);
    release_entry(e);
    if (t.entries.empty()) stop_watching();
    return 1;
}

namespace gd_detail {

void* local_of(OMobj_id id, Release kind) {
    Entry* e = find(canon(id));
    return e && e->release == kind ? e->record : nullptr;
}

int local_attach(OMobj_id id, void* record, Release release) {
    return attach(id, record, release);
}

}  // namespace gd_detail
