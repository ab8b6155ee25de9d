/*
 * Passes questions about an opaque window pointer to one process-wide table of callbacks, and
 * falls back to fixed answers when the window, the table or a callback is lacking. News of a
 * finished picture goes the other way, through a separate hook that stays installed when the table
 * is replaced.
 */
#include "platform/gd/window.h"

#include "platform/gd/palette.h"

namespace {

GDwindow_queries g_queries{};
void (*g_drawn)(void* window, void* surface) = nullptr;

}  // namespace

void GDset_window_queries(const GDwindow_queries* queries) {
    g_queries = queries ? *queries : GDwindow_queries{};
}

int GDwindow_exists(void* window) {
    return window && g_queries.is_window && g_queries.is_window(window) ? 1 : 0;
}

int GDwindow_client_rect(void* window, int* x, int* y, int* width, int* height) {
    int r[4] = {0, 0, 0, 0};
    const int ok = GDwindow_exists(window) && g_queries.client_rect &&
                   g_queries.client_rect(window, &r[0], &r[1], &r[2], &r[3]) == 1;
    // A callback that fails may already have filled some of r, so all four are zeroed before they
    // reach the caller.
    if (!ok) r[0] = r[1] = r[2] = r[3] = 0;
    if (x) *x = r[0];
    if (y) *y = r[1];
    if (width) *width = r[2];
    if (height) *height = r[3];
    return ok ? 1 : 0;
}

int GDwindow_device_caps(void* window, int* bits_per_pixel, int* ppi_x, int* ppi_y) {
    int bits = GDscreen_bits_per_pixel(), px = 0, py = 0;
    // Needs only a non-null pointer, not GDwindow_exists, so the callback itself decides about a
    // window that is gone.
    const int ok = window && g_queries.device_caps &&
                   g_queries.device_caps(window, &bits, &px, &py) == 1;
    if (!ok) {
        bits = GDscreen_bits_per_pixel();
        px = py = 0;
    }
    if (bits_per_pixel) *bits_per_pixel = bits;
    if (ppi_x) *ppi_x = px;
    if (ppi_y) *ppi_y = py;
    return ok ? 1 : 0;
}

void* GDwindow_instance(void* window) {
    return window && g_queries.instance ? g_queries.instance(window) : nullptr;
}

void* GDwindow_surface(void* window) {
    return GDwindow_exists(window) && g_queries.surface ? g_queries.surface(window) : nullptr;
}

void GDset_window_drawn_hook(void (*drawn)(void* window, void* surface)) { g_drawn = drawn; }

void GDwindow_drawn(void* window, void* surface) {
    if (window && g_drawn) g_drawn(window, surface);
}
