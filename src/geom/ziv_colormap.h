// The colour table of the legacy module interface: a number of entries, the data values of the
// first and the last, and four channels (hue, saturation, value, alpha) of floats from 0 to 1;
// with its binary form on the typed stream.
#pragma once

#include "src/geom/geom_io.h"

struct ZIVcolormap {
    int size;
    float lower;
    float upper;
    float* hue;
    float* saturation;
    float* value;
    float* alpha;
};

// The largest colormap a binary record may hold.
constexpr int kZIVcolormapMax = 40000000;

// No template (none).
void* ZIVcolormap_parse_type(int nwords, char** words);
// One block of the record and its four channels; size from *size when it is above 0, else 256;
// lower 0, upper 255, channels 0. None when memory runs out.
ZIVcolormap* ZIVcolormap_alloc(void* unused_template, const int* size);
void ZIVcolormap_free(ZIVcolormap* cmap);
// Reads one colormap into *result (left alone when the record is not one: reported) → 1 when
// one was read, else 0.
int ZIVcolormap_read(ZIVread_func f, ZIVunixio* s, ZIVcolormap** result, int proto);
int ZIVcolormap_write(ZIVwrite_func f, ZIVunixio* s, const ZIVcolormap* cmap, int proto);
int ZIVcolormap_copy(ZIVcolormap* dst, const ZIVcolormap* src);
// 0 when equal, -1 otherwise or when either is missing.
int ZIVcolormap_compare(const ZIVcolormap* a, const ZIVcolormap* b);
int ZIVcolormap_get(const ZIVcolormap* cmap, int capacity, int* size, float* lower, float* upper,
                    float* hue, float* saturation, float* value, float* alpha);
int ZIVcolormap_set(ZIVcolormap* cmap, int size, float lower, float upper, const float* hue,
                    const float* saturation, const float* value, const float* alpha);
// Hue from 2/3 down to 0, saturation and value 1, alpha rising as the square of the position.
void ZIVcolormap_default(ZIVcolormap* cmap);

// The text form of colormap parameters: "$NULL", or a brace list with an optional header of
// size, lower and upper and one {hue,saturation,value,alpha} entry per colormap entry. The
// parser fills one working colormap kept between calls (*result points to it; the parser owns
// it) → 0 for "$NULL" or a failure (reported), 2 when the text equals *current, else 1. Handing
// the result to a parameter is the legacy runtime's (ZIVcolormap_parse, src/legacy).
int ZIVcolormap_parse_text(const char* text, const ZIVcolormap* current, ZIVcolormap** result);
// Writes the text form ("$NULL" for none) with "%.9g" values, each line ending in a backslash.
void ZIVcolormap_print_text(const ZIVcolormap* cmap, FILE* out);
