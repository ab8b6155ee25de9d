// Progress, interruption and damaged records in the gradient, curl and divergence: the checks
// fall where the user sees the work advance, a stop leaves no half-computed output, and a record
// whose sizes or node numbers do not hold together is refused before anything is read outside
// its arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/deriv.h"
#include "src/kernels/mod_util.h"
#include "src/kernels/vol_integr.h"
#include "tests/kernels/deriv_fixture.h"

namespace {

using kt_test::DerivMesh;
using kt_test::Pos;

class DerivStop : public kt_test::DerivFixture {};

Pos stop_box(int64_t i, int64_t j, int64_t k) {
    // Half spacing in y and a z that rises by 0.25 with each step of i: the cells are skewed, but
    // each grid cube keeps a volume of 0.5.
    return {static_cast<float>(i), static_cast<float>(j) * 0.5f, static_cast<float>(k) + 0.25f * i};
}

std::vector<int> stop_percents(const std::vector<OMstatus_record>& checks) {
    std::vector<int> out;
    for (const auto& c : checks) out.push_back(c.percent);
    return out;
}

TEST_F(DerivStop, GridsCheckBeforeEveryEighthPlaneOfTheFirstIndex) {
    const struct {
        const char* label;
        std::vector<int64_t> dims;
        // A check before plane p, for p = 7, 15 and so on, reports p * 100 / (planes - 1), cut to
        // a whole number: with 17 planes 7 * 100 / 16 = 43.75 gives 43 and 15 * 100 / 16 = 93.75
        // gives 93. Seven planes end at p = 6 and have no check. Where p is the last plane the
        // expected value repeats the float arithmetic, as rounding could put the product just
        // under 100.
        std::vector<int> want;
    } cases[] = {
        {"17 x 5 x 7", {17, 5, 7}, {43, 93}},
        {"20 x 3 x 3", {20, 3, 3}, {36, 78}},
        {"10 x 4 x 3", {10, 4, 3}, {77}},
        {"7 x 9 x 9", {7, 9, 9}, {}},
        {"8 x 2 x 2", {8, 2, 2}, {static_cast<int>(7 * static_cast<float>(100.0 / 7))}},
        {"16 x 3 (2D)", {16, 3}, {46, static_cast<int>(15 * static_cast<float>(100.0 / 15))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool flat = c.dims.size() == 2;
        std::vector<float> axis[3];
        for (size_t a = 0; a < c.dims.size(); ++a)
            for (int64_t p = 0; p < c.dims[a]; ++p) axis[a].push_back(static_cast<float>(p * p));
        std::vector<DerivMesh> meshes;
        meshes.push_back(uniform(c.dims, flat ? 2 : 3, {0, 0, 0}, {3, 4, 5}));
        meshes.push_back(flat ? rectilinear({axis[0], axis[1]}, 2)
                              : rectilinear({axis[0], axis[1], axis[2]}, 3));
        meshes.push_back(structured(c.dims, flat ? 2 : 3, stop_box));
        for (const DerivMesh& m : meshes) {
            SCOPED_TRACE(m.name);
            // Three values per node serve both the vector operators and the gradient, which reads
            // one per node.
            const std::vector<float> data(static_cast<size_t>(3 * m.nnodes()), 1.0f);
            std::vector<float> out(static_cast<size_t>(3 * m.nnodes()));
            OMstatus_record_start();
            ASSERT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
            EXPECT_EQ(stop_percents(OMstatus_record_stop()), c.want);
            if (flat) continue;
            for (int op = 0; op < 2; ++op) {
                OMstatus_record_start();
                ASSERT_EQ(op ? UTILdiv(m.mi, data.data(), 3, DTYPE_FLOAT, 0, nullptr, out.data())
                             : UTILcurl(m.mi, data.data(), 3, DTYPE_FLOAT, 0, nullptr, out.data()),
                          1);
                EXPECT_EQ(stop_percents(OMstatus_record_stop()), c.want);
            }
        }
    }
}

TEST_F(DerivStop, CellSetsCheckEvery257thCellOfEachSetWithinItsShareOfTheWork) {
    // 600 tetrahedra in one set: checks before cells 256 and 513 of 600.
    const DerivMesh one = cube_cells("Tet", {6, 6, 5}, stop_box);
    // 5 * 5 * 4 = 100 cubes of six tetrahedra each. The percentages below depend on this number.
    ASSERT_EQ(one.mi->ncells[0], 600);
    const std::vector<float> data(static_cast<size_t>(one.nnodes()), 1.0f);
    std::vector<float> out(static_cast<size_t>(3 * one.nnodes()));
    OMstatus_record_start();
    ASSERT_EQ(UTILgrad(one.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    // 256 * 100 / 600 = 42.7 and 513 * 100 / 600 = 85.5, both cut to whole numbers.
    EXPECT_EQ(stop_percents(OMstatus_record_stop()), (std::vector<int>{42, 85}));
    EXPECT_EQ(OMstatus_range_depth(), 0);
    // The counter starts again in every set: two sets of 300 check once each, each within its
    // half of the work; a set of 256 cells never checks.
    int64_t* connect = nullptr;
    ASSERT_EQ(one.mi->get_connect(one.mi, 0, &connect), 1);
    // A flat list of four node numbers per cell, so cell 300 starts at entry 1200. The meshes
    // below take slices of it and keep the same nodes, which lets data and out be used again.
    const std::vector<int64_t> all(connect, connect + 4 * 600);
    const DerivMesh two = cells("two sets", 3, one.xyz,
                                {{"Tet", {all.begin(), all.begin() + 4 * 300}},
                                 {"Tet", {all.begin() + 4 * 300, all.end()}}});
    OMstatus_record_start();
    ASSERT_EQ(UTILgrad(two.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    const std::vector<int> halves = stop_percents(OMstatus_record_stop());
    // Has to stop the test on failure, since both entries are indexed below.
    ASSERT_EQ(halves.size(), 2u);
    // 85 per cent of each half (42.5 and 92.5, as the status rounds them).
    EXPECT_GE(halves[0], 42);
    EXPECT_LE(halves[0], 43);
    EXPECT_GE(halves[1], 92);
    EXPECT_LE(halves[1], 93);
    // The last cell is number 255, one short of the first check.
    const DerivMesh small =
        cells("256 cells", 3, one.xyz, {{"Tet", {all.begin(), all.begin() + 4 * 256}}});
    OMstatus_record_start();
    ASSERT_EQ(UTILgrad(small.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 1);
    EXPECT_TRUE(OMstatus_record_stop().empty());
}

TEST_F(DerivStop, AStopLeavesAllZerosNeverAMixtureOfNewAndOldValues) {
    // Each mesh must be large enough to reach a check, or the stop would not happen: the grids
    // have at least eight planes, and 8 * 7 * 5 = 280 hexahedra pass cell 256.
    std::vector<DerivMesh> meshes;
    meshes.push_back(uniform({20, 3, 3}, 3, {0, 0, 0}, {1, 2, 3}));
    meshes.push_back(rectilinear(
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {0, 1}, {0, 2, 3}}, 3));
    meshes.push_back(structured({16, 3, 2}, 3, stop_box));
    meshes.push_back(cube_cells("Hex", {9, 8, 6}, stop_box));  // 280 cells
    for (const DerivMesh& m : meshes) {
        SCOPED_TRACE(m.name);
        const auto data = kt_test::deriv_sample<double>(
            m, 3, [](const float* p, double* v) { v[0] = p[0], v[1] = -p[2], v[2] = p[1] * p[0]; });
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(op);
            // 5.5 tells an old value from a zero written by the stopped call.
            std::vector<float> out(static_cast<size_t>(3 * m.nnodes()), 5.5f);
            OMstatus_test_stop_at(1);
            const int r =
                op == 0   ? UTILgrad(m.mi, data.data(), 1, DTYPE_DOUBLE, 0, nullptr, out.data())
                : op == 1 ? UTILcurl(m.mi, data.data(), 3, DTYPE_DOUBLE, 0, nullptr, out.data())
                          : UTILdiv(m.mi, data.data(), 3, DTYPE_DOUBLE, 0, nullptr, out.data());
            // Reset before the assertions, because a failing ASSERT_EQ leaves the test at once and
            // would carry the stop into later work.
            OMstatus_test_reset();
            EXPECT_EQ(r, 0);
            EXPECT_EQ(OMstatus_range_depth(), 0);
            // The divergence has one value per node, the others three. For 20 x 3 x 3 = 180 nodes
            // a stopped divergence zeroes the first 180 floats and must leave the other 360 at
            // 5.5.
            const size_t written = static_cast<size_t>((op == 2 ? 1 : 3) * m.nnodes());
            for (size_t k = 0; k < out.size(); ++k)
                ASSERT_EQ(out[k], k < written ? 0.0f : 5.5f) << k;
        }
    }
}

TEST_F(DerivStop, RecordsWhoseSizesDoNotHoldTogetherAreRefused) {
    DerivMesh m = uniform({3, 3, 3}, 3, {0, 0, 0}, {2, 2, 2});
    DerivMesh s = structured({3, 3, 3}, 3, stop_box);
    const std::vector<float> data(27 * 3, 1.0f);
    // The records are pointed at a local vector inside the loop, so their own dims are kept here
    // and put back at the end, before the meshes are destroyed.
    int64_t* const own_dims = m.mi->dims;
    int64_t* const own_sdims = s.mi->dims;
    struct Case {
        const char* label;
        std::vector<int64_t> dims;
        const char* report;
    };
    // The first product is 2 to the power 120, which a wrapping 64-bit multiplication would turn
    // into 0; the second is -27; the third is a valid size that disagrees with the mesh's 27
    // nodes.
    const Case cases[] = {
        {"dims whose product overflows",
         {int64_t{1} << 40, int64_t{1} << 40, int64_t{1} << 40},
         "the mesh's dims are out of range"},
        {"a negative count", {3, -3, 3}, "the mesh's dims are out of range"},
        {"more nodes than the mesh has",
         {4, 4, 4},
         "the mesh's dims make 64 nodes where it has 27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<int64_t> dims = c.dims;
        for (DerivMesh* mesh : {&m, &s}) {
            mesh->mi->dims = dims.data();
            std::vector<float> out(27 * 3, 5.5f);
            ERRcapture_start();
            EXPECT_EQ(UTILgrad(mesh->mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 0);
            // The null value is data's own first element, 1, so every node is null and a pass that
            // went ahead would write zeros.
            EXPECT_EQ(UTILderiv_null_struct(mesh->mi, data.data(), 1, DTYPE_FLOAT, data.data(), 3,
                                            out.data()),
                      0);
            const kt_test::DerivReports r = kt_test::deriv_reports();
            EXPECT_EQ(r.reports,
                      (std::vector<std::string>{std::string("UTILgrad: ") + c.report,
                                                std::string("UTILderiv_null: ") + c.report}));
            // Unlike a stop, a refusal leaves the output as it was instead of zeroing it.
            for (float v : out) ASSERT_EQ(v, 5.5f);
        }
    }
    m.mi->dims = own_dims;
    s.mi->dims = own_sdims;
}

TEST_F(DerivStop, NodeNumbersOutsideTheMeshAreReportedNotRead) {
    // Two tetrahedra, the second listing node 99 of a mesh of five.
    const DerivMesh m = cells("a bad node number", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                              {{"Tet", {0, 1, 2, 3, 1, 2, 3, 99}}});
    const std::vector<float> data(5 * 3, 1.0f);
    const float null_value = 7.0f;
    const std::string report = "cell 1 lists node 99 of a mesh of 5 nodes";
    std::vector<float> out(15, 5.5f);
    ERRcapture_start();
    EXPECT_EQ(UTILgrad(m.mi, data.data(), 1, DTYPE_FLOAT, 0, nullptr, out.data()), 0);
    // No node holds 7, yet the bad number must still be reported: the check does not depend on
    // finding a null node.
    EXPECT_EQ(UTILderiv_null(m.mi, data.data(), 1, DTYPE_FLOAT, &null_value, 3, out.data()), 0);
    float deriv[9];
    const float uvw[3] = {0.25f, 0.25f, 0.25f};
    EXPECT_EQ(UTILderiv3d(m.mi, 1, 1, data.data(), DTYPE_FLOAT, 0, nullptr, uvw, deriv), 0);
    // Started at 9 so that the zeros expected below must have been written by the call.
    float measure = 9, integral = 9;
    EXPECT_EQ(UTILvol_integr(m.mi, 3, data.data(), DTYPE_FLOAT, 0, nullptr, &measure, &integral),
              0);
    const kt_test::DerivReports r = kt_test::deriv_reports();
    // One report per call, in call order. The point derivative reports under deriv3d_func, not the
    // name it was called by.
    EXPECT_EQ(r.reports,
              (std::vector<std::string>{"UTILgrad: " + report, "UTILderiv_null: " + report,
                                        "deriv3d_func: " + report, "UTILvol_integr: " + report}));
    // Cell 0 is valid, so unchanged output shows that nothing computed from it was stored before
    // cell 1 was refused.
    for (float v : out) EXPECT_EQ(v, 5.5f);
    // Cell 0 alone has volume 1/6; a zero means no partial total is handed back.
    EXPECT_EQ(measure, 0.0f);
    EXPECT_EQ(integral, 0.0f);
}

}  // namespace
