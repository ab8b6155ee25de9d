// The 3D primitives: points (or normal needles), disjoint lines, polylines, triangle strips and
// spheres. Each walks its geometry in batches of at most 32 vertices, takes a batch to clip
// space with the composite matrix, and sends it on by its clip masks: wholly inside to the
// rasteriser, wholly beyond one view plane nowhere, anything else to the clipper.
//
// A large strip record is drawn on the process's pool of threads in bands of rows: first the
// rows each batch can reach are found (in parallel over the batches), then every band draws, in
// the record's order, the batches that reach its rows into those rows alone. Each pixel thus
// receives the same fragments in the same order as on one thread, and the picture is the same
// for any number of threads.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_geom.h"
#include "src/render/sw/sw_internal.h"

namespace {

enum class Route { inside, skip, clip };

Route route(int n, const uint32_t* masks, uint32_t or_mask) {
    if (!or_mask) return Route::inside;
    const uint32_t full = n >= 32 ? ~0u : (1u << n) - 1u;
    for (int p = 0; p < 6; ++p)
        if ((masks[p] & full) == full) return Route::skip;
    return Route::clip;
}

// The set a primitive receives: its first record and how many follow it.
int64_t set_size(const GDgeom* geom) {
    return geom->ngeoms > 1 ? geom->ngeoms : 1;
}

template <class T>
const T* array(const GDgeom_array& a) {
    return static_cast<const T*>(a.data);
}

// The primitive's depth offset, back to 0 when it returns.
struct DepthOffset {
    GDstate* state;
    DepthOffset(GDstate* s, int extra) : state(s) {
        s->depth_offset = static_cast<float>(s->jitter + extra) * s->jitter_unit;
    }
    ~DepthOffset() { state->depth_offset = 0.0f; }
    DepthOffset(const DepthOffset&) = delete;
    DepthOffset& operator=(const DepthOffset&) = delete;
};

// The current colour replaced for one call.
struct ColourSwap {
    GDstate* state = nullptr;
    float saved[3] = {};
    void use(GDstate* s, const float* colour) {
        state = s;
        std::memcpy(saved, s->color, sizeof saved);
        std::memcpy(s->color, colour, sizeof saved);
    }
    ~ColourSwap() {
        if (state) std::memcpy(state->color, saved, sizeof saved);
    }
};

struct Modes {
    GDpoint_mode points;
    GDline_mode lines;
    GDsurf_mode surface;
    int outline;
    bool edge;  // lines and points of the record are edges and corners of surfaces
};

Modes modes_of(const GDstate* state, const GDgeom* geom) {
    Modes m{GDpoint_mode_of(state), GDline_mode_of(state), GDsurf_mode_of(state),
            state->outline_mode, false};
    m.edge = geom->has_surface != 0 && m.surface != GD_SURF_OFF;
    return m;
}

// Room for one batch.
struct Batch {
    float h[4 * GD_SW_BATCH];
    uint32_t masks[GD_SW_MAX_MASKS];
    uint32_t or_mask;
    int nmasks;
};

// MATxform_verts for one batch, operation for operation (x m0 + y m1 + z m2 + 1 m3 per
// column), written out here so that the compiler sees the fixed strides and works a vertex's
// four columns at once; a call per batch into the general routine cost more than the rest of
// the vertex's journey to clip space.
void to_clip_space(int n, const float* verts, const float (*m)[4], float* h) {
    const float w = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float x = verts[3 * i], y = verts[3 * i + 1], z = verts[3 * i + 2];
        float* o = h + 4 * i;
        for (int j = 0; j < 4; ++j) o[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
    }
}

Route transform(GDstate* state, int n, const float* verts, Batch& b, bool points) {
    to_clip_space(n, verts, state->comp_matrix, b.h);
    b.or_mask = 0;
    b.nmasks = points ? GDsw_clip_codes_points(state, n, b.h, b.masks, &b.or_mask)
                      : GDsw_clip_codes_3d(state, n, b.h, b.masks, &b.or_mask);
    if (b.nmasks < 6) {
        // No masks came back: treat the batch as crossing nothing it could be cut at.
        for (int p = b.nmasks < 0 ? 0 : b.nmasks; p < 6; ++p) b.masks[p] = 0;
        b.nmasks = 6;
    }
    if (b.nmasks > GD_SW_MAX_MASKS) b.nmasks = GD_SW_MAX_MASKS;
    return route(n, b.masks, b.or_mask);
}

bool batch_count(int64_t left, int* n) {
    if (left <= 0) return false;
    *n = left > GD_SW_BATCH ? GD_SW_BATCH : static_cast<int>(left);
    return true;
}

// ---- points ----

void draw_needles(GDstate* state, const GDgeom& g, const float* colours) {
    const float* v = array<float>(g.verts);
    const float* nrm = array<float>(g.normals);
    const float size = state->backface_cull == 3 ? -state->dir_pt_size : state->dir_pt_size;
    constexpr int kPoints = GD_SW_BATCH / 2;
    float ends[3 * GD_SW_BATCH];
    Batch b;
    for (int64_t start = 0; start < g.nverts; start += kPoints) {
        const int64_t left = g.nverts - start;
        const int m = left > kPoints ? kPoints : static_cast<int>(left);
        for (int i = 0; i < m; ++i) {
            const float* p = v + 3 * (start + i);
            const float* d = nrm + 3 * (start + i);
            for (int k = 0; k < 3; ++k) {
                ends[6 * i + k] = p[k];
                ends[6 * i + 3 + k] = p[k] + size * d[k];
            }
        }
        // Both ends of a needle take its point's colour: one segment colour per point.
        const float* c = colours ? colours + 3 * start : nullptr;
        switch (transform(state, 2 * m, ends, b, true)) {
        case Route::inside: GDsw_draw_lines(state, 2 * m, ends, b.h, c, nullptr, 2, 1); break;
        case Route::clip:
            GDsw_clip_lines(state, 2 * m, ends, b.h, c, nullptr, 2, b.masks, b.nmasks, 1);
            break;
        case Route::skip: break;
        }
    }
}

void draw_point_batches(GDstate* state, const GDgeom& g, const float* colours) {
    const float* v = array<float>(g.verts);
    Batch b;
    int n = 0;
    for (int64_t start = 0; batch_count(g.nverts - start, &n); start += n) {
        const float* c = colours ? colours + 3 * start : nullptr;
        switch (transform(state, n, v + 3 * start, b, true)) {
        case Route::inside: GDsw_draw_points(state, n, v + 3 * start, b.h, c); break;
        case Route::clip:
            GDsw_clip_points(state, n, v + 3 * start, b.h, c, b.masks, b.nmasks);
            break;
        case Route::skip: break;
        }
    }
}

// ---- lines ----

// Disjoint segments (step 2) or a polyline (step 1) of one record.
void draw_line_record(GDstate* state, const GDgeom& g, bool own_colours, int step) {
    const float* v = array<float>(g.verts);
    if (!v || g.nverts < 2) return;
    const float* vc = own_colours ? array<float>(g.colors) : nullptr;
    const float* cc = own_colours ? array<float>(g.cell_colors) : nullptr;
    const int binding = g.cell_per_segment;
    Batch b;
    int64_t start = 0;
    for (;;) {
        int n = 0;
        if (!batch_count(g.nverts - start, &n) || n < 2) return;
        const float* bv = v + 3 * start;
        const float* bvc = vc ? vc + 3 * start : nullptr;
        const float* bcc = nullptr;
        if (cc) {
            // Disjoint lines: a colour per segment; a polyline: per segment only when bound so.
            const int64_t segment = step == 2 ? start / 2 : (binding == 1 ? start : 0);
            bcc = cc + 3 * segment;
        }
        switch (transform(state, n, bv, b, false)) {
        case Route::inside: GDsw_draw_lines(state, n, bv, b.h, bcc, bvc, step, binding); break;
        case Route::clip:
            GDsw_clip_lines(state, n, bv, b.h, bcc, bvc, step, b.masks, b.nmasks, binding);
            break;
        case Route::skip: break;
        }
        if (start + n >= g.nverts) return;
        // A polyline's next batch starts at this one's last vertex.
        start += step == 2 ? n : n - 1;
    }
}

int line_depth_extra(const Modes& m) {
    return m.edge && m.outline == 0 ? 1 : 0;
}

// ---- strips ----

// Whether the strip's first facet that is not edge-on to its normal runs against the
// strip's own order: the flag that tells the rasteriser how the strip winds.
int strip_winding(const float* v, const float* nrm, int64_t nverts) {
    for (int64_t k = 0; k + 2 < nverts; ++k) {
        const float* a = v + 3 * k;
        const float* b = a + 3;
        const float* c = a + 6;
        const float e1[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        const float e2[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
        const float cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const float* nk = nrm + 3 * k;
        const float dot = cr[0] * nk[0] + cr[1] * nk[1] + cr[2] * nk[2];
        if (dot != 0.0f) return (dot > 0.0f) != ((k & 1) != 0) ? 1 : 0;
    }
    return 0;
}

// Zeroed, so that nothing drawn from it depends on memory no one wrote.
float* alloc_floats(int64_t count, const char* what) {
    return static_cast<float*>(kt::alloc_elements(static_cast<size_t>(count > 0 ? count : 1), sizeof(float), what));
}

struct StripArrays {
    const float* normals = nullptr;
    const float* facet_colours = nullptr;
    const float* vertex_colours = nullptr;
    const float* facet_alphas = nullptr;
    const float* vertex_alphas = nullptr;
    const float* tex2 = nullptr;
    const float* tex3 = nullptr;
};

// Batch k of a strip record: from vertex k * kStripStep, at most GD_SW_BATCH vertices; batches
// overlap by two vertices.
constexpr int64_t kStripStep = GD_SW_BATCH - 2;

int64_t strip_batches(int64_t nverts) {
    return nverts > 2 ? (nverts - 2 + kStripStep - 1) / kStripStep : 0;
}

// One batch of a strip record taken to clip space, routed and drawn.
void draw_strip_batch(GDstate* state, const float* v, const StripArrays& a, int winding,
                      int64_t start, int n, Batch& b) {
    const float* bv = v + 3 * start;
    auto at = [start](const float* p, int per) { return p ? p + per * start : nullptr; };
    switch (transform(state, n, bv, b, false)) {
    case Route::inside:
        GDsw_draw_strip(state, n, bv, b.h, at(a.normals, 3), at(a.facet_colours, 3),
                        at(a.vertex_colours, 3), at(a.facet_alphas, 1), at(a.vertex_alphas, 1),
                        at(a.tex2, 2), at(a.tex3, 3), winding);
        break;
    case Route::clip:
        GDsw_clip_strip(state, n, bv, b.h, at(a.normals, 3), at(a.facet_colours, 3),
                        at(a.vertex_colours, 3), at(a.facet_alphas, 1), at(a.vertex_alphas, 1),
                        at(a.tex2, 2), at(a.tex3, 3), b.masks, b.nmasks, winding);
        break;
    case Route::skip: break;
    }
}

// Records of fewer vertices, or views of fewer rows per band, are drawn on one thread: the
// bands would cost more than they save.
constexpr int64_t kBandedMinVerts = 8192;
constexpr int kBandMinRows = 16;

// A band's own copies of the renderer's record and of the state that points at it: the record
// carries the band's rows and caches of its own. Not copied: the state points into it.
struct BandState {
    GDswState sw;
    GDstate state;
    BandState(const GDswState* whole, const GDstate* whole_state, int lo, int hi)
        : sw(*whole), state(*whole_state) {
        sw.band_lo = lo;
        sw.band_hi = hi;
        state.priv = &sw;
    }
    BandState(const BandState&) = delete;
    BandState& operator=(const BandState&) = delete;
};
// Bands per thread. A batch that crosses a band's edge is lit and set up in both bands, so
// every band more costs work; the edges are placed to share the batches out evenly instead.
constexpr int kBandsPerThread = 1;

// The rows [lo, hi] a batch in clip space can reach: those of its projected vertices (a row
// more each way for the clipper's new vertices, which are projected on their own); every row
// when a vertex has no usable w.
void batch_rows(GDstate* state, const Batch& b, int n, bool clipped, int32_t* lo, int32_t* hi) {
    for (int i = 0; i < n; ++i) {
        const float w = b.h[4 * i + 3];
        if (!(w > 0) || !std::isfinite(w)) {
            *lo = INT32_MIN;
            *hi = INT32_MAX;
            return;
        }
    }
    GDswPoint pts[GD_SW_BATCH];
    GDsw_project_fine_vertices(n, b.h, pts, state->width, state->height, state->depth_offset);
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        top = std::min(top, pts[i].y >> GD_SW_SUB_BITS);
        bottom = std::max(bottom, pts[i].y >> GD_SW_SUB_BITS);
    }
    const int32_t margin = clipped ? 1 : 0;
    *lo = top > INT32_MIN + margin ? top - margin : INT32_MIN;
    *hi = bottom < INT32_MAX - margin ? bottom + margin : INT32_MAX;
}

// The strip record in bands of rows on the pool → false when it is to be drawn on one thread
// (small, one thread, transparent triangles being collected, already a band, or no memory).
bool draw_strip_banded(GDstate* state, const GDgeom& g, const float* v, const StripArrays& a,
                       int winding) {
    GDswState* sw = GDsw_priv(state);
    const int threads = kt::thread_count();
    const int H = state->height;
    if (threads < 2 || !sw || sw->collecting || sw->band_hi > 0 || g.nverts < kBandedMinVerts ||
        H < 2 * kBandMinRows)
        return false;
    const int64_t nbatches = strip_batches(g.nverts);
    std::unique_ptr<int32_t[]> rows(new (std::nothrow) int32_t[2 * static_cast<size_t>(nbatches)]);
    std::unique_ptr<int64_t[]> weight(new (std::nothrow) int64_t[static_cast<size_t>(H) + 1]);
    if (!rows || !weight) return false;

    // The rows each batch can reach; a batch beyond a view plane reaches none. A vertex that
    // repeats the one before it (a strip per cell repeats every corner it joins by) reaches
    // the same rows and lies beyond the same planes: each is taken once.
    kt::parallel_for(0, nbatches, 512, [&](int64_t k0, int64_t k1, int) {
        Batch b;
        float corners[3 * GD_SW_BATCH];
        for (int64_t k = k0; k < k1; ++k) {
            const int64_t start = k * kStripStep;
            int n = 0;
            batch_count(g.nverts - start, &n);
            int32_t* r = rows.get() + 2 * k;
            const float* bv = v + 3 * start;
            int m = 0;
            for (int i = 0; i < n; ++i) {
                if (m > 0 && std::memcmp(bv + 3 * i, corners + 3 * (m - 1), 3 * sizeof(float)) == 0)
                    continue;
                std::memcpy(corners + 3 * m, bv + 3 * i, 3 * sizeof(float));
                ++m;
            }
            n = m;
            switch (transform(state, n, corners, b, false)) {
            // What the clipper keeps of a batch lies on its triangles, so (all w positive) within
            // the rows of its vertices too.
            case Route::inside: batch_rows(state, b, n, false, r, r + 1); break;
            case Route::clip: batch_rows(state, b, n, true, r, r + 1); break;
            case Route::skip: r[0] = INT32_MAX, r[1] = INT32_MIN; break;
            }
        }
    });

    // Band edges that share the batches out evenly, by the first row each batch reaches.
    std::fill(weight.get(), weight.get() + H + 1, 0);
    int64_t total = 0;
    for (int64_t k = 0; k < nbatches; ++k) {
        const int32_t lo = rows[2 * k], hi = rows[2 * k + 1];
        if (lo > hi || lo == INT32_MIN) continue;
        ++weight[std::clamp(lo, 0, H)];
        ++total;
    }
    const int nbands = std::max(1, std::min(threads * kBandsPerThread, H / kBandMinRows));
    std::vector<int> edges{0};
    int64_t seen = 0;
    for (int y = 0; y < H && static_cast<int>(edges.size()) < nbands; ++y) {
        seen += weight[y];
        const int64_t want = total * static_cast<int64_t>(edges.size()) / nbands;
        if (seen > want && y + 1 - edges.back() >= kBandMinRows) edges.push_back(y + 1);
    }
    edges.push_back(H);

    kt::parallel_for(0, static_cast<int64_t>(edges.size()) - 1, 1, [&](int64_t b0, int64_t, int) {
        const int lo = edges[static_cast<size_t>(b0)], hi = edges[static_cast<size_t>(b0) + 1];
        if (lo >= hi) return;
        BandState own(sw, state, lo, hi);
        Batch b;
        for (int64_t k = 0; k < nbatches; ++k) {
            if (rows[2 * k] >= hi || rows[2 * k + 1] < lo) continue;
            const int64_t start = k * kStripStep;
            int n = 0;
            batch_count(g.nverts - start, &n);
            draw_strip_batch(&own.state, v, a, winding, start, n, b);
        }
    });
    return true;
}

// ---- gathered bands ----
//
// A record the lit strip path draws whole (opaque, untextured, smooth) goes through the pool in
// two steps. First its batches are taken, in stretches, to set-up triangles (transformed, lit,
// projected, ordered and culled once each), and each stretch sorts its triangles by the bands
// of rows they reach; then every band draws, stretch after stretch, the triangles sorted to it.
// A batch the clipper takes is kept as a place in the order instead and drawn whole by each
// band it reaches. The bands are many and small and are handed to the threads as they come
// free, so that the threads end together.

// Batches per stretch of the first step.
constexpr int64_t kGatherBatches = 256;
// Bands per thread of the second step.
constexpr int kGatherBandsPerThread = 8;

// Whether the lit strip path takes every batch of the record that needs no clipping.
bool gatherable(const GDstate* state, const StripArrays& a) {
    if (state->transparent || a.vertex_alphas || a.facet_alphas || a.tex2 || a.tex3) return false;
    const GDsurf_mode mode = GDsurf_mode_of(state);
    if (mode == GD_SURF_BACKGROUND || mode == GD_SURF_FLAT) return false;
    return mode == GD_SURF_UNLIT || a.normals || a.vertex_colours;
}

// One stretch's triangles and batch places sorted by band, in drawing order within each: entries
// band_start[b] to band_start[b + 1] of by_band are those that reach band b (an item that
// reaches several is there once for each). Copied while they are at hand, so that every band
// reads its own in one sweep.
struct Stretch {
    std::vector<uint32_t> band_start;
    std::vector<GDswSetupTri> by_band;
};

// The bands [*b0, *b1] an item reaches; false for none.
bool item_bands(const GDswSetupTri& t, int H, int rows, int* b0, int* b1) {
    int64_t lo, end;
    if (t.batch) {
        lo = t.y[0];
        end = int64_t{t.y[2]} + 1;
    } else {
        lo = GDsw_row_from(t.y[0]);
        end = GDsw_row_from(t.y[2]);
    }
    lo = std::max<int64_t>(lo, 0);
    end = std::min<int64_t>(end, H);
    if (lo >= end) return false;
    *b0 = static_cast<int>(lo / rows);
    *b1 = static_cast<int>((end - 1) / rows);
    return true;
}

void sort_by_band(const std::vector<GDswSetupTri>& items, Stretch& s, int H, int rows, int nbands) {
    s.band_start.assign(static_cast<size_t>(nbands) + 1, 0);
    for (const GDswSetupTri& t : items) {
        int b0, b1;
        if (!item_bands(t, H, rows, &b0, &b1)) continue;
        for (int b = b0; b <= b1; ++b) ++s.band_start[static_cast<size_t>(b) + 1];
    }
    for (int b = 0; b < nbands; ++b) s.band_start[b + 1] += s.band_start[b];
    s.by_band.resize(s.band_start[static_cast<size_t>(nbands)]);
    std::vector<uint32_t> next(s.band_start.begin(), s.band_start.end() - 1);
    for (const GDswSetupTri& t : items) {
        int b0, b1;
        if (!item_bands(t, H, rows, &b0, &b1)) continue;
        for (int b = b0; b <= b1; ++b) s.by_band[next[static_cast<size_t>(b)]++] = t;
    }
}

// What the lit strip path makes of each mesh node of a record whose vertices name their nodes
// (vertices of one node hold the same values): taken to clip space, lit and projected once per
// node instead of once per vertex, each by the same routines on the values of the node's first
// vertex, so that every vertex gets what it would get on its own.
struct NodeTable {
    std::vector<int64_t> first;    // the node's first vertex; INT64_MAX for none
    // What a batch reads of each node, side by side: the gathering reads a node's entry at a
    // time, in the order the cells name them, and three arrays were three misses a node.
    using Entry = GDswNamedPoint;
    std::vector<Entry> entry;
};

// Vertices per stretch of the node table's passes.
constexpr int64_t kNodeStretch = 1 << 14;

// Whether the record's vertices may be taken once per node: they name their nodes, and each
// batch that needs no clipping is lit from its vertex normals and colours (GDsw_draw_strip's
// smooth path, normals kept as they are).
bool node_lit(const GDstate* state, const GDgeom& g, const StripArrays& a) {
    if (!g.vertex_nodes.data || !a.normals || (!a.vertex_colours && a.facet_colours)) return false;
    if (state->backface_cull != 0 && state->backface_cull != 1) return false;
    const GDsurf_mode mode = GDsurf_mode_of(state);
    return mode != GD_SURF_UNLIT && mode != GD_SURF_FLAT && mode != GD_SURF_BACKGROUND;
}

// One block of names' values for the node table: count names, their values in order (pos, nrm
// and colours, 3 floats each; colours null for none), name which[k] for the k-th.
struct NodeValues {
    int count = 0;
    const float* pos = nullptr;
    const float* nrm = nullptr;
    const float* colours = nullptr;
    const int64_t* which = nullptr;
};

// Room a block's values are copied into when they are not in order at hand.
struct NodeRoom {
    float pos[3 * GD_SW_BATCH], nrm[3 * GD_SW_BATCH], col[3 * GD_SW_BATCH];
    int64_t which[GD_SW_BATCH];
};

// The node table's entries for names [0, nnames), block by block of GD_SW_BATCH names on the
// pool: each block's values, as fetch(j0, j1, &values) gives them, taken to clip space, lit,
// projected and coloured by the routines a batch of vertices goes through.
template <class Fetch>
void light_nodes(GDstate* state, GDswState* sw, int64_t nnames, NodeTable* t, const Fetch& fetch) {
    const int W = state->width, H = state->height;
    const int64_t nblocks = (nnames + GD_SW_BATCH - 1) / GD_SW_BATCH;
    kt::parallel_for(0, nblocks, 256, [&](int64_t b0, int64_t b1, int) {
        GDswState node_sw = *sw;
        GDstate node_state = *state;
        node_state.priv = &node_sw;
        Batch b;
        NodeRoom room;
        float lit[3 * GD_SW_BATCH], cued[3 * GD_SW_BATCH];
        GDswPoint pts[GD_SW_BATCH];
        int32_t bytes[3 * GD_SW_BATCH];
        for (int64_t blk = b0; blk < b1; ++blk) {
            NodeValues nv;
            nv.pos = room.pos;
            nv.nrm = room.nrm;
            nv.which = room.which;
            fetch(blk * GD_SW_BATCH, std::min(nnames, (blk + 1) * GD_SW_BATCH), &nv, &room);
            const int m = nv.count;
            if (m == 0) continue;
            transform(&node_state, m, nv.pos, b, false);
            std::memset(lit, 0, sizeof(float) * 3 * static_cast<size_t>(m));
            GDsw_light_vertices(&node_state, m, nv.nrm, lit, nv.colours, 0);
            GDsw_project_fine_vertices(m, b.h, pts, W, H, state->depth_offset);
            const float* colours = lit;
            if (state->depth_cue) {
                std::memcpy(cued, lit, sizeof(float) * 3 * static_cast<size_t>(m));
                GDsw_depth_cue(&node_state, m, pts, lit, cued, 0);
                colours = cued;
            }
            GDsw_colours_to_bytes(m, colours, bytes);
            for (int k = 0; k < m; ++k) {
                const size_t j = static_cast<size_t>(nv.which[k]);
                uint32_t beyond = 0;
                for (int p = 0; p < b.nmasks; ++p)
                    if (b.masks[p] >> k & 1u) beyond |= 1u << p;
                NodeTable::Entry& e = t->entry[j];
                e.point = pts[k];
                std::memcpy(e.colour, bytes + 3 * k, sizeof e.colour);
                e.beyond = beyond;
                e.spare = 0;
            }
        }
    });
}

// The node table from the values the record keeps per name (GDgeom::node_count) → false when
// the record keeps none the lit path can take; then the table is made from the vertices.
bool node_table_from_names(GDstate* state, GDswState* sw, const GDgeom& g, const StripArrays& a,
                           NodeTable* t) {
    const int64_t count = g.node_count;
    if (!g.vertex_nodes_alike || count <= 0 || !g.node_verts.data || !g.node_normals.data ||
        a.normals != g.normals.data || a.vertex_colours != g.colors.data ||
        (a.vertex_colours && !g.node_colors.data))
        return false;
    // As for names found in the vertices: a table far longer than the record costs more than
    // it saves.
    if (count >= INT32_MAX || count - 1 > 2 * g.nverts) return false;
    try {
        t->first.clear();
        t->entry.resize(static_cast<size_t>(count));
    } catch (...) {
        return false;
    }
    const float* pos = array<float>(g.node_verts);
    const float* nrm = array<float>(g.node_normals);
    const float* col = a.vertex_colours ? array<float>(g.node_colors) : nullptr;
    light_nodes(state, sw, count, t, [&](int64_t j0, int64_t j1, NodeValues* out, NodeRoom* room) {
        out->count = static_cast<int>(j1 - j0);
        out->pos = pos + 3 * j0;
        out->nrm = nrm + 3 * j0;
        out->colours = col ? col + 3 * j0 : nullptr;
        for (int64_t j = j0; j < j1; ++j) room->which[j - j0] = j;
    });
    return true;
}

// The node table of the record → false when it cannot be had (node numbers out of range, no
// memory), nothing drawn.
bool make_node_table(GDstate* state, GDswState* sw, const GDgeom& g, const float* v,
                     const StripArrays& a, NodeTable* t) {
    const int64_t* nodes = static_cast<const int64_t*>(g.vertex_nodes.data);
    const int64_t nv = g.nverts;
    const int64_t nstretches = (nv + kNodeStretch - 1) / kNodeStretch;
    try {
        std::vector<int64_t> lowest(static_cast<size_t>(nstretches)),
            highest(static_cast<size_t>(nstretches));
        kt::parallel_for(0, nstretches, 1, [&](int64_t s, int64_t, int) {
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (int64_t i = s * kNodeStretch, e = std::min(nv, i + kNodeStretch); i < e; ++i) {
                lo = std::min(lo, nodes[i]);
                hi = std::max(hi, nodes[i]);
            }
            lowest[static_cast<size_t>(s)] = lo;
            highest[static_cast<size_t>(s)] = hi;
        });
        const int64_t lo = *std::min_element(lowest.begin(), lowest.end());
        const int64_t hi = *std::max_element(highest.begin(), highest.end());
        // Node numbers far beyond the vertices' count would cost more than they save.
        if (lo < 0 || hi >= INT32_MAX || hi > 2 * nv) return false;
        const int64_t nnodes = hi + 1;
        t->first.assign(static_cast<size_t>(nnodes), INT64_MAX);
        t->entry.resize(static_cast<size_t>(nnodes));
        kt::parallel_for(0, nstretches, 1, [&](int64_t s, int64_t, int) {
            const int64_t i0 = s * kNodeStretch;
            for (int64_t i = i0, e = std::min(nv, i + kNodeStretch); i < e; ++i) {
                // A vertex that repeats the one before it (a strip per cell names every corner
                // it joins by twice or thrice) cannot come first: that one was seen already.
                if (i > i0 && nodes[i] == nodes[i - 1]) continue;
                std::atomic_ref<int64_t> first(t->first[static_cast<size_t>(nodes[i])]);
                int64_t now = first.load(std::memory_order_relaxed);
                while (i < now && !first.compare_exchange_weak(now, i, std::memory_order_relaxed)) {
                }
            }
        });
        // Vertices of one node that differ after all (a producer's promise not kept) leave
        // the record to be lit vertex by vertex. A producer that gathered every array through
        // the names itself vouches for them: the comparison, a read of every vertex's values
        // beside its node's first, is then spared.
        std::atomic<bool> differ{false};
        if (!g.vertex_nodes_alike) {
            kt::parallel_for(0, nstretches, 1, [&](int64_t s, int64_t, int) {
                auto same = [](const float* p, int64_t i, int64_t f) {
                    return !p || std::memcmp(p + 3 * i, p + 3 * f, 3 * sizeof(float)) == 0;
                };
                for (int64_t i = s * kNodeStretch, e = std::min(nv, i + kNodeStretch); i < e; ++i) {
                    const int64_t f = t->first[static_cast<size_t>(nodes[i])];
                    if (f == i) continue;
                    if (!same(v, i, f) || !same(a.normals, i, f) || !same(a.vertex_colours, i, f)) {
                        differ.store(true, std::memory_order_relaxed);
                        return;
                    }
                }
            });
        }
        if (differ.load()) return false;
    } catch (...) {
        return false;
    }
    light_nodes(state, sw, static_cast<int64_t>(t->first.size()), t,
                [&](int64_t j0, int64_t j1, NodeValues* out, NodeRoom* room) {
                    int m = 0;
                    for (int64_t j = j0; j < j1; ++j) {
                        const int64_t i = t->first[static_cast<size_t>(j)];
                        if (i == INT64_MAX) continue;
                        std::memcpy(room->pos + 3 * m, v + 3 * i, 3 * sizeof(float));
                        std::memcpy(room->nrm + 3 * m, a.normals + 3 * i, 3 * sizeof(float));
                        if (a.vertex_colours)
                            std::memcpy(room->col + 3 * m, a.vertex_colours + 3 * i,
                                        3 * sizeof(float));
                        room->which[m++] = j;
                    }
                    out->count = m;
                    out->colours = a.vertex_colours ? room->col : nullptr;
                });
    return true;
}

}  // namespace

// What a gathering needs beyond its stack, kept for the next: large records are drawn again and
// again, and fresh memory of their size costs a page fault per page at every redraw.
struct GDswGather {
    NodeTable table;
    std::vector<Stretch> stretches;
    // A thread's list, alone on its cache lines: the lists' lengths change with every
    // triangle, and lengths side by side sent one line back and forth between the cores.
    struct alignas(64) Items {
        std::vector<GDswSetupTri> items;
    };
    std::vector<Items> scratch;  // per thread
};

void GDsw_free_gather(GDswState* sw) {
    if (!sw) return;
    delete sw->gather;
    sw->gather = nullptr;
}

namespace {

// The strip record gathered and drawn in bands on the pool → false when it is to be drawn
// otherwise (see draw_strip_banded), nothing drawn yet.
bool draw_strip_gathered(GDstate* state, const GDgeom& g, const float* v, const StripArrays& a,
                         int winding) {
    GDswState* sw = GDsw_priv(state);
    const int threads = kt::thread_count();
    const int W = state->width, H = state->height;
    if (!sw || sw->collecting || sw->band_hi > 0 || sw->sink || g.nverts < kBandedMinVerts ||
        H < 2 * kBandMinRows || !gatherable(state, a))
        return false;
    if (!sw->frame || !sw->depth || W <= 0 || int64_t{W} * H > sw->fb_count) return false;
    const int64_t nbatches = strip_batches(g.nverts);
    if (nbatches >= INT32_MAX) return false;
    // One thread gathers too when each node is lit once: that saves more than the sorting
    // costs.
    if (!sw->gather) sw->gather = new (std::nothrow) GDswGather;
    if (!sw->gather) return false;
    NodeTable& table = sw->gather->table;
    const bool by_node =
        node_lit(state, g, a) && (node_table_from_names(state, sw, g, a, &table) ||
                                  make_node_table(state, sw, g, v, a, &table));
    // Names beyond the table (a record's own count of them not kept) leave the record to the
    // other paths, found as its batches are gathered, before anything is drawn.
    const uint64_t nnames = table.entry.size();
    if (threads < 2 && !by_node) return false;
    const int64_t* nodes = static_cast<const int64_t*>(g.vertex_nodes.data);
    const int64_t nstretches = (nbatches + kGatherBatches - 1) / kGatherBatches;
    const int rows = std::max(kBandMinRows, (H + threads * kGatherBandsPerThread - 1) /
                                                (threads * kGatherBandsPerThread));
    const int nbands = (H + rows - 1) / rows;
    std::vector<Stretch>& stretches = sw->gather->stretches;
    // Each thread's triangles of the stretch at hand, before they are sorted.
    std::vector<GDswGather::Items>& scratch = sw->gather->scratch;
    try {
        // Grown, never shrunk: their own arrays keep their room for the next redraw.
        if (stretches.size() < static_cast<size_t>(nstretches))
            stretches.resize(static_cast<size_t>(nstretches));
        if (scratch.size() < static_cast<size_t>(threads))
            scratch.resize(static_cast<size_t>(threads));
    } catch (...) {
        return false;
    }
    // A large record takes long: the user may stop the frame between stretches and between
    // bands, which leaves it undrawn (the redraw shows nothing of itself then).
    kt::ForOptions gather_steps;
    gather_steps.check_every = 1;
    OMpush_status_range(0, 50);
    const kt::ForResult gathered =
        kt::parallel_for(0, nstretches, gather_steps, [&](int64_t s0, int64_t s1, int worker) -> bool {
            try {
                std::vector<GDswSetupTri>& items = scratch[static_cast<size_t>(worker)].items;
                GDswState gather_sw = *sw;
                GDswTriSink sink{};
                gather_sw.sink = &sink;
                GDstate gather_state = *state;
                gather_state.priv = &gather_sw;
                Batch b;
                for (int64_t s = s0; s < s1; ++s) {
                    Stretch& st = stretches[static_cast<size_t>(s)];
                    items.clear();
                    sink.tris = &items;
                    const int64_t k1 = std::min(nbatches, (s + 1) * kGatherBatches);
                    for (int64_t k = s * kGatherBatches; k < k1; ++k) {
                        const int64_t start = k * kStripStep;
                        int n = 0;
                        batch_count(g.nverts - start, &n);
                        const float* bv = v + 3 * start;
                        auto at = [start](const float* p, int per) {
                            return p ? p + per * start : nullptr;
                        };
                        if (by_node) {
                            // The batch's route as its vertices' clip masks give it; a batch
                            // wholly inside is set up from the table, a name at a time.
                            uint32_t any = 0, every = ~0u;
                            const int64_t* names = nodes + start;
                            for (int i = 0; i < n; ++i) {
                                const auto j = static_cast<uint64_t>(names[i]);
                                if (j >= nnames) return false;
                                const uint32_t beyond = table.entry[j].beyond;
                                any |= beyond;
                                every &= beyond;
                            }
                            if (every & 0x3fu) continue;
                            if (!any) {
                                GDsw_gather_named(&gather_state, n, names, table.entry.data(),
                                                  winding, &sink);
                                continue;
                            }
                        }
                        const Route to = transform(&gather_state, n, bv, b, false);
                        if (to == Route::skip) continue;
                        if (to == Route::inside) {
                            sink.refused = false;
                            GDsw_draw_strip(&gather_state, n, bv, b.h, at(a.normals, 3),
                                            at(a.facet_colours, 3), at(a.vertex_colours, 3),
                                            nullptr, nullptr, nullptr, nullptr, winding);
                            if (!sink.refused) continue;
                        }
                        // Drawn whole, in its turn, by every band it may reach.
                        GDswSetupTri place{};
                        place.batch = 1;
                        place.x[0] = static_cast<int32_t>(k);
                        batch_rows(&gather_state, b, n, to == Route::clip, &place.y[0],
                                   &place.y[2]);
                        if (place.y[0] > place.y[2]) continue;
                        items.push_back(place);
                    }
                    sort_by_band(items, st, H, rows, nbands);
                }
            } catch (...) {
                return false;
            }
            return true;
        });
    OMpop_status_range();
    if (gathered == kt::ForResult::kStopped) return true;
    if (gathered != kt::ForResult::kDone) return false;

    kt::ForOptions band_steps;
    band_steps.check_every = 1;
    OMpush_status_range(50, 100);
    kt::parallel_for(0, nbands, band_steps, [&](int64_t band, int64_t, int) {
        const int lo = static_cast<int>(band) * rows, hi = std::min(H, lo + rows);
        BandState own(sw, state, lo, hi);
        Batch b;
        for (int64_t s = 0; s < nstretches; ++s) {
            const Stretch& st = stretches[static_cast<size_t>(s)];
            const uint32_t e0 = st.band_start[static_cast<size_t>(band)];
            const uint32_t e1 = st.band_start[static_cast<size_t>(band) + 1];
            for (uint32_t e = e0; e < e1; ++e) {
                const GDswSetupTri& t = st.by_band[e];
                if (!t.batch) {
                    GDsw_draw_setup_tri(sw->frame, sw->depth, W, H, t, lo, hi);
                    continue;
                }
                const int64_t start = int64_t{t.x[0]} * kStripStep;
                int n = 0;
                batch_count(g.nverts - start, &n);
                draw_strip_batch(&own.state, v, a, winding, start, n, b);
            }
        }
    });
    OMpop_status_range();
    return true;
}

void draw_strip_record(GDstate* state, const GDgeom& g) {
    const float* v = array<float>(g.verts);
    if (!v || g.nverts < 3) return;
    const GDsurf_binding bind = GDbind_surface(&g, state, kGDsw_binding_rules);
    StripArrays a;
    float* facet_colours = nullptr;
    float* facet_alphas = nullptr;
    int winding = 0;
    if (bind.mode == GD_SURF_FLAT) {
        // The rasteriser lights one colour per facet: the means are made here, and the
        // facets' normals from the vertex normals passed (else from their corners).
        const int64_t facets = g.nverts - 2;
        if (bind.colour == GDcolour_from::vertex_means) {
            facet_colours = alloc_floats(3 * facets, "can't allocate facet colors");
            if (!facet_colours) return;
            GDsw_strip_facet_colours(static_cast<int>(g.nverts), array<float>(g.colors),
                                     facet_colours);
            a.facet_colours = facet_colours;
        } else if (bind.colour == GDcolour_from::cells) {
            a.facet_colours = array<float>(g.cell_colors);
        }
        if (bind.vertex_alphas) {
            facet_alphas = alloc_floats(facets, "can't allocate facet alphas");
            if (!facet_alphas) {
                std::free(facet_colours);
                return;
            }
            GDsw_strip_facet_transparency(static_cast<int>(g.nverts), array<float>(g.alphas),
                                          facet_alphas);
            a.facet_alphas = facet_alphas;
        }
        if (bind.normals == GDnormals_from::vertex_means) {
            a.normals = array<float>(g.normals);
            winding = strip_winding(v, a.normals, g.nverts);
        }
    } else if (bind.mode != GD_SURF_BACKGROUND) {
        // Per vertex the rasteriser takes what the binding names from the record's arrays as
        // they are: vertex colours before cell colours, vertex normals before facet normals.
        a.normals = array<float>(g.normals);
        a.facet_colours = array<float>(g.cell_colors);
        a.vertex_colours = array<float>(g.colors);
        a.vertex_alphas = array<float>(g.alphas);
    }
    if (bind.texture && state->texture) {
        a.tex2 = array<float>(g.uvs);
        a.tex3 = array<float>(g.uvws);
    }

    if (!draw_strip_gathered(state, g, v, a, winding) &&
        !draw_strip_banded(state, g, v, a, winding)) {
        Batch b;
        int n = 0;
        for (int64_t start = 0; g.nverts - start > 2; start += n - 2) {
            batch_count(g.nverts - start, &n);
            draw_strip_batch(state, v, a, winding, start, n, b);
        }
    }
    std::free(facet_colours);
    std::free(facet_alphas);
}

// ---- spheres ----

// The unit vector along column c of the matrix's linear part; zero for a zero column.
void unit_column(const float m[4][4], int c, float* out) {
    const double x = m[0][c], y = m[1][c], z = m[2][c];
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len > 0) {
        out[0] = static_cast<float>(x / len);
        out[1] = static_cast<float>(y / len);
        out[2] = static_cast<float>(z / len);
    } else {
        out[0] = out[1] = out[2] = 0.0f;
    }
}

bool usable(const GDgeom* geom, GDstate* state) {
    return geom && state && geom->nverts > 0 && geom->verts.data;
}

}  // namespace

int GDsw_points(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    const Modes m = modes_of(state, geom);
    const bool needles = m.points == GD_POINT_NEEDLE && geom->normals.data;
    const int highlight = GDsw_point_highlight(geom, state);
    int extra = 0;
    if (m.outline == 0) {
        if (needles)
            extra = m.edge ? -1 : (m.lines != GD_LINE_OFF ? 1 : 0);
        else
            extra = (m.edge ? 1 : 0) + (m.lines != GD_LINE_OFF ? 1 : 0);
    }
    DepthOffset offset(state, extra);
    ColourSwap swap;
    if (highlight >= 0) swap.use(state, state->highlight_colors + highlight);
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) {
        const GDgeom& g = geom[r];
        if (!g.verts.data || g.nverts <= 0) continue;
        const float* colours = nullptr;
        if (highlight < 0) {
            colours = array<float>(g.colors);
            if (!colours) colours = array<float>(g.cell_colors);
        }
        if (needles && g.normals.data)
            draw_needles(state, g, colours);
        else
            draw_point_batches(state, g, colours);
    }
    return 1;
}

int GDsw_lines(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    DepthOffset offset(state, line_depth_extra(modes_of(state, geom)));
    const bool highlight = GDsw_line_highlight(geom, state);
    ColourSwap swap;
    if (highlight) swap.use(state, state->highlight_colors);
    draw_line_record(state, *geom, !highlight, 2);
    return 1;
}

int GDsw_polyline(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    DepthOffset offset(state, line_depth_extra(modes_of(state, geom)));
    const bool highlight = GDsw_line_highlight(geom, state);
    ColourSwap swap;
    if (highlight) swap.use(state, state->highlight_colors);
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) draw_line_record(state, geom[r], !highlight, 1);
    return 1;
}

int GDsw_polytri(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    DepthOffset offset(state, 0);
    const int64_t count = set_size(geom);
    for (int64_t r = 0; r < count; ++r) draw_strip_record(state, geom[r]);
    return 1;
}

int GDsw_spheres(GDgeom* geom, GDstate* state) {
    if (!usable(geom, state)) return 1;
    DepthOffset offset(state, 0);
    const float* v = array<float>(geom->verts);
    const float* radii = array<float>(geom->radii);
    const float* colours = array<float>(geom->colors);
    float x_axis[3], z_axis[3];
    unit_column(state->comp_matrix, 0, x_axis);
    unit_column(state->comp_matrix, 2, z_axis);
    float r[GD_SW_BATCH];
    float extents[2 * GD_SW_BATCH];
    GDswSphereSize sizes[GD_SW_BATCH];
    Batch b;
    int n = 0;
    for (int64_t start = 0; batch_count(geom->nverts - start, &n); start += n) {
        const float* bv = v + 3 * start;
        for (int i = 0; i < n; ++i) {
            const float ri = radii ? radii[start + i] : 0.0f;
            r[i] = ri > 0.0f ? ri : 0.0f;
        }
        const Route to = transform(state, n, bv, b, false);
        if (to == Route::skip) continue;
        GDsw_sphere_radii(n, r, x_axis, z_axis, bv, b.h, &state->comp_matrix[0][0], extents);
        GDsw_radii_to_pixels(n, extents, sizes, state->width);
        const float* c = colours ? colours + 3 * start : nullptr;
        if (to == Route::inside)
            GDsw_draw_spheres(state, n, b.h, sizes, c);
        else
            GDsw_clip_spheres(state, n, b.h, sizes, c, b.masks, b.nmasks);
    }
    return 1;
}

int GDsw_geom_init(GDgeom* geom, GDstate* state) {
    (void)state;
    if (!geom) return 0;
    // A volume's word holds the ray caster's cache, which only its own release can take apart.
    if (geom->type != GD_PRIM_VOLUME && geom->render_cache) {
        std::free(geom->render_cache);
        geom->render_cache = nullptr;
    }
    return 1;
}

void GDsw_geom_free(GDgeom* geom) {
    GDsw_geom_init(geom, nullptr);
}

int GDsw_geom_build(GDobject* object, GDgeom* geom, GDstate* state) {
    (void)object;
    (void)geom;
    (void)state;
    return 1;
}

// Lines the line mode turns off (drawn because the record has nothing else to show) keep their
// own colours here.
bool GDsw_line_highlight(const GDgeom* geom, const GDstate* state) {
    return GDline_mode_of(state) != GD_LINE_OFF &&
           GDbind_edges(geom, state, GDedge_part::lines) != 0;
}

// The highlight colour points are drawn in (0 or 3 into the state's highlight colours), or -1
// when they keep their own colours, as they do when the point mode turns them off.
int GDsw_point_highlight(const GDgeom* geom, const GDstate* state) {
    if (GDpoint_mode_of(state) == GD_POINT_OFF) return -1;
    const int k = GDbind_edges(geom, state, GDedge_part::points);
    return k ? 3 * (k - 1) : -1;
}
