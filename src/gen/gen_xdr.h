// The one table of XDR element sizes of the file readers, by data-type code: what decoding an
// element consumes is what counting and skipping elements assume. Shorts travel as four-byte
// items and 64-bit longs as eight-byte hypers; chars and bytes are single raw bytes.
#pragma once

#include <cstdint>

#include "platform/file/xdr.h"

inline constexpr int kGenXdrSize[7] = {1, 1, 4, 4, 4, 8, 8};

inline int gen_xdr_size(int type) {
    return type >= 0 && type < 7 ? kGenXdrSize[type] : 0;
}

// Moves one element of the type between the stream and `value` (the type's native element) in
// the stream's direction → 1, or 0 when the stream fails or the type is unknown.
int gen_xdr_item(XDR* xdrs, int type, void* value);
