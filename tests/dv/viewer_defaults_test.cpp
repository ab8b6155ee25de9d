// The viewer window's defaults in a settings store of the test's own, the choice of window
// settings, the editor program started from the bin folder and waited for, and the search
// folders put in front of PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/os/dialog_service.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"
#include "src/dv/path_setup.h"
#include "src/dv/viewer_defaults.h"
#include "tests/support/test_support.h"

namespace {

// The key the tests fill and inspect directly. It has to match the one the modules under test use,
// or stored() would give nullopt for values that were in fact written.
constexpr const char* kViewer = "SOFTWARE\\Norvane\\Keltrova12.0\\Viewer";

// KT_REGISTRY_DIR points the settings store at a temporary folder, so a test starts from an empty
// store and leaves the user's own settings alone. A test puts values there through RegistryStore,
// runs a module method on a parsed object, then reads back the object or the store.
class ViewerDefaults : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        env.set("KT_REGISTRY_DIR", dir.path());
    }
    void TearDown() override { OMtest_reset(); }

    // Parses the group into OMinst_obj and looks it up there by name. A second object in the same
    // test needs a name of its own, such as "r", to be found apart from the first.
    OMobj_id make(const std::string& body, const std::string& name = "m") {
        const std::string text = "group " + name + " {" + body + "};";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1) << text;
        return OMfind_str_subobj(OMinst_obj, name.c_str(), 0);
    }
    // v keeps -99 when the member has no value to give. That tells a member without a value from
    // one still at the -1 the tests start with.
    static int integer(OMobj_id m, const char* name) {
        int v = -99;
        OMget_name_int_val(m, OMstr_to_name(name), &v);
        return v;
    }
    // Any status but Ok becomes nullopt, so a value that is not in the store differs from a stored
    // 0.
    static std::optional<uint32_t> stored(const char* name) {
        uint32_t v = 0;
        if (kt::os::RegistryStore::forUser().getDword(kViewer, name, &v) != kt::os::RegStatus::Ok)
            return std::nullopt;
        return v;
    }

    // Declared before env and therefore destroyed after it: the folder is still there while the
    // guard for the variable that names it is being undone.
    kt_test::TempDir dir;
    kt_test::EnvGuard env;
};

// The outputs start at -1, which no case expects back, so an output the read leaves alone shows
// up.
constexpr const char* kGetObject =
    "int go = 1; int index = -1; int renderer = -1; int width = -1; int height = -1; int stereo = -1;";

TEST_F(ViewerDefaults, ReadingGivesTheDefaultSettingOrTheBuiltInValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> store;
        int index, renderer, width, height, stereo;
    };
    // With DEFAULT 3 the names begin with KTVVIEW3_: renderer 2 and width 800 come from the store,
    // the height falls back to 450, and KTVVIEW1_WIDTH must be ignored. STEREO has no prefix. With
    // DEFAULT 9 the index is still given out as 9, but the prefix is empty, so "_WIDTH" supplies
    // 321.
    const Case cases[] = {
        {"empty store", {}, 1, 1, 600, 450, 0},
        {"setting 3 as the default",
         {{"DEFAULT", 3}, {"STEREO", 1}, {"KTVVIEW3_RENDERER", 2}, {"KTVVIEW3_WIDTH", 800},
          {"KTVVIEW1_WIDTH", 10}},
         3, 2, 800, 450, 1},
        {"a default outside 1 to 5 reads the unprefixed names",
         {{"DEFAULT", 9}, {"_WIDTH", 321}, {"KTVVIEW1_WIDTH", 10}}, 9, 1, 321, 450, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, in place of the fixture's, keeps the values stored by one case out of
        // the next.
        kt_test::TempDir own;
        env.set("KT_REGISTRY_DIR", own.path());
        for (const auto& [name, v] : c.store)
            ASSERT_EQ(kt::os::RegistryStore::forUser().setDword(kViewer, name, v), kt::os::RegStatus::Ok);
        OMtest_reset();
        const OMobj_id m = make(kGetObject);
        EXPECT_EQ(KTGDget_window_default_update(m, 0, 0), 1);
        EXPECT_EQ(integer(m, "index"), c.index);
        EXPECT_EQ(integer(m, "renderer"), c.renderer);
        EXPECT_EQ(integer(m, "width"), c.width);
        EXPECT_EQ(integer(m, "height"), c.height);
        EXPECT_EQ(integer(m, "stereo"), c.stereo);
    }
}

TEST_F(ViewerDefaults, NothingHappensUntilGoIsOne) {
    const OMobj_id m = make("int go = 0; int index = -1; int renderer = 3; int width = 5; int height = 6; int stereo = 1;");
    EXPECT_EQ(KTGDget_window_default_update(m, 0, 0), 1);
    EXPECT_EQ(integer(m, "index"), -1);
    EXPECT_EQ(KTGDset_window_default_update(m, 0, 0), 1);
    // STEREO is the value to look for because its name does not depend on which setting is chosen.
    EXPECT_FALSE(stored("STEREO"));
}

// The stored DEFAULT of 4 wins over the object's index of 2, so the sizes and the renderer go
// under KTVVIEW4_ and nothing appears under KTVVIEW2_.
TEST_F(ViewerDefaults, WritingStoresTheValuesUnderTheStoredDefaultSettingAndReadsBack) {
    ASSERT_EQ(kt::os::RegistryStore::forUser().setDword(kViewer, "DEFAULT", 4), kt::os::RegStatus::Ok);
    const OMobj_id m = make("int go = 1; int index = 2; int renderer = 3; int width = 1024; int height = 768; int stereo = 1;");
    EXPECT_EQ(KTGDset_window_default_update(m, 0, 0), 1);
    EXPECT_EQ(stored("STEREO"), 1u);
    EXPECT_EQ(stored("KTVVIEW4_WIDTH"), 1024u);
    EXPECT_EQ(stored("KTVVIEW4_HEIGHT"), 768u);
    EXPECT_EQ(stored("KTVVIEW4_RENDERER"), 3u);
    EXPECT_FALSE(stored("KTVVIEW2_WIDTH"));
    EXPECT_EQ(stored("DEFAULT"), 4u);  // never written
    // A fresh object whose members are -1, so what it holds after the read must have come from the
    // store. Its index becomes 4, not the 2 of the object that wrote.
    const OMobj_id r = make(kGetObject, "r");
    EXPECT_EQ(KTGDget_window_default_update(r, 0, 0), 1);
    EXPECT_EQ(integer(r, "index"), 4);
    EXPECT_EQ(integer(r, "width"), 1024);
    EXPECT_EQ(integer(r, "height"), 768);
    EXPECT_EQ(integer(r, "renderer"), 3);
    EXPECT_EQ(integer(r, "stereo"), 1);
}

// The store is empty here, so there is no DEFAULT to win over the index, and index 2 leads to
// KTVVIEW2_WIDTH.
TEST_F(ViewerDefaults, WithoutAStoredDefaultTheObjectsIndexNamesTheSetting) {
    const OMobj_id m = make("int go = 1; int index = 2; int renderer = 3; int width = 1024; int height = 768; int stereo = 0;");
    EXPECT_EQ(KTGDset_window_default_update(m, 0, 0), 1);
    EXPECT_EQ(stored("KTVVIEW2_WIDTH"), 1024u);
}

TEST_F(ViewerDefaults, TheWindowSettingsComeFromTheInputsOrTheBuiltInDefaults) {
    struct Case {
        const char* name;
        const char* values;
        int flag, render, width, height, stereo, update;
    };
    // The inputs are set in every case and differ from the built-in 1, 600, 450 and 0, so the
    // third case shows that they are ignored without read_update.
    constexpr const char* kIn = " in_render = 2; in_width = 1000; in_height = 700; in_stereo = 1;";
    const Case cases[] = {
        {"the first call only sets the flag", "flag = 0; read_update = 1;", 1, -1, -1, -1, -1, -1},
        {"read: the inputs", "flag = 1; read_update = 1;", 1, 2, 1000, 700, 1, 1},
        {"otherwise the built-in defaults", "flag = 1;", 1, 1, 600, 450, 0, 0},
        {"case 3 changes nothing", "flag = 0; create_case = 3; read_update = 1;", 0, -1, -1, -1, -1, -1},
        {"load cuts the outputs", "flag = 1; load_update = 1;", 1, -99, -99, -99, -99, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OMtest_reset();
        // The outputs start at -1: a -1 afterwards means untouched, while -99 from integer() means
        // the output lost its value, as in the load case.
        const OMobj_id m = make(std::string("int load_update; int read_update; int create_case; "
                                            "int in_render; int in_width; int in_height; int in_stereo; int flag; "
                                            "int out_render = -1; int out_width = -1; int out_height = -1; "
                                            "int out_stereo = -1; int update = -1;") +
                                kIn + " " + c.values);
        EXPECT_EQ(set_default_window(m, 0, 0), 1);
        EXPECT_EQ(integer(m, "flag"), c.flag);
        EXPECT_EQ(integer(m, "out_render"), c.render);
        EXPECT_EQ(integer(m, "out_width"), c.width);
        EXPECT_EQ(integer(m, "out_height"), c.height);
        EXPECT_EQ(integer(m, "out_stereo"), c.stereo);
        EXPECT_EQ(integer(m, "update"), c.update);
    }
}

// ---- the editor ----

class ViewerEditor : public ViewerDefaults {
  protected:
    // The install folders are worked out again after XP_PATH changes, so that the bin folder
    // becomes the one inside the test's temporary folder.
    void SetUp() override {
        ViewerDefaults::SetUp();
        env.set("XP_PATH", dir.path());
        ASSERT_EQ(OMinit_install_dirs_from_self(), 1);
    }
    // XP_PATH has to be unset before the install folders are worked out again, or later tests in
    // the process would be left with a folder that is about to be removed.
    void TearDown() override {
        ViewerDefaults::TearDown();
        env.unset("XP_PATH");
        OMinit_install_dirs_from_self();
    }
    // Puts a shell script in the editor's place. Without the execute bits from chmod it could not
    // be started.
    void editor(const std::string& script) {
        std::filesystem::create_directories(dir / "bin");
        kt_test::writeFile(dir / "bin/kteditpanel", script);
        ::chmod((dir / "bin/kteditpanel").c_str(), 0755);
    }
};

TEST_F(ViewerEditor, TheEditorIsStartedFromTheBinFolderAndWaitedFor) {
    // The script finds the folder through KT_REGISTRY_DIR, inherited from the test's environment.
    // It sleeps before it writes, so a call that did not wait would return early and find no "ran"
    // file.
    editor("#!/bin/sh\nsleep 0.3\necho ran > \"$KT_REGISTRY_DIR/ran\"\n");
    const OMobj_id m = make("int go = 1;");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KTGDcall_window_default_update(m, 0, 0), 1);
    // The limit is 50 ms below the script's 0.3 s sleep, to allow for timing slack.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    EXPECT_EQ(kt_test::readFile(dir / "ran"), "ran\n");
}

TEST_F(ViewerEditor, WithoutGoNothingStartsAndWithoutTheFolderTheCallFails) {
    editor("#!/bin/sh\necho ran > \"$KT_REGISTRY_DIR/ran\"\n");
    EXPECT_EQ(KTGDcall_window_default_update(make("int go = 0;"), 0, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
    std::filesystem::remove_all(dir / "bin");
    kt_test::Capture cap;
    // This is the same "m" with go still 0, so the missing bin folder makes the call fail even
    // when nothing would have been started.
    EXPECT_EQ(KTGDcall_window_default_update(OMfind_str_subobj(OMinst_obj, "m", 0), 0, 0), 0);
}

TEST_F(ViewerEditor, AnEditorThatCannotStartIsToldAndTheCallGoesOn) {
    // The bin folder exists but is empty, so the folder is found and it is the start of the
    // program that fails. The call still returns 1, and the report names the program.
    std::filesystem::create_directories(dir / "bin");
    kt_test::Capture cap;
    EXPECT_EQ(KTGDcall_window_default_update(make("int go = 1;"), 0, 0), 1);
    EXPECT_NE(cap.text().find("kteditpanel"), std::string::npos) << cap.text();
}

// The sizes the main window and a new viewer take from the store: those the editor offers.
TEST(ViewerSize, OnlyTheSizesTheEditorOffersAreUsable) {
    // Both ends of the range are included: 16 and 16384 pass, 15 and 16385 do not. The negative
    // and extreme values check that the comparison holds over the whole int range.
    const struct {
        int pixels;
        bool usable;
    } cases[] = {{16, true}, {15, false},   {16384, true},      {16385, false},    {600, true},
                 {0, false}, {-450, false}, {INT32_MIN, false}, {INT32_MAX, false}};
    for (const auto& c : cases) EXPECT_EQ(KTviewer_size_usable(c.pixels), c.usable) << c.pixels;
}

// ---- PATH ----

TEST(SearchPath, TheSearchFoldersGoInFrontOfPathWithoutEmptyEntries) {
    struct Case {
        const char* folders;
        std::optional<std::string> old;
        std::string want;
    };
    // A blank separates folders, so "/a/b c/bin" becomes two entries. Doubled and trailing blanks
    // and an empty old PATH must add no empty entry, because an empty entry in PATH stands for the
    // current directory.
    const Case cases[] = {
        {"/a/bin /b/bin", std::string("/usr/bin:/bin"), "/a/bin:/b/bin:/usr/bin:/bin"},
        {"/a/bin  /b/bin ", std::string("/usr/bin"), "/a/bin:/b/bin:/usr/bin"},
        {"/a/b c/bin", std::string("/usr/bin"), "/a/b:c/bin:/usr/bin"},
        {"/a/bin", std::string(""), "/a/bin"},
        {"", std::string("/usr/bin"), "/usr/bin"},
        {"/a/bin", std::string("/x::/y"), "/a/bin:/x::/y"},  // the user's own PATH as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders);
        EXPECT_EQ(KTpath_with_folders(c.folders, c.old), c.want);
    }
    // Without a PATH some default follows the folder. Its exact text is left open: the checks ask
    // that it begin with a slash and bring no empty entry.
    const std::string unset = KTpath_with_folders("/a/bin", std::nullopt);
    EXPECT_EQ(unset.rfind("/a/bin:/", 0), 0u) << unset;
    EXPECT_EQ(unset.find("::"), std::string::npos);
    EXPECT_NE(unset.back(), ':');
}

TEST(SearchPath, TheSetUpChangesPathOnce) {
    kt_test::EnvGuard env("PATH", "/usr/bin:/bin");
    EXPECT_EQ(KTsetup_path_env(0, nullptr), 1);
    // Copied into a string because the pointer from getenv may no longer be good once the
    // environment changes.
    const std::string first = std::getenv("PATH");
    EXPECT_EQ(first, KTpath_with_folders(OMget_path(2), std::string("/usr/bin:/bin")));
    EXPECT_NE(first, "/usr/bin:/bin");
    // A second call must not put the folders in front again.
    KTsetup_path_env(0, nullptr);
    EXPECT_EQ(std::string(std::getenv("PATH")), first);
}

}  // namespace
