// The system palette table and the virtual palettes that share its entries.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/main_thread.h"
#include "platform/gd/palette.h"
#include "src/gd/palette/pal.h"
#include "src/gd/palette/pal_internal.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

using namespace pal_detail;

namespace {

// The table grows by this many entries at a time.
constexpr int kTableStep = 5;

// Entries are allocated one by one so that an entry keeps its address when the table grows.
struct Table {
    // Each of the capacity slots points to an allocated entry, used or free, so loops over the
    // table need no null check.
    PALsys_entry** entries = nullptr;
    int capacity = 0;
    int in_use = 0;
};

// Holds no entries until PALsys_init or the first PALsys_alloc_entry.
Table g_table;

// Every caller of the table runs on the main thread; the table has no lock.
Table& table(const char* who) {
    kt_assert_main_thread(who);
    return g_table;
}

// Makes room for kTableStep more zeroed entries → false when memory ran out (the table is then
// as it was).
bool add_entries(Table& t, const char* what) {
    // Everything is allocated before the table is touched. With a capacity of 5 the new list has
    // 10 slots: 5 to 9 get new entries, then the old pointers are copied into 0 to 4.
    auto* list = static_cast<PALsys_entry**>(
        kt::alloc_bytes(sizeof(PALsys_entry*) * static_cast<size_t>(t.capacity + kTableStep), what));
    if (!list) return false;
    for (int i = 0; i < kTableStep; ++i) {
        list[t.capacity + i] = static_cast<PALsys_entry*>(kt::alloc_bytes(sizeof(PALsys_entry), what));
        if (!list[t.capacity + i]) {
            // Frees just the entries made in this call; the older ones still belong to the table.
            for (int j = 0; j < i; ++j) std::free(list[t.capacity + j]);
            std::free(list);
            return false;
        }
    }
    std::copy(t.entries, t.entries + t.capacity, list);
    std::free(t.entries);
    t.entries = list;
    t.capacity += kTableStep;
    return true;
}

bool lists(const PALsys_entry* sp, const PALvirt* vp) {
    return std::find(sp->pals, sp->pals + sp->npals, vp) != sp->pals + sp->npals;
}

// An entry can be shared only if both sides allow it, visual, gamma and lock state agree, and its
// palette has been made. An entry fresh from PALsys_add_virt has no info and so never matches.
bool may_share(const PALsys_entry* sp, const PALvirt* vp) {
    return sp->in_use && sp->visual == vp->visual && sp->share == 1 && vp->share_in_use == 1 &&
           sp->gamma == vp->gamma && sp->locked == vp->locked && sp->info && sp->info->valid;
}

// The pointer and count change only after a successful growth, so a failure leaves the entry's
// list intact.
bool append_palette(PALsys_entry* sp, PALvirt* vp, const char* first_what, const char* more_what) {
    auto* list = static_cast<PALvirt**>(
        grow(sp->pals, sp->npals, sizeof(PALvirt*), first_what, more_what));
    if (!list) return false;
    sp->pals = list;
    sp->pals[sp->npals++] = vp;
    return true;
}

void free_info(PALinfo* info) {
    if (!info) return;
    if (info->valid) info->reset_count = 0;
    GDdelete_palette(info->palette);
    std::free(info);
}

// Frees what the entry owns and clears it, which also resets in_use. The entry itself stays in the
// table for PALsys_alloc_entry to hand out again. The virtual palettes are not owned and are not
// freed.
void release_entry(Table& t, PALsys_entry* sp) {
    free_info(sp->info);
    free_ramp_list(sp->ramps, sp->nramps);
    free_ramp_list(sp->new_ramps, sp->nnew_ramps);
    std::free(sp->pals);
    *sp = PALsys_entry{};
    --t.in_use;
}

// Tells a palette's views and change callbacks that its colours changed. With changed_calls the
// views' palette_changed runs first; skip leaves out one view.
void notify(PALvirt* vp, bool changed_calls, bool callbacks, const GDview* skip) {
    // The views are copied first because a handler may change the palette's own list while the
    // loop runs.
    const std::vector<GDview*> views(vp->views, vp->views + vp->nviews);
    if (changed_calls)
        for (GDview* v : views)
            if (v != skip && v->palette_changed) v->palette_changed(v);
    // The second pass starts after all palette_changed calls, so each view has its flag set before
    // its update is requested.
    for (GDview* v : views) {
        if (v == skip) continue;
        v->palette_reset = 1;
        request_view_update(v);
    }
    if (!callbacks) return;
    // Copied for the same reason as the views: a callback may add another one, and growing the
    // list can move it.
    const std::vector<PALcallback> calls(vp->callbacks, vp->callbacks + vp->ncallbacks);
    for (const PALcallback& c : calls)
        if (c.func) c.func(vp, c.data);
}

}  // namespace

// ---- the table ----

int PALsys_init() {
    Table& t = table("PALsys_init");
    if (t.entries) return 1;
    return add_entries(t, "can't alloc system palettes") ? 1 : 0;
}

// Hands out the first free entry, marked as used but otherwise zeroed. With all slots taken, the
// table grows and the first new slot is used: index 5 when the capacity was 5.
PALsys_entry* PALsys_alloc_entry() {
    Table& t = table("PALsys_alloc_entry");
    if (!t.entries && !PALsys_init()) return nullptr;
    for (int i = 0; i < t.capacity; ++i) {
        if (!t.entries[i]->in_use) {
            t.entries[i]->in_use = 1;
            ++t.in_use;
            return t.entries[i];
        }
    }
    const int first_new = t.capacity;
    if (!add_entries(t, "can't realloc system palettes")) return nullptr;
    t.entries[first_new]->in_use = 1;
    ++t.in_use;
    return t.entries[first_new];
}

// Finds the entry that lists vp. The visual is compared as well, so a palette whose visual changes
// after it was attached is no longer found.
PALsys_entry* PALsys_find_virt(PALvirt* vp) {
    Table& t = table("PALsys_find_virt");
    if (!vp) return nullptr;
    for (int i = 0; i < t.capacity; ++i) {
        PALsys_entry* sp = t.entries[i];
        if (sp->in_use && sp->visual == vp->visual && lists(sp, vp)) return sp;
    }
    return nullptr;
}

PALsys_entry* PALsys_find_match(PALvirt* vp) {
    Table& t = table("PALsys_find_match");
    if (!vp) return nullptr;
    for (int i = 0; i < t.capacity; ++i)
        if (may_share(t.entries[i], vp)) return t.entries[i];
    return nullptr;
}

// Gives vp an entry of its own. The visual, share, lock and gamma copied here are what may_share
// later compares with other palettes, so PALvirt_validate must have filled in vp beforehand. The
// entry has no colours until PALsys_create_palette runs.
int PALsys_add_virt(PALvirt* vp) {
    Table& t = table("PALsys_add_virt");
    if (!vp) return 0;
    PALsys_entry* sp = PALsys_alloc_entry();
    if (!sp) return 0;
    if (!append_palette(sp, vp, "can't alloc virt palette ptr", "can't realloc virt palette ptr")) {
        // The entry was already marked as used, so it has to be given back.
        release_entry(t, sp);
        return 0;
    }
    sp->mode = vp->mode;
    sp->visual = vp->visual;
    sp->share = vp->share_in_use;
    sp->locked = vp->locked;
    sp->gamma = vp->gamma;
    if (vp->cube_size == 0) vp->cube_size = 6;
    sp->req_cube_size = sp->cur_cube_size = vp->cube_size;
    vp->attached = 1;
    return 1;
}

// Attaches vp to an entry it can share or, if already attached, checks its entry's ramps again.
// The result is 0 when there is no entry to use or a step fails. Other palettes are notified only
// if colours were really laid out again.
int PALsys_match_virt(PALvirt* vp) {
    table("PALsys_match_virt");
    if (!vp) return 0;
    PALsys_entry* sp = nullptr;
    bool impose = false;
    std::vector<PALvirt*> to_notify;
    const GDview* skip = nullptr;
    if (!vp->attached) {
        sp = PALsys_find_match(vp);
        if (!sp) return 0;
        if (vp->mode == PAL_MODE_PSEUDO && vp->cube_size != 0 &&
            vp->cube_size != sp->req_cube_size) {
            ERRerror("PALsys_match_virt", 2, ERR_WARNING,
                     "Matched palette but resources are different than requested. Cube size of "
                     "virtual palette (%d) is different than cube size of system palette (%d). "
                     "Using cube size in virtual palette\n",
                     vp->cube_size, sp->req_cube_size);
            // The newcomer's size wins. A palette asking for 4 that joins an entry with 6 brings
            // the cube from 216 cells down to 64 and leaves more entries for ramps.
            impose = true;
        }
        if (sp->npals == 0) {
            ERRerror("PALsys_match_virt", 0, ERR_ERROR, "No virtual palettes in system palette\n");
            return 0;
        }
        // Taken before vp joins, so a palette that has just joined is not notified itself.
        to_notify.assign(sp->pals, sp->pals + sp->npals);
        if (!append_palette(sp, vp, "can't alloc virt palette ptr",
                            "can't realloc virt palette ptr"))
            return 0;
        if (vp->mode == PAL_MODE_PSEUDO && !impose) vp->cube_size = sp->req_cube_size;
        vp->attached = 1;
        vp->info = sp->info;
        // PALvirt_force_cube looks up the entry through vp, so vp has to be in its list by now.
        if (impose) PALvirt_force_cube(vp);
    } else {
        sp = PALsys_find_virt(vp);
        if (!sp) return 0;
        to_notify.assign(sp->pals, sp->pals + sp->npals);
        // The last view in the list is left out of the notification; the palette's other views are
        // told.
        if (vp->nviews > 0) skip = vp->views[vp->nviews - 1];
    }
    // Ramps are collected in any case, as vp's views may bring new ones. An imposed cube size
    // needs new colours even when the ramps are unchanged.
    if (PALsys_update_ramps(vp) != 4 && !impose) return 1;
    if (!PALsys_reallocate(vp)) return 0;
    for (PALvirt* p : to_notify) notify(p, true, true, p == vp ? skip : nullptr);
    return 1;
}

// Takes vp out of its entry and releases the entry with its last palette. It does nothing while vp
// still has views, so callers empty the view list first.
void PALsys_remove_virt(PALvirt* vp) {
    Table& t = table("PALsys_remove_virt");
    if (!vp) return;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp || vp->nviews > 0) return;
    vp->attached = 0;
    // The remaining palettes keep their order; the list is not reallocated.
    PALvirt** end = std::remove(sp->pals, sp->pals + sp->npals, vp);
    sp->npals = static_cast<int>(end - sp->pals);
    if (sp->npals == 0) {
        release_entry(t, sp);
    } else if (sp->npals == 1 && sp->pals[0]->ncallbacks > 0 && sp->nramps > 0) {
        free_ramp_list(sp->ramps, sp->nramps);
        PALsys_reallocate(sp->pals[0]);
    }
    // The info may have been freed with the entry, so vp must not keep pointing at it.
    vp->info = nullptr;
    vp->realized = 0;
}

int PALsys_test_capacity() {
    return table("PALsys_test_capacity").capacity;
}

// Releases used entries before freeing them, then leaves an empty table that PALsys_init can fill
// again.
void PALsys_test_reset() {
    Table& t = table("PALsys_test_reset");
    for (int i = 0; i < t.capacity; ++i) {
        if (t.entries[i]->in_use) release_entry(t, t.entries[i]);
        std::free(t.entries[i]);
    }
    std::free(t.entries);
    t = Table{};
}

// ---- virtual palettes ----

int PALvirt_check_cube(PALvirt* vp) {
    // A size of 0 means no choice: it later becomes 6, or the size of the entry that vp joins. The
    // limit of 6 follows from the 236 entries, since 6 levels need 216 and 7 would need 343.
    if (vp->cube_size == 0 || (vp->cube_size >= 2 && vp->cube_size <= 6)) return 1;
    ERRerror("PALvirt_validate", 1, ERR_ERROR, "Cube size of %d is < 2 or > 6.\n", vp->cube_size);
    return 0;
}

// Derives the working fields from the requested ones and must run before the palette is matched or
// added. The screen alone decides the mode: a visual class that does not suit it is reported but
// does not fail.
int PALvirt_validate(void*, PALvirt* vp) {
    if (!vp) return 0;
    if (vp->visual_class < 0 || vp->visual_class > 7) {
        ERRprint(2, "[PALvirt_validate]: Visual class out of range\n");
        return 0;
    }
    const int depth = GDscreen_bits_per_pixel() == 8 ? 8 : 24;
    if (vp->visual_class == 3 && depth != 8)
        ERRprint(2, "[PALvirt_validate]: Can't use pseudo palette mode.\n");
    if ((vp->visual_class == 4 || vp->visual_class == 5) && depth != 24)
        ERRprint(2, "[PALvirt_validate]: Can't use true color mode.\n");
    vp->depth = depth;
    vp->mode = depth == 8 ? PAL_MODE_PSEUDO : PAL_MODE_TRUE;
    vp->visual = vp->mode;
    if (vp->mode == PAL_MODE_PSEUDO && !PALvirt_check_cube(vp)) return 0;
    vp->share_in_use = vp->share;
    vp->inv_gamma = vp->gamma > 0 ? 1.0f / vp->gamma : 1.0f;
    return 1;
}

// Sets depth and mode from the screen but leaves visual alone, so an attached palette can still be
// found.
int PALvirt_set_screen_visual(PALvirt* vp) {
    if (!vp) return 0;
    const bool eight = GDscreen_bits_per_pixel() == 8;
    vp->depth = eight ? 8 : 24;
    vp->mode = eight ? PAL_MODE_PSEUDO : PAL_MODE_TRUE;
    return 1;
}

int PALvirt_get_cube_size(PALvirt* vp, int* cube_size) {
    if (!vp || vp->mode != PAL_MODE_PSEUDO) return 0;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) return 0;
    // This is the size in use, which may be smaller than the one requested.
    if (cube_size) *cube_size = sp->cur_cube_size;
    return 1;
}

// Works only for 8-bit palettes that have been made. The palette is selected into the device
// context before it is realized, and then set on the window of each view that has one.
int PALvirt_realize(void*, GDpalette_dc* dc, PALvirt* vp) {
    if (!vp || vp->depth != 8 || !vp->info || !vp->info->palette) return 0;
    GDselect_palette(dc, vp->info->palette, 0);
    GDrealize_palette(dc);
    for (int i = 0; i < vp->nviews; ++i)
        if (GDview* v = vp->views[i]; v && v->window_info)
            WTset_palette(v->window_info->window, vp->info->palette);
    vp->realized = 1;
    return 1;
}

PALvirt* PALvirt_create(int visual_class, int option, int share, int cube_size) {
    auto* vp = static_cast<PALvirt*>(kt::alloc_bytes(sizeof(PALvirt), "Can't alloc virtual palette"));
    if (!vp) return nullptr;
    vp->visual_class = visual_class;
    vp->palette_option = option;
    vp->share = share;
    vp->cube_size = cube_size;
    // ZIV_UI_GAMMA is tried first, then ZIV_GAMMA, then 1.0; a value that cannot be parsed counts
    // as missing.
    vp->gamma = env_gamma("ZIV_UI_GAMMA", env_gamma("ZIV_GAMMA", 1.0f));
    return vp;
}

// Refuses while views are attached, since they point at vp. The entry also lists vp, so it is
// removed there before its memory is freed.
int PALvirt_destroy(PALvirt* vp) {
    if (!vp) return 0;
    if (vp->nviews > 0) {
        ERRerror("PALvirt_destroy", 0, ERR_ERROR,
                 "Can't destroy virtual palette because it has attached views");
        return 0;
    }
    std::free(vp->callbacks);
    vp->callbacks = nullptr;
    vp->ncallbacks = 0;
    PALsys_remove_virt(vp);
    std::free(vp->views);
    std::free(vp);
    return 1;
}

// Duplicates are not filtered out: a function added twice is called twice, in the order of adding.
int PALvirt_add_change_callback(PALvirt* vp, PALchange_func func, void* data) {
    if (!vp) return 0;
    auto* list = static_cast<PALcallback*>(grow(vp->callbacks, vp->ncallbacks, sizeof(PALcallback),
                                                "can't alloc change callback list",
                                                "can't realloc change callback list"));
    if (!list) return 0;
    vp->callbacks = list;
    vp->callbacks[vp->ncallbacks++] = PALcallback{func, data};
    return 1;
}

int PALvirt_detach_views(PALvirt* vp) {
    if (!vp) return 0;
    GDview** views = vp->views;
    const int n = vp->nviews;
    // The list is taken off vp first, because PALsys_remove_virt refuses a palette with views. The
    // local pointer now owns it and is freed at the end.
    vp->views = nullptr;
    vp->nviews = 0;
    PALsys_remove_virt(vp);
    for (int i = 0; i < n; ++i) {
        GDview* v = views[i];
        if (v->ops.view_delete) v->ops.view_delete(v);
        // Cleared after view_delete, so that handler still sees the palette, though it is already
        // detached from its entry.
        v->virtpal = nullptr;
    }
    std::free(views);
    return 1;
}

// ---- notification, shared with the object methods ----

namespace pal_detail {

void notify_full(PALvirt* vp) {
    notify(vp, true, true, nullptr);
}

void notify_reset(PALvirt* vp) {
    notify(vp, false, true, nullptr);
}

void notify_changed(PALvirt* vp) {
    notify(vp, true, false, nullptr);
}

}  // namespace pal_detail
