// Polygon lists turned into one long triangle strip (through the graph of shared edges, or one
// zig-zag run per polygon), into wireframe polylines and segments, and into triangles.
//
// Polygon lists are 64-bit words: per polygon its vertex count and that many 1-based vertex
// numbers, a count of 0 ending the list. Every list returned is allocated with malloc and
// belongs to the caller (free).
#pragma once

#include <cstdint>

struct GEOMobj;

// Strategies of GRAPHconvert.
enum : int {
    GRAPH_EXHAUSTIVE = 1,  // fewest strips by exhaustive search (small lists only)
    GRAPH_GREEDY = 2,      // longest chains first
    GRAPH_FAST = 3,        // one zig-zag run per polygon, no adjacency
    GRAPH_WIRE = 4,        // polygon edges as polylines and disjoint segments
    GRAPH_WIRE2 = 5,
};

// Strip modes: *strip := {c, c vertex numbers, 0}, c = 0 when no polygon of 3 or more vertices
// exists; triangle t (t = 1..c-2) is positions t, t+1, t+2. With faces: *faces := {c - 2, one
// polygon number per triangle (1-based places in the input list), 0}. Wire modes: as
// GEOMcvt_ph. Other modes do nothing.
void GRAPHconvert(const int64_t* plist, int64_t** strip, int64_t** faces, int mode);
// The graph strategy; exhaustive selects mode 1, else mode 2.
void GRAPHstrip(const int64_t* plist, int64_t** strip, int64_t** faces, bool exhaustive);
void GRAPHfast(const int64_t* plist, int64_t** strip, int64_t** faces);
// For each number v of the list {count, numbers} (a negative count stands for its absolute
// value): the width values of element v (counted from 1) of data, which holds ndata elements;
// 32-bit words for width 1, floats for widths 2 and 3. A number outside 1..ndata gives zeros
// (reported once). None for a count of 0 or no data. A width other than 1, 2, 3 is fatal.
void* GRAPHgather2(const int64_t* list, const void* data, int width, int64_t ndata);
// "graph: fatal error: <message>" on the error stream; ends the process with status 1.
[[noreturn]] void GRAPHfatal(const char* message);

// Wireframe: *edges := entries ended by 0; a positive count k and k vertex numbers form one
// polyline (walks of more than 16 vertices), one negative count -2s and 2s numbers form s
// disjoint segments (after every polyline). With faces: per edge the polygon it came from (1-based
// place), k - 1 numbers after the count k - 1 for a polyline, s numbers after -s for the
// segments, then 0. Every undirected edge appears once.
void GEOMcvt_ph(const int64_t* plist, int64_t** edges, int64_t** faces);

// Ear clipping of one polygon (count, 1-based numbers) over the vertices (3 floats each, nverts
// of them): its triangles (3 and three numbers each) and, when any, a remainder polygon, then a
// 0 that the next polygon may overwrite; the entries written, without that 0. A polygon of 4 or
// more vertices without area is dropped (0 written); fewer than 4 are copied. Out holds at
// least 4k - 7 words (k + 2 for k < 3).
int64_t GEOMtriangulate_polygon(const float* verts, int64_t nverts, const int64_t* polygon,
                                int64_t* out);
// A new polygon list (malloc) with every polygon of more than 3 vertices replaced by
// triangles; none (reported) for an object that is not a polyhedron. With source, *source :=
// a new array (malloc) of one entry per polygon of the result: the 1-based place of the
// polygon of the object's own list it came from.
int64_t* GEOMtriangulate_polyh(const GEOMobj* obj, int64_t** source = nullptr);
// Replaces the polyhedron's polygon list by its triangulation.
void GEOMtriangulate_obj(GEOMobj* obj);
// A polyhedron in place into a polytriangle: what bit 0 strips, bit 1 edges; bit 2 strips by
// exhaustive search, bit 3 fast strips, else greedy. Returns 0.
int GEOMcvt_polyh_to_polytri(GEOMobj* obj, int what);
// Leaves out (reported, once per object) every polygon of a polyhedron that names a vertex the
// object does not have; primitive data of a dropped polygon goes with it. The polygons left.
int64_t GEOMdrop_bad_polygons(GEOMobj* obj);
