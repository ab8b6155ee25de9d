// The renderer of new views: the hardware renderer (OpenGL) when its record is registered,
// hardware drawing is allowed and it can draw here (its context_problem service says none, and
// its first context, made when a view first needs one, did not fail), else the software
// renderer; "XP_DEFAULT_RENDERER" "SW" or "sw" asks for software.
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_view.h"

int GDsw_renderer_forced() {
    const char* forced = std::getenv("XP_DEFAULT_RENDERER");
    return forced && (std::strcmp(forced, "SW") == 0 || std::strcmp(forced, "sw") == 0) ? 1 : 0;
}

namespace {

// What is known of the OpenGL renderer here: -1 not asked yet, 0 it cannot draw, 1 its probe
// found nothing against it (and, once its first context is made, that it draws). The probe
// makes no context: the first view that needs one makes it and tells the outcome.
int g_gl_usable = -1;
bool g_gl_told = false;  // the line saying that the software renderer draws instead was written

void tell_software_draws(const GDrenderer* hw, const char* why) {
    if (g_gl_told) return;
    g_gl_told = true;
    ERRprint(2, "keltrova: %s is not available (%s); drawing with the software renderer\n",
             hw ? hw->name : "OpenGL", why);
}

void set_config_int(const char* path, int value) {
    const OMobj_id v = OMfind_str_subobj(OMtempl_obj, path, 0);
    if (!OMis_null_obj(v)) OMset_int_val(v, value);
}

}  // namespace

int GDgl_usable() {
    const GDrenderer* hw = GDrenderer_first_hardware();
    if (!GDhw_available() || !hw) return 0;
    const GDcontext_problem_fn probe = hw->services.context_problem;
    if (!probe) return 0;
    if (g_gl_usable < 0) {
        const char* why = probe();
        g_gl_usable = why ? 0 : 1;
        if (why) tell_software_draws(hw, why);
    }
    return g_gl_usable;
}

void GDgl_context_outcome(const char* why) {
    if (!why) {
        if (g_gl_usable < 0) g_gl_usable = 1;
        return;
    }
    const GDrenderer* hw = GDrenderer_first_hardware();
    g_gl_usable = 0;
    tell_software_draws(hw, why);
    // New views take the software renderer from now on, and OpenGL no longer counts as active.
    set_config_int("Keltrova.CONFIG.gd_gl_active", 0);
    const OMobj_id value = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
    int renderer = GD_RENDERER_SW;
    if (!OMis_null_obj(value) && OMget_int_val(value, &renderer) == 1 && hw &&
        renderer == hw->number)
        OMset_int_val(value, GD_RENDERER_SW);
}

void GDtest_forget_gl_probe() {
    g_gl_usable = -1;
    g_gl_told = false;
}

int GDdefault_renderer() {
    if (GDsw_renderer_forced() || !GDgl_usable()) return GD_RENDERER_SW;
    return GDrenderer_first_hardware()->number;
}

int GDchoose_default_renderer() {
    const OMobj_id value =
        OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
    if (OMis_null_obj(value)) return 0;
    const int renderer = GDdefault_renderer();
    // OpenGL counts as active only when it is known to work; with software forced it is not
    // tried at all.
    const OMobj_id active = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_gl_active", 0);
    if (!OMis_null_obj(active)) OMset_int_val(active, GDsw_renderer_forced() ? 0 : GDgl_usable());
    return OMset_int_val(value, renderer) == 1 ? 1 : 0;
}
