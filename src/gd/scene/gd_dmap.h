// Colours of data values through the datamap attached to a graphics object. The graphics
// display never links to the datamap's code: every call looks the datamap's function values
// ("getColors", "getARGBs", "getMinMax") and its "localPtr" up by name, and falls back to white
// (and the range 0..255) when the datamap cannot be reached, so a missing datamap never stops
// drawing. Main thread only.
#pragma once

#include <cstdint>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"

struct GDstate;

// Whether the values of what is drawn under the state are coloured through a datamap: only when
// the object (or one above it) has one. Without, values give no colours and the object keeps
// the colour of its properties, as one without values does.
bool GDstate_colours_values(const GDstate* state);

// 1 when the datamap id is not null, its sub-object `method` holds a function and its
// "localPtr" holds a pointer; then *fn and *local are set. 0 otherwise, outputs untouched.
int GDdmap_get_method(OMobj_id dmap, const char* method, OMgeneric_func* fn, void** local);

// count RGB float triples for count values of the data type (codes 0-6). A null output is
// reported and nothing is written; an unreachable datamap is reported once and gives white.
void GDgen_colors(int64_t count, int type, const void* values, OMobj_id dmap, float* rgb);

// Packed colours, rows of width values: argbs in the byte order alpha, red, green, blue, rgbas in
// red, green, blue, alpha (what OpenGL takes as RGBA bytes). Strides count values and words;
// spans (two columns per row, or null) limit the columns converted. An
// unreachable datamap is reported once and every row gets width opaque white words.
void GDgen_argbs(OMobj_id dmap, const void* values, int type, uint32_t* out, int width, int rows,
                 int in_stride, int out_stride, const int16_t* spans);
void GDgen_rgbas(OMobj_id dmap, const void* values, int type, uint32_t* out, int width, int rows,
                 int in_stride, int out_stride, const int16_t* spans);

// The colours of the values 0..255 (alpha, red, green, blue) into the caller's 256 words.
// 1, or 0 with the table untouched when the datamap cannot be reached. The palette is not used.
int GDgen_argb_table(OMobj_id dmap, void* virtual_palette, uint32_t* table);

// The datamap's range: 1, or 0 with 0 and 255 when the datamap cannot be reached.
int GDget_dmap_minmax(OMobj_id dmap, double* min, double* max);
