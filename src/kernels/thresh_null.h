// Removal of the nodes whose scalar is the null value, with every cell that uses one, and the
// renumbering of what is left. Cell-set meshes get a node map (the new number of every input
// node, -1 when removed), the other kinds a node list (the input numbers of the kept nodes,
// increasing): the forms coord_list and data_list of the same kind read. Per set: the kept
// cells' connect list in the new numbering, their count and, for cell sets, their indices in
// the set. Node maps and lists come from the heap (the caller frees them); cell and connect
// lists are DTYPE_LONG platform arrays, null for a set that keeps no cell. On failure nothing
// is handed over: every output pointer is null and every count 0.
#pragma once

#include <cstdint>

struct mesh_info;

// Cell-set meshes: nsets (at most the mesh's) sets are processed.
int thresh_null_func(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                     int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                     int64_t* ncells, int64_t** connect, int64_t* connect_size);

// Structured, uniform and rectilinear meshes: element 0 of ncells, connect and connect_size;
// nsets and cell_lists are neither read nor written.
int thresh_null_func_struct(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                            int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                            int64_t* ncells, int64_t** connect, int64_t* connect_size);

// The kept cells of one set under a node map → 1, or 0 after a report (connect list not to be
// had, a node outside the map, memory).
int UTILcells_from_nlist(mesh_info* mi, int32_t set, int64_t nkept, const int64_t* node_map,
                         int64_t** cell_list, int64_t* ncells, int64_t** connect,
                         int64_t* connect_size);

// Fills the node map of n nodes → the number of nodes kept; -1 after reporting an unknown data
// type.
int64_t thresh_null_node_map(int64_t n, int32_t type, const void* data, const void* null_value,
                             int64_t* map);
