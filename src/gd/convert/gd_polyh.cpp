// Unstructured fields: the render and pick methods that take a field's nodes once and hand them
// to each cell set's own method, with the faces of 3D cells in place of the cells and vertex
// normals made from the surface cells where the field has none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/convert/gd_convert.h"
#include "src/gd/convert/gd_polyh.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_object.h"
#include "src/gd/scene/gd_state.h"

namespace {

constexpr char kGenNorms[] = "GDpolyh_gen_norms";

// The sub-triangles whose summed cross products give a cell's normal, as node positions in the
// cell; second-order cells use their corner and mid-edge triangles so that a curved cell tilts
// its normal the way its shape does.
struct PolyhTriangles {
    int count;
    int tri[6][3];
};

const PolyhTriangles* polyh_triangles_of(int nodes_per_cell) {
    static const PolyhTriangles tri3 = {1, {{0, 1, 2}}};
    static const PolyhTriangles quad4 = {2, {{0, 1, 2}, {1, 2, 3}}};
    static const PolyhTriangles tri6 = {4, {{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}}};
    static const PolyhTriangles quad8 = {
        6, {{0, 4, 7}, {1, 5, 4}, {2, 6, 5}, {3, 7, 6}, {4, 5, 7}, {6, 7, 5}}};
    switch (nodes_per_cell) {
    case 3:
        return &tri3;
    case 4:
        return &quad4;
    case 6:
        return &tri6;
    case 8:
        return &quad8;
    default:
        return nullptr;
    }
}

// Cells below this many are summed on the calling thread alone.
constexpr int64_t kNormsOnPoolFrom = int64_t{1} << 15;

// Adds each cell's normal, weighted by its angle at the node, to those of its nodes numbered
// lo..hi-1, cell by cell in order: every node gets its sums in the same order whatever range
// holds it, so normals summed in ranges on several threads are those summed on one, bit for bit.
void polyh_add_normals(int nodes_per_cell, int64_t ncells, const int64_t* conn,
                       const float* coords, float* normals, int64_t lo, int64_t hi) {
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* cell = conn + c * nodes_per_cell;
        bool mine = false;
        for (int k = 0; k < nodes_per_cell; ++k) mine = mine || (cell[k] >= lo && cell[k] < hi);
        if (!mine) continue;
        float unit[3];
        if (!GDpolyh_cell_normal(nodes_per_cell, cell, coords, unit)) continue;
        for (int k = 0; k < nodes_per_cell; ++k) {
            if (cell[k] < lo || cell[k] >= hi) continue;
            const float w = GDpolyh_corner_angle(nodes_per_cell, cell, coords, k);
            float* out = normals + 3 * cell[k];
            out[0] += w * unit[0];
            out[1] += w * unit[1];
            out[2] += w * unit[2];
        }
    }
}

// GDpolyh_cell_normal of each cell into units (left as they are for a degenerate cell) and
// whether it had one into have; triangles two at a time where the processor has the paired
// instructions, each lane doing the single cell's operations in their order.
void polyh_cell_normals(int nodes_per_cell, int64_t ncells, const int64_t* conn,
                        const float* coords, float* units, uint8_t* have) {
    int64_t c = 0;
#if defined(__SSE2__)
    if (nodes_per_cell == 3) {
        const __m128d zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
        const __m128d least = _mm_set1_pd(1e-10);
        for (; c + 2 <= ncells; c += 2) {
            const int64_t* k0 = conn + 3 * c;
            const int64_t* k1 = k0 + 3;
            const float* a0 = coords + 3 * k0[0];
            const float* a1 = coords + 3 * k1[0];
            const float* b0 = coords + 3 * k0[1];
            const float* b1 = coords + 3 * k1[1];
            const float* d0 = coords + 3 * k0[2];
            const float* d1 = coords + 3 * k1[2];
            __m128d u[3], w[3];
            for (int e = 0; e < 3; ++e) {
                u[e] = _mm_sub_pd(_mm_set_pd(b1[e], b0[e]), _mm_set_pd(a1[e], a0[e]));
                w[e] = _mm_sub_pd(_mm_set_pd(d1[e], d0[e]), _mm_set_pd(a1[e], a0[e]));
            }
            // Added to zero as the sums over sub-triangles start: -0 becomes +0 alike.
            const __m128d n[3] = {
                _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[1], w[2]), _mm_mul_pd(u[2], w[1]))),
                _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[2], w[0]), _mm_mul_pd(u[0], w[2]))),
                _mm_add_pd(zero, _mm_sub_pd(_mm_mul_pd(u[0], w[1]), _mm_mul_pd(u[1], w[0])))};
            const __m128d flat =
                _mm_and_pd(_mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, n[0]), least),
                                      _mm_cmple_pd(_mm_andnot_pd(sign, n[1]), least)),
                           _mm_cmple_pd(_mm_andnot_pd(sign, n[2]), least));
            const int degenerate = _mm_movemask_pd(flat);
            const __m128d len =
                _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(n[0], n[0]), _mm_mul_pd(n[1], n[1])),
                                       _mm_mul_pd(n[2], n[2])));
            alignas(16) float q[3][4];
            for (int e = 0; e < 3; ++e) _mm_store_ps(q[e], _mm_cvtpd_ps(_mm_div_pd(n[e], len)));
            for (int l = 0; l < 2; ++l) {
                have[c + l] = !(degenerate >> l & 1);
                if (!have[c + l]) continue;
                for (int e = 0; e < 3; ++e) units[3 * (c + l) + e] = q[e][l];
            }
        }
    }
#endif
    for (; c < ncells; ++c)
        have[c] =
            GDpolyh_cell_normal(nodes_per_cell, conn + c * nodes_per_cell, coords, units + 3 * c);
}

// Cells per stretch of the pass that takes each cell once; the node ranges pass over the
// stretches whose nodes all lie outside them.
constexpr int64_t kPartsStretch = int64_t{1} << 12;

// Each cell's unit normal and angles at its corners, taken once on the pool, with per stretch
// of cells the least and the greatest node they use; then each thread adds them to the nodes of
// its range, in the order of the cells. Without the spans a range would read every cell of the
// mesh; with them it reads those near its nodes, which, as a surface is made, lie together.
void polyh_sum_parts(int nodes_per_cell, int64_t ncells, const int64_t* conn, const float* coords,
                     float* normals, int64_t nverts, int parts, GDpolyh_cell_parts* p) {
    const int64_t nstretch = (ncells + kPartsStretch - 1) / kPartsStretch;
    float* units = p->units.get();
    float* angles = p->angles.get();
    uint8_t* have = p->have.get();
    int64_t* spans = p->spans.get();
    kt::parallel_for(int64_t{0}, nstretch, 1, [&](int64_t s0, int64_t s1, int) {
        for (int64_t s = s0; s < s1; ++s) {
            const int64_t c0 = s * kPartsStretch, c1 = std::min(ncells, c0 + kPartsStretch);
            int64_t least = INT64_MAX, most = -1;
            for (const int64_t* n = conn + c0 * nodes_per_cell; n < conn + c1 * nodes_per_cell;
                 ++n) {
                least = std::min(least, *n);
                most = std::max(most, *n);
            }
            // Those of degenerate cells too, unread: the stretch's angles go two at a time.
            polyh_cell_normals(nodes_per_cell, c1 - c0, conn + c0 * nodes_per_cell, coords,
                               units + 3 * c0, have + c0);
            GDpolyh_corner_angles(nodes_per_cell, c1 - c0, conn + c0 * nodes_per_cell, coords,
                                  angles + c0 * nodes_per_cell);
            spans[2 * s] = least;
            spans[2 * s + 1] = most;
        }
    });
    kt::parallel_for(0, parts, 1, [&](int64_t a, int64_t b, int) {
        for (int64_t q = a; q < b; ++q) {
            const int64_t lo = nverts / parts * q + std::min<int64_t>(q, nverts % parts);
            const int64_t hi = nverts / parts * (q + 1) + std::min<int64_t>(q + 1, nverts % parts);
            for (int64_t s = 0; s < nstretch; ++s) {
                if (spans[2 * s + 1] < lo || spans[2 * s] >= hi) continue;
                for (int64_t c = s * kPartsStretch, e = std::min(ncells, c + kPartsStretch); c < e;
                     ++c) {
                    if (!have[c]) continue;
                    const int64_t* cell = conn + c * nodes_per_cell;
                    const float* unit = units + 3 * c;
                    for (int k = 0; k < nodes_per_cell; ++k) {
                        if (cell[k] < lo || cell[k] >= hi) continue;
                        const float w = angles[c * nodes_per_cell + k];
                        float* out = normals + 3 * cell[k];
                        out[0] += w * unit[0];
                        out[1] += w * unit[1];
                        out[2] += w * unit[2];
                    }
                }
            }
        }
    });
}

// The weighted normals of the cells added to those of their nodes, for cells of a known kind
// whose node numbers were checked. Each cell counts at a node by its angle there: a node's
// normal is then that of the surface around it however finely one side of it is cut (slivers
// of a cut or a band would otherwise pull it their way, and a smooth surface looks hammered).
// A large mesh is summed on the pool, each thread taking the nodes of one range: the angles
// (most of the cost) of the frame after every change of the data no longer wait on one thread.
// What each cell gave is left in *keep when it could be kept (for the creases), else *keep is
// emptied.
void polyh_sum_normals(int nodes_per_cell, int64_t ncells, const int64_t* conn, const float* coords,
                       float* normals, int64_t nverts, GDpolyh_cell_parts* keep) {
    const int parts = kt::thread_count();
    *keep = GDpolyh_cell_parts{};
    // A large mesh takes its cells' parts once, two angles at a time, on one thread as well.
    if (ncells < kNormsOnPoolFrom) {
        polyh_add_normals(nodes_per_cell, ncells, conn, coords, normals, 0, nverts);
        return;
    }
    // Kept as platform arrays: the next frame's take the same pages again.
    const int64_t nstretch = (ncells + kPartsStretch - 1) / kPartsStretch;
    if (keep->units.resize_for_overwrite(3 * ncells) &&
        keep->angles.resize_for_overwrite(nodes_per_cell * ncells) &&
        keep->have.resize_for_overwrite(ncells) && keep->spans.resize_for_overwrite(2 * nstretch)) {
        polyh_sum_parts(nodes_per_cell, ncells, conn, coords, normals, nverts, parts, keep);
        return;
    }
    // Short of memory for the parts: each range takes what it needs of every cell itself.
    *keep = GDpolyh_cell_parts{};
    kt::parallel_for(0, parts, 1, [&](int64_t a, int64_t b, int) {
        for (int64_t p = a; p < b; ++p)
            polyh_add_normals(nodes_per_cell, ncells, conn, coords, normals,
                              nverts / parts * p + std::min<int64_t>(p, nverts % parts),
                              nverts / parts * (p + 1) + std::min<int64_t>(p + 1, nverts % parts));
    });
}

}  // namespace

void GDpolyh_normalize(int64_t n, float* v) {
    if (!v || n <= 0) return;
    // Each vector on its own: stretches go to the pool (a stretch is within the platform's int
    // count).
    constexpr int64_t kStretch = int64_t{1} << 15;
    auto some = [v](int64_t a, int64_t b) {
        MATnormalize_vecs(static_cast<int>(b - a), v + 3 * a);
    };
    if (n < 4 * kStretch || kt::thread_count() < 2) {
        for (int64_t a = 0; a < n; a += kStretch) some(a, std::min(n, a + kStretch));
        return;
    }
    kt::parallel_for(int64_t{0}, n, kStretch, [&](int64_t a, int64_t b, int) {
        for (int64_t c = a; c < b; c += kStretch) some(c, std::min(b, c + kStretch));
    });
}

bool GDpolyh_cell_normal(int nodes_per_cell, const int64_t* cell, const float* coords,
                         float unit[3]) {
    const PolyhTriangles* tris = polyh_triangles_of(nodes_per_cell);
    if (!tris) return false;
    double n[3] = {0, 0, 0};
    for (int t = 0; t < tris->count; ++t) {
        const float* a = coords + 3 * cell[tris->tri[t][0]];
        const float* b = coords + 3 * cell[tris->tri[t][1]];
        const float* d = coords + 3 * cell[tris->tri[t][2]];
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double w[3] = {double(d[0]) - a[0], double(d[1]) - a[1], double(d[2]) - a[2]};
        n[0] += u[1] * w[2] - u[2] * w[1];
        n[1] += u[2] * w[0] - u[0] * w[2];
        n[2] += u[0] * w[1] - u[1] * w[0];
    }
    // A degenerate cell has no direction to give its nodes.
    if (std::fabs(n[0]) <= 1e-10 && std::fabs(n[1]) <= 1e-10 && std::fabs(n[2]) <= 1e-10)
        return false;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    unit[0] = static_cast<float>(n[0] / len);
    unit[1] = static_cast<float>(n[1] / len);
    unit[2] = static_cast<float>(n[2] / len);
    return true;
}

namespace {

// atan(j / 16) for j = 0..16, from the wider type: within half a unit of the last place.
struct PolyhAtanSteps {
    double at[17];
};
const PolyhAtanSteps kAtanSteps = [] {
    PolyhAtanSteps t{};
    for (int j = 0; j <= 16; ++j)
        t.at[j] = static_cast<double>(std::atan(static_cast<long double>(j) / 16.0L));
    return t;
}();

// std::atan2(y, x) rounded to float, for y >= 0: the very float the library's gives, found in a
// fraction of its time. The ratio of the smaller side to the larger is taken back to the
// nearest sixteenth c, where atan(t) = atan(c) + atan((t - c) / (1 + t c)) leaves an argument
// below 1/32 for five terms of the series: the sum is within about 2^-44 of the angle
// (relative), the library's within a few units of its last place. Where the float the sum
// rounds to is the same at 2^-38 to either side, the true angle and the library's, both well
// inside, round to it; else (about one angle in ten thousand) the library decides.
float polyh_angle(double y, double x) {
    const double ax = std::fabs(x);
    // Zeros (of either sign), infinities, NaN and extreme sides: the library's own answer.
    if (!(y > 1e-150) || !(ax > 1e-150) || !(y < 1e150) || !(ax < 1e150))
        return static_cast<float>(std::atan2(y, x));
    const bool steep = y > ax;
    const double t = std::min(y, ax) / std::max(y, ax);  // in (0, 1]
    const int j = static_cast<int>(t * 16.0 + 0.5);
    const double c = j * (1.0 / 16.0);
    // t - c is exact for j > 0 (they are within a factor of two) and t itself for j = 0.
    const double d = (t - c) / (1.0 + t * c);
    const double d2 = d * d;
    const double series =
        d + d * d2 * (-1.0 / 3.0 + d2 * (1.0 / 5.0 + d2 * (-1.0 / 7.0 + d2 * (1.0 / 9.0))));
    double a = kAtanSteps.at[j] + series;
    // By arithmetic, not branches (the sides fall either way at random, and a branch mispredicted
    // costs more than the series): 0 + a and pi + (-1 a) are a and pi - a, to the bit.
    const double steep_one = steep, obtuse_one = x < 0;
    a = steep_one * (std::numbers::pi / 2) + (1.0 - 2.0 * steep_one) * a;
    a = obtuse_one * std::numbers::pi + (1.0 - 2.0 * obtuse_one) * a;
    const double slack = a * 0x1p-38;
    const float below = static_cast<float>(a - slack);
    if (below == static_cast<float>(a + slack)) return below;
    return static_cast<float>(std::atan2(y, x));
}

// Corners run round the first three or four nodes; a mid-edge node lies on a straight side.
int polyh_corners(int nodes_per_cell) {
    return nodes_per_cell == 6 ? 3 : nodes_per_cell == 8 ? 4 : nodes_per_cell;
}

// The angle at corner p between its sides to a and b, as GDpolyh_corner_angle gives it before
// its least angle: atan2 of the sine and cosine, each times the lengths of the sides.
[[gnu::always_inline]] inline float polyh_corner(const float* p, const float* a, const float* b) {
    const double u[3] = {double(a[0]) - p[0], double(a[1]) - p[1], double(a[2]) - p[2]};
    const double w[3] = {double(b[0]) - p[0], double(b[1]) - p[1], double(b[2]) - p[2]};
    const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
    return polyh_angle(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                       u[0] * w[0] + u[1] * w[1] + u[2] * w[2]);
}

#if defined(__SSE2__)
// polyh_angle of two pairs, a lane each: each lane does polyh_angle's own operations in its
// order, so that every angle is the one it gives alone.
[[gnu::always_inline]] inline void polyh_angle2(__m128d vy, __m128d vx, float* out) {
    const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
    const __m128d tiny = _mm_set1_pd(1e-150), huge = _mm_set1_pd(1e150);
    const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), half = _mm_set1_pd(0.5);
    const __m128d ax = _mm_andnot_pd(sign, vx);
    const __m128d ok = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(vy, tiny), _mm_cmpgt_pd(ax, tiny)),
                                  _mm_and_pd(_mm_cmplt_pd(vy, huge), _mm_cmplt_pd(ax, huge)));
    const __m128d steep = _mm_cmpgt_pd(vy, ax);
    // A lane the library answers takes the first sixteenth meanwhile.
    const __m128d t = _mm_and_pd(ok, _mm_div_pd(_mm_min_pd(vy, ax), _mm_max_pd(vy, ax)));
    const __m128i j = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(t, _mm_set1_pd(16.0)), half));
    const __m128d c = _mm_mul_pd(_mm_cvtepi32_pd(j), _mm_set1_pd(1.0 / 16.0));
    const __m128d d = _mm_div_pd(_mm_sub_pd(t, c), _mm_add_pd(one, _mm_mul_pd(t, c)));
    const __m128d d2 = _mm_mul_pd(d, d);
    __m128d p = _mm_add_pd(_mm_set1_pd(-1.0 / 7.0), _mm_mul_pd(d2, _mm_set1_pd(1.0 / 9.0)));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 5.0), _mm_mul_pd(d2, p));
    p = _mm_add_pd(_mm_set1_pd(-1.0 / 3.0), _mm_mul_pd(d2, p));
    const __m128d series = _mm_add_pd(d, _mm_mul_pd(_mm_mul_pd(d, d2), p));
    alignas(16) int32_t js[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(js), j);
    __m128d a = _mm_add_pd(_mm_set_pd(kAtanSteps.at[js[1]], kAtanSteps.at[js[0]]), series);
    const __m128d steep_one = _mm_and_pd(steep, one);
    a = _mm_add_pd(_mm_mul_pd(steep_one, _mm_set1_pd(std::numbers::pi / 2)),
                   _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(two, steep_one)), a));
    const __m128d obtuse_one = _mm_and_pd(_mm_cmplt_pd(vx, zero), one);
    a = _mm_add_pd(_mm_mul_pd(obtuse_one, _mm_set1_pd(std::numbers::pi)),
                   _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(two, obtuse_one)), a));
    const __m128d slack = _mm_mul_pd(a, _mm_set1_pd(0x1p-38));
    const __m128 below = _mm_cvtpd_ps(_mm_sub_pd(a, slack));
    const __m128 above = _mm_cvtpd_ps(_mm_add_pd(a, slack));
    const int sure = _mm_movemask_ps(_mm_cmpeq_ps(below, above)) & _mm_movemask_pd(ok);
    alignas(16) float got[4];
    _mm_store_ps(got, below);
    if (sure == 3) {
        out[0] = got[0];
        out[1] = got[1];
        return;
    }
    alignas(16) double y[2], x[2];
    _mm_store_pd(y, vy);
    _mm_store_pd(x, vx);
    out[0] = sure & 1 ? got[0] : static_cast<float>(std::atan2(y[0], x[0]));
    out[1] = sure & 2 ? got[1] : static_cast<float>(std::atan2(y[1], x[1]));
}

// Two lanes of double(to) - from for the floats of corners i and i + 1.
[[gnu::always_inline]] inline __m128d polyh_side2(const float* to0, const float* from0,
                                                  const float* to1, const float* from1, int e) {
    return _mm_sub_pd(_mm_set_pd(to1[e], to0[e]), _mm_set_pd(from1[e], from0[e]));
}

// polyh_corner of two corners, a lane each: corner p0 with sides to a0 and b0, corner p1 with
// sides to a1 and b1; each lane does polyh_corner's operations in their order.
[[gnu::always_inline]] inline void polyh_corner2(const float* p0, const float* a0, const float* b0,
                                                 const float* p1, const float* a1, const float* b1,
                                                 float* out) {
    const __m128d u[3] = {polyh_side2(a0, p0, a1, p1, 0), polyh_side2(a0, p0, a1, p1, 1),
                          polyh_side2(a0, p0, a1, p1, 2)};
    const __m128d w[3] = {polyh_side2(b0, p0, b1, p1, 0), polyh_side2(b0, p0, b1, p1, 1),
                          polyh_side2(b0, p0, b1, p1, 2)};
    const __m128d cross[3] = {_mm_sub_pd(_mm_mul_pd(u[1], w[2]), _mm_mul_pd(u[2], w[1])),
                              _mm_sub_pd(_mm_mul_pd(u[2], w[0]), _mm_mul_pd(u[0], w[2])),
                              _mm_sub_pd(_mm_mul_pd(u[0], w[1]), _mm_mul_pd(u[1], w[0]))};
    const __m128d sine = _mm_sqrt_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(cross[0], cross[0]), _mm_mul_pd(cross[1], cross[1])),
                   _mm_mul_pd(cross[2], cross[2])));
    const __m128d cosine = _mm_add_pd(_mm_add_pd(_mm_mul_pd(u[0], w[0]), _mm_mul_pd(u[1], w[1])),
                                      _mm_mul_pd(u[2], w[2]));
    polyh_angle2(sine, cosine, out);
}
#endif

// The angles of corners whose nodes are p[i] with sides to a[i] and b[i] into out, as
// GDpolyh_corner_angle gives each before its least angle: two at a time where the processor
// has the paired instructions, each lane doing polyh_corner's operations
// in their order.
void polyh_angles(int n, const float* coords, const int64_t* p, const int64_t* a, const int64_t* b,
                  float* out) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2)
        polyh_corner2(coords + 3 * p[i], coords + 3 * a[i], coords + 3 * b[i],
                      coords + 3 * p[i + 1], coords + 3 * a[i + 1], coords + 3 * b[i + 1], out + i);
#endif
    for (; i < n; ++i)
        out[i] = polyh_corner(coords + 3 * p[i], coords + 3 * a[i], coords + 3 * b[i]);
}

}  // namespace

float GDpolyh_corner_angle(int nodes_per_cell, const int64_t* cell, const float* coords, int k) {
    const int corners = polyh_corners(nodes_per_cell);
    if (k >= corners) return static_cast<float>(std::numbers::pi);
    const float angle = polyh_corner(coords + 3 * cell[k],
                                     coords + 3 * cell[(k + corners - 1) % corners],
                                     coords + 3 * cell[(k + 1) % corners]);
    // atan2 stays exact for the small angles of slivers, where acos of a quotient does not; a
    // corner of no angle still gives its node a direction when it has no other cell.
    return std::max(angle, 1e-6f);
}

namespace {

// GDpolyh_corner_angles of triangles: each triangle's three points read once for its three
// corners (by cells alike two at a time where the processor has the paired instructions), every
// corner's sides taken from them as polyh_corner takes them.
void polyh_triangle_angles(int64_t ncells, const int64_t* conn, const float* coords, float* out) {
    int64_t c = 0;
#if defined(__SSE2__)
    for (; c + 2 <= ncells; c += 2) {
        const int64_t* k0 = conn + 3 * c;
        const int64_t* k1 = k0 + 3;
        const float* p0[3] = {coords + 3 * k0[0], coords + 3 * k0[1], coords + 3 * k0[2]};
        const float* p1[3] = {coords + 3 * k1[0], coords + 3 * k1[1], coords + 3 * k1[2]};
        for (int k = 0; k < 3; ++k) {
            // Corner k's sides run to the corner before it and the one after it.
            const int before = (k + 2) % 3, after = (k + 1) % 3;
            float two[2];
            polyh_corner2(p0[k], p0[before], p0[after], p1[k], p1[before], p1[after], two);
            out[3 * c + k] = std::max(two[0], 1e-6f);
            out[3 * c + 3 + k] = std::max(two[1], 1e-6f);
        }
    }
#endif
    for (; c < ncells; ++c)
        for (int k = 0; k < 3; ++k)
            out[3 * c + k] = GDpolyh_corner_angle(3, conn + 3 * c, coords, k);
}

}  // namespace

void GDpolyh_corner_angles(int nodes_per_cell, int64_t ncells, const int64_t* conn,
                           const float* coords, float* out) {
    if (nodes_per_cell == 3) {
        polyh_triangle_angles(ncells, conn, coords, out);
        return;
    }
    const int corners = polyh_corners(nodes_per_cell);
    constexpr int kRoom = 512;
    int64_t p[kRoom] = {}, a[kRoom] = {}, b[kRoom] = {}, at[kRoom] = {};
    float angles[kRoom];
    int m = 0;
    auto flush = [&] {
        polyh_angles(m, coords, p, a, b, angles);
        for (int i = 0; i < m; ++i) out[at[i]] = std::max(angles[i], 1e-6f);
        m = 0;
    };
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* cell = conn + c * nodes_per_cell;
        if (m + nodes_per_cell > kRoom) flush();
        for (int k = 0; k < nodes_per_cell; ++k) {
            if (k >= corners) {
                out[c * nodes_per_cell + k] = static_cast<float>(std::numbers::pi);
                continue;
            }
            p[m] = cell[k];
            a[m] = cell[(k + corners - 1) % corners];
            b[m] = cell[(k + 1) % corners];
            at[m++] = c * nodes_per_cell + k;
        }
    }
    flush();
}

void GDpolyh_gen_norms(int nodes_per_cell, int64_t ncells, const int64_t* conn, int64_t nverts,
                       const float* coords, int nspace, float* normals, int normalise) {
    // The sums are the caller's: without an array there is nothing to add to.
    if (!normals || nverts <= 0) return;
    if (nspace != 3) {
        for (int64_t v = 0; v < nverts; ++v) {
            normals[3 * v] = 0.0f;
            normals[3 * v + 1] = 0.0f;
            normals[3 * v + 2] = 1.0f;
        }
        return;
    }
    if (ncells > 0 && (!conn || !coords)) return;
    const PolyhTriangles* tris = polyh_triangles_of(nodes_per_cell);
    if (!tris) {
        if (ncells > 0) ERRerror(kGenNorms, 0, ERR_ERROR, "Unknown number of nodes per cell");
        return;
    }
    if (ncells > 0 &&
        UTILcheck_list(conn, ncells * nodes_per_cell, 0, nverts - 1) != 1) {
        ERRerror(kGenNorms, 0, ERR_ERROR, "Cell connectivity values out of range");
        return;
    }
    GDpolyh_cell_parts parts;
    polyh_sum_normals(nodes_per_cell, ncells, conn, coords, normals, nverts, &parts);
    if (normalise) GDpolyh_normalize(nverts, normals);
}

namespace {

constexpr char kDraw[] = "GDdraw_polyh";
constexpr char kPick[] = "GDpick_polyh";

void polyh_report(const char* routine, const char* text) {
    ERRerror(routine, 0, ERR_ERROR, text);
}

void polyh_drop(GDgeom_array& slot) {
    GDgeom_array_give_back(slot);
    slot = GDgeom_array{nullptr, nullptr, GD_OWNER_NONE};
}

bool polyh_modes_off(const GDstate* state) {
    return GDstate_draws_no_geometry(state);
}

// Adds the normals of the surface cells of the sets to the source: only triangles and
// quadrilaterals of first or second order take part, and only sets that are not strips or
// polygons of another kind. False after a report that ends the draw, or when the user stopped
// the frame.
bool polyh_gen_normals(const char* routine, GDgeom* source,
                       const std::vector<GDpolyh_set>& sets, GDcrease* crease) {
    ArrBlock<float> normals;
    // The lists stay held until the creases are found from the finished normals.
    std::vector<ArrBlock<int64_t>> lists;
    std::vector<GDpolyh_cell_parts> kept;
    std::vector<GDcrease_cells> cells;
    for (const GDpolyh_set& s : sets) {
        int poly_type = 0;
        if (OMget_name_int_val(s.id, OMstr_to_name("poly_type"), &poly_type) == 1 &&
            poly_type != 1)
            continue;
        int npc = 0;
        if (FLDget_cell_set_nnodes(s.id, &npc) != 1) {
            polyh_report(routine, "Cannot get cell nnodes");
            return false;
        }
        if (npc != 3 && npc != 4 && npc != 6 && npc != 8) continue;
        int64_t ncells = 0;
        if (FLDget_ncells(s.id, &ncells) != 1 || ncells < 0) {
            polyh_report(routine, "Cannot get number of cells");
            return false;
        }
        ArrBlock<int64_t> conn;
        int64_t size = 0;
        if (FLDget_node_connect(s.id, conn.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            (!conn && ncells > 0)) {
            polyh_report(routine, "Cannot get cell connectivity");
            return false;
        }
        if (size < ncells * npc ||
            (ncells > 0 && UTILcheck_list(conn.get(), ncells * npc, 0, source->nverts - 1) != 1)) {
            polyh_report(routine, "Cell connectivity values out of range");
            return false;
        }
        if (!normals && !normals.alloc(3 * source->nverts)) {
            polyh_report(routine, "Memory allocation for normals failed");
            return false;
        }
        // The list was checked above: only the plane's fixed normals go through the checks
        // again.
        GDpolyh_cell_parts parts;
        if (source->nspace == 3)
            polyh_sum_normals(npc, ncells, conn.get(),
                              static_cast<const float*>(source->verts.data), normals.get(),
                              source->nverts, &parts);
        else
            GDpolyh_gen_norms(npc, ncells, conn.get(), source->nverts,
                              static_cast<const float*>(source->verts.data), source->nspace,
                              normals.get(), 0);
        if (ncells > 0) {
            cells.push_back(
                {npc, ncells, conn.get(), parts.units.get(), parts.angles.get(), parts.have.get()});
            lists.push_back(std::move(conn));
            kept.push_back(std::move(parts));
        }
        // The user's stop ends the frame here, without a word: nothing is kept of it.
        int stop = 0;
        if (OMstatus_check(50, nullptr, &stop) != 0) return false;
    }
    if (!normals) return true;
    GDpolyh_normalize(source->nverts, normals.get());
    // In the plane every node faces up: nothing to crease.
    crease->source = source;
    if (source->nspace == 3 &&
        !GDcrease_build(crease, cells, static_cast<const float*>(source->verts.data),
                        normals.get(), source->nverts))
        ERRerror(routine, 0, ERR_WARNING,
                 "not enough memory to keep the edges of the faces sharp; they are drawn rounded");
    source->normals = GDgeom_array{normals.release(), nullptr, GD_OWNER_ARRAY};
    source->normals_generated = 1;
    return true;
}

// The coordinates of the field into the source → false when they cannot be read or do not
// cover its nodes (nothing is drawn then, without a word).
bool polyh_take_coords(OMobj_id field, GDgeom* source) {
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord(field, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !xyz) return false;
    source->verts = GDgeom_array{xyz.release(), nullptr, GD_OWNER_ARRAY};
    return size >= source->nverts * source->nspace;
}

// Reads the number of cell sets of a field or group → false after the report.
bool polyh_nsets(const char* routine, OMobj_id container, int* n) {
    if (FLDget_ncell_sets(container, n) == 1 && *n >= 0) return true;
    polyh_report(routine, "Cannot get number of cell sets");
    return false;
}

// The face sets of the field's 3D cell sets in the object's "cell_set_2d": extracted again only
// when the input changed since they were made → their count, or -1 after a report.
int polyh_faces(GDobject* object, OMobj_id set2d, int nsets) {
    const int seq2d = OMget_obj_seq(set2d, OMnull_obj, 3);
    int have = 0;
    if (!polyh_nsets(kDraw, set2d, &have)) return -1;
    int append = 0;
    bool reuse = false;
    // Counted over all 3D cell sets once, when faces are to be extracted at all.
    GDface_census_ptr census;
    for (int j = 0; j < nsets; ++j) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(object->input, j, &set) != 1) {
            polyh_report(kDraw, "Cannot get cell set id");
            return -1;
        }
        int ndim = 0;
        if (FLDget_cell_ndim(set, &ndim) != 1) {
            polyh_report(kDraw, "Cannot get cell ndim");
            return -1;
        }
        if (ndim != 3) continue;
        if (have > 0 && seq2d >= object->input_seq_built) {
            reuse = true;
            continue;
        }
        if (!census && GDface_census_make(object->input, &census) != 1) {
            polyh_report(kDraw, "Cannot extract 2d faces from 3d cell");
            return -1;
        }
        int count = 0;
        const int r =
            GDextract_2d_cells(object->input, set2d, set, j, append, &count, census.get());
        if (r == -1) {
            polyh_report(kDraw, "Cannot extract 2d faces from 3d cell");
            return -1;
        }
        if (r != 0 && append == 0) append = 1;
        reuse = true;
    }
    int n = 0;
    if (reuse) return FLDget_ncell_sets(set2d, &n) == 1 && n > 0 ? n : 0;
    // No 3D cells (any more): faces of an earlier field must not be drawn.
    if (FLDget_ncell_sets(set2d, &n) == 1 && n > 0 && FLDset_ncell_sets(set2d, 0) != 1) {
        polyh_report(kDraw, "Cannot set number of cell sets");
        return -1;
    }
    return 0;
}

// The render (or pick) function of a cell set, or null when it has none.
OMgeneric_func polyh_method(OMobj_id set, const char* name) {
    const OMobj_id id = OMfind_subobj(set, OMstr_to_name(name), 1);
    OMgeneric_func fn = nullptr;
    if (OMis_null_obj(id) || OMget_func_val(id, &fn) != 1) return nullptr;
    return fn;
}

}  // namespace

void GDpolyh_drop_cell_data(GDgeom* source) {
    polyh_drop(source->cell_normals);
    polyh_drop(source->cell_colors);
    polyh_drop(source->cell_data);
    if (source->cell_data_nonull_owned) std::free(source->cell_data_nonull);
    source->cell_data_nonull = nullptr;
    source->cell_data_nonull_owned = 0;
    source->cell_per_segment = 0;
    source->cell_data_type = 0;
    source->cell_data_size = 0;
    source->cell_null_flag = 0;
    std::memset(source->cell_null_value, 0, sizeof source->cell_null_value);
}

void GDpolyh_source_begin(GDobject* object, GDstate* state, GDgeom* source, int64_t nverts,
                          int nspace) {
    GDgeom_init(source, state);
    source->nverts = nverts;
    source->nspace = nspace;
    object->data_dim = nspace;
    std::memcpy(source->name, object->name, sizeof source->name);
    source->name[sizeof source->name - 1] = '\0';
}

void GDpolyh_source_extents(GDobject* object, GDgeom* source) {
    if (object->extents_valid) {
        std::memcpy(source->vert_min, object->ext_min, sizeof source->vert_min);
        std::memcpy(source->vert_max, object->ext_max, sizeof source->vert_max);
        source->has_minmax = 1;
        return;
    }
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (FLDget_coord_extent(object->input, lo, hi) != 1) return;
    std::memcpy(source->vert_min, lo, sizeof lo);
    std::memcpy(source->vert_max, hi, sizeof hi);
    std::memcpy(object->ext_min, lo, sizeof lo);
    std::memcpy(object->ext_max, hi, sizeof hi);
    object->extents_valid = 1;
    source->has_minmax = 1;
}

bool GDpolyh_bounds(const char* routine, GDobject* object, GDstate* state, GDgeom* source) {
    if (GDbounds_mode_of(state) == GD_BOUNDS_INHERIT)
        polyh_report(routine, "bounds mode set to inherit");
    if (GDbounds_mode_of(state) != GD_BOUNDS_ON) return false;
    GDdraw_bounds(object, source, state);
    return true;
}

bool GDpolyh_collect_sets(const char* routine, OMobj_id container, int n,
                          std::vector<GDpolyh_set>* sets) {
    for (int i = 0; i < n; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(container, i, &set) != 1) {
            polyh_report(routine, "Cannot get cell set id");
            return false;
        }
        int ndim = 0;
        if (FLDget_cell_ndim(set, &ndim) != 1) {
            polyh_report(routine, "Cannot get cell ndim");
            return false;
        }
        if (ndim != 3) sets->push_back({set, ndim});
    }
    return true;
}

void GDpolyh_draw_sets(const char* routine, GDobject* object, GDstate* state, GDgeom* source,
                       const std::vector<GDpolyh_set>& sets, bool bounds_drawn) {
    GDcrease crease;
    if (!source->normals.data && state->camera_dim == 3 &&
        state->normals_mode == GD_NORMALS_COMPUTE) {
        // The normals take the first part of the object's progress, its sets the rest.
        OMpush_status_range(0, 20);
        const bool made = polyh_gen_normals(routine, source, sets, &crease);
        OMpop_status_range();
        if (!made) return;
    }
    const GDcrease_scope creases(&crease);
    source->has_surface = 0;
    source->has_lines = 0;
    for (const GDpolyh_set& s : sets) {
        if (s.ndim == 2) source->has_surface = 1;
        if (s.ndim == 1) source->has_lines = 1;
    }
    GDobject_check_cache_size(object, state, source);
    const int cached = object->cached;
    if (object->cache_overflow) {
        if (!std::getenv("XP_OLD_CACHE_OVERFLOW")) {
            if (!bounds_drawn) GDdraw_bounds(object, source, state);
            return;
        }
        object->cached = 0;
    }
    const int nsets = static_cast<int>(sets.size());
    for (int i = 0; i < nsets; ++i) {
        const GDpolyh_set& s = sets[static_cast<size_t>(i)];
        // Each set's share of the progress; a stop asked for leaves the rest undrawn.
        int stop = 0;
        if (OMstatus_check(20 + 80 * i / nsets, nullptr, &stop) != 0) break;
        OMpush_status_range(20 + 80 * i / nsets, 20 + 80 * (i + 1) / nsets);
        GDfld_get_cell_data_ids(s.id, source);
        GDfld_get_cell_data(s.id, source);
        if (OMgeneric_func fn = polyh_method(s.id, "render"))
            reinterpret_cast<GDcell_set_render>(fn)(object, s.id, source, state);
        else
            polyh_report(routine, "Unable to render cell set. No render method exists.");
        GDpolyh_drop_cell_data(source);
        OMpop_status_range();
    }
    object->cached = cached;
}

void GDdraw_polyh(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view) return;
    GDobject_reset_cache(state->view, object);
    int64_t nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(object->input, &nnodes) != 1 || nnodes <= 0 ||
        FLDget_nspace(object->input, &nspace) != 1 || nspace < 1 || nspace > 3)
        return;
    GDgeom source;
    GDpolyh_source_begin(object, state, &source, nnodes, nspace);
    GDpolyh_source_extents(object, &source);
    const bool bounds_drawn = GDpolyh_bounds(kDraw, object, state, &source);
    auto run = [&]() {
        if (polyh_modes_off(state) || !polyh_take_coords(object->input, &source)) return;
        GDfld_get_node_data_ids(object->input, &source);
        GDfld_get_node_data(object->input, &source);
        int nsets = 0;
        if (!polyh_nsets(kDraw, object->input, &nsets)) return;
        const OMobj_id set2d = OMfind_subobj(object->id, OMstr_to_name("cell_set_2d"), 0);
        if (OMis_null_obj(set2d)) return polyh_report(kDraw, "Cannot get 2d cell sets");
        const int nfaces = polyh_faces(object, set2d, nsets);
        if (nfaces < 0) return;
        std::vector<GDpolyh_set> sets;
        if (!GDpolyh_collect_sets(kDraw, object->input, nsets, &sets) ||
            !GDpolyh_collect_sets(kDraw, set2d, nfaces, &sets))
            return;
        GDpolyh_draw_sets(kDraw, object, state, &source, sets, bounds_drawn);
    };
    run();
    GDpolyh_drop_cell_data(&source);
    GDgeom_release(&source);
}

void GDpick_polyh(GDobject* object, GDstate* state) {
    if (!object || !state || !state->view || polyh_modes_off(state)) return;
    int64_t nnodes = 0;
    int nspace = 0;
    if (FLDget_nnodes(object->input, &nnodes) != 1 || nnodes <= 0 ||
        FLDget_nspace(object->input, &nspace) != 1 || nspace < 1 || nspace > 3)
        return;
    GDgeom source;
    GDpolyh_source_begin(object, state, &source, nnodes, nspace);
    auto run = [&]() {
        if (!polyh_take_coords(object->input, &source)) return;
        int nsets = 0;
        if (!polyh_nsets(kPick, object->input, &nsets)) return;
        const OMobj_id set2d = OMfind_subobj(object->id, OMstr_to_name("cell_set_2d"), 0);
        if (OMis_null_obj(set2d)) return polyh_report(kPick, "Cannot get 2d cell sets");
        int nfaces = 0;
        if (!polyh_nsets(kPick, set2d, &nfaces)) return;
        std::vector<GDpolyh_set> sets, faces;
        if (!GDpolyh_collect_sets(kPick, object->input, nsets, &sets)) return;
        for (int f = 0; f < nfaces; ++f) {
            OMobj_id set = OMnull_obj;
            if (FLDget_cell_set(set2d, f, &set) != 1)
                return polyh_report(kPick, "Cannot get cell set id");
            faces.push_back({set, 2});
        }
        // What the draw knows of the field: lines are not drawn, nor picked, while surfaces are.
        for (const GDpolyh_set& s : sets) {
            if (s.ndim == 2) source.has_surface = 1;
            if (s.ndim == 1) source.has_lines = 1;
        }
        if (!faces.empty()) source.has_surface = 1;
        for (const GDpolyh_set& s : sets) {
            OMgeneric_func fn = polyh_method(s.id, "pick");
            if (!fn) {
                polyh_report(kPick, "Unable to pick cell set. No pick method exists");
                continue;
            }
            GDfld_get_cell_data(s.id, &source);
            reinterpret_cast<GDcell_set_pick>(fn)(object, s.id, &source, state);
            GDpolyh_drop_cell_data(&source);
        }
        for (const GDpolyh_set& s : faces) {
            OMgeneric_func fn = polyh_method(s.id, "pick");
            if (!fn) {
                polyh_report(kPick, "Unknown cell type");
                continue;
            }
            // Faces carry their cells' data: null cells are left out as the draw leaves them.
            GDfld_get_cell_data(s.id, &source);
            const int hit = reinterpret_cast<GDcell_set_pick>(fn)(object, s.id, &source, state);
            GDpolyh_drop_cell_data(&source);
            if (hit && GDpick_3d_cells(object, s.id, &source, state) != 1)
                return polyh_report(kPick, "Cannot pick 3d cell set");
        }
    };
    run();
    GDpolyh_drop_cell_data(&source);
    GDgeom_release(&source);
}
