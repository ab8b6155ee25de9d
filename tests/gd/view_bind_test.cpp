// Binding a view to the renderer its "renderer" names: every operation found by name, missing
// ones left empty and reported once per binding, a refusing renderer falling back to the
// software renderer only where the rules say so, and a renderer whose functions are not in the
// program reported once.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_window_info.h"
#include "tests/gd/view_test_util.h"

namespace {

using view_test::ViewTest;

int bind_test_accept(GDrender_view*) {
    return 1;
}
int bind_test_refuse(GDrender_view*) {
    return 0;
}
int bind_test_nothing(GDrender_view*) {
    return 1;
}
int bind_test_build(GDobject*, GDgeom*, GDstate*) {
    return 1;
}
int bind_test_draw(GDgeom*, GDstate*) {
    return 1;
}

class ViewBind : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        GDadd_render_op(bind_test_accept, "bind_test_accept");
        GDadd_render_op(bind_test_refuse, "bind_test_refuse");
        GDadd_render_op(bind_test_nothing, "bind_test_nothing");
        GDadd_render_op(bind_test_build, "bind_test_build");
        GDadd_render_op(bind_test_draw, "bind_test_draw");
    }

    // Renderer number n gets the operations of the text ("view_available = ...; ...").
    static void renderer(int n, const std::string& ops) {
        ASSERT_TRUE(apply("GDM.renderer_ops[" + std::to_string(n) + "] { " + ops + " };"));
    }

    static int renderer_value(const char* view) {
        int r = -1;
        OMget_name_int_val(obj(view), OMstr_to_name("renderer"), &r);
        return r;
    }
};

TEST_F(ViewBind, AViewOnTheRecorderHasEveryOperationOfTheRecorder) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->renderer, GD_RENDERER_REC);
    EXPECT_EQ(v->available, 1);
    for (const GDrender_op_slot& s : GDrender_op_slots) {
        const std::string name = std::string("GDrec_") + s.name;
        EXPECT_NE(s.load(v->ops), nullptr) << s.name;
        EXPECT_EQ(s.load(v->ops), OMname_to_func(name.c_str())) << s.name;
    }
    ASSERT_NE(v->state, nullptr);
    ASSERT_NE(v->stack, nullptr);
    const std::vector<std::string> calls = view_calls(v);
    // The palette's attachment asks the renderer first, then the binding, which creates.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "view_available");
    EXPECT_EQ(calls[1], "view_available");
    EXPECT_EQ(calls[2], "view_create");
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(ViewBind, MissingOperationsStayEmptyAndEachMissingViewOperationIsReportedOnce) {
    renderer(3, R"(view_available = "bind_test_accept"; view_create = "bind_test_nothing";
                   view_clear = "bind_test_nothing"; geom_build = "bind_test_build";
                   prim_3d_points = "bind_test_draw";)");
    ASSERT_TRUE(view("v", 3));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->renderer, 3);
    for (const GDrender_op_slot& s : GDrender_op_slots) {
        const std::string n = s.name;
        const bool given = n == "view_available" || n == "view_create" || n == "view_clear" ||
                           n == "geom_build" || n == "prim_3d_points";
        EXPECT_EQ(s.load(v->ops) != nullptr, given) << n;
    }
    // geom_build without geom_init: exactly one of the two.
    EXPECT_NE(v->ops.geom_build, nullptr);
    EXPECT_EQ(v->ops.geom_init, nullptr);
    std::vector<std::string> expected;
    for (const GDrender_op_slot& s : GDrender_op_slots) {
        const std::string n = s.name;
        if (s.group == GD_OPS_VIEW && n != "view_available" && n != "view_create" && n != "view_clear")
            expected.push_back("GDview_get_func: No function for " + n);
    }
    // A new view is bound more than once (its palette, then the window's first event): each
    // binding reports the missing operations once.
    reports();
    ASSERT_EQ(GDview_bind_renderer(v), 1);
    EXPECT_EQ(reports(), expected);
}

TEST_F(ViewBind, AnOperationOfAnotherTypeIsRefused) {
    // A drawing function named where a view operation belongs.
    renderer(3, R"(view_available = "bind_test_accept"; view_create = "bind_test_nothing";
                   view_clear = "bind_test_draw"; prim_3d_lines = "bind_test_nothing";)");
    ASSERT_TRUE(view("v", 3));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ops.view_clear, nullptr);
    EXPECT_EQ(v->ops.prim_3d_lines, nullptr);
    EXPECT_EQ(v->ops.view_create, &bind_test_nothing);
    const std::vector<std::string> got = reports();
    EXPECT_NE(std::find(got.begin(), got.end(), "GDview_get_func: No function for view_clear"),
              got.end());
}

struct FallbackCase {
    const char* name;
    int renderer;  // the view's renderer, whose view_available refuses
    int after;     // "renderer" once the binding gave up
};

class ViewFallback : public ViewBind, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ViewFallback, OnlyRenderersOneToFourFallBackToTheSoftwareRenderer) {
    const FallbackCase& c = GetParam();
    renderer(c.renderer, R"(view_available = "bind_test_refuse";)");
    ASSERT_TRUE(view("v", c.renderer));
    EXPECT_EQ(renderer_value("v"), c.after);
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->virtpal, nullptr);
    EXPECT_EQ(v->ops.view_clear, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewFallback,
    ::testing::Values(FallbackCase{"opengl", 1, 0}, FallbackCase{"two", 2, 0},
                      FallbackCase{"four", 4, 0}, FallbackCase{"software", 0, 0},
                      FallbackCase{"postscript", 5, 5}, FallbackCase{"recorder", 6, 6},
                      FallbackCase{"vrml", 7, 7}),
    [](const ::testing::TestParamInfo<FallbackCase>& i) { return std::string(i.param.name); });

TEST_F(ViewBind, AViewBoundToOpenGLThatStartsRefusingGetsTheSoftwareRenderer) {
    renderer(0, R"(view_available = "bind_test_accept"; view_create = "bind_test_nothing";)");
    renderer(1, R"(view_available = "bind_test_accept"; view_create = "bind_test_nothing";)");
    ASSERT_TRUE(view("v", 1));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->renderer, 1);
    renderer(1, R"(view_available = "bind_test_refuse";)");
    EXPECT_EQ(GDview_bind_renderer(v), 0);
    // The update that the new value wakes binds the software renderer.
    EXPECT_EQ(renderer_value("v"), 0);
    EXPECT_EQ(v->renderer, 0);
    EXPECT_NE(v->virtpal, nullptr);
}

TEST_F(ViewBind, WithoutWindowOrPaletteNothingIsBound) {
    ASSERT_TRUE(view("v", GD_RENDERER_REC));
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    GDrec_clear(v);
    PALvirt* pal = v->virtpal;
    v->virtpal = nullptr;
    EXPECT_EQ(GDview_bind_renderer(v), 0);
    v->virtpal = pal;
    GDwindow_info* w = v->window_info;
    v->window_info = nullptr;
    EXPECT_EQ(GDview_bind_renderer(v), 0);
    v->window_info = w;
    EXPECT_EQ(GDrec_log(v), "");
}

TEST_F(ViewBind, ARendererWithoutFunctionsInTheProgramIsReportedOnceAndDrawsNothing) {
    ASSERT_TRUE(view("v", GD_RENDERER_SW));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(apply("v.refresh = " + std::to_string(i) + ";"));
    const std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(got);
    EXPECT_NE(got[0].find("no renderer 0 is available for the view"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find(".v;"), std::string::npos) << got[0];
    GDview* v = record("v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state, nullptr);
    EXPECT_EQ(GDrec_log(v), "");
}

// A renderer number whose functions the program lacks (or that names no renderer) is told once
// with what the view does instead, and the view does just that: it falls back to the software
// renderer, draws nothing on a renderer that keeps its number, or stays on the renderer it was
// bound to.
TEST_F(ViewBind, ARendererNotInTheProgramIsToldWithWhatTheViewDoes) {
    struct Case {
        const char* name;
        int first;  // the view's renderer when made
        std::optional<int> then;
        std::string tail;
        int after;  // "renderer" in the end
    } cases[] = {
        {"missing", 3, std::nullopt, "the software renderer (0) draws it instead", 0},
        {"below_the_numbers", -1, std::nullopt, "the software renderer (0) draws it instead", 0},
        {"beyond_the_numbers", 8, std::nullopt, "the software renderer (0) draws it instead", 0},
        {"keeps_its_number", GD_RENDERER_VRML, std::nullopt, "it draws nothing", GD_RENDERER_VRML},
        {"switched_from_a_bound_one", GD_RENDERER_REC, 3, "it stays on renderer 6",
         GD_RENDERER_REC},
    };
    renderer(0, R"(view_available = "bind_test_accept"; view_create = "bind_test_nothing";)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports();
        ASSERT_TRUE(view("v", c.first));
        if (c.then) {
            EXPECT_EQ(reports(), std::vector<std::string>{});
            ASSERT_TRUE(apply("v.renderer = " + std::to_string(*c.then) + ";"));
        }
        const int told = c.then ? *c.then : c.first;
        std::vector<std::string> got = reports();
        // Told once, whatever else the view's updates said.
        const std::string want = "no renderer " + std::to_string(told) +
                                 " is available for the view Root.Applications.v; " + c.tail;
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [&](const std::string& r) {
                                    return r.find("no renderer") != std::string::npos;
                                }),
                  1)
            << ::testing::PrintToString(got);
        EXPECT_NE(
            std::find_if(got.begin(), got.end(),
                         [&](const std::string& r) { return r.find(want) != std::string::npos; }),
            got.end())
            << ::testing::PrintToString(got);
        EXPECT_EQ(renderer_value("v"), c.after);
        GDview* v = record("v");
        ASSERT_NE(v, nullptr);
        if (c.after != GD_RENDERER_VRML) {
            EXPECT_EQ(v->renderer, c.after);
        }
        EXPECT_EQ(v->ops.view_create != nullptr, c.after != GD_RENDERER_VRML);
        ASSERT_TRUE(apply("-v; -v_handle;"));
    }
}

TEST_F(ViewBind, TheDefaultRendererComesFromTheConfiguration) {
    ASSERT_TRUE(apply("GDM.DefaultHandle h; DefaultView v { handle => <-.h; };"));
    EXPECT_EQ(renderer_value("v"), 0);
    OMobj_id config = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_default_renderer", 0);
    ASSERT_EQ(OMset_int_val(config, GD_RENDERER_REC), 1);
    ASSERT_TRUE(apply("GDM.DefaultHandle h2; DefaultView v2 { handle => <-.h2; };"));
    EXPECT_EQ(renderer_value("v2"), GD_RENDERER_REC);
    GDview* v2 = record("v2");
    ASSERT_NE(v2, nullptr);
    EXPECT_NE(v2->ops.view_clear, nullptr);
}

}  // namespace
