// The software renderer's own declarations: its record of a render state (GDswState), the
// shared small types, and every routine one of its parts calls in another. Each .cpp file of the
// renderer owns the routines of one area (view lifecycle and state, drawing services and text,
// rasteriser, primitives and clipping, transparency, images, ray caster).
//
// Buffers (per view, W x H):
// - frame buffer: 32-bit pixels, rows from the top, pixel (x, y) at y * W + x; blue in bits 24
//   to 31, green 16 to 23, red 8 to 15, bits 0 to 7 zero (bytes in memory: alpha, red, green,
//   blue);
// - depth buffer: unsigned 16-bit, same order; 0 is the farthest depth and the cleared value, a
//   larger value is nearer, projected depths run from 0 to 65534; a fragment passes when its
//   depth is greater than or equal to the stored one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raster/raster.h"
#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_register.h"

struct GDrender_view;
struct GDgeom;
struct GDobject;
struct GDimage;
struct PALvirt;
struct GDimage_place;
struct GDswImageSource;
struct GDswTriSink;
struct GDswGather;

// ---- shared small types ----

// Vertices per batch: a batch's clip codes fit one 32-bit mask per plane.
constexpr int GD_SW_BATCH = 32;
// Six view-volume planes and up to sixteen user clip planes.
constexpr int GD_SW_MAX_MASKS = 6 + 16;

// A vertex projected to the drawing area: x in 0..W and y in 0..H are pixel-corner coordinates,
// z the depth in 0..65534 with the depth offset folded in. Lines, points, spheres and text take
// whole pixels; triangles take fine points (GDsw_project_fine_vertices), whose x and y count
// 1/GD_SW_SUB of a pixel, so that a corner that falls on another triangle's edge stays on it and
// no pixel centre between the two is left uncovered.
struct GDswPoint {
    int32_t x;
    int32_t y;
    int32_t z;
};

// The depth buffer holds depth levels (0..65535, nearer higher) times 256. Triangles store their
// depth to 1/256 of a level, so that two surfaces meeting along an edge (a face inside a solid
// and its outside, where bands or cut pieces meet) are told apart right beside it instead of
// tying and showing the inner face through the outer one. Lines, points, spheres, text and
// volumes work in whole levels: they store the bottom of their level and pass where the top of
// it is not farther than what is stored, as against a buffer of whole levels.
constexpr uint32_t GD_SW_DEPTH_MAX = 65535u * 256u + 255u;
inline uint32_t GDsw_level_stored(uint32_t level) {
    return level << 8;
}
inline bool GDsw_level_passes(uint32_t level, uint32_t stored) {
    return (level << 8) + 255u >= stored;
}
inline uint32_t GDsw_level_of(uint32_t stored) {
    return stored >> 8;
}

// Steps of a fine point per pixel.
constexpr int GD_SW_SUB_BITS = 8;
constexpr int GD_SW_SUB = 1 << GD_SW_SUB_BITS;
// The first row whose pixel centre lies on or below the fine y (a triangle's rows run from its
// top corner down to, not including, its bottom one).
inline int64_t GDsw_row_from(int64_t y) {
    return (y + GD_SW_SUB / 2 - 1) >> GD_SW_SUB_BITS;
}

// A sphere's screen size: radius in pixels and depth per pixel of radius.
struct GDswSphereSize {
    int32_t radius;
    int32_t depth_step;
};

// One collected transparent triangle, in normalised device coordinates.
struct GDswTranspTri {
    double plane_d;
    float normal[3];
    float corner[3][4];  // x/w, y/w, z/w, 1
    float colour[3][3];
    float alpha[3];
    int32_t kind;  // 0 flat, 1 smooth with one transparency, 2 smooth with opacities per vertex
    float xmin, xmax, ymin, ymax, zmin, zmax;
    int64_t mark;
    int64_t sequence;
};

// What the renderer keeps of the current camera (its camera set-up service fills it). The tag
// marks a render state's record as this renderer's.
constexpr uint32_t GD_SW_CAMERA_TAG = 0x53574331u;

struct GDsw_camera_block {
    uint32_t tag;           // GD_SW_CAMERA_TAG in this renderer's record
    float rotation[4][4];   // the camera transform, orthonormalised and transposed
    float view_dir[3];      // unit vector towards the viewer, for specular half vectors
};

// The rasteriser takes no cell normals (flat facets are lit by the means of their vertex
// normals, else by their own), and one colour per facet is the mean of its vertex colours
// before the record's cell colours.
inline constexpr GDbinding_rules kGDsw_binding_rules{false, false};

// The renderer's record of a render state (GDstate::priv), zeroed at creation.
struct GDswState {
    GDsw_camera_block camera;

    // Frame, depth and accelerate buffers (depth as GDswDepth describes it).
    int fb_count;  // W x H the frame and depth buffers hold; 0 none
    uint32_t* frame;
    uint32_t* depth;
    int converted;  // the frame is in the back-buffer bitmap for this redraw
    int accel_count;
    uint32_t* accel_frame;
    uint32_t* accel_depth;

    // The drawing surface: the back-buffer bitmap (display depth, rows bottom-up, width padded
    // to 4 pixels), the memory context that holds it while 2D content is drawn into a back
    // buffer, the context primitives draw into, fonts and the image scratch buffer.
    int back_count;  // padded width x height of the back bitmap; 0 none
    RSbitmap* back_bitmap;
    uint8_t* back_bits;
    RSdc* draw_dc;  // the window's context or mem_dc
    RSdc* mem_dc;
    int mem_dc_count;  // W x H mem_dc was set up for; 0 none
    RSbitmap* mem_dc_prev;
    RSfont* stock_font;
    RSfont* cur_font;
    char* font_name;  // the name cur_font was made from; null none
    uint8_t* image_buf;
    size_t image_buf_size;

    // Lighting.
    float ambient[3];
    float spec_exponent;
    float spec_table[256];
    int ndir_lights;
    GDstate_light* dir_lights[GD_STATE_LIGHTS];
    // Normals go to the world through the transpose of the inverse of the object matrix; it is
    // made again only when the object matrix differs from the one it was made for.
    int normal_ready;
    float normal_key[4][4];
    float normal_matrix[4][4];

    // Transparent triangles collected between the transparent pass and the sort.
    int collecting;
    GDswTranspTri* transp;
    int64_t ntransp;
    int64_t transp_cap;

    // The rows [band_lo, band_hi) of the frame a banded copy of this record draws into (a
    // record drawn on several threads, each thread its own rows); band_hi 0: every row. A
    // triangle that crosses the band's edge is walked whole, its rows outside only counted, so
    // each pixel comes out as when the triangle is drawn on one thread.
    int band_lo;
    int band_hi;

    // Set while the triangles of a record's batches are gathered for its bands (a record
    // drawn on several threads): the lit strip path hands its set-up triangles there instead of
    // drawing them.
    GDswTriSink* sink;
    // The memory of that gathering, kept from one redraw to the next (GDsw_free_gather).
    GDswGather* gather;
};

// Frees the record's gathering memory (a record being deleted).
void GDsw_free_gather(GDswState* sw);

// A triangle of the lit strip path set up and waiting to be drawn: its corners in top, middle,
// bottom order (GDsw_tri_order), as fine points, with their colour bytes; or, with `batch` set,
// the place of a batch the clipper draws when its turn comes (index in x[0], the first and last
// rows it may reach in y[0] and y[2]).
struct GDswSetupTri {
    int32_t x[3], y[3], z[3];
    uint8_t colour[9];
    uint8_t batch;
};

// Where the set-up triangles of a gathering go, in drawing order; `refused` when the batch
// took a path that cannot be gathered (it is then drawn whole in every band it reaches).
struct GDswTriSink {
    std::vector<GDswSetupTri>* tris;
    bool refused;
};

// Hands the triangles of a projected lit strip batch (n points, three colour bytes per point) to
// the gathering as the lit strip path would draw them.
void GDsw_gather_plain(GDstate* state, int count, const GDswPoint* points, const int32_t* colours,
                       int orientation, GDswTriSink* sink);

// A vertex name's projected, lit point as the lit strip path makes it for every vertex of that
// name, and the clip planes it lies beyond; what a gathering reads of a name at a time, side by
// side (two to a cache line).
struct GDswNamedPoint {
    GDswPoint point;
    int32_t colour[3];  // bytes
    uint32_t beyond;    // bit p: beyond clip plane p
    uint32_t spare;
};

// GDsw_gather_plain for a batch whose point k is table[names[k]] (every name below the table's
// length): the same triangles in the same order. A triangle that names a point twice has no
// area and is passed over unlooked at; a strip per cell names its cells' corners twice or
// thrice to join them, so that five of its six triangles are such.
void GDsw_gather_named(GDstate* state, int count, const int64_t* names,
                       const GDswNamedPoint* table, int orientation, GDswTriSink* sink);

// Draws a set-up triangle into the rows [band_lo, band_hi) of the frame and depth buffers
// (W x H) as the lit strip path draws it.
void GDsw_draw_setup_tri(uint32_t* frame, uint32_t* depth, int W, int H, const GDswSetupTri& t,
                         int band_lo, int band_hi);

// The renderer's record of a state, or null (no state, or another renderer's record).
GDswState* GDsw_priv(const GDstate* state);
// The renderer's part of a camera set-up (a service of its record): the camera rotation and
// the direction towards the viewer, in its record of the view's state.
void GDsw_camera_setup(GDrender_view* view, GDcamera* camera);
// The renderer's record, filled once.
const GDrenderer& GDsw_renderer();

// ---- view lifecycle and state (sw_view.cpp, sw_state.cpp, sw_fb.cpp) ----

// View operations (the 19 of the view table; the transparent pass and sort are below).
int GDsw_view_available(GDrender_view* view);
int GDsw_view_create(GDrender_view* view);
int GDsw_view_clear(GDrender_view* view);
int GDsw_view_swap1(GDrender_view* view);
int GDsw_view_swap2(GDrender_view* view);
int GDsw_view_refresh(GDrender_view* view);
int GDsw_view_accel(GDrender_view* view);
int GDsw_view_resize(GDrender_view* view);
int GDsw_view_delete(GDrender_view* view);
int GDsw_view_get_buffers(GDrender_view* view);
int GDsw_view_get_image(GDrender_view* view, GDimage* image);
int GDsw_view_put_image(GDrender_view* view, GDimage* image);
int GDsw_view_image_pass(GDrender_view* view);
int GDsw_view_accel2d(GDrender_view* view);
int GDsw_view_set_video_mode(GDrender_view* view);
int GDsw_view_set_left_eye(GDrender_view* view);
int GDsw_view_set_right_eye(GDrender_view* view);
// State operations of the renderer's own.
int GDsw_state_create(GDrender_view* view);
int GDsw_state_delete(GDrender_view* view);
int GDsw_state_init(GDrender_view* view);
int GDsw_set_lights(GDrender_view* view);
// Steps of a redraw.
void GDsw_clear_3dbufs(GDrender_view* view);
void GDsw_clear_2d(GDrender_view* view);
void GDsw_select_draw_dc(GDrender_view* view, int width, int height);
void GDsw_make_back_bitmap(GDrender_view* view, int width, int height);
void GDsw_copy_to_window(GDrender_view* view);

int GDsw_update_3dbufs(GDrender_view* view, int width, int height);
// True when a drawing area of width x height pixels is too large for the view's buffers (or
// empty); a size too large is reported once for the view.
bool GDsw_refuse_size(GDrender_view* view, int width, int height);
void* GDsw_resize_ipixmap(GDrender_view* view, int a, int b, int c);
// Draws w x h display pixels (palette indices or blue, green, red bytes; rows padded to 4
// pixels, bottom-up) at x, y of the state's drawing context.
void GDsw_blit_image(GDrender_view* view, const uint8_t* pixels, int x, int y, int width,
                     int height);
uint8_t* ConvertImageToColors(int width, int height, RSbitmap* bitmap, const RSpalette* palette);
// The display's bytes per pixel of the view's palette information (1, or 4 for true colour),
// 0 without one.
int GDsw_display_bytes_per_pixel(const GDrender_view* view);
// The context 2D drawing goes to: the window's when the state's drawable is 1, else draw_dc.
RSdc* GDsw_target_dc(const GDstate* state);
RSdc* GDsw_window_dc(const GDrender_view* view);

void GDsw_collect_dir_lights(GDstate* state);
void GDsw_specular_table(GDstate* state);
void GDsw_light_vertices(GDstate* state, int count, const float* normals, float* out,
                         const float* base, int per_facet);
void GDsw_light_facets(GDstate* state, int count, const float* normals, float* out,
                       const float* base);
void GDsw_depth_cue(GDstate* state, int count, const GDswPoint* points, const float* in,
                    float* out, int strip_corners);

// Pictures of this many pixels on are taken to the display bitmap and copied to the window in
// bands of kFbBandRows rows on the pool; smaller ones on the calling thread.
constexpr int64_t kFbBandedFrom = int64_t{1} << 16;
constexpr int64_t kFbBandRows = 16;

void GDsw_fb_to_display(GDrender_view* view, const uint32_t* frame, int width, int height,
                        uint8_t* bits, int row_length);
void GDsw_fb_error_diffuse(PALvirt* palette, const uint32_t* frame, int width, int height,
                           uint8_t* bits, int row_length);
void GDsw_cube_tables(int n);

// ---- drawing services (sw_dc.cpp) ----

uint32_t GDsw_colour_ref(GDstate* state, const float* colour);
void GDsw_sync_dc_attrs(GDstate* state);
void GDsw_average_colour(const float* colours, float* result, int n);
void GDsw_ndc_to_pixels_3d(int count, const float* xyz, int16_t* out, int x0, int y0, int w,
                           int h);
void GDsw_clip_codes_2d(GDstate* state, int count, const float* xy, uint16_t* codes,
                        int* all_outside, int* all_inside);
void GDsw_clip_codes_2d_points(GDstate* state, int count, const float* xy, uint16_t* codes,
                               int* all_outside, int* all_inside);
void GDsw_dc_points(GDstate* state, int count, const int16_t* points, const float* cell_colours,
                    const float* vertex_colours);
void GDsw_dc_points_clipped(GDstate* state, int count, const int16_t* points,
                            const float* cell_colours, const float* vertex_colours,
                            const uint16_t* codes);
// The drawing services of the renderer's record (the scene core and the interaction code draw
// on a view's surface with them).
void GDsw_dc_lines(GDstate* state, int npoints, const int16_t* points, const float* seg_colors,
                   const float* vert_colors);
void GDsw_dc_polyline(GDstate* state, int npoints, const int16_t* points, const float* first,
                      const float* second, int flag);
void GDsw_dc_polygon(GDstate* state, int npoints, const int16_t* points, const float* fill,
                     const float* second);
void GDsw_dc_lines_clipped(GDstate* state, int count, const float* xy,
                           const float* segment_colours, const float* vertex_colours,
                           const uint16_t* codes);
void GDsw_dc_polyline_clipped(GDstate* state, int count, const float* xy,
                              const float* polyline_colours, const float* vertex_colours,
                              int binding, const uint16_t* codes);
void GDsw_dc_clip_line(GDstate* state, const float* xy);
void GDsw_dc_rects(GDstate* state, int count, const int16_t* corners, const float* colours);
void GDsw_dc_rect_outlines(GDstate* state, int count, const int16_t* corners,
                           const float* colours);
void GDsw_dc_tris(GDstate* state, int count, const int16_t* points, const float* facet_colours,
                  const float* vertex_colours);
void GDsw_dc_tris_clipped(GDstate* state, int count, const int16_t* points,
                          const float* facet_colours, const float* vertex_colours,
                          const uint16_t* codes);

// ---- text (sw_text.cpp) ----

int GDsw_text(GDgeom* geom, GDstate* state);
int GDsw_2d_text(GDgeom* geom, GDstate* state);
void GDsw_set_dc_font(GDstate* state, RSdc* dc);
// A 1-bit text bitmap: the bitmap (rows bottom-up, a clear bit is text) and its size.
struct RStextBitmap;
RStextBitmap* GDsw_text_bitmap(GDstate* state, const char* text, int kind, int attributes,
                               int align_h, int align_v, int make_bitmap, uint8_t** bits,
                               int* x_inset, int* y_inset, int* width, int* height);
void GDsw_text_bitmap_free(RStextBitmap* info, uint8_t* bits);
// A heap rectangle (x, y, width, height in pixels) of the text as drawn, which the caller frees,
// or null (a service of the renderer's record: the text pick measures with it).
int* GDsw_text_extents(GDstate* state, const char* text, int mode, const float* position,
                       const float* color, int align_horiz, int align_vert, int attributes,
                       const float* offset, int flag);

// ---- rasteriser, batches and spheres (sw_batch.cpp, sw_raster.cpp, sw_sphere.cpp) ----

int GDsw_clip_codes_3d(GDstate* state, int count, const float* hverts, uint32_t* masks,
                       uint32_t* or_mask);  // → the number of masks (6 + user planes)
int GDsw_clip_codes_points(GDstate* state, int count, const float* hverts, uint32_t* masks,
                           uint32_t* or_mask);
GDswPoint GDsw_project_vertex(const float* hvert, int width, int height, float depth_offset);
void GDsw_project_vertices(int count, const float* hverts, GDswPoint* out, int width, int height,
                           float depth_offset);
// The same vertices as fine points, for triangles.
void GDsw_project_fine_vertices(int count, const float* hverts, GDswPoint* out, int width,
                                int height, float depth_offset);
void GDsw_sphere_radii(int count, const float* radii, const float* x_axis, const float* z_axis,
                       const float* centres, const float* hcentres, const float* composite,
                       float* out);
void GDsw_radii_to_pixels(int count, const float* radii, GDswSphereSize* out, int width);
void GDsw_colours_to_bytes(int count, const float* colours, int32_t* out);
void GDsw_strip_facet_colours(int count, const float* vertex_colours, float* out);
void GDsw_strip_facet_transparency(int count, const float* alphas, float* out);

void GDsw_draw_strip(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* normals, const float* facet_colours, const float* vertex_colours,
                     const float* facet_alphas, const float* vertex_alphas, const float* tex2,
                     const float* tex3, int orientation);
// The highlight colour of a record's lines and points under the state, from the scene core's
// binding of edges (gd_binding.h): lines whether they take the first highlight colour, points
// the offset of theirs in the state's highlight colours or -1 for their own colours.
bool GDsw_line_highlight(const GDgeom* geom, const GDstate* state);
int GDsw_point_highlight(const GDgeom* geom, const GDstate* state);
void GDsw_draw_lines(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* segment_colours, const float* vertex_colours, int step,
                     int segment_mode);
void GDsw_draw_points(GDstate* state, int count, const float* verts, const float* hverts,
                      const float* colours);
void GDsw_zline(GDstate* state, const GDswPoint* a, const GDswPoint* b, const int32_t* ca,
                const int32_t* cb);
void GDsw_ztri_flat(GDstate* state, const int* order, const GDswPoint* points,
                    const int32_t* colours, int colour_index, int blend, float transparency);
void GDsw_ztri_smooth(GDstate* state, const int* order, const GDswPoint* points,
                      const int32_t* colours, const float* tex, const float* alphas, int blend,
                      float transparency);
// A vertex where it falls on the drawing area, before it is held to the grid of a GDswPoint:
// x, y pixel-corner coordinates, z the depth with the depth offset folded in.
struct GDswExactPoint {
    double x, y, z;
};
GDswExactPoint GDsw_project_exact(const float* hvert, int width, int height, float depth_offset);
// A transparent triangle blended into the pixels whose centres it covers, its corners taken
// where they fall (exact) for the coverage and the colours, and as fine points (held, as the
// opaque triangles take them) for the depth: colours three per corner when smooth (else the
// first three for all), alphas per corner or null (then the transparency for all). Untextured.
void GDsw_ztri_blend(GDstate* state, const GDswPoint* held, const GDswExactPoint* exact,
                     const int32_t* colours, int smooth, const float* alphas,
                     float transparency);
void GDsw_draw_spheres(GDstate* state, int count, const float* hcentres,
                       const GDswSphereSize* sizes, const float* colours);
void GDsw_clip_spheres(GDstate* state, int count, const float* hcentres,
                       const GDswSphereSize* sizes, const float* colours,
                       const uint32_t* masks, int nmasks);

// Small shared routines of the batches (sw_batch.cpp).
void GDsw_negate_vectors(int count, const float* in, float* out);
void GDsw_replicate_vector(int count, const float* vector, float* out);
void GDsw_fill_current_colour(GDstate* state, int count, float* out);
void GDsw_colour_to_bytes(int count, const float* colour, int32_t* out);
// Texture coordinates (components 2 or 3 per vertex) scaled to texels: four floats per vertex
// s, t, r, q; with perspective s, t, r are multiplied by q = 1 / w, else q is 0.
void GDsw_scale_tex_coords(int count, const float* hverts, const float* tex, int components,
                           float* out, int width, int height, int depth, int perspective);
void GDsw_copy_words(int count, const uint32_t* source, uint32_t* destination);
// Screen-space gradients of a triangle, per column (dx) and per row (dy).
struct GDswGradients {
    float colour_dx[3], colour_dy[3];
    float scalar_dx, scalar_dy;
    double tex_dx[4], tex_dy[4];
    int32_t depth_dx, depth_dy;  // depth x 256
};
// → 0, or -1 for a triangle of zero screen area (nothing written then). The points are fine
// points; the gradients are per pixel.
int GDsw_tri_depth_gradient(const int* corners, const GDswPoint* points, int32_t* dzdx,
                            int32_t* dzdy);
int GDsw_tri_gradients(const int* corners, const int32_t* colours, const float* tex,
                       const float* scalars, const GDswPoint* points, GDswGradients* out);
// Per facet of a strip: with corner values the mean of the facet's three; without, the edge
// cross product of the coordinates with the winding alternating from the orientation.
void GDsw_strip_facets(int count, const float* coords, const float* corner_values, float* out,
                       int orientation);

// ---- primitives and clipping (sw_prims.cpp, sw_prims_2d.cpp, sw_clip.cpp) ----

int GDsw_points(GDgeom* geom, GDstate* state);
int GDsw_lines(GDgeom* geom, GDstate* state);
int GDsw_polyline(GDgeom* geom, GDstate* state);
int GDsw_polytri(GDgeom* geom, GDstate* state);
int GDsw_spheres(GDgeom* geom, GDstate* state);
int GDsw_2d_points(GDgeom* geom, GDstate* state);
int GDsw_2d_lines(GDgeom* geom, GDstate* state);
int GDsw_2d_polyline(GDgeom* geom, GDstate* state);
int GDsw_2d_polylines(GDgeom* geom, GDstate* state);
int GDsw_2d_polytri(GDgeom* geom, GDstate* state);
int GDsw_2d_polygons(GDgeom* geom, GDstate* state);
int GDsw_geom_init(GDgeom* geom, GDstate* state);
void GDsw_geom_free(GDgeom* geom);
int GDsw_geom_build(GDobject* object, GDgeom* geom, GDstate* state);

void GDsw_clip_points(GDstate* state, int count, const float* verts, const float* hverts,
                      const float* colours, const uint32_t* masks, int nmasks);
void GDsw_clip_lines(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* segment_colours, const float* vertex_colours, int step,
                     const uint32_t* masks, int nmasks, int segment_mode);
void GDsw_clip_strip(GDstate* state, int count, const float* verts, const float* hverts,
                     const float* normals, const float* facet_colours, const float* vertex_colours,
                     const float* facet_alphas, const float* vertex_alphas, const float* tex2,
                     const float* tex3, const uint32_t* masks, int nmasks, int orientation);
// The point where the edge from clip-space vertex a towards b meets view plane `plane` (0 x = -w,
// 1 x = w, 2 y = -w, 3 y = w, 4 z = -w, 5 z = w) into result, on the plane exactly; returns
// its parameter t in 0..1 (result = a + t (b - a)).
float GDsw_clip_edge(GDstate* state, float* result, const float* b, const float* a, int plane);
// The same for a plane a x + b y + c z + d w = 0 given by its four coefficients; an edge
// parallel to the plane gives t = 1.
float GDsw_clip_edge_plane(float* result, const float* b, const float* a, const float* plane);
// Bit k set when corner k of the triangle lies beyond the view plane.
int GDsw_tri_outcode(GDstate* state, int plane, const float* const* tri);
// Cuts one segment (two clip-space vertices, colours of the segment and of its two ends, each
// optional) to the view volume and draws what is left.
void GDsw_clip_line(GDstate* state, const float* verts, const float* hverts,
                    const float* segment_colour, const float* vertex_colours, int segment_mode);

// ---- transparency (sw_transp.cpp, sw_transp_collect.cpp) ----

int GDsw_view_transp_pass(GDrender_view* view);
int GDsw_view_transp_sort(GDrender_view* view);
void GDsw_collect_flat_strip(GDstate* state, int count, const float* hverts,
                             const float* facet_colours, const float* facet_transparencies,
                             int orientation);
int GDsw_collect_smooth_strip(GDstate* state, int count, const float* hverts, int corner_colours,
                              const float* colours, const float* opacities, int orientation);
int GDsw_transp_add(GDstate* state, const GDswTranspTri* record);
void GDsw_draw_transp_tri(GDstate* state, const GDswTranspTri* record);
// Frees the collected records (count and capacity 0); for a state deleted mid-pass.
void GDsw_transp_clear(GDswState* sw);

// ---- images (sw_image*.cpp) ----

int GDsw_image(GDgeom* geom, GDstate* state);
int GDsw_image_tiled(GDgeom* geom, GDstate* state);
// The view's display buffer of stride (width rounded up to 4) x height display pixels.
int GDsw_image_get_buffer(GDrender_view* view, int width, int height, uint8_t** buffer,
                          int* stride);
// The source and its size on the display (GDswImageSource) and where it lands (GDimage_place)
// are declared in sw_image_scale.h.
int GDsw_image_scale(GDstate* state, const GDswImageSource& source, GDimage_place* place,
                     uint8_t** buffer, int* stride, int* flag);
int GDsw_image_rotate(GDstate* state, const GDswImageSource& source, GDimage_place* place,
                      float angle, uint8_t** buffer, int* stride, int16_t** scans, int* flag);
// A block of pixels moved into display pixels: width x height pixels read from the input at
// (src_x, src_y) in rows of in_stride elements and written at (dst_x, dst_y) in rows of
// out_stride pixels; the dither pattern starts at (phase_x, phase_y); scans (null: every
// column) holds a (first, last) column pair per row, 0x7fff for a row with none.
struct GDswPixelBlock {
    int width, height;
    int out_stride, in_stride;
    int src_x, src_y;
    int dst_x, dst_y;
    int phase_x, phase_y;
    const int16_t* scans;
};
// ARGB bytes of the block into display pixels by the dither technique.
void GDsw_dither_image(GDstate* state, const uint8_t* argb, uint8_t* out, int technique,
                       const GDswPixelBlock& block);
// Scalar values of dtype into display pixels, through the datamap's ramp or its colours.
void GDsw_dither_image_scalar_rw(GDstate* state, int dtype, const void* data, uint8_t* out,
                                 int technique, const GDswPixelBlock& block);
int GDsw_dither_byte_table(GDstate* state, const uint8_t** table);
int GDsw_dither_image_short(GDstate* state, const uint8_t** table);
int GDsw_dither_ramp_params(GDstate* state, int* base, int* last, double* minimum, float* scale);

// ---- volume ray caster (sw_vol*.cpp) ----

int GDsw_volume(GDgeom* geom, GDstate* state);
void GDsw_volume_free(GDgeom* geom);
