// UCD reading: a text file of one million hexahedra with a scalar and a vector per node is read
// at well over 100 MB/s on one core; the same mesh in binary form reads at the speed of a plain
// read of its bytes, which BM_UcdPlainReadBinary measures beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/ucd/ucd_reader.h"

#include "bench_support.h"

namespace {

// Raising this enlarges both files and the read times together: 100 cells per axis give 1,000,000
// hexahedra and 101^3 = 1,030,301 nodes.
constexpr int kCells = 100;  // per axis: 100^3 hexahedra
constexpr int kNodes = kCells + 1;

// An unset or empty TMPDIR falls back to /tmp.
std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// Ids start at 1 and run fastest along i, then j, then k: node (0, 0, 0) is 1, (1, 1, 0) is 103
// and (0, 0, 1) is 10202. Both writers emit nodes in this order, so node n counted from 0 has id n
// + 1.
int64_t node_id(int i, int j, int k) {
    return 1 + i + int64_t(kNodes) * (j + int64_t(kNodes) * k);
}

bool write_text(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const int64_t nn = int64_t(kNodes) * kNodes * kNodes;
    const int64_t nc = int64_t(kCells) * kCells * kCells;
    // The 4 is the number of values per node and must match the data lines at the end: one for
    // pressure plus three for velocity.
    std::fprintf(f, "# ZIV UCD File\n%lld %lld 4 0 0\n", (long long)nn, (long long)nc);
    for (int k = 0; k < kNodes; ++k)
        for (int j = 0; j < kNodes; ++j)
            for (int i = 0; i < kNodes; ++i)
                std::fprintf(f, "%lld %f %f %f\n", (long long)node_id(i, j, k), i * 0.01,
                             j * 0.01, k * 0.01);
    int64_t c = 1;
    // Each cell lists its k + 1 face first, then its k face, both in the same turn. The first cell
    // is 10202 10203 10304 10303 1 2 103 102. The binary writer uses the same order, so both files
    // describe one mesh.
    for (int k = 0; k < kCells; ++k)
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                std::fprintf(f, "%lld 1 hex %lld %lld %lld %lld %lld %lld %lld %lld\n",
                             (long long)c++, (long long)node_id(i, j, k + 1),
                             (long long)node_id(i + 1, j, k + 1),
                             (long long)node_id(i + 1, j + 1, k + 1),
                             (long long)node_id(i, j + 1, k + 1), (long long)node_id(i, j, k),
                             (long long)node_id(i + 1, j, k), (long long)node_id(i + 1, j + 1, k),
                             (long long)node_id(i, j + 1, k));
    std::fprintf(f, "2 1 3\npressure, Pa\nvelocity, m/s\n");
    for (int64_t n = 0; n < nn; ++n)
        std::fprintf(f, "%lld %f %f %f %f\n", (long long)(n + 1), n * 1e-6, 1.0, -0.5,
                     n * 2e-6);
    return kt_bench::close_synced(f);
}

// Writes the blocks back to back with no separators, so the counts in the header alone tell where
// each one ends; a changed block size needs a matching count.
bool write_binary(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const int32_t nn = kNodes * kNodes * kNodes;
    const int32_t nc = kCells * kCells * kCells;
    auto put = [&](const void* p, size_t bytes) { std::fwrite(p, 1, bytes, f); };
    const char form = 7;
    put(&form, 1);
    // The last entry is the length of the connectivity list, eight ids for each cell.
    const int32_t head[6] = {nn, nc, 4, 0, 0, nc * 8};
    put(head, sizeof head);
    std::vector<int32_t> rec;
    rec.reserve(size_t(nc) * 4);
    for (int32_t c = 0; c < nc; ++c) rec.insert(rec.end(), {c, 1, 8, 7});
    put(rec.data(), rec.size() * 4);
    std::vector<int32_t> list;
    list.reserve(size_t(nc) * 8);
    for (int k = 0; k < kCells; ++k)
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                for (int64_t id : {node_id(i, j, k + 1), node_id(i + 1, j, k + 1),
                                   node_id(i + 1, j + 1, k + 1), node_id(i, j + 1, k + 1),
                                   node_id(i, j, k), node_id(i + 1, j, k),
                                   node_id(i + 1, j + 1, k), node_id(i, j + 1, k)})
                    list.push_back(int32_t(id));
    put(list.data(), list.size() * 4);
    std::vector<float> v(static_cast<size_t>(nn));
    // Coordinates go out one whole axis at a time, not node by node as in the text file. Dividing
    // by the stride and taking the remainder recovers the grid index: n = 10303 gives 1 for each
    // of the three axes, so the point (0.01, 0.01, 0.01).
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t stride = axis == 0 ? 1 : axis == 1 ? kNodes : kNodes * kNodes;
        for (int32_t n = 0; n < nn; ++n) v[size_t(n)] = float((n / stride) % kNodes) * 0.01f;
        put(v.data(), v.size() * 4);
    }
    std::vector<char> text(2048, 0);
    put(text.data(), text.size());
    const int32_t comps[5] = {2, 1, 3, 0, 0};
    put(comps, sizeof comps);
    std::vector<float> minmax(8, 0.0f);
    put(minmax.data(), minmax.size() * 4);
    for (int32_t n = 0; n < nn; ++n) v[size_t(n)] = n * 1e-6f;
    put(v.data(), v.size() * 4);
    // The vector is a constant here, unlike in the text file; it still takes three floats per
    // node.
    std::vector<float> vec(size_t(nn) * 3, 1.0f);
    put(vec.data(), vec.size() * 4);
    const int32_t active[4] = {1, 1, 1, 1};
    put(active, sizeof active);
    return kt_bench::close_synced(f);
}


// The files, written once per run.
const std::string& text_file() {
    // The first caller writes the file and later callers get the stored path. A failed write is
    // remembered as an empty path and not tried again.
    static const std::string path = [] {
        std::string p = temp_path("kt_bench_hexes.inp");
        return write_text(p) ? p : std::string();
    }();
    return path;
}

const std::string& binary_file() {
    static const std::string path = [] {
        std::string p = temp_path("kt_bench_hexes_bin.inp");
        return write_binary(p) ? p : std::string();
    }();
    return path;
}

bool load_field_types() {
    OMtest_reset();
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

// The count is cumulative for the whole process, so only the difference between two calls is
// meaningful.
long minor_faults() {
    struct rusage u;
    return getrusage(RUSAGE_SELF, &u) == 0 ? u.ru_minflt : 0;
}

void read_into_field(benchmark::State& state, const std::string& path) {
    if (path.empty() || !load_field_types()) {
        state.SkipWithError("cannot write the file or load the field types");
        return;
    }
    OMobj_id field = FLDcreate(OMinst_obj, "Field", "f");
    // Taken after the definitions are loaded and the field is made, so their page faults stay out
    // of the figure.
    const long faults = minor_faults();
    for (auto _ : state) {
        // Every iteration reads into the same field, so reads after the first meet one that is
        // already filled.
        if (KTucd_read_file(path.c_str(), field) != 1) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kt_bench::file_size(path));
    // Touching new memory is much of the cost of a read: page faults per read show it.
    state.counters["faults"] = benchmark::Counter(double(minor_faults() - faults),
                                                  benchmark::Counter::kAvgIterations);
    OMtest_reset();
}

void BM_UcdReadText(benchmark::State& state) {
    read_into_field(state, text_file());
}

void BM_UcdReadBinary(benchmark::State& state) {
    read_into_field(state, binary_file());
}

// The floor for the binary form: the file's bytes into memory and nothing else.
void BM_UcdPlainReadBinary(benchmark::State& state) {
    const std::string& path = binary_file();
    kt_bench::plain_read(state, path, 0, kt_bench::file_size(path));
}

// Wall-clock time is used so that time spent waiting for the file counts towards the reported
// rate.
BENCHMARK(BM_UcdReadText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UcdReadBinary)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UcdPlainReadBinary)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
