/*
 * Reads the front part of a BMP from an open stdio stream: the headers, the colour table, and a
 * check that the pixel rows lie inside the file. read_bmp_header must run first, because it fills
 * in the file size and the positions that read_bmp_colours and bmp_rows_fit work from. Those
 * positions count from the start of the file, even when the bitmap begins further in. The pixels
 * themselves are not read here. A failure returns false and leaves a clause about the file in why,
 * if the caller gave one.
 */
#include "platform/file/bmp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kt::file {

namespace {

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// Builds the value from single bytes, low byte first, so neither the machine's byte order nor the
// alignment of p matters: 42 4D gives 0x4D42.
uint32_t get16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t get32(const unsigned char* p) {
    return get16(p) | get16(p + 2) << 16;
}

bool read_exact(FILE* fp, void* data, size_t n) {
    return std::fread(data, 1, n, fp) == n;
}

bool seek_to(FILE* fp, uint64_t at) {
    return at <= static_cast<uint64_t>(INT64_MAX) && fseeko(fp, static_cast<off_t>(at), SEEK_SET) == 0;
}

constexpr const char* kHeaderCut = "it ends before its header does";

}  // namespace

// A nonzero clr_used wins at any depth except under a 12-byte header: 8 bits give 256 colours, but
// 20 when clr_used is 20. The number is not capped here; read_bmp_colours holds it against the
// file's size.
uint32_t bmp_colour_count(uint32_t header_size, uint16_t bit_count, uint32_t clr_used) {
    if (header_size != 12 && clr_used != 0) return clr_used;
    switch (bit_count) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

// On failure out may be partly filled. On success the stream is left wherever the last read ended,
// so later readers must seek.
bool read_bmp_header(FILE* fp, BmpFileHeader file_header, BmpHeader* out, std::string* why) {
    *out = BmpHeader{};
    const off_t here = fp ? ftello(fp) : -1;
    struct stat st {};
    if (here < 0 || ::fstat(::fileno(fp), &st) != 0) return fail(why, std::strerror(errno ? errno : EIO));
    const uint64_t start = static_cast<uint64_t>(here);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    out->file_size = size;

    unsigned char fh[14] = {};
    const bool whole = read_exact(fp, fh, sizeof fh);
    // Without the BM mark these 14 bytes may already belong to the bitmap header, so unless a file
    // header is required the stream goes back to start and they are read again.
    const bool has_file_header = whole && fh[0] == 'B' && fh[1] == 'M';
    uint64_t at = start;  // where the bitmap header begins
    if (has_file_header) {
        at += sizeof fh;
    } else if (file_header == BmpFileHeader::required) {
        return fail(why, whole ? "it is not a BMP file" : kHeaderCut);
    } else if (!seek_to(fp, start)) {
        return fail(why, std::strerror(errno ? errno : EIO));
    }

    // The header's own size first: a core header is 12 bytes, and a small core file holds fewer
    // than 40 bytes behind its file header.
    unsigned char h[56] = {};
    if (!read_exact(fp, h, 4)) return fail(why, kHeaderCut);
    const uint32_t header = get32(h);
    if (header != 12 && header < 40)
        return fail(why, "its BMP header is of a kind that is not read (" + std::to_string(header) +
                             " bytes)");
    // Testing at > size first keeps the unsigned subtraction from wrapping. It also ensures that
    // table_at, set below to at + header, does not pass the end of the file.
    if (at > size || size - at < header) return fail(why, kHeaderCut);
    out->header_size = header;
    if (header == 12) {
        // The 12-byte header has 16-bit fields, and only the height is signed: FF FF is 65535 as a
        // width and -1 as a height. The fields it lacks keep their zeros.
        if (!read_exact(fp, h + 4, 8)) return fail(why, kHeaderCut);
        out->width = static_cast<int32_t>(get16(h + 4));
        out->height = static_cast<int16_t>(get16(h + 6));
        out->planes = static_cast<uint16_t>(get16(h + 8));
        out->bit_count = static_cast<uint16_t>(get16(h + 10));
    } else {
        // Past 40 bytes only the channel masks are wanted: red, green and blue, then alpha.
        const uint32_t wanted = header >= 56 ? 56 : header >= 52 ? 52 : 40;
        // The rest of a longer header stays unread, but table_at still skips its full stated size:
        // a 124-byte header has 56 bytes read and 124 skipped.
        if (!read_exact(fp, h + 4, wanted - 4)) return fail(why, kHeaderCut);
        out->width = static_cast<int32_t>(get32(h + 4));
        out->height = static_cast<int32_t>(get32(h + 8));
        out->planes = static_cast<uint16_t>(get16(h + 12));
        out->bit_count = static_cast<uint16_t>(get16(h + 14));
        out->compression = get32(h + 16);
        out->size_image = get32(h + 20);
        out->x_pels_per_meter = static_cast<int32_t>(get32(h + 24));
        out->y_pels_per_meter = static_cast<int32_t>(get32(h + 28));
        out->clr_used = get32(h + 32);
        out->clr_important = get32(h + 36);
        for (uint32_t i = 0; 40 + 4 * i < wanted; ++i) out->masks[i] = get32(h + 40 + 4 * i);
    }
    // A negative height passes with its sign, which in a BMP means that the rows run from the top
    // down.
    if (out->width < 1 || out->height == 0) return fail(why, "its width or height is not positive");
    out->table_at = at + header;
    if (header == 40 && out->compression == 3) {
        // The masks follow the plain header.
        unsigned char m[12];
        // The stream already stands just past the 40 bytes, so no seek is needed.
        if (size - out->table_at < sizeof m || !read_exact(fp, m, sizeof m)) return fail(why, kHeaderCut);
        for (int i = 0; i < 3; ++i) out->masks[i] = get32(m + 4 * i);
        out->table_at += sizeof m;
    }
    const uint64_t table_bytes =
        static_cast<uint64_t>(bmp_colour_count(*out)) * (header == 12 ? 3 : 4);
    const uint32_t offset = has_file_header ? get32(fh + 10) : 0;
    // An offset from the file header is taken as it is; bmp_rows_fit checks it later. Without a
    // file header the pixels follow the table: 8 bits behind a 40-byte header at 0 gives 40 + 256
    // * 4 = 1064.
    out->bits_at = has_file_header ? start + offset : out->table_at + table_bytes;
    return true;
}

bool read_bmp_colours(FILE* fp, const BmpHeader& h, std::vector<uint8_t>* table, std::string* why) {
    const uint64_t count = bmp_colour_count(h);
    const int entry = h.header_size == 12 ? 3 : 4;
    // Checked before the buffer is allocated, so a huge colour count cannot ask for more memory
    // than the file has bytes.
    if (h.table_at > h.file_size || (h.file_size - h.table_at) / entry < count)
        return fail(why, "it ends before its colour table does");
    if (!seek_to(fp, h.table_at)) return fail(why, std::strerror(errno ? errno : EIO));
    std::vector<uint8_t> raw(static_cast<size_t>(count * entry));
    if (!raw.empty() && !read_exact(fp, raw.data(), raw.size()))
        return fail(why, "it ends before its colour table does");
    // Every colour comes out as four bytes in file order with the fourth 0, whether the file
    // stores three or four.
    table->assign(static_cast<size_t>(count) * 4, 0);
    for (uint64_t i = 0; i < count; ++i) std::memcpy(table->data() + 4 * i, raw.data() + entry * i, 3);
    return true;
}

bool bmp_rows_fit(const BmpHeader& h, int64_t rows, std::string* why) {
    const uint64_t stride = bmp_row_bytes(h.bit_count, static_cast<uint32_t>(h.width));
    const uint64_t last_row = (static_cast<uint64_t>(h.bit_count) * static_cast<uint32_t>(h.width) + 7) / 8;
    const uint64_t at = h.bits_at;
    // The last row needs only its pixel bytes, not its padding. With a stride of 16 and 15 pixel
    // bytes, three rows need 47 bytes: (47 - 15) / 16 = 2 passes, while 46 gives 1 and fails.
    // Dividing avoids a product of rows and stride that could overflow.
    if (rows < 1 || at < h.table_at || at > h.file_size || h.file_size - at < last_row ||
        (stride > 0 && (h.file_size - at - last_row) / stride < static_cast<uint64_t>(rows - 1)))
        return fail(why, "it ends before its pixels do");
    return true;
}

}  // namespace kt::file
