// The older header language: where its grammar and actions differ from the current one's, and
// that its first error stops the header with one report naming the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "tests/fieldfile/header_fixture.h"

namespace {

struct OlderHeaderRead {
    int ok = 0;
    std::string reports;
    long at = -1;  // where the input stands after the read
};

// Reads "# ZIV" plus body in the older language.
OlderHeaderRead readOlder(KTLDRFheader& h, const std::string& body, int maxtime = 4) {
    kt_test::MemStream s("# ZIV field\n" + body);
    h = KTLDRFheader{};
    h.dialect = KTLDRFdialect::Older;
    h.maxtime = maxtime;
    OlderHeaderRead r;
    ERRcapture_start();
    r.ok = KTLDRFread_field_header(h, s.fp(), "older.fld", 1);
    r.at = std::ftell(s.fp());
    for (const ErrRecord& e : ERRcapture_stop()) r.reports += e.routine + ": " + e.text + "\n";
    return r;
}

// Headers the older language stops at, with the message of the one report.
TEST(OlderHeader, ErrorsStopTheHeader) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"ndim 2\ndim3 = 7\n", "dimension specification 3 is outside the valid range(2)"},
        {"dim1 = 4\nndim 1\n", "dimension specification 1 is outside the valid range(-1)"},
        {"ndim 0\ndim1 = 4\n", "cannot set DIMENSIONS until NDIM has been set"},
        {"dim 3 = 4\nndim 2\n", "dimension specification 3 is outside the valid range(-1)"},
        {"ndim 2\ndownsize1 = 2\n", "Unknown keyword at or near \"2\""},
        {"ndim 1\ndownsize2 = 2.\n", "dimension specification 2 is outside the valid range(1)"},
        {"ndim 2\ndownsize 3 = 2.\n", "dimension specification 3 is outside the valid range(2)"},
        {"ndim 4\ndownsize 4 = 2.\n", "dimension specification 4 is outside the valid range(3)"},
        {"ndim 0\ndownsize1 = 2.\n", "cannot set DOWNSIZE until NDIM has been set"},
        {"ndim 2\ndownsize = 2. 2.\n", "Unknown keyword at or near \"=\""},
        {"swap = 1\n", "Unknown keyword at or near \"swap\""},
        {"null_val = 1\n", "Unknown keyword at or near \"null_val\""},
        {"ndim 1\ndata = long\n", "Unknown keyword at or near \"long\""},
        {"nspace 3\nmin_ext = 1 2 3 4\n", "there are not NSPACE entries in the MIN_EXTENT list"},
        {"min_ext = 1\n", "there are not NSPACE entries in the MIN_EXTENT list"},
        {"nspace 0\nmax_ext = 1\n", "cannot set MAX_EXTENT until NSPACE is set!\n"},
        {"veclen 2\nmin_val = 1\n", "there are not VECLEN entries in the MIN_VAL list"},
        {"veclen 1\nmax_val = 1 2\n", "there are not VECLEN entries in the MAX_VAL list"},
        {"crop_min = 1\n", "there are not NDIM entries in the CROP_MIN list"},
        {"ndim 2\ncrop_max = 1 2 3\n", "there are not NDIM entries in the CROP_MAX list"},
        {"ndim 0\ncrop_min = 1\n", "cannot set CROP_MIN until NDIM is set!\n"},
        {"veclen 0\nlabel = a\n", "cannot set LABELS until VECLEN is set!\n"},
        {"veclen 0\nunit = a\n", "cannot set UNITS until VECLEN is set!\n"},
        {"time value = 1 2\n", "Unknown keyword at or near \"2\""},
        {"do\ndo\n", "cannot set multiple DO-ENDDO loops !\n"},
        {"enddo\n", "cannot find  DO  before ENDDO !\n"},
        {"nstep 3\ndo\nenddo\n", "Can not find EOT."},
        {"coord 11 data = ascii\n", "COORD 11 is outside the valid range(10)"},
        {"variable 65 data = ascii\n", "VARIABLE 65 is outside the valid range(64)"},
        {"nspace 11\n", "NSPACE 11 is outside the valid range(10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        KTLDRFheader h;
        const OlderHeaderRead r = readOlder(h, c.body);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(h.errors.message, c.message);
        EXPECT_EQ(r.reports,
                  std::string("Read Field: Problem reading file older.fld: ") + c.message + "\n");
    }
}

// What the older language makes of headers it accepts.
TEST(OlderHeader, Statements) {
    KTLDRFheader h;
    // A dimension written 010 is 10 (decimal); DOWNSIZE k takes an axis; XDR_FLOAT then FLOAT
    // leaves portable data off.
    OlderHeaderRead r = readOlder(h,
                                  "ndim 3\ndim1 = 010\ndim2 4\ndim3 5\ndownsize 2 = 2.\n"
                                  "downsize3 = 4.\ndata = xdr_float\ndata = float\nnspace 3\n");
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(h.dims, (std::vector<int64_t>{10, 4, 5}));
    EXPECT_EQ(h.factor[0], 1.0f);
    EXPECT_EQ(h.factor[1], 2.0f);
    EXPECT_EQ(h.factor[2], 4.0f);
    EXPECT_EQ(h.portable, 0u);
    EXPECT_EQ(h.crop_state, 2);

    // Time values: one number, formatted with two decimals.
    r = readOlder(h, "time value = 0.126\nEOT\ntime value = 3\nEOT\ntime value = \"t 1\"\n");
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(h.steps[0].time.text, "0.13");
    EXPECT_EQ(h.steps[1].time.text, "3.00");
    EXPECT_EQ(h.steps[2].time.text, "t 1");

    // Labels and units belong to their step.
    r = readOlder(h, "veclen 2\nlabel = a b\nunit = m s\nEOT\nveclen 2\n");
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(h.steps[0].labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(h.steps[0].units, (std::vector<std::string>{"m", "s"}));
    EXPECT_TRUE(h.steps[0].flags & KTLDRF_LABELS);
    EXPECT_TRUE(h.steps[1].labels.empty());
    EXPECT_FALSE(h.steps[1].flags & KTLDRF_LABELS);
    EXPECT_TRUE(h.labels.empty());

    // No completeness check: a rectilinear grid without coordinate sources is a header.
    r = readOlder(h, "ndim 1\ndim1 2\nnspace 1\nfield = rectilinear\ndata = float\nquit\n");
    EXPECT_EQ(r.ok, 1) << r.reports;
    EXPECT_TRUE(h.errors.codes.empty());
}

// The input is handed back right after the end-of-header mark, whatever form feeds a comment
// above it holds; the current language starts at the file's first pair of them.
TEST(OlderHeader, InputStandsAfterTheEndMark) {
    const std::string body = "# a comment with \f\f inside\nndim 1\n\f\fDATA";
    const long after = static_cast<long>(std::string("# ZIV field\n").size() + body.size() - 4);
    KTLDRFheader h;
    OlderHeaderRead r = readOlder(h, body);
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(r.at, after);

    h = KTLDRFheader{};
    kt_test::MemStream s("# ZIV field\n" + body);
    h.maxtime = 4;
    ERRcapture_start();
    ASSERT_EQ(KTLDRFread_field_header(h, s.fp(), "current.fld", 1), 1);
    ERRcapture_stop();
    EXPECT_EQ(std::ftell(s.fp()),
              static_cast<long>(std::string("# ZIV field\n# a comment with \f\f").size()));
}

// A header beyond what the record holds is refused, never written past it.
TEST(OlderHeader, LimitsOfTheRecord) {
    KTLDRFheader h;
    std::string labels = "veclen 64\nlabel =";
    for (int i = 0; i < 70; ++i) labels += " l" + std::to_string(i);
    OlderHeaderRead r = readOlder(h, labels + "\n");
    ASSERT_EQ(r.ok, 1) << r.reports;
    EXPECT_EQ(h.steps[0].labels.size(), 64u);
    // More step sections than the capacity.
    r = readOlder(h, "EOT\nEOT\nlabel = x\n", 2);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(h.errors.message, "time step 2 is beyond the step capacity(2)");
}

}  // namespace
