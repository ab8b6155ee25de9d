// The OpenGL renderer's record: its operations (each registered under its own name in the
// family of its slot, so that a view binding a name into a slot of another type is refused),
// what it draws, and its services. The state operations it has no OpenGL side for are the scene
// core's own; it offers no 3D images, volume release, geometry formats or gamma
// correction.
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/gl/gl_internal.h"

namespace {

GDrenderer make_record() {
    GDrenderer r = GDrenderer_named(GD_RENDERER_GL, "OpenGL");
    r.caps.textures_3d = true;
    r.caps.stereo = true;

    GD_RENDER_OP(r, view_available, GDgl_view_available);
    GD_RENDER_OP(r, view_create, GDgl_view_create);
    GD_RENDER_OP(r, view_clear, GDgl_view_clear);
    GD_RENDER_OP(r, view_transp_pass, GDgl_view_transp_pass);
    GD_RENDER_OP(r, view_transp_sort, GDgl_view_transp_sort);
    GD_RENDER_OP(r, view_accel, GDgl_view_accel);
    GD_RENDER_OP(r, view_accel2d, GDgl_view_accel2d);
    GD_RENDER_OP(r, view_swap1, GDgl_view_swap1);
    GD_RENDER_OP(r, view_image_pass, GDgl_view_image_pass);
    GD_RENDER_OP(r, view_swap2, GDgl_view_swap2);
    GD_RENDER_OP(r, view_refresh, GDgl_view_refresh);
    GD_RENDER_OP(r, view_delete, GDgl_view_delete);
    GD_RENDER_OP(r, view_resize, GDgl_view_resize);
    GD_RENDER_OP(r, view_set_video_mode, GDgl_view_set_video_mode);
    GD_RENDER_OP(r, view_set_left_eye, GDgl_view_set_left_eye);
    GD_RENDER_OP(r, view_set_right_eye, GDgl_view_set_right_eye);
    GD_RENDER_OP(r, view_get_image, GDgl_view_get_image);
    GD_RENDER_OP(r, view_put_image, GDgl_view_put_image);
    GD_RENDER_GET_BUFFERS(r, GDgl_view_get_buffers);
    GD_RENDER_OP(r, state_create, GDgl_state_create);
    GD_RENDER_OP(r, state_delete, GDgl_state_delete);
    GD_RENDER_OP(r, state_init, GDgl_state_init);
    GDrenderer_take_state_setters(r);
    GD_RENDER_OP(r, state_set_backface_cull, GDgl_set_backface_cull);
    GD_RENDER_OP(r, state_set_camera_attrs, GDgl_set_camera_attrs);
    GD_RENDER_OP(r, state_set_color, GDgl_set_color);
    GD_RENDER_OP(r, state_set_draw_mode, GDgl_set_draw_mode);
    GD_RENDER_OP(r, state_set_font, GDgl_set_font);
    GD_RENDER_OP(r, state_set_line_width, GDgl_set_line_width);
    GD_RENDER_OP(r, state_set_line_style, GDgl_set_line_style);
    GD_RENDER_OP(r, state_set_line_aa, GDgl_set_line_aa);
    GD_RENDER_OP(r, state_set_depth_cue, GDgl_set_depth_cue);
    GD_RENDER_OP(r, state_set_lights, GDgl_set_lights);
    GD_RENDER_OP(r, state_set_material, GDgl_set_material);
    GD_RENDER_OP(r, state_set_mode, GDgl_set_mode);
    GD_RENDER_OP(r, state_set_specular_color, GDgl_set_specular_color);
    GD_RENDER_OP(r, state_set_subdiv, GDstate_set_subdiv);
    GD_RENDER_OP(r, state_set_texture, GDgl_set_texture);
    GD_RENDER_OP(r, state_set_transparency, GDgl_set_transparency);
    GD_RENDER_OP(r, state_update_matrix, GDgl_update_matrix);
    GD_RENDER_OP(r, prim_3d_points, GDgl_points);
    GD_RENDER_OP(r, prim_3d_spheres, GDgl_spheres);
    GD_RENDER_OP(r, prim_3d_lines, GDgl_lines);
    GD_RENDER_OP(r, prim_3d_polyline, GDgl_polyline);
    GD_RENDER_OP(r, prim_3d_polytri, GDgl_polytri);
    GD_RENDER_OP(r, prim_3d_tris, GDgl_tris);
    GD_RENDER_OP(r, prim_3d_quads, GDgl_quads);
    GD_RENDER_OP(r, prim_3d_volume, GDgl_volume);
    GD_RENDER_OP(r, prim_3d_text, GDgl_text);
    GD_RENDER_OP(r, prim_2d_points, GDgl_2d_points);
    GD_RENDER_OP(r, prim_2d_lines, GDgl_2d_lines);
    GD_RENDER_OP(r, prim_2d_polyline, GDgl_2d_polyline);
    GD_RENDER_OP(r, prim_2d_polytri, GDgl_2d_polytri);
    GD_RENDER_OP(r, prim_2d_tris, GDgl_2d_tris);
    GD_RENDER_OP(r, prim_2d_quads, GDgl_2d_quads);
    GD_RENDER_OP(r, prim_2d_polygons, GDgl_2d_polygons);
    GD_RENDER_OP(r, prim_2d_image, GDgl_image);
    GD_RENDER_OP(r, prim_2d_image_tiled, GDgl_image_tiled);
    GD_RENDER_OP(r, prim_2d_text, GDgl_2d_text);
    GD_RENDER_OP(r, geom_init, GDgl_geom_init);
    GD_RENDER_OP(r, geom_free, GDgl_geom_free);
    GD_RENDER_OP(r, geom_build, GDgl_geom_build);

    r.services.context_problem = &GDgl_context_problem;
    return r;
}

}  // namespace

const GDrenderer& GDgl_renderer() {
    static const GDrenderer r = make_record();
    return r;
}

int OGLregister_tables() {
    int ok = GDrenderer_register(GDgl_renderer());
    // The polygon primitive under its own name, which no slot binds (a definition may name it).
    if (GDadd_render_op(&GDgl_polygons, "GDgl_polygons") != 1) ok = 0;
    return ok;
}
