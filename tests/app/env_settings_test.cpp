// The user's standing settings in the settings store: what a load gives for each kind of stored
// value, a save and a load of every value, the method bits, and the show-once warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/base/thread_pool.h"
#include "platform/om/omx.h"
#include "platform/om/params.h"
#include "src/app/app_methods.h"
#include "src/app/network.h"
#include "tests/app/app_test_util.h"
#include "tests/support/v_defs.h"

// The generated registration of the application's object types (kt_params).
int KTregister_object_types();

namespace {

using app_test::AppTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kEnvKey = "SOFTWARE\\Norvane\\Keltrova12.0\\Environment";

class EnvSettings : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_EQ(KTshell_parts_register(), 1);
        ASSERT_EQ(KTnetwork_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions(
            {"Keltrova.v", "Keltrova_env.v", "Keltrova_warning.v"}));
        ASSERT_THAT(reports(), IsEmpty());
    }
    void TearDown() override {
        kt_test::destroyInstances();
        AppTest::TearDown();
    }

  public:
    kt::os::RegistryStore store() const { return kt::os::RegistryStore(registry_.path()); }
    void put(const char* name, const std::string& text) const {
        ASSERT_EQ(store().setString(kEnvKey, name, text), kt::os::RegStatus::Ok);
    }
    void put(const char* name, uint32_t n) const {
        ASSERT_EQ(store().setDword(kEnvKey, name, n), kt::os::RegStatus::Ok);
    }
    std::string stored(const char* name) const {
        std::string text;
        uint32_t n = 0;
        if (store().getString(kEnvKey, name, &text) == kt::os::RegStatus::Ok) return text;
        if (store().getDword(kEnvKey, name, &n) == kt::os::RegStatus::Ok) return std::to_string(n);
        return "<none>";
    }

  protected:
    // A carrier of its own set in the instance root; a loader loads as it is made.
    OMobj_id make(const char* type, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj,
                                 (std::string("Keltrova.") + type + " " + name + ";").c_str(), 0),
                  1);
        return inst(name);
    }
    // The value's text as $int prints it.
    std::string value(const std::string& path) {
        printed();
        OMparse_buffer(OMinst_obj, ("$int " + path + "\n").c_str(), 0);
        std::string out = printed();
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

// What a load gives for each kind of stored value. Reals pass through single precision, as the
// viewers keep them.
TEST_F(EnvSettings, ALoadGivesTheStoredValueOrTheDefault) {
    struct Case {
        const char* what;
        std::function<void(EnvSettings*)> store;  // what the store holds first
        const char* path;                         // below the loader's set
        const char* expected;                     // as $int prints it
        const char* report;                       // a part of the one report, or "" for none
    };
    using T = EnvSettings;
    static const std::string longest(259, 'c');
    const Case cases[] = {
        // An empty store: every default.
        {"default fov", nullptr, "camera.fov", "45", ""},
        {"default front", nullptr, "camera.front", "-88", ""},
        {"default ambient", nullptr, "properties.ambient", "0.30000001192092896", ""},
        {"default diffuse", nullptr, "properties.diffuse", "0.699999988079071", ""},
        {"default x axis", nullptr, "streamline.x_vector.x", "-1", ""},
        {"default dim", nullptr, "particl.dim2", "8", ""},
        {"default cache", nullptr, "view.cache.cache_size", "256", ""},
        {"default border count", nullptr, "scalar2texture.border_num", "10", ""},
        {"default XDR check", nullptr, "field_reader.xdr_check", "1", ""},
        {"default folder", nullptr, "dir_config.read_appl_dir", "$XP_PATH<0>/samples/", ""},
        {"default threads", nullptr, "multi_thread.Thread_num", "2", ""},
        {"default port", nullptr, "front_end.port", "56789", ""},
        {"default background", nullptr, "background.back_col", "{0.1,0.1,0.15}", ""},
        {"default rolling", nullptr, "view.mouse.use_track_rolling", "1", ""},
        {"default sample time", nullptr, "view.mouse.sample_time", "50", ""},
        // A centre, level or border without a stored value has none: the method chooses.
        {"no centre", nullptr, "ar_contour.center.x", "", ""},
        {"no level", nullptr, "iso_surface.level", "", ""},
        {"no border", nullptr, "volume_render.border", "", ""},
        // A missing value beside stored ones.
        {"a missing value", [](T* t) { t->put("ENV_BACK", "100"); }, "camera.front", "-88", ""},
        // Stored values.
        {"a real", [](T* t) { t->put("ENV_ANGLE", "30"); }, "camera.fov", "30", ""},
        {"an older store's text", [](T* t) { t->put("ENV_ANGLE", "12.500000"); }, "camera.fov",
         "12.5", ""},
        {"0.1 in single precision", [](T* t) { t->put("ENV_SURFPLOT_SCALE", "0.1"); },
         "surf_plot.scale", "0.10000000149011612", ""},
        {"a small real", [](T* t) { t->put("ENV_SURFPLOT_OFFSET", "1e-07"); },
         "surf_plot.offset", "1.0000000116860974e-07", ""},
        {"cache off", [](T* t) { t->put("ENV_CACHED", "0"); }, "view.cache.cached", "0", ""},
        {"cache size", [](T* t) { t->put("ENV_CACHE_SIZE", "512"); }, "view.cache.cache_size",
         "512", ""},
        {"a DWORD", [](T* t) { t->put("ENV_FRONTEND_PORT", 1234u); }, "front_end.port", "1234",
         ""},
        {"a centre", [](T* t) { t->put("ENV_STREAMLINE_Y", "12.500000"); },
         "streamline.center.y", "12.5", ""},
        {"a level kept whole", [](T* t) { t->put("ENV_ISOSURFACE_LEVEL", "0.1"); },
         "iso_surface.level", "0.1", ""},
        {"a border", [](T* t) { t->put("ENV_VOLUMERENDER_BORDER", "3"); }, "volume_render.border",
         "3", ""},
        {"an empty centre", [](T* t) { t->put("ENV_PARTICLE_Z", ""); }, "particl.center.z", "",
         ""},
        {"a background", [](T* t) {
             t->put("ENV_R", "0.25");
             t->put("ENV_B", "1");
         },
         "background.back_col", "{0.25,0.1,1}", ""},
        {"a folder", [](T* t) { t->put("ENV_DIRCONFIG_WRITEDATA", "/data/out/"); },
         "dir_config.write_data_dir", "/data/out/", ""},
        {"the stereo switch under Viewer",
         [](T* t) {
             ASSERT_EQ(t->store().setDword("SOFTWARE\\Norvane\\Keltrova12.0\\Viewer", "STEREO", 1),
                       kt::os::RegStatus::Ok);
         },
         "view.stereo.stereo_enable", "1", ""},
        // Values of the wrong type and texts that are no numbers: the default, and one report.
        {"a DWORD for a real", [](T* t) { t->put("ENV_ANGLE", 30u); }, "camera.fov", "45",
         "ENV_ANGLE is a number where a text belongs"},
        {"a text for a DWORD", [](T* t) { t->put("ENV_PERSPECTIVE", "1"); }, "camera.perspective",
         "0", "ENV_PERSPECTIVE is a text where a number belongs"},
        {"a corrupt real", [](T* t) { t->put("ENV_ANGLE", "4x5"); }, "camera.fov", "45",
         "ENV_ANGLE is not a number: \"4x5\""},
        {"not a finite number", [](T* t) { t->put("ENV_BACK", "nan"); }, "camera.back", "112",
         "ENV_BACK is not a number"},
        {"a corrupt int", [](T* t) { t->put("ENV_CACHE_SIZE", "12.5"); }, "view.cache.cache_size",
         "256", "ENV_CACHE_SIZE is not a whole number"},
        {"a corrupt colour", [](T* t) { t->put("ENV_G", "green"); }, "background.back_col",
         "{0.1,0.1,0.15}", "ENV_G is not a number"},
        // Numbers out of the value's range: the default, and one report naming the key.
        {"a field of view beyond a float", [](T* t) { t->put("ENV_ANGLE", "1e308"); },
         "camera.fov", "45", "ENV_ANGLE is 1e+308, beyond a single-precision number"},
        {"a field of view the camera cannot open", [](T* t) { t->put("ENV_ANGLE", "180"); },
         "camera.fov", "45", "ENV_ANGLE is 180, not an angle between 0 and 180 degrees"},
        {"a field of view of 0", [](T* t) { t->put("ENV_ANGLE", "0"); }, "camera.fov", "45",
         "ENV_ANGLE is 0, not an angle between 0 and 180 degrees"},
        {"a background beyond a float", [](T* t) { t->put("ENV_R", "-1e39"); },
         "background.back_col", "{0.1,0.1,0.15}", "ENV_R is -1e+39, beyond a single-precision number"},
        {"a background of -inf", [](T* t) { t->put("ENV_B", "-inf"); }, "background.back_col",
         "{0.1,0.1,0.15}", "ENV_B is not a number: \"-inf\""},
        {"a back plane beyond a float", [](T* t) { t->put("ENV_BACK", "3.5e38"); }, "camera.back",
         "112", "ENV_BACK is 3.5e+38, beyond a single-precision number"},
        // A stored centre is a number, never a statement: nothing of it runs.
        {"a statement for a centre",
         [](T* t) { t->put("ENV_ARCONTOUR_X", "1;\n-Root.Applications.canary;\nx = 2"); },
         "ar_contour.center.x", "", "ENV_ARCONTOUR_X is not a number"},
        {"a text too long", [](T* t) { t->put("ENV_VIEWPORT", std::string(260, 'v')); },
         "angle.view_xform", "", "ENV_VIEWPORT is longer than 259 characters"},
        {"the longest text", [](T* t) { t->put("ENV_SURFPLOT_COLORMAP", longest); },
         "surf_plot.colormap", longest.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "int canary = 1;", 0), 1);
        if (c.store) c.store(this);
        reports();
        make("KTgetenv_params", "ld");
        const std::vector<std::string> r = reports();
        EXPECT_EQ(value(std::string("ld.env_params.") + c.path), c.expected);
        if (*c.report) {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_THAT(r[0], HasSubstr(c.report));
            EXPECT_THAT(r[0], HasSubstr("\"" + registry_.path() + "/registry.txt\""));
        } else {
            EXPECT_THAT(r, IsEmpty());
        }
        // Nothing stored ran as a statement.
        EXPECT_FALSE(OMis_null_obj(inst("canary")));
        kt_test::destroyInstances();
        std::filesystem::remove_all(registry_.path() + "/registry.txt");
    }
}

TEST_F(EnvSettings, ALoadOnRemovalTouchesNothing) {
    OMobj_id ld = make("KTgetenv_params", "ld");
    put("ENV_ANGLE", "30");
    using Stub = int (*)(OMXgroup*, int, int);
    const auto load = reinterpret_cast<Stub>(
        OMname_to_func("Keltrova_KTgetenv_params__getenv_params_update__stub"));
    ASSERT_NE(load, nullptr);
    OMXgroup* carrier = OMret_omx_ptr(ld, 0);
    ASSERT_NE(carrier, nullptr);
    for (int mask : {0x20, 0x4000, 0x4020}) {
        EXPECT_EQ(load(carrier, mask, 0), 1);
        EXPECT_EQ(value("ld.env_params.camera.fov"), "45");
    }
    EXPECT_EQ(load(carrier, 2, 0), 1);
    EXPECT_EQ(value("ld.env_params.camera.fov"), "30");
}

// The leaves of a set: path below the set and id.
void leaves(OMobj_id obj, const std::string& prefix,
            std::vector<std::pair<std::string, OMobj_id>>* out) {
    int n = 0;
    OMget_num_subobjs(obj, &n);
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(obj, i, &sub, 0) != 1) continue;
        const std::string path = prefix + OMret_obj_name(sub);
        int m = 0;
        int type = 0;
        if (OMget_data_type(sub, &type) != 1 && OMget_num_subobjs(sub, &m) == 1)
            leaves(sub, path + ".", out);
        else
            out->emplace_back(path, sub);
    }
}

// Every value saved and loaded again: each one the store keeps comes back exactly, small
// numbers too; those it only reads come back as their defaults.
TEST_F(EnvSettings, EveryValueRoundTrips) {
    OMobj_id sv = make("KTsetenv_params", "sv");
    std::vector<std::pair<std::string, OMobj_id>> values;
    leaves(OMfind_str_subobj(sv, "env_params", 1), "", &values);
    ASSERT_EQ(values.size(), 98u);
    std::map<std::string, std::string> set;
    OMbegin_op();
    int i = 0;
    for (const auto& [path, id] : values) {
        ++i;
        int type = 0;
        ASSERT_EQ(OMget_data_type(id, &type), 1) << path;
        if (path == "background.back_col") {
            float rgb[3] = {0.25f, 1e-7f, 0.75f};
            ASSERT_EQ(OMset_array(id, DTYPE_FLOAT, rgb, 3, OM_SET_ARRAY_COPY), 1);
        } else if (type == DTYPE_INT) {
            ASSERT_EQ(OMset_int_val(id, 1000 + i), 1) << path;
        } else if (type == DTYPE_DOUBLE) {
            // Small numbers, which a fixed six decimals would turn into 0.
            const float v = static_cast<float>((i % 2 ? -1 : 1) * i * 1e-7);
            ASSERT_EQ(OMset_real_val(id, v), 1) << path;
        } else {
            ASSERT_EQ(OMset_str_val(id, ("text " + path + " \u00fc").c_str()), 1) << path;
        }
    }
    OMend_op();
    for (const auto& [path, id] : values) set[path] = value("sv.env_params." + path);
    // Stored as the shortest text that reads back as the same number.
    EXPECT_EQ(stored("ENV_G"), "1e-07");
    EXPECT_EQ(stored("ENV_B"), "0.75");

    make("KTgetenv_params", "ld");
    const std::set<std::string> read_only = {
        "view.stereo.stereo_enable", "view.stereo.isl_monitor_type", "field_reader.xdr_check",
        "dir_config.read_data_dir",  "dir_config.write_data_dir",    "dir_config.read_appl_dir",
        "dir_config.write_appl_dir", "multi_thread.MultiThread_on",  "multi_thread.Thread_num",
        "view.mouse.min_speed"};
    make("KTsetenv_params", "defaults");
    for (const auto& [path, id] : values) {
        SCOPED_TRACE(path);
        const std::string got = value("ld.env_params." + path);
        if (read_only.count(path))
            EXPECT_EQ(got, value("defaults.env_params." + path));
        else
            EXPECT_EQ(got, set[path]);
    }
    EXPECT_THAT(reports(), IsEmpty());
}

// A save that changes nothing writes nothing: a new user's start-up makes no file, and a load
// followed by a save leaves the file as it was.
TEST_F(EnvSettings, ASaveThatChangesNothingWritesNothing) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
    const std::string file = registry_.path() + "/registry.txt";
    EXPECT_FALSE(std::filesystem::exists(file));
    OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.env_save.save_env_params = 1;", 0);
    EXPECT_FALSE(std::filesystem::exists(file));

    OMparse_buffer(OMinst_obj, "Templates.Keltrova.user_env.camera.fov = 30;", 0);
    EXPECT_EQ(stored("ENV_ANGLE"), "30");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    OMparse_buffer(OMinst_obj,
                   "Keltrovacontroller.Params.env.Go = 1;\n"
                   "Keltrovacontroller.Params.env_save.save_env_params = 2;\n"
                   "Keltrovacontroller.Params.env_save.set_view_mouse = 1;",
                   0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_THAT(reports(), IsEmpty());
}

// Two instances share the store, each with its set loaded at its start: what each changes
// reaches the store, and neither puts back what it loaded over the other's change.
TEST_F(EnvSettings, TwoInstancesKeepEachOthersChanges) {
    put("ENV_SHININESS", "20");
    for (const char* name : {"one", "two"}) {
        const std::string n = name;
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 ("Keltrova.KTenv_params " + n + "_set;\n"
                                  "Keltrova.KTgetenv_params " + n + "_get { -env_params; "
                                  "group &env_params => <-." + n + "_set; };\n"
                                  "Keltrova.KTsetenv_params " + n + "_save { -env_params; "
                                  "group &env_params => <-." + n + "_set; };\n")
                                     .c_str(),
                                 0),
                  1);
        ASSERT_EQ(value(n + "_set.properties.spec_exp"), "20");
    }
    OMparse_buffer(OMinst_obj, "one_set.camera.fov = 30;\none_set.properties.spec_exp = 60;", 0);
    EXPECT_EQ(stored("ENV_ANGLE"), "30");
    OMparse_buffer(OMinst_obj,
                   "two_set.properties.ambient = 0.5;\ntwo_set.view.mouse.rot_mode = 2;\n"
                   "two_set.background.back_col = {0.25, 0.5, 0.75};",
                   0);
    OMparse_buffer(OMinst_obj, "one_set.view.mouse.xlate_mode = 1;", 0);
    const struct {
        const char* name;
        const char* value;
    } kept[] = {{"ENV_ANGLE", "30"},    {"ENV_SHININESS", "60"}, {"ENV_AMBIENT", "0.5"},
                {"ENV_ROT_MODE", "2"},  {"ENV_XLATE_MODE", "1"}, {"ENV_R", "0.25"},
                {"ENV_B", "0.75"}};
    for (const auto& k : kept) EXPECT_EQ(stored(k.name), k.value) << k.name;
    // Asked to save everything, an instance still writes only its own changes.
    OMparse_buffer(OMinst_obj, "two_save.save_env_params = 1;\ntwo_save.set_view_mouse = 1;", 0);
    for (const auto& k : kept) EXPECT_EQ(stored(k.name), k.value) << k.name;
    EXPECT_THAT(reports(), IsEmpty());
}

// The user's thread settings set the threads of the parallel loops: switched on, their count
// (at most the pool's largest); switched off in the store, one; never chosen, what the run
// started with (after a choice in the run: the machine's cores). A change in the run takes
// effect; a count given by KT_THREADS stands.
TEST_F(EnvSettings, TheThreadSettingsSetTheThreadsOfTheLoops) {
    kt_test::EnvGuard env("KT_THREADS", std::nullopt);
    const int before = kt::thread_count();
    const int cores = kt::hardware_threads();
    const std::string file = registry_.path() + "/registry.txt";
    const struct {
        const char* what;
        int on, num;  // -1: not stored
        int threads;
        bool warned;
    } cases[] = {
        {"never chosen", -1, -1, 2, false}, {"three", 1, 3, 3, false},
        {"switched off", 0, 3, 1, false},       {"more than the pool", 1, 500, kt::kMaxThreads, false},
        {"no count", 1, 0, cores, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (c.on >= 0) put("ENV_MULTITHREAD_ON", static_cast<uint32_t>(c.on));
        if (c.num >= 0) put("ENV_MULTITHREAD_NUM", static_cast<uint32_t>(c.num));
        kt::set_thread_count(2);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
        EXPECT_EQ(kt::thread_count(), c.threads);
        EXPECT_EQ(reports().size(), c.warned ? 1u : 0u);
        if (c.on == 1 && c.num == 3) {
            OMparse_buffer(OMinst_obj, "Templates.Keltrova.user_env.multi_thread.Thread_num = 2;", 0);
            EXPECT_EQ(kt::thread_count(), 2);
        }
        kt_test::destroyInstances();
    }
    {
        SCOPED_TRACE("KT_THREADS");
        kt_test::EnvGuard given("KT_THREADS", "5");
        kt::set_thread_count(5);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
        EXPECT_EQ(kt::thread_count(), 5);
    }
    kt::set_thread_count(before);
}

// A change of the whole set, the mouse with it, replaces the store's file once: the set's saver
// and the mouse's saver run in the same notification and must not each write the file.
TEST_F(EnvSettings, AWholeSetChangeReplacesTheFileOnce) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, registry_.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    OMbegin_op();
    OMparse_buffer(OMinst_obj,
                   "Templates.Keltrova.user_env.camera.fov = 30;\n"
                   "Templates.Keltrova.user_env.view.mouse.rot_mode = 1;",
                   0);
    OMend_op();
    int replaced = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            if ((ev->mask & IN_MOVED_TO) && ev->len && std::string(ev->name) == "registry.txt")
                ++replaced;
            p += sizeof(inotify_event) + ev->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(stored("ENV_ANGLE"), "30");
    EXPECT_EQ(stored("ENV_ROT_MODE"), "1");
    // The mouse alone is still kept.
    OMparse_buffer(OMinst_obj, "Templates.Keltrova.user_env.view.mouse.rot_mode = 2;", 0);
    EXPECT_EQ(stored("ENV_ROT_MODE"), "2");
    EXPECT_THAT(reports(), IsEmpty());
}

// An unusable stored value is reported once, and the next save puts the default in its place.
TEST_F(EnvSettings, AnUnusableValueIsReportedOnceAndReplaced) {
    put("ENV_ANGLE", "abc");
    put("ENV_DEPTH", "1");
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
    const std::vector<std::string> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_THAT(r[0], HasSubstr("ENV_ANGLE is not a number: \"abc\"; ENV_DEPTH is a text"));
    EXPECT_EQ(value("Templates.Keltrova.user_env.camera.fov"), "45");
    EXPECT_EQ(stored("ENV_ANGLE"), "45");
    EXPECT_EQ(stored("ENV_DEPTH"), "0");
    OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.env.Go = 1;", 0);
    EXPECT_THAT(reports(), IsEmpty());
}

// The method bits: their key is made at the first read; a new "method_bit" is kept, the bits a
// build sets from the store write nothing.
TEST_F(EnvSettings, TheMethodBitsAreKeptWhenChanged) {
    const std::string method = "SOFTWARE\\Norvane\\Keltrova12.0\\Method";
    uint32_t bits = 0;
    EXPECT_EQ(KTread_method_bitflag(), 0);
    EXPECT_EQ(store().getDword(method, "BITFLAG", &bits), kt::os::RegStatus::MissingValue);

    ASSERT_EQ(OMparse_buffer(OMinst_obj, "Keltrova.Keltrovacontroller Keltrovacontroller;", 0), 1);
    OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.params.method_bit = 0;", 0);
    EXPECT_EQ(store().getDword(method, "BITFLAG", &bits), kt::os::RegStatus::MissingValue);
    OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.params.method_bit = 131200;", 0);
    EXPECT_EQ(store().getDword(method, "BITFLAG", &bits), kt::os::RegStatus::Ok);
    EXPECT_EQ(bits, 131200u);
    EXPECT_EQ(KTread_method_bitflag(), 131200);
    OMparse_buffer(OMinst_obj, "Keltrovacontroller.Params.params.method_bit = 0;", 0);
    EXPECT_EQ(KTread_method_bitflag(), 0);
    EXPECT_THAT(reports(), IsEmpty());
}

// ---- the show-once warning ----

class Warning : public EnvSettings {
  protected:
    // The next boxes get these answers, in order (Yes once they are used up); each box shown
    // is logged as "caption: text".
    void answer(std::vector<kt::os::DialogAnswer> answers) {
        answers_ = std::move(answers);
        kt::os::setDialogHandler([this](const kt::os::DialogRequest& r) {
            app_test::box_log().push_back(r.caption + ": " + r.text);
            if (answers_.empty()) return kt::os::DialogAnswer::Yes;
            const kt::os::DialogAnswer a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        });
    }
    std::vector<kt::os::DialogAnswer> answers_;

    OMobj_id warning(const char* name, const char* key) {
        OMparse_buffer(OMinst_obj,
                       (std::string("Keltrova.KTwarningCheckDialog ") + name +
                        " { reg_key = \"" + key + "\"; message = \"The data are large.\"; };")
                           .c_str(),
                       0);
        return inst(name);
    }
    int get(OMobj_id w, const char* name) { return int_of(OMfind_str_subobj(w, name, 1)); }
    void set(OMobj_id w, const char* name, int v) {
        OMset_int_val(OMfind_str_subobj(w, name, 1), v);
    }
    std::string wish(const char* key) const {
        uint32_t v = 0;
        return store().getDword(kEnvKey, key, &v) == kt::os::RegStatus::Ok ? std::to_string(v)
                                                                             : "<none>";
    }
};

TEST_F(Warning, AWarningTheUserDoesNotWantStaysHidden) {
    struct Case {
        const char* what;
        const char* key;
        std::vector<kt::os::DialogAnswer> answers;  // one per showing
        int showings;                               // times visible is raised
        int boxes;                                  // expected boxes
        const char* stored;
        int hide_flag;
    };
    using A = kt::os::DialogAnswer;
    const Case cases[] = {
        {"OK shows it again", "WARN_A", {A::Yes, A::Yes}, 2, 2, "<none>", 0},
        {"do not show again", "WARN_B", {A::No}, 2, 1, "1", 1},
        {"without a key the wish lasts for the object", "", {A::No}, 2, 1, "<none>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes();
        answer(c.answers);
        OMobj_id w = warning("w", c.key);
        EXPECT_EQ(get(w, "show_dialog"), 0);
        for (int i = 0; i < c.showings; ++i) {
            set(w, "visible", 1);
            EXPECT_EQ(get(w, "show_dialog"), 0);  // confirmed
            set(w, "visible", 0);
        }
        EXPECT_EQ(boxes().size(), size_t(c.boxes));
        // Answering raises nothing more: no report (which a window shows as an Error box).
        EXPECT_THAT(reports(), IsEmpty());
        EXPECT_EQ(get(w, "hide_flag"), c.hide_flag);
        if (*c.key) {
            EXPECT_EQ(wish(c.key), c.stored);
        }
        kt_test::destroyInstances();
    }
    // The next object with the same key starts hidden, and never shows.
    OMobj_id again = warning("again", "WARN_B");
    EXPECT_EQ(get(again, "hide_flag"), 1);
    set(again, "visible", 1);
    EXPECT_EQ(get(again, "show_dialog"), 0);
    EXPECT_THAT(boxes(), IsEmpty());
    // Withdrawing always lowers the dialog.
    set(again, "show_dialog", 1);
    set(again, "visible", 0);
    EXPECT_EQ(get(again, "show_dialog"), 0);
}

TEST_F(Warning, TheButtonsSpeakTheUsersLanguage) {
    std::vector<std::string> labels;
    kt::os::setDialogHandler([&](const kt::os::DialogRequest& r) {
        labels.push_back(r.caption + "|" + r.text + "|" + r.yesLabel + "|" + r.noLabel);
        return kt::os::DialogAnswer::Yes;
    });
    OMobj_id w = warning("w", "WARN_F");
    set(w, "visible", 1);
    env_.set("XP_LANG", "ja_JP");
    set(w, "visible", 0);
    set(w, "visible", 1);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Keltrova|The data are large.|OK|Do not show this again",
                          "Keltrova|The data are large.|OK|\u4eca\u5f8c\u8868\u793a\u3057\u306a\u3044"}));
}

TEST_F(Warning, AStoredValueOtherThanOneShowsTheWarning) {
    ASSERT_EQ(store().setDword(kEnvKey, "WARN_C", 2), kt::os::RegStatus::Ok);
    answer({kt::os::DialogAnswer::Yes});
    OMobj_id w = warning("w", "WARN_C");
    EXPECT_EQ(get(w, "hide_flag"), 2);
    set(w, "visible", 1);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(wish("WARN_C"), "2");
}

// Without a window the warning is answered at once from KT_DIALOG_ANSWER, "no" standing for
// "Do not show this again", and it goes to standard error.
TEST_F(Warning, HeadlessItAnswersFromTheEnvironment) {
    kt::os::setDialogHandler({});
    kt::os::setOffscreen(true);
    env_.set("KT_DIALOG_ANSWER", "no");
    OMobj_id w = warning("w", "WARN_D");
    set(w, "visible", 1);
    EXPECT_EQ(get(w, "hide_flag"), 1);
    EXPECT_EQ(wish("WARN_D"), "1");
    env_.set("KT_DIALOG_ANSWER", "ok");
    OMobj_id v = warning("v", "WARN_E");
    set(v, "visible", 1);
    EXPECT_EQ(get(v, "hide_flag"), 0);
    EXPECT_EQ(wish("WARN_E"), "<none>");
}

}  // namespace
