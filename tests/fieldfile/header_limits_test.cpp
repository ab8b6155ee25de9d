// Headers that go beyond what the record holds, and input that must not take the reader down.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/fieldfile/ldrf_header.h"
#include "tests/fieldfile/header_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::readHeader;

TEST(HeaderLimits, ItemsBeyondTheRecordStopTheHeader) {
    struct Limit {
        std::string body;
        // Number of step records the header may hold, so the usable step indexes run from 0 to
        // capacity - 1.
        int capacity;
        std::string message;
    };
    // The ndim row with the huge octal number expects the full 64-bit value in the message, so the
    // check has to see the value before it is narrowed. In the step rows each EOT moves to the
    // next index: with capacity 1, min_ext after one EOT needs index 1 and is refused.
    const std::vector<Limit> table = {
        {"coord 11 data=ascii\n", 1, "COORD 11 is outside the valid range(10)"},
        {"coord 0 data=ascii\n", 1, "COORD 0 is outside the valid range(10)"},
        {"variable 65 file=x data=binary\n", 1, "VARIABLE 65 is outside the valid range(64)"},
        {"variable -1 data=binary\n", 1, "VARIABLE -1 is outside the valid range(64)"},
        {"nspace = 11\n", 1, "NSPACE 11 is outside the valid range(10)"},
        {"veclen = 65\n", 1, "VECLEN 65 is outside the valid range(64)"},
        {"ndim = 101\n", 1, "NDIM 101 is outside the valid range(100)"},
        {"ndim = 0777777777777777777777\n", 1,
         "NDIM 9223372036854775807 is outside the valid range(100)"},
        // Step sections past the counted capacity.
        {"eot\nmin_ext=1\n", 1, "time step 1 is beyond the step capacity(1)"},
        {"eot\neot\nvariable 1 file=a data=ascii\n", 2,
         "time step 2 is beyond the step capacity(2)"},
        {"nstep=9\ndo\neot\nenddo\n", 4, "NSTEP 9 is beyond the step capacity(4)"},
        // Source options with no file position behind them.
        {"coord 1 file=x data=ascii offset=-1\n", 1,
         "OFFSET of COORD 1 is -1, outside the valid range(0 or more)"},
        {"variable 1 file=x data=binary skip=-4\n", 1,
         "SKIP of VARIABLE 1 is -4, outside the valid range(0 or more)"},
        {"time file=t data=ascii stride=-2\n", 1,
         "STRIDE of TIME is -2, outside the valid range(0 or more)"},
    };
    for (const Limit& l : table) {
        SCOPED_TRACE(l.body);
        // A fresh capture and header for each row keep one row's report and codes out of the next.
        kt_test::Capture cap;
        KTLDRFheader h;
        EXPECT_EQ(readHeader(h, "nspace=1 veclen=1\n" + l.body, l.capacity), 0);
        // Exactly one code is expected, because a limit error ends the read at once and no
        // completeness codes are added after it.
        EXPECT_EQ(h.errors.codes, std::vector<int32_t>{KTLDRF_ERR_LIMIT});
        EXPECT_EQ(h.errors.message, l.message);
        // The header read reports its failure itself, once, naming the file.
        EXPECT_EQ(cap.text(), "Problem reading file test.fld: " + l.message + "\n");
    }
}

TEST(HeaderLimits, LoopBeforeTheFirstStepIsRefused) {
    // A first step number of 0 puts DO before step 0; the body must not be read from there.
    KTLDRFheader h;
    // The arguments after the text are the capacity, 4, and the number of the first step, 0. Step
    // numbers count from 1, so number 0 means index -1, which is the index in the message.
    EXPECT_EQ(readHeader(h, "nstep=3\ndo\neot\nenddo\n", 4, 0), 0);
    EXPECT_EQ(h.errors.codes, std::vector<int32_t>{KTLDRF_ERR_LIMIT});
    EXPECT_EQ(h.errors.message, "time step -1 is beyond the step capacity(4)");
}

TEST(HeaderLimits, MarksAloneDoNotNeedCapacity) {
    // Statements that only count steps or set step-0 flags fit any capacity; the reader bounds
    // its steps by the step list, not by nstep.
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h, "eot\neot\nnstep=2\nlabel=a\nquit", 1), 1);
    EXPECT_EQ(h.steps.size(), 1u);
    EXPECT_EQ(h.nstep, 2);
    // The flag is set on step 0 even though two EOT marks came before NSTEP. Setting it on the
    // current step would need index 2, beyond the single record.
    EXPECT_TRUE(h.steps[0].flags & KTLDRF_NSTEP_SEEN);
}

TEST(HeaderLimits, StepCapacityIsCheckedBeforeAllocating) {
    KTLDRFheader h;
    // The empty step list checked below shows that the oversized request was turned down before
    // any records were created.
    EXPECT_EQ(readHeader(h, "ndim=1\n", KTLDRF_MAX_STEPS + 1), 0);
    EXPECT_EQ(h.errors.codes, std::vector<int32_t>{KTLDRF_ERR_LIMIT});
    EXPECT_TRUE(h.steps.empty());
    // A capacity below one still gives step 0 a home.
    KTLDRFheader g;
    ASSERT_EQ(readHeader(g, "time value=1\nquit", 0), 1);
    EXPECT_EQ(g.steps.size(), 1u);
}

TEST(HeaderLimits, ListsAndNamesAreCutAtTheirCapacity) {
    std::string numbers;
    // Each number equals its own index, so an entry that was shifted or lost would show in the
    // check of min_val[63].
    for (int i = 0; i < 150; ++i) numbers += std::to_string(i) + " ";
    std::string names;
    for (int i = 0; i < 70; ++i) names += "n" + std::to_string(i) + " ";
    KTLDRFheader h;
    // Too many entries do not fail the read: the first 64 are kept, and the surplus numbers leave
    // code 100054 in the error list.
    ASSERT_EQ(readHeader(h, "veclen=64\nmin_val = " + numbers + "\nlabel = " + names +
                                "\nunits = " + names + "\nquit"),
              1);
    EXPECT_TRUE(h.errors.has(100054));
    EXPECT_FLOAT_EQ(h.steps[0].min_val[63], 63.0f);
    EXPECT_EQ(h.labels.size(), 64u);
    EXPECT_EQ(h.labels[63], "n63");
    EXPECT_EQ(h.units.size(), 64u);
}

TEST(HeaderLimits, ErrorListKeepsAtMost512Codes) {
    std::string body = "ndim=1 dim1=2\n";
    // With ndim=1 each dim2 statement queues code 100017 and reading goes on. That makes 600 codes
    // for a list that keeps 512; the later ones are dropped and the read still succeeds.
    for (int i = 0; i < 600; ++i) body += "dim2=1\n";
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h, body + "quit"), 1);
    EXPECT_EQ(h.errors.codes.size(), 512u);
    EXPECT_EQ(h.errors.codes.back(), 100017);
}

TEST(HeaderLimits, LongTokensAreCut) {
    const std::string word(100000, 'w');
    KTLDRFheader h;
    EXPECT_EQ(readHeader(h, "ndim=1\n" + word + "\n"), 0);
    // Two different cuts apply: the token stored with an error keeps 511 characters, while an
    // accepted label keeps 1023.
    EXPECT_EQ(h.errors.token, word.substr(0, 511));
    KTLDRFheader g;
    ASSERT_EQ(readHeader(g, "label = " + word + "\nquit"), 1);
    EXPECT_EQ(g.labels[0], word.substr(0, 1023));
}

TEST(HeaderLimits, UnclosedQuoteIsRescanned) {
    kt_test::Capture quiet;
    KTLDRFheader h;
    // The quote is not closed before the line ends, so no quoted string can be formed. The scanner
    // drops the quote character and reads one and two as separate words.
    ASSERT_EQ(readHeader(h, "label = \"one two\nquit"), 1);
    EXPECT_EQ(h.labels, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(quiet.text(), "\"\n");  // the stray quote is echoed
}

// A stream that delivers a few bytes, then fails.
struct FailingSource {
    std::string text;
    size_t pos = 0;
};

// Read callback for fopencookie: it returns the number of bytes delivered, 0 for end of file or -1
// for an error. Once the text is used up it returns -1, because 0 would look like an ordinary end
// of file and the error path would not be tested.
ssize_t failingRead(void* cookie, char* buf, size_t size) {
    auto* src = static_cast<FailingSource*>(cookie);
    if (src->pos >= src->text.size()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, src->text.size() - src->pos);
    std::memcpy(buf, src->text.data() + src->pos, n);
    src->pos += n;
    return static_cast<ssize_t>(n);
}

TEST(HeaderLimits, ReadFailureFailsTheHeaderAndIsReported) {
    // The stream keeps only the address of src, so src must live until fp is closed.
    FailingSource src{"# ZIV\nndim=1 dim1=4\nveclen="};
    // The value-initialised struct leaves the write, seek and close callbacks null; only reading
    // is provided.
    cookie_io_functions_t io{};
    io.read = failingRead;
    FILE* fp = fopencookie(&src, "r", io);
    ASSERT_NE(fp, nullptr);
    // Without a buffer stdio does not fetch a block ahead, so the callback runs as the reader asks
    // for bytes.
    setvbuf(fp, nullptr, _IONBF, 0);
    kt_test::Capture cap;
    KTLDRFheader h;
    // maxtime is the step capacity and must be set before the read. This test calls the reader
    // directly because it needs its own stream instead of a text.
    h.maxtime = 1;
    EXPECT_EQ(KTLDRFread_field_header(h, fp, "broken.fld", 1), 0);
    EXPECT_NE(cap.text().find("Problem reading file broken.fld: input in scanner failed"),
              std::string::npos);
    EXPECT_EQ(h.errors.message, "input in scanner failed");
    std::fclose(fp);
}

TEST(HeaderLimits, NoStreamIsAFailedRead) {
    KTLDRFheader h;
    FILE* fp = nullptr;
    EXPECT_EQ(KTLDRFread_field_header(h, fp, "x", 1), 0);
}

}  // namespace
