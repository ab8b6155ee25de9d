// Opening and closing the streams of data files: a file by its name, or the temporary file of an
// external converter command. Readers, probes and writers all open their files here, so that a
// pipe, a device or a folder named as a data file is refused at once everywhere, and output that
// does not reach its file is a failure everywhere.
//
// Nothing here reports: the caller names the file and the object, and says why with the text
// these calls give.
#pragma once

#include <cstdio>
#include <string>

namespace kt_io {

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
// this open created is removed again when the open fails after it.
FILE* open_output(const std::string& path, const char* mode);

// Why the file cannot be used by the open that failed with open_errno, for a message: "it is a
// folder, not a file", "it is not a regular file (a device, pipe or socket)", or the system's
// text of the error (a missing file when 0).
std::string why_unopened(const std::string& path, int open_errno);

// The reason a writer would be refused the path before anything is asked or written: the why
// text for a path that is there and is no regular file, empty for a regular file or a new name.
std::string output_refusal(const std::string& path);

// What an external converter keeps from its open to its close: its temporary file and, for
// output, the command that the close runs on it. Whoever opens keeps its own and hands the same
// one to the close.
struct Converter {
    std::string temp_name;
    std::string pending;
};

// Runs the converter command with its standard output into a temporary file of this user
// (".x" and the process id in the user's temporary folder) and opens that for reading. Null
// with the reason in *why when the command does not succeed (half a file is never read) or
// leaves no file; the temporary file is then already removed.
FILE* open_converted_input(const char* command, Converter& c, std::string* why);

// A temporary file of this user (".y" and the process id) opened with the mode, which
// close_stream feeds to the command's standard input. Null with the reason in *why.
FILE* open_converter_output(const char* command, const char* mode, Converter& c, std::string* why);

// Closes a stream of the opens above (null allowed) → true when it was all right: for output,
// every byte reached the file (a write that failed on the way, a failed flush or close, as on a
// full disc, make it false) and a converter's command succeeded. With a converter, its command
// runs only after a sound close, and its temporary file is removed in any case unless
// "KT_DEBUG" is set. The reason of a failure goes to *why.
bool close_stream(FILE* fp, bool output, Converter* c, std::string* why);

}  // namespace kt_io
