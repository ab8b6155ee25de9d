// What the EGL back ends share (the off-screen one here, the window one in gl_window): the text
// of an EGL error and the pixel-buffer configuration both draw into. Only EGL code includes it.
#pragma once

#include <EGL/egl.h>

#include <string>

// "EGL error 0x3009" for a code from eglGetError.
std::string KTegl_error_text(EGLint code);

// The configuration of the display's pixel buffers: 8-bit colour and alpha, a 24-bit depth
// buffer, desktop OpenGL → true; false when the display has none.
bool KTegl_pbuffer_config(EGLDisplay display, EGLConfig* config);
