// The renderer of new views: the hardware renderer (OpenGL) when its record is registered,
// hardware drawing is allowed and it can draw here (its context_problem service says none),
// else the software renderer;
// "XP_DEFAULT_RENDERER" "SW" or "sw" asks for software.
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

// What the OpenGL renderer's probe answered: -1 not asked yet, 0 no context, 1 usable. The
// probe makes a context, which costs time: it is asked once per process, and only when the
// answer can matter.
int g_gl_usable = -1;

}  // namespace

int GDgl_usable() {
    const GDrenderer* hw = GDrenderer_first_hardware();
    if (!GDhw_available() || !hw) return 0;
    const GDcontext_problem_fn probe = hw->services.context_problem;
    if (!probe) return 0;
    if (g_gl_usable < 0) {
        const char* why = probe();
        g_gl_usable = why ? 0 : 1;
        if (why)
            ERRprint(2, "keltrova: %s is not available (%s); drawing with the software renderer\n",
                     hw->name, why);
    }
    return g_gl_usable;
}

void GDtest_forget_gl_probe() {
    g_gl_usable = -1;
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
