// Labels: size from their text, alignment, pictures in place of the text, the grey text of a
// disabled label, the status text, and no window off screen.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "src/ui/ui_label.h"
#include "src/ui/ui_scale_format.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

class Labels : public ctl_a_test::ControlTest {};

TEST_F(Labels, MadeAtItsPlaceWithTheDefaultSizeOfItsText) {
    const OMobj_id obj = control_object("UI.UIlabel", "lab", "x = 12; y = 30; label = \"Level\";");
    auto* label = window_of<UIlabel>(obj);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->widget(), nullptr);
    // The expected size is computed with the same function, object and text, because fixed pixel
    // numbers would depend on the font in use.
    int w = 0, h = 0;
    UIcomputeDefaultSize(obj, 5, "Level", &w, &h);
    EXPECT_EQ(label->widget()->geometry(), QRect(12, 30, w, h));
    EXPECT_EQ(label->labelText, "Level");
    // The parent is the host's child area, not the host's own widget, so (12, 30) above is counted
    // from the corner of that area.
    EXPECT_EQ(label->widget()->parentWidget(), UIgetCxxHandle(host_)->childArea());
    EXPECT_TRUE(label->widget()->isVisible());
    // Without a text of its own a label says "Label".
    const OMobj_id plain = control_object("UI.UIlabel", "plain", "y = 80;");
    EXPECT_EQ(window_of<UIlabel>(plain)->labelText, "Label");
}

TEST_F(Labels, AlignmentOneAndTwoStayEveryOtherValueIsLeft) {
    // The empty entry shows the default, 1. Out of range values are not clamped to the nearest
    // one: 7 becomes 0, not 2.
    struct Case {
        const char* values;
        int alignment;
    } const cases[] = {
        {"", 1}, {"alignment = 0;", 0}, {"alignment = 1;", 1},
        {"alignment = 2;", 2}, {"alignment = 7;", 0}, {"alignment = -1;", 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // Each case makes an object of its own, a0 to a5, so no case starts from the alignment
        // another one set.
        const std::string name = "a" + std::to_string(i++);
        const OMobj_id obj = control_object("UI.UIlabel", name, std::string("y = 0; ") + c.values);
        ASSERT_NE(window_of<UIlabel>(obj), nullptr);
        EXPECT_EQ(window_of<UIlabel>(obj)->alignment, c.alignment);
    }
}

TEST_F(Labels, NewTextResizesNewAlignmentOnlyRepaints) {
    const OMobj_id obj = control_object("UI.UIlabel", "lab", "y = 0; label = \"a\";");
    auto* label = window_of<UIlabel>(obj);
    const QSize before = label->widget()->size();
    apply("lab.label = \"a much longer text than before\";");
    int w = 0, h = 0;
    UIcomputeDefaultSize(obj, 5, "a much longer text than before", &w, &h);
    EXPECT_EQ(label->labelText, "a much longer text than before");
    EXPECT_EQ(label->widget()->size(), QSize(w, h));
    // Without this the size checks would also pass if the default size did not depend on the text
    // at all.
    EXPECT_GT(w, before.width());
    apply("lab.alignment = 2;");
    EXPECT_EQ(label->alignment, 2);
    EXPECT_EQ(label->widget()->size(), QSize(w, h));
}

TEST_F(Labels, PictureIsDrawnCentredInPlaceOfTheText) {
    // Pure blue occurs nowhere else in this label, so counting blue pixels measures the picture.
    const std::string file = ppm_file(6, 4, 0, 0, 255);
    const OMobj_id obj = control_object(
        "UI.UIlabel", "lab",
        "y = 0; width = 40; height = 20; alignment = 0; label = \"text\"; labelPixmap { filename = \"" +
            file + "\"; };");
    auto* label = window_of<UIlabel>(obj);
    ASSERT_FALSE(label->labelBitmap.isNull());
    // grab() renders the widget into a pixmap, which runs its paint code without reading the
    // screen.
    const QImage im = label->widget()->grab().toImage();
    // 6 x 4 blue pixels at (17, 8) in a 40 x 20 window, whatever the alignment.
    EXPECT_EQ(count_colour(im, qRgb(0, 0, 255)), 24);
    // The place is (40 - 6) / 2 = 17 and (20 - 4) / 2 = 8, so the last pixel is at 17 + 5 = 22 and
    // 8 + 3 = 11. The mask drops the alpha byte before comparing. Alignment is 0 here, so a
    // picture that followed it would not start at 17.
    EXPECT_EQ(im.pixel(17, 8) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(im.pixel(22, 11) & 0xffffff, 0x0000ffu);
    EXPECT_NE(im.pixel(16, 8) & 0xffffff, 0x0000ffu);
    // No text is drawn beside it: black pixels would be the text.
    EXPECT_EQ(count_colour(im, qRgb(0, 0, 0)), 0);

    // A cleared file name drops the picture and the text shows again.
    apply("lab.labelPixmap.filename = \"\";");
    EXPECT_TRUE(label->labelBitmap.isNull());
    // The first image is a snapshot taken before the change, so the label has to be grabbed again.
    const QImage text = label->widget()->grab().toImage();
    EXPECT_EQ(count_colour(text, qRgb(0, 0, 255)), 0);
    EXPECT_GT(count_colour(text, qRgb(0, 0, 0)), 0);
}

TEST_F(Labels, UnloadablePictureIsReportedOnceAndTheTextShows) {
    // Capturing is stopped and started again right before the label is made, because the number of
    // errors is compared exactly below.
    ERRcapture_stop();
    ERRcapture_start();
    const OMobj_id obj = control_object(
        "UI.UIlabel", "lab", "y = 0; labelPixmap { filename = \"/nonexistent/pic.ppm\"; };");
    auto* label = window_of<UIlabel>(obj);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->labelBitmap.isNull());
    const auto errs = ERRcapture_peek();
    // This has to be an ASSERT: the lines after it read errs[0], which does not exist in an empty
    // list.
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].routine, "UIlabel::LoadLabelPixmap");
    EXPECT_NE(errs[0].text.find("Couldn't load file /nonexistent/pic.ppm"), std::string::npos);
}

TEST_F(Labels, DisabledLabelDrawsGreyText) {
    const OMobj_id obj =
        control_object("UI.UIlabel", "lab", "y = 0; width = 80; height = 24; label = \"MMMM\";");
    auto* label = window_of<UIlabel>(obj);
    QImage im = label->widget()->grab().toImage();
    // Both colours are counted while the label is still enabled. Blended glyph edges can happen to
    // be exactly this grey already, so the disabled label must show at least the sum: with 100
    // black and 3 grey pixels before, 103 grey ones after.
    const int black = count_colour(im, qRgb(0, 0, 0));
    const int grey = count_colour(im, qRgb(0x80, 0x80, 0x80));
    EXPECT_GT(black, 0);
    apply("lab.active = 0;");
    EXPECT_FALSE(label->widget()->isEnabled());
    im = label->widget()->grab().toImage();
    EXPECT_EQ(count_colour(im, qRgb(0, 0, 0)), 0);
    // The strokes that were black are grey now (the edges of the glyphs blend either way).
    EXPECT_GE(count_colour(im, qRgb(0x80, 0x80, 0x80)), grey + black);
}

TEST_F(Labels, ForegroundAndBackgroundColoursOfTheObject) {
    const OMobj_id obj = control_object(
        "UI.UIlabel", "lab",
        "y = 0; width = 80; height = 24; label = \"MMMM\"; color { foregroundColor = \"#ff0000\"; "
        "backgroundColor = \"#00ff00\"; };");
    const QImage im = window_of<UIlabel>(obj)->widget()->grab().toImage();
    // The check asks just for some pixels of each pure colour, since the glyph edges blend the two
    // and the exact numbers depend on the font.
    EXPECT_GT(count_colour(im, qRgb(255, 0, 0)), 0);
    EXPECT_GT(count_colour(im, qRgb(0, 255, 0)), 0);
}

TEST_F(Labels, MessageBecomesTheStatusText) {
    const OMobj_id obj = control_object("UI.UIlabel", "lab", "y = 0; message = \"first\";");
    auto* label = window_of<UIlabel>(obj);
    EXPECT_EQ(label->statusText, "first");
    apply("lab.message = \"second\";");
    EXPECT_EQ(label->statusText, "second");
}

TEST_F(Labels, NoWindowOffScreen) {
    // The mode is set before the object is made, so that the making itself runs off screen.
    UIoffscreenMode = 1;
    const OMobj_id obj = control_object("UI.UIlabel", "lab", "y = 0;");
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    // The update routine is called directly on an object that has no window behind it, and has to
    // cope with that and return 0.
    EXPECT_EQ(UIlabelUpdate(obj, 8, 0), 0);
}

}  // namespace
