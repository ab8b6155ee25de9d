// Cell-set conversion: the render methods that turn the cells of one cell set into geometry
// records (points, lines, polylines, strips, triangles, quadrilaterals, polygons and their
// second-order forms), the builders they share (surface strips, indexed cells, cell edges,
// polygons under a 2D camera), and the picks of second-order sets.
//
// Every method takes (object, cell set, source, state): the source record holds the field's
// coordinates and node data and the cell data of the set being drawn, all by reference; the
// methods leave its node arrays alone. Records of a cached object live in its cache and are
// entered there once drawn; otherwise they are freed after drawing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_modes.h"

struct GDobject;
struct GDstate;

// ---- render methods (bound by the cell-set definitions) ----

void GDdraw_point_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_line_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_polyline_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_polytri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_tri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_polyh_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_line2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_tri2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
void GDdraw_quad2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);

// ---- pick methods of second-order sets: 1 when a hit was rewritten ----

int GDpick_line2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_tri2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_quad2_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);

// ---- builders ----
//
// conn holds nodes_per_cell node indices per cell, all checked against the source's vertex
// count by the caller. An index table (or null) gives the cell-set number of each of the n
// cells, so that cell normals, colours and values are looked up for the right cell when the
// cells are a chunk of the set. own_arrays is the first result of the renderer's geom_format:
// non-zero makes every array a builder makes heap memory the renderer may keep. No builder
// keeps a reference to conn, the table or the sizes after it returns (the polygon builder
// shares the sizes block by reference, see below).

// One triangle strip of the cells (3 or 4 nodes per cell).
void GDdraw_surface_chunk(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                          int64_t n, const int64_t* conn, const int64_t* index_table,
                          int own_arrays);
// One indexed record of all the cells (3 or 4 nodes per cell) sharing the source's arrays;
// conn must be a platform array (the record takes a reference to it).
void GDdraw_indexed_cells(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                          int64_t n, const int64_t* conn, int own_arrays);
// The unique edges of the cells as lines or polylines, and their nodes as points. nodes_per_cell
// 3, 4, 6 or 8, or 0 for n polygons whose node counts are in sizes.
void GDdraw_cell_edges(GDobject* object, GDgeom* source, GDstate* state, int nodes_per_cell,
                       int64_t n, const int64_t* conn, const int32_t* sizes,
                       const int64_t* index_table, int own_arrays);
// n polygons (their node counts in sizes, their nodes one polygon after the other in conn) as
// one polygon record for a 2D camera; lines_and_points non-zero also draws their outlines and
// nodes. sizes must be a platform array (the record shares it by reference).
void GDdraw_polygons_2d(GDobject* object, GDgeom* source, GDstate* state, int64_t n,
                        const int32_t* sizes, const int64_t* conn, int own_arrays,
                        int lines_and_points);

// A new heap array in which each of the count elements (veclen values of the type) stands twice
// in a row; null when the memory cannot be had or count is not positive.
void* GDdup_elements(int64_t count, int veclen, int type, const void* src);

// ---- shared by the cell-set methods of this area (not for other callers) ----

namespace gd_cells {

// Colours of a value array through the datamap, made once for a whole draw and shared by its
// pieces (gd_cell_surface.cpp).
struct CsColours;
// The shared colours of the node values and of the cell values of the draw under way; null
// where the draw shares none.
struct SharedColours {
    CsColours* nodes = nullptr;
    CsColours* cells = nullptr;
};

// What one method converts with.
struct Ctx {
    GDobject* object;
    GDgeom* source;
    GDstate* state;
    bool cached;  // records and their arrays live in the object's cache and are entered there
    int own;      // the renderer keeps heap arrays (geom_format's first result)
    SharedColours colours{};  // what put_colors and the builders gather from
    // How the arrays a method makes are given back.
    int32_t owner() const { return own || !cached ? GD_OWNER_HEAP : GD_OWNER_CACHE; }
};
// own is 0; set it from own_arrays() where the method asks the renderer.
Ctx make_ctx(GDobject* object, GDgeom* source, GDstate* state);
// The first result of the renderer's geom_format (0 when it has none).
int own_arrays(GDstate* state);

// Modes of the state: points, lines, surface; outline.
GDpoint_mode points_mode(const Ctx& c);
GDline_mode lines_mode(const Ctx& c);
GDsurf_mode surf_mode(const Ctx& c);
int outline_mode(const Ctx& c);
// Colours go on lines and points of a set that may also be drawn as a surface only when the
// surface cannot hide them or the modes that draw them ask for plain colours (mode_b 0: one mode).
bool edge_colors(const Ctx& c, int mode_a, int mode_b);
// Cells per chunk of the object's "chunk" setting (size: its surf_chunk or line_chunk), or all n.
int64_t chunk_cells(const Ctx& c, int64_t size, int64_t n);

// Memory for count elements of elem bytes: heap (what names it when memory runs out) when the
// renderer keeps arrays or the draw is not cached, else the object's cache. Null when none.
void* alloc_elems(const Ctx& c, int64_t count, size_t elem, const char* what);
// A zeroed heap block; null when memory runs out.
void* heap_elems(int64_t count, size_t elem, const char* what);

// The elements of an array slot that can be read from its data pointer: the platform array's
// size less the offset, or INT64_MAX when the slot is not a platform array (trusted).
int64_t slot_elems(const GDgeom_array& a, size_t elem);
// The source's node array is present and holds a value for every vertex.
bool node_slot(const Ctx& c, const GDgeom_array& a, size_t elem);
// Bytes per scalar node value, 0 when the source has none usable.
int value_size(const Ctx& c);

// The cell-level data of the source: cell normals, cell colours and cell values (the compacted
// values when nulls were removed). counts are the elements readable (INT64_MAX: trusted).
struct CellData {
    const float* normals = nullptr;
    const float* colors = nullptr;
    const void* values = nullptr;
    int type = 0;
    int size = 0;
    int64_t nnormals = 0;
    int64_t ncolors = 0;
    int64_t nvalues = 0;
    bool any() const { return normals || colors || values; }
    bool colour() const { return colors || values; }
};
// compacted: the number of cells left by null removal, which the compacted values hold.
CellData cell_data(const GDgeom* source, int64_t compacted = std::numeric_limits<int64_t>::max());
// Keeps only the parts with at least needed entries; the others are reported (routine, tag
// name the method) and dropped.
void need_cells(CellData& d, int64_t needed, const char* routine, const char* tag);

// Record sets: n records, the first prepared for the renderer, named as the source, nspace the
// larger of the source's and the camera's, has_surface and has_lines copied. Null when memory
// runs out.
GDgeom* new_records(const Ctx& c, int64_t n);

// Where the vertices of a record come from: list[i] of the source, or first + i without a list.
struct Verts {
    int64_t count;
    const int64_t* list;
    int64_t first;
};
// count elements gathered from the source values src (step values of type each, n_out kept).
void* gather(const Ctx& c, const Verts& v, const void* src, int type, int step, int n_out,
             int heap);
// Fills a slot with a gather; false when the memory could not be had.
bool gather_slot(const Ctx& c, GDgeom_array& slot, const Verts& v, const void* src, int type,
                 int step, int n_out);
// A slot pointing into a source array at element offset: holding one platform reference when
// hold, borrowed otherwise; a source array that is no platform array is copied (count elements).
bool share_slot(const Ctx& c, GDgeom_array& dst, const GDgeom_array& src, int64_t offset,
                size_t elem, int64_t count, bool hold);
// Coordinates of the record's vertices, nspace of the record.
bool put_coords(const Ctx& c, GDgeom* rec, const Verts& v);
// The first colours of the source (float colours, packed, RGB bytes, or values through the
// colour map), with alphas from packed colours when the source has none. share: float colours
// and values point into the source (identity sets, runs of nodes). what names the colour array.
void put_colors(const Ctx& c, GDgeom* rec, const Verts& v, bool share, bool hold, const char* what);
// RGB of count values through the state's colour map into a new array (owner of the context).
bool colors_of_values(const Ctx& c, GDgeom_array& slot, int64_t count, int type, const void* values,
                      const char* what);
void put_extents(const Ctx& c, GDgeom* rec);

// The operation that draws a record under the current camera.
GDprim_op pick_op(const Ctx& c, GDprim_op op_2d, GDprim_op op_3d);
// One record set drawn (perhaps twice, as lines then points) and entered into the cache.
struct Drawn {
    bool entered = false;
};
void draw(const Ctx& c, GDgeom* set, Drawn& d, int kind_2d, GDprim_op op_2d, int kind_3d,
          GDprim_op op_3d);
// The set after its last draw: freed when not cached, released when no entry holds it.
void finish(const Ctx& c, GDgeom* set, const Drawn& d);

// A cell set's connectivity: its cell count, nodes per cell and list (a platform array, given
// back when the record is emptied or goes out of scope).
struct Connect {
    int64_t ncells = 0;
    int nodes = 0;
    ArrBlock<int64_t> list;
};
// The texts a method reports when it cannot read or use its connectivity: "[tag]: text" under
// routine (tag null: the text alone).
struct ConnectTexts {
    const char* routine;
    const char* tag;
    const char* ncells = "Cannot get number of cells";
    const char* nnodes = "Cannot get cell nnodes";
    const char* connect = "Cannot get cell connectivity";
    const char* size = "Connectivity array is not the correct size";
    const char* range = "cell connectivity values out of range";
};
// Reads the cell count, the nodes per cell (when read_nodes; else expect is taken) and the list,
// and checks the nodes per cell against expect (0: any), that the list holds every cell's nodes
// (exact: and no more) and that every entry is a vertex of the source. false after a report,
// with nothing held.
bool read_connect(const Ctx& c, OMobj_id cell_set, const ConnectTexts& t, bool read_nodes,
                  int expect, bool exact, Connect& k);
void report(const ConnectTexts& t, const char* text);
// Null removal: the surviving cells; 0 leaves nothing held (the list is gone).
int64_t remove_nulls(const Ctx& c, Connect& k, int nodes, int poly);
// Gives the list back (and the compacted cell values).
void release_connect(const Ctx& c, Connect& k);

}  // namespace gd_cells
