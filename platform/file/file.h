// Files, path variables and look-ups along path lists.
//
// Texts that these calls hand out as `const char*` (FILEfind, FILEpath_find, FILEget_base_name,
// FILEget_dir_name) live in a small ring of eight slots per thread: each call takes the next
// slot, so a result stays valid until the same thread has made eight more such calls. Keep a
// copy to hold one longer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Expands path variables of `in` into `out` (at most `size` bytes, the terminating zero
// included) and returns `out`, or null after a report when a variable is unknown or the result
// does not fit. Variables:
//   $XP_PATH<n>  element n of the platform path (OMget_path(0));
//   $TEMP        the temporary folder: $TMPDIR when set and not empty, else /tmp;
//   $HOME        $HOME, else the user's home folder from the password data;
//   $NAME        the environment variable NAME (set to an empty text counts as set).
// A name is the longest run of letters, digits and '_' after the '$'; a '$' not followed by such
// a character is kept as it is. Every "\" of the input becomes "/"; the values of variables are
// copied as they are. `in` and `out` may be the same buffer.
char* FILEmap_variables(const char* in, char* out, size_t size = 1024);

// fopen after FILEmap_variables (no length limit); a "t" in the mode is dropped. Null when the
// path has a bad variable (reported) or fopen fails (not reported: callers name the file).
FILE* FILEfopen(const char* path, const char* mode);

// Opens `name` in the first folder of `pathlist` (elements separated by `sep`; 32 = blank) that
// holds it as a file. Variables are expanded in the name and in each folder. An absolute name,
// or any name with an empty or null list, is opened as it stands.
FILE* FILEpath_fopen(const char* name, const char* mode, const char* pathlist, int sep);

// Full path of `name` in the first folder of `pathlist` where it passes `access_mode`, or null:
//   4 an executable file, 1 a readable file, 0 anything that exists (a folder too).
// Variables are expanded in the name and the folders; an absolute name, or any name when the
// list is null or empty, is tested as it stands ("$XP_PATH<0>/bin" resolves the folder). The
// result is platform-owned (see the ring above).
const char* FILEfind(const char* name, const char* pathlist = nullptr, int sep = ';',
                     int access_mode = 0, const void* reserved1 = nullptr,
                     const void* reserved2 = nullptr);

// FILEfind for a readable file.
const char* FILEpath_find(const char* name, const char* pathlist, int sep = ';');

// 1 when `path` passes the test of `mode`, else 0. No variables are expanded.
//   1      an existing readable file (not a folder)
//   2      exists (anything)
//   8      an existing folder
//   0x124  exists and is readable (a folder too)
// Other modes test existence, as 2.
int FILEexists(const char* path, int mode = 1, const void* reserved = nullptr);

// Pointer at the dot of the last extension of the base name, or null when there is none. A base
// name whose only dot is its first character (".profile"), ".." and "." have none.
const char* FILEget_file_extension(const char* name);
inline char* FILEget_file_extension(char* name) {
    return const_cast<char*>(FILEget_file_extension(static_cast<const char*>(name)));
}

// The name without its folder ("/" and "\" both separate folders); flag 2 also drops the
// extension, flag 0 keeps it. A path ending in a separator gives "". Null for a null path.
const char* FILEget_base_name(const char* path, int flag = 0);

// The folder part: everything before the last separator ("/" for "/name"), or null when the path
// has no separator.
const char* FILEget_dir_name(const char* path);

// The folder and the name joined by one "/" (none added when the folder already ends in a
// separator, and the name alone when the folder is empty or null).
std::string FILEconcat_dir_and_file(const char* dir, const char* file);

// 1 for "/...", "\..." (which FILEmap_variables turns into "/..."), "X:\...", "X:/..." and for
// any text holding "$XP_PATH<"; else 0.
int FILEis_path_absolute(const char* path);
