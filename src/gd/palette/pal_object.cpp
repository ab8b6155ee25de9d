// The virtual palette object: its record description and its instance, update and removal
// methods.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "src/gd/palette/pal.h"
#include "src/gd/palette/pal_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_view.h"

using namespace pal_detail;

namespace {

// The object's values, in the order of the change-mask bits.
const OMcstruct_member kMembers[] = {
    {"refresh_ramps", 3, 0, 3, offsetof(PALvirt, refresh_ramps)},
    {"visual_class", 3, 0, 3, offsetof(PALvirt, visual_class)},
    {"palette_option", 3, 0, 3, offsetof(PALvirt, palette_option)},
    {"share", 3, 0, 3, offsetof(PALvirt, share)},
    {"gamma", 4, 0, 3, offsetof(PALvirt, gamma)},
    {"cube_size", 3, 0, 3, offsetof(PALvirt, cube_size)},
};
const OMcstruct_desc kDesc = {sizeof(PALvirt), 8, 6, kMembers};

// Looks up a named sub-object; a null object gives a null id, which the caller tests for.
OMobj_id pal_sub(OMobj_id obj, const char* name) {
    if (OMis_null_obj(obj)) return OMnull_obj;
    return OMfind_subobj(obj, OMstr_to_name(name), 1);
}

}  // namespace

const OMcstruct_desc* PALvirt_Desc__stub() {
    return &kDesc;
}

// Fills in the gamma only when it is still 0, so a value set on the object wins over the
// environment. Without a readable ZIV_GAMMA it becomes 1.
int PALvirtif_init(void* record, uint64_t* mask) {
    auto* vp = static_cast<PALvirt*>(record);
    if (!vp || vp->gamma != 0) return 1;
    const float g = env_gamma("ZIV_GAMMA", 1.0f);
    if (g != vp->gamma) {
        vp->gamma = g;
        OMcstruct_update_om(vp, PAL_CHANGED_GAMMA);
        // Written here; the object manager need not write it again.
        if (mask) *mask &= ~uint64_t(PAL_CHANGED_GAMMA);
    }
    return 1;
}

// Handles one kind of change per call, the most far-reaching first: a new class, option or share
// detaches the views, then come cube size, gamma and ramps. When gamma and refresh_ramps change
// together, the ramp branch runs and inv_gamma is not recomputed.
int PALvirtif_update(void* record, uint64_t* maskp) {
    auto* vp = static_cast<PALvirt*>(record);
    if (!vp) return 1;
    const uint64_t mask = maskp ? *maskp : 0;
    OMcstruct_resolve_ptr(vp);
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) return 1;
    if (mask & (PAL_CHANGED_VISUAL_CLASS | PAL_CHANGED_PALETTE_OPTION | PAL_CHANGED_SHARE)) {
        if ((mask & PAL_CHANGED_SHARE) && vp->locked) return 1;
        PALvirt_detach_views(vp);
        // The entry may have gone with the palette; what is left of it attaches again.
        const std::vector<PALvirt*> rest(sp->pals, sp->pals + sp->npals);
        for (PALvirt* p : rest) {
            if (p->nviews == 0 || !p->views[0]->virtpal) continue;
            const OMobj_id obj = OMcstruct_lookup_ptr(p->views[0]->virtpal);
            if (!OMis_null_obj(obj)) GDset_int_val(obj, "update", 1);
        }
    } else if (mask & PAL_CHANGED_CUBE_SIZE) {
        if (vp->mode == PAL_MODE_PSEUDO && PALvirt_check_cube(vp) && !vp->locked) {
            // A cube size of 0 passes the check and becomes 6 here. All palettes of the entry
            // share the new colours, so all of them are notified.
            PALvirt_force_cube(vp);
            if (PALsys_reallocate(vp)) {
                const std::vector<PALvirt*> all(sp->pals, sp->pals + sp->npals);
                for (PALvirt* p : all) notify_full(p);
            }
        }
    } else if ((mask & PAL_CHANGED_GAMMA) && !(mask & PAL_CHANGED_REFRESH_RAMPS)) {
        // The tables use the reciprocal: a gamma of 2 gives 0.5. Zero or a negative gamma counts
        // as 1, which also avoids a division by zero.
        vp->inv_gamma = vp->gamma > 0 ? 1.0f / vp->gamma : 1.0f;
        if (vp->locked) return 1;
        sp->ramp_status = PAL_RAMPS_CLEARED;
        if (PALsys_reallocate(vp)) {
            const std::vector<PALvirt*> all(sp->pals, sp->pals + sp->npals);
            for (PALvirt* p : all) notify_reset(p);
        }
    } else if (mask & PAL_CHANGED_REFRESH_RAMPS) {
        // Without ramps (1) the views are only asked to update. Unchanged ramps (3) have their
        // colours written again, as a datamap may hold new ones. Changed ramps (4) move entries,
        // so every palette of the entry is told. Results 0 and 2 need nothing.
        switch (PALsys_update_ramps(vp)) {
        case 1:
            for (int i = 0; i < vp->nviews; ++i) request_view_update(vp->views[i]);
            break;
        case 3:
            PALsys_alloc_colors_of(vp);
            for (int i = 0; i < vp->nviews; ++i) vp->views[i]->palette_reset = 1;
            break;
        case 4:
            if (PALsys_reallocate(vp)) {
                const std::vector<PALvirt*> all(sp->pals, sp->pals + sp->npals);
                for (PALvirt* p : all) notify_changed(p);
            }
            break;
        default: break;
        }
    }
    return 1;
}

// Undoes the palette's links before the object manager disposes of the record. The dependencies go
// first, because finding them needs the view list.
int PALvirtif_delete(void* record) {
    auto* vp = static_cast<PALvirt*>(record);
    if (!vp) return 1;
    const OMobj_id obj = OMcstruct_lookup_ptr(vp);
    const OMobj_id upd = pal_sub(obj, "upd");
    if (!OMis_null_obj(obj) && !OMis_null_obj(upd)) {
        for (int i = 0; i < vp->nviews; ++i) {
            const GDview* v = vp->views[i];
            for (int c = 0; c < v->ncams; ++c)
                if (v->cameras[c]) OMdel_func_dep(upd, v->cameras[c]->upd_func);
            const OMobj_id pal_func = pal_sub(v->id, "pal_func");
            if (!OMis_null_obj(pal_func)) OMdel_func_dep(pal_func, upd);
        }
    }
    // The record goes with its object: views must not keep pointing at it.
    for (int i = 0; i < vp->nviews; ++i)
        if (vp->views[i]->virtpal == vp) vp->views[i]->virtpal = nullptr;
    // PALsys_remove_virt does nothing for a palette that still has views, so the list is emptied
    // before that call.
    std::free(vp->views);
    vp->views = nullptr;
    vp->nviews = 0;
    PALsys_remove_virt(vp);
    std::free(vp->callbacks);
    vp->callbacks = nullptr;
    vp->ncallbacks = 0;
    return 1;
}

int PALregister() {
    static const OMnamed_func kFuncs[] = {
        {OMgeneric(&PALvirt_Desc__stub), "PALvirt_Desc__stub"},
        {OMgeneric(&PALvirtif_init), "PALvirtif_init"},
        {OMgeneric(&PALvirtif_update), "PALvirtif_update"},
        {OMgeneric(&PALvirtif_delete), "PALvirtif_delete"},
    };
    return OMadd_named_funcs(kFuncs, static_cast<int>(std::size(kFuncs)));
}
