// The OpenGL renderer's operations by name, in four tables (views, render state, primitives,
// geometry), each registered in the family of its function type so that a view binding a name
// into a slot of another type is refused. The object definitions (templ_scene_gl.v) bind them.
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/gl/gl_internal.h"

namespace {

template <typename Fn>
void add(int& ok, Fn fn, const char* name) {
    if (GDadd_render_op(fn, name) != 1) ok = 0;
}

int view_table() {
    int ok = 1;
    add(ok, &GDgl_view_available, "GDgl_view_available");
    add(ok, &GDgl_view_create, "GDgl_view_create");
    add(ok, &GDgl_view_clear, "GDgl_view_clear");
    add(ok, &GDgl_view_transp_pass, "GDgl_view_transp_pass");
    add(ok, &GDgl_view_transp_sort, "GDgl_view_transp_sort");
    add(ok, &GDgl_view_image_pass, "GDgl_view_image_pass");
    add(ok, &GDgl_view_accel, "GDgl_view_accel");
    add(ok, &GDgl_view_accel2d, "GDgl_view_accel2d");
    add(ok, &GDgl_view_get_buffers, "GDgl_view_get_buffers");
    add(ok, &GDgl_view_get_image, "GDgl_view_get_image");
    add(ok, &GDgl_view_put_image, "GDgl_view_put_image");
    add(ok, &GDgl_view_swap1, "GDgl_view_swap1");
    add(ok, &GDgl_view_swap2, "GDgl_view_swap2");
    add(ok, &GDgl_view_refresh, "GDgl_view_refresh");
    add(ok, &GDgl_view_delete, "GDgl_view_delete");
    add(ok, &GDgl_view_resize, "GDgl_view_resize");
    add(ok, &GDgl_view_set_video_mode, "GDgl_view_set_video_mode");
    add(ok, &GDgl_view_set_left_eye, "GDgl_view_set_left_eye");
    add(ok, &GDgl_view_set_right_eye, "GDgl_view_set_right_eye");
    return ok;
}

// The seven GDstate_ entries are the scene core's own setters (the renderer reads their values
// while drawing); registering the same function under the same name again changes nothing.
int state_table() {
    int ok = 1;
    add(ok, &GDgl_state_create, "GDgl_state_create");
    add(ok, &GDgl_state_delete, "GDgl_state_delete");
    add(ok, &GDgl_state_init, "GDgl_state_init");
    add(ok, &GDgl_set_color, "GDgl_set_color");
    add(ok, &GDgl_set_material, "GDgl_set_material");
    add(ok, &GDgl_set_mode, "GDgl_set_mode");
    add(ok, &GDgl_set_texture, "GDgl_set_texture");
    add(ok, &GDgl_set_depth_cue, "GDgl_set_depth_cue");
    add(ok, &GDgl_set_font, "GDgl_set_font");
    add(ok, &GDgl_set_line_width, "GDgl_set_line_width");
    add(ok, &GDgl_set_line_style, "GDgl_set_line_style");
    add(ok, &GDgl_set_line_aa, "GDgl_set_line_aa");
    add(ok, &GDgl_set_transparency, "GDgl_set_transparency");
    add(ok, &GDgl_update_matrix, "GDgl_update_matrix");
    add(ok, &GDgl_set_specular_color, "GDgl_set_specular_color");
    add(ok, &GDgl_set_backface_cull, "GDgl_set_backface_cull");
    add(ok, &GDstate_set_depth_sort, "GDstate_set_depth_sort");
    add(ok, &GDgl_set_draw_mode, "GDgl_set_draw_mode");
    add(ok, &GDstate_set_jitter, "GDstate_set_jitter");
    add(ok, &GDstate_set_vox_interp, "GDstate_set_vox_interp");
    add(ok, &GDstate_set_blend_mode, "GDstate_set_blend_mode");
    add(ok, &GDgl_set_camera_attrs, "GDgl_set_camera_attrs");
    add(ok, &GDgl_set_lights, "GDgl_set_lights");
    add(ok, &GDstate_set_dir_pt_size, "GDstate_set_dir_pt_size");
    add(ok, &GDstate_set_subdiv, "GDstate_set_subdiv");
    add(ok, &GDstate_set_stereo_attrs, "GDstate_set_stereo_attrs");
    return ok;
}

int primitive_table() {
    int ok = 1;
    add(ok, &GDgl_points, "GDgl_points");
    add(ok, &GDgl_lines, "GDgl_lines");
    add(ok, &GDgl_polyline, "GDgl_polyline");
    add(ok, &GDgl_polytri, "GDgl_polytri");
    add(ok, &GDgl_tris, "GDgl_tris");
    add(ok, &GDgl_quads, "GDgl_quads");
    add(ok, &GDgl_spheres, "GDgl_spheres");
    add(ok, &GDgl_text, "GDgl_text");
    add(ok, &GDgl_volume, "GDgl_volume");
    add(ok, &GDgl_polygons, "GDgl_polygons");
    add(ok, &GDgl_2d_text, "GDgl_2d_text");
    add(ok, &GDgl_2d_points, "GDgl_2d_points");
    add(ok, &GDgl_2d_lines, "GDgl_2d_lines");
    add(ok, &GDgl_2d_polyline, "GDgl_2d_polyline");
    add(ok, &GDgl_2d_polytri, "GDgl_2d_polytri");
    add(ok, &GDgl_2d_tris, "GDgl_2d_tris");
    add(ok, &GDgl_2d_quads, "GDgl_2d_quads");
    add(ok, &GDgl_2d_polygons, "GDgl_2d_polygons");
    add(ok, &GDgl_image, "GDgl_image");
    return ok;
}

int geometry_table() {
    int ok = 1;
    add(ok, &GDgl_geom_init, "GDgl_geom_init");
    add(ok, &GDgl_geom_build, "GDgl_geom_build");
    add(ok, &GDgl_geom_free, "GDgl_geom_free");
    return ok;
}

}  // namespace

int OGLregister_tables() {
    int ok = view_table();
    if (state_table() != 1) ok = 0;
    if (primitive_table() != 1) ok = 0;
    if (geometry_table() != 1) ok = 0;
    return ok;
}
