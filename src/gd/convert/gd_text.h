// Text in the scene: a text object (one string at one position) or a text array (a field whose
// nodes each carry one of its "text_values"), drawn as raster text by the renderers' text
// primitives or as stroke text, line segments of vector glyphs that scale and turn with the
// scene. Also the vector fonts and the layout of stroke text.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct GDgeom;
struct GDobject;
struct GDstate;

// ---- the text description ----

// Attribute bits of a text, each from the integer sub-object of that name.
enum : unsigned {
    GD_TEXT_DROP_SHADOW = 0x2,
    GD_TEXT_BOUNDS = 0x4,
    GD_TEXT_UNDERLINE = 0x8,
    GD_TEXT_BACKGROUND = 0x10,
    GD_TEXT_DO_OFFSET = 0x20,
    GD_TEXT_LEAD_LINE = 0x40,
    GD_TEXT_RADIAL = 0x80,
    GD_TEXT_XFORM_MODE = 0x100,
    GD_TEXT_COLOR = 0x200,
    // Only in the bits handed to the software renderer's text extents when a text is picked.
    GD_TEXT_PICK_BITS = 0x400 | 0x800,
};

struct GDtext {
    char* string;       // heap; null for arrays, which take theirs from "text_values"
    int nspace;         // of the text object ("nspace"); 0 for arrays
    float position[3];  // components the object does not give are 0
    int align_horiz;    // 0 when unreadable
    int align_vert;
    unsigned flags;  // GD_TEXT_* bits
    int has_offset;  // "offset" was read (only with GD_TEXT_DO_OFFSET)
    float offset[3];
};

// The description of a text object's input (with_position: "nspace", "position" and "str" as
// well, as for a single text) → 1 with *out the caller's (GDtext_free), or 0 after a report.
int GDtext_create(OMobj_id input, GDtext** out, int with_position);
void GDtext_free(GDtext* text);

// The steps of GDtext_create, each on its own.
unsigned text_get_flags(OMobj_id input);
int text_get_nspace(OMobj_id input, int* nspace);
void text_get_align(OMobj_id input, int* horiz, int* vert);
// The first min(nspace, 3) values of "position" into xyz (the rest 0) → 0 when it is missing.
int text_get_position(OMobj_id input, int nspace, float xyz[3]);
int text_get_offset(OMobj_id input, float xyz[3]);
// A heap copy of "str", or null when it is missing or unset.
char* text_get_string(OMobj_id input);

// Fills a raster text record from a text: kind, one vertex, alignments, bits, offset; with
// position also the vertex and the string (taken from the text, which no longer holds it). The
// arrays come from the object's cache when it keeps one for the state's renderer, else from the
// heap → 1, 0 when memory ran out (the record holds what it got and releases it as usual).
int text_fill_geom(GDobject* object, GDstate* state, GDtext* text, GDgeom* geom, int with_position);
// Memory of a text record: n bytes from the object's cache when cacheable, else the heap; the
// owner kind goes to *owner.
void* text_alloc(GDobject* object, GDstate* state, bool cacheable, size_t n, int32_t* owner);
// 1 when the object keeps converted geometry for the state's renderer.
bool text_cacheable(const GDobject* object, const GDstate* state);

// ---- raster text: render and pick methods (the graphics object, the view's state) ----

void GDdraw_text(GDobject* object, GDstate* state);
void GDpick_text(GDobject* object, GDstate* state);
void GDdraw_text_array(GDobject* object, GDstate* state);
void GDpick_text_array(GDobject* object, GDstate* state);

// ---- stroke text ----

// What "StrokeTextAttribs" says, with the two matrices made from it and what the layout
// found. Values outside their ranges fall back as documented at GDstroke_attribs_create.
struct GDstroke_attribs {
    int font_type;   // 0..9
    int style;       // 0, 1 lines; 2 a surface record (no strokes); 3 read as 0
    int plane;       // 0 x-y, 1 x-z, 2 z-y
    int orient;      // 0..4 (4: turned by angle)
    int path;        // 0 rightward, 1 upward, 2 leftward, 3 downward
    int space_mode;  // 1 proportional, 0 fixed
    float spacing;   // extra advance, a fraction of the glyph's
    float angle;     // degrees, -180..180
    float height;    // >= 0.01
    float expansion;
    float width;
    float glyph_matrix[4][4];    // glyph units to model space
    float extents_matrix[4][4];  // placement units (one per height) to model space
    float text_min[3];           // the laid-out block
    float text_max[3];
    int nlines;
    float* line_extents;  // heap, 6 floats per line: minimum x, y, z, maximum x, y, z
    int current_line;
    float pen[3];  // the layout's pen
};

// The attributes of the object's input's "StrokeTextAttribs", or null when it has none (no
// report). font_type, style, plane, orient, path and space_mode out of range read as 0; angle
// outside -180..180 reports and reads as 0; height, expansion and width below 0.01 report and
// read as 1. Both matrices are set.
GDstroke_attribs* GDstroke_attribs_create(GDobject* object);
void stroke_text_set_matrices(GDstroke_attribs* attribs);
void GDstroke_attribs_free(GDstroke_attribs* attribs);

// The text and the attributes of the object's input, and the line record set up for them
// (kind by style, no vertices, the camera dimension, the object's extents) → 1, or 0 with
// nothing held. With position the text is laid out and its box becomes the object's extents.
int stroke_text_prepare(GDobject* object, GDtext** text, GDstroke_attribs** attribs, GDgeom* geom,
                        int camera_dim, int with_position);
// The object's extents into its input's "min_vec" and "max_vec" (when both exist and differ).
void stroke_text_set_field_extents(GDobject* object);
// The four corners of a text box in the attribs' plane into the record's vertices (the record
// has room for four of its nspace).
void stroke_text_pick_quad(GDobject* object, const GDstroke_attribs* attribs, GDgeom* geom,
                           const float box_min[3], const float box_max[3]);

void GDdraw_stroke_text(GDobject* object, GDstate* state);
void GDpick_stroke_text(GDobject* object, GDstate* state);
void GDdraw_stroke_text_array(GDobject* object, GDstate* state);
void GDpick_stroke_text_array(GDobject* object, GDstate* state);

// Tests only: the next multi-byte string reports again.
void GDstroke_text_test_rearm_multibyte_report();

// ---- vector fonts and stroke-text layout ----

enum : int {
    GD_VEC_GLYPHS = 701,  // glyph 0 is empty
    GD_VEC_FONTS = 10,
    GD_VEC_CODES = 96,          // character codes 32..127
    GD_VEC_BUFFER_STEP = 1024,  // vertices a line buffer starts with and grows by
};

// Glyph strings: two characters of bounds (left, right = code - 'R'), then a pair per point
// (x = code - 'R', y = 'R' - code); " R" lifts the pen.
extern const char* const GDvec_glyphs[GD_VEC_GLYPHS];
// Per font, the glyph of each character code 32..127.
extern const int32_t GDvec_fonts[GD_VEC_FONTS][GD_VEC_CODES];

// The glyph of a character in a font; 0 (nothing drawn, no advance) for characters the tables
// do not cover. A font outside 0..9 is font 0.
int GDvec_font_lookup(int font, unsigned char ch);

// Lays the text out without drawing: the line count, each line's box and the block's box (after
// the alignment) into the attribs → 1, 0 when memory ran out.
int GDvec_measure_string(const GDtext* text, GDstroke_attribs* attribs);
// Appends the strokes of the whole text to the record's vertices (two per segment); heap: the
// renderer wants heap memory rather than a platform array → 1, 0 when memory ran out. Lay the
// text out first (GDvec_measure_string): alignment and justification use the boxes.
int GDvec_draw_string(const GDtext* text, GDstroke_attribs* attribs, GDgeom* geom, int heap);

// The steps of the layout.
// Pen start P, origin offset O and line step S (model space) of a laid-out text.
void GDvec_text_start(const GDtext* text, const GDstroke_attribs* attribs, float start[3],
                      float origin[3], float step[3]);
// Shifts the pen for the current line's alignment within the block (texts of several lines).
void GDvec_justify_line(const GDtext* text, const GDstroke_attribs* attribs, float pen[3]);
// Advances the pen over a glyph and, when draw is set, appends its strokes → 1, 0 when memory
// ran out.
int GDvec_draw_glyph(GDgeom* geom, float pen[3], int glyph, const GDstroke_attribs* attribs,
                     int draw, int heap);
// Appends one segment (two points of three floats) → 1, 0 when the buffer cannot grow.
int GDvec_add_segment(GDgeom* geom, const float segment[6], int heap);
