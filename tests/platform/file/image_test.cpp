// Image files: every format written and read back pixel for pixel, the written files checked
// byte by byte against the formats (the PNG decoded here with zlib alone), files of other
// writers read, damaged and hostile files refused with one report, and names that are no
// regular file refused without waiting.
#include "platform/file/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "tests/support/test_support.h"

namespace img_test {

using kt_test::TempDir;
using ::testing::HasSubstr;

using Bytes = std::vector<unsigned char>;

// Buffers handed out by UTILread_image are released with free throughout these tests, so
// unique_ptr needs this deleter; its default would call delete on them.
struct FreePixels {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<unsigned char, FreePixels>;

// ARGB pixels where every channel of every pixel differs from its neighbours'; alpha is never
// 255, so that a reader that passed the written alpha through would be caught.
Bytes pattern(int width, int height) {
    Bytes p(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* q = &p[(static_cast<size_t>(y) * width + x) * 4];
            // The four values are stored in A, R, G, B order and wrap modulo 256. In a 17 x 5
            // picture the last pixel (x 16, y 4) gets alpha 17 + 16 + 4 = 37, red 3 + 176 + 240 =
            // 419, stored as 163, and blue 320 + 90 + 4 = 414, stored as 158.
            q[0] = static_cast<unsigned char>(17 + x + y);
            q[1] = static_cast<unsigned char>(3 + 11 * x + 60 * y);
            q[2] = static_cast<unsigned char>(200 - 7 * x + 29 * y);
            q[3] = static_cast<unsigned char>(5 * x * y + 90 + y);
        }
    return p;
}

// The pixels a reader should give for `written`: rows reversed when flipped, alpha 255.
Bytes expected_back(const Bytes& written, int width, int height, int flip) {
    Bytes out(written.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // With flip set and height 5, output row 0 comes from row 4 and row 4 from row 0; the
        // middle row stays where it is.
        const int from = flip ? height - 1 - y : y;
        std::memcpy(&out[y * row], &written[from * row], row);
        // The written formats carry no alpha, so a reader has to fill in opaque. This loop
        // replaces the first byte of each pixel that memcpy has just copied.
        for (int x = 0; x < width; ++x) out[y * row + x * 4] = 255;
    }
    return out;
}

// Building from an iterator pair carries the length along, so zero bytes inside an image survive
// the trip through std::string.
Bytes read_bytes(const std::string& path) {
    const std::string s = kt_test::readFile(path);
    return Bytes(s.begin(), s.end());
}

void write_bytes(const std::string& path, const Bytes& b) {
    kt_test::writeFile(path, std::string(b.begin(), b.end()));
}

// Each shifted byte is widened to uint32_t first; as a plain int, a byte of 0x80 or more shifted
// left by 24 would not fit. The bytes 0, 0, 0, 13 give 13, the length of an IHDR.
uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Most significant byte first, the order PNG uses for lengths, sizes and checksums: 13 is appended
// as 0, 0, 0, 13.
void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// Least significant byte first, as BMP stores its fields: 78 in 4 bytes becomes 78, 0, 0, 0.
// `bytes` must not exceed 4, since a 32-bit value cannot be shifted by 32. Callers cast negative
// numbers to uint32_t, so -1 becomes four 0xff bytes.
void put_le(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// ---- a PNG made and taken apart with zlib alone ----

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    // The length counts the data alone, while the checksum below also covers the four type
    // characters. That is why type and data are gathered in `body` before the CRC is taken.
    put_be32(out, static_cast<uint32_t>(data.size()));
    // Takes exactly four characters, so `type` must have at least that many and its terminating
    // zero is left out.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Builds the 13 data bytes of an IHDR: two 4-byte sizes and five single bytes. Nothing is checked,
// which lets the tests claim sizes that the pixel data does not back up.
Bytes png_ihdr(uint32_t width, uint32_t height, int depth, int colour, int interlace = 0) {
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    d.push_back(static_cast<unsigned char>(depth));
    d.push_back(static_cast<unsigned char>(colour));
    // These two bytes are the compression and filter methods, for which PNG defines just the value
    // 0.
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<unsigned char>(interlace));
    return d;
}

// A whole PNG: the rows (filter byte 0 added here) deflated into one IDAT; `extra` chunks (PLTE,
// tRNS) go before it.
Bytes make_png(uint32_t width, uint32_t height, int depth, int colour,
               const std::vector<Bytes>& rows,
               const std::vector<std::pair<const char*, Bytes>>& extra = {}) {
    Bytes raw;
    for (const Bytes& r : rows) {
        // Filter type 0 means the row is stored as it is. The rows are not compared with the width
        // or depth, so a caller passes them already packed: three 1-bit pixels are the single byte
        // 0xa0.
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    // compressBound gives the worst-case length, so compress has room enough. `size` goes in as
    // the capacity and comes out as the length used, and the buffer is then cut to it; otherwise
    // the IDAT would end in stray bytes.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    Bytes out = kPngSignature;
    png_chunk(out, "IHDR", png_ihdr(width, height, depth, colour));
    // The chunks go out in the order given, so a caller must list PLTE before tRNS, as PNG
    // requires.
    for (const auto& [type, data] : extra) png_chunk(out, type, data);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

// PNG's Paeth predictor: whichever of left, above and upper left lies nearest to a + b - c. Ties
// go to a, then b, and this order must stay or rows decode differently. For a 10, b 20, c 15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Decodes an 8-bit RGB, non-interlaced PNG into RGB rows, checking every chunk's CRC, that IHDR
// comes first and IEND last. Empty on any fault, with the reason in *why.
Bytes decode_rgb_png(const Bytes& f, uint32_t* width, uint32_t* height, std::string* why) {
    // The length is tested first because std::equal reads eight bytes from `f` without knowing
    // where it ends.
    if (f.size() < 8 || !std::equal(kPngSignature.begin(), kPngSignature.end(), f.begin())) {
        *why = "no PNG signature";
        return {};
    }
    Bytes idat;
    size_t at = 8;
    bool ended = false;
    for (int n = 0; at < f.size(); ++n) {
        // The loop comes round again only if bytes remain, so reaching this point with `ended` set
        // means that something follows IEND.
        if (ended) {
            *why = "bytes after IEND";
            return {};
        }
        // A chunk takes at least 12 bytes: length, type and checksum at 4 each. This test also
        // keeps the subtraction in the next one from wrapping below zero.
        if (f.size() - at < 12) {
            *why = "truncated chunk";
            return {};
        }
        const uint32_t len = be32(&f[at]);
        // Compares the claimed length with what is left instead of adding it to `at`, so a huge
        // length cannot wrap round. Past this point the type, data and checksum all lie inside the
        // file.
        if (f.size() - at - 12 < len) {
            *why = "truncated chunk";
            return {};
        }
        const std::string type(f.begin() + at + 4, f.begin() + at + 8);
        // The checksum runs over type and data, hence the start at `at + 4` and the 4 added to the
        // length.
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, &f[at + 4], static_cast<uInt>(len + 4)));
        if (crc != be32(&f[at + 8 + len])) {
            *why = "bad CRC in " + type;
            return {};
        }
        const unsigned char* d = &f[at + 8];
        if (n == 0) {
            if (type != "IHDR" || len != 13) {
                *why = "IHDR is not first";
                return {};
            }
            *width = be32(d);
            *height = be32(d + 4);
            // Offsets within IHDR: 8 is the bit depth, 9 the colour type (2 is RGB) and 12 the
            // interlace method. The row arithmetic further down relies on these values, with 3
            // bytes to a pixel.
            if (d[8] != 8 || d[9] != 2 || d[12] != 0) {
                *why = "not 8-bit RGB without interlace";
                return {};
            }
        } else if (type == "IDAT") {
            // The compressed stream may be split between IDAT chunks at any byte, so the pieces
            // are joined and inflated once at the end. Chunk types not named here are passed over
            // after their checksum has been verified.
            idat.insert(idat.end(), d, d + len);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + len;
    }
    // Also catches a file that stops right after the signature, where *width and *height were
    // never set; they are first used below.
    if (!ended) {
        *why = "no IEND";
        return {};
    }
    // Each stored row is one filter byte followed by the pixels. At 17 x 5 the stride is 51, so
    // the inflated data must be 52 * 5 = 260 bytes and the result 255.
    const size_t stride = static_cast<size_t>(*width) * 3;
    Bytes raw((stride + 1) * *height);
    uLongf size = static_cast<uLongf>(raw.size());
    // `size` enters as the capacity and returns as the length produced. A stream that is too long
    // makes uncompress fail, and one that is too short is caught by the comparison with
    // raw.size().
    if (uncompress(raw.data(), &size, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        size != raw.size()) {
        *why = "IDAT does not inflate to the image";
        return {};
    }
    Bytes out(stride * *height);
    for (uint32_t y = 0; y < *height; ++y) {
        const int filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* row = &out[y * stride];
        // Prediction works on decoded bytes, so this points into `out` and not into `raw`. The
        // first row has none above it, and its missing neighbours count as 0, as do those left of
        // the first pixel.
        const unsigned char* up = y ? &out[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel of the previous pixel, 3 bytes back. It has
            // already been decoded, which is why the bytes must be handled from left to right.
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= 3 ? up[i - 3] : 0;
            int pred = 0;
            switch (filter) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            // The sum is taken as int, so it does not wrap before the halving: 200 and 100 give
            // 150.
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paeth(a, b, c); break;
            default: *why = "bad filter"; return {};
            }
            // The cast performs the addition modulo 256 that the filters are defined with: a
            // stored 250 with a prediction of 10 gives 260, which is 4.
            row[i] = static_cast<unsigned char>(in[i] + pred);
        }
    }
    return out;
}

// Drops the alpha byte at the start of each 4-byte pixel, so {0, 255, 0, 0} becomes {255, 0, 0}.
// This puts expected pixels in the form that decode_rgb_png returns.
Bytes rgb_of(const Bytes& argb) {
    Bytes out;
    for (size_t i = 0; i < argb.size(); i += 4) out.insert(out.end(), &argb[i + 1], &argb[i + 4]);
    return out;
}

// ---- fixtures ----

class ImageFiles : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes under an empty
    // folder name.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    std::string path(const std::string& name) const { return dir / name; }

    // Reads `p`, expecting failure with exactly one report that names the file.
    void expect_refused(const std::string& p, const std::string& why, const std::string& label) {
        kt_test::Capture capture;
        int dims[2] = {-7, -7};
        // A pointer that is not null to begin with, so the check for null below shows that the
        // reader itself cleared it on failure.
        unsigned char* pixels = reinterpret_cast<unsigned char*>(&dims);
        EXPECT_EQ(UTILread_image(dims, &pixels, p.c_str(), 0), 0) << label;
        EXPECT_EQ(pixels, nullptr) << label;
        // If the reader left the pointer alone it still refers to `dims` on the stack, which must
        // not be freed. Any other value is released, so an unexpected success does not leak.
        std::free(pixels == reinterpret_cast<unsigned char*>(&dims) ? nullptr : pixels);
        const auto got = capture.records();
        // The checks below index got[0], so a wrong count has to stop here. ASSERT leaves just
        // this helper; a loop calling it goes on with its next case.
        ASSERT_EQ(got.size(), 1u) << label << "\n" << capture.text();
        EXPECT_EQ(got[0].routine, "UTILread_image") << label;
        EXPECT_EQ(got[0].flags, ERR_ERROR) << label;
        EXPECT_THAT(got[0].text, HasSubstr("\"" + p + "\"")) << label;
        EXPECT_THAT(got[0].text, HasSubstr(why)) << label;
    }

    // Google Test builds a new fixture object for each test, so each has its own TempDir and names
    // can be used again from one test to the next.
    TempDir dir;
};

// ---- round trips ----

TEST_F(ImageFiles, EveryFormatComesBackPixelForPixelAtOddSizesAndFlipped) {
    struct Size {
        int w, h;
    };
    const char* const suffixes[] = {".png", ".bmp", ".ppm", ".PNG", ".Bmp", ".pPm"};
    // In a BMP, where rows are padded to a multiple of 4, these widths cover different paddings: 1
    // pixel is 3 bytes plus 1, 2 are 6 plus 2, 3 are 9 plus 3 and 17 are 51 plus 1. The 2 x 9
    // picture, taller than wide, also shows up swapped dimensions.
    const Size sizes[] = {{1, 1}, {3, 2}, {17, 5}, {2, 9}};
    for (const char* suffix : suffixes)
        for (const Size& s : sizes)
            for (int flip = 0; flip <= 1; ++flip) {
                const std::string label = std::string(suffix) + " " + std::to_string(s.w) + "x" +
                                          std::to_string(s.h) + " flip " + std::to_string(flip);
                // The name does not depend on `flip`, so the flipped picture is written over the
                // unflipped one of the same size.
                const std::string p = path("a" + std::to_string(s.w) + suffix);
                const Bytes px = pattern(s.w, s.h);
                const int dims[2] = {s.w, s.h};
                kt_test::Capture capture;
                ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), flip), 1) << label;
                int got[2] = {0, 0};
                unsigned char* back = nullptr;
                // Reads with flip 0 even when the picture was written flipped, so the reversal
                // made by the writer stays visible; expected_back accounts for it.
                ASSERT_EQ(UTILread_image(got, &back, p.c_str(), 0), 1) << label;
                // Takes ownership before the checks that follow, since a failing ASSERT returns at
                // once and would leak the buffer.
                Pixels owned(back);
                EXPECT_EQ(capture.count(), 0u) << label << capture.text();
                // The sizes are fatal checks because the comparison below reads px.size() bytes
                // from `back`, which would run past the end of a smaller picture.
                ASSERT_EQ(got[0], s.w) << label;
                ASSERT_EQ(got[1], s.h) << label;
                EXPECT_EQ(Bytes(back, back + px.size()), expected_back(px, s.w, s.h, flip))
                    << label;
            }
}

// The reader recognises a format by content, as the test with "other.img" shows, so a round trip
// would succeed even if a suffix picked the wrong format. Looking at the first bytes of the file
// settles which one was written.
TEST_F(ImageFiles, TheSuffixPicksTheFormatInAnyCase) {
    struct Case {
        const char* name;
        Bytes magic;
    };
    const Case cases[] = {
        {"x.png", kPngSignature}, {"x.PnG", kPngSignature}, {"x.bmp", {'B', 'M'}},
        {"x.BMP", {'B', 'M'}},    {"x.ppm", {'P', '6'}},    {"x.PPM", {'P', '6'}},
    };
    const Bytes px = pattern(3, 2);
    const int dims[2] = {3, 2};
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 1) << c.name;
        const Bytes f = read_bytes(p);
        // Must be fatal: std::equal below reads magic.size() bytes of `f` without an end check.
        ASSERT_GE(f.size(), c.magic.size()) << c.name;
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), f.begin())) << c.name;
    }
}

// A mistake shared by the writer and the reader would cancel out in a round trip. Decoding through
// decode_rgb_png instead keeps UTILread_image out of the check.
TEST_F(ImageFiles, WrittenPngDecodesWithZlibAloneRowForRow) {
    for (int flip = 0; flip <= 1; ++flip) {
        const Bytes px = pattern(17, 5);
        const int dims[2] = {17, 5};
        const std::string p = path("z.png");
        ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), flip), 1);
        uint32_t w = 0, h = 0;
        std::string why;
        const Bytes rgb = decode_rgb_png(read_bytes(p), &w, &h, &why);
        // An empty result means the decoder gave up and put the reason in `why`; a decoded 17 x 5
        // picture has 255 bytes.
        ASSERT_FALSE(rgb.empty()) << why;
        EXPECT_EQ(w, 17u);
        EXPECT_EQ(h, 5u);
        EXPECT_EQ(rgb, rgb_of(expected_back(px, 17, 5, flip))) << "flip " << flip;
    }
}

TEST_F(ImageFiles, WrittenBmpAndPpmHaveTheLayoutOtherReadersExpect) {
    // 3 x 2: the top row red, green, blue; the bottom row white, black, grey.
    const Bytes px = {0, 255, 0, 0,     0, 0, 255, 0, 0, 0, 0, 255,
                      0, 255, 255, 255, 0, 0, 0,   0, 0, 128, 128, 128};
    const int dims[2] = {3, 2};
    ASSERT_EQ(UTILwrite_image(dims, px.data(), path("l.bmp").c_str(), 0), 1);
    Bytes bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    put_le(bmp, 54 + 2 * 12, 4);  // file size: rows of 9 bytes padded to 12
    put_le(bmp, 0, 4);
    // Pixels start after the 14-byte file header and the 40-byte info header, so at 54. The next
    // field is the size of that info header.
    put_le(bmp, 54, 4);
    put_le(bmp, 40, 4);
    put_le(bmp, 3, 4);
    put_le(bmp, 2, 4);  // positive: the bottom row comes first
    put_le(bmp, 1, 2);
    put_le(bmp, 24, 2);
    put_le(bmp, 0, 4);
    // Size of the pixel data: two rows of 12 bytes.
    put_le(bmp, 24, 4);
    const Bytes got = read_bytes(path("l.bmp"));
    ASSERT_EQ(got.size(), 78u);
    // The expected header was built up to byte 38, the end of the pixel data size. The 16 bytes
    // after that, resolution and colour counts, are not compared; the pixels are checked from byte
    // 54.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 38), bmp);
    const Bytes rows = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0,  // bottom, BGR
                        0,   0,   255, 0, 255, 0, 255, 0, 0, 0, 0, 0};   // top
    EXPECT_EQ(Bytes(got.begin() + 54, got.end()), rows);

    // Written with flip set, unlike the BMP above, so the bottom row has to lead. The file is 11
    // bytes of header and 18 of pixels, with no row padding.
    ASSERT_EQ(UTILwrite_image(dims, px.data(), path("l.ppm").c_str(), 1), 1);
    const std::string head = "P6\n3 2\n255\n";
    Bytes ppm(head.begin(), head.end());
    const Bytes body = {255, 255, 255, 0, 0, 0, 128, 128, 128,  // flipped: bottom row first
                        255, 0,   0,   0, 255, 0, 0, 0, 255};
    ppm.insert(ppm.end(), body.begin(), body.end());
    EXPECT_EQ(read_bytes(path("l.ppm")), ppm);
}

// ---- files of other writers ----

TEST_F(ImageFiles, ReadsTheKindsOtherProgramsWrite) {
    // `argb` is the expected result with rows from top to bottom, whatever order the file stores
    // them in.
    struct Case {
        const char* label;
        Bytes file;
        int w, h;
        Bytes argb;
    };
    // A 2 x 1 BMP of 32 bits, top-down, with channel masks and an alpha mask (V4-style header
    // cut to 56 bytes).
    Bytes bmp32 = {'B', 'M'};
    put_le(bmp32, 14 + 56 + 8, 4);
    put_le(bmp32, 0, 4);
    put_le(bmp32, 14 + 56, 4);
    // 56 bytes are the plain 40 followed by four masks of 4 bytes each. Pixels therefore start at
    // 14 + 56 = 70 and the file is 78 bytes long.
    put_le(bmp32, 56, 4);
    put_le(bmp32, 2, 4);
    put_le(bmp32, static_cast<uint32_t>(-1), 4);  // top-down
    put_le(bmp32, 1, 2);
    put_le(bmp32, 32, 2);
    put_le(bmp32, 3, 4);  // channel masks
    put_le(bmp32, 8, 4);
    // Two resolutions and two colour counts, which finish the first 40 bytes of the header; the
    // masks must start right after them.
    for (int i = 0; i < 4; ++i) put_le(bmp32, 0, 4);
    put_le(bmp32, 0x00ff0000, 4);
    put_le(bmp32, 0x0000ff00, 4);
    put_le(bmp32, 0x000000ff, 4);
    // The alpha mask selects the top byte of each little-endian pixel. So {1, 2, 3, 4} is blue 1,
    // green 2, red 3, alpha 4, and is expected back as {4, 3, 2, 1}.
    put_le(bmp32, 0xff000000, 4);
    bmp32.insert(bmp32.end(), {1, 2, 3, 4, 5, 6, 7, 8});  // B G R A
    // A 1 x 2 BMP of 32 bits, bottom-up, plain header: the fourth byte is not alpha.
    Bytes bmp32rgb = {'B', 'M'};
    put_le(bmp32rgb, 54 + 8, 4);
    put_le(bmp32rgb, 0, 4);
    put_le(bmp32rgb, 54, 4);
    put_le(bmp32rgb, 40, 4);
    put_le(bmp32rgb, 1, 4);
    put_le(bmp32rgb, 2, 4);
    put_le(bmp32rgb, 1, 2);
    put_le(bmp32rgb, 32, 2);
    // Six zero fields: no compression, pixel data size, two resolutions and two colour counts.
    // They bring the headers to 54 bytes.
    for (int i = 0; i < 6; ++i) put_le(bmp32rgb, 0, 4);
    // The height is positive, so the second group is the top row: {50, 60, 70, 80} comes first in
    // the result as {255, 70, 60, 50}. The 80 is dropped and alpha set to 255.
    bmp32rgb.insert(bmp32rgb.end(), {10, 20, 30, 40, 50, 60, 70, 80});  // bottom, then top
    // A 24-bit top-down BMP whose last row lacks its padding.
    Bytes bmp24 = {'B', 'M'};
    put_le(bmp24, 54 + 8 + 6, 4);
    put_le(bmp24, 0, 4);
    put_le(bmp24, 54, 4);
    put_le(bmp24, 40, 4);
    put_le(bmp24, 2, 4);
    put_le(bmp24, static_cast<uint32_t>(-2), 4);
    put_le(bmp24, 1, 2);
    put_le(bmp24, 24, 2);
    for (int i = 0; i < 6; ++i) put_le(bmp24, 0, 4);
    // The first row is 6 bytes plus 2 of padding, the last just 6, so there are 14 pixel bytes
    // where full padding would make 16. The reader has to accept this.
    bmp24.insert(bmp24.end(), {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12});
    // 1 x 1 BMPs of 32 bits with the usual channel masks: after a plain 40-byte header, and
    // inside a 52-byte header that holds them itself.
    auto masked_bmp32 = [](uint32_t header) {
        // Both headers put the pixels at byte 66: 14 + 40 + 12 for the plain one with masks after
        // it, and 14 + 52 for the one that includes them. The two files differ only in the header
        // size field. Neither has an alpha mask, so the fourth pixel byte, 44, is ignored.
        const uint32_t bits_at = 14 + header + (header == 40 ? 12 : 0);
        Bytes b = {'B', 'M'};
        put_le(b, bits_at + 4, 4);
        put_le(b, 0, 4);
        put_le(b, bits_at, 4);
        put_le(b, header, 4);
        put_le(b, 1, 4);
        put_le(b, 1, 4);
        put_le(b, 1, 2);
        put_le(b, 32, 2);
        put_le(b, 3, 4);
        for (int i = 0; i < 5; ++i) put_le(b, 0, 4);
        put_le(b, 0x00ff0000, 4);
        put_le(b, 0x0000ff00, 4);
        put_le(b, 0x000000ff, 4);
        b.insert(b.end(), {11, 22, 33, 44});
        return b;
    };
    const std::string p5 = "P5\n# made by hand\n2 2 # two by two\n255\n";
    Bytes pgm(p5.begin(), p5.end());
    pgm.insert(pgm.end(), {0, 100, 200, 255});
    // Tab, CR LF and a single space stand as separators. Just one blank ends the header after the
    // maximum value.
    const std::string p6 = "P6 1\t1\r\n255 ";
    Bytes ppm(p6.begin(), p6.end());
    // 9, 10 and 32 are tab, line feed and space. A reader that skipped every blank after "255"
    // would swallow the whole pixel.
    ppm.insert(ppm.end(), {9, 10, 32});  // the first pixel byte is a blank's code
    // Some expected values need working out. Grey 1: 0xa0 is 1010 0000 in binary, so the three
    // pixels are white, black, white. RGB 16: the samples 0xffff, 0x8000 and 0x0001 come down to
    // 255, 128 and 0. Palette: the row holds indices 1 then 0, and tRNS covers entry 0 alone, so
    // the first pixel is opaque and the second has alpha 128.
    const Case cases[] = {
        {"PNG grey 8", make_png(2, 1, 8, 0, {{0, 77}}), 2, 1, {255, 0, 0, 0, 255, 77, 77, 77}},
        {"PNG grey 1", make_png(3, 1, 1, 0, {{0xa0}}), 3, 1,
         {255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"PNG grey+alpha 8", make_png(1, 1, 8, 4, {{40, 90}}), 1, 1, {90, 40, 40, 40}},
        {"PNG RGB 16", make_png(1, 1, 16, 2, {{0xff, 0xff, 0x80, 0x00, 0x00, 0x01}}), 1, 1,
         {255, 255, 128, 0}},
        {"PNG RGBA 8", make_png(1, 2, 8, 6, {{1, 2, 3, 4}, {5, 6, 7, 8}}), 1, 2,
         {4, 1, 2, 3, 8, 5, 6, 7}},
        {"PNG palette with transparency",
         make_png(2, 1, 8, 3, {{1, 0}}, {{"PLTE", {10, 20, 30, 40, 50, 60}}, {"tRNS", {128}}}), 2,
         1, {255, 40, 50, 60, 128, 10, 20, 30}},
        {"BMP 32 top-down with masks", bmp32, 2, 1, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"BMP 32 plain", bmp32rgb, 1, 2, {255, 70, 60, 50, 255, 30, 20, 10}},
        {"BMP 32 with masks after the header", masked_bmp32(40), 1, 1, {255, 33, 22, 11}},
        {"BMP 32 with masks in a 52-byte header", masked_bmp32(52), 1, 1, {255, 33, 22, 11}},
        {"BMP 24 top-down", bmp24, 2, 2,
         {255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10}},
        {"PGM with comments", pgm, 2, 2,
         {255, 0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 255, 255, 255}},
        {"PPM with odd blanks", ppm, 1, 1, {255, 9, 10, 32}},
    };
    for (const Case& c : cases) {
        // One name serves all the formats, and its suffix belongs to none of them, so the reader
        // has to decide by content.
        const std::string p = path("other.img");
        write_bytes(p, c.file);
        kt_test::Capture capture;
        int dims[2] = {0, 0};
        unsigned char* px = nullptr;
        ASSERT_EQ(UTILread_image(dims, &px, p.c_str(), 0), 1) << c.label << "\n" << capture.text();
        Pixels owned(px);
        EXPECT_EQ(dims[0], c.w) << c.label;
        EXPECT_EQ(dims[1], c.h) << c.label;
        EXPECT_EQ(Bytes(px, px + static_cast<size_t>(c.w) * c.h * 4), c.argb) << c.label;
    }
}

// ---- damaged and hostile files ----

TEST_F(ImageFiles, DamagedAndHostileFilesAreRefusedWithOneReport) {
    const Bytes good_png = make_png(4, 4, 8, 2, std::vector<Bytes>(4, Bytes(12, 0x55)));
    Bytes bad_crc = good_png;
    // Byte 19 is the low byte of the width: 8 of signature, 8 of chunk length and type, then 3.
    // Flipping its lowest bit turns 4 into 5, and the stored checksum no longer matches.
    bad_crc[8 + 8 + 3] ^= 1;  // a byte of IHDR's width
    // The checksums are right here, so the claimed size is what has to be refused: at 4 bytes per
    // pixel it would need 40 GB, against an IDAT of four bytes.
    Bytes huge_png = kPngSignature;
    png_chunk(huge_png, "IHDR", png_ihdr(100000, 100000, 8, 2));
    png_chunk(huge_png, "IDAT", {0x78, 0x9c, 0x03, 0x00});
    png_chunk(huge_png, "IEND", {});
    Bytes widest_png = kPngSignature;
    // The largest width and height PNG allows. At 16-bit RGBA, 8 bytes per pixel, the total is
    // close to 2^65 and does not fit in 64 bits, so this catches size arithmetic that wraps.
    png_chunk(widest_png, "IHDR", png_ihdr(0x7fffffff, 0x7fffffff, 16, 6));
    png_chunk(widest_png, "IDAT", {0x78, 0x9c, 0x03, 0x00});
    png_chunk(widest_png, "IEND", {});

    // Builds 54 bytes of headers from fields that are free to contradict each other, followed by
    // `pixel_bytes` of filler. The file size field stays 0.
    auto bmp = [](int32_t w, int32_t h, int bits, uint32_t compression, uint32_t offset,
                  size_t pixel_bytes) {
        Bytes b = {'B', 'M'};
        put_le(b, 0, 4);
        put_le(b, 0, 4);
        put_le(b, offset, 4);
        put_le(b, 40, 4);
        put_le(b, static_cast<uint32_t>(w), 4);
        put_le(b, static_cast<uint32_t>(h), 4);
        put_le(b, 1, 2);
        put_le(b, static_cast<uint32_t>(bits), 2);
        put_le(b, compression, 4);
        for (int i = 0; i < 5; ++i) put_le(b, 0, 4);
        b.resize(b.size() + pixel_bytes, 0x33);
        return b;
    };
    auto text = [](const std::string& s, size_t pixel_bytes = 0) {
        Bytes b(s.begin(), s.end());
        b.resize(b.size() + pixel_bytes, 0x44);
        return b;
    };
    // Rows of 2 pixels are 6 bytes padded to 8, so two rows need 16.
    const Bytes good_bmp = bmp(2, 2, 24, 0, 54, 16);
    // 32 bits with channel masks after the plain header; the pixels named at `offset`.
    auto masked = [&](uint32_t offset, size_t pixel_bytes) {
        // Asks for no pixel bytes, so that the masks land directly behind the header, at bytes 54
        // to 65. Pixels can then begin at 66 at the earliest.
        Bytes b = bmp(1, 1, 32, 3, offset, 0);
        put_le(b, 0x00ff0000, 4);
        put_le(b, 0x0000ff00, 4);
        put_le(b, 0x000000ff, 4);
        b.resize(b.size() + pixel_bytes, 0x33);
        return b;
    };
    const Bytes masked_66 = masked(66, 4);
    // 1 x 1 of 24 bits under the old 12-byte header, and a header of a size no kind has.
    Bytes core_bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0};
    core_bmp.resize(core_bmp.size() + 4, 0x33);
    // The last four bytes give the header size, 20, and the pixel offset agrees with it at 14 + 20
    // = 34. The filler keeps the file from being refused merely for being short.
    Bytes short_header_bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 34, 0, 0, 0, 20, 0, 0, 0};
    short_header_bmp.resize(short_header_bmp.size() + 24, 0x33);
    struct Case {
        const char* label;
        Bytes file;
        const char* why;
    };
    // Several cases sit right at a limit. "BMP pixels cut" has 13 bytes where 14 would do without
    // the final padding; the PPM has 17 of 18 and the PGM 5 of 6. INT32_MIN has no positive
    // counterpart in an int, so the height cannot simply be negated. The masks end at byte 66, so
    // a cut at 60 falls among them. In "PPM huge size" each side fits an int, but 3 bytes per
    // pixel makes 1.2e19, beyond a signed 64-bit number.
    const Case cases[] = {
        {"empty", {}, "it is empty"},
        {"wrong magic", text("GIF89a\1\0\1\0"), "not a PNG, BMP or PPM image"},
        {"one byte", text("P"), "not a PNG, BMP or PPM image"},
        {"PNG signature only", kPngSignature, "ends before"},
        {"PNG header cut",
         Bytes(good_png.begin(), good_png.begin() + 20), "ends before"},
        {"PNG pixels cut", Bytes(good_png.begin(), good_png.end() - 20), ""},
        {"PNG bad checksum", bad_crc, "damaged PNG"},
        {"PNG huge size", huge_png, "100000 x 100000"},
        {"PNG widest size", widest_png, "2147483647 x 2147483647"},
        {"BMP header cut", Bytes(good_bmp.begin(), good_bmp.begin() + 30),
         "ends before its header"},
        {"BMP pixels cut", bmp(2, 2, 24, 0, 54, 13), "ends before its pixels"},
        {"BMP huge size", bmp(0x7fffffff, 0x7fffffff, 24, 0, 54, 64), "ends before its pixels"},
        {"BMP most negative height", bmp(2, INT32_MIN, 24, 0, 54, 64), "ends before its pixels"},
        {"BMP zero width", bmp(0, 2, 24, 0, 54, 64), "not positive"},
        {"BMP negative width", bmp(-3, 2, 24, 0, 54, 64), "not positive"},
        {"BMP zero height", bmp(2, 0, 24, 0, 54, 64), "not positive"},
        {"BMP 8 bits", bmp(2, 2, 8, 0, 54, 64), "8 bits per pixel"},
        {"BMP run-length", bmp(2, 2, 24, 1, 54, 64), "compressed"},
        {"BMP pixels past the end", bmp(1, 1, 24, 0, 0xfffffff0u, 4), "ends before its pixels"},
        {"BMP pixels inside the header", bmp(1, 1, 24, 0, 20, 4), "ends before its pixels"},
        {"BMP pixels at offset 0", bmp(1, 1, 24, 0, 0, 4), "ends before its pixels"},
        {"BMP pixels over the channel masks", masked(54, 4), "ends before its pixels"},
        {"BMP channel masks cut", Bytes(masked_66.begin(), masked_66.begin() + 60),
         "ends before its header"},
        {"BMP core header", core_bmp, "old kind"},
        {"BMP header of 20 bytes", short_header_bmp, "not read (20 bytes)"},
        {"PPM header cut", text("P6\n3 "), "ends before its header"},
        {"PPM no maximum", text("P6\n3 2"), "ends before its header"},
        {"PPM letters for a size", text("P6\nx 2\n255\n", 6), "header is damaged"},
        {"PPM pixels cut", text("P6\n3 2\n255\n", 17), "ends before its pixels"},
        {"PGM pixels cut", text("P5\n3 2\n255\n", 5), "ends before its pixels"},
        {"PPM size past an int", text("P6\n99999999999 2\n255\n", 64), "header is damaged"},
        {"PPM huge size", text("P6\n2000000000 2000000000\n255\n", 64), "ends before its pixels"},
        {"PPM zero width", text("P6\n0 2\n255\n", 6), "not positive"},
        {"PPM 16 bits", text("P6\n1 1\n65535\n", 6), "maximum value is 65535"},
        {"PPM plain text", text("P3\n1 1\n255\n1 2 3\n"), "not a PNG, BMP or PPM image"},
    };
    for (const Case& c : cases) {
        // BMP and PPM contents are stored under a .png name too, so the reasons expected must come
        // from the content and not the suffix.
        const std::string p = path("bad.png");
        write_bytes(p, c.file);
        expect_refused(p, c.why, c.label);
    }
}

// ---- names that are no regular file ----

TEST_F(ImageFiles, ReadingRefusesMissingFilesFoldersPipesAndDevicesAtOnce) {
    ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);  // no writer: an open would wait
    ASSERT_EQ(::mkdir(path("folder.png").c_str(), 0700), 0);
    expect_refused(path("none.png"), "No such file", "missing");
    expect_refused(path("fifo.png"), "not a regular file", "fifo");
    expect_refused(path("folder.png"), "folder", "folder");
    // This device never runs out of bytes, so a reader that went on to its end would not return.
    expect_refused("/dev/zero", "not a regular file", "device");
}

TEST_F(ImageFiles, WritingRefusesFoldersPipesAndDevicesWithoutWaiting) {
    const Bytes px = pattern(3, 2);
    const int dims[2] = {3, 2};
    // A pipe that opens without trouble, in contrast to the lonely one below, so that a refusal
    // cannot come from a failed open alone. The last check of the test asks what arrived in it.
    kt_test::Fifo listened(path("listened.png"));
    ASSERT_TRUE(listened.ok());
    ASSERT_EQ(::mkfifo(path("lonely.ppm").c_str(), 0600), 0);  // no reader: an open would wait
    ASSERT_EQ(::mkdir(path("folder.bmp").c_str(), 0700), 0);
    struct Case {
        // Holds a std::string because path() returns a temporary; a pointer into that would dangle
        // once the table is built.
        std::string name;
        const char* why;
    };
    const Case cases[] = {
        {path("listened.png"), "not a regular file"},
        {path("lonely.ppm"), "not a regular file"},
        {path("folder.bmp"), "folder"},
        {"/dev/null", "not a regular file"},
        {path("no/such/folder.png"), "No such file"},
    };
    for (const Case& c : cases) {
        kt_test::Capture capture;
        EXPECT_EQ(UTILwrite_image(dims, px.data(), c.name.c_str(), 0), 0) << c.name;
        const auto got = capture.records();
        ASSERT_EQ(got.size(), 1u) << c.name << capture.text();
        EXPECT_EQ(got[0].routine, "UTILwrite_image");
        EXPECT_THAT(got[0].text, HasSubstr("\"" + c.name + "\""));
        EXPECT_THAT(got[0].text, HasSubstr(c.why)) << c.name;
    }
    // The refusal has to come before any output: not one byte of the picture may have reached the
    // pipe.
    EXPECT_EQ(listened.received(), "");
}

// ---- sizes and failed writes ----

TEST_F(ImageFiles, BadSizesAreRefusedBeforeAnExistingFileIsTouched) {
    const std::string p = path("kept.png");
    kt_test::writeFile(p, "keep me");
    const unsigned char one[4] = {0, 1, 2, 3};  // far too few pixels for the large sizes
    struct Case {
        int w, h;
        const char* name;
        const char* why;
    };
    // 50000 pixels are 150000 bytes per row, already a multiple of 4, and 50000 rows make 7.5e9
    // bytes. That exceeds 4294967295, the most a BMP's 32-bit size field can hold.
    const Case cases[] = {
        {0, 1, "kept.png", "not at least 1 x 1"},
        {1, 0, "kept.png", "not at least 1 x 1"},
        {-4, 3, "kept.png", "not at least 1 x 1"},
        {3, INT32_MIN, "kept.png", "not at least 1 x 1"},
        {50000, 50000, "kept.bmp", "too large for a BMP file"},
    };
    kt_test::writeFile(path("kept.bmp"), "keep me");
    for (const Case& c : cases) {
        kt_test::Capture capture;
        const int dims[2] = {c.w, c.h};
        EXPECT_EQ(UTILwrite_image(dims, one, path(c.name).c_str(), 0), 0) << c.w << "x" << c.h;
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_THAT(capture.text(), HasSubstr(c.why));
        EXPECT_THAT(capture.text(), HasSubstr(c.name));
        // A writer that opened or truncated the file before checking the size would already have
        // lost these contents.
        EXPECT_EQ(kt_test::readFile(path(c.name)), "keep me");
    }
    // One capture spans the four calls below, for missing dimensions, pixels and name and for an
    // empty name. The count of 4 is their total.
    kt_test::Capture capture;
    EXPECT_EQ(UTILwrite_image(nullptr, one, p.c_str(), 0), 0);
    const int dims[2] = {1, 1};
    EXPECT_EQ(UTILwrite_image(dims, nullptr, p.c_str(), 0), 0);
    EXPECT_EQ(UTILwrite_image(dims, one, nullptr, 0), 0);
    EXPECT_EQ(UTILwrite_image(dims, one, "", 0), 0);
    EXPECT_EQ(capture.count(), 4u) << capture.text();
    EXPECT_EQ(kt_test::readFile(p), "keep me");
}

TEST_F(ImageFiles, AWriteCutShortFailsAndLeavesNoHalfFile) {
    // Noise does not compress, so every format needs far more than the limit.
    Bytes px(64 * 64 * 4);
    uint32_t seed = 12345;
    for (unsigned char& b : px) {
        // Unsigned arithmetic wraps by definition, so the noise is the same on each run. The byte
        // is taken from bit 16 up because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    const int dims[2] = {64, 64};
    // The pixels alone are 64 * 64 * 3 = 12288 bytes, so the limit of 1000 stops the write in each
    // format.
    for (const char* name : {"cut.png", "cut.bmp", "cut.ppm"}) {
        const std::string p = path(name);
        kt_test::Capture capture;
        {
            kt_test::FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.ok());
            EXPECT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 0) << name;
        }
        const auto got = capture.records();
        ASSERT_EQ(got.size(), 1u) << name << capture.text();
        EXPECT_EQ(got[0].routine, "UTILwrite_image");
        EXPECT_THAT(got[0].text, HasSubstr("could not write all of"));
        EXPECT_THAT(got[0].text, HasSubstr(p));
        EXPECT_FALSE(std::filesystem::exists(p)) << name;
    }
}

// A write cut off part way leaves the picture that was there byte for byte, with its
// permissions and nothing beside it; written whole, it is replaced and keeps them.
TEST_F(ImageFiles, AWriteCutShortLeavesTheFileThatWasThere) {
    Bytes px(64 * 64 * 4);
    uint32_t seed = 777;
    for (unsigned char& b : px) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    const int dims[2] = {64, 64};
    // Longer than both the limit and the 12288 bytes of pixels, so writing over it in place would
    // show as changed bytes or a leftover tail.
    std::string old(20000, '\0');
    // A period of 253 does not divide the usual block sizes, so a block that was moved or repeated
    // would not match by chance.
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i % 253);
    for (const char* name : {"old.png", "old.bmp", "old.ppm"}) {
        SCOPED_TRACE(name);
        const std::string p = path(name);
        kt_test::writeFile(p, old);
        // Set explicitly, so the starting permissions do not depend on the umask.
        ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
        kt_test::Capture capture;
        {
            // Large enough for the write to get under way, yet below the 12288 bytes of pixel
            // data, so it fails part way through.
            kt_test::FileSizeLimit limit(8192);
            ASSERT_TRUE(limit.ok());
            EXPECT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 0);
        }
        const auto got = capture.records();
        ASSERT_EQ(got.size(), 1u) << capture.text();
        EXPECT_THAT(got[0].text, HasSubstr("could not write all of \"" + p + "\": File too large"));
        EXPECT_EQ(kt_test::readFile(p), old);
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            // rfind with position 0 can match only at the start, so this tests for names beginning
            // with ".old". The picture itself, such as "old.png", has no leading dot and passes.
            EXPECT_EQ(e.path().filename().string().rfind(".old", 0), std::string::npos)
                << "left beside it: " << e.path();
        }
        // The same call without the limit must now succeed, which shows that the failed attempt
        // left nothing that blocks a later one.
        ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 1);
        EXPECT_GT(kt_test::readFile(p).size(), 8192u);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask strips the file type bits and keeps the permissions along with the set-id and
        // sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

TEST_F(ImageFiles, AnExistingFileIsReplacedWhole) {
    const std::string p = path("old.ppm");
    // Much longer than the new file, which is 11 bytes of header and 3 of pixel. Comparing the
    // whole contents would reveal any old bytes left at the end.
    kt_test::writeFile(p, std::string(5000, 'x'));
    const Bytes px = pattern(1, 1);
    const int dims[2] = {1, 1};
    ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 1);
    const std::string want = std::string("P6\n1 1\n255\n") + char(px[1]) + char(px[2]) + char(px[3]);
    EXPECT_EQ(kt_test::readFile(p), want);
}

TEST_F(ImageFiles, OtherNamesAreWrittenAsPngWithAWarningNamingThem) {
    const Bytes px = pattern(3, 2);
    const int dims[2] = {3, 2};
    // The last name shows that ".png" counts at the very end of a name and not in the middle.
    for (const char* name : {"picture.img", "picture", "picture.png.bak"}) {
        const std::string p = path(name);
        kt_test::Capture capture;
        ASSERT_EQ(UTILwrite_image(dims, px.data(), p.c_str(), 0), 1) << name;
        const auto got = capture.records();
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_EQ(got[0].routine, "UTILwrite_image");
        // The call still returns 1: this report is a warning, while refusals carry ERR_ERROR.
        EXPECT_EQ(got[0].flags, ERR_WARNING);
        EXPECT_THAT(got[0].text, HasSubstr("\"" + p + "\""));
        uint32_t w = 0, h = 0;
        std::string why;
        // If decoding fails the result is empty and differs from the expected pixels, so the check
        // fails as well; `why` is printed after the call has filled it in.
        EXPECT_EQ(decode_rgb_png(read_bytes(p), &w, &h, &why), rgb_of(px)) << name << ": " << why;
    }
}

TEST_F(ImageFiles, PlatformVariablesInTheNameAreExpanded) {
    kt_test::EnvGuard env("KT_IMAGE_TEST_DIR", dir.path());
    const Bytes px = pattern(2, 2);
    const int dims[2] = {2, 2};
    ASSERT_EQ(UTILwrite_image(dims, px.data(), "$KT_IMAGE_TEST_DIR/v.bmp", 0), 1);
    // Looks the file up by its real path. Reading back through the same name would succeed even if
    // both calls took the "$" literally.
    EXPECT_TRUE(std::filesystem::exists(path("v.bmp")));
    int got[2] = {0, 0};
    unsigned char* back = nullptr;
    ASSERT_EQ(UTILread_image(got, &back, "$KT_IMAGE_TEST_DIR/v.bmp", 0), 1);
    Pixels owned(back);
    EXPECT_EQ(Bytes(back, back + px.size()), expected_back(px, 2, 2, 0));

    // Starts after the successful calls, so the single report counted belongs to the write below,
    // whose variable is expected to be unset.
    kt_test::Capture capture;
    EXPECT_EQ(UTILwrite_image(dims, px.data(), "$KT_IMAGE_NO_SUCH_VAR/v.bmp", 0), 0);
    EXPECT_EQ(capture.count(), 1u) << capture.text();
}

}  // namespace img_test
