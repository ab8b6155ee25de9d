/*
 * Opens, awaits and closes the TCP link to the server and mirrors its state in the object's
 * values. An update with "open_sw" on calls the server first; if that fails and "use_server" is
 * set, it listens on the same port and an event callback takes the server's call. Either way the
 * connected descriptor ends up in "sd". The state lives in a heap record kept under "internal",
 * made by the Inst method and freed by the Deinst method, and the update decides what to do from
 * the "connstatus" published earlier.
 */
#include "src/fe/fe_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/om/params.h"
#include "src/fe/fe_wire.h"

namespace {

// Published as "connstatus" and compared with that value in the next update, so the numbers are
// part of the object's interface.
enum Status { kClosed = 0, kListening = 1, kConnected = 2 };
enum Mode { kClient = 0, kServer = 1 };

// What the accept callback needs without reading the object's values.
struct FEKTConnection {
    // Lets code that is handed just the record, such as the accept callback, publish to the right
    // object.
    OMobj_id obj = OMnull_obj;
    int port = 0;
    // Above 0 only while the link waits for a call; the accept watch is then registered on it and
    // has to be removed before it is closed.
    int lsd = 0;
    int sd = 0;
    int connection = 0;
    int mode = kClient;
    int status = kClosed;
    // The addresses the server may call from (those of "hostname").
    std::vector<sockaddr_storage> peers;
};

// A socket, close-on-exec, never descriptor 0: "sd" 0 means that there is none.
int new_socket(int family) {
    int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s == 0) {
        // The kernel hands out the lowest free number, so 0 can turn up when standard input is
        // closed. The duplicate gets a number of 3 or more; if duplicating fails, the result is -1
        // like any failed socket call.
        const int moved = fcntl(s, F_DUPFD_CLOEXEC, 3);
        close(s);
        s = moved;
    }
    return s;
}

// Every message goes out as a header and then its payload, two writes. Held back until the
// peer acknowledged the header (which a peer may delay by tens of milliseconds), the payload
// of every request would wait that long before the server could start on it.
void send_at_once(int s) {
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Takes the descriptor by reference and sets it to 0, so a second call does nothing.
// FEKTfarewell_clear runs while the number still belongs to this socket; after the close the
// kernel may give it to another.
void close_socket(int& s) {
    if (s > 0) {
        FEKTfarewell_clear(s);
        shutdown(s, SHUT_RDWR);
        close(s);
    }
    s = 0;
}

// Copies the record's state to the object. Callers finish changing the record first, so the values
// written here belong together.
void publish(const FEKTConnection& c) {
    OMpush_ctx(c.obj, 2, 0, 0);
    const kt::om::Params p(c.obj);
    p.set("connstatus", c.status);
    p.set("mode", c.mode);
    p.set("connection", c.connection);
    p.set("sd", c.sd);
    p.set("lsd", c.lsd);
    OMpop_ctx(c.obj);
}

// Forgets the state but closes nothing, so the descriptors must be closed beforehand. The object
// id stays, since the record is used again when the link is next opened.
void reset(FEKTConnection& c) {
    c.port = c.lsd = c.sd = c.connection = 0;
    c.mode = kClient;
    c.status = kClosed;
    c.peers.clear();
}

// The addresses of a host (a dotted IPv4 or IPv6 address, or a name), for the port.
std::vector<addrinfo> resolve(const std::string& host, int port, std::vector<sockaddr_storage>* out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // The caller's vector may already hold addresses; the new ones start at this index.
    const size_t base = out->size();
    std::vector<addrinfo> list;
    if (host.empty() || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return list;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        out->push_back(s);
        // The copies outlive freeaddrinfo, but their address pointers still lead into the freed
        // list until they are redirected below.
        addrinfo copy = *a;
        copy.ai_next = nullptr;
        list.push_back(copy);
    }
    freeaddrinfo(found);
    // Done only after the last push_back, which may move the vector's storage. The returned
    // entries point into *out, so the caller must keep that vector alive and unchanged while using
    // them.
    for (size_t i = 0; i < list.size(); ++i)
        list[i].ai_addr = reinterpret_cast<sockaddr*>(&(*out)[base + i]);
    return list;
}

// Connects within the stall time (a host that never answers must not hold the program) → 0, or
// the reason it did not (an errno value).
int connect_within(int s, const sockaddr* a, socklen_t len) {
    // The socket is made non-blocking just for the attempt, so that poll can limit the wait; the
    // old flags are put back at the end.
    const int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int why = connect(s, a, len) == 0 ? 0 : errno;
    if (why == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int err = 0;
        socklen_t el = sizeof err;
        // A positive result says that the attempt has ended, not that it succeeded. SO_ERROR then
        // gives the outcome: 0 when connected, ECONNREFUSED when nothing listens.
        const int r = poll(&p, 1, FEKTstall_ms());
        if (r == 0)
            why = ETIMEDOUT;
        else if (r < 0)
            why = errno;
        else
            why = getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &el) == 0 ? err : errno;
    }
    fcntl(s, F_SETFL, flags);
    return why;
}

// Returns 1 with the record filled and published, or -1 with the record unchanged. The quiet flag
// holds back the message about a failed connection, but not the one about a host that does not
// resolve.
int do_connect(FEKTConnection& c, bool quiet) {
    const kt::om::Params p(c.obj);
    const std::optional<std::string> host = p.get_string("hostname");
    const std::optional<int> port = p.get<int>("port");
    if (!host || !port) return -1;
    std::vector<sockaddr_storage> addresses;
    const std::vector<addrinfo> list = resolve(*host, *port, &addresses);
    if (list.empty()) {
        ERRverror("", ERR_ERROR, "Invalid host <%s>", host->c_str());
        return -1;
    }
    int why = 0;
    // Addresses are tried in the resolver's order until one connects. Each may take the full stall
    // time, so three silent addresses take three times as long; the message names the reason of
    // the last one.
    for (const addrinfo& a : list) {
        int s = new_socket(a.ai_family);
        if (s < 0) {
            why = errno;
            continue;
        }
        why = connect_within(s, a.ai_addr, a.ai_addrlen);
        if (why == 0) {
            send_at_once(s);
            FEKTfarewell_clear(s);
            c.sd = s;
            c.status = kConnected;
            c.mode = kClient;
            c.connection = 1;
            publish(c);
            return 1;
        }
        close_socket(s);
    }
    // With the server fallback a refused call is the usual start: the server calls us instead.
    if (!quiet)
        ERRverror("", ERR_ERROR, "cannot connect to the server at %s:%d: %s", host->c_str(), *port,
                  why == ECONNREFUSED ? "nothing listens there (or it serves another front end)"
                  : why == ETIMEDOUT  ? "it does not answer"
                                      : std::strerror(why));
    return -1;
}

// Compares addresses without their ports, because a caller's own port is usually picked by its
// system and differs from the configured one.
bool same_host(const sockaddr_storage& a, const sockaddr_storage& b) {
    auto v4 = [](const sockaddr_storage& s, in_addr* out) {
        if (s.ss_family == AF_INET) {
            *out = reinterpret_cast<const sockaddr_in&>(s).sin_addr;
            return true;
        }
        const in6_addr& a6 = reinterpret_cast<const sockaddr_in6&>(s).sin6_addr;
        // The listening socket is IPv6 and also takes IPv4 callers, which then show up as mapped
        // IPv6 addresses. Bytes 12 to 15 of such an address are the IPv4 address, so it can be
        // compared with one resolved as plain IPv4.
        if (s.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a6)) {
            std::memcpy(out, a6.s6_addr + 12, 4);
            return true;
        }
        return false;
    };
    in_addr x{}, y{};
    if (v4(a, &x) && v4(b, &y)) return x.s_addr == y.s_addr;
    if (a.ss_family == AF_INET6 && b.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, 16) == 0;
    return false;
}

// Any other address family, or a failed conversion, leaves the "?".
std::string address_text(const sockaddr_storage& s) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (s.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s).sin_addr, text, sizeof text);
    else if (s.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(s).sin6_addr, text, sizeof text);
    return text;
}

// Runs when the listening socket has a caller. A refused or vanished caller leaves the watch and
// the socket in place; a peer taken or a lasting error ends the listening and publishes the new
// state. The argument is the record given at registration, which must therefore outlive the watch.
void FEKTSocketAccept(void* arg) {
    FEKTConnection& c = *static_cast<FEKTConnection*>(arg);
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int s = accept4(c.lsd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (s == 0) {
        const int moved = fcntl(s, F_DUPFD_CLOEXEC, 3);
        close(s);
        s = moved;
    }
    if (s > 0) {
        bool known = false;
        for (const sockaddr_storage& p : c.peers) known = known || same_host(p, from);
        if (!known) {
            // Only the server named in the settings may call: anyone else is turned away and
            // the link goes on waiting for it.
            ERRverror("", ERR_WARNING,
                      "a connection from %s was refused: the link waits for the server at %s",
                      address_text(from).c_str(),
                      c.peers.empty() ? "?" : address_text(c.peers.front()).c_str());
            close_socket(s);
            return;
        }
    } else if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) {
        return;  // the caller went away before we took it: wait for the next
    }
    // The waiting is over whichever way the accept went. The watch is removed with the same
    // arguments it was added with, and before its descriptor is closed.
    EVdel_select(EV_READ, c.lsd, FEKTSocketAccept, nullptr, &c, 1);
    if (s <= 0) {
        ERRverror("", ERR_ERROR, "waiting for the server to call on port %d failed: %s", c.port,
                  std::strerror(errno));
        c.status = kClosed;
        c.mode = kClient;
        c.connection = 0;
        c.sd = 0;
    } else {
        // On Linux an accepted socket does not inherit O_NONBLOCK, and accept4 was asked for
        // close-on-exec alone.
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
        send_at_once(s);
        FEKTfarewell_clear(s);
        c.sd = s;
        c.status = kConnected;
        c.mode = kServer;
        c.connection = 1;
    }
    // One peer only: nobody else can call once it has.
    close_socket(c.lsd);
    // Comes after the close so that "lsd" is published as 0.
    publish(c);
}

// Returns 1 once the link is waiting, which is not yet a connection: "connstatus" is then 1 and
// becomes 2 when the callback has taken the server's call.
int do_listen(FEKTConnection& c) {
    const kt::om::Params p(c.obj);
    const std::optional<std::string> host = p.get_string("hostname");
    const std::optional<int> port = p.get<int>("port");
    if (!host || !port) return -1;
    c.peers.clear();
    // Only the addresses matter here, so the returned list is dropped. They are collected before
    // listening because the callback turns away callers that match none of them.
    resolve(*host, *port, &c.peers);
    if (c.peers.empty()) {
        ERRverror("", ERR_ERROR, "Invalid host <%s>: the link does not know whom to wait for",
                  host->c_str());
        return -1;
    }
    // Both address families on one socket.
    int s = new_socket(AF_INET6);
    if (s < 0) return -1;
    const int off = 0, on = 1;
    // Both options must be set before bind to have their effect. SO_REUSEADDR lets the port be
    // bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(static_cast<uint16_t>(*port));
    if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(s, 1) != 0) {
        // Saved at once, because the calls in close_socket may change errno.
        const int why = errno;
        close_socket(s);
        ERRverror("", ERR_ERROR,
                  "cannot connect to the server at %s:%d, nor wait for it to call on port %d: %s",
                  host->c_str(), *port, *port, std::strerror(why));
        return -1;
    }
    c.lsd = s;
    // The event loop keeps the record's address, which stays valid because the record is on the
    // heap and its owner removes the watch before deleting it.
    EVadd_select(EV_READ, c.lsd, FEKTSocketAccept, nullptr, &c, 1);
    c.status = kListening;
    c.mode = kServer;
    c.sd = 0;
    publish(c);
    return 1;
}

// The order matters: the watch goes before its socket, the sockets before reset wipes their
// numbers, and publish comes last to show the closed state.
void close_link(FEKTConnection& c) {
    if (c.lsd > 0) EVdel_select(EV_READ, c.lsd, FEKTSocketAccept, nullptr, &c, 1);
    close_socket(c.lsd);
    close_socket(c.sd);
    reset(c);
    publish(c);
}

FEKTConnection* record(OMobj_id obj) {
    return kt::om::Params(obj).get_ptr<FEKTConnection>("internal");
}

}  // namespace

int FEKTSocketInst(OMobj_id obj, int, int) {
    auto* c = new FEKTConnection;
    c->obj = obj;
    const kt::om::Params p(obj);
    // Once stored, the record belongs to the object until the Deinst method deletes it; if storing
    // fails, nobody else would free it, so it is deleted here.
    if (!p.set_ptr("internal", c)) {
        delete c;
        return -1;
    }
    p.set("connection", 0);
    return 1;
}

// Acts only where switch and state disagree: on while closed opens the link, off while not closed
// ends it. With "open_sw" 1 and "connstatus" 1 it goes on waiting. If a needed value is missing it
// returns -1 before changing anything.
int FEKTSocketUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const auto open_sw = p.get<int>("open_sw");
    const auto port = p.get<int>("port");
    const auto status = p.get<int>("connstatus");
    const auto mode = p.get<int>("mode");
    if (!open_sw || !port || !status || !mode || !p.get_string("hostname") ||
        !p.get<int>("connection"))
        return -1;
    FEKTConnection* c = record(obj);
    if (!c) return -1;
    c->obj = obj;
    // Kept in the record for the callback's error message; reset clears it, so it is stored on
    // each update.
    c->port = *port;
    if (*open_sw >= 1 && *status == kClosed) {
        const bool fallback = p.get<int>("use_server", 0) != 0;
        if (do_connect(*c, fallback) == 1) {
            p.set("client_timer", 0);
        } else if (!fallback) {
            // Without the fallback "open_sw" stays on and "connstatus" stays 0, so the next update
            // calls the server again.
            p.set("client_timer", 1);
        } else if (do_listen(*c) != 1) {
            // Neither calling nor listening worked: the switch goes back to off, so the next
            // update does not try again by itself.
            p.set("open_sw", 0);
            reset(*c);
            return -1;
        }
    } else if (*open_sw == 0 && *status != kClosed) {
        close_link(*c);
    }
    return 1;
}

// Closes what is open without publishing, unlike close_link, since the object is on its way out.
int FEKTSocketDeinst(OMobj_id obj, int, int) {
    FEKTConnection* c = record(obj);
    if (!c) return -1;
    // The accept watch goes before the socket it watches.
    if (c->status != kClosed || c->lsd > 0 || c->sd > 0) {
        if (c->lsd > 0) EVdel_select(EV_READ, c->lsd, FEKTSocketAccept, nullptr, c, 1);
        close_socket(c->lsd);
        close_socket(c->sd);
    }
    delete c;
    // A later call then finds no record and returns -1 instead of using freed memory.
    kt::om::Params(obj).set_ptr("internal", nullptr);
    return 1;
}
