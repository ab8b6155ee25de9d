// The one large scene of the renderer benchmarks: an isosurface of about a million triangles
// with node colours (a gyroid-like surface of a kN^3 field, coloured by a second component
// through a datamap, lit), from V objects through the scene core as the program draws it, in a
// view of 1024 x 1024 pixels on the renderer asked for, whose handle, further values and
// further objects (an output) the caller may give.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd.h"
#include "platform/gl/gl_context.h"
#include "platform/om/om.h"
#include "src/dmap/dmap.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/display/gd_modules.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules_register.h"
#include "src/render/gl/gl_internal.h"
#include "src/render/sw/sw_register.h"

namespace gyroid_scene {

constexpr int kN = 176;  // field points per axis
inline const std::string kOffscreenHandle =
    "GDM.DefaultHandle handle { width = 1024; height = 1024; };\n";

// The graphics display's start-up with both renderers, once per process.
inline bool start() {
    static int done = 0;
    if (done) return done > 0;
    done = -1;
    int argc = 1;
    char arg0[] = "kt_bench";
    char* argv[] = {arg0, nullptr};
    if (PALregister() != 1 || GDinit(&argc, argv) != 1) return false;
    for (int (*step)() : {GDview_register_funcs, GDstate_register_funcs, GDcamera_register_funcs,
                          GDobject_register_funcs, GDconvert_register_funcs, KTdmap_register,
                          GDdisplay_register_funcs, UTILregister_mod_util, KTmodules_register,
                          GDsw_register_funcs,
                          GDsw_volume_register_funcs, GDgl_register_funcs})
        if (step() != 1) return false;
    if (!kt_bench::load_every_definition()) return false;
    done = 1;
    return true;
}

// A field of two components on kN^3 points: a gyroid-like function whose zero set is one
// connected, much-folded surface, and a second value to colour it by.
inline std::string field_text() {
    return "Field_Unif gyroid {\n"
           "   ndim = 3; dims = {" + std::to_string(kN) + ", " + std::to_string(kN) + ", " +
           std::to_string(kN) + "};\n"
           "   nspace = 3; points = {-1, -1, -1, 1, 1, 1};\n"
           "   nnode_data = 2;\n"
           "   node_data[0] { veclen = 1; };\n"
           "   node_data[1] { veclen = 1; };\n"
           "};\n";
}

inline bool fill_field() {
    const OMobj_id field = OMfind_str_subobj(OMinst_obj, "bench_gl.gyroid", 0);
    if (OMis_null_obj(field)) return false;
    const int64_t n = int64_t{kN} * kN * kN;
    std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    const double k = 2 * M_PI * 3.4 / (kN - 1);
    for (int z = 0; z < kN; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const size_t i = (static_cast<size_t>(z) * kN + y) * kN + x;
                a[i] = static_cast<float>(std::sin(k * x) * std::cos(k * y) +
                                          std::sin(k * y) * std::cos(k * z) +
                                          std::sin(k * z) * std::cos(k * x));
                b[i] = static_cast<float>(x + y + z) / (3.0f * (kN - 1));
            }
    for (int c = 0; c < 2; ++c) {
        const OMobj_id values = OMfind_str_subobj(
            field, ("node_data[" + std::to_string(c) + "].values").c_str(), 0);
        if (OMset_array(values, DTYPE_FLOAT, c ? b.data() : a.data(), n, OM_SET_ARRAY_COPY) != 1)
            return false;
    }
    return true;
}

inline std::string scene_text(int renderer, int surf_conv, const std::string& view_values = "",
                              const std::string& extra = "", const std::string& camera_values = "") {
    return extra + "Keltrova.DViso surface { &in => <-.gyroid; component = 0; level = 0.0; };\n"
           "Keltrova.DVnmap colours { &in => <-.gyroid; &nparam => <-.surface.nparam; "
           "map_comp = {1}; };\n"
           "Field surface_field {\n"
           "   nnodes => <-.surface.out.nnodes; nspace => <-.surface.out.nspace;\n"
           "   coordinates { values => <-.<-.surface.out.coordinates.values; };\n"
           "   ncell_sets => <-.surface.out.ncell_sets; cell_set => <-.surface.out.cell_set;\n"
           "   nnode_data => <-.colours.out.nnode_data; node_data => <-.colours.out.node_data;\n"
           "};\n"
           "DMAP.DefaultDatamap map { dataMin = 0.0; dataMax = 1.0; };\n"
           "GDM.DefaultObject obj { input => <-.surface_field; dmap => <-.map; surf_conv = " + std::to_string(surf_conv) + ";\n"
           "   Xform { mat = {0.6,0.2,-0.3,0, 0,0.55,0.37,0, 0.35,-0.33,0.53,0, 0,0,0,1}; }; };\n"
           "GDM.DefaultCamera cam { objects => {<-.obj}; " + camera_values + " };\n"
           "DefaultView view { handle => <-.handle; renderer = " + std::to_string(renderer) +
           "; back_col = {0.1, 0.1, 0.15}; cameras => {<-.cam}; " + view_values + " };\n";
}

inline void clear_scene() {
    const OMobj_id g = OMfind_str_subobj(OMinst_obj, "bench_gl", 0);
    if (!OMis_null_obj(g)) OMuser_destroy_obj(g);
}

struct Scene {
    GDview* view = nullptr;
    GDobject* object = nullptr;
    int64_t triangles = 0;
};

struct SceneOptions {
    // The V text of the view's "handle"; ready(group), when given, runs once the handle is made
    // and before the view is (a window handle gets its window there) → false to give up.
    std::string handle = kOffscreenHandle;
    std::function<bool(OMobj_id)> ready;
    std::string view_values;  // further values of the view ("output => <-.page;")
    std::string extra;        // further objects of the scene (the output they name)
    std::string camera_values;  // further values of the camera ("wsize = 1.1;")
};

// The options of a view that writes through an output object of the scene.
inline SceneOptions with_output(const std::string& view_values, const std::string& extra) {
    SceneOptions o;
    o.view_values = view_values;
    o.extra = extra;
    return o;
}

inline bool make_scene(int renderer, int surf_conv, Scene* s, benchmark::State& state,
                       const SceneOptions& o = {}) {
    const std::string& handle = o.handle;
    const auto& ready = o.ready;
    if (!start()) {
        state.SkipWithError("the graphics display did not start");
        return false;
    }
    if (renderer == GD_RENDERER_GL && !KTgl_offscreen_available()) {
        state.SkipWithError((std::string("no OpenGL context: ") + KTgl_last_error()).c_str());
        return false;
    }
    clear_scene();
    if (OMparse_buffer(OMinst_obj, "group bench_gl;", 0) != 1) return false;
    const OMobj_id group = OMfind_str_subobj(OMinst_obj, "bench_gl", 0);
    if (OMparse_buffer(group, field_text().c_str(), 0) != 1 || !fill_field() ||
        OMparse_buffer(group, handle.c_str(), 0) != 1 || (ready && !ready(group)) ||
        OMparse_buffer(group, scene_text(renderer, surf_conv, o.view_values, o.extra, o.camera_values).c_str(), 0) != 1) {
        state.SkipWithError("the scene did not load");
        return false;
    }
    s->view = GDlocal<GDview>(OMfind_str_subobj(group, "view", 0));
    s->object = GDlocal<GDobject>(OMfind_str_subobj(group, "obj", 0));
    int64_t ncells = 0;
    const OMobj_id set = OMfind_str_subobj(group, "surface.out.cell_set[0]", 0);
    OMget_long_val(OMfind_subobj(set, OMstr_to_name("ncells"), 0), &ncells);
    s->triangles = ncells;
    if (!s->view || !s->object || s->view->renderer != renderer || ncells < 900000) {
        state.SkipWithError("the scene was not built as meant");
        return false;
    }
    return true;
}

// Draws and waits for the pixels (read back, as a picture written to a file would be).
inline bool draw(GDview* v) {
    GDview_render(v);
    if (!v->ops.view_get_image) return false;
    GDimage im{};
    v->ops.view_get_image(v, &im);
    const bool ok = im.pixels != nullptr;
    std::free(im.pixels);
    return ok;
}

}  // namespace gyroid_scene
