/*
 * Wraps dlopen, dlsym and dlclose in an object that owns one handle, so the library is unloaded
 * when the object is destroyed or assigned over. Each dl call and the dlerror that explains it run
 * under one process-wide mutex, and the text is copied out before the lock is released and the
 * failure reported. A null handle marks an object with nothing loaded.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>
#include <mutex>
#include <utility>

#include "platform/base/err.h"

namespace kt::os {

namespace {
constexpr const char* kDynamicLibraryRoutine = "DynamicLibrary";

// dlerror's text is per thread but is cleared by the next dl call; keep the pair together.
std::mutex& dlMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

DynamicLibrary::~DynamicLibrary() {
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is unloaded first, since its handle would otherwise be lost.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::open(const std::string& path) {
    DynamicLibrary lib;
    if (path.empty()) {
        ERRverror(kDynamicLibraryRoutine, ERR_ERROR, "no library to load");
        return lib;
    }
    std::string why;
    {
        std::lock_guard lock(dlMutex());
        lib.handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle_) {
            const char* e = ::dlerror();
            why = e ? e : "unknown error";
        }
    }
    if (!lib.handle_) {
        ERRverror(kDynamicLibraryRoutine, ERR_ERROR, "cannot load library %s: %s", path.c_str(),
                  why.c_str());
        return lib;
    }
    lib.path_ = path;
    return lib;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_ || !name) {
        ERRverror(kDynamicLibraryRoutine, ERR_ERROR, "no library to look up %s in",
                  name ? name : "(null)");
        return nullptr;
    }
    void* p;
    std::string why;
    {
        std::lock_guard lock(dlMutex());
        ::dlerror();
        // The dlerror call before this one drops any older error, so the text read below belongs
        // to this lookup. A symbol defined with a null address leaves no text and gets the
        // fallback wording.
        p = ::dlsym(handle_, name);
        if (!p) {
            const char* e = ::dlerror();
            why = e ? e : "symbol has no address";
        }
    }
    if (!p) {
        ERRverror(kDynamicLibraryRoutine, ERR_ERROR, "symbol %s not found in %s: %s", name,
                  path_.c_str(), why.c_str());
    }
    return p;
}

void DynamicLibrary::close() {
    if (!handle_) return;
    std::string why;
    {
        std::lock_guard lock(dlMutex());
        if (::dlclose(handle_) != 0) {
            const char* e = ::dlerror();
            why = e ? e : "unknown error";
        }
    }
    if (!why.empty()) {
        ERRverror(kDynamicLibraryRoutine, ERR_ERROR, "cannot unload library %s: %s", path_.c_str(),
                  why.c_str());
    }
    // The handle is dropped even when dlclose fails, so the destructor does not try again.
    handle_ = nullptr;
    path_.clear();
}

}  // namespace kt::os
