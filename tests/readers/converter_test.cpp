// External converters: a reader's file converted into the user's temporary ".x" file and read
// from there, a writer's ".y" file fed to its command at the close, and file names that reach
// the command line only as quoted words.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "src/readers/kt_system.h"
#include "tests/readers/reader_test_util.h"

using namespace kt_readers_test;

namespace {

std::string lastProbeContent;
int contentProbe(const char*, FILE* fp) {
    lastProbeContent.clear();
    for (int c; (c = std::fgetc(fp)) != EOF;) lastProbeContent += static_cast<char>(c);
    std::rewind(fp);
    return 40;
}

class Converter : public ReadersTest {
  protected:
    void SetUp() override {
        ReadersTest::SetUp();
        env.unset("KT_DEBUG");
        KTreader_set_desc("field", &kTestRecord);
        KTprobe_set("field", contentProbe);
    }
    void TearDown() override {
        std::filesystem::remove(converterTemp(".x"));
        std::filesystem::remove(converterTemp(".y"));
        ReadersTest::TearDown();
    }
    // The gzip'ed form of content, under the given name in the test's folder.
    std::string gzipped(const std::string& name, const std::string& content) {
        std::string plain = fixture("plain", content);
        kt::os::ProcessOptions opts;
        opts.stdoutFile = dir / name;
        EXPECT_EQ(kt::os::runAndWait({"gzip", "-c", plain}, opts), 0);
        std::filesystem::remove(plain);
        return dir / name;
    }
    std::string gunzip(const std::string& file) {
        kt::os::ProcessOptions opts;
        opts.stdoutFile = dir / "gunzipped";
        EXPECT_EQ(kt::os::runAndWait({"gzip", "-dc", file}, opts), 0);
        return kt_test::readFile(dir / "gunzipped");
    }
    // Types, probes and reads the file through a catalogue whose "gz" row is the converter.
    void typeProbeAndRead(const std::string& file) {
        OMobj_id ty = makeTypingObject(
            "ty", {{"fld", "builtin", "", "field"}, {"gz", "external", "gzip -dc %", "field"}});
        setStr(ty, "filename", file);
        ASSERT_EQ(KTfilename_to_type_update(ty, OM_EVENT_VALUE, 0), 1);
        EXPECT_EQ(strVal(ty, "module"), "external");
        EXPECT_EQ(
            KTprobe_data_type("external", strVal(ty, "executable").c_str(), "field", file.c_str()),
            40);
        rd = makeReaderObject("rd");
        for (const char* name : {"filename", "module", "executable", "data_type"})
            setStr(rd, name, strVal(ty, name == std::string("filename") ? "ok_filename" : name));
        EXPECT_EQ(KTreader_instance(rd, OM_EVENT_INST, 0), 1);
        EXPECT_EQ(KTreader_update(rd, OM_EVENT_VALUE, 1), 1);
    }
    kt_test::EnvGuard env;
    OMobj_id rd = OMnull_obj;
};

TEST_F(Converter, GzippedFileIsTypedProbedAndReadThroughTheTemporaryFile) {
    const std::string content = "# ZIV field\r\nndim = 1\n";
    std::string file = gzipped("data.fld.gz", content);
    recordLog().update_result = 1;
    typeProbeAndRead(file);
    EXPECT_EQ(lastProbeContent, content);
    EXPECT_EQ(recordLog().content, content);
    EXPECT_TRUE(recordLog().temp_open) << "the stream is the user's .x file";
    EXPECT_EQ(recordLog().file, file) << "the reader still gets the data file's name";
    EXPECT_EQ(intVal(rd, "done"), 77);
    EXPECT_FALSE(exists(converterTemp(".x")));
}

TEST_F(Converter, DebugKeepsTheTemporaryFileAndTracesTheCommand) {
    env.set("KT_DEBUG", "1");
    std::string file = gzipped("kept.fld.gz", "kept");
    kt_test::Capture capture;
    typeProbeAndRead(file);
    EXPECT_EQ(recordLog().content, "kept");
    EXPECT_EQ(kt_test::readFile(converterTemp(".x")), "kept");
    EXPECT_NE(capture.text().find("KTsystem(gzip -dc "), std::string::npos);
}

// A file name that a shell would split, quote or run pieces of stays one argument.
TEST_F(Converter, HostileFileNameIsReadIntactAndRunsNothing) {
    const std::string name = "a b;touch pwned;\"$(touch pwned2)'`touch pwned3`.fld.gz";
    std::string file = gzipped(name, "intact");
    typeProbeAndRead(file);
    EXPECT_EQ(recordLog().content, "intact");
    EXPECT_EQ(intVal(rd, "done"), 77);
    for (const std::string& folder : {dir.path(), std::filesystem::current_path().string()})
        for (const char* p : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(exists(folder + "/" + p));
}

// A converter that does not succeed gives no stream: half a temporary file is never read.
TEST_F(Converter, FailedConverterGivesNoStream) {
    std::string plain = fixture("plain.fld", "not compressed");
    const std::string commands[] = {
        "false",
        "gzip -dc " + KTquote_arg(plain),
        "kt-no-such-converter " + KTquote_arg(plain),
        "kt-no-such-converter " + KTquote_arg(plain) + " | cat",
        "gzip -dc \"unterminated",
    };
    for (const std::string& cmd : commands) {
        SCOPED_TRACE(cmd);
        kt_test::Capture capture;
        KTconverter conv;
        EXPECT_EQ(KTopen_reader_input("external", cmd.c_str(), plain.c_str(), "rb", conv), nullptr);
        EXPECT_FALSE(exists(converterTemp(".x")));
    }
    rd = makeReaderObject("rd");
    setStr(rd, "module", "external");
    setStr(rd, "executable", "false");
    setStr(rd, "data_type", "field");
    setStr(rd, "filename", plain);
    KTreader_instance(rd, OM_EVENT_INST, 0);
    kt_test::Capture capture;
    EXPECT_EQ(KTreader_update(rd, OM_EVENT_VALUE, 1), 1);
    EXPECT_EQ(intVal(rd, "err_no"), -1);
    EXPECT_EQ(recordLog().updates, 0);
}

TEST_F(Converter, NoExecutableGivesNoStream) {
    std::string plain = fixture("plain.fld", "x");
    KTconverter conv;
    EXPECT_EQ(KTopen_reader_input("external", "", plain.c_str(), "rb", conv), nullptr);
    EXPECT_EQ(KTopen_reader_input("external", nullptr, plain.c_str(), "rb", conv), nullptr);
    EXPECT_EQ(KTopen_reader_input(nullptr, nullptr, plain.c_str(), "rb", conv), nullptr);
}

// A writer writes the ".y" file; the close feeds it to the command's standard input.
TEST_F(Converter, WriterCommandGetsTheWrittenFileAtTheClose) {
    std::string out = dir / "out file.gz";
    std::string cmd = "gzip -c > " + KTquote_arg(out);
    KTconverter conv;
    FILE* fp = KTopen_reader_input("external", cmd.c_str(), "unused", "wb", conv);
    ASSERT_NE(fp, nullptr);
    std::fputs("written\n", fp);
    EXPECT_FALSE(exists(out)) << "nothing runs before the close";
    EXPECT_EQ(KTclose_reader_input("external", "unused", fp, conv), 1);
    EXPECT_EQ(gunzip(out), "written\n");
    EXPECT_FALSE(exists(converterTemp(".y")));
}

TEST_F(Converter, FailedWriterCommandFailsTheClose) {
    KTconverter conv;
    FILE* fp = KTopen_reader_input("external", "false", "unused", "wb", conv);
    ASSERT_NE(fp, nullptr);
    std::fputs("lost", fp);
    kt_test::Capture capture;
    EXPECT_LT(KTclose_reader_input("external", "unused", fp, conv), 0);
    EXPECT_EQ(capture.count(), 1u);
}

// A reader's close runs no command, even with a writer's open before it.
TEST_F(Converter, ReaderCloseRunsNoCommand) {
    std::string out = dir / "never.gz";
    KTconverter writer;
    FILE* w = KTopen_reader_input("external", ("gzip -c > " + KTquote_arg(out)).c_str(), "x", "wb",
                                  writer);
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    std::string gz = gzipped("r.fld.gz", "r");
    KTconverter reader;
    FILE* r = KTopen_reader_input("external", ("gzip -dc " + KTquote_arg(gz)).c_str(), gz.c_str(),
                                  "rb", reader);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(KTclose_reader_input("external", gz.c_str(), r, reader), 1);
    EXPECT_FALSE(exists(out));
    std::filesystem::remove(writer.temp_name);
}

// A writer whose output is open while a reader object reads through a converter: each keeps
// its own temporary file and command, so the written file still reaches the writer's command
// and no temporary file is left behind.
TEST_F(Converter, WriterOutputSurvivesAReadThroughAConverterMeanwhile) {
    const std::string out = dir / "written.gz";
    KTconverter writer;
    FILE* w = KTopen_reader_input("external", ("gzip -c > " + KTquote_arg(out)).c_str(), "x", "wb",
                                  writer);
    ASSERT_NE(w, nullptr);
    std::fputs("kept\n", w);

    const std::string gz = gzipped("r.fld.gz", "read meanwhile");
    rd = makeReaderObject("rd");
    setStr(rd, "module", "external");
    setStr(rd, "executable", "gzip -dc " + KTquote_arg(gz));
    setStr(rd, "data_type", "field");
    setStr(rd, "filename", gz);
    recordLog().update_result = 1;
    KTreader_instance(rd, OM_EVENT_INST, 0);
    EXPECT_EQ(KTreader_update(rd, OM_EVENT_VALUE, 1), 1);
    EXPECT_EQ(recordLog().content, "read meanwhile");
    EXPECT_FALSE(exists(converterTemp(".x")));

    EXPECT_EQ(KTclose_reader_input("external", "x", w, writer), 1);
    EXPECT_EQ(gunzip(out), "kept\n");
    EXPECT_FALSE(exists(converterTemp(".y")));
}

// Two reader objects, one reading through a converter, updated in turn: each reads its own
// file every time, and nothing of one reaches the other.
TEST_F(Converter, TwoReaderObjectsUpdatedInTurnKeepTheirOwnFiles) {
    const std::string gz = gzipped("one.fld.gz", "through the converter");
    const std::string plain = fixture("two.fld", "read directly");
    struct Reader {
        OMobj_id obj;
        const char* module;
        std::string executable, file, content;
    } readers[] = {
        {makeReaderObject("first"), "external", "gzip -dc " + KTquote_arg(gz), gz,
         "through the converter"},
        {makeReaderObject("second"), "builtin", "", plain, "read directly"},
    };
    for (Reader& r : readers) {
        setStr(r.obj, "module", r.module);
        setStr(r.obj, "executable", r.executable);
        setStr(r.obj, "data_type", "field");
        setStr(r.obj, "filename", r.file);
        EXPECT_EQ(KTreader_instance(r.obj, OM_EVENT_INST, 0), 1);
    }
    recordLog().update_result = 1;
    for (int round = 0; round < 3; ++round) {
        for (Reader& r : readers) {
            SCOPED_TRACE(testing::Message() << round << " " << r.file);
            OMset_name_int_val(r.obj, OMstr_to_name("done"), -100);
            EXPECT_EQ(KTreader_update(r.obj, OM_EVENT_VALUE, round + 1), 1);
            EXPECT_EQ(recordLog().file, r.file);
            EXPECT_EQ(recordLog().content, r.content);
            EXPECT_EQ(recordLog().temp_open, r.module == std::string("external"));
            EXPECT_EQ(intVal(r.obj, "done"), 77);
            EXPECT_FALSE(exists(converterTemp(".x")));
        }
    }
}

// Output that cannot be written is a failure, not a success.
TEST_F(Converter, BuiltinWriterCloseReportsLostOutput) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    KTconverter conv;
    // The builtin open refuses a device; the close is the same for any stream.
    FILE* fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs("does not fit", fp);
    kt_test::Capture capture;
    EXPECT_EQ(KTclose_reader_input("builtin", "/dev/full", fp, conv), -1);
    std::string file = dir / "fine";
    fp = KTopen_reader_input("builtin", "", file.c_str(), "wb", conv);
    ASSERT_NE(fp, nullptr);
    std::fputs("fits", fp);
    EXPECT_EQ(KTclose_reader_input("builtin", file.c_str(), fp, conv), 1);
    EXPECT_EQ(kt_test::readFile(file), "fits");
}

}  // namespace
