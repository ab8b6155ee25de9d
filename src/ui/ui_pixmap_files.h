// Picture files of the widget layer: background pixmaps, label, toggle and button pictures.
//
// A picture file becomes a bitmap of the raster surface (platform/raster), which a window shows
// or draws from. By the name's extension, in any case: ".xbm" is an X bitmap (a one-bit bitmap
// whose set bits are black, index 0 of its table, and whose clear bits are white); ".x" (the
// platform's image file), ".ppm" and ".pgm" become 24-bit bitmaps; every other name is read as
// a Windows device-independent bitmap file (with or without its 14-byte file header, with a
// 40-byte or a 12-byte core header; uncompressed, 1, 4, 8, 16, 24 or 32 bits per pixel).
//
// The files are untrusted: sizes, counts and offsets of a header are checked against the file
// before anything is allocated or read, a file that ends before its pixels do is refused, and
// only a regular file is opened. Every failure gives null, and the reason in *why when it is
// given; the caller tells the user (these calls report nothing themselves, except an
// allocation that fails, which asks the out-of-memory handler). Bitmaps returned are the
// caller's (RSbitmap_delete).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/bmp.h"
#include "platform/raster/raster.h"

struct RSbitmapDeleter {
    void operator()(RSbitmap* b) const { RSbitmap_delete(b); }
};
using RSbitmapPtr = std::unique_ptr<RSbitmap, RSbitmapDeleter>;

// ---- the loader ----

// The picture of the file by its extension (rules above); null without an extension.
RSbitmap* UIloadPixmapFile(const char* filename, std::string* why = nullptr);

// ---- X bitmaps and the image files ----

// An X bitmap file ("#define <name>_width", "_height", then a "static char" or "static unsigned
// char" array whose values start on the line after the declaration) → a top-down one-bit bitmap.
RSbitmap* UIreadXBMFile(const char* filename, std::string* why = nullptr);
// ".x" (ZIV image: two sizes, then alpha, red, green, blue per pixel), ".ppm" or ".pgm" (binary
// P6 or P5) → a top-down 24-bit bitmap; null for any other extension.
RSbitmap* UIreadImageFile(const char* filename, std::string* why = nullptr);

// ---- device-independent bitmaps ----

// The 40-byte information header, little-endian in files and in a block.
struct UIdibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// A bitmap in memory in the file's own layout: the header, the colour table (blue, green, red,
// 0 per entry) and the pixel bits, in one block.
struct UIdib {
    UIdibHeader header;
    std::vector<uint8_t> colours;  // 4 bytes per entry
    std::vector<uint8_t> bits;     // rows padded to 4 bytes
};

// Colour count of a header: clrUsed when not 0, else 2, 16 or 256 for 1, 4 or 8 bits per pixel,
// else 0. A core header (size 12) always counts from the depth.
int UIdibNumColors(const UIdibHeader& header);
// Bytes of the colour table: the count times 4 (times 3 for a core header).
int UIdibPaletteSize(const UIdibHeader& header);
// Bytes of one stored row: ((bits per pixel x width + 31) / 32) x 4; -1 when it does not fit.
int64_t UIdibRowBytes(const UIdibHeader& header);

// The header and colour table of the open file, the file left at the pixel bits; null when the
// header is not one this reader takes.
std::unique_ptr<UIdib> UIreadDIBInfo(FILE* fp, std::string* why = nullptr);
// The same, with what the file's headers say in *raw (where the bits begin, for checking rows
// against the file with kt::file::bmp_rows_fit).
std::unique_ptr<UIdib> UIreadDIBInfo(FILE* fp, kt::file::BmpHeader* raw, std::string* why);
// The whole bitmap file.
std::unique_ptr<UIdib> UIreadDIBFile(const char* filename, std::string* why = nullptr);
// The palette to realise for the bitmap: its colour table; for a 24-bit bitmap without one the
// 256-entry colour cube (red 32 x (i mod 8), green 32 x ((i / 8) mod 8), blue 64 x (i / 64));
// none for other depths without a table.
std::unique_ptr<RSpalette> UIcreateDIBPalette(const UIdib& dib);
// The palette of a header and its colour table (4 bytes per entry, blue, green, red, 0): only a
// 40-byte header gives one (UIcreateDIBPalette's rules).
std::unique_ptr<RSpalette> UIcreateDIBPaletteFromHeader(const UIdibHeader& header,
                                                        const std::vector<uint8_t>& colours);
// The bitmap as the screen shows it: 24 bits per pixel, in the file's row order. Colour
// indices beyond the table show black.
RSbitmap* UIbitmapFromDIB(const UIdib& dib);

// The bitmap's 40-byte header in *out, its image size and colour count filled in where they are
// 0 → 1; 0 for a null bitmap.
int UIgetDIBInfo(const UIdib* dib, UIdibHeader* out);
// Reads count bytes, in pieces of 32768 while more remain → count, or 0 when the file ends
// first (what was read stays in the buffer).
int64_t UIreadLarge(FILE* fp, void* buffer, int64_t count);
// A file header as it stands at the file's position: the 2-byte type ("BM", 19778, for a
// bitmap file) and the other 12 bytes (size, two reserved words, the offset of the bits); the
// position it was read from in *position → 1, or 0 when the file ends first.
struct UIbmpFileHeader {
    uint16_t type = 0;
    uint32_t size = 0;
    uint16_t reserved1 = 0, reserved2 = 0;
    uint32_t bitsOffset = 0;
};
int UIreadFileHeader(FILE* fp, UIbmpFileHeader* header, int64_t* position);
// A new bitmap in memory of the raster bitmap's pixels: bits per pixel 1, 4, 8, 24 or 32 (0:
// the bitmap's own depth), uncompressed only (compression 0; nothing else is written here);
// indexed depths take the palette given (its nearest entry for each pixel), else the bitmap's
// own table, else a grey ramp. Rows bottom-up. Null for anything else.
std::unique_ptr<UIdib> UIdibFromBitmap(RSbitmap* bitmap, int compression, int bits_per_pixel,
                                       const RSpalette* palette);
