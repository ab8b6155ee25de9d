// Scenes of structured fields, images, volumes, mesh arrays and tiled volumes on the recording
// renderer: the object definitions with the volume groups, the area's methods registered, and
// tools that stand where a test must see what the converters hand on: a tile method that notes
// what each tile call sees, primitives that keep a copy of each record drawn, and hit tests that
// report scripted hits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_volume.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_stack.h"
#include "tests/gd/view_test_util.h"

namespace cv_vol_test {

// What one call of a tile method saw.
struct TileCall {
    std::string input;  // path of the object's input during the call
    int cached;
    int extents_valid;
    float ext_min[3];
    float ext_max[3];
    float viewport[4];
    float obj_matrix[4][4];
    float view_matrix[4][4];
    float ray_origin[3];
    int camera_dim;
};
inline std::vector<TileCall> g_tiles;

inline std::string path_of(OMobj_id id) {
    if (OMis_null_obj(id)) return "none";
    char path[512];
    return OMret_obj_path_to(id, OMinst_obj, path, sizeof path);
}

inline void note_tile(GDobject* object, GDstate* state) {
    TileCall c{};
    c.input = path_of(object->input);
    c.cached = object->cached;
    c.extents_valid = object->extents_valid;
    std::memcpy(c.ext_min, object->ext_min, sizeof c.ext_min);
    std::memcpy(c.ext_max, object->ext_max, sizeof c.ext_max);
    std::memcpy(c.viewport, state->viewport, sizeof c.viewport);
    std::memcpy(c.obj_matrix, state->obj_matrix, sizeof c.obj_matrix);
    std::memcpy(c.view_matrix, state->view_matrix, sizeof c.view_matrix);
    std::memcpy(c.ray_origin, state->pick_ray_origin, sizeof c.ray_origin);
    c.camera_dim = state->camera_dim;
    g_tiles.push_back(c);
}

// A record as a primitive received it, with its arrays' first values kept.
struct Drawn {
    std::string op;
    GDgeom geom;  // a byte copy: its pointers are the converter's
    std::vector<float> corners;
    int64_t data_refs;  // references on the data (or pixel) array while it was drawn
};
inline std::vector<Drawn> g_drawn;

inline void keep(const char* op, GDgeom* g) {
    Drawn d{op, *g, {}, -1};
    const auto* v = static_cast<const float*>(g->verts.data);
    const int n = 2 * (g->nspace > 0 ? g->nspace : 0);
    if (v) d.corners.assign(v, v + n);
    for (const GDgeom_array* a : {&g->argbs, &g->rgbs, &g->data})
        if (a->data && a->owner == GD_OWNER_ARRAY)
            d.data_refs = ARRget_refcnt(a->base ? a->base : a->data);
    g_drawn.push_back(d);
}

inline int keep_2d_image(GDgeom* g, GDstate*) {
    keep("prim_2d_image", g);
    return 1;
}
inline int keep_3d_image(GDgeom* g, GDstate*) {
    keep("prim_3d_image", g);
    return 1;
}
inline int keep_volume(GDgeom* g, GDstate*) {
    keep("prim_3d_volume", g);
    return 1;
}
inline int keep_image_tiled(GDgeom* g, GDstate*) {
    keep("prim_2d_image_tiled", g);
    return 1;
}

// Scripted hit tests: each call of a test appends the hits scripted for that call (by call
// number), as a hit test does, and notes the record it was given.
struct Hit {
    int call;
    int64_t conn_index;
    int64_t cell_index;
    float point[3];
};
inline std::vector<Hit> g_script;
struct Tested {
    std::string test;
    GDgeom geom;
    std::vector<float> verts;
};
inline std::vector<Tested> g_tested;

inline int scripted(const char* name, GDgeom* g, GDstate* s) {
    const int call = static_cast<int>(g_tested.size());
    Tested t{name, *g, {}};
    const auto* v = static_cast<const float*>(g->verts.data);
    if (v && g->nspace > 0) {
        const int64_t per = g->type == GD_PRIM_IMAGE ? 2 : g->nverts;
        t.verts.assign(v, v + per * g->nspace);
    }
    g_tested.push_back(t);
    for (const Hit& h : g_script) {
        if (h.call != call) continue;
        // A test that does not write the node index leaves whatever an earlier hit left.
        s->pick.data.vert_index = 1000 + call;
        s->pick.data.conn_index = h.conn_index;
        s->pick.data.cell_index = h.cell_index;
        std::memcpy(s->pick.data.point, h.point, sizeof h.point);
        std::memcpy(s->pick.data.vertex, h.point, sizeof h.point);
        GDpick_info_add_pick_data(&s->pick);
    }
    return 1;
}
inline int scripted_quads(GDgeom* g, GDstate* s) {
    return scripted("pick_quads", g, s);
}
inline int scripted_wirequads(GDgeom* g, GDstate* s) {
    return scripted("pick_wirequads", g, s);
}
inline int scripted_points(GDgeom* g, GDstate* s) {
    return scripted("pick_points", g, s);
}
inline int scripted_image(GDgeom* g, GDstate* s) {
    return scripted("pick_image", g, s);
}

class CvVolTest : public view_test::ViewTest {
  protected:
    void SetUp() override {
        g_tiles.clear();
        g_drawn.clear();
        g_script.clear();
        g_tested.clear();
        ViewTest::SetUp();
        ASSERT_EQ(GDconv_register_volume(), 1);
        ASSERT_EQ(OMadd_named_func(note_tile, "cv_vol_note_tile"), 1);
        for (auto [fn, name] : {std::pair{&keep_2d_image, "cv_vol_keep_2d_image"},
                                {&keep_3d_image, "cv_vol_keep_3d_image"},
                                {&keep_volume, "cv_vol_keep_volume"},
                                {&keep_image_tiled, "cv_vol_keep_image_tiled"},
                                {&scripted_quads, "cv_vol_pick_quads"},
                                {&scripted_wirequads, "cv_vol_pick_wirequads"},
                                {&scripted_points, "cv_vol_pick_points"},
                                {&scripted_image, "cv_vol_pick_image"}})
            ASSERT_EQ(GDadd_render_op(fn, name), 1);
    }
    bool load_definitions() override {
        return ViewTest::load_definitions() && kt_test::loadObjectDefinitions({"templ_volume.v"});
    }

    static GDobject* object(const char* name) { return GDlocal<GDobject>(obj(name)); }

    // The view v on the recording renderer with the scripted hit tests, a pick control pc and
    // the cameras given.
    static bool scene_view(const std::string& cameras, const std::string& extra = "") {
        return apply("GDM.DefaultPickCtrl pc;") &&
               view("v", GD_RENDERER_REC,
                    "pick_ctrl => <-.pc; pick_quads = \"cv_vol_pick_quads\";"
                    " pick_wirequads = \"cv_vol_pick_wirequads\";"
                    " pick_points = \"cv_vol_pick_points\"; pick_image = \"cv_vol_pick_image\";"
                    " cameras => {" +
                        cameras + "}; " + extra);
    }

    // The primitives of the view's renderer replaced by ones that keep what they are given
    // (null: the renderer lacks that primitive).
    static void keep_primitives(bool image_2d = true, bool image_3d = true, bool volume = true,
                                bool tiled = true) {
        GDview* v = record("v");
        ASSERT_NE(v, nullptr);
        v->ops.prim_2d_image = image_2d ? &keep_2d_image : nullptr;
        v->ops.prim_3d_image = image_3d ? &keep_3d_image : nullptr;
        v->ops.prim_3d_volume = volume ? &keep_volume : nullptr;
        v->ops.prim_2d_image_tiled = tiled ? &keep_image_tiled : nullptr;
    }

    static bool redraw() {
        static int n = 0;
        return change("v.refresh = " + std::to_string(++n) + ";");
    }

    // A pick at pixel (x, y) through the view's pick method, alone in what the tools note and
    // in the reports (the pick control's change has picked once already).
    static bool pick(int x, int y) {
        if (!apply("pc { x = " + std::to_string(x) + "; y = " + std::to_string(y) + "; };"))
            return false;
        g_tiles.clear();
        g_tested.clear();
        reports();
        return GDview_pick(obj("v"), 0, 0) == 1;
    }
    // Applies a change that redraws the view, noting only what that redraw does.
    static bool change(const std::string& text) {
        g_tiles.clear();
        g_drawn.clear();
        return apply(text);
    }
};

// A uniform 2D field of nx by ny nodes from (x0, y0) to (x1, y1) with a cell set, drawn and
// picked by the test's tile method unless methods are given.
inline std::string unif_mesh(const std::string& name, int nx, int ny, float x0, float y0, float x1,
                             float y1, const std::string& extra = "") {
    return "Field_Unif " + name + " { ndim = 2; dims = {" + std::to_string(nx) + "," +
           std::to_string(ny) + "}; nspace = 2; points = {" + std::to_string(x0) + "," +
           std::to_string(y0) + "," + std::to_string(x1) + "," + std::to_string(y1) +
           "}; ncell_sets = 1; func render = \"cv_vol_note_tile\";"
           " func pick = \"cv_vol_note_tile\"; " +
           extra + " };\n";
}

}  // namespace cv_vol_test
