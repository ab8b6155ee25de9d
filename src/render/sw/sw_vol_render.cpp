// The render pass of the ray caster: one view ray per pixel (or per block of pixels with fat
// rays), set up against the volume box, clipped by the depth buffer, composited and blended into
// the frame buffer. Bands of rows run on the process's pool of threads: every ray is computed
// from its own pixel position and the shading cache starts empty for each fixed band of rows, so
// the image is the same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_camera.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_vol.h"

namespace {

constexpr const char* kRender = "VolRender";
// With fat rays one ray is cast per 4 by 4 block of pixels, and its colour, opacity and entry
// depth serve all the pixels of that block.
constexpr int kFatRaySize = 4;
constexpr int kBandRows = 8;  // rows per band; the shading cache is emptied at each band

// Counters of the latest VolRender call. Bands count on their own stacks, so this is written only
// by the thread that called VolRender.
GDvol_stats g_last_stats{};

using SetupFn = int (*)(GDvol_ray*, GDvol_context*);
using CompositeFn = int (*)(GDvol_ray*, GDvol_context*);

// Places a ray in the voxel grid for stepping from plane to plane. It clips the ray to the box,
// finds the entry face, then works out the first cell and the last plane crossed on each axis.
// With Nodes the samples are lattice points and an axis of 4 samples spans 0 to 3; without it they
// are unit cells and the axis spans 0 to 4. Returns 0 when the ray misses, and the ray is then
// only partly filled in. VolRayInit must have run first.
template <bool Nodes>
int setup(GDvol_ray* r, GDvol_context* c) {
    float entry[3], exit[3];
    for (int a = 0; a < 3; ++a) {
        const float p = r->org[a], d = r->dir[a], rr = r->rdir[a];
        const float lo = c->lo[a], hi = c->hi[a];
        // A ray parallel to this axis crosses none of its planes, so it is either inside the slab
        // for its whole length or misses. The threshold matches the one under which VolRayInit
        // replaces the reciprocal by 1e10.
        if (std::fabs(d) < 1e-7f) {
            if (!(p > -1e9f && p < 1e9f)) return 0;
            int cell = static_cast<int>(p);
            // The cast rounds towards zero, so without this step a position of -0.4 would land in
            // cell 0 and count as inside.
            if (p < 0) cell -= 1;
            if (cell < c->ilo[a] || cell > c->ihi[a] || (Nodes && cell >= c->ihi[a])) return 0;
            r->cell[a] = cell;
            r->step[a] = 0;
            r->dt[a] = 0;
            // These bounds keep a parallel axis from deciding where the ray enters or leaves.
            entry[a] = -1e10f;
            exit[a] = 1e10f;
        } else if (d > 0) {
            r->cell[a] = c->ilo[a];
            r->step[a] = 1;
            entry[a] = (lo - p) * rr;
            exit[a] = Nodes ? (hi - p) * rr : (hi - p + 1) * rr;
        } else {
            // A descending ray starts at the top index. With Nodes that index is the upper node of
            // the interval being crossed, not the lower one, and the range check further down
            // relies on this.
            r->cell[a] = c->ihi[a];
            r->step[a] = -1;
            entry[a] = Nodes ? (hi - p) * rr : (hi - p + 1) * rr;
            exit[a] = (lo - p) * rr;
        }
    }
    // The ray is inside the box from the latest entry to the earliest exit. On equal entries the
    // later axis wins.
    float t1 = std::min(exit[0], std::min(exit[1], exit[2]));
    int ea = 0;
    if (entry[1] >= entry[ea]) ea = 1;
    if (entry[2] >= entry[ea]) ea = 2;
    float t0 = entry[ea];
    // The origin already lies inside the box, so no face was crossed; -1 makes every axis go
    // through the plane search below.
    if (t0 < 0) {
        t0 = 0;
        ea = -1;
    }
    // Written as a negation so that a NaN also rejects the ray.
    if (!(t1 > t0)) return 0;
    for (int a = 0; a < 3; ++a) {
        if (a == ea) {
            r->tlast[a] = entry[a];
            continue;
        }
        if (r->step[a] == 0) {
            r->tlast[a] = 1e10f;
            continue;
        }
        // Finds the last plane crossed at or before t0 by starting ahead of the ray and walking
        // back. Descending from 2.3, index starts at 1 and moves to 2, then 3, the first plane not
        // ahead of the ray; the cell becomes 2, or upper node 3 with Nodes. Ascending from 2.3, it
        // starts at 3 and goes back to 2.
        const float pos = r->org[a] + t0 * r->dir[a];
        // Converting a float outside the range of int is undefined, so huge and NaN positions are
        // dropped before the cast.
        if (!(pos > -1e9f && pos < 1e9f)) return 0;
        int index = static_cast<int>(pos) + r->step[a];
        float param = (static_cast<float>(index) - r->org[a]) * r->rdir[a];
        const float ar = std::fabs(r->rdir[a]);
        // Two steps back are the normal maximum; the limit of four ends the loop even when
        // rounding makes a step too small to change param.
        for (int guard = 0; param > t0 && guard < 4; ++guard) {
            index -= r->step[a];
            param -= ar;
        }
        r->tlast[a] = param;
        r->cell[a] = (!Nodes && r->step[a] < 0) ? index - 1 : index;
    }
    float s;
    // The face that was entered has its normal against the ray, so a ray going up the axis gets
    // the negated light component. With no entry face the z component of the untransformed light
    // is used, and ambient is the floor in both cases.
    if (ea < 0) {
        s = c->light_z;
    } else {
        s = r->dir[ea] >= 0 ? -c->light[ea] : c->light[ea];
    }
    r->face_shade = s < c->ambient ? c->ambient : s;
    // Rounding at the box edge can leave the cell one step outside, and this check has to come
    // before the data pointer is formed. With Nodes both ends of the interval must exist: for n =
    // 4 a descending index may be 1 to 3, any other 0 to 2.
    for (int a = 0; a < 3; ++a) {
        const int i = r->cell[a], n = c->dim[a];
        if constexpr (Nodes) {
            const bool ok = r->step[a] < 0 ? (i >= 1 && i <= n - 1) : (i >= 0 && i <= n - 2);
            if (!ok) return 0;
        } else {
            if (i < 0 || i > n - 1) return 0;
        }
    }
    const int64_t incs[3] = {1, c->nx, c->nxy};
    for (int a = 0; a < 3; ++a) {
        // A parallel axis has a step of 0 in t, so adding it to its tlast of 1e10 leaves that
        // axis's next crossing out of reach.
        r->dt[a] = r->step[a] != 0 ? std::fabs(r->rdir[a]) : 0.0f;
        r->tstep[a] = r->dt[a];
        // Increments count voxels, not bytes; only the pointer below is scaled by the sample size.
        r->inc[a] = static_cast<int>(r->step[a] < 0 ? -incs[a] : incs[a]);
        r->frac[a] = (Nodes && r->step[a] != 0) ? std::fabs(r->dir[a]) - 1e-8f : 0.0f;
    }
    const int64_t voxel = (static_cast<int64_t>(r->cell[2]) * c->ny + r->cell[1]) * c->nx + r->cell[0];
    r->ptr = c->data + voxel * c->esize;
    r->t0 = t0;
    r->t1 = t1;
    return 1;
}

// What every ray of a pass shares besides the context.
struct Pass {
    GDstate* state;
    GDswState* sw;
    int W, H;
    bool persp;
    // Maps screen space back to voxel space with row vectors: rows 0 to 2 go with x, y and z, row
    // 3 is the constant.
    float q[4][4];
    // Reciprocals of the homogeneous w at z = 1 and at z = -1, where rays start and end. Both are
    // 1 without perspective.
    float a, b;
    SetupFn setup;
    CompositeFn composite;
    int algo;
    int norm;
    bool depth_range;  // algorithm 3 with a computed near/far range
    float znear, zfar;
    // Weights of the old pixel and of the ray colour for a transparent object. wb includes the
    // division by 255, so it applies to raw channel values.
    float wb, wo;
    bool sfp;
};

// Turns screen z into distance along a ray of length L: z = 1 gives 0 and z = -1 gives L. Under
// perspective the relation is not linear: with a = 1, b = 2 and L = 9, z = 0 gives 9 * 1 / 3 = 3
// rather than 4.5. A zero denominator yields a distance beyond any volume.
float t_of_z(const Pass& ps, float L, float z) {
    if (!ps.persp) return (1 - z) * L * 0.5f;
    const float den = z * (ps.b - ps.a) + ps.a + ps.b;
    return den != 0 ? (1 - z) * L * ps.a / den : 1e10f;
}

// Inverse of t_of_z. With a = 1, b = 2, L = 9 and t = 3 the numerator is 1 - 3 * 3 / 9 = 0, which
// gives back z = 0. A zero denominator falls back to the farthest depth.
float z_of_t(const Pass& ps, float L, float t) {
    if (!ps.persp) return 1 - 2 * t / L;
    const float den = ps.a + (ps.b - ps.a) * t / L;
    return den != 0 ? (ps.a - (ps.a + ps.b) * t / L) / den : -1.0f;
}

// Maps z from -1..1 to 0..65534, larger meaning nearer, so 0 becomes 32767. Values out of range
// are clamped and NaN becomes 0. Readers of the depth buffer undo it with level / 32767 - 1.
uint16_t depth_value(float z) {
    float v = (z + 1) * 32767.0f;
    if (!(v > 0)) return 0;
    if (v > 65534.0f) return 65534;
    return static_cast<uint16_t>(v);
}

// The ray of column i, ray row j: origin and direction straight from the pixel position.
bool make_ray(const Pass& ps, float i, float j, GDvol_ray* r, float* L) {
    // Column 0 maps to -1 and column W / 2 to 0. Ray rows count upwards from the bottom, so
    // callers turn j into frame buffer row H - 1 - j.
    const float x = -1 + 2 * i / static_cast<float>(ps.W);
    const float y = -1 + 2 * j / static_cast<float>(ps.H);
    float P[4], D[3];
    for (int k = 0; k < 4; ++k) P[k] = ps.q[3][k] + x * ps.q[0][k] + y * ps.q[1][k];
    for (int k = 0; k < 3; ++k) {
        // The ray starts at the point with z = 1 and D reaches to the one with z = -1, each
        // divided by its w. L is therefore the full near to far distance in voxel units, the scale
        // that t_of_z and z_of_t need.
        r->org[k] = ps.a * (P[k] + ps.q[2][k]);
        D[k] = ps.b * (P[k] - ps.q[2][k]) - r->org[k];
    }
    *L = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    return VolRayInit(r, D) == 1;
}

// Near and far parameters of algorithm 3 for a ray of length L.
void near_far(const Pass& ps, GDvol_ray* r, float L) {
    // For other algorithms and for norm 2 the ray's tnear and tfar are left as they were.
    if (ps.depth_range) {
        r->tnear = t_of_z(ps, L, ps.znear);
        r->tfar = t_of_z(ps, L, ps.zfar);
    }
}

// One ray through pixel (i, ray row j) with the depth test and blend. → whether it blended.
bool cast_pixel(const Pass& ps, GDvol_context* c, int i, int j) {
    GDvol_ray* r = c->ray;
    float L;
    if (!make_ray(ps, static_cast<float>(i), static_cast<float>(j), r, &L)) return false;
    near_far(ps, r, L);
    r->depth_norm = ps.algo == 3 && ps.norm == 2 ? 1 : 0;
    if (!ps.setup(r, c)) return false;
    const size_t at = static_cast<size_t>(ps.H - 1 - j) * ps.W + i;
    // The stored depth is converted to a distance along this very ray, so it can be compared with
    // t0 and t1.
    const float z = static_cast<float>(GDsw_level_of(ps.sw->depth[at])) / 32767.0f - 1;
    const float tz = t_of_z(ps, L, z);
    if (!(r->t0 < tz)) return false;
    // Stops the ray at the geometry already drawn, so samples behind it add nothing to the colour.
    r->t1 = std::min(r->t1, tz);
    if (c->stats) ++c->stats->rays;
    if (ps.composite(r, c) != 1 || !(r->a > 0.01f)) return false;
    // Depth is written only when the blend reports an opaque result. It comes from t0 as it stands
    // after compositing.
    if (VolBlendPixel(r, &ps.sw->frame[at], ps.state, ps.wb, ps.wo) == 1)
        ps.sw->depth[at] = GDsw_level_stored(depth_value(z_of_t(ps, L, r->t0)));
    return true;
}

// Runs band(worker context, first row, end row) over bands of rows on the pool, the calling
// thread among its workers; the calling thread alone checks progress every `every` rows.
// → 1 when the user stopped the pass.
template <class Band>
int run_bands(const GDvol_context& base, int rows, int every, int percent_rows, Band band,
              GDvol_stats* total) {
    const int nworkers = kt::thread_count();
    std::vector<GDvol_stats> stats(static_cast<size_t>(nworkers));
    // One shading cache per worker, picked by worker index, so workers never share slots.
    std::vector<GDvol_shade_slot> shades(static_cast<size_t>(nworkers) * GD_VOL_SHADE_SLOTS);
    kt::ForOptions options;
    options.grain = kBandRows;
    options.max_workers = nworkers;
    options.check_every = every;
    options.percent_of = percent_rows;
    const kt::ForResult result =
        kt::parallel_for(0, rows, options, [&](int64_t r0, int64_t r1, int w) {
            // Each band works on its own copy of the context. Its ray, cache and counters can then
            // be redirected without touching the copies of other bands, while the tables and voxel
            // data stay shared.
            GDvol_context c = base;
            GDvol_ray ray{};
            c.ray = &ray;
            c.shade = &shades[static_cast<size_t>(w) * GD_VOL_SHADE_SLOTS];
            // Counters on this band's stack: neighbouring workers' counters would share a line.
            GDvol_stats mine{};
            c.stats = &mine;
            VolEmptyShadeCache(c.shade);
            band(&c, static_cast<int>(r0), static_cast<int>(r1));
            GDvol_stats& to = stats[static_cast<size_t>(w)];
            to.rays += mine.rays;
            to.rays_skipped += mine.rays_skipped;
            to.cells += mine.cells;
        });
    // The counters are added up once parallel_for has returned, so no lock is needed.
    for (const auto& s : stats) {
        total->rays += s.rays;
        total->rays_skipped += s.rays_skipped;
        total->cells += s.cells;
    }
    return result == kt::ForResult::kStopped ? 1 : 0;
}

void mark_volflag() {
    const OMobj_id cm = OMfind_str_subobj(OMinst_obj, "para_app.cntl.calc_manager", 0);
    if (!OMis_null_obj(cm)) OMset_name_int_val(cm, OMstr_to_name("volflag"), 1);
}

}  // namespace

// Normalises d, which may have any length, and stores the reciprocals that setup divides by. A
// zero, tiny, infinite or NaN direction returns 0 and leaves the ray untouched. For d = (0, 3, 4)
// dir is (0, 0.6, 0.8) and rdir is about (1e10, 1.67, 1.25).
int VolRayInit(GDvol_ray* r, const float* d) {
    const float l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(l2 > 1e-30f) || !std::isfinite(l2)) return 0;
    const float inv = 1.0f / std::sqrt(l2);
    for (int k = 0; k < 3; ++k) {
        r->dir[k] = d[k] * inv;
        r->dcopy[k] = r->dir[k];
        r->rdir[k] = std::fabs(r->dir[k]) < 1e-7f ? 1e10f : 1.0f / r->dir[k];
        // This is the signed value; setup replaces it by the absolute one.
        r->tstep[k] = r->rdir[k];
    }
    return 1;
}

// For compositors that treat a voxel as a cell of constant value; n samples make n cells.
int VolRaySetupCells(GDvol_ray* r, GDvol_context* c) { return setup<false>(r, c); }
// For the trilinear compositors, which interpolate between neighbouring samples; n samples make n
// - 1 intervals.
int VolRaySetupNodes(GDvol_ray* r, GDvol_context* c) { return setup<true>(r, c); }

// Mixes the ray's colour into a pixel and returns 1 when the caller must also write depth, which
// happens only in blend mode 0 for an opaque ray on an object that is not transparent. Mode 1 adds
// the colour to the pixel, and modes other than 0 and 1 overwrite it.
int VolBlendPixel(GDvol_ray* ray, uint32_t* pixel, GDstate* state, float wb, float wo) {
    float c[3] = {ray->r, ray->g, ray->b};
    const uint32_t px = *pixel;
    const float old[3] = {static_cast<float>((px >> 8) & 255u), static_cast<float>((px >> 16) & 255u),
                          static_cast<float>((px >> 24) & 255u)};
    int write = 0;
    const bool transparent = state->transparent != 0;
    if (state->blend_mode == 1) {
        for (int k = 0; k < 3; ++k) c[k] += old[k] / 255.0f;
    } else if (state->blend_mode == 0) {
        // The ray colour is taken as already multiplied by its opacity, so only the old pixel is
        // scaled by 1 - a. With a = 0.75, colour 0.5 and old value 204 the result is 0.5 + 204 *
        // 0.25 / 255 = 0.7, stored as 179.
        if (ray->a < 1) {
            const float f = (1 - ray->a) / 255.0f;
            for (int k = 0; k < 3; ++k)
                c[k] = transparent ? old[k] * f * state->transparency + wo * c[k] : c[k] + old[k] * f;
        } else if (!transparent) {
            write = 1;
        } else {
            for (int k = 0; k < 3; ++k) c[k] = old[k] * wb + wo * c[k];
        }
    }
    uint32_t b[3];
    // NaN and negative values become 0 and values above 1 become 255. The factor 255.99 lets
    // exactly 1.0 reach 255 without spilling into the next channel.
    for (int k = 0; k < 3; ++k)
        b[k] = !(c[k] >= 0) ? 0u : c[k] > 1 ? 255u : static_cast<uint32_t>(c[k] * 255.99f);
    // Bits 0 to 7 stay zero: the frame buffer carries no alpha.
    *pixel = (b[0] << 8) | (b[1] << 16) | (b[2] << 24);
    return write;
}

// Gives zeros when the last pass returned before casting rays, and partial counts when it was
// stopped.
GDvol_stats GDvol_last_stats() { return g_last_stats; }

// Draws the volume and returns 1 only when the user stopped it. A 0 means either a finished image
// or that nothing could be drawn, so callers cannot tell these apart from the result.
int VolRender(GDvol_cache* cache, GDgeom* geom, GDstate* state, int kind) {
    g_last_stats = GDvol_stats{};
    GDswState* sw = GDsw_priv(state);
    const int W = state ? state->width : 0, H = state ? state->height : 0;
    // The pixel count is compared in 64 bits with the size of the buffers, since a state larger
    // than its frame buffer would make the bands write past the end.
    if (!sw || !sw->frame || !sw->depth || W < 1 || H < 1 ||
        static_cast<int64_t>(W) * H > static_cast<int64_t>(sw->fb_count))
        return 0;

    Pass ps{};
    ps.state = state;
    ps.sw = sw;
    ps.W = W;
    ps.H = H;
    ps.persp = state->camera && state->camera->perspec != 0;
    if (state->transparent) {
        ps.wb = state->transparency * 0.003921569f;
        ps.wo = 1 - state->transparency;
    } else {
        ps.wb = 0;
        ps.wo = 1;
    }
    ps.algo = state->ray_algo;
    ps.norm = state->ray_norm;
    bool trilinear = false;
    // The setup function and the compositor must agree on cells or nodes, because they share the
    // meaning of the cell index and the data pointer.
    switch (ps.algo) {
        case 1: ps.setup = VolRaySetupCells, ps.composite = VolCompositeAverage; break;
        case 2: ps.setup = VolRaySetupCells, ps.composite = VolCompositeMIP; break;
        case 3: ps.setup = VolRaySetupCells, ps.composite = VolCompositeMaxDepth; break;
        case 4: ps.setup = VolRaySetupCells, ps.composite = VolCompositeSFP, ps.sfp = true; break;
        default:
            if (state->vox_interp) {
                trilinear = true;
                ps.setup = VolRaySetupNodes;
                ps.composite = kind == GD_VOL_U8 ? VolCompositeTrilinear : VolCompositeTrilinear16;
            } else {
                ps.setup = VolRaySetupCells;
                ps.composite = GDsurf_mode_of(state) == GD_SURF_UNLIT ? VolCompositeNearestFlat
                                                                      : VolCompositeNearest;
            }
    }
    // Interpolation spans one interval fewer than there are samples, so the extent is divided
    // differently. An axis of 64 samples and extent 2 has 32 voxels per unit as cells and 31.5 as
    // nodes.
    const int o = trilinear ? -1 : 0;

    GDvol_context c{};
    c.data = static_cast<const uint8_t*>(geom->data.data);
    c.kind = kind;
    c.ntable = GDvol_table_size(kind);
    c.esize = kind == GD_VOL_U8 ? 1 : 2;
    for (int a = 0; a < 3; ++a) c.dim[a] = static_cast<int>(geom->dims[a]);
    c.nx = c.dim[0];
    c.ny = c.dim[1];
    c.nz = c.dim[2];
    c.nxy = c.nx * c.ny;
    // Number of blocks of 4 voxels along the axis, rounded up: 65 voxels need 17 blocks.
    c.nbx = (c.nx + 3) / 4;
    c.nby = (c.ny + 3) / 4;
    c.nbz = (c.nz + 3) / 4;
    for (int a = 0; a < 3; ++a) {
        c.lo[a] = 0;
        // The last index, not the outer edge; setup adds 1 when it works on cells.
        c.hi[a] = static_cast<float>(c.dim[a] - 1);
        c.ilo[a] = 0;
        c.ihi[a] = c.dim[a] - 1;
    }
    const float* corners = static_cast<const float*>(geom->verts.data);
    float scale[3], smax = 0;
    for (int a = 0; a < 3; ++a) {
        const float ext = corners[3 + a] - corners[a];
        // A flat or non-finite axis would make the scale infinite or NaN. A negative extent is
        // accepted, as the scale uses its absolute value.
        if (!(std::fabs(ext) > 0) || !std::isfinite(ext)) {
            ERRerror(kRender, 1, ERR_ERROR, "%s: volume has no extent along an axis", geom->name);
            return 0;
        }
        scale[a] = std::fabs(static_cast<float>(c.dim[a] + o) / ext);
        smax = std::max(smax, scale[a]);
    }
    // Only the ratio between the axes is kept: scales of 32, 32 and 16 become 1, 1 and 0.5.
    for (int a = 0; a < 3; ++a) c.gscale[a] = scale[a] / smax;
    c.ambient = state->material[0];
    c.alpha = cache->alpha;
    c.red = cache->red;
    c.green = cache->green;
    c.blue = cache->blue;
    c.init_opacity = 0;
    c.minmax = cache->minmax;
    c.empty = cache->empty;
    c.mask = cache->mask;
    c.coarse = cache->coarse;
    c.ncx = GDvol_coarse_cells(c.nx);
    c.ncy = GDvol_coarse_cells(c.ny);
    c.ncz = GDvol_coarse_cells(c.nz);
    c.surface_flat = GDsurf_mode_of(state) == GD_SURF_UNLIT;
    // Builds the sum tables when they are absent or the object's GD_CACHE_DMAP flag is set. This
    // has to happen before the table pointers are copied into the context below.
    if (trilinear) {
        const bool absent = kind == GD_VOL_U8 ? !cache->sumf[0] : !cache->sumd[0];
        if (absent || (state->object && (state->object->cache_inval & GD_CACHE_DMAP)))
            if (VolInitSumTables(cache, kind) != 0) return 0;
    }
    for (int k = 0; k < GD_VOL_NSUMS; ++k) {
        c.sumf[k] = cache->sumf[k];
        c.sumd[k] = cache->sumd[k];
    }
    c.sfp_absorb = state->sfp_absorb;
    c.sfp_emit = state->sfp_emit;
    c.light_z = cache->light[2];

    // Voxel space to screen and back.
    float v2o[4][4] = {};
    // Unlike scale, this keeps the sign of the extent, so a volume with swapped corners is
    // mirrored correctly. The translation sits in row 3, as for row vectors.
    for (int a = 0; a < 3; ++a) {
        v2o[a][a] = (corners[3 + a] - corners[a]) / static_cast<float>(c.dim[a] + o);
        v2o[3][a] = corners[a];
    }
    v2o[3][3] = 1;
    float v2s[4][4];
    MATmat4_multiply(v2o, cache->xform.comp, v2s);
    if (MATmat4_inverse(ps.q, v2s) != 1) return 0;
    for (int a = 0; a < 3; ++a)
        c.light[a] = cache->xform.normal[a][0] * cache->light[0] + cache->xform.normal[a][1] * cache->light[1] +
                     cache->xform.normal[a][2] * cache->light[2];

    if (ps.persp) {
        // A zero w would put the start or the end of the rays at infinity, so nothing is drawn.
        const float den_a = ps.q[3][3] + ps.q[2][3], den_b = ps.q[3][3] - ps.q[2][3];
        if (den_a == 0 || den_b == 0) return 0;
        ps.a = 1 / den_a;
        ps.b = 1 / den_b;
    } else {
        ps.a = ps.b = 1;
    }

    int stop = 0;
    OMstatus_check(1, "Volume Renderer", &stop);
    if (stop) return 1;

    if (ps.algo == 3 && ps.norm != 2) {
        ps.depth_range = true;
        // Screen z of a point in voxel space. Larger is nearer, which is why znear takes the
        // maximum below and zfar the minimum.
        auto zof = [&](float x, float y, float z) {
            float h[4];
            for (int k = 0; k < 4; ++k) h[k] = x * v2s[0][k] + y * v2s[1][k] + z * v2s[2][k] + v2s[3][k];
            return h[3] != 0 ? h[2] / h[3] : h[2];
        };
        if (ps.norm == 1) {
            ps.znear = -1e30f;
            ps.zfar = 1e30f;
            // The bits of k pick the corner: k = 5 is (nx, 0, nz). The range fits the box tightly
            // and changes as the volume turns.
            for (int k = 0; k < 8; ++k) {
                const float z = zof(k & 1 ? c.nx : 0, k & 2 ? c.ny : 0, k & 4 ? c.nz : 0);
                ps.znear = std::max(ps.znear, z);
                ps.zfar = std::min(ps.zfar, z);
            }
        } else {
            // Uses the sphere around the box instead, whose radius is half the diagonal. The two
            // points lie on it along the voxel direction of increasing z, so the span does not
            // depend on how the box is turned.
            const float cx = c.nx * 0.5f, cy = c.ny * 0.5f, cz = c.nz * 0.5f;
            const float rad = 0.5f * std::sqrt(static_cast<float>(c.nx) * c.nx + static_cast<float>(c.ny) * c.ny +
                                               static_cast<float>(c.nz) * c.nz);
            float u[3] = {ps.q[2][0], ps.q[2][1], ps.q[2][2]};
            const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (float& e : u) e = ul > 0 ? e / ul : 0;
            ps.znear = zof(cx + rad * u[0], cy + rad * u[1], cz + rad * u[2]);
            ps.zfar = zof(cx - rad * u[0], cy - rad * u[1], cz - rad * u[2]);
        }
    }

    // Declared at this level because the context keeps a raw pointer into it until the pass ends.
    std::vector<uint8_t> sfp;
    if (ps.sfp) {
        const size_t nvox = static_cast<size_t>(c.nxy) * static_cast<size_t>(c.nz);
        if (!kt::alloc_retry("[VolRender]: Couldn't alloc SFP illumination volume.", [&] {
                try {
                    sfp.resize(nvox);
                    return true;
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }))
            return 0;
        c.sfp = sfp.data();
        // Has to finish before the bands start, since they copy the context and its pointer to
        // this volume.
        VolSFPIlluminate(&c);
    }

    std::atomic<int> blended{0};
    GDvol_stats total{};
    int result = 0;
    if (!state->fat_ray) {
        result = run_bands(
            c, H, 64, H,
            [&](GDvol_context* wc, int r0, int r1) {
                // Collected locally so that the shared flag is touched at most once per band.
                // Relaxed order is enough, as the flag is read only after the pool has finished.
                int any = 0;
                for (int j = r0; j < r1; ++j)
                    for (int i = 0; i < W; ++i) any |= cast_pixel(ps, wc, i, j) ? 1 : 0;
                if (any) blended.store(1, std::memory_order_relaxed);
            },
            &total);
    } else {
        const int F = kFatRaySize;
        static_assert(kFatRaySize == 2 || kFatRaySize == 4, "fat ray size must be 2 or 4");
        const int shift = F == 4 ? 2 : 1;
        // Counts of blocks, rounded up, plus one more: W = 10 gives 13 >> 2 = 3, then 4 columns.
        const int cols = ((W + 3) >> shift) + 1, rows = ((H + 3) >> shift) + 1;
        std::vector<float> fat;
        if (!kt::alloc_retry("[VolRender]: Couldn't allocate Fat Ray buffer", [&] {
                try {
                    // Five floats per block: red, green, blue, opacity and entry distance.
                    fat.assign(static_cast<size_t>(cols) * rows * 5, 0.0f);
                    return true;
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }))
            return 0;
        result = run_bands(
            c, rows, 16, (H + F - 1) / F,
            [&](GDvol_context* wc, int r0, int r1) {
                GDvol_ray* r = wc->ray;
                for (int fj = r0; fj < r1; ++fj)
                    for (int fi = 0; fi < cols; ++fi) {
                        float* out = &fat[(static_cast<size_t>(fj) * cols + fi) * 5];
                        // Marks the block as empty until its ray has composited something; the
                        // pixel loop skips blocks that still hold this value.
                        out[4] = 1e10f;
                        float L;
                        if (!make_ray(ps, static_cast<float>(fi * F), static_cast<float>(fj * F), r, &L)) continue;
                        near_far(ps, r, L);
                        r->depth_norm = ps.algo == 3 && ps.norm == 2 ? 1 : 0;
                        if (!ps.setup(r, wc)) continue;
                        if (wc->stats) ++wc->stats->rays;
                        if (ps.composite(r, wc) != 1 || !(r->a > 0.01f)) continue;
                        out[0] = r->r;
                        out[1] = r->g;
                        out[2] = r->b;
                        out[3] = r->a;
                        out[4] = r->t0;
                    }
            },
            &total);
        // The first phase writes only to the block buffer, so a stopped fat ray pass leaves the
        // frame buffer unchanged.
        if (result == 0) {
            // Every pixel takes its block's fat ray, each with its own depth test.
            GDvol_ray centre{};
            float Lc = 1;
            if (!make_ray(ps, static_cast<float>((cols / 2) * F), static_cast<float>((rows / 2) * F), &centre, &Lc))
                Lc = 1;
            // Parallel rays all have the same length, so the one of pixel 0 serves for every
            // pixel. Under perspective the length of the centre ray is used throughout. make_ray
            // sets the length even when it returns false.
            if (!ps.persp) {
                GDvol_ray any{};
                make_ray(ps, 0, 0, &any, &Lc);
            }
            GDvol_ray r{};
            for (int j = 0; j < H; ++j)
                for (int i = 0; i < W; ++i) {
                    const float* f = &fat[(static_cast<size_t>(j / F) * cols + i / F) * 5];
                    if (!(f[4] < 1e10f)) continue;
                    const size_t at = static_cast<size_t>(H - 1 - j) * W + i;
                    const float tz = t_of_z(
                        ps, Lc, static_cast<float>(GDsw_level_of(sw->depth[at])) / 32767.0f - 1);
                    // The block's ray was composited without clipping by the depth buffer, so here
                    // a pixel takes its whole colour or nothing.
                    if (!(f[4] < tz) || !(f[3] > 0.01f)) continue;
                    r.r = f[0];
                    r.g = f[1];
                    r.b = f[2];
                    r.a = f[3];
                    r.t0 = f[4];
                    blended.store(1, std::memory_order_relaxed);
                    if (VolBlendPixel(&r, &sw->frame[at], state, ps.wb, ps.wo) == 1)
                        sw->depth[at] = GDsw_level_stored(depth_value(z_of_t(ps, Lc, f[4])));
                }
        }
    }
    g_last_stats = total;
    // Runs on the calling thread after the pool is done, also for a stopped pass if some pixel was
    // blended.
    if (blended.load()) mark_volflag();
    return result;
}
