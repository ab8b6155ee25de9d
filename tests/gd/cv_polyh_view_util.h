// A view on the recording renderer for the tests of unstructured-field conversion, whose cell
// sets can be given a render method of the test's own that notes what it was handed, and whose
// hit tests are the test's own: each notes the record it was given and appends the hits the
// test asked for, as a hit test of the renderer would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "tests/gd/cv_polyh_test_util.h"
#include "tests/gd/view_test_util.h"

namespace cv_polyh_test {

// What a cell set's render method was handed.
struct DrawCall {
    std::string set;  // its cell name
    bool face;        // a set of the object's "cell_set_2d"
    int64_t nverts;
    int nspace;
    std::vector<float> normals;  // 3 per vertex, when the source has them
    int normals_generated;
    int has_surface;
    int has_lines;
    bool cell_data;
    bool cell_colors;
    bool values;  // node values
    int cached;  // the object's "cached" during the call
};

// A hit a test hit function appends: the record's vertex and primitive.
struct Hit {
    int64_t vertex;
    int64_t element;
};

// What a hit test was handed.
struct HitCall {
    std::string test;  // "pick_points", ...
    int type;
    int64_t nverts;
    int nspace;
    int rspace;
    std::vector<float> verts;
};

struct Notes {
    std::vector<DrawCall> draws;
    std::vector<HitCall> hits;
    // Per hit test, the hits of each of its calls in turn (none beyond the list), and the calls
    // made so far.
    std::map<std::string, std::vector<std::vector<Hit>>> script;
    std::map<std::string, size_t> calls;
};

inline Notes& notes() {
    static Notes n;
    return n;
}

inline void cv_polyh_note_render(GDobject* object, OMobj_id set, GDgeom* source, GDstate*) {
    DrawCall d;
    d.set = cell_name_of(set);
    const OMobj_id group = OMfind_subobj(object->id, OMstr_to_name("cell_set_2d"), 0);
    int n = 0;
    d.face = false;
    if (FLDget_ncell_sets(group, &n) == 1)
        for (int i = 0; i < n; ++i) d.face = d.face || cell_set_of(group, i) == set;
    d.nverts = source->nverts;
    d.nspace = source->nspace;
    if (source->normals.data) {
        const auto* v = static_cast<const float*>(source->normals.data);
        d.normals.assign(v, v + 3 * source->nverts);
    }
    d.normals_generated = source->normals_generated;
    d.has_surface = source->has_surface;
    d.has_lines = source->has_lines;
    d.cell_data = source->cell_data.data != nullptr;
    d.cell_colors = source->cell_colors.data != nullptr;
    d.values = source->data.data != nullptr;
    d.cached = object->cached;
    notes().draws.push_back(d);
}

inline void cv_polyh_hit(const char* test, GDgeom* g, GDstate* s) {
    HitCall h{test, g->type, g->nverts, g->nspace, g->rspace, {}};
    if (g->verts.data && g->nverts > 0)
        h.verts.assign(static_cast<const float*>(g->verts.data),
                       static_cast<const float*>(g->verts.data) + g->nverts * g->nspace);
    notes().hits.push_back(h);
    const size_t call = notes().calls[test]++;
    const auto& script = notes().script[test];
    if (call >= script.size()) return;
    for (const Hit& k : script[call]) {
        s->pick.data = GDpick_data{};
        s->pick.data.conn_index = k.vertex;
        s->pick.data.cell_index = k.element;
        GDpick_info_add_pick_data(&s->pick);
    }
}

#define CV_POLYH_HIT(name) \
    inline int cv_polyh_hit_##name(GDgeom* g, GDstate* s) { \
        cv_polyh_hit("pick_" #name, g, s);                  \
        return 1;                                           \
    }
CV_POLYH_HIT(points)
CV_POLYH_HIT(spheres)
CV_POLYH_HIT(lines)
CV_POLYH_HIT(polyline)
CV_POLYH_HIT(polytri)
CV_POLYH_HIT(tris)
CV_POLYH_HIT(wiretris)
CV_POLYH_HIT(quads)
CV_POLYH_HIT(wirequads)
CV_POLYH_HIT(polygon)
#undef CV_POLYH_HIT

class CvPolyhView : public view_test::ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        notes() = Notes{};
        ASSERT_EQ(GDconv_register_polyh(), 1);
        ASSERT_EQ(OMadd_named_func(cv_polyh_note_render, "cv_polyh_note_render"), 1);
        const std::pair<int (*)(GDgeom*, GDstate*), const char*> hits[] = {
            {cv_polyh_hit_points, "points"},       {cv_polyh_hit_spheres, "spheres"},
            {cv_polyh_hit_lines, "lines"},         {cv_polyh_hit_polyline, "polyline"},
            {cv_polyh_hit_polytri, "polytri"},     {cv_polyh_hit_tris, "tris"},
            {cv_polyh_hit_wiretris, "wiretris"},   {cv_polyh_hit_quads, "quads"},
            {cv_polyh_hit_wirequads, "wirequads"}, {cv_polyh_hit_polygon, "polygon"}};
        std::string funcs;
        for (const auto& [fn, name] : hits) {
            const std::string full = std::string("cv_polyh_hit_") + name;
            ASSERT_EQ(OMadd_named_func(fn, full.c_str()), 1);
            funcs += std::string(" pick_") + name + " = \"" + full + "\";";
        }
        ASSERT_TRUE(view("v", GD_RENDERER_REC, funcs));
        v_ = record("v");
        ASSERT_NE(v_, nullptr);
        ASSERT_NE(v_->state, nullptr);
        state()->pick.info = &info_;
        set_modes(1, 1, 4, 1);
        state()->camera_dim = 3;
        state()->normals_mode = 2;
        EXPECT_EQ(reports(), std::vector<std::string>{});
    }
    void TearDown() override {
        if (v_ && v_->state) v_->state->pick.info = nullptr;
        std::free(info_.picks);
        ViewTest::TearDown();
    }

    GDstate* state() { return v_->state; }
    void set_modes(int points, int lines, int surf, int bounds) {
        state()->modes[0] = points;
        state()->modes[1] = lines;
        state()->modes[2] = surf;
        state()->modes[4] = bounds;
    }
    // A graphics object on the field, converted on every draw.
    GDobject* object_on(const char* name, const char* field, const std::string& extra = "") {
        EXPECT_TRUE(apply(std::string("GDM.DefaultObject ") + name + " { input => <-." + field +
                          "; cached = 0; " + extra + " };"));
        auto* o = GDlocal<GDobject>(obj(name));
        EXPECT_NE(o, nullptr);
        if (o) GDobject_update_object(o);
        return o;
    }
    // Cell sets of the types made from now on are drawn by the test's render method.
    static void note_types(std::initializer_list<const char*> types) {
        for (const char* type : types) {
            const OMobj_id r = OMfind_str_subobj(OMtempl_obj, (std::string(type) + ".render").c_str(), 0);
            ASSERT_FALSE(OMis_null_obj(r)) << type;
            ASSERT_EQ(OMset_str_val(r, "cv_polyh_note_render"), 1) << type;
        }
    }
    void clear_picks() {
        std::free(info_.picks);
        info_ = GDpick_info{};
        state()->pick.info = &info_;
        notes().hits.clear();
        notes().calls.clear();
        notes().script.clear();
    }
    // The hits the test's call number `call` appends.
    static void hits_on(const std::string& test, size_t call, std::vector<Hit> hits) {
        auto& script = notes().script[test];
        if (script.size() <= call) script.resize(call + 1);
        script[call] = std::move(hits);
    }

    GDview* v_ = nullptr;
    GDpick_info info_{};
};

}  // namespace cv_polyh_test
