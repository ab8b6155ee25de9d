/*
 * Opens a file or folder dialog for an object and stores the answer later, once the dialog has
 * closed. The object's values are first turned into a plan of plain strings and flags, and the
 * dialog is then built from that plan alone. Opening makes a manager, binds it to the object and
 * creates it, which runs the dialog and posts the result; the handler of that result writes the
 * answer, unbinds and deletes the manager. The binding in "cxxhandle" is the shared state: it
 * refuses a second opening and leads the update and destroy functions to the manager to dispose
 * of.
 */
#include "src/ui/ui_file_sb.h"

#include <QFileDialog>

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_file_choosers.h"
#include "src/ui/ui_file_columns.h"
#include "src/ui/ui_startup.h"

namespace {

using kt::om::Params;

// Room for an expanded path: the longest path the system takes.
constexpr size_t kExpandedSize = 4096;

// The text with its path variables expanded; nothing when a variable is unknown or the result
// is too long (the expansion reports it).
std::optional<std::string> fsb_expand(const std::string& text) {
    std::vector<char> out(kExpandedSize);
    if (!FILEmap_variables(text.c_str(), out.data(), out.size())) return std::nullopt;
    return std::string(out.data());
}

// "*" and the name's part from its first "." on; "*.*" for a name without one.
std::string fsb_pattern_of(const std::string& name) {
    // The first dot counts, so "mesh.v2.inp" gives "*.v2.inp".
    const size_t dot = name.find('.');
    return dot == std::string::npos ? std::string("*.*") : "*" + name.substr(dot);
}

// Splits at the last "/": the folder ("/" for a name right under the root) and the rest.
bool fsb_split(const std::string& path, std::string* folder, std::string* rest) {
    const size_t slash = path.rfind('/');
    // Both outputs stay as they were, so the caller must handle a bare name itself.
    if (slash == std::string::npos) return false;
    *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    *rest = path.substr(slash + 1);
    return true;
}

// Nothing is normalised: "../x" from "/data" gives "/data/../x".
std::string fsb_absolute(const std::string& folder, const std::string& cwd) {
    if (!folder.empty() && folder[0] == '/') return folder;
    if (folder.empty()) return cwd;
    return cwd + "/" + folder;
}

// Compares sequence numbers, so an update caused by some other value does not open or close the
// dialog again.
bool fsb_visible_changed(OMobj_id obj) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name("visible"), 1);
    if (OMis_null_obj(sub)) return false;
    return OMget_obj_seq(sub, OMnull_obj, 3) > UIreference_seq(nullptr, obj);
}

// Both pointers are cleared together, so that neither outlives the manager; an object without a
// "handle" has only the first.
void fsb_unbind(OMobj_id obj) {
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (!OMis_null_obj(handle)) UIsetNamePtrVal(handle, "window", nullptr);
}

std::string fsb_cwd() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string("/") : p.string();
}

// Opening, shared by the instance and the update.
int fsb_open(OMobj_id obj) {
    if (!UIwindows_available()) return 0;
    auto* mgr = new (std::nothrow) UIFileDlgMgr(obj);
    if (!mgr) return 0;
    // Bound before the dialog opens: a second opening meanwhile is refused.
    if (UIsetNamePtrVal(obj, "cxxhandle", mgr) != 1) {
        // Nothing else refers to a manager that could not be bound, so it is deleted here.
        delete mgr;
        return 0;
    }
    if (!mgr->create(nullptr)) {
        // Nothing stays bound: the next "visible" opens a dialog again.
        fsb_unbind(obj);
        delete mgr;
        ERRerror("UIfileSBUpdate", 1, ERR_ERROR, "The file dialog of %s could not be opened.",
                 OMret_obj_name(obj));
        return 0;
    }
    // The object went while its dialog was open: nothing is bound any more.
    if (mgr->abandoned()) return 0;
    // Values may have changed while the dialog ran, so the binding is read again and the window is
    // stored only if this manager is still the bound one.
    OMobj_id handle = OMfind_subobj(obj, OMstr_to_name("handle"), 0);
    if (!OMis_null_obj(handle) && UIgetCxxHandle(obj) == mgr)
        UIsetNamePtrVal(handle, "window", mgr->widget());
    return 1;
}

}  // namespace

UIfileSBPlan UIfileSBMakePlan(OMobj_id obj, const std::string& cwd) {
    const Params p(obj);
    UIfileSBPlan plan;
    if (std::optional<std::string> t = p.get_string("title")) {
        plan.hasTitle = true;
        plan.title = *t;
    }
    std::string folder, file;
    bool have_file = false;
    std::optional<std::string> filename;
    // A name that cannot be expanded is treated as if none had been given.
    if (std::optional<std::string> f = p.get_string("filename")) filename = fsb_expand(*f);
    if (filename) {
        have_file = true;
        if (!fsb_split(*filename, &folder, &file)) file = *filename;
    }
    plan.folderMode = p.get_string("typeMask").value_or("") == "directory";
    plan.save = p.get("confirmFileWrite", 0) != 0;
    // The whole name is the start folder here, not split: "out" from "/data" gives "/data/out".
    // Pattern and start file stay empty.
    if (plan.folderMode) {
        plan.startFolder =
            fsb_absolute(filename && !filename->empty() ? *filename : std::string(), cwd);
        return plan;
    }
    if (std::optional<std::string> sp = p.get_string("searchPattern")) {
        std::string pattern = fsb_expand(*sp).value_or(std::string());
        std::string pattern_folder, rest;
        if (fsb_split(pattern, &pattern_folder, &rest)) {
            if (folder.empty()) folder = pattern_folder;
            pattern = rest;
        }
        // Without a file name, "/lib/start.inp" gives the folder /lib, the start file start.inp
        // and the pattern "*.inp". An empty text ends up as "*.*".
        if (pattern.find('*') == std::string::npos) {
            // A name, not a pattern: the start file when there is none yet, and its extension.
            if (!have_file) {
                file = pattern;
                have_file = true;
            }
            pattern = fsb_pattern_of(pattern);
        }
        plan.pattern = pattern;
    } else if (have_file) {
        // With neither value the pattern stays empty, which the filters turn into every file.
        plan.pattern = fsb_pattern_of(file);
    }
    plan.startFolder = fsb_absolute(folder, cwd);
    plan.startFile = file;
    return plan;
}

// "*.a;*.b" gives "File Extension (*.a *.b)", followed by the filter for all files.
QStringList UIfileSBFilters(const std::string& pattern) {
    // The dialog takes the patterns of a filter between the parentheses, separated by blanks;
    // "*.*" means every file, with or without an extension.
    QStringList patterns;
    for (const QString& one : QString::fromStdString(pattern).split(';', Qt::SkipEmptyParts))
        patterns << (one.trimmed() == "*.*" ? QString("*") : one.trimmed());
    if (patterns.isEmpty()) patterns << "*";
    return {QString("File Extension (%1)").arg(patterns.join(' ')), QString("All Files (*)")};
}

QFileDialog* UIfileSBMakeDialog(const UIfileSBPlan& plan, QWidget* owner) {
    auto* d = new QFileDialog(owner ? owner->window() : nullptr);
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    if (plan.hasTitle) d->setWindowTitle(QString::fromStdString(plan.title));
    d->setDirectory(QString::fromStdString(plan.startFolder));
    // A folder chooser needs no filters, accept mode or start file, so it is finished early.
    if (plan.folderMode) {
        d->setFileMode(QFileDialog::Directory);
        d->setOption(QFileDialog::ShowDirsOnly, true);
        UIfitFileDialogColumns(*d);
        return d;
    }
    d->setAcceptMode(plan.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d->setFileMode(plan.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d->setNameFilters(UIfileSBFilters(plan.pattern));
    // This follows setDirectory because the start file is a bare name, looked up in the folder
    // set.
    if (!plan.startFile.empty()) d->selectFile(QString::fromStdString(plan.startFile));
    UIfitFileDialogColumns(*d);
    return d;
}

UIFileDlgMgr::UIFileDlgMgr(OMobj_id obj) : UIDlgMgr(obj) {}

int UIFileDlgMgr::onCreate() {
    const UIfileSBPlan plan = UIfileSBMakePlan(objectId, fsb_cwd());
    // The dialog may have a Qt parent, but it is deleted on leaving this function and then takes
    // itself off the parent's children, so it is not deleted twice.
    std::unique_ptr<QFileDialog> d(UIfileSBMakeDialog(plan, UIobject(objectId)));
    const bool accepted = runDialog(*d) == QDialog::Accepted;
    const QStringList chosen = d->selectedFiles();
    int result = 0;
    // The dialog can report a selection even when it was cancelled, so the acceptance is checked
    // too.
    if (accepted && !chosen.isEmpty() && !chosen.front().isEmpty()) {
        // Copied into the manager because the dialog is gone by the time the answer is written.
        chosenPath = chosen.front().toStdString();
        result = 1;
    }
    // The result is posted, not handled directly: the handler deletes the manager, which fsb_open
    // still uses after create returns.
    postDialogClosed(result);
    return 0;
}

// Unbinding comes before the delete, so the object does not keep a pointer to a deleted manager.
// No member may be touched after the last line.
void UIFileDlgMgr::onDialogDone(int result) {
    const OMobj_id obj = objectId;
    OMpush_ctx(obj, 1, 0, 0);
    KTUIchooserAnswer(obj, result != 0, "filename", chosenPath);
    fsb_unbind(obj);
    OMpop_ctx(obj);
    delete this;
}

// An object without "visible" counts as done. A zero also clears both pointers, so the object
// starts unbound.
int UIfileSBInstance(OMobj_id obj, int, int) {
    if (UIoffscreenMode) return 0;
    int visible = 0;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1) return 1;
    if (visible == 0) {
        fsb_unbind(obj);
        return 1;
    }
    return fsb_open(obj);
}

// The instance event goes first, since a new object must open on the value alone, without the test
// for a change.
int UIfileSBUpdate(OMobj_id obj, int mask, int seq) {
    if (UIoffscreenMode) return 0;
    if (mask & OM_EVENT_INST) return UIfileSBInstance(obj, mask, seq);
    if (!fsb_visible_changed(obj)) return 1;
    int visible = 0;
    if (UIgetNameIntVal(obj, "visible", &visible) != 1) return 1;
    // Read before unbinding, which would clear the pointer needed for the disposal.
    UIwindow* bound = UIgetCxxHandle(obj);
    if (visible == 0) {
        UIDlgMgr::dispose(bound);
        fsb_unbind(obj);
        return 1;
    }
    // A manager stays bound until its answer is written, so setting "visible" again before then is
    // refused.
    if (bound) return 0;
    return fsb_open(obj);
}

// The pointer is cleared after the disposal, so a second call finds nothing bound and returns 0.
int UIfileSBDestroy(OMobj_id obj, int, int) {
    UIwindow* bound = UIgetCxxHandle(obj);
    if (!bound) return 0;
    UIDlgMgr::dispose(bound);
    UIsetNamePtrVal(obj, "cxxhandle", nullptr);
    return 1;
}
