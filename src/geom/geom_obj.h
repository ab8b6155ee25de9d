// Geometry objects: meshes, polyhedra, polytriangles (triangle strips, polylines and disjoint
// line segments), spheres and text labels in one reference-counted record that readers fill
// piece by piece and that the edit lists, the conversions into graphics objects and fields, the
// normal, triangulation and strip builders and the binary geometry file read and write
// directly.
//
// The library is procedural: free functions, records with public fields, arrays from the
// process heap (malloc/free). Operations that receive arrays end with an ownership flag: 0
// copies the caller's array, any other value hands it over (it must come from malloc). An
// operation that refuses an object's kind reports through GEOMerror and changes nothing. A
// failed allocation ends the process through GEOMfatal, after a size report. Everything runs on
// the caller's thread.
#pragma once

#include <cstdint>

// ---- kinds and data flags ----

enum : int32_t {
    GEOM_MESH = 1,
    GEOM_POLYHEDRON = 2,
    GEOM_POLYTRI = 3,
    GEOM_SPHERE = 4,
    GEOM_LABEL = 5,
};

// Which optional arrays an object carries; each stays in step with the vertices.
enum : uint32_t {
    GEOM_NORMALS = 0x1,       // one 3-float normal per vertex
    GEOM_COLORS = 0x2,        // one red, green, blue triple per vertex, each 0 to 1
    GEOM_UVS = 0x4,           // 2 floats per vertex
    GEOM_UVWS = 0x8,          // 3 floats per vertex
    GEOM_LABEL_FLAGS = 0x10,  // one flags word per label
    GEOM_NO_RADII = 0x20,     // a sphere record written without radii (binary file only)
    GEOM_PRIM_DATA = 0x40,    // one 32-bit integer per primitive
    GEOM_VERTEX_DATA = 0x80,  // one 32-bit integer per vertex
    GEOM_VERTEX_TRANS = 0x100,  // one transparency per vertex, 0 to 1
};

// Bits of a label flags word (GEOMmake_label_flags). The low byte is the font number.
enum : int32_t {
    GEOM_LABEL_FONT_MASK = 0xFF,
    GEOM_LABEL_OPTION4 = 0x100,  // stroke text in a label field
    GEOM_LABEL_OPTION3 = 0x400,  // drop shadow
    GEOM_LABEL_TITLE = 0x800,    // fixed to the screen; left out of extents
    GEOM_LABEL_ALIGN1 = 0x1000,
    GEOM_LABEL_ALIGN2 = 0x2000,
    GEOM_LABEL_ALIGN0 = 0x4000,
    GEOM_LABEL_OPTION2 = 0x8000,  // background
};

// Keys of the value list.
enum : int32_t {
    GEOM_VAL_KEY1 = 1,
    GEOM_VAL_KEY5 = 5,
    GEOM_VAL_POLYGON_HINTS = 6,
};

// Polygon hints: bit 0 stops vertex sharing in GEOMadd_disjoint_polygon; bits 1 and 2 are
// recorded once per polyhedron under key 6, and 0x2 asks for triangulation before stripping.
enum : int32_t {
    GEOM_HINT_NO_SHARING = 0x1,
    GEOM_HINT_CONCAVE = 0x2,
    GEOM_HINT_4 = 0x4,
};

// ---- list records ----
//
// size: elements allocated, n: elements in use, l: the storage (owned by the object, released
// when size is not 0). A list that adopted an array handed over has size equal to its count.

struct GEOMvert_list {  // 3 floats per element (vertices, normals, colours, offsets)
    int64_t size;
    int64_t n;
    float* l;
};
struct GEOMscalar_list {  // one float per element; u-v lists count floats, not vertices
    int64_t size;
    int64_t n;
    float* l;
};
struct GEOMint_list {  // one 32-bit integer per element
    int64_t size;
    int64_t n;
    int32_t* l;
};
struct GEOMtext_list {  // one owned text per element
    int64_t size;
    int64_t n;
    char** l;
};
// Polygon list: per polygon its vertex count and that many 1-based vertex numbers, then a
// single 0; it always holds npolys + nrefs + 1 words once it has storage.
struct GEOMplist {
    int64_t size;  // words allocated
    int64_t npolys;
    int64_t nrefs;
    int64_t* l;
};

// One entry of the value list: key, size of the further bytes, value, then size bytes. Entries
// are packed (the next starts 12 + size bytes on); read them with GEOMval_at.
struct GEOMval {
    int32_t key;
    int32_t size;
    int32_t value;
};

// ---- per-kind records ----

struct GEOMmesh {
    int64_t n;  // rows
    int64_t m;  // vertices per row; vertex of column i, row j at j * m + i
    GEOMvert_list verts;
    GEOMvert_list normals;
    GEOMvert_list colors;
    GEOMscalar_list uvs;  // 2 or 3 floats per vertex
    GEOMint_list vdata;
    GEOMint_list pdata;  // one per quadrilateral cell, (m - 1) * (n - 1)
    GEOMscalar_list vtrans;
};

struct GEOMpolyh {
    GEOMvert_list verts;
    GEOMvert_list normals;
    GEOMvert_list colors;
    GEOMscalar_list uvs;
    GEOMplist ptlist;
    GEOMint_list vdata;
    GEOMint_list pdata;  // one per polygon
    GEOMscalar_list vtrans;
};

// A strip of k vertices has k - 2 triangles, a polyline of k vertices k - 1 segments, the
// disjoint lines of k vertices k / 2 segments. The per-strip and per-polyline arrays hold one
// list per strip (polyline); an entry of a strip without such data is an empty list.
struct GEOMpolytri {
    int64_t npts;
    GEOMvert_list* ptverts;
    GEOMvert_list* ptcolors;
    GEOMvert_list* ptnormals;
    GEOMscalar_list* ptuvs;
    int64_t npls;
    GEOMvert_list* plverts;
    GEOMvert_list* plcolors;
    GEOMvert_list dlverts;
    GEOMvert_list dlcolors;
    GEOMint_list* ptvdata;
    GEOMint_list* ptpdata;
    GEOMint_list* plvdata;
    GEOMint_list* plpdata;
    GEOMint_list dlvdata;
    GEOMint_list dlpdata;
    GEOMscalar_list* ptvtrans;
};

struct GEOMsphere {
    GEOMvert_list verts;  // centres
    GEOMscalar_list radii;  // one per sphere, or empty
    GEOMvert_list colors;
    GEOMvert_list normals;
    GEOMint_list vdata;
    GEOMscalar_list vtrans;
};

struct GEOMlabel {
    int32_t flags;  // the default label flags word
    GEOMtext_list labels;
    GEOMvert_list verts;    // reference points
    GEOMvert_list offsets;  // one 3-float offset per label
    GEOMvert_list colors;
    GEOMscalar_list heights;
    GEOMint_list label_flags;  // one word per label (GEOM_LABEL_FLAGS)
};

struct GEOMobj {
    int32_t type;
    uint32_t data;
    float extent[6];  // xmin, xmax, ymin, ymax, zmin, zmax
    int32_t has_extent;
    char* name;
    char* groupname;
    unsigned char* vals;  // nvals packed GEOMval entries
    int32_t nvals;
    union {
        GEOMmesh mesh;
        GEOMpolyh polyh;
        GEOMpolytri polytri;
        GEOMsphere sphere;
        GEOMlabel label;
    };
    int32_t refcnt;
};

// Appends n elements of a list; the usual appender is GEOMappend_verts.
using GEOMcolor_appender = void (*)(GEOMvert_list* list, const void* colors, int64_t n,
                                    int64_t reserve, int own);

// ---- error reporters ----

// "GEOM error: <message>" on the error stream; returns.
void GEOMerror(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "GEOM fatal error: <message>" on the error stream; ends the process with status 1.
[[noreturn]] void GEOMfatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The library's allocations: a failure prints "<file> line <line>, <bytes> bytes" and ends the
// process through GEOMfatal with the message. A request of 0 bytes asks for 8.
void* GEOMmalloc_or_die(int64_t bytes, const char* message, const char* file, int line);
void* GEOMcalloc_or_die(int64_t count, int64_t size, const char* message, const char* file,
                        int line);
void* GEOMrealloc_or_die(void* old, int64_t bytes, const char* message, const char* file,
                         int line);
#define GEOM_MALLOC(bytes, message) GEOMmalloc_or_die((bytes), (message), __FILE__, __LINE__)
#define GEOM_CALLOC(count, size, message) \
    GEOMcalloc_or_die((count), (size), (message), __FILE__, __LINE__)
#define GEOM_REALLOC(old, bytes, message) \
    GEOMrealloc_or_die((old), (bytes), (message), __FILE__, __LINE__)
// A heap copy of a text (fatal with the message when it cannot be had); none for none.
char* GEOMstrdup(const char* text, const char* message);

// ---- creation ----

GEOMobj* GEOMcreate_obj(int type, const float* extent);
GEOMobj* GEOMcreate_mesh(const float* extent, float* verts, int64_t m, int64_t n, int own);
GEOMobj* GEOMcreate_mesh_with_data(const float* extent, float* verts, float* normals,
                                   uint32_t* colors, int64_t m, int64_t n, int own);
GEOMobj* GEOMcreate_polyh(const float* extent, float* verts, int32_t nverts, int32_t* plist,
                          int64_t plist_len, int own);
GEOMobj* GEOMcreate_polyh64(const float* extent, float* verts, int64_t nverts, int64_t* plist,
                            int64_t plist_len, int own);
GEOMobj* GEOMcreate_polyh_with_data(const float* extent, float* verts, float* normals,
                                    uint32_t* colors, int32_t nverts, int32_t* plist,
                                    int64_t plist_len, int own);
GEOMobj* GEOMcreate_polyh64_with_data(const float* extent, float* verts, float* normals,
                                      uint32_t* colors, int64_t nverts, int64_t* plist,
                                      int64_t plist_len, int own);
GEOMobj* GEOMcreate_sphere(const float* extent, float* centers, float* radii, float* normals,
                           uint32_t* colors, int64_t n, int own);
GEOMobj* GEOMcreate_label(const float* extent, int32_t flags);
int32_t GEOMmake_label_flags(int font, int title, int option2, int option3, int align,
                             int option4);
void GEOMset_name(GEOMobj* obj, const char* name);
void GEOMset_group(GEOMobj* obj, const char* name);

// ---- per-vertex and per-primitive data ----

void GEOMadd_vertices(GEOMobj* obj, float* verts, int64_t n, int own);
void GEOMadd_normals(GEOMobj* obj, float* normals, int64_t n, int own);
void GEOMadd_colors(GEOMobj* obj, void* colors, int64_t n, GEOMcolor_appender appender,
                    int own);
void GEOMadd_colors_float(GEOMobj* obj, float* colors, int64_t n, int own);
void GEOMadd_colors_packed(GEOMobj* obj, uint32_t* colors, int64_t n, int own);
void GEOMadd_vertices_with_data(GEOMobj* obj, float* verts, float* normals, uint32_t* colors,
                                int64_t n, int own);
void GEOMadd_uvs(GEOMobj* obj, float* uvs, int64_t n, int own);
void GEOMadd_uvws(GEOMobj* obj, float* uvws, int64_t n, int own);
void GEOMadd_radii(GEOMobj* obj, float* radii, int64_t n, int own);
void GEOMadd_vertex_data(GEOMobj* obj, int32_t* data, int64_t n, int own);
void GEOMadd_prim_data(GEOMobj* obj, int32_t* data, int64_t n, int own);
void GEOMadd_vertex_trans(GEOMobj* obj, float* trans, int64_t n, int own);

// ---- value list ----

void GEOMadd_val(GEOMobj* obj, int32_t key, int32_t value);
// 1 and *value for the first entry of the key, else 0.
int GEOMfind_val(const GEOMobj* obj, int32_t key, int32_t* value);
void GEOMadd_val_key1(GEOMobj* obj, int32_t value);
void GEOMadd_val_key5(GEOMobj* obj, int32_t value);
void GEOMadd_polygon_hints(GEOMobj* obj, int32_t hints);
int32_t GEOMget_polygon_hints(const GEOMobj* obj);
// Entry i of the value list (0-based, i < nvals), copied out; its further bytes start at
// *extra when extra is given. 0 for an index outside the list.
int GEOMval_at(const GEOMobj* obj, int32_t i, GEOMval* entry, const unsigned char** extra);
// The bytes the value list spans (12 + size per entry).
int64_t GEOMval_bytes(const GEOMobj* obj);

// ---- reference counting ----

// Drops one reference: 1 while references remain (or for none), 0 once released.
int GEOMdestroy_obj(GEOMobj* obj);

// ---- list operations ----

void GEOMinit_vert_list(GEOMvert_list* list, float* verts, int64_t n, int own);
void GEOMinit_scalar_list(GEOMscalar_list* list, float* values, int64_t n, int own);
void GEOMinit_int_list(GEOMint_list* list, int32_t* values, int64_t n, int own);
void GEOMinit_packed_colors(GEOMvert_list* list, uint32_t* colors, int64_t n, int own);
void GEOMinit_plist64(GEOMplist* plist, int64_t* words, int64_t len, int own);
void GEOMinit_plist(GEOMplist* plist, int32_t* words, int64_t len, int own);
void GEOMappend_verts(GEOMvert_list* list, const void* verts, int64_t n, int64_t reserve,
                      int own);
void GEOMappend_packed_colors(GEOMvert_list* list, const void* colors, int64_t n,
                              int64_t reserve, int own);
void GEOMappend_scalars(GEOMscalar_list* list, float* values, int64_t n, int64_t reserve,
                        int own);
void GEOMappend_ints(GEOMint_list* list, int32_t* values, int64_t n, int64_t reserve, int own);
void GEOMappend_verts_xyz(GEOMvert_list* list, float* x, float* y, float* z, int64_t n,
                          int64_t reserve, int own);
void GEOMappend_plist(GEOMobj* obj, GEOMplist* plist, int64_t* words, int32_t hints, int own);
void GEOMclear_list(GEOMvert_list* list);
void GEOMclear_list(GEOMscalar_list* list);
void GEOMclear_list(GEOMint_list* list);
void GEOMclear_plist(GEOMplist* plist);
void GEOMclear_text_list(GEOMtext_list* list);
void GEOMcopy_strided_floats(float* dst, int64_t dst_stride, const float* src,
                             int64_t src_stride, int64_t n);
void GEOMcopy_strided_ints(int32_t* dst, int64_t dst_stride, const int32_t* src,
                           int64_t src_stride, int64_t n);

// ---- strips, polylines and disjoint lines ----

void GEOMadd_polytriangle(GEOMobj* obj, float* verts, float* normals, float* colors, int64_t n,
                          int own);
void GEOMadd_polyline(GEOMobj* obj, float* verts, float* colors, int64_t n, int own);
void GEOMadd_disjoint_line(GEOMobj* obj, float* verts, float* colors, int64_t n, int own);
void GEOMadd_disjoint_vertex_data(GEOMobj* obj, int32_t* data, int64_t n, int own);
void GEOMadd_disjoint_prim_data(GEOMobj* obj, int32_t* data, int64_t n, int own);
void GEOMadd_polytriangle_colors(GEOMobj* obj, float* colors, int64_t index, int64_t n, int own);
void GEOMadd_polytriangle_uvs(GEOMobj* obj, float* uvs, int64_t index, int64_t n, int own);
void GEOMadd_polytriangle_uvws(GEOMobj* obj, float* uvws, int64_t index, int64_t n, int own);
void GEOMadd_polytriangle_vertex_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                      int own);
void GEOMadd_polytriangle_prim_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                    int own);
void GEOMadd_polytriangle_vertex_trans(GEOMobj* obj, float* trans, int64_t index, int64_t n,
                                       int own);
void GEOMadd_polyline_colors(GEOMobj* obj, float* colors, int64_t index, int64_t n, int own);
void GEOMadd_polyline_vertex_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                  int own);
void GEOMadd_polyline_prim_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n, int own);

// ---- polygons ----

void GEOMadd_polygon(GEOMobj* obj, int32_t n, int32_t* verts, int32_t hints, int own);
void GEOMadd_polygon64(GEOMobj* obj, int64_t n, int64_t* verts, int32_t hints, int own);
void GEOMadd_polygons(GEOMobj* obj, int32_t* plist, int32_t hints, int own);
void GEOMadd_polygons64(GEOMobj* obj, int64_t* plist, int32_t hints, int own);
void GEOMinit_polygons(GEOMobj* obj, int32_t* plist, int64_t len, int own);
void GEOMinit_polygons64(GEOMobj* obj, int64_t* plist, int64_t len, int own);
void GEOMadd_disjoint_polygon(GEOMobj* obj, float* verts, float* normals, float* colors,
                              int64_t n, int32_t hints, int own);

// ---- labels ----

void GEOMadd_labels(GEOMtext_list* list, char** texts, int64_t n, int own);
void GEOMadd_label_set(GEOMobj* obj, char** texts, float* points, float* offsets,
                       float* heights, float* colors, int32_t* flags, int64_t n, int own);
void GEOMadd_label(GEOMobj* obj, const char* text, const float* point, const float* offset,
                   float height, const float* color, int32_t flags);
int32_t GEOMget_label_flags(const GEOMobj* obj, int64_t index);
void GEOMset_label_flags(GEOMobj* obj, int64_t index, int32_t flags);

// ---- extents, normalisation and element access ----

void GEOMupdate_extent(GEOMobj* obj);
void GEOMset_extent(GEOMobj* obj, const float* extent);
void GEOMunion_extent(GEOMobj* obj, GEOMobj* other);
void GEOMnormalize_obj_axes(GEOMobj* obj);
void GEOMnormalize_obj(GEOMobj* obj);
void GEOMflip_normals(GEOMobj* obj);
void GEOMnormalize_normals(GEOMobj* obj);
// Selector value 2 picks polylines (also for an object without strips); with polylines the strip
// index -1 picks the disjoint lines.
void GEOMget_obj_vertex(GEOMobj* obj, int64_t strip, int64_t index, float* out, int selector);
void GEOMset_obj_vertex(GEOMobj* obj, int64_t strip, int64_t index, const float* point,
                        int selector);
void GEOMset_obj_color(GEOMobj* obj, int64_t strip, int64_t index, const float* color,
                       int selector);
void GEOMremove_data(GEOMobj* obj, uint32_t flags);
void GEOMdestroy_uvs(GEOMobj* obj);
void GEOMdelete_label(GEOMobj* obj, int64_t index);
void GEOMdelete_text(GEOMtext_list* list, int64_t index);
// Lists of 4-byte elements (floats or integers); the new count.
int64_t GEOMdelete_scalar(GEOMscalar_list* list, int64_t index);
int64_t GEOMdelete_scalar(GEOMint_list* list, int64_t index);
int64_t GEOMdelete_vert(GEOMvert_list* list, int64_t index);
void GEOMscale_verts(float sx, float sy, float sz, GEOMvert_list* list);
void GEOMtranslate_verts(float tx, float ty, float tz, GEOMvert_list* list);
void GEOMscale_scalars(float s, GEOMscalar_list* list);
void GEOMnormalize_vecs(GEOMvert_list* list);
void GEOMnegate_vecs(GEOMvert_list* list);
