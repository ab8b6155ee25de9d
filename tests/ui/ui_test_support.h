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
        ERRcapture_start();
    }
    void TearDown() override {
        ERRcapture_stop();
        OMtest_reset();
        QApplication::processEvents();
    }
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
};

}  // namespace kt_ui_test
