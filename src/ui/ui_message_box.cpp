/*
 * Shows modal message boxes on behalf of objects and writes the answers back into them. For the
 * first kind, UImessageBoxUpdate reacts to a change of "visible" by creating a UIMsgDlgMgr; its
 * onCreate runs the box and posts the answer, and onDialogDone later writes it and deletes the
 * manager. For the second, KTUImessageBoxExUpdate builds a box from a word of style bits, runs it
 * and writes the answer in a single call. Both set "visible" back to 0 afterwards.
 */
#include "src/ui/ui_message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <new>
#include <optional>

#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"

namespace {

using kt::om::Params;

// Whether "visible" changed since the update method's last run.
bool mbx_visible_changed(OMobj_id obj) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name("visible"), 1);
    if (OMis_null_obj(sub)) return false;
    return OMget_obj_seq(sub, OMnull_obj, 3) > UIreference_seq(nullptr, obj);
}

// "cxxhandle" and the "window" of "handle": the manager bound, or nothing.
void mbx_bind(OMobj_id obj, UIwindow* mgr) {
    UIsetNamePtrVal(obj, "cxxhandle", mgr);
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (!OMis_null_obj(handle)) UIsetNamePtrVal(handle, "window", mgr ? mgr->widget() : nullptr);
}

// The box is parented to the top-level window that contains the widget, or to nothing without an
// owner.
QWidget* mbx_top(QWidget* w) {
    return w ? w->window() : nullptr;
}

}  // namespace

// ---- UImessageBox ----

QMessageBox* UImakeObjectMessageBox(OMobj_id obj, QWidget* owner) {
    const Params p(obj);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A missing "type" reads as 2, which has no case here and so shows no icon.
    switch (p.get("type", 2)) {
        case 0:
            icon = QMessageBox::Critical;
            break;
        case 1:
            icon = QMessageBox::Information;
            break;
        case 3:
            icon = QMessageBox::Question;
            break;
        case 4:
            icon = QMessageBox::Warning;
            break;
        default:
            break;
    }
    const std::string title = UIdialogCaption(obj);
    // A missing message becomes a single blank.
    const std::string message = p.get_string("message").value_or(" ");
    // Without the members, the box has a Cancel button and stays on top.
    const bool cancel = p.get("cancelButton", 1) != 0;
    const bool system_modal = p.get("isModal", 1) != 0;
    auto* box = new QMessageBox(
        icon, QString::fromStdString(title), QString::fromStdString(message),
        cancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, mbx_top(owner));
    // Set whatever "isModal" says; that member decides just the stay-on-top flag.
    box->setWindowModality(Qt::ApplicationModal);
    // Modal for the whole system: above every other window as well.
    if (system_modal) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // OK alone: Escape and closing answer OK.
    box->setEscapeButton(cancel ? box->button(QMessageBox::Cancel) : box->button(QMessageBox::Ok));
    return box;
}

int UImessageBoxAnswer(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked == box.button(QMessageBox::Ok)) return UI_ID_OK;
    if (clicked && clicked == box.button(QMessageBox::Cancel)) return UI_ID_CANCEL;
    // Closed without a button: what Escape would have answered.
    return box.button(QMessageBox::Cancel) ? UI_ID_CANCEL : UI_ID_OK;
}

UIMsgDlgMgr::UIMsgDlgMgr(OMobj_id obj) : UIDlgMgr(obj) {}

int UIMsgDlgMgr::onCreate() {
    std::unique_ptr<QMessageBox> box(UImakeObjectMessageBox(objectId, UIobject(objectId)));
    // Returns once the box is closed. The answer is then posted rather than handled here, because
    // onDialogDone deletes this manager while create() would still be running on it.
    runDialog(*box);
    postDialogClosed(UImessageBoxAnswer(*box));
    return 0;
}

void UIMsgDlgMgr::onDialogDone(int result) {
    // Kept in a local, so the context calls use the same id throughout.
    const OMobj_id obj = objectId;
    OMpush_ctx(obj, 1, 0, 0);
    // A result that is neither OK nor Cancel sets neither member, but the box is still marked as
    // closed.
    if (result == UI_ID_OK) UIsetNameIntVal(obj, "ok", 1);
    if (result == UI_ID_CANCEL) UIsetNameIntVal(obj, "cancel", 1);
    UIsetNameIntVal(obj, "visible", 0);
    // Unbound before the delete below, so "cxxhandle" does not keep a pointer to a manager that is
    // gone. No member may be touched after that delete.
    mbx_bind(obj, nullptr);
    OMpop_ctx(obj);
    delete this;
}

int UImessageBoxInstance(OMobj_id obj, int, int) {
    if (UIoffscreenMode) return 0;
    OMpush_ctx(obj, 1, 0, 0);
    int v = 0;
    // A "visible" that reads 0 is left alone; any other value, or none, becomes 0, as a new object
    // has no box open.
    if (UIgetNameIntVal(obj, "visible", &v) != 1 || v != 0) UIsetNameIntVal(obj, "visible", 0);
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    OMpop_ctx(obj);
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (!OMis_null_obj(handle)) UIsetNamePtrVal(handle, "window", nullptr);
    return 1;
}

int UImessageBoxUpdate(OMobj_id obj, int mask, int seq) {
    if (UIoffscreenMode) return 0;
    // The instance event resets the object and opens nothing.
    if (mask & OM_EVENT_INST) return UImessageBoxInstance(obj, mask, seq);
    if (!mbx_visible_changed(obj)) return 1;
    int visible = 0;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1) return 1;
    UIwindow* bound = UIgetCxxHandle(obj);
    // Hiding disposes of the bound manager and clears both handles; no answer is written here.
    if (visible == 0) {
        UIDlgMgr::dispose(bound);
        mbx_bind(obj, nullptr);
        return 1;
    }
    // A manager is still bound, so no second box is opened.
    if (bound) return 0;
    if (!UIwindows_available()) return 0;
    auto* mgr = new (std::nothrow) UIMsgDlgMgr(obj);
    if (!mgr) return 0;
    // The box runs inside the creation; the answer arrives from the event loop afterwards.
    if (!mgr->create(nullptr)) {
        delete mgr;
        return 0;
    }
    // The object went while its box was open: the manager goes on its own.
    if (mgr->abandoned()) return 0;
    // Binds the manager for the time between the end of the box and the posted answer;
    // onDialogDone clears it again.
    mbx_bind(obj, mgr);
    return 1;
}

// Returns 0 when no manager is bound, otherwise disposes of it and clears "cxxhandle".
int UImessageBoxDestroy(OMobj_id obj, int, int) {
    UIwindow* bound = UIgetCxxHandle(obj);
    if (!bound) return 0;
    UIDlgMgr::dispose(bound);
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    return 1;
}

// ---- the application's message box ----

QMessageBox* UImakeStyledMessageBox(unsigned style, const std::string& title,
                                    const std::string& text, QWidget* owner) {
    // Four fields of the style are used: bits 0 to 3 pick the buttons, 4 to 7 the icon, 8 to 11
    // the default button, and 0x1000 keeps the box on top. 0x133 gives Yes, No and Cancel with the
    // warning icon and place 1, counted from 0, which is No.
    QMessageBox::StandardButtons buttons;
    switch (style & 0xf) {
        case 1:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case 2:
            buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
            break;
        case 3:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case 4:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case 5:
            buttons = QMessageBox::Retry | QMessageBox::Cancel;
            break;
        // Any other button code gives OK alone.
        default:
            buttons = QMessageBox::Ok;
            break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xf0) {
        case 0x10:
            icon = QMessageBox::Critical;
            break;
        case 0x20:
            icon = QMessageBox::Question;
            break;
        case 0x30:
            icon = QMessageBox::Warning;
            break;
        case 0x40:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    auto* box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(text),
                                buttons, mbx_top(owner));
    box->setWindowModality(Qt::ApplicationModal);
    if (style & 0x1000) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The default button by its place in the row (OK Cancel, Abort Retry Ignore, Yes No Cancel,
    // Yes No, Retry Cancel).
    const QList<QAbstractButton*> in_order = [&] {
        QList<QAbstractButton*> out;
        // Asked for in a fixed order, because Qt arranges the buttons on screen by platform.
        // Buttons the box does not have come back null and are skipped, so the places count just
        // those present.
        for (QMessageBox::StandardButton b :
             {QMessageBox::Ok, QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore,
              QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            if (QAbstractButton* btn = box->button(b)) out.push_back(btn);
        return out;
    }();
    const int def = static_cast<int>((style >> 8) & 0xf);
    // A place past the end of the row, such as 2 with Yes and No, leaves the default to Qt.
    if (def < in_order.size())
        if (auto* pb = qobject_cast<QPushButton*>(in_order[def])) box->setDefaultButton(pb);
    return box;
}

int UIstyledBoxAnswer(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    // No button gives 0, for which UIanswerName has no name, so no answer member is written.
    if (!clicked) return 0;
    // standardButton takes a non-const pointer although it changes nothing.
    switch (box.standardButton(const_cast<QAbstractButton*>(clicked))) {
        case QMessageBox::Ok:
            return UI_ID_OK;
        case QMessageBox::Cancel:
            return UI_ID_CANCEL;
        case QMessageBox::Abort:
            return UI_ID_ABORT;
        case QMessageBox::Retry:
            return UI_ID_RETRY;
        case QMessageBox::Ignore:
            return UI_ID_IGNORE;
        case QMessageBox::Yes:
            return UI_ID_YES;
        case QMessageBox::No:
            return UI_ID_NO;
        default:
            return 0;
    }
}

const char* UIanswerName(int code) {
    static const char* const kNames[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    // The names have to stand in the order of the ids, which count up from 1: 6 gives "yes". A
    // code outside the range gives null.
    return code >= UI_ID_OK && code <= UI_ID_NO ? kNames[code - 1] : nullptr;
}

int KTUImessageBoxExUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    // The owner: the window of the object "parent" refers to, with its pending work run first.
    QWidget* owner = nullptr;
    const OMobj_id parent = UIreferredObject(p.find("parent"));
    if (!OMis_null_obj(parent)) {
        OMflush_notifies_mask(OMnull_obj, parent, 9, 0);
        owner = UIgetWindowOfObject(parent);
    }
    const std::optional<int> visible = p.get<int>("visible");
    // No sequence number is compared here: any run with a non-zero "visible" opens a box, and the
    // reset below is what keeps the next run from opening another.
    if (!visible || *visible == 0) return 1;
    const std::string title = p.get_string("title").value_or("");
    const std::string message = p.get_string("message").value_or("");
    const auto style = static_cast<unsigned>(p.get("style", 0));
    // Stays 0 when no windows can be shown; "visible" is then still reset, but no answer is
    // written.
    int answer = 0;
    if (UIwindows_available()) {
        std::unique_ptr<QMessageBox> box(UImakeStyledMessageBox(style, title, message, owner));
        UIrunDialog(*box);
        answer = UIstyledBoxAnswer(*box);
    }
    OMpush_ctx(obj, 1, 0, 0);
    UIsetNameIntVal(obj, "visible", 0);
    // The answer goes to the member named after the button, in the same context as the reset of
    // "visible".
    if (const char* name = UIanswerName(answer)) UIsetNameIntVal(obj, name, 1);
    OMpop_ctx(obj);
    return 1;
}
