// Polygon and triangle files of one model of a million triangles (a torus of 1000 x 500
// quadrilaterals, each split in two): binary STL read as it stands and with its corners merged
// into shared nodes (goal: under 0.5 s), ASCII STL read with merging and OBJ (goal: 100 MB/s
// or more each), and binary PLY beside a plain read of its bytes.
//
// With $KT_POLY_BENCH_DIR set the files are written there and kept, for
// poly_read_reference.py, which times a general-purpose toolkit's readers on the same files.
//
// Measured (release build, one core, files in the page cache, on a shared machine: the ranges
// are of several runs; VTK 9.1 of Debian's python3-vtk9 on the same files, same machine):
//   binary STL, 50 MB    24-27 ms as it stands, 208-264 ms merged     VTK 116 ms, 933 ms merged
//   ASCII STL, 252 MB    670-930 ms merged (270-360 MB/s)             VTK 3.18 s (80 MB/s)
//   OBJ, 38 MB           190-250 ms (150-190 MB/s)                    VTK 2.13 s (18 MB/s)
//   binary PLY, 19 MB    80-97 ms (190-230 MB/s); plain read 4-36 ms  VTK 233 ms (82 MB/s)
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/georead/point_tree.h"
#include "src/georead/polyread.h"

#include "bench_support.h"

namespace poly_read_bench {

constexpr int kU = 1000, kV = 500;  // 500 000 points, 1 000 000 triangles

struct Model {
    std::vector<float> xyz;
    std::vector<int32_t> tris;
};

const Model& model() {
    static const Model m = [] {
        Model t;
        for (int j = 0; j < kV; ++j)
            for (int i = 0; i < kU; ++i) {
                const double u = 2 * M_PI * i / kU, v = 2 * M_PI * j / kV;
                const double r = 3 + std::cos(v);
                t.xyz.insert(t.xyz.end(), {float(r * std::cos(u)), float(r * std::sin(u)),
                                           float(std::sin(v))});
            }
        auto id = [](int i, int j) { return int32_t((j % kV) * kU + (i % kU)); };
        for (int j = 0; j < kV; ++j)
            for (int i = 0; i < kU; ++i)
                t.tris.insert(t.tris.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j),
                                             id(i + 1, j + 1), id(i, j + 1)});
        return t;
    }();
    return m;
}

const float* corner(const Model& m, size_t t, int k) {
    return &m.xyz[3 * size_t(m.tris[3 * t + k])];
}

bool write_stl_binary(const std::string& path) {
    const Model& m = model();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    char header[80] = "binary STL of a torus";
    std::fwrite(header, 1, 80, f);
    const int32_t n = int32_t(m.tris.size() / 3);
    std::fwrite(&n, 4, 1, f);
    for (size_t t = 0; t < size_t(n); ++t) {
        float rec[12] = {0, 0, 1};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) rec[3 + 3 * k + a] = corner(m, t, k)[a];
        std::fwrite(rec, 4, 12, f);
        const uint16_t attr = 0;
        std::fwrite(&attr, 2, 1, f);
    }
    return kt_bench::close_synced(f);
}

bool write_stl_text(const std::string& path) {
    const Model& m = model();
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "solid torus\n");
    for (size_t t = 0; t < m.tris.size() / 3; ++t) {
        std::fprintf(f, "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n");
        for (int k = 0; k < 3; ++k) {
            const float* p = corner(m, t, k);
            std::fprintf(f, "      vertex %e %e %e\n", p[0], p[1], p[2]);
        }
        std::fprintf(f, "    endloop\n  endfacet\n");
    }
    std::fprintf(f, "endsolid torus\n");
    return kt_bench::close_synced(f);
}

bool write_obj(const std::string& path) {
    const Model& m = model();
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "# torus\no torus\n");
    for (size_t i = 0; i < m.xyz.size(); i += 3)
        std::fprintf(f, "v %.6f %.6f %.6f\n", m.xyz[i], m.xyz[i + 1], m.xyz[i + 2]);
    for (size_t t = 0; t < m.tris.size(); t += 3)
        std::fprintf(f, "f %d %d %d\n", m.tris[t] + 1, m.tris[t + 1] + 1, m.tris[t + 2] + 1);
    return kt_bench::close_synced(f);
}

bool write_ply_binary(const std::string& path) {
    const Model& m = model();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\n"
                 "property float y\nproperty float z\nelement face %zu\n"
                 "property list uchar int vertex_indices\nend_header\n",
                 m.xyz.size() / 3, m.tris.size() / 3);
    std::fwrite(m.xyz.data(), 4, m.xyz.size(), f);
    for (size_t t = 0; t < m.tris.size(); t += 3) {
        const unsigned char three = 3;
        std::fwrite(&three, 1, 1, f);
        std::fwrite(&m.tris[t], 4, 3, f);
    }
    return kt_bench::close_synced(f);
}

std::string files_folder() {
    if (const char* d = std::getenv("KT_POLY_BENCH_DIR")) return d;
    static kt_bench::ScratchFolder scratch("kt_poly_bench");
    return scratch.dir;
}

// The file of that name, written once per run (kept in $KT_POLY_BENCH_DIR when it is set and
// the file is there already).
std::string file(const char* name, bool (*write)(const std::string&)) {
    const std::string dir = files_folder();
    if (dir.empty()) return "";
    const std::string path = dir + "/" + name;
    struct stat st;
    if (std::getenv("KT_POLY_BENCH_DIR") && stat(path.c_str(), &st) == 0) return path;
    return write(path) ? path : "";
}

const std::string& stl_binary() {
    static const std::string p = file("torus_binary.stl", write_stl_binary);
    return p;
}
const std::string& stl_text() {
    static const std::string p = file("torus_ascii.stl", write_stl_text);
    return p;
}
const std::string& obj() {
    static const std::string p = file("torus.obj", write_obj);
    return p;
}
const std::string& ply_binary() {
    static const std::string p = file("torus_binary.ply", write_ply_binary);
    return p;
}


// A reader object of the program's form: "filename" and the output field "outFld".
OMobj_id reader_object(const std::string& path) {
    OMtest_reset();
    if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return OMnull_obj;
    if (OMparse_buffer(OMinst_obj, "group rd { string filename; Field outFld; };", 0) != 1)
        return OMnull_obj;
    const OMobj_id r = OMfind_subobj(OMinst_obj, OMstr_to_name("rd"), 0);
    OMset_name_str_val(r, OMstr_to_name("filename"), path.c_str());
    return r;
}

int64_t cells_read(OMobj_id r) {
    const OMobj_id out = OMfind_subobj(r, OMstr_to_name("outFld"), 0);
    int nsets = 0;
    int64_t total = 0;
    FLDget_ncell_sets(out, &nsets);
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set;
        int64_t n = 0;
        if (FLDget_cell_set(out, i, &set) == 1 && FLDget_ncells(set, &n) == 1) total += n;
    }
    return total;
}

void run(benchmark::State& state, const std::string& path, int (*read)(OMobj_id, int, int),
         int expected) {
    const OMobj_id r = path.empty() ? OMnull_obj : reader_object(path);
    if (OMis_null_obj(r)) {
        state.SkipWithError("cannot write the file or make the reader object");
        return;
    }
    for (auto _ : state) {
        if (read(r, 1, 0) != expected) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.counters["triangles"] = double(cells_read(r));
    state.SetBytesProcessed(state.iterations() * kt_bench::file_size(path));
    OMtest_reset();
}

void BM_StlBinaryRead(benchmark::State& state) {
    run(state, stl_binary(), KTread_stl, 1);
}

// Binary STL read and its corners merged into shared nodes within the set, as the text readers
// merge them: the whole cost of a model with shared nodes from a binary STL file.
void BM_StlBinaryReadMerged(benchmark::State& state) {
    const std::string& path = stl_binary();
    const OMobj_id r = path.empty() ? OMnull_obj : reader_object(path);
    if (OMis_null_obj(r)) {
        state.SkipWithError("cannot write the file or make the reader object");
        return;
    }
    int64_t nodes = 0;
    for (auto _ : state) {
        if (KTread_stl(r, 1, 0) != 1) {
            state.SkipWithError("the read failed");
            break;
        }
        const OMobj_id out = OMfind_subobj(r, OMstr_to_name("outFld"), 0);
        float* xyz = nullptr;
        int64_t size = 0;
        if (FLDget_coord(out, &xyz, &size, OM_GET_ARRAY_RD) != 1) {
            state.SkipWithError("no coordinates");
            break;
        }
        point_tree merge;
        std::vector<int64_t> conn(size_t(size / 3));
        for (int64_t i = 0; i < size / 3; ++i) {
            const float* p = xyz + 3 * i;
            conn[size_t(i)] = merge.insert(0, p[0], p[1], p[2]);
        }
        ARRfree(xyz);
        nodes = merge.count();
        benchmark::DoNotOptimize(conn.data());
    }
    state.counters["nodes"] = double(nodes);
    state.SetBytesProcessed(state.iterations() * kt_bench::file_size(path));
    OMtest_reset();
}

void BM_StlTextRead(benchmark::State& state) {
    run(state, stl_text(), read_triangle, 1);
}

void BM_ObjRead(benchmark::State& state) {
    run(state, obj(), read_polygon, 1);
}

void BM_PlyBinaryRead(benchmark::State& state) {
    run(state, ply_binary(), read_polygon, 1);
}

// The floor for the binary PLY file: its bytes into memory and nothing else.
void BM_PlyPlainRead(benchmark::State& state) {
    const std::string& path = ply_binary();
    kt_bench::plain_read(state, path, 0, kt_bench::file_size(path));
}

// A text STL of n facets whose corners are not numbers (NaN): each facet is left out, and the
// read must cost about the facets, as for finite corners (it grew with their square while such
// corners went into the merge's table and all met there). Complexity reports the fitted order.
void BM_StlTextNotANumberCorners(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string dir = files_folder();
    const std::string path = dir + "/nan_" + std::to_string(n) + ".stl";
    FILE* f = dir.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!f) {
        state.SkipWithError("cannot write the file");
        return;
    }
    std::fprintf(f, "solid nan\n");
    for (int64_t t = 0; t < n; ++t)
        std::fprintf(f, "facet normal 0 0 1\n outer loop\n  vertex nan %lld 0\n  vertex 1 0 nan\n"
                        "  vertex 0 1 0\n endloop\nendfacet\n", static_cast<long long>(t));
    std::fprintf(f, "endsolid nan\n");
    if (!kt_bench::close_synced(f)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    {
        const OMobj_id r = reader_object(path);
        ErrSquash quiet;  // the one report of the facets left out
        for (auto _ : state)
            if (OMis_null_obj(r) || read_triangle(r, 1, 0) != 1) {
                state.SkipWithError("the read failed");
                break;
            }
    }
    std::remove(path.c_str());
    OMtest_reset();
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_StlBinaryRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StlBinaryReadMerged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StlTextRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlyBinaryRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlyPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StlTextNotANumberCorners)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace poly_read_bench
