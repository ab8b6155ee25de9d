// Screen copies: the band's rectangle and what its inside copies, drags in every direction and
// along one axis, a click without a drag, a view's area with a window over it, and the packed
// bitmap the clipboard gets.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "src/ui/kt_rend_view.h"
#include "src/ui/ui_label.h"
#include "src/ui/ui_screen_clip.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

class ScreenClip : public ctl_a_test::ControlTest {
  protected:
    void SetUp() override {
        ctl_a_test::ControlTest::SetUp();
        top_ = UIgetCxxHandle(host_)->widget();
        top_->move(0, 0);
        top_->show();
        // On a display the screen shows a window only once it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(top_));
        // A blue patch at (150, 120), 50 x 30, on the host's face.
        make("UI.UIlabel patch { parent => <-.host; x = 150; y = 120; width = 50; height = 30; "
             "label = \"\"; color { backgroundColor = \"#0000ff\"; }; };",
             "patch");
        settle(top_);
        origin_ = top_->mapToGlobal(QPoint(0, 0));
    }
    // What a window draws reaches the screen now.
    static void settle(QWidget* w) {
        QApplication::processEvents();
        w->repaint();
        QGuiApplication::sync();
        QApplication::processEvents();
    }
    QPoint at(int x, int y) const { return origin_ + QPoint(x, y); }
    // A whole gesture: Alt-press at `from`, moves through `path`, release.
    void drag(CSeClip& clip, QPoint from, std::initializer_list<QPoint> path) {
        KTselectionState st;
        st.active = 1;
        clip.setDesktopBounds();
        clip.beginSelectionAt(st, from);
        st.started = 1;
        for (QPoint p : path) clip.trackSelectionAt(st, p);
        clip.endSelection(st);
        EXPECT_EQ(st.active, 0);
        EXPECT_EQ(st.started, 0);
        EXPECT_TRUE(clip.selectionEmpty());
    }
    static QImage clipboard_image() {
        const QMimeData* d = QGuiApplication::clipboard()->mimeData();
        return d && d->hasImage() ? qvariant_cast<QImage>(d->imageData()) : QImage();
    }
    QWidget* top_ = nullptr;
    QPoint origin_;
};

TEST_F(ScreenClip, BandCopiesItsInsideWithoutItsLines) {
    CSeClip clip(top_);
    drag(clip, at(100, 100), {at(200, 150), at(300, 200)});
    const QImage im = clipboard_image();
    ASSERT_FALSE(im.isNull());
    EXPECT_EQ(im.size(), QSize(199, 99));
    EXPECT_EQ(im, clip.lastCopy().convertToFormat(im.format()));
    // The first pixel is the screen's (101, 101): the patch starts 49 right and 19 down of it.
    EXPECT_EQ(im.pixel(49, 19) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(im.pixel(98, 48) & 0xffffff, 0x0000ffu);
    EXPECT_NE(im.pixel(48, 19) & 0xffffff, 0x0000ffu);
    EXPECT_NE(im.pixel(49, 18) & 0xffffff, 0x0000ffu);
    EXPECT_NE(im.pixel(99, 48) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(im.pixel(0, 0) & 0xffffff,
              CSeClip::grabScreen(QRect(at(101, 101), QSize(1, 1))).pixel(0, 0) & 0xffffff);
}

TEST_F(ScreenClip, EveryDirectionOverTheSameCornersGivesTheSameCopy) {
    CSeClip clip(top_);
    drag(clip, at(100, 100), {at(300, 200)});
    const QImage down_right = clipboard_image();
    drag(clip, at(300, 200), {at(100, 100)});
    EXPECT_EQ(clipboard_image(), down_right);
    drag(clip, at(300, 100), {at(100, 200)});
    EXPECT_EQ(clipboard_image(), down_right);
}

TEST_F(ScreenClip, LastPositionOnTheStartsRowOrColumnKeepsTheLastArea) {
    CSeClip clip(top_);
    drag(clip, at(100, 100), {at(160, 130), at(250, 100), at(100, 180)});
    EXPECT_EQ(clipboard_image().size(), QSize(59, 29));
}

TEST_F(ScreenClip, ClickWithoutDragLeavesTheClipboard) {
    QGuiApplication::clipboard()->setText("before");
    CSeClip clip(top_);
    drag(clip, at(120, 120), {});
    drag(clip, at(120, 120), {at(120, 200)});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_TRUE(clip.lastCopy().isNull());
}

TEST_F(ScreenClip, BandStartsOnlyForAnActiveGestureOnTheDesktop) {
    CSeClip clip(top_);
    clip.setDesktopBounds();
    KTselectionState st;
    clip.beginSelectionAt(st, at(10, 10));
    EXPECT_EQ(st.startPoint, QPoint());
    st.active = 1;
    clip.beginSelectionAt(st, clip.desktopBounds().bottomRight() + QPoint(5, 5));
    EXPECT_EQ(st.startPoint, QPoint());
    clip.beginSelectionAt(st, at(10, 10));
    EXPECT_EQ(st.startPoint, at(10, 10));
    EXPECT_EQ(st.currentPoint, at(10, 10));
    // Not started: the band does not move.
    clip.trackSelectionAt(st, at(50, 50));
    EXPECT_EQ(st.currentPoint, at(10, 10));
    EXPECT_TRUE(clip.selectionEmpty());
}

TEST_F(ScreenClip, ViewCopyTakesWhatCoversTheViewToo) {
    UIwindow* patch = UIgetCxxHandle(OMfind_str_subobj(OMinst_obj, "patch", 0));
    ASSERT_NE(patch, nullptr);
    // A red window over the right half of the patch.
    auto cover = std::make_unique<QWidget>();
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, Qt::red);
    cover->setPalette(pal);
    cover->setGeometry(QRect(at(175, 100), QSize(60, 80)));
    cover->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(cover.get()));
    settle(cover.get());
    CSeClip temporary;
    EXPECT_EQ(temporary.copyView(patch->widget()), 1);
    const QImage im = clipboard_image();
    ASSERT_EQ(im.size(), QSize(50, 30));
    EXPECT_EQ(im.pixel(5, 5) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(im.pixel(40, 5) & 0xffffff, 0xff0000u);
}

TEST_F(ScreenClip, PackedBitmapHoldsHeaderAndBottomUpRows) {
    QImage im(3, 2, QImage::Format_RGB32);
    im.fill(qRgb(10, 20, 30));
    im.setPixel(0, 0, qRgb(255, 0, 0));  // top-left
    const std::vector<uint8_t> dib = CSeClip::toPackedDib(im, 0);
    ASSERT_EQ(dib.size(), 40u + 3 * 4 * 2);
    auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, dib.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 40u);
    EXPECT_EQ(u32(4), 3u);
    EXPECT_EQ(u32(8), 2u);
    EXPECT_EQ(dib[12], 1);   // planes
    EXPECT_EQ(dib[14], 32);  // bits per pixel
    EXPECT_EQ(u32(16), 0u);  // plain rows
    EXPECT_EQ(u32(20), 24u);
    // The top row comes last: its first pixel is blue, green, red = 0, 0, 255.
    const uint8_t* top = dib.data() + 40 + 12;
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(dib[40], 30);  // bottom row, blue of (10, 20, 30)
    EXPECT_TRUE(CSeClip::toPackedDib(im, 3).empty()) << "bit fields are refused";
    EXPECT_TRUE(CSeClip::toPackedDib(QImage(), 0).empty());
    // The clipboard offers the same bits after a copy.
    CSeClip clip(top_);
    drag(clip, at(100, 100), {at(110, 105)});
    const QByteArray offered = QGuiApplication::clipboard()->mimeData()->data(UIclipDibMime);
    const std::vector<uint8_t> expected = CSeClip::toPackedDib(clip.lastCopy(), 0);
    ASSERT_EQ(offered.size(), static_cast<qsizetype>(expected.size()));
    EXPECT_EQ(std::memcmp(offered.data(), expected.data(), expected.size()), 0);
}

}  // namespace

namespace {

class ViewRegionCopy : public ctl_a_test::ControlTest {};

// The application view's region mode: Alt with the left button drags a band, and the release
// copies the screen inside it.
TEST_F(ViewRegionCopy, AltDragInRegionModeCopiesTheScreenInsideTheBand) {
    QWidget* top = UIgetCxxHandle(host_)->widget();
    top->show();
    ASSERT_TRUE(apply_text("KTUIrendView kv { parent => <-.host; x = 20; y = 10; width = 120; "
                           "height = 90; };"));
    const OMobj_id kv = OMfind_str_subobj(OMinst_obj, "kv", 0);
    auto* v = dynamic_cast<KTUIrendView*>(UIgetCxxHandle(kv));
    ASSERT_NE(v, nullptr);
    QApplication::processEvents();
    OMset_int_val(OMfind_str_subobj(kv, "CopyRegion", 0), 1);
    ASSERT_EQ(v->selection.armed, 1);
    QGuiApplication::clipboard()->clear();
    QTest::keyPress(top->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    v->onButtonDown(UI_BUTTON_LEFT, UI_MK_LBUTTON, 10, 10);
    EXPECT_EQ(v->selection.started, 1);
    v->onMouseMove(UI_MK_LBUTTON, 30, 20);
    v->onMouseMove(UI_MK_LBUTTON, 60, 50);
    v->onButtonUp(UI_BUTTON_LEFT, 0, 60, 50);
    QTest::keyRelease(top->windowHandle(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(v->selection.armed, 0);
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(49, 39));
    const QImage screen =
        CSeClip::grabScreen(QRect(v->widget()->mapToGlobal(QPoint(11, 11)), QSize(49, 39)));
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), screen);
    // Copy: the view's whole area.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(v->copyView());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(120, 90));
}

}  // namespace
