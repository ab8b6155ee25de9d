// The software rasteriser's triangle rate: about a million small lit, node-coloured triangles
// in strips across a 1024 x 1024 frame, drawn straight through the strip entry (projection,
// lighting, colour conversion, set-up and Z-buffered scan conversion) on one core. The goal is
// 20 M triangles per second through primitives and rasteriser together; "tris_per_s" is the
// rasteriser's share. A second run draws the same mesh flat (one colour per facet), a third
// with larger triangles, where the span loop dominates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kSwRasterSize = 1024;

// A render state of its own with the renderer's record and 1024 x 1024 buffers.
struct Target {
    GDview view;
    GDstate state;
    GDswState sw;
    GDstate_light light;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> depth;

    Target() : frame(size_t(kSwRasterSize) * kSwRasterSize), depth(size_t(kSwRasterSize) * kSwRasterSize) {
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        std::memset(static_cast<void*>(&sw), 0, sizeof sw);
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.width = state.height = kSwRasterSize;
        state.priv = &sw;
        state.cmap = OMnull_obj;
        for (int k = 0; k < 3; ++k) state.color[k] = 1.0f;
        state.material[0] = 0.3f;
        state.material[1] = 0.7f;
        for (int i = 0; i < 4; ++i) {
            state.view_matrix[i][i] = state.obj_matrix[i][i] = 1.0f;
            state.comp_matrix[i][i] = state.texture_matrix[i][i] = 1.0f;
        }
        state.camera_dim = 3;
        state.line_width = 1;
        GDstate_light& l = state.lights[0];
        l.on = 1;
        l.type = 0;
        l.color[0] = l.color[1] = l.color[2] = 1.0f;
        l.direction[2] = 1.0f;
        sw.camera.tag = GD_SW_CAMERA_TAG;
        for (int k = 0; k < 3; ++k) {
            sw.camera.rotation[k][k] = 1.0f;
            sw.ambient[k] = 1.0f;
        }
        sw.camera.view_dir[2] = 1.0f;
        sw.frame = frame.data();
        sw.depth = depth.data();
        sw.fb_count = kSwRasterSize * kSwRasterSize;
    }
};

// A grid of n x n quads over the frame as n strips of 2 (n + 1) vertices: clip-space and object
// coordinates, normals of a gentle bump, colours varying over the grid.
struct Mesh {
    int n;
    int strip_len;
    std::vector<float> verts, hverts, normals, colours;

    explicit Mesh(int quads) : n(quads), strip_len(2 * (quads + 1)) {
        for (int row = 0; row < n; ++row)
            for (int col = 0; col <= n; ++col)
                for (int k = 0; k < 2; ++k) {
                    float u = -0.999f + 1.998f * col / n;
                    float v = -0.999f + 1.998f * (row + k) / n;
                    float z = 0.1f * std::sin(3 * u) * std::cos(3 * v);
                    verts.insert(verts.end(), {u, v, z});
                    hverts.insert(hverts.end(), {u, v, z, 1.0f});
                    float nx = -0.3f * std::cos(3 * u) * std::cos(3 * v);
                    float ny = 0.3f * std::sin(3 * u) * std::sin(3 * v);
                    float len = std::sqrt(nx * nx + ny * ny + 1);
                    normals.insert(normals.end(), {nx / len, ny / len, 1 / len});
                    colours.insert(colours.end(), {0.5f + 0.5f * u, 0.5f + 0.5f * v, 0.6f});
                }
    }
    int64_t triangles() const { return int64_t(n) * 2 * n; }
};

void run(benchmark::State& st, int quads, bool flat) {
    Target t;
    Mesh m(quads);
    t.state.modes[2] = flat ? 3 : 4;
    for (auto _ : st) {
        for (int s = 0; s < m.n; ++s) {
            size_t v = size_t(s) * m.strip_len;
            GDsw_draw_strip(&t.state, m.strip_len, m.verts.data() + 3 * v,
                            m.hverts.data() + 4 * v, m.normals.data() + 3 * v, nullptr,
                            m.colours.data() + 3 * v, nullptr, nullptr, nullptr, nullptr, 0);
        }
        benchmark::DoNotOptimize(t.frame.data());
        benchmark::ClobberMemory();
    }
    st.counters["tris_per_s"] = benchmark::Counter(static_cast<double>(m.triangles()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    st.counters["triangles"] = static_cast<double>(m.triangles());
}

void BM_SwRasterLitNodeColoured(benchmark::State& st) {
    run(st, 708, false);  // 1,002,528 triangles of about 1 pixel
}
BENCHMARK(BM_SwRasterLitNodeColoured)->Unit(benchmark::kMillisecond);

void BM_SwRasterLitFlat(benchmark::State& st) {
    run(st, 708, true);
}
BENCHMARK(BM_SwRasterLitFlat)->Unit(benchmark::kMillisecond);

void BM_SwRasterLitNodeColouredLarger(benchmark::State& st) {
    run(st, 128, false);  // 32,768 triangles of about 32 pixels
}
BENCHMARK(BM_SwRasterLitNodeColouredLarger)->Unit(benchmark::kMillisecond);

}  // namespace
