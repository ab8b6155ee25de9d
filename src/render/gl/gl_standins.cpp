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

// ==== section C: textures, entry points, caching, geometry block, direct cells ====
void OGLbegin(GDgeom*, GDstate*, int, int) {}
void OGLend(GDgeom*, GDstate*, int) {}
void OGLcache_check(GDgeom*, GDstate*) {}
int OGLcolour_index(const GDgeom*, const GDstate*, int) { return 0; }
int OGLdepth_level(const GDgeom*, const GDstate* s, int, int) { return s ? s->jitter : 0; }
OGLdepth_bracket::OGLdepth_bracket(GDstate* s, int) : s_(s), pushed_(false) {}
OGLdepth_bracket::~OGLdepth_bracket() {}
float OGLnormalize(float v[3]) { (void)v; return 0; }
void OGLperp_pair(const float*, float, float*, float*) {}
int GDgl_set_texture(GDview* view, GDtexture* t, const float* m) { return GDstate_set_texture(view, t, m); }
int GDgl_geom_init(GDgeom*, GDstate*) { return 1; }
int GDgl_geom_build(GDobject*, GDgeom*, GDstate*) { return 1; }
void GDgl_geom_free(GDgeom*) {}
void OGLvertex_array_cells(const float*, const float*, GDgeom*, GDstate*, int) {}
void OGL_draw_tris_and_quads(GDgeom*, GDstate*, int) {}
// ==== end section C ====

// ==== section D: strips, polygons, spheres, points, lines, ribbons, glyphs ====
void OGLdraw_polytri(GDgeom*, GDstate*) {}
void OGLdraw_polygons(GDgeom*, GDstate*) {}
int GDgl_spheres(GDgeom*, GDstate*) { return 1; }
void OGLdraw_spheres(GDgeom*, GDstate*, int, int) {}
void OGLdraw_points(GDgeom*, GDstate*) {}
void OGLdraw_lines(GDgeom*, GDstate*) {}
void OGLdraw_glyphs(GDgeom*, GDstate*, int, int, int) {}
// ==== end section D ====

// ==== section E: volumes, text, images ====
int GDgl_volume(GDgeom*, GDstate*) { return 1; }
int GDgl_text(GDgeom*, GDstate*) { return 1; }
void OGLtext_body(GDgeom*, GDstate*) {}
void OGLfree_text_cache(GDglCache*) {}
void OGLdraw_image(GDgeom*, GDstate*) {}
// ==== end section E ====

// ==== section F: illuminated polylines ====
int GDgl_iline_register_funcs() { return 1; }
// ==== end section F ====
