// Scrolled windows: a viewport with a horizontal and a vertical scroll bar onto a larger canvas,
// the scroller, whose size is the object's "virtualWidth" x "virtualHeight". The children live
// on the scroller at the places their own objects give them; scrolling moves the scroller.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_container_rules.h"
#include "src/ui/ui_window.h"

class QScrollBar;

class UIscrolledWindow : public UIwindow {
  public:
    bool followsItsShell() const override { return true; }
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onMove() override;
    // The children on the canvas move to the hidden shell, as a panel's do.
    void onDestroy() override;
    void onRButtonDblClk(unsigned keys, int x, int y) override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;

    // Works the bars out for the present sizes, shows them and reports the viewport's size as
    // "clientWidth" and "clientHeight" (each only when it differs). The scroller stays put.
    void updateScrollBars();
    // A scroll request (codes of kt::ui::scroll_step) on the horizontal or vertical bar.
    void onHScroll(int code, int thumb);
    void onVScroll(int code, int thumb);
    void copyAppearanceToScroller();

    QWidget* viewport = nullptr;   // the client area inside the bars; clips the scroller
    QWidget* scroller = nullptr;   // the canvas
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    int scrollBars = 2;
    kt::ui::ScrollAxis h{}, v{};   // what the bars show
    // The scroller's copies of the window's picture and colours.
    QImage scrollerPixmap;
    int32_t scrollerForeground = -1;
    int32_t scrollerBackground = -1;
    QRect initialRect;

  protected:
    QWidget* makeWidget(QWidget* parent) override;

  private:
    void scroll(bool horizontal, int code, int thumb);
};

int UIscrolledWindowUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the window was made; 0 off screen (a scrolled window has no off-screen form) or when
// it cannot be made.
int UIscrolledWindowCreate(OMobj_id obj);
void UIscrolledWindowRefresh(UIscrolledWindow* window, OMobj_id obj);
