// Structured meshes drawn as triangle strips, row and column lines and points: the pieces that
// the render methods of gd_mesh.cpp share with the strip builders of gd_mesh_strips.cpp, the
// cache checks of gd_mesh_cache.cpp and the normals of gd_mesh_normals.cpp. Internal to the
// graphics display; the render methods themselves are declared in gd_convert.h.
#pragma once

#include <cstdint>

struct GDgeom;
struct GDobject;
struct GDstate;

// What every record of one mesh draw shares. The source record holds the field's extents and
// its node and cell data; the mesh is treated as its first layer (dims[0] x dims[1] nodes).
struct GDmesh_draw {
    GDobject* object;
    GDstate* state;
    GDgeom* source;
    int64_t dims[3];  // dims[2] is 0 for a 2D mesh
    int ndim;         // of the field's mesh: 1, 2 or 3
    int planar;       // every normal is (0, 0, 1)
    // The records go into the object's cache for this renderer.
    int cacheable;
    // Arrays of the records are heap copies (owner 3): the object is not cacheable or the
    // renderer asked for copies it may keep; otherwise they live in the object's cache memory.
    int heap;
    int nspace_out;  // coordinates per vertex of the records
    // A one-dimensional mesh: a curve, drawn as one line (segment k taking cell k) whenever
    // surfaces or lines are on.
    int curve;
};

// ---- the cache of a mesh and its size (gd_mesh_cache.cpp) ----

// Before a structured mesh is converted: replays the cached geometry when only the datamap
// changed and the cache holds an image or a volume whose colours the renderer takes from the
// datamap (→ 1, nothing to build); otherwise drops what the change made stale, checks the
// cache size and answers 0.
int mesh_cache_check(GDobject* object, GDstate* state, int image_capable, int volume);

// The cache a mesh's strips need, in MB: (dims[1] - 1) x dims[0] x 36 bytes (only the first two
// dimensions count), rounded to the nearest MB. 0 for fewer than two rows.
int64_t mesh_cache_estimate_mb(const int64_t* dims, int ndim);
// The cache a cell-set field's record needs under the state's modes, in MB.
int64_t GDcell_cache_estimate_mb(const GDgeom* record, const GDstate* state);
// Sets the object's cache overflow flag when the estimate exceeds its cache size while it is
// cached (reporting only when the flag was clear), clears it otherwise.
void GDobject_set_cache_overflow(GDobject* object, int64_t estimate_mb);
// The mesh estimate of the object's input field, applied to its overflow flag.
void mesh_cache_size_check(GDobject* object);
// Adds dims[i] x dims[j] to *nodes and (dims[i] - 1) x (dims[j] - 1) to *cells.
void mesh_count_nodes_cells(const int64_t* dims, int i, int j, int64_t* nodes, int64_t* cells);

// ---- normals (gd_mesh_normals.cpp) ----

// Vertex normals of row j from rows j - 1, j, j + 1 (count nodes of nspace floats each) into
// 3 x count floats: the cross product of the differences along the row and across the rows,
// normalised; (0, 0, 1) where it vanishes and everywhere unless nspace is 3.
void mesh_row_normals(const float* below, const float* row, const float* above, int64_t count,
                      int nspace, float* out);
// The same for a boundary row from itself and its neighbour row; flip != 0 for the top row,
// whose neighbour lies below it, so that both edges keep the orientation of the interior rows.
void mesh_edge_normals(const float* row, const float* neighbour, int64_t count, int nspace,
                       float* out, int flip);

// ---- strips, points and lines (gd_mesh_strips.cpp) ----

// Strips, points and lines of a mesh whose coordinates are read row by row (do_mesh) or at
// once into the source record (do_mesh_full). The source record is prepared by draw_mesh.
void do_mesh(GDobject* object, GDstate* state, GDgeom* source, int planar);
void do_mesh_full(GDobject* object, GDstate* state, GDgeom* source, int planar);

// Where the coordinates of the two rows of a strip are: nspace floats per node in coords, the
// lower row's nodes from position lower on, the upper row's from position upper on.
struct GDmesh_rows {
    const float* coords;
    int64_t lower;
    int64_t upper;
};

// One strip between rows j and j + 1 (node base a = j x dims[0], cell base b = j x
// (dims[0] - 1)) into the target record: strip_conn holds the npairs (lower, upper) node
// pairs as indices into a buffer of the two rows, the lower row first, which is also the
// layout of normals (two rows of computed normals, or null). 0 when nothing is left of the
// strip after null removal or its coordinates could not be made.
int mesh_strip_geom(const GDmesh_draw& m, int64_t npairs, int64_t node_base, int64_t cell_base,
                    GDgeom* target, int64_t* strip_conn, const GDmesh_rows& rows,
                    const float* normals);
// The nodes of the same strip as points: both rows when both_rows is set, else the lower row.
int mesh_point_geom(const GDmesh_draw& m, int64_t npairs, int64_t node_base, int64_t cell_base,
                    GDgeom* target, int64_t* strip_conn, const GDmesh_rows& rows,
                    const float* normals, int both_rows);
// One row or column line of nnodes nodes: nodes[k] and cells[k] are the offsets of its k-th
// node and segment from node_base and cell_base. coords holds its nodes one after the other
// (gather 0) or is the whole coordinate array addressed through the node offsets (gather 1).
// Drawn as polylines when the lines mode is on, and its nodes as points when points is set.
void mesh_line_geom(const GDmesh_draw& m, int64_t nnodes, int64_t node_base, int64_t cell_base,
                    const int64_t* nodes, const int64_t* cells, const float* coords, int points,
                    int gather);
