/*
 * Expands `$` variables and backslashes in file names and looks names up along folder lists.
 * map_variables does the expansion into a std::string of any length: FILEmap_variables copies that
 * into the caller's buffer, FILEfopen opens it, and candidates joins it to each folder of a list
 * for FILEpath_fopen and FILEfind to try in order. The calls that test a path or take it apart
 * work on the text as given, with no expansion. The one state kept between calls is the ring
 * inside keep.
 */
#include "platform/file/file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/paths.h"

namespace {

constexpr const char* kMapRoutine = "FILEmap_variables";

// Platform-owned result texts: a ring per thread, so that a result survives a few later calls.
const char* keep(std::string text) {
    // Both variables are per thread, so a call in one thread never overwrites a text handed out in
    // another.
    thread_local std::array<std::string, 8> ring;
    thread_local size_t next = 0;
    std::string& slot = ring[next];
    next = (next + 1) % ring.size();
    slot = std::move(text);
    // Taken from the slot after the move: a short text can sit inside the string object itself, so
    // a pointer from before the move would not follow it.
    return slot.c_str();
}

// Plain ranges instead of isalnum, so that the locale plays no part and a negative char (a byte
// above 127) is simply not a name character.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    // Trailing slashes go, so that "$TEMP/x" gets one slash: "/var/tmp//" becomes "/var/tmp". The
    // size test keeps a lone "/".
    std::string dir = (t && *t) ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool home_folder(std::string& out) {
    // $HOME wins even when it is set to an empty text; the password data is asked only when it is
    // unset.
    if (const char* h = std::getenv("HOME")) {
        out = h;
        return true;
    }
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        out = pw->pw_dir;
        return true;
    }
    return false;
}

// Expands the variables of `in` into `out`; reports and returns false on a bad name.
bool map_variables(const char* in, std::string& out) {
    // After a false return `out` may hold the part expanded so far, so callers must not use it.
    out.clear();
    if (!in) {
        ERRerror(kMapRoutine, 0, ERR_ERROR, "no path given");
        return false;
    }
    // One pass over the input. Values are appended to `out` and never scanned again, so a "$"
    // inside a value starts no further expansion.
    for (const char* p = in; *p;) {
        if (*p == '\\') {
            out += '/';
            ++p;
            continue;
        }
        // Reading p[1] is within the text even at the last character, where it is the terminating
        // zero; a trailing "$" is therefore copied.
        if (*p != '$' || !is_name_char(p[1])) {
            out += *p++;
            continue;
        }
        const char* start = p + 1;
        const char* end = start;
        while (is_name_char(*end)) ++end;
        std::string name(start, end);
        // Only with a "<" right after it is this the platform path; a bare "$XP_PATH" is looked up
        // in the environment like other names. In "$XP_PATH<12>/bin", d stops at ">" and p goes on
        // at "/bin".
        if (name == "XP_PATH" && *end == '<') {
            const char* digits = end + 1;
            const char* d = digits;
            while (*d >= '0' && *d <= '9') ++d;
            std::string element;
            // At most four digits: no list is that long, and it keeps the number in range.
            bool ok = d > digits && d - digits <= 4 && *d == '>' &&
                      kt_file_detail::platform_path_element(std::atoi(digits), element);
            if (!ok) {
                std::string var(p, *d == '>' ? d + 1 : d);
                ERRerror(kMapRoutine, 2, ERR_ERROR, "bad path variable \"%s\" in \"%s\"",
                         var.c_str(), in);
                return false;
            }
            out += element;
            p = d + 1;
            continue;
        }
        if (name == "TEMP") {
            out += temp_folder();
        } else if (name == "HOME") {
            std::string home;
            if (!home_folder(home)) {
                ERRerror(kMapRoutine, 1, ERR_ERROR, "no home folder for \"$HOME\" in \"%s\"", in);
                return false;
            }
            out += home;
        } else if (const char* value = std::getenv(name.c_str())) {
            out += value;
        } else {
            ERRerror(kMapRoutine, 2, ERR_ERROR, "unknown variable \"$%s\" in \"%s\"", name.c_str(),
                     in);
            return false;
        }
        p = end;
    }
    return true;
}

bool test_access(const std::string& path, int mode) {
    struct stat st;
    // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
    // missing.
    if (stat(path.c_str(), &st) != 0) return false;
    bool dir = S_ISDIR(st.st_mode);
    switch (mode) {
        case 1:
            return !dir && access(path.c_str(), R_OK) == 0;
        case 8:
            return dir;
        case 0x124:
            return access(path.c_str(), R_OK) == 0;
        default:
            return true;
    }
}

// Access test of FILEfind: 4 executable file, 1 readable file, anything else exists.
bool find_access(const std::string& path, int access_mode) {
    if (access_mode == 4) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    }
    // Other values become mode 2, so the folder tests of test_access (8 and 0x124) cannot be
    // reached from here.
    return test_access(path, access_mode == 1 ? 1 : 2);
}

std::vector<std::string> split_list(const char* list, int sep) {
    std::vector<std::string> out;
    if (!list) return out;
    const char c = static_cast<char>(sep);
    const char* p = list;
    while (*p) {
        const char* q = std::strchr(p, c);
        if (!q) q = p + std::strlen(p);
        // Empty elements are dropped: "a;;b" gives "a" and "b".
        if (q > p) out.emplace_back(p, q);
        p = *q ? q + 1 : q;
    }
    return out;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (is_separator(dir.back())) return dir + name;
    return dir + "/" + name;
}

// A list of nothing but blanks counts as empty too, so the name is then used as it stands.
bool list_is_empty(const char* list) {
    if (!list) return true;
    for (const char* p = list; *p; ++p)
        if (*p != ' ') return false;
    return true;
}

// The candidates for `name` along `list`, in order; false when the name has a bad variable.
bool candidates(const char* name, const char* list, int sep, std::vector<std::string>& out) {
    out.clear();
    std::string mapped;
    if (!name || !*name || !map_variables(name, mapped)) return false;
    // The expanded name is tested, so "$TEMP/x" or "\x" counts as absolute once it begins with
    // "/".
    if (list_is_empty(list) || mapped[0] == '/') {
        out.push_back(mapped);
        return true;
    }
    for (const auto& element : split_list(list, sep)) {
        std::string dir;
        // A folder with a bad variable is reported by map_variables and left out, and the search
        // goes on; true with no candidates is possible.
        if (map_variables(element.c_str(), dir)) out.push_back(join(dir, mapped));
    }
    return true;
}

// Index just after the last separator: 0 when there is none, the length of the path when it ends
// in one.
size_t base_start(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path[i]; ++i)
        if (is_separator(path[i])) start = i + 1;
    return start;
}

}  // namespace

char* FILEmap_variables(const char* in, char* out, size_t size) {
    if (!out || size == 0) {
        ERRerror(kMapRoutine, 0, ERR_ERROR, "no output buffer given");
        return nullptr;
    }
    // Expanded aside first, which lets `in` and `out` be one buffer and leaves `out` untouched on
    // failure.
    std::string mapped;
    if (!map_variables(in, mapped)) return nullptr;
    if (mapped.size() >= size) {
        ERRerror(kMapRoutine, 2, ERR_ERROR, "expanded path longer than %d characters: \"%s\"",
                 static_cast<int>(size - 1), in);
        return nullptr;
    }
    std::memcpy(out, mapped.c_str(), mapped.size() + 1);
    return out;
}

FILE* FILEfopen(const char* path, const char* mode) {
    if (!mode) return nullptr;
    std::string mapped;
    if (!map_variables(path, mapped)) return nullptr;
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    return std::fopen(mapped.c_str(), m.c_str());
}

FILE* FILEpath_fopen(const char* name, const char* mode, const char* pathlist, int sep) {
    std::vector<std::string> paths;
    if (!mode || !candidates(name, pathlist, sep, paths)) return nullptr;
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    for (const auto& p : paths) {
        struct stat st;
        // Folders are skipped because fopen can succeed on one for reading. Missing files are
        // skipped as well, so a writing mode creates nothing here.
        if (stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (FILE* f = std::fopen(p.c_str(), m.c_str())) return f;
    }
    return nullptr;
}

const char* FILEfind(const char* name, const char* pathlist, int sep, int access_mode, const void*,
                     const void*) {
    std::vector<std::string> paths;
    if (!candidates(name, pathlist, sep, paths)) return nullptr;
    for (auto& p : paths)
        if (find_access(p, access_mode)) return keep(std::move(p));
    return nullptr;
}

const char* FILEpath_find(const char* name, const char* pathlist, int sep) {
    return FILEfind(name, pathlist, sep, 1);
}

int FILEexists(const char* path, int mode, const void*) {
    if (!path || !*path) return 0;
    return test_access(path, mode) ? 1 : 0;
}

const char* FILEget_file_extension(const char* name) {
    if (!name) return nullptr;
    const char* base = name + base_start(name);
    const char* dot = std::strrchr(base, '.');
    // The search starts after the last separator, so the dot in "a.b/c" is not found. ".." needs
    // its own test below, since its last dot is not its first character.
    if (!dot || dot == base) return nullptr;
    if (std::strcmp(base, "..") == 0) return nullptr;
    return dot;
}

const char* FILEget_base_name(const char* path, int flag) {
    if (!path) return nullptr;
    std::string base = path + base_start(path);
    if (flag == 2) {
        // The dot points into base's own buffer, so the difference is the length to keep:
        // "a.tar.gz" becomes "a.tar".
        if (const char* dot = FILEget_file_extension(base.c_str())) base.resize(dot - base.c_str());
    }
    return keep(std::move(base));
}

const char* FILEget_dir_name(const char* path) {
    if (!path) return nullptr;
    size_t start = base_start(path);
    if (start == 0) return nullptr;
    if (start == 1) return keep("/");
    // start - 1 leaves out the separator itself: "/a/b" has start 3 and gives "/a".
    return keep(std::string(path, start - 1));
}

std::string FILEconcat_dir_and_file(const char* dir, const char* file) {
    return join(dir ? dir : "", file ? file : "");
}

int FILEis_path_absolute(const char* path) {
    if (!path) return 0;
    if (is_separator(path[0])) return 1;
    bool letter = (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
    // The tests run left to right and stop at the first that fails, so path[2] is read only when
    // two characters precede it.
    if (letter && path[1] == ':' && is_separator(path[2])) return 1;
    return std::strstr(path, "$XP_PATH<") ? 1 : 0;
}
