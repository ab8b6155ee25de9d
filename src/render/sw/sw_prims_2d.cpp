// The 2D primitives: geometry mapped into the current camera's window and drawn with the
// drawing services. Batches are at most 32 vertices (a polyline or polygon of several is one
// batch); a batch wholly beyond one edge of the window is skipped, one wholly inside is drawn
// from pixel points, and one across an edge goes to the clipping forms of the services.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_services.h"
#include "src/render/sw/sw_internal.h"

namespace {

// The vertices of one 2D polyline or polygon drawn from fixed buffers.
constexpr int kPolyVerts = 256;

// The cast is unchecked, so the caller must name the type the record really holds. In this code
// that is float for vertices and colours and int32_t for the node counts.
template <class T>
const T* array(const GDgeom_array& a) {
    return static_cast<const T*>(a.data);
}

// A count of zero or less still means one record, so a lone geometry that never set ngeoms is
// drawn once.
int64_t set_size(const GDgeom* geom) {
    return geom->ngeoms > 1 ? geom->ngeoms : 1;
}

// Only the first record is tested here. The functions that walk a set therefore test the data
// pointer and nspace again for each record.
bool usable(const GDgeom* geom, const GDstate* state) {
    return geom && state && geom->nverts > 0 && geom->verts.data &&
           (geom->nspace == 2 || geom->nspace == 3);
}

// The current colour replaced for one call; the drawing context's pens follow it.
struct ColourSwap {
    // Null means no swap took place, and the destructor then leaves the colour alone.
    GDstate* state = nullptr;
    float saved[3] = {};
    void use(GDstate* s, const float* colour) {
        state = s;
        // Call this once per object: a second call would save the replacement colour over the
        // original. The size is that of saved, three floats, so colour must point to at least
        // three.
        std::memcpy(saved, s->color, sizeof saved);
        std::memcpy(s->color, colour, sizeof saved);
        s->attrs_applied = 0;
    }
    // Restoring in the destructor covers each return path. The swap object must live until the
    // last drawing call, which is why callers declare it at function scope, before their loops.
    ~ColourSwap() {
        if (!state) return;
        std::memcpy(state->color, saved, sizeof saved);
        state->attrs_applied = 0;
    }
};

struct Modes {
    GDpoint_mode points;
    GDline_mode lines;
    GDsurf_mode surface;
    int outline;
    bool edge;
};

Modes modes_of(const GDstate* state, const GDgeom* geom) {
    Modes m{GDpoint_mode_of(state), GDline_mode_of(state), GDsurf_mode_of(state),
            state->outline_mode, false};
    // Edge is true only when the geometry has a surface and the surface mode is not off.
    m.edge = geom->has_surface != 0 && m.surface != GD_SURF_OFF;
    return m;
}

// Where normalised coordinates land: the current camera's window, else the whole surface.
struct Window {
    int x0, y0, w, h;
};

// The camera stores two corners while callers want an origin and a size. Corners 10, 20, 110, 70
// give x0 10, y0 20, w 100 and h 50.
Window window_of(const GDstate* state) {
    if (const GDcamera* c = state->camera) {
        const int* p = c->pixel_window;
        return {p[0], p[1], p[2] - p[0], p[3] - p[1]};
    }
    return {0, 0, state->width, state->height};
}

// One batch in normalised coordinates, pixels and clip codes.
struct Batch2 {
    // The three pointers are borrowed from a Room or a PolygonBuffers, which must outlive the
    // batch. Coordinates take two entries per vertex, codes one.
    float* xy;
    int16_t* px;
    uint16_t* codes;
    int all_outside;
    int all_inside;
};

// Maps n vertices of a record into the batch; false when the batch lies beyond one edge.
bool map_batch(GDstate* state, const GDgeom& g, const float* v, int n, const Window& win,
               Batch2& b, bool points) {
    // Two-component vertices need only the matrix, while three-component ones also pass
    // object_space. Either way the result is two floats per vertex, so the steps below need not
    // know nspace.
    if (g.nspace == 2)
        MATxform_verts2(n, v, state->comp_matrix, b.xy);
    else
        MATxform_verts3to2(n, v, state->comp_matrix, b.xy, state->object_space);
    b.all_outside = 0;
    b.all_inside = 0;
    if (points)
        GDsw_clip_codes_2d_points(state, n, b.xy, b.codes, &b.all_outside, &b.all_inside);
    else
        GDsw_clip_codes_2d(state, n, b.xy, b.codes, &b.all_outside, &b.all_inside);
    // Pixels are worked out only for batches that survive this test, so after a false return b.px
    // holds nothing usable.
    if (b.all_outside) return false;
    GDsw_ndc_to_pixels_2d(n, b.xy, b.px, win.x0, win.y0, win.w, win.h);
    return true;
}

// Fixed room for a batch of up to `N` vertices.
template <int N>
struct Room {
    // The arrays start uninitialised. They can be reused from batch to batch because map_batch
    // rewrites the entries it needs each time.
    float xy[2 * N];
    int16_t px[2 * N];
    uint16_t codes[N];
    Batch2 batch() { return Batch2{xy, px, codes, 0, 0}; }
};

// Gives the size of the next batch, or false when nothing is left, in which case *n keeps its old
// value. With batches of 32, 70 vertices taken without overlap give 32, 32 and 6.
bool batch_count(int64_t left, int* n) {
    if (left <= 0) return false;
    *n = left > GD_SW_BATCH ? GD_SW_BATCH : static_cast<int>(left);
    return true;
}

// A missing colour array stays null at any offset instead of turning into a stray pointer. For
// three-float colours, index 32 lands on float 96.
const float* from(const float* p, int64_t index, int per) {
    return p ? p + per * index : nullptr;
}

// A polyline of at most kPolyVerts vertices.
void draw_polyline_run(GDstate* state, const GDgeom& g, const float* v, int n,
                       const Window& win, const float* colour, const float* vertex_colours) {
    // The caller must keep n within kPolyVerts, as nothing here checks it. The binding passed
    // below is 0, with a single colour pointer for the whole run.
    Room<kPolyVerts> room;
    Batch2 b = room.batch();
    if (!map_batch(state, g, v, n, win, b, false)) return;
    if (b.all_inside)
        GDsw_dc_polyline(state, n, b.px, colour, vertex_colours, 0);
    else
        GDsw_dc_polyline_clipped(state, n, b.xy, colour, vertex_colours, 0, b.codes);
}

// Fixed buffers for polygons up to kPolyVerts vertices; larger ones get their own.
struct PolygonBuffers {
    Room<kPolyVerts> room;
    float* xy = nullptr;
    int16_t* px = nullptr;
    uint16_t* codes = nullptr;
    ~PolygonBuffers() { release(); }
    void release() {
        std::free(xy);
        std::free(px);
        std::free(codes);
        xy = nullptr;
        px = nullptr;
        codes = nullptr;
    }
    static void* get(size_t bytes, const char* what) {
        return kt::alloc_bytes(bytes, what, kt::Fill::none);
    }
    // Points the batch at fixed or allocated storage. On failure it returns false with *b
    // untouched and nothing held. Meant for one call per object, since a second large request
    // would overwrite pointers not yet freed.
    bool make(int64_t n, Batch2* b) {
        if (n <= kPolyVerts) {
            *b = room.batch();
            return true;
        }
        const size_t un = static_cast<size_t>(n);
        // Each allocation is tried only if the one before succeeded, so testing codes alone tells
        // whether all three exist. On failure release() frees whatever was obtained, and the null
        // pointers do no harm.
        xy = static_cast<float*>(get(2 * un * sizeof(float), "can't alloc vert buffer"));
        px = xy ? static_cast<int16_t*>(get(2 * un * sizeof(int16_t), "can't alloc vert buffer"))
                : nullptr;
        codes = px ? static_cast<uint16_t*>(get(un * sizeof(uint16_t),
                                                "can't alloc clip code buffer"))
                   : nullptr;
        if (!codes) {
            release();
            return false;
        }
        *b = Batch2{xy, px, codes, 0, 0};
        return true;
    }
};

}  // namespace

// Returns 1 even when there is nothing usable to draw, as do the other entry points here.
int GDsw_2d_points(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const Modes m = modes_of(state, geom);
    // In outline mode points that would be highlighted take the state's colour, not their own.
    const bool own = (m.lines == GD_LINE_OFF && !m.edge) || m.points == GD_POINT_OFF ||
                     (m.surface == GD_SURF_BACKGROUND && m.lines == GD_LINE_OFF);
    // A negative result means no highlight. Otherwise it is added directly to a float pointer, so
    // it counts floats, not whole colours.
    const int highlight = GDsw_point_highlight(geom, state);
    ColourSwap swap;
    if (highlight >= 0) swap.use(state, state->highlight_colors + highlight);
    const Window win = window_of(state);
    Room<GD_SW_BATCH> room;
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) {
        const GDgeom& g = geom[r];
        const float* v = array<float>(g.verts);
        if (!v || (g.nspace != 2 && g.nspace != 3)) continue;
        const float* vc = own ? array<float>(g.colors) : nullptr;
        // For these types the cell colours belong to lines or polygons rather than to points, so
        // they can't be indexed by vertex and are dropped.
        const bool lineish = g.type == GD_PRIM_POLYLINE || g.type == GD_PRIM_LINES ||
                             g.type == GD_PRIM_POLYGONS;
        const float* cc = own && !lineish ? array<float>(g.cell_colors) : nullptr;
        int n = 0;
        // The step is in the loop header, so a batch skipped with continue still advances. Points
        // share nothing, so batches don't overlap.
        for (int64_t start = 0; batch_count(g.nverts - start, &n); start += n) {
            Batch2 b = room.batch();
            if (!map_batch(state, g, v + g.nspace * start, n, win, b, true)) continue;
            if (b.all_inside)
                GDsw_dc_points(state, n, b.px, from(cc, start, 3), from(vc, start, 3));
            else
                GDsw_dc_points_clipped(state, n, b.px, from(cc, start, 3), from(vc, start, 3),
                                       b.codes);
        }
    }
    return 1;
}

// Each pair of vertices is a separate segment. Only the record geom points at is drawn; ngeoms is
// not consulted.
int GDsw_2d_lines(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const bool highlight = GDsw_line_highlight(geom, state);
    ColourSwap swap;
    if (highlight) swap.use(state, state->highlight_colors);
    const GDgeom& g = *geom;
    const float* v = array<float>(g.verts);
    // Highlighting drops both colour arrays so that the swapped-in state colour is the one in
    // effect.
    const float* vc = highlight ? nullptr : array<float>(g.colors);
    const float* cc = highlight ? nullptr : array<float>(g.cell_colors);
    const Window win = window_of(state);
    Room<GD_SW_BATCH> room;
    int n = 0;
    for (int64_t start = 0; batch_count(g.nverts - start, &n); start += n) {
        // A single leftover vertex has no partner and ends the loop.
        if (n < 2) break;
        Batch2 b = room.batch();
        if (!map_batch(state, g, v + g.nspace * start, n, win, b, false)) continue;
        // Two vertices make one segment, so the colour index is half the vertex index: a batch
        // starting at vertex 32 starts at segment 16. This relies on an even batch size, or a pair
        // would be split.
        const float* bcc = from(cc, start / 2, 3);
        if (b.all_inside)
            GDsw_dc_lines(state, n, b.px, bcc, from(vc, start, 3));
        else
            GDsw_dc_lines_clipped(state, n, b.xy, bcc, from(vc, start, 3), b.codes);
    }
    return 1;
}

int GDsw_2d_polyline(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const bool highlight = GDsw_line_highlight(geom, state);
    ColourSwap swap;
    if (highlight) swap.use(state, state->highlight_colors);
    const Window win = window_of(state);
    Room<GD_SW_BATCH> room;
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) {
        const GDgeom& g = geom[r];
        const float* v = array<float>(g.verts);
        if (!v || (g.nspace != 2 && g.nspace != 3)) continue;
        const float* vc = highlight ? nullptr : array<float>(g.colors);
        const float* cc = highlight ? nullptr : array<float>(g.cell_colors);
        const int binding = g.cell_per_segment;
        int n = 0;
        // Stepping by n - 1 makes the last vertex of one batch the first of the next, so the
        // joining segment isn't lost. With batches of 32, 40 vertices are drawn as 0 to 31, then
        // 31 to 39.
        for (int64_t start = 0; batch_count(g.nverts - start, &n) && n >= 2; start += n - 1) {
            Batch2 b = room.batch();
            if (map_batch(state, g, v + g.nspace * start, n, win, b, false)) {
                // With one colour per segment, segment i starts at vertex i, so start is also the
                // colour index. For other bindings each batch gets the first colour.
                const float* bcc = from(cc, binding == 1 ? start : 0, 3);
                if (b.all_inside)
                    GDsw_dc_polyline(state, n, b.px, bcc, from(vc, start, 3), binding);
                else
                    GDsw_dc_polyline_clipped(state, n, b.xy, bcc, from(vc, start, 3), binding,
                                             b.codes);
            }
            // Once the batch reaches the last vertex, another step would leave only that shared
            // vertex.
            if (start + n >= g.nverts) break;
        }
    }
    return 1;
}

// The vertices of all polylines lie end to end in one array. The walk keeps first as the start of
// the current one and adds each size, so even an undrawn polyline must advance it.
int GDsw_2d_polylines(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const GDgeom& g = *geom;
    const int32_t* sizes = array<int32_t>(g.nnodes_array);
    if (!sizes || g.ncells <= 0) return 1;
    const bool highlight = GDsw_line_highlight(geom, state);
    ColourSwap swap;
    if (highlight) swap.use(state, state->highlight_colors);
    const float* v = array<float>(g.verts);
    const float* vc = highlight ? nullptr : array<float>(g.colors);
    const float* cc = highlight ? nullptr : array<float>(g.cell_colors);
    const Window win = window_of(state);
    int64_t first = 0;
    for (int64_t p = 0; p < g.ncells; ++p) {
        // A negative size counts as zero, which keeps first from moving backwards.
        const int64_t size = sizes[p] > 0 ? sizes[p] : 0;
        if (size > g.nverts - first) break;  // more vertices than the record holds
        const float* colour = from(cc, p, 3);
        // The message is only a notice; the loop below still draws the whole polyline.
        if (size > kPolyVerts) {
            std::fputs("[GDsw_2d_polylines]: Too many verts\n", stdout);
            std::fflush(stdout);
        }
        // A long polyline is drawn in runs that share their end points.
        for (int64_t start = 0; start + 1 < size; start += kPolyVerts - 1) {
            // A size of 600 gives runs of 256, 256 and 90 vertices starting at 0, 255 and 510. At
            // exactly 256 the second start fails the loop test, so there is one run.
            const int64_t left = size - start;
            const int n = left > kPolyVerts ? kPolyVerts : static_cast<int>(left);
            const int64_t at = first + start;
            draw_polyline_run(state, g, v + g.nspace * at, n, win, colour, from(vc, at, 3));
        }
        first += size;
    }
    return 1;
}

// Draws triangle strips, where each vertex after the second adds one triangle.
int GDsw_2d_polytri(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const bool background = GDsurf_mode_of(state) == GD_SURF_BACKGROUND;
    ColourSwap swap;
    // In background mode the surface takes the view's background colour. Without a view the
    // state's current colour stays, and the geometry's own colours are still ignored below.
    if (background && state->view) swap.use(state, state->view->back_col);
    const Window win = window_of(state);
    Room<GD_SW_BATCH> room;
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) {
        const GDgeom& g = geom[r];
        const float* v = array<float>(g.verts);
        if (!v || (g.nspace != 2 && g.nspace != 3)) continue;
        const float* vc = background ? nullptr : array<float>(g.colors);
        const float* fc = background ? nullptr : array<float>(g.cell_colors);
        int n = 0;
        // Batches overlap by two vertices, since the next triangle needs the last two. A batch of
        // 32 holds 30 triangles and the next starts at vertex 30, an even step that keeps the
        // strip's alternating order. The final step leaves two vertices, which ends the loop.
        for (int64_t start = 0; g.nverts - start > 2; start += n - 2) {
            // The result can be ignored because the loop test already guarantees at least three
            // vertices.
            batch_count(g.nverts - start, &n);
            Batch2 b = room.batch();
            if (!map_batch(state, g, v + g.nspace * start, n, win, b, false)) continue;
            // Triangle i begins at vertex i of the strip, so start indexes the face colours as
            // well as the vertex colours.
            if (b.all_inside)
                GDsw_dc_tris(state, n, b.px, from(fc, start, 3), from(vc, start, 3));
            else
                GDsw_dc_tris_clipped(state, n, b.px, from(fc, start, 3), from(vc, start, 3),
                                     b.codes);
        }
    }
    return 1;
}

// Each polygon is mapped whole as a single batch, because a filled outline can't be cut into runs
// as a polyline can. Vertices are packed end to end, with first tracking where each polygon
// begins.
int GDsw_2d_polygons(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const GDgeom& g = *geom;
    const int32_t* sizes = array<int32_t>(g.nnodes_array);
    if (!sizes || g.ncells <= 0) return 1;
    const bool background = GDsurf_mode_of(state) == GD_SURF_BACKGROUND;
    ColourSwap swap;
    if (background && state->view) swap.use(state, state->view->back_col);
    const float* v = array<float>(g.verts);
    const float* vc = background ? nullptr : array<float>(g.colors);
    const float* cc = background ? nullptr : array<float>(g.cell_colors);
    const Window win = window_of(state);
    int64_t first = 0;
    for (int64_t p = 0; p < g.ncells; ++p) {
        const int64_t size = sizes[p] > 0 ? sizes[p] : 0;
        if (size > g.nverts - first) break;  // more vertices than the record holds
        if (size > 0) {
            // Declared inside the loop so that storage for a large polygon is freed before the
            // next one.
            PolygonBuffers buffers;
            Batch2 b{};
            // The order matters: make() must set up b before map_batch writes through it. If
            // allocation fails, this polygon is skipped and the walk goes on. Unlike the other
            // primitives, there is one drawing call whether or not the polygon crosses an edge.
            if (buffers.make(size, &b) &&
                map_batch(state, g, v + g.nspace * first, static_cast<int>(size), win, b, false))
                GDsw_dc_polygon(state, static_cast<int>(size), b.px, from(cc, p, 3),
                                from(vc, first, 3));
        }
        first += size;
    }
    return 1;
}
