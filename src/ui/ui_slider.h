// Sliders: the real "value" between "min" and "max" on a scroll bar, with the "title" and the
// value as text in the rest of the window. Horizontal bars run from min at the left, vertical
// ones from min at the bottom; "processingDirection" 1 turns either round. The value is shown and
// written with "decimalPoints" places (0 to 8), whole in integer mode ("mode" 1). Arrows step by
// one shown place (1 in integer mode), the page areas by "increment"; a dragged thumb writes the
// value when it is let go, or all along with "immediateMode". A value out of range is shown at
// the bound and written back as the bound; min equal to max holds the thumb at the start.
#pragma once

#include <QPointer>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

#include <QScrollBar>

// The scroll codes of the bar, as the slider's scroll handling takes them.
enum class UIscrollCode { lineUp, lineDown, pageUp, pageDown, thumbPosition, thumbTrack, top, bottom, endScroll };

class UIslider : public UIcontrol {
  public:
    // Width reserved for the value text; only grows.
    int valueLabelWidth = 0;

    QScrollBar* bar() const { return bar_; }
    // The thumb position the slider set last (0 ... 32767 in the bar's own direction).
    int thumb() const { return thumb_; }
    bool horizontal() const { return horizontal_; }
    // The text of the value as the slider shows it now (empty when "showValue" is 0 or the
    // value has none).
    QString valueText() const;
    // The part of the window beside the bar, where title and value are drawn.
    QRect labelArea() const;

    void measureValueLabel();
    void setOrientation(bool horizontal);
    // The reactions to the bar: a horizontal bar's codes with its arrows exchanged, a vertical
    // bar's positions counted from the other end; both then scroll.
    void onHScroll(UIscrollCode code, int position);
    void onVScroll(UIscrollCode code, int position);
    void scroll(UIscrollCode code, int position);
    // What a paint does besides drawing: the value held to the range and rounded, the thumb set,
    // the enable state applied, and a value that differs from the object's written back.
    void syncValue();

    void applyFont() override;
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    int onEraseBkgnd(QPainter& painter) override;
    void onPaint(QPainter& painter) override;

  private:
    void makeBar();
    void setThumb(int position);
    void applyEnable();
    void barAction(int action);
    QPointer<QScrollBar> bar_;
    int thumb_ = 0;
    bool horizontal_ = true;
    bool syncing_ = false;
    // While the thumb is dragged without writing "value" (no immediate mode), the value under
    // the thumb, which the slider shows in its number.
    bool tracking_ = false;
    double trackedValue_ = 0.0;
};

int UIsliderUpdate(OMobj_id obj, int mask, int seq);
int UIsliderCreate(OMobj_id obj);
void UIsliderRefresh(UIslider* slider, OMobj_id obj);
void UIsliderDefaultSize(OMobj_id obj, int* width, int* height);
