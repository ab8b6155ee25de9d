/*
 * Draws a slider from a title, a number and a Qt scroll bar, and keeps the object's "value" and
 * the bar's thumb in step. Bar actions become scroll codes in barAction(), are turned to one
 * orientation by onHScroll() or onVScroll(), and end in scroll(), which works out the new value,
 * moves the thumb and writes the value. In the other direction, a changed object comes through
 * UIsliderRefresh() to syncValue(), which places the thumb and writes back a corrected value.
 * Parameters are read afresh from the object each time; the window itself holds the thumb, the
 * orientation, the label width and the value of an unfinished drag.
 */
#include "src/ui/ui_slider.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "platform/base/dtype.h"
#include "src/ui/ui_appearance.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_control_rules.h"
#include "src/ui/ui_scale_format.h"

namespace {

using kt::ui::kSliderSpan;

// The value parameters of a slider, read the same way wherever they are used.
struct SliderValues {
    double min = 0.0, max = 100.0;
    int decimals = 2;
    bool integer_mode = false;
    int direction = 0;
    bool horizontal = true;
    // False when the object gives no "value"; `value` then stands at `min` for display, and
    // syncValue() writes nothing back.
    bool has_value = false;
    double value = 0.0;
};

// `scrolling`: the scroll handling's correction of "decimalPoints" (negative → 0) instead of
// the paint's (negative → 2). A corrected number is written back.
SliderValues slider_values(OMobj_id obj, bool scrolling) {
    SliderValues s;
    // The default is set again after a failed read, so it holds whatever that read left in the
    // field.
    if (!UIcontrolReal(obj, "min", &s.min)) s.min = 0.0;
    if (!UIcontrolReal(obj, "max", &s.max)) s.max = 100.0;
    int raw = 2;
    // The correction lands in the object, so the first caller decides: with -3, a scroll stores 0
    // and later paints show no decimals, while a paint stores 2 and later scrolls step by 2
    // decimals.
    if (UIgetNameIntVal(obj, "decimalPoints", &raw) == 1) {
        bool corrected = false;
        s.decimals = kt::ui::slider_decimals(raw, scrolling, &corrected);
        if (corrected) UIsetNameIntVal(obj, "decimalPoints", s.decimals);
    }
    s.integer_mode = UIcontrolIntegerMode(obj);
    // Comes after the write-back above, so integer mode shows no decimals without overwriting the
    // object's "decimalPoints".
    if (s.integer_mode) s.decimals = 0;
    s.direction = UIcontrolInt(obj, "processingDirection", 0);
    s.horizontal = UIcontrolInt(obj, "horizontal", 1) != 0;
    s.has_value = UIcontrolReal(obj, "value", &s.value);
    if (!s.has_value) s.value = s.min;
    return s;
}

// Thickness of a scroll bar in the application's style. The label area, the bar's geometry and the
// default size all use it, which keeps text and bar from overlapping.
int bar_extent() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The font for both measuring and drawing the number; if the two differed, the strip that scroll()
// repaints would not fit the text. A font set, where the window has one and the hook is installed,
// goes before the widget's font.
QFont slider_font(const UIwindow* w) {
    QFont font = w && w->widget() ? w->widget()->font() : QApplication::font();
    if (w && w->fontSet && UIappearance().fontOfSet) UIappearance().fontOfSet(w->fontSet, &font);
    return font;
}

// Digits before the point of a bound: how often its magnitude can be multiplied by 0.1 before
// it is below 1; 64 for a bound that is not finite.
int integer_digits(double bound) {
    // Infinity times 0.1 stays infinity, so the loop below would never end for it.
    if (!std::isfinite(bound)) return 64;
    double m = std::fabs(bound);
    int n = 0;
    // 100 goes 100, 10, 1, 0.1 and gives 3; a bound below 1, such as 0.5, gives 0.
    while (m >= 1.0) {
        m *= 0.1;
        ++n;
    }
    return n;
}

// Compares in the precision in which the object stores "value". A float 0.1 read back as a double
// is not the double 0.1, so a plain comparison would make syncValue() write the same number again
// at each call.
bool same_value(OMobj_id obj, double a, double b) {
    int type = 0;
    OMobj_id value = OMfind_subobj(obj, OMstr_to_name("value"), 1);
    if (!OMis_null_obj(value) && OMget_data_type(value, &type) == 1 && type == DTYPE_FLOAT)
        return static_cast<float>(a) == static_cast<float>(b);
    return a == b;
}

// The bar of a slider: its right double click goes to the slider's window, and the wheel is
// not its to take (the bar moves only by its arrows, page areas and thumb, each of which the
// slider turns into a value).
class ScrollBarWidget final : public QScrollBar {
  public:
    ScrollBarWidget(UIslider* slider, Qt::Orientation o, QWidget* parent)
        : QScrollBar(o, parent), slider_(slider) {}

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton && slider_) {
            const QPoint p = e->position().toPoint();
            // The point is in the bar's own coordinates, not those of the slider's widget.
            slider_->onRButtonDblClk(0, p.x(), p.y());
            return;
        }
        QScrollBar::mouseDoubleClickEvent(e);
    }
    // An ignored wheel event goes on to the parent widget, and the thumb stays where it is.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

  private:
    UIslider* slider_;
};

}  // namespace

// Only the length along the bar comes from the object; the size across it is worked out from the
// application font, the title and the bar. UIsliderCreate() lets "width" and "height" override
// both results, setOrientation() does not.
void UIsliderDefaultSize(OMobj_id obj, int* width, int* height) {
    const QFontMetrics fm(QApplication::font());
    if (UIcontrolInt(obj, "horizontal", 1) != 0) {
        *width = UIcontrolInt(obj, "width", 200);
        *height = bar_extent() + fm.height() + 2 * std::max(0, fm.leading());
    } else {
        *height = UIcontrolInt(obj, "height", 200);
        char* title = nullptr;
        // Stands in for the title's width when the object has no title.
        int extent = 100;
        if (UIgetNameStrVal(obj, "title", &title, 0) == 1 && title)
            extent = fm.horizontalAdvance(QString::fromUtf8(title));
        // The title is the caller's to free; it is still null when the read gave none, which
        // free() accepts.
        std::free(title);
        *width = extent + bar_extent() + 2;
    }
}

// ---- UIslider ----

QRect UIslider::labelArea() const {
    // The part of the widget that the bar leaves free. QRect's bottom and right are inclusive:
    // with a height of 40 and a bar of 16, bottom goes from 39 to 23, leaving 24 rows, and
    // onSize() starts the bar at row 24.
    QWidget* w = widget();
    if (!w) return {};
    QRect r = w->rect();
    if (horizontal_) {
        r.setBottom(r.bottom() - bar_extent());
    } else {
        r.setRight(r.right() - bar_extent());
    }
    return r;
}

QString UIslider::valueText() const {
    if (UIcontrolInt(objectId, "showValue", 1) == 0) return {};
    SliderValues s = slider_values(objectId, false);
    // During a drag that is not written yet, the object still holds the old value, so the tracked
    // one is shown.
    double v = kt::ui::slider_limit(tracking_ ? trackedValue_ : s.value, s.min, s.max);
    return QString::fromUtf8(UIformatValue(objectId, &v, s.decimals, 1));
}

// Digits can differ in width, so the number is measured once for each digit. With bounds 0 and 100
// and 2 decimals, the texts run from "000.00" to "999.99" and the widest counts.
void UIslider::measureValueLabel() {
    const SliderValues s = slider_values(objectId, false);
    const int n = std::max(integer_digits(s.min), integer_digits(s.max));
    const QFontMetrics fm(slider_font(this));
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        std::string text;
        if (s.min < 0) text += '-';
        text.append(static_cast<std::size_t>(n), digit);
        if (s.decimals > 0) {
            text += '.';
            text.append(static_cast<std::size_t>(s.decimals), digit);
        }
        if (text.size() > 63) text.resize(63);
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(text)));
    }
    // The width only grows until onCreate() resets it, so the strip repainted by scroll() still
    // covers a wider number drawn before.
    valueLabelWidth = std::max(valueLabelWidth, widest);
}

void UIslider::makeBar() {
    QWidget* w = widget();
    if (!w) return;
    auto* b = new ScrollBarWidget(this, horizontal_ ? Qt::Horizontal : Qt::Vertical, w);
    b->setRange(0, kSliderSpan);
    // The sizes of the bar's steps do not matter: scroll() ignores the position for line and page
    // codes and computes its own step.
    b->setPageStep(1);
    b->setSingleStep(1);
    b->setFocusPolicy(Qt::NoFocus);
    // With the bar as context object, the connection ends when the bar is deleted.
    QObject::connect(b, &QAbstractSlider::actionTriggered, b, [this](int action) { barAction(action); });
    QObject::connect(b, &QAbstractSlider::sliderReleased, b, [this]() {
        if (!bar_) return;
        // The release arrives as thumbPosition, which writes the value even where the drag itself
        // did not.
        const int position = bar_->sliderPosition();
        if (horizontal_) {
            onHScroll(UIscrollCode::thumbPosition, position);
        } else {
            onVScroll(UIscrollCode::thumbPosition, position);
        }
    });
    // Must be set before onSize(), which returns without placing anything while there is no bar.
    bar_ = b;
    onSize(UI_SIZE_RESTORED, w->width(), w->height());
    applyColoursTo(b, QPalette::Window);
    b->setSliderPosition(thumb_);
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    b->show();
}

void UIslider::barAction(int action) {
    if (!bar_) return;
    UIscrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = UIscrollCode::lineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = UIscrollCode::lineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = UIscrollCode::pageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = UIscrollCode::pageDown; break;
    case QAbstractSlider::SliderMove: code = UIscrollCode::thumbTrack; break;
    case QAbstractSlider::SliderToMinimum: code = UIscrollCode::top; break;
    case QAbstractSlider::SliderToMaximum: code = UIscrollCode::bottom; break;
    default: return;
    }
    // While actionTriggered is emitted, sliderPosition() already holds the action's result but
    // value() is still the old one. Qt takes over the slider position afterwards, which is why
    // setting it below corrects the outcome.
    const int position = bar_->sliderPosition();
    if (horizontal_) {
        onHScroll(code, position);
    } else {
        onVScroll(code, position);
    }
    // The bar shows where the slider put the thumb, not where the action alone would.
    if (bar_ && code != UIscrollCode::thumbTrack) bar_->setSliderPosition(thumb_);
}

void UIslider::setThumb(int position) {
    thumb_ = std::clamp(position, 0, kSliderSpan);
    if (bar_ && bar_->sliderPosition() != thumb_) {
        // Setting the slider position can itself raise a SliderMove action; unblocked, it would
        // come back through barAction() as a drag by the user.
        const bool was = bar_->blockSignals(true);
        bar_->setSliderPosition(thumb_);
        bar_->setValue(thumb_);
        bar_->blockSignals(was);
    }
}

void UIslider::applyEnable() {
    const bool active = UIcontrolActive(objectId);
    if (bar_) bar_->setEnabled(active);
    if (widget()) widget()->setEnabled(active);
}

// scroll() takes "up" as towards the larger value, while a horizontal bar's right arrow arrives as
// lineDown. Swapping the line and page codes makes the right arrow raise the value; positions
// already grow to the right and pass unchanged.
void UIslider::onHScroll(UIscrollCode code, int position) {
    switch (code) {
    case UIscrollCode::lineUp: code = UIscrollCode::lineDown; break;
    case UIscrollCode::lineDown: code = UIscrollCode::lineUp; break;
    case UIscrollCode::pageUp: code = UIscrollCode::pageDown; break;
    case UIscrollCode::pageDown: code = UIscrollCode::pageUp; break;
    default: break;
    }
    scroll(code, position);
}

// A vertical bar counts from its top, so the position is mirrored: 0 at the top becomes
// kSliderSpan. The line and page codes already have the sense scroll() expects.
void UIslider::onVScroll(UIscrollCode code, int position) {
    scroll(code, kSliderSpan - position);
}

void UIslider::scroll(UIscrollCode code, int position) {
    const OMobj_id obj = objectId;
    const SliderValues s = slider_values(obj, true);
    const bool reversed = s.direction == 1;
    // `thumb_` is in the bar's coordinates, `c` and `p` are logical positions. The same mapping
    // serves both ways, here and in the setThumb() call below.
    const int c = kt::ui::slider_thumb(thumb_, s.horizontal, reversed);
    double value = s.value;
    int p = c;
    bool write = true;
    switch (code) {
    case UIscrollCode::lineUp:
    case UIscrollCode::lineDown:
    case UIscrollCode::pageUp:
    case UIscrollCode::pageDown: {
        const bool line = code == UIscrollCode::lineUp || code == UIscrollCode::lineDown;
        double increment = 1.0;
        if (!UIcontrolReal(obj, "increment", &increment)) increment = 1.0;
        double step = line ? kt::ui::slider_line_step(s.decimals, s.integer_mode)
                           : kt::ui::slider_page_within(
                                 kt::ui::slider_page_step(increment, s.integer_mode), s.min,
                                 s.max, s.integer_mode);
        const bool up = code == UIscrollCode::lineUp || code == UIscrollCode::pageUp;
        // Flips the step when exactly one of "down" and "reversed" holds: up on a normal slider
        // adds, up on a reversed one subtracts, down on a reversed one adds.
        if (up == reversed) step = -step;
        value = kt::ui::slider_limit(value + step, s.min, s.max);
        p = kt::ui::slider_position(value, s.min, s.max);
        break;
    }
    case UIscrollCode::thumbPosition:
    case UIscrollCode::thumbTrack:
        p = reversed ? kSliderSpan - position : position;
        value = kt::ui::slider_value(p, s.min, s.max);
        // A drag writes the value as it goes only with "immediateMode"; otherwise it is just shown
        // until the release.
        if (code == UIscrollCode::thumbTrack) write = UIcontrolInt(obj, "immediateMode", 0) != 0;
        break;
    case UIscrollCode::top:
        p = reversed ? kSliderSpan : 0;
        value = kt::ui::slider_value(p, s.min, s.max);
        break;
    case UIscrollCode::bottom:
        p = reversed ? 0 : kSliderSpan;
        value = kt::ui::slider_value(p, s.min, s.max);
        break;
    case UIscrollCode::endScroll:
        write = false;
        break;
    }
    // A step too small to change the logical position leaves the thumb alone, yet the new value is
    // still written below.
    if (p != c) {
        const int logical = kt::ui::slider_scroll_thumb(value, s.min, s.max);
        setThumb(kt::ui::slider_thumb(logical, s.horizontal, reversed));
    }
    // The old text is that of the old thumb position, not of the stored value, which lags behind
    // during an unwritten drag.
    double at_c = kt::ui::slider_value(c, s.min, s.max);
    const std::string old_text = UIformatValue(obj, &at_c, s.decimals, 1);
    const std::string new_text = UIformatValue(obj, &value, s.decimals, 1);
    if (old_text != new_text && widget()) {
        const QRect area = labelArea();
        // The strip ends exactly at the area's right edge: with right at 199 and a label width of
        // 40 it starts at 157 and is 43 wide. A vertical slider repaints its whole label area.
        widget()->update(horizontal_ ? QRect(area.right() - valueLabelWidth - 2, area.top(),
                                             valueLabelWidth + 3, area.height())
                                     : area);
    }
    // The number follows the thumb while it is dragged, before the value is written.
    tracking_ = code == UIscrollCode::thumbTrack && !write;
    if (tracking_) trackedValue_ = value;
    if (write) {
        UIuserEdit edit(obj);
        UIsetNameRealVal(obj, "value", value);
    }
}

void UIslider::syncValue() {
    // Stops the recursion if the write below leads to a refresh that calls this method again.
    if (syncing_) return;
    syncing_ = true;
    const OMobj_id obj = objectId;
    const SliderValues s = slider_values(obj, false);
    // Kept as read, to tell below whether limiting or formatting changed the number.
    const double read = s.value;
    double v = kt::ui::slider_limit(s.value, s.min, s.max);
    setThumb(kt::ui::slider_thumb(kt::ui::slider_position(v, s.min, s.max), s.horizontal,
                                  s.direction != 0));
    // Called for what it leaves in `v`, which it gets by pointer; the text is not used.
    UIformatValue(obj, &v, s.decimals, 1);
    if (s.has_value && !same_value(obj, v, read)) {
        UIuserEdit edit(obj);
        OMset_real_val(OMfind_subobj(obj, OMstr_to_name("value"), 0), v);
    }
    applyEnable();
    syncing_ = false;
}

void UIslider::applyFont() {
    // The slider picks its font when it draws.
}

QWidget* UIslider::innerControl() {
    return bar_ ? static_cast<QWidget*>(bar_.data()) : widget();
}

int UIslider::onCreate() {
    // The order matters below: the label width is reset before measuring, which can only enlarge
    // it, and the orientation is known before makeBar(), which builds the bar from it.
    UIwindInstance(this);
    valueLabelWidth = 0;
    measureValueLabel();
    horizontal_ = UIcontrolInt(objectId, "horizontal", 1) != 0;
    statusText = UIcontrolString(objectId, "message", "");
    if (widget()) widget()->setWindowTitle(QString::fromStdString(UIcontrolString(objectId, "title", "Slider")));
    makeBar();
    applyEnable();
    // What the first paint does: the thumb to the value, a held or rounded value written back.
    syncValue();
    return 0;
}

void UIslider::onSize(int type, int cx, int cy) {
    UIwindOnSize(this, type, cx, cy);
    if (!bar_ || !widget()) return;
    const QRect r = widget()->rect();
    const int e = bar_extent();
    if (horizontal_) {
        // The added 1 makes up for the inclusive bottom, so the bar's last row is the widget's
        // last row.
        bar_->setGeometry(r.left(), r.bottom() + 1 - e, r.width(), e);
    } else {
        bar_->setGeometry(r.right() + 1 - e, r.top(), e, r.height());
    }
}

void UIslider::onDestroy() {
    UIcontrol::onDestroy();
}

// Replaces the bar, since the new one is built for the other direction. The object's "horizontal"
// must already agree with the argument, because the default size is read from the object. `thumb_`
// keeps its old bar position, so the caller has to run syncValue() afterwards, as
// UIsliderRefresh() does.
void UIslider::setOrientation(bool horizontal) {
    if (bar_) {
        bar_->hide();
        // Deletion waits for the event loop, so the bar survives if this call was reached from one
        // of its own signals.
        bar_->deleteLater();
        bar_ = nullptr;
    }
    horizontal_ = horizontal;
    int width = 0, height = 0;
    UIsliderDefaultSize(objectId, &width, &height);
    if (QWidget* w = widget()) {
        w->setGeometry(UIcontrolInt(objectId, "x", 0), UIcontrolInt(objectId, "y", 0), width, height);
    }
    makeBar();
}

int UIslider::onEraseBkgnd(QPainter& painter) {
    return paintBackground(painter);
}

void UIslider::onPaint(QPainter& painter) {
    QWidget* w = widget();
    if (!w || w->isMinimized()) return;
    const QRect area = labelArea();
    // With a background picture the fill is left out, as it would paint over the picture.
    if (backgroundPixmap.isNull()) {
        painter.fillRect(area, backgroundColor == -1 ? QApplication::palette().color(QPalette::Button)
                                                     : UIqcolor(backgroundColor));
    }
    painter.save();
    painter.setFont(slider_font(this));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QColor fg = foregroundColor == -1 ? QApplication::palette().color(QPalette::ButtonText)
                                            : UIqcolor(foregroundColor);
    painter.setPen(fg);
    char* title = nullptr;
    if (UIgetNameStrVal(objectId, "title", &title, 0) == 1 && title) {
        const QString t = QString::fromUtf8(title);
        // A horizontal slider has title and number on one line, at the left and right ends; a
        // vertical one has the title at the top and the number at the bottom, both against the
        // bar.
        if (horizontal_) {
            painter.drawText(QRect(area.left(), area.top(), area.width(), area.height()),
                             Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, t);
        } else {
            painter.drawText(QRect(area.left(), area.top(), area.width() - 2, area.height()),
                             Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, t);
        }
    }
    std::free(title);
    const QString value = valueText();
    if (!value.isEmpty()) {
        // In an area 100 wide the number gets 100 when horizontal and 99 when vertical, which
        // keeps it a pixel off a vertical bar.
        const int right_gap = horizontal_ ? 1 : 2;
        painter.drawText(QRect(area.left(), area.top(), area.width() - right_gap + 1, area.height()),
                         Qt::AlignRight | Qt::AlignBottom | Qt::TextDontClip, value);
    }
    painter.restore();
}

int UIsliderUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIslider>(obj, mask, seq, UIsliderRefresh, UIsliderCreate);
}

// Returns 0 when controls cannot be created or memory runs out, else the result of
// UIcontrolMake().
int UIsliderCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    const int x = UIcontrolInt(obj, "x", 0), y = UIcontrolInt(obj, "y", 0);
    int width = 0, height = 0;
    UIsliderDefaultSize(obj, &width, &height);
    width = UIcontrolInt(obj, "width", width);
    height = UIcontrolInt(obj, "height", height);
    auto* slider = new (std::nothrow) UIslider();
    if (!slider) return 0;
    return UIcontrolMake(slider, obj, QRect(x, y, width, height));
}

// Applies only what changed in the object. "increment" and "immediateMode" are not looked at,
// because scroll() reads them each time it needs them.
void UIsliderRefresh(UIslider* slider, OMobj_id obj) {
    if (!slider || UIoffscreenMode || !slider->widget()) return;
    slider->beginRefresh();
    UIwindRefresh(slider, obj);
    bool repaint = false;
    for (const char* name : {"title", "min", "max", "decimalPoints", "value", "mode", "showValue",
                             "processingDirection"}) {
        if (slider->changed(name)) repaint = true;
    }
    // Done before the measuring and syncValue() below, so that the thumb is placed on the new bar.
    if (slider->changed("horizontal")) {
        slider->setOrientation(UIcontrolInt(obj, "horizontal", 1) != 0);
        repaint = true;
    }
    if (slider->changed("message")) slider->statusText = UIcontrolString(obj, "message", "");
    // Handled on its own because a change of "active" alone asks for no repaint and so does not
    // reach the applyEnable() in syncValue().
    if (slider->changed("active")) {
        const bool active = UIcontrolActive(obj);
        if (slider->bar()) slider->bar()->setEnabled(active);
        slider->widget()->setEnabled(active);
    }
    if (slider->changed("color") && slider->bar()) slider->applyColoursTo(slider->bar(), QPalette::Window);
    if (repaint) {
        slider->measureValueLabel();
        slider->syncValue();
        slider->widget()->update();
    }
}
