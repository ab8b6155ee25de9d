// The application's file and folder choosers: setting "visible" opens the dialog; the method
// returns once it is closed, having written "ok" 1 and the choice, or "cancel" 1, and "visible" 0.
//
// File chooser: open (one file, or several with "allow_multi_select") or save ("confirmFileWrite",
// which asks before overwriting), with the application's groups of file types as filters, the
// folder in "current_directory" and the file in "filename". Several files come back as
// "multi_filenum", "multi_filenames" (full paths), "multi_file_directory" and, in "filename",
// the folder and the names joined by "*". "current_directory" is written after every use.
//
// Folder chooser: starts at "directory" (the current folder when empty), which is made when it
// does not exist and removed again when the chooser is cancelled; the chosen folder goes to
// "directory". Neither chooser changes the process's current folder.
#pragma once

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include "platform/om/om.h"

// The filters of the file chooser as (display text, pattern) pairs, from the groups field, geom,
// image, ucd, kltv and all in that order (a group with an empty pattern is left out); the one
// pair "All files(*.*)", "*.*" when every name and pattern is empty.
std::vector<std::pair<std::string, std::string>> KTUIfileDialogFilters(OMobj_id obj);
// The pairs as the dialog's name filters.
QStringList KTUIfileDialogNameFilters(
    const std::vector<std::pair<std::string, std::string>>& filters);

// A chooser's answer on its object: "ok" and the chosen `value` under `key`, or "cancel"; then
// "visible" 0, since the chooser has closed.
void KTUIchooserAnswer(OMobj_id obj, bool chosen, const char* key, const std::string& value);

// Runs the file chooser → 1 with the chosen name in *result, or 0. `filters` (pairs as
// KTUIfileDialogFilters gives them) replace the object's own when given.
int KTUIfileDialogRun(OMobj_id obj, std::string* result,
                      const std::vector<std::pair<std::string, std::string>>* filters = nullptr);
// Writes the several-file values for the chosen files of one folder → the text for "filename".
std::string KTUIfileDialogStoreMulti(OMobj_id obj, const std::string& folder,
                                     const QStringList& paths);
int KTUIfileDialogUpdate(OMobj_id obj, int mask, int seq);

// Runs the folder chooser from folder (variables allowed; empty: the current folder) → 1 with
// the chosen folder in *folder, or 0.
int KTUIbrowseForFolder(QWidget* owner, std::string* folder, const std::string& title);
int KTUIdirectoryDialogUpdate(OMobj_id obj, int mask, int seq);
