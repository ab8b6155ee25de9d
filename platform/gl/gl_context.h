// OpenGL contexts behind one interface. A context draws into a surface of its own: off screen
// a pixel buffer of the requested size, on a window the window's surface. Back ends make them
// (gl_backend.h): the EGL one, off screen, is built in; a window back end plugs in beside it.
// Every context of the process shares display lists and texture objects with the hub context
// (KTgl_share_hub), whichever back end made either.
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

// 1 when an off-screen context can be made in this process (tried once, then remembered);
// otherwise 0 and the reason in KTgl_last_error(). Off-screen contexts ask for a compatibility
// profile: display lists, fixed-function state and immediate mode are what the renderer uses.
int KTgl_offscreen_available();

// 1 when this build has a back end that makes off-screen contexts, without making one (cheap:
// nothing is loaded or opened); otherwise 0 and the reason in KTgl_last_error(). Whether the
// machine can then make a context is known only when the first one is made.
int KTgl_offscreen_built();

// Starts loading and starting the driver of off-screen contexts on a thread of its own and
// returns at once, for a run that will make its first off-screen context after other work (a
// headless run reading its data): that work and the driver's start then overlap. Only that
// start runs on the thread, which forks nothing; the first use of the back end waits for it,
// and so does KTgl_offscreen_settle, which a program calls before it ends. A second call, or
// one after the back end was used, does nothing. Whether a context can be made is still known
// only when the first one is made.
void KTgl_offscreen_warm();
void KTgl_offscreen_settle();

// The context every other shares lists and textures with, made on first need by the back end
// that serves desc (null: off screen) and kept for the life of the process: the lists and
// textures of every view live in it while views come and go.
KTglContext* KTgl_share_hub(const KTglSurfaceDesc* desc);

// A context for desc from the back end that serves its kind of surface, sharing lists and
// textures with the hub (made first if need be). `share` names a context the caller wants to
// share with: it is null or a context of the process, which is in the same share group.
KTglContext* KTgl_context_create(const KTglSurfaceDesc* desc, KTglContext* share);
int KTgl_context_make_current(KTglContext* ctx);
void KTgl_context_release_current();
KTglContext* KTgl_context_current();
// Gives the context's surface a new size (off screen: a new pixel buffer; its pixels are
// undefined until drawn). The context stays current if it was.
int KTgl_context_resize(KTglContext* ctx, int width, int height);
// Double-buffered windows swap; single-buffered surfaces finish their drawing (glFlush).
int KTgl_context_swap(KTglContext* ctx);
// The hub is kept whatever is asked: its lists and textures are every view's.
void KTgl_context_destroy(KTglContext* ctx);
int KTgl_context_describe(const KTglContext* ctx, KTglSurfaceInfo* info);

// The entry point of an OpenGL function or extension, null when the implementation has none:
// looked up by the back end of the current context (with none current, the hub's, else the
// one that serves off-screen surfaces).
void* KTgl_proc_address(const char* name);

// The reason for the last failure of a call above, "" when none.
const char* KTgl_last_error();
