// Radio boxes and option boxes: one button per command item of the object's "cmdList", in a
// column or a row. A radio box has at most one chosen item ("selectedItem" and the items' "set"
// kept in step); an option box any number, up to "max" ("selectedItems" ascending and the
// items' "set").
#pragma once

#include <QAbstractButton>

#include <vector>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

// One item's button: a radio button or a check box bound to a command item.
class OptionButton {
  public:
    OptionButton(QAbstractButton* button, OMobj_id item) : button(button), item(item) {}
    QAbstractButton* button;  // owned by the box's widget
    OMobj_id item;            // null until bound
};

// What both boxes share: the slots and their buttons, the layout and the item reading rules.
class UIitemBox : public UIcontrol {
  public:
    ~UIitemBox() override;
    void applyFont() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;

    // Slots of the button array (equal to "dims" when last built) and their buttons (null for
    // a slot whose element was not a command item at the first build).
    int itemCount = 0;
    std::vector<OptionButton*> buttons;

    // The button of a slot, or null (no such slot, or no button in it).
    OptionButton* buttonAt(int slot) const;
    // The slot of a widget's button, or -1.
    int slotOf(const QAbstractButton* button) const;

    // The layout of the buttons from the box's size and font.
    struct Layout {
        bool horizontal = false;
        int x = 2, y = 2;      // first position
        int width = 0, height = 0;
        int step() const { return horizontal ? width + 2 : height; }
    };
    Layout layout() const;
    QRect slotRect(const Layout& l, int n) const;
    void deleteButtons();

  protected:
    // An opaque container in the button-face colour: what shows through a transparent one
    // would repaint the parent, whose paint report reaches this window's update again.
    QWidget* makeWidget(QWidget* parent) override;
    // A new button of the box's kind with the given text and command id (100 + slot).
    virtual QAbstractButton* newButton(const QString& text) = 0;
    // The message printed for an element that is not a command item.
    virtual const char* notOptionMessage() const = 0;
    // The slot's item when it is a command item; `toStderr` says where a mismatch is told.
    OMobj_id readItem(int slot, bool report, bool toStderr) const;
    // Builds every button from the items (the first build).
    void buildButtons();
    // Grows or shrinks the buttons to "dims" (new ones empty, at their slots' places).
    void resizeButtons();
    void clicked(QAbstractButton* button);
    virtual void onItemCommand(int id) = 0;
};

class UIradioBox : public UIitemBox {
  public:
    int onCreate() override;
    void createButtons();
    void updateButtons();
    // The button with command id `id` was clicked.
    void selectItem(int id);
    void onItemCommand(int id) override { selectItem(id); }

    int selectedIndex = -1;

  protected:
    QAbstractButton* newButton(const QString& text) override;
    const char* notOptionMessage() const override { return "[UIradioBox]: Element not UIoption.\n"; }

  private:
    void reconcile();
    void setChecked(OptionButton* b, bool checked);
};

class UIoptionBox : public UIitemBox {
  public:
    int onCreate() override;
    void createButtons();
    void updateButtons();
    void applySelection();
    void storeSelection();
    void onItemCommand(int id) override;

    static constexpr uint32_t kBusy = 1;  // set while the box writes "selectedItems"

  protected:
    QAbstractButton* newButton(const QString& text) override;
    const char* notOptionMessage() const override { return "[UIoptionBox]: Element not UIoption.\n"; }
};

int UIradioBoxUpdate(OMobj_id obj, int mask, int seq);
int UIradioBoxCreate(OMobj_id obj);
void UIradioBoxRefresh(UIradioBox* box, OMobj_id obj);
int UIoptionBoxUpdate(OMobj_id obj, int mask, int seq);
int UIoptionBoxCreate(OMobj_id obj);
void UIoptionBoxRefresh(UIoptionBox* box, OMobj_id obj);
