// Reading a 10,000-line V text, like a large application file: the parser alone, and the
// parser applying it to a fresh object tree. Goal: well under 100 ms for the whole text.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/base/err.h"
#include "platform/om/om.h"
#include "platform/v/parser.h"
#include "platform/v/v.h"

namespace {

// Modules of 20 lines each: a declaration with a block of values, properties, arrays,
// connections and expressions, as the object writer lays out an application.
constexpr const char* kTemplate =
    "group Module {\n   int do;\n   group Params { double level; int count; string label;\n"
    "   float crop[3]; };\n   int out;\n   int sum;\n};\n";

// Appends numbered modules, each counted as 20 lines, until the target is reached: 10000 gives
// mod#0 to mod#499, and a target that is no multiple of 20 rounds up to a whole module. The number
// goes into names and values, so the modules differ.
std::string generated_text(int lines) {
    std::string t;
    int written = 0;
    for (int m = 0; written < lines; ++m) {
        const std::string name = "mod#" + std::to_string(m);
        t += "Module " + name + "<NEvisible=1, user_name=\"Module " + std::to_string(m) + "\"> {\n";
        t += "   do = " + std::to_string(m % 2) + ";\n";
        t += "   Params {\n";
        t += "      level = " + std::to_string(m) + ".500000;\n";
        t += "      count = " + std::to_string(m * 7) + ";\n";
        // Escaped twice, so that the parser meets quotes inside a string: for m = 3 the text reads
        // label = "module \"3\"".
        t += "      label = \"module \\\"" + std::to_string(m) + "\\\"\";\n";
        t += "      crop = {-1.000000, 0.5, 1e+2};\n";
        t += "   };\n";
        t += "   out => Params.count * 2 + (do <+> -1);\n";
        t += "   sum => out + Params.count - 3 * do;\n";
        t += "   int+nosave extra[3] = {1, 2, 3};\n";
        // Every module refers to the first one, which stands at the head of the text, so mod#1 and
        // later ones name something already read.
        t += "   int+nres link => <-.mod#0.out;\n";
        t += "   group &ref => Params;\n";
        t += "   // a comment line\n";
        t += "   Params.count = Params.count;\n";
        t += "   string names[2] = {\"a\", \"b\"};\n";
        t += "   double ratio => cache(Params.level / 2.0);\n";
        t += "   group sub { int x = " + std::to_string(m) + "; };\n";
        t += "};\n";
        t += "$push -usr\n" + name + ".do = 1;\n$pop\n";
        written += 20;
    }
    return t;
}

// Generated once, before either timed loop, and shared so that both benchmarks read the same text.
const std::string& text() {
    static const std::string t = generated_text(10000);
    return t;
}

void BM_ParseOnly(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) {
        kt_v::Parser parser(t, "bench", nullptr);
        kt_v::Stmt s;
        int n = 0;
        kt_v::Parser::Result r;
        while ((r = parser.next(s)) == kt_v::Parser::Result::Ok) ++n;
        // The loop above stops on any result but Ok, so a failure has to be told from the normal
        // end here.
        if (r == kt_v::Parser::Result::Failed) state.SkipWithError(parser.error().c_str());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseAndApply(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs a fresh tree, or it would meet the modules of the round before; the
        // template follows the reset because the text instantiates its Module. Neither step is
        // timed.
        OMtest_reset();
        OMparse_buffer(OMtempl_obj, kTemplate, 0);
        state.ResumeTiming();
        int r = OMparse_buffer(OMinst_obj, t.c_str(), 0);
        if (r != 1) state.SkipWithError("the generated text did not apply");
        benchmark::DoNotOptimize(r);
    }
    OMtest_reset();
}
BENCHMARK(BM_ParseAndApply)->Unit(benchmark::kMillisecond);

}  // namespace
