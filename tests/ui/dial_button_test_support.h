// What the tests of dials and push buttons share: their object definitions and methods over
// those of the containers, and a shown host panel to put them in.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_appearance.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_ctl_c_register.h"
#include "tests/ui/views_test_support.h"

namespace dial_button_test {

class DialButtonTest : public views_test::ViewsTest {
  protected:
    void SetUp() override {
        views_test::ViewsTest::SetUp();
        ASSERT_EQ(UIctl_c_register(), 1);
        const char* dir = std::getenv("KT_SOURCE_V");
        const std::string file = std::string(dir ? dir : "v") + "/templ_ui_ctl_c.v";
        ASSERT_EQ(OMopen_file(OMtempl_obj, file.c_str(), 0), 1) << file;
        // Colours, pictures and fonts from objects, as the program has them.
        saved_hooks_ = UIappearance();
        UIinstallAppearance();
    }
    void TearDown() override {
        views_test::ViewsTest::TearDown();
        UIset_appearance_hooks(saved_hooks_);
    }
    static double real_of(OMobj_id obj, const char* path) {
        double v = -12345;
        OMget_real_val(OMfind_str_subobj(obj, path, 1), &v);
        return v;
    }
    static void set_real(OMobj_id obj, const char* path, double v) {
        ASSERT_EQ(OMset_real_val(OMfind_str_subobj(obj, path, 0), v), 1) << path;
    }

  private:
    UIappearanceHooks saved_hooks_;
};

}  // namespace dial_button_test
