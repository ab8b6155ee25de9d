#include "src/io/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file/file.h"
#include "platform/os/temp_folder.h"
#include "src/io/command.h"

namespace kt_io {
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

// "<user temp root>/<prefix><pid in lower-case hex>"; empty when the user has no temporary
// folder (reported there): a shared folder is never used instead.
std::string temp_path(const char* prefix) {
    std::string root = kt::os::userTempRoot();
    if (root.empty()) return {};
    char pid[32];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
    return root + "/" + prefix + pid;
}

bool keep_temporary_files() {
    return std::getenv("KT_DEBUG") != nullptr;
}

void remove_temp(const std::string& name) {
    if (!name.empty() && !keep_temporary_files()) std::remove(name.c_str());
}

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string status_text(const char* what, int status, const std::string& command) {
    char head[96];
    std::snprintf(head, sizeof head, "%s (status %d): ", what, status);
    return head + command;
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

FILE* open_output(const std::string& path, const char* mode) {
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

FILE* open_converted_input(const char* command, Converter& c, std::string* why) {
    c.pending.clear();
    c.temp_name = temp_path(".x");
    if (!command || !*command) {
        set_why(why, "no converter command");
        return nullptr;
    }
    if (c.temp_name.empty()) {
        set_why(why, "there is no temporary folder for the converter");
        return nullptr;
    }
    // The converter writes the converted file to its standard output.
    const std::string line = std::string(command) + " > " + KTquote_arg(c.temp_name);
    const int status = KTsystem(line.c_str());
    if (status != 0) {
        // A converter that failed may have left half a file: reading it would give a silently
        // wrong result.
        set_why(why, status_text("the converter did not succeed", status, command));
        remove_temp(c.temp_name);
        return nullptr;
    }
    // Our own file in our own folder: no variables to expand in its name.
    FILE* fp = std::fopen(c.temp_name.c_str(), "rb");
    if (!fp) {
        set_why(why, std::string("the converter left no file to read (") + std::strerror(errno) +
                         "): " + command);
        remove_temp(c.temp_name);
    }
    return fp;
}

FILE* open_converter_output(const char* command, const char* mode, Converter& c, std::string* why) {
    c.pending.clear();
    c.temp_name = temp_path(".y");
    if (!command || !*command || !mode) {
        set_why(why, "no converter command");
        return nullptr;
    }
    if (c.temp_name.empty()) {
        set_why(why, "there is no temporary folder for the converter");
        return nullptr;
    }
    FILE* fp = std::fopen(c.temp_name.c_str(), mode);
    if (!fp) {
        set_why(why,
                "the temporary file " + c.temp_name + " cannot be made: " + std::strerror(errno));
        return nullptr;
    }
    // Without a file there is nothing for the close to feed to the converter.
    c.pending = std::string(command) + " < " + KTquote_arg(c.temp_name);
    return fp;
}

bool close_stream(FILE* fp, bool output, Converter* c, std::string* why) {
    bool ok = true;
    if (fp) {
        // Output that cannot be written, on the way or at the flush, is lost data.
        const bool write_failed = output && std::ferror(fp);
        errno = 0;
        const bool closed = std::fclose(fp) == 0;
        const int e = errno;
        if (output && (write_failed || !closed)) {
            ok = false;
            const char* text = e ? std::strerror(e) : "a write to it failed";
            set_why(why, c ? "the temporary file " + c->temp_name + " could not be written: " + text
                           : std::string(text));
        }
    }
    if (!c) return ok;
    if (ok && !c->pending.empty()) {
        const int status = KTsystem(c->pending.c_str());
        if (status != 0) {
            ok = false;
            set_why(why, status_text("the converter did not succeed", status, c->pending));
        }
    }
    c->pending.clear();
    remove_temp(c->temp_name);
    return ok;
}

}  // namespace kt_io
