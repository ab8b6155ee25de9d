// The few services of the legacy module runtime that the legacy records of this library need:
// the data-type codes and sizes, mesh identifiers, the running module's name for messages, and
// the report of a module's compute routine.
#pragma once

// Legacy data-type codes.
enum : int {
    ZIV_BYTE = 0,
    ZIV_INT = 1,
    ZIV_FLOAT = 2,
    ZIV_DOUBLE = 3,
    ZIV_SHORT = 4,
};

// The code of a type word ("real", "float", "char", "byte", "int", "integer", "double",
// "real*8", "short", "integer*2"), compared as a whole word; -1 for any other.
int ZIVtype_code(const char* word);
// Bytes of one value of a code; 0 (after a message) for an unknown code.
int ZIVtypesize(int code);
// A new mesh identifier: a counter in the upper 16 bits, the running module's number (after
// the last "." of its name; 66666 without a module) in the lower.
int ZIVnext_id();
// The name of the legacy module being run ("" when none), first in the records' messages.
const char* ZIVmodule_name();
void ZIVset_module_name(const char* name);
// Reports an error of the module's compute routine (one line).
void ZIVerror_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
