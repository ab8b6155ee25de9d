// Copies of a mesh_info through which a first-order kernel sees one cell set as something else
// (a tessellated chunk of a second-order set) while the record it was made from stays as it is.
#pragma once

#include <cstdint>

struct mesh_info;

// (source, &copy) → 1 with a new record from the process heap, released with free(); 0 (and a
// null copy) when the source is null or the memory cannot be had. The copy has the source's
// sizes, callbacks, method tables and shared state, empty coords/points caches, and per-set
// arrays of its own (cell_start, ncells, cell_nnodes, cell_ndim, connect, node_uvw) held in the
// same heap block, so that changing a set of the copy never reaches the source or another copy.
// cell_methods is shared (read-only); cell_order, coord_min and coord_max are zero.
int UTILmesh_info_copy(mesh_info* src, mesh_info** copy);

// Stores the cell count, the connect list and the nodes per cell of one set → 1, 0 when the
// record is null, has no per-set arrays or the set is out of range.
int UTILmesh_info_set_connect(mesh_info* mi, int32_t set, int64_t ncells, int64_t* connect,
                              int32_t nnodes);
