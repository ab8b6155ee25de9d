// What the tests of the container and render-view windows share: their object definitions and
// methods loaded into a fresh object tree, a top-level host panel to put windows in, and a
// control that enters focus lists and records what it is sent.
#pragma once

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_panel.h"
#include "src/ui/ui_views_register.h"
#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace views_test {

// The window base's definitions, then those of the containers and views.
inline std::vector<std::string> views_definitions() {
    const char* dir = std::getenv("KT_SOURCE_V");
    const std::string v = dir ? dir : "v";
    return {v + "/templ_ui.v", v + "/templ_ui_views.v"};
}

// A text field, numeric field or button as far as a container sees one: it records the
// messages it is sent.
class FocusControl : public UIwindow, public UIfocusControl {
  public:
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override {
        received.push_back(msg);
        // An inactive control passes the focus on to its container's next entry.
        if (msg == UI_MSG_TAKE_FOCUS && !active)
            return UIsend(parentWindow(), UI_MSG_FOCUS_NEXT, 0, this);
        return UIwindow::message(msg, wparam, child);
    }
    std::vector<int> received;
    bool active = true;
};

// The values a window of a test control needs.
constexpr const char* kSmallWindow =
    " { int y; ptr cxxhandle; int update; group handle { int event; ptr window; ptr widget; "
    "ptr hdc; }; };";

class ViewsTest : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        kt_ui_test::UiTest::SetUp();
        UIoffscreenMode = 0;
        ASSERT_EQ(UIviews_register(), 1);
        for (const std::string& file : views_definitions())
            ASSERT_EQ(OMopen_file(OMtempl_obj, file.c_str(), 0), 1) << file;
    }
    void TearDown() override {
        for (UIwindow* w : extra_) delete w;
        extra_.clear();
        // The objects go the way they go in the program, their destroy methods taking their
        // windows down.
        int n = 0;
        OMget_num_subobjs(OMinst_obj, &n);
        for (int i = n - 1; i >= 0; --i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(OMinst_obj, i, &sub, 0) == 1) OMdestroy_obj(sub, 0);
        }
        UIoffscreenMode = 0;
        kt_ui_test::UiTest::TearDown();
    }

    // A top-level host panel "host" of width x height, shown, to hold the windows of a test.
    OMobj_id host(int width = 400, int height = 300) {
        const OMobj_id h = make("UIpanel host { x = 0; y = 0; width = " + std::to_string(width) +
                                    "; height = " + std::to_string(height) + "; };",
                                "host");
        if (UIwindow* w = UIgetCxxHandle(h); w && w->widget()) {
            w->widget()->show();
            QApplication::processEvents();
        }
        return h;
    }

    // A control bound to a small object "name" inside `parent`'s window, told to its container.
    FocusControl* control(OMobj_id parent, const char* name, bool focus = true) {
        make(std::string("group ") + name + kSmallWindow, name);
        UIwindow* pw = UIgetCxxHandle(parent);
        UIwindow* c = focus ? new FocusControl() : nullptr;
        if (!c) return nullptr;
        c->objectId = OMfind_str_subobj(OMinst_obj, name, 0);
        c->create(pw ? pw->widget() : nullptr);
        c->widget()->resize(50, 20);
        UIsend(pw, UI_MSG_CHILD_ADDED, 0, c);
        extra_.push_back(c);
        return static_cast<FocusControl*>(c);
    }
    // A plain window (a toggle or label as a container sees one) in `parent`.
    UIwindow* plain(OMobj_id parent, const char* name) {
        make(std::string("group ") + name + kSmallWindow, name);
        UIwindow* pw = UIgetCxxHandle(parent);
        auto* c = new UIwindow();
        c->objectId = OMfind_str_subobj(OMinst_obj, name, 0);
        c->create(pw ? pw->widget() : nullptr);
        c->widget()->resize(50, 20);
        UIsend(pw, UI_MSG_CHILD_ADDED, 0, c);
        extra_.push_back(c);
        return c;
    }

    static bool apply_text(const std::string& text) {
        return OMparse_buffer(OMinst_obj, text.c_str(), 0) == 1;
    }
    static int seq_of(OMobj_id obj, const char* name) {
        return OMget_obj_seq(OMfind_str_subobj(obj, name, 0), OMnull_obj, 3);
    }

  private:
    std::vector<UIwindow*> extra_;
};

}  // namespace views_test
