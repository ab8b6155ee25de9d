/*
 * Draws bitmaps, edge lines, patterns and plain areas onto a raster context that the caller
 * supplies. Centred and tiled copies select the bitmap into a temporary context and pass through
 * blit_rop, which combines pixels by the operation's code. The two DIB functions first build a
 * bitmap from the DIB; one copies it directly, the other samples it into rows of its own. Solid
 * shapes end in fill, which drops empty rectangles, so callers may pass them. Nothing is kept from
 * one call to the next.
 */
#include "src/ui/ui_drawing.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "src/ui/ui_pixmap_files.h"

namespace {

// A context to copy the bitmap from, for the length of one operation.
class SourceDc {
  public:
    // The bitmap stays the caller's and has to outlive this object, since the destructor deselects
    // it before deleting the context. Copying is ruled out because two copies would delete the
    // same context.
    explicit SourceDc(RSbitmap* bitmap) : dc_(RSdc_create()) { RSdc_select_bitmap(dc_, bitmap); }
    ~SourceDc() {
        RSdc_select_bitmap(dc_, nullptr);
        RSdc_delete(dc_);
    }
    SourceDc(const SourceDc&) = delete;
    SourceDc& operator=(const SourceDc&) = delete;
    const RSdc* get() const { return dc_; }
    RSdc* get() { return dc_; }

  private:
    RSdc* dc_;
};

// w x h pixels of src from (sx, sy) onto dc at (x, y) by the raster operation: the area and the
// source are read as 24-bit pixels, combined bit by bit, and the result copied back (clipped as
// any copy into the context).
void blit_rop(RSdc* dc, int x, int y, int w, int h, const RSdc* src, int sx, int sy, uint32_t rop) {
    // The third byte is a truth table: bit k is the result where pattern, source and destination
    // have the bits of k (4, 2 and 1). For UI_SRCINVERT, 0x66 has bits 1, 2, 5 and 6 set, the
    // cases where source and destination differ, so source 0xF0 over destination 0x3C gives 0xCC.
    const uint8_t op = static_cast<uint8_t>(rop >> 16);
    // A plain copy needs neither the destination nor the pattern, so it skips the two temporary
    // bitmaps.
    if (op == 0xCC) {
        RSdc_blit(dc, x, y, w, h, src, sx, sy);
        return;
    }
    if (w <= 0 || h <= 0) return;
    RSbitmap* dst_bits = RSbitmap_create(w, -h, 24, nullptr);
    RSbitmap* src_bits = RSbitmap_create(w, -h, 24, nullptr);
    if (dst_bits && src_bits) {
        // The inner block ends before the bitmaps are deleted, so both contexts have let go of
        // them by then.
        SourceDc area(dst_bits), source(src_bits);
        RSdc_blit(area.get(), 0, 0, w, h, dc, x, y);
        RSdc_blit(source.get(), 0, 0, w, h, src, sx, sy);
        const RScolour bg = RSdc_background_colour(dc);
        // 24-bit pixels are blue, green, red.
        const uint8_t pattern[3] = {static_cast<uint8_t>(bg >> 16), static_cast<uint8_t>(bg >> 8),
                                    static_cast<uint8_t>(bg)};
        // Both bitmaps have the same width, depth and row order, so one stride and one offset
        // serve for source and destination alike.
        const int stride = RSbitmap_row_bytes(dst_bits);
        uint8_t* d = RSbitmap_bits(dst_bits);
        const uint8_t* s = RSbitmap_bits(src_bits);
        for (int row = 0; row < h; ++row)
            for (int i = 0; i < 3 * w; ++i) {
                const size_t at = static_cast<size_t>(row) * stride + i;
                const uint8_t P = pattern[i % 3], S = s[at], D = d[at];
                uint8_t out = 0;
                // Each set bit of the code adds the positions where all three inputs match that
                // combination; the inversions are done as int, and the cast cuts them back to a
                // byte.
                for (int k = 0; k < 8; ++k)
                    if ((op >> k) & 1)
                        out |= static_cast<uint8_t>(((k & 4) ? P : ~P) & ((k & 2) ? S : ~S) &
                                                    ((k & 1) ? D : ~D));
                d[at] = out;
            }
        RSdc_blit(dc, x, y, w, h, area.get(), 0, 0);
    }
    RSbitmap_delete(dst_bits);
    RSbitmap_delete(src_bits);
}

void fill(RSdc* dc, int left, int top, int right, int bottom, RScolour colour) {
    if (right <= left || bottom <= top) return;
    RSdc_fill_rect(dc, RSrect{left, top, right, bottom}, colour);
}

}  // namespace

int UIdrawBitmapCentered(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap,
                         uint32_t rop) {
    if (!dc || !bitmap) return 0;
    const int bw = RSbitmap_width(bitmap), bh = RSbitmap_height(bitmap);
    // A bitmap 10 wide in an area 25 wide starts 7 pixels in. A larger one starts at the edge and
    // is not cut to the area: its full width and height go to the copy.
    const int left = bw < width ? x + (width - bw) / 2 : x;
    const int top = bh < height ? y + (height - bh) / 2 : y;
    SourceDc src(bitmap);
    blit_rop(dc, left, top, bw, bh, src.get(), 0, 0, rop);
    return 1;
}

int UItileBitmap(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap,
                 uint32_t rop) {
    if (!dc || !bitmap) return 0;
    const int bw = RSbitmap_width(bitmap), bh = RSbitmap_height(bitmap);
    if (bw <= 0 || bh <= 0 || width <= 0 || height <= 0) return 0;
    SourceDc src(bitmap);
    // The edges and the loop counters are 64-bit, so an area near the end of the int range neither
    // overflows nor loops forever. A width of 25 with a bitmap of 10 gives columns of 10, 10 and
    // 5.
    const int64_t right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
    for (int64_t ty = y; ty < bottom; ty += bh) {
        const int h = static_cast<int>(std::min<int64_t>(bh, bottom - ty));
        for (int64_t tx = x; tx < right; tx += bw) {
            const int w = static_cast<int>(std::min<int64_t>(bw, right - tx));
            blit_rop(dc, static_cast<int>(tx), static_cast<int>(ty), w, h, src.get(), 0, 0, rop);
        }
    }
    return 1;
}

void UIdrawShadowEdges(RSdc* dc, const RSrect& r, bool pressed, RScolour light, RScolour dark) {
    if (!dc) return;
    // The pressed form leaves the top-left corner pixel as it was, since neither line covers it.
    if (pressed) {
        fill(dc, r.left, r.top + 1, r.left + 1, r.bottom, dark);  // left, below the first row
        fill(dc, r.left + 1, r.top, r.right, r.top + 1, dark);    // top, right of the first column
        return;
    }
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);  // bottom
    fill(dc, r.right - 1, r.top, r.right, r.bottom, dark);    // right
    // The light lines come last and so own the top-right and bottom-left corners, which the dark
    // lines have already painted.
    fill(dc, r.left, r.top, r.right, r.top + 1, light);       // top
    fill(dc, r.left, r.top, r.left + 1, r.bottom, light);     // left
}

void UIdrawDisabledPattern(RSdc* dc, int x, int y, int width, int height) {
    if (!dc || width <= 0 || height <= 0) return;
    const RScolour grey = RS_RGB(128, 128, 128);
    for (int64_t py = y; py < static_cast<int64_t>(y) + height; ++py) {
        // The first pixel of the row under a 0 bit of the 0x55 / 0xAA rows.
        int64_t px = x + ((x + py) & 1);
        for (; px < static_cast<int64_t>(x) + width; px += 2)
            fill(dc, static_cast<int>(px), static_cast<int>(py), static_cast<int>(px) + 1,
                 static_cast<int>(py) + 1, grey);
    }
}

namespace {

// An area without a bitmap, filled by the operation.
int fill_by_rop(RSdc* dc, int x, int y, int w, int h, uint32_t rop) {
    // The whole code is compared here, not just its third byte as in blit_rop.
    const RScolour c = rop == UI_BLACKNESS   ? RS_RGB(0, 0, 0)
                       : rop == UI_WHITENESS ? RS_RGB(255, 255, 255)
                                             : RSdc_background_colour(dc);
    fill(dc, x, y, x + w, y + h, c);
    return 1;
}

}  // namespace

int UIdrawDIB(RSdc* dc, int x, int y, int w, int h, const UIdib* dib, int sx, int sy, uint32_t rop) {
    if (!dc) return 0;
    if (!dib) return fill_by_rop(dc, x, y, w, h, rop);
    // With a bitmap present the operation is not used; the pixels are copied as they are.
    RSbitmapPtr bm(UIbitmapFromDIB(*dib));
    if (!bm) return 1;
    // What lies outside the bitmap is not drawn.
    const int bw = RSbitmap_width(bm.get()), bh = RSbitmap_height(bm.get());
    // The target moves along with the source: sx = -3, x = 10 and w = 20 become sx = 0, x = 13 and
    // w = 17. sx is reset last because both other values are derived from it.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, bw - sx);
    h = std::min(h, bh - sy);
    if (w <= 0 || h <= 0) return 1;
    SourceDc src(bm.get());
    RSdc_blit(dc, x, y, w, h, src.get(), sx, sy);
    return 1;
}

int UIstretchDIB(RSdc* dc, int x, int y, int w, int h, const UIdib* dib, int sx, int sy, int sw,
                 int sh, uint32_t rop) {
    if (!dc || w <= 0 || h <= 0) return 0;
    if (!dib) return fill_by_rop(dc, x, y, w, h, rop);
    RSbitmapPtr bm(UIbitmapFromDIB(*dib));
    if (!bm || sw <= 0 || sh <= 0) return 0;
    const int bw = RSbitmap_width(bm.get()), bh = RSbitmap_height(bm.get());
    const bool up = RSbitmap_bottom_up(bm.get());
    const int stride = RSbitmap_row_bytes(bm.get());
    const uint8_t* bits = RSbitmap_bits(bm.get());
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
    const size_t out_row = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> out(out_row * static_cast<size_t>(h), 0);
    // The nearest source pixel of each target pixel's centre; pixels outside the bitmap stay
    // as the area was (the rows are drawn in runs of pixels inside it).
    std::vector<bool> inside(static_cast<size_t>(w) * h, false);
    for (int ty = 0; ty < h; ++ty) {
        // Doubling both sides keeps the half-pixel centre in whole numbers. Shrinking 9 source
        // rows to 3 picks rows 1, 4 and 7, the middle of each group; stretching 2 to 4 picks 0, 0,
        // 1, 1.
        const int64_t py = sy + (int64_t(2 * ty + 1) * sh) / (2 * int64_t(h));
        if (py < 0 || py >= bh) continue;
        // A bottom-up bitmap stores its last row first, so the row index is mirrored. Three bytes
        // are read per pixel, which requires a 24-bit bitmap from UIbitmapFromDIB.
        const uint8_t* row = bits + static_cast<size_t>(up ? bh - 1 - py : py) * stride;
        for (int tx = 0; tx < w; ++tx) {
            const int64_t px = sx + (int64_t(2 * tx + 1) * sw) / (2 * int64_t(w));
            if (px < 0 || px >= bw) continue;
            std::copy(row + 3 * px, row + 3 * px + 3, out.data() + ty * out_row + 3 * tx);
            inside[size_t(ty) * w + tx] = true;
        }
    }
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w;) {
            if (!inside[size_t(ty) * w + tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < w && inside[size_t(ty) * w + end]) ++end;
            // The run is copied out so that it starts at its own first pixel and can be padded as
            // a row by itself.
            std::vector<uint8_t> run(out.begin() + ty * out_row + 3 * tx,
                                     out.begin() + ty * out_row + 3 * end);
            run.resize((run.size() + 3) & ~size_t(3));
            RSdc_put_bits(dc, x + tx, y + ty, end - tx, 1, run.data(), 24, 0, nullptr);
            tx = end;
        }
    return 1;
}

void UIfillHorizontalLine(RSdc* dc, int x1, int x2, int y, RScolour colour) {
    if (!dc) return;
    // Both ends are included, so 7 to 3 fills from 3 up to but not including 8. At INT_MAX the
    // added 1 would overflow and is left out.
    fill(dc, std::min(x1, x2), y, std::max(x1, x2) == INT_MAX ? INT_MAX : std::max(x1, x2) + 1, y + 1, colour);
}

void UIfillVerticalLine(RSdc* dc, int y1, int y2, int x, RScolour colour) {
    if (!dc) return;
    fill(dc, x, std::min(y1, y2), x + 1, std::max(y1, y2) == INT_MAX ? INT_MAX : std::max(y1, y2) + 1, colour);
}

int UIclearArea(RSdc* dc, int x, int y, int width, int height) {
    if (!dc) return 0;
    fill(dc, x, y, x + width, y + height, RSdc_background_colour(dc));
    return 1;
}

RSrect UIdeflateRect(const RSrect& r) {
    // A rectangle less than 6 pixels wide or high comes out with its edges crossed; the fills in
    // this code draw nothing for such a one.
    return RSrect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
}
