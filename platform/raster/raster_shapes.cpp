// Lines, polylines, polygons and rectangles of the raster surface.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/raster_internal.h"

namespace rs {

void fill_polygon(RSdc* dc, const double* xs, const double* ys, int n, const Ink& ink, int rop) {
    RSbitmap* bm = dc->bitmap;
    if (!bm || n < 3) return;
    double ymin = ys[0], ymax = ys[0];
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, ys[i]);
        ymax = std::max(ymax, ys[i]);
    }
    if (!(ymin < ymax)) return;  // also drops NaN
    // Rows whose centre y + 0.5 may lie in [ymin, ymax).
    const double first = std::max(std::ceil(ymin - 0.5), 0.0);
    const double last = std::min(std::ceil(ymax - 0.5), static_cast<double>(bm->height));
    std::vector<double> cross;
    cross.reserve(static_cast<size_t>(n));
    const double limit = static_cast<double>(bm->width) + 1.0;
    for (int y = static_cast<int>(first); y < static_cast<int>(last); ++y) {
        const double yc = y + 0.5;
        cross.clear();
        for (int i = 0; i < n; ++i) {
            const int j = i + 1 == n ? 0 : i + 1;
            const double ya = ys[i], yb = ys[j];
            // Top end of an edge included, bottom end excluded; horizontal edges never cross.
            if ((ya <= yc && yc < yb) || (yb <= yc && yc < ya))
                cross.push_back(xs[i] + (yc - ya) * (xs[j] - xs[i]) / (yb - ya));
        }
        std::sort(cross.begin(), cross.end());
        for (size_t k = 0; k + 1 < cross.size(); k += 2) {
            // Pixels whose centre x + 0.5 lies in [xa, xb).
            const double a = std::clamp(std::ceil(cross[k] - 0.5), -1.0, limit);
            const double b = std::clamp(std::ceil(cross[k + 1] - 0.5), -1.0, limit);
            fill_span(dc, y, static_cast<int>(a), static_cast<int>(b), ink, rop);
        }
    }
}

}  // namespace rs

namespace {

using rs::Ink;

// On/off runs of the patterned pens, starting with a run that draws.
bool pattern_on(int style, int64_t i) {
    switch (style) {
    case RS_PEN_DASH:
        return i % 24 < 18;
    case RS_PEN_DOT:
        return i % 6 < 3;
    case RS_PEN_DASHDOT: {
        const int64_t k = i % 24;
        return k < 9 || (k >= 15 && k < 18);
    }
    default:
        return true;
    }
}

// A square-ended band of the pen's width centred on the walk from (x0, y0) to (x1, y1).
void wide_line(RSdc* dc, int x0, int y0, int x1, int y1, const Ink& ink, int width) {
    const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double ux = dx / len, uy = dy / len, half = width * 0.5;
    const double ax = x0 + 0.5 - ux * half, ay = y0 + 0.5 - uy * half;
    const double bx = x1 + 0.5 + ux * half, by = y1 + 0.5 + uy * half;
    const double nx = -uy * half, ny = ux * half;
    const double xs[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
    const double ys[4] = {ay + ny, by + ny, by - ny, ay - ny};
    rs::fill_polygon(dc, xs, ys, 4, ink, dc->rop);
}

// The first i in [lo, hi) for which pred holds (pred is false, then true), or hi.
template <typename Pred>
int64_t first_true(int64_t lo, int64_t hi, Pred pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The Bresenham walk from (x0, y0) towards (x1, y1) without its last pixel. Pixel i lies i steps
// along the major axis, its minor coordinate rounded to the nearest (halves away from the
// start). Only the steps that fall on the bitmap are walked, so far-away end points cost nothing.
// phase is the pattern position of the first pixel → the position after the last one.
int64_t thin_line(RSdc* dc, int x0, int y0, int x1, int y1, const Ink& ink, int style,
                  int64_t phase) {
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xmajor = adx >= ady;
    const int64_t n = xmajor ? adx : ady;
    if (n == 0) return phase;
    const int64_t major0 = xmajor ? x0 : y0, minor0 = xmajor ? y0 : x0;
    const int64_t smajor = (xmajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t sminor = (xmajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t dminor = xmajor ? ady : adx;
    auto minor_at = [&](int64_t i) {
        const __int128 num = static_cast<__int128>(2) * i * dminor + n;
        return minor0 + sminor * static_cast<int64_t>(num / (2 * static_cast<__int128>(n)));
    };
    const RSbitmap* bm = dc->bitmap;
    const int64_t major_lim = xmajor ? bm->width : bm->height;
    const int64_t minor_lim = xmajor ? bm->height : bm->width;
    // Steps whose major coordinate is within 0..limit - 1.
    int64_t lo = 0, hi = n;
    if (smajor > 0) {
        lo = std::max(lo, -major0);
        hi = std::min(hi, major_lim - major0);
    } else {
        lo = std::max(lo, major0 - (major_lim - 1));
        hi = std::min(hi, major0 + 1);
    }
    if (lo >= hi) return phase + n;
    // And whose minor coordinate is, which moves one way only.
    if (sminor > 0) {
        lo = first_true(lo, hi, [&](int64_t i) { return minor_at(i) >= 0; });
        hi = first_true(lo, hi, [&](int64_t i) { return minor_at(i) >= minor_lim; });
    } else {
        lo = first_true(lo, hi, [&](int64_t i) { return minor_at(i) < minor_lim; });
        hi = first_true(lo, hi, [&](int64_t i) { return minor_at(i) < 0; });
    }
    for (int64_t i = lo; i < hi; ++i) {
        if (!pattern_on(style, phase + i)) continue;
        const int64_t ma = major0 + smajor * i, mi = minor_at(i);
        const int px = static_cast<int>(xmajor ? ma : mi), py = static_cast<int>(xmajor ? mi : ma);
        rs::put_pixel(dc, px, py, ink, dc->rop);
    }
    return phase + n;
}

// One segment with the context's pen → the pattern position after it.
int64_t pen_segment(RSdc* dc, int x0, int y0, int x1, int y1, const Ink& ink, int64_t phase) {
    if (x0 == x1 && y0 == y1) return phase;
    if (dc->pen_width > 1 && dc->pen_style == RS_PEN_SOLID) {
        wide_line(dc, x0, y0, x1, y1, ink, dc->pen_width);
        return phase;
    }
    return thin_line(dc, x0, y0, x1, y1, ink, dc->pen_style, phase);
}

bool can_draw_pen(const RSdc* dc) { return dc && dc->bitmap && dc->pen_style != RS_PEN_NULL; }

}  // namespace

// ---- shapes ----

void RSdc_move_to(RSdc* dc, int x, int y) {
    if (!dc) return;
    dc->cur_x = x;
    dc->cur_y = y;
}

void RSdc_line_to(RSdc* dc, int x, int y) {
    if (!dc) return;
    if (can_draw_pen(dc))
        pen_segment(dc, dc->cur_x, dc->cur_y, x, y, rs::make_ink(dc, dc->pen_colour), 0);
    dc->cur_x = x;
    dc->cur_y = y;
}

void RSdc_polyline(RSdc* dc, const RSpoint* points, int count) {
    if (!can_draw_pen(dc) || !points || count < 2) return;
    const Ink ink = rs::make_ink(dc, dc->pen_colour);
    int64_t phase = 0;
    for (int i = 0; i + 1 < count; ++i)
        phase = pen_segment(dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, ink, phase);
}

void RSdc_polygon(RSdc* dc, const RSpoint* points, int count) {
    if (!dc || !dc->bitmap || !points || count < 2) return;
    if (!dc->brush_null && count >= 3) {
        std::vector<double> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            xs[static_cast<size_t>(i)] = points[i].x;
            ys[static_cast<size_t>(i)] = points[i].y;
        }
        rs::fill_polygon(dc, xs.data(), ys.data(), count, rs::make_ink(dc, dc->brush_colour), dc->rop);
    }
    if (can_draw_pen(dc)) {
        const Ink ink = rs::make_ink(dc, dc->pen_colour);
        int64_t phase = 0;
        for (int i = 0; i < count; ++i) {
            const RSpoint& a = points[i];
            const RSpoint& b = points[i + 1 == count ? 0 : i + 1];
            phase = pen_segment(dc, a.x, a.y, b.x, b.y, ink, phase);
        }
    }
}

void RSdc_rectangle(RSdc* dc, int left, int top, int right, int bottom) {
    if (!dc || !dc->bitmap) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (left == right || top == bottom) return;
    const bool pen = can_draw_pen(dc);
    // The outline runs along the rectangle's own border pixels; the brush fills what it leaves.
    const int inset = pen ? 1 : 0;
    // Only the rows on the bitmap are visited, however far the corners lie.
    const int rows = dc->bitmap->height;
    auto fill = [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1, const Ink& ink) {
        const int64_t a = std::max<int64_t>(y0, 0), b = std::min<int64_t>(y1, rows);
        const int l = static_cast<int>(std::max<int64_t>(x0, -1));
        const int r = static_cast<int>(std::min<int64_t>(x1, INT32_MAX));
        for (int64_t y = a; y < b; ++y) rs::fill_span(dc, static_cast<int>(y), l, r, ink, dc->rop);
    };
    if (!dc->brush_null)
        fill(static_cast<int64_t>(top) + inset, static_cast<int64_t>(bottom) - inset,
             static_cast<int64_t>(left) + inset, static_cast<int64_t>(right) - inset,
             rs::make_ink(dc, dc->brush_colour));
    if (!pen) return;
    const Ink ink = rs::make_ink(dc, dc->pen_colour);
    const bool thin = static_cast<int64_t>(right) - left <= 2 || static_cast<int64_t>(bottom) - top <= 2;
    if (thin && dc->pen_width == 1 && dc->pen_style == RS_PEN_SOLID) {
        // Nothing lies inside the border: each pixel once, which the exclusive-or needs.
        fill(top, bottom, left, right, ink);
        return;
    }
    const RSpoint box[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    int64_t phase = 0;
    for (int i = 0; i < 4; ++i)
        phase = pen_segment(dc, box[i].x, box[i].y, box[(i + 1) & 3].x, box[(i + 1) & 3].y, ink, phase);
}

void RSdc_fill_rect(RSdc* dc, const RSrect& rect, RScolour colour) {
    if (!dc || !dc->bitmap) return;
    const int l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
    const int t = std::max(std::min(rect.top, rect.bottom), 0);
    const int b = std::min(std::max(rect.top, rect.bottom), dc->bitmap->height);
    const Ink ink = rs::make_ink(dc, colour);
    for (int y = t; y < b; ++y) rs::fill_span(dc, y, l, r, ink, RS_ROP_COPY);
}
