// Image scaling: the visible part of an image placed as a dw x dh destination rectangle,
// resampled by the render state's interpolation type, either straight into display pixels or
// into a scale buffer of the source's own type that the colour conversion takes afterwards.
// The geometry of each method lives here; the per-type loops are in sw_image_kernels.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"

namespace {

constexpr int kWindow = 4096;  // destination indices an index table covers at once

int32_t g_fractions[16384];
bool g_fractions_built = false;

// The index tables: one per axis, each holding the source indices of the destination window
// [start, end), and the placement they were built for.
struct IndexAxis {
    uint32_t* table = nullptr;
    int capacity = 0;
    int start = 0;
    int end = 0;  // start == end: empty
};

struct IndexCache {
    bool keyed = false;
    int ax = 0, bx = 0, ay = 0, by = 0;
    IndexAxis x, y;
};

IndexCache g_indices;

int view_pixel_size(const GDstate* state) {
    const GDrender_view* view = state ? state->view : nullptr;
    if (!view || !view->virtpal || !view->virtpal->info) return 0;
    return view->virtpal->info->bytes_per_pixel;
}

bool fill_axis(IndexAxis& axis, int a, int b, int lo, int hi) {
    if (axis.start < axis.end && lo >= axis.start && hi <= axis.end) return true;
    const int64_t m = b < 0 ? -static_cast<int64_t>(b) : b;
    int64_t start = 0, end = 0;
    if (hi - lo > kWindow) {
        // Wider than a window: this range alone, in a table grown to hold it.
        start = lo;
        end = hi;
    } else if (m <= kWindow) {
        end = m;
    } else {
        start = lo - ((kWindow - (hi - lo)) >> 1);
        if (start < 0) start = 0;
        end = start + kWindow;
        if (end > m) {
            end = m;
            start = m - kWindow;
        }
    }
    const int n = static_cast<int>(end - start);
    if (n > axis.capacity) {
        const int cap = std::max(n, kWindow);
        auto* grown = static_cast<uint32_t*>(
            GDsw_image_alloc(static_cast<size_t>(cap) * sizeof(uint32_t),
                             "GDsw_image_get_indices: Failure allocating index table"));
        if (!grown) return false;
        std::free(axis.table);
        axis.table = grown;
        axis.capacity = cap;
    }
    axis.start = axis.end = 0;
    if (!GDsw_image_index_table(a, b, static_cast<int>(start), static_cast<int>(end), axis.table))
        return false;
    axis.start = static_cast<int>(start);
    axis.end = static_cast<int>(end);
    return true;
}

// The method's draw buffer for w x h pixels: the caller's, the view's image buffer (flag 1) or
// a buffer of its own (flag 0, *owned set).
int method_buffer(GDstate* state, const char* method, const char* message, uint8_t** buffer,
                  int* stride, int w, int h, const int* flag, bool* owned) {
    *owned = false;
    if (*buffer) {
        if (*stride < w) *stride = w;
        return 1;
    }
    if (*flag == 1) {
        GDsw_image_get_buffer(state->view, w, h, buffer, stride);
    } else {
        *stride = w;
        const int ps = std::max(view_pixel_size(state), 1);  // a caller without a view: bytes
        *buffer = static_cast<uint8_t*>(
            GDsw_image_alloc(static_cast<size_t>(ps) * static_cast<size_t>(h) * static_cast<size_t>(w),
                             message));
        *owned = *buffer != nullptr;
    }
    if (!*buffer) {
        ERRerror(method, 0, ERR_ERROR, "Failure allocating draw buffer");
        return 0;
    }
    return 1;
}

// A kernel that failed leaves no buffer of the method's behind.
int finish(int result, uint8_t** buffer, bool owned, const uint8_t* before) {
    if (!result && owned && *buffer == before) {
        std::free(*buffer);
        *buffer = nullptr;
    }
    return result;
}

bool known_source(const char* method, int veclen, int dtype) {
    if (veclen == 3 || veclen == 4 || DTYPEtype_size_of(dtype) != 0) return true;
    ERRverror(method, ERR_ERROR, "Unknown datatype (%d)?", dtype);
    return false;
}

int trunc_to_int(double v) {
    if (!(v > INT_MIN)) return INT_MIN;
    if (v >= INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// Start index, 14-bit fraction and rounded step of an interpolating axis.
struct AxisStart {
    int64_t index;
    int fraction;
};

AxisStart split_position(int64_t p) { return {p >> 14, static_cast<int>(p & 16383)}; }

}  // namespace

void* GDsw_image_alloc(size_t bytes, const char* message) {
    return kt::alloc_bytes(bytes, message, kt::Fill::none);
}

int GDsw_image_get_fractions(const int32_t** table) {
    if (!g_fractions_built) {
        for (int i = 0; i < 16384; ++i)
            g_fractions[i] = static_cast<int32_t>(static_cast<float>(i) * 6.103515625e-05f * 2048.0f);
        g_fractions_built = true;
    }
    *table = g_fractions;
    return 1;
}

int GDsw_image_index_table(int a, int b, int start, int end, uint32_t* out) {
    if (a <= 0 || b == 0 || start < 0 || end < start || !out) return 0;
    const int64_t m = b < 0 ? -static_cast<int64_t>(b) : b;
    const int64_t n = end - start;
    if (m == a) {
        for (int64_t j = 0; j < n; ++j) out[j] = static_cast<uint32_t>(start + j);
    } else if (m < a) {
        // Minification: error stepping along the source, each destination pixel taking the
        // middle of the run of source pixels it covers.
        const int64_t e2 = 2 * m, f = 2 * m - 2 * static_cast<int64_t>(a);
        int64_t err = 3 * m - 2 * static_cast<int64_t>(a), h = 1;
        if (start > 0) {
            const auto l = static_cast<int64_t>(
                static_cast<float>(static_cast<int64_t>(start) * a) / static_cast<float>(m) + 0.5f);
            err += start * f + (l - start) * e2;
            h = l + 1;
        }
        int64_t run = 1, j = 0;
        while (j < n) {
            if (err < 0) {
                ++run;
                err += e2;
            } else {
                out[j++] = static_cast<uint32_t>(h - (run >> 1));
                run = 1;
                err += f;
            }
            ++h;
        }
        if (n > 0) --out[n - 1];
    } else {
        // Magnification: each source pixel repeated over the destination pixels it covers.
        int64_t g = static_cast<int64_t>(start) * a / m;
        if (g < 0) return 0;
        const int64_t a2 = 2 * static_cast<int64_t>(a), d = a2 - 2 * m;
        int64_t err = a + (start - g) * a2 + (g + 1) * d;
        if (n > 0) out[0] = static_cast<uint32_t>(g);
        for (int64_t j = 1; j < n; ++j) {
            if (err >= 0) {
                ++g;
                err += d;
            } else {
                err += a2;
            }
            out[j] = static_cast<uint32_t>(g);
        }
    }
    // Rounding at a window's ends may step one past the source; never index outside it.
    for (int64_t j = 0; j < n; ++j) {
        const auto e = static_cast<int64_t>(static_cast<int32_t>(out[j]));
        out[j] = static_cast<uint32_t>(e < 0 ? 0 : e >= a ? a - 1 : e);
    }
    if (b < 0)
        for (int64_t j = 0; j < n; ++j) out[j] = static_cast<uint32_t>(a - 1) - out[j];
    return 1;
}

int GDsw_image_get_indices(int ax, int bx, int ay, int by, const GDimage_place& visible,
                           GDswIndexTables* tables) {
    const int x0 = visible.x0, x1 = visible.x1, y0 = visible.y0, y1 = visible.y1;
    IndexCache& c = g_indices;
    if (!c.keyed || c.ax != ax || c.bx != bx || c.ay != ay || c.by != by) {
        c.keyed = true;
        c.ax = ax;
        c.bx = bx;
        c.ay = ay;
        c.by = by;
        c.x.start = c.x.end = 0;
        c.y.start = c.y.end = 0;
    }
    if (!fill_axis(c.x, ax, bx, x0, x1) || !fill_axis(c.y, ay, by, y0, y1)) {
        c.keyed = false;
        return 0;
    }
    *tables = GDswIndexTables{c.x.table, c.y.table, c.x.start, c.y.start};
    return 1;
}

int GDsw_image_get_buffer(GDrender_view* view, int width, int height, uint8_t** buffer,
                          int* stride) {
    *stride = (width + 3) & ~3;
    *buffer = nullptr;
    if (!view || width <= 0 || height <= 0) return 1;
    int ps = 0;
    if (view->virtpal && view->virtpal->info) ps = view->virtpal->info->bytes_per_pixel;
    if (ps <= 0) ps = 1;
    // The view's buffer is sized in int: a size beyond that is no buffer at all.
    if (static_cast<int64_t>(*stride) * height * ps > INT_MAX) return 1;
    *buffer = static_cast<uint8_t*>(GDsw_resize_ipixmap(view, *stride, height, ps));
    return 1;
}

namespace {

// A sampling method's name and its message when no draw buffer can be had.
struct SampleMethod {
    const char* name;
    const char* no_buffer;
};

constexpr SampleMethod kPointMethod{"GDsw_image_point_scale",
                                    "GDsw_image_point_scale: Failure allocating draw buffer"};
constexpr SampleMethod kFlatMethod{"GDsw_image_flat_scale",
                                   "GDsw_image_flat_scale: Failure allocating draw buffer"};

// Samples the source as if it were a x b pixels (its own size, or less for flat sampling).
int sample_method(GDstate* state, const SampleMethod& method, const GDswImageSource& s, int a,
                  int b, const GDimage_place& place, uint8_t** buffer, int* stride, int* flag) {
    if (!known_source(method.name, s.veclen, s.dtype)) return 0;
    GDswIndexTables t{};
    if (!GDsw_image_get_indices(a, s.dw, b, s.dh, place, &t)) return 0;
    const int x0 = place.x0, x1 = place.x1, y0 = place.y0, y1 = place.y1;
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return 0;
    bool owned = false;
    if (!method_buffer(state, method.name, method.no_buffer, buffer, stride, w, h, flag, &owned))
        return 0;
    const uint8_t* before = *buffer;
    GDswSampleJob job{s.data,       s.veclen,     s.dtype,      s.sw,         s.dw,
                      s.sh,         s.dh,         x0 - t.xstart, x1 - t.xstart, y0 - t.ystart,
                      y1 - t.ystart, t.xtable,    t.ytable};
    return finish(GDsw_image_sample_kernel(state, job, buffer, stride, flag, owned), buffer,
                  owned, before);
}

}  // namespace

int GDsw_image_point_scale(GDstate* state, const GDswImageSource& source,
                           const GDimage_place& place, uint8_t** buffer, int* stride, int* flag) {
    return sample_method(state, kPointMethod, source, source.sw, source.sh, place, buffer, stride,
                         flag);
}

int GDsw_image_flat_scale(GDstate* state, const GDswImageSource& source,
                          const GDimage_place& place, uint8_t** buffer, int* stride, int* flag) {
    // Flat sampling leaves out the last source column and row; a source one pixel across has
    // only that one to sample.
    return sample_method(state, kFlatMethod, source, std::max(source.sw - 1, 1),
                         std::max(source.sh - 1, 1), place, buffer, stride, flag);
}

int GDsw_image_smooth_scale(GDstate* state, const GDswImageSource& source,
                            const GDimage_place& place, uint8_t** buffer, int* stride, int* flag) {
    const void* const data = source.data;
    const int veclen = source.veclen, dtype = source.dtype;
    const int sw = source.sw, sh = source.sh, dw = source.dw, dh = source.dh;
    const int x0 = place.x0, x1 = place.x1, y0 = place.y0, y1 = place.y1;
    const char* const method = "GDsw_image_smooth_scale";
    if (!known_source(method, veclen, dtype)) return 0;
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return 0;
    const int adw = std::abs(dw), adh = std::abs(dh);
    const int64_t sx0 = dw < 0 ? adw - x1 : x0;
    const int64_t sy0 = dh < 0 ? adh - y1 : y0;
    const float step_x = static_cast<float>(sw - 1) * 16384.0f / static_cast<float>(adw);
    const float step_y = static_cast<float>(sh - 1) * 16384.0f / static_cast<float>(adh);
    const AxisStart px =
        sx0 > 0 ? split_position(static_cast<int64_t>(static_cast<float>(sx0) * step_x)) : AxisStart{0, 0};
    const AxisStart py =
        sy0 > 0 ? split_position(static_cast<int64_t>(static_cast<float>(sy0) * step_y)) : AxisStart{0, 0};
    bool owned = false;
    if (!method_buffer(state, method, "GDsw_image_smooth_scale: Failure allocating draw buffer",
                       buffer, stride, w, h, flag, &owned))
        return 0;
    const int32_t* fractions = nullptr;
    GDsw_image_get_fractions(&fractions);
    const uint8_t* before = *buffer;
    GDswInterpJob job{data, veclen, dtype, sw, sh, dw < 0 ? -w : w, dh < 0 ? -h : h,
                      px.index, py.index, px.fraction, py.fraction,
                      trunc_to_int(step_x + 0.5f), trunc_to_int(step_y + 0.5f)};
    return finish(GDsw_image_interp_kernel(state, job, buffer, stride, flag, owned), buffer,
                  owned, before);
}

int GDsw_image_bilinear_scale(GDstate* state, const GDswImageSource& source,
                              GDimage_place* place, uint8_t** buffer, int* stride, int* flag) {
    const void* const data = source.data;
    const int veclen = source.veclen, dtype = source.dtype;
    const int sw = source.sw, sh = source.sh, dw = source.dw, dh = source.dh;
    int* const x = &place->x;
    int* const y = &place->y;
    const int* const x0 = &place->x0;
    int* const x1 = &place->x1;
    const int* const y0 = &place->y0;
    int* const y1 = &place->y1;
    const char* const method = "GDsw_image_bilinear_scale";
    if (!known_source(method, veclen, dtype)) return 0;
    // Interpolation runs between the centres of the outermost source pixels: about half a
    // source pixel is left out at each end.
    const int adw = std::abs(dw), adh = std::abs(dh);
    const int zx = static_cast<int>(static_cast<float>(adw) / static_cast<float>(sw) + 0.5f);
    const int zy = static_cast<int>(static_cast<float>(adh) / static_cast<float>(sh) + 0.5f);
    const int hx = zx >> 1, hy = zy >> 1;
    int64_t w = static_cast<int64_t>(*x1) - *x0, h = static_cast<int64_t>(*y1) - *y0;
    int64_t rx0 = *x0, rx1 = *x1, ry0 = *y0, ry1 = *y1;
    if (dw < 0) {
        rx0 = adw - static_cast<int64_t>(*x1);
        rx1 = adw - static_cast<int64_t>(*x0);
    }
    if (dh < 0) {
        ry0 = adh - static_cast<int64_t>(*y1);
        ry1 = adh - static_cast<int64_t>(*y0);
    }
    int64_t px = *x, py = *y;
    if (rx0 < hx) {
        px += hx - rx0;
        if (rx1 == adw)
            w -= zx;
        else if (rx1 > adw - hx)
            w += adw - rx1 - zx;
        else
            w -= hx;
    } else if (rx1 > adw - hx) {
        w -= hx;
    }
    if (ry1 > adh - hy) {
        py += ry1 + hy - adh;
        if (ry0 == 0)
            h -= zy;
        else if (ry0 < hy)
            h += adh - ry1 - zy;
        else
            h -= hy;
    } else if (ry0 < hy) {
        h -= hy;
    }
    if (w <= 0 || h <= 0 || adw == zx || adh == zy) return 0;
    const float step_x = static_cast<float>(sw - 1) * 16384.0f / static_cast<float>(adw - zx);
    const float step_y = static_cast<float>(sh - 1) * 16384.0f / static_cast<float>(adh - zy);
    const AxisStart sx = rx0 > hx ? split_position(static_cast<int64_t>(
                                        static_cast<float>(rx0 - hx) * step_x))
                                  : AxisStart{0, 0};
    const AxisStart sy = ry0 > hy ? split_position(static_cast<int64_t>(
                                        static_cast<float>(ry0 - hy) * step_y))
                                  : AxisStart{0, 0};
    const int wi = static_cast<int>(w), hi = static_cast<int>(h);
    bool owned = false;
    if (!method_buffer(state, method, "GDsw_image_bilinear_scale: Failure allocating draw buffer",
                       buffer, stride, wi, hi, flag, &owned))
        return 0;
    *x = static_cast<int>(std::clamp<int64_t>(px, INT_MIN, INT_MAX));
    *y = static_cast<int>(std::clamp<int64_t>(py, INT_MIN, INT_MAX));
    *x1 = *x0 + wi;
    *y1 = *y0 + hi;
    const int32_t* fractions = nullptr;
    GDsw_image_get_fractions(&fractions);
    const uint8_t* before = *buffer;
    GDswInterpJob job{data, veclen, dtype, sw, sh, dw < 0 ? -wi : wi, dh < 0 ? -hi : hi,
                      sx.index, sy.index, sx.fraction, sy.fraction,
                      trunc_to_int(step_x), trunc_to_int(step_y)};
    return finish(GDsw_image_interp_kernel(state, job, buffer, stride, flag, owned), buffer,
                  owned, before);
}

int GDsw_image_scale(GDstate* state, const GDswImageSource& source, GDimage_place* place,
                     uint8_t** buffer, int* stride, int* flag) {
    if (!state || !source.data || !place || !buffer || !stride || !flag) return 0;
    const int sw = source.sw, sh = source.sh, dw = source.dw, dh = source.dh;
    int* const x0 = &place->x0;
    int* const x1 = &place->x1;
    int* const y0 = &place->y0;
    int* const y1 = &place->y1;
    // Nothing to resample from or to.
    if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0 || dw == INT_MIN || dh == INT_MIN) return 0;
    // Without a display format there is nothing a buffer could be made of.
    const int ps = view_pixel_size(state);
    if (ps != 1 && ps != 2 && ps != 4) return 0;
    // The visible range lies within the destination.
    const int adw = std::abs(dw), adh = std::abs(dh);
    *x0 = std::clamp(*x0, 0, adw);
    *x1 = std::clamp(*x1, *x0, adw);
    *y0 = std::clamp(*y0, 0, adh);
    *y1 = std::clamp(*y1, *y0, adh);
    switch (state->interp_type) {
        case 0:
        case 5:
            return GDsw_image_point_scale(state, source, *place, buffer, stride, flag);
        case 1:
        case 6:
            return GDsw_image_bilinear_scale(state, source, place, buffer, stride, flag);
        case 3:
            return GDsw_image_flat_scale(state, source, *place, buffer, stride, flag);
        case 4:
            return GDsw_image_smooth_scale(state, source, *place, buffer, stride, flag);
        default:
            ERRerror("GDsw_image_scale", 0, ERR_ERROR,
                     "Sorry, interpolation type not currently supported");
            return 0;
    }
}
