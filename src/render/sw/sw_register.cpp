// Start-up registration of the software renderer: its view, state and primitive operations by
// name (the renderer's object definitions bind them into views on renderer 0), the drawing
// services other subsystems reach by name, and the default-renderer choice of
// "XP_DEFAULT_RENDERER".
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_internal.h"

namespace {

// The camera set-up gives no result; the state table's slot expects one.
int set_camera_attrs(GDview* view, GDcamera* camera) {
    GDsw_set_camera_attrs(view, camera);
    return 1;
}

template <typename Fn>
void add(int& ok, Fn fn, const char* name) {
    if (GDadd_render_op(fn, name) != 1) ok = 0;
}

int register_view_table() {
    int ok = 1;
    add(ok, &GDsw_view_transp_pass, "GDsw_view_transp_pass");
    add(ok, &GDsw_view_transp_sort, "GDsw_view_transp_sort");
    add(ok, &GDsw_view_accel, "GDsw_view_accel");
    add(ok, &GDsw_view_available, "GDsw_view_available");
    add(ok, &GDsw_view_create, "GDsw_view_create");
    add(ok, &GDsw_view_clear, "GDsw_view_clear");
    add(ok, &GDsw_view_swap1, "GDsw_view_swap1");
    add(ok, &GDsw_view_image_pass, "GDsw_view_image_pass");
    add(ok, &GDsw_view_accel2d, "GDsw_view_accel2d");
    add(ok, &GDsw_view_swap2, "GDsw_view_swap2");
    add(ok, &GDsw_view_refresh, "GDsw_view_refresh");
    add(ok, &GDsw_view_delete, "GDsw_view_delete");
    add(ok, &GDsw_view_resize, "GDsw_view_resize");
    add(ok, &GDsw_view_get_buffers, "GDsw_view_get_buffers");
    add(ok, &GDsw_view_set_video_mode, "GDsw_view_set_video_mode");
    add(ok, &GDsw_view_set_left_eye, "GDsw_view_set_left_eye");
    add(ok, &GDsw_view_set_right_eye, "GDsw_view_set_right_eye");
    add(ok, &GDsw_view_get_image, "GDsw_view_get_image");
    add(ok, &GDsw_view_put_image, "GDsw_view_put_image");
    return ok;
}

int register_state_table() {
    int ok = 1;
    add(ok, &GDsw_state_create, "GDsw_state_create");
    add(ok, &GDsw_state_delete, "GDsw_state_delete");
    add(ok, &GDsw_state_init, "GDsw_state_init");
    add(ok, &GDstate_concat_obj_matrix, "GDstate_concat_obj_matrix");
    add(ok, &GDstate_set_backface_cull, "GDstate_set_backface_cull");
    add(ok, &GDstate_set_depth_sort, "GDstate_set_depth_sort");
    add(ok, &GDstate_set_vox_interp, "GDstate_set_vox_interp");
    add(ok, &GDstate_set_ray_algo, "GDstate_set_ray_algo");
    add(ok, &GDstate_set_ray_norm, "GDstate_set_ray_norm");
    add(ok, &GDstate_set_blend_mode, "GDstate_set_blend_mode");
    add(ok, &GDstate_set_fat_ray, "GDstate_set_fat_ray");
    add(ok, &GDstate_set_sfp_absorb, "GDstate_set_sfp_absorb");
    add(ok, &GDstate_set_sfp_emit, "GDstate_set_sfp_emit");
    add(ok, &set_camera_attrs, "GDsw_set_camera_attrs");
    add(ok, &GDstate_set_color, "GDstate_set_color");
    add(ok, &GDstate_set_highlight_colors, "GDstate_set_highlight_colors");
    add(ok, &GDstate_set_draw_mode, "GDstate_set_draw_mode");
    add(ok, &GDstate_set_font, "GDstate_set_font");
    add(ok, &GDstate_set_line_width, "GDstate_set_line_width");
    add(ok, &GDstate_set_line_style, "GDstate_set_line_style");
    add(ok, &GDstate_set_dir_pt_size, "GDstate_set_dir_pt_size");
    add(ok, &GDstate_set_jitter, "GDstate_set_jitter");
    add(ok, &GDstate_set_cmap, "GDstate_set_cmap");
    add(ok, &GDstate_set_depth_cue, "GDstate_set_depth_cue");
    add(ok, &GDsw_set_lights, "GDsw_set_lights");
    add(ok, &GDstate_set_material, "GDstate_set_material");
    add(ok, &GDstate_set_mode, "GDstate_set_mode");
    add(ok, &GDstate_set_mode_normals, "GDstate_set_mode_normals");
    add(ok, &GDstate_set_mode_outline, "GDstate_set_mode_outline");
    add(ok, &GDstate_set_obj_matrix, "GDstate_set_obj_matrix");
    add(ok, &GDstate_set_specular_color, "GDstate_set_specular_color");
    add(ok, &GDstate_set_texture, "GDstate_set_texture");
    add(ok, &GDstate_set_transparency, "GDstate_set_transparency");
    add(ok, &GDstate_update_matrix, "GDstate_update_matrix");
    add(ok, &GDstate_set_drawable, "GDstate_set_drawable");
    add(ok, &GDstate_set_viewport, "GDstate_set_viewport");
    add(ok, &GDstate_set_stereo_attrs, "GDstate_set_stereo_attrs");
    return ok;
}

int register_primitive_table() {
    int ok = 1;
    add(ok, &GDsw_points, "GDsw_points");
    add(ok, &GDsw_lines, "GDsw_lines");
    add(ok, &GDsw_polyline, "GDsw_polyline");
    add(ok, &GDsw_polytri, "GDsw_polytri");
    add(ok, &GDsw_spheres, "GDsw_spheres");
    add(ok, &GDsw_image, "GDsw_image");
    add(ok, &GDsw_image_tiled, "GDsw_image_tiled");
    add(ok, &GDsw_text, "GDsw_text");
    add(ok, &GDsw_2d_text, "GDsw_2d_text");
    add(ok, &GDsw_2d_points, "GDsw_2d_points");
    add(ok, &GDsw_2d_lines, "GDsw_2d_lines");
    add(ok, &GDsw_2d_polyline, "GDsw_2d_polyline");
    add(ok, &GDsw_2d_polylines, "GDsw_2d_polylines");
    add(ok, &GDsw_2d_polytri, "GDsw_2d_polytri");
    add(ok, &GDsw_2d_polygons, "GDsw_2d_polygons");
    add(ok, &GDsw_geom_init, "GDsw_geom_init");
    add(ok, &GDsw_geom_build, "GDsw_geom_build");
    add(ok, &GDsw_geom_free, "GDsw_geom_free");
    return ok;
}

// The drawing services the scene core, the interaction modules and the colour-map editor reach
// by name, whatever renderer their view uses.
int register_services() {
    int ok = 1;
    if (OMadd_named_func(&GDsw_dc_lines, "GDsw_dc_lines") != 1) ok = 0;
    if (OMadd_named_func(&GDsw_dc_polyline, "GDsw_dc_polyline") != 1) ok = 0;
    if (OMadd_named_func(&GDsw_dc_polygon, "GDsw_dc_polygon") != 1) ok = 0;
    if (OMadd_named_func(&GDsw_text_extents, "GDsw_text_extents") != 1) ok = 0;
    return ok;
}

}  // namespace

int GDsw_register_funcs() {
    int ok = register_view_table();
    if (register_state_table() != 1) ok = 0;
    if (register_primitive_table() != 1) ok = 0;
    if (register_services() != 1) ok = 0;
    // Asked for by the environment: new views take the software renderer. A configuration
    // value that is not there yet is not made here; the choice after the definitions are loaded
    // applies the same rule.
    if (GDsw_renderer_forced()) {
        const OMobj_id value =
            OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
        if (!OMis_null_obj(value)) OMset_int_val(value, GD_RENDERER_SW);
    }
    return ok;
}
