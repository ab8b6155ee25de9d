// A renderer registered as one record: its operations reach a view through the definitions'
// table filled from the record (without overriding what the definitions set), a badly filled
// record is refused with a report, what the scene core does with a refusing renderer follows
// its capabilities, and the services come from the view's own renderer first.
#include <cstdlib>
#include <string>
#include <vector>

#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

// A number no other renderer of these tests uses.
constexpr int kNumber = 2;

int rr_accept(GDrender_view*) {
    return 1;
}
int rr_refuse(GDrender_view*) {
    return 0;
}
// A render state and stack like any renderer's, released again when the view goes.
int rr_create(GDrender_view* v) {
    return GDstack_create(v) && (v->state || GDstate_create(v)) ? 1 : 0;
}
// Takes the view and then cannot make its surface (a context on a window, say).
int rr_fail_create(GDrender_view*) {
    return 0;
}
int rr_delete(GDrender_view* v) {
    GDstate_delete(v);
    GDstack_delete(v);
    return 1;
}
int rr_other_create(GDrender_view*) {
    return 1;
}
int rr_draw(GDgeom*, GDstate*) {
    return 1;
}
void rr_free(GDgeom*) {}

std::vector<std::string>& rr_setups() {
    static std::vector<std::string> calls;
    return calls;
}
void rr_camera_setup(GDrender_view* v, GDcamera*) {
    rr_setups().push_back(v && v->renderer == kNumber ? "own" : "other");
}
void rr_own_polygon(GDstate*, int, const int16_t*, const float*, const float*) {}
void rr_lent_polygon(GDstate*, int, const int16_t*, const float*, const float*) {}
void rr_lent_lines(GDstate*, int, const int16_t*, const float*, const float*) {}

class RendererRecord : public ViewTest {
  protected:
    void TearDown() override {
        GDrenderer_test_forget(kNumber);
        GDrenderer_test_forget(kNumber + 1);
        GDrenderer_test_forget(kNumber + 2);
        rr_setups().clear();
        ViewTest::TearDown();
    }

    // A record that accepts every view and offers a few operations.
    static GDrenderer accepting(bool hardware = true) {
        GDrenderer r = GDrenderer_named(kNumber, "test");
        r.caps.hardware = hardware;
        GD_RENDER_OP(r, view_available, rr_accept);
        GD_RENDER_OP(r, view_create, rr_create);
        GD_RENDER_OP(r, view_delete, rr_delete);
        GD_RENDER_OP(r, prim_3d_lines, rr_draw);
        GD_RENDER_OP(r, geom_free, rr_free);
        return r;
    }

    static std::string table_entry(int number, const char* slot) {
        const std::string path = "GDM.renderer_ops[" + std::to_string(number) + "]." + slot;
        const OMobj_id sub = OMfind_str_subobj(OMtempl_obj, path.c_str(), 0);
        char* value = nullptr;
        std::string out;
        if (OMget_str_val(sub, &value, 0) == 1 && value) out = value;
        std::free(value);
        return out;
    }
};

// Registered after the definitions are loaded, bound by a view: every slot holds the record's
// function or nothing, each function is in the registry under its own name and type, and the
// definitions' table names them.
TEST_F(RendererRecord, AViewOnTheNumberBindsExactlyTheRecordsOperations) {
    const GDrenderer r = accepting();
    ASSERT_EQ(GDrenderer_register(r), 1);
    ASSERT_TRUE(view("v", kNumber));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->renderer, kNumber);
    for (int i = 0; i < GD_RENDER_OP_COUNT; ++i) {
        const GDrender_op_slot& s = GDrender_op_slots[i];
        EXPECT_EQ(s.load(v->ops), s.load(r.ops)) << s.name;
        if (!s.load(r.ops)) continue;
        EXPECT_EQ(OMname_to_func_family(r.op_names[i], s.family), s.load(r.ops)) << s.name;
        EXPECT_EQ(table_entry(kNumber, s.name), r.op_names[i]) << s.name;
    }
    EXPECT_EQ(table_entry(kNumber, "prim_3d_lines"), "rr_draw");
}

// What the definitions (or a test, or a saved network) set in the table stays: the record
// fills only the entries left unset.
TEST_F(RendererRecord, TheTableKeepsWhatTheDefinitionsSet) {
    ASSERT_EQ(GDadd_render_op(rr_other_create, "rr_other_create"), 1);
    ASSERT_TRUE(apply("GDM.renderer_ops[" + std::to_string(kNumber) +
                      "] { view_create = \"rr_other_create\"; };"));
    ASSERT_EQ(GDrenderer_register(accepting()), 1);
    ASSERT_TRUE(view("v", kNumber));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ops.view_create, &rr_other_create);
    EXPECT_EQ(v->ops.view_available, &rr_accept);
    EXPECT_EQ(table_entry(kNumber, "view_create"), "rr_other_create");
}

TEST_F(RendererRecord, ABadlyFilledRecordIsRefusedWithAReport) {
    struct Case {
        const char* what;
        GDrenderer record;
        const char* told;
    };
    GDrenderer unnamed = accepting();
    unnamed.op_names[0] = nullptr;  // view_available without its name
    GDrenderer beyond = accepting();
    beyond.number = GD_RENDERER_MAX + 1;
    const Case cases[] = {
        {"an operation without a name", unnamed, "gives no name for its operation view_available"},
        {"a number no view can name", beyond, "is not one a view can name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports();
        EXPECT_EQ(GDrenderer_register(c.record), 0);
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(got);
        EXPECT_NE(got[0].find("GDrenderer_register"), std::string::npos) << got[0];
        EXPECT_NE(got[0].find(c.told), std::string::npos) << got[0];
    }
    EXPECT_EQ(GDrenderer_find(GD_RENDERER_MAX + 1), nullptr);
}

// The same refusal, two capabilities: a renderer that needs hardware hands the view to the
// software renderer, one that does not keeps the view on its number.
TEST_F(RendererRecord, ARefusedViewFallsBackOnlyFromAHardwareRenderer) {
    struct Case {
        bool hardware;
        int after;
    } cases[] = {{true, GD_RENDERER_SW}, {false, kNumber}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware ? "hardware" : "no hardware");
        GDrenderer r = accepting(c.hardware);
        GD_RENDER_OP(r, view_available, rr_refuse);
        ASSERT_EQ(GDrenderer_register(r), 1);
        ASSERT_TRUE(view("v", kNumber));
        int value = -1;
        OMget_name_int_val(obj("v"), OMstr_to_name("renderer"), &value);
        EXPECT_EQ(value, c.after);
        ASSERT_TRUE(apply("-v; -v_handle;"));
        GDrenderer_test_forget(kNumber);
    }
}

// A renderer that takes a view and then cannot make it (no context on its window) goes the way
// of a refusal: from hardware to the software renderer, otherwise the view keeps its number. The
// numbers differ: the definitions' table keeps the functions a number was first given.
TEST_F(RendererRecord, AViewThatCannotBeMadeFallsBackOnlyFromAHardwareRenderer) {
    struct Case {
        int number;
        bool hardware;
        int after;
    } cases[] = {{kNumber + 1, true, GD_RENDERER_SW}, {kNumber + 2, false, kNumber + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware ? "hardware" : "no hardware");
        GDrenderer r = accepting(c.hardware);
        r.number = c.number;
        GD_RENDER_OP(r, view_create, rr_fail_create);
        ASSERT_EQ(GDrenderer_register(r), 1);
        ASSERT_TRUE(view("v", c.number));
        int value = -1;
        OMget_name_int_val(obj("v"), OMstr_to_name("renderer"), &value);
        EXPECT_EQ(value, c.after);
        ASSERT_TRUE(apply("-v; -v_handle;"));
    }
}

// A view's own renderer serves it first; what it lacks comes from the lowest-numbered renderer
// that offers it, except the camera set-up, which belongs to the renderer's own state.
TEST_F(RendererRecord, ServicesComeFromTheViewsOwnRendererFirst) {
    GDrenderer own = accepting();
    own.services.dc_polygon = rr_own_polygon;
    own.services.camera_setup = rr_camera_setup;
    ASSERT_EQ(GDrenderer_register(own), 1);
    GDrenderer lender = GDrenderer_named(kNumber + 1, "lender");
    lender.services.dc_polygon = rr_lent_polygon;
    lender.services.dc_lines = rr_lent_lines;
    lender.services.camera_setup = rr_camera_setup;
    ASSERT_EQ(GDrenderer_register(lender), 1);

    GDview mine{};
    mine.renderer = kNumber;
    GDview other{};
    other.renderer = GD_RENDERER_REC;
    const GDrenderer_services s = GDrenderer_services_for(&mine);
    EXPECT_EQ(s.dc_polygon, &rr_own_polygon);
    EXPECT_EQ(s.dc_lines, &rr_lent_lines);
    // A view whose renderer offers none: each from the lowest number that has it.
    const GDrenderer_services t = GDrenderer_services_for(&other);
    EXPECT_EQ(t.dc_polygon, &rr_own_polygon);
    EXPECT_EQ(t.dc_lines, &rr_lent_lines);
    EXPECT_EQ(t.camera_setup, nullptr);
}

// The camera set-up of picking runs whatever renderer draws a view, and hands over to the
// renderer's own part only on a view of that renderer.
TEST_F(RendererRecord, TheCameraSetUpReachesOnlyTheViewsOwnRenderer) {
    GDrenderer own = accepting();
    own.services.camera_setup = rr_camera_setup;
    ASSERT_EQ(GDrenderer_register(own), 1);
    ASSERT_TRUE(apply("GDM.DefaultCamera cam;"));
    GDcamera* cam = GDlocal<GDcamera>(obj("cam"));
    ASSERT_NE(cam, nullptr);
    for (const int number : {kNumber, static_cast<int>(GD_RENDERER_REC)}) {
        const std::string name = "v" + std::to_string(number);
        ASSERT_TRUE(view(name, number));
        GDview* v = record(name.c_str());
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->state, nullptr);
        EXPECT_EQ(GDsw_set_camera_attrs(v, cam), 1);
    }
    EXPECT_EQ(rr_setups(), std::vector<std::string>{"own"});
}

}  // namespace
