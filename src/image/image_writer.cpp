/*
 * Puts a picture out as two 32-bit little-endian sizes followed by 4-byte pixels, either from a
 * field or from plain memory. The field path checks the field's shape and data first, gives an
 * entirely transparent picture full alpha in the field itself, and then writes what the field
 * holds. Both paths share the size encoding, the limit on a side and the piecewise output, and
 * both leave the stream open for the caller.
 */
#include "src/image/image_writer.h"

#include <cstdint>
#include <cstring>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"

namespace {

constexpr const char* kWriteImageRoutine = "KTwrite_image";
// 65536 would be stored as 00 00 01 00, and the reader's decode_sizes, which tries bytes 2 and 3
// as a big-endian size first, would take it for 256.
constexpr int64_t kMaxSide = KTziv_max_side;
// Large blocks go out in pieces of at most this many bytes.
constexpr size_t kMaxPiece = 1000000000;

int refuse(const char* message) {
    ERRerror(kWriteImageRoutine, 0, ERR_ERROR, message);
    return 0;
}

// False at the first short write, with the earlier pieces already out; a count of 0 writes nothing
// and succeeds. The largest picture, 65535 x 65535, has 17179344900 bytes: 17 full pieces and one
// of 179344900.
bool write_all(FILE* fp, const unsigned char* data, int64_t n) {
    while (n > 0) {
        size_t piece = n > static_cast<int64_t>(kMaxPiece) ? kMaxPiece : static_cast<size_t>(n);
        if (std::fwrite(data, 1, piece, fp) != piece) return false;
        data += piece;
        n -= static_cast<int64_t>(piece);
    }
    return true;
}

// Shifts give the same bytes on any host. 640 becomes 80 02 00 00 in hex: the upper two bytes are
// zero, which sends decode_sizes to its little-endian branch when the other size has them zero
// too.
void put_le32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// All that can refuse the field comes before the first fwrite, so a refused field leaves the
// stream untouched. An alpha repair stays in the field even if the stream fails afterwards.
int KTwrite_image(FILE* fp, OMobj_id field) {
    if (!fp) return refuse("Could not open image file");

    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1) return refuse("Can't get nnodes");
    int ndim = 0;
    if (FLDget_ndim(field, &ndim) != 1) return refuse("Can't get ndim");
    if (ndim != 2) return refuse("ndim must equal 2");
    ArrBlock<int64_t> dims;
    int dims_n = 0;
    if (FLDget_dims(field, dims.out(), &dims_n) != 1 || dims_n < 2) return refuse("Can't get dims");
    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1) return refuse("Can't get nspace");
    if (nspace != 2) return refuse("nspace must equal 2");
    ArrBlock<float> points;
    int64_t npoints = 0;
    if (FLDget_points(field, points.out(), &npoints, OM_GET_ARRAY_RD) != 1)
        return refuse("Can't get points");
    int ncomp = 0;
    if (FLDget_node_data_ncomp(field, &ncomp) != 1) return refuse("Can't get ncomp in node data");
    if (ncomp != 1) return refuse("ncomp of node data must be 1");
    int id = 0;
    if (FLDget_node_data_id(field, 0, &id) != 1) return refuse("Can't get id in node data");
    if (id != FLD_ID_BYTE_COLORS) return refuse("id of node data must be RGB");
    int veclen = 0;
    if (FLDget_node_data_veclen(field, 0, &veclen) != 1)
        return refuse("Can't get veclen of node data");
    if (veclen != 4) return refuse("veclen of node data must be 4");
    int type = 0;
    if (FLDget_node_data_type(field, 0, &type) != 1) return refuse("Can't get type in node data");
    if (type != DTYPE_BYTE) return refuse("node data must be type byte");

    const int64_t width = dims[0];
    const int64_t height = dims[1];
    if (width > kMaxSide || height > kMaxSide)
        return refuse("image too large for a ZIV image file (at most 65535 x 65535)");
    const int64_t image_bytes = width * height * 4;

    // Read access first: the field is written back only when its alpha needs the repair, so
    // that saving an image does not count as a change of it.
    int got = DTYPE_BYTE;
    ArrBlock<uint8_t> data;
    int64_t count = 0;
    if (FLDget_node_data(field, 0, &got, data.out(), &count, OM_GET_ARRAY_RD) != 1)
        return refuse("Can't get node data array");
    // Two bounds because two loops read the array: the output takes width x height pixels, the
    // alpha scan below goes by nnodes.
    if (count < image_bytes || count < nnodes * 4)
        return refuse("node data array is smaller than the image");

    // Stops at the first alpha that is not 0: a single such pixel shows that alpha is in use, and
    // the picture is then written unchanged. A field without nodes starts at false and skips the
    // repair.
    bool all_zero = nnodes > 0;
    for (int64_t n = 0; n < nnodes && all_zero; ++n) all_zero = data[n * 4] == 0;
    if (all_zero) {
        // The read hold is given up before write access to the same array is asked for.
        data.reset();
        int rw_type = DTYPE_BYTE;
        ArrBlock<uint8_t> rw;
        int64_t rw_count = 0;
        if (FLDget_node_data(field, 0, &rw_type, rw.out(), &rw_count, OM_GET_ARRAY_RW) != 1 ||
            rw_count < nnodes * 4)
            return refuse("Can't get node data array");
        for (int64_t n = 0; n < nnodes; ++n) rw[n * 4] = 255;
        rw.reset();  // commits the repair
        // The repaired values are what goes into the file.
        got = DTYPE_BYTE;
        if (FLDget_node_data(field, 0, &got, data.out(), &count, OM_GET_ARRAY_RD) != 1)
            return refuse("Can't get node data array");
        // The count was fetched anew with the array, so the earlier check no longer covers it.
        if (count < image_bytes) return refuse("node data array is smaller than the image");
    }
    const unsigned char* bytes = data.get();

    int result = 1;
    unsigned char header[8];
    put_le32(header, static_cast<uint32_t>(width));
    put_le32(header + 4, static_cast<uint32_t>(height));
    if (std::fwrite(header, 1, sizeof header, fp) != sizeof header) {
        refuse("Could not write image header");
        result = 0;
    }
    if (!write_all(fp, bytes, image_bytes)) {
        refuse("Could not write image data");
        result = 0;
    }
    return result;
}

// Unlike KTwrite_image it refuses an empty picture and writes alpha as given, even when all of it
// is 0. The product is taken in 64 bits: 30000 x 30000 x 4 is 3600000000, more than an int holds.
int KTwrite_image_pixels(FILE* fp, int width, int height, const unsigned char* argb) {
    if (!fp || !argb || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
    unsigned char header[8];
    put_le32(header, static_cast<uint32_t>(width));
    put_le32(header + 4, static_cast<uint32_t>(height));
    return std::fwrite(header, 1, sizeof header, fp) == sizeof header &&
                   write_all(fp, argb, int64_t(width) * height * 4)
               ? 1
               : 0;
}
