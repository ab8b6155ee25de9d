// Volumes of the OpenGL renderer: which axis the slices cross, when the slice lists are kept
// and when rebuilt, texture sizes and coordinates of volumes that are not powers of two, the
// records that are refused, and a single slice along the slice axis.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "src/gd/scene/gd_object.h"
#include "tests/render/gl/gl_test_util.h"

namespace {

// What went through the list and texture dispatch.
struct VtiVolCalls {
    int gen_lists = 0;
    std::vector<int> gen_ranges;
    int delete_lists = 0;
    int call_list = 0;
    std::vector<std::pair<int, int>> tex2d;  // width, height
    std::vector<std::vector<int>> tex3d;     // width, height, depth
};
VtiVolCalls g_vti_vol;
KTglDispatch g_vti_vol_lib;

GLuint vti_vol_gen(GLsizei range) {
    ++g_vti_vol.gen_lists;
    g_vti_vol.gen_ranges.push_back(range);
    return g_vti_vol_lib.GenLists(range);
}
void vti_vol_delete(GLuint list, GLsizei range) {
    ++g_vti_vol.delete_lists;
    g_vti_vol_lib.DeleteLists(list, range);
}
void vti_vol_call(GLuint list) {
    ++g_vti_vol.call_list;
    g_vti_vol_lib.CallList(list);
}
void vti_vol_tex2d(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                   GLenum format, GLenum type, const void* pixels) {
    g_vti_vol.tex2d.emplace_back(w, h);
    g_vti_vol_lib.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void vti_vol_tex3d(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d,
                   GLint border, GLenum format, GLenum type, const void* pixels) {
    g_vti_vol.tex3d.push_back({w, h, d});
    g_vti_vol_lib.TexImage3D(target, level, internal, w, h, d, border, format, type, pixels);
}

// A byte volume between (-1, -1, -1) and (1, 1, 1), every voxel the same value, with the
// renderer's cache block and a graphics object whose cached switch the test sets.
struct VtiVolume {
    GDgeom g;
    GDglCache cache;
    std::unique_ptr<GDobject> object{new GDobject()};
    std::vector<uint8_t> voxels;
    float corners[6] = {-1, -1, -1, 1, 1, 1};

    VtiVolume(int64_t w, int64_t h, int64_t d, uint8_t value = 255) {
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        std::memset(static_cast<void*>(&cache), 0, sizeof cache);
        cache.volume_list_base = -1;
        std::snprintf(g.name, sizeof g.name, "%s", "blob");
        g.type = GD_PRIM_VOLUME;
        g.dims[0] = w;
        g.dims[1] = h;
        g.dims[2] = d;
        g.nspace = 3;
        g.verts.data = corners;
        voxels.assign(static_cast<size_t>(w * h * d), value);
        g.data.data = voxels.data();
        g.data_type = DTYPE_BYTE;
        g.data_size = 1;
        g.render_cache = &cache;
        object->cached = 1;
    }
    ~VtiVolume() {
        if (cache.volume_list_base > 0 && cache.volume_list_count > 0)
            glDeleteLists(static_cast<GLuint>(cache.volume_list_base), cache.volume_list_count);
    }
};

class GlVtiVolume : public ::testing::Test {
protected:
    void SetUp() override {
        KT_REQUIRE_GL();
        t_ = std::make_unique<GlTestState>(64, 64);
        ASSERT_TRUE(t_->ok());
        saved_info_ = GDgl_info;
        // Slices are 2D textures unless a test turns 3D textures on: a context an earlier test
        // made may have reported them.
        GDgl_info.ext_flags &= ~GD_GL_EXT_TEXTURE3D;
        g_vti_vol = {};
        g_vti_vol_lib = KTgl;
        KTgl.GenLists = vti_vol_gen;
        KTgl.DeleteLists = vti_vol_delete;
        KTgl.CallList = vti_vol_call;
        KTgl.TexImage2D = vti_vol_tex2d;
        t_->state.modes[3] = 2;
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        KTgl_reset_dispatch();
        GDgl_info = saved_info_;
    }
    // Draws with the model-view matrix rotated by angle degrees about (x, y, z).
    void draw(VtiVolume& v, float angle = 0, float x = 0, float y = 0, float z = 1) {
        t_->state.object = v.object.get();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (angle != 0) glRotatef(angle, x, y, z);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GDgl_volume(&v.g, &t_->state);
        glLoadIdentity();
    }
    // The refusals and failures reported so far (datamap notices left out).
    std::vector<ErrRecord> errors() const {
        std::vector<ErrRecord> out;
        for (const ErrRecord& r : ERRcapture_peek())
            if (r.text.find("datamap") == std::string::npos) out.push_back(r);
        return out;
    }
    std::unique_ptr<GlTestState> t_;
    GDglInfo saved_info_{};
};

bool vti_vol_white(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) >= 200 && ((rgb >> 8) & 0xFF) >= 200 && (rgb & 0xFF) >= 200;
}

// Each step turns the view; a rebuild makes one new list per slice across the new axis.
TEST_F(GlVtiVolume, SliceAxisFollowsTheViewAndListsAreRebuiltOnlyForANewAxis) {
    VtiVolume v(32, 16, 8);  // the list count tells the axis: x 32, y 16, z 8
    struct Step {
        const char* view;
        float angle, x, y, z;
        int new_lists;  // slices of the rebuilt axis, 0 when the lists are kept
        bool deleted;   // the old lists were deleted
    };
    const Step steps[] = {
        {"looking down -z", 0, 0, 0, 1, 8, false},
        {"looking down +z: same axis, order reversed", 180, 0, 1, 0, 0, false},
        {"again from the front", 0, 0, 0, 1, 0, false},
        {"looking along x", 90, 0, 1, 0, 32, true},
        {"looking along -x", -90, 0, 1, 0, 0, false},
        {"looking along y", 90, 1, 0, 0, 16, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.view);
        g_vti_vol = {};
        draw(v, s.angle, s.x, s.y, s.z);
        if (s.new_lists) {
            ASSERT_EQ(g_vti_vol.gen_ranges.size(), 1u);
            EXPECT_EQ(g_vti_vol.gen_ranges[0], s.new_lists);
            EXPECT_EQ(v.cache.volume_list_count, s.new_lists);
        } else {
            EXPECT_EQ(g_vti_vol.gen_lists, 0);
        }
        EXPECT_EQ(g_vti_vol.delete_lists, s.deleted ? 1 : 0);
        EXPECT_EQ(g_vti_vol.call_list, v.cache.volume_list_count);  // one replay per slice
        EXPECT_GT(t_->lit_count(), 0);
    }
}

TEST_F(GlVtiVolume, ChangedDataRebuildsTheListsAndAnUncachedObjectNeverMakesAny) {
    VtiVolume v(8, 8, 8);
    draw(v);
    ASSERT_EQ(g_vti_vol.gen_lists, 1);
    for (const unsigned flag : {unsigned{GD_CACHE_DATA}, unsigned{GD_CACHE_DMAP}}) {
        g_vti_vol = {};
        v.object->cache_inval = flag;
        draw(v);
        EXPECT_EQ(g_vti_vol.delete_lists, 1) << flag;
        EXPECT_EQ(g_vti_vol.gen_lists, 1) << flag;
    }
    v.object->cache_inval = 0;

    VtiVolume plain(8, 8, 8);
    plain.object->cached = 0;
    g_vti_vol = {};
    draw(plain);
    draw(plain);
    EXPECT_EQ(g_vti_vol.gen_lists, 0);
    EXPECT_EQ(g_vti_vol.call_list, 0);
    EXPECT_EQ(g_vti_vol.tex2d.size(), 16u);  // every slice uploaded on every draw
    EXPECT_GT(t_->lit_count(), 0);
}

// 100 voxels across x are padded to 128 texels; the slices reach only to 100/128 of the texture,
// so the padding (zero texels, black) never shows and the volume covers the whole view.
TEST_F(GlVtiVolume, TexturesArePaddedToPowersOfTwoAndTheSlicesStopAtTheData) {
    struct Case {
        const char* path;
        int cached;
        bool three_d;
    };
    const Case cases[] = {{"immediate slices", 0, false}, {"slice lists", 1, false}, {"3D texture", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.three_d) {
            KTgl_load_extensions();
            if (!KTgl.TexImage3D) GTEST_SKIP() << "no 3D textures here";
            g_vti_vol_lib.TexImage3D = KTgl.TexImage3D;
            KTgl.TexImage3D = vti_vol_tex3d;
            GDgl_info.ext_flags |= GD_GL_EXT_TEXTURE3D;
        }
        VtiVolume v(100, 64, 64);
        v.object->cached = c.cached;
        g_vti_vol = {};
        draw(v);
        if (c.three_d) {
            ASSERT_EQ(g_vti_vol.tex3d.size(), 1u);
            EXPECT_EQ(g_vti_vol.tex3d[0], (std::vector<int>{128, 64, 64}));
            EXPECT_TRUE(g_vti_vol.tex2d.empty());
        } else {
            ASSERT_EQ(g_vti_vol.tex2d.size(), 64u);
            EXPECT_EQ(g_vti_vol.tex2d[0], std::make_pair(128, 64));
        }
        for (const int x : {1, 32, 62}) {
            EXPECT_TRUE(vti_vol_white(t_->rgb(x, 32))) << "x " << x << std::hex << " 0x" << t_->rgb(x, 32);
        }
    }
}

TEST_F(GlVtiVolume, ThreeDTexturesAreNotUsedWithoutTheEntryPoint) {
    GDgl_info.ext_flags |= GD_GL_EXT_TEXTURE3D;
    KTgl.TexImage3D = nullptr;
    VtiVolume v(8, 8, 8);
    draw(v);
    EXPECT_EQ(g_vti_vol.gen_ranges, std::vector<int>{8});  // 2D slice lists
    EXPECT_GT(t_->lit_count(), 0);
}

// A record the renderer cannot draw is refused with one report naming it, and nothing is drawn.
TEST_F(GlVtiVolume, RefusedRecordsAreReportedOnceAndNothingIsDrawn) {
    struct Case {
        const char* what;
        void (*spoil)(VtiVolume&, std::vector<void*>&);
        const char* message;
    };
    const Case cases[] = {
        {"short voxels",
         [](VtiVolume& v, std::vector<void*>&) {
             v.g.data_type = DTYPE_SHORT;
             v.g.data_size = 2;
         },
         "The BTF volume renderer requires byte data"},
        {"a zero dimension", [](VtiVolume& v, std::vector<void*>&) { v.g.dims[1] = 0; },
         "zero or negative dimensions"},
        {"fewer voxel bytes than the dims",
         [](VtiVolume& v, std::vector<void*>& arrays) {
             void* a = ARRalloc(nullptr, DTYPE_BYTE, 16 * 16 * 16 - 1, nullptr);
             std::memset(a, 255, 16 * 16 * 16 - 1);
             arrays.push_back(a);
             v.g.data.data = a;
             v.g.data.owner = GD_OWNER_ARRAY;
         },
         "need 4096 bytes, the data holds 4095"},
        {"an axis beyond the texture limit",
         [](VtiVolume& v, std::vector<void*>&) {
             GDgl_info.max_texture_size = 8;
             (void)v;
         },
         "X, Y, or Z slice exceeds maximum 2D texture dimension"},
        {"dims whose product overflows",
         [](VtiVolume& v, std::vector<void*>&) {
             v.g.dims[0] = v.g.dims[1] = v.g.dims[2] = int64_t{1} << 30;
         },
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GDgl_info = saved_info_;
        VtiVolume v(16, 16, 16);
        std::vector<void*> arrays;
        c.spoil(v, arrays);
        ERRcapture_stop();
        ERRcapture_start();
        g_vti_vol = {};
        draw(v);
        const std::vector<ErrRecord> errs = errors();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].routine, "GDgl_volume");
        EXPECT_NE(errs[0].text.find(c.message), std::string::npos) << errs[0].text;
        EXPECT_NE(errs[0].text.find("blob"), std::string::npos) << errs[0].text;
        EXPECT_EQ(t_->lit_count(), 0);
        EXPECT_TRUE(g_vti_vol.tex2d.empty());
        EXPECT_EQ(g_vti_vol.gen_lists, 0);
        for (void* a : arrays) ARRfree(a);
    }
}

TEST_F(GlVtiVolume, RayTracingModeIsReportedOnceAndOtherModesDrawNothing) {
    VtiVolume v(8, 8, 8);
    t_->state.modes[3] = 3;
    draw(v);
    draw(v);
    const std::vector<ErrRecord> errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "Ray tracer not supported by OpenGL renderer, switch to Software renderer");
    for (const int mode : {1, 3, 4}) {
        t_->state.modes[3] = mode;
        draw(v);
        EXPECT_EQ(t_->lit_count(), 0) << mode;
    }
    EXPECT_TRUE(g_vti_vol.tex2d.empty());
}

// One slice along the slice axis: there is no step between slices, so it lies midway between the
// corners (here z = 0, inside the view), on every path.
TEST_F(GlVtiVolume, ASingleSliceIsDrawnMidway) {
    struct Case {
        const char* path;
        int cached;
        bool three_d;
    };
    const Case cases[] = {{"immediate", 0, false}, {"lists", 1, false}, {"3D texture", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.three_d) {
            KTgl_load_extensions();
            if (!KTgl.TexImage3D) continue;
            GDgl_info.ext_flags |= GD_GL_EXT_TEXTURE3D;
        }
        VtiVolume v(4, 4, 1);
        v.corners[2] = -2.0f;  // the corners along z lie outside the view; the middle does not
        v.corners[5] = 2.0f;
        v.object->cached = c.cached;
        draw(v);
        EXPECT_TRUE(vti_vol_white(t_->rgb(32, 32))) << std::hex << t_->rgb(32, 32);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(GlVtiVolume, AStopAskedForEndsTheSlices) {
    VtiVolume v(8, 8, 8);
    v.object->cached = 0;
    OMstatus_test_stop_at(1);
    draw(v);
    OMstatus_test_reset();
    EXPECT_TRUE(g_vti_vol.tex2d.empty());
    EXPECT_EQ(t_->lit_count(), 0);
}

}  // namespace
