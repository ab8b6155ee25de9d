// Text laid out as a block of lines and made into a one-bit bitmap in memory: what every renderer
// that draws text as bitmaps (into its own frame, or through glBitmap) takes its text from, so
// that the same string in the same font gives the same pixels whichever renderer draws it.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"

// Decorations of a text block (bits of a text record's attribute word).
enum : int {
    RS_TEXT_BOUNDS = 0x4,      // a one-pixel box around the block
    RS_TEXT_UNDERLINE = 0x8,   // a line under each line of text
    RS_TEXT_BACKGROUND = 0x10, // the block filled with the background colour first
};

// A text bitmap's description: a 40-byte header followed by a two-entry colour table (entry 0
// black, entry 1 white) padded to 256 entries. Its bits (kept apart) are height rows of
// ((width + 31) ÷ 32) × 4 bytes, stored bottom-up; a clear bit is text, a set bit background.
struct RStextBitmap {
    uint32_t size;  // 40
    int32_t width;
    int32_t height;  // positive: rows bottom-up
    uint16_t planes;
    uint16_t bit_count;  // 1
    uint32_t compression;
    uint32_t image_size;
    int32_t x_resolution;
    int32_t y_resolution;
    uint32_t colours_used;
    uint32_t colours_important;
    uint8_t colours[256][4];  // blue, green, red, 0
};
static_assert(sizeof(RStextBitmap) == 1064, "the text bitmap description is 1064 bytes");

// The size of a block of lines ('\n' between them) in the context's font, with room for its
// decorations: the first line starts x_inset, y_inset from the block's top-left corner.
struct RStextBlock {
    int width;
    int height;
    int x_inset;
    int y_inset;
};
RStextBlock RStext_block_measure(RSdc* dc, const char* text, int attributes);

// Draws the block's lines and decorations into the context: the box at (left, top) of box_w x
// box_h, the first line at (text_x, text_y); align_h 0 left, 1 centred, 2 right within the box.
// background fills the box when asked for; a shadow draws the text in the background colour.
void RSdc_text_block(RSdc* dc, int align_h, int attributes, const char* text, int left, int top,
                     int text_x, int text_y, int box_w, int box_h, RScolour background, int shadow);

// The block as a one-bit bitmap of exactly its measured size, in the font (null: the stock
// fixed font), its resolution given in pixels per inch. Its bits come back through bits (when
// not null) and its measure through block (when not null). Null for empty text or when memory
// or a context cannot be had; the bits are null when the bitmap itself cannot be made.
RStextBitmap* RStext_bitmap(RSfont* font, const char* text, int attributes, int align_h, int ppi_x,
                            int ppi_y, uint8_t** bits, RStextBlock* block);
void RStext_bitmap_free(RStextBitmap* info, uint8_t* bits);

// A font for an X logical font name ("-family-weight-slant-...-pixels-..."): family (cut to 31
// characters), weight ("medium" 500, "bold" 700, else 400), slant ('o' or 'i': italic) and pixel
// size; null as RSfont_create.
RSfont* RSfont_from_xlfd(const char* name);
