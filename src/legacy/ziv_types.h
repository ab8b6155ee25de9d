// The type core of the legacy module runtime: the registry of data types and the operations of
// each, the holder that ties a port or parameter to its type, the word splitter that cuts type
// descriptions and command lines into words, the stubs of calls this program does not offer,
// and the helpers of a module's compute call.
#pragma once

#include <cstdint>

#include "src/geom/geom_io.h"
#include "src/geom/ziv_legacy.h"

// One 64-bit cell of a port's or parameter's value, bound or argument: an int, or a pointer to
// a float, a text, a field, a colormap, an edit list or a user-data value.
using ZIVslot = intptr_t;

struct ZIVparameter;
struct ZIVdata_type;
struct CLIbuffer;

struct ZIVdata_type {
    const char* name;
    void* (*parse_desc)(int nwords, char** words);
    void* (*alloc)(void* desc, const void* size, ZIVdata_type* type);
    void (*free)(void* value);
    int (*add_args)(ZIVslot* argv, int* argc, ZIVslot value, void* desc, int flag);
    void* reserved;
    void (*set_value)(ZIVparameter* record, ZIVslot value);
    void (*set_range)(ZIVparameter* record, ZIVslot minimum, ZIVslot maximum);
    int (*match)(const void* a, const void* b);
    int (*read)(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int size);
    int (*write)(ZIVwrite_func f, ZIVunixio* s, ZIVslot value, int proto);
    int (*parse_value)(ZIVparameter* record, const char* text);
    void (*print_value)(CLIbuffer* out, ZIVparameter* record);
    int64_t extra;
};

struct ZIVtype_holder {
    char* description;  // owned copy of the whole description
    ZIVdata_type* type;
    void* parsed;  // what parse_desc gave
};

enum : int { ZIV_BUILTIN_TYPES = 15 };

// The built-in records by index ("byte" 0 ... "struct" 14), their operations installed.
ZIVdata_type* ZIVbuiltin_types();

// ---- type registry ----
void* ZIVtype_parse_desc(const char* description);
int ZIVtype_index(const char* description);
void* ZIVudata_type_parse(const char* description, const void* size);
ZIVdata_type* ZIVadd_user_type(const char* name);
int ZIVtype_index_of(const ZIVtype_holder* holder);
ZIVdata_type* ZIVtype_by_index(int index);
int ZIVset_type_holder(const char* description, ZIVtype_holder* holder);
void ZIVtype_holder_free(ZIVtype_holder* holder);
void ZIVdata_free(const char* type_name, void* value);
int ZIVtype_reads_int(const ZIVdata_type* type, int flag);
int ZIVtype_read_value(const ZIVdata_type* type, ZIVread_func f, ZIVunixio* s, ZIVslot* result,
                       int* present, int size);
int ZIVtype_write_value(const ZIVdata_type* type, ZIVwrite_func f, ZIVunixio* s, ZIVslot value);
// The number of user types registered so far.
int ZIVuser_type_count();

// The int stream operations in the slots' form (what ZIVtype_reads_int looks for).
int ZIVint_read_slot(ZIVread_func f, ZIVunixio* s, ZIVslot* result, int proto, int size);
int ZIVint_write_slot(ZIVwrite_func f, ZIVunixio* s, ZIVslot value, int proto);

// ---- messages and stubs ----
[[noreturn]] void ZIVexit(int status);
int ZIVmodule_comm(...);
int ZIVcommand(...);
int ZIVmodule_status(...);
int ZIVparameter_visible(...);
int ZIVproto_version(const void* stream);
using ZIVhook = int (*)(void*, void*, void*, void*);
void ZIVset_call_hook(ZIVhook hook);
int ZIVcall_hook(void* a, void* b, void* c, void* d);
// The stubs also print on standard output while this is on (off; nothing turns it on).
void ZIVset_debug(int on);

// ---- word splitting ----
// Splits into the process-wide vector (20 words, 199 bytes of words); the words stay valid
// until the next split.
void makeargv(const char* text);
int ZIVmargc();
char** ZIVmargv();
// The same into the caller's vector and buffer, which the caller sizes (a buffer of the text's
// length + 1 always holds the words) → the word count; the vector ends with a null entry.
int makeargv_buf(const char* text, char** argv, char* buffer);

// ---- compute-call helpers ----
enum : int { ZIV_MAX_CHAR_ARGS = 128 };
void ZIVstore_char_length(int length);
void ZIVappend_char_lengths(ZIVslot* argv, int* argc);
int ZIVptr_list_add(void*** array, int* count, int* capacity, void* item, int growth);
int ZIVptr_list_remove(void** array, int* count, int ignored, void* item);
