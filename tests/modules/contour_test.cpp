// The contour module through its object definition: the band's nodes and cells, the components
// carried onto kept and new nodes, nulls, uniform inputs, and the inputs and parameters that
// give nothing or are refused, which leave the output empty.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/modules/planes_test_util.h"

namespace contour_test {

using namespace kt_planes_test;

const NodeComp kContourX{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kContourTwoY{"2y", 1, DTYPE_DOUBLE,
                            [](const float* p, double* o) { o[0] = 2 * p[1]; }};
const NodeComp kContourVec{"v", 3, DTYPE_FLOAT, [](const float* p, double* o) {
                               for (int k = 0; k < 3; ++k) o[k] = p[k];
                           }};

Grid contour_cube() {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 5;
    return g;
}

// The summed volume of a set of tetrahedra; every node index is checked against n.
double contour_tet_volume(OMobj_id set, const std::vector<float>& xyz, int64_t n) {
    const std::vector<int64_t> c = connect_of(set);
    double total = 0;
    for (size_t t = 0; t + 3 < c.size(); t += 4) {
        double e[3][3];
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(c[t + k] >= 0 && c[t + k] < n);
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) e[k][a] = xyz[3 * c[t + k + 1] + a] - xyz[3 * c[t] + a];
        total += std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                           e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) /
                 6;
    }
    return total;
}

class Contour : public PlanesTest {
  protected:
    void build(const std::string& params) {
        OMuser_destroy_obj(obj("band"));
        ASSERT_TRUE(parse("Keltrova.DVcontour band { in => <-.f; " + params + " };"));
        band = obj("band");
        out = obj("band.out");
    }
    void expect_empty() {
        EXPECT_EQ(nnodes_of(out), 0);
        EXPECT_TRUE(set_names(out).empty());
        EXPECT_TRUE(coords_of(out).empty());
    }
    OMobj_id band = OMnull_obj, out = OMnull_obj;
};

}  // namespace contour_test

using namespace contour_test;

TEST_F(Contour, KeptAndNewNodesCarryTheirComponents) {
    grid_field("f", contour_cube(), {kContourX, kContourTwoY});
    build("level_min = 1.5; level_max = 2.5; contour_comp = 0; map_comp = {1, 0};");
    // The 25 nodes at x = 2 are kept; 25 new nodes at each level.
    ASSERT_EQ(nnodes_of(out), 75);
    // The cut cells come out as tetrahedra filling the slab 1.5 <= x <= 2.5 of the 4 x 4 box.
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Tet"}));
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(xyz.size(), 3u * 75);
    EXPECT_NEAR(contour_tet_volume(cell_set(out, 0), xyz, 75), 16.0, 1e-4);
    ASSERT_EQ(ncomp_of(out), 2);
    const std::vector<double> two_y = node_values(out, 0);
    const std::vector<double> x = node_values(out, 1);
    ASSERT_EQ(x.size(), 75u);
    int at_level[2] = {0, 0};
    for (int64_t k = 0; k < 75; ++k) {
        const float px = xyz[3 * k];
        if (k < 25)
            EXPECT_EQ(px, 2.0f) << k;
        else if (px == 1.5f || px == 2.5f)
            ++at_level[px == 2.5f];
        else
            ADD_FAILURE() << "new node " << k << " at x = " << px;
        // The contour component itself holds exactly the levels on the new nodes.
        EXPECT_EQ(x[k], px) << k;
        EXPECT_NEAR(two_y[k], 2 * xyz[3 * k + 1], 1e-6) << k;
    }
    EXPECT_EQ(at_level[0], 25);
    EXPECT_EQ(at_level[1], 25);
    char units[64] = {};
    ASSERT_EQ(FLDget_coord_units(out, units, sizeof units), 1);
    EXPECT_STREQ(units, "mm");
    char label[64] = {};
    ASSERT_EQ(FLDget_node_data_label(out, 0, label, sizeof label), 1);
    EXPECT_STREQ(label, "2y");
}

TEST_F(Contour, MixedCellTypesComeOutInTheFixedOrder) {
    // A quadrilateral set beside the hexahedra: the band's "Hex" set comes before its "Quad".
    Grid g = contour_cube();
    OMobj_id f = grid_field("f", g, {kContourX});
    ASSERT_EQ(FLDadd_cell_set(f, "Quad"), 1);
    OMobj_id quads = OMnull_obj;
    ASSERT_EQ(FLDget_cell_set(f, 1, &quads), 1);
    ASSERT_EQ(FLDset_ncells(quads, 1), 1);
    int64_t q[4] = {0, 4, 24, 20};  // the face z = 0 from x = 0 to 4
    ASSERT_EQ(FLDset_node_connect(quads, q, 4, 0), 1);
    build("level_min = 0.5; level_max = 3.5;");
    const std::vector<std::string> order = {"Tet", "Prism", "Pyr", "Hex", "Tri", "Quad"};
    const std::vector<std::string> names = set_names(out);
    size_t at = 0;
    bool surface = false;
    for (const std::string& name : names) {
        while (at < order.size() && order[at] != name) ++at;
        ASSERT_LT(at++, order.size()) << name << " out of order";
        surface = surface || name == "Tri" || name == "Quad";
    }
    EXPECT_TRUE(surface);
    EXPECT_EQ(ncomp_of(out), 0);
}

TEST_F(Contour, NullsAndUniformInputs) {
    // y is null where it is 0: new nodes on edges at y = 0 get the null value.
    NodeComp y_null{"y", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[1]; }};
    y_null.null_flag = true;
    y_null.null_value = 0;
    uniform_field("f", contour_cube(), {kContourX, y_null});
    build("level_min = 0.5; level_max = 1.5; map_comp = {1};");
    // A uniform volume gives a drawable field of its own: nodes, coordinates, cells.
    ASSERT_EQ(set_names(out), (std::vector<std::string>{"Tet"}));
    const int64_t n = nnodes_of(out);
    ASSERT_EQ(n, 75);
    const std::vector<float> xyz = coords_of(out);
    const std::vector<double> y = node_values(out, 0);
    ASSERT_EQ(y.size(), 75u);
    for (int64_t k = 0; k < n; ++k) EXPECT_EQ(y[k], xyz[3 * k + 1]) << k;
    EXPECT_NEAR(contour_tet_volume(cell_set(out, 0), xyz, n), 16.0, 1e-4);
    int flag = 0;
    char value[8] = {};
    ASSERT_EQ(FLDget_node_null_data(out, 0, &flag, value), 1);
    EXPECT_EQ(flag, 1);
    float null_value = -1;
    std::memcpy(&null_value, value, sizeof null_value);
    EXPECT_EQ(null_value, 0.0f);
}

TEST_F(Contour, EmptyBandsAndRefusedParametersLeaveTheOutputEmpty) {
    struct Case {
        const char* params;
        const char* message;  // null: success without a message
        int ncomp;            // components declared on the empty output
    };
    const Case cases[] = {
        {"level_min = 2; level_max = 2; map_comp = {0};", nullptr, 0},
        {"level_min = 3; level_max = 1; map_comp = {0};", nullptr, 0},
        {"level_min = 10; level_max = 20; map_comp = {0, 1};", nullptr, 2},
        {"level_min = 1; level_max = 3; map_comp = {2};",
         "contour: requested component does not exist, cut is not performed", 0},
        {"level_min = 1; level_max = 3; map_comp = {-1};",
         "contour: requested component does not exist, cut is not performed", 0},
        {"level_min = 1; level_max = 3; contour_comp = 1;",
         "contour: component is not scalar, contour is not performed", 0},
        {"level_min = 1; level_max = 3; contour_comp = 7;", "contour: Error getting veclen", 0},
    };
    grid_field("f", contour_cube(), {kContourX, kContourVec});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // A good band first: a refused update must not leave it behind.
        build("level_min = 1.5; level_max = 2.5; map_comp = {0};");
        ASSERT_GT(nnodes_of(out), 0);
        kt_test::Capture cap;
        const std::string params = std::string(c.params);
        ASSERT_TRUE(parse("band { " + params + " };"));
        if (c.message) {
            EXPECT_NE(reported(cap).find(c.message), std::string::npos) << reported(cap);
            EXPECT_EQ(cap.count(), 1u) << reported(cap);
        } else {
            EXPECT_EQ(cap.count(), 0u) << reported(cap);
        }
        expect_empty();
        EXPECT_EQ(ncomp_of(out), c.ncomp);
    }
}

TEST_F(Contour, InputsWithoutNodesOrDataGiveNothing) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", "f");
    ASSERT_EQ(FLDset_nspace(f, 3), 1);
    ASSERT_EQ(FLDset_nnodes(f, 0), 1);
    kt_test::Capture cap;
    build("level_min = 0; level_max = 1;");
    EXPECT_EQ(DVcontour_update(band, 0, 0), 1);
    expect_empty();
    EXPECT_EQ(cap.count(), 0u) << reported(cap);
}

TEST_F(Contour, StopRequestLeavesTheOutputEmpty) {
    grid_field("f", contour_cube(), {kContourX});
    build("level_min = 1.5; level_max = 2.5; map_comp = {0};");
    ASSERT_GT(nnodes_of(out), 0);
    OMstatus_record_start();
    ASSERT_EQ(DVcontour_update(band, 0, 0), 1);
    const auto checks = OMstatus_record_stop();
    int at95 = 0;
    while (at95 < static_cast<int>(checks.size()) && checks[at95].percent != 95) ++at95;
    ASSERT_LT(at95, static_cast<int>(checks.size()));
    kt_test::Capture cap;
    OMstatus_test_stop_at(at95 + 1);
    EXPECT_EQ(DVcontour_update(band, 0, 0), 0);
    EXPECT_NE(reported(cap).find("contour: no contour created"), std::string::npos)
        << reported(cap);
    expect_empty();
    EXPECT_EQ(ncomp_of(out), 0);
    EXPECT_EQ(OMstatus_range_depth(), 0);
    OMstatus_check(0, "<Idle>", nullptr);
    OMstatus_test_stop_at(0);
}
