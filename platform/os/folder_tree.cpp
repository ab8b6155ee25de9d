/*
 * Deletes the contents of a folder by walking it through open descriptors. The public functions
 * hand a descriptor to emptyAt, which removes files and links by name and calls itself for a
 * sub-folder before removing that too. A failed entry does not stop the walk: the first reason is
 * kept, the other entries are still tried, and the result is false.
 */
#include "platform/os/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/os/detail.h"

namespace kt::os {

namespace {

// Deeper trees than this are not made by the program; the limit keeps open descriptors bounded.
constexpr int kMaxDepth = 128;

void note(std::string* why, bool* ok, std::string text) {
    if (*ok && why) *why = std::move(text);
    *ok = false;
}

// Takes dirfd over: closedir closes it at the end, and the branch where fdopendir fails closes it
// by hand.
bool emptyAt(int dirfd, const std::string& shown, int depth, std::string* why,
             std::string_view keep) {
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        if (why) *why = "cannot read " + shown + ": " + detail::errnoText(errno);
        ::close(dirfd);
        return false;
    }
    bool ok = true;
    // The names are collected before anything is deleted, because readdir makes no promise about
    // entries that change while the folder is being read.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && (keep.empty() || name != keep))
            names.push_back(std::move(name));
    }
    for (const auto& name : names) {
        const std::string entry = shown + "/" + name;
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished in the meantime is already gone as wanted, so ENOENT is no
            // failure here or at the removals below.
            if (errno != ENOENT)
                note(why, &ok, "cannot examine " + entry + ": " + detail::errnoText(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The starting folder has depth 0 and each level holds one descriptor, so at most 129
            // are open at once (depths 0 to 128).
            if (depth >= kMaxDepth) {
                note(why, &ok, "folders nested too deeply in " + shown);
                continue;
            }
            const int sub =
                ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                note(why, &ok, "cannot open " + entry + ": " + detail::errnoText(errno));
                continue;
            }
            std::string inner;
            // keep is passed on empty, so an entry of that name deeper down is deleted. A
            // sub-folder that could not be emptied is left, and its reason moves up unchanged.
            if (!emptyAt(sub, entry, depth + 1, &inner, {})) {
                note(why, &ok, inner);
                continue;
            }
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                note(why, &ok, "cannot remove " + entry + ": " + detail::errnoText(errno));
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
            note(why, &ok, "cannot remove " + entry + ": " + detail::errnoText(errno));
        }
    }
    ::closedir(dir);
    return ok;
}

// The folder opened without following a link at its last part; -1 with *why set.
int openFolder(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    struct stat st {};
    // The lstat is needed because a link opened with O_DIRECTORY may fail with ENOTDIR instead of
    // ELOOP.
    if (err == ELOOP || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
        if (why) *why = path + " is a symbolic link, not a folder";
    } else if (why) {
        *why = "cannot open " + path + ": " + detail::errnoText(err);
    }
    // removeFolderTree reads errno to recognise a missing folder, and the lstat above may have
    // changed it.
    errno = err;
    return -1;
}

}  // namespace

bool emptyFolderAt(int dirfd, const std::string& shown, std::string* why, std::string_view keep) {
    return emptyAt(dirfd, shown, 0, why, keep);
}

bool emptyFolder(const std::string& path, std::string* why, std::string_view keep) {
    const int fd = openFolder(path, why);
    return fd >= 0 && emptyAt(fd, path, 0, why, keep);
}

bool removeFolderTree(const std::string& path, std::string* why) {
    const int fd = openFolder(path, why);
    if (fd < 0) return errno == ENOENT;
    if (!emptyAt(fd, path, 0, why, {})) return false;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
        if (why) *why = "cannot remove " + path + ": " + detail::errnoText(errno);
        return false;
    }
    return true;
}

}  // namespace kt::os
