// The threaded scattered-to-uniform module against the single-threaded one: the same values,
// null flags and null values on every grid dimension, data type and thread count; its thread
// count checks; and a stop that leaves no component behind.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/mt_fields.h"

namespace {

using namespace kt_modules_test;

// n points in [-0.2, 1.2]³ from a fixed sequence, so some lie outside the grid and some on its
// nodes (every 7th point is put on a node of a 5-node-per-axis lattice).
std::vector<float> mt_scat_cloud(int n) {
    std::vector<float> xyz;
    uint32_t s = 12345u;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            s = s * 1664525u + 1013904223u;
            const float u = static_cast<float>(s >> 8) / 16777216.0f;
            xyz.push_back(i % 7 == 0 ? static_cast<float>(static_cast<int>(u * 5)) / 4.0f
                                     : -0.2f + 1.4f * u);
        }
    return xyz;
}

OMobj_id mt_scat_points(const char* name, const std::vector<float>& xyz,
                        const std::vector<NodeComp>& comps) {
    OMobj_id f = FLDcreate(OMinst_obj, "Field", name);
    EXPECT_EQ(FLDset_nspace(f, 3), 1);
    EXPECT_EQ(FLDset_nnodes(f, static_cast<int64_t>(xyz.size()) / 3), 1);
    EXPECT_EQ(FLDset_coord(f, const_cast<float*>(xyz.data()), static_cast<int64_t>(xyz.size()), 0),
              1);
    set_node_comps(f, xyz, 3, comps);
    return f;
}

const std::vector<NodeComp> kMtScatComps = {
    {"wave", 1, DTYPE_FLOAT,
     [](const float* p, double* o) { o[0] = p[0] * 3 - p[1] + p[2] * p[2]; }},
    {"pair", 2, DTYPE_DOUBLE,
     [](const float* p, double* o) {
         o[0] = 1e39 * p[0];  // beyond the largest stored value where x > 1
         o[1] = -p[1] / 3;
     }},
    {"count", 1, DTYPE_CHAR, [](const float* p, double* o) { o[0] = int(p[0] * 100) % 120; }},
    {"big", 1, DTYPE_LONG, [](const float* p, double* o) { o[0] = int(p[2] * 1000); }},
    {"nulled", 1, DTYPE_SHORT,
     [](const float* p, double* o) { o[0] = p[1] > 0.6f ? -7 : p[0] * 50; }, true, -7},
};

class MtScatToUnif : public MtModulesTest {
  protected:
    struct Output {
        int rc = -1;
        std::vector<std::vector<double>> values;
        std::vector<std::pair<int, double>> nulls;
        std::string reported;  // by the update called here
    };
    Output run(const std::string& module, const std::string& params) {
        const std::string name =
            update(module, params,
                   module == "DVscat_to_unif" ? DVscat_to_unif_update : DVmt_scat_to_unif_update);
        Output o;
        o.rc = rc_;
        o.reported = reported_;
        const OMobj_id out = obj((name + ".out").c_str());
        for (int c = 0; c < ncomp_of(out); ++c) {
            o.values.push_back(node_values(out, c));
            int flag = -1;
            char value[8] = {};
            FLDget_node_null_data(out, c, &flag, value);
            int type = -1;
            FLDget_node_data_type(out, c, &type);
            o.nulls.emplace_back(flag, flag ? UTILtype_to_double(type, value) : 0.0);
        }
        return o;
    }
};

TEST_F(MtScatToUnif, GivesTheSingleThreadedValuesOnEveryGridAndThreadCount) {
    mt_scat_points("f", mt_scat_cloud(400), kMtScatComps);
    struct Case {
        const char* grid;
        std::vector<int> threads;
    };
    const Case cases[] = {
        {"rndim = 3; rdims = {9, 7, 11}; min_xyz = {0, 0, 0}; max_xyz = {1, 1, 1}; "
         "search_cube = {2, 1, 2}; interp_order = 2;",
         {2, 3, 4, 11, 128}},
        {"rndim = 3; rdims = {6, 6, 5}; min_xyz = {0, 0, 0}; max_xyz = {1, 1, 1}; "
         "search_cube = {1, 1, 1}; interp_order = 3; null_value = -2;",
         {2, 5, 128}},  // 128 threads on 5 layers: one layer each
        {"rndim = 3; rdims = {5, 5, 2}; min_xyz = {0, 0, 0.45}; max_xyz = {1, 1, 0.55}; "
         "search_cube = {1, 1, 1}; interp_order = 1;",
         {2, 3}},  // a thin last axis of two layers: most points lie outside it
        {"rndim = 2; rdims = {13, 17}; min_xyz = {0, 0}; max_xyz = {1, 1}; "
         "search_cube = {2, 3}; interp_order = 2;",
         {2, 7, 16, 17, 64}},
        {"rndim = 1; rdims = {23}; min_xyz = {0.1}; max_xyz = {0.9}; search_cube = {3}; "
         "interp_order = 4;",
         {2, 4, 23, 100}},
        {"rndim = 3; rdims = {40, 3, 3}; min_xyz = {0, 0, 0}; max_xyz = {1, 1, 1}; "
         "search_cube = {1, 1, 1}; interp_order = 0;",
         {2, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        const Output one = run("DVscat_to_unif", c.grid);
        ASSERT_EQ(one.rc, 1);
        ASSERT_EQ(one.values.size(), kMtScatComps.size());
        for (int t : c.threads) {
            SCOPED_TRACE(t);
            const Output many = run("DVmt_scat_to_unif",
                                    std::string(c.grid) + " nthreads = " + std::to_string(t) + ";");
            EXPECT_EQ(many.rc, 1);
            EXPECT_EQ(many.values, one.values);
            EXPECT_EQ(many.nulls, one.nulls);
        }
    }
}

TEST_F(MtScatToUnif, NodesThatNoPointReachesAreNull) {
    mt_scat_points("f", {5, 5, 5, 6, 6, 6}, {kMtScatComps[0]});
    const char* grid =
        "rndim = 2; rdims = {4, 4}; min_xyz = {0, 0}; max_xyz = {1, 1}; "
        "search_cube = {1, 1}; nthreads = 3; null_value = 5;";
    const Output o = run("DVmt_scat_to_unif", grid);
    EXPECT_EQ(o.rc, 1);
    ASSERT_EQ(o.values.size(), 1u);
    EXPECT_EQ(o.values[0], std::vector<double>(16, 5.0));
    EXPECT_EQ(o.nulls[0], std::make_pair(1, 5.0));
}

TEST_F(MtScatToUnif, ThreadCountsOutsideOneTo128AreRefused) {
    mt_scat_points("f", mt_scat_cloud(20), {kMtScatComps[0]});
    const char* grid =
        "rndim = 2; rdims = {4, 4}; min_xyz = {0, 0}; max_xyz = {1, 1}; "
        "search_cube = {1, 1};";
    for (int t : {-1, 129, 1000}) {
        SCOPED_TRACE(t);
        const Output o =
            run("DVmt_scat_to_unif", std::string(grid) + " nthreads = " + std::to_string(t) + ";");
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(o.values.empty());
        EXPECT_EQ(o.reported, "FUNCscat_to_unif: ERROR mt_scat2unif: Invalid value of nthreads\n");
    }
    // 0 (and unset) take the program's thread count; 1 runs on the calling thread alone.
    for (const char* t : {"nthreads = 0;", "nthreads = 1;", ""}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(run("DVmt_scat_to_unif", std::string(grid) + t).values,
                  run("DVscat_to_unif", grid).values);
    }
}

TEST_F(MtScatToUnif, AStopWhileTheThreadsRunLeavesNoComponent) {
    mt_scat_points("f", mt_scat_cloud(50000), {kMtScatComps[0], kMtScatComps[1]});
    const char* grid =
        "rndim = 3; rdims = {20, 20, 40}; min_xyz = {0, 0, 0}; max_xyz = {1, 1, 1}; "
        "search_cube = {1, 1, 1}; nthreads = 4;";
    // The calling thread asks before each chunk it takes (which chunks beyond its first it gets
    // depends on the other threads): at its first chunk, and at the next one it takes.
    for (int at : {1, 2}) {
        SCOPED_TRACE(at);
        OMstatus_test_reset();
        OMstatus_test_stop_at(at);
        const Output o = run("DVmt_scat_to_unif", grid);
        OMstatus_test_stop_at(0);
        EXPECT_EQ(o.rc, 0);
        EXPECT_TRUE(o.values.empty());
        EXPECT_EQ(OMstatus_range_depth(), 0);
    }
}

}  // namespace
