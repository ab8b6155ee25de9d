// Message boxes shown for objects.
//
// UImessageBox: setting "visible" opens a box with "title", "message", the icon of "type" and
// OK, or OK and Cancel ("cancelButton"). The box runs inside the creation of an invisible
// manager bound to the object; when the user has answered, the manager posts the answer to
// itself and, from the event loop, writes "ok" or "cancel" 1 and "visible" 0 and goes away.
//
// KTUImessageBoxEx: a box with the buttons, icon, default button and modality of "style" (the
// standard message-box bits); the method returns once the box is answered and writes 1 into the
// sub-object named after the button that closed it.
#pragma once

#include <string>

#include "platform/om/om.h"
#include "src/ui/ui_dialog_box.h"

class QMessageBox;
class QWidget;

class UIMsgDlgMgr final : public UIDlgMgr {
  public:
    explicit UIMsgDlgMgr(OMobj_id obj);
    // Shows the box, waits for the answer and posts it (1 OK, 2 Cancel) → 0.
    int onCreate() override;
    // Writes the answer and deletes the manager.
    void onDialogDone(int result) override;
};

// The icon, buttons and caption of a UImessageBox as its values give them (the box is not
// shown; the caller owns it).
QMessageBox* UImakeObjectMessageBox(OMobj_id obj, QWidget* owner);
// The answer of a box that has closed: 1 OK, 2 Cancel.
int UImessageBoxAnswer(const QMessageBox& box);

// Methods. Instance: "visible" 0 and nothing bound → 1 (0 off screen). Update (with the instance
// bit it runs the instance): opens the box when "visible" turned non-zero → 1; 0 off screen or
// when a box is already bound.
int UImessageBoxInstance(OMobj_id obj, int mask, int seq);
int UImessageBoxUpdate(OMobj_id obj, int mask, int seq);
// Deletes a bound manager → 1; 0 when none is bound.
int UImessageBoxDestroy(OMobj_id obj, int mask, int seq);

// ---- the application's message box ----

// Button codes a box answers with (the standard message-box results).
enum : int {
    UI_ID_OK = 1,
    UI_ID_CANCEL,
    UI_ID_ABORT,
    UI_ID_RETRY,
    UI_ID_IGNORE,
    UI_ID_YES,
    UI_ID_NO
};
// A box made from the standard style bits: buttons (low four bits), icon (0x10 error, 0x20
// question, 0x30 warning, 0x40 information), default button (0x100 second, 0x200 third) and
// modality (0x1000 system: also above other windows).
QMessageBox* UImakeStyledMessageBox(unsigned style, const std::string& title,
                                    const std::string& text, QWidget* owner);
// The button code of a box that has closed; 0 when it closed with no button.
int UIstyledBoxAnswer(const QMessageBox& box);
// The sub-object named for a button code ("ok" ... "no"), or null for any other code.
const char* UIanswerName(int code);

int KTUImessageBoxExUpdate(OMobj_id obj, int mask, int seq);
