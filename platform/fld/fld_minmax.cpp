// Minimum and maximum of node and cell data. A range stored on a component ("min"/"max" in the
// values' type, "min_vec"/"max_vec" as floats) holds until it is reset or the component is
// declared anew; without one the range is computed from the values, leaving nulls out.
//
// Computing never writes to the component: a read must not wake anything that watches it. The
// last computed range of each component is remembered with the sequence number of the
// component's newest change, so repeated reads of unchanged data do not scan it again.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/dtype_cvt.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/fld/fld_data_internal.h"
#include "platform/fld/fld_internal.h"

namespace {

using fld::DataKind;
using fld::names;

// A component's range: the scalar one in the values' type, the per-element one as floats.
struct Range {
    bool have = false;
    int type = OM_TYPE_UNSET;
    unsigned char min[8] = {};
    unsigned char max[8] = {};
    std::vector<float> vmin, vmax;
};

template <typename T>
bool is_nan(T x) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(x);
    else
        return false;
}

template <typename T>
void put(unsigned char* buf, T x) {
    std::memset(buf, 0, 8);
    std::memcpy(buf, &x, sizeof(T));
}

// The smallest and largest of a run of single values.
template <typename T>
struct Span {
    T lo, hi;
};

template <typename T>
using Lanes [[gnu::vector_size(16)]] = T;

// The span of v[0, n) and `first`, a value of the data: a NaN, and with kNull the null value,
// leave it as it is. The values go through independent lanes that take the smaller and the
// larger by selecting, not branching, so that a scan of millions runs at the speed of memory;
// it stays a function of its own so that the lanes live in registers. 64-bit integers, which
// the baseline instruction set cannot compare in vectors, take scalar lanes.
template <typename T, bool kNull>
[[gnu::noinline]] Span<T> span(const T* v, int64_t n, T null, T first) {
    constexpr int64_t kLanes = 4;
    T lo = first, hi = first;
    int64_t i = 0;
    if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
        T l[kLanes], h[kLanes];
        for (int64_t k = 0; k < kLanes; ++k) l[k] = h[k] = first;
        const int64_t body = n - n % kLanes;
        for (; i < body; i += kLanes) {
            for (int64_t k = 0; k < kLanes; ++k) {
                T x = v[i + k];
                if constexpr (kNull) x = x == null ? first : x;
                l[k] = x < l[k] ? x : l[k];
                h[k] = x > h[k] ? x : h[k];
            }
        }
        for (int64_t k = 0; k < kLanes; ++k) {
            lo = l[k] < lo ? l[k] : lo;
            hi = h[k] > hi ? h[k] : hi;
        }
    } else {
        using V = Lanes<T>;
        constexpr int64_t kWidth = static_cast<int64_t>(sizeof(V) / sizeof(T));
        constexpr int64_t kStep = kWidth * kLanes;
        const V f = V{} + first;
        [[maybe_unused]] const V nv = V{} + null;
        V l[kLanes], h[kLanes];
        for (int64_t k = 0; k < kLanes; ++k) l[k] = h[k] = f;
        const int64_t body = n - n % kStep;
        for (; i < body; i += kStep) {
            for (int64_t k = 0; k < kLanes; ++k) {
                V x;
                std::memcpy(&x, v + i + k * kWidth, sizeof x);
                if constexpr (kNull) x = x == nv ? f : x;
                l[k] = x < l[k] ? x : l[k];
                h[k] = x > h[k] ? x : h[k];
            }
        }
        for (int64_t k = 0; k < kLanes; ++k) {
            for (int64_t e = 0; e < kWidth; ++e) {
                lo = l[k][e] < lo ? l[k][e] : lo;
                hi = h[k][e] > hi ? h[k][e] : hi;
            }
        }
    }
    for (; i < n; ++i) {
        T x = v[i];
        if constexpr (kNull) x = x == null ? first : x;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    return {lo, hi};
}

// The first of the values equal to x (a zero of either sign), as a pass in order would have
// kept it.
template <typename T>
T first_equal(const T* v, int64_t n, T x) {
    for (int64_t i = 0; i < n; ++i)
        if (v[i] == x) return v[i];
    return x;
}

// One pass over nvals vectors of veclen values. A vector whose first element equals the null
// value is left out, and so is a NaN (in float data NaN always marks a missing value).
template <typename T>
void scan(const T* v, int64_t nvals, int veclen, bool use_null, T null, Range* out) {
    if (veclen == 1) {
        int64_t first = 0;
        while (first < nvals && (is_nan(v[first]) || (use_null && v[first] == null))) ++first;
        if (first == nvals) return;
        const T* rest = v + first + 1;
        const int64_t nrest = nvals - first - 1;
        Span<T> s = use_null ? span<T, true>(rest, nrest, null, v[first])
                             : span<T, false>(rest, nrest, null, v[first]);
        // Lanes see the values out of order: where the span ends at zero, its sign is that of
        // the first zero, as a pass in order keeps it.
        if constexpr (std::is_floating_point_v<T>) {
            if (s.lo == 0) s.lo = first_equal(v + first, nvals - first, s.lo);
            if (s.hi == 0) s.hi = first_equal(v + first, nvals - first, s.hi);
        }
        out->have = true;
        put(out->min, s.lo);
        put(out->max, s.hi);
        out->vmin.assign(1, DTYPEconvert<float>(s.lo));
        out->vmax.assign(1, DTYPEconvert<float>(s.hi));
        return;
    }
    // Vectors: the scalar range is that of the vector magnitudes; the per-element range is
    // taken element by element.
    std::vector<T> lo(veclen), hi(veclen);
    std::vector<char> seen(veclen, 0);
    bool any = false;
    double mlo = 0, mhi = 0;
    for (int64_t i = 0; i < nvals; ++i) {
        const T* x = v + i * veclen;
        if (use_null && x[0] == null)
            continue;
        double sum = 0;
        for (int e = 0; e < veclen; ++e) {
            T y = x[e];
            double d = static_cast<double>(y);
            sum += d * d;
            if (is_nan(y))
                continue;
            if (!seen[e]) {
                lo[e] = hi[e] = y;
                seen[e] = 1;
            } else if (y < lo[e]) {
                lo[e] = y;
            } else if (y > hi[e]) {
                hi[e] = y;
            }
        }
        double m = std::sqrt(sum);
        if (std::isnan(m))
            continue;
        if (!any) {
            mlo = mhi = m;
            any = true;
        } else {
            mlo = std::min(mlo, m);
            mhi = std::max(mhi, m);
        }
    }
    if (!any)
        return;
    out->have = true;
    // In integer data the range is widened to whole numbers so that it holds every magnitude.
    if constexpr (!std::is_floating_point_v<T>) {
        mlo = std::floor(mlo);
        mhi = std::ceil(mhi);
    }
    put(out->min, DTYPEconvert<T>(mlo));
    put(out->max, DTYPEconvert<T>(mhi));
    out->vmin.resize(veclen);
    out->vmax.resize(veclen);
    for (int e = 0; e < veclen; ++e) {
        out->vmin[e] = seen[e] ? DTYPEconvert<float>(lo[e]) : 0.0f;
        out->vmax[e] = seen[e] ? DTYPEconvert<float>(hi[e]) : 0.0f;
    }
}

Range compute(OMobj_id c) {
    Range r;
    const fld::Names& nm = names();
    int veclen = 1;
    if (fld::get_int(c, nm.veclen, &veclen) != 1 || veclen < 1)
        return r;
    int type = OM_TYPE_UNSET;
    void* p = nullptr;
    int64_t count = 0;
    if (fld::get_array(fld::sub(c, nm.values), &type, &p, &count, OM_GET_ARRAY_RD) != 1)
        return r;
    int flag = 0;
    unsigned char null_buf[8] = {};
    bool use_null = false;
    if (fld::get_int(c, nm.null_flag, &flag) == 1 && flag) {
        unsigned char raw[8] = {};
        int nt = OM_TYPE_UNSET;
        if (fld::read_scalar(fld::sub(c, nm.null_value), raw, &nt) == 1)
            use_null = fld::convert_buf(raw, nt, null_buf, type) == 1;
    }
    r.type = type;
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        T null;
        std::memcpy(&null, null_buf, sizeof(T));
        scan(static_cast<const T*>(p), count / veclen, veclen, use_null, null, &r);
    });
    ARRfree(p);
    return r;
}

// The last computed range per component, valid while nothing below the component changed.
struct Memo {
    int seq = 0;
    Range range;
};
std::unordered_map<int64_t, Memo>& memo() {
    static std::unordered_map<int64_t, Memo> m;
    return m;
}

const Range& computed(OMobj_id c) {
    int seq = OMget_obj_seq(c, OMnull_obj, 3);
    auto& m = memo();
    auto it = m.find(c.elem);
    if (it != m.end() && it->second.seq == seq)
        return it->second.range;
    // A bound keeps the memo small: components come and go with their fields.
    if (m.size() >= 256)
        m.clear();
    Memo& e = m[c.elem];
    e.seq = seq;
    e.range = compute(c);
    return e.range;
}

// The stored scalar range in the values' type → 1, 0 when none is stored.
int stored(OMobj_id c, unsigned char* min, unsigned char* max, int* type) {
    const fld::Names& nm = names();
    unsigned char lo[8], hi[8];
    int tl = OM_TYPE_UNSET, th = OM_TYPE_UNSET;
    if (fld::read_scalar(fld::sub(c, nm.min), lo, &tl) != 1 ||
        fld::read_scalar(fld::sub(c, nm.max), hi, &th) != 1)
        return 0;
    int own = fld::values_type(c);
    if (own == OM_TYPE_UNSET)
        own = tl;
    fld::convert_buf(lo, tl, min, own);
    fld::convert_buf(hi, th, max, own);
    *type = own;
    return 1;
}

// The range of a component, stored or computed → 1, 0 when there is none.
int range_of(OMobj_id c, unsigned char* min, unsigned char* max, int* type) {
    if (stored(c, min, max, type) == 1)
        return 1;
    const Range& r = computed(c);
    if (!r.have)
        return 0;
    std::memcpy(min, r.min, 8);
    std::memcpy(max, r.max, 8);
    *type = r.type;
    return 1;
}

// The stored per-element range when both arrays hold veclen values.
bool stored_vec(OMobj_id c, std::vector<float>* vmin, std::vector<float>* vmax) {
    const fld::Names& nm = names();
    int veclen = 1;
    if (fld::get_int(c, nm.veclen, &veclen) != 1)
        return false;
    std::vector<float>* outs[2] = {vmin, vmax};
    OMobj_name which[2] = {nm.min_vec, nm.max_vec};
    for (int k = 0; k < 2; ++k) {
        int t = DTYPE_FLOAT;
        void* p = nullptr;
        int64_t n = 0;
        if (fld::get_array(fld::sub(c, which[k]), &t, &p, &n, OM_GET_ARRAY_RD) != 1)
            return false;
        const float* f = static_cast<const float*>(p);
        if (n == veclen)
            outs[k]->assign(f, f + n);
        ARRfree(p);
        if (n != veclen)
            return false;
    }
    return true;
}

bool range_vec_of(OMobj_id c, std::vector<float>* vmin, std::vector<float>* vmax) {
    if (stored_vec(c, vmin, vmax))
        return true;
    const Range& r = computed(c);
    if (!r.have)
        return false;
    *vmin = r.vmin;
    *vmax = r.vmax;
    return true;
}

// ---- the calls, for either kind ----

int get_minmax(OMobj_id obj, const DataKind& k, int comp, char* min, char* max) {
    if (!min || !max)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    // A value narrower than 8 bytes leaves the rest zero, never what the stack held.
    unsigned char lo[8] = {}, hi[8] = {};
    int type = OM_TYPE_UNSET;
    if (range_of(c, lo, hi, &type) != 1)
        return 0;
    std::memcpy(min, lo, 8);
    std::memcpy(max, hi, 8);
    return 1;
}

int set_range(OMobj_id c, const void* min, const void* max, int type) {
    int own = fld::values_type(c);
    if (own == OM_TYPE_UNSET)
        own = type;
    unsigned char given_lo[8], given_hi[8], lo[8], hi[8];
    fld::load_value(min, type, given_lo);
    fld::load_value(max, type, given_hi);
    fld::convert_buf(given_lo, type, lo, own);
    fld::convert_buf(given_hi, type, hi, own);
    fld::OpBracket op;
    int r = fld::write_scalar(fld::sub(c, names().min), lo, own);
    if (r == 1)
        r = fld::write_scalar(fld::sub(c, names().max), hi, own);
    return r;
}

int set_minmax(OMobj_id obj, const DataKind& k, int comp, const char* min, const char* max,
               int type, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (DTYPEtype_size_of(type) == 0) {
        DTYPEreport_unknown(routine, type);
        return OM_ERR_TYPE;
    }
    if (!min || !max) {
        fld::report(routine, "no minimum or maximum given");
        return OM_ERR_ARG;
    }
    int r = set_range(c, min, max, type);
    if (r != 1)
        fld::report(routine, "cannot store the range");
    return r;
}

void reset_range(OMobj_id c) {
    fld::OpBracket op;
    fld::unset_value(fld::sub(c, names().min));
    fld::unset_value(fld::sub(c, names().max));
}

void reset_range_vec(OMobj_id c) {
    fld::OpBracket op;
    fld::unset_value(fld::sub(c, names().min_vec));
    fld::unset_value(fld::sub(c, names().max_vec));
}

int get_minmax_vec(OMobj_id obj, const DataKind& k, int comp, float** min, float** max) {
    if (!min || !max)
        return OM_ERR_ARG;
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c))
        return fld::data_missing_status(obj);
    std::vector<float> lo, hi;
    if (!range_vec_of(c, &lo, &hi))
        return 0;
    auto* a = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, std::ssize(lo), nullptr));
    auto* b = static_cast<float*>(ARRalloc(nullptr, DTYPE_FLOAT, std::ssize(hi), nullptr));
    if (!a || !b) {
        ARRfree(a);
        ARRfree(b);
        return OM_ERR_NOMEM;
    }
    std::memcpy(a, lo.data(), lo.size() * sizeof(float));
    std::memcpy(b, hi.data(), hi.size() * sizeof(float));
    *min = a;
    *max = b;
    return 1;
}

// Both components or a report.
bool pair_of(OMobj_id in, OMobj_id out, const DataKind& k, int in_comp, int out_comp,
             const char* routine, OMobj_id* ci, OMobj_id* co, int* status) {
    *ci = fld::data_component(in, k, in_comp);
    *co = fld::data_component(out, k, out_comp);
    if (OMis_null_obj(*ci)) {
        fld::report_no_component(routine, in, in_comp);
        *status = fld::data_missing_status(in);
        return false;
    }
    if (OMis_null_obj(*co)) {
        fld::report_no_component(routine, out, out_comp);
        *status = fld::data_missing_status(out);
        return false;
    }
    return true;
}

// The output takes the input's range, stored or computed; without one it is left without a
// stored range, so that it computes its own.
int copy_minmax(OMobj_id in, OMobj_id out, const DataKind& k, int in_comp, int out_comp,
                const char* routine) {
    OMobj_id ci, co;
    int status = 1;
    if (!pair_of(in, out, k, in_comp, out_comp, routine, &ci, &co, &status))
        return status;
    unsigned char lo[8], hi[8];
    int type = OM_TYPE_UNSET;
    if (range_of(ci, lo, hi, &type) != 1) {
        reset_range(co);
        return 1;
    }
    int r = set_range(co, lo, hi, type);
    if (r != 1)
        fld::report(routine, "cannot store the range");
    return r;
}

int copy_minmax_vec(OMobj_id in, OMobj_id out, const DataKind& k, int in_comp, int out_comp,
                    const char* routine) {
    OMobj_id ci, co;
    int status = 1;
    if (!pair_of(in, out, k, in_comp, out_comp, routine, &ci, &co, &status))
        return status;
    std::vector<float> lo, hi;
    if (!range_vec_of(ci, &lo, &hi)) {
        reset_range_vec(co);
        return 1;
    }
    int veclen = 0;
    if (fld::get_int(co, names().veclen, &veclen) != 1 || veclen != std::ssize(lo)) {
        ERRerror(routine, 2, ERR_ERROR, "vector lengths differ (%d in, %d out)",
                 static_cast<int>(lo.size()), veclen);
        return OM_ERR_RANGE;
    }
    fld::OpBracket op;
    int r = fld::set_array(fld::sub(co, names().min_vec), DTYPE_FLOAT, lo.data(),
                           std::ssize(lo), OM_SET_ARRAY_COPY);
    if (r == 1)
        r = fld::set_array(fld::sub(co, names().max_vec), DTYPE_FLOAT, hi.data(), std::ssize(hi),
                           OM_SET_ARRAY_COPY);
    if (r != 1)
        fld::report(routine, "cannot store the range");
    return r;
}

int reset_minmax(OMobj_id obj, const DataKind& k, int comp, bool vec, const char* routine) {
    OMobj_id c = fld::data_component(obj, k, comp);
    if (OMis_null_obj(c)) {
        fld::report_no_component(routine, obj, comp);
        return fld::data_missing_status(obj);
    }
    if (vec)
        reset_range_vec(c);
    else
        reset_range(c);
    return 1;
}

}  // namespace

int fld::data_minmax_vec(OMobj_id obj, const DataKind& kind, int comp, float** min, float** max) {
    return get_minmax_vec(obj, kind, comp, min, max);
}

// ---- node data ----

int FLDget_node_data_minmax(OMobj_id field, int comp, char* min, char* max) {
    return get_minmax(field, fld::node_kind(), comp, min, max);
}
int FLDset_node_data_minmax(OMobj_id field, int comp, const char* min, const char* max,
                            int type) {
    return set_minmax(field, fld::node_kind(), comp, min, max, type, "FLDset_node_data_minmax");
}
int FLDget_node_data_minmax_vec(OMobj_id field, int comp, float** min, float** max) {
    return get_minmax_vec(field, fld::node_kind(), comp, min, max);
}
int FLDcopy_node_minmax(OMobj_id in, OMobj_id out, int in_comp, int out_comp) {
    return copy_minmax(in, out, fld::node_kind(), in_comp, out_comp, "FLDcopy_node_minmax");
}
int FLDcopy_node_minmax_vec(OMobj_id in, OMobj_id out, int in_comp, int out_comp) {
    return copy_minmax_vec(in, out, fld::node_kind(), in_comp, out_comp,
                           "FLDcopy_node_minmax_vec");
}
int FLDreset_node_minmax(OMobj_id field, int comp) {
    return reset_minmax(field, fld::node_kind(), comp, false, "FLDreset_node_minmax");
}
int FLDreset_node_minmax_vec(OMobj_id field, int comp) {
    return reset_minmax(field, fld::node_kind(), comp, true, "FLDreset_node_minmax_vec");
}

// ---- cell data ----

int FLDget_cell_data_minmax(OMobj_id set, int comp, char* min, char* max) {
    return get_minmax(set, fld::cell_kind(), comp, min, max);
}
int FLDset_cell_data_minmax(OMobj_id set, int comp, const char* min, const char* max, int type) {
    return set_minmax(set, fld::cell_kind(), comp, min, max, type, "FLDset_cell_data_minmax");
}
int FLDcopy_cell_minmax(OMobj_id in_set, OMobj_id out_set, int in_comp, int out_comp) {
    return copy_minmax(in_set, out_set, fld::cell_kind(), in_comp, out_comp,
                       "FLDcopy_cell_minmax");
}
int FLDcopy_cell_minmax_vec(OMobj_id in_set, OMobj_id out_set, int in_comp, int out_comp) {
    return copy_minmax_vec(in_set, out_set, fld::cell_kind(), in_comp, out_comp,
                           "FLDcopy_cell_minmax_vec");
}

int FLDget_cell_data_minmax_total(OMobj_id field, int comp, char* min, char* max) {
    if (!min || !max)
        return OM_ERR_ARG;
    if (OMis_null_obj(field))
        return OM_ERR_MISSING;
    int nsets = 0;
    if (fld::get_int(field, names().ncell_sets, &nsets) != 1)
        return OM_ERR_MISSING;
    // Sets may hold the component in different types: the result is in the type of the first
    // set that has a range, compared exactly through long double.
    bool any = false;
    int type = OM_TYPE_UNSET;
    long double best_lo = 0, best_hi = 0;
    unsigned char out_lo[8] = {}, out_hi[8] = {};
    for (int s = 0; s < nsets; ++s) {
        OMobj_id c = fld::data_component(fld::element(field, names().cell_set, s),
                                         fld::cell_kind(), comp);
        if (OMis_null_obj(c))
            continue;
        unsigned char lo[8], hi[8];
        int t = OM_TYPE_UNSET;
        if (range_of(c, lo, hi, &t) != 1)
            continue;
        long double l = 0, h = 0;
        DTYPEdispatch(t, nullptr, [&]<typename T>() {
            T a, b;
            std::memcpy(&a, lo, sizeof(T));
            std::memcpy(&b, hi, sizeof(T));
            l = static_cast<long double>(a);
            h = static_cast<long double>(b);
        });
        if (!any) {
            type = t;
            any = true;
            best_lo = l;
            best_hi = h;
            fld::convert_buf(lo, t, out_lo, type);
            fld::convert_buf(hi, t, out_hi, type);
            continue;
        }
        if (l < best_lo) {
            best_lo = l;
            fld::convert_buf(lo, t, out_lo, type);
        }
        if (h > best_hi) {
            best_hi = h;
            fld::convert_buf(hi, t, out_hi, type);
        }
    }
    if (!any)
        return 0;
    std::memcpy(min, out_lo, 8);
    std::memcpy(max, out_hi, 8);
    return 1;
}
