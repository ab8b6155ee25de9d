// Saving and loading a session of data sets with five method modules each. The floor of the
// load is the V reader on the same text: the load adds the header, the check that the whole
// text reads, the clearing of the old session and the method modules' rebuild.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/app_methods.h"
#include "src/app/appl_file.h"

namespace {

// The controller with its file objects, and n data sets, each a reader in the application
// object and a group of five method modules with parameters in the controller.
bool make_session(int n) {
    OMtest_reset();
    OMclear_named_funcs();
    if (KTappl_file_register() != 1 || KTnetwork_register() != 1) return false;
    if (!kt_bench::load_object_definitions({"Keltrova.v", "Keltrova_appl.v"})) return false;
    std::string text =
        "Keltrova.Keltrovacontroller Keltrovacontroller { Params {\n"
        "   params { double method_bit = 31; };\n"
        "   group data { string appl_name = \"Keltrova\"; string list[]; "
        "string ktconfig[]; string list_alias[]; int empty; int done; int saved; "
        "int err_no; };\n};\n";
    std::string readers = "group Keltrova {\n";
    std::string names = "{", codes = "{";
    static const char* const methods[] = {"FLDIsosurf", "FLDBounds3D", "FLDContour3D", "FLDExtface",
                                          "FLDVolren"};
    for (int i = 0; i < n; ++i) {
        const std::string name = "data" + std::to_string(i);
        readers += "   group " + name +
                   " { group out { int nnodes = 8; }; group Params { "
                   "string filename = \"/data/" +
                   name + ".fld\"; int downsize = 1; }; };\n";
        text += "macro " + name + " {\n   group &fld_in => Keltrova." + name + ".out;\n";
        for (const char* m : methods)
            text += std::string("   macro ") + m +
                    " { int do = 1; group &fld_in => <-.fld_in; "
                    "group Params { float level = 0.5; int colour = 3; string label = \"" +
                    m +
                    "\"; float range[2] = {0, 1}; }; group DataObject { int visible => <-.do; "
                    "float opacity = 1; }; };\n";
        text += "};\n";
        names += (i ? ", \"" : "\"") + name + "\"";
        codes += i ? ", \"1\"" : "\"1\"";
    }
    text += "};\n";
    readers +=
        "   group KTviewer { group viewer_params { int auto_norm = 1; int x = 0; }; };\n};\n";
    text += readers;
    text += "Keltrovacontroller.Params.data.list = " + names + "};\n";
    text += "Keltrovacontroller.Params.data.list_alias = " + names + "};\n";
    text += "Keltrovacontroller.Params.data.ktconfig = " + codes + "};\n";
    return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
}

OMobj_id find(const char* path) {
    return OMfind_str_subobj(OMinst_obj, path, 1);
}

void BM_ApplSave(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kt_bench::ScratchFolder scratch("appl_save");
    if (!make_session(n)) {
        state.SkipWithError("the session could not be made");
        return;
    }
    const std::string path = scratch.file("s.v");
    OMobj_id save = find("Keltrovacontroller.Params.save_appl");
    OMset_name_str_val(save, OMstr_to_name("filename"), path.c_str());
    for (auto _ : state) KTsave_appl_update(save, 0, 0);
    state.counters["data_sets"] = n;
    state.counters["bytes"] = static_cast<double>(kt_bench::file_size(path));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ApplSave)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The whole load of a 20-data-set session, the old session cleared at each round.
void BM_ApplLoad(benchmark::State& state) {
    kt_bench::ScratchFolder scratch("appl_load");
    if (!make_session(20)) {
        state.SkipWithError("the session could not be made");
        return;
    }
    const std::string path = scratch.file("s.v");
    OMobj_id save = find("Keltrovacontroller.Params.save_appl");
    OMset_name_str_val(save, OMstr_to_name("filename"), path.c_str());
    KTsave_appl_update(save, 0, 0);
    OMobj_id load = find("Keltrovacontroller.Params.load_appl");
    OMset_name_str_val(load, OMstr_to_name("filename"), path.c_str());
    for (auto _ : state) {
        if (KTload_appl_update(load, 0, 0) != 1) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(kt_bench::file_size(path));
}
BENCHMARK(BM_ApplLoad)->Unit(benchmark::kMillisecond);

// The floor: the same file's text read by the V reader into a tree from which the objects it
// declares have been removed (as the load removes them), without the header's work.
void BM_ApplLoadFloorParse(benchmark::State& state) {
    kt_bench::ScratchFolder scratch("appl_floor");
    if (!make_session(20)) {
        state.SkipWithError("the session could not be made");
        return;
    }
    const std::string path = scratch.file("s.v");
    OMobj_id save = find("Keltrovacontroller.Params.save_appl");
    OMset_name_str_val(save, OMstr_to_name("filename"), path.c_str());
    KTsave_appl_update(save, 0, 0);
    for (auto _ : state) {
        OMuser_destroy_obj(find("Keltrova"));
        for (int i = 0; i < 20; ++i)
            OMuser_destroy_obj(find(("Keltrovacontroller.data" + std::to_string(i)).c_str()));
        if (OMopen_file(OMinst_obj, path.c_str(), 0) != 1) {
            state.SkipWithError("the text did not read");
            return;
        }
    }
}
BENCHMARK(BM_ApplLoadFloorParse)->Unit(benchmark::kMillisecond);

}  // namespace
