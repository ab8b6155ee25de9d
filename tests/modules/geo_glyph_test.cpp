// The geometric glyph module through its object definition: one glyph at every node, or the
// glyph an index component chooses (by value or by its place in the range), the copies' data
// from the glyphs or a colour, the pick component, cell sets per used glyph, flat inputs,
// transforms and scale, null nodes, incompatible glyphs, and a stop.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/modules/sample_test_util.h"

namespace {

using namespace kt_sample_test;

// An index component of the given values at nodes (j, 0, 0).
OMobj_id geo_input(const std::vector<double>& index, bool null = false, double null_value = 0) {
    std::vector<float> xyz;
    for (size_t j = 0; j < index.size(); ++j) xyz.insert(xyz.end(), {float(j), 0, 0});
    NodeComp c{"index", 1, DTYPE_FLOAT, [index](const float* p, double* o) {
                   o[0] = index[static_cast<size_t>(p[0])];
               }};
    c.null_flag = null;
    c.null_value = null_value;
    if (!index.empty()) return cells_field("f", 3, xyz, {}, {c});
    OMobj_id f = cells_field("f", 3, xyz, {});
    EXPECT_EQ(FLDset_node_data_ncomp(f, 1), 1);
    EXPECT_EQ(FLDset_node_data_comp(f, 0, 1, "index", ""), 1);
    return f;
}

class GeoGlyph : public SampleModulesTest {
  protected:
    // Glyph a: a segment of two nodes; glyph b: a triangle of three.
    void glyphs() {
        cells_field("a", 3, {0, 0, 0, 1, 0, 0}, {{"Line", {0, 1}}});
        cells_field("b", 3, {0, 0, 0, 0, 1, 0, 0, 0, 1}, {{"Tri", {0, 1, 2}}});
    }
    void build(const std::string& list, const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVgeo_glyph gg { in => <-.f; glyph => {" + list + "}; " +
                          params + " };"));
        out = obj("gg.out");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_EQ(ncomp_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
    }
    std::vector<int64_t> picks() {
        std::vector<int64_t> p;
        for (double v : node_values(out, 1)) p.push_back(static_cast<int64_t>(v));
        return p;
    }
    OMobj_id out = OMnull_obj;
};

TEST_F(GeoGlyph, OneGlyphAtEveryNodeInAColour) {
    geo_input({0, 1, 7});
    glyphs();
    kt_test::Capture cap;
    build("<-.a", "scale = 2; color = {1, 0.5, 0};");
    EXPECT_EQ(reported(cap), "");
    ASSERT_EQ(nnodes_of(out), 6);
    EXPECT_EQ(nspace_of(out), 3);
    EXPECT_EQ(coords_of(out), (std::vector<float>{0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0, 2, 0, 0, 4, 0, 0}));
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Line"});
    EXPECT_EQ(connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(veclen_of(out, 0), 3);
    EXPECT_EQ(type_of(out, 0), DTYPE_FLOAT);
    EXPECT_EQ(data_id_of(out, 0), FLD_ID_COLORS);
    const std::vector<double> colour = node_values(out, 0);
    ASSERT_EQ(colour.size(), 18u);
    for (size_t n = 0; n < 6; ++n)
        EXPECT_EQ((std::vector<double>{colour[3 * n], colour[3 * n + 1], colour[3 * n + 2]}),
                  (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(picks(), (std::vector<int64_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(data_id_of(out, 1), FLD_ID_PICK);
    EXPECT_EQ(type_of(out, 1), DTYPE_LONG);
}

// Which glyph stands at each of the nodes, and so the nodes, picks and sets of the output.
TEST_F(GeoGlyph, TheIndexComponentChoosesTheGlyph) {
    struct Case {
        const char* what;
        std::vector<double> index;
        const char* params;
        bool null = false;
        std::vector<int64_t> picks;  // glyph a's copies first, then glyph b's
        std::vector<std::string> sets;
    } cases[] = {
        {"values below 0 take the first glyph, values of 2 or more the last",
         {-1, 0, 1, 2, 5}, "", false, {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {"Line", "Tri"}},
        {"the range cut in two halves: the maximum takes the last glyph",
         {10, 11, 12, 13, 14}, "normalize = 1;", false, {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4},
         {"Line", "Tri"}},
        {"a constant index puts the first glyph everywhere", {3, 3, 3}, "normalize = 1;", false,
         {0, 0, 1, 1, 2, 2}, {"Line"}},
        {"a glyph no node chooses adds nothing", {1, 1}, "", false, {0, 0, 0, 1, 1, 1}, {"Tri"}},
        {"nodes holding the null value get no glyph", {0, 2, 1, 2}, "", true, {0, 0, 2, 2, 2},
         {"Line", "Tri"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        SetUp();
        geo_input(c.index, c.null, 2);
        glyphs();
        kt_test::Capture cap;
        build("<-.a, <-.b", c.params);
        EXPECT_EQ(reported(cap), "");
        EXPECT_EQ(picks(), c.picks);
        EXPECT_EQ(nnodes_of(out), static_cast<int64_t>(c.picks.size()));
        EXPECT_EQ(nspace_of(out), 3);
        EXPECT_EQ(set_names(out), c.sets);
        // Every copy stands at its node; its cells name its own nodes.
        const std::vector<float> xyz = coords_of(out);
        ASSERT_EQ(xyz.size(), 3 * c.picks.size());
        for (size_t n = 0; n < c.picks.size(); ++n) {
            EXPECT_GE(xyz[3 * n], float(c.picks[n])) << n;
            EXPECT_LE(xyz[3 * n], float(c.picks[n] + 1)) << n;
        }
        for (size_t s = 0; s < c.sets.size(); ++s)
            for (int64_t v : connect_of(cell_set(out, int(s))))
                EXPECT_TRUE(v >= 0 && v < int64_t(c.picks.size()));
    }
}

TEST_F(GeoGlyph, TheGlyphsOwnDataGoesWithTheCopies) {
    geo_input({0, 1});
    const NodeComp kTag{"tag", 1, DTYPE_DOUBLE, [](const float* p, double* o) { o[0] = 5 + p[1]; }};
    OMobj_id a = cells_field("a", 3, {0, 0, 0, 0, 1, 0}, {{"Line", {0, 1}}}, {kTag});
    OMobj_id b = cells_field("b", 3, {0, 0, 0, 0, 2, 0}, {{"Line", {0, 1}}}, {kTag});
    ASSERT_EQ(FLDset_node_data_id(a, 0, 42), 1);
    ASSERT_EQ(FLDset_node_data_id(b, 0, 42), 1);
    build("<-.a, <-.b", "color = {1, 1, 1};");
    EXPECT_EQ(type_of(out, 0), DTYPE_DOUBLE);
    EXPECT_EQ(veclen_of(out, 0), 1);
    EXPECT_EQ(data_id_of(out, 0), 42);
    EXPECT_EQ(node_values(out, 0), (std::vector<double>{5, 6, 5, 7}));

    // A glyph without data beside one with: the copies could not share a component.
    kt_test::Capture cap;
    ASSERT_EQ(FLDset_node_data_ncomp(b, 0), 1);
    EXPECT_EQ(reported(cap), "geo_glyph: different glyphs have incompatible data\n");
    expect_empty();
}

// The scale applies to the glyph's own coordinates before its transform, whose translation
// stays unscaled; the input's transform moves the anchors.
TEST_F(GeoGlyph, ScaleAndTransforms) {
    OMobj_id f = geo_input({0, 1});
    OMobj_id a = cells_field("a", 3, {1, 0, 0}, {{"Point", {0}}});
    float m[4][4];
    MATmat4_translate(m, 0, 0, 1);
    ASSERT_EQ(FLDset_xform(a, &m[0][0]), 1);
    MATmat4_translate(m, 0, 10, 0);
    ASSERT_EQ(FLDset_xform(f, &m[0][0]), 1);
    build("<-.a", "scale = 3;");
    EXPECT_EQ(coords_of(out), (std::vector<float>{3, 10, 1, 4, 10, 1}));
}

// A flat glyph on a flat field stays flat with one glyph; choosing among glyphs gives points in
// space, at z = 0.
TEST_F(GeoGlyph, FlatInputs) {
    for (const char* list : {"<-.a", "<-.a, <-.b"}) {
        SCOPED_TRACE(list);
        OMtest_reset();
        SetUp();
        cells_field("f", 2, {0, 0, 5, 5}, {},
                    {NodeComp{"i", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0] > 0; }}});
        cells_field("a", 2, {0, 0, 1, 0}, {{"Line", {0, 1}}});
        cells_field("b", 2, {0, 0, 0, 1}, {{"Line", {0, 1}}});
        build(list, "");
        if (std::string(list) == "<-.a") {
            EXPECT_EQ(nspace_of(out), 2);
            EXPECT_EQ(coords_of(out), (std::vector<float>{0, 0, 1, 0, 5, 5, 6, 5}));
        } else {
            EXPECT_EQ(nspace_of(out), 3);
            EXPECT_EQ(coords_of(out), (std::vector<float>{0, 0, 0, 1, 0, 0, 5, 5, 0, 5, 6, 0}));
            EXPECT_EQ(set_names(out), (std::vector<std::string>{"Line", "Line"}));
            EXPECT_EQ(connect_of(cell_set(out, 1)), (std::vector<int64_t>{2, 3}));
        }
    }
}

// Poly glyphs: pairs and polygons copied with each copy's offset.
TEST_F(GeoGlyph, PolyGlyphs) {
    geo_input({0, 1});
    cells_field("a", 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                {SetSpec("Polytri", 1, {0, 3}), SetSpec("Polyhedron", 1, {0, 1, 2, 3}, {4})});
    build("<-.a", "");
    EXPECT_EQ(poly_connect_of(cell_set(out, 0)), (std::vector<int64_t>{0, 3, 4, 7}));
    EXPECT_EQ(poly_connect_of(cell_set(out, 1)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(poly_nnodes_of(cell_set(out, 1)), (std::vector<int32_t>{4, 4}));
}

TEST_F(GeoGlyph, InputsThatPlaceNothingOrIgnoreTheIndex) {
    glyphs();
    // One glyph: null nodes are placed all the same.
    geo_input({2, 0, 2}, true, 2);
    build("<-.b", "");
    EXPECT_EQ(picks(), (std::vector<int64_t>{0, 0, 0, 1, 1, 1, 2, 2, 2}));

    // A vector component 0 is no index: glyph 0 everywhere, after a warning.
    OMtest_reset();
    SetUp();
    glyphs();
    cells_field("f", 3, {0, 0, 0, 1, 0, 0}, {},
                {NodeComp{"v", 3, DTYPE_FLOAT, [](const float*, double* o) { o[0] = o[1] = o[2] = 1; }}});
    kt_test::Capture cap;
    build("<-.a, <-.b", "");
    EXPECT_EQ(reported(cap), "geo_glyph: index data is not a scalar, ignored\n");
    EXPECT_EQ(set_names(out), std::vector<std::string>{"Line"});
    EXPECT_EQ(nnodes_of(out), 4);

    // No input nodes, or no glyphs: an empty output and no complaint.
    for (const char* list : {"<-.a", ""}) {
        SCOPED_TRACE(list);
        OMtest_reset();
        SetUp();
        glyphs();
        geo_input(std::string(list).empty() ? std::vector<double>{1, 2} : std::vector<double>{});
        kt_test::Capture quiet;
        build(list, "");
        EXPECT_EQ(reported(quiet), "");
        expect_empty();
    }
}

TEST_F(GeoGlyph, AStopLeavesAnEmptyOutputAndNoMessage) {
    geo_input(std::vector<double>(600, 0));
    glyphs();
    build("<-.a", "");
    ASSERT_EQ(nnodes_of(out), 1200);
    kt_test::Capture cap;
    OMstatus_test_stop_at(1);
    ASSERT_TRUE(parse("gg.scale = 2;"));
    OMstatus_test_stop_at(0);
    EXPECT_EQ(reported(cap), "");
    expect_empty();
}

}  // namespace
