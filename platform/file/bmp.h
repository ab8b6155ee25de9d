// Headers of Windows bitmaps: ".bmp" files, and the bitmaps that other files hold (the images
// of a cursor file). Every reader of them reads the headers here, so that one place checks what
// a header claims against the size of the file before anything is allocated or read.
//
// The files are untrusted. Nothing here reports: a call that fails gives false and the reason
// in *why (when given), worded to follow the file's name ("it ends before its header does").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kt::file {

// What the headers of a bitmap say. Places are offsets from the start of the file.
struct BmpHeader {
    uint32_t header_size = 0;  // 12 for the old core header, else 40 or more
    int32_t width = 0;         // at least 1
    int32_t height = 0;        // never 0; negative when the top row is stored first
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
    // Red, green, blue and alpha channel masks, as far as a longer header holds them, or with
    // compression 3 the three words that follow a 40-byte header; 0 where nothing holds them.
    uint32_t masks[4] = {};
    uint64_t table_at = 0;   // where the colour table begins
    uint64_t bits_at = 0;    // where the pixel bits begin: as the file header says, else after the table
    uint64_t file_size = 0;  // of the whole file

    int64_t rows() const { return height < 0 ? -static_cast<int64_t>(height) : height; }
    bool top_down() const { return height < 0; }
};

// Entries of the colour table: clr_used when it is not 0 (a core header has no such field and
// always counts from the depth), else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0.
uint32_t bmp_colour_count(uint32_t header_size, uint16_t bit_count, uint32_t clr_used);
inline uint32_t bmp_colour_count(const BmpHeader& h) {
    return bmp_colour_count(h.header_size, h.bit_count, h.clr_used);
}
// Bytes of one stored row, padded to 4 bytes.
inline uint64_t bmp_row_bytes(uint16_t bit_count, uint32_t width) {
    return (static_cast<uint64_t>(bit_count) * width + 31) / 32 * 4;
}

// Whether the bitmap must begin with the 14-byte file header ("BM"), or may (a bitmap inside
// another file, or a file that holds only the bitmap).
enum class BmpFileHeader { required, optional };

// Reads the headers of the bitmap that begins at the file's current position: the file header,
// the bitmap header and, with compression 3 under a 40-byte header, the three channel masks
// that follow it. They must lie inside the file, the bitmap header must be of a kind that is
// read (12 bytes, or 40 and more) and the width and height must not be 0 (the width not
// negative). Depth and compression are the caller's to judge.
bool read_bmp_header(FILE* fp, BmpFileHeader file_header, BmpHeader* out, std::string* why);

// The colour table, each entry widened to four bytes (blue, green, red, 0), once it is known to
// lie inside the file; the file is left after it.
bool read_bmp_colours(FILE* fp, const BmpHeader& h, std::vector<uint8_t>* table, std::string* why);

// Whether the pixel bits of `rows` stored rows begin after the headers and end inside the file;
// the last row may lack its padding. The colour table is checked where it is read: a file of a
// depth that needs none may name a count of colours all the same.
bool bmp_rows_fit(const BmpHeader& h, int64_t rows, std::string* why);

}  // namespace kt::file
