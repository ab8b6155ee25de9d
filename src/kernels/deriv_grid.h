// What the finite-difference derivatives of structured, uniform and rectilinear meshes share:
// the grid's size, the stencil along one index, the difference of two node values of each data
// type, the walk over the grid's lines with its progress checks, and the checks of a method's
// arguments.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/base/status.h"
#include "platform/fld/mesh_info.h"

namespace kt_kernels {

// Node counts along the three index axes, 1 beyond ndim.
struct GridSize {
    int64_t d[3] = {1, 1, 1};
    int ndim = 0;
    int64_t nodes() const { return d[0] * d[1] * d[2]; }
};

// The record's grid → false after a report under routine when it has no usable size: ndim
// outside 1..3, a negative count, or counts whose product overflows or differs from nnodes
// (node data and output are indexed by that product).
bool grid_size(const mesh_info* mi, const char* routine, GridSize* g);

// Every index axis a kernel differentiates (the first `axes`) needs two nodes → false after a
// report naming the first that has fewer.
bool grid_axes_have_cells(const GridSize& g, int axes, const char* routine);

// The checks every gradient, curl and divergence method of a grid makes before it computes:
// node data given, the null value given when the flag is set, a known data type → false after
// a report under routine.
bool grid_arguments_usable(const char* routine, const void* node_data, int32_t dtype,
                           int32_t null_flag, const void* null_value);

// After the kernel: zeros around null nodes when asked for; a stopped or failed pass leaves all
// zeros. → the method's result.
int grid_finish(mesh_info* mi, int kernel_result, const void* node_data, int32_t veclen,
                int32_t dtype, int32_t null_flag, const void* null_value, int32_t out_len,
                float* out);

// The neighbours of position p on an axis of n >= 2 nodes: the next and previous nodes inside,
// the node and its one neighbour at either end.
struct Stencil {
    int64_t plus, minus;
    bool central;
};
inline Stencil stencil_at(int64_t p, int64_t n) {
    if (p == 0) return {1, 0, false};
    if (p == n - 1) return {p, p - 1, false};
    return {p + 1, p - 1, true};
}

// The difference of two node values: integers subtracted exactly (never wrapped round, so
// that neighbours at the two ends of their type's range differ by the whole range, not by a
// remainder) and made a float; floats subtracted as floats, doubles as doubles (and carried on
// in double).
template <typename T>
using GridAcc = std::conditional_t<std::is_same_v<T, double>, double, float>;

template <typename T>
inline GridAcc<T> grid_diff(T a, T b) {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        return a - b;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        int64_t d = 0;
        if (!__builtin_sub_overflow(a, b, &d)) return static_cast<float>(d);
        return static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
    } else {
        return static_cast<float>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
    }
}

// Walks the lines of the grid along its first index (line r holds nodes r * d0 .. r * d0 + d0
// - 1; the second index runs fastest among lines), calling line(j, k) for each, so that memory
// is read and written in order. Progress is reported as if the walk went plane by plane along
// the first index: before the planes 7, 15, 23, ... it checks with that plane's percentage, at
// the line where the same share of the work is done. → 1, or 0 when the user stopped it.
template <typename LineFn>
int grid_walk(const GridSize& g, LineFn&& line) {
    const int64_t ni = g.d[0], lines = g.d[1] * g.d[2];
    const float step = static_cast<float>(100.0 / (static_cast<double>(ni) - 1.0));
    int64_t plane = 7;  // the plane of the next check
    // The line before which the next check falls: the planes' share of the lines, exactly.
    auto line_of = [&](int64_t p) { return (lines / ni) * p + (lines % ni) * p / ni; };
    int64_t next = plane < ni ? line_of(plane) : lines;
    for (int64_t r = 0; r < lines; ++r) {
        while (r >= next) {
            int stop = 0;
            OMstatus_check(static_cast<int>(static_cast<float>(plane) * step), nullptr, &stop);
            if (stop) return 0;
            plane += 8;
            next = plane < ni ? line_of(plane) : lines;
        }
        line(r % g.d[1], r / g.d[1]);
    }
    return 1;
}

}  // namespace kt_kernels
