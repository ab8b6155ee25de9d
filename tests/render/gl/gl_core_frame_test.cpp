// Frame operations of the OpenGL renderer on a bare render state: clearing with the view's
// input buffers, the accelerated images, and reading back and drawing whole images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/err_capture.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

struct FrameFixture {
    GlTestState t;
    std::vector<uint8_t> fb;  // A, R, G, B rows from the top
    std::vector<float> zb;
    FrameFixture(int w, int h) : t(w, h) {
        t.view.back_col[0] = 0.0f;
        t.view.back_col[1] = 0.0f;
        t.view.back_col[2] = 1.0f;  // blue
        t.view.buffer = 0;
    }
    ~FrameFixture() {
        std::free(t.gl.accel_colour);
        std::free(t.gl.accel_depth);
    }
    FrameFixture(const FrameFixture&) = delete;
    FrameFixture& operator=(const FrameFixture&) = delete;
    // An input frame of w x h: red in the top row, green elsewhere.
    void set_frame(int w, int h) {
        fb.assign(static_cast<size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &fb[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = 255;
                p[1] = y == 0 ? 255 : 0;
                p[2] = y == 0 ? 0 : 255;
            }
        t.view.fb_valid = 1;
        t.view.fb_type = 1;
        t.view.fb_data = fb.data();
        t.view.buf_width = w;
        t.view.buf_height = h;
    }
    void set_depth(int w, int h, float value) {
        zb.assign(static_cast<size_t>(w) * h, value);
        t.view.zb_valid = 1;
        t.view.zb_type = 3;
        t.view.zb_data = zb.data();
        t.view.buf_width = w;
        t.view.buf_height = h;
    }
    float depth_at(int x, int y) {
        float d = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
};

struct ClearCase {
    const char* name;
    bool frame;
    bool depth;
    uint32_t colour;    // at the centre afterwards
    float depth_value;  // at the centre afterwards
};

class GlCoreClear : public ::testing::TestWithParam<ClearCase> {};

// The drawing left before the clear: grey, depth 0.25.
TEST_P(GlCoreClear, InputBuffersReplaceWhatTheyCoverAndTheRestIsCleared) {
    KT_REQUIRE_GL();
    FrameFixture f(16, 8);
    ASSERT_TRUE(f.t.ok());
    const ClearCase& c = GetParam();
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (c.frame) f.set_frame(16, 8);
    if (c.depth) f.set_depth(16, 8, 0.75f);
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.rgb(8, 4), c.colour);
    EXPECT_FLOAT_EQ(f.depth_at(8, 4), c.depth_value);
    if (c.frame) {
        // The input's top row is the view's top row.
        EXPECT_EQ(f.t.rgb(3, 7), 0xff0000u);
        EXPECT_EQ(f.t.rgb(3, 0), 0x00ff00u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlCoreClear,
    ::testing::Values(ClearCase{"none", false, false, 0x0000ffu, 1.0f},
                      ClearCase{"frame_only", true, false, 0x00ff00u, 1.0f},
                      ClearCase{"depth_only", false, true, 0x0000ffu, 0.75f},
                      ClearCase{"both", true, true, 0x00ff00u, 0.75f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlCoreFrame, StereoViewsAreNotClearedByTheViewClear) {
    KT_REQUIRE_GL();
    FrameFixture f(8, 8);
    ASSERT_TRUE(f.t.ok());
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    f.t.view.stereo = 1;
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.rgb(4, 4), 0x808080u);
    // The eye clears instead (no stereo buffers here: the one buffer).
    GDgl_view_set_left_eye(&f.t.view);
    EXPECT_EQ(f.t.rgb(4, 4), 0x0000ffu);
}

// An input frame taken at another size than the view's is drawn at its own size: nothing is
// read past its end, and the rest of the view shows the background.
TEST(GlCoreFrame, InputFrameOfAnotherSizeIsDrawnAtItsOwnSize) {
    KT_REQUIRE_GL();
    FrameFixture f(16, 16);
    ASSERT_TRUE(f.t.ok());
    f.set_frame(4, 4);
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.rgb(1, 1), 0x00ff00u);
    EXPECT_EQ(f.t.rgb(1, 3), 0xff0000u);
    EXPECT_EQ(f.t.rgb(10, 10), 0x0000ffu);
    EXPECT_EQ(f.t.rgb(5, 1), 0x0000ffu);
}

TEST(GlCoreFrame, InputBuffersWithoutAKnownSizeAreRefusedWithAMessage) {
    KT_REQUIRE_GL();
    FrameFixture f(8, 8);
    ASSERT_TRUE(f.t.ok());
    f.set_frame(8, 8);
    f.t.view.buf_width = 0;
    f.t.view.buf_height = 0;
    ERRcapture_start();
    GDgl_view_clear(&f.t.view);
    const std::vector<ErrRecord> got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "GDgl_view_clear");
    EXPECT_EQ(f.t.rgb(4, 4), 0x0000ffu);
}

TEST(GlCoreFrame, AcceleratedImagesAreSavedAndDrawnInsteadOfClearing) {
    KT_REQUIRE_GL();
    FrameFixture f(8, 8);
    ASSERT_TRUE(f.t.ok());
    f.t.view.accel = 1;
    GDgl_view_clear(&f.t.view);  // allocates: the first clear clears
    EXPECT_EQ(f.t.view.accel_valid, 0);
    EXPECT_EQ(f.t.rgb(2, 2), 0x0000ffu);
    // A drawing: the left half red at depth 0.5.
    glClearColor(1, 0, 0, 1);
    glClearDepth(0.5);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 8);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    GDgl_view_accel(&f.t.view);
    EXPECT_EQ(f.t.view.accel_valid, 1);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.rgb(1, 1), 0xff0000u);
    EXPECT_EQ(f.t.rgb(6, 1), 0x0000ffu);
    EXPECT_FLOAT_EQ(f.depth_at(1, 1), 0.5f);
    // A refresh makes the next clear a real one again.
    f.t.view.accel_valid = 0;
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.rgb(1, 1), 0x0000ffu);
}

// Saved images of another size than the view's now are never drawn: they are made again.
TEST(GlCoreFrame, AcceleratedImagesAreMadeAgainWhenTheViewSizeChanged) {
    KT_REQUIRE_GL();
    FrameFixture f(8, 8);
    ASSERT_TRUE(f.t.ok());
    f.t.view.accel = 1;
    GDgl_view_clear(&f.t.view);
    GDgl_view_accel(&f.t.view);
    ASSERT_EQ(f.t.view.accel_valid, 1);
    f.t.state.width = 6;  // the view became smaller without a resize call
    f.t.state.height = 6;
    GDgl_view_clear(&f.t.view);
    EXPECT_EQ(f.t.view.accel_valid, 0);
    EXPECT_EQ(f.t.gl.accel_width, 6);
    EXPECT_EQ(f.t.gl.accel_height, 6);
}

TEST(GlCoreFrame, GetImageGivesRowsFromTheTopInAlphaRedGreenBlue) {
    KT_REQUIRE_GL();
    FrameFixture f(4, 3);
    ASSERT_TRUE(f.t.ok());
    // Bottom row (OpenGL's first) green, the rest red.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 1);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    GDimage im{};
    EXPECT_EQ(GDgl_view_get_image(&f.t.view, &im), 12);
    ASSERT_NE(im.pixels, nullptr);
    EXPECT_EQ(im.width, 4);
    EXPECT_EQ(im.height, 3);
    const uint8_t* top = im.pixels;
    const uint8_t* bottom = im.pixels + 2 * 4 * 4;
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[1], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[1], 0);
    EXPECT_EQ(bottom[2], 255);
    // Drawn back, it shows the same picture.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(GDgl_view_put_image(&f.t.view, &im), 1);
    EXPECT_EQ(f.t.rgb(2, 0), 0x00ff00u);
    EXPECT_EQ(f.t.rgb(2, 2), 0xff0000u);
    std::free(im.pixels);
}

// A picture taller than one band of rows, read twice at one size and then at another: every
// row comes out in its place, with the bytes of its own colour, whatever band turned it.
TEST(GlCoreFrame, GetImageOfManyRowsKeepsEveryRowInPlace) {
    KT_REQUIRE_GL();
    FrameFixture f(5, 101);
    ASSERT_TRUE(f.t.ok());
    const auto paint = [](int w, int h) {
        glEnable(GL_SCISSOR_TEST);
        for (int gl_row = 0; gl_row < h; ++gl_row) {
            glScissor(0, gl_row, w, 1);
            glClearColor(static_cast<float>(gl_row % 251) / 255.0f, static_cast<float>(gl_row % 2),
                         static_cast<float>((gl_row * 7) % 256) / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    };
    for (const auto& [w, h] : {std::pair{5, 101}, std::pair{5, 101}, std::pair{3, 40}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        f.t.state.width = w;
        f.t.state.height = h;
        paint(w, h);
        GDimage im{};
        ASSERT_EQ(GDgl_view_get_image(&f.t.view, &im), w * h);
        ASSERT_NE(im.pixels, nullptr);
        for (int y = 0; y < h; ++y) {
            const int gl_row = h - 1 - y;
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = im.pixels + (static_cast<size_t>(y) * w + x) * 4;
                ASSERT_EQ(p[0], 255) << "row " << y;
                ASSERT_EQ(p[1], gl_row % 251) << "row " << y;
                ASSERT_EQ(p[2], gl_row % 2 * 255) << "row " << y;
                ASSERT_EQ(p[3], (gl_row * 7) % 256) << "row " << y;
            }
        }
        std::free(im.pixels);
    }
}

TEST(GlCoreFrame, PutImageOfNoSizeDrawsNothingButStillSwaps) {
    KT_REQUIRE_GL();
    FrameFixture f(4, 4);
    ASSERT_TRUE(f.t.ok());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {255, 255, 255, 255};
    for (GDimage im : {GDimage{pixel, 0, 1}, GDimage{pixel, 1, 0}, GDimage{nullptr, 1, 1}}) {
        EXPECT_EQ(GDgl_view_put_image(&f.t.view, &im), 1);
        EXPECT_EQ(f.t.lit_count(), 0);
    }
}

}  // namespace
