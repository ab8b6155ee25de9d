// The screen and its palette as the graphics display sees them: the screen's depth, the fixed
// system palette, the program's own palette records (which the software renderer reads to turn
// palette indices into colours) and the hook through which the window layer gives a palette to a
// window. Without a display the screen is a true-colour screen of 24 bits per pixel; tests and
// the window layer set the depth. Everything runs on the main thread.
#pragma once

#include <cstdint>

// One palette colour: red, green, blue and the flags byte.
struct GDpalette_entry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

// Flags of a palette entry: a reserved entry belongs to its palette alone and may be animated.
enum : uint8_t { GD_PALETTE_RESERVED = 1 };

constexpr int GD_PALETTE_SIZE = 256;

// A palette: 256 colours.
struct GDpalette {
    GDpalette_entry entries[GD_PALETTE_SIZE];
};

// The palette slot of a drawing surface: the palette selected into it and whether it was
// realized since.
struct GDpalette_dc {
    GDpalette* palette;
    int realized;
};

// ---- the screen ----

// Bits per pixel of the screen: 24 unless the window layer (or a test) set another depth.
int GDscreen_bits_per_pixel();
// Sets the depth the screen reports (8 for a palette screen, 24 or 32 for true colour); other
// values are refused → 1 when set, 0 when refused.
int GDset_screen_bits_per_pixel(int bits);

// Copies count entries of the system palette from first on into out → the number copied (0 for
// a range outside 0..255). The system palette is fixed: the 20 static colours at 0..9 and
// 246..255 (below), black elsewhere.
//   0 (0,0,0)        1 (128,0,0)      2 (0,128,0)      3 (128,128,0)    4 (0,0,128)
//   5 (128,0,128)    6 (0,128,128)    7 (192,192,192)  8 (192,220,192)  9 (166,202,240)
//   246 (255,251,240) 247 (160,160,164) 248 (128,128,128) 249 (255,0,0)  250 (0,255,0)
//   251 (255,255,0)  252 (0,0,255)    253 (255,0,255)  254 (0,255,255)  255 (255,255,255)
int GDget_system_palette_entries(int first, int count, GDpalette_entry* out);

// ---- palettes ----

// A new palette holding count entries (at most 256; the rest black) → null when count is out of
// range or memory is short.
GDpalette* GDcreate_palette(const GDpalette_entry* entries, int count);
// Replaces count entries from first on → the number replaced; entries outside 0..255 are not
// touched.
int GDanimate_palette(GDpalette* palette, int first, int count, const GDpalette_entry* entries);
// Selects a palette into a drawing surface → the palette selected before (null when none).
GDpalette* GDselect_palette(GDpalette_dc* dc, GDpalette* palette, int background);
// Maps the selected palette's colours → the number of colours mapped, 0 without a palette.
int GDrealize_palette(GDpalette_dc* dc);
// Frees a palette → 1, 0 for null.
int GDdelete_palette(GDpalette* palette);

// ---- the window layer ----

// Gives a palette (or null for none) to a window through the installed handler; without one
// (no display) nothing happens.
using WTpalette_handler = void (*)(void* window, GDpalette* palette);
void WTset_palette(void* window, GDpalette* palette);
// Installs the handler that WTset_palette calls; null goes back to doing nothing.
void WTset_palette_handler(WTpalette_handler handler);
