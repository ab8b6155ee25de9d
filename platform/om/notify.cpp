// Notification: which methods run when objects change, and when.
//
// Every change of a value or of a sub-object list is queued. When the outermost bracket closes
// (a public call, OMend_op, OMpop_ctx) the queue is dispatched:
//  1. objects created on the instance side are instanced: their wrappers are made and their
//     instance methods queued (mask 8);
//  2. each change is carried up to the object's parents (never past a hidden object) and along
//     connections and references to the objects that read it; every watcher met becomes due;
//  3. the due watchers run once each, in dependency order (a watcher whose module feeds another
//     runs first);
//  4. the changes the methods made are dispatched the same way, until nothing is due;
//  5. work put off until then (OMrun_when_settled) runs, and what it changes is dispatched in
//     turn.
// A watcher runs only for changes made after its last run, so its own writes never wake it, and
// a change whose chain of causes already holds the watcher is a cycle: it is cut and reported.
// A change made between OMbegin_afresh and OMend_afresh (the window system's events handled from
// inside a method) starts a chain of its own, as if made after the method.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/err.h"
#include "platform/om/om_core.h"
#include "platform/om/omx.h"

using namespace om_core;

namespace {

using MethodFn = int (*)(OMobj_id, int, int);
using StubFn = int (*)(OMXgroup*, int, int);
using InstFn = OMXgroup* (*)(OMobj_id);
using FreeFn = void (*)(OMXgroup*);

struct Change {
    OMobj_id id;
    int seq;
    int mask;                   // event bits delivered to the watchers it reaches
    std::vector<uint32_t> why;  // slots of the watchers whose runs caused it
};

struct Due {
    OMobj_id wid = OMnull_obj;
    int mask = 0;
    int seq_max = 0;
    bool forced = false;  // an event (instancing, OMsend_event): runs whatever its last run
    std::vector<uint32_t> why;
    int order = 0;
    std::vector<Node*> feeds;  // the other watchers it feeds, as counted in its set
    uint64_t reach = 0;        // the walk they were counted from (0: not counted yet)
};

// What a module's writes reach: the watchers downstream of it, and what the walk went through,
// so that a change of the index off its way leaves it standing.
struct Reach {
    OMobj_id key = OMnull_obj;  // the module (an address may be taken again by a new object)
    uint64_t stamp = 0;         // this walk, among all walks made
    uint64_t births = 0;        // the objects made before it: no later one is on its way
    uint64_t used = 0;          // the last dispatch that asked for it
    std::vector<Node*> watchers;
    std::vector<Node*> passed;   // every object the walk visited, sorted
    std::vector<Node*> modules;  // the modules whose whole subtrees it walked, sorted
};

// Work waiting for the notifications to settle: fn(obj), with the causes of the request, so
// that what it changes counts as caused by the method that asked.
struct Settled {
    OMobj_id obj;
    int (*fn)(OMobj_id);
    std::vector<uint32_t> why;
};

struct Ctx {
    OMobj_id obj;
    int state_mode;
    int event_mask;
    bool templ;
};

struct Engine {
    int depth = 0;
    std::vector<Ctx> ctxs;
    int op_depth = 0;
    std::vector<Change> changes;
    std::vector<OMobj_id> created;
    std::vector<std::pair<OMobj_id, int>> events;  // instance events: (method or object, mask)
    std::vector<Settled> settled;
    bool flushing = false;
    int watchers = 0;               // methods running now (nested ones counted)
    std::vector<uint32_t> running;  // causes of the changes made now
    // The causes OMbegin_afresh put aside, one entry per open OMbegin_afresh.
    std::vector<std::vector<uint32_t>> afresh;
    int state_mode = 4;
    int usr = 0;
    int templ_ctx = 0;  // contexts pushed on templates: their template changes stay quiet

    // What each watcher's module reaches, kept across changes of the index off its way.
    std::unordered_map<Node*, Reach> downstream;
    uint64_t downstream_version = 0;
    uint64_t reach_stamp = 0;
    uint64_t dispatches = 0;
    std::vector<Touched> touched;
    uint32_t epoch = 0;

    void (*trace)(OMobj_id, int, int) = nullptr;
};

Engine& eng() {
    static Engine* e = new Engine;
    return *e;
}

bool attached_instance(const Node* n) {
    if (n->is_template)
        return false;
    const Node* r = root();
    for (const Node* a = n; a; a = a->parent)
        if (a == r)
            return true;
    return false;
}

bool is_method(const Node* n) {
    return n->kind == Kind::Value && n->dtype == kTypeFunc;
}

// A method's module: the group it belongs to.
Node* module_of(Node* m) {
    return m->parent;
}

// The events a method's watches take: value changes and the events of OMsend_event.
constexpr int kChangeEvents = OM_EVENT_VALUE | OM_EVENT_DEFAULT | OM_EVENT_LINK;

// ---- running a watcher ----

Node* wrapper_holder(Node* n) {
    for (Node* a = n; a; a = a->parent)
        if (a->omx)
            return a;
    return nullptr;
}

// req sub-objects of the module must have values before an update runs.
bool required_ok(Node* mod) {
    for (Node* c : mod->children())
        if ((c->atts & OM_atts_req) && OMvalid_obj(id_of(c), OMnull_obj, 0) != 1)
            return false;
    return true;
}

int call_guarded(const char* what, Node* w, const std::function<int()>& fn) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        // The allocation that failed is too deep down to name its size; the method that asked
        // for it, and that it is memory, is what the user can act on.
        report("OMnotify", std::string(what) + " " + path_from_root(w) +
                               " failed: out of memory (an allocation it asked for could not "
                               "be made)");
    } catch (const std::exception& ex) {
        report("OMnotify", std::string(what) + " " + path_from_root(w) + " failed: " + ex.what());
    } catch (...) {
        report("OMnotify", std::string(what) + " " + path_from_root(w) + " failed");
    }
    return 0;
}

// Runs one watcher with the event mask; seq is the first sequence number it has not seen.
void run_watcher(Node* w, int mask, const std::vector<uint32_t>& why) {
    Engine& e = eng();
    OMobj_id wid = id_of(w);
    int seq = w->seq_run ? w->seq_run + 1 : 0;
    std::vector<uint32_t> saved = std::move(e.running);
    e.running = why;
    e.running.push_back(w->slot);
    ++e.watchers;
    size_t ctxs_before = e.ctxs.size();
    int ops_before = e.op_depth;
    int depth_before = e.depth;
    size_t afresh_before = e.afresh.size();
    if (e.trace)
        e.trace(wid, mask, seq);
    if (w->utype && type_slot(w->utype, OM_SLOT_INVOKE)) {
        auto fn = reinterpret_cast<int (*)(OMobj_id, OMobj_id, int)>(
            type_slot(w->utype, OM_SLOT_INVOKE));
        call_guarded("invoking", w, [&] { return fn(wid, OMnull_obj, mask); });
    } else if (is_method(w)) {
        OMgeneric_func f = nullptr;
        if (OMget_func_val(wid, &f) == 1 && f) {
            Node* mod = module_of(w);
            const char* name = OMfunc_to_name(f);
            size_t len = name ? std::strlen(name) : 0;
            if (mod && mod->cstruct) {
                call_guarded("method", w, [&] {
                    cstruct_run_method(mod, w, f, mask);
                    return 1;
                });
            } else if (len > 6 && std::strcmp(name + len - 6, "__stub") == 0) {
                Node* h = mod ? wrapper_holder(mod) : nullptr;
                if (h) {
                    auto fn = reinterpret_cast<StubFn>(f);
                    auto* g = static_cast<OMXgroup*>(h->omx);
                    call_guarded("method", w, [&] { return fn(g, mask, seq); });
                } else {
                    report("OMnotify", std::string("no wrapper for the method ") + name +
                                           " of " + path_from_root(w));
                }
            } else if (mod) {
                auto fn = reinterpret_cast<MethodFn>(f);
                OMobj_id mid = id_of(mod);
                call_guarded("method", w, [&] { return fn(mid, mask, seq); });
            }
        }
    }
    if (Node* again = node_of(wid))
        again->seq_run = next_seq();
    // A method that leaves a bracket open would hold every later notification back.
    if (e.ctxs.size() > ctxs_before || e.op_depth > ops_before || e.afresh.size() > afresh_before) {
        Node* again = node_of(wid);
        report("OMnotify", "the method " + (again ? path_from_root(again) : std::string("(removed)")) +
                               " left a context or an operation open; closed");
        while (e.ctxs.size() > ctxs_before) {
            if (e.ctxs.back().templ)
                --e.templ_ctx;
            e.ctxs.pop_back();
        }
        e.op_depth = std::min(e.op_depth, ops_before);
        e.depth = depth_before;
        e.afresh.resize(std::min(e.afresh.size(), afresh_before));
    }
    --e.watchers;
    e.running = std::move(saved);
}

// ---- instancing ----

void instance_node(Node* n);

void queue_instance_methods(Node* n) {
    for (Node* c : n->children())
        if (is_method(c) && (c->atts & OM_atts_notify_inst))
            eng().events.emplace_back(id_of(c), OM_EVENT_INST);
}

// Instances n's subtree, parents before their children, children in order before elements.
// Trees may be far deeper than the program's stack, so the walk keeps its own; it holds ids,
// since the instance methods may remove objects.
void instance_tree(Node* top) {
    std::vector<OMobj_id> todo{id_of(top)};
    while (!todo.empty()) {
        Node* n = node_of(todo.back());
        todo.pop_back();
        if (!n || n->instanced || n->is_template)
            continue;
        if (n->parent && !n->parent->instanced)
            continue;
        const OMobj_id id = id_of(n);
        instance_node(n);
        n = node_of(id);
        if (!n)
            continue;
        for (size_t i = n->elems.size(); i-- > 0;)
            todo.push_back(id_of(n->elems[i]));
        for (size_t i = n->children().size(); i-- > 0;)
            todo.push_back(id_of(n->children()[i]));
    }
}

std::string class_name_of(Node* cls) {
    char buf[512];
    if (OMget_obj_sprop(id_of(cls), OMstr_to_name("cxx_class"), buf, sizeof buf) == 1 && *buf)
        return buf;
    std::string path = path_relative(cls, templ_root());
    std::replace(path.begin(), path.end(), '.', '_');
    return path;
}

void instance_node(Node* n) {
    OMobj_id id = id_of(n);
    n->instanced = true;
    set_att_routed(n, OM_att_inst, 1);
    n = node_of(id);
    if (!n)
        return;
    if (n->tmpl && !n->omx && n->kind == Kind::Group) {
        std::string cls = class_name_of(n->tmpl);
        if (auto f = reinterpret_cast<InstFn>(OMname_to_func((cls + "__inst").c_str()))) {
            OMXgroup* g = nullptr;
            call_guarded("instancing", n, [&] {
                g = f(id);
                return 1;
            });
            n = node_of(id);
            if (!n)
                return;
            n->omx = g;
            n->omx_free = OMname_to_func((cls + "__free").c_str());
        }
    }
    cstruct_bind(n);
    queue_instance_methods(n);
}

// ---- propagation ----

const Reach& downstream(Node* w);
Reach* kept_reach(Node* w);
void downstream_revalidate();

// The due watchers, by slot and in the order they became due, with how many of them feed each
// watcher. The next one to run is found without going through them all: the first in order that
// none feeds. The counts are of one state of the index; when it changes they are made again (and
// watchers that went away meanwhile are dropped).
class DueSet {
  public:
    bool empty() const { return by_slot_.empty(); }

    // The entry of w's slot, made (with the next order) when it is not w's yet.
    Due& entry(Node* w, int& order) {
        const OMobj_id id = id_of(w);
        auto found = by_slot_.find(w->slot);
        if (found != by_slot_.end() && found->second.wid == id)
            return found->second;
        if (found != by_slot_.end())
            erase(w->slot);  // the slot of a watcher gone, taken by another
        Due& d = by_slot_[w->slot];
        d.wid = id;
        d.order = order++;
        by_order_[d.order] = w->slot;
        // Counted when the next one is picked: the walk that finds what a watcher feeds marks
        // the nodes it passes, which the walk that made it due is using.
        uncounted_.push_back(w->slot);
        return d;
    }

    // The entry of the slot, taken out of the set.
    Due take(uint32_t slot) {
        auto found = by_slot_.find(slot);
        uncount(found->second);
        Due d = std::move(found->second);
        by_order_.erase(d.order);
        by_slot_.erase(found);
        return d;
    }
    void erase(uint32_t slot) { take(slot); }

    // Drops the watchers that went away and counts again, when the index changed since; else
    // counts those that became due since.
    void refresh() {
        if (version_ == index_version()) {
            for (uint32_t slot : uncounted_) {
                auto found = by_slot_.find(slot);
                if (found != by_slot_.end() && found->second.reach == 0)
                    count(found->second, node_of(found->second.wid));
            }
            uncounted_.clear();
            return;
        }
        uncounted_.clear();
        // downstream() may change the index's state only through its own refresh, which the
        // dispatch did before: the version read here holds while counting.
        version_ = index_version();
        downstream_revalidate();
        // Only the watchers whose walk the change lay on are counted again: the counts are
        // sums over the watchers, each taking back what it added.
        std::vector<uint32_t> gone;
        for (auto& [slot, d] : by_slot_) {
            Node* w = node_of(d.wid);
            if (!w) {
                gone.push_back(slot);
                continue;
            }
            const Reach* r = kept_reach(w);
            if (!r || r->stamp != d.reach) {
                uncount(d);
                count(d, w);
            }
        }
        for (uint32_t slot : gone)
            erase(slot);
    }

    // The next watcher to run: one that no other due watcher feeds (in the order they became
    // due); within a cycle, the first that became due. 0 when none is left.
    uint32_t pick() {
        refresh();
        uint32_t first = 0;
        for (auto it = by_order_.begin(); it != by_order_.end();) {
            const uint32_t slot = it->second;
            ++it;
            Node* w = node_of(by_slot_[slot].wid);
            if (!w) {
                erase(slot);
                continue;
            }
            if (!first)
                first = slot;
            if (by_order_.size() == 1)
                return slot;
            auto f = fed_.find(w);
            if (f == fed_.end() || f->second == 0)
                return slot;
        }
        return first;
    }

  private:
    void count(Due& d, Node* w) {
        d.feeds.clear();
        d.reach = 0;
        if (!w)
            return;
        const Reach& r = downstream(w);
        d.reach = r.stamp;
        for (Node* v : r.watchers)
            if (v != w) {
                d.feeds.push_back(v);
                ++fed_[v];
            }
    }
    void uncount(Due& d) {
        for (Node* v : d.feeds) {
            auto f = fed_.find(v);
            if (f != fed_.end() && --f->second == 0)
                fed_.erase(f);
        }
        d.feeds.clear();
    }

    std::unordered_map<uint32_t, Due> by_slot_;
    std::map<int, uint32_t> by_order_;
    std::unordered_map<Node*, int> fed_;
    std::vector<uint32_t> uncounted_;  // due since the last count
    uint64_t version_ = 0;             // of the index the counts are of
};

void mark_due(DueSet& due, Node* w, int mask, int seq, bool forced,
              const std::vector<uint32_t>& why, int& order) {
    // What a method writes never wakes it again: its own writes end here without a word. Only a
    // chain through other methods that comes back to it is a cycle worth reporting.
    if (!why.empty() && why.back() == w->slot)
        return;
    if (std::find(why.begin(), why.end(), w->slot) != why.end()) {
        report("OMnotify", "notification cycle through " + path_from_root(w) + " cut");
        return;
    }
    if (!forced && seq <= w->seq_run)
        return;
    Due& d = due.entry(w, order);
    d.mask |= mask;
    d.seq_max = std::max(d.seq_max, seq);
    d.forced = d.forced || forced;
    for (uint32_t s : why)
        if (std::find(d.why.begin(), d.why.end(), s) == d.why.end())
            d.why.push_back(s);
}

// Visits n, everything that reads it and their parents, calling visit on each.
template <typename F>
void spread(Node* start, uint32_t epoch, F&& visit) {
    std::vector<Node*> stack{start};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n || n->mark == epoch || n->dying)
            continue;
        n->mark = epoch;
        visit(n);
        if (const std::vector<Node*>* readers = index_readers(n))
            for (Node* r : *readers)
                stack.push_back(r);
        if (n->parent && !(n->atts & OM_atts_hidden))
            stack.push_back(n->parent);
    }
}

void collect_due(std::vector<Change>& changes, DueSet& due, int& order, Node* within) {
    Engine& e = eng();
    // Changes with the same causes travel together; the newest first, so that a node's first
    // visit carries the newest sequence number.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        if (a.why != b.why)
            return a.why < b.why;
        if (a.mask != b.mask)
            return a.mask < b.mask;
        return a.seq > b.seq;
    });
    size_t i = 0;
    while (i < changes.size()) {
        size_t j = i;
        while (j < changes.size() && changes[j].why == changes[i].why &&
               changes[j].mask == changes[i].mask)
            ++j;
        uint32_t epoch = ++e.epoch;
        for (size_t k = i; k < j; ++k) {
            const Change& c = changes[k];
            Node* n = node_of(c.id);
            if (!n)
                continue;
            bool forced = c.mask != OM_EVENT_VALUE;
            std::vector<WatchEntry> ws;
            spread(n, epoch, [&](Node* v) {
                if (!index_has_watchers(v))
                    return;
                index_watchers(v, &ws);
                for (auto& [w, wmask] : ws) {
                    if (!(wmask & c.mask) &&
                        !((wmask & OM_EVENT_ANY) && (c.mask & kChangeEvents)))
                        continue;
                    if (within && !is_below(w, within))
                        continue;
                    mark_due(due, w, c.mask, c.seq, forced, c.why, order);
                }
            });
        }
        i = j;
    }
}

Node* owner_module(Node* w) {
    return is_method(w) ? module_of(w) : w;
}

bool is_root(const Node* n) {
    return n == root() || n == inst_root() || n == templ_root();
}

template <typename It>
bool meets(const std::vector<Node*>& sorted, It first, It last) {
    for (It p = first; p != last; ++p)
        if (std::binary_search(sorted.begin(), sorted.end(), p->node))
            return true;
    return false;
}

// Drops the walks that a change of the index since they were made lies on: one that passed an
// object whose readers or watchers changed, or that went through the subtree a new object was
// made in. The index logs every such object; when it cannot, every walk goes.
void downstream_revalidate() {
    Engine& e = eng();
    if (e.downstream_version == index_version())
        return;
    e.downstream_version = index_version();
    if (!index_take_touched(&e.touched)) {
        e.downstream.clear();
        return;
    }
    if (e.touched.empty() || e.downstream.empty())
        return;
    // Oldest first: a walk can have passed only the objects made before it.
    std::vector<Touched>& touched = e.touched;
    auto by_birth = [](const Touched& a, const Touched& b) {
        return a.born != b.born ? a.born < b.born : a.node < b.node;
    };
    std::sort(touched.begin(), touched.end(), by_birth);
    touched.erase(std::unique(touched.begin(), touched.end(),
                              [](const Touched& a, const Touched& b) {
                                  return a.born == b.born && a.node == b.node;
                              }),
                  touched.end());
    std::vector<Touched> lines;  // the live objects touched and everything above them
    for (const Touched& t : touched)
        if (Node* n = node_of(t.id))
            for (Node* a = n; a; a = a->parent)
                lines.push_back(Touched{a, OMnull_obj, 0});
    std::sort(lines.begin(), lines.end(), by_birth);
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const Touched& a, const Touched& b) { return a.node == b.node; }),
                lines.end());
    for (auto it = e.downstream.begin(); it != e.downstream.end();) {
        const Reach& r = it->second;
        // Walks not asked for since the dispatch before this one are not kept up to date.
        bool drop = r.used + 1 < e.dispatches;
        if (!drop) {
            auto made_before =
                std::partition_point(touched.begin(), touched.end(),
                                     [&](const Touched& t) { return t.born <= r.births; });
            drop = meets(r.passed, touched.begin(), made_before) ||
                   meets(r.modules, lines.begin(), lines.end());
        }
        if (drop)
            it = e.downstream.erase(it);
        else
            ++it;
    }
}

Node* reach_key(Node* w) {
    Node* mod = owner_module(w);
    return mod ? mod : w;
}

// The walk kept for w's module, if any (and if that module is still the one it was made for).
Reach* kept_reach(Node* w) {
    Engine& e = eng();
    Node* key = reach_key(w);
    auto found = e.downstream.find(key);
    if (found == e.downstream.end() || found->second.key != id_of(key))
        return nullptr;
    return &found->second;
}

// The watchers downstream of w: those that what w's module writes can reach, directly or
// through other modules. Kept until the index changes on the walk's way.
const Reach& downstream(Node* w) {
    Engine& e = eng();
    downstream_revalidate();
    // What a watcher reaches depends only on its module: the module's other watchers share
    // one walk.
    if (Reach* kept = kept_reach(w)) {
        kept->used = e.dispatches;
        return *kept;
    }
    Node* mod = owner_module(w);
    Node* key = reach_key(w);
    Reach& r = e.downstream[key];
    r = Reach{};
    r.key = id_of(key);
    r.stamp = ++e.reach_stamp;
    r.births = last_birth();
    r.used = e.dispatches;
    std::vector<Node*>& out = r.watchers;
    if (!mod || is_root(mod))
        return r;
    uint32_t epoch = ++e.epoch;
    std::vector<Node*> modules{mod};
    std::unordered_set<Node*> seen_modules{mod};
    std::unordered_set<Node*> seen_watchers;
    for (size_t m = 0; m < modules.size(); ++m) {
        std::vector<Node*> stack{modules[m]};
        while (!stack.empty()) {
            Node* s = stack.back();
            stack.pop_back();
            for (Node* c : s->children())
                stack.push_back(c);
            for (Node* c : s->elems)
                stack.push_back(c);
            std::vector<WatchEntry> ws;
            spread(s, epoch, [&](Node* v) {
                r.passed.push_back(v);
                if (!index_has_watchers(v))
                    return;
                index_watchers(v, &ws);
                for (auto& wm : ws) {
                    Node* wnode = wm.watcher;
                    Node* wmod = owner_module(wnode);
                    if (wmod == mod)
                        continue;
                    if (seen_watchers.insert(wnode).second)
                        out.push_back(wnode);
                    if (wmod && !is_root(wmod) && seen_modules.insert(wmod).second)
                        modules.push_back(wmod);
                }
            });
        }
    }
    std::sort(r.passed.begin(), r.passed.end());
    r.modules = std::move(modules);
    std::sort(r.modules.begin(), r.modules.end());
    return r;
}

void run_one(Due d) {
    Node* w = node_of(d.wid);
    if (!w || !w->instanced || w->removing)
        return;
    Node* mod = owner_module(w);
    if (!mod || mod->removing || !mod->instanced)
        return;
    // An instance method sets its module up, often by giving the required values theirs: it
    // runs whatever they hold, at instancing and on a later change of what it watches alike.
    bool inst = (d.mask & OM_EVENT_INST) != 0 || (w->atts & OM_atts_notify_inst);
    if (!inst && !required_ok(mod))
        return;
    run_watcher(w, d.mask, d.why);
}

void process_created(Node* within) {
    Engine& e = eng();
    std::vector<OMobj_id> keep;
    std::vector<OMobj_id> list = std::move(e.created);
    e.created.clear();
    for (const OMobj_id& id : list) {
        Node* n = node_of(id);
        if (!n || n->instanced)
            continue;
        if (within && !is_below(n, within)) {
            keep.push_back(id);
            continue;
        }
        if (attached_instance(n))
            instance_tree(n);
    }
    for (const OMobj_id& id : keep)
        e.created.push_back(id);
}

// Runs the work put off until the notifications settled, in the order it was asked for; work
// asked for meanwhile waits for the next time they settle.
void run_settled() {
    Engine& e = eng();
    std::vector<Settled> list = std::move(e.settled);
    e.settled.clear();
    for (Settled& s : list) {
        Node* n = node_of(s.obj);
        if (!n || n->removing)
            continue;
        std::vector<uint32_t> saved = std::move(e.running);
        e.running = std::move(s.why);
        call_guarded("work after the notifications of", n, [&] { return s.fn(s.obj); });
        e.running = std::move(saved);
    }
}

// Dispatches until nothing is due. The due set outlives each run: a watcher waits while another
// due watcher upstream of it may still change its inputs.
void dispatch(Node* within) {
    Engine& e = eng();
    ++e.dispatches;
    DueSet due;
    int order = 0;
    for (long round = 0; round < 1000000; ++round) {
        process_created(within);
        std::vector<Change> changes;
        if (within) {
            std::vector<Change> rest;
            for (Change& c : e.changes) {
                Node* n = node_of(c.id);
                if (n && !is_below(n, within))
                    rest.push_back(std::move(c));
                else
                    changes.push_back(std::move(c));
            }
            e.changes = std::move(rest);
        } else {
            changes = std::move(e.changes);
            e.changes.clear();
        }
        std::vector<std::pair<OMobj_id, int>> events = std::move(e.events);
        e.events.clear();
        if (!changes.empty() || !events.empty()) {
            index_refresh();
            for (auto& [id, mask] : events)
                if (Node* w = node_of(id))
                    mark_due(due, w, mask, current_seq(), true, {}, order);
            // With nothing watching anything, changes wake nobody.
            if (index_any_watchers())
                collect_due(changes, due, order, within);
        }
        // Watchers that went away meanwhile are dropped (as the index changed with them).
        index_refresh();
        const uint32_t slot = due.pick();
        if (!slot) {
            if (within || e.settled.empty())
                return;
            run_settled();
            continue;
        }
        run_one(due.take(slot));
    }
    report("OMnotify", "notifications do not settle; the rest is dropped");
    e.changes.clear();
    e.events.clear();
}

}  // namespace

namespace om_core {

bool is_below(const Node* n, const Node* top) {
    for (const Node* a = n; a; a = a->parent)
        if (a == top)
            return true;
    return false;
}

OpGuard::OpGuard() {
    ++eng().depth;
}
OpGuard::~OpGuard() {
    Engine& e = eng();
    if (--e.depth == 0)
        flush_notifications();
}

void flush_notifications() {
    Engine& e = eng();
    if (e.flushing || e.depth > 0)
        return;
    if (e.changes.empty() && e.created.empty() && e.events.empty() && e.settled.empty())
        return;
    e.flushing = true;
    ++e.depth;  // the methods' own calls must not start a nested dispatch
    dispatch(nullptr);
    --e.depth;
    e.flushing = false;
}

void note_change(Node* n, int seq) {
    Engine& e = eng();
    if (n->is_template) {
        if (e.templ_ctx > 0)
            return;
    } else if (!n->instanced && !n->parent) {
        return;
    }
    e.changes.push_back(Change{id_of(n), seq, OM_EVENT_VALUE, e.running});
}

void note_created(Node* n) {
    if (!n->is_template)
        eng().created.push_back(id_of(n));
}

void release_wrapper(Node* s) {
    if (!s->omx)
        return;
    auto f = reinterpret_cast<FreeFn>(s->omx_free);
    auto* g = static_cast<OMXgroup*>(s->omx);
    s->omx = nullptr;
    if (f)
        call_guarded("releasing the wrapper of", s, [&] {
            f(g);
            return 1;
        });
    else
        delete g;
}

// The ids of n's subtree, parents before their children (marked as being removed on request).
std::vector<OMobj_id> subtree_ids(Node* n, bool removing) {
    std::vector<OMobj_id> order;
    std::vector<Node*> stack{n};
    while (!stack.empty()) {
        Node* s = stack.back();
        stack.pop_back();
        if (removing)
            s->removing = true;
        order.push_back(id_of(s));
        for (Node* c : s->children())
            stack.push_back(c);
        for (Node* c : s->elems)
            stack.push_back(c);
    }
    return order;
}

// The removal methods of every instanced object of the list, innermost first.
void run_removal_methods(const std::vector<OMobj_id>& order) {
    for (size_t i = order.size(); i-- > 0;) {
        Node* s = node_of(order[i]);
        if (!s || !s->instanced)
            continue;
        for (size_t k = 0; k < s->children().size(); ++k) {
            Node* m = s->children()[k];
            if (is_method(m) && (m->atts & OM_atts_notify_deinst)) {
                OMobj_id mid = id_of(m);
                run_watcher(m, OM_EVENT_DEINST | OM_EVENT_DEINST_FLAG, {});
                s = node_of(order[i]);
                if (!s || !node_of(mid))
                    break;
            }
        }
    }
}

bool before_destroy(Node* n) {
    if (n->removing)
        return false;
    OMobj_id id = id_of(n);
    std::vector<OMobj_id> order = subtree_ids(n, true);
    // Innermost first: removal methods, wrappers, delete requests, type delete slots.
    Engine& e = eng();
    ++e.depth;
    run_removal_methods(order);
    std::vector<std::pair<OMobj_id, int>> deletes;
    index_delete_requests(n, &deletes);
    for (auto& [mid, mask] : deletes)
        if (Node* m = node_of(mid))
            run_watcher(m, mask, {});
    for (size_t i = order.size(); i-- > 0;) {
        Node* s = node_of(order[i]);
        if (!s)
            continue;
        release_wrapper(s);
        cstruct_unbind(s);
        s = node_of(order[i]);
        if (s && s->utype) {
            if (auto del = reinterpret_cast<int (*)(OMobj_id)>(type_slot(s->utype, OM_SLOT_DELETE)))
                call_guarded("deleting", s, [&] { return del(order[i]); });
        }
    }
    --e.depth;
    return node_of(id) != nullptr;
}

void set_instanced(Node* n, bool on) {
    if (on) {
        if (!n->instanced && attached_instance(n)) {
            ++eng().depth;
            instance_tree(n);
            --eng().depth;
            flush_notifications();
        }
        return;
    }
    if (!n->instanced)
        return;
    // De-instancing: removal methods and wrappers go, the objects stay.
    std::vector<OMobj_id> order = subtree_ids(n, false);
    ++eng().depth;
    run_removal_methods(order);
    for (size_t i = order.size(); i-- > 0;) {
        Node* s = node_of(order[i]);
        if (!s || !s->instanced)
            continue;
        release_wrapper(s);
        cstruct_unbind(s);
        s->instanced = false;
        set_att_routed(s, OM_att_inst, 0);
    }
    --eng().depth;
    flush_notifications();
}

void notify_test_reset() {
    Engine& e = eng();
    e.depth = 0;
    e.ctxs.clear();
    e.op_depth = 0;
    e.changes.clear();
    e.created.clear();
    e.events.clear();
    e.settled.clear();
    e.flushing = false;
    e.running.clear();
    e.afresh.clear();
    e.downstream.clear();
    e.downstream_version = 0;
    index_reset();
    e.state_mode = 4;
    e.usr = 0;
    e.templ_ctx = 0;
    e.trace = nullptr;
}

}  // namespace om_core

// ---- public calls ----

int OMpush_ctx(OMobj_id obj, int state_mode, int event_mask, int seq) {
    Engine& e = eng();
    Node* n = node_of(obj);
    bool templ = n && n->is_template;
    e.ctxs.push_back(Ctx{obj, state_mode, event_mask, templ});
    if (templ)
        ++e.templ_ctx;
    ++e.depth;
    handlers_context(85, obj, state_mode, event_mask, seq);
    return 1;
}

int OMpop_ctx(OMobj_id obj) {
    Engine& e = eng();
    if (e.ctxs.empty()) {
        report("OMpop_ctx", "no context is pushed");
        return 0;
    }
    Ctx c = e.ctxs.back();
    e.ctxs.pop_back();
    if (c.templ)
        --e.templ_ctx;
    handlers_context(86, obj, 0, 0, 0);
    if (--e.depth == 0)
        flush_notifications();
    return 1;
}

int OMbegin_op() {
    Engine& e = eng();
    ++e.op_depth;
    ++e.depth;
    return 1;
}

int OMend_op() {
    Engine& e = eng();
    if (e.op_depth == 0) {
        report("OMend_op", "no operation is open");
        return 0;
    }
    --e.op_depth;
    if (--e.depth == 0)
        flush_notifications();
    return 1;
}

int OMset_state_mode(int mode) {
    eng().state_mode = mode;
    return 1;
}

int OMget_state_mode() {
    return eng().state_mode;
}

int OMset_state_to_usr(int on) {
    eng().usr = on ? 1 : 0;
    return 1;
}

int OMget_state_usr() {
    Engine& e = eng();
    if (e.usr)
        return 1;
    // Inside "$push -usr" (a context pushed with state mode 1) changes are the user's too.
    for (const Ctx& c : e.ctxs)
        if (c.state_mode == 1)
            return 1;
    return 0;
}

int OMsend_event(OMobj_id id, int mask) {
    Node* n = node_of(id);
    if (!n)
        return OM_ERR_MISSING;
    OM_OP;
    eng().changes.push_back(
        Change{id, next_seq(), mask ? mask : OM_EVENT_DEFAULT, eng().running});
    return 1;
}

int OMflush_notifies_mask(OMobj_id, OMobj_id obj, int, int) {
    Engine& e = eng();
    Node* n = node_of(obj);
    if (!n)
        return OM_ERR_MISSING;
    if (e.flushing)
        return 1;
    e.flushing = true;
    ++e.depth;
    dispatch(n);
    --e.depth;
    e.flushing = false;
    return 1;
}

int OMadd_notify_req(OMobj_id obj, OMobj_id, OMobj_id method, OMobj_id, int mask, int) {
    if (!node_of(obj) || !node_of(method))
        return OM_ERR_MISSING;
    return index_add_request(obj, method, mask ? mask : OM_EVENT_VALUE);
}

int OMdel_notify_req(OMobj_id obj, OMobj_id, OMobj_id method, OMobj_id, int mask, int) {
    return index_del_request(obj, method, mask);
}

int OMadd_func_dep(OMobj_id a, OMobj_id b, int, int) {
    return OMadd_notify_req(b, OMnull_obj, a, OMnull_obj, kChangeEvents, 0);
}

int OMdel_func_dep(OMobj_id a, OMobj_id b) {
    return OMdel_notify_req(b, OMnull_obj, a, OMnull_obj, 0, 0);
}

int OMbegin_afresh() {
    Engine& e = eng();
    e.afresh.push_back(std::move(e.running));
    e.running.clear();
    return 1;
}

int OMend_afresh() {
    Engine& e = eng();
    if (e.afresh.empty()) {
        report("OMend_afresh", "no OMbegin_afresh is open");
        return 0;
    }
    e.running = std::move(e.afresh.back());
    e.afresh.pop_back();
    return 1;
}

void OMset_notify_trace(void (*trace)(OMobj_id method, int mask, int seq)) {
    eng().trace = trace;
}

int OMnotify_pending() {
    Engine& e = eng();
    return static_cast<int>(e.changes.size() + e.created.size() + e.events.size() +
                            e.settled.size());
}

namespace {
int queue_settled(OMobj_id obj, int (*fn)(OMobj_id), bool afresh) {
    Engine& e = eng();
    if (!fn)
        return 0;
    if (!node_of(obj))
        return OM_ERR_MISSING;
    if (!e.flushing && e.depth == 0) {
        fn(obj);
        return 1;
    }
    for (const Settled& s : e.settled)
        if (s.fn == fn && s.obj == obj)
            return 1;
    e.settled.push_back(Settled{obj, fn, afresh ? std::vector<uint32_t>{} : e.running});
    return 1;
}
}  // namespace

int OMrun_when_settled(OMobj_id obj, int (*fn)(OMobj_id)) {
    return queue_settled(obj, fn, false);
}

int OMrun_when_settled_afresh(OMobj_id obj, int (*fn)(OMobj_id)) {
    return queue_settled(obj, fn, true);
}

OMXgroup* OMret_omx_ptr(OMobj_id id, int) {
    Node* n = node_of(id);
    return n ? static_cast<OMXgroup*>(n->omx) : nullptr;
}

void OMrun_pending_notifies() {
    flush_notifications();
}

int OMnotify_running() {
    const Engine& e = eng();
    return e.flushing || e.watchers > 0 ? 1 : 0;
}
