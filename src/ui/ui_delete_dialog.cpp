/*
 * Lets the user strike entries from a list held by an object and reports them back into it,
 * through a Qt window or, without windows, a single choice. The update method copies the object's
 * values into the dialog and opens it; buttons and keys then end in deleteRows, deleteAll or
 * close. The dialog works on its own copy of the entries, whose order matches the rows of the list
 * widget. A removal is written to the object at once, while a closing also schedules
 * report_closing, which resets the report later. The instance and destroy methods bound the
 * dialog's life, and "local_ptr" holds it in between.
 */
#include "src/ui/ui_delete_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <new>

#include "platform/os/dialog_service.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

// ---- the model ----

const char* KTdeleteDialogString(KTdeleteDialogText which, bool japanese) {
    switch (which) {
    case KTdeleteDialogText::Title: return japanese ? "ﾃﾞｰﾀの消去" : "Delete File Items";
    case KTdeleteDialogText::Close: return japanese ? "閉じる" : "Close";
    case KTdeleteDialogText::DeleteAll: return japanese ? "全て削除" : "Delete All";
    case KTdeleteDialogText::Delete: return japanese ? "削除" : "Delete";
    case KTdeleteDialogText::Question:
        return japanese ? "全てのﾃﾞｰﾀを削除しますか？" : "Do you want Delete All Items?";
    case KTdeleteDialogText::QuestionCaption:
        return japanese ? "ﾃﾞｰﾀ削除の確認" : "Delete All Data";
    }
    return "";
}

std::string KTdeleteDialogIconName(const std::string& entry) {
    // Without an underscore the whole entry serves as the tail.
    const size_t underscore = entry.rfind('_');
    std::string tail = underscore == std::string::npos ? entry : entry.substr(underscore + 1);
    const size_t hash = tail.rfind('#');
    // Cuts the "#" and the one character before it, whatever that is: in "png #2" the "#" is at 4,
    // so 3 characters stay. A "#" at 0 or 1 leaves an empty tail and the result "a."; the test for
    // 0 keeps hash - 1 from wrapping round.
    if (hash != std::string::npos) tail.resize(hash == 0 ? 0 : hash - 1);
    return "a." + tail;
}

// ---- the dialog ----

namespace {

QIcon icon_for(const std::string& file_name, const QStyle* style) {
    // Matching goes by extension alone, so the made-up name need not exist as a file.
    static const QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QString::fromStdString(file_name), QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    // Without an icon theme, a plain file's.
    if (icon.isNull() && style) icon = style->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

// The Delete key in the list deletes what is selected there.
class DeleteKeyFilter : public QObject {
  public:
    DeleteKeyFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Returning true keeps the key press from the list's own handling; other events pass
            // on.
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> action_;
};

// The dialog of the object, from "local_ptr"; null when there is none.
CKTdeleteDialog* dialog_of(OMobj_id obj) {
    void* p = nullptr;
    if (UIgetNamePtrVal(obj, "local_ptr", &p) != 1) return nullptr;
    return static_cast<CKTdeleteDialog*>(p);
}

// Reads the object's "list" as it is now. A missing list or an unreadable size gives no entries;
// an element that cannot be read becomes an empty string, so positions still match those in the
// object.
std::vector<std::string> read_list(OMobj_id obj) {
    std::vector<std::string> out;
    OMobj_id list = OMfind_subobj(obj, OMstr_to_name("list"), 0);
    int n = 0;
    if (OMis_null_obj(list) || OMget_array_size(list, &n) != 1) return out;
    for (int i = 0; i < n; ++i) {
        char* t = nullptr;
        out.emplace_back(OMget_str_array_val(list, i, &t, 0) == 1 && t ? t : "");
        std::free(t);
    }
    return out;
}

// The report of a closing comes once what the last action woke (the deleting) has run, so that
// it reads the removed entries before they are taken back.
int report_closing(OMobj_id obj);

}  // namespace

CKTdeleteDialog::~CKTdeleteDialog() {
    // The QPointer is already null if a parent window took the dialog window with it, and deleting
    // null does nothing. Nothing is reported on this path.
    delete window_.data();
}

void CKTdeleteDialog::setContents(std::vector<std::string> entries, std::string message,
                                  bool japanese, OMobj_id owner) {
    entries_ = std::move(entries);
    message_ = std::move(message);
    japanese_ = japanese;
    owner_ = owner;
}

bool CKTdeleteDialog::create() {
    if (open_) return true;
    // Removals change this copy, which the rows of the list widget mirror one to one.
    shown_ = entries_;
    removed_.clear();
    // Here window_ and list_ stay null, which is why the actions test list_ before touching it.
    if (!UIwindows_available()) {
        open_ = true;
        return true;
    }
    QWidget* parent = nullptr;
    const OMobj_id main = UIget_main_shell();
    if (!OMis_null_obj(main))
        if (UIwindow* w = UIgetCxxHandle(main); w && w->widget()) parent = w->widget()->window();
    auto* d = new (std::nothrow) QDialog(parent);
    if (!d) return false;
    d->setObjectName("CKTdeleteDialog");
    // Closing must not free the window by itself: destroyWindow does that.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    // Only its buttons close it: no close button on its caption.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    d->setWindowTitle(QString::fromUtf8(KTdeleteDialogString(KTdeleteDialogText::Title, japanese_)));
    auto* layout = new QVBoxLayout(d);
    auto* message = new QLabel(QString::fromStdString(message_));
    message->setObjectName("message");
    message->setWordWrap(true);
    layout->addWidget(message);
    list_ = new QListWidget;
    list_->setObjectName("list");
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setIconSize(QSize(16, 16));
    // Each item adds itself to the end of list_, so row i shows shown_[i]; deleteRows relies on
    // this.
    for (const std::string& e : shown_)
        new QListWidgetItem(icon_for(KTdeleteDialogIconName(e), d->style()),
                            QString::fromStdString(e), list_);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    auto* del = new QPushButton(QString::fromUtf8(KTdeleteDialogString(KTdeleteDialogText::Delete, japanese_)));
    del->setObjectName("delete");
    // Keeps Delete from becoming the default button when it gets the focus, so that Enter there
    // does not remove entries.
    del->setAutoDefault(false);
    auto* all = new QPushButton(QString::fromUtf8(KTdeleteDialogString(KTdeleteDialogText::DeleteAll, japanese_)));
    all->setObjectName("delete_all");
    all->setAutoDefault(false);
    auto* close = new QPushButton(QString::fromUtf8(KTdeleteDialogString(KTdeleteDialogText::Close, japanese_)));
    close->setObjectName("close");
    close->setDefault(true);
    buttons->addWidget(del);
    buttons->addWidget(all);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The rows come in no promised order; deleteRows sorts them.
    const auto selected_rows = [this] {
        std::vector<int> rows;
        if (!list_) return rows;
        for (QListWidgetItem* item : list_->selectedItems()) rows.push_back(list_->row(item));
        return rows;
    };
    QObject::connect(del, &QPushButton::clicked, d, [this, selected_rows] { deleteRows(selected_rows()); });
    // The filter is a child of the list and goes with it.
    list_->installEventFilter(new DeleteKeyFilter(list_, [this, selected_rows] { deleteRows(selected_rows()); }));
    QObject::connect(all, &QPushButton::clicked, d, [this] { deleteAll(); });
    QObject::connect(close, &QPushButton::clicked, d, [this] { this->close(); });
    // Escape, or a window manager's close.
    QObject::connect(d, &QDialog::rejected, d, [this] { this->close(); });
    d->resize(330, 310);
    window_ = d;
    open_ = true;
    d->show();
    d->raise();
    d->activateWindow();
    return true;
}

// Writes removed_ into the owner object. The flags follow "SelectedItem", so the entries are in
// place before "delete" or "delete_all" is raised. While this runs, reporting_ makes deleteRows
// and deleteAll refuse, so a reaction to the values cannot change removed_ in the middle of the
// loop.
void CKTdeleteDialog::report(Action action, bool closing) {
    if (OMis_null_obj(owner_)) return;
    reporting_ = true;
    const OMobj_id obj = owner_;
    OMpush_ctx(obj, 1, 0, 0);
    OMobj_id selected = OMfind_subobj(obj, OMstr_to_name("SelectedItem"), 0);
    if (!OMis_null_obj(selected)) {
        OMset_array_size(selected, static_cast<int64_t>(removed_.size()));
        for (size_t i = 0; i < removed_.size(); ++i)
            OMset_str_array_val(selected, static_cast<int64_t>(i), removed_[i].c_str());
    }
    if (action == Action::DeleteAll) UIsetNameIntVal(obj, "delete_all", 1);
    if (action == Action::Delete) UIsetNameIntVal(obj, "delete", 1);
    if (closing) UIsetNameIntVal(obj, "visible", 0);
    removed_.clear();
    OMpop_ctx(obj);
    reporting_ = false;
}

// Brings the rows into order, takes them out and reports them. With entries A, B, C, D and rows
// {2, 0, 2, 7}, the repeat and the 7 drop out, leaving {0, 2}; A and C are reported, and B and D
// stay.
void CKTdeleteDialog::deleteRows(std::vector<int> rows) {
    if (!open_ || reporting_) return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int r) { return r < 0 || size_t(r) >= shown_.size(); }),
               rows.end());
    // Taking the last entries away closes the dialog. An already empty list counts too, as 0
    // equals 0.
    const bool every = rows.size() == shown_.size();
    removed_.clear();
    for (int r : rows) removed_.push_back(shown_[size_t(r)]);
    // From the back, because erasing a low row first would shift the higher indices still to come.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        shown_.erase(shown_.begin() + *it);
        // takeItem hands the item over to the caller, so it has to be deleted here.
        if (list_) delete list_->takeItem(*it);
    }
    report(Action::Delete, every);
    if (every) destroyWindow();
}

bool CKTdeleteDialog::deleteAll() {
    if (!open_) return false;
    kt::os::DialogRequest q;
    q.buttons = kt::os::DialogButtons::YesNo;
    q.icon = kt::os::DialogIcon::Question;
    q.caption = KTdeleteDialogString(KTdeleteDialogText::QuestionCaption, japanese_);
    q.text = KTdeleteDialogString(KTdeleteDialogText::Question, japanese_);
    // The state is tested again after the question, since the dialog may have been closed, or a
    // report begun, before the answer came.
    if (kt::os::ask(q) != kt::os::DialogAnswer::Yes || reporting_ || !open_) return false;
    removed_ = shown_;
    shown_.clear();
    if (list_) list_->clear();
    // The report goes before destroyWindow, which clears removed_.
    report(Action::DeleteAll, true);
    destroyWindow();
    return true;
}

void CKTdeleteDialog::close() {
    destroyWindow();
}

void CKTdeleteDialog::destroyWindow() {
    if (!open_) return;
    // Cleared first, so that a second call, such as one from the dialog's rejected signal, returns
    // at once and the closing is scheduled once.
    open_ = false;
    if (window_) {
        // Both pointers are dropped before the window goes, as deleteLater leaves it alive until
        // control is back in the event loop. The button or key filter that led here can thus
        // finish its call.
        QDialog* d = window_.data();
        window_ = nullptr;
        list_ = nullptr;
        d->hide();
        // The window may be closing from one of its own buttons.
        d->deleteLater();
    }
    entries_.clear();
    shown_.clear();
    removed_.clear();
    // owner_ is kept, and the reset waits: clearing "SelectedItem" right here would take the
    // entries away from a reaction that has yet to read them.
    if (!OMis_null_obj(owner_)) OMrun_when_settled(owner_, &report_closing);
}

namespace {

int report_closing(OMobj_id obj) {
    // Looked up afresh through the object, since the dialog may have been destroyed after the call
    // was scheduled; the destroy method leaves null in "local_ptr".
    CKTdeleteDialog* d = dialog_of(obj);
    if (!d || d->isOpen()) return 1;  // opened again meanwhile: that window reports itself
    OMpush_ctx(obj, 1, 0, 0);
    OMobj_id selected = OMfind_subobj(obj, OMstr_to_name("SelectedItem"), 0);
    if (!OMis_null_obj(selected)) OMset_array_size(selected, 0);
    UIsetNameIntVal(obj, "visible", 0);
    OMpop_ctx(obj);
    return 1;
}

// Without windows the dialog is answered at once: one of the entries, "Delete All", or nothing.
void answer_without_window(CKTdeleteDialog& d, bool japanese, const std::string& message) {
    // "Delete All" goes in after the entries, so its index equals their number: with 3 entries,
    // picks 0 to 2 remove that row, 3 means Delete All, and anything else removes nothing.
    kt::os::ChoiceRequest r;
    r.caption = KTdeleteDialogString(KTdeleteDialogText::Title, japanese);
    r.text = message;
    r.items = d.entries();
    const int n = static_cast<int>(r.items.size());
    r.items.emplace_back(KTdeleteDialogString(KTdeleteDialogText::DeleteAll, japanese));
    const int pick = kt::os::askChoice(r);
    if (pick >= 0 && pick < n) {
        d.deleteRows({pick});
    } else if (pick == n) {
        d.deleteAll();
    }
    // Still open when entries remain, when nothing was picked or when the question was answered
    // No; closing then brings "visible" back to 0.
    if (d.isOpen()) d.close();
}

}  // namespace

// ---- methods ----

int KTUIdeleteDialogInstance(OMobj_id obj, int, int) {
    if (OMis_null_obj(OMfind_subobj(obj, OMstr_to_name("local_ptr"), 0))) return 0;
    auto* d = new (std::nothrow) CKTdeleteDialog;
    if (!d) return 0;
    // From here the object holds the only pointer to the dialog, so a failed store must free it.
    if (UIsetNamePtrVal(obj, "local_ptr", d) != 1) {
        delete d;
        return 0;
    }
    return 1;
}

int KTUIdeleteDialogDestroy(OMobj_id obj, int, int) {
    if (OMis_null_obj(OMfind_subobj(obj, OMstr_to_name("local_ptr"), 0))) return 0;
    delete dialog_of(obj);
    // Nulled so that a report_closing still waiting finds no dialog and returns.
    UIsetNamePtrVal(obj, "local_ptr", nullptr);
    return 1;
}

int KTUIdeleteDialogUpdate(OMobj_id obj, int, int) {
    int visible = 0;
    // A zero or unreadable "visible" ends here without touching an open window, so the 0 that a
    // closing writes starts nothing.
    if (UIgetNameIntVal(obj, "visible", &visible) != 1 || visible == 0) return 1;
    CKTdeleteDialog* d = dialog_of(obj);
    if (!d) return 0;
    if (d->isOpen()) {
        // Asked for again while it is open: the window comes to the front.
        if (d->window()) {
            d->window()->raise();
            d->window()->activateWindow();
        }
        return 1;
    }
    std::string message;
    char* t = nullptr;
    if (UIgetNameStrVal(obj, "message", &t, 0) == 1 && t) message = t;
    // The text was copied into message, and the buffer belongs to the caller.
    std::free(t);
    int japanese = 1;
    // Japanese is the default; it is set again in case the failed read changed the variable.
    if (UIgetNameIntVal(obj, "japanese", &japanese) != 1) japanese = 1;
    // The entries are a snapshot: a later change of "list" does not reach a dialog that is already
    // open.
    d->setContents(read_list(obj), message, japanese != 0, obj);
    if (!d->create()) {
        kt::os::DialogRequest r;
        r.buttons = kt::os::DialogButtons::Ok;
        r.icon = kt::os::DialogIcon::Warning;
        r.caption = "Error";
        r.text = "Create Dialog failed";
        kt::os::ask(r);
        return 1;
    }
    // A successful create without a window means there are no windows, so the choice is put and
    // carried out before this method returns.
    if (!d->window()) answer_without_window(*d, japanese != 0, message);
    return 1;
}
