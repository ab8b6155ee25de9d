// The OpenGL renderer's own declarations: the process-wide capability record, the renderer's
// record of a render state (GDglState), the cache block a geometry record carries
// (GDglCache), and every routine one part of the renderer calls in another. Each .cpp file
// owns one area: start-up and registration, view contexts, render state, frame operations,
// textures, primitive entry points and caching, geometry block and vertex arrays, direct
// triangle and quadrilateral cells, strips and polygons, spheres, points/lines/ribbons,
// glyphs, volumes, text, images, illuminated polylines.
//
// Every routine here runs on the main thread with the view's context current (the view
// operations make it so). Calls that compile, replay or delete display lists and that upload
// or delete textures go through the KTgl dispatch table (platform/gl/gl_dispatch.h).
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <cstdint>

#include "platform/gl/gl_context.h"
#include "platform/gl/gl_dispatch.h"
#include "src/gd/scene/gd_binding.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_renderer.h"
#include "src/gd/scene/gd_state.h"

struct GDrender_view;
struct GDtexture;
struct GDcamera;

// ---- process-wide settings and capabilities ----

enum : int {
    GD_GL_EXT_TEXTURE3D = 1,
    GD_GL_EXT_BLEND_LOGIC_OP = 2,
    GD_GL_EXT_POLYGON_OFFSET = 4,
    GD_GL_SGI_TEXTURE_COLOR_TABLE = 8,
    GD_GL_ES_LIT_TEXTURE = 16,
    GD_GL_EXT_VERTEX_ARRAY = 32,
    GD_GL_EXT_RESCALE_NORMAL = 64,
    GD_GL_BUFFER_OBJECTS = 128,  // OpenGL 1.5 buffer objects: large strips are kept in them
};

struct GDglInfo {
    int info;              // print the renderer's reports
    int glyph_style_open;  // 1 open (default), 0 closed
    int glyph_lod;         // 100 by default
    int two_pass_disable;  // transparent surfaces in one pass
    char* vendor;          // owned copies of the four strings
    char* renderer;
    char* version;
    char* extensions;
    int16_t version_major;
    int16_t version_minor;
    int version_number;  // major * 100 + minor
    int hardware_id;     // 0 none, else the row of the hardware table
    int square_volume_textures;
    int texture_impl;  // 0 software, 1 2D hardware, 2 3D hardware
    int ext_flags;     // GD_GL_* bits
    int max_texture_size;
    int max_3d_texture_size;
    int light_limit;  // GL_LIGHT0 + number of lights: the first light that may not be used
    float depth_resolution;
    int stereo_available;
    int8_t stereo_byte;
};
extern GDglInfo GDgl_info;

// The hub context every view context shares lists and textures with, the number of contexts
// made, and the two GLU quadrics (spheres use the first; cylinders and disks the second).
extern KTglContext* GDgl_hub;
extern int GDgl_context_count;
extern GLUquadric* GDgl_quadric[2];

// ---- per view: the renderer's part of the render state ----

struct GDglState {
    float projection[16];         // built by the camera operation
    float loaded_projection[16];  // what the matrix update loaded into OpenGL
    uint32_t* accel_colour;       // saved frame, RGBA bytes, width x height, or null
    float* accel_depth;           // saved depth, or null
    int accel_width;              // size the saved images were allocated at
    int accel_height;
    uint8_t* read_back;           // the last picture read back as OpenGL gives it, kept for the
    size_t read_back_bytes;       // next one: its pages are ready, a new block's are not
    GLuint bound_texture;          // texture bound by the current primitive, 0 none
    int colour_material_suspended;
    KTglContext* context;  // the view's context (stands for the device and rendering contexts)
    void* palette;         // never made: every OpenGL surface is true colour
};

inline GDglState* GDgl_priv(const GDstate* s) {
    return s ? static_cast<GDglState*>(s->priv) : nullptr;
}

// ---- per geometry record: the display-list cache block ----

struct GDglTextCache {
    unsigned char* text_bits;        // inverted: set bits are text pixels
    unsigned char* background_bits;  // as made: set bits are background pixels
    char* text;
    char* font;  // or null
    int flags;
    int x_offset, y_offset;
    int width, height;
    int row_alignment;  // 4
    int lsb_first;      // 0
};

struct GDglCache {
    GLuint points_list;
    GLuint lines_list;
    GLuint surface_list;
    float built_transparency;
    int built_subdiv;
    int built_jitter;
    float built_dir_pt_size;
    int built_cull_none;
    int volume_list_count;
    GLint volume_list_base;  // -1 before the first volume build
    GLuint volume_list;
    int volume_axis;
    int built_backface_cull;
    GDglTextCache* text_cache;
    GLuint volume_texture;  // the 3D texture object the volume list binds, 0 none
    // The surface list compiled in parts around the buffers of large strips (gl_buffers.cpp);
    // null when it is one list. Its first part is surface_list; both go together.
    struct GDglSurfaceProgram* surface_program;
    // A record of very many spheres: one unit sphere per pass (points, lines, surface) that its
    // list calls for every sphere; 0 none.
    GLuint sphere_units[3];
};

inline GDglCache* GDgl_cache(const GDgeom* g) {
    return g ? static_cast<GDglCache*>(g->render_cache) : nullptr;
}

// ---- per texture record ----

struct GDglTexture {
    GLuint object;
    int uploaded_mipmap;
    int uploaded_alpha;
    GLuint colour_table_list;  // always 0
};

// ---- allocation: out-of-memory handler with the renderer's message, retried ----

// Zero-filled (calloc: free with std::free); retried while the out-of-memory handler asks for
// another try, null when it gives up: every caller fails its drawing cleanly then.
void* GDgl_alloc(size_t bytes);
void* GDgl_realloc(void* p, size_t bytes);

// ---- 16.101 start-up and registration (gl_init.cpp) ----

void GDgl_init();
int GDgl_register_funcs();  // start-up stage "OpenGL renderer": GDgl_init, 1
int GDgl_report_info();
void GDgl_glu_error(GLenum code);
int OGLregister_tables();  // the renderer's record (gl_register.cpp)
// The renderer's record, filled once.
const GDrenderer& GDgl_renderer();
// Why no context can be made, null when one can (registered by name for the scene core).
const char* GDgl_context_problem();
void GDgl_test_report_again();  // test hook: the next GDgl_report_info reports again

// ---- view operations (gl_view.cpp, gl_frame.cpp) ----

int GDgl_view_available(GDrender_view* view);
int GDgl_view_create(GDrender_view* view);
int GDgl_view_delete(GDrender_view* view);
int GDgl_view_resize(GDrender_view* view);
int GDgl_view_clear(GDrender_view* view);
int GDgl_view_transp_pass(GDrender_view* view);
int GDgl_view_transp_sort(GDrender_view* view);
int GDgl_view_image_pass(GDrender_view* view);
int GDgl_view_accel(GDrender_view* view);
int GDgl_view_accel2d(GDrender_view* view);
int GDgl_view_get_buffers(GDrender_view* view);
int GDgl_view_get_image(GDrender_view* view, GDimage* image);
int GDgl_view_put_image(GDrender_view* view, GDimage* image);
int GDgl_view_swap1(GDrender_view* view);
int GDgl_view_swap2(GDrender_view* view);
int GDgl_view_refresh(GDrender_view* view);
int GDgl_view_set_video_mode(GDrender_view* view);
int GDgl_view_set_left_eye(GDrender_view* view);
int GDgl_view_set_right_eye(GDrender_view* view);
// Makes the view's context current → 1, 0 when it has none.
int GDgl_make_current(GDrender_view* view);
// Lists and textures are given back when their records go, which is not always inside a
// drawing: with no context current the hub context (whose lists and textures every view
// shares) is made current, so that they are really deleted → 0 when there is none.
int GDgl_share_current();
// The texture object that images, 2D volume slices and illuminated polylines upload into where
// the drawing would use the default texture (object 0): Mesa's software driver does not keep
// the default texture of contexts that share objects reliably (uploads into it crash it). One
// per target, shared by every view like the lists.
GLuint GDgl_scratch_texture(GLenum target);

// ---- render state (gl_state.cpp) ----

int GDgl_state_create(GDrender_view* view);
int GDgl_state_delete(GDrender_view* view);
int GDgl_state_init(GDrender_view* view);
int GDgl_set_color(GDrender_view* view, const float* rgb);
int GDgl_set_material(GDrender_view* view, const float* material4);
int GDgl_set_mode(GDrender_view* view, const int* mode5);
int GDgl_set_depth_cue(GDrender_view* view, int value);
int GDgl_set_font(GDrender_view* view, const char* font);
int GDgl_set_line_width(GDrender_view* view, int value);
int GDgl_set_line_style(GDrender_view* view, int value);
int GDgl_set_line_aa(GDrender_view* view, int value);
int GDgl_set_transparency(GDrender_view* view, float opacity);
int GDgl_update_matrix(GDrender_view* view);
int GDgl_set_specular_color(GDrender_view* view, const float* rgb);
int GDgl_set_backface_cull(GDrender_view* view, int value);
int GDgl_set_draw_mode(GDrender_view* view, int value);
int GDgl_set_camera_attrs(GDrender_view* view, GDcamera* camera);
int GDgl_set_lights(GDrender_view* view);
int GDgl_set_texture(GDrender_view* view, GDtexture* texture,
                     const float* matrix);  // gl_texture.cpp

// Helpers of the primitive parts.
void OGLlighting(int on);  // 1 lighting and colour material on, 0 both off, else nothing
// Transparent (force, or the state's flag where a state operation applies it): depth writes
// off and blending on; else depth writes on and blending only with line antialiasing; then
// two-sided lighting exactly when backface cull is 2.
void OGLblend_rule(const GDstate* s, int transparent);
void OGLline_stipple(int style);
// Operations: 1 load identity, 2 load the matrix, 3 push then load, 4 push then load
// identity, 5 pop; projection first; GL_MODELVIEW is current afterwards.
void OGLload_matrices(int mv_op, const float* mv, int proj_op, const float* proj);

// ---- textures (gl_texture.cpp) ----

int OGLload_texture(GDtexture* texture);
void OGLfree_texture(GDtexture* texture);

// ---- primitive entry points and caching (gl_prims.cpp) ----

enum : int { OGL_CLASS_POINTS = 0, OGL_CLASS_LINES = 1, OGL_CLASS_SURFACES = 2 };

void OGLbegin(GDgeom* g, GDstate* s, int cls, int colour_index);
void OGLend(GDgeom* g, GDstate* s, int cls);
void OGLcache_check(GDgeom* g, GDstate* s);
int OGLcolour_index(const GDgeom* g, const GDstate* s, int cls);
int OGLdepth_level(const GDgeom* g, const GDstate* s, int cls, int mode);
// The depth-offset bracket: with a non-zero level the state's depth offset grows by level x
// the depth offset unit (in normalised depth, positive towards the eye) and what is drawn
// inside goes to depths offset by it, at the same places on the screen; the destructor puts
// the offset and the depth range back as they were.
class OGLdepth_bracket {
public:
    OGLdepth_bracket(GDstate* s, int level);
    ~OGLdepth_bracket();
    OGLdepth_bracket(const OGLdepth_bracket&) = delete;
    OGLdepth_bracket& operator=(const OGLdepth_bracket&) = delete;

private:
    GDstate* s_;
    float outer_;
    bool shifted_;
};
// The depth range of primitives offset by `offset` (normalised depth, positive towards the
// eye; 0 the whole range).
void OGLdepth_range(float offset);
float OGLnormalize(float v[3]);  // → old length; below 1e-7: (0, 0, 1) and 0
void OGLperp_pair(const float v[3], float r, float a[3], float b[3]);
// Records of a set: ngeoms of the first, at least 1.
inline int64_t OGLset_count(const GDgeom* g) { return g && g->ngeoms > 1 ? g->ngeoms : 1; }

int GDgl_points(GDgeom* g, GDstate* s);
int GDgl_lines(GDgeom* g, GDstate* s);
int GDgl_polyline(GDgeom* g, GDstate* s);
int GDgl_polytri(GDgeom* g, GDstate* s);
int GDgl_tris(GDgeom* g, GDstate* s);
int GDgl_quads(GDgeom* g, GDstate* s);
int GDgl_polygons(GDgeom* g, GDstate* s);
int GDgl_image(GDgeom* g, GDstate* s);
int GDgl_image_tiled(GDgeom* g, GDstate* s);  // gl_image.cpp
int GDgl_2d_points(GDgeom* g, GDstate* s);
int GDgl_2d_lines(GDgeom* g, GDstate* s);
int GDgl_2d_polyline(GDgeom* g, GDstate* s);
int GDgl_2d_text(GDgeom* g, GDstate* s);
int GDgl_2d_polytri(GDgeom* g, GDstate* s);
int GDgl_2d_tris(GDgeom* g, GDstate* s);
int GDgl_2d_quads(GDgeom* g, GDstate* s);
int GDgl_2d_polygons(GDgeom* g, GDstate* s);
int GDgl_spheres(GDgeom* g, GDstate* s);  // gl_spheres.cpp
int GDgl_text(GDgeom* g, GDstate* s);     // gl_text.cpp
int GDgl_volume(GDgeom* g, GDstate* s);   // gl_volume.cpp

// ---- geometry block and vertex arrays (gl_geom.cpp) ----

int GDgl_geom_init(GDgeom* g, GDstate* s);
int GDgl_geom_build(GDobject* o, GDgeom* g, GDstate* s);
void GDgl_geom_free(GDgeom* g);
void OGLvertex_array_cells(const float* single_colour, const float* single_alpha, GDgeom* g,
                           GDstate* s, int n);

// ---- large strips in buffer objects (gl_buffers.cpp) ----

// Strips of at least this many vertices are kept in buffers when a surface list is compiled.
inline constexpr int64_t OGL_BUFFER_STRIP_FROM = int64_t{1} << 15;
// One strip as the immediate-mode strip loop would send it.
struct OGLstrip_source {
    int64_t n;            // vertices
    const float* verts;   // coordinates, step floats apart
    int step;
    int vertex_size;      // coordinates sent, 2 or 3
    int normal_size;      // 3 when normals are sent, else 0
    int colour_size;      // 0, 3 or 4 (with an alpha)
    int tex_size;         // 0, 2 or 3
    const float* normals;
    const float* colours;  // RGB per vertex, or null: `one` for every vertex
    const float* one;
    const float* alphas;   // per vertex, or null: single_alpha (alphas per vertex stay in lists)
    float single_alpha;
    const float* tex;
    // The mesh node of each vertex, whose vertices carry the same values, or null.
    const int64_t* ids;
};
// A compile of a surface list in parts: open names the list about to be compiled → false when
// buffers are not to be used (the list is compiled whole). While open, take_strip ends the list
// being compiled, keeps the strip in buffers and opens the next list → false when the strip
// could not be kept (the caller sends it into the newly opened list); *last is the strip
// position whose values immediate mode would leave current (-1 none). close (after the last
// EndList) gives the parts, null when no strip was taken.
bool OGLprogram_open(GLuint first_list);
bool OGLprogram_building();
bool OGLprogram_take_strip(const OGLstrip_source& s, int64_t* last);
struct GDglSurfaceProgram* OGLprogram_close();
void OGLprogram_run(const struct GDglSurfaceProgram* p);
void OGLprogram_free(struct GDglSurfaceProgram* p);
// Deletes the record's surface list, and its parts and buffers when it has them.
void OGLdrop_surface(GDglCache* c);
// The buffers of dropped surfaces kept for new ones, at most OGL_BUFFER_POOL_COUNT of
// OGL_BUFFER_POOL_BYTES in all: how many and their bytes; clear deletes them (a context of the
// process current).
inline constexpr int OGL_BUFFER_POOL_COUNT = 64;
inline constexpr int64_t OGL_BUFFER_POOL_BYTES = int64_t{128} << 20;
int OGLbuffer_pool_count();
int64_t OGLbuffer_pool_bytes();
void OGLbuffer_pool_clear();

// ---- drawing routines ----

void OGL_draw_tris_and_quads(GDgeom* g, GDstate* s, int n);  // gl_tris.cpp

// ---- direct triangle and quadrilateral cells (gl_tris.cpp) ----

// The surface drawers take a record's cell normals, and flat cells take its cell colours
// before the means of its vertex colours.
inline constexpr GDbinding_rules kOGLbinding_rules{true, true};

enum : int {
    OGL_DRAW_FLATFLAT = 1,        // one colour and one normal (or none) per cell, flat shading
    OGL_DRAW_FLATLIT = 2,         // colours per vertex, one normal per cell
    OGL_DRAW_FLATCOL = 3,         // one colour per cell, normals per vertex
    OGL_DRAW_VERTEX_ARRAYS = 4,   // OGLvertex_array_cells
};
// What one record of a triangle or quadrilateral set is drawn with: its surface binding
// (gd_binding.h) in the drawers' numbers. The bindings carry over
// from the previous record of the set (surface modes outside 2..5 keep them): pass the
// previous result in, zeroed for the first record.
struct OGLtris_choice {
    int colour_binding;  // 0 per vertex, 1 per cell, 2 one colour
    int colour_source;   // 0 node colours, 1 node colours averaged, 3 cell colours, 4 state, 7 background
    int normal_binding;  // 0 per vertex, 1 per cell, 2 none
    int normal_source;   // 0 node normals, 1 averaged, 2 cell normals, 3 facet normals
    int lit;
    int flip;          // normals negated (lit with backface cull 3)
    float alpha;       // alpha of every colour taken from a colour array
    int alpha_drawn;   // the object is transparent: the colours drawn from arrays carry alpha
    int drawer;        // OGL_DRAW_*
};
void OGLtris_choose(const GDgeom* g, const GDstate* s, OGLtris_choice* choice);
// One chunk of cells gathered for the immediate-mode drawers: absent arrays are null.
struct OGLtris_chunk {
    int64_t count;  // cells in the chunk
    float* coords;
    float* colours;
    float* normals;
    float* uvs;
    int uv_components;  // 0, 2 or 3
};
void OGL_direct_gather_chunk(const GDgeom* g, const GDstate* s, int n, int flip, int colour_source,
                             int colour_binding, int normal_source, int normal_binding,
                             int64_t chunk, int64_t chunk_size, OGLtris_chunk* out);
void OGL_direct_free_chunk(OGLtris_chunk* chunk);
// The cells of a triangle (n 3) or quadrilateral (n 4) record can be drawn without reading
// outside its arrays: every index of conn lies in 0..nverts-1, ncells x n entries fit conn
// and the per-vertex and per-cell arrays hold what nverts and ncells promise (where their
// length is known). Otherwise reports under the routine (unless null), naming the object,
// → false.
bool OGLcells_valid(const GDgeom* g, int n, const char* routine);
void OGLdraw_polytri(GDgeom* g, GDstate* s);                 // gl_polytri.cpp
void OGLdraw_polygons(GDgeom* g, GDstate* s);                // gl_polytri.cpp
// A pass of a sphere record (0 points, 1 lines, 2 surface), each sphere from the list of a unit
// sphere when `unit` names one (gl_spheres.cpp).
void OGLdraw_spheres(GDgeom* g, GDstate* s, int pass, int colour_index, GLuint unit = 0);
void OGLdraw_points(GDgeom* g, GDstate* s);                  // gl_lines.cpp
void OGLdraw_lines(GDgeom* g, GDstate* s);                   // gl_lines.cpp
void OGLdraw_glyphs(GDgeom* g, GDstate* s, int cls, int colour_index, int style);  // gl_glyphs.cpp
void OGLtext_body(GDgeom* g, GDstate* s);                    // gl_text.cpp
void OGLfree_text_cache(GDglCache* c);                       // gl_text.cpp
void OGLdraw_image(GDgeom* g, GDstate* s);                   // gl_image.cpp

// The first record of a call that cannot be drawn (a count or an array that does not fit) is
// reported as one line naming the routine and the object; later ones of the same call are not.
// One per drawing call, on the stack (gl_lines.cpp).
class OGLrefusal {
public:
    explicit OGLrefusal(const char* routine) : routine_(routine) {}
    void operator()(const GDgeom* g, const char* why);
    bool said() const { return said_; }

private:
    const char* routine_;
    bool said_ = false;
};
// Whether a point, line or strip record can be read: a positive vertex count and 2 or 3
// coordinates per vertex (coordinates themselves may be absent: such records draw nothing).
// Reports through the refusal when it cannot (gl_lines.cpp).
bool OGLrecord_fits(const GDgeom* g, OGLrefusal& refuse);

// ---- illuminated polylines (gl_iline_*.cpp) ----

int GDgl_iline_register_funcs();  // start-up stage "illuminated polylines"
