// The PostScript renderer's record: its view, state and primitive operations, and the output
// object that names the page's file and its settings.
#include "src/render/ps/vps_backend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/base/mat.h"
#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_modes.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"
#include "src/render/ps/vps_rend.h"

namespace {

// The page being written, and the number of the camera block open on it (-1: none yet).
std::unique_ptr<VpsRend> g_rend;
// The number is raised just before it is used, so -1 makes the first camera of a page block 0.
int g_camera = -1;

// Lines and points take their own colours; cells take their own colours before the means of
// their vertices', and their own normals.
constexpr GDbinding_rules kVpsRules{true, true};

// Closing the page also drops the writer, and the drawing and state operations that test g_rend
// then return without doing anything. With no page open this only resets the camera number, so
// callers need no test of their own.
void end_page() {
    if (g_rend) g_rend->fileEnd();
    g_rend.reset();
    g_camera = -1;
}

// The cast is unchecked: the output's backend must be the record that GDvps_output_create
// attached. A view without an output gives null, which GDvps_view_clear reports.
GDvpsOutput* vps_output(const GDrender_view* view) {
    return view && view->output ? static_cast<GDvpsOutput*>(view->output->backend) : nullptr;
}

// Handed to the output object when the record is created. Both the name and the record go back
// through std::free, so whatever is stored in o->file must be a heap string that this record owns
// alone.
void free_vps_output(void* p) {
    auto* o = static_cast<GDvpsOutput*>(p);
    if (!o) return;
    std::free(o->file);
    std::free(o);
}

int xform_mode(const GDstate* s) {
    return s && s->object ? s->object->xform_mode : 0;
}

// A set is an array of ngeoms consecutive records starting at the set itself. A count of 0 or 1
// both mean just that one record, so callers can step with ++g from the set without a special
// case.
int record_count(const GDgeom* set) {
    return set->ngeoms > 1 ? static_cast<int>(set->ngeoms) : 1;
}

// Empty arrays come out as null, and the drawing calls below use null to say that a colour or
// normal array is absent.
const float* floats(const GDgeom_array& a) {
    return static_cast<const float*>(a.data);
}

VpsVec3 vec(const float* c) {
    return {c[0], c[1], c[2]};
}

// The unit of one step of depth offset on the page.
float jitter_unit(const GDstate* s) {
    // The variable is read again on each call and replaces the state's unit entirely. With "0.5"
    // and a camera jitter_scale of 2 the unit is 1.0; text that is not a number gives 0, which
    // removes the offsets. An empty value counts as unset.
    const char* env = std::getenv("VPS_JITTER_SCALE");
    if (env && *env) {
        const float camera_scale = s->camera ? s->camera->jitter_scale : 1.0f;
        return static_cast<float>(std::atof(env)) * camera_scale;
    }
    // Normalised device depth spans two page units of depth.
    return s->jitter_unit * 0.5f;
}

// Levels are whole steps and may be negative. With a state jitter_unit of 0.01 and no override,
// level 2 gives 2 * 0.005 = 0.01.
float depth_offset(int level, const GDstate* s) {
    return level == 0 ? 0.0f : static_cast<float>(level) * jitter_unit(s);
}

// Asked by the surface primitives to decide whether to draw, and by the 3D lines and points to
// decide whether there is a surface they must be lifted clear of.
bool surface_drawn(const GDstate* s) {
    return GDsurf_mode_of(s) != GD_SURF_OFF;
}

// The colour of lines or points: their own with k = 0, else highlight colour k.
VpsVec3 edge_colour(const GDstate* s, int k) {
    // Highlight numbers start at 1 while the table starts at 0: k = 2 reads floats 3 to 5.
    return k > 0 ? vec(s->highlight_colors + 3 * (k - 1)) : vec(s->color);
}

// Builds the material in stages and returns as soon as the mode needs no more: background takes
// only the view's colour, unlit adds the object's colour and opacity, and the lit modes add the
// reflection terms. The view must not be null in background mode.
VpsMaterial material_of(const GDstate* s, const GDrender_view* view, float opacity) {
    VpsMaterial m{};
    const GDsurf_mode mode = GDsurf_mode_of(s);
    // A background surface hides what lies behind it, so it is fully opaque whatever opacity was
    // passed in.
    if (mode == GD_SURF_BACKGROUND) {
        m.r = view->back_col[0], m.g = view->back_col[1], m.b = view->back_col[2];
        m.opacity = 1;
        return m;
    }
    m.r = s->color[0], m.g = s->color[1], m.b = s->color[2];
    m.opacity = opacity;
    if (mode == GD_SURF_UNLIT) return m;
    m.ambient = s->material[0];
    m.diffuse = s->material[1];
    m.specular = s->material[2];
    // The factor is 1/128, so a stored exponent of 128 becomes 1.0 and 64 becomes 0.5.
    m.shininess = s->material[3] * 0.0078125f;
    m.sr = s->specular_color[0], m.sg = s->specular_color[1], m.sb = s->specular_color[2];
    return m;
}

// The transparency value counts only while the transparent flag is set: 0.25 gives an opacity of
// 0.75 with the flag and 1.0 without it.
float opacity_of(const GDstate* s) {
    return s->transparent ? 1.0f - s->transparency : 1.0f;
}

// The comparison is strict, so with a threshold of 0 a wholly transparent object is still left
// out. It reads g_rend, so callers must test for an open page first, as their conditions do from
// left to right.
bool passes_opacity(const GDstate* s) {
    return opacity_of(s) > g_rend->getAlphaThreshold();
}

// The font of the state on the page: family, its name, style and size.
struct Font {
    int family = 0, style = 0, size = 12;
    UtString name;
};
// Needs an open page, because the choice of font depends on the page's standard-fonts setting.
Font font_of(const GDstate* s) {
    Font f;
    VpsMapFont(s->font, g_rend->getStandardFonts(), &f.family, &f.name, &f.style, &f.size);
    return f;
}

// Text primitives carry their string in the data slot as zero-terminated characters. It may be
// null or empty, and both text functions test for that before they open an object.
const char* text_of(const GDgeom* g) {
    return static_cast<const char*>(g->data.data);
}

// ---- view operations ----

int GDvps_view_available(GDrender_view* view) {
    if (view) view->available = 1;
    return 1;
}

// The stack comes first, then a state if the view has none yet, and only then state_init, which
// needs that state to fill in. A state that already exists is kept.
int GDvps_view_create(GDrender_view* view) {
    if (!view) return 0;
    if (!GDstack_create(view) || (!view->state && !GDstate_create(view))) return 0;
    GDview_call_func(view, "state_init", 0);
    return 1;
}

// A view without window information reads as 0 by 0; GDvps_set_camera_attrs later raises such
// sizes to 1 before dividing by them.
void read_window(GDrender_view* view, int* w, int* h) {
    *w = view->window_info ? view->window_info->width : 0;
    *h = view->window_info ? view->window_info->height : 0;
}

// Starts a page: a page still open is finished first, then a new writer gets its settings from the
// output record, and fileBegin opens the file last, once the settings are in place. Changes to the
// output object therefore show from the next clear on, not on the page in progress.
int GDvps_view_clear(GDrender_view* view) {
    // This runs before the checks on the view, so the previous page is completed even when no new
    // one can be started.
    if (g_rend) {
        g_rend->fileEnd();
        g_rend.reset();
    }
    if (!view) return 0;
    const GDvpsOutput* o = vps_output(view);
    if (!view->output || !o) {
        ERRerror("GDvps_view_clear", 0, ERR_ERROR,
                 "the view has no PostScript output: attach a PostScript output object to write "
                 "the page");
        return 0;
    }
    g_rend = std::make_unique<VpsRend>();
    int w, h;
    read_window(view, &w, &h);
    // The state gets the same size as the page, because the camera set-up computes the picture's
    // shape from the state's width and height.
    if (view->state) view->state->width = w, view->state->height = h;
    g_rend->setWidth(w);
    g_rend->setHeight(h);
    g_rend->setFormat(o->format);
    g_rend->setFloatPrec(o->floatPrec);
    g_rend->setXformPrec(o->xformPrec);
    g_rend->setColorPrec(o->colorPrec);
    g_rend->setStandardFonts(o->standardFonts);
    g_rend->setOrientation(o->orientation);
    g_rend->setBackMode(o->backMode);
    g_rend->setSize(o->size);
    g_rend->setWidthMM(o->widthMM);
    g_rend->setHeightMM(o->heightMM);
    g_rend->setMarginMM(o->marginMM);
    g_rend->setColorSub(o->colorSub);
    g_rend->setColorTol(o->colorTol);
    g_rend->setDepthSort(o->depthSort);
    g_rend->setAlphaThreshold(o->alphaThreshold);
    g_rend->setGamma(o->gamma);
    g_rend->setGammaMode(o->gammaMode);
    g_rend->setIndent(o->indent);
    // The name is null when the output's "file" parameter could not be read; the page then goes to
    // this default name.
    const UtString name = o->file ? o->file : "va.da";
    // A file that cannot be opened is told by the writer, once, with the reason.
    g_rend->fileBegin(name, view->back_col, view->aspect == 1 ? 1 : 0, w, h);
    g_camera = -1;
    return 1;
}

// There is one page for the whole process, not one per view, so deleting a view finishes whatever
// page is open. The view's stack and state are released after that.
int GDvps_view_delete(GDrender_view* view) {
    end_page();
    if (!view) return 1;
    view->available = 0;
    GDstack_delete(view);
    GDstate_delete(view);
    return 1;
}

// Ends the 3D part. If the view also has 2D objects, the page stays open after render() so that
// they can still be added, and GDvps_view_swap2 closes it; otherwise it is closed here.
int GDvps_view_swap1(GDrender_view* view) {
    if (!view) return 1;
    if (g_rend) {
        g_rend->render();
        if (!(view->flags & GD_VIEW_HAS_2D)) end_page();
    }
    return 1;
}

// Finds no page when swap1 has already closed it, and then does nothing.
int GDvps_view_swap2(GDrender_view* view) {
    if (view && g_rend) end_page();
    return 1;
}

// Nothing to do at once: the window size is read afresh at each clear.
int GDvps_view_resize(GDrender_view*) {
    return 1;
}

int GDvps_view_nothing(GDrender_view*) {
    return 1;
}

// Returns 0, unlike the other empty operations, because no image is read or written and the image
// passed in stays as it was.
int GDvps_view_image_nothing(GDrender_view*, GDimage*) {
    return 0;
}

// ---- state operations ----

int GDvps_state_create(GDrender_view*) {
    // The state itself is made in GDvps_view_create and released in GDvps_view_delete, so this
    // pair has nothing to hold or free.
    return 1;
}

int GDvps_state_delete(GDrender_view*) {
    return 1;
}

// The width goes to the writer for the lines that follow and to the render state, which stays the
// record of the current attributes.
int GDvps_set_line_width(GDrender_view* view, int width) {
    if (!g_rend) return 1;
    g_rend->setLineWidth(width);
    return GDstate_set_line_width(view, width);
}

int GDvps_set_line_style(GDrender_view* view, int style) {
    if (!g_rend) return 1;
    // The page's style numbers are one above the scene's: 1, 2 and 3 become 2, 3 and 4, and any
    // other value becomes 1. The state keeps the scene's own number.
    g_rend->setLineStyle(style == 1 ? 2 : style == 2 ? 3 : style == 3 ? 4 : 1);
    return GDstate_set_line_style(view, style);
}

// Opens a new camera block on the page and works out two things for it: the matrix that takes
// scene points straight onto the page, and the direction of view.
int GDvps_set_camera_attrs(GDrender_view* view, GDcamera* camera) {
    if (!g_rend || !camera || !view || !view->state) return 1;
    // Raised only after the checks, so a refused call uses up no number and the blocks on a page
    // run 0, 1, 2 without gaps.
    ++g_camera;
    // The scene core's set-up: the view matrix to normalised device coordinates (true scale
    // and the window's aspect included), the jitter unit and the depth cue.
    GDsw_set_camera_attrs(view, camera);
    // The matrix must be read after the set-up call above, which is what brings it up to date for
    // this camera.
    GDstate* s = view->state;
    float m[4][4];
    std::memcpy(m, s->view_matrix, sizeof m);
    // The viewing direction: the device's depth axis in the scene, toward the scene.
    Matr4 q, inv;
    MATmat4_sample_perspect(q, m);
    MATmat4_inverse(inv, q);
    // Vectors are rows here, so row 2 of the inverse is the depth axis carried back into the
    // scene; the minus signs turn it towards the scene. Its length is not normalised at this
    // point.
    float dir[3] = {-inv[2][0], -inv[2][1], -inv[2][2]};
    // Device coordinates onto the page: the picture keeps the window's shape in the middle of
    // the unit square, the camera draws into its part of the picture, depth 0 to 1.
    const int w = s->width > 0 ? s->width : 1, h = s->height > 0 ? s->height : 1;
    // Dividing by the longer side makes that side fill the unit square. A window of 800 by 400
    // gives fw = 1 and fh = 0.5.
    const float big = static_cast<float>(w > h ? w : h);
    const float fw = static_cast<float>(w) / big, fh = static_cast<float>(h) / big;
    const float* cw = camera->window;
    // Centres the picture and then takes the camera's share of it. For the 800 by 400 window, a
    // camera covering all of it gets x from 0 to 1 and y from 0.25 to 0.75.
    const float win[4] = {(1 - fw) / 2 + fw * cw[0], (1 - fh) / 2 + fh * cw[1],
                          (1 - fw) / 2 + fw * cw[2], (1 - fh) / 2 + fh * cw[3]};
    // Scales and shifts device coordinates from -1..1 into the camera's rectangle: the diagonal
    // holds half its size, row 3 its centre.
    Matr4 a;
    MATmat4_identity(a);
    a[0][0] = (win[2] - win[0]) / 2;
    a[1][1] = (win[3] - win[1]) / 2;
    a[2][2] = 0.5f;
    a[3][0] = win[0] + a[0][0];
    // The camera's window is measured from the top and the page from the bottom, hence 1 - win[3].
    // For a square window and a camera with y from 0 to 0.5, the scale is 0.25 and the shift 0.75,
    // so the picture covers 0.5 to 1, the upper half of the page.
    a[3][1] = (1 - win[3]) + a[1][1];
    a[3][2] = 0.5f;
    Matr4 page;
    // With row vectors the left matrix acts first: scene to device, then device to page. Swapping
    // the two would place the picture wrongly.
    MATmat4_multiply(m, a, page);
    g_rend->setCamera(g_camera, page, dir, camera->perspec != 0, win);
    return 1;
}

// Refreshes the state's lights and then replaces the writer's whole list, so that lights set for
// an earlier camera do not add up with these.
int GDvps_set_lights(GDrender_view* view) {
    if (!g_rend || !view) return 1;
    GDstate_update_lights(view);
    if (!view->light_info || !view->state) return 1;
    g_rend->clearLights();
    // Ambient light comes from the view's light information, not from the list of lights, and is
    // passed on only while it is switched on.
    if (view->light_info->amb_state == 1) g_rend->ambient(vec(view->light_info->amb_color));
    for (const GDstate_light& l : view->state->lights) {
        if (l.on != 1) continue;
        const VpsVec3 c = vec(l.color);
        // Only two attenuation terms are kept in the state; the third component is always 0.
        const VpsVec3 att(l.params[0], l.params[1], 0);
        // Type 0 is directional, 1 a point light and 2 a spot light; other types are passed over.
        // Directions are negated because the writer takes the opposite sense. The spot angle goes
        // from degrees to radians, so 45 becomes about 0.785.
        if (l.type == 0)
            g_rend->directionalLight(c, VpsVec3(-l.direction[0], -l.direction[1], -l.direction[2]));
        else if (l.type == 1)
            g_rend->pointLight(c, vec(l.position), att);
        else if (l.type == 2)
            g_rend->spotLight(c, VpsVec3(-l.direction[0], -l.direction[1], -l.direction[2]),
                              vec(l.position), att,
                              static_cast<float>(l.params[2] * 0.01745329252), l.params[3]);
    }
    return 1;
}

// ---- 3D primitives ----

int GDvps_points3d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || set->nspace != 3) return 1;
    int pm = GDpoint_mode_of(s);
    // Points switched off are still drawn when the set has neither surface nor lines, since
    // nothing of it would show otherwise.
    if (pm == GD_POINT_OFF && !set->has_surface && !set->has_lines) pm = GD_POINT_PLAIN;
    // Modes above plain rest on normals; without them the points fall back to plain, the one mode
    // the loop below draws.
    if (pm > GD_POINT_PLAIN && !set->normals.data) pm = GD_POINT_PLAIN;
    if (pm == GD_POINT_OFF || pm == GD_POINT_INHERIT) return 1;
    // A result of 0 means the set's own colours; a positive one names a highlight colour, and
    // vertex colours are then ignored.
    const int k = GDbind_edges(set, s, GDedge_part::points);
    int level = s->jitter;
    if (s->outline_mode == 0 && set->has_surface && surface_drawn(s)) {
        // Lines over a drawn surface are lifted one step, so plain points go one step above those.
        // With a jitter of 0 the surface is at level 0, lines at 1 and points at 2, or at 1 when
        // no lines are drawn.
        if (pm == GD_POINT_PLAIN) level += GDline_mode_of(s) != GD_LINE_OFF ? 2 : 1;
        else level -= 1;
    }
    // Everything drawn up to objEnd shares this matrix and offset, so no return may come between
    // the two calls.
    g_rend->objBegin3d(3, xform_mode(s), s->obj_matrix, depth_offset(level, s));
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g) {
        if (!g->verts.data || g->nverts < 1 || pm != GD_POINT_PLAIN) continue;
        g_rend->drawPoints3d(static_cast<int>(g->nverts), floats(g->verts),
                             k == 0 ? floats(g->colors) : nullptr, edge_colour(s, k));
    }
    g_rend->objEnd();
    return 1;
}

// Shared by both 3D line primitives: mode 1 draws separate segments, mode 0 one connected line
// through all the vertices.
int lines3d(GDgeom* set, GDstate* s, int mode) {
    if (!g_rend || !set || !s || set->nspace != 3) return 1;
    int lm = GDline_mode_of(s);
    if (lm == GD_LINE_OFF && !set->has_surface) lm = GD_LINE_PLAIN;
    // Tubes, arrows and ribbons have no form of their own on the page: they are drawn as lines.
    if (lm < GD_LINE_PLAIN) return 1;
    const int k = GDbind_edges(set, s, GDedge_part::lines);
    int level = s->jitter;
    // One step above the surface keeps the edges from being lost in the faces they border; an
    // outline mode leaves the level alone.
    if (s->outline_mode == 0 && set->has_surface && surface_drawn(s)) level += 1;
    g_rend->objBegin3d(3, xform_mode(s), s->obj_matrix, depth_offset(level, s));
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g) {
        if (!g->verts.data || g->nverts < 2) continue;
        // Vertex colours win over cell colours, so at most one of the two pointers is set; under a
        // highlight both are null and the single edge colour holds.
        const float* vc = k == 0 ? floats(g->colors) : nullptr;
        const float* cc = k == 0 && !vc ? floats(g->cell_colors) : nullptr;
        g_rend->drawLines3d(mode, static_cast<int>(g->nverts), floats(g->verts), vc, cc,
                            g->cell_per_segment == 1, edge_colour(s, k));
    }
    g_rend->objEnd();
    return 1;
}

int GDvps_lines3d(GDgeom* set, GDstate* s) {
    return lines3d(set, s, 1);
}

int GDvps_polyline3d(GDgeom* set, GDstate* s) {
    return lines3d(set, s, 0);
}

// Draws each record as a triangle strip's worth of vertices under one material, with the sources
// of colour and normals decided record by record. Sets whose opacity does not pass the threshold
// are left off the page entirely.
int GDvps_polytri3d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || !s->view || set->nspace != 3 || !surface_drawn(s)) return 1;
    if (!passes_opacity(s)) return 1;
    const VpsMaterial m = material_of(s, s->view, opacity_of(s));
    g_rend->objBegin3d(3, xform_mode(s), s->obj_matrix, depth_offset(s->jitter, s));
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g) {
        if (!g->verts.data || g->nverts < 3) continue;
        const GDsurf_binding b = GDbind_surface(g, s, kVpsRules);
        if (!b.resolved) continue;
        // A fresh copy for each record: the background colour set just below must not carry over
        // to the records after it.
        VpsMaterial mm = m;
        if (b.colour == GDcolour_from::background)
            mm.r = s->view->back_col[0], mm.g = s->view->back_col[1], mm.b = s->view->back_col[2];
        // Vertex means also travel as the raw vertex colours; the kind chosen below is what tells
        // them apart from smoothly varying ones.
        const bool vcol = b.colour == GDcolour_from::vertices || b.colour == GDcolour_from::vertex_means;
        const bool ccol = b.colour == GDcolour_from::cells;
        // Kind 0 is unlit and 2 is lit with a normal at each vertex. Kind 1 covers the other lit
        // cases, including vertex normals combined with mean colours, which must stay flat across
        // a cell.
        int kind = 1;
        if (!b.lit) kind = 0;
        else if (b.normals == GDnormals_from::vertices && b.colour != GDcolour_from::vertex_means) kind = 2;
        const bool vnorm = b.normals == GDnormals_from::vertices ||
                           b.normals == GDnormals_from::vertex_means;
        const bool cnorm = b.normals == GDnormals_from::cells;
        // Only 1 and 2 are passed on as culling choices, anything else becomes 0. A flip asked for
        // by the binding overrides them all with 3.
        int cull = s->backface_cull == 1 || s->backface_cull == 2 ? s->backface_cull : 0;
        if (b.flip) cull = 3;
        g_rend->drawPolytri3d(static_cast<int>(g->nverts), floats(g->verts),
                              vnorm ? floats(g->normals) : nullptr,
                              cnorm ? floats(g->cell_normals) : nullptr,
                              vcol ? floats(g->colors) : nullptr,
                              ccol ? floats(g->cell_colors) : nullptr, mm, cull, kind);
    }
    g_rend->objEnd();
    return 1;
}

// Spheres have no form on the page.
int GDvps_spheres3d(GDgeom*, GDstate*) {
    return 1;
}

// The text hangs on the set's first vertex and gets no depth offset, whatever the state's jitter
// is.
int GDvps_text3d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || set->nspace != 3 || !passes_opacity(s)) return 1;
    const char* t = text_of(set);
    if (!t || !*t || !set->verts.data) return 1;
    g_rend->objBegin3d(3, xform_mode(s), s->obj_matrix, 0);
    const Font f = font_of(s);
    g_rend->drawText3d(floats(set->verts), vec(s->color), t, set->text_align_horiz, f.family,
                       f.name, f.style, f.size);
    g_rend->objEnd();
    return 1;
}

// ---- 2D primitives ----

void begin_2d(GDstate* s, int stride, const VpsVec3& colour, bool z) {
    // The stride is the set's nspace, so 2D drawing accepts vertices with or without a depth. The
    // z flag is set for objects in object space, and by GDvps_text2d in every case.
    g_rend->objBegin2d(stride, xform_mode(s), s->obj_matrix, colour, z);
}

int GDvps_points2d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || GDpoint_mode_of(s) == GD_POINT_OFF) return 1;
    const int k = GDbind_edges(set, s, GDedge_part::points);
    begin_2d(s, set->nspace, edge_colour(s, k), s->object_space == 1);
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g)
        if (g->verts.data && g->nverts >= 1)
            g_rend->drawPoints2d(static_cast<int>(g->nverts), floats(g->verts),
                                 k == 0 ? floats(g->colors) : nullptr);
    g_rend->objEnd();
    return 1;
}

// Lines switched off are left out only when the set has a surface to show instead.
bool lines_2d_drawn(const GDgeom* set, const GDstate* s) {
    return !(GDline_mode_of(s) == GD_LINE_OFF && set->has_surface);
}

int lines2d(GDgeom* set, GDstate* s, int mode) {
    if (!g_rend || !set || !s || !lines_2d_drawn(set, s)) return 1;
    const int k = GDbind_edges(set, s, GDedge_part::lines);
    begin_2d(s, set->nspace, edge_colour(s, k), s->object_space == 1);
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g) {
        if (!g->verts.data || g->nverts < 2) continue;
        const float* vc = k == 0 ? floats(g->colors) : nullptr;
        const float* cc = k == 0 && !vc ? floats(g->cell_colors) : nullptr;
        g_rend->drawLines2d(mode, static_cast<int>(g->nverts), floats(g->verts), vc, cc,
                            g->cell_per_segment == 1);
    }
    g_rend->objEnd();
    return 1;
}

int GDvps_lines2d(GDgeom* set, GDstate* s) {
    return lines2d(set, s, 1);
}

int GDvps_polyline2d(GDgeom* set, GDstate* s) {
    return lines2d(set, s, 0);
}

// One set holds many polylines end to end: nnodes_array gives the length of each, and first tracks
// where the current one starts. Vertex colours are indexed by first, cell colours by polyline.
int GDvps_polylines2d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || !set->verts.data || !lines_2d_drawn(set, s)) return 1;
    const int k = GDbind_edges(set, s, GDedge_part::lines);
    const int ns = set->nspace;
    begin_2d(s, ns, edge_colour(s, k), s->object_space == 1);
    const auto* counts = static_cast<const int32_t*>(set->nnodes_array.data);
    const float* vc = k == 0 ? floats(set->colors) : nullptr;
    const float* cc = k == 0 && !vc ? floats(set->cell_colors) : nullptr;
    int64_t first = 0;
    for (int64_t i = 0; counts && i < set->ncells; ++i) {
        const int n = counts[i];
        // Runs too short for a line or reaching past the last vertex are skipped. With 6 vertices,
        // a run of 4 starting at 4 would end at 8 and is not drawn.
        if (n >= 2 && first + n <= set->nverts)
            g_rend->drawLines2d(0, n, floats(set->verts) + ns * first, vc ? vc + 3 * first : nullptr,
                                cc ? cc + 3 * i : nullptr, false);
        // Skipped runs still move the start on, so counts of 3, 1 and 4 start at 0, 3 and 4. A
        // negative count moves nothing.
        first += n > 0 ? n : 0;
    }
    g_rend->objEnd();
    return 1;
}

// In background mode this reads s->view, so callers check that pointer first.
VpsVec3 surface_colour_2d(const GDstate* s) {
    return GDsurf_mode_of(s) == GD_SURF_BACKGROUND ? vec(s->view->back_col) : vec(s->color);
}

int GDvps_polytri2d(GDgeom* set, GDstate* s) {
    // No opacity is passed to the 2D drawing calls, so transparency only decides here whether the
    // set is drawn at all.
    if (!g_rend || !set || !s || !s->view || !surface_drawn(s) || !passes_opacity(s)) return 1;
    begin_2d(s, set->nspace, surface_colour_2d(s), s->object_space == 1);
    const GDgeom* g = set;
    for (int r = 0; r < record_count(set); ++r, ++g) {
        if (!g->verts.data || g->nverts < 3) continue;
        const GDsurf_binding b = GDbind_surface(g, s, kVpsRules);
        const bool background = b.colour == GDcolour_from::background;
        // With a background binding both colour pointers stay null, which leaves the colour given
        // to begin_2d in force.
        const float* vc = !background && (b.colour == GDcolour_from::vertices ||
                                          b.colour == GDcolour_from::vertex_means)
                              ? floats(g->colors)
                              : nullptr;
        const float* cc = !background && b.colour == GDcolour_from::cells ? floats(g->cell_colors)
                                                                          : nullptr;
        const int kind = !b.lit ? 0 : vc ? 2 : 1;
        g_rend->drawPolytri2d(static_cast<int>(g->nverts), floats(g->verts), vc, cc, kind);
    }
    g_rend->objEnd();
    return 1;
}

// Walks its polygons by running offset as GDvps_polylines2d does, with one cell colour per
// polygon, but a count of 1 is already passed on to the writer.
int GDvps_polygons2d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || !s->view || !set->verts.data || !surface_drawn(s) ||
        !passes_opacity(s))
        return 1;
    const int ns = set->nspace;
    begin_2d(s, ns, surface_colour_2d(s), s->object_space == 1);
    const bool background = GDsurf_mode_of(s) == GD_SURF_BACKGROUND;
    const auto* counts = static_cast<const int32_t*>(set->nnodes_array.data);
    const float* vc = background ? nullptr : floats(set->colors);
    const float* cc = background || vc ? nullptr : floats(set->cell_colors);
    int64_t first = 0;
    for (int64_t i = 0; counts && i < set->ncells; ++i) {
        const int n = counts[i];
        if (n >= 1 && first + n <= set->nverts)
            g_rend->drawPolygon2d(n, floats(set->verts) + ns * first, vc ? vc + 3 * first : nullptr,
                                  cc ? cc + 3 * i : nullptr);
        first += n > 0 ? n : 0;
    }
    g_rend->objEnd();
    return 1;
}

int GDvps_text2d(GDgeom* set, GDstate* s) {
    if (!g_rend || !set || !s || !passes_opacity(s)) return 1;
    const char* t = text_of(set);
    if (!t || !*t || !set->verts.data) return 1;
    begin_2d(s, set->nspace, vec(s->color), true);
    const Font f = font_of(s);
    g_rend->drawText2d(floats(set->verts), t, set->text_align_horiz, f.family, f.name, f.style,
                       f.size);
    g_rend->objEnd();
    return 1;
}

// Fills the table through which the scene core reaches this renderer; an operation written above
// has no effect until it is entered here.
GDrenderer make_record() {
    GDrenderer r = GDrenderer_named(GD_RENDERER_PS, "PostScript");
    r.caps.rasterises = false;
    r.caps.images = false;
    r.caps.volumes = false;
    r.caps.transparency_passes = false;
    r.caps.hardware = false;
    r.caps.composites_volumes = true;
    r.caps.page_output = true;
    GD_RENDER_OP(r, view_available, GDvps_view_available);
    GD_RENDER_OP(r, view_create, GDvps_view_create);
    GD_RENDER_OP(r, view_clear, GDvps_view_clear);
    GD_RENDER_OP(r, view_delete, GDvps_view_delete);
    GD_RENDER_OP(r, view_transp_pass, GDvps_view_nothing);
    GD_RENDER_OP(r, view_transp_sort, GDvps_view_nothing);
    GD_RENDER_OP(r, view_accel, GDvps_view_nothing);
    GD_RENDER_OP(r, view_accel2d, GDvps_view_nothing);
    GD_RENDER_OP(r, view_swap1, GDvps_view_swap1);
    GD_RENDER_OP(r, view_image_pass, GDvps_view_nothing);
    GD_RENDER_OP(r, view_swap2, GDvps_view_swap2);
    GD_RENDER_OP(r, view_refresh, GDvps_view_nothing);
    GD_RENDER_OP(r, view_resize, GDvps_view_resize);
    GD_RENDER_OP(r, view_set_video_mode, GDvps_view_nothing);
    GD_RENDER_OP(r, view_set_left_eye, GDvps_view_nothing);
    GD_RENDER_OP(r, view_set_right_eye, GDvps_view_nothing);
    GD_RENDER_OP(r, view_get_image, GDvps_view_image_nothing);
    GD_RENDER_OP(r, view_put_image, GDvps_view_image_nothing);
    GD_RENDER_OP(r, state_create, GDvps_state_create);
    GD_RENDER_OP(r, state_delete, GDvps_state_delete);
    GDrenderer_take_state_setters(r);
    // The attributes the page takes as the render state holds them.
    GD_RENDER_OP(r, state_init, GDstate_init);
    GD_RENDER_OP(r, state_set_color, GDstate_set_color);
    GD_RENDER_OP(r, state_set_draw_mode, GDstate_set_draw_mode);
    GD_RENDER_OP(r, state_set_font, GDstate_set_font);
    GD_RENDER_OP(r, state_set_line_aa, GDstate_set_line_aa);
    GD_RENDER_OP(r, state_set_depth_cue, GDstate_set_depth_cue);
    GD_RENDER_OP(r, state_set_material, GDstate_set_material);
    GD_RENDER_OP(r, state_set_mode, GDstate_set_mode);
    GD_RENDER_OP(r, state_set_specular_color, GDstate_set_specular_color);
    GD_RENDER_OP(r, state_set_subdiv, GDstate_set_subdiv);
    GD_RENDER_OP(r, state_set_backface_cull, GDstate_set_backface_cull);
    GD_RENDER_OP(r, state_set_texture, GDstate_set_texture);
    GD_RENDER_OP(r, state_set_transparency, GDstate_set_transparency);
    GD_RENDER_OP(r, state_update_matrix, GDstate_update_matrix);
    // These four also inform the writer, while the setters above only store their value in the
    // render state, to be read when something is drawn.
    GD_RENDER_OP(r, state_set_line_width, GDvps_set_line_width);
    GD_RENDER_OP(r, state_set_line_style, GDvps_set_line_style);
    GD_RENDER_OP(r, state_set_camera_attrs, GDvps_set_camera_attrs);
    GD_RENDER_OP(r, state_set_lights, GDvps_set_lights);
    GD_RENDER_OP(r, prim_3d_points, GDvps_points3d);
    GD_RENDER_OP(r, prim_3d_lines, GDvps_lines3d);
    GD_RENDER_OP(r, prim_3d_polyline, GDvps_polyline3d);
    GD_RENDER_OP(r, prim_3d_polytri, GDvps_polytri3d);
    GD_RENDER_OP(r, prim_3d_spheres, GDvps_spheres3d);
    GD_RENDER_OP(r, prim_3d_text, GDvps_text3d);
    GD_RENDER_OP(r, prim_2d_points, GDvps_points2d);
    GD_RENDER_OP(r, prim_2d_lines, GDvps_lines2d);
    GD_RENDER_OP(r, prim_2d_polyline, GDvps_polyline2d);
    GD_RENDER_OP(r, prim_2d_polylines, GDvps_polylines2d);
    GD_RENDER_OP(r, prim_2d_polytri, GDvps_polytri2d);
    GD_RENDER_OP(r, prim_2d_polygons, GDvps_polygons2d);
    GD_RENDER_OP(r, prim_2d_text, GDvps_text2d);
    return r;
}

// Reads one parameter; a value that cannot be read keeps the field and is told.
template <typename T>
void read_param(OMobj_id output, const char* name, T* field, const char* message) {
    // The field's type picks the reader: float fields use the float one and all others the int
    // one, so a field must be exactly float or int to compile.
    bool ok;
    if constexpr (std::is_same_v<T, float>)
        ok = GDget_float_val(output, name, field) == 1;
    else
        ok = GDget_int_val(output, name, field) == 1;
    if (!ok) ERRerror("GDvps_output_update", 0, ERR_ERROR, "%s", message);
}

}  // namespace

bool GDvps_page_open() {
    return g_rend != nullptr;
}

// The output takes hold of the record together with its release function before the parameters are
// read, because GDvps_output_update looks the record up through the output. That update frees
// o->file first, so the new block has to start zeroed.
int GDvps_output_create(OMobj_id output, int event_mask, int seq) {
    auto* o = static_cast<GDvpsOutput*>(kt::alloc_bytes(sizeof(GDvpsOutput), "can't allocate GDvpsOutput"));
    if (!o) return 0;
    if (!GDoutput_hold_backend(output, o, free_vps_output)) {
        ERRerror("GDvps_output_create", 0, ERR_ERROR, "Cannot find local ptr");
        return 0;
    }
    return GDvps_output_update(output, event_mask, seq);
}

// Fails only when there is no record; a parameter that cannot be read is reported and the rest are
// still taken.
int GDvps_output_update(OMobj_id output, int, int) {
    GDoutput* out = GDoutput_of(output);
    auto* o = out ? static_cast<GDvpsOutput*>(out->backend) : nullptr;
    if (!o) {
        ERRerror("GDvps_output_update", 0, ERR_ERROR, "Cannot find output ptr");
        return 0;
    }
    // The old name is released and cleared before the read, so a failed read leaves null rather
    // than a pointer to freed memory.
    std::free(o->file);
    o->file = nullptr;
    char* name = nullptr;
    if (GDget_str_val(output, "file", &name) == 1)
        o->file = name;
    else
        ERRerror("GDvps_output_update", 0, ERR_ERROR, "Cannot get file name");
    read_param(output, "standardFonts", &o->standardFonts, "Cannot get use standard fonts flag");
    read_param(output, "format", &o->format, "Cannot get color format");
    read_param(output, "backMode", &o->backMode, "Cannot get background mode");
    read_param(output, "orientation", &o->orientation, "Cannot get orientation value");
    read_param(output, "size", &o->size, "Cannot get size value");
    read_param(output, "widthMM", &o->widthMM, "Cannot get widthMM value");
    read_param(output, "heightMM", &o->heightMM, "Cannot get heightMM value");
    read_param(output, "marginMM", &o->marginMM, "Cannot get marginMM value");
    read_param(output, "alphaThreshold", &o->alphaThreshold, "Cannot get alpha threshold value");
    read_param(output, "floatPrec", &o->floatPrec, "Cannot get floatPrec value");
    read_param(output, "xformPrec", &o->xformPrec, "Cannot get xformPrec value");
    read_param(output, "colorPrec", &o->colorPrec, "Cannot get colorPrec value");
    read_param(output, "colorSub", &o->colorSub, "Cannot get color subdivision flag");
    read_param(output, "colorTol", &o->colorTol, "Cannot get color tolerance value");
    read_param(output, "gammaMode", &o->gammaMode, "Cannot get gamma mode flag");
    read_param(output, "gamma", &o->gamma, "Cannot get gamma value");
    // Either name fills the same field: "zSub" is tried only when "depthSort" cannot be read, and
    // the error comes only when both fail.
    if (GDget_int_val(output, "depthSort", &o->depthSort) != 1 &&
        GDget_int_val(output, "zSub", &o->depthSort) != 1)
        ERRerror("GDvps_output_update", 0, ERR_ERROR, "Cannot get depth sort flag");
    read_param(output, "indent", &o->indent, "Cannot get indent flag");
    return 1;
}

// Does not free the record itself; that is left to free_vps_output, which the output was given at
// creation.
int GDvps_output_delete(OMobj_id output, int, int) {
    if (!GDoutput_of(output)) {
        ERRerror("GDvps_output_delete", 0, ERR_ERROR, "Cannot find local ptr");
        return 0;
    }
    GDoutput_drop(output);
    return 1;
}

// The record is built once and lives as long as the program. A failure to register it or one of
// the methods makes the result 0, but the remaining steps are still carried out.
int GDvps_register() {
    static const GDrenderer record = make_record();
    int ok = GDrenderer_register(record);
    using Method = int (*)(OMobj_id, int, int);
    // The output methods are registered under text names, so each string must stay the same as the
    // name other code looks up.
    const struct {
        Method fn;
        const char* name;
    } methods[] = {{GDvps_output_create, "GDvps_output_create"},
                   {GDvps_output_update, "GDvps_output_update"},
                   {GDvps_output_delete, "GDvps_output_delete"}};
    for (const auto& m : methods)
        if (OMadd_named_func(m.fn, m.name) != 1) ok = 0;
    // The flag is set only if the configuration object exists; its absence does not change the
    // result.
    const OMobj_id active = OMfind_str_subobj(OMtempl_obj, "Keltrova.CONFIG.gd_vps_active", 0);
    if (!OMis_null_obj(active)) OMset_int_val(active, 1);
    return ok;
}
