#include "platform/file/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/file/file.h"

namespace kt::file {
namespace {

constexpr const char* kFolder = "it is a folder, not a file";
constexpr const char* kNotRegular = "it is not a regular file (a device, pipe or socket)";

// The errno that tells what kind of thing stood in the way.
int kind_errno(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
}

// Closes the descriptor and leaves errno as it was.
void close_keeping_errno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
}

// The descriptor waits again on reads and writes: the non-blocking open was only for the open.
void block_again(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The fopen mode without its "t", which the system's fdopen does not take.
std::string fdopen_mode(const char* mode) {
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    return m;
}

// The file a name leads to: symbolic links followed to the end, also when the last one leads to
// a file still to be made, so that the new content goes where the link points and the link
// stays a link.
std::string resolve_links(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return p;
        const std::string link(buf.data(), static_cast<size_t>(n));
        const size_t slash = p.rfind('/');
        p = link[0] == '/' || slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
    }
    return p;
}

// A new file beside the target, made exclusively ("." + the target's name + a number of this
// process + ".part"), so that the rename that puts it in place stays on one file system.
int make_beside(const std::string& target, int flags, mode_t mode, std::string* name) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200) base = "keltrova";  // room for the rest within a name's limit
    for (int tries = 0; tries < 1000; ++tries) {
        char tail[64];
        std::snprintf(tail, sizeof tail, ".%x-%x.part", static_cast<unsigned>(::getpid()),
                      counter.fetch_add(1));
        *name = folder + "." + base + tail;
        const int fd = ::open(name->c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Copies every byte of one descriptor into another, from the start → false with errno set.
bool copy_all(int from, int to) {
    std::vector<char> buf(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                return false;
            }
            done += w;
        }
        at += n;
    }
}

}  // namespace

// The descriptor under a SafeOutput's stream and the first error of a write through it.
struct StreamCookie {
    int fd = -1;
    int error = 0;
};

namespace {

ssize_t cookie_read(void* cookie, char* buf, size_t n) {
    auto* c = static_cast<StreamCookie*>(cookie);
    for (;;) {
        const ssize_t got = ::read(c->fd, buf, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Bytes written, fewer (0 at once) after a failure, whose reason is kept.
ssize_t cookie_write(void* cookie, const char* buf, size_t n) {
    auto* c = static_cast<StreamCookie*>(cookie);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(c->fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (c->error == 0) c->error = w < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

int cookie_seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<StreamCookie*>(cookie);
    const off64_t at = ::lseek64(c->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int cookie_close(void* cookie) {
    auto* c = static_cast<StreamCookie*>(cookie);
    const int r = ::close(c->fd);
    if (r != 0 && c->error == 0) c->error = errno;
    c->fd = -1;
    return r;
}

// A descriptor of its own for the file under a stream of open_output, which is closed.
int take_descriptor(FILE* fp) {
    const int fd = ::fcntl(::fileno(fp), F_DUPFD_CLOEXEC, 0);
    const int e = errno;
    std::fclose(fp);
    errno = e;
    return fd;
}

}  // namespace

bool expand_name(const char* name, std::string& out) {
    if (!name) return false;
    // Room for any path the system can open; a longer expansion is reported, never cut. The
    // room is not cleared: the expansion is written with its terminator, and the start-up reads
    // every definition file through here.
    const size_t room = std::strlen(name) + 65536;
    const std::unique_ptr<char[]> buf(new char[room]);
    if (!FILEmap_variables(name, buf.get(), room)) return false;
    out = buf.get();
    return true;
}

FILE* open_input(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = kind_errno(st);
        return nullptr;
    }
    block_again(fd);
    FILE* fp = ::fdopen(fd, "rb");
    if (!fp) close_keeping_errno(fd);
    return fp;
}

namespace {

// A bound in the unit a reader thinks in ("512 MiB", "64 KiB", "100 bytes").
std::string bound_text(unsigned long long bytes) {
    if (bytes >= (1ULL << 30) && bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1ULL << 20) && bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1ULL << 10) && bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

int stream_descriptor(FILE* f) {
    return f ? fileno(f) : -1;
}

bool read_at(int fd, long long offset, void* dst, long long bytes) {
    auto* p = static_cast<char*>(dst);
    while (bytes > 0) {
        // One call moves at most about 2 GiB on Linux: larger reads go in pieces.
        const size_t piece = static_cast<size_t>(std::min<long long>(bytes, 1LL << 30));
        const ssize_t got = pread(fd, p, piece, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = 0;
            return false;
        }
        p += got;
        offset += got;
        bytes -= got;
    }
    return true;
}

bool read_whole(const std::string& path, unsigned long long max_bytes, std::string& text,
                std::string* why) {
    text.clear();
    std::string reason;
    FILE* fp = open_input(path);
    if (!fp) {
        reason = why_unopened(path, errno);
    } else {
        const std::string too_large = "it is larger than " + bound_text(max_bytes);
        struct stat st {};
        // The size is asked first, so that a file far too large is not read at all; the bound
        // still holds while reading, for a file that grows meanwhile.
        if (::fstat(::fileno(fp), &st) == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) {
            reason = too_large;
        } else {
            if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
            std::vector<char> buf(1 << 16);
            errno = 0;
            for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), fp)) > 0;) {
                if (text.size() + n > max_bytes) {
                    reason = too_large;
                    break;
                }
                text.append(buf.data(), n);
            }
            if (reason.empty() && std::ferror(fp))
                reason = std::string("it cannot be read: ") + std::strerror(errno ? errno : EIO);
        }
        std::fclose(fp);
    }
    if (reason.empty()) return true;
    text.clear();
    text.shrink_to_fit();
    if (why) *why = reason;
    return false;
}

FILE* open_output(const std::string& path, const char* mode, bool* created_out) {
    if (created_out) *created_out = false;
    if (!mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool append = mode[0] == 'a';
    const bool existing_only = mode[0] == 'r';
    if (!append && !existing_only && mode[0] != 'w') {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = kind_errno(st);
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update || existing_only ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
    if (append) flags |= O_APPEND;

    // A new name is made exclusively, so that a failure later on knows the file is its own to
    // remove, and never removes one that was there.
    bool created = false;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT && !existing_only) {
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            // Made meanwhile, or a link to a file still to be made: opened as it is now.
            fd = ::open(path.c_str(), flags | O_CREAT, 0666);
        }
    }
    if (fd < 0) {
        // A pipe without a reader or a socket, put there after the look above.
        if (errno == ENXIO) errno = ENODEV;
        return nullptr;
    }
    auto fail = [&](int e) -> FILE* {
        ::close(fd);
        if (created) ::unlink(path.c_str());
        errno = e;
        return nullptr;
    };
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(kind_errno(st));
    if (!append && !existing_only && ::ftruncate(fd, 0) != 0) return fail(errno);
    block_again(fd);
    FILE* fp = ::fdopen(fd, fdopen_mode(mode).c_str());
    if (!fp) return fail(errno ? errno : ENOMEM);
    if (created_out) *created_out = created;
    return fp;
}

// ---- outputs that replace their file whole ----

SafeOutput::SafeOutput(SafeOutput&& other) noexcept
    : fp_(std::exchange(other.fp_, nullptr)),
      cookie_(std::exchange(other.cookie_, nullptr)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      created_(other.created_),
      keep_length_(other.keep_length_) {
    other.forget();
}

SafeOutput& SafeOutput::operator=(SafeOutput&& other) noexcept {
    if (this != &other) {
        abandon();
        fp_ = std::exchange(other.fp_, nullptr);
        cookie_ = std::exchange(other.cookie_, nullptr);
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        created_ = other.created_;
        keep_length_ = other.keep_length_;
        other.forget();
    }
    return *this;
}

FILE* SafeOutput::adopt(int fd, const char* mode) {
    cookie_ = new StreamCookie{fd, 0};
    FILE* fp = ::fopencookie(cookie_, fdopen_mode(mode).c_str(),
                             {cookie_read, cookie_write, cookie_seek, cookie_close});
    if (!fp) {
        ::close(fd);
        delete cookie_;
        cookie_ = nullptr;
        errno = ENOMEM;
    }
    return fp;
}

void SafeOutput::forget() {
    fp_ = nullptr;
    delete cookie_;
    cookie_ = nullptr;
    target_.clear();
    temp_.clear();
    created_ = false;
    keep_length_ = -1;
}

FILE* SafeOutput::open(const std::string& path, const char* mode) {
    abandon();
    if (!mode || (mode[0] != 'w' && mode[0] != 'a' && mode[0] != 'r')) {
        errno = EINVAL;
        return nullptr;
    }
    if (mode[0] == 'a') {
        // Added to where it is: cut back to what it was when the addition fails.
        FILE* plain = open_output(path, mode, &created_);
        if (!plain) return nullptr;
        struct stat st {};
        keep_length_ = ::fstat(::fileno(plain), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
        target_ = path;
        const int fd = take_descriptor(plain);
        FILE* fp = fd < 0 ? nullptr : adopt(fd, mode);
        if (!fp) {
            const int e = errno;
            restore_in_place();
            forget();
            errno = e;
            return nullptr;
        }
        fp_ = fp;
        return fp;
    }
    const bool existing_only = mode[0] == 'r';
    const bool update = existing_only || std::strchr(mode, '+') != nullptr;
    const std::string target = resolve_links(path);

    // What is there is looked at before it is opened: a device is never opened at all.
    struct stat st {};
    bool exists = false;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = kind_errno(st);
            return nullptr;
        }
        exists = true;
    } else if (errno != ENOENT || existing_only) {
        return nullptr;
    }
    // A file that is there must be one this process may write, as when written in place.
    int old_fd = -1;
    if (exists) {
        old_fd = ::open(target.c_str(), (existing_only ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
        if (old_fd < 0) {
            if (errno == ENXIO) errno = ENODEV;
            return nullptr;
        }
        if (::fstat(old_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int e = S_ISREG(st.st_mode) ? errno : kind_errno(st);
            ::close(old_fd);
            errno = e;
            return nullptr;
        }
    }
    std::string temp;
    const int fd = make_beside(target, update ? O_RDWR : O_WRONLY, exists ? 0600 : 0666, &temp);
    if (fd < 0) {
        const int e = errno;
        if (old_fd >= 0) ::close(old_fd);
        if (exists && (e == EACCES || e == EPERM || e == EROFS)) {
            // The folder takes no new file, but the file itself may be written: in place, where
            // a failure cannot be undone.
            FILE* plain = open_output(target, mode, nullptr);
            const int in_place = plain ? take_descriptor(plain) : -1;
            FILE* fp = in_place < 0 ? nullptr : adopt(in_place, mode);
            if (fp) {
                fp_ = fp;
                target_ = target;
            }
            return fp;
        }
        errno = e;
        return nullptr;
    }
    auto fail = [&](int e) -> FILE* {
        if (old_fd >= 0) ::close(old_fd);
        ::close(fd);
        ::unlink(temp.c_str());
        errno = e;
        return nullptr;
    };
    if (exists) {
        // The owner first: a change of owner clears the set-id bits that the mode then sets.
        // Another's owner is kept where this process may keep it, else at least the group; a
        // user who may not becomes the owner of the new content, as with any program that saves.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
        if (existing_only && (!copy_all(old_fd, fd) || ::lseek(fd, 0, SEEK_SET) != 0))
            return fail(errno ? errno : EIO);
        ::close(old_fd);
        old_fd = -1;
    }
    FILE* fp = adopt(fd, mode);
    if (!fp) {
        ::unlink(temp.c_str());
        return nullptr;
    }
    fp_ = fp;
    target_ = target;
    temp_ = std::move(temp);
    return fp;
}

int SafeOutput::descriptor() const {
    return fp_ && cookie_ ? cookie_->fd : -1;
}

bool SafeOutput::restore_in_place() {
    if (created_) return ::unlink(target_.c_str()) == 0;
    if (keep_length_ < 0) return false;  // written in place: nothing to go back to
    return ::truncate(target_.c_str(), static_cast<off_t>(keep_length_)) == 0;
}

bool SafeOutput::commit(bool write_ok, int* err) {
    int e = 0;
    if (!fp_) {
        if (err) *err = EBADF;
        return false;
    }
    FILE* fp = std::exchange(fp_, nullptr);
    bool ok = write_ok && !std::ferror(fp);
    if (ok) {
        errno = 0;
        // On the disc before it takes the old file's place: a crash then leaves one or the other.
        if (std::fflush(fp) != 0 || ::fsync(cookie_->fd) != 0) {
            ok = false;
            e = cookie_->error ? cookie_->error : errno ? errno : EIO;
        }
    }
    // What the buffer still holds goes out with the close, also after a failure: only then is
    // a file written in place cut back.
    errno = 0;
    if (std::fclose(fp) != 0 && ok) {
        ok = false;
        e = errno ? errno : EIO;
    }
    // The first write that failed says best what happened.
    if (!ok && cookie_->error != 0) e = cookie_->error;
    if (!ok && temp_.empty()) restore_in_place();
    if (ok && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok && !temp_.empty()) ::unlink(temp_.c_str());
    forget();
    if (err) *err = e;
    return ok;
}

void SafeOutput::abandon() {
    if (!fp_) {
        forget();
        return;
    }
    const int saved = errno;
    FILE* fp = std::exchange(fp_, nullptr);
    std::fclose(fp);
    if (temp_.empty()) restore_in_place();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    forget();
    errno = saved;
}

std::string why_unopened(const std::string& path, int open_errno) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kFolder;
        if (!S_ISREG(st.st_mode)) return kNotRegular;
    }
    if (open_errno == EISDIR) return kFolder;
    if (open_errno == ENODEV) return kNotRegular;
    return std::strerror(open_errno ? open_errno : ENOENT);
}

std::string output_refusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return S_ISDIR(st.st_mode) ? kFolder : kNotRegular;
}

}  // namespace kt::file
