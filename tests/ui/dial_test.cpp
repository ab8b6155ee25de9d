// Dials: the geometry of values, angles, ticks and the pointer; the window's press, drag and
// release with the mouse, bounded and free; the refresh's corrections of the object's values;
// and a face drawn for odd sizes and empty ranges.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "src/ui/ui_access.h"
#include "src/ui/ui_dial.h"
#include "src/ui/ui_dial_math.h"
#include "tests/ui/dial_button_test_support.h"

namespace {

using namespace kt::ui;

constexpr double kDialDeg = 0.017453292222222222;

TEST(DialMath, ValueToAngleBoundedAndFree) {
    struct Case {
        const char* what;
        DialRange range;
        double value;
        double degrees;
    } const cases[] = {
        {"bounded minimum lower left", {0, 100, 100, true}, 0, 225},
        {"bounded middle at 12 o'clock", {0, 100, 100, true}, 50, 360},
        {"bounded maximum lower right, one turn on", {0, 100, 100, true}, 100, 495},
        {"bounded reversed range uses its width", {100, 0, 0, true}, 150, 360},
        {"free, one turn is the range", {0, 100, 100, false}, 25, 90},
        {"free, value per turn above the range", {0, 100, 400, false}, 50, 180},
        {"free, two turns in the range", {0, 100, 50, false}, 75, 180},
        {"free, negative offset", {0, 100, 50, false}, -12.5, -90},
        // An empty range or a turn of 0 gives a resting pointer, never a division by zero.
        {"bounded empty range", {5, 5, 0, true}, 5, 225},
        {"free empty range", {5, 5, 0, false}, 7, 0},
        {"free zero value per turn", {0, 100, 0, false}, 30, 0},
    };
    for (const Case& c : cases) {
        const double a = dial_value_to_angle(c.range, c.value);
        EXPECT_TRUE(std::isfinite(a)) << c.what;
        EXPECT_NEAR(a / kDialDeg, c.degrees, 1e-5) << c.what;
    }
    // A bounded dial whose turn is shorter than its range paints the value's place in its turn.
    EXPECT_NEAR(dial_paint_angle({0, 100, 40, true}, 50) / kDialDeg, 90, 1e-5);
    EXPECT_NEAR(dial_paint_angle({0, 100, 100, true}, 50) / kDialDeg, 360, 1e-5);
}

TEST(DialMath, PointerPositionsOnABoundedArc) {
    struct Case {
        const char* what;
        double pointer_degrees;
        double dx, dy;
        double value;  // range 0 ... 100
    } const cases[] = {
        {"9 o'clock", 360, -30, 0, 100.0 / 6},
        {"3 o'clock", 360, 30, 0, 500.0 / 6},
        {"12 o'clock", 360, 0, -30, 50},
        {"dead zone right of 6 o'clock sticks to the maximum", 360, 10, 30, 100},
        {"dead zone left of 6 o'clock sticks to the minimum", 360, -10, 30, 0},
        // Near the minimum, the lower right quadrant holds the pointer where it is.
        {"hold near the minimum", 240, 20, 20, (240.0 - 225) / 270 * 100},
        // Near the maximum as stored (above 360) there is no hold.
        {"no hold near the maximum", 460, -30, 10,
         (std::atan2(10.0, -30.0) * kDialRadToDeg + 90 - 225) / 270 * 100},
    };
    for (const Case& c : cases) {
        const double d = dial_point_to_angle(true, c.pointer_degrees * kDialDeg, c.dx, c.dy);
        EXPECT_NEAR(dial_arc_value(0, 100, d), c.value, 1e-5) << c.what;
    }
    // A free dial takes the direction as it is.
    EXPECT_NEAR(dial_point_to_angle(false, 0, 10, 30), std::atan2(30.0, 10.0) / kDialDeg + 90,
                1e-9);
    EXPECT_NEAR(dial_point_to_angle(false, 0, -30, -1), std::atan2(-1.0, -30.0) / kDialDeg + 450,
                1e-9);
}

TEST(DialMath, TurningAFreeDial) {
    DialTurn t;
    t.valuePerRev = 10;
    t.hasMin = true;
    t.minValue = 0;
    // A quarter turn clockwise adds a quarter of the value per turn.
    EXPECT_NEAR(dial_turn_value(t, 0, 0, 90), 2.5, 1e-9);
    // Through 12 o'clock the shorter way: from 350 to 10 degrees is +20, not -340.
    EXPECT_NEAR(dial_turn_value(t, 5, 350 * kDialDeg, 10), 5 + 20.0 / 360 * 10, 1e-9);
    EXPECT_NEAR(dial_turn_value(t, 5, 10 * kDialDeg, 350), 5 - 20.0 / 360 * 10, 1e-9);
    // Not below the minimum, not above a maximum.
    EXPECT_EQ(dial_turn_value(t, 0.1, 0, 330), 0);
    t.hasMax = true;
    t.maxValue = 3;
    EXPECT_EQ(dial_turn_value(t, 2.9, 0, 90), 3);
    // An integer dial turns in whole numbers.
    t.hasMax = false;
    t.realValued = false;
    EXPECT_EQ(dial_turn_value(t, 4, 0, 30), 5);
    EXPECT_EQ(dial_turn_value(t, 4, 0, 10), 4);
    // Movements under a thousandth of a degree add nothing; an angle that is no number adds
    // nothing and does not hang.
    t.realValued = true;
    EXPECT_EQ(dial_turn_value(t, 4, 10 * kDialDeg, 10.0005), 4);
    EXPECT_EQ(dial_turn_value(t, 4, std::numeric_limits<double>::infinity(), 10), 4);
    EXPECT_EQ(dial_turn_value(t, 4, 1e300, 10), dial_turn_value(t, 4, 1e300, 10));
    // Whole turns at the start of a drag, with nothing to divide by answered as 0.
    EXPECT_EQ(dial_start_turns(25, 0, 10), 2);
    EXPECT_EQ(dial_start_turns(25, 0, -0.0001), 0);
    EXPECT_EQ(dial_start_turns(1e300, 0, 1e-300), INT_MAX);
}

TEST(DialMath, TicksAndTheirCount) {
    const auto bounded = dial_tick_angles(true, 12);
    ASSERT_EQ(bounded.size(), 13u);
    EXPECT_NEAR(bounded.front() / kDialDeg, 225, 1e-4);
    EXPECT_NEAR(bounded.back() / kDialDeg, 495, 1e-4);
    const auto free = dial_tick_angles(false, 12);
    ASSERT_EQ(free.size(), 12u);
    EXPECT_EQ(free.front(), 0);
    EXPECT_NEAR(free[3] / kDialDeg, 90, 1e-4);
    struct Case {
        int asked, drawn;
    } const counts[] = {{0, 1}, {-5, 1}, {1, 1}, {1000, 1000}, {5000, 1000}};
    for (const Case& c : counts) {
        EXPECT_EQ(dial_clamp_ticks(c.asked), c.drawn);
        EXPECT_EQ(dial_tick_angles(false, c.asked).size(), static_cast<size_t>(c.drawn));
        EXPECT_EQ(dial_tick_angles(true, c.asked).size(), static_cast<size_t>(c.drawn + 1));
    }
    // A tick's dot: at 12 o'clock r - 4 above the centre.
    const DialPoint t = dial_tick_point({70, 84}, 48.6, 0);
    EXPECT_EQ(t.x, 70);
    EXPECT_EQ(t.y, 84 - 44);
}

TEST(DialMath, LayoutPointerAndFacets) {
    const DialLayout l = dial_layout({0, 0, 140, 140}, 14, true, true);
    EXPECT_EQ(l.area.left, 2);
    EXPECT_EQ(l.area.bottom, 138);
    EXPECT_EQ(l.titleBand.top, 2);
    EXPECT_EQ(l.valueBand.top, 16);
    EXPECT_EQ(l.faceTop, 30);
    EXPECT_EQ(l.centre.x, 70);
    EXPECT_EQ(l.centre.y, 84);
    EXPECT_DOUBLE_EQ(l.radius, 0.9 * 54);
    const DialLayout bare = dial_layout({0, 0, 140, 140}, 14, false, false);
    EXPECT_EQ(bare.centre.y, 70);
    EXPECT_DOUBLE_EQ(bare.radius, 0.9 * 68);
    // A window smaller than its frame gives no face, never a negative size that is divided.
    EXPECT_LE(dial_layout({0, 0, 3, 3}, 14, true, true).radius, 0);

    const DialPointer p = dial_pointer({70, 84}, 48.6, 0);
    EXPECT_EQ(p.front.x, 70);
    EXPECT_EQ(p.front.y, 77);
    EXPECT_EQ(p.left.x, 63);
    EXPECT_EQ(p.left.y, 84);
    EXPECT_EQ(p.tip.x, 70);
    EXPECT_EQ(p.tip.y, 39);
    EXPECT_EQ(p.right.x, 76);
    EXPECT_EQ(p.right.y, 84);

    using T = DialTone;
    struct Case {
        double degrees;
        std::array<DialTone, 3> tones;
    } const cases[] = {
        {0, {T::highlight, T::shadow, T::face}},     {45, {T::highlight, T::shadow, T::face}},
        {46, {T::face, T::shadow, T::highlight}},    {135, {T::face, T::shadow, T::highlight}},
        {136, {T::shadow, T::face, T::highlight}},   {225, {T::shadow, T::face, T::highlight}},
        {226, {T::face, T::highlight, T::shadow}},   {315, {T::face, T::highlight, T::shadow}},
        {316, {T::highlight, T::shadow, T::face}},
        // Not reduced to one turn: the upper part of a bounded arc keeps the first row.
        {460, {T::highlight, T::shadow, T::face}},
    };
    for (const Case& c : cases) EXPECT_EQ(dial_facet_tones(c.degrees * kDialDeg), c.tones) << c.degrees;
}

// ---- the window ----

class DialWindow : public dial_button_test::DialButtonTest {
  protected:
    UIdial* dial_of(OMobj_id obj) {
        auto* d = dynamic_cast<UIdial*>(UIgetCxxHandle(obj));
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_NE(d->widget(), nullptr);
            QApplication::processEvents();
        }
        return d;
    }
    static QPoint centre_of(UIdial* d) {
        const DialLayout l = d->layout();
        return QPoint(l.centre.x, l.centre.y);
    }
};

TEST_F(DialWindow, PressAndReleaseOnABoundedDialWriteTheArcPosition) {
    host();
    const OMobj_id obj = make(
        "UIdial d { parent => <-.host; x = 0; y = 0; min = 0; max = 100; value = 50; };", "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->widget()->size(), QSize(140, 140));
    ASSERT_TRUE(d->bounded());
    const QPoint c = centre_of(d);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    // Not written before the release.
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 50);
    QTest::mouseMove(d->widget(), c + QPoint(30, 0));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(30, 0));
    // Rounded to the two decimals shown.
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 83.33);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 16.67);
    // The dead zone: right of 6 o'clock the maximum, left of it the minimum.
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(5, 30));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(5, 30));
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 100);
}

TEST_F(DialWindow, ImmediateModeWritesOnPressAndMoveNotOnRelease) {
    host();
    const OMobj_id obj = make(
        "UIdial d { parent => <-.host; y = 0; min = 0; max = 100; value = 50; immediateMode = 1; "
        "};",
        "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    const QPoint c = centre_of(d);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    EXPECT_NEAR(real_of(obj, "value"), 100.0 / 6, 1e-5);
    QTest::mouseMove(d->widget(), c + QPoint(0, -30));
    EXPECT_NEAR(real_of(obj, "value"), 50, 1e-5);
    const int seq = seq_of(obj, "value");
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(30, 0));
    EXPECT_EQ(seq_of(obj, "value"), seq);
}

TEST_F(DialWindow, AFreeDialAddsTheAngleSweptAndStopsAtItsMinimum) {
    host();
    const OMobj_id obj =
        make("UIdial d { parent => <-.host; y = 0; min = 0; value = 0; valuePerRev = 10; };", "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->bounded());
    const QPoint c = centre_of(d);
    // Press at 12 o'clock, a quarter turn clockwise.
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(0, -30));
    QTest::mouseMove(d->widget(), c + QPoint(30, 0));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(30, 0));
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 2.5);
    // Back through 12 o'clock: down to 0 and no further.
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(30, 0));
    QTest::mouseMove(d->widget(), c + QPoint(0, -30));
    QTest::mouseMove(d->widget(), c + QPoint(-30, -30));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, -30));
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 0);
}

TEST_F(DialWindow, AnIntegerDialTurnsInWholeNumbers) {
    host();
    const OMobj_id obj = make(
        "UIdial d { parent => <-.host; y = 0; min = 0; value = 3; valuePerRev = 10; mode = 1; };",
        "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(int_of(obj, "decimalPoints"), 0);
    EXPECT_EQ(d->realValued, 0);
    const QPoint c = centre_of(d);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(0, -30));
    QTest::mouseMove(d->widget(), c + QPoint(30, -30));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(30, -30));
    // An eighth of a turn of 10 is 1.25, kept whole.
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 4);
}

TEST_F(DialWindow, APressAtTheCentreChangesNothing) {
    host();
    const OMobj_id obj =
        make("UIdial d { parent => <-.host; y = 0; min = 0; max = 100; value = 40; };", "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    const QPoint c = centre_of(d);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c);
    EXPECT_EQ(d->dragging, 1);
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c);
    EXPECT_EQ(d->dragging, 0);
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 40);
}

TEST_F(DialWindow, TheRefreshWritesOutOfRangeValuesBack) {
    host();
    struct Case {
        const char* values;
        const char* name;
        double expected;
    } const cases[] = {
        {"min = 0; max = 100; value = 150;", "value", 100},
        {"min = 10; max = 100; value = 5;", "value", 10},
        {"value = 5; numTicks = -3;", "numTicks", 0},
        {"value = 5; valuePerRev = -1;", "valuePerRev", 0},
        {"value = 5; decimalPoints = -2;", "decimalPoints", 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "d" + std::to_string(i++);
        const OMobj_id obj = make("UIdial " + name + " { parent => <-.host; y = 0; " + c.values + " };",
                                  name.c_str());
        ASSERT_NE(dial_of(obj), nullptr);
        EXPECT_DOUBLE_EQ(real_of(obj, c.name), c.expected);
    }
}

TEST_F(DialWindow, TheFaceShowsThePointerAtTheValue) {
    host();
    const OMobj_id obj =
        make("UIdial d { parent => <-.host; y = 0; min = 0; max = 100; value = 50; };", "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    const QImage img = d->widget()->grab().toImage();
    const QPoint c = centre_of(d);
    // At 12 o'clock: the left facet in the highlight colour, the right one in the shadow's.
    EXPECT_EQ(img.pixel(c + QPoint(-2, -12)), d->highlightBrush.rgb());
    EXPECT_EQ(img.pixel(c + QPoint(2, -12)), d->shadowBrush.rgb());
    // Below the centre: the face.
    EXPECT_EQ(img.pixel(c + QPoint(0, 20)), d->faceBrush.rgb());
    // The raised frame: white at the top left.
    EXPECT_EQ(img.pixel(0, 0), QColor(Qt::white).rgb());
}

TEST_F(DialWindow, EmptyRangesAndTinyWindowsPaintAndTrack) {
    host();
    struct Case {
        const char* values;
    } const cases[] = {
        {"min = 5; max = 5; value = 5;"},
        {"min = 0; max = 0; value = 0; valuePerRev = 0;"},
        {"min = 0; value = 0; valuePerRev = 0;"},
        {"width = 3; height = 3; min = 0; max = 10; value = 5;"},
        {"width = 0; height = 0; value = 1;"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const std::string name = "e" + std::to_string(i++);
        const OMobj_id obj = make("UIdial " + name + " { parent => <-.host; y = 0; " + c.values + " };",
                                  name.c_str());
        UIdial* d = dial_of(obj);
        ASSERT_NE(d, nullptr);
        d->widget()->grab();
        EXPECT_TRUE(std::isfinite(d->angle));
        QTest::mousePress(d->widget(), Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseMove(d->widget(), QPoint(2, 0));
        QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, QPoint(2, 0));
        EXPECT_TRUE(std::isfinite(real_of(obj, "value")));
        EXPECT_TRUE(std::isfinite(d->angle));
    }
}

TEST_F(DialWindow, AnInactiveDialTakesNoPress) {
    host();
    const OMobj_id obj = make(
        "UIdial d { parent => <-.host; y = 0; min = 0; max = 100; value = 50; active = 0; };", "d");
    UIdial* d = dial_of(obj);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->widget()->isEnabled());
    const QPoint c = centre_of(d);
    QTest::mousePress(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    QTest::mouseRelease(d->widget(), Qt::LeftButton, {}, c + QPoint(-30, 0));
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 50);
    set_int(obj, "active", 1);
    QApplication::processEvents();
    EXPECT_TRUE(d->widget()->isEnabled());
}

TEST_F(DialWindow, OffScreenMakesNoWindow) {
    UIoffscreenMode = 1;
    const OMobj_id obj = make("UIdial d { value = 3; };", "d");
    EXPECT_EQ(UIgetCxxHandle(obj), nullptr);
    EXPECT_DOUBLE_EQ(real_of(obj, "value"), 3);
}

}  // namespace
