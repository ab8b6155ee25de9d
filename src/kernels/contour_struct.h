// Solid contour bands of structured, uniform and rectilinear meshes: the part of the grid whose
// node scalar lies between a lower and an upper level, as an unstructured result (kept nodes,
// new nodes on crossed edges, cells in the six band lists, coordinates, and for surfaces the
// boundary segments at either level). The mesh is walked slab by slab (two planes in 3D, two
// rows in 2D); new nodes are shared through the band edge table (contour_band.h) and get their
// coordinates from UTILeval_contour, like the node data the contour modules map onto them.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

struct mesh_info;

// The contour method of the three structured mesh kinds: picks the kernel by index dimensions
// and scalar type. → 1 on success, 0 on failure (nothing written for a dimension count other
// than 2 or 3 or an unknown type, except that a 3D call clears the segment outputs first).
int contour_func_struct(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                        const void* null_value, double level_min, double level_max, int64_t* nkept,
                        int64_t** kept, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                        uint8_t** new_level, int64_t* ncells, int64_t** connect,
                        int64_t* connect_size, int32_t nspace, float** coords, int64_t* nlines_min,
                        int64_t** lines_min, int64_t* nlines_max, int64_t** lines_max);

// The kernels for one scalar type T, with the null value itself. The kept-node list comes from
// the process heap (release with free); every other output array is a platform array.
template <class T>
int contour_struct(mesh_info* mi, const T* data, int32_t type, int32_t null_flag, T null_value,
                   double lower, double upper, int64_t* nkept, int64_t** kept, int64_t* nnew,
                   int64_t** new_min, int64_t** new_max, uint8_t** new_level, int64_t* ncells,
                   int64_t** connect, int64_t* connect_size, int32_t nspace, float** coords);
template <class T>
int contour_struct_2d(mesh_info* mi, const T* data, int32_t type, int32_t null_flag, T null_value,
                      double lower, double upper, int64_t* nkept, int64_t** kept, int64_t* nnew,
                      int64_t** new_min, int64_t** new_max, uint8_t** new_level, int64_t* ncells,
                      int64_t** connect, int64_t* connect_size, int32_t nspace, float** coords,
                      int64_t* nlines_min, int64_t** lines_min, int64_t* nlines_max,
                      int64_t** lines_max);

// ---- node selection ----
//
// A node lies in the band when lower <= v <= upper in the data's own type, and, with the null
// flag, v is not the null value. The levels are converted once: rounded to single precision
// for float data, truncated toward zero for integer data (saturated at the type's limits, so
// that levels beyond the data's range select everything or nothing as they should). A level that
// is not a number selects nothing.
template <class T>
struct BandSelect {
    using Level = std::conditional_t<std::is_floating_point_v<T>, T, int64_t>;
    Level lo, hi;
    bool none = false;
    int32_t null_flag;
    T null_value;

    static Level convert(double x) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(x);
        } else {
            if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
            if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(x);
        }
    }
    BandSelect(double lower, double upper, int32_t nf, T nv)
        : lo(convert(std::isnan(lower) ? 0.0 : lower)),
          hi(convert(std::isnan(upper) ? 0.0 : upper)),
          none(std::isnan(lower) || std::isnan(upper)),
          null_flag(nf),
          null_value(nv) {}

    bool operator()(T v) const {
        if (none) return false;
        const Level x = static_cast<Level>(v);
        return lo <= x && x <= hi && !(null_flag && v == null_value);
    }
};

// Selected nodes among the first dims[0] * ... * dims[ndim - 1].
template <class T>
int64_t band_node_count(int32_t ndim, const int64_t* dims, const T* data, int32_t null_flag,
                        T null_value, double lower, double upper) {
    int64_t n = 1;
    for (int32_t a = 0; a < ndim; ++a) n *= dims[a];
    const BandSelect<T> sel(lower, upper, null_flag, null_value);
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += sel(data[i]) ? 1 : 0;
    return count;
}

// Numbers the selected nodes among start .. start + n - 1: map[i] = *counter and
// kept[*counter] = start + i for each, the counter advancing; unselected nodes get -1 in the map.
template <class T>
int band_node_map(int64_t n, const T* data, int32_t null_flag, T null_value, double lower,
                  double upper, int64_t start, int64_t* counter, int64_t* kept, int64_t* map) {
    const BandSelect<T> sel(lower, upper, null_flag, null_value);
    for (int64_t i = 0; i < n; ++i) {
        if (sel(data[start + i])) {
            map[i] = *counter;
            kept[(*counter)++] = start + i;
        } else {
            map[i] = -1;
        }
    }
    return 1;
}
