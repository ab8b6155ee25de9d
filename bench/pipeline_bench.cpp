// From a field file to an STL file, as examples/isosurface_stl.v does it: a 256^3 float volume,
// an isosurface that crosses about one per cent of the cells, the volume's values mapped onto
// the surface through the isosurface's node record, the surface written as binary STL.
//
// In this process: the read by the field reader module alone, the isosurface kernel on the read
// field, the isosurface module's update, the mapping module's update, the STL writer, and the
// three together. BM_Pipeline_Program times the program itself (bin/keltrova beside this
// benchmark's folder, or $KT_KELTROVA) on the same file with and without the surface, mapping
// and STL file, interleaved with the in-process kernel; "beyond_read_ms" is the difference of
// the medians and "ratio" sets it against the kernel's median (the goal: 2 or less).
// $KT_KELTROVA_BASELINE names a second build of the program, timed in the same loop ("base_*"),
// to compare two builds on a shared machine.
//
// The volume and every file written go to a folder under $TMPDIR, removed at exit. PipelineRun from a
// Release build; the object definitions come from the build tree's v/ folder, or $KT_SOURCE_V.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/func_registry.h"
#include "platform/fld/fld.h"
#include "platform/fld/mesh_info.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/fieldfile/field_register.h"
#include "src/kernels/iso_func.h"
#include "src/kernels/mod_util.h"
#include "src/modules/modules.h"
#include "src/modules/modules_register.h"
#include "src/readers/kt_readers_register.h"
#include "src/writers/stl_register.h"
#include "src/writers/stl_writer.h"

extern char** environ;

namespace {

constexpr int kSide = 256;
// The squared distance from a point near the centre of the unit cube: this level puts a sphere
// through about one per cent of the cells.
constexpr double kPipelineLevel = 0.39 * 0.39;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A folder of this process under $TMPDIR with the volume, a second name of it (a new name makes
// the reader read again) and the files written; removed at exit.
struct Scratch : kt_bench::ScratchFolder {
    std::string volume, volume2;
    bool ok = false;

    Scratch() : ScratchFolder("kt_pipeline") {
        if (dir.empty()) return;
        volume = file("volume.fld");
        volume2 = file("volume-again.fld");
        ok = write_volume() && symlink(volume.c_str(), volume2.c_str()) == 0;
    }

    bool write_volume() const {
        std::ofstream out(volume, std::ios::binary);
        out << "# ZIV field file\nndim = 3\ndim1 = " << kSide << "\ndim2 = " << kSide
            << "\ndim3 = " << kSide
            << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\nlabel = r2\n\f\f";
        std::vector<float> slab(static_cast<size_t>(kSide) * kSide);
        for (int z = 0; z < kSide; ++z) {
            const double dz = double(z) / (kSide - 1) - 0.503;
            size_t k = 0;
            for (int y = 0; y < kSide; ++y) {
                const double dy = double(y) / (kSide - 1) - 0.498;
                for (int x = 0; x < kSide; ++x) {
                    const double dx = double(x) / (kSide - 1) - 0.501;
                    slab[k++] = static_cast<float>(dx * dx + dy * dy + dz * dz);
                }
            }
            out.write(reinterpret_cast<const char*>(slab.data()),
                      static_cast<std::streamsize>(slab.size() * sizeof(float)));
        }
        const float extents[6] = {0, 1, 0, 1, 0, 1};
        out.write(reinterpret_cast<const char*>(extents), sizeof extents);
        return static_cast<bool>(out);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

std::string v_folder() {
    const char* env = std::getenv("KT_SOURCE_V");
    return env && *env ? env : kt_bench::build_tree() + "/v";
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string level_text() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", kPipelineLevel);
    return buf;
}

// The reader, the isosurface, the mapping and the STL writer as the program's V text builds
// them.
std::string chain_text(const char* prefix, const std::string& volume, const std::string& stl) {
    const std::string p = prefix;
    return "Keltrova.KTfieldReader " + p + "vol { module = \"builtin\"; data_type = \"field\"; " +
           "filename = " + quoted(volume) + "; };\n" + "Keltrova.DViso " + p + "iso { &in => <-." +
           p + "vol.out; component = 0; level = " + level_text() + "; };\n" + "Keltrova.DVnmap " +
           p + "map { &in => <-." + p + "vol.out; &nparam => <-." + p +
           "iso.nparam; map_comp = {0}; };\n" + "Keltrova.KTwrite_stl " + p +
           "stl { stl_fname = " + quoted(stl) + "; bin_flg = 1; };\n" + "$add_obj_ref " + p +
           "stl.in_mesh " + p + "iso.out\n";
}

// The objects of the in-process cases, made once: a reader of its own for the read case, and a
// reader, isosurface, mapping and STL writer joined as in the program.
struct World {
    bool ok = false;
    OMobj_id reader = OMnull_obj;  // reads alone
    OMobj_id iso = OMnull_obj, map = OMnull_obj, stl = OMnull_obj, field = OMnull_obj;
    mesh_info* mi = nullptr;
    std::string stl_path;

    World() {
        Scratch& s = scratch();
        if (!s.ok) return;
        const std::string dir = v_folder();
        for (const char* f : {"gd.v", "templ.v", "templ_readers.v", "templ_readers_field.v",
                              "templ_modules.v", "templ_writers_stl.v"})
            if (OMopen_file(OMtempl_obj, (dir + "/" + f).c_str(), 0) != 1) return;
        if (OMadd_named_funcs(KTreaders_named_funcs().data(),
                              static_cast<int>(KTreaders_named_funcs().size())) != 1 ||
            KTfieldfile_register() != 1 || UTILregister_mod_util() != 1 ||
            KTmodules_register() != 1 || KTstl_writer_register() != 1)
            return;
        stl_path = s.file("in-process.stl");
        const std::string text =
            "Keltrova.KTfieldReader pipeline_read { module = \"builtin\"; "
            "data_type = \"field\"; filename = " +
            quoted(s.volume) + "; };\n" + chain_text("pipeline_", s.volume, stl_path);
        if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) return;
        OMrun_pending_notifies();
        reader = find("pipeline_read");
        iso = find("pipeline_iso");
        map = find("pipeline_map");
        stl = find("pipeline_stl");
        OMobj_id in = OMfind_str_subobj(iso, "in", 0);
        if (OMget_obj_val(in, &field) != 1 || OMis_null_obj(field)) return;
        int64_t n = 0;
        ok = done(reader) && done(find("pipeline_vol")) && FLDget_nnodes(field, &n) == 1 &&
             n == int64_t{kSide} * kSide * kSide && FLDget_mesh_info(field, &mi) == 1 && mi;
    }
    static OMobj_id find(const char* name) {
        return OMfind_subobj(OMinst_obj, OMstr_to_name(name), 0);
    }
    static bool done(OMobj_id reader) {
        int d = 0;
        return OMget_name_int_val(reader, OMstr_to_name("done"), &d) == 1 && d > 0;
    }
};

// The objects, or null after skipping the case.
World* world(benchmark::State& state) {
    static World w;
    if (w.ok) return &w;
    state.SkipWithError("cannot set up the volume or the objects (KT_SOURCE_V)");
    return nullptr;
}

int64_t pipeline_minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One run of the kernel on the read field → its time in ms, or a negative value on failure;
// *faults grows by the page faults of the run.
double kernel_once(World& w, int64_t* ntris, int64_t* faults) {
    const void* values = nullptr;
    int type = OM_TYPE_UNSET;
    int64_t size = 0;
    if (FLDget_node_data_v(w.field, 0, &type, const_cast<void**>(&values), &size,
                           OM_GET_ARRAY_RD) != 1)
        return -1;
    int64_t nnew = 0, nlines = 0, line_size = 0, tri_size = 0;
    int64_t *min_node = nullptr, *max_node = nullptr, *lines = nullptr, *tris = nullptr;
    const int64_t faults_before = pipeline_minor_faults();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc =
        UTILisosurf_func(w.mi, values, type, 0, nullptr, kPipelineLevel, &nnew, &min_node, &max_node,
                         &nlines, &lines, &line_size, ntris, &tris, &tri_size, nullptr, nullptr);
    const double ms = ms_since(t0);
    *faults += pipeline_minor_faults() - faults_before;
    for (int64_t* p : {min_node, max_node, lines, tris}) ARRfree_f(p);
    ARRfree_f(const_cast<void*>(values));
    return rc == 1 ? ms : -1;
}

void BM_Pipeline_Kernel(benchmark::State& state) {
    World* wp = world(state);
    if (!wp) return;
    World& w = *wp;
    int64_t ntris = 0, faults = 0;
    for (auto _ : state) {
        const double ms = kernel_once(w, &ntris, &faults);
        if (ms < 0) return state.SkipWithError("the isosurface failed");
        state.SetIterationTime(ms / 1000);
    }
    state.counters["triangles"] = static_cast<double>(ntris);
    state.counters["page_faults"] =
        static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Pipeline_Kernel)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Pipeline_Read(benchmark::State& state) {
    World* wp = world(state);
    if (!wp) return;
    World& w = *wp;
    Scratch& s = scratch();
    bool second = false;
    for (auto _ : state) {
        second = !second;
        OMset_name_int_val(w.reader, OMstr_to_name("done"), 0);
        OMset_name_str_val(w.reader, OMstr_to_name("filename"),
                           (second ? s.volume2 : s.volume).c_str());
        OMrun_pending_notifies();
        if (!World::done(w.reader)) return state.SkipWithError("the read failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * kSide * 4);
}
BENCHMARK(BM_Pipeline_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

int64_t triangles_of(OMobj_id iso) {
    OMobj_id out = OMfind_str_subobj(iso, "out", 0), set = OMnull_obj;
    int64_t n = 0;
    if (FLDget_cell_set(out, 0, &set) != 1 || FLDget_ncells(set, &n) != 1) return -1;
    return n;
}

// The program writes a new file: rewriting one in place would add the file system's work of
// dropping the old contents, which the program does not pay.
bool stl_once(benchmark::State& state, World& w) {
    state.PauseTiming();
    std::remove(w.stl_path.c_str());
    OMset_name_int_val(w.stl, OMstr_to_name("end_trig"), 0);
    state.ResumeTiming();
    return write_stl(w.stl, 0, 0) == 1;
}

int64_t nnodes_of(OMobj_id parent) {
    int64_t n = -1;
    FLDget_nnodes(OMfind_str_subobj(parent, "out", 0), &n);
    return n;
}

enum Step { kIso = 1, kMap = 2, kStl = 4 };

// The steps of `timed` run in the loop; the others that they need, once before it.
void run_modules(benchmark::State& state, int timed) {
    World* wp = world(state);
    if (!wp) return;
    World& w = *wp;
    const bool write = timed & kStl;
    if (!write) OMset_name_int_val(w.stl, OMstr_to_name("trig"), 0);
    if (!(timed & kIso) && DViso_update(w.iso, 0, 0) != 1)
        return state.SkipWithError("the isosurface update failed");
    if (write) OMset_name_int_val(w.stl, OMstr_to_name("trig"), 1);
    // Whatever the settings and the update above wake runs here, not inside a later case.
    OMrun_pending_notifies();
    for (auto _ : state) {
        if ((timed & kIso) && DViso_update(w.iso, 0, 0) != 1)
            return state.SkipWithError("the isosurface update failed");
        if ((timed & kMap) && DVnmap_update(w.map, 0, 0) != 1)
            return state.SkipWithError("the mapping update failed");
        if (write && !stl_once(state, w)) return state.SkipWithError("the STL write failed");
    }
    const int64_t ntris = triangles_of(w.iso);
    state.counters["triangles"] = static_cast<double>(ntris);
    if ((timed & kMap) && nnodes_of(w.map) != nnodes_of(w.iso))
        state.SkipWithError("the mapping does not cover the surface");
    if (write) {
        struct stat st {};
        if (stat(w.stl_path.c_str(), &st) != 0 || st.st_size != 84 + 50 * ntris)
            state.SkipWithError("the STL file does not hold the surface");
    }
}

void BM_Pipeline_IsoUpdate(benchmark::State& state) {
    run_modules(state, kIso);
}
void BM_Pipeline_NodeMap(benchmark::State& state) {
    run_modules(state, kMap);
}
void BM_Pipeline_StlWrite(benchmark::State& state) {
    run_modules(state, kStl);
}
void BM_Pipeline_IsoMapStl(benchmark::State& state) {
    run_modules(state, kIso | kMap | kStl);
}
BENCHMARK(BM_Pipeline_IsoUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipeline_NodeMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipeline_StlWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pipeline_IsoMapStl)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the program ----

struct PipelineRun {
    double ms = -1;  // wall time, or negative when the program failed
    double cpu_ms = 0;
    long faults = 0;
    std::string out;
};

// Runs the program on a V text, its standard output to a file and its errors dropped.
PipelineRun run_program(const std::string& program, const std::string& text, const std::string& out) {
    PipelineRun r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {program, "-offscreen", "-vcom", text};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return r;
    const double ms = ms_since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    r.ms = ms;
    r.cpu_ms = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    r.faults = u.ru_minflt;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

// The numbers the V text printed, one a line.
std::vector<long> printed(const std::string& out) {
    std::vector<long> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        const long n = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() && *end == '\0') v.push_back(n);
    }
    return v;
}

// One build of the program: its runs with and without the surface.
struct Program {
    Program(std::string p, std::string t) : path(std::move(p)), tag(std::move(t)) {}
    std::string path, tag;
    std::vector<double> read_ms, full_ms, read_cpu, full_cpu, read_faults, full_faults;

    // → empty, or what went wrong.
    std::string run_pair(const std::string& read_text, const std::string& full_text,
                         const std::string& out, const std::string& stl) {
        std::remove(stl.c_str());
        const PipelineRun full = run_program(path, full_text, out);
        const PipelineRun read = run_program(path, read_text, out);
        if (full.ms < 0 || read.ms < 0) return tag + " failed";
        // Nodes, triangles, mapped nodes and 1 for the file written; a read alone prints the
        // reader's type code.
        const std::vector<long> got = printed(full.out);
        struct stat st {};
        if (got.size() != 4 || got[2] != got[0] || got[3] != 1 || stat(stl.c_str(), &st) != 0 ||
            st.st_size != 84 + 50 * got[1])
            return tag + " wrote no surface";
        const std::vector<long> code = printed(read.out);
        if (code.size() != 1 || code[0] <= 0) return tag + " did not read the volume";
        read_ms.push_back(read.ms);
        full_ms.push_back(full.ms);
        read_cpu.push_back(read.cpu_ms);
        full_cpu.push_back(full.cpu_ms);
        read_faults.push_back(static_cast<double>(read.faults));
        full_faults.push_back(static_cast<double>(full.faults));
        return "";
    }
    void report(benchmark::State& state, double kernel_ms) const {
        const double beyond = kt_bench::median(full_ms) - kt_bench::median(read_ms);
        state.counters[tag + "read_ms"] = kt_bench::median(read_ms);
        state.counters[tag + "full_ms"] = kt_bench::median(full_ms);
        state.counters[tag + "beyond_read_ms"] = beyond;
        state.counters[tag + "beyond_read_cpu_ms"] = kt_bench::median(full_cpu) - kt_bench::median(read_cpu);
        state.counters[tag + "beyond_read_faults"] = kt_bench::median(full_faults) - kt_bench::median(read_faults);
        state.counters[tag + "ratio"] = beyond / kernel_ms;
    }
};

void BM_Pipeline_Program(benchmark::State& state) {
    World* wp = world(state);
    if (!wp) return;
    World& w = *wp;
    Scratch& s = scratch();
    const char* env = std::getenv("KT_KELTROVA");
    std::vector<Program> programs;
    programs.emplace_back(env && *env ? env : kt_bench::build_tree() + "/bin/keltrova", "");
    if (const char* base = std::getenv("KT_KELTROVA_BASELINE"); base && *base)
        programs.emplace_back(base, "base_");
    for (const Program& p : programs)
        if (access(p.path.c_str(), X_OK) != 0)
            return state.SkipWithError(("no program at " + p.path).c_str());
    static const std::string out = s.file("program.out");
    static const std::string stl = s.file("program.stl");
    const std::string read_text =
        "Keltrova.KTfieldReader vol { module = \"builtin\"; data_type = \"field\"; filename = " +
        quoted(s.volume) + "; };\n$int vol.done\n$quit 0\n";
    const std::string full_text = chain_text("", s.volume, stl) +
                                  "stl.trig = 1;\n$int iso.out.nnodes\n"
                                  "$int iso.out.cell_set[0].ncells\n$int map.out.nnodes\n"
                                  "$int stl.end_trig\n$quit 0\n";
    std::vector<double> kernel;
    int64_t ntris = 0, faults = 0;
    for (auto _ : state) {
        for (Program& p : programs) {
            const std::string err = p.run_pair(read_text, full_text, out, stl);
            if (!err.empty()) return state.SkipWithError(err.c_str());
        }
        const double k = kernel_once(w, &ntris, &faults);
        if (k < 0) return state.SkipWithError("the isosurface failed");
        kernel.push_back(k);
        state.SetIterationTime(
            std::max(0.0, programs.front().full_ms.back() - programs.front().read_ms.back()) /
            1000);
    }
    const double kernel_ms = kt_bench::median(kernel);
    state.counters["kernel_ms"] = kernel_ms;
    for (const Program& p : programs) p.report(state, kernel_ms);
}
BENCHMARK(BM_Pipeline_Program)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace
