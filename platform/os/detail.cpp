/*
 * Turns callers' names into file-name tokens, prepares folders on disk and takes file locks with a
 * time limit. userLockFolder tries the runtime folder first and falls back to a folder below
 * userTempRootPath; both have ensurePrivateFolder create and check what they return. The folder
 * functions hand the reason for a failure back through why, while lockFileTimed reports through
 * its return value and errno.
 */
#include "platform/os/detail.h"

#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kt::os::detail {

std::string nameToken(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and c >> 4 would index
        // before the table.
        auto c = static_cast<unsigned char>(ch);
        bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (plain) {
            out += ch;
        } else {
            // The underscore starts an escape and so is escaped itself: "a.b" gives "a_2Eb" and
            // "a_b" gives "a_5Fb". Kept as it is, the name "a_2Eb" would collide with "a.b".
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ensurePrivateFolder(const std::string& path, std::string* why) {
    // EEXIST is no failure yet: the checks below decide whether what is already there will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create folder " + path + ": " + errnoText(errno);
        return false;
    }
    struct stat st {};
    // lstat examines a symbolic link itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0) {
        *why = "cannot examine folder " + path + ": " + errnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = path + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = path + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        *why = "cannot restrict access to " + path + ": " + errnoText(errno);
        return false;
    }
    return true;
}

bool makeFolders(const std::string& path, unsigned mode, std::string* why) {
    if (path.empty()) {
        *why = "empty folder name";
        return false;
    }
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash and yields ever longer prefixes: "/a/b"
        // gives "/a", then "/a/b" when find returns npos and ends the loop.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            *why = "cannot create folder " + part + ": " + errnoText(errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST above may have come from a plain file. Unlike lstat, stat follows links, so a link to
    // a folder is accepted here.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = path + " is not a folder";
        return false;
    }
    return true;
}

int lockFileTimed(int fd, int timeoutMs) {
    // flock has no time limit of its own; poll with a growing pause instead. A pause of at
    // most 20 ms keeps hand-over latency low and costs nothing noticeable during long waits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::chrono::microseconds pause(500);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -1;
        if (timeoutMs == 0) return 1;
        auto now = std::chrono::steady_clock::now();
        if (timeoutMs > 0 && now >= deadline) return 1;
        auto wait = pause;
        if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            // The last pause is cut to the time left, so that one more try comes at about the
            // deadline.
            if (left < wait) wait = left;
        }
        std::this_thread::sleep_for(wait);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

std::string userLockFolder(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/keltrova";
        // The reason is dropped because a failure here only leads to the fallback, which reports
        // its own.
        std::string ignored;
        if (ensurePrivateFolder(folder, &ignored)) return folder;
    }
    std::string root = userTempRootPath(why);
    if (root.empty()) return {};
    std::string folder = root + "/locks";
    if (!ensurePrivateFolder(folder, why)) return {};
    return folder;
}

std::string userTempRootPath(std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored. With "/tmp/" and user id 1000 the root is "/tmp/kltv-1000".
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string root = base + "/kltv-" + std::to_string(::geteuid());
    if (!ensurePrivateFolder(root, why)) return {};
    return root;
}

std::string errnoText(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return text ? text : "unknown error";
}

}  // namespace kt::os::detail
