// The script recorder through its module: the file it appends to, the entries of each kind of
// value, the depth it descends to, the key-frame text, and scripts that replay to the values
// recorded, strings that look like V included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/writers/script_recorder.h"
#include "tests/writers/writers_test_util.h"

namespace {

using kt_writers_test::intVal;
using kt_writers_test::setInt;
using kt_writers_test::setStr;
using kt_writers_test::strVal;
using kt_writers_test::sub;

constexpr const char* kRecorderModule =
    "Keltrova.KTWriteScriptMethod rec {\n"
    "  int+notify count = 1; double+notify level = 0.5; string+notify name = \"n\";\n"
    "  string+notify labels[2]; string+notify one[1];\n"
    "  group+notify g1 { int v1; group g2 { int v2; group g3 { int v3; group g4 { int v4; };\n"
    "  }; }; };\n"
    "};\n";

class ScriptRecorder : public kt_writers_test::WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_writers_script.v"}));
        file = dir / "session.v";
        rec = make(kRecorderModule, "rec");
        ASSERT_FALSE(OMis_null_obj(rec));
        params = sub(rec, "script_params");
    }
    void start() {
        setStr(params, "filename", file);
        setInt(params, "active", 1);
    }
    // One recorded event: the command, then the changes made together.
    void event(const char* command, const std::string& v_changes) {
        OMbegin_op();
        setStr(rec, "script_command", command);
        ASSERT_EQ(OMparse_buffer(rec, v_changes.c_str(), 0), 1) << v_changes;
        OMend_op();
    }
    std::string path(const char* rel) {
        char buf[1024];
        return OMret_obj_path(OMfind_str_subobj(rec, rel, 0), buf, sizeof buf);
    }

    std::string file;
    OMobj_id rec = OMnull_obj;
    OMobj_id params = OMnull_obj;
};

TEST_F(ScriptRecorder, OpeningWritesTheHeaderAndClosingClearsTheFile) {
    start();
    EXPECT_EQ(intVal(params, "file_flag"), 1);
    void* fp = nullptr;
    OMget_ptr_val(sub(params, "file_ptr"), &fp, 0);
    EXPECT_NE(fp, nullptr);
    setInt(params, "active", 0);
    EXPECT_EQ(intVal(params, "file_flag"), 0);
    OMget_ptr_val(sub(params, "file_ptr"), &fp, 0);
    EXPECT_EQ(fp, nullptr);
    setInt(params, "active", 1);
    setInt(params, "active", 0);
    // Once per opening; the switching on is itself an event recorded (with no command).
    const std::string header = "//#KTscript intermediate file\n";
    const std::string text = kt_test::readFile(file);
    EXPECT_EQ(text.find(header), 0u) << text;
    EXPECT_NE(text.find(header, 1), std::string::npos) << text;
    EXPECT_EQ(text.find(header, text.find(header, 1) + 1), std::string::npos) << text;
}

TEST_F(ScriptRecorder, EntriesOfEachKindAndTheirReplay) {
    start();
    event("set values",
          "count = 3; level = 0.25; name = \"first\"; labels = {\"a\", \"b\"}; one = {\"only\"};");
    setInt(params, "active", 0);
    const std::string text = kt_test::readFile(file);
    EXPECT_NE(text.find("// set values \n$push\n"), std::string::npos) << text;
    EXPECT_NE(text.find("// int\n" + path("count") + " = 3;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("// double\n" + path("level") + " = 0.25;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("// string\n" + path("name") + " =  \"first\";\n;\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("// string\n" + path("labels") + " = { \"a\", \"b\"};\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("// string\n" + path("one") + " = { \"only\"};\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 5), "$pop\n");

    ASSERT_EQ(OMparse_buffer(rec, "count = 0; level = 9; name = \"x\"; labels = {\"\", \"\"};", 0),
              1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
    EXPECT_EQ(intVal(rec, "count"), 3);
    EXPECT_EQ(strVal(rec, "name"), "first");
    char* first = nullptr;
    ASSERT_EQ(OMget_str_array_val(sub(rec, "labels"), 1, &first, 0), 1);
    EXPECT_STREQ(first, "b");
    std::free(first);
}

// Strings that hold quotes, backslashes, line ends and V statements come back as they were,
// and nothing in them runs when the script is replayed.
TEST_F(ScriptRecorder, StringsThatLookLikeVReplayAsTheirText) {
    start();
    const std::string hostile[] = {
        "x\"; count = 99; //",
        "back\\slash\" ; $quit 3\n$push",
        "*/ line\nend",
    };
    for (const std::string& h : hostile) {
        event("set name", "name = " + OMquote_string(h.c_str()) + ";");
        // The command is text from the user too: it stays inside its comment line.
        event(("cmd\ncount = 77;\n" + h).c_str(), "level = 1.5;");
    }
    setInt(params, "active", 0);
    const std::string text = kt_test::readFile(file);
    ASSERT_EQ(OMparse_buffer(rec, "count = 5; name = \"reset\";", 0), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
    EXPECT_EQ(intVal(rec, "count"), 5) << text;
    EXPECT_EQ(strVal(rec, "name"), hostile[2]);
}

TEST_F(ScriptRecorder, IntegerFormWritesEveryNumberAsAnInteger) {
    start();
    event("KTMETHOD", "count = 4; level = 2.75;");
    setInt(params, "active", 0);
    const std::string text = kt_test::readFile(file);
    EXPECT_NE(text.find("// KTMETHOD \n$push\n"), std::string::npos) << text;
    EXPECT_NE(text.find(path("count") + " = 4;\n"), std::string::npos) << text;
    EXPECT_NE(text.find(path("level") + " = 2;\n"), std::string::npos) << text;
}

// Depth 2 (the default): the module and three levels of groups below it are scanned.
TEST_F(ScriptRecorder, SubGroupsAreEnteredDownToTheDepth) {
    start();
    event("deep", "g1.v1 = 1; g1.g2.v2 = 2; g1.g2.g3.v3 = 3; g1.g2.g3.g4.v4 = 4;");
    setInt(params, "active", 0);
    const std::string text = kt_test::readFile(file);
    EXPECT_NE(text.find(path("g1.v1") + " = 1;"), std::string::npos) << text;
    EXPECT_NE(text.find(path("g1.g2.v2") + " = 2;"), std::string::npos) << text;
    EXPECT_NE(text.find(path("g1.g2.g3.v3") + " = 3;"), std::string::npos) << text;
    EXPECT_EQ(text.find("v4"), std::string::npos) << text;
    // The recorder's own parameters are never recorded.
    EXPECT_EQ(text.find("script_params"), std::string::npos) << text;
}

TEST_F(ScriptRecorder, APipeAsTheScriptIsRefusedWithoutWaiting) {
    kt_test::Fifo fifo(dir / "pipe.v");
    ASSERT_TRUE(fifo.ok());
    kt_test::Capture cap;
    setStr(params, "filename", fifo.path());
    setInt(params, "active", 1);
    EXPECT_EQ(intVal(params, "file_flag"), 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.records()[0].text.find(fifo.path()), std::string::npos);
}

TEST_F(ScriptRecorder, KeyFramesCollectTheKeyParametersAndGrow) {
    // Key parameters are found by their paths: a tool of a field and one that is not.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTWriteScriptMethod FLDtool {\n"
                             "  group Params { group isosurface_params { double level = 0.5;\n"
                             "    int levels[2]; }; group other { int level = 1; }; };\n"
                             "  int iso_comp = 2;\n"
                             "};\n"
                             "Keltrova.KTWriteScriptMethod plain { int iso_comp = 1; };\n",
                             0),
              1);
    OMobj_id tool = sub(OMinst_obj, "FLDtool");
    OMobj_id tp = sub(tool, "script_params");
    setInt(tp, "keyframe", 3);
    EXPECT_EQ(intVal(tp, "str_key_size"), 10000);
    setInt(tp, "keyframe", 2);
    char buf[1024];
    const std::string comp = OMret_obj_path(sub(tool, "iso_comp"), buf, sizeof buf);
    // Groups are not entered: only the module's own single values count.
    EXPECT_EQ(strVal(tp, "str_key"), comp + " = 2; \n");
    EXPECT_EQ(intVal(tp, "str_key_size"), 0);

    // Nothing collected: only the size is reset.
    setStr(tp, "str_key", "kept");
    setInt(tp, "keyframe", 2);
    setInt(tp, "keyframe", 0);
    setInt(tp, "keyframe", 2);
    EXPECT_EQ(strVal(tp, "str_key"), "kept");

    OMobj_id pp = sub(sub(OMinst_obj, "plain"), "script_params");
    setInt(pp, "keyframe", 3);
    setInt(pp, "keyframe", 2);
    EXPECT_EQ(strVal(pp, "str_key"), "");

    // A text past its first room moves to a larger one and keeps every entry.
    setInt(tp, "keyframe", 3);
    std::string want;
    for (int i = 0; i < 400; ++i) {
        const std::string entry = "FLD.Params.isosurface_params.level.entry" + std::to_string(i) +
                                  std::string(20, 'x') + " = 1; \n";
        ASSERT_EQ(KTkey_append(tp, entry), 1);
        want += entry;
    }
    EXPECT_GT(intVal(tp, "str_key_size"), 10000);
    setInt(tp, "keyframe", 2);
    EXPECT_EQ(strVal(tp, "str_key"), comp + " = 2; \n" + want);
}

}  // namespace
