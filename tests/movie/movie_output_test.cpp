// Movies written from synthetic pictures (a gradient moving one step a frame), read back with
// FFmpeg's own command-line tools: the frame count, size and rate they see, and how close a
// decoded frame is to the picture it was made from.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/thread_pool.h"
#include "src/movie/image_form.h"
#include "src/movie/movie_output.h"

namespace {

namespace fs = std::filesystem;

struct MovieFolder {
    std::string path;
    MovieFolder() {
        char tmpl[] = "/tmp/kt_movie_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~MovieFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& n) const { return path + "/" + n; }
};

// Frame k of the moving gradient: red rises to the right, green downwards, blue with time.
std::unique_ptr<ImageForm> gradientFrame(int w, int h, int k) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = 255;
            p[1] = static_cast<unsigned char>(((x + 2 * k) * 255) / (w + 40));
            p[2] = static_cast<unsigned char>((y * 255) / h);
            p[3] = static_cast<unsigned char>(40 + 10 * k);
        }
    auto im = std::make_unique<ImageForm>();
    im->SetImage(px.data(), w, h, 1);
    return im;
}

std::vector<std::unique_ptr<ImageForm>> gradientMovie(int w, int h, int n) {
    std::vector<std::unique_ptr<ImageForm>> v;
    for (int k = 0; k < n; ++k) v.push_back(gradientFrame(w, h, k));
    return v;
}

std::vector<ImageForm*> raw(const std::vector<std::unique_ptr<ImageForm>>& v) {
    std::vector<ImageForm*> r;
    for (auto& p : v) r.push_back(p.get());
    return r;
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

bool haveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string probe(const std::string& file, const char* entry) {
    std::string v = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" +
                        std::string(entry) + " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Mean absolute difference (0-255) between frame `index` decoded from the movie and the
// picture, over red, green and blue.
double decodedDifference(const std::string& file, int index, const ImageForm& im,
                         const std::string& scratch) {
    const std::string out = scratch + ".rgb";
    const std::string cmd = "ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," +
                            std::to_string(index) + ")' -frames:v 1 -pix_fmt rgb24 -f rawvideo '" +
                            out + "' 2>&1";
    run(cmd);
    std::ifstream in(out, std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), {});
    const size_t n = static_cast<size_t>(im.GetWidth()) * im.GetHeight();
    if (rgb.size() != n * 3) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(rgb[i * 3 + c]) - int(im.GetData()[i * 4 + 1 + c]));
    return sum / double(n * 3);
}

struct MovieCase {
    const char* label;
    int mode;          // KT_MOVIE_*
    const char* name;  // as the user gives it
    const char* file;  // the file written
    int fps;
    int compressed;
    const char* fourcc;
    const char* codec;     // as ffprobe names it
    const char* rate;      // as ffprobe gives it
    double tolerance;      // mean absolute difference allowed, 0-255
};

// Tolerances: uncompressed frames come back exactly; the lossy encoders at these settings stay
// near 2 (MPEG) and 0.7 (Motion JPEG) on this gradient, while a swapped colour, an upside-down
// picture or a neighbouring frame differs by tens.

const MovieCase kMovieCases[] = {
    {"mpeg1", KT_MOVIE_MPEG1, "gradient", "gradient.mpg", 25, 0, nullptr, "mpeg1video", "25/1", 4},
    {"mpeg2", KT_MOVIE_MPEG2, "gradient.mpeg", "gradient.mpeg", 30, 0, nullptr, "mpeg2video",
     "30/1", 4},
    {"avi raw", KT_MOVIE_AVI, "gradient", "gradient.avi", 10, 0, nullptr, "rawvideo", "10/1", 0.01},
    {"avi mjpeg", KT_MOVIE_AVI, "gradient.avi", "gradient.avi", 15, 1, "MJPG", "mjpeg", "15/1", 3},
};

TEST(MovieOutput, WritesMoviesThatFfmpegReadsBack) {
    if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "ffprobe or ffmpeg is not installed: the movies cannot be checked";
    const int w = 64, h = 48, n = 12;
    auto frames = gradientMovie(w, h, n);
    for (const MovieCase& c : kMovieCases) {
        SCOPED_TRACE(c.label);
        MovieFolder dir;
        int ok = 0;
        if (c.mode == KT_MOVIE_AVI) {
            ok = KTgenerate_avi(raw(frames), dir / c.name, 1, c.fps, c.compressed, c.fourcc);
        } else {
            KTmpegSettings s;
            s.mode = c.mode;
            s.fps = c.fps;
            s.quality = 2;
            ok = KTgenerate_mpeg(raw(frames), dir / c.name, 1, s);
        }
        ASSERT_EQ(ok, 1);
        const std::string file = dir / c.file;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(probe(file, "codec_name"), c.codec);
        EXPECT_EQ(probe(file, "nb_read_frames"), std::to_string(n));
        EXPECT_EQ(probe(file, "width"), std::to_string(w));
        EXPECT_EQ(probe(file, "height"), std::to_string(h));
        EXPECT_EQ(probe(file, "r_frame_rate"), c.rate);
        for (int k : {0, n - 1})
            EXPECT_LE(decodedDifference(file, k, *frames[k], dir / "frame"), c.tolerance)
                << "frame " << k;
        // Only the movie is left in the folder: no temporary file stays behind.
        int entries = 0;
        for (auto& e : fs::directory_iterator(dir.path))
            if (e.path().extension() != ".rgb") ++entries;
        EXPECT_EQ(entries, 1);
    }
}

TEST(MovieOutput, ConstantBitRateMpegKeepsTheRate) {
    if (!haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    auto frames = gradientMovie(160, 120, 25);
    MovieFolder dir;
    KTmpegSettings s;
    s.variable_rate = 0;
    s.bit_rate = 1'000'000;
    s.buffer = 20;
    ASSERT_EQ(KTgenerate_mpeg(raw(frames), dir / "cbr.mpg", 1, s), 1);
    EXPECT_EQ(probe(dir / "cbr.mpg", "nb_read_frames"), "25");
    EXPECT_EQ(probe(dir / "cbr.mpg", "bit_rate"), "1000000");
}

// A view resized between captures, and odd sides that MPEG's 4:2:0 pictures cannot hold: every
// picture is fitted to the movie's size, nothing is read or written past a buffer.
TEST(MovieOutput, PicturesOfOtherSizesAreFitted) {
    if (!haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    std::vector<std::unique_ptr<ImageForm>> frames;
    frames.push_back(gradientFrame(33, 25, 0));
    frames.push_back(gradientFrame(80, 60, 1));
    frames.push_back(gradientFrame(7, 3, 2));
    frames.push_back(std::make_unique<ImageForm>());  // an empty slot is left out
    MovieFolder dir;
    KTmpegSettings s;
    ASSERT_EQ(KTgenerate_mpeg(raw(frames), dir / "odd", 1, s), 1);
    EXPECT_EQ(probe(dir / "odd.mpg", "nb_read_frames"), "3");
    EXPECT_EQ(probe(dir / "odd.mpg", "width"), "32");
    EXPECT_EQ(probe(dir / "odd.mpg", "height"), "24");
    ASSERT_EQ(KTgenerate_avi(raw(frames), dir / "odd", 1, 5, 0, nullptr), 1);
    EXPECT_EQ(probe(dir / "odd.avi", "nb_read_frames"), "3");
    EXPECT_EQ(probe(dir / "odd.avi", "width"), "33");
    EXPECT_EQ(probe(dir / "odd.avi", "height"), "25");
}

std::string fileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

// The pictures are converted several at a time on the pool: the movie is byte for byte the one
// a single thread writes, across more pictures than one run takes, with a picture of another
// size, a swapped-out one (back on disk afterwards) and an empty slot among them.
TEST(MovieOutput, TheMovieIsTheSameOnAnyNumberOfThreads) {
    if (!haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    MovieFolder dir;
    std::vector<std::unique_ptr<ImageForm>> frames = gradientMovie(64, 48, 37);
    frames[5] = gradientFrame(40, 30, 5);
    frames[20]->SetFileName((dir / "swapped.bmp").c_str());
    frames[20]->PutOnDisk();
    ASSERT_TRUE(frames[20]->IsOnDisk());
    frames[30] = std::make_unique<ImageForm>();
    const int before = kt::thread_count();
    const auto write_all = [&](int threads, const std::string& tag) {
        kt::set_thread_count(threads);
        KTmpegSettings s;
        EXPECT_EQ(KTgenerate_mpeg(raw(frames), dir / (tag + ".mpg"), 1, s), 1);
        s.mode = KT_MOVIE_MPEG2;
        s.fps = 30;
        EXPECT_EQ(KTgenerate_mpeg(raw(frames), dir / (tag + "2.mpg"), 1, s), 1);
        EXPECT_EQ(KTgenerate_avi(raw(frames), dir / (tag + ".avi"), 1, 10, 1, "MJPG"), 1);
    };
    write_all(1, "one");
    write_all(4, "four");
    write_all(7, "seven");
    kt::set_thread_count(before);
    EXPECT_TRUE(frames[20]->IsOnDisk());
    EXPECT_EQ(probe(dir / "one.mpg", "nb_read_frames"), "36");
    EXPECT_EQ(probe(dir / "one.avi", "nb_read_frames"), "36");
    for (const char* kind : {".mpg", "2.mpg", ".avi"}) {
        SCOPED_TRACE(kind);
        const std::string one = fileBytes(dir / (std::string("one") + kind));
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == fileBytes(dir / (std::string("four") + kind)));
        EXPECT_TRUE(one == fileBytes(dir / (std::string("seven") + kind)));
    }
}

TEST(MovieOutput, NamesFollowTheMovieKind) {
    struct Case {
        const char* name;
        int mode;
        const char* file;
    } cases[] = {
        {"out/movie", KT_MOVIE_AVI, "out/movie.avi"},
        {"out/movie", KT_MOVIE_MPEG1, "out/movie.mpg"},
        {"movie.mov", KT_MOVIE_AVI, "movie.mov"},
        {"movie.mov", KT_MOVIE_MPEG2, "movie.mov"},
        {"movie.MPG", KT_MOVIE_AVI, "movie.avi"},
        {"movie.mpeg", KT_MOVIE_AVI, "movie.avi"},
        {"movie.avi", KT_MOVIE_MPEG1, "movie.mpg"},
        {"dir.v2/movie", KT_MOVIE_AVI, "dir.v2/movie.avi"},
    };
    for (const Case& c : cases) EXPECT_EQ(KTmovie_file_name(c.name, c.mode), c.file) << c.name;

    struct Setting {
        const char* value;
        int mode;
        const char* name;
        const char* folder;
    } settings[] = {
        {"/tmp/movies/", KT_MOVIE_MPEG1, "/tmp/movies//anim.mpg", "/tmp/movies/"},
        {"/tmp/movies/", KT_MOVIE_AVI, "/tmp/movies//anim.avi", "/tmp/movies/"},
        {"C:\\movies\\", KT_MOVIE_MPEG2, "C:\\movies\\\\anim.mpg", "C:\\movies\\"},
        {"/tmp/a/b.mpg", KT_MOVIE_MPEG1, "/tmp/a/b.mpg", "/tmp/a/"},
        {"b.avi", KT_MOVIE_AVI, "b.avi", "b.avi"},
        {"", KT_MOVIE_AVI, "", ""},
    };
    for (const Setting& s : settings) {
        std::string name, folder;
        KTmovie_name_and_folder(s.value, s.mode, name, folder);
        EXPECT_EQ(name, s.name) << s.value;
        EXPECT_EQ(folder, s.folder) << s.value;
    }
}

TEST(MovieOutput, FailuresAreReportedAndKeepTheOldMovie) {
    MovieFolder dir;
    auto frames = gradientMovie(32, 32, 3);
    const std::string old = dir / "old.avi";
    { std::ofstream(old) << "the old movie"; }
    auto keptOld = [&] {
        std::ifstream in(old);
        std::stringstream s;
        s << in.rdbuf();
        return s.str() == "the old movie";
    };

    // Nothing asked, nothing written, nothing said.
    long before = ERRerror_count();
    EXPECT_EQ(KTgenerate_avi(raw(frames), old, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(KTgenerate_avi(raw(frames), "", 1, 10, 0, nullptr), 0);
    EXPECT_EQ(KTgenerate_avi({}, old, 1, 10, 0, nullptr), 0);
    EXPECT_EQ(ERRerror_count(), before);
    EXPECT_TRUE(keptOld());

    struct Case {
        const char* label;
        std::function<int()> run;
    } cases[] = {
        {"unknown compressor", [&] { return KTgenerate_avi(raw(frames), old, 1, 10, 1, "QQQQ"); }},
        {"rate MPEG lacks", [&] {
             KTmpegSettings s;
             s.fps = 7;
             return KTgenerate_mpeg(raw(frames), dir / "old.mpg", 1, s);
         }},
        {"missing folder", [&] { return KTgenerate_avi(raw(frames), dir / "no/such.avi", 1, 10, 0, nullptr); }},
        {"folder as name", [&] {
             fs::create_directory(dir / "folder.avi");
             return KTgenerate_avi(raw(frames), dir / "folder.avi", 1, 10, 0, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        before = ERRerror_count();
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(ERRerror_count(), before + 1);
        EXPECT_TRUE(keptOld());
    }

    // Without leave to overwrite, the question is asked; its default answer keeps the movie.
    EXPECT_EQ(KTgenerate_avi(raw(frames), old, 0, 10, 0, nullptr), 0);
    EXPECT_TRUE(keptOld());

    // Every picture lost its file: the generation fails after the movie was opened, and the
    // movie that was there stays.
    std::vector<std::unique_ptr<ImageForm>> lost = gradientMovie(32, 32, 2);
    for (size_t i = 0; i < lost.size(); ++i) {
        lost[i]->SetFileName((dir / ("lost" + std::to_string(i) + ".png")).c_str());
        lost[i]->PutOnDisk();
        ASSERT_TRUE(lost[i]->IsOnDisk());
        fs::remove(lost[i]->GetFileName());
    }
    EXPECT_EQ(KTgenerate_avi(raw(lost), old, 1, 10, 0, nullptr), 0);
    EXPECT_TRUE(keptOld());
}

}  // namespace
