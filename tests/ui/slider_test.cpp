// Sliders: where the thumb stands for a value by orientation and direction, what the arrows,
// page areas and a drag write, integer mode, values held to the range, min equal to max, the
// correction of decimal places, and a change of orientation.
#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

#include <gtest/gtest.h>

#include "src/ui/ui_slider.h"
#include "tests/ui/ctl_a_test_support.h"

namespace {

// slider() leaves the object it made in obj_, so readings through obj_ belong to the slider made
// last. A loop must finish its checks on one slider before it makes the next.
class Sliders : public ctl_a_test::ControlTest {
  protected:
    // y = 0 goes first so that the caller's values can set y again: y = 8 in a later test puts the
    // widget at 8. obj_ is set before the window is looked up, so it holds the object even when
    // the result is null.
    UIslider* slider(const std::string& name, const std::string& values) {
        obj_ = control_object("UI.UIslider", name, "y = 0; " + values);
        return window_of<UIslider>(obj_);
    }
    // triggerAction moves the bar's position, emits actionTriggered and then sets the bar's value,
    // as a click on an arrow or in the trough does. Events are run so that queued work is done
    // before the caller checks.
    static void act(UIslider* s, QAbstractSlider::SliderAction action) {
        s->bar()->triggerAction(action);
        QApplication::processEvents();
    }
    // The centre of the bar's thumb, in the bar's coordinates.
    static QPoint thumb_centre(QScrollBar* bar) {
        // QScrollBar fills such an option in a protected method, so it is filled by hand here. The
        // style works out the thumb's rectangle from range, page step and position together; a
        // field left out could give a point beside the thumb.
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.subControls = QStyle::SC_All;
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.singleStep = bar->singleStep();
        opt.pageStep = bar->pageStep();
        if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
        return bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar)
            .center();
    }
    OMobj_id obj_ = OMnull_obj;
};

TEST_F(Sliders, ThumbOfAValueByOrientationAndDirection) {
    struct Case {
        const char* values;
        // Counts 0 ... 32767 along the bar: the value's share of the range times 32767.999, cut to
        // a whole number. 50 of 0 ... 100 gives 16383.9995 and so 16383. Reversed, that number is
        // taken from 32767, which puts value 0 at 32767.
        int thumb;
    } const cases[] = {
        {"value = 0;", 0},
        {"value = 100;", 32767},
        {"value = 50;", 16383},
        {"value = 0; processingDirection = 1;", 32767},
        {"horizontal = 0; value = 100;", 0},           // max at the top
        {"horizontal = 0; value = 0;", 32767},
        {"horizontal = 0; value = 0; processingDirection = 1;", 0},  // min at the top
        // Any direction other than 0 paints reversed.
        {"value = 0; processingDirection = 2;", 32767},
        {"min = 5; max = 5; value = 5;", 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        UIslider* s = slider("s" + std::to_string(i++), c.values);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->bar(), nullptr);
        EXPECT_EQ(s->thumb(), c.thumb);
        EXPECT_EQ(s->bar()->sliderPosition(), c.thumb);
        EXPECT_EQ(s->bar()->maximum(), 32767);
    }
}

TEST_F(Sliders, ArrowsAndPagesStepByDirection) {
    struct Case {
        const char* values;
        QAbstractSlider::SliderAction action;
        // The value written, which can lie above max: with max = 50.005 a step from 50 gives
        // 50.01. An arrow moves by one unit of the last decimal place, 0.01 at the default two
        // places and 1 at none.
        double after;
    } const cases[] = {
        // Horizontal: the right arrow and page area add, the left ones subtract.
        {"", QAbstractSlider::SliderSingleStepAdd, 50.01},
        {"", QAbstractSlider::SliderSingleStepSub, 49.99},
        {"increment = 5;", QAbstractSlider::SliderPageStepAdd, 55.0},
        {"increment = 5;", QAbstractSlider::SliderPageStepSub, 45.0},
        {"processingDirection = 1;", QAbstractSlider::SliderSingleStepAdd, 49.99},
        // Vertical: max at the top, so the down arrow subtracts.
        {"horizontal = 0;", QAbstractSlider::SliderSingleStepAdd, 49.99},
        {"horizontal = 0;", QAbstractSlider::SliderSingleStepSub, 50.01},
        {"horizontal = 0; processingDirection = 1;", QAbstractSlider::SliderSingleStepAdd, 50.01},
        // Direction 2 scrolls as not reversed.
        {"processingDirection = 2;", QAbstractSlider::SliderSingleStepAdd, 50.01},
        {"decimalPoints = 0;", QAbstractSlider::SliderSingleStepAdd, 51.0},
        // Integer mode: a line is 1, a page at least 1.
        {"mode = 1; decimalPoints = 3;", QAbstractSlider::SliderSingleStepAdd, 51.0},
        {"mode = 1; increment = 0.25;", QAbstractSlider::SliderPageStepAdd, 51.0},
        // A page as large as the range or larger is a tenth of the range: one click in the
        // trough does not take the thumb to the end (the default increment 1 on 49.5 ... 50.5).
        {"min = 49.5; max = 50.5;", QAbstractSlider::SliderPageStepAdd, 50.1},
        {"min = 40; max = 60; increment = 30;", QAbstractSlider::SliderPageStepSub, 48.0},
        {"mode = 1; min = 45; max = 55; increment = 20;", QAbstractSlider::SliderPageStepAdd, 51.0},
        // Held to the range.
        {"max = 50.005;", QAbstractSlider::SliderSingleStepAdd, 50.01},
        {"max = 50;", QAbstractSlider::SliderPageStepAdd, 50.0},
        {"", QAbstractSlider::SliderToMinimum, 0.0},
        {"", QAbstractSlider::SliderToMaximum, 100.0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values + std::string(" action ") + std::to_string(c.action));
        // The range of each case holds 50, so the step starts from there. With min = 40, max = 60
        // and increment = 30 the page is 20 / 10 = 2, hence 48.
        UIslider* s = slider("s" + std::to_string(i++), std::string("value = 50; ") + c.values);
        ASSERT_NE(s, nullptr);
        act(s, c.action);
        EXPECT_NEAR(real_of(obj_, "value"), c.after, 1e-9);
        // The thumb stands where the next paint puts the value written: held to the range,
        // reversed for every direction other than 0.
        const bool horizontal = int_of(obj_, "horizontal") != 0;
        // A case that does not name processingDirection counts as 0, without a reading from the
        // object.
        const int dir = std::string(c.values).find("processingDirection") == std::string::npos
                            ? 0
                            : int_of(obj_, "processingDirection");
        const double mn = real_of(obj_, "min"), mx = real_of(obj_, "max");
        // The written value can be past max, so it is held before it is mapped: 50.01 with max =
        // 50.005 becomes 50.005, and the thumb 32767.
        const double v = std::min(std::max(c.after, mn), mx);
        // 50.01 of 0 ... 100 gives 16387.27 and so 16387. No case here has min equal to max, which
        // would divide by zero.
        const int logical = static_cast<int>((v - mn) * 32767.999 / (mx - mn));
        // Max is at the top of a vertical bar, so there direction 0 is the one that flips. With
        // direction 2 on a horizontal bar the right arrow still adds: the value goes from 50 to
        // 50.01 while the thumb goes from 16384 back to 32767 - 16387 = 16380.
        const bool flip = horizontal ? dir != 0 : dir == 0;
        EXPECT_EQ(s->bar()->sliderPosition(), flip ? 32767 - logical : logical);
    }
}

// A drag writes the value on release (all along in immediate mode), and the slider's number
// shows the value under the thumb as it moves.
TEST_F(Sliders, DragWritesOnReleaseOrAllAlongInImmediateMode) {
    for (int immediate : {0, 1}) {
        SCOPED_TRACE(immediate);
        UIslider* s = slider("s" + std::to_string(immediate),
                             "width = 300; value = 0; immediateMode = " + std::to_string(immediate) + ";");
        QScrollBar* bar = s->bar();
        const int before = seq_of(obj_, "value");
        // While the bar is down, a new position counts as a move of the thumb, which is how a
        // mouse drag reaches the slider. setSliderDown(false) below is the release.
        bar->setSliderDown(true);
        bar->setSliderPosition(16384);
        QApplication::processEvents();
        if (immediate) {
            EXPECT_GT(seq_of(obj_, "value"), before);
            // 16384 of 32767 is 50.0015 of 100, within half a unit of the last shown place.
            EXPECT_NEAR(real_of(obj_, "value"), 50.0, 0.005);
        } else {
            EXPECT_EQ(seq_of(obj_, "value"), before) << "nothing written while dragging";
        }
        // The number follows the thumb either way.
        EXPECT_EQ(s->valueText(), "50.00");
        // This position is set with the bar still down, so outside immediate mode it is the
        // release that has to write the 100.
        bar->setSliderPosition(32767);
        bar->setSliderDown(false);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 100.0);
        EXPECT_EQ(s->valueText(), "100.00");
    }
}

TEST_F(Sliders, MouseDragOfTheThumbToTheRightEnd) {
    UIslider* s = slider("s", "width = 300; value = 0;");
    QWidget* top = UIgetCxxHandle(host_)->widget();
    // The window is shown and its events run before the thumb is looked up, because thumb_centre
    // needs the bar at its final size.
    top->show();
    QApplication::processEvents();
    QScrollBar* bar = s->bar();
    const QPoint from = thumb_centre(bar);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(bar, QPoint(bar->width() / 2, from.y()));
    // Past the right edge the position is held at the maximum. The pointer keeps the height of the
    // press and should not go much farther out: some styles put the thumb back where it started
    // once the pointer is too far from the bar.
    QTest::mouseMove(bar, QPoint(bar->width() + 50, from.y()));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() + 50, from.y()));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 100.0);
    EXPECT_EQ(s->valueText(), "100.00");
}

TEST_F(Sliders, ValueFromOutsideIsHeldToTheRangeAndRounded) {
    UIslider* s = slider("s", "value = 10;");
    apply("s.value = 250;");
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 100.0);
    EXPECT_EQ(s->thumb(), 32767);
    apply("s.value = -3;");
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 0.0);
    EXPECT_EQ(s->thumb(), 0);
    apply("s.value = 12.3456;");
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 12.35) << "the shown value is written back";
    // Unchanged after that: nothing more is written.
    const int seq = seq_of(obj_, "value");
    apply("s.title = \"Level\";");
    EXPECT_EQ(seq_of(obj_, "value"), seq);
}

// With min equal to max a value has no share of the range to work out, so the thumb is held at 0.
// SliderToMaximum asks for position 32767 and the drag below for 20000; both still mean 3.
TEST_F(Sliders, MinEqualToMaxHoldsTheThumbAndMapsToMin) {
    UIslider* s = slider("s", "min = 3; max = 3; value = 3;");
    for (auto action : {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepSub,
                        QAbstractSlider::SliderToMaximum}) {
        act(s, action);
        EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 3.0);
        EXPECT_EQ(s->thumb(), 0);
    }
    s->bar()->setSliderDown(true);
    s->bar()->setSliderPosition(20000);
    s->bar()->setSliderDown(false);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 3.0);
}

TEST_F(Sliders, DecimalPlacesOutsideZeroToEightAreCorrectedAndWrittenBack) {
    struct Case {
        int raw;
        // 12 is cut to the upper limit 8, but -3 becomes the default 2 and not the nearer limit 0.
        int written;
        const char* text;
    } const cases[] = {{12, 8, "1.00000000"}, {-3, 2, "1.00"}, {0, 0, "1"}, {5, 5, "1.00000"}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        UIslider* s = slider("s" + std::to_string(i++),
                             "value = 1; decimalPoints = " + std::to_string(c.raw) + ";");
        EXPECT_EQ(int_of(obj_, "decimalPoints"), c.written);
        EXPECT_EQ(s->valueText().toStdString(), c.text);
    }
    // Integer mode shows no decimal places whatever decimalPoints says.
    UIslider* s = slider("m", "value = 7.4; mode = 1; decimalPoints = 3;");
    EXPECT_EQ(s->valueText(), "7");
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 7.0);
}

TEST_F(Sliders, ShowValueZeroHidesTheTextButStillWrites) {
    UIslider* s = slider("s", "value = 5; showValue = 0;");
    EXPECT_TRUE(s->valueText().isEmpty());
    act(s, QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(real_of(obj_, "value"), 5.01);
}

TEST_F(Sliders, TitleAndValueAreDrawnBesideTheBar) {
    UIslider* s = slider("s", "width = 200; value = 42; title = \"MMMM\"; "
                              "color { foregroundColor = \"#ff0000\"; };");
    const QImage im = s->widget()->grab().toImage();
    const QRect area = s->labelArea();
    // Only exact full red is counted, so the blended edges of letters drop out; the mask removes
    // the alpha byte. Title and value share one label area, and the half a pixel lies in tells
    // them apart. Widget coordinates serve as image coordinates, which holds at a device pixel
    // ratio of 1.
    int left = 0, right = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((im.pixel(x, y) & 0xffffff) == 0xff0000u) (x < area.width() / 2 ? left : right)++;
    EXPECT_GT(left, 0) << "the title at the left";
    EXPECT_GT(right, 0) << "the value at the right";
}

TEST_F(Sliders, NewOrientationMakesTheBarAgainAtTheDefaultSize) {
    UIslider* s = slider("s", "x = 4; y = 8; value = 100; title = \"T\";");
    EXPECT_EQ(s->bar()->orientation(), Qt::Horizontal);
    EXPECT_EQ(s->bar()->geometry().bottom(), s->widget()->rect().bottom());
    // The bar is replaced here, so a pointer taken from bar() before this must not be used after
    // it.
    apply("s.horizontal = 0;");
    ASSERT_NE(s->bar(), nullptr);
    EXPECT_EQ(s->bar()->orientation(), Qt::Vertical);
    int w = 0, h = 0;
    // Asked after the change, so this is the size for a vertical slider. x and y keep 4 and 8.
    UIsliderDefaultSize(obj_, &w, &h);
    EXPECT_EQ(s->widget()->geometry(), QRect(4, 8, w, h));
    EXPECT_EQ(s->bar()->geometry().right(), s->widget()->rect().right());
    EXPECT_EQ(s->bar()->geometry().height(), h);
    EXPECT_EQ(s->thumb(), 0) << "max at the top";
}

TEST_F(Sliders, WheelOverTheBarMovesNothing) {
    UIslider* s = slider("s", "value = 50;");
    const int thumb = s->thumb();
    const int seq = seq_of(obj_, "value");
    const QPoint c = s->bar()->rect().center();
    // One notch of the wheel, sent straight to the bar. A plain QScrollBar would scroll by it.
    QWheelEvent wheel(c, s->bar()->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s->bar(), &wheel);
    QApplication::processEvents();
    EXPECT_EQ(s->bar()->sliderPosition(), thumb);
    EXPECT_EQ(seq_of(obj_, "value"), seq);
}

TEST_F(Sliders, InactiveSliderDisablesItsBar) {
    UIslider* s = slider("s", "active = 0;");
    EXPECT_FALSE(s->bar()->isEnabled());
    apply("s.active = 1;");
    EXPECT_TRUE(s->bar()->isEnabled());
}

TEST_F(Sliders, NoWindowOffScreen) {
    // Set before the slider is made, because the mode decides whether a window is made at all. The
    // object still exists, so the update can be called on it and answers 0.
    UIoffscreenMode = 1;
    EXPECT_EQ(slider("s", "value = 1;"), nullptr);
    EXPECT_EQ(UIsliderUpdate(obj_, 8, 0), 0);
}

}  // namespace
