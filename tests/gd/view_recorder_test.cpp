// The recording renderer's counting mode: a redraw counted instead of written is counted call
// for call as the log would have shown it, and writes nothing.
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_state.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// A converter's work: one record of two triangles from the object's cache, prepared, drawn and
// entered.
void convert_patch(GDobject* o, GDstate* s) {
    GDview* v = s ? GDstate_view(s) : nullptr;
    if (!v) return;
    GDobject_reset_cache(v, o);
    static const float kXyz[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    static const int64_t kConn[6] = {0, 1, 2, 1, 3, 2};
    auto* g = static_cast<GDgeom*>(GDcache_alloc(o, s, sizeof(GDgeom)));
    auto* xyz = static_cast<float*>(GDcache_alloc(o, s, sizeof kXyz));
    auto* conn = static_cast<int64_t*>(GDcache_alloc(o, s, sizeof kConn));
    ASSERT_TRUE(g && xyz && conn);
    ASSERT_EQ(o->cached, 1);
    GDgeom_init(g, s);
    std::memcpy(xyz, kXyz, sizeof kXyz);
    std::memcpy(conn, kConn, sizeof kConn);
    g->type = GD_PRIM_TRIS;
    g->nverts = 4;
    g->ncells = 2;
    g->nspace = 3;
    g->verts = {xyz, nullptr, GD_OWNER_CACHE};
    g->conn = conn;
    g->conn_owner = GD_OWNER_CACHE;
    GDgeom_renderer_build(o, g, s);
    v->ops.prim_3d_tris(g, s);
    ASSERT_EQ(GDcache_add_geom(o, g, s, GD_PRIM_TRIS, v->ops.prim_2d_tris, GD_PRIM_TRIS,
                               v->ops.prim_3d_tris),
              1);
}

class Recorder : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        static const OMnamed_func kFuncs[] = {{OMgeneric(&convert_patch), "rec_test_convert"}};
        ASSERT_EQ(OMadd_named_funcs(kFuncs, 1), 1);
        ASSERT_EQ(GDstate_register_funcs(), 1);
        ASSERT_EQ(GDcamera_register_funcs(), 1);
        ASSERT_EQ(GDobject_register_funcs(), 1);
    }

    // A view with lights, a camera and a group of two cached objects, one with props, modes and
    // a transform of its own, drawn once.
    GDview* scene() {
        EXPECT_TRUE(apply(R"(
group field { func render = "rec_test_convert"; };
GDM.DefaultProps props { color = {1,0,0}; line_width = 2; };
GDM.DefaultModes modes { outline = 1; };
GDM.DefaultObject a { input => <-.field; props => <-.props; modes => <-.modes;
                      Xform { xlate = {1,2,3}; }; };
GDM.DefaultObject b { input => <-.field; };
GDM.DefaultObject top { objects => {<-.a, <-.b}; };
GDM.DefaultCamera cam { objects => {<-.top}; };
)"));
        EXPECT_TRUE(view("v", GD_RENDERER_REC, "cameras => {<-.cam};"));
        GDview* v = record("v");
        EXPECT_NE(v, nullptr);
        return v;
    }

    // The calls of one redraw, by operation, as the log shows them.
    static std::map<std::string, int64_t> tally(const std::string& log) {
        std::map<std::string, int64_t> out;
        std::istringstream in(log);
        for (std::string l; std::getline(in, l);) ++out[l.substr(0, l.find(' '))];
        return out;
    }
    // The same from the counts, for the operations named.
    static std::map<std::string, int64_t> counts(const std::map<std::string, int64_t>& names) {
        std::map<std::string, int64_t> out;
        for (const auto& [name, n] : names) out[name] = GDrec_count(name.c_str());
        return out;
    }
};

TEST_F(Recorder, CountingCountsEveryCallTheLogShowsAndWritesNothing) {
    GDview* v = scene();
    ASSERT_NE(v, nullptr);
    GDobject* a = GDlocal<GDobject>(obj("a"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->cache[GD_RENDERER_REC], nullptr);
    struct Case {
        const char* what;
        bool drop_caches;  // a first draw: every object converts again
    };
    for (const Case& c : {Case{"unchanged redraw", false}, Case{"first draw", true}}) {
        SCOPED_TRACE(c.what);
        GDrec_clear(v);
        GDrec_clear_counts();
        if (c.drop_caches) GDview_free_caches(v);
        GDview_update(v->id, 0, 0);
        const std::string log = GDrec_log(v);
        const std::map<std::string, int64_t> logged = tally(log);
        ASSERT_GT(logged.count("prim_3d_tris"), 0u) << log;
        EXPECT_EQ(logged.count("geom_init") > 0, c.drop_caches) << log;
        EXPECT_EQ(counts(logged), logged);
        int64_t lines = 0;
        for (const auto& [name, n] : logged) lines += n;
        EXPECT_EQ(GDrec_count_all(), lines);

        GDrec_clear(v);
        GDrec_clear_counts();
        ASSERT_EQ(GDrec_set_mode(GD_REC_COUNT), 1);
        if (c.drop_caches) GDview_free_caches(v);
        GDview_update(v->id, 0, 0);
        EXPECT_EQ(GDrec_log(v), "");
        EXPECT_EQ(counts(logged), logged);
        EXPECT_EQ(GDrec_count_all(), lines);
        ASSERT_EQ(GDrec_set_mode(GD_REC_LOG), 1);
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(Recorder, ModesNamesAndClearing) {
    EXPECT_EQ(GDrec_get_mode(), GD_REC_LOG);
    EXPECT_EQ(GDrec_set_mode(GD_REC_COUNT), 1);
    EXPECT_EQ(GDrec_set_mode(7), 0);
    EXPECT_EQ(GDrec_get_mode(), GD_REC_COUNT);
    GDview* v = scene();
    ASSERT_NE(v, nullptr);
    EXPECT_GT(GDrec_count("view_create"), 0);
    EXPECT_GT(GDrec_count("prim_3d_tris"), 0);
    EXPECT_EQ(GDrec_count("view_get_buffers"), 0);
    EXPECT_EQ(GDrec_count("prim_4d_tris"), -1);
    EXPECT_EQ(GDrec_count(nullptr), -1);
    EXPECT_EQ(GDrec_log(v), "");
    // Back to the start: nothing counted, every call written.
    GDrec_clear_all();
    EXPECT_EQ(GDrec_get_mode(), GD_REC_LOG);
    EXPECT_EQ(GDrec_count_all(), 0);
    GDview_update(v->id, 0, 0);
    EXPECT_NE(GDrec_log(v), "");
    EXPECT_GT(GDrec_count_all(), 0);
}

TEST_F(Recorder, SummaryCountsWhatEachObjectDrewAndItsColourRange) {
    GDview* v = scene();
    ASSERT_NE(v, nullptr);
    GDrec_clear(v);
    EXPECT_EQ(GDrec_summary(v), "");
    GDstate* s = v->state;
    // Two strips joined by repeated vertices: four vertices each side of the join, two
    // triangles each, and the three degenerate triangles of the join drawn by no renderer.
    float strip[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 5, 0, 0, 5, 0, 0,
                     6, 0, 0, 5, 1, 0, 6, 1, 0};
    float rgb[] = {0, 0.5f, 1, 1, 0.25f, 0, 0.5f, 0.5f, 0.5f, 0.2f, 0.3f, 0.4f, 0.2f, 0.3f, 0.4f,
                   0.1f, 0.9f, 0.2f, 0.1f, 0.9f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                   0.3f, 0.3f, 0.3f};
    GDgeom g{};
    std::strcpy(g.name, "surface");
    g.type = GD_PRIM_POLYTRI;
    g.nverts = 10;
    g.nspace = 3;
    g.verts = {strip, nullptr, GD_OWNER_NONE};
    g.colors = {rgb, nullptr, GD_OWNER_NONE};
    v->ops.prim_3d_polytri(&g, s);
    v->ops.prim_3d_polytri(&g, s);
    // Packed colours: alpha first, then red, green, blue.
    unsigned char argb[] = {255, 0, 51, 255, 255, 255, 102, 0};
    GDgeom l{};
    std::strcpy(l.name, "edges");
    l.type = GD_PRIM_LINES;
    l.nverts = 2;
    l.nspace = 3;
    l.verts = {strip, nullptr, GD_OWNER_NONE};
    l.argbs = {argb, nullptr, GD_OWNER_NONE};
    v->ops.prim_3d_lines(&l, s);
    EXPECT_EQ(GDrec_summary(v),
              "object edges\n"
              "  prim_3d_lines      records 1  vertices 2  primitives 1"
              "  colours r 0.000..1.000 g 0.200..0.400 b 0.000..1.000\n"
              "object surface\n"
              "  prim_3d_polytri    records 2  vertices 20  primitives 8"
              "  colours r 0.000..1.000 g 0.250..0.900 b 0.000..1.000\n");
    GDrec_clear(v);
    EXPECT_EQ(GDrec_summary(v), "");
}

}  // namespace
