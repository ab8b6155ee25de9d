// Parsing a field header whose statements far outnumber its lines of interest: a loop that
// fills a large step capacity, followed by many NDIM statements. Target: the time grows with the
// length of the header, not with the number of NDIM statements times the step capacity (compare
// the two arguments: ten times the statements should take about ten times as long).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "src/fieldfile/ldrf_header.h"

namespace {

constexpr int kSteps = 20000;

void BM_FieldHeader_NdimAfterLoop(benchmark::State& state) {
    std::string text = "# ZIV\nnstep=" + std::to_string(kSteps) + "\ndo\neot\nenddo\n";
    for (int64_t i = 0; i < state.range(0); ++i) text += "ndim=1\n";
    text += "quit\n";
    KTLDRFheader h;
    for (auto _ : state) {
        FILE* fp = fmemopen(text.data(), text.size(), "r");
        h.maxtime = kSteps;
        int ok = KTLDRFread_field_header(h, fp, "bench.fld", 1);
        std::fclose(fp);
        if (ok != 1) {
            state.SkipWithError("header not read");
            break;
        }
        benchmark::DoNotOptimize(h.steps.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_FieldHeader_NdimAfterLoop)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
