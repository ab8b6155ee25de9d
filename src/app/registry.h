// Typed registry values under the application's own keys: the per-user product key
// "SOFTWARE\Norvane\Keltrova12.0" (or a sub-key of it) and, for reading, the machine-wide
// installation key "SOFTWARE\Norvane\Keltrova\12.0" (where "Dir" is the installation folder).
//
// Failures other than a missing key or value and a text that does not fit are shown in a
// message box naming the key or sub-key and the value. A sub-key of null means the product key
// itself; a value name of null is the key's unnamed value.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of the readers.
enum : int32_t {
    KTREG_OK = 0,
    KTREG_MISSING = -1,     // the key, the sub-key or the value does not exist
    KTREG_TOO_LONG = -2,    // the text does not fit the buffer (which then holds "")
    KTREG_WRONG_TYPE = -3,  // the value is of the other type (shown)
    KTREG_FAILED = -4,      // the store could not be read, or a name is not valid (shown)
};

inline constexpr const char* KTreg_product_key = "SOFTWARE\\Norvane\\Keltrova12.0";

// Writers → 0 on success, else a positive code of the failed write (shown); they create the
// product key and the sub-key when missing.
int32_t KTreg_set_dword(const char* subkey, const char* name, uint32_t value);
int32_t KTreg_set_string(const char* subkey, const char* name, const char* text);

// Creates the sub-key (and the product key) when missing; writes nothing when it exists.
// → 0, or the positive code of the failed write (the store has reported it).
int32_t KTreg_create_key(const char* subkey);

// Readers → KTREG_*. The number is written only on success; the buffer holds the text on
// success, "" when it does not fit, and is left alone otherwise.
int32_t KTreg_get_dword(const char* subkey, const char* name, uint32_t* value);
int32_t KTreg_get_string(const char* subkey, const char* name, size_t size, char* buf);
int32_t KTreg_get_install_string(const char* subkey, const char* name, size_t size, char* buf);
