// Colour allocation of a system palette: the colour cube, the colour ramps that show datamaps
// exactly, the budget that fits both into the program's 236 entries, and the gamma tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/gd/palette.h"
#include "src/dmap/dmap.h"
#include "src/gd/palette/pal.h"
#include "src/gd/palette/pal_internal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_view.h"

using namespace pal_detail;

namespace {

// The gamma of an 8-bit value.
int gamma8(float inv_gamma, int v) {
    if (inv_gamma == 1.0f) return v;
    // Black and white stay exact whatever the gamma is; only the values between them go through
    // the power.
    if (v == 0) return 0;
    if (v == 255) return 255;
    const float x = static_cast<float>(v) * (1.0f / 255.0f);
    // With inv_gamma 0.5, v 64 gives x 0.251, a root of 0.501 and so 128. A power that rounds to
    // 1.0 would give 256, which the cap below brings back to 255.
    const int g = static_cast<int>(std::pow(static_cast<double>(x), inv_gamma) * 256.0);
    return std::min(g, 255);
}

void fill_gamma_tables(PALinfo* info, float inv_gamma) {
    for (int v = 0; v < 256; ++v) {
        const int g = gamma8(inv_gamma, v);
        info->gamma_tables[0][v] = info->gamma_tables[1][v] = info->gamma_tables[2][v] = g;
    }
}

// Tells an entry whose palette PALsys_create_palette has made from one that PALsys_add_virt has
// just filled, whose info is still null.
bool has_valid_info(const PALsys_entry* sp) {
    return sp->info && sp->info->valid;
}

bool lists_id(const PALramp* r, OMobj_id id) {
    return std::find(r->dmaps, r->dmaps + r->ndmaps, id) != r->dmaps + r->ndmaps;
}

// Collects the ramps of every top object of every camera of every view of the entry's palettes
// into the entry's new ramps → false when memory ran out.
bool collect_ramps(PALsys_entry* sp) {
    for (int p = 0; p < sp->npals; ++p) {
        const PALvirt* vp = sp->pals[p];
        for (int v = 0; v < vp->nviews; ++v) {
            const GDview* view = vp->views[v];
            for (int c = 0; c < view->ncams; ++c) {
                const GDcamera* cam = view->cameras[c];
                // A view's camera list may hold null slots.
                if (!cam) continue;
                for (int o = 0; o < cam->nobjs; ++o)
                    if (!PALvirt_add_ramp(sp, cam->objs[o], OMnull_obj)) return false;
            }
        }
    }
    return true;
}

// The last steps of creating and of reallocating a palette → 1, 0 when the cube cannot be made
// small enough for the ramps or the colours cannot be allocated.
int budget_and_alloc(PALsys_entry* sp, PALvirt* vp) {
    if (vp->mode == PAL_MODE_PSEUDO) {
        if (!PALsys_budget_ramps(sp, vp)) return 0;
    } else {
        sp->info->reset_count = 0;
    }
    return PALsys_alloc_colors(sp, vp) == 1 ? 1 : 0;
}

}  // namespace

// Spreads n levels over 0 to 255 and applies the gamma. With n 6 and inv_gamma 1 the levels are 0,
// 51, 102, 153, 204 and 255: i 1 gives 0.2 * 256 = 51.2, cut to 51. The two ends are set outright
// and so do not depend on rounding.
int PALgamma_level(float inv_gamma, int i, int n) {
    if (inv_gamma == 1.0f && n == 256) return i;
    if (i == 0) return 0;
    if (i == n - 1) return 255;
    // Keeps n - 1 from being a zero divisor below.
    if (n < 2) return 0;
    const float x = static_cast<float>(i) / static_cast<float>(n - 1);
    const int level = static_cast<int>(std::pow(static_cast<double>(x), inv_gamma) * 256.0);
    return std::min(level, 255);
}

// Builds a new PALinfo for the entry that lists vp, so vp must already be attached. Up to the
// point where the info is installed, a failure frees it and leaves the entry as it was; a 0 from
// the last step leaves the new info in place.
int PALsys_create_palette(PALvirt* vp) {
    if (!vp) return 0;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) return 0;
    auto* info = static_cast<PALinfo*>(kt::alloc_bytes(sizeof(PALinfo), "can't allocate palette info"));
    if (!info) return 0;
    info->bytes_per_pixel = vp->depth == 8 ? 1 : 4;
    if (vp->mode == PAL_MODE_PSEUDO) {
        GDget_system_palette_entries(0, GD_PALETTE_SIZE, info->logpal.entries);
        info->logpal.version = 0x300;
        info->logpal.nentries = GD_PALETTE_SIZE;
        for (int i = PAL_FIRST_FREE; i < PAL_FIRST_FREE + PAL_USABLE; ++i)
            info->logpal.entries[i].flags = GD_PALETTE_RESERVED;
        info->palette = GDcreate_palette(info->logpal.entries, GD_PALETTE_SIZE);
        if (!info->palette) {
            std::free(info);
            return 0;
        }
    }
    info->first_free = PAL_FIRST_FREE;
    // A palette made again replaces the one its palettes share.
    if (PALinfo* old = sp->info) {
        GDdelete_palette(old->palette);
        std::free(old);
    }
    sp->info = info;
    // Every palette of the entry is pointed at the new info, since the old one they shared has
    // just been freed.
    for (int i = 0; i < sp->npals; ++i) sp->pals[i]->info = info;
    vp->info = info;
    // The flag has to be set before PALsys_update_ramps, which collects nothing for an entry
    // without valid info. In the same way usable must be set before the budget reads it.
    info->valid = 1;
    PALsys_update_ramps(vp);
    info->usable = PAL_USABLE;
    return budget_and_alloc(sp, vp);
}

// Lays out the colours again in the existing palette after a change of ramps, cube size or gamma.
// The budget starts from the full PAL_USABLE entries each time.
int PALsys_reallocate(PALvirt* vp) {
    if (!vp) return 0;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp || !sp->info) return 0;
    sp->info->reset_count = 0;
    sp->info->usable = PAL_USABLE;
    return budget_and_alloc(sp, vp);
}

int PALsys_alloc_colors(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp) return 0;
    switch (vp->mode) {
    case PAL_MODE_PSEUDO: return PALvirt_alloc_8bit_colors(sp, vp);
    case PAL_MODE_TRUE4:
    case PAL_MODE_TRUE: return PALsys_gamma_tables(sp, vp);
    default: return 0;
    }
}

int PALsys_alloc_colors_of(PALvirt* vp) {
    PALsys_entry* sp = PALsys_find_virt(vp);
    return sp ? PALsys_alloc_colors(sp, vp) : 0;
}

// Divides the usable entries between cube and ramps. If everything fits, each ramp gets what it
// requested; otherwise the cube goes first and the ramps share the rest in proportion to their
// requests. With 236 usable entries and a cube of 6, the 216 cells leave 20, so ramps that request
// 30 and 10 are granted 15 and 5.
int PALsys_budget_ramps(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp || vp->mode != PAL_MODE_PSEUDO || !sp->info) return 0;
    int k = sp->cur_cube_size;
    int cells = k * k * k;
    // The sum is 64 bits wide so that several large requests cannot overflow it.
    int64_t total = 0;
    for (int i = 0; i < sp->nramps; ++i) total += sp->ramps[i]->requested;
    const int usable = sp->info->usable;
    if (cells + total <= usable) {
        for (int i = 0; i < sp->nramps; ++i) sp->ramps[i]->granted = sp->ramps[i]->requested;
        return 1;
    }
    if (cells >= usable) {
        // The cube shrinks until at least one entry is left over. With 200 usable entries a cube
        // of 6 needs 216 and drops to 5, which needs 125 and leaves 75. If even 2 levels are too
        // many, the result is 0 and cur_cube_size stays as it was.
        while (k * k * k >= usable) {
            if (--k < 2) return 0;
        }
        // Only the current size shrinks. The requested size is kept, and PALvirt_alloc_8bit_colors
        // compares the two to report the loss.
        sp->cur_cube_size = k;
        cells = k * k * k;
    }
    int left = usable - cells;
    if (sp->nramps == 1) {
        sp->ramps[0]->granted = std::min(sp->ramps[0]->requested, left);
        return 1;
    }
    const float room = static_cast<float>(usable - cells);
    for (int i = 0; i < sp->nramps; ++i) {
        PALramp* r = sp->ramps[i];
        int share = static_cast<int>(static_cast<float>(r->requested) / static_cast<float>(total) *
                                     room);
        // Cutting to an integer can give a small ramp 0, so its share is raised to 1. Raised
        // shares may add up to more than the room, which is why left limits each grant; a late
        // ramp can then get 0, and PALsys_fill_ramp skips it.
        share = std::max(share, 1);
        int got;
        if (left < share) {
            got = left;
        } else if (r->requested < share) {
            got = r->requested;
        } else {
            got = share;
        }
        r->granted = got;
        left -= got;
    }
    return 1;
}

// Writes the cube from first_free on and the ramps behind it in list order. With a cube of 6 and
// ramps granted 15 and 5, the cube takes offsets 0 to 215 and the ramps 216 to 230 and 231 to 235.
// The budget is worked out here too because PALsys_alloc_colors_of arrives without one.
int PALvirt_alloc_8bit_colors(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp || vp->mode != PAL_MODE_PSEUDO || !has_valid_info(sp) ||
        !PALsys_budget_ramps(sp, vp))
        return 0;
    PALinfo* info = sp->info;
    const int n = sp->cur_cube_size;
    // The cube index table has room for 8 levels; the program's entries for 6.
    if (n < 2 || n > 6) return 0;
    // The three axes share their levels: each is computed once, not once per cell.
    uint8_t level[6];
    for (int i = 0; i < n; ++i) level[i] = static_cast<uint8_t>(PALgamma_level(vp->inv_gamma, i, n));
    int index = info->first_free;
    for (int r = 0; r < n; ++r) {
        for (int g = 0; g < n; ++g) {
            for (int b = 0; b < n; ++b) {
                info->logpal.entries[index] =
                    GDpalette_entry{level[r], level[g], level[b], GD_PALETTE_RESERVED};
                // Each axis has 8 slots in the table whatever the cube size. For r 1, g 2, b 3 the
                // slot is 64 + 16 + 3 = 83, while with 6 levels the entry stored there is
                // first_free + 36 + 12 + 3.
                info->cube_index[64 * r + 8 * g + b] = static_cast<uint8_t>(index);
                ++index;
            }
        }
    }
    fill_gamma_tables(info, vp->inv_gamma);
    if (sp->cur_cube_size < sp->req_cube_size)
        ERRprint(2, "[PALvirt_alloc_8bit_colors]: Color use degraded - using cube size of %d\n",
                 sp->cur_cube_size);
    for (int i = 0; i < sp->nramps; ++i) {
        // PALsys_fill_ramp reads first_index, so it is set before the call.
        sp->ramps[i]->first_index = index;
        PALsys_fill_ramp(sp, vp, i);
        index += sp->ramps[i]->granted;
    }
    // The system palette is updated once, after cube and ramps are complete in logpal.
    GDanimate_palette(info->palette, 0, GD_PALETTE_SIZE, info->logpal.entries);
    return 1;
}

// Takes the colours from the ramp's first datamap alone, since the others joined the ramp by being
// equal to one already in it. The result is 1 even when nothing was written.
int PALsys_fill_ramp(PALsys_entry* sp, PALvirt* vp, int ramp) {
    if (!sp || !vp || !sp->info || ramp < 0 || ramp >= sp->nramps) return 1;
    PALramp* r = sp->ramps[ramp];
    if (r->granted <= 0 || r->ndmaps == 0) return 1;
    PALinfo* info = sp->info;
    // The count is held to the size of the local colour array.
    const int count = std::min(r->granted, GD_PALETTE_SIZE);
    uint32_t colours[GD_PALETTE_SIZE] = {};
    if (DmapGetColorTable(r->dmaps[0], count, colours) != 1) return 1;
    // Only the program's entries are written, whatever the ramp was granted.
    const int end = info->first_free + info->usable;
    for (int i = 0; i < count && r->first_index + i < end; ++i) {
        if (r->first_index + i < info->first_free) continue;
        // Red is in bits 8 to 15, green in 16 to 23 and blue in 24 to 31; the lowest byte is
        // dropped. A word of 0x30201000 gives red 0x10, green 0x20 and blue 0x30.
        const uint32_t w = colours[i];
        info->logpal.entries[r->first_index + i] = GDpalette_entry{
            static_cast<uint8_t>(gamma8(vp->inv_gamma, static_cast<int>((w >> 8) & 0xff))),
            static_cast<uint8_t>(gamma8(vp->inv_gamma, static_cast<int>((w >> 16) & 0xff))),
            static_cast<uint8_t>(gamma8(vp->inv_gamma, static_cast<int>((w >> 24) & 0xff))),
            GD_PALETTE_RESERVED};
    }
    return 1;
}

int PALsys_gamma_tables(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp || !has_valid_info(sp)) return 0;
    fill_gamma_tables(sp->info, vp->inv_gamma);
    // No cube is laid out in the true-colour modes, so its current size is 0.
    sp->cur_cube_size = 0;
    return 1;
}

// Imposes vp's cube size on its entry and on all palettes that share it, with 0 taken as 6. No
// colours are written here: the caller follows with PALsys_reallocate.
int PALvirt_force_cube(PALvirt* vp) {
    if (!vp || vp->mode != PAL_MODE_PSEUDO || vp->locked) return 0;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) return 0;
    if (vp->cube_size == 0) vp->cube_size = 6;
    for (int i = 0; i < sp->npals; ++i) sp->pals[i]->cube_size = vp->cube_size;
    sp->req_cube_size = sp->cur_cube_size = vp->cube_size;
    sp->ramp_status = PAL_RAMPS_CUBE_SET;
    return 1;
}

// Collects the ramps the scene needs now and compares them with those in use. The result is 0 on
// failure, 1 when ramps do not apply (not pseudo colour, or no valid info), 2 when there are none
// before or after, 3 when they are unchanged and 4 when they changed. After a 4 the caller must
// reallocate, because new ramps have no grant yet.
int PALsys_update_ramps(PALvirt* vp) {
    if (!vp) return 0;
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) return 0;
    sp->ramp_status = PAL_RAMPS_CLEARED;
    if (vp->mode != PAL_MODE_PSEUDO || !has_valid_info(sp)) return 1;
    free_ramp_list(sp->new_ramps, sp->nnew_ramps);
    // A collection cut short by a lack of memory would drop ramps that are still in use: the
    // ramps in use stay, and the caller leaves the colours as they are.
    if (!collect_ramps(sp)) {
        free_ramp_list(sp->new_ramps, sp->nnew_ramps);
        return 0;
    }
    if (sp->nnew_ramps > 0 && sp->nramps > 0) {
        PALsys_compare_ramps(sp, vp);
        if (sp->ramp_status == PAL_RAMPS_SAME) {
            // The ramps in use are kept rather than the equal new ones, because they carry the
            // grants and first indices.
            free_ramp_list(sp->new_ramps, sp->nnew_ramps);
            return 3;
        }
    } else if (sp->nnew_ramps > 0) {
        sp->ramp_status = PAL_RAMPS_ADDED;
    } else if (sp->nramps > 0) {
        sp->ramp_status = PAL_RAMPS_FEWER;
        free_ramp_list(sp->ramps, sp->nramps);
        return 4;
    } else {
        return 2;
    }
    // The new list changes owner: the old one is freed, and new_ramps is cleared so that the ramps
    // are not freed twice.
    free_ramp_list(sp->ramps, sp->nramps);
    sp->ramps = sp->new_ramps;
    sp->nramps = sp->nnew_ramps;
    sp->new_ramps = nullptr;
    sp->nnew_ramps = 0;
    return 4;
}

// Walks the object tree and lists each datamap that needs a ramp. An object's own valid datamap
// wins over the inherited one, and the winner is passed down to the children. A null object counts
// as success; 0 means memory ran out, and the caller then frees the partial list.
int PALvirt_add_ramp(PALsys_entry* sp, GDobject* obj, OMobj_id inherited) {
    if (!sp || !obj) return 1;
    OMobj_id applies = OMnull_obj;
    if (!OMis_null_obj(obj->dmap) && OMis_valid_obj(obj->dmap) == 1)
        applies = obj->dmap;
    else if (!OMis_null_obj(inherited))
        applies = inherited;
    // Objects with another dith_tech add no ramp themselves but still hand their datamap to their
    // children.
    if (obj->dith_tech == 1 && !OMis_null_obj(applies)) {
        bool listed = false;
        for (int i = 0; i < sp->nnew_ramps && !listed; ++i)
            listed = lists_id(sp->new_ramps[i], applies);
        PALramp* equal = nullptr;
        for (int i = 0; i < sp->nnew_ramps && !listed && !equal; ++i) {
            PALramp* r = sp->new_ramps[i];
            for (int d = 0; d < r->ndmaps && !equal; ++d)
                if (DmapEqual(r->dmaps[d], applies) == 1) equal = r;
        }
        // Different datamaps with equal contents share one ramp, so the same colours do not use up
        // entries twice.
        if (equal) {
            auto* ids = static_cast<OMobj_id*>(grow(equal->dmaps, equal->ndmaps, sizeof(OMobj_id),
                                                    "can't alloc ramp datamap id",
                                                    "can't realloc ramp datamap id"));
            if (!ids) return 0;
            equal->dmaps = ids;
            equal->dmaps[equal->ndmaps++] = applies;
        } else if (!listed) {
            auto* r = static_cast<PALramp*>(kt::alloc_bytes(sizeof(PALramp), "can't alloc ramp"));
            if (!r) return 0;
            r->dmaps = static_cast<OMobj_id*>(kt::alloc_bytes(sizeof(OMobj_id), "can't alloc ramp datamap id"));
            auto* list = r->dmaps ? static_cast<PALramp**>(grow(sp->new_ramps, sp->nnew_ramps,
                                                                 sizeof(PALramp*), "can't alloc ramp ptr",
                                                                 "can't realloc ramp ptr"))
                                  : nullptr;
            if (!list) {
                // The ramp is not in the list yet, so it must be freed here; the list itself is
                // untouched and stays with the entry.
                free_ramp(r);
                return 0;
            }
            r->dmaps[0] = applies;
            r->ndmaps = 1;
            r->requested = std::max(DmapTotalEntries(applies), 0);
            sp->new_ramps = list;
            sp->new_ramps[sp->nnew_ramps++] = r;
        }
    }
    for (int i = 0; i < obj->nchildren; ++i)
        if (!PALvirt_add_ramp(sp, obj->children[i], applies)) return 0;
    return 1;
}

// Leaves its answer in ramp_status; the result 1 only says that a comparison was made. The order
// of ramps and of ids does not matter: old ramps {A, B} and {C} are the same as new ramps {C} and
// {B, A}.
int PALsys_compare_ramps(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp || vp->mode != PAL_MODE_PSEUDO) return 0;
    sp->ramp_status = PAL_RAMPS_SAME;
    if (sp->nnew_ramps != sp->nramps) {
        sp->ramp_status = sp->nramps >= sp->nnew_ramps ? PAL_RAMPS_FEWER : PAL_RAMPS_ADDED;
        return 1;
    }
    for (int i = 0; i < sp->nramps; ++i) {
        const PALramp* old = sp->ramps[i];
        const PALramp* found = nullptr;
        for (int j = 0; j < sp->nnew_ramps && !found; ++j) {
            const PALramp* r = sp->new_ramps[j];
            // With equal counts and no id listed twice, finding every old id in the new ramp is
            // enough to show that both hold the same set.
            if (r->ndmaps != old->ndmaps) continue;
            bool all = true;
            for (int d = 0; d < old->ndmaps && all; ++d) all = lists_id(r, old->dmaps[d]);
            if (all) found = r;
        }
        if (!found) {
            sp->ramp_status = PAL_RAMPS_ADDED;
            return 1;
        }
        // The same datamaps with another number of entries still need a new budget.
        if (found->requested != old->requested) {
            sp->ramp_status = PAL_RAMPS_RESIZED;
            return 1;
        }
    }
    return 1;
}

void PALvirt_reset_info(PALvirt* vp) {
    if (vp && vp->info) vp->info->reset_count = 0;
}

void PALsys_reset_usable(PALsys_entry* sp) {
    if (sp && sp->info) sp->info->usable = PAL_USABLE;
}

void PALsys_budget_if_pseudo(PALsys_entry* sp, PALvirt* vp) {
    if (!sp || !vp) return;
    if (vp->mode == PAL_MODE_PSEUDO)
        PALsys_budget_ramps(sp, vp);
    else if (sp->info)
        sp->info->reset_count = 0;
}
