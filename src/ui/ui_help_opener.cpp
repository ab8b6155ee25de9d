#include "src/ui/ui_help_opener.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "platform/os/dialog_service.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_startup.h"

namespace kt::ui::help_opener {

bool g_opened_before = false;
bool g_front_end = false;

// The desktop has one action for a document: open it with the program registered for its
// type. Other verbs have no program to go to.
int desktop_shell(const UIhelpShellCall& call) {
    if (!call.verb.empty() && call.verb != "open") return 31;
    const int err = UIopen_location(call.file);
    switch (err) {
    case 0: return 33;
    case ENOENT: return 31;  // no opener installed
    case EACCES: return 5;
    case ENOMEM: return 8;
    default: return 27;
    }
}

UIhelpShell g_shell = &desktop_shell;

bool text_of(OMobj_id obj, const char* name, std::string* out) {
    char* t = nullptr;
    if (UIgetNameStrVal(obj, name, &t, 0) != 1 || !t) return false;
    *out = t;
    std::free(t);
    return true;
}

void set_int(OMobj_id obj, const char* name, int v) {
    UIsetNameIntVal(obj, name, v);
}

void error_box(const std::string& text) {
    kt::os::DialogRequest r;
    r.buttons = kt::os::DialogButtons::Ok;
    r.icon = kt::os::DialogIcon::Error;
    r.caption = "Error!";
    r.text = text;
    kt::os::ask(r);
}

// The file named by a sub-object with its variables expanded, when it exists.
bool existing_file(const std::string& name, std::string* expanded) {
    return kt::file::expand_name(name.c_str(), *expanded) &&
           FILEexists(expanded->c_str(), 0x124) == 1;
}

}  // namespace kt::ui::help_opener

using namespace kt::ui::help_opener;

namespace {

// The documents shown, one window each: asked for again, a document's window comes to the front.
std::map<std::string, QPointer<QTextBrowser>>& document_windows() {
    static std::map<std::string, QPointer<QTextBrowser>> w;
    return w;
}

// A document is a page of text; more than this is no document of the installation.
constexpr unsigned long long kDocumentBytes = 16ull << 20;

}  // namespace

bool UIshowDocument(const std::string& path) {
    std::string text, why;
    if (!kt::file::read_whole(path, kDocumentBytes, text, &why)) {
        ERRverror("", ERR_ERROR, "cannot show the document \"%s\": %s", path.c_str(), why.c_str());
        return false;
    }
    if (!UIwindows_available()) return false;
    QPointer<QTextBrowser>& window = document_windows()[path];
    if (!window) {
        // The document's window belongs to the main window: placed over it, and gone with it.
        const OMobj_id main = UIget_main_shell();
        QWidget* owner = OMis_null_obj(main) ? nullptr : UIgetWindowOfObject(main);
        if (owner) owner = owner->window();
        window = new QTextBrowser(owner);
        window->setWindowFlag(Qt::Window, true);
        window->setAttribute(Qt::WA_DeleteOnClose, true);
        window->setObjectName("UIdocumentWindow");
        window->setReadOnly(true);
        // Links lead to the other documents beside it; nothing is handed to another program.
        window->setOpenLinks(false);
        window->setSearchPaths({QString::fromStdString(std::filesystem::path(path).parent_path())});
        QObject::connect(window.data(), &QTextBrowser::anchorClicked, window.data(),
                         [folder = std::filesystem::path(path).parent_path()](const QUrl& url) {
                             if (!url.isRelative() && !url.isLocalFile()) return;
                             const std::string name =
                                 url.isLocalFile() ? url.toLocalFile().toStdString()
                                                   : (folder / url.path().toStdString()).string();
                             if (std::filesystem::path(name).extension() == ".md")
                                 UIshowDocument(name);
                         });
        const std::string title =
            std::filesystem::path(path).filename().string() + " \u2014 Keltrova";
        window->setWindowTitle(QString::fromStdString(title));
        // A page about as wide as the text's lines, as tall as the screen allows.
        const QFontMetrics fm(window->font());
        int width = fm.horizontalAdvance(QString(80, QLatin1Char('n')));
        int height = fm.lineSpacing() * 40;
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        if (screen) {
            width = std::min(width, room.width() * 9 / 10);
            height = std::min(height, room.height() * 9 / 10);
        }
        window->resize(width, height);
        if (owner && owner->isVisible()) {
            // Over the main window, and wholly on the screen.
            QRect r(QPoint(0, 0), window->size());
            r.moveCenter(owner->frameGeometry().center());
            if (screen) {
                r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() - r.width())));
                r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() - r.height())));
            }
            window->move(r.topLeft());
        }
    }
    window->setMarkdown(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

void UIset_help_shell(UIhelpShell shell) {
    g_shell = shell ? shell : &desktop_shell;
}

void KTmime_reset() {
    g_opened_before = false;
    g_front_end = false;
}

const char* KTmimeErrorText(int code) {
    switch (code) {
    case 0:
    case 8: return "The operating system is out of memory";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file. ";
    case 11: return "The .EXE file is invalid.";
    case 26: return "There was not enough memory to complete the operation.";
    case 27: return "The filename association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30:
        return "The DDE transaction could not be completed because other DDE transactions were "
               "being processed.";
    case 31: return "There is no application associated with the given filename extension.";
    case 32: return "The specified dynamic-link library was not found. ";
    default: return "The filename association is incomplete or invalid.";
    }
}

void KTmimeErrorBox(int code) {
    error_box(KTmimeErrorText(code));
}

Keltrova_KTmime::Keltrova_KTmime(OMobj_id id)
    : OMXgroup(id, nullptr, OMX_TOP, nullptr, "Keltrova.KTmime") {}

void* Keltrova_KTmime::class_cast(const char* name) {
    return name && std::strcmp(name, "Keltrova_KTmime") == 0 ? this : OMXgroup::class_cast(name);
}

OMXgroup* Keltrova_KTmime__inst(OMobj_id id) {
    auto* object = new (std::nothrow) Keltrova_KTmime(id);
    if (!object) return nullptr;
    object->init_class_ptr();
    return object;
}

void Keltrova_KTmime__free(OMXgroup* group) {
    if (!group) return;
    group->free_class_ptr();
    delete group;
}

namespace {
Keltrova_KTmime* help_opener_of(OMXgroup* group) {
    return group ? static_cast<Keltrova_KTmime*>(group->class_cast("Keltrova_KTmime")) : nullptr;
}
}  // namespace

int Keltrova_KTmime__update__stub(OMXgroup* group, int mask, int seq) {
    Keltrova_KTmime* m = help_opener_of(group);
    return m ? m->update(mask, seq) : 0;
}

int Keltrova_KTmime__update_hpc__stub(OMXgroup* group, int mask, int seq) {
    Keltrova_KTmime* m = help_opener_of(group);
    return m ? m->update_hpc(mask, seq) : 0;
}

int Keltrova_KTmime::update_hpc(int, int) {
    const OMobj_id obj = obj_id();
    int v = 0;
    g_front_end = UIgetNameIntVal(obj, "fe_hpc", &v) == 1 && v == 1;
    return 1;
}

int Keltrova_KTmime::update(int, int) {
    const OMobj_id obj = obj_id();
    std::string locale;
    text_of(obj, "stLocale", &locale);
    if (locale != "C") {
        // The compiled help file goes to the viewer the desktop has for it; the topic cannot be
        // handed to a viewer through the desktop's opener, so it opens at its start.
        std::string name, path;
        text_of(obj, "stFilename_chm", &name);
        if (!existing_file(name, &path)) {
            set_int(obj, "err_no", -1);
            error_box("ファイル" + name + "が見つかりません。");
        } else {
            g_shell(UIhelpShellCall{false, "", path, "", ""});
        }
    } else {
        std::string name, path;
        text_of(obj, "stFilename", &name);
        if (!existing_file(name, &path)) {
            set_int(obj, "err_no", -1);
            error_box("File " + name + " is not found.");
        } else {
            int flag = -1;
            bool owner;
            if (UIgetNameIntVal(obj, "hwnd_flag", &flag) == 1 && flag >= 0)
                owner = flag != 0;
            else
                owner = !g_opened_before || g_front_end;
            UIhelpShellCall call{owner, "", path, "", ""};
            if (!owner) text_of(obj, "verb", &call.verb);
            text_of(obj, "parameters", &call.parameters);
            text_of(obj, "directory", &call.directory);
            const int r = g_shell(call);
            if (r <= 32) {
                // The reason alone leaves the user guessing which file could not be opened
                // and where it lies: the box names it, so that it can be opened by hand.
                error_box(std::string(KTmimeErrorText(r)) + "\n\nThe file: " + path);
                set_int(obj, "err_no", -29);
            } else {
                set_int(obj, "fSuccess", 1);
            }
        }
    }
    g_opened_before = true;
    return 1;
}
