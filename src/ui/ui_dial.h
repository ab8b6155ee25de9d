// Dials: a real-valued object shown as a round knob the user turns with the mouse.
//
// The dial draws itself: a sunken face, tick dots, a three-faceted pointer, and above the face
// an optional title and the value. With both "min" and "max" the range lies on a 270-degree arc
// and a press or drag points the knob straight at a value; without them the knob turns freely,
// one turn standing for "valuePerRev", and a drag adds the angle swept. "value" is written on
// every step of a drag ("immediateMode" 1) or once on the release (0). The object's values are
// held in range by the refresh: a value below "min" or above "max" is written back clamped, and
// negative "numTicks", "valuePerRev" and "decimalPoints" become 0.
#pragma once

#include <QColor>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"
#include "src/ui/ui_dial_math.h"

class QFont;

class UIdial : public UIcontrol {
  public:
    void applyFont() override;
    int onCreate() override;
    void onDestroy() override;
    int onEraseBkgnd(QPainter& painter) override;
    void onPaint(QPainter& painter) override;
    void onButtonDown(int button, unsigned keys, int x, int y) override;
    void onMouseMove(unsigned keys, int x, int y) override;
    void onButtonUp(int button, unsigned keys, int x, int y) override;

    int dragging = 0;
    int startTurns = 0;
    int immediateMode = 0;
    int decimalPoints = 2;
    int numTicks = 12;
    double minValue = 0;
    double maxValue = 100;
    double valuePerRev = 100;
    double value = 0;
    double angle = 0;  // radians, clockwise from 12 o'clock
    int realValued = 1;
    int showValue = 1;
    int hasTitle = 0;
    int hasMin = 0;
    int hasMax = 0;
    // The colours of the face's brushes: highlight, face, shadow, and the one that erases the
    // pointer (the face colour when the window was made or last given a background colour).
    QColor highlightBrush, faceBrush, shadowBrush, eraseBrush;

    bool bounded() const { return hasMin && hasMax; }
    kt::ui::DialRange range() const;
    // The layout of the window's client area in its font.
    kt::ui::DialLayout layout() const;

  private:
    // The common part of a press and a motion: the pointer points at (x, y); the value follows.
    void track(int x, int y, bool press);
    // Writes "value" as a user action.
    void writeValue();
    QFont dialFont() const;
    void makeBrushes(QColor face);
};

// The update method of UIdial objects → 1 after a refresh, else the create result.
int UIdialUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the window was made; 0 off screen or when it cannot be made.
int UIdialCreate(OMobj_id obj);
void UIdialRefresh(UIdial* dial, OMobj_id obj);
