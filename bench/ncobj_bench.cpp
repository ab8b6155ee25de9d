// netCDF object files: a tree of many groups, each with an array and a few scalars that differ
// from their classes, written as one file. Every variable is defined before any data is written,
// so the library lays the file out once however many variables there are.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr.h"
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


// One array of ten million floats, the size of a large field's data, written as an object file
// and read back; beside them the same bytes written and read as a plain file, for comparison.
constexpr int64_t kBigValues = 10'000'000;

OMobj_id make_big_tree() {
    OMtest_reset();
    if (OMparse_buffer(OMinst_obj, "group big { float values[10000000]; };", 0) != 1)
        return OMnull_obj;
    const OMobj_id values = OMfind_str_subobj(OMinst_obj, "big.values", 0);
    float* p = nullptr;
    int64_t n = 0;
    if (OMget_array_sz_n(values, 4, &p, &n, OM_GET_ARRAY_WR) != 1 || n != kBigValues)
        return OMnull_obj;
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<float>(i) * 0.5f;
    ARRfree(p);
    return OMfind_str_subobj(OMinst_obj, "big", 0);
}

std::string bench_file(const char* what) {
    return "/tmp/kt_bench_" + std::to_string(getpid()) + "_" + what;
}

void BM_ObjectFileWriteOfTenMillionFloats(benchmark::State& state) {
    const OMobj_id tree = make_big_tree();
    if (OMis_null_obj(tree)) return state.SkipWithError("cannot build the tree");
    const std::string file = bench_file("big_write.nc");
    for (auto _ : state)
        if (NCwrite_object_file(tree, file.c_str()) != 1)
            return state.SkipWithError("the file was not written");
    state.SetBytesProcessed(state.iterations() * kBigValues * 4);
    std::remove(file.c_str());
    OMtest_reset();
}
BENCHMARK(BM_ObjectFileWriteOfTenMillionFloats)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjectFileReadOfTenMillionFloats(benchmark::State& state) {
    const OMobj_id tree = make_big_tree();
    if (OMis_null_obj(tree)) return state.SkipWithError("cannot build the tree");
    const std::string file = bench_file("big_read.nc");
    if (NCwrite_object_file(tree, file.c_str()) != 1)
        return state.SkipWithError("the file was not written");
    OMuser_destroy_obj(tree);
    if (OMparse_buffer(OMinst_obj, "group reader { group &out; };", 0) != 1)
        return state.SkipWithError("no reader object");
    const OMobj_id reader = OMfind_str_subobj(OMinst_obj, "reader", 0);
    for (auto _ : state) {
        if (NCread_object(reader, file.c_str()) < 1)
            return state.SkipWithError("the file was not read");
        int64_t n = 0;
        OMget_array_size_n(OMfind_str_subobj(reader, "net_cdf_out.values", 0), &n);
        if (n != kBigValues) return state.SkipWithError("the values did not all come back");
    }
    state.SetBytesProcessed(state.iterations() * kBigValues * 4);
    std::remove(file.c_str());
    OMtest_reset();
}
BENCHMARK(BM_ObjectFileReadOfTenMillionFloats)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 40 MB written with stdio, flushed to the disc as the object file is, and read back
// into memory of the size of the array.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    std::vector<float> values(kBigValues);
    for (int64_t i = 0; i < kBigValues; ++i) values[static_cast<size_t>(i)] = float(i) * 0.5f;
    const std::string file = bench_file("plain.bin");
    for (auto _ : state) {
        FILE* fp = std::fopen(file.c_str(), "wb");
        if (!fp) return state.SkipWithError("cannot open");
        const size_t n = std::fwrite(values.data(), 4, values.size(), fp);
        std::fflush(fp);
        fsync(fileno(fp));
        std::fclose(fp);
        if (n != values.size()) return state.SkipWithError("short write");
    }
    state.SetBytesProcessed(state.iterations() * kBigValues * 4);
    std::remove(file.c_str());
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
    const std::string file = bench_file("plain_read.bin");
    {
        std::vector<float> values(kBigValues, 1.0f);
        FILE* fp = std::fopen(file.c_str(), "wb");
        if (!fp) return state.SkipWithError("cannot open");
        std::fwrite(values.data(), 4, values.size(), fp);
        std::fclose(fp);
    }
    for (auto _ : state) {
        std::vector<float> values(kBigValues);
        FILE* fp = std::fopen(file.c_str(), "rb");
        if (!fp) return state.SkipWithError("cannot open");
        const size_t n = std::fread(values.data(), 4, values.size(), fp);
        std::fclose(fp);
        if (n != values.size()) return state.SkipWithError("short read");
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(state.iterations() * kBigValues * 4);
    std::remove(file.c_str());
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
