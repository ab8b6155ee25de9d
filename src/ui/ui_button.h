// Push buttons: a text label, or a picture ("labelPixmap") with a second one ("armedPixmap")
// shown while the pointer is over it. A click writes 1 to "do" so that the modules connected to
// the button run: as a user action while a journal is being recorded or played back, otherwise
// as the window's own report (so that a replayed journal does not record the click twice).
//
// The window is a container whose only child, the owner-drawn ButtonWidget, fills it. The
// button is a stop of its container's focus round: Tab passes the focus on, Enter clicks. The
// tip of "toolTip" shows over a picture button unless its "enable" reads 0, and over a text
// button only when it reads 1; "message" goes to the shell's status bar.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"
#include "src/ui/ui_panel.h"

class ButtonWidget;
class QHelpEvent;

class UIbutton : public UIcontrol, public UIfocusControl {
  public:
    UIbutton();
    ~UIbutton() override;

    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;
    intptr_t message(int msg, intptr_t wparam, UIwindow* child) override;

    virtual void refresh(OMobj_id obj);
    virtual void LoadLabelPixmap();
    virtual void LoadArmedPixmap();
    // The click: "do" set to 1 in one pushed context.
    virtual void press();

    // The tip text the button offers now, at most 80 characters; false when it shows none.
    bool toolTipText(std::string* text) const;
    void showToolTip(QHelpEvent* event);

    int toolTipEnable = 0;
    std::string labelText;
    // The inner button, owned by the window's widget (which may outlive the window briefly).
    QPointer<ButtonWidget> button;
    unsigned alignmentStyle = 0;
    QImage labelPixmap;              // null: none
    QImage armedPixmap;

  private:
    void handColours();
    void formChange();
};

// The state mode of a click's write: 1 while a journal is recorded or played back, else 4.
int UIbuttonPressMode();
// The update method of UIbutton objects → 1 after a refresh, else the create result.
int UIbuttonUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the window was made; 0 off screen or when it cannot be made.
int UIbuttonCreate(OMobj_id obj);
