// The geometry record: what conversion of a field builds and a renderer's primitives draw. A
// primitive record holds one primitive of one kind (GDprim_kind, gd_render_ops.h); records that
// belong together form a set of consecutive records, the first of which carries the count. A
// mesh record describes a whole field at node level before conversion.
//
// The record is a plain zero-initialisable structure: sets are allocated in cache arenas and
// on the heap, copied byte for byte into frame copies, and read by every renderer. Its arrays
// are not owned by the record as a whole: each slot says how its memory is given back.
#pragma once

#include <cstdint>
#include <memory>

#include "src/gd/scene/gd_render_ops.h"

struct GDobject;
struct GDstate;

// How an array slot's memory is given back.
enum GDgeom_owner : int32_t {
    GD_OWNER_NONE = 0,   // borrowed from another record of the set, the mesh record or the producer
    GD_OWNER_CACHE = 1,  // in the object's cache arena: freed with the arena, never alone
    GD_OWNER_ARRAY = 2,  // a platform array holding one reference (base, else data)
    GD_OWNER_HEAP = 3,   // the heap: free (base, else data); data and base are cleared
};

struct GDgeom_array {
    void* data;  // first element used by this record
    void* base;  // the allocation the elements live in; null when it begins at data
    int32_t owner;
};

// The image placement a converter keeps for image and tiled records: the linear part of the
// last object-to-screen matrix seen and what was derived from it.
struct GDgeom_placement {
    float matrix[16];
    float pixel_width;
    float pixel_height;
    float border_x;
    float border_y;
    float angle;
    float viewport_width;
    float viewport_height;
};

struct GDgeom {
    char name[128];  // of the graphics object the geometry belongs to
    int32_t type;    // GDprim_kind
    int64_t ngeoms;  // records in this set (in every record of it); 0 and 1 mean one
    int64_t nverts;  // vertices; in a mesh record the nodes
    int64_t dims[3];  // width, height, depth of an image (depth 0), tiled image or volume
    int32_t nspace;  // coordinates per vertex, 2 or 3
    int32_t rspace;  // the camera dimension the record is picked in (2 or 3)
    GDgeom_array verts;     // nspace floats per vertex; two corners for images and volumes
    int64_t nverts_alloc;   // room, in vertices, of per-vertex arrays a producer grows
    int64_t ncells;         // polygons, triangles or quadrilaterals
    GDgeom_array nnodes_array;  // int32 vertex count per polygon
    int32_t concave_flag;
    GDgeom_array normals;  // 3 floats per vertex
    int32_t normals_generated;
    GDgeom_array radii;         // float per vertex
    GDgeom_array colors;        // 3 floats per vertex
    GDgeom_array argbs;         // 4 bytes per vertex, pixel or voxel: alpha, red, green, blue
    GDgeom_array rgbs;          // 3 bytes per vertex, pixel or voxel
    GDgeom_array cell_normals;  // 3 floats per cell
    GDgeom_array cell_colors;   // 3 floats per cell
    int32_t cell_per_segment;   // polylines: cell values and colours per segment, not per line
    int32_t data_type;          // data-type code of data
    int32_t data_size;          // bytes per element of data (1 for text)
    int32_t null_flag;
    unsigned char null_value[8];  // in data_type, at the start
    GDgeom_array data;            // a value per vertex (pixel, voxel); the string of a text
    int32_t cell_null_flag;
    unsigned char cell_null_value[8];
    int64_t* conn;  // 3 (tris) or 4 (quads) vertex indices per cell; released by itself
    int32_t conn_owner;
    int32_t cell_data_type;
    int32_t cell_data_size;
    GDgeom_array cell_data;  // a value per cell
    void* cell_data_nonull;  // heap copy of the values of the cells left after null removal
    int32_t cell_data_nonull_owned;
    GDgeom_array alphas;  // float per vertex
    GDgeom_array uvs;     // 2 floats per vertex
    GDgeom_array uvws;    // 3 floats per vertex
    // int64 per vertex: the mesh node a strip's vertex was gathered from (cell-set surfaces),
    // or absent. Vertices of one node carry the same per-vertex values, so a renderer may keep
    // them once; per-triangle values do not follow it.
    GDgeom_array vertex_nodes;
    // 1 when the producer gathered every per-vertex array through vertex_nodes itself, so that
    // vertices of one name hold the same values by construction and a renderer that keeps one
    // vertex per name need not compare them; 0 when they are only said to.
    int32_t vertex_nodes_alike;
    // The values of each vertex name, when the producer has them at hand (vertex_nodes alike and
    // below node_count): entry j holds what every vertex named j holds, so that a renderer
    // that keeps one vertex per name reads them in order instead of looking for a vertex of each
    // name. 3 floats per name each; node_colors absent when the vertices have no colours.
    // Entries no vertex names hold finite values of no meaning.
    int64_t node_count;
    GDgeom_array node_verts;
    GDgeom_array node_normals;
    GDgeom_array node_colors;
    int32_t has_minmax;
    float vert_min[3];
    float vert_max[3];
    int32_t has_surface;  // 0 none; 1 the mesh has 2D cells; 2 surfaces converted in this pass
    int32_t has_lines;    // 1 when the mesh has 1D cells
    GDgeom_placement placement;
    int32_t tile_start;
    int32_t tile_count;
    int32_t tile_width;
    int32_t tile_height;
    int32_t tile_orientation;
    int32_t tile_border_width;
    int32_t tile_mode;
    int32_t tile_xform_identity;
    float tile_xform[16];
    int32_t text_align_horiz;
    int32_t text_align_vert;
    int32_t text_flags;
    float text_offset[3];
    // Cache entries beyond the first that hold this record (one per GDgeom_ref_arrays): a
    // release while any remain gives back only their share of the counted arrays, and the last
    // release gives back the rest. Zero in a fresh record and in a copy.
    int32_t extra_holders;
    // The renderer's words, last: they belong to the renderer that initialised the record.
    GDgeom_free_op geom_free;  // called when the record is released
    GDgeom_free_op vol_free;   // called after geom_free
    void* render_cache;        // the renderer's private data; null: not prepared for it yet
    void* render_spare;
};

// ---- record services ----

// Zeroes the record; with a state whose view is bound, calls the renderer's geom_init and
// copies its geom_free and vol_free into the record.
int GDgeom_init(GDgeom* geom, GDstate* state);
// Releases the arrays of every record of the set (reporting cache memory once per process),
// calls the release hooks, then frees the set (heap memory).
void GDgeom_free(GDgeom* set);
// The same release, keeping the set's memory (sets in cache arenas). A released slot is
// emptied and the release hooks cleared, so releasing a record again gives nothing back twice;
// a record held by further cache entries gives back one holder's share per release.
void GDgeom_release(GDgeom* set);
// Gives back what one slot owns (a platform array's reference or a heap block, at base else
// data) → whether it owned any; the slot is left as it was for the caller to empty.
bool GDgeom_array_give_back(const GDgeom_array& slot);
// One more platform reference on every slot held as a counted array (not conn), for one more
// cache entry that holds the record.
void GDgeom_ref_arrays(GDgeom* geom);
// 2 for short, 4 for int and float, 8 for double and long, 1 for anything else.
int GDtype_size(int type);
// Prepares a record for the state's renderer (geom_init, then its free hooks), without clearing.
void GDgeom_renderer_init(GDgeom* geom, GDstate* state);
// The renderer's geom_build when bound.
void GDgeom_renderer_build(GDobject* object, GDgeom* geom, GDstate* state);
// Test hook: the next release of cache memory through GDgeom_free reports again.
void GDgeom_test_rearm_cache_report();

// ---- field data into records ----

// Node data with the fixed ids (666 normals, 667 colours, 668 radii, 669 packed or RGB bytes,
// 670 uv or uvw, 672 alphas), taken by reference.
int GDfld_get_node_data_ids(OMobj_id field, GDgeom* geom);
// The first node-data component without id and of vector length 1, when none is taken yet.
int GDfld_get_node_data(OMobj_id field, GDgeom* geom);
// Cell data with ids 666 (cell normals) and 667 (cell colours).
int GDfld_get_cell_data_ids(OMobj_id cell_set, GDgeom* geom);
// The first cell-data component without id and of vector length 1.
int GDfld_get_cell_data(OMobj_id cell_set, GDgeom* geom);
// The range of the first plain node-data component → 1, 0 (outputs unchanged) when none.
int GDfld_get_node_minmax(OMobj_id field, double* min, double* max);
// The range over every cell set's first plain cell-data component.
int GDfld_get_cell_minmax(OMobj_id field, double* min, double* max);
// Node data with id 671 as stored: 1 with the last such component that could be fetched (one
// reference the caller releases, its value count and type), else 0.
int GDfld_get_pick_node_data(OMobj_id field, int64_t* count, int* type, void** values);
// The extents of the object's input field into the object record (kept until the scene core
// invalidates them; a tiled volume's layout is worked out every time) → 1 when valid, else 0.
int GDfld_compute_extents(GDobject* object);
// count RGB triples through the datamap's "getColors" (white when the datamap fails).
void GDgen_colors(int64_t count, int type, const void* values, OMobj_id dmap, float* rgb);

// ---- null cells ----
// By node values when the record has them and its null flag, else by cell values and the cell
// null flag; a value is null when it equals the null value in its own type. Node indices are
// checked against the record's node count (nverts, when set): one beyond it is reported and
// nothing is drawn.

// The cells of a connectivity list (a platform array of nodes entries per cell; with poly, a
// first and last node per run) without those touching nulls → how many are left. Nothing is
// done (same list) without a null flag and its values. Otherwise *conn becomes a new platform
// array holding the survivors in order (the old one is released) and, in cell mode, the
// record's cell_data_nonull holds their values (cell_data_nonull_owned set). On 0 the new list
// and the values are released and *conn is null.
int64_t GDremove_null_cells(int64_t ncells, int64_t** conn, int nodes, GDgeom* geom, int poly);
// One row of a structured mesh: npairs pairs of nodes (node_offset + index gives the value),
// cell k between pairs k and k+1 (value at cell_offset + k) → the pairs of the strip that is
// left, runs joined by degenerate bridge pairs. Without nulls to test, npairs and the list
// untouched. Otherwise *pairs becomes a new heap list (free()); the caller's list stays its own.
// In cell mode cell_data_nonull holds a value per strip cell (a bridge's two cells take the
// null value). On 0, *pairs is null and nothing is kept.
int64_t GDremove_null_row_cells(int64_t npairs, int64_t node_offset, int64_t cell_offset,
                                GDgeom* geom, int64_t** pairs);
// The runs of one structured line that can be drawn: node i's value at node_offset +
// nodes[i] (node mode), cell i's at cell_offset + cells[i] (cell mode, nnodes - 1 cells) → the
// number of runs, with new heap arrays (free()) of each run's first position and its length in
// nodes. 1 with both null when there is nothing to test (the whole line is one run); 0 with
// both null when nothing is left.
int64_t GDget_null_free_spans(int64_t nnodes, int64_t node_offset, int64_t cell_offset,
                              GDgeom* geom, const int64_t* nodes, const int64_t* cells,
                              int64_t** start, int64_t** length);
// A converter done with its connectivity: the compacted cell values (when owned) and the list
// (a platform array, or null) are released.
void GDremove_null_cells_done(GDgeom* geom, int64_t* conn);

// ---- gathering ----

// What a gather reads: count elements of n_out values, element i being source element list[i]
// (i without a list), each source element step values of which the first min(step, n_out) are
// copied and the rest zeroed.
struct GDgather_from {
    const void* src;
    int64_t count;
    const int64_t* list;
    int step;
    int n_out;
};
// Where a gather writes: into dst when given, else into new memory: the heap (the caller frees
// it) when heap is set, else GDcache_alloc's (the object's cache arena when it is cached, else
// the heap).
struct GDgather_to {
    GDobject* object;
    GDstate* state;
    void* dst;
    int heap;
};

// The gathered values of the type (codes 0-6, any other code gathers bytes). Null for a count
// of 0 or no source, or when memory ran out. Indices are not checked: callers check them
// against the node count.
void* GDgather(const GDgather_to& to, const GDgather_from& from, int type);
// The same through a counted list: its first entry is the count (a negative one counts as its
// absolute value), the indices follow.
void* GDgather_list(GDobject* object, GDstate* state, void* dst, const int64_t* counted_list,
                    const void* src, int type, int step, int n_out, int heap);
// A gather that changes float values into bytes (256·v kept to 0..255, truncated; below 0 and
// NaN give 0) or bytes into floats (b / 255). Steps count values of the source type, so packed
// colours (alpha, red, green, blue) become float colours from argbs + 1 with step 4 and n_out 3.
// Any other pair is reported and gives null.
void* GDgather_convert(const GDgather_to& to, const GDgather_from& from, int src_type,
                       int dst_type);

// ---- strips and outlines ----
//
// Heap lists (the caller frees them) that begin with their count. A strip: count c, c node
// indices, triangle t of vertices t..t+2; its cell list (cells may be null): c - 2 (0 when c < 3)
// and the cell of each triangle. An outline: blocks of a count and nodes, n > 0 a polyline,
// -2m m separate segments, 0 at the end; its cell list: n - 1 or -m, then a cell per segment.
// → 1; 0 after a report with both lists null (unsupported nodes per cell, a negative count or
// node index, polygons without their sizes).

// Six entries per cell (nodes 3 or 4).
int GDgraph_cvt_simple(int nodes, int64_t ncells, const int64_t* conn, int64_t** strip,
                       int64_t** cells);
// The same strip written into the caller's room for 6 ncells + 2 entries (no cell list).
int GDgraph_cvt_simple_into(int nodes, int64_t ncells, const int64_t* conn, int64_t* strip);
// Long strips through the cells' shared edges, joined into one (nodes 3 or more).
int GDgraph_cvt(int nodes, int64_t ncells, const int64_t* conn, int64_t** strip,
                int64_t** cells);
// Every edge of the cells once (nodes 3, 4, 6, 8, or 0 with counts giving polygon sizes).
int GDgraph_cvt_wire(int nodes, int64_t ncells, const int64_t* conn, const int* counts,
                     int64_t** outline, int64_t** cells);

// ---- quad subdivision, 3D faces and picking ----

void GDtesselate_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* mesh, GDstate* state);
// Frees the subdivision tables of a render state (nothing when none were made).
void GDtesselate_free_buffers(GDstate* state);
// The faces of the cells of every 3D cell set of a field, each with the number of cells that
// have it (up to 2), so that faces where two cell sets meet are known to lie inside.
struct GDface_census;
struct GDface_census_deleter {
    void operator()(GDface_census* census) const;
};
using GDface_census_ptr = std::unique_ptr<GDface_census, GDface_census_deleter>;
// Counts the faces of the field's 3D cell sets into *census → 1, -1 after a report under
// "GDextract_2d_cells" (the messages of the extraction).
int GDface_census_make(OMobj_id field, GDface_census_ptr* census);
// The outer faces of one 3D cell set into the group: the faces no other cell of the field has.
// Without a census the field's faces are counted for this call alone.
int GDextract_2d_cells(OMobj_id field, OMobj_id group, OMobj_id cell_set, int cell_set_index,
                       int append, int* count);
int GDextract_2d_cells(OMobj_id field, OMobj_id group, OMobj_id cell_set, int cell_set_index,
                       int append, int* count, const GDface_census* census);
int GDpick_3d_cells(GDobject* object, OMobj_id face_cell_set, GDgeom* mesh, GDstate* state);

// The primitive hit tests a view offers as its "pick_*" functions: every primitive of the record
// hit by the state's pick appends a pick to the state's pick information, in primitive order
// (the callers set the field and cell ids) → 1; 0 for a record they cannot test (space or pick
// dimension other than 2 or 3, reported except by the sphere and polygon tests). The record's
// rspace is the camera dimension of the pick.
int GDpick_points(GDgeom* geom, GDstate* state);
int GDpick_spheres(GDgeom* geom, GDstate* state);
int GDpick_lines(GDgeom* geom, GDstate* state);
int GDpick_polyline(GDgeom* geom, GDstate* state);
int GDpick_polytri(GDgeom* geom, GDstate* state);
int GDpick_tris(GDgeom* geom, GDstate* state);
int GDpick_wiretris(GDgeom* geom, GDstate* state);
int GDpick_quads(GDgeom* geom, GDstate* state);
int GDpick_wirequads(GDgeom* geom, GDstate* state);
int GDpick_polygon(GDgeom* geom, GDstate* state);

// Render and pick method of 3D structured meshes through their external faces.
void GDdraw_struct_3d(GDobject* object, GDstate* state);
void GDpick_struct_3d(GDobject* object, GDstate* state);
