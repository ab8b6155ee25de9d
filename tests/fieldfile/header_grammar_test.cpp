// The header language: statements, their values and the syntax errors around them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/fieldfile/ldrf_header.h"
#include "tests/fieldfile/header_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kt_test::readHeader;
using Check = std::function<void(const KTLDRFheader&)>;

// One row of the table of good headers. The body leaves out the "# ZIV" line, which readHeader
// puts in front, and check runs after the read has returned 1.
struct Case {
    const char* name;
    std::string body;
    Check check;
};

// Returns a copy of the whole list, so comparing it with an expected vector tests the number of
// dimensions along with their values.
std::vector<int64_t> dims(const KTLDRFheader& h) {
    return h.dims;
}

// Headers that read: each sets values the check looks at.
TEST(HeaderGrammar, StatementsSetTheRecord) {
    // Expected vectors inside the checks stand in extra parentheses, since the preprocessor would
    // otherwise split the macro arguments at the commas between the braces.
    const std::vector<Case> table = {
        {"dims on one line, = with and without blanks, ':' as a blank",
         "NDIM=3 dim1=4 dim2 = 5 DIM3 : 6\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.ndim, 3);
             EXPECT_EQ(dims(h), (std::vector<int64_t>{4, 5, 6}));
         }},
        {"= left out",
         "ndim 2 dim1 3 DIM2 : 4\nlabel a\nvariable 1 file x.dat data binary skip 4\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(dims(h), (std::vector<int64_t>{3, 4}));
             EXPECT_EQ(h.labels, (std::vector<std::string>{"a"}));
             EXPECT_EQ(h.steps[0].var[0].file, "x.dat");
             EXPECT_EQ(h.steps[0].var[0].skip, 4);
         }},
        {"DIM k form and keywords in any case", "nDiM = 2\ndim 2 = 7\nDim 1 = 3\n",
         [](const KTLDRFheader& h) {
             // DIM 2 comes before DIM 1 in this text: the number in the statement picks the entry,
             // not the order of the statements.
             EXPECT_EQ(dims(h), (std::vector<int64_t>{3, 7}));
         }},
        {"octal and stopping conversion", "ndim=3\ndim1=010\ndim2=08\ndim3=1-2\n",
         [](const KTLDRFheader& h) {
             // A leading 0 means octal, so 010 is 8. Conversion stops at the first character that
             // does not fit: 08 gives 0 because 8 is no octal digit, and 1-2 gives 1.
             EXPECT_EQ(dims(h), (std::vector<int64_t>{8, 0, 1}));
         }},
        {"a 64-bit dimension", "ndim=1\ndim1=12345678901\n",
         [](const KTLDRFheader& h) { EXPECT_EQ(h.dims[0], 12345678901LL); }},
        {"NDIM again drops the earlier dimensions", "ndim=2 dim1=5 dim2=6\nndim=3\n",
         [](const KTLDRFheader& h) {
             // A new NDIM fills the list with zeros, so the DIM statements have to follow the NDIM
             // they belong to.
             EXPECT_EQ(dims(h), (std::vector<int64_t>{0, 0, 0}));
         }},
        {"nspace, veclen, field, size", "nspace=3 veclen=4 field=irregular data=double size=12\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.nspace, 3);
             EXPECT_EQ(h.veclen, 4);
             EXPECT_EQ(h.uniform, 2);
             EXPECT_EQ(h.type, 5);
             // The size statement comes after the data type and its value stands. A data type sets
             // the size too, as the row with data=short shows.
             EXPECT_EQ(h.size, 12);
         }},
        {"rectilinear", "field = Rectilinear\n",
         [](const KTLDRFheader& h) { EXPECT_EQ(h.uniform, 1); }},
        {"XDR type sets portable; a later plain type keeps it", "data=xdr_float\ndata=short\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.type, 2);
             EXPECT_EQ(h.size, 2);
             // The flag outlives the type that set it: short comes last here and the data still
             // counts as portable.
             EXPECT_EQ(h.portable, 1u);
         }},
        {"PORTABLE 0 after an XDR type reads native", "type=XDR_FLOAT\nportable=0\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.type, 4);
             // The type keeps its value when portable is turned off, as the two are separate
             // fields.
             EXPECT_EQ(h.portable, 0u);
         }},
        {"flags clamp to 0..1", "swap=5 flip=-3\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.swap, 1u);
             EXPECT_EQ(h.flip, 0u);
         }},
        {"two words give two labels; a quoted label keeps its blank",
         "label = temp \"wind speed\" p\nunits = K m/s\n",
         [](const KTLDRFheader& h) {
             // Three labels are kept although VECLEN is at its default of 1, so the number of
             // labels is not held to VECLEN.
             EXPECT_EQ(h.labels, (std::vector<std::string>{"temp", "wind speed", "p"}));
             EXPECT_EQ(h.units, (std::vector<std::string>{"K", "m/s"}));
             EXPECT_TRUE(h.steps[0].flags & KTLDRF_LABELS);
             EXPECT_TRUE(h.steps[0].flags & KTLDRF_UNITS);
         }},
        {"a quoted label with a parenthesis falls apart", "label = \"a(b\"\n",
         [](const KTLDRFheader& h) {
             // The parenthesis separates words even between quotes, which leaves two labels and
             // drops the parenthesis itself.
             EXPECT_EQ(h.labels, (std::vector<std::string>{"a", "b"}));
         }},
        {"comments, CRLF line ends and an empty CRLF line",
         "ndim = 1 # one axis, dim1 = 99\r\n\r\ndim1 = 4\r\n",
         [](const KTLDRFheader& h) { EXPECT_EQ(dims(h), (std::vector<int64_t>{4})); }},
        {"value lists of the current step",
         "nspace=2 veclen=2\nmin_ext=0 -1.5 max_ext=1 .5\nmin_val=1 2 max_val=3. 4\n"
         "null_val=-9 -8\nall_min_val=7 all_max_val=8 all_null_val=9\n",
         [](const KTLDRFheader& h) {
             const KTLDRFstep& s = h.steps[0];
             EXPECT_FLOAT_EQ(s.min_ext[1], -1.5f);
             EXPECT_FLOAT_EQ(s.max_ext[1], 0.5f);
             // NSPACE is 2, so the list fills entries 0 and 1 and leaves entry 2 at its starting
             // value.
             EXPECT_FLOAT_EQ(s.min_ext[2], -1.0f);  // untouched entries keep -1
             EXPECT_FLOAT_EQ(s.max_val[0], 3.0f);
             EXPECT_FLOAT_EQ(s.null_val[1], -8.0f);
             EXPECT_FLOAT_EQ(s.all_null_val, 9.0f);
             // Compares the whole mask, so a bit set by mistake fails the test as well as a
             // missing one.
             EXPECT_EQ(s.flags, KTLDRF_MIN_EXT | KTLDRF_MAX_EXT | KTLDRF_MIN_VAL | KTLDRF_MAX_VAL |
                                    KTLDRF_NULL_VAL | KTLDRF_ALL_MIN_VAL | KTLDRF_ALL_MAX_VAL |
                                    KTLDRF_ALL_NULL_VAL);
         }},
        {"sources with file, options in any order and repeated",
         "veclen=2\n"
         "variable 2 file=../data/v2.dat filetype=binary stride=3 skip=10 skip=12 close=0\n"
         "coord 1 data=ascii offset=2\n",
         [](const KTLDRFheader& h) {
             const KTLDRFstep& s = h.steps[0];
             // Zero says that the step has at least one such source. The flags are per step, not
             // per variable.
             EXPECT_EQ(s.no_variable, 0);
             EXPECT_EQ(s.no_coord, 0);
             // Sources count from 1 in the header and from 0 in the record, so variable 2 is
             // var[1].
             const KTLDRFdesc& v = s.var[1];
             EXPECT_TRUE(v.has_file);
             EXPECT_EQ(v.file, "../data/v2.dat");
             EXPECT_EQ(v.filetype, KTLDRF_BINARY);
             // SKIP is given twice, 10 and then 12, and the later value holds.
             EXPECT_EQ(v.skip, 12);
             EXPECT_EQ(v.stride, 3);
             EXPECT_EQ(v.close, 0);
             EXPECT_FALSE(s.var[0].has_file);
             // A file type of -1 marks a source that the header has not described.
             EXPECT_EQ(s.var[0].filetype, -1);
             const KTLDRFdesc& c = s.coord[0];
             // A source may leave out FILE but not DATA. has_file tells the two kinds apart
             // without looking at the name.
             EXPECT_FALSE(c.has_file);
             EXPECT_EQ(c.filetype, KTLDRF_ASCII);
             EXPECT_EQ(c.offset, 2);
             EXPECT_EQ(c.stride, 1);
         }},
        {"POINTS and UNFORMATTED, a quoted file name with a drive colon",
         "points 3 file=\"C:\\data\\z.dat\" data=unformatted\n",
         [](const KTLDRFheader& h) {
             // The quotes protect the drive colon, which would count as a blank elsewhere. The
             // backslashes are taken as they stand, with no escapes.
             EXPECT_EQ(h.steps[0].coord[2].file, "C:\\data\\z.dat");
             EXPECT_EQ(h.steps[0].coord[2].filetype, KTLDRF_UNFORMATTED);
         }},
        {"time values and strings",
         "time value = 0.126\nEOT\ntime value = 3\nEOT\ntime value = \"noon sharp\"\nEOT\n"
         "time file=t.txt data=ascii skip=1\n",
         [](const KTLDRFheader& h) {
             // A number is turned into text with two decimals, while value keeps the number before
             // rounding: 0.126 gives "0.13" and 3 gives "3.00".
             EXPECT_EQ(h.steps[0].time.text, "0.13");
             EXPECT_FLOAT_EQ(h.steps[0].time.value, 0.126f);
             EXPECT_EQ(h.steps[0].time.from_file, 0);
             EXPECT_EQ(h.steps[1].time.text, "3.00");
             EXPECT_EQ(h.steps[2].time.text, "noon sharp");
             // Text that is no number leaves the numeric value at 0, so text is the field to read
             // in that case.
             EXPECT_FLOAT_EQ(h.steps[2].time.value, 0.0f);
             // Each EOT moves on to the next step, so the fourth block fills steps[3]. That is the
             // last one within readHeader's default capacity of 4.
             EXPECT_EQ(h.steps[3].time.from_file, 1);
             EXPECT_EQ(h.steps[3].time.file, "t.txt");
             EXPECT_EQ(h.steps[3].time.skip, 1);
             EXPECT_EQ(h.steps[3].no_time, 0);
             EXPECT_EQ(h.nstep, 3);  // three EOT marks
         }},
        {"a long time string keeps 63 characters", "time value = " + std::string(80, 'x') + "\n",
         [](const KTLDRFheader& h) { EXPECT_EQ(h.steps[0].time.text, std::string(63, 'x')); }},
        {"VECLEN resets the options of the current step's variables",
         "veclen=1\nvariable 1 file=a data=binary skip=5\nveclen=1\n",
         [](const KTLDRFheader& h) {
             // The second veclen=1 changes no count, yet it still puts skip back from 5 to 0.
             // Source options therefore belong after VECLEN.
             EXPECT_EQ(h.steps[0].var[0].skip, 0);
             EXPECT_EQ(h.steps[0].var[0].file, "a");  // only the options go back
         }},
        {"QUIT ends the header and sets the end mark", "ndim=1\nquit\nthis is not read\n",
         [](const KTLDRFheader& h) {
             EXPECT_EQ(h.ndim, 1);
             // The mark tells a header closed by QUIT or DONE from one that ran to the end of the
             // input, which leaves it at 0. Without QUIT the last line would be a syntax error.
             EXPECT_EQ(h.file_open, 1);
         }},
        {"DONE likewise", "done", [](const KTLDRFheader& h) { EXPECT_EQ(h.file_open, 1); }},
        {"the end of the input ends the header without the mark", "ndim=1",
         [](const KTLDRFheader& h) { EXPECT_EQ(h.file_open, 0); }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        KTLDRFheader h;
        // A failed ASSERT leaves the whole test, so the rows after it do not run. The check may
        // rely on a header that was read to its end.
        ASSERT_EQ(readHeader(h, c.body), 1) << h.errors.message;
        c.check(h);
    }
}

// Syntax errors stop the header with 100001, the token as written and the line it is on.
TEST(HeaderGrammar, SyntaxErrorsStopWithTokenAndLine) {
    struct Err {
        const char* name;
        std::string body;
        std::string token;
        int line;
    };
    // When an operand is missing, the token is the line end itself and counts as part of the line
    // it closes. At the end of the input the token is empty. Quotes stay in the token.
    const std::vector<Err> table = {
        {"LONG is no accepted data type", "ndim=1\ndata = Long\n", "Long", 3},
        {"XDR_LONG neither", "data=xdr_long", "xdr_long", 2},
        {"a keyword followed by digits is a word", "ndim=1\n\n\ndim11 = 4\n", "dim11", 5},
        {"DIMENSION begins no statement", "dimension = 3\n", "dimension", 2},
        {"a keyword without its operand", "ndim\n", "\n", 2},
        {"a lone =", "ndim=2 =\n", "=", 2},
        {"a number with an exponent is a word", "veclen=1\nmin_val = 1.5e3\n", "1.5e3", 3},
        {"a real where an integer is needed", "ndim = 3.0\n", "3.0", 2},
        {"FILE outside a source", "file = x.dat\n", "file", 2},
        {"a statement does not span lines", "label =\nfoo\n", "\n", 2},
        {"a source needs its DATA", "variable 1 file=x.dat\n", "\n", 2},
        {"a data type is no file type", "variable 1 data=float\n", "float", 2},
        {"a file type is no data type", "data=ascii\n", "ascii", 2},
        {"an unknown word", "nspace=3\n# comment\nfoo\n", "foo", 4},
        {"the end of the input inside a statement", "ndim =", "", 2},
        {"a lone form feed is skipped, the word after it is not", "\fbar", "bar", 2},
        {"a quoted word in statement position", "\"hello\"", "\"hello\"", 2},
    };
    for (const Err& e : table) {
        SCOPED_TRACE(e.name);
        kt_test::Capture quiet;
        KTLDRFheader h;
        EXPECT_EQ(readHeader(h, e.body), 0);
        // Comparing the full list also shows that reading stopped at the first error and recorded
        // no second one.
        EXPECT_EQ(h.errors.codes, (std::vector<int32_t>{100001}));
        EXPECT_EQ(h.errors.token, e.token);
        EXPECT_EQ(h.errors.line, e.line);
        EXPECT_EQ(h.errors.message, "Unknown keyword at or near \"" + e.token + "\"");
    }
}

// The other header errors: which stop, which are only recorded, and their messages.
TEST(HeaderGrammar, ErrorTable) {
    struct Err {
        std::string body;
        // 0 means that the error stopped the header, 1 that it was recorded and reading went on to
        // the end.
        int result;
        std::vector<int32_t> codes;  // the headers are otherwise complete
        std::string message;
    };
    // A complete header to put in front of a faulty statement, so the code in the row can come
    // from that statement alone.
    const std::string ok = "ndim=2 dim1=4 dim2=4 nspace=2 veclen=2 data=float\n";
    // List statements have two stopping errors: one when the count they depend on is not set, one
    // when the list is shorter than that count. Zero or a negative number counts as not set. The
    // VECLEN rows must write veclen=0 or less, because the default of 1 would accept a single
    // value.
    const std::vector<Err> table = {
        {"crop_min = 1 1\n" + ok, 0, {100005}, "cannot set CROP_MIN until NDIM is set!\n"},
        {"ndim=0\ncrop_max = 1\n", 0, {100005}, "cannot set CROP_MAX until NDIM is set!\n"},
        {ok + "crop_min = 1\n", 0, {100006}, "there are not NDIM entries in the CROP_MIN list"},
        {ok + "crop_max = 1\n", 0, {100006}, "there are not NDIM entries in the CROP_MAX list"},
        {"downsize = 2 2\n", 0, {100007}, "cannot set downsize until NDIM is set!\n"},
        {"downsize2 = 2\n", 0, {100007}, "cannot set DOWNSIZE until NDIM has been set"},
        {ok + "downsize = 2\n", 0, {100008}, "there are not NDIM entries in the DOWNSIZE list"},
        {"veclen=0\nnull_val=1\n", 0, {100009}, "cannot set NULL_VAL until VECLEN is set!\n"},
        {ok + "null_val=1\n", 0, {100010}, "there are not VECLEN entries in the NULL_VAL list"},
        {"min_ext=1\n", 0, {100011}, "cannot set MIN_EXTENT until NSPACE is set!\n"},
        {"max_ext=1\n", 0, {100011}, "cannot set MAX_EXTENT until NSPACE is set!\n"},
        {ok + "min_ext=1\n", 0, {100012}, "there are not NSPACE entries in the MIN_EXTENT list"},
        {ok + "max_ext=1\n", 0, {100012}, "there are not NSPACE entries in the MAX_EXTENT list"},
        {"veclen=0\nmin_val=1\n", 0, {100013}, "cannot set MIN_VAL until VECLEN is set!\n"},
        {"veclen=-1\nmax_val=1\n", 0, {100013}, "cannot set MAX_VAL until VECLEN is set!\n"},
        {"veclen=0\nlabel=a\n", 0, {100013}, "cannot set LABELS until VECLEN is set!\n"},
        {"veclen=0\nunit=a\n", 0, {100015}, "cannot set UNITS until VECLEN is set!\n"},
        {ok + "min_val=1\n", 0, {100014}, "there are not VECLEN entries in the MIN_VAL list"},
        {ok + "max_val=1\n", 0, {100014}, "there are not VECLEN entries in the MAX_VAL list"},
        {"dim1=4\n", 0, {100016}, "cannot set DIMENSIONS until NDIM has been set"},
        {"ndim=0\ndim 1 = 4\n", 0, {100016}, "cannot set DIMENSIONS until NDIM has been set"},
        {"do\nnstep=2\neot\ndo\n", 0, {100002}, "cannot set multiple DO-ENDDO loops !\n"},
        {"nstep=2\ndo\neot\nenddo\nenddo\n", 0, {100002}, "cannot set multiple DO-ENDDO loops !\n"},
        {"enddo\n", 0, {100003}, "cannot find  DO  before ENDDO !\n"},
        {"nstep=3\ndo\nenddo\n", 0, {100049}, "Can not find EOT."},
        // Recorded, reading goes on.
        {ok + "dim3=7\n", 1, {100017}, "dimension specification 3 is outside the valid range(2)"},
        {ok + "dim 0 = 7\n",
         1,
         {100017},
         "dimension specification 0 is outside the valid range(2)"},
        {"ndim=1 dim1=4 nspace=2 veclen=2 data=float\ndownsize3 = 2\n",
         1,
         {10055},
         "dimension specification 3 is outside the valid range(1)"},
        {ok + "downsize = 2 2 2\n", 1, {100053}, ""},
        {ok + "min_val = 1 2 3\n", 1, {100054}, ""},
        {ok + "max_ext = 1 2 3\n", 1, {100056}, ""},
        {ok + "null_val = 1 2 3\n", 1, {100057}, ""},
        {ok + "crop_min = 1 1 1\n", 1, {}, ""},  // extra crop entries: no record
    };
    for (const Err& e : table) {
        SCOPED_TRACE(e.body);
        KTLDRFheader h;
        // The bodies end with a line break, so the added quit starts a statement of its own.
        EXPECT_EQ(readHeader(h, e.body + "quit"), e.result);
        EXPECT_EQ(h.errors.codes, e.codes);
        // Messages are compared in full, including the line break that ends some of them. List
        // rows with too many entries record a code at most and leave the message empty.
        EXPECT_EQ(h.errors.message, e.message);
    }
}

// With NDIM 2 a DIM3 statement neither adds an entry nor touches the two already there. The read
// still returns 1, so a caller learns of it from the error record.
TEST(HeaderGrammar, OutOfRangeDimensionLeavesDimensionsAlone) {
    KTLDRFheader g;
    ASSERT_EQ(readHeader(g, "ndim=2 dim1=3 dim2=4\nDIM3 7\n"), 1);
    EXPECT_EQ(g.dims, (std::vector<int64_t>{3, 4}));
    EXPECT_TRUE(g.errors.has(100017));
}

TEST(HeaderGrammar, DownsizeAxisBeyondNdimKeepsItsFactor) {
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h, "ndim=1 dim1=10\ndownsize2 = 4\n"), 1);
    // The factor is stored; normalisation then resets axes past NDIM to 1.
    EXPECT_TRUE(h.errors.has(10055));
    // A downsize on an axis past NDIM does not count as a crop. Within NDIM, a single downsize
    // statement moves the state to 2.
    EXPECT_EQ(h.crop_state, 0);
    EXPECT_FLOAT_EQ(h.factor[1], 1.0f);
}

TEST(HeaderGrammar, FirstLineMustBeginWithMagic) {
    // Each text misses the magic in its own way: no blank after #, lower case, no text at all,
    // magic on the second line, and a blank in front.
    const std::vector<std::string> bad = {"#ZIV field\nndim=1\n", "# ziv\n", "", "\n# ZIV\n",
                                          " # ZIV\n"};
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        kt_test::Capture cap;
        // Uses MemStream directly, because readHeader would add a good first line. fmemopen may
        // refuse a buffer of length 0, so a single zero byte stands for the empty text.
        kt_test::MemStream s(text.empty() ? std::string(1, '\0') : text);
        KTLDRFheader h;
        // Starts at a value other than 0, so the check below can see that a refused file sets the
        // step capacity to 0.
        h.maxtime = 5;
        EXPECT_EQ(KTLDRFread_field_header(h, s.fp(), "bad.fld", 1), 0);
        EXPECT_EQ(h.errors.codes, (std::vector<int32_t>{100020}));
        EXPECT_EQ(h.maxtime, 0);
        EXPECT_NE(cap.text().find("Problem reading file bad.fld: File is not an ZIV field "
                                  "file? (\"# ZIV\" in first line)"),
                  std::string::npos);
    }
}

TEST(HeaderGrammar, LongFirstLineRemainderIsHeaderText) {
    // The first line is read up to 255 characters; the rest of it is scanned as header text.
    KTLDRFheader h;
    // The five characters of "# ZIV" and 250 blanks make exactly 255, so the first read ends just
    // before ndim=2. The scanner then meets it as the first statement.
    std::string first = "# ZIV" + std::string(250, ' ') + "ndim=2\n";
    kt_test::MemStream s(first + "dim1=3 dim2=4\n");
    // The capacity has to be set by hand here, since readHeader normally does it.
    h.maxtime = 1;
    ASSERT_EQ(KTLDRFread_field_header(h, s.fp(), "x", 1), 1);
    EXPECT_EQ(h.ndim, 2);
    EXPECT_EQ(h.dims, (std::vector<int64_t>{3, 4}));
}

// Reads twice into the same record. The second header mentions neither labels nor VECLEN, so
// whatever the first one left behind would show in the checks.
TEST(HeaderGrammar, SecondHeaderStartsAfresh) {
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h, "ndim=3 dim1=2 dim2=3 dim3=4\nlabel=a b c\nveclen=3\n"), 1);
    ASSERT_EQ(readHeader(h, "ndim=2\n"), 1);
    EXPECT_EQ(h.dims, (std::vector<int64_t>{0, 0}));
    EXPECT_TRUE(h.labels.empty());
    EXPECT_EQ(h.veclen, 1);
    // The label statement of the first header set a flag on this step, and it must be gone after
    // the second read.
    EXPECT_EQ(h.steps[0].flags, 0u);
}

// Each reader has a record of its own: a header read into one leaves every other as it was.
TEST(HeaderGrammar, RecordsAreIndependent) {
    // Both reads finish before the first check, so state shared between the records would show up
    // in the values of first.
    KTLDRFheader first, second;
    ASSERT_EQ(readHeader(first, "ndim=1 dim1=5\nlabel=a\n"), 1);
    ASSERT_EQ(readHeader(second, "ndim=2 dim1=3 dim2=4\nnstep=2\neot\n"), 1);
    EXPECT_EQ(first.dims, (std::vector<int64_t>{5}));
    EXPECT_EQ(first.labels, (std::vector<std::string>{"a"}));
    // The second header sets NSTEP to 2, which must not reach this record.
    EXPECT_EQ(first.nstep, 1);
    EXPECT_EQ(second.dims, (std::vector<int64_t>{3, 4}));
}

TEST(HeaderGrammar, RecordCopiesOwnTheirStrings) {
    KTLDRFheader h;
    ASSERT_EQ(readHeader(h, "label=a\nvariable 1 file=v.dat data=ascii\n"), 1);
    // The copy is taken before the strings are changed. If the two records shared storage for
    // labels or file names, the changes to h would show in saved.
    KTLDRFheader saved = h;
    h.labels[0] = "changed";
    h.steps[0].var[0].file = "changed";
    EXPECT_EQ(saved.labels[0], "a");
    EXPECT_EQ(saved.steps[0].var[0].file, "v.dat");
}

}  // namespace
