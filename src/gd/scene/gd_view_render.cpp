// One redraw of a view: change flags gathered over its cameras and objects choose between
// drawing everything and drawing only the changed layer over a kept base image.
#include <cstring>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/gd/gd_attr.h"
#include "platform/gd/window.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

// An op the renderer leaves null is skipped, so this serves where a missing op simply means no
// work. Where its absence must change the path, as in stereo() and GDview_draw_lights, the ops are
// tested first.
template <typename Op, typename... A>
void call(Op op, A... args) {
    if (op) op(args...);
}

bool lights_shown(const GDview* v) {
    return v->light_info && v->light_info->show;
}

bool output_on(const GDview* v) {
    return v->output_enabled && v->output;
}

// The user stopped the work the redraw belongs to: its picture is part of one, neither shown
// nor written.
bool stopped() {
    return OMstatus_stop_asked() != 0;
}

void flush_output(GDview* v) {
    if (output_on(v) && !stopped()) GDoutput_call_func(v, "output_flush");
}

void swap1(GDview* v) {
    if (!stopped()) call(v->ops.view_swap1, v);
}

void swap2(GDview* v) {
    if (!stopped()) call(v->ops.view_swap2, v);
}

bool stereo(const GDview* v) {
    return v->stereo && v->ops.state_set_stereo_attrs && v->ops.view_set_left_eye &&
           v->ops.view_set_right_eye;
}

void set_eye(GDview* v, int eye) {
    if (v->state) v->state->eye = eye;
}

using CameraPass = int (*)(GDview*, GDcamera*);

// type -1: every camera.
void each_camera(GDview* v, CameraPass pass, int type = -1) {
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (c && (type < 0 || c->type == type)) pass(v, c);
    }
}

// Runs draw once per eye (stereo, the balance and offset handed to the state first) or once
// with eye 0.
template <typename Draw>
void per_eye(GDview* v, Draw draw) {
    // In stereo, draw runs twice, with eye number 1 and then 2, so whatever is passed in must be
    // repeatable within one redraw.
    if (stereo(v)) {
        v->ops.state_set_stereo_attrs(v, v->stereo_balance, v->stereo_offset);
        v->ops.view_set_left_eye(v);
        set_eye(v, 1);
        draw();
        v->ops.view_set_right_eye(v);
        set_eye(v, 2);
        draw();
    } else {
        set_eye(v, 0);
        draw();
    }
}

// The 3D cameras with the light glyphs, per eye.
void draw_3d(GDview* v) {
    per_eye(v, [v] { GDview_render_3d_cameras(v); });
}

// The kept base serves again only while accel_valid is set and no trigger bit is. With
// GD_VIEW_CHANGED_3D as trigger, a redraw that has only GD_VIEW_CHANGED_2D set reuses a valid
// base.
bool rebuild(const GDview* v, int trigger) {
    return (v->flags & trigger) || !v->accel_valid;
}

// Light glyphs, in the light's frame; consecutive points pair into segments.
constexpr float kGlyph0[] = {0, 0, 1, 0, 0, 5,     0, 0, 1, 0.1f, 0, 1.1f, 0, 0, 1, -0.1f, 0, 1.1f,
                             0, 0, 1, 0, 0.1f, 1.1f, 0, 0, 1, 0, -0.1f, 1.1f};
constexpr float kGlyph1[] = {0, 0, 1, 0, 0, 1.1f, 0, 0, 1, 0, 0, 0.9f, 0, 0, 1, 0.1f, 0, 1,
                             0, 0, 1, -0.1f, 0, 1, 0, 0, 1, 0, 0.1f, 1, 0, 0, 1, 0, -0.1f, 1};
constexpr float kGlyph2[] = {0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, -1,
                             0, 0, 0, 0, 1, -1, 0, 0, 0, 0, -1, -1};
constexpr float kGlyph3[] = {0, 0, 1,  0, 0, 5,      0, 0, 1,  0.1f, 0, 1.1f,  0, 0, 1,
                             -0.1f, 0, 1.1f,  0, 0, 1,  0, 0.1f, 1.1f,  0, 0, 1,  0, -0.1f, 1.1f,
                             0, 0, -1, 0, 0, -5,     0, 0, -1, -0.1f, 0, -1.1f, 0, 0, -1,
                             0.1f, 0, -1.1f, 0, 0, -1, 0, -0.1f, -1.1f, 0, 0, -1, 0, 0.1f, -1.1f};

// npoints counts points, not floats. It must be even, since points pair up, and at most 20, the
// room in the copy GDview_draw_lights makes.
struct Glyph {
    const float* points;
    int npoints;
};

constexpr Glyph kGlyphs[] = {{kGlyph0, 10}, {kGlyph1, 12}, {kGlyph2, 8}, {kGlyph3, 20}};

}  // namespace

// Returns 0 only without a view; 1 also covers calls that draw nothing, such as a refused size or
// mode 0 with no refresh request.
int GDview_render(GDrender_view* view) {
    if (!view) return 0;
    GDview* v = GDview_of(view);
    // A size refused (and told) draws nothing: no picture of another size is written instead.
    // What changed meanwhile is drawn once the size is good.
    if (v->window_info && v->window_info->bad_size) return 1;
    // Also when a renderer redraws the view by itself (see GDview_update).
    const ErrRepeatScope once_per_condition(static_cast<uint64_t>(v->id.elem) * 2);
    const bool replay = v->flipbook_mode == 2;
    // The live objects are saved before the frame's objects replace them, and every return below
    // must restore them, or the cameras would keep the frame's objects after the redraw.
    if (replay) {
        GDview_save_live_objects(v);
        GDview_show_frame_objects(v);
    }
    // Gathered after the frame's objects are in place, so that in replay the flags describe what
    // is drawn. v->flags must still hold the previous redraw's flags at this call, which compares
    // the two.
    v->flags = GDview_get_change_flags(v);
    // With no cameras, the clear and both swaps replace the former picture; without a state even
    // that is skipped.
    if (v->ncams == 0) {
        if (v->state) {
            call(v->ops.view_clear, v);
            swap1(v);
            swap2(v);
        }
        if (replay) GDview_restore_live_objects(v);
        return 1;
    }
    int refresh = 0;
    // In mode 0 only a refresh request draws.
    if (v->mode != 1 && !GDget_newint_val(v->id, "refresh", &v->refresh_seq, &refresh)) {
        if (replay) GDview_restore_live_objects(v);
        return 1;
    }
    if (v->window_info && v->virtpal) {
        v->rendering = 1;
        v->xform_step_done = 0;
        // Progress is told only when no tracking is rolling and no object is active. The value is
        // kept so that the opening 0 and the closing 100 come as a pair.
        const bool report = !GDtrack_is_rolling() && !(v->flags & GD_VIEW_ACTIVE);
        int stop = 0;
        if (report) OMstatus_check(0, "view_update", &stop);
        if (output_on(v)) GDoutput_call_func(v, "output_init");
        call(v->ops.view_clear, v);
        GDstack_push(v);
        if (v->light_info) call(v->ops.state_set_lights, v);
        call(v->ops.state_set_blend_mode, v, v->blend_mode);
        const int f = v->flags;
        // The accelerated paths need accel to be exactly 1 and both flags set. GD_VIEW_ACCEL_3D
        // decides first: with it, any 2D cameras are drawn over the 3D image; without it, a 3D
        // picture goes into the base beneath the changing 2D layer.
        if (v->accel == 1 && (f & GD_VIEW_REDRAWN) && (f & GD_VIEW_ACCEL)) {
            if (f & GD_VIEW_ACCEL_3D) {
                if (f & GD_VIEW_HAS_2D)
                    GDview_render_accel_3d_2d(v);
                else
                    GDview_render_accel_3d(v);
            } else if (f & GD_VIEW_HAS_3D) {
                GDview_render_accel_2d_3d(v);
            } else {
                GDview_render_accel_2d(v);
            }
        } else {
            GDview_render_full(v);
        }
        if (output_on(v)) GDoutput_call_func(v, "output_done");
        GDstack_pop(v);
        // A redraw the user stopped shows nothing of itself: the window keeps its picture,
        // and neither a base image nor a kept frame of it serves the next redraw.
        const bool cut = stopped();
        v->frame_stopped = cut ? 1 : 0;
        if (cut) v->accel_valid = 0;
        if (report) OMstatus_check(100, "<idle>", &stop);
        v->rendering = 0;
        if (!cut && !v->window_info->offscreen)
            GDwindow_drawn(v->window_info->window, v->window_info->hdc);
    }
    if (replay) GDview_restore_live_objects(v);
    return 1;
}

// Returns the new flags but leaves v->flags at zero, so the caller must store them. The camera
// kinds are gathered in a loop of their own because GDcamera_pass_flags receives them for the
// whole view; the second loop also hands each camera the bits earlier ones added.
int GDview_get_change_flags(GDview* v) {
    if (!v) return 0;
    const int old = v->flags;
    GDview_clear_change_flags(v);
    int f = GDview_or_change_flags(v);
    if (!GDview_renderer_caps(v).composites_volumes) f |= GD_VIEW_VOLUMES_TRANSP;
    for (int i = 0; i < v->ncams; ++i) {
        const GDcamera* c = v->cameras[i];
        if (!c) continue;
        if (c->type == 1)
            f |= GD_VIEW_HAS_2D;
        else if (c->type == 0)
            f |= GD_VIEW_HAS_3D;
    }
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (!c) continue;
        c->pass_flags = GDcamera_pass_flags(c, f, v->accel, v->blend_mode);
        f |= c->pass_flags;
    }
    if (v->accel) {
        // Bits that went away count as well as new ones, since the base may still show what is
        // gone. Example: old holds GD_VIEW_ACTIVE and GD_VIEW_CHANGED_3D, f holds only
        // GD_VIEW_ACCEL. The last clause then drops the base, and accel_3d rebuilds it although
        // GD_VIEW_CHANGED_3D is now off.
        const bool stale =
            !(f & GD_VIEW_ACCEL) || (f & GD_VIEW_CHANGED) ||
            ((old & GD_VIEW_OPAQUE) && !(f & GD_VIEW_OPAQUE)) ||
            (!(old & GD_VIEW_TRANSP) && (f & GD_VIEW_TRANSP)) ||
            ((old & GD_VIEW_OPAQUE_3D) && !(f & GD_VIEW_OPAQUE_3D) && (f & GD_VIEW_SPACE_3D)) ||
            ((old & GD_VIEW_SPACE_3D) && !(old & GD_VIEW_OPAQUE_3D) && (f & GD_VIEW_OPAQUE_3D) &&
             !(f & GD_VIEW_SPACE_3D)) ||
            ((old & GD_VIEW_ACTIVE) && !(f & GD_VIEW_ACTIVE) &&
             (((old & GD_VIEW_CHANGED_3D) && !(f & GD_VIEW_CHANGED_3D)) ||
              ((old & GD_VIEW_CHANGED_2D) && !(f & GD_VIEW_CHANGED_2D))));
        if (stale) v->accel_valid = 0;
    }
    return f;
}

int GDview_render_full(GDview* v) {
    const int f = v->flags;
    if (f & GD_VIEW_HAS_3D) {
        draw_3d(v);
        // The output is flushed once per redraw: here when the 3D pass is the last, otherwise
        // after the overlay and 2D passes below, so that it holds them too.
        if (output_on(v) && !(f & (GD_VIEW_HAS_2D | GD_VIEW_SPACE_3D))) flush_output(v);
        swap1(v);
    }
    if (f & GD_VIEW_SPACE_3D) each_camera(v, GDcamera_render_overlay, 0);
    if (f & GD_VIEW_HAS_2D) each_camera(v, GDcamera_render_2d, 1);
    if (f & (GD_VIEW_SPACE_3D | GD_VIEW_HAS_2D)) {
        swap2(v);
        flush_output(v);
    }
    return 1;
}

namespace {

// The accelerated 3D paths; with_2d: the 2D cameras are drawn over the 3D image afterwards.
void accel_3d(GDview* v, bool with_2d) {
    const int f = v->flags;
    if (rebuild(v, GD_VIEW_CHANGED_3D)) {
        per_eye(v, [v] { each_camera(v, GDcamera_render_opaque); });
        call(v->ops.view_accel, v);
    }
    per_eye(v, [v] { GDview_render_accel_3d_cameras(v); });
    // Flushed here only when no 2D pass follows; with one, the flush at the end takes its place,
    // so that the output is not written twice.
    if (!with_2d || !(f & GD_VIEW_HAS_2D)) flush_output(v);
    swap1(v);
    if (f & GD_VIEW_SPACE_3D) each_camera(v, GDcamera_render_overlay, 0);
    if (with_2d && (f & GD_VIEW_HAS_2D)) {
        each_camera(v, GDcamera_render_2d, 1);
        swap2(v);
        flush_output(v);
    }
}

}  // namespace

int GDview_render_accel_3d(GDview* v) {
    accel_3d(v, false);
    return 1;
}

int GDview_render_accel_3d_2d(GDview* v) {
    accel_3d(v, true);
    return 1;
}

// The 3D picture lies in the same base as the 2D one, so a change of either kind redraws both.
// Otherwise only the accelerated 2D pass runs, over the kept base.
int GDview_render_accel_2d_3d(GDview* v) {
    const int f = v->flags;
    if (rebuild(v, GD_VIEW_CHANGED_3D | GD_VIEW_CHANGED_2D)) {
        draw_3d(v);
        swap1(v);
        if (f & GD_VIEW_SPACE_3D) each_camera(v, GDcamera_render_overlay, 0);
        each_camera(v, GDcamera_render_2d_base);
        call(v->ops.view_accel2d, v);
    }
    if (f & GD_VIEW_ACCEL_2D) each_camera(v, GDcamera_render_2d_accel);
    swap2(v);
    flush_output(v);
    return 1;
}

int GDview_render_accel_2d(GDview* v) {
    const int f = v->flags;
    if (rebuild(v, GD_VIEW_CHANGED_2D)) {
        each_camera(v, GDcamera_render_2d_base);
        call(v->ops.view_accel2d, v);
    }
    if (f & GD_VIEW_ACCEL_2D) each_camera(v, GDcamera_render_2d_accel);
    swap2(v);
    flush_output(v);
    return 1;
}

int GDview_render_3d_cameras(GDview* v) {
    each_camera(v, GDcamera_render, 0);
    if (lights_shown(v)) GDview_draw_lights(v);
    return 1;
}

// accel_3d leaves the light glyphs out of its base pass, so they are drawn here at every redraw,
// even when GD_VIEW_ACCEL_3D is not set.
int GDview_render_accel_3d_cameras(GDview* v) {
    if (v->flags & GD_VIEW_ACCEL_3D) each_camera(v, GDcamera_render_accel);
    if (lights_shown(v)) GDview_draw_lights(v);
    return 1;
}

// Returns 0 and draws nothing when the state, its camera or a needed op is missing. The state is
// borrowed: its object and object matrix are put back by hand, besides the push and pop.
int GDview_draw_lights(GDview* v) {
    GDstate* s = v ? v->state : nullptr;
    if (!s || !s->camera || !v->ops.state_concat_obj_matrix || !v->ops.state_update_matrix ||
        !v->ops.state_set_color || !v->ops.prim_3d_lines)
        return 0;
    GDstack_push(v);
    // A blank object, not cached, stands in for the one the state holds.
    GDobject blank{};
    GDobject* held = s->object;
    s->object = &blank;
    GDgeom geom;
    GDgeom_init(&geom, s);
    geom.type = GD_PRIM_LINES;
    geom.nspace = 3;
    call(v->ops.state_set_depth_cue, v, 1);
    call(v->ops.state_set_line_aa, v, 1);
    float saved[4][4];
    std::memcpy(saved, s->obj_matrix, sizeof saved);
    float points[20 * 3];
    const Glyph* glyph = nullptr;
    const GDlight_info* li = v->light_info;
    for (int i = 0; li && i < li->nlights; ++i) {
        const GDlight* light = li->lights ? li->lights[i] : nullptr;
        if (!light || !light->display) continue;
        // A type outside 0 to 3 keeps the glyph of the last known type before it: types 1 then 7
        // both draw kGlyph1, while a leading 7 draws nothing.
        if (light->type >= 0 && light->type <= 3) glyph = &kGlyphs[light->type];
        if (!glyph) continue;  // no glyph chosen yet: an unknown first type draws nothing
        if (light->xform) v->ops.state_concat_obj_matrix(v, &light->xform->mat[0][0]);
        v->ops.state_update_matrix(v);
        v->ops.state_set_color(v, light->color);
        std::memcpy(points, glyph->points, sizeof(float) * 3 * glyph->npoints);
        geom.verts.data = points;
        // points is a local array, so the geometry must not own it; the pointer is also cleared
        // before geom_free runs.
        geom.verts.owner = GD_OWNER_NONE;
        geom.nverts = glyph->npoints;
        v->ops.prim_3d_lines(&geom, s);
        // Put back after each light, so that the next transform starts from the same frame instead
        // of building on this one.
        std::memcpy(s->obj_matrix, saved, sizeof saved);
    }
    geom.verts.data = nullptr;
    if (geom.geom_free) geom.geom_free(&geom);
    // blank ends with this function, so the state must not go on pointing to it.
    s->object = held;
    GDstack_pop(v);
    return 1;
}

int GDview_save_live_objects(GDview* v) {
    for (int i = 0; v && i < v->ncams; ++i)
        if (v->cameras[i]) GDcamera_save_objects(v->cameras[i]);
    return 1;
}

int GDview_restore_live_objects(GDview* v) {
    for (int i = 0; v && i < v->ncams; ++i)
        if (v->cameras[i]) GDcamera_restore_objects(v->cameras[i]);
    return 1;
}

int GDview_show_frame_objects(GDview* v) {
    for (int i = 0; v && i < v->ncams; ++i)
        if (v->cameras[i]) GDcamera_use_frame(v->cameras[i]);
    return 1;
}

// Objects have their pass flags shifted, while those of cameras and the view are zeroed. A second
// call in the same redraw would therefore shift the objects again.
int GDview_clear_change_flags(GDview* v) {
    if (!v) return 0;
    for (int i = 0; i < v->ncams; ++i) {
        GDcamera* c = v->cameras[i];
        if (!c) continue;
        for (int k = 0; k < c->nobjs; ++k)
            if (c->objs[k]) GDobject_shift_pass_flags(c->objs[k]);
        c->pass_flags = 0;
    }
    v->flags = 0;
    return 1;
}

int GDview_or_change_flags(GDview* v) {
    if (!v) return 0;
    int f = 0;
    for (int i = 0; i < v->ncams; ++i) {
        const GDcamera* c = v->cameras[i];
        if (!c) continue;
        for (int k = 0; k < c->nobjs; ++k)
            if (c->objs[k] && GDobject_any_active(c->objs[k])) f |= GD_VIEW_ACTIVE;
    }
    // Shown lights count as opaque 3D content, so hiding them can clear this bit and, with
    // GD_VIEW_SPACE_3D set, make the base stale.
    if (lights_shown(v)) f |= GD_VIEW_OPAQUE_3D;
    return f;
}
