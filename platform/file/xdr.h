// External data representation (RFC 4506): big-endian items of four bytes, hypers and doubles
// of eight, opaque data and strings padded with zeros to a multiple of four.
//
// A stream is an XDR handle with a table of operations; besides the file and memory streams made
// here, any subsystem may fill a handle with operations of its own. Every 32-bit item goes
// through the handle's getlong/putlong, everything else through getbytes/putbytes, and no routine
// uses the inline operation, so a stream may return null from it.
//
// The names are those of the classic RPC library. Do not include this header and <rpc/xdr.h> in
// one translation unit; the functions here have C++ linkage, so both can live in one program.
#pragma once

#include <cstdint>
#include <cstdio>

using bool_t = int;
using enum_t = int;

enum xdr_op { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

struct XDR;

// Operations of a stream, in this order. Results of bool_t type are 1 for success, 0 for
// failure; getlong and putlong move one 32-bit value in host order (the stream converts).
struct xdr_ops {
    bool_t (*x_getlong)(XDR* xdrs, int32_t* value);
    bool_t (*x_putlong)(XDR* xdrs, const int32_t* value);
    bool_t (*x_getbytes)(XDR* xdrs, char* addr, unsigned int len);
    bool_t (*x_putbytes)(XDR* xdrs, const char* addr, unsigned int len);
    unsigned int (*x_getpostn)(XDR* xdrs);
    bool_t (*x_setpostn)(XDR* xdrs, unsigned int pos);
    int32_t* (*x_inline)(XDR* xdrs, unsigned int len);
    void (*x_destroy)(XDR* xdrs);
};

struct XDR {
    xdr_op x_op;           // what the routines do: encode, decode or free
    const xdr_ops* x_ops;  // the stream's operations
    char* x_public;        // for the stream's user
    void* x_private;       // for the stream
    char* x_base;          // for the stream
    unsigned int x_handy;  // for the stream
};

// A stream on an open file; destroy flushes it and leaves it open.
void xdrstdio_create(XDR* xdrs, FILE* file, xdr_op op);
// A stream on `size` bytes at `addr`; reads and writes past the end fail.
void xdrmem_create(XDR* xdrs, char* addr, unsigned int size, xdr_op op);

void xdr_destroy(XDR* xdrs);
// Byte offset in the stream ((unsigned)-1 when it cannot be told).
unsigned int xdr_getpos(XDR* xdrs);
bool_t xdr_setpos(XDR* xdrs, unsigned int pos);

bool_t xdr_int(XDR* xdrs, int* value);
bool_t xdr_u_int(XDR* xdrs, unsigned int* value);
// Shorts and chars travel as four-byte items.
bool_t xdr_short(XDR* xdrs, short* value);
bool_t xdr_u_short(XDR* xdrs, unsigned short* value);
bool_t xdr_char(XDR* xdrs, char* value);
bool_t xdr_u_char(XDR* xdrs, unsigned char* value);
// A four-byte item into a 64-bit long; encoding a value outside 32 bits fails.
bool_t xdr_long(XDR* xdrs, long* value);
// Eight-byte hypers.
bool_t xdr_int64_t(XDR* xdrs, int64_t* value);
bool_t xdr_hyper(XDR* xdrs, int64_t* value);
bool_t xdr_float(XDR* xdrs, float* value);
bool_t xdr_double(XDR* xdrs, double* value);
bool_t xdr_bool(XDR* xdrs, bool_t* value);
bool_t xdr_enum(XDR* xdrs, enum_t* value);

// Fixed-length opaque data: `count` bytes and the padding.
bool_t xdr_opaque(XDR* xdrs, char* addr, unsigned int count);

// Variable-length opaque data and strings: a four-byte length, the bytes and the padding.
// Decoding into a null *addr allocates with malloc (the caller frees with free, or with the same
// call under XDR_FREE, which also sets *addr to null); a non-null *addr must hold maxsize bytes
// (maxsize + 1 for a string, which is terminated). A length above maxsize fails, and storage
// grows only as bytes actually arrive, so a damaged length cannot make a huge allocation. Encoding
// a null string fails.
bool_t xdr_bytes(XDR* xdrs, char** addr, unsigned int* size, unsigned int maxsize);
bool_t xdr_string(XDR* xdrs, char** addr, unsigned int maxsize);
