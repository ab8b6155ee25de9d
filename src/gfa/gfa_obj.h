// One piece of captured geometry in a frame archive: a mesh, polyhedron, triangle strips and
// lines, spheres, labels, a volume, an image, polygons or a tiled image, with the optional
// per-vertex and per-primitive lists its data flags announce. Objects are plain heap records
// counted by reference; every list buffer comes from malloc, so arrays read from a stream can be
// handed over without a copy.
//
// Adders report misuse through GFAerror and leave the object as it was (apart from the flag-only
// cases); when memory cannot be had after the out-of-memory handler was asked, they report that
// too and return 0 with the object unchanged.
#pragma once

#include <cstdint>

enum GFAtype : int32_t {
    GFA_MESH = 1,
    GFA_POLYH = 2,
    GFA_POLYTRI = 3,
    GFA_SPHERE = 4,
    GFA_LABEL = 5,
    GFA_VOLUME = 6,
    GFA_IMAGE = 7,
    GFA_POLYGON = 8,
    GFA_QUAD = 9,
    GFA_TRIANGLE = 10,
    GFA_IMAGE_TILED = 11,
};

// Data flags: which optional lists an object carries.
enum : int32_t {
    GFA_NORMALS = 0x1,
    GFA_COLORS = 0x2,
    GFA_UVS = 0x4,
    GFA_UVWS = 0x8,
    GFA_NO_RADII = 0x20,  // set only in a written sphere record without radii
    GFA_PRIM_DATA = 0x40,
    GFA_VERTEX_DATA = 0x80,
    GFA_VERTEX_TRANS = 0x100,
    GFA_CELL_COLORS = 0x200,
    GFA_CELL_NORMALS = 0x400,
    GFA_SEGMENT_COLORS = 0x800,
};

// Lists: `alloc` elements of room, `n` in use; a list with alloc 0 owns no memory.
struct GFAvert_list {  // 3 floats per element
    int64_t alloc, n;
    float* verts;
};
struct GFAscalar_list {
    int64_t alloc, n;
    float* vals;
};
struct GFAint_list {
    int64_t alloc, n;
    int32_t* vals;
};
struct GFAlong_list {
    int64_t alloc, n;
    int64_t* vals;
};
struct GFAval_list {  // valsize bytes per element of the platform's data type valtype
    int64_t alloc, n;
    int32_t valtype;
    int64_t valsize;
    unsigned char* vals;
};
// Polygons: for each its vertex count and that many 1-based vertex indices, closed by a 0;
// npolys + nindices + 1 entries.
struct GFAplist {
    int64_t alloc, npolys, nindices;
    int64_t* plist;
};
struct GFAlabel_list {
    int64_t alloc, n;
    char** labels;
};

struct GFAmesh {
    int64_t n, m;  // vertices m * n
    GFAvert_list verts, normals, colors;
    GFAscalar_list uvs;
    GFAval_list vdata;
    GFAint_list pdata;
    GFAscalar_list vtrans;
};
struct GFApolyh {
    GFAvert_list verts, normals, colors;
    GFAscalar_list uvs;
    GFAplist polys;
    GFAval_list vdata;
    GFAint_list pdata;
    GFAscalar_list vtrans;
};
// Strips, polylines and disjoint lines side by side; per-strip and per-polyline arrays hold one
// list per strip or polyline once they exist.
struct GFApolytri {
    int64_t npolytris;
    GFAvert_list* ptverts;
    GFAvert_list* ptcolors;
    GFAvert_list* ptnormals;
    GFAscalar_list* ptuvs;
    GFAvert_list* ptcell_colors;
    GFAvert_list* ptcell_normals;
    int64_t npolylines;
    GFAvert_list* plverts;
    GFAvert_list* plcolors;
    GFAvert_list* plcell_colors;
    GFAvert_list dlverts, dlcolors, dlcell_colors;
    GFAval_list* ptvdata;
    GFAint_list* ptpdata;
    GFAval_list* plvdata;
    GFAint_list* plpdata;
    GFAval_list dlvdata;
    GFAint_list dlpdata;
    GFAscalar_list* ptvtrans;
};
struct GFAsphere {
    GFAvert_list verts;
    GFAscalar_list radii;  // empty: points
    GFAvert_list colors, normals;
    GFAval_list vdata;
    GFAscalar_list vtrans;
    GFAvert_list cell_colors;
};
struct GFAlabel {
    int32_t halign, valign, text_flags;
    GFAlabel_list labels;
    GFAvert_list verts, offsets, colors;
};
struct GFAvolume {
    int32_t dims[3];
    GFAvert_list verts;
    GFAval_list vdata;
};
struct GFAimage {
    int32_t pixel_kind;  // 0 none, 1 RGB bytes, 2 ARGB bytes, 3 scalar values
    int32_t dims[2];
    GFAvert_list verts;
    GFAval_list vdata;
};
struct GFApolygon {
    GFAvert_list verts, normals, colors;
    GFAscalar_list uvs;
    GFAlong_list cells;
    GFAvert_list cell_colors;
    GFAval_list vdata;
};
struct GFAimage_tiled {
    int32_t pixel_kind;
    int32_t dims[3];
    int32_t tile_params[8];
    float tile_matrix[16];
    GFAvert_list verts;
    GFAval_list vdata;
};

struct GFAobj {
    int32_t type;
    int32_t data;
    float extent[6];
    int32_t has_extent;
    int32_t has_surface;
    int32_t has_lines;
    int32_t nspace;
    char* name;
    char* groupname;
    unsigned char* vals;  // packed value entries (gfa_error.h)
    int32_t nvals;
    union {
        GFAmesh mesh;
        GFApolyh polyh;
        GFApolytri polytri;
        GFAsphere sphere;
        GFAlabel label;
        GFAvolume volume;
        GFAimage image;
        GFApolygon polygon;
        GFAimage_tiled image_tiled;
    };
    int32_t refcount;
};

// ---- creation and attributes ----
GFAobj* GFAcreate_obj(int32_t type, const float* extent);
GFAobj* GFAcreate_label(const float* extent, int32_t halign, int32_t valign, int32_t text_flags);
GFAobj* GFAcreate_volume(const float* extent, int32_t d0, int32_t d1, int32_t d2);
GFAobj* GFAcreate_image(const float* extent, int32_t pixel_kind, int32_t d0, int32_t d1);
GFAobj* GFAcreate_image_tiled(const float* extent, int32_t pixel_kind, int32_t d0, int32_t d1,
                              int32_t d2, const int32_t* tile_params, const float* tile_matrix);
GFAobj* GFAcreate_mesh(const float* extent, float* verts, int64_t m, int64_t n, int own);
// A polyhedron of n vertices and its polygon list of `entries` entries (zero-terminated, as
// GFAset_polygons takes it); null without vertices or polygons.
GFAobj* GFAcreate_polyh(const float* extent, float* verts, int64_t n, int64_t* plist,
                        int64_t entries, int own);
// Spheres (points without radii) of n centres with what is given of radii, packed colours (4
// bytes each, the last three red, green, blue), normals and cell colours; null without centres.
// Packed colours are always converted, and let go with `own`.
GFAobj* GFAcreate_sphere(const float* extent, float* centres, float* radii,
                         unsigned char* packed_colors, float* normals, float* cell_colors,
                         int64_t n, int own);
int GFAset_obj_name(GFAobj* obj, const char* name);
int GFAset_obj_groupname(GFAobj* obj, const char* name);
void GFAset_obj_has_surface(GFAobj* obj, int32_t value);
void GFAset_obj_has_lines(GFAobj* obj, int32_t value);
void GFAset_obj_nspace(GFAobj* obj, int32_t value);
// Drops one reference → 1 when obj is null or references remain, 0 when the object was freed.
int GFAdestroy_obj(GFAobj* obj);

// ---- adders of the whole object (→ 1 done, 0 refused or out of memory) ----
int GFAadd_vertices(GFAobj* obj, float* verts, int64_t n, int own);
int GFAadd_normals(GFAobj* obj, float* normals, int64_t n, int own);
int GFAadd_colors(GFAobj* obj, float* colors, int64_t n, int own);
// How GFAadd_color_list appends: n colours (3 floats each) to the list, the room growing by at
// least `growth` elements, the array taken over with `own` → 1, or 0 when memory runs out.
using GFAcolor_append = int (*)(GFAvert_list* list, float* colors, int64_t n, int64_t growth,
                                int own);
// The append of the lists of three floats: the append rule of every adder.
int GFAappend_floats(GFAvert_list* list, float* values, int64_t n, int64_t growth, int own);
// GFAadd_colors through the caller's append (null: GFAappend_floats).
int GFAadd_color_list(GFAobj* obj, float* colors, int64_t n, GFAcolor_append append, int own);
int GFAadd_vertices_with_data(GFAobj* obj, float* verts, float* normals,
                              unsigned char* packed_colors, int64_t n, int own);
int GFAadd_cell_colors(GFAobj* obj, float* colors, int64_t n, int own);
int GFAadd_uvs(GFAobj* obj, float* uvs, int64_t n, int own);
int GFAadd_uvws(GFAobj* obj, float* uvws, int64_t n, int own);
int GFAadd_radii(GFAobj* obj, float* radii, int64_t n, int own);
int GFAadd_vertex_trans(GFAobj* obj, float* values, int64_t n, int own);
int GFAadd_prim_data(GFAobj* obj, int32_t* values, int64_t n, int own);
int GFAadd_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t n, int32_t valtype,
                       int64_t valsize, int own);
int GFAadd_polygon_cells(GFAobj* obj, int64_t* cells, int64_t n, int own);
// A polyhedron's whole polygon list (zero-terminated); counts polygons and indices by walking it.
// `entries` bounds the walk (the list's length as read), so a list without its closing 0 or
// with a count past its end is refused instead of read past.
int GFAset_polygons(GFAobj* obj, int64_t* plist, int64_t entries, int own);
int GFAadd_polygon(GFAobj* obj, const int64_t* indices, int64_t n, int32_t flags);
int GFAadd_labels(GFAobj* obj, char** labels, int64_t n, int own);
int GFAadd_label(GFAobj* obj, const char* text, const float* point, const float* offset,
                 const float* color);
// n labels at once: their reference points, offsets and texts, and colours when given.
int GFAadd_labels_with_data(GFAobj* obj, char** labels, float* points, float* offsets,
                            float* colors, int64_t n, int own);
int GFAadd_offsets(GFAobj* obj, float* offsets, int64_t n, int own);

// ---- strips, polylines and disjoint lines of a polytriangle object ----
int GFAadd_polytriangle(GFAobj* obj, float* verts, float* normals, float* colors,
                        float* cell_colors, float* cell_normals, int64_t n, int own);
int GFAadd_polyline(GFAobj* obj, float* verts, float* colors, float* cell_colors,
                    int32_t segment_mode, int64_t n, int own);
// The colours (n) or cell colours of strip `index`, or the colours of polyline `index`, set
// wholly; an index of no strip or polyline is refused.
int GFAadd_polytriangle_colors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own);
int GFAadd_polytriangle_ccolors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own);
int GFAadd_polyline_colors(GFAobj* obj, float* colors, int64_t index, int64_t n, int own);
int GFAadd_disjoint_lines(GFAobj* obj, float* verts, float* colors, float* cell_colors, int64_t n,
                          int own);
int GFAadd_polytriangle_uvs(GFAobj* obj, float* uvs, int64_t index, int64_t n, int own);
int GFAadd_polytriangle_uvws(GFAobj* obj, float* uvws, int64_t index, int64_t n, int own);
int GFAadd_polytriangle_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t index, int64_t n,
                                    int32_t valtype, int64_t valsize, int own);
int GFAadd_polytriangle_vertex_trans(GFAobj* obj, float* values, int64_t index, int64_t n,
                                     int own);
int GFAadd_polytriangle_prim_data(GFAobj* obj, int32_t* values, int64_t index, int64_t n,
                                  int own);
int GFAadd_polyline_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t index, int64_t n,
                                int32_t valtype, int64_t valsize, int own);
int GFAadd_polyline_prim_data(GFAobj* obj, int32_t* values, int64_t index, int64_t n, int own);
int GFAadd_disjoint_vertex_data(GFAobj* obj, unsigned char* bytes, int64_t n, int32_t valtype,
                                int64_t valsize, int own);
int GFAadd_disjoint_prim_data(GFAobj* obj, int32_t* values, int64_t n, int own);

// Copies vertex `vertex` of the object into point (3 floats) → 1, or 0 after a report when there
// is no such vertex. For triangle strips and lines: strip `index`, or polyline `index` when
// flags has GFA_VERTEX_FROM_POLYLINE or the object has no strips, or the disjoint lines for -1.
enum : int32_t { GFA_VERTEX_FROM_POLYLINE = 0x2 };
int GFAget_obj_vertex(const GFAobj* obj, int64_t index, int64_t vertex, float* point,
                      int32_t flags);

// Appends to a value list: element size and type must stay those the list has.
int GFAadd_to_valist(GFAval_list* list, unsigned char* bytes, int64_t n, int32_t valtype,
                     int64_t valsize, int64_t growth, int own);
