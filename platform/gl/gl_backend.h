// What an OpenGL back end implements to plug in: it makes contexts (off screen, on a native
// window, or both), makes them current, and looks up OpenGL entry points for them. The EGL
// off-screen back end is built in; others are added with kt::gl::add_backend and then serve
// the contexts asked for through gl_context.h. Nothing above platform/gl sees a back end.
//
// Every context of the process shares display lists and texture objects with one hub context,
// made by the back end that makes the process's first context. A back end given that hub as
// `share` must share with it or fail with a reason; a context that silently shared nothing
// would replay lists and bind textures it cannot see.
//
// Main thread only, like the rest of platform/gl.
#pragma once

#include <string>

#include "platform/gl/gl_context.h"

namespace kt::gl {

class Backend;

// A context as the driver knows it, so that a back end on the same API can share with a
// context another back end made (both EGL: the same EGLDisplay, the EGLContext to share).
struct NativeContext {
    const char* api;  // "EGL", "GLX", ...; compared as text
    void* display;    // EGLDisplay, Display*, ...
    void* context;    // EGLContext, GLXContext, ...
};

}  // namespace kt::gl

// The base of every back end's context; gl_context.h hands it out as an opaque pointer.
struct KTglContext {
    KTglContext() = default;
    KTglContext(const KTglContext&) = delete;
    KTglContext& operator=(const KTglContext&) = delete;
    // Frees the surface and the context; never called while current (released first).
    virtual ~KTglContext() = default;

    virtual bool make_current(std::string& why) = 0;
    // A surface of the new size; `current` says the context is current and must stay so.
    virtual bool resize(int width, int height, bool current, std::string& why) = 0;
    // Shows a double-buffered window's drawing; single-buffered surfaces glFlush.
    virtual bool swap() = 0;
    virtual bool describe(KTglSurfaceInfo& info) const = 0;
    virtual kt::gl::NativeContext native() const = 0;

    kt::gl::Backend* backend = nullptr;  // set by the registry when the context is made
};

namespace kt::gl {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    // Whether it makes contexts on a native window (desc.window: the window system's handle,
    // desc.double_buffer and desc.stereo as asked) and contexts of off-screen views. Either
    // way it makes the 1 x 1 off-screen context that serves as the hub when it comes first.
    virtual bool windows() const = 0;
    virtual bool offscreen() const = 0;
    // A context for desc (width and height already at least 1) sharing lists and textures
    // with `share` (null only for the hub), or null and the reason in `why`.
    virtual KTglContext* create(const KTglSurfaceDesc& desc, const KTglContext* share,
                                std::string& why) = 0;
    // No context of this back end current on the thread any more.
    virtual void release_current() = 0;
    // An OpenGL function or extension for this back end's contexts, null when there is none.
    virtual void* proc_address(const char* name) = 0;
};

// Adds a back end (kept, not owned); for each kind of surface the one that made the hub is
// preferred when it makes that kind, otherwise the one added last that does.
void add_backend(Backend& backend);
// Takes a back end out again; refused (false) while a context it made lives, the hub included.
bool remove_backend(Backend& backend);

}  // namespace kt::gl
