#include "platform/file/iostream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/regular_file.h"

struct IOstream {
    // The file written: until the first flush a new file beside the target, which that flush
    // puts in the target's place; from then on the target itself, added to.
    FILE* file = nullptr;
    kt::file::SafeOutput first;
    std::string path;   // the target, as named
    bool placed = false;
    long long whole = 0;  // once placed: the length that holds only whole flushes
    int error = 0;        // why the first failure failed
    // What is output, written to the file in blocks of kBlock and on every flush: a plain
    // buffer, filled by copies without the checks of a growing string.
    std::unique_ptr<char[]> pending;
    size_t used = 0;
    size_t room = 0;
    std::string held;
    bool has_held = false;
    bool failed = false;
};

namespace {

// Texts are gathered and written in large blocks: a journal writes one short line per change.
constexpr size_t kBlock = size_t{1} << 16;

// Once a write has failed nothing more is written: what the file holds stays a whole stretch of
// the output (see give_up), never one with a gap in it.
[[gnu::cold]] [[gnu::noinline]] void give_up(IOstream* s, int error) {
    if (s->failed) return;
    s->failed = true;
    s->error = error ? error : EIO;
    if (!s->placed) {
        // The file that was there is as it was; the new one is removed.
        s->first.abandon();
    } else {
        // Cut back to the last flush, which ended on a whole piece of output.
        ::ftruncate(::fileno(s->file), static_cast<off_t>(s->whole));
        std::fclose(s->file);
    }
    s->file = nullptr;
}

// A block goes to the file in one system call, past the C library's small buffer (which would
// cut it in two and copy a piece of it); what a printer wrote through IOstream_file is in that
// buffer and goes first. Out of line: it runs once a block, and an output's own code stays small.
[[gnu::noinline]] void write_pending(IOstream* s) {
    if (s->failed) {
        s->used = 0;
        return;
    }
    if (s->used == 0) return;
    if (std::fflush(s->file) != 0) {
        give_up(s, errno);
        s->used = 0;
        return;
    }
    const int fd = s->placed ? fileno(s->file) : s->first.descriptor();
    const char* at = s->pending.get();
    size_t left = s->used;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            give_up(s, n < 0 ? errno : EIO);
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    s->used = 0;
}

// Everything output so far into the file, and the file in its place: the first time, the new
// file (on the disc first) takes the old one's place, and the stream goes on adding to it.
bool write_and_place(IOstream* s) {
    write_pending(s);
    if (s->failed) return false;
    if (std::fflush(s->file) != 0) {
        give_up(s, errno);
        return false;
    }
    if (!s->placed) {
        int err = 0;
        s->file = nullptr;
        if (!s->first.commit(true, &err)) {
            // The new file is gone and the old one as it was.
            s->failed = true;
            s->error = err ? err : EIO;
            return false;
        }
        s->placed = true;
        FILE* added = kt::file::open_output(s->path, "a");
        if (!added) {
            // Whole as it is: nothing more is added.
            s->failed = true;
            s->error = errno ? errno : EIO;
            return false;
        }
        s->file = added;
    }
    struct stat st {};
    if (::fstat(::fileno(s->file), &st) == 0) s->whole = static_cast<long long>(st.st_size);
    return true;
}

// The streams open now. A program that ends without closing one (the C library flushes its own
// files at exit) still leaves in the file whatever was output.
std::vector<IOstream*>& open_streams() {
    static auto* streams = new std::vector<IOstream*>;  // never destroyed: used at exit
    return *streams;
}

void write_all_at_exit() {
    for (IOstream* s : open_streams()) write_and_place(s);
}

// Out of line: the room is made once, and every output passes here.
[[gnu::noinline]] void grow(IOstream* s, size_t n) {
    const size_t room = std::max(s->room * 2, s->used + n);
    std::unique_ptr<char[]> grown(new char[room]);
    if (s->used) std::memcpy(grown.get(), s->pending.get(), s->used);
    s->pending = std::move(grown);
    s->room = room;
}

// Room for n more bytes after what is output.
char* room_for(IOstream* s, size_t n) {
    if (s->room - s->used < n) grow(s, n);
    return s->pending.get() + s->used;
}

void put(IOstream* s, const char* text, size_t n) {
    if (n) std::memcpy(room_for(s, n), text, n);
    s->used += n;
    if (s->used >= kBlock) write_pending(s);
}

// The held-back line goes out ahead of the next output: rarely, out of line.
[[gnu::noinline]] void write_held(IOstream* s) {
    s->has_held = false;
    put(s, s->held.data(), s->held.size());
    s->held.clear();
}

void release_held(IOstream* s) {
    if (s->has_held) write_held(s);
}

}  // namespace

IOstream* IOstream_file_open(const char* path) {
    if (!path || !*path) return nullptr;
    auto* s = new IOstream;
    s->path = path;
    s->file = s->first.open(s->path, "w");
    if (!s->file) {
        const int e = errno;
        delete s;
        errno = e;
        return nullptr;
    }
    room_for(s, kBlock + 4096);
    static const bool at_exit = std::atexit(write_all_at_exit) == 0;
    (void)at_exit;
    open_streams().push_back(s);
    return s;
}

int IOstream_output(IOstream* s, ...) {
    if (!s) return 0;
    release_held(s);
    va_list ap;
    va_start(ap, s);
    for (const char* text = va_arg(ap, const char*); text; text = va_arg(ap, const char*))
        put(s, text, std::strlen(text));
    va_end(ap);
    return s->failed ? 0 : 1;
}

int IOstream_trigger_output(IOstream* s, const char* text) {
    if (!s) return 0;
    release_held(s);
    s->held = text ? text : "";
    s->has_held = true;
    return 1;
}

int IOstream_trigger_cancel(IOstream* s) {
    if (!s || !s->has_held) return 0;
    s->has_held = false;
    s->held.clear();
    return 1;
}

FILE* IOstream_file(IOstream* s) {
    if (!s) return nullptr;
    release_held(s);
    write_pending(s);
    return s->file;
}

int IOstream_flush(IOstream* s) {
    if (!s) return 0;
    return write_and_place(s) ? 1 : 0;
}

int IOstream_close(IOstream* s) {
    if (!s) return 0;
    write_and_place(s);
    auto& open = open_streams();
    open.erase(std::remove(open.begin(), open.end(), s), open.end());
    bool ok = !s->failed;
    if (s->file && std::fclose(s->file) != 0) ok = false;
    delete s;
    return ok ? 1 : 0;
}

int IOstream_failed(const IOstream* s) {
    return s && s->failed ? 1 : 0;
}

int IOstream_error(const IOstream* s) {
    return s && s->failed ? s->error : 0;
}

int IOstream_placed(const IOstream* s) {
    return s && s->placed ? 1 : 0;
}

int IOstream_write(IOstream* s, const char* text, size_t n) {
    if (!s) return 0;
    release_held(s);
    put(s, text, n);
    return s->failed ? 0 : 1;
}

char* IOstream_reserve(IOstream* s, size_t n) {
    if (!s) return nullptr;
    release_held(s);
    return room_for(s, n);
}

int IOstream_commit(IOstream* s, size_t n) {
    if (!s) return 0;
    s->used += std::min(n, s->room - s->used);
    if (s->used >= kBlock) write_pending(s);
    return s->failed ? 0 : 1;
}

int IOstream_pending(const IOstream* s) {
    return s && s->used != 0 ? 1 : 0;
}
