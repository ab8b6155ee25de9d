#include "src/kernels/cell_to_node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/mesh_info.h"
#include "src/kernels/mesh_cache.h"

namespace {

constexpr const char* kRoutine = "UTILcell_to_node";
constexpr uint64_t kMagic = 0x6b7463326e6f6465ull;

// Node marks.
constexpr char kNull = 1;   // a null cell uses the node
constexpr char kExact = 2;  // the node is the centre of a cell: only such cells count

// The head of the work buffer; then one record per node: the weight sum, the weighted sums of
// departures (veclen), double, and the first values met (veclen), each in its own type in a
// double's room.
struct Work {
    uint64_t magic;
    int64_t nnodes;
    int32_t veclen;
    int32_t type;
    int32_t last_set;  // the last set added
    int32_t pad;
    double* records() { return reinterpret_cast<double*>(this + 1); }
};
static_assert(sizeof(Work) % alignof(double) == 0);

bool fail(const char* text) {
    ERRerror(kRoutine, 0, ERR_ERROR, text);
    return false;
}

// Doubles a work buffer of nnodes records takes, its head included; 0 when it cannot be had.
uint64_t work_doubles(int64_t nnodes, int32_t veclen) {
    const auto per_node = static_cast<uint64_t>(1 + 2 * static_cast<int64_t>(veclen));
    constexpr uint64_t head = sizeof(Work) / sizeof(double);
    if (nnodes < 0 ||
        static_cast<uint64_t>(nnodes) > (INT64_MAX / sizeof(double) - head) / per_node)
        return 0;
    return head + static_cast<uint64_t>(nnodes) * per_node;
}

template <typename T>
bool is_null(T v, T null_value) {
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// The averaging of one data type.
template <typename T>
class Average {
  public:
    Average(Work* w, char* marks, int null_flag, const void* null_value, int power)
        : rec_(w->records()),
          stride_(1 + 2 * static_cast<int64_t>(w->veclen)),
          veclen_(w->veclen),
          marks_(marks),
          null_flag_(null_flag != 0),
          null_(null_flag ? *static_cast<const T*>(null_value) : T{}),
          power_(power) {}

    // One cell of m nodes with its values v; coords (nspace per node) only when weighted.
    template <bool Weighted>
    void add_cell(const int64_t* nodes, int m, const T* v, const float* coords, int nspace) {
        if (null_flag_ && is_null(v[0], null_)) {
            for (int j = 0; j < m; ++j) marks_[nodes[j]] |= kNull;
            return;
        }
        if constexpr (!Weighted) {
            if (veclen_ == 1) {
                // The common case without branches: a node met for the first time takes the
                // value as its first (its departure then adds 0 to a sum still 0).
                for (int j = 0; j < m; ++j) {
                    double* r = rec_ + nodes[j] * 3;
                    const double count = r[0];
                    T first = first_value(r + 2);
                    first = count == 0 ? v[0] : first;
                    std::memcpy(r + 2, &first, sizeof(T));
                    r[1] += departure(v[0], first);
                    r[0] = count + 1.0;
                }
            } else {
                for (int j = 0; j < m; ++j) add(nodes[j], 1.0, v);
            }
        } else {
            float centre[3] = {0, 0, 0};
            const int ns = std::min(nspace, 3);
            const float inv = 1.0f / static_cast<float>(m);
            for (int j = 0; j < m; ++j)
                for (int a = 0; a < ns; ++a) centre[a] += coords[nodes[j] * nspace + a];
            for (int a = 0; a < ns; ++a) centre[a] *= inv;
            for (int j = 0; j < m; ++j) {
                const int64_t n = nodes[j];
                float d2 = 0;
                for (int a = 0; a < ns; ++a) {
                    const float d = coords[n * nspace + a] - centre[a];
                    d2 += d * d;
                }
                const double d = std::sqrt(d2);
                const double w = 1.0 / (power_ == 1   ? d
                                        : power_ == 2 ? d * d
                                                      : std::pow(d, power_));
                if (d2 == 0 || !std::isfinite(w)) {
                    // At the centre the weight has no bound: the node takes this cell's value,
                    // shared only with other cells it is the centre of.
                    if (!(marks_[n] & kExact)) {
                        marks_[n] |= kExact;
                        std::fill(rec_ + n * stride_, rec_ + n * stride_ + 1 + veclen_, 0.0);
                    }
                    add(n, 1.0, v);
                } else if (!(marks_[n] & kExact)) {
                    add(n, w, v);
                }
            }
        }
    }

    // Node data of every node from the sums.
    void finish(int64_t nnodes, T* out) const {
        for (int64_t n = 0; n < nnodes; ++n) {
            T* o = out + n * veclen_;
            if (null_flag_ && (marks_[n] & kNull)) {
                std::fill(o, o + veclen_, null_);
                continue;
            }
            const double* r = rec_ + n * stride_;
            if (r[0] == 0) {
                std::fill(o, o + veclen_, T{});
                continue;
            }
            const double inv = 1.0 / r[0];
            for (int c = 0; c < veclen_; ++c)
                o[c] = to_type(first_value(r + 1 + veclen_ + c), r[1 + c] * inv);
        }
    }

  private:
    void add(int64_t n, double w, const T* v) {
        double* r = rec_ + n * stride_;
        if (veclen_ == 1) {  // the common case, without the loops
            if (r[0] == 0) {
                std::memcpy(r + 2, v, sizeof(T));
                r[1] = 0;
            } else {
                r[1] += w * departure(*v, first_value(r + 2));
            }
            r[0] += w;
            return;
        }
        double* sum = r + 1;
        double* first = r + 1 + veclen_;
        if (r[0] == 0) {
            for (int c = 0; c < veclen_; ++c) {
                std::memcpy(first + c, v + c, sizeof(T));
                sum[c] = 0;
            }
        } else {
            for (int c = 0; c < veclen_; ++c) sum[c] += w * departure(v[c], first_value(first + c));
        }
        r[0] += w;
    }

    // The first value met is kept in its own type (a 64-bit integer does not fit a double).
    static T first_value(const double* slot) {
        T v;
        std::memcpy(&v, slot, sizeof(T));
        return v;
    }
    static double departure(T v, T first) {
        if constexpr (!std::is_same_v<T, int64_t>)  // exact in double up to 32-bit integers
            return static_cast<double>(v) - static_cast<double>(first);
        else
            return static_cast<double>(static_cast<long double>(v) -
                                       static_cast<long double>(first));
    }

    // The first value plus the mean departure. Integers truncate toward zero, in a precision
    // that holds every 64-bit integer; an average never leaves the range of what it averages,
    // but the bounds are kept all the same.
    static T to_type(T first, double mean_departure) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(static_cast<double>(first) + mean_departure);
        } else {
            if (std::isnan(mean_departure)) return first;
            const long double x = std::trunc(static_cast<long double>(first) +
                                             static_cast<long double>(mean_departure));
            if (x <= static_cast<long double>(std::numeric_limits<T>::min()))
                return std::numeric_limits<T>::min();
            if (x >= static_cast<long double>(std::numeric_limits<T>::max()))
                return std::numeric_limits<T>::max();
            return static_cast<T>(x);
        }
    }

    double* rec_;
    int64_t stride_;
    int veclen_;
    char* marks_;
    bool null_flag_;
    T null_;
    int power_;
};

bool bad_node(int64_t cell, int64_t node, int64_t nnodes) {
    ERRverror(kRoutine, ERR_ERROR, "cell %lld lists node %lld of a mesh of %lld nodes",
              static_cast<long long>(cell), static_cast<long long>(node),
              static_cast<long long>(nnodes));
    return false;
}

template <typename T>
bool add_set(Average<T>& avg, const int64_t* connect, int64_t ncells, int m, const T* data,
             int veclen, bool weighted, const float* coords, int nspace, int64_t nnodes) {
    for (int64_t c = 0; c < ncells; ++c) {
        const int64_t* nodes = connect + c * m;
        for (int j = 0; j < m; ++j)
            if (static_cast<uint64_t>(nodes[j]) >= static_cast<uint64_t>(nnodes))
                return bad_node(c, nodes[j], nnodes);
        if (weighted)
            avg.template add_cell<true>(nodes, m, data + c * veclen, coords, nspace);
        else
            avg.template add_cell<false>(nodes, m, data + c * veclen, coords, nspace);
    }
    return true;
}

// The work buffers of a call: made by the call for set 0, handed over by the others. Buffers
// that pass from call to call come from the heap, where a caller that gives up frees them;
// those of a single call are platform blocks, whose pages are kept for the next average.
struct Buffers {
    Work* work = nullptr;
    char* marks = nullptr;
    bool heap_owned = false;  // freed when the call ends
    ArrBlock<double> records;
    ArrBlock<uint8_t> mark_block;

    bool make(int64_t nnodes, int32_t veclen, int32_t type, bool handed_on) {
        const uint64_t n = work_doubles(nnodes, veclen);
        if (n == 0) return false;
        const auto nmarks = static_cast<size_t>(std::max<int64_t>(nnodes, 1));
        void* w = nullptr;
        if (handed_on) {
            heap_owned = true;
            w = std::calloc(n, sizeof(double));
            marks = static_cast<char*>(std::calloc(nmarks, 1));
        } else if (records.alloc(static_cast<int64_t>(n)) &&
                   mark_block.alloc(static_cast<int64_t>(nmarks))) {
            w = records.get();
            marks = reinterpret_cast<char*>(mark_block.get());
        }
        if (!w || !marks) return false;
        work = new (w) Work{kMagic, nnodes, veclen, type, -1, 0};
        return true;
    }
    ~Buffers() {
        if (heap_owned) {
            std::free(work);
            std::free(marks);
        }
    }
};

bool take_buffers(mesh_info* mi, int32_t set, int32_t type, int32_t veclen, float** weights,
                  char** marks, Buffers* b) {
    if (set == 0) {
        if (!b->make(mi->nnodes, veclen, type, mi->ncell_sets > 1))
            return fail("cannot allocate the work buffers");
        return true;
    }
    if (!weights || !marks || !*weights || !*marks)
        return fail("the work buffers of the first cell set are missing");
    b->work = reinterpret_cast<Work*>(*weights);
    b->marks = *marks;
    if (b->work->magic != kMagic || b->work->nnodes != mi->nnodes || b->work->veclen != veclen ||
        b->work->type != type || set <= b->work->last_set)
        return fail("the work buffers belong to another average");
    return true;
}

bool check_args(mesh_info* mi, int32_t type, const void* cell_data, int32_t veclen,
                int32_t null_flag, const void* null_value, void* node_data) {
    if (type < 0 || type >= DTYPE_NTYPES) return fail("unknown data type");
    if (!mi || mi->nnodes < 0) return fail("no mesh");
    if (veclen < 1 || !cell_data || !node_data || (null_flag && !null_value))
        return fail("bad cell or node data");
    return true;
}

}  // namespace

int cell_to_node_func(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                      int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                      void* node_data, float** weights, char** marks) {
    if (!check_args(mi, type, cell_data, veclen, null_flag, null_value, node_data)) return 0;
    if (set < 0 || set >= mi->ncell_sets || !mi->ncells || !mi->cell_nnodes)
        return fail("no such cell set");
    const int64_t* connect = kt_kernels::mesh_set_connect(mi, set);
    if (!connect) return 0;
    const float* coords = nullptr;
    if (power != 0 && !(coords = kt_kernels::mesh_coords(mi))) return 0;
    Buffers b;
    if (!take_buffers(mi, set, type, veclen, weights, marks, &b)) return 0;

    const bool last = set == mi->ncell_sets - 1;
    bool ok = true;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        Average<T> avg(b.work, b.marks, null_flag, null_value, power);
        ok = add_set(avg, connect, mi->ncells[set], mi->cell_nnodes[set],
                     static_cast<const T*>(cell_data), veclen, power != 0, coords, mi->nspace,
                     mi->nnodes);
        if (ok && last) avg.finish(mi->nnodes, static_cast<T*>(node_data));
    });
    if (!ok) return 0;
    b.work->last_set = set;
    if (last) {
        // Released here whoever made them; the caller's variables no longer hold them.
        b.heap_owned = b.heap_owned || set > 0;
        if (weights) *weights = nullptr;
        if (marks) *marks = nullptr;
        return 1;
    }
    b.heap_owned = false;
    if (weights) *weights = reinterpret_cast<float*>(b.work);
    if (marks) *marks = b.marks;
    return 1;
}

int cell_to_node_func_struct(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                             int32_t veclen, int32_t null_flag, const void* null_value,
                             int32_t power, void* node_data, float**, char**) {
    if (!check_args(mi, type, cell_data, veclen, null_flag, null_value, node_data)) return 0;
    if (set != 0 || mi->ndim < 1 || mi->ndim > 3 || !mi->dims) return fail("no such cell set");
    int64_t d[3] = {1, 1, 1};
    int64_t nn = 1;
    for (int a = 0; a < mi->ndim; ++a) {
        d[a] = mi->dims[a];
        if (d[a] < 1 || nn > INT64_MAX / d[a]) return fail("bad grid dimensions");
        nn *= d[a];
    }
    if (nn != mi->nnodes) return fail("bad grid dimensions");
    const float* coords = nullptr;
    if (power != 0 && !(coords = kt_kernels::mesh_coords(mi))) return 0;
    Buffers b;
    if (!b.make(nn, veclen, type, false)) return fail("cannot allocate the work buffers");

    const int m = 1 << mi->ndim;
    const int64_t sx = 1, sy = d[0], sz = d[0] * d[1];
    const int64_t corner[8] = {0, sx, sx + sy, sy, sz, sz + sx, sz + sx + sy, sz + sy};
    const int64_t cx = std::max<int64_t>(d[0] - 1, 0);
    const int64_t cy = mi->ndim > 1 ? d[1] - 1 : 1, cz = mi->ndim > 2 ? d[2] - 1 : 1;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        Average<T> avg(b.work, b.marks, null_flag, null_value, power);
        const T* v = static_cast<const T*>(cell_data);
        int64_t nodes[8];
        auto walk = [&]<bool Weighted>() {
            int64_t c = 0;
            for (int64_t k = 0; k < cz; ++k)
                for (int64_t j = 0; j < cy; ++j)
                    for (int64_t i = 0; i < cx; ++i, ++c) {
                        const int64_t base = i + sy * j + sz * k;
                        for (int q = 0; q < m; ++q) nodes[q] = base + corner[q];
                        avg.template add_cell<Weighted>(nodes, m, v + c * veclen, coords,
                                                        mi->nspace);
                    }
        };
        if (power != 0)
            walk.template operator()<true>();
        else
            walk.template operator()<false>();
        avg.finish(nn, static_cast<T*>(node_data));
    });
    return 1;
}
