// The file and folder objects made from their V definitions: copies, frame series, the image
// converter's runs, text files, the movie folders, temporary folders and sound lists. Every
// case works in a folder of its own, which is also the user's temporary root for the case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/base/status.h"
#include "platform/om/omx.h"
#include "platform/os/temp_folder.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "src/params/util_objects.h"
#include "tests/support/test_support.h"
#include "tests/params/util_test_util.h"
#include "tests/support/v_defs.h"

namespace util_files_test {

namespace fs = std::filesystem;
using util_test::clear_reports;
using util_test::int_of;
using util_test::reports;
using util_test::str_of;
using ::testing::HasSubstr;
using kt_test::readFile;
using kt_test::writeFile;

// The error_code overload does not throw: if the current folder cannot be read the result is an
// empty string, so a comparison fails in the test instead of an exception ending it.
std::string cwd() {
    std::error_code ec;
    return fs::current_path(ec).string();
}

// Fixture for all the cases here. A test builds an object with make(), which only sets values,
// then runs it with trigger() and reads its "success" and the captured reports. SetUp turns on the
// capture last, so reports hold what the test caused and not what loading the definitions said.
class UtilFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        // Must come before any object is made: the temporary root and the "$TEMP/..." paths of the
        // copy cases are expected to lie in this case's scratch folder.
        env.set("TMPDIR", scratch.path());
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova_utilities.v"}));
        // Taken before any object exists, as the reference for the comparison at the end of
        // TearDown.
        start_folder = cwd();
        ERRcapture_start();
    }
    void TearDown() override {
        // Objects go first, while the capture is running and their functions are still registered,
        // because destroying one can do work of its own, such as removing its temporary folder.
        kt_test::destroyInstances();
        ERRcapture_stop();
        // The converter setting belongs to the process, not to an object, so a path into this
        // case's scratch folder must not stay behind for the next case.
        KTutil_set_image_converter("");
        OMclear_named_funcs();
        OMtest_reset();
        // No object ever moves the process to another folder.
        EXPECT_EQ(cwd(), start_folder);
    }

    std::string at(const std::string& rel) const { return scratch / rel; }

    // An object of the type, its values set as texts (numbers too), not yet triggered.
    OMobj_id make(const char* type, const char* name,
                  std::initializer_list<std::pair<const char*, std::string>> values) {
        // Gives for example "Keltrova.KTcopyFile copy;". The name must be free in OMinst_obj,
        // which is why the table tests destroy the instances at the end of each turn.
        const std::string v = std::string("Keltrova.") + type + " " + name + ";";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1) << v;
        const OMobj_id obj = OMfind_str_subobj(OMinst_obj, name, 1);
        for (const auto& [sub, text] : values)
            EXPECT_EQ(OMset_str_val(OMfind_str_subobj(obj, sub, 1), text.c_str()), 1) << sub;
        return obj;
    }
    // Changes the trigger, which runs the method.
    void trigger(const char* name) {
        // The count belongs to the fixture, not to an object, and is raised before use: the first
        // run sets 1, the next 2. A test therefore never repeats a value, and each call is a real
        // change. The ASSERT below leaves this helper only; the test itself goes on.
        const std::string v = std::string(name) + ".trigger = " + std::to_string(++triggers) + ";";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1);
    }

    // Declared before env, so it is destroyed after it: the folder still exists while TMPDIR is
    // being handed back.
    kt_test::TempDir scratch;
    kt_test::EnvGuard env;
    std::string start_folder;
    int triggers = 0;
};

// ---- one file ----

TEST_F(UtilFiles, OneFileIsCopiedOrTheFailureIsToldAndTheOldFileKept) {
    // One row for both copy types. The paths are relative, and dst_after is compared with the
    // whole content of the target.
    struct Case {
        const char* label;
        const char* src;  // below the scratch folder; "$TEMP/..." expands to it
        const char* dst;
        int success;
        const char* dst_after;  // "" : no such file
        const char* report;     // "" : none
    };
    const Case cases[] = {
        {"new file", "a.txt", "b.txt", 1, "alpha", ""},
        {"over an old file", "a.txt", "old.txt", 1, "alpha", ""},
        {"through a path variable", "$TEMP/a.txt", "$TEMP/c.txt", 1, "alpha", ""},
        {"missing source", "none.txt", "old.txt", 0, "old text", "none.txt"},
        {"folder as source", "dir", "d.txt", 0, "", "it is a folder"},
        {"pipe as source", "fifo", "e.txt", 0, "", "not a regular file"},
        {"missing folder", "a.txt", "nodir/f.txt", 0, "", "nodir/f.txt"},
    };
    // Both types must behave alike for this table, and KTtransFile is given no converter, so a
    // plain transfer has to work without one.
    for (const char* type : {"KTcopyFile", "KTtransFile"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.label);
            clear_reports();
            // Written anew in each turn, because the "over an old file" row leaves "alpha" in
            // old.txt and the "missing source" row after it needs the old text back.
            writeFile(at("a.txt"), "alpha");
            writeFile(at("old.txt"), "old text");
            fs::create_directories(at("dir"));
            kt_test::Fifo fifo(at("fifo"));
            // A path starting with "$" is passed on as it is, so that the object has to expand it;
            // the others become absolute here.
            const auto path = [&](const char* rel) {
                return rel[0] == '$' ? std::string(rel) : at(rel);
            };
            const OMobj_id obj =
                make(type, "copy", {{"src_file", path(c.src)}, {"dst_file", path(c.dst)}});
            trigger("copy");
            EXPECT_EQ(int_of(obj, "success"), c.success);
            // The test works out the expanded target itself: "$TEMP/" has six characters, so
            // "$TEMP/c.txt" becomes c.txt in the scratch folder.
            const std::string dst =
                std::string(c.dst).rfind("$TEMP/", 0) == 0 ? at(c.dst + 6) : at(c.dst);
            // With no content expected the target must not exist at all, so an empty or
            // half-written file left by a refused copy also fails the case.
            if (*c.dst_after) {
                EXPECT_EQ(readFile(dst), c.dst_after);
            } else {
                EXPECT_FALSE(fs::exists(dst));
            }
            if (*c.report) {
                EXPECT_THAT(reports(), HasSubstr(c.report));
            } else {
                EXPECT_EQ(reports(), "");
            }
            // Frees the name "copy" for the next turn. The pipe and the new targets go too, so
            // that a file from an earlier turn cannot pass for the result of a later one.
            kt_test::destroyInstances();
            fs::remove(at("fifo"));
            fs::remove(at("b.txt"));
            fs::remove(at("c.txt"));
        }
    }
}

// ---- frame series ----

TEST_F(UtilFiles, AFrameSeriesIsCopiedWithItsProgress) {
    fs::create_directories(at("src"));
    fs::create_directories(at("dst"));
    // Frame numbers have seven digits: six zeros in the text and one digit from i, as in
    // img0000001.bmp. This way of building them holds for i up to 9.
    for (int i = 1; i <= 3; ++i) writeFile(at("src/img000000" + std::to_string(i) + ".bmp"), "f" + std::to_string(i));
    const OMobj_id obj = make("KTcopyFiles", "series",
                              {{"src_dir", at("src")}, {"dst_dir", at("dst")}, {"prefix", "img"},
                               {"suffix", "bmp"}, {"no_of_files", "3"}});
    // Recording starts after the object is made, so the list holds the steps of this run alone.
    OMstatus_record_start();
    trigger("series");
    std::vector<int> percents;
    for (const OMstatus_record& r : OMstatus_record_stop()) percents.push_back(r.percent);
    // For three frames the steps after each copy are 30, 60 and 90, that is 90 * i / 3, between a
    // first 10 and a closing 100.
    EXPECT_EQ(percents, (std::vector<int>{10, 30, 60, 90, 100}));
    EXPECT_EQ(int_of(obj, "success"), 1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(readFile(at("dst/img000000" + std::to_string(i) + ".bmp")), "f" + std::to_string(i));
    EXPECT_EQ(reports(), "");
}

TEST_F(UtilFiles, AFrameLostInTheMiddleOfASeriesIsNoSuccess) {
    struct Case {
        const char* label;
        std::vector<int> present;
        const char* count;
        int success;
        const char* report;
    };
    // Each object starts with success = 7. A 0 therefore shows that the method wrote its failure,
    // and the 7 of the "no frames" row shows that it left the value alone. The last row asks for
    // 10000000 frames, one more than the 9999999 that seven digits can number.
    const Case cases[] = {
        // The last copy alone must not speak for the series.
        {"middle frame missing", {1, 3}, "3", 0, "img0000002.bmp"},
        {"two missing", {3}, "3", 0, "2 files of the series were not copied"},
        {"no frames asked for", {}, "0", 7, ""},
        {"more frames than seven digits number", {1}, "10000000", 0, "cannot be numbered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        // The sources are rebuilt so that exactly the frames in c.present exist; a frame of the
        // row before would fill the gap this row is about.
        fs::remove_all(at("src"));
        fs::create_directories(at("src"));
        fs::create_directories(at("dst"));
        for (int i : c.present) writeFile(at("src/img000000" + std::to_string(i) + ".bmp"), "x");
        // Prefix and suffix are not set here, so the img and bmp of the expected file names come
        // from the object's own definition.
        const OMobj_id obj = make("KTcopyFiles", "series",
                                  {{"src_dir", at("src")}, {"dst_dir", at("dst")},
                                   {"no_of_files", c.count}, {"success", "7"}});
        trigger("series");
        EXPECT_EQ(int_of(obj, "success"), c.success);
        if (*c.report) {
            EXPECT_THAT(reports(), HasSubstr(c.report));
        } else {
            EXPECT_EQ(reports(), "");
        }
        kt_test::destroyInstances();
    }
}

// A stand-in converter that copies its input and notes each argument vector, one line per run
// with the arguments between angle brackets; it fails for inputs whose name holds "bad".
std::string write_converter(const std::string& folder) {
    const std::string path = folder + "/fake-imgconv";
    // The script sees "--" as $1, the input as $2 and the output as $3. It writes the log next to
    // itself and does so before the "bad" check, so failing runs are noted too. Because it copies,
    // an output's content tells which capture it came from.
    writeFile(path,
              "#!/bin/sh\n"
              "log=\"$(dirname \"$0\")/converter.log\"\n"
              "for a in \"$@\"; do printf '<%s>' \"$a\" >> \"$log\"; done\n"
              "echo >> \"$log\"\n"
              "case \"$2\" in *bad*) exit 3;; esac\n"
              "cp -- \"$2\" \"$3\"\n");
    // The new file needs the execute permission before it can be run as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST_F(UtilFiles, CapturedImagesOfTheFirstTakeFoundBecomeBothFrameSeries) {
    // Folder names that a shell would take apart: each must reach the converter as one
    // argument, as it stands.
    const std::string src = at("cap tures; $(touch pwned)");
    // The quotes matter as much as the spaces: a command line that wraps paths in single quotes
    // would break on this name.
    const std::string dst = at("frames 'x'");
    fs::create_directories(src);
    fs::create_directories(dst);
    KTutil_set_image_converter(write_converter(scratch.path()));
    // Take 00 is missing; take 01 has frames 0, 1 and 3 (2 lost).
    for (int f : {0, 1, 3}) writeFile(src + "/cap01_0000" + std::to_string(f) + ".bmp", "frame" + std::to_string(f));
    // Captures count from 0 and frames from 1, so the four files asked for are captures 0 to 3 and
    // become img0000001 to img0000004.
    const OMobj_id obj = make("KTtransFiles", "conv",
                              {{"src_dir", src}, {"dst_dir", dst}, {"imcap_prefix", "cap"},
                               {"imcap_suffix", "bmp"}, {"prefix", "img"}, {"suffix", "jpg"},
                               {"no_comp_suffix", "bmp"}, {"no_of_files", "4"}});
    trigger("conv");
    // A capture lost in the middle is no failure here, unlike in the plain copy of a series: the
    // run succeeds and reports nothing.
    EXPECT_EQ(int_of(obj, "success"), 1);
    EXPECT_EQ(reports(), "");
    // Each capture is converted twice, once to the "suffix" series (jpg) and once to the
    // "no_comp_suffix" series (bmp). Both keep the gap at 3, so frame3 stays at number 4 and does
    // not move up.
    for (const char* suffix : {"jpg", "bmp"}) {
        EXPECT_EQ(readFile(dst + "/img0000001." + suffix), "frame0");
        EXPECT_EQ(readFile(dst + "/img0000002." + suffix), "frame1");
        EXPECT_FALSE(fs::exists(dst + "/img0000003." + suffix));  // a gap
        EXPECT_EQ(readFile(dst + "/img0000004." + suffix), "frame3");
    }
    EXPECT_FALSE(fs::exists(at("pwned")));
    const std::string log = readFile(at("converter.log"));
    // The angle brackets show where each argument starts and ends, so this proves that a path with
    // spaces, quotes and a semicolon arrived as one argument.
    EXPECT_THAT(log, HasSubstr("<--><" + src + "/cap01_00000.bmp><" + dst + "/img0000001.jpg>\n"));
    EXPECT_THAT(log, HasSubstr("<--><" + src + "/cap01_00000.bmp><" + dst + "/img0000001.bmp>\n"));
}

TEST_F(UtilFiles, AConverterThatIsMissingOrFailsIsToldOnceAndNoSuccess) {
    struct Case {
        const char* label;
        bool installed;
        const char* frame;
        const char* report;
    };
    const Case cases[] = {
        {"not installed", false, "cap00_00000.bmp", "is not installed"},
        {"fails", true, "cap00_00000.bad", "ended with 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        fs::create_directories(at("src"));
        fs::create_directories(at("dst"));
        for (int f = 0; f < 3; ++f) {
            std::string name = c.frame;
            // In "cap00_00000.bmp" index 10 is the last digit of the frame number, so the three
            // files end in 00000, 00001 and 00002. The suffix starts at index 12, after the dot,
            // and is cut out there below.
            name[10] = static_cast<char>('0' + f);
            writeFile(at("src/" + name), "x");
        }
        KTutil_set_image_converter(c.installed ? write_converter(scratch.path())
                                               : at("no-such-converter"));
        const std::string suffix = std::string(c.frame).substr(12);
        // success starts at 1, so the 0 expected below must have been written by the failing run.
        const OMobj_id obj = make("KTtransFiles", "conv",
                                  {{"src_dir", at("src")}, {"dst_dir", at("dst")},
                                   {"imcap_prefix", "cap"}, {"imcap_suffix", suffix},
                                   {"suffix", "jpg"}, {"no_comp_suffix", "bmp"},
                                   {"no_of_files", "3"}, {"success", "1"}});
        trigger("conv");
        EXPECT_EQ(int_of(obj, "success"), 0);
        // Three frames are waiting, yet one report is expected: a converter that cannot do its
        // work is told once, not once a frame.
        EXPECT_EQ(ERRcapture_peek().size(), 1u) << reports();
        EXPECT_THAT(reports(), HasSubstr(c.report));
        kt_test::destroyInstances();
        fs::remove_all(at("src"));
    }
}

// ---- text files ----

TEST_F(UtilFiles, ATextIsWrittenWithCarriageReturnsOrRefusedLeavingTheOldFile) {
    struct Case {
        const char* label;
        const char* file;
        bool has_text;
        int success;
        const char* content_after;  // of the file "old.txt" or of the new one
        const char* report;
    };
    // The text set below is "one\ntwo\n", so a written file must hold "\r\n" at both line ends.
    // The last two rows have no content to compare, since their targets are not regular files.
    const Case cases[] = {
        {"new file", "note.txt", true, 1, "one\r\ntwo\r\n", ""},
        {"over an old file", "old.txt", true, 1, "one\r\ntwo\r\n", ""},
        {"no text", "old.txt", false, 0, "old", "no text to write"},
        {"a folder", "dir", true, 0, "", "it is a folder"},
        {"a pipe", "fifo", true, 0, "", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        writeFile(at("old.txt"), "old");
        fs::create_directories(at("dir"));
        kt_test::Fifo fifo(at("fifo"));
        const OMobj_id obj = make("KTsaveFile", "save", {{"filename", at(c.file)}});
        // In the "no text" row the buffer is left unset; old.txt must then keep "old".
        if (c.has_text) {
            ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, "buffer", 1), "one\ntwo\n"), 1);
        }
        trigger("save");
        EXPECT_EQ(int_of(obj, "success"), c.success);
        // Skipped for the folder and the pipe: reading a pipe here could wait for a writer.
        if (*c.content_after) {
            EXPECT_EQ(readFile(at(c.file)), c.content_after);
        }
        if (*c.report) {
            EXPECT_THAT(reports(), HasSubstr(c.report));
        } else {
            EXPECT_EQ(reports(), "");
        }
        kt_test::destroyInstances();
        fs::remove(at("fifo"));
        fs::remove(at("note.txt"));
    }
}

// ---- the folders of a movie ----

class MovieFolders : public UtilFiles {
protected:
    // Makes a fresh "prep" object and runs it by setting its folders; no trigger is needed. An
    // empty frames or audio argument leaves that value unset. Destroy the instances before calling
    // it a second time, since the name is the same.
    void prepare(const std::string& dir, const std::string& frames, const std::string& audio) {
        const std::string v = "Keltrova.KTprepareMaking prep;";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1);
        obj = OMfind_str_subobj(OMinst_obj, "prep", 1);
        // All three in one change, so that the method runs once with the whole set.
        OMbegin_op();
        OMset_str_val(OMfind_str_subobj(obj, "directory", 1), dir.c_str());
        if (!frames.empty()) OMset_str_val(OMfind_str_subobj(obj, "frame_dir", 1), frames.c_str());
        if (!audio.empty()) OMset_str_val(OMfind_str_subobj(obj, "audio_dir", 1), audio.c_str());
        OMend_op();
    }
    // The object of the latest prepare(); after destroyInstances() it must not be used until
    // prepare() has run again.
    OMobj_id obj = OMnull_obj;
};

TEST_F(MovieFolders, FoldersAreMadeMarkedAndEmptiedAgainOnTheNextRun) {
    const std::string movie = at("movie");
    prepare(movie, movie + "/frames", "");
    EXPECT_EQ(int_of(obj, "success"), 1);
    for (const std::string& d : {movie, movie + "/frames"}) {
        EXPECT_TRUE(fs::is_directory(d)) << d;
        // The mark file is what later allows a folder to be emptied, so the movie folder and the
        // frame folder each need their own.
        EXPECT_TRUE(fs::is_regular_file(d + "/" + KTutil_made_mark)) << d;
    }
    EXPECT_FALSE(fs::exists(movie + "/audio"));  // no audio folder named: none made
    // Frames of the last movie, a sub-folder and a read-only file go; the mark stays.
    writeFile(movie + "/frames/img0000001.bmp", "old frame");
    fs::create_directories(movie + "/frames/sub");
    writeFile(movie + "/frames/sub/x", "x");
    writeFile(movie + "/frames/ro", "ro");
    // Deleting a file on a POSIX system needs write permission on its folder, not on the file, so
    // a read-only frame must not stop the emptying.
    fs::permissions(movie + "/frames/ro", fs::perms::owner_read);
    kt_test::destroyInstances();
    prepare(movie, movie + "/frames", movie + "/audio");
    EXPECT_EQ(int_of(obj, "success"), 1);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(movie + "/frames")) left.push_back(e.path().filename());
    // The whole listing is compared, so the mark must survive and anything else left over, hidden
    // files included, fails the test.
    EXPECT_EQ(left, std::vector<std::string>{KTutil_made_mark});
    EXPECT_TRUE(fs::is_directory(movie + "/audio"));
    EXPECT_EQ(reports(), "");
}

TEST_F(MovieFolders, AFolderTheProgramDidNotMakeThereIsNeverEmptied) {
    // What each case sets up before the movie folders are prepared again.
    struct Case {
        const char* label;
        const char* frames;  // below the scratch folder
        const char* setup;
        const char* report;
    };
    // Each row breaks one rule. "mine" lies in the movie folder but has no mark, "link" leads to a
    // marked folder, and "outside" is marked but lies elsewhere. "home" is inside TMPDIR and still
    // counts as elsewhere, so the temporary root has to be a folder within TMPDIR, not TMPDIR
    // itself.
    const Case cases[] = {
        {"the user's own folder in the movie folder", "movie/mine", "plain", "was not made by"},
        {"a link to a marked folder elsewhere", "movie/link", "link", "symbolic link"},
        {"a marked folder outside both roots", "../elsewhere", "outside", "lies neither below"},
        {"a folder of the user's elsewhere", "home", "plain", "lies neither below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        // Also takes away the link of an earlier row; remove_all deletes a link without following
        // it.
        fs::remove_all(at("movie"));
        fs::create_directories(at("movie"));
        // The movie folder itself is marked as made by the program, so a refusal can only be about
        // the frame folder.
        writeFile(at("movie/") + KTutil_made_mark, "");
        kt_test::TempDir outside;  // neither below the movie folder nor the temporary root
        std::string frames = at(c.frames);
        std::string precious;
        const std::string setup = c.setup;
        if (setup == "plain") {
            fs::create_directories(frames);
            precious = frames + "/thesis.tex";
        } else if (setup == "link") {
            // The target carries the mark, so a check that followed the link would accept it; the
            // link itself has to be the reason for the refusal.
            writeFile(outside / KTutil_made_mark, "");
            fs::create_directory_symlink(outside.path(), frames);
            precious = outside / "thesis.tex";
        } else {
            // Replaces the path from the table by a real marked folder, so that its place is the
            // one thing wrong with it.
            frames = outside.path();
            writeFile(outside / KTutil_made_mark, "");
            precious = outside / "thesis.tex";
        }
        writeFile(precious, "years of work");
        prepare(at("movie"), frames, "");
        EXPECT_EQ(int_of(obj, "success"), 0);
        // The content is checked as well as the report, since a refusal that came after the first
        // deletions would be too late.
        EXPECT_EQ(readFile(precious), "years of work");
        EXPECT_THAT(reports(), HasSubstr(c.report));
        kt_test::destroyInstances();
    }
}

TEST_F(MovieFolders, EmptyingRemovesLinksAndNeverWhatTheyPointTo) {
    kt_test::TempDir outside;
    writeFile(outside / "keep.txt", "outside");
    fs::create_directories(outside / "tree");
    writeFile(outside / "tree/deep.txt", "outside too");
    const std::string frames = at("movie/frames");
    // The first prepare() makes and marks this folder, which is what lets the second one empty it.
    prepare(at("movie"), frames, "");
    ASSERT_EQ(int_of(obj, "success"), 1);
    fs::create_directory_symlink(outside / "tree", frames + "/to_tree");
    fs::create_symlink(outside / "keep.txt", frames + "/to_file");
    fs::create_directories(frames + "/sub");
    // A link one level down: the removal of "sub" has to go through its entries without following
    // this one either.
    fs::create_directory_symlink(outside.path(), frames + "/sub/to_outside");
    kt_test::destroyInstances();
    prepare(at("movie"), frames, "");
    EXPECT_EQ(int_of(obj, "success"), 1);
    // symlink_status looks at the link itself. A plain exists(path) follows it and would also say
    // false for a link left behind whose target was gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(frames + "/to_tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(frames + "/sub")));
    EXPECT_EQ(readFile(outside / "keep.txt"), "outside");
    EXPECT_EQ(readFile(outside / "tree/deep.txt"), "outside too");
    EXPECT_EQ(reports(), "");
}

TEST_F(MovieFolders, FramesBelowTheTemporaryRootMayBeEmptied) {
    const std::string root = kt::os::userTempRoot();
    ASSERT_FALSE(root.empty());
    const std::string frames = root + "/frames";
    // The frames lie outside the movie folder here, so the temporary root is the one place that
    // permits them. This first run makes and marks the folder; the second must then remove the old
    // frame.
    prepare(at("movie"), frames, "");
    ASSERT_EQ(int_of(obj, "success"), 1);
    writeFile(frames + "/img0000001.bmp", "old");
    kt_test::destroyInstances();
    prepare(at("movie"), frames, "");
    EXPECT_EQ(int_of(obj, "success"), 1);
    EXPECT_FALSE(fs::exists(frames + "/img0000001.bmp"));
}

// ---- temporary folders ----

TEST_F(UtilFiles, ATemporaryFolderIsTheObjectsOwnAndGoesWithIt) {
    const std::string root = kt::os::userTempRoot();
    ASSERT_FALSE(root.empty());
    // Another instance's folders, of the old name form and of the new: never touched.
    const std::string foreign_old = root + "/kt00";
    fs::create_directories(foreign_old);
    writeFile(foreign_old + "/frame.bmp", "other instance");
    // Kept in a local variable to the end of the test, so the folder stays owned, and present,
    // while t1 and t2 come and go.
    kt::os::TempFolder foreign_new = kt::os::TempFolder::create("kt");
    ASSERT_TRUE(foreign_new.valid());
    writeFile(foreign_new.path() + "/frame.bmp", "other instance");

    // Both objects use the same prefix as the foreign folders, to provoke a clash of names. They
    // make their folders on being created, as no trigger is set before the values are read.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "Keltrova.KTtempDir t1 { prefix = \"kt\"; }; "
                             "Keltrova.KTtempDir t2 { prefix = \"kt\"; };",
                             0),
              1);
    const OMobj_id t1 = OMfind_str_subobj(OMinst_obj, "t1", 1);
    const OMobj_id t2 = OMfind_str_subobj(OMinst_obj, "t2", 1);
    const std::string d1 = str_of(t1, "directory");
    const std::string d2 = str_of(t2, "directory");
    EXPECT_EQ(int_of(t1, "success"), 1);
    EXPECT_EQ(int_of(t2, "success"), 1);
    EXPECT_NE(d1, d2);
    for (const std::string& d : {d1, d2}) {
        // The folders must lie directly in the root, and the next check, rfind at position 0,
        // tests that the name begins with the prefix.
        EXPECT_EQ(fs::path(d).parent_path(), fs::path(root));
        EXPECT_EQ(fs::path(d).filename().string().rfind("kt", 0), 0u);
        EXPECT_TRUE(fs::is_directory(d));
        EXPECT_NE(d, foreign_old);
        EXPECT_NE(d, foreign_new.path());
    }
    // Counts the folders of the two objects; foreign_new was made directly by the test and is not
    // among them.
    EXPECT_EQ(KTutil_temp_folders_held(), 2);

    // t1 holds a link to a folder outside; t2's value is changed to name the other instance's
    // folder before it goes.
    kt_test::TempDir outside;
    writeFile(outside / "keep.txt", "outside");
    fs::create_directory_symlink(outside.path(), d1 + "/link");
    writeFile(d1 + "/a.bmp", "a");
    // The value can be overwritten by anyone, so removal has to go by the folder the object made.
    // The checks below expect d2 gone and the folder now named in the value untouched.
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(t2, "directory", 1), foreign_new.path().c_str()), 1);
    kt_test::destroyInstances();

    EXPECT_FALSE(fs::exists(d1));
    EXPECT_FALSE(fs::exists(d2));
    // Back to 0: destroying an object also gives up its entry, not just the folder on disk.
    EXPECT_EQ(KTutil_temp_folders_held(), 0);
    EXPECT_EQ(readFile(outside / "keep.txt"), "outside");
    EXPECT_EQ(readFile(foreign_old + "/frame.bmp"), "other instance");
    EXPECT_EQ(readFile(foreign_new.path() + "/frame.bmp"), "other instance");
    EXPECT_EQ(reports(), "");
}

// ---- sound lists ----

TEST_F(UtilFiles, SoundFilesAreListedByNameWithoutLeavingTheFolder) {
    struct Case {
        const char* label;
        std::vector<const char*> files;
        std::vector<const char*> folders;
        bool exists;
        const char* sounds;
        int success;
    };
    // The first row gives its files out of order and expects them sorted and joined by "||". The
    // file "au" has no dot and so is no sound, and "c.au" is a folder, so neither is listed. A
    // folder without sounds is a success with an empty list; a missing folder is a failure.
    const Case cases[] = {
        {"two sounds and others", {"b.au", "a.au", "x.wav", "au"}, {"c.au"}, true, "a.au||b.au", 1},
        {"upper-case suffix", {"LOUD.AU"}, {}, true, "LOUD.AU", 1},
        {"none", {"x.txt"}, {}, true, "", 1},
        {"missing folder", {}, {}, false, "<unset>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        const std::string dir = at("audio");
        // Starts each row from nothing, so that sounds of the row before are not listed and the
        // "missing folder" row really has none.
        fs::remove_all(dir);
        if (c.exists) fs::create_directories(dir);
        for (const char* f : c.files) writeFile(dir + "/" + f, "snd");
        for (const char* d : c.folders) fs::create_directories(dir + "/" + d);
        const OMobj_id obj = make("KTgetSoundList", "snd", {{"audio_dir", dir}});
        trigger("snd");
        EXPECT_EQ(str_of(obj, "sounds"), c.sounds);
        EXPECT_EQ(int_of(obj, "success"), c.success);
        // A missing folder is told exactly once, and the other rows report nothing, an empty list
        // included.
        EXPECT_EQ(ERRcapture_peek().size(), c.exists ? 0u : 1u) << reports();
        kt_test::destroyInstances();
    }
}

}  // namespace util_files_test
