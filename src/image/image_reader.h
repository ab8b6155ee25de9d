// The reader of data type "image": a ZIV image file (two sizes, then 4-byte pixels alpha, red,
// green, blue) into a 2-D uniform field of byte colours.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

struct KTreader_desc;

// Update slot of the image record: reads the open stream into "out" (a uniform mesh with node
// data). The reader object's "flip" keeps the file's first row as node row 0; without it the
// picture is turned upside down. 1 on success, also for a file cut short inside its pixels: the
// rows read are kept, the rest is zero and a warning says how many rows were read. -1 without a
// stream, -2 when the file cannot be read (short header, not one row of pixels, a stop by the
// user), -22 when the field cannot be built. Every report is made under "KTread_image".
int KTread_image(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);

// The image record: update KTread_image, type code 2.
const KTreader_desc* KTreader_desc_image();

// Reads a whole ZIV image file from the open stream without an object (for the image
// converter): its size and its pixels, alpha, red, green, blue, the file's first row first (the
// picture's top row). 1, or 0 with *why set (a short header, a picture cut short or too large).
int KTread_image_pixels(FILE* fp, int* width, int* height, std::vector<unsigned char>* argb,
                        std::string* why);
