// The owner-drawn push buttons drawn into pictures: the classic face and its edges, an owner's
// face colour and tiled face picture, the transparent light grey of pictures, the embossed
// picture and caption of a disabled button, the hover picture; the themed states and their fade
// lengths through a provider; double clicks, push-like buttons and the default style.
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "src/ui/ui_button_ve.h"
#include "src/ui/ui_theme.h"
#include "tests/ui/ui_test_support.h"

namespace {

QRgb owner_sys(QPalette::ColorRole role) { return QApplication::palette().color(role).rgb(); }

// The button drawn into a picture of its size.
QImage owner_draw(CButtonVE& b) {
    QImage img(b.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    b.drawItem(p);
    p.end();
    return img;
}

// A picture: its left half light grey (the transparent colour), its right half `colour`.
QImage owner_picture(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(192, 192, 192));
    QPainter p(&img);
    p.fillRect(QRect(w / 2, 0, w - w / 2, h), colour);
    return img;
}

// The bounding box of the pixels of one colour.
QRect owner_box_of(const QImage& img, QRgb colour) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

void owner_enter(QWidget& w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&w, &e);
}

class OwnerDrawnButton : public ::testing::Test {
  protected:
    void SetUp() override { kt_ui_test::app(); }
    void TearDown() override { ThemeLibrary::instance().setProvider(nullptr); }
};

TEST_F(OwnerDrawnButton, ClassicFaceAndOwnerColours) {
    ASSERT_FALSE(ThemeLibrary::instance().loaded());
    CButtonVE b;
    b.resize(60, 30);
    QImage img = owner_draw(b);
    // Raised: light outer edge at the top left, the dark shadow at the bottom right, the face
    // inside.
    EXPECT_EQ(img.pixel(0, 0), owner_sys(QPalette::Light));
    EXPECT_EQ(img.pixel(59, 29), owner_sys(QPalette::Shadow));
    EXPECT_EQ(img.pixel(58, 28), owner_sys(QPalette::Dark));
    EXPECT_EQ(img.pixel(10, 15), owner_sys(QPalette::Button));
    // The owner's face colour.
    b.hasFaceColor = 1;
    b.faceColor = QColor(200, 30, 40);
    img = owner_draw(b);
    EXPECT_EQ(img.pixel(10, 15), QColor(200, 30, 40).rgb());
    // Pressed: a sunken edge.
    b.setDown(true);
    img = owner_draw(b);
    EXPECT_EQ(img.pixel(0, 0), owner_sys(QPalette::Dark));
    EXPECT_EQ(img.pixel(59, 29), owner_sys(QPalette::Light));
}

TEST_F(OwnerDrawnButton, AFacePictureIsTiledWithItsLightGreyTransparent) {
    CButtonVE b;
    b.resize(40, 20);
    QImage tile(4, 4, QImage::Format_RGB32);
    tile.fill(QColor(0, 0, 255));
    tile.setPixel(0, 0, qRgb(192, 192, 192));
    b.hasFaceBitmap = 1;
    b.faceBitmap = tile;
    const QImage img = owner_draw(b);
    // Tiles from the face's top left corner (the client area's), every 4 pixels.
    EXPECT_EQ(img.pixel(4, 4), owner_sys(QPalette::Button));
    EXPECT_EQ(img.pixel(5, 4), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(8, 8), owner_sys(QPalette::Button));
    EXPECT_EQ(img.pixel(9, 9), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(36, 12), owner_sys(QPalette::Button));
}

TEST_F(OwnerDrawnButton, PicturesShowTheFaceThroughLightGreyAndAreEmbossedWhenDisabled) {
    ASSERT_NE(owner_sys(QPalette::Button), qRgb(192, 192, 192));
    CButtonVE_Image b;
    b.resize(40, 30);
    b.modifyStyle(UI_BS_CENTER, UI_BS_CENTER | UI_BS_BITMAP);
    b.setImage(owner_picture(8, 6, QColor(0, 0, 255)));
    QImage img = owner_draw(b);
    const QRect blue = owner_box_of(img, qRgb(0, 0, 255));
    ASSERT_EQ(blue.size(), QSize(4, 6));
    // The grey half shows the face; centred in the face: x 16 ... 23 of 40.
    EXPECT_EQ(blue.left(), 20);
    for (int x = blue.left() - 4; x < blue.left(); ++x)
        EXPECT_EQ(img.pixel(x, blue.top()), owner_sys(QPalette::Button)) << x;
    EXPECT_TRUE(owner_box_of(img, qRgb(192, 192, 192)).isNull());

    b.setEnabled(false);
    img = owner_draw(b);
    EXPECT_TRUE(owner_box_of(img, qRgb(0, 0, 255)).isNull());
    // The shape in the shadow colour on top, the highlight one pixel down and right.
    EXPECT_EQ(img.pixel(blue.topLeft()), owner_sys(QPalette::Dark));
    EXPECT_EQ(img.pixel(blue.bottomRight() + QPoint(1, 1)), owner_sys(QPalette::Light));
    EXPECT_EQ(img.pixel(blue.left() - 2, blue.top()), owner_sys(QPalette::Button));
}

TEST_F(OwnerDrawnButton, TheHoverPictureShowsWhileThePointerIsOverAnEnabledButton) {
    CButtonVE_Image b;
    b.resize(40, 30);
    b.modifyStyle(UI_BS_CENTER, UI_BS_CENTER | UI_BS_BITMAP);
    b.setImage(owner_picture(8, 6, QColor(0, 0, 255)));
    b.setHoverImage(owner_picture(10, 10, QColor(0, 200, 0)));
    EXPECT_TRUE(owner_box_of(owner_draw(b), qRgb(0, 200, 0)).isNull());
    owner_enter(b);
    QImage img = owner_draw(b);
    EXPECT_EQ(owner_box_of(img, qRgb(0, 200, 0)).size(), QSize(5, 10));
    EXPECT_TRUE(owner_box_of(img, qRgb(0, 0, 255)).isNull());
    // Disabled: the normal picture, embossed, never the hover one.
    b.setEnabled(false);
    img = owner_draw(b);
    EXPECT_TRUE(owner_box_of(img, qRgb(0, 200, 0)).isNull());
    EXPECT_EQ(b.mouseOver, 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
}

TEST_F(OwnerDrawnButton, ADisabledCaptionIsEmbossedUnlessTheOwnerGaveAFaceColour) {
    CButtonVE b;
    b.resize(80, 30);
    b.setText("Apply");
    b.setEnabled(false);
    QImage img = owner_draw(b);
    const QRect inner(4, 4, 72, 22);
    EXPECT_FALSE(owner_box_of(img.copy(inner), owner_sys(QPalette::Dark)).isNull());
    EXPECT_FALSE(owner_box_of(img.copy(inner), owner_sys(QPalette::Light)).isNull());
    b.hasFaceColor = 1;
    b.faceColor = QColor(90, 160, 90);
    img = owner_draw(b);
    EXPECT_FALSE(owner_box_of(img.copy(inner), owner_sys(QPalette::Dark)).isNull());
    EXPECT_TRUE(owner_box_of(img.copy(inner), owner_sys(QPalette::Light)).isNull());
    // Enabled: the owner's text colour.
    b.setEnabled(true);
    b.hasTextColor = 1;
    b.textColor = QColor(250, 0, 0);
    img = owner_draw(b);
    EXPECT_FALSE(owner_box_of(img.copy(inner), qRgb(250, 0, 0)).isNull());
}

TEST_F(OwnerDrawnButton, DoubleClicksPushTwiceAndPushLikeButtonsToggle) {
    CButtonVE b;
    b.resize(40, 20);
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton);
    QTest::mouseDClick(&b, Qt::LeftButton);
    QTest::mouseRelease(&b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(b.getCheck(), 0);
    b.setButtonStyle(UI_BS_PUSHLIKE | UI_BS_CENTER);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(b.getCheck(), 1);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(b.getCheck(), 0);
    b.setCheck(5);
    EXPECT_EQ(b.getCheck(), 5);
}

TEST_F(OwnerDrawnButton, TheDefaultStyleAndDialogCodes) {
    CButtonVE b;
    EXPECT_EQ(b.dialogCode(), static_cast<unsigned>(UI_DLGC_BUTTON | UI_DLGC_UNDEFPUSHBUTTON));
    b.setButtonStyle(UI_BS_DEFPUSHBUTTON | UI_BS_LEFT);
    EXPECT_EQ(b.isDefault, 1);
    EXPECT_EQ(b.buttonStyle() & UI_BS_CENTER, static_cast<unsigned>(UI_BS_LEFT));
    EXPECT_EQ(b.dialogCode(), static_cast<unsigned>(UI_DLGC_BUTTON | UI_DLGC_DEFPUSHBUTTON));
    b.setEnabled(false);
    EXPECT_EQ(b.dialogCode(), static_cast<unsigned>(UI_DLGC_BUTTON));
    // Drawing a disabled button clears its default flag.
    b.resize(30, 20);
    owner_draw(b);
    EXPECT_EQ(b.isDefault, 0);
}

TEST_F(OwnerDrawnButton, FadeLengthsBetweenThemedStates) {
    struct Case {
        int now, before, frames;
    } const cases[] = {
        {UI_PBS_NORMAL, UI_PBS_HOT, 20},    {UI_PBS_NORMAL, UI_PBS_PRESSED, 4},
        {UI_PBS_HOT, UI_PBS_PRESSED, 4},    {UI_PBS_HOT, UI_PBS_NORMAL, 2},
        {UI_PBS_PRESSED, UI_PBS_HOT, 2},    {UI_PBS_DISABLED, UI_PBS_NORMAL, 4},
        {UI_PBS_DEFAULTED, UI_PBS_HOT, 20}, {UI_PBS_DEFAULTED, UI_PBS_NORMAL, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CButtonVE::fadeFrames(c.now, c.before), c.frames) << c.now << " " << c.before;
}

// A provider that paints each state in its own grey and keeps the content 3 pixels inside.
int g_owner_theme_handle = 0;
UIthemeProvider owner_provider() {
    UIthemeProvider p;
    p.IsAppThemed = [] { return 1; };
    p.IsThemeActive = [] { return 1; };
    p.OpenThemeData = [](QWidget*, const wchar_t*) -> UIhtheme { return &g_owner_theme_handle; };
    p.CloseThemeData = [](UIhtheme) { return UI_S_OK; };
    p.DrawThemeBackground = [](UIhtheme, QPainter* dc, int, int state, const QRect* r,
                               const QRect*) {
        dc->fillRect(*r, QColor(state * 40, state * 40, state * 40));
        return UI_S_OK;
    };
    p.GetThemeBackgroundContentRect = [](UIhtheme, QPainter*, int, int, const QRect* b, QRect* c) {
        *c = b->adjusted(3, 3, -3, -3);
        return UI_S_OK;
    };
    return p;
}

TEST_F(OwnerDrawnButton, ThemedStatesFadeIntoEachOther) {
    static const UIthemeProvider provider = owner_provider();
    ThemeLibrary::instance().setProvider(&provider);
    CButtonVE b;
    b.resize(40, 20);
    owner_draw(b);
    // The first themed drawing starts no fade.
    EXPECT_EQ(b.themeState, UI_PBS_NORMAL);
    EXPECT_EQ(b.fadeFramesLeft, 0);
    EXPECT_EQ(owner_draw(b).pixel(20, 10), qRgb(40, 40, 40));
    owner_enter(b);
    owner_draw(b);
    EXPECT_EQ(b.themeState, UI_PBS_HOT);
    EXPECT_EQ(b.fadeFramesLeft, 2);
    EXPECT_EQ(b.fadeAlphaStep, 125);
    b.timerTick();
    b.timerTick();
    EXPECT_EQ(b.fadeFramesLeft, 0);
    EXPECT_EQ(owner_draw(b).pixel(20, 10), qRgb(80, 80, 80));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    owner_draw(b);
    EXPECT_EQ(b.themeState, UI_PBS_NORMAL);
    EXPECT_EQ(b.fadeFramesLeft, 20);
    // Half way through the fade the old look still shows through.
    for (int i = 0; i < 10; ++i) b.timerTick();
    const QRgb mid = owner_draw(b).pixel(20, 10);
    EXPECT_GT(qRed(mid), 40);
    EXPECT_LT(qRed(mid), 80);
    // An owner's face colour takes the classic look, whatever the theme.
    b.hasFaceColor = 1;
    b.faceColor = QColor(10, 120, 10);
    EXPECT_EQ(owner_draw(b).pixel(20, 10), qRgb(10, 120, 10));
}

TEST_F(OwnerDrawnButton, ADefaultButtonPulsesTowardsTheHotLook) {
    static const UIthemeProvider provider = owner_provider();
    ThemeLibrary::instance().setProvider(&provider);
    CButtonVE b;
    b.resize(40, 20);
    b.setButtonStyle(UI_BS_DEFPUSHBUTTON);
    EXPECT_EQ(owner_draw(b).pixel(20, 10), qRgb(200, 200, 200));
    EXPECT_EQ(b.themeState, UI_PBS_DEFAULTED);
    for (int i = 0; i < 20; ++i) b.timerTick();
    EXPECT_EQ(b.pulseCount, 20);
    // At the height of the pulse the face is nearly the hot one.
    EXPECT_LT(qRed(owner_draw(b).pixel(20, 10)), 100);
    for (int i = 0; i < 21; ++i) b.timerTick();
    EXPECT_EQ(b.pulseCount, 0);
    EXPECT_EQ(owner_draw(b).pixel(20, 10), qRgb(200, 200, 200));
}

TEST_F(OwnerDrawnButton, CaptionsMeasureWithoutTheirMnemonicMarks) {
    CButtonVE b;
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    p.setFont(b.font());
    const QFontMetrics fm(b.font());
    const QRect ref(0, 0, 200, 100);
    struct Case {
        const char* caption;
        const char* shown;
    } const cases[] = {{"A&&B", "A&B"}, {"&File", "File"}, {"Save &As", "Save As"}, {"&", ""}};
    for (const Case& c : cases) {
        const QSize got = b.MeasureCaption(p, QString::fromUtf8(c.caption), ref, UI_DT_SINGLELINE);
        const QString shown = QString::fromUtf8(c.shown);
        EXPECT_EQ(got.width(), shown.isEmpty() ? 0 : fm.horizontalAdvance(shown)) << c.caption;
    }
    EXPECT_EQ(b.MeasureCaption(p, "", ref, 0), QSize(0, 0));
    // Several lines: the widest, and the height of all of them.
    const QSize two = b.MeasureCaption(p, "ab\nlonger line", ref, 0);
    EXPECT_EQ(two.width(), fm.horizontalAdvance("longer line"));
    EXPECT_GT(two.height(), fm.height());
    // On one line: the line feed is measured as it stands, on one line.
    EXPECT_EQ(b.MeasureCaption(p, "ab\ncd", ref, UI_DT_SINGLELINE).height(), fm.height());
}

TEST_F(OwnerDrawnButton, TheFocusRectangleLiesInsideTheFaceOrFourPixelsIn) {
    CButtonVE b;
    b.resize(60, 24);
    b.show();
    b.activateWindow();
    b.setFocus();
    QApplication::processEvents();
    if (!b.hasFocus()) GTEST_SKIP() << "the platform gives no keyboard focus";
    const QRgb face = owner_sys(QPalette::Button);
    const QRgb inverted = face ^ 0x00FFFFFFu;
    QImage img = owner_draw(b);
    // Unthemed: 4 pixels in, dotted; the client area framed in the text colour.
    EXPECT_EQ(img.pixel(4, 10), inverted);
    EXPECT_EQ(img.pixel(4, 11), face);
    EXPECT_EQ(img.pixel(0, 0), owner_sys(QPalette::ButtonText));
    // Hidden by the keyboard cues.
    b.setUiState(UI_UISF_HIDEFOCUS);
    EXPECT_EQ(owner_draw(b).pixel(4, 10), face);
    b.setUiState(0);
    // With a theme open, a button with the owner's face colour is drawn classic and its focus
    // rectangle goes round the face: 2 pixels in.
    static const UIthemeProvider provider = owner_provider();
    ThemeLibrary::instance().setProvider(&provider);
    b.hasFaceColor = 1;
    b.faceColor = QColor(face);
    img = owner_draw(b);
    // There it crosses the inner edge of the face's border (the light colour).
    const QRgb edge = owner_sys(QPalette::Midlight);
    EXPECT_EQ(img.pixel(2, 11), edge);
    EXPECT_EQ(img.pixel(2, 10), edge ^ 0x00FFFFFFu);
    EXPECT_EQ(img.pixel(4, 10), face);
}

}  // namespace
