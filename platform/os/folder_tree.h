// Emptying folder trees without following symbolic links.
//
// Every entry is examined where it lies (fstatat without following links) and every
// sub-folder is opened relative to its parent with O_NOFOLLOW, so a link — to a file or to a
// folder, inside or outside the tree — is deleted as a link and what it points to is never
// touched, and no path is resolved twice. The process's current folder is never changed.
#pragma once

#include <string>
#include <string_view>

namespace kt::os {

// Empties the folder open as dirfd (the descriptor is taken over and closed) and keeps the
// folder itself. `shown` names the folder in the reason. An entry named `keep` directly in the
// folder stays (a mark the folder carries); empty: everything goes. True when everything that
// should go is gone; false with the reason of the first failure in *why (the rest is still
// tried).
bool emptyFolderAt(int dirfd, const std::string& shown, std::string* why,
                   std::string_view keep = {});

// The same for a folder named by path; a path whose last part is a symbolic link is refused
// (false, "is a symbolic link"), never followed.
bool emptyFolder(const std::string& path, std::string* why, std::string_view keep = {});

// Empties the folder and removes it; a folder that is already gone counts as removed.
bool removeFolderTree(const std::string& path, std::string* why);

}  // namespace kt::os
