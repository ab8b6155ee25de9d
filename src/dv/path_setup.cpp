#include "src/dv/path_setup.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file/paths.h"

namespace {

bool g_path_pending = true;

void append_entries(std::string& out, std::string_view list, char separator) {  // skips empties
    size_t i = 0;
    while (i <= list.size()) {
        size_t end = list.find(separator, i);
        if (end == std::string_view::npos) end = list.size();
        if (end > i) {
            if (!out.empty()) out += ':';
            out.append(list.substr(i, end - i));
        }
        i = end + 1;
    }
}

std::string system_default_path() {
    const size_t n = confstr(_CS_PATH, nullptr, 0);
    if (n == 0) return "/usr/bin:/bin";
    std::string s(n, '\0');
    confstr(_CS_PATH, s.data(), n);
    s.resize(n - 1);
    return s;
}

}  // namespace

std::string KTpath_with_folders(std::string_view folders, const std::optional<std::string>& old_path) {
    std::string out;
    append_entries(out, folders, ' ');
    // The old PATH is kept as the user wrote it; only no separator of our own may stand at
    // either end, where it would add the current folder.
    const std::string old = old_path ? *old_path : system_default_path();
    if (!old.empty()) {
        if (!out.empty()) out += ':';
        out += old;
    }
    return out;
}

void KTprepend_om_path() {
    if (!g_path_pending) return;
    const char* old = std::getenv("PATH");
    const std::string path = KTpath_with_folders(
        OMget_path(2), old ? std::optional<std::string>(old) : std::nullopt);
    setenv("PATH", path.c_str(), 1);
    g_path_pending = false;
}

int KTsetup_path_env(int /*argc*/, char** /*argv*/) {
    KTprepend_om_path();
    return 1;
}
