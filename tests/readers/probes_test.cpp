// Content probes of the geometry and molecule data types over small files: their codes, their
// messages, Windows line ends, and a stream left at its start for the reader.
#include <string>

#include "src/readers/kt_readers.h"
#include "tests/readers/reader_test_util.h"

using namespace kt_readers_test;

namespace {

// Runs the built-in content probes against small files written into the test's folder and checks
// what they return, report and do to the stream. SetUp fills the probe tables once the base class
// has emptied them, so the order of its two calls matters. Two of the tests go by data type name
// through KTprobe_data_type, which gets a file name; the last calls the probe functions directly,
// because it must own the stream to look at its position afterwards.
class Probes : public ReadersTest {
  protected:
    void SetUp() override {
        ReadersTest::SetUp();
        ASSERT_EQ(KTreaders_register_probes(), 1);
    }
};

// Builds a log of exactly `size` bytes: filler lines are added until the text is long enough, then
// the surplus is cut, perhaps in mid-line. The cases rely on this exactness, as 512 bytes with the
// mark expect 49 and 511 expect -2.
std::string gaussianLog(size_t size, bool with_mark) {
    std::string text = " Entering Gaussian System, Link 0=g09\n";
    if (with_mark) text += " Copyright (c) 1988-2010, Gaussian, Inc.  All Rights Reserved.\n";
    while (text.size() < size) text += " filler line of the output\n";
    return text.substr(0, size);
}

TEST_F(Probes, CodesByContent) {
    struct Case {
        const char* type;
        std::string content;
        int code;
    } cases[] = {
        {"cube", "Title\n SCF Total Density\n 3 0.0 0.0 0.0\n", 47},
        {"cube", "Title\r\n SCF Total Potential\r\n", 47},
        {"cube", "MO coefficients\n SCF Molecular Orbitals\n", 48},
        {"cube", "Density before SCF but nothing after\n", 0},
        {"cube", "no keyword at all\n", 0},
        {"cube", "SCFDensity\n", 0},
        {"cube", "", 0},
        {"pdb", "HEADER    PROTEIN\nATOM      1  N\n", 46},
        {"pdb", "HEADER    made by Microsoft Word\r\nATOM\n", -2},
        {"pdb", "HEADER\nMicrosoft on the second line\n", 46},
        {"pdb", "", 46},
        {"log", gaussianLog(512, true), 49},
        {"log", gaussianLog(4096, true), 49},
        {"log", gaussianLog(511, true), -2},
        {"log", gaussianLog(4096, false), -2},
        {"log", std::string(600, ' ') + "Gaussian, Inc.", -2},
        {"kgf", "# Keltrova Geom Version: 2.1\nobj\n", 51},
        {"kgf", "# Keltrova Geom Version: 1.0\r\nobj\r\n", 51},
        {"kgf", "# Keltrova Geom\n", 51},
        {"kgf", "# Keltrova Geom Version: 2.2\n", -34},
        {"kgf", "# Keltrova Geometry: 3.5\n", -34},
        {"kgf", "# Other Geom Version: 1.0\n", -33},
        {"kgf", "", -33},
        {"lwo", "", 50},
        {"dxf", "", 52},
        {"polygon", "", 53},
        {"triangle", "", 54},
        {"qrv", "", 68},
        {"pst", "", 69},
        {"exp", "", 70},
    };
    for (const Case& c : cases) {
        // Log contents run to 4096 bytes, so the trace shows just the first 40.
        SCOPED_TRACE(std::string(c.type) + ": " + c.content.substr(0, 40));
        // The name is the same for each case, so the code can come only from the type and the
        // content.
        std::string file = fixture("probe.dat", c.content);
        kt_test::Capture capture;
        EXPECT_EQ(KTprobe_data_type("builtin", "", c.type, file.c_str()), c.code);
    }
}

TEST_F(Probes, KgfMessagesNameTheProblem) {
    struct {
        std::string content;
        // The text after the quoted file name, which the last check puts in front. The binary case
        // passes its length, 7, to keep the zero byte; 7 characters and 73 of the 5000 letters
        // make 80 before the dots.
        std::string message;
    } cases[] = {
        {"# Keltrova Geom Version: 2.5\r\n", "invalid KGF Version 2.50 > 2.10"},
        {"geometry\r\n", "invalid KGF Header: geometry"},
        // A binary file is shown as one readable line.
        {std::string("GM64\0\x01\x7f", 7) + std::string(5000, 'a'),
         "invalid KGF Header: GM64???" + std::string(73, 'a') + "..."},
    };
    for (const auto& c : cases) {
        std::string file = fixture("m.kgf", c.content);
        kt_test::Capture capture;
        // The returned code is ignored here, since CodesByContent covers it.
        KTprobe_data_type("builtin", "", "kgf", file.c_str());
        // One error (a failed run) naming the file.
        ASSERT_EQ(capture.count(), 1u) << capture.text();
        EXPECT_EQ(capture.records()[0].routine, "KTcheck_kgf");
        EXPECT_EQ(capture.records()[0].flags, ERR_ERROR);
        EXPECT_EQ(capture.records()[0].text, "\"" + file + "\": " + c.message);
    }
}

// Whatever a probe read, the reader after it starts at the beginning.
TEST_F(Probes, StreamIsLeftRewound) {
    struct {
        int (*probe)(const char*, FILE*);
        std::string content;
    } cases[] = {
        {KTcheck_cube, "x SCF Density y\n"},
        {KTcheck_cube, "no keyword\n"},
        {KTcheck_pdb, "HEADER\nATOM\n"},
        {KTcheck_log, gaussianLog(1000, true)},
        {KTcheck_log, "short"},
        {KTcheck_kgf, "# Keltrova Geom: 1.0\nx\n"},
        {KTcheck_kgf, "bad header\n"},
    };
    for (const auto& c : cases) {
        std::string file = fixture("r.dat", c.content);
        FILE* fp = std::fopen(file.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        kt_test::Capture capture;
        // The result is dropped: the position must be restored for refused content too.
        c.probe(file.c_str(), fp);
        EXPECT_EQ(std::ftell(fp), 0L) << c.content;
        // fgetc returns the byte as an unsigned value, hence the cast. Reading content[0] needs
        // each case to be non-empty.
        EXPECT_EQ(std::fgetc(fp), static_cast<unsigned char>(c.content[0]));
        std::fclose(fp);
    }
}

}  // namespace
