// The recording renderer. Each operation writes its line, then does what a renderer must for
// the scene core to go on: the state operations run the generic setters, view_create makes the
// state and stack, view_delete releases them. Nothing is drawn.
#include "src/render/rec/gd_recorder.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_output.h"
#include "src/gd/scene/gd_render_ops.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_state.h"
#include "src/gd/scene/gd_window_info.h"

namespace {

using Key = std::pair<int64_t, int32_t>;

// The counter of a slot's operation is the slot's place in GDrender_ops; the operation that is
// no slot counts after them.
#define REC_OP(op) (offsetof(GDrender_ops, op) / sizeof(OMgeneric_func))
constexpr size_t kGetBuffers = GD_RENDER_OP_COUNT;
// One counter for each slot plus a last one, at index GD_RENDER_OP_COUNT, for view_get_buffers.
constexpr size_t kCounters = GD_RENDER_OP_COUNT + 1;

int g_mode = GD_REC_LOG;
int64_t g_counts[kCounters];

// Counts a call → true when its line is to be written as well.
bool count(size_t op) {
    // The count rises before the mode is looked at, so both modes count alike and differ only in
    // whether the caller goes on to build a line.
    ++g_counts[op];
    return g_mode == GD_REC_LOG;
}

// Turns an object id into a pair that std::map can order; logs, summaries and geometry views are
// all looked up by it.
Key key_of(OMobj_id id) {
    return {id.elem, id.proc};
}

// The map is made on the first call and not freed, so it is ready whatever the order of static
// initialisation and can still be used while the program exits. The other maps of this kind below
// do the same.
std::map<Key, std::string>& logs() {
    static auto* m = new std::map<Key, std::string>;
    return *m;
}

// The view a geometry record was prepared or drawn for, so that its release (which gets the
// record alone) lands in the same log.
std::map<const GDgeom*, Key>& geom_views() {
    static auto* m = new std::map<const GDgeom*, Key>;
    return *m;
}

// %g keeps six significant digits, which hides the tail a float gains when widened: 0.1f is
// written as 0.1. Two values that differ only beyond the sixth digit give the same text.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// The array must hold at least n values unless it is null, which is written as "none". The values
// 1, 0, 0 become "1 0 0", with no space at either end.
std::string nums(const float* v, int n) {
    if (!v) return "none";
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + num(v[i]);
    return s;
}

std::string ints(const int* v, int n) {
    if (!v) return "none";
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// Sixteen floats, with the usual case shortened to one word. The comparison is of bytes, so a
// matrix that holds -0 where the identity has 0 is written out in full.
std::string matrix(const float* m) {
    if (!m) return "none";
    static const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (std::memcmp(m, id, sizeof id) == 0) return "identity";
    return "[" + nums(m, 16) + "]";
}

// Quotes, backslashes and newlines are escaped so that a string argument cannot end its quotes
// early or break the rule of one log line per call.
std::string text(const char* t) {
    if (!t) return "none";
    std::string s = "\"";
    for (const char* p = t; *p; ++p) {
        if (*p == '"' || *p == '\\') s += '\\';
        if (*p == '\n')
            s += "\\n";
        else
            s += *p;
    }
    return s + "\"";
}

// The path is looked up while the line is being written, so the log keeps the text of that moment
// and does not depend on the object existing later.
std::string object(OMobj_id id) {
    if (OMis_null_obj(id)) return "none";
    char path[512];
    return OMret_obj_path(id, path, sizeof path);
}

// The subscript makes the view's log with its first line, so a view that has written nothing has
// no entry.
void line(Key view, const std::string& l) {
    logs()[view] += l + "\n";
}

// A null view drops the line only; the caller has already counted the call.
void line(const GDrender_view* v, const std::string& l) {
    if (v) line(key_of(v->id), l);
}

const GDrender_view* view_of(const GDstate* s) {
    return s ? s->view : nullptr;
}

// A geometry record in one line: kind, record and vertex counts, primitives, coordinates per
// vertex, which per-vertex arrays it has, and its first coordinates with the sum of all of them.
std::string geom_line(const GDgeom* g) {
    if (!g) return "none";
    // A record count of zero is written as 1, the record itself.
    std::string s = "kind " + std::to_string(g->type) + " records " +
                    std::to_string(g->ngeoms ? g->ngeoms : 1) + " verts " + std::to_string(g->nverts) +
                    " cells " + std::to_string(g->ncells) + " nspace " + std::to_string(g->nspace);
    s += std::string(" colors ") + (g->colors.data ? "yes" : "no");
    s += std::string(" normals ") + (g->normals.data ? "yes" : "no");
    const auto* v = static_cast<const float*>(g->verts.data);
    // Images and volumes are measured by two corner points instead of by nverts. With nspace 3
    // that makes 2 * 3 = 6 coordinates; a polyline of 10 vertices with nspace 2 has 20. A negative
    // nspace counts as 0 and so leaves the coordinates out of the line.
    const bool corners = g->type == GD_PRIM_IMAGE || g->type == GD_PRIM_IMAGE_TILED ||
                         g->type == GD_PRIM_VOLUME;
    const int64_t count = (corners ? 2 : g->nverts) * (g->nspace > 0 ? g->nspace : 0);
    if (v && count > 0) {
        // The sum covers the coordinates past the sixth, so a change further along usually still
        // shows in the line without the whole array being written.
        double sum = 0;
        for (int64_t i = 0; i < count; ++i) sum += v[i];
        s += " first " + nums(v, static_cast<int>(count < 6 ? count : 6)) + " sum " + num(sum);
    }
    return s;
}

// What the primitives of one object drew with one operation, for the summary of a view.
struct DrawnSummary {
    // The three totals grow with each drawn record. The bounds lo and hi, one per colour channel,
    // mean something only once coloured is true.
    int64_t calls = 0;
    int64_t verts = 0;
    int64_t primitives = 0;
    bool coloured = false;
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
};

// Per view, per object name, per operation; names and operations in order.
using ViewSummary = std::map<std::string, std::map<std::string, DrawnSummary>>;

// Kept apart from the logs but under the same key, and erased together with them.
std::map<Key, ViewSummary>& summaries() {
    static auto* m = new std::map<Key, ViewSummary>;
    return *m;
}

// Triangles of a strip that are not degenerate: strips joined into one repeat vertices, and
// the joins are no triangles a renderer draws.
int64_t strip_triangles(const GDgeom* g) {
    // Tests each run of three neighbouring vertices. Strips A B C and D E F joined as A B C C D D
    // E F have 8 vertices and so 6 runs, of which only A B C and D E F have three different
    // corners: the result is 2, not 6.
    const auto* v = static_cast<const float*>(g->verts.data);
    const int ns = g->nspace;
    if (!v || ns < 1 || g->nverts < 3) return 0;
    auto same = [&](int64_t a, int64_t b) {
        // Vertices are compared by the bytes of their ns coordinates, so only exact repeats count
        // as the same; 0 and -0 do not match.
        return std::memcmp(v + a * ns, v + b * ns, sizeof(float) * ns) == 0;
    };
    int64_t n = 0;
    for (int64_t i = 0; i + 2 < g->nverts; ++i)
        if (!same(i, i + 1) && !same(i + 1, i + 2) && !same(i, i + 2)) ++n;
    return n;
}

// The primitives a record stands for: what a renderer draws of it.
int64_t primitives_of(const GDgeom* g) {
    const int64_t n = g->nverts;
    switch (g->type) {
        case GD_PRIM_POINTS:
        case GD_PRIM_SPHERES: return n;
        // Ten vertices make nine segments, and a lone vertex or none makes 0 rather than a
        // negative number.
        case GD_PRIM_POLYLINE: return n > 1 ? n - 1 : 0;
        case GD_PRIM_LINES: return n / 2;
        case GD_PRIM_POLYTRI: return strip_triangles(g);
        // A non-zero ncells is taken as the number of primitives; otherwise the vertices are
        // shared out, so 12 of them make 4 triangles here or 3 quadrilaterals in the next case.
        // Leftover vertices are dropped by the integer division.
        case GD_PRIM_TRIS: return g->ncells ? g->ncells : n / 3;
        case GD_PRIM_QUADS: return g->ncells ? g->ncells : n / 4;
        case GD_PRIM_POLYGONS: return g->ncells;
        // A kind not listed above counts as one primitive however many vertices it has.
        default: return 1;
    }
}

void widen(DrawnSummary& d, const float* rgb) {
    // The first colour sets both ends. Widening from the initial zeros instead would drag the
    // lower end to 0: reds of 0.5 and 0.8 must give 0.5..0.8, not 0..0.8.
    if (!d.coloured) {
        for (int c = 0; c < 3; ++c) d.lo[c] = d.hi[c] = rgb[c];
        d.coloured = true;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // fmin and fmax return the other operand when one is not a number, so such a channel does
        // not spoil a range that already holds numbers.
        d.lo[c] = std::fmin(d.lo[c], rgb[c]);
        d.hi[c] = std::fmax(d.hi[c], rgb[c]);
    }
}

// The colour range of a record: per-vertex float colours, else packed bytes, else cell colours.
void widen_colours(DrawnSummary& d, const GDgeom* g) {
    if (const auto* c = static_cast<const float*>(g->colors.data)) {
        for (int64_t i = 0; i < g->nverts; ++i) widen(d, c + 3 * i);
    } else if (const auto* b = static_cast<const unsigned char*>(g->argbs.data)) {
        for (int64_t i = 0; i < g->nverts; ++i) {
            // Four bytes per vertex, of which the first is skipped and the next three are scaled
            // to 0..1 to match the float colours: 255 gives 1 and 51 gives 0.2.
            const float rgb[3] = {b[4 * i + 1] / 255.0f, b[4 * i + 2] / 255.0f,
                                  b[4 * i + 3] / 255.0f};
            widen(d, rgb);
        }
    } else if (const auto* cc = static_cast<const float*>(g->cell_colors.data)) {
        // With cell_per_segment set there is one colour per primitive, so a polyline of 10
        // vertices has nine colours read; otherwise ncells says how many there are.
        const int64_t n = g->cell_per_segment ? primitives_of(g) : g->ncells;
        for (int64_t i = 0; i < n; ++i) widen(d, cc + 3 * i);
    }
}

void summarise(const GDrender_view* v, const char* op, const GDgeom* g) {
    // Only operations whose name starts with "prim_" are summed up. geom_init, geom_build and
    // geom_gamma_correct also arrive here through prim, and letting them in would count a record
    // again without it being drawn.
    if (!v || !g || std::strncmp(op, "prim_", 5) != 0) return;
    DrawnSummary& d = summaries()[key_of(v->id)][g->name[0] ? g->name : "(unnamed)"][op];
    ++d.calls;
    d.verts += g->nverts;
    d.primitives += primitives_of(g);
    widen_colours(d, g);
}

// The common path of the operations that take a geometry record. In the counting mode it ends
// after the count, so neither the summary nor the record's view is noted. A state without a view
// also leaves nothing but the count.
void prim(const char* name, size_t op, GDgeom* g, GDstate* s) {
    if (!count(op)) return;
    const GDrender_view* v = view_of(s);
    if (!v) return;
    summarise(v, name, g);
    // The latest view wins: a record drawn in one view and then in another has its release written
    // to the second one's log.
    if (g) geom_views()[g] = key_of(v->id);
    line(v, std::string(name) + " " + geom_line(g));
}

// The one name given to the macro makes the function's name, the counter's index and the word in
// the log, so the three cannot drift apart. These operations change nothing in the view and report
// success even for a null one.
#define REC_VIEW(op)                         \
    int GDrec_##op(GDrender_view* v) {       \
        if (count(REC_OP(op))) line(v, #op); \
        return 1;                            \
    }

REC_VIEW(view_clear)
REC_VIEW(view_transp_pass)
REC_VIEW(view_transp_sort)
REC_VIEW(view_image_pass)
REC_VIEW(view_swap1)
REC_VIEW(view_swap2)
REC_VIEW(view_refresh)
REC_VIEW(view_resize)
REC_VIEW(view_set_video_mode)
REC_VIEW(view_set_left_eye)
REC_VIEW(view_set_right_eye)

int GDrec_view_accel(GDrender_view* v) {
    if (count(REC_OP(view_accel))) line(v, "view_accel");
    v->accel_valid = 1;
    return 1;
}

int GDrec_view_accel2d(GDrender_view* v) {
    if (count(REC_OP(view_accel2d))) line(v, "view_accel2d");
    v->accel_valid = 1;
    return 1;
}

int GDrec_view_available(GDrender_view* v) {
    if (count(REC_OP(view_available))) line(v, "view_available");
    // A refused view keeps whatever its available word held before; the word is set to 1 here and
    // back to 0 in GDrec_view_delete.
    if (!v || !v->window_info || !v->virtpal) return 0;
    v->available = 1;
    return 1;
}

int GDrec_view_create(GDrender_view* v) {
    if (count(REC_OP(view_create))) line(v, "view_create");
    if (!v) return 0;
    // A view bound again without a view_delete in between keeps its state and stack.
    if (!GDstack_create(v) || (!v->state && !GDstate_create(v))) return 0;
    // The window's size goes into the state before state_init is called, so the initialisation
    // finds it in place. Without a window the state keeps the size it has.
    if (v->window_info) {
        v->state->width = v->window_info->width;
        v->state->height = v->window_info->height;
    }
    // The initialisation is called by name through the view instead of directly, and its result
    // becomes the result of the creation.
    return GDview_call_func(v, "state_init", 0);
}

int GDrec_view_delete(GDrender_view* v) {
    if (count(REC_OP(view_delete))) line(v, "view_delete");
    if (!v) return 0;
    // Only the state and the stack go. The log and the summary stay, so they can still be read by
    // the view's id after the deletion, until one of the clear functions erases them.
    GDstate_delete(v);
    GDstack_delete(v);
    v->available = 0;
    return 1;
}

int GDrec_view_get_image(GDrender_view* v, GDimage* image) {
    // This test comes before the count, so a call without a view or an image is neither counted
    // nor written.
    if (!v || !image) return 0;
    const int w = v->window_info ? v->window_info->width : 0;
    const int h = v->window_info ? v->window_info->height : 0;
    if (count(REC_OP(view_get_image)))
        line(v, "view_get_image " + std::to_string(w) + " " + std::to_string(h));
    image->width = w;
    image->height = h;
    // Zeroed pixels of four bytes each: a window of 640 by 480 gets 1228800 bytes and the result
    // is 307200. The buffer is not freed here but left with the image. With an empty window or a
    // failed allocation pixels is null and the result 0, though width and height are filled in.
    // The widening to size_t keeps the product from overflowing an int.
    image->pixels = w > 0 && h > 0
                        ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * h, 4))
                        : nullptr;
    return image->pixels ? w * h : 0;
}

int GDrec_view_put_image(GDrender_view* v, GDimage* image) {
    if (count(REC_OP(view_put_image)))
        line(v, "view_put_image " +
                    (image ? std::to_string(image->width) + " " + std::to_string(image->height)
                           : std::string("none")));
    return 1;
}

// Blank buffers of the window's size, in the forms the view's output asks for.
int GDrec_view_get_buffers(GDrender_view* v) {
    // The call is counted and written even when the tests below turn it away with 0.
    if (count(kGetBuffers)) line(v, "view_get_buffers");
    if (!v || !v->window_info || !v->output) return 0;
    const int64_t size[2] = {v->window_info->width, v->window_info->height};
    if (size[0] <= 0 || size[1] <= 0) return 0;
    const size_t n = static_cast<size_t>(size[0] * size[1]);
    // A type of 0 means that the output does not want that buffer, and a null goes in its place.
    // The frame has four bytes per pixel; depth is 16-bit for zb_type 1 and float for other
    // non-zero types.
    uint8_t* frame = v->output->fb_type ? static_cast<uint8_t*>(std::calloc(n, 4)) : nullptr;
    void* depth = v->output->zb_type
                      ? std::calloc(n, v->output->zb_type == 1 ? sizeof(int16_t) : sizeof(float))
                      : nullptr;
    // Both buffers are freed as soon as this call returns, so the output's write function must
    // finish with them or copy them.
    const int r = GDoutput_call_writefunc(v, "output_write", size, frame, depth);
    std::free(frame);
    std::free(depth);
    return r;
}

int GDrec_state_create(GDrender_view* v) {
    if (count(REC_OP(state_create))) line(v, "state_create");
    return 1;
}

int GDrec_state_delete(GDrender_view* v) {
    if (count(REC_OP(state_delete))) line(v, "state_delete");
    return 1;
}

int GDrec_state_init(GDrender_view* v) {
    if (count(REC_OP(state_init))) line(v, "state_init");
    return GDstate_init(v);
}

// The line is written before the setter runs and whatever the setter answers, so the log shows
// what was asked for, not what was accepted. The setter runs in both modes and its result is
// passed back. A line width of 3 is written as "state_set_line_width 3".
#define REC_INT(op, setter)                                                           \
    int GDrec_##op(GDrender_view* v, int value) {                                     \
        if (count(REC_OP(op))) line(v, std::string(#op " ") + std::to_string(value)); \
        return setter(v, value);                                                      \
    }
#define REC_FLOAT(op, setter)                                              \
    int GDrec_##op(GDrender_view* v, float value) {                        \
        if (count(REC_OP(op))) line(v, std::string(#op " ") + num(value)); \
        return setter(v, value);                                           \
    }
// The number n tells only the log how many values to read, so the caller's array must be that
// long. A null is written as "none" and still handed to the setter.
#define REC_FLOATS(op, setter, n)                                               \
    int GDrec_##op(GDrender_view* v, const float* values) {                     \
        if (count(REC_OP(op))) line(v, std::string(#op " ") + nums(values, n)); \
        return setter(v, values);                                               \
    }
#define REC_MATRIX(op, setter)                                            \
    int GDrec_##op(GDrender_view* v, const float* m) {                    \
        if (count(REC_OP(op))) line(v, std::string(#op " ") + matrix(m)); \
        return setter(v, m);                                              \
    }

REC_MATRIX(state_concat_obj_matrix, GDstate_concat_obj_matrix)
REC_MATRIX(state_set_obj_matrix, GDstate_set_obj_matrix)
REC_INT(state_set_backface_cull, GDstate_set_backface_cull)
REC_INT(state_set_depth_sort, GDstate_set_depth_sort)
REC_INT(state_set_jitter, GDstate_set_jitter)
REC_FLOATS(state_set_color, GDstate_set_color, 3)
REC_FLOATS(state_set_highlight_colors, GDstate_set_highlight_colors, 6)
REC_INT(state_set_draw_mode, GDstate_set_draw_mode)
REC_INT(state_set_line_width, GDstate_set_line_width)
REC_INT(state_set_line_style, GDstate_set_line_style)
REC_INT(state_set_line_aa, GDstate_set_line_aa)
REC_FLOAT(state_set_dir_pt_size, GDstate_set_dir_pt_size)
REC_INT(state_set_depth_cue, GDstate_set_depth_cue)
REC_FLOATS(state_set_material, GDstate_set_material, 4)
REC_INT(state_set_mode_normals, GDstate_set_mode_normals)
REC_INT(state_set_mode_outline, GDstate_set_mode_outline)
REC_FLOATS(state_set_specular_color, GDstate_set_specular_color, 3)
REC_INT(state_set_subdiv, GDstate_set_subdiv)
REC_FLOAT(state_set_transparency, GDstate_set_transparency)
REC_INT(state_set_drawable, GDstate_set_drawable)
REC_INT(state_set_vox_interp, GDstate_set_vox_interp)
REC_INT(state_set_ray_algo, GDstate_set_ray_algo)
REC_INT(state_set_ray_norm, GDstate_set_ray_norm)
REC_INT(state_set_blend_mode, GDstate_set_blend_mode)
REC_INT(state_set_fat_ray, GDstate_set_fat_ray)
REC_FLOAT(state_set_sfp_absorb, GDstate_set_sfp_absorb)
REC_FLOAT(state_set_sfp_emit, GDstate_set_sfp_emit)

int GDrec_state_set_camera_attrs(GDrender_view* v, GDcamera* camera) {
    if (count(REC_OP(state_set_camera_attrs)))
        line(v, "state_set_camera_attrs " + (camera ? object(camera->id) : std::string("none")));
    // The software renderer's set-up gives the state the matrices that picking relies on.
    if (v && camera) GDsw_set_camera_attrs(v, camera);
    // Success is reported without a camera too; the state is then left as it was.
    return 1;
}

int GDrec_state_set_font(GDrender_view* v, const char* font) {
    if (count(REC_OP(state_set_font))) line(v, "state_set_font " + text(font));
    return GDstate_set_font(v, font);
}

int GDrec_state_set_cmap(GDrender_view* v, OMobj_id dmap) {
    if (count(REC_OP(state_set_cmap))) line(v, "state_set_cmap " + object(dmap));
    return GDstate_set_cmap(v, dmap);
}

int GDrec_state_set_lights(GDrender_view* v) {
    if (count(REC_OP(state_set_lights))) line(v, "state_set_lights");
    return GDstate_update_lights(v);
}

int GDrec_state_set_mode(GDrender_view* v, const int* modes) {
    // The log reads five values, so modes must hold that many unless it is null.
    if (count(REC_OP(state_set_mode))) line(v, "state_set_mode " + ints(modes, 5));
    return GDstate_set_mode(v, modes);
}

int GDrec_state_set_texture(GDrender_view* v, GDtexture* texture, const float* m) {
    if (count(REC_OP(state_set_texture)))
        line(v, "state_set_texture " + (texture ? object(texture->obj) : std::string("none")) +
                    " " + matrix(m));
    return GDstate_set_texture(v, texture, m);
}

int GDrec_state_update_matrix(GDrender_view* v) {
    if (count(REC_OP(state_update_matrix))) line(v, "state_update_matrix");
    return GDstate_update_matrix(v);
}

int GDrec_state_set_viewport(GDrender_view* v, const float* rect, int dim) {
    if (count(REC_OP(state_set_viewport)))
        line(v, "state_set_viewport " + nums(rect, 4) + " " + std::to_string(dim));
    return GDstate_set_viewport(v, rect, dim);
}

int GDrec_state_set_www_anchor(GDrender_view* v, const char* url, const char* label) {
    // The anchor is kept in the log alone; no state setter is run for it.
    if (count(REC_OP(state_set_www_anchor)))
        line(v, "state_set_www_anchor " + text(url) + " " + text(label));
    return 1;
}

int GDrec_state_set_stereo_attrs(GDrender_view* v, float balance, float offset) {
    if (count(REC_OP(state_set_stereo_attrs)))
        line(v, "state_set_stereo_attrs " + num(balance) + " " + num(offset));
    return GDstate_set_stereo_attrs(v, balance, offset);
}

// These operations take the record first and the state second, so the view is reached through the
// state. They report success even when the record or the state is null.
#define REC_PRIM(op)                        \
    int GDrec_##op(GDgeom* g, GDstate* s) { \
        prim(#op, REC_OP(op), g, s);        \
        return 1;                           \
    }

REC_PRIM(prim_3d_points)
REC_PRIM(prim_3d_spheres)
REC_PRIM(prim_3d_lines)
REC_PRIM(prim_3d_polyline)
REC_PRIM(prim_3d_polytri)
REC_PRIM(prim_3d_tris)
REC_PRIM(prim_3d_quads)
REC_PRIM(prim_3d_volume)
REC_PRIM(prim_3d_image)
REC_PRIM(prim_3d_text)
REC_PRIM(prim_2d_points)
REC_PRIM(prim_2d_lines)
REC_PRIM(prim_2d_polyline)
REC_PRIM(prim_2d_polylines)
REC_PRIM(prim_2d_polytri)
REC_PRIM(prim_2d_tris)
REC_PRIM(prim_2d_quads)
REC_PRIM(prim_2d_polygons)
REC_PRIM(prim_2d_image)
REC_PRIM(prim_2d_image_tiled)
REC_PRIM(prim_2d_text)
REC_PRIM(geom_gamma_correct)

// The record's renderer word marks it prepared for this renderer.
int GDrec_geom_init(GDgeom* g, GDstate* s) {
    prim("geom_init", REC_OP(geom_init), g, s);
    // The record's own address serves as the mark: it is not null and needs no allocation, so
    // GDrec_geom_free has only to reset it.
    if (g) g->render_cache = g;
    return 1;
}

// Writes the line into the view that prim noted for this record. A record that was never noted, or
// was noted before GDrec_clear_all, is counted without a line.
void release(const char* name, size_t op, GDgeom* g) {
    if (!count(op) || !g) return;
    auto it = geom_views().find(g);
    if (it == geom_views().end()) return;
    line(it->second, name);
    // geom_free leaves the entry in place, so that a vol_free of the same record still finds its
    // view; vol_free is the last use and removes it.
    if (std::strcmp(name, "vol_free") == 0) geom_views().erase(it);
}

void GDrec_geom_free(GDgeom* g) {
    release("geom_free", REC_OP(geom_free), g);
    if (g) g->render_cache = nullptr;
}

void GDrec_vol_free(GDgeom* g) {
    release("vol_free", REC_OP(vol_free), g);
}

// The object is not used: the line comes from the record, and the view from the state.
int GDrec_geom_build(GDobject*, GDgeom* g, GDstate* s) {
    prim("geom_build", REC_OP(geom_build), g, s);
    return 1;
}

int GDrec_geom_format(GDstate* s, int* copy, int* a, int* b, int* c) {
    if (count(REC_OP(geom_format))) line(view_of(s), "geom_format");
    // Each of the four answers is set to 0, and any of the pointers may be null.
    for (int* p : {copy, a, b, c})
        if (p) *p = 0;
    return 1;
}

// The record: every slot is the recorder's own GDrec_<slot>, each named once (by the macro).
GDrenderer make_record() {
    GDrenderer r = GDrenderer_named(GD_RENDERER_REC, "recording");
    r.caps.rasterises = false;
    r.caps.hardware = false;
    r.caps.stereo = true;
// A slot listed below needs a function named GDrec_ plus the slot's name, or the file does not
// compile.
#define REC(slot) GD_RENDER_OP(r, slot, GDrec_##slot)
    REC(view_available); REC(view_create); REC(view_clear); REC(view_transp_pass);
    REC(view_transp_sort); REC(view_accel); REC(view_accel2d); REC(view_swap1);
    REC(view_image_pass); REC(view_swap2); REC(view_refresh); REC(view_delete);
    REC(view_resize); REC(view_set_video_mode); REC(view_set_left_eye); REC(view_set_right_eye);
    REC(view_get_image); REC(view_put_image); REC(state_create); REC(state_delete);
    REC(state_init); REC(state_concat_obj_matrix); REC(state_set_backface_cull);
    REC(state_set_depth_sort); REC(state_set_jitter); REC(state_set_camera_attrs);
    REC(state_set_color); REC(state_set_highlight_colors); REC(state_set_draw_mode);
    REC(state_set_font); REC(state_set_line_width); REC(state_set_line_style);
    REC(state_set_line_aa); REC(state_set_dir_pt_size); REC(state_set_cmap);
    REC(state_set_depth_cue); REC(state_set_lights); REC(state_set_material);
    REC(state_set_mode); REC(state_set_mode_normals); REC(state_set_mode_outline);
    REC(state_set_obj_matrix); REC(state_set_specular_color); REC(state_set_subdiv);
    REC(state_set_texture); REC(state_set_transparency); REC(state_update_matrix);
    REC(state_set_drawable); REC(state_set_viewport); REC(state_set_vox_interp);
    REC(state_set_ray_algo); REC(state_set_ray_norm); REC(state_set_blend_mode);
    REC(state_set_fat_ray); REC(state_set_sfp_absorb); REC(state_set_sfp_emit);
    REC(state_set_www_anchor); REC(state_set_stereo_attrs); REC(prim_3d_points);
    REC(prim_3d_spheres); REC(prim_3d_lines); REC(prim_3d_polyline); REC(prim_3d_polytri);
    REC(prim_3d_tris); REC(prim_3d_quads); REC(prim_3d_volume); REC(prim_3d_image);
    REC(prim_3d_text); REC(prim_2d_points); REC(prim_2d_lines); REC(prim_2d_polyline);
    REC(prim_2d_polylines); REC(prim_2d_polytri); REC(prim_2d_tris); REC(prim_2d_quads);
    REC(prim_2d_polygons); REC(prim_2d_image); REC(prim_2d_image_tiled); REC(prim_2d_text);
    REC(geom_init); REC(geom_free); REC(geom_build); REC(geom_format); REC(geom_gamma_correct);
    REC(vol_free);
#undef REC
    // Not a slot of GDrender_ops, so it is set through a macro of its own and counted at
    // kGetBuffers.
    GD_RENDER_GET_BUFFERS(r, GDrec_view_get_buffers);
    return r;
}

}  // namespace

int GDrec_register() {
    // Built once, on the first call, and kept until the program ends, so the record outlives the
    // registration.
    static const GDrenderer record = make_record();
    return GDrenderer_register(record);
}

std::string GDrec_log(const GDrender_view* view) {
    return view ? GDrec_log_of(view->id) : std::string();
}

std::string GDrec_log_of(OMobj_id view) {
    // Looked up with find and not with a subscript, so asking for a log does not create an empty
    // one. The caller gets a copy, which later drawing does not change.
    auto it = logs().find(key_of(view));
    return it == logs().end() ? std::string() : it->second;
}

void GDrec_clear(const GDrender_view* view) {
    if (view) GDrec_clear_of(view->id);
}

void GDrec_clear_of(OMobj_id view) {
    // The counts stay, since they are shared by all views, and so do the records' noted views:
    // releasing a record drawn before the clearing starts a new log for the view.
    logs().erase(key_of(view));
    summaries().erase(key_of(view));
}

void GDrec_clear_all() {
    logs().clear();
    summaries().clear();
    geom_views().clear();
    GDrec_clear_counts();
    g_mode = GD_REC_LOG;
}

int GDrec_set_mode(int mode) {
    if (mode != GD_REC_LOG && mode != GD_REC_COUNT) return 0;
    // The logs, summaries and counts gathered so far are kept when the mode changes.
    g_mode = mode;
    return 1;
}

int GDrec_get_mode() {
    return g_mode;
}

int64_t GDrec_count(const char* op) {
    if (!op) return -1;
    if (std::strcmp(op, "view_get_buffers") == 0) return g_counts[kGetBuffers];
    const GDrender_op_slot* slot = GDrender_op_slot_named(op);
    // Dividing the slot's offset gives the same index as REC_OP, which is what makes the lookup by
    // name meet the counter: with 8-byte pointers an offset of 24 is counter 3.
    return slot ? g_counts[slot->offset / sizeof(OMgeneric_func)] : -1;
}

int64_t GDrec_count_all() {
    int64_t n = 0;
    for (int64_t c : g_counts) n += c;
    return n;
}

void GDrec_clear_counts() {
    for (int64_t& c : g_counts) c = 0;
}

std::string GDrec_summary_of(OMobj_id view) {
    auto it = summaries().find(key_of(view));
    if (it == summaries().end()) return std::string();
    std::string out;
    char b[256];
    // The maps are sorted, so objects and operations come out in the order of their names,
    // whatever the order of drawing.
    for (const auto& [name, ops] : it->second) {
        out += "object " + name + "\n";
        for (const auto& [op, d] : ops) {
            // Operation names are padded to 18 characters to line up the columns, and snprintf
            // cuts a longer line to the buffer. The casts match %lld on platforms where int64_t is
            // not long long.
            std::snprintf(b, sizeof b, "  %-18s records %lld  vertices %lld  primitives %lld", op.c_str(),
                          static_cast<long long>(d.calls), static_cast<long long>(d.verts),
                          static_cast<long long>(d.primitives));
            out += b;
            if (d.coloured) {
                std::snprintf(b, sizeof b, "  colours r %.3f..%.3f g %.3f..%.3f b %.3f..%.3f",
                              d.lo[0], d.hi[0], d.lo[1], d.hi[1], d.lo[2], d.hi[2]);
                out += b;
            }
            out += "\n";
        }
    }
    return out;
}

std::string GDrec_summary(const GDrender_view* view) {
    return view ? GDrec_summary_of(view->id) : std::string();
}
