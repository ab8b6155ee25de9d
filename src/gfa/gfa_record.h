// One GFA object as one self-describing record on a stream: a header, the value list, the group
// and object names, and a body laid out by type and data flags. "GM64" records carry 64-bit
// counts, "GEO4" records 32-bit ones; the current layout (protocol version 10) is XDR, the old
// one (7, magic "GEOM") native.
#pragma once

#include <cstdint>
#include <string>

#include "src/gfa/gfa_obj.h"
#include "src/gfa/gfa_stream.h"

constexpr int32_t kGFAmagicGM64 = 0x474D3634;
constexpr int32_t kGFAmagicGEO4 = 0x47454F34;
constexpr int32_t kGFAmagicGEOM = 0x47454F4D;

// Writes one record: format 1 "GM64", any other "GEO4"; a protocol version below 10 writes the
// old layout (marked "GEOM", 32-bit counts). Bits 0x1 and 0x2 of flags leave the normals and
// colours out. → 1, or 0 with the reason (a type it cannot write, a count too large for "GEO4";
// nothing of the record is written then) or when the stream lost output.
int GFAserialize_obj(const GFAobj* obj, GFAunixio* s, int format, int flags, int proto_version,
                     std::string* why = nullptr);
// Reads one record → a new object (reference count 1), or null with the reason: end of the
// stream before a record (why empty), a wrong magic, a count or size the record cannot hold, a
// record cut short. Lists named by flags are read and dropped. Nothing is trusted: every count is
// checked against what it claims before memory is taken for it.
GFAobj* GFAunserialize_obj(GFAunixio* s, int flags, int proto_version, std::string* why = nullptr);

// A record on a descriptor of its own: read through a plain stream (the descriptor left just
// after the record), written through a compressed one.
GFAobj* GFAread_obj(int fd, int flags, std::string* why = nullptr);
int GFAwrite_obj(const GFAobj* obj, int fd, int format, int flags, std::string* why = nullptr);
