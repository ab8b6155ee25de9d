// The resampling loops behind the image scaler. Two families: interpolating (smooth and
// bilinear) and sampling (point and flat). Each writes display pixels when the display and the
// colour source allow it (true colour through the datamap and the palette's channel tables, or
// palette indices through a colour ramp), else a scale buffer in the source's own type for the
// colour conversion to take. Each loop is written once and instantiated per source type and
// colour path; positions never leave the source: the neighbour beyond the last column or row is
// the last one itself.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/gd/scene/gd_state.h"
#include "src/render/sw/sw_image_scale.h"
#include "src/render/sw/sw_internal.h"

namespace {

// Carries out one prepared resampling job: the two entry functions at the end read the display's
// properties, let route choose an output form, and run a loop for the source's type. The loops
// know nothing of colours; small load, emit and put functions passed to them fetch source pixels
// and store results. Display pixels go into the buffer the caller supplied and set *flag to 1.
// Otherwise scale_buffer puts a new buffer in its place and sets *flag to 0, so buffer, stride and
// flag must be read again after a call.
constexpr const char* kInterpRoutine = "GDsw_image_bilinear_scale";
constexpr const char* kSampleRoutine = "GDsw_image_point_scale";

// What the view's display takes.
struct Display {
    int pixel_size = 0;
    bool pseudo = false;
    const int (*channels)[256] = nullptr;  // red, green, blue tables
};

// Without a view, palette or display info the defaults remain. Their pixel size of 0 leads route
// to kNothing.
Display display_of(const GDstate* state) {
    Display d;
    const GDrender_view* view = state->view;
    if (!view || !view->virtpal || !view->virtpal->info) return d;
    d.pixel_size = view->virtpal->info->bytes_per_pixel;
    d.pseudo = view->virtpal->mode == PAL_MODE_PSEUDO;
    d.channels = view->virtpal->info->gamma_tables;
    return d;
}

// kTrueColour and kRamp write display pixels, kScale writes a scale buffer, kNothing succeeds
// without writing and kFail has already printed its message.
enum class Route { kTrueColour, kRamp, kScale, kNothing, kFail };

// The format check every kernel makes before it writes.
Route route(const GDstate* state, const Display& d, bool vec, const char* routine) {
    // Prints the reason and yields kFail in one expression, so that each refused case below is a
    // single return.
    auto fail = [&](const char* text) {
        ERRerror(routine, 0, ERR_ERROR, text);
        return Route::kFail;
    };
    switch (d.pixel_size) {
        case 4:
            if (!d.pseudo) return Route::kTrueColour;
            return fail(vec ? "(A)RGB to 4 byte PseudoColor is not supported"
                            : "Scalar to 4 byte PseudoColor is not supported");
        case 2:
            if (d.pseudo)
                return fail(vec ? "(A)RGB to 2 byte PseudoColor is not supported"
                                : "Scalar to 2 byte PseudoColor is not supported");
            return fail(vec ? "(A)RGB to short is not supported"
                            : "Scalar to 2 byte True/DirectColor is not supported");
        case 1: {
            if (!d.pseudo)
                return fail(vec ? "(A)RGB to byte is not supported"
                                : "Scalar to 1 byte True/DirectColor is not supported");
            // Only scalars with technique 1 go straight to palette indices. Colour sources, and
            // techniques 0 and 2, leave the work to the later conversion.
            const int tech = state->dith_tech;
            if (tech == 1 && !vec) return Route::kRamp;
            if (tech == 0 || tech == 1 || tech == 2) return Route::kScale;
            ERRverror(routine, ERR_ERROR, "dither technique (%d) not supported", tech);
            return Route::kFail;
        }
        default:
            // An unlisted pixel size is not an error here: the kernels return 1 with buffer,
            // stride and flag as they found them.
            return Route::kNothing;
    }
}

// Replaces the draw buffer by a scale buffer of bytes bytes; the method's own buffer is freed.
bool scale_buffer(uint8_t** buffer, int* stride, int* flag, bool owned, int64_t width,
                  int64_t height, int elem, const char* message) {
    // The new buffer is allocated before the old one is released, so after a failure *buffer is
    // still valid and still the caller's to deal with. A job of 200 x 100 samples of 2 bytes asks
    // for 40000 bytes.
    auto* fresh = static_cast<uint8_t*>(GDsw_image_alloc(
        static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(elem),
        message));
    if (!fresh) return false;
    // A buffer that is not owned must survive, since something else keeps using it.
    if (owned) std::free(*buffer);
    *buffer = fresh;
    *stride = static_cast<int>(width);
    *flag = 0;
    return true;
}

// Samples of byte and char sources are unsigned.
template <typename T>
using Sample = std::conditional_t<std::is_same_v<T, int8_t>, uint8_t, T>;

// A float to the scale buffer's type: integers truncated toward zero and held to the type's
// range, so that a value rounded up in single precision cannot wrap.
template <typename T>
T to_type(float v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // The comparison is made in double, where the limits of 32-bit types are exact. An int32
        // maximum interpolated in float can come out as 2147483648; it is above 2147483647 here
        // and is held to that. NaN becomes 0.
        const double d = v;
        if (!(d == d)) return 0;
        // Equality counts as too large because the maximum of a 64-bit type rounds up to 2^63 as a
        // double, which no longer fits the cast below.
        if (d >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (d <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(static_cast<int64_t>(d));
    }
}

uint8_t to_byte(float v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v); }

int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ---- interpolating loops ----

// The walk of an interpolating resample: for each output pixel (row, column) the four source
// pixels around its position and the position's fractions. NC channels; Corner and the
// interpolation arithmetic come from the caller's policy.
//
// Float policy: top = p00 + fx (p01 - p00), diff = p10 + fx (p11 - p10) - top, value = top +
// diff fy, in single precision. Within one source cell top and diff grow by precomputed
// increments instead of being formed again.
template <int NC, typename Load, typename Emit>
void interp_float(const GDswInterpJob& j, Load&& load, Emit&& emit) {
    // A negative width or height asks for a mirrored result. The source is still walked forwards;
    // only the output column or row passed to emit is reversed.
    const int W = std::abs(j.width), H = std::abs(j.height);
    const int64_t sw = j.sw, last_col = j.sw - 1, last_row = j.sh - 1;
    // Positions are fixed point with 14 fraction bits, so 16384 is one source pixel. The
    // increments are used only when a step stays inside a cell, and then step_x is below 16384 and
    // this fraction is the whole step.
    const float frac = static_cast<float>(j.step_x & 16383) / 16384.0f;
    int64_t iy = j.iy;
    int fy = j.fy;
    for (int i = 0; i < H; ++i) {
        // Beyond the last row both indices name that row, so its pixels are blended with
        // themselves.
        const int64_t r0 = std::min(iy, last_row) * sw, r1 = std::min(iy + 1, last_row) * sw;
        const float wy = static_cast<float>(fy) / 16384.0f;
        const int orow = j.height < 0 ? H - 1 - i : i;
        // Starts one column early and one step back, so that the first pass of the loop crosses
        // into column ix and loads its corners. With ix = 0, fx = 0 and step_x = 8192, p is 16384
        // at k = 0 (column 0, fraction 0), 8192 at k = 1 (same cell, increments only) and 16384
        // again at k = 2 (column 1).
        int64_t col = j.ix - 1;
        int64_t p = static_cast<int64_t>(j.fx) + 16384 - j.step_x;
        float top[NC] = {}, diff[NC] = {}, inc_top[NC] = {}, inc_diff[NC] = {};
        for (int k = 0; k < W; ++k) {
            p += j.step_x;
            if (p > 16383) {
                col += p >> 14;
                p &= 16383;
                // Clamped before the neighbour is chosen. At the last column both neighbours are
                // the same pixel, so the differences and increments are 0.
                if (col > last_col) col = last_col;
                const int64_t c1 = col < last_col ? col + 1 : col;
                float a[NC], b[NC], c[NC], d[NC];
                load(r0 + col, a);
                load(r0 + c1, b);
                load(r1 + col, c);
                load(r1 + c1, d);
                const float fx = static_cast<float>(p) / 16384.0f;
                for (int ch = 0; ch < NC; ++ch) {
                    const float d0 = b[ch] - a[ch], d1 = d[ch] - c[ch];
                    top[ch] = a[ch] + fx * d0;
                    diff[ch] = c[ch] + fx * d1 - top[ch];
                    inc_top[ch] = d0 * frac;
                    inc_diff[ch] = d1 * frac - d0 * frac;
                }
            } else {
                for (int ch = 0; ch < NC; ++ch) {
                    top[ch] += inc_top[ch];
                    diff[ch] += inc_diff[ch];
                }
            }
            float v[NC];
            // top and diff do not depend on the vertical fraction, so the weight of the row is
            // applied only here.
            for (int ch = 0; ch < NC; ++ch) v[ch] = top[ch] + diff[ch] * wy;
            emit(orow, j.width < 0 ? W - 1 - k : k, v);
        }
        // With step_y = 24576, one and a half source rows, fy goes from 0 to 24576: iy advances by
        // 1 and 8192 remains.
        fy += j.step_y;
        if (fy >= 16384) {
            iy += fy >> 14;
            fy &= 16383;
        }
    }
}

// Integer policy of the display-pixel loops: corners enter as value x 2048, 11-bit weights from
// the fractions table, the result rounded back to 0..255.
template <int NC, typename Load, typename Emit>
void interp_int(const GDswInterpJob& j, Load&& load, Emit&& emit) {
    const int32_t* fr = nullptr;
    GDsw_image_get_fractions(&fr);
    const int W = std::abs(j.width), H = std::abs(j.height);
    const int64_t sw = j.sw, last_col = j.sw - 1, last_row = j.sh - 1;
    // The weight of one step, formed once per job. Like frac in the float loop it serves only
    // steps that stay inside a cell.
    const int32_t wstep = fr[j.step_x & 16383];
    int64_t iy = j.iy;
    int fy = j.fy;
    for (int i = 0; i < H; ++i) {
        const int64_t r0 = std::min(iy, last_row) * sw, r1 = std::min(iy + 1, last_row) * sw;
        const int32_t wy = fr[fy];
        const int orow = j.height < 0 ? H - 1 - i : i;
        int64_t col = j.ix - 1;
        int64_t p = static_cast<int64_t>(j.fx) + 16384 - j.step_x;
        int32_t top[NC] = {}, diff[NC] = {}, inc_top[NC] = {}, inc_diff[NC] = {};
        for (int k = 0; k < W; ++k) {
            p += j.step_x;
            if (p > 16383) {
                col += p >> 14;
                p &= 16383;
                if (col > last_col) col = last_col;
                const int64_t c1 = col < last_col ? col + 1 : col;
                int32_t a[NC], b[NC], c[NC], d[NC];
                load(r0 + col, a);
                load(r0 + c1, b);
                load(r1 + col, c);
                load(r1 + c1, d);
                const int32_t w = fr[p];
                for (int ch = 0; ch < NC; ++ch) {
                    // The scaling leaves room in 32 bits: the largest difference is 255 x 2048 =
                    // 522240, and times a weight of 2048 that is 1069547520, still below 2^31.
                    // Corners outside 0..255 would break this.
                    const int32_t d0 = (b[ch] - a[ch]) * 2048, d1 = (d[ch] - c[ch]) * 2048;
                    // Between 100 and 200 with weight 1024, d0 is 204800, the product shifted down
                    // is 102400, and top becomes 204800 + 102400 = 307200, which is 150 x 2048.
                    top[ch] = a[ch] * 2048 + ((d0 * w) >> 11);
                    diff[ch] = c[ch] * 2048 + ((d1 * w) >> 11) - top[ch];
                    inc_top[ch] = (d0 * wstep) >> 11;
                    inc_diff[ch] = ((d1 * wstep) >> 11) - inc_top[ch];
                }
            } else {
                for (int ch = 0; ch < NC; ++ch) {
                    top[ch] += inc_top[ch];
                    diff[ch] += inc_diff[ch];
                }
            }
            // Adding 1023 before the shift rounds to the nearest value, with an exact half going
            // down: 150 x 2048 + 1024 = 308224 gives 309247 >> 11 = 150.
            int32_t v[NC];
            // Increments rounded down over a long run inside one cell may drift below the
            // corners by a unit: held to the byte range.
            for (int ch = 0; ch < NC; ++ch)
                v[ch] = clamp_byte((top[ch] + ((wy * diff[ch]) >> 11) + 1023) >> 11);
            emit(orow, j.width < 0 ? W - 1 - k : k, v);
        }
        fy += j.step_y;
        if (fy >= 16384) {
            iy += fy >> 14;
            fy &= 16383;
        }
    }
}

// Channel values of a packed colour (bytes alpha, red, green, blue) through the channel tables.
inline void channels_of(uint32_t argb, const int (*tables)[256], int32_t* out) {
    // The lowest byte, alpha, is ignored. 0x332211FF looks up 0x11 in the red table, 0x22 in the
    // green and 0x33 in the blue; the mask keeps a table entry within a byte, as interp_int needs.
    out[0] = tables[0][(argb >> 8) & 255] & 255;
    out[1] = tables[1][(argb >> 16) & 255] & 255;
    out[2] = tables[2][(argb >> 24) & 255] & 255;
}

// Writes blue, green, red at a row of the draw buffer.
struct BgrWriter {
    // rgb arrives in the order red, green, blue and is stored reversed, 3 bytes per pixel.
    // row_bytes is the stride of the buffer in bytes, which can exceed the width of the image.
    uint8_t* base;
    int64_t row_bytes;
    void operator()(int row, int col, const int32_t* rgb) const {
        uint8_t* px = base + row * row_bytes + static_cast<int64_t>(col) * 3;
        px[0] = static_cast<uint8_t>(rgb[2]);
        px[1] = static_cast<uint8_t>(rgb[1]);
        px[2] = static_cast<uint8_t>(rgb[0]);
    }
};

// The whole source through the datamap's "getARGBs": sw x sh packed colours, or null when the
// datamap offers none.
uint32_t* source_colours(const GDstate* state, const void* data, int dtype, int sw, int sh,
                         const char* message) {
    OMgeneric_func fn = nullptr;
    void* local = nullptr;
    // A missing method gives null without a message, and the kernels then fall back to a scale
    // buffer.
    if (!GDdmap_get_method(state->cmap, "getARGBs", &fn, &local) || !fn) return nullptr;
    // The result belongs to the caller, which frees it after its loop. It covers the whole source,
    // not just the visible part: 1000 x 500 pixels take 2000000 bytes.
    auto* out = static_cast<uint32_t*>(GDsw_image_alloc(
        static_cast<size_t>(sw) * static_cast<size_t>(sh) * sizeof(uint32_t), message));
    if (!out) return nullptr;
    reinterpret_cast<DmapGetARGBsFn>(fn)(local, data, out, dtype, sw, sh, sw, sw, nullptr, 0);
    return out;
}

// The display-pixel interpolation of a scalar source of type T; false when its colour source
// is missing.
template <typename T>
bool interp_direct_scalar(GDstate* state, const Display& disp, Route r, const GDswInterpJob& j,
                          uint8_t* out, int stride) {
    using S = Sample<T>;
    // Every return of false below comes before the first pixel is written, so the kernel can still
    // switch to a scale buffer.
    const S* src = static_cast<const S*>(j.data);
    if (r == Route::kTrueColour) {
        BgrWriter put{out, static_cast<int64_t>(stride) * 3};
        // One-byte samples have only 256 values, so their colours are worked out once, channel
        // tables included. The loop then blends display colours, not data values.
        if constexpr (sizeof(S) == 1) {
            uint32_t table[256];
            if (GDgen_argb_table(state->cmap, nullptr, table) != 1) return false;
            int32_t lut[256][3];
            for (int v = 0; v < 256; ++v) channels_of(table[v], disp.channels, lut[v]);
            interp_int<3>(
                j,
                [&](int64_t i, int32_t* c) {
                    const int32_t* e = lut[src[i]];
                    c[0] = e[0];
                    c[1] = e[1];
                    c[2] = e[2];
                },
                put);
            return true;
        } else if constexpr (std::is_same_v<S, int16_t> || std::is_same_v<S, int32_t>) {
            // Wider integers have their whole source coloured first, and each corner takes its
            // colour from that array by pixel index. Other types, such as floating point, return
            // false below.
            uint32_t* colours = source_colours(
                state, j.data, j.dtype, j.sw, j.sh,
                std::is_same_v<S, int16_t>
                    ? "GDsw_image_bilinear_scale: Failure allocating short ARGB lookup"
                    : "GDsw_image_bilinear_scale: Failure allocating int ARGB buffer");
            if (!colours) return false;
            interp_int<3>(
                j, [&](int64_t i, int32_t* c) { channels_of(colours[i], disp.channels, c); }, put);
            std::free(colours);
            return true;
        } else {
            return false;
        }
    }
    // Palette indices through the datamap's ramp.
    auto put_index = [&](int row, int col, const int32_t* v) {
        out[static_cast<int64_t>(row) * stride + col] = static_cast<uint8_t>(v[0]);
    };
    if constexpr (sizeof(S) == 1) {
        const uint8_t* table = nullptr;
        // The table turns a sample into a palette index, and the indices themselves are
        // interpolated. That gives sensible colours only where neighbouring indices hold
        // neighbouring colours, as along a ramp.
        if (!GDsw_dither_byte_table(state, &table) || !table) return false;
        interp_int<1>(j, [&](int64_t i, int32_t* c) { c[0] = table[src[i]]; }, put_index);
        return true;
    } else if constexpr (std::is_same_v<S, int16_t>) {
        // The table is indexed from the lowest short: -32768 reads entry 0, 0 reads entry 32768
        // and 32767 reads entry 65535.
        const uint8_t* table = nullptr;
        if (!GDsw_dither_image_short(state, &table) || !table) return false;
        interp_int<1>(
            j, [&](int64_t i, int32_t* c) { c[0] = table[static_cast<int32_t>(src[i]) + 32768]; },
            put_index);
        return true;
    } else if constexpr (std::is_same_v<S, int32_t>) {
        int base = 0, last = 0;
        double minimum = 0;
        float scale = 0;
        // A negative last means a ramp without entries, for which there is no index to write.
        if (!GDsw_dither_ramp_params(state, &base, &last, &minimum, &scale) || last < 0)
            return false;
        const double dscale = scale;
        interp_int<1>(
            j,
            [&](int64_t i, int32_t* c) {
                const double t =
                    (static_cast<double>(static_cast<float>(src[i])) - minimum) * dscale;
                // Values are held to 0..last before they are blended. With minimum 0, scale 0.5
                // and last 99, a sample of 50 gives 25 and one of 400 gives 99 instead of 200. The
                // negated test also sends NaN to 0.
                c[0] = !(t > 0) ? 0 : t >= last ? last : static_cast<int32_t>(t);
            },
            [&](int row, int col, const int32_t* v) {
                // The base is added after interpolation, so the loop's rounding and clamping work
                // on the offset within the ramp. With base 16 an offset of 25 is written as index
                // 41.
                out[static_cast<int64_t>(row) * stride + col] = static_cast<uint8_t>(base + v[0]);
            });
        return true;
    } else {
        return false;
    }
}

template <typename T>
bool interp_scale_scalar(const GDswInterpJob& j, uint8_t** buffer, int* stride, int* flag,
                         bool owned) {
    using S = Sample<T>;
    const int64_t W = std::abs(j.width), H = std::abs(j.height);
    if (!scale_buffer(buffer, stride, flag, owned, W, H, sizeof(S),
                      "GDsw_image_bilinear_scale: Failure allocating scale buffer"))
        return false;
    const S* src = static_cast<const S*>(j.data);
    // Taken from *buffer only now, because scale_buffer has just replaced it.
    S* out = reinterpret_cast<S*>(*buffer);
    // Samples pass through single precision, so large integers can change even where no blending
    // takes place: 16777217 comes out as 16777216.
    interp_float<1>(
        j, [&](int64_t i, float* c) { c[0] = static_cast<float>(src[i]); },
        [&](int row, int col, const float* v) { out[row * W + col] = to_type<S>(v[0]); });
    return true;
}

bool interp_scale_rgb(const GDswInterpJob& j, uint8_t** buffer, int* stride, int* flag,
                      bool owned) {
    const int64_t W = std::abs(j.width), H = std::abs(j.height);
    if (!scale_buffer(buffer, stride, flag, owned, W, H, 4,
                      "GDsw_image_bilinear_scale: Failure allocating scale buffer"))
        return false;
    const auto* src = static_cast<const uint8_t*>(j.data);
    // With four bytes per pixel the first is alpha, so skip moves on to red; three-byte pixels
    // start with red.
    const int bpp = j.veclen, skip = j.veclen == 4 ? 1 : 0;
    uint8_t* out = *buffer;
    interp_float<3>(
        j,
        [&](int64_t i, float* c) {
            const uint8_t* px = src + i * bpp + skip;
            c[0] = px[0];
            c[1] = px[1];
            c[2] = px[2];
        },
        [&](int row, int col, const float* v) {
            uint8_t* w = out + (row * W + col) * 4;
            // Alpha is not interpolated. The output has four bytes per pixel even for a three-byte
            // source, with 0 in the first.
            w[0] = 0;
            w[1] = to_byte(v[0]);
            w[2] = to_byte(v[1]);
            w[3] = to_byte(v[2]);
        });
    return true;
}

// ---- sampling loops ----

// Visits every output pixel of a sampling resample with its source index; an output row whose
// source row repeats the previous one (vertical magnification) is copied instead.
template <typename Put>
void sample_rows(const GDswSampleJob& j, uint8_t* out, int64_t row_bytes, int64_t copy_bytes,
                 Put&& put) {
    // Output rows can repeat a source row throughout only when the source has fewer rows than the
    // drawn size. dh may be negative, hence the absolute value.
    const bool repeat = j.sh < std::abs(static_cast<int64_t>(j.dh));
    for (int y = j.y0; y < j.y1; ++y) {
        const int64_t row = y - j.y0;
        uint8_t* dst = out + row * row_bytes;
        // The first visible row has no finished row before it in the buffer, so it is always
        // sampled. For the others dst - row_bytes is the row just completed, and only copy_bytes
        // of it are taken, leaving padding alone.
        if (repeat && y > j.y0 && j.ytable[y] == j.ytable[y - 1]) {
            std::memcpy(dst, dst - row_bytes, static_cast<size_t>(copy_bytes));
            continue;
        }
        const int64_t base = static_cast<int64_t>(j.ytable[y]) * j.sw;
        // The tables are indexed by position in the full drawn image, while output columns count
        // from the clipped edge x0. With sw = 100, a source row of 3 and a source column of 7, the
        // source index is 307.
        for (int x = j.x0; x < j.x1; ++x) put(dst, x - j.x0, base + j.xtable[x]);
    }
}

template <typename T>
bool sample_direct_scalar(GDstate* state, const Display& disp, Route r, const GDswSampleJob& j,
                          uint8_t* out, int stride) {
    using S = Sample<T>;
    const S* src = static_cast<const S*>(j.data);
    const int64_t w = j.x1 - j.x0;
    if (r == Route::kTrueColour) {
        auto put3 = [](uint8_t* dst, int col, const int32_t* rgb) {
            uint8_t* px = dst + static_cast<int64_t>(col) * 3;
            px[0] = static_cast<uint8_t>(rgb[2]);
            px[1] = static_cast<uint8_t>(rgb[1]);
            px[2] = static_cast<uint8_t>(rgb[0]);
        };
        const int64_t row_bytes = static_cast<int64_t>(stride) * 3;
        // Mirrors the interpolating version, except that 32-bit integers have no direct path here:
        // they return false, in true colour and on the ramp alike, and go to a scale buffer.
        if constexpr (sizeof(S) == 1) {
            uint32_t table[256];
            if (GDgen_argb_table(state->cmap, nullptr, table) != 1) return false;
            int32_t lut[256][3];
            for (int v = 0; v < 256; ++v) channels_of(table[v], disp.channels, lut[v]);
            sample_rows(j, out, row_bytes, w * 3,
                        [&](uint8_t* dst, int col, int64_t i) { put3(dst, col, lut[src[i]]); });
            return true;
        } else if constexpr (std::is_same_v<S, int16_t>) {
            uint32_t* colours =
                source_colours(state, j.data, j.dtype, j.sw, j.sh,
                               "GDsw_image_point_scale: Failure allocating short ARGB lookup");
            if (!colours) return false;
            sample_rows(j, out, row_bytes, w * 3, [&](uint8_t* dst, int col, int64_t i) {
                // The channel tables are applied per output pixel, so source pixels that are not
                // sampled cost no lookup here.
                int32_t c[3];
                channels_of(colours[i], disp.channels, c);
                put3(dst, col, c);
            });
            std::free(colours);
            return true;
        } else {
            return false;
        }
    }
    const uint8_t* table = nullptr;
    // Sampling picks whole values, so the palette index from the table is written unchanged.
    if constexpr (sizeof(S) == 1) {
        if (!GDsw_dither_byte_table(state, &table) || !table) return false;
        sample_rows(j, out, stride, w,
                    [&](uint8_t* dst, int col, int64_t i) { dst[col] = table[src[i]]; });
        return true;
    } else if constexpr (std::is_same_v<S, int16_t>) {
        if (!GDsw_dither_image_short(state, &table) || !table) return false;
        sample_rows(j, out, stride, w, [&](uint8_t* dst, int col, int64_t i) {
            dst[col] = table[static_cast<int32_t>(src[i]) + 32768];
        });
        return true;
    } else {
        return false;
    }
}

template <typename T>
bool sample_scale_scalar(const GDswSampleJob& j, uint8_t** buffer, int* stride, int* flag,
                         bool owned) {
    using S = Sample<T>;
    const int64_t w = j.x1 - j.x0, h = j.y1 - j.y0;
    if (!scale_buffer(buffer, stride, flag, owned, w, h, sizeof(S),
                      "GDsw_image_point_scale: Failure allocating scale buffer"))
        return false;
    const S* src = static_cast<const S*>(j.data);
    // The new buffer is packed, so the distance between rows and the number of bytes to copy are
    // the same.
    sample_rows(j, *buffer, w * static_cast<int64_t>(sizeof(S)), w * static_cast<int64_t>(sizeof(S)),
                [&](uint8_t* dst, int col, int64_t i) {
                    // Values are copied in their own type without passing through float, so unlike
                    // the interpolating version this keeps large integers exact.
                    reinterpret_cast<S*>(dst)[col] = src[i];
                });
    return true;
}

}  // namespace

// Returns 1 on success and 0 after a failure. owned says whether *buffer may be freed when a scale
// buffer replaces it.
int GDsw_image_interp_kernel(GDstate* state, const GDswInterpJob& j, uint8_t** buffer,
                             int* stride, int* flag, bool owned) {
    const Display disp = display_of(state);
    const bool vec = j.veclen == 3 || j.veclen == 4;
    const Route r = route(state, disp, vec, kInterpRoutine);
    if (r == Route::kFail) return 0;
    if (r == Route::kNothing) return 1;
    if (vec) {
        if (r == Route::kTrueColour) {
            const auto* src = static_cast<const uint8_t*>(j.data);
            const int bpp = j.veclen, skip = j.veclen == 4 ? 1 : 0;
            // Here the raw channels are blended first and the channel tables applied to the
            // result, the reverse of the scalar path. The lookups stay inside 256 entries because
            // interp_int holds its results to 0..255.
            const int (*tables)[256] = disp.channels;
            uint8_t* out = *buffer;
            const int64_t row_bytes = static_cast<int64_t>(*stride) * 3;
            interp_int<3>(
                j,
                [&](int64_t i, int32_t* c) {
                    const uint8_t* px = src + i * bpp + skip;
                    c[0] = px[0];
                    c[1] = px[1];
                    c[2] = px[2];
                },
                [&](int row, int col, const int32_t* v) {
                    uint8_t* px = out + row * row_bytes + static_cast<int64_t>(col) * 3;
                    px[0] = static_cast<uint8_t>(tables[2][v[2]]);
                    px[1] = static_cast<uint8_t>(tables[1][v[1]]);
                    px[2] = static_cast<uint8_t>(tables[0][v[0]]);
                });
            *flag = 1;
            return 1;
        }
        // Only kScale can arrive here, as route gives kRamp to scalars alone.
        return interp_scale_rgb(j, buffer, stride, flag, owned) ? 1 : 0;
    }
    bool ok = false;
    // The dispatch calls the lambda with the C++ type for dtype. known tells only whether the type
    // exists; ok tells whether the work succeeded, so a failed allocation is not reported as an
    // unknown type.
    const bool known = DTYPEdispatch(j.dtype, nullptr, [&]<typename T>() {
        // Direct output is tried first. If the datamap cannot supply colours for this type,
        // control falls through to the scale buffer and *flag ends up 0 rather than 1.
        if (r != Route::kScale && interp_direct_scalar<T>(state, disp, r, j, *buffer, *stride)) {
            *flag = 1;
            ok = true;
            return;
        }
        ok = interp_scale_scalar<T>(j, buffer, stride, flag, owned);
    });
    if (!known) {
        ERRverror(kInterpRoutine, ERR_ERROR, "Unknown datatype (%d)?", j.dtype);
        return 0;
    }
    return ok ? 1 : 0;
}

// Follows the same order as the interpolating kernel, but its job is given as a clipped range and
// lookup tables, so the output is x1 - x0 by y1 - y0 pixels.
int GDsw_image_sample_kernel(GDstate* state, const GDswSampleJob& j, uint8_t** buffer,
                             int* stride, int* flag, bool owned) {
    const Display disp = display_of(state);
    const bool vec = j.veclen == 3 || j.veclen == 4;
    const Route r = route(state, disp, vec, kSampleRoutine);
    if (r == Route::kFail) return 0;
    if (r == Route::kNothing) return 1;
    const int64_t w = j.x1 - j.x0;
    if (vec) {
        const auto* src = static_cast<const uint8_t*>(j.data);
        const int bpp = j.veclen, skip = j.veclen == 4 ? 1 : 0;
        if (r == Route::kTrueColour) {
            const int (*tables)[256] = disp.channels;
            sample_rows(j, *buffer, static_cast<int64_t>(*stride) * 3, w * 3,
                        [&](uint8_t* dst, int col, int64_t i) {
                            const uint8_t* px = src + i * bpp + skip;
                            uint8_t* o = dst + static_cast<int64_t>(col) * 3;
                            // Source bytes index the channel tables directly, and the result is
                            // stored as blue, green, red.
                            o[0] = static_cast<uint8_t>(tables[2][px[2]]);
                            o[1] = static_cast<uint8_t>(tables[1][px[1]]);
                            o[2] = static_cast<uint8_t>(tables[0][px[0]]);
                        });
            *flag = 1;
            return 1;
        }
        const int64_t h = j.y1 - j.y0;
        if (!scale_buffer(buffer, stride, flag, owned, w, h, 4,
                          "GDsw_image_point_scale: Failure allocating scale buffer"))
            return 0;
        sample_rows(j, *buffer, w * 4, w * 4, [&](uint8_t* dst, int col, int64_t i) {
            const uint8_t* px = src + i * bpp + skip;
            uint8_t* o = dst + static_cast<int64_t>(col) * 4;
            // Alpha is carried over from a four-byte source and is 0 for a three-byte one. The
            // interpolating kernel writes 0 in both cases.
            o[0] = bpp == 4 ? src[i * 4] : 0;
            o[1] = px[0];
            o[2] = px[1];
            o[3] = px[2];
        });
        return 1;
    }
    bool ok = false;
    const bool known = DTYPEdispatch(j.dtype, nullptr, [&]<typename T>() {
        // As in the interpolating kernel, a refused direct path has written nothing, so the same
        // sample job can be run again into a scale buffer.
        if (r != Route::kScale && sample_direct_scalar<T>(state, disp, r, j, *buffer, *stride)) {
            *flag = 1;
            ok = true;
            return;
        }
        ok = sample_scale_scalar<T>(j, buffer, stride, flag, owned);
    });
    if (!known) {
        ERRverror(kSampleRoutine, ERR_ERROR, "Unknown datatype (%d)?", j.dtype);
        return 0;
    }
    return ok ? 1 : 0;
}
