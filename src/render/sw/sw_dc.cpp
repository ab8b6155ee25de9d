// 2D drawing of the software renderer into a view's drawing context: colours made into colour
// references, the context's pen and brush kept in step with the render state, normalised
// coordinates mapped to pixels, clip codes, and the points, lines, polylines, rectangles,
// triangle strips and polygons that the 2D primitives and the interaction code draw with.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/raster/raster.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_services.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_internal.h"

namespace {

// A channel 0..1 as a byte: c × 256, 255 at most; below 0 (or not a number) 0.
int channel_byte(float c) {
    if (!(c > 0.0f)) return 0;
    const float v = c * 256.0f;
    // The cap is tested on the float, before the cast, so infinity also gives 255 and the cast
    // sees nothing of 255 or more. For example 0.5 gives 128, while 1.0 comes to 256 and is
    // capped.
    return v >= 255.0f ? 255 : static_cast<int>(v);
}

// The pen style of a line style: 1 dashed, 2 dotted, 3 dash-dot, anything else solid.
int pen_style(int line_style) {
    switch (line_style) {
    case 1:
        return RS_PEN_DASH;
    case 2:
        return RS_PEN_DOT;
    case 3:
        return RS_PEN_DASHDOT;
    default:
        return RS_PEN_SOLID;
    }
}

// The state's own pen, brush and text colour, as the attribute synchronisation sets them.
void apply_state_pen(GDstate* s, RSdc* dc) {
    // Leaves attrs_applied alone, so it can also put the pen back after a null pen without forcing
    // a full synchronisation.
    RSdc_set_pen(dc, pen_style(s->line_style), s->line_width, GDsw_colour_ref(s, s->color));
}

void apply_state_brush(GDstate* s, RSdc* dc) { RSdc_set_brush(dc, GDsw_colour_ref(s, s->color)); }

// A solid pen of a colour other than the state's: the state no longer matches the context.
void colour_pen(GDstate* s, RSdc* dc, const float* colour, int width) {
    RSdc_set_pen(dc, RS_PEN_SOLID, width, GDsw_colour_ref(s, colour));
    // Clearing the flag makes the next GDsw_sync_dc_attrs set everything again. Without it a later
    // shape that brings no colours would be drawn with this leftover pen.
    s->attrs_applied = 0;
}

void colour_brush(GDstate* s, RSdc* dc, const float* colour) {
    RSdc_set_brush(dc, GDsw_colour_ref(s, colour));
    s->attrs_applied = 0;
}

// The context the services draw into, with its attributes brought up to date.
RSdc* synced_dc(GDstate* s) {
    // The synchronisation does nothing when there is no target context, so callers have to test
    // the returned pointer for null.
    GDsw_sync_dc_attrs(s);
    return GDsw_target_dc(s);
}

void segment(RSdc* dc, int x0, int y0, int x1, int y1) {
    RSdc_move_to(dc, x0, y0);
    RSdc_line_to(dc, x1, y1);
}

// The current camera's part of the drawing area in pixels (the whole area without a camera).
void camera_window(const GDstate* s, int* x0, int* y0, int* w, int* h) {
    if (s->camera) {
        // The window is stored as two corners, so the size is their difference: {100, 50, 500,
        // 350} gives the origin 100, 50 and the size 400 × 300.
        const int* p = s->camera->pixel_window;
        *x0 = p[0];
        *y0 = p[1];
        *w = p[2] - p[0];
        *h = p[3] - p[1];
    } else {
        *x0 = 0;
        *y0 = 0;
        *w = s->width;
        *h = s->height;
    }
}

// Memory for count points, repeated after the out-of-memory handler.
template <typename T>
T* alloc_points(int count, const char* what) {
    // Callers check for null, write every element before using it and release the block with
    // std::free.
    return static_cast<T*>(kt::alloc_elements(static_cast<size_t>(count), sizeof(T), what, kt::Fill::none));
}

// One bit per edge: 1 for x below -1, 2 for x above 1, 4 and 8 the same for y. Points on an edge
// count as inside. For example (1.5, -2) gives 2 | 4 = 6, and (-1, 1) gives 0.
uint16_t clip_code(float x, float y) {
    uint16_t code = 0;
    if (!(x >= -1.0f))
        code |= 1;  // also not a number
    else if (x > 1.0f)
        code |= 2;
    if (!(y >= -1.0f))
        code |= 4;
    else if (y > 1.0f)
        code |= 8;
    return code;
}

// Codes of count points → the AND of them all, and whether every code was non-zero.
uint16_t fill_codes(int count, const float* xy, uint16_t* codes, bool* none_zero, bool* all_zero) {
    // Starts with all bits set so that the AND keeps just the bits that every point shares. With
    // no points it stays 0xFFFF and both flags stay true.
    uint16_t both = 0xFFFF;
    *none_zero = true;
    *all_zero = true;
    for (int i = 0; i < count; ++i) {
        const uint16_t c = clip_code(xy[2 * i], xy[2 * i + 1]);
        // The codes array is optional; a caller may want the summary alone.
        if (codes) codes[i] = c;
        both &= c;
        if (c)
            *all_zero = false;
        else
            *none_zero = false;
    }
    return both;
}

}  // namespace

// ---- colour and attributes ----

uint32_t GDsw_colour_ref(GDstate* state, const float* colour) {
    if (!state || !colour || !state->view) return 0;
    PALvirt* vp = state->view->virtpal;
    if (!vp || !vp->info) return 0;
    const int r = channel_byte(colour[0]), g = channel_byte(colour[1]), b = channel_byte(colour[2]);
    // The reference takes one of three forms: the plain colour in the true-colour modes, a
    // palette-matched colour for page output, and otherwise an index looked up in the colour cube.
    if (vp->mode == PAL_MODE_TRUE4 || vp->mode == PAL_MODE_TRUE) return RS_RGB(r, g, b);
    if (GDview_renderer_caps(state->view).page_output) return RS_PALETTE_RGB(r, g, b);
    int e = 0;
    PALvirt_get_cube_size(vp, &e);
    // With e at 0 every product below is 0, so each colour falls on the cube's first entry instead
    // of reading outside the table.
    if (e < 0 || e > 8) e = 0;  // the cube table holds eight levels per axis at most
    // Each channel is scaled to a level from 0 to e - 1. The strides stay 64 and 8 whatever e is,
    // because the table is laid out for eight levels per axis. With e = 6, the channels 255, 128,
    // 0 give levels 5, 3, 0 and the index 5 × 64 + 3 × 8 + 0 = 344.
    const int index = (r * e / 256) * 64 + (g * e / 256) * 8 + (b * e / 256);
    return RS_PALETTE_INDEX(vp->info->cube_index[index]);
}

void GDsw_sync_dc_attrs(GDstate* state) {
    // While the flag is set, a change to the state's colour, line style, line width or draw mode
    // does not reach the context; whoever makes one has to clear the flag first.
    if (!state || state->attrs_applied) return;
    RSdc* dc = GDsw_target_dc(state);
    // Returns with the flag still 0, so the attributes are set on a later call, once there is a
    // context.
    if (!dc) return;
    RSdc_set_background(dc, 0, RSdc_background_colour(dc));
    RSdc_set_text_colour(dc, GDsw_colour_ref(state, state->color));
    apply_state_pen(state, dc);
    // Any non-zero draw mode selects XOR, under which drawing the same shape twice brings the old
    // pixels back.
    RSdc_set_rop(dc, state->draw_mode ? RS_ROP_XOR : RS_ROP_COPY);
    apply_state_brush(state, dc);
    state->attrs_applied = 1;
}

void GDsw_average_colour(const float* colours, float* result, int n) {
    // A refused call leaves result unwritten. The callers here pass an uninitialised array, which
    // works because their n is a fixed 2 or 3.
    if (!colours || !result || n <= 0) return;
    const float scale = 1.0f / static_cast<float>(n);
    for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) sum += colours[3 * i + k];
        result[k] = sum * scale;
    }
}

// ---- coordinates and clip codes ----

void GDsw_ndc_to_pixels_3d(int count, const float* xyz, int16_t* out, int x0, int y0, int w,
                           int h) {
    if (count <= 0 || !xyz || !out) return;
    for (int i = 0; i < count; ++i) {
        // Depth is dropped. Points are converted one at a time because the input advances by three
        // floats and the output by two integers.
        const float xy[2] = {xyz[3 * i], xyz[3 * i + 1]};
        GDsw_ndc_to_pixels_2d(1, xy, out + 2 * i, x0, y0, w, h);
    }
}

void GDsw_clip_codes_2d(GDstate* state, int count, const float* xy, uint16_t* codes,
                        int* all_outside, int* all_inside) {
    // A negative count or a missing array is handled as an empty batch, for which both results
    // come out as 1.
    if (count < 0 || (count > 0 && !xy)) count = 0;
    bool none_zero = false, all_zero = false;
    const uint16_t both = fill_codes(count, xy, codes, &none_zero, &all_zero);
    // Being outside is not enough for connected points; they must share an edge they are all
    // beyond. The ends (-2, 0) and (2, 0) have codes 1 and 2, whose AND is 0, so the line between
    // them, which crosses the view, is not reported as outside.
    if (all_outside) *all_outside = none_zero && both != 0;
    if (all_inside) *all_inside = all_zero;
}

void GDsw_clip_codes_2d_points(GDstate* state, int count, const float* xy, uint16_t* codes,
                               int* all_outside, int* all_inside) {
    if (count < 0 || (count > 0 && !xy)) count = 0;
    bool none_zero = false, all_zero = false;
    fill_codes(count, xy, codes, &none_zero, &all_zero);
    // Separate points have nothing between them, so it is enough that each one is outside, even
    // beyond different edges.
    if (all_outside) *all_outside = none_zero;
    if (all_inside) *all_inside = all_zero;
}

// ---- points ----

namespace {

void draw_points(GDstate* state, int count, const int16_t* points, const float* cell_colours,
                 const float* vertex_colours, const uint16_t* codes) {
    if (!state || count <= 0 || !points) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    // Both arrays hold one colour per point, so they are indexed alike; the vertex colours win
    // when both are given.
    const float* colours = vertex_colours ? vertex_colours : cell_colours;
    for (int i = 0; i < count; ++i) {
        if (codes && codes[i]) continue;
        // Coloured points get a solid pen of width 1. Without colours the synchronised pen stays,
        // with the state's own style and width.
        if (colours) colour_pen(state, dc, colours + 3 * i, 1);
        const int x = points[2 * i], y = points[2 * i + 1];
        // A point is drawn as a horizontal segment one pixel long.
        segment(dc, x, y, x + 1, y);
    }
}

}  // namespace

void GDsw_dc_points(GDstate* state, int count, const int16_t* points, const float* cell_colours,
                    const float* vertex_colours) {
    draw_points(state, count, points, cell_colours, vertex_colours, nullptr);
}

void GDsw_dc_points_clipped(GDstate* state, int count, const int16_t* points,
                            const float* cell_colours, const float* vertex_colours,
                            const uint16_t* codes) {
    draw_points(state, count, points, cell_colours, vertex_colours, codes);
}

// ---- lines and polylines ----

// Segments are the pairs of end points; an odd last point has no partner and is left alone.
void GDsw_dc_lines(GDstate* state, int npoints, const int16_t* points, const float* seg_colors,
                   const float* vert_colors) {
    if (!state || npoints <= 0 || !points) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    for (int s = 0; s < npoints / 2; ++s) {
        if (vert_colors) {
            float mean[3];
            // A pen has a single colour, so a segment takes the mean of its two ends. The ends are
            // not shared between segments, hence six floats per step.
            GDsw_average_colour(vert_colors + 6 * s, mean, 2);
            colour_pen(state, dc, mean, state->line_width);
        } else if (seg_colors) {
            colour_pen(state, dc, seg_colors + 3 * s, state->line_width);
        }
        const int16_t* p = points + 4 * s;
        segment(dc, p[0], p[1], p[2], p[3]);
    }
}

void GDsw_dc_polyline(GDstate* state, int npoints, const int16_t* points, const float* first,
                      const float* second, int flag) {
    if (!state || npoints <= 0 || !points) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    const float* polyline_colours = first;
    const float* vertex_colours = second;
    // The pen changes from segment to segment in these cases, so the line has to be drawn in
    // pieces. With one colour throughout it goes out in a single call further down.
    if (vertex_colours || (polyline_colours && flag == 1)) {
        for (int k = 0; k + 1 < npoints; ++k) {
            if (vertex_colours) {
                float mean[3];
                // Segment k averages vertices k and k + 1, so neighbouring segments share a vertex
                // colour; the step is three floats, not the six of separate lines.
                GDsw_average_colour(vertex_colours + 3 * k, mean, 2);
                colour_pen(state, dc, mean, state->line_width);
            } else {
                colour_pen(state, dc, polyline_colours + 3 * k, state->line_width);
            }
            const int16_t* p = points + 2 * k;
            segment(dc, p[0], p[1], p[2], p[3]);
        }
        return;
    }
    if (polyline_colours) colour_pen(state, dc, polyline_colours, state->line_width);
    auto* pts = alloc_points<RSpoint>(npoints, "can't allocate points array");
    if (!pts) return;
    for (int i = 0; i < npoints; ++i) pts[i] = {points[2 * i], points[2 * i + 1]};
    RSdc_polyline(dc, pts, npoints);
    std::free(pts);
}

void GDsw_dc_clip_line(GDstate* state, const float* xy) {
    if (!state || !xy) return;
    const double x0 = xy[0], y0 = xy[1], x1 = xy[2], y1 = xy[3];
    // A NaN would fail the comparisons below without rejecting the segment and would then reach
    // the conversion to pixels.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    const double dx = x1 - x0, dy = y1 - y0;
    // Each edge narrows [t0, t1] from the side the segment enters or leaves it by; a segment
    // parallel to an edge and beyond it has nothing inside.
    double t0 = 0.0, t1 = 1.0;
    // The point at parameter t is inside edge e when p[e] × t <= q[e], with the edges in the order
    // x = -1, x = 1, y = -1, y = 1. For a segment from (-2, 0) to (0, 0), p[0] = -2 and q[0] = -1
    // give t0 = 0.5, so it starts at x = -1.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 1.0, 1.0 - x0, y0 + 1.0, 1.0 - y0};
    for (int e = 0; e < 4; ++e) {
        if (p[e] == 0.0) {
            if (q[e] < 0.0) return;
            continue;
        }
        const double t = q[e] / p[e];
        // A negative p means the segment comes in across this edge, which can just raise t0; a
        // positive one means it goes out, which can just lower t1.
        if (p[e] < 0.0) {
            if (t > t0) t0 = t;
        } else if (t < t1) {
            t1 = t;
        }
    }
    // Equality also drops a segment that merely touches the view, such as one starting on x = 1
    // and heading outwards. A zero-length segment inside keeps 0 and 1 and goes on.
    if (t1 <= t0) return;
    // The attributes are deliberately not synchronised here: the callers may have just selected a
    // segment's pen with colour_pen, which clears attrs_applied, and a synchronisation would
    // replace it with the state's pen.
    RSdc* dc = GDsw_target_dc(state);
    if (!dc) return;
    const float ends[4] = {static_cast<float>(x0 + dx * t0), static_cast<float>(y0 + dy * t0),
                           static_cast<float>(x0 + dx * t1), static_cast<float>(y0 + dy * t1)};
    int wx, wy, ww, wh;
    camera_window(state, &wx, &wy, &ww, &wh);
    int16_t px[4];
    GDsw_ndc_to_pixels_2d(2, ends, px, wx, wy, ww, wh);
    // An end on the right or bottom edge (1 maps to x0 + width) is the window's last pixel,
    // not the first one past it.
    int a[2] = {px[0], px[1]}, b[2] = {px[2], px[3]};
    for (int* v : {a, b}) {
        // With a window 400 wide starting at 100, an end at 500 moves to 499. The size test keeps
        // an empty window from pushing the end to the left of its own start.
        if (ww > 0 && v[0] >= wx + ww) v[0] = wx + ww - 1;
        if (wh > 0 && v[1] >= wy + wh) v[1] = wy + wh - 1;
    }
    segment(dc, a[0], a[1], b[0], b[1]);
    // A cut end lies on the window's edge, where the line goes on: its pixel belongs to it.
    if (t1 < 1.0 && (a[0] != b[0] || a[1] != b[1])) segment(dc, b[0], b[1], b[0] + 1, b[1]);
}

void GDsw_dc_lines_clipped(GDstate* state, int count, const float* xy,
                           const float* segment_colours, const float* vertex_colours,
                           const uint16_t* codes) {
    if (!state || count <= 0 || !xy) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    for (int s = 0; s < count / 2; ++s) {
        // A shared bit puts both ends beyond the same edge, so nothing can be visible. This is a
        // shortcut: without codes GDsw_dc_clip_line comes to the same rejection itself.
        if (codes && (codes[2 * s] & codes[2 * s + 1])) continue;
        if (vertex_colours) {
            float mean[3];
            GDsw_average_colour(vertex_colours + 6 * s, mean, 2);
            colour_pen(state, dc, mean, state->line_width);
        } else if (segment_colours) {
            colour_pen(state, dc, segment_colours + 3 * s, state->line_width);
        }
        GDsw_dc_clip_line(state, xy + 4 * s);
    }
}

void GDsw_dc_polyline_clipped(GDstate* state, int count, const float* xy,
                              const float* polyline_colours, const float* vertex_colours,
                              int binding, const uint16_t* codes) {
    if (!state || count <= 0 || !xy) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    const bool per_segment = !vertex_colours && polyline_colours && binding == 1;
    // One pen serves the whole polyline, so it is selected once before the loop and stays selected
    // through the calls to GDsw_dc_clip_line.
    if (!vertex_colours && polyline_colours && !per_segment)
        colour_pen(state, dc, polyline_colours, state->line_width);
    for (int k = 0; k + 1 < count; ++k) {
        if (codes && (codes[k] & codes[k + 1])) continue;
        if (vertex_colours) {
            float mean[3];
            GDsw_average_colour(vertex_colours + 3 * k, mean, 2);
            colour_pen(state, dc, mean, state->line_width);
        } else if (per_segment) {
            colour_pen(state, dc, polyline_colours + 3 * k, state->line_width);
        }
        GDsw_dc_clip_line(state, xy + 2 * k);
    }
}

// ---- rectangles ----

namespace {

RSrect ordered(const int16_t* c) {
    // The two corners may come in any order: {30, 40, 10, 20} becomes left 10, top 20, right 30,
    // bottom 40.
    return {std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]), std::max(c[1], c[3])};
}

void outline_rects(GDstate* state, RSdc* dc, int count, const int16_t* corners, const float* colours) {
    // With no brush the rectangle call draws the border and leaves the inside as it is.
    RSdc_set_null_brush(dc);
    for (int i = 0; i < count / 2; ++i) {
        if (colours) colour_pen(state, dc, colours + 3 * i, 1);
        const RSrect r = ordered(corners + 4 * i);
        RSdc_rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
    // Without colours attrs_applied is still 1 and the next synchronisation would be skipped, so
    // the null brush has to be replaced here. A changed pen needs no such step, because colour_pen
    // has cleared the flag.
    apply_state_brush(state, dc);
}

}  // namespace

void GDsw_dc_rects(GDstate* state, int count, const int16_t* corners, const float* colours) {
    if (!state || count <= 0 || !corners) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    // In this mode rectangles are drawn as outlines of one pen width instead of being filled.
    if (state->draw_mode == 1) {
        outline_rects(state, dc, count, corners, colours);
        return;
    }
    // The fill call takes its colour as an argument, so the loop below selects no pen or brush and
    // leaves attrs_applied alone.
    const uint32_t current = GDsw_colour_ref(state, state->color);
    for (int i = 0; i < count / 2; ++i)
        RSdc_fill_rect(dc, ordered(corners + 4 * i), colours ? GDsw_colour_ref(state, colours + 3 * i) : current);
}

void GDsw_dc_rect_outlines(GDstate* state, int count, const int16_t* corners,
                           const float* colours) {
    if (!state || count <= 0 || !corners) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    outline_rects(state, dc, count, corners, colours);
}

// ---- triangles and polygons ----

namespace {

void draw_tris(GDstate* state, int count, const int16_t* points, const float* facet_colours,
               const float* vertex_colours, const uint16_t* codes) {
    if (!state || count <= 0 || !points) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    // Without a pen the polygons have no border, which would otherwise be drawn in the state's
    // colour along every inner edge of the strip.
    RSdc_set_null_pen(dc);
    // Each point from the third on forms a triangle with the two before it, so five points give
    // three triangles, and triangle i - 2 uses the facet colour of that index.
    for (int i = 2; i < count; ++i) {
        const RSpoint tri[3] = {{points[2 * i - 4], points[2 * i - 3]},
                                {points[2 * i - 2], points[2 * i - 1]},
                                {points[2 * i], points[2 * i + 1]}};
        auto same = [](const RSpoint& a, const RSpoint& b) { return a.x == b.x && a.y == b.y; };
        // Strips may repeat points, and a triangle with two corners on the same pixel has no area
        // to fill.
        if (same(tri[0], tri[1]) || same(tri[1], tri[2]) || same(tri[0], tri[2])) continue;
        // Skips a triangle whose corners are all beyond one common edge. One that crosses an edge
        // is passed on whole; no cutting is done here.
        if (codes && (codes[i - 2] & codes[i - 1] & codes[i])) continue;
        if (vertex_colours) {
            float mean[3];
            GDsw_average_colour(vertex_colours + 3 * (i - 2), mean, 3);
            colour_brush(state, dc, mean);
        } else if (facet_colours) {
            colour_brush(state, dc, facet_colours + 3 * (i - 2));
        }
        RSdc_polygon(dc, tri, 3);
    }
    // Replaces the null pen. When no colours were given attrs_applied is still 1, so later lines
    // would find no pen if this were left to the synchronisation.
    apply_state_pen(state, dc);
}

}  // namespace

void GDsw_dc_tris(GDstate* state, int count, const int16_t* points, const float* facet_colours,
                  const float* vertex_colours) {
    draw_tris(state, count, points, facet_colours, vertex_colours, nullptr);
}

void GDsw_dc_tris_clipped(GDstate* state, int count, const int16_t* points,
                          const float* facet_colours, const float* vertex_colours,
                          const uint16_t* codes) {
    draw_tris(state, count, points, facet_colours, vertex_colours, codes);
}

void GDsw_dc_polygon(GDstate* state, int npoints, const int16_t* points, const float* fill,
                     const float* second) {
    if (!state || npoints <= 0 || !points) return;
    RSdc* dc = synced_dc(state);
    if (!dc) return;
    RSdc_set_null_pen(dc);
    // Each array gives one colour for the whole polygon, and second takes precedence over fill.
    if (second)
        colour_brush(state, dc, second);
    else if (fill)
        colour_brush(state, dc, fill);
    std::array<RSpoint, 256> fixed;
    RSpoint* pts = fixed.data();
    // Up to 256 points fit in the array on the stack; larger polygons use allocated memory,
    // released below after the pointer is compared with the fixed array.
    if (npoints > 256) pts = alloc_points<RSpoint>(npoints, "can't allocate polygon array");
    // A failed allocation skips the drawing but must not return early, because the null pen
    // selected above still has to be replaced.
    if (pts) {
        for (int i = 0; i < npoints; ++i) pts[i] = {points[2 * i], points[2 * i + 1]};
        RSdc_polygon(dc, pts, npoints);
        if (pts != fixed.data()) std::free(pts);
    }
    apply_state_pen(state, dc);
}
