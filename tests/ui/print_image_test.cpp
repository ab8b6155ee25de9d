// The print dialog of the print service: a PDF file holds the page, the dialog cancelled prints
// nothing, and an image without pixels is told.
#include "src/ui/ui_print_image.h"

#include <QDialog>
#include <QPrintDialog>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "src/ui/ui_dialog_box.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_support.h"

namespace {

class PrintImage : public ::testing::Test {
  protected:
    void SetUp() override {
        kt_ui_test::app();
        // Four bytes for each of 3 x 2 pixels, 24 in all. The request keeps a bare pointer into
        // this vector, so it must not be resized after SetUp.
        pixels.assign(static_cast<size_t>(4 * 3 * 2), 200);
        request.caption = "view";
        request.width = 3;
        request.height = 2;
        request.argb = pixels.data();
    }
    // The runners capture locals of the test by reference, so they must not stay installed once
    // the test body has ended.
    void TearDown() override { UIset_dialog_runner({}); }
    std::vector<unsigned char> pixels;
    kt::os::PrintImageRequest request;
    kt_test::TempDir dir;
};

TEST_F(PrintImage, APdfFileHoldsThePage) {
    request.outputFile = dir / "page.pdf";
    int dialogs = 0;
    // Counts the call and answers Cancel, so a dialog opened by mistake would show in the count
    // and also stop the print.
    UIset_dialog_runner([&](QDialog&) { return ++dialogs, QDialog::Rejected; });
    EXPECT_EQ(UIprintImage(request), 1);
    EXPECT_EQ(dialogs, 0);  // a file is printed without asking
    // rfind with start 0 can match at the beginning alone, which makes this a prefix test.
    EXPECT_EQ(kt_test::readFile(request.outputFile).rfind("%PDF", 0), 0u);
}

TEST_F(PrintImage, TheDialogCancelledPrintsNothing) {
    bool was_print_dialog = false;
    UIset_dialog_runner([&](QDialog& d) {
        was_print_dialog = qobject_cast<QPrintDialog*>(&d) != nullptr;
        return QDialog::Rejected;
    });
    EXPECT_EQ(UIprintImage(request), 0);
    EXPECT_TRUE(was_print_dialog);
}

TEST_F(PrintImage, AnImageWithoutPixelsIsTold) {
    kt_test::Capture cap;
    request.argb = nullptr;
    request.outputFile = dir / "none.pdf";
    EXPECT_EQ(UIprintImage(request), 0);
    EXPECT_NE(cap.text().find("no pixels"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(request.outputFile));
}

}  // namespace
