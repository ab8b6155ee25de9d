/*
 * Gives out named POSIX shared memory as move-only handles, each holding one descriptor and at
 * most one mapping. Creating and opening share one path that builds the system name, opens the
 * object, checks an existing one and returns a handle that is not yet mapped. The caller must map
 * it before there is an address to use. A failed open shows as a handle with descriptor -1, so
 * callers test validity rather than catch an exception.
 */
#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

#include "platform/base/err.h"
#include "platform/os/detail.h"

namespace kt::os {

namespace {
constexpr const char* kSharedMemoryRoutine = "SharedMemory";
}

SharedMemory::~SharedMemory() {
    close();
}

// The source is left with descriptor -1 and a null mapping, so its destructor releases nothing and
// each resource is freed once.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      created_(std::exchange(other.created_, false)),
      name_(std::move(other.name_)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // Releases what this handle holds first; overwriting the fields would leak the old
        // descriptor and mapping.
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        data_ = std::exchange(other.data_, nullptr);
        created_ = std::exchange(other.created_, false);
        name_ = std::move(other.name_);
    }
    return *this;
}

std::string SharedMemory::systemName(std::string_view name) {
    if (name.empty()) return {};
    // User id 1000 and the name "cmd" give "/kltv-1000-cmd". An escaped byte takes three
    // characters, so 100 underscores become 300 and exceed a NAME_MAX of 255.
    std::string sys = "/kltv-" + std::to_string(::geteuid()) + "-" + detail::nameToken(name);
    // The part after the leading '/' is one file name.
    if (sys.size() - 1 > NAME_MAX) return {};
    return sys;
}

SharedMemory SharedMemory::create(std::string_view name, size_t size) {
    return openOrCreate(name, size, true);
}

SharedMemory SharedMemory::open(std::string_view name, size_t size) {
    return openOrCreate(name, size, false);
}

SharedMemory SharedMemory::openOrCreate(std::string_view name, size_t size, bool create) {
    SharedMemory shm;
    std::string shown(name);
    std::string sys = systemName(name);
    if (sys.empty()) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "invalid shared memory name \"%s\"",
                  shown.c_str());
        return shm;
    }
    if (size == 0) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "shared memory \"%s\": size 0", shown.c_str());
        return shm;
    }
    int fd = -1;
    bool made = false;
    if (create) {
        // O_EXCL makes an existing block fail with EEXIST, so only a block made here is sized
        // below and marked as created.
        fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            made = true;
            // A new object has length 0. If sizing fails the name is removed too, or later calls
            // would keep finding an empty block.
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                // Saved because the cleanup calls may overwrite errno.
                int err = errno;
                ::close(fd);
                ::shm_unlink(sys.c_str());
                ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot size shared memory \"%s\": %s",
                          shown.c_str(), detail::errnoText(err).c_str());
                return shm;
            }
        } else if (errno != EEXIST) {
            ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot create shared memory \"%s\": %s",
                      shown.c_str(), detail::errnoText(errno).c_str());
            return shm;
        }
    }
    // Reached by open(), and by create() when the block already exists.
    if (fd < 0) {
        fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot open shared memory \"%s\": %s",
                      shown.c_str(), detail::errnoText(errno).c_str());
            return shm;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot examine shared memory \"%s\": %s",
                      shown.c_str(), detail::errnoText(err).c_str());
            return shm;
        }
        // The user id in the name is only text, so the owner the system recorded decides.
        if (st.st_uid != ::geteuid()) {
            ::close(fd);
            ERRverror(kSharedMemoryRoutine, ERR_ERROR,
                      "shared memory \"%s\" belongs to another user", shown.c_str());
            return shm;
        }
        // Mapping past the end of a smaller block would fault on first touch.
        if (static_cast<uint64_t>(st.st_size) < size) {
            ::close(fd);
            ERRverror(kSharedMemoryRoutine, ERR_ERROR,
                      "shared memory \"%s\" holds %lld bytes, %zu bytes were asked for",
                      shown.c_str(), static_cast<long long>(st.st_size), size);
            return shm;
        }
    }
    shm.fd_ = fd;
    // This is the size asked for: opening an 8192-byte block with 4096 maps 4096 bytes.
    shm.size_ = size;
    shm.created_ = made;
    shm.name_ = shown;
    return shm;
}

void* SharedMemory::map() {
    if (fd_ < 0) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "no shared memory to map");
        return nullptr;
    }
    // A second mapping would overwrite the first address, which could then no longer be unmapped.
    if (data_) return data_;
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot map shared memory \"%s\": %s",
                  name_.c_str(), detail::errnoText(errno).c_str());
        return nullptr;
    }
    data_ = p;
    return data_;
}

bool SharedMemory::unmap() {
    if (!data_) return true;
    if (::munmap(data_, size_) != 0) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot unmap shared memory \"%s\": %s",
                  name_.c_str(), detail::errnoText(errno).c_str());
        // The address is kept, so the mapping stays usable and unmapping can be tried again.
        return false;
    }
    // Descriptor and size remain, so map() can be called again.
    data_ = nullptr;
    return true;
}

// Also run by the destructor and move assignment, so it must accept an empty handle and repeated
// calls. Unmapping comes before the size is cleared because munmap needs the length.
void SharedMemory::close() {
    if (data_) {
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    created_ = false;
    name_.clear();
}

bool SharedMemory::remove(std::string_view name) {
    std::string sys = systemName(name);
    // No block can exist under a name that create() rejects, so this is a quiet false.
    if (sys.empty()) return false;
    if (::shm_unlink(sys.c_str()) == 0) return true;
    if (errno != ENOENT) {
        ERRverror(kSharedMemoryRoutine, ERR_ERROR, "cannot remove shared memory \"%s\": %s",
                  std::string(name).c_str(), detail::errnoText(errno).c_str());
    }
    return false;
}

}  // namespace kt::os
