#include "src/ui/ui_view_surface.h"

#include <algorithm>

#include "platform/raster/raster.h"

namespace kt::ui {

ViewSurface::ViewSurface() : dc_(RSdc_create()) { resize(1, 1); }

ViewSurface::~ViewSurface() {
    if (dc_) RSdc_select_bitmap(dc_, nullptr);
    RSbitmap_delete(bitmap_);
    RSdc_delete(dc_);
}

bool ViewSurface::resize(int width, int height) {
    const int w = std::max(width, 1), h = std::max(height, 1);
    if (bitmap_ && w == RSbitmap_width(bitmap_) && h == RSbitmap_height(bitmap_)) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        return true;
    }
    // Top-down, so that the image's rows are the bitmap's rows.
    RSbitmap* next = RSbitmap_create(w, -h, 24, nullptr);
    if (!next || !dc_) {
        RSbitmap_delete(next);
        return false;
    }
    RSdc_select_bitmap(dc_, next);
    RSbitmap_delete(bitmap_);
    bitmap_ = next;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    return true;
}

QImage ViewSurface::image() const {
    if (!bitmap_ || width_ <= 0 || height_ <= 0) return {};
    // Blue, green, red bytes per pixel, rows padded to four bytes.
    return QImage(RSbitmap_bits(bitmap_), width_, height_, RSbitmap_row_bytes(bitmap_),
                  QImage::Format_BGR888);
}

}  // namespace kt::ui
