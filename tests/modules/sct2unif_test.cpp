// The scattered-to-uniform module through its object definition: weights of the power asked for,
// coincident points, the grid's corners, every component in its own type, null values from the
// input, the module or unreached nodes, and refused grids leaving no components.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// A cloud of points (nspace coordinates each) with node data and no cells.
OMobj_id scat_points(const char* name, int nspace, const std::vector<float>& xyz,
                     const std::vector<NodeComp>& comps) {
    // The node count is the number of floats divided by nspace, so xyz must hold whole points. Six
    // floats with nspace 2 make three nodes.
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    EXPECT_EQ(FLDset_nspace(f, nspace), 1);
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / nspace), 1);
    // An empty cloud keeps its node count of 0 and is given no coordinate array.
    if (!xyz.empty()) {
        EXPECT_EQ(
            FLDset_coord(f, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()), 0),
            1);
    }
    set_node_comps(f, xyz, nspace, comps);
    return f;
}

// Value 10 at (0, 0), 20 at (1, 0.5), 99 at (5, 5) (outside the grid).
const NodeComp kScatStep{"step", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                             // The far point is tested first. Its 99 would show up in a node's
                             // value if a point outside the grid leaked in while its reach ends
                             // short of the grid.
                             o[0] = p[0] > 4 ? 99 : p[0] < 0.5f ? 10 : 20;
                         }};
// Two doubles per node, x and -y, so an output with swapped or dropped elements shows.
const NodeComp kScatPair{"pair", 2, DTYPE_DOUBLE, [](const float* p, double* o) {
                             o[0] = p[0];
                             o[1] = -p[1];
                         }};
// There is no case for the far point here: (0, 0) counts 10, and both (1, 0.5) and (5, 5) count
// 20.
const NodeComp kScatInt{"count", 1, DTYPE_INT,
                        [](const float* p, double* o) { o[0] = p[0] < 0.5f ? 10 : 20; }};
// The points are x, y pairs. The second lies midway between grid nodes (1, 0) and (1, 1), so it is
// 0.5 away from each.
const std::vector<float> kScatCloud = {0, 0, 1, 0.5f, 5, 5};

// Grid nodes (i, j) of a 3 x 3 grid over [0, 2]², node i + 3 j.
constexpr int kScatNode10 = 1, kScatNode00 = 0, kScatNode22 = 8;

// Fixture for one module object, "s", reading the field "f". A test first creates "f" with
// scat_points, then calls build, and reads results through `out`. Tests that go through several
// cases on fresh objects call reload before each one.
class ScatToUnif : public ModulesTest {
  protected:
    // The base class has already set up the object manager, so only the flow group's definitions
    // are added here.
    void SetUp() override {
        ModulesTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_modules_flow.v"}));
    }
    // Empties the object manager so that the next case can create "f" and "s" under the same
    // names. The reset also drops the base definitions, so the whole list is loaded again, not
    // just the flow group. The ids in `s` and `out` are stale until the next build.
    void reload() {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"gd.v", "templ.v", "templ_modules.v", "templ_modules_flow.v"}));
    }
    // The 3 x 3 grid over [0, 2]², each point reaching one node about its own.
    void build(const std::string& params) {
        // The caller's params come last in the object's text, so an assignment there overrides the
        // default before it: "search_cube = {3, 3};" replaces {1, 1}. Each assignment in params
        // needs its own semicolon, and "f" must exist already because `in` refers to it.
        ASSERT_TRUE(
            parse("Keltrova.DVscat_to_unif s { in => <-.f; rndim = 2; rdims = {3, 3}; "
                  "min_xyz = {0, 0}; max_xyz = {2, 2}; search_cube = {1, 1}; " +
                  params + " };"));
        s = obj("s");
        out = obj("s.out");
    }
    // The null flag and value of an output component.
    std::pair<int, double> null_of(int comp) {
        // The null value comes back as raw bytes in the component's own type, so the type is
        // fetched as well to turn it into a double. Eight bytes are enough for a double, the
        // widest type used here. Where the flag is expected to be 0, the tests look at the flag
        // alone.
        int flag = -1;
        char value[8] = {};
        EXPECT_EQ(FLDget_node_null_data(out, comp, &flag, value), 1);
        int type = -1;
        FLDget_node_data_type(out, comp, &type);
        return {flag, UTILtype_to_double(type, value)};
    }
    OMobj_id s = OMnull_obj, out = OMnull_obj;
};

// A point at distance d weighs 1 / d^order. Node (1, 0) is 1 from the value 10 and 0.5 from the
// value 20, so order 2 gives weights 1 and 4 and the value 90 / 5 = 18. Order 1 gives weights 1
// and 2 and 50 / 3, and order 0 gives the plain mean, 15.
TEST_F(ScatToUnif, WeightsOfThePowerAskedFor) {
    scat_points("f", 2, kScatCloud, {kScatStep});
    struct Case {
        int order;
        double node10;  // reached by both points: at distance 1 from the first, 0.5 from the second
    } cases[] = {
        {2, (10 * 1.0 + 20 * 4.0) / 5.0},
        {1, (10 * 1.0 + 20 * 2.0) / 3.0},
        {0, 15},
    };
    build("interp_order = 2;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // Only interp_order changes on the living object, so the values read next come from an
        // update of the same output and not from a new module.
        ASSERT_TRUE(parse("s.interp_order = " + std::to_string(c.order) + ";"));
        const std::vector<double> v = node_values(out, 0);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_NEAR(v[kScatNode10], c.node10, 1e-4);
        // The point at (1, 0.5) reaches this node too, yet the coincident point wins outright.
        // With order 0 an average would give 15 instead of 10.
        EXPECT_EQ(v[kScatNode00], 10) << "a node on a point takes its value";
        EXPECT_EQ(v[kScatNode22], 0) << "reached by no point";
    }
    std::vector<float> corners;
    {
        // For this uniform output the points array holds just the lower and upper corner, four
        // floats in two dimensions. They are copied out before the array is released.
        float* p = nullptr;
        int64_t n = 0;
        ASSERT_EQ(FLDget_points(out, &p, &n, OM_GET_ARRAY_RD), 1);
        corners.assign(p, p + n);
        ARRfree_f(p);
    }
    EXPECT_EQ(corners, (std::vector<float>{0, 0, 2, 2}));
    EXPECT_EQ(nnodes_of(out), 9);
    // Nodes no point reached: a null value of 0, though neither input nor module gave one.
    EXPECT_EQ(null_of(0), (std::pair<int, double>{1, 0}));
}

TEST_F(ScatToUnif, EveryComponentInItsOwnType) {
    const OMobj_id f = scat_points("f", 2, kScatCloud, {kScatPair, kScatInt});
    // Only the second component gets an id, so the loop below can tell a copied id from one made
    // up for a component that had none.
    ASSERT_EQ(FLDset_node_data_id(f, 1, 42), 1);
    // Reaching every node: no nulls, the flags cleared.
    build("search_cube = {3, 3};");
    ASSERT_EQ(ncomp_of(out), 2);
    const int want_types[2] = {DTYPE_DOUBLE, DTYPE_INT};
    const char* want_labels[2] = {"pair", "count"};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        int type = -1, veclen = -1, id = 0;
        EXPECT_EQ(FLDget_node_data_type(out, c, &type), 1);
        EXPECT_EQ(type, want_types[c]);
        EXPECT_EQ(FLDget_node_data_veclen(out, c, &veclen), 1);
        EXPECT_EQ(veclen, c == 0 ? 2 : 1);
        char label[32] = {};
        EXPECT_EQ(FLDget_node_data_label(out, c, label, sizeof label), 1);
        EXPECT_STREQ(label, want_labels[c]);
        // The getter itself is expected to return 0 for the first component, which has no id; `id`
        // is compared only where one was found.
        EXPECT_EQ(FLDget_node_data_id(out, c, &id), c == 1 ? 1 : 0);
        if (c == 1) {
            EXPECT_EQ(id, 42);
        }
        EXPECT_EQ(null_of(c).first, 0);
    }
    // Nine nodes of two values each, interleaved: node k's values are at 2k and 2k + 1.
    const std::vector<double> pair = node_values(out, 0);
    ASSERT_EQ(pair.size(), 18u);
    EXPECT_EQ(pair[2 * kScatNode00], 0);
    EXPECT_EQ(pair[2 * kScatNode00 + 1], 0);
    const std::vector<double> count = node_values(out, 1);
    ASSERT_EQ(count.size(), 9u);
    EXPECT_EQ(count[kScatNode00], 10);
    for (double v : count) EXPECT_TRUE(v >= 10 && v <= 99 && v == static_cast<int>(v)) << v;
}

TEST_F(ScatToUnif, NullValuesOfTheInputAndTheModule) {
    // The null value 20 is exactly what the step component gives at (1, 0.5), so that point drops
    // out. Node (1, 0) is then reached by the first point alone and becomes 10 instead of 18.
    NodeComp with_null = kScatStep;
    with_null.null_flag = true;
    with_null.null_value = 20;  // the point at (1, 0.5) holds no value
    struct Case {
        const char* what;
        NodeComp comp;
        std::string params;
        double node10;
        // Expected null flag and value of the output. Node (2, 2), which no point reaches, must
        // hold this same value.
        std::pair<int, double> null;
    } cases[] = {
        {"neither", kScatStep, "", (10 * 1.0 + 20 * 4.0) / 5.0, {1, 0}},
        {"the module's", kScatStep, "null_value = -1;", (10 * 1.0 + 20 * 4.0) / 5.0, {1, -1}},
        {"the input's: its nulls are skipped", with_null, "", 10, {1, 20}},
        {"both: the module's value, the input's nulls skipped",
         with_null,
         "null_value = -1;",
         10,
         {1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        // The same component is passed twice to show that the null handling applies to the second
        // component as well as to the first.
        scat_points("f", 2, kScatCloud, {c.comp, c.comp});
        build("interp_order = 2; " + c.params);
        for (int comp = 0; comp < 2; ++comp) {
            SCOPED_TRACE(comp);
            const std::vector<double> v = node_values(out, comp);
            ASSERT_EQ(v.size(), 9u);
            EXPECT_NEAR(v[kScatNode10], c.node10, 1e-4);
            EXPECT_EQ(v[kScatNode22], c.null.second);
            EXPECT_EQ(null_of(comp), c.null);
        }
    }
}

// With a reach of 3 every node gets a value. The module's null value then has nothing to mark, and
// the output's null flag must stay 0 even though null_value is set.
TEST_F(ScatToUnif, AModuleNullValueUnusedLeavesNoNull) {
    scat_points("f", 2, kScatCloud, {kScatStep});
    build("search_cube = {3, 3}; null_value = -1;");
    const std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(v.size(), 9u);
    for (double x : v) EXPECT_NE(x, -1);
    EXPECT_EQ(null_of(0).first, 0);
}

TEST_F(ScatToUnif, OneAndThreeDimensions) {
    // Points on a diagonal: in one dimension only x counts, in three every axis.
    scat_points("f", 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {kScatPair});
    // The input keeps three coordinates per node while the grid has one axis. Each grid node i
    // then coincides with point i in x, so its value is exactly i, although that point's y and z
    // are also i.
    ASSERT_TRUE(
        parse("Keltrova.DVscat_to_unif s { in => <-.f; rndim = 1; rdims = {3}; "
              "min_xyz = {0}; max_xyz = {2}; search_cube = {1}; };"));
    out = obj("s.out");
    std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[2 * i], i) << i;
    // rndim and the arrays that depend on it change in one parse, so that they agree with each
    // other once the block has been read.
    ASSERT_TRUE(
        parse("s { rndim = 3; rdims = {3, 3, 3}; min_xyz = {0, 0, 0}; "
              "max_xyz = {2, 2, 2}; search_cube = {1, 1, 1}; };"));
    EXPECT_EQ(nnodes_of(out), 27);
    v = node_values(out, 0);
    ASSERT_EQ(v.size(), 54u);
    // The diagonal node (i, i, i) has index i + 3i + 9i = 13i, that is 0, 13 and 26. Doubled for
    // the two values per node, x is found at 0, 26 and 52.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[2 * (i + 3 * i + 9 * i)], i) << i;
    EXPECT_EQ(null_of(0).first, 0) << "the middle point reaches every node";
}

TEST_F(ScatToUnif, InputWithoutComponents) {
    scat_points("f", 2, kScatCloud, {});
    // Capturing starts before the build, so a message from the first update would be caught as
    // well as one from the direct call.
    kt_test::Capture cap;
    build("");
    // An input without data is no error: the update succeeds and still sets up the grid, only
    // without components.
    EXPECT_EQ(DVscat_to_unif_update(s, 0, 0), 1);
    EXPECT_EQ(ncomp_of(out), 0);
    float* p = nullptr;
    int64_t n = 0;
    ASSERT_EQ(FLDget_points(out, &p, &n, OM_GET_ARRAY_RD), 1);
    EXPECT_EQ(std::vector<float>(p, p + n), (std::vector<float>{0, 0, 2, 2}));
    ARRfree_f(p);
    EXPECT_EQ(reported(cap), "");
}

TEST_F(ScatToUnif, RefusedGridsLeaveNoComponents) {
    struct Case {
        const char* what;
        std::string params;
        // Text to look for within the report; the two messages on memory are given without their
        // ending. In the larger of those grids each axis has 2^32 nodes, so the product is 2^64,
        // which a 64-bit count cannot hold and which would wrap to 0.
        const char* message;
    } cases[] = {
        {"an axis of one node", "rdims = {3, 1};",
         "FUNCscat_to_unif: rdims: axis 1 has 1 nodes, fewer than 2\n"},
        {"search_cube 0", "search_cube = {1, 0};",
         "FUNCscat_to_unif: search_cube: axis 1 reaches 0 nodes, fewer than 1\n"},
        {"negative search_cube", "search_cube = {-2, 1};",
         "FUNCscat_to_unif: search_cube: axis 0 reaches -2 nodes, fewer than 1\n"},
        {"negative interp_order", "interp_order = -1;",
         "FUNCscat_to_unif: interp_order -1 is negative\n"},
        {"reversed bounds", "min_xyz = {0, 2}; max_xyz = {2, 0};",
         "FUNCscat_to_unif: max_xyz is below min_xyz on axis 1\n"},
        {"equal bounds", "min_xyz = {0, 0.5}; max_xyz = {2, 0.5};",
         "FUNCscat_to_unif: min_xyz and max_xyz are both 0.5 on axis 1: the grid has no extent "
         "there\n"},

        {"four axes", "rndim = 4;", "FUNCscat_to_unif: rndim 4 is not 1 to 3\n"},
        {"more axes than the points have",
         "rndim = 3; rdims = {3, 3, 3}; "
         "min_xyz = {0, 0, 0}; max_xyz = {2, 2, 2}; search_cube = {1, 1, 1};",
         "FUNCscat_to_unif: the input has 2 coordinates per node, fewer than the grid's 3 axes\n"},
        // Refused before anything is allocated: filling such a grid, or drawing it, would not
        // end.
        {"more grid nodes than the memory holds", "rdims = {100000000, 100000000};",
         "FUNCscat_to_unif: rdims: a grid of 1e+16 nodes needs more memory than this machine "
         "has"},
        {"more grid nodes than a count holds", "rdims = {4294967296, 4294967296};",
         "FUNCscat_to_unif: rdims: a grid of 1.845e+19 nodes needs more memory"},
        {"rdims shorter than rndim", "rdims = {3};",
         "DVscat_to_unif_update: Error getting subobject value for dims\n"},
        {"min_xyz shorter than rndim", "min_xyz = {0};",
         "DVscat_to_unif_update: Error getting subobject value for min_xyz\n"},
        {"unset interp_order", "interp_order = ;",
         "DVscat_to_unif_update: Error getting subobject value for interp_order\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        scat_points("f", 2, kScatCloud, {kScatStep});
        // A good grid is built first, so there is a component that the refusal has to remove.
        // Without it, the final count of 0 would prove nothing.
        build("");
        ASSERT_EQ(ncomp_of(out), 1);
        kt_test::Capture cap;
        // Setting the bad values parses without error. The refusal shows in the return value of
        // the direct update call and in the captured report.
        ASSERT_TRUE(parse("s { " + c.params + " };"));
        EXPECT_EQ(DVscat_to_unif_update(s, 0, 0), 0);
        EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        EXPECT_EQ(ncomp_of(out), 0);
        // Three cases name "rdims:" in their message: the axis of one node and the two oversized
        // grids. For these the former nine nodes must go too, not only the components.
        if (std::string(c.message).find("rdims:") != std::string::npos) {
            EXPECT_EQ(nnodes_of(out), 0) << "a refused grid is no grid";
        }
    }
}

// A bound that is no finite number is said to be one, not taken for reversed bounds.
TEST_F(ScatToUnif, BoundsThatAreNoFiniteNumberAreRefusedAsSuch) {
    // The bounds not named in a case keep the build's 0 and 2, which is why these numbers appear
    // in the messages. A minimum of -inf is below 2 and so in the right order, and comparisons
    // with NaN are false, so a check for reversed bounds alone would let these through.
    const struct {
        const char* array;
        int element;
        float bad;
        const char* message;
    } cases[] = {
        {"max_xyz", 0, std::numeric_limits<float>::quiet_NaN(),
         "FUNCscat_to_unif: min_xyz 0 and max_xyz nan on axis 0: a bound is not a finite number\n"},
        {"min_xyz", 1, -std::numeric_limits<float>::infinity(),
         "FUNCscat_to_unif: min_xyz -inf and max_xyz 2 on axis 1: a bound is not a finite "
         "number\n"},
        {"min_xyz", 0, std::numeric_limits<float>::quiet_NaN(),
         "FUNCscat_to_unif: min_xyz nan and max_xyz 2 on axis 0: a bound is not a finite number\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.array) + "[" + std::to_string(c.element) + "]");
        reload();
        scat_points("f", 2, kScatCloud, {kScatStep});
        build("");
        ASSERT_EQ(ncomp_of(out), 1);
        float* v = nullptr;
        int64_t n = 0;
        int type = DTYPE_FLOAT;
        // The bad number is written straight into the module's own array, which is opened for
        // writing and released afterwards. The size check before the write keeps the element
        // inside the array.
        ASSERT_EQ(OMget_array_sz_v(OMfind_subobj(s, OMstr_to_name(c.array), 0), &type,
                                   reinterpret_cast<void**>(&v), &n, OM_GET_ARRAY_WR),
                  1);
        ASSERT_GT(n, c.element);
        v[c.element] = c.bad;
        ARRfree_f(v);
        // Capturing starts after the build and the write, so the report must be exactly the one
        // message of the direct call.
        kt_test::Capture cap;
        EXPECT_EQ(DVscat_to_unif_update(s, 0, 0), 0);
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_EQ(ncomp_of(out), 0);
    }
}

TEST_F(ScatToUnif, TheGridTakesTheFirstRndimValuesOfRdims) {
    // As every other array: a third value is no third axis of a grid of two.
    scat_points("f", 2, kScatCloud, {kScatStep});
    // If the third value counted, the grid would have 3 * 3 * 7 = 63 nodes instead of 9.
    build("rdims = {3, 3, 7};");
    EXPECT_EQ(DVscat_to_unif_update(s, 0, 0), 1);
    EXPECT_EQ(nnodes_of(out), 9);
    EXPECT_EQ(node_values(out, 0).size(), 9u);
}

TEST_F(ScatToUnif, AStopLeavesNoComponents) {
    std::vector<float> many;
    // The points run along a line from (0, 0) to (1.995, 1.197), so all 400 lie within the grid.
    for (int i = 0; i < 400; ++i) many.insert(many.end(), {0.005f * i, 0.003f * i});
    scat_points("f", 2, many, {kScatStep, kScatStep});
    build("");
    // The first update runs to its end and leaves two components, which the stopped one then has
    // to remove, the finished first component included.
    ASSERT_EQ(ncomp_of(out), 2);
    OMstatus_test_stop_at(4);  // in the second component
    EXPECT_EQ(DVscat_to_unif_update(s, 0, 0), 0);
    EXPECT_EQ(ncomp_of(out), 0);
    // Leaving early must still close each status range the update opened, or the depth would stay
    // above 0.
    EXPECT_EQ(OMstatus_range_depth(), 0);
    OMstatus_check(0, "<Idle>", nullptr);
    // The stop is set by a free function and not on the fixture's objects, so it is put back to 0
    // here to keep it from reaching later tests.
    OMstatus_test_stop_at(0);
}

}  // namespace
