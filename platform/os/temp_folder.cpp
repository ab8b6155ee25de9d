#include "platform/os/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/os/detail.h"

namespace kt::os {

namespace {

constexpr const char* kTempFolderRoutine = "TempFolder";
// Deeper trees than this are not made by the program; the limit keeps open descriptors bounded.
constexpr int kMaxDepth = 128;

// Empties the folder open as dirfd, entry by entry, without following symbolic links: each
// sub-folder is opened with O_NOFOLLOW relative to its parent, so no path is resolved twice
// and a link swapped in between can lead nowhere. Takes ownership of dirfd.
bool emptyFolder(int dirfd, const std::string& shown, int depth, std::string* why) {
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        *why = "cannot read " + shown + ": " + detail::errnoText(errno);
        ::close(dirfd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            *why = "cannot examine " + shown + "/" + name + ": " + detail::errnoText(errno);
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxDepth) {
                *why = "folders nested too deeply in " + shown;
                ok = false;
                continue;
            }
            int sub =
                ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                *why = "cannot open " + shown + "/" + name + ": " + detail::errnoText(errno);
                ok = false;
                continue;
            }
            if (!emptyFolder(sub, shown + "/" + name, depth + 1, why)) {
                ok = false;
                continue;
            }
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) {
                *why = "cannot remove " + shown + "/" + name + ": " + detail::errnoText(errno);
                ok = false;
            }
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
            *why = "cannot remove " + shown + "/" + name + ": " + detail::errnoText(errno);
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

std::string cleanPrefix(std::string_view prefix) {
    std::string out;
    for (char c : prefix) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        if (plain) out += c;
    }
    if (out.size() > 64) out.resize(64);
    if (out.empty()) out = "instance";
    return out;
}

}  // namespace

std::string userTempRoot() {
    std::string why;
    std::string root = detail::userTempRootPath(&why);
    if (root.empty())
        ERRverror(kTempFolderRoutine, ERR_ERROR, "no temporary folder: %s", why.c_str());
    return root;
}

TempFolder::~TempFolder() {
    if (valid()) remove();
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        if (valid()) remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFolder TempFolder::create(std::string_view prefix) {
    TempFolder t;
    std::string root = userTempRoot();
    if (root.empty()) return t;
    std::string pattern = root + "/" + cleanPrefix(prefix) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        ERRverror(kTempFolderRoutine, ERR_ERROR, "cannot create a temporary folder in %s: %s",
                  root.c_str(), detail::errnoText(errno).c_str());
        return t;
    }
    t.path_ = std::move(pattern);
    return t;
}

bool TempFolder::remove() {
    if (!valid()) return true;
    std::string path = std::exchange(path_, {});
    std::string why;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        ERRverror(kTempFolderRoutine, ERR_ERROR, "cannot open temporary folder %s: %s",
                  path.c_str(), detail::errnoText(errno).c_str());
        return false;
    }
    bool ok = emptyFolder(fd, path, 0, &why);
    if (ok && ::rmdir(path.c_str()) != 0 && errno != ENOENT) {
        why = "cannot remove " + path + ": " + detail::errnoText(errno);
        ok = false;
    }
    if (!ok) ERRverror(kTempFolderRoutine, ERR_ERROR, "%s", why.c_str());
    return ok;
}

}  // namespace kt::os
