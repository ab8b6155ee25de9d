// The VRML renderer (renderer number 7): instead of drawing, every redraw of a view bound to it
// writes the view as a VRML 1.0 or VRML 2.0 world, to the file of the VRML output object
// attached to the view ("GDM.DefaultVRMLOutput": file, protocol 0 for VRML 1.0 or 1 for VRML
// 2.0, the digits of coordinates, transforms and colours, indentation, normals).
//
// The view's clear starts the file (a writer of the protocol asked for), the lights and the
// first 3D camera's viewpoint follow, every object drawn under the 3D cameras becomes a DEF'd
// transform node named after the object holding its shapes, and the first swap ends the file.
// One world is written at a time in the process: starting one ends the one still open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/om/om.h"
#include "src/render/vrml/vrml_proto.h"

struct GDrender_view;
struct GDstate;
struct GDgeom;
struct GDcamera;
struct GDtexture;
struct GDimage;

// Registers the renderer's record and the output object's methods → 1 when all were registered.
int GDvrml_register();

// The output object's methods.
int GDvrml_output_create(OMobj_id output, int event_mask, int seq);
int GDvrml_output_update(OMobj_id output, int event_mask, int seq);
int GDvrml_output_delete(OMobj_id output, int event_mask, int seq);

// View operations.
int GDvrml_view_available(GDrender_view* view);
int GDvrml_view_create(GDrender_view* view);
int GDvrml_view_clear(GDrender_view* view);
int GDvrml_view_swap1(GDrender_view* view);
int GDvrml_view_delete(GDrender_view* view);
int GDvrml_view_nothing(GDrender_view* view);
int GDvrml_view_no_image(GDrender_view* view, GDimage* image);

// State operations of the renderer's own.
int GDvrml_state_create(GDrender_view* view);
int GDvrml_state_delete(GDrender_view* view);
int GDvrml_set_camera_attrs(GDrender_view* view, GDcamera* camera);
int GDvrml_set_lights(GDrender_view* view);
int GDvrml_set_www_anchor(GDrender_view* view, const char* url, const char* label);
int GDvrml_set_texture(GDrender_view* view, GDtexture* texture, const float* matrix);

// Primitive operations.
int GDvrml_points3d(GDgeom* geom, GDstate* state);
int GDvrml_lines3d(GDgeom* geom, GDstate* state);
int GDvrml_polyline3d(GDgeom* geom, GDstate* state);
int GDvrml_polytri3d(GDgeom* geom, GDstate* state);
int GDvrml_tris3d(GDgeom* geom, GDstate* state);
int GDvrml_quads3d(GDgeom* geom, GDstate* state);
int GDvrml_spheres3d(GDgeom* geom, GDstate* state);
int GDvrml_text3d(GDgeom* geom, GDstate* state);
int GDvrml_dummy(GDgeom* geom, GDstate* state);

// The process's writer (null while no world is open) and the state of its file: -1 no file,
// 0 started (lights and viewpoint go in), 1 after the first 3D camera (objects go in).
VrmlProto* GDvrml_writer();
int GDvrml_camera_count();

// ---- the pieces the primitives are made of ----

// An object's name as a VRML node name: letters, digits and "_" kept, anything else "_", a
// leading digit preceded by "_", with the suffix; at most 128 characters together.
std::string GDvrml_node_name(const char* name, const char* suffix = "");
// The material of the state's surface mode (background, unlit or lit).
VrmlMaterial GDvrml_material(const GDstate* state);
// Translation, scale per axis and rotation of a matrix (16 floats, row vectors).
VrmlTransform GDvrml_decompose_matrix(const float m[16]);
// An X font name ("-foundry-family-weight-slant-...-size-...") as a VRML family, style and
// size → 0 when mapped, 1 when the defaults ("SERIF", "PLAIN", 12) stand.
int GDvrml_map_font(const char* font, UtString* family, UtString* style, int* size);
