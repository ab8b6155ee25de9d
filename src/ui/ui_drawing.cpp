#include "src/ui/ui_drawing.h"

#include <algorithm>
#include <cstdint>

namespace {

// A context to copy the bitmap from, for the length of one operation.
class SourceDc {
  public:
    explicit SourceDc(RSbitmap* bitmap) : dc_(RSdc_create()) { RSdc_select_bitmap(dc_, bitmap); }
    ~SourceDc() {
        RSdc_select_bitmap(dc_, nullptr);
        RSdc_delete(dc_);
    }
    SourceDc(const SourceDc&) = delete;
    SourceDc& operator=(const SourceDc&) = delete;
    const RSdc* get() const { return dc_; }

  private:
    RSdc* dc_;
};

void fill(RSdc* dc, int left, int top, int right, int bottom, RScolour colour) {
    if (right <= left || bottom <= top) return;
    RSdc_fill_rect(dc, RSrect{left, top, right, bottom}, colour);
}

}  // namespace

int UIdrawBitmapCentered(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap) {
    if (!dc || !bitmap) return 0;
    const int bw = RSbitmap_width(bitmap), bh = RSbitmap_height(bitmap);
    const int left = bw < width ? x + (width - bw) / 2 : x;
    const int top = bh < height ? y + (height - bh) / 2 : y;
    SourceDc src(bitmap);
    RSdc_blit(dc, left, top, bw, bh, src.get(), 0, 0);
    return 1;
}

int UItileBitmap(RSdc* dc, int x, int y, int width, int height, RSbitmap* bitmap) {
    if (!dc || !bitmap) return 0;
    const int bw = RSbitmap_width(bitmap), bh = RSbitmap_height(bitmap);
    if (bw <= 0 || bh <= 0 || width <= 0 || height <= 0) return 0;
    SourceDc src(bitmap);
    const int64_t right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
    for (int64_t ty = y; ty < bottom; ty += bh) {
        const int h = static_cast<int>(std::min<int64_t>(bh, bottom - ty));
        for (int64_t tx = x; tx < right; tx += bw) {
            const int w = static_cast<int>(std::min<int64_t>(bw, right - tx));
            RSdc_blit(dc, static_cast<int>(tx), static_cast<int>(ty), w, h, src.get(), 0, 0);
        }
    }
    return 1;
}

void UIdrawShadowEdges(RSdc* dc, const RSrect& r, bool pressed, RScolour light, RScolour dark) {
    if (!dc) return;
    if (pressed) {
        fill(dc, r.left, r.top + 1, r.left + 1, r.bottom, dark);  // left, below the first row
        fill(dc, r.left + 1, r.top, r.right, r.top + 1, dark);    // top, right of the first column
        return;
    }
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);  // bottom
    fill(dc, r.right - 1, r.top, r.right, r.bottom, dark);    // right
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

int UIclearArea(RSdc* dc, int x, int y, int width, int height) {
    if (!dc) return 0;
    fill(dc, x, y, x + width, y + height, RSdc_background_colour(dc));
    return 1;
}

RSrect UIdeflateRect(const RSrect& r) {
    return RSrect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
}
