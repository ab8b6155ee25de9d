// The isoline module through its object definition: one "Line" set per crossing level with the
// levels' nodes one after the other, the level as node data, chains, and refused inputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace {

using namespace kt_modules_test;

// Puts a scalar field on a small plane grid, links an isoline object to it through parsed text,
// and checks the field that appears under iso.out. Each test creates f first and then calls build,
// since the parsed text refers to f; later parse calls change the same object and the output is
// read again. Components are plain functions of position, so the expected values follow from the
// grid.
const NodeComp kRadius2Line{"r2", 1, DTYPE_FLOAT,
                            [](const float* p, double* o) { o[0] = p[0] * p[0] + p[1] * p[1]; }};
// Four times r2, rounded: an integer component.
const NodeComp kQuarters{"q", 1, DTYPE_INT, [](const float* p, double* o) {
                             o[0] = std::round(4 * (p[0] * p[0] + p[1] * p[1]));
                         }};
const NodeComp kPair{"xy", 2, DTYPE_FLOAT, [](const float* p, double* o) {
                         o[0] = p[0];
                         o[1] = p[1];
                     }};

// Nine points a side, 0.25 apart, cover -1 to 1 in x and y. So r2 runs from 0 at the centre to 2
// at the corners: levels 0.25 and 0.5 cross it, 5 and 7 do not.
Grid plane_grid() {
    Grid g;
    g.n[0] = g.n[1] = 9;
    g.n[2] = 1;
    g.h = 0.25f;
    g.o[0] = g.o[1] = -1.0f;
    return g;
}

class Isoline : public ModulesTest {
  protected:
    // A failed parse returns from build alone, leaving iso and out null while the test goes on.
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVisoline iso { in => <-.f; " + params + " };"));
        iso = obj("iso");
        out = obj("iso.out");
    }
    OMobj_id iso = OMnull_obj, out = OMnull_obj;
};

TEST_F(Isoline, OneSetPerCrossingLevel) {
    grid_field("f", plane_grid(), {kRadius2Line});
    // Only the second level crosses: its set is the first, numbered from 0.
    build("level = {5, 0.5};");
    ASSERT_EQ(set_names(out), std::vector<std::string>{"Line"});
    const int64_t n = nnodes_of(out);
    ASSERT_GT(n, 0);
    const std::vector<float> xy = coords_of(out);
    ASSERT_EQ(static_cast<int64_t>(xy.size()), 2 * n);
    // Interpolating x squared linearly along a grid edge of 0.25 is off by at most 0.25 * 0.25 / 4
    // = 0.0156, hence the tolerance of 0.02.
    for (int64_t k = 0; k < n; ++k)
        EXPECT_NEAR(xy[2 * k] * xy[2 * k] + xy[2 * k + 1] * xy[2 * k + 1], 0.5, 0.02);
    for (int64_t v : connect_of(cell_set(out, 0))) EXPECT_TRUE(v >= 0 && v < n);
    EXPECT_EQ(ncomp_of(out), 0);

    // Two crossing levels: the second set refers to the nodes after the first level's.
    ASSERT_TRUE(parse("iso.level = {0.25, 0.5};"));
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Line", "Line"}));
    const int64_t total = nnodes_of(out);
    const std::vector<int64_t> first = connect_of(cell_set(out, 0));
    const std::vector<int64_t> second = connect_of(cell_set(out, 1));
    int64_t n0 = 0;
    // Ends as one past the highest node the first set uses, which is where the second level's
    // nodes must begin.
    for (int64_t v : first) n0 = std::max(n0, v + 1);
    for (int64_t v : second) EXPECT_TRUE(v >= n0 && v < total);
    const std::vector<float> c = coords_of(out);
    for (int64_t k = 0; k < total; ++k)
        EXPECT_NEAR(c[2 * k] * c[2 * k] + c[2 * k + 1] * c[2 * k + 1], k < n0 ? 0.25 : 0.5, 0.02);

    // No level crossing any more: nothing, and no component of the last run stays.
    ASSERT_TRUE(parse("iso { color = 1; level = {0.25}; };"));
    // One component exists here, so the zero after the next change shows that it was removed, not
    // that it was never made.
    EXPECT_EQ(ncomp_of(out), 1);
    ASSERT_TRUE(parse("iso.level = {7};"));
    EXPECT_EQ(nnodes_of(out), 0);
    EXPECT_TRUE(set_names(out).empty());
    EXPECT_EQ(ncomp_of(out), 0);
}

TEST_F(Isoline, LevelsAsNodeDataInTheComponentsType) {
    grid_field("f", plane_grid(), {kQuarters});
    // q runs from 0 to 8, so both levels cross. As int node data 2.5 is expected as 2, while 4
    // stays 4.
    build("level = {2.5, 4}; color = 1;");
    ASSERT_EQ(set_names(out).size(), 2u);
    ASSERT_EQ(ncomp_of(out), 1);
    int type = -1;
    EXPECT_EQ(FLDget_node_data_type(out, 0, &type), 1);
    EXPECT_EQ(type, DTYPE_INT);
    char label[64] = {};
    EXPECT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "q");
    const std::vector<int64_t> first = connect_of(cell_set(out, 0));
    int64_t n0 = 0;
    for (int64_t v : first) n0 = std::max(n0, v + 1);
    const std::vector<double> v = node_values(out, 0);
    ASSERT_EQ(static_cast<int64_t>(v.size()), nnodes_of(out));
    for (size_t k = 0; k < v.size(); ++k) EXPECT_EQ(v[k], static_cast<int64_t>(k) < n0 ? 2 : 4);
}

TEST_F(Isoline, ConnectedClosedContourIsOneChain) {
    grid_field("f", plane_grid(), {kRadius2Line});
    build("level = {0.5}; connect = 1;");
    const std::vector<int64_t> c = connect_of(cell_set(out, 0));
    ASSERT_GE(c.size(), 6u);
    // Entries come in pairs, one pair per segment: entry 2 * s starts segment s and entry 2 * s -
    // 1 ends the segment before it.
    for (size_t s = 1; s < c.size() / 2; ++s) EXPECT_EQ(c[2 * s], c[2 * s - 1]) << s;
    EXPECT_EQ(c.back(), c.front()) << "the last segment closes the loop";
}

TEST_F(Isoline, RefusedInputs) {
    struct Case {
        const char* what;
        std::vector<NodeComp> comps;
        std::string params;
        const char* message;  // "" for a failure without a report
    } cases[] = {
        {"vector component",
         {kPair},
         "level = {0.5};",
         "isoline: first component must be scalar, no isoline created\n"},
        {"no node data", {}, "level = {0.5};", ""},
        {"no level", {kRadius2Line}, "level = {};", "isoline: Error getting level array\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case creates f and iso under the same names, so the previous case's objects must go
        // first.
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        grid_field("f", plane_grid(), c.comps);
        kt_test::Capture cap;
        build(c.params);
        EXPECT_EQ(DVisoline_update(iso, 0, 0), 0);
        if (*c.message == '\0') {
            EXPECT_EQ(reported(cap), "");
        } else {
            EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
        }
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        // ncomp_of gives -1 when it reads no count, which is accepted here as well as 0.
        EXPECT_TRUE(ncomp_of(out) <= 0);
    }
}

}  // namespace
