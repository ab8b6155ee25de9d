// A view transform sent from a multi-view master to a running headless slave: from the start of
// the client program until the slave has applied the transform and redrawn its view (the
// client ends only once the slave answers, which it does after the redraw). Against it the
// floor: the client program started and ended with nothing to send, and the same client with
// a V command that changes nothing (start, connection and answer, no redraw).
//
// The slave is the build tree's bin/keltrova with examples/data/pulse.fld, started once.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/os/process.h"

namespace {

struct MvBenchSlave {
    std::string folder;
    std::string server;
    std::string xfm[2];
    std::string client;
    kt::os::Process process;
    bool ready = false;

    MvBenchSlave() {
        char pattern[] = "/tmp/kt-bench-mv-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder = pattern;
        server = folder + "/slave.dat";
        client = kt_bench::build_tree() + "/bin/ktclient";
        const std::string data =
            std::filesystem::path(kt_bench::definitions_folder()).parent_path().string() +
            "/examples/data/pulse.fld";
        // Two transforms in turn, so that every send changes the view.
        const char* mats[2] = {"1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n",
                               "0 1 0 0 \n-1 0 0 0 \n0 0 1 0 \n0 0 0 1 \n"};
        for (int i = 0; i < 2; ++i) {
            xfm[i] = folder + "/view" + std::to_string(i) + ".xfm";
            FILE* f = std::fopen(xfm[i].c_str(), "w");
            if (!f) return;
            std::fprintf(f, "# Keltrova Xfrom:1.00\n%s0 0 0\n0 0 0\n", mats[i]);
            kt_bench::close_synced(f);
        }
        kt::os::ProcessOptions options;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("TMPDIR=" + folder);
        env.push_back("KT_REGISTRY_DIR=" + folder + "/registry");
        options.environment = env;
        options.stdoutFile = folder + "/slave.out";
        options.stderrFile = folder + "/slave.err";
        process = kt::os::Process::start({kt_bench::build_tree() + "/bin/keltrova", "-offscreen",
                                          data, "-kt_slave", "-server", server},
                                         options);
        // The first request waits for the slave's start-up.
        ready = process.started() &&
                kt::os::runAndWait({client, "-xfm", xfm[1], "-client", server}) == 0;
    }
    ~MvBenchSlave() {
        if (process.started()) {
            kt::os::runAndWait({client, "-exit", "-client", server});
            if (process.wait(10000) == kt::os::ProcessState::Running) process.terminate(100);
        }
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

MvBenchSlave& mv_bench_slave() {
    static MvBenchSlave slave;
    return slave;
}

void BM_MultiviewTransformToRedrawnSlave(benchmark::State& state) {
    MvBenchSlave& s = mv_bench_slave();
    if (!s.ready) {
        state.SkipWithError("the slave did not start");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        if (kt::os::runAndWait({s.client, "-xfm", s.xfm[i ^= 1], "-client", s.server}) != 0) {
            state.SkipWithError("the send failed");
            return;
        }
    }
}
BENCHMARK(BM_MultiviewTransformToRedrawnSlave)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the same client, a V command that changes nothing.
void BM_MultiviewFloorEmptyCommand(benchmark::State& state) {
    MvBenchSlave& s = mv_bench_slave();
    if (!s.ready) {
        state.SkipWithError("the slave did not start");
        return;
    }
    for (auto _ : state) {
        if (kt::os::runAndWait({s.client, "-client", s.server, "-v_command", "// nothing\n"}) !=
            0) {
            state.SkipWithError("the send failed");
            return;
        }
    }
}
BENCHMARK(BM_MultiviewFloorEmptyCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the client program started and ended, nothing sent.
void BM_MultiviewFloorClientStart(benchmark::State& state) {
    const std::string client = kt_bench::build_tree() + "/bin/ktclient";
    kt::os::ProcessOptions quiet;
    quiet.stderrFile = "/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(kt::os::runAndWait({client}, quiet));
}
BENCHMARK(BM_MultiviewFloorClientStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
