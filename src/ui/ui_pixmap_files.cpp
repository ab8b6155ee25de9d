/*
 * Turns picture files into raster bitmaps and converts between those and device-independent
 * bitmaps. UIloadPixmapFile picks a reader by extension: X bitmaps give 1-bit results, the .x,
 * .ppm and .pgm files give 24-bit ones, and every other extension is read as an uncompressed DIB
 * and then converted to 24 bits. Pixels and DIB colour tables are stored blue, green, red, while
 * RSpalette holds red, green, blue, so the order is swapped wherever the two meet. The file
 * readers return null on failure and put the reason in the optional `why`. A negative height given
 * to RSbitmap_create means that the top row is stored first.
 */
#include "src/ui/ui_pixmap_files.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/alloc.h"
#include "platform/file/bmp.h"
#include "platform/file/file.h"
#include "platform/file/image.h"
#include "platform/file/regular_file.h"

namespace {

// Returning false lets a bool function fail in one statement; functions that return pointers call
// it and then return nullptr. A null `why` drops the text.
bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// The file, opened only when it is a regular file; the name as the system sees it in *path.
FILE* open_picture(const char* filename, std::string* path, std::string* why) {
    if (!filename || !*filename) {
        fail(why, "no file name");
        return nullptr;
    }
    if (!kt::file::expand_name(filename, *path)) {
        fail(why, "the name holds an unknown variable");
        return nullptr;
    }
    FILE* fp = kt::file::open_input(*path);
    // errno belongs to the failed open, so it is picked up before any other library call can
    // overwrite it.
    if (!fp) fail(why, kt::file::why_unopened(*path, errno));
    return fp;
}

// unique_ptr does not call its deleter for a null pointer, so fclose is never given one.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Bytes from the current position to the end, or -1.
int64_t bytes_left(FILE* fp) {
    const off_t here = ftello(fp);
    struct stat st {};
    if (here < 0 || fstat(fileno(fp), &st) != 0) return -1;
    // A position beyond the end counts as nothing left rather than as a negative size.
    return st.st_size >= here ? static_cast<int64_t>(st.st_size - here) : 0;
}

bool extension_is(const char* ext, const char* want) {
    // The comparison ignores case, and a null extension matches nothing.
    return ext && ::strcasecmp(ext, want) == 0;
}

// ---- X bitmaps ----

// One hexadecimal number as "%x" reads it (a leading 0x allowed, reading stops at the first
// character that is no digit); false when no digit comes.
bool read_hex(const char* token, unsigned long* value) {
    const char* p = token;
    // The prefix is skipped only when a digit follows it: "0x3c" is read from "3c" and gives 60,
    // while a bare "0x" is read from its 0 and gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    // strtoul would also accept leading blanks and a sign; this test rules them out.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    *value = std::strtoul(p, nullptr, 16);
    return true;
}

// The file's least significant bit first becomes the bitmap's most significant bit first; the
// file's set bits become the bitmap's 0 bits, drawn black.
uint8_t xbm_byte(unsigned long v) {
    // Only the low 8 bits count. For 0x01, bit 0 sets 0x80 in r, and the inversion returns 0x7f:
    // the leftmost pixel is 0 and the other seven are 1.
    uint8_t b = static_cast<uint8_t>(v & 0xff), r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
    return static_cast<uint8_t>(~r);
}

// A "#define <name> <int>" line.
bool xbm_define(const std::string& line, std::string* name, long* value) {
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "#define", 7) != 0) return false;
    p += 7;
    while (*p == ' ' || *p == '\t') ++p;
    const char* n = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p == n) return false;
    // "#define icon_width 16" gives the name icon_width and the value 16.
    name->assign(n, static_cast<size_t>(p - n));
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // A missing number or one too large for a long makes this no size line at all, and *value
    // stays as it was.
    if (end == p || errno == ERANGE) return false;
    *value = v;
    return true;
}

// ---- the platform's image file ----

// Two sizes of which only 16 bits count: the classic file is big-endian; files written by the
// platform are little-endian with 32-bit sizes whose high halves are zero.
void ziv_sizes(const unsigned char* h, int* width, int* height) {
    int w = (h[2] << 8) | h[3];
    int ht = (h[6] << 8) | h[7];
    // The big-endian reading comes first. A little-endian width of 64 is stored as 40 00 00 00 in
    // hex, so bytes 2 and 3 give 0; only when both sizes come out 0 that way are the low halves
    // taken from bytes 0, 1, 4 and 5.
    if (w == 0 && ht == 0) {
        w = h[0] | (h[1] << 8);
        ht = h[4] | (h[5] << 8);
    }
    *width = w;
    *height = ht;
}

// Alpha, red, green, blue per pixel, the top row first, for std::free.
bool read_ziv(const std::string& path, int dims[2], unsigned char** argb, std::string* why) {
    *argb = nullptr;
    FilePtr fp(kt::file::open_input(path));
    if (!fp) return fail(why, kt::file::why_unopened(path, errno));
    unsigned char header[8];
    if (std::fread(header, 1, sizeof header, fp.get()) != sizeof header)
        return fail(why, "the file ends inside its header");
    int w = 0, h = 0;
    ziv_sizes(header, &w, &h);
    if (w <= 0 || h <= 0) return fail(why, "the header gives an empty picture");
    // Done in 64 bits: two sizes of 65535 need about 17 billion bytes, far more than an int holds.
    const int64_t bytes = static_cast<int64_t>(w) * h * 4;
    // Tested before the allocation, so a header with huge sizes costs no memory. A length that
    // cannot be found is -1 and fails here too.
    if (bytes_left(fp.get()) < bytes) return fail(why, "the file ends inside its pixels");
    // The block is left unfilled because the read below overwrites all of it.
    auto* px = static_cast<unsigned char*>(
        kt::alloc_bytes(static_cast<size_t>(bytes), "Can't alloc image", kt::Fill::none));
    if (!px) return fail(why, "no memory for the picture");
    if (std::fread(px, 1, static_cast<size_t>(bytes), fp.get()) != static_cast<size_t>(bytes)) {
        std::free(px);
        return fail(why, "the file ends inside its pixels");
    }
    // The outputs are set only after a complete read; until then *argb is null and the caller has
    // nothing to free.
    dims[0] = w;
    dims[1] = h;
    *argb = px;
    return true;
}

// Binary PPM and PGM only: the image reader would take any picture it recognises.
bool read_ppm(const std::string& path, int dims[2], unsigned char** argb, std::string* why) {
    *argb = nullptr;
    {
        // This block closes the file after the check, before UTILread_image gets the same file by
        // its path.
        FilePtr fp(kt::file::open_input(path));
        if (!fp) return fail(why, kt::file::why_unopened(path, errno));
        char magic[2] = {0, 0};
        if (std::fread(magic, 1, 2, fp.get()) != 2 || magic[0] != 'P' ||
            (magic[1] != '5' && magic[1] != '6'))
            return fail(why, "not a binary portable pixmap or grey map (P6 or P5)");
    }
    if (UTILread_image(dims, argb, path.c_str(), 0) != 1 || !*argb)
        return fail(why, "the portable map cannot be read");
    return true;
}

// ---- device-independent bitmaps ----

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Colour of pixel i of a stored row, as blue, green, red.
void dib_pixel(const UIdib& dib, const uint8_t* row, int i, uint8_t out[3]) {
    const int bits = dib.header.bitCount;
    // Each table entry takes four bytes, of which the first three are the colour.
    const int count = static_cast<int>(dib.colours.size() / 4);
    int index = -1;
    switch (bits) {
        case 1:
            // The leftmost pixel is in the highest bit: pixel 10 is in byte 1, shifted right by 7
            // - 2 = 5.
            index = (row[i >> 3] >> (7 - (i & 7))) & 1;
            break;
        case 4:
            // The even pixel of a pair is in the high four bits: pixel 3 is the low half of byte
            // 1.
            index = (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
            break;
        case 8:
            index = row[i];
            break;
        case 16: {
            const uint16_t v = le16(row + 2 * i);
            // Five bits are stretched to the full range: 31 becomes 255 and 16 becomes 131. Blue
            // is in the lowest five bits and the top bit of the word is not used.
            out[0] = static_cast<uint8_t>((v & 31) * 255 / 31);
            out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
            out[2] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
            return;
        }
        case 24:
            std::memcpy(out, row + 3 * i, 3);
            return;
        case 32:
            // The fourth byte of the pixel is dropped.
            std::memcpy(out, row + 4 * i, 3);
            return;
        default:
            break;
    }
    // The count comes from the table actually read, so an index taken from the pixels cannot reach
    // past it; a depth not handled above leaves -1 and gives black too.
    if (index >= 0 && index < count) {
        std::memcpy(out, dib.colours.data() + 4 * index, 3);
    } else {
        out[0] = out[1] = out[2] = 0;  // an index the table does not hold
    }
}

// The header and colour table of a bitmap as this layer keeps them; *raw what the file's
// headers say. The file is left at the pixel bits.
std::unique_ptr<UIdib> read_dib_info(FILE* fp, kt::file::BmpHeader* raw, std::string* why) {
    if (!fp) {
        fail(why, "no file");
        return nullptr;
    }
    std::string reason;
    // The file header may be absent, so the file can also start right at the bitmap's information
    // header.
    if (!kt::file::read_bmp_header(fp, kt::file::BmpFileHeader::optional, raw, &reason)) {
        fail(why, reason);
        return nullptr;
    }
    const kt::file::BmpHeader& h = *raw;
    if (h.header_size != 12 && h.header_size != 40) {
        fail(why, "not a device-independent bitmap (the header is neither 40 nor 12 bytes)");
        return nullptr;
    }
    const uint16_t b = h.bit_count;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
        fail(why, "a depth of " + std::to_string(b) + " bits per pixel");
        return nullptr;
    }
    if (h.compression != 0) {
        fail(why, "a compressed bitmap");
        return nullptr;
    }
    // Rows are counted in an int here.
    if (h.height == INT32_MIN) {
        fail(why, "the header gives an impossible size");
        return nullptr;
    }
    const uint32_t count = kt::file::bmp_colour_count(h);
    // A table of more than 256 entries is never needed, and its size comes from the file.
    if (count > 256 && b <= 8) {
        fail(why, "a colour table of " + std::to_string(count) + " entries");
        return nullptr;
    }
    auto dib = std::make_unique<UIdib>();
    // The table is read before the seek further down, which moves the file on to the pixels.
    if (!kt::file::read_bmp_colours(fp, h, &dib->colours, &reason)) {
        fail(why, reason);
        return nullptr;
    }
    // The block holds the 40-byte form whatever the file has.
    UIdibHeader& hd = dib->header;
    hd.size = 40;
    hd.width = h.width;
    hd.height = h.height;
    hd.planes = h.planes;
    hd.bitCount = b;
    hd.compression = h.compression;
    hd.sizeImage = h.size_image;
    hd.xPelsPerMeter = h.x_pels_per_meter;
    hd.yPelsPerMeter = h.y_pels_per_meter;
    // The 12-byte header has no such field, and 0 in the longer one stands for the default, so
    // both get the actual table count.
    hd.clrUsed = h.header_size == 12 || h.clr_used == 0 ? count : h.clr_used;
    hd.clrImportant = h.header_size == 12 ? count : h.clr_important;
    const int64_t row = UIdibRowBytes(hd);
    const int64_t rows = h.rows();
    // A row size of -1 must be caught first; the division then shows whether row * rows fits in 64
    // bits without computing it.
    if (row < 0 || rows > INT64_MAX / row) {
        fail(why, "the header gives an impossible size");
        return nullptr;
    }
    // A header may leave the image size 0 for uncompressed bits. The field has 32 bits, so a
    // larger product is held at its maximum.
    if (hd.sizeImage == 0)
        hd.sizeImage = row * rows > 0xffffffffLL ? 0xffffffffu : static_cast<uint32_t>(row * rows);
    // The pixels need not follow the table directly; their position is counted from the start of
    // the file.
    if (fseeko(fp, static_cast<off_t>(h.bits_at), SEEK_SET) != 0) {
        fail(why, "the offset of the pixel bits lies outside the file");
        return nullptr;
    }
    return dib;
}

}  // namespace

// ---- X bitmaps ----

RSbitmap* UIreadXBMFile(const char* filename, std::string* why) {
    // Lines are taken in three phases: size definitions until the array's declaration, then values
    // until `total` bytes are filled, then anything, ignored. Allocating `data` is what ends the
    // first phase, and values are looked for only on the lines after the declaration.
    std::string path;
    FilePtr fp(open_picture(filename, &path, why));
    if (!fp) return nullptr;
    // Each data byte takes at least one character of the file: sizes that ask for more bytes
    // than the file has are refused before anything is allocated.
    const int64_t file_bytes = bytes_left(fp.get());
    long width = 0, height = 0;
    kt::Alloc<uint8_t> data;
    int64_t row_bytes = 0, filled = 0, total = 0;
    std::string line, name;
    // getline allocates and enlarges this buffer, so each way out of the loop has to free it.
    char* buf = nullptr;
    size_t cap = 0;
    bool stopped = false;
    // Whole lines, however long: a value is never cut in two at a buffer's end.
    while (!stopped && getline(&buf, &cap, fp.get()) >= 0) {
        line.assign(buf);
        if (data && filled < total) {
            char* save = nullptr;
            // strtok_r writes terminators into the line, which is why it works on the copy in
            // `line`. Braces and semicolons are separators, so the closing "};" yields no token.
            for (char* tok = strtok_r(line.data(), " ,};\t\n\r", &save); tok && filled < total;
                 tok = strtok_r(nullptr, " ,};\t\n\r", &save)) {
                unsigned long v = 0;
                if (!read_hex(tok, &v)) {
                    // This return leaves from inside the loop and skips the free below it.
                    std::free(buf);
                    fail(why, "a value of the bitmap is not a hexadecimal number");
                    return nullptr;
                }
                data[static_cast<size_t>(filled)] = xbm_byte(v);
                ++filled;
            }
            continue;
        }
        if (data) continue;  // the values are all there; what follows is ignored
        long value = 0;
        if (xbm_define(line, &name, &value)) {
            // Any name that contains the word counts, such as icon_width; one that contains both
            // words sets the width. Other definitions are skipped.
            if (name.find("width") != std::string::npos) {
                width = value;
            } else if (name.find("height") != std::string::npos) {
                height = value;
            }
            continue;
        }
        if (line.find("static unsigned char ") != std::string::npos ||
            line.find("static char ") != std::string::npos) {
            // The sizes have to come before the array, because the allocation depends on them.
            if (width <= 0 || height <= 0) {
                stopped = true;
                fail(why, "the bitmap's width or height is missing");
                break;
            }
            // Each row starts on a new byte: a width of 10 gives (10 + 7) / 8 = 2 bytes.
            row_bytes = (static_cast<int64_t>(width) + 7) / 8;
            // Dividing avoids an overflow in the product. With 2-byte rows and a height of 16, a
            // file of 20 bytes is refused, as 20 / 2 = 10 is less than 16. An unknown length of -1
            // is refused as well.
            if (row_bytes > file_bytes || height > file_bytes / row_bytes) {
                stopped = true;
                fail(why, "the sizes ask for more values than the file holds");
                break;
            }
            total = row_bytes * height;
            data = kt::Alloc<uint8_t>::zeroed(static_cast<size_t>(total), "Can't alloc bitmap");
            if (!data) {
                // No break is needed: the loop tests `stopped` before it reads another line.
                stopped = true;
                fail(why, "no memory for the bitmap");
            }
        }
    }
    std::free(buf);
    if (stopped) return nullptr;
    if (!data) {
        fail(why, "the file holds no bitmap values");
        return nullptr;
    }
    // Too few values fail the whole read; a partly filled bitmap is not returned.
    if (filled < total) {
        fail(why, "the file ends before the bitmap's values do");
        return nullptr;
    }
    // The height is negated because the file lists the top row first.
    RSbitmap* bm = RSbitmap_create(static_cast<int>(width), -static_cast<int>(height), 1, nullptr);
    if (!bm) {
        fail(why, "the bitmap is too large");
        return nullptr;
    }
    uint8_t* bits = RSbitmap_bits(bm);
    // The bitmap's rows may be longer than the file's, so they are copied one at a time.
    const int stride = RSbitmap_row_bytes(bm);
    for (int64_t r = 0; r < height; ++r)
        std::memcpy(bits + r * stride, data.get() + r * row_bytes, static_cast<size_t>(row_bytes));
    return bm;
}

// ---- the image files ----

RSbitmap* UIreadImageFile(const char* filename, std::string* why) {
    std::string path;
    if (!filename || !kt::file::expand_name(filename, path)) {
        fail(why, "no usable file name");
        return nullptr;
    }
    const char* ext = FILEget_file_extension(path.c_str());
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    // Stays false when no branch matches; otherwise the reader that ran has already given its
    // reason.
    bool ok = false;
    if (extension_is(ext, ".x")) {
        ok = read_ziv(path, dims, &argb, why);
    } else if (extension_is(ext, ".ppm") || extension_is(ext, ".pgm")) {
        ok = read_ppm(path, dims, &argb, why);
    } else {
        fail(why, "not an image file by its extension");
    }
    if (!ok) return nullptr;
    // Both readers deliver the top row first, hence the negative height.
    RSbitmap* bm = RSbitmap_create(dims[0], -dims[1], 24, nullptr);
    if (!bm) {
        std::free(argb);
        fail(why, "the picture is too large");
        return nullptr;
    }
    uint8_t* bits = RSbitmap_bits(bm);
    const int stride = RSbitmap_row_bytes(bm);
    for (int y = 0; y < dims[1]; ++y) {
        const unsigned char* in = argb + static_cast<size_t>(y) * dims[0] * 4;
        uint8_t* out = bits + static_cast<size_t>(y) * stride;
        for (int x = 0; x < dims[0]; ++x) {
            // Alpha is dropped and the order reversed: 255, 10, 20, 30 is stored as 30, 20, 10.
            out[3 * x] = in[4 * x + 3];
            out[3 * x + 1] = in[4 * x + 2];
            out[3 * x + 2] = in[4 * x + 1];
        }
    }
    // The pixels were copied into the bitmap, so the reader's block ends here; the failure path
    // above frees it too.
    std::free(argb);
    return bm;
}

// ---- device-independent bitmaps ----

int UIdibNumColors(const UIdibHeader& header) {
    const uint32_t n = kt::file::bmp_colour_count(header.size, header.bitCount, header.clrUsed);
    // Held at the largest int, since the count can come from a header field of 32 bits.
    return n > 0x7fffffffu ? 0x7fffffff : static_cast<int>(n);
}

int UIdibPaletteSize(const UIdibHeader& header) {
    // Entries take three bytes after a 12-byte header and four otherwise, so 256 colours need 768
    // or 1024 bytes. The product is formed in 64 bits before it is limited.
    const int64_t n = static_cast<int64_t>(UIdibNumColors(header)) * (header.size == 12 ? 3 : 4);
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

int64_t UIdibRowBytes(const UIdibHeader& header) {
    // -1 marks a width of zero or less, or a row too long for an int; callers must test for it
    // before they multiply.
    if (header.width <= 0) return -1;
    // Rows are padded to a multiple of four bytes: five pixels of 24 bits take 15 bytes and are
    // stored in 16.
    const uint64_t row = kt::file::bmp_row_bytes(header.bitCount, static_cast<uint32_t>(header.width));
    return row > 0x7fffffff ? -1 : static_cast<int64_t>(row);
}

// For callers that do not need the file's own header values; the file is left at the pixel bits
// here too.
std::unique_ptr<UIdib> UIreadDIBInfo(FILE* fp, std::string* why) {
    kt::file::BmpHeader raw;
    return read_dib_info(fp, &raw, why);
}

std::unique_ptr<UIdib> UIreadDIBInfo(FILE* fp, kt::file::BmpHeader* raw, std::string* why) {
    return read_dib_info(fp, raw, why);
}

std::unique_ptr<UIdib> UIreadDIBFile(const char* filename, std::string* why) {
    std::string path;
    FilePtr fp(open_picture(filename, &path, why));
    if (!fp) return nullptr;
    kt::file::BmpHeader raw;
    std::unique_ptr<UIdib> dib = UIreadDIBInfo(fp.get(), &raw, why);
    // The rows the header describes, whatever its image size says: a smaller size would leave
    // rows to be read beyond the block, a larger one asks for memory the picture never uses.
    if (!dib || !kt::file::bmp_rows_fit(raw, raw.rows(), why)) return nullptr;
    // The row size cannot be -1 here, because read_dib_info has refused such headers. rows() comes
    // from the file's header, so `bits` covers the whole picture whatever sizeImage says.
    const int64_t bytes = UIdibRowBytes(dib->header) * raw.rows();
    // The lambda turns bad_alloc into false, which lets alloc_retry decide about another attempt
    // without an exception passing through it.
    const bool grown = kt::alloc_retry("Can't alloc bitmap", [&] {
        try {
            dib->bits.resize(static_cast<size_t>(bytes));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
    if (!grown) {
        fail(why, "no memory for the bitmap");
        return nullptr;
    }
    // The last row's padding may be missing from the file: the check above lets it pass.
    if (std::fread(dib->bits.data(), 1, dib->bits.size(), fp.get()) != dib->bits.size()) {
        fail(why, "the file ends inside its pixels");
        return nullptr;
    }
    return dib;
}

std::unique_ptr<RSpalette> UIcreateDIBPaletteFromHeader(const UIdibHeader& header,
                                                        const std::vector<uint8_t>& colours) {
    // Only the 40-byte form is accepted, which is the size read_dib_info stores for every file it
    // reads.
    if (header.size != 40) return nullptr;
    const int count = static_cast<int>(colours.size() / 4);
    if (count > 0) {
        auto pal = std::make_unique<RSpalette>();
        // A table with more entries is cut at 256.
        pal->count = count > 256 ? 256 : count;
        for (int i = 0; i < pal->count; ++i) {
            // Table entries are blue, green, red; the palette wants red first.
            pal->rgb[i][0] = colours[4 * i + 2];
            pal->rgb[i][1] = colours[4 * i + 1];
            pal->rgb[i][2] = colours[4 * i];
        }
        return pal;
    }
    // True colour without a table gets a fixed palette of 8 reds, 8 greens and 4 blues. Entry 77
    // has red 32 * 5 = 160, green 32 * 1 = 32 and blue 64 * 1 = 64; the last entry is 224, 224,
    // 192.
    if (header.bitCount == 24) {
        auto pal = std::make_unique<RSpalette>();
        pal->count = 256;
        for (int i = 0; i < 256; ++i) {
            pal->rgb[i][0] = static_cast<uint8_t>(32 * (i % 8));
            pal->rgb[i][1] = static_cast<uint8_t>(32 * ((i / 8) % 8));
            pal->rgb[i][2] = static_cast<uint8_t>(64 * (i / 64));
        }
        return pal;
    }
    return nullptr;
}

std::unique_ptr<RSpalette> UIcreateDIBPalette(const UIdib& dib) {
    return UIcreateDIBPaletteFromHeader(dib.header, dib.colours);
}

int UIgetDIBInfo(const UIdib* dib, UIdibHeader* out) {
    if (!dib || !out) return 0;
    *out = dib->header;
    // Only the copy is completed; the bitmap's own header keeps its 0. An unusable width leaves
    // the size at 0.
    if (out->sizeImage == 0) {
        const int64_t row = UIdibRowBytes(*out);
        // Widened before the sign is turned, so the smallest int has a positive counterpart.
        const int64_t rows = out->height < 0 ? -int64_t(out->height) : out->height;
        const int64_t bytes = row < 0 ? 0 : row * rows;
        out->sizeImage = bytes > 0xffffffffLL ? 0xffffffffu : static_cast<uint32_t>(bytes);
    }
    if (out->clrUsed == 0) out->clrUsed = static_cast<uint32_t>(UIdibNumColors(*out));
    return 1;
}

int64_t UIreadLarge(FILE* fp, void* buffer, int64_t count) {
    // Returns the full count or 0, nothing in between. A request for 0 bytes also returns 0, so
    // the result alone does not tell that from a failure.
    if (!fp || !buffer || count < 0) return 0;
    constexpr int64_t kPiece = 32768;
    auto* at = static_cast<unsigned char*>(buffer);
    int64_t left = count;
    // A request for 70000 bytes reads two pieces of 32768 and leaves 4464 for the last read. After
    // a failure the buffer may already be partly written.
    while (left > kPiece) {
        if (std::fread(at, 1, kPiece, fp) != size_t(kPiece)) return 0;
        at += kPiece;
        left -= kPiece;
    }
    if (left > 0 && std::fread(at, 1, size_t(left), fp) != size_t(left)) return 0;
    return count;
}

int UIreadFileHeader(FILE* fp, UIbmpFileHeader* header, int64_t* position) {
    if (!fp || !header) return 0;
    const off_t here = ftello(fp);
    // Given even when the read then fails, so the caller can go back to where the header began; it
    // is -1 when the position cannot be told.
    if (position) *position = here;
    uint8_t b[14];
    // Nothing in *header changes unless all 14 bytes arrive.
    if (std::fread(b, 1, 2, fp) != 2 || std::fread(b + 2, 1, 12, fp) != 12) return 0;
    auto le32 = [&](int at) {
        // Each byte is made unsigned before the shift, so a high top byte does not end up in the
        // sign bit of an int.
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    header->type = le16(b);
    header->size = le32(2);
    header->reserved1 = le16(b + 6);
    header->reserved2 = le16(b + 8);
    header->bitsOffset = le32(10);
    return 1;
}

namespace {

// The entry of the table nearest to the colour.
int nearest_entry(const RSpalette& pal, const uint8_t rgb[3]) {
    // An empty table also gives 0.
    int best = 0;
    int64_t best_d = INT64_MAX;
    for (int i = 0; i < pal.count; ++i) {
        int64_t d = 0;
        for (int c = 0; c < 3; ++c) {
            const int64_t e = int64_t(pal.rgb[i][c]) - rgb[c];
            d += e * e;
        }
        // The strict comparison keeps the first of several equally near entries.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Red, green, blue of pixel (x, stored row r) of a raster bitmap.
void bitmap_rgb(RSbitmap* bm, int x, int r, uint8_t rgb[3]) {
    const uint8_t* row = RSbitmap_bits(bm) + static_cast<size_t>(r) * RSbitmap_row_bytes(bm);
    const int bits = RSbitmap_bits_per_pixel(bm);
    if (bits == 24) {
        rgb[0] = row[3 * x + 2];
        rgb[1] = row[3 * x + 1];
        rgb[2] = row[3 * x];
        return;
    }
    // A depth other than 24 or 8 is read as one bit per pixel, leftmost pixel in the highest bit.
    const int i = bits == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
    const RSpalette* t = RSbitmap_table(bm);
    // An index with no table, or beyond its end, gives black.
    if (t && i < t->count) {
        std::memcpy(rgb, t->rgb[i], 3);
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

}  // namespace

std::unique_ptr<UIdib> UIdibFromBitmap(RSbitmap* bitmap, int compression, int bits_per_pixel,
                                       const RSpalette* palette) {
    if (!bitmap || compression != 0) return nullptr;
    const int own = RSbitmap_bits_per_pixel(bitmap);
    // 0 asks for the bitmap's own depth.
    const int bits = bits_per_pixel ? bits_per_pixel : own;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
    const int w = RSbitmap_width(bitmap), h = RSbitmap_height(bitmap);
    auto dib = std::make_unique<UIdib>();
    UIdibHeader& hd = dib->header;
    hd.width = w;
    hd.height = h;  // rows bottom-up
    hd.bitCount = static_cast<uint16_t>(bits);
    const int64_t row = UIdibRowBytes(hd);
    if (row < 0) return nullptr;
    // The table of an indexed result.
    RSpalette table{};
    if (bits <= 8) {
        const int room = 1 << bits;
        // The caller's palette comes first, then the table of an indexed source, and last an even
        // grey ramp.
        if (palette && palette->count > 0) {
            table = *palette;
        } else if (RSbitmap_table(bitmap) && own <= 8) {
            table = *RSbitmap_table(bitmap);
        } else {
            // The ramp runs from black to white: at 4 bits there are 16 entries, entry 1 being 255
            // / 15 = 17 and entry 15 being 255.
            table.count = room;
            for (int i = 0; i < room; ++i)
                for (int c = 0; c < 3; ++c) table.rgb[i][c] = static_cast<uint8_t>(i * 255 / (room - 1));
        }
        // An index has to fit the depth, so at 1 bit only the first two entries of a longer table
        // are kept.
        if (table.count > room) table.count = room;
        // resize fills with zeros, so the fourth byte of each entry is 0.
        dib->colours.resize(size_t(table.count) * 4);
        for (int i = 0; i < table.count; ++i) {
            dib->colours[4 * i] = table.rgb[i][2];
            dib->colours[4 * i + 1] = table.rgb[i][1];
            dib->colours[4 * i + 2] = table.rgb[i][0];
        }
        hd.clrUsed = static_cast<uint32_t>(table.count);
    }
    const bool grown = kt::alloc_retry("Can't alloc bitmap", [&] {
        try {
            // The zero fill matters: pixels of 1 and 4 bits are added with |= below, and row
            // padding and the fourth byte of 32-bit pixels are not written at all.
            dib->bits.assign(static_cast<size_t>(row * h), 0);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
    if (!grown) return nullptr;
    hd.sizeImage = static_cast<uint32_t>(row * h);
    for (int y = 0; y < h; ++y) {
        // Stored row y of the result is the picture's row h - 1 - y.
        const int from = RSbitmap_bottom_up(bitmap) ? y : h - 1 - y;
        uint8_t* out = dib->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(row);
        for (int x = 0; x < w; ++x) {
            uint8_t rgb[3];
            bitmap_rgb(bitmap, x, from, rgb);
            if (bits >= 24) {
                uint8_t* p = out + (bits / 8) * x;
                p[0] = rgb[2];
                p[1] = rgb[1];
                p[2] = rgb[0];
                continue;
            }
            // The index is searched by colour even when the source's own table is used, so a
            // colour listed twice comes out with the lower index.
            const int i = nearest_entry(table, rgb);
            if (bits == 8) {
                out[x] = static_cast<uint8_t>(i);
            } else if (bits == 4) {
                // Two pixels share a byte, the even one in the high half: index 5 at x = 3 sets
                // the low half of byte 1.
                out[x >> 1] |= static_cast<uint8_t>(i << ((x & 1) ? 0 : 4));
            } else if (i) {
                out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            }
        }
    }
    return dib;
}

RSbitmap* UIbitmapFromDIB(const UIdib& dib) {
    const UIdibHeader& hd = dib.header;
    const int64_t row = UIdibRowBytes(hd);
    const int rows = hd.height < 0 ? -hd.height : hd.height;
    // The stored bits must cover all rows before any is read, since the header may describe more
    // than the block holds.
    if (row < 0 || rows <= 0 || static_cast<int64_t>(dib.bits.size()) < row * rows) return nullptr;
    // The height keeps its sign, so the new bitmap has the same row order; its depth is 24
    // whatever the source has.
    RSbitmap* bm = RSbitmap_create(hd.width, hd.height, 24, nullptr);
    if (!bm) return nullptr;
    uint8_t* out = RSbitmap_bits(bm);
    const int stride = RSbitmap_row_bytes(bm);
    // Both keep the file's row order, so stored row r is stored row r.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* in = dib.bits.data() + static_cast<size_t>(r) * static_cast<size_t>(row);
        uint8_t* o = out + static_cast<size_t>(r) * stride;
        // The output is blue, green, red, the order a 24-bit bitmap stores, so indexed pixels are
        // resolved to colours here.
        for (int x = 0; x < hd.width; ++x) dib_pixel(dib, in, x, o + 3 * x);
    }
    return bm;
}

// ---- the loader ----

RSbitmap* UIloadPixmapFile(const char* filename, std::string* why) {
    std::string path;
    if (!filename || !kt::file::expand_name(filename, path)) {
        fail(why, "no usable file name");
        return nullptr;
    }
    const char* ext = FILEget_file_extension(path.c_str());
    if (!ext) {
        fail(why, "the name has no extension");
        return nullptr;
    }
    // The readers expand the name themselves: hand them the expanded one only when it holds no
    // '$' that a second expansion could take for a variable.
    const char* name = path.find('$') == std::string::npos ? path.c_str() : filename;
    if (extension_is(ext, ".xbm")) return UIreadXBMFile(name, why);
    if (extension_is(ext, ".x") || extension_is(ext, ".ppm") || extension_is(ext, ".pgm"))
        return UIreadImageFile(name, why);
    // Extensions not named above all come here; the DIB reader judges the file by its header, so
    // an unrelated file fails there with its own reason.
    std::unique_ptr<UIdib> dib = UIreadDIBFile(name, why);
    if (!dib) return nullptr;
    // The pixels are copied, so the bitmap does not depend on `dib`, which is freed on return.
    RSbitmap* bm = UIbitmapFromDIB(*dib);
    if (!bm) fail(why, "the bitmap is too large");
    return bm;
}
