// Named blocks of memory shared between processes of the same user.
//
// A name such as "KltvMPEG_Command" becomes the POSIX name "/kltv-<uid>-<token>", where the
// token keeps ASCII letters, digits and '-' and writes every other byte as '_' and two hex
// digits; a caller's name can therefore never reach another user's block or form a path.
//
// A block outlives the handles to it: its name stays until remove(), so a later create() finds
// and reuses it with the contents left in it. A new block is zero-filled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kt::os {

class SharedMemory {
  public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block with `size` bytes, or opens it when it exists already.
    static SharedMemory create(std::string_view name, size_t size);
    // Opens an existing block; a missing one is reported as such.
    static SharedMemory open(std::string_view name, size_t size);
    // In both, an existing block smaller than `size`, or one that belongs to another user, is
    // reported and gives an invalid handle.

    bool valid() const { return fd_ >= 0; }
    // True when this handle made the block (it did not exist before).
    bool created() const { return created_; }
    size_t size() const { return size_; }

    // Maps the first size() bytes for reading and writing; the same address while mapped.
    // Null (reported) on failure.
    void* map();
    void* data() const { return data_; }
    // Returns false (reported) when the system refuses.
    bool unmap();
    // Unmaps and closes the handle; the block and its name stay.
    void close();

    // Removes the name; handles and mappings that exist keep working. False when there was no
    // such block (not reported) or the system refuses (reported).
    static bool remove(std::string_view name);

    // The system name for a caller's name; empty when the name is empty or too long.
    static std::string systemName(std::string_view name);

  private:
    static SharedMemory openOrCreate(std::string_view name, size_t size, bool create);

    int fd_ = -1;
    size_t size_ = 0;
    void* data_ = nullptr;
    bool created_ = false;
    std::string name_;
};

}  // namespace kt::os
