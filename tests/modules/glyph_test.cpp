// The glyph module through its object definition: copies placed, sized, turned and stretched as
// its switches say, the mapped and pick components, cell and poly sets copied per node,
// transforms, and the inputs and parameters that give no glyphs (and leave no output behind).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/modules/sample_test_util.h"

namespace {

using namespace kt_sample_test;

// The origin and the three unit vectors, two triangles: where each lands shows the copy's size,
// turn and stretch.
const std::vector<float> kGlyphAxes = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

const NodeComp kGlyphS{"s", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0] + 1; }};
const NodeComp kGlyphV{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                           o[0] = 0;
                           o[1] = 2;
                           o[2] = p[0];
                       }};
const NodeComp kGlyphD{"d", 1, DTYPE_DOUBLE, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kGlyphV4{"v4", 4, DTYPE_FLOAT, [](const float*, double* o) {
                            for (int k = 0; k < 4; ++k) o[k] = 1;
                        }};

// n nodes along x at (j, 0, 0).
std::vector<float> glyph_row(int n) {
    std::vector<float> xyz;
    for (int j = 0; j < n; ++j) xyz.insert(xyz.end(), {float(j), 0, 0});
    return xyz;
}

class Glyph : public SampleModulesTest {
  protected:
    void shape() { cells_field("shape", 3, kGlyphAxes, {{"Tri", {0, 1, 2, 0, 1, 3}}}); }
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVglyph g { in => <-.f; glyph => <-.shape; " + params + " };"));
        out = obj("g.out");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_EQ(ncomp_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(Glyph, ACopyAtEveryNodeWithItsMappedValueAndItsNode) {
    cells_field("f", 3, glyph_row(10), {}, {kGlyphS, kGlyphV});
    shape();
    kt_test::Capture cap;
    build("scale = 0.5; glyph_comp = 0; scale_comp = 0; map_comp = 1;");
    EXPECT_EQ(reported(cap), "");

    ASSERT_EQ(nnodes_of(out), 40);
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Tri"});
    std::vector<int64_t> tris = connect_of(cell_set(out, 0));
    ASSERT_EQ(tris.size(), 60u);
    const int64_t glyph_tris[6] = {0, 1, 2, 0, 1, 3};
    for (int j = 0; j < 10; ++j)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(tris[static_cast<size_t>(6 * j + k)], 4 * j + glyph_tris[k]);

    // Copy j stands at (j, 0, 0), 0.5 * s = 0.5 * (j + 1) in size.
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 120u);
    for (int j = 0; j < 10; ++j)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(xyz[static_cast<size_t>(3 * (4 * j + k) + c)],
                                (c == 0 ? j : 0) + 0.5f * (j + 1) * kGlyphAxes[size_t(3 * k + c)])
                    << j << " " << k << " " << c;

    // Component 0: the magnitude of v, sqrt(4 + j^2), under v's label; component 1: the node.
    ASSERT_EQ(ncomp_of(out), 2);
    EXPECT_EQ(label_of(out, 0), "v");
    EXPECT_EQ(type_of(out, 0), DTYPE_FLOAT);
    EXPECT_EQ(null_of(out, 0).first, 0);
    const std::vector<double> mapped = node_values(out, 0);
    const std::vector<double> pick = node_values(out, 1);
    ASSERT_EQ(mapped.size(), 40u);
    ASSERT_EQ(pick.size(), 40u);
    for (int n = 0; n < 40; ++n) {
        EXPECT_NEAR(mapped[static_cast<size_t>(n)], std::sqrt(4.0 + (n / 4) * (n / 4)), 1e-5);
        EXPECT_EQ(pick[static_cast<size_t>(n)], n / 4);
    }
    EXPECT_EQ(data_id_of(out, 1), FLD_ID_PICK);
    EXPECT_EQ(type_of(out, 1), DTYPE_LONG);
    EXPECT_EQ(veclen_of(out, 1), 1);
}

// Where the unit vectors of one copy at (1, 2, 3) land, with v = (0, 2, 1) there and s = 2.
TEST_F(Glyph, TheSwitchesSizeTurnAndStretchTheCopies) {
    struct Case {
        const char* params;
        float x[3], y[3], z[3];  // the copies of (1,0,0), (0,1,0), (0,0,1), less the anchor
        bool turned = false;
    } cases[] = {
        // One size: the magnitude of v (sqrt 5), or s, or just the scale.
        {"vector = 0; glyph_comp = 1; scale_comp = 1;", {2.236068f, 0, 0}, {0, 2.236068f, 0},
         {0, 0, 2.236068f}},
        {"vector = 0; glyph_comp = 0; scale_comp = 0; scale = 3;", {6, 0, 0}, {0, 6, 0}, {0, 0, 6}},
        {"vector = 0; glyph_comp = 1; scale_comp = 1; normalize = 1; scale = 3;", {3, 0, 0},
         {0, 3, 0}, {0, 0, 3}},
        // Only along the axes switched on.
        {"vector = 0; glyph_comp = 0; scale_comp = 0; scale_y = 0;", {2, 0, 0}, {0, 1, 0},
         {0, 0, 2}},
        // Turned: x onto v's direction.
        {"vector = 1; glyph_comp = 1; scale_comp = 1; normalize = 1;", {0, 0.894427f, 0.447214f},
         {0, 0, 0}, {0, 0, 0}, true},
        // A scalar cannot turn a copy.
        {"vector = 1; glyph_comp = 0; scale_comp = 0; normalize = 1;", {1, 0, 0}, {0, 1, 0},
         {0, 0, 1}},
        // Stretched per axis by v's components.
        {"vector = 2; glyph_comp = 1; scale_comp = 1;", {0, 0, 0}, {0, 2, 0}, {0, 0, 1}},
    };
    cells_field("f", 3, {1, 2, 3}, {},
                {NodeComp{"s", 1, DTYPE_FLOAT, [](const float*, double* o) { o[0] = 2; }},
                 NodeComp{"v", 3, DTYPE_FLOAT, [](const float*, double* o) {
                              o[0] = 0;
                              o[1] = 2;
                              o[2] = 1;
                          }}});
    shape();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        OMuser_destroy_obj(obj("g"));
        kt_test::Capture cap;
        build(c.params);
        EXPECT_EQ(reported(cap), "");
        const std::vector<float> xyz = coords_of(out);
        ASSERT_EQ(xyz.size(), 12u);
        const float anchor[3] = {1, 2, 3};
        const float* want[3] = {c.x, c.y, c.z};
        float got[3][3];
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(xyz[static_cast<size_t>(a)], anchor[a], 1e-5) << "the origin stays";
            for (int k = 0; k < 3; ++k) got[k][a] = xyz[static_cast<size_t>(3 * (k + 1) + a)] - anchor[a];
        }
        // A turn fixes where x goes; y and z only have to stay square to it.
        for (int k = 0; k < (c.turned ? 1 : 3); ++k)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(got[k][a], want[k][a], 1e-5) << "unit vector " << k << " axis " << a;
        for (int k = 0; c.turned && k < 3; ++k)
            for (int l = 0; l < 3; ++l) {
                EXPECT_NEAR(got[k][0] * got[l][0] + got[k][1] * got[l][1] + got[k][2] * got[l][2],
                            k == l ? 1.0 : 0.0, 1e-5);
            }
    }
}

// The field's transform moves every copy with its node; a flat field and glyph stay flat.
TEST_F(Glyph, TransformsAndFlatFields) {
    OMobj_id f = cells_field("f", 3, glyph_row(2), {}, {kGlyphS});
    shape();
    float m[4][4];
    MATmat4_translate(m, 10, 0, 5);
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    build("normalize = 1;");
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 24u);
    EXPECT_FLOAT_EQ(xyz[12], 11);  // node 1's copy of the origin
    EXPECT_FLOAT_EQ(xyz[14], 5);
    EXPECT_FLOAT_EQ(xyz[15], 12);  // ... and of (1, 0, 0)

    OMtest_reset();
    SetUp();
    cells_field("f", 2, {0, 0, 4, 4}, {}, {kGlyphS});
    cells_field("shape", 2, {0, 0, 1, 0, 0, 1}, {{"Tri", {0, 1, 2}}});
    build("normalize = 1;");
    EXPECT_EQ(nspace_of(out), 2);
    EXPECT_EQ(coords_of(out), (std::vector<float>{0, 0, 1, 0, 0, 1, 4, 4, 5, 4, 4, 5}));
}

// A null value of the map component goes to the mapped component.
TEST_F(Glyph, TheMappedComponentKeepsTheNullValue) {
    NodeComp s = kGlyphS;
    s.null_flag = true;
    s.null_value = 3;
    cells_field("f", 3, glyph_row(3), {}, {s});
    shape();
    build("normalize = 1;");
    EXPECT_EQ(null_of(out, 0), (std::pair<int, double>{1, 3.0}));
}

// Line and strip sets copy their (first, last) pairs; polygon sets their node counts and nodes.
TEST_F(Glyph, PolySetsAreCopiedInTheirOwnForm) {
    cells_field("f", 3, glyph_row(3), {}, {kGlyphS});
    cells_field("shape", 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1},
                {SetSpec("Polyline", 2, {0, 1, 2, 3}),
                 SetSpec("Polyhedron", 2, {0, 1, 2, 0, 1, 4, 3}, {3, 4})});
    kt_test::Capture cap;
    build("normalize = 1;");
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Polyline", "Polyhedron"}));
    EXPECT_EQ(poly_connect_of(cell_set(out, 0)),
              (std::vector<int64_t>{0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13}));
    int npolys = 0;
    FLDget_npolys(cell_set(out, 1), &npolys);
    EXPECT_EQ(npolys, 6);
    EXPECT_EQ(poly_nnodes_of(cell_set(out, 1)), (std::vector<int32_t>{3, 4, 3, 4, 3, 4}));
    EXPECT_EQ(poly_connect_of(cell_set(out, 1)),
              (std::vector<int64_t>{0, 1, 2, 0, 1, 4, 3, 5, 6, 7, 5, 6, 9, 8, 10, 11, 12, 10, 11, 14, 13}));
}

TEST_F(Glyph, InputsWithNothingToPlace) {
    shape();
    // No nodes but node data: nothing to do.
    cells_field("f", 3, {}, {}, {});
    OMobj_id f = obj("f");
    ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "s", ""), 1);
    kt_test::Capture cap;
    build("");
    EXPECT_EQ(reported(cap), "");
    expect_empty();

    // Nodes without node data: nothing to size the glyphs by.
    OMtest_reset();
    SetUp();
    shape();
    cells_field("f", 3, glyph_row(3), {});
    kt_test::Capture cap2;
    build("");
    EXPECT_EQ(reported(cap2), "glyph: no data component in the input field, glyph is not created\n");
    expect_empty();
}

// Each of these gives its message and an empty output, whatever an earlier run made.
TEST_F(Glyph, ParametersThatGiveNoGlyphs) {
    cells_field("f", 3, glyph_row(4), {}, {kGlyphS, kGlyphV, kGlyphD, kGlyphV4});
    shape();
    build("");
    ASSERT_EQ(nnodes_of(out), 16);
    struct Case {
        const char* params;
        const char* message;
    } cases[] = {
        {"glyph_comp = 4;", "glyph: component 4 does not exist (the input has 4), glyph is not created\n"},
        {"map_comp = -1;", "glyph: component -1 does not exist (the input has 4), glyph is not created\n"},
        {"glyph_comp = 3;", "glyph: data veclen > 3, glyph is not created\n"},
        {"map_comp = 2;", "glyph: Glyph component and map component must be of the same type\n"},
        {"scale_comp = 2;", "glyph: Glyph component and scale component must be of the same type\n"},
        {"vector = 3;", "glyph: vector must be 0, 1 or 2, glyph is not created\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        {
            const kt_test::Capture quiet;
            ASSERT_TRUE(parse("g { glyph_comp = 0; map_comp = 0; scale_comp = 0; vector = 0; };"));
        }
        ASSERT_EQ(nnodes_of(out), 16);
        kt_test::Capture cap;
        ASSERT_TRUE(parse(std::string("g { ") + c.params + " };"));
        EXPECT_EQ(reported(cap), c.message);
        expect_empty();
    }
}

// A stop while the copies are placed leaves no part of them.
TEST_F(Glyph, AStopLeavesAnEmptyOutput) {
    cells_field("f", 3, glyph_row(600), {}, {kGlyphS});
    shape();
    build("");
    ASSERT_EQ(nnodes_of(out), 2400);
    kt_test::Capture cap;
    OMstatus_test_stop_at(1);
    ASSERT_TRUE(parse("g.scale = 2;"));
    OMstatus_test_stop_at(0);
    EXPECT_EQ(reported(cap), "glyph: glyphs are not created\n");
    expect_empty();
}

}  // namespace
