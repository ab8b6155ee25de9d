// The small drawing operations that windows of the widget layer share, on the raster surface:
// centred and tiled bitmap copies, edge lines of buttons and the grey checkerboard over disabled
// controls. Null contexts or bitmaps draw nothing.
#pragma once

#include "platform/raster/raster.h"

struct UIdib;

// Raster operations. The centred and tiled copies combine each pixel of the bitmap (source),
// of the area (destination) and the context's background colour (pattern) bit by bit as the
// operation's code says (its third byte: the result for every combination of the three bits,
// pattern 0xF0, source 0xCC, destination 0xAA), as UI_SRCINVERT the exclusive or of source and
// destination; the DIB copies below copy a bitmap as it is. An area without a bitmap is filled,
// black for UI_BLACKNESS, white for UI_WHITENESS and with the context's background colour
// otherwise (the brush's pattern copied).
enum : uint32_t {
    UI_SRCCOPY = 0x00CC0020,
    UI_SRCPAINT = 0x00EE0086,
    UI_SRCAND = 0x008800C6,
    UI_SRCINVERT = 0x00660046,
    UI_NOTSRCCOPY = 0x00330008,
    UI_DSTINVERT = 0x00550009,
    UI_PATCOPY = 0x00F00021,
    UI_BLACKNESS = 0x00000042,
    UI_WHITENESS = 0x00FF0062,
};

// The whole bitmap, centred in the area where it is smaller than the area, else at the area's
// left or top edge. 1 when it was copied, 0 for a null context or bitmap.
int UIdrawBitmapCentered(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap,
                         uint32_t rop = UI_SRCCOPY);
// Copies of the bitmap side by side from (x, y), the last column and row cut at the area's right
// and bottom edges. 1 when anything was copied.
int UItileBitmap(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap,
                 uint32_t rop = UI_SRCCOPY);
// One-pixel lines on the rectangle's inner border: pressed, the left edge below the first row
// and the top edge right of the first column in the dark colour; raised, the bottom and right
// edges dark, then the top and left edges light.
void UIdrawShadowEdges(RSdc* dc, const RSrect& rect, bool pressed, RScolour light, RScolour dark);
// Every second pixel of the area, in a checkerboard fixed to the context's origin (the pixels
// where x + y is even), becomes grey 128, 128, 128; the others keep their colour.
void UIdrawDisabledPattern(RSdc* dc, int x, int y, int width, int height);
// w x h pixels of the bitmap in memory from (sx, sy), counted from its top-left corner, to (x, y);
// the part outside the bitmap is not drawn. A null bitmap fills the area by the operation. 1,
// or 0 for a null context.
int UIdrawDIB(RSdc* dc, int x, int y, int w, int h, const UIdib* dib, int sx, int sy, uint32_t rop);
// The part sw x sh from (sx, sy) of the bitmap stretched (or shrunk, nearest pixel) over the
// area w x h at (x, y); a null bitmap fills the area by the operation. 1 when anything was drawn.
int UIstretchDIB(RSdc* dc, int x, int y, int w, int h, const UIdib* dib, int sx, int sy, int sw,
                 int sh, uint32_t rop);
// One-pixel lines from x1 to x2 (or y1 to y2) inclusive, in either order, in the colour.
void UIfillHorizontalLine(RSdc* dc, int x1, int x2, int y, RScolour colour);
void UIfillVerticalLine(RSdc* dc, int y1, int y2, int x, RScolour colour);
// Fills the area with the context's background colour. 1, or 0 for a null context.
int UIclearArea(RSdc* dc, int x, int y, int width, int height);
// The rectangle shrunk by 3 pixels on every side.
RSrect UIdeflateRect(const RSrect& rect);
