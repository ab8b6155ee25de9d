/*
 * Both entry points resolve the type code to an element type, then settle the null flag and the
 * side into one of four node tests, so the loops over the values branch on neither. The counting
 * routine gives the size for the kept-node list. The filling routine then appends to that list at
 * a running count which the caller carries from one call to the next. The two agree only when they
 * are given the same level, side and null arguments.
 */
#include "src/kernels/thresh_struct.h"

#include <cmath>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/err.h"

namespace {

// Both operations report under the counting routine's name.
void report_unknown_type() {
    ERRerror("UTILnnode_thresh_struct", 0, ERR_ERROR, "unknown data type");
}

template <typename T>
bool thresh_struct_is_null(T v, T null_value) {
    // With a floating type a NaN counts as null whatever the null value is, and a NaN null value
    // makes every value null.
    if constexpr (std::is_floating_point_v<T>)
        return v == null_value || std::isnan(v) || std::isnan(null_value);
    else
        return v == null_value;
}

// The node test with the null flag and the side settled at compile time.
template <typename T, bool Null, bool Up>
struct NodeTest {
    T null_value;
    double level;
    bool operator()(T v) const {
        if constexpr (Null)
            if (thresh_struct_is_null(v, null_value)) return false;
        // A NaN value or level fails both comparisons, so such a node is dropped even without the
        // null flag. A 64-bit integer can round here: 2^53 + 1 becomes 2^53 and passes value <=
        // 2^53.
        const double d = static_cast<double>(v);
        return Up ? d >= level : d <= level;
    }
};

// Calls f(test) with the node test of the arguments, for the element type T.
template <typename T, typename F>
void with_test(int32_t null_flag, const void* null_value, double level, int32_t side, F&& f) {
    // The null value is read only under the flag, so its pointer may be null otherwise.
    const T nv = null_flag ? *static_cast<const T*>(null_value) : T{};
    if (null_flag) {
        if (side >= 0)
            f(NodeTest<T, true, true>{nv, level});
        else
            f(NodeTest<T, true, false>{nv, level});
    } else {
        if (side >= 0)
            f(NodeTest<T, false, true>{nv, level});
        else
            f(NodeTest<T, false, false>{nv, level});
    }
}

}  // namespace

int64_t UTILnnode_thresh_struct(int32_t ndim, const int64_t* dims, const void* data, int32_t type,
                                int32_t null_flag, const void* null_value, double level,
                                int32_t side) {
    int64_t kept = 0;
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        int64_t n = 1;
        // A dimension of zero or less makes the product 0, so no value is read.
        for (int32_t d = 0; d < ndim; ++d) n *= dims[d] > 0 ? dims[d] : 0;
        const T* v = static_cast<const T*>(data);
        with_test<T>(null_flag, null_value, level, side, [&](auto pass) {
            for (int64_t i = 0; i < n; ++i) kept += pass(v[i]) ? 1 : 0;
        });
    });
    if (!known) report_unknown_type();
    return kept;
}

int32_t UTILnode_list_thresh_struct(int64_t n, const void* data, int32_t type, int32_t null_flag,
                                    const void* null_value, double level, int32_t side,
                                    int64_t first, int64_t* count, int64_t* list, int64_t* map) {
    const bool known = DTYPEdispatch(type, nullptr, [&]<typename T>() {
        // Values and map are indexed from the start of this run, while the list holds mesh-wide
        // numbers. With first = 10, *count = 4 and passes at i = 0 and 2, map[0] = 4, map[2] = 5,
        // list[4] = 10, list[5] = 12.
        const T* v = static_cast<const T*>(data) + first;
        with_test<T>(null_flag, null_value, level, side, [&](auto pass) {
            int64_t c = *count;
            for (int64_t i = 0; i < n; ++i) {
                if (!pass(v[i])) continue;
                map[i] = c;
                list[c] = first + i;
                ++c;
            }
            *count = c;
        });
    });
    if (!known) report_unknown_type();
    return known ? 1 : 0;
}
