// AVI movies that grow one picture at a time (the AVI writer module's runs) and numbered image
// files of captured pictures, read back with FFmpeg's tools and the image reader.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/image.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/movie/capture_modules.h"
#include "src/movie/image_cap.h"
#include "src/movie/image_form.h"
#include "src/movie/movie_output.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// Removes its folder and everything in it at the end of the scope. Declare it before whatever
// writes into it, so that the writer is destroyed first.
struct AppendFolder {
    std::string path;
    AppendFolder() {
        char tmpl[] = "/tmp/kt_avi_append_XXXXXX";
        // mkdtemp replaces the six X in place, which is why the template is a writable array and
        // not a pointer to a literal.
        path = mkdtemp(tmpl);
    }
    ~AppendFolder() {
        // With an error code a failed removal is not thrown; an exception leaving a destructor
        // would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& n) const { return path + "/" + n; }
};

// Frame k: a bar at column 4k over a red-green ramp (alpha, red, green, blue).
std::vector<unsigned char> barFrame(int w, int h, int k) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // The bar covers columns 4k to 4k + 3, for example 8 to 11 for k = 2, and so fills
            // whole 4 x 4 blocks. A picture w wide shows it for k below w / 4; past that there is
            // just the ramp.
            const bool bar = x / 4 == k;
            p[0] = 255;
            // Dividing by w keeps the ramp below the bar's 250 at the sizes used here: at x = 47
            // of 48 it is 249. Blue, 60 against 250, sets the bar apart even there.
            p[1] = bar ? 250 : static_cast<unsigned char>(x * 255 / w);
            p[2] = bar ? 250 : static_cast<unsigned char>(y * 255 / h);
            p[3] = bar ? 250 : 60;
        }
    return px;
}

// Returns the standard output alone. The exit status is dropped and a shell that cannot be started
// gives an empty string, so callers judge by the text or by the file the tool wrote.
std::string runTool(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

bool toolThere(const char* tool) {
    // `command -v` is part of the shell and exits with 0 when the name can be run, so the tool
    // itself is not started.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string probeStream(const std::string& file, const char* entry) {
    // -count_frames makes ffprobe decode the stream, so nb_read_frames is what can really be read
    // and not a number from the header. The output options leave the bare value without its key;
    // the line end is cut below so that it compares equal to "7".
    std::string v = runTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" +
                            std::string(entry) + " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Mean absolute difference (0-255) over red, green and blue between decoded frame `index` and
// the picture.
double frameDifference(const std::string& file, int index, const std::vector<unsigned char>& argb,
                       int w, int h, const std::string& scratch) {
    const std::string out = scratch + ".rgb";
    // The backslash keeps the comma inside eq(); a bare one would end the filter. Frames count
    // from 0. The output is headerless, three bytes a pixel, and -y lets one scratch file serve
    // every call.
    runTool("ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(index) +
            ")' -frames:v 1 -pix_fmt rgb24 -f rawvideo '" + out + "' 2>&1");
    std::ifstream in(out, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), {});
    const size_t n = static_cast<size_t>(w) * h;
    // A missing frame or one of another size has the wrong length (48 x 32 needs 4608 bytes) and
    // gets a difference far above every tolerance.
    if (rgb.size() != n * 3) return 1e9;
    double sum = 0;
    // The picture has four bytes a pixel with alpha first, so its colours start one byte in; the
    // decoded frame has three and no alpha.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(rgb[i * 3 + c]) - int(argb[i * 4 + 1 + c]));
    return sum / double(n * 3);
}

// Tolerances: uncompressed frames come back exactly; Microsoft Video 1 (8 colours a 4 x 4
// block from a 15-bit palette) stays within 6 on these pictures, while a neighbouring frame
// (the bar four columns away) or a swapped colour differs by more than 10.
struct AppendCase {
    const char* label;
    int compressed;
    // Handed to `open` with the compressed flag; the uncompressed case leaves it empty.
    const char* fourcc;
    // The name by which ffprobe reports the stream's codec, which differs from the code given to
    // `open`.
    const char* codec;
    double tolerance;
};
const AppendCase kAppendCases[] = {
    {"uncompressed", 0, "", "rawvideo", 0.01},
    {"Microsoft Video 1", 1, "MSVC", "msvideo1", 6},
};

TEST(AviAppender, PicturesAppendedRunByRunMakeOneMovie) {
    if (!toolThere("ffprobe") || !toolThere("ffmpeg")) GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
    const int w = 48, h = 32, n = 7;
    for (const AppendCase& c : kAppendCases) {
        SCOPED_TRACE(c.label);
        AppendFolder dir;
        KTaviAppender avi("test");
        // The name is given without a suffix, and the finished movie is looked for as grow.avi.
        ASSERT_EQ(avi.open(dir / "grow", w, h, 6, c.compressed, c.fourcc), 1);
        std::vector<std::vector<unsigned char>> frames;
        for (int k = 0; k < n; ++k) {
            frames.push_back(barFrame(w, h, k));
            ASSERT_EQ(avi.append(frames.back().data(), w, h), 1);
            // Until it is finished the movie has no name of its own.
            EXPECT_FALSE(fs::exists(dir / "grow.avi"));
        }
        EXPECT_EQ(avi.frames(), n);
        ASSERT_EQ(avi.finish(), 1);
        const std::string file = dir / "grow.avi";
        EXPECT_EQ(probeStream(file, "codec_name"), c.codec);
        EXPECT_EQ(probeStream(file, "nb_read_frames"), std::to_string(n));
        EXPECT_EQ(probeStream(file, "width"), std::to_string(w));
        EXPECT_EQ(probeStream(file, "height"), std::to_string(h));
        EXPECT_EQ(probeStream(file, "r_frame_rate"), "6/1");
        // The first, middle and last frames, 0, 3 and 6, stand for all seven; each check starts
        // FFmpeg anew.
        for (int k : {0, n / 2, n - 1})
            EXPECT_LE(frameDifference(file, k, frames[static_cast<size_t>(k)], w, h, dir / "f"), c.tolerance)
                << "frame " << k;
        // Shows that the measure can fail: frame 1 against picture 0 differs in the eight columns
        // of the two bars, about 30 on average. Without this, a movie repeating one picture might
        // pass for a tolerance set too wide.
        EXPECT_GT(frameDifference(file, 1, frames[0], w, h, dir / "f"), 10) << "frames stay apart";
    }
}

TEST(AviAppender, AMovieGivenUpLeavesTheOldOneAndOtherSizesAreFitted) {
    AppendFolder dir;
    const std::string file = dir / "keep.avi";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the appender opens the same name.
    std::ofstream(file) << "the movie that was there";
    {
        // The inner block ends the appender's life without `finish`, and the old file is read
        // after that.
        KTaviAppender avi("test");
        ASSERT_EQ(avi.open(file, 16, 16, 6, 0, ""), 1);
        const std::vector<unsigned char> small = barFrame(16, 16, 1);
        const std::vector<unsigned char> big = barFrame(40, 24, 2);
        EXPECT_EQ(avi.append(small.data(), 16, 16), 1);
        EXPECT_EQ(avi.append(big.data(), 40, 24), 1) << "scaled to the movie's size";
        EXPECT_EQ(avi.frames(), 2);
        // Destroyed unfinished.
    }
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the movie that was there");
    int entries = 0;
    // Each regular file adds 1, so a temporary file left beside keep.avi would make this 2.
    for (auto& e : fs::directory_iterator(dir.path)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1) << "no temporary file is left";

    // Refusals: nothing to write to, a folder as the movie, an empty picture.
    KTaviAppender bad("test");
    EXPECT_EQ(bad.open("", 16, 16, 6, 0, ""), 0);
    // Counted from after the empty name, so the two errors expected below belong to the folder and
    // to the zero width.
    const long errors = ERRerror_count();
    fs::create_directory(dir / "folder.avi");
    EXPECT_EQ(bad.open(dir / "folder.avi", 16, 16, 6, 0, ""), 0);
    EXPECT_EQ(bad.open(dir / "x.avi", 0, 16, 6, 0, ""), 0);
    EXPECT_EQ(ERRerror_count() - errors, 2);
    EXPECT_FALSE(bad.is_open());
    // No movie is open after the refusals, so the picture is turned down with 0.
    EXPECT_EQ(bad.append(nullptr, 16, 16), 0);
}

class AviWriterModule : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_anim.v", "templ_anim_imagecap.v"}));
        ASSERT_EQ(KTmovie_register(), 1);
    }
    void TearDown() override {
        OMtest_reset();
        OMstatus_test_reset();
    }
    bool parse(const std::string& text) { return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1; }
    // The picture's values as V text.
    static std::string values(const std::vector<unsigned char>& px) {
        std::ostringstream t;
        // The cast to int writes numbers; an unsigned char would go out as a character. A 12 x 8
        // picture gives 384 values.
        for (size_t i = 0; i < px.size(); ++i) t << (i ? "," : "") << int(px[i]);
        return t.str();
    }
};

TEST_F(AviWriterModule, EachRunWhileRecordingAppendsAFrameAndStoppingFinishes) {
    AppendFolder dir;
    const int w = 12, h = 8;
    // The dims repeat w and h, and veclen 4 matches the four bytes a pixel of barFrame. The
    // writer's input is a reference to img, so assigning new values there runs the writer.
    ASSERT_TRUE(parse("Field_Unif img { ndim = 2; dims = {12, 8}; nspace = 2; points = {0,0, 11,7};"
                      " nnode_data = 1; node_data[0] { veclen = 4; values = {" +
                      values(barFrame(w, h, 0)) + "}; }; };\n"
                      "Keltrova.animators.ANIM_UTIL.KTwriteAVI writer { in => <-.img; quality = 0;"
                      " filename = \"" + (dir / "module") + "\"; };\n"));
    const kt::om::Params writer(OMfind_str_subobj(OMinst_obj, "writer", 0));
    // Turning recording on takes the picture already there as the first frame; with the four
    // assignments below that makes five.
    ASSERT_TRUE(writer.set("record", 1));
    // In a picture 12 wide the bar is out of sight from k = 3 on, so the last two frames are
    // alike. Both must still count: a frame belongs to each run, not to each change of the pixels.
    for (int k = 1; k < 5; ++k)
        ASSERT_TRUE(parse("img.node_data[0].values = {" + values(barFrame(w, h, k)) + "};\n"));
    EXPECT_EQ(writer.get<int>("frame_count", -1), 5);
    EXPECT_FALSE(fs::exists(dir / "module.avi"));
    ASSERT_TRUE(writer.set("record", 0));
    ASSERT_TRUE(fs::exists(dir / "module.avi"));
    if (toolThere("ffprobe")) {
        EXPECT_EQ(probeStream(dir / "module.avi", "nb_read_frames"), "5");
        EXPECT_EQ(probeStream(dir / "module.avi", "width"), "12");
    }
    // Stopping again with nothing open is no error; a new recording starts a new movie.
    EXPECT_EQ(KTwriteAVI_upd(writer.id(), 0, 0), 1);
    ASSERT_TRUE(writer.set("record", 1));
    // The count starts again at 1, the picture present when recording was turned on.
    EXPECT_EQ(writer.get<int>("frame_count", -1), 1);
    // Removing the module finishes the movie it has open.
    ASSERT_EQ(OMdestroy_obj(writer.id(), 0), 1);
    if (toolThere("ffprobe")) {
        EXPECT_EQ(probeStream(dir / "module.avi", "nb_read_frames"), "1");
    }
}

TEST_F(AviWriterModule, ImageCaptureTakesInputPicturesAndRefusesWhatItCannotDo) {
    AppendFolder dir;
    const int w = 12, h = 8;
    ASSERT_TRUE(parse("Field_Unif img { ndim = 2; dims = {12, 8}; nspace = 2; points = {0,0, 11,7};"
                      " nnode_data = 1; node_data[0] { veclen = 4; values = {" +
                      values(barFrame(w, h, 0)) + "}; }; };\n"
                      "ANIM.ImageCap cap { LInputFrameBuffer => <-.img; LAnimTempDir = \"" + dir.path +
                      "\"; LMode = 2; };\n"));
    const kt::om::Params cap(OMfind_str_subobj(OMinst_obj, "cap", 0));
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(parse("img.node_data[0].values = {" + values(barFrame(w, h, k)) + "};\n"));
    // Three, not four: unlike the writer above, the capture does not take the picture that was
    // there when the module was made.
    EXPECT_EQ(cap.get<int>("LTotalImages", -1), 3);
    // The size is in units of 1024 bytes: 3 pictures of 12 x 8 x 4 bytes are 1152 bytes, or 1.125.
    EXPECT_NEAR(cap.get<double>("LTotalSize", -1), 3 * w * h * 4 / 1024.0, 1e-9);
    // Swapped out to the temporary folder and back.
    ASSERT_TRUE(cap.set("LCaptureMode", 0));
    // With capture mode 0 the folder, empty until now, holds one file a picture. Mode 1 below
    // takes them back and leaves no file behind.
    ASSERT_TRUE(cap.set("LRecord", 0));
    int files = 0;
    for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 3);
    ASSERT_TRUE(cap.set("LCaptureMode", 1));
    ASSERT_TRUE(cap.set("LRecord", 0));
    files = 0;
    for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 0);

    // Each refusal says why once and resets what the method resets; the result is 0.
    struct Refusal {
        const char* set;
        int value;
        // The parameter checked after the refusal, with the value it must have gone back to; null
        // when there is none to check.
        const char* reset;
        int reset_to;
    };
    const Refusal refusals[] = {
        {"LCaptureMode", 5, "LCaptureMode", 1},
        {"LMovieMode", 7, "LMovieMode", 1},
        {"LCurrentImage", 1, nullptr, 0},  // not a playback mode
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.set);
        const long errors = ERRerror_count();
        ASSERT_TRUE(cap.set(r.set, r.value));
        // The movie mode is tried by asking for a movie, and the setting and the request together
        // must give a single error. The output name set here stays in force and is the one the
        // movie.avi check after the loop relies on.
        if (std::string(r.set) == "LMovieMode") {
            ASSERT_TRUE(cap.set("LAnimOutFile", dir / "movie"));
            ASSERT_TRUE(cap.set("LGenMovie", 1));
        }
        EXPECT_EQ(ERRerror_count() - errors, 1);
        if (r.reset) {
            EXPECT_EQ(cap.get<int>(r.reset, -1), r.reset_to);
        }
    }
    // A movie from the pictures; then deleting one and clearing.
    ASSERT_TRUE(cap.set("LMovieMode", 0));
    ASSERT_TRUE(cap.set("AVIfps", 5));
    ASSERT_TRUE(cap.set("LGenMovie", 1));
    EXPECT_TRUE(fs::exists(dir / "movie.avi"));
    // The request goes back to 0 once the movie is made, so setting it to 1 again is a new
    // request.
    EXPECT_EQ(cap.get<int>("LGenMovie", -1), 0);
    // The deletion acts on the current image, so one is chosen first; the total then falls from 3
    // to 2.
    ASSERT_TRUE(cap.set("LCurrentImage", 0));
    ASSERT_TRUE(cap.set("LDelete", 1));
    EXPECT_EQ(cap.get<int>("LTotalImages", -1), 2);
    ASSERT_TRUE(cap.set("LClear", 1));
    EXPECT_EQ(cap.get<int>("LTotalImages", -1), 0);
    // After the clear there is nothing to write, and the same request that made a movie above must
    // now report one error.
    const long errors = ERRerror_count();
    ASSERT_TRUE(cap.set("LGenMovie", 1));
    EXPECT_EQ(ERRerror_count() - errors, 1) << "no images available to make a movie";
    ASSERT_EQ(OMdestroy_obj(cap.id(), 0), 1);
}

TEST(ImageSequence, NumbersWidenTogetherWhenTheyOutgrowTheirDigits) {
    AppendFolder dir;
    ImageCap cap;
    const int w = 8, h = 6;
    for (int k = 0; k < 12; ++k) {
        // The pictures alternate between two bars. The last one, k = 11, has its bar at columns 4
        // to 7, and it is compared as image 11 below.
        const std::vector<unsigned char> px = barFrame(w, h, k % 2);
        cap.addImage(px.data(), w, h);
    }
    struct Case {
        const char* pattern;
        int digits;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"a/shot.png", 1, "a/shot01.png", "a/shot12.png"},  // one digit cannot hold 12
        {"b/shot.png", 3, "b/shot001.png", "b/shot012.png"},
        {"c/shot", 0, "c/shot0001.png", "c/shot0012.png"},  // no suffix: PNG, 4 digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each case writes to a subfolder of its own, which the test does not create, so the file
        // counts below do not mix.
        ASSERT_EQ(KTsave_image_sequence(cap, dir / c.pattern, c.digits), 1);
        int dims[2] = {};
        unsigned char* px = nullptr;
        ASSERT_EQ(UTILread_image(dims, &px, (dir / c.last).c_str(), 0), 1);
        EXPECT_EQ(dims[0], w);
        EXPECT_EQ(dims[1], h);
        // PNG loses nothing, so the picture must come back byte for byte, alpha included.
        EXPECT_EQ(0, std::memcmp(px, cap.getImage(11)->GetData(), static_cast<size_t>(w) * h * 4));
        std::free(px);
        EXPECT_TRUE(fs::exists(dir / c.first));
        int files = 0;
        for (auto& e : fs::directory_iterator(fs::path(dir / c.first).parent_path())) files += e.is_regular_file();
        // Exactly one file a picture: a shot1.png left from before the numbers widened would make
        // it 13.
        EXPECT_EQ(files, 12);
    }
}

}  // namespace
