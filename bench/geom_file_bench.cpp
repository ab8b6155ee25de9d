// Binary geometry files: a mesh of about a million triangles with normals written and read as
// one record, in the XDR layout and in the native one, beside a plain write and read of the same
// number of bytes on the same kind of file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "src/geom/geom_file.h"
#include "src/geom/geom_obj.h"

namespace {

constexpr int kGeomFileSide = 708;  // 2 x 707 x 707 = 999698 triangles

GEOMobj* wavy_mesh() {
    const int64_t v = int64_t{kGeomFileSide} * kGeomFileSide;
    std::vector<float> verts(3 * v), normals(3 * v);
    for (int j = 0; j < kGeomFileSide; ++j) {
        for (int i = 0; i < kGeomFileSide; ++i) {
            float* p = &verts[3 * (int64_t{j} * kGeomFileSide + i)];
            p[0] = static_cast<float>(i);
            p[1] = static_cast<float>(j);
            p[2] = std::sin(0.05f * i) * std::cos(0.05f * j);
            float* n = &normals[3 * (int64_t{j} * kGeomFileSide + i)];
            n[0] = 0;
            n[1] = 0;
            n[2] = 1;
        }
    }
    GEOMobj* o = GEOMcreate_mesh(nullptr, verts.data(), kGeomFileSide, kGeomFileSide, 0);
    GEOMadd_normals(o, normals.data(), v, 0);
    return o;
}

GEOMobj* the_mesh() {
    static GEOMobj* mesh = wavy_mesh();
    return mesh;
}

struct BenchFile {
    std::string path;
    int fd;
    BenchFile() {
        char name[] = "/tmp/kt_geom_bench_XXXXXX";
        fd = mkstemp(name);
        path = name;
    }
    ~BenchFile() {
        close(fd);
        unlink(path.c_str());
    }
    void rewind() { lseek(fd, 0, SEEK_SET); }
};

// One record at a protocol version (10: "GM64", 7: native) → its bytes.
int64_t write_record(int fd, int version) {
    lseek(fd, 0, SEEK_SET);
    if (ftruncate(fd, 0) != 0) return -1;
    ZIVunixio* s = ZIVunixio_create(fd);
    GEOMserialize_obj(ZIVunixio_write, the_mesh(), s, 0, version);
    ZIVunixio_close(s);
    return lseek(fd, 0, SEEK_CUR);
}

void BM_GeomFileWrite(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    BenchFile f;
    int64_t bytes = 0;
    for (auto _ : state) bytes = write_record(f.fd, version);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_GeomFileWrite)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_GeomFileRead(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    BenchFile f;
    const int64_t bytes = write_record(f.fd, version);
    for (auto _ : state) {
        f.rewind();
        GEOMobj* o = GEOMread_obj(f.fd, 0);
        benchmark::DoNotOptimize(o);
        GEOMdestroy_obj(o);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_GeomFileRead)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond);

// The same bytes with one write and one read call, into and out of a ready buffer.
void BM_PlainWrite(benchmark::State& state) {
    BenchFile f;
    const int64_t bytes = write_record(f.fd, 10);
    std::vector<char> buf(static_cast<size_t>(bytes), 'x');
    for (auto _ : state) {
        lseek(f.fd, 0, SEEK_SET);
        if (ftruncate(f.fd, 0) != 0) state.SkipWithError("ftruncate");
        benchmark::DoNotOptimize(write(f.fd, buf.data(), buf.size()));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    BenchFile f;
    const int64_t bytes = write_record(f.fd, 10);
    std::vector<char> buf(static_cast<size_t>(bytes));
    for (auto _ : state) {
        f.rewind();
        benchmark::DoNotOptimize(read(f.fd, buf.data(), buf.size()));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// As a record read does: into new storage each time, whose pages are touched for the first time.
void BM_PlainReadNewStorage(benchmark::State& state) {
    BenchFile f;
    const int64_t bytes = write_record(f.fd, 10);
    for (auto _ : state) {
        f.rewind();
        std::unique_ptr<char[]> buf(new char[static_cast<size_t>(bytes)]);
        benchmark::DoNotOptimize(read(f.fd, buf.get(), static_cast<size_t>(bytes)));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainReadNewStorage)->Unit(benchmark::kMillisecond);

}  // namespace
