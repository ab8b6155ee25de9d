// Scattered data onto a uniform grid, and the point bin table. The interpolation keeps, per node,
// one record of doubles (the weight sum, then the value sums), so that a point's window touches
// one short run of memory per grid row. A node's weight sum is its state: 0 nothing received,
// positive the weights received, -1 closed on a coincident point's values, 1e38 or more closed
// as well. Points are taken in input order, which fixes the order of the sums and which of
// several coincident points a node keeps.
#include "src/kernels/sctintrp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "src/kernels/elem_store.h"

namespace kt_kernels::scat_detail {

struct ScatGrid {
    int ndim = 0;
    int64_t dims[3] = {1, 1, 1};
    float lo[3] = {0, 0, 0};
    float ext[3] = {0, 0, 0};  // max - min, single precision
    float step[3] = {0, 0, 0};
};

struct Call {
    int64_t nnodes;
    int32_t nspace;
    const float* coords;
    int32_t veclen;
    const int32_t* reach;
    int32_t order;
    bool skip_null;
    double threshold;
};

}  // namespace kt_kernels::scat_detail

namespace {

using kt_kernels::scat_detail::Call;
using kt_kernels::scat_detail::ScatGrid;

constexpr const char* kScatInterpRoutine = "UTILscat_interp";
// The status is checked when this many points have gone by since the last check.
constexpr int kScatPointsPerCheck = 128;
// Distances and extents are compared with these.
constexpr double kTinyExtent = 1e-38;
constexpr double kClosed = 1e38;
constexpr float kLargest = 1e38f;

// A window index from a coordinate scaled to grid steps, truncated toward zero; false for a
// coordinate that is not a number. One far beyond the grid is held where no window can reach
// back into it.
bool scaled_index(float q, int64_t* idx) {
    if (q != q) return false;
    constexpr float kFar = 4.0e18f;
    *idx = static_cast<int64_t>(std::clamp(q, -kFar, kFar));
    return true;
}

// The window of nodes a point reaches along axis a of a 2D or 3D grid → false when it is empty.
bool window(const ScatGrid& g, int a, float p, int32_t reach, int64_t* lo, int64_t* hi) {
    int64_t idx = 0;
    if (static_cast<double>(g.ext[a]) > kTinyExtent) {
        const float q = ((p - g.lo[a]) / g.ext[a]) * static_cast<float>(g.dims[a] - 1);
        if (!scaled_index(q, &idx)) return false;
        *lo = std::max<int64_t>(idx - reach, 0);
        *hi = std::min<int64_t>(idx + reach, g.dims[a] - 1);
    } else {
        *lo = *hi = 0;
    }
    return *lo <= *hi;
}

// What a point does to one node at squared distance d2: closes it on the point's values when
// they coincide, else adds its weighted values.
template <typename T, bool Square>
inline void receive(double* r, double d2, double threshold, int32_t order, const T* v,
                    int32_t veclen) {
    if (r[0] < 0.0 || r[0] >= kClosed) return;
    if (d2 < threshold) {
        for (int32_t c = 0; c < veclen; ++c) r[1 + c] = static_cast<double>(v[c]);
        r[0] = -1.0;
        return;
    }
    const double w = Square ? 1.0 / d2 : 1.0 / std::pow(std::sqrt(d2), order);
    if (r[0] == 0.0)
        for (int32_t c = 0; c < veclen; ++c) r[1 + c] = 0.0;
    r[0] += w;
    for (int32_t c = 0; c < veclen; ++c) r[1 + c] += w * static_cast<double>(v[c]);
}

// The window of point p along every axis → false when it is empty.
template <int Dim>
inline bool windows(const Call& c, const ScatGrid& g, const float* p, int64_t* lo, int64_t* hi) {
    for (int a = 0; a < Dim; ++a)
        if (!window(g, a, p[a], c.reach[a], &lo[a], &hi[a])) return false;
    return true;
}

// Node layers first..last (included) along the grid's last axis: the part of the grid one
// call accumulates into. Whole windows are still walked from their own start, so a node's
// coordinate is summed step by step exactly as in a call over the whole grid.
struct ScatLayers {
    int64_t first;
    int64_t last;
};

// The window of point p along the grid's last axis (the same reduction as the full walk) →
// false when it is empty.
template <int Dim>
inline bool last_window(const Call& c, const ScatGrid& g, const float* p, int64_t* lo,
                        int64_t* hi) {
    if constexpr (Dim == 1) {
        const int64_t last = g.dims[0] - 1;
        int64_t idx = 0;
        if (static_cast<double>(g.ext[0]) > kTinyExtent) {
            if (!scaled_index(((p[0] - g.lo[0]) / g.ext[0]) * static_cast<float>(last), &idx))
                return false;
            idx = std::clamp<int64_t>(idx, 0, last);
        }
        *lo = std::max<int64_t>(idx - c.reach[0], 0);
        *hi = std::min<int64_t>(idx + c.reach[0] - 1, last);
        return *lo <= *hi;
    } else {
        return window(g, Dim - 1, p[Dim - 1], c.reach[Dim - 1], lo, hi);
    }
}

// Two and three dimensions, into the layers of `slab` → false when the user stopped (asked only
// with `check`). `reach_last`, when given, holds every point's window along the last axis
// (lo, hi), so that a slab passes over points that cannot reach it at once.
template <typename T, int Dim, bool Square>
bool scatter_grid(const Call& c, const ScatGrid& g, const T* values, T null_value, double* acc,
                  ScatLayers slab, bool check, const int64_t* reach_last) {
    const int64_t stride = c.veclen + 1;
    const auto share = static_cast<float>(100.0 / static_cast<double>(c.nnodes));
    int counter = 0;
    for (int64_t i = 0; i < c.nnodes; ++i) {
        if (check) {
            if (counter == kScatPointsPerCheck) {
                counter = 0;
                int stop = 0;
                OMstatus_check(static_cast<int>(static_cast<float>(i) * share), nullptr, &stop);
                if (stop) return false;
            } else {
                ++counter;
            }
        }
        if (reach_last && (reach_last[2 * i + 1] < slab.first || reach_last[2 * i] > slab.last))
            continue;
        const T* v = values + i * c.veclen;
        if (c.skip_null && v[0] == null_value) continue;
        const float* p = c.coords + i * c.nspace;
        int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        if (!windows<Dim>(c, g, p, lo, hi)) continue;
        if (hi[Dim - 1] < slab.first || lo[Dim - 1] > slab.last) continue;
        const float start[3] = {g.lo[0] + static_cast<float>(lo[0]) * g.step[0],
                                g.lo[1] + static_cast<float>(lo[1]) * g.step[1],
                                Dim == 3 ? g.lo[2] + static_cast<float>(lo[2]) * g.step[2] : 0.0f};
        float z = start[2];
        for (int64_t k = lo[2]; k <= hi[2]; ++k, z += g.step[2]) {
            if constexpr (Dim == 3) {
                if (k < slab.first) continue;
                if (k > slab.last) break;
            }
            const float dz = Dim == 3 ? p[2] - z : 0.0f;
            float y = start[1];
            for (int64_t j = lo[1]; j <= hi[1]; ++j, y += g.step[1]) {
                if constexpr (Dim == 2) {
                    if (j < slab.first) continue;
                    if (j > slab.last) break;
                }
                const float dy = p[1] - y;
                const int64_t row = (k * g.dims[1] + j) * g.dims[0];
                float x = start[0];
                for (int64_t n = lo[0]; n <= hi[0]; ++n, x += g.step[0]) {
                    const float dx = p[0] - x;
                    float d2 = dx * dx + dy * dy;
                    if constexpr (Dim == 3) d2 = d2 + dz * dz;
                    receive<T, Square>(acc + (row + n) * stride, static_cast<double>(d2),
                                       c.threshold, c.order, v, c.veclen);
                }
            }
        }
    }
    return true;
}

// One dimension: the index is held within the grid, so even a far point reaches the nodes at
// the nearer end, and a reach of r covers the nodes idx - r to idx + r - 1. A layer is a node.
template <typename T, bool Square>
void scatter_line(const Call& c, const ScatGrid& g, const T* values, T null_value, double* acc,
                  ScatLayers slab, const int64_t* reach_last) {
    const int64_t stride = c.veclen + 1;
    for (int64_t i = 0; i < c.nnodes; ++i) {
        if (reach_last && (reach_last[2 * i + 1] < slab.first || reach_last[2 * i] > slab.last))
            continue;
        const T* v = values + i * c.veclen;
        if (c.skip_null && v[0] == null_value) continue;
        const float p = c.coords[i * c.nspace];
        int64_t lo = 0, hi = 0;
        if (!last_window<1>(c, g, &p, &lo, &hi)) continue;
        float x = g.lo[0] + static_cast<float>(lo) * g.step[0];
        for (int64_t n = lo; n <= hi; ++n, x += g.step[0]) {
            if (n < slab.first) continue;
            if (n > slab.last) break;
            const auto d = static_cast<double>(p - x);
            receive<T, Square>(acc + n * stride, d * d, c.threshold, c.order, v, c.veclen);
        }
    }
}

// A node's sum as the output type: beyond +-1e38 held there, else rounded to single precision.
template <typename T>
inline T final_value(double x) {
    float f;
    if (x > kClosed)
        f = kLargest;
    else if (x < -kClosed)
        f = -kLargest;
    else
        f = static_cast<float>(x);
    return kt_kernels::store_truncated<T>(f);
}

}  // namespace

namespace kt_kernels {

// What one interpolation holds between its slabs.
struct ScatSlabs::Run {
    ScatGrid g;
    Call c{};
    int32_t reach[3] = {1, 1, 1};
    int32_t type = 0;
    const void* values = nullptr;
    char null_value[8] = {};
    void* output = nullptr;
    ArrBlock<double> acc;
    std::vector<int64_t> reach_last;  // per point (lo, hi) along the last axis; empty: not made
    int64_t layer_nodes = 1;
};

ScatSlabs::ScatSlabs() = default;
ScatSlabs::~ScatSlabs() = default;

}  // namespace kt_kernels

namespace {

using kt_kernels::ScatSlabs;

// The grid, the accumulator and the call record of one interpolation → 1, or 0 (reported as
// UTILscat_interp's header says; an argument outside the domain without a report).
int scat_prepare(ScatSlabs::Run& r, int64_t nnodes, int32_t nspace, const float* coords,
                 int32_t veclen, const float* min_xyz, const float* max_xyz, int32_t ndim,
                 const int64_t* dims, int32_t* search_cube, int32_t interp_order, bool skip_null,
                 int64_t* nodes_out) {
    // An axis count the grid cannot have is refused before anything is allocated for it.
    if (ndim < 1 || ndim > 3) {
        ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "illegal ndim");
        return 0;
    }
    const int64_t npoints = std::max<int64_t>(nnodes, 0);
    if (veclen < 1 || (npoints > 0 && nspace < ndim)) return 0;
    ScatGrid& g = r.g;
    g.ndim = ndim;
    int64_t nodes = 1;
    for (int a = 0; a < ndim; ++a) {
        if (dims[a] < 2) return 0;
        g.dims[a] = dims[a];
        if (__builtin_mul_overflow(nodes, dims[a], &nodes)) nodes = -1;
        if (nodes < 0) break;
    }
    const int64_t stride = int64_t{veclen} + 1;
    int64_t count = 0;
    // A platform block: a grid this large is made again by every call of a module that
    // recomputes, and a released block's mapping is kept for the next one, whose pages are then
    // not faulted in again. It comes zeroed: every weight sum starts at 0.
    if (nodes < 0 || __builtin_mul_overflow(nodes, stride, &count) || !r.acc.alloc(count)) {
        ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "cannot allocate arrays");
        return 0;
    }
    for (int a = 0; a < ndim; ++a)
        if (search_cube[a] == 0) search_cube[a] = 1;
    for (int a = 0; a < ndim; ++a) {
        g.lo[a] = min_xyz[a];
        g.ext[a] = max_xyz[a] - min_xyz[a];
        g.step[a] = g.ext[a] / static_cast<float>(g.dims[a] - 1);
        r.reach[a] = search_cube[a];
    }
    r.c = Call{npoints,
               nspace,
               coords,
               veclen,
               r.reach,
               interp_order,
               skip_null,
               interp_order <= 2 ? kTinyExtent : std::pow(kTinyExtent, 2.0 / interp_order)};
    r.layer_nodes = 1;
    for (int a = 0; a + 1 < ndim; ++a) r.layer_nodes *= g.dims[a];
    *nodes_out = nodes;
    return 1;
}

// Accumulates into the layers of `slab` and writes their nodes' values → false when the user
// stopped (asked only with `check`); *unreached is raised when a node of them received nothing.
template <typename T>
bool scat_layers(ScatSlabs::Run& r, ScatLayers slab, bool check, bool* unreached) {
    const Call& c = r.c;
    const ScatGrid& g = r.g;
    const auto* values = static_cast<const T*>(r.values);
    const T null_value = kt_kernels::load_element<T>(r.null_value);
    const int64_t* reach_last = r.reach_last.empty() ? nullptr : r.reach_last.data();
    double* acc = r.acc.get();
    const bool square = c.order == 2;
    bool done = true;
    if (g.ndim == 1) {
        square ? scatter_line<T, true>(c, g, values, null_value, acc, slab, reach_last)
               : scatter_line<T, false>(c, g, values, null_value, acc, slab, reach_last);
    } else if (g.ndim == 2) {
        done =
            square
                ? scatter_grid<T, 2, true>(c, g, values, null_value, acc, slab, check, reach_last)
                : scatter_grid<T, 2, false>(c, g, values, null_value, acc, slab, check, reach_last);
    } else {
        done =
            square
                ? scatter_grid<T, 3, true>(c, g, values, null_value, acc, slab, check, reach_last)
                : scatter_grid<T, 3, false>(c, g, values, null_value, acc, slab, check, reach_last);
    }
    if (!done) return false;

    const int32_t veclen = c.veclen;
    const int64_t stride = int64_t{veclen} + 1;
    const int64_t first = slab.first * r.layer_nodes;
    const int64_t end = (slab.last + 1) * r.layer_nodes;
    const double* a = acc + first * stride;
    T* out = static_cast<T*>(r.output) + first * veclen;
    for (int64_t n = first; n < end; ++n, a += stride, out += veclen) {
        if (a[0] > 0.0) {
            const double inv = 1.0 / a[0];
            for (int32_t k = 0; k < veclen; ++k) out[k] = final_value<T>(a[1 + k] * inv);
        } else if (a[0] < 0.0) {
            for (int32_t k = 0; k < veclen; ++k) out[k] = final_value<T>(a[1 + k]);
        } else {
            std::fill(out, out + veclen, null_value);
            *unreached = true;
        }
    }
    return true;
}

template <typename T>
int scat_interp(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen,
                const T* values, const float* min_xyz, const float* max_xyz, int32_t ndim,
                const int64_t* dims, int32_t* search_cube, int32_t interp_order, int32_t* null_flag,
                T null_value, T* output) {
    ScatSlabs::Run r;
    int64_t nodes = 0;
    if (scat_prepare(r, nnodes, nspace, coords, veclen, min_xyz, max_xyz, ndim, dims, search_cube,
                     interp_order, *null_flag != 0, &nodes) != 1)
        return 0;
    r.values = values;
    std::memcpy(r.null_value, &null_value, sizeof(T));
    r.output = output;
    bool unreached = false;
    if (!scat_layers<T>(r, {0, r.g.dims[ndim - 1] - 1}, true, &unreached)) return 0;
    if (*null_flag == 0 && unreached) *null_flag = 1;
    return 1;
}

}  // namespace

int UTILscat_interp(int64_t nnodes, int32_t nspace, const float* coords, int32_t type,
                    int32_t veclen, const void* values, const float* min_xyz, const float* max_xyz,
                    int32_t ndim, const int64_t* dims, int32_t* search_cube, int32_t interp_order,
                    int32_t* null_flag, const void* null_value, void* output) {
    int rc = 0;
    if (!DTYPEdispatch(type, nullptr, [&]<typename T>() {
            const T nv = null_value ? kt_kernels::load_element<T>(null_value) : T{};
            rc = scat_interp<T>(nnodes, nspace, coords, veclen, static_cast<const T*>(values),
                                min_xyz, max_xyz, ndim, dims, search_cube, interp_order, null_flag,
                                nv, static_cast<T*>(output));
        }))
        ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "unknown data type");
    return rc;
}

namespace kt_kernels {

int ScatSlabs::prepare(int64_t nnodes, int32_t nspace, const float* coords, int32_t type,
                       int32_t veclen, const void* values, const float* min_xyz,
                       const float* max_xyz, int32_t ndim, const int64_t* dims,
                       int32_t* search_cube, int32_t interp_order, int32_t null_flag,
                       const void* null_value, void* output) {
    run_.reset();
    nlayers_ = 0;
    if (DTYPEtype_size_of(type) == 0) {
        ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    std::unique_ptr<Run> r(new (std::nothrow) Run);
    if (!r) {
        ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "cannot allocate arrays");
        return 0;
    }
    int64_t nodes = 0;
    if (scat_prepare(*r, nnodes, nspace, coords, veclen, min_xyz, max_xyz, ndim, dims, search_cube,
                     interp_order, null_flag != 0, &nodes) != 1)
        return 0;
    r->type = type;
    r->values = values;
    if (null_value) std::memcpy(r->null_value, null_value, DTYPEtype_size_of(type));
    r->output = output;
    if (r->c.nnodes > 0) {
        try {
            r->reach_last.resize(static_cast<size_t>(2 * r->c.nnodes));
        } catch (const std::bad_alloc&) {
            ERRerror(kScatInterpRoutine, 0, ERR_ERROR, "cannot allocate arrays");
            return 0;
        }
    }
    nlayers_ = r->g.dims[ndim - 1];
    run_ = std::move(r);
    return 1;
}

int64_t ScatSlabs::npoints() const {
    return run_ ? run_->c.nnodes : 0;
}

void ScatSlabs::reach_points(int64_t first, int64_t end) {
    Run& r = *run_;
    for (int64_t i = first; i < end; ++i) {
        const float* p = r.c.coords + i * r.c.nspace;
        int64_t lo = 0, hi = -1;
        bool any = false;
        switch (r.g.ndim) {
            case 1:
                any = last_window<1>(r.c, r.g, p, &lo, &hi);
                break;
            case 2:
                any = last_window<2>(r.c, r.g, p, &lo, &hi);
                break;
            default:
                any = last_window<3>(r.c, r.g, p, &lo, &hi);
                break;
        }
        if (!any) lo = 0, hi = -1;
        r.reach_last[static_cast<size_t>(2 * i)] = lo;
        r.reach_last[static_cast<size_t>(2 * i + 1)] = hi;
    }
}

bool ScatSlabs::layers(int64_t first, int64_t end) {
    bool unreached = false;
    DTYPEdispatch(run_->type, nullptr, [&]<typename T>() {
        scat_layers<T>(*run_, {first, end - 1}, false, &unreached);
    });
    return unreached;
}

}  // namespace kt_kernels

#define KT_SCAT_INTERP_MEMBER(name, T)                                                             \
    int name(int64_t nnodes, int32_t nspace, const float* coords, int32_t veclen, const T* values, \
             const float* min_xyz, const float* max_xyz, int32_t ndim, const int64_t* dims,        \
             int32_t* search_cube, int32_t interp_order, int32_t* null_flag, T null_value,         \
             T* output) {                                                                          \
        return scat_interp<T>(nnodes, nspace, coords, veclen, values, min_xyz, max_xyz, ndim,      \
                              dims, search_cube, interp_order, null_flag, null_value, output);     \
    }
KT_SCAT_INTERP_MEMBER(UTILscat_interp_char, int8_t)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_byte, uint8_t)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_short, int16_t)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_int, int32_t)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_float, float)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_double, double)
KT_SCAT_INTERP_MEMBER(UTILscat_interp_xp_long, int64_t)
#undef KT_SCAT_INTERP_MEMBER

// ---- the point bin table ----

namespace {

int64_t* long_array(int64_t n) {
    return static_cast<int64_t*>(ARRalloc(nullptr, DTYPE_LONG, n, nullptr));
}

}  // namespace

int scat_bin_table_free(scat_bin_table* table) {
    if (!table) return 0;
    ARRfree_f(table->heads);
    ARRfree_f(table->points);
    ARRfree_f(table->next);
    std::free(table);
    return 1;
}

int scat_bin_table_new(int64_t nnodes, int32_t ndim, const int64_t* dims, scat_bin_table** out) {
    if (ndim <= 0) return 0;
    int64_t ncells = 1;
    for (int a = 0; a < ndim; ++a)
        if (dims[a] < 2 || __builtin_mul_overflow(ncells, dims[a] - 1, &ncells)) return 0;
    int64_t capacity = 0;
    if (__builtin_add_overflow(std::max<int64_t>(nnodes, 0), int64_t{1}, &capacity)) return 0;
    auto* t = static_cast<scat_bin_table*>(std::calloc(1, sizeof(scat_bin_table)));
    if (!t) return 0;
    // The platform's arrays come zero-filled: empty cells and ended lists.
    t->points = long_array(capacity);
    t->next = long_array(capacity);
    t->heads = long_array(ncells);
    if (!t->points || !t->next || !t->heads) {
        scat_bin_table_free(t);
        return 0;
    }
    t->ncells = ncells;
    t->ndim = ndim;
    t->capacity = capacity;
    t->next_free = 1;
    *out = t;
    return 1;
}

int scat_bin_table_build(int64_t nnodes, int32_t nspace, const float* coords, const float* min_xyz,
                         const float* max_xyz, int32_t ndim, const int64_t* dims,
                         scat_bin_table** out) {
    *out = nullptr;
    if (nspace < ndim || ndim > 3) return 0;
    scat_bin_table* t = nullptr;
    if (!scat_bin_table_new(nnodes, ndim, dims, &t)) return 0;
    for (int64_t i = 0; i < nnodes; ++i) {
        const float* p = coords + i * nspace;
        int64_t idx[3] = {0, 0, 0};
        bool inside = true;
        for (int a = 0; a < ndim && inside; ++a) {
            const float ext = max_xyz[a] - min_xyz[a];
            if (!(static_cast<double>(ext) > kTinyExtent)) continue;
            float f = (p[a] - min_xyz[a]) / ext;
            // Also a coordinate that is not a number lies in no cell.
            inside = f >= 0.0f && f <= 1.0f;
            if (f == 1.0f) f = 0.9999f;
            // A count of cells that single precision rounds up must not reach past the last.
            idx[a] = std::min<int64_t>(static_cast<int64_t>(static_cast<float>(dims[a] - 1) * f),
                                       dims[a] - 2);
        }
        if (!inside) continue;
        const int64_t d0 = dims[0] - 1, d1 = ndim > 1 ? dims[1] - 1 : 1;
        const int64_t cell = idx[0] + d0 * (idx[1] + d1 * idx[2]);
        const int64_t e = t->next_free++;
        t->points[e] = i;
        t->next[e] = t->heads[cell];
        t->heads[cell] = e;
    }
    *out = t;
    return 1;
}
