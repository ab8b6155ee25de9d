// Colours of windows by name, as objects give them in "foregroundColor" and "backgroundColor".
#pragma once

#include <cstdint>

// The colour of a name, as a colour reference (0x00BBGGRR, that of the raster surface), or -1
// for no colour. Sixteen names, compared without regard to case: "red", "green", "blue",
// "cyan", "magenta", "yellow" at half intensity (127), "white", "black", their "light" forms at
// full intensity (255), "light gray" (192) and "gray" (112). Otherwise a "#" followed by six
// characters, read as the hexadecimal red, green and blue pairs (reading stops at the first
// character that is no hexadecimal digit); a "#" followed by fewer than six characters, or any
// other text, is no colour.
int64_t UIcolorFromName(const char* text);
