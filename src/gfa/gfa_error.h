// How the archive library tells of problems, and the checks of a whole object that the
// environment can switch on (ZIV_GFA_VERIFY): counts that disagree, lists without their flag or
// flags without their list, not-a-number values and values out of range.
#pragma once

#include <cstdint>

#include "src/gfa/gfa_obj.h"

// A misuse or a fault of an archive, reported through the program's error path (routine "GFA")
// and the caller goes on → the length of the message.
int GFAerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

using GFAreporter = void (*)(const char* text);
// Every finding goes to the reporter, or without one to the error path as a warning → 1 when the
// object passed.
int GFAcheck_obj(const GFAobj* obj, int unused, GFAreporter reporter);

// Whether the verification is on: the first call reads the environment variable it names
// (present: on), and that answer holds for the process. Names match without regard to case, so
// "ZIV_GFA_VERIFY" and "ZIV_GFA_verify" are one switch.
bool GFAverify_on(const char* variable);
// Tests: forget the answer, so that the next call reads the environment again.
void GFAverify_reset();

// The value list: packed entries of a key, a size, a value and size further bytes.
int GFAget_val(const GFAobj* obj, int32_t key, int32_t* value);
unsigned char* GFAadd_val(GFAobj* obj, int32_t key, int32_t value);
unsigned char* GFAset_polygon_flags(GFAobj* obj, int32_t flags);
// Total bytes of the first `count` entries of a value area of `bytes` bytes, or -1 when they do
// not fit in it (an entry's size negative or running past the area).
int64_t GFAval_bytes(const unsigned char* vals, int64_t bytes, int32_t count);
