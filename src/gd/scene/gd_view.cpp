// The record of a view: made on first use of a view object, filled from the view's values,
// bound to its renderer once it has a window and a palette, and taken apart when the view goes.
#include <algorithm>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_attr_table.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_flipbook.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

GDview_delete_hook g_delete_hook = nullptr;

void read_int(GDview* v, const char* name, unsigned* stamp, int* field) {
    GDget_newint_val(v->id, name, stamp, field);
}

void read_float(GDview* v, const char* name, unsigned* stamp, float* field) {
    GDget_newfloat_val(v->id, name, stamp, field);
}

// The stamp of a value whose first reading only marks it as seen.
void stamp_only(GDview* v, const char* name, unsigned* stamp) {
    int ignored = 0;
    GDget_newint_val(v->id, name, stamp, &ignored);
}

// Removes the dependencies between the palette object's "upd" and the view's cameras and
// "pal_func", and the view from the palette's views; the palette leaves its system palette.
void leave_palette(GDview* view) {
    PALvirt* vp = view->virtpal;
    if (!vp || OMcstruct_resolve_ptr(vp) != 1) return;
    const OMobj_id pal = OMcstruct_lookup_ptr(vp);
    const OMobj_id upd =
        OMis_null_obj(pal) ? OMnull_obj : OMfind_subobj(pal, OMstr_to_name("upd"), 0);
    if (!OMis_null_obj(upd)) {
        for (int i = 0; i < view->ncams; ++i)
            if (view->cameras[i]) OMdel_func_dep(upd, view->cameras[i]->upd_func);
        const OMobj_id pal_func = OMfind_subobj(view->id, OMstr_to_name("pal_func"), 0);
        if (!OMis_null_obj(pal_func)) OMdel_func_dep(pal_func, upd);
    }
    if (vp->nviews <= 0) {
        ERRerror("GDview_delete", 0, ERR_ERROR, "Virtual palette has no views");
    } else {
        GDview** end = std::remove(vp->views, vp->views + vp->nviews, view);
        vp->nviews = static_cast<int>(end - vp->views);
        if (vp->nviews == 0) {
            std::free(vp->views);
            vp->views = nullptr;
        }
    }
    PALsys_remove_virt(vp);
}

// The renderer's release of its per-view resources; what it leaves of the state and stack is
// released here, so that a renderer without view_delete leaks nothing.
void release_renderer(GDview* view) {
    if (view->ops.view_delete) view->ops.view_delete(view);
    if (view->state) GDstate_delete(view);
    if (view->stack) GDstack_delete(view);
}

}  // namespace

int GDview_set_delete_hook(GDview_delete_hook hook) {
    g_delete_hook = hook;
    return 1;
}

int GDview_init(OMobj_id id) {
    if (OMis_null_obj(id)) return 0;
    GDrenderer_publish_all();
    auto* v = static_cast<GDview*>(kt::alloc_bytes(sizeof(GDview), "can't allocate view"));
    if (!v) return 0;
    v->id = id;
    v->handle = OMnull_obj;
    v->pick_ctrl = OMnull_obj;
    v->upd_func = OMfind_subobj(id, OMstr_to_name("upd_func"), 0);
    if (GDlocal_set(id, v) != 1) {
        std::free(v);
        return 0;
    }
    v->palette_changed = GDview_palette_changed;
    // Values that cannot be read keep these (the object definitions provide them all).
    {
        namespace va = gd_attrs::view;
        v->output_enabled = gd_attrs::int_default(va::kTable[va::output_enabled]);
        v->mode = gd_attrs::int_default(va::kTable[va::render_mode]);
        v->ts_scale = gd_attrs::real_default(va::kTable[va::ts_scale]);
        v->ts_yscale = gd_attrs::real_default(va::kTable[va::ts_yscale]);
        v->stereo_balance = gd_attrs::real_default(va::kTable[va::stereo_balance]);
        v->stereo_offset = gd_attrs::real_default(va::kTable[va::stereo_offset]);
    }

    stamp_only(v, "refresh", &v->refresh_seq);
    read_int(v, "renderer", &v->renderer_seq, &v->renderer);
    read_int(v, "mode", &v->mode_seq, &v->mode);
    read_int(v, "accel", &v->accel_seq, &v->accel);
    read_int(v, "buffer", &v->buffer_seq, &v->buffer);
    read_int(v, "clear", &v->clear_seq, &v->clear);
    if (GDget_newint_val(id, "timer", &v->timer_seq, &v->timer)) GDtrack_set_timer(v->timer);
    read_int(v, "pcache", &v->pcache_seq, &v->pcache);
    read_int(v, "aspect", &v->aspect_seq, &v->aspect);
    int n = 0;
    ArrBlock<float> col;
    if (GDget_newfloat_array(id, "back_col", &v->back_col_seq, &n, col.out()) && col) {
        for (int i = 0; i < 3 && i < n; ++i) v->back_col[i] = col[i];
    }
    read_int(v, "stereo", &v->stereo_seq, &v->stereo);
    read_int(v, "stereo_enable", &v->stereo_enable_seq, &v->stereo_enable);
    stamp_only(v, "video", &v->video_seq);
    stamp_only(v, "video_off", &v->video_off_seq);
    read_float(v, "stereo_balance", &v->stereo_balance_seq, &v->stereo_balance);
    read_float(v, "stereo_offset", &v->stereo_offset_seq, &v->stereo_offset);
    read_int(v, "blend_mode", &v->blend_mode_seq, &v->blend_mode);

    // A handler of the view that knows it by its "local_ptr" finds the record there too.
    const OMobj_id local = OMfind_subobj(id, OMstr_to_name("local_ptr"), 0);
    if (!OMis_null_obj(local)) OMset_ptr_val(local, v, 8);

    GDview_update_true_scale(v);
    GDview_update_light_info(v);
    GDview_update_output(v);
    GDview_update_cameras(v);
    GDview_update_picked_valid(v);
    v->available = 0;
    GDview_get_window_info(v);
    GDview_update_virtpal(id);
    return 1;
}

int GDview_delete(OMobj_id id, int, int) {
    if (OMis_null_obj(id)) return 0;
    // A view that never had a record gets none made only to be taken apart again.
    auto* v = GDlocal<GDview>(id);
    if (!v) return 1;
    GDview_free_flipbooks(v);
    if (v->archive && g_delete_hook) g_delete_hook(v);
    leave_palette(v);
    if (GDview_has_window(v)) {
        release_renderer(v);
        GDview_free_window_info(v);
    } else {
        GDview_free_window_info(v);
        release_renderer(v);
    }
    v->virtpal = nullptr;
    GDview_detach_objects(id);
    GDview_detach_cameras(id);
    GDview_detach_light_info(id, 0);
    GDview_release_buffers(v);
    const OMobj_id local = OMfind_subobj(id, OMstr_to_name("local_ptr"), 0);
    if (!OMis_null_obj(local)) OMset_ptr_val(local, nullptr, 8);
    std::free(v);
    GDlocal_clear<GDview>(id);
    ERRforget_repeats(static_cast<uint64_t>(id.elem) * 2);
    ERRforget_repeats(static_cast<uint64_t>(id.elem) * 2 + 1);
    return 1;
}

OMobj_id GDview_create_default(OMobj_id id) {
    if (OMis_null_obj(id)) {
        const OMobj_id templ = OMfind_str_subobj(OMtempl_obj, "DefaultView", 0);
        if (OMis_null_obj(templ)) return OMnull_obj;
        id = OMcopy_obj(templ, static_cast<const char*>(nullptr), OMinst_obj, OMlocal_proc_id, 4);
        if (OMis_null_obj(id)) return OMnull_obj;
    }
    // A view that has its record already keeps it.
    GDlocal<GDview>(id, GDview_init);
    return id;
}

int GDview_palette_changed(GDview* view) {
    if (!view) return 0;
    if (view->ops.view_clear) view->ops.view_clear(view);
    if (view->ops.view_refresh) view->ops.view_refresh(view);
    GDview_free_caches(view);
    return 1;
}
