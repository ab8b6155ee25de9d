// The print dialog: the default printer taken when the object is made, the orientation preset,
// the choice written back on OK, nothing but "cancel" on Cancel, and the busy marker.
#include "src/ui/ui_print_dialog.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/dlg_test_support.h"

namespace {

using dlg_test::DlgTest;

// Drives the object-bound print dialog without a user. A test makes a UIprintDialog object,
// installs an answer with answer_with and sets "visible" to 1; the dialog and its answer then run
// inside that set_int call. The answer notes what the QPrintDialog was opened with, changes its
// printer or not, and closes it, after which the test reads the object's values back. The answer
// therefore has to be installed before "visible" is set, and the noted preset means something only
// once a dialog has run.
class PrintDialog : public DlgTest {
  protected:
    // Answers with the given choice (OK) or cancels (nullopt), recording the preset.
    struct Choice {
        QPageLayout::Orientation orientation;
        QPrinter::ColorMode colour;
        QPageSize::PageSizeId size;
    };
    // The lambda runs later, when the dialog opens, so it holds its own copy of the choice. The
    // fixture members are reached through this, so open_again counts as it stands at the opening,
    // not as it stood here.
    void answer_with(std::optional<Choice> choice) {
        answer([this, choice](QDialog& d) {
            auto* pd = qobject_cast<QPrintDialog*>(&d);
            EXPECT_NE(pd, nullptr);
            // The lambda returns an int, so a fatal ASSERT cannot be used in it; this check keeps
            // the lines below off a null pointer. 0 equals QDialog::Rejected.
            if (!pd) return 0;
            // Must come before the choice is applied, since setPageOrientation below changes this
            // same printer.
            preset = pd->printer()->pageLayout().orientation();
            EXPECT_FALSE(pd->testOption(QAbstractPrintDialog::PrintToFile));
            EXPECT_FALSE(pd->testOption(QAbstractPrintDialog::PrintPageRange));
            EXPECT_FALSE(pd->testOption(QAbstractPrintDialog::PrintSelection));
            // Calls the update again from within the running dialog, the one moment at which the
            // object is busy; 0 is the refusal.
            if (open_again) {
                EXPECT_EQ(UIprintDialogUpdate(*open_again, 0, 0), 0) << "busy";
            }
            if (!choice) {
                // done() stores the code that result() then hands back, so the runner sees the
                // same value the dialog holds.
                d.done(QDialog::Rejected);
                return d.result();
            }
            pd->printer()->setPageOrientation(choice->orientation);
            pd->printer()->setColorMode(choice->colour);
            pd->printer()->setPageSize(QPageSize(choice->size));
            d.done(QDialog::Accepted);
            return d.result();
        });
    }
    QPageLayout::Orientation preset = QPageLayout::Portrait;
    std::optional<OMobj_id> open_again;
};

// The object text asks for visible = 1, yet no dialog runs and the value reads 0 afterwards:
// making the object does not open it, but the printer and its names are there already.
TEST_F(PrintDialog, ANewObjectHoldsTheDefaultPrinter) {
    const OMobj_id obj = make("UI.UIprintDialog pd0 { visible = 1; };", "pd0");
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
    QPrinter* printer = UIprintDialogPrinter(obj);
    ASSERT_NE(printer, nullptr);
    const UIprinterNames* names = UIprintDialogNames(obj);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->device, printer->printerName().toStdString());
    EXPECT_EQ(dialogs_run, 0);
}

TEST_F(PrintDialog, TheOrientationPresetsTheDialogAndOkWritesTheChoice) {
    struct Case {
        const char* values;
        // Empty when the object text gives no orientation; the dialog is then expected to show the
        // printer's own.
        std::optional<QPageLayout::Orientation> preset;
        Choice choice;
        // The object's numbers run against Qt's for the orientation: here 0 is landscape and 1 is
        // portrait, while QPageLayout::Portrait is 0. In the first case the object presets
        // landscape with 0, the user picks portrait, and 1 is written back.
        int colors, orientation, size;
    } const cases[] = {
        {"orientation = 0;",
         QPageLayout::Landscape,
         {QPageLayout::Portrait, QPrinter::GrayScale, QPageSize::A4},
         0,
         1,
         9},
        {"orientation = 1;",
         QPageLayout::Portrait,
         {QPageLayout::Landscape, QPrinter::Color, QPageSize::Letter},
         1,
         0,
         1},
        {"", std::nullopt, {QPageLayout::Landscape, QPrinter::Color, QPageSize::A3}, 1, 0, 8},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "pdo" + std::to_string(i++);
        const OMobj_id obj =
            make("UI.UIprintDialog " + name + " { " + c.values + " };", name.c_str());
        QPrinter* before = UIprintDialogPrinter(obj);
        // Read before the dialog opens, because OK puts another printer in place. Afterwards
        // "before" serves as an address to compare and is not followed.
        const QPageLayout::Orientation own = before->pageLayout().orientation();
        answer_with(c.choice);
        set_int(obj, "visible", 1);
        EXPECT_EQ(preset, c.preset.value_or(own));
        EXPECT_EQ(int_of(obj, "colors"), c.colors);
        EXPECT_EQ(int_of(obj, "orientation"), c.orientation);
        EXPECT_EQ(int_of(obj, "size"), c.size);
        EXPECT_EQ(int_of(obj, "ok"), 1);
        EXPECT_EQ(int_of(obj, "visible"), 0);
        EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
        QPrinter* after = UIprintDialogPrinter(obj);
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before) << "the chosen printer replaces the default";
        EXPECT_EQ(after->pageLayout().orientation(), c.choice.orientation);
        EXPECT_NE(UIprintDialogNames(obj), nullptr);
    }
}

// The numbers 7 and 70 occur in none of the OK cases, so a stray write of a real choice would
// show. The two block pointers must stay the same as well, not merely equal in content.
TEST_F(PrintDialog, CancelKeepsEverythingButCancelAndVisible) {
    const OMobj_id obj =
        make("UI.UIprintDialog pdc { orientation = 0; colors = 7; size = 70; };", "pdc");
    void* mode = ptr_of(obj, "devMode");
    void* names = ptr_of(obj, "devNames");
    answer_with(std::nullopt);
    set_int(obj, "visible", 1);
    EXPECT_EQ(int_of(obj, "cancel"), 1);
    // The object text gives "ok" no value, and -12345 is what int_of reports for it, so Cancel has
    // not written even a 0.
    EXPECT_EQ(int_of(obj, "ok"), -12345);
    EXPECT_EQ(int_of(obj, "visible"), 0);
    EXPECT_EQ(int_of(obj, "orientation"), 0);
    EXPECT_EQ(int_of(obj, "colors"), 7);
    EXPECT_EQ(int_of(obj, "size"), 70);
    EXPECT_EQ(ptr_of(obj, "devMode"), mode);
    EXPECT_EQ(ptr_of(obj, "devNames"), names);
    EXPECT_EQ(ptr_of(obj, "handle.window"), nullptr);
}

TEST_F(PrintDialog, ASecondOpeningWhileOneRunsIsRefusedAndOffScreenNothingOpens) {
    const OMobj_id obj = make("UI.UIprintDialog pdb { };", "pdb");
    open_again = obj;
    answer_with(std::nullopt);
    set_int(obj, "visible", 1);
    // Still one run, although the answer tried a second opening from inside the first.
    EXPECT_EQ(dialogs_run, 1);
    open_again.reset();
    UIoffscreenMode = 1;
    set_int(obj, "visible", 1);
    EXPECT_EQ(UIprintDialogUpdate(obj, 0, 0), 0);
    EXPECT_EQ(UIprintDialogInstance(obj, 0, 0), 0);
    EXPECT_EQ(dialogs_run, 1);
    EXPECT_EQ(UIprintDialogDestroy(obj, 0, 0), 1) << "the blocks are released off screen too";
    EXPECT_EQ(UIprintDialogPrinter(obj), nullptr);
}

}  // namespace
