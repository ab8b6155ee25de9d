// Stand-ins for routines whose area is not written yet; each area deletes its section when it
// lands, and the file goes once every section is gone.
#include "src/gd/gd_services.h"
#include "src/render/sw/sw_internal.h"

// ---- view lifecycle and state (sw_view.cpp, sw_state.cpp, sw_fb.cpp) ----
int GDsw_register_funcs() { return 1; }
// Returns 0 and leaves the view as it was, whatever width and height are passed.
int GDsw_update_3dbufs(GDview* view, int width, int height) { return {}; }
void* GDsw_resize_ipixmap(GDview* view, int a, int b, int c) { return {}; }
void GDsw_blit_image(GDview* view, const uint8_t* pixels, int x, int y, int width, int height) {}
// The result is null, so there is no buffer for the caller to read or free.
uint8_t* ConvertImageToColors(int width, int height, RSbitmap* bitmap, const RSpalette* palette) { return {}; }
int GDsw_display_bytes_per_pixel(const GDview* view) { return {}; }
RSdc* GDsw_target_dc(const GDstate* state) { return {}; }
RSdc* GDsw_window_dc(const GDview* view) { return {}; }
void GDsw_collect_dir_lights(GDstate* state) {}
void GDsw_specular_table(GDstate* state) {}
// light_nodes() zeroes out before this call, passes a null base when the record has no vertex
// colours, and sets per_facet to 0. With nothing written here the node colours stay 0. It runs on
// pool threads, where state is the thread's own copy.
void GDsw_light_vertices(GDstate* state, int count, const float* normals, float* out, const float* base, int per_facet) {}
void GDsw_light_facets(GDstate* state, int count, const float* normals, float* out, const float* base) {}
// light_nodes() calls this when state->depth_cue is set, after projecting the points, and copies
// in to out beforehand. Entries left unwritten therefore keep their lit colour.
void GDsw_depth_cue(GDstate* state, int count, const GDswPoint* points, const float* in, float* out, int strip_corners) {}
void GDsw_fb_to_display(GDview* view, const uint32_t* frame, int width, int height, uint8_t* bits, int row_length) {}
void GDsw_fb_error_diffuse(PALvirt* palette, const uint32_t* frame, int width, int height, uint8_t* bits, int row_length) {}
void GDsw_cube_tables(int n) {}

// ---- drawing services (sw_dc.cpp) ----
uint32_t GDsw_colour_ref(GDstate* state, const float* colour) { return {}; }
void GDsw_sync_dc_attrs(GDstate* state) {}
void GDsw_dc_lines(GDstate* state, int npoints, const int16_t* points, const float* seg_colors, const float* vert_colors) {}
void GDsw_dc_polyline(GDstate* state, int npoints, const int16_t* points, const float* first, const float* second, int flag) {}
void GDsw_dc_polygon(GDstate* state, int npoints, const int16_t* points, const float* fill, const float* second) {}
void GDsw_average_colour(const float* colours, float* result, int n) {}
void GDsw_ndc_to_pixels_3d(int count, const float* xyz, int16_t* out, int x0, int y0, int w, int h) {}
// The codes and both flags keep whatever the caller put in them, so a caller that reads them
// afterwards has to set them first.
void GDsw_clip_codes_2d(GDstate* state, int count, const float* xy, uint16_t* codes, int* all_outside, int* all_inside) {}
void GDsw_clip_codes_2d_points(GDstate* state, int count, const float* xy, uint16_t* codes, int* all_outside, int* all_inside) {}
void GDsw_dc_points(GDstate* state, int count, const int16_t* points, const float* cell_colours, const float* vertex_colours) {}
void GDsw_dc_points_clipped(GDstate* state, int count, const int16_t* points, const float* cell_colours, const float* vertex_colours, const uint16_t* codes) {}
void GDsw_dc_lines_clipped(GDstate* state, int count, const float* xy, const float* segment_colours, const float* vertex_colours, const uint16_t* codes) {}
void GDsw_dc_polyline_clipped(GDstate* state, int count, const float* xy, const float* polyline_colours, const float* vertex_colours, int binding, const uint16_t* codes) {}
void GDsw_dc_clip_line(GDstate* state, const float* xy) {}
void GDsw_dc_rects(GDstate* state, int count, const int16_t* corners, const float* colours) {}
void GDsw_dc_rect_outlines(GDstate* state, int count, const int16_t* corners, const float* colours) {}
void GDsw_dc_tris(GDstate* state, int count, const int16_t* points, const float* facet_colours, const float* vertex_colours) {}
void GDsw_dc_tris_clipped(GDstate* state, int count, const int16_t* points, const float* facet_colours, const float* vertex_colours, const uint16_t* codes) {}

// ---- text (sw_text.cpp) ----
int GDsw_text(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_text(GDgeom* geom, GDstate* state) { return {}; }
void GDsw_set_dc_font(GDstate* state, RSdc* dc) {}
// Returns a null pointer, which a caller has to test before reading extents through it.
int* GDsw_text_extents(GDstate* state, const char* text, int mode, const float* position, const float* color, int align_horiz, int align_vert, int attributes, const float* offset, int flag) { return {}; }
// Returns null and leaves bits, the insets, width and height untouched; test the result before
// using them.
GDswTextBitmap* GDsw_text_bitmap(GDstate* state, const char* text, int kind, int attributes, int align_h, int align_v, int make_bitmap, uint8_t** bits, int* x_inset, int* y_inset, int* width, int* height) { return {}; }
// Releases neither pointer. The null that GDsw_text_bitmap() returns leaves nothing to release.
void GDsw_text_bitmap_free(GDswTextBitmap* info, uint8_t* bits) {}

// ---- rasteriser, batches and spheres (sw_batch.cpp, sw_raster.cpp, sw_sphere.cpp) ----
int GDsw_clip_codes_3d(GDstate* state, int count, const float* hverts, uint32_t* masks, uint32_t* or_mask) { return {}; }
// transform() picks this over GDsw_clip_codes_3d() for point and needle batches. The result of 0
// is handled the same way, so these batches count as inside too.
int GDsw_clip_codes_points(GDstate* state, int count, const float* hverts, uint32_t* masks, uint32_t* or_mask) { return {}; }
GDswPoint GDsw_project_vertex(const float* hvert, int width, int height, float depth_offset) { return {}; }
void GDsw_project_vertices(int count, const float* hverts, GDswPoint* out, int width, int height, float depth_offset) {}
// GDsw_spheres() passes radii with negative and missing values already turned to 0, the unit
// directions of columns 0 and 2 of the composite matrix, and room in out for two floats per
// sphere.
void GDsw_sphere_radii(int count, const float* radii, const float* x_axis, const float* z_axis, const float* centres, const float* hcentres, const float* composite, float* out) {}
// Takes the extents from GDsw_sphere_radii(), so it has to follow that call; the sizes then go to
// GDsw_draw_spheres() or GDsw_clip_spheres().
void GDsw_radii_to_pixels(int count, const float* radii, GDswSphereSize* out, int width) {}
// Three values per colour in and out. light_nodes() calls it after any depth cue, since the result
// is what the node table stores.
void GDsw_colours_to_bytes(int count, const float* colours, int32_t* out) {}
// count is the number of vertices, not facets: a strip of 5 vertices has 3 facets, so out has room
// for 9 floats. The caller allocates and frees out.
void GDsw_strip_facet_colours(int count, const float* vertex_colours, float* out) {}
// One float per facet, count - 2 in all; 5 vertices give 3 values.
void GDsw_strip_facet_transparency(int count, const float* alphas, float* out) {}
// The arrays already start at the batch's first vertex, and the optional ones may be null. While
// triangles are gathered, draw_strip_gathered() clears sink.refused before this call and keeps the
// batch for a later draw if it comes back set. An empty body leaves it clear, so the batch counts
// as taken and adds no triangles.
void GDsw_draw_strip(GDstate* state, int count, const float* verts, const float* hverts, const float* normals, const float* facet_colours, const float* vertex_colours, const float* facet_alphas, const float* vertex_alphas, const float* tex2, const float* tex3, int orientation) {}
// step is 2 for disjoint segments and 1 for a polyline, whose batches share a vertex: 40 vertices
// go as 0 to 31, then 31 to 39. Needles pass step 2 and segment_mode 1, with one segment colour
// per point and no vertex colours.
void GDsw_draw_lines(GDstate* state, int count, const float* verts, const float* hverts, const float* segment_colours, const float* vertex_colours, int step, int segment_mode) {}
// colours is null when the points are highlighted; GDsw_points() has then put the highlight colour
// in state->color for the length of the call.
void GDsw_draw_points(GDstate* state, int count, const float* verts, const float* hverts, const float* colours) {}
void GDsw_zline(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca, const int32_t* cb) {}
void GDsw_ztri_flat(GDstate* state, const int* order, const GDswPoint* points, const int32_t* colours, int colour_index, int blend, float transparency) {}
void GDsw_ztri_smooth(GDstate* state, const int* order, const GDswPoint* points, const int32_t* colours, const float* tex, const float* alphas, int blend, float transparency) {}
void GDsw_draw_spheres(GDstate* state, int count, const float* hcentres, const GDswSphereSize* sizes, const float* colours) {}
// Reached when some sphere centre has a clip bit set but no single plane has the whole batch
// beyond it. sizes and colours run parallel to hcentres.
void GDsw_clip_spheres(GDstate* state, int count, const float* hcentres, const GDswSphereSize* sizes, const float* colours, const uint32_t* masks, int nmasks) {}

// ---- primitives and clipping (sw_prims.cpp, sw_prims_2d.cpp, sw_clip.cpp) ----
int GDsw_points(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_lines(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_polyline(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_polytri(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_spheres(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_points(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_lines(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_polyline(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_polylines(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_polytri(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_2d_polygons(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_geom_init(GDgeom* geom, GDstate* state) { return {}; }
void GDsw_geom_free(GDgeom* geom) {}
int GDsw_geom_build(GDobject* object, GDgeom* geom, GDstate* state) { return {}; }
void GDsw_clip_points(GDstate* state, int count, const float* verts, const float* hverts, const float* colours, const uint32_t* masks, int nmasks) {}
// step and segment_mode mean what they do for GDsw_draw_lines(); masks hold one bit per vertex of
// this batch, counted from its first vertex.
void GDsw_clip_lines(GDstate* state, int count, const float* verts, const float* hverts, const float* segment_colours, const float* vertex_colours, int step, const uint32_t* masks, int nmasks, int segment_mode) {}
// In a banded draw, state is the band's own copy, limited to its rows by band_lo and band_hi, and
// the same batch may be passed once by each band it reaches.
void GDsw_clip_strip(GDstate* state, int count, const float* verts, const float* hverts, const float* normals, const float* facet_colours, const float* vertex_colours, const float* facet_alphas, const float* vertex_alphas, const float* tex2, const float* tex3, const uint32_t* masks, int nmasks, int orientation) {}

// ---- transparency (sw_transp.cpp, sw_transp_collect.cpp) ----
int GDsw_view_transp_pass(GDview* view) { return {}; }
int GDsw_view_transp_sort(GDview* view) { return {}; }
void GDsw_collect_flat_strip(GDstate* state, int count, const float* hverts, const float* facet_colours, const float* facet_transparencies, int orientation) {}
int GDsw_collect_smooth_strip(GDstate* state, int count, const float* hverts, int corner_colours, const float* colours, const float* opacities, int orientation) { return {}; }
int GDsw_transp_add(GDstate* state, const GDswTranspTri* record) { return {}; }
void GDsw_draw_transp_tri(GDstate* state, const GDswTranspTri* record) {}

// ---- images (sw_image*.cpp) ----
int GDsw_image(GDgeom* geom, GDstate* state) { return {}; }
int GDsw_image_tiled(GDgeom* geom, GDstate* state) { return {}; }
// buffer and stride are left as the caller set them, and the result is 0.
int GDsw_image_get_buffer(GDview* view, int width, int height, uint8_t** buffer, int* stride) { return {}; }
// None of the output pointers is written, so the buffer, position and ranges keep the caller's
// values.
int GDsw_image_scale(GDstate* state, const void* data, uint8_t** buffer, int* stride, int veclen, int dtype, int sw, int dw, int sh, int dh, int* x, int* y, int* x0, int* x1, int* y0, int* y1, int* flag) { return {}; }
int GDsw_image_rotate(GDstate* state, const void* data, uint8_t** buffer, int* stride, int veclen, int dtype, int sw, int dw, int sh, int dh, int* x, int* y, int* x0, int* x1, int* y0, int* y1, float angle, int16_t** scans, int* flag) { return {}; }
void GDsw_dither_image(GDstate* state, const uint8_t* argb, int width, int height, uint8_t* out, int technique, int out_stride, int in_stride, int src_x, int src_y, int dst_x, int dst_y, int phase_x, int phase_y, const int16_t* scans) {}
void GDsw_dither_image_scalar_rw(GDstate* state, int dtype, const void* data, int width, int height, uint8_t* out, int technique, int out_stride, int in_stride, int src_x, int src_y, int dst_x, int dst_y, int phase_x, int phase_y, const int16_t* scans) {}
// Returns 0 with table unset; a caller should not read through it on that result.
int GDsw_dither_byte_table(GDstate* state, const uint8_t** table) { return {}; }
int GDsw_dither_image_short(GDstate* state, const uint8_t** table) { return {}; }
// base, last, minimum and scale are unchanged when this returns 0.
int GDsw_dither_ramp_params(GDstate* state, int* base, int* last, double* minimum, float* scale) { return {}; }
