/*
 * Checks how toolbars, option lists, class searches, default shells and module lists rearrange a
 * tree of objects. Each test parses V text below OMinst_obj, calls the function under test
 * directly, and reads the result back as values and references by path. Most of the groups are
 * plain, without update methods of their own, so a changed value shows in a layout or selection
 * after the next explicit update call. Later steps of a test build on the tree that earlier ones
 * left, so their order matters.
 */
#include "src/ui/ui_default_shells.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/v/v.h"
#include "src/ui/ui_window.h"
#include "tests/ui/ui_test_support.h"

namespace {

class DefaultShells : public kt_ui_test::UiTest {
  protected:
    // The base class sets up first, then the definitions are loaded with the offscreen mode
    // already on.
    void SetUp() override {
        UiTest::SetUp();
        UIoffscreenMode = 1;  // objects only: no window is made for the shells
        loadDefinitions();
    }
    // UIoffscreenMode is a global that outlives the fixture, so it goes back to 0 for other tests
    // in the same process; it stays on while the base class tears down.
    void TearDown() override {
        UiTest::TearDown();
        UIoffscreenMode = 0;
    }
    // Takes a dotted path from the instance root, such as "tb.buttons.button0.do". Handles are
    // looked up afresh at each use, which matters because updates destroy and remake buttons.
    static OMobj_id at(const char* path) { return OMfind_str_subobj(OMinst_obj, path, 0); }
    // A toolbar "tb" with the given layout values and tools (V text of its cmdList and of the
    // tools), the button template 32 x 32.
    static void toolbar(const std::string& values, const std::string& tools, const std::string& list) {
        // The tools become siblings of tb, ahead of it in the text, and cmdList refers to them.
        // The values follow the defaults inside tb, before the button template.
        const std::string v = tools +
                              "group tb { int tool_dir = 0; int pad = 2; int list_pad = 7; "
                              "int tip_placement = 1; int width; int height; group &cmdList[] => " +
                              list + "; " + values +
                              " group templ { group button { int x; int y; int width = 32; "
                              "int height = 32; group toolTip { int placement; }; group &do; "
                              "group &labelPixmap; string label; group &parent; group &message; }; };"
                              " group buttons { }; };";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, v.c_str(), 0), 1) << v;
    }
    // Starts at -1 so that a failed count is not taken for an empty toolbar, which is 0.
    static int buttons() {
        int n = -1;
        OMget_num_subobjs(at("tb.buttons"), &n);
        return n;
    }
};

// P alone has both a set and a do, and a tool_space; Q and R have only a do. The tests use the
// difference to see which member a button is tied to and where a gap falls.
constexpr const char* kToolsPQR =
    "group P { int set; int do; string label = \"P\"; int tool_space; int tool_order; }; "
    "group Q { int do; string label = \"Q\"; int tool_order; }; "
    "group R { int do; string label = \"R\"; int tool_order; }; ";

TEST_F(DefaultShells, AToolbarLaysItsButtonsOutWithGapsAfterSpacedToolsAndAroundGroups) {
    struct Case {
        const char* what;
        const char* tools_extra;  // appended V text
        const char* list;
        int p_space;
        int x[3];
        int width;
    };
    // With pad 2 and 32-wide buttons a step is 34. A gap of list_pad 7 after P puts Q at 2 + 34 +
    // 7 = 43 and R at 43 + 34 = 77, for a width of 77 + 34 = 111. In the second case the group
    // brings the gap before Q, and another after R makes the width 118.
    const Case cases[] = {
        {"P spaced", "", "{P, Q, R}", 1, {2, 43, 77}, 111},
        {"Q and R grouped", "group G { group &cmdList[] => {<-.Q, <-.R}; }; ", "{P, G}", 0,
         {2, 43, 77}, 118},
    };
    for (const Case& c : cases) {
        // The cases share one test body but use the same object names, so each starts from a reset
        // object system. The named functions are registered again before the definitions are
        // loaded and the toolbar is parsed.
        OMtest_reset();
        for (auto funcs : {UIdisplay_font_funcs(), UIwindow_funcs()})
            OMadd_named_funcs(funcs.data(), static_cast<int>(funcs.size()));
        loadDefinitions();
        toolbar("", std::string(kToolsPQR) + c.tools_extra, c.list);
        // Zero in the second case, so the gap there can come only from the group.
        OMset_int_val(at("P.tool_space"), c.p_space);
        EXPECT_EQ(AUtoolbar_update(at("tb"), 0, 0), 1);
        // Stops the test here on a wrong count, since the loop below reads button0 to button2.
        ASSERT_EQ(buttons(), 3) << c.what;
        for (int i = 0; i < 3; ++i) {
            const std::string b = "tb.buttons.button" + std::to_string(i);
            EXPECT_EQ(int_of(OMinst_obj, (b + ".x").c_str()), c.x[i]) << c.what << " " << i;
            EXPECT_EQ(int_of(OMinst_obj, (b + ".y").c_str()), 2) << c.what;
            EXPECT_EQ(int_of(OMinst_obj, (b + ".toolTip.placement").c_str()), 1);
        }
        EXPECT_EQ(int_of(at("tb"), "width"), c.width) << c.what;
        EXPECT_EQ(int_of(at("tb"), "height"), 36) << c.what;
        EXPECT_EQ(str_of(at("tb.buttons.button1"), "label"), "Q");
        // A tool with "set" and no "option_tool" is pressed through its "set".
        OMobj_id target = OMnull_obj;
        OMget_obj_ref(at("tb.buttons.button0.do"), &target, 0);
        EXPECT_TRUE(target == at("P.set")) << c.what;
        // Q has no set, so its button is tied to do.
        OMget_obj_ref(at("tb.buttons.button1.do"), &target, 0);
        EXPECT_TRUE(target == at("Q.do")) << c.what;
    }
}

TEST_F(DefaultShells, ToolOrderSortsStablyAndAnEmptyToolbarDropsItsButtons) {
    toolbar("", kToolsPQR, "{P, Q, R}");
    // Orders 2, 1, 1 put P last; Q and R tie and keep their places in the list, giving Q, R, P.
    OMset_int_val(at("P.tool_order"), 2);
    OMset_int_val(at("Q.tool_order"), 1);
    OMset_int_val(at("R.tool_order"), 1);
    AUtoolbar_update(at("tb"), 0, 0);
    EXPECT_EQ(str_of(at("tb.buttons.button0"), "label"), "Q");
    EXPECT_EQ(str_of(at("tb.buttons.button1"), "label"), "R");
    EXPECT_EQ(str_of(at("tb.buttons.button2"), "label"), "P");

    // Parsing "tb { ... }" again changes the existing toolbar and replaces its list, so the three
    // old buttons are still there when the update runs.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "tb { cmdList => {}; };", 0), 1);
    AUtoolbar_update(at("tb"), 0, 0);
    EXPECT_EQ(buttons(), 0) << "every button of the old tools is destroyed";
    // Without tools the width is just the pad, but the height still allows for one button of the
    // template between two pads.
    EXPECT_EQ(int_of(at("tb"), "width"), 2);
    EXPECT_EQ(int_of(at("tb"), "height"), 2 + 2 + 32);

    // One below the other.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "tb { tool_dir = 1; cmdList => {<-.Q, <-.R}; };", 0), 1);
    // Q and R still share tool_order 1, so R comes second, one step of 32 + 2 below Q.
    AUtoolbar_update(at("tb"), 0, 0);
    EXPECT_EQ(int_of(at("tb.buttons.button1"), "y"), 2 + 34);
    EXPECT_EQ(int_of(at("tb.buttons.button1"), "x"), 2);
    EXPECT_EQ(int_of(at("tb"), "height"), 2 + 34 + 34);
    EXPECT_EQ(int_of(at("tb"), "width"), 2 + 34);
}

TEST_F(DefaultShells, AToolbarShowsAtMostSixtyFourTools) {
    std::string tools, list = "{";
    // Builds T0 to T69, more than the limit. The tools have only a do, so a missing label, order
    // or spacing must not keep one from getting a button.
    for (int i = 0; i < 70; ++i) {
        tools += "group T" + std::to_string(i) + " { int do; }; ";
        list += (i ? ", T" : "T") + std::to_string(i);
    }
    toolbar("", tools, list + "}");
    AUtoolbar_update(at("tb"), 0, 0);
    EXPECT_EQ(buttons(), UI_TOOLBAR_MAX_TOOLS);
}

TEST_F(DefaultShells, AnOptionListKeepsTheLatestSwitchedOnEntrySelected) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group o0 { int set = 1; }; group o1 { int set; }; group o2 { int set; };"
                             "group o3 { int set; };"
                             "group ol { int radioBehavior = 1; int selectedItem = -1; "
                             "group &cmdList[] => {<-.o0, <-.o1, <-.o2, <-.o3}; };",
                             0),
              1);
    // o0 is on from the start and selectedItem is -1, so the update finds two entries on and no
    // earlier choice. It keeps o3 and switches o0 off, which restores the rule that one entry is
    // on.
    OMset_int_val(at("o3.set"), 1);
    EXPECT_EQ(AUoption_list_update(at("ol"), 0, 0), 1);
    EXPECT_EQ(int_of(at("ol"), "selectedItem"), 3);
    EXPECT_EQ(int_of(at("o0"), "set"), 0);
    EXPECT_EQ(int_of(at("o3"), "set"), 1);
    // Now no entry is on. A radio list may not stay that way, so the update falls back to entry 0
    // and switches it on.
    OMset_int_val(at("o3.set"), 0);
    AUoption_list_update(at("ol"), 0, 0);
    EXPECT_EQ(int_of(at("ol"), "selectedItem"), 0) << "switched off: the first entry";
    EXPECT_EQ(int_of(at("o0"), "set"), 1);

    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group nol { int radioBehavior = 1; };", 0), 1);
    EXPECT_EQ(AUoption_list_update(at("nol"), 0, 0), 0) << "no cmdList";
}

// A window object "win" (class "panel") and, beside it, an item looking for it.
constexpr const char* kClassTree = R"(
group app {
   group hidden_by_stop<widget_class="<stop>"> { };
   group win<widget_class="my panel"> { int x; };
   group lists<ui_global_class=1> { group menu_list<list_class="file_menu"> { group &cmdList[]; }; };
   group inner {
      group item { group &parent; string parent_class = "panel"; int skip_levels = 0; };
      group cmd { string cmd_list_class = "file_menu"; int skip_levels = 0; int set; };
      group own { string cmd_list_class = "x"; int skip_levels = -2; int set;
                  group x_list<list_class="x"> { group &cmdList[]; }; };
   };
};
)";

// The search starts at app.inner and looks through its siblings in app. The class is matched as
// one word of the attribute: "panel" finds win, whose widget_class is "my panel".
TEST_F(DefaultShells, ClassSearchesClimbDescendIntoGlobalGroupsAndStopAtAStopMark) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj, kClassTree, 0), 1);
    // "<stop>" on a sibling before the window hides it.
    EXPECT_TRUE(OMis_null_obj(UIfind_by_class(at("app.inner"), "panel", "widget_class", 0)));
    // A search that finds nothing returns 0.
    EXPECT_EQ(UIset_parent_by_class(at("app.inner.item")), 0);

    // Changes just the attribute of the existing group; with the stop mark gone, the same search
    // gets as far as win.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "app { hidden_by_stop<widget_class=\"other\"> { }; };", 0), 1);
    EXPECT_TRUE(UIfind_by_class(at("app.inner"), "panel", "widget_class", 0) == at("app.win"));
    EXPECT_EQ(UIset_parent_by_class(at("app.inner.item")), 1);
    OMobj_id p = OMnull_obj;
    OMget_obj_ref(at("app.inner.item.parent"), &p, 0);
    EXPECT_TRUE(p == at("app.win"));

    // -1 turns the search off. The parent found above is cleared as well, so that the 0 below
    // cannot come from a link left over from the earlier call.
    OMset_int_val(at("app.inner.item.skip_levels"), -1);
    OMset_obj_ref(at("app.inner.item.parent"), OMnull_obj, 0);
    EXPECT_EQ(UIset_parent_by_class(at("app.inner.item")), 0) << "skip_levels -1";

    // A command joins the list found in a global group; once only.
    EXPECT_EQ(UIadd_to_list(at("app.inner.cmd")), 1);
    // The second call reports success too, so the count of references is what shows that no
    // duplicate was added.
    EXPECT_EQ(UIadd_to_list(at("app.inner.cmd")), 1);
    int n = 0;
    OMget_num_refs(at("app.lists.menu_list.cmdList"), &n);
    EXPECT_EQ(n, 1);
    // skip_levels -2 searches from the object itself.
    EXPECT_EQ(UIadd_to_list(at("app.inner.own")), 1);
    // The list of class "x" lies inside own, where a search through the siblings and ancestors
    // would not look.
    OMget_num_refs(at("app.inner.own.x_list.cmdList"), &n);
    EXPECT_EQ(n, 1);
    // Nothing found: the command is set.
    OMset_str_val(at("app.inner.cmd.cmd_list_class"), "nowhere");
    // Returns 1 although no list was found. The set of cmd had no value before, so the 1 read next
    // comes from this call.
    EXPECT_EQ(UIadd_to_list_inst_set(at("app.inner.cmd"), 0, 0), 1);
    EXPECT_EQ(int_of(at("app.inner.cmd"), "set"), 1);
}

TEST_F(DefaultShells, AnObjectWithoutAParentGetsAShellThatFollowsIt) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group top { group w { group &parent; int x = 5; int width = 100; "
                             "int height = 60; string title = \"Tool\"; int visible = 1; }; };",
                             0),
              1);
    // The shell is made as a child of w named UIshell, and the parent of w, empty until now, is
    // pointed at it.
    EXPECT_EQ(UIdefault_shell_inst(at("top.w"), 0, 0), 1);
    const OMobj_id shell = at("top.w.UIshell");
    ASSERT_FALSE(OMis_null_obj(shell));
    // 100 + 2 * 5 = 110 leaves the x offset of 5 free on both sides; the height is taken over
    // unchanged.
    EXPECT_EQ(int_of(shell, "width"), 110) << "the width plus twice x";
    EXPECT_EQ(int_of(shell, "height"), 60);
    EXPECT_EQ(str_of(shell, "title"), "Tool");
    EXPECT_EQ(int_of(shell, "showStatusBar"), 0);
    // The shell is marked as not to be saved, since it is made for the object at run time and is
    // not part of what the user built.
    EXPECT_EQ(OMget_obj_atts(shell, OM_atts_nosave), 1);
    OMobj_id p = OMnull_obj;
    OMget_obj_ref(at("top.w.parent"), &p, 0);
    EXPECT_TRUE(p == shell);
    // The object's width follows the shell's client width less twice its x.
    OMset_int_val(OMfind_str_subobj(shell, "clientWidth", 0), 300);
    // 300 - 2 * 5 = 290, the reverse of the sum that sized the shell. No update is called here:
    // the link made with the shell carries the change.
    EXPECT_EQ(int_of(at("top.w"), "width"), 290);

    // Below an ancestor that refuses default shells nothing is made.
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group no<ui_default_shell=0> { group w2 { group &parent; }; };", 0),
              1);
    // The attribute sits on the parent group, not on w2 itself, so the check has to look at
    // ancestors.
    UIdefault_shell_inst(at("no.w2"), 0, 0);
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(at("no.w2"), "UIshell", 1)));
}

// Commands join the module list of their parent's parent once; a panel without a parent joins a
// module's stack through the module's option, which then shows and switches it.
TEST_F(DefaultShells, CommandsAndPanelsJoinTheModuleListsOnce) {
    ASSERT_EQ(OMparse_buffer(OMinst_obj,
                             "group App { group Modules { group &cmdList[]; }; group Win { int x; }; }; "
                             "group Obj { group &parent => <-.App.Win; group cmd { int do; }; }; "
                             "group Lost { group &parent; group cmd { int do; }; }; "
                             "group Stack { group Holder { int x; }; }; "
                             "group Mod { group UIoption { string label; string message; int set; }; "
                             "group ModuleStackUI { group &parent => <-.<-.Stack.Holder; }; "
                             "group Modules { group &cmdList[]; }; }; "
                             "group Pan { group &parent; string title = \"Iso\"; "
                             "string message = \"The isosurface\"; int visible; }; "
                             "group Placed { group &parent => <-.App.Win; string title = \"Other\"; "
                             "int visible; };",
                             0),
              1);
    // Collects the references of a list in order, so that both their number and the objects they
    // point at can be compared.
    auto refs = [](OMobj_id list) {
        std::vector<OMobj_id> r;
        OMget_array_refs(list, &r);
        return r;
    };
    // The way goes from Obj through its parent App.Win to that object's own parent App, whose
    // Modules.cmdList receives Obj.cmd. The second call also returns 1 but adds nothing.
    EXPECT_EQ(UIadd_cmd_to_modules(at("Obj")), 1);
    EXPECT_EQ(UIadd_cmd_to_modules(at("Obj")), 1);
    std::vector<OMobj_id> cmds = refs(at("App.Modules.cmdList"));
    ASSERT_EQ(cmds.size(), 1u) << "a command already in the list is not added again";
    EXPECT_TRUE(cmds[0] == at("Obj.cmd"));
    EXPECT_EQ(UIadd_cmd_to_modules(at("Lost")), 0) << "no parent to go by";

    // Returns 1 even though nothing is joined: a panel that already has a place counts as done,
    // not as a failure.
    EXPECT_EQ(UIattach_module_option(at("Placed"), at("Mod")), 1);
    EXPECT_TRUE(refs(at("Mod.Modules.cmdList")).empty()) << "a panel with a parent stays out";

    EXPECT_EQ(UIattach_module_option(at("Pan"), at("Mod")), 1);
    OMobj_id parent = OMnull_obj;
    OMget_obj_ref(at("Pan.parent"), &parent, 0);
    OMobj_id end = parent;
    // Pan.parent leads to the stack's own parent reference, which leads on to Stack.Holder. One
    // step with OMget_obj_ref need not arrive there, so the chain is followed to its end before
    // comparing.
    OMget_obj_val(at("Pan.parent"), &end);
    EXPECT_TRUE(end == at("Stack.Holder")) << "the panel follows the module stack's parent";
    const std::vector<OMobj_id> options = refs(at("Mod.Modules.cmdList"));
    ASSERT_EQ(options.size(), 1u);
    EXPECT_TRUE(options[0] == at("Mod.UIoption"));
    // The option takes its label from the panel's title and its message from the panel's message,
    // so the module list shows the panel's own words.
    EXPECT_EQ(str_of(at("Mod.UIoption"), "label"), "Iso");
    EXPECT_EQ(str_of(at("Mod.UIoption"), "message"), "The isosurface");
    // Only the option is set here; visible had no value, so reading 1 from it shows that the two
    // are linked.
    OMset_int_val(at("Mod.UIoption.set"), 1);
    EXPECT_EQ(int_of(at("Pan"), "visible"), 1) << "the option switches the panel";
}

}  // namespace
