// The camera set-up that picking and screen mapping run whatever renderer draws a view (the
// view matrix, jitter and depth cue of the render state, in the software renderer's way, with
// the renderer's own part through its services), and the mapping of normalised device
// coordinates to window pixels.
#include <cmath>
#include <cstdint>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"

int GDsw_set_camera_attrs(GDrender_view* view, GDcamera* camera) {
    if (!view || !view->state || !camera) return 0;
    GDstate* s = view->state;
    if (camera->depth_cue) GDstate_set_depth_cue(view, 1);
    GDstate_set_depth_sort(view, camera->depth_sort);
    GDstate_view_matrix(view, camera, !view->ts_enable, s->view_matrix);
    s->jitter_scale = camera->jitter_scale;

    // The projection near the centre of the view volume, read backwards: one device unit along
    // x and along z as steps in the scene give the jitter unit, the device's z axis the
    // direction towards the viewer. A pixel is 2 / width device units along x; the same step
    // in the scene taken along the view is x_len / z_len device units of depth for each device
    // unit along x. The depth buffer's offset moves depths near the volume's centre by the
    // unit itself.
    Matr4 q, inv;
    MATmat4_sample_perspect(q, s->view_matrix);
    MATmat4_inverse(inv, q);
    const float x_len = std::sqrt(inv[0][0] * inv[0][0] + inv[0][1] * inv[0][1] + inv[0][2] * inv[0][2]);
    const float z_len = std::sqrt(inv[2][0] * inv[2][0] + inv[2][1] * inv[2][1] + inv[2][2] * inv[2][2]);
    const float pixel = s->width > 0 ? 2.0f / static_cast<float>(s->width) : 0.0f;
    s->jitter_unit = z_len > 0.0f && std::isfinite(x_len / z_len)
                         ? GD_DEPTH_STEP_PIXELS * pixel * (x_len / z_len) * camera->jitter_scale
                         : 0.0f;

    s->depth_cue_values[0] = 1.0f;
    s->depth_cue_values[1] = camera->depth_scale;
    s->depth_cue_values[2] = 1.0f - GDcamera_norm_depth(camera, camera->depth_front);
    s->depth_cue_values[3] = 1.0f - GDcamera_norm_depth(camera, camera->depth_back);

    // What the renderer keeps of the camera in its own record is its business: a view drawn by
    // another renderer (OpenGL, being picked) changes only the shared fields above.
    if (const GDrenderer* r = GDrenderer_find(view->renderer))
        if (r->services.camera_setup) r->services.camera_setup(view, camera);
    return 1;
}

namespace {

// trunc(size × ndc), held to a range where the sums below cannot overflow; NaN gives 0.
int64_t scaled(int size, float ndc) {
    const double v = std::trunc(static_cast<double>(size) * static_cast<double>(ndc));
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 1e15;
    return static_cast<int64_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

// Pixel arrays hold 16 bits: a position beyond them is held at the nearest one they can hold,
// so that a vertex far outside the window stays on its side of it instead of wrapping around
// to the other.
int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

void GDsw_ndc_to_pixels_2d(int npoints, const float* ndc, int16_t* out, int x0, int y0, int w,
                           int h) {
    if (npoints <= 0 || !ndc || !out) return;
    for (int i = 0; i < npoints; ++i) {
        const int64_t px = x0 + ((w + scaled(w, ndc[2 * i])) >> 1);
        const int64_t py = y0 + ((h - scaled(h, ndc[2 * i + 1])) >> 1);
        out[2 * i] = clamp16(px);
        out[2 * i + 1] = clamp16(py);
    }
}
