// Values of the new nodes of a band result: one template over the pair (scalar type, component
// type) behind the dispatcher. Every new node lies on an edge at one of the two levels; an edge
// end can itself be a new node (the second cut of a cell crossed by both levels), whose values
// are worked out on its own edge and kept in double precision.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/kernels/contour_band.h"

namespace contour_eval_detail {

constexpr const char* kEvalRoutine = "UTILeval_contour";

// Scalar equality in the scalar's own type; an unordered pair (a NaN) counts as equal, so it
// never leads to a division.
template <typename S>
bool scalar_equal(S a, S b) {
    if constexpr (std::is_floating_point_v<S>)
        return !(a < b || a > b);
    else
        return a == b;
}

// Position of level L between two input nodes' scalars s1 and s2 (not equal). Float scalars
// take the difference and its reciprocal in single precision.
template <typename S>
double factor(double L, S s1, S s2) {
    if constexpr (std::is_same_v<S, float>) {
        const float diff = s2 - s1;
        const float r = 1.0f / diff;
        return (L - static_cast<double>(s1)) * static_cast<double>(r);
    } else {
        return (L - static_cast<double>(s1)) / (static_cast<double>(s2) - static_cast<double>(s1));
    }
}

// A component value counts as null: equal to the null value, or, for floating types, a NaN, so
// that a NaN null value marks the NaN values (which equal nothing) and other values are still
// compared by value.
template <typename C>
bool is_null(C v, C null_value) {
    if constexpr (std::is_floating_point_v<C>)
        return v == null_value || std::isnan(v);
    else
        return v == null_value;
}

// The same for a working value held in double.
template <typename C>
bool is_null_wide(double v, C null_value) {
    if constexpr (std::is_floating_point_v<C>)
        return v == static_cast<double>(null_value) || std::isnan(v);
    else
        return v == static_cast<double>(null_value);
}

// c(Q) - c(P) of two values read from the component array; float components subtract in
// single precision.
template <typename C>
double difference(C q, C p) {
    if constexpr (std::is_same_v<C, float>)
        return static_cast<double>(q - p);
    else
        return static_cast<double>(q) - static_cast<double>(p);
}

// A double toward zero as a 64-bit integer; NaN and values beyond the range (which a level
// between its ends' scalars never gives) become 0 and the range's ends instead of undefined
// behaviour.
int64_t truncate64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The store rule: integers truncated toward zero, narrower integers keeping their low bits,
// float rounded to nearest.
template <typename C>
C store(double v) {
    if constexpr (std::is_same_v<C, double>)
        return v;
    else if constexpr (std::is_same_v<C, float>)
        return static_cast<float>(v);
    else if constexpr (std::is_same_v<C, int64_t>)
        return truncate64(v);
    else
        return static_cast<C>(static_cast<uint64_t>(truncate64(v)));
}

template <typename S, typename C>
struct Band {
    int64_t nnodes;
    const S* s;
    double lower, upper;
    const int64_t* first_end;
    const int64_t* second_end;
    const uint8_t* flag;
    int32_t veclen;
    C null_value;
    const C* c;  // already moved back by the offset: c + veclen * n + k is value k of node n

    double level(int64_t p) const { return flag[p] ? upper : lower; }
    const C* row(int64_t n) const { return c + veclen * n; }

    // Value k of the new node q used as an edge end, in double. Its own ends are input nodes.
    template <bool Null>
    double working(int64_t P, int64_t Q, bool equal, double g, int k) const {
        const C cp = row(P)[k];
        if (equal) return static_cast<double>(cp);
        const C cq = row(Q)[k];
        if (Null && (is_null(cp, null_value) || is_null(cq, null_value)))
            return static_cast<double>(null_value);
        return difference(cq, cp) * g + static_cast<double>(cp);
    }

    template <bool Null>
    void node(int64_t p, C* out) const {
        const double L = level(p);
        const int64_t a = first_end[p];
        const int64_t b = second_end[p];
        if (a < 0 || b < 0) return;
        if (a < nnodes && b < nnodes) {
            const S sa = s[a], sb = s[b];
            const C* ca = row(a);
            if (scalar_equal(sa, sb)) {
                std::memcpy(out, ca, sizeof(C) * static_cast<size_t>(veclen));
                return;
            }
            const C* cb = row(b);
            const double f = factor(L, sa, sb);
            for (int k = 0; k < veclen; ++k) {
                if (Null && (is_null(ca[k], null_value) || is_null(cb[k], null_value)))
                    out[k] = null_value;
                else
                    out[k] = store<C>(difference(cb[k], ca[k]) * f + static_cast<double>(ca[k]));
            }
            return;
        }
        // One end is a new node whose own ends are input nodes. Two new ends, or a new end
        // whose ends are not input nodes, come from no band kernel: the row is left alone
        // rather than read outside the arrays.
        if (a >= nnodes && b >= nnodes) return;
        const bool second_new = b >= nnodes;
        const int64_t in = second_new ? a : b;
        const int64_t q = (second_new ? b : a) - nnodes;
        const int64_t P = first_end[q], Q = second_end[q];
        if (P < 0 || Q < 0 || P >= nnodes || Q >= nnodes) return;
        const double Lq = level(q);
        const bool equal = scalar_equal(s[P], s[Q]);
        const double g = equal ? 0.0 : factor(Lq, s[P], s[Q]);
        const double s_in = static_cast<double>(s[in]);
        // Interpolate from the first end towards the second; the new end contributes its level
        // as scalar and its working values.
        const double d = second_new ? Lq - s_in : s_in - Lq;
        const double u = (d == 0.0 || std::isnan(d)) ? 0.0 : (L - (second_new ? s_in : Lq)) / d;
        const C* ci = row(in);
        for (int k = 0; k < veclen; ++k) {
            const double h = working<Null>(P, Q, equal, g, k);
            if (Null && (is_null(ci[k], null_value) || is_null_wide(h, null_value))) {
                out[k] = null_value;
                continue;
            }
            if (u == 0.0) {
                // The node sits on its first end.
                out[k] = second_new ? ci[k] : store<C>(h);
                continue;
            }
            const double x0 = second_new ? static_cast<double>(ci[k]) : h;
            const double x1 = second_new ? h : static_cast<double>(ci[k]);
            out[k] = store<C>((x1 - x0) * u + x0);
        }
    }

    template <bool Null>
    void run(int64_t count, int64_t first, C* out) const {
        for (int64_t t = 0; t < count; ++t, out += veclen) node<Null>(first + t, out);
    }
};

template <typename S, typename C>
int eval(int64_t nnodes, int64_t count, int64_t first, const S* scalar, double lower, double upper,
         const int64_t* first_end, const int64_t* second_end, const uint8_t* flag, int32_t veclen,
         int32_t null_flag, C null_value, int64_t offset, const C* comp, C* out) {
    if (count <= 0) return 1;
    if (static_cast<const void*>(comp) == static_cast<const void*>(scalar)) {
        // The component is the banded scalar: each new node lies exactly at its level.
        for (int64_t t = 0; t < count; ++t) out[t] = store<C>(flag[first + t] ? upper : lower);
        return 1;
    }
    if (veclen <= 0) return 1;
    const Band<S, C> band{nnodes,     scalar, lower,  upper,      first_end,
                          second_end, flag,   veclen, null_value, comp - offset};
    if (null_flag)
        band.template run<true>(count, first, out);
    else
        band.template run<false>(count, first, out);
    return 1;
}

}  // namespace contour_eval_detail

int UTILeval_contour(int64_t nnodes, int64_t count, int64_t first, int32_t scalar_type,
                     const void* scalar, double lower, double upper, const int64_t* first_end,
                     const int64_t* second_end, const uint8_t* level_flag, int32_t veclen,
                     int32_t comp_type, int32_t null_flag, const void* null_value, int64_t offset,
                     const void* comp, void* out) {
    if (static_cast<uint32_t>(scalar_type) >= DTYPE_NTYPES ||
        static_cast<uint32_t>(comp_type) >= DTYPE_NTYPES) {
        ERRerror(contour_eval_detail::kEvalRoutine, 0, ERR_ERROR, "unknown data type");
        return 0;
    }
    if (count <= 0) return 1;
    if (!scalar || !comp || !out || !level_flag || first < 0 ||
        (comp != scalar && (!first_end || !second_end))) {
        ERRerror(contour_eval_detail::kEvalRoutine, 0, ERR_ERROR, "missing new-node arrays");
        return 0;
    }
    if (null_flag && !null_value) {
        ERRerror(contour_eval_detail::kEvalRoutine, 0, ERR_ERROR, "missing null value");
        return 0;
    }
    int r = 1;
    DTYPEdispatch(scalar_type, nullptr, [&]<typename S>() {
        DTYPEdispatch(comp_type, nullptr, [&]<typename C>() {
            C nv{};
            if (null_value) std::memcpy(&nv, null_value, sizeof(C));
            r = contour_eval_detail::eval<S, C>(nnodes, count, first, static_cast<const S*>(scalar),
                                                lower, upper, first_end, second_end, level_flag,
                                                veclen, null_flag, nv, offset,
                                                static_cast<const C*>(comp), static_cast<C*>(out));
        });
    });
    return r;
}
