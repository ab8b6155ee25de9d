/*
 * Draws the push button itself, either with the system theme or as a classic two-pixel edge, and
 * turns mouse and keys into calls on its owner. A paint goes through drawItem, which draws face,
 * content and focus mark into an off-screen CDCBitmap that is copied to the widget when it goes
 * out of scope. A timer started by the first paint runs the hover test, the fades between theme
 * states and the pulse of a default button. Painting and timer share themeState, fadeFramesLeft,
 * fadeSnapshot and pulseCount, so a change to one side has to respect the other.
 */
#include "src/ui/ui_button_ve.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimerEvent>

#include <algorithm>

#include "src/ui/ui_button.h"

namespace {

// Asked anew at each call, so the drawing follows a change of the system palette without storing
// colours.
QColor ve_system(QPalette::ColorRole role) { return QApplication::palette().color(role); }

// One-pixel outline: top and left edges in a, bottom and right edges in b.
void ve_outline(QPainter& p, const QRect& r, const QColor& a, const QColor& b) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), a);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), a);
    // Bottom and right come last, so the bottom-left and top-right corners take colour b.
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
}

// A raised (or sunken) two-pixel edge round r.
void ve_draw_edge(QPainter& p, const QRect& r, bool sunken) {
    const QColor hi = ve_system(QPalette::Light), light = ve_system(QPalette::Midlight);
    const QColor sh = ve_system(QPalette::Dark), dk = ve_system(QPalette::Shadow);
    // The light is taken to come from the top left: a raised edge is light there and dark at the
    // bottom right, and a sunken one swaps the two.
    if (sunken) {
        ve_outline(p, r, sh, hi);
        ve_outline(p, r.adjusted(1, 1, -1, -1), dk, light);
    } else {
        ve_outline(p, r, hi, dk);
        ve_outline(p, r.adjusted(1, 1, -1, -1), light, sh);
    }
}

// The dotted focus rectangle: every second pixel of the outline inverted.
void ve_focus_rect(QPainter& p, const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    // Exclusive-or with white inverts a pixel, so a pixel hit twice would return to its old
    // colour. The loops and the two edge tests therefore touch each pixel once.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor white(255, 255, 255);
    for (int x = r.left(); x <= r.right(); x += 2) {
        p.fillRect(QRect(x, r.top(), 1, 1), white);
        if (r.bottom() != r.top()) p.fillRect(QRect(x, r.bottom(), 1, 1), white);
    }
    // Starts two below the top because the corner was done by the loop above, and stops short of
    // the bottom row for the same reason. With top 4 and bottom 12 the rows are 6, 8 and 10.
    for (int y = r.top() + 2; y < r.bottom(); y += 2) {
        p.fillRect(QRect(r.left(), y, 1, 1), white);
        if (r.right() != r.left()) p.fillRect(QRect(r.right(), y, 1, 1), white);
    }
    p.restore();
}

// The caption without its mnemonic marks: a single "&" goes, "&&" gives one "&".
QString ve_strip_mnemonics(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            // Takes the character after the mark, whatever it is: "Sa&ve && go" becomes "Save &
            // go". A mark at the very end is dropped.
            if (i + 1 < s.size()) out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out;
}

// The picture with every key-coloured pixel clear and the others in `colour` (or their own
// colour when `colour` is invalid).
QImage ve_masked(const QImage& image, QSize size, QRgb key, const QColor& colour) {
    // Converted so that each scan line can be read as an array of QRgb.
    QImage src = image.convertToFormat(QImage::Format_ARGB32);
    // Only the part that picture and size share is copied; where size is larger, the rest of the
    // result stays transparent.
    const int w = std::min(size.width(), src.width()), h = std::min(size.height(), src.height());
    QImage out(std::max(0, size.width()), std::max(0, size.height()), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const QRgb paint = colour.isValid() ? colour.rgba() : 0;
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The key is compared without its alpha, and only fully opaque pixels can match: a
            // half-transparent pixel of the key colour is kept.
            if ((in[x] | 0xFF000000u) == (key | 0xFF000000u) && qAlpha(in[x]) == 255) continue;
            // With a valid colour all kept pixels get that one colour, which turns the picture
            // into a silhouette; DrawEmbossed relies on this.
            o[x] = colour.isValid() ? paint : in[x];
        }
    }
    return out;
}

}  // namespace

// ---- CDCBitmap ----

CDCBitmap::CDCBitmap(QPainter* target, const QRect& area)
    : target_(target), area_(area),
      own_(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_RGB32) {
    // The buffer is at least 1 by 1, so the painter can begin even for an empty area. With the
    // area at (10, 20), the translation below puts a drawing at (12, 25) on buffer pixel (2, 5).
    own_.fill(ve_system(QPalette::Button));
    painter_.begin(&own_);
    // Drawing uses the target's coordinates.
    painter_.translate(-area.left(), -area.top());
    if (target) painter_.setFont(target->font());
}

// Draws straight into the caller's picture, so the destructor copies nothing. A null picture
// leaves the painter inactive.
CDCBitmap::CDCBitmap(QImage* picture) : picture_(picture) {
    if (picture_ && !picture_->isNull()) painter_.begin(picture_);
}

// The copy to the target happens here, so the object has to go out of scope while the target
// painter is still active. The own painter ends first, since own_ is read next.
CDCBitmap::~CDCBitmap() {
    if (painter_.isActive()) painter_.end();
    if (!picture_ && target_ && target_->isActive() && area_.isValid())
        target_->drawImage(area_.topLeft(), own_, QRect(0, 0, area_.width(), area_.height()));
}

// ---- CButtonVE_Helper ----

int CButtonVE_Helper::IsVersion6OrLater() {
    // A state of -1 means not yet settled and becomes 1; a value already stored is kept.
    if (versionState == -1) versionState = 1;
    return versionState;
}

// The inside flag from the enter and leave events is not enough: a disabled button, or a mouse
// grabbed by another widget, counts as not hovered.
int CButtonVE_Helper::IsMouseOver(const QWidget* window, bool inside) {
    if (!window) return 0;
    const QWidget* grabber = QWidget::mouseGrabber();
    if (grabber && grabber != window) return 0;
    if (!window->isEnabled()) return 0;
    return inside ? 1 : 0;
}

void CButtonVE_Helper::DrawTransparent(QPainter& target, const QImage& image, QPoint at,
                                       QSize size, QRgb key) {
    if (image.isNull() || size.width() <= 0 || size.height() <= 0) return;
    target.drawImage(at, ve_masked(image, size, key, QColor()));
}

void CButtonVE_Helper::DrawEmbossed(QPainter& target, const QImage& image, QPoint at, QSize size,
                                    QRgb key) {
    if (image.isNull() || size.width() <= 0 || size.height() <= 0) return;
    // The light silhouette lies one pixel down and right and the dark one goes over it, so only a
    // light rim remains visible. This is the look of a disabled picture.
    target.drawImage(at + QPoint(1, 1), ve_masked(image, size, key, ve_system(QPalette::Light)));
    target.drawImage(at, ve_masked(image, size, key, ve_system(QPalette::Dark)));
}

// ---- CButtonVE ----

CButtonVE::CButtonVE(QWidget* parent) : QPushButton(parent) {
    faceColor = ve_system(QPalette::Button);
    textColor = ve_system(QPalette::ButtonText);
    // Tells Qt not to fill the background first. In return each paint has to cover the whole
    // widget, which the off-screen copy of rect() in drawItem does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // In a dialog Qt would otherwise make the button an automatic default that Enter clicks.
    setAutoDefault(false);
}

CButtonVE::~CButtonVE() {
    timer_.stop();
    timerStarted = 0;
}

void CButtonVE::modifyStyle(unsigned remove, unsigned add) {
    // Removal comes first, so a bit given in both arguments ends up set. Callers use this to
    // replace a field: its mask in remove, the new value in add.
    style_ = (style_ & ~remove) | add;
    update();
}

void CButtonVE::setButtonStyle(unsigned style) {
    const int was = isDefault;
    // The low four bits hold the button type. It is read here for isDefault only and then left out
    // of style_.
    isDefault = (style & 0xF) == UI_BS_DEFPUSHBUTTON ? 1 : 0;
    if (was != isDefault) update();
    // The button stays owner-drawn: only its other bits are taken.
    style_ = (style_ & 0xFu) | (style & ~0xFu);
}

void CButtonVE::setCheck(int state) {
    checkState = state;
    update();
}

unsigned CButtonVE::dialogCode() const {
    if (!isEnabled()) return UI_DLGC_BUTTON;
    return UI_DLGC_BUTTON | (isDefault ? UI_DLGC_DEFPUSHBUTTON : UI_DLGC_UNDEFPUSHBUTTON);
}

void CButtonVE::setUiState(unsigned state) {
    if (state == uiState_) return;
    uiState_ = state;
    update();
}

// Length of a fade in timer ticks of 50 ms: 20 ticks, for leaving the hot state to normal or
// default, last about a second. No result may be 0, because drawItem divides by it.
int CButtonVE::fadeFrames(int newState, int previous) {
    switch (newState) {
    case UI_PBS_NORMAL: return previous == UI_PBS_HOT ? 20 : 4;
    case UI_PBS_HOT: return previous == UI_PBS_PRESSED ? 4 : 2;
    case UI_PBS_PRESSED: return 2;
    case UI_PBS_DISABLED: return 4;
    case UI_PBS_DEFAULTED: return previous == UI_PBS_HOT ? 20 : 2;
    default: return 2;
    }
}

void CButtonVE::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawItem(painter);
}

void CButtonVE::drawItem(QPainter& painter) {
    // The first paint starts the timer, so a button that was never shown costs no ticks.
    if (!timerStarted) {
        timerStarted = 1;
        timer_.start(50, this);
    }
    const QRect r = rect();
    // Everything below draws into this buffer; its destructor puts the finished image on the
    // widget in one step, after the last line of the function.
    CDCBitmap off(&painter, r);
    QPainter& dc = off.dc();
    dc.setFont(font());
    const unsigned ui = uiState_;
    mouseOver = IsMouseOver(this, inside_);
    const bool focus = hasFocus();
    const bool enabled = isEnabled();
    bool pushed = isDown();
    // The two differ for a checked push-like button: it looks pressed, but pushed is true only
    // while it is held down, and only pushed moves the text.
    bool pressed = pushed || ((style_ & UI_BS_PUSHLIKE) && checkState != 0);
    if (!enabled) {
        pushed = pressed = false;
        isDefault = 0;
        mouseOver = 0;
    }
    const ThemeLibrary& lib = ThemeLibrary::instance();
    UIhtheme theme = nullptr;
    if (lib.IsAppThemed() && lib.IsThemeActive()) theme = lib.OpenThemeData(this, L"Button");
    QRect face = r, text;
    // A face colour or face picture from the owner rules out the theme, which would paint over it.
    if (theme && !hasFaceColor && !hasFaceBitmap) {
        int previous = themeState;
        // The order is the precedence: a disabled button shows as disabled whatever else holds,
        // and a default button under the pointer shows as hot.
        const int state = !enabled         ? UI_PBS_DISABLED
                          : pressed        ? UI_PBS_PRESSED
                          : mouseOver      ? UI_PBS_HOT
                          : isDefault      ? UI_PBS_DEFAULTED
                                           : UI_PBS_NORMAL;
        themeState = state;
        // On the first paint there is no earlier state, so previous equals state and no fade
        // begins.
        if (previous == -1) previous = state;
        if (IsVersion6OrLater() && state != previous) {
            auto snap = std::make_unique<QImage>(std::max(1, r.width()), std::max(1, r.height()),
                                                 QImage::Format_ARGB32_Premultiplied);
            snap->fill(ve_system(QPalette::Button));
            {
                CDCBitmap on(snap.get());
                QRect f = r;
                // The snapshot is the old state together with what remains of a fade still
                // running, so a change in mid-fade goes on from the look on the screen. The old
                // fadeSnapshot is read here and may be replaced only afterwards.
                DrawThemeFace(on.dc(), theme, previous, r, f);
                DrawStateFade(on.dc(), theme, previous, r, f);
            }
            fadeSnapshot = std::move(snap);
            fadeFramesLeft = fadeFrames(state, previous);
            // For 20 frames the step is 12 and the fade begins at 12 * 20 = 240; for 4 frames it
            // is 62 and begins at 248. Both stay within 255.
            fadeAlphaStep = 250 / fadeFramesLeft;
        }
        DrawThemeFace(dc, theme, state, r, face);
        DrawStateFade(dc, theme, state, r, face);
        text = face;
    } else {
        unsigned flags = UI_DFCS_BUTTONPUSH;
        if (!enabled) {
            flags |= UI_DFCS_INACTIVE;
        } else if (pressed) {
            flags |= UI_DFCS_PUSHED;
        }
        if (!pushed && (style_ & UI_BS_PUSHLIKE) && checkState != 0) flags |= UI_DFCS_CHECKED;
        DrawClassicFace(dc, focus, flags, r, face);
        // The text moves one pixel down and right while the button is held, as if it sank with the
        // face.
        text = pushed ? face.translated(1, 1) : face;
    }
    unsigned dt = 0;
    // UI_BS_CENTER and UI_BS_VCENTER are masks here. With no alignment bit set, neither comparison
    // matches and the text is centred.
    const unsigned h = style_ & UI_BS_CENTER;
    dt |= h == UI_BS_LEFT ? UI_DT_LEFT : h == UI_BS_RIGHT ? UI_DT_RIGHT : UI_DT_CENTER;
    const unsigned v = style_ & UI_BS_VCENTER;
    dt |= v == UI_BS_TOP ? UI_DT_TOP : v == UI_BS_BOTTOM ? UI_DT_BOTTOM : UI_DT_VCENTER;
    if (!(style_ & UI_BS_MULTILINE)) dt |= UI_DT_SINGLELINE;
    // DrawContent may set a clip; the restore lifts it before the focus mark is drawn on top.
    dc.save();
    DrawContent(dc, theme, ui, r, face, text, dt, enabled);
    dc.restore();
    if (!(ui & UI_UISF_HIDEFOCUS) && focus)
        ve_focus_rect(dc, theme ? face : r.adjusted(4, 4, -4, -4));
    if (theme) lib.CloseThemeData(theme);
}

void CButtonVE::DrawThemeFace(QPainter& dc, UIhtheme theme, int state, const QRect& r,
                              QRect& face) {
    const ThemeLibrary& lib = ThemeLibrary::instance();
    // Where the theme lets the background through, the parent's has to be painted first, or the
    // buffer's fill colour would show there.
    if (lib.IsThemeBackgroundPartiallyTransparent(theme, UI_BP_PUSHBUTTON, state))
        lib.DrawThemeParentBackground(this, &dc, &r);
    lib.DrawThemeBackground(theme, &dc, UI_BP_PUSHBUTTON, state, &r, nullptr);
    face = r;
    lib.GetThemeBackgroundContentRect(theme, &dc, UI_BP_PUSHBUTTON, state, &face, &face);
    // Leaves a free pixel between the theme's border and the content; DrawStateFade widens the
    // rectangle by that pixel again.
    face.adjust(1, 1, -1, -1);
}

void CButtonVE::DrawStateFade(QPainter& dc, UIhtheme theme, int state, const QRect& r,
                              const QRect& face) {
    if (!IsVersion6OrLater()) return;
    if (fadeFramesLeft > 0 && fadeSnapshot) {
        // The old look gets weaker as the frames run out: with a step of 12 the alpha goes 240,
        // 228, 216 and so on down to 12. The new state lies below and comes through.
        const int alpha = std::clamp(fadeAlphaStep * fadeFramesLeft, 0, 255);
        dc.save();
        dc.setOpacity(alpha / 255.0);
        dc.drawImage(r.topLeft(), *fadeSnapshot);
        dc.restore();
        // Held at 0 during a fade, so the pulse begins from its weakest level afterwards.
        pulseCount = 0;
    }
    if (fadeFramesLeft != 0 || state != UI_PBS_DEFAULTED) return;
    QPaintDevice* device = dc.device();
    // The pulse has to read back what was drawn, which works only when the painter's device is an
    // image, as it is with CDCBitmap.
    auto* target = dynamic_cast<QImage*>(device);
    if (!target) return;
    // The face as it is now, then the hot look over it, both blended in by the pulse's level.
    QImage copy = target->copy(dc.transform().mapRect(r));
    // A triangle wave: pulseCount 10 gives 125, 20 gives 250, 30 gives 500 - 375 = 125 and 40
    // gives 0.
    int g = static_cast<int>(pulseCount * 12.5);
    if (pulseCount >= 20) g = 500 - g;
    dc.save();
    dc.setOpacity(std::clamp(g / 2, 0, 255) / 255.0);
    // One pixel larger than the face on each side, so the copy is drawn slightly shrunk. Its
    // coordinates are relative to r, because copy begins at r's corner.
    const QRect grown = face.adjusted(-1, -1, 1, 1).translated(-r.topLeft());
    dc.drawImage(face, copy, grown);
    dc.restore();
    {
        CDCBitmap on(&copy);
        // The image starts at r's top left, so the shift lets DrawThemeFace go on using r as it
        // is.
        on.dc().translate(-r.left(), -r.top());
        QRect hotFace = r;
        DrawThemeFace(on.dc(), theme, UI_PBS_HOT, r, hotFace);
    }
    const QRect inner = face.adjusted(1, 1, -1, -1);
    dc.save();
    dc.setOpacity(std::clamp(g, 0, 255) / 255.0);
    dc.drawImage(inner, copy, inner.translated(-r.topLeft()));
    dc.restore();
}

// Expects face to come in as the area to paint and hands it back as the area for the content, two
// pixels smaller on each side.
void CButtonVE::DrawClassicFace(QPainter& dc, bool focus, unsigned flags, const QRect& r,
                                QRect& face) {
    const QColor btnFace = ve_system(QPalette::Button);
    // A face picture takes precedence over a face colour.
    if (hasFaceBitmap && !faceBitmap.isNull()) {
        const int w = faceBitmap.width(), h = faceBitmap.height();
        QImage tile(w, h, QImage::Format_RGB32);
        tile.fill(btnFace);
        {
            QPainter tp(&tile);
            tp.drawImage(0, 0, faceBitmap);
        }
        dc.fillRect(face, btnFace);
        dc.save();
        dc.setClipRect(face, Qt::IntersectClip);
        // Tiles start at the face's top left and the clip cuts the last ones. A 50-pixel picture
        // on a face 120 wide is drawn at 0, 50 and 100. Its key-coloured pixels let the fill below
        // show.
        for (int top = face.top(); top <= face.bottom(); top += h)
            for (int left = face.left(); left <= face.right(); left += w)
                DrawTransparent(dc, tile, QPoint(left, top), QSize(w, h), kUIbuttonKeyColour);
        dc.restore();
    } else if (hasFaceColor) {
        dc.fillRect(face, faceColor);
    } else {
        dc.fillRect(face, btnFace);
    }
    QRect e = face;
    // Makes room for the one-pixel focus frame drawn round r below. While pushed the edge keeps
    // its full size and the frame covers its outer pixel.
    if (focus && !(flags & UI_DFCS_PUSHED)) e.adjust(1, 1, -1, -1);
    ve_draw_edge(dc, e, (flags & UI_DFCS_PUSHED) != 0);
    if (focus) ve_outline(dc, r, ve_system(QPalette::ButtonText), ve_system(QPalette::ButtonText));
    face.adjust(2, 2, -2, -2);
}

QSize CButtonVE::MeasureCaption(QPainter& dc, QString caption, const QRect& ref, unsigned flags) {
    const QString plain = ve_strip_mnemonics(caption);
    if (plain.isEmpty()) return QSize(0, 0);
    const QFontMetrics fm(dc.font());
    // A caption drawn on a single line is measured as one, even if it contains line breaks;
    // otherwise the widest line gives the width.
    if (!plain.contains(QLatin1Char('\n')) || (flags & UI_DT_SINGLELINE))
        return QSize(fm.horizontalAdvance(plain), fm.height());
    int width = 0;
    for (const QString& line : plain.split(QLatin1Char('\n')))
        if (!line.isEmpty()) width = std::max(width, fm.horizontalAdvance(line));
    const QRect all = fm.boundingRect(ref, Qt::AlignLeft | Qt::AlignTop, plain);
    return QSize(width, all.height());
}

void CButtonVE::DrawCaption(QPainter& dc, UIhtheme theme, unsigned ui, const QRect&, const QRect&,
                            QRect& t, unsigned flags, bool enabled, QString caption) {
    const QFontMetrics fm(dc.font());
    const int h = fm.height();
    if (flags & UI_DT_VCENTER) {
        // The bottom of a QRect is its last pixel, hence the + 1. With top 2, bottom 21 and a font
        // height of 14, the text begins at 2 + (22 - 2 - 14) / 2 = 5. One line's height is used
        // for captions of several lines too.
        t.setTop(t.top() + (t.bottom() + 1 - t.top() - h) / 2);
        flags &= ~UI_DT_VCENTER;
    } else if (flags & UI_DT_BOTTOM) {
        t.setTop(t.bottom() + 1 - h);
        flags &= ~UI_DT_BOTTOM;
    }
    if (flags & UI_DT_SINGLELINE) caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Hides the underline of the mnemonic; the mark itself is not drawn in either case.
    if (ui & UI_UISF_HIDEACCEL) flags |= UI_DT_HIDEPREFIX;
    int qflags = Qt::AlignTop;
    qflags |= (flags & UI_DT_RIGHT) ? Qt::AlignRight : (flags & UI_DT_CENTER) ? Qt::AlignHCenter
                                                                             : Qt::AlignLeft;
    qflags |= (flags & UI_DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    if (flags & UI_DT_SINGLELINE) qflags |= Qt::TextSingleLine;
    // The text rectangle may have been pushed below its face: it is not cut at its bottom.
    const QRect box(t.left(), t.top(), t.width(), std::max(t.height(), h));
    dc.save();
    if (theme && !hasFaceColor && !hasFaceBitmap) {
        if (!caption.isEmpty()) {
            // Stays in use when the theme has no text colour to give.
            QColor colour = ve_system(QPalette::ButtonText);
            if (enabled && hasTextColor) {
                colour = textColor;
            } else {
                UIcolorref c = 0;
                if (ThemeLibrary::instance().GetThemeColor(
                        theme, UI_BP_PUSHBUTTON, enabled ? UI_PBS_NORMAL : UI_PBS_DISABLED,
                        UI_TMT_TEXTCOLOR, &c) == UI_S_OK)
                    colour = QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            }
            dc.setPen(colour);
            dc.drawText(box, qflags, caption);
        }
    } else if (enabled) {
        dc.setPen(hasTextColor ? textColor : ve_system(QPalette::ButtonText));
        dc.drawText(box, qflags, caption);
    } else {
        // The disabled look is dark text over a light copy shifted by one pixel. On a face colour
        // of the owner's the light copy is left out.
        if (!hasFaceColor) {
            dc.setPen(ve_system(QPalette::Light));
            dc.drawText(box.translated(1, 1), qflags, caption);
        }
        dc.setPen(ve_system(QPalette::Dark));
        dc.drawText(box, qflags, caption);
    }
    dc.restore();
}

void CButtonVE::DrawContent(QPainter& dc, UIhtheme theme, unsigned ui, const QRect& button,
                            const QRect& face, const QRect& text, unsigned flags, bool enabled) {
    // Copies, because DrawCaption moves the top of the text rectangle it is given.
    QRect b = button, f = face, t = text;
    DrawCaption(dc, theme, ui, b, f, t, flags, enabled, this->text());
}

void CButtonVE::timerEvent(QTimerEvent* event) {
    // The base class runs timers of its own, which have to reach it.
    if (event->timerId() != timer_.timerId()) {
        QPushButton::timerEvent(event);
        return;
    }
    timerTick();
}

void CButtonVE::timerTick() {
    // Tested at each tick because a mouse grab by another widget, or a change of the enabled
    // state, alters the answer without an enter or leave event.
    const int over = IsMouseOver(this, inside_);
    if (over != mouseOver) {
        mouseOver = over;
        update();
    }
    if (!IsVersion6OrLater()) return;
    // The pulse waits until the fade has run out. It counts from 0 to 40, a little over two
    // seconds a round, and repaints at every second tick to halve the drawing.
    if (fadeFramesLeft > 0) {
        --fadeFramesLeft;
        update();
    } else if (themeState == UI_PBS_DEFAULTED) {
        if (++pulseCount > 40) pulseCount = 0;
        if (pulseCount % 2 == 0) update();
    }
}

void CButtonVE::enterEvent(QEnterEvent* event) {
    // Only notes the position; mouseOver follows at the next tick or paint.
    inside_ = true;
    QPushButton::enterEvent(event);
}

void CButtonVE::leaveEvent(QEvent* event) {
    inside_ = false;
    QPushButton::leaveEvent(event);
}

void CButtonVE::mouseReleaseEvent(QMouseEvent* event) {
    // Done before the base class handles the release, since that lifts the button and emits
    // clicked: isDown() would then be false, and a click handler would see the old check state.
    if (event->button() == Qt::LeftButton && isDown())
        checkState = (style_ & UI_BS_PUSHLIKE) ? !checkState : 0;
    QPushButton::mouseReleaseEvent(event);
}

void CButtonVE::focusOutEvent(QFocusEvent* event) {
    update();
    QPushButton::focusOutEvent(event);
}

void CButtonVE::changeEvent(QEvent* event) {
    // The system colours changed: the face follows unless the owner gave one.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The snapshot was drawn in the old colours. The frame count runs on, but without a
        // snapshot DrawStateFade blends nothing in.
        fadeSnapshot.reset();
        if (!hasFaceColor) faceColor = ve_system(QPalette::Button);
        update();
    }
    QPushButton::changeEvent(event);
}

// ---- CButtonVE_Image ----

void CButtonVE_Image::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CButtonVE_Image::setHoverImage(const QImage& image) {
    hoverImage = image;
    update();
}

void CButtonVE_Image::DrawContent(QPainter& dc, UIhtheme theme, unsigned ui, const QRect& button,
                                  const QRect& face, const QRect& text, unsigned flags,
                                  bool enabled) {
    QImage bitmap = (buttonStyle() & UI_BS_BITMAP) ? image_ : QImage();
    // Replaces the picture without a look at UI_BS_BITMAP, so an owner that wants plain text has
    // to clear the hover picture.
    if (enabled && mouseOver && !hoverImage.isNull()) bitmap = hoverImage;
    const int w = bitmap.isNull() ? 0 : bitmap.width();
    const int h = bitmap.isNull() ? 0 : bitmap.height();
    const QString caption = this->text();
    QRect t = text;
    if (!caption.isEmpty()) MeasureCaption(dc, caption, t, flags);
    int x = 0, y = 0;
    if (w >= 1) {
        // A picture 32 wide in a text rectangle from 3 with width 100 goes to 3 + (100 - 32) / 2 =
        // 37. Since the text rectangle shifts with a pushed button, so does the picture.
        const int tw = t.width(), th = t.height();
        x = (flags & UI_DT_CENTER)  ? t.left() + (tw - w) / 2
            : (flags & UI_DT_RIGHT) ? t.left() + tw - w
                                    : t.left();
        y = (flags & UI_DT_VCENTER)   ? t.top() + (th - h) / 2
            : (flags & UI_DT_BOTTOM) ? t.top() + th - h
                                     : t.top();
    }
    dc.save();
    // A picture larger than the face gets a negative offset when centred; the clip keeps it off
    // the edge.
    dc.setClipRect(face, Qt::IntersectClip);
    if (!caption.isEmpty()) {
        QRect b = button, f = face;
        DrawCaption(dc, theme, ui, b, f, t, flags, enabled, caption);
    }
    if (w > 0 && h > 0) {
        // The picture is first laid on the face colour, so its half-transparent pixels blend with
        // that. Key-coloured pixels are still opaque afterwards and are left out when it is drawn.
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(faceColor);
        {
            QPainter pp(&picture);
            pp.drawImage(0, 0, bitmap);
        }
        if (!enabled) {
            DrawEmbossed(dc, picture, QPoint(x, y), QSize(w, h), kUIbuttonKeyColour);
        } else {
            DrawTransparent(dc, picture, QPoint(x, y), QSize(w, h), kUIbuttonKeyColour);
        }
    }
    dc.restore();
}

// ---- ButtonWidget ----

ButtonWidget::ButtonWidget(UIbutton* owner, QWidget* parent) : CButtonVE_Image(parent), owner_(owner) {
    setFocusPolicy(Qt::StrongFocus);
}

bool ButtonWidget::event(QEvent* event) {
    // Tab reaches the button here, before the toolkit's own focus chain takes it.
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    // Without an owner there is no tip text to ask for, and the event goes the base class's way.
    if (event->type() == QEvent::ToolTip && owner_) {
        owner_->showToolTip(static_cast<QHelpEvent*>(event));
        return true;
    }
    return CButtonVE_Image::event(event);
}

void ButtonWidget::keyPressEvent(QKeyEvent* event) {
    // Accepted before the owner test, so a key does not travel on to the parent even when the
    // owner has gone.
    event->accept();
    if (!owner_) return;
    // Shift+Tab moves on too: the window sees the same Tab key.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        UIsend(owner_, UI_MSG_FOCUS_NEXT, 0, nullptr);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter calls press() directly; setDown only changes the look and emits no clicked signal,
        // so the click is not reported twice.
        setDown(true);
        owner_->press();
    }
    // Every other key is swallowed: the space bar does not click the button.
}

// Kept from the base class, which handles the release of the space bar as part of a click.
void ButtonWidget::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void ButtonWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (owner_) {
            const QPoint p = event->position().toPoint();
            owner_->onRButtonDblClk(0, p.x(), p.y());
        }
        return;
    }
    // Qt's default treats a double click as another press, so two quick clicks with the left
    // button count as two.
    CButtonVE_Image::mouseDoubleClickEvent(event);
}

void ButtonWidget::enterEvent(QEnterEvent* event) {
    // The pointer over the inner button is over the window: its status text shows.
    if (owner_) owner_->onNcHitTest();
    CButtonVE_Image::enterEvent(event);
}
