// Temporary folders.
//
// Every user has one temporary root, $TMPDIR (or /tmp) + "/kltv-<uid>", mode 0700; a root that
// is a symbolic link or belongs to someone else is refused. Inside it, each TempFolder is a
// new folder with a unique name (mkdtemp, mode 0700) that belongs to the object that made it.
// Removal takes away only that folder: its entries are removed without following symbolic
// links, so a link to anything outside is deleted as a link, and nothing ever removes the
// folder of another instance.
#pragma once

#include <string>
#include <string_view>

namespace kt::os {

// The per-user temporary root, created on demand; empty (reported) when it cannot be had.
std::string userTempRoot();

class TempFolder {
  public:
    TempFolder() = default;
    // Removes the folder it made (see remove()).
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Makes "<root>/<prefix>-XXXXXX"; the prefix is reduced to letters, digits, '-' and '_'.
    // Invalid (reported) on failure.
    static TempFolder create(std::string_view prefix = "instance");

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Removes the folder and everything in it. Returns true when it is gone; on failure the
    // problem is reported, the object forgets the folder all the same, and what could not be
    // removed stays.
    bool remove();

  private:
    std::string path_;
};

}  // namespace kt::os
