// OpenGL contexts behind one interface. A context draws into a surface of its own: off screen
// a pixel buffer of the requested size (EGL on Mesa, which needs neither a display nor a GPU);
// a window back end that draws into a widget's surface plugs in beside it (KTglBackend below)
// when the widget layer exists. Every context made after the first may share display lists
// and texture objects with an earlier one.
//
// Main thread only. Failures report nothing themselves: they return null or 0 and leave a
// readable reason in KTgl_last_error().
#pragma once

struct KTglContext;

struct KTglSurfaceDesc {
    int width;          // pixels; 0 or less is taken as 1
    int height;
    int offscreen;      // 1: a pixel buffer; 0: a window (needs a window back end)
    int double_buffer;  // windows only; off-screen surfaces are single-buffered
    int stereo;         // windows only
    void* window;       // the window back end's window, null off screen
};

// What a context's surface turned out to be.
struct KTglSurfaceInfo {
    int width;
    int height;
    int red_bits, green_bits, blue_bits, alpha_bits;
    int depth_bits;
    int double_buffer;
    int stereo;
};

// One back end: the EGL one is built in; a window back end registers itself with
// KTgl_set_window_backend and then serves the contexts whose desc has offscreen 0.
struct KTglBackend {
    const char* name;
    KTglContext* (*create)(const KTglSurfaceDesc* desc, KTglContext* share);
    int (*make_current)(KTglContext* ctx);
    void (*release_current)();
    int (*resize)(KTglContext* ctx, int width, int height);
    int (*swap)(KTglContext* ctx);
    void (*destroy)(KTglContext* ctx);
    int (*describe)(const KTglContext* ctx, KTglSurfaceInfo* info);
};
void KTgl_set_window_backend(const KTglBackend* backend);

// 1 when an off-screen context can be made in this process (tried once, then remembered);
// otherwise 0 and the reason in KTgl_last_error(). Off-screen contexts ask for a compatibility
// profile: display lists, fixed-function state and immediate mode are what the renderer uses.
int KTgl_offscreen_available();

KTglContext* KTgl_context_create(const KTglSurfaceDesc* desc, KTglContext* share);
int KTgl_context_make_current(KTglContext* ctx);
void KTgl_context_release_current();
KTglContext* KTgl_context_current();
// Gives the context's surface a new size (off screen: a new pixel buffer; its pixels are
// undefined until drawn). The context stays current if it was.
int KTgl_context_resize(KTglContext* ctx, int width, int height);
// Double-buffered windows swap; single-buffered surfaces finish their drawing (glFlush).
int KTgl_context_swap(KTglContext* ctx);
void KTgl_context_destroy(KTglContext* ctx);
int KTgl_context_describe(const KTglContext* ctx, KTglSurfaceInfo* info);

// The entry point of an OpenGL function or extension, null when the implementation has none.
void* KTgl_proc_address(const char* name);

// The reason for the last failure of a call above, "" when none.
const char* KTgl_last_error();
