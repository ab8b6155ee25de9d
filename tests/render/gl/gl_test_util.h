// An OpenGL render state without a view object, for tests of the drawing routines: an
// off-screen context of W x H pixels made current, a zeroed view and render state with the
// renderer's record, identity matrices, colour white. Tests that need OpenGL start with
// KT_REQUIRE_GL(), which skips them (with the reason) only when no context can be made at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
#include "platform/gl/gl_dispatch.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_view.h"
#include "src/render/gl/gl_internal.h"

#define KT_REQUIRE_GL()                                                                \
    do {                                                                               \
        if (!KTgl_offscreen_available())                                               \
            GTEST_SKIP() << "no OpenGL context can be made here: " << KTgl_last_error(); \
    } while (0)

struct GlTestState {
    GDview view;
    GDstate state;
    GDglState gl;
    KTglContext* context = nullptr;
    int width;
    int height;

    GlTestState(int w, int h) : width(w), height(h) {
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        std::memset(static_cast<void*>(&gl), 0, sizeof gl);
        view.id = OMnull_obj;
        view.state = &state;
        state.view = &view;
        state.width = w;
        state.height = h;
        state.priv = &gl;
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
        for (int i = 0; i < 16; i += 5) gl.projection[i] = gl.loaded_projection[i] = 1.0f;
        state.camera_dim = 3;
        state.line_width = 1;
        state.subdiv = 8;
        state.modes[0] = state.modes[1] = state.modes[2] = state.modes[3] = state.modes[4] = 1;
        const KTglSurfaceDesc desc{w, h, 1, 0, 0, nullptr};
        context = KTgl_context_create(&desc, GDgl_hub);
        if (context && KTgl_context_make_current(context)) {
            gl.context = context;
            glViewport(0, 0, w, h);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glClearColor(0, 0, 0, 1);
            glClearDepth(1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
        }
    }
    ~GlTestState() {
        std::free(gl.read_back);
        KTgl_context_destroy(context);
    }
    GlTestState(const GlTestState&) = delete;
    GlTestState& operator=(const GlTestState&) = delete;

    bool ok() const { return context != nullptr; }

    // R, G, B, A bytes of the whole surface, rows from the bottom (as OpenGL reads them).
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
        glFinish();
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // One pixel, x from the left and y from the bottom: 0xRRGGBB.
    uint32_t rgb(int x, int y) const {
        uint8_t p[4] = {};
        glFinish();
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    // Pixels that are not black.
    int lit_count() const {
        const std::vector<uint8_t> px = read();
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] || px[i + 1] || px[i + 2]) ++n;
        return n;
    }
};
