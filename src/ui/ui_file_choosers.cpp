/*
 * Runs Qt's file dialog for objects whose "visible" is non-zero and writes the outcome back to the
 * same object. An update function checks that flag, a run function reads the object's values,
 * builds the dialog and returns the choice, and a shared answer function stores the outcome.
 * Filters are built as pairs first and turned into Qt's syntax separately, so a caller can pass
 * pairs of its own. Nothing is kept here between calls: a later run starts from what the object
 * holds, above all the folder written back at the end of each run.
 */
#include "src/ui/ui_file_choosers.h"

#include <QFileDialog>
#include <QFileInfo>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/file/file.h"
#include "platform/om/params.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_dialog_box.h"
#include "src/ui/ui_dialogs.h"
#include "src/ui/ui_file_columns.h"
#include "src/ui/ui_startup.h"
#include "src/ui/ui_window.h"

namespace fs = std::filesystem;

namespace {

using kt::om::Params;

constexpr size_t kFchExpandedSize = 4096;

// A failed expansion gives back the text as it came, so the dialog still gets a path to try; an
// empty result for an empty text lets the callers put the current folder in its place.
std::string fch_expand(const std::string& text) {
    if (text.empty()) return text;
    std::vector<char> out(kFchExpandedSize);
    if (!FILEmap_variables(text.c_str(), out.data(), out.size())) return text;
    return std::string(out.data());
}

// The error_code form does not throw when the current folder cannot be read, for instance because
// it was deleted; the root then stands in.
std::string fch_cwd() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string("/") : p.string();
}

// A "visible" that has no value counts as closed.
bool fch_opening(const Params& p) {
    const std::optional<int> v = p.get<int>("visible");
    return v && *v != 0;
}

}  // namespace

// Each group is read from two values, such as "image_types_name" and "image_types". The name
// "Images" with the pattern "*.png;*.jpg" gives the pair "Images(*.png;*.jpg)", "*.png;*.jpg".
std::vector<std::pair<std::string, std::string>> KTUIfileDialogFilters(OMobj_id obj) {
    const Params p(obj);
    static const char* const kGroups[] = {"field", "geom", "image", "ucd", "kltv", "all"};
    std::vector<std::pair<std::string, std::string>> out;
    bool any = false;
    for (const char* g : kGroups) {
        const std::string base = std::string(g) + "_types";
        const std::string name = p.get_string((base + "_name").c_str()).value_or("");
        const std::string pattern = p.get_string(base.c_str()).value_or("");
        // A name without a pattern adds no pair but still counts here, so the list can come back
        // empty; the pair for all files stands in only when no group holds anything.
        any = any || !name.empty() || !pattern.empty();
        if (!pattern.empty()) out.emplace_back(name + "(" + pattern + ")", pattern);
    }
    if (!any) out.emplace_back("All files(*.*)", "*.*");
    return out;
}

// "Images(*.png;*.jpg)" with "*.png;*.jpg" becomes "Images (*.png *.jpg)". The order is kept,
// because the caller picks a filter by its position.
QStringList KTUIfileDialogNameFilters(
    const std::vector<std::pair<std::string, std::string>>& filters) {
    // The dialog reads a filter's patterns between its last parentheses, separated by blanks; "*.*"
    // is every file, with or without an extension.
    QStringList out;
    for (const auto& [display, pattern] : filters) {
        QStringList patterns;
        for (const QString& one : QString::fromStdString(pattern).split(';', Qt::SkipEmptyParts))
            patterns << (one.trimmed() == "*.*" ? QString("*") : one.trimmed());
        // Cutting at the first "(" drops the pattern from the display text, since it is added
        // again below in the dialog's form; a name with a "(" of its own is cut there too.
        const QString shown = QString::fromStdString(display).section('(', 0, 0).trimmed();
        out << QString("%1 (%2)").arg(shown, patterns.join(' '));
    }
    return out;
}

// For a.inp and b.inp in /data the result is "/data*a.inp*b.inp", the count 2 and the array
// "/data/a.inp", "/data/b.inp".
std::string KTUIfileDialogStoreMulti(OMobj_id obj, const std::string& folder,
                                     const QStringList& paths) {
    const Params p(obj);
    OMobj_id names = p.find("multi_filenames");
    // A single file comes back as its plain path without any "*", and "multi_file_directory" keeps
    // what it held.
    if (paths.size() == 1) {
        const std::string only = paths.front().toStdString();
        UIsetNameIntVal(obj, "multi_filenum", 1);
        if (!OMis_null_obj(names)) {
            OMset_array_size(names, 1);
            OMset_str_array_val(names, 0, only.c_str());
        }
        return only;
    }
    std::string joined = folder;
    UIsetNameIntVal(obj, "multi_filenum", static_cast<int>(paths.size()));
    // The array gets its length before the loop fills it by index. An object without the array
    // still gets the count, the folder and the joined text.
    if (!OMis_null_obj(names)) OMset_array_size(names, paths.size());
    for (int j = 0; j < paths.size(); ++j) {
        const std::string name = QFileInfo(paths[j]).fileName().toStdString();
        joined += "*" + name;
        // The path operator adds a "/" only where one is lacking, so the root gives "/a.inp" and
        // not "//a.inp".
        const std::string full = (fs::path(folder) / name).string();
        if (!OMis_null_obj(names)) OMset_str_array_val(names, j, full.c_str());
    }
    UIsetNameStrVal(obj, "multi_file_directory", folder.c_str());
    return joined;
}

// *result is written only when something was chosen; after a cancel the caller's text is
// untouched.
int KTUIfileDialogRun(OMobj_id obj, std::string* result,
                      const std::vector<std::pair<std::string, std::string>>* given) {
    const Params p(obj);
    const auto filters = given ? *given : KTUIfileDialogFilters(obj);
    std::string folder = fch_expand(p.get_string("current_directory").value_or(""));
    if (folder.empty()) folder = fch_cwd() + "/";
    const std::string start_file = fch_expand(p.get_string("filename").value_or(""));
    const bool save = p.get("confirmFileWrite", 0) != 0;
    // Saving takes one name, so it overrules the wish for several files.
    const bool multi = !save && p.get("allow_multi_select", 0) != 0;

    QWidget* owner = p.get("isModal", 0) != 0 ? UIobject(obj) : UIhiddenShellWidget();
    // A chooser whose object has no window of its own (the menus' choosers) belongs to the
    // window the user works in: it opens over it, not at the screen's corner.
    if (!owner || !owner->window()->isVisible())
        if (QWidget* over = UIdialogOwner()) owner = over;
    bool chosen = false;
    // Without windows no dialog is made and the run ends like a cancelled one.
    if (UIwindows_available()) {
        QFileDialog dialog(owner ? owner->window() : nullptr);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setWindowTitle(QString::fromStdString(p.get_string("title").value_or("")));
        dialog.setDirectory(QString::fromStdString(folder));
        const QStringList name_filters = KTUIfileDialogNameFilters(filters);
        dialog.setNameFilters(name_filters);
        // The index counts from 1, and one out of range leaves the dialog's own selection. It
        // refers to the object's filters, so with given ones the first is taken instead.
        const int index = given ? 1 : p.get("nNO", 0);
        if (index >= 1 && index <= name_filters.size())
            dialog.selectNameFilter(name_filters[index - 1]);
        std::string ext = p.get_string("default_ext").value_or("");
        // ".inp" and "inp" both reach the dialog as "inp".
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        // The start file is selected after the folder is set, so a name without a path is looked
        // up in that folder.
        if (!multi && !start_file.empty()) dialog.selectFile(QString::fromStdString(start_file));
        UIfitFileDialogColumns(dialog);

        const QStringList picked =
            UIrunDialog(dialog) == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
        // A cancelled dialog gives an empty list, so it takes the same way out as an accepted one
        // without a name.
        if (!picked.isEmpty() && !picked.front().isEmpty()) {
            chosen = true;
            if (multi) {
                *result = KTUIfileDialogStoreMulti(
                    obj, dialog.directory().absolutePath().toStdString(), picked);
            } else {
                const QFileInfo info(picked.front());
                *result = picked.front().toStdString();
                folder = info.absolutePath().toStdString();
                // The root already ends in "/" and gets no second one.
                if (folder.empty() || folder.back() != '/') folder += "/";
                UIsetNameStrVal(obj, "filetitle", info.fileName().toStdString().c_str());
            }
        }
    }
    // After a cancel this holds the start folder with its variables already expanded.
    UIsetNameStrVal(obj, "current_directory", folder.c_str());
    return chosen ? 1 : 0;
}

// Only one of "ok" and "cancel" is written, the other is left alone. "visible" comes last, so the
// answer is in place by the time it drops to 0.
void KTUIchooserAnswer(OMobj_id obj, bool chosen, const char* key, const std::string& value) {
    if (chosen) {
        UIsetNameIntVal(obj, "ok", 1);
        UIsetNameStrVal(obj, key, value.c_str());
    } else {
        UIsetNameIntVal(obj, "cancel", 1);
    }
    UIsetNameIntVal(obj, "visible", 0);
}

// Returns 1 for a cancel as well; the outcome is found only on the object. No path returns between
// push and pop, which must stay paired.
int KTUIfileDialogUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!fch_opening(p)) return 1;
    OMpush_ctx(obj, 1, 0, 0);
    std::string chosen;
    const bool ok = KTUIfileDialogRun(obj, &chosen) == 1;
    KTUIchooserAnswer(obj, ok, "filename", chosen);
    OMpop_ctx(obj);
    return 1;
}

// *folder changes only on a choice. A folder made here stays after any choice, even of a different
// one.
int KTUIbrowseForFolder(QWidget* owner, std::string* folder, const std::string& title) {
    std::string start = fch_expand(*folder);
    if (start.empty()) start = fch_cwd();
    std::error_code ec;
    bool created = false;
    // Only the last level is made: with its parent missing the call fails, "created" stays false
    // and the dialog opens all the same.
    if (!fs::is_directory(start, ec)) created = fs::create_directory(start, ec);
    // One trailing separator goes; the root stays the root.
    if (start.size() > 1 && start.back() == '/') start.pop_back();

    std::string path;
    if (!owner || !owner->window()->isVisible())
        if (QWidget* over = UIdialogOwner()) owner = over;
    if (UIwindows_available()) {
        QFileDialog dialog(owner ? owner->window() : nullptr);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setWindowTitle(QString::fromStdString(title));
        dialog.setDirectory(QString::fromStdString(start));
        UIfitFileDialogColumns(dialog);
        if (UIrunDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().front().toStdString();
    }
    if (!path.empty()) {
        *folder = path;
        return 1;
    }
    // A folder made only for the chooser goes again; it is removed only while still empty.
    if (created) fs::remove(start, ec);
    return 0;
}

// An object without a parent window passes a null owner, which the chooser replaces. After a
// cancel "directory" keeps its value, as the answer then ignores the folder passed.
int KTUIdirectoryDialogUpdate(OMobj_id obj, int, int) {
    const Params p(obj);
    if (!fch_opening(p)) return 1;
    std::string folder = p.get_string("directory").value_or("");
    const std::string title = p.get_string("title").value_or("");
    UIwindow* parent = UIgetParentCxxHandle(obj);
    const bool ok = KTUIbrowseForFolder(parent ? parent->widget() : nullptr, &folder, title) == 1;
    KTUIchooserAnswer(obj, ok, "directory", folder);
    return 1;
}
