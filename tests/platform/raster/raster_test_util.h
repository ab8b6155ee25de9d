// A bitmap selected into a context, with pixel readers, for tests of the raster surface.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "platform/raster/raster.h"

struct RasterCanvas {
    RSbitmap* bitmap;
    RSdc* dc;

    RasterCanvas(int w, int h, int bits, const RSpalette* table = nullptr)
        : bitmap(RSbitmap_create(w, h, bits, table)), dc(RSdc_create()) {
        RSdc_select_bitmap(dc, bitmap);
    }
    ~RasterCanvas() {
        RSdc_delete(dc);
        RSbitmap_delete(bitmap);
    }
    RasterCanvas(const RasterCanvas&) = delete;
    RasterCanvas& operator=(const RasterCanvas&) = delete;

    int width() const { return RSbitmap_width(bitmap); }
    int height() const { return RSbitmap_height(bitmap); }
    const uint8_t* row(int y) const {
        const int stored = RSbitmap_bottom_up(bitmap) ? height() - 1 - y : y;
        return RSbitmap_bits(bitmap) + static_cast<int64_t>(stored) * RSbitmap_row_bytes(bitmap);
    }
    // A pixel as 0x00RRGGBB on 24-bit bitmaps, its index on 8- and 1-bit ones.
    uint32_t at(int x, int y) const {
        const uint8_t* r = row(y);
        switch (RSbitmap_bits_per_pixel(bitmap)) {
        case 24:
            return static_cast<uint32_t>(r[3 * x + 2]) << 16 | r[3 * x + 1] << 8 | r[3 * x];
        case 8:
            return r[x];
        default:
            return (r[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
    // The pixels that are not 0.
    std::set<std::pair<int, int>> lit() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (at(x, y)) out.insert({x, y});
        return out;
    }
};
