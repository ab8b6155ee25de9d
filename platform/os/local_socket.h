// Local sockets between the processes of one user: an instance listens on a Unix-domain socket
// in a folder of its own (mode 0700) and accepts only peers that run as the same user; a client
// connects only to a socket that lies in such a folder and belongs to this user, and only to a
// server that runs as this user. Nothing is ever sent to a path that someone else could have
// put in place.
//
// A request is one header line "KTV1 <kind> <length>\n" followed by <length> bytes; the answer
// is one line, "OK" or "ERR <text>". Every wait has a time limit.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kt::os {

// The longest request body a server takes (larger ones are refused).
constexpr size_t kLocalRequestLimit = 64u << 20;

// A listening socket in a private folder of the user's temporary root.
class LocalListener {
  public:
    LocalListener() = default;
    // Removes the socket and its folder.
    ~LocalListener();
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // A new private folder and a socket in it, listening and non-blocking. Invalid (reported)
    // when it cannot be made.
    static LocalListener create();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // The next waiting connection, non-blocking, from a peer of the allowed user: its
    // descriptor; -1 when none waits. A peer of another user is closed at once and reported,
    // and the next waiting one is taken.
    int accept();
    // Tests only: the user whose peers are accepted (this process's user by default).
    void allowUserForTest(uid_t uid) { allowed_ = uid; }

    // Closes the socket and removes it and its folder.
    void close();

  private:
    int fd_ = -1;
    std::string folder_;
    std::string path_;
    uid_t allowed_ = static_cast<uid_t>(-1);
};

// Whether path names a socket this user may trust: an absolute path to a socket owned by this
// user, in a folder (not a symbolic link) owned by this user that nobody else may enter. False
// with the reason in *why.
bool trustedSocketPath(const std::string& path, std::string* why);

// Connects to a trusted socket (trustedSocketPath) whose server runs as this user, waiting at
// most timeoutMs for the server to accept → the descriptor; -1 with the reason in *why.
int connectLocal(const std::string& path, int timeoutMs, std::string* why);

// Sends one request of `kind` with `body` and waits at most timeoutMs for the answer → true
// when the answer is "OK"; false with the server's text or the reason in *why.
bool sendLocalRequest(int fd, std::string_view kind, std::string_view body, int timeoutMs,
                      std::string* why);

// A server's half of one connection: collects a request as its bytes arrive.
class LocalRequest {
  public:
    enum class State { Incomplete, Complete, Bad, Closed };
    // Reads what the descriptor has now (non-blocking) → the request's state.
    State readAvailable(int fd);
    const std::string& kind() const { return kind_; }
    const std::string& body() const { return body_; }
    const std::string& error() const { return error_; }

  private:
    State parseHeader();
    std::string buffer_;
    std::string kind_;
    std::string body_;
    std::string error_;
    size_t length_ = 0;
    bool header_done_ = false;
};

// Writes the answer line ("OK", or "ERR " and the text on one line), waiting at most
// timeoutMs → true when it was written whole.
bool answerLocalRequest(int fd, bool ok, std::string_view text, int timeoutMs);

}  // namespace kt::os
