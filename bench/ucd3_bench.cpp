// Moving between the steps of a multi-step UCD file: 100 steps of one scalar per node on 100,000
// hexahedra (cycle type "data": the geometry is given once), as one text file and as a step list
// of binary step files. A move reads the step asked for and nothing before it: moving to step 2,
// 50 or 100 costs the same, close to reading that step's bytes plainly (BM_Ucd3PlainRead*).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "src/readers/kt_reader.h"
#include "src/readers/kt_readers_register.h"
#include "src/ucd/ucd_register.h"

#include "bench_support.h"

namespace {

constexpr int kUcd3Steps = 100;
constexpr int kCx = 50, kCy = 50, kCz = 40;  // 100,000 hexahedra
constexpr int kNx = kCx + 1, kNy = kCy + 1, kNz = kCz + 1;
constexpr int64_t kUcd3Nodes = int64_t(kNx) * kNy * kNz;
constexpr int64_t kCellCount = int64_t(kCx) * kCy * kCz;

std::string temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kt_bench_ucd3";
}

int64_t ucd3_node_id(int i, int j, int k) {
    return 1 + i + int64_t(kNx) * (j + int64_t(kNy) * k);
}

float value(int64_t n, int step) {
    return float((n % 997) * 0.001 + step);
}

// Where each step's section begins and ends in the text file.
std::vector<int64_t> g_text_steps;

bool ucd3_write_text(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "# 100 steps on 100000 hexahedra\n%d\ndata\n", kUcd3Steps);
    g_text_steps.clear();
    for (int s = 1; s <= kUcd3Steps; ++s) {
        g_text_steps.push_back(ftello(f));
        std::fprintf(f, "step%d %d.0\n", s, s);
        if (s == 1) {
            std::fprintf(f, "%lld %lld\n", (long long)kUcd3Nodes, (long long)kCellCount);
            for (int k = 0; k < kNz; ++k)
                for (int j = 0; j < kNy; ++j)
                    for (int i = 0; i < kNx; ++i)
                        std::fprintf(f, "%lld %g %g %g\n", (long long)ucd3_node_id(i, j, k), i * 0.02,
                                     j * 0.02, k * 0.02);
            int64_t c = 1;
            for (int k = 0; k < kCz; ++k)
                for (int j = 0; j < kCy; ++j)
                    for (int i = 0; i < kCx; ++i)
                        std::fprintf(f, "%lld 1 hex %lld %lld %lld %lld %lld %lld %lld %lld\n",
                                     (long long)c++, (long long)ucd3_node_id(i, j, k + 1),
                                     (long long)ucd3_node_id(i + 1, j, k + 1),
                                     (long long)ucd3_node_id(i + 1, j + 1, k + 1),
                                     (long long)ucd3_node_id(i, j + 1, k + 1),
                                     (long long)ucd3_node_id(i, j, k), (long long)ucd3_node_id(i + 1, j, k),
                                     (long long)ucd3_node_id(i + 1, j + 1, k),
                                     (long long)ucd3_node_id(i, j + 1, k));
        }
        std::fprintf(f, "1 0\n1 1\ntemperature, K\n");
        for (int64_t n = 0; n < kUcd3Nodes; ++n)
            std::fprintf(f, "%lld %g\n", (long long)(n + 1), value(n, s));
    }
    g_text_steps.push_back(ftello(f));
    return kt_bench::close_synced(f);
}

// A binary step file, plain and little-endian: keyword, version, step header, the geometry in
// step 1, one node-data component as an element array, no cell data.
bool write_step_file(const std::string& path, int s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto put = [&](const void* p, size_t n) { std::fwrite(p, 1, n, f); };
    auto i32 = [&](int32_t v) { put(&v, 4); };
    auto f32 = [&](float v) { put(&v, 4); };
    put("ZIV UCD", 7);
    f32(1.0f);
    char title[70] = {};
    std::snprintf(title, sizeof title, "%d.0", s);
    put(title, 70);
    i32(s);
    f32(float(s));
    if (s == 1) {
        i32(int32_t(kUcd3Nodes));
        i32(2);
        std::vector<int32_t> ids(static_cast<size_t>(kUcd3Nodes));
        for (int64_t n = 0; n < kUcd3Nodes; ++n) ids[size_t(n)] = int32_t(n + 1);
        put(ids.data(), ids.size() * 4);
        std::vector<float> axis(static_cast<size_t>(kUcd3Nodes));
        for (int a = 0; a < 3; ++a) {
            for (int64_t n = 0; n < kUcd3Nodes; ++n) {
                const int64_t i = n % kNx, j = (n / kNx) % kNy, k = n / (int64_t(kNx) * kNy);
                axis[size_t(n)] = float((a == 0 ? i : a == 1 ? j : k) * 0.02);
            }
            put(axis.data(), axis.size() * 4);
        }
        i32(int32_t(kCellCount));
        std::vector<int32_t> cells(static_cast<size_t>(kCellCount));
        for (int64_t c = 0; c < kCellCount; ++c) cells[size_t(c)] = int32_t(c + 1);
        put(cells.data(), cells.size() * 4);
        std::vector<int32_t> mats(static_cast<size_t>(kCellCount), 1);
        put(mats.data(), mats.size() * 4);
        std::vector<char> types(static_cast<size_t>(kCellCount), 7);
        put(types.data(), types.size());
        std::vector<int32_t> conn;
        conn.reserve(static_cast<size_t>(kCellCount) * 8);
        for (int k = 0; k < kCz; ++k)
            for (int j = 0; j < kCy; ++j)
                for (int i = 0; i < kCx; ++i)
                    for (int64_t id :
                         {ucd3_node_id(i, j, k + 1), ucd3_node_id(i + 1, j, k + 1),
                          ucd3_node_id(i + 1, j + 1, k + 1), ucd3_node_id(i, j + 1, k + 1), ucd3_node_id(i, j, k),
                          ucd3_node_id(i + 1, j, k), ucd3_node_id(i + 1, j + 1, k), ucd3_node_id(i, j + 1, k)})
                        conn.push_back(int32_t(id));
        put(conn.data(), conn.size() * 4);
    }
    i32(1);  // one node-data component
    i32(2);  // element arrays
    char desc[44] = "temperature";
    std::memcpy(desc + 16, "K", 2);
    const int32_t words[3] = {1, 0, 0};
    std::memcpy(desc + 32, words, sizeof words);
    put(desc, sizeof desc);
    std::vector<float> v(static_cast<size_t>(kUcd3Nodes));
    for (int64_t n = 0; n < kUcd3Nodes; ++n) v[size_t(n)] = value(n, s);
    put(v.data(), v.size() * 4);
    i32(0);  // no cell data
    return kt_bench::close_synced(f);
}

std::string step_file(int s) {
    return temp_dir() + "/step" + std::to_string(s) + ".bin";
}

bool write_list(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "# 100 binary step files\ndata\n");
    for (int s = 1; s <= kUcd3Steps; ++s) {
        if (!write_step_file(step_file(s), s)) {
            std::fclose(f);
            return false;
        }
        std::fprintf(f, "step%d.bin\n", s);
    }
    return kt_bench::close_synced(f);
}

// The files go when the program ends: they take some 190 MB.
void remove_files() {
    std::remove((temp_dir() + "/steps.inp").c_str());
    std::remove((temp_dir() + "/steps.lst").c_str());
    for (int s = 1; s <= kUcd3Steps; ++s) std::remove(step_file(s).c_str());
    ::rmdir(temp_dir().c_str());
}

void make_dir() {
    static const bool made = [] {
        ::mkdir(temp_dir().c_str(), 0700);
        std::atexit(remove_files);
        return true;
    }();
    (void)made;
}

// The files, written once per run.
const std::string& ucd3_text_file() {
    static const std::string path = [] {
        make_dir();
        std::string p = temp_dir() + "/steps.inp";
        return ucd3_write_text(p) ? p : std::string();
    }();
    return path;
}

const std::string& list_file() {
    static const std::string path = [] {
        make_dir();
        std::string p = temp_dir() + "/steps.lst";
        return write_list(p) ? p : std::string();
    }();
    return path;
}


// A reader object of data type "ucd3" that has scanned the file.
OMobj_id make_reader(const std::string& path) {
    OMtest_reset();
    const auto funcs = KTreaders_named_funcs();
    if (OMadd_named_funcs(funcs.data(), static_cast<int>(funcs.size())) != 1 ||
        KTucd_register() != 1 ||
        !kt_bench::load_object_definitions(
            {"gd.v", "templ.v", "templ_readers.v", "templ_readers_ucd.v"}))
        return OMnull_obj;
    const std::string text =
        "Keltrova.KTucd3Reader r { module = \"builtin\"; data_type = \"ucd3\"; "
        "filename = \"" +
        path + "\"; };";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return OMnull_obj;
    OMobj_id r = OMfind_subobj(OMinst_obj, OMstr_to_name("r"), 0);
    int total = 0;
    if (OMget_name_int_val(r, OMstr_to_name("total"), &total) != 1 || total != kUcd3Steps)
        return OMnull_obj;
    return r;
}

// Moves to step state.range(0) and back to step 1, one move timed per iteration: the move to
// the step is timed, the move back is not.
void move_to_step(benchmark::State& state, const std::string& path, int64_t step_bytes) {
    if (path.empty()) {
        state.SkipWithError("cannot write the files");
        return;
    }
    OMobj_id r = make_reader(path);
    if (OMis_null_obj(r)) {
        state.SkipWithError("the reader did not scan the file");
        return;
    }
    const int step = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OMset_name_int_val(r, OMstr_to_name("current_step"), step);
        OMrun_pending_notifies();
        state.PauseTiming();
        int err = 0, shown = 0;
        OMget_name_int_val(r, OMstr_to_name("current_step"), &shown);
        if (OMget_name_int_val(r, OMstr_to_name("err_no"), &err) == 1 || shown != step) {
            state.SkipWithError("the move failed");
            break;
        }
        OMset_name_int_val(r, OMstr_to_name("current_step"), step == 1 ? 2 : 1);
        OMrun_pending_notifies();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * step_bytes);
    OMtest_reset();
}

int64_t text_step_bytes(int step) {
    if (ucd3_text_file().empty()) return 0;
    return g_text_steps[size_t(step)] - g_text_steps[size_t(step - 1)];
}

void BM_Ucd3MoveToStepText(benchmark::State& state) {
    move_to_step(state, ucd3_text_file(), text_step_bytes(static_cast<int>(state.range(0))));
}

void BM_Ucd3MoveToStepBinary(benchmark::State& state) {
    move_to_step(state, list_file(),
                 list_file().empty() ? 0 : kt_bench::file_size(step_file(int(state.range(0)))));
}

// The same bytes read plainly (kt_bench::plain_read): step state.range(0)'s section of the text
// file, or its step file.
void BM_Ucd3PlainReadStepText(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const std::string& path = ucd3_text_file();
    kt_bench::plain_read(state, path, path.empty() ? 0 : g_text_steps[size_t(step - 1)],
               text_step_bytes(step));
}

void BM_Ucd3PlainReadStepBinary(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    const std::string path = list_file().empty() ? std::string() : step_file(step);
    kt_bench::plain_read(state, path, 0, path.empty() ? 0 : kt_bench::file_size(path));
}

// The scan of a new file: step 1 and, for the text file, the table of step offsets (one pass
// over the whole file); for the step list, step 1's file.
void scan(benchmark::State& state, const std::string& path, int64_t bytes) {
    if (path.empty()) {
        state.SkipWithError("cannot write the files");
        return;
    }
    for (auto _ : state) {
        if (OMis_null_obj(make_reader(path))) {
            state.SkipWithError("the reader did not scan the file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    OMtest_reset();
}

void BM_Ucd3ScanText(benchmark::State& state) {
    scan(state, ucd3_text_file(), kt_bench::file_size(ucd3_text_file()));
}

void BM_Ucd3ScanBinary(benchmark::State& state) {
    // The step list and step 1's file: the other files are not opened.
    scan(state, list_file(), kt_bench::file_size(list_file()) + kt_bench::file_size(step_file(1)));
}

BENCHMARK(BM_Ucd3MoveToStepText)
    ->Arg(2)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ucd3PlainReadStepText)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ucd3MoveToStepBinary)
    ->Arg(2)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ucd3PlainReadStepBinary)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ucd3ScanText)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Ucd3ScanBinary)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
