/*
 * Keeps the screen depth, the fixed system colours and the program's palettes in plain memory,
 * without calling a display. A palette is created, selected into a drawing surface's slot,
 * realized there and finally deleted by its owner. The slot holds a bare pointer, so a palette has
 * to be deselected from its slots before it is deleted. The depth and the window hook are shared
 * by the whole process.
 */
#include "platform/gd/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int g_screen_bits = 24;
WTpalette_handler g_palette_handler = nullptr;

struct StaticColour {
    int index;
    GDpalette_entry rgb;
};

constexpr StaticColour kStaticColours[] = {
    {0, {0, 0, 0, 0}},           {1, {128, 0, 0, 0}},         {2, {0, 128, 0, 0}},
    {3, {128, 128, 0, 0}},       {4, {0, 0, 128, 0}},         {5, {128, 0, 128, 0}},
    {6, {0, 128, 128, 0}},       {7, {192, 192, 192, 0}},     {8, {192, 220, 192, 0}},
    {9, {166, 202, 240, 0}},     {246, {255, 251, 240, 0}},   {247, {160, 160, 164, 0}},
    {248, {128, 128, 128, 0}},   {249, {255, 0, 0, 0}},       {250, {0, 255, 0, 0}},
    {251, {255, 255, 0, 0}},     {252, {0, 0, 255, 0}},       {253, {255, 0, 255, 0}},
    {254, {0, 255, 255, 0}},     {255, {255, 255, 255, 0}},
};

// Indices 10 to 245 aren't in the table and fall through to black.
GDpalette_entry system_entry(int i) {
    for (const StaticColour& c : kStaticColours)
        if (c.index == i) return c.rgb;
    return GDpalette_entry{0, 0, 0, 0};
}

}  // namespace

int GDscreen_bits_per_pixel() {
    return g_screen_bits;
}

int GDset_screen_bits_per_pixel(int bits) {
    // A refused depth leaves the earlier one in force.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    g_screen_bits = bits;
    return 1;
}

int GDget_system_palette_entries(int first, int count, GDpalette_entry* out) {
    if (!out || first < 0 || count <= 0 || first >= GD_PALETTE_SIZE) return 0;
    // Cuts the range at the end of the palette: first 250 with count 10 copies 6 entries. A
    // negative first is refused, not cut.
    const int n = std::min(count, GD_PALETTE_SIZE - first);
    for (int i = 0; i < n; ++i) out[i] = system_entry(first + i);
    return n;
}

GDpalette* GDcreate_palette(const GDpalette_entry* entries, int count) {
    if (count < 0 || count > GD_PALETTE_SIZE || (count > 0 && !entries)) return nullptr;
    // Zeroed memory makes the entries beyond count black with no flags.
    auto* p = static_cast<GDpalette*>(std::calloc(1, sizeof(GDpalette)));
    if (!p) return nullptr;
    if (count > 0) std::memcpy(p->entries, entries, sizeof(GDpalette_entry) * count);
    return p;
}

int GDanimate_palette(GDpalette* palette, int first, int count, const GDpalette_entry* entries) {
    if (!palette || !entries || first < 0 || count <= 0 || first >= GD_PALETTE_SIZE) return 0;
    const int n = std::min(count, GD_PALETTE_SIZE - first);
    // Flags are overwritten along with the colours, and GD_PALETTE_RESERVED isn't consulted.
    std::memcpy(palette->entries + first, entries, sizeof(GDpalette_entry) * n);
    return n;
}

// The previous palette is returned, not freed. Selecting clears the realized mark even when the
// palette is the same one.
GDpalette* GDselect_palette(GDpalette_dc* dc, GDpalette* palette, int) {
    if (!dc) return nullptr;
    GDpalette* before = dc->palette;
    dc->palette = palette;
    dc->realized = 0;
    return before;
}

int GDrealize_palette(GDpalette_dc* dc) {
    if (!dc || !dc->palette) return 0;
    dc->realized = 1;
    return GD_PALETTE_SIZE;
}

int GDdelete_palette(GDpalette* palette) {
    if (!palette) return 0;
    std::free(palette);
    return 1;
}

void WTset_palette(void* window, GDpalette* palette) {
    if (g_palette_handler) g_palette_handler(window, palette);
}

void WTset_palette_handler(WTpalette_handler handler) {
    g_palette_handler = handler;
}
