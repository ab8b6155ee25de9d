// Template dialogs: a top-level dialog whose content is whatever windows the object definitions
// put into it, with OK and Cancel along the bottom. The chosen button is written into the
// object ("ok" or "cancel" 1, "visible" 0) and the dialog hides; setting "visible" shows it
// again. A modal template dialog stays on top and disables its base window while it is shown.
#pragma once

#include "platform/om/om.h"
#include "src/ui/ui_dialog_box.h"

class QPushButton;

// The button ids of the dialog's commands.
constexpr int UI_IDOK = 1;
constexpr int UI_IDCANCEL = 2;

class UItemplateDialog : public UIdialogBox {
  public:
    // Size of each button, the height of the strip holding them and their distance from the
    // bottom edge.
    static constexpr int kButtonWidth = 75;
    static constexpr int kButtonHeight = 28;
    static constexpr int kStripHeight = 40;
    static constexpr int kButtonBottom = 5;

    int onCreate() override;
    void onSize(int type, int cx, int cy) override;
    void onClose() override;
    void onKeyDown(int key) override;
    void applyFont() override;
    // The commands of the buttons → true when acted on (OK and Cancel only).
    bool onCommand(int id);
    // Sizes the client window above the button strip and places the buttons that are wanted.
    void layoutButtons();
    // Gives the base window back when a modal dialog had disabled it.
    void releaseBase();

    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

// Instance method: makes the dialog → 1, or 0 off screen or when it cannot be made.
int UItemplateDialogInstance(OMobj_id obj, int mask, int seq);
// Update method: refreshes an existing dialog → 1 (0 off screen); never makes one.
int UItemplateDialogUpdate(OMobj_id obj, int mask, int seq);
void UItemplateDialogRefresh(UItemplateDialog* dialog, OMobj_id obj);
