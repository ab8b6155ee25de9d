// The view update: the view record brought up to date with the view object's values, then one
// redraw; and the view's camera list, light information and output kept in step with its
// references.
#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_view.h"

namespace {

constexpr const char* kViewUpdateRoutine = "GDview_update_view";

bool renderer_in_range(int r) {
    return r >= 0 && r <= GD_RENDERER_MAX;
}

OMobj_id palette_object(const GDview* v) {
    return v->virtpal ? OMcstruct_lookup_ptr(v->virtpal) : OMnull_obj;
}

// Detaches the palette and attaches it again, so that the renderer (with the view's new
// "buffer" or "stereo" value) accepts or refuses it → true when it attached.
bool reattach_palette(GDview* v) {
    const OMobj_id pal = palette_object(v);
    GDview_detach_virtpal(v->id, 0);
    GDview_attach_virtpal(v->id, pal, 0);
    return v->virtpal != nullptr;
}

// A change of "buffer" or "stereo" (field, its stamp): a bound view tries the new value with its
// renderer and keeps the old one when the renderer refuses it.
void change_buffering(GDview* v, const char* name, unsigned* stamp, int* field, int value) {
    if (!v->virtpal || !v->window_info) {
        // Not bound: the value waits for the binding, which reads it from the record.
        *field = value;
        return;
    }
    const int old = *field;
    const OMobj_id pal = palette_object(v);
    *field = value;
    if (!reattach_palette(v)) {
        *field = old;
        GDset_newint_val(v->id, name, stamp, old);
        GDview_attach_virtpal(v->id, pal, 0);
    }
    GDview_bind_renderer(v);
}

void change_renderer(GDview* v, int n) {
    v->accel_valid = 0;
    if (!renderer_in_range(n)) {
        ERRerror(kViewUpdateRoutine, 0, ERR_ERROR, "Renderer out of range");
        return;
    }
    const int current = v->renderer;
    if (current == n) return;
    v->available = 0;
    if (!renderer_in_range(current)) {
        // A record that started from a number no renderer has takes the new one as it comes.
        v->renderer = n;
        if (v->window_info && v->virtpal) GDview_bind_renderer(v);
        return;
    }
    if (v->virtpal && v->window_info) {
        const OMobj_id pal = palette_object(v);
        if (reattach_palette(v)) {
            v->renderer = n;
        } else {
            GDset_newint_val(v->id, "renderer", &v->renderer_seq, current);
            GDview_attach_virtpal(v->id, pal, 0);
        }
        GDview_bind_renderer(v);
        return;
    }
    if (v->window_info) {
        OMobj_id pal = OMnull_obj;
        if (GDget_refer_db(v->id, "virtpal", &pal) > 0 && !OMis_null_obj(pal)) {
            GDview_attach_virtpal(v->id, pal, 0);
            if (v->virtpal) {
                v->renderer = n;
                GDview_bind_renderer(v);
            }
            return;
        }
    }
    v->renderer = n;
}

// The redraw that updates ask for, and the trigger after it.
int render_and_trigger(OMobj_id id) {
    auto* v = GDlocal<GDview>(id);
    if (!v) return 0;
    v->redraw_pending = 0;
    GDview_render(v);
    GDset_int_val(id, "trigger", 1);
    return 1;
}

}  // namespace

int GDview_update(OMobj_id id, int, int) {
    if (OMis_null_obj(id)) return 0;
    // A view is brought up to date and drawn again and again: what stays wrong with it or its
    // objects is told at the first draw that meets it, not at every one. (Key: twice the view's
    // element; its window information uses the odd key after it.)
    const ErrRepeatScope once_per_condition(static_cast<uint64_t>(id.elem) * 2);
    auto* v = GDlocal<GDview>(id, GDview_init);
    if (!v) return 0;
    GDview_update_view(v);
    GDview_update_true_scale(v);
    const int last_run = OMis_null_obj(v->upd_func) ? 0 : OMget_obj_seq(v->upd_func, OMnull_obj, 0);
    int update = 0;
    // "update" set by an object asks for a redraw only: cameras and lights stay as they are.
    if (!GDget_updint_val(id, "update", last_run, &update)) {
        GDview_update_light_info(v);
        GDview_update_cameras(v);
    }
    GDview_update_buffers(v);
    GDview_update_picked_valid(v);
    int enabled = 1;
    if (OMget_name_int_val(id, OMstr_to_name("output_enabled"), &enabled) != 1) enabled = 1;
    v->output_enabled = enabled;
    GDview_update_output(v);
    // The view's creation, its window's arrival and the changes of what it shows each wake the
    // update, often several times in one pass of the notifications: the picture is drawn (and
    // the output written) once, when they have settled.
    v->redraw_pending = 1;
    if (OMrun_when_settled(id, render_and_trigger) != 1) v->redraw_pending = 0;
    return 1;
}

int GDview_update_view(GDview* v) {
    if (!v) return 0;
    const OMobj_id id = v->id;
    int i = 0;
    float f = 0;
    if (GDget_newint_val(id, "renderer", &v->renderer_seq, &i)) change_renderer(v, i);
    if (GDget_newint_val(id, "mode", &v->mode_seq, &i)) {
        if (i > 1) {
            ERRerror(kViewUpdateRoutine, 0, ERR_ERROR, "Mode out of range");
        } else {
            v->mode = i;
            GDget_obj_seq(id, "update", &v->update_seq, 3);
        }
    }
    if (GDget_newint_val(id, "accel", &v->accel_seq, &i)) {
        if (i > 1) {
            ERRerror(kViewUpdateRoutine, 0, ERR_ERROR, "Accelerate out of range");
        } else {
            v->accel = i;
            v->accel_valid = 0;
        }
    }
    if (GDget_newint_val(id, "buffer", &v->buffer_seq, &i)) {
        if (i > 2)
            ERRerror(kViewUpdateRoutine, 0, ERR_ERROR, "Buffer mode out of range");
        else
            change_buffering(v, "buffer", &v->buffer_seq, &v->buffer, i);
    }
    GDget_newint_val(id, "clear", &v->clear_seq, &v->clear);
    if (GDget_newint_val(id, "timer", &v->timer_seq, &v->timer)) GDtrack_set_timer(v->timer);
    GDget_newint_val(id, "blend_mode", &v->blend_mode_seq, &v->blend_mode);
    GDget_newint_val(id, "pcache", &v->pcache_seq, &v->pcache);
    GDget_newint_val(id, "aspect", &v->aspect_seq, &v->aspect);
    int n = 0;
    ArrBlock<float> col;
    if (GDget_newfloat_array(id, "back_col", &v->back_col_seq, &n, col.out())) {
        // Three components, each a number within 0 to 1 (a NaN fails both comparisons).
        bool ok = col && n >= 3;
        for (int k = 0; ok && k < 3; ++k) ok = col[k] >= 0.0f && col[k] <= 1.0f;
        if (!ok) {
            ERRerror(kViewUpdateRoutine, 0, ERR_ERROR, "Background color out of range 0-1");
        } else {
            for (int k = 0; k < 3; ++k) v->back_col[k] = col[k];
            v->accel_valid = 0;
        }
    }
    col.reset();
    if (GDget_newint_val(id, "stereo", &v->stereo_seq, &i))
        change_buffering(v, "stereo", &v->stereo_seq, &v->stereo, i);
    GDget_newint_val(id, "stereo_enable", &v->stereo_enable_seq, &v->stereo_enable);
    if (GDget_newint_val(id, "video", &v->video_seq, &i)) {
        v->video = i;
        if (v->ops.view_set_video_mode) v->ops.view_set_video_mode(v);
    }
    if (GDget_newint_val(id, "video_off", &v->video_off_seq, &i)) {
        v->video = 0;
        GDset_newint_val(id, "video", &v->video_seq, 0);
        if (v->ops.view_set_video_mode) v->ops.view_set_video_mode(v);
    }
    if (GDget_newfloat_val(id, "stereo_balance", &v->stereo_balance_seq, &f)) v->stereo_balance = f;
    if (GDget_newfloat_val(id, "stereo_offset", &v->stereo_offset_seq, &f)) v->stereo_offset = f;
    return 1;
}

int GDview_update_cameras(GDview* v) {
    if (!v) return 0;
    int ncams = 0;
    if (OMget_name_int_val(v->id, OMstr_to_name("ncams"), &ncams) != 1 || ncams < 0) ncams = 0;
    const OMobj_id cams = OMfind_subobj(v->id, OMstr_to_name("cameras"), 0);
    const int seq = OMis_null_obj(cams) ? 0 : OMget_obj_seq(cams, OMnull_obj, 2);
    // Entries left out (of another kind, gone) stay out until the list changes.
    if (seq == v->cams_seq && ncams == v->ncams + v->cams_skipped) return 1;
    v->cams_seq = seq;
    if (v->ncams > 0) GDview_detach_cameras(v->id);
    for (int k = 0; k < ncams; ++k) {
        OMobj_id elem = OMnull_obj, cam = OMnull_obj;
        if (OMget_array_val(cams, k, &elem, 0) != 1) continue;
        if (OMget_obj_val(elem, &cam) != 1 || OMis_null_obj(cam)) continue;
        GDview_attach_camera(v->id, cam, 0);
    }
    v->cams_skipped = ncams > v->ncams ? ncams - v->ncams : 0;
    GDset_int_val(v->id, "list_update", 1);
    return 1;
}

int GDview_update_light_info(GDview* v) {
    if (!v) return 0;
    OMobj_id li = OMnull_obj;
    const int r = GDget_refer_db(v->id, "light_info", &li);
    if (r > 0 && !OMis_null_obj(li)) {
        if (!v->light_info) GDview_attach_light_info(v->id, li, 0);
    } else if (v->light_info) {
        GDview_detach_light_info(v->id, 0);
    }
    return 1;
}

int GDview_update_output(GDview* v) {
    if (!v) return 0;
    OMobj_id out = OMnull_obj;
    const int r = GDget_refer_db(v->id, "output", &out);
    if (r > 0 && !OMis_null_obj(out)) {
        if (!v->output) GDview_attach_output(v->id, out, 0);
    } else if (v->output) {
        GDview_detach_output(v->id, 0);
    }
    return 1;
}
