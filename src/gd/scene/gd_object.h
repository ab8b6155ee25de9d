// The record of a graphics object: the object's attributes mirrored in plain fields, the links
// of the object hierarchy, the per-renderer geometry caches and the bookkeeping of frame
// capture; the object update, the render and pick traversals, the attribute accessors, the
// hierarchy and attachments, and the transform chains and bounding boxes.
#pragma once

#include <cstdint>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"

struct GDview;
struct GDcamera;
struct GDcache;
struct GDgeom;
struct GDstate;

// The "render" and "pick" function values of a field: (the object's record, the view's state).
using GDrender_method = void (*)(GDobject* object, GDstate* state);
// A field's "getlimits" function value.
using GDlimits_method = void (*)(GDobject* object);

// Change flags of one update.
enum : unsigned {
    GD_OBJ_CHANGED = 0x1,        // the views redraw
    GD_OBJ_PALETTE = 0x2,        // the palettes of the views above update
    GD_OBJ_INPUT = 0x4,          // the input or its render method changed
    GD_OBJ_CHILDREN = 0x8,       // the child list was rebuilt
    GD_OBJ_LIST = 0x10,          // the views' object lists are refreshed
};

// Cache invalidation bits.
enum : unsigned {
    GD_CACHE_DMAP = 0x1,  // the datamap changed
    GD_CACHE_DATA = 0x2,  // the input data changed
};

// Messages a render method says once while their cause lasts, not at every redraw; the bit is
// cleared when the object draws again.
enum : unsigned {
    GD_TOLD_TILED_CAMERA = 0x1,    // a tiled volume under a 3D camera
    GD_TOLD_TILED_RENDERER = 0x2,  // a tiled volume on a renderer without tiled images
    GD_TOLD_TILED_XFORM = 0x4,     // tiles under a transform the renderer cannot draw
    GD_TOLD_NO_MEMORY = 0x8,       // too little memory to convert and draw the object
};

// Render kinds.
enum : int { GD_RENDER_OTHER = 0, GD_RENDER_UNIF_MESH = 1, GD_RENDER_VOLUME = 2,
             GD_RENDER_UNIF_VOLUME = 4 };

struct GDobject {
    // Read by the walks of every redraw, kept together at the start of the record so that a
    // redraw of many objects reads few memory lines of each (the record is aligned to one).
    GDobject** children;
    int nchildren;  // in drawing order
    int use_altobj;
    GDobject* altobj;
    uint64_t walk_mark;        // the number of the last walk over every object that visited it
    unsigned pass_flags;       // of this frame
    unsigned prev_pass_flags;  // of the previous frame
    int active;
    int visible;
    int changed;  // a drawing attribute changed since the object was last rendered
    int type;
    int render_kind;
    int space;
    int cached;
    unsigned cache_inval;  // cleared once the object was converted
    int cache_slot;        // renderer slot the current cache was built for
    int status_label_valid;
    OMobj_id input;  // the field of "input"; null id when none
    GDprops* props;
    GDmodes* modes;
    GDtexture* texture;
    GDxform* xform;  // private record, reference counted
    OMobj_id dmap;
    int dith_tech;
    int interp_type;
    int tmap_method;
    int tri_subdiv_type;
    int tri_subdiv_aval;
    int tri_subdiv_fval;
    float missing_val;
    float missing_rgb[3];
    // The display name the drawing walk reports progress under: its "name" when set, else its
    // path. Worked out on the first redraw after each update of the object (the path is a
    // search of the object manager, too dear for every object of every redraw).
    char status_label[16];
    GDcache* cache[GD_CACHE_SLOTS];  // per renderer slot
    char WWW_url[128];
    // Everything else: read when the object is updated, converted, picked or copied.
    OMobj_id id;
    OMobj_id upd_func;
    GDrender_method render;  // the input's render method; null: not looked up yet
    int input_seq_built;  // input sequence the caches were built from
    int input_seq_seen;   // input sequence at the last data check
    int dmap_seq;
    int nviews;  // views that show this object as a top object
    GDview** views;
    int ncameras;  // cameras that hold this object as a top object
    GDcamera** cameras;
    int nparents;
    GDobject** parents;
    int props_seq;
    int modes_seq;
    int texture_seq;
    int xform_mode;  // 0..3
    unsigned xform_mode_seq;
    int xform_seq;
    GDxform* alt_xform;  // private record, owned alone
    int alt_xform_seq;
    GDxform* txtr_xform;  // private record, reference counted
    int txtr_xform_seq;
    GDpick_info* pick_info;
    unsigned change_flags;  // of the current update
    int pickable;
    int cache_size;         // MB, 1..65536
    int forced_cache_size;  // "XP_CACHE_SIZE" when 1..65535, else 0
    int cache_overflow;     // a field did not fit into cache_size
    unsigned told;          // GD_TOLD_* messages said while their cause lasts
    int surf_conv;
    int chunk;
    int surf_chunk;
    int line_chunk;
    int surf_subdiv;
    char WWW_label[128];
    char name[128];
    int window_set;
    float window[6];  // xmin, xmax, ymin, ymax, zmin, zmax
    int camera_dim;  // 3 under a 3D camera (itself or an ancestor), 2 under 2D only, 0 none
    int data_dim;    // of the field as last converted; 0 before
    int extents_valid;
    float ext_min[3];
    float ext_max[3];
    // The input field's own transform (its composite matrix), which places the field's
    // geometry in the object's coordinates: it applies to what the object draws, picks and
    // measures of its input, not to its children. Set only when it is not the identity and not
    // the object's own transform (an object whose "xform" names its field's).
    int input_xform_set;
    float input_xform[4][4];
    // The input changed while no camera was above the object: a camera that takes the object
    // in later fits it as for an input change.
    int norm_pending;
    int objects_seq;
    int objects_skipped;  // entries of "objects" left out at its last reading
    // Last-seen sequence numbers of the watched values (strings keep their last text too).
    unsigned visible_seq;
    unsigned pickable_seq;
    unsigned cached_seq;
    unsigned active_seq;
    unsigned type_seq;
    unsigned dith_tech_seq;
    unsigned interp_type_seq;
    unsigned missing_val_seq;
    unsigned window_seq;
    unsigned surf_conv_seq;
    unsigned chunk_seq;
    unsigned surf_chunk_seq;
    unsigned line_chunk_seq;
    unsigned missing_rgb_seq;
    unsigned tmap_method_seq;
    unsigned tri_subdiv_type_seq;
    unsigned tri_subdiv_aval_seq;
    unsigned tri_subdiv_fval_seq;
    unsigned space_seq;
    unsigned use_altobj_seq;
    unsigned cache_size_seq;
    GDstr_holder WWW_url_seq;
    GDstr_holder WWW_label_seq;
    GDstr_holder name_seq;
    unsigned surf_subdiv_seq;
    unsigned distrib_render_seq;
    unsigned distrib_display_mode_seq;
    unsigned distrib_col_mode_seq;
    int distrib_render;
    int distrib_display_mode;
    int distrib_col_mode;
    // Capture bookkeeping: at the last capture.
    int capture_input_seq;
    int capture_xform_seq;
    int capture_nchildren;
    int cache_serial;  // carried by frame copies
    int texture_serial;
    // Private copies for frame capture and the sequence numbers they were taken at.
    GDprops* props_snap;
    GDmodes* modes_snap;
    GDxform* xform_snap;
    int props_snap_seq;
    int modes_snap_seq;
    int xform_snap_seq;
};

// ---- record and update ----

// Registers the object methods by name ("GDobject_update", "GDobject_data",
// "GDobject_delete") → 1.
int GDobject_register_funcs();
// A graphics object's record is read only as a graphics object's (GDlocal<GDobject>); this
// makes it.
GD_LOCAL_RECORD_KIND(GDobject, object);
int GDobject_create(OMobj_id object);
int GDobject_delete(OMobj_id object, int event_mask, int seq);
int GDobject_update(OMobj_id object, int event_mask, int seq);
int GDobject_data(OMobj_id object, int event_mask, int seq);

int GDobject_update_altobj(GDobject* object);
int GDobject_update_object(GDobject* object);
int GDobject_update_children(GDobject* object);
int GDobject_update_xform(GDobject* object, int use_input_first);
int GDobject_update_alt_xform(GDobject* object);
int GDobject_update_txtr_xform(GDobject* object);
int GDobject_update_props(GDobject* object, int use_input_first);
int GDobject_update_modes(GDobject* object, int use_input_first);
int GDobject_update_texture(GDobject* object, int use_input_first);
int GDobject_update_pick_info(GDobject* object, int use_input_first);
int GDobject_update_dmap(GDobject* object);
int GDobject_update_input(GDobject* object);
// Re-reads the input field's transform into input_xform → 1 when it changed.
int GDobject_update_input_xform(GDobject* object);
int GDobject_get_render_func(GDobject* object);
int GDobject_set_render_kind(GDobject* object);

unsigned GDobject_mark_dmap_children(GDobject* object);
int GDobject_set_views_update(GDobject* object);
int GDobject_set_list_update(GDobject* object);
int GDobject_update_palettes(GDobject* object);
int GDobject_auto_norm_cameras(GDobject* object, unsigned flags);
int GDobject_set_camera_dim(GDobject* object, int dim);

// ---- render and pick traversals ----

unsigned GDobject_pass_flags(GDobject* object, unsigned inherited, int accelerated, int camera_2d,
                             int volume_blending, int changed_above);
int GDobject_shift_pass_flags(GDobject* object);
int GDobject_any_active(GDobject* object);
int GDobject_render(GDview* view, GDobject* object, unsigned mask);
int GDobject_draw(GDview* view, GDobject* object);
int GDobject_render_frame(GDview* view, GDobject* copy, unsigned mask);

// The object ids of a pick walk, one per depth from the view down. It grows with the tree, so
// that no depth is too deep for it; zero-filled it is empty, GDpath_free releases it.
struct GDpath {
    OMobj_id* ids;
    int size;      // entries 0..size-1 are set
    int capacity;  // entries allocated
};
// ids[depth] := id, growing the path as needed; entries beyond depth are dropped → 1, 0 when
// memory ran out (the path is unchanged then).
int GDpath_set(GDpath* path, int depth, OMobj_id id);
void GDpath_free(GDpath* path);

// hits: at least 10 ids; hit count in and out.
int GDobject_pick(GDview* view, GDcamera* camera, GDobject* object, int depth, GDpath* path,
                  int* nhits, OMobj_id* hits);
int GDobject_select(GDview* view, GDobject* object);
int GDobject_reset_pick_info(GDobject* object);
int GDobject_in_tree(GDobject* object, OMobj_id id);

// ---- attribute accessors ----

int GDobject_set_visible(OMobj_id object, int value);
int GDobject_get_visible(OMobj_id object, int* value);
int GDobject_set_pickable(OMobj_id object, int value);
int GDobject_get_pickable(OMobj_id object, int* value);
int GDobject_set_WWW_url(OMobj_id object, const char* text);
int GDobject_get_WWW_url(OMobj_id object, char** text);
int GDobject_set_WWW_label(OMobj_id object, const char* text);
int GDobject_get_WWW_label(OMobj_id object, char** text);
int GDobject_set_cached(OMobj_id object, int value);
int GDobject_get_cached(OMobj_id object, int* value);
int GDobject_set_type(OMobj_id object, int value);
int GDobject_get_type(OMobj_id object, int* value);
int GDobject_set_dith_tech(OMobj_id object, int value);
int GDobject_get_dith_tech(OMobj_id object, int* value);
int GDobject_set_interp_type(OMobj_id object, int value);
int GDobject_get_interp_type(OMobj_id object, int* value);
int GDobject_set_use_altobj(OMobj_id object, int value);
int GDobject_get_use_altobj(OMobj_id object, int* value);
int GDobject_set_space(OMobj_id object, int value);
int GDobject_get_space(OMobj_id object, int* value);
int GDobject_set_tmap_method(OMobj_id object, int value);
int GDobject_get_tmap_method(OMobj_id object, int* value);
int GDobject_set_tri_subdiv_type(OMobj_id object, int value);
int GDobject_get_tri_subdiv_type(OMobj_id object, int* value);
int GDobject_set_tri_subdiv_aval(OMobj_id object, int value);
int GDobject_get_tri_subdiv_aval(OMobj_id object, int* value);
int GDobject_set_tri_subdiv_fval(OMobj_id object, int value);
int GDobject_get_tri_subdiv_fval(OMobj_id object, int* value);
int GDobject_set_missing_val(OMobj_id object, float value);
int GDobject_get_missing_val(OMobj_id object, float* value);
int GDobject_set_missing_rgb(OMobj_id object, const float* rgb);
void GDobject_get_missing_rgb(OMobj_id object, float* rgb);  // 3 floats at most
int GDobject_set_xform_mode(OMobj_id object, int value);
int GDobject_get_xform_mode(OMobj_id object, int* value);
int GDobject_set_window(OMobj_id object, const float* window6);
void GDobject_get_window(OMobj_id object, float* window6);  // 6 floats at most
int GDobject_set_surf_conv(OMobj_id object, int value);
int GDobject_get_surf_conv(OMobj_id object, int* value);
int GDobject_set_chunk(OMobj_id object, int value);
int GDobject_get_chunk(OMobj_id object, int* value);
int GDobject_set_surf_chunk_size(OMobj_id object, int value);
int GDobject_get_surf_chunk_size(OMobj_id object, int* value);
int GDobject_set_line_chunk_size(OMobj_id object, int value);
int GDobject_get_line_chunk_size(OMobj_id object, int* value);
int GDobject_set_active(OMobj_id object, int value);
int GDobject_set_cache_size(OMobj_id object, int value);
int GDobject_get_cache_size(OMobj_id object, int* value);
int GDobject_set_surf_subdiv(OMobj_id object, int value);
int GDobject_get_surf_subdiv(OMobj_id object, int* value);
int GDobject_set_distrib_render(OMobj_id object, int value);
int GDobject_get_distrib_render(OMobj_id object, int* value);
int GDobject_set_distrib_display_mode(OMobj_id object, int value);
int GDobject_get_distrib_display_mode(OMobj_id object, int* value);
int GDobject_set_distrib_col_mode(OMobj_id object, int value);
int GDobject_get_distrib_col_mode(OMobj_id object, int* value);

// ---- hierarchy and attachments ----

int GDobject_attach_object(OMobj_id parent, OMobj_id child, int add_reference);
int GDobject_detach_object(OMobj_id parent, OMobj_id child);
int GDobject_detach_children(OMobj_id object);
int GDobject_detach_parents(OMobj_id object);
int GDobject_detach_cameras(OMobj_id object);
int GDobject_detach_views(OMobj_id object);
// 0 as soon as id is found among the object's ancestors.
int GDobject_not_ancestor(GDobject* object, OMobj_id id);
int GDobject_attach_altobj(OMobj_id object, OMobj_id alternate, int set_reference);
int GDobject_detach_altobj(OMobj_id object, int set_reference);
int GDobject_attach_dmap(OMobj_id object, OMobj_id dmap, int set_reference);
int GDobject_detach_dmap(OMobj_id object, int set_reference);
int GDobject_attach_modes(OMobj_id object, OMobj_id modes, int set_reference);
int GDobject_detach_modes(OMobj_id object, int set_reference);
int GDobject_attach_props(OMobj_id object, OMobj_id props, int set_reference);
int GDobject_detach_props(OMobj_id object, int set_reference);
int GDobject_attach_texture(OMobj_id object, OMobj_id texture, int set_reference);
int GDobject_detach_texture(OMobj_id object, int set_reference);
int GDobject_attach_pick_info(OMobj_id object, OMobj_id pick_info, int set_reference);
int GDobject_detach_pick_info(OMobj_id object, int set_reference);
int GDobject_attach_xform(OMobj_id object, OMobj_id xform, int set_reference);
int GDobject_detach_xform(OMobj_id object, int set_reference);
int GDobject_attach_alt_xform(OMobj_id object, OMobj_id xform, int set_reference);
int GDobject_detach_alt_xform(OMobj_id object, int set_reference);
int GDobject_attach_txtr_xform(OMobj_id object, OMobj_id xform, int set_reference);
int GDobject_detach_txtr_xform(OMobj_id object, int set_reference);

// ---- transform chains and bounding boxes ----

int GDobject_find_xform(GDobject* object, OMobj_id* owner, OMobj_id* xform);
int GDobject_get_comp_matrix(GDobject* object, float* m16, int include_self);
int GDobject_get_path_matrix(GDobject* object, float* m16);
int GDobject_reset_xform(GDobject* object);
int GDdraw_bounds(GDobject* object, GDgeom* source, GDstate* state);
int GDdraw_object_bounds(GDview* view, GDobject* object);
int GDbounds_build_geom(GDgeom* geom, GDobject* object, GDstate* state, int use_cache);
