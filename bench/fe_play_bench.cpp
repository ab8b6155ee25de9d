// Stepping through 20 time steps of a 128^3 float field with the front end's time player,
// against the reference server (bin/ktfe_server beside this benchmark's folder, or
// $KT_FE_SERVER) on the loopback address: per step, the player asks for the next step, the
// sender sends the pipeline, the receiver takes the result from the event loop into the
// member not shown and switches at the end of the data, the shown object is pointed at the
// new field (what the front end's receive control does), the stale member is emptied and the
// view redraws. Against it, in the same run and interleaved step by step: the same step read
// from a local file by the program's field reader and drawn by the same kind of view.
//
// The program's own runtime, headless, with its definitions (from $KT_SOURCE_V or the source
// tree's v/) and the software renderer into an off-screen handle. Figures per step (medians):
// "fe_cpu_ms" the front end's own work (processor time of its thread: request, receive,
// switch, redraw), "fe_waiting_cpu_ms" what it spends while the server computes the step
// (left out of the own work: the server's time), "fe_wall_ms" the whole step in wall time (the
// server's work included), "local_cpu_ms" and "local_wall_ms" the read and draw; "ratio" is
// fe_cpu_ms over local_cpu_ms (the goal: 1.5 or less), "ratio_wall" the wall times'. Run it on
// its own (--benchmark_filter=FePlay): it starts the program's runtime in this process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/app/registration.h"
#include "src/fe/fe_play.h"
#include "src/fe/fe_wire.h"

namespace fe_play_bench {
namespace {

constexpr int kSide = 128;
constexpr int kSteps = 20;
constexpr int kPicture = 512;

struct Scratch : kt_bench::ScratchFolder {
    std::string volume[2];
    std::string ready;
    bool ok = false;

    Scratch() : ScratchFolder("kt_fe_play") {
        if (dir.empty()) return;
        volume[0] = file("step.fld");
        volume[1] = file("step_again.fld");
        ready = file("server.port");
        ok = kt_bench::write_sphere_volume(volume[0], kSide) &&
             symlink(volume[0].c_str(), volume[1].c_str()) == 0;
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

bool world() {
    static const bool ready = [] {
        if (!scratch().ok) return false;
        setenv("KT_V_PATH", kt_bench::definitions_folder().c_str(), 1);
        return KTstart_headless("kt_bench") == 1;
    }();
    return ready;
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reference server on a free port: its process id and the port, or -1.
pid_t start_server(const std::string& exe, int* port) {
    std::remove(scratch().ready.c_str());
    std::vector<std::string> args = {exe, "--field", scratch().volume[0], "--port", "0", "--ready", scratch().ready};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    for (int i = 0; i < 600; ++i) {
        std::ifstream in(scratch().ready);
        if (in >> *port) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string scene(int port) {
    const std::string view = "GDM.DefaultHandle %handle { width = " + std::to_string(kPicture) +
                             "; height = " + std::to_string(kPicture) +
                             "; };\n"
                             "GDM.DefaultCamera %camera { objects => {<-.%shown}; };\n"
                             "DefaultView %view { handle => <-.%handle; cameras => {<-.%camera}; };\n";
    auto named = [&](const std::string& prefix) {
        std::string out;
        for (size_t i = 0; i < view.size(); ++i) {
            if (view[i] == '%') {
                out += prefix;
                continue;
            }
            out += view[i];
        }
        return out;
    };
    return "Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " + std::to_string(port) +
           "; };\n"
           "Keltrova.FEKTsocket_send send { sd => <-.link.sd; xml_str = \"<vizxml/>\"; };\n"
           "Keltrova.FEKTreceive recv { sd => <-.link.sd; mode = 2; sampling_all = 1; interval = 1; };\n"
           "Keltrova.FEKTtime_step_ctrl player { time_flag = 1; step_min = 1; step_max = " +
           std::to_string(kSteps) + "; step_start = 1; step_end = " + std::to_string(kSteps) +
           "; time_filename_base = \"step%02d.fld\"; };\n"
           "DMAP.DefaultDatamap fe_colours { dataMin = 0; dataMax = 1; };\n"
           "GDM.DefaultObject fe_shown { dmap => <-.fe_colours; };\n" +
           named("fe_") +
           "Keltrova.KTfieldReader local { module = \"builtin\"; data_type = \"field\"; };\n"
           "DMAP.DefaultDatamap local_colours { dataMin = 0; dataMax = 1; };\n"
           "GDM.DefaultObject local_shown { input => <-.local.out; dmap => <-.local_colours; };\n" +
           named("local_") + "link.open_sw = 1;\nrecv.event_ctrl = 1;\n";
}

OMobj_id find(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }

// What a step of the front end costs: its own work (processor time of the main thread), the
// processor time it spends polling while the server computes, and the wall time of the step.
struct StepTimes {
    double own = 0, waiting = 0, wall = 0;
};

// One step of the front end: the player's request, the result received and shown. The waits
// for the server's next bytes are the server's time, not the front end's work: the event loop
// runs when the socket has something to read, and the waits are counted apart ("waiting").
bool front_end_step(int k, int64_t* nodes, StepTimes* t) {
    const double w0 = wall_ms();
    double c0 = cpu_ms();
    const kt::om::Params player(find("player")), send(find("send")), recv(find("recv"));
    recv.set("receive_update", 0);
    if (k == 1)
        player.set("step_run", 1);
    else
        player.set("receive_ctrl_update", k);
    OMrun_pending_notifies();
    // The front-end network sends the pipeline when the player asks for a step.
    if (player.get<int>("execute", 0) != 1) return false;
    player.set("execute", 0);
    send.set("send_xml", k);
    OMrun_pending_notifies();
    t->own = cpu_ms() - c0;
    pollfd answer{kt::om::Params(find("link")).get<int>("sd", 0), POLLIN, 0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recv.get<int>("receive_update", 0) != 1) {
        if (recv.get<int>("socket_close", 0) == 1 || std::chrono::steady_clock::now() > give_up) return false;
        // Until the server has sent something more there is nothing to do.
        c0 = cpu_ms();
        const int ready = poll(&answer, 1, 1);
        t->waiting += cpu_ms() - c0;
        if (ready != 1) continue;
        c0 = cpu_ms();
        EVrun_once(0);
        t->own += cpu_ms() - c0;
    }
    c0 = cpu_ms();
    // The receive control's part: the shown object takes the member just filled, and the one
    // no longer shown is emptied.
    OMobj_id field = OMnull_obj;
    if (OMget_array_val(find("recv.outSample"), 0, &field, OM_GET_ARRAY_RD) != 1) return false;
    OMset_obj_ref(find("fe_shown.input"), field, 0);
    recv.set("delete_stale", k);
    OMrun_pending_notifies();
    t->own += cpu_ms() - c0;
    t->wall = wall_ms() - w0;
    return FLDget_nnodes(field, nodes) == 1;
}

bool local_step(int k, int64_t* nodes) {
    OMset_str_val(find("local.filename"), scratch().volume[k % 2].c_str());
    OMrun_pending_notifies();
    OMobj_id field = OMnull_obj;
    return OMget_obj_val(find("local.out"), &field) == 1 && FLDget_nnodes(field, nodes) == 1;
}

void BM_FePlay_TimeSteps128(benchmark::State& state) {
    if (!world()) return state.SkipWithError("the program's runtime did not start");
    const char* env = std::getenv("KT_FE_SERVER");
    const std::string exe = env && *env ? env : kt_bench::build_tree() + "/bin/ktfe_server";
    if (access(exe.c_str(), X_OK) != 0) return state.SkipWithError(("no server at " + exe).c_str());
    const int old_pause = kt::fe::set_step_pause_ms(0);  // the player's pause is no work
    std::vector<double> fe_cpu, fe_waiting, fe_wall, local_cpu, local_wall;
    std::string error;
    for (auto _ : state) {
        int port = 0;
        const pid_t server = start_server(exe, &port);
        if (server < 0) {
            error = "the server did not start";
            break;
        }
        OMparse_buffer(OMinst_obj, scene(port).c_str(), 0);
        OMrun_pending_notifies();
        if (kt::om::Params(find("recv")).get<int>("event_loop", 0) != 1) error = "the front end did not connect";
        double iteration_ms = 0;
        for (int k = 1; k <= kSteps && error.empty(); ++k) {
            int64_t fe_nodes = 0, local_nodes = 0;
            StepTimes t;
            if (!front_end_step(k, &fe_nodes, &t)) error = "step " + std::to_string(k) + " was not received";
            fe_cpu.push_back(t.own);
            fe_waiting.push_back(t.waiting);
            fe_wall.push_back(t.wall);
            iteration_ms += t.wall;
            const double c0 = cpu_ms(), w0 = wall_ms();
            if (!local_step(k, &local_nodes)) error = "step " + std::to_string(k) + " was not read";
            local_cpu.push_back(cpu_ms() - c0);
            local_wall.push_back(wall_ms() - w0);
            if (error.empty() && (fe_nodes != int64_t{kSide} * kSide * kSide || local_nodes != fe_nodes))
                error = "the step has " + std::to_string(fe_nodes) + " nodes received, " +
                        std::to_string(local_nodes) + " read";
        }
        if (kt::om::Params(find("player")).get<int>("step_run_status", -1) != 0 && error.empty())
            error = "the player did not end its run";
        kt::om::Params(find("send")).set("send_exit", 1);
        OMrun_pending_notifies();
        OMparse_buffer(OMinst_obj,
                       "-fe_view; -fe_camera; -fe_handle; -fe_shown; -local_view; -local_camera; -local_handle; "
                       "-local_shown; -local_colours; -fe_colours; -local; -player; -recv; -send; -link;",
                       0);
        OMrun_pending_notifies();
        // The server ends when told to exit; one that does not is ended.
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(server, nullptr, WNOHANG) == server;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        state.SetIterationTime(iteration_ms / 1000);
    }
    kt::fe::set_step_pause_ms(old_pause);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    state.counters["fe_cpu_ms"] = kt_bench::median(fe_cpu);
    state.counters["fe_waiting_cpu_ms"] = kt_bench::median(fe_waiting);
    state.counters["fe_wall_ms"] = kt_bench::median(fe_wall);
    state.counters["local_cpu_ms"] = kt_bench::median(local_cpu);
    state.counters["local_wall_ms"] = kt_bench::median(local_wall);
    state.counters["ratio"] = kt_bench::median(fe_cpu) / kt_bench::median(local_cpu);
    state.counters["ratio_wall"] = kt_bench::median(fe_wall) / kt_bench::median(local_wall);
}
BENCHMARK(BM_FePlay_TimeSteps128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace fe_play_bench
