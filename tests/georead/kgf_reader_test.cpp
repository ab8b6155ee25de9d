// The KGF reader module: single-step and multi-step files, paging through steps, the graphics
// objects that each step leaves under "Top", and loads that fail with one report.
#include <string>
#include <vector>

#include "src/geom/geom_editobj.h"
#include "src/georead/kgf_reader.h"
#include "src/readers/kt_readers.h"
#include "tests/georead/georead_test_util.h"

using namespace georead_test;

namespace {

constexpr const char* kHead = "# Keltrova Geom Version: 2.1\n# a comment\n";

class KgfReader : public GeoReadTest {
  protected:
    // The name serves both the reader and its file, so reads under different names within a test
    // do not overwrite each other's content.
    OMobj_id read(const std::string& content, const char* name = "kgf") {
        return makeReader("KTkgfReader", "kgf", name, fixture(std::string(name) + ".kgf", content));
    }
    // The file the reader read.
    static std::string path(OMobj_id reader) {
        return kt::om::Params(reader).get_string("filename").value_or("");
    }
    // The object names the reader's current key shows.
    static std::vector<std::string> shown(OMobj_id reader) {
        // The list is found through the reader's convertor_id at the time of the call, so the
        // result follows a change of step or file. A reader with no key, or a key with no list,
        // gives an empty result.
        std::vector<std::string> out;
        const GEOMname_list* l =
            GEOMobj_names_lookup(kt::om::Params(reader).get("convertor_id", -1));
        if (!l) return out;
        // An entry can be listed with nothing created for it; such names are left out.
        for (const auto& e : l->entries)
            if (!e->created.empty()) out.push_back(e->name);
        return out;
    }
};

TEST_F(KgfReader, SingleStepFile) {
    kt_test::Capture capture;
    OMobj_id r =
        read(std::string(kHead) + "sphere a vertex 1 0 0 0 1\npolyline b vertex 2 0 0 0 1 1 1\n");
    EXPECT_EQ(intVal(r, "done"), 51);
    EXPECT_EQ(intVal(r, "total"), 1);
    // new_format tells the two layouts apart: 0 for a file without steps, 1 for one that opens
    // with a step count.
    EXPECT_EQ(intVal(r, "new_format"), 0);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(strVal(r, "step_title"), "");
    EXPECT_EQ(shown(r), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(capture.count(), 0u) << capture.text();
    // A single-step file is not read again for another step (which does not exist).
    const int key = intVal(r, "convertor_id");
    // The unchanged key shows that nothing was read again, and current_step falls back to 1. The
    // capture has been open since the load and was empty until here, so the one report below comes
    // from this request.
    setInt(r, "current_step", 2);
    EXPECT_EQ(intVal(r, "convertor_id"), key);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(reportLines(capture),
              (std::vector<std::string>{"KTread_kgf: \"" + path(r) + "\": Step number 2 does not exist."}));
}

TEST_F(KgfReader, StepsArePagedThrough) {
    // The count is taken from "2 steps follow" despite the words after it. The titles must lose
    // the carriage return after "Pressure" and the extra blanks before "Second step".
    OMobj_id r = read(std::string(kHead) +
                      "2 steps follow\n"
                      "step1 Pressure\r\n"
                      "sphere one vertex 1 0 0 0 1\n"
                      "step2   Second step\n"
                      "sphere two vertex 1 0 0 0 1\n"
                      "polyline three vertex 2 0 0 0 1 1 1\n");
    EXPECT_EQ(intVal(r, "done"), 51);
    EXPECT_EQ(intVal(r, "total"), 2);
    EXPECT_EQ(intVal(r, "new_format"), 1);
    EXPECT_EQ(strVal(r, "step_title"), "Pressure");
    EXPECT_EQ(shown(r), (std::vector<std::string>{"one"}));

    setInt(r, "current_step", 2);
    EXPECT_EQ(strVal(r, "step_title"), "Second step");
    EXPECT_EQ(shown(r), (std::vector<std::string>{"two", "three"}));

    // Outside the steps: told, and the nearest step shown.
    struct {
        int asked;
        int shown;
        std::vector<std::string> objects;
    } cases[] = {{0, 1, {"one"}}, {3, 2, {"two", "three"}}};
    for (const auto& c : cases) {
        kt_test::Capture capture;
        // The reader stands at step 2 when 0 is asked for and at step 1 when 3 is asked for, so
        // each expected result is a real change of the shown objects and not what the pass before
        // left.
        setInt(r, "current_step", c.asked);
        EXPECT_EQ(intVal(r, "current_step"), c.shown);
        EXPECT_EQ(shown(r), c.objects);
        EXPECT_NE(
            capture.text().find("Step number " + std::to_string(c.asked) + " does not exist."),
            std::string::npos)
            << capture.text();
    }
}

TEST_F(KgfReader, LoadsThatFail) {
    struct Case {
        std::string content;
        std::vector<std::string> said;
    } cases[] = {
        {kHead, {"Can't get data"}},
        {std::string(kHead) + "0\nstep1\n", {"number of steps must be greater than 0"}},
        {std::string(kHead) + "2\nstep2\n", {"Can't find 'step' or step number is incorrect."}},
        {std::string(kHead) + "3\nstep1\nsphere a vertex 1 0 0 0 1\nstep2\n step3\n",
         {"Can't get position of each step. There are only 2 steps."}},
        {std::string(kHead) + "2000000000\nstep1\n",
         {"Can't get position of each step. There are only 1 steps."}},
        // Words of no object, behind a right header.
        {std::string(kHead) + "\x01\x02garbage \xff\xfe\n more garbage\n",
         {"KGF-LINE 3: \"??garbage\" begins no object; the file holds no KGF objects"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        kt_test::Capture capture;
        // Readers of earlier cases still exist during the loop, so each case gets a name and file
        // of its own.
        const std::string name = "bad" + std::to_string(i++);
        OMobj_id r = read(c.content, name.c_str());
        EXPECT_EQ(intVal(r, "err_no"), -2);
        // One line a failure, naming the program's routine and the file.
        std::vector<std::string> said;
        // The path is known only once the reader exists, so the expected lines are completed here.
        // "KGF-LINE " is nine characters long; substr(9) leaves "3: ..." to follow ", line ".
        for (const std::string& why : c.said)
            said.push_back(why.rfind("KGF-LINE ", 0) == 0
                               ? "KTread_kgf: \"" + path(r) + "\", line " + why.substr(9)
                               : "KTread_kgf: \"" + path(r) + "\": " + why);
        EXPECT_EQ(reportLines(capture), said);
    }
}

// A header of a newer version is told, and the file is read all the same.
TEST_F(KgfReader, NewerHeaderIsToldAndRead) {
    kt_test::Capture capture;
    OMobj_id r = read("# Keltrova Geom Version: 2.2\nsphere a vertex 1 0 0 0 1\n");
    EXPECT_EQ(intVal(r, "done"), 51);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"a"}));
    EXPECT_EQ(reportLines(capture),
              (std::vector<std::string>{"KTread_kgf: \"" + path(r) +
                                        "\": invalid KGF Version 2.20 > 2.10"}));
}

// Words of no object among objects are passed over and told once, naming the file; comments
// between objects are not.
TEST_F(KgfReader, WordsOfNoObjectAreToldOnce) {
    kt_test::Capture capture;
    OMobj_id r = read(std::string(kHead) + "sphere a vertex 1 0 0 0 1\n# a comment sphere\n"
                                           "blob x y\nsphere b vertex 1 0 0 0 1\n");
    EXPECT_EQ(intVal(r, "done"), 51);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reportLines(capture),
              (std::vector<std::string>{"KTread_kgf: \"" + path(r) +
                                        "\", line 5: \"blob\" begins no object; the 3 such words "
                                        "are passed over"}));
}

// A new file replaces the objects of the old one; removing the reader releases what it kept.
TEST_F(KgfReader, NewFileReplacesTheObjects) {
    OMobj_id r = read(std::string(kHead) +
                      "2\nstep1\nsphere a vertex 1 0 0 0 1\nstep2\nsphere c vertex 1 0 0 0 1\n");
    // The reader is left on step 2 so that the new file, which has no steps, must also bring
    // current_step, total and new_format back.
    setInt(r, "current_step", 2);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"c"}));
    const std::string second =
        fixture("second.kgf", std::string(kHead) + "sphere b vertex 1 0 0 0 1\n");
    kt_test::Capture capture;
    setStr(r, "filename", second);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"b"}));
    EXPECT_EQ(intVal(r, "new_format"), 0);
    EXPECT_EQ(intVal(r, "current_step"), 1);
    EXPECT_EQ(intVal(r, "total"), 1);
    EXPECT_EQ(capture.count(), 0u) << capture.text();
    EXPECT_EQ(KTdelete_kgf(r), 1);
}

TEST_F(KgfReader, FileVersionForTheConverter) {
    // The result is 1 for a file with the given header whose version is at most the limit or is
    // absent. The limit itself counts: 1.11 against 1.11f gives 1, while 2.1 gives 0.
    struct {
        std::string content;
        int result;
    } cases[] = {
        {"# Keltrova Geom Version: 1.0\n", 1},
        {"# Keltrova Geom Version: 1.11\n", 1},
        {"# Keltrova Geom\n", 1},
        {"# Keltrova Geom Version: 2.1\n", 0},
        {"GEOM binary", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        kt_test::Capture capture;
        EXPECT_EQ(
            KTkgf_check_file_version(fixture("v.kgf", c.content).c_str(), "# Keltrova Geom", 1.11f),
            c.result);
    }
    // This file was never written; a file that cannot be opened gives 0, as an empty one does.
    EXPECT_EQ(KTkgf_check_file_version((dir / "missing.kgf").c_str(), "# Keltrova Geom", 1.11f), 0);
}

}  // namespace
