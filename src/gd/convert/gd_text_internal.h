// What the text converters share among themselves; not for use outside them.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"
#include "src/gd/scene/gd_render_ops.h"

struct GDgeom;
struct GDobject;
struct GDstate;

namespace gd_text_detail {

// Coordinates per vertex of a record drawn for a text of nspace under a camera: the larger of
// the two, 2 or 3.
int record_nspace(int nspace, int camera_dim);
// A record from the object's cache memory (or the heap), initialised for the state's renderer
// and named after the object; null when memory ran out.
GDgeom* new_record(GDobject* object, GDstate* state);
// Gives a record back that was not entered into the cache: its arrays, and the record itself
// unless it lives in the object's cache memory.
void discard(GDgeom* geom, bool cacheable);
// The 2D operation under a 2D camera or for an object drawn in 2D (when the renderer has it),
// else the 3D one.
GDprim_op draw_op(const GDobject* object, const GDstate* state, GDprim_op op_2d, GDprim_op op_3d);
// Draws the record and enters it into the object's cache, or gives it back.
void draw_and_keep(GDobject* object, GDstate* state, GDgeom* geom, int kind, GDprim_op op_2d,
                   GDprim_op op_3d);
// The renderer's wish for heap arrays (the first value of its geom_format; 0 without one).
int format_heap(GDstate* state);
// True when a multi-byte string is to be left out (under the Japanese language only), after the
// one report of the process.
bool multibyte_dropped(const char* routine, const char* text);

// The nodes of a text array and its strings.
struct ArrayNodes {
    int64_t nnodes = 0;
    int nspace = 0;           // 1..3
    ArrBlock<float> coords;  // nspace floats per node
    OMobj_id strings = OMnull_obj;
    int64_t nstrings = 0;
};
// The node count (at least one) and space dimension (1..3) of the object's input → false when
// it has no such nodes.
bool read_array_shape(GDobject* object, ArrayNodes* nodes);
// The coordinates of every node and the strings → false when there are none (a field with
// fewer coordinates than nodes is reported under routine).
bool read_array_nodes(GDobject* object, const char* routine, ArrayNodes* nodes);
// Node i's coordinates, the components the field has not 0.
void node_position(const ArrayNodes& nodes, int64_t i, float xyz[3]);
// A heap copy of the string of node i (i modulo the strings), or null when it cannot be read.
char* node_string(const ArrayNodes& nodes, int64_t i);

}  // namespace gd_text_detail
