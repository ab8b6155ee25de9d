// The function values a datamap object stores in "getColors", "getARGBs" and "getMinMax". Code
// that colours values fetches them by name (OMget_func_val) together with the datamap's
// "localPtr" and calls them with that pointer first; it never links to the datamap library.
#pragma once

#include <cstdint>

// Three floats (red, green, blue) per value; type is a data-type code 0 to 6.
using DmapGetColorsFn = void (*)(void* dmap, const void* values, float* rgb, int type,
                                 int64_t count);
// One packed word per value over rows of width values; strides count values. spans holds two
// columns per row (first, the column after the last; a first of 32767 skips the row) or is
// null. Byte order 0: alpha, red, green, blue from the lowest byte; else red, green, blue,
// alpha.
using DmapGetARGBsFn = void (*)(void* dmap, const void* values, uint32_t* out, int type,
                                int width, int rows, int in_stride, int out_stride,
                                const int16_t* spans, int byte_order);
// The first range's minimum and the last range's maximum (0 and 255 without ranges).
using DmapGetMinMaxFn = void (*)(void* dmap, double* min, double* max);
