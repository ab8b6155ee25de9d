// The EGL back end: Mesa's surfaceless platform (no display, no GPU needed; llvmpipe draws),
// falling back to the default display, one pixel buffer per context. It makes off-screen
// contexts only, and shares with any EGL context of its own display, whichever back end made
// it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gl/gl_egl.h"
#include "platform/gl/gl_registry.h"

namespace {

// The one display and configuration that every context of this back end uses. A failed opening is
// remembered as well: tried stays 1 and why keeps the reason, so later calls get the same answer
// without another attempt.
struct EglProcess {
    int tried = 0;
    int ok = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    int api_bound = 0;
    std::string why;
};
EglProcess g_egl;


EGLDisplay open_display() {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The query gives null where EGL has no client extensions. The empty string then finds no
    // match and the default display is used.
    const std::string ext = client ? client : "";
    // Both tests are needed: eglGetProcAddress may return a pointer even for a function the
    // implementation does not support.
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

// What needs only the display: the driver loaded and started, and the configuration chosen.
void egl_open() {
    // Set before anything can fail, so that each early return below still counts as the one
    // attempt.
    g_egl.tried = 1;
    g_egl.display = open_display();
    if (g_egl.display == EGL_NO_DISPLAY) {
        // EGL keeps its error code per thread, so the text is made here, on the thread that
        // failed, and not later in egl_init.
        g_egl.why = "no EGL display could be opened (" + KTegl_error_text(eglGetError()) + ")";
        return;
    }
    if (!KTegl_pbuffer_config(g_egl.display, &g_egl.config)) {
        g_egl.why =
            "no EGL configuration with 8-bit colour, alpha and a 24-bit depth buffer "
            "for off-screen OpenGL";
        return;
    }
    g_egl.ok = 1;
}

// The display opened ahead on a thread of its own (egl_offscreen_warm). Every other use of the
// display here waits for that thread first, which also makes what it wrote in g_egl visible.
struct Warm {
    std::thread thread;
    // Destroying a std::thread that is still joinable ends the program, so the join must also
    // happen when nobody called settle.
    ~Warm() { settle(); }
    void settle() {
        if (thread.joinable()) thread.join();
    }
};
Warm g_warm;  // after g_egl: ended before it goes

// Readies the display for the calling thread, which must be the one that will use the contexts. If
// the warm thread has opened it, tried is already 1 and only the API binding is left; why is
// written only on failure.
bool egl_init(std::string& why) {
    g_warm.settle();
    if (!g_egl.tried) egl_open();
    // The API is bound per thread: here, on the thread that makes and uses the contexts, and
    // not on the one that may have opened the display.
    if (g_egl.ok && g_egl.api_bound == 0) {
        if (eglBindAPI(EGL_OPENGL_API)) {
            g_egl.api_bound = 1;
        } else {
            // Clearing ok makes this failure final: the next call finds tried at 1 and ok at 0 and
            // repeats the same reason.
            g_egl.ok = 0;
            g_egl.why = "EGL offers no desktop OpenGL (" + KTegl_error_text(eglGetError()) + ")";
        }
    }
    if (!g_egl.ok) why = g_egl.why;
    return g_egl.ok != 0;
}

// Needs a successful egl_init and sizes already clamped to at least 1. The caller owns the
// surface; on failure it gets EGL_NO_SURFACE and the reason in why.
EGLSurface make_pbuffer(int w, int h, std::string& why) {
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(g_egl.display, g_egl.config, attrs);
    if (s == EGL_NO_SURFACE)
        why = "cannot create a " + std::to_string(w) + " x " + std::to_string(h) +
              " off-screen surface (" + KTegl_error_text(eglGetError()) + ")";
    return s;
}

int clamp_size(int v) { return v > 0 ? v : 1; }

// Owns its EGL context and pixel buffer. Both belong to g_egl.display, so objects of this class
// are made only after egl_init has succeeded.
class EglContext final : public KTglContext {
public:
    EglContext(EGLContext c, EGLSurface s, int w, int h)
        : context_(c), surface_(s), width_(w), height_(h) {}
    ~EglContext() override {
        // EGL delays the real destruction of a surface or context that is still current until it
        // is released.
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(g_egl.display, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(g_egl.display, context_);
    }

    bool make_current(std::string& why) override {
        if (eglMakeCurrent(g_egl.display, surface_, surface_, context_)) return true;
        why = "cannot make the OpenGL context current (" + KTegl_error_text(eglGetError()) + ")";
        return false;
    }

    bool resize(int width, int height, bool current, std::string& why) override {
        const int w = clamp_size(width), h = clamp_size(height);
        // Compared after clamping: asking a 1 x 1 surface for 0 x 0 changes nothing and keeps its
        // pixels.
        if (w == width_ && h == height_) return true;
        // The new buffer is made before the old one is given up, so a failure leaves the context
        // with its former surface and size.
        EGLSurface s = make_pbuffer(w, h, why);
        if (s == EGL_NO_SURFACE) return false;
        // A current context is moved to the new buffer before the old one is destroyed. One that
        // is not current picks it up from surface_ at its next make_current.
        if (current) eglMakeCurrent(g_egl.display, s, s, context_);
        eglDestroySurface(g_egl.display, surface_);
        surface_ = s;
        width_ = w;
        height_ = h;
        return true;
    }

    bool swap() override {
        // glFlush acts on whichever context is current, so this one has to be current for its
        // drawing to be flushed.
        glFlush();
        return true;
    }

    bool describe(KTglSurfaceInfo& info) const override {
        // Starts at zero, so an attribute that cannot be read is reported as 0 bits.
        EGLint v[5] = {};
        const EGLint names[5] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE,
                                 EGL_DEPTH_SIZE};
        for (int i = 0; i < 5; ++i) eglGetConfigAttrib(g_egl.display, g_egl.config, names[i], &v[i]);
        info = KTglSurfaceInfo{width_, height_, v[0], v[1], v[2], v[3], v[4], 0, 0};
        return true;
    }

    kt::gl::NativeContext native() const override { return {"EGL", g_egl.display, context_}; }

private:
    EGLContext context_;
    EGLSurface surface_;
    int width_;
    int height_;
};

class EglOffscreen final : public kt::gl::Backend {
public:
    const char* name() const override { return "EGL off-screen"; }
    bool windows() const override { return false; }
    bool offscreen() const override { return true; }

    // Works in steps: display, share check, context, surface, wrapper. A step that fails releases
    // what the earlier ones made and returns null with the reason in why.
    KTglContext* create(const KTglSurfaceDesc& desc, const KTglContext* share,
                        std::string& why) override {
        if (!egl_init(why)) return nullptr;
        EGLContext shared = EGL_NO_CONTEXT;
        if (share) {
            // Lists and textures are shared only within one EGL display.
            const kt::gl::NativeContext n = share->native();
            // The API name is checked first: only for an EGL context can the display be compared
            // and the handle be cast to EGLContext below.
            if (!n.api || std::strcmp(n.api, "EGL") != 0 || n.display != g_egl.display) {
                why = std::string("cannot share display lists and textures with a context of "
                                  "the ") +
                      (share->backend ? share->backend->name() : "other") + " back end";
                return nullptr;
            }
            shared = static_cast<EGLContext>(n.context);
        }
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext c = eglCreateContext(g_egl.display, g_egl.config, shared, attrs);
        if (c == EGL_NO_CONTEXT) {
            why = "cannot create an OpenGL compatibility context (" + KTegl_error_text(eglGetError()) +
                  ")";
            return nullptr;
        }
        const int w = clamp_size(desc.width), h = clamp_size(desc.height);
        EGLSurface s = make_pbuffer(w, h, why);
        if (s == EGL_NO_SURFACE) {
            // Until an EglContext takes them over, the handles have no owner and must be destroyed
            // by hand.
            eglDestroyContext(g_egl.display, c);
            return nullptr;
        }
        auto* ctx = new (std::nothrow) EglContext(c, s, w, h);
        if (!ctx) {
            why = "out of memory";
            eglDestroySurface(g_egl.display, s);
            eglDestroyContext(g_egl.display, c);
        }
        return ctx;
    }

    void release_current() override {
        // The warm thread may still be writing ok and display, so it is joined before they are
        // read.
        g_warm.settle();
        if (g_egl.ok) eglMakeCurrent(g_egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    void* proc_address(const char* name) override {
        g_warm.settle();
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }
};

}  // namespace

void kt::gl::egl_offscreen_warm() {
    // The order of the tests matters: while the thread may be running, joinable() is true and
    // tried, which that thread writes, is not read. After the join tried is 1, so no second thread
    // starts.
    if (g_warm.thread.joinable() || g_egl.tried) return;
    try {
        g_warm.thread = std::thread(egl_open);
    } catch (const std::system_error&) {
        // No thread to spare: the first context opens the display itself.
    }
}

void kt::gl::egl_offscreen_settle() {
    g_warm.settle();
}

kt::gl::Backend& kt::gl::egl_offscreen_backend() {
    static EglOffscreen backend;
    return backend;
}

std::string KTegl_error_text(EGLint code) {
    char buf[32];
    // The longest text is 12 characters plus 8 hex digits and the terminator, 21 bytes, which fits
    // the buffer.
    std::snprintf(buf, sizeof buf, "EGL error 0x%04x", static_cast<unsigned>(code));
    return buf;
}

bool KTegl_pbuffer_config(EGLDisplay display, EGLConfig* config) {
    // The sizes are minimums, so the configuration chosen may have more bits; describe therefore
    // asks for the real ones.
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                            EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                            EGL_NONE};
    EGLint n = 0;
    // eglChooseConfig also succeeds when nothing matches, leaving n at 0 and config unset, hence
    // the test of n.
    return eglChooseConfig(display, attrs, config, 1, &n) && n >= 1;
}
