/*
 * Tests the application shell window: which caption buttons a style value gives, how dropped files
 * and activation reach the object, and when a refresh is held back. Most tests create a shell from
 * its V definition and then call its handlers directly, without real window events. Results are
 * read back from the object's members or from the Qt widget. The definitions must be loaded before
 * such a shell can be made, which the fixture does first.
 */
#include "src/ui/ui_app_shell.h"

#include <QApplication>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "tests/ui/ui_test_support.h"

namespace {

class AppShell : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        loadDefinitions();
        UIcreateHiddenShell();
    }
    // The base fixture is taken down while the hidden shell still exists, and the shell is
    // detached last.
    void TearDown() override {
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    // The cast gives null when the object has no window or one of another class, so the tests
    // assert on it before use.
    KTUIshell* shell_of(OMobj_id obj) { return dynamic_cast<KTUIshell*>(UIgetCxxHandle(obj)); }
    static std::vector<std::string> drops(OMobj_id obj) {
        std::vector<std::string> out;
        OMobj_id list = OMfind_str_subobj(obj, "dropFiles", 1);
        int64_t n = 0;
        // A list without a size counts as empty, so callers compare against a plain vector in
        // either case.
        if (OMget_array_size_n(list, &n) != 1) return out;
        for (int64_t i = 0; i < n; ++i) {
            char* t = nullptr;
            if (OMget_str_array_val(list, i, &t, 0) == 1 && t) out.push_back(t);
            std::free(t);
        }
        return out;
    }
};

TEST_F(AppShell, TheWindowStyleOfTheObjectGivesTheCaptionsButtons) {
    struct Case {
        int style;
        bool minimise, maximise, close;
    } cases[] = {
        {0, true, true, true},                    // an overlapped window
        {0x00CF0000, true, true, true},
        {0x00C80000, false, false, true},         // caption and system menu only
        {0x00C00000, false, false, false},        // caption alone
        {0x00CA0000, true, false, true},
    };
    // Neighbouring rows isolate single bits: 0x00CA0000 is 0x00C80000 plus 0x00020000, and only
    // the minimise button changes. A style of 0 gives the same buttons as 0x00CF0000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const Qt::WindowFlags f = KTwindow_flags(c.style);
        EXPECT_EQ(f.testFlag(Qt::WindowMinimizeButtonHint), c.minimise);
        EXPECT_EQ(f.testFlag(Qt::WindowMaximizeButtonHint), c.maximise);
        EXPECT_EQ(f.testFlag(Qt::WindowCloseButtonHint), c.close);
        EXPECT_TRUE(f.testFlag(Qt::Window));
    }
}

TEST_F(AppShell, CreationGivesZeroAndTheShellTakesDropsAndReportsActivation) {
    OMobj_id bare = make(
        "group bare_app { ptr cxxhandle; group handle { int event; ptr window; ptr widget; ptr hdc; }; };",
        "bare_app");
    // The bare group has no methods of its own, so creation and destruction are called by hand
    // here.
    EXPECT_EQ(KTUIshellUpdate(bare, OM_EVENT_INST, 0), 0) << "a creation answers 0";
    ASSERT_NE(shell_of(bare), nullptr);
    EXPECT_EQ(UIshellDestroy(bare, 0, 0), 1);

    OMobj_id obj = make("UI.KTUIshell appsh { dragAcceptFiles = 1; };", "appsh");
    KTUIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->widget()->size(), QSize(100, 100)) << "no size: a hundred by a hundred";
    EXPECT_TRUE(s->widget()->acceptDrops());

    // Paths longer than any fixed buffer arrive whole.
    const std::string long_path = "/tmp/" + std::string(400, 'x') + ".fld";
    s->onDropFiles({"/tmp/a.fld", long_path, "/tmp/c.v"});
    EXPECT_EQ(drops(obj), (std::vector<std::string>{"/tmp/a.fld", long_path, "/tmp/c.v"}));
    EXPECT_EQ(int_of(obj, "dropFiles_update"), 1);
    s->onDropFiles({"/tmp/only.v"});
    EXPECT_EQ(drops(obj), (std::vector<std::string>{"/tmp/only.v"})) << "the list shrinks";

    // State 2 sets wa_clickactive alone and state 0 sets wa_inactive.
    s->onActivate(2);
    EXPECT_EQ(int_of(obj, "wa_clickactive"), 1);
    EXPECT_EQ(int_of(obj, "wa_active"), 0) << "left as it was";
    s->onActivate(0);
    EXPECT_EQ(int_of(obj, "wa_inactive"), 1);
    s->onActivate(7);  // no such state: nothing

    set_int(obj, "dragAcceptFiles", 0);
    EXPECT_FALSE(s->widget()->acceptDrops()) << "applied at every refresh";
}

TEST_F(AppShell, ARefreshWaitsWhileAGeometryValueHasBeenMadeValueless) {
    OMobj_id obj = make("UI.KTUIshell waiting { width = 300; height = 200; };", "waiting");
    KTUIshell* s = shell_of(obj);
    ASSERT_NE(s, nullptr);
    // Takes the value away from width without removing the member, which is what holds the base
    // refresh back.
    ASSERT_EQ(OMset_obj_val(OMfind_str_subobj(obj, "width", 0), OMnull_obj, 0), 1);
    ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, "title", 0), "Not yet"), 1);
    EXPECT_NE(s->widget()->windowTitle().toStdString(), "Not yet") << "the base refresh is skipped";
    set_int(obj, "dragAcceptFiles", 1);
    EXPECT_TRUE(s->widget()->acceptDrops()) << "but the drops are applied";
    // Once width has a value again the refresh runs and picks up the title set in the meantime, so
    // the earlier change is delayed and not lost.
    set_int(obj, "width", 310);
    EXPECT_EQ(s->widget()->windowTitle().toStdString(), "Not yet");
}

}  // namespace
