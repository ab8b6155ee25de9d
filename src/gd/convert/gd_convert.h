// Field-to-primitive conversion: the render and pick methods that fields, cell sets, texts and
// mesh arrays name in their "render" and "pick" values, and the few functions one converter
// calls in another. The services every converter shares (geometry records, field data, gathers,
// null removal, strips, hit tests) are in gd_geom.h; datamap colours in gd_dmap.h.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GDgeom;
struct GDobject;
struct GDstate;

// ---- method types ----

// Render and pick methods of a field, text or mesh array (the graphics object, the view's state).
using GDfield_method = void (*)(GDobject* object, GDstate* state);
// Render method of a cell set: the source record holds the field's coordinates and node data.
using GDcell_set_render = void (*)(GDobject* object, OMobj_id cell_set, GDgeom* source,
                                   GDstate* state);
// Pick method of a cell set: 1 when at least one hit was recorded.
using GDcell_set_pick = int (*)(GDobject* object, OMobj_id cell_set, GDgeom* source,
                                GDstate* state);

// ---- registration: every name the object definitions bind ----

int GDconvert_register_funcs();
// One per area, each in the area's own file.
int GDconv_register_services();
int GDconv_register_prims();
int GDconv_register_polyh();
int GDconv_register_cell_sets();
int GDconv_register_mesh();
int GDconv_register_volume();
int GDconv_register_text();

// ---- unstructured fields ----

void GDdraw_polyh(GDobject* object, GDstate* state);
void GDpick_polyh(GDobject* object, GDstate* state);
// Adds each cell's normal to its vertices (3 floats per vertex); normalise != 0 normalises the
// sums afterwards.
void GDpolyh_gen_norms(int nodes_per_cell, int64_t ncells, const int64_t* conn, int64_t nverts,
                       const float* coords, int nspace, float* normals, int normalise);

// Pick methods of linear cell sets; the second-order sets pick through them.
int GDpick_point_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_line_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_polyline_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_polytri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_tri_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_quad_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);
int GDpick_polyh_cells(GDobject* object, OMobj_id cell_set, GDgeom* source, GDstate* state);

// ---- structured fields ----

// External faces of a structured grid into faces_field (objects by id); 1, 0 on failure.
int GDfld_faces(OMobj_id field, int with_node_data, OMobj_id faces_field);
int GDpick_face_cells(GDobject* object, OMobj_id faces_cell_set, GDgeom* mesh, GDstate* state);

void GDdraw_mesh(GDobject* object, GDstate* state);
void GDdraw_mesh_unif(GDobject* object, GDstate* state);
void GDdraw_mesh_rect(GDobject* object, GDstate* state);
void GDpick_mesh(GDobject* object, GDstate* state);
void GDpick_mesh_unif(GDobject* object, GDstate* state);
// The body the structured-mesh render methods share, with their switches (planar: uniform and
// rectilinear meshes; image_capable: may draw an image or volume; volume: may draw a volume).
void draw_mesh(GDobject* object, GDstate* state, int planar, int image_capable, int volume);
// Sets or clears the object's cache overflow flag for one draw of the record.
void GDobject_check_cache_size(GDobject* object, GDstate* state, GDgeom* source);

// Images and volumes of structured meshes (points: the two corners, nspace floats each).
void draw_mesh_image(GDobject* object, GDstate* state, GDgeom* source, const float* points);
void draw_mesh_volume(GDobject* object, GDstate* state, GDgeom* source, const float* points);
void GDdraw_volume(GDobject* object, GDstate* state);
void GDpick_volume(GDobject* object, GDstate* state);
