// A view's OpenGL context: whether the renderer can serve the view, the context made for it (a
// pixel buffer off screen, the window back end's surface for a window), sharing lists and
// textures with the hub context, its default OpenGL state, its size, and its deletion.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/gl/gl_internal.h"

KTglContext* GDgl_hub = nullptr;
int GDgl_context_count = 0;
GLUquadric* GDgl_quadric[2] = {nullptr, nullptr};

namespace {

constexpr const char* kCreate = "GDgl_view_create";

void report_stereo(GDrender_view* view) {
    GDview_set_config_flags(view, GDgl_info.stereo_available ? 1 : 0, 0, 0, 0);
}

void make_quadrics() {
    if (GDgl_quadric[0]) return;
    GDgl_quadric[0] = gluNewQuadric();
    GDgl_quadric[1] = gluNewQuadric();
    const bool tell = std::getenv("XP_GLU_ERROR") != nullptr;
    for (GLUquadric* q : GDgl_quadric) {
        if (!q) continue;
        gluQuadricOrientation(q, GLU_OUTSIDE);
        gluQuadricCallback(q, GLU_ERROR,
                           tell ? reinterpret_cast<void (*)()>(&GDgl_glu_error) : nullptr);
    }
    if (GDgl_quadric[1]) {
        gluQuadricNormals(GDgl_quadric[1], GLU_SMOOTH);
        gluQuadricDrawStyle(GDgl_quadric[1], GLU_FILL);
        gluQuadricTexture(GDgl_quadric[1], GL_FALSE);
    }
}

void context_defaults() {
    make_quadrics();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1);
    glPointSize(1);
    if (GDgl_info.ext_flags & GD_GL_EXT_RESCALE_NORMAL)
        glEnable(GL_RESCALE_NORMAL);
    else
        glEnable(GL_NORMALIZE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthRange(0, 1);
    glClearDepth(1);
    glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glLogicOp(GL_XOR);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
}

// The true-colour palette information of a system palette the view's palette is first in.
bool attach_palette(PALvirt* vp) {
    if (!vp) return true;
    if (PALsys_match_virt(vp)) return true;
    PALsys_add_virt(vp);
    PALsys_entry* sp = PALsys_find_virt(vp);
    if (!sp) {
        PALsys_remove_virt(vp);
        return false;
    }
    auto* info = static_cast<PALinfo*>(kt::alloc_bytes(sizeof(PALinfo), "can't allocate palette info"));
    if (!info) {
        PALsys_remove_virt(vp);
        return false;
    }
    info->valid = 1;
    info->bytes_per_pixel = vp->depth == 8 ? 1 : 4;
    info->first_free = PAL_FIRST_FREE;
    if (vp->mode == PAL_MODE_TRUE4 || vp->mode == PAL_MODE_TRUE)
        for (auto& table : info->gamma_tables)
            for (int i = 0; i < 256; ++i) table[i] = i;
    if (sp->info) std::free(sp->info);
    sp->info = info;
    for (int i = 0; i < sp->npals; ++i) sp->pals[i]->info = info;
    vp->info = info;
    return true;
}

// Everything a view's context holds; the state and stack stay.
void release_context(GDrender_view* view) {
    GDglState* gl = view ? GDgl_priv(view->state) : nullptr;
    if (!gl) return;
    if (gl->context) {
        if (KTgl_context_current() == gl->context) KTgl_context_release_current();
        KTgl_context_destroy(gl->context);
        gl->context = nullptr;
    }
    std::free(gl->accel_colour);
    std::free(gl->accel_depth);
    gl->accel_colour = nullptr;
    gl->accel_depth = nullptr;
    gl->accel_width = gl->accel_height = 0;
    std::free(gl->read_back);
    gl->read_back = nullptr;
    gl->read_back_bytes = 0;
    if (view->window_info) view->window_info->hdc = nullptr;
}

// A create that fails takes back everything it made.
// The largest drawing area the driver draws into, read once from the hub context (0 while
// unknown).
GLint max_viewport[2] = {0, 0};

void read_driver_limits() {
    if (max_viewport[0] > 0 || !GDgl_hub || !KTgl_context_make_current(GDgl_hub)) return;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport);
}

// The size each view was last refused at (by the view's object), so that the refusal is told
// once and not at every update or new context of the view.
std::map<int64_t, std::pair<int, int>>& refused_sizes() {
    static auto* m = new std::map<int64_t, std::pair<int, int>>;
    return *m;
}

// A drawing area of w x h pixels that the view's colour and depth images cannot hold (read
// back at four bytes a pixel each, counted in an int) or that the driver cannot draw is refused
// before anything is allocated for it: one line naming the view, once for each size asked
// for, and the view draws nothing until it is given a size it can have. True when refused.
bool refuse_size(const char* routine, const GDrender_view* view, int w, int h) {
    const int64_t count = static_cast<int64_t>(w > 0 ? w : 0) * (h > 0 ? h : 0);
    const bool too_many = count > INT32_MAX / 4;
    const bool too_wide = max_viewport[0] > 0 && (w > max_viewport[0] || h > max_viewport[1]);
    const int64_t key = static_cast<int64_t>(view->id.elem);
    if (!too_many && !too_wide) {
        refused_sizes().erase(key);
        return false;
    }
    const auto told = refused_sizes().find(key);
    if (told != refused_sizes().end() && told->second == std::pair{w, h}) return true;
    refused_sizes()[key] = {w, h};
    // The view's window already refused (and told) a size beyond the machine's memory.
    if (view->window_info && view->window_info->bad_size) return true;
    char path[512];
    OMret_obj_path(view->id, path, sizeof path);
    if (too_many)
        ERRerror(routine, 2, ERR_ERROR,
                 "Unable to allocate frame buffer or Z buffer of %d x %d pixels for the view %s", w,
                 h, path);
    else
        ERRerror(routine, 4, ERR_ERROR,
                 "Cannot draw the view %s at %d x %d pixels: OpenGL draws at most %d x %d here",
                 path, w, h, static_cast<int>(max_viewport[0]), static_cast<int>(max_viewport[1]));
    return true;
}

int fail_create(GDrender_view* view, bool made_state, bool made_stack) {
    release_context(view);
    if (made_state && view->state) {
        GDgl_state_delete(view);
        GDstate_delete(view);
    }
    if (made_stack && view->stack) GDstack_delete(view);
    return 0;
}

}  // namespace

int GDgl_make_current(GDrender_view* view) {
    GDglState* gl = view ? GDgl_priv(view->state) : nullptr;
    if (!gl || !gl->context) return 0;
    return KTgl_context_make_current(gl->context) ? 1 : 0;
}

GLuint GDgl_scratch_texture(GLenum target) {
    static GLuint names[2] = {0, 0};
    GLuint& name = names[target == GL_TEXTURE_3D ? 1 : 0];
    if (!name || !KTgl.IsTexture(name)) {
        name = 0;
        KTgl.GenTextures(1, &name);
    }
    return name;
}

int GDgl_share_current() {
    if (KTgl_context_current()) return 1;
    return GDgl_hub && KTgl_context_make_current(GDgl_hub) ? 1 : 0;
}

int GDgl_view_available(GDrender_view* view) {
    if (!view) return 0;
    if (view->available) {
        report_stereo(view);
        return 1;
    }
    if (!view->window_info) GDview_get_window_info(view);
    if (!view->window_info) return 0;
    PALvirt* vp = view->virtpal;
    if (!vp || vp->visual_class != 2) return 0;
    if (!PALvirt_validate(view->window_info->draw_window, vp)) return 0;
    // Every OpenGL surface is true colour.
    vp->mode = PAL_MODE_TRUE;
    vp->visual = PAL_MODE_TRUE;
    view->available = 1;
    report_stereo(view);
    return 1;
}

int GDgl_view_create(GDrender_view* view) {
    if (!view) return 0;
    // Made again without a delete in between: the old context goes first.
    if (view->state) release_context(view);
    const bool made_stack = !view->stack;
    if (made_stack && !GDstack_create(view)) return 0;
    const bool made_state = !view->state;
    if (made_state && !GDstate_create(view)) return fail_create(view, false, made_stack);
    GDstate* s = view->state;
    if (!s->priv) GDgl_state_create(view);
    GDglState* gl = GDgl_priv(s);
    if (!gl) return fail_create(view, made_state, made_stack);
    if (!view->window_info) GDview_get_window_info(view);
    GDwindow_info* wi = view->window_info;
    // A window is drawn by the window back end, which the widget layer plugs into the context
    // layer when it shows windows; without it only off-screen views can be made, and a window's
    // context is refused with the reason.
    if (!wi || (!wi->offscreen && !wi->window)) {
        ERRprint(2, "GDgl_view_create() : cannot get hdc\n");
        return fail_create(view, made_state, made_stack);
    }
    wi->draw_window = wi->window;
    wi->hdc = nullptr;
    s->width = wi->width;
    s->height = wi->height;
    KTglSurfaceDesc desc{};
    desc.width = wi->width > 0 ? wi->width : 512;
    desc.height = wi->height > 0 ? wi->height : 512;
    desc.offscreen = wi->offscreen ? 1 : 0;
    desc.double_buffer = wi->offscreen ? 0 : 1;
    desc.stereo = !wi->offscreen && view->stereo_enable ? 1 : 0;
    desc.window = wi->offscreen ? nullptr : wi->window;
    if (!GDgl_hub) {
        // The process's hub, made by the back end of this first view's surface: every view's
        // context, on a window or off screen, shares its lists and textures.
        // It is the process's first context: whether OpenGL can draw here is known now, and a
        // failure makes the software renderer draw this view and every new one.
        GDgl_hub = KTgl_share_hub(&desc);
        if (!GDgl_hub) {
            const char* why = KTgl_last_error();
            GDgl_context_outcome(why && *why ? why : "no context can be made");
            return fail_create(view, made_state, made_stack);
        }
        GDgl_context_outcome(nullptr);
        ++GDgl_context_count;
    }
    read_driver_limits();
    if (refuse_size(kCreate, view, s->width, s->height)) {
        // The view lives on with the smallest surface and nothing to draw.
        desc.width = desc.height = 1;
        s->width = s->height = 0;
    }
    gl->context = KTgl_context_create(&desc, GDgl_hub);
    if (!gl->context) {
        ERRerror(kCreate, 1, ERR_ERROR, "Cannot create OpenGL context (%s)", KTgl_last_error());
        return fail_create(view, made_state, made_stack);
    }
    ++GDgl_context_count;
    if (!KTgl_context_make_current(gl->context)) {
        ERRerror(kCreate, 1, ERR_ERROR, "Cannot make the OpenGL context current (%s)",
                 KTgl_last_error());
        return fail_create(view, made_state, made_stack);
    }
    GDgl_report_info();
    context_defaults();
    GDgl_info.stereo_available = 0;
    GDgl_info.stereo_byte = 0;
    GLboolean stereo = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereo);
    GDgl_info.stereo_byte = static_cast<int8_t>(stereo);
    if (stereo) {
        GDgl_info.stereo_available = 1;
        if (GDgl_info.info)
            ERRprint(1, "Stereo capability: available %d full screen %d quad buffered %d\n", 1, 0, 1);
    }
    glViewport(0, 0, s->width, s->height);
    glScissor(0, 0, s->width, s->height);
    report_stereo(view);
    if (!attach_palette(view->virtpal)) return fail_create(view, made_state, made_stack);
    view->accel_valid = 0;
    GDgl_state_init(view);
    return 1;
}

int GDgl_view_delete(GDrender_view* view) {
    if (!view) return 0;
    if (view->state) release_context(view);
    if (view->window_info) view->window_info->hdc = nullptr;
    if (view->stack) GDstack_delete(view);
    if (view->state) {
        GDgl_state_delete(view);
        GDstate_delete(view);
    }
    view->available = 0;
    return 1;
}

int GDgl_view_resize(GDrender_view* view) {
    GDstate* s = view ? view->state : nullptr;
    GDglState* gl = GDgl_priv(s);
    if (!gl || !view->window_info) return 0;
    if (view->stereo && gl->context) {
        KTglSurfaceInfo info{};
        if (KTgl_context_describe(gl->context, &info) && !info.stereo) return 1;
    }
    GDwindow_info* wi = view->window_info;
    // Off screen the size is the handle's; a window's is its client rectangle.
    if (wi->offscreen)
        GDview_get_window_info(view);
    else
        GDview_update_window_rect(view);
    s->width = wi->width;
    s->height = wi->height;
    read_driver_limits();
    if (refuse_size("GDgl_view_resize", view, s->width, s->height)) s->width = s->height = 0;
    const int64_t n = static_cast<int64_t>(s->width > 0 ? s->width : 0) * (s->height > 0 ? s->height : 0);
    if (view->accel == 1 && n > 0) {
        auto* colour = static_cast<uint32_t*>(GDgl_realloc(gl->accel_colour, static_cast<size_t>(n) * 4));
        if (colour) gl->accel_colour = colour;
        auto* depth = colour ? static_cast<float*>(GDgl_realloc(gl->accel_depth, static_cast<size_t>(n) * 4))
                             : nullptr;
        if (depth) gl->accel_depth = depth;
        if (colour && depth) {
            gl->accel_width = s->width;
            gl->accel_height = s->height;
        } else {
            std::free(gl->accel_colour);
            std::free(gl->accel_depth);
            gl->accel_colour = nullptr;
            gl->accel_depth = nullptr;
            gl->accel_width = gl->accel_height = 0;
        }
    } else {
        std::free(gl->accel_colour);
        std::free(gl->accel_depth);
        gl->accel_colour = nullptr;
        gl->accel_depth = nullptr;
        gl->accel_width = gl->accel_height = 0;
    }
    view->accel_valid = 0;
    if (gl->context) KTgl_context_resize(gl->context, s->width, s->height);
    if (!GDgl_make_current(view)) return 0;
    glViewport(0, 0, s->width, s->height);
    glScissor(0, 0, s->width, s->height);
    return 1;
}
