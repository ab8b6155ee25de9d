// Labels: a text, or a picture from a file instead, drawn by the window itself; nothing is
// written back. The toggle builds on the label for its text, alignment and picture.
#pragma once

#include <QImage>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

class UIlabel : public UIcontrol {
  public:
    // 0 left, 1 centred, 2 right; any other value draws as left.
    int alignment = 1;
    std::string labelText;
    // Null when there is none.
    QImage labelBitmap;

    // (Re)loads labelBitmap from "labelPixmap": without that object the picture in use stays;
    // a cleared or unloadable file name drops it (an unloadable one is reported).
    void LoadLabelPixmap();

    void applyFont() override;
    int onCreate() override;
    void onDestroy() override;
    int onEraseBkgnd(QPainter& painter) override;
    void onPaint(QPainter& painter) override;
};

// The update method of UIlabel objects.
int UIlabelUpdate(OMobj_id obj, int mask, int seq);
// → 1 when made, 0 off screen or when it cannot be made.
int UIlabelCreate(OMobj_id obj);
void UIlabelRefresh(UIlabel* label, OMobj_id obj);
// Alignment as read from an object: 1 and 2 stay, every other value is left (0).
int UIlabelAlignment(int value);
