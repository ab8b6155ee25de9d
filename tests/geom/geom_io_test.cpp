/*
 * Checks the ZIVunixio stream layer, which turns numbers, arrays and strings into bytes on a
 * descriptor and back, in native form at protocol version 7 and in XDR form at version 10.
 * io_written() runs a writing step on a scratch file and returns the bytes, and IoReader opens a
 * stream on given bytes, so tests can compare encodings, read them back or feed in damaged input.
 * The bytes do not record the version, so writer and reader must each set the same one before the
 * first transfer. Closing a stream flushes it but leaves the descriptor open for its owner to
 * close.
 */
#include "src/geom/geom_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A scratch file of the test's own, removed at the end.
struct IoScratch {
    std::string path;
    int fd = -1;
    IoScratch() {
        char name[] = "/tmp/kt_geom_io_XXXXXX";
        // mkstemp fills in the name in place and opens the file in one step, so the array must be
        // writable and path is taken from it only afterwards.
        fd = mkstemp(name);
        path = name;
    }
    ~IoScratch() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
    Bytes contents() const {
        Bytes b;
        // Opens the file a second time by name. That descriptor has its own offset, so a look at
        // the contents does not move fd, and a stream can go on writing after it.
        const int rd = open(path.c_str(), O_RDONLY);
        unsigned char c[4096];
        for (ssize_t n; (n = read(rd, c, sizeof c)) > 0;) b.insert(b.end(), c, c + n);
        close(rd);
        return b;
    }
    void fill(const Bytes& b) {
        // ftruncate leaves the offset where it was, so the seek has to follow it, or the write
        // could start past the end and leave a gap of zeros. The last seek takes the descriptor
        // back to the start for the reader.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    }
};

// What one writing step puts on a fresh stream at a protocol version.
Bytes io_written(int version, const std::function<void(ZIVunixio*)>& put) {
    IoScratch f;
    ZIVunixio* s = ZIVunixio_create(f.fd);
    ZIVunixio_set_proto_version(s, version);
    put(s);
    // Output may still sit in the stream's buffer until the close, so the file is read only after
    // it.
    EXPECT_EQ(ZIVunixio_close(s), 0);
    return f.contents();
}

// A stream reading the given bytes at a version; the scratch file lives as long as the reader.
struct IoReader {
    IoScratch f;
    ZIVunixio* s = nullptr;
    IoReader(const Bytes& b, int version) {
        f.fill(b);
        s = ZIVunixio_create(f.fd);
        ZIVunixio_set_proto_version(s, version);
    }
    // This body runs before f is destroyed, so the descriptor is still open when the stream closes
    // and gives back what it read ahead.
    ~IoReader() { ZIVunixio_close(s); }
};

struct EncodingCase {
    const char* what;
    int version;
    std::function<void(ZIVunixio*)> put;
    // Compared with the whole file, so stray padding or extra bytes fail a case just as wrong
    // values do.
    Bytes expected;
};

TEST(GeomIoStream, ValuesTakeTheFormOfTheProtocolVersion) {
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    const short three[3] = {1, -2, 3};
    const float one = 1.0f;
    const double one_d = 1.0;
    // The native rows are spelled out for a little-endian host. Padding goes up to a multiple of
    // four: five bytes become eight from version 8 on, while three native shorts, 6 bytes, are
    // padded to 8 even at version 7. In XDR form a short is widened to four bytes with its sign,
    // so -2 becomes FF FF FF FE. A missing string is a zero length and nothing more.
    const std::vector<EncodingCase> cases = {
        {"bytes padded from 8", 8, [&](ZIVunixio* s) { ZIVbytes_write(nullptr, s, five, 0, 5); },
         {1, 2, 3, 4, 5, 0, 0, 0}},
        {"bytes unpadded at 7", 7, [&](ZIVunixio* s) { ZIVbytes_write(nullptr, s, five, 0, 5); },
         {1, 2, 3, 4, 5}},
        {"no bytes, no padding", 10,
         [&](ZIVunixio* s) { ZIVbytes_write(nullptr, s, five, 0, 0); }, {}},
        {"native shorts padded", 7,
         [&](ZIVunixio* s) { ZIVshort_array_write(nullptr, s, three, 0, 3); },
         {1, 0, 0xFE, 0xFF, 3, 0, 0, 0}},
        {"xdr shorts four bytes each", 10,
         [&](ZIVunixio* s) { ZIVshort_array_write(nullptr, s, three, 0, 3); },
         {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3}},
        {"xdr int", 10, [](ZIVunixio* s) { ZIVint_write(nullptr, s, 1, 0); }, {0, 0, 0, 1}},
        {"native int", 7, [](ZIVunixio* s) { ZIVint_write(nullptr, s, 1, 0); }, {1, 0, 0, 0}},
        {"int native by switch", 10,
         [](ZIVunixio* s) {
             // With the switch set, an int is written in the host's order even though the version
             // asks for XDR.
             s->native_int = 1;
             ZIVint_write(nullptr, s, 1, 0);
         },
         {1, 0, 0, 0}},
        {"xdr float", 10, [&](ZIVunixio* s) { ZIVfloat_write(nullptr, s, &one, 0); },
         {0x3F, 0x80, 0, 0}},
        {"xdr float array", 10,
         [&](ZIVunixio* s) {
             const float v[2] = {1.0f, -2.0f};
             ZIVfloat_array_write(nullptr, s, v, 0, 2);
         },
         {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}},
        {"xdr double", 10, [&](ZIVunixio* s) { ZIVdouble_write(nullptr, s, &one_d, 0); },
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"xdr int64", 10, [](ZIVunixio* s) { ZIVint64_write(nullptr, s, 1, 0); },
         {0, 0, 0, 0, 0, 0, 0, 1}},
        {"xdr int64 array", 10,
         [](ZIVunixio* s) {
             const int64_t v[1] = {-2};
             ZIVint64_array_write(nullptr, s, v, 0, 1);
         },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"native int64", 7, [](ZIVunixio* s) { ZIVint64_write(nullptr, s, 1, 0); },
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"native string", 7, [](ZIVunixio* s) { ZIVstring_write(nullptr, s, "abc", 0); },
         {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"xdr string", 10, [](ZIVunixio* s) { ZIVstring_write(nullptr, s, "abc", 0); },
         {0, 0, 0, 3, 'a', 'b', 'c', 0}},
        {"missing string native", 7,
         [](ZIVunixio* s) { ZIVstring_write(nullptr, s, nullptr, 0); }, {0, 0, 0, 0}},
        {"missing string xdr", 10,
         [](ZIVunixio* s) { ZIVstring_write(nullptr, s, nullptr, 0); }, {0, 0, 0, 0}},
    };
    for (const EncodingCase& c : cases) EXPECT_EQ(io_written(c.version, c.put), c.expected) << c.what;
}

// Every primitive reads back what it wrote, natively and in XDR form, across buffer boundaries.
TEST(GeomIoStream, EveryPrimitiveReadsBackWhatItWrote) {
    for (const int version : {7, 10}) {
        std::vector<int> ints(5000);
        std::vector<float> floats(3001);
        std::vector<int64_t> longs(2049);
        std::vector<short> shorts(7);
        for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int>(i * 7919) - 99;
        // Steps of 0.25 are exact in binary, so the values can be compared with == after the trip.
        for (size_t i = 0; i < floats.size(); ++i) floats[i] = 0.25f * static_cast<float>(i) - 3;
        // From the second entry on the values need more than 32 bits, so a lost or swapped half
        // would show. The double below lies far outside the range of a float for the same reason.
        for (size_t i = 0; i < longs.size(); ++i) longs[i] = (int64_t{1} << 40) * int64_t(i) - 5;
        for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<short>(-300 * i);
        const double d = -1.5e300;
        const float f = 3.25f;
        const unsigned char odd[3] = {9, 8, 7};
        const Bytes bytes = io_written(version, [&](ZIVunixio* s) {
            ZIVint_write(nullptr, s, -7, 0);
            // Three bytes make the two forms differ in alignment: at version 7 the int array after
            // them starts at byte 4 + 3 = 7, at version 10 the padding moves it to byte 8.
            ZIVbytes_write(nullptr, s, odd, 0, 3);
            ZIVint_array_write(nullptr, s, ints.data(), 0, 5000);
            ZIVfloat_write(nullptr, s, &f, 0);
            ZIVfloat_array_write(nullptr, s, floats.data(), 0, 3001);
            ZIVint64_array_write(nullptr, s, longs.data(), 0, 2049);
            ZIVshort_array_write(nullptr, s, shorts.data(), 0, 7);
            ZIVdouble_write(nullptr, s, &d, 0);
            ZIVstring_write(nullptr, s, "geometry", 0);
            ZIVint64_write(nullptr, s, -(int64_t{1} << 50), 0);
        });
        IoReader r(bytes, version);
        int i0 = 0;
        unsigned char got_odd[3] = {};
        // Null pointers ask the read calls to allocate the storage, which then belongs to the test
        // and is freed at the end.
        int* gi = nullptr;
        float* gf1 = nullptr;
        float* gf = nullptr;
        int64_t* gl = nullptr;
        short* gs = nullptr;
        double* gd = nullptr;
        char* str = nullptr;
        int64_t last = 0;
        // The stream carries no type marks, so the reads must follow the order and the counts of
        // the writes exactly.
        EXPECT_EQ(ZIVint_read(nullptr, r.s, &i0, 0), 1);
        EXPECT_EQ(ZIVbytes_read(nullptr, r.s, got_odd, 0, 3), 1);
        EXPECT_EQ(ZIVint_array_read(nullptr, r.s, &gi, 0, 5000), 1);
        EXPECT_EQ(ZIVfloat_read(nullptr, r.s, &gf1, 0), 1);
        EXPECT_EQ(ZIVfloat_array_read(nullptr, r.s, &gf, 0, 3001), 1);
        EXPECT_EQ(ZIVint64_array_read(nullptr, r.s, &gl, 0, 2049), 1);
        EXPECT_EQ(ZIVshort_array_read(nullptr, r.s, &gs, 0, 7), 1);
        EXPECT_EQ(ZIVdouble_read(nullptr, r.s, &gd, 0), 1);
        EXPECT_EQ(ZIVstring_read(nullptr, r.s, &str, 0), 1);
        EXPECT_EQ(ZIVint64_read(nullptr, r.s, &last, 0), 1);
        EXPECT_EQ(i0, -7);
        EXPECT_EQ(std::memcmp(got_odd, odd, 3), 0);
        EXPECT_EQ(std::vector<int>(gi, gi + 5000), ints) << version;
        EXPECT_EQ(*gf1, f);
        EXPECT_EQ(std::vector<float>(gf, gf + 3001), floats) << version;
        EXPECT_EQ(std::vector<int64_t>(gl, gl + 2049), longs) << version;
        EXPECT_EQ(std::vector<short>(gs, gs + 7), shorts) << version;
        EXPECT_EQ(*gd, d);
        EXPECT_STREQ(str, "geometry");
        EXPECT_EQ(last, -(int64_t{1} << 50));
        EXPECT_EQ(r.s->failed, 0);
        for (void* p : {static_cast<void*>(gi), static_cast<void*>(gf1), static_cast<void*>(gf),
                        static_cast<void*>(gl), static_cast<void*>(gs), static_cast<void*>(gd),
                        static_cast<void*>(str)})
            std::free(p);
    }
}

TEST(GeomIoStream, ArrayReadsFillAGivenDestinationInPlace) {
    const int v[3] = {4, 5, 6};
    IoReader r(io_written(10, [&](ZIVunixio* s) { ZIVint_array_write(nullptr, s, v, 0, 3); }), 10);
    int storage[3] = {};
    // A pointer that is not null is taken as the destination. It must come back unchanged, and
    // since the storage is a local array there is nothing to free.
    int* dst = storage;
    EXPECT_EQ(ZIVint_array_read(nullptr, r.s, &dst, 0, 3), 1);
    EXPECT_EQ(dst, storage);
    EXPECT_EQ(storage[2], 6);
}

TEST(GeomIoStream, StringsThatWereMissingReadBackEmpty) {
    for (const int version : {7, 10}) {
        IoReader r(io_written(version, [](ZIVunixio* s) { ZIVstring_write(nullptr, s, nullptr, 0); }),
                   version);
        char* got = nullptr;
        ZIVstring_read(nullptr, r.s, &got, 0);
        // The reader hands out an allocated empty string and not null, so the difference between
        // missing and empty is lost and the caller still has to free the result.
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, "");
        std::free(got);
    }
}

TEST(GeomIoStream, AnIntegerAtTheEndOfTheFileReadsAsZeroAndFails) {
    for (const int version : {7, 10}) {
        IoReader r({0x12, 0x34}, version);
        // The start value of 77 shows that the failed read really stores 0 and does not just leave
        // the variable alone.
        int v = 77;
        EXPECT_EQ(ZIVint_read(nullptr, r.s, &v, 0), 0);
        EXPECT_EQ(v, 0);
        EXPECT_NE(r.s->failed, 0);
    }
}

// The descriptor is left right after the last byte consumed, though the stream read ahead.
TEST(GeomIoStream, ClosingGivesTheReadAheadBackToTheDescriptor) {
    const Bytes bytes = io_written(10, [](ZIVunixio* s) {
        for (int i = 0; i < 5000; ++i) ZIVint_write(nullptr, s, i, 0);
    });
    IoScratch f;
    f.fill(bytes);
    for (int record = 0; record < 5; ++record) {
        // A new stream for each 1000 integers, all on one descriptor. Each uses 4000 bytes, so the
        // offsets after closing are 4000, 8000 and on to 20000; bytes read ahead and not given
        // back would make the next stream start too late.
        ZIVunixio* s = ZIVunixio_create(f.fd);
        ZIVunixio_set_proto_version(s, 10);
        for (int i = 0; i < 1000; ++i) {
            int v = -1;
            ASSERT_EQ(ZIVint_read(nullptr, s, &v, 0), 1);
            ASSERT_EQ(v, record * 1000 + i);
        }
        EXPECT_EQ(ZIVunixio_close(s), 0);
        EXPECT_EQ(lseek(f.fd, 0, SEEK_CUR), (record + 1) * 4000);
    }
}

// Counts taken from a damaged stream: refused before any allocation on a file, and on a pipe
// storage grows only with what arrives, so both fail cleanly.
struct HostileCountCase {
    const char* what;
    Bytes bytes;
    int version;
    // Makes one read with a bad count or length and returns its status. The lambdas also check
    // what is left in the pointer: null for arrays, but an allocated empty string for strings,
    // which has to be freed even after a failure.
    std::function<int(ZIVunixio*)> read;
};

TEST(GeomIoStream, DamagedCountsFailWithoutHugeAllocations) {
    // The counts fail in different ways. 2^40 ints would be 4 TiB against 4 bytes of input, while
    // INT64_MAX / 2 entries of 8 bytes overflow a 64-bit size, so a check made only on the product
    // could be fooled. The native lengths FF FF FF 7F and FE FF FF FF are 2147483647 and -2,
    // lowest byte first.
    const std::vector<HostileCountCase> cases = {
        {"int array past the end", {0, 0, 0, 1}, 10,
         [](ZIVunixio* s) {
             int* p = nullptr;
             const int ok = ZIVint_array_read(nullptr, s, &p, 0, int64_t{1} << 40);
             EXPECT_EQ(p, nullptr);
             return ok;
         }},
        {"negative float count", {0, 0, 0, 1}, 10,
         [](ZIVunixio* s) {
             float* p = nullptr;
             const int ok = ZIVfloat_array_read(nullptr, s, &p, 0, -3);
             EXPECT_EQ(p, nullptr);
             return ok;
         }},
        {"overflowing int64 count", {0, 0, 0, 1}, 10,
         [](ZIVunixio* s) {
             int64_t* p = nullptr;
             const int ok = ZIVint64_array_read(nullptr, s, &p, 0, INT64_MAX / 2);
             EXPECT_EQ(p, nullptr);
             return ok;
         }},
        {"short array past the end", {0, 0, 0, 1}, 10,
         [](ZIVunixio* s) {
             short* p = nullptr;
             const int ok = ZIVshort_array_read(nullptr, s, &p, 0, 1 << 30);
             EXPECT_EQ(p, nullptr);
             return ok;
         }},
        {"bytes past the end", {1, 2}, 10,
         [](ZIVunixio* s) {
             char buf[8];
             return ZIVbytes_read(nullptr, s, buf, 0, int64_t{1} << 33);
         }},
        {"native string of huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 7,
         [](ZIVunixio* s) {
             char* p = nullptr;
             const int ok = ZIVstring_read(nullptr, s, &p, 0);
             EXPECT_STREQ(p, "");
             std::free(p);
             return ok;
         }},
        {"native string of negative length", {0xFE, 0xFF, 0xFF, 0xFF}, 7,
         [](ZIVunixio* s) {
             char* p = nullptr;
             const int ok = ZIVstring_read(nullptr, s, &p, 0);
             EXPECT_STREQ(p, "");
             std::free(p);
             return ok;
         }},
        {"xdr string above the limit", {0x7F, 0, 0, 0, 'a', 'b', 'c', 'd'}, 10,
         [](ZIVunixio* s) {
             char* p = nullptr;
             const int ok = ZIVstring_read(nullptr, s, &p, 0);
             EXPECT_STREQ(p, "");
             std::free(p);
             return ok;
         }},
        {"xdr string cut short", {0, 0, 0, 9, 'a', 'b'}, 10,
         [](ZIVunixio* s) {
             char* p = nullptr;
             const int ok = ZIVstring_read(nullptr, s, &p, 0);
             EXPECT_STREQ(p, "");
             std::free(p);
             return ok;
         }},
    };
    for (const HostileCountCase& c : cases) {
        {
            // The inner block closes the file reader before the same case is run again on a pipe.
            IoReader r(c.bytes, c.version);
            testing::internal::CaptureStderr();
            EXPECT_EQ(c.read(r.s), 0) << c.what << " (file)";
            testing::internal::GetCapturedStderr();
            EXPECT_NE(r.s->failed, 0) << c.what;
        }
        // The same bytes through a pipe, whose length the stream cannot know.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        // Closes the only write end, so the reader meets the end of the data after these few bytes
        // instead of waiting.
        close(p[1]);
        ZIVunixio* s = ZIVunixio_create(p[0]);
        ZIVunixio_set_proto_version(s, c.version);
        // -1 means that the length is unknown, so a count cannot be refused against it and the
        // read has to fail by running out of data.
        EXPECT_EQ(ZIVunixio_remaining(s), -1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.read(s), 0) << c.what << " (pipe)";
        testing::internal::GetCapturedStderr();
        ZIVunixio_close(s);
        close(p[0]);
    }
}

// A large array read from a pipe arrives whole although its storage grows piece by piece.
TEST(GeomIoStream, ALargeArrayFromAPipeArrivesWhole) {
    // 600000 floats are 2400000 bytes, far more than a pipe usually holds at once. Whole numbers
    // of this size are exact in a float, so the result can be compared with ==.
    std::vector<float> v(600000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    const Bytes bytes = io_written(10, [&](ZIVunixio* s) {
        ZIVfloat_array_write(nullptr, s, v.data(), 0, static_cast<int64_t>(v.size()));
    });
    IoScratch f;
    f.fill(bytes);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The writer has to be a process of its own, because a write this large blocks until somebody
    // reads the other end.
    const pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        const ssize_t n = write(p[1], bytes.data(), bytes.size());
        // _exit ends the child here, before it can run on into the rest of the test, and skips the
        // exit handlers and buffered output it shares with the parent.
        _exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must go too, or the stream would never see the end if the
    // child stopped early.
    close(p[1]);
    ZIVunixio* s = ZIVunixio_create(p[0]);
    ZIVunixio_set_proto_version(s, 10);
    float* got = nullptr;
    EXPECT_EQ(ZIVfloat_array_read(nullptr, s, &got, 0, static_cast<int64_t>(v.size())), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<float>(got, got + v.size()), v);
    std::free(got);
    ZIVunixio_close(s);
    close(p[0]);
    int status = 0;
    // Collects the child after the read end is closed. A child still blocked in its write would
    // then be stopped by the broken pipe, so this wait cannot hang on it.
    waitpid(child, &status, 0);
}

TEST(GeomIoStream, LostOutputMakesTheCloseFail) {
    const int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    ZIVunixio* s = ZIVunixio_create(fd);
    ZIVunixio_set_proto_version(s, 10);
    // Writes to /dev/full fail for lack of space. The 40000 bytes may fail while the array is
    // written or only at the last flush, and in both cases the close has to report it.
    std::vector<int> v(10000, 1);
    ZIVint_array_write(nullptr, s, v.data(), 0, 10000);
    EXPECT_EQ(ZIVunixio_close(s), -1);
    close(fd);
}

TEST(GeomIoStream, DestroyFlushesAndKeepsTheStream) {
    IoScratch f;
    ZIVunixio* s = ZIVunixio_create(f.fd);
    ZIVunixio_set_proto_version(s, 10);
    ZIVint_write(nullptr, s, 5, 0);
    // The result is the number of bytes flushed, one XDR integer here. The stream can still be
    // used afterwards, and the later close must add only the second integer and not write the
    // first again.
    EXPECT_EQ(ZIVunixio_destroy(s), 4);
    EXPECT_EQ(f.contents(), (Bytes{0, 0, 0, 5}));
    ZIVint_write(nullptr, s, 6, 0);
    EXPECT_EQ(ZIVunixio_close(s), 0);
    EXPECT_EQ(f.contents(), (Bytes{0, 0, 0, 5, 0, 0, 0, 6}));
}

}  // namespace
