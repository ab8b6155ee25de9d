// Probing: node data interpolated, or cell data taken, at arbitrary points. Each point is brought
// into the probed field's coordinates with an optional 4 x 4 transform and located with the
// mesh's find_cell method (through the location table the caller built with FLDinterp_init); a
// point outside the mesh, or one that cannot be given a value, gets the component's null value
// and raises the component's null flag. A component without a null value first gets one of its
// own: 0 for a vector, its maximum plus 1 (in its type's arithmetic) for a scalar.
#pragma once

#include <cstdint>

struct mesh_info;

// A component's minimum, maximum or null value: one element of its data type at the start of
// eight bytes.
struct UTILvalue_slot {
    alignas(8) unsigned char bytes[8];
};

// For each of the npoints probe points (nspace <= 3 floats each) and each of the ncomp
// components (all of `type`): veclen[c] values at element i * veclen[c] of output[c],
// interpolated in single precision and stored in the type (integers truncated toward zero, 8-
// and 16-bit ones keeping the low bits). null_flags: in, the components' flags; out, raised
// where a point got the null value. null_values: in, the null values of flagged components;
// out, the default null value of the others. Progress is checked every 257 points.
// → 1; 0 when the mesh lacks find_cell or interp_data (message on standard error, nothing
// written), for an unknown type (reported, nothing written), or when the user stops (points so
// far and default null values written, flags as they came in).
int UTILinterpolate_data(int64_t npoints, const float* points, int32_t nspace, const float* xform,
                         mesh_info* mi, void* table, int32_t ncomp, int32_t type,
                         const int32_t* veclen, const void* const* data,
                         const UTILvalue_slot* minima, const UTILvalue_slot* maxima,
                         int32_t* null_flags, UTILvalue_slot* null_values, void* const* output);

// For each probe point: the veclen elements of the cell that holds it, copied from the
// cell-data array of the cell's set (set_index[s] is the position of set s's array in
// cell_data, negative for none), bit for bit. Null value and flag as above.
// → 1; 0 when the mesh lacks find_cell (message on standard error) or for an unknown type
// (reported), with nothing written.
int UTILinterpolate_cell_data(int64_t npoints, const float* points, int32_t nspace,
                              const float* xform, mesh_info* mi, void* table,
                              const int32_t* set_index, int32_t type, int32_t veclen,
                              const void* const* cell_data, const UTILvalue_slot* minimum,
                              const UTILvalue_slot* maximum, int32_t* null_flag,
                              UTILvalue_slot* null_value, void* output);
