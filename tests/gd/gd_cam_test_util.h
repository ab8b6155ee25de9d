// Shared by the tests of the render state, cameras, extents and transform chains: a view with a
// render state and a state stack whose state operations are the generic setters (as a renderer
// that binds them directly), a log for the tests' recording operations, and matrix helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

namespace cam_test {

// What the recording operations of a test were asked, in order.
inline std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

// Binds every state operation of the view to the generic setter of the same name.
inline void bind_generic_setters(GDrender_ops& op) {
    op.state_concat_obj_matrix = GDstate_concat_obj_matrix;
    op.state_set_backface_cull = GDstate_set_backface_cull;
    op.state_set_depth_sort = GDstate_set_depth_sort;
    op.state_set_jitter = GDstate_set_jitter;
    op.state_set_color = GDstate_set_color;
    op.state_set_highlight_colors = GDstate_set_highlight_colors;
    op.state_set_draw_mode = GDstate_set_draw_mode;
    op.state_set_font = GDstate_set_font;
    op.state_set_line_width = GDstate_set_line_width;
    op.state_set_line_style = GDstate_set_line_style;
    op.state_set_line_aa = GDstate_set_line_aa;
    op.state_set_dir_pt_size = GDstate_set_dir_pt_size;
    op.state_set_cmap = GDstate_set_cmap;
    op.state_set_depth_cue = GDstate_set_depth_cue;
    op.state_set_lights = GDstate_update_lights;
    op.state_set_material = GDstate_set_material;
    op.state_set_mode = GDstate_set_mode;
    op.state_set_mode_normals = GDstate_set_mode_normals;
    op.state_set_mode_outline = GDstate_set_mode_outline;
    op.state_set_obj_matrix = GDstate_set_obj_matrix;
    op.state_set_specular_color = GDstate_set_specular_color;
    op.state_set_subdiv = GDstate_set_subdiv;
    op.state_set_texture = GDstate_set_texture;
    op.state_set_transparency = GDstate_set_transparency;
    op.state_update_matrix = GDstate_update_matrix;
    op.state_set_drawable = GDstate_set_drawable;
    op.state_set_viewport = GDstate_set_viewport;
    op.state_set_vox_interp = GDstate_set_vox_interp;
    op.state_set_ray_algo = GDstate_set_ray_algo;
    op.state_set_ray_norm = GDstate_set_ray_norm;
    op.state_set_blend_mode = GDstate_set_blend_mode;
    op.state_set_fat_ray = GDstate_set_fat_ray;
    op.state_set_sfp_absorb = GDstate_set_sfp_absorb;
    op.state_set_sfp_emit = GDstate_set_sfp_emit;
    op.state_set_stereo_attrs = GDstate_set_stereo_attrs;
}

// A view record with a stack, a render state initialised through the generic setters and a
// window of the given size; reports are captured while it lives.
class StateView {
  public:
    explicit StateView(int width = 400, int height = 400) {
        view.id = OMnull_obj;
        view.upd_func = OMnull_obj;
        view.pick_ctrl = OMnull_obj;
        view.handle = OMnull_obj;
        view.mode = 1;
        bind_generic_setters(view.ops);
        window.width = width;
        window.height = height;
        view.window_info = &window;
        GDstack_create(&view);
        GDstate_create(&view);
        GDstate_init(&view);
        view.state->width = width;
        view.state->height = height;
        events().clear();
        ERRcapture_start();
    }
    ~StateView() {
        ERRcapture_stop();
        GDstate_delete(&view);
        GDstack_delete(&view);
    }
    StateView(const StateView&) = delete;
    StateView& operator=(const StateView&) = delete;

    GDstate& state() { return *view.state; }
    // Texts reported since the last call.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const ErrRecord& r : ERRcapture_stop()) out.push_back(r.routine + ": " + r.text);
        ERRcapture_start();
        return out;
    }

    GDview view{};
    GDwindow_info window{};
};

// True scale on for the view: 1.0 scale, uniform, and a screen of 1000 by 1000 pixels that
// measures 250 by 250 millimetres (a pixel is a quarter of a millimetre).
inline void enable_true_scale(StateView& v) {
    v.view.ts_enable = 1;
    v.view.ts_uniform = 1;
    v.view.ts_scale = 1;
    v.window.screen_width = v.window.screen_height = 1000;
    v.window.screen_width_mm = v.window.screen_height_mm = 250;
}

// A camera record with the initial values of a new camera and its matrices built.
inline void init_camera(GDcamera* c) {
    std::memset(c, 0, sizeof *c);
    c->id = OMnull_obj;
    c->upd_func = OMnull_obj;
    c->window[2] = c->window[3] = 1;
    c->mode = 1;
    c->norm_scale = 0.8f;
    c->norm_invisible = 1;
    c->jitter_scale = 1;
    c->pickable = 1;
    const float from[3] = {0, 0, 12}, up[3] = {0, 1, 0};
    std::memcpy(c->from, from, sizeof from);
    std::memcpy(c->up, up, sizeof up);
    c->scale = 1;
    c->front = -88;
    c->back = 112;
    c->fov = 45;
    c->wsize = 5;
    c->depth_front = 9;
    c->depth_back = 15;
    MATmat4_identity(c->orient);
    MATmat4_identity(c->project);
    MATmat4_identity(c->matrix);
    GDcamera_set_orient(c);
    GDcamera_set_project(c);
    GDcamera_set_matrix(c);
}

// p · m with the division by w.
inline std::vector<float> project(const float m[4][4], float x, float y, float z) {
    float q[4];
    for (int j = 0; j < 4; ++j) q[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
    return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
}

inline void expect_near3(const std::vector<float>& got, float x, float y, float z,
                         const std::string& what, float tol = 1e-5f) {
    ASSERT_EQ(got.size(), 3u) << what;
    EXPECT_NEAR(got[0], x, tol) << what << " x";
    EXPECT_NEAR(got[1], y, tol) << what << " y";
    EXPECT_NEAR(got[2], z, tol) << what << " z";
}

inline void expect_matrix(const float* got, const float* want, const std::string& what,
                          float tol = 1e-5f) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " element " << k;
}

inline bool all_finite(const float m[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m[i][j])) return false;
    return true;
}

}  // namespace cam_test
