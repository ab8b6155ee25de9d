// Pieces the tests that drive the program's windows through the X server share: finding the
// tools they drive it with, and comparing what the windows show.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "tests/app/app_pictures.h"

namespace window_test {

// The program of that name on $PATH, or "" when there is none.
inline std::string find_in_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::error_code ec;
        const std::filesystem::path f = std::filesystem::path(dir) / name;
        if (!dir.empty() && std::filesystem::exists(f, ec)) return f.string();
    }
    return {};
}

// Pixels that differ by more than a little in some channel; pictures of other sizes differ in
// all of them and one more.
inline int differing(const app_pictures::Picture& a, const app_pictures::Picture& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const auto p = a.rgb(x, y), q = b.rgb(x, y);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(p[k] - q[k]));
            n += d > 8 ? 1 : 0;
        }
    return n;
}

}  // namespace window_test
