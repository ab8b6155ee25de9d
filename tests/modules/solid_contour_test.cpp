// The solid contour module through its object definition: bands between consecutive levels
// with their mid level as cell data, level lines on the shared nodes, skipped and refused
// level lists.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/module_test_util.h"

namespace solid_contour_test {

using namespace kt_modules_test;

const NodeComp kXBand{"x", 1, DTYPE_FLOAT, [](const float* p, double* o) { o[0] = p[0]; }};
const NodeComp kXInt{"xi", 1, DTYPE_INT, [](const float* p, double* o) { o[0] = 5 * p[0]; }};

class SolidContour : public ModulesTest {
  protected:
    // Needs f to exist already. Parsing runs the module, so both outputs can be read as soon as
    // this returns.
    void build(const std::string& params) {
        ASSERT_TRUE(parse("Keltrova.DVsolid_contour sc { in => <-.f; " + params + " };"));
        out = obj("sc.out");
        lines = obj("sc.lines");
    }
    OMobj_id out = OMnull_obj, lines = OMnull_obj;
};

}  // namespace solid_contour_test

using namespace solid_contour_test;

TEST_F(SolidContour, BandsCarryTheirMidLevelAndLinesShareTheNodes) {
    // x from 0 to 4 on a 5 x 3 grid of quadrilaterals: bands 0.5 .. 1.5 and 1.5 .. 3.
    Grid g;
    g.n[0] = 5;
    g.n[1] = 3;
    g.n[2] = 1;
    grid_field("f", g, {kXBand});
    build("level = {0.5, 1.5, 3.0}; contour_comp = 0; contour_lines = 1; color_lines = 1;");
    const std::vector<std::string> names = set_names(out);
    ASSERT_FALSE(names.empty());
    const int64_t n = nnodes_of(out);
    const std::vector<float> xyz = coords_of(out);
    ASSERT_EQ(static_cast<int64_t>(xyz.size()), 2 * n);
    double area[2] = {0, 0};
    for (size_t s = 0; s < names.size(); ++s) {
        const OMobj_id set = cell_set(out, static_cast<int>(s));
        const std::vector<double> v = cell_values(set, 0);
        ASSERT_FALSE(v.empty());
        // The mid levels are (0.5 + 1.5) / 2 = 1 and (1.5 + 3) / 2 = 2.25. A value that is neither
        // falls to band 1 and fails the next check.
        const int band = v[0] == 1.0 ? 0 : 1;
        EXPECT_EQ(v[0], band == 0 ? 1.0 : 2.25);
        const std::vector<int64_t> c = connect_of(set);
        const int per = names[s] == "Tri" ? 3 : 4;
        for (size_t m = 0; m < c.size(); m += static_cast<size_t>(per)) {
            for (int k = 0; k < per; ++k) ASSERT_TRUE(c[m + k] >= 0 && c[m + k] < n);
            double a = 0;
            for (int k = 0; k < per; ++k) {
                const int64_t p = c[m + k], q = c[m + (k + 1) % per];
                // Shoelace sum over the cell's edges, halved below. It is signed, so a cell wound
                // clockwise would take area away and the totals would miss their targets.
                a += xyz[2 * p] * xyz[2 * q + 1] - xyz[2 * q] * xyz[2 * p + 1];
            }
            area[band] += a / 2;
        }
    }
    // The grid is 2 high, so the band 0.5 to 1.5 covers 1 x 2 and the band 1.5 to 3 covers 1.5 x
    // 2.
    EXPECT_NEAR(area[0], 2.0, 1e-5);
    EXPECT_NEAR(area[1], 3.0, 1e-5);
    // Lines at 0.5 and 1.5 of band 0, then at 3 of band 1, each 2 long.
    const std::vector<std::string> line_names = set_names(lines);
    ASSERT_EQ(line_names, (std::vector<std::string>{"Line", "Line", "Line"}));
    const double want[] = {0.5, 1.5, 3.0};
    for (int s = 0; s < 3; ++s) {
        const OMobj_id set = cell_set(lines, s);
        EXPECT_EQ(cell_values(set, 0)[0], want[s]);
        double length = 0;
        const std::vector<int64_t> c = connect_of(set);
        for (size_t m = 0; m < c.size(); m += 2) {
            // The line connectivity indexes xyz, the coordinates read from out rather than from
            // lines; this is what proves that the two outputs share their nodes.
            EXPECT_NEAR(xyz[2 * c[m]], want[s], 1e-5);
            length += std::hypot(xyz[2 * c[m + 1]] - xyz[2 * c[m]],
                                 xyz[2 * c[m + 1] + 1] - xyz[2 * c[m] + 1]);
        }
        EXPECT_NEAR(length, 2.0, 1e-5);
    }
}

TEST_F(SolidContour, IntegerComponentsVolumesAndSkippedBands) {
    Grid g;
    g.n[0] = g.n[1] = g.n[2] = 3;
    // The steps are taken in list order: 2 to 1 goes down and gives no band, 1 to 4 goes up. Its
    // middle is 2.5, but the values expected below are 2, a whole number like the integer
    // component.
    grid_field("f", g, {kXInt});
    // xi = 5 x from 0 to 10: the band 2 .. 1 is skipped, the band 1 .. 4 made.
    build("level = {2, 1, 4}; contour_comp = 0;");
    const std::vector<std::string> names = set_names(out);
    ASSERT_FALSE(names.empty());
    for (size_t s = 0; s < names.size(); ++s)
        for (double v : cell_values(cell_set(out, static_cast<int>(s)), 0)) EXPECT_EQ(v, 2.0);
    // contour_lines is not set in this build, and the line output is expected to have no sets.
    EXPECT_TRUE(set_names(lines).empty());
}

TEST_F(SolidContour, OneLevelIsRefused) {
    Grid g;
    g.n[2] = 1;
    grid_field("f", g, {kXBand});
    kt_test::Capture cap;
    build("level = {1.0}; contour_comp = 0;");
    // The level 1.0 lies within the data, so the refusal comes from the length of the list: a band
    // needs two levels.
    EXPECT_NE(reported(cap).find(
                  "solid_contour: number of contours should be greater than 1, contour is not "
                  "performed"),
              std::string::npos)
        << reported(cap);
    EXPECT_TRUE(set_names(out).empty());
}
