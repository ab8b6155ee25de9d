// Helpers of the benchmarks. A benchmark is run by hand, from anywhere: it finds the object
// definitions itself.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/support/v_defs.h"

#ifndef KT_BENCH_SOURCE_V
#error "the build names the source tree's v/ folder in KT_BENCH_SOURCE_V"
#endif

namespace kt_bench {

// The folder of the object definitions: $KT_SOURCE_V, else the source tree's v/.
inline std::string definitions_folder() {
    const char* env = std::getenv("KT_SOURCE_V");
    return env && *env ? env : KT_BENCH_SOURCE_V;
}

// Loads files of that folder by name ("gd.v", "templ.v") into the template library, in the
// order given; false at the first that fails to load.
inline bool load_object_definitions(std::initializer_list<const char*> files) {
    const std::string folder = definitions_folder();
    for (const char* f : files)
        if (OMopen_file(OMtempl_obj, (folder + "/" + f).c_str(), 0) != 1) return false;
    return true;
}

// Every file of that folder in name order, as the program loads them, but for the general
// modules' files ("vis_gen_*.v"): their value types come with the general modules' library,
// which a benchmark that wants them registers and loads by name. False when one fails.
inline bool load_every_definition() {
    return kt_test::loadEveryObjectDefinitionIn(definitions_folder());
}

// The build tree this benchmark belongs to (the folder above its bench/): bin/keltrova, v/.
inline std::string build_tree() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string path(exe, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/'));  // .../bench
    return path.substr(0, path.rfind('/'));
}

// Closes a file just written, with its bytes on disc: pages still being written back would
// slow down the reads measured next by varying amounts.
inline bool close_synced(FILE* f) {
    const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok;
}

// The size of a file in bytes, -1 when it cannot be told.
inline int64_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The floor of a reader: `size` bytes of the file from `offset` into memory and nothing else.
inline void plain_read(benchmark::State& state, const std::string& path, int64_t offset,
                       int64_t size) {
    if (path.empty() || size <= 0) {
        state.SkipWithError("cannot write the files");
        return;
    }
    std::vector<char> buf(static_cast<size_t>(size));
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || fseeko(f, offset, SEEK_SET) != 0 ||
            std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
            if (f) std::fclose(f);
            state.SkipWithError("cannot read the file");
            break;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The median of the values (0 for none).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A folder of this process under $TMPDIR ("<prefix>_XXXXXX"; `dir` stays empty when it cannot
// be made) and the files named in it through file(), all removed when it goes.
struct ScratchFolder {
    std::string dir;
    std::vector<std::string> files;

    explicit ScratchFolder(const char* prefix) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~ScratchFolder() {
        for (const std::string& f : files) std::remove(f.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const char* name) {
        files.push_back(dir + "/" + name);
        return files.back();
    }
};

// Points scattered in the unit cube with a value each (x·y + z), and an output grid of
// grid³ values: the scattered-data benchmarks and their toolkit scripts
// share the generator and its seed.
struct ScatteredCloud {
    std::vector<float> xyz;
    std::vector<float> values;
    std::vector<float> out;
};
inline ScatteredCloud make_scattered_cloud(int64_t points, int64_t grid) {
    return [points, grid] {
        ScatteredCloud c;
        ScatteredCloud* cloud = &c;
        uint32_t s = 7u;
        for (int64_t i = 0; i < points; ++i) {
            float p[3];
            for (float& a : p) {
                s = s * 1664525u + 1013904223u;
                a = static_cast<float>(s >> 8) / 16777216.0f;
            }
            cloud->xyz.insert(cloud->xyz.end(), p, p + 3);
            cloud->values.push_back(p[0] * p[1] + p[2]);
        }
        cloud->out.resize(size_t(grid * grid * grid));
        return c;
    }();
}

// Squared distance from a point near the centre of the unit cube, over m^3 nodes of it (x
// fastest): a smooth field whose level 0.39^2 is a sphere through about one per cent of the
// cells of a 256^3 grid.
inline std::vector<float> sphere_field(int m) {
    std::vector<float> v(static_cast<size_t>(m) * m * m);
    size_t k = 0;
    for (int z = 0; z < m; ++z)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                const double dx = double(x) / (m - 1) - 0.501, dy = double(y) / (m - 1) - 0.498,
                             dz = double(z) / (m - 1) - 0.503;
                v[k++] = static_cast<float>(dx * dx + dy * dy + dz * dz);
            }
    return v;
}

// A field file of sphere_field(side) over the unit cube (component "r2") → false when it
// cannot be written.
inline bool write_sphere_volume(const std::string& path, int side) {
    std::ofstream out(path, std::ios::binary);
    out << "# ZIV field file\nndim = 3\ndim1 = " << side << "\ndim2 = " << side
        << "\ndim3 = " << side
        << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\nlabel = r2\n\f\f";
    const std::vector<float> all = sphere_field(side);
    out.write(reinterpret_cast<const char*>(all.data()),
              static_cast<std::streamsize>(all.size() * sizeof(float)));
    const float extents[6] = {0, 1, 0, 1, 0, 1};
    out.write(reinterpret_cast<const char*>(extents), sizeof extents);
    return static_cast<bool>(out);
}

}  // namespace kt_bench
