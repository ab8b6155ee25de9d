#include "src/ui/ui_window.h"

#include <QApplication>
#include <QCloseEvent>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "tests/ui/ui_test_support.h"

namespace {

const char* const kPlainWindow = R"(
group win {
   ptr cxxhandle;
   group handle { int event; ptr window; ptr widget; ptr hdc; };
   int x = 5; int y = 7; int width = 120; int height = 80;
   int visible = 0;
   int cancel = 0;
   int update;
};)";

// A window class as simple as a class can be: the base's widget and operations.
UIwindow* make_window(OMobj_id obj, QWidget* parent) {
    auto* w = new UIwindow();
    w->objectId = obj;
    w->create(parent);
    return w;
}

class WindowBase : public kt_ui_test::UiTest {};

TEST_F(WindowBase, BindingWritesHandleAndCloseHidesWithoutDestroying) {
    OMobj_id obj = make(kPlainWindow, "win");
    UIwindow* w = make_window(obj, nullptr);
    ASSERT_TRUE(w->hasWidget());
    EXPECT_EQ(UIgetCxxHandle(obj), w);
    EXPECT_EQ(ptr_of(obj, "handle.window"), w->widget());
    EXPECT_EQ(ptr_of(obj, "handle.widget"), w->widget());
    EXPECT_EQ(int_of(obj, "handle.event"), 1);
    EXPECT_EQ(ptr_of(obj, "handle.hdc"), nullptr);
    EXPECT_FALSE(w->widget()->isVisible()) << "\"visible\" 0 hides";
    EXPECT_EQ(w->shown, 0);
    OMset_int_val(OMfind_str_subobj(obj, "visible", 0), 1);
    UIwindRefresh(w, obj);
    EXPECT_TRUE(w->widget()->isVisible());
    EXPECT_EQ(w->shown, 1);

    // A resize is reported as event 2.
    w->widget()->resize(200, 100);
    EXPECT_EQ(int_of(obj, "handle.event"), 2);
    // And a paint as event 3, the painter in "hdc" while the graphics display draws.
    QApplication::processEvents();
    w->widget()->repaint();
    EXPECT_EQ(int_of(obj, "handle.event"), 3);
    EXPECT_NE(ptr_of(obj, "handle.hdc"), nullptr);

    QCloseEvent close;
    QApplication::sendEvent(w->widget(), &close);
    EXPECT_FALSE(w->widget()->isVisible());
    EXPECT_TRUE(w->hasWidget());
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "cancel"), 1);

    EXPECT_EQ(UIwindDestroy(obj, 0, 0), 1);
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    EXPECT_EQ(ptr_of(obj, "handle.window"), reinterpret_cast<void*>(0x1)) << "no value left";
    EXPECT_EQ(UIwindDestroy(obj, 0, 0), 0) << "a second destroy finds no window";
}

}  // namespace
