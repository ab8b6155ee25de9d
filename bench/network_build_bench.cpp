// Opening the 256^3 float volume of the pipeline benchmark as a user opens a data file: the
// controller's file name set, the file typed and probed, the network built for its data type
// (the previous one cleared, the viewer, the reader named after the file, the data set's macro
// with its method modules and switch object) and the volume read; against the same network
// written by hand in V text and parsed, also replacing the previous one. "ratio" is the
// builder's median over the hand-written text's (the goal: 1.1 or less).
//
// Both networks are the program's own: its object definitions and every entry point registered
// as at start-up, headless, with the real viewer and method modules, so that each round pays for
// the same viewer and the same first method. The hand-written network names the modules the
// builder chose. Both loops alternate between two names of the volume, so that every build
// reads the file. Run from a Release build; the definitions come from $KT_SOURCE_V or the source
// tree's v/.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/file/paths.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/registration.h"

// Named, since the benchmarks are compiled in batches and the scratch names are common.
namespace network_build_bench {
namespace {

constexpr int kSide = 256;

struct Scratch : kt_bench::ScratchFolder {
    std::string volume[2];
    bool ok = false;

    Scratch() : ScratchFolder("kt_network") {
        if (dir.empty()) return;
        volume[0] = file("volume.fld");
        volume[1] = file("volume_again.fld");
        ok = kt_bench::write_sphere_volume(volume[0], kSide) &&
             symlink(volume[0].c_str(), volume[1].c_str()) == 0;
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// The program's start-up, headless: the definitions of the source tree, every entry point, the
// controller and the application object.
bool world() {
    static const bool ready = [] {
        if (!scratch().ok) return false;
        setenv("KT_V_PATH", kt_bench::definitions_folder().c_str(), 1);
        if (KTstart_headless("kt_bench") != 1) return false;
        return OMparse_buffer(OMinst_obj,
                              "Keltrova.Keltrovacontroller Keltrovacontroller;"
                              "Keltrova.Keltrova Keltrova;",
                              0) == 1;
    }();
    return ready;
}

int64_t nodes_read(const std::string& reader) {
    OMobj_id out =
        OMfind_str_subobj(OMinst_obj, ("Keltrovacontroller." + reader + ".fld_in").c_str(), 0);
    OMobj_id field = OMnull_obj;
    int64_t n = 0;
    if (OMget_obj_val(out, &field) == 1 && !OMis_null_obj(field)) FLDget_nnodes(field, &n);
    return n;
}

std::string reader_of(int k) {
    return k == 0 ? "volume_fld" : "volume_again_fld";
}

double builder_once(int k) {
    const std::string text = "Keltrovacontroller.Params.params.read_data_file = " +
                             OMquote_string(scratch().volume[k].c_str()) + ";";
    const auto t0 = std::chrono::steady_clock::now();
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The method modules the builder put in a data set's macro (those with a "do"), by name.
std::vector<std::string> builder_methods(const std::string& reader) {
    std::vector<std::string> names;
    OMobj_id macro = OMfind_str_subobj(OMinst_obj, ("Keltrovacontroller." + reader).c_str(), 0);
    int n = 0;
    if (OMis_null_obj(macro) || OMget_num_subobjs(macro, &n) != 1) return names;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(macro, i, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
        if (OMis_null_obj(OMfind_subobj(sub, OMstr_to_name("do"), 0))) continue;
        OMobj_name name = 0;
        if (OMget_obj_name(sub, &name) == 1) names.emplace_back(OMname_to_str(name));
    }
    return names;
}

// The same network by hand, under names of its own so that the two networks live side by side:
// each way clears only what it made itself. The first method is switched on, as the builder does.
double by_hand_once(int k, bool first, const std::vector<std::string>& methods) {
    const std::string r = "hand_" + reader_of(k);
    std::string text;
    if (!first) text += "-Hand;\n-Keltrovacontroller.hand_" + reader_of(1 - k) + ";\n";
    text += "Keltrova.Keltrova Hand {\n"
            "Keltrova.KTviewer3D KTviewer { viewer_params { visible = 1; }; };\n"
            "Keltrova.KTfieldReader " + r + " { filename = " +
            OMquote_string(scratch().volume[k].c_str()) + "; }; };\n"
            "Keltrovacontroller { macro " + r + " {\n"
            "group &fld_in => Hand." + r + ".out;\n";
    for (const std::string& m : methods)
        text += "Keltrova.field_cmdtools." + m + " " + m + ";\n";
    text += "}; };\n";
    if (!methods.empty()) text += "Keltrovacontroller." + r + "." + methods[0] + ".do = 1;\n";
    const auto t0 = std::chrono::steady_clock::now();
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The two ways interleaved in one loop, so that both meet the same machine load.
void BM_Network_OpenVolume(benchmark::State& state) {
    if (!world()) {
        state.SkipWithError("the definitions, the volume or the registration failed");
        return;
    }
    const int64_t all = int64_t{kSide} * kSide * kSide;
    std::vector<double> builder, hand;
    std::vector<std::string> methods;
    int k = 0;
    bool first = true;
    for (auto _ : state) {
        builder.push_back(builder_once(k));
        if (first) methods = builder_methods(reader_of(k));
        if (methods.empty()) {
            state.SkipWithError("the builder made no method modules");
            return;
        }
        hand.push_back(by_hand_once(k, first, methods));
        if (nodes_read(reader_of(k)) != all || nodes_read("hand_" + reader_of(k)) != all) {
            state.SkipWithError("a network did not read the volume");
            return;
        }
        first = false;
        k = 1 - k;
    }
    const double b = kt_bench::median(builder), h = kt_bench::median(hand);
    state.counters["builder_ms"] = b;
    state.counters["by_hand_ms"] = h;
    state.counters["ratio"] = h > 0 ? b / h : 0;
    state.counters["methods"] = static_cast<double>(methods.size());
}
BENCHMARK(BM_Network_OpenVolume)->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace
}  // namespace network_build_bench
