// OpenGL contexts on windows: the window back end of the context layer (gl_backend.h). It draws
// with EGL on the X11 window of a Qt widget, and makes off-screen contexts (the hub among them)
// on the same EGL display, so that every context of the process shares display lists and
// textures whichever surface it draws on. The widget layer adds it at start-up, before the first
// context is made; nothing else needs to know it is there.
//
// The window of a surface (KTglSurfaceDesc::window) is the QWidget a view draws in, the
// "window" value of the view's handle (platform/gd/view_handle.h). Main thread only (the
// display's preparation keeps its own thread to itself).
#pragma once

#include <string>

namespace kt::gl {

class Backend;

// The back end itself (made on first use, kept for the process's life).
Backend& window_backend();

// Adds the window back end to the context layer. False and the reason when OpenGL cannot draw
// on this application's windows (no X11 application), which a window's context then reports
// too (the back end is added all the same, so that a view asking for one is told why it
// cannot have it rather than that the build has none); true otherwise. Its EGL display is
// prepared on a thread of its own from the first question about off-screen contexts on; a
// display that then fails is told by the first context.
bool add_window_backend(std::string& why);

// Holds back that preparation, for a start that has nothing to draw yet: the questions about
// off-screen contexts do not begin it (and are answered as while it is under way), the first
// context does, and so does release_window_preparation(). Without a hold the driver's start
// competes with the program's own for the processor, before any picture needs it.
void hold_window_preparation();
void release_window_preparation();

}  // namespace kt::gl
