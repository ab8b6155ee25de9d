// Capture and encoding of 100 frames of the key-frame isosurface example (examples/
// iso_keyframes.v) at 1024 x 768, one program run per stage, on the default renderer (OpenGL
// where a context can be made; XP_DEFAULT_RENDERER=SW asks for the software one):
//
//   setup    the scene read and the keys recorded, no frame played
//   draw     + the 100 times played: each draws the view once
//   capture  + the image capture module reading every picture back into memory
//   encode   + the pictures written as an MPEG-1 movie
//
// Counters: the median wall time of each stage ("<stage>_ms"), the frames per second of the
// whole job after setup ("fps": 100 frames over encode - setup), and the shares of that time
// spent drawing, reading back and encoding ("draw_share", "readback_share", "encode_share",
// from the differences of the stages), and the frames per second of drawing alone
// ("draw_fps": 100 frames over draw - setup), the floor that capture and encoding add to. The program is bin/keltrova beside this benchmark's
// folder, or $KT_KELTROVA. The movie goes to a folder under $TMPDIR, removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

constexpr int kCaptureFrames = 100;

std::string capture_source(const char* rel) {
    std::ifstream in(std::string(KT_BENCH_SOURCE_V) + "/../" + rel);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The example up to its played times, at 1024 x 768, its data named by full path.
std::string capture_scene() {
    std::string v = capture_source("examples/iso_keyframes.v");
    const size_t cut = v.find("// Every render of the view becomes a picture.");
    if (cut == std::string::npos) return "";
    v.resize(cut);
    const std::string data = std::string(KT_BENCH_SOURCE_V) + "/../examples/data/pulse.fld";
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"\"examples/data/pulse.fld\"", "\"" + data + "\""},
          {"width = 640;", "width = 1024;"}, {"height = 480;", "height = 768;"},
          {"key_filename = \"iso_keyframes.key\";", ""}, {"keys.save_keys = 1;", ""},
          {"keys.load_keys = 1;", ""}})
        if (const size_t at = v.find(from); at != std::string::npos) v.replace(at, from.size(), to);
    return v;
}

double capture_run_ms(const std::string& program, const std::string& text) {
    std::vector<std::string> a = {program, "-offscreen", "-vcom", text};
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CaptureMovie_Program(benchmark::State& state) {
    const char* env = std::getenv("KT_KELTROVA");
    const std::string program = env && *env ? env : kt_bench::build_tree() + "/bin/keltrova";
    if (access(program.c_str(), X_OK) != 0) return state.SkipWithError(("no program at " + program).c_str());
    const std::string scene = capture_scene();
    if (scene.empty()) return state.SkipWithError("examples/iso_keyframes.v is not as expected");
    kt_bench::ScratchFolder scratch("kt_capture");
    if (scratch.dir.empty()) return state.SkipWithError("no scratch folder under $TMPDIR");
    const std::string movie = scratch.file("capture.mpg");

    std::string play;
    for (int i = 0; i < kCaptureFrames; ++i)
        play += "keys.cur_time = " + std::to_string(59.0 * i / (kCaptureFrames - 1)) + ";\n";
    const std::string capture = "ANIM.ImageCap capture { LGDView => <-.view; LMode = 1; LCaptureMode = 1; };\n";
    const std::string encode = "capture.LMovieMode = 1;\ncapture.LAnimOutFile = \"" + movie +
                               "\";\ncapture.LGenMovie = 1;\n";
    const std::vector<std::pair<const char*, std::string>> stages = {
        {"setup", scene},
        {"draw", scene + play},
        {"capture", scene + capture + play},
        {"encode", scene + capture + play + encode},
    };
    std::vector<std::vector<double>> ms(stages.size());
    for (auto _ : state) {
        for (size_t s = 0; s < stages.size(); ++s) {
            const double t = capture_run_ms(program, stages[s].second);
            if (t < 0) return state.SkipWithError((std::string(stages[s].first) + " run failed").c_str());
            ms[s].push_back(t);
            if (s + 1 == stages.size()) {
                // The encoding stage counts only when it wrote the movie.
                if (kt_bench::file_size(movie) <= 0) return state.SkipWithError("no movie was written");
                std::remove(movie.c_str());
            }
        }
    }
    std::vector<double> med;
    for (size_t s = 0; s < stages.size(); ++s) {
        med.push_back(kt_bench::median(ms[s]));
        state.counters[std::string(stages[s].first) + "_ms"] = med.back();
    }
    const double job = med[3] - med[0];
    if (job > 0) {
        state.counters["fps"] = kCaptureFrames / (job / 1000.0);
        state.counters["draw_share"] = (med[1] - med[0]) / job;
        state.counters["readback_share"] = (med[2] - med[1]) / job;
        state.counters["encode_share"] = (med[3] - med[2]) / job;
    }
    if (med[1] > med[0]) state.counters["draw_fps"] = kCaptureFrames / ((med[1] - med[0]) / 1000.0);
    std::remove(movie.c_str());
}
BENCHMARK(BM_CaptureMovie_Program)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
