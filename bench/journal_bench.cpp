// The journal: what recording adds to a scripted session of 10^4 value changes (the session
// alone is the floor), and playing the recorded file back against running the same V text
// directly. BM_RecordingOverhead sets the two side by side in pairs, the order turned at each
// pair, every session changing every value it names; its "overhead_pct" is the median of the
// pairs' ratios (the goal: 5 or less), steadier than two benchmarks run minutes apart on a
// busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/journal/journal.h"

namespace {

constexpr int kChanges = 10000;

int g_runs = 0;

int count_run(OMobj_id, int, int) {
    ++g_runs;
    return 1;
}

// A small network: values that modules watch, as a session's parameters are.
void journal_setup() {
    OMtest_reset();
    GMODjournal_register(nullptr, nullptr);
    kt_bench::load_object_definitions({"vis_gen_journal.v"});
    OMadd_named_func(&count_run, "bench_journal_run");
    OMparse_buffer(OMtempl_obj,
                   "group M { int level; double scale; string label; "
                   "omethod upd(.level, .scale, .label) = \"bench_journal_run\"; };",
                   0);
    OMparse_buffer(OMinst_obj, "group network { M iso; M cut; M glyphs; };", 0);
    OMrun_pending_notifies();
}

// The session: each statement one change, as a user's or a script's; `offset` moves every
// value, so that sessions of different offsets change everything they name.
std::string session_text_from(int offset) {
    const char* modules[] = {"iso", "cut", "glyphs"};
    std::string t;
    for (int i = 0; i < kChanges; ++i) {
        const std::string m = std::string("network.") + modules[i % 3];
        const int v = i + offset;
        switch (i % 3) {
        case 0: t += m + ".level = " + std::to_string(v) + ";\n"; break;
        case 1: t += m + ".scale = " + std::to_string(v) + ".25;\n"; break;
        default: t += m + ".label = \"step " + std::to_string(v) + "\";\n"; break;
        }
    }
    return t;
}

const std::string& session_text() {
    static const std::string text = session_text_from(0);
    return text;
}

void journal_set(const char* name, int v) {
    kt::om::Params(GMODjournal_object(1)).set(name, v);
    OMrun_pending_notifies();
}

void journal_set(const char* name, const std::string& v) {
    kt::om::Params(GMODjournal_object(1)).set(name, v);
    OMrun_pending_notifies();
}

std::string journal_file() {
    return "/tmp/kt_journal_bench_" + std::to_string(getpid()) + ".v";
}

// Arg 0: the session alone; 1: the session while the journal records it.
void BM_ScriptedSession(benchmark::State& state) {
    journal_setup();
    const bool recording = state.range(0) == 1;
    const std::string file = journal_file();
    if (recording) {
        journal_set("record_filename", file);
        journal_set("start_recording", 1);
    }
    g_runs = 0;
    for (auto _ : state) {
        OMparse_buffer(OMinst_obj, session_text().c_str(), 0);
        OMrun_pending_notifies();
    }
    if (recording) {
        journal_set("stop", 1);
        OMuser_destroy_obj(GMODjournal_object(0));
        OMrun_pending_notifies();
        if (kt_bench::file_size(file) <= 0) state.SkipWithError("nothing was recorded");
        std::remove(file.c_str());
    }
    if (g_runs < kChanges) state.SkipWithError("the methods did not run");
    state.SetItemsProcessed(state.iterations() * kChanges);
    OMtest_reset();
}
BENCHMARK(BM_ScriptedSession)->ArgName("recording")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: the session's V text run directly; 1: the journal recorded from it played back.
void BM_Replay(benchmark::State& state) {
    journal_setup();
    const std::string file = journal_file();
    journal_set("record_filename", file);
    journal_set("start_recording", 1);
    OMparse_buffer(OMinst_obj, session_text().c_str(), 0);
    OMrun_pending_notifies();
    journal_set("stop", 1);
    OMuser_destroy_obj(GMODjournal_object(0));
    OMrun_pending_notifies();
    const bool playback = state.range(0) == 1;
    g_runs = 0;
    for (auto _ : state) {
        if (playback) {
            journal_set("playback_filename", file);
            journal_set("playback", 1);
            while (EVnext_due_ms() >= 0) EVrun_once(0);
            journal_set("playback", 0);
        } else {
            OMparse_buffer(OMinst_obj, session_text().c_str(), 0);
            OMrun_pending_notifies();
        }
    }
    std::remove(file.c_str());
    if (g_runs < kChanges) state.SkipWithError("the methods did not run");
    state.SetItemsProcessed(state.iterations() * kChanges);
    OMtest_reset();
}
BENCHMARK(BM_Replay)->ArgName("playback")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The processor time of this process so far: on a machine shared with other work the wall
// time of a session mostly measures the others.
double journal_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Pairs of sessions, one alone and one recorded, the order turned at every pair (processor
// time; what recording writes is written by this process's own calls).
void BM_RecordingOverhead(benchmark::State& state) {
    constexpr int kPairs = 21;
    journal_setup();
    const std::string file = journal_file();
    std::vector<std::string> texts;
    for (int k = 0; k < 2 * kPairs + 1; ++k) texts.push_back(session_text_from(k * kChanges));
    // One session before any is timed: the first one makes what every later one finds.
    OMparse_buffer(OMinst_obj, texts.back().c_str(), 0);
    OMrun_pending_notifies();
    auto session_ms = [&](const std::string& text, bool recording) {
        if (recording) {
            journal_set("record_filename", file);
            journal_set("start_recording", 1);
        }
        const double t0 = journal_cpu_ms();
        OMparse_buffer(OMinst_obj, text.c_str(), 0);
        OMrun_pending_notifies();
        const double ms = journal_cpu_ms() - t0;
        if (recording) journal_set("stop", 1);
        return ms;
    };
    std::vector<double> plain, recorded, ratio;
    bool wrote = true;
    for (auto _ : state) {
        for (int p = 0; p < kPairs; ++p) {
            const bool recorded_first = p % 2 == 1;
            const double a = session_ms(texts[2 * p], recorded_first);
            if (recorded_first) wrote = wrote && kt_bench::file_size(file) > 0;
            const double b = session_ms(texts[2 * p + 1], !recorded_first);
            const double alone = recorded_first ? b : a;
            const double with = recorded_first ? a : b;
            plain.push_back(alone);
            recorded.push_back(with);
            ratio.push_back(with / alone);
        }
    }
    std::remove(file.c_str());
    OMuser_destroy_obj(GMODjournal_object(0));
    OMtest_reset();
    if (!wrote) {
        state.SkipWithError("nothing was recorded");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["alone_cpu_ms"] = median(plain);
    state.counters["recording_cpu_ms"] = median(recorded);
    state.counters["overhead_pct"] = (median(ratio) - 1) * 100;
}
BENCHMARK(BM_RecordingOverhead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
