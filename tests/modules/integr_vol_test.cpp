// The volume integral module through its object definition: exact measures of cells of every
// dimension and exact integrals of linear fields over them, the dimension that chooses the
// sets, null nodes, and parameters that give no integral (and leave no result of another run).
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/modules/sample_test_util.h"

namespace {

using namespace kt_sample_test;

NodeComp integr_linear(const char* label, std::function<double(const float*)> f) {
    return NodeComp{label, 1, DTYPE_FLOAT, [f](const float* p, double* o) { o[0] = f(p); }};
}

// The unit cube cut into 2 x 2 x 2 hexahedra.
Grid integr_cube() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 3;
    g.h = 0.5f;
    return g;
}

class IntegrVol : public SampleModulesTest {
  protected:
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVintegr_vol m { in => <-.f; " + params + " };"));
    }
};

TEST_F(IntegrVol, MeasuresAndIntegralsOfLinearFieldsAreExact) {
    const auto f3 = [](const float* p) { return 1.0 + 2.0 * p[0] - p[1] + 3.0 * p[2]; };
    const auto sum = [](const float* p) { return double(p[0]) + p[1] + p[2]; };
    const auto x = [](const float* p) { return double(p[0]); };
    const auto z = [](const float* p) { return double(p[2]); };
    struct Case {
        const char* what;
        std::function<void()> make;  // the field "f"
        int dim;
        double volume, mass;
    };
    const Case cases[] = {
        // f at the cube's centre (0.5, 0.5, 0.5) times its volume.
        {"unit cube of eight hexahedra",
         [&] { grid_field("f", integr_cube(), {integr_linear("f", f3)}); }, 3, 1.0, 3.0},
        {"one hexahedron, constant 2",
         [&] {
             Grid g;
             grid_field("f", g, {integr_linear("two", [](const float*) { return 2.0; })});
         },
         3, 1.0, 2.0},
        // The unit square: 1 + 2x - y at (0.5, 0.5).
        {"unit square of four quadrilaterals",
         [&] {
             Grid g = integr_cube();
             g.n[2] = 1;
             grid_field("f", g, {integr_linear("f", f3)});
         },
         2, 1.0, 1.5},
        // Volume 2 * 3 * 1 / 6; x + y + z at the centroid is (2 + 3 + 1) / 4.
        {"tetrahedron",
         [&] {
             cells_field("f", 3, {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1}, {{"Tet", {0, 1, 2, 3}}},
                         {integr_linear("s", sum)});
         },
         3, 1.0, 1.5},
        // The triangle's base 2 and height 2, x at its centroid 2 / 3.
        {"triangle",
         [&] {
             cells_field("f", 2, {0, 0, 2, 0, 0, 2}, {{"Tri", {0, 1, 2}}}, {integr_linear("x", x)});
         },
         2, 2.0, 4.0 / 3.0},
        // A segment of length 5, x at its middle 1.5.
        {"line",
         [&] {
             cells_field("f", 3, {0, 0, 0, 3, 4, 0}, {{"Line", {0, 1}}}, {integr_linear("x", x)});
         },
         1, 5.0, 7.5},
        // The half unit square raised to height 2, z at mid-height.
        {"prism",
         [&] {
             cells_field("f", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 2, 0, 1, 2},
                         {{"Prism", {0, 1, 2, 3, 4, 5}}}, {integr_linear("z", z)});
         },
         3, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        c.make();
        kt_test::Capture cap;
        build("dim = " + std::to_string(c.dim) + ";");
        EXPECT_EQ(reported(cap), "");
        EXPECT_NEAR(real("m.volume"), c.volume, 1e-5);
        EXPECT_NEAR(real("m.mass"), c.mass, 1e-5);
    }
}

// Only the sets of the chosen dimension count: a cube of hexahedra with a quadrilateral set on
// its bottom face measures the cube in three dimensions and the face in two.
TEST_F(IntegrVol, TheDimensionChoosesTheCellSets) {
    OMobj_id f = grid_field("f", integr_cube(),
                            {integr_linear("x", [](const float* p) { return double(p[0]); })});
    ASSERT_EQ(FLDadd_cell_set(f, "Quad"), 1);
    OMobj_id quad = cell_set(f, 1);
    ASSERT_EQ(FLDset_ncells(quad, 1), 1);
    int64_t corners[4] = {0, 2, 8, 6};  // (0,0,0) (1,0,0) (1,1,0) (0,1,0)
    ASSERT_EQ(FLDset_node_connect(quad, corners, 4, 0), 1);
    build("dim = 3;");
    EXPECT_NEAR(real("m.volume"), 1.0, 1e-5);
    EXPECT_NEAR(real("m.mass"), 0.5, 1e-5);
    ASSERT_TRUE(parse("m.dim = 2;"));
    EXPECT_NEAR(real("m.volume"), 1.0, 1e-5);
    EXPECT_NEAR(real("m.mass"), 0.5, 1e-5);
    ASSERT_TRUE(parse("m.dim = 1;"));
    EXPECT_EQ(real("m.volume"), 0.0);
    EXPECT_EQ(real("m.mass"), 0.0);
}

// A cell that touches a null node adds to neither total.
TEST_F(IntegrVol, CellsTouchingANullNodeAreLeftOut) {
    NodeComp f{"f", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                   o[0] = p[0] == 0 && p[1] == 0 && p[2] == 0
                              ? -999.0
                              : 1.0 + 2.0 * p[0] - p[1] + 3.0 * p[2];
               }};
    f.null_flag = true;
    f.null_value = -999.0;
    grid_field("f", integr_cube(), {f});
    build("dim = 3;");
    // The corner cell, of volume 1/8 with f = 2 at its centre, is missing.
    EXPECT_NEAR(real("m.volume"), 7.0 / 8.0, 1e-5);
    EXPECT_NEAR(real("m.mass"), 3.0 - 0.25, 1e-5);
}

// What gives a volume and no mass, and what gives nothing at all: no result of an earlier run
// stays behind, and correcting the parameter brings the results back.
TEST_F(IntegrVol, ParametersThatGiveNoMassOrNoIntegral) {
    const NodeComp vec{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                           for (int k = 0; k < 3; ++k) o[k] = p[k];
                       }};
    grid_field("f", integr_cube(), {integr_linear("one", [](const float*) { return 1.0; }), vec});
    build("dim = 3; component = 0;");
    EXPECT_NEAR(real("m.volume"), 1.0, 1e-5);
    EXPECT_NEAR(real("m.mass"), 1.0, 1e-5);

    struct Case {
        const char* set;
        const char* message;
        bool volume;  // the volume is still given (mass 0)
    } cases[] = {
        {"m.component = 1;", "integr_vol: first component is not scalar, no mass calculated\n",
         true},
        {"m.component = 2;", "integr_vol: invalid data component, no integral calculated\n", false},
        {"m.component = -1;", "integr_vol: invalid data component, no integral calculated\n",
         false},
        {"m.dim = 4;", "integr_vol: dimension 4 is not 1, 2 or 3, no integral calculated\n", false},
        {"m.dim = 0;", "integr_vol: dimension 0 is not 1, 2 or 3, no integral calculated\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        {
            const kt_test::Capture quiet;  // the way back may pass through the last case's error
            ASSERT_TRUE(parse("m.component = 0; m.dim = 3;"));
        }
        ASSERT_NEAR(real("m.mass"), 1.0, 1e-5);
        kt_test::Capture cap;
        ASSERT_TRUE(parse(c.set));
        EXPECT_EQ(reported(cap), c.message);
        if (c.volume) {
            EXPECT_NEAR(real("m.volume"), 1.0, 1e-5);
            EXPECT_EQ(real("m.mass"), 0.0);
        } else {
            EXPECT_FALSE(has_value("m.volume"));
            EXPECT_FALSE(has_value("m.mass"));
        }
    }
}

TEST_F(IntegrVol, AMeshWithoutNodesMeasuresNothing) {
    OMobj_id f = cells_field("f", 3, {}, {});
    ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "s", ""), 1);
    kt_test::Capture cap;
    build("dim = 3;");
    EXPECT_EQ(reported(cap), "");
    EXPECT_EQ(real("m.volume"), 0.0);
    EXPECT_EQ(real("m.mass"), 0.0);
}

TEST_F(IntegrVol, AMeshWithoutNodeDataHasItsVolumeAndNoMass) {
    cells_field("f", 3, {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1}, {{"Tet", {0, 1, 2, 3}}});
    kt_test::Capture cap;
    build("dim = 3;");
    EXPECT_EQ(reported(cap), "");
    EXPECT_NEAR(real("m.volume"), 1.0, 1e-5);
    EXPECT_EQ(real("m.mass"), 0.0);
}

// Cells without an integration rule are left out of the totals, and the run says which sets.
TEST_F(IntegrVol, SetsOfCellsWithoutARuleAreLeftOutWithAWord) {
    // The tetrahedron of volume 1 beside a pyramid or a second-order tetrahedron.
    const std::vector<float> xyz = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0,    0,    1, 5, 5, 5,
                                    6, 5, 5, 6, 6, 5, 5, 6, 5, 5.5f, 5.5f, 6, 9, 9};
    struct Case {
        const char* type;
        std::vector<int64_t> cell;
        const char* message;
    } cases[] = {
        {"Pyr",
         {8, 4, 5, 6, 7},
         "integr_vol: no integral is made of cells like those of cell set 1 (Pyr): volume and mass "
         "leave them out\n"},
        {"Tet2",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "integr_vol: no integral is made of cells like those of cell set 1 (Tet2): volume and "
         "mass leave them out\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string f = "f" + std::to_string(n), m = "m" + std::to_string(n++);
        std::vector<float> nodes = xyz;
        nodes.resize(30, 0.0f);
        cells_field(
            f.c_str(), 3, nodes, {{"Tet", {0, 1, 2, 3}}, {c.type, c.cell}},
            {integr_linear("s", [](const float* p) { return double(p[0]) + p[1] + p[2]; })});
        kt_test::Capture cap;
        ASSERT_TRUE(parse("Keltrova.DVintegr_vol " + m + " { in => <-." + f + "; dim = 3; };"));
        EXPECT_EQ(reported(cap), c.message);
        EXPECT_NEAR(real((m + ".volume").c_str()), 1.0, 1e-5);
        EXPECT_NEAR(real((m + ".mass").c_str()), 1.5, 1e-5);
    }
}

}  // namespace
