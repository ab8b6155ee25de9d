// The delete dialog: its window lists the object's entries; Delete reports the entries selected
// (in list order), Delete All reports every one after its question, and every closing leaves
// "SelectedItem" empty and "visible" 0. A watcher connected to the object as the network object
// is sees what each action reported when it runs, as the deleting does.
#include "src/ui/ui_delete_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/func_registry.h"
#include "platform/os/dialog_service.h"
#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// What the watcher saw at each run: the entries reported and which action.
struct Seen {
    // Names read from the watcher's own "items", in array order; also empty when that array's size
    // can't be read.
    std::vector<std::string> items;
    // A flag, 1 or 0, not a number of entries: whether "del" counted as changed at that run.
    int deleted = 0;
    int all = 0;
};
// One record for each run of the watcher, oldest first. It is at namespace scope because the
// watcher is a plain function registered by pointer and has no object to keep state in. Its size
// is therefore the number of runs since the last clear.
std::vector<Seen> g_seen;

// Copies a string array out of the object tree. An array whose size can't be read gives the same
// empty result as one with no entries. An element that can't be read becomes "" and keeps its
// place, so positions still match the array's.
std::vector<std::string> strings_of(OMobj_id array) {
    std::vector<std::string> out;
    int n = 0;
    if (OMget_array_size(array, &n) != 1) return out;
    for (int i = 0; i < n; ++i) {
        char* t = nullptr;
        out.emplace_back(OMget_str_array_val(array, i, &t, 0) == 1 && t ? t : "");
        // The text handed back is freed here, after emplace_back has copied it; for an element
        // that gave none, t is still null and free does nothing.
        std::free(t);
    }
    return out;
}

// Runs as the method "upd" of the group "watch". It reads the dialog only through that group's own
// connected members, so it records what a connected object can see at that moment, before any
// later emptying.
int delete_dialog_test_watch(OMobj_id obj, int, int seq) {
    Seen s;
    s.items = strings_of(OMfind_str_subobj(obj, "items", 0));
    OMobj_id d = OMfind_str_subobj(obj, "del", 0), a = OMfind_str_subobj(obj, "all", 0);
    // On the first run everything counts as changed since sequence 0.
    s.deleted = OMchanged(d, seq > 0 ? seq : 1) == 1 ? 1 : 0;
    s.all = OMchanged(a, seq > 0 ? seq : 1) == 1 ? 1 : 0;
    g_seen.push_back(s);
    return 1;
}

// The icon is named after what follows the last underscore, without the " #n" count: "my_beam_inp"
// gives "a.inp" and "x_stl #12" gives "a.stl". With no underscore the whole entry is taken, and
// "odd_#3" has nothing left between underscore and count, giving "a.".
TEST(DeleteDialogModel, IconNamesComeFromTheEntrysSuffix) {
    const struct {
        const char* entry;
        const char* icon;
    } cases[] = {{"result_png #2", "a.png"},   {"pulse_fld", "a.fld"},  {"plain", "a.plain"},
                 {"my_beam_inp", "a.inp"},     {"x_stl #12", "a.stl"},  {"odd_#3", "a."},
                 {"", "a."}};
    for (const auto& c : cases) EXPECT_EQ(KTdeleteDialogIconName(c.entry), c.icon) << c.entry;
}

// The flag picks Japanese. The comparison is byte for byte, so the half-width katakana in the
// expected texts must stay half-width.
TEST(DeleteDialogModel, TextsInEnglishAndJapanese) {
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Title, false), "Delete File Items");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Title, true), "ﾃﾞｰﾀの消去");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Question, false),
                 "Do you want Delete All Items?");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Question, true),
                 "全てのﾃﾞｰﾀを削除しますか？");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::QuestionCaption, true), "ﾃﾞｰﾀ削除の確認");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Close, true), "閉じる");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::DeleteAll, true), "全て削除");
    EXPECT_STREQ(KTdeleteDialogString(KTdeleteDialogText::Delete, true), "削除");
}

class DeleteDialog : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // Has to precede dialog(), whose "watch" group refers to the function by this name.
        ASSERT_EQ(OMadd_named_func(&delete_dialog_test_watch, "delete_dialog_test_watch"), 1);
        g_seen.clear();
    }
    void TearDown() override {
        // The prepared answers are kept outside the fixture, so one left unused by a test could
        // otherwise answer a question in the next.
        kt::os::setDialogTestAnswers({});
        kt::os::setChoiceTestAnswers({});
        DlgTest::TearDown();
    }
    // The dialog object with five entries and the watcher connected to it.
    OMobj_id dialog(const std::string& values = "japanese = 0;") {
        // The values are pasted into the object's body as they are, so an empty string leaves
        // "japanese" at its default.
        const OMobj_id d = make("Keltrova.KTUIdeleteDialog dlg { list = {\"a_fld\", \"b_inp\", "
                                "\"c_png #2\", \"d_stl\", \"e_fld\"}; message = \"Pick\"; " +
                                    values + " };",
                                "dlg");
        // Made after "dlg", to whose members it connects. Only del and all are arguments of upd;
        // items is not, so a change of "SelectedItem" alone, such as the emptying on closing, does
        // not run the watcher.
        make("group watch { string items[] => <-.dlg.SelectedItem; int del => <-.dlg.delete; "
             "int all => <-.dlg.delete_all; omethod upd(.del, .all) = \"delete_dialog_test_watch\"; };",
             "watch");
        // Its connections, made with it, wake it once.
        g_seen.clear();
        return d;
    }
    // Fetches the C++ object behind the dialog from "local_ptr", or null if none is stored. The
    // cast is unchecked, so pass only a KTUIdeleteDialog.
    static CKTdeleteDialog* object_of(OMobj_id d) {
        void* p = nullptr;
        OMget_ptr_val(OMfind_str_subobj(d, "local_ptr", 0), &p, 0);
        return static_cast<CKTdeleteDialog*>(p);
    }
    static std::vector<std::string> shown(QListWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // Rows are positions in the list as it stands now and must exist. They shift after a deletion:
    // once b_inp and d_stl are gone, row 1 is "c_png #2".
    static void select(QListWidget* list, std::vector<int> rows) {
        list->clearSelection();
        for (int r : rows) list->item(r)->setSelected(true);
    }
    // Finds the button by object name, not by label, so it works in both languages. The window
    // must be open, and the pointer is not to be kept past its closing.
    static QPushButton* button(CKTdeleteDialog* d, const char* name) {
        return d->window()->findChild<QPushButton*>(name);
    }
    static std::vector<std::string> selected_item(OMobj_id d) {
        return strings_of(OMfind_str_subobj(d, "SelectedItem", 0));
    }
};

TEST_F(DeleteDialog, TheWindowListsTheEntriesWithTheirTexts) {
    const OMobj_id d = dialog();
    CKTdeleteDialog* dlg = object_of(d);
    ASSERT_NE(dlg, nullptr) << "made by the instance method";
    EXPECT_EQ(dlg->window(), nullptr) << "no window before it is asked for";
    set_int(d, "visible", 1);
    ASSERT_NE(dlg->window(), nullptr);
    EXPECT_EQ(dlg->window()->windowTitle().toStdString(), "Delete File Items");
    EXPECT_FALSE(dlg->window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(dlg->window()->findChild<QLabel*>("message")->text().toStdString(), "Pick");
    EXPECT_EQ(shown(dlg->listView()),
              (std::vector<std::string>{"a_fld", "b_inp", "c_png #2", "d_stl", "e_fld"}));
    // Row 2 is "c_png #2", so this also covers an entry with a count after its suffix.
    EXPECT_FALSE(dlg->listView()->item(2)->icon().isNull());
    EXPECT_EQ(button(dlg, "delete_all")->text().toStdString(), "Delete All");
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(DeleteDialog, JapaneseTextsUnlessJapaneseIsZero) {
    // The empty string sets nothing, which checks that Japanese is the default.
    for (const char* values : {"japanese = 1;", ""}) {
        const OMobj_id d = dialog(values);
        set_int(d, "visible", 1);
        CKTdeleteDialog* dlg = object_of(d);
        ASSERT_NE(dlg->window(), nullptr);
        EXPECT_EQ(dlg->window()->windowTitle().toStdString(), "ﾃﾞｰﾀの消去") << values;
        EXPECT_EQ(button(dlg, "close")->text().toStdString(), "閉じる");
        // Given before the click, since the question is asked and answered within it. No keeps the
        // window open for the Close click below.
        kt::os::setDialogTestAnswers({kt::os::DialogAnswer::No});
        button(dlg, "delete_all")->click();
        std::string asked;
        for (const ErrRecord& r : ERRcapture_peek()) asked += r.text;
        EXPECT_NE(asked.find("全てのﾃﾞｰﾀを削除しますか？"), std::string::npos) << asked;
        button(dlg, "close")->click();
        // Both names are used again in the next pass, so both objects must go; the watcher goes
        // first as it is connected to the dialog.
        OMdestroy_obj(OMfind_str_subobj(OMinst_obj, "watch", 0), 0);
        OMdestroy_obj(d, 0);
    }
}

// Two of five deleted: exactly those two, in list order, and three left in the window; then the
// last three: reported, and the closing empties "SelectedItem" once the deleting has seen it.
TEST_F(DeleteDialog, DeleteReportsTheSelectedEntriesInListOrder) {
    const OMobj_id d = dialog();
    set_int(d, "visible", 1);
    CKTdeleteDialog* dlg = object_of(d);
    // Chosen in reverse, d_stl before b_inp, so a report in order of selection would fail.
    select(dlg->listView(), {3, 1});
    button(dlg, "delete")->click();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].items, (std::vector<std::string>{"b_inp", "d_stl"}));
    EXPECT_EQ(g_seen[0].deleted, 1);
    EXPECT_EQ(g_seen[0].all, 0);
    EXPECT_EQ(shown(dlg->listView()), (std::vector<std::string>{"a_fld", "c_png #2", "e_fld"}));
    EXPECT_EQ(int_of(d, "visible"), 1) << "still open";

    // The Delete key in the list does what the button does.
    select(dlg->listView(), {0, 1, 2});
    QTest::keyClick(dlg->listView(), Qt::Key_Delete);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].items, (std::vector<std::string>{"a_fld", "c_png #2", "e_fld"}));
    EXPECT_EQ(g_seen[1].deleted, 1);
    EXPECT_EQ(dlg->window(), nullptr) << "the window goes with its last entry";
    EXPECT_TRUE(selected_item(d).empty());
    EXPECT_EQ(int_of(d, "visible"), 0);
    EXPECT_EQ(g_seen.size(), 2u) << "the closing wakes no deleting";
    QApplication::processEvents();
}

TEST_F(DeleteDialog, DeleteWithNothingSelectedReportsNothingAndStaysOpen) {
    const OMobj_id d = dialog();
    set_int(d, "visible", 1);
    CKTdeleteDialog* dlg = object_of(d);
    dlg->listView()->clearSelection();
    button(dlg, "delete")->click();
    ASSERT_EQ(g_seen.size(), 1u);
    // The action is still reported, with no entries; the window stays because five entries remain
    // in it.
    EXPECT_TRUE(g_seen[0].items.empty());
    EXPECT_EQ(g_seen[0].deleted, 1);
    EXPECT_NE(dlg->window(), nullptr);
    EXPECT_EQ(int_of(d, "visible"), 1);

    // An empty list: the window closes.
    button(dlg, "close")->click();
    // Emptied while closed, as an opening copies the list.
    OMset_array_size(OMfind_str_subobj(d, "list", 0), 0);
    set_int(d, "visible", 1);
    ASSERT_NE(dlg->window(), nullptr);
    button(dlg, "delete")->click();
    EXPECT_EQ(dlg->window(), nullptr);
    EXPECT_EQ(int_of(d, "visible"), 0);
}

TEST_F(DeleteDialog, DeleteAllAsksFirst) {
    const OMobj_id d = dialog();
    set_int(d, "visible", 1);
    CKTdeleteDialog* dlg = object_of(d);
    kt::os::setDialogTestAnswers({kt::os::DialogAnswer::No});
    button(dlg, "delete_all")->click();
    EXPECT_TRUE(g_seen.empty()) << "No changes nothing";
    EXPECT_EQ(dlg->listView()->count(), 5);

    kt::os::setDialogTestAnswers({kt::os::DialogAnswer::Yes});
    button(dlg, "delete_all")->click();
    ASSERT_EQ(g_seen.size(), 1u);
    // Nothing was selected: Delete All takes the entries from the list itself.
    EXPECT_EQ(g_seen[0].items.size(), 5u);
    EXPECT_EQ(g_seen[0].all, 1);
    EXPECT_EQ(g_seen[0].deleted, 0);
    EXPECT_EQ(dlg->window(), nullptr);
    EXPECT_TRUE(selected_item(d).empty());
    EXPECT_EQ(int_of(d, "visible"), 0);
}

// Each opening copies "list" afresh; Close reports nothing taken away.
TEST_F(DeleteDialog, CloseEndsWithNothingReportedAndTheNextOpeningShowsTheListAgain) {
    const OMobj_id d = dialog();
    set_int(d, "visible", 1);
    CKTdeleteDialog* dlg = object_of(d);
    select(dlg->listView(), {0});
    button(dlg, "delete")->click();
    button(dlg, "close")->click();
    EXPECT_EQ(dlg->window(), nullptr);
    EXPECT_EQ(int_of(d, "visible"), 0);
    EXPECT_TRUE(selected_item(d).empty());
    EXPECT_EQ(g_seen.size(), 1u);
    set_int(d, "visible", 1);
    ASSERT_NE(dlg->window(), nullptr);
    // Five again although a_fld was deleted in the previous window: deleting there leaves the
    // object's "list" alone.
    EXPECT_EQ(dlg->listView()->count(), 5);
    // Escape closes it as Close does.
    QTest::keyClick(dlg->window(), Qt::Key_Escape);
    EXPECT_EQ(dlg->window(), nullptr);
    EXPECT_EQ(int_of(d, "visible"), 0);
}

// Without windows the choice service answers at once; the deleting still sees what was chosen.
TEST_F(DeleteDialog, WithoutWindowsTheChoiceServiceAnswers) {
    UIoffscreenMode = 1;
    const OMobj_id d = dialog();
    std::vector<std::string> offered;
    kt::os::setChoiceHandler([&](const kt::os::ChoiceRequest& r) {
        offered = r.items;
        return -1;
    });
    // The prepared answer wins over the handler's -1. Position 1 is the second entry, b_inp.
    kt::os::setChoiceTestAnswers({1});
    set_int(d, "visible", 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].items, (std::vector<std::string>{"b_inp"}));
    EXPECT_EQ(g_seen[0].deleted, 1);
    EXPECT_TRUE(selected_item(d).empty());
    EXPECT_EQ(int_of(d, "visible"), 0);

    // Delete All, the last item offered, after its question.
    kt::os::setChoiceTestAnswers({5});
    // Entries take positions 0 to 4, so the 5 above is Delete All; this Yes answers the question
    // that follows.
    kt::os::setDialogTestAnswers({kt::os::DialogAnswer::Yes});
    set_int(d, "visible", 1);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].all, 1);
    EXPECT_EQ(g_seen[1].items.size(), 5u);

    // Cancelled: nothing.
    set_int(d, "visible", 1);
    // With the prepared answers used up, the handler was asked: it noted the items and cancelled
    // with -1.
    EXPECT_EQ(offered, (std::vector<std::string>{"a_fld", "b_inp", "c_png #2", "d_stl", "e_fld",
                                                 "Delete All"}));
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(int_of(d, "visible"), 0);
    // The handler refers to the local "offered", so it must be removed before that goes out of
    // scope.
    kt::os::setChoiceHandler({});
}

// The group has no "local_ptr", so the methods find no C++ object and must return 0 instead of
// using a null pointer.
TEST_F(DeleteDialog, MethodsWithoutLocalPtrAnswerZero) {
    const OMobj_id bare = make("group bare { int visible = 1; };", "bare");
    EXPECT_EQ(KTUIdeleteDialogInstance(bare, 8, 0), 0);
    EXPECT_EQ(KTUIdeleteDialogUpdate(bare, 2, 0), 0);
    EXPECT_EQ(KTUIdeleteDialogDestroy(bare, 0, 0), 0);
}

}  // namespace
