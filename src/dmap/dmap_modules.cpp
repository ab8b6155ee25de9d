/*
 * Turns a datamap into an image and value arrays into colours, both by way of the Dmap that DmapOf
 * finds. An image update checks its parameters, has DmapColorRow sample the range once, and lets
 * Dmap2Image_row write that row down the image. A colour update checks its input likewise and
 * leaves the mapping to DmapColorsOf. Failures go through fail, which reports and gives the 0 that
 * the update methods return.
 */
#include "src/dmap/dmap_modules.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/func_registry.h"
#include "platform/om/params.h"
#include "src/dmap/dmap.h"

namespace {

// Larger images are refused before anything is written: the pixel bytes are counted in 64 bits
// and the object manager holds no array of more elements than this.
constexpr int64_t kMaxPixels = int64_t{1} << 38;

// The attribute has the compiler check the arguments against the format, which is parameter 2 with
// its values from 3 on.
int fail(const char* routine, const char* format, ...) __attribute__((format(printf, 2, 3)));
int fail(const char* routine, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERRvverror(routine, ERR_ERROR, format, ap);
    va_end(ap);
    return 0;
}

// One image row: with the checkerboard, each colour composited over black or white squares of
// 8 pixels whose colours swap between the first and the second quarter of the rows.
void Dmap2Image_row(const unsigned char* row, unsigned char* out, int y, int width, int height,
                    int mode) {
    // With height 32 and mode 1, the squares fill rows 0 to 15 and swap at row 8; rows from 16 on
    // are plain copies.
    if (mode != 1 || y >= height / 2) {
        std::memcpy(out, row, static_cast<size_t>(width) * 4);
        return;
    }
    const int band = y < height / 4 ? 1 : 0;
    for (int x = 0; x < width; ++x) {
        const unsigned char* src = row + static_cast<size_t>(x) * 4;
        unsigned char* dst = out + static_cast<size_t>(x) * 4;
        const float f = static_cast<float>(src[0] * (1.0 / 255.0));
        // band shifts the pattern by one square: columns 0 to 7 lie over white in the first
        // quarter and over black in the second.
        const double g = ((x / 8 + band) & 1) ? 255.0 : 0.0;
        dst[0] = src[0];
        for (int c = 1; c < 4; ++c) {
            // The weights f and 1 - f add up to 1, which keeps the result within a byte. Alpha 128
            // gives f of about 0.502, so a colour of 200 over white becomes 100.4 + 127.0, stored
            // as 227; over black it is 100.
            const float cf = static_cast<float>(src[c]) * f;
            dst[c] = static_cast<unsigned char>(static_cast<double>(cf) + (1.0 - f) * g);
        }
    }
}

}  // namespace

int DmapColorRow(OMobj_id dmap, int width, uint32_t* row) {
    Dmap* local = DmapOf(dmap);
    if (!local || width <= 0 || !row) return 0;
    double m = 0, M = 0;
    DmapGetMinMax(local, &m, &M);
    // Width 4 over a range of 0 to 8 gives a step of 2 and a half of 1, so the samples are 1, 3, 5
    // and 7. When m equals M, each sample is m.
    const float step = static_cast<float>((M - m) / width);
    const float half = step * 0.5f;
    std::unique_ptr<float[]> samples(new (std::nothrow) float[static_cast<size_t>(width)]);
    if (!samples) return 0;
    for (int i = 0; i < width; ++i) {
        const float at = static_cast<float>(i) * step;
        samples[static_cast<size_t>(i)] =
            static_cast<float>(static_cast<double>(at) + static_cast<double>(half) + m);
    }
    DmapGetARGBs(local, samples.get(), row, DTYPE_FLOAT, width, 1, width, width, nullptr, 0);
    return 1;
}

int DmapColorsOf(OMobj_id dmap, const float* values, int64_t count, float* rgb) {
    Dmap* local = DmapOf(dmap);
    if (!local) return 0;
    // A count of 0 or a null array maps nothing and still returns 1; 0 stands for a missing
    // datamap alone.
    if (count > 0 && values && rgb) DmapGetColors(local, values, rgb, DTYPE_FLOAT, count);
    return 1;
}

int Dmap2Image_update(OMobj_id module, int, int) {
    const char* const routine = "Dmap2Image_update";
    const kt::om::Params p(module);
    const auto width = p.get<int>("width");
    const auto height = p.get<int>("height");
    const auto mode = p.get<int>("Mode");
    if (!width || !height || !mode)
        return fail(routine, "\"width\", \"height\" and \"Mode\" of %s need values",
                    OMret_obj_name(module));
    const int w = *width, h = *height;
    if (w <= 0 || h <= 0)
        return fail(routine, "an image of %d x %d pixels cannot be drawn", w, h);
    // The cast comes before the product, because 65536 x 65536 pixels would overflow an int.
    const int64_t pixels = static_cast<int64_t>(w) * h;
    if (pixels > kMaxPixels)
        return fail(routine, "an image of %d x %d pixels is too large", w, h);

    const OMobj_id dmap = p.find("dmap");
    if (!DmapOf(dmap))
        return fail(routine, "%s has no datamap to draw", OMret_obj_name(module));
    const OMobj_id out = p.find("out");
    if (OMis_null_obj(out)) return fail(routine, "%s has no \"out\"", OMret_obj_name(module));
    // The dims are set before the size of the values is read, so that the check below sees the
    // image at its new dimensions.
    int64_t dims[2] = {w, h};
    if (OMset_name_array(out, OMstr_to_name("dims"), DTYPE_LONG, dims, 2, OM_SET_ARRAY_COPY) != 1)
        return fail(routine, "cannot set the dims of the image");

    OMobj_id node_data = OMfind_subobj(out, OMstr_to_name("node_data"), 0);
    OMobj_id comp = OMnull_obj;
    if (OMis_null_obj(node_data) || OMget_array_val(node_data, 0, &comp, 1) != 1)
        return fail(routine, "the image has no node data");
    const OMobj_id values = OMfind_subobj(comp, OMstr_to_name("values"), 0);
    if (OMis_null_obj(values)) return fail(routine, "the image has no node data values");
    // The pixels are bytes; an image whose values have no type yet takes them.
    int type = OM_TYPE_UNSET;
    if (OMget_data_type(values, &type) == 1 && type == OM_TYPE_UNSET) {
        OMset_data_type(values, DTYPE_BYTE);
        OMget_data_type(values, &type);
    }
    // A size that cannot be read counts as 0 and fails the check, since pixels is at least 1. An
    // image of 256 x 32 needs 4 * 8192 = 32768 values.
    int64_t size = 0;
    if (OMget_array_size_n(values, &size) != 1) size = 0;
    if ((type != DTYPE_BYTE && type != DTYPE_CHAR) || size != 4 * pixels)
        return fail(routine,
                    "the image values hold %lld elements of type %d, not %lld bytes for %d x %d "
                    "pixels",
                    static_cast<long long>(size), type, static_cast<long long>(4 * pixels), w, h);

    // Colours depend on the column only, so one row serves the whole image. It is computed before
    // the values are opened for writing, so a failure here leaves the pixels as they were.
    std::unique_ptr<uint32_t[]> row(new (std::nothrow) uint32_t[static_cast<size_t>(w)]());
    if (!row) return fail(routine, "cannot allocate a row of %d pixels", w);
    if (DmapColorRow(dmap, w, row.get()) != 1)
        return fail(routine, "cannot compute the colours of a row of %d pixels", w);

    int got_type = DTYPE_BYTE;
    ArrBlock<unsigned char> img;
    int64_t got = 0;
    {
        void* px = OMret_array_ptr_n(values, OM_GET_ARRAY_WR, &got, &got_type);
        img = ArrBlock<unsigned char>(static_cast<unsigned char*>(px), got);
    }
    // The count is tested again on the array handed out, because the loop below writes exactly 4 *
    // w * h bytes into it.
    if (!img || got != 4 * pixels) return fail(routine, "cannot write the image values");
    const auto* src = reinterpret_cast<const unsigned char*>(row.get());
    for (int y = 0; y < h; ++y)
        Dmap2Image_row(src, img.get() + static_cast<int64_t>(y) * w * 4, y, w, h, *mode);
    return 1;
}

int Dmap2Colors_update(OMobj_id module, int, int) {
    const char* const routine = "Dmap2Colors_update";
    const kt::om::Params p(module);
    const OMobj_id dmap = p.find("dmap");
    int type = DTYPE_FLOAT;
    int ndim = 0;
    int64_t dims[8] = {};
    float* raw = nullptr;
    if (OMget_array(p.find("values"), &type, &raw, &ndim, dims, OM_GET_ARRAY_RD) != 1 || !raw)
        return fail(routine, "%s has no values to map", OMret_obj_name(module));
    const ArrBlock<float> values(raw);
    // Values without dimensions count as a single value.
    const int64_t n = ndim > 0 ? dims[0] : 1;
    if (!DmapOf(dmap))
        return fail(routine, "%s has no datamap to map its values with", OMret_obj_name(module));
    const OMobj_id colors = p.find("colors");
    if (OMis_null_obj(colors)) return fail(routine, "%s has no \"colors\"", OMret_obj_name(module));
    ArrBlock<float> rgb;
    if (!rgb.alloc(3 * n))
        return fail(routine, "cannot allocate the colours of %lld values", static_cast<long long>(n));
    // The result can be dropped: 0 would mean no datamap, which was ruled out above.
    DmapColorsOf(dmap, values.get(), n, rgb.get());
    if (OMset_array(colors, DTYPE_FLOAT, rgb.get(), 3 * n, OM_SET_ARRAY_STATIC) != 1)
        return fail(routine, "cannot set the colours of %s", OMret_obj_name(module));
    return 1;
}

namespace {

// A method added here needs no other change to be registered, as the count is taken from the
// array.
const OMnamed_func kMethods[] = {
    {OMgeneric(Dmap2Image_update), "Dmap2Image_update"},
    {OMgeneric(Dmap2Colors_update), "Dmap2Colors_update"},
};

}  // namespace

int KTdmap_modules_register() {
    return OMadd_named_funcs_family(kMethods, static_cast<int>(std::size(kMethods)),
                                    OM_FUNC_METHOD);
}
