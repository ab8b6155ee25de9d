// The EGL back end: Mesa's surfaceless platform (no display, no GPU needed; llvmpipe draws),
// falling back to the default display, one pixel buffer per context.
#include "platform/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <new>
#include <string>

struct KTglContext {
    const KTglBackend* backend;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 1;
    int height = 1;
    void* window_data = nullptr;  // the window back end's own
};

namespace {

std::string g_error;
const KTglBackend* g_window_backend = nullptr;
KTglContext* g_current = nullptr;

struct EglProcess {
    int tried = 0;
    int ok = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::string why;
};
EglProcess g_egl;

void fail(const std::string& why) { g_error = why; }

std::string egl_code(EGLint code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "EGL error 0x%04x", static_cast<unsigned>(code));
    return buf;
}

EGLDisplay open_display() {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string ext = client ? client : "";
    if (get_platform_display && ext.find("EGL_MESA_platform_surfaceless") != std::string::npos) {
        EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                            nullptr);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
    return EGL_NO_DISPLAY;
}

bool egl_init() {
    if (g_egl.tried) {
        if (!g_egl.ok) fail(g_egl.why);
        return g_egl.ok != 0;
    }
    g_egl.tried = 1;
    g_egl.display = open_display();
    if (g_egl.display == EGL_NO_DISPLAY) {
        g_egl.why = "no EGL display could be opened (" + egl_code(eglGetError()) + ")";
    } else if (!eglBindAPI(EGL_OPENGL_API)) {
        g_egl.why = "EGL offers no desktop OpenGL (" + egl_code(eglGetError()) + ")";
    } else {
        const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(g_egl.display, attrs, &g_egl.config, 1, &n) || n < 1)
            g_egl.why = "no EGL configuration with 8-bit colour, alpha and a 24-bit depth buffer "
                        "for off-screen OpenGL";
        else
            g_egl.ok = 1;
    }
    if (!g_egl.ok) fail(g_egl.why);
    return g_egl.ok != 0;
}

EGLSurface make_pbuffer(int w, int h) {
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    return eglCreatePbufferSurface(g_egl.display, g_egl.config, attrs);
}

int clamp_size(int v) { return v > 0 ? v : 1; }

KTglContext* egl_create(const KTglSurfaceDesc* desc, KTglContext* share) {
    if (!egl_init()) return nullptr;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext shared = share ? share->context : EGL_NO_CONTEXT;
    EGLContext c = eglCreateContext(g_egl.display, g_egl.config, shared, attrs);
    if (c == EGL_NO_CONTEXT) {
        fail("cannot create an OpenGL compatibility context (" + egl_code(eglGetError()) + ")");
        return nullptr;
    }
    const int w = clamp_size(desc->width), h = clamp_size(desc->height);
    EGLSurface s = make_pbuffer(w, h);
    if (s == EGL_NO_SURFACE) {
        fail("cannot create a " + std::to_string(w) + " x " + std::to_string(h) +
             " off-screen surface (" + egl_code(eglGetError()) + ")");
        eglDestroyContext(g_egl.display, c);
        return nullptr;
    }
    auto* ctx = new (std::nothrow) KTglContext;
    if (!ctx) {
        fail("out of memory");
        eglDestroySurface(g_egl.display, s);
        eglDestroyContext(g_egl.display, c);
        return nullptr;
    }
    ctx->context = c;
    ctx->surface = s;
    ctx->width = w;
    ctx->height = h;
    return ctx;
}

int egl_make_current(KTglContext* ctx) {
    if (!eglMakeCurrent(g_egl.display, ctx->surface, ctx->surface, ctx->context)) {
        fail("cannot make the OpenGL context current (" + egl_code(eglGetError()) + ")");
        return 0;
    }
    return 1;
}

void egl_release_current() {
    if (g_egl.ok) eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

int egl_resize(KTglContext* ctx, int width, int height) {
    const int w = clamp_size(width), h = clamp_size(height);
    if (w == ctx->width && h == ctx->height) return 1;
    EGLSurface s = make_pbuffer(w, h);
    if (s == EGL_NO_SURFACE) {
        fail("cannot create a " + std::to_string(w) + " x " + std::to_string(h) +
             " off-screen surface (" + egl_code(eglGetError()) + ")");
        return 0;
    }
    const bool was_current = g_current == ctx;
    if (was_current) eglMakeCurrent(g_egl.display, s, s, ctx->context);
    eglDestroySurface(g_egl.display, ctx->surface);
    ctx->surface = s;
    ctx->width = w;
    ctx->height = h;
    return 1;
}

int egl_swap(KTglContext*) {
    glFlush();
    return 1;
}

void egl_destroy(KTglContext* ctx) {
    if (ctx->surface != EGL_NO_SURFACE) eglDestroySurface(g_egl.display, ctx->surface);
    if (ctx->context != EGL_NO_CONTEXT) eglDestroyContext(g_egl.display, ctx->context);
    delete ctx;
}

int egl_describe(const KTglContext* ctx, KTglSurfaceInfo* info) {
    EGLint v[6] = {};
    const EGLint names[6] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE,
                             EGL_DEPTH_SIZE, 0};
    for (int i = 0; i < 5; ++i) eglGetConfigAttrib(g_egl.display, g_egl.config, names[i], &v[i]);
    *info = KTglSurfaceInfo{ctx->width, ctx->height, v[0], v[1], v[2], v[3], v[4], 0, 0};
    return 1;
}

const KTglBackend kEglBackend = {"EGL off-screen", egl_create,  egl_make_current,
                                 egl_release_current, egl_resize, egl_swap,
                                 egl_destroy,         egl_describe};

}  // namespace

void KTgl_set_window_backend(const KTglBackend* backend) { g_window_backend = backend; }

int KTgl_offscreen_available() {
    g_error.clear();
    if (!egl_init()) return 0;
    // A configuration is not yet a context: make one once to be sure.
    static int checked = 0, ok = 0;
    static std::string why;
    if (!checked) {
        checked = 1;
        const KTglSurfaceDesc desc{1, 1, 1, 0, 0, nullptr};
        if (KTglContext* c = egl_create(&desc, nullptr)) {
            c->backend = &kEglBackend;
            ok = 1;
            egl_destroy(c);
        } else {
            why = g_error;
        }
    }
    if (!ok) fail(why);
    return ok;
}

KTglContext* KTgl_context_create(const KTglSurfaceDesc* desc, KTglContext* share) {
    g_error.clear();
    if (!desc) {
        fail("no surface described");
        return nullptr;
    }
    const KTglBackend* b = desc->offscreen ? &kEglBackend : g_window_backend;
    if (!b) {
        fail("OpenGL in windows is not available in this build");
        return nullptr;
    }
    if (share && share->backend != b) share = nullptr;
    KTglContext* ctx = b->create(desc, share);
    if (ctx) ctx->backend = b;
    return ctx;
}

int KTgl_context_make_current(KTglContext* ctx) {
    g_error.clear();
    if (!ctx) return 0;
    if (!ctx->backend->make_current(ctx)) return 0;
    g_current = ctx;
    return 1;
}

void KTgl_context_release_current() {
    if (g_current) g_current->backend->release_current();
    g_current = nullptr;
}

KTglContext* KTgl_context_current() { return g_current; }

int KTgl_context_resize(KTglContext* ctx, int width, int height) {
    g_error.clear();
    return ctx ? ctx->backend->resize(ctx, width, height) : 0;
}

int KTgl_context_swap(KTglContext* ctx) { return ctx ? ctx->backend->swap(ctx) : 0; }

void KTgl_context_destroy(KTglContext* ctx) {
    if (!ctx) return;
    if (g_current == ctx) KTgl_context_release_current();
    ctx->backend->destroy(ctx);
}

int KTgl_context_describe(const KTglContext* ctx, KTglSurfaceInfo* info) {
    return ctx && info ? ctx->backend->describe(ctx, info) : 0;
}

void* KTgl_proc_address(const char* name) {
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

const char* KTgl_last_error() { return g_error.c_str(); }
