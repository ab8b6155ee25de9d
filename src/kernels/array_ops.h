// Array kernels over the data-type codes: gathers and component extraction, clamping,
// nearest-node resampling and downsizing of structured arrays, filtering along a node list,
// blending of two arrays and masking of node data by a threshold on another array.
//
// Each is written once per element type behind one dispatcher on the DTYPE_* code (two codes
// for the threshold mask). An unknown code writes nothing, is reported as "unknown data type"
// under the entry's name and gives 0. Arguments outside an operation's domain (a dimension
// count it does not serve, weights summing to 0, an index or a component beyond its array,
// sizes whose byte count does not fit) write nothing and give 0 without a report: the caller
// reports in its own words. Every check is made before the first element is written, so an
// output is either complete or untouched. None of them allocates, except UTILresample's index
// tables (one entry per destination index of each axis).
//
// Stored results of real arithmetic follow one rule: integers are truncated toward zero and
// keep the low bits of that integer (byte data: 300 is stored as 44, -1 as 255), long values
// saturate, float results are rounded to the nearest float, NaN becomes 0 in integer types.
#pragma once

#include <cstdint>

// ---- gathers ----

// out element k = src element indices[k] (all veclen values, bit for bit) for k < count → 1
// (also for count <= 0); 0 when an index lies outside 0 .. src_count - 1 or veclen < 1.
int32_t UTILcopy_array_list(int64_t src_count, int32_t veclen, int32_t type, const void* src,
                            int64_t count, const int64_t* indices, void* out);

// out[i * ncomp + j] = sources[j][i * veclens[j] + comps[j]] for i < count, j < ncomp → 1
// (also for count <= 0 or ncomp <= 0); 0 when a component lies outside 0 .. veclens[j] - 1.
// One source may stand in several places.
int32_t UTILextract_vector(int64_t count, const int32_t* veclens, const void* const* sources,
                           int32_t type, int32_t ncomp, const int32_t* comps, void* out);

// out[i] = src[i * veclen + comp] for i < count → 1 (also for count <= 0); 0 when comp lies
// outside 0 .. veclen - 1.
int32_t UTILextract_scalar(int64_t count, int32_t veclen, const void* src, int32_t type,
                           int32_t comp, void* out);

// ---- clamping ----

// Writes component comp of each of count elements of out from the same value v of src: the
// null value itself when null_flag is set and v equals it; else the minimum when below is set
// and v < minimum; else the maximum when above is set and v > maximum; else v. The other
// components of out are not touched; src may be out. The limits are taken in the element's
// type once per call: truncated toward zero and held to the type's range for integers,
// rounded to float for float data; a NaN limit is no limit. → 1 (also for count <= 0); 0
// when comp lies outside 0 .. veclen - 1.
int32_t UTILclamp(int64_t count, const void* src, int32_t veclen, int32_t comp, int32_t type,
                  int32_t null_flag, const void* null_value, int32_t below, double minimum,
                  int32_t above, double maximum, void* out);

// ---- structured resampling ----

// Nearest-node copy of a structured array of ndim (1 to 3) axes, first axis fastest, onto new
// dims of the same extent: along an axis of n source and m destination nodes, destination
// index 0 takes source 0, index m - 1 (m >= 2) takes n - 1, and index i between takes
// trunc(i * (n - 1) / (m - 1) + 0.4999999999999), a halfway position the lower node. Each
// node's veclen values are copied bit for bit. → 1; 0 for another ndim, a dimension or veclen
// below 1, sizes beyond the address range, or index tables that cannot be had.
int32_t UTILresample(int32_t ndim, const int64_t* src_dims, const int64_t* dst_dims, int32_t veclen,
                     int32_t type, const void* src, void* dst);

// Keeps, first axis fastest, every element of a structured array of ndim (1 to 16) axes
// whose index along each axis is a multiple of that axis's factor; dst needs room for the
// product of ceil(dims[a] / factors[a]) elements. A vector array passes its components as the
// first axis with factor 1. Runs of whole leading axes are copied as blocks. → 1 (also when a
// dimension is 0); 0 for ndim outside 1 .. 16, a negative dimension, a factor below 1, or
// sizes beyond the address range.
int32_t UTILdownsize(int32_t ndim, const int64_t* dims, const int64_t* factors, int32_t type,
                     const void* src, void* dst);

// ---- filtering ----

// Node p of dst (n nodes of veclen, 1 to 64, components) = sum over j < k of w[j] × src node
// p - k/2 + j, per component, with the weights divided by their sum; where the window reaches
// past an end of the list only the weights of existing nodes count, divided by their own sum
// (all of them 0: the node is 0). src and dst must not overlap. → 1 (also for n <= 0); 0 when
// the weights sum to 0 or NaN (k <= 0 included) or veclen lies outside 1 .. 64.
int32_t UTILfilter(int32_t k, const float* weights, int64_t n, int32_t veclen, int32_t type,
                   const void* src, void* dst);

// ---- blending ----

// dst[i] = a[i] + (b[i] - a[i]) × t for i < count, the difference formed exactly (single
// precision for float data), the rest in double; dst may be a or b. → 1 (also for count <= 0).
int32_t UTILinterpolate(int64_t count, double t, int32_t type, const void* a, const void* b,
                        void* dst);

// ---- threshold mask ----

// For node i < count, x = tvals[offset + i × stride] (threshold type): the node is rejected
// when null_flag is set and x is the null value, when lo_flag is set and x < lower, or when
// hi_flag is set and x > upper (a value on a bound passes; a NaN value passes only when no
// flag is set). A rejected node gets the fill value in all veclen components of dst, a passing
// one the components of data, bit for bit. Bounds are truncated toward zero for integer
// threshold types and rounded to float for float ones; a NaN bound is no bound. The fill
// value follows the store rule above. The null value is read only when null_flag is set. → 1
// (also for count <= 0 or veclen <= 0).
int32_t UTILthreshold(int64_t count, const void* tvals, int32_t stride, int32_t offset,
                      int32_t ttype, int32_t null_flag, const void* null_value, int32_t lo_flag,
                      double lower, int32_t hi_flag, double upper, const void* data, int32_t veclen,
                      int32_t dtype, double fill, void* dst);
