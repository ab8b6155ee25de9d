// Loading and saving the whole set of the user's standing settings (98 values, about a hundred
// store values) against the settings store, beside the floor: one read of the store file, and one
// write of the same values in one replacement of it. Goal: under 5 ms each, so that a run's
// start-up does not notice the load, nor the user a save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/func_registry.h"
#include "platform/om/om.h"
#include "platform/om/omx.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"

// The generated registration of the application's object types (kt_params).
int KTregister_object_types();

namespace {

namespace fs = std::filesystem;
using EnvStub = int (*)(OMXgroup*, int, int);

struct EnvSettingsBench {
    std::string folder;
    std::string file;
    OMXgroup* loader = nullptr;
    OMXgroup* saver = nullptr;
    EnvStub load = nullptr;
    EnvStub load_mouse = nullptr;
    EnvStub save = nullptr;
    EnvStub save_mouse = nullptr;
    std::string stored_a;  // the store as the saver's set holds it
    std::string stored_b;  // the store with every saved value different
};

std::string env_read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string text;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

void env_write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

EnvStub env_bench_stub(const char* name) {
    return reinterpret_cast<EnvStub>(OMname_to_func(name));
}

// Every value of the set below obj set to a value of its kind that differs by variant.
void env_bench_set_all(OMobj_id obj, int variant) {
    int n = 0;
    OMget_num_subobjs(obj, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 0) != 1) continue;
        int type = 0;
        if (OMget_data_type(sub, &type) != 1) {
            env_bench_set_all(sub, variant);
        } else if (type == 4) {
            float rgb[3] = {0.25f, 0.5f, variant ? 0.125f : 0.75f};
            OMset_array(sub, type, rgb, 3, 0);
        } else if (type == 8) {
            OMset_str_val(sub, variant ? "other text" : "text");
        } else if (type == 5) {
            OMset_real_val(sub, (variant ? -1.5 : 2.25) + i);
        } else {
            OMset_int_val(sub, (variant ? 100 : 200) + i);
        }
    }
}

EnvSettingsBench* env_bench_setup() {
    static EnvSettingsBench* b = nullptr;
    if (b) return b;
    b = new EnvSettingsBench;
    // $TMPDIR chooses the disc: the save's time is mostly the store's fsyncs.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kt-env-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) return nullptr;
    b->folder = tmpl;
    b->file = b->folder + "/registry.txt";
    setenv("KT_REGISTRY_DIR", b->folder.c_str(), 1);
    OMtest_reset();
    OMclear_named_funcs();
    if (KTregister_object_types() != 1 ||
        !kt_bench::load_object_definitions({"Keltrova.v", "Keltrova_env.v"}))
        return nullptr;
    if (OMparse_buffer(OMinst_obj, "Keltrova.KTsetenv_params sv;", 0) != 1) return nullptr;
    const OMobj_id sv = OMfind_str_subobj(OMinst_obj, "sv", 0);
    const OMobj_id set = OMfind_str_subobj(sv, "env_params", 0);
    // The saver writes each change: first the other values, then those it keeps.
    OMbegin_op();
    env_bench_set_all(set, 1);
    OMend_op();
    b->stored_b = env_read_file(b->file);
    OMbegin_op();
    env_bench_set_all(set, 0);
    OMend_op();
    b->stored_a = env_read_file(b->file);
    if (OMparse_buffer(OMinst_obj, "Keltrova.KTgetenv_params ld;", 0) != 1) return nullptr;
    b->loader = OMret_omx_ptr(OMfind_str_subobj(OMinst_obj, "ld", 0), 0);
    b->saver = OMret_omx_ptr(sv, 0);
    b->load = env_bench_stub("Keltrova_KTgetenv_params__getenv_params_update__stub");
    b->load_mouse = env_bench_stub("Keltrova_KTgetenv_params__get_view_mouse_update__stub");
    b->save = env_bench_stub("Keltrova_KTsetenv_params__setenv_params_update__stub");
    b->save_mouse = env_bench_stub("Keltrova_KTsetenv_params__set_view_mouse_update__stub");
    if (!b->loader || !b->saver || !b->load || !b->save || b->stored_a == b->stored_b)
        return nullptr;
    return b;
}

void env_bench_replace_store(const EnvSettingsBench& b, const std::string& text) {
    const std::string tmp = b.file + ".bench";
    env_write_file(tmp, text);
    fs::rename(tmp, b.file);
}

// The whole set from a store that holds every value.
void BM_EnvSettingsLoad(benchmark::State& state) {
    EnvSettingsBench* b = env_bench_setup();
    if (!b) return state.SkipWithError("no settings set");
    for (auto _ : state) {
        OMbegin_op();
        b->load(b->loader, 2, 0);
        b->load_mouse(b->loader, 2, 0);
        OMend_op();
    }
}
BENCHMARK(BM_EnvSettingsLoad)->Unit(benchmark::kMillisecond);

// The whole set into a store whose every value differs: each save writes them all.
void BM_EnvSettingsSave(benchmark::State& state) {
    EnvSettingsBench* b = env_bench_setup();
    if (!b) return state.SkipWithError("no settings set");
    for (auto _ : state) {
        state.PauseTiming();
        env_bench_replace_store(*b, b->stored_b);
        state.ResumeTiming();
        b->save(b->saver, 2, 0);
        b->save_mouse(b->saver, 2, 0);
    }
    if (env_read_file(b->file) != b->stored_a) state.SkipWithError("the save wrote other values");
}
BENCHMARK(BM_EnvSettingsSave)->Unit(benchmark::kMillisecond);

// The floor of the load: one read and parse of the store file.
void BM_EnvSettingsFloorRead(benchmark::State& state) {
    EnvSettingsBench* b = env_bench_setup();
    if (!b) return state.SkipWithError("no settings set");
    const kt::os::RegistryStore store(b->folder);
    for (auto _ : state) {
        kt::os::RegistrySnapshot snap(store);
        benchmark::DoNotOptimize(snap.ok());
    }
}
BENCHMARK(BM_EnvSettingsFloorRead)->Unit(benchmark::kMillisecond);

// The floor of the save: the same values written in one replacement of the file.
void BM_EnvSettingsFloorWrite(benchmark::State& state) {
    EnvSettingsBench* b = env_bench_setup();
    if (!b) return state.SkipWithError("no settings set");
    env_bench_replace_store(*b, b->stored_a);
    kt::os::RegistryStore store(b->folder);
    // As many values as the set keeps, texts and numbers.
    std::vector<kt::os::RegistryWrite> writes;
    for (int i = 0; i < 100; ++i) {
        kt::os::RegistryWrite w;
        w.keyPath = "SOFTWARE\\Norvane\\Keltrova12.0\\Environment";
        w.valueName = "ENV_VALUE_" + std::to_string(i);
        w.isDword = i % 4 == 0;
        w.dword = static_cast<uint32_t>(i);
        if (!w.isDword) w.text = std::to_string(i * 0.25);
        writes.push_back(std::move(w));
    }
    state.counters["values"] = static_cast<double>(writes.size());
    for (auto _ : state) store.setValues(writes);
}
BENCHMARK(BM_EnvSettingsFloorWrite)->Unit(benchmark::kMillisecond);

}  // namespace
