#include "src/geom/geom_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

static_assert(std::endian::native == std::endian::little,
              "the native form of the binary records is little-endian");

namespace {

constexpr int kBuf = kZIVunixioBufferSize;
// Arrays move in pieces of this many bytes, so a byte swap never needs more than a small
// buffer and the XDR handle's unsigned lengths never overflow.
constexpr int64_t kPiece = 64 * 1024;

// The failed flag: bit 1 for a read that came short or was refused, bit 2 for lost output.
void mark_failed(ZIVunixio* s) {
    s->failed |= 1;
}

void mark_write_failed(ZIVunixio* s, int err = 0) {
    if (!(s->failed & 2)) s->lost_errno = err;
    s->failed |= 2;
}

// Writes all of `n` bytes to the descriptor, retrying partial and interrupted writes, so a
// buffer that fits only in part on the first try is not silently lost → n or a negative result.
int64_t write_all(int fd, const char* p, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;  // a file that takes no more bytes
        if (w <= 0) return -1;
        done += w;
    }
    return n;
}

// Reads at most n bytes from the descriptor or the gzip member, retrying interrupted reads.
int64_t raw_read(ZIVunixio* s, char* dst, int64_t n) {
    if (s->gz) {
        const int r = gzread(static_cast<gzFile>(s->gz), dst,
                             static_cast<unsigned>(std::min<int64_t>(n, 1 << 30)));
        return r;
    }
    ssize_t r;
    do {
        r = ::read(s->fd, dst, static_cast<size_t>(std::min<int64_t>(n, 1 << 30)));
    } while (r < 0 && errno == EINTR);
    return r;
}

// The error number of a failed zlib call: the system's when zlib says it came from there.
int gz_errno(gzFile gz, int saved) {
    int code = Z_OK;
    gzerror(gz, &code);
    return code == Z_ERRNO ? saved : 0;
}

int64_t gz_write_all(gzFile gz, const char* p, int64_t n) {
    const int w = gzwrite(gz, p, static_cast<unsigned>(n));
    if (w == n) return n;
    errno = gz_errno(gz, errno);
    return w < 0 ? w : -1;
}

// Writes the whole write buffer out → the result of the write (0 or negative on failure).
int64_t flush_buffer(ZIVunixio* s) {
    const int64_t n = s->wfill;
    s->wfill = 0;
    const int64_t w =
        s->sink
            ? (std::fwrite(s->wbuf, 1, static_cast<size_t>(n), s->sink) == static_cast<size_t>(n)
                   ? n
                   : -1)
        : s->gz ? gz_write_all(static_cast<gzFile>(s->gz), s->wbuf, n)
                : write_all(s->fd, s->wbuf, n);
    if (w != n) {
        mark_write_failed(s, errno);
        return w < 0 ? w : -1;
    }
    return n;
}

// ---- the operations of both XDR handles ----

ZIVunixio* stream_of(XDR* x) {
    return static_cast<ZIVunixio*>(x->x_private);
}

bool_t unixio_getlong(XDR* x, int32_t* value) {
    const auto read = reinterpret_cast<ZIVread_func>(x->x_base);
    uint32_t raw;
    if (read(stream_of(x), &raw, 4) != 4) return 0;
    *value = static_cast<int32_t>(ntohl(raw));
    return 1;
}

bool_t unixio_putlong(XDR* x, const int32_t* value) {
    const auto write = reinterpret_cast<ZIVwrite_func>(x->x_base);
    const uint32_t raw = htonl(static_cast<uint32_t>(*value));
    return write(stream_of(x), &raw, 4) >= 0 ? 1 : 0;
}

bool_t unixio_getbytes(XDR* x, char* addr, unsigned int len) {
    const auto read = reinterpret_cast<ZIVread_func>(x->x_base);
    return read(stream_of(x), addr, len) == static_cast<int64_t>(len) ? 1 : 0;
}

bool_t unixio_putbytes(XDR* x, const char* addr, unsigned int len) {
    const auto write = reinterpret_cast<ZIVwrite_func>(x->x_base);
    return write(stream_of(x), addr, len) == static_cast<int64_t>(len) ? 1 : 0;
}

unsigned int unixio_getpostn(XDR*) {
    return 0;
}

bool_t unixio_setpostn(XDR*, unsigned int) {
    return 1;
}

// No inline buffer: every XDR routine falls back to the get and put operations above.
int32_t* unixio_inline(XDR*, unsigned int) {
    return nullptr;
}

void unixio_xdr_destroy(XDR*) {}

const xdr_ops kUnixioOps = {unixio_getlong,  unixio_putlong,  unixio_getbytes, unixio_putbytes,
                            unixio_getpostn, unixio_setpostn, unixio_inline,   unixio_xdr_destroy};

// ---- helpers of the primitives ----

bool xdr_form(const ZIVunixio* s, int native_switch) {
    return s->proto_version >= 8 && native_switch == 0;
}

bool get_exact(ZIVunixio* s, void* dst, int64_t n) {
    if (n == 0) return true;
    if (ZIVunixio_read(s, dst, n) == n) return true;
    mark_failed(s);
    return false;
}

bool put_exact(ZIVunixio* s, const void* src, int64_t n) {
    if (n == 0) return true;
    if (ZIVunixio_write(s, src, n) == n) return true;
    mark_write_failed(s);
    return false;
}

int64_t pad4(int64_t n) {
    return (4 - n % 4) % 4;
}

// Whether a read of `bytes` more bytes can succeed at all. On a file whose length is known, a
// count larger than what is left is a damaged record: it fails here, before any allocation.
bool possible(ZIVunixio* s, int64_t bytes) {
    if (bytes < 0) return false;
    const int64_t left = ZIVunixio_remaining(s);
    return left < 0 || bytes <= left;
}

// Element count × size in bytes, or -1 for a negative count or a product that overflows.
int64_t byte_size(int64_t count, int64_t size) {
    if (count < 0 || count > INT64_MAX / 8 / size) return -1;
    return count * size;
}

// Reads `bytes` bytes into new storage of bytes + extra. When the stream's length is unknown the
// storage grows only as bytes arrive, so a huge count on a short stream costs no huge allocation.
char* read_new(ZIVunixio* s, int64_t bytes, int64_t extra) {
    if (!possible(s, bytes)) {
        mark_failed(s);
        return nullptr;
    }
    const int64_t want = bytes + extra;
    if (ZIVunixio_remaining(s) >= 0) {
        char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(want > 0 ? want : 1)));
        if (!buf) {
            mark_failed(s);
            return nullptr;
        }
        if (!get_exact(s, buf, bytes)) {
            std::free(buf);
            return nullptr;
        }
        return buf;
    }
    constexpr int64_t kStart = 1 << 20;
    int64_t cap = std::min(want, kStart);
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(cap > 0 ? cap : 1)));
    if (!buf) {
        mark_failed(s);
        return nullptr;
    }
    int64_t got = 0;
    while (got < bytes) {
        if (got == cap) {
            const int64_t grown = std::min(want, cap * 2);
            char* bigger = static_cast<char*>(std::realloc(buf, static_cast<size_t>(grown)));
            if (!bigger) {
                std::free(buf);
                mark_failed(s);
                return nullptr;
            }
            buf = bigger;
            cap = grown;
        }
        const int64_t chunk = std::min(bytes, cap) - got;
        if (!get_exact(s, buf + got, chunk)) {
            std::free(buf);
            return nullptr;
        }
        got += chunk;
    }
    if (cap < want) {
        char* exact = static_cast<char*>(std::realloc(buf, static_cast<size_t>(want)));
        if (!exact) {
            std::free(buf);
            mark_failed(s);
            return nullptr;
        }
        buf = exact;
    }
    return buf;
}

template <typename T>
T byteswap(T v) {
    if constexpr (sizeof(T) == 2) {
        uint16_t u;
        std::memcpy(&u, &v, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&v, &u, 2);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&v, &u, 4);
    } else {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&v, &u, 8);
    }
    return v;
}

// Arrays of 4- and 8-byte values in XDR form are their big-endian IEEE or two's-complement
// images, the same bytes the per-value XDR routines give; they move in pieces through the
// handle's own byte operations with one swap per value instead of one call per value.
template <typename T>
bool xdr_array_out(ZIVunixio* s, const T* v, int64_t count) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    constexpr int64_t kPer = kPiece / sizeof(T);
    T piece[kPer];
    XDR* x = &s->xdr_out;
    for (int64_t i = 0; i < count; i += kPer) {
        const int64_t n = std::min(kPer, count - i);
        for (int64_t k = 0; k < n; ++k) piece[k] = byteswap(v[i + k]);
        if (!x->x_ops->x_putbytes(x, reinterpret_cast<const char*>(piece),
                                  static_cast<unsigned int>(n * sizeof(T)))) {
            mark_write_failed(s);
            return false;
        }
    }
    return true;
}

template <typename T>
bool xdr_array_in(ZIVunixio* s, T* v, int64_t count) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    constexpr int64_t kPer = kPiece / sizeof(T);
    XDR* x = &s->xdr_in;
    for (int64_t i = 0; i < count; i += kPer) {
        const int64_t n = std::min(kPer, count - i);
        if (!x->x_ops->x_getbytes(x, reinterpret_cast<char*>(v + i),
                                  static_cast<unsigned int>(n * sizeof(T)))) {
            mark_failed(s);
            return false;
        }
        for (int64_t k = 0; k < n; ++k) v[i + k] = byteswap(v[i + k]);
    }
    return true;
}

// The storage of an array read: the caller's when *values is set, else new storage (sized by a
// count that was checked against what the stream can still deliver, so that a damaged count
// allocates nothing).
template <typename T>
T* array_target(ZIVunixio* s, T** values, int64_t count, int64_t wire_bytes) {
    if (*values) return *values;
    if (wire_bytes < 0 || !possible(s, wire_bytes)) {
        mark_failed(s);
        return nullptr;
    }
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    T* p = static_cast<T*>(std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
    if (!p) mark_failed(s);
    return p;
}

// Reads an array of 4- or 8-byte values (native or XDR form) into *values, allocating it when
// null. On a stream of unknown length new storage grows as values arrive.
template <typename T>
int array_read(ZIVunixio* s, T** values, int64_t count, bool xdr) {
    const int64_t bytes = byte_size(count, sizeof(T));
    if (bytes < 0) {
        mark_failed(s);
        return 0;
    }
    if (!*values && ZIVunixio_remaining(s) < 0) {
        // Unknown length: let the storage grow with the bytes that arrive.
        T* p = reinterpret_cast<T*>(read_new(s, bytes, 0));
        if (!p) return 0;
        if (xdr)
            for (int64_t k = 0; k < count; ++k) p[k] = byteswap(p[k]);
        *values = p;
        return 1;
    }
    T* dst = array_target(s, values, count, bytes);
    if (!dst) return 0;
    const bool ok = xdr ? xdr_array_in(s, dst, count) : get_exact(s, dst, bytes);
    if (!*values) {
        if (!ok) {
            std::free(dst);
            return 0;
        }
        *values = dst;
    }
    return ok ? 1 : 0;
}

template <typename T>
int array_write(ZIVunixio* s, const T* values, int64_t count, bool xdr) {
    if (count == 0) return 1;
    if (count < 0 || !values) {
        mark_write_failed(s);
        return 0;
    }
    if (xdr) return xdr_array_out(s, values, count) ? 1 : 0;
    return put_exact(s, values, count * static_cast<int64_t>(sizeof(T))) ? 1 : 0;
}

// A single value through the platform's XDR routine of its type, on the handle of the direction.
template <typename T>
int xdr_one(ZIVunixio* s, bool_t (*routine)(XDR*, T*), T* v, bool reading) {
    XDR* x = reading ? &s->xdr_in : &s->xdr_out;
    if (routine(x, v)) return 1;
    if (reading)
        mark_failed(s);
    else
        mark_write_failed(s);
    return 0;
}

}  // namespace

// ---- the stream ----

void ZIVunixio_xdr_init(XDR* x, ZIVunixio* s, xdr_op op) {
    x->x_op = op;
    x->x_ops = &kUnixioOps;
    x->x_public = nullptr;
    x->x_private = s;
    x->x_base = op == XDR_DECODE ? reinterpret_cast<char*>(&ZIVunixio_read)
                                 : reinterpret_cast<char*>(&ZIVunixio_write);
    x->x_handy = 0;
}

ZIVunixio* ZIVunixio_create(int fd) {
    auto* s = static_cast<ZIVunixio*>(std::calloc(1, sizeof(ZIVunixio)));
    if (!s) return nullptr;
    s->wbuf = static_cast<char*>(std::malloc(kBuf));
    s->rbuf = static_cast<char*>(std::malloc(kBuf));
    if (!s->wbuf || !s->rbuf) {
        std::free(s->wbuf);
        std::free(s->rbuf);
        std::free(s);
        return nullptr;
    }
    s->fd = fd;
    ZIVunixio_xdr_init(&s->xdr_in, s, XDR_DECODE);
    ZIVunixio_xdr_init(&s->xdr_out, s, XDR_ENCODE);
    s->proto_version = 23;
    s->limit = -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) s->limit = st.st_size > at ? st.st_size - at : 0;
    }
    return s;
}

ZIVunixio* ZIVunixio_create_on(FILE* sink) {
    ZIVunixio* s = ZIVunixio_create(-1);
    if (s) s->sink = sink;
    return s;
}

ZIVunixio* ZIVunixio_create_gz(int fd, const char* mode) {
    ZIVunixio* s = ZIVunixio_create(fd);
    if (!s) return nullptr;
    const int dup_fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    gzFile gz = dup_fd >= 0 ? gzdopen(dup_fd, mode) : nullptr;
    if (!gz) {
        if (dup_fd >= 0) ::close(dup_fd);
        ZIVunixio_close(s);
        return nullptr;
    }
    s->gz = gz;
    s->gz_writes = mode && mode[0] != 'r';
    s->limit = -1;  // the bytes on the descriptor are not the bytes the stream delivers
    return s;
}

int64_t ZIVunixio_remaining(const ZIVunixio* s) {
    if (s->limit < 0) return -1;
    return s->limit > s->consumed ? s->limit - s->consumed : 0;
}

int64_t ZIVunixio_read(ZIVunixio* s, void* dst, int64_t count) {
    auto* out = static_cast<char*>(dst);
    if (count == 4 && reinterpret_cast<uintptr_t>(dst) % 4 == 0 && s->rpos % 4 == 0 &&
        s->rfill - s->rpos >= 4) {
        std::memcpy(out, s->rbuf + s->rpos, 4);
        s->rpos += 4;
        s->consumed += 4;
        return 4;
    }
    int64_t done = 0;
    while (done < count) {
        if (s->rpos == s->rfill && count - done >= kBuf) {
            // A large run goes straight from the descriptor to its place: the same bytes, one
            // copy fewer, and nothing read ahead past the run.
            const int64_t r = raw_read(s, out + done, count - done);
            s->rpos = s->rfill = 0;
            if (r < 0) return r;
            if (r == 0) return done;
            s->consumed += r;
            done += r;
            continue;
        }
        if (s->rpos == s->rfill) {
            const int64_t r = raw_read(s, s->rbuf, kBuf);
            s->rpos = 0;
            if (r < 0) {
                s->rfill = 0;
                return r;
            }
            if (r == 0) {
                s->rfill = 0;
                return done;
            }
            s->rfill = static_cast<int>(r);
        }
        const int64_t n = std::min<int64_t>(count - done, s->rfill - s->rpos);
        std::memcpy(out + done, s->rbuf + s->rpos, static_cast<size_t>(n));
        s->rpos += static_cast<int>(n);
        s->consumed += n;
        done += n;
    }
    return count;
}

int64_t ZIVunixio_write(ZIVunixio* s, const void* src, int64_t count) {
    const auto* in = static_cast<const char*>(src);
    if (count == 4 && reinterpret_cast<uintptr_t>(src) % 4 == 0 && s->wfill % 4 == 0 &&
        kBuf - s->wfill >= 4) {
        std::memcpy(s->wbuf + s->wfill, in, 4);
        s->wfill += 4;
        if (s->wfill == kBuf) {
            const int64_t w = flush_buffer(s);
            if (w <= 0) return w;
        }
        return 4;
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min<int64_t>(count - done, kBuf - s->wfill);
        std::memcpy(s->wbuf + s->wfill, in + done, static_cast<size_t>(n));
        s->wfill += static_cast<int>(n);
        done += n;
        if (s->wfill == kBuf) {
            const int64_t w = flush_buffer(s);
            if (w <= 0) return w;
        }
    }
    return count;
}

void ZIVunixio_set_proto_version(ZIVunixio* s, int version) {
    s->proto_version = version;
}

int64_t ZIVunixio_destroy(ZIVunixio* s) {
    const int64_t pending = s->wfill;
    if (pending > 0) {
        const int64_t w = flush_buffer(s);
        if (w <= 0) {
            if (!s->quiet) std::perror("ZIVunixio_destroy - write()");
            return w < 0 ? w : -1;
        }
    }
    s->rpos = s->rfill = 0;
    return pending;
}

int ZIVunixio_close(ZIVunixio* s) {
    if (!s) return -1;
    if (s->wfill > 0) flush_buffer(s);
    if (s->gz) {
        errno = 0;
        const int closed = gzclose(static_cast<gzFile>(s->gz));
        if (closed != Z_OK && s->gz_writes) mark_write_failed(s, closed == Z_ERRNO ? errno : 0);
    } else if (s->rfill > s->rpos) {
        ::lseek(s->fd, static_cast<off_t>(s->rpos - s->rfill), SEEK_CUR);
    }
    // A short read is its reader's to report; a failed write means lost bytes, and errno says
    // why (0 when the system gave no reason).
    const int result = s->failed & 2 ? -1 : 0;
    const int lost = s->lost_errno;
    std::free(s->wbuf);
    std::free(s->rbuf);
    std::free(s);
    if (result < 0) errno = lost;
    return result;
}

// ---- typed primitives ----

int ZIVbytes_read(ZIVread_func, ZIVunixio* s, void* buf, int, int64_t count) {
    if (count < 0 || (count > 0 && !buf) || !possible(s, count)) {
        mark_failed(s);
        return 0;
    }
    if (!get_exact(s, buf, count)) return 0;
    if (s->proto_version >= 8 && pad4(count)) {
        char skip[4];
        if (!get_exact(s, skip, pad4(count))) return 0;
    }
    return 1;
}

int ZIVbytes_read_new(ZIVunixio* s, char** buf, int64_t count, int64_t extra) {
    *buf = nullptr;
    if (count < 0 || extra < 0 || count > INT64_MAX / 2 - extra) {
        mark_failed(s);
        return 0;
    }
    char* p = read_new(s, count, extra);
    if (!p) return 0;
    if (s->proto_version >= 8 && pad4(count)) {
        char skip[4];
        if (!get_exact(s, skip, pad4(count))) {
            std::free(p);
            return 0;
        }
    }
    *buf = p;
    return 1;
}

int ZIVbytes_write(ZIVwrite_func, ZIVunixio* s, const void* buf, int, int64_t count) {
    if (count < 0 || (count > 0 && !buf)) {
        mark_write_failed(s);
        return 0;
    }
    if (!put_exact(s, buf, count)) return 0;
    static const char zeros[4] = {};
    if (s->proto_version >= 8 && pad4(count) && !put_exact(s, zeros, pad4(count))) return 0;
    return 1;
}

int ZIVint_read(ZIVread_func, ZIVunixio* s, int* value, int) {
    if (xdr_form(s, s->native_int)) {
        int32_t v = 0;
        if (!s->xdr_in.x_ops->x_getlong(&s->xdr_in, &v)) {
            *value = 0;
            mark_failed(s);
            return 0;
        }
        *value = v;
        return 1;
    }
    int v;
    if (!get_exact(s, &v, 4)) {
        *value = 0;
        return 0;
    }
    *value = v;
    return 1;
}

int ZIVint_write(ZIVwrite_func, ZIVunixio* s, int value, int) {
    if (xdr_form(s, s->native_int)) {
        const int32_t v = value;
        if (s->xdr_out.x_ops->x_putlong(&s->xdr_out, &v)) return 1;
        mark_write_failed(s);
        return 0;
    }
    return put_exact(s, &value, 4) ? 1 : 0;
}

int ZIVint_array_read(ZIVread_func, ZIVunixio* s, int** values, int, int64_t count) {
    return array_read(s, values, count, xdr_form(s, s->native_int));
}

int ZIVint_array_write(ZIVwrite_func, ZIVunixio* s, const int* values, int, int64_t count) {
    return array_write(s, values, count, xdr_form(s, s->native_int));
}

int ZIVint64_read(ZIVread_func, ZIVunixio* s, int64_t* value, int) {
    if (xdr_form(s, s->native_int64)) {
        int64_t v = 0;
        const int ok = xdr_one(s, xdr_int64_t, &v, true);
        *value = ok ? v : 0;
        return ok;
    }
    int64_t v;
    if (!get_exact(s, &v, 8)) {
        *value = 0;
        return 0;
    }
    *value = v;
    return 1;
}

int ZIVint64_write(ZIVwrite_func, ZIVunixio* s, int64_t value, int) {
    if (xdr_form(s, s->native_int64)) return xdr_one(s, xdr_int64_t, &value, false);
    return put_exact(s, &value, 8) ? 1 : 0;
}

int ZIVint64_array_read(ZIVread_func, ZIVunixio* s, int64_t** values, int, int64_t count) {
    return array_read(s, values, count, xdr_form(s, s->native_int64));
}

int ZIVint64_array_write(ZIVwrite_func, ZIVunixio* s, const int64_t* values, int, int64_t count) {
    return array_write(s, values, count, xdr_form(s, s->native_int64));
}

int ZIVshort_array_read(ZIVread_func, ZIVunixio* s, short** values, int, int64_t count) {
    const bool xdr = xdr_form(s, s->native_short);
    // Four bytes a short in XDR form; two and the padding of an odd count natively.
    const int64_t wire = xdr ? byte_size(count, 4) : byte_size(count, 2);
    if (wire < 0) {
        mark_failed(s);
        return 0;
    }
    if (!*values && ZIVunixio_remaining(s) < 0) {
        // Unknown length: storage grows with the bytes that arrive, then the four-byte XDR items
        // are narrowed in place (item i moves down from byte 4i to byte 2i).
        char* raw = read_new(s, wire, 0);
        if (!raw) return 0;
        if (xdr) {
            for (int64_t i = 0; i < count; ++i) {
                uint32_t item;
                std::memcpy(&item, raw + 4 * i, 4);
                const short v = static_cast<short>(static_cast<int32_t>(ntohl(item)));
                std::memcpy(raw + 2 * i, &v, 2);
            }
        }
        char skip[2];
        if (!xdr && count % 2 && !get_exact(s, skip, 2)) {
            std::free(raw);
            return 0;
        }
        *values = reinterpret_cast<short*>(raw);
        return 1;
    }
    short* dst = array_target(s, values, count, wire);
    if (!dst) return 0;
    bool ok = true;
    if (xdr) {
        for (int64_t i = 0; ok && i < count; ++i) ok = xdr_one(s, xdr_short, &dst[i], true);
    } else {
        ok = get_exact(s, dst, 2 * count);
        char skip[2];
        if (ok && count % 2) ok = get_exact(s, skip, 2);
    }
    if (!*values) {
        if (!ok) {
            std::free(dst);
            return 0;
        }
        *values = dst;
    }
    return ok ? 1 : 0;
}

int ZIVshort_array_write(ZIVwrite_func, ZIVunixio* s, const short* values, int, int64_t count) {
    if (count < 0 || (count > 0 && !values)) {
        mark_write_failed(s);
        return 0;
    }
    if (xdr_form(s, s->native_short)) {
        for (int64_t i = 0; i < count; ++i) {
            short v = values[i];
            if (!xdr_one(s, xdr_short, &v, false)) return 0;
        }
        return 1;
    }
    if (!put_exact(s, values, 2 * count)) return 0;
    static const char zeros[2] = {};
    return count % 2 && !put_exact(s, zeros, 2) ? 0 : 1;
}

int ZIVfloat_read(ZIVread_func, ZIVunixio* s, float** value, int) {
    float* dst = *value ? *value : static_cast<float*>(std::malloc(sizeof(float)));
    if (!dst) {
        mark_failed(s);
        return 0;
    }
    const int ok = xdr_form(s, s->native_float) ? xdr_one(s, xdr_float, dst, true)
                                                : (get_exact(s, dst, 4) ? 1 : 0);
    if (!*value) {
        if (!ok) {
            std::free(dst);
            return 0;
        }
        *value = dst;
    }
    return ok;
}

int ZIVfloat_write(ZIVwrite_func, ZIVunixio* s, const float* value, int) {
    float v = *value;
    if (xdr_form(s, s->native_float)) return xdr_one(s, xdr_float, &v, false);
    return put_exact(s, &v, 4) ? 1 : 0;
}

int ZIVfloat_array_read(ZIVread_func, ZIVunixio* s, float** values, int, int64_t count) {
    return array_read(s, values, count, xdr_form(s, s->native_float));
}

int ZIVfloat_array_write(ZIVwrite_func, ZIVunixio* s, const float* values, int, int64_t count) {
    return array_write(s, values, count, xdr_form(s, s->native_float));
}

int ZIVdouble_read(ZIVread_func, ZIVunixio* s, double** value, int) {
    double* dst = *value ? *value : static_cast<double*>(std::malloc(sizeof(double)));
    if (!dst) {
        mark_failed(s);
        return 0;
    }
    const int ok = xdr_form(s, s->native_double) ? xdr_one(s, xdr_double, dst, true)
                                                 : (get_exact(s, dst, 8) ? 1 : 0);
    if (!*value) {
        if (!ok) {
            std::free(dst);
            return 0;
        }
        *value = dst;
    }
    return ok;
}

int ZIVdouble_write(ZIVwrite_func, ZIVunixio* s, const double* value, int) {
    double v = *value;
    if (xdr_form(s, s->native_double)) return xdr_one(s, xdr_double, &v, false);
    return put_exact(s, &v, 8) ? 1 : 0;
}

int ZIVstring_read(ZIVread_func, ZIVunixio* s, char** value, int) {
    *value = nullptr;
    if (s->proto_version >= 8) {
        // The length is checked before storage grows: a damaged one reads as the empty string.
        char* got = nullptr;
        if (xdr_string(&s->xdr_in, &got, kZIVstringMax) && got) {
            *value = got;
            return 1;
        }
        std::free(got);
        mark_failed(s);
        if (!s->quiet) std::fprintf(stderr, "ZIVstring_read: received NULL string\n");
        *value = static_cast<char*>(std::calloc(1, 1));
        return 0;
    }
    int n = 0;
    if (!get_exact(s, &n, 4) || n < 0) {
        mark_failed(s);
        *value = static_cast<char*>(std::calloc(1, 1));
        return 0;
    }
    char* buf = read_new(s, n, 1);
    if (!buf) {
        if (possible(s, n) && !s->quiet)
            std::fprintf(stderr, "ZIVstring_read: malloc(%lld) failed.\n",
                         static_cast<long long>(n) + 1);
        *value = static_cast<char*>(std::calloc(1, 1));
        return 0;
    }
    buf[n] = '\0';
    *value = buf;
    return 1;
}

int ZIVstring_write(ZIVwrite_func, ZIVunixio* s, const char* value, int) {
    const char* text = value ? value : "";
    if (s->proto_version >= 8) {
        char* p = const_cast<char*>(text);  // encoding does not change the string
        if (xdr_string(&s->xdr_out, &p, kZIVstringMax)) return 1;
        mark_write_failed(s);
        return 0;
    }
    const size_t len = std::strlen(text);
    if (len > static_cast<size_t>(INT32_MAX)) {
        mark_write_failed(s);
        return 0;
    }
    const int n = static_cast<int>(len);
    return put_exact(s, &n, 4) && put_exact(s, text, n) ? 1 : 0;
}
