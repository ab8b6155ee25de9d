// The text of the system's last error on the calling thread, for a message that says why a
// system call failed (a program that cannot be started, a file that cannot be opened).
#pragma once

#include <string>

// Puts the system's wording of errno ("No such file or directory") into *text → 1. Read errno
// straight after the failed call: most calls in between may change it.
int KTget_last_error_text(std::string* text);
