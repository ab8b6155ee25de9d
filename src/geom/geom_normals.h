// Vertex normals of meshes and polyhedra, groups of objects fitted into one cube, label font
// numbers, and meshes turned into triangle strips and row and column polylines.
#pragma once

#include <cstdint>

struct GEOMobj;

// Normals of a mesh or a polyhedron that has none yet: mode 1 one per polygon (flat; the
// vertices of a polyhedron are duplicated per polygon), any other mode one per vertex (smooth).
// Other objects are left as they are. The tolerance is 1e-15.
void GEOMgen_normals(GEOMobj* obj, int mode);
// The same with the tolerance under which a polygon's summed cross products count as zero.
void GEOMgen_normals_tol(GEOMobj* obj, int mode, double tolerance);

// Fits every object into -1..1 through the objects' common extent: per axis, or with one scale.
void GEOMnormalize_objs_axes(GEOMobj** objs, int count);
void GEOMnormalize_objs(GEOMobj** objs, int count);

// 0x80 | (family * 4 + bold * 2 + upright); an unknown family is reported and taken as
// "Courier".
int GEOMget_font_number(const char* family, int bold, int italic);
// The family of a font number and its switches; "Courier" for values beyond the table.
const char* GEOMget_font_name(int number, int* bold, int* italic);

// A mesh of m x n vertices over a regular grid: (x, y, height) with x from xmin by
// (xmax - xmin) / (m - 1) per column and y from ymin by (ymax - ymin) / (n - 1) per row.
GEOMobj* GEOMcreate_scalar_mesh(float xmin, float xmax, float ymin, float ymax, float* heights,
                                float* colors, int64_t m, int64_t n, int own);

// A mesh in place into a polytriangle: what bit 0 makes one strip over the whole mesh, bit 1
// one polyline per row and per column. A polytriangle is left as it is.
void GRMconvert_mesh_to_polytri(GEOMobj* obj, int what);
