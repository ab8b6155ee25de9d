// ZIV image files: the writer module's bytes, the image reader's decoding and its refusals, and
// pictures that go out through the writer and come back through the reader module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/temp_folder.h"
#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/writers/writer_dispatch.h"
#include "tests/writers/writers_test_util.h"

using namespace kt_writers_test;

namespace {

// Pixels whose every byte tells where it is: alpha 1 + node % 200, then node, row, column.
std::vector<unsigned char> pattern(int64_t w, int64_t h) {
    std::vector<unsigned char> px(static_cast<size_t>(w * h * 4));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            int64_t n = y * w + x;
            unsigned char* p = &px[static_cast<size_t>(n * 4)];
            p[0] = static_cast<unsigned char>(1 + n % 200);
            p[1] = static_cast<unsigned char>(n);
            p[2] = static_cast<unsigned char>(y);
            p[3] = static_cast<unsigned char>(x);
        }
    return px;
}

// The same picture with its rows in the opposite order.
std::vector<unsigned char> upsideDown(const std::vector<unsigned char>& px, int64_t w, int64_t h) {
    std::vector<unsigned char> out;
    for (int64_t y = h - 1; y >= 0; --y)
        out.insert(out.end(), px.begin() + y * w * 4, px.begin() + (y + 1) * w * 4);
    return out;
}

std::string le32(uint32_t v) {
    return bytesOf({static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff),
                    static_cast<int>((v >> 16) & 0xff), static_cast<int>(v >> 24)});
}

class ImageFiles : public WritersTest {
  protected:
    // Writes the field with KTwrite_image into a new file → (result, file content).
    std::pair<int, std::string> writeImage(OMobj_id field, const std::string& name = "out.x") {
        std::string path = dir / name;
        FILE* fp = std::fopen(path.c_str(), "wb");
        int r = KTwrite_image(fp, field);
        std::fclose(fp);
        return {r, kt_test::readFile(path)};
    }

    // An image reader module reading the file: its "done" or "err_no" and its output field.
    OMobj_id readImage(const std::string& path, int flip) {
        OMobj_id rd = make(
            "Keltrova.KTimageReader rd { module = \"builtin\"; data_type = \"image\"; "
            "flip = " +
                std::to_string(flip) +
                "; done = -100; err_no = -100; "
                "filename = \"" +
                path + "\"; };",
            "rd");
        EXPECT_FALSE(OMis_null_obj(rd));
        OMrun_pending_notifies();
        return rd;
    }
};

TEST_F(ImageFiles, WriterEmitsLittleEndianSizesThenThePixels) {
    std::vector<unsigned char> px = pattern(640, 480);
    OMobj_id f = imageField("img", 640, 480, px);
    auto [r, bytes] = writeImage(f);
    ASSERT_EQ(r, 1);
    ASSERT_EQ(bytes.size(), 8u + 640 * 480 * 4);
    EXPECT_EQ(bytes.substr(0, 8), bytesOf({0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0}));
    EXPECT_EQ(bytes.substr(8), std::string(px.begin(), px.end()));
}

// Alpha 0 everywhere means "no alpha": written, and left in the field, as opaque. One non-zero
// alpha byte anywhere keeps them all.
TEST_F(ImageFiles, AlphaIsRepairedOnlyWhenEveryAlphaIsZero) {
    struct Case {
        const char* what;
        std::vector<unsigned char> in, expected;
    } cases[] = {
        {"all zero",
         {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9},
         {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9}},
        {"last non-zero",
         {0, 1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9},
         {0, 1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9}},
        {"first non-zero",
         {1, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9},
         {1, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id f = imageField("img", 3, 1, c.in);
        auto [r, bytes] = writeImage(f);
        ASSERT_EQ(r, 1);
        EXPECT_EQ(bytes.substr(8), std::string(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(nodeBytes(f, 0), c.expected) << "the field holds what was written";
    }
}

// Each refused field names the first failed check, and nothing reaches the file.
TEST_F(ImageFiles, WriterRefusesFieldsThatAreNoByteColourImage) {
    struct Case {
        const char* message;
        void (*spoil)(OMobj_id f);
    } cases[] = {
        {"ndim must equal 2",
         [](OMobj_id f) {
             FLDset_ndim(f, 3);
             const int64_t d[3] = {2, 2, 1};
             FLDset_dims(f, d);
         }},
        {"nspace must equal 2", [](OMobj_id f) { FLDset_nspace(f, 3); }},
        {"ncomp of node data must be 1",
         [](OMobj_id f) {
             FLDset_node_data_ncomp(f, 2);
             FLDset_node_data_comp(f, 1, 1, "", "");
         }},
        {"id of node data must be RGB", [](OMobj_id f) { FLDset_node_data_id(f, 0, 667); }},
        {"veclen of node data must be 4",
         [](OMobj_id f) {
             FLDset_node_data_comp(f, 0, 3, "", "");
             std::vector<unsigned char> v(12, 1);
             FLDset_node_data(f, 0, v.data(), DTYPE_BYTE, 12, 0);
         }},
        {"node data must be type byte",
         [](OMobj_id f) {
             std::vector<float> v(16, 1.0f);
             FLDset_node_data(f, 0, v.data(), DTYPE_FLOAT, 16, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v"}));
        OMobj_id f = imageField("img", 2, 2, std::vector<unsigned char>(16, 7));
        c.spoil(f);
        kt_test::Capture cap;
        auto [r, bytes] = writeImage(f);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(bytes, "");
        ASSERT_EQ(cap.count(), 1u) << reports(cap);
        EXPECT_EQ(cap.records()[0].routine, "KTwrite_image");
        EXPECT_EQ(cap.records()[0].text, c.message);
    }
}

// The reader keeps 16 bits of each size: a wider picture would come back as another one.
TEST_F(ImageFiles, WriterRefusesSidesTheReaderCannotHold) {
    OMobj_id f = uniformField("wide", {65536, 1}, 2, {0, 0, 65535, 0});
    FLDset_node_data_ncomp(f, 1);
    FLDset_node_data_comp(f, 0, 4, "", "");
    FLDset_node_data_id(f, 0, FLD_ID_BYTE_COLORS);
    std::vector<unsigned char> px(65536 * 4, 9);
    FLDset_node_data(f, 0, px.data(), DTYPE_BYTE, static_cast<int64_t>(px.size()), 0);
    kt_test::Capture cap;
    auto [r, bytes] = writeImage(f);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(bytes, "");
    EXPECT_NE(cap.text().find("too large"), std::string::npos) << reports(cap);

    EXPECT_EQ(KTwrite_image(nullptr, f), 0);
    EXPECT_NE(cap.text().find("Could not open image file"), std::string::npos);
}

// Both byte orders of the sizes give the same field; the little-endian reading applies only
// when the big-endian halves are both zero.
TEST_F(ImageFiles, ReaderDecodesEitherByteOrder) {
    struct Case {
        const char* what;
        std::string header;
        int64_t width, height;
    } cases[] = {
        {"big-endian 640 x 480", bytesOf({0, 0, 0x02, 0x80, 0, 0, 0x01, 0xE0}), 640, 480},
        {"little-endian 640 x 480", bytesOf({0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0}), 640, 480},
        {"big-endian 65536 x 0", bytesOf({0, 0x01, 0, 0, 0, 0, 0, 0}), 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "in.x";
        std::vector<unsigned char> px = pattern(c.width, c.height);
        kt_test::writeFile(path, c.header + std::string(px.begin(), px.end()));
        OMobj_id rd = readImage(path, 1);
        ASSERT_EQ(intVal(rd, "done"), 2);
        OMobj_id out = sub(rd, "out");
        int64_t* dims = nullptr;
        int nd = 0;
        ASSERT_EQ(FLDget_dims(out, &dims, &nd), 1);
        EXPECT_EQ(nd, 2);
        EXPECT_EQ(dims[0], c.width);
        EXPECT_EQ(dims[1], c.height);
        ARRfree(dims);
        EXPECT_EQ(nodeBytes(out, 0), px);
        OMuser_destroy_obj(rd);
    }
}

TEST_F(ImageFiles, WrittenImageReadsBackUnchangedWithFlipAndUpsideDownWithout) {
    std::vector<unsigned char> px = pattern(5, 3);
    OMobj_id f = imageField("img", 5, 3, px);
    OMobj_id wr =
        make("Keltrova.KTwriter_templ wr { module = \"builtin\"; data_type = \"image\"; };", "wr");
    ASSERT_TRUE(bind(wr, "in", f));
    std::string path = dir / "pic.x";
    setStr(wr, "filename", path);
    OMrun_pending_notifies();
    ASSERT_EQ(intVal(wr, "done"), 1);

    for (int flip : {1, 0}) {
        SCOPED_TRACE(flip);
        OMobj_id rd = readImage(path, flip);
        ASSERT_EQ(intVal(rd, "done"), 2);
        OMobj_id out = sub(rd, "out");
        EXPECT_EQ(nodeBytes(out, 0), flip ? px : upsideDown(px, 5, 3));
        int grid = -1, nspace = 0, veclen = 0, id = 0;
        EXPECT_EQ(FLDget_grid_type(out, &grid), 1);
        EXPECT_EQ(grid, FLD_GRID_UNIF);
        EXPECT_EQ(FLDget_nspace(out, &nspace), 1);
        EXPECT_EQ(nspace, 2);
        EXPECT_EQ(FLDget_node_data_veclen(out, 0, &veclen), 1);
        EXPECT_EQ(veclen, 4);
        EXPECT_EQ(FLDget_node_data_id(out, 0, &id), 1);
        EXPECT_EQ(id, FLD_ID_BYTE_COLORS);
        float* pts = nullptr;
        int64_t n = 0;
        ASSERT_EQ(FLDget_points(out, &pts, &n, OM_GET_ARRAY_RD), 1);
        EXPECT_EQ(std::vector<float>(pts, pts + n), (std::vector<float>{0, 0, 4, 2}));
        ARRfree(pts);
        OMuser_destroy_obj(rd);
    }
}

// A file without even one row of what its header announces, or without half of its pixels, is
// refused before anything is allocated for it, and the failure reaches "err_no" instead of
// passing for a picture.
TEST_F(ImageFiles, ReaderRefusesShortAndHostileFiles) {
    const std::string row = std::string(4 * 4, '\x11');
    struct Case {
        const char* what;
        std::string content;
        std::string message;  // the report's text, after the file name where it names one
    } cases[] = {
        {"empty", "", "error reading image header\n"},
        {"five bytes", bytesOf({0, 0, 0, 4}) + "x", "error reading image header\n"},
        {"ends in row 0", le32(4) + le32(5) + row.substr(0, 15),
         ": 15 bytes of pixels, not one row of a 4 x 5 image"},
        {"65535 x 65535 in a small file", bytesOf({0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}) + row,
         ": 16 bytes of pixels, not one row of a 65535 x 65535 image"},
        {"a PNG file", bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) + row,
         ": 16 bytes of pixels, not one row of a 20039 x 6666 image"},
        // Rows enough for a start, but a header asking for far more than the file could fill.
        {"two of five rows", le32(4) + le32(5) + row + row,
         ": 32 bytes of pixels, less than half of the 80 of a 4 x 5 image"},
        {"20000 x 20000 in 80 kB", le32(20000) + le32(20000) + std::string(80000, '\x22'),
         ": 80000 bytes of pixels, less than half of the 1600000000 of a 20000 x 20000 image"},
        {"65535 x 65535 with one row", bytesOf({0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}) +
                                           std::string(65535 * 4, '\x33'),
         ": 262140 bytes of pixels, less than half of the 17179344900 of a 65535 x 65535 image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "bad.x";
        kt_test::writeFile(path, c.content);
        int64_t live = ARRtest_live_blocks();
        kt_test::Capture cap;
        OMobj_id rd = readImage(path, 0);
        EXPECT_EQ(intVal(rd, "err_no"), -2);
        EXPECT_EQ(intVal(rd, "done"), -100);
        ASSERT_EQ(cap.count(), 1u) << reports(cap);
        EXPECT_EQ(cap.records()[0].routine, "KTread_image");
        const std::string want =
            c.message[0] == ':' ? "Could not read entire image " + path + c.message : c.message;
        EXPECT_EQ(cap.records()[0].text, want);
        int64_t nnodes = 0;
        FLDget_nnodes(sub(rd, "out"), &nnodes);
        EXPECT_EQ(nnodes, 0) << "nothing was built";
        OMuser_destroy_obj(rd);
        EXPECT_LE(ARRtest_live_blocks(), live);
    }
}

// A file that ends inside its pixels is read as far as it goes: the rows read (and the bytes of
// the cut row) are kept, the rest is zero, also where the reader held a picture of the same
// size before, and a warning names the file and the rows read. The load counts as done.
TEST_F(ImageFiles, ReaderKeepsTheRowsOfAFileCutShort) {
    const int64_t w = 4, h = 5;
    const std::vector<unsigned char> px = pattern(w, h);
    const std::string full = dir / "full.x", cut = dir / "cut.x";
    const std::string pixels(px.begin(), px.end());
    kt_test::writeFile(full, le32(w) + le32(h) + pixels);
    // Three rows and five bytes of the fourth.
    const size_t kept = 3 * w * 4 + 5;
    kt_test::writeFile(cut, le32(w) + le32(h) + pixels.substr(0, kept));
    std::vector<unsigned char> want(px.size(), 0);
    std::copy(px.begin(), px.begin() + kept, want.begin());

    for (int flip : {1, 0}) {
        SCOPED_TRACE(flip);
        OMobj_id rd = readImage(full, flip);
        ASSERT_EQ(intVal(rd, "done"), 2);
        kt_test::Capture cap;
        setStr(rd, "filename", cut);
        OMrun_pending_notifies();
        EXPECT_EQ(intVal(rd, "err_no"), -100);
        EXPECT_EQ(intVal(rd, "done"), 2);
        EXPECT_EQ(nodeBytes(sub(rd, "out"), 0), flip ? want : upsideDown(want, w, h));
        ASSERT_EQ(cap.count(), 1u) << reports(cap);
        EXPECT_EQ(cap.records()[0].routine, "KTread_image");
        EXPECT_EQ(cap.records()[0].flags, ERR_WARNING);
        EXPECT_EQ(cap.records()[0].text,
                  "Could not read entire image " + cut + ": 3 of 5 rows read, the rest is zero");
        OMuser_destroy_obj(rd);
    }
}

TEST_F(ImageFiles, ReaderProgressAndStop) {
    std::string path = dir / "in.x";
    std::vector<unsigned char> px = pattern(2, 11);
    kt_test::writeFile(path, le32(2) + le32(11) + std::string(px.begin(), px.end()));

    // Eleven rows: one report every tenth of the way (0, 10, ... 100), between the reader
    // framework's 5 and 50 before and its 100 after.
    OMstatus_record_start();
    OMobj_id rd = readImage(path, 1);
    std::vector<OMstatus_record> rec = OMstatus_record_stop();
    EXPECT_EQ(intVal(rd, "done"), 2);
    std::vector<int> percents;
    for (const auto& r : rec) percents.push_back(r.percent);
    EXPECT_EQ(percents, (std::vector<int>{5, 50, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
    OMuser_destroy_obj(rd);

    // A stop at the first row: the image is not read, and the module says so.
    kt_test::Capture cap;
    OMstatus_test_stop_at(3);
    rd = readImage(path, 1);
    EXPECT_EQ(intVal(rd, "err_no"), -2);
    EXPECT_NE(cap.text().find("Image was not read"), std::string::npos) << reports(cap);
    OMuser_destroy_obj(rd);

    // A single row has no progress step at all.
    px = pattern(3, 1);
    kt_test::writeFile(path, le32(3) + le32(1) + std::string(px.begin(), px.end()));
    OMstatus_record_start();
    rd = readImage(path, 1);
    rec = OMstatus_record_stop();
    EXPECT_EQ(intVal(rd, "done"), 2);
    EXPECT_EQ(nodeBytes(sub(rd, "out"), 0), px);
    percents.clear();
    for (const auto& r : rec) percents.push_back(r.percent);
    EXPECT_EQ(percents, (std::vector<int>{5, 50, 100}));
}

// ---- the writer module ----

class WriterModule : public ImageFiles {
  protected:
    void SetUp() override {
        ImageFiles::SetUp();
        px = pattern(3, 2);
        field = imageField("img", 3, 2, px);
        wr = make(
            "Keltrova.KTwriter_templ wr { module = \"builtin\"; data_type = \"image\"; "
            "done = 0; err_no = 0; };",
            "wr");
        ASSERT_TRUE(bind(wr, "in", field));
    }
    void TearDown() override {
        std::filesystem::remove(kt::os::userTempRoot() + "/.y" + pidHex());
        ImageFiles::TearDown();
    }
    static std::string pidHex() {
        char pid[32];
        std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
        return pid;
    }
    std::string expectedFile() const {
        return bytesOf({3, 0, 0, 0, 2, 0, 0, 0}) + std::string(px.begin(), px.end());
    }
    std::vector<unsigned char> px;
    OMobj_id field = OMnull_obj, wr = OMnull_obj;
};

TEST_F(WriterModule, WritesOnlyWhenTheFileNameChanges) {
    // A file that is there is written anew, none of its old content left behind.
    std::string path = dir / "a.x";
    kt_test::writeFile(path, std::string(100, 'o'));
    setStr(wr, "filename", path);
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(wr, "done"), 1);
    EXPECT_EQ(kt_test::readFile(path), expectedFile());

    // A new picture on "in" without a new name writes nothing.
    std::filesystem::remove(path);
    std::vector<unsigned char> other(px.size(), 0x42);
    FLDset_node_data(field, 0, other.data(), DTYPE_BYTE, static_cast<int64_t>(other.size()), 0);
    OMrun_pending_notifies();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(KTwriter_update(wr, OM_EVENT_VALUE, OMget_cur_seq(wr) + 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    std::string second = dir / "b.x";
    setStr(wr, "filename", second);
    OMrun_pending_notifies();
    EXPECT_EQ(kt_test::readFile(second).substr(8), std::string(other.begin(), other.end()));
}

// Failures reach "err_no"; none of them passes for a written file. A name that is no regular
// file is refused at once, without waiting on a pipe or writing to a device.
TEST_F(WriterModule, FailuresGoToErrNo) {
    // A pipe with a reader, so that a writer that opened it would not wait but write.
    const std::string fifo = dir / "pipe.x";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo_reader, 0);
    const std::string no_regular = "it is not a regular file (a device, pipe or socket)";
    struct Case {
        const char* what;
        const char* module;
        const char* data_type;
        std::string file;
        int err_no;
        bool exists_after;
        std::string why;  // the reason told for a builtin file that cannot be written
    } cases[] = {
        {"folder missing", "builtin", "image", dir / "no/such/dir/a.x", -1, false,
         "No such file or directory"},
        {"no module", nullptr, "image", dir / "m.x", -1, false, ""},
        {"type in another case", "builtin", "Image", dir / "t.x", -3, false, ""},
        {"a pipe", "builtin", "image", fifo, -1, true, no_regular},
        {"a device", "builtin", "image", "/dev/null", -1, true, no_regular},
        {"a folder", "builtin", "image", dir.path(), -1, true, "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setInt(wr, "err_no", 0);
        setInt(wr, "done", 0);
        if (c.module)
            setStr(wr, "module", c.module);
        else
            OMset_obj_val(sub(wr, "module"), OMnull_obj, 0);
        setStr(wr, "data_type", c.data_type);
        kt_test::Capture cap;
        setStr(wr, "filename", c.file);
        OMrun_pending_notifies();
        EXPECT_EQ(intVal(wr, "err_no"), c.err_no) << reports(cap);
        EXPECT_EQ(intVal(wr, "done"), 0);
        EXPECT_EQ(std::filesystem::exists(c.file), c.exists_after);
        if (std::string(c.data_type) == "Image") {
            EXPECT_NE(reports(cap).find("KTwriter_update: no supported type: Image: \"" + c.file +
                                        "\" is not written\n"),
                      std::string::npos)
                << reports(cap);
        }
        if (!c.why.empty()) {
            EXPECT_EQ(reports(cap),
                      "KTwriter_update: cannot write \"" + c.file + "\": " + c.why + "\n");
        }
    }
    char byte;
    EXPECT_LE(::read(fifo_reader, &byte, 1), 0) << "the image went into the pipe";
    ::close(fifo_reader);
}

TEST_F(WriterModule, RefusedFieldIsAWriteError) {
    FLDset_node_data_id(field, 0, 667);
    kt_test::Capture cap;
    setStr(wr, "filename", dir / "r.x");
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(wr, "err_no"), -3);
    EXPECT_EQ(intVal(wr, "done"), 0);
    EXPECT_NE(cap.text().find("id of node data must be RGB"), std::string::npos);
}

TEST_F(WriterModule, ExternalWriterGetsTheImageOnItsInput) {
    std::string gz = dir / "pic.x.gz";
    setStr(wr, "module", "external");
    setStr(wr, "executable", "gzip -c > " + gz);
    setStr(wr, "filename", gz);
    OMrun_pending_notifies();
    ASSERT_EQ(intVal(wr, "done"), 1);
    kt::os::ProcessOptions opts;
    opts.stdoutFile = dir / "plain";
    ASSERT_EQ(kt::os::runAndWait({"gzip", "-dc", gz}, opts), 0);
    EXPECT_EQ(kt_test::readFile(dir / "plain"), expectedFile());

    // A converter that fails is a failed write.
    kt_test::Capture cap;
    setStr(wr, "executable", "false");
    setStr(wr, "filename", dir / "other.x.gz");
    OMrun_pending_notifies();
    EXPECT_EQ(intVal(wr, "err_no"), -3);
    EXPECT_NE(cap.text().find("the converter did not succeed"), std::string::npos);
}

}  // namespace
