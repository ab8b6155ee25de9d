// The front end's manager: asked with --sendexit, it tells the computation server that serves
// the front end to stop what it computes in the background, by the server's exit message. The
// front end starts it with an argument vector when the user leaves.
//
//   Keltrova_FEManager --hpc --sendexit [--ziv_host HOST | --rhost HOST] [--fe_port N | --rport N]
//                      [--hpc_user U] [--torvik_host H] [--address A] [--ziv_user U]
//                      [--fe_cgi_url URL] [--kt_info_file F] [--ruser U]
//
// The session key is read from the environment variable HPC_SESSION_KEY, never from the command
// line, which every user of the machine can read; it is never printed. With KT_DEBUG set the
// request is traced on standard error, the key as a mask. Exit status 0 when the exit message
// was sent (or nothing was asked), 1 otherwise, with one line saying why.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "src/fe/fe_wire.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "Keltrova_FEManager: %s\n", why.c_str());
    return 1;
}

int connect_to(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int sd = -1;
    for (addrinfo* a = list; a && sd < 0; a = a->ai_next) {
        sd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sd >= 0 && connect(sd, a->ai_addr, a->ai_addrlen) != 0) {
            close(sd);
            sd = -1;
        }
    }
    freeaddrinfo(list);
    return sd;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    bool send_exit = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hpc") continue;
        if (a == "--sendexit") {
            send_exit = true;
        } else if (a == "--hpc_session_key") {
            return fail("the session key is taken from HPC_SESSION_KEY in the environment only");
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            options[a] = argv[++i];
        } else {
            return fail("unknown argument \"" + a + "\"");
        }
    }
    const char* key = std::getenv("HPC_SESSION_KEY");
    if (std::getenv("KT_DEBUG")) {
        std::fprintf(stderr, "Keltrova_FEManager:%s", send_exit ? " sendexit" : "");
        for (const auto& [name, value] : options) std::fprintf(stderr, " %s %s", name.c_str(), value.c_str());
        std::fprintf(stderr, " session key %s\n", key && *key ? "********" : "(none)");
    }
    if (!send_exit) return 0;
    auto pick = [&](const char* a, const char* b) {
        auto it = options.find(a);
        if (it == options.end()) it = options.find(b);
        return it == options.end() ? std::string() : it->second;
    };
    const std::string host = pick("--ziv_host", "--rhost");
    const std::string port = pick("--fe_port", "--rport");
    if (port.empty()) return fail("no server port given (--fe_port or --rport): nothing to stop");
    const int sd = connect_to(host.empty() ? "localhost" : host, port);
    if (sd < 0) return fail("cannot reach the server at " + (host.empty() ? "localhost" : host) + " port " + port);
    FEKTMessage m;
    m.msg_type = FEKT_MSG_EXIT;
    m.total_len = kFEKTHeaderSize;
    unsigned char header[kFEKTHeaderSize];
    FEKTpack_header(m, header);
    const bool ok = FEKTSocketWriteAll(sd, header, kFEKTHeaderSize) == kFEKTHeaderSize;
    close(sd);
    return ok ? 0 : fail("the exit message could not be sent");
}
