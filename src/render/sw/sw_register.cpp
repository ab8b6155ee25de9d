// Start-up registration of the software renderer: its record (operations, capabilities and the
// drawing services other subsystems use whatever renderer a view has), and the default-renderer
// choice of "XP_DEFAULT_RENDERER".
#include <iterator>

#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_internal.h"

namespace {

// The state operations that need nothing of the renderer are the scene core's own; it offers
// no line antialiasing, subdivision, anchors, separate triangles and quadrilaterals, 3D images,
// geometry formats or gamma correction.
GDrenderer make_record() {
    GDrenderer r = GDrenderer_named(GD_RENDERER_SW, "software");
    r.caps.hardware = false;
    r.caps.composites_volumes = true;
    r.caps.swap_after_put_image = true;
    r.caps.stereo = true;

    GD_RENDER_OP(r, view_available, GDsw_view_available);
    GD_RENDER_OP(r, view_create, GDsw_view_create);
    GD_RENDER_OP(r, view_clear, GDsw_view_clear);
    GD_RENDER_OP(r, view_transp_pass, GDsw_view_transp_pass);
    GD_RENDER_OP(r, view_transp_sort, GDsw_view_transp_sort);
    GD_RENDER_OP(r, view_accel, GDsw_view_accel);
    GD_RENDER_OP(r, view_accel2d, GDsw_view_accel2d);
    GD_RENDER_OP(r, view_swap1, GDsw_view_swap1);
    GD_RENDER_OP(r, view_image_pass, GDsw_view_image_pass);
    GD_RENDER_OP(r, view_swap2, GDsw_view_swap2);
    GD_RENDER_OP(r, view_refresh, GDsw_view_refresh);
    GD_RENDER_OP(r, view_delete, GDsw_view_delete);
    GD_RENDER_OP(r, view_resize, GDsw_view_resize);
    GD_RENDER_OP(r, view_set_video_mode, GDsw_view_set_video_mode);
    GD_RENDER_OP(r, view_set_left_eye, GDsw_view_set_left_eye);
    GD_RENDER_OP(r, view_set_right_eye, GDsw_view_set_right_eye);
    GD_RENDER_OP(r, view_get_image, GDsw_view_get_image);
    GD_RENDER_OP(r, view_put_image, GDsw_view_put_image);
    GD_RENDER_GET_BUFFERS(r, GDsw_view_get_buffers);

    GD_RENDER_OP(r, state_create, GDsw_state_create);
    GD_RENDER_OP(r, state_delete, GDsw_state_delete);
    GD_RENDER_OP(r, state_init, GDsw_state_init);
    GDrenderer_take_state_setters(r);
    GD_RENDER_OP(r, state_set_backface_cull, GDstate_set_backface_cull);
    GD_RENDER_OP(r, state_set_camera_attrs, GDsw_set_camera_attrs);
    GD_RENDER_OP(r, state_set_color, GDstate_set_color);
    GD_RENDER_OP(r, state_set_draw_mode, GDstate_set_draw_mode);
    GD_RENDER_OP(r, state_set_font, GDstate_set_font);
    GD_RENDER_OP(r, state_set_line_width, GDstate_set_line_width);
    GD_RENDER_OP(r, state_set_line_style, GDstate_set_line_style);
    GD_RENDER_OP(r, state_set_depth_cue, GDstate_set_depth_cue);
    GD_RENDER_OP(r, state_set_lights, GDsw_set_lights);
    GD_RENDER_OP(r, state_set_material, GDstate_set_material);
    GD_RENDER_OP(r, state_set_mode, GDstate_set_mode);
    GD_RENDER_OP(r, state_set_specular_color, GDstate_set_specular_color);
    GD_RENDER_OP(r, state_set_texture, GDstate_set_texture);
    GD_RENDER_OP(r, state_set_transparency, GDstate_set_transparency);
    GD_RENDER_OP(r, state_update_matrix, GDstate_update_matrix);

    GD_RENDER_OP(r, prim_3d_points, GDsw_points);
    GD_RENDER_OP(r, prim_3d_spheres, GDsw_spheres);
    GD_RENDER_OP(r, prim_3d_lines, GDsw_lines);
    GD_RENDER_OP(r, prim_3d_polyline, GDsw_polyline);
    GD_RENDER_OP(r, prim_3d_polytri, GDsw_polytri);
    GD_RENDER_OP(r, prim_3d_volume, GDsw_volume);
    GD_RENDER_OP(r, prim_3d_text, GDsw_text);
    GD_RENDER_OP(r, prim_2d_points, GDsw_2d_points);
    GD_RENDER_OP(r, prim_2d_lines, GDsw_2d_lines);
    GD_RENDER_OP(r, prim_2d_polyline, GDsw_2d_polyline);
    GD_RENDER_OP(r, prim_2d_polylines, GDsw_2d_polylines);
    GD_RENDER_OP(r, prim_2d_polytri, GDsw_2d_polytri);
    GD_RENDER_OP(r, prim_2d_polygons, GDsw_2d_polygons);
    GD_RENDER_OP(r, prim_2d_image, GDsw_image);
    GD_RENDER_OP(r, prim_2d_image_tiled, GDsw_image_tiled);
    GD_RENDER_OP(r, prim_2d_text, GDsw_2d_text);

    GD_RENDER_OP(r, geom_init, GDsw_geom_init);
    GD_RENDER_OP(r, geom_free, GDsw_geom_free);
    GD_RENDER_OP(r, geom_build, GDsw_geom_build);
    GD_RENDER_OP(r, vol_free, GDsw_volume_free);

    r.services.dc_lines = &GDsw_dc_lines;
    r.services.dc_polyline = &GDsw_dc_polyline;
    r.services.dc_polygon = &GDsw_dc_polygon;
    r.services.text_extents = &GDsw_text_extents;
    r.services.camera_setup = &GDsw_camera_setup;
    return r;
}

// The ray caster's two operations: its own start-up stage registers them as well.
constexpr const char* kVolumeSlots[] = {"prim_3d_volume", "vol_free"};

}  // namespace

const GDrenderer& GDsw_renderer() {
    static const GDrenderer r = make_record();
    return r;
}

int GDsw_register_funcs() {
    int ok = GDrenderer_register(GDsw_renderer());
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

int GDsw_volume_register_funcs() {
    return GDrenderer_register_slots(GDsw_renderer(), kVolumeSlots,
                                     static_cast<int>(std::size(kVolumeSlots)));
}
