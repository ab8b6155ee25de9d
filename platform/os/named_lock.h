// A named lock shared by every process of this user that uses the same name.
//
// The lock is an flock on the file "<token>.lock" in the user's lock folder
// ($XDG_RUNTIME_DIR/keltrova, else "locks" in the per-user temporary root), where the token is
// the name with every byte other than ASCII letters, digits and '-' written as '_' and two hex
// digits. Lock files are never deleted (deleting one while another process waits on it would
// let two processes hold "the same" lock). The system releases the lock when the holding
// process ends, however it ends.
//
// Re-entrancy: a NamedLock object holds the lock at most once. lock() on an object that
// already holds it returns Ok at once, and one unlock() releases it. Two NamedLock objects of
// the same name exclude each other even in the same thread: a thread that takes a second
// object of a name it already holds waits for itself until its time limit runs out.
// One object is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>

namespace kt::os {

enum class LockStatus { Ok, Timeout, Error };

class NamedLock {
  public:
    explicit NamedLock(std::string_view name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits at most timeoutMs (negative: no limit; 0: one try). Timeout is a result, not a
    // report; Error (no lock folder, file cannot be opened) is reported.
    LockStatus lock(int timeoutMs);
    void unlock();
    bool held() const { return held_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace kt::os
