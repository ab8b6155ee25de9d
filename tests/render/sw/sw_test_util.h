// A software render state without a view object: a zeroed view and render state of W x H
// pixels with the renderer's record and cleared frame and depth buffers, for tests of the
// drawing routines. Colour white, material (0.3, 0.7, 0.0, 0), no lights, identity matrices.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/sw/sw_internal.h"

struct SwTestState {
    GDview view;
    GDstate state;
    GDswState sw;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> depth;  // as the renderer stores it: levels x 256
    int width;
    int height;

    SwTestState(int w, int h) : frame(static_cast<size_t>(w) * h), depth(static_cast<size_t>(w) * h),
                                width(w), height(h) {
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        std::memset(static_cast<void*>(&sw), 0, sizeof sw);
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.width = w;
        state.height = h;
        state.priv = &sw;
        state.cmap = OMnull_obj;
        for (int k = 0; k < 3; ++k) state.color[k] = 1.0f;
        state.material[0] = 0.3f;
        state.material[1] = 0.7f;
        for (int i = 0; i < 4; ++i) {
            state.view_matrix[i][i] = 1.0f;
            state.obj_matrix[i][i] = 1.0f;
            state.comp_matrix[i][i] = 1.0f;
            state.texture_matrix[i][i] = 1.0f;
        }
        state.camera_dim = 3;
        state.line_width = 1;
        sw.camera.tag = GD_SW_CAMERA_TAG;
        sw.camera.view_dir[2] = 1.0f;
        for (int k = 0; k < 3; ++k) sw.ambient[k] = 1.0f;
        sw.frame = frame.data();
        sw.depth = depth.data();
        sw.fb_count = w * h;
    }
    ~SwTestState() { GDsw_free_gather(&sw); }
    SwTestState(const SwTestState&) = delete;
    SwTestState& operator=(const SwTestState&) = delete;

    uint32_t pixel(int x, int y) const { return frame[static_cast<size_t>(y) * width + x]; }
    // The depth level at a pixel.
    uint32_t z(int x, int y) const { return GDsw_level_of(depth[static_cast<size_t>(y) * width + x]); }
    // Every pixel's depth set to a level.
    void fill_level(uint32_t level) { std::fill(depth.begin(), depth.end(), GDsw_level_stored(level)); }
    // The red, green, blue bytes of a frame-buffer pixel.
    static int red(uint32_t p) { return (p >> 8) & 255; }
    static int green(uint32_t p) { return (p >> 16) & 255; }
    static int blue(uint32_t p) { return (p >> 24) & 255; }
    // The pixels whose value is not zero, as "x,y" pairs in row order, for exact-set checks.
    std::vector<std::pair<int, int>> lit() const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixel(x, y)) out.emplace_back(x, y);
        return out;
    }
};
