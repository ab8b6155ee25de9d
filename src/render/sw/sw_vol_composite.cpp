// The compositors of the ray caster: each walks one set-up ray cell by cell through the volume
// (one sample per cell crossed, weighted by the length inside it) and leaves colour, opacity and
// a depth parameter in the ray. Blocks that cannot contribute are crossed four cells at a time.
// Also the gradient estimate and diffuse shading with its shading cache.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "src/render/sw/sw_vol.h"

namespace {

// Follows a ray through the voxel grid and turns the samples it meets into one colour, opacity and
// depth. The compositors share the walk template, handing it one callback that judges whole blocks
// and another that samples a cell; the second can end the ray early. Opacity-based modes first ask
// coarse_clear whether the ray meets anything visible, then accumulate front to back until opacity
// reaches 1. Shading goes through a small direct-mapped cache in front of a gradient estimate. The
// exported functions at the end pick the template instance for the context's data kind. Tables,
// block ranges and the ray's set-up must be complete before any of them runs.
inline int64_t block_of(const GDvol_context* c, const int* idx) {
    return (static_cast<int64_t>(idx[2] >> 2) * c->nby + (idx[1] >> 2)) * c->nbx + (idx[0] >> 2);
}

// The z index is widened before multiplying, so the product is formed in 64 bits and volumes of
// more than 2^31 voxels index correctly.
inline int64_t voxel_of(const GDvol_context* c, const int* idx) {
    return (static_cast<int64_t>(idx[2]) * c->ny + idx[1]) * c->nx + idx[0];
}

template <int Kind>
inline int tindex(const uint8_t* p) {
    if constexpr (Kind == GD_VOL_U8) {
        return *p;
    } else {
        // memcpy reads the value without alignment or aliasing trouble. The signed kind is shifted
        // so that -32768 becomes index 0; the 12-bit kind is used as it stands and so depends on
        // the range check made when its block array was built.
        int16_t v;
        std::memcpy(&v, p, 2);
        return Kind == GD_VOL_S16 ? v + 32768 : v;
    }
}

inline int tindex_any(int kind, const uint8_t* p) {
    return kind == GD_VOL_U8 ? tindex<GD_VOL_U8>(p) : kind == GD_VOL_U12 ? tindex<GD_VOL_U12>(p)
                                                                       : tindex<GD_VOL_S16>(p);
}

// The cell walk. visit(p, idx, tn, tf, tb) samples the cell at p entered at tf and left at tb
// and returns false to end the ray; skip(block) says a block cannot contribute.
// A cell index may be walked into while it stays within 0..n-1 for cells; for trilinear cells
// the neighbour in the direction of travel must exist too. The block index follows the cell
// index by whole-block moves, and is computed afresh only where cells were stepped over.
template <bool Nodes, int ESize, class Skip, class Visit>
inline void walk(const GDvol_ray* r, const GDvol_context* c, Skip&& skip, Visit&& visit) {
    // The walk alternates between stepping cells in visible blocks and jumping over blocks that
    // skip rejects. idx, tn, p, blk and t describe one position and must agree whenever the loop
    // returns to its top.
    int idx[3] = {r->cell[0], r->cell[1], r->cell[2]};
    float tn[3];
    // tn holds the parameter of the next cell boundary on each axis. On an axis that is not
    // crossed dt is 0, so its entry stays at tlast.
    for (int a = 0; a < 3; ++a) tn[a] = r->tlast[a] + r->dt[a];
    int step[3], lo[3];
    unsigned span[3];
    int edge[3];  // cell index mod 4 on entering a new block
    int64_t pinc[3], binc[3];
    float dt[3];
    const int64_t bstride[3] = {1, c->nbx, static_cast<int64_t>(c->nbx) * c->nby};
    for (int a = 0; a < 3; ++a) {
        const int n = c->dim[a];
        step[a] = r->step[a];
        dt[a] = r->dt[a];
        int l = 0, h = n - 1;
        // Trilinear cells read the neighbour in the direction of travel. With n = 8, a ray going
        // down may use cells 1..7 and one going up cells 0..6.
        if constexpr (Nodes) {
            if (step[a] < 0)
                l = 1;
            else
                h = n - 2;
        }
        lo[a] = l;
        span[a] = static_cast<unsigned>(h - l);
        edge[a] = step[a] > 0 ? 0 : 3;
        pinc[a] = static_cast<int64_t>(r->inc[a]) * ESize;
        binc[a] = step[a] * bstride[a];
    }
    // One unsigned comparison covers both ends: with lo = 1, index 0 gives -1, which wraps to
    // 4294967295 and exceeds any span.
    auto inside = [&](int a, int i) { return static_cast<unsigned>(i - lo[a]) <= span[a]; };
    float t = r->t0;
    const float t1 = r->t1;
    const uint8_t* p = r->ptr;
    int64_t visits = 0;
    int64_t blk = block_of(c, idx);
    bool blocks = skip(blk);
    for (;;) {
        if (!blocks) {
            // The axis whose next boundary comes first: z only when strictly first, y before x
            // on a tie. Chosen and moved without branches: which axis comes next changes from
            // cell to cell without a pattern a branch predictor could learn.
            const bool z = (tn[0] > tn[2]) & (tn[1] > tn[2]);
            const bool y = tn[1] <= tn[0];
            const int a = z ? 2 : static_cast<int>(y);
            const float m01 = y ? tn[1] : tn[0];
            const float tb = z ? tn[2] : m01;
            ++visits;
            if (!visit(p, idx, tn, t, tb)) break;
            idx[a] += step[a];
            // A cell whose far boundary lies beyond t1 is still sampled over its whole length and
            // then ends the ray. The pointer moves only after this test, so it does not leave the
            // data.
            if (!inside(a, idx[a]) || tb > t1) break;
            p += pinc[a];
            t = tb;
            // On a tie the axes move one after the other. With tn = (2, 2, 5) y moves first, then
            // x, and the cell in between has length 0.
            const float n0 = tn[0] + dt[0], n1 = tn[1] + dt[1], n2 = tn[2] + dt[2];
            tn[0] = a == 0 ? n0 : tn[0];
            tn[1] = a == 1 ? n1 : tn[1];
            tn[2] = a == 2 ? n2 : tn[2];
            // The index modulo 4 reaches edge just when a new block is entered, so skip is asked
            // once per block and not once per cell.
            if ((idx[a] & 3) == edge[a]) {
                blk += binc[a];
                blocks = skip(blk);
            }
            continue;
        }
        // Whole blocks along the axis whose block boundary comes first.
        float bn[3];
        // Finds where the ray leaves the current block on each axis. From index 5 going up, cells
        // 5, 6 and 7 remain, so the boundary lies three steps after the last one crossed; going
        // down, cells 5 and 4 remain, which makes two.
        for (int b = 0; b < 3; ++b) {
            const float last = tn[b] - dt[b];
            if (step[b] > 0)
                bn[b] = last + static_cast<float>(4 - (idx[b] & 3)) * dt[b];
            else if (step[b] < 0)
                bn[b] = last + static_cast<float>((idx[b] & 3) + 1) * dt[b];
            else
                bn[b] = tn[b];
        }
        // The three boundaries stay in registers: the axis is chosen by the same rule as in
        // the cell steps, and only the chosen one moves (the others are kept, not added to).
        const float s0 = 4.0f * dt[0], s1 = 4.0f * dt[1], s2 = 4.0f * dt[2];
        float b0 = bn[0], b1 = bn[1], b2 = bn[2];
        int a;
        bool out = false;
        for (;;) {
            const bool z = (b0 > b2) & (b1 > b2);
            const bool y = b1 <= b0;
            a = z ? 2 : static_cast<int>(y);
            const float m01 = y ? b1 : b0;
            t = z ? b2 : m01;
            // The ray ends inside a block that cannot contribute, so there is nothing left to
            // sample.
            if (t > t1) {
                out = true;
                break;
            }
            // Jumps to the first cell of the next block: from index 5 that is 8 going up and 3
            // going down.
            idx[a] = step[a] > 0 ? (idx[a] & ~3) + 4 : (idx[a] & ~3) - 1;
            if (!inside(a, idx[a])) {
                out = true;
                break;
            }
            // Keeps the cell boundary of the moved axis current. The other two axes fall behind
            // during the jumps and catch up after the loop.
            tn[a] = t + dt[a];
            const float n0 = b0 + s0, n1 = b1 + s1, n2 = b2 + s2;
            b0 = a == 0 ? n0 : b0;
            b1 = a == 1 ? n1 : b1;
            b2 = a == 2 ? n2 : b2;
            blk += binc[a];
            if (!skip(blk)) break;
        }
        if (out) break;
        bool moved = false;
        for (int b = 0; b < 3 && !out; ++b) {
            if (b == a || step[b] == 0) continue;
            // Replays the cell steps passed over on the other axes. With tn = 1.0, dt = 0.5 and t
            // = 2.2 the index moves three times and tn ends at 2.5. A boundary exactly at t is
            // left for the cell loop.
            while (tn[b] < t) {
                idx[b] += step[b];
                tn[b] += dt[b];
                moved = true;
                if (!inside(b, idx[b])) {
                    out = true;
                    break;
                }
            }
        }
        if (out) break;
        if (moved) blk = block_of(c, idx);
        p = c->data + voxel_of(c, idx) * ESize;
        // The recomputed block is not tested again. At worst its cells are visited for nothing,
        // since the visitors pass over samples that add nothing.
        blocks = false;
    }
    if (c->stats) {
        c->stats->cells += visits;
        if (visits == 0) ++c->stats->rays_skipped;
    }
}

// Whether every block the ray can cross is clear, judged on the coarse grid: points every half
// coarse cell from t0 to t1 lie within a few voxels of every block the walk can reach, so each
// such block lies in the coarse cell of a point or in a neighbour, and a coarse cell counts its
// neighbours' visible blocks. Far from the box origin the points lose precision: walk in full.
inline bool coarse_clear(const GDvol_ray* r, const GDvol_context* c) {
    const uint8_t* g = c->coarse;
    if (!g) return false;
    const float t1 = r->t1;
    constexpr float kLimit = 1048576.0f;
    // Written as a negated comparison so that a NaN origin fails it too and falls back to the full
    // walk.
    for (int a = 0; a < 3; ++a)
        if (!(std::fabs(r->org[a]) < kLimit)) return false;
    if (!(r->t0 >= 0 && t1 < kLimit)) return false;
    constexpr float h = static_cast<float>(GD_VOL_COARSE) * 0.5f;
    constexpr float inv = 1.0f / static_cast<float>(GD_VOL_COARSE);
    const int last[3] = {c->ncx - 1, c->ncy - 1, c->ncz - 1};
    for (float t = r->t0;; t += h) {
        // The last point is pulled back to t1, so the exit is tested as well: for t from 0 to 20
        // the points are 0, 8, 16 and 20.
        const float tt = t < t1 ? t : t1;
        int cell[3];
        for (int a = 0; a < 3; ++a) {
            const float x = (r->org[a] + tt * r->dir[a]) * inv;
            // Points slightly outside the volume through rounding are clamped to the nearest edge
            // cell.
            const int i = x > 0 ? static_cast<int>(x) : 0;
            cell[a] = i < last[a] ? i : last[a];
        }
        if (g[(static_cast<int64_t>(cell[2]) * c->ncy + cell[1]) * c->ncx + cell[0]]) return false;
        if (!(t < t1)) return true;
    }
}

// The walk of a ray that crosses nothing visible, as the counters see it.
inline void count_skipped(const GDvol_context* c) {
    if (c->stats) ++c->stats->rays_skipped;
}

// Block 37 is bit 5 of word 1.
inline bool mask_clear(const GDvol_context* c, int64_t b) {
    return !((c->mask[b >> 5] >> (b & 31)) & 1u);
}

template <int Kind>
inline int block_max(const GDvol_context* c, int64_t b) {
    if constexpr (Kind == GD_VOL_U8)
        return static_cast<const uint8_t*>(c->minmax)[2 * b + 1];
    else
        return static_cast<const uint16_t*>(c->minmax)[2 * b + 1];
}

constexpr int esize_of(int kind) { return kind == GD_VOL_U8 ? 1 : 2; }

template <typename T>
inline float value_at(const uint8_t* base, int64_t i) {
    T v;
    std::memcpy(&v, base + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return static_cast<float>(v);
}

template <typename T>
inline int int_at(const uint8_t* base, int64_t i) {
    T v;
    std::memcpy(&v, base + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

// The Sobel operator inside the volume. The weighted differences are whole numbers far below
// 2^24 (16 x 65535 at most), so summing them as integers gives exactly the float sums, in any
// order.
template <typename T>
inline void sobel(const GDvol_context* c, int64_t voxel, int* g) {
    // The voxel must be an interior one: all 26 neighbours are read without a bounds check.
    const uint8_t* d = c->data;
    const int64_t sy = c->nx, sz = c->nxy;
    int n[3][3][3];  // [z][y][x] around the voxel
    for (int b = 0; b < 3; ++b)
        for (int a = 0; a < 3; ++a) {
            const int64_t row = voxel + (a - 1) * sy + (b - 1) * sz;
            for (int x = 0; x < 3; ++x) n[b][a][x] = int_at<T>(d, row + x - 1);
        }
    int gx = 0, gy = 0, gz = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // The weights 1, 2, 1 across each face sum to 16. Differences run from the lower to
            // the higher neighbour, so the result points towards smaller values: a ramp rising by
            // 1 per voxel in x gives gx = 16 * -2 = -32.
            const int w = (a == 1 ? 2 : 1) * (b == 1 ? 2 : 1);
            gx += w * (n[b][a][0] - n[b][a][2]);
            gy += w * (n[b][0][a] - n[b][2][a]);
            gz += w * (n[0][b][a] - n[2][b][a]);
        }
    g[0] = gx;
    g[1] = gy;
    g[2] = gz;
}

template <typename T>
void gradient(const GDvol_context* c, int64_t voxel, float* g, int i, int j, int k) {
    const uint8_t* d = c->data;
    const int64_t sx = 1, sy = c->nx, sz = c->nxy;
    auto v = [&](int64_t at) { return value_at<T>(d, at); };
    if (i > 0 && i < c->nx - 1 && j > 0 && j < c->ny - 1 && k > 0 && k < c->nz - 1) {
        int ig[3];
        sobel<T>(c, voxel, ig);
        for (int a = 0; a < 3; ++a) g[a] = static_cast<float>(ig[a]);
        return;
    }
    const int idx[3] = {i, j, k};
    const int64_t st[3] = {sx, sy, sz};
    // On the border all three axes use plain differences. A one-sided difference spans one voxel
    // instead of two and is doubled to match the central ones. The result is about 16 times
    // smaller than the Sobel sums, which does not affect the direction that shading uses.
    for (int a = 0; a < 3; ++a) {
        const int n = c->dim[a];
        if (idx[a] <= 0)
            g[a] = 2 * (v(voxel) - v(voxel + st[a]));
        else if (idx[a] >= n - 1)
            g[a] = 2 * (v(voxel - st[a]) - v(voxel));
        else
            g[a] = v(voxel - st[a]) - v(voxel + st[a]);
    }
}

inline float shade_of_gradient(float g0, float g1, float g2, const GDvol_context* c) {
    const float l2 = g0 * g0 + g1 * g1 + g2 * g2;
    // In a flat region there is no direction to normalise; ambient is returned and the division by
    // zero avoided.
    if (l2 < 1e-7f) return c->ambient;
    const float inv = 1.0f / std::sqrt(l2);
    const float n[3] = {g0 * inv, g1 * inv, g2 * inv};
    float s = n[0] * c->light[0] + n[1] * c->light[1] + n[2] * c->light[2];
    const float* d = c->ray->dir;
    // A normal pointing away from the viewer by more than 1/16 has its light term negated, which
    // lights the back of a surface as if its normal were turned round. c->ray must therefore be
    // the ray being composited.
    if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0625f) s = -s;
    if (s < c->ambient) s = c->ambient;
    if (s > 1) s = 1;
    return s;
}

// A miss of the shading cache: the gradient's shading, quantised to what the slot keeps.
template <typename T>
__attribute__((noinline)) float shade_miss(int64_t voxel, GDvol_context* c, int i, int j, int k, int key,
                                           GDvol_shade_slot* slot) {
    // The three components stay in registers: written to memory one by one and read back
    // together they would stall on the store buffer.
    float g0, g1, g2;
    if (i > 0 && i < c->nx - 1 && j > 0 && j < c->ny - 1 && k > 0 && k < c->nz - 1) {
        int ig[3];
        sobel<T>(c, voxel, ig);
        g0 = static_cast<float>(ig[0]);
        g1 = static_cast<float>(ig[1]);
        g2 = static_cast<float>(ig[2]);
    } else {
        float g[3];
        gradient<T>(c, voxel, g, i, j, k);
        g0 = g[0];
        g1 = g[1];
        g2 = g[2];
    }
    // The scale corrects each axis before the vector is normalised, since afterwards it would
    // change the direction's length again.
    g0 *= c->gscale[0];
    g1 *= c->gscale[1];
    g2 *= c->gscale[2];
    const float s = shade_of_gradient(g0, g1, g2, c);
    // Full brightness 1 becomes 65535 without overflowing 16 bits and reads back as 65535 / 65536,
    // about 0.99998.
    const auto q = static_cast<uint16_t>(s * 65535.99f);
    // There is no slot when the worker runs without a shading cache; the quantised value is
    // returned all the same.
    if (slot) {
        slot->addr = static_cast<uint64_t>(voxel);
        slot->key = static_cast<uint16_t>(key);
        slot->value = q;
    }
    return static_cast<float>(q) * (1.0f / 65536.0f);
}

// The value handed back is always the one the cache holds (16 bits), so a hit and a miss give
// the same shading and the image does not depend on which rays ran before.
template <typename T>
inline float shade(int64_t voxel, GDvol_context* c, int i, int j, int k, int key) {
    GDvol_shade_slot* slot = nullptr;
    if (c->shade) {
        // Folds higher index bits into the low twelve. Voxels 0 and 4097 both land in slot 0,
        // which is why the full voxel index is stored and compared.
        slot = &c->shade[((voxel >> 12) ^ voxel) & 0xFFF];
        if (slot->addr == static_cast<uint64_t>(voxel) && slot->key == static_cast<uint16_t>(key))
            return static_cast<float>(slot->value) * (1.0f / 65536.0f);
    }
    return shade_miss<T>(voxel, c, i, j, k, key, slot);
}

template <int Kind>
using elem_t = std::conditional_t<Kind == GD_VOL_U8, uint8_t, int16_t>;

template <int Kind, bool Flat>
int nearest(GDvol_ray* r, GDvol_context* c) {
    float P = c->init_opacity;
    float U[3] = {0, 0, 0};
    // The entry voxel is composited as a surface first: its alpha counts in full, not by length,
    // and is shaded by the face the ray came in through. An initial opacity of 0.5 and an alpha of
    // 0.4 give 0.5 + 0.5 * 0.4 = 0.7.
    const int i0 = tindex<Kind>(r->ptr);
    const float a0 = c->alpha[i0];
    if (P > 0 || a0 > 0) {
        P = P + (1 - P) * a0;
        const float s = Flat ? P : r->face_shade * P;
        U[0] = s * c->red[i0];
        U[1] = s * c->green[i0];
        U[2] = s * c->blue[i0];
    }
    float depth = r->t0;
    // Allowed only while nothing has accumulated, because returning 0 leaves the result fields of
    // the ray unwritten.
    if (P <= 0 && coarse_clear(r, c)) {
        count_skipped(c);
        return 0;
    }
    if (P < 1) {
        walk<false, esize_of(Kind)>(
            r, c, [c](int64_t b) { return mask_clear(c, b); },
            [&](const uint8_t* p, const int* idx, const float*, float tf, float tb) {
                // Set before the alpha test, so the depth handed back is the entry of the last
                // cell visited, transparent or not.
                depth = tf;
                const int v = tindex<Kind>(p);
                const float al = c->alpha[v];
                if (al <= 0) return true;
                const float h = Flat ? 1.0f : shade<elem_t<Kind>>(voxel_of(c, idx), c, idx[0], idx[1], idx[2], 0);
                // Opacity grows with the length inside the cell: alpha 0.3 over 1.5 gives 0.45.
                // Contributions are added as they are, without a factor of 1 - P.
                const float a = al * (tb - tf);
                // The last cell fills just what is left. With P = 0.9 and a = 0.45 its colour gets
                // weight 0.1, P becomes 1 and the walk ends.
                if (P + a >= 1) {
                    const float w = (1 - P) * h;
                    U[0] += w * c->red[v];
                    U[1] += w * c->green[v];
                    U[2] += w * c->blue[v];
                    P = 1;
                    return false;
                }
                const float w = a * h;
                U[0] += w * c->red[v];
                U[1] += w * c->green[v];
                U[2] += w * c->blue[v];
                P += a;
                return true;
            });
    }
    if (P <= 0) return 0;
    r->a = P;
    r->r = U[0];
    r->g = U[1];
    r->b = U[2];
    r->t0 = depth;
    return 1;
}

// 4 / k for the byte compositor's index differences k = -1023..1023, each the same division
// the loop would make.
const float* quarter_over() {
    // A function-local static, so the first caller builds the table and concurrent callers wait
    // for it. Byte indices reach 1020 at most, which keeps differences within the table.
    static const auto table = [] {
        struct T {
            float v[2047];
        } t{};
        for (int k = -1023; k <= 1023; ++k) t.v[k + 1023] = k != 0 ? 4.0f / static_cast<float>(k) : 0.0f;
        return t;
    }();
    return table.v;
}

template <int Kind>
struct TriTraits;
template <>
struct TriTraits<GD_VOL_U8> {
    using R = float;
    // Steps per table index. They must match the shifts passed to fill_sums: 4 is 1 << 2 for
    // bytes, 2 is 1 << 1 for the 16-bit kinds.
    static constexpr int Q = 4;
    static const R* sum(const GDvol_context* c, int k) { return c->sumf[k]; }
};
template <int Kind>
struct TriTraits {
    using R = double;
    static constexpr int Q = 2;
    static const R* sum(const GDvol_context* c, int k) { return c->sumd[k]; }
};

template <int Kind>
int trilinear(GDvol_ray* r, GDvol_context* c) {
    using T = TriTraits<Kind>;
    using R = typename T::R;
    constexpr int Q = T::Q;
    constexpr R invQ = R(1) / Q;
    constexpr int ES = esize_of(Kind);
    const int N = c->ntable;
    const int qmax = Q * (N - 1);
    const R* asum = T::sum(c, 0);
    const R* csum[3] = {T::sum(c, 1), T::sum(c, 2), T::sum(c, 3)};
    const R* csum1[3] = {T::sum(c, 4), T::sum(c, 5), T::sum(c, 6)};
    const float* col[3] = {c->red, c->green, c->blue};

    // Node offsets in elements: bit 0 the x neighbour, bit 1 y, bit 2 z (towards travel).
    int64_t off[8];
    const int64_t ix = r->inc[0], iy = r->inc[1], iz = r->inc[2];
    for (int n = 0; n < 8; ++n) off[n] = (n & 1 ? ix : 0) + (n & 2 ? iy : 0) + (n & 4 ? iz : 0);
    int64_t boff[8];
    for (int n = 0; n < 8; ++n) boff[n] = off[n] * ES;
    const int32_t* empty = c->empty;
    int nstep[3];
    // A cell has nodes on both sides even on an axis the ray does not cross, so that step counts
    // as +1. r->inc must point the same way, since off and the node coordinates passed to shade
    // name the same voxel.
    for (int a = 0; a < 3; ++a) nstep[a] = r->step[a] != 0 ? r->step[a] : 1;

    // Gives the position inside the cell, measured from the boundary the ray came in by. With a
    // direction component of 0.5 and a cell entered at 3.0, t = 4.0 lies at 0.5. An axis not
    // crossed takes its fixed offset from the origin.
    auto fractions = [&](const int* idx, const float* tn, float t, float* f) {
        for (int a = 0; a < 3; ++a)
            f[a] = r->step[a] != 0 ? (t - (tn[a] - r->dt[a])) * r->frac[a]
                                   : r->org[a] - static_cast<float>(idx[a]);
    };
    auto lerp8 = [](const float* v, const float* f) {
        const float c00 = v[0] + f[0] * (v[1] - v[0]);
        const float c10 = v[2] + f[0] * (v[3] - v[2]);
        const float c01 = v[4] + f[0] * (v[5] - v[4]);
        const float c11 = v[6] + f[0] * (v[7] - v[6]);
        const float c0 = c00 + f[1] * (c10 - c00);
        const float c1 = c01 + f[1] * (c11 - c01);
        return c0 + f[2] * (c1 - c0);
    };
    // Rounds down to a sum table position: for bytes 37.3 becomes 149, which stands for 37.25. The
    // clamp keeps rounding errors of the interpolation inside the tables.
    auto qof = [&](float value) {
        int q = static_cast<int>(value * static_cast<float>(Q));
        return q < 0 ? 0 : q > qmax ? qmax : q;
    };

    float P = c->init_opacity;
    R U[3] = {0, 0, 0};
    // Entry value.
    {
        int idx[3] = {r->cell[0], r->cell[1], r->cell[2]};
        float tn[3];
        for (int a = 0; a < 3; ++a) tn[a] = r->tlast[a] + r->dt[a];
        float v[8], f[3];
        for (int n = 0; n < 8; ++n) v[n] = static_cast<float>(tindex<Kind>(r->ptr + off[n] * ES));
        fractions(idx, tn, r->t0, f);
        const int q0 = qof(lerp8(v, f));
        const int e = q0 / Q;
        float al = c->alpha[e];
        // Alpha is interpolated by the remainder of q0, while colour below is taken from entry e
        // alone. The last entry has no successor to interpolate with.
        if (e < N - 1) al += (c->alpha[e + 1] - al) * static_cast<float>(q0 & (Q - 1)) * static_cast<float>(invQ);
        if (P > 0 || al > 0) {
            P = P + (1 - P) * al;
            const float s = r->face_shade * P;
            for (int k = 0; k < 3; ++k) U[k] = s * col[k][e];
        }
    }
    float depth = r->t0;
    if (P <= 0 && coarse_clear(r, c)) {
        count_skipped(c);
        return 0;
    }
    if (P < 1) {
        // Neighbouring cells share a face, so the value and shade at the back of one visit are
        // carried over as the front of the next. A cell the visitor rejects clears both flags.
        bool front_known = false, shade_known = false;
        int qf = 0;
        float v_sh = 0;
        walk<true, ES>(
            r, c, [c](int64_t b) { return mask_clear(c, b); },
            [&](const uint8_t* p, const int* idx, const float* tn, float tf, float tb) {
                int iv[8];
                for (int n = 0; n < 8; ++n) iv[n] = tindex<Kind>(p + boff[n]);
                int mi = iv[0], Mi = iv[0];
                for (int n = 1; n < 8; ++n) {
                    mi = iv[n] < mi ? iv[n] : mi;
                    Mi = iv[n] > Mi ? iv[n] : Mi;
                }
                // Interpolated values stay between the smallest and largest node. If the first
                // visible index at or above the smallest exceeds the largest, nothing in the cell
                // shows: nodes of 10..14 with empty[10] = 15 are passed over.
                if (Mi < empty[mi]) {
                    front_known = shade_known = false;
                    return true;
                }
                float v[8];
                for (int n = 0; n < 8; ++n) v[n] = static_cast<float>(iv[n]);
                depth = tf;
                float ff[3], fb[3];
                if (!front_known) {
                    fractions(idx, tn, tf, ff);
                    qf = qof(lerp8(v, ff));
                    front_known = true;
                }
                fractions(idx, tn, tb, fb);
                const int qb = qof(lerp8(v, fb));
                R D, E = 0, F = 0;
                int Y = 0;
                // Without a change of value the sums would give 0 / 0, so the segment is treated
                // as uniform and alpha is looked up directly.
                if (qf == qb) {
                    Y = qf / Q;
                    Y = Y < mi ? mi : Y > Mi ? Mi : Y;
                    D = static_cast<R>(tb - tf) * c->alpha[Y];
                } else {
                    if constexpr (Kind == GD_VOL_U8)
                        F = quarter_over()[qb - qf + 1023];
                    else
                        F = static_cast<R>(Q) / static_cast<R>(qb - qf);
                    // E is the length travelled per unit of index, and the difference of the alpha
                    // sums is the integral over the indices crossed. With a constant alpha of 0.5
                    // from qf = 40 to qb = 48 over length 1, the sums differ by 1.0, E is 0.5 and
                    // D is 0.5. For falling values both factors are negative and D stays positive.
                    E = F * static_cast<R>(tb - tf);
                    D = (asum[qb] - asum[qf]) * E;
                }
                // A transparent segment skips the eight shade lookups. No back shade is known
                // then, but the back value still carries over.
                if (D <= 0) {
                    shade_known = false;
                    qf = qb;
                    return true;
                }
                // In node order: a node's lookup may take the slot of an earlier one.
                float h[8];
                const int64_t base = (p - c->data) / ES;
                for (int n = 0; n < 8; ++n) {
                    const int ni = idx[0] + (n & 1 ? nstep[0] : 0);
                    const int nj = idx[1] + (n & 2 ? nstep[1] : 0);
                    const int nk = idx[2] + (n & 4 ? nstep[2] : 0);
                    h[n] = shade<elem_t<Kind>>(base + off[n], c, ni, nj, nk, 0);
                }
                if (!shade_known) {
                    fractions(idx, tn, tf, ff);
                    v_sh = lerp8(h, ff);
                }
                const float w_sh = lerp8(h, fb);
                bool done = false;
                if (qf == qb) {
                    const R mh = (static_cast<R>(v_sh) + w_sh) * R(0.5);
                    if (P + D > 1) {
                        for (int k = 0; k < 3; ++k) U[k] += (1 - P) * mh * col[k][Y];
                        P = 1;
                        done = true;
                    } else {
                        for (int k = 0; k < 3; ++k) U[k] += D * mh * col[k][Y];
                        P += static_cast<float>(D);
                    }
                } else if (P + D < 1) {
                    // Shade is taken as linear in the value: G is its change per index and vp its
                    // value extrapolated to index 0. From 0.2 at index 10 to 0.6 at index 12, G is
                    // 0.2 and vp is -1.8. The shaded colour is then vp times the plain sums plus G
                    // times the index-weighted sums.
                    const R G = F * static_cast<R>(w_sh - v_sh);
                    const R vp = v_sh - qf * G * invQ;
                    for (int k = 0; k < 3; ++k)
                        U[k] += ((csum[k][qb] - csum[k][qf]) * vp + (csum1[k][qb] - csum1[k][qf]) * G) * E;
                    P += static_cast<float>(D);
                } else {
                    // The ray saturates inside the segment: find where.
                    int lo = qf, hi = qb;
                    R below = 0, above = D;
                    const R room = 1 - P;
                    for (;;) {
                        const int mid = (lo + hi) >> 1;
                        if (mid == lo || mid == hi) break;
                        const R x = (asum[mid] - asum[qf]) * E;
                        if (x <= room) {
                            lo = mid;
                            below = x;
                        } else {
                            hi = mid;
                            above = x;
                        }
                    }
                    const int j = qf < qb ? hi - 1 : hi + 1;
                    // The share of the last step that still fits: 0.28 below, 0.33 above and 0.30
                    // of room give 0.4. Equal sums would divide by zero and give 0.
                    const R fr = above != below ? (room - below) / (above - below) : R(0);
                    const R G = F * static_cast<R>(hi - qf) * F * invQ * static_cast<R>(w_sh - v_sh);
                    const R vp = v_sh - qf * G * invQ;
                    for (int k = 0; k < 3; ++k)
                        U[k] += ((csum1[k][j] - csum1[k][qf]) * G + fr * G * (csum1[k][hi] - csum1[k][j]) +
                                 (csum[k][j] - csum[k][qf]) * vp + fr * vp * (csum[k][hi] - csum[k][j])) *
                                E;
                    P = 1;
                    done = true;
                }
                v_sh = w_sh;
                shade_known = true;
                qf = qb;
                return !done;
            });
    }
    if (P <= 0) return 0;
    r->a = P;
    r->r = static_cast<float>(U[0]);
    r->g = static_cast<float>(U[1]);
    r->b = static_cast<float>(U[2]);
    r->t0 = depth;
    return 1;
}

template <int Kind>
int average(GDvol_ray* r, GDvol_context* c) {
    double sum = 0;
    float last = r->t0;
    walk<false, esize_of(Kind)>(
        r, c, [](int64_t) { return false; },
        [&](const uint8_t* p, const int*, const float*, float tf, float tb) {
            sum += static_cast<double>(tindex<Kind>(p)) * (tb - tf);
            last = tb;
            return true;
        });
    const float length = last - r->t0;
    // A ray that merely grazes the volume has no meaningful mean, and the test keeps the division
    // away from a zero length.
    if (length < 0.01f) return 0;
    // The mean is weighted by length: index 100 over 1.0 and 200 over 0.5 give 200 / 1.5, cut to
    // 133.
    int i = static_cast<int>(sum / length);
    i = i < 0 ? 0 : i >= c->ntable ? c->ntable - 1 : i;
    r->a = 1;
    r->r = c->red[i];
    r->g = c->green[i];
    r->b = c->blue[i];
    return 1;
}

template <int Kind, bool Depth>
int maximum(GDvol_ray* r, GDvol_context* c) {
    const int e0 = c->empty[0];
    int mx = tindex<Kind>(r->ptr);
    // An invisible entry value starts the search just below the first visible index, so that
    // visible values alone can replace it. If nothing is visible, e0 is N, mx becomes N - 1 and no
    // block can exceed it.
    if (mx < e0) mx = e0 - 1;
    float tmax = r->t0;
    walk<false, esize_of(Kind)>(
        r, c, [&](int64_t b) { return block_max<Kind>(c, b) <= mx; },
        [&](const uint8_t* p, const int*, const float*, float tf, float) {
            const int v = tindex<Kind>(p);
            // The strict comparison keeps the nearest of several equal maxima, which fixes the
            // depth.
            if (v > mx) {
                mx = v;
                tmax = tf;
            }
            return true;
        });
    int i;
    // No visible value was met: the plain maximum returns a fully transparent result, the depth
    // variant an opaque one in the colour of entry 0.
    if (mx < e0) {
        i = 0;
        r->a = Depth ? 1.0f : 0.0f;
    } else {
        r->a = 1;
        if constexpr (Depth) {
            const float u = Kind == GD_VOL_U8 ? 255.99f : Kind == GD_VOL_U12 ? 4095.99f : 65535.99f;
            // With depth_norm 1 the depth is scaled to this ray's own entry and exit, otherwise to
            // the tnear..tfar range.
            const float ta = r->depth_norm == 1 ? r->t0 : r->tnear;
            const float tb = r->depth_norm == 1 ? r->t1 : r->tfar;
            const float span = tb - ta;
            // Depth becomes a table index: for bytes a maximum halfway along the range gives
            // 127.995, so entry 127. A depth outside the range is clamped to the first or last
            // entry.
            const float x = span != 0 ? (tmax - ta) * u / span : 0.0f;
            i = x > 0 ? (x < static_cast<float>(c->ntable) ? static_cast<int>(x) : c->ntable - 1) : 0;
        } else {
            i = mx;
        }
    }
    r->r = c->red[i];
    r->g = c->green[i];
    r->b = c->blue[i];
    return 1;
}

template <template <int> class F>
int by_kind(GDvol_ray* r, GDvol_context* c) {
    // Chooses the kind once per ray, which leaves the inner loops free of such tests. Any other
    // kind value is handled as signed 16-bit.
    switch (c->kind) {
        case GD_VOL_U8: return F<GD_VOL_U8>::run(r, c);
        case GD_VOL_U12: return F<GD_VOL_U12>::run(r, c);
        default: return F<GD_VOL_S16>::run(r, c);
    }
}

// These wrappers exist because a template template parameter accepts class templates but not
// function templates.
template <int K> struct NearestF { static int run(GDvol_ray* r, GDvol_context* c) { return nearest<K, false>(r, c); } };
template <int K> struct NearestFlatF { static int run(GDvol_ray* r, GDvol_context* c) { return nearest<K, true>(r, c); } };
template <int K> struct AverageF { static int run(GDvol_ray* r, GDvol_context* c) { return average<K>(r, c); } };
template <int K> struct MipF { static int run(GDvol_ray* r, GDvol_context* c) { return maximum<K, false>(r, c); } };
template <int K> struct DepthF { static int run(GDvol_ray* r, GDvol_context* c) { return maximum<K, true>(r, c); } };

}  // namespace

void VolEmptyShadeCache(GDvol_shade_slot* slots) {
    // Filling with 0xFF sets each address to 2^64 - 1, which no voxel index equals. Zeros would
    // look like a valid entry for voxel 0 with key 0. A slot records nothing about data or light,
    // so the cache must be emptied when either changes.
    std::memset(static_cast<void*>(slots), 0xFF, sizeof(GDvol_shade_slot) * GD_VOL_SHADE_SLOTS);
}

// Returns raw differences, neither scaled by gscale nor normalised.
void VolGradientU8(int64_t voxel, float* out, int i, int j, int k, const GDvol_context* ctx) {
    gradient<uint8_t>(ctx, voxel, out, i, j, k);
}

void VolGradientS16(int64_t voxel, float* out, int i, int j, int k, const GDvol_context* ctx) {
    gradient<int16_t>(ctx, voxel, out, i, j, k);
}

float VolShadeGradient(const float* g, const GDvol_context* c) { return shade_of_gradient(g[0], g[1], g[2], c); }

float VolShade(int64_t voxel, GDvol_context* c, int i, int j, int k, int key) {
    return c->kind == GD_VOL_U8 ? shade<uint8_t>(voxel, c, i, j, k, key) : shade<int16_t>(voxel, c, i, j, k, key);
}

int VolCompositeNearest(GDvol_ray* r, GDvol_context* c) { return by_kind<NearestF>(r, c); }
int VolCompositeNearestFlat(GDvol_ray* r, GDvol_context* c) { return by_kind<NearestFlatF>(r, c); }
int VolCompositeAverage(GDvol_ray* r, GDvol_context* c) { return by_kind<AverageF>(r, c); }
int VolCompositeMIP(GDvol_ray* r, GDvol_context* c) { return by_kind<MipF>(r, c); }
int VolCompositeMaxDepth(GDvol_ray* r, GDvol_context* c) { return by_kind<DepthF>(r, c); }

// The trilinear modes read the sum tables through the context: sumf for bytes and sumd for the
// other kinds. The set that matches the kind must have been filled beforehand.
int VolCompositeTrilinear(GDvol_ray* r, GDvol_context* c) {
    if (c->kind != GD_VOL_U8) return VolCompositeTrilinear16(r, c);
    return trilinear<GD_VOL_U8>(r, c);
}

int VolCompositeTrilinear16(GDvol_ray* r, GDvol_context* c) {
    if (c->kind == GD_VOL_U12) return trilinear<GD_VOL_U12>(r, c);
    return trilinear<GD_VOL_S16>(r, c);
}

// For the SFP compositor, which reads values of any kind.
int GDvol_table_index(int kind, const uint8_t* p) { return tindex_any(kind, p); }
