// The window back end: EGL on the X11 display of the Qt application. Window contexts draw on the
// native X11 window of the view's widget; off-screen contexts (the hub, the views that write
// files) draw in pixel buffers of the same EGL display. Contexts share lists and textures only
// within one EGL display, so the built-in back end's surfaceless display cannot be the hub of
// a window: this back end makes the hub when it is added before the first context, and refuses
// to pretend otherwise when a hub of another display exists already.
//
// Opening the EGL display loads and starts the driver, which takes longer than anything else
// before the first window shows. It is prepared on a thread of its own, on an X connection of
// its own (the server is the application's, so the windows are the same), from the moment the
// renderer of new views is chosen while the program starts (only when OpenGL may draw), while
// the program loads its definitions and builds its windows; the first context waits for it to
// be ready. A start with nothing to draw holds it back until its window is on the screen.
//
// Qt's headers come before EGL's, which bring Xlib and its macros along.
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QWidget>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gl/gl_backend.h"
#include "platform/gl/gl_egl.h"
#include "platform/gl_window/gl_window.h"

namespace {

struct X11Egl {
    Display* x = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig pbuffer_config = nullptr;
    bool ok = false;
    std::string why;
};
X11Egl g_x11;

// The preparation of g_x11: begun once, when the context layer first asks whether this back
// end can draw off screen (the renderer's choice, made while the program starts) or for a
// context; its thread is joined by the first call that needs the display (or at the end of the
// process), after which g_x11 stays as it is.
struct X11EglPreparation {
    bool checked = false;
    std::optional<std::string> server;  // the X server's name, when windows can be drawn on
    bool started = false;
    bool held = false;   // begun only by a context or the release (hold_window_preparation)
    bool bound = false;  // desktop OpenGL bound on the main thread
    std::thread thread;
    std::atomic<bool> done{false};

    ~X11EglPreparation() {
        // A driver still being loaded when the program ends must not be unloaded under it.
        if (thread.joinable()) thread.join();
    }
};
X11EglPreparation g_preparation;


int at_least_one(int v) { return v > 0 ? v : 1; }

EGLDisplay open_x11_display(Display* x) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string ext = client ? client : "";
    if (ext.find("EGL_EXT_platform_x11") == std::string::npos &&
        ext.find("EGL_KHR_platform_x11") == std::string::npos)
        return EGL_NO_DISPLAY;
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return EGL_NO_DISPLAY;
    EGLDisplay d = get_platform_display(EGL_PLATFORM_X11_EXT, x, nullptr);
    EGLint major = 0, minor = 0;
    return d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor) ? d : EGL_NO_DISPLAY;
}

// On the preparing thread: a connection to the server named, an EGL display on it and a
// configuration for pixel buffers.
void prepare_x11_egl(const std::string& server) {
    g_x11.x = XOpenDisplay(server.c_str());
    if (!g_x11.x) {
        g_x11.why = "OpenGL in windows cannot connect to the X11 display \"" + server + "\"";
        return;
    }
    g_x11.display = open_x11_display(g_x11.x);
    if (g_x11.display == EGL_NO_DISPLAY) {
        g_x11.why = "no EGL display could be opened on the X11 display (" +
                    KTegl_error_text(eglGetError()) + ")";
    } else if (!eglBindAPI(EGL_OPENGL_API)) {
        g_x11.why = "EGL offers no desktop OpenGL on the X11 display (" +
                    KTegl_error_text(eglGetError()) + ")";
    } else {
        if (!KTegl_pbuffer_config(g_x11.display, &g_x11.pbuffer_config))
            g_x11.why = "no EGL configuration with 8-bit colour, alpha and a 24-bit "
                        "depth buffer on the X11 display";
        else
            g_x11.ok = true;
    }
}

// Whether windows can be drawn on here at all (Qt's X11 application), asked once on the main
// thread; the server's name is kept for the preparation.
bool x11_usable() {
    if (g_preparation.checked) return g_preparation.server.has_value();
    g_preparation.checked = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QNativeInterface::QX11Application* native = nullptr;
    if (!app) {
        g_x11.why = "OpenGL in windows needs the application's windows, which are not open";
    } else if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        g_x11.why = "OpenGL in windows needs an X11 display (the window system here is \"" +
                    QGuiApplication::platformName().toStdString() + "\")";
    } else if (native = app->nativeInterface<QNativeInterface::QX11Application>();
               !native || !native->display()) {
        g_x11.why = "OpenGL in windows needs the application's X11 connection, which Qt "
                    "does not give";
    } else {
        g_preparation.server = DisplayString(native->display());
    }
    if (!g_preparation.server) g_preparation.done.store(true, std::memory_order_release);
    return g_preparation.server.has_value();
}

// The preparation of the EGL display begun, once, on its own thread.
void x11_prepare() {
    if (!x11_usable() || g_preparation.started) return;
    g_preparation.started = true;
    const std::string server = *g_preparation.server;
    try {
        g_preparation.thread = std::thread([server] {
            prepare_x11_egl(server);
            // What EGL keeps for this thread goes with it.
            eglReleaseThread();
            g_preparation.done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to spare: prepared here and now.
        prepare_x11_egl(server);
        g_preparation.done.store(true, std::memory_order_release);
    }
}

// The EGL display, ready: waits for its preparation when that is still under way. Every later
// question gets the same answer.
bool x11_init(std::string& why) {
    g_preparation.held = false;
    x11_prepare();
    if (g_preparation.thread.joinable()) g_preparation.thread.join();
    // EGL binds the API per thread: the contexts are made on this one.
    if (g_x11.ok && !g_preparation.bound) g_preparation.bound = eglBindAPI(EGL_OPENGL_API);
    if (!g_x11.ok) why = g_x11.why;
    return g_x11.ok;
}

// Whether the display is known not to work. The first question begins its preparation and does
// not wait for it: false while it is under way.
bool x11_failed(std::string& why) {
    if (g_preparation.held && x11_usable()) return false;
    x11_prepare();
    if (!g_preparation.done.load(std::memory_order_acquire)) return false;
    return !x11_init(why);
}

// A window configuration whose X visual is the window's own: EGL draws on a window only in the
// visual it was made with.
EGLConfig window_config(Window xid, bool double_buffer, std::string& why) {
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(g_x11.x, xid, &wa) || !wa.visual) {
        why = "the X11 window of the view cannot be asked for its visual";
        return nullptr;
    }
    const EGLint visual = static_cast<EGLint>(XVisualIDFromVisual(wa.visual));
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                            EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(g_x11.display, attrs, nullptr, 0, &n) || n < 1) {
        why = "no EGL configuration draws OpenGL on X11 windows with a 24-bit depth buffer";
        return nullptr;
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(n));
    eglChooseConfig(g_x11.display, attrs, configs.data(), n, &n);
    (void)double_buffer;  // every window configuration of EGL has a back buffer to ask for
    for (int i = 0; i < n; ++i) {
        EGLint id = 0;
        if (eglGetConfigAttrib(g_x11.display, configs[i], EGL_NATIVE_VISUAL_ID, &id) && id == visual)
            return configs[i];
    }
    char text[128];
    std::snprintf(text, sizeof text,
                  "no EGL configuration draws OpenGL in the X11 visual 0x%x of the view's window",
                  static_cast<unsigned>(visual));
    why = text;
    return nullptr;
}

EGLSurface make_pbuffer(int w, int h, std::string& why) {
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(g_x11.display, g_x11.pbuffer_config, attrs);
    if (s == EGL_NO_SURFACE)
        why = "cannot create a " + std::to_string(w) + " x " + std::to_string(h) +
              " off-screen surface on the X11 display (" + KTegl_error_text(eglGetError()) + ")";
    return s;
}

class X11EglContext final : public KTglContext {
public:
    // Off screen: a pixel buffer of its own.
    X11EglContext(EGLContext c, EGLConfig config, EGLSurface s, int w, int h)
        : context_(c), config_(config), surface_(s), width_(w), height_(h) {}
    // On a window: the window's surface, which follows the window's size by itself.
    X11EglContext(EGLContext c, EGLConfig config, EGLSurface s, QWidget* window)
        : context_(c), config_(config), surface_(s), on_window_(true), window_(window) {}

    ~X11EglContext() override {
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(g_x11.display, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(g_x11.display, context_);
    }

    bool make_current(std::string& why) override {
        if (on_window_ && !window_) {
            why = "the window of this OpenGL context is gone";
            return false;
        }
        if (eglMakeCurrent(g_x11.display, surface_, surface_, context_)) return true;
        why = "cannot make the OpenGL context current (" + KTegl_error_text(eglGetError()) + ")";
        return false;
    }

    bool resize(int width, int height, bool current, std::string& why) override {
        const int w = at_least_one(width), h = at_least_one(height);
        if (on_window_) {
            // The window's surface takes the window's size at its next frame.
            width_ = w;
            height_ = h;
            return true;
        }
        if (w == width_ && h == height_) return true;
        EGLSurface s = make_pbuffer(w, h, why);
        if (s == EGL_NO_SURFACE) return false;
        if (current) eglMakeCurrent(g_x11.display, s, s, context_);
        eglDestroySurface(g_x11.display, surface_);
        surface_ = s;
        width_ = w;
        height_ = h;
        return true;
    }

    bool swap() override {
        if (!on_window_) {
            glFlush();
            return true;
        }
        return window_ && eglSwapBuffers(g_x11.display, surface_) == EGL_TRUE;
    }

    bool describe(KTglSurfaceInfo& info) const override {
        EGLint v[5] = {};
        const EGLint names[5] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE,
                                 EGL_DEPTH_SIZE};
        for (int i = 0; i < 5; ++i) eglGetConfigAttrib(g_x11.display, config_, names[i], &v[i]);
        int w = width_, h = height_, dbl = 0;
        if (on_window_) {
            EGLint sw = 0, sh = 0, buffer = 0;
            if (eglQuerySurface(g_x11.display, surface_, EGL_WIDTH, &sw) && sw > 0) w = sw;
            if (eglQuerySurface(g_x11.display, surface_, EGL_HEIGHT, &sh) && sh > 0) h = sh;
            if (eglQuerySurface(g_x11.display, surface_, EGL_RENDER_BUFFER, &buffer))
                dbl = buffer == EGL_BACK_BUFFER ? 1 : 0;
        }
        info = KTglSurfaceInfo{w, h, v[0], v[1], v[2], v[3], v[4], dbl, 0};
        return true;
    }

    kt::gl::NativeContext native() const override { return {"EGL", g_x11.display, context_}; }

private:
    EGLContext context_;
    EGLConfig config_;
    EGLSurface surface_;
    bool on_window_ = false;
    // Only watched: the widget layer owns the window, which may go before its view's context.
    QPointer<QWidget> window_;
    int width_ = 0;
    int height_ = 0;
};

class X11EglWindows final : public kt::gl::Backend {
public:
    const char* name() const override { return "EGL on X11 windows"; }
    // Asked for a window context it says why it cannot make one, rather than leaving the
    // caller to think the build has no windows.
    bool windows() const override { return true; }
    // Asked before its display is ready (whether the build can draw off screen at all), it does
    // not wait: a display that fails is told by the first context.
    bool offscreen() const override {
        std::string why;
        return !x11_failed(why);
    }

    KTglContext* create(const KTglSurfaceDesc& desc, const KTglContext* share,
                        std::string& why) override {
        if (!x11_init(why)) return nullptr;
        EGLContext shared = EGL_NO_CONTEXT;
        if (share) {
            const kt::gl::NativeContext n = share->native();
            if (!n.api || std::strcmp(n.api, "EGL") != 0 || n.display != g_x11.display) {
                why = std::string("cannot share display lists and textures with the hub made "
                                  "by the ") +
                      (share->backend ? share->backend->name() : "other") +
                      " back end: windows draw on the X11 display, so their back end must be "
                      "added before the first OpenGL context is made";
                return nullptr;
            }
            shared = static_cast<EGLContext>(n.context);
        }
        if (desc.offscreen || !desc.window) return offscreen_context(desc, shared, why);
        return window_context(desc, shared, why);
    }

    void release_current() override {
        if (g_x11.ok)
            eglMakeCurrent(g_x11.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    void* proc_address(const char* name) override {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }

private:
    static EGLContext new_context(EGLConfig config, EGLContext shared, std::string& why) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext c = eglCreateContext(g_x11.display, config, shared, attrs);
        if (c == EGL_NO_CONTEXT)
            why = "cannot create an OpenGL compatibility context on the X11 display (" +
                  KTegl_error_text(eglGetError()) + ")";
        return c;
    }

    static KTglContext* offscreen_context(const KTglSurfaceDesc& desc, EGLContext shared,
                                          std::string& why) {
        EGLContext c = new_context(g_x11.pbuffer_config, shared, why);
        if (c == EGL_NO_CONTEXT) return nullptr;
        const int w = at_least_one(desc.width), h = at_least_one(desc.height);
        EGLSurface s = make_pbuffer(w, h, why);
        if (s == EGL_NO_SURFACE) {
            eglDestroyContext(g_x11.display, c);
            return nullptr;
        }
        auto* ctx = new (std::nothrow) X11EglContext(c, g_x11.pbuffer_config, s, w, h);
        if (!ctx) {
            why = "out of memory";
            eglDestroySurface(g_x11.display, s);
            eglDestroyContext(g_x11.display, c);
        }
        return ctx;
    }

    static KTglContext* window_context(const KTglSurfaceDesc& desc, EGLContext shared,
                                       std::string& why) {
        auto* widget = static_cast<QWidget*>(desc.window);
        // The widget's own native window (made now if it has none yet), so that the view draws
        // in its rectangle and nowhere else of the shell.
        const auto xid = static_cast<Window>(widget->winId());
        if (!xid) {
            why = "the view's window has no X11 window to draw on";
            return nullptr;
        }
        EGLConfig config = window_config(xid, desc.double_buffer != 0, why);
        if (!config) return nullptr;
        EGLContext c = new_context(config, shared, why);
        if (c == EGL_NO_CONTEXT) return nullptr;
        const EGLint attrs[] = {EGL_RENDER_BUFFER,
                                desc.double_buffer ? EGL_BACK_BUFFER : EGL_SINGLE_BUFFER, EGL_NONE};
        EGLSurface s = eglCreateWindowSurface(g_x11.display, config,
                                              static_cast<EGLNativeWindowType>(xid), attrs);
        if (s == EGL_NO_SURFACE) {
            why = "cannot draw OpenGL on the view's X11 window (" + KTegl_error_text(eglGetError()) +
                  ")";
            eglDestroyContext(g_x11.display, c);
            return nullptr;
        }
        auto* ctx = new (std::nothrow) X11EglContext(c, config, s, widget);
        if (!ctx) {
            why = "out of memory";
            eglDestroySurface(g_x11.display, s);
            eglDestroyContext(g_x11.display, c);
        }
        return ctx;
    }
};

}  // namespace

kt::gl::Backend& kt::gl::window_backend() {
    static X11EglWindows backend;
    return backend;
}

void kt::gl::hold_window_preparation() {
    if (!g_preparation.started) g_preparation.held = true;
}

void kt::gl::release_window_preparation() {
    if (!g_preparation.held) return;
    g_preparation.held = false;
    x11_prepare();
}

bool kt::gl::add_window_backend(std::string& why) {
    add_backend(window_backend());
    if (x11_usable()) return true;
    why = g_x11.why;
    return false;
}
