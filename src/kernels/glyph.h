// Glyph placement: one copy of a glyph geometry at every node of a field, moved to the node,
// optionally turned so that the glyph's x axis points along a vector of node data, and scaled by
// one factor from node data or by that vector's components; each copied vertex also gets one
// value of a chosen (map) component. The methods differ only in where node positions come from,
// and are bound into the glyph slot of mesh_methods:
//
//   cell sets, structured   glyph_func         the record's node coordinates
//   uniform                 glyph_func_unif    the grid's two corners
//   rectilinear             glyph_func_rect    the node coordinates of each grid axis
//
// The arguments are those of UTILglyph_func (src/kernels/mod_util.h): input node n and glyph
// vertex g give output node n * glyph_nnodes + g, its out_nspace coordinates and one value in
// the data's type. → 1 when every node was placed; 0 after a report for an unknown type or
// node positions that cannot be fetched, on a stop request (the nodes placed so far stay
// written), or without a report for a grid the method cannot serve.
#pragma once

#include <cstdint>

struct mesh_info;

int glyph_func(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
               int32_t null_flag, const void* null_value, int32_t scale_veclen, int32_t map_veclen,
               const void* scale_data, const void* map_data, int32_t orient, int32_t axis_scale,
               int32_t normalize, double scale, const int32_t* axis_flags, const float* node_xform,
               int64_t glyph_nnodes, int32_t glyph_nspace, const float* glyph_coords,
               const float* glyph_xform, int32_t out_nspace, float* out_coords, void* out_values);
int glyph_func_unif(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                    int32_t null_flag, const void* null_value, int32_t scale_veclen,
                    int32_t map_veclen, const void* scale_data, const void* map_data,
                    int32_t orient, int32_t axis_scale, int32_t normalize, double scale,
                    const int32_t* axis_flags, const float* node_xform, int64_t glyph_nnodes,
                    int32_t glyph_nspace, const float* glyph_coords, const float* glyph_xform,
                    int32_t out_nspace, float* out_coords, void* out_values);
int glyph_func_rect(mesh_info* mi, int32_t type, int32_t glyph_veclen, const void* glyph_data,
                    int32_t null_flag, const void* null_value, int32_t scale_veclen,
                    int32_t map_veclen, const void* scale_data, const void* map_data,
                    int32_t orient, int32_t axis_scale, int32_t normalize, double scale,
                    const int32_t* axis_flags, const float* node_xform, int64_t glyph_nnodes,
                    int32_t glyph_nspace, const float* glyph_coords, const float* glyph_xform,
                    int32_t out_nspace, float* out_coords, void* out_values);
