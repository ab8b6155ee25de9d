/*
 * Writes small reader and writer catalogues into a temporary installation folder and checks how
 * they are parsed into one shared list, copied into a data object and grouped into file kinds for
 * a chooser. KTdb_read_file appends to that list, KTdb_get_entry reads it by index and
 * KTdb_free_list empties it, so a test that reads again must free first or expect both sets of
 * rows. One fixture isolates the search path and the environment; a second builds on it and adds a
 * parsed object for KTinst_data_obj to fill. Messages are compared through captured standard
 * error, so their wording, order and line numbers are checked too.
 */
#include "src/readers/kt_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kt_test::Capture;
using kt_test::EnvGuard;
using kt_test::TempDir;
using kt_test::writeFile;

const std::string kReaderHeader = "# Keltrova Reader Module Library Version: 1.0\n";
const std::string kWriterHeader = "# Keltrova Writer Module Library Version: 1.0\n";

// What the catalogue code wrote to standard error, in order.
std::string stderrText(const Capture& cap) {
    // Records are joined with nothing between them, so a message without its own line feed runs
    // straight into the next one.
    std::string out;
    for (const auto& r : cap.records()) {
        if (r.routine == "<stderr>") out += r.text;
    }
    return out;
}

// Entries of the list in record order: keyword, data type, suffix, executable, comment, help.
using Row = std::vector<std::string>;
std::vector<Row> listRows() {
    std::vector<Row> rows;
    const char* texts[6];
    // The index rises until the call no longer returns 6, the number of texts in an entry. The
    // texts are copied into strings, so the rows stay usable after KTdb_free_list.
    for (int n = 0; KTdb_get_entry(texts, n) == 6; ++n) rows.emplace_back(texts, texts + 6);
    return rows;
}

// An installation folder of the test's own (its runtime/Keltrova is on the catalogue search
// list), with the catalogue variables unset; the platform's lists are rebuilt on exit.
class CatalogueTest : public ::testing::Test {
  protected:
    // The members are set up before this body runs, so XP_PATH already names root_ when the lists
    // are rebuilt from it.
    CatalogueTest() {
        fs::create_directories(catalogues());
        OMinit_install_dirs_from_self();
    }
    // The list outlives a single test object, so entries left here would show up as extra rows in
    // the next test.
    void TearDown() override { KTdb_free_list(); }
    std::string catalogues() const { return root_ / "runtime/Keltrova"; }
    void writeCatalogue(const std::string& name, const std::string& text) {
        writeFile(catalogues() + "/" + name, text);
    }

  private:
    // Does its work in the destructor only. Members are destroyed in reverse order of declaration,
    // which puts this rebuild after env_ has given XP_PATH back; moving rebuild_ below env_ would
    // rebuild the lists from the temporary folder.
    struct Rebuild {
        ~Rebuild() { OMinit_install_dirs_from_self(); }
    };
    Rebuild rebuild_;  // destroyed last, once XP_PATH is back
    // Must stay above env_, whose initialiser takes the path from it.
    TempDir root_;
    EnvGuard env_{"XP_PATH", root_.path()};
    EnvGuard readerDb_{"KT_READER_DB_FILE", std::nullopt};
    EnvGuard writerDb_{"KT_WRITER_DB_FILE", std::nullopt};
};

// The header must match from the first character, followed by a number no higher than
// KT_DB_VERSION. An older 0.9 passes and so does a version with no blank before it or no line feed
// after it, while 1.5 and 2 fail with a message that prints both numbers to two decimals.
TEST(KTdb_check_header, VersionAndHeaderText) {
    struct Case {
        std::string text;
        int accepted;
        std::string message;
    };
    // Shared by the wrong header text and by a version that is absent or not a number; "nan"
    // belongs here because a plain greater-than comparison with it would be false and let it
    // through.
    const std::string refused = "Error: Invalid Reader/Writer DB File Header";
    const Case cases[] = {
        {kReaderHeader, 1, ""},
        {"# Keltrova Reader Module Library Version: 0.9\n", 1, ""},
        {"# Keltrova Reader Module Library Version: 1.0\r\nbuiltin field fld\r\n", 1, ""},
        {"# Keltrova Reader Module Library Version:1", 1, ""},
        {"# Keltrova Reader Module Library Version: 1.5\n", 0,
         "Error Invalid Reader/Writer DB File Version: 1.50 > 1.00"},
        {"# Keltrova Reader Module Library Version: 2\n", 0,
         "Error Invalid Reader/Writer DB File Version: 2.00 > 1.00"},
        {kWriterHeader, 0, refused},
        {" # Keltrova Reader Module Library Version: 1.0\n", 0, refused},
        {"# Keltrova Reader Module Library\n", 0, refused},
        {"# Keltrova Reader Module Library Version:\n", 0, refused},
        {"# Keltrova Reader Module Library Version: none\n", 0, refused},
        {"# Keltrova Reader Module Library Version: nan\n", 0, refused},
        {"", 0, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // fmemopen takes a writable buffer and reads from it in place, so this copy has to live
        // until fclose.
        std::string text = c.text;
        // The extra byte is the string's closing NUL. It keeps the size above zero for the empty
        // text, since some C libraries refuse a buffer of size zero.
        FILE* fp = fmemopen(text.data(), text.size() + 1, "r");
        ASSERT_NE(fp, nullptr);
        Capture cap;
        EXPECT_EQ(KTdb_check_header(fp, KT_READER_DB_HEADER, KT_DB_VERSION), c.accepted);
        EXPECT_EQ(stderrText(cap), c.message);
        std::fclose(fp);
    }
}

TEST_F(CatalogueTest, EntriesCommentsAndBadLines) {
    // The same catalogue with both line ends.
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        const std::string text = "# Keltrova Reader Module Library Version: 1.0" + eol +  // 1
                                 "# a comment" + eol +                                    // 2
                                 "builtin field fld \"\" default.htm \"ZIV field file\"" +
                                 eol +                                             // 3
                                 eol +                                             // 4
                                 "builtin\tucd" + eol +                            // 5
                                 " # not a comment" + eol +                        // 6
                                 "external netCDF nc" + eol +                      // 7
                                 "external field fld.gz \\" + eol +                // 8
                                 "  \"gzip -dc %\" \\" + eol +                     //
                                 "  gz.htm \"gzip'ed field\"" + eol +              //
                                 "remote bogus x" + eol +                          // 9
                                 "BUILTIN image x" + eol +                         // 10
                                 "builtin image x \"\" \"\" image\\extra" + eol +  // 11
                                 "    " + eol;                                     // 12
        writeCatalogue("reader.db", text);
        Capture cap;
        ASSERT_EQ(KTdb_read_file("reader.db", KT_READER_DB_HEADER, KT_DB_VERSION), 4);
        // Fields left out stay empty, except help, which falls back to default.htm even when given
        // as an empty pair of quotes. In the last row the backslash ends the word, so the comment
        // is "image" and "extra" is dropped.
        EXPECT_EQ(listRows(),
                  (std::vector<Row>{
                      {"builtin", "field", "fld", "", "ZIV field file", "default.htm"},
                      {"builtin", "ucd", "", "", "", "default.htm"},
                      {"external", "field", "fld.gz", "gzip -dc %", "gzip'ed field", "gz.htm"},
                      {"builtin", "image", "x", "", "image", "default.htm"},
                  }));
        EXPECT_EQ(stderrText(cap),
                  "Error: Undefined keyword: # at line 6\n"
                  "Error: Undefined type: netCDF at line 7\n"
                  "Error: Undefined type: bogus at line 9\n"
                  "Error: Undefined keyword: BUILTIN at line 10\n"
                  "Error: Undefined keyword:  at line 12\n");
        // Without this the CRLF round would append to the LF rows and find eight instead of four.
        KTdb_free_list();
        const char* texts[6];
        EXPECT_EQ(KTdb_get_entry(texts, 0), 0);
    }
}

// The second read returns 1, its own entries only, although the list then holds two. Reading order
// is kept, with the earlier file first.
TEST_F(CatalogueTest, ReadsAppendToTheList) {
    writeCatalogue("reader.db", kReaderHeader + "builtin field fld\n");
    writeCatalogue("writer.db", kWriterHeader + "builtin image x\n");
    EXPECT_EQ(KTdb_read_file("reader.db", KT_READER_DB_HEADER, KT_DB_VERSION), 1);
    EXPECT_EQ(KTdb_read_file("writer.db", KT_WRITER_DB_HEADER, KT_DB_VERSION), 1);
    auto rows = listRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], "fld");
    EXPECT_EQ(rows[1][2], "x");
    const char* texts[6];
    // An index below zero gives 0, just as one past the end does.
    EXPECT_EQ(KTdb_get_entry(texts, -1), 0);
}

TEST_F(CatalogueTest, LongLinesAreSplitAt1023Characters) {
    // A line of 1100 characters: its first 1023 make an entry, the rest is a line of its own.
    const std::string head = "builtin field ";
    // The head has 14 characters, so 1086 letters follow. The first 1023 characters keep 1009 of
    // them as the suffix, and the other 77 are read as the next line.
    const std::string longLine = head + std::string(1100 - head.size(), 's');
    // A continuation stops joining at 1023 characters as well.
    const std::string first = "builtin ucd " + std::string(1000 - 12, 'u') + "\\\n";
    // The first part holds 1000 characters once its backslash is gone, which leaves room for 23 of
    // these 40 letters. The remaining 17 become a line of their own.
    const std::string second = std::string(40, 'v') + "\n";
    writeCatalogue("reader.db",
                   kReaderHeader + longLine + "\n" + first + second + "builtin image x\n");
    Capture cap;
    // The two leftovers are single unknown words, so they give messages and no entries. The three
    // counted entries are the cut long line, the joined pair and the image line after them.
    ASSERT_EQ(KTdb_read_file("reader.db", KT_READER_DB_HEADER, KT_DB_VERSION), 3);
    auto rows = listRows();
    EXPECT_EQ(rows[0][2], std::string(1023 - head.size(), 's'));
    EXPECT_EQ(rows[1][2], std::string(988, 'u') + std::string(23, 'v'));
    EXPECT_EQ(rows[2][1], "image");
    EXPECT_EQ(stderrText(cap), "Error: Undefined keyword: " + std::string(77, 's') +
                                   " at line 3\n"
                                   "Error: Undefined keyword: " +
                                   std::string(17, 'v') + " at line 5\n");
}

// The carriage return of "\r\n" is part of the line end: lines that just fit, with or without
// a continuation, split and join the same way under both line ends.
TEST_F(CatalogueTest, LineEndDoesNotCountAgainstTheLineLimit) {
    // Also 14 characters, so the suffix of the line that just fits is 1008 letters long.
    const std::string head = "builtin field ";
    // 1022 characters each: with a line feed they fill the 1023 characters of a line.
    const std::string fits = head + std::string(1022 - head.size(), 'f');
    // Twelve characters of head, 1009 letters and the backslash make 1022. Dropping the backslash
    // leaves 1021, so the single "v" of the next line still fits.
    const std::string continued = "builtin ucd " + std::string(1022 - 12 - 1, 'u') + "\\";
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        // With "\r\n" the two long lines take 1024 bytes each, one over the limit. Were the
        // carriage return counted, they would be split and leave stray lines behind.
        writeCatalogue("reader.db",
                       kReaderHeader + fits + eol + continued + eol + "v" + eol + "bogus" + eol);
        Capture cap;
        ASSERT_EQ(KTdb_read_file("reader.db", KT_READER_DB_HEADER, KT_DB_VERSION), 2);
        auto rows = listRows();
        EXPECT_EQ(rows[0][2], std::string(1022 - head.size(), 'f'));
        EXPECT_EQ(rows[1][2], std::string(1022 - 12 - 1, 'u') + "v");
        EXPECT_EQ(stderrText(cap), "Error: Undefined keyword: bogus at line 4\n");
        KTdb_free_list();
    }
}

// Both failures return 0, the same value as a catalogue with no entries, so a caller can tell them
// apart only by the message.
TEST_F(CatalogueTest, MissingOrRefusedFile) {
    Capture cap;
    EXPECT_EQ(KTdb_read_file("no-such.db", KT_READER_DB_HEADER, KT_DB_VERSION), 0);
    EXPECT_EQ(stderrText(cap), "Error: unable to open a reader/writer db file: no-such.db\n");
    // The entry line is valid by itself, so the empty list below shows that a refused header stops
    // the read before the entries.
    writeCatalogue("reader.db", kWriterHeader + "builtin field fld\n");
    EXPECT_EQ(KTdb_read_file("reader.db", KT_READER_DB_HEADER, KT_DB_VERSION), 0);
    EXPECT_TRUE(listRows().empty());
}

// Needs no catalogue and no list, because the entry is a local object. A result of 1 means the
// field name was recognised, not that the value changed: an empty help returns 1 yet leaves
// default.htm in place. Names are matched with their case.
TEST(KTdb_set_field, NamedFieldsOnly) {
    KTdb_entry e;
    EXPECT_EQ(KTdb_set_field(&e, "comment", "a comment"), 1);
    EXPECT_EQ(KTdb_set_field(&e, "help", ""), 1);
    EXPECT_EQ(KTdb_set_field(&e, "suffix", "fld"), 1);
    EXPECT_EQ(KTdb_set_field(&e, "Suffix", "bad"), 0);
    EXPECT_EQ(KTdb_set_field(&e, "prev", "bad"), 0);
    EXPECT_EQ(e.comment, "a comment");
    EXPECT_EQ(e.help, "default.htm");
    EXPECT_EQ(e.suffix, "fld");
    EXPECT_EQ(KTdb_set_field(&e, "help", "own.htm"), 1);
    EXPECT_EQ(e.help, "own.htm");
}

// ---- the data object ----

const char* const kDataObject = R"(
group data_obj {
    string versionString;
    string read_module[];
    string read_executable[];
    string read_file_suffix[];
    string read_data_type[];
    string read_comment[];
    string read_help[];
    string read_searchPattern;
    string read_IsearchPattern;
    string read_FsearchPattern;
    string read_UsearchPattern;
    string read_GsearchPattern;
    string read_VsearchPattern;
    string read_db_version;
    string write_module[];
    string write_executable[];
    string write_file_suffix[];
    string write_data_type[];
    string write_comment[];
    string write_help[];
    string write_searchPattern;
    string write_IsearchPattern;
    string write_FsearchPattern;
    string write_UsearchPattern;
    string write_GsearchPattern;
    string write_VsearchPattern;
    string write_db_version;
};
)";

// Gives each test an object with the group's fields under OMinst_obj, on top of the catalogue
// folder and environment of the base fixture. The helpers read the fields back as plain strings
// and rows so that whole tables can be compared at once.
class DataObjectTest : public CatalogueTest {
  protected:
    // Runs after the base constructor, so the search path is already in place. A failed ASSERT
    // here makes the framework skip the test body, which therefore can rely on obj_ being a real
    // object.
    void SetUp() override {
        OMtest_reset();
        // The reset comes first, so that the group is parsed and looked up in the tree the test
        // will use; obj_ must be taken after it.
        ASSERT_EQ(OMparse_buffer(OMinst_obj, kDataObject, 0), 1);
        obj_ = OMfind_str_subobj(OMinst_obj, "data_obj", 0);
        ASSERT_FALSE(OMis_null_obj(obj_));
    }
    std::string str(const char* name) const {
        char* text = nullptr;
        // A failed read gives a marker instead of an empty string, so an expected "" passes only
        // when the getter reports success.
        if (OMget_str_val(OMfind_str_subobj(obj_, name, 1), &text, 0) != 1) return "<unset>";
        std::string out = text ? text : "";
        // The getter hands over allocated text, which the caller releases with free; null is
        // harmless to free.
        std::free(text);
        return out;
    }
    std::vector<std::string> strings(const std::string& name) const {
        OMobj_id id = OMfind_str_subobj(obj_, name.c_str(), 1);
        // Starts at zero, so a size call that leaves it untouched gives an empty list.
        int size = 0;
        OMget_array_size(id, &size);
        std::vector<std::string> out;
        for (int i = 0; i < size; ++i) {
            char* text = nullptr;
            OMget_str_array_val(id, i, &text, 0);
            out.push_back(text ? text : "");
            std::free(text);
        }
        return out;
    }
    // The six arrays of one kind as rows in the object's column order.
    std::vector<Row> table(const std::string& kind) const {
        // The order differs from listRows: the executable comes second here and the data type
        // fourth. Rows from the two helpers cannot be compared directly.
        const char* columns[] = {"module",    "executable", "file_suffix",
                                 "data_type", "comment",    "help"};
        std::vector<std::vector<std::string>> cols;
        for (const char* c : columns) cols.push_back(strings(kind + "_" + c));
        // The module array sets the number of rows. A shorter column is filled with a marker, so a
        // mismatch shows as a failed comparison and not as a read past the end.
        std::vector<Row> rows(cols[0].size());
        for (size_t r = 0; r < rows.size(); ++r) {
            for (auto& col : cols) rows[r].push_back(r < col.size() ? col[r] : "<missing>");
        }
        return rows;
    }
    std::vector<std::string> patterns(const std::string& kind) const {
        std::vector<std::string> out;
        // The expected lists below use this same order: first the pattern over all suffixes, then
        // image, field, ucd, geom and kltv.
        for (const char* p : {"searchPattern", "IsearchPattern", "FsearchPattern", "UsearchPattern",
                              "GsearchPattern", "VsearchPattern"}) {
            out.push_back(str((kind + "_" + p).c_str()));
        }
        return out;
    }

    // Null until SetUp has found the group.
    OMobj_id obj_ = OMnull_obj;
};

// The rows used when no catalogue entry loads, in the column order of table(). The first one also
// serves as the whole writer default, so its place matters.
const std::vector<Row> kReaderDefaults = {
    {"builtin", "", "x", "image", "ZIV image", "default.htm"},
    {"builtin", "", "fld", "field", "ZIV field", "default.htm"},
    {"builtin", "", "inp", "ucd", "ZIV UCD", "default.htm"},
    {"builtin", "", "geo", "geom", "ZIV geometry", "default.htm"},
    {"builtin", "", "kvg", "kvgeo", "Keltrova Visualized Geometry", "default.htm"},
    {"builtin", "", "v", "kltv", "Keltrova Application", "default.htm"},
};
// Fixed texts with no semicolon at the end, unlike patterns built from entries, which close every
// suffix with one. The kvg suffix has a default row but no place in these patterns.
const std::vector<std::string> kDefaultPatterns = {
    "*.x;*.fld;*.inp;*.geo;*.v", "*.x", "*.fld", "*.inp", "*.geo", "*.v"};

TEST_F(DataObjectTest, CataloguesFillTheListsAndPatterns) {
    // ucd2 and ucd3 are here to show types that have no pattern of their own, and the packed field
    // to show a second suffix under one type.
    writeCatalogue("reader.db", kReaderHeader +
                                    "builtin field fld \"\" \"\" \"ZIV field\"\n"
                                    "builtin ucd inp\n"
                                    "builtin ucd2 u2\n"
                                    "builtin ucd3 u3\n"
                                    "external field fld.gz \"gzip -dc %\" gz.htm zipped\n"
                                    "builtin kltv v\n");
    writeCatalogue("writer.db", kWriterHeader +
                                    "builtin image x \"\" \"\" \"ZIV image\"\n"
                                    "builtin image y\n");
    Capture cap;
    ASSERT_EQ(KTinst_data_obj(obj_, 0, 0), 1);
    EXPECT_EQ(stderrText(cap), "");
    EXPECT_EQ(table("read"), (std::vector<Row>{
                                 {"builtin", "", "fld", "field", "ZIV field", "default.htm"},
                                 {"builtin", "", "inp", "ucd", "", "default.htm"},
                                 {"builtin", "", "u2", "ucd2", "", "default.htm"},
                                 {"builtin", "", "u3", "ucd3", "", "default.htm"},
                                 {"external", "gzip -dc %", "fld.gz", "field", "zipped", "gz.htm"},
                                 {"builtin", "", "v", "kltv", "", "default.htm"},
                             }));
    // Every suffix goes into the first pattern, but u2 and u3 go into no other: the fourth pattern
    // holds only the plain ucd suffix. Types without an entry leave an empty pattern, not the
    // default one.
    EXPECT_EQ(patterns("read"),
              (std::vector<std::string>{"*.fld;*.inp;*.u2;*.u3;*.fld.gz;*.v;", "",
                                        "*.fld;*.fld.gz;", "*.inp;", "", "*.v;"}));
    EXPECT_EQ(table("write"), (std::vector<Row>{
                                  {"builtin", "", "x", "image", "ZIV image", "default.htm"},
                                  {"builtin", "", "y", "image", "", "default.htm"},
                              }));
    EXPECT_EQ(patterns("write"),
              (std::vector<std::string>{"*.x;*.y;", "*.x;*.y;", "", "", "", ""}));
    // The version is written with two decimals, so it reads 1.00 although the catalogue's own line
    // says 1.0.
    EXPECT_EQ(str("read_db_version"), "# Keltrova Reader Module Library Version: 1.00");
    EXPECT_EQ(str("write_db_version"), "# Keltrova Writer Module Library Version: 1.00");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(str("versionString").rfind("Keltrova Version 5.0 \n\n", 0), 0u);
    EXPECT_TRUE(listRows().empty()) << "the list is freed after filling";
}

// A missing file, a refused header and a catalogue whose only line is bad all lead to the same
// built-in rows, and the call still returns 1. No writer.db is written in this test, so its
// message closes the expected text in all three cases.
TEST_F(DataObjectTest, DefaultsWhenNoEntryLoads) {
    struct Case {
        const char* what;
        std::string reader;  // empty: no file
        std::string message;
    };
    const Case cases[] = {
        {"missing", "",
         "Error: unable to open a reader/writer db file: reader.db\n"
         "Error: unable to open a reader/writer db file: writer.db\n"},
        {"newer version", "# Keltrova Reader Module Library Version: 1.5\nbuiltin field fld\n",
         "Error Invalid Reader/Writer DB File Version: 1.50 > 1.00"
         "Error: unable to open a reader/writer db file: writer.db\n"},
        {"no valid entry", kReaderHeader + "builtin netCDF nc\n",
         "Error: Undefined type: netCDF at line 2\n"
         "Error: unable to open a reader/writer db file: writer.db\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a file that does not exist is no error, so the first round needs no special
        // case.
        fs::remove(catalogues() + "/reader.db");
        if (!c.reader.empty()) writeCatalogue("reader.db", c.reader);
        Capture cap;
        // The same object is filled again in each round. The exact tables below therefore also
        // show that filling replaces the earlier rows instead of adding to them.
        ASSERT_EQ(KTinst_data_obj(obj_, 0, 0), 1);
        EXPECT_EQ(stderrText(cap), c.message);
        EXPECT_EQ(table("read"), kReaderDefaults);
        EXPECT_EQ(table("write"), std::vector<Row>{kReaderDefaults[0]});
        EXPECT_EQ(patterns("read"), kDefaultPatterns);
        // The writer gets the full set of default patterns even though its default table has the
        // image row alone.
        EXPECT_EQ(patterns("write"), kDefaultPatterns);
    }
}

TEST_F(DataObjectTest, EnvironmentNamesTheCatalogues) {
    TempDir elsewhere;
    // A catalogue on the search path as a decoy: its suffix would appear in the result if the
    // variable did not win.
    writeCatalogue("reader.db", kReaderHeader + "builtin field searched\n");
    writeFile(elsewhere / "mine.db", kReaderHeader + "builtin field chosen\n");
    // The blank in the name shows that the variable's value is taken as one whole path.
    writeFile(elsewhere / "my writer.db", kWriterHeader + "builtin image chosen\n");
    EnvGuard env("KT_READER_DB_FILE", elsewhere / "mine.db");
    env.set("KT_WRITER_DB_FILE", elsewhere / "my writer.db");
    ASSERT_EQ(KTinst_data_obj(obj_, 0, 0), 1);
    EXPECT_EQ(strings("read_file_suffix"), std::vector<std::string>{"chosen"});
    EXPECT_EQ(strings("write_file_suffix"), std::vector<std::string>{"chosen"});
}

TEST_F(DataObjectTest, ShippedCataloguesLoadCleanly) {
    const char* v = std::getenv("KT_SOURCE_V");
    if (!v) GTEST_SKIP() << "KT_SOURCE_V (the source tree's v/) is not set";
    // The parent of the named folder is the source root. For a path ending in a slash parent_path
    // would only drop the slash, so the variable must come without one.
    const fs::path source = fs::path(v).parent_path();
    EnvGuard env("KT_READER_DB_FILE", (source / "runtime/Keltrova/reader.db").string());
    env.set("KT_WRITER_DB_FILE", (source / "runtime/Keltrova/writer.db").string());
    Capture cap;
    ASSERT_EQ(KTinst_data_obj(obj_, 0, 0), 1);
    EXPECT_EQ(stderrText(cap), "");
    auto reader = table("read");
    EXPECT_GE(reader.size(), kReaderDefaults.size());
    // A default row must be present with all six columns equal, in any position; the shipped
    // catalogue may hold further rows.
    for (const Row& r : kReaderDefaults) {
        EXPECT_NE(std::find(reader.begin(), reader.end(), r), reader.end()) << r[2];
    }
    const std::vector<std::string> types = strings("write_data_type");
    ASSERT_FALSE(types.empty());
    for (const std::string& t : types) EXPECT_EQ(t, "image");
}

// What a file chooser offers: one kind per description with every suffix that has it, in the
// catalogue's order; a suffix read by an earlier entry and application files are left out; the
// built-in rows when there is no catalogue to read.
TEST_F(CatalogueTest, TheFileKindsAChooserOffersComeFromTheCatalogue) {
    using Kinds = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Each line covers one rule. The two STL entries share a description and so form one kind at
    // the place of the first. FLD is dropped because fld came earlier, which shows that suffixes
    // are compared without regard to case. The last entry has no description and is named after
    // its data type, "field".
    writeCatalogue("reader.db", kReaderHeader +
                                    "builtin field fld \"\" \"\" \"ZIV field\"\n"
                                    "builtin triangle stl \"\" \"\" \"STL triangles\"\n"
                                    "builtin polygon obj \"\" \"\" \"Wavefront OBJ\"\n"
                                    "builtin triangle stla \"\" \"\" \"STL triangles\"\n"
                                    "builtin kltv v \"\" \"\" \"Keltrova Application\"\n"
                                    "external field FLD \"gzip -dc %\" \"\" \"Packed field\"\n"
                                    "external field gz \"gzip -dc %\" \"\" \"\"\n");
    EXPECT_EQ(KTdb_reader_file_kinds(),
              (Kinds{{"ZIV field", {"fld"}},
                     {"STL triangles", {"stl", "stla"}},
                     {"Wavefront OBJ", {"obj"}},
                     {"field", {"gz"}}}));
    EXPECT_TRUE(listRows().empty()) << "the list is freed again";

    fs::remove(catalogues() + "/reader.db");
    // Takes in the message about the missing catalogue, which this test does not compare.
    Capture cap;
    const Kinds defaults = KTdb_reader_file_kinds();
    ASSERT_FALSE(defaults.empty());
    // The first default row, as in kReaderDefaults, reduced to its description and suffix.
    EXPECT_EQ(defaults.front(), (std::pair<std::string, std::vector<std::string>>{"ZIV image", {"x"}}));
    for (const auto& [name, suffixes] : defaults) EXPECT_NE(name, "Keltrova Application");
}

}  // namespace
