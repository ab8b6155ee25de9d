// Animation lists read into numbered frames (converted by the external converter, copied, or
// collected by name), hostile lists refused, and numbered image sequences named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/anim/anim_list.h"
#include "src/anim/anim_methods.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for the image converter: writes each argument on a line of its log and the
// target JPEG; fails with status 3 on a source whose name holds "bad".
constexpr char kFakeConverter[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$IMGCONV_LOG\"; done\n"
    "printf -- '--\\n' >> \"$IMGCONV_LOG\"\n"
    "case \"$3\" in *bad*) exit 3;; esac\n"
    "t=\"$4\"; printf 'converted' > \"${t#JPEG:}\"\n";

// Returns bare names in sorted order, since directory iteration gives no fixed order and the tests
// compare whole lists. With the error_code overload, a folder that cannot be opened gives an empty
// list instead of an exception.
std::vector<std::string> listFolder(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test its own temporary folder, an empty target folder and a fake converter on PATH.
// The tests then drive the readers by setting parameters on objects made under OMinst_obj and read
// the outcome from the same objects, the target folder and the converter's log.
class AnimLists : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        // A fatal assertion in SetUp keeps the test body from running, so the tests can count on
        // the definitions being loaded and the methods registered.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_anim.v", "templ_anim_list.v"}));
        ASSERT_EQ(KTanim_register(), 1);
        out_ = tmp_ / "out";
        ::mkdir(out_.c_str(), 0755);
        const std::string bin = tmp_ / "bin";
        ::mkdir(bin.c_str(), 0755);
        kt_test::writeFile(bin + "/imgconv", kFakeConverter);
        ::chmod((bin + "/imgconv").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // The fake converter's folder goes in front so that "imgconv" is found there first. The
        // new value is a complete string before set is called, so the pointer from getenv is not
        // read after the environment has changed.
        env_.set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        // The script only appends to this file and nothing else creates it, so the log exists only
        // once a converter has run. The refusal test relies on its absence.
        env_.set("IMGCONV_LOG", log());
        // A value inherited from the shell that starts the tests must not reach the code under
        // test.
        env_.unset("KT_OLD_ANIM2D");
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the objects go while the
        // temporary folder and the changed environment are still in place.
        OMtest_reset();
        OMstatus_test_reset();
    }
    std::string log() const { return tmp_ / "imgconv.log"; }
    // Returns the full path, so a call can be nested in the text of a list. The version test
    // writes every case under one name, so each write has to replace the earlier content.
    std::string file(const std::string& name, const std::string& text) const {
        kt_test::writeFile(tmp_ / name, text);
        return tmp_ / name;
    }
    // A reader object of the type given, run on the list once.
    kt::om::Params run(const char* type, const std::string& list, const std::string& target) {
        // The counter yields r1, r2 and so on, so one test can run several readers side by side
        // and the lookup below finds the one just parsed.
        const std::string name = std::string("r") + std::to_string(++objects_);
        EXPECT_EQ(OMparse_buffer(OMinst_obj, (std::string("Keltrova.") + type + " " + name + ";").c_str(), 0), 1);
        const kt::om::Params p(OMfind_str_subobj(OMinst_obj, name.c_str(), 0));
        // There is no explicit update call: setting the parameters makes the reader run. The list
        // name goes first and the target folder second, because the run needs both, and the
        // refusal test expects exactly one message for the pair.
        p.set("filename", list);
        p.set("target_dir", target);
        return p;
    }
    kt_test::TempDir tmp_;
    kt_test::EnvGuard env_;
    std::string out_;
    int objects_ = 0;
};

TEST_F(AnimLists, VersionsFollowHeadersAndTheLastMarker) {
    // The header matches in any mix of case. Where several markers appear the last one decides:
    // 3.0 followed by 2.0 gives 2, and a version 1 header followed by a 3.0 marker gives 3.
    // Content that matches nothing gives -2.
    struct Case {
        const char* text;
        int version;
    } cases[] = {
        {"# keltrova ANIMATION list\n2\na.jpg\nb.jpg\n", 1},
        {"<html>\n   \t<! keltrova animation file 2.0>\n</html>\n", 2},
        {"<! Keltrova Animation File 3.0>\n", 3},
        {"<! Keltrova Animation File 3.0>\n<! Keltrova Animation File 2.0>\n", 2},
        {"# Keltrova Anim\n<! Keltrova Animation File 3.0>\n", 3},
        {"  <! Keltrova Animation File 3.0>\n", -2},  // version 3 begins the line
        {"2\na.jpg\n# Keltrova Anim\n", -2},           // the header is the first line only
        {"", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(anim_list_version(file("v.lst", c.text).c_str()), c.version);
    }
    // A path that cannot be read as a regular file gives -1, which keeps it apart from the -2 for
    // a file with unknown content.
    EXPECT_EQ(anim_list_version((tmp_ / "missing.lst").c_str()), -1);
    EXPECT_EQ(anim_list_version(tmp_.path().c_str()), -1);
    // Opening a pipe for reading normally blocks until a writer comes, so a regression here may
    // show as a hanging test rather than a failed expectation.
    kt_test::Fifo fifo(tmp_ / "pipe.lst");
    ASSERT_TRUE(fifo.ok());
    EXPECT_EQ(anim_list_version(fifo.path().c_str()), -1) << "a pipe is refused, not waited on";
}

TEST_F(AnimLists, ListFileCopiesJpegsAndConvertsTheRestWithoutAShell) {
    const std::string jpg = file("one.jpg", "jpeg bytes");
    // Names with blanks, quotes and shell syntax reach the converter exactly as they stand.
    const std::string x = file("two $(touch pwned) 'q'.x", "x image");
    const std::string tif = file("three;rm -rf x.tif", "tiff image");
    // Comment lines may stand before the count and between the names, indented or not, and take no
    // frame number: the count of 3 covers the three image paths only.
    const std::string list = file("anim.lst", "# Keltrova Anim\n# a comment\n3\n" + jpg +
                                                  "\n   # indented comment\n" + x + "\n" + tif + "\n");
    kt_test::Capture cap;
    const kt::om::Params p = run("KTanimReader", list, out_);
    EXPECT_EQ(cap.count(), 0u) << cap.text();
    EXPECT_EQ(p.get<int>("done", 0), 1);
    // The fallback of 99 differs from the expected 0, so a missing err_no cannot pass for success.
    EXPECT_EQ(p.get<int>("err_no", 99), 0);
    EXPECT_EQ(p.get<int>("version", 0), 1);
    EXPECT_EQ(p.get<int>("no_of_frames", 0), 3);
    EXPECT_EQ(listFolder(out_), (std::vector<std::string>{"T0000001.jpg", "T0000002.jpg", "T0000003.jpg"}));
    EXPECT_EQ(kt_test::readFile(out_ + "/T0000001.jpg"), "jpeg bytes");
    // Two blocks for three frames show that the JPEG was copied without the converter. Each block
    // holds four arguments, with the source third and the target fourth as the script expects,
    // then the script's own "--". The .x source gets the prefix "ZIV:", the .tif source none.
    EXPECT_EQ(kt_test::readFile(log()),
              "-quality\n100\nZIV:" + x + "\nJPEG:" + out_ + "/T0000002.jpg\n--\n"
              "-quality\n100\n" + tif + "\nJPEG:" + out_ + "/T0000003.jpg\n--\n");
    // The touch in the file name has a relative path, so a shell would create the file in the
    // working directory; the temporary folder is checked as well.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(tmp_ / "pwned"));
}

TEST_F(AnimLists, ConverterFailureStopsAndKeepsTheFramesWritten) {
    const std::string a = file("a.tif", "a");
    const std::string bad = file("bad.tif", "b");
    const std::string c = file("c.tif", "c");
    // The failing source stands second on purpose. Frame 1 is already written, the script exits
    // with 3 before it writes frame 2, and frame 3 must not be tried, so one file remains.
    const std::string list = file("anim.lst", "# Keltrova Anim\n3\n" + a + "\n" + bad + "\n" + c + "\n");
    kt_test::Capture cap;
    const kt::om::Params p = run("KTanimReader", list, out_);
    EXPECT_EQ(p.get<int>("err_no", 0), -2);
    EXPECT_EQ(p.get<int>("done", 0), 0) << "a failed conversion is no success";
    EXPECT_EQ(listFolder(out_), (std::vector<std::string>{"T0000001.jpg"}));
    ASSERT_EQ(cap.count(), 1u) << cap.text();
    EXPECT_NE(cap.text().find(bad), std::string::npos);

    // A converter that is nowhere to be found fails the same way.
    env_.set("PATH", "/nonexistent");
    kt_test::Capture cap2;
    // The source is a .tif because a JPEG would be copied and would succeed without any converter.
    const kt::om::Params q = run("KTanimReader", file("one.lst", "# Keltrova Anim\n1\n" + a + "\n"), out_);
    EXPECT_EQ(q.get<int>("err_no", 0), -2);
    ASSERT_EQ(cap2.count(), 1u) << cap2.text();
    EXPECT_NE(cap2.text().find("imgconv"), std::string::npos) << cap2.text();
}

TEST_F(AnimLists, HostileListsAreRefusedWithOneLineAndNothingWritten) {
    const std::string img = file("a.tif", "a");
    kt_test::Fifo fifo(tmp_ / "pipe.lst");
    ASSERT_TRUE(fifo.ok());
    // Bad content expects -2 and a path that is no readable file expects -1. The count 99999999999
    // and the FRAME value 3000000000 both exceed 2147483647, the largest 32-bit int. The binary
    // case passes its length of 11 because a string built from the plain literal would end at the
    // first zero byte, after 8 bytes.
    struct Case {
        const char* what;
        std::string list;
        int err;
    } cases[] = {
        {"truncated", file("t.lst", "# Keltrova Anim\n3\n" + img + "\n" + img + "\n"), -2},
        {"huge count", file("h.lst", "# Keltrova Anim\n99999999999\n" + img + "\n"), -2},
        {"negative count", file("n.lst", "# Keltrova Anim\n-4\n" + img + "\n"), -2},
        {"no count", file("c.lst", "# Keltrova Anim\n# only comments\n"), -2},
        {"count is text", file("w.lst", "# Keltrova Anim\nthree\n" + img + "\n"), -2},
        {"wrong header", file("x.lst", "# Some Other List\n1\n" + img + "\n"), -2},
        {"binary", file("b.lst", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11) + std::string(20000, 'z')), -2},
        {"page without end", file("p.html", "<! Keltrova Animation File 2.0>\n<! Keltrova Animation Applet Begin>\n"
                                            "<PARAM NAME=IMAGESOURCE VALUE=img>\n<PARAM NAME=FRAME VALUE=2>\n"), -2},
        {"page with huge FRAME", file("f.html", "<! Keltrova Animation File 2.0>\n<! Keltrova Animation Applet Begin>\n"
                                                "<PARAM NAME=IMAGESOURCE VALUE=img>\n<PARAM NAME=FRAME VALUE=3000000000>\n"
                                                "<! Keltrova Animation Applet End>\n"), -2},
        {"missing", tmp_ / "missing.lst", -1},
        {"folder", tmp_.path(), -1},
        {"pipe", fifo.path(), -1},
    };
    for (const Case& c : cases) {
        // Both reader types must refuse each list in the same way, although only KTanimReader
        // converts images.
        for (const char* type : {"KTanimReader", "KTKTFReader"}) {
            SCOPED_TRACE(std::string(c.what) + " " + type);
            kt_test::Capture cap;
            const kt::om::Params p = run(type, c.list, out_);
            EXPECT_EQ(p.get<int>("err_no", 0), c.err);
            EXPECT_EQ(p.get<int>("done", 0), 0);
            ASSERT_EQ(cap.count(), 1u) << cap.text();
            EXPECT_NE(cap.text().find(c.list), std::string::npos) << "the line names the file: " << cap.text();
            // The truncated list holds two valid names before it ends, so an empty array shows
            // that names read before the error are not published.
            EXPECT_EQ(p.array_size("image_filenames"), 0);
            // All the runs share one target folder and one log, so anything a refused list left
            // behind would also fail the cases after it.
            EXPECT_TRUE(listFolder(out_).empty());
            EXPECT_FALSE(fs::exists(log())) << "no converter ran";
        }
    }
}

TEST_F(AnimLists, MissingTargetFolderAndMissingNames) {
    // The list and its image are valid, so the error can only come from the target folder.
    const std::string list = file("a.lst", "# Keltrova Anim\n1\n" + file("a.jpg", "a") + "\n");
    kt_test::Capture cap;
    const kt::om::Params p = run("KTanimReader", list, tmp_ / "nowhere");
    EXPECT_EQ(p.get<int>("err_no", 0), -22);
    EXPECT_EQ(cap.count(), 1u);
    // Without a list name nothing is read and nothing reported.
    EXPECT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTanimReader bare;", 0), 1);
    // The method is called directly to check its return value. The message count stays at the 1
    // left by the run above.
    EXPECT_EQ(KTanimReaderUpdate(OMfind_str_subobj(OMinst_obj, "bare", 0), 0, 0), 0);
    EXPECT_EQ(cap.count(), 1u);
}

TEST_F(AnimLists, NamesReaderListsTheImagesThatAreThere) {
    const std::string a = file("a.png", "a");
    const std::string b = file("b.png", "b");
    // The file gone.png is never written. It counts among the three frames but is left out of
    // image_filenames, while image_filename still ends on it as the last name in the list.
    const std::string list = file("a.lst", "# Keltrova Anim\n3\n" + a + "\n" + b + "\n" + (tmp_ / "gone.png") + "\n");
    const kt::om::Params p = run("KTKTFReader", list, out_);
    EXPECT_EQ(p.get<int>("done", 0), 1);
    EXPECT_EQ(p.get<int>("no_of_frames", 0), 3) << "every frame the list names counts";
    ASSERT_EQ(p.array_size("image_filenames"), 2);
    EXPECT_EQ(p.get_string("image_filenames", 0), a);
    EXPECT_EQ(p.get_string("image_filenames", 1), b);
    EXPECT_EQ(p.get_string("image_filename"), tmp_ / "gone.png");

    // Inactive, the reader does nothing.
    const kt::om::Params q = run("KTKTFReader", list, out_);
    q.set("active", 0);
    q.set("image_filenames", "");
    // Being switched off is not an error, so the method returns 1, unlike the 0 of the reader
    // without a list name.
    EXPECT_EQ(KTKTFReaderUpdate(q.id(), 0, 0), 1);
}

TEST_F(AnimLists, AppletPagesNameFramesInTheirImageFolder) {
    fs::create_directories(tmp_ / "pages/img");
    // Frame 3 exists only as a .png, which leaves a gap in the .gif series. Four frames are
    // counted but three names listed, so index 2 holds T0000004.gif.
    for (int i : {1, 2, 4}) kt_test::writeFile(tmp_ / ("pages/img/T000000" + std::to_string(i) + ".gif"), "g");
    kt_test::writeFile(tmp_ / "pages/img/T0000003.png", "other suffix");
    // The page mixes upper and lower case tags, and double and single quotes, all of which must be
    // read. The image folder "img" is taken relative to the page's own folder, not the working
    // directory.
    const std::string page = file("pages/anim.html",
                                  "<html>\n<! Keltrova Animation File 2.0>\n"
                                  "<applet>\n<! Keltrova Animation Applet Begin>\n"
                                  "<param name=\"IMAGESOURCE\" value=\"img\">\n"
                                  "<PARAM NAME='FRAME' VALUE='4'>\n"
                                  "<! Keltrova Animation Applet End>\n</html>\n");
    const kt::om::Params p = run("KTKTFReader", page, out_);
    EXPECT_EQ(p.get<int>("done", 0), 1);
    EXPECT_EQ(p.get<int>("version", 0), 2);
    EXPECT_EQ(p.get<int>("no_of_frames", 0), 4);
    ASSERT_EQ(p.array_size("image_filenames"), 3) << "no SUFFIX: gif frames";
    EXPECT_EQ(p.get_string("image_filenames", 2), tmp_ / "pages/img/T0000004.gif");

    // Converting the page runs the converter on each frame image in turn.
    kt_test::Capture cap;
    // T0000003.gif does not exist, yet all four conversions succeed: the reader passes on each
    // numbered name unchecked, and the fake converter never opens its source.
    const kt::om::Params c = run("KTanimReader", page, out_);
    EXPECT_EQ(c.get<int>("err_no", 0), 0) << cap.text();
    EXPECT_EQ(c.get<int>("no_of_frames", 0), 4);
    EXPECT_NE(kt_test::readFile(log()).find(tmp_ / "pages/img/T0000003.gif\nJPEG:" + out_ + "/T0000003.jpg"),
              std::string::npos);
}

TEST_F(AnimLists, InterruptionEndsTheConversionAsAFailure) {
    const std::string a = file("a.jpg", "a");
    // One JPEG named three times is three frames, each with its own number, and needs no
    // converter.
    const std::string list = file("a.lst", "# Keltrova Anim\n3\n" + a + "\n" + a + "\n" + a + "\n");
    // The object is built by hand instead of through run() because the stop has to be armed after
    // the list name is set and before the target folder starts the reading.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.KTanimReader stopped;", 0), 1);
    const kt::om::Params p(OMfind_str_subobj(OMinst_obj, "stopped", 0));
    p.set("filename", list);
    OMstatus_test_stop_at(3);  // the start, frame 1, then the stop at frame 2
    p.set("target_dir", out_);
    EXPECT_EQ(p.get<int>("err_no", 0), -2);
    EXPECT_EQ(listFolder(out_), (std::vector<std::string>{"T0000001.jpg"}));
}

TEST_F(AnimLists, ImageSequenceSettingsAndNumberedNames) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.AnimSaveImages s;", 0), 1);
    const kt::om::Params s(OMfind_str_subobj(OMinst_obj, "s", 0));
    // The expected settings follow from the suffix in any case, and the suffix is kept as written,
    // so "a.JPG" yields "JPG". The dot in "dir.v/frame.tif" belongs to the folder and must not end
    // the header early.
    struct Writer {
        const char* name;
        int format, flip, compresstype, depth, reducetype;
        const char* header;
        const char* suffix;
    } writers[] = {
        {"shots/a.bmp", 1, 1, 0, 5, 0, "shots/a", "bmp"}, {"a.JPG", 3, 1, 3, 0, 0, "a", "JPG"},
        {"dir.v/frame.tif", 7, 0, 2, 0, 0, "dir.v/frame", "tif"}, {"a.gif", 2, 1, 2, 3, 4, "a", "gif"},
        {"a.png", 1, 0, 0, 0, 0, "a", "png"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // These player values differ from what a start sets, for example a speed of 3 against 10,
        // so the checks after the stop prove that they were put back.
        s.set("current_frame", 7);
        s.set("speed", 3);
        s.set("cycle", 1);
        s.set("filename", w.name);
        s.set("start", 1);
        EXPECT_EQ(s.get<int>("format", -1), w.format);
        EXPECT_EQ(s.get<int>("flip", -1), w.flip);
        EXPECT_EQ(s.get<int>("compresstype", -1), w.compresstype);
        EXPECT_EQ(s.get<int>("depth", -1), w.depth);
        EXPECT_EQ(s.get<int>("reducetype", -1), w.reducetype);
        EXPECT_EQ(s.get_string("header"), w.header);
        EXPECT_EQ(s.get_string("suffix"), w.suffix);
        EXPECT_EQ(s.get<int>("play", 0), 1);
        EXPECT_EQ(s.get<int>("connect_field", 0), 1);
        EXPECT_EQ(s.get<int>("speed", 0), 10);
        s.set("stop", 1);
        // The fallback is the opposite of the expected value, so a missing value fails the check.
        EXPECT_EQ(s.get<int>("connect_field", 1), 0);
        EXPECT_EQ(s.get<int>("play", 1), 0);
        EXPECT_EQ(s.get<int>("current_frame", 0), 7) << "the player is as it was";
        EXPECT_EQ(s.get<int>("speed", 0), 3);
        EXPECT_EQ(s.get<int>("cycle", 0), 1);
    }

    s.set("filename", "out/f.tif");
    // A new start is needed for the header "out/f" and the suffix "tif" to take effect before the
    // names are built.
    s.set("start", 1);
    // The digit value is a minimum width: 3 turns 12 into 012, while 12345 at width 2 is not cut.
    // The widths 0 and 11 fall back to four digits, 10 is still honoured, and the negative frame
    // -5 is named as frame 0.
    struct Name {
        int digit, frame;
        const char* name;
    } names[] = {
        {3, 12, "out/f012.tif"},       {0, 12, "out/f0012.tif"},       {11, 12, "out/f0012.tif"},
        {4, -5, "out/f0000.tif"},      {2, 12345, "out/f12345.tif"},   {10, 3, "out/f0000000003.tif"},
        {1, 2147483647, "out/f2147483647.tif"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        s.set("digit", n.digit);
        // Cleared before each frame so that the 1 read below comes from this frame and not from
        // the one before. The width is set first because the change of current_frame builds the
        // name.
        s.set("save_trigger", 0);
        s.set("current_frame", n.frame);
        EXPECT_EQ(s.get_string("image_filename"), n.name);
        EXPECT_EQ(s.get<int>("save_trigger", 0), 1);
    }

    // A name without a suffix says no format: refused, nothing started.
    s.set("stop", 1);
    // The capture begins after the stop, so the one message counted comes from the refused name.
    kt_test::Capture cap;
    s.set("filename", "out/frames");
    s.set("start", 1);
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_EQ(s.get<int>("play", 1), 0);
}

}  // namespace
