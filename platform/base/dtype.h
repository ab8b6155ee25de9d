// Data-type codes of field values and the one dispatcher through which per-type code is
// instantiated. Kept free of heavy includes: kernels include it everywhere.
#pragma once

#include <cstdint>

enum : int {
    DTYPE_CHAR = 0,    // int8_t
    DTYPE_BYTE = 1,    // uint8_t
    DTYPE_SHORT = 2,   // int16_t
    DTYPE_INT = 3,     // int32_t
    DTYPE_FLOAT = 4,   // float
    DTYPE_DOUBLE = 5,  // double
    DTYPE_LONG = 6,    // int64_t on every platform, never C long
};

inline constexpr int DTYPE_NTYPES = 7;

// Element sizes in bytes, indexed by code.
extern const int DTYPEtype_size[DTYPE_NTYPES];

// Element size of a code, 0 for a code outside 0..6.
inline int DTYPEtype_size_of(int code) {
    return (code >= 0 && code < DTYPE_NTYPES) ? DTYPEtype_size[code] : 0;
}

// Reports "unknown data type" (with the code) under the given routine name.
void DTYPEreport_unknown(const char* routine, int code);

// The C++ type of a code and the code of a C++ type.
// clang-format off
template <int Code> struct DTYPEctype;
template <> struct DTYPEctype<DTYPE_CHAR> { using type = int8_t; };
template <> struct DTYPEctype<DTYPE_BYTE> { using type = uint8_t; };
template <> struct DTYPEctype<DTYPE_SHORT> { using type = int16_t; };
template <> struct DTYPEctype<DTYPE_INT> { using type = int32_t; };
template <> struct DTYPEctype<DTYPE_FLOAT> { using type = float; };
template <> struct DTYPEctype<DTYPE_DOUBLE> { using type = double; };
template <> struct DTYPEctype<DTYPE_LONG> { using type = int64_t; };

template <typename T> struct DTYPEcode_of;
template <> struct DTYPEcode_of<int8_t> { static constexpr int value = DTYPE_CHAR; };
template <> struct DTYPEcode_of<uint8_t> { static constexpr int value = DTYPE_BYTE; };
template <> struct DTYPEcode_of<int16_t> { static constexpr int value = DTYPE_SHORT; };
template <> struct DTYPEcode_of<int32_t> { static constexpr int value = DTYPE_INT; };
template <> struct DTYPEcode_of<float> { static constexpr int value = DTYPE_FLOAT; };
template <> struct DTYPEcode_of<double> { static constexpr int value = DTYPE_DOUBLE; };
template <> struct DTYPEcode_of<int64_t> { static constexpr int value = DTYPE_LONG; };
// clang-format on

// The one dispatcher of per-type code: calls f.template operator()<T>() with the C++ type of
// the code, typically a template lambda:
//
//     DTYPEdispatch(type, "UTILfoo", [&]<typename T>() { run<T>(values, n); });
//
// Returns true when the code was known; for any other code (the pointer and string codes 7
// and 8 included) it reports "unknown data type" under `routine` and returns false, so the
// caller fails its operation. A null routine skips the report for callers that report in their
// own words.
template <typename F>
bool DTYPEdispatch(int code, const char* routine, F&& f) {
    switch (code) {
        case DTYPE_CHAR:
            f.template operator()<int8_t>();
            return true;
        case DTYPE_BYTE:
            f.template operator()<uint8_t>();
            return true;
        case DTYPE_SHORT:
            f.template operator()<int16_t>();
            return true;
        case DTYPE_INT:
            f.template operator()<int32_t>();
            return true;
        case DTYPE_FLOAT:
            f.template operator()<float>();
            return true;
        case DTYPE_DOUBLE:
            f.template operator()<double>();
            return true;
        case DTYPE_LONG:
            f.template operator()<int64_t>();
            return true;
        default:
            if (routine) DTYPEreport_unknown(routine, code);
            return false;
    }
}

// Converting copies. Every conversion to an integer type saturates to the type's range and
// maps NaN to 0; a finite double beyond the float range becomes the largest float of its sign.
// Each returns 1, or 0 after reporting an unknown type code or a negative count.

// dst[i] = src[index[i]] for i < count (gathers the listed elements).
int DTYPEcvt_copy_array_list(int src_type, const void* src, int64_t count, const int64_t* index,
                             int dst_type, void* dst);

// dst[i] = src[i] for i < count.
int DTYPEcvt_copy_array(void* dst, int dst_type, const void* src, int src_type, int64_t count);

// Copies the sub-block lower..upper (upper exclusive, lowest index fastest) of an array with
// the given dimensions into a packed destination. `src` points at the sub-block's first
// element (the element at `lower`), as readers hand over the covering range they read; the
// dimensions give the strides. `reserved` is 0.
int DTYPEcvt_copy_array_2d(void* dst, int dst_type, const void* src, int src_type,
                           const int64_t* dims, const int64_t* lower, const int64_t* upper,
                           int reserved);
int DTYPEcvt_copy_array_3d(void* dst, int dst_type, const void* src, int src_type,
                           const int64_t* dims, const int64_t* lower, const int64_t* upper,
                           int reserved);
// The same for any number of dimensions (at most 8): fully covered leading dimensions fold
// into the next, so that a plane or a run of whole rows goes through one plain copy; what is
// left goes through the two- and three-dimensional copies.
int DTYPEcvt_copy_array_part(void* dst, int dst_type, const void* src, int src_type, int ndim,
                             const int64_t* dims, const int64_t* lower, const int64_t* upper);
