// Bitmaps, drawing contexts, colours, clip regions, blits and put-bits of the raster surface.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/raster_internal.h"

namespace rs {

namespace {

// Largest bitmap the surface makes: 2 GiB of pixels keeps every row offset within int64 and
// far from any size that could be a typo turned into a request for the whole memory.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;

// The 1-bit default is black then white; the 8-bit default is a ramp where entry i is (i, i, i).
// Other depths keep a count of 0.
void default_table(int bits, RSpalette* t) {
    std::memset(t, 0, sizeof *t);
    if (bits == 1) {
        t->count = 2;
        t->rgb[1][0] = t->rgb[1][1] = t->rgb[1][2] = 255;
    } else if (bits == 8) {
        t->count = 256;
        for (int i = 0; i < 256; ++i) t->rgb[i][0] = t->rgb[i][1] = t->rgb[i][2] = static_cast<uint8_t>(i);
    }
}

// Keeps loops and lookups inside rgb[256] whatever count a table carries.
int clamp_count(int count) { return count < 0 ? 0 : count > 256 ? 256 : count; }

}  // namespace

// Picks the table that a stored index refers to. A 1-bit bitmap keeps its own table even when the
// context has a palette, while an 8-bit one gives way to the palette. Null means there is no
// palette and either no bitmap or a 24-bit one.
const RSpalette* match_table(const RSdc* dc) {
    if (dc->bitmap && dc->bitmap->bits == 1) return &dc->bitmap->table;
    if (dc->has_palette) return &dc->palette;
    if (dc->bitmap && dc->bitmap->bits == 8) return &dc->bitmap->table;
    return nullptr;
}

// Takes the smallest squared distance, at most 3 * 255 * 255 = 195075 for byte channels, so int is
// enough. The strict comparison keeps the lowest index on a tie. A null or empty table also gives
// 0, so check the count before reading that entry.
int nearest_entry(const RSpalette* table, int r, int g, int b) {
    if (!table) return 0;
    const int n = clamp_count(table->count);
    int best = 0;
    int best_d = -1;
    for (int i = 0; i < n; ++i) {
        const int dr = table->rgb[i][0] - r;
        const int dg = table->rgb[i][1] - g;
        const int db = table->rgb[i][2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

// Resolves a colour reference by its top byte. The context's palette comes first here, even on a
// 1-bit bitmap, unlike in match_table(). Kind 1 with an index past the table gives black; kind 2
// without entries keeps its plain colour. For example, 0x02FF0000 is blue, replaced by the entry
// nearest to it.
void colour_rgb(const RSdc* dc, RScolour colour, uint8_t rgb[3]) {
    const uint32_t kind = colour >> 24;
    const RSpalette* table = dc->has_palette ? &dc->palette
                             : dc->bitmap && dc->bitmap->bits != 24 ? &dc->bitmap->table
                                                                    : nullptr;
    uint8_t r = colour & 255, g = (colour >> 8) & 255, b = (colour >> 16) & 255;
    if (kind == 1) {
        const int i = static_cast<int>(colour & 255);
        if (table && i < clamp_count(table->count)) {
            r = table->rgb[i][0];
            g = table->rgb[i][1];
            b = table->rgb[i][2];
        } else {
            r = g = b = 0;
        }
    } else if (kind == 2 && table && clamp_count(table->count) > 0) {
        const int i = nearest_entry(table, r, g, b);
        r = table->rgb[i][0];
        g = table->rgb[i][1];
        b = table->rgb[i][2];
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

// Prepares a colour once for the pixel writers: r, g and b serve 24-bit bitmaps, index serves the
// others. On 8 bits, palette reference i is stored as i without matching, so two entries of equal
// colour stay distinct.
Ink make_ink(const RSdc* dc, RScolour colour) {
    Ink ink{0, 0, 0, 0};
    const RSbitmap* bm = dc->bitmap;
    if (!bm) return ink;
    if (bm->bits == 8 && (colour >> 24) == 1) {
        ink.index = static_cast<uint8_t>(colour & 255);
        return ink;
    }
    uint8_t rgb[3];
    colour_rgb(dc, colour, rgb);
    ink.r = rgb[0];
    ink.g = rgb[1];
    ink.b = rgb[2];
    // On a 1-bit bitmap even a palette reference is matched by colour, which yields a position in
    // the bitmap's own table.
    if (bm->bits != 24) ink.index = static_cast<uint8_t>(nearest_entry(match_table(dc), rgb[0], rgb[1], rgb[2]));
    return ink;
}

// Turns a top-down y into a stored row: in a bottom-up bitmap of height 10, y = 0 is stored row 9.
// The caller must have checked y. The product is 64-bit because an image given to RSdc_put_bits()
// is not held to kMaxBitmapBytes.
uint8_t* row_ptr(RSbitmap* bm, int y) {
    const int stored = bm->bottom_up ? bm->height - 1 - y : y;
    return bm->data + static_cast<int64_t>(stored) * bm->row_bytes;
}

const uint8_t* row_ptr(const RSbitmap* bm, int y) {
    const int stored = bm->bottom_up ? bm->height - 1 - y : y;
    return bm->data + static_cast<int64_t>(stored) * bm->row_bytes;
}

// Without a clip the result is the whole bitmap; with a clip that has no rectangles it is empty,
// and nothing gets drawn.
void visible_rects(const RSdc* dc, std::vector<RSrect>& out) {
    out.clear();
    const RSbitmap* bm = dc->bitmap;
    if (!bm) return;
    const RSrect whole{0, 0, bm->width, bm->height};
    if (!dc->has_clip) {
        out.push_back(whole);
        return;
    }
    for (const RSrect& r : dc->clip) {
        const RSrect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, bm->width),
                       std::min(r.bottom, bm->height)};
        if (c.left < c.right && c.top < c.bottom) out.push_back(c);
    }
}

// Edges are half-open: a clip from 0 to 10 takes x = 9 but not x = 10.
bool visible(const RSdc* dc, int x, int y) {
    const RSbitmap* bm = dc->bitmap;
    if (!bm || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return false;
    if (!dc->has_clip) return true;
    for (const RSrect& r : dc->clip)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

namespace {

// Writes x0 up to but not including x1, with no bounds checks: callers clip first.
void write_run(RSbitmap* bm, int y, int x0, int x1, const Ink& ink, int rop) {
    uint8_t* row = row_ptr(bm, y);
    const bool xr = rop == RS_ROP_XOR;
    if (bm->bits == 24) {
        uint8_t* p = row + static_cast<int64_t>(x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            if (xr) {
                p[0] ^= ink.b;
                p[1] ^= ink.g;
                p[2] ^= ink.r;
            } else {
                p[0] = ink.b;
                p[1] = ink.g;
                p[2] = ink.r;
            }
        }
    } else if (bm->bits == 8) {
        uint8_t* p = row + x0;
        if (xr) {
            for (int x = x0; x < x1; ++x) p[x - x0] ^= ink.index;
        } else {
            std::memset(p, ink.index, static_cast<size_t>(x1 - x0));
        }
    } else {
        const bool on = ink.index & 1;
        for (int x = x0; x < x1; ++x) {
            // The leftmost pixel is the top bit: x = 10 lies in byte 1 under mask 0x80 >> 2 =
            // 0x20.
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
            uint8_t& byte = row[x >> 3];
            if (xr) {
                if (on) byte ^= mask;
            } else if (on) {
                byte |= mask;
            } else {
                byte &= static_cast<uint8_t>(~mask);
            }
        }
    }
}

}  // namespace

// Writes the span once per clip rectangle it crosses. The rectangles must be disjoint, because
// under XOR a pixel written twice returns to its old value.
void fill_span(RSdc* dc, int y, int x0, int x1, const Ink& ink, int rop) {
    RSbitmap* bm = dc->bitmap;
    if (!bm || y < 0 || y >= bm->height || x0 >= x1) return;
    if (!dc->has_clip) {
        const int a = std::max(x0, 0), b = std::min(x1, bm->width);
        if (a < b) write_run(bm, y, a, b, ink, rop);
        return;
    }
    for (const RSrect& r : dc->clip) {
        if (y < r.top || y >= r.bottom) continue;
        // The clip is stored as selected, not cut to the bitmap, so the bitmap's edges have to be
        // applied here as well.
        const int a = std::max({x0, r.left, 0}), b = std::min({x1, r.right, bm->width});
        if (a < b) write_run(bm, y, a, b, ink, rop);
    }
}

// visible() also rejects a context without a bitmap, which write_run() would dereference.
void put_pixel(RSdc* dc, int x, int y, const Ink& ink, int rop) {
    if (visible(dc, x, y)) write_run(dc->bitmap, y, x, x + 1, ink, rop);
}

// Mixes the ink into the pixel by a coverage of 0 to 255. An indexed pixel cannot hold a mixture,
// so there the ink is written whole from 128 up and not at all below. The context's raster
// operation is not consulted.
void blend_pixel(RSdc* dc, int x, int y, const Ink& ink, int coverage) {
    if (coverage <= 0 || !visible(dc, x, y)) return;
    RSbitmap* bm = dc->bitmap;
    if (bm->bits != 24 || coverage >= 255) {
        if (bm->bits == 24 || coverage >= 128) write_run(bm, y, x, x + 1, ink, RS_ROP_COPY);
        return;
    }
    uint8_t* p = row_ptr(bm, y) + static_cast<int64_t>(x) * 3;
    const int a = coverage, na = 255 - coverage;
    // Adding 127 rounds to the nearest value: old 200, ink 0 and coverage 64 give (200 * 191 +
    // 127) / 255 = 150, where plain division would give 149.
    p[0] = static_cast<uint8_t>((p[0] * na + ink.b * a + 127) / 255);
    p[1] = static_cast<uint8_t>((p[1] * na + ink.g * a + 127) / 255);
    p[2] = static_cast<uint8_t>((p[2] * na + ink.r * a + 127) / 255);
}

}  // namespace rs

using rs::Ink;

// ---- bitmaps ----

RSbitmap* RSbitmap_create(int width, int height, int bits, const RSpalette* table) {
    // INT32_MIN has no positive counterpart, so it is refused before the negation below.
    if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
    if (bits != 1 && bits != 8 && bits != 24) return nullptr;
    const int h = height < 0 ? -height : height;
    // Rounds the bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, hence 8 words
    // or 32 bytes.
    const int64_t row = ((static_cast<int64_t>(width) * bits + 31) / 32) * 4;
    // Testing row first keeps row * h within int64 and lets row_bytes be an int.
    if (row > INT32_MAX || row * h > rs::kMaxBitmapBytes) return nullptr;
    auto* bm = new (std::nothrow) RSbitmap{};
    if (!bm) return nullptr;
    bm->data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(row * h), 1));
    if (!bm->data) {
        delete bm;
        return nullptr;
    }
    bm->width = width;
    bm->height = h;
    bm->bits = bits;
    bm->bottom_up = height > 0;
    bm->row_bytes = static_cast<int>(row);
    if (table && bits != 24) {
        bm->table = *table;
        // Cut to what the depth can index, because read_pixel() and same_table() use the count
        // unclamped.
        bm->table.count = std::clamp(table->count, 0, bits == 1 ? 2 : 256);
    } else {
        rs::default_table(bits, &bm->table);
    }
    return bm;
}

// Contexts are not told, so select another bitmap wherever this one is in use before deleting it.
void RSbitmap_delete(RSbitmap* bitmap) {
    if (!bitmap) return;
    std::free(bitmap->data);
    delete bitmap;
}

int RSbitmap_width(const RSbitmap* bitmap) { return bitmap ? bitmap->width : 0; }
int RSbitmap_height(const RSbitmap* bitmap) { return bitmap ? bitmap->height : 0; }
int RSbitmap_bits_per_pixel(const RSbitmap* bitmap) { return bitmap ? bitmap->bits : 0; }
int RSbitmap_bottom_up(const RSbitmap* bitmap) { return bitmap ? bitmap->bottom_up : 0; }
int RSbitmap_row_bytes(const RSbitmap* bitmap) { return bitmap ? bitmap->row_bytes : 0; }
uint8_t* RSbitmap_bits(RSbitmap* bitmap) { return bitmap ? bitmap->data : nullptr; }
// 24-bit pixels carry their own colours, so their table is not handed out.
const RSpalette* RSbitmap_table(const RSbitmap* bitmap) {
    return bitmap && bitmap->bits != 24 ? &bitmap->table : nullptr;
}

// ---- drawing contexts ----

RSdc* RSdc_create() { return new (std::nothrow) RSdc{}; }

void RSdc_delete(RSdc* dc) { delete dc; }

// Only the pointer changes hands; the clip, palette, pen and other settings carry over to the new
// bitmap.
RSbitmap* RSdc_select_bitmap(RSdc* dc, RSbitmap* bitmap) {
    if (!dc) return nullptr;
    RSbitmap* old = dc->bitmap;
    dc->bitmap = bitmap;
    return old;
}

RSbitmap* RSdc_bitmap(const RSdc* dc) { return dc ? dc->bitmap : nullptr; }

// Null clears only the flag and leaves the old entries in place, so readers must test has_palette
// before using dc->palette.
void RSdc_set_palette(RSdc* dc, const RSpalette* palette) {
    if (!dc) return;
    dc->has_palette = palette != nullptr;
    if (palette) {
        dc->palette = *palette;
        dc->palette.count = std::clamp(palette->count, 0, 256);
    }
}

// Unknown styles fall back to solid and widths below 1 become 1, so the stored pen is always one
// of the known styles with a positive width.
void RSdc_set_pen(RSdc* dc, int style, int width, RScolour colour) {
    if (!dc) return;
    const bool known = style == RS_PEN_SOLID || style == RS_PEN_DASH || style == RS_PEN_DOT ||
                       style == RS_PEN_DASHDOT || style == RS_PEN_NULL;
    dc->pen_style = known ? style : RS_PEN_SOLID;
    dc->pen_width = width < 1 ? 1 : width;
    dc->pen_colour = colour;
}

// Width and colour survive, but the former style is overwritten: drawing again takes a new
// RSdc_set_pen().
void RSdc_set_null_pen(RSdc* dc) {
    if (dc) dc->pen_style = RS_PEN_NULL;
}

void RSdc_set_brush(RSdc* dc, RScolour colour) {
    if (!dc) return;
    dc->brush_null = false;
    dc->brush_colour = colour;
}

void RSdc_set_null_brush(RSdc* dc) {
    if (dc) dc->brush_null = true;
}

// Any value other than XOR becomes copy, so the stored operation is one of these two.
void RSdc_set_rop(RSdc* dc, int rop) {
    if (dc) dc->rop = rop == RS_ROP_XOR ? RS_ROP_XOR : RS_ROP_COPY;
}

void RSdc_set_text_colour(RSdc* dc, RScolour colour) {
    if (dc) dc->text_colour = colour;
}

RScolour RSdc_text_colour(const RSdc* dc) { return dc ? dc->text_colour : 0; }

void RSdc_set_background(RSdc* dc, int opaque, RScolour colour) {
    if (!dc) return;
    dc->bg_opaque = opaque != 0;
    dc->bg_colour = colour;
}

RScolour RSdc_background_colour(const RSdc* dc) { return dc ? dc->bg_colour : 0; }

// ---- clip regions ----

RSregion* RSregion_create_rect(int left, int top, int right, int bottom) {
    auto* rg = new (std::nothrow) RSregion;
    if (!rg) return nullptr;
    // Corners may come in either order. A rectangle without area leaves the region valid but with
    // no rectangles.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left < right && top < bottom) rg->rects.push_back({left, top, right, bottom});
    return rg;
}

namespace {

// The parts of a that b does not cover, as up to four disjoint rectangles.
void subtract(const RSrect& a, const RSrect& b, std::vector<RSrect>& out) {
    // Top and bottom strips take the full width of a, side strips only the height of the overlap,
    // so no pixel lands in two pieces. Cutting the square 4..6 out of the square 0..10 leaves 40 +
    // 40 + 8 + 8 = 96 pixels, which is 100 - 4.
    const RSrect i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    if (i.left >= i.right || i.top >= i.bottom) {
        out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back({a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back({a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back({a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back({i.right, i.top, a.right, i.bottom});
}

}  // namespace

// Keeps the rectangles of dst disjoint, as XOR drawing needs: each source rectangle is cut by
// those already in dst, including pieces added from earlier source rectangles, and only the
// remainder is appended.
void RSregion_union(RSregion* dst, const RSregion* src) {
    if (!dst || !src || dst == src) return;
    std::vector<RSrect> pieces, next;
    for (const RSrect& s : src->rects) {
        pieces.assign(1, s);
        for (const RSrect& d : dst->rects) {
            next.clear();
            for (const RSrect& p : pieces) subtract(p, d, next);
            pieces.swap(next);
            // Nothing is left of this rectangle, so dst already covers it.
            if (pieces.empty()) break;
        }
        // Appended after the inner loop, since growing dst->rects during it could invalidate the
        // iteration.
        dst->rects.insert(dst->rects.end(), pieces.begin(), pieces.end());
    }
}

void RSregion_delete(RSregion* region) { delete region; }

// A region without rectangles still sets has_clip and hides everything, whereas null lifts the
// clip. Later changes to the region do not reach the context.
void RSdc_select_clip(RSdc* dc, const RSregion* region) {
    if (!dc) return;
    dc->has_clip = region != nullptr;
    dc->clip.clear();
    if (region) dc->clip = region->rects;
}

// ---- bitmaps into contexts ----

namespace {

// A source pixel as red, green, blue, and its index on 1- and 8-bit bitmaps.
struct SrcPixel {
    uint8_t r, g, b, index;
};

// The index is returned even when it lies past the table, where the colour stays black; a plain
// index copy needs no table entry.
inline SrcPixel read_pixel(const RSbitmap* bm, const RSpalette* table, const uint8_t* row, int x) {
    SrcPixel p{0, 0, 0, 0};
    if (bm->bits == 24) {
        const uint8_t* q = row + static_cast<int64_t>(x) * 3;
        p.b = q[0];
        p.g = q[1];
        p.r = q[2];
        return p;
    }
    // For x = 10 on 1 bit, byte 1 is shifted right by 7 - 2 = 5 and its lowest bit kept.
    p.index = bm->bits == 8 ? row[x] : static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
    if (table && p.index < table->count) {
        p.r = table->rgb[p.index][0];
        p.g = table->rgb[p.index][1];
        p.b = table->rgb[p.index][2];
    }
    return p;
}

// Compares only the entries in use, so differing bytes past count do not matter.
bool same_table(const RSpalette* a, const RSpalette* b) {
    if (a == b) return true;
    if (!a || !b || a->count != b->count) return false;
    return std::memcmp(a->rgb, b->rgb, static_cast<size_t>(a->count) * 3) == 0;
}

// Converts source pixels to the destination's form; the last colour matched is remembered, as
// images seldom change colour from one pixel to the next.
struct Converter {
    const RSdc* dst;
    const RSpalette* table;  // the destination's matching table (1- and 8-bit)
    bool copy_index;         // indices carry over unchanged
    // A packed colour is 0 to 0xFFFFFF, so -1 makes the first pixel run a search.
    int last_key = -1;
    uint8_t last_index = 0;

    // Passes the pixel through for 24-bit destinations and shared indices. Otherwise it needs a
    // search of up to 256 entries, run only when the colour differs from the last one matched.
    Ink convert(const SrcPixel& p) {
        Ink ink{p.b, p.g, p.r, p.index};
        if (dst->bitmap->bits == 24 || copy_index) return ink;
        const int key = p.r << 16 | p.g << 8 | p.b;
        if (key != last_key) {
            last_key = key;
            last_index = static_cast<uint8_t>(rs::nearest_entry(table, p.r, p.g, p.b));
        }
        ink.index = last_index;
        return ink;
    }
};

// Writes the visible pixels of one destination row from a row reader.
template <typename Fetch>
void put_row(RSdc* dc, const std::vector<RSrect>& rects, int y, int x, int w, Fetch fetch) {
    // y must lie inside the bitmap, as the row address is taken before any clip test. The
    // rectangles must come from visible_rects(), since columns are checked against nothing else.
    RSbitmap* bm = dc->bitmap;
    uint8_t* row = rs::row_ptr(bm, y);
    for (const RSrect& r : rects) {
        if (y < r.top || y >= r.bottom) continue;
        const int a = std::max(x, r.left);
        // x + w may pass the int range, so it is summed in 64 bits and then limited by r.right.
        const int b = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, r.right));
        for (int dx = a; dx < b; ++dx) {
            // The reader gets the offset from x, so columns clipped at the left are skipped in the
            // source too: x = -5 starts at offset 5.
            const Ink ink = fetch(dx - x);
            if (bm->bits == 24) {
                uint8_t* q = row + static_cast<int64_t>(dx) * 3;
                q[0] = ink.b;
                q[1] = ink.g;
                q[2] = ink.r;
            } else if (bm->bits == 8) {
                row[dx] = ink.index;
            } else {
                const uint8_t mask = static_cast<uint8_t>(0x80u >> (dx & 7));
                if (ink.index & 1)
                    row[dx >> 3] |= mask;
                else
                    row[dx >> 3] &= static_cast<uint8_t>(~mask);
            }
        }
    }
}

}  // namespace

// Clips to the source, then to the destination, and only then converts row by row. The source
// context's clip and the destination's raster operation play no part.
void RSdc_blit(RSdc* dst, int x, int y, int w, int h, const RSdc* src, int sx, int sy) {
    if (!dst || !src || !dst->bitmap || !src->bitmap || w <= 0 || h <= 0) return;
    const RSbitmap* sb = src->bitmap;
    // Keep to the source bitmap: pixels beyond it are not copied.
    int64_t x0 = x, y0 = y, sx0 = sx, sy0 = sy, ww = w, hh = h;
    // A negative source origin shifts the target and shrinks the size by the same amount: sx = -3,
    // x = 10, w = 20 becomes sx = 0, x = 13, w = 17. The 64-bit copies keep these sums from
    // overflowing.
    if (sx0 < 0) {
        x0 -= sx0;
        ww += sx0;
        sx0 = 0;
    }
    if (sy0 < 0) {
        y0 -= sy0;
        hh += sy0;
        sy0 = 0;
    }
    ww = std::min<int64_t>(ww, sb->width - sx0);
    hh = std::min<int64_t>(hh, sb->height - sy0);
    if (ww <= 0 || hh <= 0) return;
    // And to the destination.
    const RSbitmap* db = dst->bitmap;
    const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
    const int64_t cx1 = std::min<int64_t>(x0 + ww, db->width), cy1 = std::min<int64_t>(y0 + hh, db->height);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    // Columns and rows cut off by the destination are skipped in the source: x0 = -4 with sx0 = 0
    // starts reading at column 4.
    sx0 += cx0 - x0;
    sy0 += cy0 - y0;
    // Both rectangles now lie inside their bitmaps, so narrowing to int loses nothing.
    const int bx = static_cast<int>(cx0), by = static_cast<int>(cy0);
    const int bw = static_cast<int>(cx1 - cx0), bh = static_cast<int>(cy1 - cy0);
    const int ssx = static_cast<int>(sx0), ssy = static_cast<int>(sy0);

    const RSpalette* stable = sb->bits == 24 ? nullptr : &sb->table;
    // An 8-bit source blitted into an 8-bit context matches through the source context's palette
    // when it has one, so both sides agree on what an index means.
    if (sb->bits == 8 && src->has_palette) stable = &src->palette;
    Converter conv{dst, rs::match_table(dst), false};
    if (db->bits == sb->bits && db->bits != 24) {
        // Between 8-bit bitmaps the indices are copied even when the tables differ. Between 1-bit
        // bitmaps the tables must be equal: if one is black, white and the other white, black,
        // matching by colour flips each bit.
        conv.copy_index = db->bits == 8 || same_table(&db->table, &sb->table);
    }

    std::vector<RSrect> rects;
    rs::visible_rects(dst, rects);
    // A blit within one bitmap reads from a copy of the rows it overwrites.
    std::vector<uint8_t> copy;
    const bool overlap = db == sb;
    const int64_t srow_bytes = sb->row_bytes;
    if (overlap) {
        // Saves the bh source rows at full width, so row r of the copy is source row ssy + r.
        // Without it, moving a picture down by one row would read rows already overwritten.
        copy.resize(static_cast<size_t>(srow_bytes * bh));
        for (int r = 0; r < bh; ++r)
            std::memcpy(copy.data() + r * srow_bytes, rs::row_ptr(sb, ssy + r), static_cast<size_t>(srow_bytes));
    }
    // True colour into true colour is the same bytes: each visible span is copied whole, as a
    // view's picture is at every frame.
    const bool same_bytes = sb->bits == 24 && db->bits == 24;
    for (int r = 0; r < bh; ++r) {
        const uint8_t* srow = overlap ? copy.data() + r * srow_bytes : rs::row_ptr(sb, ssy + r);
        if (same_bytes) {
            uint8_t* drow = rs::row_ptr(dst->bitmap, by + r);
            for (const RSrect& c : rects) {
                if (by + r < c.top || by + r >= c.bottom) continue;
                // Source columns need no check of their own, because the blit was already cut to
                // both bitmaps.
                const int a = std::max(bx, c.left), b = std::min(bx + bw, c.right);
                if (a < b)
                    std::memcpy(drow + int64_t{a} * 3, srow + (int64_t{ssx} + a - bx) * 3,
                                static_cast<size_t>(b - a) * 3);
            }
            continue;
        }
        // conv is captured by reference, so the last match carries over from pixel to pixel and
        // row to row.
        put_row(dst, rects, by + r, bx, bw,
                [&](int i) { return conv.convert(read_pixel(sb, stable, srow, ssx + i)); });
    }
}

void RSdc_put_bits(RSdc* dc, int x, int y, int w, int h, const uint8_t* bits, int bits_per_pixel,
                   int bottom_up, const RSpalette* table) {
    if (!dc || !dc->bitmap || !bits || w <= 0 || h <= 0) return;
    if (bits_per_pixel != 1 && bits_per_pixel != 8 && bits_per_pixel != 24) return;
    // The caller's rows must follow this padding, and bits must hold h of them: 3 pixels of 24
    // bits take 12 bytes, not 9.
    const int64_t row_bytes = ((static_cast<int64_t>(w) * bits_per_pixel + 31) / 32) * 4;
    RSbitmap src{};  // a view of the caller's pixels, read only
    src.width = w;
    src.height = h;
    src.bits = bits_per_pixel;
    src.bottom_up = bottom_up != 0;
    src.row_bytes = static_cast<int>(std::min<int64_t>(row_bytes, INT32_MAX));
    // The cast only suits the field's type. src does not own these pixels and must never go to
    // RSbitmap_delete().
    src.data = const_cast<uint8_t*>(bits);
    // Without a table, indices refer to the destination's entries. A 24-bit destination with no
    // palette has none, and the default greys are used instead.
    const RSpalette* stable = table ? table : rs::match_table(dc);
    RSpalette grey;
    if (!stable && bits_per_pixel != 24) {
        rs::default_table(bits_per_pixel, &grey);
        stable = &grey;
    }
    const RSbitmap* db = dc->bitmap;
    Converter conv{dc, rs::match_table(dc), false};
    if (db->bits == bits_per_pixel && db->bits != 24)
        conv.copy_index = !table || same_table(table, rs::match_table(dc));

    std::vector<RSrect> rects;
    rs::visible_rects(dc, rects);
    // Keeps y + r inside the bitmap, as put_row() requires: y = -3 starts at row 3. Columns are
    // left to the rectangles. Widening before the negation matters, as the lowest int cannot be
    // negated.
    const int64_t ylo = std::max<int64_t>(0, -static_cast<int64_t>(y));
    const int64_t yhi = std::min<int64_t>(h, static_cast<int64_t>(db->height) - y);
    for (int64_t r = ylo; r < yhi; ++r) {
        const uint8_t* srow = rs::row_ptr(&src, static_cast<int>(r));
        put_row(dc, rects, static_cast<int>(y + r), x, w,
                [&](int i) { return conv.convert(read_pixel(&src, stable, srow, i)); });
    }
}
