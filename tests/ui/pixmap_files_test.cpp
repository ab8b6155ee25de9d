/*
 * Checks the readers that turn XBM, PPM, PGM, .x and BMP files into raster bitmaps, and the
 * conversions between bitmaps and device-independent blocks. Most tests build the bytes of a
 * picture in memory, put them in a file of the fixture's folder, pass its path to a reader and
 * compare pixels through one helper that hides row order and depth. BMP input comes from a layout
 * struct whose fields can contradict each other, so that a single wrong value can be put into an
 * otherwise whole file. Refused input has to give a null result and, where the reader takes a
 * reason string, a text in it. Some tests also make allocations fail during the call; that setting
 * is global, so it is put back to 0 right after the read.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/alloc.h"
#include "platform/raster/raster.h"
#include "src/ui/ui_pixmap_files.h"
#include "tests/support/test_support.h"

// The bitmap cases name only the fields of the file they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Pixel (x, y) of a bitmap, y counted from the top, as 0xRRGGBB; for a one-bit bitmap its
// index (0 black, 1 white).
uint32_t pixmapPixel(RSbitmap* bm, int x, int y) {
    const int h = RSbitmap_height(bm);
    // Rows of a bottom-up bitmap are stored last row first: with a height of 2, y 0 is stored row
    // 1.
    const int row = RSbitmap_bottom_up(bm) ? h - 1 - y : y;
    const uint8_t* r = RSbitmap_bits(bm) + static_cast<size_t>(row) * RSbitmap_row_bytes(bm);
    // The leftmost pixel is the highest bit of its byte: x 10 is in byte 1, shifted down by 7 - 2
    // = 5.
    if (RSbitmap_bits_per_pixel(bm) == 1) return (r[x >> 3] >> (7 - (x & 7))) & 1;
    // Every depth other than 1 is read as three bytes a pixel, blue first, so callers may pass
    // 1-bit and 24-bit bitmaps only.
    const uint8_t* p = r + 3 * x;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Without KT_TEST_DATA the path is relative, so the tests then have to run from the folder that
// holds tests/data.
std::string pixmapData(const std::string& name) {
    const char* dir = std::getenv("KT_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/ui/" + name;
}

// Appends the low 16 bits of v, low byte first, whatever the machine's own byte order: 0x1234
// becomes 34 12. Higher bits are dropped.
void bmpPut16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}
// The low half goes first, which makes the four bytes little-endian. Signed fields are cast by the
// caller, so a height of -1 is stored as ff ff ff ff.
void bmpPut32(std::string& s, uint32_t v) {
    bmpPut16(s, v & 0xffff);
    bmpPut16(s, v >> 16);
}

// A bitmap file: an optional file header, a 40-byte header, the table and the bits.
struct BmpLayout {
    // The defaults describe an uncompressed 2 x 2 picture of 24 bits without a table; pixels
    // starts empty, so a case that should be readable has to supply the rows.
    bool fileHeader = true;
    int32_t width = 2;
    // Negative for rows stored from the top down, positive for bottom row first.
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    // Written as given and not derived from table, so the two can disagree. 0 stands for the full
    // table of the depth, 256 entries at 8 bits.
    uint32_t clrUsed = 0;
    // Changes only the number in the size field; bmpBytes lays out 40 bytes of header whatever it
    // says.
    uint32_t headerSize = 40;
    std::vector<uint32_t> table;  // 0xRRGGBB
    std::string pixels;           // the stored rows as they are
    int32_t extraOffset = 0;      // bytes of gap between the table and the bits
    int64_t bitsOffset = -1;      // what the file header names as the bits' offset; -1: where they are
};

// Builds the part after the file header first, because the file header has to state sizes and
// offsets that depend on it. The default layout with the rows of twoByTwo24 gives 14 + 40 = 54
// bytes before the bits and 70 in all.
std::string bmpBytes(const BmpLayout& s) {
    std::string info;
    bmpPut32(info, s.headerSize);
    bmpPut32(info, static_cast<uint32_t>(s.width));
    bmpPut32(info, static_cast<uint32_t>(s.height));
    bmpPut16(info, 1);
    bmpPut16(info, s.bits);
    bmpPut32(info, s.compression);
    // The image size stays 0, which uncompressed bitmaps may do; the two resolutions after it are
    // 0 as well.
    bmpPut32(info, 0);
    bmpPut32(info, 0);
    bmpPut32(info, 0);
    bmpPut32(info, s.clrUsed);
    bmpPut32(info, 0);
    // Low byte first turns 0xRRGGBB into blue, green, red, 0, the order of a four-byte table
    // entry.
    for (uint32_t c : s.table) bmpPut32(info, c);
    // The filler differs from the bytes twoByTwo24 uses, so a reader that took the gap for pixels
    // would show wrong colours.
    info += std::string(static_cast<size_t>(s.extraOffset), '\x77');
    if (!s.fileHeader) return info + s.pixels;
    // The file header is 14 bytes: two letters and three 32-bit fields, namely the file's size, a
    // reserved 0 and the offset of the bits.
    std::string out = "BM";
    bmpPut32(out, static_cast<uint32_t>(14 + info.size() + s.pixels.size()));
    bmpPut32(out, 0);
    bmpPut32(out, static_cast<uint32_t>(s.bitsOffset < 0 ? 14 + info.size() : s.bitsOffset));
    return out + info + s.pixels;
}

// Two rows of 2 24-bit pixels, bottom row first: bottom red, blue; top green, white.
std::string twoByTwo24() {
    // The lengths are given because a string made from a bare literal would end at its first zero
    // byte. Each row is 6 bytes of blue, green, red and 2 of padding, as rows end on a multiple of
    // 4.
    std::string p;
    p += std::string("\x00\x00\xff", 3) + std::string("\xff\x00\x00", 3) + std::string(2, '\0');
    p += std::string("\x00\xff\x00", 3) + std::string("\xff\xff\xff", 3) + std::string(2, '\0');
    return p;
}

// Googletest makes a new fixture object for each test, so every test works with a folder object of
// its own.
class PixmapFilesTest : public ::testing::Test {
  protected:
    // Returns the full path, ready to be passed to a reader.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ / name;
        kt_test::writeFile(path, bytes);
        return path;
    }
    kt_test::TempDir dir_;
};

// ---- X bitmaps ----

TEST_F(PixmapFilesTest, XbmValuesBecomeBlackPixelsMostSignificantBitFirst) {
    const std::string path = write("foo.xbm",
                                   "#define foo_width 16\n#define foo_height 2\n"
                                   "static char foo_bits[] = {\n0x01, 0x80, 0xff, 0x00};\n");
    std::string why;
    RSbitmapPtr bm(UIreadXBMFile(path.c_str(), &why));
    ASSERT_TRUE(bm) << why;
    EXPECT_EQ(RSbitmap_width(bm.get()), 16);
    EXPECT_EQ(RSbitmap_height(bm.get()), 2);
    EXPECT_EQ(RSbitmap_bits_per_pixel(bm.get()), 1);
    std::string rows;
    for (int y = 0; y < 2; ++y) {
        // In the file the lowest bit of a value is its leftmost pixel, and a set bit is black,
        // index 0 in the bitmap. So 0x01 blackens pixel 0 and 0x80, the second value, pixel 8 + 7
        // = 15.
        for (int x = 0; x < 16; ++x) rows += pixmapPixel(bm.get(), x, y) == 0 ? '#' : '.';
        rows += '\n';
    }
    EXPECT_EQ(rows, "#..............#\n########........\n");
}

TEST_F(PixmapFilesTest, XbmRowsOfOddWidthsReadTheirOwnBytes) {
    // 17 pixels: 3 bytes a row; the third byte's lowest bit is the 17th pixel.
    const std::string path = write("w17.xbm",
                                   "#define w_width 17\n#define w_height 2\n"
                                   "static unsigned char w_bits[] = {\n"
                                   "0x00, 0x00, 0x01,\n0xff, 0xff, 0x00 };\n");
    RSbitmapPtr bm(UIreadXBMFile(path.c_str()));
    ASSERT_TRUE(bm);
    EXPECT_EQ(pixmapPixel(bm.get(), 16, 0), 0u);
    EXPECT_EQ(pixmapPixel(bm.get(), 15, 0), 1u);
    // Row 1 starts afresh at the fourth value: its second byte, 0xff, makes pixel 15 black, and
    // its third, 0x00, leaves pixel 16 white.
    EXPECT_EQ(pixmapPixel(bm.get(), 15, 1), 0u);
    EXPECT_EQ(pixmapPixel(bm.get(), 16, 1), 1u);
}

TEST_F(PixmapFilesTest, XbmValuesOnLinesLongerThanAnyBufferAreReadWhole) {
    // One line of 64 values (over 350 characters): a value cut at a buffer's end would be read
    // as two.
    std::string values;
    // Each value takes 6 characters, 384 in all, and 64 values of 8 pixels fill the declared width
    // of 512. Alternating values make a value that is lost or read twice show in the pixels after
    // it.
    for (int i = 0; i < 64; ++i) values += i % 2 ? "0x0f, " : "0xf0, ";
    const std::string path = write("long.xbm", "#define l_width 512\n#define l_height 1\n"
                                               "static char l_bits[] = {\n" + values + "};\n");
    std::string why;
    RSbitmapPtr bm(UIreadXBMFile(path.c_str(), &why));
    ASSERT_TRUE(bm) << why;
    for (int byte = 0; byte < 64; ++byte) {
        // 0xf0 sets file bits 4..7, which are pixels 4..7 of the byte.
        const int first_black = byte % 2 ? 0 : 4;
        // Even bytes are 0xf0, with pixel 4 black and pixel 0 white; odd ones are 0x0f, the other
        // way round. 4 - first_black therefore picks the white one of the two.
        EXPECT_EQ(pixmapPixel(bm.get(), byte * 8 + first_black, 0), 0u) << byte;
        EXPECT_EQ(pixmapPixel(bm.get(), byte * 8 + (4 - first_black), 0), 1u) << byte;
    }
}

TEST_F(PixmapFilesTest, XbmFilesThatAreNotWholeGiveNull) {
    // 8 x 2 pixels need exactly two values, one a row. The cases built on this head break one
    // thing after it, such as giving only one value.
    const std::string head = "#define b_width 8\n#define b_height 2\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"values on the declaration's line", head + "static char b_bits[] = { 0x01, 0x02 };\n"},
        {"values ending early", head + "static char b_bits[] = {\n0x01 };\n"},
        {"a value that is not hexadecimal", head + "static char b_bits[] = {\n0x01, zz };\n"},
        {"no height", "#define b_width 8\nstatic char b_bits[] = {\n0x01, 0x02 };\n"},
        {"a negative width", "#define b_width -8\n#define b_height 2\nstatic char b[] = {\n1,2};\n"},
        {"no declaration", head + "0x01, 0x02\n"},
        {"sizes far beyond the file",
         "#define b_width 2000000000\n#define b_height 2000000000\n"
         "static char b_bits[] = {\n0x01, 0x02 };\n"},
    };
    for (const auto& c : cases) {
        const std::string path = write("bad.xbm", c.text);
        // Declared inside the loop, so a reason left by an earlier case cannot satisfy the check
        // of a later one.
        std::string why;
        kt::alloc_test_fail_from(0);
        RSbitmapPtr bm(UIreadXBMFile(path.c_str(), &why));
        EXPECT_FALSE(bm) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST_F(PixmapFilesTest, XbmValuesBeyondTheBitmapAreIgnored) {
    // 8 x 1 pixels need one value. The "zz" after it would refuse the file if it were parsed, so
    // the reader has to stop once the bitmap is full.
    const std::string path = write("extra.xbm", "#define e_width 8\n#define e_height 1\n"
                                                "static char e_bits[] = {\n0x01, 0x02, zz, 0x03 };\n");
    RSbitmapPtr bm(UIreadXBMFile(path.c_str()));
    ASSERT_TRUE(bm);
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0u);
}

TEST_F(PixmapFilesTest, HostileXbmFixtureIsRefusedWithoutAllocating) {
    // The first allocation made would fail: a refusal must come before any.
    kt::alloc_test_fail_from(1);
    std::string why;
    RSbitmapPtr bm(UIreadXBMFile(pixmapData("huge_size.xbm").c_str(), &why));
    // Set back before the checks, so that the forced failure covers this one read.
    kt::alloc_test_fail_from(0);
    EXPECT_FALSE(bm);
    // A failed allocation could give null too; the text shows that the refusal came from comparing
    // the declared size with the file.
    EXPECT_NE(why.find("more values than the file holds"), std::string::npos) << why;
}

// ---- the image files ----

TEST_F(PixmapFilesTest, PortableMapsBecomeTopDown24BitBitmaps) {
    // P6, 5 x 2: a row of 15 bytes padded to 16 in the bitmap.
    std::string ppm = "P6\n5 2\n255\n";
    for (int i = 0; i < 10; ++i) ppm += std::string{static_cast<char>(i * 20), 0, static_cast<char>(255 - i)};
    const std::string path = write("five.PPM", ppm);
    std::string why;
    RSbitmapPtr bm(UIreadImageFile(path.c_str(), &why));
    ASSERT_TRUE(bm) << why;
    EXPECT_EQ(RSbitmap_bits_per_pixel(bm.get()), 24);
    EXPECT_EQ(RSbitmap_row_bytes(bm.get()), 16);
    // Pixel i has red 20 x i, green 0 and blue 255 - i. Pixel (4, 1) is i = 9: red 180 is 0xb4 and
    // blue 246 is 0xf6.
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0x0000ffu);
    EXPECT_EQ(pixmapPixel(bm.get(), 4, 1), 0xb400f6u);

    // The length 13 is 11 bytes of header and 2 pixels, one byte each. The reader repeats the grey
    // value in all three channels, so 0xf0 becomes 0xf0f0f0.
    const std::string pgm = write("grey.PGM", std::string("P5\n2 1\n255\n\x10\xf0", 13));
    RSbitmapPtr grey(UIreadImageFile(pgm.c_str(), &why));
    ASSERT_TRUE(grey) << why;
    EXPECT_EQ(pixmapPixel(grey.get(), 1, 0), 0xf0f0f0u);
}

TEST_F(PixmapFilesTest, ZivImageFilesReadBothSizeOrders) {
    // Big-endian sizes (the classic file) and little-endian 32-bit ones; 2 x 1 pixels.
    const std::string pixels("\xff\x10\x20\x30\xff\x40\x50\x60", 8);
    // Nothing in the file names its byte order. Taken the wrong way round, the width 2 would be
    // 0x02000000, over 33 million, far more than the 8 bytes of pixels can hold.
    for (const std::string& header : {std::string("\0\0\0\x02\0\0\0\x01", 8),
                                      std::string("\x02\0\0\0\x01\0\0\0", 8)}) {
        const std::string path = write("pic.x", header + pixels);
        std::string why;
        RSbitmapPtr bm(UIreadImageFile(path.c_str(), &why));
        ASSERT_TRUE(bm) << why;
        EXPECT_EQ(RSbitmap_width(bm.get()), 2);
        // Each pixel is four bytes; the leading 0xff does not appear in the result, and red, green
        // and blue follow it.
        EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0x102030u);
        EXPECT_EQ(pixmapPixel(bm.get(), 1, 0), 0x405060u);
    }
}

TEST_F(PixmapFilesTest, ImageFilesThatCannotBeReadGiveNull) {
    // Among these, cut.x declares 2 x 2 pixels, 16 bytes, but holds 12, and huge.x claims 65535 x
    // 65535 with 16 bytes behind it. picture.bmp is a whole bitmap that UIloadPixmapFile can read;
    // it is refused here because this reader does not take that format.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short.x", std::string("\0\0\0\x02", 4)},
        {"cut.x", std::string("\0\0\0\x02\0\0\0\x02", 8) + std::string(12, '\x01')},
        {"huge.x", std::string("\0\0\xff\xff\0\0\xff\xff", 8) + std::string(16, '\x01')},
        {"empty.x", std::string(8, '\0')},
        {"png.ppm", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"text.pgm", "P2\n1 1\n255\n7\n"},
        {"picture.bmp", bmpBytes(BmpLayout{.pixels = twoByTwo24()})},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.bytes);
        std::string why;
        kt_test::Capture quiet;
        RSbitmapPtr bm(UIreadImageFile(path.c_str(), &why));
        EXPECT_FALSE(bm) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// ---- device-independent bitmaps ----

TEST_F(PixmapFilesTest, BitmapFilesWithAndWithoutFileHeaderRead) {
    // Without the file header the file starts directly with the 40-byte header, and both forms
    // have to give the same picture.
    for (bool fileHeader : {true, false}) {
        const std::string path =
            write("two.bmp", bmpBytes(BmpLayout{.fileHeader = fileHeader, .pixels = twoByTwo24()}));
        std::string why;
        RSbitmapPtr bm(UIloadPixmapFile(path.c_str(), &why));
        ASSERT_TRUE(bm) << why;
        // The first stored pixel, bytes 00 00 ff, is red and belongs to the bottom row, hence y 1.
        EXPECT_EQ(pixmapPixel(bm.get(), 0, 1), 0xff0000u) << fileHeader;
        EXPECT_EQ(pixmapPixel(bm.get(), 1, 1), 0x0000ffu) << fileHeader;
        EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0x00ff00u) << fileHeader;
        EXPECT_EQ(pixmapPixel(bm.get(), 1, 0), 0xffffffu) << fileHeader;
    }
}

TEST_F(PixmapFilesTest, IndexedBitmapsTakeTheirColoursFromTheTable) {
    // 8 bits, clrUsed 0: 256 table entries are read; top-down (negative height).
    BmpLayout s{.width = 3, .height = -1, .bits = 8};
    // Entry i has red i, green 1 and blue 2, so the red of a pixel tells which index was looked
    // up: index 5 shows as 0x050102.
    for (int i = 0; i < 256; ++i) s.table.push_back(static_cast<uint32_t>(i) << 16 | 0x0102);
    s.pixels = std::string("\x00\x05\xff\x00", 4);
    const std::string path = write("idx.bmp", bmpBytes(s));
    std::string why;
    std::unique_ptr<UIdib> dib = UIreadDIBFile(path.c_str(), &why);
    ASSERT_TRUE(dib) << why;
    EXPECT_EQ(dib->colours.size(), 256u * 4);
    // The 0 in the file has been replaced by the real count, so users of the block need not work
    // it out from the depth.
    EXPECT_EQ(dib->header.clrUsed, 256u);
    RSbitmapPtr bm(UIbitmapFromDIB(*dib));
    ASSERT_TRUE(bm);
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0x000102u);
    EXPECT_EQ(pixmapPixel(bm.get(), 1, 0), 0x050102u);
    EXPECT_EQ(pixmapPixel(bm.get(), 2, 0), 0xff0102u);

    // 4 bits with a table of 2 entries: an index the table does not hold shows black.
    BmpLayout f{.width = 2, .height = 1, .bits = 4, .clrUsed = 2, .table = {0xff0000, 0x00ff00}};
    // The high half of a byte is the left pixel: 0x1f is index 1, the green entry, and then index
    // 15, past the two entries. Three zero bytes pad the row to 4.
    f.pixels = std::string("\x1f\0\0\0", 4);
    const std::string four = write("four.bmp", bmpBytes(f));
    RSbitmapPtr bm4(UIloadPixmapFile(four.c_str(), &why));
    ASSERT_TRUE(bm4) << why;
    EXPECT_EQ(pixmapPixel(bm4.get(), 0, 0), 0x00ff00u);
    EXPECT_EQ(pixmapPixel(bm4.get(), 1, 0), 0x000000u);
}

TEST_F(PixmapFilesTest, CoreHeaderTablesWidenToFourBytes) {
    // 12-byte header, 1 bit per pixel, 2 three-byte colours; the whole file is 36 bytes.
    std::string info;
    // This older header has 16-bit fields after its size: width 2, height 1, one plane, 1 bit per
    // pixel.
    bmpPut32(info, 12);
    bmpPut16(info, 2);
    bmpPut16(info, 1);
    bmpPut16(info, 1);
    bmpPut16(info, 1);
    info += std::string("\x00\x00\xff", 3) + std::string("\xff\x00\x00", 3);  // red, blue
    const std::string bits("\x40\0\0\0", 4);                                   // pixels 0, 1
    std::string file = "BM";
    bmpPut32(file, static_cast<uint32_t>(14 + info.size() + bits.size()));
    bmpPut32(file, 0);
    bmpPut32(file, static_cast<uint32_t>(14 + info.size()));
    const std::string path = write("core.bmp", file + info + bits);
    std::string why;
    std::unique_ptr<UIdib> dib = UIreadDIBFile(path.c_str(), &why);
    ASSERT_TRUE(dib) << why;
    // The block holds the 40-byte form of the header whatever the file had, so later code deals
    // with one layout.
    EXPECT_EQ(dib->header.size, 40u);
    EXPECT_EQ(dib->header.clrUsed, 2u);
    ASSERT_EQ(dib->colours.size(), 8u);
    // With entries of four bytes, entry 1 starts at byte 4 and its first byte is blue; at the
    // file's three bytes an entry it would start at byte 3.
    EXPECT_EQ(dib->colours[4], 0xff);  // blue of entry 1
    RSbitmapPtr bm(UIbitmapFromDIB(*dib));
    ASSERT_TRUE(bm);
    // 0x40 is 01000000 in binary: the left pixel is index 0, red, and the next one index 1, blue.
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0xff0000u);
    EXPECT_EQ(pixmapPixel(bm.get(), 1, 0), 0x0000ffu);
}

TEST_F(PixmapFilesTest, PixelBitsAreReadFromTheFilesOffset) {
    // The file header names offset 14 + 40 + 10 = 64. Bits taken from 54, right after the header,
    // would begin with the filler bytes instead of red.
    BmpLayout s{.pixels = twoByTwo24(), .extraOffset = 10};
    const std::string path = write("gap.bmp", bmpBytes(s));
    std::string why;
    RSbitmapPtr bm(UIloadPixmapFile(path.c_str(), &why));
    ASSERT_TRUE(bm) << why;
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 1), 0xff0000u);
}

TEST_F(PixmapFilesTest, WithoutAFileHeaderTheBitsFollowTheTable) {
    BmpLayout s{.fileHeader = false, .width = 3, .height = 1, .bits = 8, .clrUsed = 2,
                .table = {0x112233, 0x445566}};
    // Three one-byte indexes and one byte of padding. With no offset to go by, the place of the
    // bits follows from the sizes: 40 bytes of header and 2 x 4 of table put them at 48.
    s.pixels = std::string("\x01\x00\x01\x00", 4);
    const std::string path = write("bare.dib", bmpBytes(s));
    std::string why;
    std::unique_ptr<UIdib> dib = UIreadDIBFile(path.c_str(), &why);
    ASSERT_TRUE(dib) << why;
    RSbitmapPtr bm(UIbitmapFromDIB(*dib));
    ASSERT_TRUE(bm);
    EXPECT_EQ(pixmapPixel(bm.get(), 0, 0), 0x445566u);
    EXPECT_EQ(pixmapPixel(bm.get(), 1, 0), 0x112233u);
    EXPECT_EQ(pixmapPixel(bm.get(), 2, 0), 0x445566u);

    // The last row must keep its padding: the rows are kept whole.
    s.pixels.pop_back();
    const std::string cut = write("cut.dib", bmpBytes(s));
    // All three pixels are still there and just the padding byte is gone, yet the file is refused.
    EXPECT_FALSE(UIreadDIBFile(cut.c_str(), &why));
    EXPECT_FALSE(why.empty());
}

TEST_F(PixmapFilesTest, PalettesFollowTheDepth) {
    const struct {
        uint16_t bits;
        std::vector<uint32_t> table;
        int count;  // -1: no palette
    } cases[] = {{24, {}, 256}, {16, {}, -1}, {32, {}, -1}, {8, {0x112233, 0x445566}, 2}};
    for (const auto& c : cases) {
        BmpLayout s{.width = 1, .height = 1, .bits = c.bits,
                  .clrUsed = static_cast<uint32_t>(c.table.size()), .table = c.table};
        // Four bytes are one whole row at each of these depths, since a single pixel of 8, 16, 24
        // or 32 bits is padded to 4 bytes.
        s.pixels = std::string(4, '\0');
        const std::string path = write("p.bmp", bmpBytes(s));
        std::unique_ptr<UIdib> dib = UIreadDIBFile(path.c_str());
        ASSERT_TRUE(dib) << c.bits;
        std::unique_ptr<RSpalette> pal = UIcreateDIBPalette(*dib);
        // Blocks of 16 and 32 bits give no palette, while one of 24 bits gets a fixed set of 256
        // colours.
        if (c.count < 0) {
            EXPECT_FALSE(pal) << c.bits;
            continue;
        }
        ASSERT_TRUE(pal) << c.bits;
        EXPECT_EQ(pal->count, c.count);
        // 77 is 01001101 in binary: the low three bits are 5 for red, the next three 1 for green
        // and the top two 1 for blue, which are the factors below.
        if (c.bits == 24) {
            // Entry 77: red 32 x 5, green 32 x 1, blue 64 x 1.
            EXPECT_EQ(pal->rgb[77][0], 160);
            EXPECT_EQ(pal->rgb[77][1], 32);
            EXPECT_EQ(pal->rgb[77][2], 64);
        } else {
            // Entry 1 is 0x445566. The palette keeps red first, unlike the table in the file,
            // which has blue first.
            EXPECT_EQ(pal->rgb[1][0], 0x44);
            EXPECT_EQ(pal->rgb[1][2], 0x66);
        }
    }
}

TEST_F(PixmapFilesTest, HostileBitmapHeadersAreRefusedBeforeAnythingIsAllocated) {
    // The limits behind some cases: INT32_MIN has no positive counterpart in 32 bits; 2^31 colours
    // of 4 bytes come to 2^33, which wraps to 0 in 32 bits; 8 bits can address 256 colours, not
    // 300. The bits start at 54 in a whole file of 70 bytes, so offset 30 lies in the header and
    // offset 70 exactly at the end.
    const struct {
        const char* what;
        BmpLayout layout;
    } cases[] = {
        {"a header of another size", BmpLayout{.headerSize = 64, .pixels = twoByTwo24()}},
        {"7 bits per pixel", BmpLayout{.bits = 7, .pixels = twoByTwo24()}},
        {"run-length compression", BmpLayout{.bits = 8, .compression = 1, .pixels = twoByTwo24()}},
        {"a negative width", BmpLayout{.width = -2, .pixels = twoByTwo24()}},
        {"no rows", BmpLayout{.height = 0, .pixels = twoByTwo24()}},
        {"the lowest height", BmpLayout{.height = INT32_MIN, .pixels = twoByTwo24()}},
        {"far more rows than the file", BmpLayout{.width = 100000, .height = 100000, .pixels = twoByTwo24()}},
        {"a table of 2^31 colours", BmpLayout{.bits = 8, .clrUsed = 0x80000000u, .pixels = twoByTwo24()}},
        {"a table of 300 colours", BmpLayout{.bits = 8, .clrUsed = 300, .pixels = twoByTwo24()}},
        {"a table beyond the file", BmpLayout{.bits = 24, .clrUsed = 100000, .pixels = twoByTwo24()}},
        {"rows cut short", BmpLayout{.pixels = twoByTwo24().substr(0, 9)}},
        {"the bits at offset 0", BmpLayout{.pixels = twoByTwo24(), .bitsOffset = 0}},
        {"the bits inside the header", BmpLayout{.pixels = twoByTwo24(), .bitsOffset = 30}},
        {"the bits beyond the file", BmpLayout{.pixels = twoByTwo24(), .bitsOffset = 70}},
    };
    for (const auto& c : cases) {
        const std::string path = write("hostile.bmp", bmpBytes(c.layout));
        std::string why;
        // From here the first allocation fails, as in the XBM test above; 0 after the call ends
        // that.
        kt::alloc_test_fail_from(1);
        RSbitmapPtr bm(UIloadPixmapFile(path.c_str(), &why));
        kt::alloc_test_fail_from(0);
        EXPECT_FALSE(bm) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST_F(PixmapFilesTest, HostileBitmapFixturesAreRefused) {
    for (const char* name : {"offset_beyond_file.bmp", "huge_height.bmp"}) {
        std::string why;
        RSbitmapPtr bm(UIloadPixmapFile(pixmapData(name).c_str(), &why));
        EXPECT_FALSE(bm) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

// ---- the loader ----

TEST_F(PixmapFilesTest, TheLoaderChoosesTheReaderByExtensionInAnyCase) {
    write("caps.BMP", bmpBytes(BmpLayout{.pixels = twoByTwo24()}));
    write("caps.XBM", "#define c_width 8\n#define c_height 1\nstatic char c_bits[] = {\n0x01};\n");
    // The same bytes as caps.BMP, so its refusal comes from the missing extension and not from the
    // contents.
    write("noext", bmpBytes(BmpLayout{.pixels = twoByTwo24()}));
    const struct {
        const char* name;
        int bits;  // 0: null
    } cases[] = {{"caps.BMP", 24}, {"caps.XBM", 1}, {"noext", 0}, {"missing.bmp", 0}};
    for (const auto& c : cases) {
        std::string why;
        RSbitmapPtr bm(UIloadPixmapFile((dir_ / c.name).c_str(), &why));
        if (c.bits == 0) {
            EXPECT_FALSE(bm) << c.name;
            EXPECT_FALSE(why.empty()) << c.name;
        } else {
            ASSERT_TRUE(bm) << c.name << ": " << why;
            // The depth tells which reader ran: 24 for the bitmap reader, 1 for the XBM reader.
            EXPECT_EQ(RSbitmap_bits_per_pixel(bm.get()), c.bits) << c.name;
        }
    }
}

TEST_F(PixmapFilesTest, APipeOrAFolderNamedAsAPictureIsRefusedWithoutWaiting) {
    const std::string fifo = dir_ / "pipe.bmp";
    // A plain open of a pipe for reading waits until something opens it for writing, and nothing
    // here does. A loader that opened it that way would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ / "folder.xbm";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : {fifo, folder}) {
        std::string why;
        RSbitmapPtr bm(UIloadPixmapFile(name.c_str(), &why));
        EXPECT_FALSE(bm) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}



namespace {

// The caller checks for null and closes the file.
FILE* openBytes(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

}  // namespace

TEST_F(PixmapFilesTest, HeadersAreReadAndFilledAsTheyStand) {
    BmpLayout layout;
    layout.pixels = twoByTwo24();
    // Five bytes in front show that the header is read from the current position and not from the
    // start of the file.
    const std::string path = write("two.bmp", std::string(5, 'x') + bmpBytes(layout));
    FILE* fp = openBytes(path);
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fseek(fp, 5, SEEK_SET), 0);
    UIbmpFileHeader fh;
    int64_t at = -1;
    ASSERT_EQ(UIreadFileHeader(fp, &fh, &at), 1);
    // The position at which the header starts, not the one after reading it.
    EXPECT_EQ(at, 5);
    // 19778 is 0x4D42, the letters "BM" read as a little-endian number.
    EXPECT_EQ(fh.type, 19778);
    // 14 + 40, counted from the file header; the five leading bytes are not included.
    EXPECT_EQ(fh.bitsOffset, 54u);
    EXPECT_EQ(fh.size, 54u + 16u);
    // A file that ends inside the header.
    ASSERT_EQ(std::fseek(fp, -10, SEEK_END), 0);
    EXPECT_EQ(UIreadFileHeader(fp, &fh, &at), 0);
    std::fclose(fp);

    // The header of a block: image size and colour count filled in where they are 0.
    UIdib dib;
    dib.header.width = 3;
    dib.header.height = -5;
    dib.header.bitCount = 8;
    UIdibHeader info;
    ASSERT_EQ(UIgetDIBInfo(&dib, &info), 1);
    // A row of 3 one-byte pixels is padded to 4 bytes, and the negative height counts as 5 rows.
    EXPECT_EQ(info.sizeImage, 4u * 5u);
    EXPECT_EQ(info.clrUsed, 256u);
    // Values that are not 0 are passed on as they are, even a size of 99 where the computed one
    // would be 20.
    dib.header.clrUsed = 7;
    dib.header.sizeImage = 99;
    ASSERT_EQ(UIgetDIBInfo(&dib, &info), 1);
    EXPECT_EQ(info.clrUsed, 7u);
    EXPECT_EQ(info.sizeImage, 99u);
    EXPECT_EQ(UIgetDIBInfo(nullptr, &info), 0);
}

TEST_F(PixmapFilesTest, LargeReadsComeInPiecesAndFailWhenTheFileIsShort) {
    std::string bytes(70000, '\0');
    // Neighbouring bytes differ, so a byte lost or doubled where two pieces meet shows in the
    // comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string path = write("large.bin", bytes);
    // 32768 and 32769 lie at 2^15 and one past it. 70001 asks for one byte more than the file has
    // and gives 0, not the 70000 that could be read. A count of 0 gives 0 too, so a caller cannot
    // tell it from a short file by the result alone.
    const struct {
        int64_t count;
        int64_t expected;
    } cases[] = {{70000, 70000}, {32768, 32768}, {32769, 32769}, {0, 0}, {70001, 0}, {100000, 0}};
    for (const auto& c : cases) {
        FILE* fp = openBytes(path);
        ASSERT_NE(fp, nullptr);
        // At least one byte, so that data() points at real storage for the count of 0 as well.
        std::vector<char> buf(static_cast<size_t>(std::max<int64_t>(c.count, 1)), '\x55');
        EXPECT_EQ(UIreadLarge(fp, buf.data(), c.count), c.expected) << c.count;
        if (c.expected > 0) {
            EXPECT_EQ(std::memcmp(buf.data(), bytes.data(), static_cast<size_t>(c.expected)), 0) << c.count;
        }
        std::fclose(fp);
    }
}

TEST_F(PixmapFilesTest, BitmapsBecomeBlocksOfEveryDepthAndReadBackAlike) {
    // Top row: red, white; bottom row: black, blue.
    RSbitmap* bm = RSbitmap_create(2, -2, 24, nullptr);
    // The bitmap was made with a negative height, so its rows run from the top and row y of px can
    // be copied to row y of the bits.
    uint8_t* bits = RSbitmap_bits(bm);
    const int stride = RSbitmap_row_bytes(bm);
    const uint8_t px[2][2][3] = {{{0, 0, 255}, {255, 255, 255}}, {{0, 0, 0}, {255, 0, 0}}};
    // Only the 6 pixel bytes are copied, but each step is a whole stride, since stored rows can be
    // longer than their pixels.
    for (int y = 0; y < 2; ++y) std::memcpy(bits + y * stride, px[y], 6);
    RSpalette four{};
    four.count = 4;
    // Red first, unlike px above. 250 instead of 255 lets the result show that a colour was
    // matched to the nearest entry: pure red reads back as 0xfa0000.
    const uint8_t entries[4][3] = {{0, 0, 0}, {250, 0, 0}, {0, 0, 250}, {255, 255, 255}};
    std::memcpy(four.rgb, entries, sizeof entries);
    const struct {
        int bits;
        const RSpalette* palette;
        uint32_t top_left, top_right, bottom_right;  // read back, 0xRRGGBB
    } cases[] = {
        {0, nullptr, 0xff0000, 0xffffff, 0x0000ff},   // its own depth: 24
        {32, nullptr, 0xff0000, 0xffffff, 0x0000ff},
        {8, &four, 0xfa0000, 0xffffff, 0x0000fa},     // nearest entries of the palette
        {4, &four, 0xfa0000, 0xffffff, 0x0000fa},
        {1, nullptr, 0x000000, 0xffffff, 0x000000},   // a black and white ramp
    };
    for (const auto& c : cases) {
        // The second argument, 0, asks for an uncompressed block, and a depth of 0 keeps the
        // bitmap's own.
        std::unique_ptr<UIdib> dib = UIdibFromBitmap(bm, 0, c.bits, c.palette);
        ASSERT_NE(dib, nullptr) << c.bits;
        EXPECT_GT(dib->header.height, 0) << c.bits;  // rows bottom-up
        RSbitmapPtr back(UIbitmapFromDIB(*dib));
        ASSERT_NE(back, nullptr) << c.bits;
        // In the 1-bit case red and blue both read back as black, the nearer end of the ramp.
        EXPECT_EQ(pixmapPixel(back.get(), 0, 0), c.top_left) << c.bits;
        EXPECT_EQ(pixmapPixel(back.get(), 1, 0), c.top_right) << c.bits;
        EXPECT_EQ(pixmapPixel(back.get(), 1, 1), c.bottom_right) << c.bits;
        EXPECT_EQ(pixmapPixel(back.get(), 0, 1), 0u) << c.bits;
    }
    EXPECT_EQ(UIdibFromBitmap(bm, 1, 8, nullptr), nullptr);  // no compressed result
    // 16 bits is not among the depths this conversion writes, although a file of that depth can be
    // read.
    EXPECT_EQ(UIdibFromBitmap(bm, 0, 16, nullptr), nullptr);
    EXPECT_EQ(UIdibFromBitmap(nullptr, 0, 24, nullptr), nullptr);
    // All cases share this one bitmap through a raw pointer, so it is freed after the last of
    // them.
    RSbitmap_delete(bm);
}

}  // namespace
