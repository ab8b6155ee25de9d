// The probe module through its object definition: the position follows a drag of the probe
// (whose transform is then reset), a pick on a moved object, a move of the picked object, and
// stays put for a pick on the probe itself.
#include <string>
#include <vector>

#include "tests/modules/sample_test_util.h"

namespace {

using namespace kt_sample_test;

class Probe : public SampleModulesTest {
  protected:
    void SetUp() override {
        SampleModulesTest::SetUp();
        cells_field("shape", 3, {0, 0, 0}, {});
        cells_field("picked", 3, {0, 0, 0}, {});
        ASSERT_TRUE(parse("GDM.DefaultXform px;"));
        ASSERT_TRUE(parse("GDM.DefaultXform gx;"));
        ASSERT_TRUE(parse(
            "Keltrova.DVprobe probe { probe_xform => <-.px; picked_xform => <-.gx; "
            "probe_fld => <-.shape; };"));
    }
    std::vector<float> at() { return float_values(obj("probe"), "out_xyz"); }
    // The drag transform is back at identity.
    void expect_reset() {
        EXPECT_EQ(float_values(obj("px"), "mat"),
                  (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        EXPECT_EQ(float_values(obj("px"), "xlate"), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(float_values(obj("px"), "center"), (std::vector<float>{0, 0, 0}));
    }
};

TEST_F(Probe, DraggingMovesThePositionAndResetsTheDrag) {
    kt_test::Capture cap;
    ASSERT_TRUE(parse("px.xlate = {10, 0, 0};"));
    EXPECT_EQ(at(), (std::vector<float>{10, 0, 0}));
    expect_reset();
    // A second drag starts from there.
    ASSERT_TRUE(parse("px.xlate = {0, 0, -2};"));
    EXPECT_EQ(at(), (std::vector<float>{10, 0, -2}));
    expect_reset();
    // A drag that moves nothing writes the position back as it was.
    ASSERT_TRUE(parse("px.mat = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};"));
    EXPECT_EQ(at(), (std::vector<float>{10, 0, -2}));
    // A turn about the origin.
    ASSERT_TRUE(parse("px.mat = {0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1};"));
    EXPECT_EQ(at(), (std::vector<float>{0, 10, -2}));
    expect_reset();
    EXPECT_EQ(reported(cap), "");
}

TEST_F(Probe, APickGoesToThePointInThePickedObjectsPlace) {
    ASSERT_TRUE(parse("probe.picked_fld => <-.picked;"));
    ASSERT_TRUE(parse("gx.xlate = {5, 0, 0};"));
    // The picked object moved last: the point is taken as it stands.
    EXPECT_EQ(at(), (std::vector<float>{0, 0, 0}));
    ASSERT_TRUE(parse("probe.picked_xyz = {1, 2, 3};"));
    EXPECT_EQ(at(), (std::vector<float>{6, 2, 3}));
    expect_reset();
    // Moving the picked object now takes the picked point itself.
    ASSERT_TRUE(parse("gx.xlate = {7, 0, 0};"));
    EXPECT_EQ(at(), (std::vector<float>{1, 2, 3}));
}

TEST_F(Probe, APickOnTheProbeItselfLeavesItInPlace) {
    ASSERT_TRUE(parse("px.xlate = {4, 0, 0};"));
    ASSERT_EQ(at(), (std::vector<float>{4, 0, 0}));
    ASSERT_TRUE(parse("probe.picked_fld => <-.shape;"));
    ASSERT_TRUE(parse("probe.picked_xyz = {9, 9, 9};"));
    EXPECT_EQ(at(), (std::vector<float>{4, 0, 0}));
    // The same pick on another object moves it.
    ASSERT_TRUE(parse("probe.picked_fld => <-.picked;"));
    ASSERT_TRUE(parse("probe.picked_xyz = {9, 9, 8};"));
    EXPECT_EQ(at(), (std::vector<float>{9, 9, 8}));
}

}  // namespace
