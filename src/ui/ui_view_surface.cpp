#include "src/ui/ui_view_surface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/base/thread_pool.h"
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

const QImage& ViewSurface::paintImage(double ratio) {
    const QImage source = image();
    if (source.isNull()) {
        paint_ = QImage();
        return paint_;
    }
    if (paint_.size() != source.size() || paint_.format() != QImage::Format_RGB32)
        paint_ = QImage(source.size(), QImage::Format_RGB32);
    if (paint_.isNull()) return paint_;
    paint_.setDevicePixelRatio(ratio);
    const int w = source.width();
    const uchar* bits = source.constBits();
    const qsizetype in_row = source.bytesPerLine();
    uchar* out = paint_.bits();
    const qsizetype out_row = paint_.bytesPerLine();
    auto rows = [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) {
            const uchar* s = bits + y * in_row;
            auto* d = reinterpret_cast<uint32_t*>(out + y * out_row);
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = 0xFF000000u | uint32_t{s[2]} << 16 | uint32_t{s[1]} << 8 | s[0];
        }
    };
    // Rows stand alone: a large picture is converted in bands on the pool.
    constexpr int64_t kBandedFrom = int64_t{1} << 16, kBandRows = 16;
    if (int64_t{w} * source.height() < kBandedFrom || kt::thread_count() < 2)
        rows(0, source.height());
    else
        kt::parallel_for(int64_t{0}, int64_t{source.height()}, kBandRows,
                         [&](int64_t y0, int64_t y1, int) { rows(y0, y1); });
    return paint_;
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
