// Images of the OpenGL renderer: tile sizes and texture coordinates, wide images in columns,
// corners in either order, filtering, the three pixel sources and the records that are refused.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "tests/render/gl/gl_test_util.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::pair<int, int>> g_vti_img_uploads;  // width, height of each texture upload
KTglDispatch g_vti_img_lib;

void vti_img_tex2d(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                   GLenum format, GLenum type, const void* pixels) {
    g_vti_img_uploads.emplace_back(w, h);
    g_vti_img_lib.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
}

// An image record over the whole view (corners -1, -1 and 1, 1 unless changed).
struct VtiImage {
    GDgeom g;
    float corners[4] = {-1, -1, 1, 1};
    std::vector<uint8_t> pixels;

    VtiImage(int64_t w, int64_t h) {
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        std::snprintf(g.name, sizeof g.name, "%s", "picture");
        g.type = GD_PRIM_IMAGE;
        g.dims[0] = w;
        g.dims[1] = h;
        g.nspace = 2;
        g.verts.data = corners;
    }
    // Every pixel the same red, green and blue bytes.
    void fill_rgb(uint8_t r, uint8_t gr, uint8_t b) {
        pixels.resize(static_cast<size_t>(g.dims[0] * g.dims[1] * 3));
        for (size_t i = 0; i < pixels.size(); i += 3) {
            pixels[i] = r;
            pixels[i + 1] = gr;
            pixels[i + 2] = b;
        }
        g.rgbs.data = pixels.data();
    }
};

class GlVtiImage : public ::testing::Test {
protected:
    void SetUp() override {
        KT_REQUIRE_GL();
        t_ = std::make_unique<GlTestState>(64, 64);
        ASSERT_TRUE(t_->ok());
        g_vti_img_uploads.clear();
        g_vti_img_lib = KTgl;
        KTgl.TexImage2D = vti_img_tex2d;
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        KTgl_reset_dispatch();
    }
    void draw(VtiImage& im) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        OGLdraw_image(&im.g, &t_->state);
    }
    std::unique_ptr<GlTestState> t_;
};

// A 300 x 200 image fits one 512 x 256 tile; the quad's texture coordinates stop at 300/512 and
// 200/256, so the zero padding never shows and the image reaches every edge of the view.
TEST_F(GlVtiImage, OneTileOfPowerOfTwoSidesCoversAnImageUpToItsEdges) {
    VtiImage im(300, 200);
    im.fill_rgb(255, 0, 0);
    draw(im);
    ASSERT_EQ(g_vti_img_uploads.size(), 1u);
    EXPECT_EQ(g_vti_img_uploads[0], std::make_pair(512, 256));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 63}, std::pair{63, 0}, std::pair{0, 63}})
        EXPECT_EQ(t_->rgb(x, y), 0xFF0000u) << x << ", " << y;
}

// Wider than the limit of 1024: two columns of 1024; the second ends at the image's right edge.
TEST_F(GlVtiImage, AWideImageIsDrawnInColumnsThatEndAtItsEdge) {
    VtiImage im(2000, 4);
    im.fill_rgb(0, 255, 0);
    // The right half differs, so that a wrong column order or width would show.
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 1000; x < 2000; ++x) im.pixels[static_cast<size_t>((y * 2000 + x) * 3 + 2)] = 255;
    draw(im);
    ASSERT_EQ(g_vti_img_uploads.size(), 2u);
    EXPECT_EQ(g_vti_img_uploads[0], std::make_pair(1024, 4));
    EXPECT_EQ(g_vti_img_uploads[1], std::make_pair(1024, 4));
    EXPECT_EQ(t_->rgb(1, 32), 0x00FF00u);
    EXPECT_EQ(t_->rgb(30, 32), 0x00FF00u);
    EXPECT_EQ(t_->rgb(34, 32), 0x00FFFFu);
    EXPECT_EQ(t_->rgb(63, 32), 0x00FFFFu);
}

TEST_F(GlVtiImage, CornersInAnyOrderDrawTheSameQuad) {
    // Four differently coloured pixels, so that a flip would show.
    const uint8_t argbs[16] = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255};
    struct Case {
        const char* order;
        float corners[4];
    };
    const Case cases[] = {
        {"lower-left first", {-0.5f, -0.5f, 0.5f, 0.5f}},
        {"upper-right first", {0.5f, 0.5f, -0.5f, -0.5f}},
        {"x swapped", {0.5f, -0.5f, -0.5f, 0.5f}},
        {"y swapped", {-0.5f, 0.5f, 0.5f, -0.5f}},
    };
    std::vector<uint8_t> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        VtiImage im(2, 2);
        std::memcpy(im.corners, c.corners, sizeof im.corners);
        im.g.argbs.data = const_cast<uint8_t*>(argbs);
        draw(im);
        const std::vector<uint8_t> px = t_->read();
        if (first.empty()) {
            first = px;
            EXPECT_EQ(t_->rgb(20, 20), 0xFF0000u);
            EXPECT_EQ(t_->rgb(40, 20), 0x00FF00u);
            EXPECT_EQ(t_->rgb(20, 40), 0x0000FFu);
            EXPECT_EQ(t_->rgb(40, 40), 0xFFFFFFu);
            EXPECT_EQ(t_->rgb(5, 5), 0u);
        } else {
            EXPECT_EQ(px, first);
        }
    }
}

TEST_F(GlVtiImage, FilterValueOneIsLinearAndEveryOtherNearest) {
    const struct {
        int value;
        GLint filter;
    } cases[] = {{0, GL_NEAREST}, {1, GL_LINEAR}, {2, GL_NEAREST}, {7, GL_NEAREST}};
    for (const auto& c : cases) {
        VtiImage im(4, 4);
        im.fill_rgb(9, 9, 9);
        t_->state.interp_type = c.value;
        draw(im);
        GLint min = 0, mag = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        EXPECT_EQ(min, c.filter) << c.value;
        EXPECT_EQ(mag, c.filter) << c.value;
    }
}

// Packed colours come as alpha, red, green, blue; RGB bytes as they are; values with no datamap
// to colour them in the object's own colour, without a word.
TEST_F(GlVtiImage, EachPixelSourceGivesItsColours) {
    const uint8_t argbs[4 * 4] = {255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0};
    const uint8_t rgbs[4 * 3] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    const float values[4] = {1, 2, 3, 4};
    struct Case {
        const char* source;
        uint32_t colour;
    };
    const Case cases[] = {{"argbs", 0xFF0000u}, {"rgbs", 0x0000FFu}, {"values", 0x00FF00u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        VtiImage im(2, 2);
        if (std::string(c.source) == "argbs") im.g.argbs.data = const_cast<uint8_t*>(argbs);
        if (std::string(c.source) == "rgbs") im.g.rgbs.data = const_cast<uint8_t*>(rgbs);
        if (std::string(c.source) == "values") {
            im.g.data.data = const_cast<float*>(values);
            im.g.data_type = DTYPE_FLOAT;
            im.g.data_size = 4;
        }
        for (int k = 0; k < 3; ++k) t_->state.color[k] = k == 1 ? 1.0f : 0.0f;
        draw(im);
        for (int k = 0; k < 3; ++k) t_->state.color[k] = 1.0f;
        EXPECT_EQ(t_->rgb(16, 16), c.colour);
        EXPECT_EQ(t_->rgb(48, 48), c.colour);
        EXPECT_TRUE(kt_test::report_lines(ERRcapture_peek()).empty());
    }
}

// Rows of RGB texels that are not whole words (a tile 2 texels wide has rows of 6 bytes) are
// read as they lie: every pixel keeps its own colour.
TEST_F(GlVtiImage, RgbRowsThatAreNotWholeWordsKeepTheirPixels) {
    const uint8_t rgbs[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    VtiImage im(2, 2);
    im.g.rgbs.data = const_cast<uint8_t*>(rgbs);
    draw(im);
    EXPECT_EQ(t_->rgb(16, 16), 0xFF0000u);
    EXPECT_EQ(t_->rgb(48, 16), 0x00FF00u);
    EXPECT_EQ(t_->rgb(16, 48), 0x0000FFu);
    EXPECT_EQ(t_->rgb(48, 48), 0xFFFF00u);
}

TEST_F(GlVtiImage, RecordsThatCannotBeDrawnAreReportedOnceAndDrawNothing) {
    struct Case {
        const char* what;
        int64_t w, h;
        int64_t bytes;  // of the packed colours; 0 none at all
        const char* message;
    };
    const Case cases[] = {
        {"no pixel source", 3000, 3000, 0, "don't support that image format: RGB or RGBA or node data please"},
        {"fewer packed colours than pixels", 300, 200, 300 * 200 * 4 - 1, "need 240000 bytes, the image holds 239999"},
        {"a zero width", 0, 200, 16, "cannot be drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VtiImage im(c.w, c.h);
        void* a = nullptr;
        if (c.bytes) {
            a = ARRalloc(nullptr, DTYPE_BYTE, c.bytes, nullptr);
            std::memset(a, 255, static_cast<size_t>(c.bytes));
            im.g.argbs.data = a;
            im.g.argbs.owner = GD_OWNER_ARRAY;
        }
        ERRcapture_stop();
        ERRcapture_start();
        g_vti_img_uploads.clear();
        draw(im);
        const std::vector<ErrRecord> errs = ERRcapture_peek();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "OGLimage");
        EXPECT_NE(errs[0].text.find(c.message), std::string::npos) << errs[0].text;
        EXPECT_NE(errs[0].text.find("picture"), std::string::npos) << errs[0].text;
        EXPECT_TRUE(g_vti_img_uploads.empty());
        EXPECT_EQ(t_->lit_count(), 0);
        ARRfree(a);
    }
}

}  // namespace
