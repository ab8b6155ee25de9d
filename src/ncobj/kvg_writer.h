// The KVG file: an object tree together with the colour-map settings that go with it, in one
// file. It is a netCDF object file of the tree followed by a short text trailer:
//
//     (an empty line end)
//     # Keltrova 4.0 KVG Colormap Info.
//     color_size
//     curmin curmax
//     min_col_val max_col_val
//     min_h min_s min_v
//     max_h max_s max_v
//
// with the reals written with six decimals. The netCDF part finds its data through the offsets
// in its header, so the text after it does not disturb it. A reader reads the file from the
// start as lines of at most 255 bytes until one begins with the marker line, then the numbers in
// the order above; without a marker the defaults stand.
#pragma once

#include <string>

#include "platform/om/om.h"

inline constexpr const char* kKVGmarker = "# Keltrova 4.0 KVG Colormap Info.";

// The colour-map values of a KVG file, with the defaults that stand for a value the writer
// module does not have and for a file without trailer.
struct KTkvg_colormap {
    int color_size = 256;
    double curmin = 0, curmax = 255;            // the current data range
    double min_col_val = 0, max_col_val = 255;  // values mapped to the colours of the ends
    double min_h = 0.67, min_s = 1, min_v = 1;  // hue, saturation and value of the low end
    double max_h = 0, max_s = 1, max_v = 1;     // and of the high end
};

// The trailer for the values, from its empty line end to its last line feed.
std::string KTkvg_trailer_text(const KTkvg_colormap& c);

// Update method: writes the tree on "in" as "filename" and, once that is written, appends the
// trailer with the module's values → 1 when the tree was written (whatever became of the
// trailer, whose failures are reported), 0 otherwise.
int KTwrite_kvg_update(OMobj_id module, int event_mask, int seq);
