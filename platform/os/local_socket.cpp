// Local sockets between the processes of one user (see local_socket.h).
#include "platform/os/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/base/err.h"
#include "platform/os/temp_folder.h"

namespace kt::os {
namespace {

constexpr const char* kSocketRoutine = "local socket";
constexpr std::string_view kRequestMagic = "KTV1 ";

std::string sock_errno_text(int e) {
    return std::strerror(e);
}

// sun_path must hold the path and its terminating zero, hence the + 1. An overlong path is refused
// before the copy; on Linux, with 108 bytes there, 107 still fit.
bool sock_fill_address(const std::string& path, sockaddr_un* addr, std::string* why) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() + 1 > sizeof addr->sun_path) {
        if (why) *why = "the socket path \"" + path + "\" is too long";
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The user at the other end of a connected socket; false when it cannot be told.
bool sock_peer_user(int fd, uid_t* uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    *uid = cred.uid;
    return true;
}

// Deadlines are points on the steady clock, so setting the system time neither shortens nor
// stretches a wait.
int64_t sock_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for the events on fd until the deadline → true when they came.
bool sock_wait_for(int fd, short events, int64_t deadline) {
    for (;;) {
        // The time left is worked out again on each turn, so signals that interrupt poll do not
        // extend the wait. A deadline already reached returns false without polling, which is what
        // a timeout of 0 leads to.
        const int64_t left = deadline - sock_now_ms();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Sends the whole of data on a non-blocking socket: a short send moves done forward, and a full
// buffer waits for POLLOUT. After a failure part of the data may already have gone out, so the
// connection cannot be used for another message.
bool sock_write_all(int fd, std::string_view data, int64_t deadline, std::string* why) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!sock_wait_for(fd, POLLOUT, deadline)) {
                if (why) *why = "the other side did not take the request in time";
                return false;
            }
            continue;
        }
        if (why) *why = sock_errno_text(errno);
        return false;
    }
    return true;
}

}  // namespace

// ---- the listening side ----

LocalListener::~LocalListener() {
    close();
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      allowed_(other.allowed_) {
    // A moved-from string has no guaranteed value, and the other object's close() would delete
    // whatever path was left in it, so both are emptied.
    other.folder_.clear();
    other.path_.clear();
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        // This object's own socket and folder are removed first; once the paths are overwritten
        // nothing here could delete them.
        close();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        allowed_ = other.allowed_;
        other.folder_.clear();
        other.path_.clear();
    }
    return *this;
}

// Fills out only after the socket is listening. On an earlier failure the returned object owns
// nothing, so this function removes the half-made socket and folder itself.
LocalListener LocalListener::create() {
    LocalListener out;
    const std::string root = userTempRoot();
    if (root.empty()) return out;  // reported
    std::string folder = root + "/server-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        ERRverror(kSocketRoutine, ERR_ERROR,
                  "cannot create a folder for the server socket in %s: %s", root.c_str(),
                  sock_errno_text(errno).c_str());
        return out;
    }
    ::chmod(folder.c_str(), 0700);
    const std::string path = folder + "/s";
    sockaddr_un addr{};
    std::string why;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) why = sock_errno_text(errno);
    // When the path does not fit, sock_fill_address has already written why, so the first branch
    // is empty. A non-empty why is the sign of failure below.
    if (fd >= 0 && !sock_fill_address(path, &addr, &why)) {
    } else if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        why = sock_errno_text(errno);
    } else if (fd >= 0 && ::listen(fd, 16) != 0) {
        why = sock_errno_text(errno);
    }
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
        ERRverror(kSocketRoutine, ERR_ERROR, "cannot listen on %s: %s", path.c_str(), why.c_str());
        return out;
    }
    out.fd_ = fd;
    out.folder_ = folder;
    out.path_ = path;
    out.allowed_ = ::geteuid();
    return out;
}

int LocalListener::accept() {
    if (fd_ < 0) return -1;
    for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        // The descriptor is handed over only when the peer's user is known and matches; an unknown
        // user is turned away like a wrong one. The loop then goes on, so a refused peer does not
        // hide the next one waiting.
        uid_t uid = 0;
        if (sock_peer_user(c, &uid) && uid == allowed_) return c;
        ::close(c);
        ERRverror(kSocketRoutine, ERR_WARNING, "refused a connection to %s from another user",
                  path_.c_str());
    }
}

// The socket goes before its folder because rmdir takes only an empty folder. With fd_ at -1 and
// both paths cleared, a second call, such as the destructor's, does nothing.
void LocalListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

// ---- the connecting side ----

bool trustedSocketPath(const std::string& path, std::string* why) {
    auto refuse = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (path.empty() || path[0] != '/') return refuse("\"" + path + "\" is not an absolute path");
    const size_t slash = path.rfind('/');
    // For "/run/x/s" the folder is "/run/x"; for "/s" it is "/".
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return refuse("the folder of \"" + path + "\": " + sock_errno_text(errno));
    if (!S_ISDIR(st.st_mode))
        return refuse("the folder of \"" + path + "\" is not a folder of its own");
    if (st.st_uid != me) return refuse("the folder of \"" + path + "\" belongs to another user");
    // One permission bit for group or others is enough to refuse: 0700 & 077 is 0, while 0750 &
    // 077 leaves 050.
    if ((st.st_mode & 077) != 0)
        return refuse("the folder of \"" + path + "\" is open to other users");
    if (::lstat(path.c_str(), &st) != 0)
        return refuse("\"" + path + "\": " + sock_errno_text(errno));
    if (!S_ISSOCK(st.st_mode)) return refuse("\"" + path + "\" is not a socket");
    if (st.st_uid != me) return refuse("\"" + path + "\" belongs to another user");
    return true;
}

// The caller owns the returned descriptor, which is non-blocking. Each attempt uses a new socket,
// and one deadline covers them all; a negative timeout counts as 0.
int connectLocal(const std::string& path, int timeoutMs, std::string* why) {
    if (!trustedSocketPath(path, why)) return -1;
    sockaddr_un addr{};
    if (!sock_fill_address(path, &addr, why)) return -1;
    const int64_t deadline = sock_now_ms() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            if (why) *why = sock_errno_text(errno);
            return -1;
        }
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A full backlog answers EAGAIN on a local socket: the server is busy, try again.
        if (r != 0 && errno == EAGAIN) {
            ::close(fd);
            if (sock_now_ms() >= deadline) {
                if (why) *why = "the instance at \"" + path + "\" does not accept in time";
                return -1;
            }
            ::usleep(2000);
            continue;
        }
        if (r != 0 && errno != EINPROGRESS) {
            if (why) *why = "\"" + path + "\": " + sock_errno_text(errno);
            ::close(fd);
            return -1;
        }
        if (r != 0 && !sock_wait_for(fd, POLLOUT, deadline)) {
            if (why) *why = "the instance at \"" + path + "\" does not accept in time";
            ::close(fd);
            return -1;
        }
        uid_t uid = 0;
        // The path checks cover the socket file; this one asks the kernel which user is at the
        // other end. A user that cannot be read is refused too.
        if (!sock_peer_user(fd, &uid) || uid != ::geteuid()) {
            if (why) *why = "the instance at \"" + path + "\" runs as another user";
            ::close(fd);
            return -1;
        }
        return fd;
    }
}

// One deadline covers header, body and answer together. kind must contain no blank and no newline,
// because the server ends it at the first blank after the prefix.
bool sendLocalRequest(int fd, std::string_view kind, std::string_view body, int timeoutMs,
                      std::string* why) {
    const int64_t deadline = sock_now_ms() + (timeoutMs < 0 ? 0 : timeoutMs);
    std::string header(kRequestMagic);
    header += kind;
    header += ' ';
    header += std::to_string(body.size());
    header += '\n';
    if (!sock_write_all(fd, header, deadline, why) || !sock_write_all(fd, body, deadline, why))
        return false;
    std::string answer;
    char buf[512];
    // The 4096 limit keeps a server that sends no newline from growing answer without end.
    while (answer.find('\n') == std::string::npos && answer.size() < 4096) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            answer.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!sock_wait_for(fd, POLLIN, deadline)) {
                if (why) *why = "no answer in time";
                return false;
            }
            continue;
        }
        if (why) *why = sock_errno_text(errno);
        return false;
    }
    const size_t eol = answer.find('\n');
    if (eol == std::string::npos) {
        if (why) *why = "the instance ended the connection without an answer";
        return false;
    }
    answer.resize(eol);
    if (answer == "OK") return true;
    // "ERR no file" yields "no file"; an answer in another form is passed on whole.
    if (why) *why = answer.rfind("ERR ", 0) == 0 ? answer.substr(4) : answer;
    return false;
}

// ---- the server's half of a connection ----

LocalRequest::State LocalRequest::parseHeader() {
    const size_t eol = buffer_.find('\n');
    if (eol == std::string::npos) {
        if (buffer_.size() > 256) {
            error_ = "a request header that does not end";
            return State::Bad;
        }
        return State::Incomplete;
    }
    const std::string line = buffer_.substr(0, eol);
    // With the header line cut off, buffer_ holds body bytes only, which is what readAvailable
    // compares with length_.
    buffer_.erase(0, eol + 1);
    if (line.compare(0, kRequestMagic.size(), kRequestMagic) != 0) {
        error_ = "not a request";
        return State::Bad;
    }
    // For "KTV1 print 5" the prefix takes 5 characters and the next blank is at index 10, so kind_
    // is "print" and count is "5".
    const size_t blank = line.find(' ', kRequestMagic.size());
    if (blank == std::string::npos) {
        error_ = "a request without a length";
        return State::Bad;
    }
    kind_ = line.substr(kRequestMagic.size(), blank - kRequestMagic.size());
    const std::string count = line.substr(blank + 1);
    // At most 12 digits and nothing else may stand here, so stoull can neither throw nor overflow.
    if (count.empty() || count.size() > 12 ||
        count.find_first_not_of("0123456789") != std::string::npos) {
        error_ = "a request with a bad length";
        return State::Bad;
    }
    length_ = std::stoull(count);
    if (length_ > kLocalRequestLimit) {
        error_ = "a request larger than " + std::to_string(kLocalRequestLimit) + " bytes";
        return State::Bad;
    }
    // Incomplete is also the answer for a good header, since the body is still to be checked;
    // header_done_ is what tells the two cases apart.
    header_done_ = true;
    return State::Incomplete;
}

// Reads until the socket has nothing more, so header and body may arrive split at any byte. An
// object collects one request: nothing sets header_done_ back.
LocalRequest::State LocalRequest::readAvailable(int fd) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            buffer_.append(buf, static_cast<size_t>(n));
            if (!header_done_ && parseHeader() == State::Bad) return State::Bad;
            // Checked after each read, so a client that keeps sending can push buffer_ past
            // length_ by at most one read of 65536 bytes.
            if (header_done_ && buffer_.size() > length_) {
                error_ = "more bytes than the request announced";
                return State::Bad;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The client closed its side, or the connection failed.
        if (header_done_ && buffer_.size() == length_) break;
        // The connection ended before the announced length was reached; a client that closes after
        // its whole body still gets Complete.
        return State::Closed;
    }
    if (header_done_ && buffer_.size() == length_) {
        body_ = std::move(buffer_);
        buffer_.clear();
        return State::Complete;
    }
    return State::Incomplete;
}

bool answerLocalRequest(int fd, bool ok, std::string_view text, int timeoutMs) {
    std::string line = ok ? std::string("OK") : "ERR " + std::string(text);
    // Line breaks become blanks because the client takes the first newline as the end of the
    // answer: a text of "bad", a newline and "name" goes out as "ERR bad name".
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    return sock_write_all(fd, line, sock_now_ms() + (timeoutMs < 0 ? 0 : timeoutMs), nullptr);
}

}  // namespace kt::os
