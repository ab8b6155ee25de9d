// Combo boxes: a drop-down list of an object's "strings" from which one entry is chosen
// ("selectedItem", "selectedText"), and the application's combo box whose list opens to a given
// number of text lines. The inner drop-down (ComboBoxWidget) is shared with the option menu.
#pragma once

#include <QComboBox>

#include <functional>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

// The drop-down control of combo boxes and option menus: a right double click goes on to the
// window that owns it, and the closing of its list is reported.
class ComboBoxWidget : public QComboBox {
  public:
    explicit ComboBoxWidget(QWidget* parent) : QComboBox(parent) {}
    // Called after the dropped list closed and the row chosen in it is current (whether or not
    // the choice changed), from the event loop.
    std::function<void()> onCloseUp;
    void hidePopup() override;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class UIcomboBox : public UIcontrol {
  public:
    ~UIcomboBox() override;
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    // The drop-down may outlive the window for a moment: it reports to it no more.
    void onDestroy() override;

    // Refills the list from "strings" ("stringdims" entries) and shows "selectedItem".
    void loadStrings();
    // The user picked entry `row`: "selectedText" and "selectedItem" in one pushed context.
    void onSelect(int row);
    // The rows the open list shows (numShowItems).
    void setShownRows(int rows);

    ComboBoxWidget* combo = nullptr;
    QMetaObject::Connection picked;

  protected:
    // An opaque container in the button-face colour: what shows through a transparent one
    // would repaint the parent, whose paint report reaches this window's update again.
    QWidget* makeWidget(QWidget* parent) override;
    // Makes the inner drop-down of `dropHeight` total height (closed plus open list).
    void makeCombo(int width, int dropHeight);
};

// The application's combo box: its list opens to "numShowItems" text lines.
class KTUIcomboBox : public UIcomboBox {
  public:
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
};

int UIcomboBoxUpdate(OMobj_id obj, int mask, int seq);
// → 1 when the window was made, 0 without windows or when it cannot be made.
int UIcomboBoxInstance(OMobj_id obj);
void UIcomboBoxRefresh(UIcomboBox* box, OMobj_id obj);

// Refreshes an existing application combo box → 1, or 0 when the object has no window (it
// never makes one).
int KTUIcomboBoxUpdate(OMobj_id obj, int mask, int seq);
// Makes the application combo box's window → 0.
int KTUIcomboBoxCreate(OMobj_id obj);
// The instance method of application combo boxes: KTUIcomboBoxCreate.
int KTUIcomboBoxInstance(OMobj_id obj, int mask, int seq);

namespace kt::ui {
// The number of list rows shown: "numShowItems", 4 when it does not read, at least 1.
int shown_rows(OMobj_id obj);
}  // namespace kt::ui
