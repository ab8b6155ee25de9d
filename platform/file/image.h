// Image files: PNG, BMP and binary PPM.
//
// Pixels in memory are four bytes each, alpha, red, green, blue, in rows of `width` pixels; row
// 0 is the top row of the picture. Both calls report every failure once through ERRerror with
// their own name as the routine, naming the file and the reason, and return 0.
#pragma once

#include <functional>

// Writes the `dims[0]` x `dims[1]` pixels of `argb` to `path` (platform variables expanded). The
// suffix picks the format, in any case: ".png" (8-bit RGB), ".bmp" (24-bit) or ".ppm" (P6); any
// other name is written as PNG after a warning that names it. Alpha is not stored. `flip` 1
// writes the rows in reverse order (pixels read bottom-up from a frame buffer). Only a regular
// file or a new name is written: a folder, device or pipe is refused without waiting on it, and
// an existing file is replaced only once everything has been checked. A new file that could not
// be written in full is removed again. 1 on success.
int UTILwrite_image(const int dims[2], const unsigned char* argb, const char* path, int flip);

// The same in the format named by `format` ("png", "bmp" or "ppm"), whatever the name's suffix.
int UTILwrite_image_as(const int dims[2], const unsigned char* argb, const char* path, int flip,
                       const char* format);

// Reads a PNG (any colour type or bit depth, brought to 8 bits), BMP (24 or 32 bits,
// uncompressed, either row order) or PPM (P6 or P5, maxval 255) file, recognised by its
// contents. On success `dims` holds width and height, `*argb` the pixels (top row first, alpha
// 255 where the file has none), allocated with malloc for the caller to free, and the result
// is 1. On failure nothing is allocated and `*argb` is null. `flags` is reserved (0).
int UTILread_image(int dims[2], unsigned char** argb, const char* path, int flags);

// As UTILread_image, with the pixels decoded straight into memory the caller gives, so that a
// large picture is held once: room(width, height) is asked once the size is known and gives
// width * height * 4 bytes (null: none to give, reported as a picture too large for the memory).
// bottom_first 1 puts the picture's bottom row first. The memory stays the caller's, also on
// failure (what it holds then is undefined). `dims` (may be null) gets width and height.
int UTILread_image_into(const char* path, int bottom_first,
                        const std::function<unsigned char*(int, int)>& room, int dims[2]);
