/*
 * Writes pictures of four bytes per pixel (alpha, red, green, blue) as PNG, 24-bit BMP or PPM, and
 * reads such files, grey P5 ones included, back into that layout. write_image settles size, format
 * and name before it opens anything, lets one encoder push rows into a Sink and then has
 * SafeOutput commit the result. read_image_file opens the file and read_any picks the decoder from
 * its first bytes, not its suffix; each decoder checks the claimed size against the file's length
 * before it calls allocate. Inner functions only fill in `why`, and write_image and
 * read_image_file turn it into a single report.
 */
#include "platform/file/image.h"

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/bmp.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"

namespace {

constexpr const char* kWriteRoutine = "UTILwrite_image";
constexpr const char* kReadRoutine = "UTILread_image";

// Deflate packs at most 1032 bytes into one; a PNG whose pixel rows would need more than that
// from the whole file is lying about its size.
constexpr uint64_t kMaxDeflateRatio = 1032;

enum class Format { Png, Bmp, Ppm };

// "<lead> "<name>": <why>", the lead saying how far the call got.
void report(const char* routine, const char* lead, const char* name, const std::string& why) {
    const std::string text = std::string(lead) + " \"" + name + "\": " + why;
    ERRerror(routine, 0, ERR_ERROR, text.c_str());
}

std::string errno_text(int e) {
    // A failure can leave errno at 0; EIO then stands in, so that the report does not give the
    // text for success.
    return std::strerror(e ? e : EIO);
}

// The name with its platform variables expanded; false when a variable is unknown.
bool expand(const char* name, std::string& out) {
    // The reason is given in the caller's one report.
    ErrSquash quiet;
    return kt::file::expand_name(name, out);
}

bool suffix_is(const char* ext, const char* want) {
    // A name without an extension comes as null and matches nothing. Case is ignored, so ".BMP"
    // counts as ".bmp".
    return ext && strcasecmp(ext, want) == 0;
}

// Width x height x 4 in bytes, or false when it does not fit an allocation.
bool pixel_bytes(int64_t width, int64_t height, size_t* bytes) {
    // With both sides held to INT_MAX the 64-bit product below cannot overflow, and callers may
    // cast the sides to int.
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return false;
    const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Compared with a quarter of the limit so that the multiplication by 4 cannot overflow either.
    // 1920 x 1080 gives 2073600 pixels and 8294400 bytes.
    if (total > static_cast<uint64_t>(PTRDIFF_MAX) / 4) return false;
    *bytes = static_cast<size_t>(total * 4);
    return true;
}

std::string size_text(int64_t width, int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// ---- opening ----

// Opens an existing regular file for reading, never waiting on a pipe or device; *length is
// its size.
FILE* open_input(const std::string& path, uint64_t* length, std::string* why) {
    FILE* fp = kt::file::open_input(path);
    if (!fp) {
        *why = kt::file::why_unopened(path, errno);
        return nullptr;
    }
    // Asked of the open file and not of its path, so the length belongs to the very file that is
    // read even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(::fileno(fp), &st) != 0) {
        *why = errno_text(errno);
        std::fclose(fp);
        return nullptr;
    }
    *length = static_cast<uint64_t>(st.st_size);
    return fp;
}

// ---- writing ----

// Remembers the first failed write; later writes are skipped.
struct Sink {
    // Borrowed: the Sink never closes it.
    FILE* fp;
    int error = 0;
    bool failed = false;
    void write(const void* data, size_t n) {
        if (failed || n == 0) return;
        if (std::fwrite(data, 1, n, fp) != n) {
            failed = true;
            // errno is saved at once, because later calls may change it before write_image words
            // the report.
            error = errno ? errno : EIO;
        }
    }
};

// The source row of the picture's row `row`, as the caller laid the pixels out.
const unsigned char* source_row(const unsigned char* argb, int width, int height, int row,
                                int flip) {
    // A nonzero flip means that the caller's array begins with the bottom row: with height 3, row
    // 0 of the picture is row 2 of the array.
    const int from = flip ? height - 1 - row : row;
    // Widened before multiplying, since the offset in a large picture does not fit an int.
    return argb + static_cast<size_t>(from) * static_cast<size_t>(width) * 4;
}

void argb_to_rgb(const unsigned char* in, int width, unsigned char* out) {
    // in[0], the alpha, is skipped: colours are stored as they are, not blended with a background.
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[1];
        out[1] = in[2];
        out[2] = in[3];
    }
}

void argb_to_bgr(const unsigned char* in, int width, unsigned char* out) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        // BMP stores blue first, so the three colour bytes are taken in reverse.
        out[0] = in[3];
        out[1] = in[2];
        out[2] = in[1];
    }
}

bool write_ppm(Sink& out, int width, int height, const unsigned char* argb, int flip) {
    char head[64];
    // 64 bytes are ample: two sides of at most ten digits each and the fixed text come to under 30
    // characters.
    const int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
    out.write(head, static_cast<size_t>(n));
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    // One row buffer serves the whole picture, and the loop ends at the first failed write.
    for (int y = 0; y < height && !out.failed; ++y) {
        argb_to_rgb(source_row(argb, width, height, y, flip), width, row.data());
        out.write(row.data(), row.size());
    }
    return !out.failed;
}

void put16(unsigned char* p, uint32_t v) {
    // Low byte first whatever the byte order of the machine: 0x1234 is stored as 0x34, 0x12.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// The size of a 24-bit BMP file, or false when it cannot be told in the header's 32 bits.
bool bmp_sizes(int width, int height, uint32_t* stride, uint32_t* file_size) {
    // Each row is padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of colour, and (15
    // + 3) with the low two bits cleared is 16. With a height of 2 the file is 54 + 32 = 86 bytes.
    const uint64_t row = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t total = 54 + row * static_cast<uint64_t>(height);
    if (total > UINT32_MAX) return false;
    *stride = static_cast<uint32_t>(row);
    *file_size = static_cast<uint32_t>(total);
    return true;
}

bool write_bmp(Sink& out, int width, int height, const unsigned char* argb, int flip) {
    uint32_t stride = 0, file_size = 0;
    // The result needs no test: write_image has already refused a size for which this fails.
    bmp_sizes(width, height, &stride, &file_size);
    // Bytes not set below stay 0, which means no compression and no colour table.
    unsigned char head[54] = {'B', 'M'};
    put32(head + 2, file_size);
    put32(head + 10, 54);                          // pixels follow the two headers
    put32(head + 14, 40);                          // the plain information header
    put32(head + 18, static_cast<uint32_t>(width));
    put32(head + 22, static_cast<uint32_t>(height));  // positive: bottom row first
    put16(head + 26, 1);
    put16(head + 28, 24);
    // Cannot wrap: bmp_sizes has shown that this product plus 54 fits 32 bits.
    put32(head + 34, stride * static_cast<uint32_t>(height));
    put32(head + 38, 2835);                        // 72 dots per inch
    put32(head + 42, 2835);
    out.write(head, sizeof head);
    // argb_to_bgr fills only width * 3 bytes, so the padding at the end keeps these zeros in each
    // row.
    std::vector<unsigned char> row(stride, 0);
    // Counts down because a positive height in the header promises the bottom row first.
    for (int y = height - 1; y >= 0 && !out.failed; --y) {
        argb_to_bgr(source_row(argb, width, height, y, flip), width, row.data());
        out.write(row.data(), row.size());
    }
    return !out.failed;
}

// libpng reports through these; an error leaves through longjmp to the setjmp of the caller.
struct PngState {
    Sink* sink = nullptr;        // writing
    FILE* in = nullptr;          // reading
    // Set when the input ran out, so that read_png can tell a file cut short from a damaged one.
    bool short_read = false;
    char message[160] = "";
};

void png_fail(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    // Only the first message is kept, cut to the buffer if it is longer.
    if (s && !s->message[0]) std::snprintf(s->message, sizeof s->message, "%s", message);
    // libpng requires that its error function does not return; the jump lands in the setjmp of
    // png_write_rows or png_read_rows.
    png_longjmp(png, 1);
}

// Given to libpng in place of its default, which prints warnings to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

void png_write_data(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    s->sink->write(data, n);
    // Turns the failure into a libpng error, so that encoding stops here instead of running on
    // over skipped writes. The text is not shown: write_png leaves the reason to the Sink.
    if (s->sink->failed) png_error(png, "a write failed");
}

void png_flush_data(png_structp) {}

void png_read_data(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (std::fread(data, 1, n, s->in) != n) {
        s->short_read = true;
        png_error(png, "the file ends early");
    }
}

// Separate from write_png so that nothing that lives across the setjmp changes after it.
bool png_write_rows(png_structp png, png_infop info, PngState* state, int width, int height,
                    const unsigned char* argb, int flip, unsigned char* row) {
    // The first pass gives 0 and goes on; an error in any libpng call below comes back here with a
    // nonzero value. The row buffer belongs to write_png because a jump over an object with a
    // destructor is undefined behaviour.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, png_write_data, png_flush_data);
    // Lifts libpng's own limits on width and height, which by default are lower than the sizes
    // that write_image lets through.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Pictures of views are mostly even background and smooth shading: each row told from the
    // row above and runs of equal bytes coded as such cost about a fifth of the work of libpng's
    // defaults (deflate level 6, a filter chosen per row), for files about a quarter larger
    // (from a few per cent to half as large again).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    // The layout must agree with what argb_to_rgb produces, three bytes per pixel, and must be set
    // before png_write_info writes it out.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        argb_to_rgb(source_row(argb, width, height, y, flip), width, row);
        png_write_row(png, row);
    }
    // Needed after the last row: it finishes the file with the closing chunk.
    png_write_end(png, nullptr);
    return true;
}

bool write_png(Sink& out, int width, int height, const unsigned char* argb, int flip,
               std::string* why) {
    PngState state;
    state.sink = &out;
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, as info stays null when png is null; the destroy call accepts
    // a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *why = "not enough memory for the PNG writer";
        return false;
    }
    const bool ok = png_write_rows(png, info, &state, width, height, argb, flip, row.data());
    png_destroy_write_struct(&png, &info);
    // After a failed write `why` stays empty and write_image fills in the text of the Sink's
    // errno.
    if (!ok && !out.failed) *why = std::string("libpng: ") + state.message;
    return ok;
}

// ---- reading ----

struct Image {
    int width = 0;
    int height = 0;
    // Null until allocate succeeds. Memory from malloc is freed by read_image_file on failure and
    // passes to the caller on success; memory from room stays the caller's throughout.
    unsigned char* pixels = nullptr;
    // Memory the caller gives once the size is known (else the pixels are malloc'ed here), and
    // the order it wants the rows in.
    const std::function<unsigned char*(int, int)>* room = nullptr;
    bool bottom_first = false;
    bool owned() const { return room == nullptr; }
    // Row y of the picture, y = 0 its top row.
    unsigned char* row(int64_t y) const {
        // Decoders ask for rows by their place in the picture, and the order in memory is settled
        // here alone: with height 3 and bottom_first, y = 0 is the last row of the buffer.
        const int64_t r = bottom_first ? height - 1 - y : y;
        return pixels + static_cast<size_t>(r) * static_cast<size_t>(width) * 4;
    }
};

bool read_exact(FILE* fp, void* data, size_t n) {
    return std::fread(data, 1, n, fp) == n;
}

// Checks the size and allocates the pixels; false with the reason.
bool allocate(Image* img, int64_t width, int64_t height, std::string* why) {
    size_t bytes = 0;
    if (!pixel_bytes(width, height, &bytes)) {
        *why = "its size (" + size_text(width, height) + ") is too large";
        return false;
    }
    // room is called only once the size has passed, so the casts lose nothing and it never sees a
    // side below 1. It may refuse by giving null, which is reported like a failed malloc.
    img->pixels = img->room ? (*img->room)(static_cast<int>(width), static_cast<int>(height))
                            : static_cast<unsigned char*>(std::malloc(bytes));
    if (!img->pixels) {
        *why = "not enough memory for " + size_text(width, height) + " pixels";
        return false;
    }
    // Set only now that there are pixels; row() relies on both, so no row may be asked for before
    // allocate has succeeded.
    img->width = static_cast<int>(width);
    img->height = static_cast<int>(height);
    return true;
}

bool read_bmp(FILE* fp, Image* img, std::string* why) {
    kt::file::BmpHeader h;
    if (!kt::file::read_bmp_header(fp, kt::file::BmpFileHeader::required, &h, why)) return false;
    if (h.header_size < 40) {
        *why = "its BMP header is of an old kind that is not read";
        return false;
    }
    const uint32_t bits = h.bit_count;
    // The planes and the depth are judged here because read_bmp_header leaves the depth to its
    // caller.
    if (h.planes != 1 || (bits != 24 && bits != 32)) {
        *why = "it is a BMP of " + std::to_string(bits) + " bits per pixel; 24 and 32 are read";
        return false;
    }
    bool alpha = false;
    if (h.compression == 3 && bits == 32) {
        // Channel masks: the usual byte layout is read, any other is not.
        if (h.masks[0] != 0x00ff0000 || h.masks[1] != 0x0000ff00 || h.masks[2] != 0x000000ff) {
            *why = "its channel masks are not the usual ones";
            return false;
        }
        // The fourth byte counts as alpha only when the header names a mask for it. Otherwise,
        // plain 32-bit files included, it is ignored and the pixels are opaque.
        alpha = h.masks[3] == 0xff000000u;
    } else if (h.compression != 0) {
        *why = "it is a compressed BMP";
        return false;
    }
    // Comes before allocate, so that a short file claiming a huge picture costs no memory.
    if (!kt::file::bmp_rows_fit(h, h.rows(), why)) return false;
    const int64_t width = h.width;
    const int64_t height = h.rows();
    const bool top_down = h.top_down();
    // For 24 bits and a width of 5 the stride is (120 + 31) / 32 * 4 = 16 bytes, while last_row
    // below is 15.
    const uint64_t stride = kt::file::bmp_row_bytes(h.bit_count, static_cast<uint32_t>(h.width));
    const uint64_t last_row = static_cast<uint64_t>(width) * (bits / 8);
    if (!allocate(img, width, height, why)) return false;
    // The pixel bits need not follow the headers directly, so the position after reading them is
    // not enough.
    if (fseeko(fp, static_cast<off_t>(h.bits_at), SEEK_SET) != 0) {
        *why = errno_text(errno);
        return false;
    }
    std::vector<unsigned char> row(static_cast<size_t>(stride));
    const size_t per = bits / 8;
    for (int64_t j = 0; j < height; ++j) {
        // The last row is read without its padding, which bmp_rows_fit allows to be missing.
        const size_t want = j + 1 < height ? row.size() : static_cast<size_t>(last_row);
        if (!read_exact(fp, row.data(), want)) {
            *why = "it ends before its pixels do";
            return false;
        }
        // j counts rows as stored, y as seen: in a bottom-up file of height 3 the first stored row
        // is y = 2.
        const int64_t y = top_down ? j : height - 1 - j;
        unsigned char* out = img->row(y);
        const unsigned char* in = row.data();
        for (int64_t x = 0; x < width; ++x, in += per, out += 4) {
            out[0] = alpha ? in[3] : 255;
            out[1] = in[2];
            out[2] = in[1];
            out[3] = in[0];
        }
    }
    return true;
}

// The next number of a PPM header, after blanks and comments; false when there is none or it
// does not fit an int.
bool ppm_number(FILE* fp, int64_t* value) {
    int c = std::fgetc(fp);
    for (;;) {
        // A comment is skipped up to its line end, which the next turn then takes as a blank.
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(fp);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = std::fgetc(fp);
        } else {
            break;
        }
    }
    // Refuses the end of the file as well, since EOF is negative.
    if (c < '0' || c > '9') return false;
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        // Tested after each digit, so v never exceeds ten times INT_MAX plus 9 and the 64-bit
        // arithmetic cannot overflow, however many digits there are.
        if (v > INT_MAX) return false;
        c = std::fgetc(fp);
    }
    // Exactly one blank ends the number; after the last one the pixels begin.
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
    *value = v;
    return true;
}

bool read_ppm(FILE* fp, uint64_t length, int channels, Image* img, std::string* why) {
    int64_t width = 0, height = 0, maxval = 0;
    // Read in the order of the header; the first failure stops the rest, so the end-of-file test
    // below refers to the number that failed.
    if (!ppm_number(fp, &width) || !ppm_number(fp, &height) || !ppm_number(fp, &maxval)) {
        *why = std::feof(fp) ? "it ends before its header does" : "its PPM header is damaged";
        return false;
    }
    if (width < 1 || height < 1) {
        *why = "its width or height is not positive";
        return false;
    }
    if (maxval != 255) {
        *why = "its maximum value is " + std::to_string(maxval) + "; only 255 is read";
        return false;
    }
    // ppm_number has taken the single blank after the last number, so this is the offset of the
    // first pixel.
    const long at = std::ftell(fp);
    const uint64_t row = static_cast<uint64_t>(width) * static_cast<uint64_t>(channels);
    // Divides instead of multiplying, so a huge height cannot overflow. With 85 bytes left and
    // rows of 30, 85 / 30 = 2, and a height of 3 is refused.
    if (at < 0 || static_cast<uint64_t>(at) > length ||
        (length - static_cast<uint64_t>(at)) / row < static_cast<uint64_t>(height)) {
        *why = "it ends before its pixels do";
        return false;
    }
    if (!allocate(img, width, height, why)) return false;
    std::vector<unsigned char> buf(static_cast<size_t>(row));
    for (int64_t y = 0; y < height; ++y) {
        if (!read_exact(fp, buf.data(), buf.size())) {
            *why = "it ends before its pixels do";
            return false;
        }
        const unsigned char* in = buf.data();
        unsigned char* out = img->row(y);
        for (int64_t x = 0; x < width; ++x, in += channels, out += 4) {
            // The format holds no alpha, so each pixel is opaque. With one channel the same grey
            // byte goes to red, green and blue.
            out[0] = 255;
            out[1] = in[0];
            out[2] = in[channels == 3 ? 1 : 0];
            out[3] = in[channels == 3 ? 2 : 0];
        }
    }
    return true;
}

// Separate from read_png so that nothing that lives across the setjmp changes after it; what
// it allocates is in *img, which the caller frees on failure.
bool png_read_rows(png_structp png, png_infop info, PngState* state, uint64_t length, Image* img,
                   std::string* why) {
    // As in png_write_rows, a libpng error returns here. The pixels hang on *img and the reason is
    // the caller's string, so a jump loses neither.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, png_read_data);
    // read_any has already consumed the eight signature bytes; without this libpng would look for
    // them again and fail.
    png_set_sig_bytes(png, 8);
    // Sizes are checked here against the file instead.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Bytes of a row as the file stores it, before any conversion, plus the filter byte that
    // begins each row.
    const uint64_t packed = static_cast<uint64_t>(png_get_rowbytes(png, info)) + 1;
    // The most the file could unpack to, with 65536 bytes to spare, held at the largest value
    // where the product would overflow. A file of 1000 bytes gets 1097536; at 1000 rows that is
    // 1097 each, so an RGB picture 1000 wide, needing 3001, is refused.
    const uint64_t room = length > (UINT64_MAX - 65536) / kMaxDeflateRatio
                              ? UINT64_MAX
                              : length * kMaxDeflateRatio + 65536;
    if (height == 0 || packed > room / height) {
        *why = "its size (" + size_text(width, height) + ") is more than the file can hold";
        return false;
    }
    // Taken before the conversions are set up, since they depend on what the file holds.
    const int type = png_get_color_type(png, info);
    // Turns a palette into RGB, grey of fewer than 8 bits into 8, and a transparency chunk into an
    // alpha channel.
    png_set_expand(png);
    png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Opaque alpha is added only where no other source gives one: neither the colour type nor a
    // transparency chunk, which the expansion above already turns into alpha.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Must be asked before png_read_update_info. It gives 7 for an interlaced file and 1
    // otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // png_read_row writes a full row with no bound of its own, so its length must match exactly
    // the four bytes per pixel that allocate provides.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        *why = "its pixels cannot be brought to 8-bit RGBA";
        return false;
    }
    if (!allocate(img, width, height, why)) return false;
    // Each pass goes over all rows and adds its share of the pixels to what earlier passes left
    // there, so the rows must stay in place between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, img->row(y), nullptr);
    return true;
}

bool read_png(FILE* fp, uint64_t length, Image* img, std::string* why) {
    PngState state;
    state.in = fp;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *why = "not enough memory for the PNG reader";
        return false;
    }
    // Filled only by the checks of png_read_rows itself; empty after a failure, it means that
    // libpng gave up.
    std::string reason;
    const bool ok = png_read_rows(png, info, &state, length, img, &reason);
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) {
        // RGBA as libpng gives it becomes ARGB.
        unsigned char* p = img->pixels;
        const size_t n = static_cast<size_t>(img->width) * static_cast<size_t>(img->height);
        for (size_t i = 0; i < n; ++i, p += 4) {
            // Rotates the four bytes in place. Alpha is saved first and the rest move up from the
            // end, so no byte is overwritten before it has been copied.
            const unsigned char a = p[3];
            p[3] = p[2];
            p[2] = p[1];
            p[1] = p[0];
            p[0] = a;
        }
        return true;
    }
    // The most exact reason comes first: a check made here, then a file that ran out, then
    // libpng's own message.
    if (!reason.empty()) {
        *why = reason;
    } else if (state.short_read) {
        *why = "it ends before its pixels do";
    } else {
        *why = std::string("it is a damaged PNG (") + state.message + ")";
    }
    return false;
}

bool read_any(FILE* fp, uint64_t length, Image* img, std::string* why) {
    unsigned char magic[8] = {};
    // A file shorter than eight bytes is not yet an error: `got` keeps each test below to bytes
    // that were really read.
    const size_t got = std::fread(magic, 1, sizeof magic, fp);
    if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0)
        return read_png(fp, length, img, why);
    if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
        std::rewind(fp);
        return read_bmp(fp, img, why);
    }
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '6' || magic[1] == '5')) {
        // Back to the start and past the two magic bytes, where the numbers begin. rewind also
        // clears the end-of-file mark that a file under eight bytes has set and that read_ppm
        // later tests with feof.
        std::rewind(fp);
        std::fgetc(fp);
        std::fgetc(fp);
        return read_ppm(fp, length, magic[1] == '6' ? 3 : 1, img, why);
    }
    *why = got == 0 ? "it is empty" : "it is not a PNG, BMP or PPM image";
    return false;
}

}  // namespace

namespace {

// forced: the format asked for by the caller, or null to take it from the suffix.
int write_image(const int dims[2], const unsigned char* argb, const char* path, int flip,
                const Format* forced) {
    // Worded apart from report, which needs a name to quote.
    if (!path || !*path) {
        ERRerror(kWriteRoutine, 0, ERR_ERROR, "cannot write an image: no file name");
        return 0;
    }
    if (!dims || !argb) {
        report(kWriteRoutine, "cannot write", path, "no pixels given");
        return 0;
    }
    const int width = dims[0], height = dims[1];
    size_t bytes = 0;
    if (width < 1 || height < 1) {
        report(kWriteRoutine, "cannot write", path,
               "its size (" + size_text(width, height) + ") is not at least 1 x 1");
        return 0;
    }
    if (!pixel_bytes(width, height, &bytes)) {
        report(kWriteRoutine, "cannot write", path,
               "its size (" + size_text(width, height) + ") is too large");
        return 0;
    }
    // Taken from the name as given, before its variables are expanded.
    const char* ext = FILEget_file_extension(path);
    Format format = Format::Png;
    bool guessed = false;
    if (forced) {
        format = *forced;
    } else if (suffix_is(ext, ".bmp")) {
        format = Format::Bmp;
    } else if (suffix_is(ext, ".ppm")) {
        format = Format::Ppm;
    } else {
        // Reached only without a forced format and with a suffix that is neither .bmp nor .ppm;
        // the picture becomes a PNG, and anything but ".png" is mentioned once the file is
        // written.
        guessed = !suffix_is(ext, ".png");
    }
    uint32_t stride = 0, file_size = 0;
    // Tested before the file is opened; write_bmp counts on it.
    if (format == Format::Bmp && !bmp_sizes(width, height, &stride, &file_size)) {
        report(kWriteRoutine, "cannot write", path,
               "its size (" + size_text(width, height) + ") is too large for a BMP file");
        return 0;
    }
    std::string name;
    if (!expand(path, name)) {
        report(kWriteRoutine, "cannot write", path, "its name holds an unknown variable");
        return 0;
    }
    std::string why;
    // Written whole or not at all: a file that was there survives any failure.
    kt::file::SafeOutput out;
    FILE* fp = out.open(name, "wb");
    if (!fp) {
        report(kWriteRoutine, "cannot write", path, kt::file::why_unopened(name, errno));
        return 0;
    }
    // The encoders write only through this, so the errno of the first failed write is at hand
    // below.
    Sink sink{fp};
    bool ok = false;
    switch (format) {
    case Format::Png:
        ok = write_png(sink, width, height, argb, flip, &why);
        break;
    case Format::Bmp:
        ok = write_bmp(sink, width, height, argb, flip);
        break;
    case Format::Ppm:
        ok = write_ppm(sink, width, height, argb, flip);
        break;
    }
    int error = 0;
    // commit is called after a failure too, and told of it. Its own error counts only when the
    // encoder had succeeded; it is then handled like a failed write, and otherwise the earlier
    // reason stands.
    if (!out.commit(ok, &error) && ok) {
        ok = false;
        sink.failed = true;
        sink.error = error;
    }
    if (!ok) {
        // A failed write outranks the encoder's text: write_bmp and write_ppm give no reason of
        // their own.
        if (sink.failed) why = errno_text(sink.error);
        report(kWriteRoutine, "could not write all of", path, why);
        return 0;
    }
    // Only a warning: the file is written and the call still returns 1.
    if (guessed) {
        const std::string text = std::string("\"") + path +
                                 "\" has no image suffix (.png, .bmp or .ppm); it was written as PNG";
        ERRerror(kWriteRoutine, 0, ERR_WARNING, text.c_str());
    }
    return 1;
}

}  // namespace

int UTILwrite_image(const int dims[2], const unsigned char* argb, const char* path, int flip) {
    return write_image(dims, argb, path, flip, nullptr);
}

int UTILwrite_image_as(const int dims[2], const unsigned char* argb, const char* path, int flip,
                       const char* format) {
    Format f = Format::Png;
    if (format && std::strcmp(format, "bmp") == 0) {
        f = Format::Bmp;
    } else if (format && std::strcmp(format, "ppm") == 0) {
        f = Format::Ppm;
    } else if (!format || std::strcmp(format, "png") != 0) {
        // "png" itself gets past this test with f left as Png. A null format is refused, and so is
        // ".png" or "PNG", since the match is exact.
        ERRerror(kWriteRoutine, 0, ERR_ERROR, "cannot write an image: unknown image format");
        return 0;
    }
    // With a format given, the suffix of the path is neither followed nor warned about.
    return write_image(dims, argb, path, flip, &f);
}

namespace {

// Reads the file into img (its room and row order set by the caller) → 1, or 0 after one report.
int read_image_file(const char* path, Image* img) {
    if (!path || !*path) {
        ERRerror(kReadRoutine, 0, ERR_ERROR, "cannot read an image: no file name");
        return 0;
    }
    std::string name;
    if (!expand(path, name)) {
        report(kReadRoutine, "cannot read", path, "its name holds an unknown variable");
        return 0;
    }
    std::string why;
    uint64_t length = 0;
    FILE* fp = open_input(name, &length, &why);
    if (!fp) {
        report(kReadRoutine, "cannot read", path, why);
        return 0;
    }
    const bool ok = read_any(fp, length, img, &why);
    std::fclose(fp);
    if (!ok) {
        // Memory that came from room is left to the caller, possibly with some rows already
        // filled. When the failure came before allocate, the pointer is null and free does
        // nothing.
        if (img->owned()) std::free(img->pixels);
        img->pixels = nullptr;
        report(kReadRoutine, "cannot read", path, why);
        return 0;
    }
    return 1;
}

}  // namespace

int UTILread_image(int dims[2], unsigned char** argb, const char* path, int /*flags*/) {
    // Cleared first, so that after any failure the caller holds null and not a stale pointer.
    if (argb) *argb = nullptr;
    // A missing path is left to read_image_file, which reports it and returns 0, so there is one
    // report and the null pointers are never followed.
    if (path && *path && (!dims || !argb)) {
        report(kReadRoutine, "cannot read", path, "nowhere to put the pixels");
        return 0;
    }
    // Without room, the rows come top first in malloc'ed memory, which the caller must release
    // with free.
    Image img;
    if (read_image_file(path, &img) != 1) return 0;
    dims[0] = img.width;
    dims[1] = img.height;
    *argb = img.pixels;
    return 1;
}

int UTILread_image_into(const char* path, int bottom_first,
                        const std::function<unsigned char*(int, int)>& room, int dims[2]) {
    Image img;
    // Only the address is kept, which is enough because img does not outlive this call. room may
    // have been called even when the result is 0, as the pixels can still fail to read after that.
    img.room = &room;
    img.bottom_first = bottom_first != 0;
    if (read_image_file(path, &img) != 1) return 0;
    // dims may be null here, since room has already been told the size.
    if (dims) {
        dims[0] = img.width;
        dims[1] = img.height;
    }
    return 1;
}
