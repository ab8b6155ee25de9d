/*
 * Maps names to function pointers held in one process-wide table, each binding tagged with a
 * family number. Single and table registrations all end in add, which checks its arguments, takes
 * the mutex and lets add_locked insert or rebind the entry. Look-ups take the same mutex and
 * return the bound pointer, or null when the name is missing or its family does not fit. Family
 * clashes found on either path share one flag per entry, and their reports are made after the
 * mutex is released.
 */
#include "platform/base/func_registry.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/err.h"

namespace {

struct Entry {
    OMgeneric_func func;
    int family;
    uint64_t seq;          // order of registration, for OMfunc_to_name
    bool family_reported;  // a family clash of this name has been reported
};

// by_name, the entries in it and next_seq are touched only while mutex is held.
struct Registry {
    std::mutex mutex;
    // The transparent comparator lets find take a const char* without building a std::string for
    // each look-up.
    std::map<std::string, Entry, std::less<>> by_name;
    uint64_t next_seq = 0;
};

// Built on first use, so registrations made by static initialisers of other files find it ready
// whatever the initialisation order.
Registry& registry() {
    static Registry r;
    return r;
}

// Indexed by the family value, so the order must follow OMfunc_family. The assertion below
// compares only the number of names: two swapped lines would compile and give wrong messages.
constexpr const char* kFamilyNames[] = {
    "untyped",
    "method",
    "stub",
    "instance",
    "free",
    "renderer operation",
    "datamap callback",
    "scene writer",
    "mesh method interp_init",
    "mesh method find_cell",
    "mesh method interp_cell",
    "mesh method interp_data",
    "mesh method cell_extent",
    "mesh method coord_list",
    "mesh method data_list",
    "mesh method isosurf",
    "mesh method isoline",
    "mesh method cut",
    "mesh method eval_coord",
    "mesh method glyph",
    "mesh method thresh_null",
    "mesh method rslice",
    "mesh method grad",
    "mesh method curl",
    "mesh method div",
    "mesh method deriv3d",
    "mesh method deriv2d",
    "mesh method contour",
    "mesh method cell_to_node",
    "cell method shape_func",
    "cell method shape_deriv",
    "cell method rev_par",
    "cell method slice_cell",
    "cell method cut_cell",
    "cell method isoline",
    "cell method vol_integr",
    "cell method contour_cell",
    "cell method tesselate",
    "render op on a view",
    "render op on a view and an image",
    "render op setting an int",
    "render op setting a float",
    "render op setting floats",
    "render op setting ints",
    "render op setting a text",
    "render op setting an object id",
    "render op setting a camera",
    "render op setting a texture",
    "render op setting a viewport",
    "render op setting an anchor",
    "render op setting stereo values",
    "render op drawing a geometry record",
    "render op freeing a geometry record",
    "render op building a geometry record",
    "render op giving a geometry format",
    "output write function",
    "datamap interpolation",
    "datamap colour conversion",
};
static_assert(std::size(kFamilyNames) == OM_FUNC_FAMILY_COUNT, "a family without a name");

// Registers under the lock; the old family of a clash to report comes back through clash_old,
// so that the report is made after the lock is released.
void add_locked(Registry& r, OMgeneric_func fn, const char* name, int family, int* clash_old) {
    auto it = r.by_name.find(name);
    if (it == r.by_name.end()) {
        r.by_name.emplace(name, Entry{fn, family, r.next_seq++, false});
        return;
    }
    Entry& e = it->second;
    const bool typed_clash =
        family != OM_FUNC_UNTYPED && e.family != OM_FUNC_UNTYPED && family != e.family;
    // The flag outlives a rebinding, so a name that changes family several times is still reported
    // once.
    if (typed_clash && !e.family_reported) {
        e.family_reported = true;
        *clash_old = e.family;
    }
    if (e.func != fn) {
        // Rebinding: the last registration wins, with what it says of the family.
        e.func = fn;
        // A plain registration of a different function also overwrites the family: a name bound as
        // a method and then rebound through OMadd_named_func becomes untyped and matches every
        // family.
        e.family = family;
        // A rebinding counts as a new registration. If f is bound to "a" (0) and "b" (1), and "a"
        // goes to g (2) and back to f (3), OMfunc_to_name(f) gives "b".
        e.seq = r.next_seq++;
    } else if (family != OM_FUNC_UNTYPED) {
        e.family = family;  // the same function: a plain registration keeps what is known
    }
}

int add(OMgeneric_func fn, const char* name, int family) {
    static const char kRoutine[] = "OMadd_named_func";
    if (!fn || !name || !*name) {
        ERRverror(kRoutine, ERR_ERROR, "cannot register %s under %s%s%s",
                  fn ? "a function" : "a null function", name ? "\"" : "",
                  name ? name : "a null name", name ? "\"" : "");
        return 0;
    }
    Registry& r = registry();
    // -1 means no clash, as the enum's families start at 0.
    int clash_old = -1;
    {
        // The lock ends with this block because a report can run a message receiver, and one that
        // used the registry would deadlock on the non-recursive mutex.
        std::lock_guard lock(r.mutex);
        add_locked(r, fn, name, family, &clash_old);
    }
    if (clash_old >= 0) {
        ERRverror(kRoutine, ERR_ERROR, "\"%s\" was registered as a %s and again as a %s", name,
                  OMfunc_family_name(clash_old), OMfunc_family_name(family));
    }
    // A clash still counts as success, since the new binding is in place.
    return 1;
}

}  // namespace

const char* OMfunc_family_name(int family) {
    if (family >= 0 && family < static_cast<int>(std::size(kFamilyNames))) {
        return kFamilyNames[family];
    }
    return "unknown family";
}

int OMadd_named_func(OMgeneric_func fn, const char* name) {
    return add(fn, name, OM_FUNC_UNTYPED);
}

int OMadd_named_func_family(OMgeneric_func fn, const char* name, int family) {
    return add(fn, name, family);
}

// A bad entry does not stop the loop: the rest are still registered and the result is 0. An empty
// table gives 1.
int OMadd_named_funcs_family(const OMnamed_func* table, int count, int family) {
    if (count > 0 && !table) return 0;
    int ok = 1;
    for (int i = 0; i < count; ++i) {
        if (!add(table[i].func, table[i].name, family)) ok = 0;
    }
    return ok;
}

int OMadd_slot_funcs(const OMslot_func* table, int count) {
    if (count > 0 && !table) return 0;
    int ok = 1;
    for (int i = 0; i < count; ++i) {
        if (!add(table[i].func, table[i].name, table[i].family)) ok = 0;
    }
    return ok;
}

int OMadd_named_funcs(const OMnamed_func* table, int count) {
    return OMadd_named_funcs_family(table, count, OM_FUNC_UNTYPED);
}

OMgeneric_func OMname_to_func(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.by_name.find(name);
    return it == r.by_name.end() ? nullptr : it->second.func;
}

OMgeneric_func OMname_to_func_family(const char* name, int family) {
    if (!name) return nullptr;
    Registry& r = registry();
    int bound_family = -1;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.by_name.find(name);
        if (it == r.by_name.end()) return nullptr;
        Entry& e = it->second;
        if (e.family == OM_FUNC_UNTYPED || family == OM_FUNC_UNTYPED || e.family == family) {
            return e.func;
        }
        // Also reached when the clash was reported at registration, in which case the look-up
        // gives null without a message.
        if (e.family_reported) return nullptr;
        // Set while the lock is held, so two threads asking at once cannot both report.
        e.family_reported = true;
        bound_family = e.family;
    }
    ERRverror("OMname_to_func", ERR_ERROR, "\"%s\" is not a %s: it is bound to a %s", name,
              OMfunc_family_name(family), OMfunc_family_name(bound_family));
    return nullptr;
}

// Scans every binding, because the map is ordered by name and not by registration; the lowest seq
// wins.
const char* OMfunc_to_name(OMgeneric_func fn) {
    if (!fn) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const char* found = nullptr;
    uint64_t first = UINT64_MAX;
    for (const auto& [name, e] : r.by_name) {
        if (e.func == fn && e.seq < first) {
            first = e.seq;
            found = name.c_str();  // map nodes are stable while the binding exists
        }
    }
    return found;
}

// Visits a copy with the lock released, so visit may itself call the registry; changes it makes do
// not show in this listing.
void OMlist_named_funcs(void (*visit)(void* arg, const char* name, int family), void* arg) {
    if (!visit) return;
    Registry& r = registry();
    std::map<std::string, int> copy;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [name, e] : r.by_name) copy.emplace(name, e.family);
    }
    for (const auto& [name, family] : copy) visit(arg, name.c_str(), family);
}

// Ends the life of the strings returned by OMfunc_to_name and forgets which clashes were reported,
// so they can be reported again.
void OMclear_named_funcs() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.by_name.clear();
    r.next_seq = 0;
}
