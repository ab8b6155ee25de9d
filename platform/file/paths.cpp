/*
 * Turns the location of the running program into an installation folder and keeps the folder lists
 * built on it in one process-wide state. Both init calls find the folder and then rebuild
 * everything through build_lists; the readers go through ensure_ready, which builds once if no
 * init came first. One mutex guards the state: the public functions take it, and the helpers that
 * receive the state expect it held.
 */
#include "platform/file/paths.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct PathState {
    std::mutex mutex;
    bool ready = false;
    std::vector<std::string> elements;  // path 0, element by element
    // Indexed by the n of OMget_path; only 0, 2 and 5 are filled, the others stay empty.
    std::string lists[6];               // texts handed out by OMget_path
};

PathState& state() {
    static PathState s;
    return s;
}

// Removes trailing separators but never the first character ("/" stays "/").
std::string strip_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The root folder already ends in a separator, so "/" and "bin" give "/bin", not "//bin".
std::string join(const std::string& dir, const char* name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Lexical clean-up of an absolute path: no ".", no "..", no doubled separators.
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        // ".." drops the folder before it and does nothing at the root: "/a/./b/../c" gives
        // "/a/c", "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The root is its own parent, so taking the parent twice of a shallow path such as "/keltrova"
// ends at "/".
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string absolute_program_path(const std::string& program) {
    // realpath follows a link such as /usr/bin/keltrova to the installed program; a path that does
    // not exist (yet) is cleaned up lexically instead.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(program.c_str(), nullptr),
                                                     &std::free);
    if (real) return real.get();
    std::string abs = program;
    if (abs.empty() || abs[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/" + abs;
    }
    return normalise(abs);
}

std::string self_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the string is built from the returned length.
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// Only the space character separates; runs of spaces yield no empty elements, so a text of spaces
// alone gives an empty result.
std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.push_back(strip_trailing_slashes(text.substr(i, j - i)));
        i = j;
    }
    return out;
}

// Builds every list from the installation folder, or from "XP_PATH" when that is set. The caller
// holds the mutex.
void build_lists(PathState& s, const std::string& install) {
    const char* env = std::getenv("XP_PATH");
    std::vector<std::string> from_env = env ? split_blanks(env) : std::vector<std::string>{};
    // Lists 2 and 5 are built by appending, so a second init would double them without this.
    for (auto& list : s.lists) list.clear();
    if (!from_env.empty()) {
        s.elements = std::move(from_env);
        // With "/a/  /b" this text keeps its slash and both blanks, while the elements are "/a"
        // and "/b" and list 2 is "/a/bin /b/bin".
        s.lists[0] = env;  // as given: the application compares it with the environment's text
    } else {
        s.elements = {install};
        s.lists[0] = install;
    }
    for (const auto& e : s.elements) {
        if (!s.lists[2].empty()) s.lists[2] += ' ';
        s.lists[2] += join(e, "bin");
        if (!s.lists[5].empty()) s.lists[5] += ' ';
        s.lists[5] += join(e, "runtime/Keltrova") + " " + join(e, "data");
    }
    s.ready = true;
}

// First parent removes the program's name, the second its folder: "/opt/k/bin/keltrova" gives
// "/opt/k".
std::string install_folder_of(const std::string& program) {
    return parent_of(parent_of(absolute_program_path(program)));
}

void ensure_ready(PathState& s) {
    if (!s.ready) {
        std::string self = self_path();
        build_lists(s, self.empty() ? std::string("/") : install_folder_of(self));
    }
}

}  // namespace

int OMinit_install_dirs(const char* program_path) {
    // Handed over before the lock is taken: the other init locks the same non-recursive mutex
    // itself.
    if (!program_path || !*program_path || !std::strchr(program_path, '/'))
        return OMinit_install_dirs_from_self();
    PathState& s = state();
    std::lock_guard lock(s.mutex);
    build_lists(s, install_folder_of(program_path));
    return 1;
}

int OMinit_install_dirs_from_self() {
    std::string self = self_path();
    // Returns before the state is touched, so lists built earlier stay valid.
    if (self.empty()) return 0;
    PathState& s = state();
    std::lock_guard lock(s.mutex);
    build_lists(s, install_folder_of(self));
    return 1;
}

const char* OMget_path(int n) {
    PathState& s = state();
    std::lock_guard lock(s.mutex);
    ensure_ready(s);
    if (n != 0 && n != 2 && n != 5) return "";
    return s.lists[n].c_str();
}

namespace kt_file_detail {

bool platform_path_element(int index, std::string& element) {
    PathState& s = state();
    std::lock_guard lock(s.mutex);
    ensure_ready(s);
    if (index < 0 || static_cast<size_t>(index) >= s.elements.size()) return false;
    // Copied under the lock, so the caller's string survives a later init.
    element = s.elements[static_cast<size_t>(index)];
    return true;
}

}  // namespace kt_file_detail
