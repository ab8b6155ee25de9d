/*
 * Tests reading and writing an object's values by name, and finding the window that belongs to an
 * object or to its parent. Objects are built from short texts in the V language, and the accessors
 * are then called on them directly. The fixture creates a shared hidden shell before each test,
 * and the parent lookups fall back to it whenever an object has no parent with a window.
 */
#include "src/ui/ui_access.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

class Access : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UIcreateHiddenShell();
    }
    void TearDown() override {
        // The shell is detached while the object manager and the rest of the base fixture are
        // still up.
        UIdetachHiddenShell();
        UiTest::TearDown();
    }
};

TEST_F(Access, ValuesByNameGiveMinusOneForAMissingNameAndThePlatformsStatusOtherwise) {
    OMobj_id obj = make("group acc { int i; int j = 4; double r = 2.5; string s = \"abc\"; ptr p; };", "acc");
    // A value found nowhere in the object, so the checks can tell an untouched output from a
    // written one.
    int i = 77;
    EXPECT_EQ(UIgetNameIntVal(obj, "nothere", &i), -1);
    EXPECT_EQ(i, 77) << "untouched";
    EXPECT_EQ(UIgetNameIntVal(obj, "i", &i), 0) << "no value: the platform's status";
    EXPECT_EQ(i, 77);
    EXPECT_EQ(UIgetNameIntVal(obj, "j", &i), 1);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(UIsetNameIntVal(obj, "nothere", 1), -1);
    EXPECT_EQ(UIsetNameIntVal(obj, "i", 9), 1);
    EXPECT_EQ(int_of(obj, "i"), 9);

    double r = 0;
    EXPECT_EQ(UIgetNameRealVal(obj, "r", &r), 1);
    EXPECT_DOUBLE_EQ(r, 2.5);
    EXPECT_EQ(UIsetNameRealVal(obj, "nothere", 1.0), -1);

    char buf[3] = {'x', 'x', 'x'};
    char* p = buf;
    EXPECT_EQ(UIgetNameStrVal(obj, "s", &p, sizeof buf), 1);
    EXPECT_STREQ(buf, "ab") << "a buffer of n bytes takes n - 1 characters";
    // With a size of 0 the accessor ignores the caller's buffer scheme and hands back an allocated
    // copy, which the caller must free.
    char* owned = nullptr;
    EXPECT_EQ(UIgetNameStrVal(obj, "s", &owned, 0), 1);
    EXPECT_STREQ(owned, "abc");
    std::free(owned);
    EXPECT_EQ(UIsetNameStrVal(obj, "nothere", "x"), -1);

    void* v = nullptr;
    EXPECT_EQ(UIsetNamePtrVal(obj, "p", &i), 1);
    EXPECT_EQ(UIgetNamePtrVal(obj, "p", &v), 1);
    EXPECT_EQ(v, &i);
    EXPECT_EQ(UIgetNamePtrVal(obj, "nothere", &v), -1);
}

TEST_F(Access, WindowsWithoutAParentLiveInTheHiddenShell) {
    ASSERT_NE(UIhiddenShell(), nullptr);
    ASSERT_NE(UIhiddenShellWidget(), nullptr);
    EXPECT_FALSE(UIhiddenShellWidget()->isVisible()) << "never shown";

    // This group has no parent member at all. The plain lookups answer null, while the parent
    // lookups used for creating windows answer with the hidden shell.
    OMobj_id orphan = make("group orphan { ptr cxxhandle; };", "orphan");
    EXPECT_EQ(UIgetCxxHandle(orphan), nullptr);
    EXPECT_TRUE(OMis_null_obj(UIgetParentObject(orphan)));
    EXPECT_EQ(UIgetParentCxxHandle(orphan), UIhiddenShell()) << "never null";
    EXPECT_EQ(UIobject(orphan), UIhiddenShellWidget());
    EXPECT_EQ(UIgetWindowOfObject(orphan), nullptr);

    // A parent without a window yet, and one set to no object.
    OMobj_id child = make(
        "group papa { ptr cxxhandle; group handle { ptr window; }; };\n"
        "group kid { group &parent => <-.papa; };\n"
        "group lost { group &parent; };",
        "kid");
    EXPECT_EQ(UIgetParentObject(child), OMfind_str_subobj(OMinst_obj, "papa", 0));
    OMobj_id unset = OMfind_str_subobj(OMinst_obj, "lost", 0);
    EXPECT_TRUE(OMis_null_obj(UIgetParentObject(unset))) << "a reference to nothing is no parent";
    EXPECT_EQ(UIgetParentCxxHandle(unset), UIhiddenShell());
    EXPECT_EQ(UIobject(unset), UIhiddenShellWidget());
    EXPECT_EQ(UIgetParentCxxHandle(child), UIhiddenShell());
    EXPECT_EQ(UIobject(child), UIhiddenShellWidget());

    // The parent's window once it has one.
    OMobj_id papa = OMfind_str_subobj(OMinst_obj, "papa", 0);
    UIwindow parent_window;
    QWidget parent_widget;
    ASSERT_EQ(UIsetNamePtrVal(papa, "cxxhandle", &parent_window), 1);
    // The two lookups draw on different members: UIgetParentCxxHandle reads cxxhandle, while
    // UIobject reads handle.window. Both must be set before the fallback stops for each of them.
    ASSERT_EQ(OMset_ptr_val(OMfind_str_subobj(papa, "handle.window", 0), &parent_widget, 0), 1);
    EXPECT_EQ(UIgetParentCxxHandle(child), &parent_window);
    EXPECT_EQ(UIobject(child), &parent_widget);
    EXPECT_EQ(UIgetWindowOfObject(papa), &parent_widget);
}

TEST_F(Access, AParentReferenceCutFallsBackToTheHiddenShell) {
    // The reference is valid at first and then cut, unlike the "lost" group of the previous test,
    // which never had a target.
    OMobj_id lost = make("group papa2 { }; group lost { group &parent => <-.papa2; };", "lost");
    // The parent goes: the reference is left naming no object.
    ASSERT_EQ(OMset_obj_val(OMfind_str_subobj(lost, "parent", 0), OMnull_obj, 0), 1);
    EXPECT_EQ(UIobject(lost), UIhiddenShellWidget());
    EXPECT_EQ(UIgetParentCxxHandle(lost), UIhiddenShell());
}

TEST_F(Access, TheHiddenShellIsMadeOnceAndTakenDownAtTheExit) {
    UIwindow* first = UIhiddenShell();
    UIcreateHiddenShell();
    EXPECT_EQ(UIhiddenShell(), first) << "made once";
    EXPECT_NE(UIdetachHiddenShell(), nullptr);
    EXPECT_EQ(UIhiddenShell(), nullptr);
    EXPECT_EQ(UIhiddenShellWidget(), nullptr);
    // A second detach finds nothing and answers null, so repeating it does no harm.
    EXPECT_EQ(UIdetachHiddenShell(), nullptr);
    // Made again so that TearDown has a shell to detach, as after the other tests.
    UIcreateHiddenShell();
}

}  // namespace
