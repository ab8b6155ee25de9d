/*
 * Converts values between host memory and a stream of big-endian four-byte items, with the
 * handle's x_op choosing the direction, so one call sequence can both write and read a record. A
 * create function fills the handle with a table of operations. The typed routines reduce their
 * value to 32-bit items or padded byte runs and pass these through that table, so they don't
 * depend on where the bytes go. Items carry no tags, so a reader must make the same calls in the
 * same order as the writer. A failed call doesn't rewind what its earlier steps already moved.
 */
#include "platform/file/xdr.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int kUnit = 4;

// Shifts instead of copying memory, so the result doesn't depend on the host's byte order:
// 0x01020304 is stored as 01 02 03 04.
void store_be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t load_be32(const unsigned char* p) {
    // Each byte is widened to uint32_t before its shift; promoted to a signed int, a byte of 0x80
    // or more would be shifted into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// ---- file stream ----

FILE* file_of(XDR* xdrs) {
    return static_cast<FILE*>(xdrs->x_private);
}

bool_t stdio_getlong(XDR* xdrs, int32_t* value) {
    unsigned char b[4];
    if (std::fread(b, 4, 1, file_of(xdrs)) != 1) return 0;
    *value = static_cast<int32_t>(load_be32(b));
    return 1;
}

bool_t stdio_putlong(XDR* xdrs, const int32_t* value) {
    unsigned char b[4];
    store_be32(b, static_cast<uint32_t>(*value));
    return std::fwrite(b, 4, 1, file_of(xdrs)) == 1;
}

bool_t stdio_getbytes(XDR* xdrs, char* addr, unsigned int len) {
    // fread returns 0 for a zero-sized item, which would look like a failure, so an empty read
    // succeeds without the call. stdio_putbytes does the same for fwrite.
    return len == 0 || std::fread(addr, len, 1, file_of(xdrs)) == 1;
}

bool_t stdio_putbytes(XDR* xdrs, const char* addr, unsigned int len) {
    return len == 0 || std::fwrite(addr, len, 1, file_of(xdrs)) == 1;
}

unsigned int stdio_getpostn(XDR* xdrs) {
    off_t pos = ftello(file_of(xdrs));
    // A position that ftello can't report and one too large for the result both become UINT_MAX.
    if (pos < 0 || pos > static_cast<off_t>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned int>(pos);
}

bool_t stdio_setpostn(XDR* xdrs, unsigned int pos) {
    return fseeko(file_of(xdrs), static_cast<off_t>(pos), SEEK_SET) == 0;
}

int32_t* no_inline(XDR*, unsigned int) {
    return nullptr;
}

void stdio_destroy(XDR* xdrs) {
    // Pushes buffered output to the file; the FILE itself stays open and belongs to the caller.
    std::fflush(file_of(xdrs));
}

// The initialisers are positional and must keep the member order of xdr_ops.
const xdr_ops kStdioOps = {stdio_getlong,  stdio_putlong,  stdio_getbytes, stdio_putbytes,
                           stdio_getpostn, stdio_setpostn, no_inline,      stdio_destroy};

// ---- memory stream: x_base the start, x_private the next byte, x_handy the bytes left ----

char* cursor(XDR* xdrs) {
    return static_cast<char*>(xdrs->x_private);
}

bool_t mem_getbytes(XDR* xdrs, char* addr, unsigned int len) {
    // Testing before copying keeps x_handy, which is unsigned, from wrapping below zero, and
    // leaves the cursor where it was when the request doesn't fit.
    if (xdrs->x_handy < len) return 0;
    // memcpy must not be given a null pointer even for zero bytes, and an empty item may come with
    // one.
    if (len) std::memcpy(addr, cursor(xdrs), len);
    xdrs->x_private = cursor(xdrs) + len;
    xdrs->x_handy -= len;
    return 1;
}

bool_t mem_putbytes(XDR* xdrs, const char* addr, unsigned int len) {
    if (xdrs->x_handy < len) return 0;
    if (len) std::memcpy(cursor(xdrs), addr, len);
    xdrs->x_private = cursor(xdrs) + len;
    xdrs->x_handy -= len;
    return 1;
}

bool_t mem_getlong(XDR* xdrs, int32_t* value) {
    // Going through a local byte array lets the cursor stand at an unaligned address.
    unsigned char b[4];
    if (!mem_getbytes(xdrs, reinterpret_cast<char*>(b), 4)) return 0;
    *value = static_cast<int32_t>(load_be32(b));
    return 1;
}

bool_t mem_putlong(XDR* xdrs, const int32_t* value) {
    unsigned char b[4];
    store_be32(b, static_cast<uint32_t>(*value));
    return mem_putbytes(xdrs, reinterpret_cast<const char*>(b), 4);
}

unsigned int mem_getpostn(XDR* xdrs) {
    return static_cast<unsigned int>(cursor(xdrs) - xdrs->x_base);
}

bool_t mem_setpostn(XDR* xdrs, unsigned int pos) {
    // Bytes consumed plus bytes left always give the size of the block, so it needs no field of
    // its own. With 40 consumed and 60 left the total is 100: position 100 is accepted and leaves
    // x_handy at 0, while 101 fails.
    unsigned int total = mem_getpostn(xdrs) + xdrs->x_handy;
    if (pos > total) return 0;
    xdrs->x_private = xdrs->x_base + pos;
    xdrs->x_handy = total - pos;
    return 1;
}

void mem_destroy(XDR*) {}

const xdr_ops kMemOps = {mem_getlong,  mem_putlong,  mem_getbytes, mem_putbytes,
                         mem_getpostn, mem_setpostn, no_inline,    mem_destroy};

// ---- helpers over any stream ----

bool_t get32(XDR* xdrs, uint32_t* v) {
    // Receives the item first, so that a failed read leaves the caller's value untouched.
    int32_t raw;
    if (!xdrs->x_ops->x_getlong(xdrs, &raw)) return 0;
    *v = static_cast<uint32_t>(raw);
    return 1;
}

bool_t put32(XDR* xdrs, uint32_t v) {
    int32_t raw = static_cast<int32_t>(v);
    return xdrs->x_ops->x_putlong(xdrs, &raw);
}

// Moves one 32-bit item between the stream and `v` in the direction of the handle.
bool_t item32(XDR* xdrs, uint32_t* v) {
    switch (xdrs->x_op) {
        case XDR_ENCODE:
            return put32(xdrs, *v);
        case XDR_DECODE:
            return get32(xdrs, v);
        case XDR_FREE:
            // Plain items own no storage, so freeing succeeds without touching the stream or the
            // value.
            return 1;
    }
    return 0;
}

// Integers narrower than 32 bits travel as one sign- or zero-extended 32-bit item.
template <typename T>
bool_t small_int(XDR* xdrs, T* value) {
    uint32_t v = 0;
    // The cast through int32_t extends the sign: a short of -2 travels as 0xFFFFFFFE, and decoding
    // narrows it back to -2.
    if (xdrs->x_op == XDR_ENCODE) v = static_cast<uint32_t>(static_cast<int32_t>(*value));
    if (!item32(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = static_cast<T>(static_cast<int32_t>(v));
    return 1;
}

template <typename T>
bool_t small_uint(XDR* xdrs, T* value) {
    uint32_t v = 0;
    // Unsigned values are filled with zeros on the left: an unsigned short of 65535 travels as
    // 0x0000FFFF.
    if (xdrs->x_op == XDR_ENCODE) v = *value;
    if (!item32(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = static_cast<T>(v);
    return 1;
}

// Eight-byte items: two 32-bit items, high word first.
bool_t item64(XDR* xdrs, uint64_t* v) {
    if (xdrs->x_op == XDR_ENCODE)
        return put32(xdrs, static_cast<uint32_t>(*v >> 32)) &&
               put32(xdrs, static_cast<uint32_t>(*v));
    if (xdrs->x_op == XDR_DECODE) {
        // Both halves are read before the result is assembled, so a stream that ends after the
        // high word leaves the value unchanged.
        uint32_t hi, lo;
        if (!get32(xdrs, &hi) || !get32(xdrs, &lo)) return 0;
        *v = (uint64_t{hi} << 32) | lo;
    }
    return 1;
}

unsigned int pad_of(unsigned int count) {
    // The outer remainder turns a full unit into no padding: a count of 5 gives 4 - 1 = 3, and 8
    // gives 4 % 4 = 0.
    return (kUnit - count % kUnit) % kUnit;
}

bool_t put_opaque(XDR* xdrs, const char* addr, unsigned int count) {
    static const char zeros[kUnit] = {};
    if (!xdrs->x_ops->x_putbytes(xdrs, addr, count)) return 0;
    unsigned int pad = pad_of(count);
    return pad == 0 || xdrs->x_ops->x_putbytes(xdrs, zeros, pad);
}

bool_t get_opaque(XDR* xdrs, char* addr, unsigned int count) {
    char skip[kUnit];
    if (!xdrs->x_ops->x_getbytes(xdrs, addr, count)) return 0;
    // The padding must be consumed too, or the next item would start in the middle of a unit.
    unsigned int pad = pad_of(count);
    return pad == 0 || xdrs->x_ops->x_getbytes(xdrs, skip, pad);
}

// Reads `count` bytes and their padding into new storage of count + extra bytes. The storage
// grows with what has arrived, so a damaged count on a short stream fails before it costs much.
char* get_counted(XDR* xdrs, unsigned int count, unsigned int extra) {
    constexpr size_t kStep = 64 * 1024;
    // Summed as size_t, so that on a 64-bit host the extra byte can't wrap a count near the 32-bit
    // limit.
    const size_t want = size_t{count} + extra;
    size_t cap = std::min(want, kStep);
    // malloc(0) may return null, which would be mistaken for running out of memory.
    char* buf = static_cast<char*>(std::malloc(cap ? cap : 1));
    if (!buf) return nullptr;
    size_t got = 0;
    while (got < count) {
        size_t chunk = std::min<size_t>(count - got, kStep);
        if (got + chunk > cap) {
            // Doubles the block but never beyond the final size. For count 200000 and extra 1 the
            // capacity goes 65536, 131072, 200001, each step taken only after the previous chunk
            // has arrived.
            size_t grown = std::min(want, std::max(cap * 2, got + chunk));
            char* bigger = static_cast<char*>(std::realloc(buf, grown));
            if (!bigger) {
                std::free(buf);
                return nullptr;
            }
            buf = bigger;
            cap = grown;
        }
        if (!xdrs->x_ops->x_getbytes(xdrs, buf + got, static_cast<unsigned int>(chunk))) {
            std::free(buf);
            return nullptr;
        }
        got += chunk;
    }
    // Reached when the data filled the block exactly and only the extra bytes lack room: count
    // 65536 with extra 1 leaves the capacity at 65536 and needs 65537.
    if (cap < want) {
        char* exact = static_cast<char*>(std::realloc(buf, want));
        if (!exact) {
            std::free(buf);
            return nullptr;
        }
        buf = exact;
    }
    char skip[kUnit];
    unsigned int pad = pad_of(count);
    if (pad && !xdrs->x_ops->x_getbytes(xdrs, skip, pad)) {
        std::free(buf);
        return nullptr;
    }
    return buf;
}

// The common part of xdr_bytes and xdr_string after the length is known.
bool_t counted_data(XDR* xdrs, char** addr, unsigned int count, bool terminate) {
    // Callers deal with XDR_FREE themselves, so whatever is not encoding here is decoding.
    if (xdrs->x_op == XDR_ENCODE) return put_opaque(xdrs, *addr, count);
    // A buffer supplied by the caller is filled in place; its capacity can't be checked here, only
    // the count against maxsize beforehand.
    if (*addr) {
        if (!get_opaque(xdrs, *addr, count)) return 0;
        if (terminate) (*addr)[count] = '\0';
        return 1;
    }
    // Empty opaque data leaves the pointer null, whereas an empty string still gets a one-byte
    // block for its terminator.
    if (count == 0 && !terminate) return 1;
    char* buf = get_counted(xdrs, count, terminate ? 1 : 0);
    if (!buf) return 0;
    if (terminate) buf[count] = '\0';
    *addr = buf;
    return 1;
}

}  // namespace

void xdrstdio_create(XDR* xdrs, FILE* file, xdr_op op) {
    xdrs->x_op = op;
    xdrs->x_ops = &kStdioOps;
    xdrs->x_public = nullptr;
    xdrs->x_private = file;
    xdrs->x_base = nullptr;
    xdrs->x_handy = 0;
}

void xdrmem_create(XDR* xdrs, char* addr, unsigned int size, xdr_op op) {
    xdrs->x_op = op;
    xdrs->x_ops = &kMemOps;
    xdrs->x_public = nullptr;
    xdrs->x_private = addr;
    xdrs->x_base = addr;
    // A null block counts as empty, so reads and writes of one or more bytes fail instead of using
    // the pointer.
    xdrs->x_handy = addr ? size : 0;
}

void xdr_destroy(XDR* xdrs) {
    // Accepts a null handle and a table without a destroy operation. The XDR structure itself is
    // not freed.
    if (xdrs && xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

unsigned int xdr_getpos(XDR* xdrs) {
    return xdrs->x_ops->x_getpostn(xdrs);
}

bool_t xdr_setpos(XDR* xdrs, unsigned int pos) {
    return xdrs->x_ops->x_setpostn(xdrs, pos);
}

bool_t xdr_int(XDR* xdrs, int* value) {
    return small_int(xdrs, value);
}

bool_t xdr_u_int(XDR* xdrs, unsigned int* value) {
    return small_uint(xdrs, value);
}

bool_t xdr_short(XDR* xdrs, short* value) {
    return small_int(xdrs, value);
}

bool_t xdr_u_short(XDR* xdrs, unsigned short* value) {
    return small_uint(xdrs, value);
}

bool_t xdr_char(XDR* xdrs, char* value) {
    return small_int(xdrs, value);
}

bool_t xdr_u_char(XDR* xdrs, unsigned char* value) {
    return small_uint(xdrs, value);
}

bool_t xdr_enum(XDR* xdrs, enum_t* value) {
    return small_int(xdrs, value);
}

bool_t xdr_long(XDR* xdrs, long* value) {
    // Tested before anything is written, so a value such as 2147483648 fails without leaving a
    // truncated item in the stream.
    if (xdrs->x_op == XDR_ENCODE && (*value < INT32_MIN || *value > INT32_MAX)) return 0;
    int32_t v = 0;
    if (xdrs->x_op == XDR_ENCODE) v = static_cast<int32_t>(*value);
    if (!small_int(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = v;
    return 1;
}

bool_t xdr_int64_t(XDR* xdrs, int64_t* value) {
    uint64_t v = 0;
    if (xdrs->x_op == XDR_ENCODE) v = static_cast<uint64_t>(*value);
    if (!item64(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = static_cast<int64_t>(v);
    return 1;
}

bool_t xdr_hyper(XDR* xdrs, int64_t* value) {
    return xdr_int64_t(xdrs, value);
}

// Floats and doubles travel as their IEEE bit patterns, NaN payloads included.
bool_t xdr_float(XDR* xdrs, float* value) {
    uint32_t v = 0;
    // Copying the bytes moves the bit pattern without a numeric conversion: 1.0f becomes
    // 0x3F800000.
    if (xdrs->x_op == XDR_ENCODE) std::memcpy(&v, value, 4);
    if (!item32(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) std::memcpy(value, &v, 4);
    return 1;
}

bool_t xdr_double(XDR* xdrs, double* value) {
    uint64_t v = 0;
    if (xdrs->x_op == XDR_ENCODE) std::memcpy(&v, value, 8);
    if (!item64(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) std::memcpy(value, &v, 8);
    return 1;
}

bool_t xdr_bool(XDR* xdrs, bool_t* value) {
    uint32_t v = 0;
    // Any nonzero value is written as 1, and decoding likewise yields only 0 or 1.
    if (xdrs->x_op == XDR_ENCODE) v = *value ? 1 : 0;
    if (!item32(xdrs, &v)) return 0;
    if (xdrs->x_op == XDR_DECODE) *value = v != 0;
    return 1;
}

bool_t xdr_opaque(XDR* xdrs, char* addr, unsigned int count) {
    switch (xdrs->x_op) {
        case XDR_ENCODE:
            return put_opaque(xdrs, addr, count);
        case XDR_DECODE:
            return get_opaque(xdrs, addr, count);
        case XDR_FREE:
            return 1;
    }
    return 0;
}

bool_t xdr_bytes(XDR* xdrs, char** addr, unsigned int* size, unsigned int maxsize) {
    if (xdrs->x_op == XDR_FREE) {
        std::free(*addr);
        *addr = nullptr;
        return 1;
    }
    uint32_t count = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        count = *size;
        // Rejects an oversized count or missing data before the length is written, so the stream
        // receives nothing.
        if (count > maxsize || (count && !*addr)) return 0;
    }
    // The limit matters here for decoding, where the count has just come from the stream; it must
    // hold before counted_data fills a caller's buffer.
    if (!item32(xdrs, &count) || count > maxsize) return 0;
    *size = count;
    return counted_data(xdrs, addr, count, false);
}

bool_t xdr_string(XDR* xdrs, char** addr, unsigned int maxsize) {
    if (xdrs->x_op == XDR_FREE) {
        std::free(*addr);
        *addr = nullptr;
        return 1;
    }
    uint32_t count = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        if (!*addr) return 0;
        size_t len = std::strlen(*addr);
        // Compared as size_t, before narrowing: a length of 2^32 + 3 would otherwise pass as 3.
        if (len > maxsize) return 0;
        count = static_cast<uint32_t>(len);
    }
    // Excluding UINT32_MAX keeps count + 1, the size with the terminator, within 32 bits. The
    // terminator itself is not sent: "abc" takes four length bytes, three characters and one byte
    // of padding.
    if (!item32(xdrs, &count) || count > maxsize || count == UINT32_MAX) return 0;
    return counted_data(xdrs, addr, count, true);
}
