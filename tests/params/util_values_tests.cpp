// The registry-value, string, document and plug-in objects made from their V definitions: texts
// of the user's settings store read and written, strings joined, documents handed to the
// desktop and the plug-in filters of the installation listed. Each case has a settings store
// and an installation folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/file/paths.h"
#include "platform/om/omx.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "src/params/util_objects.h"
#include "tests/support/test_support.h"
#include "tests/params/util_test_util.h"
#include "tests/support/v_defs.h"

namespace util_values_test {

namespace fs = std::filesystem;
using util_test::clear_reports;
using util_test::int_of;
using util_test::reports;
using util_test::str_of;
using ::testing::HasSubstr;
using kt::os::RegStatus;
using kt_test::writeFile;

// Runs utility objects by parsing short V texts into the object tree, setting their inputs, firing
// their trigger where they have one, and comparing outputs and captured reports with tables of
// cases. The settings store is also opened directly, so a test can prepare or check stored texts
// without the object under test. Every test starts with a reset object tree and its own scratch
// folder. That folder must be in the environment before objects are made, and instances are
// destroyed before the object tree is reset.
class UtilValues : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so
        // TearDown has to cope with a set-up that stopped halfway.
        ASSERT_FALSE(scratch.path().empty());
        env.set("KT_REGISTRY_DIR", scratch / "reg");
        env.set("TMPDIR", scratch.path());
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"Keltrova_utilities.v"}));
        ERRcapture_start();
    }
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        // The opener is process-wide state; left in place, it would still be called by later
        // tests.
        KTutil_set_document_opener(nullptr);
        OMclear_named_funcs();
        OMtest_reset();
    }

    // Opens the same folder that SetUp puts into KT_REGISTRY_DIR. The path is fixed here, so a
    // test that changes the variable later still gets the original store from this call.
    kt::os::RegistryStore store() const { return kt::os::RegistryStore(scratch / "reg"); }

    // Adds the V text to the instance tree and returns the object called name, which has to be the
    // name the text itself declares.
    OMobj_id parse(const std::string& v, const char* name) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1) << v;
        return OMfind_str_subobj(OMinst_obj, name, 1);
    }
    // Fires an object by assigning its trigger a number not yet used in this test. The counter is
    // shared by all objects: running "set", "get", "set" assigns 1, 2, 3, so the second run of
    // "set" is again a change of value.
    void run(const std::string& name) {
        const std::string v = name + ".trigger = " + std::to_string(++triggers) + ";";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1);
    }

    // Declared before env, and so destroyed after it: the folder outlasts the guard of the
    // variables that point into it.
    kt_test::TempDir scratch;
    kt_test::EnvGuard env;
    int triggers = 0;
};

// ---- settings-store texts ----

TEST_F(UtilValues, ATextIsReadOnlyWhenItIsThereWholeAndOfItsType) {
    // The store is addressed with the full key, while the objects get the part below "Software":
    // vender "Norvane\Test" finds this entry.
    ASSERT_EQ(store().setString("Software\\Norvane\\Test", "Title", "Hello"), RegStatus::Ok);
    ASSERT_EQ(store().setString("Software\\Norvane\\Test", "Empty", ""), RegStatus::Ok);
    ASSERT_EQ(store().setString("Software\\Norvane\\Test", "Long", std::string(300, 'x')),
              RegStatus::Ok);
    // Exactly at the limit of 255 and must be read whole; the text of 300 above must be refused,
    // not cut.
    ASSERT_EQ(store().setString("Software\\Norvane\\Test", "Edge", std::string(255, 'e')),
              RegStatus::Ok);
    ASSERT_EQ(store().setDword("Software\\Norvane\\Test", "Count", 7), RegStatus::Ok);
    struct Case {
        const char* label;
        const char* vender;
        const char* key;
        const char* value;  // "value" afterwards; it starts as "default"
        int success;
        const char* report;
    };
    // Outlives the table, which keeps only a pointer to its characters.
    const std::string edge(255, 'e');
    const Case cases[] = {
        {"a text", "Norvane\\Test", "Title", "Hello", 1, ""},
        {"names in another case", "NORVANE\\test", "title", "Hello", 1, ""},
        {"an empty text", "Norvane\\Test", "Empty", "", 1, ""},
        {"255 characters", "Norvane\\Test", "Edge", edge.c_str(), 1, ""},
        // Missing means default: the value keeps what it had, and no message.
        {"a missing value", "Norvane\\Test", "Nothing", "default", 0, ""},
        {"a missing key", "Norvane\\Other", "Title", "default", 0, ""},
        {"a number", "Norvane\\Test", "Count", "default", 0, "is a number, not a text"},
        {"too long", "Norvane\\Test", "Long", "default", 0, "longer than 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        // A read that succeeded before: its success must not outlive a failing read.
        const OMobj_id obj = parse(
            "Keltrova.KTgetRegKey get { vender = \"Norvane\\\\Test\"; key = \"Title\"; };", "get");
        run("get");
        ASSERT_EQ(int_of(obj, "success"), 1);
        // Replaces the "Hello" of the first run. A failing read must leave "default" standing, and
        // a successful one must visibly overwrite it.
        ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, "value", 1), "default"), 1);
        OMset_str_val(OMfind_str_subobj(obj, "vender", 1), c.vender);
        OMset_str_val(OMfind_str_subobj(obj, "key", 1), c.key);
        run("get");
        EXPECT_EQ(str_of(obj, "value"), c.value);
        EXPECT_EQ(int_of(obj, "success"), c.success);
        // An empty expectation is strict: no report at all may have been made, rather than any
        // report being accepted.
        if (*c.report) {
            EXPECT_THAT(reports(), HasSubstr(c.report));
        } else {
            EXPECT_EQ(reports(), "");
        }
        // The next case declares "get" again, so the old instance has to go first; the stored
        // texts stay.
        kt_test::destroyInstances();
    }
}

TEST_F(UtilValues, ATextIsWrittenAndOnlyAWriteThatLandedCountsAsDone) {
    // The text is escaped twice, for C++ and for V. The value that arrives has plain quotes, and
    // its semicolon and $(signs) must be stored literally.
    const OMobj_id obj = parse(
        "Keltrova.KTsetRegKey set { vender = \"Norvane\\\\Test\"; key = \"Title\"; "
        "value = \"a value; with \\\"quotes\\\" and $(signs)\"; };",
        "set");
    run("set");
    EXPECT_EQ(int_of(obj, "success"), 1);
    std::string got;
    // Read with a key in lower case, which must find the entry written under "Norvane\Test".
    ASSERT_EQ(store().getString("software\\norvane\\test", "Title", &got), RegStatus::Ok);
    EXPECT_EQ(got, "a value; with \"quotes\" and $(signs)");
    // And back through the reading object.
    const OMobj_id get = parse(
        "Keltrova.KTgetRegKey get { vender = \"Norvane\\\\Test\"; key = \"Title\"; };", "get");
    run("get");
    EXPECT_EQ(str_of(get, "value"), got);
    EXPECT_EQ(reports(), "");

    // A store that cannot be written: its folder would have to be made below a file.
    writeFile(scratch / "blocker", "a file");
    // The object already exists and has succeeded once, so it must follow the changed folder at
    // its next write and take its success back from 1 to 0.
    env.set("KT_REGISTRY_DIR", scratch / "blocker/reg");
    OMset_str_val(OMfind_str_subobj(obj, "value", 1), "lost");
    run("set");
    EXPECT_EQ(int_of(obj, "success"), 0);
    EXPECT_FALSE(reports().empty());
}

// ---- strings joined ----

TEST_F(UtilValues, StringsAreJoinedWithLineFeedsWhateverTheirLength) {
    const std::string long_one(300, 'a');
    std::string many;
    // Builds the elements as quoted V strings, with a comma before each but the first: "item0",
    // "item1" and so on.
    for (int i = 0; i < 40; ++i) many += (i ? ", " : "") + std::string("\"item") + std::to_string(i) + "\"";
    std::string many_joined;
    // Ten entries of 6 bytes and thirty of 7, line feeds included, make 270 bytes: each string is
    // short, only the join passes 256.
    for (int i = 0; i < 40; ++i) many_joined += "item" + std::to_string(i) + "\n";
    struct Case {
        const char* label;
        std::string values;  // V initialiser of str_in; "" : no elements
        std::string joined;
    };
    const Case cases[] = {
        {"no strings", "", ""},
        {"one", "{\"x\"}", "x\n"},
        {"three", "{\"a\", \"b\", \"c\"}", "a\nb\nc\n"},
        {"one string longer than 256 bytes", "{\"" + long_one + "\", \"b\"}", long_one + "\nb\n"},
        {"a join longer than 256 bytes", "{" + many + "}", many_joined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string v = "Keltrova.KTcombine_str j" +
                              (c.values.empty() ? std::string(";")
                                                : " { str_in = " + c.values + "; };");
        const OMobj_id obj = parse(v, "j");
        // No trigger is fired here; the joined text must be current when it is read.
        EXPECT_EQ(str_of(obj, "str_out"), c.joined);
        kt_test::destroyInstances();
    }
    EXPECT_EQ(reports(), "");
}

// ---- documents ----

std::vector<std::string>& opened() {
    // The opener is a plain function pointer and cannot capture anything, so its record is static.
    // It survives from case to case and must be cleared before each.
    static std::vector<std::string> list;
    return list;
}

bool note_open(const std::string& path, std::string* why) {
    // Recorded before the decision, so a refused document also counts as handed over.
    opened().push_back(path);
    if (path.find("refused") != std::string::npos) {
        *why = "the desktop has no program for it";
        return false;
    }
    return true;
}

TEST_F(UtilValues, ADocumentIsHandedToTheDesktopOrTheFailureIsTold) {
    KTutil_set_document_opener(&note_open);
    writeFile(scratch / "report.pdf", "%PDF");
    // The file must exist, so that the failure comes from the opener and not from the check for a
    // missing file.
    writeFile(scratch / "refused.xyz", "?");
    struct Case {
        const char* label;
        std::string filename;
        const char* handed;  // "" : nothing handed over
        int success;
        const char* report;
    };
    const std::string pdf = scratch / "report.pdf";
    const Case cases[] = {
        {"a file", pdf, pdf.c_str(), 1, ""},
        {"through a path variable", "$TMPDIR/report.pdf", pdf.c_str(), 1, ""},
        {"a web address", "https://example.org/help", "https://example.org/help", 1, ""},
        {"no such file", scratch / "none.pdf", "", 0, "there is no such file"},
        {"no program for it", scratch / "refused.xyz", "refused.xyz", 0, "no program for it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clear_reports();
        opened().clear();
        const OMobj_id obj = parse("Keltrova.KTDDEApp doc;", "doc");
        OMset_str_val(OMfind_str_subobj(obj, "filename", 1), c.filename.c_str());
        run("doc");
        EXPECT_EQ(int_of(obj, "success"), c.success);
        if (*c.handed) {
            // Fatal, because the next line reads the first element.
            ASSERT_EQ(opened().size(), 1u);
            EXPECT_THAT(opened()[0], HasSubstr(c.handed));
        } else {
            EXPECT_TRUE(opened().empty());
        }
        if (*c.report) {
            EXPECT_THAT(reports(), HasSubstr(c.report));
        } else {
            EXPECT_EQ(reports(), "");
        }
        kt_test::destroyInstances();
    }
}

// ---- plug-ins ----

class PluginList : public UtilValues {
protected:
    void SetUp() override {
        UtilValues::SetUp();
        // The scratch folder is the installation folder.
        install = std::make_unique<kt_test::EnvGuard>("XP_PATH", scratch.path());
        ASSERT_EQ(OMinit_install_dirs_from_self(), 1);
        fs::create_directories(scratch / "functions");
    }
    void TearDown() override {
        UtilValues::TearDown();
        // The guard has to go before the folders are worked out again; in the other order they
        // would still be taken from the scratch folder.
        install.reset();
        OMinit_install_dirs_from_self();
    }
    // Installs a copy of a built test plug-in under the given file name. Each name must be new
    // within the test, since copy_file throws when the target exists.
    void add(const char* built, const std::string& as) {
        fs::copy_file(kt_test::besideTestBinary(std::string("kt_test_plugin_") + built + ".so"),
                      scratch / ("functions/" + as));
    }
    // Lists the plug-ins into two arrays of their own → (labels, library names).
    std::pair<std::vector<std::string>, std::vector<std::string>> list(OMobj_id* obj) {
        *obj = parse(
            "group lists { string labels[]; string libs[]; }; "
            "Keltrova.KTload_plugin pl { plugins => <-.lists.labels; "
            "plugin_dlls => <-.lists.libs; };",
            "pl");
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        const OMobj_id lists = OMfind_str_subobj(OMinst_obj, "lists", 1);
        for (auto [name, to] : {std::pair{"labels", &out.first}, std::pair{"libs", &out.second}}) {
            const OMobj_id arr = OMfind_str_subobj(lists, name, 1);
            int n = 0;
            OMget_array_size(arr, &n);
            for (int i = 0; i < n; ++i) {
                char* t = nullptr;
                // An unreadable element still takes its place as "<unset>", so positions in both
                // lists keep matching. The text is copied before it is freed.
                to->push_back(OMget_str_array_val(arr, i, &t, 0) == 1 && t ? t : "<unset>");
                free(t);
            }
        }
        return out;
    }
    std::unique_ptr<kt_test::EnvGuard> install;
};

TEST_F(PluginList, AnEmptyFolderListsOnlyTheEntryThatRemovesTheFilter) {
    // The label follows the language, while the library name "reset" stays the same.
    kt_test::EnvGuard lang("XP_LANG", "ja_JP");
    OMobj_id obj;
    const auto [labels, libs] = list(&obj);
    EXPECT_EQ(int_of(obj, "size"), 1);
    EXPECT_EQ(labels, std::vector<std::string>{"フィルター解除"});
    EXPECT_EQ(libs, std::vector<std::string>{"reset"});
}

TEST_F(PluginList, OnlyLibrariesThatNameThemselvesAreListedInNameOrder) {
    kt_test::EnvGuard lang("XP_LANG", "C");
    // Added in reverse, so that the expected order cannot come from the order of creation.
    add("smooth", "b_smooth.so");
    add("smooth", "a_smooth.so");
    add("noname", "c_noname.so");   // a filter without a name: no plug-in
    add("longname", "d_long.so");   // its label would be too long
    add("smooth", "e_smooth.dll");  // not a library of this system
    fs::create_directories(scratch / "functions/f.so");  // a folder
    writeFile(scratch / "functions/g_broken.so", "no library");
    OMobj_id obj;
    const auto [labels, libs] = list(&obj);
    // Two libraries and the entry that removes the filter.
    EXPECT_EQ(int_of(obj, "size"), 3);
    EXPECT_EQ(labels, (std::vector<std::string>{"Smooth [a_smooth.so]", "Smooth [b_smooth.so]",
                                                "Remove filter"}));
    EXPECT_EQ(libs, (std::vector<std::string>{"a_smooth.so", "b_smooth.so", "reset"}));
    // The library that does not load is named by the loader; nothing else is reported.
    EXPECT_EQ(ERRcapture_peek().size(), 1u) << reports();
    EXPECT_THAT(reports(), HasSubstr("g_broken.so"));
}

TEST_F(PluginList, MoreLibrariesThanTheOldListsHeldAreAllListed) {
    constexpr int kMany = 300;
    for (int i = 0; i < kMany; ++i) {
        char name[32];
        // Zero-padded so that name order equals number order; unpadded, p10.so would sort before
        // p2.so.
        std::snprintf(name, sizeof name, "p%03d.so", i);
        add("smooth", name);
    }
    OMobj_id obj;
    const auto [labels, libs] = list(&obj);
    EXPECT_EQ(int_of(obj, "size"), kMany + 1);
    ASSERT_EQ(labels.size(), size_t(kMany + 1));
    ASSERT_EQ(libs.size(), size_t(kMany + 1));
    // With 300 libraries, indices 0 to 299 hold p000.so to p299.so, and index 300 holds the
    // removing entry, which stays last.
    EXPECT_EQ(labels[kMany - 1], "Smooth [p299.so]");
    EXPECT_EQ(libs[kMany], "reset");
}

}  // namespace util_values_test
