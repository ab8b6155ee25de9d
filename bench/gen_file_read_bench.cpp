// The text column reader of the file-access objects against the plain floor: one read of the
// file and a strtod loop over it. A 100 MB file of four real columns is made once in a private
// folder; both read all of it in the same run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/base/arr.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/gen/gen_file.h"
#include "src/gen/gen_register.h"

namespace {

constexpr int64_t kTargetBytes = 100 * 1000 * 1000;

struct ColumnFile {
    std::string folder, path;
    int64_t bytes = 0, values = 0;
    ColumnFile() {
        char pattern[] = "/tmp/kt-gen-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        path = folder + "/columns.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return;
        uint32_t seed = 12345;
        char line[128];
        while (bytes < kTargetBytes) {
            double v[4];
            for (double& x : v) {
                seed = seed * 1664525u + 1013904223u;
                x = (static_cast<double>(seed) / 4294967296.0 - 0.5) * 2000.0;
            }
            const int n = std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6e\n", v[0], v[1],
                                        v[2], v[3]);
            std::fwrite(line, 1, static_cast<size_t>(n), f);
            bytes += n;
            values += 4;
        }
        std::fclose(f);
    }
    ~ColumnFile() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

const ColumnFile& column_file() {
    static ColumnFile f;
    return f;
}

// The floor: the file read in one go, then strtod from value to value.
void BM_GenColumnsStrtodFloor(benchmark::State& state) {
    const ColumnFile& cf = column_file();
    std::vector<char> text(static_cast<size_t>(cf.bytes) + 1);
    for (auto _ : state) {
        FILE* f = std::fopen(cf.path.c_str(), "rb");
        const size_t got = std::fread(text.data(), 1, static_cast<size_t>(cf.bytes), f);
        std::fclose(f);
        text[got] = '\0';
        const char* p = text.data();
        char* end = nullptr;
        double sum = 0;
        int64_t n = 0;
        for (;;) {
            const double v = std::strtod(p, &end);
            if (end == p) break;
            sum += v;
            ++n;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
        if (n != cf.values) state.SkipWithError("the floor read a different number of values");
    }
    state.SetBytesProcessed(state.iterations() * cf.bytes);
}
BENCHMARK(BM_GenColumnsStrtodFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader: a file object and a whole-array request on a text value object of four columns.
void BM_GenColumnsTextReader(benchmark::State& state) {
    const ColumnFile& cf = column_file();
    static bool ready = [] {
        return KTgen_register() == 1 && kt_bench::load_object_definitions({"vis_gen_file.v"});
    }();
    if (!ready) {
        state.SkipWithError("the general modules did not register");
        return;
    }
    const std::string text = "GMOD.file_obj bench_F { name = \"" + cf.path +
                             "\"; }; GMOD.file_array bench_A { &file => bench_F; type = 5; "
                             "columns = {1, 1, 1, 1}; };";
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    const OMobj_id a = OMfind_str_subobj(OMinst_obj, "bench_A", 0);
    for (auto _ : state) {
        int type = 13, nd = 0;
        int64_t dims[8] = {};
        void* values = nullptr;
        if (file_get_array(a, &type, &values, &nd, dims, 0) != 1 || dims[0] != cf.values)
            state.SkipWithError("the reader read a different number of values");
        benchmark::DoNotOptimize(values);
        if (values) ARRfree(values);
    }
    state.SetBytesProcessed(state.iterations() * cf.bytes);
    OMparse_buffer(OMinst_obj, "-bench_A; -bench_F;", 0);
    OMrun_pending_notifies();
}
BENCHMARK(BM_GenColumnsTextReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
