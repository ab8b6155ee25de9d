// Textures: texels are uploaded only when something that shapes them changed, images are fitted
// to power-of-two sizes within the largest size OpenGL takes, and texels that are not all
// there, or too many for OpenGL to count, are refused with a report instead of being read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// Drives a texture record through GDgl_set_texture, OGLload_texture and OGLfree_texture and checks
// which uploads reach OpenGL, at what size and with which report. TexRecord owns the texels.
// TexUploads and TexSeen replace the TexImage2D entry of the dispatch table KTgl with functions
// that note the arguments and pass the call on, so real texture objects still come out. Their
// notes are static because a dispatch entry is a plain function pointer that carries no object.
// KTgl and GDgl_info are shared by the tests, so what a test alters there has to be put back.
struct TexUploads {
    static inline int count = 0;
    static inline GLsizei width = 0, height = 0;
    static void Image2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
                        GLint border, GLenum format, GLenum type, const void* pixels) {
        ++count;
        width = w;
        height = h;
        glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
    }
    // The notes outlive the object, so they are cleared here for a loop that makes one TexUploads
    // per case.
    TexUploads() {
        count = 0;
        width = height = 0;
        KTgl.TexImage2D = &Image2D;
    }
    // Done in the destructor so that a failed ASSERT, which returns from the test early, does not
    // leave the hook installed.
    ~TexUploads() { KTgl_reset_dispatch(); }
};

// A texture record as the scene core keeps it, with texels in a platform array.
struct TexRecord {
    GDtexture t{};
    // In these tests the format is also the number of bytes per texel, so a 4 x 4 texture of
    // format 3 gets 48 bytes. A negative size asks for exactly that amount.
    TexRecord(int format, int w, int h, int64_t bytes = -1) {
        t.dim = 2;
        t.format = format;
        t.sizes[0] = w;
        t.sizes[1] = h;
        t.cmap_obj = OMnull_obj;
        t.obj = OMnull_obj;
        // Widening w first makes the whole product 64-bit.
        if (bytes < 0) bytes = int64_t{w} * h * format;
        t.data = static_cast<unsigned char*>(
            ARRalloc_f(nullptr, DTYPE_BYTE, bytes, nullptr, __FILE__, __LINE__));
        // The cast keeps the value modulo 256: byte 37 is 259, stored as 3.
        for (int64_t i = 0; i < bytes; ++i) t.data[i] = static_cast<unsigned char>(i * 7);
        t.data_changed = 1;
    }
    // The release function deletes an OpenGL object and so needs the context. Declare a TexRecord
    // after the GlTestState, so that it is destroyed first. The pointer stays null when the
    // texture was never set.
    ~TexRecord() {
        if (t.release) t.release(&t);
        ARRfree(t.data);
    }
};

// Being symmetric, it reads the same in row and column order.
const float kTexIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(GlPrimsTexture, UploadOnlyWhenTheTexelsChange) {
    KT_REQUIRE_GL();
    struct Case {
        const char* name;
        int format;
        std::function<void(GDtexture&)> change;
        int uploads;
    };
    // Filter and tile are parameters of the texture object, not texels. The alpha flag matters
    // only where texels have an alpha byte, so format 4 uploads again and format 3 does not.
    const Case cases[] = {
        {"nothing", 3, [](GDtexture&) {}, 0},
        {"filter", 3, [](GDtexture& t) { t.filter = 2; }, 0},
        {"tile", 4, [](GDtexture& t) { t.tile = 1; }, 0},
        {"alpha of RGB", 3, [](GDtexture& t) { t.alpha = 1; }, 0},
        {"alpha of ARGB", 4, [](GDtexture& t) { t.alpha = 1; }, 1},
        {"data", 3, [](GDtexture& t) { t.data_changed = 1; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlTestState s(8, 8);
        ASSERT_TRUE(s.ok());
        TexRecord r(c.format, 4, 4);
        TexUploads up;
        GDgl_set_texture(&s.view, &r.t, kTexIdentity);
        ASSERT_EQ(up.count, 1);
        // Left at 1, the flag would make the next call upload again and the "nothing" case would
        // count 2.
        EXPECT_EQ(r.t.data_changed, 0);
        EXPECT_EQ(r.t.release, &OGLfree_texture);
        const auto* gt = static_cast<const GDglTexture*>(r.t.renderer_data);
        ASSERT_NE(gt, nullptr);
        const GLuint first = gt->object;
        EXPECT_TRUE(glIsTexture(first));
        c.change(r.t);
        GDgl_set_texture(&s.view, &r.t, kTexIdentity);
        EXPECT_EQ(up.count, 1 + c.uploads);
        // After a new upload the object may be another one or the same, so its name is compared
        // only when nothing was uploaded.
        if (c.uploads == 0) {
            EXPECT_EQ(gt->object, first);
        }
    }
}

TEST(GlPrimsTexture, SwitchingMipmapsOnBuildsThem) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    TexRecord r(3, 8, 8);
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    GLint level1 = 0;
    // The query reads whatever is bound to GL_TEXTURE_2D, so it relies on GDgl_set_texture leaving
    // the texture bound. A level that was never defined has width 0.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_EQ(level1, 0);
    // data_changed is 0 by now, so the mipmap flag alone has to bring about the new levels; level
    // 1 of an 8-texel side is 4 wide.
    r.t.mipmap = 1;
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    EXPECT_EQ(level1, 4);
    GLint min = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_NEAREST_MIPMAP_NEAREST);
}

TEST(GlPrimsTexture, ImagesAreFittedToPowersOfTwoWithinTheLargestSize) {
    KT_REQUIRE_GL();
    struct Case {
        int w, h;
        int want_w, want_h;
    };
    // Sides go up to the next power of two, then stop at the limit: 200 becomes 256, 5 becomes 8
    // and 3 becomes 4, while 300 would need 512 and is held at 256.
    const Case cases[] = {{300, 200, 256, 256}, {256, 256, 256, 256}, {5, 3, 8, 4}};
    const int saved = GDgl_info.max_texture_size;
    // A low limit lets a 300-texel image exceed it, whatever the driver's own limit is.
    GDgl_info.max_texture_size = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        GlTestState s(8, 8);
        ASSERT_TRUE(s.ok());
        TexRecord r(3, c.w, c.h);
        TexUploads up;
        GDgl_set_texture(&s.view, &r.t, kTexIdentity);
        EXPECT_EQ(up.count, 1);
        EXPECT_EQ(up.width, c.want_w);
        EXPECT_EQ(up.height, c.want_h);
    }
    GDgl_info.max_texture_size = saved;
}

TEST(GlPrimsTexture, TexelsNotAllThereOrTooManyAreRefused) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    struct Case {
        const char* name;
        int format, w, h;
        int64_t bytes;  // of the platform array; 0: a small plain buffer of unknown length
        const char* says;
    };
    // A 16 x 16 ARGB image needs 1024 bytes; the first two cases have 1020 and 768.
    const Case cases[] = {
        {"one texel short", 4, 16, 16, 16 * 16 * 4 - 4, "fewer texel bytes"},
        {"RGB data for ARGB texels", 4, 16, 16, 16 * 16 * 3, "fewer texel bytes"},
        // 40000 x 40000 x 4 bytes: past what a 32-bit size counts.
        {"larger than a 32-bit count", 4, 40000, 40000, 0, "larger than OpenGL takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GDtexture t{};
        t.dim = 2;
        t.format = c.format;
        t.alpha = 1;
        t.sizes[0] = c.w;
        t.sizes[1] = c.h;
        // Far too short for the sizes claimed, so the refusal must come from the sizes alone,
        // before a texel is read. The vector frees itself, hence the condition on ARRfree below.
        std::vector<unsigned char> small(64);
        t.data = c.bytes ? static_cast<unsigned char*>(ARRalloc_f(nullptr, DTYPE_BYTE, c.bytes,
                                                                  nullptr, __FILE__, __LINE__))
                         : small.data();
        TexUploads up;
        ERRcapture_start();
        // The result is 0 for the successful load of luminance texels further down as well, so the
        // refusal shows only in the upload count and the report.
        EXPECT_EQ(OGLload_texture(&t), 0);
        std::vector<ErrRecord> errs = ERRcapture_stop();
        EXPECT_EQ(up.count, 0);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "OGLload_texture");
        EXPECT_NE(errs[0].text.find(c.says), std::string::npos) << errs[0].text;
        if (c.bytes) ARRfree(t.data);
    }
}

struct TexSeen {
    static inline const void* pixels = nullptr;
    static inline GLenum format = 0;
    static void Image2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h,
                        GLint border, GLenum f, GLenum type, const void* px) {
        pixels = px;
        format = f;
        glTexImage2D(target, level, internal, w, h, border, f, type, px);
    }
};

TEST(GlPrimsTexture, LuminanceTexelsGoUpUnconverted) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    // 4 x 4 is already a power of two. Any other size would be rescaled into a new buffer and the
    // pointer comparison below would fail.
    TexRecord r(1, 4, 4);
    KTgl.TexImage2D = &TexSeen::Image2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    // OGLload_texture is called without GDgl_set_texture here, so the test has to make and bind
    // the object that receives the texels.
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(OGLload_texture(&r.t), 0);
    KTgl_reset_dispatch();
    EXPECT_EQ(TexSeen::pixels, r.t.data);
    EXPECT_EQ(TexSeen::format, static_cast<GLenum>(GL_LUMINANCE));
    glDeleteTextures(1, &name);
}

TEST(GlPrimsTexture, FreeFunctionDeletesTheObject) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    TexRecord r(3, 4, 4);
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    const GLuint name = static_cast<GDglTexture*>(r.t.renderer_data)->object;
    ASSERT_TRUE(glIsTexture(name));
    OGLfree_texture(&r.t);
    EXPECT_FALSE(glIsTexture(name));
    // The TexRecord destructor may call the release function once more, so a record already freed
    // has to be recognisable.
    EXPECT_EQ(r.t.renderer_data, nullptr);
    OGLfree_texture(&r.t);  // nothing left: nothing done
    OGLfree_texture(nullptr);
}

TEST(GlPrimsTexture, UnsupportedThreeDimensionalTexturesAreReportedOnce) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    const int saved = GDgl_info.ext_flags;
    // Clearing the bit gives the unsupported path even where the driver has 3D textures.
    GDgl_info.ext_flags &= ~GD_GL_EXT_TEXTURE3D;
    TexRecord r(3, 4, 4);
    r.t.dim = 3;
    // A depth of 1 keeps the 48 bytes allocated for 4 x 4 enough, so missing texels cannot be the
    // cause of the report.
    r.t.sizes[2] = 1;
    ERRcapture_start();
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    std::vector<ErrRecord> errs = ERRcapture_stop();
    GDgl_info.ext_flags = saved;
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "no support for 3D texture");
    EXPECT_EQ(static_cast<GDglTexture*>(r.t.renderer_data)->object, 0u);
}

TEST(GlPrimsTexture, ThreeDimensionalTexturesMustBePowersOfTwo) {
    KT_REQUIRE_GL();
    GlTestState s(8, 8);
    ASSERT_TRUE(s.ok());
    KTgl_load_extensions();
    if (!KTgl.TexImage3D) GTEST_SKIP() << "no 3D textures here";
    const int saved = GDgl_info.ext_flags;
    GDgl_info.ext_flags |= GD_GL_EXT_TEXTURE3D;
    // The constructor knows only two sides, so the height carries the depth too: 64 x 1920 x 3 is
    // the 368640 bytes of a 64 x 64 x 30 volume. Of the three sides only 30 is not a power of two.
    TexRecord r(3, 64, 64 * 30);
    r.t.dim = 3;
    r.t.sizes[1] = 64;
    r.t.sizes[2] = 30;
    ERRcapture_start();
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    std::vector<ErrRecord> errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "3D texture must be power of 2 on each side");
    // Counted as done: not tried (nor reported) again until the texture changes.
    ERRcapture_start();
    GDgl_set_texture(&s.view, &r.t, kTexIdentity);
    EXPECT_TRUE(ERRcapture_stop().empty());
    GDgl_info.ext_flags = saved;
}

}  // namespace
