#include "src/kernels/stress_tensor.h"

#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/base/mat.h"

namespace {

constexpr double kHalfSqrt2 = 0.707106782373095;
constexpr int kMaxSweeps = 100;

// One Jacobi rotation that zeroes m[p][q]; the larger diagonal entry stays where the larger one
// was, so every angle is at most 45 degrees.
inline void rotate_pair(double m[3][3], double v[3][3], int p, int q, int n) {
    const double a = m[p][p], d = m[q][q], b = m[p][q];
    const double E = (a - d) / 2, D = (a + d) / 2, F = std::sqrt(b * b + E * E);
    double c, s;
    if (E > 0) {
        m[p][p] = D + F;
        m[q][q] = D - F;
        c = std::sqrt(std::fabs(E / F + 1)) * kHalfSqrt2;
        s = b / (2 * c * F);
    } else {
        m[p][p] = D - F;
        m[q][q] = D + F;
        c = std::sqrt(std::fabs(1 - E / F)) * kHalfSqrt2;
        s = -b / (2 * c * F);
    }
    m[p][q] = m[q][p] = 0;
    for (int r = 0; r < n; ++r) {
        if (r == p || r == q) continue;
        const double rp = c * m[r][p] + s * m[r][q];
        const double rq = c * m[r][q] - s * m[r][p];
        m[r][p] = m[p][r] = rp;
        m[r][q] = m[q][r] = rq;
    }
    for (int r = 0; r < n; ++r) {
        const double rp = c * v[r][p] + s * v[r][q];
        const double rq = c * v[r][q] - s * v[r][p];
        v[r][p] = rp;
        v[r][q] = rq;
    }
}

// The iteration itself, inlined with n fixed where the caller knows it.
inline void jacobi_core(double m[3][3], double eig[3], double v[3][3], int n) {
    double eps = 0;
    for (int i = 0; i < n; ++i) {
        double row = 0;
        for (int j = 0; j < n; ++j) row += std::fabs(m[i][j]);
        if (row > eps) eps = row;
    }
    eps *= 1e-6;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double off = 0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) off = std::fmax(off, std::fabs(m[p][q]));
        if (off < eps) break;
        // A small pair is passed over alone: leaving the rest of its row for the sweep would
        // never reach a large entry behind a zero one (a shear in the zx plane alone).
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q)
                if (std::fabs(m[p][q]) >= eps) rotate_pair(m, v, p, q, n);
        eps *= 1.05;
    }
    for (int i = 0; i < n; ++i) eig[i] = m[i][i];
}

inline void sort_core(double eig[3], double v[3][3], int n) {
    for (int j = 0; j < n - 1; ++j) {
        int best = j;
        for (int i = j + 1; i < n; ++i)
            if (eig[i] > eig[best]) best = i;
        if (best == j) continue;
        const double t = eig[j];
        eig[j] = eig[best];
        eig[best] = t;
        for (int r = 0; r < n; ++r) {
            const double x = v[r][j];
            v[r][j] = v[r][best];
            v[r][best] = x;
        }
    }
}

inline void add_scaled(float* out, const float* p, float f, const float* e) {
    for (int a = 0; a < 3; ++a) out[a] = p[a] + f * e[a];
}

// What both glyph kinds share: the centre, the unit axes, the arm lengths and the tips of one
// node.
struct GlyphFrame {
    float c[3];
    float e[3][3];
    float arm[3];  // scale times the length factor
    float tip_plus[3][3], tip_minus[3][3];
    float sigma[3];
};

void glyph_frame(const StressGlyphRun& r, int64_t node, float scale, int length_offset,
                 int glyph_normalize, const float matrix[16], GlyphFrame* g) {
    float c[3] = {0, 0, 0};
    const int ns = r.nspace < 3 ? r.nspace : 3;
    for (int a = 0; a < ns; ++a) c[a] = r.coords[node * r.nspace + a];
    Matr4 m;
    std::memcpy(m, matrix, sizeof m);
    MATvec3_mat4_multiply(c, m, g->c);
    for (int k = 0; k < 3; ++k) {
        const float* d = r.directions + node * 9 + 3 * k;
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int a = 0; a < 3; ++a) g->e[k][a] = len > 0 ? d[a] / len : d[a];
        const float s = r.values[node * 3 + k];
        g->sigma[k] = s;
        float h;
        if (glyph_normalize)
            h = std::sqrt(std::fabs(r.min_pstress));
        else if (length_offset)
            h = std::sqrt(std::fmax(s - r.min_pstress, 0.0f));
        else
            h = std::sqrt(std::fabs(s));
        g->arm[k] = scale * h;
        add_scaled(g->tip_plus[k], g->c, g->arm[k], g->e[k]);
        add_scaled(g->tip_minus[k], g->c, -g->arm[k], g->e[k]);
    }
}

// A diamond with an arm of no length (a stress of 0, as across a plate under plane stress) is
// flat, and its two pyramids would lie on each other facing opposite ways: which of them a
// renderer shows is then a matter of its depth test, so that one picture shows it lit and
// another dark. Such a diamond is made of two pyramids whose apexes are the tips of the flat arm
// and whose base is the ring of the other four tips: their bases face each other (an inner face
// between them) and their sides lie on each other facing the same way, so that every renderer
// draws the same face whichever pyramid it keeps. The face looks along the flat arm's axis, its
// largest component positive, so that the flat glyphs of a plate all face the same side.
// Nodes are those of the ordinary diamond: the tips of the axis in ring place m (0 the apexes)
// are nodes kPlus[m] and kMinus[m] from the glyph's first node.
void flat_diamond(const GlyphFrame& g, bool right_handed, int64_t b, int64_t* cn) {
    const float longest = std::fmax(g.arm[0], std::fmax(g.arm[1], g.arm[2]));
    // The axes in ring places 0, 1, 2 (the order the nodes were written in).
    const int axis[3] = {0, right_handed ? 1 : 2, right_handed ? 2 : 1};
    int flat = 0;
    for (int m = 1; m < 3; ++m)
        if (g.arm[axis[m]] < g.arm[axis[flat]]) flat = m;
    // A diamond of one long arm or none is a line or a point with no face to show.
    if (!(longest > 0) || g.arm[axis[flat]] > 1e-3f * longest) return;
    static constexpr int kPlus[3] = {0, 1, 2}, kMinus[3] = {5, 3, 4};
    const int p = flat == 0 ? 1 : 0, q = flat == 2 ? 1 : 2;
    const float* n = g.e[axis[flat]];
    int big = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(n[a]) > std::fabs(n[big])) big = a;
    const float* u = g.e[axis[p]];
    const float* v = g.e[axis[q]];
    const float turn = (u[1] * v[2] - u[2] * v[1]) * n[0] + (u[2] * v[0] - u[0] * v[2]) * n[1] +
                       (u[0] * v[1] - u[1] * v[0]) * n[2];
    // The ring winds counter-clockwise seen from the side the face looks to.
    const bool forward = (turn >= 0) == (n[big] >= 0);
    const int64_t ring[4] = {b + kPlus[p], b + (forward ? kPlus[q] : kMinus[q]), b + kMinus[p],
                             b + (forward ? kMinus[q] : kPlus[q])};
    const bool up = n[big] >= 0;
    cn[0] = b + (up ? kPlus[flat] : kMinus[flat]);
    cn[5] = b + (up ? kMinus[flat] : kPlus[flat]);
    for (int k = 0; k < 4; ++k) cn[1 + k] = cn[6 + k] = ring[k];
}

bool next_is_skipped(StressGlyphRun* r) {
    if (r->skip && r->skip[r->next_node]) {
        ++r->next_node;
        return true;
    }
    return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The batches of nodes: kGroups groups of kLanes lanes, 16 nodes in all, at the widest vectors
// the processor has.
constexpr int kBlock = 16;

// Lanes pass by reference: a vector this wide passed by value would change with the
// processor's features.
namespace avx2_lanes {
constexpr int kLanes = 4;
constexpr int kGroups = kBlock / kLanes;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));
typedef long long LaneMask __attribute__((vector_size(kLanes * sizeof(double))));
#define KT_LANES_TARGET "avx2"
__attribute__((target(KT_LANES_TARGET), always_inline)) inline void lanes_sqrt(Lanes& x) {
    x = reinterpret_cast<Lanes>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(x)));
}
__attribute__((target(KT_LANES_TARGET), always_inline)) inline bool lanes_none(const LaneMask& m) {
    return _mm256_testz_si256(reinterpret_cast<__m256i>(m), reinterpret_cast<__m256i>(m));
}
__attribute__((target(KT_LANES_TARGET), always_inline)) inline void lanes_store_floats(
    float* out, const Lanes& x) {
    _mm_store_ps(out, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(x)));
}
#include "src/kernels/principal_lanes.inc"
#undef KT_LANES_TARGET
}  // namespace avx2_lanes

// Twice the lanes per instruction where the processor has them: the same operations, half the
// instructions. These processors fuse multiplies and adds, which would round differently from a
// node done alone: not here.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
namespace avx512_lanes {
constexpr int kLanes = 8;
constexpr int kGroups = kBlock / kLanes;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));
typedef long long LaneMask __attribute__((vector_size(kLanes * sizeof(double))));
#define KT_LANES_TARGET "avx512f,avx512dq"
__attribute__((target(KT_LANES_TARGET), always_inline)) inline void lanes_sqrt(Lanes& x) {
    // All lanes kept: the unmasked forms trip a false "uninitialised" warning of the header.
    x = reinterpret_cast<Lanes>(_mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(x)));
}
__attribute__((target(KT_LANES_TARGET), always_inline)) inline bool lanes_none(const LaneMask& m) {
    return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) == 0;
}
__attribute__((target(KT_LANES_TARGET), always_inline)) inline void lanes_store_floats(
    float* out, const Lanes& x) {
    _mm256_store_ps(out, _mm512_maskz_cvtpd_ps(0xff, reinterpret_cast<__m512d>(x)));
}
#include "src/kernels/principal_lanes.inc"
#undef KT_LANES_TARGET
}  // namespace avx512_lanes
#pragma GCC pop_options

using BlockFunction = void (*)(const float*, float*, float*);

// The batch function of `lanes` lanes per vector (0: the widest) that the processor runs; null
// without one.
BlockFunction block_function(int lanes) {
    static const bool has512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    static const bool has256 = __builtin_cpu_supports("avx2");
    if ((lanes == 0 || lanes == 8) && has512) return avx512_lanes::principal_block;
    if ((lanes == 0 || lanes == 4) && has256) return avx2_lanes::principal_block;
    return nullptr;
}
#else
constexpr int kBlock = 1;
using BlockFunction = void (*)(const float*, float*, float*);
BlockFunction block_function(int) {
    return nullptr;
}
#endif

// One node at a time.
void principal_nodes(int64_t first, int64_t end, const float* tensors, float* values,
                     float* directions) {
    for (int64_t i = first; i < end; ++i) {
        const float* t = tensors + 6 * i;
        float* val = values + 3 * i;
        float* dir = directions + 9 * i;
        if (t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0 && t[4] == 0 && t[5] == 0) {
            std::memset(val, 0, 3 * sizeof(float));
            std::memset(dir, 0, 9 * sizeof(float));
            continue;
        }
        double m[3][3] = {{t[0], t[3], t[5]}, {t[3], t[1], t[4]}, {t[5], t[4], t[2]}};
        double eig[3], v[3][3];
        jacobi_core(m, eig, v, 3);
        sort_core(eig, v, 3);
        for (int k = 0; k < 3; ++k) {
            val[k] = static_cast<float>(eig[k]);
            for (int a = 0; a < 3; ++a) dir[3 * k + a] = static_cast<float>(v[a][k]);
        }
    }
}

}  // namespace

void jacobi_eigen(double m[3][3], double eig[3], double v[3][3], int n) {
    if (n == 3)
        jacobi_core(m, eig, v, 3);
    else
        jacobi_core(m, eig, v, n);
}

void sort_eigen(double eig[3], double v[3][3], int n) {
    if (n == 3)
        sort_core(eig, v, 3);
    else
        sort_core(eig, v, n);
}

void principal_stresses(int64_t n, const float* tensors, float* values, float* directions) {
    principal_stresses_in_lanes(n, tensors, values, directions, 0);
}

void principal_stresses_in_lanes(int64_t n, const float* tensors, float* values,
                                 float* directions, int lanes) {
    int64_t i = 0;
    if (const BlockFunction block = block_function(lanes))
        for (; i + kBlock <= n; i += kBlock)
            block(tensors + 6 * i, values + 3 * i, directions + 9 * i);
    principal_nodes(i, n, tensors, values, directions);
}

void principal_stresses_one_by_one(int64_t n, const float* tensors, float* values,
                                   float* directions) {
    principal_nodes(0, n, tensors, values, directions);
}

void stress_glyph_diamond(StressGlyphRun* r, float scale, int length_offset, int glyph_normalize,
                          const float matrix[16]) {
    if (next_is_skipped(r)) return;
    GlyphFrame g;
    glyph_frame(*r, r->next_node, scale, length_offset, glyph_normalize, matrix, &g);
    const float* e1 = g.e[0];
    const float* e2 = g.e[1];
    const float* e3 = g.e[2];
    const float det = e1[0] * (e2[1] * e3[2] - e2[2] * e3[1]) -
                      e1[1] * (e2[0] * e3[2] - e2[2] * e3[0]) +
                      e1[2] * (e2[0] * e3[1] - e2[1] * e3[0]);
    // The ring between the two apexes winds counter-clockwise around e1 either way.
    const int j = det > 0 ? 1 : 2, k = det > 0 ? 2 : 1;
    const float* nodes[6] = {g.tip_plus[0],  g.tip_plus[j],  g.tip_plus[k],
                             g.tip_minus[j], g.tip_minus[k], g.tip_minus[0]};
    const float data[6] = {g.sigma[0], g.sigma[j], g.sigma[k], g.sigma[j], g.sigma[k], g.sigma[0]};
    const int64_t b = r->next_slot * kDiamondNodes;
    for (int i = 0; i < 6; ++i) {
        std::memcpy(r->out_coords + 3 * (b + i), nodes[i], 3 * sizeof(float));
        r->out_data[b + i] = data[i];
    }
    int64_t* cn = r->out_connect + r->next_slot * kDiamondCells * kDiamondCellNodes;
    const int64_t cells[10] = {b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 4, b + 3, b + 2, b + 1};
    std::memcpy(cn, cells, sizeof cells);
    flat_diamond(g, det > 0, b, cn);
    ++r->next_slot;
    ++r->next_node;
}

void stress_glyph_arrows(StressGlyphRun* r, float scale, int length_offset, int glyph_normalize,
                         const float matrix[16]) {
    if (next_is_skipped(r)) return;
    GlyphFrame g;
    glyph_frame(*r, r->next_node, scale, length_offset, glyph_normalize, matrix, &g);
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3;
        const float sg = g.sigma[k] > 0 ? -1.0f : 1.0f;
        const float h = g.arm[k];
        float back[3], side[3];
        for (int a = 0; a < 3; ++a) {
            back[a] = h * 0.25f * sg * g.e[k][a];
            side[a] = h * 0.2f * g.e[j][a];
        }
        const int64_t b = r->next_slot * kArrowNodes + 6 * k;
        float* o = r->out_coords + 3 * b;
        for (int a = 0; a < 3; ++a) {
            o[a] = g.tip_plus[k][a];
            o[3 + a] = g.tip_minus[k][a];
            o[6 + a] = g.tip_plus[k][a] + back[a] + side[a];
            o[9 + a] = g.tip_plus[k][a] + back[a] - side[a];
            o[12 + a] = g.tip_minus[k][a] - (back[a] - side[a]);
            o[15 + a] = g.tip_minus[k][a] - (back[a] + side[a]);
        }
        for (int i = 0; i < 6; ++i) r->out_data[b + i] = g.sigma[k];
        int64_t* cn = r->out_connect + (r->next_slot * kArrowCells + 5 * k) * kArrowCellNodes;
        const int64_t lines[10] = {b, b + 1, b, b + 2, b, b + 3, b + 1, b + 4, b + 1, b + 5};
        std::memcpy(cn, lines, sizeof lines);
    }
    ++r->next_slot;
    ++r->next_node;
}

void jacobian_transform(const float* coords, int nspace, float* out, const float* in, int veclen,
                        const int64_t dims[3]) {
    const int64_t d0 = dims[0], d1 = dims[1], d2 = dims[2];
    const int64_t stride[3] = {1, d0, d0 * d1};
    const int64_t size[3] = {d0, d1, d2};
    const int ns = nspace < 3 ? nspace : 3;
    auto point = [&](int64_t n, float* p) {
        p[0] = p[1] = p[2] = 0;
        for (int a = 0; a < ns; ++a) p[a] = coords[n * nspace + a];
    };
    for (int64_t k = 0; k < d2; ++k)
        for (int64_t j = 0; j < d1; ++j)
            for (int64_t i = 0; i < d0; ++i) {
                const int64_t n = (k * d1 + j) * d0 + i;
                const int64_t idx[3] = {i, j, k};
                Matr4 J = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
                bool have[3] = {false, false, false};
                float c[3];
                point(n, c);
                for (int a = 0; a < 3; ++a) {
                    float sum[3] = {0, 0, 0};
                    int count = 0;
                    float o[3];
                    if (idx[a] + 1 < size[a]) {
                        point(n + stride[a], o);
                        for (int x = 0; x < 3; ++x) sum[x] += o[x] - c[x];
                        ++count;
                    }
                    if (idx[a] > 0) {
                        point(n - stride[a], o);
                        for (int x = 0; x < 3; ++x) sum[x] += c[x] - o[x];
                        ++count;
                    }
                    if (count == 0) continue;
                    have[a] = true;
                    for (int x = 0; x < 3; ++x) J[a][x] = sum[x] / static_cast<float>(count);
                }
                for (int a = 0; a < 3; ++a) {
                    if (have[a]) continue;
                    const float* u = J[(a + 1) % 3];
                    const float* w = J[(a + 2) % 3];
                    float nrm[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                    u[0] * w[1] - u[1] * w[0]};
                    const float len =
                        std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                    if (len > 0)
                        for (int x = 0; x < 3; ++x) J[a][x] = nrm[x] / len;
                }
                float* v = out + n * veclen;
                for (int x = 0; x < veclen; ++x) v[x] = in[n * veclen + x];
                Matr4 inv;
                MATmat4_inverse(inv, J);
                Matr4 lin;  // the inverse without its translation row: vectors, not points
                std::memcpy(lin, inv, sizeof lin);
                lin[3][0] = lin[3][1] = lin[3][2] = 0;
                MATvec3_mat4_multiply(v, lin, v);
            }
}
