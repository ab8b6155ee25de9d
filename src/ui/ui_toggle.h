// Toggles: a two-state control in one of two forms, chosen by whether the label picture loads:
// a check box with the label text, or a button showing the picture that stays pressed in while
// the toggle is set. A click writes the new state to "set"; the check box also fires "do".
#pragma once

#include <QPointer>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_label.h"

class QAbstractButton;

class UItoggle : public UIlabel {
  public:
    // The state as last read from "set" or toggled (0 clear, non-zero set).
    int state = 0;
    // "enable" of "toolTip" (0 when missing or unreadable).
    int toolTipEnable = 0;

    // The inner button: a check box, or the picture button when a picture is loaded.
    QAbstractButton* button() const { return button_; }
    bool pictureForm() const { return !labelBitmap.isNull(); }

    // A click of the check box: its check state to "set" and 1 to "do", in one context.
    virtual void clicked();
    // A press of the picture button: the state inverted and written to "set".
    void pictureToggled();
    // The text a tooltip over the button shows now; empty when none is due.
    std::string toolTipText() const;
    // (Re)makes the inner button in the form the picture selects, with `text` over the client
    // area; the previous one goes.
    void makeButton(const std::string& text);

    void applyFont() override;
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    void onPaint(QPainter& painter) override;

  private:
    QPointer<QAbstractButton> button_;
};

// The update method of UItoggle objects.
int UItoggleUpdate(OMobj_id obj, int mask, int seq);
int UItoggleCreate(OMobj_id obj);
void UItoggleRefresh(UItoggle* toggle, OMobj_id obj);
