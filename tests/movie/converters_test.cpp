// The image converter and the movie converter as the program starts them: separate processes
// with an argument vector, the movie converter reading its command block and answering in it.
// What they write is read back by the image libraries and, where it is installed, by ffprobe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file/image.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "src/params/export_block.h"
#include "tests/support/test_support.h"

namespace converters_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the built imgconv and animconv programs as child processes and checks their exit codes,
// messages and output. Pictures with known pixels are written as PNG into a temporary directory, a
// child converts them, and the result is read back. Image runs go through one helper that waits
// for the child and collects its stderr. A movie run first fills a named shared memory block and
// passes the name on the command line; the answer is read from that block after the child has
// exited, so the block must outlive the child.
std::string bin(const char* program) {
    // The path is derived from the running test itself: an executable at build/tests/t gives
    // build/bin/imgconv. The working directory plays no part, so a test may change it.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / program)
        .string();
}

// A picture of w x h pixels in a few colours (so that GIF's palette holds them all).
std::vector<unsigned char> picture(int w, int h, int k) {
    std::vector<unsigned char> argb(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &argb[(size_t(y) * w + x) * 4];
            p[0] = 255;
            // 20 * k fits a byte up to k = 12 (240), the largest used here. The halves in x and y
            // give at most four colours.
            p[1] = static_cast<unsigned char>(x < w / 2 ? 200 : 20 * k);
            p[2] = static_cast<unsigned char>(y < h / 2 ? 60 : 180);
            p[3] = 90;
        }
    return argb;
}

std::vector<unsigned char> read_png(const std::string& path, int* w, int* h) {
    int dims[2] = {0, 0};
    unsigned char* argb = nullptr;
    // On failure the result is empty and *w and *h keep their old values, so a comparison with
    // real pixels fails by itself.
    if (UTILread_image(dims, &argb, path.c_str(), 0) != 1) return {};
    std::vector<unsigned char> out(argb, argb + size_t(dims[0]) * dims[1] * 4);
    std::free(argb);
    *w = dims[0];
    *h = dims[1];
    return out;
}

// The stderr text is read out before the next run writes its own, so an Outcome stays valid after
// further runs.
struct Outcome {
    int code;
    std::string err;
};

class Converters : public ::testing::Test {
  protected:
    // Each call sends stderr to the same err.txt and reads it once the child has ended, so calls
    // must not overlap.
    Outcome run(const std::vector<std::string>& argv) {
        kt::os::ProcessOptions o;
        o.stderrFile = tmp_ / "err.txt";
        const int code = kt::os::runAndWait(argv, o);
        return {code, kt_test::childStderr(tmp_ / "err.txt")};
    }
    kt_test::TempDir tmp_;
};

// The steps form a chain: each input is the file the step before wrote, so one comparison at the
// end covers all readers and writers. The file e is read with neither prefix nor suffix, which
// leaves its contents as the clue to its kind.
TEST_F(Converters, ImagesGoThroughEveryLosslessFormatUnchanged) {
    const int dims[2] = {12, 8};
    const std::vector<unsigned char> want = picture(12, 8, 3);
    ASSERT_EQ(UTILwrite_image(dims, want.data(), (tmp_ / "a.png").c_str(), 0), 1);
    // Each step names its output's kind in another way: a prefix in any case, or a suffix.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"a.png", "ZIV:b.x"}, {"b.x", "tiff:c"},      {"TIFF:c", "d.bmp"}, {"d.bmp", "PPM:e"},
        {"e", "f.rgb"},       {"f.rgb", "gif:g.gif"}, {"g.gif", "X:h"},    {"ZIV:h", "i.png"},
    };
    for (const auto& [in, out] : steps) {
        // The directory goes between prefix and name: with /tmp/t, ZIV:b.x becomes ZIV:/tmp/t/b.x.
        auto at = [&](const std::string& arg) {
            const size_t colon = arg.find(':');
            return colon == std::string::npos
                       ? tmp_ / arg
                       : arg.substr(0, colon + 1) + (tmp_ / arg.substr(colon + 1));
        };
        const Outcome r = run({bin("imgconv"), at(in), at(out)});
        ASSERT_EQ(r.code, 0) << in << " -> " << out << ": " << r.err;
    }
    int w = 0, h = 0;
    EXPECT_EQ(read_png(tmp_ / "i.png", &w, &h), want);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 8);
    // JPEG loses a little, at any quality; the picture's size stays.
    ASSERT_EQ(run({bin("imgconv"), "-quality", "100", tmp_ / "a.png", "JPEG:" + (tmp_ / "j")}).code,
              0);
    ASSERT_EQ(run({bin("imgconv"), tmp_ / "j", tmp_ / "k.png"}).code, 0);
    // 12 x 8 x 4 = 384 bytes. A failed read gives an empty vector, so this also shows that the
    // JPEG could be read back.
    EXPECT_EQ(read_png(tmp_ / "k.png", &w, &h).size(), want.size());
}

// Exit code 1 stands for a conversion that failed, 2 for a command line that was refused.
TEST_F(Converters, AConversionThatFailsSaysWhyAndLeavesTheOutputAsItWas) {
    const int dims[2] = {4, 4};
    const std::vector<unsigned char> pic = picture(4, 4, 1);
    ASSERT_EQ(UTILwrite_image(dims, pic.data(), (tmp_ / "a.png").c_str(), 0), 1);
    kt_test::writeFile(tmp_ / "out.png", "old");
    // The explicit length of 11 keeps the embedded zero bytes, at which a plain C string would
    // end.
    kt_test::writeFile(tmp_ / "cut.x", std::string("\x04\0\0\0\x04\0\0\0abc", 11));
    kt_test::writeFile(tmp_ / "text.png", "no picture at all");
    fs::create_directories(tmp_ / "folder.png");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* why;  // null: the usage line
    };
    const Case cases[] = {
        {{tmp_ / "missing.png", tmp_ / "out.png"}, 1, "missing.png\": No such file"},
        {{tmp_ / "cut.x", tmp_ / "out.png"}, 1, "cut short"},
        {{tmp_ / "text.png", tmp_ / "out.png"}, 1, "no picture of a format this program reads"},
        {{tmp_ / "folder.png", tmp_ / "out.png"}, 1, "folder"},
        {{tmp_ / "a.png", tmp_ / "out.qqq"}, 1, "its suffix names none"},
        {{tmp_ / "a.png", "SUN:" + (tmp_ / "out.ras")}, 1, "cannot write that format"},
        {{tmp_ / "a.png"}, 2, nullptr},
        {{"-quality", "0", tmp_ / "a.png", tmp_ / "out.png"}, 2, nullptr},
        {{"-size", tmp_ / "a.png", tmp_ / "out.png"}, 2, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {bin("imgconv")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome r = run(argv);
        EXPECT_EQ(r.code, c.code) << c.args[0];
        EXPECT_THAT(r.err, HasSubstr(c.why ? c.why : "usage: imgconv")) << c.args[0];
        // One newline means one line: a second message or a missing line end fails here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(kt_test::readFile(tmp_ / "out.png"), "old");
    EXPECT_FALSE(fs::exists(tmp_ / "out.qqq"));
    // "--" ends the options: a name that begins with '-' is a name.
    const fs::path cwd = fs::current_path();
    // The name has to begin with '-', which a full path cannot, so the child is started inside the
    // directory and given relative names.
    fs::current_path(tmp_.path());
    const Outcome dash = run({bin("imgconv"), "--", "a.png", "-b.png"});
    fs::current_path(cwd);
    EXPECT_EQ(dash.code, 0) << dash.err;
    EXPECT_TRUE(fs::exists(tmp_ / "-b.png"));
}

// An export's command block, as the program fills it.
struct Block {
    // data stays null when the segment is not valid; fill checks this before the first write.
    explicit Block(std::string n) : name(std::move(n)) {
        shm = kt::os::SharedMemory::create(name, kt_export::kBlockSize);
        data = shm.valid() ? shm.map() : nullptr;
    }
    // Removing the name lets a later Block use it again, as the loop over failing exports does.
    ~Block() {
        shm.close();
        kt::os::SharedMemory::remove(name);
    }
    // Neither set nor get checks data, so a Block has to pass through fill first.
    void set(kt_export::Field f, const std::string& text) { kt_export::set_field(data, f, text); }
    std::string get(kt_export::Field f) const { return kt_export::field(data, f); }
    std::string name;
    kt::os::SharedMemory shm;
    void* data = nullptr;
};

class MovieConverter : public Converters {
  protected:
    void SetUp() override {
        fs::create_directories(tmp_ / "frames");
        // Numbers 9 to 20 make the converter carry twice, from 009 to 010 and from 019 to 020, as
        // it counts up from the first name.
        for (int k = 1; k <= 12; ++k) {
            const int dims[2] = {48, 32};
            const std::vector<unsigned char> pic = picture(48, 32, k);
            char name[32];
            std::snprintf(name, sizeof name, "frames/p%03d.png", k + 8);  // p009.png ... p020.png
            ASSERT_EQ(UTILwrite_image(dims, pic.data(), (tmp_ / name).c_str(), 0), 1);
        }
    }
    // Writes a request for the given number of pictures, counted from p009.png; up to 12 exist.
    // Numbers go in as decimal text.
    void fill(Block& b, const std::string& file, int type, int frames) {
        ASSERT_NE(b.data, nullptr);
        b.set(kt_export::kTempPath, tmp_ / "frames");
        b.set(kt_export::kImageName, "p009.png");
        b.set(kt_export::kImageNumber, std::to_string(frames));
        b.set(kt_export::kCurrentDir, tmp_.path());
        b.set(kt_export::kFileName, file);
        b.set(kt_export::kMovieType, std::to_string(type));
        b.set(kt_export::kFlag, "0");
    }
    // ffprobe's codec and frame count of the movie, or "" without ffprobe.
    std::string probe(const std::string& movie) {
        if (kt::os::findProgram("ffprobe").empty()) return "";
        kt::os::ProcessOptions o;
        o.stdoutFile = tmp_ / "probe.txt";
        EXPECT_EQ(kt::os::runAndWait({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                      "v:0", "-show_entries", "stream=codec_name,nb_read_frames",
                                      "-of", "csv=p=0", movie},
                                     o),
                  0);
        // ffprobe's line may end in a comma and a newline; both are cut, so the result compares as
        // "mjpeg,5".
        std::string out = kt_test::readFile(tmp_ / "probe.txt");
        while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
        return out;
    }
};

TEST_F(MovieConverter, TwoExportsAtOnceEachKeepTheirOwnBlock) {
    // Both converters run at the same time, each on the block whose name it was given.
    Block a("KltvMPEG_Test-a"), b("KltvMPEG_Test-b");
    // Type 1 with a bare name is answered as first.mpg, while second.avi keeps its suffix. The
    // frame counts differ, so a converter that read the other's block would show in the movies
    // too.
    fill(a, "first", 1, 12);
    fill(b, "second.avi", 0, 5);
    kt::os::ProcessOptions o;
    o.stderrFile = tmp_ / "err.txt";
    kt::os::Process pa = kt::os::Process::start({bin("animconv"), "-block", a.name}, o);
    // Started before the first child is waited for, which is what lets the two overlap.
    kt::os::Process pb = kt::os::Process::start({bin("animconv"), "-block", b.name});
    // The waits come before exit codes and answers are read: until then a child may still be
    // writing into its block.
    ASSERT_EQ(pa.wait(), kt::os::ProcessState::Exited);
    ASSERT_EQ(pb.wait(), kt::os::ProcessState::Exited);
    EXPECT_EQ(pa.exitCode(), 0) << kt_test::readFile(tmp_ / "err.txt");
    EXPECT_EQ(pb.exitCode(), 0);
    EXPECT_EQ(a.get(kt_export::kAnswerDir), tmp_.path());
    EXPECT_EQ(a.get(kt_export::kAnswerFile), "first.mpg");
    EXPECT_EQ(b.get(kt_export::kAnswerDir), tmp_.path());
    EXPECT_EQ(b.get(kt_export::kAnswerFile), "second.avi");
    // The request itself is left as it was.
    EXPECT_EQ(a.get(kt_export::kFileName), "first");
    // The skip comes after the checks on exit codes and blocks, so those run without ffprobe too.
    if (probe(tmp_ / "first.mpg").empty()) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(probe(tmp_ / "first.mpg"), "mpeg1video,12");
    EXPECT_EQ(probe(tmp_ / "second.avi"), "mjpeg,5");
}

// Each request fails for one reason. Thirteen frames from p009 reach p021, one past the last
// picture; "kept" with type 1 becomes kept.mpg, which exists.
TEST_F(MovieConverter, AnExportItCannotMakeIsSaidAndLeavesNoAnswer) {
    kt_test::writeFile(tmp_ / "kept.mpg", "old movie");
    struct Case {
        const char* label;
        std::string file;
        int type;
        int frames;
        const char* why;
    };
    const Case cases[] = {
        {"more frames than there are", "m", 1, 13, "p021.png\": No such file"},
        {"no frames", "m", 1, 0, "names no pictures"},
        {"an unknown movie type", "m", 5, 3, "movie type 5"},
        {"no movie name", "", 1, 3, "names no movie file"},
        {"a movie that is there already", "kept", 1, 3, "exists already"},
    };
    for (const Case& c : cases) {
        // A fresh block for each case: the destructor removes the old one at the end of the pass,
        // so no answer carries over.
        Block blk("KltvMPEG_Test-bad");
        fill(blk, c.file, c.type, c.frames);
        const Outcome r = run({bin("animconv"), "-block", blk.name});
        EXPECT_EQ(r.code, 1) << c.label;
        EXPECT_THAT(r.err, HasSubstr(c.why)) << c.label;
        EXPECT_EQ(blk.get(kt_export::kAnswerDir), "") << c.label;
        EXPECT_EQ(blk.get(kt_export::kAnswerFile), "") << c.label;
        // In the first case twelve good pictures come before the missing one, and still no partial
        // movie may remain.
        EXPECT_FALSE(fs::exists(tmp_ / "m.mpg")) << c.label;
    }
    EXPECT_EQ(kt_test::readFile(tmp_ / "kept.mpg"), "old movie");
    // A block that is not there, and a bad command line.
    EXPECT_EQ(run({bin("animconv"), "-block", "KltvMPEG_Test-none"}).code, 2);
    EXPECT_EQ(run({bin("animconv"), "extra"}).code, 2);
}

}  // namespace converters_test
