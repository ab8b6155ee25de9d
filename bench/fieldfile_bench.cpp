// Reading a 512 MB float volume from a field file, next to a plain read() of the same file.
// Targets: native data at 80% of read()'s throughput or better, peak memory within 1.1 times the
// data ("peak_ratio"), byte-swapped and XDR data within twice the native time.
// BM_FieldFile_InProcessVersusPlainRead times both in one run, turn about, each into fresh
// memory and with the file in the page cache: its "ratio" (in-process time over plain-read
// time) is to come within 1.25.
//
// The volume is written under $TMPDIR before its first benchmark and removed afterwards; one
// file exists at a time. Run from a Release build with KT_SOURCE_V pointing at the v/ folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/fieldfile/ldrf_read.h"

#include "bench_support.h"

namespace {

constexpr int64_t kFieldfileSide = 512;
constexpr int64_t kFieldfileValues = kFieldfileSide * kFieldfileSide * kFieldfileSide;
constexpr int64_t kBytes = kFieldfileValues * 4;

enum Variant { kNative = 0, kSwapped = 1, kXdr = 2 };

bool load_definitions() {
    return kt_bench::load_object_definitions({"gd.v", "templ.v"});
}

OMobj_id reader() {
    static OMobj_id r = [] {
        if (!load_definitions()) return OMnull_obj;
        OMparse_buffer(OMinst_obj, "group bench_reader { ptr local_ptr; };", 0);
        return OMfind_subobj(OMinst_obj, OMstr_to_name("bench_reader"), 0);
    }();
    return r;
}

struct VolumeFile {
    std::string path;
    int variant = -1;
    ~VolumeFile() { drop(); }
    void drop() {
        if (!path.empty()) std::remove(path.c_str());
        path.clear();
        variant = -1;
    }
    const std::string& get(int v) {
        if (variant == v) return path;
        drop();
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kt_fieldfile_bench_" +
               std::to_string(getpid()) + ".fld";
        std::ofstream out(path, std::ios::binary);
        out << "# ZIV bench volume\nndim 3\ndim1 " << kFieldfileSide << "\ndim2 " << kFieldfileSide << "\ndim3 "
            << kFieldfileSide << "\nnspace 3\nveclen 1\nfield uniform\n"
            << (v == kXdr ? "data xdr_float\n" : "data float\n")
            << (v == kSwapped ? "swap 1\n" : "") << "\f\f";
        std::vector<float> slab(static_cast<size_t>(kFieldfileSide * kFieldfileSide));
        for (int64_t z = 0; z < kFieldfileSide; ++z) {
            for (size_t i = 0; i < slab.size(); ++i)
                slab[i] = static_cast<float>(z) + static_cast<float>(i) * 1e-6f;
            if (v != kNative) {
                auto* b = reinterpret_cast<uint32_t*>(slab.data());
                for (size_t i = 0; i < slab.size(); ++i) b[i] = __builtin_bswap32(b[i]);
            }
            out.write(reinterpret_cast<const char*>(slab.data()),
                      static_cast<std::streamsize>(slab.size() * 4));
        }
        variant = out ? v : -1;
        if (variant < 0) drop();
        return path;
    }
};

VolumeFile& volume() {
    static VolumeFile f;
    return f;
}

int64_t status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n + 1);
    return -1;
}

// Lets the kernel's peak-RSS mark start again from the current size.
void reset_peak() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t w = write(fd, "5", 1);
        close(fd);
    }
}

void drop_output(OMobj_id r) {
    OMobj_id old = OMfind_subobj(r, OMstr_to_name("Output_Field"), 0);
    if (!OMis_null_obj(old)) OMuser_destroy_obj(old);
}

void BM_FieldFile_PlainRead(benchmark::State& state) {
    const std::string& path = volume().get(kNative);
    if (path.empty()) return state.SkipWithError("cannot write the volume");
    for (auto _ : state) {
        auto* buf = static_cast<char*>(std::calloc(static_cast<size_t>(kBytes), 1));
        int fd = open(path.c_str(), O_RDONLY);
        int64_t done = 0;
        for (ssize_t n;
             done < kBytes &&
             (n = read(fd, buf + done,
                       static_cast<size_t>(std::min<int64_t>(kBytes - done, 1 << 30)))) > 0;)
            done += n;
        close(fd);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
        if (done < kBytes) return state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The field reader's one read of an open file into a new field, as the reader module makes it;
// closes the file. 1 when it was read; 0 also when the file could not be opened (null).
int read_field_once(OMobj_id r, const std::string& path, FILE* fp) {
    if (!fp) return 0;
    KTLDRFstate st;
    KTLDRFread_args args;
    args.reader = r;
    args.path = path.c_str();
    OMobj_id out = OMnull_obj, all = OMnull_obj;
    int nsteps = 1;
    std::string time;
    const int ok = KTLDRFread_field(st, args, &out, &all, fp, &nsteps, 1, time);
    std::fclose(fp);
    return ok;
}

void read_volume(benchmark::State& state, int variant) {
    OMobj_id r = reader();
    if (OMis_null_obj(r)) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const std::string& path = volume().get(variant);
    if (path.empty()) return state.SkipWithError("cannot write the volume");
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drop_output(r);
        reset_peak();
        int64_t base = status_kb("VmRSS:");
        FILE* fp = std::fopen(path.c_str(), "rb");
        state.ResumeTiming();
        const int ok = read_field_once(r, path, fp);
        state.PauseTiming();
        int64_t peak = status_kb("VmHWM:");
        worst = std::max(worst, static_cast<double>(peak - base) * 1024.0 / kBytes);
        state.ResumeTiming();
        if (ok != 1) return state.SkipWithError("the read failed");
    }
    drop_output(r);
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["peak_ratio"] = worst;
}

// Share of the file's pages in the page cache.
double cached_fraction(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    struct stat st;
    double share = 0;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> resident((size + page - 1) / page);
            if (mincore(map, size, resident.data()) == 0) {
                size_t in = 0;
                for (unsigned char r : resident) in += r & 1;
                share = static_cast<double>(in) / static_cast<double>(resident.size());
            }
            munmap(map, size);
        }
    }
    close(fd);
    return share;
}

// Brings the whole file into the page cache (through a small buffer: nothing here competes
// with the cache for memory).
void warm(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<char> buf(1 << 20);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
}

// What numpy.fromfile does: one read() of the whole file into new memory, which numpy (as the
// platform's arrays) advises for large pages when it is large. The buffer is freed before
// anything else is read, so at no time is a second copy of the file held.
bool plain_read(const std::string& path, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    auto* buf = static_cast<char*>(std::malloc(size));
    if (buf && size >= (size_t{4} << 20)) {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(buf) + page - 1) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(buf) + size;
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    size_t done = 0;
    // One call reads it all; the loop only guards against a read() that stops early.
    for (ssize_t n; buf && done < size && (n = read(fd, buf + done, size - done)) > 0;)
        done += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(buf);
    const auto t1 = std::chrono::steady_clock::now();
    std::free(buf);
    *seconds = std::chrono::duration<double>(t1 - t0).count();
    return done == size;
}

// The field reader on the same file into a new field; the field is dropped afterwards.
bool in_process_read(OMobj_id r, const std::string& path, double* seconds) {
    drop_output(r);
    const auto t0 = std::chrono::steady_clock::now();
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    const int ok = read_field_once(r, path, fp);
    const auto t1 = std::chrono::steady_clock::now();
    drop_output(r);
    *seconds = std::chrono::duration<double>(t1 - t0).count();
    return ok == 1;
}

void BM_FieldFile_InProcessVersusPlainRead(benchmark::State& state) {
    OMobj_id r = reader();
    if (OMis_null_obj(r)) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const std::string& path = volume().get(kNative);
    if (path.empty()) return state.SkipWithError("cannot write the volume");
    // The file was just written: its pages go to the disk now, not during a timed read.
    if (int fd = open(path.c_str(), O_RDONLY); fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
    std::vector<double> times[2];  // plain, in-process
    double cached = 1;
    int turn = 0;
    auto one = [&](int which, bool timed) -> bool {
        if (cached_fraction(path) < 1.0) warm(path);
        if (timed) cached = std::min(cached, cached_fraction(path));
        double t = 0;
        const bool ok = which == 0 ? plain_read(path, &t) : in_process_read(r, path, &t);
        if (timed) times[which].push_back(t);
        return ok;
    };
    // One untimed round first: the first reads of a process pay for what later ones do not.
    if (!one(0, false) || !one(1, false)) return state.SkipWithError("a read failed");
    for (auto _ : state) {
        // Turn about, so that neither read always follows the other.
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) % 2;
            if (!one(which, true))
                return state.SkipWithError(which == 0 ? "short read" : "the read failed");
        }
        ++turn;
        state.SetIterationTime(times[1].back());
    }
    // Medians: on a shared machine a single slow read says little about either way.
    const double plain = kt_bench::median(times[0]), inproc = kt_bench::median(times[1]);
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["inproc_ms"] = inproc * 1e3;
    state.counters["ratio"] = plain > 0 ? inproc / plain : 0;
    state.counters["ratio_best"] = *std::min_element(times[1].begin(), times[1].end()) /
                                   *std::min_element(times[0].begin(), times[0].end());
    state.counters["cached"] = cached;  // least share of the file cached before a timed read
}

void BM_FieldFile_Native(benchmark::State& state) {
    read_volume(state, kNative);
}
void BM_FieldFile_Swapped(benchmark::State& state) {
    read_volume(state, kSwapped);
}
void BM_FieldFile_Xdr(benchmark::State& state) {
    read_volume(state, kXdr);
    volume().drop();
}

}  // namespace

BENCHMARK(BM_FieldFile_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FieldFile_InProcessVersusPlainRead)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);
BENCHMARK(BM_FieldFile_Native)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FieldFile_Swapped)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FieldFile_Xdr)->Unit(benchmark::kMillisecond)->Iterations(5);
