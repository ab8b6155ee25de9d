// The view object's settings as the view editor reads and writes them, the clock of the
// trackball timing, the renderers' configuration report, whole-image transfer, and true scale.
#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_attr_table.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_view.h"
#include "src/gd/scene/gd_window_info.h"

// ---- accessors, generated from the view's list in gd_attr_table.h ----

#define GD_VIEW_FUNCS(...) GD_ATTR_FUNCS(GDview, view, __VA_ARGS__)
GD_VIEW_ATTRS(GD_VIEW_FUNCS)
#undef GD_VIEW_FUNCS

// ---- clock ----

namespace {

// Milliseconds of a clock that never goes back, as the trackball's frame timing needs.
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool g_have_start = false;
int64_t g_start_ms = 0;

}  // namespace

int GDview_get_time(int kind, void* out) {
    const int64_t now = now_ms();
    switch (kind) {
        case 0:
            if (out) *static_cast<double*>(out) = static_cast<double>(now) / 1000.0;
            return 0;
        case 1:
            // A 32-bit tick count, wrapping as such counts do.
            if (out) *static_cast<int*>(out) = static_cast<int>(static_cast<uint32_t>(now));
            return 0;
        case 2:
            if (!g_have_start) {
                g_have_start = true;
                g_start_ms = now;
            }
            if (out) *static_cast<double*>(out) = static_cast<double>(now - g_start_ms) / 1000.0;
            return 0;
        case 3:
            g_have_start = true;
            g_start_ms = now;
            if (out) *static_cast<double*>(out) = 0.0;
            return 0;
        default:
            ERRerror("GDview_get_time", 0, ERR_ERROR, "Time requested in unknown units");
            return 1;
    }
}

// ---- configuration report and images ----

int GDview_set_config_flags(GDrender_view* view, int first, int second, int third, int fourth) {
    if (!view) return 0;
    const int flags =
        (first ? 0x1 : 0) | (second ? 0x2 : 0) | (third ? 0x4 : 0) | (fourth ? 0x8 : 0);
    int current = 0;
    if (!GDget_int_val(view->id, "config_flags", &current)) return 0;
    if (current != flags) GDset_int_val(view->id, "config_flags", flags);
    return 1;
}

namespace {

// The animation's image capture asks any view; a renderer without images (VRML) is told once
// per call, and the caller's image is left empty rather than holding whatever it held.
int no_image_op(GDview* view, GDimage* image, const char* routine) {
    if (image) {
        image->pixels = nullptr;
        image->width = 0;
        image->height = 0;
    }
    char path[512];
    const char* name = view ? OMret_obj_path(view->id, path, sizeof path) : nullptr;
    ERRerror(routine, 1, ERR_ERROR, "the renderer of view %s does not transfer images",
             name ? name : "(none)");
    return 0;
}

}  // namespace

int GDview_get_image(GDview* view, GDimage* image) {
    if (!view || !view->ops.view_get_image) return no_image_op(view, image, "GDview_get_image");
    return view->ops.view_get_image(view, image);
}

int GDview_put_image(GDview* view, GDimage* image) {
    if (!view || !view->ops.view_put_image) return no_image_op(view, nullptr, "GDview_put_image");
    const int r = view->ops.view_put_image(view, image);
    if (GDview_renderer_caps(view).swap_after_put_image &&
        (view->flags & (GD_VIEW_HAS_2D | GD_VIEW_SPACE_3D)) && view->ops.view_swap2)
        view->ops.view_swap2(view);
    return r;
}

// ---- true scale ----

int GDview_update_true_scale(GDview* view) {
    if (!view) return 0;
    const OMobj_id id = view->id;
    int iv = 0;
    float fv = 0.0f;
    if (GDget_newint_val(id, "ts_enable", &view->ts_enable_seq, &iv)) {
        view->ts_enable = iv;
        view->ts_changed = 1;
    }
    if (GDget_newint_val(id, "ts_uniform", &view->ts_uniform_seq, &iv)) {
        view->ts_uniform = iv;
        if (view->ts_enable) view->ts_changed = 1;
    }
    struct FloatValue {
        const char* name;
        unsigned* stamp;
        float* field;
    };
    const FloatValue floats[] = {
        {"ts_scale", &view->ts_scale_seq, &view->ts_scale},
        {"ts_yscale", &view->ts_yscale_seq, &view->ts_yscale},
        {"ts_xorig", &view->ts_xorig_seq, &view->ts_xorig},
        {"ts_yorig", &view->ts_yorig_seq, &view->ts_yorig},
    };
    for (const FloatValue& f : floats)
        if (GDget_newfloat_val(id, f.name, f.stamp, &fv)) {
            *f.field = fv;
            if (view->ts_enable) view->ts_changed = 1;
        }
    return 1;
}

namespace {

bool usable(double d) {
    return std::isfinite(d) && d != 0.0;
}

}  // namespace

int GDview_apply_true_scale(GDview* view, GDcamera* camera, float* m16) {
    if (!view || !view->ts_enable || !camera || !m16) return 0;
    const GDwindow_info* w = view->window_info;
    double width = 0.0;
    double height = 0.0;
    if (w) {
        if (GDview_renderer_caps(view).page_output) {
            // The whole page.
            width = w->screen_width_mm * 0.1;
            height = w->screen_height_mm * 0.1;
        } else if (w->screen_width > 0 && w->screen_height > 0) {
            width = (camera->pixel_window[2] - camera->pixel_window[0]) / (w->screen_width * 10.0) *
                    w->screen_width_mm;
            height = (camera->pixel_window[3] - camera->pixel_window[1]) /
                     (w->screen_height * 10.0) * w->screen_height_mm;
        }
    }
    const double ts_x = view->ts_scale;
    const double ts_y = view->ts_uniform ? view->ts_scale : view->ts_yscale;
    const double den_x = ts_x * width;
    const double den_y = ts_y * height;
    if (!usable(den_x) || !usable(den_y)) {
        // Without the screen's size, with an empty camera window or a zero scale the factors
        // would be infinite: the picture is left at its ordinary scale, and the user is told
        // once until true scale works again.
        if (!view->ts_told) {
            view->ts_told = 1;
            char path[512];
            const char* name = OMret_obj_path(view->id, path, sizeof path);
            ERRerror("GDview_apply_true_scale", 1, ERR_WARNING,
                     "True scale not applied to view %s: the screen size, the camera's window "
                     "or the scale is zero",
                     name ? name : "(unnamed)");
        }
        return 0;
    }
    view->ts_told = 0;
    const float sx = static_cast<float>(2.0 * camera->wsize / den_x);
    const float sy = static_cast<float>(2.0 * camera->wsize / den_y);
    Matr4 scale;
    MATmat4_scale(scale, sx, sy, 1.0f);
    scale[3][0] += -(sx * view->ts_xorig) - 5.0f;
    scale[3][1] += -(sy * view->ts_yorig) - 5.0f;
    auto* m = reinterpret_cast<float(*)[4]>(m16);
    MATmat4_multiply(scale, m, m);
    return 1;
}
