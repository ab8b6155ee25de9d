// Application files: the header a load accepts or refuses (with its error code), the save and
// load of a whole session, and what neither may do to the session or the file on failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "src/app/app_methods.h"
#include "src/app/appl_file.h"
#include "src/app/file_trust.h"
#include "src/app/network.h"
#include "platform/os/dialog_service.h"
#include "tests/app/appl_file_fixture.h"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---- the header ----

const std::string kHead = "// Keltrova Application: 12.00\n// Date: 05 March 2009 14:03:22\n";

struct HeaderCase {
    const char* what;
    std::string text;
    int code;
};

TEST(ApplHeader, EachHeaderGivesItsResultOrErrorCode) {
    const std::string big(300, 'n');
    const std::string huge_code(16, '1');
    const HeaderCase cases[] = {
        {"good",
         kHead + "// DataNames: 2 a b\n// BitField: 5\n// Methods: 2 12 12\n"
                 "// Actives: 1\t FLDIsosurf\n// Comments: x\n// End\n$push -usr\n",
         0},
        {"empty file", "", KTERR_NO_HEADER_MATCH},
        {"another program's file", "// Other Application: 12.00\n", KTERR_NO_HEADER_MATCH},
        {"no date before a newer version", "// Keltrova Application: 13.00\n// DataNames: 0\n",
         KTERR_NO_DATE},
        {"newer version", "// Keltrova Application: 12.50\n// Date: x\n", KTERR_NO_VERSION_MATCH},
        {"version not a number",
         "// Keltrova Application: x\n// Date: x\n// DataNames: 0\n"
         "// Methods: 0\n// Actives: 0\t\n",
         0},
        {"older version",
         "// Keltrova Application: 11.00\n// Date: x\n// DataNames: 1 a\n"
         "// Methods: 1 12\n// Actives: 0\t\n",
         0},
        {"ends after the date", kHead, KTERR_NO_DATA_NAMES},
        {"ends inside the names", kHead + "// DataNames: 3 a b", KTERR_NO_DATA_NAMES},
        {"names run into the body", kHead + "// DataNames: 3 a b\nKeltrova {\n};\n",
         KTERR_NO_DATA_NAMES},
        {"huge count", kHead + "// DataNames: 99999999999 a\n", KTERR_NO_DATA_NAMES},
        {"negative count", kHead + "// DataNames: -1 a\n", KTERR_NO_DATA_NAMES},
        {"count not a number", kHead + "// DataNames: x a\n", KTERR_NO_DATA_NAMES},
        {"overlong name", kHead + "// DataNames: 1 " + big + "\n", KTERR_NO_DATA_NAMES},
        {"no methods", kHead + "// DataNames: 1 a\n// BitField: 1\n", KTERR_NO_METHODS},
        {"overlong code", kHead + "// DataNames: 1 a\n// Methods: 1 " + huge_code + "\n",
         KTERR_NO_METHODS},
        {"code that is no number",
         kHead + "// DataNames: 1 a\n// Methods: 1 1;$quit\n// Actives: 0\t\n", KTERR_NO_METHODS},
        {"no actives", kHead + "// DataNames: 1 a\n// Methods: 1 12\n$push -usr\n",
         KTERR_NO_ACTIVES},
        {"actives cut short", kHead + "// DataNames: 1 a\n// Methods: 1 12\n// Actives: 5\t A B",
         KTERR_NO_ACTIVES},
        {"overlong active",
         kHead + "// DataNames: 1 a\n// Methods: 1 12\n// Actives: 1\t " + big + "\n",
         KTERR_NO_ACTIVES},
        {"a count larger than its line takes the next header line",
         kHead + "// DataNames: 3 a\n// BitField: 0\n// Methods: 1 12\n// Actives: 0\t\n",
         KTERR_NO_DATA_NAMES},
        {"comments that never end",
         kHead + "// DataNames: 1 a\n// Methods: 1 12\n// Actives: 0\t\n// Comments: x\n"
                 "$push -usr\nKeltrova { };\n",
         KTERR_NO_HEADER_MATCH},
        {"comments over lines up to their end",
         kHead + "// DataNames: 1 a\n// Methods: 1 12\n// Actives: 4\t A B C D \\\n//\t\t\n"
                 "// Comments: x \\\n// y\n// End\n$push -usr\n",
         0},
        {"line ends of another system",
         "// Keltrova Application: 12.00\r\n// Date: x\r\n// DataNames: 1 a\r\n"
         "// Methods: 1 12\r\n// Actives: 0\t\r\n",
         0},
    };
    for (const HeaderCase& c : cases) {
        KTappl_header h;
        EXPECT_EQ(KTappl_read_header(c.text, h), c.code) << c.what;
    }
}

TEST(ApplHeader, ListsAreReadWholeOverTheirContinuationLines) {
    KTappl_header h;
    const std::string text = kHead +
                             "// DataNames: 3 a \\\n// b \\\n// c\n// BitField: 7\n"
                             "// Methods: 3 12 \\\n// 16 1\n"
                             "// Actives: 5\t A B C D \\\n//\t\t E\n$push -usr\n";
    ASSERT_EQ(KTappl_read_header(text, h), 0);
    EXPECT_THAT(h.names, ElementsAre("a", "b", "c"));
    EXPECT_EQ(h.bits, 7);
    EXPECT_THAT(h.codes, ElementsAre("12", "16", "1"));
    EXPECT_THAT(h.actives, ElementsAre("A", "B", "C", "D", "E"));
    EXPECT_FLOAT_EQ(h.version, 12.0f);
    EXPECT_FLOAT_EQ(KTappl_header_version(), 12.0f);
}

// A count of 0 reads nothing further: the lines after it keep their meaning.
TEST(ApplHeader, EmptyListsLeaveTheNextLinesAlone) {
    KTappl_header h;
    ASSERT_EQ(KTappl_read_header(kHead + "// DataNames: 0\n// BitField: 3\n// Methods: 0\n"
                                         "// Actives: 0\t\n",
                                 h),
              0);
    EXPECT_THAT(h.names, IsEmpty());
    EXPECT_EQ(h.bits, 3);
    EXPECT_THAT(h.codes, IsEmpty());
    EXPECT_THAT(h.actives, IsEmpty());
}

// A bit field of 0 selects no method; only a missing line stands for "the user's choice".
TEST(ApplHeader, BitFieldZeroStaysZeroAndAMissingLineIsMinusOne) {
    KTappl_header h;
    ASSERT_EQ(KTappl_read_header(kHead + "// DataNames: 1 a\n// BitField: 0\n// Methods: 1 12\n"
                                         "// Actives: 0\t\n",
                                 h),
              0);
    EXPECT_EQ(h.bits, 0);
    ASSERT_EQ(KTappl_read_header(kHead + "// DataNames: 1 a\n// Methods: 1 12\n"
                                         "// Actives: 0\t\n",
                                 h),
              0);
    EXPECT_EQ(h.bits, -1);
}

TEST(ApplHeader, OldModuleNamesAreRenamedInTheActivesAndInTheBody) {
    KTappl_header h;
    ASSERT_EQ(KTappl_read_header(kHead + "// DataNames: 1 a\n// Methods: 1 16\n"
                                         "// Actives: 2\t UCDContour3D UCDIsosurf\n",
                                 h),
              0);
    EXPECT_THAT(h.actives, ElementsAre("UCDArContour3D", "UCDIsosurf"));
    EXPECT_EQ(h.renames, 1);

    // Whole tokens outside strings only; blanks, strings and long lines stay as they were.
    const std::string long_line(5000, 'x');
    const std::string body =
        "Keltrova.ucd_networks.UCDContour3D   UCDContour3D {\n"
        "\tstring s = \"UCDContour3D  two  blanks\";\n"
        "\tUCDContour3Dx = 1;\n" +
        long_line + "\n<-.UCDContour3D.obj_out,\n";
    int n = 0;
    EXPECT_EQ(KTappl_rename_old_modules(body, &n),
              "Keltrova.ucd_networks.UCDArContour3D   UCDArContour3D {\n"
              "\tstring s = \"UCDContour3D  two  blanks\";\n"
              "\tUCDContour3Dx = 1;\n" +
                  long_line + "\n<-.UCDArContour3D.obj_out,\n");
    EXPECT_EQ(n, 3);
}

TEST(ApplHeader, DataClassesOfTheLoadedCodesMerge) {
    struct Case {
        std::vector<const char*> codes;
        int result;
    };
    const Case cases[] = {
        {{"12", "1"}, 3},  {{"1", "2"}, -1}, {{"1", "2", "12"}, 3}, {{"16"}, 4},
        {{"46", "47"}, 6}, {{"0"}, -1},      {{"52"}, -1},          {{"2"}, 1},
    };
    for (const Case& c : cases) {
        int running = -1;
        for (const char* code : c.codes) running = KTmerge_old_type(code, running);
        EXPECT_EQ(running, c.result) << c.codes.size() << " codes from " << c.codes[0];
    }
}

// ---- saving and loading a session ----

using app_test::ApplFile;

TEST_F(ApplFile, TheHeaderSaysWhatTheSessionHolds) {
    const std::string path = files_.path("s.v");
    ASSERT_EQ(save(path, "first try"), 1);
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("done"), 1)), 1);
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("err_no"), 1)), 0);
    const std::string text = kt_test::readFile(path);
    EXPECT_EQ(text.substr(0, 31), "// Keltrova Application: 12.00\n");
    EXPECT_THAT(text, HasSubstr("\n// DataNames: 1 sample1\n// BitField: 5\n// Methods: 1 1\n"
                                "// Actives: 1\t FLDIsosurf\n// Comments: first try\n// End\n"
                                "$push -usr\n"));
    EXPECT_THAT(text, HasSubstr("\nKeltrova.KTviewer.viewer_params.auto_norm = 0;// Auto "
                                "Normalize Off\n$pop\n"));
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(ApplFile, NoParamsMeansBitFieldMinusOneAndARealIsTruncated) {
    OMset_real_val(inst("Keltrovacontroller.Params.params.method_bit"), 7.9);
    const std::string path = files_.path("s.v");
    ASSERT_EQ(save(path), 1);
    EXPECT_THAT(kt_test::readFile(path), HasSubstr("// BitField: 7\n"));
    // No comment: no Comments and End lines.
    EXPECT_THAT(kt_test::readFile(path), HasSubstr("// Actives: 1\t FLDIsosurf\n$push -usr\n"));

    OMuser_destroy_obj(inst("Keltrovacontroller.Params.params"));
    ASSERT_EQ(save(path), 1);
    EXPECT_THAT(kt_test::readFile(path), HasSubstr("// BitField: -1\n"));
}

// Entries without a value are neither written nor counted.
TEST_F(ApplFile, EntriesWithoutValueAreNotCounted) {
    OMobj_id list = inst("Keltrovacontroller.Params.data.list");
    OMset_array_size(list, 3);
    OMset_str_array_val(list, 2, "/folder/other");
    const std::string path = files_.path("s.v");
    ASSERT_EQ(save(path), 1);
    EXPECT_THAT(kt_test::readFile(path), HasSubstr("// DataNames: 2 sample1 other\n"));
    KTappl_header h;
    ASSERT_EQ(KTappl_read_header(kt_test::readFile(path), h), 0);
    EXPECT_THAT(h.names, ElementsAre("sample1", "other"));
}

// Every line of a comment stays a comment: none of it runs as V when the file is read.
TEST_F(ApplFile, ACommentWithLineBreaksStaysInTheHeader) {
    const std::string path = files_.path("s.v");
    ASSERT_EQ(save(path, "line one\nKeltrova.injected = 1;\r\n$quit"), 1);
    const std::string text = kt_test::readFile(path);
    const std::string header = text.substr(0, text.find("$push -usr"));
    size_t pos = 0;
    while (pos < header.size()) {
        EXPECT_EQ(header.compare(pos, 2, "//"), 0) << header.substr(pos, 40);
        pos = header.find('\n', pos) + 1;
    }
    ASSERT_EQ(load(path), 1);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_TRUE(OMis_null_obj(inst("Keltrova.injected")));
}

// The round trip: what a loaded session writes again is what it was saved from, bar the date;
// the method modules' values come back with it.
TEST_F(ApplFile, ASavedSessionLoadsAndSavesAgainTheSame) {
    const std::string first = files_.path("first.v"), second = files_.path("second.v");
    ASSERT_EQ(save(first, "round"), 1);
    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.75);
    OMset_int_val(inst("Keltrova.KTviewer.viewer_params.x"), 99);

    ASSERT_EQ(load(first), 1);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("done"), 1)), 1);
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("load_done"), 1)), 1);
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("nactives"), 1)), 1);
    EXPECT_EQ(first_name(), "sample1");
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level")), "0.25");
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.title")), "a \"b\" c");
    EXPECT_EQ(int_of(inst("Keltrovacontroller.sample1.FLDBounds3D.do")), 0);
    EXPECT_EQ(int_of(inst("Keltrova.KTviewer.viewer_params.x")), 12);
    EXPECT_EQ(int_of(inst("Keltrova.KTviewer.viewer_params.auto_norm")), 0);
    EXPECT_EQ(int_of(inst("Keltrova.sample1.out.nnodes")), 8);

    OMset_name_str_val(save_, OMstr_to_name("comments"), "round");
    ASSERT_EQ(save(second), 1);
    // The trailer of the first file switched auto_norm off, and a loaded application object
    // is marked for a maximised display; nothing else differs.
    std::string expected = undated(first);
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"int auto_norm = 1;", "int auto_norm = 0;"},
          {"group Keltrova {", "group Keltrova<NEdisplayMode=\"maximized\"> {"}}) {
        ASSERT_NE(expected.find(from), std::string::npos) << from;
        expected.replace(expected.find(from), from.size(), to);
    }
    EXPECT_EQ(undated(second), expected);
    // From then on a session writes itself again exactly.
    const std::string third = files_.path("third.v");
    ASSERT_EQ(load(second), 1);
    ASSERT_EQ(save(third), 1);
    EXPECT_EQ(undated(third), undated(second));
    EXPECT_THAT(reports(), IsEmpty());
}

// The load clears the whole old session, the data sets' groups of the controller too.
TEST_F(ApplFile, TheOldSessionGoesWhole) {
    const std::string path = files_.path("s.v");
    ASSERT_EQ(save(path), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(
Keltrova { group old1 { group out {}; }; group stray {}; };
Keltrovacontroller { macro old1 { int x = 1; }; };
Keltrovacontroller.Params.data.list = {"old1"};
Keltrovacontroller.Params.data.ktconfig = {"1"};
)",
                             0),
              1);
    ASSERT_EQ(load(path), 1);
    EXPECT_TRUE(OMis_null_obj(inst("Keltrovacontroller.old1")));
    EXPECT_TRUE(OMis_null_obj(inst("Keltrova.old1")));
    EXPECT_TRUE(OMis_null_obj(inst("Keltrova.stray")));
    EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.sample1.FLDIsosurf")));
    EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.Params")));
}

// A file that cannot be read as a whole leaves the session as it was, says so once, and a
// later good load clears the code.
TEST_F(ApplFile, AFileThatDoesNotReadLeavesTheSessionAsItWas) {
    const std::string good = files_.path("good.v");
    ASSERT_EQ(save(good), 1);
    std::string text = kt_test::readFile(good);
    const std::string broken = files_.make("broken.v", text.substr(0, text.size() - 30) + "{{{\n");
    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {broken, KTERR_READ_ERROR},
        {files_.make("header.v", kHead + "// DataNames: 2 a\n"), KTERR_NO_DATA_NAMES},
        {files_.path("missing.v"), KTERR_CANT_OPEN},
        {files_.root, KTERR_CANT_OPEN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.path), 0) << c.path;
        EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), c.code) << c.path;
        const std::vector<std::string> r = reports();
        ASSERT_EQ(r.size(), 1u) << c.path;
        EXPECT_THAT(r[0], HasSubstr(c.path));
        EXPECT_EQ(first_name(), "sample1");
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.sample1")));
        EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.sample1.FLDIsosurf")));
    }
    ASSERT_EQ(load(good), 1);
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), 0);
}

// With an error display in the controller, the code goes there (it tells the user) and
// nothing else is reported.
TEST_F(ApplFile, FailuresGoToTheErrorDisplayWhenThereIsOne) {
    ASSERT_EQ(
        OMparse_buffer(OMinst_obj,
                       "Keltrovacontroller.Params { group error { int error_code = 0; }; };", 0),
        1);
    EXPECT_EQ(load(files_.path("missing.v")), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.error.error_code")), KTERR_CANT_OPEN);
    EXPECT_THAT(reports(), IsEmpty());
}

// The month is English in every locale (the date line is read back by programs).
TEST_F(ApplFile, TheDateLineIsEnglishWhateverTheLocale) {
    kt_test::TempDir dir;
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 " + dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no locale can be made here";
    env_.set("LOCPATH", dir.path());
    const std::string before = std::setlocale(LC_TIME, nullptr);
    if (!std::setlocale(LC_TIME, "de_DE.UTF-8")) GTEST_SKIP() << "the locale does not load";
    const std::string path = files_.path("s.v");
    const int saved = save(path);
    std::setlocale(LC_TIME, before.c_str());
    ASSERT_EQ(saved, 1);
    const std::string text = kt_test::readFile(path);
    const size_t at = text.find("// Date: ");
    ASSERT_NE(at, std::string::npos);
    const std::string date = text.substr(at, text.find('\n', at) - at);
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_THAT(date, HasSubstr(months[local.tm_mon])) << date;
}

// A save that fails leaves the file that was there as it was.
TEST_F(ApplFile, AFailedSaveLeavesTheOldFile) {
    const std::string path = files_.make("s.v", "the old session\n");
    // A tree deeper than the V reader takes is refused by the writer.
    OMobj_id parent = inst("Keltrova");
    for (int i = 0; i < 300; ++i) {
        OMobj_id g = OMnull_obj;
        ASSERT_EQ(OMcreate_obj(OMstr_to_name(("g" + std::to_string(i)).c_str()), OM_type_group,
                               parent, OMnull_obj, OMlocal_proc_id, &g),
                  1);
        parent = g;
    }
    reports();
    EXPECT_EQ(save(path), 1);
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("err_no"), 1)), KTERR_WRITE_ERROR);
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("done"), 1)), 0);
    EXPECT_EQ(kt_test::readFile(path), "the old session\n");

    // A folder is no file to save to.
    OMuser_destroy_obj(inst("Keltrova.g0"));
    reports();
    EXPECT_EQ(save(files_.root), 1);
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("err_no"), 1)), KTERR_CANT_OPEN);
    EXPECT_THAT(reports(), ElementsAre(HasSubstr(files_.root)));
}

TEST_F(ApplFile, WithoutFileNameNothingHappensWithoutSessionTheUserIsTold) {
    EXPECT_EQ(KTsave_appl_update(save_, 0, 0), 0);
    EXPECT_EQ(KTload_appl_update(load_, 0, 0), 0);
    OMset_name_str_val(save_, OMstr_to_name("appl_name"), "Nothing");
    EXPECT_EQ(save(files_.path("s.v")), KTERR_UNKNOWN_ERROR);
    EXPECT_FALSE(std::filesystem::exists(files_.path("s.v")));
    EXPECT_EQ(int_of(OMfind_subobj(save_, OMstr_to_name("err_no"), 1)), KTERR_UNKNOWN_ERROR);
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("no session \"Nothing\"")));
}

// The menus start the work through the trigger.
TEST_F(ApplFile, TheTriggerSavesAndLoads) {
    const std::string path = files_.path("s.v");
    OMset_name_str_val(save_, OMstr_to_name("filename"), path.c_str());
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.save_appl.trigger = 1;", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(path));
    OMset_name_str_val(load_, OMstr_to_name("filename"), path.c_str());
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.load_appl.trigger = 1;", 0), 1);
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("load_done"), 1)), 1);
    EXPECT_THAT(reports(), IsEmpty());
}

}  // namespace

namespace {

// A file of an earlier version loads with the old module names replaced everywhere.
TEST_F(ApplFile, AnOldFileLoadsWithItsModulesRenamed) {
    const std::string path =
        files_.make("old.v",
                    "// Keltrova Application: 11.00\n// Date: 05 March 2009 14:03:22\n"
                    "// DataNames: 1 sample1\n// Methods: 1 1\n// Actives: 1\t UCDContour3D\n"
                    "$push -usr\ngroup Keltrova { group sample1 { group out {}; }; };\n"
                    "Keltrovacontroller { macro sample1 { macro UCDContour3D { int do = 1; "
                    "string note = \"UCDContour3D  kept\"; }; }; };\n$pop\n");
    ASSERT_EQ(load(path), 1);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_TRUE(OMis_null_obj(inst("Keltrovacontroller.sample1.UCDContour3D")));
    EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.UCDArContour3D.note")),
              "UCDContour3D  kept");
    // The Actives line, then its copy and the body's declaration in the file read.
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("oldname_count"), 1)), 3);
    EXPECT_EQ(text_of(OMfind_subobj(load_, OMstr_to_name("actives"), 1)), "{UCDArContour3D}");
    EXPECT_EQ(text_of(OMfind_subobj(load_, OMstr_to_name("old_type"), 1)), "geom");
    EXPECT_FLOAT_EQ(KTappl_header_version(), 11.0f);
}

// A header that lists no data type would only take the current session away: it is refused
// with its reason, and the session stays.
TEST_F(ApplFile, ASessionOfNoDataTypeIsRefusedWithItsReason) {
    const std::string file = files_.make(
        "none.v", kHead + "// DataNames: 0\n// Methods: 0\n// Actives: 0\t\n$push -usr\n$pop\n");
    EXPECT_EQ(load(file), 0);
    EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), KTERR_NO_METHODS);
    EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(file), HasSubstr("names no data sets"))));
    EXPECT_FALSE(OMis_null_obj(inst("Keltrova.sample1")));
}

// A header with nothing under it is refused before the session goes: the header's methods would
// be made over data sets that nothing reads, each module saying it has no input.
TEST_F(ApplFile, AHeaderWithoutASessionIsRefusedWithItsReason) {
    for (const std::string& under : {std::string(), std::string("\n  \n// a comment\n")}) {
        const std::string file = files_.make(
            "header.v", kHead + "// DataNames: 1 a\n// Methods: 1 12\n// Actives: 0\t\n// End\n" +
                            under);
        EXPECT_EQ(load(file), 0);
        EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), KTERR_READ_ERROR);
        EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(file), HasSubstr("holds no session"))));
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.sample1")));
    }
}

// A session naming an object of a type this program does not know, at any depth, would come
// in part (no viewer, say): it is refused with its reason before the old session goes. Types
// that exist, at the same depths, load.
TEST_F(ApplFile, ASessionOfATypeNobodyKnowsLeavesTheOldSession) {
    const std::string head =
        kHead + "// DataNames: 1 new1\n// Methods: 1 12\n// Actives: 0\t\n// End\n$push -usr\n";
    struct Case {
        const char* body;
        const char* type;  // the unknown type, or null for a session that loads
    };
    const Case cases[] = {
        {"Keltrova.NoSuchViewer KTviewer;\n", "Keltrova.NoSuchViewer"},
        {"group Keltrova { group new1 { group out { NoSuchMesh m; }; }; };\n", "NoSuchMesh"},
        {"group Keltrova { group new1 { Keltrova.KThsv_to_argb s { Nowhere.Type t; }; }; };\n",
         "Nowhere.Type"},
        {"Keltrovacontroller { macro new1 { group g { int i; Mesh_Nowhere m; }; }; };\n",
         "Mesh_Nowhere"},
        {"group Keltrova { group new1 { group out {}; Keltrova.KThsv_to_argb s { int i; }; }; };\n"
         "Keltrovacontroller { macro new1 { group g { int i; }; }; };\n",
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string file = files_.make("new.v", head + c.body + "$pop\n");
        if (!c.type) {
            EXPECT_EQ(load(file), 1) << c.body << ::testing::PrintToString(reports());
            EXPECT_FALSE(OMis_null_obj(inst("Keltrova.new1.s"))) << c.body;
            EXPECT_THAT(reports(), Not(Contains(HasSubstr("does not know"))));
            continue;
        }
        EXPECT_EQ(load(file), 0) << c.body;
        EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), KTERR_READ_ERROR)
            << c.body;
        EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(file), HasSubstr(c.type),
                                                 HasSubstr("does not know"))))
            << c.body;
        EXPECT_EQ(first_name(), "sample1") << c.body;
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.sample1"))) << c.body;
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.KTviewer.viewer_params"))) << c.body;
        EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.sample1.FLDIsosurf"))) << c.body;
    }
}

// A method that cannot make its object, as a module whose input is missing.
int ApplFileFailsAsMade(OMobj_id, int, int) {
    ERRerror("ApplFileFailsAsMade", 0, ERR_ERROR, "cannot make what it was asked for");
    return 0;
}

// A session that reads but does not come whole (a connection to an object that is not there, a
// value of the wrong kind, a method that fails as it is made) is taken away again and the
// session shown before is made anew: one error naming the file, the line and the fault,
// "err_no" -2, the old data sets, methods and values as they were. The same file mended loads.
TEST_F(ApplFile, ASessionThatDoesNotLoadWholeLeavesTheOldSession) {
    static const OMnamed_func funcs[] = {
        {OMgeneric(ApplFileFailsAsMade), "ApplFileFailsAsMade"}};
    ASSERT_EQ(OMadd_named_funcs(funcs, 1), 1);
    ASSERT_EQ(OMparse_buffer(OMtempl_obj,
                             "group ApplFileFails { int n = 1; omethod+notify_inst made = "
                             "\"ApplFileFailsAsMade\"; };\n",
                             0),
              1);
    // What the user changed in the session shown comes back with it.
    OMset_real_val(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level"), 0.5);
    reports();
    const std::string head =
        kHead + "// DataNames: 1 new1\n// Methods: 1 12\n// Actives: 0\t\n// End\n$push -usr\n";
    struct Case {
        const char* what;
        const char* body;  // from line 8 of the file
        const char* fault;
        const char* where;  // the line, where the V reader tells it
    };
    const Case cases[] = {
        {"a connection to an object that is not there",
         "group Keltrova { group new1 { group out { int n => Keltrova.nowhere.n; }; }; };\n",
         "\"Keltrova.nowhere.n\"", "Keltrova.new1.out.n"},
        {"a value of the wrong kind",
         "group Keltrova { group new1 { group out { int nnodes = \"many\"; }; }; };\n",
         "\"many\" is not a number", "nnodes"},
        {"a method that fails as it is made",
         "group Keltrova { group new1 { group out {}; ApplFileFails f; }; };\n",
         "cannot make what it was asked for", ""},
        {"a value set on an object that is not there",
         "group Keltrova { group new1 { group out {}; }; };\nKeltrova.new2.out.n = 3;\n",
         "new2", "line 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = files_.make("new.v", head + c.body + "$pop\n");
        EXPECT_EQ(load(file), 0);
        EXPECT_EQ(int_of(OMfind_subobj(load_, OMstr_to_name("err_no"), 1)), KTERR_READ_ERROR);
        EXPECT_THAT(reports(), ElementsAre(AllOf(HasSubstr(file), HasSubstr(c.where),
                                                 HasSubstr(c.fault),
                                                 HasSubstr("the session shown stays"))));
        EXPECT_EQ(first_name(), "sample1");
        EXPECT_TRUE(OMis_null_obj(inst("Keltrova.new1")));
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.sample1.out")));
        EXPECT_FALSE(OMis_null_obj(inst("Keltrova.KTviewer.viewer_params")));
        EXPECT_EQ(text_of(inst("Keltrovacontroller.sample1.FLDIsosurf.Params.level")), "0.5");
        EXPECT_EQ(int_of(inst("Keltrovacontroller.sample1.FLDBounds3D.do")), 0);
    }
    // Mended, the same file loads, and a failure after it puts back the session it made.
    const std::string file = files_.make(
        "new.v", head + "group Keltrova { group new1 { group out { int nnodes = 3; }; }; };\n$pop\n");
    ASSERT_EQ(load(file), 1);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_EQ(first_name(), "new1");
    EXPECT_TRUE(OMis_null_obj(inst("Keltrova.sample1")));
    const std::string bad = files_.make("bad.v", head + cases[0].body + "$pop\n");
    EXPECT_EQ(load(bad), 0);
    EXPECT_THAT(reports(), ElementsAre(HasSubstr(bad)));
    EXPECT_EQ(first_name(), "new1");
    EXPECT_EQ(int_of(inst("Keltrova.new1.out.nnodes")), 3);
}

// The error display tells the reason with the file, not only the code's general sentence.
TEST_F(ApplFile, TheErrorDisplayIsGivenTheReason) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrovacontroller.Params { group error { int error_code = 0; "
                             "string error_subject; string error_reason; }; };",
                             0),
              1);
    const std::string file = files_.make("lying.v", kHead + "// DataNames: 3 a\n// BitField: 0\n"
                                                            "// Methods: 1 12\n// Actives: 0\t\n");
    EXPECT_EQ(load(file), 0);
    EXPECT_EQ(int_of(inst("Keltrovacontroller.Params.error.error_code")), KTERR_NO_DATA_NAMES);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.Params.error.error_subject")), file);
    EXPECT_EQ(text_of(inst("Keltrovacontroller.Params.error.error_reason")),
              "has a damaged DataNames line");
}

// A session from elsewhere with parts that write files: in a window the user is asked once for
// the file, whatever it holds; "Yes" runs them, "No" leaves them out and the rest loads.
TEST_F(ApplFile, InAWindowTheUserIsAskedOncePerFile) {
    ASSERT_EQ(KTfile_trust_register(), 1);
    const std::string good = files_.path("good.v");
    ASSERT_EQ(save(good), 1);
    const std::string out1 = files_.path("out1.v"), out2 = files_.path("out2.v");
    const std::string file = files_.make(
        "foreign.v", kt_test::readFile(good) + "$save Keltrova > " + out1 + "\n" +
                         "Keltrovacontroller.Params.save_appl.filename = \"" + out2 + "\";\n");
    env_.set("DISPLAY", ":1");
    kt::os::setOffscreen(false);
    for (const auto answer : {kt::os::DialogAnswer::No, kt::os::DialogAnswer::Yes}) {
        SCOPED_TRACE(kt::os::dialogAnswerName(answer));
        std::vector<std::string> asked;
        kt::os::setDialogHandler([&](const kt::os::DialogRequest& r) {
            asked.push_back(r.text);
            return answer;
        });
        EXPECT_EQ(load(file), 1);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_THAT(asked[0], HasSubstr(file));
        EXPECT_THAT(asked[0], HasSubstr("\"$save\" to " + out1 + " (writes a file)"));
        EXPECT_THAT(asked[0], HasSubstr("save_appl.filename\" (writes a file)"));
        const bool ran = answer == kt::os::DialogAnswer::Yes;
        EXPECT_EQ(std::filesystem::exists(out1), ran);
        EXPECT_EQ(text_of(inst("Keltrovacontroller.Params.save_appl.filename")) == out2, ran);
        EXPECT_FALSE(OMis_null_obj(inst("Keltrovacontroller.sample1.FLDIsosurf")));
        reports();
    }
}

}  // namespace
