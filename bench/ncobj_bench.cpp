// netCDF object files: a tree of many groups, each with an array and a few scalars that differ
// from their classes, written as one file. Every variable is defined before any data is written,
// so the library lays the file out once however many variables there are.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/ncobj/nc_object.h"

namespace {

constexpr int kArrayValues = 4096;

// A root with `groups` sub-groups of one class, each holding kArrayValues floats and two values
// of its own.
OMobj_id make_tree(int groups) {
    OMtest_reset();
    std::string text = "library NCB { group Part { int id = 0; double scale = 1.0; }; };";
    if (OMparse_buffer(OMtempl_obj, text.c_str(), 0) != 1) return OMnull_obj;
    if (OMparse_buffer(OMinst_obj, "group tree;", 0) != 1) return OMnull_obj;
    const OMobj_id tree = OMfind_str_subobj(OMinst_obj, "tree", 0);
    std::vector<float> values(kArrayValues);
    for (int g = 0; g < groups; ++g) {
        const std::string name = "part" + std::to_string(g);
        const std::string decl = "NCB.Part " + name + " { id = " + std::to_string(g + 1) +
                                 "; scale = 2.5; float samples[" + std::to_string(kArrayValues) +
                                 "]; };";
        if (OMparse_buffer(tree, decl.c_str(), 0) != 1) return OMnull_obj;
        for (int i = 0; i < kArrayValues; ++i) values[static_cast<size_t>(i)] = float(g + i);
        const OMobj_id samples = OMfind_str_subobj(tree, (name + ".samples").c_str(), 0);
        if (OMset_array(samples, 4, values.data(), kArrayValues, OM_SET_ARRAY_COPY) != 1)
            return OMnull_obj;
    }
    return tree;
}

void BM_ObjectFileOfManyGroups(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    const OMobj_id tree = make_tree(groups);
    if (OMis_null_obj(tree)) return state.SkipWithError("cannot build the tree");
    const std::string file = "/tmp/kt_bench_" + std::to_string(getpid()) + "_tree.nc";
    for (auto _ : state)
        if (NCwrite_object_file(tree, file.c_str()) != 1)
            return state.SkipWithError("the file was not written");
    state.SetBytesProcessed(state.iterations() * int64_t{groups} * kArrayValues * 4);
    std::remove(file.c_str());
    OMtest_reset();
}
BENCHMARK(BM_ObjectFileOfManyGroups)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
