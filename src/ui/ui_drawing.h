// The small drawing operations that windows of the widget layer share, on the raster surface:
// centred and tiled bitmap copies, edge lines of buttons and the grey checkerboard over disabled
// controls. Bitmaps are copied as they are (the raster surface copies; it has no other
// operation for bitmaps). Null contexts or bitmaps draw nothing.
#pragma once

#include "platform/raster/raster.h"

// The whole bitmap, centred in the area where it is smaller than the area, else at the area's
// left or top edge. 1 when it was copied, 0 for a null context or bitmap.
int UIdrawBitmapCentered(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap);
// Copies of the bitmap side by side from (x, y), the last column and row cut at the area's right
// and bottom edges. 1 when anything was copied.
int UItileBitmap(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap);
// One-pixel lines on the rectangle's inner border: pressed, the left edge below the first row
// and the top edge right of the first column in the dark colour; raised, the bottom and right
// edges dark, then the top and left edges light.
void UIdrawShadowEdges(RSdc* dc, const RSrect& rect, bool pressed, RScolour light, RScolour dark);
// Every second pixel of the area, in a checkerboard fixed to the context's origin (the pixels
// where x + y is even), becomes grey 128, 128, 128; the others keep their colour.
void UIdrawDisabledPattern(RSdc* dc, int x, int y, int width, int height);
// Fills the area with the context's background colour. 1, or 0 for a null context.
int UIclearArea(RSdc* dc, int x, int y, int width, int height);
// The rectangle shrunk by 3 pixels on every side.
RSrect UIdeflateRect(const RSrect& rect);
