// What an extraction's caller needs to fill its output field: the parameter of each new node on
// its edge, the node data and coordinates there, and the coordinates and node data of the kept
// nodes. New nodes come as edge lists (min_node[i], max_node[i]); t = 0 is min_node, t = 1 is
// max_node.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

struct mesh_info;

namespace kt_kernels {

// The parameter of the level on an edge whose ends hold a and b, as UTILget_param computes it;
// kernels that make a node's parameter with the node use it so that both give the same value.
template <typename T>
inline float edge_param(T a, T b, double level) {
    if constexpr (std::is_same_v<T, double>) {
        if (a == b || std::isnan(a) || std::isnan(b)) return 0.0f;
        return static_cast<float>((level - a) / (b - a));
    } else if constexpr (std::is_same_v<T, float>) {
        if (a == b || std::isnan(a) || std::isnan(b)) return 0.0f;
        const float r = 1.0f / (b - a);
        return static_cast<float>(static_cast<double>(r) * (level - static_cast<double>(a)));
    } else {
        if (a == b) return 0.0f;
        // The difference of two values of the widest type may not fit it: then the values'
        // own doubles give it (their difference is then far beyond double's exact range
        // anyway). Narrower types widen first and never wrap.
        double diff;
        if constexpr (std::is_same_v<T, int64_t>) {
            int64_t d = 0;
            diff = __builtin_sub_overflow(b, a, &d)
                       ? static_cast<double>(b) - static_cast<double>(a)
                       : static_cast<double>(d);
        } else {
            diff = static_cast<double>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
        }
        return static_cast<float>((level - static_cast<double>(a)) / diff);
    }
}

}  // namespace kt_kernels

// t[i] = (level - a) / (b - a) of the scalar values a, b at the ends of edge i (0 when they are
// equal; edges with a negative end keep their t) → 1, or 0 after reporting an unknown type.
int UTILget_param(int64_t n, int32_t type, const void* data, double level, const int64_t* min_node,
                  const int64_t* max_node, float* t);

// veclen values per edge, interpolated in single precision (null when either end is null and
// the null flag is set); out advances by veclen values per edge, and edges with a negative end
// are left as they are → 1, or 0 after reporting an unknown type.
int UTILeval_param(int64_t n, int32_t veclen, int32_t type, const void* data, int32_t null_flag,
                   const void* null_value, const int64_t* min_node, const int64_t* max_node,
                   const float* t, void* out);

namespace kt_kernels {

// UTILget_param and UTILeval_coord_func on up to `threads` threads of the pool, in parts of the
// edge list; each edge's result is the one the single call gives. A mesh whose coordinate
// method is not one of this library's own is worked on the calling thread alone, as is a short
// list.
int get_param_pooled(int threads, int64_t n, int32_t type, const void* data, double level,
                     const int64_t* min_node, const int64_t* max_node, float* t);
int eval_coord_pooled(int threads, mesh_info* mi, int64_t n, const int64_t* min_node,
                      const int64_t* max_node, const float* t, float* out);

}  // namespace kt_kernels

// ---- methods (reached through UTILeval_coord_func, UTILcoord_list_func, UTILdata_list_func) ----

// nspace floats per edge → 1, or 0 when the coordinates or points cannot be fetched. End
// indices are the caller's to get right.
int eval_coord_func(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                    const float* t, float* out);
int eval_coord_func_unif(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                         const float* t, float* out);
int eval_coord_func_rect(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                         const float* t, float* out);

// Cell sets read a node map (one entry per mesh node, n unused); the other kinds a node list of
// n entries. → 1, or 0 when the coordinates or points cannot be fetched.
int coord_list_func(mesh_info* mi, int64_t n, const int64_t* node_map, float* out);
int coord_list_func_struct(mesh_info* mi, int64_t n, const int64_t* node_list, float* out);
int coord_list_func_unif(mesh_info* mi, int64_t n, const int64_t* node_list, float* out);
int coord_list_func_rect(mesh_info* mi, int64_t n, const int64_t* node_list, float* out);

// → bytes written; 0 for an unknown type code (without a message).
int64_t data_list_func(mesh_info* mi, int32_t type, int32_t veclen, const void* data, int64_t n,
                       const int64_t* node_map, void* out);
int64_t data_list_func_struct(mesh_info* mi, int32_t type, int32_t veclen, const void* data,
                              int64_t n, const int64_t* node_list, void* out);
