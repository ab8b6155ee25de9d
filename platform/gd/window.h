// The windows the graphics display draws into, as the window layer describes them. A view's
// "handle" object carries an opaque window value; the window layer installs the queries below
// so that the scene core can ask whether that window still exists, how large its client area
// is and what its drawing surface can do. Without a window layer (no display) no window exists,
// and views draw off screen.
#pragma once

struct GDwindow_queries {
    // 1 while the window exists.
    int (*is_window)(void* window);
    // The client rectangle → 1, 0 when it cannot be had.
    int (*client_rect)(void* window, int* x, int* y, int* width, int* height);
    // Bits per pixel of the window's drawing surface and its pixels per inch → 1, 0 when none.
    int (*device_caps)(void* window, int* bits_per_pixel, int* ppi_x, int* ppi_y);
    // The module instance of the window (null when none).
    void* (*instance)(void* window);
    // The drawing surface the window layer keeps for the window's pixels (what a renderer that
    // draws in memory draws into), null when it keeps none.
    void* (*surface)(void* window);
};

// Installs the window layer's queries (copied); null goes back to having no window layer.
void GDset_window_queries(const GDwindow_queries* queries);

int GDwindow_exists(void* window);
// 0, 0, 0, 0 for a window that is gone or when there is no window layer → 1 when read.
int GDwindow_client_rect(void* window, int* x, int* y, int* width, int* height);
// Without an answer: the screen's depth (GDscreen_bits_per_pixel) and 0 pixels per inch.
int GDwindow_device_caps(void* window, int* bits_per_pixel, int* ppi_x, int* ppi_y);
void* GDwindow_instance(void* window);
// Null for a window that is gone, without a surface or without a window layer.
void* GDwindow_surface(void* window);

// A window whose drawing surface is memory (a renderer that draws without the window system)
// shows what was drawn only once the window layer knows: the scene core calls GDwindow_drawn
// after each finished picture of a view on a window, with the surface the renderer drew on (the
// "hdc" it took from the window's handle; null when it drew on the window by other means, as an
// OpenGL context does), and the window layer's hook (null: none) shows that picture.
void GDset_window_drawn_hook(void (*drawn)(void* window, void* surface));
void GDwindow_drawn(void* window, void* surface);
