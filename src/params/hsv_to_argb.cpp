// Keltrova.KThsv_to_argb: a 256-entry colour table (alpha, red, green, blue per entry) that
// holds one HSV colour below a lower index bound, another from an upper bound on, and moves
// from the first to the second in bands in between.
// The current colour is stepped and converted in single precision, so the last band before the
// upper bound may fall short of the second colour.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om.h"
#include "src/params/object_types.h"

namespace {

constexpr const char* kRoutine = "KThsv_to_argb";
constexpr int kEntries = 256;
constexpr int kTableBytes = kEntries * 4;

// ⌊d⌋ as an index: saturated, and a bound that is no number counts as 0.
int64_t floor_index(double d) {
    if (std::isnan(d)) return 0;
    const double f = std::floor(d);
    if (f <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (f >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int64_t>(f);
}

// channel × 255 truncated toward zero, its low 8 bits (two's complement for a negative
// channel); a channel that is no finite number gives 0.
unsigned char channel_byte(float channel) {
    const float scaled = channel * 255.0f;
    if (!std::isfinite(scaled)) return 0;
    double low = std::fmod(std::trunc(static_cast<double>(scaled)), 256.0);
    if (low < 0) low += 256.0;
    return static_cast<unsigned char>(low);
}

float increment(double from, double to, int64_t steps) {
    if (to == from || steps <= 0) return 0.0f;
    return static_cast<float>((to - from) / static_cast<double>(steps));
}

struct Hsv {
    float h, s, v;
};

void clamp_below(float& x) {
    if (!(x >= 0.0f)) x = 0.0f;  // NaN too
}

// RGB of the colour by its sector; false for a hue of 1 or more, which has no sector.
bool hsv_to_rgb(const Hsv& c, float rgb[3]) {
    const float x = 6.0f * c.h;
    if (!(x < 6.0f)) return false;
    const int k = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(k);
    const float p = (1.0f - c.s) * c.v;
    const float q = (1.0f - f * c.s) * c.v;
    const float t = (1.0f - (1.0f - f) * c.s) * c.v;
    const float table[6][3] = {{c.v, t, p}, {q, c.v, p}, {p, c.v, t},
                               {p, q, c.v}, {t, p, c.v}, {c.v, p, q}};
    rgb[0] = table[k][0];
    rgb[1] = table[k][1];
    rgb[2] = table[k][2];
    return true;
}

}  // namespace

int Keltrova_KThsv_to_argb::Update(int /*event_mask*/, int /*seq*/) {
    const OMobj_id self = OMXgroup::obj_id();
    OMpush_ctx(self, 4, 0, 8);
    // The size is looked at first, so that a table too short is left as it is.
    int size = 0;
    unsigned char* out = nullptr;
    if (argb.get_array_size(&size) == 1 && size >= kTableBytes)
        out = static_cast<unsigned char*>(
            argb.ret_typed_array_ptr(DTYPE_BYTE, OM_GET_ARRAY_WR, &size));
    if (!out || size < kTableBytes) {
        if (out) ARRfree(out);
        char path[512];
        const char* name = OMret_obj_path(self, path, sizeof path);
        const std::string text =
            std::string("cannot store the colour table: \"argb\" of ") + (name ? name : "?") +
            (size > 0 ? " holds " + std::to_string(size) + " bytes, " +
                            std::to_string(kTableBytes) + " are needed"
                      : " is not a byte array that can be written");
        ERRerror(kRoutine, 0, ERR_ERROR, text.c_str());
        OMpop_ctx(self);
        return 0;
    }

    const double h_lo = h_min, s_lo = s_min, v_lo = v_min;
    const double h_hi = h_max, s_hi = s_max, v_hi = v_max;
    const int64_t a = floor_index(d_min);
    const int64_t b = floor_index(d_max);
    int64_t span = b - a;
    int64_t r = (span < 0 ? -span : span) % 256;
    const int64_t steps = std::min<int64_t>(static_cast<int64_t>(static_cast<int>(div)) - 1, r);
    if (steps <= 0) {
        r = 0;
        span = 0;
    }
    const int64_t band =
        r != 0 ? static_cast<int64_t>(std::ceil(static_cast<float>(r) / static_cast<float>(steps)))
               : 0;
    const float dh = increment(h_lo, h_hi, steps);
    const float ds = increment(s_lo, s_hi, steps);
    const float dv = increment(v_lo, v_hi, steps);
    const Hsv first{static_cast<float>(h_lo), static_cast<float>(s_lo), static_cast<float>(v_lo)};
    const Hsv second{static_cast<float>(h_hi), static_cast<float>(s_hi), static_cast<float>(v_hi)};
    Hsv c = first;

    const OMobj_id table_id = argb.obj_id();
    OMpush_ctx(table_id, 0, 0, 0);
    // A first entry without a sector has no entry before it to repeat: it is black.
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kEntries; ++i) {
        if (band != 0 && i % band == 0 && a < i && i < b) {
            c.h += dh;
            c.s += ds;
            c.v += dv;
        }
        if (span != 0) {
            if (i == b) {
                c = second;
            } else if (i == a) {
                c = first;
            }
        } else if (b == 255) {
            c = first;
        } else if (a == 0) {
            c = second;
        }
        clamp_below(c.h);
        clamp_below(c.s);
        clamp_below(c.v);
        float now[3];
        if (hsv_to_rgb(c, now)) {
            rgb[0] = now[0];
            rgb[1] = now[1];
            rgb[2] = now[2];
        }
        unsigned char* e = out + 4 * i;
        e[0] = 0;
        e[1] = channel_byte(rgb[0]);
        e[2] = channel_byte(rgb[1]);
        e[3] = channel_byte(rgb[2]);
    }
    ARRfree(out);
    OMpop_ctx(table_id);
    OMpop_ctx(self);
    return 1;
}
