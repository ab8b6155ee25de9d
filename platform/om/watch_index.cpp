// The watch index: which methods watch which objects, and which objects read which (through
// connections and references). The dispatcher carries changes along it.
//
// The index is kept up to date piece by piece. Each contributor (an object with a connection or
// references, an update method) records what it put into the index and what its resolution
// depended on: the (parent, name) look-ups its paths made and the objects it looked through.
// A change to one of those (a child made, removed or renamed, a connection or reference
// changed, an attribute of a method's sibling) marks the contributor dirty; dirty contributors
// are resolved again before the next dispatch. Only the first use builds everything.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/om/om_core.h"

using namespace om_core;

namespace om_core {
ResolveDeps* g_resolve_deps = nullptr;
}

namespace {

// The events a method's watches take: value changes and the events of OMsend_event.
constexpr int kWatchChangeEvents = OM_EVENT_VALUE | OM_EVENT_DEFAULT | OM_EVENT_LINK;
// A look-up of "every child" (methods watching their module's notify-marked sub-objects).
constexpr OMobj_name kAnyChild = 0;

// Bits of Node::indexed: the tables that may hold the object as a key. Set when an entry is
// made, never cleared (a stale bit costs one look-up), so that objects no table names cost
// none.
enum : uint8_t {
    kInReaders = 1,
    kInWatch = 2,
    kFollowed = 4,
    kLookupParent = 8,
    kContributor = 16,
};

struct PairHash {
    size_t operator()(const std::pair<Node*, OMobj_name>& p) const {
        return std::hash<Node*>()(p.first) * 31u + std::hash<int>()(p.second);
    }
};

struct Contrib {
    std::vector<Node*> read_targets;                       // readers[t] holds the contributor
    std::vector<Node*> watched;                            // watch[n] holds the contributor
    std::vector<std::pair<Node*, OMobj_name>> lookups;     // by_lookup holds the contributor
    std::vector<Node*> follows;                            // by_follow holds the contributor
};

struct Request {
    OMobj_id watched;
    OMobj_id method;
    int mask;
};

struct Index {
    bool built = false;
    std::unordered_map<Node*, std::vector<Node*>> readers;
    std::unordered_map<Node*, std::vector<WatchEntry>> watch;
    std::unordered_map<Node*, Contrib> contribs;
    std::unordered_map<std::pair<Node*, OMobj_name>, std::vector<Node*>, PairHash> by_lookup;
    std::unordered_map<Node*, std::vector<Node*>> by_follow;
    std::vector<OMobj_id> dirty;
    std::unordered_set<int64_t> dirty_set;
    std::vector<OMobj_id> created;
    std::vector<Request> requests;
    bool requests_dirty = false;
    std::unordered_map<Node*, std::vector<WatchEntry>> req_watch;
    uint64_t version = 1;
    // The objects whose readers, watchers or place changed since the log was last taken, so
    // that what was worked out from the index can be kept where they do not lie on its way.
    std::vector<Touched> touched;
    bool touched_all = true;
};

Index& idx() {
    static Index* i = new Index;
    return *i;
}

bool watch_is_method(const Node* n) {
    return n->kind == Kind::Value && n->dtype == kTypeFunc;
}

bool runs_on_update(const Node* m) {
    if (!m->decl_args.empty())
        return true;
    return (m->atts & (OM_atts_notify_inst | OM_atts_notify_deinst)) == 0;
}

bool is_contributor(const Node* n) {
    return n->conn || !n->refs.empty() || (watch_is_method(n) && n->parent && runs_on_update(n));
}

bool on_instance_side(const Node* n) {
    if (n->is_template)
        return false;
    for (const Node* a = n; a; a = a->parent)
        if (a == root())
            return true;
    return false;
}

// Past this many entries the log is dropped and everything counts as touched.
constexpr size_t kTouchedLogMax = 1 << 16;

// n must be alive when `alive`; else only its address is kept (a contributor's old targets may
// be gone already).
void log_touched(Node* n, bool alive) {
    Index& x = idx();
    if (x.touched_all)
        return;
    if (x.touched.size() >= kTouchedLogMax) {
        x.touched.clear();
        x.touched_all = true;
        return;
    }
    x.touched.push_back(alive ? Touched{n, id_of(n), n->born} : Touched{n, OMnull_obj, 0});
}

void log_touched(const Contrib& k, bool alive) {
    for (Node* t : k.read_targets)
        log_touched(t, alive);
    for (Node* t : k.watched)
        log_touched(t, alive);
}

// Logs what is in only one of the two lists: those of `before` by address (they may be gone),
// those of `after` as they are.
void log_difference(const std::vector<Node*>& before, const std::vector<Node*>& after) {
    for (Node* n : before)
        if (std::find(after.begin(), after.end(), n) == after.end())
            log_touched(n, false);
    for (Node* n : after)
        if (std::find(before.begin(), before.end(), n) == before.end())
            log_touched(n, true);
}

void mark_dirty(Node* n) {
    Index& x = idx();
    int64_t key = id_of(n).elem;
    if (x.dirty_set.insert(key).second)
        x.dirty.push_back(id_of(n));
}

// Removes the values matching pred from the entries of map under keys; empty entries go.
template <typename Map, typename Key, typename Pred>
void drop_from(Map& map, const std::vector<Key>& keys, Pred pred) {
    for (const Key& key : keys) {
        auto found = map.find(key);
        if (found == map.end())
            continue;
        auto& v = found->second;
        v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
        if (v.empty())
            map.erase(found);
    }
}

void remove_contrib(Node* c) {
    Index& x = idx();
    if (!(c->indexed & kContributor))
        return;
    auto it = x.contribs.find(c);
    if (it == x.contribs.end())
        return;
    Contrib& k = it->second;
    log_touched(k, false);
    auto is_c = [&](Node* n) { return n == c; };
    drop_from(x.readers, k.read_targets, is_c);
    drop_from(x.watch, k.watched, [&](const WatchEntry& e) { return e.watcher == c; });
    drop_from(x.by_lookup, k.lookups, is_c);
    drop_from(x.by_follow, k.follows, is_c);
    x.contribs.erase(it);
    ++x.version;
}

bool same_contrib(const Contrib& a, const Contrib& b) {
    return a.read_targets == b.read_targets && a.watched == b.watched && a.lookups == b.lookups &&
           a.follows == b.follows;
}

void add_unique(std::vector<Node*>& v, Node* n) {
    if (std::find(v.begin(), v.end(), n) == v.end())
        v.push_back(n);
}

void add_contrib(Node* n) {
    Index& x = idx();
    if (!is_contributor(n) || !on_instance_side(n))
        return;
    Contrib k;
    ResolveDeps deps;
    ResolveDeps* saved = g_resolve_deps;
    g_resolve_deps = &deps;
    if (n->conn) {
        std::vector<Node*> ins;
        collect_inputs(scope_of(n), *n->conn, &ins);
        for (Node* i : ins)
            if (i != n)
                add_unique(k.read_targets, i);
    }
    for (const OMobj_id& r : n->refs)
        if (Node* t = node_of(r))
            if (t != n)
                add_unique(k.read_targets, t);
    if (watch_is_method(n) && n->parent && runs_on_update(n)) {
        Node* mod = n->parent;
        if (!n->decl_args.empty()) {
            for (const OMexpr_ptr& a : n->decl_args) {
                if (!a)
                    continue;
                std::vector<Node*> ins;
                collect_inputs(mod, *a, &ins);
                for (Node* i : ins)
                    add_unique(k.watched, i);
            }
            // Where an argument's path goes through references or index values, a change of
            // one of those is told to the method itself (index_node_touched): it watches itself
            // for it.
            if (!deps.follows.empty())
                add_unique(k.watched, n);
        } else {
            deps.lookups.emplace_back(mod, kAnyChild);
            for (Node* c : mod->children())
                if (c != n && (c->atts & (OM_atts_notify | OM_atts_notify_val)))
                    add_unique(k.watched, c);
        }
    }
    g_resolve_deps = saved;
    for (Node* t : k.read_targets) {
        x.readers[t].push_back(n);
        t->indexed |= kInReaders;
    }
    for (Node* t : k.watched) {
        x.watch[t].push_back(WatchEntry{n, kWatchChangeEvents});
        t->indexed |= kInWatch;
    }
    std::sort(deps.lookups.begin(), deps.lookups.end());
    deps.lookups.erase(std::unique(deps.lookups.begin(), deps.lookups.end()), deps.lookups.end());
    for (auto& l : deps.lookups) {
        x.by_lookup[l].push_back(n);
        l.first->indexed |= kLookupParent;
    }
    std::sort(deps.follows.begin(), deps.follows.end());
    deps.follows.erase(std::unique(deps.follows.begin(), deps.follows.end()), deps.follows.end());
    for (Node* f : deps.follows) {
        x.by_follow[f].push_back(n);
        f->indexed |= kFollowed;
    }
    k.lookups = std::move(deps.lookups);
    k.follows = std::move(deps.follows);
    log_touched(k, true);
    x.contribs.emplace(n, std::move(k));
    n->indexed |= kContributor;
    ++x.version;
}

// Visits n's subtree (templates left out), parents before children, children in order before
// elements. Trees may be far deeper than the program's stack: the walk keeps its own.
// With `seen`, nodes met in an earlier walk with the same set are left out with everything
// below them.
template <typename Visit>
void each_in_subtree(Node* top, Visit visit, std::unordered_set<Node*>* seen = nullptr) {
    std::vector<Node*> todo{top};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (n->is_template || (seen && !seen->insert(n).second))
            continue;
        visit(n);
        todo.insert(todo.end(), n->elems.rbegin(), n->elems.rend());
        todo.insert(todo.end(), n->children().rbegin(), n->children().rend());
    }
}

void index_tree(Node* n) {
    each_in_subtree(n, [](Node* s) {
        if (is_contributor(s))
            add_contrib(s);
    });
}

void mark_subtree(Node* n, std::unordered_set<Node*>* seen = nullptr) {
    each_in_subtree(
        n,
        [](Node* s) {
            if (is_contributor(s) || (s->indexed & kContributor))
                mark_dirty(s);
        },
        seen);
}

void rebuild_requests() {
    Index& x = idx();
    x.req_watch.clear();
    for (const Request& r : x.requests) {
        Node* w = node_of(r.watched);
        Node* m = node_of(r.method);
        if (w && m) {
            x.req_watch[w].push_back(WatchEntry{m, r.mask});
            w->indexed |= kInWatch;
        }
    }
    x.requests_dirty = false;
    ++x.version;
}

// A request of a watched object that is gone needs no entry: forgetting the object logged it.
void log_request(const Request& r) {
    if (Node* w = node_of(r.watched))
        log_touched(w, true);
}

void full_build() {
    Index& x = idx();
    x.readers.clear();
    x.watch.clear();
    x.contribs.clear();
    x.by_lookup.clear();
    x.by_follow.clear();
    x.dirty.clear();
    x.dirty_set.clear();
    x.created.clear();
    x.touched.clear();
    x.touched_all = true;
    for (Node* c : root()->children())
        index_tree(c);
    rebuild_requests();
    x.built = true;
}

}  // namespace

namespace om_core {

void index_refresh() {
    Index& x = idx();
    if (!x.built) {
        full_build();
        return;
    }
    if (!x.created.empty()) {
        std::vector<OMobj_id> created = std::move(x.created);
        x.created.clear();
        // A tree made at once lists every node of it: each subtree is walked once, not once
        // for every node above it.
        std::unordered_set<Node*> seen;
        for (const OMobj_id& id : created)
            if (Node* n = node_of(id))
                mark_subtree(n, &seen);
    }
    while (!x.dirty.empty()) {
        std::vector<OMobj_id> dirty = std::move(x.dirty);
        x.dirty.clear();
        x.dirty_set.clear();
        for (const OMobj_id& id : dirty) {
            Node* n = node_of(id);
            if (!n)
                continue;
            // A node made dirty often resolves to what it read and watched before: the index
            // is then the same, and what was worked out from it (the watchers downstream of a
            // module) still holds.
            const uint64_t before = x.version;
            const size_t logged = x.touched.size();
            const bool logged_all = x.touched_all;
            auto was = x.contribs.find(n);
            std::optional<Contrib> old;
            if (was != x.contribs.end())
                old = was->second;
            remove_contrib(n);
            add_contrib(n);
            auto now = x.contribs.find(n);
            if (old && now != x.contribs.end() && same_contrib(*old, now->second)) {
                x.version = before;
                if (!logged_all && !x.touched_all)
                    x.touched.resize(logged);
            } else if (old && now != x.contribs.end() && !logged_all && !x.touched_all) {
                // Only the objects that gained or lost n as a reader or watcher are touched.
                x.touched.resize(logged);
                log_difference(old->read_targets, now->second.read_targets);
                log_difference(old->watched, now->second.watched);
            }
        }
    }
    if (x.requests_dirty)
        rebuild_requests();
}

const std::vector<Node*>* index_readers(Node* n) {
    if (!(n->indexed & kInReaders))
        return nullptr;
    auto& m = idx().readers;
    auto it = m.find(n);
    return it == m.end() ? nullptr : &it->second;
}

void index_watchers(Node* n, std::vector<WatchEntry>* out) {
    out->clear();
    Index& x = idx();
    auto it = x.watch.find(n);
    if (it != x.watch.end())
        out->insert(out->end(), it->second.begin(), it->second.end());
    auto r = x.req_watch.find(n);
    if (r != x.req_watch.end())
        out->insert(out->end(), r->second.begin(), r->second.end());
}

bool index_has_watchers(Node* n) {
    if (!(n->indexed & kInWatch))
        return false;
    Index& x = idx();
    return x.watch.count(n) || x.req_watch.count(n);
}

bool index_any_watchers() {
    Index& x = idx();
    return !x.watch.empty() || !x.req_watch.empty();
}

uint64_t index_version() {
    return idx().version;
}

bool index_take_touched(std::vector<Touched>* out) {
    Index& x = idx();
    out->clear();
    const bool all = x.touched_all;
    if (!all)
        out->swap(x.touched);
    x.touched.clear();
    x.touched_all = false;
    return !all;
}

void index_child_changed(Node* parent, OMobj_name name) {
    Index& x = idx();
    if (!x.built || !(parent->indexed & kLookupParent))
        return;
    for (OMobj_name nm : {name, kAnyChild}) {
        auto it = x.by_lookup.find({parent, nm});
        if (it != x.by_lookup.end())
            for (Node* c : it->second)
                mark_dirty(c);
    }
}

void index_node_touched(Node* n) {
    Index& x = idx();
    if (!x.built)
        return;
    if ((n->indexed & kContributor) || is_contributor(n))
        mark_dirty(n);
    if (!(n->indexed & kFollowed))
        return;
    auto it = x.by_follow.find(n);
    if (it == x.by_follow.end())
        return;
    // The paths through n may now reach other objects: what reads through them changes as if
    // its own value had. Changes below the objects they reach are not n's: they wake the
    // readers through the values read, or nobody.
    bool wake = redirects_paths(n);
    int seq = std::max(n->seq_value, n->seq_struct);
    for (Node* c : it->second) {
        mark_dirty(c);
        if (wake && c != n)
            note_change(c, seq);
    }
}

void index_atts_changed(Node* n) {
    Index& x = idx();
    if (!x.built)
        return;
    mark_dirty(n);
    // Whether a change of n reaches its parent may have changed.
    log_touched(n, true);
    if (n->parent)
        for (Node* c : n->parent->children())
            if (watch_is_method(c))
                mark_dirty(c);
}

void index_subtree_moved(Node* n) {
    if (!idx().built)
        return;
    log_touched(n, true);
    mark_subtree(n);
}

void index_created(Node* n) {
    if (idx().built && !n->is_template)
        idx().created.push_back(id_of(n));
}

void index_forget(Node* n) {
    Index& x = idx();
    if (!x.built)
        return;
    if (!n->indexed)
        return;
    log_touched(n, true);
    remove_contrib(n);
    if (n->indexed & kInReaders)
        x.readers.erase(n);
    if (n->indexed & kInWatch) {
        x.watch.erase(n);
        x.req_watch.erase(n);
    }
    if (n->indexed & kFollowed)
        x.by_follow.erase(n);
}

int index_add_request(OMobj_id watched, OMobj_id method, int mask) {
    Index& x = idx();
    for (const Request& r : x.requests)
        if (r.watched == watched && r.method == method && r.mask == mask)
            return 1;
    x.requests.push_back(Request{watched, method, mask});
    log_request(x.requests.back());
    x.requests_dirty = true;
    return 1;
}

int index_del_request(OMobj_id watched, OMobj_id method, int mask) {
    Index& x = idx();
    size_t before = x.requests.size();
    x.requests.erase(std::remove_if(x.requests.begin(), x.requests.end(),
                                    [&](const Request& r) {
                                        const bool gone = r.watched == watched &&
                                                          r.method == method &&
                                                          (mask == 0 || r.mask == mask);
                                        if (gone)
                                            log_request(r);
                                        return gone;
                                    }),
                     x.requests.end());
    if (x.requests.size() == before)
        return 0;
    x.requests_dirty = true;
    return 1;
}

void index_forget_requests_of(Node* n) {
    Index& x = idx();
    if (x.requests.empty())
        return;
    OMobj_id id = id_of(n);
    size_t before = x.requests.size();
    x.requests.erase(std::remove_if(x.requests.begin(), x.requests.end(),
                                    [&](const Request& r) {
                                        const bool gone = r.watched == id || r.method == id;
                                        if (gone)
                                            log_request(r);
                                        return gone;
                                    }),
                     x.requests.end());
    if (x.requests.size() != before)
        x.requests_dirty = true;
}

void index_delete_requests(Node* removed, std::vector<std::pair<OMobj_id, int>>* out) {
    for (const Request& r : idx().requests) {
        if (!(r.mask & OM_EVENT_DEL))
            continue;
        Node* w = node_of(r.watched);
        Node* m = node_of(r.method);
        if (w && m && is_below(w, removed) && !is_below(m, removed))
            out->emplace_back(r.method, OM_EVENT_DEL);
    }
}

void index_reset() {
    Index& x = idx();
    x.built = false;
    x.readers.clear();
    x.watch.clear();
    x.contribs.clear();
    x.by_lookup.clear();
    x.by_follow.clear();
    x.dirty.clear();
    x.dirty_set.clear();
    x.created.clear();
    x.requests.clear();
    x.req_watch.clear();
    x.requests_dirty = false;
    x.touched.clear();
    x.touched_all = true;
    ++x.version;
}

}  // namespace om_core

// A fresh build compared with the index as kept → 1 when they agree.
int OMtest_check_index() {
    index_refresh();
    Index& x = idx();
    auto readers = x.readers;
    auto watch = x.watch;
    auto norm_r = [](std::unordered_map<Node*, std::vector<Node*>> m) {
        std::vector<std::pair<Node*, Node*>> out;
        for (auto& [k, v] : m)
            for (Node* n : v)
                out.emplace_back(k, n);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto norm_w = [](std::unordered_map<Node*, std::vector<WatchEntry>> m) {
        std::vector<std::pair<Node*, Node*>> out;
        for (auto& [k, v] : m)
            for (const WatchEntry& e : v)
                out.emplace_back(k, e.watcher);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto kept_r = norm_r(readers);
    auto kept_w = norm_w(watch);
    full_build();
    return (kept_r == norm_r(x.readers) && kept_w == norm_w(x.watch)) ? 1 : 0;
}
