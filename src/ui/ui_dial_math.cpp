/*
 * Converts between values, pointer angles and pixels, keeping no state between calls. For
 * painting, a value becomes an angle in radians, and the centre and radius from dial_layout turn
 * that angle into pointer corners and tick positions. For the mouse the path runs the other way:
 * dial_point_to_angle gives degrees, which dial_arc_value reads as a place on the arc and
 * dial_turn_value as a movement from the last angle.
 */
#include "src/ui/ui_dial_math.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kt::ui {

namespace {

// An angle that could not be computed (a range of 0, values beyond doubles) points up.
double dial_finite_or_zero(double a) { return std::isfinite(a) ? a : 0.0; }

}  // namespace

double dial_value_to_angle(const DialRange& range, double v) {
    const double span = range.maxValue - range.minValue;
    if (range.bounded) {
        const double width = std::fabs(span);
        // An empty arc: the pointer rests at its start.
        if (width == 0) return 225 * kDialDegToRad;
        // With limits of 0 and 100, 50 gives 360 degrees, straight up, and 100 gives 495; the
        // result is not reduced to one turn.
        return dial_finite_or_zero(((v - range.minValue) / width * 270 + 225) * kDialDegToRad);
    }
    if (range.valuePerRev >= span) {
        if (span == 0) return 0;
        return dial_finite_or_zero((v - range.minValue) * kDialFullTurn / span);
    }
    if (range.valuePerRev == 0) return 0;
    // With 30 per turn and a minimum of 0, 75 leaves 15, half a turn. fmod keeps the sign, so a
    // value below the minimum gives a negative angle.
    return dial_finite_or_zero(std::fmod(v - range.minValue, range.valuePerRev) *
                          (kDialFullTurn / range.valuePerRev));
}

// Differs from dial_value_to_angle only for a bounded dial whose range takes more than one turn.
double dial_paint_angle(const DialRange& range, double v) {
    if (range.valuePerRev >= range.maxValue - range.minValue) return dial_value_to_angle(range, v);
    if (range.valuePerRev == 0) return 0;
    return dial_finite_or_zero(std::fmod(v - range.minValue, range.valuePerRev) *
                          (kDialFullTurn / range.valuePerRev));
}

double dial_point_to_angle(bool bounded, double angle, double dx, double dy) {
    // atan2 counts from 3 o'clock, clockwise because y points down; adding 90 moves the zero to 12
    // o'clock. An offset of (-1, -1) gives -45, which becomes 315.
    double d = std::atan2(dy, dx) * kDialRadToDeg + 90;
    if (d < 0) {
        d += 360;
    } else if (d > 360) {
        d -= 360;
    }
    if (bounded) {
        // The pointer's own angle, not reduced to one turn: near the maximum it is above 360,
        // where neither hold applies.
        const double a = angle * kDialRadToDeg;
        // With the pointer at 130 and the mouse at 200 the angle stays 130; otherwise the value
        // would jump from near the maximum to the minimum.
        if (a > 90 && a < 180 && d > 180 && d < 270) d = a;
        if (a > 180 && a < 270 && d > 90 && d < 180) d = a;
        if (d > 135 && d < 225) d = d < 180 ? 135 : 225;
    }
    return d;
}

double dial_arc_value(double minValue, double maxValue, double d) {
    // The factor is 1/270. Angles from 0 to 135 belong to the end of the arc and get 360 added: 90
    // gives 225/270 of the range.
    const double f = d >= 225 ? (d - 225) * 0.003703703703703704
                              : (d + 360 - 225) * 0.003703703703703704;
    return (maxValue - minValue) * f + minValue;
}

double dial_turn_value(const DialTurn& turn, double value, double angle, double d) {
    double delta = d - angle * kDialRadToDeg;
    if (!std::isfinite(delta)) {
        delta = 0;
    } else {
        // The shorter way round (one step never sweeps more than half a turn).
        delta = std::fmod(delta, 360.0);
        while (delta > 180) delta -= 360;
        while (delta < -180) delta += 360;
    }
    // Drops the tiny remainder of the unit conversions, so a mouse at rest does not shift the
    // value.
    if (std::fabs(delta) < 0.001) delta = 0;
    value += delta * 0.002777777777777778 * turn.valuePerRev;
    if (!turn.realValued) value = std::floor(value + 0.5);
    // The limits come after the rounding, so an integer dial with a maximum of 9.5 stops at 9.5
    // and not at 10.
    if (turn.hasMin && turn.minValue > value) {
        value = turn.minValue;
    } else if (turn.hasMax && value > turn.maxValue) {
        value = turn.maxValue;
    }
    return value;
}

int dial_start_turns(double value, double minValue, double valuePerRev) {
    const double turns = std::trunc((value - minValue) / (valuePerRev + 0.0001));
    // Tested before the cast, which is undefined for a NaN or a number outside the range of int.
    if (!std::isfinite(turns)) return 0;
    return static_cast<int>(std::clamp(turns, static_cast<double>(INT_MIN),
                                       static_cast<double>(INT_MAX)));
}

// The lower bound of 1 also keeps dial_tick_angles from dividing by 0.
int dial_clamp_ticks(int n) { return std::clamp(n, 1, 1000); }

std::vector<double> dial_tick_angles(bool bounded, int numTicks) {
    const int n = dial_clamp_ticks(numTicks);
    std::vector<double> out;
    if (bounded) {
        const double step = static_cast<double>(1.0f / static_cast<float>(n)) * 4.7123889;
        // Half a step past the end, so rounding cannot cost the last dot.
        const double last = step * 0.5 + 8.63937965;
        // Counted, not accumulated past the end: exactly n + 1 dots from 225 to 495 degrees.
        for (int i = 0; i <= n; ++i) {
            const double a = 3.92699075 + i * step;
            if (a > last) break;
            out.push_back(a);
        }
        return out;
    }
    out.reserve(static_cast<size_t>(n));
    // Stops before n, whose dot would fall on the first; 12 ticks stand 30 degrees apart.
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<float>(i) * kDialFullTurn / static_cast<float>(n));
    return out;
}

DialLayout dial_layout(const DialRect& client, int textHeight, bool hasTitle, bool showValue) {
    DialLayout l;
    l.area = {client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    int top = l.area.top;
    if (hasTitle) {
        l.titleBand = {l.area.left, top, l.area.right, top + textHeight};
        top += textHeight;
    }
    if (showValue) {
        l.valueBand = {l.area.left, top, l.area.right, top + textHeight};
        top += textHeight;
    }
    l.faceTop = top;
    l.centre = {(l.area.left + l.area.right) / 2, (top + l.area.bottom) / 2};
    // The halving is in whole pixels. A 140 by 140 client with one band of 10 leaves 126 by 136,
    // so the radius is 0.9 * 63 = 56.7.
    l.radius = 0.9 * (std::min(l.area.bottom - top, l.area.right - l.area.left) / 2);
    return l;
}

// A kite whose tip ends 4 short of the radius. For radius 64, angle 0 and centre (70, 70), the tip
// is (70, 10), the front (70, 61) and the sides (61, 70) and (79, 70).
DialPointer dial_pointer(DialPoint c, double radius, double angle) {
    const float len = static_cast<float>(radius - 4);
    const float e = static_cast<float>(0.15 * len);
    const double s = std::sin(angle), k = std::cos(angle);
    auto pt = [](double x, double y) {
        return DialPoint{static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y))};
    };
    DialPointer p;
    p.front = pt(c.x + e * s, c.y - e * k);
    p.left = pt(c.x - e * k, c.y - e * s);
    p.tip = pt(c.x + len * s, c.y - len * k);
    p.right = pt(c.x + e * k, c.y + e * s);
    return p;
}

std::array<DialTone, 3> dial_facet_tones(double angle) {
    const double d = angle * kDialRadToDeg;
    using T = DialTone;
    // The cases are tried in rising order, so the later ones need only an upper bound; exactly 45
    // still falls here.
    if (d > 315 || d <= 45) return {T::highlight, T::shadow, T::face};
    if (d <= 135) return {T::face, T::shadow, T::highlight};
    if (d <= 225) return {T::shadow, T::face, T::highlight};
    return {T::face, T::highlight, T::shadow};
}

DialPoint dial_tick_point(DialPoint c, double radius, double a) {
    // Cut to whole pixels first: a radius of 62.1 puts the dots 58 from the centre.
    const double len = std::trunc(radius - 4);
    return {static_cast<int>(std::trunc(std::sin(a) * len + c.x)),
            static_cast<int>(std::trunc(c.y - std::cos(a) * len))};
}

}  // namespace kt::ui
