// The image reader and writer modules: an image file into a 2-D uniform field of ARGB bytes,
// and a 2-D byte field (grey or ARGB) out to an image file. Every format but the program's own
// (ZIVX) goes through its format library (image_libs.h).
#pragma once

#include "platform/om/om.h"

// Image type codes 1 to 13 (1 ZIVX ... 9 PNG; 10 to 13 known but not readable).
inline constexpr int kDVimageCantOpen = -1;  // the file cannot be opened
inline constexpr int kDVimageUnknown = 0;    // the file is of no known type

// The type code of a file by its first bytes (or, for ZIVX, its name's suffix).
int DVread_image_file_type(const char* path);
// The name of a type code, "<unknown>" for any other code.
const char* DVread_image_type_name(int code);

// Module methods (object, event mask, sequence number).
int DVread_image_update(OMobj_id obj, int event_mask, int seq);
int DVwrite_image_update(OMobj_id obj, int event_mask, int seq);
int DVwrite_image_delete(OMobj_id obj, int event_mask, int seq);

// The type code (1 to 9) of a file suffix ("png", "jpg" or "jpeg", "tif" or "tiff", "x", ...,
// without regard to case), 0 for none.
int DVimage_code_of_suffix(const char* suffix);
// Writes width x height ARGB pixels (top row first) as an image file of the type code, through
// the type's library (ZIVX through the program's own writer); quality 1 to 100 for the types
// that compress with a quality (JPEG), 0 for their default → 1, or 0 after one report.
int DVwrite_image_pixels(const char* file, int code, int width, int height,
                         const unsigned char* argb, int quality);
