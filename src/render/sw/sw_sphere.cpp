// Spheres as lit, Z-buffered discs: one Bresenham circle walk over the rows, and for every row a
// second walk in the plane of column offset and depth offset, so that each pixel knows its
// offsets from the centre and how far the surface bulges towards the viewer there.
#include <cmath>
#include <cstring>

#include "platform/base/mat.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_internal.h"
#include "src/render/sw/sw_raster.h"

namespace {

// Radii beyond this many pixels are held there: the walk costs rows x radius.
constexpr int32_t kMaxRadius = 1 << 16;

struct SphereParams {
    GDstate* state;
    GDswState* sw;
    int W, H;
    bool lighting;
    bool specular;
    float spec_scale;
    // Per directional light the half vector between it and the viewer: the highlight is that
    // of the fixed-function lighting (and of the renderer's faces), where a reflected ray seen
    // along the view would make it a quarter the size for the same exponent.
    float half[GD_STATE_LIGHTS][3];
    float ambient[3];
    float kd;
    bool transparent;
    int32_t wd, ws;
};

struct Sphere {
    const SphereParams* p;
    int32_t cx, cy, r, s;
    int32_t c[3];
    int32_t amb[3];
    float inv_r;
    int32_t left, right, top, bottom;  // rooms
};

void shade(const Sphere& sp, float dx, float dy, float h, int32_t out[3]) {
    const SphereParams& p = *sp.p;
    const float(*rot)[4] = p.sw->camera.rotation;
    float n[3];
    for (int k = 0; k < 3; ++k) n[k] = dx * rot[0][k] + dy * rot[1][k] + h * rot[2][k];
    if (p.specular && dx != 0 && dy != 0) {
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0)
            for (float& v : n) v /= len;
    } else {
        for (float& v : n) v *= sp.inv_r;
    }
    for (int k = 0; k < 3; ++k) out[k] = sp.amb[k];
    const float* S = p.state->specular_color;
    int nl = p.sw->ndir_lights;
    if (nl > GD_STATE_LIGHTS) nl = GD_STATE_LIGHTS;
    for (int l = 0; l < nl; ++l) {
        const GDstate_light* light = p.sw->dir_lights[l];
        if (!light) continue;
        const float* D = light->direction;
        const float* L = light->color;
        float e = n[0] * D[0] + n[1] * D[1] + n[2] * D[2];
        float a = e > 0 ? e : 0.0f;
        for (int k = 0; k < 3; ++k)
            out[k] = GDsw_trunc_int(static_cast<float>(out[k]) +
                                    L[k] * static_cast<float>(sp.c[k]) * (p.kd * a));
        if (p.specular && e >= 0) {
            const float* H = p.half[l];
            const float rho = n[0] * H[0] + n[1] * H[1] + n[2] * H[2];
            int32_t idx = GDsw_trunc_int((rho > 0 ? rho : 0.0f) * 256.0f);
            if (idx > 255) idx = 255;
            float power = p.spec_scale * p.sw->spec_table[idx];
            for (int k = 0; k < 3; ++k)
                out[k] = GDsw_trunc_int(static_cast<float>(out[k]) + L[k] * S[k] * power);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (out[k] > 255) out[k] = 255;
}

// The up to four mirrored pixels of offsets (dx, dy) (dy counts upwards on the screen).
void plot4(const Sphere& sp, int32_t dx, int32_t dy, int32_t h, int64_t z) {
    const SphereParams& p = *sp.p;
    uint32_t v = GDsw_depth_clamp((z + 128) >> 8);
    // (cx + dx, cy - dy), (cx - dx, cy - dy), (cx + dx, cy + dy), (cx - dx, cy + dy); an offset
    // of 0 leaves out the mirror images that coincide.
    static constexpr int32_t kSx[4] = {1, -1, 1, -1};
    static constexpr int32_t kSy[4] = {1, 1, -1, -1};
    static constexpr int kBoth[4] = {0, 1, 2, 3}, kColumn[2] = {0, 2}, kRow[2] = {0, 1};
    const int* list = kBoth;
    int count = 4;
    if (dx == 0 && dy == 0) {
        count = 1;
    } else if (dx == 0) {
        list = kColumn, count = 2;
    } else if (dy == 0) {
        list = kRow, count = 2;
    }
    for (int i = 0; i < count; ++i) {
        int32_t sx = kSx[list[i]], sy = kSy[list[i]];
        if (dx > (sx > 0 ? sp.right : sp.left)) continue;
        if (dy > (sy > 0 ? sp.top : sp.bottom)) continue;
        int32_t x = sp.cx + sx * dx, y = sp.cy - sy * dy;
        if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(p.W) ||
            static_cast<uint32_t>(y) >= static_cast<uint32_t>(p.H))
            continue;
        size_t at = static_cast<size_t>(y) * p.W + x;
        if (!GDsw_level_passes(v, p.sw->depth[at])) continue;
        int32_t col[3];
        if (p.lighting)
            shade(sp, static_cast<float>(sx * dx), static_cast<float>(sy * dy),
                  static_cast<float>(h), col);
        else
            std::memcpy(col, sp.c, sizeof col);
        uint32_t* f = p.sw->frame + at;
        if (p.transparent) {
            uint32_t old = *f;
            *f = GDsw_pack((int32_t((old >> 8) & 255) * p.wd + col[0] * p.ws) >> 12,
                           (int32_t((old >> 16) & 255) * p.wd + col[1] * p.ws) >> 12,
                           (int32_t((old >> 24) & 255) * p.wd + col[2] * p.ws) >> 12);
        } else {
            p.sw->depth[at] = GDsw_level_stored(v);
            *f = GDsw_pack(col[0], col[1], col[2]);
        }
    }
}

// The row pair at offset y with half-width w: a walk over the circle of radius w in the plane
// of column offset and depth offset.
void row_pair(const Sphere& sp, int32_t cz, int32_t y, int32_t w) {
    if (y > sp.top && y > sp.bottom) return;
    int64_t n = w, h = 0, J = 2 - 2 * int64_t(w);
    int64_t z = int64_t(cz) * 256;
    int64_t zstep = int64_t(sp.s) * 256;
    while (n >= 0) {
        if (J < 0 && 2 * J + 2 * n - 1 < 0) {
            ++h;
            z += zstep;
            J += 2 * h + 1;
        } else if (J <= 0 || 2 * J - 2 * h - 1 < 0) {
            plot4(sp, static_cast<int32_t>(n), y, static_cast<int32_t>(h), z);
            ++h;
            z += zstep;
            --n;
            J += 2 * h - 2 * n + 2;
        } else {
            plot4(sp, static_cast<int32_t>(n), y, static_cast<int32_t>(h), z);
            --n;
            J += -2 * n + 1;
        }
    }
}

void draw_one(const SphereParams& p, const GDswPoint& c, const GDswSphereSize& size,
              const int32_t* colour) {
    if (size.radius < 0) return;
    Sphere sp;
    sp.p = &p;
    sp.cx = c.x, sp.cy = c.y;
    sp.r = size.radius > kMaxRadius ? kMaxRadius : size.radius;
    sp.s = size.depth_step;
    for (int k = 0; k < 3; ++k) {
        sp.c[k] = colour[k];
        sp.amb[k] = GDsw_trunc_int(static_cast<float>(colour[k]) * p.ambient[k]);
    }
    sp.inv_r = sp.r ? 1.0f / static_cast<float>(sp.r) : 1.0f;
    auto room = [&](int64_t v) { return static_cast<int32_t>(v < sp.r ? v : sp.r); };
    sp.left = room(c.x);
    sp.right = room(int64_t(p.W) - c.x - 1);
    sp.top = room(c.y);
    sp.bottom = room(int64_t(p.H) - c.y - 1);
    if (sp.left < 0 && sp.right < 0) return;
    if (sp.top < 0 && sp.bottom < 0) return;
    int64_t x = 0, y = sp.r, d = 2 - 2 * int64_t(sp.r);
    while (y >= 0) {
        if (d < 0 && 2 * d + 2 * y - 1 < 0) {
            ++x;
            d += 2 * x + 1;
        } else if (d <= 0 || 2 * d - 2 * x - 1 < 0) {
            row_pair(sp, c.z, static_cast<int32_t>(y), static_cast<int32_t>(x));
            ++x;
            --y;
            d += 2 * x - 2 * y + 2;
        } else {
            row_pair(sp, c.z, static_cast<int32_t>(y), static_cast<int32_t>(x));
            --y;
            d += -2 * y + 1;
        }
    }
}

bool sphere_params(GDstate* state, SphereParams* p) {
    GDswState* sw = GDsw_priv(state);
    if (!sw || !sw->frame || !sw->depth || state->width <= 0 || state->height <= 0 ||
        int64_t(state->width) * state->height > sw->fb_count)
        return false;
    p->state = state;
    p->sw = sw;
    p->W = state->width;
    p->H = state->height;
    p->lighting = GDsurf_mode_of(state) != GD_SURF_UNLIT;
    p->specular = false;
    p->spec_scale = 0;
    if (p->lighting) {
        GDsw_collect_dir_lights(state);
        if (state->material[2] > 0.001f) {
            if (state->material[3] != sw->spec_exponent) GDsw_specular_table(state);
            p->specular = true;
            p->spec_scale = static_cast<float>(GDsw_trunc_int(state->material[2] * 255.0f));
            const float* V = sw->camera.view_dir;
            const int nl = sw->ndir_lights < GD_STATE_LIGHTS ? sw->ndir_lights : GD_STATE_LIGHTS;
            for (int l = 0; l < nl; ++l) {
                const float* D = sw->dir_lights[l] ? sw->dir_lights[l]->direction : V;
                float h[3] = {V[0] + D[0], V[1] + D[1], V[2] + D[2]};
                MATnormalize_vecs(1, h);
                for (int k = 0; k < 3; ++k) p->half[l][k] = h[k];
            }
        }
    }
    for (int k = 0; k < 3; ++k) p->ambient[k] = state->material[0] * sw->ambient[k];
    p->kd = state->material[1];
    p->transparent = state->transparent != 0;
    float t = state->transparency;
    t = t > 0 ? (t < 1 ? t : 1.0f) : 0.0f;
    p->wd = static_cast<int32_t>(t * 4096.0f);
    p->ws = static_cast<int32_t>((1.0f - t) * 4096.0f);
    return true;
}

// A sphere's integer colour: a channel of 256 or more, or below 0, ends at 255.
void sphere_colour(const float* c, int32_t out[3]) {
    for (int k = 0; k < 3; ++k) {
        int32_t v = GDsw_trunc_int(c[k] * 256.0f);
        out[k] = (v < 0 || v > 255) ? 255 : v;
    }
}

void draw_batch(GDstate* state, int n, const float* hcentres, const GDswSphereSize* sizes,
                const float* colours, const uint32_t* masks, int nmasks) {
    SphereParams p;
    if (!sphere_params(state, &p)) return;
    GDswPoint pts[GD_SW_BATCH];
    GDsw_project_vertices(n, hcentres, pts, p.W, p.H, state->depth_offset);
    float base[3 * GD_SW_BATCH];
    const float* c = colours;
    if (!c) {
        GDsw_fill_current_colour(state, n, base);
        c = base;
    }
    float cued[3 * GD_SW_BATCH];
    if (state->depth_cue) {
        std::memcpy(cued, c, sizeof(float) * 3 * n);
        GDsw_depth_cue(state, n, pts, c, cued, 0);
        c = cued;
    }
    for (int i = 0; i < n; ++i) {
        if (masks) {
            bool outside = false;
            for (int m = 0; m < nmasks && !outside; ++m) outside = (masks[m] >> i) & 1u;
            if (outside) continue;
        }
        int32_t ic[3];
        sphere_colour(c + 3 * i, ic);
        draw_one(p, pts[i], sizes[i], ic);
    }
}

}  // namespace

void GDsw_zsphere(GDstate* state, const GDswPoint* centre, const GDswSphereSize* size,
                  const int32_t* colour) {
    SphereParams p;
    if (!sphere_params(state, &p)) return;
    draw_one(p, *centre, *size, colour);
}

void GDsw_draw_spheres(GDstate* state, int n, const float* hcentres, const GDswSphereSize* sizes,
                       const float* colours) {
    if (!state || !hcentres || !sizes) return;
    while (n > 0) {
        int k = n < GD_SW_BATCH ? n : GD_SW_BATCH;
        draw_batch(state, k, hcentres, sizes, colours, nullptr, 0);
        hcentres += 4 * k;
        sizes += k;
        if (colours) colours += 3 * k;
        n -= k;
    }
}

void GDsw_clip_spheres(GDstate* state, int n, const float* hcentres, const GDswSphereSize* sizes,
                       const float* colours, const uint32_t* masks, int nmasks) {
    if (!state || !hcentres || !sizes || n <= 0) return;
    if (n > GD_SW_BATCH) n = GD_SW_BATCH;  // one batch: the masks hold one bit per centre
    if (nmasks > GD_SW_MAX_MASKS) nmasks = GD_SW_MAX_MASKS;
    draw_batch(state, n, hcentres, sizes, colours, masks, masks ? nmasks : 0);
}
