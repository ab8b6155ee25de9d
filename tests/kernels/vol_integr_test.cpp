// Measures and integrals of cells by Gauss quadrature: single cells of every first-order type
// with known measures and linear data (in every data type), shapes whose volume or area is
// known, nulls, the dimension filter, the sets that never count, and failures that are reported
// once and leave no partial totals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/vol_integr.h"
#include "tests/kernels/deriv_fixture.h"

namespace {

using kt_test::DerivMesh;
using kt_test::Pos;

class VolIntegr : public kt_test::DerivFixture {};

struct VolTotals {
    int result = -1;
    float measure = -1, integral = -1;
};

VolTotals vol_run(const DerivMesh& m, int dim, const void* data, int dtype, int null_flag = 0,
                  const void* null_value = nullptr) {
    VolTotals t;
    t.result =
        UTILvol_integr(m.mi, dim, data, dtype, null_flag, null_value, &t.measure, &t.integral);
    return t;
}

TEST_F(VolIntegr, EveryFirstOrderCellTypeMeasuresAndIntegratesLinearDataExactly) {
    const struct {
        const char* label;
        const char* type;
        int nspace;
        int dim;
        std::function<Pos(const float*)> map;  // of the reference node positions
        std::function<double(const float*)> data;
        float measure, integral;
    } cases[] = {
        // The unit cube with data x: volume 1, integral 1/2.
        {"unit cube", "Hex", 3, 3,
         [](const float* r) {
             return Pos{(r[0] + 1) / 2, (r[1] + 1) / 2, (r[2] + 1) / 2};
         },
         [](const float* p) { return double(p[0]); }, 1.0f, 0.5f},
        // A line from the origin to (3, 4, 0) with values 1 and 3: length 5, integral 10.
        {"line", "Line", 3, 1,
         [](const float* r) {
             return Pos{1.5f * (r[0] + 1), 2.0f * (r[0] + 1), 0};
         },
         [](const float* p) { return 1.0 + 2.0 * p[0] / 3.0; }, 5.0f, 10.0f},
        // A triangle of area 2 with the constant 5, in the plane and in space.
        {"triangle in 2-space", "Tri", 2, 2,
         [](const float* r) {
             return Pos{2 * r[0], 2 * r[1], 0};
         },
         [](const float*) { return 5.0; }, 2.0f, 10.0f},
        {"triangle in 3-space", "Tri", 3, 2,
         [](const float* r) {
             return Pos{2 * r[0], 0, 2 * r[1]};
         },
         [](const float*) { return 5.0; }, 2.0f, 10.0f},
        // A 2 x 3 rectangle with data x + y: integral = area x (value at the centre, 2.5).
        {"rectangle", "Quad", 3, 2,
         [](const float* r) {
             return Pos{r[0] + 1, 1.5f * (r[1] + 1), 0};
         },
         [](const float* p) { return double(p[0]) + p[1]; }, 6.0f, 15.0f},
        // The corner tetrahedron of edge 2: volume 4/3, data x averages 1/2 over it.
        {"tetrahedron", "Tet", 3, 3,
         [](const float* r) {
             return Pos{2 * r[0], 2 * r[1], 2 * r[2]};
         },
         [](const float* p) { return double(p[0]); }, 4.0f / 3.0f, 2.0f / 3.0f},
        // A right triangle of area 1/2 extruded to height 2, data z: volume 1, integral 1.
        {"prism", "Prism", 3, 3,
         [](const float* r) {
             return Pos{r[0], r[1], r[2] + 1};
         },
         [](const float* p) { return double(p[2]); }, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const DerivMesh m = one_cell(c.type, c.nspace, c.map);
        for (int code = 0; code < DTYPE_NTYPES; ++code) {
            SCOPED_TRACE(code);
            DTYPEdispatch(code, nullptr, [&]<typename T>() {
                const auto data = kt_test::deriv_sample<T>(
                    m, 1, [&](const float* p, double* v) { v[0] = c.data(p); });
                const VolTotals t = vol_run(m, c.dim, data.data(), code);
                ASSERT_EQ(t.result, 1);
                EXPECT_NEAR(t.measure, c.measure, 1e-6f * (1 + c.measure));
                EXPECT_NEAR(t.integral, c.integral, 1e-6f * (1 + c.integral));
            });
        }
        // Without data only the measure.
        const VolTotals t = vol_run(m, c.dim, nullptr, DTYPE_FLOAT);
        EXPECT_EQ(t.result, 1);
        EXPECT_NEAR(t.measure, c.measure, 1e-6f * (1 + c.measure));
        EXPECT_EQ(t.integral, 0.0f);
    }
}

TEST_F(VolIntegr, ShapesOfKnownSizeMeasureAsTheyShould) {
    // A box of 4 x 3 x 2 cells of 0.5 x 1.5 x 2 (volume 36) cut into hexahedra, tetrahedra and
    // prisms; orientation does not matter (measures are absolute).
    auto box = [](int64_t i, int64_t j, int64_t k) {
        return Pos{0.5f * static_cast<float>(i), 1.5f * static_cast<float>(j),
                   -2.0f * static_cast<float>(k)};
    };
    for (const char* type : {"Hex", "Tet", "Prism"}) {
        SCOPED_TRACE(type);
        const DerivMesh m = cube_cells(type, {5, 4, 3}, box);
        const auto data = kt_test::deriv_sample<float>(
            m, 1, [](const float* p, double* v) { v[0] = 1.0 + p[0] - p[2]; });
        const VolTotals t = vol_run(m, 3, data.data(), DTYPE_FLOAT);
        ASSERT_EQ(t.result, 1);
        EXPECT_NEAR(t.measure, 36.0f, 4e-5f);
        // The mean of 1 + x - z over the box (x from 0 to 2, z from -4 to 0): 1 + 1 + 2.
        EXPECT_NEAR(t.integral, 36.0f * 4.0f, 2e-4f);
    }
    // A regular twelve-sided polygon of radius 2 as a fan of triangles, tilted in space: area
    // 3 r^2 = 12.
    std::vector<float> xyz = {1, 2, 3};
    std::vector<int64_t> fan;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 12; ++k) {
        const double a = 2 * pi * k / 12, x = 2 * std::cos(a), y = 2 * std::sin(a);
        // In the plane spanned by (0.6, 0, 0.8) and (0, 1, 0), both unit and perpendicular.
        xyz.insert(xyz.end(), {static_cast<float>(1 + 0.6 * x), static_cast<float>(2 + y),
                               static_cast<float>(3 + 0.8 * x)});
        fan.insert(fan.end(), {0, 1 + k, 1 + (k + 1) % 12});
    }
    const DerivMesh polygon = cells("twelve-sided polygon", 3, xyz, {{"Tri", fan}});
    const VolTotals area = vol_run(polygon, 2, nullptr, DTYPE_FLOAT);
    EXPECT_EQ(area.result, 1);
    EXPECT_NEAR(area.measure, 12.0f, 1e-5f);
}

TEST_F(VolIntegr, AMillionthPartOfTheTotalStillCountsAtTheEnd) {
    // 60^3 cells of edge 1/60: single-precision running totals would be off by some 1e-4.
    const DerivMesh m = structured({61, 61, 61}, 3, [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i) / 60.0f, static_cast<float>(j) / 60.0f,
                   static_cast<float>(k) / 60.0f};
    });
    const VolTotals t = vol_run(m, 3, nullptr, DTYPE_FLOAT);
    ASSERT_EQ(t.result, 1);
    EXPECT_NEAR(t.measure, 1.0f, 3e-6f);
}

TEST_F(VolIntegr, CellsWithANullNodeAndSetsOfOtherKindsDoNotCount) {
    // Two unit cubes side by side; one node of the first is null.
    auto at = [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
    };
    const DerivMesh two = cube_cells("Hex", {3, 2, 2}, at);
    for (int code : {DTYPE_SHORT, DTYPE_FLOAT, DTYPE_DOUBLE}) {
        SCOPED_TRACE(code);
        DTYPEdispatch(code, nullptr, [&]<typename T>() {
            auto data = kt_test::deriv_sample<T>(two, 1, [](const float*, double* v) { v[0] = 2; });
            const T null_value = static_cast<T>(-7);
            data[0] = null_value;  // a node of the first cube only
            const VolTotals t = vol_run(two, 3, data.data(), code, 1, &null_value);
            EXPECT_EQ(t.result, 1);
            EXPECT_NEAR(t.measure, 1.0f, 1e-6f);
            EXPECT_NEAR(t.integral, 2.0f, 1e-6f);
            if constexpr (std::is_floating_point_v<T>) {
                data[0] = std::numeric_limits<T>::quiet_NaN();  // not a number: null too
                const VolTotals n = vol_run(two, 3, data.data(), code, 1, &null_value);
                EXPECT_NEAR(n.measure, 1.0f, 1e-6f);
            }
        });
    }
    // Only sets of the dimension asked for count; pyramids and second-order cells never do.
    const fld::CellKind* hex2 = fld::cell_by_name("Hex2");
    std::vector<float> xyz;
    std::vector<int64_t> hex2_nodes;
    for (int i = 0; i < hex2->nnodes; ++i) {
        const float* r = fld::reference_nodes(*hex2) + 3 * i;
        xyz.insert(xyz.end(), {r[0] + 5, r[1], r[2]});
        hex2_nodes.push_back(i);
    }
    const int64_t base = hex2->nnodes;
    for (const Pos& p :
         {Pos{0, 0, 0}, Pos{1, 0, 0}, Pos{1, 1, 0}, Pos{0, 1, 0}, Pos{0.5f, 0.5f, 1}})
        xyz.insert(xyz.end(), p.begin(), p.end());
    const DerivMesh mixed = cells("mixed sets", 3, xyz,
                                  {{"Hex2", hex2_nodes},
                                   {"Pyr", {base + 4, base, base + 1, base + 2, base + 3}},
                                   {"Tri", {base, base + 1, base + 2}}});
    const VolTotals volume = vol_run(mixed, 3, nullptr, DTYPE_FLOAT);
    EXPECT_EQ(volume.result, 1);
    EXPECT_EQ(volume.measure, 0.0f);
    const VolTotals surface = vol_run(mixed, 2, nullptr, DTYPE_FLOAT);
    EXPECT_NEAR(surface.measure, 0.5f, 1e-6f);
    const VolTotals lines = vol_run(mixed, 1, nullptr, DTYPE_FLOAT);
    EXPECT_EQ(lines.result, 1);
    EXPECT_EQ(lines.measure, 0.0f);
}

// The connect lists of a record cannot be had.
int vol_refuse_connect(mesh_info*, int32_t, int64_t**) {
    return 0;
}

TEST_F(VolIntegr, AFailureIsReportedOnceAndLeavesNoPartialTotals) {
    auto at = [](int64_t i, int64_t j, int64_t k) {
        return Pos{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
    };
    DerivMesh m = cube_cells("Hex", {5, 5, 5}, at);  // 64 cells
    const std::vector<float> data(static_cast<size_t>(m.nnodes()), 1.0f);
    // An unknown data type: one line on standard error, not one per cell.
    ERRcapture_start();
    VolTotals t = vol_run(m, 3, data.data(), 7);
    kt_test::DerivReports r = kt_test::deriv_reports();
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(r.err, "UTILvol_integr: unknown data type\n");
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(t.measure, 0.0f);
    EXPECT_EQ(t.integral, 0.0f);
    // A set whose node lists cannot be had: one report.
    const auto own = m.mi->get_connect;
    m.mi->get_connect = vol_refuse_connect;
    m.mi->connect[0] = nullptr;  // fetched again by the next kernel
    ERRcapture_start();
    t = vol_run(m, 3, data.data(), DTYPE_FLOAT);
    r = kt_test::deriv_reports();
    m.mi->get_connect = own;
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(r.reports, std::vector<std::string>{"fld_info: unable to get cell set connect list"});
    EXPECT_EQ(t.measure, 0.0f);
    // A set whose cells have fewer nodes than its type: refused, not read past the list.
    const int32_t own_nodes = m.mi->cell_nnodes[0];
    m.mi->cell_nnodes[0] = 4;
    ERRcapture_start();
    t = vol_run(m, 3, data.data(), DTYPE_FLOAT);
    r = kt_test::deriv_reports();
    m.mi->cell_nnodes[0] = own_nodes;
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(r.reports,
              std::vector<std::string>{
                  "UTILvol_integr: cell set 0 has 4 nodes per cell where a hexahedron has 8"});
    // And the record works again as it was.
    t = vol_run(m, 3, data.data(), DTYPE_FLOAT);
    EXPECT_EQ(t.result, 1);
    EXPECT_NEAR(t.measure, 64.0f, 1e-5f);
    EXPECT_NEAR(t.integral, 64.0f, 1e-5f);
}

}  // namespace
