// Reading a user data-type definition of 80,000 members, as a module that describes a large
// record member by member would give: the scanner, the parser and the type builder together.
// Goal: well under a second (the members are appended at the end the builder keeps, not
// after a walk along the list).
#include <benchmark/benchmark.h>

#include <string>

#include "src/geom/ziv_udata.h"
#include "src/legacy/udat_parse.h"

namespace {

void BM_UdatLongDefinition(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    std::string text = "typedef struct {\n";
    for (int i = 0; i < members; ++i)
        text += (i % 3 == 0 ? "   double d" : i % 3 == 1 ? "   int n" : "   char c") +
                std::to_string(i) + (i % 3 == 2 ? "[5];\n" : ";\n");
    int round = 0;
    for (auto _ : state) {
        // A new name each round: a known name would be answered without building.
        const std::string whole = text + "} udp_bench_" + std::to_string(round++) + ";\n";
        udat_set_input(whole.c_str());
        benchmark::DoNotOptimize(udat_yyparse());
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_UdatLongDefinition)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
