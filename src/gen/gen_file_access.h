// What the file-access functions share: the steps every value function begins with (find the
// file object, read the function's own parameters, find the open stream, seek) and the path of
// a value object for messages.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/om/om.h"

namespace kt_gen {

// One integer parameter of a value object: its name, the message when it cannot be read (null:
// an unreadable value silently counts as 0), and where the value goes.
struct IntParam {
    const char* name;
    const char* message;
    int* value;
};

std::string obj_path(OMobj_id obj);

// Steps 1 to 5: the stream of the value object's file object with the parameters read → 1, or
// the status to return (0: nothing to deliver yet, no message; -1 after a report). *fp is null
// on any status but 1.
int file_stream(OMobj_id obj, const char* routine, std::initializer_list<IntParam> params,
                FILE** fp);

// Step 6: positions the stream → true; false after reporting `message` with the position and
// the path.
bool seek_to(FILE* fp, int64_t pos, const char* routine, const char* message, OMobj_id obj);

// Reads the next piece of a line (at most 255 bytes, up to and including a newline) into buf
// (256 bytes, terminated) → its length in bytes, or -1 at the end of the file.
int read_piece(FILE* fp, char* buf);

}  // namespace kt_gen
