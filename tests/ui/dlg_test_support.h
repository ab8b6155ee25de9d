// What the dialogs' tests share: the layer's and the dialogs' object definitions, the dialogs'
// methods, the hidden shell, and a dialog runner that answers in place of a person.
#pragma once

#include <QApplication>
#include <QDialog>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_dlg_register.h"
#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace dlg_test {

class DlgTest : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(UIdlg_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui.v", "templ_ui_dlg.v"}));
        UIcreateHiddenShell();
    }
    void TearDown() override {
        UIset_dialog_runner(nullptr);
        UIoffscreenMode = 0;
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    // Answers every dialog with fn and counts the dialogs run.
    void answer(std::function<int(QDialog&)> fn) {
        UIset_dialog_runner([this, fn](QDialog& d) {
            ++dialogs_run;
            return fn(d);
        });
    }
    static void set_str(OMobj_id obj, const char* path, const std::string& v) {
        ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, path, 0), v.c_str()), 1) << path;
    }
    int dialogs_run = 0;
};

}  // namespace dlg_test
