// Lists of an object's "strings": UIlist with one chosen row ("selectedItem", "selectedText"),
// UImultiList with any set of chosen rows ("selectedItems" ascending, "selectedText" their
// texts). A row is a string that has a value: elements without one add no row.
#pragma once

#include <QListWidget>

#include "platform/om/om.h"
#include "src/ui/ui_control.h"

// The list control of both windows: a right double click goes on to the window that owns it.
class ListWidget : public QListWidget {
  public:
    explicit ListWidget(QWidget* parent) : QListWidget(parent) {}
    // The width of the widest row plus 4 pixels, as last loaded: how far the rows scroll
    // sideways.
    int horizontalExtent = 0;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class UIlistBase : public UIcontrol {
  public:
    QWidget* innerControl() override;
    void onSize(int type, int cx, int cy) override;
    // The list control may outlive the window for a moment: it reports to it no more.
    void onDestroy() override;

    ListWidget* listBox = nullptr;

  protected:
    // An opaque container in the button-face colour: what shows through a transparent one
    // would repaint the parent, whose paint report reaches this window's update again.
    QWidget* makeWidget(QWidget* parent) override;
    // Makes the list control inside the window, with single or extended selection.
    void makeList(bool extended);
    // Empties the list and adds the first n strings that have values → the rows added.
    int fillRows(int64_t n);
    // The user's choices reach `choose`.
    void connectChoice(void (*choose)(UIlistBase*));
    QMetaObject::Connection changedChoice, doubleClicked;
};

class UIlist : public UIlistBase {
  public:
    int onCreate() override;
    void loadStrings();
    // The user chose (or double-clicked) a row.
    void onCommand();
};

class UImultiList : public UIlistBase {
  public:
    int onCreate() override;
    void loadStrings();
    // Writes the chosen rows into "selectedItems" and "selectedText".
    void storeSelection();
    // Shows "selectedItems" without writing anything back.
    void applySelection();
    void onCommand();

    int rowCount = 0;
    static constexpr uint32_t kBusy = 1;  // set while the list writes its choice
};

int UIlistUpdate(OMobj_id obj, int mask, int seq);
int UIlistCreate(OMobj_id obj);
void UIlistRefresh(UIlist* list, OMobj_id obj);
int UImultiListUpdate(OMobj_id obj, int mask, int seq);
int UImultiListCreate(OMobj_id obj);
void UImultiListRefresh(UImultiList* list, OMobj_id obj);
