// Helpers shared by the os units only; nothing outside platform/os includes this header.
#pragma once

#include <string>
#include <string_view>

namespace kt::os::detail {

// A name given by a caller turned into a token that is safe as one file-name component and
// as a POSIX shared-memory name: ASCII letters, digits and '-' stay, every other byte becomes
// '_' and two hex digits. The mapping is one-to-one, so two names never share a token, and
// the token never holds '/' or '.'. Empty input gives an empty token.
std::string nameToken(std::string_view name);

// Creates the folder (mode 0700) when it is missing and checks that it is a real folder (not
// a symbolic link) owned by this user with no access for others; group or other bits on a
// folder of our own are taken away. On failure returns false with the reason in *why.
bool ensurePrivateFolder(const std::string& path, std::string* why);

// Creates the folder and its missing parents (each new one with the given mode). On failure
// returns false with the reason in *why.
bool makeFolders(const std::string& path, unsigned mode, std::string* why);

// Takes an exclusive flock on fd, waiting at most timeoutMs (negative: no limit, 0: one try).
// Returns 0 when taken, 1 on timeout, -1 on error (errno set).
int lockFileTimed(int fd, int timeoutMs);

// The folder for this user's lock files: $XDG_RUNTIME_DIR/keltrova when the runtime folder
// is usable, else "locks" in the per-user temporary root. Created on demand; empty (with the
// reason in *why) when no such folder can be had.
std::string userLockFolder(std::string* why);

// The per-user temporary root, $TMPDIR (or /tmp) + "/kltv-<uid>", created private on demand.
// Empty (with the reason in *why) when it cannot be had or belongs to someone else.
std::string userTempRootPath(std::string* why);

// strerror for errno values, safe to call from any thread.
std::string errnoText(int err);

}  // namespace kt::os::detail
