// A clean runtime per test with the application's environment under the test's control: the
// registry in a scratch folder, message boxes recorded instead of answered on standard error,
// reports and printed texts captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_capture.h"
#include "platform/base/func_registry.h"
#include "platform/ev/ev.h"
#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/os/dialog_service.h"
#include "platform/os/registry_store.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "tests/support/test_support.h"

namespace app_test {

// A data file of the examples, by its name ("pulse.fld"); "" when KT_SOURCE_V is not set.
inline std::string example_data(const char* name) {
    const char* v = std::getenv("KT_SOURCE_V");
    return v ? (std::filesystem::path(v).parent_path() / "examples" / "data" / name).string()
             : std::string();
}

// "caption: text" of every message box since the last call (and forgets them).
inline std::vector<std::string>& box_log() {
    static std::vector<std::string> log;
    return log;
}
inline std::vector<std::string> boxes() {
    std::vector<std::string> out;
    out.swap(box_log());
    return out;
}

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        EVtest_reset();
        OMstart_test_reset();
        OMclear_defines();
        OMclear_named_funcs();
        box_log().clear();
        kt::os::setOffscreen(false);
        kt::os::setDialogHandler([](const kt::os::DialogRequest& r) {
            box_log().push_back(r.caption + ": " + r.text);
            return kt::os::DialogAnswer::Ok;
        });
        env_.set("KT_REGISTRY_DIR", registry_.path());
        for (const char* name : {"KT_V_PATH", "XP_PATH", "KLTV_DEBUG", "KLTV_DEBUGDEBUG",
                                 "KT_DEBUG", "XP_SUPPRESS_VERSION_WARNINGS", "KLTV_ENABLE_FPE"})
            env_.unset(name);
        // Values the start-up sets for the whole process.
        for (const char* name : {"XP_LANG", "XP_EXIT_CLEANUP", "XP_OLD_CACHE_OVERFLOW",
                                 "OM_NO_CRASH_HANDLER", "OM_NO_SIGINT_HANDLER"})
            env_.unset(name);
        env_.set("XP_LANG", "C");
        OMinit_install_dirs_from_self();
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        ERRset_report_lines(nullptr);
        kt::os::setOffscreen(false);
        kt::os::setDialogHandler({});
        OMstart_test_reset();
        EVtest_reset();
        OMtest_reset();
        OMclear_named_funcs();
        OMinit_install_dirs_from_self();
    }

    // Reports since the last call, "routine: text" (printed texts are kept for printed()).
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (ErrRecord& r : ERRcapture_stop()) {
            if (r.routine == "<stdout>") {
                printed_ += r.text;
            } else if (r.routine != "<stderr>") {
                out.push_back(r.routine + ": " + r.text);
            }
        }
        ERRcapture_start();
        return out;
    }
    // What was printed on standard output since the last call (and forgets it).
    std::string printed() {
        reports();
        return std::exchange(printed_, {});
    }

    // A value of the profile section "Config", or "<none>".
    std::string profile_value(const std::string& name) const {
        std::string text;
        kt::os::RegistryStore store(registry_.path());
        if (store.getString("SOFTWARE\\Norvane\\Keltrova12.0\\Config", name, &text) !=
            kt::os::RegStatus::Ok)
            return "<none>";
        return text;
    }
    void set_profile_value(const std::string& name, const std::string& text) const {
        kt::os::RegistryStore store(registry_.path());
        ASSERT_EQ(store.setString("SOFTWARE\\Norvane\\Keltrova12.0\\Config", name, text),
                  kt::os::RegStatus::Ok);
    }

    static OMobj_id inst(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 1); }
    static OMobj_id templ(const char* path) { return OMfind_str_subobj(OMtempl_obj, path, 1); }
    static std::string text_of(OMobj_id id) {
        char* text = nullptr;
        if (OMget_str_val(id, &text, 0) != 1 || !text) return "<unset>";
        std::string out = text;
        std::free(text);
        return out;
    }
    static int int_of(OMobj_id id) {
        int v = -999;
        OMget_int_val(id, &v);
        return v;
    }
    static bool nosave(OMobj_id id) {
        int v = 0;
        return OMget_obj_att(id, OM_att_nosave, &v) == 1 && v != 0;
    }

    // The folder of the installation the tests run in (the build tree).
    static std::string install_folder() {
        std::string root;
        kt_file_detail::platform_path_element(0, root);
        return root;
    }

    kt_test::EnvGuard env_;
    kt_test::TempDir registry_;
    std::string printed_;
};

// Files made by a test, named by absolute paths without symbolic links.
struct Files {
    kt_test::TempDir dir;
    std::string root = std::filesystem::canonical(dir.path()).string();
    std::string make(const std::string& rel, const std::string& text = "") const {
        std::string path = root + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        kt_test::writeFile(path, text);
        return path;
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
};

}  // namespace app_test
