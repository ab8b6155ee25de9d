// The operations a renderer offers a view: the 85 slots of GDrender_ops with their function
// types, the table of slot names that binding and the recording renderer walk, the renderer
// numbers, and the primitive kinds (which are also the kinds under which geometry is cached).
//
// A renderer is nothing but a set of functions registered by name, each in the family of its
// function type (gd_render_family_of below); a view's function sub-element names one of them,
// and binding copies it into the slot of the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

struct GDrender_view;
struct GDstate;
struct GDgeom;
struct GDobject;
struct GDcamera;
struct GDtexture;

// ---- renderer numbers ----

enum : int {
    GD_RENDERER_SW = 0,    // software
    GD_RENDERER_GL = 1,    // OpenGL
    GD_RENDERER_PS = 5,    // PostScript
    GD_RENDERER_REC = 6,   // the recording renderer (a test and diagnostic aid)
    GD_RENDERER_VRML = 7,  // VRML; never gets images
    GD_RENDERER_MAX = 7,   // a view's renderer number is 0 to 7
    GD_CACHE_SLOTS = 9,    // per-object geometry caches 0..8; numbers from 9 on are never cached
};

// ---- primitive kinds of a geometry record, and cache kinds ----
//
// A cache entry of kind k is drawn by the operations of primitive kind k (gd_cache.h binds
// them); any other kind has no draw function.
enum GDprim_kind : int {
    GD_PRIM_POINTS = 0,
    GD_PRIM_POLYLINE = 1,
    GD_PRIM_LINES = 2,  // disjoint segments, two vertices each
    GD_PRIM_POLYTRI = 3,
    GD_PRIM_SPHERES = 4,
    GD_PRIM_IMAGE = 5,
    GD_PRIM_TEXT = 6,
    GD_PRIM_IMAGE_TILED = 7,
    GD_PRIM_POLYGONS = 8,
    GD_PRIM_VOLUME = 9,
    GD_PRIM_TRIS = 10,
    GD_PRIM_QUADS = 11,
    GD_PRIM_KIND_COUNT = 12,
};
using GDcache_kind = GDprim_kind;

// A whole view image: 4 bytes per pixel (alpha, red, green, blue), rows from the top. The
// renderer's view_get_image allocates the pixels with malloc; the caller frees them.
struct GDimage {
    uint8_t* pixels;
    int width;
    int height;
};

// ---- function types ----
//
// Matrices are 16 floats (row vectors, translation in row 3); colours and other small vectors
// point at their values. Every state operation takes the view first.

using GDview_op = int (*)(GDrender_view* view);
using GDview_image_op = int (*)(GDrender_view* view, GDimage* image);
using GDstate_int_op = int (*)(GDrender_view* view, int value);
using GDstate_float_op = int (*)(GDrender_view* view, float value);
using GDstate_floats_op = int (*)(GDrender_view* view, const float* values);
using GDstate_ints_op = int (*)(GDrender_view* view, const int* values);
using GDstate_text_op = int (*)(GDrender_view* view, const char* text);
using GDstate_id_op = int (*)(GDrender_view* view, OMobj_id id);
using GDstate_camera_op = int (*)(GDrender_view* view, GDcamera* camera);
using GDstate_texture_op = int (*)(GDrender_view* view, GDtexture* texture, const float* matrix);
// The normalised rectangle xmin, ymin, xmax, ymax and the camera dimension (0 at initialisation).
using GDstate_viewport_op = int (*)(GDrender_view* view, const float* rect, int camera_dim);
using GDstate_anchor_op = int (*)(GDrender_view* view, const char* url, const char* label);
using GDstate_stereo_op = int (*)(GDrender_view* view, float balance, float offset);
// Primitives, geom_init and geom_gamma_correct.
using GDprim_op = int (*)(GDgeom* geom, GDstate* state);
// geom_free and vol_free: release what the renderer made for a record.
using GDgeom_free_op = void (*)(GDgeom* geom);
using GDgeom_build_op = int (*)(GDobject* object, GDgeom* geom, GDstate* state);
// First result: non-zero when the renderer wants heap arrays it may keep; the other three are
// the renderer's own.
using GDgeom_format_op = int (*)(GDstate* state, int* copy, int* a, int* b, int* c);

// The registry family of each operation type.
template <typename Fn>
struct gd_render_family_of;
#define GD_RENDER_FAMILY(type, family)                         \
    template <>                                                \
    struct gd_render_family_of<type> {                         \
        static constexpr int value = family;                   \
    };                                                         \
    template <>                                                \
    struct OMfunc_family_of<type> : gd_render_family_of<type> {}
GD_RENDER_FAMILY(GDview_op, OM_FUNC_RENDER_VIEW);
GD_RENDER_FAMILY(GDview_image_op, OM_FUNC_RENDER_VIEW_IMAGE);
GD_RENDER_FAMILY(GDstate_int_op, OM_FUNC_RENDER_STATE_INT);
GD_RENDER_FAMILY(GDstate_float_op, OM_FUNC_RENDER_STATE_FLOAT);
GD_RENDER_FAMILY(GDstate_floats_op, OM_FUNC_RENDER_STATE_FLOATS);
GD_RENDER_FAMILY(GDstate_ints_op, OM_FUNC_RENDER_STATE_INTS);
GD_RENDER_FAMILY(GDstate_text_op, OM_FUNC_RENDER_STATE_TEXT);
GD_RENDER_FAMILY(GDstate_id_op, OM_FUNC_RENDER_STATE_ID);
GD_RENDER_FAMILY(GDstate_camera_op, OM_FUNC_RENDER_STATE_CAMERA);
GD_RENDER_FAMILY(GDstate_texture_op, OM_FUNC_RENDER_STATE_TEXTURE);
GD_RENDER_FAMILY(GDstate_viewport_op, OM_FUNC_RENDER_STATE_VIEWPORT);
GD_RENDER_FAMILY(GDstate_anchor_op, OM_FUNC_RENDER_STATE_ANCHOR);
GD_RENDER_FAMILY(GDstate_stereo_op, OM_FUNC_RENDER_STATE_STEREO);
GD_RENDER_FAMILY(GDprim_op, OM_FUNC_RENDER_PRIM);
GD_RENDER_FAMILY(GDgeom_free_op, OM_FUNC_RENDER_GEOM_FREE);
GD_RENDER_FAMILY(GDgeom_build_op, OM_FUNC_RENDER_GEOM_BUILD);
GD_RENDER_FAMILY(GDgeom_format_op, OM_FUNC_RENDER_GEOM_FORMAT);
#undef GD_RENDER_FAMILY

// Registers a renderer operation in the family of its type (the compiler checks the type).
template <typename Fn>
int GDadd_render_op(Fn fn, const char* name) {
    return OMadd_named_func_family(OMgeneric(fn), name, gd_render_family_of<Fn>::value);
}

// ---- the operations ----

struct GDrender_ops {
    // View operations.
    GDview_op view_available;
    GDview_op view_create;
    GDview_op view_clear;
    GDview_op view_transp_pass;
    GDview_op view_transp_sort;
    GDview_op view_accel;
    GDview_op view_accel2d;
    GDview_op view_swap1;
    GDview_op view_image_pass;
    GDview_op view_swap2;
    GDview_op view_refresh;
    GDview_op view_delete;
    GDview_op view_resize;
    GDview_op view_set_video_mode;
    GDview_op view_set_left_eye;
    GDview_op view_set_right_eye;
    GDview_image_op view_get_image;
    GDview_image_op view_put_image;
    // State operations.
    GDview_op state_create;
    GDview_op state_delete;
    GDview_op state_init;
    GDstate_floats_op state_concat_obj_matrix;
    GDstate_int_op state_set_backface_cull;
    GDstate_int_op state_set_depth_sort;
    GDstate_int_op state_set_jitter;
    GDstate_camera_op state_set_camera_attrs;
    GDstate_floats_op state_set_color;
    GDstate_floats_op state_set_highlight_colors;  // 6 floats
    GDstate_int_op state_set_draw_mode;
    GDstate_text_op state_set_font;
    GDstate_int_op state_set_line_width;
    GDstate_int_op state_set_line_style;
    GDstate_int_op state_set_line_aa;
    GDstate_float_op state_set_dir_pt_size;
    GDstate_id_op state_set_cmap;
    GDstate_int_op state_set_depth_cue;
    GDview_op state_set_lights;
    GDstate_floats_op state_set_material;  // 4 floats
    GDstate_ints_op state_set_mode;        // 5 ints
    GDstate_int_op state_set_mode_normals;
    GDstate_int_op state_set_mode_outline;
    GDstate_floats_op state_set_obj_matrix;
    GDstate_floats_op state_set_specular_color;
    GDstate_int_op state_set_subdiv;
    GDstate_texture_op state_set_texture;
    GDstate_float_op state_set_transparency;  // an opacity
    GDview_op state_update_matrix;
    GDstate_int_op state_set_drawable;
    GDstate_viewport_op state_set_viewport;
    GDstate_int_op state_set_vox_interp;
    GDstate_int_op state_set_ray_algo;
    GDstate_int_op state_set_ray_norm;
    GDstate_int_op state_set_blend_mode;
    GDstate_int_op state_set_fat_ray;
    GDstate_float_op state_set_sfp_absorb;
    GDstate_float_op state_set_sfp_emit;
    GDstate_anchor_op state_set_www_anchor;
    GDstate_stereo_op state_set_stereo_attrs;
    // 3D primitives.
    GDprim_op prim_3d_points;
    GDprim_op prim_3d_spheres;
    GDprim_op prim_3d_lines;
    GDprim_op prim_3d_polyline;
    GDprim_op prim_3d_polytri;
    GDprim_op prim_3d_tris;
    GDprim_op prim_3d_quads;
    GDprim_op prim_3d_volume;
    GDprim_op prim_3d_image;
    GDprim_op prim_3d_text;
    // 2D primitives.
    GDprim_op prim_2d_points;
    GDprim_op prim_2d_lines;
    GDprim_op prim_2d_polyline;
    GDprim_op prim_2d_polylines;
    GDprim_op prim_2d_polytri;
    GDprim_op prim_2d_tris;
    GDprim_op prim_2d_quads;
    GDprim_op prim_2d_polygons;
    GDprim_op prim_2d_image;
    GDprim_op prim_2d_image_tiled;
    GDprim_op prim_2d_text;
    // Geometry operations.
    GDprim_op geom_init;
    GDgeom_free_op geom_free;
    GDgeom_build_op geom_build;
    GDgeom_format_op geom_format;
    GDprim_op geom_gamma_correct;
    GDgeom_free_op vol_free;
};

// ---- the slot table ----

// How binding fetches a slot: view operations are reported when missing; state operations
// and the rest are looked up silently.
enum GDop_group : int {
    GD_OPS_VIEW = 0,
    GD_OPS_STATE = 1,
    GD_OPS_PRIM_3D = 2,
    GD_OPS_PRIM_2D = 3,
    GD_OPS_GEOM = 4,
};

struct GDrender_op_slot {
    const char* name;  // also the name of the view's function sub-element
    size_t offset;     // of the slot in GDrender_ops
    GDop_group group;
    int family;  // registry family of the slot's function type
    // Stores a function looked up in the slot's family (null empties the slot).
    void (*store)(GDrender_ops& ops, OMgeneric_func fn);
    // The slot's function, or null.
    OMgeneric_func (*load)(const GDrender_ops& ops);
};

namespace gd_ops_detail {
template <auto Member>
void store(GDrender_ops& ops, OMgeneric_func fn) {
    using Fn = std::remove_reference_t<decltype(ops.*Member)>;
    ops.*Member = reinterpret_cast<Fn>(fn);
}
template <auto Member>
OMgeneric_func load(const GDrender_ops& ops) {
    return ops.*Member ? OMgeneric(ops.*Member) : nullptr;
}
template <auto Member>
constexpr int family() {
    using Fn = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<GDrender_ops&>().*Member)>>;
    return gd_render_family_of<Fn>::value;
}
}  // namespace gd_ops_detail

#define GD_OP_SLOT(group, member)                                                      \
    GDrender_op_slot {                                                                 \
        #member, offsetof(GDrender_ops, member), group,                                \
            gd_ops_detail::family<&GDrender_ops::member>(),                            \
            &gd_ops_detail::store<&GDrender_ops::member>,                              \
            &gd_ops_detail::load<&GDrender_ops::member>                                \
    }

inline constexpr GDrender_op_slot GDrender_op_slots[] = {
    GD_OP_SLOT(GD_OPS_VIEW, view_available),
    GD_OP_SLOT(GD_OPS_VIEW, view_create),
    GD_OP_SLOT(GD_OPS_VIEW, view_clear),
    GD_OP_SLOT(GD_OPS_VIEW, view_transp_pass),
    GD_OP_SLOT(GD_OPS_VIEW, view_transp_sort),
    GD_OP_SLOT(GD_OPS_VIEW, view_accel),
    GD_OP_SLOT(GD_OPS_VIEW, view_accel2d),
    GD_OP_SLOT(GD_OPS_VIEW, view_swap1),
    GD_OP_SLOT(GD_OPS_VIEW, view_image_pass),
    GD_OP_SLOT(GD_OPS_VIEW, view_swap2),
    GD_OP_SLOT(GD_OPS_VIEW, view_refresh),
    GD_OP_SLOT(GD_OPS_VIEW, view_delete),
    GD_OP_SLOT(GD_OPS_VIEW, view_resize),
    GD_OP_SLOT(GD_OPS_VIEW, view_set_video_mode),
    GD_OP_SLOT(GD_OPS_VIEW, view_set_left_eye),
    GD_OP_SLOT(GD_OPS_VIEW, view_set_right_eye),
    GD_OP_SLOT(GD_OPS_VIEW, view_get_image),
    GD_OP_SLOT(GD_OPS_VIEW, view_put_image),
    GD_OP_SLOT(GD_OPS_STATE, state_create),
    GD_OP_SLOT(GD_OPS_STATE, state_delete),
    GD_OP_SLOT(GD_OPS_STATE, state_init),
    GD_OP_SLOT(GD_OPS_STATE, state_concat_obj_matrix),
    GD_OP_SLOT(GD_OPS_STATE, state_set_backface_cull),
    GD_OP_SLOT(GD_OPS_STATE, state_set_depth_sort),
    GD_OP_SLOT(GD_OPS_STATE, state_set_jitter),
    GD_OP_SLOT(GD_OPS_STATE, state_set_camera_attrs),
    GD_OP_SLOT(GD_OPS_STATE, state_set_color),
    GD_OP_SLOT(GD_OPS_STATE, state_set_highlight_colors),
    GD_OP_SLOT(GD_OPS_STATE, state_set_draw_mode),
    GD_OP_SLOT(GD_OPS_STATE, state_set_font),
    GD_OP_SLOT(GD_OPS_STATE, state_set_line_width),
    GD_OP_SLOT(GD_OPS_STATE, state_set_line_style),
    GD_OP_SLOT(GD_OPS_STATE, state_set_line_aa),
    GD_OP_SLOT(GD_OPS_STATE, state_set_dir_pt_size),
    GD_OP_SLOT(GD_OPS_STATE, state_set_cmap),
    GD_OP_SLOT(GD_OPS_STATE, state_set_depth_cue),
    GD_OP_SLOT(GD_OPS_STATE, state_set_lights),
    GD_OP_SLOT(GD_OPS_STATE, state_set_material),
    GD_OP_SLOT(GD_OPS_STATE, state_set_mode),
    GD_OP_SLOT(GD_OPS_STATE, state_set_mode_normals),
    GD_OP_SLOT(GD_OPS_STATE, state_set_mode_outline),
    GD_OP_SLOT(GD_OPS_STATE, state_set_obj_matrix),
    GD_OP_SLOT(GD_OPS_STATE, state_set_specular_color),
    GD_OP_SLOT(GD_OPS_STATE, state_set_subdiv),
    GD_OP_SLOT(GD_OPS_STATE, state_set_texture),
    GD_OP_SLOT(GD_OPS_STATE, state_set_transparency),
    GD_OP_SLOT(GD_OPS_STATE, state_update_matrix),
    GD_OP_SLOT(GD_OPS_STATE, state_set_drawable),
    GD_OP_SLOT(GD_OPS_STATE, state_set_viewport),
    GD_OP_SLOT(GD_OPS_STATE, state_set_vox_interp),
    GD_OP_SLOT(GD_OPS_STATE, state_set_ray_algo),
    GD_OP_SLOT(GD_OPS_STATE, state_set_ray_norm),
    GD_OP_SLOT(GD_OPS_STATE, state_set_blend_mode),
    GD_OP_SLOT(GD_OPS_STATE, state_set_fat_ray),
    GD_OP_SLOT(GD_OPS_STATE, state_set_sfp_absorb),
    GD_OP_SLOT(GD_OPS_STATE, state_set_sfp_emit),
    GD_OP_SLOT(GD_OPS_STATE, state_set_www_anchor),
    GD_OP_SLOT(GD_OPS_STATE, state_set_stereo_attrs),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_points),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_spheres),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_lines),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_polyline),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_polytri),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_tris),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_quads),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_volume),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_image),
    GD_OP_SLOT(GD_OPS_PRIM_3D, prim_3d_text),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_points),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_lines),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_polyline),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_polylines),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_polytri),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_tris),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_quads),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_polygons),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_image),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_image_tiled),
    GD_OP_SLOT(GD_OPS_PRIM_2D, prim_2d_text),
    GD_OP_SLOT(GD_OPS_GEOM, geom_init),
    GD_OP_SLOT(GD_OPS_GEOM, geom_free),
    GD_OP_SLOT(GD_OPS_GEOM, geom_build),
    GD_OP_SLOT(GD_OPS_GEOM, geom_format),
    GD_OP_SLOT(GD_OPS_GEOM, geom_gamma_correct),
    GD_OP_SLOT(GD_OPS_GEOM, vol_free),
};
#undef GD_OP_SLOT

inline constexpr int GD_RENDER_OP_COUNT =
    static_cast<int>(sizeof GDrender_op_slots / sizeof GDrender_op_slots[0]);
static_assert(GD_RENDER_OP_COUNT == 85, "a view binds 85 renderer operations");
static_assert(sizeof(GDrender_ops) == GD_RENDER_OP_COUNT * sizeof(OMgeneric_func),
              "every slot of GDrender_ops is in the slot table");

// The slot of that name, or null.
const GDrender_op_slot* GDrender_op_slot_named(const char* name);
