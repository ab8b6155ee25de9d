// The renderer of new views: OpenGL when its functions are registered and hardware drawing is
// allowed, else the software renderer; "XP_DEFAULT_RENDERER" "SW" or "sw" asks for software.
#include <cstdlib>
#include <cstring>

#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "src/gd/gd_render_ops.h"
#include "src/gd/gd_view.h"

int GDsw_renderer_forced() {
    const char* forced = std::getenv("XP_DEFAULT_RENDERER");
    return forced && (std::strcmp(forced, "SW") == 0 || std::strcmp(forced, "sw") == 0) ? 1 : 0;
}

int GDdefault_renderer() {
    if (GDsw_renderer_forced()) return GD_RENDERER_SW;
    if (GDhw_available() && OMname_to_func("GDgl_view_available")) return GD_RENDERER_GL;
    return GD_RENDERER_SW;
}

int GDchoose_default_renderer() {
    const OMobj_id value =
        OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
    if (OMis_null_obj(value)) return 0;
    return OMset_int_val(value, GDdefault_renderer()) == 1 ? 1 : 0;
}
