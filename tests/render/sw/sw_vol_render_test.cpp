// The ray caster through its entry: volume records checked before anything is sized from them,
// the cache kept or rebuilt by the object's change flags, blending into the frame and depth
// buffers, fat rays, and the same image whatever the number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/render/sw/sw_vol.h"
#include "tests/render/sw/sw_test_util.h"

namespace {

// The stand-in datamap: alpha 0 for value 0, else alpha = value, red = value, green = 255 -
// value, blue 128; counts its calls.
int g_calls = 0;
void argbs(void*, const void* values, uint32_t* out, int type, int width, int rows, int, int, const int16_t*,
           int) {
    ++g_calls;
    const auto* v = static_cast<const int32_t*>(values);
    for (int i = 0; i < width * rows; ++i) {
        const int x = v[i] < 0 ? 0 : v[i] > 255 ? 255 : v[i];
        out[i] = static_cast<uint32_t>(x) | (static_cast<uint32_t>(x) << 8) |
                 (static_cast<uint32_t>(255 - x) << 16) | (128u << 24);
    }
    (void)type;
}

class SwVolRender : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        g_calls = 0;
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group vdm { func getARGBs; ptr localPtr; };", 0), 1);
        dmap_ = OMfind_str_subobj(OMinst_obj, "vdm", 0);
        ASSERT_EQ(OMset_func_val(OMfind_str_subobj(dmap_, "getARGBs", 0), OMgeneric(argbs)), 1);
        ASSERT_EQ(OMset_ptr_val(OMfind_str_subobj(dmap_, "localPtr", 0), &g_calls, 0), 1);
        std::memset(static_cast<void*>(&object_), 0, sizeof object_);
        object_.input = OMnull_obj;
        kt::set_thread_count(1);
    }
    void TearDown() override {
        kt::set_thread_count(1);
        OMtest_reset();
    }

    // A volume record of n^3 bytes over the cube -1..1, values from f(i, j, k).
    template <class F>
    void volume(int n, F f) {
        values_.assign(static_cast<size_t>(n) * n * n, 0);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) values_[(static_cast<size_t>(k) * n + j) * n + i] = f(i, j, k);
        std::memset(static_cast<void*>(&geom_), 0, sizeof geom_);
        geom_.type = GD_PRIM_VOLUME;
        geom_.dims[0] = geom_.dims[1] = geom_.dims[2] = n;
        geom_.nverts = static_cast<int64_t>(n) * n * n;
        geom_.data_type = DTYPE_BYTE;
        geom_.data_size = 1;
        geom_.data.data = values_.data();
        geom_.nspace = 3;
        geom_.verts.data = corners_;
    }
    void ready(SwTestState& s) {
        s.state.modes[3] = 3;
        s.state.cmap = dmap_;
        s.state.object = &object_;
    }
    void TearDownGeom() { GDsw_volume_free(&geom_); }

    OMobj_id dmap_{};
    GDobject object_;
    GDgeom geom_;
    std::vector<uint8_t> values_;
    float corners_[6] = {-1, -1, -1, 1, 1, 1};
};

uint8_t ball(int i, int j, int k) {
    const int d = (i - 8) * (i - 8) + (j - 7) * (j - 7) + (k - 9) * (k - 9);
    return static_cast<uint8_t>(d < 36 ? 220 - 5 * d : 0);
}

// Records whose sizes do not describe their values: a message naming the routine, nothing
// drawn, no cache.
TEST_F(SwVolRender, BadRecordsAreReportedAndDrawNothing) {
    struct Case {
        const char* what;
        int64_t dims[3];
        int64_t nverts;
        int type;
        int size;
    };
    const Case cases[] = {
        {"a dimension of 1", {1, 16, 16}, 256, DTYPE_BYTE, 1},
        {"a dimension of 0", {16, 0, 16}, 4096, DTYPE_BYTE, 1},
        {"fewer values than voxels", {16, 16, 17}, 4096, DTYPE_BYTE, 1},
        {"an element size not of the type", {16, 16, 16}, 4096, DTYPE_BYTE, 2},
        {"a product that overflows", {1 << 20, 1 << 20, 1 << 20}, 4096, DTYPE_BYTE, 1},
        {"a negative dimension", {16, -16, 16}, 4096, DTYPE_BYTE, 1},
        {"float values", {16, 16, 16}, 4096, DTYPE_FLOAT, 4},
    };
    for (const Case& c : cases) {
        SwTestState s(16, 16);
        ready(s);
        volume(16, ball);
        for (int a = 0; a < 3; ++a) geom_.dims[a] = c.dims[a];
        geom_.nverts = c.nverts;
        geom_.data_type = c.type;
        geom_.data_size = c.size;
        ERRcapture_start();
        GDsw_volume(&geom_, &s.state);
        const auto got = ERRcapture_stop();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].routine, "GDsw_volume") << c.what;
        EXPECT_TRUE(s.lit().empty()) << c.what;
        EXPECT_EQ(geom_.render_cache, nullptr) << c.what;
    }
}

TEST_F(SwVolRender, TextureModeReportsOnceOtherModesAreSilent) {
    SwTestState s(8, 8);
    ready(s);
    volume(8, ball);
    ERRcapture_start();
    s.state.modes[3] = 2;
    GDsw_volume(&geom_, &s.state);
    GDsw_volume(&geom_, &s.state);
    s.state.modes[3] = 1;
    GDsw_volume(&geom_, &s.state);
    const auto got = ERRcapture_stop();
    // Once per process: an earlier test of this process may have shown it already.
    EXPECT_LE(got.size(), 1u);
    EXPECT_TRUE(s.lit().empty());
}

// A ball drawn from the front: lit pixels in the middle, depth written where the result is
// opaque; behind opaque geometry nothing changes; additive blending writes no depth.
TEST_F(SwVolRender, BlendsIntoFrameAndDepth) {
    SwTestState s(32, 32);
    ready(s);
    volume(16, ball);
    GDsw_volume(&geom_, &s.state);
    const auto lit = s.lit();
    ASSERT_FALSE(lit.empty());
    EXPECT_NE(s.pixel(16, 16), 0u);
    EXPECT_EQ(s.pixel(0, 0), 0u);
    EXPECT_GT(s.z(16, 16), 0);
    EXPECT_EQ(s.pixel(16, 16) & 0xFFu, 0u);
    EXPECT_GT(GDvol_last_stats().rays, 0);
    ASSERT_NE(geom_.render_cache, nullptr);

    SwTestState behind(32, 32);
    ready(behind);
    behind.fill_level(65534);
    GDsw_volume(&geom_, &behind.state);
    EXPECT_TRUE(behind.lit().empty());

    SwTestState add(32, 32);
    ready(add);
    add.state.blend_mode = 1;
    for (auto& p : add.frame) p = 0x10101000u;
    GDsw_volume(&geom_, &add.state);
    for (auto z : add.depth) EXPECT_EQ(z, 0);
    EXPECT_NE(add.pixel(16, 16), 0x10101000u);
    TearDownGeom();
}

// The blend rules of one pixel.
TEST(SwVolBlend, Rules) {
    struct Case {
        int mode;
        int transparent;
        float transparency;
        float alpha;
        float colour;     // the ray's red
        int old;          // the pixel's red
        int want;         // red after
        int want_depth;
    };
    const Case cases[] = {
        {1, 0, 0, 0.5f, 0.25f, 51, 114, 0},   // additive: 0.25 + 0.2
        {0, 0, 0, 0.5f, 0.25f, 102, 114, 0},  // under: 0.25 + 102 x 0.5 / 255
        {0, 0, 0, 1.0f, 0.5f, 200, 127, 1},   // opaque replaces and writes depth
        {0, 1, 0.5f, 1.0f, 0.5f, 200, 164, 0},  // transparent object: 200 x (0.5 / 255) + 0.5 x 0.5
        {0, 1, 0.5f, 0.5f, 0.4f, 255, 114, 0},  // 255 x 0.5/255 x 0.5 + 0.5 x 0.4
        {2, 0, 0, 0.5f, 0.25f, 200, 63, 0},   // other modes: the ray colour
        {0, 0, 0, 0.5f, 2.0f, 0, 255, 0},     // clamped
    };
    for (const Case& c : cases) {
        SwTestState s(1, 1);
        s.state.blend_mode = c.mode;
        s.state.transparent = c.transparent;
        s.state.transparency = c.transparency;
        GDvol_ray r{};
        r.a = c.alpha;
        r.r = c.colour;
        uint32_t px = static_cast<uint32_t>(c.old) << 8;
        const float wb = c.transparent ? c.transparency * 0.003921569f : 0;
        const float wo = c.transparent ? 1 - c.transparency : 1;
        EXPECT_EQ(VolBlendPixel(&r, &px, &s.state, wb, wo), c.want_depth) << c.mode << " " << c.alpha;
        EXPECT_NEAR(static_cast<int>((px >> 8) & 255), c.want, 1) << c.mode << " " << c.alpha;
        EXPECT_EQ(px & 0xFFu, 0u);
    }
}

// Tables are kept between renders and rebuilt by the change flags.
TEST_F(SwVolRender, CacheFollowsChangeFlags) {
    SwTestState s(16, 16);
    ready(s);
    volume(16, [](int, int, int) { return uint8_t{0}; });
    GDsw_volume(&geom_, &s.state);
    EXPECT_EQ(g_calls, 1);
    GDsw_volume(&geom_, &s.state);
    EXPECT_EQ(g_calls, 1);
    object_.cache_inval = GD_CACHE_DMAP;
    GDsw_volume(&geom_, &s.state);
    EXPECT_EQ(g_calls, 2);
    object_.cache_inval = 0;
    EXPECT_TRUE(s.lit().empty());

    // New values without the flag: the kept block tables still say nothing is visible.
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = ball(static_cast<int>(i % 16), static_cast<int>(i / 16 % 16), static_cast<int>(i / 256));
    GDsw_volume(&geom_, &s.state);
    EXPECT_TRUE(s.lit().empty());
    object_.cache_inval = GD_CACHE_DATA;
    GDsw_volume(&geom_, &s.state);
    EXPECT_FALSE(s.lit().empty());
    EXPECT_EQ(g_calls, 3);
    TearDownGeom();
    EXPECT_EQ(geom_.render_cache, nullptr);
}

// Every algorithm, with and without fat rays, gives the same bytes on 1, 2, 3, 4 and 8 threads.
TEST_F(SwVolRender, ThreadCountDoesNotChangeTheImage) {
    struct Case {
        int algo, interp, fat, persp;
    };
    const Case cases[] = {{0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {2, 0, 0, 0}, {3, 0, 0, 0},
                          {4, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}};
    volume(24, [](int i, int j, int k) {
        const int d = (i - 12) * (i - 12) + (j - 10) * (j - 10) + (k - 13) * (k - 13);
        return static_cast<uint8_t>(d < 100 ? 250 - 2 * d : (i * 7 + j * 3) % 40 == 0 ? 90 : 0);
    });
    for (const Case& c : cases) {
        constexpr int kCounts[] = {1, 4, 2, 3, 8};
        constexpr int kRuns = static_cast<int>(std::size(kCounts));
        std::vector<uint32_t> frame[kRuns];
        std::vector<uint32_t> depth[kRuns];
        for (int t = 0; t < kRuns; ++t) {
            kt::set_thread_count(kCounts[t]);
            SwTestState s(53, 47);
            ready(s);
            s.state.ray_algo = c.algo;
            s.state.vox_interp = c.interp;
            s.state.fat_ray = c.fat;
            s.state.sfp_absorb = 0.5f;
            s.state.sfp_emit = 0.02f;
            // A slight turn so that rays cross cells on every axis.
            const float m[4][4] = {{0.8f, 0.1f, 0.2f, 0}, {-0.1f, 0.7f, 0.3f, 0}, {-0.2f, -0.3f, 0.6f, 0}, {0, 0, 0, 1}};
            std::memcpy(s.state.comp_matrix, m, sizeof m);
            GDcamera cam;
            std::memset(static_cast<void*>(&cam), 0, sizeof cam);
            if (c.persp) {
                cam.perspec = 1;
                s.state.camera = &cam;
                s.state.comp_matrix[2][3] = -0.2f;
                s.state.comp_matrix[3][3] = 1.5f;
            }
            GDsw_volume(&geom_, &s.state);
            frame[t] = s.frame;
            depth[t] = s.depth;
        }
        for (int t = 1; t < kRuns; ++t) {
            EXPECT_EQ(frame[0], frame[t]) << c.algo << " " << c.interp << " " << c.fat << " " << c.persp
                                          << ", " << kCounts[t] << " threads";
            EXPECT_EQ(depth[0], depth[t]) << c.algo << " " << c.interp << " " << c.fat << " " << c.persp
                                          << ", " << kCounts[t] << " threads";
        }
        size_t lit = 0;
        for (uint32_t p : frame[0]) lit += p != 0;
        EXPECT_GT(lit, 0u) << c.algo << " " << c.persp;
    }
    TearDownGeom();
}

// Fat rays on 10 x 10 with size 4: a grid of 4 x 4 rays, each pixel taking its block's.
TEST_F(SwVolRender, FatRaysShareABlockResult) {
    volume(16, [](int i, int j, int) { return static_cast<uint8_t>(40 + 10 * i + j); });
    SwTestState s(10, 10);
    ready(s);
    s.state.fat_ray = 1;
    s.state.ray_algo = 2;
    GDsw_volume(&geom_, &s.state);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const int by = 9 - y;  // ray rows count from the bottom
            const int x0 = x / 4 * 4, y0 = 9 - by / 4 * 4;
            EXPECT_EQ(s.pixel(x, y), s.pixel(x0, y0)) << x << "," << y;
        }
    EXPECT_NE(s.pixel(0, 9), s.pixel(9, 0));
    // The grid is 4 x 4; the last row and column lie beyond the volume.
    EXPECT_EQ(GDvol_last_stats().rays, 9);
    TearDownGeom();
}

}  // namespace
