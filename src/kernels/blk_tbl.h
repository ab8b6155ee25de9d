// Point location: which cell of a mesh holds a point, and where in that cell (its parametric
// coordinates). Cell-set and structured meshes are prepared with a block table (a uniform grid of
// blocks over the mesh's extent, each chaining the cells whose bounding boxes overlap it) and
// locate by trying a block's cells with the mesh's interp_cell method; uniform and rectilinear
// meshes compute the cell from the point. Bound into mesh_methods by name:
//
//   cell sets     interp_init_func         find_cell_func
//   structured    interp_init_func_struct  find_cell_func (registered as find_cell_func_struct)
//   uniform       interp_init_func_unif    find_cell_func_unif
//   rectilinear   interp_init_func_rect    find_cell_func_rect
//
// Callers bracket a run of find_cell calls with FLDinterp_init (which runs interp_init) and
// FLDinterp_end (which releases the table).
#pragma once

#include <cstdint>

struct mesh_info;
struct block_table;

// (mesh, &table) → 1 with a new table in *table; 0 on failure or interruption (a table built
// part of the way may be left in *table for the caller to release).
int interp_init_func(mesh_info* mesh, block_table** table);
int interp_init_func_struct(mesh_info* mesh, block_table** table);
// Store null and succeed: these meshes need no table.
int interp_init_func_unif(mesh_info* mesh, block_table** table);
int interp_init_func_rect(mesh_info* mesh, block_table** table);

// (total cells, nspace 1..3, &out) → 1 with an empty table sized for the cell count; 0 (and
// *out untouched) for a bad nspace or when memory cannot be had.
int block_table_new(int64_t total_ncells, int32_t nspace, block_table** out);

// (mesh, table, point (3 floats, zero beyond nspace), cell out, rst out (3 floats)) → 1 with
// the cell and the point's parametric coordinates in it; 0 when no cell holds the point (or a
// fetch failed); -1 on cell-set and structured meshes when the mesh has no interp_cell method or
// the table lists a negative cell. The uniform and rectilinear methods ignore the table.
int find_cell_func(mesh_info* mesh, block_table* table, const float* point, int64_t* cell,
                   float* rst);
int find_cell_func_unif(mesh_info* mesh, block_table* table, const float* point, int64_t* cell,
                        float* rst);
int find_cell_func_rect(mesh_info* mesh, block_table* table, const float* point, int64_t* cell,
                        float* rst);

// Maps a mesh-wide cell number to its set and index within the set → 1, or 0 when no set holds
// it. *set is written only when a set is found, so the caller presets it to -1.
int find_cell_set(const mesh_info* mesh, int64_t cell, int64_t* local, int32_t* set);
