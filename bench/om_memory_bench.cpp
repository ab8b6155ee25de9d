// Memory of objects and types, and the peak of the program started with nothing to do.
//
// - Types using other types: N types, each holding one graphics object (GDM.DefaultObject) as it
//   is, or with one connection of its own set (as the method modules' types do). The heap each
//   type holds and the time to declare it.
// - Objects: N objects of one type, children of one group: a plain object (a group of four
//   values) from 10^3 to 10^6 and a graphics object from 10^3 to 10^4 (10^5 and more need
//   gigabytes). The heap each object holds and the time to make it.
// - The empty run: the program started headless with an empty command, its peak resident
//   memory in MiB (the figure to hold under 60 MB), median of the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/om/om.h"
#include "platform/v/v.h"

extern char** environ;

namespace {

size_t heap_now() {
    return mallinfo2().uordblks;
}

bool scene_definitions() {
    static const bool ok = [] {
        OMtest_reset();
        return kt_bench::load_object_definitions(
            {"Keltrova.v", "gd.v", "gd_palette.v", "templ.v", "templ_scene.v"});
    }();
    return ok;
}

void remove_made(const std::vector<OMobj_id>& made) {
    for (size_t i = made.size(); i-- > 0;) OMuser_destroy_obj(made[i]);
}

void per_item(benchmark::State& state, int64_t n, int64_t heap) {
    state.counters["items"] = static_cast<double>(n);
    state.counters["heap_bytes_per_item"] = static_cast<double>(heap) / static_cast<double>(n);
    state.counters["time_per_item"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg 0: types; arg 1: 0 the graphics object as it is, 1 with a connection of the type's own.
void BM_TypesUsingAType(benchmark::State& state) {
    const int64_t n = state.range(0);
    const bool own = state.range(1) == 1;
    if (!scene_definitions()) {
        state.SkipWithError("the object definitions did not load");
        return;
    }
    std::vector<std::string> texts;
    for (int64_t i = 0; i < n; ++i)
        texts.push_back("group MemType" + std::to_string(i) + " { group in; GDM.DefaultObject obj" +
                        (own ? " { input => <-.in; }" : "") + "; };");
    int64_t heap = 0;
    for (auto _ : state) {
        std::vector<OMobj_id> made;
        made.reserve(static_cast<size_t>(n));
        const size_t before = heap_now();
        for (const std::string& t : texts) {
            if (OMparse_buffer(OMtempl_obj, t.c_str(), 0) != 1) {
                state.SkipWithError("a type did not load");
                return;
            }
        }
        state.PauseTiming();
        heap = static_cast<int64_t>(heap_now() - before);
        for (int64_t i = 0; i < n; ++i)
            made.push_back(OMfind_str_subobj(OMtempl_obj, ("MemType" + std::to_string(i)).c_str(), 0));
        remove_made(made);
        state.ResumeTiming();
    }
    per_item(state, n, heap);
}
BENCHMARK(BM_TypesUsingAType)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arg 0: objects; arg 1: 0 a plain object, 1 a graphics object.
void BM_ObjectsOfAType(benchmark::State& state) {
    const int64_t n = state.range(0);
    const bool graphics = state.range(1) == 1;
    if (!scene_definitions() ||
        OMparse_buffer(OMtempl_obj, "group MemPlain { int a = 1; float b = 2; string c = \"x\"; "
                                    "double d[3] = {1, 2, 3}; };",
                       0) != 1) {
        state.SkipWithError("the object definitions did not load");
        return;
    }
    const char* type = graphics ? "GDM.DefaultObject" : "MemPlain";
    int64_t heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OMobj_id holder = OMnull_obj;
        OMparse_buffer(OMinst_obj, "group mem_holder;", 0);
        holder = OMfind_str_subobj(OMinst_obj, "mem_holder", 0);
        state.ResumeTiming();
        const size_t before = heap_now();
        for (int64_t i = 0; i < n; ++i) {
            const std::string name = "o" + std::to_string(i);
            if (OMis_null_obj(OMcreate_obj_from_path(type, name.c_str(), holder))) {
                state.SkipWithError("an object was not made");
                return;
            }
        }
        state.PauseTiming();
        heap = static_cast<int64_t>(heap_now() - before);
        OMuser_destroy_obj(holder);
        state.ResumeTiming();
    }
    per_item(state, n, heap);
}
BENCHMARK(BM_ObjectsOfAType)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Peak resident memory of one run of a program, in KiB; negative when it failed. GNU time
// starts it and tells: the rusage of a child spawned here would start from this process's own
// peak.
long peak_of(const std::vector<std::string>& args) {
    const std::string told = "/tmp/kt_bench_peak_" + std::to_string(getpid());
    std::vector<std::string> a = {"/usr/bin/time", "-f", "%M", "-o", told};
    a.insert(a.end(), args.begin(), args.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
    std::ifstream in(told);
    long kib = -1;
    in >> kib;
    std::remove(told.c_str());
    return in ? kib : -1;
}

void BM_EmptyRunPeak(benchmark::State& state) {
    const std::string program = kt_bench::build_tree() + "/bin/keltrova";
    std::vector<long> peaks;
    for (auto _ : state) {
        const long kib = peak_of({program, "-offscreen", "-vcom", ""});
        if (kib < 0) {
            state.SkipWithError("the program did not run");
            return;
        }
        peaks.push_back(kib);
    }
    std::sort(peaks.begin(), peaks.end());
    state.counters["peak_MiB"] = static_cast<double>(peaks[peaks.size() / 2]) / 1024.0;
}
BENCHMARK(BM_EmptyRunPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
