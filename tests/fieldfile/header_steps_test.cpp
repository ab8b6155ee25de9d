// Time steps of a header: EOT, NSTEP, the DO/ENDDO loop, the completeness tests, and where the
// data section begins.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/fieldfile/ldrf_header.h"
#include "tests/fieldfile/header_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::readHeader;

// The time value of each of the first n steps (each test step carries its own).
std::vector<float> timeValues(const KTLDRFheader& h, int n) {
    // There is no bounds check here, so n must not exceed the step capacity the header was read
    // with.
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(h.steps[static_cast<size_t>(i)].time.value);
    return out;
}

TEST(HeaderSteps, LoopRepeatsItsBody) {
    struct Loop {
        const char* name;
        std::string body;
        int capacity;
        int nstep;
        std::vector<float> times;
    };
    // A step s past the body repeats step first + (s - first) % length, where first is the step
    // holding DO. In the first row step 6 maps to 6 % 2 = 0 and gets 10; in the second, step 5
    // maps to 1 + (5 - 1) % 2 = 1 and also gets 10. The lead-in step is not repeated. In the NSTEP
    // 0 row the second time stays at its default of 0.
    const std::vector<Loop> table = {
        {"loop from step 0, two body steps, seven steps",
         "nstep=7\ndo\ntime value=10\neot\ntime value=11\neot\nenddo\n",
         7,
         7,
         {10, 11, 10, 11, 10, 11, 10}},
        {"loop from step 1 after a lead-in step",
         "nstep=6\ntime value=9\neot\ndo\ntime value=10\neot\ntime value=11\neot\nenddo\n",
         6,
         6,
         {9, 10, 11, 10, 11, 10}},
        {"body fills the count exactly",
         "nstep=4\ndo\ntime value=1\neot\ntime value=2\neot\nenddo\n",
         4,
         4,
         {1, 2, 1, 2}},
        {"a count below 1 becomes 1 and nothing is copied",
         "nstep=0\ndo\ntime value=5\neot\nenddo\n",
         2,
         1,
         {5, 0}},
        {"one step with the loop inside step 0", "nstep=1\ndo\ntime value=5\nenddo\n", 1, 1, {5}},
    };
    for (const Loop& l : table) {
        SCOPED_TRACE(l.name);
        KTLDRFheader h;
        // Most of these bodies lack NDIM and DATA. That only queues completeness codes, so the
        // read itself still returns 1.
        ASSERT_EQ(readHeader(h, l.body, l.capacity), 1) << h.errors.message;
        EXPECT_EQ(h.nstep, l.nstep);
        EXPECT_EQ(timeValues(h, static_cast<int>(l.times.size())), l.times);
    }
}

TEST(HeaderSteps, LoopCopiesCarryTheirOwnStrings) {
    KTLDRFheader h;
    // The body is the single step 0, and ENDDO fills steps 1 and 2 from it to reach NSTEP 3.
    ASSERT_EQ(readHeader(h,
                         "ndim=1 dim1=2 nspace=1 data=byte\n"
                         "nstep=3\ndo\nvariable 1 file=a.dat data=binary skip=4\n"
                         "time value=\"first\"\nmin_val=2\neot\nenddo\nquit",
                         3),
              1);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
        EXPECT_EQ(st.var[0].file, "a.dat");
        EXPECT_EQ(st.var[0].skip, 4);
        EXPECT_EQ(st.time.text, "first");
        EXPECT_FLOAT_EQ(st.min_val[0], 2.0f);
        EXPECT_TRUE(st.flags & KTLDRF_MIN_VAL);
    }
    // Changing step 0 afterwards must leave step 1 alone, so the copies may not share storage for
    // their strings.
    h.steps[0].var[0].file = "changed";
    EXPECT_EQ(h.steps[1].var[0].file, "a.dat");
    // One EOT against NSTEP 3 is no mismatch here, because the loop supplies the other steps.
    EXPECT_EQ(h.errors.codes, std::vector<int32_t>{});
}

TEST(HeaderSteps, NdimForgetsTheLoopMarksOfEveryStep) {
    const uint32_t loop = KTLDRF_DO_SEEN | KTLDRF_ENDDO_SEEN;
    // Clearing the marks on step 0 alone would fail both bodies. In the first, ENDDO has copied
    // step 0 together with its DO mark into the later steps; in the second, two EOT marks put DO
    // on step 2.
    const std::vector<std::string> bodies = {
        "nstep=4\ndo\neot\nenddo\nndim=1\nquit",  // marks copied into steps 1 to 3
        "eot\neot\ndo\nndim=1\nquit",             // a mark on a later step
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        KTLDRFheader h;
        ASSERT_EQ(readHeader(h, body, 4), 1) << h.errors.message;
        // The check runs over the whole step list, not just up to nstep, so a mark left on any
        // record is found.
        for (const KTLDRFstep& s : h.steps) EXPECT_EQ(s.flags & loop, 0u);
    }
}

TEST(HeaderSteps, StepCountFromMarksAndNstep) {
    struct Count {
        std::string body;
        int capacity;
        int nstep;
    };
    // The resulting count is the larger of NSTEP and the number of EOT marks, and at least 1. No
    // marks give 1, NSTEP 5 with one mark gives 5, and NSTEP 1 with two marks gives 2.
    const std::vector<Count> table = {
        {"ndim=1\n", 1, 1},
        {"eot\neot\neot\n", 3, 3},
        {"nstep=5\neot\n", 5, 5},  // NSTEP above the marks stands
        {"nstep=1\neot\neot\n", 2, 2},
    };
    for (const Count& c : table) {
        SCOPED_TRACE(c.body);
        KTLDRFheader h;
        ASSERT_EQ(readHeader(h, c.body + "quit", c.capacity), 1);
        EXPECT_EQ(h.nstep, c.nstep);
    }
}

TEST(HeaderSteps, FirstStepNumberShiftsTheCurrentStep) {
    KTLDRFheader h;
    // Capacity 3 and first step number 2: statements before any EOT go to index 1, and step 0 is
    // left without a time.
    ASSERT_EQ(readHeader(h, "time value=4\n", 3, 2), 1);
    EXPECT_EQ(h.steps[0].no_time, 1);
    EXPECT_FLOAT_EQ(h.steps[1].time.value, 4.0f);
}

// A read header is tested for completeness; the tests queue codes but the read succeeds.
TEST(HeaderSteps, CompletenessTests) {
    struct Test {
        const char* name;
        std::string body;
        std::vector<int32_t> codes;
    };
    // FIELD and VECLEN are left out on purpose: a header is complete without them, as the second
    // row shows.
    const std::string good = "ndim=2 dim1=2 dim2=2 nspace=2 data=byte\n";
    // Without QUIT or a form feed pair there is no data section to fall back on, so each variable
    // must name a file, and so must each coordinate of a rectilinear or irregular field. Missing
    // coordinates 1, 2 and 3 give 100044, 100046 and 100048: the irregular row names only
    // coordinate 2 and gets the first and last. Without a loop, NSTEP is reported as 100051 when
    // it exceeds the marks or is below 1, but not when it is positive and below them.
    const std::vector<Test> table = {
        {"only the first line", "", {100021, 100023, 100024, 100042}},
        {"a complete header ending with QUIT", good + "quit", {}},
        {"a complete header ending with two form feeds", good + "\f\f", {}},
        {"ndim and nspace out of 1..3", "ndim=4 nspace=0 data=int\nquit", {100021, 100023}},
        {"veclen below -1", good + "veclen=-2\nquit", {100022}},
        {"no end mark, variables named",
         good + "veclen=2\nvariable 1 file=a data=ascii\n"
                "variable 2 file=b data=binary\n",
         {}},
        {"no end mark, second variable from the header file",
         good + "veclen=2\nvariable 1 file=a data=ascii\nvariable 2 data=binary\n",
         {100042}},
        {"rectilinear, no end mark, coordinates missing",
         good + "field=rectilinear\nvariable 1 file=a data=ascii\n",
         {100044, 100046}},
        {"irregular, one coordinate named",
         "ndim=1 dim1=2 nspace=3 data=byte field=irregular\nvariable 1 file=a data=ascii\n"
         "coord 2 file=c data=ascii\n",
         {100044, 100048}},
        {"DO without ENDDO", good + "nstep=2\ndo\neot\nquit", {100004}},
        {"DO and ENDDO without NSTEP", good + "do\neot\nenddo\nquit", {100050}},
        {"NSTEP differing from the marks, no loop", good + "nstep=3\neot\nquit", {100051}},
        {"NSTEP matching the marks", good + "nstep=2\neot\neot\nquit", {}},
        {"NSTEP below the marks", good + "nstep=1\neot\neot\nquit", {}},
        {"NSTEP 0 without marks", good + "nstep=0\nquit", {100051}},
        {"NSTEP below 0 beside the marks", good + "nstep=-1\neot\neot\nquit", {100051}},
    };
    for (const Test& t : table) {
        SCOPED_TRACE(t.name);
        KTLDRFheader h;
        ASSERT_EQ(readHeader(h, t.body, 4), 1) << h.errors.message;
        // The whole list is compared, so the order of the codes matters and an extra code fails
        // the row.
        EXPECT_EQ(h.errors.codes, t.codes);
    }
}

TEST(HeaderSteps, MissingVariableNamesItsComponent) {
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h,
                         "ndim=1 dim1=2 nspace=1 data=byte veclen=3\n"
                         "variable 1 file=a data=ascii\nvariable 3 file=c data=ascii\n"),
              1);
    EXPECT_EQ(h.errors.codes, std::vector<int32_t>{100042});
    // Components count from 0 while VARIABLE counts from 1, so the missing variable 2 is reported
    // as component 1.
    EXPECT_EQ(h.errors.comp, 1);
}

// Where the stream stands after a successful read.
TEST(HeaderSteps, DataSectionStartsAfterFirstFormFeedPair) {
    struct Pos {
        const char* name;
        std::string text;
        long expected;  // -1: the end of the file
    };
    const std::string head = "# ZIV\nndim=1 dim1=2 nspace=1 data=byte\n";
    // In the comment row the pair follows "# ZIV", its newline and "# ", which is 8 bytes, so the
    // data starts at 10. In the third row a form feed, a space and then the first adjacent pair
    // make 4 bytes; the last form feed already belongs to the data.
    const std::vector<Pos> table = {
        {"two form feeds end the header", head + "\f\fDATA", static_cast<long>(head.size()) + 2},
        {"a pair in an earlier comment wins", "# ZIV\n# \f\f in a comment\nndim=1\n\f\fDATA", 10},
        {"single form feeds do not count", head + "\f \f\f\fXY",
         static_cast<long>(head.size()) + 4},
        {"no pair: the end of the file", head + "variable 1 file=a data=ascii\nquit\n", -1},
    };
    for (const Pos& p : table) {
        SCOPED_TRACE(p.name);
        // The lone form feed in the third row is echoed by the scanner; the capture keeps that out
        // of the test output.
        kt_test::Capture quiet;
        kt_test::MemStream s(p.text);
        KTLDRFheader h;
        h.maxtime = 1;
        ASSERT_EQ(KTLDRFread_field_header(h, s.fp(), "x", 1), 1);
        // With no pair in the file the stream ends up at the end of the text, even though QUIT
        // stopped the header earlier.
        long expected = p.expected < 0 ? static_cast<long>(p.text.size()) : p.expected;
        EXPECT_EQ(ftell(s.fp()), expected);
    }
}

}  // namespace
