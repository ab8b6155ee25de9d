/*
 * Runs a dialog whose OK and Cancel buttons sit in a strip along the bottom and whose state lives
 * in an object's named values. UItemplateDialogInstance creates, sizes and places the window;
 * later changes come through UItemplateDialogUpdate to UItemplateDialogRefresh, where a value
 * counts as changed when its sequence number is above the dialog's reference number. Clicks and
 * Escape meet in onCommand, which writes the answer into the object and hides the window.
 * layoutButtons decides which buttons show and where, so it has to run again whenever the frame's
 * size or the wanted buttons change.
 */
#include "src/ui/ui_template_dialog.h"

#include <QFont>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_startup.h"

namespace kt::ui::template_dialog {

// An absent sub-object gives -1, so it never counts as newer than a reference number of 0 or more.
int seq_of(OMobj_id obj, const char* name) {
    const OMobj_id s = OMfind_subobj(obj, OMstr_to_name(name), 1);
    return OMis_null_obj(s) ? -1 : OMget_obj_seq(s, OMnull_obj, 3);
}

// On failure out keeps its old content, so each caller supplies its own substitute: a fallback
// label in onCreate, an empty one in the refresh.
bool text_of(OMobj_id obj, const char* name, std::string* out) {
    char* t = nullptr;
    if (UIgetNameStrVal(obj, name, &t, 0) != 1 || !t) return false;
    *out = t;
    // The string handed out belongs to the caller and is freed once copied.
    std::free(t);
    return true;
}

// A button is shown unless its sub-object reads 0.
bool wanted(OMobj_id obj, const char* name) {
    int v = 1;
    return UIgetNameIntVal(obj, name, &v) != 1 || v != 0;
}

bool is_modal(OMobj_id obj) {
    int v = 0;
    return UIgetNameIntVal(obj, "isModal", &v) == 1 && v != 0;
}

}  // namespace kt::ui::template_dialog

using namespace kt::ui::template_dialog;

int UItemplateDialog::onCreate() {
    UIdialogBox::onCreate();
    QMainWindow* f = frame();
    if (!f) return 0;
    // The frame is the button's parent and deletes it. A button starts hidden and disabled until
    // layoutButtons finds it wanted.
    auto make = [&](const char* label_name, const char* fallback, int id) {
        std::string label;
        if (!text_of(objectId, label_name, &label)) label = fallback;
        auto* b = new QPushButton(QString::fromStdString(label), f);
        b->setGeometry(0, 0, kButtonWidth, kButtonHeight);
        b->setEnabled(false);
        b->hide();
        // The button is also the connection's context, so the connection ends with it. The id is
        // captured by value because make has returned long before a click.
        QObject::connect(b, &QPushButton::clicked, b, [this, id] { onCommand(id); });
        return b;
    };
    okButton = make("okLabelString", "&OK", UI_IDOK);
    cancelButton = make("cancelLabelString", "&Cancel", UI_IDCANCEL);
    // Both buttons must exist by now, since layoutButtons returns early when either is null.
    layoutButtons();
    copyAppearanceToClient();
    applyFont();
    return 0;
}

void UItemplateDialog::applyFont() {
    if (!fontSet || !UIappearance().fontOfSet) return;
    QFont font;
    if (!UIappearance().fontOfSet(fontSet, &font)) return;
    for (QPushButton* b : {okButton, cancelButton})
        if (b) b->setFont(font);
}

// Spreads the wanted buttons with equal gaps. In a 200 by 200 frame with two buttons 75 wide, the
// gap is (200 - 150) / 3 = 16, so OK goes to x 16 and Cancel to 2 * 16 + 75 = 107, both at y 200 -
// 28 - 5 = 167. A single button is centred at (200 - 75) / 2 = 62.
void UItemplateDialog::layoutButtons() {
    QMainWindow* f = frame();
    if (!f || !okButton || !cancelButton) return;
    const int bw = okButton->width();
    const int bh = okButton->height();
    const bool ok = wanted(objectId, "okButton");
    const bool cancel = wanted(objectId, "cancelButton");
    const int n = (ok ? 1 : 0) + (cancel ? 1 : 0);
    // The strip is kept free below the client window (and the status bar, when shown).
    f->setContentsMargins(0, 0, 0, n > 0 ? kStripHeight : 0);
    // Applies the new margins at once instead of at a later event, so that onSize can read the
    // client's size right after this call.
    if (f->layout()) f->layout()->activate();
    const QRect k = f->rect();
    // The frame's rectangle includes the margins, so the strip is taken off by hand: 200 - 40 =
    // 160.
    const int bottom = n > 0 ? k.height() - kStripHeight : k.height();
    OMpush_ctx(objectId, 4, 0, 0);
    UIsetNameIntVal(objectId, "clientWidth", k.width());
    UIsetNameIntVal(objectId, "clientHeight", bottom);
    OMpop_ctx(objectId);
    // The gap stays at 0 when the frame is narrower than its buttons, and n + 1 keeps the divisor
    // above zero when no button is wanted.
    const int gap = std::max(0, k.width() - n * bw) / (n + 1);
    const int y = k.height() - bh - kButtonBottom;
    int x = gap;
    if (ok) {
        okButton->move(gap, y);
        okButton->show();
        okButton->setEnabled(true);
        x = 2 * gap + bw;
    } else {
        okButton->hide();
        okButton->setEnabled(false);
    }
    if (cancel) {
        cancelButton->move(x, y);
        cancelButton->show();
        cancelButton->setEnabled(true);
    } else {
        cancelButton->hide();
        cancelButton->setEnabled(false);
    }
}

void UItemplateDialog::onSize(int type, int cx, int cy) {
    if (!client()) return;
    UIdialogBox::onSize(type, cx, cy);
    layoutButtons();
    OMpush_ctx(objectId, 4, 0, 0);
    // Replaces the values layoutButtons derived from the frame with the client's measured size,
    // which also leaves out a status bar.
    UIsetNameIntVal(objectId, "clientWidth", client()->width());
    UIsetNameIntVal(objectId, "clientHeight", client()->height());
    OMpop_ctx(objectId);
}

void UItemplateDialog::releaseBase() {
    releaseParent();
}

void UItemplateDialog::onClose() {
    releaseBase();
    UIdialogBox::onClose();
}

void UItemplateDialog::onKeyDown(int key) {
    if (key == Qt::Key_Escape) {
        // Escape answers as Cancel does, even when the Cancel button is hidden.
        onCommand(UI_IDCANCEL);
        return;
    }
    UIdialogBox::onKeyDown(key);
}

bool UItemplateDialog::onCommand(int id) {
    if (id != UI_IDOK && id != UI_IDCANCEL) return false;
    const OMobj_id obj = objectId;
    const char* answer = id == UI_IDOK ? "ok" : "cancel";
    OMpush_ctx(obj, 1, 0, 0);
    if (!OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(answer), 0))) UIsetNameIntVal(obj, answer, 1);
    UIsetNameIntVal(obj, "visible", 0);
    releaseBase();
    if (QWidget* w = widget()) w->hide();
    // A later refresh that finds "visible" at 0 sees the dialog as already hidden and does not
    // release the base window a second time.
    shown = 0;
    OMpop_ctx(obj);
    return true;
}

void UItemplateDialogRefresh(UItemplateDialog* dialog, OMobj_id obj) {
    if (!dialog || !dialog->hasWidget()) return;
    const int seq = UIreference_seq(dialog, obj);
    // Taken before the general refresh, which may change shown, because the modal handling below
    // needs the earlier state.
    const int was_shown = dialog->shown;
    UIdialogBoxRefresh(dialog, obj);
    std::string label;
    if (seq_of(obj, "okLabelString") > seq && dialog->okButton) {
        if (!text_of(obj, "okLabelString", &label)) label.clear();
        dialog->okButton->setText(QString::fromStdString(label));
    }
    if (seq_of(obj, "cancelLabelString") > seq && dialog->cancelButton) {
        if (!text_of(obj, "cancelLabelString", &label)) label.clear();
        dialog->cancelButton->setText(QString::fromStdString(label));
    }
    if (seq_of(obj, "okButton") > seq || seq_of(obj, "cancelButton") > seq) dialog->layoutButtons();
    dialog->copyAppearanceToClient();
    if (is_modal(obj) && seq_of(obj, "visible") > seq) {
        int visible = 0;
        if (UIgetNameIntVal(obj, "visible", &visible) == 1 && visible != 0)
            dialog->disableParent();
        else if (was_shown)
            dialog->releaseBase();
    }
}

int UItemplateDialogInstance(OMobj_id obj, int, int) {
    if (UIoffscreenMode) return 0;
    QWidget* base = UIobject(obj);
    UIgetParentCxxHandle(obj);
    auto* dialog = new (std::nothrow) UItemplateDialog();
    if (!dialog) return 0;
    dialog->objectId = obj;
    if (!UIwindows_available()) {
        OMpush_ctx(obj, 4, 0, 0);
        // Without a window system the object still gets its dialog, but one without a widget,
        // which UItemplateDialogRefresh then skips.
        UIsetNamePtrVal(obj, "cxxhandle", dialog);
        OMpop_ctx(obj);
        return 1;
    }
    const kt::om::Params p(obj);
    const std::optional<int> x = p.get<int>("x");
    const std::optional<int> y = p.get<int>("y");
    const int width = p.get<int>("width").value_or(200);
    const int height = p.get<int>("height").value_or(200);
    const bool visible = p.get("visible", 0) != 0;
    const bool modal = p.get("isModal", 0) == 1;
    if (!dialog->create(nullptr)) {
        delete dialog;
        return 0;
    }
    QWidget* w = dialog->widget();
    if (modal) w->setWindowFlags(w->windowFlags() | Qt::WindowStaysOnTopHint);
    w->resize(std::max(1, width), std::max(1, height));
    if (base && base != UIhiddenShellWidget()) {
        const QRect pr(base->mapToGlobal(QPoint(0, 0)), base->size());
        // A missing coordinate centres the dialog on its base: with the base at 100 and 800 wide,
        // a width of 200 gives 100 + 600 / 2 = 400.
        const int left = x ? *x : pr.left() + (pr.width() - width) / 2;
        const int top = y ? *y : pr.top() + (pr.height() - height) / 2;
        w->move(left, top);
    } else if (x || y) {
        w->move(x.value_or(w->x()), y.value_or(w->y()));
    }
    // The button positions depend on the frame's size, so they are worked out again after the
    // resize.
    dialog->layoutButtons();
    if (visible) {
        w->show();
        dialog->shown = 1;
    }
    return 1;
}

int UItemplateDialogUpdate(OMobj_id obj, int, int seq) {
    if (UIoffscreenMode) return 0;
    // A missing handle or one of another class casts to null, and the update then succeeds without
    // doing anything.
    auto* dialog = dynamic_cast<UItemplateDialog*>(UIgetCxxHandle(obj));
    if (!dialog) return 1;
    dialog->updateSeq = seq;
    UItemplateDialogRefresh(dialog, obj);
    return 1;
}
