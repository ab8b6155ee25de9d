// ktclient: hands one request to a running instance of keltrova of the same user, through the
// server file that instance was started with ("-server FILE").
//
//   ktclient -xfm FILE -client SERVER       the view transform of FILE
//   ktclient -params FILE -client SERVER    the visualisation parameters of FILE (a V text)
//   ktclient -exit -client SERVER           the end of the instance
//   ktclient -client SERVER -v_command TEXT a V command text (the rest of the arguments,
//                                           joined by blanks)
//   ktclient -v_command TEXT                the same, to the instance named by OM_BOSS
//
// The files are read here and their texts sent, so the sender may remove them at once. An
// instance writes its line into the server file once it serves: the client waits for that
// line at most three times KT_CLIENT_TIMEOUT_MS milliseconds (an instance may take long to
// start), and for the answer at most KT_CLIENT_TIMEOUT_MS (60000 when unset). Exit status 0 once the instance has applied the request; 1 with one line
// on standard error otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/local_socket.h"

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "ktclient: %s\n", text.c_str());
    return 1;
}

int timeout_ms() {
    const char* env = std::getenv("KT_CLIENT_TIMEOUT_MS");
    if (!env || !*env) return 60000;
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    return (end && *end == '\0' && v > 0 && v < 600000) ? static_cast<int>(v) : 60000;
}

// A whole regular file → true; the reason in *why otherwise.
bool read_file(const std::string& name, std::string* text, std::string* why) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "\"" + name + "\": " + (fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (static_cast<size_t>(st.st_size) > kt::os::kLocalRequestLimit) {
        ::close(fd);
        *why = "\"" + name + "\" is too large to send";
        return false;
    }
    text->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text->append(buf, static_cast<size_t>(n));
            if (text->size() > kt::os::kLocalRequestLimit) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *why = "\"" + name + "\": " + std::strerror(errno);
        break;
    }
    ::close(fd);
    if (text->size() > kt::os::kLocalRequestLimit) *why = "\"" + name + "\" is too large to send";
    return why->empty();
}

// The socket path the server file names, waiting for an instance that is still starting.
bool socket_of(const std::string& server_file, int wait_ms, std::string* path, std::string* why) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        std::string text;
        std::string err;
        const bool read = read_file(server_file, &text, &err);
        const size_t eol = text.find('\n');
        if (read && eol != std::string::npos) {
            *path = text.substr(0, eol);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *why = read ? "the instance of \"" + server_file + "\" did not start in time"
                        : "no instance: " + err;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind;
    std::string file;
    std::string server;
    std::string command;
    bool have_command = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-xfm" || a == "-params") && i + 1 < argc) {
            kind = a.substr(1);
            file = argv[++i];
        } else if (a == "-exit") {
            kind = "exit";
        } else if (a == "-client" && i + 1 < argc) {
            server = argv[++i];
        } else if (a == "-v_command") {
            kind = "v";
            have_command = true;
            for (++i; i < argc; ++i) {
                if (!command.empty()) command += ' ';
                command += argv[i];
            }
        } else {
            return fail("unknown argument \"" + a + "\"");
        }
    }
    if (kind.empty())
        return fail("nothing to send (-xfm FILE, -params FILE, -exit or -v_command TEXT)");
    if (kind == "v" && (!have_command || command.empty())) return fail("no V command to send");
    if (server.empty()) {
        // Without a server file only a V command goes, to the instance of the environment.
        const char* boss = std::getenv("OM_BOSS");
        if (kind != "v" || !boss || !*boss || !std::getenv("OM_ROOT_OBJ"))
            return fail("no instance named (-client SERVER)");
        server = boss;
    }
    std::string body;
    std::string why;
    if (kind == "v") {
        body = command;
    } else if (kind != "exit" && !read_file(file, &body, &why)) {
        return fail(why);
    }
    const int wait = timeout_ms();
    std::string path;
    if (!socket_of(server, 3 * wait, &path, &why)) return fail(why);
    const int fd = kt::os::connectLocal(path, wait, &why);
    if (fd < 0) return fail(why);
    const bool ok = kt::os::sendLocalRequest(fd, kind, body, wait, &why);
    ::close(fd);
    return ok ? 0 : fail(why);
}
