// Ray algorithm 4: a light front swept once through the volume leaves in every voxel the light
// it receives scaled by its value, and each view ray then gathers that stored light as emission
// while the values attenuate it.
#include <cmath>
#include <cstdlib>

#include "platform/base/alloc.h"
#include "platform/base/err.h"
#include "src/render/sw/sw_vol.h"

namespace {

// The value at p brought to 0..255 for the sweep, and to 0..1 for the ray.
inline float scale255(int kind, int index) {
    // Each factor is 255 over the largest index of its kind, so 4095 in the 12-bit case and 65535
    // in the 16-bit case both come out at about 255.
    if (kind == GD_VOL_U8) return static_cast<float>(index);
    if (kind == GD_VOL_U12) return static_cast<float>(index) * 0.062271062f;
    return static_cast<float>(index) * 0.0038910506f;
}

inline float scale01(int kind) {
    return kind == GD_VOL_U8 ? 0.003921569f : kind == GD_VOL_U12 ? 0.00024420026f : 1.5259022e-05f;
}

inline void shift_line(float* b, int n, int64_t stride, float f) {
    if (n <= 0) return;
    if (f >= 0) {
        for (int i = 0; i < n - 1; ++i) b[i * stride] = (1 - f) * b[i * stride] + f * b[(i + 1) * stride];
        b[(n - 1) * stride] = (1 - f) * b[(n - 1) * stride] + f;
    } else {
        for (int i = n - 1; i >= 1; --i) b[i * stride] = (1 + f) * b[i * stride] - f * b[(i - 1) * stride];
        b[0] = (1 + f) * b[0] - f;
    }
}

}  // namespace

void VolShiftLightRows(float* buffer, int row_length, int count, float fraction) {
    for (int r = 0; r < count; ++r) shift_line(buffer + static_cast<int64_t>(r) * row_length, row_length, 1, fraction);
}

void VolShiftLightColumns(float* buffer, int row_length, int count, float fraction) {
    for (int col = 0; col < row_length; ++col) shift_line(buffer + col, count, row_length, fraction);
}

int VolSFPIlluminate(GDvol_context* c) {
    const float L[3] = {c->light[0], c->light[1], c->light[2]};
    const float ax = std::fabs(L[0]), ay = std::fabs(L[1]), az = std::fabs(L[2]);
    // Sweep axis s; the buffer runs along u (fast) and w.
    int s, u, w;
    // The axis with the largest light component is swept. On ties z yields to x and y, and x wins
    // over y.
    if (az > ax && az > ay) {
        s = 2, u = 0, w = 1;
    } else if (ax < ay) {
        s = 1, u = 0, w = 2;
    } else {
        s = 0, u = 1, w = 2;
    }
    const int64_t stride[3] = {1, c->nx, c->nxy};
    const int nu = c->dim[u], nw = c->dim[w], ns = c->dim[s];
    const size_t count = static_cast<size_t>(nu) * static_cast<size_t>(nw);
    auto* light = static_cast<float*>(kt::alloc_elements(
        count, sizeof(float), "[VolSFPIlluminate]: couldn't allocate temporary storage for illumination pass",
        kt::Fill::none));
    if (!light) return 1;
    for (size_t i = 0; i < count; ++i) light[i] = 1.0f;
    // Dividing by 255 here lets the stored byte be used directly below: with sfp_absorb 0.5, a
    // value of 200 under full light stores 200 and leaves 1 - 200 * 0.5 / 255, about 0.61, for the
    // next slice.
    const float A = c->sfp_absorb * 0.003921569f;
    const int esize = c->esize;
    const bool down = L[s] >= 0;
    for (int n = 0; n < ns; ++n) {
        // A positive component means the light comes from the high end of the axis, so the sweep
        // starts at the last slice.
        const int sl = down ? ns - 1 - n : n;
        for (int iw = 0; iw < nw; ++iw)
            for (int iu = 0; iu < nu; ++iu) {
                const int64_t v = sl * stride[s] + iw * stride[w] + iu * stride[u];
                float& l = light[static_cast<size_t>(iw) * nu + iu];
                const float val = scale255(c->kind, GDvol_table_index(c->kind, c->data + v * esize));
                const auto p = static_cast<int64_t>(val * l);
                const auto byte = static_cast<uint8_t>(p & 255);
                c->sfp[v] = byte;
                l -= static_cast<float>(byte) * A;
            }
        // The front moves sideways only after the whole slice is stored, since the next slice must
        // see the light this one left. Rows then columns together give a bilinear shift.
        VolShiftLightRows(light, nu, nw, L[u]);
        VolShiftLightColumns(light, nu, nw, L[w]);
    }
    std::free(light);
    return 1;
}

int VolCompositeSFP(GDvol_ray* r, GDvol_context* c) {
    float D = 0, E = 1;
    int idx[3] = {r->cell[0], r->cell[1], r->cell[2]};
    float tn[3];
    // The next crossing on each axis, measured along the ray.
    for (int a = 0; a < 3; ++a) tn[a] = r->tlast[a] + r->dt[a];
    float t = r->t0;
    const float s01 = scale01(c->kind);
    int64_t voxel = (static_cast<int64_t>(idx[2]) * c->ny + idx[1]) * c->nx + idx[0];
    // Goes front to back: D is the light gathered so far, E the share still getting through. It
    // ends once D passes full brightness or under 1% of what lies behind would show.
    while (D <= 255) {
        if (E < 0.01f) break;
        const float g = static_cast<float>(c->sfp[voxel]) * E;
        int a;
        // The nearest crossing picks the axis to step. Z needs to be strictly nearest; y wins a
        // tie with x.
        if (tn[0] > tn[2] && tn[1] > tn[2])
            a = 2;
        else
            a = tn[1] <= tn[0] ? 1 : 0;
        const float tb = tn[a];
        const float len = tb - t;
        D += len * g;
        const float val = static_cast<float>(GDvol_table_index(c->kind, c->data + voxel * c->esize)) * s01;
        E = E * (1 - val * len * c->sfp_emit);
        idx[a] += r->step[a];
        // The unsigned compare also catches an index of -1. Leaving before voxel moves keeps the
        // next pass from reading outside the volume.
        if (static_cast<unsigned>(idx[a]) >= static_cast<unsigned>(c->dim[a]) || tb > r->t1) break;
        voxel += r->inc[a];
        tn[a] += r->dt[a];
        t = tb;
    }
    float limit, scale;
    if (c->kind == GD_VOL_U8) {
        scale = 1, limit = 255;
    } else if (c->kind == GD_VOL_U12) {
        scale = 16.058823f, limit = 4095;
    } else {
        scale = 257, limit = 65535;
    }
    // D was gathered on the 0..255 scale, while the colour tables are indexed in the range of the
    // kind: 128 becomes 32896 for 16-bit data.
    D *= scale;
    if (D > limit) D = limit;
    // Written as a negation so that a NaN also becomes 0 before the conversion to int.
    if (!(D >= 0)) D = 0;
    const int i = static_cast<int>(D);
    r->t0 = (r->t0 + r->t1) * 0.5f;
    // Gathered brightness adds to opacity: D at half its limit with E = 0.4 gives 1 - 0.5 * 0.4 =
    // 0.8.
    r->a = 1 - (1 - D * s01) * E;
    r->r = c->red[i];
    r->g = c->green[i];
    r->b = c->blue[i];
    return 1;
}
