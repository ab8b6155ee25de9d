// Z-buffered lines (thin, wide and stippled) and one-pixel points.
//
// A segment is drawn from its end with the smaller major coordinate, |d major| pixels, the far
// end excluded. The minor coordinate takes its first step before the first pixel, so the start
// is set one step back when the minor direction is positive; horizontal and vertical segments
// step the negative way and land in the row above or the column to the left. Every pixel is
// checked against the buffers, so nothing outside them is written whatever the ends are.
#include <cstdlib>
#include <cstring>

#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_raster.h"

namespace {

// Ends farther out than this are not drawn: clipped input stays inside the view, and the bound
// keeps the pixel walk short whatever arrives.
constexpr int32_t kFar = 1 << 20;

// Keeping both coordinates strictly inside the bound also keeps any difference of two ends below
// 2^21, so the 32-bit subtractions in segment() cannot overflow. Depth is not checked here.
bool usable(const GDswPoint& p) {
    return p.x > -kFar && p.x < kFar && p.y > -kFar && p.y < kFar;
}

// Bit i of the mask decides pixel i of a segment, repeating every 32 pixels. Style 1 is four on,
// four off; style 2 is one on, three off; style 3 is seven on, four off, one on, four off. Any
// other style is solid.
uint32_t pattern_of(int style) {
    switch (style) {
        case 1: return 0x0f0f0f0fu;
        case 2: return 0x11111111u;
        case 3: return 0x087f087fu;
        default: return 0xffffffffu;
    }
}

void segment(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca,
             const int32_t* cb, int half, uint32_t pattern) {
    GDswState* sw = GDsw_priv(state);
    const int W = state->width, H = state->height;
    // The product is taken in 64 bits so a huge width and height cannot wrap and slip under
    // fb_count.
    if (!sw || !sw->frame || !sw->depth || W <= 0 || H <= 0 || int64_t(W) * H > sw->fb_count)
        return;
    if (!usable(*a) || !usable(*b)) return;
    int32_t dx = b->x - a->x, dy = b->y - a->y;
    // With equal ends gone, the larger of the two differences is at least 1, so the divisions by
    // dmaj below never divide by zero. A tie between the axes counts as y-major.
    if (dx == 0 && dy == 0) return;
    bool xmajor = std::abs(dx) > std::abs(dy);
    const GDswPoint* s = a;
    const GDswPoint* e = b;
    const int32_t* cs = ca;
    const int32_t* ce = cb;
    // Colours swap together with their ends. The stipple is counted from the smaller major
    // coordinate, so it does not depend on the order the caller gives the ends in.
    if ((xmajor && b->x < a->x) || (!xmajor && b->y < a->y)) {
        s = b, e = a, cs = cb, ce = ca;
    }
    int32_t smaj = xmajor ? s->x : s->y;
    int32_t dmaj = (xmajor ? e->x : e->y) - smaj;
    int32_t dmin = (xmajor ? e->y - s->y : e->x - s->x);
    int32_t dir = dmin > 0 ? 1 : -1;
    int32_t admin = std::abs(dmin);
    int32_t minor = (xmajor ? s->y : s->x) - (dir > 0 ? 1 : 0);
    // Starting at admin makes the first test succeed and rounds later steps to the middle. From
    // (0,0) to (4,2), minor starts at -1 and err at 2, giving (0,0), (1,0), (2,1), (3,1). Since
    // admin <= dmaj, one step per pixel is always enough.
    int64_t err = admin;
    // Depth carries 8 fraction bits, and the added 128 is half a level, so the later shift rounds.
    // The step is truncated toward zero, so the walk never overshoots the far end's depth.
    int64_t z = int64_t(s->z) * 256 + 128;
    int64_t zstep = (int64_t(e->z - s->z) * 256) / dmaj;
    int64_t col[3], cstep[3];
    for (int k = 0; k < 3; ++k) {
        // Colours carry 12 fraction bits and no half. Going from 0 to 255 over 10 pixels steps by
        // 104448, and the last pixel gets 940032 >> 12 = 229.
        col[k] = int64_t(cs[k]) * 4096;
        cstep[k] = (int64_t(ce[k] - cs[k]) * 4096) / dmaj;
    }
    uint32_t* frame = sw->frame;
    uint32_t* depth = sw->depth;
    for (int32_t i = 0; i < dmaj; ++i) {
        if (err >= 0) {
            minor += dir;
            err -= 2 * int64_t(dmaj);
        }
        // A gap in the pattern skips only the writing; err, depth and colour still advance below,
        // so the next dash continues in the right place.
        if ((pattern >> (i & 31)) & 1u) {
            int32_t maj = smaj + i;
            uint32_t zz = GDsw_depth_clamp(z >> 8);
            uint32_t colour = GDsw_pack(static_cast<int32_t>(col[0] >> 12),
                                        static_cast<int32_t>(col[1] >> 12),
                                        static_cast<int32_t>(col[2] >> 12));
            // Width is laid along the minor axis, 2 * half + 1 pixels sharing one depth and
            // colour, so a diagonal line looks thinner than a level one.
            for (int32_t m = minor - half; m <= minor + half; ++m) {
                int32_t x = xmajor ? maj : m, y = xmajor ? m : maj;
                // The unsigned casts turn negative coordinates into huge values, so one comparison
                // per axis covers both edges.
                if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(W) ||
                    static_cast<uint32_t>(y) >= static_cast<uint32_t>(H))
                    continue;
                size_t at = static_cast<size_t>(y) * W + x;
                if (GDsw_level_passes(zz, depth[at])) {
                    depth[at] = GDsw_level_stored(zz);
                    frame[at] = colour;
                }
            }
        }
        err += 2 * int64_t(admin);
        z += zstep;
        for (int k = 0; k < 3; ++k) col[k] += cstep[k];
    }
}

}  // namespace

void GDsw_zline(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca,
                const int32_t* cb) {
    segment(state, a, b, ca, cb, 0, 0xffffffffu);
}

void GDsw_zline_wide(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca,
                     const int32_t* cb) {
    // Widths 0 and 1 give one pixel, 2 and 3 give three, 4 gives five. The cap of 64 limits a line
    // to 129 pixels across.
    int half = state->line_width / 2;
    if (half < 0) half = 0;
    if (half > 64) half = 64;
    segment(state, a, b, ca, cb, half, pattern_of(state->line_style));
}

// Draws one batch. Step 1 joins successive vertices into a strip, step 2 takes them in pairs;
// segment_mode matters only when colours are not per vertex.
void GDsw_zlines(GDstate* state, int n, const float* hverts, const float* colours, int step,
                 int per_vertex, int segment_mode) {
    // The stack arrays below are sized by GD_SW_BATCH, so larger counts must be split by the
    // caller, as GDsw_draw_lines does.
    if (n < 2 || n > GD_SW_BATCH || (step != 1 && step != 2)) return;
    GDswPoint pts[GD_SW_BATCH];
    GDsw_project_vertices(n, hverts, pts, state->width, state->height, state->depth_offset);
    // Five vertices make four strip segments or two pairs; an odd last vertex of a pair list is
    // ignored.
    int nseg = step == 1 ? n - 1 : n / 2;
    // Integer colours of both ends of every segment.
    int32_t ends[6 * GD_SW_BATCH];
    if (per_vertex) {
        const float* c = colours;
        float cued[3 * GD_SW_BATCH];
        if (state->depth_cue) {
            std::memcpy(cued, colours, sizeof(float) * 3 * n);
            GDsw_depth_cue(state, n, pts, colours, cued, 0);
            c = cued;
        }
        int32_t ic[3 * GD_SW_BATCH];
        GDsw_colours_to_bytes(n, c, ic);
        for (int k = 0; k < nseg; ++k) {
            std::memcpy(ends + 6 * k, ic + 3 * (k * step), sizeof(int32_t) * 3);
            std::memcpy(ends + 6 * k + 3, ic + 3 * (k * step + 1), sizeof(int32_t) * 3);
        }
    } else {
        // A flat segment still needs two colours, because depth cueing can shade its ends
        // differently. Vertices are repeated in the same order, so a shared strip vertex appears
        // once for each segment it ends.
        float both[6 * GD_SW_BATCH];
        GDswPoint at[2 * GD_SW_BATCH];
        for (int k = 0; k < nseg; ++k) {
            // Mode 1 reads one colour per segment; any other mode uses the first colour for them
            // all.
            const float* c = colours + (segment_mode == 1 ? 3 * k : 0);
            std::memcpy(both + 6 * k, c, sizeof(float) * 3);
            std::memcpy(both + 6 * k + 3, c, sizeof(float) * 3);
            at[2 * k] = pts[k * step];
            at[2 * k + 1] = pts[k * step + 1];
        }
        if (state->depth_cue) {
            float cued[6 * GD_SW_BATCH];
            std::memcpy(cued, both, sizeof(float) * 6 * nseg);
            GDsw_depth_cue(state, 2 * nseg, at, both, cued, 0);
            std::memcpy(both, cued, sizeof(float) * 6 * nseg);
        }
        GDsw_colours_to_bytes(2 * nseg, both, ends);
    }
    // A stippled line of width 1 must take the wide path too, since only that one reads the style.
    bool thin = state->line_width <= 1 && state->line_style == 0;
    for (int k = 0; k < nseg; ++k) {
        const GDswPoint* a = pts + k * step;
        if (thin)
            GDsw_zline(state, a, a + 1, ends + 6 * k, ends + 6 * k + 3);
        else
            GDsw_zline_wide(state, a, a + 1, ends + 6 * k, ends + 6 * k + 3);
    }
}

void GDsw_draw_lines(GDstate* state, int n, const float*, const float* hverts,
                     const float* segment_colours, const float* vertex_colours, int step,
                     int segment_mode) {
    if (!state || !hverts || (step != 1 && step != 2)) return;
    float current[3 * GD_SW_BATCH];
    const float* colours = vertex_colours;
    int per_vertex = 1;
    // Vertex colours win when both arrays are given; with neither, the current colour is used.
    if (!colours && segment_colours) {
        colours = segment_colours;
        per_vertex = 0;
    } else if (!colours) {
        GDsw_fill_current_colour(state, GD_SW_BATCH, current);
        colours = current;
    }
    // Longer sets go in batches: polylines share the last vertex of a batch, pairs do not.
    while (n > GD_SW_BATCH) {
        GDsw_zlines(state, GD_SW_BATCH, hverts, colours, step, per_vertex, segment_mode);
        // A strip of GD_SW_BATCH + 1 vertices leaves 2 for the last call, so no segment is lost at
        // the seam. Pairs stay whole only while GD_SW_BATCH is even.
        int advance = step == 1 ? GD_SW_BATCH - 1 : GD_SW_BATCH;
        int segments = step == 1 ? advance : advance / 2;
        hverts += 4 * advance;
        // The current colour array is refilled for no batch and must not advance, as it holds just
        // one batch. A single shared segment colour stays put as well.
        if (colours != current) {
            if (per_vertex)
                colours += 3 * advance;
            else if (segment_mode == 1)
                colours += 3 * segments;
        }
        n -= advance;
    }
    GDsw_zlines(state, n, hverts, colours, step, per_vertex, segment_mode);
}

void GDsw_zpoints(GDstate* state, int n, const float* hverts, const float* colours) {
    GDswState* sw = GDsw_priv(state);
    const int W = state->width, H = state->height;
    if (!sw || !sw->frame || !sw->depth || W <= 0 || H <= 0 || int64_t(W) * H > sw->fb_count)
        return;
    if (n <= 0 || n > GD_SW_BATCH) return;
    GDswPoint pts[GD_SW_BATCH];
    GDsw_project_vertices(n, hverts, pts, W, H, state->depth_offset);
    const float* c = colours;
    float cued[3 * GD_SW_BATCH];
    if (state->depth_cue) {
        std::memcpy(cued, colours, sizeof(float) * 3 * n);
        GDsw_depth_cue(state, n, pts, colours, cued, 0);
        c = cued;
    }
    int32_t ic[3 * GD_SW_BATCH];
    GDsw_colours_to_bytes(n, c, ic);
    for (int i = 0; i < n; ++i) {
        // A point on the right or bottom boundary (x = W, y = H) lies past the last pixel.
        if (static_cast<uint32_t>(pts[i].x) >= static_cast<uint32_t>(W) ||
            static_cast<uint32_t>(pts[i].y) >= static_cast<uint32_t>(H))
            continue;
        size_t at = static_cast<size_t>(pts[i].y) * W + pts[i].x;
        // Projected depth is used directly, without the 8 fraction bits that segment() adds for
        // interpolation.
        uint32_t zz = GDsw_depth_clamp(pts[i].z);
        if (GDsw_level_passes(zz, sw->depth[at])) {
            sw->depth[at] = GDsw_level_stored(zz);
            sw->frame[at] = GDsw_pack(ic[3 * i], ic[3 * i + 1], ic[3 * i + 2]);
        }
    }
}

void GDsw_draw_points(GDstate* state, int n, const float*, const float* hverts,
                      const float* colours) {
    if (!state || !hverts) return;
    float current[3 * GD_SW_BATCH];
    // One full batch of the current colour is prepared once and reused by every pass of the loop.
    if (!colours) GDsw_fill_current_colour(state, GD_SW_BATCH, current);
    while (n > 0) {
        int k = n < GD_SW_BATCH ? n : GD_SW_BATCH;
        GDsw_zpoints(state, k, hverts, colours ? colours : current);
        // Vertices take four floats each and colours three, so the two pointers advance by
        // different amounts.
        hverts += 4 * k;
        if (colours) colours += 3 * k;
        n -= k;
    }
}
