// Colouring data of streamlines: start points and lengths of lines in one to three dimensions,
// values measured against a reference plane (projections, angles, distances, steps), one value
// per line spread over its nodes, and line lists or arrays that do not fit refused in one line.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "src/dv/st_color.h"
#include "tests/dv/advect_fixture.h"

namespace {

using namespace kt_advect_test;

constexpr double kPi = std::numbers::pi;

// An empty subclass that gives these tests their own suite name. Apart from the angle test, they
// parse a module definition, call its update function directly and read the results back by member
// name.
class StColor : public AdvectTest {};

TEST_F(StColor, StartPointsAndLengths) {
    struct Case {
        const char* what;
        int nspace;
        std::string xyz, lines;
        // Start points take three floats per line whatever nspace is, with the missing coordinates
        // 0. Lines may share nodes, as 0,2 and 1,2 do.
        std::vector<float> start, length;
    } cases[] = {
        {"three dimensions", 3, "0,0,0, 3,4,0, 3,4,12, 9,9,9", "0,2, 3,3",
         {0, 0, 0, 9, 9, 9}, {17, 0}},
        {"two dimensions: z stays 0", 2, "1,1, 4,5, 7,9", "0,2, 1,2", {1, 1, 0, 4, 5, 0}, {10, 5}},
        {"one dimension runs backwards: negative length", 1, "5, 3, 0", "0,2", {5, 0, 0}, {-5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        ASSERT_TRUE(parse("Keltrova.KTStColorStartPoint s { length_flag = 1; nspace = " +
                          std::to_string(c.nspace) + "; st_coord_value = {" + c.xyz +
                          "}; poly_connect_list = {" + c.lines + "}; };"));
        const OMobj_id s = obj("s");
        ASSERT_EQ(KTStColorStartPointUpdate(s, 0, 0), 1);
        EXPECT_EQ(floats(s, "out_coord_value"), c.start);
        EXPECT_EQ(floats(s, "out_length_value"), c.length);
        EXPECT_EQ(integer(s, "out_nnodes"), static_cast<int>(c.length.size()));
        EXPECT_EQ(integer(s, "update"), 1);
    }
}

// The first argument serves as the cosine: (0.5, 0.5) gives acos(0.5) = pi / 3, where an
// arctangent would give pi / 4. With a negative second argument the result is taken from 2 pi. The
// state left behind is 0 above the axis, 1 below it and 2 for the four axis points. At (0, 0),
// where no direction exists, the incoming state picks the angle and is kept: 0 gives pi / 2, 1
// gives 3 pi / 2, 2 gives 0.
TEST_F(StColor, AnglesAroundThePlaneCentre) {
    struct Case {
        double x, y;
        int state_before;
        double angle;
        int state_after;
    } cases[] = {
        {1, 0, 0, 0, 2},           {0, 1, 0, kPi / 2, 2},     {-1, 0, 0, kPi, 2},
        {0, -1, 0, 3 * kPi / 2, 2}, {0.5, 0.5, 2, std::acos(0.5), 0},
        {0.5, -0.5, 0, 2 * kPi - std::acos(0.5), 1},
        {0, 0, 0, kPi / 2, 0},     {0, 0, 1, 3 * kPi / 2, 1}, {0, 0, 2, 0, 2},
    };
    for (const Case& c : cases) {
        int state = c.state_before;
        EXPECT_DOUBLE_EQ(KTStColor_angle(c.x, c.y, &state), c.angle) << c.x << ", " << c.y;
        EXPECT_EQ(state, c.state_after) << c.x << ", " << c.y;
    }
}

// A plane of 3 x 2 nodes over x from 0 to 2 and y from 0 to 2 at z = 0 (centre (1, 1, 0)); its
// first direction runs along x, its second along y.
TEST_F(StColor, ValuesAgainstThePlane) {
    // Relative to the centre the four items lie at (1, 0, 0), (0, 1, 5), (-1, 0, 0) and (0, -1,
    // 0); the expected values of modes 0 to 3 follow from these offsets.
    const std::string plane =
        "Mesh_Unif plane { ndim = 2; dims = {3, 2}; nspace = 3; points = {0,0,0, 2,2,0}; };"
        "Node_Data pdata { nnodes = 6; nnode_data = 1; node_data[0] { veclen = 3; "
        "values = {0,0,0, 1,0,0, 2,0,0, 0,2,0, 1,2,0, 2,2,0}; "
        "min_vec = {0,0,0}; max_vec = {2,2,0}; }; };"
        "Node_Data items { nnodes = 4; nnode_data = 1; node_data[0] { veclen = 3; "
        "values = {2,1,0, 1,2,5, 0,1,0, 1,0,0}; }; };";
    // Modes 0 and 1 are dot products with directions that are not normalised, so the length 2 of
    // the second direction shows in the result. Mode 2 counts the angle from the second direction
    // towards the first: the first item gets pi / 2, and the height 5 of the second item does not
    // disturb its angle 0. Mode 3 is the distance in space, sqrt(1 + 25) for that item. Mode 4
    // returns x itself, not relative to the centre, and mode 6 returns z.
    struct Case {
        int mode;
        std::vector<float> v;
    } cases[] = {
        {0, {0, 2, 0, -2}},  // along the second direction, P[3] - P[0] = (0, 2, 0)
        {1, {1, 0, -1, 0}},  // along the first, P[1] - P[0] = (1, 0, 0)
        {2, {static_cast<float>(kPi / 2), 0, static_cast<float>(3 * kPi / 2),
             static_cast<float>(kPi)}},
        {3, {1, std::sqrt(26.0f), 1, 1}},
        {4, {2, 1, 0, 1}},
        {6, {0, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        reload();
        ASSERT_TRUE(parse(plane + "Keltrova.KTStColorEditCoord e { &input_node_data => <-.items; "
                                  "&plane => <-.plane; &input_plane_data => <-.pdata; mode = " +
                          std::to_string(c.mode) + "; };"));
        ASSERT_EQ(KTStColorEditCoordValue(obj("e"), 0, 0), 1);
        const std::vector<float> got = values_of(obj("e.output_node_data"));
        // The sizes must agree before the loop, which runs to the size of got and would read past
        // c.v if got were longer.
        ASSERT_EQ(got.size(), c.v.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.v[i], 1e-6) << i;
    }
}

// The range 0 to 1 in 4 steps gives a width of 0.25, and a value becomes the middle of its step:
// 0.3 lies in the second, so 0.25 + 0.125 = 0.375. The maximum is not pulled back into the last
// step, so 1 gives 1.125. Equal values span a range of 0, which cannot be divided into steps, and
// come back unchanged.
TEST_F(StColor, StepsAnchoredAtZero) {
    struct Case {
        const char* what;
        std::string x;
        std::vector<float> v;
    } cases[] = {
        {"0 to 1 in four steps", "0, 0.3, 1", {0.125f, 0.375f, 1.125f}},
        {"all equal: as they are", "0.3, 0.3", {0.3f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        std::string values;
        // A comma ends one x, so it turns into the y and z zeros of that item; the ,0,0 after the
        // loop completes the last one. Mode 4 then reads exactly the numbers of c.x.
        for (char ch : c.x) values += ch == ',' ? std::string(",0,0,") : std::string(1, ch);
        const int n = static_cast<int>(c.v.size());
        ASSERT_TRUE(parse("Node_Data items { nnodes = " + std::to_string(n) +
                          "; nnode_data = 1; node_data[0] { veclen = 3; values = {" + values +
                          ",0,0}; }; };"
                          "Keltrova.KTStColorEditCoord e { &input_node_data => <-.items; "
                          "mode = 4; step_flag = 1; nsteps = 4; };"));
        ASSERT_EQ(KTStColorEditCoordValue(obj("e"), 0, 0), 1);
        const std::vector<float> got = values_of(obj("e.output_node_data"));
        ASSERT_EQ(got.size(), c.v.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.v[i]) << i;
    }
}

// The pair of values of a line is copied to its nodes from first to last inclusive. Node 4 is on
// no line and gets zeros, and the node count is the highest node of the list plus one, 6 + 1 = 7,
// not the 3 of per_line.
TEST_F(StColor, OneValuePerLineOnEveryNode) {
    ASSERT_TRUE(parse("Node_Data per_line { nnodes = 3; nnode_data = 1; node_data[0] { veclen = 2; "
                      "values = {1,10, 2,20, 3,30}; }; };"
                      "Keltrova.KTStColorSetNodeData s { &input_node_data => <-.per_line; "
                      "poly_connect_list = {0,2, 3,3, 5,6}; };"));
    ASSERT_EQ(KTStColorSetNodeDataUpdate(obj("s"), 0, 0), 1);
    const OMobj_id out = obj("s.output_node_data");
    EXPECT_EQ(nnodes_of(out), 7);
    EXPECT_EQ(values_of(out),
              (std::vector<float>{1, 10, 1, 10, 1, 10, 2, 20, 0, 0, 3, 30, 3, 30}));
    EXPECT_EQ(integer(obj("s"), "update"), 1);
}

// The needed size is lines or items times values per item: 3 lines of 2 need 6 values where 4 are
// given. Numbers in the messages count from 0, so comp 1 does not exist where there is one
// component.
TEST_F(StColor, ListsThatDoNotFitAreRefusedInOneLine) {
    struct Case {
        const char* what;
        std::string module;
        int (*update)(OMobj_id, int, int);
        const char* routine;
        const char* text;
    } cases[] = {
        {"a start point past the coordinates",
         "Keltrova.KTStColorStartPoint s { nspace = 3; st_coord_value = {0,0,0, 1,1,1}; "
         "poly_connect_list = {0,1, 1,2}; };",
         KTStColorStartPointUpdate, "KTStColorStartPointUpdate",
         "line 1 runs from node 1 to 2, outside the 2 nodes"},
        {"fewer values than lines",
         "Node_Data two { nnodes = 2; nnode_data = 1; node_data[0] { values = {1, 2}; }; };"
         "Keltrova.KTStColorSetNodeData s { &input_node_data => <-.two; "
         "poly_connect_list = {0,1, 2,3, 4,5}; };",
         KTStColorSetNodeDataUpdate, "KTStColorSetNodeDataUpdate",
         "component 0 holds 2 values, too few for 3 lines of 1"},
        {"fewer pairs than lines",
         "Node_Data two { nnodes = 2; nnode_data = 1; node_data[0] { veclen = 2; "
         "values = {1,2, 3,4}; }; };"
         "Keltrova.KTStColorSetNodeData s { &input_node_data => <-.two; "
         "poly_connect_list = {0,1, 2,3, 4,5}; };",
         KTStColorSetNodeDataUpdate, "KTStColorSetNodeDataUpdate",
         "component 0 holds 4 values, too few for 3 lines of 2"},
        {"vectors of two values where an item has three",
         "Node_Data two { nnodes = 2; nnode_data = 1; node_data[0] { veclen = 2; "
         "values = {1,2, 3,4}; }; };"
         "Keltrova.KTStColorEditCoord s { &input_node_data => <-.two; mode = 4; };",
         KTStColorEditCoordValue, "KTStColorEditCoordValue",
         "the vectors hold 4 values, too few for 2 items of 3"},
        {"a component that is not there",
         "Node_Data two { nnodes = 2; nnode_data = 1; node_data[0] { values = {1, 2}; }; };"
         "Keltrova.KTStColorSetNodeData s { &input_node_data => <-.two; comp = 1; "
         "poly_connect_list = {0,1}; };",
         KTStColorSetNodeDataUpdate, "KTStColorSetNodeDataUpdate",
         "comp 1 is not one of the 1 components"},
        {"a line before the first node",
         "Node_Data two { nnodes = 2; nnode_data = 1; node_data[0] { values = {1, 2}; }; };"
         "Keltrova.KTStColorSetNodeData s { &input_node_data => <-.two; "
         "poly_connect_list = {-4,1}; };",
         KTStColorSetNodeDataUpdate, "KTStColorSetNodeDataUpdate",
         "line 0 runs from node -4 to 1"},
        {"a mode that does not exist",
         "Keltrova.KTStColorEditCoord s { mode = 9; };", KTStColorEditCoordValue,
         "KTStColorEditCoordValue", "mode 9 is not 0 to 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reload();
        ASSERT_TRUE(parse(c.module));
        // Opened after parse, so that it counts the messages of the update alone.
        kt_test::Capture capture;
        EXPECT_EQ(c.update(obj("s"), 0, 0), 0);
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, c.routine);
        EXPECT_EQ(capture.records()[0].text, c.text);
        EXPECT_EQ(integer(obj("s"), "update"), 0);
    }
}

}  // namespace
