/*
 * Finds, for both mesh kinds, where a plane cuts the grid lines along its crossing axis. Each
 * entry point first nulls the caller's pointers, then fills in the coordinate ranges and lets
 * set_up choose the axes and write the output dims and transform; only then are arrays allocated,
 * since allocate divides by counts that set_up has checked. A double loop, d index fastest, passes
 * each sample's interval and weight to put. The arrays stay in a local Outputs until hand_over
 * releases them, so an early return leaves the caller's pointers null. The uniform version
 * computes the interval from the spacing, while the rectilinear one searches for it.
 */
#include "src/kernels/rslice.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"

namespace {

constexpr const char* kRsliceRoutine = "UTILrslice_func";

// The plane, its axes and the corners of the output grid on it.
struct Slice {
    float N[3];
    double constant;
    int m, d, g;
    int64_t dims[3];
    // set_up reads these through corner, so the entry points fill them beforehand.
    float first[3], last[3];  // first and last coordinate value along each axis
    float P0[3], P1[3], P2[3];

    // Solves the plane equation for the coordinate along m. With N = (1, 0, 2) and constant 6, m
    // is 2, and xd = 2, xg = 0 give (6 - 2) / 2 = 2. The division relies on N[m] being the largest
    // component of a normal that set_up has found not to be zero.
    float on_plane(float xd, float xg) const {
        return static_cast<float>(static_cast<float>(constant) - N[d] * xd - N[g] * xg) / N[m];
    }
    void corner(float xd, float xg, float* P) const {
        P[d] = xd;
        P[g] = xg;
        P[m] = on_plane(xd, xg);
    }
    // Puts the three indices back in mesh order, x fastest. For dims (4, 5, 6) and m = 2, i = 1, j
    // = 2, l = 3 give 1 + 4 * (2 + 5 * 3) = 69.
    int64_t node(int64_t i, int64_t j, int64_t l) const {
        int64_t idx[3];
        idx[d] = i;
        idx[g] = j;
        idx[m] = l;
        return idx[0] + dims[0] * (idx[1] + dims[1] * idx[2]);
    }
};

// The outputs of a call, handed over only whole.
struct Outputs {
    ArrBlock<float> points, weights;
    ArrBlock<int64_t> first, second;
    ArrBlock<void> valid;
};

// The axes, corners, frame and transform shared by both kinds; false after a report when there
// is no plane or no room for the output points.
bool set_up(const int64_t* dims, const float* normal, double constant, int64_t* out_dims,
            int32_t out_nspace, float* xform, Slice* s) {
    // Runs before first and last are read, because the rectilinear caller leaves them unset from
    // the first empty axis on.
    for (int a = 0; a < 3; ++a) {
        s->N[a] = normal[a];
        s->dims[a] = dims[a];
        if (dims[a] < 1) {
            ERRerror(kRsliceRoutine, 0, ERR_ERROR, "the mesh has an axis without nodes");
            return false;
        }
    }
    if (s->N[0] == 0 && s->N[1] == 0 && s->N[2] == 0) {
        ERRerror(kRsliceRoutine, 0, ERR_ERROR, "the plane's normal is zero");
        return false;
    }
    if (out_nspace < 2) {
        ERRerror(kRsliceRoutine, 0, ERR_ERROR, "the plane's points need two or more coordinates");
        return false;
    }
    s->constant = constant;
    const float a0 = std::fabs(s->N[0]), a1 = std::fabs(s->N[1]), a2 = std::fabs(s->N[2]);
    // Both comparisons are strict, so a tie goes to the lower axis: a normal of (1, 1, 1) gives m
    // = 0.
    s->m = a1 > a0 ? 1 : 0;
    if (a2 > (a1 > a0 ? a1 : a0)) s->m = 2;
    s->d = (s->m + 1) % 3;
    s->g = (s->m + 2) % 3;
    out_dims[0] = dims[s->d];
    out_dims[1] = dims[s->g];
    s->corner(s->first[s->d], s->first[s->g], s->P0);
    s->corner(s->last[s->d], s->first[s->g], s->P1);
    s->corner(s->first[s->d], s->last[s->g], s->P2);
    float U[3], V[3], W[3];
    for (int a = 0; a < 3; ++a) {
        U[a] = s->P1[a] - s->P0[a];
        V[a] = s->P2[a] - s->P0[a];
    }
    // The cross product U x V. Since d and g follow m cyclically, its m component is the product
    // of the two output extents, so the sign of N does not affect its direction.
    W[0] = U[1] * V[2] - U[2] * V[1];
    W[1] = U[2] * V[0] - U[0] * V[2];
    W[2] = U[0] * V[1] - U[1] * V[0];
    const float len = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
    // When d or g has a single node, U or V is zero and so is W; it then stays zero instead of
    // being divided by zero.
    if (len > 1e-32f)
        for (float& w : W) w /= len;
    Matr4 M;
    // P0 goes into the fourth row, which the loop below leaves alone while it fills the upper 3 x
    // 3 part.
    MATmat4_translate(M, s->P0[0], s->P0[1], s->P0[2]);
    for (int a = 0; a < 3; ++a) {
        M[0][a] = U[a];
        M[1][a] = V[a];
        M[2][a] = W[a];
    }
    std::memcpy(xform, M, sizeof M);
    return true;
}

// nd x ng samples and npoints output points; the count of valid samples is a 32-bit result.
bool allocate(int64_t nd, int64_t ng, int64_t npoints, int32_t out_nspace, Outputs* o) {
    // Dividing the limits avoids overflow in the products below. For nd = ng = 50000, INT32_MAX /
    // 50000 is 42949, so the call is refused.
    if (nd > INT32_MAX / ng || npoints > INT64_MAX / out_nspace) {
        ERRerror(kRsliceRoutine, 0, ERR_ERROR, "too many samples");
        return false;
    }
    const int64_t nsamples = nd * ng;
    return o->points.alloc(npoints * out_nspace) && o->weights.alloc(nsamples) &&
           o->first.alloc(nsamples) && o->second.alloc(nsamples) &&
           o->valid.alloc(DTYPE_CHAR, nsamples);
}

// Writes sample k: valid with the interval l along m and the weight t, or invalid.
void put(Outputs& o, const Slice& s, int64_t k, int64_t i, int64_t j, int64_t l, float t, bool ok) {
    auto* flags = static_cast<uint8_t*>(o.valid.get());
    if (!ok) {
        flags[k] = 0;
        o.first[k] = o.second[k] = -1;
        return;
    }
    flags[k] = 1;
    o.weights[k] = t;
    o.first[k] = s.node(i, j, l);
    // The second node is one step further along m, so a valid sample needs l + 1 to be below the
    // node count of that axis.
    o.second[k] = s.node(i, j, l + 1);
}

int hand_over(Outputs& o, int count, float** out_points, int64_t** first_nodes,
              int64_t** second_nodes, float** weights, uint8_t** valid) {
    *out_points = o.points.release();
    *weights = o.weights.release();
    *first_nodes = o.first.release();
    *second_nodes = o.second.release();
    *valid = static_cast<uint8_t*>(o.valid.release());
    // The count may be 0 with all arrays handed over, when the plane misses every grid line;
    // callers tell this from a failure by the pointers.
    return count;
}

void clear(float** out_points, int64_t** first_nodes, int64_t** second_nodes, float** weights,
           uint8_t** valid) {
    *out_points = *weights = nullptr;
    *first_nodes = *second_nodes = nullptr;
    *valid = nullptr;
}

}  // namespace

int rslice_func_unif(const int64_t* dims, const float* points, const float* normal, double constant,
                     int64_t* out_dims, float** out_points, int32_t out_nspace, float* xform,
                     int64_t** first_nodes, int64_t** second_nodes, float** weights,
                     uint8_t** valid) {
    clear(out_points, first_nodes, second_nodes, weights, valid);
    Slice s;
    float sp[3];
    for (int a = 0; a < 3; ++a) {
        s.first[a] = points[a];
        s.last[a] = points[3 + a];
        // An axis of one node has no spacing; nothing is divided by it.
        sp[a] = dims[a] > 1 ? static_cast<float>((static_cast<double>(points[3 + a]) - points[a]) /
                                                 static_cast<double>(dims[a] - 1))
                            : 0.0f;
    }
    if (!set_up(dims, normal, constant, out_dims, out_nspace, xform, &s)) return 0;
    const int64_t nd = dims[s.d], ng = dims[s.g], nm = dims[s.m];
    Outputs o;
    if (!allocate(nd, ng, 2, out_nspace, &o)) return 0;
    // Only the second point is written; the first keeps the zeros its block is allocated with.
    for (int a = 0; a < out_nspace; ++a) o.points[out_nspace + a] = 1.0f;

    const int m = s.m, d = s.d, g = s.g;
    // Across a crossing axis of one node there is no interval to find.
    const bool crossable = nm > 1 && sp[m] != 0;
    const float top = static_cast<float>(nm - 1);
    // From here the crossing is measured in grid steps along m, so its whole part is the interval
    // and its fraction the weight. One step along d moves it by -step_d: with N = (1, 0, 2),
    // constant 6, unit spacing and a lower corner at the origin, c0 is 3 and step_d 0.5, so i = 2
    // gives c = 2.
    const float c0 = crossable ? (s.P0[m] - s.first[m]) / sp[m] : 0;
    const float step_g = crossable ? (sp[g] * s.N[g]) / (s.N[m] * sp[m]) : 0;
    const float step_d = crossable ? (sp[d] * s.N[d]) / (s.N[m] * sp[m]) : 0;
    int count = 0;
    int64_t k = 0;
    for (int64_t j = 0; j < ng; ++j) {
        // Each row starts afresh from j, so the rounding of the repeated subtraction does not
        // carry over from row to row.
        float c = c0 - static_cast<float>(j) * step_g;
        for (int64_t i = 0; i < nd; ++i, ++k, c -= step_d) {
            const bool ok = crossable && c >= 0 && c <= top;  // NaN fails both
            int64_t l = 0;
            float t = 0;
            if (ok) {
                l = static_cast<int64_t>(c);
                t = c - static_cast<float>(l);
                // A crossing on the last node has no interval after it, so it becomes the end of
                // the last one: with nm = 5, c = 4 turns from l = 4, t = 0 into l = 3, t = 1.
                if (l >= nm - 1) {
                    l = nm - 2;
                    t = 1;
                }
                ++count;
            }
            put(o, s, k, i, j, l, t, ok);
        }
    }
    return hand_over(o, count, out_points, first_nodes, second_nodes, weights, valid);
}

int rslice_func_rect(const int64_t* dims, const float* points, const float* normal, double constant,
                     int64_t* out_dims, float** out_points, int32_t out_nspace, float* xform,
                     int64_t** first_nodes, int64_t** second_nodes, float** weights,
                     uint8_t** valid) {
    clear(out_points, first_nodes, second_nodes, weights, valid);
    const float* axis[3];
    int64_t offset = 0;
    for (int a = 0; a < 3; ++a) {
        // For dims (4, 5, 6) the three axes start at floats 0, 13 and 29.
        axis[a] = points + 3 * offset + a;  // value p of axis a at axis[a][3 * p]
        offset += dims[a] > 0 ? dims[a] : 0;
    }
    Slice s;
    for (int a = 0; a < 3; ++a) {
        if (dims[a] < 1) break;  // set_up reports it
        s.first[a] = axis[a][0];
        s.last[a] = axis[a][3 * (dims[a] - 1)];
    }
    if (!set_up(dims, normal, constant, out_dims, out_nspace, xform, &s)) return 0;
    const int m = s.m, d = s.d, g = s.g;
    const int64_t nd = dims[d], ng = dims[g], nm = dims[m];
    Outputs o;
    if (!allocate(nd, ng, nd + ng, out_nspace, &o)) return 0;
    // Positions along the two output axes as fractions of their ranges; an axis without range
    // stays at 0.
    const float range_d = s.last[d] - s.first[d], range_g = s.last[g] - s.first[g];
    // The first nd points carry u in component 0 and the next ng carry v in component 1; the
    // sampling loop below reads both back.
    for (int64_t i = 0; i < nd; ++i)
        o.points[i * out_nspace] = range_d != 0 ? (axis[d][3 * i] - s.first[d]) / range_d : 0;
    for (int64_t j = 0; j < ng; ++j)
        o.points[(nd + j) * out_nspace + 1] =
            range_g != 0 ? (axis[g][3 * j] - s.first[g]) / range_g : 0;

    const float* xm = axis[m];
    // kg and kd are the falls of the crossing coordinate over the full g and d ranges, so that the
    // fractions v and u scale them directly. Unlike in the uniform version, c is a mesh coordinate
    // here.
    const float kg = s.N[g] / s.N[m] * (s.P2[g] - s.P0[g]);
    const float kd = s.N[d] / s.N[m] * (s.P1[d] - s.P0[d]);
    int count = 0;
    int64_t k = 0;
    for (int64_t j = 0; j < ng; ++j) {
        const float v = o.points[(nd + j) * out_nspace + 1];
        for (int64_t i = 0; i < nd; ++i, ++k) {
            const float u = o.points[i * out_nspace];
            const float c = s.P0[m] - kg * v - kd * u;
            // The search starts at the first interval for every sample and expects values that
            // rise along m. Both ends count as inside, so a crossing on a shared grid line takes
            // the lower interval with weight 1. A single node or a NaN crossing finds no interval.
            int64_t l = 0;
            while (l + 1 < nm && !(xm[3 * l] <= c && c <= xm[3 * (l + 1)])) ++l;
            const bool ok = l + 1 < nm;
            float t = 0;
            if (ok) {
                // Two grid lines at one coordinate make an interval without width.
                const float width = xm[3 * (l + 1)] - xm[3 * l];
                // Grid lines at 1 and 3 with c = 2.5 give 0.75; without width, the first node's
                // value is taken alone.
                t = width != 0 ? (c - xm[3 * l]) / width : 0;
                ++count;
            }
            put(o, s, k, i, j, l, t, ok);
        }
    }
    return hand_over(o, count, out_points, first_nodes, second_nodes, weights, valid);
}
