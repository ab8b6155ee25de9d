#include "src/ui/ui_view_surface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

void drawInBands(QPainter& painter, const QImage& image) {
    // A picture whose format is not the window's is converted before it is drawn, and Qt
    // converts a large one whole, into a new buffer, on a pool of threads it starts at the first
    // such drawing: for the first picture of a view that cost more than the drawing itself. A
    // band of rows at a time stays on this thread, in small buffers that are used again.
    constexpr int kBandPixels = 16384;
    const double ratio = image.devicePixelRatio();
    // Bands meet on whole pixels of the device only at a whole ratio.
    if (ratio < 1 || ratio != std::floor(ratio) || image.isNull()) {
        painter.drawImage(QPointF(0, 0), image);
        return;
    }
    const int step = static_cast<int>(ratio);
    const int rows = std::max(step, kBandPixels / std::max(image.width(), 1) / step * step);
    for (int y = 0; y < image.height(); y += rows) {
        const int h = std::min(rows, image.height() - y);
        painter.drawImage(QPointF(0, y / ratio), image, QRectF(0, y, image.width(), h));
    }
}

}  // namespace kt::ui
