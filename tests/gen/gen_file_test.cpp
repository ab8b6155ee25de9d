// File-access objects: the file object's stream, the offset objects and their chains, and the
// value and array readers of text, native binary and XDR files, with hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err_capture.h"
#include "platform/file/xdr.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_register.h"
#include "src/gen/gen_xdr.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

// Gives each test a fresh object manager with the file definitions loaded and a temporary
// directory. A test writes bytes to a file, builds objects with V text through parse, and pulls
// values from them. F is the file object that the others refer to, and loops delete it by name so
// that the next case can create it again.
class GenFile : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTgen_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"vis_gen_file.v"}));
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMrun_pending_notifies();
        OMtest_reset();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = dir_ / name;
        kt_test::writeFile(p, bytes);
        return p;
    }
    // The pending notifications run before returning, so a file object has reacted to its name by
    // the time a test pulls a value. A failed ASSERT here leaves only this helper; the calling
    // test carries on.
    void parse(const std::string& text) {
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        OMrun_pending_notifies();
    }
    // A file object F on the bytes given.
    void open(const std::string& bytes) {
        parse("GMOD.file_obj F { name = \"" + write("data", bytes) + "\"; };");
    }
    OMobj_id obj(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // The value starts at -1, which no found offset can equal. The status goes back separately
    // because the tests tell 1 (delivered), 0 (nothing to deliver) and -1 (failed with a message)
    // apart.
    int64_t offset_of(const char* path, int* status) {
        int64_t v = -1;
        *status = OMget_long_val(obj(path), &v);
        return v;
    }
    // The whole array of a value object as doubles (growing mode).
    int read_array(const char* path, int want, std::vector<double>* out) {
        // type goes in as the requested type and is read again after the call, since a request of
        // 13 comes back as the type of the file. The null array and the zero nd leave the size to
        // the reader.
        int type = want, nd = 0;
        int64_t dims[8] = {};
        void* a = nullptr;
        const int st = file_get_array(obj(path), &type, &a, &nd, dims, 0);
        out->clear();
        if (st == 1) {
            out->resize(static_cast<size_t>(dims[0]));
            DTYPEcvt_copy_array(out->data(), DTYPE_DOUBLE, a, type, dims[0]);
        }
        // The array is released even when the status is not 1, so a reader that fails after
        // allocating does not leak in the tests.
        if (a) ARRfree(a);
        return st;
    }
    kt_test::TempDir dir_;
};

// ---- the file object ----

TEST_F(GenFile, AFileThatCannotBeOpenedLeavesNoStreamAndItsValuesDeliverNothing) {
    // A plain blocking open of a FIFO for reading waits until a writer appears. Nobody writes to
    // this one, so the test would hang if the file object opened it that way.
    mkfifo((dir_ / "fifo").c_str(), 0600);
    ::mkdir((dir_ / "folder").c_str(), 0700);
    for (const std::string& name : {dir_ / "missing", dir_ / "fifo", dir_ / "folder"}) {
        SCOPED_TRACE(name);
        kt_test::Capture cap;
        parse("GMOD.file_obj F { name = \"" + name + "\"; };");
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.records()[0].routine, "FileUpdate");
        EXPECT_EQ(cap.records()[0].text, "cannot open file " + name);
        // The default of -1 would show a status that cannot be read, so 0 here means that the
        // object really holds a zero status.
        const kt::om::Params f(obj("F"));
        EXPECT_EQ(f.get("status", -1), 0);
        parse("GMOD.file_value V { &file => F; }; GMOD.file_skip_lines L { &file => F; };");
        double d = 0;
        // The result is 0 and not -1: without a stream the value object has nothing to deliver,
        // which is not a failure of its own. The one message already came from the file object.
        EXPECT_EQ(OMget_real_val(obj("V"), &d), 0);
        int st = 0;
        offset_of("L", &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(cap.count(), 1u) << "no message from the value objects";
        parse("-F; -V; -L;");
    }
}

TEST_F(GenFile, RenamingTheFileReopensItAtItsStart) {
    open("7\n");
    parse("GMOD.file_value V { &file => F; type = 3; };");
    double d = 0;
    // This first read moves the stream past the 7. The later 9 therefore needs both a new stream
    // and a position at its start.
    ASSERT_EQ(OMget_real_val(obj("V"), &d), 1);
    EXPECT_EQ(d, 7);
    const std::string other = write("other", "9\n");
    ASSERT_TRUE(kt::om::Params(obj("F")).set("name", other));
    // The new name takes effect through a notification, so the queue has to run before the value
    // is pulled again.
    OMrun_pending_notifies();
    ASSERT_EQ(OMget_real_val(obj("V"), &d), 1);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(kt::om::Params(obj("F")).get("status", 0), 1);
}

// ---- offsets ----

TEST_F(GenFile, OffsetObjectsFindPositionsAndFailWithTheCountReached) {
    // Line starts in the file below: head at 0, a b c at 5, the 300 x at 11 and last at 312. The
    // file ends at 317.
    const std::string long_line(300, 'x');
    open("head\na b c\n" + long_line + "\nlast\n");
    parse("GMOD.file_find_expr E { &file => F; };"
          "GMOD.file_skip_lines L { &file => F; };"
          "GMOD.file_skip_words W { &file => F; offset = 5; };");
    // Found patterns give the offset just behind the match: b c covers bytes 7 to 9 and yields 10.
    // Skipping three lines stops inside the x at 11 + 255 = 266, and the rest of that line is the
    // fourth. Nine lines fail after five for the same reason. Two words from offset 5 lead to 9,
    // where c begins, so the blank behind b is passed as well.
    struct Case {
        const char* set;
        const char* object;
        int64_t want;      // -1: fails
        const char* text;  // its message
    } cases[] = {
        {"E.pattern = \"^\";", "E", 0, nullptr},
        {"E.pattern = \"b c\";", "E", 10, nullptr},
        {"E.pattern = \"la+st\";", "E", 316, nullptr},
        {"E.pattern = \"nowhere\";", "E", -1, "pattern nowhere not found in file: "},
        {"E.pattern = \"(\";", "E", -1, "pattern ( couldn't compile in file: "},
        {"L.nlines = 0;", "L", 0, nullptr},
        {"L.nlines = 2;", "L", 11, nullptr},
        // A line longer than 255 bytes counts as two.
        {"L.nlines = 3;", "L", 266, nullptr},
        {"L.nlines = 4;", "L", 312, nullptr},
        {"L.nlines = 9;", "L", -1, "cannot skip more then 5 lines: "},
        {"W.nwords = 0;", "W", 5, nullptr},
        {"W.nwords = 2;", "W", 9, nullptr},
        {"W.nwords = 3;", "W", -1, "cannot skip more than 2 words: "},
        {"W.offset = 4; W.nwords = 0;", "W", 4, nullptr},
        {"W.offset = -5;", "W", -1, "fseek failed to position at -5: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Settings stay on the objects from one case to the next, so the order of the table
        // matters: the case with offset -5 still has the nwords = 0 of the case before it.
        parse(c.set);
        kt_test::Capture cap;
        int st = 0;
        const int64_t got = offset_of(c.object, &st);
        if (c.want >= 0) {
            EXPECT_EQ(st, 1);
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(cap.count(), 0u);
        } else {
            // A failure with a file present is -1 and leaves one message, unlike the silent 0 of
            // an object without a file.
            EXPECT_EQ(st, -1);
            ASSERT_EQ(cap.count(), 1u);
            // rfind with position 0 tests for a prefix, so the rest of the message, which varies
            // with the file path, is left open.
            EXPECT_EQ(cap.records()[0].text.rfind(c.text, 0), 0u) << cap.records()[0].text;
            EXPECT_NE(cap.records()[0].text.find(std::string(".") + c.object), std::string::npos)
                << "the message names the object";
        }
    }
}

// Pulling V pulls W for its offset, and W pulls E. E ends behind values:, W passes 10 and 20, and
// V reads 30. The blank in front of 10 does not count as a word, or V would read 20.
TEST_F(GenFile, OffsetsChainAndAnObjectWithoutAFileSaysNothing) {
    open("# a header\nvalues: 10 20 30\n");
    parse("GMOD.file_find_expr E { &file => F; pattern = \"values:\"; };"
          "GMOD.file_skip_words W { &file => F; offset => E; nwords = 2; };"
          "GMOD.file_value V { &file => F; offset => W; type = 3; };");
    double d = 0;
    ASSERT_EQ(OMget_real_val(obj("V"), &d), 1);
    EXPECT_EQ(d, 30);
    int type = -1;
    EXPECT_EQ(OMget_data_type(obj("W"), &type), 1);
    // Offsets are delivered as type 6, the type the text cases use for 64-bit integers.
    EXPECT_EQ(type, 6);
    kt_test::Capture cap;
    // This object is made from the bare template with no file reference, so there is neither a
    // stream to search nor a file to name in a message.
    parse("Tfile_skip_lines lonely { int offset = 0; int nlines = 1; };");
    int st = 9;
    offset_of("lonely", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(cap.count(), 0u);
}

// ---- text ----

TEST_F(GenFile, TextArraysAndValuesByType) {
    // The columns list is applied again for each row and a 0 drops that word: {1, 0, 1} on 1 2 3
    // and 4 5 6 leaves 1, 3, 4, 6. In the offset case, byte 5 of skip 1 2 is the digit 1. Byte
    // 0xc8 becomes 200 - 256 = -56 on its way to int.
    struct Case {
        const char* what;
        std::string bytes;
        const char* set;
        int want_type;  // requested type (13: the file's)
        std::vector<double> want;
    } cases[] = {
        {"wanted columns of int rows", "1 2 3\n4 5 6\n", "type = 3; columns = {1, 0, 1};", 13,
         {1, 3, 4, 6}},
        {"chars are characters, blanks included", "1 2\n", "type = 0; columns = {1};", 13,
         {'1', ' ', '2', '\n'}},
        {"an incomplete last row is left out", "1 2\n3 4\n5\n", "type = 3; columns = {1, 1};",
         13, {1, 2, 3, 4}},
        {"doubles keep double precision", "0.1 2e300\n", "type = 5; columns = {1, 1};", 13,
         {0.1, 2e300}},
        {"reals stored as ints truncate toward zero", "-2.7 3.9\n",
         "type = 5; columns = {1, 1};", DTYPE_INT, {-2, 3}},
        {"64-bit integers", "123456789012 -9000000000\n", "type = 6; columns = {1, 1};", 13,
         {123456789012.0, -9000000000.0}},
        {"a byte of code 200 stored as int is signed", "\xc8", "type = 1; columns = {1};",
         DTYPE_INT, {-56}},
        {"a skipped word of any length", std::string(5000, 'w') + " 8\n" + "x 9\n",
         "type = 3; columns = {0, 1};", 13, {8, 9}},
        {"from an offset", "skip 1 2\n", "type = 3; offset = 5; columns = {1};", 13, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        parse(std::string("GMOD.file_array A { &file => F; ") + c.set + " };");
        std::vector<double> got;
        EXPECT_EQ(read_array("A", c.want_type, &got), 1);
        EXPECT_EQ(got, c.want);
        int nd = 0;
        int64_t dims[8] = {};
        // The dimensions must agree with the values delivered: two rows with two wanted columns
        // give 4, and an incomplete last row is not counted.
        EXPECT_EQ(file_get_array_dims(obj("A"), &nd, dims), 1);
        EXPECT_EQ(nd, 1);
        EXPECT_EQ(dims[0], static_cast<int64_t>(c.want.size()));
        parse("-F; -A;");
    }
}

TEST_F(GenFile, TextSingleValues) {
    // The same byte 0xc8 reads as 200 for type 1 and as -56 for type 0, so here type 1 is
    // unsigned, unlike the array case that stores it as int. The 64-bit number is below 2^53, so
    // the double holds it exactly.
    struct Case {
        std::string bytes;
        int type;
        double want;
    } cases[] = {
        {"\xc8", 1, 200}, {"\xc8", 0, -56}, {"  42 ", 3, 42}, {"-7", 2, -7},
        // Single values of reals are scanned in single precision.
        {"0.1", 5, static_cast<double>(0.1f)},
        {"123456789012", 6, 123456789012.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        open(c.bytes);
        parse("GMOD.file_value V { &file => F; type = " + std::to_string(c.type) + "; };");
        double d = 0;
        EXPECT_EQ(OMget_real_val(obj("V"), &d), 1);
        EXPECT_EQ(d, c.want);
        parse("-F; -V;");
    }
}

TEST_F(GenFile, HostileTextFilesFailWithOneMessage) {
    // The number in an fscanf message is how many elements were read before the stop: 1 x 3 gives
    // 1. An incomplete first row is an error, whereas an incomplete later row is dropped without a
    // message.
    struct Case {
        const char* what;
        std::string bytes;
        const char* set;
        const char* text;
    } cases[] = {
        {"an empty file", "", "type = 3;", "fscanf failed to read 0 element: "},
        {"no number in the first row", "1 x 3\n", "type = 3; columns = {1, 1, 1};",
         "fscanf failed to read 1 element: "},
        {"an unknown type", "1\n", "type = 9;", "unknown data type 9: "},
        {"a refused ascii_binary", "1\n", "ascii_binary = 5;",
         "invalid ascii/binary parameter for get array operation: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.bytes);
        parse(std::string("GMOD.file_array A { &file => F; ") + c.set + " };");
        // Capturing starts after the objects exist, so the single message counted comes from the
        // read itself.
        kt_test::Capture cap;
        std::vector<double> got;
        EXPECT_EQ(read_array("A", 13, &got), -1);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.records()[0].text.rfind(c.text, 0), 0u) << cap.records()[0].text;
        parse("-F; -A;");
    }
}

// A row of no columns would never end: an empty column list delivers nothing.
TEST_F(GenFile, AnEmptyColumnListEnds) {
    open("1 2 3\n");
    for (const char* cols : {"int columns[0];", "int columns[] = {};"}) {
        SCOPED_TRACE(cols);
        // The element is built from the template so that the test can supply its own columns, once
        // with size zero and once as an empty list. F stays in place for both rounds.
        parse(std::string("Tfile_obj E[] { group &file => F; int type = 3; int offset = 0; int ascii_binary = 0; ") +
              cols + " };");
        kt_test::Capture cap;
        std::vector<double> got;
        // Either 0 or -1 is accepted, with at most one message. What matters is that the call
        // returns and does not report an array.
        EXPECT_NE(read_array("E", 13, &got), 1);
        EXPECT_LE(cap.count(), 1u) << cap.text();
        parse("-E;");
    }
}

// A fixed array holds exactly what the requester sized, even when that is no whole number of
// rows.
TEST_F(GenFile, FixedArraysStopAtTheirCapacity) {
    open("1 2\n3 4\n5 6\n");
    parse("GMOD.file_array A { &file => F; type = 3; columns = {1, 1}; };");
    // Setting nd to 1 and dims[0] to 5 before the call fixes the capacity; read_array passes zeros
    // there to let the array grow. With rows of two, the third row is cut after its first value,
    // so 6 is not delivered.
    int type = DTYPE_INT, nd = 1;
    int64_t dims[8] = {5};
    void* a = nullptr;
    ASSERT_EQ(file_ascii_get_array(obj("A"), &type, &a, &nd, dims, 0), 1);
    ASSERT_NE(a, nullptr);
    // The reader allocates the array, since a went in as null, and the caller frees it. Its count
    // must be the requested 5, not a size rounded to whole rows.
    EXPECT_EQ(ARRget_count(a), 5);
    const int* v = static_cast<const int*>(a);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{1, 2, 3, 4, 5}));
    ARRfree(a);
}

// ---- binary and XDR ----

TEST(GenXdr, EveryTypeRoundTripsInTheSizeOfTheTable) {
    // Indexed by type. Types 4 and 5 take their value from reals, so their entries here are
    // unused, and the reverse holds there. 70000 does not fit in 16 bits and -123456789012345 does
    // not fit in 32, so a truncated item would show up.
    const int64_t values[] = {-5, 200, -1234, 70000, 0, 0, -123456789012345};
    const double reals[] = {0, 0, 0, 0, 1.5, -2.25e100, 0};
    for (int type = 0; type < 7; ++type) {
        SCOPED_TRACE(type);
        alignas(8) unsigned char in[8] = {}, back[8] = {};
        DTYPEcvt_copy_array(in, type, type == 4 || type == 5 ? static_cast<const void*>(&reals[type])
                                                              : static_cast<const void*>(&values[type]),
                            type == 4 || type == 5 ? DTYPE_DOUBLE : DTYPE_LONG, 1);
        char buf[16] = {};
        XDR x;
        xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
        ASSERT_EQ(gen_xdr_item(&x, type, in), 1);
        EXPECT_EQ(xdr_getpos(&x), static_cast<unsigned>(gen_xdr_size(type)));
        xdr_destroy(&x);
        // The decoding stream is limited to exactly one item, unlike the roomier encoding buffer.
        // That makes the second gen_xdr_item below run out of bytes and return 0.
        xdrmem_create(&x, buf, static_cast<unsigned>(gen_xdr_size(type)), XDR_DECODE);
        ASSERT_EQ(gen_xdr_item(&x, type, back), 1);
        EXPECT_EQ(xdr_getpos(&x), static_cast<unsigned>(gen_xdr_size(type)));
        EXPECT_EQ(std::memcmp(in, back, static_cast<size_t>(DTYPEtype_size_of(type))), 0);
        EXPECT_EQ(gen_xdr_item(&x, type, back), 0) << "nothing beyond the item";
        xdr_destroy(&x);
    }
}

// The bytes of `n` elements 0, 1, 2, ... of the type, native or XDR.
std::string elements(int type, int n, bool xdr) {
    // Each number is first converted to the cell type. Native output copies the cell as it lies in
    // memory; XDR output appends as many bytes as the stream position reports, so the helper needs
    // no size table of its own.
    std::string out;
    for (int i = 0; i < n; ++i) {
        alignas(8) unsigned char cell[8] = {};
        const int64_t v = i;
        DTYPEcvt_copy_array(cell, type, &v, DTYPE_LONG, 1);
        if (!xdr) {
            out.append(reinterpret_cast<const char*>(cell), static_cast<size_t>(DTYPEtype_size_of(type)));
            continue;
        }
        char buf[8];
        XDR x;
        xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
        gen_xdr_item(&x, type, cell);
        out.append(buf, xdr_getpos(&x));
        xdr_destroy(&x);
    }
    return out;
}

// The offset counts bytes and passes HEAD, while the stride counts elements: of 0 to 9, a stride
// of 3 keeps 0, 3, 6 and 9. The trailing x must not change that count of 4, even where an element
// is one byte and x forms an eleventh.
TEST_F(GenFile, BinaryArraysCountSeekAndStrideAlikeInBothModes) {
    for (int mode : {1, 2}) {
        for (int type = 0; type < 7; ++type) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " type " << type);
            open("HEAD" + elements(type, 10, mode == 2) + "x");
            parse("GMOD.file_array A { &file => F; offset = 4; stride = 3; type = " +
                  std::to_string(type) + "; ascii_binary = " + std::to_string(mode) + "; };");
            int nd = 0;
            int64_t dims[8] = {};
            ASSERT_EQ(file_get_array_dims(obj("A"), &nd, dims), 1);
            EXPECT_EQ(dims[0], 4);
            std::vector<double> got;
            ASSERT_EQ(read_array("A", DTYPE_DOUBLE, &got), 1);
            EXPECT_EQ(got, (std::vector<double>{0, 3, 6, 9}));
            // A part that does not begin at the first element lies stride elements apart too.
            const int64_t d1[] = {4}, lo[] = {1}, up[] = {3};
            double part[2] = {};
            // Bounds refer to the strided sequence, with lo included and up excluded. Elements 1
            // and 2 of 0, 3, 6, 9 are 3 and 6; for a native 4-byte int the first lies at byte 4 +
            // 1 * 3 * 4 = 16.
            ASSERT_EQ(file_get_sub_array(obj("A"), 1, d1, lo, up, part, DTYPE_DOUBLE), 1);
            EXPECT_EQ(part[0], 3);
            EXPECT_EQ(part[1], 6);
            parse("A.stride = 1; A.offset = 4;");
            double d = 0;
            // Asked for a single value, the array object goes back to its offset and gives element
            // 0, although the reads before it moved the stream.
            ASSERT_EQ(OMget_real_val(obj("A"), &d), 1);
            EXPECT_EQ(d, 0);
            parse("-F; -A;");
        }
    }
}

// With the first dimension fastest, the value at (i, j, k) is i + 4 * j + 12 * k, so each result
// can be checked by hand: the column starts at 2 + 0 + 12 = 14 and steps by 4.
TEST_F(GenFile, PartsOfBinaryArrays) {
    // 4 x 3 x 2 ints 0 .. 23, fastest first.
    open(elements(DTYPE_INT, 24, true));
    parse("GMOD.file_array A { &file => F; type = 3; ascii_binary = 2; };");
    const int64_t dims[] = {4, 3, 2};
    struct Case {
        const char* what;
        int64_t lo[3], up[3];
        std::vector<int> want;
    } cases[] = {
        {"whole rows fold into one copy", {0, 1, 0}, {4, 3, 1}, {4, 5, 6, 7, 8, 9, 10, 11}},
        {"a column", {2, 0, 1}, {3, 3, 2}, {14, 18, 22}},
        {"a box", {1, 1, 0}, {3, 3, 2}, {5, 6, 9, 10, 17, 18, 21, 22}},
        {"one element", {3, 2, 1}, {4, 3, 2}, {23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No element of the file is -1, so a slot that the reader leaves unfilled is visible in
        // the comparison.
        std::vector<int> got(c.want.size(), -1);
        ASSERT_EQ(file_get_sub_iarray(obj("A"), 3, dims, c.lo, c.up, got.data()), 1);
        EXPECT_EQ(got, c.want);
    }
    kt_test::Capture cap;
    // 5 * 3 * 2 asks for 30 elements where the file holds 24. The message names the 30 requested,
    // not the number that could be read.
    const int64_t big[] = {5, 3, 2}, lo[] = {0, 0, 0}, up[] = {5, 3, 2};
    std::vector<int> got(30);
    EXPECT_EQ(file_get_sub_iarray(obj("A"), 3, big, lo, up, got.data()), -1)
        << "a part beyond the end of a truncated file";
    ASSERT_GE(cap.count(), 1u);
    EXPECT_EQ(cap.records()[0].text.rfind("fread failed to read 30 elements: ", 0), 0u);
}

// Asking a file array for a part through the object manager reaches the reader's own part
// functions: a binary file seeks to the part, and a part beyond a truncated file is the
// reader's refusal (a whole-array answer would have said the array is too short).
TEST_F(GenFile, PartRequestsReachTheReaderOfTheFile) {
    open(elements(DTYPE_INT, 24, true));
    parse("GMOD.file_array A { &file => F; type = 3; ascii_binary = 2; };");
    const int64_t dims[] = {4, 3, 2}, lo[] = {1, 1, 0}, up[] = {3, 3, 2};
    using Part = int (*)(OMobj_id, int, const int64_t*, const int64_t*, const int64_t*, void*);
    const struct {
        int type;
        Part part;
    } kTypes[] = {{DTYPE_BYTE, OMget_sub_barray},  {DTYPE_SHORT, OMget_sub_sarray},
                  {DTYPE_INT, OMget_sub_iarray},   {DTYPE_LONG, OMget_sub_larray},
                  {DTYPE_DOUBLE, OMget_sub_rarray}, {DTYPE_FLOAT, OMget_sub_farray}};
    // The file holds ints, so the other requested types also need a conversion on the way. The
    // results are turned back into doubles to share one expected list.
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.type);
        // Room for eight elements of up to 8 bytes, aligned so that the same buffer serves for any
        // of the types.
        alignas(8) unsigned char out[8 * 8] = {};
        ASSERT_EQ(t.part(obj("A"), 3, dims, lo, up, out), 1);
        std::vector<double> got(8);
        DTYPEcvt_copy_array(got.data(), DTYPE_DOUBLE, out, t.type, 8);
        EXPECT_EQ(got, (std::vector<double>{5, 6, 9, 10, 17, 18, 21, 22}));
    }
    kt_test::Capture cap;
    const int64_t big[] = {5, 3, 2}, all_lo[] = {0, 0, 0};
    std::vector<int> got(30);
    // The dimensions double as upper bounds, which asks for the whole 30 elements. The first
    // message must be the fread one, as it shows that the request got to the file reader.
    EXPECT_EQ(OMget_sub_iarray(obj("A"), 3, big, all_lo, big, got.data()), -1);
    ASSERT_GE(cap.count(), 1u);
    EXPECT_EQ(cap.records()[0].text.rfind("fread failed to read 30 elements: ", 0), 0u);
}

TEST_F(GenFile, TextPartsComeFromTheWholeArray) {
    open("0 1 2\n3 4 5\n");
    parse("GMOD.file_array A { &file => F; type = 3; columns = {1, 1, 1}; };");
    // The three columns are the fast dimension and the two rows the slow one. Bounds 1 to 3 across
    // both rows pick 1, 2 from the first and 4, 5 from the second.
    const int64_t dims[] = {3, 2}, lo[] = {1, 0}, up[] = {3, 2};
    float got[4] = {};
    ASSERT_EQ(file_get_sub_farray(obj("A"), 2, dims, lo, up, got), 1);
    EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{1, 2, 4, 5}));
    int ints[4] = {};
    ASSERT_EQ(OMget_sub_iarray(obj("A"), 2, dims, lo, up, ints), 1);
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{1, 2, 4, 5}));
    kt_test::Capture cap;
    const int64_t more[] = {3, 3}, all_lo[] = {0, 0};
    // Three rows of three would be 9 values, but the text holds 6. The request is refused with a
    // single message.
    EXPECT_LT(OMget_sub_iarray(obj("A"), 2, more, all_lo, more, ints), 0)
        << "a part beyond the rows the file holds";
    EXPECT_EQ(cap.count(), 1u);
}

}  // namespace
