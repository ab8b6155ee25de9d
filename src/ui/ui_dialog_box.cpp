#include "src/ui/ui_dialog_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/err.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_startup.h"

namespace {

UIdialogRunner g_dbx_dialog_runner;

bool dbx_text_value(OMobj_id obj, const char* name, std::string* out) {
    char* text = nullptr;
    const bool ok = UIgetNameStrVal(obj, name, &text, 0) == 1 && text;
    if (ok) *out = text;
    std::free(text);
    return ok;
}

int dbx_seq_of(OMobj_id obj, const char* name) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 1);
    if (OMis_null_obj(sub)) return -1;
    return OMget_obj_seq(sub, OMnull_obj, 3);
}

}  // namespace

std::string UIdialogCaption(OMobj_id obj) {
    std::string t;
    if (dbx_text_value(obj, "title", &t)) return t;
    const char* name = OMret_obj_name(obj);
    return name ? name : "";
}

// ---- dialog box ----

UIdialogBox::UIdialogBox() = default;

UIdialogBox::~UIdialogBox() {
    releaseParent();
}

QWidget* UIdialogBox::makeWidget(QWidget*) {
    // Top-level always; the caption offers Move and Close only (no minimise, no maximise).
    auto* frame =
        new QMainWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    return frame;
}

int UIdialogBox::onCreate() {
    title = UIdialogCaption(objectId);
    UIshell::onCreate();
    if (QWidget* w = widget()) w->setWindowTitle(QString::fromStdString(title));
    return 0;
}

void UIdialogBox::onClose() {
    releaseParent();
    UIwindow::onClose();
}

void UIdialogBox::onDestroy() {
    releaseParent();
    UIshell::onDestroy();
}

int UIdialogBox::getText(char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    const int n = std::min(static_cast<int>(title.size()), size - 1);
    std::memcpy(buffer, title.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

void UIdialogBox::disableParent() {
    if (!disabledParent_.isNull()) return;
    QWidget* parent = UIobject(objectId);
    if (!parent || parent == UIhiddenShellWidget() || parent == widget()) return;
    parent->setEnabled(false);
    disabledParent_ = parent;
}

void UIdialogBox::releaseParent() {
    QWidget* parent = disabledParent_.data();
    disabledParent_.clear();
    if (!parent) return;
    parent->setEnabled(true);
    parent->activateWindow();
}

void UIdialogBoxRefresh(UIdialogBox* dialog, OMobj_id obj) {
    if (!dialog || !UIwindows_available()) return;
    const int ref = UIreference_seq(dialog, obj);
    const bool title_changed = dbx_seq_of(obj, "title") > ref;
    UIshellRefresh(dialog, obj);
    std::string t;
    if (title_changed && dbx_text_value(obj, "title", &t)) {
        dialog->title = t;
        if (QWidget* w = dialog->widget()) w->setWindowTitle(QString::fromStdString(t));
    }
}

// ---- dialog managers ----

UIDlgMgr::UIDlgMgr(OMobj_id obj) {
    objectId = obj;
}

UIDlgMgr::~UIDlgMgr() = default;

QWidget* UIDlgMgr::makeWidget(QWidget*) {
    auto* w = new QWidget(nullptr, Qt::Tool);
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    w->setObjectName("DlgMgr");
    return w;
}

int UIDlgMgr::onCreate() {
    return 0;
}

intptr_t UIDlgMgr::message(int msg, intptr_t wparam, UIwindow* child) {
    if (msg == UI_MSG_DIALOG_CLOSED) {
        if (!OMis_valid_obj(objectId)) {
            // The object went before its answer arrived: there is nothing to write it into.
            delete this;
            return 1;
        }
        onDialogDone(static_cast<int>(wparam));
        return 1;
    }
    return UIwindow::message(msg, wparam, child);
}

void UIDlgMgr::onDialogDone(int) {}

int UIDlgMgr::runDialog(QDialog& dialog) {
    setDialogWindow(&dialog);
    running_ = true;
    const int result = UIrunDialog(dialog);
    running_ = false;
    setDialogWindow(nullptr);
    if (!OMis_valid_obj(objectId)) abandoned_ = true;
    if (abandoned_) {
        // Its object is gone: the manager follows once the code that ran the dialog is done.
        QPointer<QWidget> target = widget();
        QMetaObject::invokeMethod(
            qApp,
            [target] {
                if (!target.isNull()) delete UIwindow::fromWidget(target.data());
            },
            Qt::QueuedConnection);
    }
    return result;
}

void UIDlgMgr::dispose(UIwindow* manager) {
    auto* mgr = dynamic_cast<UIDlgMgr*>(manager);
    if (mgr && mgr->running_) {
        mgr->abandoned_ = true;
        if (auto* d = qobject_cast<QDialog*>(mgr->dialogWindow.data())) d->done(QDialog::Rejected);
        return;
    }
    delete manager;
}

void UIDlgMgr::postDialogClosed(int result) {
    if (abandoned_) return;
    QPointer<QWidget> target = widget();
    if (target.isNull()) return;
    // Posted through the application, not the manager's widget: the handler deletes the manager
    // and with it the widget.
    QMetaObject::invokeMethod(
        qApp,
        [target, result] {
            if (target.isNull()) return;
            if (UIwindow* mgr = UIwindow::fromWidget(target.data()))
                UIsend(mgr, UI_MSG_DIALOG_CLOSED, result, nullptr);
        },
        Qt::QueuedConnection);
}

// ---- running modal dialogs ----

namespace {

// A run that answers its own dialogs (KT_DIALOG_ANSWER, as for the system's message boxes): the
// dialog is shown, named on standard error and closed with the answer as soon as it is up. A
// message box takes the button of that name (else its escape button, a No or Cancel, or its
// default button); any other dialog is
// accepted for "ok" or "yes" (and rejected when it cannot be accepted as it stands) and
// rejected for any other word.
void dbx_answer_by_script(QDialog& dialog, const char* word) {
    ERRprint(2, "dialog: %s [%s]\n", ERRone_line(dialog.windowTitle().toStdString()).c_str(), word);
    QPointer<QDialog> target(&dialog);
    const std::string answer = word;
    QTimer::singleShot(0, &dialog, [target, answer] {
        if (target.isNull()) return;
        if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
            QAbstractButton* pick = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                QString text = b->text();
                text.remove('&');
                if (text.compare(QString::fromStdString(answer), Qt::CaseInsensitive) == 0)
                    pick = b;
            }
            if (!pick) pick = box->escapeButton();
            // The answer that changes nothing: a No or a Cancel, else the default button.
            for (QAbstractButton* b : box->buttons()) {
                const QMessageBox::ButtonRole role = box->buttonRole(b);
                if (!pick && (role == QMessageBox::RejectRole || role == QMessageBox::NoRole))
                    pick = b;
            }
            if (!pick) pick = box->defaultButton();
            if (pick) {
                pick->click();
            } else {
                box->done(QDialog::Rejected);
            }
            return;
        }
        const bool yes =
            ::strcasecmp(answer.c_str(), "ok") == 0 || ::strcasecmp(answer.c_str(), "yes") == 0;
        if (yes) target->accept();
        if (!target.isNull() && target->isVisible()) target->done(QDialog::Rejected);
    });
}

}  // namespace

int UIrunDialog(QDialog& dialog) {
    if (g_dbx_dialog_runner) {
        // A copy: the runner may replace itself while it answers.
        UIdialogRunner runner = g_dbx_dialog_runner;
        return runner(dialog);
    }
    const char* word = std::getenv("KT_DIALOG_ANSWER");
    if (word && *word) dbx_answer_by_script(dialog, word);
    return dialog.exec();
}

void UIset_dialog_runner(UIdialogRunner runner) {
    g_dbx_dialog_runner = std::move(runner);
}

bool UIhas_dialog_runner() {
    return static_cast<bool>(g_dbx_dialog_runner);
}

bool UIaskText(const std::string& caption, const std::string& prompt, std::string* text) {
    if (!text || !UIwindows_available()) return false;
    QWidget* owner = UIdialogOwner();
    if (!owner) {
        OMobj_id main = UIget_main_shell();
        owner = OMis_null_obj(main) ? nullptr : UIgetWindowOfObject(main);
    }
    QInputDialog dialog(owner ? owner->window() : nullptr);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QString::fromStdString(caption));
    // The window manager writes the caption in its own, often bolder, font beside its buttons:
    // a box only as wide as its field would show it cut ("Save a...cation").
    const QFontMetrics fm(dialog.font());
    dialog.setMinimumWidth(std::max(dialog.minimumSizeHint().width(),
                                    fm.horizontalAdvance(QString::fromStdString(caption)) * 3 / 2 +
                                        fm.height() * 8));
    dialog.setLabelText(QString::fromStdString(prompt));
    dialog.setTextValue(QString::fromStdString(*text));
    if (UIrunDialog(dialog) != QDialog::Accepted) return false;
    *text = dialog.textValue().toStdString();
    return true;
}
