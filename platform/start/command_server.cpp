// The instance's server (see command_server.h).
#include "platform/start/command_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/os/local_socket.h"
#include "platform/start/start.h"
#include "platform/v/v.h"

namespace {

constexpr const char* kServerRoutine = "server";
// How long a client may take to send its request once connected, and to take the answer.
constexpr int kServerAnswerTimeoutMs = 5000;

struct ServerConnection {
    int fd = -1;
    kt::os::LocalRequest request;
};

struct CommandServer {
    kt::os::LocalListener listener;
    std::string file;
    std::map<int, std::unique_ptr<ServerConnection>> connections;
    OMserver_handler xfm = nullptr;
    OMserver_handler params = nullptr;
    OMserver_handler exit = nullptr;
    int served = 0;
    bool atexit_set = false;
};

CommandServer& command_server() {
    static CommandServer* s =
        new CommandServer;  // lives to the process's end: the exit hook uses it
    return *s;
}

void on_connection(void* arg);

void drop_connection(int fd) {
    CommandServer& s = command_server();
    EVdel_select(EV_READ, fd, on_connection, nullptr,
                 reinterpret_cast<void*>(static_cast<intptr_t>(fd)), 0);
    ::close(fd);
    s.connections.erase(fd);
}

// Applies one request → whether it was applied; the reason otherwise.
bool apply_request(const std::string& kind, const std::string& text, std::string* error) {
    CommandServer& s = command_server();
    if (kind == "v") {
        if (OMparse_buffer_named(OMinst_obj, text.c_str(), 0, "client") == 1) return true;
        *error = "the V command could not be applied";
        return false;
    }
    OMserver_handler handler = kind == "xfm"      ? s.xfm
                               : kind == "params" ? s.params
                               : kind == "exit"   ? s.exit
                                                  : nullptr;
    if (kind == "exit") {
        const bool ok = !handler || handler(text, error);
        OMquit_main_loop(0);
        return ok;
    }
    if (kind != "xfm" && kind != "params") {
        *error = "unknown request \"" + kind + "\"";
        return false;
    }
    if (!handler) {
        *error = "this instance takes no \"" + kind + "\" requests";
        return false;
    }
    return handler(text, error);
}

void on_connection(void* arg) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    CommandServer& s = command_server();
    auto it = s.connections.find(fd);
    if (it == s.connections.end()) return;
    ServerConnection& c = *it->second;
    switch (c.request.readAvailable(fd)) {
        case kt::os::LocalRequest::State::Incomplete:
            return;
        case kt::os::LocalRequest::State::Closed:
            drop_connection(fd);
            return;
        case kt::os::LocalRequest::State::Bad:
            ERRverror(kServerRoutine, ERR_WARNING, "refused %s", c.request.error().c_str());
            kt::os::answerLocalRequest(fd, false, c.request.error(), kServerAnswerTimeoutMs);
            drop_connection(fd);
            return;
        case kt::os::LocalRequest::State::Complete:
            break;
    }
    // The connection leaves the watch first: applying may run the loop (a progress check).
    EVdel_select(EV_READ, fd, on_connection, nullptr, arg, 0);
    const std::string kind = c.request.kind();
    const std::string text = c.request.body();
    std::string error;
    const bool ok = apply_request(kind, text, &error);
    // The answer means "done": what the request changed has reached its dependants.
    OMrun_pending_notifies();
    ++s.served;
    kt::os::answerLocalRequest(fd, ok, error, kServerAnswerTimeoutMs);
    ::close(fd);
    s.connections.erase(fd);
}

void on_server_listen(void*) {
    CommandServer& s = command_server();
    for (int fd = s.listener.accept(); fd >= 0; fd = s.listener.accept()) {
        auto c = std::make_unique<ServerConnection>();
        c->fd = fd;
        s.connections[fd] = std::move(c);
        void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
        EVadd_select(EV_READ, fd, on_connection, nullptr, arg, 0);
    }
}

// Whether the server file still holds this socket's path (one line).
bool server_file_names_socket(const std::string& file, const std::string& socket) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    std::string text(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text == socket;
}

// Writes the socket's path into the server file, once.
void publish_server_file(void*) {
    CommandServer& s = command_server();
    EVdel_select(EV_TIMER, -1, publish_server_file, nullptr, nullptr, 0);
    if (!s.listener.valid() || s.file.empty()) return;
    const int fd = ::open(s.file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    const std::string line = s.listener.path() + "\n";
    const bool written = fd >= 0 && ::ftruncate(fd, 0) == 0 &&
                         ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written)
        ERRverror(kServerRoutine, ERR_ERROR, "cannot write the server file \"%s\": %s",
                  s.file.c_str(), std::strerror(errno));
}

void stop_server_at_exit() {
    OMstop_server();
}

// The file after "-server" in an argument vector; null for none.
const char* server_file_in_args(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-server") == 0) return argv[i + 1];
    return nullptr;
}

// Sets `name` to `value` unless it holds that already: the program names the server before its
// other threads begin, and a write of the same value later would still race with their reads.
void set_env_once(const char* name, const char* value) {
    const char* now = std::getenv(name);
    if (!now || std::strcmp(now, value) != 0) ::setenv(name, value, 1);
}

// OM_BOSS the server file's absolute path, OM_ROOT_OBJ the instance root.
void name_server(const std::string& file) {
    char* absolute = ::realpath(file.c_str(), nullptr);
    set_env_once("OM_BOSS", absolute ? absolute : file.c_str());
    std::free(absolute);
    set_env_once("OM_ROOT_OBJ", "Root.Applications");
}

}  // namespace

int OMset_server_handler(const char* kind, OMserver_handler handler) {
    CommandServer& s = command_server();
    const std::string k = kind ? kind : "";
    if (k == "xfm") {
        s.xfm = handler;
    } else if (k == "params") {
        s.params = handler;
    } else if (k == "exit") {
        s.exit = handler;
    } else {
        return 0;
    }
    return 1;
}

int OMstart_server(const char* server_file) {
    OMstop_server();
    CommandServer& s = command_server();
    const std::string file = server_file ? server_file : "";
    if (file.empty()) {
        ERRverror(kServerRoutine, ERR_ERROR, "no server file named");
        return 0;
    }
    // The file was made by this user for this run; a link could send the path elsewhere.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        const std::string why = fd < 0 ? std::strerror(errno) : "not a file of this user";
        if (fd >= 0) ::close(fd);
        ERRverror(kServerRoutine, ERR_ERROR, "cannot use the server file \"%s\": %s", file.c_str(),
                  why.c_str());
        return 0;
    }
    kt::os::LocalListener listener = kt::os::LocalListener::create();
    if (!listener.valid()) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    s.listener = std::move(listener);
    s.file = file;
    // Programs this instance starts reach it with "ktclient -v_command" alone; a multi-view
    // master hands these on to its slaves as MASTER_OM_BOSS and MASTER_OM_ROOT_OBJ.
    name_server(file);
    s.served = 0;
    EVadd_select(EV_READ, s.listener.fd(), on_server_listen, nullptr, nullptr, 0);
    // The file names the socket once the loop runs: a client then waits for an instance that
    // still starts up by the file, and its answer comes without the start-up's delay.
    EVadd_select(EV_TIMER, -1, publish_server_file, nullptr, nullptr, 0);
    if (!s.atexit_set) {
        s.atexit_set = true;
        std::atexit(stop_server_at_exit);
    }
    return 1;
}

int OMstart_server_from_args(int argc, char** argv) {
    const char* file = server_file_in_args(argc, argv);
    return file ? OMstart_server(file) : 1;
}

int OMname_server_from_args(int argc, char** argv) {
    const char* file = server_file_in_args(argc, argv);
    if (!file || !*file) return 0;
    name_server(file);
    return 1;
}

void OMstop_server() {
    CommandServer& s = command_server();
    for (auto& [fd, c] : s.connections) {
        EVdel_select(EV_READ, fd, on_connection, nullptr,
                     reinterpret_cast<void*>(static_cast<intptr_t>(fd)), 0);
        ::close(fd);
    }
    s.connections.clear();
    if (s.listener.valid()) {
        EVdel_select(EV_READ, s.listener.fd(), on_server_listen, nullptr, nullptr, 0);
        EVdel_select(EV_TIMER, -1, publish_server_file, nullptr, nullptr, 0);
        if (!s.file.empty() && server_file_names_socket(s.file, s.listener.path()))
            ::unlink(s.file.c_str());
        s.listener.close();
    }
    s.file.clear();
}

std::string OMserver_socket_path() {
    return command_server().listener.path();
}

int OMserver_requests_served() {
    return command_server().served;
}
