// Option menus: a label and a drop-down of the active command items of the object's "cmdList";
// the choice ("selectedItem", the items' "set") is written when the dropped list closes.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

class ComboBoxWidget;

class UIoptionMenu : public UIcontrol {
  public:
    void applyFont() override;
    QWidget* innerControl() override;
    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onPaint(QPainter& painter) override;
    // The drop-down may outlive the window for a moment: it reports to it no more.
    void onDestroy() override;

    // The label text from "label" (the object's name without one); empty when "optionLabel" is 0.
    void updateLabel();
    // Where the drop-down goes in the window (its height is that of the closed control).
    QRect comboRect() const;
    // Refills the drop-down with the active items and shows the chosen one.
    void loadItems();
    // Sets "set" 1 on item c and 0 on every other item that has it set.
    void markChosen(int c);
    // The dropped list closed: the chosen row's item into "selectedItem".
    void onCloseUp();

    ComboBoxWidget* dropDown = nullptr;
    QString labelText;
    // The "cmdList" index of the item in each row of the drop-down.
    std::vector<int> rowItems;
    int labelWidth = 0;
    int textHeight = 0;

  protected:
    // An opaque container in the button-face colour: what shows through a transparent one
    // would repaint the parent, whose paint report reaches this window's update again.
    QWidget* makeWidget(QWidget* parent) override;

  private:
    void measureLabel();
};

int UIoptionMenuUpdate(OMobj_id obj, int mask, int seq);
int UIoptionMenuCreate(OMobj_id obj);
void UIoptionMenuRefresh(UIoptionMenu* menu, OMobj_id obj);
