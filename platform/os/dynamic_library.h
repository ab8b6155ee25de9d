// Libraries loaded at run time (plug-in filters, optional system libraries).
// Failures are reported through ERR with the system's text; a caller that expects a failure
// (probing for an optional library) squashes the report with ErrSquash.
#pragma once

#include <string>

namespace kt::os {

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library with all of its symbols resolved now, kept private to it. A path
    // without '/' is searched the system's way (LD_LIBRARY_PATH, the loader cache).
    static DynamicLibrary open(const std::string& path);

    bool valid() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }

    // Address of the symbol; null (reported) when the library does not define it.
    void* symbol(const char* name) const;

    // Unloads the library; addresses taken from it are invalid afterwards.
    void close();

  private:
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace kt::os
