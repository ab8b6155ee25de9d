/*
 * Creates uniquely named folders under a per-user root and deletes them when their owner goes
 * away. A non-empty path_ is the sole mark of ownership: create() sets it only after mkdtemp
 * succeeds, a move hands it over and leaves the source empty, and remove() empties it before
 * deleting. Failures are reported through ERRverror and reach the caller as an empty string, an
 * invalid object or false.
 */
#include "platform/os/temp_folder.h"

#include <cerrno>
#include <utility>

#include "platform/base/err.h"
#include "platform/os/detail.h"
#include "platform/os/folder_tree.h"

namespace kt::os {

namespace {

constexpr const char* kTempFolderRoutine = "TempFolder";

// Drops each character outside the plain set, so a slash cannot add a path level: "a/b c" becomes
// "abc".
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
    // Emptied first, so the destructor does not retry a removal that failed.
    std::string path = std::exchange(path_, {});
    std::string why;
    const bool ok = removeFolderTree(path, &why);
    if (!ok) ERRverror(kTempFolderRoutine, ERR_ERROR, "temporary folder: %s", why.c_str());
    return ok;
}

}  // namespace kt::os
