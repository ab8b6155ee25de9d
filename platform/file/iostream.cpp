#include "platform/file/iostream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct IOstream {
    FILE* file = nullptr;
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

// A block goes to the file in one system call, past the C library's small buffer (which would
// cut it in two and copy a piece of it); what a printer wrote through IOstream_file is in that
// buffer and goes first. Out of line: it runs once a block, and an output's own code stays small.
[[gnu::noinline]] void write_pending(IOstream* s) {
    if (s->used == 0) return;
    if (std::fflush(s->file) != 0) s->failed = true;
    const int fd = fileno(s->file);
    const char* at = s->pending.get();
    size_t left = s->used;
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            s->failed = true;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    s->used = 0;
}

// The streams open now. A program that ends without closing one (the C library flushes its own
// files at exit) still leaves in the file whatever was output.
std::vector<IOstream*>& open_streams() {
    static auto* streams = new std::vector<IOstream*>;  // never destroyed: used at exit
    return *streams;
}

void write_all_at_exit() {
    for (IOstream* s : open_streams()) write_pending(s);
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
    FILE* f = std::fopen(path, "we");
    if (!f) return nullptr;
    auto* s = new IOstream;
    s->file = f;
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
    write_pending(s);
    if (std::fflush(s->file) != 0) s->failed = true;
    return s->failed ? 0 : 1;
}

int IOstream_close(IOstream* s) {
    if (!s) return 0;
    write_pending(s);
    auto& open = open_streams();
    open.erase(std::remove(open.begin(), open.end(), s), open.end());
    bool ok = !s->failed;
    if (std::fclose(s->file) != 0) ok = false;
    delete s;
    return ok ? 1 : 0;
}

int IOstream_failed(const IOstream* s) {
    return s && s->failed ? 1 : 0;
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
