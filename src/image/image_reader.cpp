#include "src/image/image_reader.h"

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kRoutine = "KTread_image";
constexpr int kCantOpen = -1;
constexpr int kReadError = -2;
constexpr int kUnknownError = -22;

int fail(const char* message, int code) {
    ERRerror(kRoutine, 0, ERR_ERROR, message);
    return code;
}

// Only 16 bits of each size count. The classic file is big-endian; files written here are
// little-endian with 32-bit sizes, whose high halves are zero while the size fits 16 bits.
void decode_sizes(const unsigned char* h, int64_t* width, int64_t* height) {
    int64_t w = (h[2] << 8) | h[3];
    int64_t ht = (h[6] << 8) | h[7];
    if (w == 0 && ht == 0) {
        w = h[0] | (h[1] << 8);
        ht = h[4] | (h[5] << 8);
    }
    *width = w;
    *height = ht;
}

// Bytes left after the current position, or -1 when the stream cannot tell (not seekable).
int64_t bytes_left(FILE* fp) {
    off_t here = ftello(fp);
    if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(fp);
    if (fseeko(fp, here, SEEK_SET) != 0 || end < here) return -1;
    return static_cast<int64_t>(end - here);
}

int image_type_code(OMobj_id) {
    return 2;
}

const KTreader_desc kImageRecord = {nullptr, KTread_image, nullptr, image_type_code};

}  // namespace

const KTreader_desc* KTreader_desc_image() {
    return &kImageRecord;
}

int KTread_image(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int) {
    const int flip = kt::om::Params(obj).get("flip", 0);
    if (!fp) return fail("Could not open image file", kCantOpen);

    unsigned char header[8];
    if (std::fread(header, 1, sizeof header, fp) != sizeof header)
        return fail("error reading image header\n", kReadError);
    int64_t width = 0, height = 0;
    decode_sizes(header, &width, &height);
    const int64_t row_bytes = width * 4;
    const int64_t image_bytes = row_bytes * height;

    // A picture cut short keeps the rows it has, but the sizes come from the file: when not
    // one row of them is there, nothing shows that the header is right, and when less than
    // half of the pixels are, the header asks for far more memory than the file could ever
    // fill (a few kilobytes asking for gigabytes). Nothing is allocated for either.
    const char* name = file ? file : "";
    int64_t left = bytes_left(fp);
    if (image_bytes > 0 && left >= 0 && left < row_bytes) {
        ERRverror(kRoutine, ERR_ERROR,
                  "Could not read entire image %s: %lld bytes of pixels, not one row of a %lld x "
                  "%lld image",
                  name, static_cast<long long>(left), static_cast<long long>(width),
                  static_cast<long long>(height));
        return kReadError;
    }
    if (image_bytes > 0 && left >= 0 && left < image_bytes - image_bytes / 2) {
        ERRverror(kRoutine, ERR_ERROR,
                  "Could not read entire image %s: %lld bytes of pixels, less than half of the "
                  "%lld of a %lld x %lld image",
                  name, static_cast<long long>(left), static_cast<long long>(image_bytes),
                  static_cast<long long>(width), static_cast<long long>(height));
        return kReadError;
    }

    if (FLDset_nspace(out, 2) != 1) return fail("Error setting nspace", kUnknownError);
    if (FLDset_ndim(out, 2) != 1) return fail("Error setting ndim", kUnknownError);
    if (FLDset_rspace(out, 2) != 1) return fail("Error setting rspace", kUnknownError);
    if (FLDset_nnodes(out, width * height) != 1) return fail("Error setting nnodes", kUnknownError);
    const int64_t dims[2] = {width, height};
    if (FLDset_dims(out, dims) != 1) return fail("Error setting dims", kUnknownError);
    // Released (and so committed) on every path, as is the data below.
    ArrBlock<float> points;
    {
        int64_t n = 0;
        if (FLDget_points(out, points.out(), &n, OM_GET_ARRAY_WR) != 1 || !points || n < 4)
            return fail("Error getting points", kUnknownError);
        points[0] = 0.0f;
        points[1] = 0.0f;
        points[2] = static_cast<float>(width - 1);
        points[3] = static_cast<float>(height - 1);
    }
    if (FLDset_node_data_ncomp(out, 1) != 1)
        return fail("Error setting node ncomps", kUnknownError);
    if (FLDset_node_data_id(out, 0, FLD_ID_BYTE_COLORS) != 1)
        return fail("Error setting comp id", kUnknownError);
    if (FLDset_node_data_veclen(out, 0, 4) != 1)
        return fail("Error setting comp veclen", kUnknownError);
    // An empty picture (a side of 0) has no values to hold.
    if (image_bytes == 0) return 1;
    ArrBlock<uint8_t> data;
    {
        int type = DTYPE_BYTE;
        int64_t n = 0;
        if (FLDget_node_data(out, 0, &type, data.out(), &n, OM_GET_ARRAY_WR) != 1 ||
            type != DTYPE_BYTE || n < image_bytes || !data)
            return fail("Error getting node data array", kUnknownError);
    }
    uint8_t* pixels = data.get();

    // The step is computed as the percentages always were: in single precision, so that a
    // single row (an infinite step) reports no progress at all.
    const float step = 100.0f / static_cast<float>(height - 1);
    for (int64_t i = 0; i < height; ++i) {
        const float percent = static_cast<float>(i) * step;
        if (std::isfinite(percent)) {
            const int p = static_cast<int>(percent);
            int stop = 0;
            if (p % 10 == 0 && OMstatus_check(p, nullptr, &stop) && stop)
                return fail("Image was not read", kReadError);
        }
        const int64_t row = flip ? i : height - 1 - i;
        const size_t got =
            std::fread(pixels + row * row_bytes, 1, static_cast<size_t>(row_bytes), fp);
        if (got != static_cast<size_t>(row_bytes)) {
            // The rows read stay; the bytes of the cut row that were read stay with them. The
            // rest is cleared: the array may still hold an earlier picture of the same size.
            const int64_t cut = row * row_bytes + static_cast<int64_t>(got);
            if (flip) {
                std::memset(pixels + cut, 0, static_cast<size_t>(image_bytes - cut));
            } else {
                std::memset(pixels, 0, static_cast<size_t>(row * row_bytes));
                std::memset(pixels + cut, 0, static_cast<size_t>((row + 1) * row_bytes - cut));
            }
            ERRverror(kRoutine, ERR_WARNING,
                      "Could not read entire image %s: %lld of %lld rows read, the rest is zero",
                      name, static_cast<long long>(i), static_cast<long long>(height));
            return 1;
        }
    }
    return 1;
}

int KTread_image_pixels(FILE* fp, int* width, int* height, std::vector<unsigned char>* argb,
                        std::string* why) {
    unsigned char header[8];
    if (!fp || std::fread(header, 1, sizeof header, fp) != sizeof header) {
        *why = "the image header is cut short";
        return 0;
    }
    int64_t w = 0, h = 0;
    decode_sizes(header, &w, &h);
    const int64_t image_bytes = w * h * 4;
    const int64_t left = bytes_left(fp);
    if (w < 1 || h < 1) {
        *why = "the picture is empty";
        return 0;
    }
    // Sizes of 16 bits at most: a picture of at most 16 GiB, held only when the file has it.
    if (left >= 0 && left < image_bytes) {
        *why = "the pixels are cut short (" + std::to_string(left) + " of " +
               std::to_string(image_bytes) + " bytes)";
        return 0;
    }
    try {
        argb->assign(static_cast<size_t>(image_bytes), 0);
    } catch (const std::bad_alloc&) {
        *why = "the picture is too large to hold";
        return 0;
    }
    if (std::fread(argb->data(), 1, argb->size(), fp) != argb->size()) {
        *why = "the pixels are cut short";
        return 0;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return 1;
}
