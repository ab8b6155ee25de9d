// The render state of a view: the current drawing attributes that the bound renderer reads
// while it draws primitives. The scene core changes it only through the view's bound state
// operations; the generic setters below are what renderers bind (directly, or from their own
// setters), and each records the previous value on the view's state stack (gd_stack.h) so that
// a pop puts state and renderer back.
#pragma once

#include <cstdint>

#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_modes.h"

struct GDrender_view;
struct GDview;
struct GDcamera;
struct GDobject;

enum : int { GD_STATE_LIGHTS = 16 };

// One light as the renderer uses it, filled from the view's light information.
struct GDstate_light {
    int on;
    int type;  // 0 directional, 1 point, 2 spot
    float color[3];
    float params[4];  // point lights use the first two, spot lights all four
    float direction[3];
    float position[3];
};

struct GDstate {
    GDrender_view* view;
    GDcamera* camera;  // being drawn
    int width;         // drawing-surface size in pixels, from the window information
    int height;
    GDobject* object;  // being drawn
    // The renderer's own context, first group.
    int64_t ctx_word;
    int ctx_ints[2];
    int drawable;  // buffer drawn into, 0 or 1
    // The renderer's own context, second group (window, drawing surface, font and bitmap handles).
    int ctx_int;
    void* ctx_handles[6];
    int attrs_applied;  // 0 after a change the renderer has not applied yet
    float color[3];
    float material[4];  // ambient, diffuse, specular, specular exponent
    float specular_color[3];
    int transparent;     // 1 when the opacity is not above 0.98
    float transparency;  // 1 - opacity
    int modes[5];        // by GDmode_slot; read them by name with GDsurf_mode_of and its kin
    int normals_mode;
    int outline_mode;
    int depth_cue;
    float depth_cue_values[4];  // written by the renderer's state_set_camera_attrs
    float highlight_colors[6];
    int draw_mode;
    int object_space;  // the current object's "space"
    char font[128];
    int line_width;
    int line_style;
    int line_aa;
    float dir_pt_size;
    int subdiv;
    int backface_cull;
    int depth_sort;
    int vox_interp;
    int ray_algo;
    int ray_norm;
    int blend_mode;
    int fat_ray;
    float sfp_absorb;
    float sfp_emit;
    // Copied from the object being drawn; not recorded on the stack.
    int dith_tech;
    int interp_type;
    int tmap_method;
    int tri_subdiv;
    float missing_val;
    float missing_rgb[3];
    float reserved_f;
    int jitter;
    float jitter_scale;  // written by the renderer's state_set_camera_attrs
    float viewport[4];   // xmin, ymin, xmax, ymax of the current camera's window
    float view_matrix[4][4];   // camera to normalised device coordinates
    float obj_matrix[4][4];    // object to world
    float comp_matrix[4][4];   // obj_matrix x view_matrix
    float texture_matrix[4][4];
    int camera_dim;  // 3 for a 3D camera, 2 for a 2D one
    int reserved_i;
    // The pick information of the object being picked (pick.info), the pick record the hit
    // tests fill (pick.data) and the view matrix of the pick.
    GDpick_state pick;
    void* work;  // the renderers' and pick methods' own
    int pick_pixel[2];
    float pick_ndc[2];
    int pick_value;
    float pick_depth;  // nearest so far; -1e23 when a pick starts
    float pick_ray_origin[3];
    float pick_ray_dir[3];
    OMobj_id cmap;  // datamap of colour lookups
    int nenabled;
    int* enabled[GD_STATE_LIGHTS];  // the enabled entries below
    int enabled_entries[GD_STATE_LIGHTS][5];  // the first value is the on flag
    GDstate_light lights[GD_STATE_LIGHTS];
    // Quad-subdivision work tables of conversion (count non-zero while allocated).
    int tess_count;
    float* tess_buf[4];
    int eye;  // 0 mono, 1 left, 2 right
    float stereo_balance;
    float stereo_offset;
    GDtexture* texture;  // current texture, null when none or unusable
    void* priv;          // the renderer's own state record, set by its state_create
    float jitter_unit;   // depth offset of one jitter step, set by the camera set-up
    float depth_offset;  // depth offset of the primitive being drawn, in normalised depth
};

// The state's modes by name.
inline GDpoint_mode GDpoint_mode_of(const GDstate* s) {
    return static_cast<GDpoint_mode>(s->modes[GD_MODE_POINTS]);
}
inline GDline_mode GDline_mode_of(const GDstate* s) {
    return static_cast<GDline_mode>(s->modes[GD_MODE_LINES]);
}
inline GDsurf_mode GDsurf_mode_of(const GDstate* s) {
    return static_cast<GDsurf_mode>(s->modes[GD_MODE_SURFACE]);
}
inline GDvol_mode GDvol_mode_of(const GDstate* s) {
    return static_cast<GDvol_mode>(s->modes[GD_MODE_VOLUME]);
}
inline GDbounds_mode GDbounds_mode_of(const GDstate* s) {
    return static_cast<GDbounds_mode>(s->modes[GD_MODE_BOUNDS]);
}
// Points, lines and surfaces all off: a converter draws nothing of the record (bounds apart).
inline bool GDstate_draws_no_geometry(const GDstate* s) {
    return GDpoint_mode_of(s) == GD_POINT_OFF && GDline_mode_of(s) == GD_LINE_OFF &&
           GDsurf_mode_of(s) == GD_SURF_OFF;
}

// One step of depth offset (the jitter unit) is the depth by which a surface at 45 degrees to
// the view changes across this many pixels, near the centre of the view volume. Lines drawn on
// a surface are lifted by one step: enough to keep them in front of the surface they lie on at
// all but grazing angles, little enough that an edge behind the surface does not show beyond
// the corner where it leaves the visible ones. Every renderer derives its unit from this.
constexpr float GD_DEPTH_STEP_PIXELS = 2.0f;

int GDstate_create(GDrender_view* view);
int GDstate_delete(GDrender_view* view);
int GDstate_init(GDrender_view* view);

// ---- recorded setters (bound by renderers under the operation names) ----

int GDstate_set_color(GDrender_view* view, const float* rgb);
int GDstate_set_highlight_colors(GDrender_view* view, const float* six);
int GDstate_set_draw_mode(GDrender_view* view, int value);
int GDstate_set_line_width(GDrender_view* view, int value);
int GDstate_set_line_style(GDrender_view* view, int value);
int GDstate_set_line_aa(GDrender_view* view, int value);
int GDstate_set_font(GDrender_view* view, const char* font);
int GDstate_set_depth_cue(GDrender_view* view, int value);
int GDstate_set_material(GDrender_view* view, const float* material4);
int GDstate_set_mode(GDrender_view* view, const int* mode5);
int GDstate_set_mode_normals(GDrender_view* view, int value);
int GDstate_set_mode_outline(GDrender_view* view, int value);
int GDstate_set_specular_color(GDrender_view* view, const float* rgb);
int GDstate_set_transparency(GDrender_view* view, float opacity);
int GDstate_set_dir_pt_size(GDrender_view* view, float value);
int GDstate_set_subdiv(GDrender_view* view, int value);
int GDstate_set_backface_cull(GDrender_view* view, int value);
int GDstate_set_depth_sort(GDrender_view* view, int value);
int GDstate_set_jitter(GDrender_view* view, int value);
int GDstate_set_vox_interp(GDrender_view* view, int value);
int GDstate_set_ray_algo(GDrender_view* view, int value);
int GDstate_set_ray_norm(GDrender_view* view, int value);
int GDstate_set_blend_mode(GDrender_view* view, int value);
int GDstate_set_fat_ray(GDrender_view* view, int value);
int GDstate_set_sfp_absorb(GDrender_view* view, float value);
int GDstate_set_sfp_emit(GDrender_view* view, float value);
int GDstate_set_cmap(GDrender_view* view, OMobj_id dmap);
int GDstate_set_viewport(GDrender_view* view, const float* rect, int camera_dim);
int GDstate_set_obj_matrix(GDrender_view* view, const float* m16);
int GDstate_concat_obj_matrix(GDrender_view* view, const float* m16);
int GDstate_set_drawable(GDrender_view* view, int value);
int GDstate_set_texture(GDrender_view* view, GDtexture* texture, const float* m16);
// Not recorded.
int GDstate_update_matrix(GDrender_view* view);
int GDstate_set_stereo_attrs(GDrender_view* view, float balance, float offset);
// Fills the light records from the view's light information (renderers' state_set_lights).
int GDstate_update_lights(GDrender_view* view);

// ---- attributes of the object being drawn (not recorded) ----

int GDstate_set_dith_tech(GDrender_view* view, int value);
int GDstate_set_interp_type(GDrender_view* view, int value);
int GDstate_set_tmap_method(GDrender_view* view, int value);
int GDstate_set_tri_subdiv(GDrender_view* view, int value);
// A null colour stores 0, 0, 0.
int GDstate_set_missing(GDrender_view* view, float value, const float* rgb);

// ---- cameras and picking ----

// Makes a camera current; bound 0 takes the software renderer's camera set-up.
int GDstate_set_camera(GDview* view, GDcamera* camera, int bound);
int GDstate_set_pick_point(GDrender_view* view, GDcamera* camera, int x, int y, int value);
int GDstate_set_pick_ray(GDrender_view* view);
// The view matrix of a camera: its camera matrix, the unit cube taken to -1..1, the view's true
// scale and, when aspect is set, the correction for a window that is not square.
void GDstate_view_matrix(GDrender_view* view, GDcamera* camera, bool aspect, float out[4][4]);

// Registers the generic setters under their names, each in the family of its operation type,
// for renderers to bind → 1 when every one was registered.
int GDstate_register_funcs();

// One roll step of a rolling transform with target matrix T (lights, cameras, objects).
void GDstate_roll_xform(GDxform* xform, float target[4][4]);
