// The push button the widget layer draws itself, in both looks of the platform: with a visual
// styles provider (ThemeLibrary) the style's push-button part in its state (normal, hot,
// pressed, disabled, defaulted), fading from the previous look to the new one and letting a
// default button pulse; without one, or when the owner gives the button its own face colour or
// face picture, a classic raised or sunken face. Every drawing goes to an off-screen picture
// first (CDCBitmap) and reaches the screen in one copy, so the button never flickers.
//
// A timer of 50 ms, started by the first drawing, watches the pointer (the hot look) and steps
// the fades and the pulse; it repaints only when something changed. The content (the caption)
// is drawn by virtual operations, so that CButtonVE_Image can draw a picture instead. Light
// grey (192, 192, 192) is the transparent colour of pictures; a disabled button shows its
// picture embossed in the highlight and shadow colours.
//
// The system colours are those of the application's palette: face Button, highlight Light,
// shadow Dark, dark shadow Shadow, light Midlight, text ButtonText.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRect>

#include <memory>

#include "src/ui/ui_theme.h"

class UIbutton;

// The transparent colour of button pictures.
constexpr QRgb kUIbuttonKeyColour = 0xFFC0C0C0;

// Style bits of the owner-drawn buttons (the window system's button styles).
enum : unsigned {
    UI_BS_PUSHBUTTON = 0x0,
    UI_BS_DEFPUSHBUTTON = 0x1,
    UI_BS_OWNERDRAW = 0xB,
    UI_BS_ICON = 0x40,
    UI_BS_BITMAP = 0x80,
    UI_BS_LEFT = 0x100,
    UI_BS_RIGHT = 0x200,
    UI_BS_CENTER = 0x300,
    UI_BS_TOP = 0x400,
    UI_BS_BOTTOM = 0x800,
    UI_BS_VCENTER = 0xC00,
    UI_BS_PUSHLIKE = 0x1000,
    UI_BS_MULTILINE = 0x2000,
};
// Flags of the caption's drawing (the window system's text-drawing flags).
enum : unsigned {
    UI_DT_TOP = 0x0,
    UI_DT_LEFT = 0x0,
    UI_DT_CENTER = 0x1,
    UI_DT_RIGHT = 0x2,
    UI_DT_VCENTER = 0x4,
    UI_DT_BOTTOM = 0x8,
    UI_DT_SINGLELINE = 0x20,
    UI_DT_CALCRECT = 0x400,
    UI_DT_HIDEPREFIX = 0x100000,
};
// Keyboard cue state of a window: no focus rectangle, no mnemonic underlines.
enum : unsigned { UI_UISF_HIDEFOCUS = 0x1, UI_UISF_HIDEACCEL = 0x2 };
// States of a classic face.
enum : unsigned {
    UI_DFCS_BUTTONPUSH = 0x10,
    UI_DFCS_INACTIVE = 0x100,
    UI_DFCS_PUSHED = 0x200,
    UI_DFCS_CHECKED = 0x400,
};
// What the button answers to a dialog's question about the keys it takes.
enum : unsigned {
    UI_DLGC_DEFPUSHBUTTON = 0x10,
    UI_DLGC_UNDEFPUSHBUTTON = 0x20,
    UI_DLGC_BUTTON = 0x2000,
};

// An off-screen picture standing in for a target painter: made on a target and an area, it is
// drawn in the target's coordinates and copied to the same place of the target in one step when
// it goes; made on a picture, it draws into that picture and copies nothing.
class CDCBitmap {
  public:
    CDCBitmap(QPainter* target, const QRect& area);
    explicit CDCBitmap(QImage* picture);
    ~CDCBitmap();
    CDCBitmap(const CDCBitmap&) = delete;
    CDCBitmap& operator=(const CDCBitmap&) = delete;
    QPainter& dc() { return painter_; }
    QImage& picture() { return picture_ ? *picture_ : own_; }

  private:
    QPainter* target_ = nullptr;
    QRect area_;
    QImage own_;
    QImage* picture_ = nullptr;
    QPainter painter_;
};

class CButtonVE_Helper {
  public:
    // Whether fades and the pulse run: blending is always there on this toolkit.
    int IsVersion6OrLater();
    // Whether the pointer is over the button: 0 without a window, while another widget holds
    // the pointer, for a disabled button, or when the pointer is not inside it.
    static int IsMouseOver(const QWidget* window, bool inside);
    // The picture at (x, y) in its size, its key-coloured pixels left out.
    static void DrawTransparent(QPainter& target, const QImage& image, QPoint at, QSize size,
                                QRgb key);
    // The shape of the picture's other pixels, in the highlight colour one pixel down and right
    // and in the shadow colour on top.
    static void DrawEmbossed(QPainter& target, const QImage& image, QPoint at, QSize size,
                             QRgb key);

    int versionState = -1;
};

class CButtonVE : public QPushButton, public CButtonVE_Helper {
  public:
    explicit CButtonVE(QWidget* parent = nullptr);
    ~CButtonVE() override;

    // ---- what the owner sets ----
    int hasFaceColor = 0;
    QColor faceColor;
    int hasTextColor = 0;
    QColor textColor;
    int hasFaceBitmap = 0;
    QImage faceBitmap;

    // ---- state ----
    int timerStarted = 0;
    int mouseOver = 0;
    int isDefault = 0;
    int themeState = -1;
    int pulseCount = 0;
    int checkState = 0;
    std::unique_ptr<QImage> fadeSnapshot;
    int fadeFramesLeft = 0;
    int fadeAlphaStep = 25;

    // The button's style (UI_BS_*): alignment, picture, push-like, multi-line.
    unsigned buttonStyle() const { return style_; }
    void modifyStyle(unsigned remove, unsigned add);
    // A style change as the owner asks it: UI_BS_DEFPUSHBUTTON in the low four bits makes the
    // button the default one; the button stays owner-drawn.
    void setButtonStyle(unsigned style);
    void setCheck(int state);
    int getCheck() const { return checkState; }
    unsigned dialogCode() const;
    // Keyboard cues (UI_UISF_*); a change repaints.
    void setUiState(unsigned state);
    unsigned uiState() const { return uiState_; }
    // The fade length (timer ticks) of a change between two themed states.
    static int fadeFrames(int newState, int previousState);

    // One tick of the hover and animation timer.
    void timerTick();

    // ---- drawing ----
    // The whole button into the painter (the paint's work).
    void drawItem(QPainter& painter);
    virtual QSize MeasureCaption(QPainter& dc, QString caption, const QRect& ref, unsigned flags);
    virtual void DrawCaption(QPainter& dc, UIhtheme theme, unsigned uiState, const QRect& button,
                             const QRect& face, QRect& text, unsigned flags, bool enabled,
                             QString caption);
    virtual void DrawContent(QPainter& dc, UIhtheme theme, unsigned uiState, const QRect& button,
                             const QRect& face, const QRect& text, unsigned flags, bool enabled);
    virtual void DrawThemeFace(QPainter& dc, UIhtheme theme, int state, const QRect& r,
                               QRect& face);
    virtual void DrawStateFade(QPainter& dc, UIhtheme theme, int state, const QRect& r,
                               const QRect& face);
    virtual void DrawClassicFace(QPainter& dc, bool focus, unsigned flags, const QRect& r,
                                 QRect& face);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    unsigned style_ = UI_BS_CENTER;
    unsigned uiState_ = 0;
    bool inside_ = false;
    QBasicTimer timer_;
};

// The button with a picture as its content: the control's image (UI_BS_BITMAP), replaced by
// hoverImage while the pointer is over an enabled button, embossed while it is disabled.
class CButtonVE_Image : public CButtonVE {
  public:
    using CButtonVE::CButtonVE;
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // Not owned: the owner keeps it while it is set.
    void setHoverImage(const QImage& image);
    QImage hoverImage;

    void DrawContent(QPainter& dc, UIhtheme theme, unsigned uiState, const QRect& button,
                     const QRect& face, const QRect& text, unsigned flags, bool enabled) override;

  private:
    QImage image_;
};

// The inner button of a push-button window (UIbutton): Tab moves the focus on through the
// window, Enter clicks it, every other key is swallowed (the space bar does not click); the
// status text and right double clicks go to the window.
class ButtonWidget : public CButtonVE_Image {
  public:
    ButtonWidget(UIbutton* owner, QWidget* parent);
    // The window goes: nothing is handed to it any more.
    void detach() { owner_ = nullptr; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    UIbutton* owner_;
};
