#include "src/readers/kt_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "src/util/ut_time.h"

namespace {

// Empties the open folder dirFd (which it closes). Entries are examined without following
// links, so a link to a folder is removed as a link and nothing outside is touched.
void clearFolder(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) clearFolder(sub);
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

int KTclear_directory(const char* folder) {
    if (!folder || !*folder) return 0;
    if (std::strcmp(folder, ".") == 0 || std::strcmp(folder, "..") == 0) return 0;
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    clearFolder(fd);
    return 1;
}

int KTget_date_time_strings(std::string& date, std::string& time) {
    // An empty UtString has no buffer at all.
    auto text = [](const UtString& s) { return s.isEmpty() ? std::string() : s.buffer(); };
    UtTime now = UtTime::now();
    date = text(now.format(2));
    time = text(now.format(4));
    return 1;
}

const char* KTread_token(const char* pos, std::string& token) {
    token.clear();
    if (!pos) return pos;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\\'; };
    while (*pos && separator(*pos)) ++pos;
    if (*pos == '"') {
        const char* start = pos + 1;
        const char* close = std::strchr(start, '"');
        if (!close) {
            token.assign(start);
            return start + token.size();
        }
        token.assign(start, static_cast<size_t>(close - start));
        return close + 1;
    }
    const char* start = pos;
    while (*pos && !separator(*pos)) ++pos;
    token.assign(start, static_cast<size_t>(pos - start));
    return pos;
}
