/*
 * Derives start points, lengths and per-node values for streamlines from a list of first and last
 * nodes, and single values from vectors measured against a plane. The update methods share no
 * static data. Each one follows the same path: leave when inactive, leave quietly while a field or
 * array is absent, check the counts against the arrays, build the result in blocks of its own,
 * then hand it over and set "update" as the last step. In the angle mode an item can depend on the
 * ones before it, through a state kept for one run, so the items must be taken in order.
 */
#include "src/dv/st_color.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

constexpr double kStPi = std::numbers::pi;

// The format attribute lets the compiler check the arguments, which is why callers cast int64_t to
// long long for %lld. The result is always 0, so a caller can report and fail in one return
// statement.
int stc_fail(const char* routine, const char* format, ...) __attribute__((format(printf, 2, 3)));
int stc_fail(const char* routine, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(routine, ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

// Every line's first and last node within 0 .. nnodes - 1 → 1, else one line and 0.
int stc_check_lines(const char* routine, const int64_t* list, int64_t nlines, int64_t nnodes) {
    for (int64_t l = 0; l < nlines; ++l) {
        const int64_t a = list[2 * l], b = list[2 * l + 1];
        // A line whose first node lies after its last passes this test; the length loop then makes
        // no turn and its length is 0.
        if (a < 0 || b < 0 || a >= nnodes || b >= nnodes)
            return stc_fail(routine,
                            "line %lld runs from node %lld to %lld, outside the %lld nodes",
                            static_cast<long long>(l), static_cast<long long>(a),
                            static_cast<long long>(b), static_cast<long long>(nnodes));
    }
    return 1;
}

// Called only after the outputs are set, so "update" never announces data that is not there;
// failing to set it makes the whole update return 0.
int stc_finish(const kt::om::Params& p, const char* routine) {
    if (!p.set("update", 1)) return stc_fail(routine, "cannot set update");
    return 1;
}

}  // namespace

// acos covers only half a turn, so the sign of y picks the half and its size does not matter: x =
// 0, y = -1 gives 2 pi - pi / 2 = 3 pi / 2. x must lie in [-1, 1], since acos gives NaN outside
// it.
double KTStColor_angle(double x, double y, int* state) {
    enum { upper = 0, lower = 1, none = 2 };
    if (y > 0) {
        *state = x != 0 ? upper : none;
        return std::acos(x);
    }
    if (y < 0) {
        *state = x != 0 ? lower : none;
        return 2 * kStPi - std::acos(x);
    }
    if (x > 0) {
        *state = none;
        return 0;
    }
    if (x < 0) {
        *state = none;
        return kStPi;
    }
    // Reached when x and y are both 0, as for an offset at right angles to the plane. The state is
    // read but not changed, so a run of such items shares one angle: pi / 2 after an upper item, 3
    // pi / 2 after a lower one, otherwise 0.
    return *state == upper ? kStPi / 2 : *state == lower ? 3 * kStPi / 2 : 0;
}

int KTStColorStartPointUpdate(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTStColorStartPointUpdate";
    const kt::om::Params p(module);
    if (p.get("active", 0) == 0) return 1;
    const int length_flag = p.get("length_flag", 0);
    const int nspace = p.get("nspace", 0);
    if (nspace < 1 || nspace > 4) return 1;
    ArrBlock<const int64_t> list = p.get_array<int64_t>("poly_connect_list");
    ArrBlock<const float> xyz = p.get_array<float>("st_coord_value");
    if (list.size() < 2 || !xyz) return 1;
    // An odd last entry is dropped by the division. The node count comes from the array's own
    // length, which ties the index check to the values really held.
    const int64_t n = list.size() / 2;
    const int64_t nnodes = xyz.size() / nspace;
    if (stc_check_lines(kRoutine, list.get(), n, nnodes) != 1) return 0;

    ArrBlock<float> start, length;
    if (!start.alloc(3 * n) || (length_flag == 1 && !length.alloc(n)))
        return stc_fail(kRoutine, "cannot allocate the values of %lld lines",
                        static_cast<long long>(n));
    const int axes = std::min(nspace, 3);  // start points hold three coordinates
    for (int64_t l = 0; l < n; ++l) {
        const float* first = xyz.get() + list[2 * l] * nspace;
        // Axes the space lacks are not written here; their 0 comes from the allocation.
        for (int a = 0; a < axes; ++a) start[3 * l + a] = first[a];
        if (length_flag != 1) continue;
        float sum = 0.0f;
        // Node k is joined to k + 1, so a line from 2 to 5 adds the segments 2-3, 3-4 and 4-5.
        // Stopping before the last node keeps the read of the next node inside the checked range.
        for (int64_t k = list[2 * l]; k < list[2 * l + 1]; ++k) {
            const float* q = xyz.get() + k * nspace;
            // Plain differences keep their sign: positions 0, 3, 1 add up to 3 - 2 = 1, not 5.
            if (nspace == 1) {
                sum += q[1] - q[0];
                continue;
            }
            float d2 = 0.0f;
            // Every axis counts here, so a fourth coordinate enters the length although the start
            // point leaves it out.
            for (int a = 0; a < nspace; ++a) d2 += (q[nspace + a] - q[a]) * (q[nspace + a] - q[a]);
            sum += std::sqrt(d2);
        }
        length[l] = sum;
    }
    // Failures are gathered in ok so that OMpop_ctx is reached on either path. Each release() runs
    // only if the steps before it succeeded; OM_SET_ARRAY_FREE then leaves the array to the object
    // manager.
    OMpush_ctx(module, 0, 0, 0);
    bool ok = p.set("out_nnodes", n) &&
              OMset_name_array(module, OMstr_to_name("out_coord_value"), DTYPE_FLOAT,
                               start.release(), 3 * n, OM_SET_ARRAY_FREE) == 1;
    if (ok && length_flag == 1)
        ok = OMset_name_array(module, OMstr_to_name("out_length_value"), DTYPE_FLOAT,
                              length.release(), n, OM_SET_ARRAY_FREE) == 1;
    OMpop_ctx(module);
    if (!ok) return stc_fail(kRoutine, "cannot set the start points of %lld lines",
                             static_cast<long long>(n));
    return stc_finish(p, kRoutine);
}

int KTStColorEditCoordValue(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTStColorEditCoordValue";
    const kt::om::Params p(module);
    if (p.get("active", 0) == 0) return 1;
    const OMobj_id input = p.object("input_node_data"), plane = p.object("plane");
    const OMobj_id plane_data = p.object("input_plane_data");
    const OMobj_id output = p.object("output_node_data");
    const auto mode = p.get<int>("mode");
    if (!mode) return 1;
    if (*mode < 0 || *mode > 6) return stc_fail(kRoutine, "mode %d is not 0 to 6", *mode);

    int64_t N = 0;
    ArrBlock<float> vec;
    int64_t size = 0;
    {
        const ErrSquash quiet;  // an input not connected yet
        if (FLDget_nnodes(input, &N) != 1 || N <= 0 ||
            FLDget_node_data_n(input, 0, vec.out(), &size, OM_GET_ARRAY_RD) != 1 || !vec)
            return 1;
    }
    if (size < 3 * N)
        return stc_fail(kRoutine, "the vectors hold %lld values, too few for %lld items of 3",
                        static_cast<long long>(size), static_cast<long long>(N));

    // The plane: its centre (modes 0 to 3) and its two directions (modes 0 to 2).
    double c[3] = {0, 0, 0};
    float dir1[3] = {0, 0, 0}, dir2[3] = {0, 0, 0};  // P[1] - P[0] and P[dims[0]] - P[0]
    // Modes 4 to 6 skip both plane blocks and so work with no plane connected; c stays 0 and does
    // not enter their result.
    if (*mode <= 3) {
        float* lo = nullptr;
        float* hi = nullptr;
        {
            const ErrSquash quiet;
            // Both arrays are this method's to free, also when only one of them came back.
            if (FLDget_node_data_minmax_vec(plane_data, 0, &lo, &hi) != 1 || !lo || !hi) {
                ARRfree_f(lo);
                ARRfree_f(hi);
                return 1;
            }
        }
        // The centre is the middle of the box around the plane's nodes; the sum is formed in
        // double so that large float bounds cannot overflow.
        for (int a = 0; a < 3; ++a) c[a] = (static_cast<double>(lo[a]) + hi[a]) * 0.5;
        ARRfree_f(lo);
        ARRfree_f(hi);
    }
    if (*mode <= 2) {
        ArrBlock<int64_t> dims;
        int ndim = 0;
        ArrBlock<float> P;
        int64_t psize = 0;
        {
            const ErrSquash quiet;
            if (FLDget_dims(plane, dims.out(), &ndim) != 1 || !dims || ndim < 1 ||
                FLDget_node_data_n(plane_data, 0, P.out(), &psize, OM_GET_ARRAY_RD) != 1 || !P)
                return 1;
        }
        const int64_t d0 = dims[0];
        // The last node read is number d0, the first of the second row. With d0 = 5 that is values
        // 15 to 17, so at least 3 * 6 = 18 are needed.
        if (d0 < 1 || psize < 3 * (d0 + 1))
            return stc_fail(kRoutine,
                            "the plane's data hold %lld values, too few for a plane %lld nodes "
                            "wide",
                            static_cast<long long>(psize), static_cast<long long>(d0));
        for (int a = 0; a < 3; ++a) {
            dir1[a] = P[3 + a] - P[a];
            dir2[a] = P[3 * d0 + a] - P[a];
        }
    }

    ArrBlock<float> v;
    if (!v.alloc(N))
        return stc_fail(kRoutine, "cannot allocate %lld values", static_cast<long long>(N));
    float ua[3] = {0, 0, 0}, ub[3] = {0, 0, 0};
    if (*mode == 2) {
        const float la = std::sqrt(dir2[0] * dir2[0] + dir2[1] * dir2[1] + dir2[2] * dir2[2]);
        const float lb = std::sqrt(dir1[0] * dir1[0] + dir1[1] * dir1[1] + dir1[2] * dir1[2]);
        // Written as a negated test so that NaN is refused along with 0, before either length is
        // used as a divisor.
        if (!(la > 0) || !(lb > 0))
            return stc_fail(kRoutine, "the plane has no extent along one of its directions");
        for (int a = 0; a < 3; ++a) {
            ua[a] = dir2[a] / la;
            ub[a] = dir1[a] / lb;
        }
    }
    // Kept outside the loop because an item without a direction in the plane takes its half from
    // the items before it. 0 is the upper state, so such an item coming first gets pi / 2.
    int state = 0;
    for (int64_t i = 0; i < N; ++i) {
        const float* q = vec.get() + 3 * i;
        const double d[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
        switch (*mode) {
            case 0:
                // The edge is not normalised, so the result grows with the node spacing: an offset
                // of 3 along an edge of length 2 gives 6. Mode 1 does the same with the other
                // edge.
                v[i] = static_cast<float>(d[0] * dir2[0] + d[1] * dir2[1] + d[2] * dir2[2]);
                break;
            case 1:
                v[i] = static_cast<float>(d[0] * dir1[0] + d[1] * dir1[1] + d[2] * dir1[2]);
                break;
            case 2: {
                const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // With these values the angle is 2 pi - acos(-1) = pi, and the state becomes lower
                // for the items that follow.
                double x = -1, y = -1;  // an item at the centre: opposite to a, below
                if (len > 0) {
                    // Rounding can push the quotient just past 1, where acos would give NaN. y
                    // needs no clamp, as only its sign is used.
                    x = std::clamp((d[0] * ua[0] + d[1] * ua[1] + d[2] * ua[2]) / len, -1.0, 1.0);
                    y = (d[0] * ub[0] + d[1] * ub[1] + d[2] * ub[2]) / len;
                }
                v[i] = static_cast<float>(KTStColor_angle(x, y, &state));
                break;
            }
            case 3:
                v[i] = static_cast<float>(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
                break;
            default:
                v[i] = q[*mode - 4];
                break;
        }
    }
    if (p.get("step_flag", 0) == 1) {
        const int nsteps = std::max(2, p.get("nsteps", 2));
        // N > 0 was checked above, so both iterators are valid. They point into v, so the step has
        // to be computed before the loop overwrites the values.
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        // Each value moves to the middle of its band: for values from 0 to 10 and 5 steps the step
        // is 2, and 4.5 becomes (2 + 0.5) * 2 = 5.
        const float step = (*hi - *lo) / static_cast<float>(nsteps);
        // All values equal: one step holds them all, as they are.
        if (step > 0 && std::isfinite(step))
            for (float& x : v) x = (std::trunc(x / step) + 0.5f) * step;
    }
    const bool ok = FLDset_nnodes(output, N) == 1 && FLDset_node_data_ncomp(output, 1) == 1 &&
                    FLDset_node_data_veclen(output, 0, 1) == 1 &&
                    FLDset_node_data(output, 0, v.release(), DTYPE_FLOAT, N, OM_SET_ARRAY_FREE) == 1;
    if (!ok) return stc_fail(kRoutine, "cannot set the output's %lld values",
                             static_cast<long long>(N));
    return stc_finish(p, kRoutine);
}

// Item l of the chosen component belongs to line l, so the input needs one item per line, while
// the size of the output follows from the line list alone.
int KTStColorSetNodeDataUpdate(OMobj_id module, int, int) {
    constexpr const char* kRoutine = "KTStColorSetNodeDataUpdate";
    const kt::om::Params p(module);
    if (p.get("active", 0) == 0) return 1;
    const auto comp = p.get<int>("comp");
    if (!comp) return 0;
    const OMobj_id input = p.object("input_node_data"), output = p.object("output_node_data");
    int ncomp = 0;
    int64_t nnodes = 0;
    {
        const ErrSquash quiet;  // an input not connected yet
        if (FLDget_node_data_ncomp(input, &ncomp) != 1 || FLDget_nnodes(input, &nnodes) != 1)
            return 1;
    }
    if (ncomp == 0) return 1;  // nothing to spread yet
    if (*comp < 0 || *comp >= ncomp)
        return stc_fail(kRoutine, "comp %d is not one of the %d components", *comp, ncomp);
    ArrBlock<const int64_t> list = p.get_array<int64_t>("poly_connect_list");
    if (list.size() < 2) return 1;
    const int64_t nlines = list.size() / 2;
    int64_t M = 0;
    for (int64_t l = 0; l < nlines; ++l) {
        const int64_t a = list[2 * l], b = list[2 * l + 1];
        // No upper bound is needed here: the output is sized from the largest last node, so every
        // node the copy reaches fits.
        if (a < 0 || b < 0)
            return stc_fail(kRoutine, "line %lld runs from node %lld to %lld",
                            static_cast<long long>(l), static_cast<long long>(a),
                            static_cast<long long>(b));
        M = std::max(M, b + 1);
    }
    ArrBlock<void> values;
    int dtype = -1;
    int64_t size = 0;
    int veclen = 0;
    {
        const ErrSquash quiet;
        if (FLDget_node_data_v(input, *comp, &dtype, values.out(), &size, OM_GET_ARRAY_RD) != 1 ||
            !values || FLDget_node_data_veclen(input, *comp, &veclen) != 1)
            return 1;
    }
    const int esize = DTYPEtype_size_of(dtype);
    if (veclen < 1 || esize == 0)
        return stc_fail(kRoutine, "component %d has %d values per node of type %d", *comp, veclen,
                        dtype);
    if (size < nlines * veclen)
        return stc_fail(kRoutine, "component %d holds %lld values, too few for %lld lines of %d",
                        *comp, static_cast<long long>(size), static_cast<long long>(nlines),
                        veclen);
    ArrBlock<void> spread;
    if (!spread.alloc(dtype, veclen * M))  // nodes on no line hold 0
        return stc_fail(kRoutine, "cannot allocate %lld values", static_cast<long long>(veclen * M));
    const size_t item = static_cast<size_t>(veclen) * static_cast<size_t>(esize);
    auto* dst = static_cast<unsigned char*>(spread.get());
    const auto* src = static_cast<const unsigned char*>(values.get());
    // The last node is included. Where two lines share a node, the later line's value stays.
    for (int64_t l = 0; l < nlines; ++l)
        for (int64_t k = list[2 * l]; k <= list[2 * l + 1]; ++k)
            std::memcpy(dst + k * item, src + l * item, item);

    bool ok = FLDset_nnodes(output, M) == 1 && FLDset_node_data_ncomp(output, 1) == 1 &&
              FLDset_node_data_veclen(output, 0, veclen) == 1 &&
              FLDset_node_data(output, 0, spread.release(), dtype, veclen * M,
                               OM_SET_ARRAY_FREE) == 1;
    if (ok) {
        int id = 0;
        // An input without an id is a normal case, so only this query is silenced; failures of the
        // later set calls are still reported.
        const bool has_id = [&] {
            const ErrSquash quiet;
            return FLDget_node_data_id(input, *comp, &id) == 1;
        }();
        if (has_id) {
            ok = FLDset_node_data_id(output, 0, id) == 1;
        } else {
            // Empties the id of the output's element, so that one from an earlier run does not
            // remain. The outcome does not affect ok.
            OMobj_id elem = OMnull_obj;
            if (OMget_array_val(OMfind_subobj(output, OMstr_to_name("node_data"), 0), 0, &elem,
                                0) == 1)
                OMparse_buffer(elem, "id => ;\n", 0);
        }
    }
    if (ok) {
        // The flag is written in both cases, so a run whose input has no null data also switches
        // off a flag left by an earlier run.
        int flag = 0;
        char null_value[16] = {};
        const bool has_null = [&] {
            const ErrSquash quiet;
            return FLDget_node_null_data(input, *comp, &flag, null_value) == 1;
        }();
        if (has_null)
            ok = FLDset_node_null_data(output, 0, null_value, dtype) == 1 &&
                 FLDset_node_null_flag(output, 0, flag) == 1;
        else
            ok = FLDset_node_null_flag(output, 0, 0) == 1;
    }
    if (!ok) return stc_fail(kRoutine, "cannot set the output's node data");
    return stc_finish(p, kRoutine);
}
