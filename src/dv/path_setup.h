#pragma once

#include <optional>
#include <string>
#include <string_view>

// Puts the program search folders (the "bin" folder of every element of the platform path) in
// front of the process's PATH, so that programs and libraries the process starts later are
// looked for there first. Called once, as the last step of the start-up registrations; the
// arguments are not used. → 1.
int KTsetup_path_env(int argc, char** argv);
// Does the work once per process; later calls change nothing.
void KTprepend_om_path();

// The PATH that results from the blank-separated folder list in front of the old PATH (none:
// the system's default search list), joined by ':'. Empty folder entries are left out and no
// separator is added at either end, since an empty entry of a PATH means the current folder.
std::string KTpath_with_folders(std::string_view folders, const std::optional<std::string>& old_path);
