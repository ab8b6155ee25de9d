// Notification: the cost of one change that wakes one method, and of a bracket around many
// changes (each watching method must run once, whatever the number of changes).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/om/om.h"
#include "platform/v/v.h"

namespace {

int g_runs = 0;

int count_run(OMobj_id, int, int) {
    ++g_runs;
    return 1;
}

void setup(int modules) {
    OMtest_reset();
    OMadd_named_func(&count_run, "bench_count_run");
    OMparse_buffer(OMtempl_obj,
                   "group M { int in; int out; omethod upd(.in) = \"bench_count_run\"; };", 0);
    std::string text = "int src = 0;";
    for (int i = 0; i < modules; ++i)
        text += " M m" + std::to_string(i) + " { in => <-.src; };";
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
}

// One value change, one watching method (among many unrelated objects).
void BM_ChangeWakesOneMethod(benchmark::State& state) {
    setup(1);
    std::string filler = "group filler {";
    for (int i = 0; i < state.range(0); ++i)
        filler += " int f" + std::to_string(i) + ";";
    filler += " };";
    OMparse_buffer(OMinst_obj, filler.c_str(), 0);
    OMobj_id src = OMfind_str_subobj(OMinst_obj, "src", 0);
    g_runs = 0;
    int v = 0;
    for (auto _ : state)
        OMset_int_val(src, ++v);
    if (g_runs != static_cast<int>(state.iterations()))
        state.SkipWithError("the method did not run once per change");
    OMtest_reset();
}
BENCHMARK(BM_ChangeWakesOneMethod)->Arg(10)->Arg(10000);

// A bracket around many changes of values that several modules watch: each runs once.
void BM_BracketAroundManyChanges(benchmark::State& state) {
    const int modules = 10;
    setup(modules);
    OMobj_id src = OMfind_str_subobj(OMinst_obj, "src", 0);
    const int64_t changes = state.range(0);
    for (auto _ : state) {
        g_runs = 0;
        OMpush_ctx(OMinst_obj, 0, 0, 0);
        for (int64_t i = 0; i < changes; ++i)
            OMset_int_val(src, static_cast<int>(i));
        OMpop_ctx(OMinst_obj);
        if (g_runs != modules)
            state.SkipWithError("a watching method did not run exactly once");
    }
    state.SetItemsProcessed(state.iterations() * changes);
    OMtest_reset();
}
BENCHMARK(BM_BracketAroundManyChanges)->Arg(100000);

}  // namespace

namespace {

int g_grow_runs = 0;

int grow_run(OMobj_id mod, int, int) {
    ++g_grow_runs;
    // A module whose output is emptied and made again on every run (as field outputs are).
    OMobj_id out = OMfind_subobj(mod, OMstr_to_name("out"), 0);
    OMobj_id old = OMfind_subobj(out, OMstr_to_name("cells"), 0);
    if (!OMis_null_obj(old))
        OMuser_destroy_obj(old);
    OMcreate_obj_from_path("int", "cells", out);
    return 1;
}

// One change through a chain of ten modules that each make their output again, in an application
// of many other objects and connections: the cost must not grow with the application.
void BM_ChainChangingStructure(benchmark::State& state) {
    OMtest_reset();
    OMadd_named_func(&grow_run, "bench_grow_run");
    OMparse_buffer(OMtempl_obj,
                   "group G { int in; group out; int done; omethod upd(.in) = \"bench_grow_run\"; };"
                   "group Filler { int a; int b => a; int c[4]; group g { int x; int y; }; };",
                   0);
    std::string text = "int src = 0; G g0 { in => <-.src; };";
    for (int i = 1; i < 10; ++i)
        text += " G g" + std::to_string(i) + " { in => <-.g" + std::to_string(i - 1) + ".out; };";
    for (int i = 0; i < state.range(0); ++i)
        text += " Filler f" + std::to_string(i) + ";";
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMobj_id src = OMfind_str_subobj(OMinst_obj, "src", 0);
    int v = 0;
    g_grow_runs = 0;
    for (auto _ : state)
        OMset_int_val(src, ++v);
    if (g_grow_runs != 10 * static_cast<int>(state.iterations()))
        state.SkipWithError("the chain did not run each module once per change");
    OMtest_reset();
}
BENCHMARK(BM_ChainChangingStructure)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
