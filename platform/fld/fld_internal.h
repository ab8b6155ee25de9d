// Helpers shared by the units of the field API: name tokens, sub-object and component lookup,
// string copies into caller buffers, typed 8-byte value buffers and array access with the
// field layer's result rules. Private to platform/fld.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace fld {

// Name tokens of every sub-object the field calls reach, interned once.
struct Names {
    // grids and meshes
    OMobj_name nnodes, nspace, ndim, dims, npoints, points, grid_type, rspace;
    OMobj_name coordinates, values, units, min, max;
    OMobj_name xform, mat, xlate, center;
    // cell sets
    OMobj_name ncell_sets, cell_set, ncells, cell_nnodes, cell_corner_nnodes, cell_ndim;
    OMobj_name cell_order, cell_type, cell_name, cell_user_name, poly_flag, poly_type;
    OMobj_name node_connect_list, nprops, props, npolys, poly_connect_list, poly_nnodes;
    OMobj_name render, pick;
    // node and cell data
    OMobj_name nnode_data, node_data, ncell_data, cell_data;
    OMobj_name nvals, veclen, null_flag, null_value, min_vec, max_vec, labels, id;
    // time steps
    OMobj_name nsteps, time, time_node_data, time_cell_data, time_coordinates;
};
const Names& names();

// Sub-object by name for reading, or the null id (a null parent gives the null id).
OMobj_id sub(OMobj_id parent, OMobj_name name);
// Sub-object by dotted path ("coordinates.values"), or the null id.
OMobj_id sub_path(OMobj_id parent, const char* path);

// Element `comp` of the array of groups `array_name` under obj ("node_data", "cell_data",
// "cell_set", "time_node_data"...), or the null id when obj, the array or the element is
// missing or comp is out of range.
OMobj_id element(OMobj_id obj, OMobj_name array_name, int64_t comp);

// Scalar reads by name with the field results: 1 value, 0 unset, negative when missing.
int get_int(OMobj_id parent, OMobj_name name, int* value);
int get_long(OMobj_id parent, OMobj_name name, int64_t* value);
// Scalar writes by name: 1, or a negative status when the sub-object is missing.
int set_int(OMobj_id parent, OMobj_name name, int value);
int set_long(OMobj_id parent, OMobj_name name, int64_t value);

// Copies src into buf of size bytes (size - 1 characters at most, always terminated) → 1;
// a null or empty buffer gets nothing and gives OM_ERR_ARG.
int copy_str(const char* src, char* buf, int size);
// The string value of parent.name into buf: 1 found, 0 unset, negative missing / bad buffer.
int get_str(OMobj_id parent, OMobj_name name, char* buf, int size);
// Writes the string (null counts as "") → 1 or a negative status.
int set_str(OMobj_id parent, OMobj_name name, const char* text);

// 8-byte value buffers holding one value of a data type (min, max, null values).
// The value in buf (of type) as a double; 0 for an unknown type.
double buf_to_double(const void* buf, int type);
// Writes v into buf as type (saturating); the whole 8 bytes are cleared first → 1, 0 unknown.
int double_to_buf(double v, int type, void* buf);
// Converts one value between buffers, reading and writing only the types' own sizes (single
// values and 8-byte buffers both work) → 1, 0 unknown type.
int convert_buf(const void* src, int src_type, void* dst, int dst_type);

// Numeric array access with the field results. get: *type in = wanted type (13 own type),
// out = delivered; mode 0 read (the stored block, no copy), 1 write, 2 read-write (commit on
// ARRfree). → 1 with the array, 0 unset or empty (null pointer), negative missing / error.
int get_array(OMobj_id arr, int* type, void** ptr, int64_t* size, int mode);
// set: mode 0 copy, 1 take over an ARRalloc_f block, 2 share one → 1 or a negative status.
int set_array(OMobj_id arr, int type, void* values, int64_t count, int mode);

// Releases the coordinates kept for uniform and rectilinear grids between reads (arrays still
// held by readers stay valid until they release them).
void drop_coord_cache();

// Reports through ERRerror under the routine (a fixed text, taken literally).
void report(const char* routine, const char* text);
// Reports with one string argument inserted at "%s" of the format.
void report_s(const char* routine, const char* format, const char* arg);

}  // namespace fld
