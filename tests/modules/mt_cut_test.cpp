// The threaded cut module against the single-threaded one: the same nodes, values, cell sets,
// cells and cell data on every mesh kind, on both sides, at levels that keep all, nothing or a
// part, with null values, for thread counts from 2 to one per cell layer and beyond; and a stop
// while the threads cut.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/mt_fields.h"

namespace {

using namespace kt_modules_test;

// A sphere-like scalar whose level surface crosses many cell layers, and a carried vector.
const NodeComp kMtCutBall{"ball", 1, DTYPE_FLOAT, [](const float* p, double* o) {
                              o[0] = std::sqrt(p[0] * p[0] + p[1] * p[1] + 1.3 * p[2] * p[2]);
                          }};
const NodeComp kMtCutVec{"vec", 2, DTYPE_DOUBLE, [](const float* p, double* o) {
                             o[0] = p[0] - p[2];
                             o[1] = p[1] * 2;
                         }};
// Integers with a null value where the ball is small, so that cells next to it drop out.
const NodeComp kMtCutNulled{"nulled",
                            1,
                            DTYPE_INT,
                            [](const float* p, double* o) {
                                const double r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
                                o[0] = r < 0.35 && p[2] > 0 ? -99 : std::floor(10 * (p[0] + p[2]));
                            },
                            true,
                            -99};

// Null on half of node layer z = 0 only: the cells on both sides of it drop out, so an edge of
// the node layer above is cut by the cells above it alone, and the part above a boundary there
// makes its node first.
const NodeComp kMtCutBand{"band",
                          1,
                          DTYPE_FLOAT,
                          [](const float* p, double* o) {
                              o[0] = std::abs(p[2]) < 0.01f && p[0] < 0 ? -5 : p[0] + 0.5 * p[1];
                          },
                          true,
                          -5};

struct MtCutOut {
    int rc = -1;
    int64_t nnodes = 0;
    std::vector<float> coords;
    std::vector<std::vector<double>> values;
    std::vector<std::string> sets;
    std::vector<std::vector<int64_t>> connect;
    std::vector<std::vector<double>> cell_data;
    bool operator==(const MtCutOut&) const = default;
};

class MtCut : public MtModulesTest {
  protected:
    MtCutOut run(const std::string& module, const std::string& params) {
        const std::string name =
            update(module, params, module == "DVcut" ? DVcut_update : DVmt_cut_update);
        MtCutOut o;
        o.rc = rc_;
        const OMobj_id out = obj((name + ".out").c_str());
        o.nnodes = nnodes_of(out);
        o.coords = coords_of(out);
        for (int c = 0; c < ncomp_of(out); ++c) o.values.push_back(node_values(out, c));
        o.sets = set_names(out);
        for (size_t s = 0; s < o.sets.size(); ++s) {
            const OMobj_id set = cell_set(out, static_cast<int>(s));
            o.connect.push_back(connect_of(set));
            int ncomp = 0;
            FLDget_cell_data_ncomp(set, &ncomp);
            for (int c = 0; c < ncomp; ++c) o.cell_data.push_back(cell_values(set, c));
        }
        return o;
    }
};

TEST_F(MtCut, GivesTheSingleThreadedCutOnEveryMeshKind) {
    struct Case {
        MtKind kind;
        int nz;
        const char* params;
    };
    const Case cases[] = {
        {MtKind::kStruct, 9, "level = 0.8; map_comp = {0, 1}; cut_comp = 0; above = 1;"},
        {MtKind::kStruct, 9, "level = 0.8; map_comp = {1, 0}; cut_comp = 0; above = 0;"},
        {MtKind::kStruct, 9, "level = -1; map_comp = {0}; cut_comp = 0; above = 1;"},  // all kept
        {MtKind::kStruct, 9, "level = 9; map_comp = {0}; cut_comp = 0; above = 1;"},   // nothing
        {MtKind::kStruct, 9, "level = 1; map_comp = {2, 0}; cut_comp = 2; above = 1;"},
        {MtKind::kStruct, 9, "level = 2; map_comp = {2}; cut_comp = 2; above = 0;"},
        {MtKind::kStruct, 9, "level = 0.7; map_comp = {0}; cut_comp = 0; cell_data = {0};"},
        {MtKind::kRect, 7, "level = 0.9; map_comp = {0, 1}; cut_comp = 0; above = 1;"},
        {MtKind::kUnif, 12, "level = 0.6; map_comp = {1}; cut_comp = 0; above = 0;"},
        {MtKind::kUnif, 2, "level = 0.6; map_comp = {0}; cut_comp = 0;"},  // one cell layer
        {MtKind::kCells, 6, "level = 0.8; map_comp = {0}; cut_comp = 0; cell_data = {0};"},
        {MtKind::kStruct, 1, "level = 0.8; map_comp = {0}; cut_comp = 0;"},  // a 2D grid
        {MtKind::kStruct, 9, "level = 0.1; map_comp = {3, 0}; cut_comp = 3; above = 1;"},
        {MtKind::kUnif, 9, "level = 0.1; map_comp = {3}; cut_comp = 3; above = 0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mt_kind_name(c.kind)) + " nz " + std::to_string(c.nz) + ": " +
                     c.params);
        reload();
        Grid g;
        g.n[0] = 7;
        g.n[1] = 6;
        g.n[2] = c.nz;
        g.h = 2.0f / 6.0f;
        g.o[0] = g.o[1] = g.o[2] = -1.0f;
        const OMobj_id f =
            mt_field("f", c.kind, g, {kMtCutBall, kMtCutVec, kMtCutNulled, kMtCutBand});
        if (c.kind != MtKind::kCells) {
            // One cell-data component on the grid's single set of cells.
            OMobj_id set = OMnull_obj;
            if (FLDget_cell_set(f, 0, &set) == 1) {
                FLDset_cell_data_ncomp(set, 1);
                FLDset_cell_data_comp(set, 0, 1, "id", "");
                int64_t ncells = 0;
                FLDget_ncells(set, &ncells);
                std::vector<float> ids(static_cast<size_t>(ncells));
                for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<float>(i);
                FLDset_cell_data(set, 0, ids.data(), DTYPE_FLOAT, ncells, OM_SET_ARRAY_COPY);
            }
        }
        const MtCutOut one = run("DVcut", c.params);
        ASSERT_EQ(one.rc, 1);
        for (int t : {2, 3, 4, c.nz - 1, c.nz, 64}) {
            if (t < 2) continue;
            SCOPED_TRACE(t);
            const MtCutOut many =
                run("DVmt_cut", std::string(c.params) + " nthreads = " + std::to_string(t) + ";");
            EXPECT_TRUE(many == one) << "nodes " << many.nnodes << " against " << one.nnodes;
        }
    }
}

TEST_F(MtCut, AnyThreadCountGivesTheSameCut) {
    Grid g;
    g.n[0] = g.n[1] = 5;
    g.n[2] = 5;
    g.h = 0.5f;
    g.o[0] = g.o[1] = g.o[2] = -1.0f;
    mt_field("f", MtKind::kUnif, g, {kMtCutBall});
    const char* params = "level = 0.9; map_comp = {0};";
    const MtCutOut one = run("DVcut", params);
    // 1 or less, or no fewer than the node layers (5), cut on one thread; 0 and unset take the
    // pool's count.
    for (const char* t : {"nthreads = -3;", "nthreads = 1;", "nthreads = 0;", "", "nthreads = 4;",
                          "nthreads = 5;", "nthreads = 9;"}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(run("DVmt_cut", std::string(params) + t) == one);
    }
}

TEST_F(MtCut, RefusesWhatTheSingleThreadedCutRefuses) {
    Grid g;
    g.n[0] = g.n[1] = 4;
    g.n[2] = 9;
    mt_field("f", MtKind::kStruct, g, {kMtCutBall, kMtCutVec});
    for (const char* params :
         {"level = 1; map_comp = {2}; cut_comp = 0;", "level = 1; map_comp = {0}; cut_comp = 1;"}) {
        SCOPED_TRACE(params);
        run("DVcut", params);
        const std::string one = reported_;
        const MtCutOut many = run("DVmt_cut", std::string(params) + " nthreads = 4;");
        EXPECT_EQ(many.rc, 0);
        EXPECT_EQ(reported_, one);
        EXPECT_EQ(many.nnodes, 0);
    }
}

TEST_F(MtCut, AStopWhileTheThreadsCutLeavesTheOutputEmpty) {
    Grid g;
    g.n[0] = g.n[1] = 20;
    g.n[2] = 40;
    g.h = 0.1f;
    g.o[0] = g.o[1] = g.o[2] = -1.0f;
    mt_field("f", MtKind::kUnif, g, {kMtCutBall});
    // Before the threads start, and at the calling thread's first part.
    for (int at : {1, 2}) {
        SCOPED_TRACE(at);
        OMstatus_test_reset();
        OMstatus_test_stop_at(at);
        const MtCutOut o = run("DVmt_cut", "level = 0.8; map_comp = {0}; nthreads = 4;");
        OMstatus_test_stop_at(0);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.nnodes, 0);
        EXPECT_TRUE(o.sets.empty());
        EXPECT_EQ(reported_, "cut: no cut performed\n");
        EXPECT_EQ(OMstatus_range_depth(), 0);
    }
}

// On one pool thread the parts are cut in order by the calling thread, which also asks for a
// stop every few layers within a part: a stop at any check ends the cut there, with no check
// after it (each part here spans several of them).
TEST_F(MtCut, AStopWithinAPartEndsTheCutAtOnce) {
    Grid g;
    g.n[0] = g.n[1] = 12;
    g.n[2] = 80;
    g.h = 0.05f;
    g.o[0] = g.o[1] = g.o[2] = -0.3f;
    mt_field("f", MtKind::kUnif, g, {kMtCutBall});
    const char* params = "level = 0.8; map_comp = {0}; nthreads = 2;";
    kt::set_thread_count(1);
    OMstatus_test_reset();
    OMstatus_check(0, "cut", nullptr);
    OMstatus_record_start();
    EXPECT_EQ(run("DVmt_cut", params).rc, 1);
    const size_t checks = OMstatus_record_stop().size();
    // Four parts of about twenty layers: one check before each, two or three within each.
    EXPECT_GT(checks, 12u);
    // The last check comes once the cut is made and its outputs set: a stop there keeps them.
    for (int at = 1; at < static_cast<int>(checks); ++at) {
        SCOPED_TRACE(at);
        OMstatus_test_reset();
        OMstatus_test_stop_at(at);
        OMstatus_record_start();
        const MtCutOut o = run("DVmt_cut", params);
        const size_t asked = OMstatus_record_stop().size();
        OMstatus_test_stop_at(0);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.nnodes, 0);
        EXPECT_EQ(reported_, "cut: no cut performed\n");
        // Nothing goes on after the stop: at most the next update's first check comes.
        EXPECT_LE(asked, static_cast<size_t>(at) + 1);
    }
}

}  // namespace
