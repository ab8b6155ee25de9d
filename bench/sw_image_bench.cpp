// Image scaling into true-colour display pixels: a 4096 x 4096 ARGB image halved (all of it
// visible) and enlarged 2.5 times (a 2048 x 2048 part of it visible), by smooth interpolation
// and by point sampling. Reports output megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kSource = 4096;
constexpr int kVisible = 2048;

// The view, state and palette records point at one another inside the same object, so a copy would
// still refer to the original's members.
struct ScaleBench {
    GDview view;
    GDstate state;
    PALvirt pal{};
    PALinfo info{};
    std::vector<uint8_t> argb;
    std::vector<uint8_t> out;

    ScaleBench() : argb(static_cast<size_t>(kSource) * kSource * 4), out(static_cast<size_t>(kVisible) * kVisible * 3) {
        // Clearing has to come before the links below are set, or it would wipe them.
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        view.state = &state;
        state.view = &view;
        state.cmap = OMnull_obj;
        info.bytes_per_pixel = 4;
        // Identity tables: each channel value 0 to 255 maps to itself.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) info.gamma_tables[c][v] = v;
        pal.mode = PAL_MODE_TRUE;
        pal.info = &info;
        view.virtpal = &pal;
        // A smooth pattern with detail in every channel.
        for (size_t i = 0; i < argb.size() / 4; ++i) {
            // The byte casts below keep the low eight bits, so the ramps repeat every 256 pixels:
            // x = 300 stores 44. Byte 0 of each pixel stays zero from the vector's initialisation.
            const auto x = static_cast<uint32_t>(i % kSource), y = static_cast<uint32_t>(i / kSource);
            argb[4 * i + 1] = static_cast<uint8_t>(x);
            argb[4 * i + 2] = static_cast<uint8_t>(y);
            argb[4 * i + 3] = static_cast<uint8_t>((x ^ y) >> 3);
        }
    }
};

// Built on the first call and shared by all the runs, so the 64 MiB source is filled once, outside
// the timed loop.
ScaleBench& fixture() {
    static ScaleBench b;
    return b;
}

// args: interpolation type, destination size
void BM_SwImageScaleArgb(benchmark::State& st) {
    ScaleBench& b = fixture();
    b.state.interp_type = static_cast<int>(st.range(0));
    const int d = static_cast<int>(st.range(1));
    // Centres the visible window in an enlarged image: d = 10240 gives first = 4096 and a window
    // from 4096 to 6144, while d = 2048 starts at 0.
    const int first = d > kVisible ? (d - kVisible) / 2 : 0;
    const int visible = d > kVisible ? kVisible : d;
    for (auto _ : st) {
        // Passed by address, so they are set afresh for each pass.
        uint8_t* buf = b.out.data();
        int stride = visible, flag = 1;
        GDimage_place place{0, 0, first, first + visible, first, first + visible};
        const GDswImageSource source{b.argb.data(), 4, 1, kSource, kSource, d, d};
        const int ok = GDsw_image_scale(&b.state, source, &place, &buf, &stride, &flag);
        if (!ok || flag != 1) st.SkipWithError("scaling produced no display pixels");
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
    // Counts visible output pixels, not source pixels: both sizes yield 2048 x 2048, about 4.19
    // megapixels a pass, so their rates compare directly.
    st.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(visible) * visible * static_cast<double>(st.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}
// The enlarged size multiplies before dividing, 20480 / 2 = 10240; 5 / 2 on its own would truncate
// to 2.
BENCHMARK(BM_SwImageScaleArgb)
    ->ArgNames({"interp", "size"})
    ->Args({4, kSource / 2})
    ->Args({0, kSource / 2})
    ->Args({4, kSource * 5 / 2})
    ->Args({0, kSource * 5 / 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
