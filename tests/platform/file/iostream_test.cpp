// Output streams: whatever way a text is output (put together in place, written whole, held back,
// printed through the file underneath), the file holds the texts in the order they were output,
// across the blocks in which the stream writes; a write that fails is kept and reported.
#include "platform/file/iostream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

TEST(IOstream, AFailedWriteIsKeptAndReported) {
    IOstream* s = IOstream_file_open("/dev/full");
    if (!s) GTEST_SKIP() << "no /dev/full here";
    const std::string line(1000, 'x');
    int result = 1;
    for (int i = 0; i < 200 && result == 1; ++i) result = put_in_place(s, line) ? 1 : 0;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(IOstream_failed(s), 1);
    EXPECT_EQ(IOstream_flush(s), 0);
    EXPECT_EQ(IOstream_close(s), 0);
}

}  // namespace iostream_test
