// Running an external command line: the converters that the reader and writer catalogues name,
// and the application's own helpers, go through here.
#pragma once

#include <string>
#include <string_view>

// Runs the command line (the project's own command syntax: words, quotes, "|", "<", ">"; no
// shell) and waits for it. Through the launcher "kltvexec" when it is on the program search
// list, else directly. Result: the exit status of the last command of the pipeline (0 means
// success), -1 when the line cannot be parsed or a command of it could not be started (127
// through the launcher).
int KTsystem(const char* cmdline);

// The text as one double-quoted word of the command syntax: every place that puts a file name
// into a command line goes through this.
std::string KTquote_arg(std::string_view text);
