// The field probe: its reasons for refusing a file, its early stop, and the code table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/fieldfile/field_probe.h"
#include "tests/fieldfile/header_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Runs the probe over a header held in memory. The path argument is a placeholder, since the
// stream is what supplies the text, and the probe's return value comes back unchanged for the
// tables below to compare.
int probe(const std::string& text) {
    kt_test::MemStream s(text);
    return KTprobe_field("unused", s.fp());
}

TEST(FieldProbe, ResultsOfHeaders) {
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    const std::string z = "# ZIV\n";
    const std::string dims3 = "dim1=4 dim2=4 dim3=4\n";
    // Rows that lack several things show which check speaks first: the bare first line has no
    // NDIM, NSPACE or data type and yields -6, the answer for NDIM. A header that passes yields
    // the code the next test's table holds: NDIM 3, NSPACE 3, VECLEN 1 is 13 for bytes and 26 for
    // shorts. NDIM 4 yields 0, a readable header without a code.
    const std::vector<Case> table = {
        {"not a field file", "#ZIV\nndim=3\n", -4},
        {"empty file", std::string(1, '\n'), -4},
        {"only the first line", z, -6},
        {"NDIM 0", z + "ndim=0 nspace=3 veclen=1 data=byte\n", -6},
        {"no NSPACE", z + "ndim=3\n" + dims3 + "data=byte\n", -8},
        {"no data type", z + "ndim=3 nspace=3\n" + dims3, -9},
        {"a file type only leaves the data type unset",
         z + "ndim=3 nspace=3\n" + dims3 + "variable 1 file=a data=ascii\n", -9},
        {"an unknown data type", z + "ndim=3 nspace=3 " + dims3 + "data=long\n", -9},
        {"VECLEN 0", z + "ndim=3 nspace=3 " + dims3 + "veclen=0 data=int\n", -7},
        {"unknown grid kind", z + "field=curvy ndim=3 nspace=3 " + dims3 + "data=int\n", -10},
        {"a missing dimension", z + "ndim=3 dim1=4 dim3=4 nspace=3 data=int\n", -11},
        {"a dimension below 1", z + "ndim=2 dim1=4 dim2=0 nspace=2 data=int\n", -11},
        {"dimensions after the four statements are not seen",
         z + "ndim=3 nspace=3 veclen=1 data=byte field=uniform\n" + dims3, -11},
        {"dimensions first", z + dims3 + "ndim=3 nspace=3 veclen=1 data=byte field=uniform\n", 13},
        {"DIM k form", z + "dim 1 = 4 dim 2 = 4 dim 3=4 ndim=3 nspace=3 veclen=1 data=short\n", 26},
        {"NDIM 2 with VECLEN 3", z + "dim1=2 dim2=2 ndim=2 nspace=7 veclen=3 data=double\n", 11},
        {"NDIM 4", z + dims3 + "dim4=2 ndim=4 nspace=3 veclen=1 data=float\n", 0},
        {"integers are decimal", z + "dim1=010 ndim=1 nspace=03 veclen=1 data=byte\n", 6},
        {"XDR types", z + "dim1=4 ndim=1 nspace=3 veclen=2 data=xdr_short\n", 25},
        {"a non-uniform grid", z + "field=irregular dim1=4 ndim=1 nspace=3 veclen=1 data=byte\n",
         5},
        {"an end-of-header mark stops the scan",
         z + "ndim=1 dim1=4 nspace=3\n\f\fveclen=1 data=byte\n", -9},
        {"= left out", z + "dim1 : 4 ndim 1 nspace : 2 data int\n", 4},
        {"comments are skipped", z + "# ndim=2\nndim=1 dim1=4 nspace=2 data=int\n", 4},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        kt_test::Capture quiet;
        EXPECT_EQ(probe(c.text), c.result);
    }
}

TEST(FieldProbe, CodeTable) {
    // The rows sit on both sides of the places where the code changes. For one-component bytes
    // with NDIM 1 on a uniform grid, NSPACE 2 gives 4, NSPACE 3 gives 6 and NSPACE 1 or 4 gives
    // 20; for a uniform 3-D byte volume, VECLEN 5 gives 15 and VECLEN 6 gives 59. Type 0 gets the
    // same code as a byte, 6, and NDIM 0 or 4 gets 0.
    struct Code {
        int ndim, nspace;
        int64_t veclen;
        int uniform, type, code;
    };
    // type: 1 byte, 2 short, 4 float; uniform 0, else 1 or 2.
    const std::vector<Code> table = {
        {1, 2, 1, 0, 1, 4},  {1, 1, 1, 0, 1, 20}, {1, 4, 1, 0, 1, 20},  {1, 3, 1, 1, 1, 5},
        {1, 3, 1, 0, 4, 5},  {1, 3, 1, 0, 1, 6},  {1, 3, 1, 0, 0, 6},   {1, 3, 1, 0, 2, 24},
        {1, 2, 3, 0, 1, 7},  {1, 1, 3, 0, 1, 21}, {1, 3, 5, 2, 1, 8},   {1, 3, 2, 0, 1, 9},
        {1, 3, 5, 0, 2, 25}, {1, 3, 6, 1, 1, 55}, {1, 3, 64, 0, 1, 56}, {1, 3, 6, 0, 2, 57},
        {2, 3, 1, 2, 5, 10}, {2, 1, 2, 0, 1, 11}, {3, 3, 1, 1, 1, 12},  {3, 3, 1, 0, 1, 13},
        {3, 3, 1, 0, 2, 26}, {3, 2, 2, 0, 3, 14}, {3, 3, 5, 0, 1, 15},  {3, 3, 4, 0, 2, 27},
        {3, 3, 6, 2, 2, 58}, {3, 3, 6, 0, 1, 59}, {3, 3, 6, 0, 2, 60},  {4, 3, 1, 0, 1, 0},
        {0, 3, 1, 0, 1, 0},
    };
    for (const Code& c : table) {
        SCOPED_TRACE(::testing::Message() << c.ndim << " " << c.nspace << " " << c.veclen << " "
                                          << c.uniform << " " << c.type);
        EXPECT_EQ(KTfield_type_code(c.ndim, c.nspace, c.veclen, c.uniform, c.type), c.code);
    }
}

// A null stream gets the same -4 as a file with the wrong first line, so a caller cannot tell the
// two apart by the result.
TEST(FieldProbe, NoStream) {
    EXPECT_EQ(KTprobe_field("x", nullptr), -4);
}

}  // namespace
