// Region buffers mapped into meshes, and the 2-D cursor's cross-hair and reported point.
#include <cmath>
#include <string>
#include <vector>

#include "platform/base/mat.h"
#include "tests/roi/roi_test_util.h"

namespace {

using evt_test::Drawn;
using evt_test::drawn;
using roi_test::connect_of;
using roi_test::coords_of;
using roi_test::set_of;
using roi_test::set_types;

// A camera that shows nothing maps pixels to device coordinates alone: the view's 100 x 100
// pixel window onto -1..1. The module runs by itself when it is made and when its buffer
// changes.
class RegionMesh : public roi_test::RoiTest {
  protected:
    // The names "v" and "cam" are the ones module() links to, so both must exist before it is
    // called.
    void SetUp() override {
        RoiTest::SetUp();
        v_ = view("v", 100, 100);
        bound_camera(v_, "cam", 100, 100);
    }
    // The buffer is parsed first because m links to b. Since m runs as it is made, the mesh is
    // already filled when this returns, and "extra" goes into the same statement so that the first
    // run sees it.
    void module(const std::string& buffer, const std::string& extra = "") {
        parse("GDM.ROIbuffer b { " + buffer + " };");
        parse("GDM.ROImesh m { &in_buf => b; &view_in => v; &cam_in => cam; " + extra + " };");
    }
    static int run() { return GDmap2d_ss_update(obj("m"), 0, 0); }
    static OMobj_id mesh() { return obj("m.out_mesh"); }
    // The count starts at -1 so that a failed read cannot pass for an empty mesh, which gives 0.
    static int64_t nnodes() {
        int64_t n = -1;
        FLDget_nnodes(mesh(), &n);
        return n;
    }
    GDview* v_ = nullptr;
};

// Rounding to three decimals lets mapped coordinates be compared exactly: -0.99996 becomes -1. A
// tiny negative value becomes -0, which still equals 0.
std::vector<float> rounded(std::vector<float> v) {
    for (float& f : v) f = std::round(f * 1000.0f) / 1000.0f;
    return v;
}

TEST_F(RegionMesh, PixelCornersMapToTheDeviceCorners) {
    // Pixel y runs down and device y runs up, so (0, 100) gives x = 0 / 100 * 2 - 1 = -1 and y = 1
    // - 100 / 100 * 2 = -1, while (100, 0) gives (1, 1).
    module("npoints = 2; pointbuf = {0, 100, 100, 0};");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(rounded(coords_of(mesh())), (std::vector<float>{-1, -1, 1, 1}));
    EXPECT_EQ(set_types(mesh()), std::vector<std::string>{"Point"});
    EXPECT_EQ(connect_of(set_of(mesh(), 0)), (std::vector<int64_t>{0, 1}));
}

TEST_F(RegionMesh, EveryKindOfShapeInNodeOrder) {
    // In freebuf each region is a point count followed by that many x, y pairs: 2 and four values,
    // then 3 and six values. The box is given by two opposite corners, here right-top and
    // left-bottom.
    module(
        "npoints = 1; pointbuf = {50, 50};"
        "nlines = 1; linebuf = {0, 0, 100, 100};"
        "nbox = 1; boxbuf = {50, 0, 0, 50};"
        "nfree = 2; freebuf = {2, 0, 0, 10, 10, 3, 20, 20, 30, 30, 20, 20};",
        "name = \"drawn\";");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(nnodes(), 1 + 2 + 5 + 2 + 3);
    EXPECT_EQ(set_types(mesh()),
              (std::vector<std::string>{"Point", "Line", "Polyline", "Polyline"}));
    EXPECT_EQ(connect_of(set_of(mesh(), 0)), (std::vector<int64_t>{0}));
    EXPECT_EQ(connect_of(set_of(mesh(), 1)), (std::vector<int64_t>{1, 2}));
    // A box is the closed loop of its corners.
    EXPECT_EQ(connect_of(set_of(mesh(), 2)), (std::vector<int64_t>{3, 7}));
    // Two floats per node: the box starts at node 3, so its five nodes are floats 6 to 15.
    // Although the buffer names pixel (50, 0) first, the loop starts at the smallest x and y,
    // pixel (0, 0), which is (-1, 1), and ends there again.
    const std::vector<float> xy = rounded(coords_of(mesh()));
    EXPECT_EQ(std::vector<float>(xy.begin() + 6, xy.begin() + 16),
              (std::vector<float>{-1, 1, 0, 1, 0, 0, -1, 0, -1, 1}));
    // Poly sets hold first and last node pairs. Point, line and box took nodes 0 to 7, so the
    // regions are 8 to 9 and 10 to 12.
    EXPECT_EQ(connect_of(set_of(mesh(), 3)), (std::vector<int64_t>{8, 9, 10, 12}));
    char name[64] = {};
    FLDget_cell_set_user_name(set_of(mesh(), 3), name, sizeof name);
    EXPECT_STREQ(name, "drawn");
}

TEST_F(RegionMesh, AppendingAddsNodesAndCellSets) {
    module("npoints = 1; pointbuf = {0, 0};", "mode = 1;");
    // Changing the buffer runs the module a second time. In append mode the new point becomes node
    // 1 in a set of its own, and its connectivity counts on from the node already there.
    parse("b.pointbuf = {100, 100};");
    EXPECT_EQ(nnodes(), 2);
    EXPECT_EQ(set_types(mesh()), (std::vector<std::string>{"Point", "Point"}));
    EXPECT_EQ(connect_of(set_of(mesh(), 1)), (std::vector<int64_t>{1}));
    // Replacing starts again.
    parse("m.mode = 0;");
    run();
    EXPECT_EQ(nnodes(), 1);
    EXPECT_EQ(set_types(mesh()), std::vector<std::string>{"Point"});
}

TEST_F(RegionMesh, EmptyInputsEmptyTheMeshUnlessAppending) {
    module("npoints = 1; pointbuf = {0, 0};", "mode = 1;");
    // An empty run in append mode adds nothing and leaves the earlier node. In replace mode the
    // same empty buffer takes away the nodes and the cell sets.
    parse("b.npoints = 0;");
    EXPECT_EQ(nnodes(), 1);
    parse("m.mode = 0;");
    run();
    EXPECT_EQ(nnodes(), 0);
    EXPECT_EQ(set_types(mesh()), std::vector<std::string>{});
}

TEST_F(RegionMesh, ColouredCellsCarryTheColour) {
    // Eight values make two lines, which share one cell set as two cells.
    module("nlines = 2; linebuf = {0, 0, 10, 10, 20, 20, 30, 30};",
           "color = 1; red = 0.5; green = 0.25; blue = 1;");
    run();
    const OMobj_id set = set_of(mesh(), 0);
    int id = 0;
    EXPECT_EQ(FLDget_cell_data_id(set, 0, &id), 1);
    EXPECT_EQ(id, 667);
    int type = 0;
    float* data = nullptr;
    int64_t size = 0;
    ASSERT_EQ(FLDget_cell_data(set, 0, &type, &data, &size, OM_GET_ARRAY_RD), 1);
    // The colour is stored once per cell, three floats each, so two lines give six values. All of
    // them are exact in binary, so no rounding is needed.
    EXPECT_EQ(std::vector<float>(data, data + size),
              (std::vector<float>{0.5f, 0.25f, 1, 0.5f, 0.25f, 1}));
    ARRfree(data);
}

TEST_F(RegionMesh, ACameraIsRequiredAndTheMeshIsKept) {
    module("npoints = 1; pointbuf = {0, 0};");
    ASSERT_EQ(nnodes(), 1);
    // Unlinking the camera leaves the mesh from the first run in place, which is what the last
    // check counts.
    ASSERT_EQ(OMset_obj_ref(obj("m.cam_in"), OMnull_obj, 0), 1);
    // Takes off the messages collected so far, so that the comparison below holds just what this
    // run reports.
    reports();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"GDmap2d_ss_update: Can't create output without camera"});
    EXPECT_EQ(nnodes(), 1);
}

TEST_F(RegionMesh, CountsBeyondTheirArraysAndRegionsPastTheBufferAreCut) {
    // Four values hold two points, whatever npoints says. The second region's count of 9 would
    // need 18 values where 2 are left, so it is dropped whole and not shortened.
    module(
        "npoints = 5; pointbuf = {0, 0, 100, 100};"
        "nfree = 2; freebuf = {2, 0, 0, 10, 10, 9, 1, 1};");
    EXPECT_EQ(run(), 1);
    // Two points, one region: the second region claims more words than the buffer holds.
    EXPECT_EQ(nnodes(), 2 + 2);
    EXPECT_EQ(set_types(mesh()), (std::vector<std::string>{"Point", "Polyline"}));
    EXPECT_EQ(connect_of(set_of(mesh(), 1)), (std::vector<int64_t>{2, 3}));
}

TEST_F(RegionMesh, ClearEmptiesTheMesh) {
    module("npoints = 1; pointbuf = {0, 0};");
    ASSERT_EQ(nnodes(), 1);
    // Setting the value is enough to run the module; no call to run() is needed.
    parse("m.clear = 1;");
    EXPECT_EQ(nnodes(), 0);
}

TEST_F(RegionMesh, PixelsLandInTheCoordinatesOfTheChosenObject) {
    // A camera that scales x by 1/2 and y by 1/4 and shows an object moved by (3, 0): without
    // "obj_in" the camera's own matrix maps the pixels, with the object its move is taken off
    // as well.
    MATmat4_scale(cameras_[0]->matrix, 0.5f, 0.25f, 1.0f);
    GDobject* top = object("top", cameras_[0], nullptr);
    ASSERT_NE(top->xform, nullptr);
    MATmat4_identity(top->xform->comp);
    // The move sits in row 3 of the matrix. It is set before the module is made, because the
    // module reads the matrices as soon as it exists.
    top->xform->comp[3][0] = 3.0f;
    module("npoints = 2; pointbuf = {10, 20, 70, 90};");
    const std::vector<float> camera_only = coords_of(mesh());
    ASSERT_EQ(camera_only.size(), 4u);
    // Not the device coordinates of the pixels: the camera's matrix was undone.
    EXPECT_NE(rounded(camera_only), (std::vector<float>{-0.8f, 0.6f, 0.4f, -0.8f}));
    parse("GDM.ROImesh m2 { &in_buf => b; &view_in => v; &cam_in => cam; &obj_in => top; };");
    const std::vector<float> in_object = coords_of(obj("m2.out_mesh"));
    ASSERT_EQ(in_object.size(), 4u);
    // Coordinates alternate x and y, so even entries are x and differ by the move of 3, while odd
    // entries are y and stay equal. The tolerance covers rounding along the two different matrix
    // paths.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(in_object[i], camera_only[i] - (i % 2 == 0 ? 3.0f : 0.0f), 1e-4f) << i;
}

// ---- the 2-D cursor ----

class Cursor2D : public roi_test::RoiTest {
  protected:
    // Width and height differ, so a cross or point that mixed up the two axes would fail the
    // checks.
    void SetUp() override {
        RoiTest::SetUp();
        v_ = view("v", 400, 300);
        bound_camera(v_, "cam", 400, 300);
    }
    // State 1 is the press, 2 the drag and 3 the release. All three values go in one statement, so
    // the module does not run on a new x with an old y.
    static void event(int state, int x, int y) {
        send("c", "x = " + std::to_string(x) + "; y = " + std::to_string(y) +
                      "; state = " + std::to_string(state) + ";");
    }
    static int64_t nnodes() {
        int64_t n = -1;
        FLDget_nnodes(obj("c.out_mesh"), &n);
        return n;
    }
    GDview* v_ = nullptr;
};

TEST_F(Cursor2D, CrossesOverTheWindowOrSmall) {
    parse("GDM.Cursor2D c { &view_in => v; &cam_in => cam; };");
    drawn().clear();
    event(1, 10, 20);
    // The full cross is a vertical line at x = 10 over the height of 300 and a horizontal one at y
    // = 20 over the width of 400.
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {10, 0, 10, 300, 0, 20, 400, 20}, 1, 0}}));
    event(3, 10, 20);
    parse("c.mode = 1;");
    drawn().clear();
    event(1, 50, 50);
    event(2, 60, 55);
    event(3, 60, 55);
    // The small arms reach 10 pixels each way. A cross shows up in two calls: when it is placed
    // and again at the next event, so the drag sends the old cross at (50, 50) and the new one at
    // (60, 55) together, and the release repeats the last one.
    EXPECT_EQ(drawn(),
              (std::vector<Drawn>{
                  {"lines", {50, 40, 50, 60, 40, 50, 60, 50}, 1, 0},
                  {"lines", {50, 40, 50, 60, 40, 50, 60, 50, 60, 45, 60, 65, 50, 55, 70, 55}, 1, 0},
                  {"lines", {60, 45, 60, 65, 50, 55, 70, 55}, 1, 0}}));
}

TEST_F(Cursor2D, TheReleaseReportsThePointAndDragsOnlyWhenImmediate) {
    parse("GDM.Cursor2D c { &view_in => v; &cam_in => cam; };");
    event(1, 0, 0);
    event(2, 200, 150);
    // Without immed, neither the press nor the drag puts a point in the mesh.
    EXPECT_NE(nnodes(), 1);
    event(3, 400, 0);
    ASSERT_EQ(nnodes(), 1);
    EXPECT_EQ(rounded(coords_of(obj("c.out_mesh"))), (std::vector<float>{1, 1}));
    EXPECT_EQ(set_types(obj("c.out_mesh")), std::vector<std::string>{"Point"});
    EXPECT_EQ(connect_of(set_of(obj("c.out_mesh"), 0)), (std::vector<int64_t>{0}));
    parse("c.immed = 1;");
    // The press is at another corner, so (0, 0) can come just from the drag to the middle of the
    // window.
    event(1, 0, 300);
    event(2, 200, 150);
    EXPECT_EQ(rounded(coords_of(obj("c.out_mesh"))), (std::vector<float>{0, 0}));
}

TEST_F(Cursor2D, AnUnsupportedEventDrawsNothingButIsRemembered) {
    parse("GDM.Cursor2D c { &view_in => v; &cam_in => cam; mode = 1; size = 1; };");
    event(1, 10, 10);
    drawn().clear();
    reports();
    event(4, 20, 20);
    EXPECT_EQ(reports(), std::vector<std::string>{"GDdraw_cursor_update: Unsupported event"});
    EXPECT_EQ(drawn(), std::vector<Drawn>{});
    // The release repeats the cross of the last remembered position. That is (20, 20) from the
    // unsupported event, neither the press at (10, 10) nor the release point. With size = 1 the
    // arms are one pixel long.
    event(3, 30, 30);
    EXPECT_EQ(drawn(), (std::vector<Drawn>{{"lines", {20, 19, 20, 21, 19, 20, 21, 20}, 1, 0}}));
}

}  // namespace
