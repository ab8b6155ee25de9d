// Image data into display pixels: packed colours and scalar values become palette indices on
// 8-bit displays (ordered dither, plain quantisation or a colour ramp of the datamap) and
// channel-table values on true-colour displays.
//
// Every table lookup is bounded: ramp offsets are clamped to the ramp, level tables carry a
// clamp area for value + dither offset, and row spans are clamped to the row. Rows a span list
// marks empty are never read: a rotated image leaves them unwritten.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/gd/gd_dmap_funcs.h"
#include "src/gd/palette/pal.h"
#include "src/gd/scene/gd_dmap.h"
#include "src/gd/scene/gd_geom.h"
#include "src/gd/scene/gd_render_view.h"
#include "src/render/sw/sw_image.h"

namespace {

// Converts a block of packed pixels or scalar samples into display pixels, with one GDswPixelBlock
// giving the geometry for each route. GDsw_dither_image takes packed colours and, going by the
// display state, sends them through the channel tables or into the palette's colour cube.
// GDsw_dither_image_scalar_rw turns samples straight into ramp indices where the datamap owns a
// ramp; otherwise it has the datamap produce packed colours and passes those to GDsw_dither_image.
// The lookup tables kept at file level are shared by all states and rebuilt when the ramp or cube
// size they were made for changes, so a table pointer handed out describes only the latest ramp.
constexpr int16_t kEmptyRow = 0x7fff;
constexpr double kInv255 = 0.00392156862745098;

// The display a state draws images for.
struct Display {
    PALvirt* vp = nullptr;
    PALinfo* info = nullptr;
    int psize = 0;  // bytes per pixel
    bool pseudo = false;
};

// Stops at the first missing link, so a null state, view or palette yields psize 0. Callers rely
// on that: a nonzero psize proves that both vp and info are set.
Display display_of(const GDstate* state) {
    Display d;
    if (!state || !state->view) return d;
    d.vp = state->view->virtpal;
    if (!d.vp) return d;
    d.info = d.vp->info;
    d.psize = d.info ? d.info->bytes_per_pixel : 0;
    d.pseudo = d.vp->mode == PAL_MODE_PSEUDO;
    return d;
}

// Columns c0..c1 (inclusive) of row y to convert → false when the row has none.
bool row_span(const int16_t* scans, int y, int width, int* c0, int* c1) {
    if (!scans) {
        *c0 = 0;
        *c1 = width - 1;
        return width > 0;
    }
    const int first = scans[2 * static_cast<int64_t>(y)];
    const int last = scans[2 * static_cast<int64_t>(y) + 1];
    // The marker must be tested before clamping, and only the first slot is looked at, so the last
    // slot of an empty row may hold anything.
    if (first == kEmptyRow) return false;
    *c0 = std::max(first, 0);
    *c1 = std::min(last, width - 1);
    // A span wholly outside the row ends up reversed by the clamps and counts as empty: 12..20 in
    // a row of 10 becomes 12..9.
    return *c0 <= *c1;
}

// Counts pixels, not bytes; the caller scales by the pixel size. Widening to 64 bits before the
// multiplication keeps large images from overflowing int.
int64_t out_index(int out_stride, int dst_x, int dst_y, int x, int y) {
    return (static_cast<int64_t>(dst_y) + y) * out_stride + dst_x + x;
}

int64_t in_index(int in_stride, int src_x, int src_y, int x, int y) {
    return (static_cast<int64_t>(src_y) + y) * in_stride + src_x + x;
}

// A palette index (or channel sum) as a pixel of psize bytes; 4-byte pseudo-colour pixels are
// words, 4-byte true-colour pixels are written by the caller.
void put_index(uint8_t* out, int64_t at, int psize, uint32_t v) {
    if (psize == 1) {
        out[at] = static_cast<uint8_t>(v);
    } else if (psize == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(out + 2 * at, &w, 2);
    } else {
        std::memcpy(out + 4 * at, &v, 4);
    }
}

// Zero-filled (or plain) working memory, retried through the out-of-memory handler.
template <typename T>
T* work_alloc(int64_t count, const char* message, bool zero) {
    return static_cast<T*>(kt::alloc_elements(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(T),
                                              message, zero ? kt::Fill::zero : kt::Fill::none));
}

// ---- true colour ----

void true_colour(const Display& d, const uint8_t* argb, uint8_t* out, const GDswPixelBlock& b) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    const int(&t)[3][256] = d.info->gamma_tables;
    for (int y = 0; y < height; ++y) {
        int c0, c1;
        if (!row_span(scans, y, width, &c0, &c1)) continue;
        for (int x = c0; x <= c1; ++x) {
            const uint8_t* p = argb + 4 * in_index(in_stride, src_x, src_y, x, y);
            const int r = t[0][p[1]], g = t[1][p[2]], b = t[2][p[3]];
            const int64_t o = out_index(out_stride, dst_x, dst_y, x, y);
            // A psize of 4 is stored as three bytes, blue first, so the output stride is still in
            // pixels but each one takes 3 bytes.
            if (d.psize == 4) {
                out[3 * o] = static_cast<uint8_t>(b);
                out[3 * o + 1] = static_cast<uint8_t>(g);
                out[3 * o + 2] = static_cast<uint8_t>(r);
            } else if (d.psize == 2) {
                // For 1- and 2-byte pixels the three table values are added to form the pixel, so
                // each table entry has to hold its channel's bits already shifted into place.
                put_index(out, o, 2, static_cast<uint32_t>((r & 0xffff) + (g & 0xffff) + (b & 0xffff)));
            } else {
                put_index(out, o, 1, static_cast<uint32_t>((r & 0xff) + (g & 0xff) + (b & 0xff)));
            }
        }
    }
}

// ---- 4 x 4 ordered dither into bytes ----

constexpr int kMatrix4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Holds the tables for one cube size. Adding the offset before the level lookup replaces a
// comparison per channel; the largest offset comes with 2 levels, 15 / 16 * 255 = 239, so the
// highest index is 494 and stays inside level.
struct Dither4 {
    bool built = false;
    int cube = 0;
    // level[v + offset]: v <= 255 and offset <= 255, so the upper half repeats the top level.
    int32_t level[512];
    int32_t offset[16];
};
Dither4 g_dither4;

const Dither4& dither4_tables(int l) {
    Dither4& t = g_dither4;
    if (t.built && t.cube == l) return t;
    for (int i = 0; i < 256; ++i)
        t.level[i] = static_cast<int32_t>(static_cast<double>(i * (l - 1)) * kInv255);
    for (int i = 256; i < 512; ++i) t.level[i] = t.level[255];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The offset spans just under one level step, 255 / (l - 1), so dithering lifts a
            // value by at most one level.
            const float m = static_cast<float>(kMatrix4[r][c]) / 16.0f * 255.0f;
            t.offset[4 * r + c] = static_cast<int32_t>(static_cast<double>(m) / (l - 1));
        }
    t.cube = l;
    t.built = true;
    return t;
}

// The % operator keeps the sign of a negative operand, so the remainder is shifted back into 0..3:
// -1 gives 3.
int mod4(int v) {
    return ((v % 4) + 4) % 4;
}

// Handles 1-byte pixels. The phases shift the matrix so that blocks drawn separately can be given
// a matching pattern.
void dither4(const uint8_t* cube, int l, const uint8_t* argb, uint8_t* out,
             const GDswPixelBlock& b) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    const Dither4& t = dither4_tables(l);
    const int px = mod4(phase_x), py = mod4(phase_y);
    for (int y = 0; y < height; ++y) {
        int c0, c1;
        if (!row_span(scans, y, width, &c0, &c1)) continue;
        const int32_t* offs = t.offset + 4 * ((py + y) % 4);
        const uint8_t* p = argb + 4 * in_index(in_stride, src_x, src_y, c0, y);
        uint8_t* o = out + out_index(out_stride, dst_x, dst_y, c0, y);
        // k steps through the four offsets of this row, starting from px at the first converted
        // column and wrapping with the mask, which works because the matrix is 4 wide.
        for (int x = c0, k = px; x <= c1; ++x, k = (k + 1) & 3, p += 4) {
            const int32_t off = offs[k];
            *o++ = cube[t.level[p[1] + off] * 64 + t.level[p[2] + off] * 8 + t.level[p[3] + off]];
        }
    }
}

// ---- 8 x 8 ordered dither and rounding into 16- or 32-bit words ----

// Thresholds in sixty-fourths, as the display code has always used them.
constexpr int kMatrix8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {2, 34, 12, 42, 2, 32, 10, 42},  {50, 16, 58, 28, 50, 18, 56, 26},
    {14, 46, 6, 40, 14, 44, 6, 38},  {62, 32, 54, 24, 60, 30, 54, 20},
};

// The red, green and blue bytes of columns c0..c1 as floats 0..1.
void channel_floats(const uint8_t* p, int n, float* r, float* g, float* b) {
    // Fills entries 0..n - 1 whatever column the span starts at, so the caller has to add c0 back
    // when it writes the pixels.
    for (int i = 0; i < n; ++i, p += 4) {
        r[i] = static_cast<float>(p[1] * kInv255);
        g[i] = static_cast<float>(p[2] * kInv255);
        b[i] = static_cast<float>(p[3] * kInv255);
    }
}

// Serves 2- and 4-byte palette pixels, a row at a time: channels to floats, floats to cube levels,
// levels to words, words to the display. The dither flag chooses between threshold and plain
// rounding.
void words_dither(const uint8_t* cube, int l, int psize, bool dither, const uint8_t* argb,
                  uint8_t* out, const GDswPixelBlock& b) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    static const char* const kDitherMsgs[7] = {
        "can't allocate red buffer",  "can't allocate green buffer", "can't allocate blue buffer",
        "can't allocate red channel", "can't allocate green channel",
        "can't allocate blue channel", "can't allocate temp data"};
    // Dither takes seven zero-filled rows, rounding four plain ones.
    float* fl[3] = {};
    // All pointers start null so that the frees at the end are valid however many allocations
    // succeeded.
    int32_t* lv[3] = {};
    uint32_t* words = nullptr;
    bool ok = true;
    // The first failure clears ok, which skips the remaining allocations and the row loop; the
    // function then draws nothing.
    for (int i = 0; i < 3 && ok; ++i)
        ok = (fl[i] = work_alloc<float>(width, kDitherMsgs[i], dither)) != nullptr;
    if (dither)
        for (int i = 0; i < 3 && ok; ++i)
            ok = (lv[i] = work_alloc<int32_t>(width, kDitherMsgs[3 + i], true)) != nullptr;
    // Each buffer holds a full row of width entries, which is enough because row_span never
    // returns more columns than that.
    if (ok) ok = (words = work_alloc<uint32_t>(width, kDitherMsgs[6], dither)) != nullptr;
    const float top = static_cast<float>(l - 1);
    for (int y = 0; ok && y < height; ++y) {
        int c0, c1;
        if (!row_span(scans, y, width, &c0, &c1)) continue;
        const int n = c1 - c0 + 1;
        channel_floats(argb + 4 * in_index(in_stride, src_x, src_y, c0, y), n, fl[0], fl[1],
                       fl[2]);
        for (int k = 0; k < n; ++k) {
            int level[3];
            for (int c = 0; c < 3; ++c) {
                if (dither) {
                    const float s = top * fl[c][k];
                    int v = static_cast<int>(s);
                    const float threshold = static_cast<float>(kMatrix8[y % 8][k % 8]) / 64.0f;
                    // The fraction above the truncated level decides whether to go up. With l = 6
                    // a channel of 128 gives s = 2.51: a threshold of 32/64 raises it to 3, one of
                    // 34/64 leaves it at 2. The v != l - 1 test keeps the level from leaving the
                    // cube.
                    if (s - static_cast<float>(v) > threshold && v != l - 1) ++v;
                    lv[c][k] = v;
                    level[c] = v;
                } else {
                    // Rounds to the nearest level; full intensity gives l - 1 + 0.5, which
                    // truncates to l - 1 and so stays in the cube.
                    level[c] = static_cast<int>(top * fl[c][k] + 0.5f);
                }
            }
            // The cube table always has 8 steps per axis, hence the factors 64 and 8 whatever l
            // is.
            words[k] = cube[level[0] * 64 + level[1] * 8 + level[2]];
        }
        for (int k = 0; k < n; ++k)
            put_index(out, out_index(out_stride, dst_x, dst_y, c0 + k, y), psize, words[k]);
    }
    for (int i = 0; i < 3; ++i) {
        std::free(fl[i]);
        std::free(lv[i]);
    }
    std::free(words);
}

void quantise_bytes(const uint8_t* cube, int l, const uint8_t* argb, uint8_t* out,
                    const GDswPixelBlock& b) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    uint8_t q[256];
    // Splits 0..255 into l equal bins instead of rounding to the nearest level, and 255 * l / 256
    // stays below l. With l = 6 a value of 30 falls in bin 0 here, while the rounding in
    // words_dither gives level 1.
    for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>((i * l) / 256);
    for (int y = 0; y < height; ++y) {
        int c0, c1;
        if (!row_span(scans, y, width, &c0, &c1)) continue;
        const uint8_t* p = argb + 4 * in_index(in_stride, src_x, src_y, c0, y);
        uint8_t* o = out + out_index(out_stride, dst_x, dst_y, c0, y);
        for (int x = c0; x <= c1; ++x, p += 4) *o++ = cube[q[p[1]] * 64 + q[p[2]] * 8 + q[p[3]]];
    }
}

// ---- colour ramps ----

// A ramp and the datamap range it maps.
struct RampMap {
    int base = 0;
    int length = 0;
    double minimum = 0;
    double maximum = 255;
    float scale = 1.0f;
};

// Returns 0 when the state has no usable ramp. A null state ends there too, because display_of
// then gives a null palette and the search fails before state->cmap is read. On success length is
// at least 1, since the search rejects ramps with nothing granted.
int ramp_map(GDstate* state, RampMap* m) {
    const Display d = display_of(state);
    PALramp* ramp = nullptr;
    if (!GDsw_dither_find_ramp(state, d.vp, &ramp)) return 0;
    m->base = ramp->first_index;
    m->length = ramp->granted;
    GDget_dmap_minmax(state->cmap, &m->minimum, &m->maximum);
    // Equal limits would divide by zero, so the scale falls back to 1. Otherwise the maximum
    // itself maps to length, one past the end, and the users of scale clamp it: 200 entries over
    // 0..255 put 255 at 200, stored as 199.
    m->scale = m->maximum == m->minimum
                   ? 1.0f
                   : static_cast<float>(m->length / (m->maximum - m->minimum));
    return 1;
}

// The ramp entry of a value known to be an integer k (table types).
uint8_t ramp_entry(const RampMap& m, double k) {
    const int last = m.length - 1;
    int off;
    if (k < m.minimum) {
        off = 0;
    } else if (k > m.maximum) {
        off = last;
    } else {
        const double t = (k - m.minimum) * static_cast<double>(m.scale);
        // Written as !(t >= 0) so that a NaN also lands on the first entry; the conversion to int
        // happens only once t is known to fit the ramp.
        off = !(t >= 0) ? 0 : t >= last ? last : static_cast<int>(t);
    }
    return static_cast<uint8_t>(m.base + off);
}

// The ramp entry of a sample of a per-pixel type.
uint8_t ramp_pixel(const RampMap& m, double v) {
    const int last = m.length - 1;
    const float s = static_cast<float>(v - m.minimum) * m.scale;
    const int off = !(s >= 0) ? 0 : s >= static_cast<float>(last) ? last : static_cast<int>(s);
    return static_cast<uint8_t>(m.base + off);
}

// The key of a cached table. It leaves out the scale because that follows from the limits and the
// length. Call keep only after the table has been filled, or matches will vouch for stale entries.
struct RampTable {
    bool built = false;
    double minimum = 0, maximum = 0;
    int length = 0, base = 0;
    bool matches(const RampMap& m) const {
        return built && minimum == m.minimum && maximum == m.maximum && length == m.length &&
               base == m.base;
    }
    void keep(const RampMap& m) {
        built = true;
        minimum = m.minimum;
        maximum = m.maximum;
        length = m.length;
        base = m.base;
    }
};
RampTable g_byte_key;
uint8_t g_byte_table[256];
RampTable g_short_key;
uint8_t* g_short_table;

// The returned array is static and shared: it must not be freed, and a later call with another
// ramp overwrites it in place.
const uint8_t* byte_table(const RampMap& m) {
    if (!g_byte_key.matches(m)) {
        for (int k = 0; k < 256; ++k) g_byte_table[k] = ramp_entry(m, k);
        g_byte_key.keep(m);
    }
    return g_byte_table;
}

// Allocates the 65536 entries once and keeps them for later calls. Returns null when that fails,
// and the next call tries again.
const uint8_t* short_table(const RampMap& m) {
    if (!g_short_table) {
        g_short_table = work_alloc<uint8_t>(65536, "GDsw_dither_image_short: Failure allocating lookup table", false);
        if (!g_short_table) return nullptr;
        g_short_key.built = false;
    }
    if (!g_short_key.matches(m)) {
        // Shifts the signed range to start at zero: sample -32768 is entry 0, sample 0 is entry
        // 32768.
        for (int k = -32768; k < 32768; ++k) g_short_table[k + 32768] = ramp_entry(m, k);
        g_short_key.keep(m);
    }
    return g_short_table;
}

// Writes one byte per pixel, so it fits only 1-byte displays; map turns a sample into its palette
// index.
template <typename T, typename Map>
void ramp_rows(const T* data, uint8_t* out, const GDswPixelBlock& b, Map map) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    for (int y = 0; y < height; ++y) {
        int c0, c1;
        if (!row_span(scans, y, width, &c0, &c1)) continue;
        const T* p = data + in_index(in_stride, src_x, src_y, c0, y);
        uint8_t* o = out + out_index(out_stride, dst_x, dst_y, c0, y);
        for (int x = c0; x <= c1; ++x) *o++ = map(*p++);
    }
}

// Leaves the output untouched when there is no ramp, the short table can't be allocated or the
// type isn't handled. One- and two-byte samples go through a table, wider ones are computed per
// pixel because a table of their values would be too large.
void ramp_convert(GDstate* state, int dtype, const void* data, uint8_t* out,
                  const GDswPixelBlock& b) {
    RampMap m;
    if (!ramp_map(state, &m)) return;
    auto rows = [&](const auto* typed, auto map) { ramp_rows(typed, out, b, map); };
    switch (dtype) {
        case DTYPE_CHAR: {
            // Built on the stack for each call, so it neither uses nor disturbs the cached table
            // of DTYPE_BYTE.
            uint8_t table[256];
            for (int k = 0; k < 256; ++k) table[k] = ramp_entry(m, k);
            rows(static_cast<const uint8_t*>(data), [&](uint8_t v) { return table[v]; });
            break;
        }
        case DTYPE_BYTE: {
            const uint8_t* table = byte_table(m);
            rows(static_cast<const uint8_t*>(data), [&](uint8_t v) { return table[v]; });
            break;
        }
        case DTYPE_SHORT: {
            const uint8_t* table = short_table(m);
            if (!table) return;
            rows(static_cast<const int16_t*>(data),
                 [&](int16_t v) { return table[static_cast<int>(v) + 32768]; });
            break;
        }
        case DTYPE_INT:
            rows(static_cast<const int32_t*>(data), [&](int32_t v) { return ramp_pixel(m, v); });
            break;
        case DTYPE_FLOAT:
            rows(static_cast<const float*>(data), [&](float v) { return ramp_pixel(m, v); });
            break;
        case DTYPE_DOUBLE:
            rows(static_cast<const double*>(data), [&](double v) { return ramp_pixel(m, v); });
            break;
        case DTYPE_LONG:
            rows(static_cast<const int64_t*>(data),
                 [&](int64_t v) { return ramp_pixel(m, static_cast<double>(v)); });
            break;
        default:
            break;
    }
}

// ---- scalar values through the datamap's packed colours ----

void argb_convert(GDstate* state, int dtype, const void* data, uint8_t* out, int technique,
                  const GDswPixelBlock& b) {
    const auto [width, height, out_stride, in_stride, src_x, src_y, dst_x, dst_y, phase_x, phase_y,
                scans] = b;
    const int64_t count = static_cast<int64_t>(width) * height;
    auto* words = work_alloc<uint32_t>(count, "can't allocate temp data", true);
    if (!words) return;
    bool ok = false;
    if (dtype == DTYPE_CHAR || dtype == DTYPE_BYTE) {
        uint32_t table[256];
        if (GDgen_argb_table(state->cmap, state->view->virtpal, table) == 1) {
            ok = true;
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (int y = 0; y < height; ++y) {
                int c0, c1;
                if (!row_span(scans, y, width, &c0, &c1)) continue;
                const uint8_t* p = bytes + in_index(in_stride, src_x, src_y, c0, y);
                uint32_t* o = words + static_cast<int64_t>(y) * width + c0;
                for (int x = c0; x <= c1; ++x) *o++ = table[*p++];
            }
        }
    } else if (dtype >= 0 && dtype < DTYPE_NTYPES) {
        OMgeneric_func fn = nullptr;
        void* local = nullptr;
        int16_t* spans = nullptr;
        if (GDdmap_get_method(state->cmap, "getARGBs", &fn, &local) == 1) {
            // The datamap's spans end after their last column; ours end on it.
            if (scans) {
                spans = work_alloc<int16_t>(2 * static_cast<int64_t>(height), "can't allocate temp data", false);
                for (int y = 0; spans && y < height; ++y) {
                    int c0, c1;
                    if (row_span(scans, y, width, &c0, &c1)) {
                        spans[2 * y] = static_cast<int16_t>(c0);
                        // Turns the inclusive last column into an end: columns 3..7 are passed as
                        // 3 and 8.
                        spans[2 * y + 1] = static_cast<int16_t>(c1 + 1);
                    } else {
                        spans[2 * y] = spans[2 * y + 1] = kEmptyRow;
                    }
                }
            }
            // Without this test a failed span allocation would pass null spans, and the
            // restriction to the listed columns would be lost.
            if (!scans || spans) {
                ok = true;
                // data is untyped, so the sample index of the block's first pixel is scaled by the
                // element size to get a byte address.
                const auto* start = static_cast<const uint8_t*>(data) +
                                    GDtype_size(dtype) * in_index(in_stride, src_x, src_y, 0, 0);
                reinterpret_cast<DmapGetARGBsFn>(fn)(local, start, words, dtype, width, height,
                                                     in_stride, width, spans, 0);
            }
            std::free(spans);
        }
    }
    if (ok) {
        // The packed colours are whole rows of their own.
        GDswPixelBlock packed = b;
        // Only the source geometry changes. Destination, phase and the original span list with its
        // inclusive ends still apply, as the buffer has the block's own rows and columns.
        packed.in_stride = width;
        packed.src_x = packed.src_y = 0;
        GDsw_dither_image(state, reinterpret_cast<const uint8_t*>(words), out, technique, packed);
    }
    std::free(words);
}

}  // namespace

void GDsw_dither_image(GDstate* state, const uint8_t* argb, uint8_t* out, int technique,
                       const GDswPixelBlock& block) {
    const Display d = display_of(state);
    // Has to come before any use of d.info: a display without palette information has psize 0 and
    // is turned away here.
    if (d.psize != 1 && d.psize != 2 && d.psize != 4) {
        ERRprint(2, "Unable to dither to pixel size of %d!\n", d.psize);
        return;
    }
    if (!argb || !out || block.width <= 0 || block.height <= 0) return;
    if (!d.pseudo) {
        true_colour(d, argb, out, block);
        return;
    }
    int l = 0;
    // The cube table holds 8 levels per axis; fewer than 2 levels cannot be dithered between.
    if (!PALvirt_get_cube_size(d.vp, &l) || l < 2 || l > 8) return;
    const uint8_t* cube = d.info->cube_index;
    // Techniques 0 and 1 both dither and 2 quantises; with any other number a palette display is
    // left unchanged.
    if (technique == 0 || technique == 1) {
        if (d.psize == 1)
            dither4(cube, l, argb, out, block);
        else
            words_dither(cube, l, d.psize, true, argb, out, block);
    } else if (technique == 2) {
        if (d.psize == 1)
            quantise_bytes(cube, l, argb, out, block);
        else
            words_dither(cube, l, d.psize, false, argb, out, block);
    }
}

void GDsw_dither_image_scalar_rw(GDstate* state, int dtype, const void* data, uint8_t* out,
                                 int technique, const GDswPixelBlock& block) {
    if (!state || !data || !out || block.width <= 0 || block.height <= 0) return;
    const Display d = display_of(state);
    // The null third argument makes this a pure test for a ramp. When there is none, technique 1
    // carries on to argb_convert and ends up as an ordered dither.
    if (technique == 1 && d.psize == 1 && GDsw_dither_find_ramp(state, d.vp, nullptr)) {
        ramp_convert(state, dtype, data, out, block);
        return;
    }
    // An unknown technique is reported only for 1-byte pixels; for other sizes it is passed along
    // to GDsw_dither_image.
    if (technique != 0 && technique != 1 && technique != 2 && d.psize == 1) {
        ERRprint(2,
                 "[GDsw_dither_image_scalar_rw]: cannot write output of %d bytes, or technique "
                 "%d unknown\n",
                 d.psize, technique);
        return;
    }
    argb_convert(state, dtype, data, out, technique, block);
}

// Looks for the ramp that lists the state's datamap among its users and returns 1 when found. The
// output pointer is optional and is written only on success; the ramp still belongs to the system
// palette.
int GDsw_dither_find_ramp(GDstate* state, PALvirt* vp, PALramp** ramp) {
    PALsys_entry* sp = vp ? PALsys_find_virt(vp) : nullptr;
    if (!sp) {
        ERRprint(1, "[GDsw_dither_find_ramp]: Can't find system palette\n");
        return 0;
    }
    if (sp->nramps <= 0 || !sp->ramps) {
        ERRprint(1, "[GDsw_dither_find_ramp]: No ramps in system palette\n");
        return 0;
    }
    const OMobj_id want = state ? state->cmap : OMnull_obj;
    for (int i = 0; i < sp->nramps; ++i) {
        PALramp* r = sp->ramps[i];
        if (!r || !r->dmaps) continue;
        for (int j = 0; j < r->ndmaps; ++j) {
            if (!(r->dmaps[j] == want)) continue;
            // The first ramp that lists the datamap settles the search: if it was granted no
            // entries the result is failure, even if a later ramp also matches.
            if (r->granted <= 0) {
                ERRprint(1, "[GDsw_dither_find_ramp]: Ramp not valid\n");
                return 0;
            }
            if (ramp) *ramp = r;
            return 1;
        }
    }
    ERRprint(1, "[GDsw_dither_find_ramp]: No ramp has matching datamap\n");
    return 0;
}

// Hands out the shared 256-entry table indexed by the sample byte. The output is cleared first, so
// it is null after a failure.
int GDsw_dither_byte_table(GDstate* state, const uint8_t** table) {
    if (table) *table = nullptr;
    RampMap m;
    if (!ramp_map(state, &m)) return 0;
    if (table) *table = byte_table(m);
    return 1;
}

// Converts no pixels: it hands out the shared table of 65536 entries, to be indexed with the
// sample plus 32768.
int GDsw_dither_image_short(GDstate* state, const uint8_t** table) {
    if (table) *table = nullptr;
    RampMap m;
    if (!ramp_map(state, &m)) return 0;
    const uint8_t* t = short_table(m);
    if (!t) return 0;
    if (table) *table = t;
    return 1;
}

// Gives a caller what it needs to compute indices itself: base plus (value - minimum) * scale,
// with the offset clamped to 0..last. Each output may be null, and none is written on failure.
int GDsw_dither_ramp_params(GDstate* state, int* base, int* last, double* minimum,
                            float* scale) {
    RampMap m;
    if (!ramp_map(state, &m)) return 0;
    if (base) *base = m.base;
    if (last) *last = m.length - 1;
    if (minimum) *minimum = m.minimum;
    if (scale) *scale = m.scale;
    return 1;
}
