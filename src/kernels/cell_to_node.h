// Cell data to node data: every node receives the average of the values of the cells that use
// it, plain (every cell counts once) or weighted by the inverse distance from the node to the
// cell's centre raised to a power. A node used by a null cell is null.
//
// The sums are kept apart from the node data, in double precision and as departures from the
// first value a node meets, so that constant cell data give back exactly that constant in every
// data type and integer sums cannot overflow; the node data are written once, when the last set
// is done, and are untouched by a call that fails. A node that coincides with the centre of a
// cell (a point cell) takes the value of that cell, or the average of all such cells, as the
// inverse distance weighting tends to there.
#pragma once

#include <cstdint>

struct mesh_info;

// Cell sets: called for the sets 0 .. ncell_sets - 1 in order with the same node-data array and
// the same two work-buffer variables; the call for set 0 makes the buffers, the call for the
// last set writes the node data and releases them (one set: one call does everything). The
// buffers' contents belong to this kernel; a caller that gives up between calls releases them
// with free(). → 1, or 0 after a report: an unknown data type, a connect list or coordinates
// that cannot be fetched, a cell naming a node outside the mesh, work buffers that do not belong
// to this average, or memory that runs out.
int cell_to_node_func(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                      int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                      void* node_data, float** weights, char** marks);

// Structured, uniform and rectilinear meshes: one call (set 0); the buffers are its own.
int cell_to_node_func_struct(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                             int32_t veclen, int32_t null_flag, const void* null_value,
                             int32_t power, void* node_data, float** weights, char** marks);
