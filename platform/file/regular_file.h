// Opening data files by name, the one way every reader and writer does it (the file streams of
// src/io and the image files of this folder): only a regular file, or a new name for output, so
// that a pipe, a device or a folder named as a data file is refused at once instead of blocking
// the program or being read as data.
//
// Nothing here reports: the caller names the file and the object, and says why with the text
// these calls give.
#pragma once

#include <cstdio>
#include <string>

namespace kt::file {

// The name with its platform variables expanded → false after FILEmap_variables reported a bad
// variable. No length limit short of the system's own. The calls below take names as the
// system sees them: a caller expands once, so that a name is never expanded twice.
bool expand_name(const char* name, std::string& out);

// A data file opened for reading ("rb"), only when it is a regular file: opening a pipe would
// wait for a writer for ever, and a folder or a device holds no data file. It is opened before
// it is looked at, so that what is looked at is what is read. Null with errno set: EISDIR for a
// folder, ENODEV for anything else that is not a regular file.
FILE* open_input(const std::string& path);

// A file opened for writing with an fopen mode ("wb", "w", "a", "r+", ...; a "t" is dropped),
// only when it is a regular file or a new name: opening a pipe for writing waits for a reader
// for ever, and a device or a folder takes no data file. What is there is looked at before the
// open and again once it is open (it may have been replaced in between, and the open never
// waits), and only then is it truncated. Null with errno set as for open_input; a file that
// this open created is removed again when the open fails after it. *created (when given) says
// whether the open made the file, so that a writer that fails later can remove what it made
// and never a file that was there.
FILE* open_output(const std::string& path, const char* mode, bool* created = nullptr);

// Why the file cannot be used by the open that failed with open_errno, for a message: "it is a
// folder, not a file", "it is not a regular file (a device, pipe or socket)", or the system's
// text of the error (a missing file when 0).
std::string why_unopened(const std::string& path, int open_errno);

// The reason a writer would be refused the path before anything is asked or written: the why
// text for a path that is there and is no regular file, empty for a regular file or a new name.
std::string output_refusal(const std::string& path);

}  // namespace kt::file
