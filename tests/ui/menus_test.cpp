/*
 * Builds Qt menus from parsed object definitions and compares them with what the objects say:
 * texts, ids, check marks, enabled states and accelerators. Changes are followed both ways, from a
 * triggered QAction to the values of its object and from a written value back to the QAction. Menu
 * items sit in one table with a single id counter, shared by the menus of all tests, so exact ids
 * and counts hold only when each test starts from a reset counter and an empty table. The
 * accelerator grammar is checked apart from the fixture, as it needs no objects.
 */
#include "src/ui/ui_menus.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/ev/ev.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_menus_register.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_startup.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Gives each test the menu definitions, a hidden shell and an id counter set back to its start.
class Menus : public kt_ui_test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        loadDefinitions();
        // The texts the tests parse name UI.UIcmd and its relatives, so the definitions are loaded
        // and the menu functions registered before any of them is parsed.
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"templ_ui_ctl_b.v", "templ_ui_menus.v"}));
        ASSERT_EQ(UImenus_register(), 1);
        UIcreateHiddenShell();
        // The counter outlives a test. Without this the first item would carry on from the ids of
        // the test before, and the checks for 4096 and up would fail.
        UImenuSetIdCounter(UI_MENU_FIRST_ID);
    }
    void TearDown() override {
        UIset_main_shell(OMnull_obj);
        EVtest_reset();
        UiTest::TearDown();
        UIdetachHiddenShell();
    }
    // Null when the handle belongs to another kind of window, so callers assert on the result
    // before using it.
    UIshell* shell_of(OMobj_id obj) { return dynamic_cast<UIshell*>(UIgetCxxHandle(obj)); }
    // Searches depth first in menu order: an action's own text is compared before its pull-down is
    // entered, and the first match wins. The whole text has to match, ampersand and accelerator
    // part included, so "&Open\tCtrl+O" finds Open while "&Open" does not. A null menu gives null.
    static QAction* find_action(QWidget* menu, const QString& text) {
        if (!menu) return nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
            if (a->menu())
                if (QAction* in = find_action(a->menu(), text)) return in;
        }
        return nullptr;
    }
    // Lists one level only: a pull-down appears under its own label and its entries are left out.
    static QStringList texts(QWidget* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? "--" : a->text());
        return out;
    }
};

// File (Open with Ctrl+O, a separator, an invisible Save, Quit), View (a radio group of two
// options), and a command and an option straight on the bar.
const char* const kMenusTree = R"(
UI.UIcmd open { label = "&Open"; accelerator = "Ctrl<Key>O"; acceleratorText = "Ctrl+O";
               message = "Open a data file"; };
UI.UIcmd save { label = "&Save"; visible = 0; };
UI.UIcmd quit { label = "Quit"; active = 2; };
UI.UImenuSeparator sep { };
UI.UIcmdList file { label = "&File"; cmdList => {<-.open, <-.sep, <-.save, <-.quit}; };
UI.UIoption solid { label = "Solid"; set = 1; };
UI.UIoption wire { label = "Wire"; };
UI.UIcmdList view { label = "View"; radioBehavior = 1; cmdList => {<-.solid, <-.wire}; };
UI.UIcmd help { label = "Help"; };
UI.UIoption grid { label = "Grid"; active = 2; };
UI.UIcmdList bar { cmdList => {<-.file, <-.view, <-.help, <-.grid}; };
UI.UIshell main_shell { width = 300; height = 200; menu => <-.bar; };
)";

TEST_F(Menus, AShellBuildsItsMenuBarFromTheCommandListWithIdsInMenuOrder) {
    const OMobj_id top = OMinst_obj;
    // Parsing is all it takes: the shell in the text refers to the bar through its menu value, and
    // the menu is expected to stand when the call returns.
    ASSERT_EQ(OMparse_buffer(top, kMenusTree, 0), 1);
    UIshell* s = shell_of(OMfind_str_subobj(top, "main_shell", 0));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->menu, nullptr);
    EXPECT_EQ(s->frame()->menuWidget(), s->menu);
    EXPECT_EQ(texts(s->menu), (QStringList{"&File", "View", "Help", "Grid"}));
    QMenu* file = find_action(s->menu, "&File")->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(texts(file), (QStringList{"&Open\tCtrl+O", "--", "Quit"})) << "Save is invisible";

    // Ids in the order the items were built, the first one ever 4096; the invisible one none.
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "open", 0), "id"), 4096);
    // A pull-down's items are numbered before the next entry of the bar: File gives Open 4096 and
    // Quit 4097, View gives 4098 and 4099, then come Help and Grid. The separator and the two
    // lists use up no number, or Quit would not follow Open directly.
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "quit", 0), "id"), 4097);
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "solid", 0), "id"), 4098);
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "wire", 0), "id"), 4099);
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "help", 0), "id"), 4100);
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "grid", 0), "id"), 4101);
    // Save was passed over while the menu was built, so nothing wrote its id; -12345 is the answer
    // expected for a value that is not set.
    EXPECT_EQ(int_of(OMfind_str_subobj(top, "save", 0), "id"), -12345);
    // The radio bit comes from the list around the option: Solid sits in View with radioBehavior =
    // 1, while Grid stands straight on the bar and has the option bit alone.
    EXPECT_EQ(UImenuFindItem(4098)->kind, UI_MENU_OPTION | UI_MENU_RADIO);
    EXPECT_EQ(UImenuFindItem(4101)->kind, UI_MENU_OPTION);
    EXPECT_EQ(UImenuFindItem(4100)->kind, UI_MENU_CMD);

    // "active" 2: a command is enabled, an option greyed; a check mark from "set".
    EXPECT_TRUE(find_action(s->menu, "Quit")->isEnabled());
    EXPECT_FALSE(find_action(s->menu, "Grid")->isEnabled());
    EXPECT_TRUE(find_action(s->menu, "Solid")->isChecked());
    EXPECT_FALSE(find_action(s->menu, "Wire")->isChecked());

    // One accelerator entry: virtual key and Ctrl, the key O, the command of Open.
    const std::vector<UIaccelEntry>& acc = UImenuAccelerators(s);
    // Open is the only item of the tree with an accelerator, so a second entry would mean that an
    // item without one had been added.
    ASSERT_EQ(acc.size(), 1u);
    EXPECT_EQ(acc[0].flags, UI_ACCEL_VIRTKEY | UI_ACCEL_CONTROL);
    EXPECT_EQ(acc[0].key, 'O');
    EXPECT_EQ(acc[0].cmd, 4096);
    // The action carries the shortcut for Qt as well, and its text is the label, a tab and the
    // acceleratorText.
    EXPECT_EQ(find_action(s->menu, "&Open\tCtrl+O")->shortcut(), QKeySequence("Ctrl+O"));

    // The item's message in the shell's status bar while the pointer is over it (a pull-down
    // has its hovered item show its message through the bar, as this does).
    s->frame()->statusBar()->show();
    // showStatusText sends a status tip event to the bar, and the main window answers it by
    // showing the text in its status bar.
    find_action(s->menu, "&Open\tCtrl+O")->showStatusText(s->menu);
    EXPECT_EQ(s->frame()->statusBar()->currentMessage().toStdString(), "Open a data file");
}

TEST_F(Menus, ReplacingAMenuGivesNewIdsAfterTheOldOnesAndFreesTheOld) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, kMenusTree, 0), 1);
    const OMobj_id shell = OMfind_str_subobj(OMinst_obj, "main_shell", 0);
    UIshell* s = shell_of(shell);
    ASSERT_NE(s, nullptr);
    // Open, Quit, Solid, Wire, Help and Grid; separators, lists and the invisible Save have no
    // place in the table.
    EXPECT_EQ(UImenuItemCount(), 6);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UIcmd other { label = \"Other\"; };"
                             "UI.UIcmdList bar2 { cmdList => {<-.other}; };",
                             0),
              1);
    // Pointing the shell's menu value at another list is what makes the shell rebuild; no menu
    // function is called here.
    ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(shell, "menu", 0),
                            OMfind_str_subobj(OMinst_obj, "bar2", 0), 0),
              1);
    ASSERT_NE(s->menu, nullptr);
    EXPECT_EQ(texts(s->menu), QStringList{"Other"});
    // The new menu is built before the old one is freed, so 4096 to 4101 are in use at that moment
    // and Other has to get an id beyond them.
    EXPECT_GT(int_of(OMfind_str_subobj(OMinst_obj, "other", 0), "id"), 4101)
        << "the old ids were still taken while the new menu was built";
    EXPECT_EQ(UImenuItemCount(), 1) << "the old items left the table";
    EXPECT_EQ(UImenuFindItem(4096), nullptr);
    // The accelerator entries change with the menu: the new bar has none, so the entry for Open,
    // whose id is gone, must not stay behind.
    EXPECT_TRUE(UImenuAccelerators(s).empty());

    // No menu at all: the bar goes and every id is free again.
    ASSERT_EQ(OMset_obj_ref(OMfind_str_subobj(shell, "menu", 0), OMnull_obj, 0), 1);
    EXPECT_EQ(s->menu, nullptr);
    EXPECT_EQ(UImenuItemCount(), 0);
}

TEST_F(Menus, TheIdCounterWrapsAndAFullTableGivesNoSharedId) {
    // Starting at the last id makes the next two calls fall on either side of the wrap.
    UImenuSetIdCounter(UI_MENU_LAST_ID);
    EXPECT_EQ(UImenuAddItem(OMnull_obj, UI_MENU_CMD, nullptr), UI_MENU_LAST_ID);
    EXPECT_EQ(UImenuAddItem(OMnull_obj, UI_MENU_CMD, nullptr), UI_MENU_FIRST_ID)
        << "after 32767 comes 4096";
    const int capacity = UI_MENU_LAST_ID - UI_MENU_FIRST_ID + 1;
    // Two ids are already taken, so the count starts at 2 and the loop fills the table exactly:
    // 32767 - 4096 + 1 = 28672 items.
    for (int i = 2; i < capacity; ++i) ASSERT_NE(UImenuAddItem(OMnull_obj, UI_MENU_CMD, nullptr), 0);
    EXPECT_EQ(UImenuItemCount(), capacity);
    // The message for a full table goes to standard output, not to the error capture, so it is
    // caught here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(UImenuAddItem(OMnull_obj, UI_MENU_CMD, nullptr), 0) << "no id is handed out twice";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UImenuBumpMenuIdNum]: Out of Menu Id's.\n");
    EXPECT_EQ(UImenuItemCount(), capacity);
    // With one gap in a full table, the search has to pass over every taken id until it comes to
    // 5000, wherever the counter stands.
    UImenuRemoveItem(5000);
    EXPECT_EQ(UImenuAddItem(OMnull_obj, UI_MENU_CMD, nullptr), 5000) << "a freed id is found";
    // These items belong to no menu that would free them. Left in the table, they would spoil the
    // counts and ids of the tests that follow in the same process.
    for (int id = UI_MENU_FIRST_ID; id <= UI_MENU_LAST_ID; ++id) UImenuRemoveItem(id);
}

// One accelerator string and what the parser must make of it. For a refused string the loop stops
// before it compares flags, key and qt, so their values in those rows have no effect.
struct MenusAccelCase {
    const char* text;
    bool valid;
    int flags;
    // The virtual key code: letters and digits stand for themselves, and the function keys run
    // from 0x70 for F1 to 0x87 for F24.
    int key;
    const char* qt;  // the key sequence it becomes
};

TEST(MenusAccelerators, TheGrammarGivesFlagsAndKeysAndRefusesMalformedStrings) {
    const int V = UI_ACCEL_VIRTKEY, C = UI_ACCEL_CONTROL, S = UI_ACCEL_SHIFT, A = UI_ACCEL_ALT;
    // The L and R names are second names for function keys: L1 is F11 (0x7A), L10 is F20 (0x83),
    // and R1 to R4 go on from F21 to F24, which is where the row ends. Modifiers may be written
    // together or with spaces between them, and words after the key name are ignored. A lone F or
    // L is the letter, not the start of a numbered key.
    const MenusAccelCase cases[] = {
        {"Ctrl<Key>O", true, V | C, 'O', "Ctrl+O"},
        {"CtrlShift<Key>F5", true, V | C | S, 0x74, "Ctrl+Shift+F5"},
        {"AltCtrlShift<Key>7", true, V | A | C | S, '7', "Ctrl+Alt+Shift+7"},
        {" Shift Alt <Key>  Delete", true, V | S | A, 0x2E, "Alt+Shift+Del"},
        {"<Key>F1", true, V, 0x70, "F1"},
        {"<Key>F24", true, V, 0x87, "F24"},
        {"<Key>L1", true, V, 0x7A, "F11"},
        {"<Key>L9", true, V, 0x82, "F19"},
        {"<Key>L10", true, V, 0x83, "F20"},
        {"<Key>R1", true, V, 0x84, "F21"},
        {"<Key>R4", true, V, 0x87, "F24"},
        {"<Key>KP_0", true, V, 0x60, "Num+0"},
        {"<Key>KP_Add", true, V, 0x6B, "Num++"},
        {"<Key>Page_Up", true, V, 0x21, "PgUp"},
        {"<Key>Prior", true, V, 0x21, "PgUp"},
        {"<Key>Linefeed", true, V, 0x0D, "Return"},
        {"<Key>space", true, V, 0x20, "Space"},
        {"<Key>F", true, V, 'F', "F"},
        {"<Key>L", true, V, 'L', "L"},
        {"Ctrl<Key>O trailing", true, V | C, 'O', "Ctrl+O"},
        // Refused: lower case, a separator, no <Key>, nothing after it, unknown names,
        // numbers out of range or with a leading zero, words in the wrong case.
        {"Ctrl<Key>o", false, 0, 0, ""},
        {"Ctrl+<Key>A", false, 0, 0, ""},
        {"Ctrl O", false, 0, 0, ""},
        {"Ctrl<Key>", false, 0, 0, ""},
        {"Ctrl<Key>   ", false, 0, 0, ""},
        {"", false, 0, 0, ""},
        {"ctrl<Key>O", false, 0, 0, ""},
        {"<key>O", false, 0, 0, ""},
        {"<Key>F0", false, 0, 0, ""},
        {"<Key>F25", false, 0, 0, ""},
        {"<Key>F05", false, 0, 0, ""},
        {"<Key>F123", false, 0, 0, ""},
        {"<Key>L0", false, 0, 0, ""},
        {"<Key>L11", false, 0, 0, ""},
        {"<Key>R5", false, 0, 0, ""},
        {"<Key>KP_10", false, 0, 0, ""},
        {"<Key>KP_x", false, 0, 0, ""},
        {"<Key>home", false, 0, 0, ""},
        {"<Key>%", false, 0, 0, ""},
        {"Meta<Key>A", false, 0, 0, ""},
    };
    for (const MenusAccelCase& c : cases) {
        // No row expects -1 for flags or key, so finding it after the call shows that the parser
        // left both outputs alone.
        int flags = -1, key = -1;
        EXPECT_EQ(UIparseAccelerator(c.text, &flags, &key), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(flags, -1) << c.text << ": nothing is written for a refused string";
            continue;
        }
        EXPECT_EQ(flags, c.flags) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
        // Checks the second step, from flags and virtual key to a Qt key. Qt writes the modifiers
        // in its own order, so "AltCtrlShift<Key>7" comes back as "Ctrl+Alt+Shift+7".
        EXPECT_EQ(QKeySequence(UIaccelQtKey(flags, key)).toString().toStdString(), c.qt) << c.text;
    }
    // The outputs are null too, so the refusal has to come before anything is written through
    // them.
    EXPECT_FALSE(UIparseAccelerator(nullptr, nullptr, nullptr));
}

TEST_F(Menus, AnInvalidAcceleratorIsReportedAndTheItemKeepsItsPlainLabel) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UIcmd bad { label = \"Bad\"; accelerator = \"Ctrl<Key>o\"; "
                             "acceleratorText = \"Ctrl+o\"; };"
                             "UI.UIcmd half { label = \"Half\"; accelerator = \"Ctrl<Key>H\"; };"
                             "UI.UIcmdList m { cmdList => {<-.bad, <-.half}; };"
                             "UI.UIcmdList bar { cmdList => {<-.m}; };"
                             "UI.UIshell sh { menu => <-.bar; };",
                             0),
              1);
    UIshell* s = shell_of(OMfind_str_subobj(OMinst_obj, "sh", 0));
    ASSERT_NE(s, nullptr);
    // The search compares whole texts, so finding plain "Bad" proves that "Ctrl+o" was not added
    // to the label after the string was refused.
    ASSERT_NE(find_action(s->menu, "Bad"), nullptr);
    EXPECT_TRUE(find_action(s->menu, "Bad")->shortcut().isEmpty());
    // Half has a well-formed accelerator but no acceleratorText. Both are needed: without the text
    // the item gets neither a longer label nor an entry in the list below.
    ASSERT_NE(find_action(s->menu, "Half"), nullptr) << "no text: no accelerator";
    EXPECT_TRUE(UImenuAccelerators(s).empty());
    bool reported = false;
    // Looks for one matching record instead of counting them, so other reports made while the
    // shell was built do not matter.
    for (const ErrRecord& r : ERRcapture_peek())
        if (r.routine == "UIprocessMenuAccelerator" &&
            r.text.find("Invalid accelerator string \"Ctrl<Key>o\" for UImenuItem object bad") !=
                std::string::npos)
            reported = true;
    EXPECT_TRUE(reported);
}

TEST_F(Menus, WrongKindsAreReportedAndSkippedAndEmptyListsBuildNoMenu) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UImenuSeparator top_sep { };"
                             "group stray { int x; };"
                             "UI.UIcmd a { label = \"A\"; };"
                             "UI.UImenuSeparator in_sep { };"
                             "UI.UIcmd hidden { visible = 0; };"
                             "UI.UIcmdList empty { label = \"Empty\"; cmdList => {<-.hidden}; };"
                             "UI.UIcmdList pull { label = \"Pull\"; cmdList => {<-.in_sep, <-.stray, <-.a}; };"
                             "UI.UIcmdList bar { cmdList => {<-.top_sep, <-.stray, <-.pull, <-.empty}; };"
                             "UI.UIcmdList nothing { cmdList => {<-.hidden}; };",
                             0),
              1);
    std::vector<UIaccelEntry> acc;
    testing::internal::CaptureStdout();
    // Called directly, with no shell to own the result, so the test itself has to destroy the bar
    // further down.
    QWidget* bar = UIcreateMenu(OMfind_str_subobj(OMinst_obj, "bar", 0), 0, acc);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(bar, nullptr);
    // Of the four entries of the bar, top_sep and stray are dropped: a separator is accepted only
    // inside a pull-down, and a plain group nowhere.
    EXPECT_EQ(texts(bar), (QStringList{"Pull", "Empty"}));
    EXPECT_EQ(texts(find_action(bar, "Pull")->menu()), (QStringList{"--", "A"}))
        << "a separator is kept inside a pull-down";
    // Inside a bar such a list still gets a menu, though one without actions; as the top level
    // list it gives no menu at all, as the call for "nothing" shows.
    EXPECT_TRUE(find_action(bar, "Empty")->menu()->actions().isEmpty())
        << "an empty pull-down stands in for a list with nothing to show";
    // The first two lines are for top_sep and stray on the bar, the third for stray inside Pull,
    // in the order the lists are walked. The invisible command is passed over without a message.
    EXPECT_EQ(out,
              "[UIcreateMenu]: Illegal Object in Top Level Menu.\n"
              "[UIcreateMenu]: Illegal Object in Top Level Menu.\n"
              "[UIcreateMenu]: Menu element not UIcmdList, UIcmd, UImenuSeparator nor UIoption.\n");
    UImenuDestroy(bar);
    // A was the only item with an id here, and destroying the bar must free it.
    EXPECT_EQ(UImenuItemCount(), 0);

    testing::internal::CaptureStdout();
    // Two null results but one message: a list with nothing visible is an ordinary case and stays
    // silent, while a command given in place of a list is reported.
    EXPECT_EQ(UIcreateMenu(OMfind_str_subobj(OMinst_obj, "nothing", 0), 0, acc), nullptr);
    EXPECT_EQ(UIcreateMenu(OMfind_str_subobj(OMinst_obj, "a", 0), 0, acc), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UIcreateMenu]: Expected an UIcmdList.\n");
}

TEST_F(Menus, ChoosingItemsWritesDoAndTogglesOrSetsOptions) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, kMenusTree, 0), 1);
    UIshell* s = shell_of(OMfind_str_subobj(OMinst_obj, "main_shell", 0));
    ASSERT_NE(s, nullptr);
    const OMobj_id solid = OMfind_str_subobj(OMinst_obj, "solid", 0);
    const OMobj_id wire = OMfind_str_subobj(OMinst_obj, "wire", 0);
    const OMobj_id grid = OMfind_str_subobj(OMinst_obj, "grid", 0);
    const OMobj_id help = OMfind_str_subobj(OMinst_obj, "help", 0);

    // trigger() sends the signal that a user's choice would send, so this goes the whole way from
    // the action to the "do" value of the object.
    find_action(s->menu, "Help")->trigger();
    EXPECT_EQ(int_of(help, "do"), 1);

    // A plain option toggles, its check mark with it.
    set_int(grid, "active", 1);
    // Grid began greyed, because active = 2 disables an option; the value 1 just written has to
    // show on its action.
    QAction* g = find_action(s->menu, "Grid");
    EXPECT_TRUE(g->isEnabled()) << "the option's update enables it again";
    g->trigger();
    EXPECT_EQ(int_of(grid, "set"), 1);
    EXPECT_TRUE(g->isChecked());
    // The second choice has to bring both back to 0 together, the value in the object and the
    // check mark in the menu.
    g->trigger();
    EXPECT_EQ(int_of(grid, "set"), 0);
    EXPECT_FALSE(g->isChecked());

    // A radio option is set by choosing it, the others cleared; choosing it again keeps it.
    find_action(s->menu, "Wire")->trigger();
    EXPECT_EQ(int_of(wire, "set"), 1);
    EXPECT_EQ(int_of(solid, "set"), 0);
    EXPECT_TRUE(find_action(s->menu, "Wire")->isChecked());
    EXPECT_FALSE(find_action(s->menu, "Solid")->isChecked());
    find_action(s->menu, "Wire")->trigger();
    EXPECT_EQ(int_of(wire, "set"), 1);
    EXPECT_TRUE(find_action(s->menu, "Wire")->isChecked());

    // Through the object: setting Solid checks it and clears Wire.
    set_int(solid, "set", 1);
    EXPECT_EQ(int_of(wire, "set"), 0);
    EXPECT_TRUE(find_action(s->menu, "Solid")->isChecked());
    EXPECT_FALSE(find_action(s->menu, "Wire")->isChecked());

    // A command greyed through its object.
    set_int(help, "active", 0);
    EXPECT_FALSE(find_action(s->menu, "Help")->isEnabled());
    // 12 lies below the first menu id, 4096, so no item can have it, and the call still has to
    // return 1.
    EXPECT_EQ(UImenuDispatchCommand(12), 1) << "not a menu item";
}

TEST_F(Menus, TheAcceleratorKeyOfAnActiveShellRunsItsCommand) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, kMenusTree, 0), 1);
    const OMobj_id shell = OMfind_str_subobj(OMinst_obj, "main_shell", 0);
    UIshell* s = shell_of(shell);
    ASSERT_NE(s, nullptr);
    QWidget* w = s->frame();
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    // Qt gives a shortcut only to the active window, so a key sent before the window is active
    // would be lost and "do" would stay unset.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // No menu is opened and no action triggered by hand, so only the accelerator can set "do".
    QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(int_of(OMfind_str_subobj(OMinst_obj, "open", 0), "do"), 1);
}

TEST_F(Menus, ARadioListFollowsTheFirstSetEntryWhenItsListChanges) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UIoption r0 { }; UI.UIoption r1 { set = 1; }; UI.UIoption r2 { set = 1; };"
                             "UI.UIradioList rl { };",
                             0),
              1);
    const OMobj_id rl = OMfind_str_subobj(OMinst_obj, "rl", 0);
    // The list has no entries yet, and -1 stands for no selection.
    EXPECT_EQ(int_of(rl, "selectedItem"), -1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "rl { cmdList => {<-.r0, <-.r1, <-.r2}; };", 0), 1);
    // Both r1 and r2 are set; the first of them wins, and its index counts from 0 in list order:
    // r0 is 0, r1 is 1.
    EXPECT_EQ(int_of(rl, "selectedItem"), 1);
    OMobj_id chosen = OMnull_obj;
    ASSERT_EQ(OMget_obj_val(OMfind_str_subobj(rl, "selectedCmd", 0), &chosen), 1);
    EXPECT_TRUE(chosen == OMfind_str_subobj(OMinst_obj, "r1", 0));

    // No entry set: nothing written.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "UI.UIoption r3 { }; rl { cmdList => {<-.r0, <-.r3}; };", 0), 1);
    // The 1 is left over from the list before. In the new list that place belongs to r3, which is
    // not set, so the index alone does not prove that an entry is chosen.
    EXPECT_EQ(int_of(rl, "selectedItem"), 1);

    // With the offscreen mode on, the update is expected to return 0.
    UIoffscreenMode = 1;
    EXPECT_EQ(UIradioListUpdate(rl, 0, 0), 0);
    // The flag is global and the fixture does not reset it, so it is put back for the tests that
    // follow.
    UIoffscreenMode = 0;
}

// The object method behind "closer": it destroys the shell once the trigger is 1. A call that
// comes earlier, with the trigger unset or holding another value, returns without touching the
// shell.
int menus_test_close_shell(OMobj_id closer, int, int) {
    int chosen = 0;
    if (OMget_int_val(OMfind_str_subobj(closer, "trigger", 1), &chosen) != 1 || chosen != 1) return 1;
    OMdestroy_obj(OMfind_str_subobj(OMinst_obj, "closing_shell", 0), 0);
    return 1;
}

TEST_F(Menus, AnItemWhoseChoiceTakesItsShellDownIsSafe) {
    // The text below names this function in its omethod, so the name is made known before the text
    // is parsed.
    ASSERT_EQ(OMadd_named_func(&menus_test_close_shell, "menus_test_close_shell"), 1);
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "UI.UIcmd quit { label = \"Quit\"; };"
                             "UI.UIcmdList file { label = \"File\"; cmdList => {<-.quit}; };"
                             "UI.UIcmdList bar { cmdList => {<-.file}; };"
                             "UI.UIshell closing_shell { menu => <-.bar; };"
                             "group closer { int trigger => <-.quit.do; "
                             "omethod upd(.trigger) = \"menus_test_close_shell\"; };",
                             0),
              1);
    UIshell* s = shell_of(OMfind_str_subobj(OMinst_obj, "closing_shell", 0));
    ASSERT_NE(s, nullptr);
    QAction* quit = find_action(s->menu, "Quit");
    ASSERT_NE(quit, nullptr);
    // Choosing Quit writes its "do", which closer's trigger refers to; that runs the method, and
    // the shell is destroyed while trigger() is still on the stack. The Qt menu and this action
    // therefore have to outlive the call, and the pointer is not used after it.
    quit->trigger();
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMinst_obj, "closing_shell", 1)));
    // The table is emptied at once, ahead of the Qt menu itself, which goes only when events are
    // processed.
    EXPECT_EQ(UImenuItemCount(), 0) << "the shell's items left the table with it";
    QApplication::processEvents();  // the menu goes once its signal has returned
}

}  // namespace
