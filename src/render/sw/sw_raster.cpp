// Fixed-point Z-buffer scan conversion of triangles, and the strip drawers that feed it.
//
// Corners are fine points (1/GD_SW_SUB of a pixel) and edges 16.16 fixed point sampled at row
// centres; a span covers the columns from (left + 0x7fff) >> 16 up to but excluding
// (right + 0x7fff) >> 16, and a row is the triangle's when its centre lies at or below the top
// corner and above the bottom one: a pixel centre on an edge belongs to the triangle on its
// right, or below it when the edge is flat, so triangles that share an edge cover each pixel
// along it once. Corners held to whole pixels would move a corner that lies on a neighbour's
// edge off it, opening pin-holes where bands or cut pieces meet. Depth is 24.8 with a bias of
// 20/256 at the start, and stored so (GD_SW_DEPTH_MAX); a fragment passes when it is not farther
// than the stored depth. Transparent triangles are walked from their exact corners instead
// (GDsw_ztri_blend). Whatever the vertices, rows are held to 0..H-1 and spans to
// 0..W-1, so nothing is written outside the buffers.
//
// A record drawn on several threads gives each thread a band of rows (GDswState::band_lo,
// band_hi): a triangle wholly outside the band is passed over, the rows of a crossing triangle
// above the band are walked without writing, their attributes carried along operation for
// operation, so that the rows inside get exactly the values they get when the whole triangle is
// drawn, and its rows below the band are not walked at all.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_raster.h"

namespace {

// The stored depth of a fragment from its 24.8 value: its level is the 24.8 value rounded.
inline uint32_t frag_depth(int64_t z) {
    return static_cast<uint32_t>(std::clamp<int64_t>(z + 128, 0, GD_SW_DEPTH_MAX));
}

// (dx << 16) / dy for dy > 0, truncated toward zero. Within view-sized ranges a double
// division gives the same quotient faster: dx << 16 and dy are exact doubles, the quotient is
// correctly rounded, and one that is not a whole number lies at least 1/dy (over 2^-30) from
// one, far more than the rounding error (under 2^47 * 2^-53), so truncation cannot cross a
// whole number.
inline int64_t slope16(int64_t dx, int64_t dy) {
    if (dx > -(int64_t{1} << 30) && dx < (int64_t{1} << 30) && dy < (int64_t{1} << 30))
        return static_cast<int64_t>(static_cast<double>(dx * 65536) / static_cast<double>(dy));
    return dx * 65536 / dy;
}

// Walks the rows of an ordered triangle and hands every row inside the buffers to
// raster.row(y, first, end) with the span held to 0..W. raster.restart(vertex) says that the
// attributes start again from that vertex at the next row (the first row, and the second pass
// when the left edge restarts at the middle vertex). The gradients are set up
// (raster.setup()) only when a first span holds a pixel: most small triangles of a dense mesh
// hold one or none, and a zero-area triangle never gets that far.
template <class Raster>
void walk(const GDswPoint* pts, const int* order, int W, int H, Raster& r) {
    const GDswPoint& A = pts[order[0]];
    const GDswPoint& B = pts[order[1]];
    const GDswPoint& C = pts[order[2]];
    int64_t x0 = A.x, y0 = A.y, x1 = B.x, y1 = B.y, x2 = C.x, y2 = C.y;
    const int64_t r0 = GDsw_row_from(y0), r1 = GDsw_row_from(y1), r2 = GDsw_row_from(y2);
    if (r2 <= r.band_lo || r0 >= r.band_hi) return;  // no row in the band
    auto pass = [&](int64_t ys, int64_t ye, int64_t lx, int64_t ls, int64_t rx, int64_t rs) {
        int64_t first_row = ys < 0 ? 0 : ys;
        // Rows below the band change nothing in it; those above it carry the attributes down.
        int64_t end_row = std::min<int64_t>({ye, H, r.band_hi});
        if (first_row >= end_row || r.failed) return;
        lx += ls * (first_row - ys);
        rx += rs * (first_row - ys);
        for (int64_t y = first_row; y < end_row; ++y, lx += ls, rx += rs) {
            int64_t first = (lx + 0x7fff) >> 16;
            int64_t end = (rx + 0x7fff) >> 16;
            if (first < 0) first = 0;
            if (end > W) end = W;
            if (!r.ready) {
                if (first >= end) continue;
                if (!r.setup()) {
                    r.failed = true;
                    return;
                }
                r.ready = true;
            }
            r.dry = y < r.band_lo;
            r.row(static_cast<int>(y), static_cast<int>(first < W ? first : W),
                  static_cast<int>(end < 0 ? 0 : end));
        }
    };
    r.restart(A);
    if (y0 == y1) {
        int64_t ls = slope16(x2 - x0, y2 - y0);
        int64_t rs = slope16(x2 - x1, y2 - y0);
        pass(r0, r2, GDsw_edge_at(x0, y0, ls, r0), ls, GDsw_edge_at(x1, y1, rs, r0), rs);
        return;
    }
    int64_t sm = slope16(x1 - x0, y1 - y0);
    int64_t sb = slope16(x2 - x0, y2 - y0);
    if (sm == sb) return;
    bool mid_left = sm < sb;
    int64_t ls = mid_left ? sm : sb, rs = mid_left ? sb : sm;
    pass(r0, r1, GDsw_edge_at(x0, y0, ls, r0), ls, GDsw_edge_at(x0, y0, rs, r0), rs);
    if (y2 == y1) return;
    // Both edges at the middle row: the long edge carried on, the short one started again.
    int64_t s2 = slope16(x2 - x1, y2 - y1);
    int64_t restarted = GDsw_edge_at(x1, y1, s2, r1);
    int64_t carried = GDsw_edge_at(x0, y0, mid_left ? rs : ls, r1);
    if (mid_left) {
        r.restart(B);
        pass(r1, r2, restarted, s2, carried, rs);
    } else {
        pass(r1, r2, carried, ls, restarted, s2);
    }
}

// Depth along the rows of a triangle: started from a vertex, carried from row to row.
struct DepthWalk {
    const GDswPoint* points = nullptr;
    const int* order = nullptr;
    int64_t cs = 0, rs = 0;
    const GDswPoint* ref = nullptr;
    bool ready = false;   // gradients set up
    bool failed = false;  // zero area
    bool reset = true;
    int64_t z = 0;
    int cur = 0;
    // The rows that may be written; a row outside (dry) only carries the attributes on.
    int band_lo = INT_MIN, band_hi = INT_MAX;
    bool dry = false;

    void restart(const GDswPoint& v) {
        ref = &v;
        reset = true;
    }
    // The depth at the first column of the row y.
    void start_row(int y, int first) {
        if (reset) {
            z = int64_t(ref->z) * 256 + GDsw_fine_steps(int64_t(first) * GD_SW_SUB - ref->x, cs) +
                (cs >> 1) + (rs >> 1) + 20 +
                GDsw_fine_steps(int64_t(y) * GD_SW_SUB - ref->y, rs);
        } else {
            z += rs - int64_t(cur - first) * cs;
        }
    }
    bool depth_setup() {
        int32_t dzdx, dzdy;
        if (GDsw_tri_depth_gradient(order, points, &dzdx, &dzdy) < 0) return false;
        cs = dzdx, rs = dzdy;
        return true;
    }
    // True when every fragment of the span [first, end) lies in the buffer's depth range, so
    // the span may skip the clamp.
    bool in_range(int first, int end) const {
        int64_t last = z + int64_t(end - 1 - first) * cs;
        constexpr int64_t lo = -128, hi = int64_t(65535) * 256 + 127;
        return z >= lo && z <= hi && last >= lo && last <= hi;
    }
};

struct FlatOpaque : DepthWalk {
    uint32_t* frame;
    uint32_t* depth;
    int W;
    uint32_t colour;

    bool setup() { return depth_setup(); }
    void row(int y, int first, int end) {
        start_row(y, first);
        if (end <= first) {
            cur = first;
            reset = false;
            return;
        }
        reset = false;
        if (dry) {
            z += int64_t(end - first) * cs;
            cur = end;
            return;
        }
        uint32_t* f = frame + int64_t(y) * W;
        uint32_t* d = depth + int64_t(y) * W;
        int64_t v = z;
        int x = first;
        if (in_range(first, end)) {
            for (; x + 4 <= end; x += 4) {
                uint32_t z0 = static_cast<uint32_t>(v + 128);
                uint32_t z1 = static_cast<uint32_t>(v + cs + 128);
                uint32_t z2 = static_cast<uint32_t>(v + 2 * cs + 128);
                uint32_t z3 = static_cast<uint32_t>(v + 3 * cs + 128);
                if (z0 >= d[x]) { d[x] = z0; f[x] = colour; }
                if (z1 >= d[x + 1]) { d[x + 1] = z1; f[x + 1] = colour; }
                if (z2 >= d[x + 2]) { d[x + 2] = z2; f[x + 2] = colour; }
                if (z3 >= d[x + 3]) { d[x + 3] = z3; f[x + 3] = colour; }
                v += 4 * cs;
            }
        }
        for (; x < end; ++x, v += cs) {
            uint32_t zz = frag_depth(v);
            if (zz >= d[x]) {
                d[x] = zz;
                f[x] = colour;
            }
        }
        z = v;
        cur = end;
    }
};

struct FlatBlend : DepthWalk {
    uint32_t* frame;
    uint32_t* depth;
    int W;
    int32_t wd;
    int32_t src[3];

    bool setup() { return depth_setup(); }
    void row(int y, int first, int end) {
        start_row(y, first);
        reset = false;
        if (end <= first) {
            cur = first;
            return;
        }
        if (dry) {
            z += int64_t(end - first) * cs;
            cur = end;
            return;
        }
        uint32_t* f = frame + int64_t(y) * W;
        uint32_t* d = depth + int64_t(y) * W;
        int64_t v = z;
        for (int x = first; x < end; ++x, v += cs) {
            if (frag_depth(v) < d[x]) continue;
            uint32_t old = f[x];
            int32_t r = (int32_t((old >> 8) & 255) * wd + src[0]) >> 12;
            int32_t g = (int32_t((old >> 16) & 255) * wd + src[1]) >> 12;
            int32_t b = (int32_t((old >> 24) & 255) * wd + src[2]) >> 12;
            f[x] = GDsw_pack(r, g, b);
        }
        z = v;
        cur = end;
    }
};

float clamp01(float t) {
    return t > 0 ? (t < 1 ? t : 1.0f) : 0.0f;
}

// ---- smooth triangles ----

// The texture as the rasteriser reads it.
struct Texture {
    const uint8_t* data = nullptr;
    const uint8_t* table = nullptr;  // 256 entries of alpha, red, green, blue bytes
    int components = 0;
    int width = 0, height = 0, depth = 0;  // depth 0 for a 2D texture
    int wrap = 0;
    int function = 0;
};

bool texture_of(const GDstate* state, Texture* out) {
    const GDtexture* t = state->texture;
    if (!t || !t->data || (t->dim != 2 && t->dim != 3)) return false;
    if (t->format != 1 && t->format != 3 && t->format != 4) return false;
    if (t->sizes[0] <= 0 || t->sizes[1] <= 0 || (t->dim == 3 && t->sizes[2] <= 0)) return false;
    out->data = t->data;
    out->table = t->format == 1 && t->cmap ? reinterpret_cast<const uint8_t*>(t->cmap) : nullptr;
    out->components = t->format;
    out->width = t->sizes[0];
    out->height = t->sizes[1];
    out->depth = t->dim == 3 ? t->sizes[2] : 0;
    out->wrap = t->tile;
    out->function = t->alpha;
    return true;
}

// A texel index brought into 0..size-1 by the wrap mode; false when it falls outside with
// wrap mode 0.
inline bool wrap_index(int64_t& i, int size, int wrap) {
    if (i >= 0 && i < size) return true;
    if (wrap == 0) return false;
    if (wrap == 1) {
        i %= size;
        if (i < 0) i += size;
    } else {
        i = i < 0 ? 0 : size - 1;
    }
    return true;
}

inline int64_t texel_index(double v) {
    if (!(v > -1e15)) return v != v ? INT64_MIN / 2 : int64_t(-1e15);
    if (v > 1e15) return int64_t(1e15);
    return static_cast<int64_t>(v);
}

// The texel at (s, t, r) (after the perspective division): red, green, blue, alpha in 0..255;
// false when the pixel keeps its untextured colour.
inline bool fetch(const Texture& tx, double s, double t, double r, float out[4]) {
    int64_t is = texel_index(s), it = texel_index(t), ir = texel_index(r);
    if (is == INT64_MIN / 2 || it == INT64_MIN / 2 || ir == INT64_MIN / 2) return false;
    if (tx.depth > 0) {
        wrap_index(is, tx.width, 2);
        wrap_index(it, tx.height, 2);
        wrap_index(ir, tx.depth, 2);
    } else {
        if (!wrap_index(is, tx.width, tx.wrap) || !wrap_index(it, tx.height, tx.wrap)) return false;
        ir = 0;
    }
    const uint8_t* p =
        tx.data + tx.components * (is + int64_t(tx.width) * (it + int64_t(tx.height) * ir));
    if (tx.components == 1) {
        if (tx.table) {
            const uint8_t* e = tx.table + 4 * p[0];
            out[0] = e[1], out[1] = e[2], out[2] = e[3], out[3] = e[0];
        } else {
            out[0] = out[1] = out[2] = p[0];
            out[3] = 255;
        }
    } else if (tx.components == 4) {
        out[0] = p[1], out[1] = p[2], out[2] = p[3], out[3] = p[0];
    } else {
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        out[3] = 255;
    }
    return true;
}

// A textured fragment's colour from the texel T and the fragment's own colour c, by the texture
// function: 0 modulates c by the texel, 2 lays the texel over c by the texel's alpha. Function 1
// blends the modulated texel straight into the pixel's old colour o by the texel's alpha (times
// the fragment's weight sw when blending): then col holds the pixel's new colour and the result
// is true.
inline bool texel_colour(const Texture& tx, const float T[4], const float c[3], const float o[3],
                         bool blending, float sw, float col[3]) {
    if (tx.function == 0) {
        for (int k = 0; k < 3; ++k) col[k] = T[k] * c[k] / 255.0f;
    } else if (tx.function == 1) {
        float u = tx.components == 4 || tx.table ? T[3] / 255.0f : 1.0f;
        if (blending) u *= sw;
        for (int k = 0; k < 3; ++k) col[k] = o[k] * (1 - u) + T[k] * c[k] / 255.0f * u;
        return true;
    } else {
        float al = tx.components == 4 || tx.table ? T[3] / 255.0f : 1.0f;
        for (int k = 0; k < 3; ++k) col[k] = T[k] * al + c[k] * (1 - al);
    }
    return false;
}

// kPlain: untextured, opaque, no vertex alphas (lit surfaces), decided at compile time.
template <bool kPlain>
struct SmoothT : DepthWalk {
    uint32_t* frame;
    uint32_t* depth;
    int W;
    const GDswGradients* g = nullptr;
    const int32_t* colours;  // of the points, 3 per point
    const float* tex;        // 4 per point, or null
    const float* alphas;     // per point, or null
    const Texture* texture;  // when tex
    int perspective;
    bool blend;       // blending with the transparency (no alphas)
    float old_weight;
    float src_weight;
    bool has_alpha_weights;  // vertex alphas given
    GDswGradients grads;

    bool setup() {
        if (GDsw_tri_gradients(order, colours, kPlain ? nullptr : tex, kPlain ? nullptr : alphas,
                               points, &grads) < 0)
            return false;
        g = &grads;
        cs = grads.depth_dx, rs = grads.depth_dy;
        return true;
    }

    float c[3] = {0, 0, 0};
    float a = 0;
    double t[4] = {0, 0, 0, 0};

    void row(int y, int first, int end) {
        if (reset) {
            int idx = static_cast<int>(ref - points);
            float fx = GDsw_pixels_from(first, ref->x);
            float fy = GDsw_pixels_from(y, ref->y);
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<float>(colours[3 * idx + k]) + fx * g->colour_dx[k] +
                       g->colour_dx[k] * 0.5f + g->colour_dy[k] * 0.5f + fy * g->colour_dy[k];
            if constexpr (!kPlain) {
                if (alphas)
                    a = alphas[idx] + fx * g->scalar_dx + g->scalar_dx * 0.5f +
                        g->scalar_dy * 0.5f + fy * g->scalar_dy;
                if (tex)
                    for (int k = 0; k < 4; ++k)
                        t[k] = double(tex[4 * idx + k]) + double(fx) * g->tex_dx[k] +
                               g->tex_dx[k] * 0.5 + g->tex_dy[k] * 0.5 +
                               double(fy) * g->tex_dy[k];
            }
        } else {
            float back = static_cast<float>(cur - first);
            for (int k = 0; k < 3; ++k) c[k] = c[k] + g->colour_dy[k] - back * g->colour_dx[k];
            if constexpr (!kPlain) {
                if (alphas) a = a + g->scalar_dy - back * g->scalar_dx;
                if (tex)
                    for (int k = 0; k < 4; ++k)
                        t[k] = t[k] + g->tex_dy[k] - double(back) * g->tex_dx[k];
            }
        }
        start_row(y, first);
        reset = false;
        if (end <= first) {
            cur = first;
            return;
        }
        if (dry) {
            dry_span(first, end);
        } else {
            uint32_t* f = frame + int64_t(y) * W;
            uint32_t* d = depth + int64_t(y) * W;
            if constexpr (kPlain)
                opaque_span(f, d, first, end);
            else
                general_span(f, d, first, end);
        }
        cur = end;
    }

    // The attributes carried over a span outside the band, each step as the spans take it.
    void dry_span(int first, int end) {
        z += int64_t(end - first) * cs;
        for (int x = first; x < end; ++x) {
            for (int k = 0; k < 3; ++k) c[k] += g->colour_dx[k];
            if constexpr (!kPlain) {
                if (alphas) a += g->scalar_dx;
                if (tex)
                    for (int k = 0; k < 4; ++k) t[k] += g->tex_dx[k];
            }
        }
    }

    // Untextured and opaque: the inner loop of lit surfaces.
    void opaque_span(uint32_t* f, uint32_t* d, int first, int end) {
        const float dr = g->colour_dx[0], dg = g->colour_dx[1], db = g->colour_dx[2];
        float r = c[0], gg = c[1], b = c[2];
        int64_t v = z;
        int x = first;
        if (in_range(first, end)) {
            for (; x + 4 <= end; x += 4) {
                for (int k = 0; k < 4; ++k) {
                    uint32_t zz = static_cast<uint32_t>(v + 128);
                    if (zz >= d[x + k]) {
                        d[x + k] = zz;
                        f[x + k] = GDsw_pack(static_cast<int32_t>(r), static_cast<int32_t>(gg),
                                             static_cast<int32_t>(b));
                    }
                    v += cs;
                    r += dr;
                    gg += dg;
                    b += db;
                }
            }
        }
        for (; x < end; ++x) {
            uint32_t zz = frag_depth(v);
            if (zz >= d[x]) {
                d[x] = zz;
                f[x] = GDsw_pack(static_cast<int32_t>(r), static_cast<int32_t>(gg),
                                 static_cast<int32_t>(b));
            }
            v += cs;
            r += dr;
            gg += dg;
            b += db;
        }
        z = v;
        c[0] = r, c[1] = gg, c[2] = b;
    }

    static int32_t channel(float v) {
        return GDsw_trunc_int(v);
    }

    void general_span(uint32_t* f, uint32_t* d, int first, int end) {
        int64_t v = z;
        for (int x = first; x < end; ++x) {
            uint32_t zz = frag_depth(v);
            if (zz >= d[x]) pixel(f + x, d + x, zz);
            v += cs;
            for (int k = 0; k < 3; ++k) c[k] += g->colour_dx[k];
            if (alphas) a += g->scalar_dx;
            if (tex)
                for (int k = 0; k < 4; ++k) t[k] += g->tex_dx[k];
        }
        z = v;
    }

    void pixel(uint32_t* f, uint32_t* d, uint32_t zz) {
        bool blending = has_alpha_weights || blend;
        float sw = has_alpha_weights ? a : src_weight;
        float ow = has_alpha_weights ? 1.0f - a : old_weight;
        float col[3] = {c[0], c[1], c[2]};
        uint32_t old = *f;
        float o[3] = {float((old >> 8) & 255), float((old >> 16) & 255), float((old >> 24) & 255)};
        if (tex) {
            double s = t[0], tt = t[1], r = t[2];
            if (perspective) {
                s /= t[3];
                tt /= t[3];
                r /= t[3];
            }
            float T[4];
            if (fetch(*texture, s, tt, r, T) && texel_colour(*texture, T, c, o, blending, sw, col)) {
                *f = GDsw_pack(channel(col[0]), channel(col[1]), channel(col[2]));
                return;
            }
        }
        if (blending) {
            *f = GDsw_pack(channel(o[0] * ow + col[0] * sw), channel(o[1] * ow + col[1] * sw),
                           channel(o[2] * ow + col[2] * sw));
        } else {
            *d = zz;
            *f = GDsw_pack(channel(col[0]), channel(col[1]), channel(col[2]));
        }
    }
};

// ---- the lit strip path ----

// The divisions of a strip batch, done together before its triangles: the slope of every edge
// (point k to k + 1 and k to k + 2, taken downwards) and the reciprocal of every triangle's
// doubled area in strip order. Done one triangle at a time each waits on the last; here they
// overlap. The values are those a triangle works out alone: an edge's slope does not depend on
// which triangle asks, and the doubled area in any corner order is the strip order's or its
// negative, whose reciprocal is the negated reciprocal exactly.
struct StripDivisions {
    int64_t next[GD_SW_BATCH];
    int64_t skip[GD_SW_BATCH];
    int64_t area[GD_SW_BATCH];
    double inv_area[GD_SW_BATCH];

    static int64_t down_slope(const GDswPoint& p, const GDswPoint& q) {
        int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
        if (dy < 0) dx = -dx, dy = -dy;
        return dy == 0 ? 0 : slope16(dx, dy);
    }
    void compute(int n, const GDswPoint* pts) {
        for (int k = 0; k + 1 < n; ++k) next[k] = down_slope(pts[k], pts[k + 1]);
        for (int k = 0; k + 2 < n; ++k) skip[k] = down_slope(pts[k], pts[k + 2]);
        static constexpr int kNatural[3] = {0, 1, 2};
        for (int k = 0; k + 2 < n; ++k) {
            area[k] = GDsw_tri_area2(kNatural, pts + k);
            inv_area[k] = area[k] != 0 ? 1.0 / static_cast<double>(area[k]) * GD_SW_SUB : 0.0;
        }
    }
    // slope16 of the edge from point u down to point v (adjacent or one apart in the strip).
    int64_t slope(int u, int v) const {
        const int lo = u < v ? u : v;
        return (u - v == 1 || v - u == 1) ? next[lo] : skip[lo];
    }
};

// The colour and depth gradients of triangle `index` of a strip batch; false for no area.
// Kept out of line: half the triangles of a dense mesh never need it, and inlined, its address
// arithmetic was paid by every triangle.
struct PlainGradients {
    float dx[3], dy[3];
    int64_t cs, rs;
};

[[gnu::noinline]] bool plain_gradients(const int* order, const GDswPoint* points,
                                       const int32_t* colours, const StripDivisions& dv,
                                       int index, PlainGradients* out) {
    const int64_t area = GDsw_tri_area2(order, points);
    if (area == 0) return false;
    const double k = dv.inv_area[index];
    GDswGradients g;
    GDsw_tri_gradients_inv(order, colours, nullptr, nullptr, points,
                           area == dv.area[index] ? k : -k, &g);
    for (int c = 0; c < 3; ++c) out->dx[c] = g.colour_dx[c], out->dy[c] = g.colour_dy[c];
    out->cs = g.depth_dx, out->rs = g.depth_dy;
    return true;
}

// The divisions of triangle `index` of a strip batch, from those of the whole batch.
struct StripSetup {
    const StripDivisions& dv;
    int index;
    int64_t slope(int u, int v) const { return dv.slope(u, v); }
    bool gradients(const int* order, const GDswPoint* points, const int32_t* colours,
                   PlainGradients* out) const {
        return plain_gradients(order, points, colours, dv, index, out);
    }
};

// The colour and depth gradients of a triangle on its own; the same values as
// plain_gradients(): the doubled area in corner order is the strip order's or its negative,
// and the reciprocal of a negated value is the negated reciprocal exactly.
[[gnu::noinline]] bool alone_gradients(const int* order, const GDswPoint* points,
                                       const int32_t* colours, PlainGradients* out) {
    const int64_t area = GDsw_tri_area2(order, points);
    if (area == 0) return false;
    GDswGradients g;
    GDsw_tri_gradients_inv(order, colours, nullptr, nullptr, points,
                           1.0 / static_cast<double>(area) * GD_SW_SUB, &g);
    for (int c = 0; c < 3; ++c) out->dx[c] = g.colour_dx[c], out->dy[c] = g.colour_dy[c];
    out->cs = g.depth_dx, out->rs = g.depth_dy;
    return true;
}

// The divisions of a triangle worked out when it needs them, for a triangle drawn on its own.
struct AloneSetup {
    const GDswPoint* points;
    int64_t slope(int u, int v) const { return StripDivisions::down_slope(points[u], points[v]); }
    bool gradients(const int* order, const GDswPoint* pts, const int32_t* colours,
                   PlainGradients* out) const {
        return alone_gradients(order, pts, colours, out);
    }
};

// One untextured opaque smooth triangle: what walk() does with SmoothT<true>, operation for
// operation, so that every pixel comes out the same, but with the state of the rows in locals
// rather than in a record that every pixel store might overwrite, and with the divisions from
// `setup` (those of a strip batch worked out beforehand, or the triangle's own). Only the rows
// [band_lo, band_hi) are written.
template <class Setup>
void plain_triangle(uint32_t* frame, uint32_t* depth, int W, int H, const int* order,
                    const GDswPoint* points, const int32_t* colours, const Setup& setup,
                    int band_lo, int band_hi) {
    const GDswPoint& A = points[order[0]];
    const GDswPoint& B = points[order[1]];
    const GDswPoint& C = points[order[2]];
    const int64_t x0 = A.x, y0 = A.y, x1 = B.x, y1 = B.y, y2 = C.y;
    const int64_t r0 = GDsw_row_from(y0), r1 = GDsw_row_from(y1), r2 = GDsw_row_from(y2);
    if (r2 <= band_lo || r0 >= band_hi) return;  // no row in the band

    // The one or two passes of rows: from the top vertex to the middle one and from there to
    // the bottom (the second restarting the attributes at the middle vertex when its left
    // edge starts there), or one pass under a flat top.
    struct Pass {
        int64_t ys, ye, lx, ls, rx, rs;
        bool restart;
    } passes[2];
    int npasses = 0;
    if (y0 == y1) {
        const int64_t ls = setup.slope(order[0], order[2]);
        const int64_t rs = setup.slope(order[1], order[2]);
        passes[npasses++] = {r0, r2, GDsw_edge_at(x0, y0, ls, r0), ls,
                             GDsw_edge_at(x1, y1, rs, r0), rs, false};
    } else {
        const int64_t sm = setup.slope(order[0], order[1]);
        const int64_t sb = setup.slope(order[0], order[2]);
        if (sm == sb) return;
        const bool mid_left = sm < sb;
        const int64_t ls = mid_left ? sm : sb, rs = mid_left ? sb : sm;
        passes[npasses++] = {r0, r1, GDsw_edge_at(x0, y0, ls, r0), ls,
                             GDsw_edge_at(x0, y0, rs, r0), rs, false};
        if (y2 != y1) {
            // Both edges at the middle row: the long edge carried on, the short one started
            // again.
            const int64_t s2 = setup.slope(order[1], order[2]);
            const int64_t restarted = GDsw_edge_at(x1, y1, s2, r1);
            const int64_t carried = GDsw_edge_at(x0, y0, mid_left ? rs : ls, r1);
            if (mid_left)
                passes[npasses++] = {r1, r2, restarted, s2, carried, rs, true};
            else
                passes[npasses++] = {r1, r2, carried, ls, restarted, s2, false};
        }
    }

    bool ready = false, reset = true;
    int ref = order[0];  // the point the attributes start again from
    int cur = 0;
    int64_t z = 0, cs = 0, rs = 0;
    float c0 = 0, c1 = 0, c2 = 0;
    float dx0 = 0, dx1 = 0, dx2 = 0, dy0 = 0, dy1 = 0, dy2 = 0;
    for (int p = 0; p < npasses; ++p) {
        const Pass& ps = passes[p];
        if (ps.restart) {
            ref = order[1];
            reset = true;
        }
        const int64_t first_row = ps.ys < 0 ? 0 : ps.ys;
        // Rows below the band change nothing in it; those above it carry the attributes down.
        const int64_t end_row = std::min<int64_t>({ps.ye, H, band_hi});
        if (first_row >= end_row) continue;
        int64_t lx = ps.lx + ps.ls * (first_row - ps.ys);
        int64_t rx = ps.rx + ps.rs * (first_row - ps.ys);
        for (int64_t yy = first_row; yy < end_row; ++yy, lx += ps.ls, rx += ps.rs) {
            int64_t first64 = (lx + 0x7fff) >> 16;
            int64_t end64 = (rx + 0x7fff) >> 16;
            if (first64 < 0) first64 = 0;
            if (end64 > W) end64 = W;
            if (!ready) {
                if (first64 >= end64) continue;
                PlainGradients g;
                if (!setup.gradients(order, points, colours, &g)) return;
                dx0 = g.dx[0], dx1 = g.dx[1], dx2 = g.dx[2];
                dy0 = g.dy[0], dy1 = g.dy[1], dy2 = g.dy[2];
                cs = g.cs, rs = g.rs;
                ready = true;
            }
            const int y = static_cast<int>(yy);
            const int first = static_cast<int>(first64 < W ? first64 : W);
            const int end = static_cast<int>(end64 < 0 ? 0 : end64);
            if (reset) {
                const GDswPoint& R = points[ref];
                const float fx = GDsw_pixels_from(first, R.x);
                const float fy = GDsw_pixels_from(y, R.y);
                const int32_t* rc = colours + 3 * ref;
                c0 = static_cast<float>(rc[0]) + fx * dx0 + dx0 * 0.5f + dy0 * 0.5f + fy * dy0;
                c1 = static_cast<float>(rc[1]) + fx * dx1 + dx1 * 0.5f + dy1 * 0.5f + fy * dy1;
                c2 = static_cast<float>(rc[2]) + fx * dx2 + dx2 * 0.5f + dy2 * 0.5f + fy * dy2;
                z = int64_t(R.z) * 256 + GDsw_fine_steps(int64_t(first) * GD_SW_SUB - R.x, cs) +
                    (cs >> 1) + (rs >> 1) + 20 +
                    GDsw_fine_steps(int64_t(y) * GD_SW_SUB - R.y, rs);
                reset = false;
            } else {
                const float back = static_cast<float>(cur - first);
                c0 = c0 + dy0 - back * dx0;
                c1 = c1 + dy1 - back * dx1;
                c2 = c2 + dy2 - back * dx2;
                z += rs - int64_t(cur - first) * cs;
            }
            if (end <= first) {
                cur = first;
                continue;
            }
            if (y < band_lo) {
                // Above the band: the attributes carried over the span, step by step.
                z += int64_t(end - first) * cs;
                for (int x = first; x < end; ++x) {
                    c0 += dx0;
                    c1 += dx1;
                    c2 += dx2;
                }
                cur = end;
                continue;
            }
            uint32_t* f = frame + int64_t(y) * W;
            uint32_t* d = depth + int64_t(y) * W;
            float r = c0, gg = c1, b = c2;
            int64_t v = z;
            int x = first;
            const int64_t last = z + int64_t(end - 1 - first) * cs;
            constexpr int64_t lo = -128, hi = int64_t(65535) * 256 + 127;
            if (z >= lo && z <= hi && last >= lo && last <= hi) {
                for (; x + 4 <= end; x += 4) {
                    for (int k = 0; k < 4; ++k) {
                        const uint32_t zz = static_cast<uint32_t>(v + 128);
                        if (zz >= d[x + k]) {
                            d[x + k] = zz;
                            f[x + k] = GDsw_pack(static_cast<int32_t>(r),
                                                 static_cast<int32_t>(gg),
                                                 static_cast<int32_t>(b));
                        }
                        v += cs;
                        r += dx0;
                        gg += dx1;
                        b += dx2;
                    }
                }
            }
            for (; x < end; ++x) {
                const uint32_t zz = frag_depth(v);
                if (zz >= d[x]) {
                    d[x] = zz;
                    f[x] = GDsw_pack(static_cast<int32_t>(r), static_cast<int32_t>(gg),
                                     static_cast<int32_t>(b));
                }
                v += cs;
                r += dx0;
                gg += dx1;
                b += dx2;
            }
            z = v;
            c0 = r, c1 = gg, c2 = b;
            cur = end;
        }
    }
}

// Clip-space vertices projected with the state's depth offset.
void project(GDstate* state, int n, const float* hverts, GDswPoint* pts) {
    GDsw_project_fine_vertices(n, hverts, pts, state->width, state->height, state->depth_offset);
}

bool buffers(const GDstate* state, GDswState** sw) {
    *sw = GDsw_priv(state);
    if (!*sw || !(*sw)->frame || !(*sw)->depth || state->width <= 0 || state->height <= 0)
        return false;
    return int64_t(state->width) * state->height <= (*sw)->fb_count;
}

// The rows the record draws into: its band, or every row.
void band_rows(const GDswState* sw, int* lo, int* hi) {
    if (sw->band_hi > 0) {
        *lo = sw->band_lo;
        *hi = sw->band_hi;
    } else {
        *lo = INT_MIN;
        *hi = INT_MAX;
    }
}

template <class Raster>
void set_band(Raster& r, const GDswState* sw) {
    band_rows(sw, &r.band_lo, &r.band_hi);
}

}  // namespace

void GDsw_ztri_flat(GDstate* state, const int* order, const GDswPoint* points,
                    const int32_t* colours, int colour_index, int blend, float transparency) {
    GDswState* sw;
    if (!buffers(state, &sw)) return;
    const int32_t* c = colours + 3 * colour_index;
    if (!blend) {
        FlatOpaque r;
        r.points = points, r.order = order;
        r.frame = sw->frame, r.depth = sw->depth, r.W = state->width;
        r.colour = GDsw_pack(c[0], c[1], c[2]);
        set_band(r, sw);
        walk(points, order, state->width, state->height, r);
        return;
    }
    double t = clamp01(transparency);
    FlatBlend r;
    r.points = points, r.order = order;
    r.frame = sw->frame, r.depth = sw->depth, r.W = state->width;
    r.wd = static_cast<int32_t>(t * 4096.0);
    for (int k = 0; k < 3; ++k) r.src[k] = static_cast<int32_t>((1.0 - t) * c[k] * 4096.0);
    set_band(r, sw);
    walk(points, order, state->width, state->height, r);
}

namespace {

// An untextured opaque smooth triangle into buffers already checked.
inline void smooth_opaque(GDswState* sw, int W, int H, const int* order, const GDswPoint* points,
                          const int32_t* colours) {
    SmoothT<true> r;
    r.points = points, r.order = order;
    r.frame = sw->frame, r.depth = sw->depth, r.W = W;
    r.colours = colours;
    r.tex = nullptr;
    r.alphas = nullptr;
    r.texture = nullptr;
    r.perspective = 0;
    r.has_alpha_weights = false;
    r.blend = false;
    set_band(r, sw);
    walk(points, order, W, H, r);
}

}  // namespace

void GDsw_ztri_smooth(GDstate* state, const int* order, const GDswPoint* points,
                      const int32_t* colours, const float* tex, const float* alphas, int blend,
                      float transparency) {
    GDswState* sw;
    if (!buffers(state, &sw)) return;
    if (!tex && !alphas && !blend) {
        smooth_opaque(sw, state->width, state->height, order, points, colours);
        return;
    }
    Texture texture;
    if (tex && !texture_of(state, &texture)) tex = nullptr;
    SmoothT<false> r;
    r.points = points, r.order = order;
    r.frame = sw->frame, r.depth = sw->depth, r.W = state->width;
    r.colours = colours;
    r.tex = tex;
    r.alphas = alphas;
    r.texture = &texture;
    r.perspective = state->camera && state->camera->perspec;
    r.has_alpha_weights = alphas != nullptr;
    r.blend = !alphas && blend;
    float t = clamp01(transparency);
    r.old_weight = t;
    r.src_weight = 1.0f - t;
    set_band(r, sw);
    walk(points, order, state->width, state->height, r);
}

// ---- transparent triangles at their exact corners ----
//
// A transparent surface shows every layer it lays over a pixel, so each layer must cover a pixel
// once: a pixel covered twice by one layer is blended twice and sparkles. Transparent triangles
// are walked from their corners placed at 1/256 of a pixel, as OpenGL places them, so that only a
// triangle thinner than that can turn over, and each pixel is decided exactly in integers. A pixel belongs to
// a triangle when its centre lies inside, on its left edge or on its top edge, decided exactly in
// integers: triangles that share an edge cover each pixel along it once. The colours and alpha
// are those of the triangle's plane at the pixel's centre.

namespace {

constexpr int64_t kGrid = 256;              // steps of the corner grid per pixel
constexpr double kGridLimit = 2097152.0;    // 2^21 pixels: products of grid values fit 63 bits

int64_t to_grid(double v) {
    if (!(v > -kGridLimit)) return v != v ? 0 : -static_cast<int64_t>(kGridLimit) * kGrid;
    if (v > kGridLimit) return static_cast<int64_t>(kGridLimit) * kGrid;
    return static_cast<int64_t>(std::floor(v * kGrid + 0.5));
}

// The smallest whole number not below n / d, for d > 0.
int64_t ceil_div(int64_t n, int64_t d) {
    return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

// The first column whose pixel centre lies on or right of the edge from (x0, y0) down to
// (x0 + dx, y0 + dy) (grid units, dy > 0) along the row whose centre is yc.
int64_t column_from(int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t yc) {
    return ceil_div((x0 - kGrid / 2) * dy + (yc - y0) * dx, kGrid * dy);
}

// An attribute's plane over the triangle: its value at the first corner and its steps.
struct Plane {
    double at0 = 0, dx = 0, dy = 0;
    double at(double x, double y, double x0, double y0) const {
        return at0 + (x - x0) * dx + (y - y0) * dy;
    }
};

// A textured triangle's texture: its coordinates, four per corner (after GDsw_scale_tex_coords),
// the texture and whether the coordinates wait for the perspective division.
struct BlendTexture {
    const float* coords;
    const Texture* texture;
    bool perspective;
};

// The texel at the pixel centre (px, py) laid on the fragment's colour col as the texture
// function says (texel_colour, blending with the weight); true when col is then the pixel's new
// colour itself. A texel outside an untiled texture leaves col as it is.
bool textured(const BlendTexture& tex, const Plane* coord, double px, double py, double x0,
              double y0, const int32_t* old, float weight, float col[3]) {
    double s = coord[0].at(px, py, x0, y0), t = coord[1].at(px, py, x0, y0),
           r = coord[2].at(px, py, x0, y0);
    if (tex.perspective) {
        const double q = coord[3].at(px, py, x0, y0);
        s /= q;
        t /= q;
        r /= q;
    }
    float T[4];
    if (!fetch(*tex.texture, s, t, r, T)) return false;
    const float c[3] = {col[0], col[1], col[2]};
    const float o[3] = {static_cast<float>(old[0]), static_cast<float>(old[1]),
                        static_cast<float>(old[2])};
    return texel_colour(*tex.texture, T, c, o, true, weight, col);
}

// GDsw_ztri_blend, textured when tex is given: the texture coordinates are planes over the
// corners as the grid holds them, like the colours, so that triangles sharing an edge agree on
// them along it.
void blend_triangle(GDstate* state, const GDswPoint* held, const GDswExactPoint* v,
                    const int32_t* colours, int smooth, const float* alphas, float transparency,
                    const BlendTexture* tex) {
    GDswState* sw;
    if (!held || !v || !colours || !buffers(state, &sw)) return;
    const int W = state->width, H = state->height;
    int64_t gx[3], gy[3];
    for (int k = 0; k < 3; ++k) {
        gx[k] = to_grid(v[k].x);
        gy[k] = to_grid(v[k].y);
    }
    const int64_t e1x = gx[1] - gx[0], e1y = gy[1] - gy[0];
    const int64_t e2x = gx[2] - gx[0], e2y = gy[2] - gy[0];
    const int64_t area = e1x * e2y - e2x * e1y;
    if (area == 0) return;

    // Planes through the corners as the grid holds them, so that a covered pixel centre lies
    // inside the plane's triangle and no value is carried past its corners'.
    const double inv = static_cast<double>(kGrid) / static_cast<double>(area);
    auto plane = [&](double q0, double q1, double q2) {
        Plane p;
        p.at0 = q0;
        p.dx = ((q1 - q0) * static_cast<double>(e2y) - (q2 - q0) * static_cast<double>(e1y)) * inv;
        p.dy = ((q2 - q0) * static_cast<double>(e1x) - (q1 - q0) * static_cast<double>(e2x)) * inv;
        return p;
    };
    const double x0 = static_cast<double>(gx[0]) / kGrid, y0 = static_cast<double>(gy[0]) / kGrid;
    const Plane depth = plane(v[0].z, v[1].z, v[2].z);
    // The depth of the triangle at its fine points, worked out as the opaque triangles work it
    // out (from the top corner, or from the middle one below it when that one is on the left),
    // so that a transparent surface laid on an opaque one of the same corners still passes the
    // depth test; only a triangle with no height there takes its exact plane's depth. A pixel
    // near an edge may belong to this triangle here and to its neighbour there, whose plane
    // bends away by up to a pixel's change of depth: the slack lets it pass by that much.
    int order[3] = {0, 1, 2};
    int32_t held_dx = 0, held_dy = 0;
    bool held_depth = GDsw_tri_order(held, order) &&
                      GDsw_tri_depth_gradient(order, held, &held_dx, &held_dy) == 0;
    const GDswPoint& ha = held[order[0]];
    const GDswPoint& hb = held[order[1]];
    bool restart_mid = false;
    if (held_depth && ha.y != hb.y) {
        const GDswPoint& hc = held[order[2]];
        const int64_t sm = slope16(int64_t(hb.x) - ha.x, int64_t(hb.y) - ha.y);
        const int64_t sb = slope16(int64_t(hc.x) - ha.x, int64_t(hc.y) - ha.y);
        restart_mid = sm < sb && hc.y != hb.y;
    }
    const int64_t mid_row = GDsw_row_from(hb.y);
    const uint32_t slack = static_cast<uint32_t>(
        held_depth ? std::min<int64_t>(std::abs(int64_t(held_dx)) + std::abs(int64_t(held_dy)) + 256,
                                       GD_SW_DEPTH_MAX)
                   : 0);
    auto depth_at = [&](int64_t x, int64_t y, double px, double py) -> uint32_t {
        if (!held_depth) {
            const double z = depth.at(px, py, x0, y0) * 256.0 + 20.0;
            return frag_depth(z > 0.0 ? static_cast<int64_t>(std::min(z, 1e12)) : 0);
        }
        const GDswPoint& ref = restart_mid && y >= mid_row ? hb : ha;
        const int64_t cs = held_dx, rs = held_dy;
        return frag_depth(int64_t(ref.z) * 256 + GDsw_fine_steps(x * GD_SW_SUB - ref.x, cs) +
                          (cs >> 1) + (rs >> 1) + 20 + GDsw_fine_steps(y * GD_SW_SUB - ref.y, rs));
    };
    Plane colour[3];
    if (smooth)
        for (int k = 0; k < 3; ++k)
            colour[k] = plane(colours[k], colours[3 + k], colours[6 + k]);
    Plane alpha;
    if (alphas) alpha = plane(alphas[0], alphas[1], alphas[2]);
    Plane coord[4];
    if (tex)
        for (int k = 0; k < 4; ++k)
            coord[k] = plane(tex->coords[k], tex->coords[4 + k], tex->coords[8 + k]);
    const float t = clamp01(transparency);
    const int32_t wd = static_cast<int32_t>(static_cast<double>(t) * 4096.0);
    int32_t src[3];
    for (int k = 0; k < 3; ++k)
        src[k] = static_cast<int32_t>((1.0 - static_cast<double>(t)) * colours[k] * 4096.0);

    // Top, middle and bottom corners; the middle one lies left of the long edge when the
    // corners run anticlockwise on the screen.
    int a = 0, b = 1, c = 2;
    if (gy[b] < gy[a]) std::swap(a, b);
    if (gy[c] < gy[b]) std::swap(b, c);
    if (gy[b] < gy[a]) std::swap(a, b);
    const int64_t turn = (gx[b] - gx[a]) * (gy[c] - gy[a]) - (gx[c] - gx[a]) * (gy[b] - gy[a]);
    const bool mid_left = turn < 0;

    int lo, hi;
    band_rows(sw, &lo, &hi);
    const int64_t first_row = std::max<int64_t>({ceil_div(gy[a] - kGrid / 2, kGrid), 0, lo});
    const int64_t end_row = std::min<int64_t>({ceil_div(gy[c] - kGrid / 2, kGrid), H, hi});
    for (int64_t y = first_row; y < end_row; ++y) {
        const int64_t yc = y * kGrid + kGrid / 2;
        // The long edge and the short one beside this row.
        const int top = yc < gy[b] ? a : b, bottom = yc < gy[b] ? b : c;
        const int64_t along = column_from(gx[a], gy[a], gx[c] - gx[a], gy[c] - gy[a], yc);
        const int64_t beside = column_from(gx[top], gy[top], gx[bottom] - gx[top],
                                           gy[bottom] - gy[top], yc);
        int64_t first = mid_left ? beside : along, end = mid_left ? along : beside;
        first = std::max<int64_t>(first, 0);
        end = std::min<int64_t>(end, W);
        if (first >= end) continue;
        uint32_t* f = sw->frame + y * W;
        uint32_t* d = sw->depth + y * W;
        const double py = static_cast<double>(y) + 0.5;
        for (int64_t x = first; x < end; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            if (depth_at(x, y, px, py) + slack < d[x]) continue;
            const uint32_t old = f[x];
            const int32_t o[3] = {int32_t((old >> 8) & 255), int32_t((old >> 16) & 255),
                                  int32_t((old >> 24) & 255)};
            int32_t out[3];
            if (!smooth && !alphas && !tex) {
                for (int k = 0; k < 3; ++k) out[k] = (o[k] * wd + src[k]) >> 12;
            } else {
                float col[3];
                for (int k = 0; k < 3; ++k)
                    col[k] = smooth ? static_cast<float>(std::clamp(
                                          colour[k].at(px, py, x0, y0), 0.0, 255.0))
                                    : static_cast<float>(colours[k]);
                const float sa =
                    alphas ? static_cast<float>(std::clamp(alpha.at(px, py, x0, y0), 0.0, 1.0))
                           : 1.0f - t;
                const float oa = alphas ? 1.0f - sa : t;
                if (tex && textured(*tex, coord, px, py, x0, y0, o, sa, col)) {
                    for (int k = 0; k < 3; ++k) out[k] = GDsw_trunc_int(col[k]);
                    f[x] = GDsw_pack(out[0], out[1], out[2]);
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    out[k] = GDsw_trunc_int(static_cast<float>(o[k]) * oa + col[k] * sa);
            }
            f[x] = GDsw_pack(out[0], out[1], out[2]);
        }
    }
}

}  // namespace

void GDsw_ztri_blend(GDstate* state, const GDswPoint* held, const GDswExactPoint* exact,
                     const int32_t* colours, int smooth, const float* alphas,
                     float transparency) {
    blend_triangle(state, held, exact, colours, smooth, alphas, transparency, nullptr);
}

void GDsw_draw_setup_tri(uint32_t* frame, uint32_t* depth, int W, int H, const GDswSetupTri& t,
                         int band_lo, int band_hi) {
    GDswPoint p[3];
    int32_t c[9];
    for (int k = 0; k < 3; ++k) p[k] = {t.x[k], t.y[k], t.z[k]};
    for (int k = 0; k < 9; ++k) c[k] = t.colour[k];
    static constexpr int kOrdered[3] = {0, 1, 2};
    plain_triangle(frame, depth, W, H, kOrdered, p, c, AloneSetup{p}, band_lo, band_hi);
}

// ---- strips ----

namespace {

// True when the batch's triangles are being gathered but this path cannot hand them over: the
// gathering is told, and the batch is drawn whole later instead.
bool refused(const GDstate* state) {
    const GDswState* sw = GDsw_priv(state);
    if (!sw || !sw->sink) return false;
    sw->sink->refused = true;
    return true;
}

// Sets up triangle i of a strip from its three points and the byte colours of its corners, in
// the order the rasteriser takes them → false when it covers nothing or faces away.
[[gnu::always_inline]] inline bool setup_plain_triangle(int cull, const GDswPoint* pts,
                                                        const int32_t* const colour[3], int i,
                                                        int orientation, GDswSetupTri* t) {
    static constexpr int kNatural[3] = {0, 1, 2};
    if (GDsw_tri_area2(kNatural, pts) == 0) return false;
    int o[3];
    if (!GDsw_tri_order(pts, o)) return false;
    if (!GDsw_tri_visible(cull, pts, o, i, orientation)) return false;
    for (int k = 0; k < 3; ++k) {
        const GDswPoint& p = pts[o[k]];
        t->x[k] = p.x, t->y[k] = p.y, t->z[k] = p.z;
        for (int j = 0; j < 3; ++j) t->colour[3 * k + j] = static_cast<uint8_t>(colour[o[k]][j]);
    }
    t->batch = 0;
    return true;
}

// The triangles of a projected lit strip handed to the gathering, set up and in drawing order,
// instead of drawn: culled and ordered as each_triangle() does, those of no area (which draw
// nothing) left out. Point k's colour sits at colours + 3 * k, or with `step` 9 corner j of
// triangle i at colours + 9 * i + 3 * j.
void gather_plain_triangles(GDstate* state, int n, const GDswPoint* pts, int step,
                            const int32_t* colours, int orientation, GDswTriSink* sink) {
    const int cull = state->backface_cull;
    for (int i = 0; i + 2 < n; ++i) {
        const int32_t* c = step == 9 ? colours + 9 * i : colours + 3 * i;
        const int32_t* const corner[3] = {c, c + 3, c + 6};
        GDswSetupTri t;
        if (setup_plain_triangle(cull, pts + i, corner, i, orientation, &t))
            sink->tris->push_back(t);
    }
}

// Draws the triangles of a projected strip, each ordered and culled, through draw(i, order);
// with `keep`, only those it marks.
template <class Draw>
void each_triangle(GDstate* state, int n, const GDswPoint* pts, int orientation, Draw draw,
                   const bool* keep = nullptr) {
    int cull = state->backface_cull;
    for (int i = 0; i + 2 < n; ++i) {
        if (keep && !keep[i]) continue;
        int o[3];
        if (!GDsw_tri_order(pts + i, o)) continue;
        if (!GDsw_tri_visible(cull, pts + i, o, i, orientation)) continue;
        o[0] += i, o[1] += i, o[2] += i;
        draw(i, o);
    }
}

// Draws the triangles of a transparent strip at their exact corners (GDsw_ztri_blend), each
// culled by its facing, through draw(i, corners).
template <class Draw>
void each_blended_triangle(GDstate* state, int n, const float* hverts, int orientation,
                           Draw draw) {
    GDswExactPoint exact[GD_SW_BATCH];
    for (int k = 0; k < n; ++k)
        exact[k] = GDsw_project_exact(hverts + 4 * k, state->width, state->height,
                                      state->depth_offset);
    const int cull = state->backface_cull;
    for (int i = 0; i + 2 < n; ++i) {
        if ((cull == 1 || cull == 2) && GDsw_tri_front(hverts, i, orientation) != (cull == 1))
            continue;
        draw(i, exact + i);
    }
}

}  // namespace

void GDsw_gather_plain(GDstate* state, int n, const GDswPoint* pts, const int32_t* colours,
                       int orientation, GDswTriSink* sink) {
    if (n < 3 || n > GD_SW_BATCH || !sink) return;
    gather_plain_triangles(state, n, pts, 3, colours, orientation, sink);
}

void GDsw_gather_named(GDstate* state, int n, const int64_t* names, const GDswNamedPoint* table,
                       int orientation, GDswTriSink* sink) {
    if (n < 3 || n > GD_SW_BATCH || !sink || !names || !table) return;
    // Each triangle set up as gather_plain_triangles sets it up, from its own three points, into
    // room at hand first and then appended together: the list's length changes once a batch.
    const int cull = state->backface_cull;
    GDswSetupTri room[GD_SW_BATCH];
    int m = 0;
    for (int i = 0; i + 2 < n; ++i) {
        const int64_t a = names[i], b = names[i + 1], c = names[i + 2];
        if (a == b || b == c || a == c) continue;
        const GDswPoint pts[3] = {table[a].point, table[b].point, table[c].point};
        const int32_t* const colour[3] = {table[a].colour, table[b].colour, table[c].colour};
        m += setup_plain_triangle(cull, pts, colour, i, orientation, &room[m]);
    }
    sink->tris->insert(sink->tris->end(), room, room + m);
}

void GDsw_strip_background(GDstate* state, int n, const float* hverts, const float* background,
                           int orientation) {
    if (n < 3 || n > GD_SW_BATCH || refused(state)) return;
    GDswPoint pts[GD_SW_BATCH];
    project(state, n, hverts, pts);
    int32_t c[3];
    GDsw_colours_to_bytes(1, background, c);
    each_triangle(state, n, pts, orientation,
                  [&](int, const int* o) { GDsw_ztri_flat(state, o, pts, c, 0, 0, 0.0f); });
}

void GDsw_strip_flat(GDstate* state, int n, const float* hverts, const float* facet_colours,
                     const float* facet_alphas, int orientation) {
    if (n < 3 || n > GD_SW_BATCH) return;
    GDswState* sw = GDsw_priv(state);
    if (sw && sw->collecting) {
        GDsw_collect_flat_strip(state, n, hverts, facet_colours, facet_alphas, orientation);
        return;
    }
    if (refused(state)) return;
    GDswPoint pts[GD_SW_BATCH];
    project(state, n, hverts, pts);
    int nf = n - 2;
    const float* colours = facet_colours;
    float cued[3 * GD_SW_BATCH];
    if (state->depth_cue) {
        GDswPoint mean[GD_SW_BATCH];
        for (int k = 0; k < nf; ++k) {
            mean[k] = pts[k];
            mean[k].z = static_cast<int32_t>(
                (int64_t(pts[k].z) + pts[k + 1].z + pts[k + 2].z) / 3);
        }
        std::memcpy(cued, facet_colours, sizeof(float) * 3 * nf);
        GDsw_depth_cue(state, nf, mean, facet_colours, cued, 0);
        colours = cued;
    }
    int32_t ic[3 * GD_SW_BATCH];
    GDsw_colours_to_bytes(nf, colours, ic);
    int blend = facet_alphas ? 1 : state->transparent;
    if (blend) {
        each_blended_triangle(state, n, hverts, orientation, [&](int i, const GDswExactPoint* e) {
            GDsw_ztri_blend(state, pts + i, e, ic + 3 * i, 0, nullptr,
                            facet_alphas ? facet_alphas[i] : state->transparency);
        });
        return;
    }
    each_triangle(state, n, pts, orientation, [&](int i, const int* o) {
        GDsw_ztri_flat(state, o, pts, ic, i, blend,
                       facet_alphas ? facet_alphas[i] : state->transparency);
    });
}

namespace {

// The lit colours of a strip for the normals given: one per vertex, or three per triangle
// (corners). `lit` holds 9 floats per triangle; `*colours` is set to it, or to the vertex
// colours where those are drawn unlit. True when normals were used.
bool light_strip(GDstate* state, int n, const float* vnormals, const float* fnormals,
                 const float* vcolours, const float* fcolours, float* lit,
                 const float** colours, bool* corners) {
    const int nf = n - 2;
    *colours = lit;
    *corners = false;
    if (vnormals && (vcolours || !fcolours)) {
        std::memset(lit, 0, sizeof(float) * 3 * n);
        GDsw_light_vertices(state, n, vnormals, lit, vcolours, 0);
        return true;
    }
    if (vcolours && fnormals && GDsurf_mode_of(state) != GD_SURF_UNLIT) {
        std::memset(lit, 0, sizeof(float) * 9 * nf);
        GDsw_light_facets(state, nf, fnormals, lit, vcolours);
        *corners = true;
        return true;
    }
    if (vcolours) {
        *colours = vcolours;
        return false;
    }
    if (fcolours && vnormals) {
        std::memset(lit, 0, sizeof(float) * 9 * nf);
        GDsw_light_vertices(state, n, vnormals, lit, fcolours, 1);
        *corners = true;
        return true;
    }
    if (fcolours) {
        for (int k = 0; k < nf; ++k)
            for (int j = 0; j < 3; ++j)
                for (int m = 0; m < 3; ++m) lit[9 * k + 3 * j + m] = fcolours[3 * k + m];
        *corners = true;
        return false;
    }
    GDsw_fill_current_colour(state, n, lit);
    return false;
}

// Transparent surfaces that cull nothing show their back faces through their front ones; those
// are lit from the side they are seen from, as the OpenGL renderer's pass over the back faces
// lights them.
bool lit_both_sides(const GDstate* state, bool own_alphas) {
    return (state->transparent || own_alphas) &&
           (state->backface_cull == 0 || state->backface_cull == 3);
}

}  // namespace

void GDsw_strip_smooth(GDstate* state, int n, const float* hverts, const float* vnormals,
                       const float* fnormals, const float* vcolours, const float* fcolours,
                       const float* valphas, const float* tex2, const float* tex3,
                       int orientation) {
    if (n < 3 || n > GD_SW_BATCH) return;
    int nf = n - 2;
    // Lit colours: one per vertex, or three per triangle (corner colours).
    float lit[9 * GD_SW_BATCH];
    const float* colours = lit;
    bool corners = false;
    const bool normals_used =
        light_strip(state, n, vnormals, fnormals, vcolours, fcolours, lit, &colours, &corners);
    float two_sided[9 * GD_SW_BATCH];
    if (normals_used && lit_both_sides(state, valphas != nullptr)) {
        // The colours of the back faces lit with the normals turned round, then each triangle
        // takes its corners from the side it shows.
        float flipped_v[3 * GD_SW_BATCH], flipped_f[3 * GD_SW_BATCH], back[9 * GD_SW_BATCH];
        if (vnormals) GDsw_negate_vectors(n, vnormals, flipped_v);
        if (fnormals) GDsw_negate_vectors(nf, fnormals, flipped_f);
        const float* back_colours = back;
        bool back_corners = false;
        light_strip(state, n, vnormals ? flipped_v : nullptr, fnormals ? flipped_f : nullptr,
                    vcolours, fcolours, back, &back_colours, &back_corners);
        for (int k = 0; k < nf; ++k) {
            const float* from = GDsw_tri_front(hverts, k, orientation) ? lit : back;
            for (int j = 0; j < 3; ++j)
                std::memcpy(two_sided + 9 * k + 3 * j,
                            corners ? from + 9 * k + 3 * j : from + 3 * (k + j),
                            sizeof(float) * 3);
        }
        colours = two_sided;
        corners = true;
    }

    GDswState* sw = GDsw_priv(state);
    if (sw && sw->collecting) {
        GDsw_collect_smooth_strip(state, n, hverts, corners ? 1 : 0, colours, valphas,
                                  orientation);
        return;
    }
    GDswPoint pts[GD_SW_BATCH];
    project(state, n, hverts, pts);
    int ncol = corners ? 3 * nf : n;
    float cued[9 * GD_SW_BATCH];
    if (state->depth_cue) {
        std::memcpy(cued, colours, sizeof(float) * 3 * ncol);
        GDsw_depth_cue(state, ncol, pts, colours, cued, corners ? 1 : 0);
        colours = cued;
    }
    int32_t ic[9 * GD_SW_BATCH];
    GDsw_colours_to_bytes(ncol, colours, ic);

    float tc[4 * GD_SW_BATCH];
    const float* tex = nullptr;
    Texture texture;
    const int perspective = state->camera && state->camera->perspec;
    if ((tex2 || tex3) && texture_of(state, &texture)) {
        if (texture.depth > 0 && tex3)
            GDsw_scale_tex_coords(n, hverts, tex3, 3, tc, texture.width, texture.height,
                                  texture.depth, perspective);
        else if (tex2)
            GDsw_scale_tex_coords(n, hverts, tex2, 2, tc, texture.width, texture.height, 0,
                                  perspective);
        else
            GDsw_scale_tex_coords(n, hverts, tex3, 3, tc, texture.width, texture.height, 0,
                                  perspective);
        tex = tc;
    }
    int blend = state->transparent;
    float t = state->transparency;
    if (blend || valphas) {
        if (refused(state)) return;
        each_blended_triangle(state, n, hverts, orientation, [&](int i, const GDswExactPoint* e) {
            const BlendTexture texturing{tex ? tex + 4 * i : nullptr, &texture, perspective != 0};
            blend_triangle(state, pts + i, e, corners ? ic + 9 * i : ic + 3 * i, 1,
                           valphas ? valphas + i : nullptr, t, tex ? &texturing : nullptr);
        });
        return;
    }
    GDswState* target;
    if (!buffers(state, &target)) return;
    const int W = state->width, H = state->height;
    if (!tex && !valphas && !blend && target->sink) {
        gather_plain_triangles(state, n, pts, corners ? 9 : 3, ic, orientation, target->sink);
        return;
    }
    if (refused(state)) return;
    if (!tex && !valphas && !blend) {
        uint32_t* frame = target->frame;
        uint32_t* depth = target->depth;
        int lo, hi;
        band_rows(target, &lo, &hi);
        // A triangle of no area draws nothing. A strip per cell is mostly such triangles (the
        // repeated corners that join its cells): then the few others work out their own
        // divisions, and the batch's are not worked out at all.
        static constexpr int kNatural[3] = {0, 1, 2};
        bool has_area[GD_SW_BATCH];
        int with_area = 0;
        for (int i = 0; i < nf; ++i) {
            has_area[i] = GDsw_tri_area2(kNatural, pts + i) != 0;
            with_area += has_area[i] ? 1 : 0;
        }
        // Corner colours of triangle i sit where the points' own colours would: corner j of
        // triangle i is read as the colour of point i + j.
        if (2 * with_area < nf) {
            each_triangle(
                state, n, pts, orientation,
                [&](int i, const int* o) {
                    plain_triangle(frame, depth, W, H, o, pts, corners ? ic + 6 * i : ic,
                                   AloneSetup{pts}, lo, hi);
                },
                has_area);
            return;
        }
        StripDivisions divisions;
        divisions.compute(n, pts);
        each_triangle(
            state, n, pts, orientation,
            [&](int i, const int* o) {
                plain_triangle(frame, depth, W, H, o, pts, corners ? ic + 6 * i : ic,
                               StripSetup{divisions, i}, lo, hi);
            },
            has_area);
        return;
    }
    each_triangle(state, n, pts, orientation, [&](int i, const int* o) {
        GDsw_ztri_smooth(state, o, pts, corners ? ic + 6 * i : ic, tex, valphas, blend, t);
    });
}

void GDsw_draw_strip(GDstate* state, int n, const float* verts, const float* hverts,
                     const float* normals, const float* facet_colours,
                     const float* vertex_colours, const float* facet_alphas,
                     const float* vertex_alphas, const float* tex2, const float* tex3,
                     int orientation) {
    if (!state || !hverts || n < 3) return;
    // Longer strips go in batches that overlap by two vertices.
    while (n > GD_SW_BATCH) {
        GDsw_draw_strip(state, GD_SW_BATCH, verts, hverts, normals, facet_colours,
                        vertex_colours, facet_alphas, vertex_alphas, tex2, tex3, orientation);
        constexpr int step = GD_SW_BATCH - 2;  // even: the winding of the next batch is unchanged
        auto adv = [step](const float*& p, int per) {
            if (p) p += per * step;
        };
        adv(verts, 3), adv(hverts, 4), adv(normals, 3), adv(facet_colours, 3);
        adv(vertex_colours, 3), adv(facet_alphas, 1), adv(vertex_alphas, 1), adv(tex2, 2);
        adv(tex3, 3);
        n -= step;
    }
    const GDsurf_mode mode = GDsurf_mode_of(state);
    if (mode == GD_SURF_BACKGROUND) {
        const float* back = state->view ? state->view->back_col : nullptr;
        float black[3] = {0, 0, 0};
        GDsw_strip_background(state, n, hverts, back ? back : black, orientation);
        return;
    }
    if (mode == GD_SURF_UNLIT) {
        GDsw_strip_smooth(state, n, hverts, nullptr, nullptr, vertex_colours, facet_colours,
                          vertex_alphas, tex2, tex3, orientation);
        return;
    }
    bool flip = state->backface_cull == 3;
    int orient = flip ? !orientation : orientation;
    // Culling the front faces leaves the back faces alone, lit from the side they are seen
    // from: their normals turned round, the facing unchanged.
    const bool back_only = state->backface_cull == 2;
    int nf = n - 2;
    float vn[3 * GD_SW_BATCH];
    float fn[3 * GD_SW_BATCH];
    bool textured = tex2 || tex3;
    bool smooth_normals = normals && (mode != GD_SURF_FLAT || textured);
    bool facet_lit = !normals && vertex_colours && verts && (mode != GD_SURF_FLAT || textured);
    if (smooth_normals) {
        const float* nn = normals;
        if (flip || back_only) {
            GDsw_negate_vectors(n, normals, vn);
            nn = vn;
        }
        GDsw_strip_smooth(state, n, hverts, nn, nullptr, vertex_colours, facet_colours,
                          vertex_alphas, tex2, tex3, orient);
        return;
    }
    if (facet_lit) {
        GDsw_strip_facets(n, verts, nullptr, fn, orient);
        if (back_only) GDsw_negate_vectors(nf, fn, fn);
        GDsw_strip_smooth(state, n, hverts, nullptr, fn, vertex_colours, facet_colours,
                          vertex_alphas, tex2, tex3, orient);
        return;
    }
    if (textured) {
        GDsw_strip_smooth(state, n, hverts, nullptr, nullptr, vertex_colours, facet_colours,
                          vertex_alphas, tex2, tex3, orient);
        return;
    }
    // Flat: one lit colour per facet.
    if (normals) {
        GDsw_strip_facets(n, nullptr, normals, fn, orientation);
    } else if (verts) {
        GDsw_strip_facets(n, verts, nullptr, fn, orientation);
    } else {
        std::memset(fn, 0, sizeof(float) * 3 * nf);
    }
    if (flip || back_only) GDsw_negate_vectors(nf, fn, fn);
    float base[3 * GD_SW_BATCH];
    const float* fc = facet_colours;
    if (!fc && vertex_colours) {
        GDsw_strip_facet_colours(n, vertex_colours, base);
        fc = base;
    } else if (!fc) {
        GDsw_fill_current_colour(state, nf, base);
        fc = base;
    }
    float lit[3 * GD_SW_BATCH];
    std::memset(lit, 0, sizeof(float) * 3 * nf);
    GDsw_light_vertices(state, nf, fn, lit, fc, 0);
    if (lit_both_sides(state, facet_alphas != nullptr)) {
        float back[3 * GD_SW_BATCH];
        GDsw_negate_vectors(nf, fn, fn);
        std::memset(back, 0, sizeof(float) * 3 * nf);
        GDsw_light_vertices(state, nf, fn, back, fc, 0);
        for (int k = 0; k < nf; ++k)
            if (!GDsw_tri_front(hverts, k, orient))
                std::memcpy(lit + 3 * k, back + 3 * k, sizeof(float) * 3);
    }
    GDsw_strip_flat(state, n, hverts, lit, facet_alphas, orient);
}
