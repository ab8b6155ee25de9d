// Frames: a container with a drawn shadow border. Three widgets nest: the frame's own, the
// frame widget that draws the shadow over the whole client area, and the client window inset by
// the thickness on every side, which holds the children. Children are placed, listed for the
// focus and grouped as in a panel; any child moving repaints the frame.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_container_rules.h"
#include "src/ui/ui_window.h"

class UIframe : public UIwindow {
  public:
    // The client window: the frame's font goes to it.
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    void onRButtonDblClk(unsigned keys, int x, int y) override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;

    // Lays the frame widget and client window out again for the present size and thickness.
    void layoutInner();
    // Copies the frame's picture and colours into the client window.
    void copyAppearanceToClient();

    kt::ui::FocusList<UIwindow> focusList;
    QWidget* frameWidget = nullptr;
    QWidget* clientWindow = nullptr;
    int shadowType = 2;
    int shadowThickness = 3;
    // The client window's copies of the frame's picture and colours.
    QImage clientPixmap;
    int32_t clientForeground = -1;
    int32_t clientBackground = -1;
    QRect initialRect;

  protected:
    QWidget* makeWidget(QWidget* parent) override;
};

int UIframeUpdate(OMobj_id obj, int mask, int seq);
int UIframeCreate(OMobj_id obj);
void UIframeRefresh(UIframe* frame, OMobj_id obj);
