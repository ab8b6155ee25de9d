/*
 * Makes a lock between processes out of a file in the user's lock folder. The first lock() opens
 * the file, and the descriptor stays open through later lock and unlock calls until destruction.
 * The file itself is left in place, since deleting it could let two processes lock different files
 * under one name.
 */
#include "platform/os/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include "platform/base/err.h"
#include "platform/os/detail.h"

namespace kt::os {

namespace {
constexpr const char* kNamedLockRoutine = "NamedLock";
}

NamedLock::NamedLock(std::string_view name) : name_(name) {}

NamedLock::~NamedLock() {
    unlock();
    if (fd_ >= 0) ::close(fd_);
}

LockStatus NamedLock::lock(int timeoutMs) {
    // Locks are not counted: a second lock() on a held object succeeds at once, and one unlock()
    // releases it.
    if (held_) return LockStatus::Ok;
    if (fd_ < 0) {
        std::string token = detail::nameToken(name_);
        // The 5 is the length of ".lock", so the whole file name stays within NAME_MAX.
        if (token.empty() || token.size() + 5 > NAME_MAX) {
            ERRverror(kNamedLockRoutine, ERR_ERROR, "invalid lock name \"%s\"", name_.c_str());
            return LockStatus::Error;
        }
        std::string why;
        std::string folder = detail::userLockFolder(&why);
        if (folder.empty()) {
            ERRverror(kNamedLockRoutine, ERR_ERROR, "lock \"%s\": %s", name_.c_str(), why.c_str());
            return LockStatus::Error;
        }
        std::string path = folder + "/" + token + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            ERRverror(kNamedLockRoutine, ERR_ERROR, "cannot open lock file %s: %s", path.c_str(),
                      detail::errnoText(errno).c_str());
            return LockStatus::Error;
        }
    }
    int r = detail::lockFileTimed(fd_, timeoutMs);
    if (r == 0) {
        held_ = true;
        return LockStatus::Ok;
    }
    if (r > 0) return LockStatus::Timeout;
    ERRverror(kNamedLockRoutine, ERR_ERROR, "cannot take lock \"%s\": %s", name_.c_str(),
              detail::errnoText(errno).c_str());
    return LockStatus::Error;
}

void NamedLock::unlock() {
    if (!held_) return;
    ::flock(fd_, LOCK_UN);
    held_ = false;
}

}  // namespace kt::os
