// The image primitives: what they refuse to draw, where tiles land in their grid, square tiles,
// and tiled images whose start and tile count reach past the volume's slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/render/sw/sw_image.h"
#include "tests/render/sw/sw_image_test_util.h"
#include "tests/render/sw/sw_test_util.h"
#include "tests/support/test_support.h"

using sw_image_test::TestDisplay;

namespace {

// A state whose object units are window pixels (origin at the bottom-left), 2D camera.
void pixel_units(SwTestState& t) {
    t.state.camera_dim = 2;
    t.state.comp_matrix[0][0] = 2.0f / static_cast<float>(t.width);
    t.state.comp_matrix[1][1] = 2.0f / static_cast<float>(t.height);
    t.state.comp_matrix[3][0] = -1.0f;
    t.state.comp_matrix[3][1] = -1.0f;
}

// An image record of sw x sh byte values (depth slices for a tiled record) drawn over the
// rectangle (0, 0) to (ex, ey).
struct ImageRecord {
    GDgeom geom{};
    float corners[4];
    std::vector<uint8_t> values;
    ImageRecord(int sw, int sh, int depth, float ex, float ey) : corners{0, 0, ex, ey} {
        values.assign(static_cast<size_t>(sw) * sh * std::max(depth, 1), 7);
        geom.type = depth ? GD_PRIM_IMAGE_TILED : GD_PRIM_IMAGE;
        geom.nspace = 2;
        geom.verts.data = corners;
        geom.dims[0] = sw;
        geom.dims[1] = sh;
        geom.dims[2] = depth;
        geom.data.data = values.data();
        geom.data_type = DTYPE_BYTE;
        geom.data_size = 1;
        geom.tile_xform_identity = 1;
    }
};

class SwImageTest : public ::testing::Test {
  protected:
    void SetUp() override { OMtest_reset(); }
    void TearDown() override { OMtest_reset(); }
};

// Both primitives refuse displays, cameras and records they cannot draw, with their own name.
TEST_F(SwImageTest, RefusalsNameTheProblem) {
    struct Case {
        const char* what;
        int psize;
        int camera_dim;
        bool data;
        const char* message;
    };
    const Case cases[] = {
        {"3-byte pixels", 3, 2, true, "Drawing into a buffer of 3 bytes per pixel is not supported"},
        {"3D camera", 1, 3, true, "Camera must be 2D"},
        {"no pixel data", 4, 2, false, "Can only draw (A)RGB or scalar (any type) data as an image"},
    };
    for (const Case& c : cases) {
        for (const bool tiled : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (tiled ? ", tiled" : ""));
            SwTestState t(40, 30);
            pixel_units(t);
            t.state.camera_dim = c.camera_dim;
            TestDisplay d(t, false, c.psize);
            ImageRecord r(4, 4, tiled ? 2 : 0, 20, 20);
            r.geom.tile_width = 2;
            r.geom.tile_height = 1;
            r.geom.tile_count = 2;
            if (!c.data) r.geom.data.data = nullptr;
            kt_test::Capture cap;
            EXPECT_EQ(tiled ? GDsw_image_tiled(&r.geom, &t.state) : GDsw_image(&r.geom, &t.state), 0);
            const std::string routine = tiled ? "GDsw_image_tiled" : "GDsw_image";
            EXPECT_EQ(kt_test::report_lines(cap.records()),
                      (std::vector<std::string>{routine + ": " + c.message}));
            EXPECT_EQ(t.lit().size(), 0u);
        }
    }
}

// Tiles under a transform of their own draw nothing and say why, once while that lasts; tiles
// without one end the cause.
TEST_F(SwImageTest, TilesUnderATransformAreRefusedOnce) {
    SwTestState t(40, 30);
    pixel_units(t);
    TestDisplay d(t, false, 4);
    GDobject object{};
    t.state.object = &object;
    ImageRecord r(4, 4, 2, 20, 20);
    r.geom.tile_width = 2;
    r.geom.tile_height = 1;
    r.geom.tile_count = 2;
    const std::vector<std::string> refused = {
        "GDdraw_volume_tiled: Tiled volume not supported in this renderer"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        r.geom.tile_xform_identity = 0;
        kt_test::Capture cap;
        EXPECT_EQ(GDsw_image_tiled(&r.geom, &t.state), 0);
        EXPECT_EQ(GDsw_image_tiled(&r.geom, &t.state), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), refused);
        EXPECT_EQ(t.lit().size(), 0u);
        // Without the transform the tiles are drawn (here outside the window, so nothing
        // shows), which ends the cause.
        r.geom.tile_xform_identity = 1;
        r.corners[0] = r.corners[1] = 500;
        r.corners[2] = r.corners[3] = 520;
        EXPECT_EQ(GDsw_image_tiled(&r.geom, &t.state), 0);
        EXPECT_EQ(kt_test::report_lines(cap.records()), refused);
        r.corners[0] = r.corners[1] = 0;
        r.corners[2] = r.corners[3] = 20;
    }
}

// Slices fill a 3 x 2 grid in the orientation's order; with 5 tiles the sixth cell stays empty.
TEST_F(SwImageTest, TileOrderPerOrientation) {
    using Cell = std::pair<int, int>;  // column, row from the top
    struct Case {
        int orientation;
        std::vector<Cell> cells;  // of slices 0 to 4
        Cell empty;
    };
    const Case cases[] = {
        {0, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}}, {2, 0}},
        {1, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}}, {2, 0}},
        {2, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, {2, 1}},
        {3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        std::vector<Cell> got;
        bool used[3][2] = {};
        for (int n = 0; n < 5; ++n) {
            int column = -1, row = -1;
            GDsw_tile_cell(c.orientation, 3, 2, n, &column, &row);
            got.emplace_back(column, row);
            ASSERT_TRUE(column >= 0 && column < 3 && row >= 0 && row < 2);
            used[column][row] = true;
        }
        EXPECT_EQ(got, c.cells);
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 2; ++row)
                EXPECT_EQ(used[column][row], Cell(column, row) != c.empty)
                    << "cell " << column << "," << row;
    }
}

// Mode 1 makes square tiles, centred across the short side of their cells; other modes divide
// the drawn size evenly.
TEST_F(SwImageTest, SquareTilesInModeOne) {
    struct Case {
        int across, down, mode;
        int tw, th, mx, my;
    };
    const Case cases[] = {
        {4, 2, 1, 100, 100, 0, 50},
        {2, 4, 1, 100, 100, 50, 0},
        {3, 3, 1, 133, 133, 0, 0},
        {4, 2, 0, 100, 200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.across) + " x " + std::to_string(c.down) + ", mode " +
                     std::to_string(c.mode));
        const GDswTileSize t = GDsw_tile_size(400.0f, 400.0f, 400, 400, c.across, c.down, c.mode);
        EXPECT_EQ(t.width, c.tw);
        EXPECT_EQ(t.height, c.th);
        EXPECT_EQ(t.margin_x, c.mx);
        EXPECT_EQ(t.margin_y, c.my);
    }
}

// The tiles placed never outnumber the slices after the start, whatever the record's tile count
// says; a start at or past the last slice, or before the first, places nothing.
TEST_F(SwImageTest, TilesStayWithinTheVolume) {
    struct Case {
        int slices, start, count;
        int placed;  // -1: nothing
    };
    const Case cases[] = {
        {6, 0, 6, 6}, {6, 0, 5, 5}, {4, 2, 6, 2}, {4, 0, 100, 4},
        {4, 4, 6, -1}, {4, 9, 1, -1}, {4, -1, 6, -1}, {4, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slices) + " slices from " + std::to_string(c.start) +
                     ", count " + std::to_string(c.count));
        SwTestState t(90, 60);
        pixel_units(t);
        TestDisplay d(t, false, 4);
        ImageRecord r(2, 2, c.slices, 90, 60);
        r.geom.tile_width = 3;
        r.geom.tile_height = 2;
        r.geom.tile_start = c.start;
        r.geom.tile_count = c.count;
        int rect[4] = {};
        int count = -1;
        int ready = 0;
        GDswPlacedImage* list = nullptr;
        const int got = GDsw_image_draw_tiled(&r.geom, &t.state, nullptr, rect, &count, &list,
                                              nullptr, &ready);
        EXPECT_EQ(got, c.placed >= 0 ? 1 : 0);
        EXPECT_EQ(count, c.placed >= 0 ? c.placed : 0);
        if (list)
            for (int i = 0; i < count; ++i) std::free(list[i].pixels);
        std::free(list);
    }
}

// A rectangle with nothing in it draws nothing and gives back pixels it was handed to convert.
TEST_F(SwImageTest, EmptyRectangleGivesBackItsPixels) {
    SwTestState t(8, 8);
    TestDisplay d(t, false, 4);
    ImageRecord r(2, 2, 0, 2, 2);
    for (const auto& size : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, 5}}) {
        auto* pixels = static_cast<uint8_t*>(std::malloc(16));
        EXPECT_EQ(GDsw_draw_image_rect(&r.geom, &t.state, pixels, 0, 1, 1, size.first,
                                       size.second, nullptr),
                  0);
    }
}

}  // namespace

namespace {

// A span list clips an image to one rectangle per row, rows counted from the bottom of the
// image; a row marked 0x7fff and a span wholly outside the image give none, and spans reaching
// outside are cut to the image.
TEST_F(SwImageTest, SpansBecomeRowRectangles) {
    const int16_t spans[12] = {0, 3, 0x7fff, 0x7fff, 2, 2, -5, 40, 9, 12, 3, -1};
    RSrect rects[6];
    const int n = GDsw_image_span_rects(10, 20, 6, 6, spans, rects);
    std::vector<std::vector<int>> got;
    for (int i = 0; i < n; ++i)
        got.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    // Row 0 is window row 25, row 5 window row 20.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{
                       {10, 25, 14, 26}, {12, 23, 13, 24}, {10, 22, 16, 23}}));
    const int16_t empty[4] = {0x7fff, 0x7fff, 0x7fff, 0x7fff};
    EXPECT_EQ(GDsw_image_span_rects(0, 0, 4, 2, empty, rects), 0);
}

}  // namespace
