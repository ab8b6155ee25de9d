// Bitmap headers read where a bitmap lies inside another file (as a cursor file holds its
// images): places are those of the whole file, and the file's own size bounds the table and
// the rows.
#include "platform/file/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bmp_test {

void put_le_bytes(std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// `lead` bytes of something else, then a 3 x 1 bitmap of 8 bits without a file header, its
// table of two colours and its one row.
std::string embedded_bitmap(size_t lead, uint32_t header = 40) {
    std::string s(lead, '\x5a');
    put_le_bytes(s, header, 4);
    put_le_bytes(s, 3, 4);
    put_le_bytes(s, 1, 4);
    put_le_bytes(s, 1, 2);
    put_le_bytes(s, 8, 2);
    put_le_bytes(s, 0, 4);
    put_le_bytes(s, 0, 4);
    put_le_bytes(s, 0, 4);
    put_le_bytes(s, 0, 4);
    put_le_bytes(s, 2, 4);  // colours used
    put_le_bytes(s, 0, 4);
    s += std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
    s += std::string("\x01\x00\x01\x00", 4);
    return s;
}

struct CloseFile {
    void operator()(FILE* f) const { std::fclose(f); }
};

class BmpHeaders : public ::testing::Test {
  protected:
    // The file of `bytes`, opened and placed at `at`.
    std::unique_ptr<FILE, CloseFile> open_at(const std::string& bytes, long at) {
        const std::string p = dir_ / "b.bin";
        kt_test::writeFile(p, bytes);
        std::unique_ptr<FILE, CloseFile> fp(std::fopen(p.c_str(), "rb"));
        EXPECT_TRUE(fp);
        if (fp) std::fseek(fp.get(), at, SEEK_SET);
        return fp;
    }
    kt_test::TempDir dir_;
};

TEST_F(BmpHeaders, ABitmapInsideAnotherFileIsPlacedFromTheFilesStart) {
    auto fp = open_at(embedded_bitmap(10), 10);
    ASSERT_TRUE(fp);
    kt::file::BmpHeader h;
    std::string why;
    ASSERT_TRUE(kt::file::read_bmp_header(fp.get(), kt::file::BmpFileHeader::optional, &h, &why))
        << why;
    EXPECT_EQ(h.width, 3);
    EXPECT_EQ(h.rows(), 1);
    EXPECT_EQ(h.table_at, 50u);
    EXPECT_EQ(h.bits_at, 58u);
    EXPECT_EQ(h.file_size, 62u);
    std::vector<uint8_t> table;
    ASSERT_TRUE(kt::file::read_bmp_colours(fp.get(), h, &table, &why)) << why;
    EXPECT_EQ(table, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}));
    EXPECT_EQ(std::ftell(fp.get()), 58);
    EXPECT_TRUE(kt::file::bmp_rows_fit(h, 1, &why));
    EXPECT_FALSE(kt::file::bmp_rows_fit(h, 2, &why));
    EXPECT_EQ(why, "it ends before its pixels do");
}

TEST_F(BmpHeaders, WhatTheHeaderClaimsIsBoundByTheFile) {
    const std::string whole = embedded_bitmap(10);
    struct Case {
        const char* label;
        std::string bytes;
        kt::file::BmpFileHeader file_header;
        const char* header_why;  // null: the header is read
        const char* table_why;   // null: the table is read
    } cases[] = {
        {"whole", whole, kt::file::BmpFileHeader::optional, nullptr, nullptr},
        {"a file header asked for", whole, kt::file::BmpFileHeader::required,
         "it is not a BMP file", nullptr},
        {"header cut", whole.substr(0, 40), kt::file::BmpFileHeader::optional,
         "it ends before its header does", nullptr},
        {"table cut", whole.substr(0, 55), kt::file::BmpFileHeader::optional, nullptr,
         "it ends before its colour table does"},
        {"a header of 16 bytes", embedded_bitmap(10, 16), kt::file::BmpFileHeader::optional,
         "its BMP header is of a kind that is not read (16 bytes)", nullptr},
        {"a header larger than the file", embedded_bitmap(10, 0xfffffff0u),
         kt::file::BmpFileHeader::optional, "it ends before its header does", nullptr},
    };
    for (const Case& c : cases) {
        auto fp = open_at(c.bytes, 10);
        ASSERT_TRUE(fp) << c.label;
        kt::file::BmpHeader h;
        std::string why;
        const bool read = kt::file::read_bmp_header(fp.get(), c.file_header, &h, &why);
        if (c.header_why) {
            EXPECT_FALSE(read) << c.label;
            EXPECT_EQ(why, c.header_why) << c.label;
            continue;
        }
        ASSERT_TRUE(read) << c.label << ": " << why;
        std::vector<uint8_t> table;
        const bool got = kt::file::read_bmp_colours(fp.get(), h, &table, &why);
        EXPECT_EQ(got, c.table_why == nullptr) << c.label;
        if (c.table_why) {
            EXPECT_EQ(why, c.table_why) << c.label;
        }
    }
}

}  // namespace bmp_test
