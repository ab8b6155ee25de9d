// Push buttons bound to objects: a click, Enter and the space bar; the state mode of the click's
// write; Tab and inactive buttons in the container's focus round; the tip rules; a label change
// resizing the button; pictures loaded, swapped, refused and given up; an owner colour drawn.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/err_capture.h"
#include "platform/start/start.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_button.h"
#include "src/ui/ui_button_ve.h"
#include "src/ui/ui_scale_format.h"
#include "tests/ui/dial_button_test_support.h"

namespace {

namespace fs = std::filesystem;

// Exercises push buttons through the objects they are bound to: a test parses a button into the
// host, fetches the C++ button behind it, then either sends key and mouse events and reads the
// object, or writes the object and looks at the button. Events are processed after the lookup and
// after string writes, so that pending updates are done before anything is checked. Pictures are
// made on the spot in a directory of the test's own, which goes away with the test.
class PushButton : public dial_button_test::DialButtonTest {
  protected:
    void SetUp() override {
        DialButtonTest::SetUp();
        // The process id and the test name keep tests that run side by side from sharing or
        // deleting one another's pictures.
        dir_ = fs::temp_directory_path() /
               ("kt_push_button_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The journal settings are global and would otherwise carry over into the next test, where
        // they change the mode of a click's write.
        OMset_journal_style(0);
        OMset_journal_control(0);
        DialButtonTest::TearDown();
        // With an error code remove_all reports instead of throwing, so a leftover file cannot
        // fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A picture file of w x h in one colour.
    std::string picture(const char* name, int w, int h, QColor colour) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const std::string path = (dir_ / name).string();
        // PPM keeps the RGB values exactly, which lets the tests below compare single pixels for
        // equality.
        EXPECT_TRUE(img.save(QString::fromStdString(path), "PPM"));
        return path;
    }
    // May return null after noting a failure, since a function with a result cannot use ASSERT;
    // callers test the pointer before using it.
    UIbutton* button_of(OMobj_id obj) {
        auto* b = dynamic_cast<UIbutton*>(UIgetCxxHandle(obj));
        EXPECT_NE(b, nullptr);
        if (b) {
            EXPECT_NE(b->button.data(), nullptr);
            QApplication::processEvents();
        }
        return b;
    }
    static void set_str(OMobj_id obj, const char* path, const std::string& v) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on with the old
        // value.
        ASSERT_EQ(OMset_str_val(OMfind_str_subobj(obj, path, 0), v.c_str()), 1) << path;
        QApplication::processEvents();
    }

    fs::path dir_;
};

TEST_F(PushButton, AClickOrEnterWritesDoButTheSpaceBarDoesNot) {
    host();
    const OMobj_id obj = make("UIbutton b { parent => <-.host; y = 0; label = \"Go\"; do = 0; };", "b");
    UIbutton* b = button_of(obj);
    ASSERT_NE(b, nullptr);
    int width = 0, height = 0;
    // The expected size is worked out by the same function for the same text, so the test does not
    // depend on the font of the machine.
    UIcomputeDefaultSize(obj, 1, "Go", &width, &height);
    EXPECT_EQ(b->widget()->size(), QSize(width, height));
    EXPECT_EQ(b->button->geometry(), b->widget()->rect());
    EXPECT_EQ(b->button->text(), QString("Go"));
    QTest::mouseClick(b->button, Qt::LeftButton);
    EXPECT_EQ(int_of(obj, "do"), 1);
    // Put back to 0, or the next check could not tell a new write from the one the mouse click
    // made.
    set_int(obj, "do", 0);
    // Neither the space bar nor an ordinary letter may write "do"; Return, sent next, shows that
    // the button was still listening to keys.
    QTest::keyClick(b->button, Qt::Key_Space);
    QTest::keyClick(b->button, Qt::Key_A);
    EXPECT_EQ(int_of(obj, "do"), 0);
    QTest::keyClick(b->button, Qt::Key_Return);
    EXPECT_EQ(int_of(obj, "do"), 1);
    // Enter leaves the inner button pushed in.
    EXPECT_TRUE(b->button->isDown());
}

// The expected mode is 1 as soon as the style or the control is above zero, and 4 otherwise. The
// row with style -1 and control 0 expects 4, so a plain test for non-zero would fail here.
TEST_F(PushButton, TheClickIsAUserActionOnlyWhileAJournalRuns) {
    struct Case {
        int style, control, mode;
    } const cases[] = {{0, 0, 4}, {1, 0, 1}, {0, 2, 1}, {3, 3, 1}, {-1, 0, 4}};
    for (const Case& c : cases) {
        OMset_journal_style(c.style);
        OMset_journal_control(c.control);
        EXPECT_EQ(UIbuttonPressMode(), c.mode) << c.style << " " << c.control;
    }
}

TEST_F(PushButton, TabMovesOnAndAnInactiveButtonPassesTheFocus) {
    const OMobj_id h = host();
    const OMobj_id a = make("UIbutton a { parent => <-.host; y = 0; label = \"A\"; };", "a");
    const OMobj_id off =
        make("UIbutton off { parent => <-.host; y = 30; label = \"Off\"; active = 0; };", "off");
    // Stands after the inactive button in the host and records the messages it gets, so it shows
    // where the focus request ends up.
    views_test::FocusControl* next = control(h, "next");
    UIbutton* ba = button_of(a);
    UIbutton* boff = button_of(off);
    ASSERT_NE(ba, nullptr);
    ASSERT_NE(boff, nullptr);
    EXPECT_FALSE(boff->button->isEnabled());
    // Tab on the first button: the inactive one is skipped, the control after it asked.
    QTest::keyClick(ba->button, Qt::Key_Tab);
    ASSERT_EQ(next->received.size(), 1u);
    EXPECT_EQ(next->received[0], UI_MSG_TAKE_FOCUS);
    // Asks the inactive button directly. It answers 1 although it cannot take the focus, because
    // it hands the request on; that is the second message the control receives.
    EXPECT_EQ(UIsend(boff, UI_MSG_TAKE_FOCUS, 0, nullptr), 1);
    EXPECT_EQ(next->received.size(), 2u);
}

// The table has two rules. A button with a picture shows its tip unless enable is 2, even when
// enable is 0 or unset; a button with text shows it for enable 1 alone. So enable 0 gives a tip in
// the second row and none in the sixth.
TEST_F(PushButton, TipsFollowEnableAndTheButtonsForm) {
    host();
    const std::string pic = picture("tip.ppm", 8, 8, QColor(0, 0, 255));
    struct Case {
        bool picture;
        const char* enable;  // "" unset
        bool shown;
    } const cases[] = {
        {true, "", true},  {true, "0", true},  {true, "1", true},  {true, "2", false},
        {false, "", false}, {false, "0", false}, {false, "1", true}, {false, "2", false},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "t" + std::to_string(i++);
        std::string text = "UIbutton " + name + " { parent => <-.host; y = 0; label = \"L\"; ";
        if (c.picture) text += "labelPixmap { filename = \"" + pic + "\"; }; ";
        text += "toolTip { message = \"Tip\"; ";
        // An empty string leaves "enable" out of the object text altogether, which is a different
        // case from writing 0.
        if (*c.enable) text += std::string("enable = ") + c.enable + "; ";
        text += "}; };";
        UIbutton* b = button_of(make(text, name.c_str()));
        ASSERT_NE(b, nullptr);
        std::string tip;
        EXPECT_EQ(b->toolTipText(&tip), c.shown) << name << " enable " << c.enable;
        if (c.shown) {
            EXPECT_EQ(tip, "Tip");
        }
    }
    // A message of 120 characters comes back cut to its first 80.
    const std::string long_tip(120, 'x');
    UIbutton* b = button_of(make("UIbutton lt { parent => <-.host; y = 0; toolTip { enable = 1; "
                                 "message = \"" + long_tip + "\"; }; };",
                                 "lt"));
    ASSERT_NE(b, nullptr);
    std::string tip;
    ASSERT_TRUE(b->toolTipText(&tip));
    EXPECT_EQ(tip, std::string(80, 'x'));
}

TEST_F(PushButton, ANewLabelResizesTheButtonToItsDefaultSize) {
    host();
    const OMobj_id obj = make("UIbutton b { parent => <-.host; y = 0; label = \"A\"; };", "b");
    UIbutton* b = button_of(obj);
    ASSERT_NE(b, nullptr);
    // Moves the button well away from its default size first, so the size found later can only
    // come from the label change.
    b->widget()->resize(300, 80);
    const std::string text = "A much longer label";
    set_str(obj, "label", text);
    int width = 0, height = 0;
    UIcomputeDefaultSize(obj, 1, text.c_str(), &width, &height);
    // The width follows the text and is computed, while the height is held to the fixed number 24.
    // Both must replace the 300 x 80 set above.
    EXPECT_EQ(b->widget()->size(), QSize(width, 24));
    EXPECT_EQ(b->button->text(), QString::fromStdString(text));
    EXPECT_EQ(b->button->geometry(), b->widget()->rect());
}

TEST_F(PushButton, PicturesAreSwappedRefusedAndGivenUp) {
    host();
    // The three pictures differ in size as well as colour, so a size alone tells which one the
    // button holds: 8 x 6, 10 x 4 or the armed 5 x 5.
    const std::string a = picture("a.ppm", 8, 6, QColor(0, 0, 255));
    const std::string c = picture("c.ppm", 10, 4, QColor(0, 255, 0));
    const std::string armed = picture("armed.ppm", 5, 5, QColor(255, 0, 0));
    const OMobj_id obj = make("UIbutton b { parent => <-.host; y = 0; label = \"Text\"; "
                              "labelPixmap { filename = \"" + a + "\"; }; "
                              "armedPixmap { filename = \"" + armed + "\"; }; };",
                              "b");
    UIbutton* b = button_of(obj);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->button->buttonStyle() & UI_BS_BITMAP);
    EXPECT_TRUE(b->button->text().isEmpty());
    EXPECT_EQ(b->button->image().size(), QSize(8, 6));
    EXPECT_EQ(b->button->hoverImage.size(), QSize(5, 5));
    // Another picture: only the image changes.
    set_str(obj, "labelPixmap.filename", c);
    EXPECT_EQ(b->button->image().size(), QSize(10, 4));
    EXPECT_TRUE(b->button->buttonStyle() & UI_BS_BITMAP);
    // A file that does not load is reported once and the button shows its label.
    ERRcapture_stop();
    // Starting the capture afresh makes the count of one below belong to the missing file and not
    // to anything said during the set-up.
    ERRcapture_start();
    const std::string missing = (dir_ / "missing.ppm").string();
    set_str(obj, "labelPixmap.filename", missing);
    // Peeking leaves the reports in place, which is why the last check of this test still finds
    // exactly this one.
    const auto reports = ERRcapture_peek();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].routine, "UIbutton::LoadLabelPixmap");
    EXPECT_NE(reports[0].text.find(missing), std::string::npos);
    EXPECT_FALSE(b->button->buttonStyle() & UI_BS_BITMAP);
    EXPECT_EQ(b->button->text(), QString("Text"));
    EXPECT_TRUE(b->button->image().isNull());
    // A text button never shows the armed picture.
    EXPECT_TRUE(b->button->hoverImage.isNull());
    // Back to a picture, then no file name at all: the text again, with nothing reported.
    set_str(obj, "labelPixmap.filename", a);
    EXPECT_EQ(b->button->image().size(), QSize(8, 6));
    // The armed picture was dropped while the button showed text. It returns with the label
    // picture, although its own file name was not written again.
    EXPECT_EQ(b->button->hoverImage.size(), QSize(5, 5));
    set_str(obj, "labelPixmap.filename", "");
    EXPECT_EQ(b->button->text(), QString("Text"));
    EXPECT_EQ(ERRcapture_peek().size(), 1u);
}

TEST_F(PushButton, ABackgroundColourGivesAPlainFaceOfThatColour) {
    host();
    const OMobj_id obj = make("UIbutton b { parent => <-.host; y = 0; width = 60; height = 30; "
                              "label = \"C\"; color { backgroundColor = \"#2050a0\"; }; };",
                              "b");
    UIbutton* b = button_of(obj);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->button->hasFaceColor, 1);
    const QImage img = b->button->grab().toImage();
    // The point lies inside the 60 x 30 face, away from the border and from the single letter, so
    // it shows the bare background colour.
    EXPECT_EQ(img.pixel(8, 8), qRgb(0x20, 0x50, 0xa0));
}

TEST_F(PushButton, ABackgroundPictureIsTiledOverTheFace) {
    host();
    const OMobj_id obj = make(
        "UIbutton b { parent => <-.host; y = 0; width = 60; height = 30; label = \"P\"; };", "b");
    UIbutton* b = button_of(obj);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->button->hasFaceBitmap, 0);
    set_str(obj, "pixmap.filename", picture("face.ppm", 6, 6, QColor(0, 128, 0)));
    EXPECT_EQ(b->button->hasFaceBitmap, 1);
    // The picture is 6 x 6, so with tiles laid from the corner the point (8, 8) falls in the
    // second tile both ways. A picture drawn just once at the corner would end at 5 and fail here.
    EXPECT_EQ(b->button->grab().toImage().pixel(8, 8), qRgb(0, 128, 0));
    set_str(obj, "pixmap.filename", "");
    EXPECT_EQ(b->button->hasFaceBitmap, 0);
}

// The object itself is still made; it merely has no C++ button behind it.
TEST_F(PushButton, OffScreenMakesNoWindow) {
    UIoffscreenMode = 1;
    const OMobj_id obj = make("UIbutton b { label = \"Go\"; };", "b");
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
}

}  // namespace
