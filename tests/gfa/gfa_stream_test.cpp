/*
 * Writes values through GFA streams onto scratch files, then checks the raw bytes or what a second
 * stream reads back. A stream is made on an open descriptor, has its protocol version set before
 * any value passes, and is destroyed before the file is examined. The GFAFile tests open by path
 * instead and look at the mode string, the reported errors and the permissions. Where an error is
 * expected, the call stands between ERRcapture_start and ERRcapture_stop, so the count covers that
 * call alone.
 */
#include "src/gfa/gfa_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "gfa_test_support.h"
#include "platform/base/err_capture.h"

namespace {

using gfa_test::Bytes;
using gfa_test::Scratch;

// The destroy comes before contents(), so bytes the stream may still hold are in the file when it
// is read by path.
Bytes stream_bytes(int proto, void (*write)(GFAunixio*)) {
    Scratch f;
    GFAunixio* s = GFAunixio_create(f.fd);
    s->proto_version = proto;
    write(s);
    EXPECT_EQ(GFAunixio_destroy(s), 0);
    return f.contents();
}

TEST(GfaStream, BlocksAndStringsTakeTheSizeOfTheirEncoding) {
    struct Case {
        const char* what;
        int proto;
        void (*write)(GFAunixio*);
        Bytes expected;
    };
    // Protocol 10 pads to a multiple of four and puts the high byte first: 5 bytes take 8, and
    // "abc" takes 4 for its length, 3 for text and 1 zero. Protocol 7 adds no padding and uses the
    // machine's byte order, so the expected {3, 0, 0, 0} holds on a little-endian machine.
    const Case cases[] = {
        {"5-byte block, XDR", 10, [](GFAunixio* s) { GFAbytes_write(s, "abcde", 5); },
         {'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
        {"5-byte block, native", 7, [](GFAunixio* s) { GFAbytes_write(s, "abcde", 5); },
         {'a', 'b', 'c', 'd', 'e'}},
        {"3-char string, XDR", 10, [](GFAunixio* s) { GFAstring_write(s, "abc"); },
         {0, 0, 0, 3, 'a', 'b', 'c', 0}},
        {"3-char string, native", 7, [](GFAunixio* s) { GFAstring_write(s, "abc"); },
         {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"null string, XDR", 10, [](GFAunixio* s) { GFAstring_write(s, nullptr); }, {0, 0, 0, 0}},
        {"int, XDR", 10, [](GFAunixio* s) { GFAint_write(s, 0x01020304); }, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(stream_bytes(c.proto, c.write), c.expected) << c.what;
}

TEST(GfaStream, NullStringReadsBackAsAnOwnedEmptyString) {
    Scratch f;
    GFAunixio* s = GFAunixio_create(f.fd);
    s->proto_version = 10;
    GFAstring_write(s, nullptr);
    GFAunixio_destroy(s);
    // Both streams work on the same descriptor, whose offset stands after the written string until
    // it is moved back.
    f.rewind();
    s = GFAunixio_create(f.fd);
    s->proto_version = 10;
    char* text = nullptr;
    EXPECT_EQ(GFAstring_read(s, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
    GFAunixio_destroy(s);
}

TEST(GfaStream, CompressedStreamRoundTripsAndIsSmallerThanItsContent) {
    Scratch f;
    std::vector<float> values(50000);
    // A short repeating pattern compresses well, which the size check below relies on.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 17);
    GFAunixio* s = GFAgzio_create(f.fd, "wb6");
    ASSERT_NE(s, nullptr);
    s->proto_version = 10;
    GFAint_write(s, 42);
    GFAfloat_array_write(s, values.data(), int64_t(values.size()));
    GFAstring_write(s, "after");
    EXPECT_EQ(GFAunixio_destroy(s), 0);
    struct stat st;
    ASSERT_EQ(fstat(f.fd, &st), 0);
    // The floats alone are 200000 bytes, so the file must stay under 50000. The descriptor
    // outlives the destroyed stream: it is used here and again for reading.
    EXPECT_LT(st.st_size, int64_t(values.size() * 4) / 4);

    f.rewind();
    s = GFAgzio_create(f.fd, "rb");
    ASSERT_NE(s, nullptr);
    s->proto_version = 10;
    int32_t first = 0;
    EXPECT_EQ(GFAint_read(s, &first), 1);
    EXPECT_EQ(first, 42);
    float* back = nullptr;
    EXPECT_EQ(GFAfloat_array_read(s, &back, int64_t(values.size())), 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, values.data(), values.size() * 4), 0);
    std::free(back);
    char* text = nullptr;
    EXPECT_EQ(GFAstring_read(s, &text), 1);
    EXPECT_STREQ(text, "after");
    std::free(text);
    // Past the end: the int read says so and gives 0.
    int32_t more = 7;
    // The variable starts at 7, so a 0 afterwards was stored by the failing read.
    EXPECT_EQ(GFAint_read(s, &more), 0);
    EXPECT_EQ(more, 0);
    GFAunixio_destroy(s);
}

TEST(GfaStream, CompressionLevelComesFromTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        const char* mode;
    };
    // Leading digits count, so "5abc" gives 5; an unset, empty, zero or non-numeric value falls
    // back to 6.
    const Case cases[] = {{nullptr, "wb6"}, {"9", "wb9"}, {"0", "wb6"}, {"", "wb6"},
                          {"x", "wb6"},     {"5abc", "wb5"}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("XP_GFA_COMPRESSION_LEVEL", c.value, 1);
        else
            unsetenv("XP_GFA_COMPRESSION_LEVEL");
        // Room for three characters and the terminating null.
        char mode[4];
        GFAFile::compression_mode(kGFAopenWrite, mode);
        EXPECT_STREQ(mode, c.mode) << (c.value ? c.value : "(unset)");
    }
    // The variable belongs to the whole process, so it is cleared for the tests that follow. A
    // read mode carries no level.
    unsetenv("XP_GFA_COMPRESSION_LEVEL");
    char mode[4];
    GFAFile::compression_mode(kGFAopenRead, mode);
    EXPECT_STREQ(mode, "rb");
}

TEST(GfaStream, FileRefusesWhatIsNoRegularFileAndReportsOnce) {
    const std::string dir = "/tmp/kt_gfa_dir_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::string fifo = dir + "/pipe";
    // A blocking open of a FIFO waits for its other end. Nothing opens that end here, so such an
    // open would hang the test instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir + "/missing.gfa";
    struct Case {
        std::string path;
        int mode;
    };
    const Case cases[] = {{fifo, kGFAopenRead}, {fifo, kGFAopenWrite}, {dir, kGFAopenRead},
                          {missing, kGFAopenRead}};
    for (const Case& c : cases) {
        GFAFile file;
        ERRcapture_start();
        EXPECT_EQ(file.open(c.path.c_str(), c.mode, 1), 0) << c.path;
        // Capture ends before the ASSERT, which leaves the test at once when it fails.
        const auto errs = ERRcapture_stop();
        ASSERT_EQ(errs.size(), 1u) << c.path;
        EXPECT_EQ(errs[0].routine, "GFAFile");
        EXPECT_NE(errs[0].text.find("Failed to open disk file \"" + c.path + "\""), std::string::npos);
        EXPECT_EQ(file.descriptor(), -1);
    }
    GFAFile none;
    ERRcapture_start();
    EXPECT_EQ(none.open(nullptr, kGFAopenRead, 0), 0);
    const auto errs = ERRcapture_stop();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].text, "Failed to open disk file \"(null)\"");
    // The FIFO goes first, because rmdir removes only an empty directory.
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(GfaStream, NewFilesAreOwnerOnlyAndExclusiveCreateNeverTakesAnExistingFile) {
    // Scratch has already created this file, so an exclusive create on its path must fail.
    Scratch existing;
    GFAFile taken;
    ERRcapture_start();
    EXPECT_EQ(taken.open(existing.path.c_str(), kGFAopenCreateNew, 0), 0);
    EXPECT_EQ(ERRcapture_stop().size(), 1u);

    const std::string path = existing.path + ".new";
    {
        // The inner block ends the GFAFile's life before the last stat looks for the path.
        GFAFile file;
        ASSERT_EQ(file.open(path.c_str(), kGFAopenCreateNew, 0), 1);
        EXPECT_EQ(file.stream()->proto_version, kGFAprotoCurrent);
        GFAint_write(file.stream(), 5);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(file.remove(), 1);
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "remove() deletes the file";
}

// One int of the three is read, so the offset must be 4, even if the stream had fetched all 12
// bytes ahead.
TEST(GfaStream, DestroyPutsThePlainDescriptorAfterTheLastByteDelivered) {
    Scratch f;
    f.fill({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    GFAunixio* s = GFAunixio_create(f.fd);
    s->proto_version = 10;
    int32_t v = 0;
    ASSERT_EQ(GFAint_read(s, &v), 1);
    EXPECT_EQ(v, 1);
    GFAunixio_destroy(s);
    EXPECT_EQ(lseek(f.fd, 0, SEEK_CUR), 4);
}

}  // namespace
