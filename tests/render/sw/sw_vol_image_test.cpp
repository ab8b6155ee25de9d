// Fixed images of the ray caster: scenes large enough for the shading cache to evict and the
// block walk to skip, rendered by every compositor, compared against checksums of the frame and
// depth bytes taken from a known-good build. Work on the speed of the caster must leave every
// byte as it was; a checksum that moves means a pixel moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/dtype.h"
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

// The stand-in datamap: values below 60 clear, then a ramp of opacity; red rises, green falls.
void ramp_argbs(void*, const void* values, uint32_t* out, int, int width, int rows, int, int, const int16_t*, int) {
    const auto* v = static_cast<const int32_t*>(values);
    for (int i = 0; i < width * rows; ++i) {
        const int x = v[i] < 0 ? 0 : v[i] > 255 ? 255 : v[i];
        const uint32_t a = x < 60 ? 0u : static_cast<uint32_t>((x - 60) * 90 / 195);
        out[i] = a | (static_cast<uint32_t>(x) << 8) | (static_cast<uint32_t>(255 - x) << 16) | (150u << 24);
    }
}

uint64_t image_fnv(uint64_t h, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

class SwVolImage : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "group vdm { func getARGBs; ptr localPtr; };", 0), 1);
        dmap_ = OMfind_str_subobj(OMinst_obj, "vdm", 0);
        ASSERT_EQ(OMset_func_val(OMfind_str_subobj(dmap_, "getARGBs", 0), OMgeneric(ramp_argbs)), 1);
        ASSERT_EQ(OMset_ptr_val(OMfind_str_subobj(dmap_, "localPtr", 0), this, 0), 1);
        std::memset(static_cast<void*>(&object_), 0, sizeof object_);
        object_.input = OMnull_obj;
        kt::set_thread_count(1);
    }
    void TearDown() override {
        GDsw_volume_free(&geom_);
        kt::set_thread_count(1);
        OMtest_reset();
    }

    // Three soft blobs, a thin shell and a sparse speckle over an uneven box: shaded surfaces,
    // clear blocks between them and lone voxels that light single blocks. Sparse: the blobs
    // alone, so that many rays cross nothing visible.
    void volume(bool shorts, bool sparse) {
        // The sparse box is larger, so that its coarse grid has clear cells well away from the blobs.
        const int n[3] = {sparse ? 97 : 45, sparse ? 86 : 38, sparse ? 104 : 51};
        const size_t count = static_cast<size_t>(n[0]) * n[1] * n[2];
        bytes_.assign(count * (shorts ? 2 : 1), 0);
        const float blobs[3][4] = {{0.35f, 0.4f, 0.45f, 0.13f}, {0.68f, 0.62f, 0.4f, 0.1f}, {0.5f, 0.3f, 0.72f, 0.09f}};
        size_t at = 0;
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i, ++at) {
                    const float p[3] = {i / float(n[0]), j / float(n[1]), k / float(n[2])};
                    float s = 0;
                    for (const auto& b : blobs) {
                        const float d2 = (p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]) +
                                         (p[2] - b[2]) * (p[2] - b[2]);
                        s += std::exp(-d2 / (2 * b[3] * b[3]));
                    }
                    const float r = std::sqrt((p[0] - 0.5f) * (p[0] - 0.5f) + (p[1] - 0.5f) * (p[1] - 0.5f) +
                                              (p[2] - 0.5f) * (p[2] - 0.5f));
                    int v = static_cast<int>(std::fmin(255.0f, 240.0f * s));
                    if (sparse) {
                        v = v < 100 ? 0 : v;
                    } else {
                        if (std::fabs(r - 0.47f) < 0.02f) v = v > 120 ? v : 120;
                        if ((i * 37 + j * 11 + k * 5) % 211 == 0) v = 200;
                    }
                    if (shorts) {
                        const auto w = static_cast<int16_t>(v);
                        std::memcpy(&bytes_[at * 2], &w, 2);
                    } else {
                        bytes_[at] = static_cast<uint8_t>(v);
                    }
                }
        std::memset(static_cast<void*>(&geom_), 0, sizeof geom_);
        geom_.type = GD_PRIM_VOLUME;
        for (int a = 0; a < 3; ++a) geom_.dims[a] = n[a];
        geom_.nverts = static_cast<int64_t>(count);
        geom_.data_type = shorts ? DTYPE_SHORT : DTYPE_BYTE;
        geom_.data_size = shorts ? 2 : 1;
        geom_.data.data = bytes_.data();
        geom_.nspace = 3;
        geom_.verts.data = corners_;
    }

    OMobj_id dmap_{};
    GDobject object_;
    GDgeom geom_{};
    std::vector<uint8_t> bytes_;
    float corners_[6] = {-1, -0.8f, -1.1f, 1, 0.9f, 1.2f};
};

TEST_F(SwVolImage, EveryCompositorDrawsItsKnownImage) {
    struct Case {
        const char* what;
        int algo, interp, flat, persp, fat, shorts, threads, sparse;
        uint64_t sum;
    };
    const Case cases[] = {
        {"trilinear lit", 0, 1, 0, 0, 0, 0, 1, 0, 0xe184ec72e9ddf62dull},
        {"trilinear lit, 3 threads", 0, 1, 0, 0, 0, 0, 3, 0, 0xe184ec72e9ddf62dull},
        {"trilinear lit, perspective", 0, 1, 0, 1, 0, 0, 1, 0, 0x09cef92b1166d628ull},
        {"trilinear lit, shorts", 0, 1, 0, 0, 0, 1, 1, 0, 0xbc1ce162f71b4e8cull},
        {"trilinear lit, shorts, perspective", 0, 1, 0, 1, 0, 1, 2, 0, 0x349bdf9b6c0500b9ull},
        {"trilinear lit, fat rays", 0, 1, 0, 0, 1, 0, 1, 0, 0x1bd4fb5af1c6d84dull},
        {"nearest lit", 0, 0, 0, 0, 0, 0, 1, 0, 0x0a107f2d3c6714bbull},
        {"nearest lit, perspective", 0, 0, 0, 1, 0, 0, 1, 0, 0xe99f6f4b7c5017aaull},
        {"nearest flat, shorts", 0, 0, 1, 0, 0, 1, 1, 0, 0x0c1d379c759fc655ull},
        {"average", 1, 0, 0, 0, 0, 0, 1, 0, 0x29860e56d6cb0d64ull},
        {"maximum", 2, 0, 0, 0, 0, 0, 1, 0, 0x722fb99a99152b5cull},
        {"depth of maximum", 3, 0, 0, 1, 0, 0, 1, 0, 0xb60cec0445bf0534ull},
        {"illuminated", 4, 0, 0, 0, 0, 0, 1, 0, 0xfbfa1bb5471d72daull},
        {"trilinear lit, sparse", 0, 1, 0, 0, 0, 0, 1, 1, 0x90c4b9366e1c07ffull},
        {"trilinear lit, sparse, perspective, 4 threads", 0, 1, 0, 1, 0, 0, 4, 1, 0x7b61ea910287bb14ull},
        {"trilinear lit, sparse, shorts", 0, 1, 0, 0, 0, 1, 1, 1, 0xdf25ff68b27fad4cull},
        {"nearest lit, sparse", 0, 0, 0, 0, 0, 0, 1, 1, 0xd486249fadc165e6ull},
        {"nearest flat, sparse, perspective", 0, 0, 1, 1, 0, 0, 1, 1, 0x5a9bff759573361eull},
    };
    for (const Case& c : cases) {
        volume(c.shorts != 0, c.sparse != 0);
        kt::set_thread_count(c.threads);
        SwTestState s(131, 117);
        s.state.modes[3] = 3;
        s.state.modes[2] = c.flat ? 2 : 0;
        s.state.cmap = dmap_;
        s.state.object = &object_;
        s.state.ray_algo = c.algo;
        s.state.vox_interp = c.interp;
        s.state.fat_ray = c.fat;
        s.state.sfp_absorb = 0.5f;
        s.state.sfp_emit = 0.02f;
        s.state.lights[0].on = 1;
        s.state.lights[0].type = 0;
        s.state.lights[0].direction[0] = -0.3f;
        s.state.lights[0].direction[1] = -0.4f;
        s.state.lights[0].direction[2] = -0.866f;
        // A turn on every axis, so that rays cross cells on all three and ties are rare.
        const float m[4][4] = {{0.62f, 0.21f, 0.3f, 0}, {-0.25f, 0.58f, 0.27f, 0}, {-0.28f, -0.31f, 0.55f, 0}, {0.03f, -0.02f, 0, 1}};
        std::memcpy(s.state.comp_matrix, m, sizeof m);
        GDcamera cam;
        std::memset(static_cast<void*>(&cam), 0, sizeof cam);
        if (c.persp) {
            cam.perspec = 1;
            s.state.camera = &cam;
            s.state.comp_matrix[2][3] = -0.2f;
            s.state.comp_matrix[3][3] = 1.6f;
        }
        GDsw_volume(&geom_, &s.state);
        GDsw_volume_free(&geom_);
        // The sparse scenes are there for the rays that see nothing: make sure there are some.
        if (c.sparse) {
            EXPECT_GT(GDvol_last_stats().rays_skipped, 500) << c.what;
        }
        uint64_t h = 0xcbf29ce484222325ull;
        h = image_fnv(h, s.frame.data(), s.frame.size() * sizeof(uint32_t));
        // The depth as levels, as the fingerprints were taken.
        std::vector<uint16_t> levels;
        for (uint32_t d : s.depth) levels.push_back(static_cast<uint16_t>(GDsw_level_of(d)));
        h = image_fnv(h, levels.data(), levels.size() * sizeof(uint16_t));
        size_t lit = 0;
        for (uint32_t p : s.frame) lit += p != 0;
        EXPECT_GT(lit, 300u) << c.what;
        char got[32];
        std::snprintf(got, sizeof got, "0x%016llx", static_cast<unsigned long long>(h));
        EXPECT_EQ(h, c.sum) << c.what << ": checksum " << got;
    }
}

}  // namespace
