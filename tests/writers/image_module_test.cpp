// The image reader and writer modules: pictures written in every format and read back (equal
// for the lossless formats, close for JPEG), the writer's refusals, failed writes reported as
// failures with the old file kept, and hostile files that fail with one report.
#include <gif_lib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/image/image_module.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

// A picture whose colours tell the row and column; with `few` only 16 colours (for GIF).
std::vector<unsigned char> modulePicture(int w, int h, bool few) {
    // Each pixel is four bytes in the order alpha, red, green, blue. The casts wrap past 255, so
    // at x = 39 the full palette gives red 312 - 256 = 56.
    std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = 255;
            // With `few`, red and green each take the four values 0, 60, 120 and 180 while blue
            // stays at 100, which makes 4 x 4 = 16 colours.
            p[1] =
                few ? static_cast<unsigned char>(60 * (x % 4)) : static_cast<unsigned char>(8 * x);
            p[2] =
                few ? static_cast<unsigned char>(60 * (y % 4)) : static_cast<unsigned char>(9 * y);
            p[3] = static_cast<unsigned char>(few ? 100 : 40 + 3 * x + 2 * y);
        }
    return px;
}

// Colour bytes only (alpha is not kept by every format).
std::vector<unsigned char> colours(const std::vector<unsigned char>& argb) {
    std::vector<unsigned char> out;
    // Steps over whole pixels and copies bytes i + 1 to i + 3, so the size of the input must be a
    // multiple of 4 and the result has three bytes for each pixel.
    for (size_t i = 0; i < argb.size(); i += 4) out.insert(out.end(), &argb[i + 1], &argb[i + 4]);
    return out;
}

// Holds one reader and one writer object for a test. The helpers set the inputs of an object and
// then call its update function directly, so the return value and the reports of that one call can
// be checked.
class ImageModules : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        // The definitions must be loaded before the two objects are made from them. The writer
        // starts with overwrite = 1, so tests that replace a file are not stopped by the question;
        // the overwrite test sets it to 0 itself.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_image_modules.v"}));
        reader = make("Keltrova.DVread_image ri { -update; };", "ri");
        writer = make("Keltrova.DVwrite_image wi { -update; overwrite = 1; };", "wi");
        ASSERT_FALSE(OMis_null_obj(reader));
        ASSERT_FALSE(OMis_null_obj(writer));
    }
    void TearDown() override {
        // The writer's own delete function runs first, while the base fixture is still set up.
        DVwrite_image_delete(writer, 0, 0);
        WritersTest::TearDown();
    }

    // Sets only the field, the name and the format. Other inputs, such as overwrite and depth,
    // keep what the test set last. Returns 1 for a written file and 0 for a refusal or failure.
    int write(OMobj_id field, const std::string& path, int format) {
        bind(writer, "in", field);
        setStr(writer, "filename", path);
        setInt(writer, "format", format);
        return DVwrite_image_update(writer, 0, 0);
    }
    // With format 0 the type is found from the file itself, and other values demand that type.
    // With flip 1 the rows come back in the order of the field that was written; flip 0 turns them
    // over.
    int read(const std::string& path, int format = 0, int flip = 1) {
        setStr(reader, "filename", path);
        setInt(reader, "format", format);
        setInt(reader, "flip", flip);
        return DVread_image_update(reader, 0, 0);
    }
    // Copies the pixels of the last read, four bytes each with alpha first, so call it only after
    // a read that returned 1.
    std::vector<unsigned char> readPixels() { return nodeBytes(sub(reader, "out"), 0); }

    OMobj_id reader = OMnull_obj;
    OMobj_id writer = OMnull_obj;
};

TEST_F(ImageModules, EveryFormatWritesAndReadsBack) {
    // Format 6 is left out because the writer refuses it, as the refusals test checks. The info
    // text carries the type name and the size, so it also shows that the reader recognised the
    // right type.
    const struct {
        int format;
        const char* file;
        const char* info;
        bool few;       // a picture of few colours (GIF holds 256)
        int tolerance;  // largest mean difference of a colour byte
        bool alpha;     // alpha comes back as written
    } cases[] = {
        {0, "p.x", "ZIVX 13x7", false, 0, true},    {1, "p.bmp", "BMP 13x7", false, 0, false},
        {2, "p.gif", "GIF 13x7", true, 0, false},   {3, "p.jpg", "JPEG 13x7", false, 4, false},
        {4, "p.ppm", "PBM 13x7", false, 0, false},  {5, "p.rgb", "SGI Image 13x7", false, 0, false},
        {7, "p.tif", "TIFF 13x7", false, 0, false}, {8, "p.png", "PNG 13x7", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<unsigned char> px = modulePicture(13, 7, c.few);
        // Byte 20 is the alpha of the sixth pixel of the first row. The other alphas are 255, so a
        // reader that filled in a constant would fail the check where alpha must survive.
        px[5 * 4] = 77;  // one alpha unlike the rest
        OMobj_id f = imageField("img", 13, 7, px);
        kt_test::Capture capture;
        ASSERT_EQ(write(f, dir / c.file, c.format), 1) << reports(capture);
        ASSERT_EQ(read(dir / c.file), 1) << reports(capture);
        EXPECT_EQ(capture.count(), 0u) << reports(capture);
        EXPECT_EQ(strVal(reader, "info"), c.info);
        const std::vector<unsigned char> got = readPixels();
        ASSERT_EQ(got.size(), px.size());
        if (c.tolerance == 0) {
            EXPECT_EQ(colours(got), colours(px));
        } else {
            // The sum is divided as whole numbers, so the fraction is dropped. For 13 x 7 pixels
            // there are 273 colour bytes, and a total of up to 1364 still gives 4 and passes,
            // while 1365 gives 5 and fails.
            long total = 0;
            const std::vector<unsigned char> a = colours(got), b = colours(px);
            for (size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
            EXPECT_LE(total / long(a.size()), c.tolerance);
        }
        if (c.alpha) {
            EXPECT_EQ(got[5 * 4], 77);
        }
        // The field is made anew under the same name in the next round, so this one is destroyed
        // first.
        OMdestroy_obj(f, 0);
    }
}

// Pixels in memory (a view's picture) through the same writers, the type by the name's suffix.
TEST_F(ImageModules, PixelsInMemoryAreWrittenByTheTypeOfTheSuffix) {
    // These codes are one higher than the writer module's format numbers: PNG is format 8 there
    // and code 9 here. Code 0 is left free to mean no known type.
    const struct {
        const char* file;
        int code;
        bool few;
        int tolerance;
    } cases[] = {{"m.x", 1, false, 0}, {"m.TIF", 8, false, 0}, {"m.jpeg", 4, false, 4},
                 {"m.gif", 3, true, 0}, {"m.png", 9, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file;
        // Passes the suffix without its dot. "m.TIF" gives "TIF", so the lookup has to accept
        // capitals too.
        ASSERT_EQ(DVimage_code_of_suffix(name.substr(name.find('.') + 1).c_str()), c.code);
        const std::vector<unsigned char> px = modulePicture(13, 7, c.few);
        kt_test::Capture capture;
        ASSERT_EQ(DVwrite_image_pixels((dir / c.file).c_str(), c.code, 13, 7, px.data(), 90), 1)
            << reports(capture);
        ASSERT_EQ(read(dir / c.file), 1) << reports(capture);
        // Only colours are compared, with the same rounded-down mean as above. For tolerance 0
        // that lets a total below 273 pass, so this check is looser than the byte comparison of
        // the module test.
        const std::vector<unsigned char> a = colours(readPixels()), b = colours(px);
        ASSERT_EQ(a.size(), b.size());
        long total = 0;
        for (size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
        EXPECT_LE(total / long(a.size()), c.tolerance);
    }
    EXPECT_EQ(DVimage_code_of_suffix("wrl"), 0);
    const std::vector<unsigned char> px = modulePicture(2, 2, false);
    kt_test::Capture capture;
    // Code 7 is the Sun raster type, which can be read but not written; the next call has a width
    // of 0. Each must return 0, and the two together must leave exactly two reports.
    EXPECT_EQ(DVwrite_image_pixels((dir / "s.imx").c_str(), 7, 2, 2, px.data(), 0), 0);
    EXPECT_EQ(DVwrite_image_pixels((dir / "s.png").c_str(), 9, 0, 2, px.data(), 0), 0);
    EXPECT_EQ(capture.count(), 2u) << reports(capture);
}

TEST_F(ImageModules, FlipTurnsTheRowsAndGreyBecomesColour) {
    std::vector<unsigned char> grey(6);
    // The values are 0, 40, 80 in the first row and 120, 160, 200 in the second, so each pixel
    // tells where it came from.
    for (int i = 0; i < 6; ++i) grey[size_t(i)] = static_cast<unsigned char>(40 * i);
    OMobj_id f = uniformField("grey", {3, 2}, 2, {0, 0, 2, 1});
    FLDset_node_data_ncomp(f, 1);
    FLDset_node_data_comp(f, 0, 1, "g", "");
    FLDset_node_data(f, 0, grey.data(), DTYPE_BYTE, 6, 0);
    ASSERT_EQ(write(f, dir / "g.png", 8), 1);
    ASSERT_EQ(read(dir / "g.png", 0, 0), 1);
    const std::vector<unsigned char> got = readPixels();
    // Six pixels of one byte each come back as six pixels of four bytes.
    ASSERT_EQ(got.size(), 24u);
    // Row 0 of the file (grey 0, 40, 80) is the field's last row with flip 0.
    for (int i = 0; i < 3; ++i) {
        // Pixel 3 + i is in the second row, and its red must be the first grey row; the next line
        // looks at blue in the first row, which must be 120, 160, 200. Testing two different
        // channels shows that the grey value was spread over the colours.
        EXPECT_EQ(got[size_t(4 * (3 + i) + 1)], 40 * i);
        EXPECT_EQ(got[size_t(4 * i + 3)], 40 * (3 + i));
    }
}

TEST_F(ImageModules, GifOfManyColoursIsWrittenInItsColours) {
    // All 1200 pixels differ in colour: red repeats after 32 columns, but blue has then moved by
    // 96. That is far more than the 256 entries a GIF colour table can have. The test asks for
    // success, the type and the size.
    OMobj_id f = imageField("img", 40, 30, modulePicture(40, 30, false));
    kt_test::Capture capture;
    ASSERT_EQ(write(f, dir / "many.gif", 2), 1) << reports(capture);
    ASSERT_EQ(read(dir / "many.gif"), 1) << reports(capture);
    EXPECT_EQ(strVal(reader, "info"), "GIF 40x30");
}

// What a format cannot hold, or a field no image is made of, is refused with one line, and
// the file that was there stays.
TEST_F(ImageModules, WriterRefusalsKeepTheOldFile) {
    // Both JPEG and GIF store the width in 16 bits, so 70000 is over their limit of 65535. A
    // height of 1 keeps the field small.
    OMobj_id wide = imageField("wide", 70000, 1, std::vector<unsigned char>(70000 * 4, 9));
    OMobj_id good = imageField("good", 4, 3, modulePicture(4, 3, false));
    OMobj_id flt = uniformField("flt", {2, 2}, 2, {0, 0, 1, 1});
    FLDset_node_data_ncomp(flt, 1);
    FLDset_node_data_comp(flt, 0, 1, "v", "");
    std::vector<float> fv(4, 1.0f);
    FLDset_node_data(flt, 0, fv.data(), DTYPE_FLOAT, 4, 0);
    OMobj_id rgb = uniformField("rgb", {2, 2}, 2, {0, 0, 1, 1});
    // One component of three values for each node: 4 nodes x 3 = 12 bytes. The data are bytes, so
    // the refusal comes from the vector length and not from the data type.
    FLDset_node_data_ncomp(rgb, 1);
    FLDset_node_data_comp(rgb, 0, 3, "c", "");
    std::vector<unsigned char> bv(12, 5);
    FLDset_node_data(rgb, 0, bv.data(), DTYPE_BYTE, 12, 0);
    const struct {
        const char* name;
        OMobj_id field;
        int format;
        const char* message;
    } cases[] = {
        {"JPEG too wide", wide, 3, "more than a JPEG file can hold"},
        {"GIF too wide", wide, 2, "more than a GIF file can hold"},
        {"Sun raster", good, 6, "Not written: file format is not supported."},
        {"format out of range", good, 9, "Not written: file format is not supported."},
        {"float values", flt, 8, "Sorry, can only write BYTE data currently; Invalid field data"},
        {"three bytes without id", rgb, 8, "veclen of scalar data must be 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "kept.img";
        // The file is written again for each case, so the check at the end cannot be met by what
        // an earlier round left there.
        kt_test::writeFile(path, "old picture");
        kt_test::Capture capture;
        EXPECT_EQ(write(c.field, path, c.format), 0);
        // An exact count catches a refusal that is reported twice, once by the format's writer and
        // again by the module.
        ASSERT_EQ(capture.count(), 1u) << reports(capture);
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << reports(capture);
        EXPECT_EQ(kt_test::readFile(path), "old picture");
    }
}

TEST_F(ImageModules, FailedWritesAreFailures) {
    OMobj_id f = imageField("img", 4, 3, modulePicture(4, 3, true));
    // The second path names an existing folder, so the target cannot be replaced by a file; the
    // first fails because its parent folder does not exist.
    const std::string folder = dir / "pictures.d";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // All formats the writer supports are tried, since each must turn a failed write into a return
    // of 0 with a single report.
    for (int format : {0, 1, 2, 3, 4, 5, 7, 8}) {
        for (const std::string& path : {dir / "no/such/folder/p.img", folder}) {
            SCOPED_TRACE(std::to_string(format) + " " + path);
            kt_test::Capture capture;
            EXPECT_EQ(write(f, path, format), 0);
            EXPECT_EQ(capture.count(), 1u) << reports(capture);
        }
    }
}

TEST_F(ImageModules, OverwriteIsAskedOnceForAnUnchangedWrite) {
    setInt(writer, "overwrite", 0);
    OMobj_id f = imageField("img", 4, 3, modulePicture(4, 3, false));
    const std::string path = dir / "asked.png";
    kt_test::writeFile(path, "old picture");
    // Answers "no" to every question from here on. A write that asks therefore returns 0, and one
    // that returns 1 over an existing file cannot have asked.
    ERRset_yesno_test_answer(0);
    kt_test::Capture capture;
    EXPECT_EQ(write(f, path, 8), 0);
    EXPECT_EQ(kt_test::readFile(path), "old picture");
    // The same write again is not asked about: it replaces the file.
    EXPECT_EQ(DVwrite_image_update(writer, 0, 0), 1);
    EXPECT_EQ(read(path), 1);
    // Another depth asks again.
    kt_test::writeFile(path, "old picture");
    // A changed input makes it a new write. The question comes back, the answer is "no", and the
    // old text must still be there.
    setInt(writer, "depth", 8);
    EXPECT_EQ(DVwrite_image_update(writer, 0, 0), 0);
    EXPECT_EQ(kt_test::readFile(path), "old picture");
    ERRset_yesno_test_answer(-1);
}

TEST_F(ImageModules, TypeByContentAndSelectedFormat) {
    OMobj_id f = imageField("img", 4, 3, modulePicture(4, 3, false));
    // The writer goes by the format number and not by the suffix, which leaves content and name in
    // disagreement for the reads below.
    ASSERT_EQ(write(f, dir / "picture.jpg", 8), 1);  // a PNG under a JPEG name
    EXPECT_EQ(read(dir / "picture.jpg"), 1);
    EXPECT_EQ(strVal(reader, "info"), "PNG 4x3");
    kt_test::Capture capture;
    // The reader numbers its types one higher than the writer, because 0 is taken by the automatic
    // choice: JPEG is 4 here and 3 in the writer.
    EXPECT_EQ(read(dir / "picture.jpg", 4), 0);
    EXPECT_NE(capture.text().find("format selected is 'JPEG', but file is of format 'PNG'"),
              std::string::npos)
        << reports(capture);
    // A format outside the types names none: only a file of no known type matches it.
    EXPECT_EQ(read(dir / "picture.jpg", 12), 0);
    EXPECT_NE(capture.text().find("format selected is '<unknown>', but file is of format 'PNG'"),
              std::string::npos)
        << reports(capture);
    const struct {
        std::string bytes;
        int code;
    } kinds[] = {{"12345", kDVimageUnknown},
                 {bytesOf({0x1f, 0x8b, 8, 0, 0, 0, 0, 0}), 13},
                 {bytesOf({'G', 'I', 'F', '8', '9', 'a', 0, 0}), 3},
                 {bytesOf({0x59, 0xa6, 0x6a, 0x95, 0, 0, 0, 0}), 7},
                 {"P3 1 1 2", 5}};
    // The name "kind.bin" gives no hint of a type, so each code must come from the first bytes of
    // the file.
    for (const auto& k : kinds) {
        kt_test::writeFile(dir / "kind.bin", k.bytes);
        EXPECT_EQ(DVread_image_file_type((dir / "kind.bin").c_str()), k.code) << k.code;
    }
    // These bytes match no signature, so the type has to come from the suffix, and the capital X
    // must count as well.
    kt_test::writeFile(dir / "odd.X", "abcdefghij");
    EXPECT_EQ(DVread_image_file_type((dir / "odd.X").c_str()), 1);
}

// A GIF whose pixels name a colour its colour table does not have: the image's own 4-colour
// table is dropped, leaving the screen's 2 colours.
std::string gifWithBadIndex() {
    GifColorType four[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The global table gets only the first two of the four colours. The library wants a power of
    // two as the colour count, which 2 and 4 both are.
    ColorMapObject* global = GifMakeMapObject(2, four);
    ColorMapObject* local = GifMakeMapObject(4, four);
    std::string bytes;
    int err = 0;
    // The encoder hands its output to the callback, which appends it to the string reached through
    // UserData. Returning n tells the library that all bytes were taken.
    GifFileType* gif = EGifOpen(
        &bytes,
        [](GifFileType* g, const GifByteType* b, int n) {
            static_cast<std::string*>(g->UserData)
                ->append(reinterpret_cast<const char*>(b), size_t(n));
            return n;
        },
        &err);
    EGifPutScreenDesc(gif, 2, 2, 1, 0, global);
    EGifPutImageDesc(gif, 0, 0, 2, 2, false, local);
    // Index 3 is valid while the 4-colour local table is in force, so the library encodes it as it
    // stands. It becomes a bad index only through the edit below.
    GifPixelType line[2] = {3, 3};
    EGifPutLine(gif, line, 2);
    EGifPutLine(gif, line, 2);
    // Closing writes the end of the stream, so the bytes may be edited only after this. The
    // library made its own copies of the two tables, which is why they are freed separately.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    // Header 6, screen 7, global table 6: the image descriptor's flags at 28, its table after.
    bytes[28] = 0;
    bytes.erase(29, 12);
    return bytes;
}

// A Sun raster file of 2 x 2 pixels of 8 bits and a colour map of 3 colours (red, green, blue);
// type 1 rows as given, type 2 byte-encoded.
std::string sunRaster(int type, std::vector<int> pixels) {
    auto be = [](uint32_t v) {
        return bytesOf({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
    };
    // Eight big-endian words make a header of 32 bytes. The colour map follows with all reds
    // first, then all greens, then all blues, 3 x 3 = 9 bytes.
    std::string s = be(0x59a66a95) + be(2) + be(2) + be(8) + be(0) + be(uint32_t(type)) + be(1) +
                    be(9) + bytesOf({255, 0, 0, 0, 255, 0, 0, 0, 255});
    // Pixel bytes are added unchanged, so for type 2 the caller supplies the runs already encoded.
    // A row of two 8-bit pixels has an even length and needs no padding.
    for (int p : pixels) s += static_cast<char>(p);
    return s;
}

TEST_F(ImageModules, SunRasterFilesAreRead) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"plain", sunRaster(1, {0, 1, 2, 2})},
        {"byte-encoded", sunRaster(2, {0, 1, 0x80, 1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt_test::writeFile(dir / "s.im", c.bytes);
        kt_test::Capture capture;
        ASSERT_EQ(read(dir / "s.im"), 1) << reports(capture);
        EXPECT_EQ(strVal(reader, "info"), "Sun Raster 2x2");
        EXPECT_EQ(colours(readPixels()),
                  std::vector<unsigned char>({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255}));
    }
}

TEST_F(ImageModules, HostileFilesFailWithOneReport) {
    OMobj_id f = imageField("img", 20, 10, modulePicture(20, 10, true));
    std::vector<std::pair<std::string, std::string>> files;
    const std::pair<const char*, int> written[] = {{"t.png", 8}, {"t.jpg", 3}, {"t.gif", 2},
                                                   {"t.tif", 7}, {"t.bmp", 1}, {"t.ppm", 4},
                                                   {"t.rgb", 5}};
    for (const auto& [name, format] : written) {
        ASSERT_EQ(write(f, dir / name, format), 1);
        const std::string whole = kt_test::readFile(dir / name);
        // Half of a valid file keeps its signature, so the reader picks the right decoder and the
        // failure has to come from inside it.
        files.emplace_back(std::string("cut ") + name, whole.substr(0, whole.size() / 2));
    }
    // Sizes far beyond memory, in files of a few bytes.
    files.emplace_back("huge GIF",
                       bytesOf({'G',  'I',  'F',  '8',  '9', 'a', 0xff, 0xff, 0xff, 0xff, 0x80, 0,
                                0,    0,    0,    0,    255, 255, 255,  0x2c, 0,    0,    0,    0,
                                0xff, 0xff, 0xff, 0xff, 0,   2,   2,    0x4c, 0x01, 0,    0x3b}));
    files.emplace_back("huge PPM", "P6 100000 100000 255\n\x01\x02\x03");
    files.emplace_back(
        "huge TIFF",
        bytesOf({'I',  'I',  42,   0, 8, 0, 0, 0, 2, 0, 0, 1,    4,    0,    1,    0, 0, 0, 0xff,
                 0xff, 0xff, 0x7f, 1, 1, 4, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}));
    files.emplace_back("GIF with a bad colour index", gifWithBadIndex());
    // The map has colours 0 to 2, so the last pixel, 3, lies just beyond it.
    files.emplace_back("Sun raster pixel beyond its colours", sunRaster(1, {0, 1, 2, 3}));
    // The run has its count but the value byte is missing.
    files.emplace_back("Sun raster cut inside its runs", sunRaster(2, {0x80, 40}));
    // One pixel and a run of 5 + 1 = 6 make 7, while the picture has only 4.
    files.emplace_back("Sun raster run past its last pixel", sunRaster(2, {0, 0x80, 5, 1}));
    // The first four bytes fill the picture exactly, and a further run follows. Data left over
    // must fail as well.
    files.emplace_back("Sun raster runs after its last pixel", sunRaster(2, {0, 1, 2, 2, 0x80, 3, 1}));
    {
        // One-bit pixels over a map of one colour.
        std::string one_bit = sunRaster(1, {0x40, 0, 0x80, 0});
        // The words are big-endian, so bytes 15 and 31 are the low bytes of the depth and of the
        // map length. Erasing 6 bytes from 35 leaves one colour of the map. The row byte 0x40
        // holds the bits 0 and 1, and index 1 has no colour.
        one_bit[15] = 1;                               // depth 1
        one_bit[31] = 3;                               // a map of three bytes
        one_bit.erase(32 + 3, 6);
        files.emplace_back("Sun raster of one bit and one colour", one_bit);
    }
    // 12 bytes and 500 zeros fill the 512-byte header; the 32 bytes after it are the row tables.
    // The explicit length is needed because the literal contains zero bytes, at which the string
    // would otherwise end.
    files.emplace_back("SGI rows beyond the file",
                       bytesOf({0x01, 0xda, 1, 1, 0, 2, 0, 4, 0, 4, 0, 1}) +
                           std::string(500, '\0') +
                           std::string("\x7f\xff\xff\xf0\0\0\0\x10\x7f\xff\xff\xf0\0\0\0\x10"
                                       "\x7f\xff\xff\xf0\0\0\0\x10\x7f\xff\xff\xf0\0\0\0\x10",
                                       32));
    files.emplace_back("JPEG signature only", bytesOf({0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F'}));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // One neutral name serves for all files, so the suffix cannot help the reader to the type.
        const std::string path = dir / "hostile.img";
        kt_test::writeFile(path, bytes);
        kt_test::Capture capture;
        EXPECT_EQ(read(path), 0);
        EXPECT_EQ(capture.count(), 1u) << reports(capture);
    }
}

TEST_F(ImageModules, UnreadableNamesAreReported) {
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does so
    // here, so a reader that simply opened the name would hang the test.
    const std::string fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir / "missing.png", dir.path()}) {
        SCOPED_TRACE(path);
        kt_test::Capture capture;
        EXPECT_EQ(read(path), 0);
        ASSERT_EQ(capture.count(), 1u) << reports(capture);
        EXPECT_NE(capture.text().find("Cannot open file: " + path), std::string::npos)
            << reports(capture);
    }
}



// A width x height PNG of one colour with a white frame, written row by row, so that the test
// never holds the picture: a few hundred kilobytes on the disc for a picture of many megabytes.
bool writePlainPng(const std::string& path, int width, int height) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    // libpng reports an error by jumping back to this point with a value other than 0, which leads
    // to the else branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<unsigned char> row(size_t(width) * 3), edge(size_t(width) * 3, 255);
        for (int x = 0; x < width; ++x) {
            row[3 * size_t(x)] = 20;
            row[3 * size_t(x) + 1] = 90;
            row[3 * size_t(x) + 2] = 200;
        }
        // Whitens the first pixel of the inner rows. The top and bottom rows come from `edge`, so
        // the second pixel is white in row 0 and coloured in row 1.
        row[0] = row[1] = row[2] = 255;
        for (int y = 0; y < height; ++y)
            png_write_row(png, y == 0 || y == height - 1 ? edge.data() : row.data());
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed first, whatever `ok` says, and an error while the last buffered bytes are
    // written counts as a failure.
    return std::fclose(fp) == 0 && ok;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives this peak in kilobytes, the same unit as VmRSS below, so the two can be
    // subtracted.
    return u.ru_maxrss;
}

long currentRssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A large picture of a small file is decoded once, into the field's own pixel array: reading
// it takes little more memory than the picture itself (measured in a child process, whose peak
// is set back to what it holds before the read), and the rows stand where they belong.
TEST_F(ImageModules, ALargePngIsDecodedStraightIntoTheField) {
    constexpr int kWidth = 6000, kHeight = 6000;
    // 6000 x 6000 x 4 / 1024 = 140625 KiB, the size of the decoded pixels.
    const long picture_kb = long(kWidth) * kHeight * 4 / 1024;
    const std::string path = dir / "large.png";
    ASSERT_TRUE(writePlainPng(path, kWidth, kHeight));
    ASSERT_LT(std::filesystem::file_size(path), 2u << 20) << "a mostly constant picture compresses well";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The peak starts again from what the process holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Must be taken before the read, so that the difference covers only what the read adds.
        const long before = currentRssKb();
        long answer[4] = {-1, 0, 0, 0};
        if (read(path, 0, 1) == 1) {
            // The peak is taken before nodeBytes, which returns a second copy of the whole picture
            // and would spoil the measurement. The first answer stays at -1 if the read failed.
            answer[0] = peakRssKb() - before;
            const std::vector<unsigned char> px = nodeBytes(sub(reader, "out"), 0);
            answer[1] = long(px.size() == size_t(kWidth) * kHeight * 4);
            // Skips one row of 6000 x 4 bytes and one pixel of 4, then takes byte 3 of the next
            // pixel, its blue.
            answer[2] = px.size() > 4 ? long(px[size_t(kWidth) * 4 * 1 + 7]) : -1;  // row 1: blue
            answer[3] = px.size() > 4 ? long(px[7]) : -1;                           // row 0: white
        }
        (void)!::write(fds[1], answer, sizeof answer);
        ::_exit(0);
    }
    ::close(fds[1]);
    long answer[4] = {-1, 0, 0, 0};
    // The parent has closed its writing end, so if the child dies early this returns 0 instead of
    // waiting. The leading colons choose the system call over the fixture's own read.
    const bool got = ::read(fds[0], answer, sizeof answer) == ssize_t(sizeof answer);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(got);
    ASSERT_GE(answer[0], 0) << "the picture was not read";
    EXPECT_EQ(answer[1], 1);
    EXPECT_EQ(answer[2], 200);
    EXPECT_EQ(answer[3], 255);
    // The limit is 168750 KiB, the picture and a fifth more. A second full copy during decoding
    // would need about 281250 KiB and fail.
    EXPECT_LE(answer[0], picture_kb * 12 / 10)
        << "reading a picture of " << picture_kb << " KiB took " << answer[0] << " KiB more";
}

}  // namespace
