// The window or off-screen surface a view draws into. The renderers read it when they create
// their view and size their drawing; the window layer's handle object of the view fills it.
#pragma once

struct GDwindow_info {
    void* instance;  // module instance of the window; null off-screen
    void* window;    // the view's window, null off-screen
    void* draw_window;  // set by the renderer when it creates its view
    void* hdc;          // the drawing surface, set by the renderer
    int bits_per_pixel;   // 8 on an 8-bit screen, else 24; 24 off-screen
    int bytes_per_pixel;  // 1 or 3
    int ppi_x;            // pixels per inch; 0 off-screen
    int ppi_y;
    int offscreen;  // 1 when the view draws off-screen (kept once set)
    int x;          // client rectangle (0 when the window is gone); off-screen 0, 0 and the
    int y;          // handle's width and height, 512 by 512 by default
    int width;
    int height;
    int screen_width;  // in pixels, set by renderers that measure the screen
    int screen_height;
    int screen_width_mm;  // in millimetres (true scale)
    int screen_height_mm;
    // Off screen: the handle's width (bit 1) or height (bit 2) is not positive. The view then
    // draws and writes nothing until it is.
    int bad_size;
};
