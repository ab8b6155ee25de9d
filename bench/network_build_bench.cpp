// Opening the 256^3 float volume of the pipeline benchmark as a user opens a data file: the
// controller's file name set, the file typed and probed, the network built for its data type
// (the previous one cleared, the viewer, the reader named after the file, the data set's macro
// with its method modules and switch object) and the volume read; against the same network
// written by hand in V text and parsed, also replacing the previous one. "ratio" is the
// builder's median over the hand-written text's (the goal: 1.1 or less).
//
// The viewer and the method modules are stand-ins here (a viewer with its window values, method
// modules of the data set's field): what is measured is the builder's own work around the read,
// not the drawing. Both loops alternate between two names of the volume, so that every build
// reads the file. Run from a Release build; the definitions come from $KT_SOURCE_V or the source
// tree's v/.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/file/paths.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/app_methods.h"
#include "src/fieldfile/field_register.h"
#include "src/readers/kt_readers_register.h"

// Named, since the benchmarks are compiled in batches and the scratch names are common.
namespace network_build_bench {
namespace {

constexpr int kSide = 256;

// The modules of a volume (code 14) that the stand-ins define; the method bits are 0, so the
// default list applies and these are the ones built.
constexpr const char* kStandIns = R"(
library Keltrova {
   group Keltrova { };
   group KTviewer3D {
      group viewer_params { int visible; int x; int y; int width; int height; };
      group &objs_in[];
   };
   group KTmethod_standin {
      int do = 0;
      group &fld_in => <-.fld_in;
      int nnodes => fld_in.nnodes;
   };
   library field_cmdtools {
      KTmethod_standin FLDBounds3D;
      KTmethod_standin FLDIsosurf;
      KTmethod_standin FLDIsoline3D;
      KTmethod_standin FLDProbe;
   };
   Keltrovacontroller {
      UI { MethodBar { int height; }; group SubVizToolbar { int visible = 0; }; };
      Params {
         params {
            int viewer_shell_x; int viewer_shell_y; int viewer_shell_width;
            int viewer_shell_height; double method_bit; int viewer3d; int fe_anim2d_index;
            int fe_anim3d_index;
         };
      };
   };
};
)";

struct Scratch : kt_bench::ScratchFolder {
    std::string volume[2];
    bool ok = false;

    Scratch() : ScratchFolder("kt_network") {
        if (dir.empty()) return;
        volume[0] = file("volume.fld");
        volume[1] = file("volume_again.fld");
        ok = write_volume() && symlink(volume[0].c_str(), volume[1].c_str()) == 0;
    }

    bool write_volume() const {
        std::ofstream out(volume[0], std::ios::binary);
        out << "# ZIV field file\nndim = 3\ndim1 = " << kSide << "\ndim2 = " << kSide
            << "\ndim3 = " << kSide
            << "\nnspace = 3\nveclen = 1\ndata = float\nfield = uniform\nlabel = r2\n\f\f";
        const std::vector<float> all = kt_bench::sphere_field(kSide);
        out.write(reinterpret_cast<const char*>(all.data()),
                  static_cast<std::streamsize>(all.size() * sizeof(float)));
        const float extents[6] = {0, 1, 0, 1, 0, 1};
        out.write(reinterpret_cast<const char*>(extents), sizeof extents);
        return static_cast<bool>(out);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Every definition file in the program's order, then the stand-ins; the entry points the two
// networks run.
bool world() {
    static const bool ready = [] {
        if (!scratch().ok) return false;
        // The reader catalogue that types the file lives beside the definitions' folder.
        const std::filesystem::path source =
            std::filesystem::path(kt_bench::definitions_folder()).parent_path();
        OMinit_install_dirs((source / "bin" / "kt_bench").c_str());
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(kt_bench::definitions_folder()))
            if (e.path().extension() == ".v") files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& f : files)
            if (OMopen_file(OMtempl_obj, f.c_str(), 0) != 1) return false;
        if (OMparse_buffer(OMtempl_obj, kStandIns, 0) != 1) return false;
        if (OMadd_named_funcs(KTreaders_named_funcs().data(),
                              static_cast<int>(KTreaders_named_funcs().size())) != 1 ||
            KTreaders_register_probes() != 1 || KTfieldfile_register() != 1 ||
            KTnetwork_register() != 1)
            return false;
        return OMparse_buffer(OMinst_obj,
                              "Keltrova.Keltrovacontroller Keltrovacontroller;"
                              "Keltrova.Keltrova Keltrova;",
                              0) == 1;
    }();
    return ready;
}

int64_t nodes_read(const std::string& reader) {
    OMobj_id out = OMfind_str_subobj(OMinst_obj, ("Keltrovacontroller." + reader + ".fld_in").c_str(), 0);
    OMobj_id field = OMnull_obj;
    int64_t n = 0;
    if (OMget_obj_val(out, &field) == 1 && !OMis_null_obj(field)) FLDget_nnodes(field, &n);
    return n;
}

std::string reader_of(int k) {
    return k == 0 ? "volume_fld" : "volume_again_fld";
}

double builder_once(int k) {
    const std::string text = "Keltrovacontroller.Params.params.read_data_file = " +
                             OMquote_string(scratch().volume[k].c_str()) + ";";
    const auto t0 = std::chrono::steady_clock::now();
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The same network by hand, under names of its own so that the two networks live side by side:
// each way clears only what it made itself.
double by_hand_once(int k, bool first) {
    const std::string r = "hand_" + reader_of(k);
    std::string text;
    if (!first) {
        const std::string p = "hand_" + reader_of(1 - k);
        text += "-Keltrova." + p + ";\n-Keltrovacontroller." + p + ";\n-Keltrova.KTviewer_hand;\n";
    }
    text += "Keltrova { Keltrova.KTviewer3D KTviewer_hand { viewer_params { visible = 1; }; };\n"
            "Keltrova.KTfieldReader " + r + " { filename = " +
            OMquote_string(scratch().volume[k].c_str()) + "; }; };\n"
            "Keltrovacontroller { macro " + r + " {\n"
            "group &fld_in => Keltrova." + r + ".out;\n";
    for (const char* m : {"FLDBounds3D", "FLDIsosurf", "FLDIsoline3D", "FLDProbe"})
        text += std::string("Keltrova.field_cmdtools.") + m + " " + m + ";\n";
    text += "Keltrova.KTWriteScriptMethod WSmethod { group ON_OFF {\n";
    for (const char* m : {"FLDBounds3D", "FLDIsosurf", "FLDIsoline3D", "FLDProbe"})
        text += std::string("int+nres ") + m + " => <-.<-." + m + ".do;\n";
    text += "}; }; }; };\nKeltrovacontroller." + r + ".FLDBounds3D.do = 1;\n";
    const auto t0 = std::chrono::steady_clock::now();
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The two ways interleaved in one loop, so that both meet the same machine load.
void BM_Network_OpenVolume(benchmark::State& state) {
    if (!world()) {
        state.SkipWithError("the definitions, the volume or the registration failed");
        return;
    }
    const int64_t all = int64_t{kSide} * kSide * kSide;
    std::vector<double> builder, hand;
    int k = 0;
    bool first = true;
    for (auto _ : state) {
        builder.push_back(builder_once(k));
        hand.push_back(by_hand_once(k, first));
        if (nodes_read(reader_of(k)) != all || nodes_read("hand_" + reader_of(k)) != all) {
            state.SkipWithError("a network did not read the volume");
            return;
        }
        first = false;
        k = 1 - k;
    }
    const double b = kt_bench::median(builder), h = kt_bench::median(hand);
    state.counters["builder_ms"] = b;
    state.counters["by_hand_ms"] = h;
    state.counters["ratio"] = h > 0 ? b / h : 0;
}
BENCHMARK(BM_Network_OpenVolume)->Unit(benchmark::kMillisecond)->Iterations(41);

}  // namespace
}  // namespace network_build_bench
