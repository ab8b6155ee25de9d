// Geometry records: initialisation for a renderer, release of their arrays by ownership, and
// the element sizes of data-type codes.
#include "src/gd/scene/gd_geom.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

namespace {

// Off once a release through GDgeom_free met cache memory: the report is made once per process.
bool g_report_cache_free = true;

// The slots in release order; conn follows them (it has no base).
GDgeom_array GDgeom::* const kSlots[] = {
    &GDgeom::verts,        &GDgeom::nnodes_array, &GDgeom::normals, &GDgeom::radii,
    &GDgeom::colors,       &GDgeom::argbs,        &GDgeom::rgbs,    &GDgeom::cell_normals,
    &GDgeom::cell_colors,  &GDgeom::data,         &GDgeom::cell_data, &GDgeom::alphas,
    &GDgeom::uvs,          &GDgeom::uvws,         &GDgeom::vertex_nodes,
    &GDgeom::node_verts,   &GDgeom::node_normals, &GDgeom::node_colors,
};

void report_cache_memory(bool report) {
    if (!report || !g_report_cache_free) return;
    g_report_cache_free = false;
    ERRverror("free_this", ERR_NOTICE, "attempting to free cached memory?");
}

// Gives one slot's memory back by its owner and empties the slot; borrowed slots and unknown
// owners are left as they are.
void release_slot(void*& data, void*& base, int32_t& owner, bool report) {
    switch (owner) {
    case GD_OWNER_CACHE:
        report_cache_memory(report);
        break;
    case GD_OWNER_ARRAY:
    case GD_OWNER_HEAP:
        GDgeom_array_give_back(GDgeom_array{data, base, owner});
        break;
    default:
        return;
    }
    data = nullptr;
    base = nullptr;
    owner = GD_OWNER_NONE;
}

// One holder's share: the reference a further cache entry took on each counted array.
void release_share(GDgeom* g) {
    for (GDgeom_array GDgeom::* s : kSlots) {
        GDgeom_array& a = g->*s;
        if (a.owner == GD_OWNER_ARRAY) GDgeom_array_give_back(a);
    }
    --g->extra_holders;
}

void release_record(GDgeom* g, bool report) {
    for (GDgeom_array GDgeom::* s : kSlots) {
        GDgeom_array& a = g->*s;
        release_slot(a.data, a.base, a.owner, report);
    }
    void* conn = g->conn;
    void* no_base = nullptr;
    release_slot(conn, no_base, g->conn_owner, report);
    g->conn = static_cast<int64_t*>(conn);
    // The hooks go with the release: a record released again must not free the renderer's data
    // a second time.
    const GDgeom_free_op geom_free = g->geom_free;
    const GDgeom_free_op vol_free = g->vol_free;
    g->geom_free = nullptr;
    g->vol_free = nullptr;
    if (geom_free) geom_free(g);
    if (vol_free) vol_free(g);
}

int64_t set_size(const GDgeom* set) {
    return set->ngeoms > 1 ? set->ngeoms : 1;
}

}  // namespace

bool GDgeom_array_give_back(const GDgeom_array& slot) {
    void* block = slot.base ? slot.base : slot.data;
    if (slot.owner == GD_OWNER_ARRAY) {
        ArrBlock<void> reference(block);  // given back as it goes out of scope
        return true;
    }
    if (slot.owner == GD_OWNER_HEAP) {
        std::free(block);
        return true;
    }
    return false;
}

int GDgeom_init(GDgeom* geom, GDstate* state) {
    if (!geom) return 0;
    std::memset(geom, 0, sizeof *geom);
    if (state) GDgeom_renderer_init(geom, state);
    return 1;
}

void GDgeom_renderer_init(GDgeom* geom, GDstate* state) {
    if (!geom || !state || !state->view) return;
    const GDrender_ops& ops = GDstate_view(state)->ops;
    if (ops.geom_init) ops.geom_init(geom, state);
    if (ops.geom_free) geom->geom_free = ops.geom_free;
    if (ops.vol_free) geom->vol_free = ops.vol_free;
}

void GDgeom_renderer_build(GDobject* object, GDgeom* geom, GDstate* state) {
    if (!geom || !state || !state->view) return;
    if (GDgeom_build_op build = GDstate_view(state)->ops.geom_build) build(object, geom, state);
}

void GDgeom_free(GDgeom* set) {
    if (!set) return;
    const int64_t n = set_size(set);
    // Freeing the set is the last release: no holder that was counted remains.
    for (int64_t i = 0; i < n; ++i) {
        while (set[i].extra_holders > 0) release_share(&set[i]);
        release_record(&set[i], true);
    }
    std::free(set);
}

void GDgeom_release(GDgeom* set) {
    if (!set) return;
    const int64_t n = set_size(set);
    for (int64_t i = 0; i < n; ++i) {
        GDgeom* g = &set[i];
        if (g->extra_holders > 0)
            release_share(g);
        else
            release_record(g, false);
    }
}

void GDgeom_ref_arrays(GDgeom* geom) {
    if (!geom) return;
    for (GDgeom_array GDgeom::* s : kSlots) {
        const GDgeom_array& a = geom->*s;
        if (a.owner == GD_OWNER_ARRAY && (a.base || a.data)) ARRincr_refcnt_f(a.base ? a.base : a.data);
    }
    ++geom->extra_holders;
}

int GDtype_size(int type) {
    switch (type) {
    case DTYPE_SHORT:
        return 2;
    case DTYPE_INT:
    case DTYPE_FLOAT:
        return 4;
    case DTYPE_DOUBLE:
    case DTYPE_LONG:
        return 8;
    default:
        return 1;
    }
}

void GDgeom_test_rearm_cache_report() {
    g_report_cache_free = true;
}
