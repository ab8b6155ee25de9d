// Small services shared by the readers, the writers and the application: running an external
// command line (src/io/command.h, below the readers and the writers), emptying a folder, the
// date and time texts of the files' date lines, and the token cutter of the catalogue and header
// lines.
#pragma once

#include <string>
#include <string_view>

#include "src/io/command.h"

// Deletes everything inside the folder (sub-folders recursively; a symbolic link is removed as
// a link, never followed) and keeps the folder itself. 1 when the folder was emptied as far as
// possible, 0 when nothing was done ("." and ".." are refused, a folder that cannot be opened).
// The current folder is never changed.
int KTclear_directory(const char* folder);

// The current local date as "%d %B %Y" (e.g. "05 March 2008") and time as "%H:%M:%S" → 1.
int KTget_date_time_strings(std::string& date, std::string& time);

// Cuts the next token of a line: blanks, tabs, line feeds and backslashes separate; a token
// that starts with a double quote runs to the next double quote (without the quotes; without a
// closing quote to the end). Returns the position after the token: the separator after a plain
// token, the character after the closing quote of a quoted one, the end of the text at its end
// (where the token is empty). A carriage return is an ordinary character.
const char* KTread_token(const char* pos, std::string& token);
