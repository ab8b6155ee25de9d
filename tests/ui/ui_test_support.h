// What the widget layer's tests share: one application on Qt's off-screen platform for the
// whole process, and a fresh object tree for each test.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/ui/ui_register.h"
#include "tests/support/v_defs.h"

namespace kt_ui_test {

// The process's application, made on first use (off screen unless the environment names a
// platform).
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Objects made from a V text in the instance root; the tree is emptied before and after.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        OMtest_reset();
        for (auto funcs : {UIdisplay_font_funcs(), UIwindow_funcs()})
            OMadd_named_funcs(funcs.data(), static_cast<int>(funcs.size()));
        ERRcapture_start();
    }
    void TearDown() override {
        kt_test::destroyInstances();
        ERRcapture_stop();
        OMtest_reset();
        QApplication::processEvents();
    }
    // The layer's own object definitions, for tests of objects of its types.
    static void loadDefinitions() { ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui.v"})); }
    static OMobj_id make(const std::string& v_text, const char* name) {
        EXPECT_EQ(OMparse_buffer(OMinst_obj, v_text.c_str(), 0), 1) << v_text;
        return OMfind_str_subobj(OMinst_obj, name, 0);
    }
    static int int_of(OMobj_id obj, const char* path) {
        int v = -12345;
        OMget_int_val(OMfind_str_subobj(obj, path, 1), &v);
        return v;
    }
    static void* ptr_of(OMobj_id obj, const char* path) {
        void* p = reinterpret_cast<void*>(0x1);
        if (OMget_ptr_val(OMfind_str_subobj(obj, path, 1), &p, 0) != 1) return reinterpret_cast<void*>(0x1);
        return p;
    }
    static void set_int(OMobj_id obj, const char* path, int v) {
        ASSERT_EQ(OMset_int_val(OMfind_str_subobj(obj, path, 0), v), 1) << path;
    }
    static std::string str_of(OMobj_id obj, const char* path) {
        char* t = nullptr;
        if (OMget_str_val(OMfind_str_subobj(obj, path, 1), &t, 0) != 1 || !t) return "<unset>";
        std::string s = t;
        std::free(t);
        return s;
    }
};

}  // namespace kt_ui_test
