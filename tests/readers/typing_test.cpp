// Typing a data file by its suffix through the catalogue columns, converter command lines and
// the search for their programs, the "require" mode, and the probe dispatch.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/file/paths.h"
#include "src/readers/kt_readers.h"
#include "tests/readers/reader_test_util.h"

using namespace kt_readers_test;

namespace {

// Each test types files against a small catalogue object built by makeTypingObject. A test that
// needs converters points PATH through "env" at the folder "bin", fills that folder with
// program(), then reads the output members and the captured messages.
class Typing : public ReadersTest {
  protected:
    // KT_DEBUG is cleared because the search for programs writes its trace as messages. With it
    // set, tests such as FailuresSayWhy, which expect exactly one message, would count the trace
    // lines too. The probes are registered before a test can ask for a file's code.
    void SetUp() override {
        ReadersTest::SetUp();
        env.unset("KT_DEBUG");
        ASSERT_EQ(KTreaders_register_probes(), 1);
    }
    // An executable file in the folder `bin` of the test's folder.
    std::string program(const std::string& name, mode_t mode = 0755) {
        std::filesystem::create_directories(dir / "bin");
        std::string path = dir / ("bin/" + name);
        kt_test::writeFile(path, "#!/bin/sh\nexit 0\n");
        // The mode is set with chmod after writing, so the umask has no part in it. A mode of 0644
        // gives a file that lies on the search path but must not be taken for a program.
        chmod(path.c_str(), mode);
        return path;
    }
    // Sets "filename" and runs the update method directly with sequence 0. The result is 1 when
    // the file was typed and 0 when it failed, with the reason then left in "err_no".
    int type(OMobj_id ty, const std::string& file) {
        setStr(ty, "filename", file);
        return KTfilename_to_type_update(ty, OM_EVENT_VALUE, 0);
    }
    kt_test::EnvGuard env;
};

// The columns are suffix, module, command template, data type, comment and help. Suffixes are
// written in lower case without the dot. The rows are "builtin", so their empty template is
// accepted, while an "external" row with an empty one fails with -16.
const std::vector<CatalogueRow> kCatalogue = {
    {"x", "builtin", "", "image", "ZIV image", "image.htm"},
    {"fld", "builtin", "", "field", "ZIV field", "field.htm"},
    {"pdb", "builtin", "", "pdb", "PDB", "pdb.htm"},
    {"v", "builtin", "", "kltv", "Keltrova Application", "default.htm"},
};

TEST_F(Typing, SuffixFindsItsRowIgnoringCase) {
    OMobj_id ty = makeTypingObject("ty", kCatalogue);
    // The upper-case name must match the row "fld". "file_suffix" then gives the catalogue's
    // spelling, while "ok_filename" and "basename" keep the case of the file's own name.
    std::string file = fixture("DATA.FLD", "");
    EXPECT_EQ(type(ty, file), 1);
    EXPECT_EQ(strVal(ty, "file_suffix"), "fld");
    EXPECT_EQ(strVal(ty, "module"), "builtin");
    EXPECT_EQ(strVal(ty, "executable"), "");
    EXPECT_EQ(strVal(ty, "data_type"), "field");
    EXPECT_EQ(intVal(ty, "data_type_index"), 2);
    EXPECT_EQ(strVal(ty, "comment"), "ZIV field");
    EXPECT_EQ(strVal(ty, "help"), "field.htm");
    EXPECT_EQ(strVal(ty, "ok_filename"), file);
    EXPECT_EQ(strVal(ty, "basename"), "DATA.FLD");
    EXPECT_EQ(intVal(ty, "err_no"), 0);

    // The data-type index of other rows; the application file type has one too.
    struct {
        // The index belongs to the data type and is not the place of the row: "pdb" is the third
        // row but gives 11, and "kltv" is the fourth but gives 7.
        const char* file;
        int index;
    } indexes[] = {{"a.x", 1}, {"b.pdb", 11}, {"c.V", 7}};
    for (const auto& c : indexes) {
        EXPECT_EQ(type(ty, c.file), 1) << c.file;
        EXPECT_EQ(intVal(ty, "data_type_index"), c.index) << c.file;
    }
}

// The file need not exist to be typed (only "require" probes it).
TEST_F(Typing, NoSuffixOrUnknownSuffixFails) {
    OMobj_id ty = makeTypingObject("ty", kCatalogue);
    // One good typing first, so that the outputs hold known values. The failing cases below must
    // leave "ok_filename" and "data_type" as this call wrote them.
    ASSERT_EQ(type(ty, "/data/a.fld"), 1);
    struct {
        const char* file;
        // After a failure "file_suffix" keeps its dot, unlike the "fld" of a success. Only the
        // last suffix of the last path part counts: "a.fld.gz" is looked up as ".gz", the dot in
        // "/data.d/noext" belongs to a folder, and the leading dot of ".profile" starts no suffix.
        const char* suffix;
    } cases[] = {{"/data/noext", ""},
                 {"/data.d/noext", ""},
                 {"/data/.profile", ""},
                 {"/data/a.zzz", ".zzz"},
                 {"/data/a.fld.gz", ".gz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The code is put back to 0 before each case, otherwise the -21 of the case before would
        // pass the check without being written again.
        OMset_name_int_val(ty, OMstr_to_name("err_no"), 0);
        EXPECT_EQ(type(ty, c.file), 0);
        EXPECT_EQ(intVal(ty, "err_no"), -21);
        EXPECT_EQ(strVal(ty, "file_suffix"), c.suffix);
        EXPECT_EQ(strVal(ty, "ok_filename"), "/data/a.fld") << "earlier outputs stay";
        EXPECT_EQ(strVal(ty, "data_type"), "field");
    }
    OMobj_id empty = makeTypingObject("empty", {});
    EXPECT_EQ(type(empty, "/data/a.fld"), 0);
    EXPECT_EQ(intVal(empty, "err_no"), -21);
}

// A column without the row's entry fails with its own code.
TEST_F(Typing, MissingColumnEntryFailsWithItsCode) {
    // The converter is on the path, so the lookup of "conv" succeeds and the shortened column is
    // the only reason left for a failure.
    env.set("PATH", dir / "bin");
    program("conv");
    struct {
        const char* column;
        int code;
    } cases[] = {{"modules", -15},
                 {"executables", -16},
                 {"data_types", -17},
                 {"comments", -19},
                 {"helps", -20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        OMobj_id ty = makeTypingObject(
            c.column, {{"fld", "builtin", "", "field"}, {"cad", "external", "conv %", "geom"}});
        // The file matches the second row. Cutting the column to one entry keeps the one for "fld"
        // and drops the one for "cad", so the column is not empty but is too short for the row
        // found.
        OMset_array_size(sub(ty, c.column), 1);
        EXPECT_EQ(type(ty, "/data/part.cad"), 0);
        EXPECT_EQ(intVal(ty, "err_no"), c.code);
        // "module" stays unwritten even when the last column, "helps", is the short one, so a
        // failed typing does not leave this output half done.
        EXPECT_EQ(strVal(ty, "module"), "<unset>");
    }
}

TEST_F(Typing, ConverterProgramMissingFromPathFails) {
    env.set("PATH", dir / "bin");
    program("first");
    program("plain-file", 0644);
    // Each command of a pipe must be found: "first % | second" fails for want of "second" alone.
    // "plain-file" is there but not executable, and an external row with an empty template fails
    // as well. These failures share the code -16 with a missing "executables" entry.
    struct {
        const char* templ;
        int result;
    } cases[] = {{"first %", 1}, {"first % | second", 0}, {"plain-file %", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        OMobj_id ty = makeTypingObject("ty", {{"cad", "external", c.templ, "geom"}});
        EXPECT_EQ(type(ty, "/data/part.cad"), c.result);
        EXPECT_EQ(intVal(ty, "err_no"), c.result ? 0 : -16);
        // The name "ty" is used again in the next round, so the object is removed before another
        // one is made.
        OMuser_destroy_obj(ty);
    }
}

// Every failure of the typing says why, naming the file.
TEST_F(Typing, FailuresSayWhy) {
    env.set("PATH", dir / "bin");
    program("conv");
    struct Case {
        std::vector<CatalogueRow> rows;
        const char* column;  // emptied, when not null
        const char* file;
        const char* text;
    } cases[] = {
        {kCatalogue, nullptr, "/data/noext",
         "\"/data/noext\" has no suffix to tell its data type by"},
        {kCatalogue, nullptr, "/data/a.zzz",
         "no reader is known for files ending in \".zzz\": \"/data/a.zzz\""},
        {{{"cad", "external", "conv %", "geom"}},
         "data_types",
         "/data/p.cad",
         "the reader catalogue has no \"data_types\" entry for files ending in \".cad\": "
         "\"/data/p.cad\""},
        {{{"cad", "external", "gone-kt %", "geom"}},
         nullptr,
         "/data/p.cad",
         "the converter \"gone-kt %\" is not found on the program search list (PATH): "
         "\"/data/p.cad\" cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OMobj_id ty = makeTypingObject("ty", c.rows);
        // Emptying the column after the object is built leaves the suffix row itself in place, so
        // the typing gets past the suffix lookup and fails at the missing entry.
        if (c.column) OMset_array_size(sub(ty, c.column), 0);
        // The capture starts once the object is ready, so the single message counted below comes
        // from the typing call.
        kt_test::Capture capture;
        EXPECT_EQ(type(ty, c.file), 0);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].routine, "KTfilename_to_type_update");
        EXPECT_EQ(capture.records()[0].text, c.text);
        OMuser_destroy_obj(ty);
    }
}

// CAD suffixes give the converter the rendering options, with defaults for values that cannot
// be read; "cad_option" is cleared.
TEST_F(Typing, CadFileGetsConverterOptions) {
    env.set("PATH", dir / "bin");
    program("cadconv");
    std::string ziv_dir;
    // The path expected after "-ziv_dir" is OMget_path(0) with its blanks left out, since the
    // command line is compared as a whole, character by character.
    for (const char* p = OMget_path(0); *p; ++p)
        if (*p != ' ') ziv_dir += *p;

    OMobj_id ty = makeTypingObject(
        "ty", {{"igs", "external", "cadconv %", "geom"}, {"iges", "external", "cadconv", "geom"}});
    EXPECT_EQ(type(ty, "/data/part.IGS"), 1);
    // The object has no "options" group yet, so the defaults 10, 1, 25 and 0 appear. The two
    // blanks after the file name are meant: one follows the quoted name put in for "%", the other
    // begins the options.
    EXPECT_EQ(strVal(ty, "executable"),
              "cadconv \"/data/part.IGS\"  -render_q 10 -render_m 1 -segs 25 -text 0 -ziv_dir " +
                  ziv_dir);
    EXPECT_EQ(strVal(ty, "file_suffix"), "igs");

    // The member is called "seg" while the converter's option is "-segs". "cad_option" starts at 5
    // so that its clearing to 0 can be seen after the next typing.
    ASSERT_EQ(OMparse_buffer(ty,
                             "group options { int render_q = 3; int render_m = 2; "
                             "int seg = 7; int text = 1; int cad_option = 5; };",
                             0),
              1);
    EXPECT_EQ(type(ty, "/data/part.igs"), 1);
    EXPECT_EQ(
        strVal(ty, "executable"),
        "cadconv \"/data/part.igs\"  -render_q 3 -render_m 2 -segs 7 -text 1 -ziv_dir " + ziv_dir);
    EXPECT_EQ(intVal(sub(ty, "options"), "cad_option"), 0);

    // A template without "%": the file name appended, no options.
    EXPECT_EQ(type(ty, "/data/part.iges"), 1);
    EXPECT_EQ(strVal(ty, "executable"), "cadconv \"/data/part.iges\"");
}

TEST_F(Typing, FindExecutableWalksEveryCommandOfTheTemplate) {
    // The first folder does not exist, so the programs are found only if the search goes on to the
    // next entry of PATH.
    env.set("PATH", "/nonexistent:" + dir / "bin");
    program("conv");
    program("post");
    program("dir");
    program("not-exec", 0644);
    std::filesystem::create_directories(dir / "with blank");
    // This tool lies outside "bin" and is found only by its full path. Without quotes the word
    // ends at the blank, so the search is for a path ending in "/with", which is not there.
    kt_test::writeFile(dir / "with blank/tool", "");
    chmod((dir / "with blank/tool").c_str(), 0755);
    const std::string quoted = "'" + dir / "with blank/tool" + "' %";
    // The first word of each command between "|" signs is searched, and arguments such as "-x" are
    // passed over. A "<" ends a word as a blank does, leading blanks and backslashes are skipped,
    // and a single quote that is never closed takes the rest of the template as the word.
    struct {
        std::string templ;
        bool found;
    } cases[] = {
        {"conv %", true},
        {"conv -x % | post -y", true},
        {"conv % | missing-kt-prog", false},
        {"missing-kt-prog % | conv", false},
        {"conv<%", true},
        {" \t\\conv %", true},
        {"not-exec %", false},
        {"", false},
        {"   ", false},
        // The word ends at a backslash: only "dir" is searched.
        {"dir\\sub\\missing %", true},
        // A word in single quotes is searched whole, blanks included.
        {quoted, true},
        {dir / "with blank/tool %", false},
        {"'" + dir / "bin/conv", true},
    };
    for (const auto& c : cases) EXPECT_EQ(KTfind_executable(c.templ.c_str()), c.found) << c.templ;
}

TEST_F(Typing, FindExecutableTracesWithDebug) {
    env.set("PATH", dir / "bin");
    // Set here because SetUp cleared it. The trace gives the path and the whole template once,
    // then three lines for each command, with "<Not Found>" for the one that ends the search.
    env.set("KT_DEBUG", "1");
    program("conv");
    kt_test::Capture capture;
    EXPECT_FALSE(KTfind_executable("conv % | gone-kt"));
    const std::string expected =
        "KT_DEBUG: executable search path: " + dir / "bin" + "\n" +
        "KT_DEBUG: executable filename: conv % | gone-kt\n" + "KT_DEBUG: word: conv\n" +
        "KT_DEBUG: Reader/Writer executable filename: (conv)\n" +
        "KT_DEBUG: Reader/Writer executable full filename: " + dir / "bin/conv" + "\n" +
        "KT_DEBUG: word: gone-kt\n" + "KT_DEBUG: Reader/Writer executable filename: (gone-kt)\n" +
        "KT_DEBUG: Reader/Writer executable full filename: <Not Found>\n";
    // The texts are joined before comparing, so the test fixes the wording and order of the trace
    // but not how it is split into messages.
    std::string got;
    for (const ErrRecord& r : capture.records()) got += r.text;
    EXPECT_EQ(got, expected);
}

TEST_F(Typing, CommandLineQuotesTheFileName) {
    kt_test::EnvGuard env2("KT_TEST_DATA_DIR", "/data dir");
    // Each "%" becomes the quoted name and one blank. Without "%" the name is appended and the
    // options are dropped. Variables are expanded inside the quotes, which keeps "/data dir" one
    // argument. Backslashes of the name become slashes while its double quotes gain a backslash,
    // so the name's own backslashes must be turned first.
    struct {
        const char* templ;
        const char* file;
        const char* options;
        const char* expected;
    } cases[] = {
        {"conv %", "/d/a.igs", " -o 1", "conv \"/d/a.igs\"  -o 1"},
        {"conv % -to %", "/d/a", "", "conv \"/d/a\"  -to \"/d/a\" "},
        {"conv", "/d/a", " -o 1", "conv \"/d/a\""},
        {"conv %", "$KT_TEST_DATA_DIR/x.fld", "", "conv \"/data dir/x.fld\" "},
        {"conv", "a \"q\" \\b;c", "", "conv \"a \\\"q\\\" /b;c\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTmake_command_line(c.templ, c.file, c.options), c.expected) << c.templ;
}

// In "require" mode the first file's code is the one every later file must probe to.
TEST_F(Typing, RequireModeRefusesAnotherCode) {
    OMobj_id ty = makeTypingObject("ty", kCatalogue);
    // With "require" set, a typing also probes the file's contents, so this test needs real files.
    // The code of the first file, 46, is kept in "old_one" for comparison with later ones.
    OMset_name_int_val(ty, OMstr_to_name("require"), 1);
    std::string first = fixture("first.pdb", "HEADER protein\n");
    std::string same = fixture("same.pdb", "ATOM\n");
    std::string other = fixture("other.pdb", "Microsoft Word document\n");
    EXPECT_EQ(type(ty, first), 1);
    EXPECT_EQ(intVal(ty, "old_one"), 46);
    EXPECT_EQ(type(ty, same), 1);
    {
        kt_test::Capture capture;
        EXPECT_EQ(type(ty, other), 0);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].text,
                  "\"" + other +
                      "\" holds another kind of data (code -2) than the first file "
                      "(code 46)");
    }
    EXPECT_EQ(intVal(ty, "err_no"), -27);
    EXPECT_EQ(intVal(ty, "current"), -2);
    // A refused file shows its own code in "current" but does not replace the 46 in "old_one" or
    // the accepted name in "ok_filename", so later files are still measured against the first.
    EXPECT_EQ(intVal(ty, "old_one"), 46);
    EXPECT_EQ(strVal(ty, "ok_filename"), same);
    // Another data type probes to another code as well.
    EXPECT_EQ(type(ty, fixture("img.x", "")), 0);
    // The image is a known type and its probe succeeds with code 2, yet it is refused because 2
    // differs from 46.
    EXPECT_EQ(intVal(ty, "current"), 2);
}

// Probes by data type: a missing file, the types answered without reading, the types without
// a probe.
TEST_F(Typing, ProbeDispatch) {
    std::string file = fixture("any.dat", "");
    // A missing file gives -1 even for "field", whose probe is not plugged in, so the file is
    // looked at before the probe. Data types are compared with their case: "image" gives 2 but
    // "Image" gives -22.
    struct {
        const char* type;
        const char* file;
        int code;
    } cases[] = {
        {"field", "missing.dat", -1}, {"image", "missing.dat", -1}, {"image", "any.dat", 2},
        {"geom", "any.dat", 1},       {"geometry", "any.dat", 1},   {"kvgeo", "any.dat", 3},
        {"vrml", "any.dat", -22},     {"kltv", "any.dat", -22},     {"netCDF", "any.dat", -22},
        {"Image", "any.dat", -22},    {"dxf", "any.dat", 52},
    };
    for (const auto& c : cases) {
        std::string path = dir / c.file;
        kt_test::Capture capture;
        EXPECT_EQ(KTprobe_data_type("builtin", "", c.type, path.c_str()), c.code) << c.type;
        // KTprobe_data_type returns -22 for these types without a message. The text for "vrml"
        // appears only when KTcheck_data_update makes the call.
        EXPECT_EQ(capture.count(), 0u) << c.type;
    }
}

// The data types whose probes come with their readers say so until they are plugged in.
TEST_F(Typing, ProbeNotYetThereIsReported) {
    std::string file = fixture("a.fld", "");
    for (const char* type : {"field", "ucd", "ucd3", "ucd2"}) {
        kt_test::Capture capture;
        EXPECT_EQ(KTprobe_data_type("builtin", "", type, file.c_str()), -22) << type;
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].text,
                  std::string("no probe for data type \"") + type + "\"");
    }
    // Only a type that has a place for a probe accepts one: "vrml" is refused with 0, "ucd2" takes
    // it with 1. This must follow the loop, which still expects -22 for "ucd2"; afterwards the
    // same file gives the 52 of KTcheck_dxf.
    EXPECT_EQ(KTprobe_set("vrml", KTcheck_dxf), 0);
    EXPECT_EQ(KTprobe_set("ucd2", KTcheck_dxf), 1);
    EXPECT_EQ(KTprobe_data_type("builtin", "", "ucd2", file.c_str()), 52);
}

// The probe runs when "trigger" changed; its code lands in "config", a failure in "err_no".
TEST_F(Typing, CheckDataStoresTheCode) {
    // Both results start at -100, a code not expected from any probe here, so a member that was
    // left alone can be told from one that was written.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(group ck {
       int trigger; string filename; string executable; string module = "builtin";
       string data_type; int config = -100; int err_no = -100; };)",
                             0),
              1);
    OMobj_id ck = sub(OMinst_obj, "ck");
    setStr(ck, "filename", fixture("m.pdb", "ATOM\n"));
    setStr(ck, "data_type", "pdb");
    OMset_name_int_val(ck, OMstr_to_name("trigger"), 1);
    // A sequence later than the setting of "trigger" makes it count as unchanged, so the call
    // returns 0 and probes nothing. Sequence 0 below lies before the change and lets the probe
    // run.
    int after_trigger = OMget_cur_seq(ck) + 1;
    EXPECT_EQ(KTcheck_data_update(ck, OM_EVENT_VALUE, after_trigger), 0);
    EXPECT_EQ(intVal(ck, "config"), -100);

    EXPECT_EQ(KTcheck_data_update(ck, OM_EVENT_VALUE, 0), 1);
    EXPECT_EQ(intVal(ck, "config"), 46);
    EXPECT_EQ(intVal(ck, "err_no"), -100);

    setStr(ck, "data_type", "vrml");
    // The return value 1 says that the probe ran, not that it succeeded. The failure goes to
    // "err_no" and the 46 of the earlier good probe stays in "config".
    EXPECT_EQ(KTcheck_data_update(ck, OM_EVENT_VALUE, 0), 1);
    EXPECT_EQ(intVal(ck, "err_no"), -22);
    EXPECT_EQ(intVal(ck, "config"), 46);
}

// A probe that fails says why, naming the file.
TEST_F(Typing, CheckDataSaysWhyTheProbeFailed) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, R"(group ck {
       int trigger; string filename; string executable; string module;
       string data_type; int config = -100; int err_no = -100; };)",
                             0),
              1);
    OMobj_id ck = sub(OMinst_obj, "ck");
    // Setting "trigger" once is enough for all the cases, since each call passes sequence 0 and so
    // sees it as changed.
    OMset_name_int_val(ck, OMstr_to_name("trigger"), 1);
    const std::string pdb = fixture("m.pdb", "ATOM\n");
    const std::string word = fixture("w.pdb", "Microsoft Word\n");
    const std::string missing = dir / "gone.pdb";
    // "executable" is never set, which is what the "external" case needs to fail. The cases go
    // from a file that cannot be opened, through missing settings and a type without a probe, to a
    // file that was read but refused with -2.
    struct Case {
        const char* module;
        const char* data_type;
        std::string file;
        int code;
        std::string text;
    } cases[] = {
        {"builtin", "pdb", missing, -1,
         "cannot open \"" + missing + "\": No such file or directory"},
        {"builtin", "pdb", dir.path(), -1,
         "cannot open \"" + dir.path() + "\": it is a folder, not a file"},
        {"", "pdb", pdb, -1,
         "no \"module\" (\"builtin\" or a converter's keyword): \"" + pdb + "\" is not checked"},
        {"external", "pdb", pdb, -1,
         "module \"external\" has no \"executable\": \"" + pdb + "\" is not checked"},
        {"builtin", "vrml", pdb, -22,
         "no probe for data type \"vrml\": \"" + pdb + "\" cannot be checked"},
        {"builtin", "pdb", word, -2, "\"" + word + "\" is not a readable \"pdb\" file (code -2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.data_type);
        setStr(ck, "module", c.module);
        setStr(ck, "data_type", c.data_type);
        setStr(ck, "filename", c.file);
        kt_test::Capture capture;
        EXPECT_EQ(KTcheck_data_update(ck, OM_EVENT_VALUE, 0), 1);
        EXPECT_EQ(intVal(ck, "err_no"), c.code);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.records()[0].routine, "KTcheck_data_update");
        EXPECT_EQ(capture.records()[0].text, c.text);
    }
}

}  // namespace
