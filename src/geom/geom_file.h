// Binary geometry files: a plain sequence of geometry records, one object each, with nothing
// before, between or after them. Three record layouts, told apart by the first four bytes:
// "GEOM" (old, native little-endian, 32-bit counts), "GEO3" (XDR, 32-bit counts) and "GM64"
// (XDR, 64-bit counts). The writer produces "GM64" records, or old ones at a protocol version
// below 10 (and from GEOMwrite_obj when "ZIV_GEOM_WRITE_V2" is set).
//
// A record is never trusted: a count that is negative or larger than what the file still holds,
// value entries that run past their block, names without their terminators, polygon lists whose
// shape or vertex numbers disagree with their counts, and records cut short all make the read
// fail with one message that names the file (or the descriptor), without a large allocation and
// without reading outside an array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/geom/geom_io.h"
#include "src/geom/geom_obj.h"

enum : int32_t {
    GEOM_MAGIC_OLD = 0x47454F4D,    // "GEOM"
    GEOM_MAGIC_NEW = 0x47454F33,    // "GEO3"
    GEOM_MAGIC_NEW64 = 0x474D3634,  // "GM64"
};

// The next object of the file open on the descriptor, or none at its end or on a bad record;
// the descriptor is left right after the record. Lists whose flag bit is in drop_mask are read
// and discarded.
GEOMobj* GEOMread_obj(int fd, uint32_t drop_mask);
// Writes one record (flags 0x1 and 0x2 of mask leave out normals and colours) → 1, or 0 when
// the object cannot be written or a write failed.
int GEOMwrite_obj(const GEOMobj* obj, int fd, uint32_t mask);

// One record on any typed stream, as the edit lists read and write their objects.
GEOMobj* GEOMunserialize_obj(ZIVread_func f, ZIVunixio* s, uint32_t drop_mask, int proto_version);
// As GEOMunserialize_obj, but quiet: none with *why empty at the stream's end, none with *why
// set on a bad record, so that the caller reports once, naming its own context.
GEOMobj* GEOMread_record(ZIVunixio* s, uint32_t drop_mask, int proto_version, std::string* why);
int GEOMserialize_obj(ZIVwrite_func f, const GEOMobj* obj, ZIVunixio* s, uint32_t mask,
                      int proto_version);

// Every object of the named file (platform variables expanded; a regular file only) appended to
// *objs → 1, or 0 after one message naming the file (nothing is appended then).
int GEOMread_file(const char* name, std::vector<GEOMobj*>* objs, uint32_t drop_mask);
// Writes the objects to the named file at the protocol version (10: "GM64" records, 7: old
// ones) → 1, or 0 after one message naming the file; a failed write leaves the file that was
// there as it was.
int GEOMwrite_file(const char* name, const GEOMobj* const* objs, int64_t count, int proto_version);
