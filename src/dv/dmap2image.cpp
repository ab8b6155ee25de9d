/*
 * The update turns one row of datamap colours into a whole image. It first brings the module's
 * size and range values into line, then sizes the output field to the width plus two columns. The
 * output's dims must be set before its node data is fetched for writing, because the array's size
 * is checked against them. The ramp is computed once from "min" and "max", not from the corrected
 * range values, and each image row is then copied or blended from it.
 */
#include "src/dv/dmap2image.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/gd/scene/gd_dmap.h"

namespace {

constexpr const char* kRoutine = "KTDmap2Image_update";

// Larger images are refused before the output is touched.
constexpr int64_t kMaxPixels = int64_t{1} << 38;

// Returns 0 so that the update can report and leave in one return statement; the attribute has the
// compiler check the arguments against the format.
int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(kRoutine, ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

// The range values, each corrected in turn against what the corrections before it left.
void correct_ranges(const kt::om::Params& p, double min, double max) {
    double curmin = p.get("curmin", 0.0), curmax = p.get("curmax", 0.0);
    double lo = p.get("min_col_val", 0.0), hi = p.get("max_col_val", 0.0);
    // Each assignment inside a call also updates the local that later tests use. With min 0, max
    // 10 and stored values 2, 8, -1, 20 the results are 0, 10, 0, 10.
    if (curmin > min) p.set_watched("curmin", curmin = min);
    if (curmax < max) p.set_watched("curmax", curmax = max);
    if (lo < curmin) p.set_watched("min_col_val", lo = curmin);
    if (hi > curmax) p.set_watched("max_col_val", hi = curmax);
    if (lo > hi) p.set_watched("min_col_val", lo = hi);
}

}  // namespace

int KTdmap_value_ramp(OMobj_id dmap, int W, double min, double max, uint32_t* row) {
    if (!row || W < 4) {
        ERRverror("KTdmap_value_ramp", ERR_ERROR, "a ramp needs at least 4 pixels, not %d", W);
        return 0;
    }
    std::unique_ptr<double[]> v(new (std::nothrow) double[static_cast<size_t>(W)]);
    if (!v) {
        ERRverror("KTdmap_value_ramp", ERR_ERROR, "cannot allocate a ramp of %d values", W);
        return 0;
    }
    v[0] = min;
    if (max - min != 0) {
        // The W - 2 inner pixels have W - 3 gaps between them, and W >= 4 keeps that divisor
        // positive. For W = 6, min 0 and max 9 the step is 3 and the values are 0, 0, 3, 6, 9, 9.
        const double step = (max - min) / (W - 3);
        for (int i = 1; i <= W - 2; ++i) v[static_cast<size_t>(i)] = min + (i - 1) * step;
        v[static_cast<size_t>(W - 1)] = max;
    } else {
        // The divisor is W - 1 here, so the interior stops short of hi.
        const double hi = max + 1;
        const double step = (hi - min) / (W - 1);
        for (int i = 1; i <= W - 2; ++i) v[static_cast<size_t>(i)] = min + (i - 1) * step;
        v[static_cast<size_t>(W - 1)] = hi;
    }
    GDgen_argbs(dmap, v.get(), DTYPE_DOUBLE, row, W, 1, W, W, nullptr);
    return 1;
}

void KTshade_image_row(const uint32_t* row, uint32_t* out, int y, int W, int H, int mode) {
    if (mode != 1 || y >= H / 2) {
        std::memcpy(out, row, static_cast<size_t>(W) * sizeof(uint32_t));
        return;
    }
    // The squares change colour at a quarter of the height. With H = 32, rows 0 to 7 start with a
    // white square and rows 8 to 15 with a black one.
    const int band = y < H / 4 ? 1 : 0;
    const auto* src = reinterpret_cast<const unsigned char*>(row);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    for (int j = 0; j < W; ++j) {
        const unsigned char* s = src + static_cast<size_t>(j) * 4;
        unsigned char* d = dst + static_cast<size_t>(j) * 4;
        // Byte 0 is the alpha, scaled to 0..1. At alpha 128 a red of 200 becomes 227 over white
        // and 100 over black; the alpha itself is kept.
        const float f = static_cast<float>(s[0] * 0.00392156862745098);
        const float checker = ((j / 8 + band) & 1) ? 255.0f : 0.0f;
        const float b = (1.0f - f) * checker;
        d[0] = s[0];
        for (int c = 1; c < 4; ++c) d[c] = static_cast<unsigned char>(s[c] * f + b);
    }
}

int KTDmap2Image_update(OMobj_id module, int, int) {
    const kt::om::Params p(module);
    int width = p.get("width", 0), height = p.get("height", 0);
    const int mode = p.get("Mode", 0);
    const double min = p.get("min", 0.0), max = p.get("max", 0.0);

    OMpush_ctx(module, 0, 0, 0);
    // A width of at least 2 gives the ramp the 4 pixels it requires.
    if (width <= 2) p.set_watched("width", width = 2);
    if (height <= 2) p.set_watched("height", height = 2);
    correct_ranges(p, min, max);
    OMpop_ctx(module);

    const int64_t W = int64_t{width} + 2;
    if (W * height > kMaxPixels)
        return fail("an image of %lld x %d pixels is too large", static_cast<long long>(W), height);
    const int w = static_cast<int>(W);

    const OMobj_id dmap = p.find("dmap");
    const OMobj_id out = p.find("out");
    if (OMis_null_obj(out)) return fail("%s has no \"out\"", OMret_obj_name(module));
    const int64_t dims[2] = {W, height};
    if (FLDset_dims(out, dims) != 1) return fail("cannot set the dims of the image");
    int veclen = 0;
    if (FLDget_node_data_veclen(out, 0, &veclen) != 1 || veclen != 4)
        return fail("the image's node data must have 4 bytes per pixel, not %d", veclen);
    int type = DTYPE_BYTE;
    ArrBlock<unsigned char> img;
    int64_t size = 0;
    if (FLDget_node_data(out, 0, &type, img.out(), &size, OM_GET_ARRAY_WR) != 1 || !img)
        return fail("cannot write the image's node data");
    // Both accepted types have one-byte elements, so the element count compares directly with
    // bytes: 258 x 32 pixels need 33024.
    const int64_t need = 4 * W * height;
    if ((type != DTYPE_BYTE && type != DTYPE_CHAR) || size < need)
        return fail("the image's node data hold %lld elements of type %d, not %lld bytes",
                    static_cast<long long>(size), type, static_cast<long long>(need));

    std::unique_ptr<uint32_t[]> row(new (std::nothrow) uint32_t[static_cast<size_t>(W)]());
    if (!row) return fail("cannot allocate a row of %d pixels", w);
    if (KTdmap_value_ramp(dmap, w, min, max, row.get()) != 1) return 0;
    for (int y = 0; y < height; ++y) {
        uint32_t* dst = reinterpret_cast<uint32_t*>(img.get() + 4 * W * y);
        KTshade_image_row(row.get(), dst, y, w, height, mode);
    }
    return 1;
}
