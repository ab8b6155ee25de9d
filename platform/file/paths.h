// The installation folder and the path lists derived from it.
//
// The installation folder is the parent of the folder that holds the program: <root>/bin/keltrova
// and the test binaries in <root>/tests/ both give <root>. "XP_PATH" in the environment, when set
// to something other than blanks, replaces that: it is the platform path list itself (folders
// separated by blanks), and its first folder is the installation folder.
//
// Lists are texts of folders separated by one blank. A folder whose own name holds a blank is
// kept whole as an element ("$XP_PATH<n>" uses the elements), but a caller that splits a list
// text at blanks will cut it.
#pragma once

#include <string>

// Sets the installation folder from the program's path. A path without a folder part (a name
// found on PATH), a null or an empty path falls back to /proc/self/exe. Returns 1.
int OMinit_install_dirs(const char* program_path);

// Sets the installation folder from /proc/self/exe. Returns 1, or 0 when it cannot be read.
int OMinit_install_dirs_from_self();

// n = 0: the platform path (first element the installation folder);
// n = 2: the program search list (<folder>/bin for each element of path 0);
// n = 5: the catalogue and data search list (<folder>/runtime/Keltrova and <folder>/data for each
//        element of path 0);
// any other n: "".
// The text belongs to the platform and stays valid until the next OMinit_install_dirs*. Before any
// init the lists come from /proc/self/exe on first use.
const char* OMget_path(int n);

namespace kt_file_detail {
// Element `index` of path 0, without a trailing separator; false when there is no such element.
bool platform_path_element(int index, std::string& element);
}  // namespace kt_file_detail
