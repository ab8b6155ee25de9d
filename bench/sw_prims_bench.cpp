// The front half of the software renderer's triangle path: a million small lit triangles with
// node colours and normals, as strips, through GDsw_polytri into a 1024 x 1024 render state.
// Reports triangles per second (items per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kSize = 1024;

struct PrimsBenchState {
    GDview view;
    GDstate state;
    GDswState sw;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> depth;
    PrimsBenchState() : frame(kSize * kSize), depth(kSize * kSize) {
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        std::memset(static_cast<void*>(&sw), 0, sizeof sw);
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.width = kSize;
        state.height = kSize;
        state.priv = &sw;
        state.cmap = OMnull_obj;
        for (int k = 0; k < 3; ++k) state.color[k] = 1.0f;
        state.material[0] = 0.3f;
        state.material[1] = 0.7f;
        for (int i = 0; i < 4; ++i) state.comp_matrix[i][i] = 1.0f;
        state.camera_dim = 3;
        state.line_width = 1;
        state.modes[2] = 4;  // smooth and lit (2 is unlit, 3 flat)
        sw.camera.tag = GD_SW_CAMERA_TAG;
        sw.camera.view_dir[2] = 1.0f;
        for (float& a : sw.ambient) a = 1.0f;
        // Lighting takes its directional lights from the state's lights on every call.
        GDstate_light& light = state.lights[0];
        light.on = 1;
        light.type = 0;
        light.color[0] = light.color[1] = light.color[2] = 1.0f;
        light.direction[2] = 1.0f;
        sw.frame = frame.data();
        sw.depth = depth.data();
        sw.fb_count = kSize * kSize;
    }
};

// Rows of strips across the view: each row one record of 2 x columns vertices, triangles of
// about 4 x 4 pixels.
struct StripSet {
    std::vector<float> verts, normals, colours;
    std::vector<GDgeom> records;
    int64_t triangles = 0;
    StripSet(int rows, int columns) {
        const int per_row = 2 * columns;
        verts.reserve(static_cast<size_t>(rows) * per_row * 3);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                for (int k = 0; k < 2; ++k) {
                    const float x = -0.99f + 1.98f * c / (columns - 1);
                    const float y = -0.99f + 1.98f * (r + k) / rows;
                    verts.insert(verts.end(), {x, y, 0.1f * x});
                    normals.insert(normals.end(), {0.0f, 0.1f, 1.0f});
                    colours.insert(colours.end(), {0.5f + 0.5f * x, 0.5f, 0.5f - 0.5f * y});
                }
        records.resize(rows);
        std::memset(static_cast<void*>(records.data()), 0, sizeof(GDgeom) * rows);
        for (int r = 0; r < rows; ++r) {
            GDgeom& g = records[r];
            const size_t first = static_cast<size_t>(r) * per_row;
            g.type = GD_PRIM_POLYTRI;
            g.ngeoms = rows;
            g.nspace = 3;
            g.nverts = per_row;
            g.verts.data = verts.data() + 3 * first;
            g.normals.data = normals.data() + 3 * first;
            g.colors.data = colours.data() + 3 * first;
            triangles += per_row - 2;
        }
    }
};

void BM_SwPolytriLitNodeColoured(benchmark::State& st) {
    PrimsBenchState s;
    StripSet set(256, 1954);  // about a million triangles
    for (auto _ : st) {
        GDsw_polytri(set.records.data(), &s.state);
        benchmark::DoNotOptimize(s.frame.data());
    }
    // A lit mesh, not a black one: the light must have reached the pixels.
    if (s.frame[static_cast<size_t>(kSize / 2) * kSize + kSize / 2] == 0)
        st.SkipWithError("the mesh was drawn black: no light reached it");
    st.SetItemsProcessed(st.iterations() * set.triangles);
    st.counters["triangles"] = static_cast<double>(set.triangles);
}
BENCHMARK(BM_SwPolytriLitNodeColoured)->Unit(benchmark::kMillisecond);

}  // namespace
