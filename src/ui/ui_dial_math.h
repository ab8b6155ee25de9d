// The geometry of a dial: where a value sits on the face, which value a pointer position names,
// how a turn of a free dial adds to its value, where the tick dots and the pointer's facets go.
//
// Angles are measured clockwise from 12 o'clock; a point at angle a and distance L from the
// centre (cx, cy) is (cx + L sin a, cy - L cos a) with y downwards. A bounded dial (both a
// minimum and a maximum) lays its range on a 270-degree arc from 225 degrees (lower left, the
// minimum) to 495 degrees (lower right, the maximum); the 90 degrees at the bottom are a dead
// zone. A free dial turns round and round, one turn standing for its value per revolution.
//
// An empty range (minimum equal to maximum) or a value per revolution of 0 puts the pointer at
// the start of the arc (or at 12 o'clock) instead of dividing by zero.
#pragma once

#include <array>
#include <vector>

namespace kt::ui {

// The constants of the conversions.
constexpr double kDialRadToDeg = 57.295780490442965;
constexpr double kDialDegToRad = 0.017453292222222222;
constexpr double kDialFullTurn = 6.283185305179586;

struct DialRange {
    double minValue = 0;
    double maxValue = 100;
    double valuePerRev = 100;
    bool bounded = false;
};

// The pointer angle of a value, radians.
double dial_value_to_angle(const DialRange& range, double v);
// The angle painted for the value: the value's angle when one turn covers the range, else the
// value's place within its turn (bounded or not).
double dial_paint_angle(const DialRange& range, double v);
// The angle in degrees of a pointer offset (dx, dy) from the centre. On a bounded dial whose
// pointer is at `angle` (radians), a position across the dead zone from the pointer holds it,
// and positions inside the dead zone stick to its nearer end.
double dial_point_to_angle(bool bounded, double angle, double dx, double dy);
// The value at angle d (degrees, from dial_point_to_angle) of a bounded dial's arc.
double dial_arc_value(double minValue, double maxValue, double d);

// One drag step of a free dial: the pointer moved from `angle` (radians) to d (degrees), by the
// shorter way round; the value grows by the part of a turn swept, is rounded for an integer
// dial and held inside the limits the dial has.
struct DialTurn {
    double valuePerRev = 100;
    bool realValued = true;
    bool hasMin = false;
    bool hasMax = false;
    double minValue = 0;
    double maxValue = 100;
};
double dial_turn_value(const DialTurn& turn, double value, double angle, double d);

// The whole turns of valuePerRev in the value when a drag starts (0 where it cannot be told).
int dial_start_turns(double value, double minValue, double valuePerRev);

// The number of tick intervals drawn: 1 ... 1000.
int dial_clamp_ticks(int n);
// The angles (radians) of the tick dots: numTicks + 1 along the arc of a bounded dial, both
// ends included; numTicks round a free dial, the first at 12 o'clock.
std::vector<double> dial_tick_angles(bool bounded, int numTicks);

// Rectangles with exclusive right and bottom edges.
struct DialRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
struct DialPoint {
    int x = 0;
    int y = 0;
};

// Where the parts of a dial go in its client rectangle, for a text height h.
struct DialLayout {
    DialRect area;       // the client rectangle shrunk by 2
    DialRect titleBand;  // empty without a title
    DialRect valueBand;  // empty without the value
    int faceTop = 0;
    DialPoint centre;
    double radius = 0;
};
DialLayout dial_layout(const DialRect& client, int textHeight, bool hasTitle, bool showValue);

// The pointer's four corners: front F and tip T on the pointer's line, P left and Q right of
// the centre.
struct DialPointer {
    DialPoint front, left, tip, right;
};
DialPointer dial_pointer(DialPoint centre, double radius, double angle);

// The tone of each facet (left F-P-T, right F-Q-T, base F-Q-P) by the pointer's angle.
enum class DialTone { highlight, face, shadow };
std::array<DialTone, 3> dial_facet_tones(double angle);

// A tick dot's centre at angle a for radius r.
DialPoint dial_tick_point(DialPoint centre, double radius, double a);

}  // namespace kt::ui
