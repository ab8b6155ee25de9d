/*
 * Gives archive and cache code a typed byte stream by handing each read and write to the ZIV
 * geometry stream, and opens the named files that carry such a stream. GFAFile::open takes a
 * descriptor set beforehand or opens the path, puts a plain or gzip stream on it and stamps the
 * record version; the typed calls then work on that stream. Output is buffered, so an error may
 * surface late: close() ends the stream first, then the descriptor, and keeps the first error
 * number for lost_errno().
 */
#include "src/gfa/gfa_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"

GFAunixio* GFAunixio_create(int fd) {
    GFAunixio* s = ZIVunixio_create(fd);
    if (s) s->proto_version = kGFAprotoCreated;
    return s;
}

GFAunixio* GFAgzio_create(int fd, const char* mode) {
    GFAunixio* s = ZIVunixio_create_gz(fd, mode);
    if (s) s->proto_version = kGFAprotoCreated;
    return s;
}

// The names do not line up: flushing maps to ZIVunixio_destroy and freeing to ZIVunixio_close. The
// stream lives on after this call, so its quiet flag is put back; it is raised meanwhile to leave
// the message to the perror below, which is skipped when the caller had asked for quiet.
int64_t GFAunixio_flush(GFAunixio* s) {
    const int quiet = s->quiet;
    s->quiet = 1;
    const int64_t r = ZIVunixio_destroy(s);
    s->quiet = quiet;
    if (r < 0 && !quiet) std::perror("GFAunixio_destroy - write()");
    return r;
}

int GFAunixio_destroy(GFAunixio* s) {
    return ZIVunixio_close(s);
}

// The typed wrappers from here on pass null and 0 for the geometry library's two extra arguments
// and return its result unchanged.
int GFAbytes_read(GFAunixio* s, void* dst, int64_t n) {
    return ZIVbytes_read(nullptr, s, dst, 0, n);
}
int GFAbytes_write(GFAunixio* s, const void* src, int64_t n) {
    return ZIVbytes_write(nullptr, s, src, 0, n);
}
int GFAint_read(GFAunixio* s, int32_t* value) {
    return ZIVint_read(nullptr, s, value, 0);
}
int GFAint_write(GFAunixio* s, int32_t value) {
    return ZIVint_write(nullptr, s, value, 0);
}
int GFAint_array_read(GFAunixio* s, int32_t** values, int64_t count) {
    return ZIVint_array_read(nullptr, s, values, 0, count);
}
int GFAint_array_write(GFAunixio* s, const int32_t* values, int64_t count) {
    return ZIVint_array_write(nullptr, s, values, 0, count);
}
int GFAint64_read(GFAunixio* s, int64_t* value) {
    return ZIVint64_read(nullptr, s, value, 0);
}
int GFAint64_write(GFAunixio* s, int64_t value) {
    return ZIVint64_write(nullptr, s, value, 0);
}
int GFAint64_array_read(GFAunixio* s, int64_t** values, int64_t count) {
    return ZIVint64_array_read(nullptr, s, values, 0, count);
}
int GFAint64_array_write(GFAunixio* s, const int64_t* values, int64_t count) {
    return ZIVint64_array_write(nullptr, s, values, 0, count);
}
int GFAfloat_read(GFAunixio* s, float** value) {
    return ZIVfloat_read(nullptr, s, value, 0);
}
int GFAfloat_write(GFAunixio* s, const float* value) {
    return ZIVfloat_write(nullptr, s, value, 0);
}
int GFAfloat_array_read(GFAunixio* s, float** values, int64_t count) {
    return ZIVfloat_array_read(nullptr, s, values, 0, count);
}
int GFAfloat_array_write(GFAunixio* s, const float* values, int64_t count) {
    return ZIVfloat_array_write(nullptr, s, values, 0, count);
}
int GFAstring_read(GFAunixio* s, char** value) {
    return ZIVstring_read(nullptr, s, value, 0);
}
int GFAstring_write(GFAunixio* s, const char* value) {
    return ZIVstring_write(nullptr, s, value, 0);
}

namespace {

// Opens the path as the mode asks without ever waiting on a pipe or device → the descriptor, or
// -1 with errno set (ENODEV for a name that is not a regular file, EISDIR for a folder).
int open_archive_file(const std::string& path, int mode) {
    if (mode == kGFAopenRead) {
        FILE* f = kt::file::open_input(path);
        if (!f) return -1;
        // The duplicate outlives fclose, which closes the descriptor inside f. The error number is
        // saved because fclose may overwrite the reason a failed duplication left.
        const int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
        const int saved = errno;
        std::fclose(f);
        errno = saved;
        return fd;
    }
    int flags = O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    // With O_EXCL a name that exists fails instead of being reused, so this mode skips both the
    // refusal check and the truncation below.
    flags |= mode == kGFAopenCreateNew ? O_EXCL | O_NOFOLLOW : 0;
    if (mode != kGFAopenCreateNew && !kt::file::output_refusal(path).empty()) {
        struct stat st;
        errno = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return -1;
    }
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat st;
    // The refusal check went by name, and the name may lead elsewhere by now; fstat asks about the
    // file really opened, before its contents are touched.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    // Truncated only once it is known to be a regular file.
    if (mode != kGFAopenCreateNew && ::ftruncate(fd, 0) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// The variable's presence turns the notices on, even when its value is empty.
GFAFile::GFAFile() : debug_(std::getenv("ZIV_GFA_DEBUG") != nullptr) {}

GFAFile::~GFAFile() {
    close();
    std::free(path_);
}

// The buffer holds three characters and the terminator. Just the first character of the variable
// counts: "9" and "95" both give "wb9", while "0" or an unset variable gives "wb6".
void GFAFile::compression_mode(int mode, char out[4]) {
    if (mode == kGFAopenRead) {
        std::strcpy(out, "rb");
        return;
    }
    const char* level = std::getenv("XP_GFA_COMPRESSION_LEVEL");
    const char digit = level && level[0] >= '1' && level[0] <= '9' ? level[0] : '6';
    out[0] = 'w';
    out[1] = 'b';
    out[2] = digit;
    out[3] = '\0';
}

int GFAFile::open(const char* path, int mode, int compressed) {
    if (fd_ == -1 && path) {
        fd_ = open_archive_file(path, mode);
        if (fd_ < 0) {
            const std::string why = kt::file::why_unopened(path, errno);
            ERRverror("GFAFile", ERR_ERROR, "Failed to open disk file \"%s\": %s", path,
                      why.c_str());
            return 0;
        }
    }
    if (fd_ == -1) {
        ERRverror("GFAFile", ERR_ERROR, "Failed to open disk file \"(null)\"");
        return 0;
    }
    // A caller may hand the file's own path() back in; comparing the pointers keeps that string
    // from being freed before it is copied.
    if (path != path_) {
        std::free(path_);
        path_ = path ? ::strdup(path) : nullptr;
    }
    if (debug_) ERRverror("GFAFile", ERR_NOTICE, "Opened GFA file \"%s\"", path_ ? path_ : "");
    if (stream_) {
        GFAunixio_destroy(stream_);
        stream_ = nullptr;
    }
    if (compressed) {
        char gzmode[4];
        compression_mode(mode, gzmode);
        stream_ = GFAgzio_create(fd_, gzmode);
    } else {
        stream_ = GFAunixio_create(fd_);
    }
    // A descriptor taken over through set_descriptor() is closed here too, so the caller must not
    // close it after a failure.
    if (!stream_) {
        ::close(fd_);
        fd_ = -1;
        return 0;
    }
    // Must be set before the first value moves, since the version decides how values are laid out.
    stream_->proto_version = kGFAprotoCurrent;
    return 1;
}

int GFAFile::close() {
    int ok = 1;
    lost_errno_ = 0;
    if (stream_) {
        if (GFAunixio_destroy(stream_) != 0) {
            ok = 0;
            lost_errno_ = errno;
        }
        stream_ = nullptr;
    }
    if (fd_ != -1) {
        // An interrupted close is neither counted as lost output nor retried: on Linux the
        // descriptor is already released and its number may be in use again.
        if (::close(fd_) != 0 && errno != EINTR) {
            if (ok) lost_errno_ = errno;
            ok = 0;
        }
        fd_ = -1;
    }
    return ok;
}

// Works after close() because the path is kept. The result is that of close(); a failed unlink
// does not show in it.
int GFAFile::remove() {
    const int ok = close();
    if (path_) ::unlink(path_);
    return ok;
}
