// Output streams: whatever way a text is output (put together in place, written whole, held back,
// printed through the file underneath), the file holds the texts in the order they were output,
// across the blocks in which the stream writes; a write that fails is kept and reported.
#include "platform/file/iostream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"

namespace iostream_test {

// A text of n bytes put together in the stream's own buffer.
bool put_in_place(IOstream* s, const std::string& text) {
    char* at = IOstream_reserve(s, text.size());
    if (!at) return false;
    std::memcpy(at, text.data(), text.size());
    return IOstream_commit(s, text.size()) == 1;
}

TEST(IOstream, TheFileHoldsEveryOutputInOrderAcrossBlocks) {
    kt_test::TempDir dir;
    const std::string path = dir.path() + "/out.v";
    IOstream* s = IOstream_file_open(path.c_str());
    ASSERT_NE(s, nullptr);
    std::string expected;
    // Held back, then cancelled: no trace. Held back, then written before the next output.
    ASSERT_EQ(IOstream_trigger_output(s, "$push\n"), 1);
    ASSERT_EQ(IOstream_trigger_cancel(s), 1);
    ASSERT_EQ(IOstream_trigger_output(s, "$push -usr\n"), 1);
    expected += "$push -usr\n";
    // Enough lines for several blocks, each way of output in turn, with printer output through
    // the file underneath among them.
    for (int i = 0; i < 12000; ++i) {
        const std::string line = "network.iso.level = " + std::to_string(i) + ";\n";
        switch (i % 3) {
            case 0:
                ASSERT_TRUE(put_in_place(s, line));
                break;
            case 1:
                ASSERT_EQ(IOstream_write(s, line.data(), line.size()), 1);
                break;
            default:
                ASSERT_EQ(IOstream_output(s, "network.iso.level = ", std::to_string(i).c_str(),
                                          ";\n", nullptr),
                          1);
        }
        expected += line;
        if (i % 1000 == 999) {
            FILE* f = IOstream_file(s);
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "{%d};\n", i);
            expected += "{" + std::to_string(i) + "};\n";
        }
    }
    ASSERT_TRUE(put_in_place(s, "$pop\n"));
    expected += "$pop\n";
    ASSERT_EQ(IOstream_flush(s), 1);
    EXPECT_EQ(kt_test::readFile(path), expected);
    // Output after a flush still follows, and the close writes it.
    ASSERT_TRUE(put_in_place(s, "end;\n"));
    expected += "end;\n";
    ASSERT_EQ(IOstream_close(s), 1);
    EXPECT_EQ(kt_test::readFile(path), expected);
}

// On a full disc: the failure is kept and reported with its reason, and the file that was
// there stays as it was until a flush has put a whole new one in its place; after that a failed
// write cuts the file back to what the last flush left.
TEST(IOstream, AFailedWriteIsKeptAndReported) {
    const std::string line(1000, 'x');
    for (const bool flushed_first : {false, true}) {
        SCOPED_TRACE(flushed_first ? "after a flush" : "before any flush");
        kt_test::TempDir dir;
        const std::string path = dir.path() + "/out.v";
        kt_test::writeFile(path, "old;\n");
        IOstream* s = IOstream_file_open(path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(kt_test::readFile(path), "old;\n") << "kept while nothing is whole";
        std::string kept = "old;\n";
        if (flushed_first) {
            ASSERT_EQ(IOstream_write(s, "new;\n", 5), 1);
            ASSERT_EQ(IOstream_flush(s), 1);
            EXPECT_EQ(IOstream_placed(s), 1);
            kept = "new;\n";
            EXPECT_EQ(kt_test::readFile(path), kept);
        }
        {
            kt_test::FileSizeLimit full(4096);
            ASSERT_TRUE(full.ok());
            int result = 1;
            for (int i = 0; i < 200 && result == 1; ++i) result = put_in_place(s, line) ? 1 : 0;
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(IOstream_failed(s), 1);
        EXPECT_EQ(IOstream_error(s), EFBIG);
        // Nothing more reaches the file, also once there is room again.
        EXPECT_EQ(IOstream_write(s, "later;\n", 7), 0);
        EXPECT_EQ(IOstream_flush(s), 0);
        EXPECT_EQ(IOstream_close(s), 0);
        EXPECT_EQ(kt_test::readFile(path), kept);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "no piece of a file is left beside it";
    }
}

// A name that is no regular file is refused at once: a pipe is not waited on, a device or a
// folder not written.
TEST(IOstream, ANameThatIsNoFileIsRefused) {
    kt_test::TempDir dir;
    const std::string fifo = dir.path() + "/pipe.v";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, dir.path(), std::string("/dev/full")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IOstream_file_open(name.c_str()), nullptr);
    }
}

}  // namespace iostream_test
