/*
 * Checks the start of the UI layer: its options in the command line, the global data linked under
 * the root, the measures of display and font, and the registration of windows and modules, along
 * with a progress test that can be stopped. Free functions are put in as handlers, driver calls
 * and hooks; they record into file-level variables, which the tests compare and which have to be
 * emptied between runs. Error capture is already running when a test body begins. A test that
 * stops it to read the records starts it again afterwards.
 */
#include "src/ui/ui_startup.h"

#include <QGuiApplication>
#include <QScreen>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/base/status.h"
#include "platform/ev/ev.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Filled by the free functions below, which are given no pointer to the test. Assigning {} clears
// the counts and the calls together.
struct StartSeen {
    int dialogs = 0;
    int palette = 0;
    std::vector<std::string> window_calls;  // "+A", "-A" for the event loop's windows
};
StartSeen g_start_seen;

void start_dialogs_for_test() {
    ++g_start_seen.dialogs;
}
void start_palette_for_test() {
    ++g_start_seen.palette;
}
// The widget arrives as an untyped pointer. The test hands in text such as "A" in its place and
// this reads it back as text, so a real widget must not reach this function.
void start_window_added(void*, void* widget, void*) {
    g_start_seen.window_calls.push_back("+" + std::string(static_cast<const char*>(widget)));
}
void start_window_removed(void*, void* widget, void*) {
    g_start_seen.window_calls.push_back("-" + std::string(static_cast<const char*>(widget)));
}

class Startup : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        g_start_seen = {};
        UIset_start_handlers({start_dialogs_for_test, start_palette_for_test});
    }
    // The start handlers and UIoffscreenMode are global and outlast a test, so they are put back
    // here.
    void TearDown() override {
        UIset_start_handlers({});
        UIoffscreenMode = 0;
        EVtest_reset();
        UiTest::TearDown();
    }
};

// An option is matched whole and with its case, and argv[0] is left out of the search. Two in a
// row catch a loop that steps on after a removal, since the second option slides into the place
// just looked at. The dialog handler is expected where neither option was taken out.
TEST_F(Startup, TheLayersOptionsAreTakenOutOfTheArguments) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> left;
        int offscreen;
        int dialogs;
    } cases[] = {
        {"both options", {"prog", "-offscreen", "file.v", "-no_dialog_wait"}, {"prog", "file.v"}, 1, 0},
        {"two in a row", {"prog", "-offscreen", "-offscreen", "x"}, {"prog", "x"}, 1, 0},
        {"not quite the options", {"prog", "-offscreenX", "-NO_DIALOG_WAIT"}, {"prog", "-offscreenX", "-NO_DIALOG_WAIT"}, 0, 1},
        {"no dialog wait alone", {"prog", "-no_dialog_wait"}, {"prog"}, 0, 0},
        {"the program's name is never an option", {"-offscreen"}, {"-offscreen"}, 0, 1},
        {"nothing", {"prog"}, {"prog"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIoffscreenMode = 0;
        g_start_seen = {};
        // argv points into these strings, so store must neither grow nor go away before the
        // checks. The closing null is not counted in argc.
        std::vector<std::string> store = c.args;
        std::vector<char*> argv;
        for (std::string& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(store.size());
        UIglobal_init(&argc, argv.data());
        // A wrong count stops the test here, since the loop below indexes left by argc.
        ASSERT_EQ(argc, static_cast<int>(c.left.size()));
        for (int i = 0; i < argc; ++i) EXPECT_EQ(argv[i], c.left[i]);
        EXPECT_EQ(argv[argc], nullptr) << "the vector stays terminated";
        EXPECT_EQ(UIoffscreenMode, c.offscreen);
        EXPECT_EQ(g_start_seen.dialogs, c.dialogs);
        EXPECT_EQ(g_start_seen.palette, 1) << "always";
    }
}

TEST_F(Startup, TheGlobalDataIsLinkedUnderTheRootOnce) {
    // Without the definitions: told where windows are shown, and nothing made.
    UIglobal_init(nullptr, nullptr);
    std::string told;
    // The records are joined without a separator, so the exact match below also means that there
    // was just one.
    for (const ErrRecord& r : ERRcapture_stop()) told += r.routine + ": " + r.text;
    ERRcapture_start();
    EXPECT_EQ(told, "UIglobal_init: unable to find object Templates.UI_GLOBAL");
    EXPECT_TRUE(OMis_null_obj(OMfind_subobj(OMroot_obj, OMstr_to_name("UIdata"), 9)));
    // Off screen no window uses the data: a run with definitions of its own stays quiet.
    UIoffscreenMode = 1;
    UIglobal_init(nullptr, nullptr);
    EXPECT_TRUE(ERRcapture_stop().empty());
    ERRcapture_start();
    UIoffscreenMode = 0;

    loadDefinitions();
    UIglobal_init(nullptr, nullptr);
    OMobj_id link = OMfind_subobj(OMroot_obj, OMstr_to_name("UIdata"), 9);
    ASSERT_FALSE(OMis_null_obj(link));
    OMobj_id data = OMfind_str_subobj(OMtempl_obj, "UI_GLOBAL.UIdata", 0);
    // The link refers to the data in the template and is no copy of it.
    EXPECT_EQ(UIreferredObject(link), data);
    EXPECT_EQ(int_of(data, "num_displays"), 1);
    EXPECT_EQ(int_of(data, "num_fonts"), 1);

    int before = 0;
    // Counting what is under the root also finds a second link of the same name, which a lookup by
    // name could miss.
    OMget_num_subobjs(OMroot_obj, &before);
    UIglobal_init(nullptr, nullptr);
    int after = 0;
    OMget_num_subobjs(OMroot_obj, &after);
    EXPECT_EQ(after, before) << "a second run makes nothing new";
}

TEST_F(Startup, TheDisplayAndFontObjectsAreMeasured) {
    loadDefinitions();
    OMobj_id display = make("UI.UIdisplay screen_metrics { };", "screen_metrics");
    OMobj_id font = make("UI.UIfont font_metrics { };", "font_metrics");
    EXPECT_EQ(UIdisplayUpdate(display, 0, 0), 0);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(int_of(display, "width"), screen.width());
    EXPECT_EQ(int_of(display, "height"), screen.height());
    EXPECT_GT(int_of(display, "title"), 0);
    EXPECT_GT(int_of(display, "menu"), 0);
    EXPECT_EQ(UIfontUpdate(font, 0, 0), 0);
    EXPECT_FALSE(str_of(font, "familyName").empty());
    EXPECT_GT(int_of(font, "height"), 0);
    EXPECT_GE(int_of(font, "lineHeight"), int_of(font, "height"));
    // This group has no title and no menu, yet its width is still filled in.
    OMobj_id partial = make("group partial_display { int width; int height; };", "partial_display");
    EXPECT_EQ(UIdisplayUpdate(partial, 0, 0), 0) << "missing values are skipped";
    EXPECT_EQ(int_of(partial, "width"), screen.width());
}

TEST_F(Startup, ADynamicWindowIsRegisteredWithTheEventLoopOneAtATime) {
    EVdriver d{};
    d.window_added = start_window_added;
    d.window_removed = start_window_removed;
    EVset_driver(&d);
    // dyn reaches the widget through its reference to hnd, and old_widget keeps the one registered
    // last, against which the next update compares.
    OMobj_id obj = make(
        "group hnd { ptr widget; };\n"
        "group dyn { group &in_handle => <-.hnd; ptr old_widget; };",
        "dyn");
    OMobj_id widget = OMfind_str_subobj(OMinst_obj, "hnd.widget", 0);
    // The address stands for the window, and the text is its name in window_calls.
    static char a[] = "A";
    static char b[] = "B";
    EXPECT_EQ(UIdyn_wind_update(obj, 0, 0), 1);
    EXPECT_TRUE(g_start_seen.window_calls.empty()) << "no widget yet";
    ASSERT_EQ(OMset_ptr_val(widget, a, 0), 1);
    UIdyn_wind_update(obj, 0, 0);
    UIdyn_wind_update(obj, 0, 0);  // unchanged: no call
    ASSERT_EQ(OMset_ptr_val(widget, b, 0), 1);
    // From A to B the old window is removed before the new one is added: -A, then +B. The null
    // after it gives a removal alone, -B.
    UIdyn_wind_update(obj, 0, 0);
    ASSERT_EQ(OMset_ptr_val(widget, nullptr, 0), 1);
    UIdyn_wind_update(obj, 0, 0);
    EXPECT_EQ(ptr_of(obj, "old_widget"), nullptr);
    EXPECT_EQ(g_start_seen.window_calls, (std::vector<std::string>{"+A", "-A", "+B", "-B"}));

    ASSERT_EQ(OMset_ptr_val(widget, a, 0), 1);
    UIdyn_wind_update(obj, 0, 0);
    EXPECT_EQ(UIdyn_wind_destroy(obj, 0, 0), 1);
    EXPECT_EQ(g_start_seen.window_calls.back(), "-A");
    EXPECT_EQ(ptr_of(obj, "old_widget"), static_cast<void*>(a)) << "not written by the destroy";
}

OMobj_id g_registered_ancestor = OMnull_obj;
OMobj_id g_registered_object = OMnull_obj;
// 42 differs from 1 and -1, the answers expected where no function can be called, so it shows that
// this result is passed on.
int module_register_for_test(OMobj_id ancestor, OMobj_id obj) {
    g_registered_ancestor = ancestor;
    g_registered_object = obj;
    return 42;
}

// From anc.mid.leaf the search passes mid, which has no module_register, and stops at anc. In
// broken the member is found but is an int, so the answer is -1 with a message. alone gives 1 and
// no message, as the single text at the end shows.
TEST_F(Startup, AModuleIsRegisteredByItsNearestAncestorThatCanRegister) {
    OMadd_named_func(module_register_for_test, "module_register_for_test");
    OMobj_id leaf = make(
        "group anc { func module_register = \"module_register_for_test\";\n"
        "   group mid { group leaf { }; }; };\n"
        "group alone { group leaf { }; };\n"
        "group broken { int module_register; group leaf { }; };",
        "anc.mid.leaf");
    EXPECT_EQ(UImodule_init(leaf), 42);
    EXPECT_EQ(g_registered_ancestor, OMfind_str_subobj(OMinst_obj, "anc", 0));
    EXPECT_EQ(g_registered_object, leaf);
    EXPECT_EQ(UImodule_init(OMfind_str_subobj(OMinst_obj, "alone.leaf", 0)), 1) << "none: 1";
    EXPECT_EQ(UImodule_init(OMfind_str_subobj(OMinst_obj, "broken.leaf", 0)), -1);
    std::string told;
    for (const ErrRecord& r : ERRcapture_stop()) told += r.routine + ": " + r.text;
    ERRcapture_start();
    EXPECT_EQ(told, "UImodule_init: can't find register function pointer");
}

// The hook records the waits in place of sleeping, so the cases do not take the time they ask for.
std::vector<int> g_progress_sleeps;
void progress_sleep_for_test(int ms) {
    g_progress_sleeps.push_back(ms);
}

TEST_F(Startup, TheProgressTestCountsToAHundredAndStopsWhenAsked) {
    struct Case {
        const char* what;
        const char* values;
        int stop_at;  // the check at which the user stops, 0 never
        int result;
        // The first check is at 0 percent and there is none at 100: steps of 25 give 0, 25, 50 and
        // 75, so 4 checks. With steps of 10 the third check is at 20 percent, the number in the
        // message.
        size_t checks;
        // The first wait in milliseconds, time_per_percent as given: 3 with steps of 25, not 75.
        int sleep;
        const char* told;
    } cases[] = {
        {"defaults", "", 0, 1, 100, 100, ""},
        {"steps of 25", "int percent_increment = 25; int time_per_percent = 3;", 0, 1, 4, 3, ""},
        {"a step of nothing counts by one", "int percent_increment = 0;", 0, 1, 100, 100, ""},
        {"a negative wait waits not", "int percent_increment = 50; int time_per_percent = -5;", 0, 1, 2, 0, ""},
        {"stopped", "int percent_increment = 10;", 3, 0, 3, 100, "Interrupted at: 20 percent\n"},
    };
    EVset_sleep_hook(progress_sleep_for_test);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_progress_sleeps.clear();
        OMstatus_test_reset();
        const std::string name = "progress" + std::to_string(n++);
        OMobj_id obj = make("group " + name + " { " + c.values + " };", name.c_str());
        // This check comes before the stop is set and the recording starts, so it counts towards
        // neither.
        OMstatus_check(0, "progress test", nullptr);  // an operation runs
        OMstatus_test_stop_at(c.stop_at ? c.stop_at : 0);
        OMstatus_record_start();
        EXPECT_EQ(UIprogress_test(obj), c.result);
        const std::vector<OMstatus_record> checks = OMstatus_record_stop();
        EXPECT_EQ(checks.size(), c.checks);
        ASSERT_FALSE(g_progress_sleeps.empty());
        EXPECT_EQ(g_progress_sleeps.front(), c.sleep);
        std::string told;
        for (const ErrRecord& r : ERRcapture_stop())
            if (r.routine == "<stderr>") told += r.text;
        ERRcapture_start();
        EXPECT_EQ(told, c.told);
    }
    EVset_sleep_hook(nullptr);
    OMstatus_test_reset();
}

}  // namespace
