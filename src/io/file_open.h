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

#include "platform/file/regular_file.h"

namespace kt_io {

// The opens of data files by name live in the runtime, which the image files use as well.
using kt::file::expand_name;
using kt::file::open_input;
using kt::file::open_output;
using kt::file::output_refusal;
using kt::file::why_unopened;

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
