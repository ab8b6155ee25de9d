// The typed binary stream under every binary record of the geometry library and of the legacy
// module records: a buffered stream over an open descriptor, and the primitives that put values
// on it either in the machine's own layout (little-endian) or in XDR form (big-endian, RFC 4506),
// as the stream's protocol version says: native below 8, XDR from 8 on, unless a type's native
// switch is on.
//
// The XDR side is the platform's coder (platform/file/xdr.h): the stream fills two of its
// handles, one decoding through the stream's read function and one encoding through its write
// function.
//
// Reads that receive the address of a null pointer allocate the storage (released with free)
// and store it there. Counts that come from a stream are never trusted: a count that is negative,
// that overflows, or that asks for more bytes than a file has left fails the read without
// allocating, and on a stream whose length is not known (a pipe or socket) storage grows only as
// bytes arrive.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/file/xdr.h"

constexpr int kZIVunixioBufferSize = 8192;

struct ZIVunixio {
    int fd;       // open descriptor; never closed here
    char* wbuf;   // kZIVunixioBufferSize bytes waiting to be written
    int wfill;    // pending bytes at the start of wbuf
    char* rbuf;   // bytes read ahead from the descriptor
    int rpos;     // next unconsumed byte of rbuf
    int rfill;    // valid bytes in rbuf
    XDR xdr_in;   // decodes through the read function
    XDR xdr_out;  // encodes through the write function
    int native_int, native_float, native_double, native_int64, native_short;
    int proto_version;  // 23 at creation
    // Bit 1 after a short, failed or refused read, bit 2 after lost output; kept, so that a
    // reader checks it once per section instead of after every value.
    int failed;
    // The system's error number of the first lost output (0 when it gave none), so that the
    // owner can say why its file is incomplete.
    int lost_errno;
    // Bytes the descriptor had left at creation when it is a regular file opened for reading,
    // else -1 (unknown); with `consumed`, a read can tell an impossible count before allocating.
    int64_t limit;
    int64_t consumed;
    // When set, output goes to this stream instead of the descriptor: a named file is written
    // through an output that only takes the file's place once it is whole, and that output is
    // a stream without a descriptor of its own.
    FILE* sink;
    // Set by an owner that reports the failures of its reads itself, naming its file: the
    // primitives then print nothing of their own, so that one cause gives one message.
    int quiet;
    // A compressed stream's gzip handle (zlib's gzFile), which owns a duplicate of the
    // descriptor; null for a plain stream.
    void* gz;
    int gz_writes;  // the member was opened for writing: its end can lose bytes
};

using ZIVread_func = int64_t (*)(ZIVunixio* s, void* dst, int64_t count);
using ZIVwrite_func = int64_t (*)(ZIVunixio* s, const void* src, int64_t count);

// ---- the stream ----

// A stream on the descriptor, protocol version 23, switches off; null when memory runs out.
ZIVunixio* ZIVunixio_create(int fd);
// A stream that only writes, to a standard stream (fd -1); null when memory runs out.
ZIVunixio* ZIVunixio_create_on(FILE* sink);
// A stream through a gzip member on a duplicate of the descriptor, opened with zlib's mode
// ("rb", "wb6", ...); the caller still owns fd. Null when the descriptor cannot be duplicated,
// zlib refuses it or memory runs out. Its length is not known in advance: reads of counts that
// come from the stream grow their storage only as bytes arrive.
ZIVunixio* ZIVunixio_create_gz(int fd, const char* mode);
// Delivers count bytes → count, the bytes delivered at end of file, or a negative failure.
int64_t ZIVunixio_read(ZIVunixio* s, void* dst, int64_t count);
// Takes count bytes → count, or the result (0 or negative) of a failed write of the buffer.
int64_t ZIVunixio_write(ZIVunixio* s, const void* src, int64_t count);
// Writes what is pending, gives the unconsumed read-ahead back to the descriptor (so that the
// next reader starts right after what this one consumed) and frees the stream; the descriptor
// stays open. A compressed stream ends its gzip member and closes its duplicate instead. → 0,
// or -1 when a write of this stream (or the end of its gzip member) failed at any time.
int ZIVunixio_close(ZIVunixio* s);
void ZIVunixio_set_proto_version(ZIVunixio* s, int version);
// Writes what is pending and drops the read-ahead; frees nothing → the bytes that were pending,
// or the negative result of the failed write.
int64_t ZIVunixio_destroy(ZIVunixio* s);
// Bytes the stream can still deliver, or -1 when that is not known.
int64_t ZIVunixio_remaining(const ZIVunixio* s);
// Fills a handle of the platform's XDR coder for the stream: op XDR_DECODE (source: the read
// function) or XDR_ENCODE (sink: the write function).
void ZIVunixio_xdr_init(XDR* x, ZIVunixio* s, xdr_op op);

// ---- typed primitives ----
// Each takes the byte function and the protocol version of the original interface; neither is
// consulted: the stream's own functions and version decide. Results: 1 when every byte moved,
// 0 otherwise (the stream is then marked failed).

int ZIVbytes_read(ZIVread_func f, ZIVunixio* s, void* buf, int proto, int64_t count);
int ZIVbytes_write(ZIVwrite_func f, ZIVunixio* s, const void* buf, int proto, int64_t count);
// count bytes (and their padding) into new storage of count + extra bytes, stored in *buf: on a
// stream of unknown length the storage grows only as bytes arrive, so a damaged count costs no
// large allocation. 0 (and *buf none) when the bytes are not all there.
int ZIVbytes_read_new(ZIVunixio* s, char** buf, int64_t count, int64_t extra);
// At end of file, or on a failure, the value becomes 0 and the result is 0.
int ZIVint_read(ZIVread_func f, ZIVunixio* s, int* value, int proto);
int ZIVint_write(ZIVwrite_func f, ZIVunixio* s, int value, int proto);
int ZIVint_array_read(ZIVread_func f, ZIVunixio* s, int** values, int proto, int64_t count);
int ZIVint_array_write(ZIVwrite_func f, ZIVunixio* s, const int* values, int proto, int64_t count);
int ZIVint64_read(ZIVread_func f, ZIVunixio* s, int64_t* value, int proto);
int ZIVint64_write(ZIVwrite_func f, ZIVunixio* s, int64_t value, int proto);
int ZIVint64_array_read(ZIVread_func f, ZIVunixio* s, int64_t** values, int proto, int64_t count);
int ZIVint64_array_write(ZIVwrite_func f, ZIVunixio* s, const int64_t* values, int proto,
                         int64_t count);
int ZIVshort_array_read(ZIVread_func f, ZIVunixio* s, short** values, int proto, int64_t count);
int ZIVshort_array_write(ZIVwrite_func f, ZIVunixio* s, const short* values, int proto,
                         int64_t count);
int ZIVfloat_read(ZIVread_func f, ZIVunixio* s, float** value, int proto);
int ZIVfloat_write(ZIVwrite_func f, ZIVunixio* s, const float* value, int proto);
int ZIVfloat_array_read(ZIVread_func f, ZIVunixio* s, float** values, int proto, int64_t count);
int ZIVfloat_array_write(ZIVwrite_func f, ZIVunixio* s, const float* values, int proto,
                         int64_t count);
int ZIVdouble_read(ZIVread_func f, ZIVunixio* s, double** value, int proto);
int ZIVdouble_write(ZIVwrite_func f, ZIVunixio* s, const double* value, int proto);
// Always allocates (length + 1 bytes); a damaged or missing string reads as the empty string
// (and 0). A null string is written as the empty one.
int ZIVstring_read(ZIVread_func f, ZIVunixio* s, char** value, int proto);
int ZIVstring_write(ZIVwrite_func f, ZIVunixio* s, const char* value, int proto);

// The longest string the XDR form carries.
constexpr unsigned int kZIVstringMax = 9999999;
