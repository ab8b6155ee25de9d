// Downsize factors and plane indexes between the server's full grid and the grid received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "tests/support/v_defs.h"

namespace {

// OMtest_reset runs before and after each test, so no object of one test is left for the next. A
// failed assertion in SetUp keeps the test body from running.
class FeConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v"}));
    }
    void TearDown() override { OMtest_reset(); }
    // The server's grid, the received one and a module of `type` on them.
    kt::om::Params make(const char* type, std::vector<int64_t> host, std::vector<int64_t> local,
                        std::vector<int64_t> info_factor = {1, 1, 1}) {
        // `host` and `info_factor` need three entries, as they are indexed 0 to 2. `local` may
        // have fewer: its length becomes ndim.
        std::string text = "Keltrova.FEKTinfo_params info { dim1 = " + std::to_string(host[0]) +
                           "; dim2 = " + std::to_string(host[1]) + "; dim3 = " + std::to_string(host[2]) +
                           "; downsize_i = " + std::to_string(info_factor[0]) + "; downsize_j = " +
                           std::to_string(info_factor[1]) + "; downsize_k = " + std::to_string(info_factor[2]) +
                           "; };\nField_Unif local { ndim = " + std::to_string(local.size()) + "; dims = {";
        for (size_t i = 0; i < local.size(); ++i) text += (i ? "," : "") + std::to_string(local[i]);
        text += "}; };\nKeltrova." + std::string(type) + " conv { &field => <-.local; &info_params => <-.info; };\n";
        // EXPECT rather than ASSERT, as a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        return kt::om::Params(OMfind_str_subobj(OMinst_obj, "conv", 0));
    }
    // Runs the notifications after each single value, so a module has answered one change before
    // the next is made.
    static void set(const kt::om::Params& p, const char* name, int64_t v) {
        ASSERT_TRUE(p.set(name, v));
        OMrun_pending_notifies();
    }
};

// The expected local factor is the host factor over the info factor, kept between 1 and the local
// axis less one: 8 / 4 = 2, 2 / 4 gives 1, and 1000 on 10 nodes gives 9. With an info factor of 0
// it is 1. The expected maximum is 128 - 1 = 127 for the first grid, and 999 for 1000 x 1 x 1, so
// axes of one node do not lower it.
TEST_F(FeConvert, HostFactorsBecomeLocalOnes) {
    struct Case {
        const char* what;
        std::vector<int64_t> host, local, info, host_factor;
        int64_t max;
        std::vector<int> local_factor;  // -1: not written
    } const cases[] = {
        {"sampled by 4", {256, 256, 128}, {64, 64, 32}, {4, 4, 4}, {8, 8, 8}, 127, {2, 2, 2}},
        {"half a step is at least one", {256, 256, 128}, {64, 64, 32}, {4, 4, 4}, {2, 2, 2}, 127, {1, 1, 1}},
        {"at most the local axis", {1000, 1, 1}, {10}, {1, 1, 1}, {1000, 0, 0}, 999, {9, -1, -1}},
        {"two axes", {100, 100, 100}, {50, 50}, {2, 2, 2}, {4, 4, 4}, 99, {2, 2, -1}},
        {"no info factor", {100, 100, 100}, {50, 50, 50}, {0, 0, 0}, {4, 4, 4}, 99, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kt::om::Params p = make("FEKTconv_downsize", c.host, c.local, c.info);
        // Marks the outputs before the host factors go in, so an axis the module leaves alone
        // still reads -1. Done later, this would wipe the results.
        for (int a = 0; a < 3; ++a) p.set((std::string("local_downsize_") + "ijk"[a]).c_str(), -1);
        set(p, "host_downsize_i", c.host_factor[0]);
        set(p, "host_downsize_j", c.host_factor[1]);
        set(p, "host_downsize_k", c.host_factor[2]);
        EXPECT_EQ(p.get<int64_t>("host_downsize_max", 0), c.max);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(p.get<int>((std::string("local_downsize_") + "ijk"[a]).c_str(), -99), c.local_factor[a]) << a;
        OMparse_buffer(OMinst_obj, "-conv; -local; -info;", 0);
        OMrun_pending_notifies();
    }
}

TEST_F(FeConvert, PlanesFollowWhicheverSideChanged) {
    const kt::om::Params p = make("FEKTconv_planes", {201, 1, 1}, {51, 1, 1});
    ERRcapture_start();
    set(p, "host_plane_i", 100);
    // 100 * 51 / 201 = 25.4, rounded down.
    EXPECT_EQ(p.get<int>("local_plane_i", -1), 25);
    set(p, "local_plane_i", 10);
    // 10 * 201 / 51 = 39.4, rounded down. The scale is the ratio of node counts; the ratio of
    // steps, 200 / 50, would give 40.
    EXPECT_EQ(p.get<int>("host_plane_i", -1), 39);
    // The received grid grows: the local plane follows the host plane.
    set(p, "host_plane_i", 100);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "local.dims = {101, 1, 1};", 0), 1);
    OMrun_pending_notifies();
    // 100 * 101 / 201 = 50.2, rounded down.
    EXPECT_EQ(p.get<int>("local_plane_i", -1), 50);
    EXPECT_EQ(p.get<int64_t>("prev_local_dim1", -1), 101);
    EXPECT_TRUE(ERRcapture_stop().empty());
}

}  // namespace
