/*
 * Ties a round knob on the screen to the named values of an object. UIdialCreate makes the widget,
 * onCreate loads its settings, and UIdialRefresh carries later changes over, corrects values out
 * of range and asks for a repaint. Outside a drag, onPaint rereads the limits and the value from
 * the object and leaves in angle the place where the pointer was drawn. A left press copies the
 * same values into the dial and sets dragging; from then on track turns mouse positions into
 * values, and painting uses that copy until the release.
 */
#include "src/ui/ui_dial.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_scale_format.h"
#include "src/ui/ui_views_util.h"

using kt::ui::changed_since;
using kt::ui::DialLayout;
using kt::ui::DialRange;
using kt::ui::DialRect;
using kt::ui::DialTone;

namespace {

double dial_real_or(OMobj_id obj, const char* name, double fallback) {
    double v = 0;
    return UIgetNameRealVal(obj, name, &v) == 1 ? v : fallback;
}

bool dial_has_real(OMobj_id obj, const char* name, double* v) {
    return UIgetNameRealVal(obj, name, v) == 1;
}

// The system colours of a raised control, from the application's palette.
QColor dial_system(QPalette::ColorRole role) { return QApplication::palette().color(role); }

// A very small window gives a layout rectangle whose right edge lies left of its left edge: a
// width of 3 makes the area run from 2 to 1. The size is then held at 0.
QRect dial_qrect(const DialRect& r) {
    return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

// A title is shown when "title" holds a non-empty text.
int dial_title_shown(OMobj_id obj) {
    char* t = nullptr;
    const bool shown = UIgetNameStrVal(obj, "title", &t, 0) == 1 && t && *t;
    // The text is freed here whether or not it was found; free accepts the null that t starts
    // with.
    std::free(t);
    return shown ? 1 : 0;
}

// An empty text that is present is returned as it is; the fallback stands in only when the lookup
// fails or gives no text.
std::string dial_string_or(OMobj_id obj, const char* name, const char* fallback) {
    char* t = nullptr;
    std::string s = fallback;
    if (UIgetNameStrVal(obj, name, &t, 0) == 1 && t) s = t;
    std::free(t);
    return s;
}

}  // namespace

// ---- window ----

QFont UIdial::dialFont() const {
    // Both layout and onPaint take their font from here, so the bands are measured in the font the
    // text is drawn with. The application's font serves until there is a widget.
    QFont font = widget() ? widget()->font() : QApplication::font();
    if (fontSet && UIappearance().fontOfSet) UIappearance().fontOfSet(fontSet, &font);
    return font;
}

void UIdial::makeBrushes(QColor face) {
    highlightBrush = dial_system(QPalette::Light);
    shadowBrush = dial_system(QPalette::Dark);
    faceBrush = face;
    eraseBrush = face;
}

// The limits and valuePerRev date from the last paint or press, while bounded() follows the hasMin
// and hasMax of the last refresh.
DialRange UIdial::range() const {
    DialRange r;
    r.minValue = minValue;
    r.maxValue = maxValue;
    r.valuePerRev = valuePerRev;
    r.bounded = bounded();
    return r;
}

// Worked out anew on each call, so painting and mouse tracking agree on the centre after a resize.
// Without a widget the size is 0 by 0 and the radius comes out negative, which the drawing helpers
// reject.
DialLayout UIdial::layout() const {
    const QWidget* w = widget();
    const int width = w ? w->width() : 0, height = w ? w->height() : 0;
    const int h = QFontMetrics(dialFont()).boundingRect(QStringLiteral("XXX")).height();
    return kt::ui::dial_layout(DialRect{0, 0, width, height}, h, hasTitle != 0, showValue != 0);
}

void UIdial::applyFont() {
    if (!widget()) return;
    widget()->setFont(dialFont());
    widget()->repaint();
}

int UIdial::onCreate() {
    UIwindInstance(this);
    makeBrushes(backgroundColor != -1 ? UIqcolor(backgroundColor) : dial_system(QPalette::Button));
    // These three are read outright because UIdialRefresh rereads them only when they have changed
    // since its reference sequence.
    showValue = kt::ui::int_or(objectId, "showValue", 1);
    hasTitle = dial_title_shown(objectId);
    statusText = dial_string_or(objectId, "message", "");
    UIdialRefresh(this, objectId);
    return 0;
}

void UIdial::onDestroy() {
    highlightBrush = faceBrush = shadowBrush = eraseBrush = QColor();
    UIwindow::onDestroy();
}

// Returns 1 on both paths; the grey fill is used only when paintBackground has not done the work.
int UIdial::onEraseBkgnd(QPainter& painter) {
    if (paintBackground(painter)) return 1;
    // The dial's own window background: light grey.
    if (widget()) painter.fillRect(widget()->rect(), QColor(192, 192, 192));
    return 1;
}

namespace {

const QColor& dial_tone_colour(const UIdial& d, DialTone t) {
    switch (t) {
    case DialTone::highlight: return d.highlightBrush;
    case DialTone::shadow: return d.shadowBrush;
    case DialTone::face: break;
    }
    return d.faceBrush;
}

// Three discs of one size, each over the last: the dark one shifted up and left, the light one
// down and right, the face in the middle. What stays visible is a dark rim at the upper left and a
// light one at the lower right, so the order matters.
void dial_draw_face(QPainter& p, const UIdial& d, const DialLayout& l) {
    const int r = static_cast<int>(std::trunc(l.radius));
    if (r <= 0) return;
    // Ellipses bounded by (c - r, c + r + 1) with exclusive far edges.
    const QRect e(l.centre.x - r, l.centre.y - r, 2 * r, 2 * r);
    p.save();
    p.setPen(QPen(dial_system(QPalette::Dark), 1));
    p.setBrush(d.shadowBrush);
    p.drawEllipse(e.translated(-1, -1));
    p.setPen(QPen(dial_system(QPalette::Light), 0));
    p.setBrush(d.highlightBrush);
    p.drawEllipse(e.translated(1, 1));
    p.setPen(QPen(dial_system(QPalette::Button), 1));
    p.setBrush(d.faceBrush);
    p.drawEllipse(e);
    // Brings back the caller's pen, with which dial_draw_pointer later outlines its facets.
    p.restore();
}

void dial_draw_ticks(QPainter& p, UIdial& d, const DialLayout& l) {
    // Read from the object on each paint, during a drag too.
    d.numTicks = kt::ui::dial_clamp_ticks(kt::ui::int_or(d.objectId, "numTicks", 12));
    if (l.radius - 4 <= 0) return;
    for (double a : kt::ui::dial_tick_angles(d.bounded(), d.numTicks)) {
        const kt::ui::DialPoint t = kt::ui::dial_tick_point(l.centre, l.radius, a);
        // The dark square covers all but the top row and left column of the light one. For a dot
        // at (100, 50) the light square spans 99 to 101 across and the dark one 100 to 102, which
        // leaves a lit edge at the upper left.
        p.fillRect(QRect(t.x - 1, t.y - 1, 3, 3), d.highlightBrush);
        p.fillRect(QRect(t.x, t.y, 3, 3), d.shadowBrush);
    }
}

void dial_draw_pointer(QPainter& p, const UIdial& d, const DialLayout& l, double a, bool erase) {
    if (l.radius - 4 <= 0) return;
    const kt::ui::DialPointer q = kt::ui::dial_pointer(l.centre, l.radius, a);
    auto pt = [](kt::ui::DialPoint x) { return QPoint(x.x, x.y); };
    const auto tones = kt::ui::dial_facet_tones(a);
    // The order left, right, base must match the order of the tones from dial_facet_tones, since
    // both arrays are read with the same index.
    const QPolygon facets[3] = {
        QPolygon({pt(q.front), pt(q.left), pt(q.tip)}),
        QPolygon({pt(q.front), pt(q.right), pt(q.tip)}),
        QPolygon({pt(q.front), pt(q.right), pt(q.left)}),
    };
    p.save();
    for (int i = 0; i < 3; ++i) {
        p.setBrush(erase ? d.eraseBrush : dial_tone_colour(d, tones[static_cast<size_t>(i)]));
        p.drawPolygon(facets[i]);
    }
    p.restore();
}

}  // namespace

// Paints from back to front: background and frame, then the texts, then the face, the ticks and
// the pointer over them.
void UIdial::onPaint(QPainter& painter) {
    QWidget* w = widget();
    if (!w || isMinimized()) return;
    const QFont font = dialFont();
    painter.setFont(font);
    const int width = w->width(), height = w->height();
    // A colour of -1 means none was set; the brushes then keep what makeBrushes gave them.
    if (backgroundColor != -1) {
        faceBrush = UIqcolor(backgroundColor);
        eraseBrush = faceBrush;
    }
    const QColor around =
        backgroundColor != -1 ? UIqcolor(backgroundColor) : dial_system(QPalette::Button);
    // The fill stops 2 pixels short of the edges and the frame takes only the outermost pixel, so
    // the ring between them keeps the background painted earlier.
    painter.fillRect(QRect(2, 2, std::max(0, width - 4), std::max(0, height - 4)), around);
    // A raised frame: white at the left and top, the shadow colour at the bottom and right.
    painter.fillRect(QRect(0, 0, 1, height), Qt::white);
    painter.fillRect(QRect(0, 0, width, 1), Qt::white);
    painter.fillRect(QRect(1, height - 1, std::max(0, width - 2), 1), dial_system(QPalette::Dark));
    painter.fillRect(QRect(width - 1, 1, 1, std::max(0, height - 1)), dial_system(QPalette::Dark));

    // A drag shows the value it is making, not yet the object's.
    if (!dragging) {
        // "min" has to be read before "value", because it is the fallback: with a "min" of 10 and
        // no "value" the dial stands at 10.
        minValue = dial_real_or(objectId, "min", 0);
        value = dial_real_or(objectId, "value", minValue);
        maxValue = dial_real_or(objectId, "max", 100);
        decimalPoints = kt::ui::int_or(objectId, "decimalPoints", 2);
        if (!realValued) decimalPoints = 0;
    }
    const QColor text =
        foregroundColor != -1 ? UIqcolor(foregroundColor) : dial_system(QPalette::WindowText);
    painter.setPen(text);
    const DialLayout l = layout();
    const QRect area = dial_qrect(l.area);
    const int h = l.valueBand.bottom - l.valueBand.top;
    if (hasTitle) {
        const std::string title = dial_string_or(objectId, "title", "Dial");
        painter.drawText(QRect(area.left(), 0, area.width(), l.titleBand.bottom - l.titleBand.top),
                         Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(title));
    }
    if (showValue) {
        const char* shown = dragging ? UIformatNumber(&value, decimalPoints, 1)
                                     : UIformatValue(objectId, &value, decimalPoints, 1);
        painter.drawText(QRect(area.left(), l.valueBand.top, area.width(), h),
                         Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(shown ? shown : ""));
    }
    double a = 0;
    // A drag must not store this angle: track measures the next step of a free dial from the angle
    // it left itself.
    if (dragging) {
        a = kt::ui::dial_value_to_angle(range(), value);
    } else {
        // Without a "valuePerRev" one turn covers the whole range, 100 for limits of 0 and 100. It
        // is set before range() is called below, which copies it.
        valuePerRev = dial_real_or(objectId, "valuePerRev", maxValue - minValue);
        numTicks = kt::ui::dial_clamp_ticks(kt::ui::int_or(objectId, "numTicks", 12));
        angle = kt::ui::dial_paint_angle(range(), value);
        a = angle;
    }
    painter.setPen(foregroundColor == -1 ? QPen(Qt::black, 0) : QPen(UIqcolor(foregroundColor), 0));
    dial_draw_face(painter, *this, l);
    dial_draw_ticks(painter, *this, l);
    dial_draw_pointer(painter, *this, l, a, false);
}

void UIdial::writeValue() {
    // The edit object has to stay in scope until the write is done, since it marks the write as
    // the user's.
    UIuserEdit edit(objectId);
    UIsetNameRealVal(objectId, "value", value);
}

// Turns a mouse position into a value, shows it, and then moves angle on for the next step. With
// limits of 0 and 100 and the centre at (70, 70), the mouse at (120, 70) gives 90 degrees and a
// value of about 83.3.
void UIdial::track(int x, int y, bool press) {
    const DialLayout l = layout();
    const double dx = x - l.centre.x, dy = y - l.centre.y;
    // At the centre the pointer has no direction.
    if (dx == 0 && dy == 0) return;
    // The angle passed here is still that of the last paint or step, which both the dead zone and
    // the sweep are measured against; it may change only at the end.
    const double d = kt::ui::dial_point_to_angle(bounded(), angle, dx, dy);
    if (bounded()) {
        value = kt::ui::dial_arc_value(minValue, maxValue, d);
    } else if (!press) {
        kt::ui::DialTurn turn;
        turn.valuePerRev = valuePerRev;
        turn.realValued = realValued != 0;
        turn.hasMin = hasMin != 0;
        turn.hasMax = hasMax != 0;
        turn.minValue = minValue;
        turn.maxValue = maxValue;
        value = kt::ui::dial_turn_value(turn, value, angle, d);
    }
    if (immediateMode) writeValue();
    // The value as shown: rounded to the decimals on display.
    if (showValue) UIformatNumber(&value, decimalPoints, 1);
    // This paints at once, while dragging is set, so onPaint draws the pointer from value and not
    // from angle.
    if (widget()) widget()->repaint();
    // A press points the knob at the mouse, also on a free dial whose value stays; a turn
    // follows the value.
    angle = press ? d * kt::ui::kDialDegToRad : kt::ui::dial_value_to_angle(range(), value);
}

void UIdial::onButtonDown(int button, unsigned, int x, int y) {
    // A disabled window takes no mouse input.
    if (button != UI_BUTTON_LEFT || dragging || !widget() || !widget()->isEnabled()) return;
    // Set before track is called: its repaint would otherwise reload the value from the object and
    // lose the one just made.
    dragging = 1;
    immediateMode = kt::ui::int_or(objectId, "immediateMode", 0);
    minValue = dial_real_or(objectId, "min", 0);
    maxValue = dial_real_or(objectId, "max", 100);
    value = dial_real_or(objectId, "value", minValue);
    decimalPoints = realValued ? kt::ui::int_or(objectId, "decimalPoints", 2) : 0;
    numTicks = kt::ui::dial_clamp_ticks(kt::ui::int_or(objectId, "numTicks", 12));
    valuePerRev = dial_real_or(objectId, "valuePerRev", maxValue - minValue);
    // The pointer is drawn as if one turn never stood for more than the range, and the drag has to
    // agree. With limits of 0 and 100 and a "valuePerRev" of 500, a full turn would otherwise add
    // 500 instead of 100.
    if (valuePerRev > maxValue - minValue) valuePerRev = maxValue - minValue;
    startTurns = kt::ui::dial_start_turns(value, minValue, valuePerRev);
    track(x, y, true);
}

void UIdial::onMouseMove(unsigned, int x, int y) {
    if (!dragging) return;
    track(x, y, false);
}

void UIdial::onButtonUp(int button, unsigned, int, int) {
    if (button != UI_BUTTON_LEFT || !dragging) return;
    // Cleared before the write, so that a refresh the write leads to may take the object's value
    // again. The release position is ignored; the value is that of the last press or motion.
    dragging = 0;
    startTurns = 0;
    if (!immediateMode) writeValue();
}

// ---- methods ----

int UIdialUpdate(OMobj_id obj, int mask, int seq) {
    return UIcontrolUpdate<UIdial>(obj, mask, seq, &UIdialRefresh, &UIdialCreate);
}

int UIdialCreate(OMobj_id obj) {
    if (!UIcontrolsCanCreate()) return 0;
    auto* dial = new (std::nothrow) UIdial();
    if (!dial) return 0;
    const int x = kt::ui::int_or(obj, "x", 0), y = kt::ui::int_or(obj, "y", 0);
    const int width = kt::ui::int_or(obj, "width", 140);
    const int height = kt::ui::int_or(obj, "height", 140);
    if (!UIcontrolMake(dial, obj, QRect(x, y, width, height))) return 0;
    // The caption falls back to "Dial", but a dial without a title still draws none on its face.
    dial->widget()->setWindowTitle(QString::fromStdString(dial_string_or(obj, "title", "Dial")));
    return 1;
}

void UIdialRefresh(UIdial* dial, OMobj_id obj) {
    if (!dial || !dial->widget()) return;
    // Taken before UIwindRefresh, so the tests below compare against one point, the state before
    // this refresh.
    const int ref = UIreference_seq(dial, obj);
    UIwindRefresh(dial, obj);
    if (dial->backgroundColor != -1) {
        dial->faceBrush = UIqcolor(dial->backgroundColor);
        dial->eraseBrush = dial->faceBrush;
    }
    bool repaint = false;
    if (changed_since(obj, "title", ref)) {
        dial->hasTitle = dial_title_shown(obj);
        repaint = true;
    }
    if (changed_since(obj, "message", ref)) dial->statusText = dial_string_or(obj, "message", "");
    int mode = 0;
    if (UIgetNameIntVal(obj, "mode", &mode) == 1) {
        // Mode 1 makes an integer dial without decimals; another number, or no mode, makes a real
        // one.
        if (mode == 1) {
            dial->realValued = 0;
            OMpush_ctx(obj, 0, 0, 0);
            UIsetNameIntVal(obj, "decimalPoints", 0);
            OMpop_ctx(obj);
        } else {
            dial->realValued = 1;
        }
        repaint = true;
    } else {
        dial->realValued = 1;
    }
    // A drag owns the dial's value until the release: what the object says meanwhile (its own
    // earlier changes, or the drag's immediate writes) must not take it back.
    const double value = dial_real_or(obj, "value", 0);
    if (!dial->dragging) dial->value = value;
    // The limits are checked against the object's value, not the dial's, so they hold during a
    // drag too. A value of 120 with a "max" of 100 is written back as 100.
    double limit = 0;
    dial->hasMin = dial_has_real(obj, "min", &limit) ? 1 : 0;
    if (dial->hasMin && limit > value) UIsetNameRealVal(obj, "value", limit);
    dial->hasMax = dial_has_real(obj, "max", &limit) ? 1 : 0;
    // Written as a negation so that a NaN, which fails every comparison, is replaced by the
    // maximum too.
    if (dial->hasMax && !(value <= limit)) UIsetNameRealVal(obj, "value", limit);
    int n = 0;
    double per = 0;
    // The object may hold 0 ticks; dial_clamp_ticks still draws the dial as if it held 1.
    if (UIgetNameIntVal(obj, "numTicks", &n) == 1 && n < 0) UIsetNameIntVal(obj, "numTicks", 0);
    if (dial_has_real(obj, "valuePerRev", &per) && per < 0) UIsetNameRealVal(obj, "valuePerRev", 0);
    if (UIgetNameIntVal(obj, "decimalPoints", &n) == 1 && n < 0)
        UIsetNameIntVal(obj, "decimalPoints", 0);
    // Outside a drag onPaint rereads these itself, so a change only needs a repaint.
    for (const char* name : {"decimalPoints", "value", "min", "max", "numTicks"})
        if (changed_since(obj, name, ref)) repaint = true;
    if (changed_since(obj, "showValue", ref)) {
        dial->showValue = kt::ui::int_or(obj, "showValue", 1);
        repaint = true;
    }
    if (changed_since(obj, "active", ref)) {
        int active = 1;
        // An object without "active" stays enabled; only a 0 disables the widget, and onButtonDown
        // then ignores presses.
        dial->widget()->setEnabled(UIgetNameIntVal(obj, "active", &active) != 1 || active != 0);
    }
    if (!dial->realValued) dial->decimalPoints = 0;
    // Painted when the event loop next runs: a refresh may come from the end of a paint.
    if (repaint) dial->widget()->update();
}
