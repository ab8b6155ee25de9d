/*
 * Draws a vector field as an image by line integral convolution: black and white noise is averaged
 * along the path of the vectors through each pixel, so that the streaks show the flow.
 * lic_texture_func reads the settings and vectors, prepares a uniform output field and the noise,
 * and calls KTlic_image. That computes the magnitudes and, for animation, the kernel weights, puts
 * them in one LicContext and runs lic_pixel over bands of rows. Each pixel walks from cell to
 * cell, once along the vectors and once against them, with lic_cell_step giving the moves. The
 * context is only read while the bands run, and the finished bytes go to the output last.
 */
#include "src/dv/lic_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"

namespace {

// Messages of this module go out with an empty routine name and these flags; their texts end
// in a line feed.
constexpr int kLicFlags = 96;

// Rows per band of the pool: fixed, so the image does not depend on the thread count.
constexpr int64_t kLicBandRows = 8;

// The subtractive generator (lags 24 and 55, modulus 10^9).
class LicNoiseGenerator {
  public:
    // Slot 55 takes the seed; 21 * i modulo 55 scatters the other start values over slots 1 to 54,
    // beginning with 21, 42 and 8. As 21 and 55 share no factor, each slot is filled once and slot
    // 0 stays unused.
    explicit LicNoiseGenerator(int32_t seed) {
        a_[55] = seed;
        int32_t j = seed, k = 1;
        for (int i = 1; i <= 54; ++i) {
            const int ii = (21 * i) % 55;
            a_[ii] = k;
            k = j - k;
            if (k < 0) k += kModulus;
            j = a_[ii];
        }
        // These passes mix the regular start values before any is handed out. The index left at 55
        // makes the first draw refresh once more.
        for (int pass = 0; pass < 3; ++pass) refresh();
        index_ = 55;
    }
    double draw() {
        if (++index_ > 55) {
            refresh();
            index_ = 1;
        }
        // With table entries from 0 to 999999999 the result is at least 0 and below 1.
        return a_[index_] * 1e-9;
    }

  private:
    static constexpr int32_t kModulus = 1000000000;
    void refresh() {
        // Works in place, so the order matters: slots 1 to 24 subtract the old values of 32 to 55,
        // and the second loop then subtracts values already renewed. A difference of two entries
        // lies above -10^9, so it fits 32 bits and one added modulus brings it back into range.
        for (int i = 1; i <= 24; ++i) {
            a_[i] -= a_[i + 31];
            if (a_[i] < 0) a_[i] += kModulus;
        }
        for (int i = 25; i <= 55; ++i) {
            a_[i] -= a_[i - 24];
            if (a_[i] < 0) a_[i] += kModulus;
        }
    }
    int32_t a_[56] = {};
    int index_ = 55;
};

// (sin(k b + phi) - sin(k a + phi)) / k, and its limit (b - a) cos(phi) where k vanishes.
double lic_sine_span(double a, double b, double k, double phi) {
    // Avoids dividing zero by zero. This happens in normal use: a cycle of 0 makes the ripple's
    // frequency vanish, and a cycle of 1 makes the difference of the two frequencies vanish.
    if (std::fabs(k * (b - a)) < 1e-12) return (b - a) * std::cos(phi);
    return (std::sin(k * b + phi) - std::sin(k * a + phi)) / k;
}

// Sums over both walks of one pixel. Plain runs count their samples in n, animated runs add up
// their kernel weights in weight; the other one stays 0.
struct LicAccum {
    double red = 0, green = 0, blue = 0;
    int n = 0;
    float weight = 0;
};

// What every pixel's walks share.
struct LicContext {
    const KTlicParams* params;
    const float* vectors;
    int veclen;
    int64_t W, H;
    const unsigned char* noise;
    const float* magnitude;
    // mmin is the smallest magnitude, g a 512th of the magnitude range and q a fifth of it. g and
    // q stay 0 when all magnitudes are equal, in animated runs, and when neither length nor tint
    // depends on magnitude, so they are tested before a division.
    float mmin, g, q;
    int L;
    bool animated;
    float full_kernel;                     // the animated kernel over [-L, L]
    std::vector<float> forward, backward;  // animated weight of the i-th sample of each walk
};

// Adds up to count noise samples to acc, one for each cell visited, however short the path inside
// it. dir is 1 or -1 and turns the vectors round for the backward walk. The loop tests its bounds
// at the end, so the start cell must lie inside the image; both walks of a pixel sample it.
void lic_walk(const LicContext& c, double x, double y, double dir, int count, bool forward,
              LicAccum* acc) {
    const int cx = c.params->comp_x, cy = c.params->comp_y;
    int side = 0, k = 0;
    do {
        // The casts cut towards zero, which finds the right cell only for positions of 0 or more.
        // A step out over the left edge ends at -0.0001 and would be taken for column 0, so the
        // loop condition tests the position itself and not the cell number.
        const int64_t p = static_cast<int64_t>(y) * c.W + static_cast<int64_t>(x);
        const float* v = c.vectors + p * c.veclen;
        const double vx = dir * v[cx], vy = dir * v[cy];
        // A cell without direction ends the walk and its noise is not counted.
        if (std::fabs(vx) + std::fabs(vy) == 0) break;
        const KTlicStep step = lic_cell_step(x, y, vx, vy, side);
        const float z = c.noise[p];
        if (!c.animated) {
            acc->red += z;
            acc->green += z;
            acc->blue += z;
            ++acc->n;
        } else {
            const size_t i = static_cast<size_t>(std::min(k, c.L - 1));
            const float w = forward ? c.forward[i] : c.backward[i];
            const float zw = z * w;
            acc->red += zw;
            acc->green += zw;
            acc->blue += zw;
            acc->weight += w;
        }
        ++k;
        // The vector here points back over the edge just crossed. The cell's sample has been taken
        // already, so the walk ends without losing it.
        if (step.side == 0) break;
        x += step.dx;
        y += step.dy;
        side = step.side;
    } while (k < count && x >= 0 && x < static_cast<double>(c.W) && y >= 0 &&
             y < static_cast<double>(c.H));
}

unsigned char lic_byte(double v) {
    // Written as a negation so that a value that is not a number also gives 0. Fractions are cut
    // off: 127.5 becomes 127.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<unsigned char>(v);
}

// Writes four bytes for pixel (i, j): a zero, then red, green and blue. The same noise sum feeds
// all three colours, so the result is grey unless the tint is on.
void lic_pixel(const LicContext& c, int64_t i, int64_t j, unsigned char* out) {
    const KTlicParams& prm = *c.params;
    const int64_t p = j * c.W + i;
    const float m = c.magnitude[p];
    // No direction to walk along: a fixed dark grey. Leaving here also means that both walks below
    // take at least their start sample, so the division by acc.n cannot meet a zero.
    if (m == 0) {
        out[0] = 0;
        out[1] = out[2] = out[3] = 50;
        return;
    }
    const float mr = m - c.mmin;
    int L = c.L, count = c.L;
    if (prm.filvecflag) {
        // All magnitudes equal: every vector is as strong as the strongest.
        const float ratio = c.q > 0 ? mr / c.q : 4.0f;
        // The length runs from a fifth of L at the weakest vector up to L, reached at four fifths
        // of the range. With L 10 and magnitudes from 0 to 10, a magnitude of 5.5 gives the ratio
        // 2.75 and the length 7.5, so 7 samples for each walk.
        const float len = (ratio + 1.0f) * (static_cast<float>(L) * 0.2f);
        count = len >= static_cast<float>(L) ? L : static_cast<int>(len);
    }
    // 256 is neutral. The weakest vectors come to 0 and the strongest to 512; equal magnitudes
    // leave g at 0 and the tint neutral.
    int tint = 256;
    if (prm.colvecflag && c.g > 0) tint = static_cast<int>(std::min(mr / c.g, 512.0f));

    LicAccum acc;
    const double x0 = static_cast<double>(i) + 0.5, y0 = static_cast<double>(j) + 0.5;
    lic_walk(c, x0, y0, 1.0, count, true, &acc);
    lic_walk(c, x0, y0, -1.0, count, false, &acc);

    double red, green, blue;
    if (!c.animated && !prm.norm) {
        // The mean of the samples: a flat noise stays exactly flat.
        red = acc.red / acc.n;
        green = acc.green / acc.n;
        blue = acc.blue / acc.n;
    } else {
        // With norm the divisor is the same for every pixel, so walks cut short by an edge or a
        // dead end come out darker. Without it an animated pixel is divided by the weights it
        // really collected, which evens out its brightness.
        float factor;
        if (c.animated)
            factor = prm.norm ? 1.0f / c.full_kernel : (acc.weight != 0 ? 1.0f / acc.weight : 0.0f);
        else
            factor = 1.0f / static_cast<float>(2 * L - 1);
        red = acc.red * factor;
        green = acc.green * factor;
        blue = acc.blue * factor;
    }
    if (prm.colvecflag) {
        // Above 256 the excess goes to red, below it the shortfall goes to blue: a tint of 384
        // adds 128 to red, one of 100 adds 156 to blue. The halving afterwards brings sums of up
        // to 511 back into the range of a byte.
        if (tint >= 256)
            red += tint - 256;
        else
            blue += 256 - tint;
        red *= 0.5;
        green *= 0.5;
        blue *= 0.5;
    }
    out[0] = 0;
    out[1] = lic_byte(red);
    out[2] = lic_byte(green);
    out[3] = lic_byte(blue);
}

// The vector values of the input as floats; false for a type the module does not take.
bool lic_to_float(const void* values, int type, int64_t n, float* out) {
    switch (type) {
        case DTYPE_CHAR: {
            const auto* v = static_cast<const int8_t*>(values);
            for (int64_t k = 0; k < n; ++k) out[k] = v[k];
            return true;
        }
        case DTYPE_BYTE: {
            const auto* v = static_cast<const uint8_t*>(values);
            for (int64_t k = 0; k < n; ++k) out[k] = v[k];
            return true;
        }
        case DTYPE_SHORT: {
            const auto* v = static_cast<const int16_t*>(values);
            for (int64_t k = 0; k < n; ++k) out[k] = v[k];
            return true;
        }
        case DTYPE_INT: {
            const auto* v = static_cast<const int32_t*>(values);
            for (int64_t k = 0; k < n; ++k) out[k] = static_cast<float>(v[k]);
            return true;
        }
        case DTYPE_FLOAT:
            std::memcpy(out, values, static_cast<size_t>(n) * sizeof(float));
            return true;
        case DTYPE_DOUBLE: {
            const auto* v = static_cast<const double*>(values);
            for (int64_t k = 0; k < n; ++k) out[k] = static_cast<float>(v[k]);
            return true;
        }
        default:
            return false;
    }
}

int lic_output_failed(const char* name) {
    ERRverror("", kLicFlags, "%s: cannot write the image field\n", name);
    return 0;
}

}  // namespace

// The seed is fixed, so the same size and rate give the same noise in each run, and the frames of
// an animation differ by their kernel and not by their noise. rate is the share of black pixels:
// 0.3 makes about three in ten black, 1 makes all of them black.
void KTlic_noise(int64_t n, double rate, unsigned char* noise) {
    LicNoiseGenerator gen(5993232);
    for (int64_t k = 0; k < n; ++k) noise[k] = rate >= gen.draw() ? 0 : 255;
}

// Integral from a to b of (1 + cos(c t)) / 2 times (1 + cos(d t + e)) / 2: a window that fades
// towards its ends, times a ripple moved by e. The product of the two cosines is split into their
// sum and difference frequencies, which gives the two halved terms. From -10 to 10 with c = pi /
// 10 and d = e = 0 the result is 10.
float lic_kernel_integral(double a, double b, double c, double d, double e) {
    const double sum = (b - a) + lic_sine_span(a, b, c, 0.0) + lic_sine_span(a, b, d, e) +
                       0.5 * lic_sine_span(a, b, c + d, e) + 0.5 * lic_sine_span(a, b, c - d, -e);
    return static_cast<float>(0.25 * sum);
}

// Gives the move from (x, y) to the edge of its cell and the edge crossed: 1 towards lower y, 2
// higher y, 3 higher x, 4 lower x. The side passed in is the one crossed to enter this cell, 0 at
// the start of a walk.
KTlicStep lic_cell_step(double x, double y, double vx, double vy, int side) {
    KTlicStep r;
    // A vector pointing back over the entry edge gets no move; following it would send the walk to
    // and fro between two cells.
    if ((side == 1 && vy > 0) || (side == 2 && vy < 0) || (side == 3 && vx < 0) ||
        (side == 4 && vx > 0))
        return r;
    const double xb = std::floor(x) + ((vx > 0 || (vx == 0 && side == 3)) ? 1 : 0);
    const double yb = std::floor(y) + ((vy > 0 || (vy == 0 && side == 2)) ? 1 : 0);
    const double ax = xb - x, ay = vx != 0 ? (xb - x) * vy / vx : 0.0;
    const double bx = vy != 0 ? (yb - y) * vx / vy : 0.0, by = yb - y;
    // Two candidates, one ending on an x edge and one on a y edge; the shorter reaches its edge
    // first. From (2.5, 3.5) along (2, 1) they are (0.5, 0.25) and (1, 0.5), so the x edge at 3 is
    // crossed and the side is 3.
    if (ax * ax + ay * ay > bx * bx + by * by) {
        r.dx = bx;
        r.dy = by;
        if (vy >= 0) {
            r.side = 2;
        } else {
            r.side = 1;
            // An edge belongs to the cell above it, so a move downwards must go slightly past it.
            // From y 3.5 a move of -0.5 ends at 3.0, still row 3; with the extra bit it ends at
            // 2.9999, in row 2. Upward moves land in the next cell by themselves. The x direction
            // below works alike.
            r.dy -= 0.0001;
        }
    } else {
        r.dx = ax;
        r.dy = ay;
        if (vx > 0) {
            r.side = 3;
        } else {
            r.side = 4;
            r.dx -= 0.0001;
        }
    }
    return r;
}

// Fills magnitude (W * H floats) and image (4 * W * H bytes), both owned by the caller. W and H
// must be at least 1, as the smallest and largest magnitudes are read without a further test. 0 if
// the weights cannot be allocated or the loop does not run to its end.
int KTlic_image(const KTlicParams& params, const float* vectors, int veclen, int64_t W, int64_t H,
                const unsigned char* noise, float* magnitude, unsigned char* image) {
    // Magnitudes first: their range scales the kernel length and the tint.
    const int cx = params.comp_x, cy = params.comp_y;
    for (int64_t p = 0; p < W * H; ++p) {
        const double vx = vectors[p * veclen + cx], vy = vectors[p * veclen + cy];
        magnitude[p] = static_cast<float>(std::sqrt(vx * vx + vy * vy));
    }
    const auto [lo, hi] = std::minmax_element(magnitude, magnitude + W * H);

    LicContext c{};
    c.params = &params;
    c.vectors = vectors;
    c.veclen = veclen;
    c.W = W;
    c.H = H;
    c.noise = noise;
    c.magnitude = magnitude;
    c.mmin = *lo;
    c.animated = params.animflag != 0;
    c.L = static_cast<int>(std::clamp<int64_t>(params.line, 1, std::max<int64_t>(W * H, 1)));
    // The shortest walk is a fifth of L, so 5 is the least L that still gives it one whole sample.
    if (!c.animated && params.filvecflag) c.L = std::max(c.L, 5);
    if (!c.animated && (params.filvecflag || params.colvecflag)) {
        c.g = (*hi - *lo) * 0.001953125f;
        c.q = (*hi - *lo) * 0.2f;
    }
    if (c.animated) {
        constexpr double pi = std::numbers::pi;
        const double L = c.L;
        // N brings the window to zero at L - 0.5, the outer end of the last sample: for L 10 that
        // sample covers 8.5 to 9.5.
        const double N = pi / (L - 0.5), X = params.cycle * pi / (L - 0.5);
        // Five phases make one full turn of the ripple, so phase 5 shows the same picture as phase
        // 0.
        const double P = params.phase * (2 * pi / 5);
        c.full_kernel = lic_kernel_integral(-L, L, pi / L, params.cycle * pi / L, P);
        try {
            c.forward.resize(static_cast<size_t>(c.L));
            c.backward.resize(static_cast<size_t>(c.L));
        } catch (const std::bad_alloc&) {
            ERRverror("", kLicFlags, "kernel alloc error\n");
            return 0;
        }
        for (int i = 0; i < c.L; ++i) {
            // Sample i covers one unit of the kernel centred on i, but sample 0 only half a unit:
            // the start cell is taken by both walks, and its two halves together make one unit.
            // The backward weights use the mirrored interval, because the shifted ripple is not
            // symmetric about 0.
            const double a = i == 0 ? 0.0 : i - 0.5, b = i == 0 ? 0.5 : i + 0.5;
            c.forward[static_cast<size_t>(i)] = lic_kernel_integral(a, b, N, X, P);
            c.backward[static_cast<size_t>(i)] = lic_kernel_integral(-b, -a, N, X, P);
        }
    }

    kt::ForOptions options;
    options.grain = kLicBandRows;
    options.check_every = kLicBandRows;
    options.percent_of = H;
    // Bands may run at the same time without locks: each pixel writes only its own four bytes.
    const kt::ForResult r = kt::parallel_for(0, H, options, [&](int64_t j0, int64_t j1, int) {
        for (int64_t j = j0; j < j1; ++j)
            for (int64_t i = 0; i < W; ++i) lic_pixel(c, i, j, image + 4 * (j * W + i));
    });
    return r == kt::ForResult::kDone ? 1 : 0;
}

// Returns 1 once the image is in "out_fld" and 0 otherwise. A missing input or output field ends
// the run without a message.
int lic_texture_func(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    KTlicParams prm;
    prm.line = p.get("line", 10);
    prm.norm = p.get("norm", 0);
    prm.rate = p.get("rate", 0.0);
    prm.cycle = p.get("cycle", 0);
    prm.phase = p.get("phase", 0);
    prm.animflag = p.get("animflag", 0);
    prm.filvecflag = p.get("filvecflag", 0);
    prm.colvecflag = p.get("colvecflag", 0);
    prm.comp_x = p.get("comp_x", 0);
    prm.comp_y = p.get("comp_y", 1);
    // Animated runs use a table of L weights for each walk and no magnitude range, so neither
    // varying lengths nor the tint apply.
    if (prm.animflag) prm.filvecflag = prm.colvecflag = 0;

    // No input yet: nothing to draw.
    const OMobj_id in = p.object("in_fld");
    const OMobj_id out = p.find("out_fld");
    if (OMis_null_obj(in) || OMis_null_obj(out)) return 0;
    const char* name = OMret_obj_name(module);
    // Only the grid's size matters: the image is made in index space, so a plane with
    // coordinates of its own (a slice of a volume) serves as well as one given by its points.
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(in, dims.out(), &ndim) != 1 || !dims || ndim < 1) {
        ERRverror("", kLicFlags, "%s: the input is no structured field\n", name);
        return 0;
    }
    // Only the first two axes count: a one-dimensional input gives an image one row high, and of a
    // volume the first layer is drawn.
    const int64_t W = dims.get()[0], H = ndim > 1 ? dims.get()[1] : 1;
    if (W < 1 || H < 1) return 0;
    // A walk of more samples than the image has pixels only goes round again, and each sample
    // costs a step (and, animated, a weight held for the whole image): the kernel is bounded
    // by the pixels, so that no length makes the image never end or exhaust the memory.
    const int64_t most_samples = W * H;
    if (prm.line < 1 || prm.line > most_samples) {
        const int64_t taken = prm.line < 1 ? 1 : most_samples;
        if (prm.line < 1)
            ERRverror("", kLicFlags, "%s: line %d is below 1: 1 is taken\n", name, prm.line);
        else
            ERRverror("", kLicFlags,
                      "%s: line %d is more samples than the image's %lld pixels: %lld are taken\n",
                      name, prm.line, static_cast<long long>(most_samples),
                      static_cast<long long>(taken));
        // The cast cannot overflow: the pixel count is taken only when it is smaller than line,
        // which is itself an int.
        prm.line = static_cast<int>(taken);
    }

    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1) {
        ERRverror("", kLicFlags, "%s: the input has no node data\n", name);
        return 0;
    }
    if (veclen < 2) {
        ERRverror("", kLicFlags, "%s: the vectors have %d component(s); at least 2 are needed\n",
                  name, veclen);
        return 0;
    }
    if (prm.comp_x < 0 || prm.comp_x >= veclen || prm.comp_y < 0 || prm.comp_y >= veclen) {
        ERRverror("", kLicFlags, "%s: comp_x %d and comp_y %d must lie between 0 and %d\n", name,
                  prm.comp_x, prm.comp_y, veclen - 1);
        return 0;
    }
    ArrBlock<const void> values;
    int type = -1;
    int64_t size = 0;
    if (FLDget_node_data_v(in, 0, &type, const_cast<void**>(values.out()), &size,
                           OM_GET_ARRAY_RD) != 1 ||
        !values) {
        ERRverror("", kLicFlags, "%s: cannot read the vectors\n", name);
        return 0;
    }
    const int64_t need = W * H * veclen;
    if (size < need) {
        ERRverror("", kLicFlags, "%s: %lld vector values for %lld x %lld nodes of %d\n", name,
                  static_cast<long long>(size), static_cast<long long>(W),
                  static_cast<long long>(H), veclen);
        return 0;
    }
    if (type < DTYPE_CHAR || type > DTYPE_DOUBLE) {
        ERRverror("", kLicFlags, "%s: vectors of data type %d are not taken\n", name, type);
        return 0;
    }
    // A float copy of the image's plane, so that the walks read one type whatever the input holds.
    ArrBlock<float> vectors;
    if (!vectors.alloc(need)) {
        ERRverror("", kLicFlags, "vector alloc error\n");
        return 0;
    }
    lic_to_float(values.get(), type, need, vectors.get());

    ArrBlock<float> corners;
    const int64_t out_dims[2] = {W, H};
    if (FLDset_ndim(out, 2) != 1 || FLDset_dims(out, out_dims) != 1 || FLDset_nspace(out, 2) != 1)
        return lic_output_failed(name);
    if (!corners.alloc(4)) {
        ERRverror("", kLicFlags, "points alloc error\n");
        return 0;
    }
    // First and last node of the uniform grid. The nodes fall on whole numbers one unit apart: 640
    // x 480 pixels span 0 to 639 and 0 to 479.
    corners.get()[0] = 0;
    corners.get()[1] = 0;
    corners.get()[2] = static_cast<float>(W - 1);
    corners.get()[3] = static_cast<float>(H - 1);
    if (FLDset_points(out, corners.release(), 4, OM_SET_ARRAY_FREE) != 1 ||
        FLDset_node_data_ncomp(out, 1) != 1 || FLDset_node_data_id(out, 0, 669) != 1 ||
        FLDset_node_data_veclen(out, 0, 4) != 1)
        return lic_output_failed(name);

    ArrBlock<unsigned char> noise;
    if (!noise.alloc(W * H)) {
        ERRverror("", kLicFlags, "noise alloc error\n");
        return 0;
    }
    KTlic_noise(W * H, prm.rate, noise.get());
    ArrBlock<float> magnitude;
    if (!magnitude.alloc(W * H)) {
        ERRverror("", kLicFlags, "vec_scale alloc error\n");
        return 0;
    }
    ArrBlock<unsigned char> image;
    if (!image.alloc(4 * W * H)) {
        ERRverror("", kLicFlags, "image alloc error\n");
        return 0;
    }
    if (KTlic_image(prm, vectors.get(), veclen, W, H, noise.get(), magnitude.get(), image.get()) !=
        1)
        return 0;
    // Unsigned bytes: the drawing takes the colours as they are (signed characters would lose
    // every channel above 127).
    const int64_t bytes = image.size();
    // The block goes to the field together with the duty to free it, so the image must not be used
    // after this call.
    if (FLDset_node_data(out, 0, image.release(), DTYPE_BYTE, bytes, OM_SET_ARRAY_FREE) != 1)
        return lic_output_failed(name);
    return 1;
}
