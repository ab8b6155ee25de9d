// Gradient, curl and divergence of node data, one core:
//   - the gradient of a 256^3 float field on a uniform mesh through UTILgrad, set against a
//     general-purpose toolkit's gradient of the same field (vtkGradientFilter on image data, one
//     thread, run by bench/deriv_reference.py in the same run when the toolkit is installed):
//     cells_per_second, toolkit_cells_per_second and ratio (ours over the toolkit's);
//   - the same gradient of double data, on a rectilinear mesh, on a structured mesh (the node
//     Jacobian at every node) and of a 64^3-cell block of hexahedra (each cell's interpolant
//     differentiated at its nodes); the curl and divergence of a 128^3 vector field.
// Rates are input cells per second. The output array is the caller's, allocated and touched
// once before the runs, as a module that recomputes into its output's array has it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/kernels/mod_util.h"

namespace {

constexpr int kGrid = 256;

bool deriv_setup() {
    static const bool ok = [] {
        if (!kt_bench::load_object_definitions({"gd.v", "templ.v"})) return false;
        return UTILregister_mod_util() == 1;
    }();
    return ok;
}

double field_at(double x, double y, double z) {
    return std::sin(6 * x) * std::cos(5 * y) + z * z;
}

// The field over m^3 nodes of the unit cube, node (i, j, k) at i + m (j + m k).
template <typename T>
const std::vector<T>& scalar_field(int m) {
    static std::map<int, std::vector<T>> made;
    std::vector<T>& v = made[m];
    if (!v.empty()) return v;
    v.resize(static_cast<size_t>(m) * m * m);
    size_t n = 0;
    const double h = 1.0 / (m - 1);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) v[n++] = static_cast<T>(field_at(i * h, j * h, k * h));
    return v;
}

// A turning and spreading vector field over m^3 nodes.
const std::vector<float>& vector_field(int m) {
    static std::map<int, std::vector<float>> made;
    std::vector<float>& v = made[m];
    if (!v.empty()) return v;
    v.resize(3 * static_cast<size_t>(m) * m * m);
    size_t n = 0;
    const double h = 1.0 / (m - 1);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                const double x = i * h, y = j * h, z = k * h;
                v[n++] = static_cast<float>(-y + x * z);
                v[n++] = static_cast<float>(x + y * y);
                v[n++] = static_cast<float>(std::sin(3 * z));
            }
    return v;
}

enum class Kind { uniform, rectilinear, structured, hexahedra };

// An m^3-node mesh of the unit cube of a kind, made once.
mesh_info* mesh_of(Kind kind, int m) {
    static std::map<std::pair<Kind, int>, mesh_info*> made;
    auto it = made.find({kind, m});
    if (it != made.end()) return it->second;
    const std::string name =
        "deriv" + std::to_string(static_cast<int>(kind)) + "_" + std::to_string(m);
    const char* type = kind == Kind::uniform       ? "Mesh_Unif"
                       : kind == Kind::rectilinear ? "Mesh_Rect"
                       : kind == Kind::structured  ? "Mesh_Struct"
                                                   : "Mesh";
    OMobj_id f = FLDcreate(OMinst_obj, type, name.c_str());
    FLDset_nspace(f, 3);
    const double h = 1.0 / (m - 1);
    const int64_t nnodes = int64_t{m} * m * m;
    if (kind == Kind::uniform) {
        FLDset_ndim(f, 3);
        int64_t dims[3] = {m, m, m};
        FLDset_dims(f, dims);
        float pts[6] = {0, 0, 0, 1, 1, 1};
        FLDset_points(f, pts, 6, 0);
    } else if (kind == Kind::rectilinear) {
        FLDset_ndim(f, 3);
        int64_t dims[3] = {m, m, m};
        FLDset_dims(f, dims);
        std::vector<float> pts;
        for (int a = 0; a < 3; ++a)
            for (int p = 0; p < m; ++p)
                for (int b = 0; b < 3; ++b)
                    pts.push_back(b == a ? static_cast<float>(p * h) : 0.0f);
        FLDset_points(f, pts.data(), static_cast<int64_t>(pts.size()), 0);
    } else {
        std::vector<float> xyz;
        xyz.reserve(3 * static_cast<size_t>(nnodes));
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < m; ++j)
                for (int i = 0; i < m; ++i)
                    xyz.insert(xyz.end(), {static_cast<float>(i * h), static_cast<float>(j * h),
                                           static_cast<float>(k * h)});
        if (kind == Kind::structured) {
            FLDset_ndim(f, 3);
            int64_t dims[3] = {m, m, m};
            FLDset_dims(f, dims);
        } else {
            FLDset_nnodes(f, nnodes);
        }
        FLDset_coord(f, xyz.data(), static_cast<int64_t>(xyz.size()), 0);
        if (kind == Kind::hexahedra) {
            const int64_t ncells = int64_t{m - 1} * (m - 1) * (m - 1);
            std::vector<int64_t> connect(static_cast<size_t>(8 * ncells));
            int64_t dims[3] = {m, m, m};
            get_connect_struct(3, dims, 0, ncells, connect.data());
            FLDadd_cell_set(f, "Hex");
            OMobj_id set = OMnull_obj;
            FLDget_cell_set(f, 0, &set);
            FLDset_ncells(set, ncells);
            FLDset_node_connect(set, connect.data(), static_cast<int64_t>(connect.size()), 0);
        }
    }
    mesh_info* mi = nullptr;
    FLDget_mesh_info(f, &mi);
    return made[{kind, m}] = mi;
}

// The toolkit's median time for the gradient of the m^3 field, from the reference script run
// once per process; 0 when the toolkit (or the interpreter) is not there.
double toolkit_seconds(int m) {
    static std::map<int, double> measured;
    auto it = measured.find(m);
    if (it != measured.end()) return it->second;
    const std::filesystem::path script =
        std::filesystem::path(kt_bench::definitions_folder()).parent_path() / "bench" /
        "deriv_reference.py";
    const std::string command = "VTK_SMP_MAX_THREADS=1 /usr/bin/python3 '" + script.string() +
                                "' " + std::to_string(m) + " 2>/dev/null";
    double seconds = 0.0;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            double s = 0.0;
            if (std::sscanf(line, "median_seconds %lf", &s) == 1) seconds = s;
        }
        pclose(p);
    }
    return measured[m] = seconds;
}

// Runs one method over a mesh and reports cells per second (and, given the toolkit's time for
// the same work, its rate and our ratio to it).
template <typename Call>
void run(benchmark::State& state, int m, int out_len, Call&& call, double reference = 0.0) {
    const int64_t cells = int64_t{m - 1} * (m - 1) * (m - 1);
    std::vector<float> out(static_cast<size_t>(out_len) * m * m * m, 1.0f);
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (call(out.data()) != 1) {
            state.SkipWithError("the method failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * cells);
    const double ours =
        static_cast<double>(cells) * static_cast<double>(state.iterations()) / total;
    state.counters["cells_per_second"] = ours;
    if (reference > 0.0) {
        const double theirs = static_cast<double>(cells) / reference;
        state.counters["toolkit_cells_per_second"] = theirs;
        state.counters["ratio"] = ours / theirs;
    }
}

void BM_GradientUniformFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& f = scalar_field<float>(m);
    mesh_info* mi = mesh_of(Kind::uniform, m);
    const double reference = toolkit_seconds(m);
    if (reference <= 0.0) state.SetLabel("toolkit not measured (python3-vtk9 missing?)");
    run(
        state, m, 3,
        [&](float* out) { return UTILgrad(mi, f.data(), 1, DTYPE_FLOAT, 0, nullptr, out); },
        reference);
}
BENCHMARK(BM_GradientUniformFloat)->Arg(kGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradientUniformDouble(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<double>& f = scalar_field<double>(m);
    mesh_info* mi = mesh_of(Kind::uniform, m);
    run(state, m, 3,
        [&](float* out) { return UTILgrad(mi, f.data(), 1, DTYPE_DOUBLE, 0, nullptr, out); });
}
BENCHMARK(BM_GradientUniformDouble)->Arg(kGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradientRectilinearFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& f = scalar_field<float>(m);
    mesh_info* mi = mesh_of(Kind::rectilinear, m);
    run(state, m, 3,
        [&](float* out) { return UTILgrad(mi, f.data(), 1, DTYPE_FLOAT, 0, nullptr, out); });
}
BENCHMARK(BM_GradientRectilinearFloat)->Arg(kGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradientStructuredFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& f = scalar_field<float>(m);
    mesh_info* mi = mesh_of(Kind::structured, m);
    run(state, m, 3,
        [&](float* out) { return UTILgrad(mi, f.data(), 1, DTYPE_FLOAT, 0, nullptr, out); });
}
BENCHMARK(BM_GradientStructuredFloat)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradientHexahedraFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& f = scalar_field<float>(m);
    mesh_info* mi = mesh_of(Kind::hexahedra, m);
    run(state, m, 3,
        [&](float* out) { return UTILgrad(mi, f.data(), 1, DTYPE_FLOAT, 0, nullptr, out); });
}
BENCHMARK(BM_GradientHexahedraFloat)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlUniformFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& v = vector_field(m);
    mesh_info* mi = mesh_of(Kind::uniform, m);
    run(state, m, 3,
        [&](float* out) { return UTILcurl(mi, v.data(), 3, DTYPE_FLOAT, 0, nullptr, out); });
}
BENCHMARK(BM_CurlUniformFloat)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DivergenceUniformFloat(benchmark::State& state) {
    if (!deriv_setup()) return state.SkipWithError("no field definitions (set KT_SOURCE_V)");
    const int m = static_cast<int>(state.range(0));
    const std::vector<float>& v = vector_field(m);
    mesh_info* mi = mesh_of(Kind::uniform, m);
    run(state, m, 1,
        [&](float* out) { return UTILdiv(mi, v.data(), 3, DTYPE_FLOAT, 0, nullptr, out); });
}
BENCHMARK(BM_DivergenceUniformFloat)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
