// The 3D primitives: points (or normal needles), disjoint lines, polylines, triangle strips and
// spheres. Each walks its geometry in batches of at most 32 vertices, takes a batch to clip
// space with the composite matrix, and sends it on by its clip masks: wholly inside to the
// rasteriser, wholly beyond one view plane nowhere, anything else to the clipper.
//
// A large strip record is drawn on the process's pool of threads in bands of rows: each batch is
// first taken to clip space once (and, on the common way, lit and set up once), in parallel over
// the batches, then every band draws, in the record's order, the batches that reach its rows
// into those rows alone. Each pixel thus receives the same fragments in the same order as on
// one thread, and the picture is the same for any number of threads.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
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

// A batch in clip space wholly inside the view, drawn (or, while the state's record prepares,
// made ready).
void draw_inside_strip_batch(GDstate* state, const float* v, const StripArrays& a, int winding,
                             int64_t start, int n, const Batch& b) {
    auto at = [start](const float* p, int per) { return p ? p + per * start : nullptr; };
    GDsw_draw_strip(state, n, v + 3 * start, b.h, at(a.normals, 3), at(a.facet_colours, 3),
                    at(a.vertex_colours, 3), at(a.facet_alphas, 1), at(a.vertex_alphas, 1),
                    at(a.tex2, 2), at(a.tex3, 3), winding);
}

// One batch of a strip record taken to clip space, routed and drawn.
void draw_strip_batch(GDstate* state, const float* v, const StripArrays& a, int winding,
                      int64_t start, int n, Batch& b) {
    const float* bv = v + 3 * start;
    auto at = [start](const float* p, int per) { return p ? p + per * start : nullptr; };
    switch (transform(state, n, bv, b, false)) {
    case Route::inside: draw_inside_strip_batch(state, v, a, winding, start, n, b); break;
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
// Bands per thread, taken by the threads as they come free, so that a thread whose band was
// quick takes another. A triangle that crosses a band's edge is walked down to the edge in the
// band below as well, so bands cost a little each.
constexpr int kBandsPerThread = 3;
// The batches of a stretch: the memory of their records (GDsw_strip_batch_bytes() each, a few
// KB, for two stretches) against a wait for the threads at the end of each.
constexpr int64_t kStretchBatches = 4096;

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
    GDsw_project_vertices(n, b.h, pts, state->width, state->height, state->depth_offset);
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        top = std::min(top, pts[i].y);
        bottom = std::max(bottom, pts[i].y);
    }
    const int32_t margin = clipped ? 1 : 0;
    *lo = top > INT32_MIN + margin ? top - margin : INT32_MIN;
    *hi = bottom < INT32_MAX - margin ? bottom + margin : INT32_MAX;
}

// What a banded record knows of one batch of the stretch being drawn.
struct BandedBatch {
    int32_t lo, hi;  // the rows it reaches; lo > hi: none
    int ntris;       // the triangles a ready batch draws
    bool ready;      // made ready (else every band it reaches draws it the whole way)
};

// The strip record in bands of rows on the pool → false when it is to be drawn on one thread
// (small, one thread, transparent triangles being collected, already a band, or no memory).
//
// The record goes in stretches of batches. Each batch of a stretch is taken to clip space once,
// on whichever thread comes to it; one wholly inside the view that takes the plain smooth way
// (the common opaque surface) is lit, projected and set up there once, into a ready record. The
// stretch's rows are then cut into bands that share its triangles out evenly, several per
// thread, and each band draws, in the record's order, the batches that reach its rows into
// those rows alone: a ready batch from its record, any other the whole way again (the clipper's
// batches at the view's edges, and the ways that are not made ready: flat, textured,
// transparent). The bands of one stretch and the making ready of the next are one loop, whose
// threads take the next band, or the next share of batches to make ready, as they come free.
bool draw_strip_banded(GDstate* state, const GDgeom& g, const float* v, const StripArrays& a,
                       int winding) {
    GDswState* sw = GDsw_priv(state);
    const int threads = kt::thread_count();
    const int H = state->height;
    if (threads < 2 || !sw || sw->collecting || sw->band_hi > 0 || sw->prepare ||
        g.nverts < kBandedMinVerts || H < 2 * kBandMinRows)
        return false;
    const int64_t nbatches = strip_batches(g.nverts);
    const int64_t stretch = std::min(nbatches, kStretchBatches);
    const size_t bytes = GDsw_strip_batch_bytes();
    // Two stretches: the one being drawn and the one being made ready.
    std::unique_ptr<unsigned char[]> store(
        new (std::nothrow) unsigned char[2 * bytes * static_cast<size_t>(stretch)]);
    // Each worker counts the triangles of the batches it made ready by their first rows; the
    // counts are summed for the band edges.
    const size_t rows = static_cast<size_t>(H) + 1;
    const size_t per_stretch = static_cast<size_t>(stretch);
    std::unique_ptr<BandedBatch[]> batches(new (std::nothrow) BandedBatch[2 * per_stretch]);
    std::unique_ptr<int64_t[]> counts(
        new (std::nothrow) int64_t[2 * rows * static_cast<size_t>(threads)]);
    std::unique_ptr<int64_t[]> weight(new (std::nothrow) int64_t[rows]);
    if (!store || !batches || !counts || !weight) return false;
    // Stretch s's room: its records, what is known of its batches, its workers' counts.
    auto record = [&](int64_t s, int64_t j) {
        return reinterpret_cast<GDswStripBatch*>(
            store.get() + bytes * (per_stretch * static_cast<size_t>(s & 1) + static_cast<size_t>(j)));
    };
    auto known = [&](int64_t s) { return batches.get() + per_stretch * static_cast<size_t>(s & 1); };
    auto counted = [&](int64_t s) {
        return counts.get() + rows * static_cast<size_t>(threads) * static_cast<size_t>(s & 1);
    };
    const int64_t nstretches = (nbatches + stretch - 1) / stretch;
    auto batches_of = [&](int64_t s) { return std::min(stretch, nbatches - s * stretch); };
    constexpr int64_t kPrepareGrain = 64;  // batches made ready at a time
    auto shares_of = [&](int64_t s) {
        return s < nstretches ? (batches_of(s) + kPrepareGrain - 1) / kPrepareGrain : 0;
    };

    // Makes share `k` of stretch s ready, on worker `worker`.
    auto prepare = [&](int64_t s, int64_t k, int worker) {
        const int64_t first = s * stretch;
        const int64_t j0 = k * kPrepareGrain, j1 = std::min(batches_of(s), j0 + kPrepareGrain);
        int64_t* own = counted(s) + rows * static_cast<size_t>(worker);
        // The thread's own copies: lighting keeps caches in the renderer's record.
        GDswState prep_sw = *sw;
        GDstate prep_state = *state;
        prep_state.priv = &prep_sw;
        Batch b;
        for (int64_t j = j0; j < j1; ++j) {
            const int64_t start = (first + j) * kStripStep;
            int n = 0;
            batch_count(g.nverts - start, &n);
            BandedBatch& bb = known(s)[j];
            GDswStripBatch* r = record(s, j);
            GDsw_strip_batch_reset(r);
            bb.ready = false;
            switch (transform(&prep_state, n, v + 3 * start, b, false)) {
            case Route::inside:
                prep_sw.prepare = r;
                draw_inside_strip_batch(&prep_state, v, a, winding, start, n, b);
                prep_sw.prepare = nullptr;
                bb.ready = GDsw_strip_batch_rows(r, &bb.lo, &bb.hi, &bb.ntris);
                if (bb.ready)
                    GDsw_strip_batch_weigh(r, own, H);
                else
                    batch_rows(&prep_state, b, n, false, &bb.lo, &bb.hi);
                break;
            // What the clipper keeps of a batch lies on its triangles, so (all w positive)
            // within the rows of its vertices too.
            case Route::clip: batch_rows(&prep_state, b, n, true, &bb.lo, &bb.hi); break;
            case Route::skip: bb.lo = INT32_MAX, bb.hi = INT32_MIN; break;
            }
        }
    };

    // Draws the batches of stretch s that reach the rows [lo, hi) into those rows.
    auto draw_band = [&](int64_t s, int lo, int hi) {
        if (lo >= hi) return;
        // The band's own copies: the renderer's record carries the band and caches of its own.
        GDswState band_sw = *sw;
        band_sw.band_lo = lo;
        band_sw.band_hi = hi;
        GDstate band_state = *state;
        band_state.priv = &band_sw;
        Batch b;
        const BandedBatch* bbs = known(s);
        for (int64_t j = 0, count = batches_of(s); j < count; ++j) {
            const BandedBatch& bb = bbs[j];
            if (bb.lo >= hi || bb.hi < lo) continue;
            if (bb.ready) {
                GDsw_strip_batch_draw(&band_state, record(s, j), lo, hi);
                continue;
            }
            const int64_t start = (s * stretch + j) * kStripStep;
            int n = 0;
            batch_count(g.nverts - start, &n);
            draw_strip_batch(&band_state, v, a, winding, start, n, b);
        }
    };

    const int nbands = std::max(1, std::min(threads * kBandsPerThread, H / kBandMinRows));
    std::vector<int> edges;
    edges.reserve(static_cast<size_t>(nbands) + 1);
    kt::ForOptions options;
    options.grain = 1;
    options.max_workers = threads;
    std::fill(counts.get(), counts.get() + rows * static_cast<size_t>(threads), 0);
    kt::parallel_for(0, shares_of(0), options,
                     [&](int64_t k0, int64_t, int worker) { prepare(0, k0, worker); });
    for (int64_t s = 0; s < nstretches; ++s) {
        // Band edges that share the stretch's triangles out evenly: those of a ready batch
        // counted at their first rows, those of any other as many as it can hold at its first.
        std::fill(weight.get(), weight.get() + rows, 0);
        int64_t total = 0;
        const int64_t* c = counted(s);
        for (int t = 0; t < threads; ++t)
            for (size_t y = 0; y < rows; ++y) weight[y] += c[rows * static_cast<size_t>(t) + y];
        const BandedBatch* bbs = known(s);
        for (int64_t j = 0, count = batches_of(s); j < count; ++j) {
            const BandedBatch& bb = bbs[j];
            if (bb.ready) {
                total += bb.ntris;
            } else if (bb.lo <= bb.hi && bb.lo != INT32_MIN) {
                weight[std::clamp(bb.lo, 0, H)] += GD_SW_BATCH;
                total += GD_SW_BATCH;
            }
        }
        edges.assign(1, 0);
        int64_t seen = 0;
        for (int y = 0; y < H && static_cast<int>(edges.size()) < nbands; ++y) {
            seen += weight[y];
            const int64_t want = total * static_cast<int64_t>(edges.size()) / nbands;
            if (seen > want && y + 1 - edges.back() >= kBandMinRows) edges.push_back(y + 1);
        }
        edges.push_back(H);
        const int64_t bands = static_cast<int64_t>(edges.size()) - 1;

        // This stretch's bands first (the longer items), then the next stretch's shares.
        std::fill(counted(s + 1), counted(s + 1) + rows * static_cast<size_t>(threads), 0);
        kt::parallel_for(0, bands + shares_of(s + 1), options, [&](int64_t i, int64_t, int worker) {
            if (i < bands)
                draw_band(s, edges[static_cast<size_t>(i)], edges[static_cast<size_t>(i) + 1]);
            else
                prepare(s + 1, i - bands, worker);
        });
    }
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

    if (!draw_strip_banded(state, g, v, a, winding)) {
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
