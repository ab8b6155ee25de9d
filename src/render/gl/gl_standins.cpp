// Stand-ins while the renderer's parts are written: each section goes when its part lands.
#include <cstdlib>
#include <cstring>

#include "src/render/gl/gl_internal.h"

// ==== section B: start-up, views, state, frames ====
// The primitive entry points of gl_prims.cpp, which the registration tables name: delete these
// with this block when gl_prims.cpp lands.
int GDgl_points(GDgeom*, GDstate*) { return 1; }
int GDgl_lines(GDgeom*, GDstate*) { return 1; }
int GDgl_polyline(GDgeom*, GDstate*) { return 1; }
int GDgl_polytri(GDgeom*, GDstate*) { return 1; }
int GDgl_tris(GDgeom*, GDstate*) { return 1; }
int GDgl_quads(GDgeom*, GDstate*) { return 1; }
int GDgl_polygons(GDgeom*, GDstate*) { return 1; }
int GDgl_image(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_points(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_lines(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_polyline(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_text(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_polytri(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_tris(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_quads(GDgeom*, GDstate*) { return 1; }
int GDgl_2d_polygons(GDgeom*, GDstate*) { return 1; }
// ==== end section B ====

// ==== section F: illuminated polylines ====
int GDgl_iline_register_funcs() { return 1; }
// ==== end section F ====
