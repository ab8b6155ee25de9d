// The few services of the legacy module runtime that the legacy records of this library need:
// the data-type codes and sizes, mesh identifiers, the running module's name for messages, and
// the reporters of a module's compute routine. The runtime itself (src/legacy) builds on them.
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
// the last "." of its name; 66666 without a module) in the lower; 0 for a running module whose
// name has no number.
int ZIVnext_id();
// The prefix of the runtime's "%s: ..." messages: the legacy module name, which nothing in this
// program sets, so it is "".
const char* ZIVmodule_name();
// The name of the module whose procedures run now (none: null); identifiers take its number.
void ZIVset_running_module_name(const char* name);
const char* ZIVrunning_module_name();

// Formats into 1024 characters (longer texts are cut) and reports the text as it stands under
// "ZIVmessage"; version, severity, module, function and choices are not used → "OK".
const char* ZIVmessage(const char* version, int severity, const char* module, const char* function,
                       const char* choices, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Reports an error of the module's compute routine through ZIVmessage; the formatted text is
// never read as a format again → "OK". The levels differ only in name.
const char* ZIVerror_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ZIVmessage_level4(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ZIVmessage_level2(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ZIVmessage_level1(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ZIVmessage_level0(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* ZIVmessage_level0_(const char* format, ...) __attribute__((format(printf, 1, 2)));
