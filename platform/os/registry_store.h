// Typed per-user settings store that stands where the Windows registry stood.
//
// Keys form a tree addressed by paths whose parts are separated by '\', as the Windows names
// are written ("SOFTWARE\\Norvane\\Keltrova12.0\\Environment"). Key and value names compare
// without regard to ASCII case; the case first written is kept for display. Values are either
// a 32-bit number ("DWORD") or a text that may hold any byte except NUL.
//
// The per-user store is one text file, <folder>/registry.txt, where <folder> is
// $KT_REGISTRY_DIR when set, else $XDG_CONFIG_HOME/Norvane/Keltrova12.0, else
// $HOME/.config/Norvane/Keltrova12.0. Every write re-reads the file, changes it and replaces it
// atomically (temporary file in the same folder, fsync, rename) while holding an flock on
// <file>.lock, so concurrent writers in several processes never lose each other's values.
// Readers need no lock: they always see a whole file, old or new.
//
// A store file that cannot be parsed (corrupt, truncated) is reported once and reads as empty.
// The next write keeps it as <file>.bad (replacing an older .bad) before starting a new store,
// so nothing is lost without a trace and no write is refused forever.
//
// The machine-wide view holds one read-only value: "Dir" under
// "SOFTWARE\\Norvane\\Keltrova\\12.0", the installation folder (first element of the platform
// path list). It has no file.
//
// Reports: I/O failures, a corrupt store file and invalid names or values go through
// ERRverror. Missing keys and values, a wrong type and a text that does not fit are results
// only: the callers word those messages themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kt::os {

enum class RegStatus {
    Ok,
    MissingKey,    // the key or one of its parents does not exist
    MissingValue,  // the key exists, the value does not
    WrongType,     // the value exists with the other type
    DoesNotFit,    // the text and its terminating zero do not fit the caller's buffer
    BadName,       // empty part in a key path, or NUL inside a name or text
    IoError,       // the store could not be read or written
};

const char* regStatusText(RegStatus status);

// One value of a batch of writes (RegistryStore::setValues).
struct RegistryWrite {
    std::string keyPath;
    std::string valueName;
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

class RegistryStore {
  public:
    // A store kept in the given folder (created on the first write).
    explicit RegistryStore(std::string folder);

    // The current user's store; the folder is taken from the environment at each call, so a
    // test can point KT_REGISTRY_DIR elsewhere at any time. When no folder can be found the
    // store's folder is empty and every call gives IoError.
    static RegistryStore forUser();

    const std::string& folder() const { return folder_; }
    std::string filePath() const;

    // Writers create the key and all of its missing parents. A value of the other type is
    // replaced. An empty value name is allowed (the key's default value).
    RegStatus setDword(std::string_view keyPath, std::string_view valueName, uint32_t value);
    RegStatus setString(std::string_view keyPath, std::string_view valueName,
                        std::string_view text);

    // Writes all the values in one locked read, change and replacement of the file, so that a
    // caller saving many values pays for one file write, and other processes see all of them
    // or none. Names are checked first: a bad one writes nothing (BadName).
    RegStatus setValues(const std::vector<RegistryWrite>& values);

    // Reads the store under its writer lock, hands it to `compose`, and writes the values
    // compose gives back in the same locked replacement of the file: a change made from what
    // the store holds (this instance's changes of a list merged into the list another process
    // wrote meanwhile) loses nothing between the read and the write. Nothing is written when
    // compose gives back no values. A store that cannot be read is reported and not composed.
    RegStatus update(
        const std::function<std::vector<RegistryWrite>(const class RegistrySnapshot&)>& compose);

    // Creates the key and its missing parents; writes nothing when the key exists.
    RegStatus createKey(std::string_view keyPath);

    RegStatus getDword(std::string_view keyPath, std::string_view valueName, uint32_t* out) const;
    // Copies the text with its terminating zero into buf when text length + 1 <= size; else
    // DoesNotFit, and buf (when size > 0) holds the empty text.
    RegStatus getString(std::string_view keyPath, std::string_view valueName, size_t size,
                        char* buf) const;
    RegStatus getString(std::string_view keyPath, std::string_view valueName,
                        std::string* out) const;

  private:
    std::string folder_;
};

// The store as read once: a caller that reads many values reads and parses the file once.
// Reads follow the rules of RegistryStore's readers; the view does not change when the file does.
class RegistrySnapshot {
  public:
    // Reads the store now. An I/O failure is reported, and every read then gives IoError; a
    // damaged file is reported as by the store's readers and reads as empty.
    explicit RegistrySnapshot(const RegistryStore& store);
    ~RegistrySnapshot();
    RegistrySnapshot(RegistrySnapshot&&) noexcept;
    RegistrySnapshot& operator=(RegistrySnapshot&&) noexcept;

    bool ok() const;
    RegStatus getDword(std::string_view keyPath, std::string_view valueName, uint32_t* out) const;
    RegStatus getString(std::string_view keyPath, std::string_view valueName,
                        std::string* out) const;

  private:
    friend class RegistryStore;
    RegistrySnapshot();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The machine-wide key and its value.
inline constexpr const char* kInstallKeyPath = "SOFTWARE\\Norvane\\Keltrova\\12.0";
inline constexpr const char* kInstallDirValue = "Dir";

// Reads a text from the machine-wide view; same result rules as RegistryStore::getString.
RegStatus getInstallString(std::string_view keyPath, std::string_view valueName, size_t size,
                           char* buf);

}  // namespace kt::os
