/*
 * Lays a Qt button over the whole of a window and keeps three things in step: what the button
 * shows, the state field and the object's "set" value. Creation and a change of "labelPixmap" load
 * the picture first and then call makeButton, since the picture decides which button class is
 * built. User input goes from the button through clicked() or pictureToggled() into the object,
 * and changes of the object come back through UItoggleRefresh. A check box holds its own check
 * mark, but the picture button paints from state, so a new state needs setChecked in one form and
 * update in the other.
 */
#include "src/ui/ui_toggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>
#include <new>

#include "src/ui/ui_binding.h"
#include "src/ui/ui_scale_format.h"

namespace {

// A tooltip message is cut to this many characters.
constexpr int kToggleTipMax = 80;

// What both forms of the inner button share: the right double click goes to the toggle's
// window, and a tooltip request asks the toggle for its text.
bool toggle_button_event(UItoggle* toggle, QWidget* button, QEvent* e) {
    if (!toggle) return false;
    if (e->type() == QEvent::ToolTip) {
        const std::string tip = toggle->toolTipText();
        auto* help = static_cast<QHelpEvent*>(e);
        if (tip.empty()) {
            QToolTip::hideText();
            // Ignoring the event lets Qt ask the parent widget for a tooltip next, while the true
            // result keeps the button class from handling it.
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), button);
        }
        return true;
    }
    if (e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        toggle->onRButtonDblClk(0, p.x(), p.y());
        return true;
    }
    return false;
}

class ToggleCheckBox final : public QCheckBox {
  public:
    ToggleCheckBox(UItoggle* toggle, QWidget* parent) : QCheckBox(parent), toggle_(toggle) {}

  protected:
    bool event(QEvent* e) override {
        if (toggle_button_event(toggle_, this, e)) return true;
        return QCheckBox::event(e);
    }

  private:
    UItoggle* toggle_;
};

// The picture form: drawn by the toggle, pressed in while set; each press (the second press of
// a double click too) toggles it, and the press is not passed on.
class TogglePictureButton final : public QAbstractButton {
  public:
    TogglePictureButton(UItoggle* toggle, QWidget* parent) : QAbstractButton(parent), toggle_(toggle) {
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    bool event(QEvent* e) override {
        if (toggle_button_event(toggle_, this, e)) return true;
        return QAbstractButton::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The base class ignores other buttons, so Qt offers the press to the parent widget, where
        // the window's event filter takes it.
        if (e->button() != Qt::LeftButton) return QAbstractButton::mousePressEvent(e);
        if (toggle_) toggle_->pictureToggled();
    }
    // Qt hands the second press of a double click to mousePressEvent before this, which has
    // toggled again already.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // QWidget's default handler calls mousePressEvent, which would toggle once more, so a left
        // double click stops here.
        if (e->button() != Qt::LeftButton) QAbstractButton::mouseDoubleClickEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent*) override {}
    void paintEvent(QPaintEvent*) override;

  private:
    UItoggle* toggle_;
};

// The classic look of the picture button: face, edges (sunken while set), the background
// picture, the label picture centred (one pixel down and right while set), the focus rectangle,
// the grey pattern when disabled, a black frame.
void TogglePictureButton::paintEvent(QPaintEvent*) {
    if (!toggle_) return;
    QPainter p(this);
    const bool selected = toggle_->state != 0;
    const QRect r = rect();
    const QPalette sys = QApplication::palette();
    const QColor face =
        toggle_->backgroundColor != -1 ? UIqcolor(toggle_->backgroundColor) : sys.color(QPalette::Button);
    p.fillRect(r, face);
    QRect in = r.adjusted(1, 1, -1, -1);
    const QColor light = sys.color(QPalette::Light), dark = sys.color(QPalette::Dark);
    if (in.width() > 0 && in.height() > 0) {
        p.setPen(selected ? dark : light);
        p.drawLine(in.topLeft(), in.topRight());
        p.drawLine(in.topLeft(), in.bottomLeft());
        // Raised, the button has light upper and left edges and dark lower and right ones;
        // pressed, it has just the dark upper and left pair.
        if (!selected) {
            p.setPen(dark);
            p.drawLine(in.bottomLeft(), in.bottomRight());
            p.drawLine(in.topRight(), in.bottomRight());
        }
    }
    if (!toggle_->backgroundPixmap.isNull())
        p.drawTiledPixmap(in, QPixmap::fromImage(toggle_->backgroundPixmap));
    QRect area = in.adjusted(2, 2, -2, -2);
    if (selected) area.translate(1, 1);
    const QImage& bm = toggle_->labelBitmap;
    // The picture's rectangle: half its size each way from the area's centre, clipped to it.
    const int cx = area.x() + area.width() / 2, cy = area.y() + area.height() / 2;
    // A 40 x 24 button leaves a 34 x 18 area at (3, 3) with its centre at (20, 12), so a 16 x 16
    // picture starts at (12, 4), or at (13, 5) while set. A picture larger than the area shows its
    // middle part.
    const QPoint at(cx - bm.width() / 2, cy - bm.height() / 2);
    const QRect pic = QRect(at, bm.size()).intersected(area);
    if (!bm.isNull() && !pic.isEmpty()) {
        p.setClipRect(pic);
        p.drawImage(at, bm);
        p.setClipping(false);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = pic.adjusted(-1, -1, 1, 1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
    if (!isEnabled()) {
        // The first column alternates with the row, which gives a checkerboard: row 0 paints x =
        // 0, 2, 4 and row 1 paints x = 1, 3, 5.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + ((r.left() + y) & 1); x <= r.right(); x += 2)
                p.fillRect(x, y, 1, 1, QColor(128, 128, 128));
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // An outline one pixel wide reaches one pixel past its rectangle, so the rectangle is made one
    // smaller to keep the right and bottom lines inside.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

// An "enable" of 1 allows a tooltip in both forms, 0 in the picture form alone, and other values
// in neither.
std::string UItoggle::toolTipText() const {
    if (!(toolTipEnable == 1 || (toolTipEnable == 0 && pictureForm()))) return {};
    OMobj_id tip = OMfind_subobj(objectId, OMstr_to_name("toolTip"), 1);
    if (OMis_null_obj(tip)) return {};
    std::string text = UIcontrolString(tip, "message", "");
    if (static_cast<int>(text.size()) > kToggleTipMax) text.resize(kToggleTipMax);
    return text;
}

// Needs labelBitmap loaded beforehand and does nothing without a widget. Font, check mark and
// enabled state are left to the caller, which sets them afterwards on the new button.
void UItoggle::makeButton(const std::string& text) {
    QWidget* w = widget();
    if (!w) return;
    const QRect area = button_ ? button_->geometry() : w->rect();
    if (button_) {
        button_->hide();
        // Deletion waits for the event loop, because a rebuild may be reached while one of the old
        // button's own handlers is still running.
        button_->deleteLater();
        button_ = nullptr;
    }
    QAbstractButton* b = nullptr;
    if (pictureForm()) {
        b = new TogglePictureButton(this, w);
    } else {
        auto* box = new ToggleCheckBox(this, w);
        box->setAutoFillBackground(true);
        // The signal comes with the user's clicks and not with setChecked, so a state set by
        // onCreate or UItoggleRefresh is not written back to the object.
        QObject::connect(box, &QCheckBox::clicked, box, [this]() { clicked(); });
        b = box;
    }
    b->setText(QString::fromStdString(text));
    b->setGeometry(area);
    button_ = b;
    applyColoursTo(b, QPalette::Window, QApplication::palette().color(QPalette::Button));
    b->show();
}

void UItoggle::clicked() {
    if (!button_) return;
    UIuserEdit edit(objectId);
    if (!pictureForm()) {
        state = button_->isChecked() ? 1 : 0;
        // Written before "do", so that whatever "do" starts finds the new state.
        UIsetNameIntVal(objectId, "set", state);
    }
    OMset_state_mode(4);
    UIsetNameIntVal(objectId, "do", 1);
    OMset_state_mode(1);
}

void UItoggle::pictureToggled() {
    // Any non-zero state counts as set: 5 becomes 0, and the next press makes it 1.
    state = state ? 0 : 1;
    {
        UIuserEdit edit(objectId);
        UIsetNameIntVal(objectId, "set", state);
    }
    // The pointer is read after the write, so it names the button in place now if the write led to
    // a rebuild.
    if (button_) button_->update();
}

// The base method sets the font on innerControl(), which is the button once there is one, so this
// has to follow makeButton.
void UItoggle::applyFont() {
    UIwindow::applyFont();
}

QWidget* UItoggle::innerControl() {
    return button_ ? static_cast<QWidget*>(button_.data()) : widget();
}

int UItoggle::onCreate() {
    UIwindInstance(this);
    state = 0;
    labelBitmap = QImage();
    statusText = UIcontrolString(objectId, "message", "");
    const std::string text = UIcontrolString(objectId, "label", "Toggle");
    alignment = 0;
    labelText.clear();
    LoadLabelPixmap();
    makeButton(text);
    applyFont();
    state = UIcontrolInt(objectId, "set", 0);
    if (button_ && !pictureForm()) button_->setChecked(state != 0);
    toolTipEnable = 0;
    if (OMobj_id tip = OMfind_subobj(objectId, OMstr_to_name("toolTip"), 1); !OMis_null_obj(tip))
        toolTipEnable = UIcontrolInt(tip, "enable", 0);
    if (button_) button_->setEnabled(UIcontrolActive(objectId));
    return 0;
}

void UItoggle::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (button_ && widget()) button_->setGeometry(widget()->rect());
}

void UItoggle::onDestroy() {
    UIlabel::onDestroy();
}

void UItoggle::onPaint(QPainter&) {
    // The inner button covers the whole window.
}

int UItoggleUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UItoggle>(obj, mask, seq, UItoggleRefresh, UItoggleCreate);
}

int UItoggleCreate(OMobj_id obj) {
    return UIcontrolCreateLabelled<UItoggle>(obj, "Toggle", 2);
}

void UItoggleRefresh(UItoggle* toggle, OMobj_id obj) {
    if (!toggle || UIoffscreenMode || !toggle->widget()) return;
    toggle->beginRefresh();
    UIwindRefresh(toggle, obj);
    QAbstractButton* b = toggle->button();
    if (toggle->changed("label") && b) {
        char* text = nullptr;
        if (UIgetNameStrVal(obj, "label", &text, 0) == 1 && text) b->setText(QString::fromUtf8(text));
        std::free(text);
    }
    // Handled before "labelPixmap", so that a button rebuilt there starts from the new state.
    if (toggle->changed("set")) {
        toggle->state = UIcontrolInt(obj, "set", 0);
        if (b && !toggle->pictureForm()) {
            b->setChecked(toggle->state != 0);
        } else if (b) {
            b->update();
        }
    }
    if (toggle->changed("message")) toggle->statusText = UIcontrolString(obj, "message", "");
    if (b) b->setEnabled(UIcontrolActive(obj));
    if (toggle->changed("toolTip")) {
        OMobj_id tip = OMfind_subobj(obj, OMstr_to_name("toolTip"), 1);
        toggle->toolTipEnable = UIcontrolInt(tip, "enable", 0);
    }
    if (toggle->changed("labelPixmap")) {
        const std::string text = UIcontrolString(obj, "label", "Toggle");
        toggle->LoadLabelPixmap();
        // After this call b is the old button, hidden and due for deletion, so the code below asks
        // button() again.
        toggle->makeButton(text);
        // The new button shows what the old one showed: the window's font and the state.
        toggle->applyFont();
        if (QAbstractButton* nb = toggle->button()) {
            if (!toggle->pictureForm()) nb->setChecked(toggle->state != 0);
            nb->setEnabled(UIcontrolActive(obj));
        }
    }
    if (toggle->changed("color")) {
        if (QAbstractButton* nb = toggle->button())
            toggle->applyColoursTo(nb, QPalette::Window, QApplication::palette().color(QPalette::Button));
    }
}
