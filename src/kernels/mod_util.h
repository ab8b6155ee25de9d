// The kernel method table and the entry functions through which callers reach the method of a
// mesh's kind.
//
// UTILregister_mod_util registers every kernel under the names the platform looks up when it
// builds a mesh_info: mesh methods as "<op>_func", "<op>_func_struct", "<op>_func_unif" and
// "<op>_func_rect", cell methods as "<slot>_<type>_<order>", each for its slot only (the slots
// of platform/fld/mesh_info.h). An entry function takes the
// mesh_info first and the method's own arguments after it, forwards them unchanged to the slot
// of the record's mesh_methods and returns the method's result; a kind without the method gets
// the entry's message and a result of 0.
#pragma once

#include <cstdint>

struct mesh_info;
struct OMslot_func;

// Registers the method table (as kernel slots) → 1 when every entry was registered, else 0.
// Called once at start-up, before any field is processed.
int UTILregister_mod_util();

namespace kt_kernels {
// The method table in registration order: {function, name, slot family}. Entries whose function
// does not exist in this build are null and are not registered.
const OMslot_func* mod_util_table(int* count);
}  // namespace kt_kernels

// ---- node evaluation ----

// nspace coordinates per edge at parameter t of the edge min_node[i] .. max_node[i].
int UTILeval_coord_func(mesh_info* mi, int64_t n, const int64_t* min_node, const int64_t* max_node,
                        const float* t, float* out);
// Coordinates of the kept nodes of an extraction: `nodes` is a node map for cell-set meshes,
// a node list of n entries for the other kinds.
int UTILcoord_list_func(mesh_info* mi, int64_t n, const int64_t* nodes, float* out);
// Node data of the kept nodes, bit for bit → bytes written (0 for an unknown type code).
int64_t UTILdata_list_func(mesh_info* mi, int32_t type, int32_t veclen, const void* data, int64_t n,
                           const int64_t* nodes, void* out);

// ---- extraction ----

// Keeps the side of a level: kept nodes, new nodes on cut edges, cells in seven slots
// ("Tet", "Prism", "Pyr", "Hex", "Tri", "Quad", "Line"); map_counts and map_lists are both
// given or both null.
int UTILcut(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
            const void* null_value, double level, int32_t side, int64_t* nkept, int64_t** kept,
            int64_t* nnew, int64_t** min_node, int64_t** max_node, int64_t* ncells,
            int64_t** connect, int64_t* connect_size, int64_t* map_counts, int64_t** map_lists);

// Triangles of the volume sets and segments of the surface sets at a level.
int UTILisosurf_func(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                     const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                     int64_t** max_node, int64_t* nlines, int64_t** line_connect,
                     int64_t* line_connect_size, int64_t* ntris, int64_t** tri_connect,
                     int64_t* tri_connect_size, int64_t* set_counts, int64_t** set_maps);

// Segments at a level.
int UTILisoline(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level, int64_t* nnew, int64_t** min_node,
                int64_t** max_node, int64_t* nsegs, int64_t** connect, int64_t* connect_size,
                int64_t* set_counts, int64_t** set_maps);

// Removes the nodes whose value is the null value and every cell that touches one.
int UTILthresh_null(mesh_info* mi, const void* data, int32_t type, const void* null_value,
                    int64_t* nkept, int64_t** nodes, int32_t nsets, int64_t** cell_lists,
                    int64_t* ncells, int64_t** connect, int64_t* connect_size);

// Solid contour between two levels.
int UTILcontour(mesh_info* mi, const void* data, int32_t type, int32_t null_flag,
                const void* null_value, double level_min, double level_max, int64_t* nkept,
                int64_t** node_map, int64_t* nnew, int64_t** new_min, int64_t** new_max,
                uint8_t** new_level, int64_t* ncells, int64_t** connect, int64_t* connect_size,
                int32_t nspace, float** coords, int64_t* nlines_min, int64_t** lines_min,
                int64_t* nlines_max, int64_t** lines_max);

// Resamples a plane through a uniform or rectilinear mesh; the method gets only the arguments
// after the record → the number of valid samples.
int UTILrslice_func(mesh_info* mi, const int64_t* dims, const float* points, const float* normal,
                    double constant, int64_t* out_dims, float** out_points, int32_t out_nspace,
                    float* xform, int64_t** first_nodes, int64_t** second_nodes, float** weights,
                    uint8_t** valid);

// ---- per-node operations ----

// One glyph copy per node.
int UTILglyph_func(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                   int32_t null_flag, const void* null_value, int32_t scale_veclen,
                   int32_t map_veclen, const void* scale_data, const void* map_data, int32_t orient,
                   int32_t axis_scale, int32_t normalize, double scale, const int32_t* axis_flags,
                   const float* node_xform, int64_t glyph_nnodes, int32_t glyph_nspace,
                   const float* glyph_coords, const float* glyph_xform, int32_t out_nspace,
                   float* out_coords, void* out_values);

// Cell data of one set to node data; called for the sets in order with the same buffers.
int UTILcell_to_node(mesh_info* mi, int32_t set, int32_t type, const void* cell_data,
                     int32_t veclen, int32_t null_flag, const void* null_value, int32_t power,
                     void* node_data, float** weights, char** marks);

// ---- derivatives ----

// Derivative matrix of the node data at parametric point uvw of a cell.
int UTILderiv3d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv);
int UTILderiv2d(mesh_info* mi, int64_t cell, int32_t veclen, const void* node_data, int32_t type,
                int32_t null_flag, const void* null_value, const float* uvw, float* deriv,
                float* frame, float* local_xyz);

// Gradient (3 floats per node), curl (3) and divergence (1) of node data.
int UTILgrad(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out);
int UTILcurl(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
             const void* null_value, float* out);
int UTILdiv(mesh_info* mi, const void* node_data, int32_t veclen, int32_t type, int32_t null_flag,
            const void* null_value, float* out);
