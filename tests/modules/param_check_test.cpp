// Parameters a module cannot work with (levels, speeds, widths, times and bounds that are no
// finite number, a negative release interval): each module refuses them with one line that
// names the object and the value, and leaves its output empty, whatever a good run made before.
// An input that refers to an object of another kind (a transform where node data belongs) is
// named likewise, and so are thread counts and cell-data components no module can use.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Three table-driven tests share a fixture that declares a cube field, a flat field, seeds and an
// arrow. The first lets a module run on good values, then writes a bad one into the existing
// parameter and compares the report and the emptied output. The second has the bad count or index
// in the declaration itself and expects one line but a filled output. The third links an input to
// a transform and compares the report alone. Each round calls OMtest_reset and SetUp again, since
// the cases all name their module m.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class ParamCheck : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        // The definitions come before any parse of a case, because the declarations instance
        // Keltrova modules by name.
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"templ_modules_planes.v", "templ_modules_flow.v", "templ_modules_arith.v",
             "templ_modules_sample.v", "templ_modules_mt_iso.v", "templ_modules_mt_cut.v"}));
        // [-1, 1]^3 in eight hexahedra with a scalar and a swirl, the square of its bottom face
        // with the scalar, seeds for the lines and an arrow for the glyphs.
        Grid g;
        g.n[0] = g.n[1] = g.n[2] = 3;
        g.o[0] = g.o[1] = g.o[2] = -1;
        // s runs from -3 at the corner (-1, -1, -1) to 3 at (1, 1, 1), so the level 0.5 used below
        // crosses the cube and a good run has something to give.
        const NodeComp s{"s", 1, DTYPE_FLOAT,
                         [](const float* p, double* o) { o[0] = p[0] + p[1] + p[2]; }};
        // The swirl must stay second in the component list: the stream cases pick it with
        // stream_comp = 1, counted from 0.
        const NodeComp v{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                             o[0] = -p[1];
                             o[1] = p[0];
                             o[2] = 0.3;
                         }};
        grid_field("f", g, {s, v});
        // The same grid cut down to one layer at z = -1. There s is x + y - 1, from -3 to 1, so
        // both isoline levels, -0.5 and 0.5, lie inside its range.
        g.n[2] = 1;
        grid_field("f2", g, {s});
        ASSERT_TRUE(
            parse("Mesh seeds { nnodes = 2; nspace = 3; "
                  "coordinates { values = {0.5,0,0, 0,0.5,0}; }; };"
                  "Mesh arrow { nnodes = 2; nspace = 3; coordinates { values = {0,0,0, "
                  "1,0,0}; }; ncell_sets = 1; cell_set[0] { cell_nnodes = 2; "
                  "cell_corner_nnodes = 2; cell_ndim = 1; cell_order = 1; cell_type = 2; "
                  "cell_name = \"Line\"; ncells = 1; node_connect_list = {0,1}; }; };"));
    }
};

// The bad value is set after a good run rather than in the declaration, so that the test also
// covers an output that was already filled. The module must empty that same output object, not
// merely decline to fill a new one.
TEST_F(ParamCheck, ValuesThatAreNoFiniteNumberAreRefusedByName) {
    struct Case {
        const char* declaration;  // a module that gives an output with these values
        const char* param;
        // Usually nan or an infinity. For release_interval it is -1, a finite number refused for
        // its sign, so that row holds two -1 in turn: this value, then the scalar marker.
        double bad;
        int element;  // the element of an array parameter made bad; -1 for a scalar
        const char* message;
        bool by_components;  // the output is node data alone
    } cases[] = {
        {"Keltrova.DVcut m { in => <-.f; level = 0.5; };", "level", kNaN, -1,
         "cut: Root.Applications.m.level is nan, not a finite number", false},
        {"Keltrova.DVmt_cut m { in => <-.f; level = 0.5; nthreads = 2; };", "level", kInf, -1,
         "cut: Root.Applications.m.level is inf, not a finite number", false},
        {"Keltrova.DViso m { in => <-.f; level = 0.5; };", "level", kNaN, -1,
         "iso: Root.Applications.m.level is nan, not a finite number", false},
        {"Keltrova.DVmt_iso m { in => <-.f; level = 0.5; nthreads = 2; };", "level", -kInf, -1,
         "iso: Root.Applications.m.level is -inf, not a finite number", false},
        {"Keltrova.DVisoline m { in => <-.f2; level = {-0.5, 0.5}; };", "level", kNaN, 1,
         "isoline: Root.Applications.m.level[1] is nan, not a finite number", false},
        {"Keltrova.DVcontour m { in => <-.f; level_min = 0; level_max = 1; };", "level_max", kNaN,
         -1, "contour: Root.Applications.m.level_max is nan, not a finite number", false},
        {"Keltrova.DVsolid_contour m { in => <-.f; level = {-1, 0, 1}; };", "level", kInf, 2,
         "solid_contour: Root.Applications.m.level[2] is inf, not a finite number", false},
        {"Keltrova.DVstream m { in => <-.f; probe => <-.seeds; stream_comp = 1; min_vel = 0; };",
         "min_vel", kNaN, -1, "stream: Root.Applications.m.min_vel is nan, not a finite number",
         false},
        {"Keltrova.DVmt_stream m { in => <-.f; probe => <-.seeds; stream_comp = 1; "
         "ribbons = 1; nthreads = 2; };",
         "rib_width", kInf, -1, "stream: Root.Applications.m.rib_width is inf, not a finite number",
         false},
        {"Keltrova.DVstream l { in => <-.f; probe => <-.seeds; stream_comp = 1; };"
         "Keltrova.DVadvect m { in => <-.l.out; time = 0.5; };",
         "time", kNaN, -1, "advec: Root.Applications.m.time is nan, not a finite number", false},
        {"Keltrova.DVstream l { in => <-.f; probe => <-.seeds; stream_comp = 1; };"
         "Keltrova.DVadvect m { in => <-.l.out; time = 0.5; release_interval = 0.1; };",
         "release_interval", -1, -1, "advec: Root.Applications.m.release_interval is -1, below 0",
         false},
        {"Keltrova.DVglyph m { in => <-.f; glyph => <-.arrow; };", "scale", kNaN, -1,
         "glyph: Root.Applications.m.scale is nan, not a finite number", false},
        {"Keltrova.DVgeo_glyph m { in => <-.f; glyph => {<-.arrow}; color = {1, 0, 0}; };", "color",
         kNaN, 0, "geo_glyph: Root.Applications.m.color[0] is nan, not a finite number", false},
        {"Keltrova.DVclamp m { in => <-.f; };", "max_value", kInf, -1,
         "clamp: Root.Applications.m.max_value is inf, not a finite number", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        OMtest_reset();
        // gtest has already called SetUp once for the test; this call declares the inputs again
        // after the reset, so no case sees a parameter or an output of the one before.
        SetUp();
        ASSERT_TRUE(parse(c.declaration));
        const OMobj_id m = obj("m");
        const OMobj_id out = obj("m.out");
        // Clamp is judged by its component count, the other modules by their node count, where a
        // negative count passes as empty too.
        auto empty = [&] { return c.by_components ? ncomp_of(out) == 0 : nnodes_of(out) <= 0; };
        // Without this an output that was never filled would satisfy the last expectation of the
        // loop and prove nothing.
        ASSERT_FALSE(empty()) << "a good run first";

        // Capturing starts only after the good run, so the comparison covers just what the bad
        // value brings about.
        kt_test::Capture cap;
        const OMobj_id param = OMfind_subobj(m, OMstr_to_name(c.param), 0);
        if (c.element < 0) {
            ASSERT_EQ(OMset_real_val(param, c.bad), 1);
        } else {
            // One element is changed in place through a writable pointer and the others keep their
            // good values: the isoline levels {-0.5, 0.5} become {-0.5, nan}, and the report has
            // to name level[1].
            float* values = nullptr;
            int64_t n = 0;
            int type = DTYPE_FLOAT;
            ASSERT_EQ(OMget_array_sz_v(param, &type, reinterpret_cast<void**>(&values), &n,
                                       OM_GET_ARRAY_WR),
                      1);
            // Guards the write below: the solid_contour case uses element 2, so the array must
            // hold at least three values.
            ASSERT_GT(n, c.element);
            // The array was asked for as DTYPE_FLOAT, hence the narrowing; nan and the infinities
            // survive it.
            values[c.element] = static_cast<float>(c.bad);
            // The pointer from OMget_array_sz_v is given back once the value is written, before
            // the notifies let the module read the array.
            ARRfree_f(values);
        }
        // The report and the output are looked at only after the pending notifies have run, as the
        // new value reaches the module through them.
        OMrun_pending_notifies();
        // The whole captured text is compared, so a second line, or the same line twice, fails as
        // surely as silence.
        EXPECT_EQ(reported(cap), std::string(c.message) + "\n");
        EXPECT_TRUE(empty()) << "the last good run's output stays behind";
    }
}

// Counts and indices no module can use: a thread count below 0 runs on one thread, as 1 does,
// and a cell-data component below 0 makes the output without cell data; each says so in one
// line naming the value.
TEST_F(ParamCheck, CountsAndIndicesNoModuleCanUseAreNamed) {
    struct Case {
        const char* declaration;
        const char* message;
    } cases[] = {
        {"Keltrova.DVmt_cut m { in => <-.f; level = 0.5; nthreads = -1; };",
         "cut: Root.Applications.m.nthreads is -1, no thread count: one thread is taken"},
        {"Keltrova.DVmt_iso m { in => <-.f; level = 0.5; nthreads = -1; };",
         "iso: Root.Applications.m.nthreads is -1, no thread count: one thread is taken"},
        {"Keltrova.DVmt_stream m { in => <-.f; probe => <-.seeds; stream_comp = 1; "
         "nthreads = -1; };",
         "stream: Root.Applications.m.nthreads is -1, no thread count: one thread is taken"},
        {"Keltrova.DVcut m { in => <-.f; level = 0.5; cell_data = {5, -1}; };",
         "cut: Root.Applications.m.cell_data[1] is -1, no component: no cell data is carried"},
        {"Keltrova.DVmt_cut m { in => <-.f; level = 0.5; nthreads = 2; cell_data = {-3}; };",
         "cut: Root.Applications.m.cell_data[0] is -3, no component: no cell data is carried"},
        {"Keltrova.DViso m { in => <-.f; level = 0.5; cell_data = {5, -1}; };",
         "iso: Root.Applications.m.cell_data[1] is -1, no component: no cell data is carried"},
        {"Keltrova.DVmt_iso m { in => <-.f; level = 0.5; nthreads = 2; cell_data = {0, -2}; };",
         "iso: Root.Applications.m.cell_data[1] is -2, no component: no cell data is carried"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        OMtest_reset();
        SetUp();
        // Here the bad value is part of the declaration, so capturing has to begin before the
        // parse, which may already run the module.
        kt_test::Capture cap;
        ASSERT_TRUE(parse(c.declaration));
        OMrun_pending_notifies();
        // In the case {5, -1} the one expected line is about element 1; the 5 before it brings no
        // line of its own.
        EXPECT_EQ(reported(cap), std::string(c.message) + "\n");
        EXPECT_GT(nnodes_of(obj("m.out")), 0) << "the output is made all the same";
    }
}

// The expected line depends on what the module reads: node_data_labels and the two minmax modules
// miss node data, the two cell label modules miss cell sets. All three label modules report under
// the one name data_labels.
TEST_F(ParamCheck, InputsOfAnotherKindAreNamed) {
    struct Case {
        const char* declaration;
        const char* message;
    } cases[] = {
        {"Keltrova.DVnode_data_labels m { &in => <-.xf; };",
         "data_labels: Root.Applications.m.in refers to Root.Applications.xf, which has no node "
         "data"},
        {"Keltrova.DVcell_data_labels m { &in => <-.xf; };",
         "data_labels: Root.Applications.m.in refers to Root.Applications.xf, which has no cell "
         "sets"},
        {"Keltrova.DVcell_labels m { &in => <-.xf; };",
         "data_labels: Root.Applications.m.in refers to Root.Applications.xf, which has no cell "
         "sets"},
        {"Keltrova.DVreset_minmax m { &in => <-.xf; comp = {0}; };",
         "reset_minmax: Root.Applications.m.in refers to Root.Applications.xf, which has no node "
         "data"},
        {"Keltrova.DVset_minmax m { &in => <-.xf; min = 0; max = 1; };",
         "set_minmax: Root.Applications.m.in refers to Root.Applications.xf, which has no node "
         "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        OMtest_reset();
        SetUp();
        // The transform is declared before capturing begins, so that only the module's own line is
        // compared.
        ASSERT_TRUE(parse("GDM.DefaultXform xf;"));
        kt_test::Capture cap;
        ASSERT_TRUE(parse(c.declaration));
        // No notifies are run by hand here: the report must be there when the parse returns.
        EXPECT_EQ(reported(cap), std::string(c.message) + "\n");
    }
}

}  // namespace
