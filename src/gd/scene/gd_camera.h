// The record of a camera object: its values, its views and top objects, its matrices and its
// flipbook; the camera update, the accessors of the camera's values, the camera matrices and
// per-camera rendering, and the extents, normalisation and centring of its objects.
#pragma once

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"

struct GDview;
struct GDobject;
struct GDflipbook;
struct GDpath;

struct GDcamera {
    OMobj_id id;
    OMobj_id upd_func;
    int nviews;
    GDview** views;
    int nobjs;  // top objects
    GDobject** objs;
    int pass_flags;    // OR of the objects' render-pass bits
    int upd_requests;  // 2: the views' palettes are to update; 0x10: the views' list_update
    float window[4];   // xmin, ymin, xmax, ymax of the camera's part of the view, 0..1
    int pixel_window[4];  // x0, y0, x1, y1 in pixels, recomputed when the camera is made current
    int inside;           // the last pick's pointer lay within the pixel window
    int type;             // 0 3D, 1 2D
    int mode;
    int auto_norm;
    float norm_scale;
    int norm_invisible;
    float jitter_scale;
    int extents;  // extents kind used for normalisation
    int mapping;  // 0 window size in world units, 1 pixel mapping
    int image_pass;
    int pickable;
    float last_norm_extent[6];
    int normalised;
    int norm_waiting;  // change flags of fits asked for while the camera was in no view
    float from[3];
    float up[3];
    float at[3];
    float scale;
    GDxform* xform;  // null when none
    float orient[4][4];  // world to eye
    float front;
    float back;
    float fov;  // degrees
    float wsize;
    float project[4][4];  // eye to unit cube
    float matrix[4][4];   // orient x scale x project
    int depth_sort;
    int perspec;
    int hither;
    int depth_cue;
    float depth_front;
    float depth_back;
    float depth_scale;
    int nsaved_objs;  // the live objects set aside during flipbook replay
    GDobject** saved_objs;
    GDflipbook* flipbook;
    int objects_seq;
    int objects_skipped;  // entries of "objects" left out at its last reading
    // Last-seen sequence numbers of the watched values.
    unsigned update_seq;
    unsigned type_seq;
    unsigned mode_seq;
    unsigned xform_seq;
    unsigned xmin_seq;
    unsigned ymin_seq;
    unsigned xmax_seq;
    unsigned ymax_seq;
    unsigned from_seq;
    unsigned at_seq;
    unsigned up_seq;
    unsigned scale_seq;
    unsigned depth_sort_seq;
    unsigned perspec_seq;
    unsigned hither_seq;
    unsigned front_seq;
    unsigned back_seq;
    unsigned fov_seq;
    unsigned wsize_seq;
    unsigned depth_cue_seq;
    unsigned depth_front_seq;
    unsigned depth_back_seq;
    unsigned depth_scale_seq;
    unsigned auto_norm_seq;
    unsigned extents_seq;
    unsigned mapping_seq;
    unsigned pickable_seq;
    unsigned image_pass_seq;
    unsigned norm_scale_seq;
    unsigned norm_invisible_seq;
    unsigned jitter_scale_seq;
};

// ---- record and update ----

// A camera object's record is read only as a camera's (GDlocal<GDcamera>); this makes it.
GD_LOCAL_RECORD_KIND(GDcamera, camera);
int GDcamera_create(OMobj_id camera);
int GDcamera_update(OMobj_id camera, int event_mask, int seq);
int GDcamera_delete(OMobj_id camera, int event_mask, int seq);

int GDcamera_update_views(GDcamera* camera);
int GDcamera_list_update_views(GDcamera* camera);
int GDcamera_update_virtpals(GDcamera* camera);
int GDcamera_save_objects(GDcamera* camera);
int GDcamera_restore_objects(GDcamera* camera);
int GDcamera_select_frame(GDcamera* camera, int n);
int GDcamera_use_frame(GDcamera* camera);
int GDcamera_update_objects(GDcamera* camera);
int GDcamera_reset(OMobj_id camera);
// Registers the camera's update and delete methods by name → 1 when both were registered.
int GDcamera_register_funcs();

// ---- value accessors (getters store the default when the read fails) ----

int GDcamera_set_type(OMobj_id camera, int value);
int GDcamera_get_type(OMobj_id camera, int* value);
int GDcamera_set_mode(OMobj_id camera, int value);
int GDcamera_get_mode(OMobj_id camera, int* value);
int GDcamera_set_update(OMobj_id camera);
int GDcamera_set_from(OMobj_id camera, const float* v3);
int GDcamera_get_from(OMobj_id camera, float* v3);
int GDcamera_set_up(OMobj_id camera, const float* v3);
int GDcamera_get_up(OMobj_id camera, float* v3);
int GDcamera_set_at(OMobj_id camera, const float* v3);
int GDcamera_get_at(OMobj_id camera, float* v3);
int GDcamera_set_scale(OMobj_id camera, float value);
int GDcamera_get_scale(OMobj_id camera, float* value);
int GDcamera_set_depth_sort(OMobj_id camera, int value);
int GDcamera_get_depth_sort(OMobj_id camera, int* value);
int GDcamera_set_perspec(OMobj_id camera, int value);
int GDcamera_get_perspec(OMobj_id camera, int* value);
int GDcamera_set_hither(OMobj_id camera, int value);
int GDcamera_get_hither(OMobj_id camera, int* value);
int GDcamera_set_front(OMobj_id camera, float value);
int GDcamera_get_front(OMobj_id camera, float* value);
int GDcamera_set_back(OMobj_id camera, float value);
int GDcamera_get_back(OMobj_id camera, float* value);
int GDcamera_set_fov(OMobj_id camera, float value);
int GDcamera_get_fov(OMobj_id camera, float* value);
int GDcamera_set_wsize(OMobj_id camera, float value);
int GDcamera_get_wsize(OMobj_id camera, float* value);
int GDcamera_set_depth_cue(OMobj_id camera, int value);
int GDcamera_get_depth_cue(OMobj_id camera, int* value);
int GDcamera_set_depth_front(OMobj_id camera, float value);
int GDcamera_get_depth_front(OMobj_id camera, float* value);
int GDcamera_set_depth_back(OMobj_id camera, float value);
int GDcamera_get_depth_back(OMobj_id camera, float* value);
int GDcamera_set_depth_scale(OMobj_id camera, float value);
int GDcamera_get_depth_scale(OMobj_id camera, float* value);
int GDcamera_set_auto_norm(OMobj_id camera, int value);
int GDcamera_get_auto_norm(OMobj_id camera, int* value);
int GDcamera_set_norm_scale(OMobj_id camera, float value);
int GDcamera_get_norm_scale(OMobj_id camera, float* value);
int GDcamera_set_norm_invisible(OMobj_id camera, int value);
int GDcamera_get_norm_invisible(OMobj_id camera, int* value);
int GDcamera_set_extents(OMobj_id camera, int value);
int GDcamera_get_extents(OMobj_id camera, int* value);
int GDcamera_set_mapping(OMobj_id camera, int value);
int GDcamera_get_mapping(OMobj_id camera, int* value);
int GDcamera_set_image_pass(OMobj_id camera, int value);
int GDcamera_get_image_pass(OMobj_id camera, int* value);
int GDcamera_set_pickable(OMobj_id camera, int value);
int GDcamera_get_pickable(OMobj_id camera, int* value);
int GDcamera_set_jitter_scale(OMobj_id camera, float value);
int GDcamera_get_jitter_scale(OMobj_id camera, float* value);

// ---- camera editor helpers ----

int GDcamera_edit_get_from(OMobj_id editor, OMobj_id camera, int seq);
int GDcamera_edit_get_up(OMobj_id editor, OMobj_id camera, int seq);
int GDcamera_edit_get_at(OMobj_id editor, OMobj_id camera, int seq);
int GDcamera_edit_set_project(OMobj_id editor, OMobj_id camera);
int GDcamera_edit_get_project(OMobj_id editor, OMobj_id camera, int seq);
int GDcamera_edit_set_depth_cue(OMobj_id editor, OMobj_id camera);
int GDcamera_edit_get_depth_cue(OMobj_id editor, OMobj_id camera, int seq);

// ---- matrices and per-camera rendering ----

int GDcamera_set_orient(GDcamera* camera);
int GDcamera_set_project(GDcamera* camera);
int GDcamera_set_matrix(GDcamera* camera);
int GDcamera_apply_xform(GDcamera* camera);
float GDcamera_norm_depth(GDcamera* camera, float z);

int GDcamera_render(GDview* view, GDcamera* camera);
int GDcamera_render_overlay(GDview* view, GDcamera* camera);
int GDcamera_render_2d(GDview* view, GDcamera* camera);
int GDcamera_render_opaque(GDview* view, GDcamera* camera);
int GDcamera_render_accel(GDview* view, GDcamera* camera);
int GDcamera_render_2d_base(GDview* view, GDcamera* camera);
int GDcamera_render_2d_accel(GDview* view, GDcamera* camera);

int GDcamera_pass_flags(GDcamera* camera, int flags, int accelerated, int volume_blending);
int GDcamera_shift_pass_flags(GDcamera* camera);
int GDcamera_any_active(GDcamera* camera);
int GDcamera_reset_pick_info(GDcamera* camera);
// hits: at least 10 ids; found is in and out.
int GDcamera_pick(GDview* view, GDcamera* camera, int level, GDpath* path, int* found,
                  OMobj_id* hits);

// ---- extents, normalisation and centring (extents: xmin, xmax, ymin, ymax, zmin, zmax) ----

int GDobject_get_my_extent(GDobject* object, float* extent, int kind);
int GDflipbook_object_get_my_extent(GDobject* copy, float* extent, int kind);
int GDextent_transform(float* extent, const float* m16);
int GDobject_get_extent(GDobject* object, const float* m16, float* extent, int kind,
                        int include_invisible);
int GDobject_get_extent_raw(GDobject* object, float* extent, int kind, int include_invisible);
int GDflipbook_object_get_extent(GDobject* copy, const float* m16, float* extent, int kind);
int GDflipbook_object_get_extent_tree(GDobject* copy, float* extent, int kind);
int GDcamera_object_extent(GDcamera* camera, GDobject* object, float* extent);
int GDcamera_frame_object_extent(GDcamera* camera, GDobject* copy, float* extent);
GDobject* GDcamera_find_frame_object(GDcamera* camera, GDobject* object);

int GDcamera_auto_norm(GDcamera* camera, int flags);
int GDcamera_flipbook_auto_norm(GDcamera* camera, int flags);
int GDobject_ext_norm(GDcamera* camera, GDobject* object, int uniform);
int GDobject_ext_norm_local(GDcamera* camera, GDobject* copy, int uniform);
int GDcamera_center_object(GDcamera* camera, GDobject* object);
int GDobject_center(GDobject* copy);
// Fits the object to the camera as the automatic fit does: its centre set to the middle of its
// data, then scaled and moved so that the data fill the window times "norm_scale" → 1 when
// fitted, 0 when it has no extent (or no transform of its own) to fit.
int GDcamera_fit_object(GDcamera* camera, GDobject* object);

// ---- attachments of a camera ----

int GDcamera_attach_object(OMobj_id camera, OMobj_id object, int flag);
int GDcamera_detach_objects(OMobj_id camera);
int GDcamera_detach_view(OMobj_id camera);
int GDcamera_attach_xform(OMobj_id camera, OMobj_id xform, int flag);
int GDcamera_detach_xform(OMobj_id camera, int flag);
