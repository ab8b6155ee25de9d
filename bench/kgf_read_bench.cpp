// Scenes of many graphics objects, made the way readers make them: a KGF file of n named spheres
// read by the KGF reader (each sphere a graphics object of its own under the reader's "Top",
// with a field, found by its name in the reader's name list), and n graphics objects attached
// to one parent group in one operation. Each must cost about n: the notifications that the new
// objects make due were picked one by one from all of them (a KGF file of 30,000 spheres took
// 860 s), the parent's child list grew by one entry at a time, and the name list was searched
// from its start for every name. Complexity reports the fitted order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/gd/gd.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gd/scene/gd_object.h"
#include "src/georead/geo_records.h"
#include "src/readers/kt_readers_register.h"

namespace {

// A fresh object manager with the scene and reader definitions and their methods → false on a
// failure.
bool kgf_object_manager() {
    OMtest_reset();
    const auto& funcs = KTreaders_named_funcs();
    return OMadd_named_funcs(funcs.data(), static_cast<int>(funcs.size())) == 1 &&
           GDobject_register_funcs() == 1 && KTgeoread_register() == 1 &&
           kt_bench::load_object_definitions({"gd.v", "gd_palette.v", "templ.v", "templ_scene.v",
                                              "templ_readers.v", "templ_scene_readers.v"});
}

void BM_KgfNamedSpheres(benchmark::State& state) {
    const int64_t n = state.range(0);
    kt_bench::ScratchFolder scratch("kt_kgf_bench");
    const std::string path = scratch.dir.empty() ? "" : scratch.file("spheres.kgf");
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!f) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::fprintf(f, "# Keltrova Geom Version: 2.1\n");
    for (int64_t i = 0; i < n; ++i)
        std::fprintf(f, "sphere s%lld vertex 1 %lld %lld 0 0.4\n", static_cast<long long>(i),
                     static_cast<long long>(i % 100), static_cast<long long>(i / 100));
    if (!kt_bench::close_synced(f)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const std::string text = "Keltrova.KTkgfReader r { module = \"builtin\"; data_type = \"kgf\"; "
                             "filename = \"" + path + "\"; };";
    int64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = kgf_object_manager();
        state.ResumeTiming();
        if (!ready || OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) {
            state.SkipWithError("the reader was not made");
            break;
        }
        OMrun_pending_notifies();
        state.PauseTiming();
        const OMobj_id top = OMfind_str_subobj(OMfind_str_subobj(OMinst_obj, "r", 0), "Top", 0);
        int objects = 0;
        OMget_array_size(OMfind_str_subobj(top, "objects", 0), &objects);
        made = objects;
        OMtest_reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(made);
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KgfNamedSpheres)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// n graphics objects made under one parent object and attached to it, in one operation.
void BM_GroupChildren(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = kgf_object_manager() &&
                           OMparse_buffer(OMinst_obj, "GDM.DefaultObject group;", 0) == 1;
        const OMobj_id group = OMfind_str_subobj(OMinst_obj, "group", 0);
        state.ResumeTiming();
        if (!ready || OMis_null_obj(group)) {
            state.SkipWithError("the group was not made");
            break;
        }
        OMbegin_op();
        for (int64_t i = 0; i < n; ++i) {
            const std::string name = "child" + std::to_string(i);
            const OMobj_id child = GDcreate_instance(group, "GDM.DefaultObject", name.c_str());
            if (OMis_null_obj(child) || GDobject_attach_object(group, child, 1) != 1) {
                state.SkipWithError("a child was not attached");
                break;
            }
        }
        OMend_op();
        OMrun_pending_notifies();
        state.PauseTiming();
        OMtest_reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GroupChildren)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
