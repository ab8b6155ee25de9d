// The "handle" of a view: the values through which the widget layer tells the graphics display
// and its renderers about the window a view draws in. The widget layer writes them (the window
// base when it binds a window to its object, at each resize and around each paint; a render
// view off screen); the scene core reads them into the view's window information
// (GDwindow_info), which is all a renderer sees. Each is a sub-object of the view's "handle"
// group (UIwinHandle):
//
//   "window"  pointer: the QWidget the view draws in, a native child window of its own. It is
//             the window value that every query of window.h takes and that the OpenGL window
//             back end draws on (platform/gl_window); nothing outside the widget layer and that
//             back end looks behind it. Off screen it holds GDhandle_offscreen_window, which
//             names no window.
//   "widget"  pointer: the same widget (a dynamic window registers it with the event loop).
//   "event"   int: 1 after the window is bound to the object, 2 after each resize, 3 while it
//             paints; the view reacts when the object manager runs its notifications.
//   "hdc"     pointer: while the window paints ("event" 3), the raster drawing context (RSdc,
//             platform/raster) of the window's picture, into which the software renderer draws
//             and which the widget then shows; null at any other time. An OpenGL view draws on
//             the window itself and takes no "hdc".
//   "offScreen", "width", "height"  int: off screen only, the flag and the size of the view's
//             drawing surface (declared in the handle by the render view that writes them).
//
// A window that OpenGL draws on is never painted by Qt: its widget paints on screen
// (Qt::WA_PaintOnScreen, WA_NativeWindow, WA_NoSystemBackground) and gives no paint engine, so
// that Qt's backing store never covers the view's picture.
#pragma once

#include <cstdint>

inline constexpr const char* kGDhandle_window = "window";
inline constexpr const char* kGDhandle_widget = "widget";
inline constexpr const char* kGDhandle_event = "event";
inline constexpr const char* kGDhandle_hdc = "hdc";
inline constexpr const char* kGDhandle_offscreen = "offScreen";
inline constexpr const char* kGDhandle_width = "width";
inline constexpr const char* kGDhandle_height = "height";

// The values of "event".
enum GDhandle_event : int {
    GD_HANDLE_BOUND = 1,
    GD_HANDLE_RESIZED = 2,
    GD_HANDLE_PAINT = 3,
};

// "window" and "widget" of an off-screen view: the pointer value 1, which is no window.
inline void* GDhandle_offscreen_window() { return reinterpret_cast<void*>(uintptr_t{1}); }
