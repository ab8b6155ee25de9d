/*
 * Works out, for a list of mesh edges, the parameter t at which a level crosses each edge, then
 * interpolates node data and coordinates at that t, and gathers the data and coordinates of kept
 * nodes into packed lists. The parameters come first, since both interpolations read them. Data
 * routines pick their element type at run time through DTYPEdispatch, while coordinate routines
 * differ by how the mesh stores positions: per node, as two corner points, or as one group of
 * points per axis. The last two kinds share EdgeGrid, which turns node numbers into axis indices.
 * The pooled versions split long edge lists into parts and run the same routines on them.
 */
#include "src/kernels/edge_param.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mesh_cache.h"
#include "src/kernels/mod_util.h"

namespace {

// Index space of a regular mesh: node i + d0 (j + d1 k), first index fastest.
struct EdgeGrid {
    int axes = 0;  // index axes
    int ndim = 0;  // axes that carry a coordinate (never more than nspace)
    int nspace = 0;
    // Axes the mesh does not have stay at 1.
    int64_t dims[3] = {1, 1, 1};

    // The clamp to 3 keeps the copy of dims within its three entries; ndim is set last because it
    // needs nspace after negative values are raised to 0.
    explicit EdgeGrid(const mesh_info* mi) : axes(std::clamp(mi->ndim, 0, 3)), nspace(mi->nspace) {
        nspace = std::max(nspace, 0);
        for (int d = 0; d < axes; ++d) dims[d] = mi->dims[d];
        ndim = std::min(axes, nspace);
    }

    // Peels off one axis at a time; the last axis takes the whole quotient, so its own length is
    // not used. With dims 4, 3, 2, node 17 gives 17 % 4 = 1 and rest 4, then 4 % 3 = 1 and 4 / 3 =
    // 1, so (1, 1, 1).
    void index_of(int64_t node, int64_t idx[3]) const {
        idx[1] = idx[2] = 0;
        if (axes <= 1) {
            idx[0] = node;
            return;
        }
        // An axis of length 0 would otherwise divide by zero.
        const int64_t d0 = std::max<int64_t>(dims[0], 1);
        idx[0] = node % d0;
        const int64_t rest = node / d0;
        if (axes == 2) {
            idx[1] = rest;
            return;
        }
        const int64_t d1 = std::max<int64_t>(dims[1], 1);
        idx[1] = rest % d1;
        idx[2] = rest / d1;
    }

    // The index of node `to`, as index_of gives it, from that of node `from`: the far end of a
    // grid edge is one step from the near end along an axis, which takes no division.
    void index_from(int64_t from, const int64_t at[3], int64_t to, int64_t idx[3]) const {
        const int64_t d0 = std::max<int64_t>(dims[0], 1);
        const int64_t d1 = std::max<int64_t>(dims[1], 1);
        const int64_t step = to - from;
        idx[0] = at[0];
        idx[1] = at[1];
        idx[2] = at[2];
        // A step of 1 is a move along the first axis only if the row does not end there. With dims
        // 4, 3, going from node 3 to node 4 passes to the next row, so it falls through to
        // index_of and gives (0, 1). With d0 = 1 the step of 1 equals d0 and is taken as a move
        // along the second axis.
        if (step == 1 && (axes <= 1 || at[0] + 1 < d0)) {
            ++idx[0];
        } else if (axes >= 2 && step == d0 && (axes == 2 || at[1] + 1 < d1)) {
            ++idx[1];
        } else if (axes == 3 && step == d0 * d1) {
            ++idx[2];
        } else {
            // Edges that are not one forward step along an axis, such as a cell's diagonal, take
            // the divisions.
            index_of(to, idx);
        }
    }
};

// Spacing of a uniform mesh along each axis, in single precision.
void unif_spacing(const EdgeGrid& g, const float* pts, float spacing[3]) {
    for (int d = 0; d < 3; ++d) spacing[d] = 0.0f;
    // The first two points are the mesh's opposite corners. An axis with a single node keeps
    // spacing 0, which avoids a division by zero and leaves its coordinate at the first corner.
    for (int d = 0; d < g.ndim; ++d)
        if (g.dims[d] != 1)
            spacing[d] = (pts[g.nspace + d] - pts[d]) / static_cast<float>(g.dims[d] - 1);
}

// First point of each axis's group among a rectilinear mesh's points.
void rect_first(const EdgeGrid& g, int64_t first[3]) {
    // Groups follow one another in axis order: dims 4, 3, 2 start at points 0, 4 and 7.
    int64_t at = 0;
    for (int d = 0; d < 3; ++d) {
        first[d] = at;
        if (d < g.ndim) at += g.dims[d];
    }
}

// ---- per data type ----

int report_unknown_type(const char* routine) {
    ERRerror(routine, 0, ERR_ERROR, "unknown data type");
    return 0;
}

template <typename T>
bool edge_is_null(T v, T null_value) {
    // NaN equals nothing, itself included, so it needs its own test: a NaN value counts as null
    // whatever the null value is, and a NaN null value makes every value null.
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// The edges' ends lie all over the values, mostly far beyond the caches: the loops ask for the
// values of the edges some way ahead, so that many fetches are under way at once instead of
// one after the other.
constexpr int64_t kAhead = 32;

template <typename T>
void fetch_ahead(const T* v, int64_t veclen, const int64_t* lo, const int64_t* hi, int64_t i,
                 int64_t n) {
    // The bound keeps the reads of lo and hi inside the list; the last kAhead edges ask for
    // nothing more.
    if (i + kAhead < n) {
        __builtin_prefetch(v + lo[i + kAhead] * veclen);
        __builtin_prefetch(v + hi[i + kAhead] * veclen);
    }
}

template <typename T>
void get_param(int64_t n, const T* v, double level, const int64_t* lo, const int64_t* hi,
               float* t) {
    for (int64_t i = 0; i < n; ++i) {
        fetch_ahead(v, 1, lo, hi, i, n);
        // A negative end is no index, so it has to be caught before the values are read.
        if (lo[i] < 0 || hi[i] < 0) continue;
        t[i] = kt_kernels::edge_param<T>(v[lo[i]], v[hi[i]], level);
    }
}

template <typename T>
void eval_param(int64_t n, int64_t veclen, const T* v, bool use_null, T null_value,
                const int64_t* lo, const int64_t* hi, const float* t, T* out) {
    // The output pointer moves in the loop header so that a skipped edge still uses up its slot
    // and later edges stay aligned with their index.
    for (int64_t i = 0; i < n; ++i, out += veclen) {
        fetch_ahead(v, veclen, lo, hi, i, n);
        if (lo[i] < 0 || hi[i] < 0) continue;
        const T* a = v + lo[i] * veclen;
        const T* b = v + hi[i] * veclen;
        for (int64_t j = 0; j < veclen; ++j) {
            // Nulls are decided per component: one null component leaves the others of the same
            // edge interpolated.
            if (use_null && (edge_is_null(b[j], null_value) || edge_is_null(a[j], null_value))) {
                out[j] = null_value;
                continue;
            }
            // Every type interpolates in single precision; integers truncate toward zero.
            const float fa = DTYPEconvert<float>(a[j]);
            const float fb = DTYPEconvert<float>(b[j]);
            // With ends 10 and 13 and t = 0.5, an integer type stores 11. Integers beyond 2^24
            // lose low bits even at t = 0: 16777217 comes back as 16777216.
            out[j] = DTYPEconvert<T>((fb - fa) * t[i] + fa);
        }
    }
}

}  // namespace

int UTILget_param(int64_t n, int32_t type, const void* data, double level, const int64_t* min_node,
                  const int64_t* max_node, float* t) {
    // The dispatch runs the lambda with the element type that the code stands for; its result
    // tells whether the code was known.
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        get_param<T>(n, static_cast<const T*>(data), level, min_node, max_node, t);
    });
    return known ? 1 : report_unknown_type("UTILget_param");
}

int UTILeval_param(int64_t n, int32_t veclen, int32_t type, const void* data, int32_t null_flag,
                   const void* null_value, const int64_t* min_node, const int64_t* max_node,
                   const float* t, void* out) {
    // The component count is tested inside the lambda so that an unknown type is still reported
    // when veclen is below 1.
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        // A count of components below 1 writes nothing.
        if (veclen < 1) return;
        // null_value is read only with the flag set, so callers without nulls may pass a null
        // pointer.
        const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
        eval_param<T>(n, veclen, static_cast<const T*>(data), null_flag != 0, nv, min_node,
                      max_node, t, static_cast<T*>(out));
    });
    return known ? 1 : report_unknown_type("UTILeval_param");
}

// ---- eval_coord ----

int eval_coord_func(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                    const float* t, float* out) {
    const float* c = kt_kernels::mesh_coords(mi);
    if (!c) return 0;
    const int64_t ns = std::max(mi->nspace, 0);
    for (int64_t i = 0; i < n; ++i, out += ns) {
        // Unlike the data loops above, there is no test for negative ends here; both must be valid
        // node numbers.
        const float* a = c + min_node[i] * ns;
        const float* b = c + max_node[i] * ns;
        for (int64_t d = 0; d < ns; ++d) out[d] = a[d] + t[i] * (b[d] - a[d]);
    }
    return 1;
}

int eval_coord_func_unif(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                         const float* t, float* out) {
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const EdgeGrid g(mi);
    float spacing[3];
    unif_spacing(g, pts, spacing);
    for (int64_t i = 0; i < n; ++i, out += g.nspace) {
        int64_t lo[3], hi[3];
        g.index_of(min_node[i], lo);
        g.index_from(min_node[i], lo, max_node[i], hi);
        // Interpolates the index first and scales afterwards. From index 2 to 3 with t = 0.25,
        // spacing 0.5 and first corner 1, the result is (0.25 + 2) * 0.5 + 1 = 2.125.
        for (int d = 0; d < g.ndim; ++d)
            out[d] = (static_cast<float>(hi[d] - lo[d]) * t[i] + static_cast<float>(lo[d])) *
                         spacing[d] +
                     pts[d];
        // Space axes beyond the mesh's own are constant: a 2-D mesh in 3-D space takes its third
        // coordinate from the first point.
        for (int d = g.ndim; d < g.nspace; ++d) out[d] = pts[d];
    }
    return 1;
}

int eval_coord_func_rect(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                         const float* t, float* out) {
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const EdgeGrid g(mi);
    int64_t first[3];
    rect_first(g, first);
    for (int64_t i = 0; i < n; ++i, out += g.nspace) {
        int64_t lo[3], hi[3];
        g.index_of(min_node[i], lo);
        g.index_from(min_node[i], lo, max_node[i], hi);
        for (int d = 0; d < g.ndim; ++d) {
            // Each point holds nspace floats, of which axis d uses only component d. With dims 4,
            // 3 and nspace 2, index 2 on the second axis is point 4 + 2 = 6, so float 6 * 2 + 1 =
            // 13.
            const float a = pts[(first[d] + lo[d]) * g.nspace + d];
            const float b = pts[(first[d] + hi[d]) * g.nspace + d];
            out[d] = a + t[i] * (b - a);
        }
        for (int d = g.ndim; d < g.nspace; ++d) out[d] = pts[d];
    }
    return 1;
}

// ---- coord_list ----

int coord_list_func(mesh_info* mi, int64_t, const int64_t* node_map, float* out) {
    const float* c = kt_kernels::mesh_coords(mi);
    if (!c) return 0;
    const int64_t ns = std::max(mi->nspace, 0);
    // The map gives each mesh node its output slot, negative for a node that is dropped, so slots
    // are filled in whatever order the map names them.
    for (int64_t i = 0; i < mi->nnodes; ++i)
        if (node_map[i] >= 0) std::copy_n(c + i * ns, ns, out + node_map[i] * ns);
    return 1;
}

int coord_list_func_struct(mesh_info* mi, int64_t n, const int64_t* node_list, float* out) {
    const float* c = kt_kernels::mesh_coords(mi);
    if (!c) return 0;
    const int64_t ns = std::max(mi->nspace, 0);
    // Here the list runs the other way from a node map: entry k names the mesh node for slot k,
    // and none may be negative.
    for (int64_t k = 0; k < n; ++k) std::copy_n(c + node_list[k] * ns, ns, out + k * ns);
    return 1;
}

int coord_list_func_unif(mesh_info* mi, int64_t n, const int64_t* node_list, float* out) {
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const EdgeGrid g(mi);
    float spacing[3];
    unif_spacing(g, pts, spacing);
    for (int64_t k = 0; k < n; ++k, out += g.nspace) {
        int64_t idx[3];
        g.index_of(node_list[k], idx);
        // This is the formula of eval_coord_func_unif at t = 0; keep the two alike so that kept
        // nodes and new nodes line up.
        for (int d = 0; d < g.ndim; ++d) out[d] = static_cast<float>(idx[d]) * spacing[d] + pts[d];
        for (int d = g.ndim; d < g.nspace; ++d) out[d] = pts[d];
    }
    return 1;
}

int coord_list_func_rect(mesh_info* mi, int64_t n, const int64_t* node_list, float* out) {
    const float* pts = kt_kernels::mesh_points(mi);
    if (!pts) return 0;
    const EdgeGrid g(mi);
    int64_t first[3];
    rect_first(g, first);
    for (int64_t k = 0; k < n; ++k, out += g.nspace) {
        int64_t idx[3];
        g.index_of(node_list[k], idx);
        // Reads the stored coordinate directly, using the same group offsets as
        // eval_coord_func_rect.
        for (int d = 0; d < g.ndim; ++d) out[d] = pts[(first[d] + idx[d]) * g.nspace + d];
        for (int d = g.ndim; d < g.nspace; ++d) out[d] = pts[d];
    }
    return 1;
}

// ---- data_list ----

int64_t data_list_func(mesh_info* mi, int32_t type, int32_t veclen, const void* data, int64_t,
                       const int64_t* node_map, void* out) {
    int64_t bytes = 0;
    if (veclen < 1) return 0;
    // An unknown type code never runs the lambda, so bytes stays 0.
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        T* o = static_cast<T*>(out);
        int64_t count = 0;
        for (int64_t i = 0; i < mi->nnodes; ++i) {
            if (node_map[i] < 0) continue;
            std::memcpy(o + node_map[i] * veclen, v + i * veclen, sizeof(T) * veclen);
            ++count;
        }
        // Counts only the nodes kept: 3 nodes of 2 components of 4 bytes make 24.
        bytes = count * veclen * static_cast<int64_t>(sizeof(T));
    });
    return bytes;
}

int64_t data_list_func_struct(mesh_info*, int32_t type, int32_t veclen, const void* data, int64_t n,
                              const int64_t* node_list, void* out) {
    int64_t bytes = 0;
    // A negative n would skip the loop yet give a negative byte count below.
    if (veclen < 1 || n < 0) return 0;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        const T* v = static_cast<const T*>(data);
        T* o = static_cast<T*>(out);
        for (int64_t k = 0; k < n; ++k)
            std::memcpy(o + k * veclen, v + node_list[k] * veclen, sizeof(T) * veclen);
        bytes = n * veclen * static_cast<int64_t>(sizeof(T));
    });
    return bytes;
}

// ---- on the pool ----

namespace {

// Edges per part: a part costs the pool a few microseconds to hand out, about what this many
// edges cost to work out; shorter lists stay on the calling thread.
constexpr int64_t kPooledEdges = int64_t{1} << 13;

// Demands at least two full parts, 16384 edges, since a single part would gain nothing from the
// pool.
bool pooled(int threads, int64_t n) {
    return threads > 1 && kt::thread_count() > 1 && n >= 2 * kPooledEdges;
}

kt::ForOptions pooled_options(int threads) {
    kt::ForOptions options;
    options.grain = kPooledEdges;
    options.max_workers = threads;
    return options;
}

}  // namespace

namespace kt_kernels {

int get_param_pooled(int threads, int64_t n, int32_t type, const void* data, double level,
                     const int64_t* min_node, const int64_t* max_node, float* t) {
    // The empty lambda only asks whether the type is known. An unknown one goes to the single
    // call, which reports it once and returns 0; the parts below ignore their results and would
    // each report it.
    if (!pooled(threads, n) || !DTYPEdispatch(type, nullptr, [] <typename T>() {}))
        return UTILget_param(n, type, data, level, min_node, max_node, t);
    // Each part shifts the edge lists and t by the same i0, so parts write separate ranges of t
    // and share only data that they read.
    kt::parallel_for(0, n, pooled_options(threads), [&](int64_t i0, int64_t i1, int) {
        UTILget_param(i1 - i0, type, data, level, min_node + i0, max_node + i0, t + i0);
    });
    return 1;
}

int eval_coord_pooled(int threads, mesh_info* mi, int64_t n, const int64_t* min_node,
                      const int64_t* max_node, const float* t, float* out) {
    // A null mesh or a mesh without methods leaves fn null, which sends the call to
    // UTILeval_coord_func.
    const auto fn = mi && mi->methods ? mi->methods->eval_coord : nullptr;
    // This library's methods only read the coordinates or points, fetched here beforehand; a
    // plug-in's may keep state of its own.
    const bool own = fn == &eval_coord_func || fn == &eval_coord_func_unif ||
                     fn == &eval_coord_func_rect;
    // The fetch runs last, only for a list that will be split, and asks for what the chosen method
    // reads. If it fails, the single call decides the result, which is why the parts below need
    // not look at what fn returns.
    if (!own || !pooled(threads, n) ||
        !(fn == &eval_coord_func ? mesh_coords(mi) : mesh_points(mi)))
        return UTILeval_coord_func(mi, n, min_node, max_node, t, out);
    // Must match the clamp inside the methods, because it places each part's output at the offset
    // that the single call would have reached.
    const int64_t ns = std::max(mi->nspace, 0);
    kt::parallel_for(0, n, pooled_options(threads), [&](int64_t i0, int64_t i1, int) {
        fn(mi, i1 - i0, min_node + i0, max_node + i0, t + i0, out + i0 * ns);
    });
    return 1;
}

}  // namespace kt_kernels
