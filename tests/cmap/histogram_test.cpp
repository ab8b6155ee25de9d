// The histogram module on small fields of each kind of data.
#include <cmath>
#include <cstring>

#include "platform/fld/fld.h"
#include "tests/cmap/cmap_test_util.h"

namespace {

using kt_cmap_test::CmapTest;

// Runs the histogram module over small hand-made fields and compares its bins with counts worked
// out by hand. Each test first builds the node data "f", then creates the module "h" that refers
// to it, and then reads "h.hist_values" back as doubles. The fullest bin reads 1.0 on the linear
// scale, so the expected numbers are counts divided by the largest count. The order matters
// because "h" names "f" in its V text, and a loop that rebuilds both must destroy the old
// instances before it makes new ones.
class HistogramTest : public CmapTest {
  protected:
    // Node data "f" of one scalar component of the type, with its min and max.
    template <typename T>
    void field(int type, std::vector<T> values, double min, double max, int veclen = 1) {
        // Destroying the previous "f" lets one test call this several times with different data.
        OMuser_destroy_obj(obj("f"));
        const OMobj_id f = FLDcreate(OMinst_obj, "Node_Data", "f");
        ASSERT_FALSE(OMis_null_obj(f));
        // The node count is the value count over the vector length: four values with veclen 2 give
        // two nodes, while the array call below still takes all four values.
        const int64_t n = static_cast<int64_t>(values.size()) / veclen;
        ASSERT_EQ(FLDset_nnodes(f, n), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_comp(f, 0, veclen, "v", ""), 1);
        ASSERT_EQ(FLDset_node_data(f, 0, values.data(), type, static_cast<int64_t>(values.size()), OM_SET_ARRAY_COPY), 1);
        // The range is set by hand and not taken from the values, so a test can make it wider than
        // its data or give it no width.
        ASSERT_TRUE(parse("f.node_data[0] { min = " + kt_cmap_test::num(min) + "; max = " + kt_cmap_test::num(max) + "; };"));
    }
    // The settings are V text placed ahead of the field reference, so they may set members or
    // declare one, as "float hist_values[255];" does.
    void histogram(const std::string& settings = "") {
        ASSERT_TRUE(parse("CMAP_EDTR.modHistogram h { " + settings + " &in_field => f; };"));
    }
    std::vector<double> bins() { return array("h.hist_values"); }
};

TEST_F(HistogramTest, BytesAtTheEndsLandInTheEndBins) {
    field<uint8_t>(DTYPE_BYTE, {0, 255, 0, 128}, 0, 255);
    histogram();
    EXPECT_EQ(integer("h.hist_valid"), 1);
    // The counts are 2, 1 and 1 for the values 0, 255 and 128; divided by the peak of 2 they read
    // 1.0, 0.5 and 0.5.
    const std::vector<double> b = bins();
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[0], 1.0);    // the peak: two values
    EXPECT_EQ(b[255], 0.5);
    EXPECT_EQ(b[128], 0.5);
    double sum = 0;
    for (double v : b) sum += v;
    // The three bins already add up to 2.0, so this shows that the other 253 are empty.
    EXPECT_EQ(sum, 2.0);
}

TEST_F(HistogramTest, BinsAreCentredOnTheirValues) {
    // Half a bin is added before truncation: 127.5 + 0.5 gives bin 128, while 127.4 + 0.5 = 127.9
    // gives bin 127, which holds two values and is the peak.
    field<float>(DTYPE_FLOAT, {127.5f, 127.4f, 127.4f}, 0, 255);
    histogram();
    const std::vector<double> b = bins();
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[127], 1.0);
    EXPECT_EQ(b[128], 0.5);
}

TEST_F(HistogramTest, TheMaximumNeedsABinOfItsOwn) {
    field<double>(DTYPE_DOUBLE, {255.0, 0.0}, 0, 255);
    // With bins one unit wide the value 255 belongs to bin 255, but 255 bins end at index 254. It
    // is dropped and not pushed into the last bin.
    histogram("float hist_values[255];");
    const std::vector<double> b = bins();
    ASSERT_EQ(b.size(), 255u);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[254], 0.0);
}

TEST_F(HistogramTest, ThresholdDefaultsToTheTruncatedMinimum) {
    // min -3.7: values below -3 are not counted; -3.0 is (bin of (-3 + 3.7) / w + 0.5).
    field<double>(DTYPE_DOUBLE, {-3.7, -3.5, -3.0, -3.0, 251.3}, -3.7, 251.3);
    // The range is 255 wide, so w is 1. Both -3.0 values give 0.7 + 0.5 = 1.2, bin 1, and 251.3
    // gives 255.5, bin 255, with half the peak.
    histogram();
    std::vector<double> b = bins();
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(b[255], 0.5);
    // A threshold set by the user counts them again.
    ASSERT_TRUE(parse("h.threshold = -4;"));
    // The bins are read again because the new threshold changes them: -3.7 and -3.5 give 0.5 and
    // 0.7, both of which truncate to bin 0.
    b = bins();
    EXPECT_EQ(b[0], 1.0);  // -3.7 and -3.5
    EXPECT_EQ(b[1], 1.0);
}

TEST_F(HistogramTest, TwelveBitShortsAreReadUnsigned) {
    const int16_t all_bits = -1;
    struct Case {
        const char* what;
        double max;
        double bin0;  // the all-bits value: 65535 falls outside, -1 lands in bin 0
    };
    // In the second row -1 lies just under the minimum, but the added half bin brings it to about
    // 0.45, which truncates to bin 0. The value 2000 falls elsewhere, so both bins hold one value
    // and read 1.0.
    const Case cases[] = {{"range within 12 bits: unsigned", 4000, 0.0}, {"wider range: signed", 5000, 1.0}};
    for (const Case& c : cases) {
        field<int16_t>(DTYPE_SHORT, {all_bits, 2000}, 0, c.max);
        OMuser_destroy_obj(obj("h"));
        // The default threshold would be the minimum, 0, and would drop -1 before it reached a
        // bin; -5 lets the signed reading show.
        histogram("threshold = -5;");
        const std::vector<double> b = bins();
        ASSERT_EQ(b.size(), 256u) << c.what;
        EXPECT_EQ(b[0], c.bin0) << c.what;
    }
}

TEST_F(HistogramTest, EveryIntegerTypeIsCounted) {
    struct Case {
        const char* what;
        int type;
        std::vector<unsigned char> bytes;  // three values 0, 10, 10 in the type
    };
    // The three arguments must have the same type, since the size of the first is used for all the
    // copies and offsets.
    auto bytes_of = [](auto a, auto b, auto c) {
        std::vector<unsigned char> out(3 * sizeof a);
        std::memcpy(out.data(), &a, sizeof a);
        std::memcpy(out.data() + sizeof a, &b, sizeof a);
        std::memcpy(out.data() + 2 * sizeof a, &c, sizeof a);
        return out;
    };
    const Case cases[] = {
        {"char", DTYPE_CHAR, bytes_of(int8_t{0}, int8_t{10}, int8_t{10})},
        {"int", DTYPE_INT, bytes_of(int32_t{0}, int32_t{10}, int32_t{10})},
        {"long", DTYPE_LONG, bytes_of(int64_t{0}, int64_t{10}, int64_t{10})},
    };
    // The element type differs from row to row and is known only at run time, so the field is
    // built here from raw bytes and not through the templated helper.
    for (const Case& c : cases) {
        OMuser_destroy_obj(obj("f"));
        const OMobj_id f = FLDcreate(OMinst_obj, "Node_Data", "f");
        ASSERT_EQ(FLDset_nnodes(f, 3), 1);
        ASSERT_EQ(FLDset_node_data_ncomp(f, 1), 1);
        ASSERT_EQ(FLDset_node_data_comp(f, 0, 1, "v", ""), 1);
        // The row is const, and the field call is given a pointer to writable data.
        std::vector<unsigned char> copy = c.bytes;
        ASSERT_EQ(FLDset_node_data(f, 0, copy.data(), c.type, 3, OM_SET_ARRAY_COPY), 1) << c.what;
        ASSERT_TRUE(parse("f.node_data[0] { min = 0; max = 255; };"));
        OMuser_destroy_obj(obj("h"));
        histogram();
        const std::vector<double> b = bins();
        ASSERT_EQ(b.size(), 256u) << c.what;
        EXPECT_EQ(b[0], 0.5) << c.what;
        EXPECT_EQ(b[10], 1.0) << c.what;
    }
}

TEST_F(HistogramTest, NullValuesAreSkipped) {
    field<float>(DTYPE_FLOAT, {5.0f, 5.0f, 7.0f}, 0, 255);
    ASSERT_TRUE(parse("f.node_data[0] { null_flag = 1; null_value = 5.0; };"));
    histogram();
    // Had the two 5.0 values been counted, bin 5 would be the peak and bin 7 would read 0.5.
    const std::vector<double> b = bins();
    EXPECT_EQ(b[5], 0.0);
    EXPECT_EQ(b[7], 1.0);
}

TEST_F(HistogramTest, LogarithmicScale) {
    field<uint8_t>(DTYPE_BYTE, {3, 3, 3, 3, 9, 9}, 0, 255);
    histogram("logmode = 1;");
    const std::vector<double> b = bins();
    // A bin reads 0.49 * log10(100 * count / peak + 1). Four values of four give log10(101), two
    // of four give log10(51), and an empty bin gives log10(1) = 0.
    EXPECT_NEAR(b[3], 0.49 * std::log10(101.0), 1e-6);
    EXPECT_NEAR(b[3], 0.982, 1e-3);
    EXPECT_NEAR(b[9], 0.49 * std::log10(51.0), 1e-6);
    EXPECT_EQ(b[0], 0.0);
}

TEST_F(HistogramTest, WhatGivesNoHistogram) {
    // Nothing connected.
    ASSERT_TRUE(parse("CMAP_EDTR.modHistogram h;"));
    ASSERT_TRUE(parse("h.logmode = 0;"));
    EXPECT_EQ(integer("h.hist_valid"), 0);
    // A component out of range.
    field<uint8_t>(DTYPE_BYTE, {1, 2}, 0, 255);
    // The field has one component, so 0 is the only index in range.
    ASSERT_TRUE(parse("h { data_component = 1; &in_field => f; };"));
    EXPECT_EQ(integer("h.hist_valid"), 0);
    // A vector component is reported.
    field<float>(DTYPE_FLOAT, {1, 2, 3, 4}, 0, 255, 2);
    // The capture must exist before the module runs, or the message would be missed. Component 0
    // is in range here, so the vector length of 2 is what is refused.
    kt_test::Capture cap;
    ASSERT_TRUE(parse("h { data_component = 0; &in_field => f; };"));
    EXPECT_EQ(integer("h.hist_valid"), 0);
    EXPECT_NE(cap.text().find("a field with a scalar node data component (veclen == 1)"), std::string::npos)
        << cap.text();
}

TEST_F(HistogramTest, ZeroRangeCountsNothing) {
    field<float>(DTYPE_FLOAT, {4.0f, 4.0f}, 4, 4);
    histogram();
    // Equal minimum and maximum still give a valid result, but with every bin at zero, although
    // both values equal the minimum.
    EXPECT_EQ(integer("h.hist_valid"), 1);
    for (double v : bins()) ASSERT_EQ(v, 0.0);
}

TEST_F(HistogramTest, TheGraphicsObjectsInputServesWithoutAField) {
    field<uint8_t>(DTYPE_BYTE, {0, 0, 200}, 0, 255);
    // Here in_field is left unset; the module reaches the node data through the "input" member of
    // the group.
    ASSERT_TRUE(parse("group go { Node_Data &input => f; }; CMAP_EDTR.modHistogram h { &in_obj => go; };"));
    EXPECT_EQ(integer("h.hist_valid"), 1);
    const std::vector<double> b = bins();
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[200], 0.5);
}

}  // namespace
