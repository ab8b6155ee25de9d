// The animation-file selector and the export, made from their V definitions and run against the
// real image and movie converters built beside the program: lists and pages read, frames
// converted and read back, movies made in another process through the export's command block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/file/image.h"
#include "platform/om/omx.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "src/params/object_types.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace converter_objects_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A small picture whose colours tell frame k from the others.
bool write_frame(const std::string& path, int k) {
    // Width, then height. At four bytes a pixel the buffer is 32 * 24 * 4 = 3072 bytes.
    const int dims[2] = {32, 24};
    std::vector<unsigned char> argb(32 * 24 * 4);
    for (size_t i = 0; i < argb.size(); i += 4) {
        // Each pixel is alpha, red, green, blue, with alpha fully opaque.
        argb[i] = 255;
        // Red alone depends on the frame: frame 1 has 40 and frame 5 has 200. From k = 7 on the
        // product is above 255 and would wrap.
        argb[i + 1] = static_cast<unsigned char>(40 * k);
        // Green rises from left to right. The pixel index i / 4 modulo 32 is the column, so the
        // values run from 0 to 248.
        argb[i + 2] = static_cast<unsigned char>((i / 4) % 32 * 8);
        argb[i + 3] = 100;
    }
    return UTILwrite_image(dims, argb.data(), path.c_str(), 0) == 1;
}

// Width and height of a picture file, or nothing when it cannot be read.
std::optional<std::pair<int, int>> picture_size(const std::string& path) {
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    if (UTILread_image(dims, &argb, path.c_str(), 0) != 1) return std::nullopt;
    // The reader allocates the pixels and leaves them to the caller. Only the size is wanted here.
    std::free(argb);
    return std::make_pair(dims[0], dims[1]);
}

// The reports of the objects (the dialog's own line on standard error left out).
std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const ErrRecord& e : ERRcapture_peek())
        if (e.routine != "<stderr>") out.push_back(e.routine + ": " + e.text);
    return out;
}

// The folder of this test program; the converters live in bin/ beside it.
std::string tests_folder() {
    // On Linux this link names the running executable, so the result does not depend on the
    // directory the tests are started from.
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

class ConverterObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        // Registration fills the function registry that was emptied just above, so it has to come
        // after the clearing.
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova.v"}));
        ASSERT_FALSE(tmp_.path().empty());
        // Capture starts last, so reports() shows what the test does and not what the setup did.
        ERRcapture_start();
    }
    void TearDown() override {
        // The prepared dialog answers are not part of the fixture. Without this, an answer left
        // over by one test would still be there for the next.
        kt::os::setOpenFileTestAnswers({});
        ERRcapture_stop();
        OMclear_named_funcs();
        OMtest_reset();
    }

    OMobj_id make(const std::string& v, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1) << v;
        return OMfind_str_subobj(OMinst_obj, name, 1);
    }

    // class_cast compares names and hands back an untyped pointer, so the compiler cannot check
    // that W and cls belong together: both must name the same class. The result is null when the
    // object has no wrapper or the wrapper is of another class.
    template <typename W>
    static W* wrapper(OMobj_id obj, const char* cls) {
        OMXgroup* g = OMret_omx_ptr(obj, 0);
        return g ? static_cast<W*>(g->class_cast(cls)) : nullptr;
    }

    kt_test::TempDir tmp_;
};

// ---- the animation-file selector ----

class AnimSelector : public ConverterObjects {
  protected:
    // The base must run first: the folders below are made in its temporary directory, and the
    // instance needs the definitions it loads.
    void SetUp() override {
        ConverterObjects::SetUp();
        fs::create_directories(tmp_ / "lists");
        fs::create_directories(tmp_ / "img");
        fs::create_directories(tmp_ / "proj");
        for (int k = 1; k <= 4; ++k)
            ASSERT_TRUE(write_frame(tmp_ / ("img/f" + std::to_string(k) + ".png"), k));
        // The instance takes its paths from this test's folder. The sources are PNG files, while
        // the prefix and suffix make the project's frames img0000001.bmp and so on. The folder
        // "start" differs from every folder a list is put in, so a change of current_directory can
        // be seen.
        sel_ = make("Keltrova.KTanimFileSelector sel { KltvDir = \"" + tmp_.path() +
                        "\"; project_name = \"" + (tmp_ / "proj") +
                        "\"; prefix = \"img\"; suffix = \"bmp\"; current_directory = \"" +
                        (tmp_ / "start") + "\"; };",
                    "sel");
    }

    // Chooses the file in the dialog (empty: cancel) and runs the method once → its result.
    int choose(const std::string& path) {
        // The answer has to be in place before update() runs, since the dialog is asked from
        // inside it.
        kt::os::setOpenFileTestAnswers({path});
        auto* w = wrapper<Keltrova_KTanimFileSelector>(sel_, "Keltrova_KTanimFileSelector");
        EXPECT_NE(w, nullptr);
        // The expectation above only records the failure, so the null pointer has to be kept from
        // being used. The -1 matches no result that the tests expect.
        if (!w) return -1;
        // The change of "visible" notifies the method only when the operation ends, after the
        // direct call has cleared it again.
        OMbegin_op();
        // The trigger: without it update() returns 0 and asks nothing.
        p().set("visible", 1);
        const int r = w->update(0, 0);
        OMend_op();
        return r;
    }
    kt::om::Params p() const { return kt::om::Params(sel_); }
    std::string list(const std::string& name, const std::string& text) {
        const std::string path = tmp_ / ("lists/" + name);
        kt_test::writeFile(path, text);
        return path;
    }
    // Frames count from 1 and are padded to seven digits, so frame 3 is proj/img0000003.bmp. The
    // name must follow the prefix, suffix and project folder set in SetUp.
    std::string frame(int i) const {
        char name[32];
        std::snprintf(name, sizeof name, "proj/img%07d.bmp", i);
        return tmp_ / name;
    }

    OMobj_id sel_ = OMnull_obj;
};

// The number of frames converted is the smaller of the stated count and the lines present. The
// cases set the two equal, then the count higher, then the lines higher.
TEST_F(AnimSelector, AListHasEveryImageConvertedIntoTheProjectsFrames) {
    struct Case {
        const char* label;
        std::string lines;
        int count_line;
        int converted;
    };
    // Two ways of naming a picture are mixed: three lines go through $XP_PATH<0>, and the second
    // is an absolute path.
    const std::string four = "$XP_PATH<0>/img/f1.png\n" + (tmp_ / "img/f2.png") +
                             "\n$XP_PATH<0>/img/f3.png\n$XP_PATH<0>/img/f4.png\n";
    const Case cases[] = {
        {"the count and the lines agree", four, 4, 4},
        {"a count beyond the lines converts the lines there are", four, 6, 4},
        {"lines beyond the count are not read", four, 2, 2},
    };
    for (const Case& c : cases) {
        // Without this, the four frames of an earlier case would still be there in the last one,
        // where frame 3 must not exist.
        fs::remove_all(tmp_ / "proj");
        fs::create_directories(tmp_ / "proj");
        // Comment lines, even one with nothing after its sign, may stand between the header and
        // the count.
        const std::string path =
            list("movie.ktf", "# Keltrova Anim 1.0\n# a comment\n#\n" +
                                  std::to_string(c.count_line) + "\n" + c.lines);
        EXPECT_EQ(choose(path), 1) << c.label;
        EXPECT_EQ(p().get<int>("visible", -1), 0) << c.label;
        EXPECT_EQ(p().get<int>("kind", -1), 1) << c.label;
        EXPECT_EQ(p().get<int>("success", -1), 1) << c.label;
        // A stated count of 6 with four lines gives 4, so the number comes from the lines taken
        // and not from the count alone.
        EXPECT_EQ(p().get<int>("frame_number", -1), c.converted) << c.label;
        // Both folders become the one that holds the list, although the converted frames are
        // written to the project folder.
        EXPECT_EQ(p().get_string("frame_dir").value_or(""), tmp_ / "lists") << c.label;
        EXPECT_EQ(p().get_string("current_directory").value_or(""), tmp_ / "lists") << c.label;
        for (int i = 1; i <= c.converted; ++i)
            EXPECT_EQ(picture_size(frame(i)), std::make_pair(32, 24)) << c.label << " frame " << i;
        // The number after the last frame must be free: with a count of 2, img0000003.bmp would
        // mean a third line had been read.
        EXPECT_FALSE(fs::exists(frame(c.converted + 1))) << c.label;
    }
    // The capture has run through all three cases, so even the list with too few lines must go
    // unreported.
    EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(AnimSelector, ListLinesReachTheConverterAsNamesOnly) {
    // Each line is one argument of the converter: what a shell would run is a name that does
    // not exist, which is reported, and nothing else happens.
    const std::string marker = tmp_ / "ran";
    // The first two lines hold shell syntax that would create the marker file, and the third is a
    // plain path that must still be converted. The file name is in capitals, which must not keep
    // it from being read as a list.
    const std::string path =
        list("LIST.KTF", "# Keltrova Anim\n3\n" + (tmp_ / "img/f1.png") + "; touch " + marker +
                             "\n$(touch " + marker + ").png\n" + (tmp_ / "img/f2.png") + "\n");
    EXPECT_EQ(choose(path), 1);
    // Either of the two commands would have made this file, so its absence shows that no shell saw
    // the lines.
    EXPECT_FALSE(fs::exists(marker));
    // Lines that fail to convert still count, so this is 3 although one picture is made.
    EXPECT_EQ(p().get<int>("frame_number", -1), 3);
    EXPECT_FALSE(fs::exists(frame(1)));
    EXPECT_FALSE(fs::exists(frame(2)));
    EXPECT_EQ(picture_size(frame(3)), std::make_pair(32, 24));
    const std::vector<std::string> got = reports();
    // One report for each bad line, in the order of the list. The size is asserted first because
    // the elements are indexed next.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_THAT(got[0], HasSubstr("; touch "));
    EXPECT_THAT(got[1], HasSubstr("$(touch "));
}

// Lists without a proper header or count are refused silently. Those with a bad line are refused
// with one report that names the file and the reason.
TEST_F(AnimSelector, ListsThatAreNoListsAreRefusedBeforeAnythingIsConverted) {
    struct Case {
        const char* label;
        std::string text;
        const char* report;  // null: refused without a report
    };
    const std::string f1 = tmp_ / "img/f1.png";
    // In the control-character case the escape ends at the dot, which is no hexadecimal digit, so
    // the line holds the single byte 1 between "f" and ".png".
    const Case cases[] = {
        {"no header", "Keltrova Anim\n1\n" + f1 + "\n", nullptr},
        {"an empty file", "", nullptr},
        {"a count below 1", "# Keltrova Anim\n0\n" + f1 + "\n", nullptr},
        {"no count", "# Keltrova Anim\n# only comments\n", nullptr},
        {"a control character in a line", "# Keltrova Anim\n2\n" + f1 + "\nf\x01.png\n",
         "control character"},
        {"an empty line", "# Keltrova Anim\n2\n\n" + f1 + "\n", "it is empty"},
        {"a line too long", "# Keltrova Anim\n1\n" + std::string(9000, 'a') + ".png\n", "too long"},
    };
    for (const Case& c : cases) {
        // Restarting the capture drops the reports of the case before, so the count below belongs
        // to this case alone.
        ERRcapture_stop();
        ERRcapture_start();
        // Lists set kind to 1 and pages set it to 2, so a 7 that is still there afterwards shows
        // that a refused file left it alone.
        p().set("kind", 7);
        EXPECT_EQ(choose(list("bad.ktf", c.text)), 0) << c.label;
        EXPECT_EQ(p().get<int>("success", -1), 0) << c.label;
        EXPECT_EQ(p().get<int>("kind", -1), 7) << c.label;
        // In the control-character case the first line is a good picture. That it is not converted
        // shows that all the lines are checked before the first conversion.
        EXPECT_FALSE(fs::exists(frame(1))) << c.label;
        const std::vector<std::string> got = reports();
        if (c.report) {
            ASSERT_EQ(got.size(), 1u) << c.label;
            EXPECT_THAT(got[0], HasSubstr("bad.ktf")) << c.label;
            EXPECT_THAT(got[0], HasSubstr(c.report)) << c.label;
        } else {
            EXPECT_EQ(got.size(), 0u) << c.label;
        }
    }
}

TEST_F(AnimSelector, AListThatCannotBeOpenedIsReportedNotTakenAsRead) {
    // A folder with a list's name is a separate case from a missing file: on Linux a folder can be
    // opened for reading with fopen, and the error comes only with the first read.
    fs::create_directories(tmp_ / "lists/folder.ktf");
    for (const std::string& path : {tmp_ / "lists/missing.ktf", tmp_ / "lists/folder.ktf"}) {
        ERRcapture_stop();
        ERRcapture_start();
        p().set("kind", 7);
        // Set to 1 beforehand, so the 0 expected below has to be written by this call.
        p().set("success", 1);
        EXPECT_EQ(choose(path), 0) << path;
        EXPECT_EQ(p().get<int>("success", -1), 0) << path;
        EXPECT_EQ(p().get<int>("kind", -1), 7) << path;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << path;
        EXPECT_THAT(got[0], HasSubstr("cannot open the animation list \"" + path + "\""));
    }
}

TEST_F(AnimSelector, APageGivesItsFrameFolderAndCount) {
    // The header comment stands on the third line of the page, and the first refused case below
    // has it on the second.
    const std::string head = "<html>\n<head>\n<! Keltrova Animation File 2.0>\n<body>\n";
    // The spaces after the Begin comment are deliberate: the line must still be recognised with
    // them.
    const std::string applet =
        "<! Keltrova Animation Applet Begin>   \n<applet code=Anim>\n"
        "<PARAM NAME=FRAME VALUE=120>\n<PARAM NAME=IMAGESOURCE VALUE=\"frames\">\n</applet>\n"
        "<! Keltrova Animation Applet End>\n</body>\n";
    EXPECT_EQ(choose(list("page.htm", head + applet)), 1);
    EXPECT_EQ(p().get<int>("kind", -1), 2);
    EXPECT_EQ(p().get<int>("frame_number", -1), 120);
    // IMAGESOURCE is taken relative to the page's own folder. No such folder is made here, so the
    // selector must accept a page whose frames are not there.
    EXPECT_EQ(p().get_string("frame_dir").value_or(""), tmp_ / "lists/frames");

    struct Case {
        const char* label;
        std::string text;
    };
    // Each text breaks one rule of the page: the header's place, a single Begin, an End after it,
    // or enough lines to reach the header.
    const Case refused[] = {
        {"the header on line 2", "<html>\n<! Keltrova Animation File 2.0>\n<body>\n" + applet},
        {"two Begin lines", head + "<! Keltrova Animation Applet Begin>\n" + applet},
        {"no End line", head + "<! Keltrova Animation Applet Begin>\n<PARAM NAME=FRAME VALUE=3>\n"},
        {"only two lines", "<html>\n<head>\n"},
    };
    for (const Case& c : refused) {
        // The good page above left 2 here, so the marker value has to be set again for each case.
        p().set("kind", 7);
        EXPECT_EQ(choose(list("page.htm", c.text)), 0) << c.label;
        EXPECT_EQ(p().get<int>("success", -1), 0) << c.label;
        EXPECT_EQ(p().get<int>("kind", -1), 7) << c.label;
    }
}

TEST_F(AnimSelector, CancellingOnlyClearsTheTrigger) {
    // A value that no earlier step has written, so the check below can see whether cancelling
    // touches it.
    p().set("frame_number", 9);
    // Cancelling counts as handled and gives 1, unlike a refused file, which gives 0.
    EXPECT_EQ(choose(""), 1);
    EXPECT_EQ(p().get<int>("visible", -1), 0);
    EXPECT_EQ(p().get<int>("frame_number", -1), 9);
    EXPECT_EQ(p().get_string("current_directory").value_or(""), tmp_ / "start");
    // Without the trigger nothing is asked.
    auto* w = wrapper<Keltrova_KTanimFileSelector>(sel_, "Keltrova_KTanimFileSelector");
    ASSERT_NE(w, nullptr);
    // The cancelled choice has already cleared "visible", so this direct call runs without the
    // trigger.
    EXPECT_EQ(w->update(0, 0), 0);
}

// ---- the export ----

class Export : public ConverterObjects {
  protected:
    void SetUp() override {
        ConverterObjects::SetUp();
        fs::create_directories(tmp_ / "frames");
        fs::create_directories(tmp_ / "out");
        for (int k = 1; k <= 5; ++k) {
            char name[32];
            // Two digits give shot01.png to shot05.png, which match the imageName and imageNumber
            // of the instance below.
            std::snprintf(name, sizeof name, "frames/shot%02d.png", k);
            ASSERT_TRUE(write_frame(tmp_ / name, k));
        }
        // The converter is looked for beside the running program.
        env_.set("KLTV_ANIMCONV", "../bin/animconv");
        // CurrentDir and SetFileName are inputs here and are overwritten with the converter's
        // answer after a successful export. "visible" starts at 0, so the export has to set it.
        exp_ = make("Keltrova.KTexport exp { strTitle = \"Export\"; temp_path = \"" +
                        (tmp_ / "frames") +
                        "\"; imageName = \"shot01.png\"; imageNumber = 5; "
                        "CurrentDir = \"" +
                        (tmp_ / "out") +
                        "\"; SetFileName = \"clip\"; "
                        "visible = 0; };",
                    "exp");
    }

    // Runs one export directly. As in choose(), the operation stays open around the call, so the
    // change of "Go" is notified only after Update() has cleared it.
    int go() {
        auto* w = wrapper<Keltrova_KTexport>(exp_, "Keltrova_KTexport");
        EXPECT_NE(w, nullptr);
        if (!w) return -1;
        OMbegin_op();
        p().set("Go", 1);
        const int r = w->Update(0, 0);
        OMend_op();
        return r;
    }
    kt::om::Params p() const { return kt::om::Params(exp_); }

    // The blocks of this process's exports that are left in the system.
    static std::vector<std::string> blocks_left() {
        // The system name starts with a slash that file names under /dev/shm do not have, so the
        // first character is cut off. The process id limits the search to this program, and the
        // dash after it keeps process 42 from matching the blocks of 421.
        const std::string prefix =
            kt::os::SharedMemory::systemName("KltvMPEG_Command-" + std::to_string(::getpid()) + "-")
                .substr(1);
        std::vector<std::string> out;
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
        return out;
    }

    kt_test::EnvGuard env_;
    OMobj_id exp_ = OMnull_obj;
};

TEST_F(Export, TheConverterMakesTheMovieAndAnswersWhereItWent) {
    struct Case {
        const char* type;
        const char* file;
        const char* codec;
    };
    // The extension is added to "clip" by the movie type. Both MPEG types end in the same file
    // name, and only the codec tells them apart.
    const Case cases[] = {
        {"MPEG-1", "clip.mpg", "mpeg1video"},
        {"MPEG-2", "clip.mpg", "mpeg2video"},
        {"AVI", "clip.avi", "mjpeg"},
    };
    for (const Case& c : cases) {
        p().set("MovieType", c.type);
        // The export before has written its answer, such as clip.mpg, into these values, so they
        // are set back to the plain name and folder for each case.
        p().set("SetFileName", "clip");
        p().set("CurrentDir", tmp_ / "out");
        p().set("flag", 1);  // the second MPEG replaces the first
        EXPECT_EQ(go(), 1) << c.type;
        EXPECT_EQ(p().get<int>("Go", -1), 0) << c.type;
        EXPECT_EQ(p().get<int>("visible", -1), 1) << c.type;
        EXPECT_EQ(p().get_string("CurrentDir").value_or(""), tmp_ / "out") << c.type;
        EXPECT_EQ(p().get_string("SetFileName").value_or(""), c.file) << c.type;
        const std::string movie = tmp_ / (std::string("out/") + c.file);
        ASSERT_TRUE(fs::exists(movie)) << c.type;
        // Without ffprobe the checks stop at the movie's existence, so the test still runs on
        // machines that do not have it.
        if (kt::os::findProgram("ffprobe").empty()) continue;
        kt::os::ProcessOptions o;
        o.stdoutFile = tmp_ / "probe.txt";
        // The frames are counted by decoding the stream, since nb_read_frames is filled in only
        // with -count_frames. The output goes to a file, where the checks below read it.
        ASSERT_EQ(
            kt::os::runAndWait({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                "-of", "default=noprint_wrappers=1", movie},
                               o),
            0);
        const std::string probe = kt_test::readFile(tmp_ / "probe.txt");
        EXPECT_THAT(probe, HasSubstr(std::string("codec_name=") + c.codec)) << probe;
        EXPECT_THAT(probe, HasSubstr("width=32")) << probe;
        EXPECT_THAT(probe, HasSubstr("nb_read_frames=5")) << probe;
    }
    EXPECT_EQ(reports(), std::vector<std::string>{});
    // Each export must have removed its command block by the time it returns.
    EXPECT_EQ(blocks_left(), std::vector<std::string>{});
}

TEST_F(Export, AnExportThatFailsIsReportedAndKeepsItsFolderAndName) {
    struct Case {
        const char* label;
        const char* converter;
        const char* image;
        const char* report;
    };
    // The second case starts at shot02.png but still asks for 5 images. That reaches shot06.png,
    // which SetUp does not make, so the converter starts and then fails.
    const Case cases[] = {
        {"no converter", "../bin/no-such-converter", "shot01.png",
         "cannot start the movie converter"},
        {"a missing frame", "../bin/animconv", "shot02.png", "failed (exit status 1)"},
    };
    for (const Case& c : cases) {
        ERRcapture_stop();
        ERRcapture_start();
        env_.set("KLTV_ANIMCONV", c.converter);
        p().set("imageName", c.image);
        // The names checked below must keep their input values: the converter's answer is taken
        // over only when it succeeds.
        EXPECT_EQ(go(), 0) << c.label;
        EXPECT_EQ(p().get_string("CurrentDir").value_or(""), tmp_ / "out") << c.label;
        EXPECT_EQ(p().get_string("SetFileName").value_or(""), "clip") << c.label;
        // The trigger is cleared on failure too, so setting it to 1 again is a change that can
        // start another export.
        EXPECT_EQ(p().get<int>("Go", -1), 0) << c.label;
        const std::vector<std::string> got = reports();
        ASSERT_EQ(got.size(), 1u) << c.label;
        EXPECT_THAT(got[0], HasSubstr(c.report)) << c.label;
        EXPECT_FALSE(fs::exists(tmp_ / "out/clip.mpg")) << c.label;
    }
    // The block must go away on both paths: when the converter never starts and when it exits with
    // an error.
    EXPECT_EQ(blocks_left(), std::vector<std::string>{});
}

TEST_F(Export, AConverterThatAnswersNothingLeavesTheNamesEmpty) {
    const std::string quiet = tmp_ / "quiet";
    // A stand-alone script that reports success but writes no answer into the block.
    kt_test::writeFile(quiet, "#!/bin/sh\nexit 0\n");
    ::chmod(quiet.c_str(), 0755);
    // The converter's path is taken from the test program's folder, so the script's absolute path
    // is turned into one relative to it.
    env_.set("KLTV_ANIMCONV", fs::relative(quiet, tests_folder()).string());
    // The exit status alone decides success. The answer is then copied as it is, even though it is
    // empty.
    EXPECT_EQ(go(), 1);
    // The default "?" tells a missing value from one that is there and empty.
    EXPECT_EQ(p().get_string("CurrentDir").value_or("?"), "");
    EXPECT_EQ(p().get_string("SetFileName").value_or("?"), "");
}

TEST_F(Export, AnotherExportsBlockIsLeftAlone) {
    // A block under the one system-wide name, as another export (of this program or another
    // one) would be using while this one runs: this export makes its own and never touches it.
    const char* other = "KltvMPEG_Command";
    // The size leaves room for the two texts written below, the last of which ends at 1792 + 256 =
    // 2048.
    kt::os::SharedMemory shm = kt::os::SharedMemory::create(other, 3584);
    ASSERT_TRUE(shm.valid());
    char* data = static_cast<char*>(shm.map());
    ASSERT_NE(data, nullptr);
    // The two texts lie next to each other, 256 bytes each, so the first ends at 1792, where the
    // second begins.
    std::snprintf(data + 1536, 256, "theirs");
    std::snprintf(data + 1792, 256, "/their/folder");
    p().set("MovieType", "MPEG-1");
    EXPECT_EQ(go(), 1);
    EXPECT_EQ(p().get_string("SetFileName").value_or(""), "clip.mpg");
    // Read again through the same mapping after the export, so any write to the block under the
    // shared name would show up here.
    EXPECT_STREQ(data + 1536, "theirs");
    EXPECT_STREQ(data + 1792, "/their/folder");
    // The mapped texts must not be read after this point.
    shm.close();
    // A named block outlives the handle that made it, so it has to be removed by name or it would
    // stay in the system after the test.
    kt::os::SharedMemory::remove(other);
}

TEST_F(Export, AValueTooLongForTheBlockIsRefused) {
    // A text field of 256 bytes holds 255 and the terminating zero, so 300 bytes cannot fit. The
    // export must refuse the value and not cut it short.
    p().set("SetFileName", std::string(300, 'm'));
    EXPECT_EQ(go(), 0);
    const std::vector<std::string> got = reports();
    ASSERT_EQ(got.size(), 1u);
    // The report has to name both the value at fault and the limit it broke.
    EXPECT_THAT(got[0], HasSubstr("SetFileName"));
    EXPECT_THAT(got[0], HasSubstr("255 bytes"));
    // A refused value also clears the trigger, and the last call below depends on that.
    EXPECT_EQ(p().get<int>("Go", -1), 0);
    // Without the trigger nothing happens.
    auto* w = wrapper<Keltrova_KTexport>(exp_, "Keltrova_KTexport");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Update(0, 0), 0);
}

}  // namespace converter_objects_test
