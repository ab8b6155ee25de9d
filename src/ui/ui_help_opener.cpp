#include "src/ui/ui_help_opener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "platform/os/dialog_service.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialogs.h"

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
                KTmimeErrorBox(r);
                set_int(obj, "err_no", -29);
            } else {
                set_int(obj, "fSuccess", 1);
            }
        }
    }
    g_opened_before = true;
    return 1;
}
