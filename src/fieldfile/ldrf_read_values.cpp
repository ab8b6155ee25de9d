// Value readers of the field reader: binary runs with byte-order handling and node selection,
// ASCII scanning, file names of external sources.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/alloc.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/base/thread_pool.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "src/fieldfile/ldrf_read_internal.h"
#include "src/io/file_open.h"

namespace {

// Largest piece of one fread: big blocks go straight into their destination in pieces.
constexpr int64_t kPiece = 1000000000;
// Scratch for strided and selected reads.
constexpr int64_t kScratch = 1 << 20;

// A short read returns false with the bytes that did arrive already in dst, so the destination is
// partly written after a failure. Zero bytes succeed without touching the stream.
bool read_exact(FILE* f, void* dst, int64_t bytes) {
    char* p = static_cast<char*>(dst);
    while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min(bytes, kPiece));
        size_t got = std::fread(p, 1, n, f);
        if (got != n) return false;
        p += got;
        bytes -= static_cast<int64_t>(got);
    }
    return true;
}

// Reads as much as there is, up to `bytes`; the number obtained.
int64_t read_some(FILE* f, void* dst, int64_t bytes) {
    // The end of the file and a read error both end the loop and look alike to the caller, who
    // sees only a total below bytes.
    char* p = static_cast<char*>(dst);
    int64_t total = 0;
    while (total < bytes) {
        size_t n = static_cast<size_t>(std::min(bytes - total, kPiece));
        size_t got = std::fread(p + total, 1, n, f);
        total += static_cast<int64_t>(got);
        if (got != n) break;
    }
    return total;
}

bool mul_ok(int64_t a, int64_t b, int64_t* out) {
    return !__builtin_mul_overflow(a, b, out);
}

}  // namespace

namespace ldrf {

// -1 means the size cannot be told: a null stream, a failed fstat or something other than a
// regular file. Callers have to tell it apart from an empty file, which gives 0.
int64_t file_size(FILE* fp) {
    struct stat st;
    if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t bytes_left(FILE* fp) {
    const int64_t size = file_size(fp);
    if (size < 0) return -1;
    off_t pos = ftello(fp);
    if (pos < 0) return -1;
    // A stream may be positioned past the end of its file; that counts as nothing left, because a
    // negative result would read as unknown size.
    return std::max<int64_t>(0, size - pos);
}

bool input_is_file(FILE* fp) {
    struct stat st;
    const int fd = fp ? fileno(fp) : -1;
    // A stream without a descriptor, such as one over memory, is accepted as a file; only a null
    // stream is refused here.
    if (fd < 0) return fp != nullptr;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Portable data is big-endian, so it is reversed exactly on little-endian machines and the swap
// flag is ignored. For other data the flag alone decides. Single bytes have no order.
bool must_reverse(int size, int portable, int swap) {
    if (size <= 1) return false;
    if (portable) return std::endian::native == std::endian::little;
    return swap != 0;
}

// Values go through memcpy because data need not be aligned for its type. Widths other than 2, 4
// and 8 are left as they are.
void reverse_in_place(void* data, int64_t count, int size) {
    auto* p = static_cast<unsigned char*>(data);
    switch (size) {
        case 2:
            for (int64_t i = 0; i < count; ++i) {
                uint16_t v;
                std::memcpy(&v, p + 2 * i, 2);
                v = __builtin_bswap16(v);
                std::memcpy(p + 2 * i, &v, 2);
            }
            break;
        case 4:
            for (int64_t i = 0; i < count; ++i) {
                uint32_t v;
                std::memcpy(&v, p + 4 * i, 4);
                v = __builtin_bswap32(v);
                std::memcpy(p + 4 * i, &v, 4);
            }
            break;
        case 8:
            for (int64_t i = 0; i < count; ++i) {
                uint64_t v;
                std::memcpy(&v, p + 8 * i, 8);
                v = __builtin_bswap64(v);
                std::memcpy(p + 8 * i, &v, 8);
            }
            break;
        default:
            break;
    }
}

// The last value needs only its own size, not a whole pitch: index 9 at pitch 12 and size 4 needs
// 9 * 12 + 4 = 112 bytes from the base. Each step is checked for overflow, and an overflow or a
// negative index (an empty run) fails with need set to INT64_MAX.
bool run_fits(const BinRun& run, int64_t last_index, int64_t* need, int64_t* have) {
    int64_t n = 0;
    bool ok = last_index >= 0 && mul_ok(last_index, run.pitch, &n) &&
              !__builtin_add_overflow(n, static_cast<int64_t>(run.size), &n) &&
              !__builtin_add_overflow(n, run.base, &n);
    struct stat st;
    int64_t size = -1;
    if (run.f && fstat(fileno(run.f), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
    if (need) *need = ok ? n - run.base : INT64_MAX;
    if (have) *have = size < 0 ? -1 : std::max<int64_t>(0, size - run.base);
    // A stream whose size cannot be told (a pipe) is read and may come up short.
    return ok && (size < 0 || n <= size);
}

namespace {

// Large contiguous runs are read in stretches on the pool, each thread reading its own part of
// the file at its own place: the copy out of the page cache and the first touch of the field's
// fresh pages then run on every core. Where the stretches lie depends on the run alone.
constexpr int64_t kStretchBytes = int64_t{1} << 20;
// 8 MiB, that is 2097152 floats; smaller runs go through the stream.
constexpr int64_t kPooledFrom = 8 * kStretchBytes;

// The stream's descriptor when a run of `bytes` bytes is worth reading on the pool; -1 to read
// it through the stream.
int pooled_descriptor(const BinRun& run, int64_t bytes) {
    // The pooled reader loads each stretch as one block straight into the destination, which works
    // only when values lie back to back.
    if (bytes < kPooledFrom || run.pitch != run.size) return -1;
    return kt::file::stream_descriptor(run.f);
}

// Leaves the stream where a read through it of values [first, end) would have left it.
bool seek_after(const BinRun& run, int64_t end) {
    // Pooled reads take their offsets explicitly, so the stream has to be positioned separately
    // for callers that carry on from it.
    return fseeko(run.f, run.base + end * run.pitch, SEEK_SET) == 0;
}

bool read_run_pooled(const BinRun& run, int fd, int64_t first, int64_t count, void* dst) {
    // Counted in values, so a stretch never cuts one in half: 262144 for 4-byte values. The
    // maximum with 1 covers values larger than a stretch.
    const int64_t per = std::max<int64_t>(1, kStretchBytes / run.size);
    auto* out = static_cast<char*>(dst);
    const kt::ForResult r = kt::parallel_for(0, count, per, [&](int64_t i0, int64_t i1, int) {
        // Each stretch writes only its own part of the destination, so the threads need no lock.
        char* to = out + i0 * run.size;
        if (!kt::file::read_at(fd, run.base + (first + i0) * run.pitch, to, (i1 - i0) * run.size))
            return false;
        if (run.reverse) reverse_in_place(to, i1 - i0, run.size);
        return true;
    });
    return r == kt::ForResult::kDone && seek_after(run, first + count);
}

// Nodes [i0, i1) of interleaved components from `src` (the first of them at node i0) into the
// component arrays; the element width fixed, so that the compiler copies values, not bytes.
template <typename T>
void split_nodes(const char* src, int64_t i0, int64_t i1, int veclen, void* const* dsts) {
    // The cast requires src to be aligned for T; read_nodes_split passes the start of a new[]
    // buffer. Only the destinations are offset by i0, since src already begins at that node.
    const T* s = reinterpret_cast<const T*>(src);
    const int64_t n = i1 - i0;
    // Two components are split in a single pass over the source instead of one pass each.
    if (veclen == 2) {
        T* a = static_cast<T*>(dsts[0]) + i0;
        T* b = static_cast<T*>(dsts[1]) + i0;
        for (int64_t i = 0; i < n; ++i) {
            a[i] = s[2 * i];
            b[i] = s[2 * i + 1];
        }
        return;
    }
    for (int k = 0; k < veclen; ++k) {
        T* d = static_cast<T*>(dsts[k]) + i0;
        // With veclen 3, component 1 of the third node in the stretch is s[2 * 3 + 1] = s[7].
        for (int64_t i = 0; i < n; ++i) d[i] = s[i * veclen + k];
    }
}

void split_nodes(const char* src, int64_t i0, int64_t i1, int veclen, int size,
                 void* const* dsts) {
    // Unsigned integers of the same width move the bits unchanged, whatever the real type is. The
    // default takes every other size as 8 bytes, so callers must pass 1, 2, 4 or 8.
    switch (size) {
        case 1:
            return split_nodes<uint8_t>(src, i0, i1, veclen, dsts);
        case 2:
            return split_nodes<uint16_t>(src, i0, i1, veclen, dsts);
        case 4:
            return split_nodes<uint32_t>(src, i0, i1, veclen, dsts);
        default:
            return split_nodes<uint64_t>(src, i0, i1, veclen, dsts);
    }
}

}  // namespace

bool read_nodes_split(const BinRun& run, int64_t first, int64_t nodes, int veclen,
                      void* const* dsts) {
    // Each stretch is loaded as one contiguous block, so run.pitch has to equal run.size here. The
    // count of nodes is in nodes, while offsets into the run are in values, hence the factor
    // veclen below.
    if (nodes <= 0) return true;
    const int64_t node_bytes = int64_t{veclen} * run.size;
    // Whole nodes per stretch: three 4-byte components make 12 bytes, so 1048576 / 12 = 87381
    // nodes.
    const int64_t per = std::max<int64_t>(1, kStretchBytes / node_bytes);
    const int fd = pooled_descriptor(run, nodes * node_bytes);
    // Scratch of one stretch per worker, kept across its stretches and never cleared: every
    // byte used is read first.
    const int workers = fd < 0 ? 1 : kt::thread_count();
    // Indexed by worker number, so no two threads share a buffer; the buffers themselves are made
    // on first use.
    std::vector<std::unique_ptr<char[]>> scratch(static_cast<size_t>(workers));
    auto stretch = [&](int64_t i0, int64_t i1, int worker) {
        std::unique_ptr<char[]>& buf = scratch[static_cast<size_t>(worker)];
        // Sized for a full stretch, so it fits every later one of this worker. The nothrow form
        // turns a lack of memory into a failed read instead of an exception on a pool thread.
        if (!buf) buf.reset(new (std::nothrow) char[static_cast<size_t>(per * node_bytes)]);
        if (!buf) return false;
        const int64_t bytes = (i1 - i0) * node_bytes;
        const int64_t at = run.base + (first + i0) * veclen * run.pitch;
        if (fd >= 0 ? !kt::file::read_at(fd, at, buf.get(), bytes)
                    : fseeko(run.f, at, SEEK_SET) != 0 || !read_exact(run.f, buf.get(), bytes))
            return false;
        if (run.reverse) reverse_in_place(buf.get(), (i1 - i0) * veclen, run.size);
        split_nodes(buf.get(), i0, i1, veclen, run.size, dsts);
        return true;
    };
    if (fd < 0) {
        for (int64_t i0 = 0; i0 < nodes; i0 += per)
            if (!stretch(i0, std::min(nodes, i0 + per), 0)) return false;
        return true;
    }
    kt::ForOptions options;
    options.grain = per;
    // Keeps worker numbers within the scratch vector, which has exactly this many slots.
    options.max_workers = workers;
    return kt::parallel_for(0, nodes, options, stretch) == kt::ForResult::kDone &&
           seek_after(run, (first + nodes) * veclen);
}

// Values go packed into dst whatever their pitch in the file. After a success the stream stands
// right behind the last value read; with a wider pitch that is short of the next value, so callers
// that continue have to seek themselves.
bool read_run(const BinRun& run, int64_t first, int64_t count, void* dst) {
    if (count <= 0) return true;
    if (const int fd = pooled_descriptor(run, count * run.size); fd >= 0)
        return read_run_pooled(run, fd, first, count, dst);
    if (fseeko(run.f, run.base + first * run.pitch, SEEK_SET) != 0) return false;
    if (run.pitch == run.size) {
        if (!run.reverse) return read_exact(run.f, dst, count * run.size);
        // Byte order mended piece by piece while the piece is still in the cache.
        const int64_t per = std::max<int64_t>(1, (8 << 20) / run.size);
        auto* out = static_cast<char*>(dst);
        for (int64_t done = 0; done < count; done += per) {
            int64_t n = std::min(per, count - done);
            if (!read_exact(run.f, out + done * run.size, n * run.size)) return false;
            reverse_in_place(out + done * run.size, n, run.size);
        }
        return true;
    } else {
        std::vector<char> buf;
        // As many values as fit in one scratch window, and at least one even when a single pitch
        // is larger than the scratch.
        int64_t per = std::max<int64_t>(1, kScratch / run.pitch);
        auto* out = static_cast<char*>(dst);
        for (int64_t done = 0; done < count;) {
            int64_t n = std::min(per, count - done);
            // The window ends with its last value rather than a full pitch, because the file may
            // end there: 10 values of 4 bytes at pitch 12 take 9 * 12 + 4 = 112 bytes.
            int64_t bytes = (n - 1) * run.pitch + run.size;
            buf.resize(static_cast<size_t>(bytes));
            // The seek is needed for every window: the previous one stopped pitch - size bytes
            // before the next value.
            if (fseeko(run.f, run.base + (first + done) * run.pitch, SEEK_SET) != 0 ||
                !read_exact(run.f, buf.data(), bytes))
                return false;
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(out + (done + i) * run.size, buf.data() + i * run.pitch,
                            static_cast<size_t>(run.size));
            done += n;
        }
    }
    // Reached only by the strided branch; the contiguous paths have mended their byte order and
    // returned already.
    if (run.reverse) reverse_in_place(dst, count, run.size);
    return true;
}

// Fractional steps round to the nearest node, halves upward: first 0 and step 2.5 keep nodes 0, 3,
// 5 and 8. Doubles keep the product accurate for large k.
int64_t kept_at(const KTLDRFselection& sel, int a, int64_t k) {
    return sel.first[a] +
           static_cast<int64_t>(static_cast<double>(k) * static_cast<double>(sel.step[a]) + 0.5);
}

// Writes the kept nodes packed, x fastest, then y, then z. Byte order is already handled by
// read_run, so elem_size has to equal run.size. The caller must have checked that the full grid
// fits, since no index is tested here.
bool read_run_selected(const BinRun& run, const KTLDRFselection& sel, int per_node, void* dst,
                       int elem_size) {
    auto* out = static_cast<char*>(dst);
    const int64_t node_bytes = static_cast<int64_t>(per_node) * elem_size;
    // Kept nodes that are neighbours in the file let each row be read with a single call.
    const bool contiguous_x = sel.count[0] == 1 || sel.step[0] == 1.0f;
    std::vector<char> buf;
    for (int64_t kz = 0; kz < sel.count[2]; ++kz) {
        int64_t z = kept_at(sel, 2, kz);
        for (int64_t ky = 0; ky < sel.count[1]; ++ky) {
            int64_t y = kept_at(sel, 1, ky);
            // Index of the row's first node in the full grid: with dims 10 by 20, z = 1 and y = 2
            // give (1 * 20 + 2) * 10 = 220.
            int64_t row = (z * sel.dims[1] + y) * sel.dims[0];
            if (contiguous_x) {
                int64_t n = sel.count[0] * per_node;
                if (!read_run(run, (row + sel.first[0]) * per_node, n, out)) return false;
                out += n * elem_size;
                continue;
            }
            // Sparse rows: a window of the row at a time, the kept nodes picked out of it.
            int64_t last = kept_at(sel, 0, sel.count[0] - 1);
            int64_t win = std::max<int64_t>(1, kScratch / std::max<int64_t>(1, node_bytes));
            // An empty window, so that the first kept node of each row triggers a load.
            int64_t lo = -1, hi = -1;
            for (int64_t kx = 0; kx < sel.count[0]; ++kx) {
                int64_t x = kept_at(sel, 0, kx);
                if (x < lo || x >= hi) {
                    lo = x;
                    // Kept positions only grow, so the window starts at the node in hand and never
                    // goes back. It is cut at the last kept node, which avoids reading the unused
                    // tail of the row.
                    hi = std::min(last + 1, x + win);
                    buf.resize(static_cast<size_t>((hi - lo) * node_bytes));
                    if (!read_run(run, (row + lo) * per_node, (hi - lo) * per_node, buf.data()))
                        return false;
                }
                std::memcpy(out, buf.data() + (x - lo) * node_bytes,
                            static_cast<size_t>(node_bytes));
                out += node_bytes;
            }
        }
    }
    return true;
}

bool skip_lines(FILE* f, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (!skip_rest_of_line(f)) return false;
    return true;
}

bool skip_rest_of_line(FILE* f) {
    // A last line without a newline is consumed but still returns false, so false means that no
    // further line follows.
    for (int ch; (ch = std::fgetc(f)) != EOF;)
        if (ch == '\n') return true;
    return false;
}

bool skip_values(FILE* f, int64_t n) {
    // A suppressed conversion counts no assignment and returns 0 on success, so the test is for
    // EOF instead of 1.
    for (int64_t i = 0; i < n; ++i)
        if (std::fscanf(f, "%*s") == EOF) return false;
    return true;
}

bool read_ascii(FILE* f, int type, void* dst) {
    switch (type) {
        case DTYPE_BYTE:
        case DTYPE_CHAR:
        case DTYPE_SHORT:
        case DTYPE_INT: {
            long long v = 0;
            if (std::fscanf(f, "%lld", &v) != 1) return false;
            // Integers keep their low bits, as the format's readers always have (300 as a byte
            // is 44).
            if (dst) {
                // Going through unsigned types cuts the value down modulo the target width: 70000
                // as a short becomes 70000 - 65536 = 4464.
                auto u = static_cast<uint64_t>(v);
                if (type == DTYPE_SHORT) {
                    auto s = static_cast<int16_t>(static_cast<uint16_t>(u));
                    std::memcpy(dst, &s, 2);
                } else if (type == DTYPE_INT) {
                    auto s = static_cast<int32_t>(static_cast<uint32_t>(u));
                    std::memcpy(dst, &s, 4);
                } else {
                    auto b = static_cast<uint8_t>(u);
                    std::memcpy(dst, &b, 1);
                }
            }
            return true;
        }
        case DTYPE_FLOAT: {
            float v = 0;
            if (std::fscanf(f, "%e", &v) != 1) return false;
            // A null dst still consumes the number, which lets a caller step over a value while
            // checking that it parses.
            if (dst) std::memcpy(dst, &v, 4);
            return true;
        }
        case DTYPE_DOUBLE: {
            double v = 0;
            if (std::fscanf(f, "%le", &v) != 1) return false;
            if (dst) std::memcpy(dst, &v, 8);
            return true;
        }
        default:
            return false;
    }
}

// False covers both the end of the file and text that is no number; dst is not written in either
// case.
bool read_ascii_float(FILE* f, float* dst) {
    float v = 0;
    if (std::fscanf(f, "%e", &v) != 1) return false;
    if (dst) *dst = v;
    return true;
}

bool open_source(Source& src, bool has_file, const std::string& file, const char* path) {
    // Without a file of its own the source is the input's path, opened as a separate stream with
    // its own position. The name is set before anything can fail, because the error texts use it.
    src.name = has_file ? KTLDRFresolve_file_name(file, path) : std::string(path ? path : "");
    src.not_a_file = false;
    // Path variables are expanded as FILEfopen expands them; the open itself does not wait for
    // a writer, so a FIFO named as a source is refused instead of hanging the reader.
    std::string mapped;
    if (!kt_io::expand_name(src.name.c_str(), mapped)) return false;
    src.f = kt_io::open_input(mapped);
    if (!src.f) {
        // errno is read straight after the failed open, before another call can change it;
        // cannot_open turns the flag into its extra wording.
        src.not_a_file = errno == ENODEV || errno == EISDIR;
        return false;
    }
    src.own = true;
    return true;
}

// Uses the name and flag left by open_source, so it has to follow a failed call on the same
// Source. The format must take exactly one string.
std::string cannot_open(const char* format, const Source& src) {
    std::string text = fmt(format, src.name.c_str());
    if (src.not_a_file) text += ": not a regular file";
    return text;
}

bool alloc_values(ArrBlock<void>& block, int type, int64_t count, const char* message) {
    return kt::alloc_retry(message, [&] { return block.alloc(type, count); });
}

// Text beyond 1199 characters is cut off. The arguments pass through C varargs, so strings have to
// be given as c_str().
std::string fmt(const char* format, ...) {
    char buf[1200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// One call both publishes the progress and asks whether the user wants to stop, so a polling loop
// also moves the percentage.
bool stopped(int percent) {
    int stop = 0;
    OMstatus_check(percent, nullptr, &stop);
    return stop != 0;
}

}  // namespace ldrf

// 0 marks an unknown type; callers test for it before using the size in offsets or divisions.
int KTLDRFtype_size(int type) {
    switch (type) {
        case DTYPE_CHAR:
        case DTYPE_BYTE:
            return 1;
        case DTYPE_SHORT:
            return 2;
        case DTYPE_INT:
        case DTYPE_FLOAT:
            return 4;
        case DTYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

int KTLDRFread_stuff_all(FILE* fp, int type, void* dest, int64_t count, int portable, int swap,
                         KTLDRFerrors* report) {
    int size = KTLDRFtype_size(type);
    if (size == 0) {
        if (portable) {
            ERRerror("rf_read_field2", 0, ERR_ERROR, "KTLDRFread_stuff_all: unknown dtype");
            if (report) report->add(100033);
        } else {
            ERRerror("rf_read_field", 0, ERR_ERROR, "can't swap bytes");
        }
        return 0;
    }
    // Only a warning: single bytes need no swapping and the read goes on.
    if (!portable && swap && size == 1)
        ERRerror("rf_read_field", 0, ERR_WARNING, "can't swap bytes");
    int64_t bytes = 0;
    // A negative count or a byte total beyond 64 bits returns 0 without adding to the report.
    if (count < 0 || !mul_ok(count, size, &bytes)) return 0;
    // read_some is used instead of read_exact because a shortfall is reported with the number of
    // bytes obtained.
    int64_t got = read_some(fp, dest, bytes);
    if (got != bytes) {
        if (report && !portable) {
            report->requested = bytes;
            report->obtained = got;
            report->add(100019);
        }
        return 0;
    }
    if (ldrf::must_reverse(size, portable, swap)) ldrf::reverse_in_place(dest, count, size);
    return 1;
}

bool KTLDRFmake_selection(const KTLDRFheader& hdr, KTLDRFselection& sel) {
    sel = KTLDRFselection{};
    // Axes past ndim keep the values of a default KTLDRFselection, and the loops in
    // read_run_selected run over those as well.
    int nd = std::clamp(hdr.ndim, 0, 3);
    for (int a = 0; a < 3; ++a) {
        if (a >= nd) continue;
        int64_t d = hdr.given_dims[a];
        int64_t m = hdr.c_min[a];
        int64_t n = hdr.out_dims[a];
        // With one node kept the step has no effect, so the header's value is replaced by 1 and
        // cannot fail the test below.
        float t = n > 1 ? hdr.samp_step[a] : 1.0f;
        // Written as !(t >= 1.0f) so that a NaN step is refused too; a plain t < 1.0f would let it
        // through.
        if (d < 1 || n < 1 || m < 0 || !(t >= 1.0f) || !std::isfinite(t)) return false;
        sel.first[a] = m;
        sel.step[a] = t;
        sel.count[a] = n;
        sel.dims[a] = d;
        // Steps of at least 1 make the positions ascend, so testing the last one covers them all.
        // With 10 nodes, first 2 and step 2.5, three kept nodes end at 7 and pass, while four
        // would end at 10 and are refused.
        int64_t last = ldrf::kept_at(sel, a, n - 1);
        if (last >= d || last < m) return false;
    }
    int64_t p = 0;
    // read_run_selected multiplies these dimensions without checks, so a grid whose node count
    // exceeds 64 bits is refused here.
    return mul_ok(sel.dims[0], sel.dims[1], &p) && mul_ok(p, sel.dims[2], &p);
}

// Mode 0 reads count values whole, mode 2 the selected entries of every axis list, modes -1 to -3
// those of a single axis, and any other mode a selected grid. A count of 1 is read whole in every
// mode.
int KTLDRFread_stuff2(FILE* fp, int type, void* dest, int64_t count, int portable, int swap,
                      int mode, const KTLDRFselection& sel, int ndim, int per_node) {
    int size = KTLDRFtype_size(type);
    if (size == 0) {
        ERRerror("rf_read_field2", 0, ERR_ERROR, "read_stuff2: unknown dtype");
        return 0;
    }
    if (!portable && swap && size == 1)
        ERRerror("rf_read_field", 0, ERR_WARNING, "can't swap bytes");
    off_t pos = ftello(fp);
    if (pos < 0) return 0;
    ldrf::BinRun run{fp, static_cast<int64_t>(pos), size, size,
                     ldrf::must_reverse(size, portable, swap)};
    auto* out = static_cast<char*>(dest);
    // Moves both out and run.base behind the axis it has read, so consecutive calls handle
    // consecutive lists and pack their results together.
    auto read_axis = [&](int a) -> bool {
        // One axis list read whole; only its selected entries kept.
        for (int64_t k = 0; k < sel.count[a]; ++k)
            if (!ldrf::read_run(run, ldrf::kept_at(sel, a, k), 1, out + k * size)) return false;
        out += sel.count[a] * size;
        run.base += sel.dims[a] * size;
        return fseeko(fp, run.base, SEEK_SET) == 0;
    };
    if (count == 1 || mode == 0) {
        if (!ldrf::read_run(run, 0, count, dest)) return 0;
        return 1;
    }
    if (mode == 2) {
        for (int a = 0; a < std::clamp(ndim, 0, 3); ++a)
            if (!read_axis(a)) return 0;
        return 1;
    }
    if (mode < 0) {
        // Mode -1 is axis 0 and mode -3 is axis 2; anything below fails the range test.
        int a = -mode - 1;
        return a >= 0 && a < 3 && read_axis(a) ? 1 : 0;
    }
    // A count equal to the number of kept nodes means one value per node; otherwise per_node
    // interleaved values are taken for each, at least one.
    int k = count == sel.kept_nodes() ? 1 : std::max(1, per_node);
    if (!ldrf::read_run_selected(run, sel, k, dest, size)) return 0;
    // The stream continues after the full grid.
    return fseeko(fp, run.base + sel.file_nodes() * k * size, SEEK_SET) == 0 ? 1 : 0;
}

std::string KTLDRFresolve_file_name(const std::string& name, const char* path) {
    // Absolute names and names holding a path variable stay as written; joining a directory in
    // front would spoil both.
    if (FILEis_path_absolute(name.c_str()) || name.find("$XP_PATH<") != std::string::npos)
        return name;
    // Relative names are taken from the directory of the file at path, not the working directory.
    // Without a path or directory the name is returned unchanged.
    const char* dir = path ? FILEget_dir_name(path) : nullptr;
    if (!dir) return name;
    return FILEconcat_dir_and_file(dir, name.c_str());
}
