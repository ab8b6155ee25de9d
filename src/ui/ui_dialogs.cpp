#include "src/ui/ui_dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/err_flags.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/gd/palette.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_print_image.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"
#include "src/ui/ui_work.h"

namespace {

using kt::os::DialogAnswer;
using kt::os::DialogButtons;
using kt::os::DialogIcon;
using kt::os::DialogRequest;

std::string vformat_text(const char* format, va_list ap) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- message boxes ----

QMessageBox::StandardButton button_of(DialogAnswer a) {
    switch (a) {
        case DialogAnswer::Ok:
            return QMessageBox::Ok;
        case DialogAnswer::Cancel:
            return QMessageBox::Cancel;
        case DialogAnswer::Yes:
            return QMessageBox::Yes;
        case DialogAnswer::No:
            return QMessageBox::No;
        case DialogAnswer::Retry:
            return QMessageBox::Retry;
        case DialogAnswer::Abort:
            return QMessageBox::Abort;
        case DialogAnswer::Ignore:
            return QMessageBox::Ignore;
        case DialogAnswer::None:
            break;
    }
    return QMessageBox::NoButton;
}

DialogAnswer answer_of(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok:
            return DialogAnswer::Ok;
        case QMessageBox::Cancel:
            return DialogAnswer::Cancel;
        case QMessageBox::Yes:
            return DialogAnswer::Yes;
        case QMessageBox::No:
            return DialogAnswer::No;
        case QMessageBox::Retry:
            return DialogAnswer::Retry;
        case QMessageBox::Abort:
            return DialogAnswer::Abort;
        case QMessageBox::Ignore:
            return DialogAnswer::Ignore;
        default:
            return DialogAnswer::None;
    }
}

QMessageBox::StandardButtons buttons_of(DialogButtons b) {
    switch (b) {
        case DialogButtons::Ok:
            return QMessageBox::Ok;
        case DialogButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case DialogButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case DialogButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case DialogButtons::YesCancel:
            return QMessageBox::Yes | QMessageBox::Cancel;
        case DialogButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case DialogButtons::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon icon_of(DialogIcon i) {
    switch (i) {
        case DialogIcon::Error:
            return QMessageBox::Critical;
        case DialogIcon::Question:
            return QMessageBox::Question;
        case DialogIcon::Warning:
            return QMessageBox::Warning;
        case DialogIcon::Information:
            return QMessageBox::Information;
        case DialogIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

bool on_main_thread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

// The answer a run that answers its own boxes gives, or None when the user answers.
std::optional<DialogAnswer> scripted_answer(const DialogRequest& request) {
    const char* word = std::getenv("KT_DIALOG_ANSWER");
    if (!word || !*word) return std::nullopt;
    static const struct {
        const char* name;
        DialogAnswer answer;
    } names[] = {{"ok", DialogAnswer::Ok},       {"cancel", DialogAnswer::Cancel},
                 {"yes", DialogAnswer::Yes},     {"no", DialogAnswer::No},
                 {"retry", DialogAnswer::Retry}, {"abort", DialogAnswer::Abort},
                 {"ignore", DialogAnswer::Ignore}};
    DialogAnswer a = DialogAnswer::None;
    for (const auto& n : names)
        if (::strcasecmp(word, n.name) == 0) a = n.answer;
    if (!(buttons_of(request.buttons) & button_of(a))) a = kt::os::defaultAnswer(request);
    return a;
}

kt::os::DialogAnswer dialog_handler(const DialogRequest& request) {
    return UIshowMessageBox(request);
}

// ---- error reports as boxes ----

// Texts on the screen now: the same report made again while its box is open (a redraw behind
// the box meeting the same condition) is not stacked on top of it.
std::set<std::string>& showing() {
    static std::set<std::string> s;
    return s;
}

// Reports made since the main loop last ran: what one action (a V text, a click, a start-up)
// met, shown together in one box once the action is over.
struct PendingReports {
    std::vector<std::string> messages;
    bool scheduled = false;
};

PendingReports& pending() {
    static PendingReports p;
    return p;
}

void show_pending() {
    PendingReports& p = pending();
    std::vector<std::string> messages = std::move(p.messages);
    p.messages.clear();
    p.scheduled = false;
    if (messages.empty() || !kt::os::hasMessageWindow()) return;
    // A report whose box is still open (one shown by a loop inside that box) is not shown again.
    std::vector<std::string> fresh;
    for (std::string& m : messages) {
        const DialogRequest one = UIerrorRequest(m.c_str());
        if (!showing().count(one.caption + '\n' + one.text)) fresh.push_back(std::move(m));
    }
    if (fresh.empty()) return;
    const DialogRequest request = UIgatheredErrorRequest(fresh);
    const std::string key = request.caption + '\n' + request.text;
    if (!showing().insert(key).second) return;
    kt::os::ask(request);
    showing().erase(key);
}

void queue_report(std::string message) {
    PendingReports& p = pending();
    if (std::find(p.messages.begin(), p.messages.end(), message) == p.messages.end())
        p.messages.push_back(std::move(message));
    if (p.scheduled || !qApp) return;
    p.scheduled = true;
    QMetaObject::invokeMethod(qApp, [] { show_pending(); }, Qt::QueuedConnection);
}

int error_receiver(void*, const char* message) {
    // Where no window can show it the report went to standard error as a line already.
    if (!message || !kt::os::hasMessageWindow()) return 0;
    std::string text = message;
    // A report without a routine name has no severity word in its text: a notice or a warning
    // would be shown as an error. It is marked as the others are, with no routine to name.
    const int flags = ERRreport_flags();
    if (text.find(" detected in: ") == std::string::npos && flags && !(flags & ERR_ERROR) &&
        (flags & (ERR_WARNING | ERR_NOTICE)))
        text = std::string("--- ") + (flags & ERR_WARNING ? "Warning" : "Notice") +
               " detected in: : ---\n" + text;
    if (on_main_thread()) {
        queue_report(std::move(text));
    } else if (qApp) {
        QMetaObject::invokeMethod(qApp, [text] { queue_report(text); }, Qt::QueuedConnection);
    }
    return 1;
}

// The top-level window the user works in: the one last activated or shown, boxes and menus
// aside. A box is placed over it rather than over whatever window happens to be the main one.
class WindowInUse final : public QObject {
  public:
    QWidget* window() const {
        if (QWidget* active = QApplication::activeWindow(); usable(active)) return active;
        return usable(last_) ? last_.data() : nullptr;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow() && usable(w)) last_ = w;
        }
        return false;
    }

  private:
    static bool usable(const QWidget* w) {
        if (!w || !w->isVisible() || w->isMinimized()) return false;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Widget) return false;
        return !qobject_cast<const QMessageBox*>(w);
    }
    QPointer<QWidget> last_;
};

WindowInUse* window_in_use() {
    static QPointer<WindowInUse> tracker;
    if (!tracker && qApp) {
        tracker = new WindowInUse();
        tracker->setParent(qApp);
        qApp->installEventFilter(tracker);
    }
    return tracker.data();
}

// The box belongs to the window in use: it is centred over it (by Qt, or by the window
// manager once that window has its place) and stays in front of it.
void place_box(QMessageBox& box) {
    QWidget* over = UIdialogOwner();
    if (!over) return;
    box.setParent(over, box.windowFlags() | Qt::Dialog);
}

// ---- help ----

struct HelpPath {
    bool read = false;
    std::string path;  // empty: none
};

HelpPath& help_path() {
    static HelpPath h;
    return h;
}

const std::string& the_help_path() {
    HelpPath& h = help_path();
    if (!h.read) {
        h.read = true;
        const char* v = std::getenv("XP_HELP_PATH");
        if (!v) v = std::getenv("XP_HELPPATH");
        h.path = v ? v : "";
    }
    return h.path;
}

std::string join_web(const std::string& base, const std::string& name) {
    return base + (!base.empty() && base.back() == '/' ? "" : "/") + name;
}

// The name along a list of folders separated by blanks, or along a web address.
std::string along(const std::string& list, const std::string& name) {
    if (list.empty()) return {};
    if (UIisWebAddress(list)) return join_web(list, name);
    const char* found = FILEfind(name.c_str(), list.c_str(), 32, 1);
    return found ? found : "";
}

int xdg_open(const std::string& location) {
    // A failure is told once, by the launcher, with the location.
    ErrSquash quiet;
    errno = 0;
    kt::os::Process p = kt::os::Process::start({"xdg-open", location});
    return p.started() ? 0 : (errno ? errno : ENOENT);
}

UIbrowserOpener g_opener = &xdg_open;

}  // namespace

// ---- the platform's handlers ----

int UIyesNoDialog(const char* caption, const char* format, va_list ap) {
    DialogRequest r;
    r.buttons = DialogButtons::YesNo;
    r.icon = DialogIcon::Question;
    r.caption = caption ? caption : "";
    r.text = vformat_text(format, ap);
    r.defaultAnswer = DialogAnswer::No;
    return kt::os::ask(r) == DialogAnswer::Yes ? 1 : 0;
}

std::string UIoutOfMemoryText(const std::string& message) {
    return message + "\n\nMemory allocation failed.\nRetry the last operation, or\n"
                     "Cancel to save state and exit.\n";
}

int UIoutOfMemoryDialog(const char* format, va_list ap) {
    DialogRequest r;
    r.buttons = DialogButtons::RetryCancel;
    r.icon = DialogIcon::Error;
    r.caption = "Out of Memory";
    r.text = UIoutOfMemoryText(vformat_text(format, ap));
    r.defaultAnswer = DialogAnswer::Cancel;
    return kt::os::ask(r) == DialogAnswer::Retry ? 1 : 0;
}

void UIpaletteHandler(void* window, GDpalette* palette) {
    // The widgets a window is built of (a shell's frame and client area) are no windows of
    // their own: the walk goes from window to window.
    for (UIwindow* win = UIwindow::fromWidget(static_cast<QWidget*>(window)); win;
         win = win->parentWindow()) {
        if (win->isShell()) {
            if (auto* shell = dynamic_cast<UIshell*>(win)) shell->palette = palette;
            return;
        }
    }
}

void UIinstallDialogHandlers() {
    ERRset_yesno_dialog_handler(&UIyesNoDialog);
    ERRset_outofmem_dialog_handler(&UIoutOfMemoryDialog);
}

void UIinstallPaletteHandler() {
    WTset_palette_handler(&UIpaletteHandler);
}

// ---- message boxes on the display ----

QWidget* UIdialogOwner() {
    WindowInUse* tracker = window_in_use();
    if (QWidget* over = tracker ? tracker->window() : nullptr) return over;
    // Nothing shown or activated since the tracker began (a box at start-up, before the main
    // window's first show reached the loop): the main window, where the user will look.
    const OMobj_id main = UIget_main_shell();
    QWidget* shell = OMis_null_obj(main) ? nullptr : UIgetWindowOfObject(main);
    shell = shell ? shell->window() : nullptr;
    return shell && shell->isVisible() ? shell : nullptr;
}

QMessageBox* UImakeMessageBox(const DialogRequest& request) {
    auto* box = new QMessageBox(icon_of(request.icon), QString::fromStdString(request.caption),
                                QString::fromStdString(request.text), buttons_of(request.buttons));
    // The box of a window-less question comes to the front, as its own top-level window.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const struct {
        QMessageBox::StandardButton button;
        const std::string& label;
    } labels[] = {{QMessageBox::Yes, request.yesLabel},
                  {QMessageBox::No, request.noLabel},
                  {QMessageBox::Cancel, request.cancelLabel}};
    for (const auto& l : labels) {
        if (QAbstractButton* b = box->button(l.button); b && !l.label.empty())
            b->setText(QString::fromStdString(l.label));
    }
    if (!request.details.empty()) box->setDetailedText(QString::fromStdString(request.details));
    box->setDefaultButton(button_of(kt::os::defaultAnswer(request)));
    if (request.buttons == DialogButtons::YesNo) box->setEscapeButton(QMessageBox::No);
    return box;
}

DialogAnswer UIshowMessageBox(const DialogRequest& request) {
    if (!on_main_thread()) {
        // Windows belong to the main thread: a question asked elsewhere gets the answer that
        // changes nothing, and says so as a run without a window would.
        ERRprint_once(2, "%s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                      ERRone_line(request.text).c_str(),
                      kt::os::dialogAnswerName(kt::os::defaultAnswer(request)));
        return DialogAnswer::None;
    }
    if (UIwork_closing()) {
        // The user closed a window while work ran, which stopped it: what the stopped work
        // says goes to standard error, and the close does not wait for an answer.
        ERRprint(2, "%s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                 ERRone_line(request.text).c_str(),
                 kt::os::dialogAnswerName(kt::os::defaultAnswer(request)));
        return kt::os::defaultAnswer(request);
    }
    std::unique_ptr<QMessageBox> box(UImakeMessageBox(request));
    place_box(*box);
    if (const std::optional<DialogAnswer> scripted = scripted_answer(request)) {
        ERRprint(2, "dialog: %s: %s [%s]\n", ERRone_line(request.caption).c_str(),
                 ERRone_line(request.text).c_str(), kt::os::dialogAnswerName(*scripted));
        QAbstractButton* b = box->button(button_of(*scripted));
        QTimer::singleShot(0, box.get(), [b] {
            if (b) b->click();
        });
    }
    const QPointer<QMessageBox> alive(box.get());
    box->exec();
    if (!alive) {
        // Its window went while it was open, and took the box with it.
        (void)box.release();
        return kt::os::defaultAnswer(request);
    }
    QAbstractButton* clicked = box->clickedButton();
    const DialogAnswer a = clicked ? answer_of(box->standardButton(clicked)) : DialogAnswer::None;
    // Closed from its caption: the answer that changes nothing.
    return a == DialogAnswer::None ? kt::os::defaultAnswer(request) : a;
}

int UIshowChoiceDialog(const kt::os::ChoiceRequest& request) {
    if (!on_main_thread() || request.items.empty()) return -1;
    QDialog dialog(UIdialogOwner());
    dialog.setObjectName("UIchoiceDialog");
    dialog.setWindowTitle(QString::fromStdString(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    if (!request.text.empty()) layout->addWidget(new QLabel(QString::fromStdString(request.text)));
    auto* list = new QListWidget;
    for (const std::string& item : request.items) list->addItem(QString::fromStdString(item));
    const int n = static_cast<int>(request.items.size());
    list->setCurrentRow(request.current >= 0 && request.current < n ? request.current : 0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (UIrunDialog(dialog) != QDialog::Accepted) return -1;
    return list->currentRow();
}

std::string UIshowOpenFileDialog(const kt::os::OpenFileRequest& request) {
    if (!on_main_thread()) return {};
    QFileDialog dialog(UIdialogOwner());
    dialog.setObjectName("UIopenFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QString::fromStdString(request.caption));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder));
    QStringList filters;
    for (const auto& [label, patterns] : request.filters) {
        QString p = QString::fromStdString(patterns);
        p.replace(';', ' ');
        filters << QString::fromStdString(label) + " (" + p.simplified() + ")";
    }
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (UIrunDialog(dialog) != QDialog::Accepted) return {};
    const QStringList picked = dialog.selectedFiles();
    return picked.isEmpty() ? std::string() : picked.front().toStdString();
}

void UIinstallMessageDialogs() {
    window_in_use();
    kt::os::setDialogHandler(&dialog_handler);
    kt::os::setChoiceHandler(&UIshowChoiceDialog);
    kt::os::setOpenFileHandler(&UIshowOpenFileDialog);
    kt::os::setPrintImageHandler(&UIprintImage);
    ERRpop_error_dlg(&error_receiver);
    ERRpush_error_dlg(&error_receiver, 0, nullptr);
}

void UIflushErrorReports() {
    if (on_main_thread()) show_pending();
}

void UIremoveMessageDialogs() {
    // What the last action reported is still shown before the boxes go.
    UIflushErrorReports();
    ERRpop_error_dlg(&error_receiver);
    kt::os::setDialogHandler({});
    kt::os::setChoiceHandler({});
    kt::os::setOpenFileHandler({});
    kt::os::setPrintImageHandler({});
}

DialogRequest UIerrorRequest(const char* message) {
    DialogRequest r;
    r.buttons = DialogButtons::Ok;
    r.icon = DialogIcon::Error;
    r.caption = "Error";
    std::string text = message ? message : "";
    const std::string lead = "--- ";
    const std::string mark = " detected in: ";
    size_t at = text.find(lead);
    while (at != std::string::npos && at != 0 && text[at - 1] != '\n') at = text.find(lead, at + 1);
    if (at != std::string::npos) {
        const size_t m = text.find(mark, at);
        const size_t end = text.find(": ---\n", at);
        if (m != std::string::npos && end != std::string::npos && m < end) {
            const std::string severity = text.substr(at + lead.size(), m - at - lead.size());
            const std::string routine = text.substr(m + mark.size(), end - m - mark.size());
            if (severity == "Warning") {
                r.icon = DialogIcon::Warning;
                r.caption = "Warning";
            } else if (severity == "Notice") {
                r.icon = DialogIcon::Information;
                r.caption = "Notice";
            }
            // The user reads the file and the reason; the routine that met them is a detail for
            // whoever looks into it.
            std::string said = text.substr(end + 6);
            // The V parser names a text given on the command line "buffer".
            if (routine == "OMparse" && said.rfind("buffer:", 0) == 0) {
                const size_t colon = said.find(": ", 7);
                if (colon != std::string::npos)
                    said = "V text, line " + said.substr(7, colon - 7) + said.substr(colon);
            }
            text = text.substr(0, at) + said;
            if (!routine.empty()) r.details = "Reported by " + routine + ".";
        }
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    r.text = text;
    return r;
}

DialogRequest UIgatheredErrorRequest(const std::vector<std::string>& messages) {
    if (messages.size() == 1) return UIerrorRequest(messages.front().c_str());
    DialogRequest r;
    r.buttons = DialogButtons::Ok;
    r.icon = DialogIcon::Information;
    r.caption = "Notice";
    size_t errors = 0, warnings = 0;
    std::string details;
    for (const std::string& m : messages) {
        const DialogRequest one = UIerrorRequest(m.c_str());
        if (one.icon == DialogIcon::Error) {
            ++errors;
        } else if (one.icon == DialogIcon::Warning) {
            ++warnings;
        }
        if (!r.text.empty()) r.text += "\n\n";
        r.text += "\u2022 " + one.text;
        if (!one.details.empty()) details += (details.empty() ? "" : "\n") + one.details;
    }
    // The box takes the look of its gravest report.
    if (errors) {
        r.icon = DialogIcon::Error;
        r.caption = "Error";
    } else if (warnings) {
        r.icon = DialogIcon::Warning;
        r.caption = "Warning";
    }
    r.details = details;
    return r;
}

// ---- help ----

bool UIisWebAddress(const std::string& location) {
    return location.compare(0, 5, "http:") == 0 || location.compare(0, 6, "https:") == 0 ||
           location.compare(0, 5, "file:") == 0 || location.compare(0, 4, "ftp:") == 0;
}

std::string UIhelpLocation(const std::string& filename, bool useHelpPath) {
    if (filename.empty()) return {};
    if (UIisWebAddress(filename)) return filename;
    if (FILEis_path_absolute(filename.c_str()) || filename[0] == '/')
        return FILEexists(filename.c_str(), 1) ? "file://" + filename : std::string();
    if (!useHelpPath) {
        if (!FILEexists(filename.c_str(), 1)) return {};
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        return ec ? std::string() : "file://" + cwd + "/" + filename;
    }
    std::string found = along(the_help_path(), filename);
    if (found.empty()) found = along(OMget_path(5), "help/" + filename);
    if (found.empty()) return {};
    return UIisWebAddress(found) ? found : "file://" + found;
}

int UIlaunchBrowser(OMobj_id obj, int mask, int) {
    if (UIoffscreenMode) return 0;
    const kt::om::Params p(obj);
    if ((mask & 8) && p.get<int>("trigger", 0) == 0) return 0;
    (void)the_help_path();
    const std::optional<std::string> name = p.get_string("filename");
    if (!name) {
        ERRerror("UIlaunchBrowser", 0, ERR_ERROR, "Could not get filename");
        return 0;
    }
    if (name->empty()) return 0;
    const std::string location = UIhelpLocation(*name, p.get<int>("use_helppath", 0) != 0);
    if (location.size() <= 3) {
        ERRerror("UIlaunchBrowser", 1, ERR_ERROR, "Error cannot find file %s", name->c_str());
        return 1;
    }
    if (const int code = g_opener(location); code != 0) {
        ERRerror("UIlaunchBrowser", 2, ERR_ERROR, "Error %d while launching browser with URL %s",
                 code, location.c_str());
    }
    return 1;
}

int UIopen_location(const std::string& location) {
    return g_opener(location);
}

void UIset_browser_opener(UIbrowserOpener opener) {
    g_opener = opener ? opener : &xdg_open;
}

void UIreset_help_path() {
    help_path() = HelpPath{};
}
