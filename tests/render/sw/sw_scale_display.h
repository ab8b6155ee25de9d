// A palette for SwTestState's view, for tests of the image code: the display's bytes per pixel,
// pseudo or true colour, and channel tables (identity unless a test changes them).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/gd/palette/pal.h"
#include "tests/render/sw/sw_test_util.h"

struct SwScaleDisplay {
    PALvirt pal{};
    PALinfo info{};
    GDview* view;

    SwScaleDisplay(SwTestState& s, int bytes_per_pixel, int mode) : view(&s.view) {
        info.valid = 1;
        info.bytes_per_pixel = bytes_per_pixel;
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) info.gamma_tables[c][v] = v;
        pal.mode = pal.visual = mode;
        pal.depth = bytes_per_pixel == 1 ? 8 : 24;
        pal.info = &info;
        s.view.virtpal = &pal;
    }
    // The view must not keep the palette past this scope.
    ~SwScaleDisplay() {
        if (view->virtpal == &pal) view->virtpal = nullptr;
    }
    SwScaleDisplay(const SwScaleDisplay&) = delete;
    SwScaleDisplay& operator=(const SwScaleDisplay&) = delete;
};

// A buffer the image code handed out (std::malloc), released at the end of the scope.
struct SwFreed {
    void* p = nullptr;
    SwFreed() = default;
    explicit SwFreed(void* q) : p(q) {}
    ~SwFreed() { std::free(p); }
    SwFreed(const SwFreed&) = delete;
    SwFreed& operator=(const SwFreed&) = delete;
};
