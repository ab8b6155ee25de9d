#include "platform/file/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

bool expand_name(const char* name, std::string& out) {
    if (!name) return false;
    // Room for any path the system can open; a longer expansion is reported, never cut.
    std::vector<char> buf(std::strlen(name) + 65536);
    if (!FILEmap_variables(name, buf.data(), buf.size())) return false;
    out = buf.data();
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
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    FILE* fp = ::fdopen(fd, m.c_str());
    if (!fp) return fail(errno ? errno : ENOMEM);
    if (created_out) *created_out = created;
    return fp;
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
