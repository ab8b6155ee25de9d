// The plug-in filter module with small libraries of its own: one that works, one that fails
// after writing part of its output, one without the entry point, and none at all. Each case
// has an installation folder and a settings store of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/file/paths.h"
#include "platform/fld/fld.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "src/params/plugin_folder.h"
#include "src/params/plugin_sdk.h"
#include "tests/params/util_test_util.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace plugin_filter_test {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using util_test::int_of;
using util_test::reports;

// Runs the Keltrova.KTplugin_filter module on a small field with test libraries copied into a
// scratch installation, then checks its output, its done flag and its reports. A test first copies
// in the libraries it needs, then creates the module, and starts it by setting a library name and
// raising the go counter. Error capture stays on for the whole test and is restarted at each run,
// so the reports read afterwards belong to the latest run only. The environment variables must be
// set before the installation folders are worked out.
class PluginFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        env.set("KT_REGISTRY_DIR", scratch / "reg");
        env.set("XP_PATH", scratch.path());
        ASSERT_EQ(OMinit_install_dirs_from_self(), 1);
        fs::create_directories(scratch / "functions");
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules_plugin.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        // The instances go first, while the functions of their types are still registered. XP_PATH
        // is removed before the installation folders are worked out again, so later tests do not
        // keep pointing at this scratch folder.
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMclear_named_funcs();
        OMtest_reset();
        env.unset("XP_PATH");
        OMinit_install_dirs_from_self();
    }

    void add(const char* built, const std::string& as, const std::string& folder = "functions") {
        fs::create_directories(scratch / folder);
        // The library is built next to the test program and gets its new name here. copy_file
        // throws if the target exists, so a test can add each name to a folder only once.
        fs::copy_file(kt_test::besideTestBinary(std::string("kt_test_plugin_") + built + ".so"),
                      scratch / (folder + "/" + as));
    }

    // A field of four nodes on a line with one node-data component 1, 2, 3, 4, and the filter
    // module on it (not yet started).
    OMobj_id module() {
        const char* text =
            "Mesh+Node_Data data { nnodes = 4; nspace = 1; coordinates { values = {0, 1, 2, 3}; }; "
            "nnode_data = 1; node_data[0] { veclen = 1; labels = \"t\"; units = \"K\"; "
            "values = {1.0, 2.0, 3.0, 4.0}; }; };\n"
            "Keltrova.KTplugin_filter pf { in => <-.data; };\n";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
        return OMfind_str_subobj(OMinst_obj, "pf", 0);
    }
    void run(OMobj_id pf, const std::string& name) {
        ERRcapture_stop();
        ERRcapture_start();
        // The name goes in before go, since it is the change of go that starts the module. The
        // counter rises on every call, so running the same library twice still counts as a change.
        OMset_str_val(OMfind_str_subobj(pf, "dll_name", 0), name.c_str());
        OMset_int_val(OMfind_str_subobj(pf, "go", 0), ++go);
    }
    static std::vector<float> out_values(OMobj_id pf) {
        const OMobj_id out = OMfind_str_subobj(pf, "out", 0);
        float* v = nullptr;
        int64_t n = 0;
        // No output object, a failed read and a null array all give an empty list, which is how
        // tests recognise an output that was cleared.
        if (OMis_null_obj(out) || FLDget_node_data_n(out, 0, &v, &n, OM_GET_ARRAY_RD) != 1 || !v)
            return {};
        // The values are copied out so the array can be freed here and the caller has nothing to
        // release.
        std::vector<float> r(v, v + n);
        ARRfree(v);
        return r;
    }

    kt_test::TempDir scratch;
    kt_test::EnvGuard env;
    int go = 0;
};

TEST_F(PluginFilter, AGoodLibraryFillsTheOutputThatHasTheInputsStructure) {
    add("doubling", "double.so");
    const OMobj_id pf = module();
    run(pf, "double.so");
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(int_of(pf, "done"), 1);
    EXPECT_EQ(out_values(pf), (std::vector<float>{2, 4, 6, 8}));
    const OMobj_id out = OMfind_str_subobj(pf, "out", 0);
    int64_t nnodes = 0;
    FLDget_nnodes(out, &nnodes);
    EXPECT_EQ(nnodes, 4);
    char label[64] = {}, units[64] = {};
    FLDget_node_data_label(out, 0, label, sizeof label);
    FLDget_node_data_units(out, 0, units, sizeof units);
    EXPECT_STREQ(label, "t");
    EXPECT_STREQ(units, "K");
    EXPECT_EQ(KTget_sdk_object(), nullptr);  // the record exists only while the filter runs
    // A second run reuses the output.
    run(pf, "double.so");
    // The output keeps its object id. The values are again 2, 4, 6, 8 and not 4, 8, 12, 16, so the
    // second run starts from the input and not from the earlier result.
    EXPECT_EQ(OMfind_str_subobj(pf, "out", 0), out);
    EXPECT_EQ(out_values(pf), (std::vector<float>{2, 4, 6, 8}));
}

// The input is a uniform mesh merged with node data, given by dims and points instead of a
// coordinate list. The output type must carry both parts of the merged name.
TEST_F(PluginFilter, AnOutputMadeForAMergedTypeKeepsTheMergedParts) {
    add("doubling", "double.so");
    const char* text =
        "Mesh_Unif+Node_Data grid { nspace = 1; ndim = 1; dims = {4}; points = {0, 3}; "
        "nnode_data = 1; node_data[0] { veclen = 1; }; };\n"
        "Keltrova.KTplugin_filter pf { in => <-.grid; };\n";
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text, 0), 1);
    const float v[4] = {1, 2, 3, 4};
    // OM_SET_ARRAY_COPY makes the field take its own copy, which is why a constant local array can
    // be passed through the cast.
    ASSERT_EQ(FLDset_node_data(OMfind_str_subobj(OMinst_obj, "grid", 0), 0, const_cast<float*>(v),
                               DTYPE_FLOAT, 4, OM_SET_ARRAY_COPY), 1);
    const OMobj_id pf = OMfind_str_subobj(OMinst_obj, "pf", 0);
    run(pf, "double.so");
    EXPECT_EQ(int_of(pf, "done"), 1) << reports();
    EXPECT_EQ(out_values(pf), (std::vector<float>{2, 4, 6, 8}));
    EXPECT_EQ(KTplugin_output_type(OMfind_str_subobj(OMinst_obj, "grid", 0)), "Mesh_Unif+Node_Data");
}

TEST_F(PluginFilter, NothingRunsWithoutGoOrWithTheResetEntry) {
    add("failing", "fail.so");
    const OMobj_id pf = module();
    OMset_str_val(OMfind_str_subobj(pf, "dll_name", 0), "fail.so");  // go still 0
    run(pf, "reset");
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(int_of(pf, "done"), 0);
}

TEST_F(PluginFilter, EachFailureIsToldOnceAndLeavesTheOutputEmpty) {
    add("doubling", "double.so");
    add("failing", "fail.so");
    add("noentry", "noentry.so");
    // Plain text under a library name: the file is found, so the failure comes from loading it.
    kt_test::writeFile(scratch / "functions/junk.so", "not a library");
    struct Case {
        const char* name;
        const char* report;
    };
    // The first four names are acceptable and fail later, at finding, loading or running the
    // library. The others are refused for the name alone: "../functions/double.so" leads to a
    // library that exists and works, yet it is not loaded.
    const Case cases[] = {
        {"missing.so", "there is no plug-in library"},
        {"noentry.so", "KTuser_function"},
        {"fail.so", "KTuser_function return error: 0"},
        {"junk.so", "junk.so"},
        {"../functions/double.so", "is not the name of a library in the functions folder"},
        {"/etc/double.so", "is not the name of a library in the functions folder"},
        {"sub\\double.so", "is not the name of a library in the functions folder"},
        {"..", "is not the name of a library in the functions folder"},
        {"", "is not the name of a library in the functions folder"},
    };
    const OMobj_id pf = module();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(pf, "double.so");  // a good run first: its output must not survive the failure
        ASSERT_EQ(out_values(pf).size(), 4u);
        // The good run left done at 1. It is set back by hand, so the 0 checked below shows that
        // the failing run did not set it.
        OMset_int_val(OMfind_str_subobj(pf, "done", 0), 0);
        run(pf, c.name);
        // Peeking leaves the capture running, as the next call of run() expects.
        const std::vector<ErrRecord> got = ERRcapture_peek();
        ASSERT_EQ(got.size(), 1u) << reports();
        EXPECT_THAT(got[0].text, HasSubstr(c.report));
        EXPECT_EQ(int_of(pf, "done"), 0);
        EXPECT_TRUE(out_values(pf).empty());
    }
}

TEST_F(PluginFilter, TheSettingsCanNameTheFolder) {
    add("doubling", "double.so", "mine");
    // Written to the folder that SetUp named in KT_REGISTRY_DIR. The library was added only under
    // mine and the functions folder is empty, so a good run proves that the setting was used.
    ASSERT_EQ(kt::os::RegistryStore(scratch / "reg")
                  .setString("SOFTWARE\\Norvane\\Keltrova12.0", kPluginFolderValue, scratch / "mine"),
              kt::os::RegStatus::Ok);
    EXPECT_EQ(KTplugin_folder(), scratch / "mine/");
    const OMobj_id pf = module();
    run(pf, "double.so");
    EXPECT_EQ(reports(), "");
    EXPECT_EQ(out_values(pf), (std::vector<float>{2, 4, 6, 8}));
}

// Single dots inside a name are fine, as in "a.b.so", but two in a row are refused anywhere, even
// in "x..so", which is no path. Both kinds of slash are refused too.
TEST(PluginName, OnlyPlainFileNamesAreTaken) {
    const std::pair<const char*, bool> cases[] = {
        {"smooth.so", true}, {"a.b.so", true},  {"", false},      {".", false},
        {"..", false},       {"a/b.so", false}, {"a\\b", false}, {"x..so", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(KTplugin_name_ok(name), ok) << name;
}

}  // namespace plugin_filter_test
