// The frame buffer into the display bitmap: three bytes per pixel through the palette
// information's channel table on a true-colour display, or an index into the colour cube of
// the system palette on an 8-bit display, with error diffusion so that smooth shading survives
// a few levels per channel.
#include <cstdint>
#include <cstdlib>

#include "platform/base/thread_pool.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kMaxCube = 6;

// The colour-cube tables of the last cube size, shared by all views.
struct CubeTables {
    int n = 0;
    uint8_t level[256];
    int intensity[kMaxCube];
    int red[kMaxCube];
    int green[kMaxCube];
};

CubeTables& cube() {
    static CubeTables t;
    return t;
}

int clamp_byte(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace

void GDsw_cube_tables(int n) {
    // The per-level tables hold six levels; a cube needs at least two.
    if (n < 2) n = 2;
    if (n > kMaxCube) n = kMaxCube;
    CubeTables& t = cube();
    const float inv255 = 1.0f / 255.0f;
    for (int v = 0; v < 256; ++v)
        t.level[v] = static_cast<uint8_t>(
            static_cast<int>(static_cast<float>(v) * inv255 * static_cast<float>(n - 1) + 0.5f));
    const float step = 255.0f / static_cast<float>(n - 1);
    for (int j = 0; j < kMaxCube; ++j) {
        t.intensity[j] = j < n ? static_cast<int>(static_cast<float>(j) * step) : 255;
        t.red[j] = j * n * n;
        t.green[j] = j * n;
    }
    t.n = n;
}

void GDsw_fb_error_diffuse(PALvirt* palette, const uint32_t* frame, int width, int height,
                           uint8_t* bits, int row_length) {
    if (!frame || !bits || width <= 0 || height <= 0 || row_length < width) return;
    int n = palette && palette->cube_size >= 2 ? palette->cube_size : kMaxCube;
    if (palette) {
        int effective = 0;
        if (PALvirt_get_cube_size(palette, &effective) == 1 && effective >= 2) n = effective;
    }
    if (n > kMaxCube) n = kMaxCube;
    if (cube().n != n) GDsw_cube_tables(n);
    const CubeTables& t = cube();
    const int base = palette && palette->info ? palette->info->first_free : PAL_FIRST_FREE;

    // Three error rows of width + 1; a missing row diffuses nothing rather than writing
    // through it.
    int* rows = static_cast<int*>(std::calloc(3 * (static_cast<size_t>(width) + 1), sizeof(int)));
    if (!rows) return;
    int* err[3] = {rows, rows + (width + 1), rows + 2 * (width + 1)};
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = frame + static_cast<size_t>(y) * width;
        // Bottom-up: the frame's top row is the bitmap's last.
        uint8_t* dst = bits + static_cast<size_t>(height - 1 - y) * row_length;
        int left[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const uint32_t p = src[x];
            if (p == 0) {
                dst[x] = 0;
                for (int c = 0; c < 3; ++c) err[c][x + 1] = 0;
                continue;
            }
            const int v[3] = {static_cast<int>((p >> 8) & 255), static_cast<int>((p >> 16) & 255),
                              static_cast<int>((p >> 24) & 255)};
            int level[3];
            for (int c = 0; c < 3; ++c) {
                const int vv = clamp_byte(v[c] + ((2 * left[c] + err[c][x + 1]) >> 2));
                level[c] = t.level[vv];
                const int e = vv - t.intensity[level[c]];
                err[c][x] += e;
                err[c][x + 1] = e;
                left[c] = e;
            }
            dst[x] = static_cast<uint8_t>(base + t.red[level[0]] + t.green[level[1]] + level[2]);
        }
    }
    std::free(rows);
}

void GDsw_fb_to_display(GDrender_view* view, const uint32_t* frame, int width, int height,
                        uint8_t* bits, int row_length) {
    if (!view || !frame || !bits || width <= 0 || height <= 0 || row_length < width) return;
    PALvirt* vp = view->virtpal;
    if (vp && vp->depth == 8) {
        GDsw_fb_error_diffuse(vp, frame, width, height, bits, row_length);
        return;
    }
    // True colour: blue, green, red bytes through the channel table (the identity without
    // palette information).
    const int* table = vp && vp->info ? vp->info->gamma_tables[0] : nullptr;
    const size_t stride = static_cast<size_t>(row_length) * 3;
    // Each stored row is padded to 4 bytes in the bitmap; row_length is in pixels already
    // rounded to 4, so 3 * row_length is a multiple of 4.
    auto rows = [&](int64_t first, int64_t end) {
        for (int y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
            const uint32_t* src = frame + static_cast<size_t>(y) * width;
            uint8_t* dst = bits + static_cast<size_t>(height - 1 - y) * stride;
            if (table) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = src[x];
                    dst[3 * x] = static_cast<uint8_t>(table[(p >> 24) & 255]);
                    dst[3 * x + 1] = static_cast<uint8_t>(table[(p >> 16) & 255]);
                    dst[3 * x + 2] = static_cast<uint8_t>(table[(p >> 8) & 255]);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = src[x];
                    dst[3 * x] = static_cast<uint8_t>(p >> 24);
                    dst[3 * x + 1] = static_cast<uint8_t>(p >> 16);
                    dst[3 * x + 2] = static_cast<uint8_t>(p >> 8);
                }
            }
        }
    };
    // Every row on its own: a large frame goes to the pool in bands of rows, as it is done at
    // the end of every frame while the other cores would wait.
    if (int64_t{width} * height < kFbBandedFrom || kt::thread_count() < 2)
        rows(0, height);
    else
        kt::parallel_for(int64_t{0}, int64_t{height}, kFbBandRows,
                         [&](int64_t y0, int64_t y1, int) { rows(y0, y1); });
}
