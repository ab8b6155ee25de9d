// Clipping of the batches that cross the view volume: points are dropped or kept, segments and
// strip triangles are cut at the planes x = ±w, y = ±w, z = ±w in clip space, with their
// per-vertex attributes interpolated at every new vertex, and what is left goes to the
// rasteriser's unclipped entries.
//
// A clipped vertex is computed on the plane it was cut at and interpolated elsewhere, so float
// rounding can leave it a hair outside a plane it was already cut at. Every piece is therefore
// settled into the volume before it is drawn: a vertex that the cuts put inside all planes stays
// there within the projection's own arithmetic, whatever the rounding did.
#include <cmath>
#include <cstring>

#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kViewPlanes = 6;

// The order segments are cut in: the three "-w" planes, then the "+w" ones.
constexpr int kLineOrder[kViewPlanes] = {0, 2, 4, 1, 3, 5};

// The planes a batch is cut against. The render state carries no user clip planes, so only
// the six planes of the view volume have masks to act on.
int clip_planes(int nmasks) {
    return nmasks < kViewPlanes ? (nmasks < 0 ? 0 : nmasks) : kViewPlanes;
}

// Whether a clip-space vertex lies beyond a plane of the view volume (on it is inside).
inline bool outside(const float* h, int plane) {
    const float w = h[3];
    switch (plane) {
    case 0: return h[0] < -w;
    case 1: return h[0] > w;
    case 2: return h[1] < -w;
    case 3: return h[1] > w;
    case 4: return h[2] < -w;
    case 5: return h[2] > w;
    default: return false;
    }
}

inline float clamp01(float t) {
    // NaN ends at 0: the inside end.
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

// Holds a vertex the cuts have put inside every view plane to [-w, w] on each axis. False when
// it cannot be projected (w not above 0 or not a number): the piece it belongs to has no area
// in the view.
bool settle(float* h) {
    const float w = h[3];
    if (!(w > 0.0f) || !std::isfinite(w)) return false;
    for (int k = 0; k < 3; ++k) {
        if (!(h[k] >= -w)) h[k] = -w;  // NaN too
        if (h[k] > w) h[k] = w;
    }
    return true;
}

// ---- triangles ----

struct ClipVert {
    float h[4];
    float n[3];
    float c[3];
    float a;
    float t2[2];
    float t3[3];
};

struct ClipTri {
    ClipVert v[3];
};

struct TriCtx {
    GDstate* state;
    const float* verts;  // the unclipped triangle's object-space corners
    int nplanes;
    bool has_n, has_c, has_a, has_t2, has_t3;
    const float* facet_colour;
    const float* facet_alpha;
    int orientation;
};

// The point where the edge from `from` towards `to` meets the plane, with its attributes.
void cut(const TriCtx& ctx, int plane, const ClipVert& from, const ClipVert& to, ClipVert* out) {
    const float t = GDsw_clip_edge(ctx.state, out->h, to.h, from.h, plane);
    auto lerp = [t](const float* a, const float* b, float* r, int n) {
        for (int k = 0; k < n; ++k) r[k] = a[k] + t * (b[k] - a[k]);
    };
    if (ctx.has_n) lerp(from.n, to.n, out->n, 3);
    if (ctx.has_c) lerp(from.c, to.c, out->c, 3);
    if (ctx.has_a) out->a = from.a + t * (to.a - from.a);
    if (ctx.has_t2) lerp(from.t2, to.t2, out->t2, 2);
    if (ctx.has_t3) lerp(from.t3, to.t3, out->t3, 3);
}

void draw_piece(const TriCtx& ctx, ClipTri& tri) {
    float h[12], n[9], c[9], a[3], t2[6], t3[9];
    for (int i = 0; i < 3; ++i) {
        const ClipVert& v = tri.v[i];
        std::memcpy(h + 4 * i, v.h, sizeof v.h);
        if (!settle(h + 4 * i)) return;
        if (ctx.has_n) std::memcpy(n + 3 * i, v.n, sizeof v.n);
        if (ctx.has_c) std::memcpy(c + 3 * i, v.c, sizeof v.c);
        if (ctx.has_a) a[i] = v.a;
        if (ctx.has_t2) std::memcpy(t2 + 2 * i, v.t2, sizeof v.t2);
        if (ctx.has_t3) std::memcpy(t3 + 3 * i, v.t3, sizeof v.t3);
    }
    GDsw_draw_strip(ctx.state, 3, ctx.verts, h, ctx.has_n ? n : nullptr, ctx.facet_colour,
                    ctx.has_c ? c : nullptr, ctx.facet_alpha, ctx.has_a ? a : nullptr,
                    ctx.has_t2 ? t2 : nullptr, ctx.has_t3 ? t3 : nullptr, ctx.orientation);
}

// Cuts one triangle at the planes from `plane` on; the pieces keep the triangle's winding.
void clip_tri(const TriCtx& ctx, ClipTri& tri, int plane) {
    for (; plane < ctx.nplanes; ++plane) {
        const float* hv[3] = {tri.v[0].h, tri.v[1].h, tri.v[2].h};
        const int code = GDsw_tri_outcode(ctx.state, plane, hv);
        if (code == 0) continue;
        if (code == 7) return;
        if (code == 3 || code == 5 || code == 6) {
            // One corner inside, the outside ones following it.
            const int in = code == 3 ? 2 : code == 5 ? 1 : 0;
            const int c = (in + 1) % 3, d = (in + 2) % 3;
            ClipTri piece;
            piece.v[0] = tri.v[in];
            cut(ctx, plane, tri.v[in], tri.v[c], &piece.v[1]);
            cut(ctx, plane, tri.v[in], tri.v[d], &piece.v[2]);
            clip_tri(ctx, piece, plane + 1);
            return;
        }
        // Two corners inside: the quadrilateral left is split in two from d.
        const int c = code == 1 ? 0 : code == 2 ? 1 : 2;
        const int d = (c + 1) % 3, e = (c + 2) % 3;
        ClipVert iec, idc;
        cut(ctx, plane, tri.v[e], tri.v[c], &iec);
        cut(ctx, plane, tri.v[d], tri.v[c], &idc);
        ClipTri first;
        first.v[0] = tri.v[d];
        first.v[1] = tri.v[e];
        first.v[2] = iec;
        ClipTri second;
        second.v[0] = tri.v[d];
        second.v[1] = iec;
        second.v[2] = idc;
        clip_tri(ctx, first, plane + 1);
        clip_tri(ctx, second, plane + 1);
        return;
    }
    draw_piece(ctx, tri);
}

// ---- segments ----

void clip_segment(GDstate* state, const float* verts, const float* ha, const float* hb,
                  const float* segment_colour, const float* ca, const float* cb,
                  int segment_mode, int nplanes) {
    float h[8];
    float c[6];
    std::memcpy(h, ha, 4 * sizeof(float));
    std::memcpy(h + 4, hb, 4 * sizeof(float));
    if (ca && cb) {
        std::memcpy(c, ca, 3 * sizeof(float));
        std::memcpy(c + 3, cb, 3 * sizeof(float));
    }
    for (int i = 0; i < kViewPlanes; ++i) {
        const int plane = kLineOrder[i];
        if (plane >= nplanes) continue;
        const bool out0 = outside(h, plane), out1 = outside(h + 4, plane);
        if (out0 && out1) return;
        if (!out0 && !out1) continue;
        const int o = out0 ? 0 : 1;   // the end beyond the plane
        const int in = 1 - o;
        float p[4];
        const float t = GDsw_clip_edge(state, p, h + 4 * o, h + 4 * in, plane);
        std::memcpy(h + 4 * o, p, sizeof p);
        if (ca && cb)
            for (int k = 0; k < 3; ++k)
                c[3 * o + k] = c[3 * in + k] + t * (c[3 * o + k] - c[3 * in + k]);
    }
    if (!settle(h) || !settle(h + 4)) return;
    GDsw_draw_lines(state, 2, verts, h, segment_colour, ca && cb ? c : nullptr, 1, segment_mode);
}

}  // namespace

float GDsw_clip_edge_plane(float* result, const float* b, const float* a, const float* plane) {
    float d[4];
    for (int k = 0; k < 4; ++k) d[k] = b[k] - a[k];
    const float num = plane[0] * a[0] + plane[1] * a[1] + plane[2] * a[2] + plane[3] * a[3];
    const float den = plane[0] * d[0] + plane[1] * d[1] + plane[2] * d[2] + plane[3] * d[3];
    // An edge parallel to the plane gives its far end.
    const float t = den == 0.0f ? 1.0f : clamp01(-num / den);
    for (int k = 0; k < 4; ++k) result[k] = a[k] + t * d[k];
    return t;
}

float GDsw_clip_edge(GDstate* state, float* result, const float* b, const float* a, int plane) {
    (void)state;
    if (plane < 0 || plane >= kViewPlanes) {
        std::memcpy(result, a, 4 * sizeof(float));
        return 0.0f;
    }
    const int axis = plane >> 1;
    const bool upper = plane & 1;  // the +w plane of the axis
    float d[4];
    for (int k = 0; k < 4; ++k) d[k] = b[k] - a[k];
    // Signed distances to the plane along the edge: inside is >= 0.
    const float da = upper ? a[3] - a[axis] : a[axis] + a[3];
    const float dd = upper ? d[3] - d[axis] : d[axis] + d[3];
    const float t = clamp01(-da / dd);
    for (int k = 0; k < 4; ++k) result[k] = a[k] + t * d[k];
    // On the plane exactly, so that the new vertex is never beyond the plane it was cut at.
    result[axis] = upper ? result[3] : -result[3];
    return t;
}

int GDsw_tri_outcode(GDstate* state, int plane, const float* const* tri) {
    (void)state;
    return (outside(tri[0], plane) ? 1 : 0) | (outside(tri[1], plane) ? 2 : 0) |
           (outside(tri[2], plane) ? 4 : 0);
}

void GDsw_clip_points(GDstate* state, int count, const float* verts, const float* hverts,
                      const float* colours, const uint32_t* masks, int nmasks) {
    if (!state || count <= 0 || !hverts || !masks) return;
    if (count > GD_SW_BATCH) count = GD_SW_BATCH;
    uint32_t any = 0;
    for (int p = 0; p < nmasks && p < GD_SW_MAX_MASKS; ++p) any |= masks[p];
    float v[3 * GD_SW_BATCH], h[4 * GD_SW_BATCH], c[3 * GD_SW_BATCH];
    int n = 0;
    for (int k = 0; k < count; ++k) {
        if (any >> k & 1u) continue;
        if (verts) std::memcpy(v + 3 * n, verts + 3 * k, 3 * sizeof(float));
        std::memcpy(h + 4 * n, hverts + 4 * k, 4 * sizeof(float));
        if (colours) std::memcpy(c + 3 * n, colours + 3 * k, 3 * sizeof(float));
        ++n;
    }
    if (n) GDsw_draw_points(state, n, verts ? v : nullptr, h, colours ? c : nullptr);
}

void GDsw_clip_line(GDstate* state, const float* verts, const float* hverts,
                    const float* segment_colour, const float* vertex_colours, int segment_mode) {
    if (!state || !hverts) return;
    clip_segment(state, verts, hverts, hverts + 4, segment_colour,
                 vertex_colours, vertex_colours ? vertex_colours + 3 : nullptr, segment_mode,
                 kViewPlanes);
}

void GDsw_clip_lines(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* segment_colours, const float* vertex_colours, int step,
                     const uint32_t* masks, int nmasks, int segment_mode) {
    if (!state || count < 2 || !hverts || !masks || (step != 1 && step != 2)) return;
    if (count > GD_SW_BATCH) count = GD_SW_BATCH;
    if (nmasks > GD_SW_MAX_MASKS) nmasks = GD_SW_MAX_MASKS;
    const int nplanes = clip_planes(nmasks);
    uint32_t any = 0;
    for (int p = 0; p < nmasks; ++p) any |= masks[p];
    for (int k = 0; k + 1 < count; k += step) {
        const uint32_t pair = 3u << k;
        bool rejected = false;
        for (int p = 0; p < nmasks && !rejected; ++p) rejected = (masks[p] & pair) == pair;
        if (rejected) continue;
        const float* segment_colour = nullptr;
        if (segment_colours)
            segment_colour = segment_colours + (segment_mode == 1 ? 3 * (k / step) : 0);
        const float* vc = vertex_colours ? vertex_colours + 3 * k : nullptr;
        const float* ov = verts ? verts + 3 * k : nullptr;
        if (any & pair)
            clip_segment(state, ov, hverts + 4 * k, hverts + 4 * (k + 1), segment_colour, vc,
                         vc ? vc + 3 : nullptr, 0, nplanes);
        else
            GDsw_draw_lines(state, 2, ov, hverts + 4 * k, segment_colour, vc, step, 0);
    }
}

void GDsw_clip_strip(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* normals, const float* facet_colours, const float* vertex_colours,
                     const float* facet_alphas, const float* vertex_alphas, const float* tex2,
                     const float* tex3, const uint32_t* masks, int nmasks, int orientation) {
    if (!state || count < 3 || !hverts || !masks) return;
    if (count > GD_SW_BATCH) count = GD_SW_BATCH;
    if (nmasks > GD_SW_MAX_MASKS) nmasks = GD_SW_MAX_MASKS;
    uint32_t any = 0;
    for (int p = 0; p < nmasks; ++p) any |= masks[p];
    TriCtx ctx{};
    ctx.state = state;
    ctx.nplanes = clip_planes(nmasks);
    ctx.has_n = normals != nullptr;
    ctx.has_c = vertex_colours != nullptr;
    ctx.has_a = vertex_alphas != nullptr;
    ctx.has_t2 = tex2 != nullptr;
    ctx.has_t3 = tex3 != nullptr;
    for (int j = 0; j + 2 < count; ++j) {
        const uint32_t corners = 7u << j;
        bool rejected = false;
        for (int p = 0; p < nmasks && !rejected; ++p) rejected = (masks[p] & corners) == corners;
        if (rejected) continue;
        const int flag = orientation ^ (j & 1);
        const float* fc = facet_colours ? facet_colours + 3 * j : nullptr;
        const float* fa = facet_alphas ? facet_alphas + j : nullptr;
        if (!(any & corners)) {
            GDsw_draw_strip(state, 3, verts ? verts + 3 * j : nullptr, hverts + 4 * j,
                            normals ? normals + 3 * j : nullptr, fc,
                            vertex_colours ? vertex_colours + 3 * j : nullptr, fa,
                            vertex_alphas ? vertex_alphas + j : nullptr,
                            tex2 ? tex2 + 2 * j : nullptr, tex3 ? tex3 + 3 * j : nullptr, flag);
            continue;
        }
        ctx.verts = verts ? verts + 3 * j : nullptr;
        ctx.facet_colour = fc;
        ctx.facet_alpha = fa;
        ctx.orientation = flag;
        ClipTri tri;
        std::memset(&tri, 0, sizeof tri);
        for (int i = 0; i < 3; ++i) {
            const int k = j + i;
            ClipVert& v = tri.v[i];
            std::memcpy(v.h, hverts + 4 * k, sizeof v.h);
            if (normals) std::memcpy(v.n, normals + 3 * k, sizeof v.n);
            if (vertex_colours) std::memcpy(v.c, vertex_colours + 3 * k, sizeof v.c);
            if (vertex_alphas) v.a = vertex_alphas[k];
            if (tex2) std::memcpy(v.t2, tex2 + 2 * k, sizeof v.t2);
            if (tex3) std::memcpy(v.t3, tex3 + 3 * k, sizeof v.t3);
        }
        clip_tri(ctx, tri, 0);
    }
}
