#include "src/readers/kt_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
    // The date lines of files are read back by programs, not only by people: the month is
    // English whatever locale the user's session (or the window toolkit) has set.
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || local.tm_mon < 0 || local.tm_mon > 11) {
        date.clear();
        time.clear();
        return 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02d %s %04d", local.tm_mday, kMonths[local.tm_mon],
                  local.tm_year + 1900);
    date = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    time = text;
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
