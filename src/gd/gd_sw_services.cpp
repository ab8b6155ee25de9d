// What the scene core needs of the software renderer before that renderer exists: its camera
// set-up, which the view pick and the interaction code use to get the software renderer's view
// matrix, and its mapping of normalised device coordinates to window pixels.
#include <cmath>
#include <cstdint>

#include "src/gd/gd_camera.h"
#include "src/gd/gd_services.h"
#include "src/gd/gd_state.h"
#include "src/gd/gd_view.h"

void GDsw_set_camera_attrs(GDview* view, GDcamera* camera) {
    if (!view || !view->state || !camera) return;
    GDstate* s = view->state;
    if (camera->depth_cue) GDstate_set_depth_cue(view, 1);
    GDstate_set_depth_sort(view, camera->depth_sort);
    GDstate_view_matrix(view, camera, !view->ts_enable, s->view_matrix);
    s->jitter_scale = camera->jitter_scale;
    s->depth_cue_values[0] = 1.0f;
    s->depth_cue_values[1] = camera->depth_scale;
    s->depth_cue_values[2] = 1.0f - GDcamera_norm_depth(camera, camera->depth_front);
    s->depth_cue_values[3] = 1.0f - GDcamera_norm_depth(camera, camera->depth_back);
}

namespace {

// trunc(size × ndc), held to a range where the sums below cannot overflow; NaN gives 0.
int64_t scaled(int size, float ndc) {
    const double v = std::trunc(static_cast<double>(size) * static_cast<double>(ndc));
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 1e15;
    return static_cast<int64_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

// The low 16 bits, as the pixel arrays hold them.
int16_t low16(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xffffu));
}

}  // namespace

void GDsw_ndc_to_pixels_2d(int npoints, const float* ndc, int16_t* out, int x0, int y0, int w,
                           int h) {
    if (npoints <= 0 || !ndc || !out) return;
    for (int i = 0; i < npoints; ++i) {
        const int64_t px = x0 + ((w + scaled(w, ndc[2 * i])) >> 1);
        const int64_t py = y0 + ((h - scaled(h, ndc[2 * i + 1])) >> 1);
        out[2 * i] = low16(px);
        out[2 * i + 1] = low16(py);
    }
}
