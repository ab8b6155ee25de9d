// The error display: the list of codes, its message lines and line count, the field reader's
// details, and what the user is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/error_display.h"
#include "tests/app/parts_test_util.h"

namespace {

using app_test::boxes;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The field reader's details of one read.
struct Details {
    // Order matters: the message lists the details in the order of these codes, as the case with
    // 100019 before 10055 shows.
    std::vector<int> codes;
    int header_line = -1;
    std::string keyword = " ";
    std::string file = " ";
    int64_t done = 0, total = 0, comp = 1, item = 1;
};

// Holds one KTShowErrorMsg object per test and drives it through its members: details() fills the
// reader's values, code() sets "error_code", and msg(), value() and ints() read back what the
// object made of them.
class ErrorDisplay : public app_test::PartsTest {
  protected:
    void SetUp() override {
        PartsTest::SetUp();
        // Without a window unless a test shows one.
        kt::os::setOffscreen(true);
        err = make("KTShowErrorMsg", "err");
    }
    // Each call adds one code to the object's list, so a test reports several codes by calling
    // this in turn.
    void code(int c) { OMset_name_int_val(err, OMstr_to_name("error_code"), c); }
    // Call this before code(100000), which takes the reader's values into the message. All the
    // members are written each time, so nothing of an earlier read stays behind.
    void details(const Details& d) {
        const kt::om::Params p(OMfind_subobj(err, OMstr_to_name("error_rdfld_params"), 1));
        // The array and its size are separate members and must be kept in step; an empty list is
        // written as zero elements and size 0.
        p.set_array("rdfld_error_numbers", d.codes.data(), static_cast<int64_t>(d.codes.size()));
        p.set("rdfld_error_numbers_size", static_cast<int>(d.codes.size()));
        p.set("rdfld_header_error_line", d.header_line);
        p.set("rdfld_header_error_str", d.keyword);
        p.set("rdfld_file_error_str", d.file);
        p.set("rdfld_data_read_done", d.done);
        p.set("rdfld_data_read_total", d.total);
        p.set("rdfld_data_read_comp", d.comp);
        p.set("rdfld_data_read_item", d.item);
    }
    std::string msg() const { return text_of(OMfind_subobj(err, OMstr_to_name("error_msg"), 1)); }
    // The fallback -999 is a value no test expects, so a member that gives no number fails the
    // comparison instead of passing as 0.
    int value(const char* name) const { return kt::om::Params(err).get(name, -999); }

    OMobj_id err = OMnull_obj;
};

// The codes since the last clear, the message's lines and their count.
TEST_F(ErrorDisplay, TheMessageShowsEveryCodeOfTheList) {
    const Details none;
    const Details ziv{{100020, 100057}};
    const Details keyword{{100001}, 12, "SPAM"};
    // Both 10055 and 100055 are given, but only 10055 has a symbol. 100055 therefore adds to the
    // line count and leaves no text.
    const Details short_data{{100019, 10055, 100055}, -1, " ", " ", 40, 64};
    struct Case {
        const char* what;
        std::vector<int> codes;
        Details reader;
        // A repeated 100000 sets the earlier one to 0, so {100000, -1, 100000} is kept as {0, -1,
        // 100000} and the details appear once, at the later place.
        std::vector<int> list;
        // Counts codes and details even where they print nothing. For {-2, 100000} with the short
        // read it is 2 codes, 3 detail codes and the 2 extra lines for done and total: 7. In
        // "details twice" the entry set to 0 no longer counts: 3 - 1 + 2 = 4.
        int nlines;
        // Codes are right-aligned to six places. A block of details ends with its own newline, so
        // a code after it is preceded by an empty line.
        std::string msg;
    } cases[] = {
        {"one code", {-1}, none, {-1}, 1, "    -1:KTERR_CANT_OPEN"},
        {"two codes",
         {-1, -3},
         none,
         {-1, -3},
         2,
         "    -1:KTERR_CANT_OPEN\n    -3:KTERR_WRITE_ERROR"},
        {"code 0", {0}, none, {0}, 1, ""},
        {"code 0 after a code", {-1, 0}, none, {-1, 0}, 2, "    -1:KTERR_CANT_OPEN\n"},
        {"codes without a line",
         {5, 100001, -31},
         none,
         {5, 100001, -31},
         3,
         "   -31:KTERR_UCD_CYCLE_TYPE"},
        {"a detail without a line",
         {100000},
         ziv,
         {100000},
         3,
         "100020:KTERR_FLD_HEADER_NO_ZIV_STR\n"},
        {"a composed detail",
         {100000},
         keyword,
         {100000},
         4,
         "100001:KTERR_FLD_HEADER_UNKNOWN_KEYWORD_STR\n"
         "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_LINE_STR:12\n"
         "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_WORD_STR:SPAM\n"},
        {"10055 but not 100055",
         {-2, 100000},
         short_data,
         {-2, 100000},
         2 + 5,
         "    -2:KTERR_READ_ERROR\n"
         "100019:KTERR_FLD_READ_BIN_DATA_SHORT_STR\n"
         "KTERR_FLD_READ_BIN_DATA_DONE_STR:40\n"
         "KTERR_FLD_READ_BIN_DATA_TOTAL_STR:64\n"
         " 10055:KTERR_FLD_HEADER_DOWNSIZEN_OUTOFRANGE_STR\n"},
        {"details twice",
         {100000, -1, 100000},
         ziv,
         {0, -1, 100000},
         3 - 1 + 2,
         "    -1:KTERR_CANT_OPEN\n100020:KTERR_FLD_HEADER_NO_ZIV_STR\n"},
        {"details before a code",
         {100000, -3},
         ziv,
         {100000, -3},
         4,
         "100020:KTERR_FLD_HEADER_NO_ZIV_STR\n\n    -3:KTERR_WRITE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The object lives through all the cases, so without this the codes of the previous case
        // would still lead the list. The old message stays until the first code below replaces it.
        OMset_name_int_val(err, OMstr_to_name("clear"), 1);
        details(c.reader);
        for (int v : c.codes) code(v);
        EXPECT_EQ(ints(err, "error_codes"), c.list);
        EXPECT_EQ(value("nlines"), c.nlines);
        EXPECT_EQ(msg(), c.msg);
        // The flag falls back to 0 by itself.
        EXPECT_EQ(value("clear"), 0);
        // Drops what the user was told in this case; the sentences have their own test.
        reports();
    }
}

// A keyword or file name from a file stays text in the message, whatever it holds, and one too
// long for a line is cut.
TEST_F(ErrorDisplay, NamesFromAFileStayText) {
    // Pasted unescaped into a statement, the first quote would end the string, "clear = 1" would
    // empty the list and x would become an object. The checks after the message look for exactly
    // these effects.
    const std::string hostile = "a\"; clear = 1; x => \"b\\\\\" + \"\nc";
    Details d{{100018, 100001}, 3, hostile, hostile};
    details(d);
    code(-1);
    code(100000);
    EXPECT_EQ(msg(),
              "    -1:KTERR_CANT_OPEN\n"
              "100018:KTERR_FLD_CANT_OPEN_FILE_STR\n\nKTERR_FLD_FILENAME_STR:" +
                  hostile + "\n" +
                  "100001:KTERR_FLD_HEADER_UNKNOWN_KEYWORD_STR\n"
                  "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_LINE_STR:3\n"
                  "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_WORD_STR:" +
                  hostile + "\n");
    EXPECT_THAT(ints(err, "error_codes"), ElementsAre(-1, 100000));
    // x could have been made under the display or in the instance root, so both are searched.
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(err, OMstr_to_name("x"), 0)));
    EXPECT_TRUE(OMis_null_obj(inst("x")));

    d.keyword = std::string(2000, 'k');
    d.codes = {100001};
    details(d);
    // This second 100000 replaces the details of the first, so the search below meets the new
    // keyword and not the earlier one.
    code(100000);
    const std::string m = msg();
    // The colon is needed: the heading line ends in KEYWORD_STR without one and would otherwise
    // match first.
    const size_t at = m.find("WORD_STR:");
    ASSERT_NE(at, std::string::npos);
    // "WORD_STR:" has 9 characters, so the word starts at at + 9 and runs to the end of its line.
    const std::string word = m.substr(at + 9, m.find('\n', at) - at - 9);
    // 252 characters and three dots make 255.
    EXPECT_EQ(word, std::string(252, 'k') + "...");
    // Only what the user is told: the texts parsed without a fault.
    EXPECT_THAT(reports(), Each(StartsWith(": ")));
}

// "clear" empties the list without touching the message; the next code starts a new one.
TEST_F(ErrorDisplay, ClearStartsANewList) {
    code(-1);
    code(-2);
    OMset_name_int_val(err, OMstr_to_name("clear"), 1);
    EXPECT_THAT(ints(err, "error_codes"), IsEmpty());
    EXPECT_EQ(msg(), "    -1:KTERR_CANT_OPEN\n    -2:KTERR_READ_ERROR");
    EXPECT_EQ(value("clear"), 0);
    // Only now is the old message replaced, and the line count starts again at 1.
    code(-3);
    EXPECT_THAT(ints(err, "error_codes"), ElementsAre(-3));
    EXPECT_EQ(msg(), "    -3:KTERR_WRITE_ERROR");
    EXPECT_EQ(value("nlines"), 1);
}

// The user is told once what the newest code means, in sentences: one line per cause without a
// window, a box with a window; code 0 tells nothing. The flag is down again afterwards.
TEST_F(ErrorDisplay, TheUserIsToldOnceInSentences) {
    struct Case {
        const char* what;
        int code;
        Details reader;
        // Can be shorter than the reader's codes: 100018, 100029 and 100055 give two sentences. If
        // no detail has a sentence, a general one is told instead.
        std::vector<std::string> told;
    } cases[] = {
        {"a code", -1, {}, {"The file cannot be opened."}},
        {"code 0", 0, {}, {}},
        {"a code without a line", 7, {}, {"An error occurred (code 7)."}},
        {"the reader's details",
         100000,
         {{100018, 100029, 100055}, -1, " ", "/data/a b.fld", 0, 0, 2, 17},
         {"The file \"/data/a b.fld\" cannot be opened.",
          "Item 17 of component 2 in the field file is not a number."}},
        {"details without a sentence", 100000, {{100057}}, {"The field's data cannot be read."}},
    };
    for (bool window : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (window ? " in a window" : " without a window"));
            kt::os::setOffscreen(!window);
            // Set in both rounds, so the presence of a display is not what tells them apart.
            env_.set("DISPLAY", ":99");
            ERRset_report_lines(window ? nullptr : "keltrova");
            details(c.reader);
            code(c.code);
            std::vector<std::string> lines;
            for (const std::string& s : c.told) lines.push_back(": " + s);
            if (window) {
                std::string text;
                // A box joins all the sentences with newlines, while without a window each is a
                // report of its own.
                for (const std::string& s : c.told) text += (text.empty() ? "" : "\n") + s;
                // Code 0 must show no box at all, not one with an empty text.
                EXPECT_EQ(boxes(), c.told.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"Keltrova: " + text});
                EXPECT_THAT(reports(), IsEmpty());
            } else {
                EXPECT_EQ(reports(), lines);
                EXPECT_THAT(boxes(), IsEmpty());
            }
            EXPECT_EQ(value("show_error"), 0);
            // Nothing more is told until the next code.
            OMset_name_int_val(err, OMstr_to_name("clear"), 1);
            EXPECT_THAT(reports(), IsEmpty());
            EXPECT_THAT(boxes(), IsEmpty());
        }
    }
}

TEST(ErrorSentences, EverySymbolReadsAsASentence) {
    // The range spans the negative codes as well as the reader's codes around 100000, and each
    // number is looked up in both tables.
    for (int code = -40; code <= 100100; ++code) {
        for (const char* symbol : {KTerror_symbol(code), KTfield_detail_symbol(code)}) {
            if (!symbol) continue;
            SCOPED_TRACE(symbol);
            const char* s = KTerror_sentence(symbol);
            // Must stop the test here, since the next line builds a std::string from the pointer.
            ASSERT_NE(s, nullptr);
            EXPECT_TRUE(std::string(s).ends_with(".")) << s;
        }
    }
    // The loop skips codes without a symbol and would pass if both lookups gave nothing, so a few
    // known answers are pinned here.
    EXPECT_STREQ(KTerror_symbol(-31), "KTERR_UCD_CYCLE_TYPE");
    EXPECT_EQ(KTerror_symbol(100000), nullptr);
    EXPECT_STREQ(KTfield_detail_symbol(10055), "KTERR_FLD_HEADER_DOWNSIZEN_OUTOFRANGE_STR");
    EXPECT_EQ(KTfield_detail_symbol(100055), nullptr);
}

}  // namespace
