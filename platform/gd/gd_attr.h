// The graphics-display attribute objects: transforms, properties, render modes, textures,
// lights, pick information and pick controls. Each object has a record that the scene core
// reads directly while it draws; the calls below write the object's values through to its
// sub-objects (so that sequence numbers see every change) and keep the records in step.
//
// Records are plain C structures allocated with calloc and freed with free: the scene core
// copies some of them byte by byte (frame snapshots) and frame archives make them zero-filled.
// Reference counts: a record made by GDxform_alloc starts at 0, a record made for an object's
// local record starts at 1 (the object's own reference, dropped when the object is destroyed);
// ref_dec frees at 0 or below; every reference call ignores a null record.
//
// Matrices are 4 x 4 floats, row-major, row vectors (translation in row 3); calls that take
// a matrix take 16 floats (a Matr4 works as well). Results: 1 success, negative status
// otherwise; getters leave their output unchanged on failure.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// ---- transforms ("mat", "xlate", "center") ----

struct GDxform {
    float mat[4][4];
    float xlate[3];
    float center[3];
    // T(-center) x mat, with (pivot + xlate) added to row 3.
    float comp[4][4];
    int rspace;
    float dcenter[3];
    float pivot[3];  // set by the scene core
    // While rolling, the scene core applies roll_mat and roll_xlate once per redraw; the
    // object is written only when the roll stops.
    int rolling;
    float roll_mat[4][4];
    float roll_xlate[3];
    int ref_count;
    OMobj_id obj;
};

int GDxform_get_matrix(OMobj_id xform, float* m16);
int GDxform_set_matrix(OMobj_id xform, const float* m16);
// mat := mat x m.
int GDxform_concat_matrix(OMobj_id xform, const float* m16);
int GDxform_get_xlate(OMobj_id xform, float* v3);
int GDxform_set_xlate(OMobj_id xform, const float* v3);
int GDxform_concat_xlate(OMobj_id xform, const float* v3);
int GDxform_get_center(OMobj_id xform, float* v3);
int GDxform_set_center(OMobj_id xform, const float* v3);
int GDxform_concat_center(OMobj_id xform, const float* v3);
// The composite of the object's values (no pivot).
int GDxform_get_comp_matrix(OMobj_id xform, float* m16);
// Identity matrix, zero translation and centre.
int GDxform_reset(OMobj_id xform);

inline int GDxform_get_matrix(OMobj_id x, float m[4][4]) {
    return GDxform_get_matrix(x, &m[0][0]);
}
inline int GDxform_set_matrix(OMobj_id x, const float m[4][4]) {
    return GDxform_set_matrix(x, &m[0][0]);
}
inline int GDxform_concat_matrix(OMobj_id x, const float m[4][4]) {
    return GDxform_concat_matrix(x, &m[0][0]);
}
inline int GDxform_get_comp_matrix(OMobj_id x, float m[4][4]) {
    return GDxform_get_comp_matrix(x, &m[0][0]);
}

// A private record of the transform (the null id gives identity values), count 0; null when
// memory is short.
GDxform* GDxform_alloc(OMobj_id xform);
// Refreshes a record from the object and recomputes its composite. A rolling record keeps its
// matrix and translation: they hold the roll's progress until it stops.
int GDxform_update(OMobj_id xform, GDxform* record);
int GDxform_ref_inc(GDxform* record);
// → the count left (0 once freed).
int GDxform_ref_dec(GDxform* record);
// Makes the caller the record's only holder (count 1), as for a fresh byte copy.
int GDxform_ref_set(GDxform* record);

// ---- properties ----

// Set-flags: which values the properties object sets (the others are inherited).
enum : int {
    GD_PROPS_MATERIAL = 0x1,
    GD_PROPS_COLOR = 0x2,
    GD_PROPS_TRANSPARENCY = 0x4,
    GD_PROPS_SPECULAR = 0x8,
    GD_PROPS_HIGHLIGHT = 0x10,
    GD_PROPS_LINE_WIDTH = 0x20,
    GD_PROPS_LINE_STYLE = 0x40,
    GD_PROPS_LINE_AA = 0x80,
    GD_PROPS_DRAW_MODE = 0x100,
    GD_PROPS_FONT = 0x200,
    GD_PROPS_DIR_PT_SIZE = 0x400,
    GD_PROPS_SUBDIV = 0x800,
    GD_PROPS_JITTER = 0x1000,
    GD_PROPS_CULL = 0x2000,
    GD_PROPS_VOX_INTERP = 0x4000,
    GD_PROPS_RAY_ALGO = 0x8000,
    GD_PROPS_RAY_NORM = 0x10000,
    GD_PROPS_FAT_RAY = 0x20000,
    GD_PROPS_SFP_ABSORB = 0x40000,
    GD_PROPS_SFP_EMIT = 0x80000,
};

struct GDprops {
    int mask;
    int opaque;  // non-zero: drawn opaque whatever the transparency (never set by the runtime)
    float color[3];
    float hi1_col[3];
    float hi2_col[3];
    float material[4];  // ambient, diffuse, specular, specular exponent
    float specular_color[3];
    float transparency;  // an opacity: below 0.999 the object is transparent
    int draw_mode;
    int line_width;
    int line_style;
    int line_aa;
    float dir_pt_size;
    int subdiv;
    int cull;  // 0..3
    int jitter;
    int vox_interp;
    int ray_algo;
    int ray_norm;
    int fat_ray;
    float sfp_absorb;
    float sfp_emit;
    char font[128];
    int inherit;
    int seen;  // the scene core's mark that it has met this record
    int ref_count;
    OMobj_id obj;
};

// Create function for GDlocal<GDprops> on a properties object.
int GDprops_create(OMobj_id props);
int GDprops_set_color(OMobj_id props, const float* rgb);
int GDprops_set_hi1_col(OMobj_id props, const float* rgb);
int GDprops_set_hi2_col(OMobj_id props, const float* rgb);
int GDprops_set_specular_color(OMobj_id props, const float* rgb);
int GDprops_set_material(OMobj_id props, const float* material4);
int GDprops_set_transparency(OMobj_id props, float value);
int GDprops_set_draw_mode(OMobj_id props, int value);
int GDprops_set_line_width(OMobj_id props, int value);
int GDprops_set_line_style(OMobj_id props, int value);
int GDprops_set_line_aa(OMobj_id props, int value);
int GDprops_set_dir_pt_size(OMobj_id props, float value);
int GDprops_set_subdiv(OMobj_id props, int value);
int GDprops_set_jitter(OMobj_id props, int value);
int GDprops_set_cull(OMobj_id props, int value);
int GDprops_set_vox_interp(OMobj_id props, int value);
int GDprops_set_ray_algo(OMobj_id props, int value);
int GDprops_set_ray_norm(OMobj_id props, int value);
int GDprops_set_fat_ray(OMobj_id props, int value);
int GDprops_set_sfp_absorb(OMobj_id props, float value);
int GDprops_set_sfp_emit(OMobj_id props, float value);
int GDprops_set_font(OMobj_id props, const char* font);
int GDprops_set_inherit(OMobj_id props, int value);
// Getters give the object's value, or the default of a value it does not set.
int GDprops_get_color(OMobj_id props, float* rgb);
int GDprops_get_hi1_col(OMobj_id props, float* rgb);
int GDprops_get_hi2_col(OMobj_id props, float* rgb);
int GDprops_get_specular_color(OMobj_id props, float* rgb);
int GDprops_get_material(OMobj_id props, float* material4);
int GDprops_get_transparency(OMobj_id props, float* value);
int GDprops_get_draw_mode(OMobj_id props, int* value);
int GDprops_get_line_width(OMobj_id props, int* value);
int GDprops_get_line_style(OMobj_id props, int* value);
int GDprops_get_line_aa(OMobj_id props, int* value);
int GDprops_get_dir_pt_size(OMobj_id props, float* value);
int GDprops_get_subdiv(OMobj_id props, int* value);
int GDprops_get_jitter(OMobj_id props, int* value);
int GDprops_get_cull(OMobj_id props, int* value);
int GDprops_get_vox_interp(OMobj_id props, int* value);
int GDprops_get_ray_algo(OMobj_id props, int* value);
int GDprops_get_ray_norm(OMobj_id props, int* value);
int GDprops_get_fat_ray(OMobj_id props, int* value);
int GDprops_get_sfp_absorb(OMobj_id props, float* value);
int GDprops_get_sfp_emit(OMobj_id props, float* value);
// At most size - 1 characters and a terminator.
int GDprops_get_font(OMobj_id props, char* buf, int size);
int GDprops_get_inherit(OMobj_id props, int* value);
// Every value back to its default and unset (set-flags 0), inherit 1.
int GDprops_reset(OMobj_id props);
// Re-reads the object's record from the object (made when it has none).
int GDprops_update(OMobj_id props);
int GDprops_ref_inc(GDprops* record);
int GDprops_ref_dec(GDprops* record);
int GDprops_ref_set(GDprops* record);

// ---- render modes ----

enum : int {
    GD_MODES_MODE = 0x1,  // the five modes
    GD_MODES_NORMALS = 0x2,
    GD_MODES_COLORS = 0x4,
    GD_MODES_OUTLINE = 0x8,
};

struct GDmodes {
    int mask;
    int mode[5];  // points, lines, surface, volume, bounds; 0 inherits
    int normals;
    int colors;
    int outline;
    int reserved;
    int ref_count;
    OMobj_id obj;
};

int GDmodes_create(OMobj_id modes);
int GDmodes_set_points(OMobj_id modes, int value);
int GDmodes_set_lines(OMobj_id modes, int value);
int GDmodes_set_surf(OMobj_id modes, int value);
int GDmodes_set_volume(OMobj_id modes, int value);
int GDmodes_set_bounds(OMobj_id modes, int value);
int GDmodes_set_normals(OMobj_id modes, int value);
int GDmodes_set_colors(OMobj_id modes, int value);
int GDmodes_set_outline(OMobj_id modes, int value);
int GDmodes_get_mode(OMobj_id modes, int* mode5);
int GDmodes_get_normals(OMobj_id modes, int* value);
int GDmodes_get_colors(OMobj_id modes, int* value);
int GDmodes_get_outline(OMobj_id modes, int* value);
int GDmodes_reset(OMobj_id modes);
int GDmodes_update(OMobj_id modes);
int GDmodes_ref_inc(GDmodes* record);
int GDmodes_ref_dec(GDmodes* record);
int GDmodes_ref_set(GDmodes* record);

// ---- textures ----

struct GDtexture;
// The renderer's release of what it made for a texture; runs before the record is freed.
using GDtexture_release_func = void (*)(GDtexture* texture);

struct GDtexture {
    int dim;     // 2 or 3 (0: no usable texels)
    int format;  // bytes per texel: 1 index or grey, 3 RGB, 4 ARGB
    int sizes[3];
    int tile;
    int alpha;
    int filter;
    int mipmap;
    int type;
    unsigned char* data;  // platform array of texel bytes, first size fastest, or null
    int more_data;
    int stage;
    OMobj_id cmap_obj;  // the texture's own colour map, or the null id
    uint32_t* cmap;     // platform array of 256 colour words, or null
    int valid;
    int cmap_built;
    int data_changed;
    int renderer;  // renderer slot the texture was prepared for
    GDtexture_release_func release;
    void* renderer_data;
    int serial;
    int ref_count;
    OMobj_id obj;
};

int GDtexture_create(OMobj_id texture);
int GDtexture_set_tile(OMobj_id texture, int value);
int GDtexture_set_alpha(OMobj_id texture, int value);
int GDtexture_set_filter(OMobj_id texture, int value);
int GDtexture_set_type(OMobj_id texture, int value);
int GDtexture_set_stage(OMobj_id texture, int value);
int GDtexture_get_tile(OMobj_id texture, int* value);
int GDtexture_get_alpha(OMobj_id texture, int* value);
int GDtexture_get_filter(OMobj_id texture, int* value);
int GDtexture_get_type(OMobj_id texture, int* value);
int GDtexture_get_stage(OMobj_id texture, int* value);
// Re-reads the object's record (settings and texels; marks the data changed).
int GDtexture_update(OMobj_id texture);
// Releases the built colour table.
int GDtexture_free_colormap(GDtexture* record);
int GDtexture_ref_inc(GDtexture* record);
int GDtexture_ref_dec(GDtexture* record);
int GDtexture_ref_set(GDtexture* record);

// ---- lights and light information ----

struct GDlight {
    int state;  // on
    int type;   // 0 directional, 1 point, 2 spot, 3 bi-directional
    float color[3];
    float att[2];
    float concen;
    float angle;
    GDxform* xform;  // the light's transform, kept in step by the GDxform_* calls
    int display;
    int ref_count;
    OMobj_id obj;
};

struct GDlight_info {
    int nlights;
    GDlight** lights;
    int amb_state;
    float amb_color[3];
    int show;
    OMobj_id obj;
};

// The light object's record with its transform record, made on first use; null for an id that
// names no object.
GDlight* GDlight_create(OMobj_id light);
int GDlight_set_state(OMobj_id light, int value);
int GDlight_set_type(OMobj_id light, int value);
int GDlight_set_color(OMobj_id light, const float* rgb);
int GDlight_set_att(OMobj_id light, const float* att2);
int GDlight_set_concen(OMobj_id light, float value);
int GDlight_set_angle(OMobj_id light, float value);
int GDlight_get_state(OMobj_id light, int* value);
int GDlight_get_type(OMobj_id light, int* value);
int GDlight_get_color(OMobj_id light, float* rgb);
int GDlight_get_att(OMobj_id light, float* att2);
int GDlight_get_concen(OMobj_id light, float* value);
int GDlight_get_angle(OMobj_id light, float* value);
// Off, directional, white, attenuation (1, 1), concentration 1, angle 45.
int GDlight_reset(OMobj_id light);

int GDlight_info_create(OMobj_id light_info);
int GDlight_info_set_show(OMobj_id light_info, int value);
int GDlight_info_set_amb_state(OMobj_id light_info, int value);
int GDlight_info_set_amb_color(OMobj_id light_info, const float* rgb);
int GDlight_info_get_show(OMobj_id light_info, int* value);
int GDlight_info_get_amb_state(OMobj_id light_info, int* value);
int GDlight_info_get_amb_color(OMobj_id light_info, float* rgb);
// Not shown, ambient light on and white.
int GDlight_info_reset(OMobj_id light_info);
// Re-reads the record: its values, its list of lights and each light.
int GDlight_info_update(OMobj_id light_info);

// ---- pick information and pick control ----

// One pick: what a hit test found and the ids the pick method adds.
struct GDpick_data {
    int pixel[2];
    float vertex[3];     // the primitive's vertex nearest to the hit
    float point[3];      // the hit itself
    int64_t vert_index;  // node index
    int64_t conn_index;  // vertex position in the hit-tested record, then in the connectivity
    int64_t cell_index;  // element index, then cell index
    float depth;
    OMobj_id field;
    OMobj_id coords;  // the field's coordinate values
    OMobj_id cell_set;
};

struct GDpick_info {
    int hit;      // set by each added pick; the pick methods clear it once they took the hits
    int npicked;  // entries of picks (malloc'ed; null when none)
    GDpick_data* picks;
    float depth;  // the greatest depth among the picks (-1e23 when none)
    float objxform[4][4];
    float viewxform[4][4];
    int npath;  // object ids from the top object down to the picked one (malloc'ed)
    OMobj_id* path;
    OMobj_id top_view;
    OMobj_id top_camera;
    OMobj_id top_object;
    int selected;
    int event;
    OMobj_id obj;
};

// The pick part of a render state: the pick information of the object being picked, the pick
// record the hit tests fill, and the view matrix of the pick (16 floats, or null).
struct GDpick_state {
    GDpick_info* info;
    GDpick_data data;
    const float* view_matrix;
};

int GDpick_info_create(OMobj_id pick_info);
// No picks, no hit, not selected, empty paths, identity matrices.
int GDpick_info_reset(GDpick_info* record);
// Records the path (depth ids of path) and the view matrix → 1 when the record holds picks.
int GDpick_info_update(OMobj_id obj, GDpick_state* state, GDpick_info* record, int depth,
                       const OMobj_id* path);
// Appends a copy of the state's pick record to its pick information and sets the hit flag.
int GDpick_info_add_pick_data(GDpick_state* state);
// Stores the field, its coordinate values and the cell set in an entry.
int GDpick_info_set_ids(GDpick_state* state, GDpick_data* entry, OMobj_id field, OMobj_id cell_set);
// The object-to-world matrix of the picks.
int GDpick_info_set_matricies(GDpick_state* state, const float* m16);
int GDpick_info_set_selected(GDpick_info* record, int flag, int event = 0);
int GDpick_info_set_toppath(GDpick_info* record, OMobj_id view, OMobj_id camera, OMobj_id object);
// Read by modules, which hold object ids. The pick-data object is the pick-information
// object's "pick_data" (the pick-information object itself works as well).
int GDpick_info_get_selected(OMobj_id pick_info);
int GDpick_info_get_npicked(OMobj_id pick_info);
int GDpick_info_get_pickdata(OMobj_id pick_data, int index, GDpick_data* out);
int GDpick_info_get_objxform(OMobj_id pick_info, float* m16);
int GDpick_info_get_viewxform(OMobj_id pick_info, float* m16);

int GDpick_ctrl_get_on_start(OMobj_id pick_ctrl, int* value);
int GDpick_ctrl_get_event(OMobj_id pick_ctrl, int* value);
int GDpick_ctrl_get_xy(OMobj_id pick_ctrl, int* x, int* y);
int GDpick_ctrl_get_mode(OMobj_id pick_ctrl, int* value);
