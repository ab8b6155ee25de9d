// The million-triangle scene of the OpenGL benchmarks (gyroid_scene.h) redrawn by the OpenGL
// renderer in a 1024 x 1024 window, through the window back end (EGL on the window's X11
// surface), beside the same redraw off screen in the same process. Needs an X display: run under
// xvfb-run, and alone (--benchmark_filter=Window), since the window back end must make the
// process's first OpenGL context for windows to share lists and textures with it.
//
// A redraw is the frame drawn from the display list and put on its surface: in the window the
// buffers swapped and the X server done with the picture, off screen the drawing finished
// ("redraw_ms", the median; "window_over_offscreen" is the goal's ratio, 1.2 or less). The off-screen row also gives the
// redraw with the picture read back, as gl_scene_bench measures it ("readback_ms"); the window
// row the swap of a finished frame alone ("present_ms"), what putting it on the screen costs.
//
// BM_WindowTrackballDrag turns the scene with the trackball module while a drag is replayed and
// counts frames per second, in the window and off screen.
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gyroid_scene.h"
#include "platform/gd/view_handle.h"
#include "platform/gd/window.h"
#include "platform/gl_window/gl_window.h"
#include "src/gd/interact/gd_interact.h"

namespace {

// A native window that Qt never paints over, as the widget layer's OpenGL views are.
class GlWindowBenchSurface final : public QWidget {
public:
    GlWindowBenchSurface() {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
};

QWidget* g_glwin_bench_widget = nullptr;
std::string g_glwin_bench_why;
double g_glwin_bench_ms[2] = {0, 0};  // window, off screen

// The window queries as the widget layer answers them, for the one widget of the benchmark.
int glwin_bench_is_window(void* w) { return w && w == g_glwin_bench_widget ? 1 : 0; }
int glwin_bench_client_rect(void* w, int* x, int* y, int* width, int* height) {
    if (!glwin_bench_is_window(w)) return 0;
    *x = *y = 0;
    *width = g_glwin_bench_widget->width();
    *height = g_glwin_bench_widget->height();
    return 1;
}
int glwin_bench_device_caps(void* w, int* bits, int* ppi_x, int* ppi_y) {
    if (!glwin_bench_is_window(w)) return 0;
    *bits = 24;
    *ppi_x = g_glwin_bench_widget->logicalDpiX();
    *ppi_y = g_glwin_bench_widget->logicalDpiY();
    return 1;
}
void* glwin_bench_instance(void*) { return nullptr; }

// The application, the window back end and a shown 1024 x 1024 window, once per process.
bool glwin_bench_prepare() {
    static int done = 0;
    if (done) return done > 0;
    done = -1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        g_glwin_bench_why = "needs an X display: run under xvfb-run";
        return false;
    }
    static int argc = 1;
    static char arg0[] = "kt_bench";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);
    if (!kt::gl::add_window_backend(g_glwin_bench_why)) return false;
    g_glwin_bench_widget = new GlWindowBenchSurface;
    g_glwin_bench_widget->resize(1024, 1024);
    g_glwin_bench_widget->show();
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    static const GDwindow_queries queries{&glwin_bench_is_window, &glwin_bench_client_rect,
                                          &glwin_bench_device_caps, &glwin_bench_instance, nullptr};
    GDset_window_queries(&queries);
    done = 1;
    return true;
}

// The handle a window writes when it is bound to its view's object.
bool glwin_bench_bind(OMobj_id group) {
    const OMobj_id handle = OMfind_str_subobj(group, "handle", 0);
    if (OMis_null_obj(handle)) return false;
    OMpush_ctx(handle, 4, 0, 0);
    OMset_ptr_val(OMfind_str_subobj(handle, kGDhandle_window, 0), g_glwin_bench_widget, 0);
    OMset_ptr_val(OMfind_str_subobj(handle, kGDhandle_widget, 0), g_glwin_bench_widget, 0);
    OMset_ptr_val(OMfind_str_subobj(handle, kGDhandle_hdc, 0), nullptr, 0);
    OMset_int_val(OMfind_str_subobj(handle, kGDhandle_event, 0), GD_HANDLE_BOUND);
    OMpop_ctx(handle);
    return true;
}

const std::string kGlwinBenchHandle =
    "group handle { int event; ptr window; ptr widget; ptr hdc; };\n";

double glwin_bench_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
        .count();
}

// Argument: 0 in the window, 1 off screen.
void BM_WindowIsosurfaceRedraw(benchmark::State& state) {
    const bool window = state.range(0) == 0;
    if (!glwin_bench_prepare()) return state.SkipWithError(g_glwin_bench_why.c_str());
    gyroid_scene::Scene s;
    gyroid_scene::SceneOptions in_window;
    in_window.handle = kGlwinBenchHandle;
    in_window.ready = &glwin_bench_bind;
    const bool made = window ? gyroid_scene::make_scene(GD_RENDERER_GL, 0, &s, state, in_window)
                             : gyroid_scene::make_scene(GD_RENDERER_GL, 0, &s, state);
    if (!made) return;
    const GDglState* gl = GDgl_priv(s.view->state);
    if (!gl || !gl->context) {
        state.SkipWithError((std::string("no OpenGL context on the view: ") + KTgl_last_error())
                                .c_str());
        gyroid_scene::clear_scene();
        return;
    }
    KTglSurfaceInfo info{};
    KTgl_context_describe(gl->context, &info);
    auto redraw = [&] {
        GDview_render(s.view);
        glFinish();
        // The picture reaches the window when the X server has taken it.
        if (window) QGuiApplication::sync();
    };
    redraw();
    redraw();
    // The median: the machine's other work lands on a few redraws, not on the middle one.
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        redraw();
        times.push_back(glwin_bench_ms_since(t0));
    }
    const double ms = kt_bench::median(times);
    g_glwin_bench_ms[window ? 0 : 1] = ms;
    state.counters["redraw_ms"] = ms;
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["width"] = info.width;
    state.counters["height"] = info.height;
    if (window) {
        // Putting a finished frame on the screen alone (the swap, and the X server done with
        // the picture), which the off-screen redraw has no need of.
        std::vector<double> present;
        for (int i = 0; i < 5; ++i) {
            glFinish();
            const auto t0 = std::chrono::steady_clock::now();
            KTgl_context_swap(gl->context);
            glFinish();
            QGuiApplication::sync();
            present.push_back(glwin_bench_ms_since(t0));
        }
        state.counters["present_ms"] = kt_bench::median(present);
    }
    if (!window) {
        std::vector<double> readback;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            gyroid_scene::draw(s.view);
            readback.push_back(glwin_bench_ms_since(t0));
        }
        state.counters["readback_ms"] = kt_bench::median(readback);
        if (g_glwin_bench_ms[0] > 0) state.counters["window_over_offscreen"] = g_glwin_bench_ms[0] / ms;
    }
    state.SetLabel(window ? "window (EGL on X11)" : "off screen (same display)");
    gyroid_scene::clear_scene();
}
BENCHMARK(BM_WindowIsosurfaceRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15);

// Redraws begun in the view the trackball turns (its clears, counted on the way through).
int g_glwin_drag_clears = 0;
GDview_op g_glwin_drag_clear = nullptr;
int glwin_drag_count_clear(GDrender_view* view) {
    ++g_glwin_drag_clears;
    return g_glwin_drag_clear ? g_glwin_drag_clear(view) : 1;
}

// The same scene turned by a trackball: a drag across the view replayed as the pointer's
// motion events reach the trackball module (press, then one motion a frame, 8 pixels right and
// 2 down every 16 ms), each frame the increment concatenated onto the object's transform and
// the view drawn. "frame_ms" (median) and "fps" per frame of the drag; "converted" counts the
// frames whose geometry was converted again (0: the cache replays, only the transform changes);
// "drag_over_redraw" is the frame set beside the plain redraw of the same place (the row above,
// same argument), the goal being 1.2 or less. Argument: 0 in the window, 1 off screen.
void BM_WindowTrackballDrag(benchmark::State& state) {
    const bool window = state.range(0) == 0;
    if (!glwin_bench_prepare()) return state.SkipWithError(g_glwin_bench_why.c_str());
    static const bool registered = GDinteract_register() == 1;
    if (!registered) return state.SkipWithError("the interaction modules did not register");
    gyroid_scene::Scene s;
    gyroid_scene::SceneOptions in_window;
    in_window.handle = kGlwinBenchHandle;
    in_window.ready = &glwin_bench_bind;
    in_window.extra = "GDM.TrackEdit track { view => <-.view; camera => <-.cam; obj => <-.obj; };\n";
    gyroid_scene::SceneOptions off_screen;
    off_screen.extra = in_window.extra;
    if (!gyroid_scene::make_scene(GD_RENDERER_GL, 0, &s, state, window ? in_window : off_screen))
        return;
    const OMobj_id group = OMfind_str_subobj(OMinst_obj, "bench_gl", 0);
    const OMobj_id track = OMfind_str_subobj(group, "track", 0);
    // Re-appended after the view by the scene text: the trackball must come after it.
    if (OMparse_buffer(group, "track { view => <-.view; camera => <-.cam; obj => <-.obj; };", 0) != 1 ||
        OMis_null_obj(track)) {
        state.SkipWithError("no trackball");
        gyroid_scene::clear_scene();
        return;
    }
    auto frame = [&] {
        GDview_render(s.view);
        glFinish();
        if (window) QGuiApplication::sync();
    };
    // The view draws itself when the transform changes (its update); the frame is done when the
    // drawing is finished and, in the window, the X server has the picture.
    auto settle = [&] {
        glFinish();
        if (window) QGuiApplication::sync();
    };
    auto pointer = [&](int event, int x, int y, int time) {
        OMpush_ctx(track, 1, 2, 0);
        GDset_int_val(track, "x", x);
        GDset_int_val(track, "y", y);
        GDset_int_val(track, "time", time);
        GDset_int_val(track, "event", event);
        OMpop_ctx(track);
    };
    frame();
    frame();
    const auto cache_head = [&]() -> const void* {
        const GDcache* c = s.object->cache[s.object->cache_slot];
        return c ? c->head : nullptr;
    };
    const void* built = cache_head();
    int x = 200, y = 400, time = 1000;
    pointer(1, x, y, time);
    int converted = 0;
    std::vector<double> times;
    g_glwin_drag_clear = s.view->ops.view_clear;
    s.view->ops.view_clear = glwin_drag_count_clear;
    g_glwin_drag_clears = 0;
    for (auto _ : state) {
        x += 8;
        y += 2;
        time += 16;
        const auto t0 = std::chrono::steady_clock::now();
        pointer(2, x, y, time);
        settle();
        times.push_back(glwin_bench_ms_since(t0));
        if (cache_head() != built) {
            ++converted;
            built = cache_head();
        }
    }
    pointer(3, x, y, time + 200);  // let go still: no roll
    const double ms = kt_bench::median(times);
    state.counters["frame_ms"] = ms;
    // One redraw a motion: the view's own, set off by the transform's change.
    state.counters["redraws_per_frame"] =
        static_cast<double>(g_glwin_drag_clears) / static_cast<double>(times.size());
    s.view->ops.view_clear = g_glwin_drag_clear;
    state.counters["fps"] = ms > 0 ? 1000.0 / ms : 0;
    state.counters["converted"] = converted;
    state.counters["triangles"] = static_cast<double>(s.triangles);
    if (g_glwin_bench_ms[window ? 0 : 1] > 0)
        state.counters["drag_over_redraw"] = ms / g_glwin_bench_ms[window ? 0 : 1];
    state.SetLabel(window ? "drag in the window (EGL on X11)" : "drag off screen");
    gyroid_scene::clear_scene();
}
BENCHMARK(BM_WindowTrackballDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
