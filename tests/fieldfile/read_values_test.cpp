// The value readers under the field reader: binary values with node selection, the selection
// itself, short reads, and where external files are looked for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fieldfile/read_fixture.h"

using namespace kt_field_test;

namespace {

class ReadValues : public FieldTest {
  protected:
    // A header record whose crop values select along each axis as given.
    static KTLDRFheader cropped(std::vector<int64_t> d, std::vector<int64_t> lo,
                                std::vector<int64_t> hi, std::vector<int64_t> n) {
        KTLDRFheader h;
        h.ndim = static_cast<int32_t>(d.size());
        for (size_t a = 0; a < d.size(); ++a) {
            h.given_dims[a] = d[a];
            h.c_min[a] = lo[a];
            h.c_max[a] = hi[a];
            h.out_dims[a] = n[a];
            h.samp_step[a] = n[a] > 1 ? static_cast<float>(hi[a] - lo[a]) / (n[a] - 1) : 1.0f;
        }
        return h;
    }
};

// The four selection modes over one small file of floats 0..23 (a 4 x 3 x 2 grid).
TEST_F(ReadValues, SelectionModes) {
    std::string path = file("v.bin", bytes(ramp(24)));
    KTLDRFselection sel;
    ASSERT_TRUE(KTLDRFmake_selection(cropped({4, 3, 2}, {1, 0, 1}, {3, 2, 1}, {2, 2, 1}), sel));
    struct Case {
        const char* name;
        int mode;
        int64_t count;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {"in order", 0, 3, {0, 1, 2}},
        {"axis lists", 2, 5, {1, 3, 4, 6, 8}},
        {"one axis", -2, 2, {0, 2}},
        {"full grid", 1, 4, {13, 15, 21, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* fp = std::fopen(path.c_str(), "rb");
        std::vector<float> got(static_cast<size_t>(c.count), -1.0f);
        EXPECT_EQ(KTLDRFread_stuff2(fp, DTYPE_FLOAT, got.data(), c.count, 0, 0, c.mode, sel, 3, 1),
                  1);
        std::fclose(fp);
        EXPECT_EQ(got, c.expect);
    }
}

// Crop values that lead outside an axis are refused, never used as indices.
TEST_F(ReadValues, SelectionRefusesIndicesOutsideTheAxis) {
    KTLDRFselection sel;
    EXPECT_FALSE(KTLDRFmake_selection(cropped({10}, {2}, {12}, {11}), sel));
    EXPECT_FALSE(KTLDRFmake_selection(cropped({10}, {-1}, {5}, {7}), sel));
    EXPECT_FALSE(KTLDRFmake_selection(cropped({10}, {0}, {9}, {20}), sel)) << "step below 1";
    EXPECT_TRUE(KTLDRFmake_selection(cropped({10}, {2}, {5}, {2}), sel));
    EXPECT_EQ(sel.kept_nodes(), 2);
}

TEST_F(ReadValues, ShortReadRecordsByteCounts) {
    std::string path = file("s.bin", bytes(std::vector<int32_t>{1, 2, 3}));
    KTLDRFerrors errors;
    FILE* fp = std::fopen(path.c_str(), "rb");
    std::vector<int32_t> got(5);
    EXPECT_EQ(KTLDRFread_stuff_all(fp, DTYPE_INT, got.data(), 5, 0, 0, &errors), 0);
    std::fclose(fp);
    EXPECT_EQ(errors.requested, 20);
    EXPECT_EQ(errors.obtained, 12);
    EXPECT_EQ(errors.codes, (std::vector<int32_t>{100019}));
}

// The step prescan reads the header only, also when the separator ends the line of the last
// statement and the data behind it hold no line feed.
TEST_F(ReadValues, StepPrescanStopsAtTheSeparator) {
    struct Source {
        std::string bytes;
        size_t pos = 0, delivered = 0;
    } src;
    src.bytes = "# ZIV\nndim 1\ndim1 1000000\nnspace 1\ndata byte\nEOT\nEOT\f\f" +
                std::string(1000000, '\0');
    cookie_io_functions_t io{};
    io.read = [](void* c, char* buf, size_t n) -> ssize_t {
        auto* s = static_cast<Source*>(c);
        n = std::min(n, s->bytes.size() - s->pos);
        std::memcpy(buf, s->bytes.data() + s->pos, n);
        s->pos += n;
        s->delivered += n;
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* off, int whence) -> int {
        auto* s = static_cast<Source*>(c);
        if (whence != SEEK_SET) return -1;
        s->pos = static_cast<size_t>(*off);
        return 0;
    };
    FILE* fp = fopencookie(&src, "rb", io);
    ASSERT_NE(fp, nullptr);
    KTLDRFheader h;
    EXPECT_EQ(KTLDRFcount_steps(fp, h), 3);
    std::fclose(fp);
    EXPECT_LT(src.delivered, 100000u) << "the data section was read";
}

TEST_F(ReadValues, ExternalNamesRelativeToTheHeader) {
    struct Case {
        const char* name;
        const char* expect;
    };
    const Case cases[] = {
        {"data.bin", "/data/run/data.bin"},
        {"sub/x.bin", "/data/run/sub/x.bin"},
        {"/abs/x.bin", "/abs/x.bin"},
        {"$XP_PATH<1>/x.bin", "$XP_PATH<1>/x.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTLDRFresolve_file_name(c.name, "/data/run/head.fld"), c.expect) << c.name;
    EXPECT_EQ(KTLDRFresolve_file_name("x.bin", "head.fld"), "x.bin");
}

}  // namespace
