#include "src/fe/fe_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// No single send or receive moves more than this.
constexpr int kPiece = 65536;

int g_stall_ms = 10000;

// The slowest line a result is still expected over, in bytes per second.
constexpr int64_t kSlowestRate = 64 * 1024;

// Below 65536 while the transfers still ask for a 64 KiB send buffer; set to 65536 once the
// system refuses, after which no transfer asks again.
int g_send_buffer = 1000;

// The descriptor whose send buffer was asked for last: a receiver that takes a result in many
// pieces asks once, not once a piece (the option stays set on the socket). Forgotten when the
// descriptor gets a new connection.
int g_asked_sd = -1;

void ask_send_buffer(int sd) {
    if (g_send_buffer >= kPiece || sd == g_asked_sd) return;
    g_asked_sd = sd;
    const int size = kPiece;
    if (setsockopt(sd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) g_send_buffer = kPiece;
}

// Waits until the socket is ready for `events` → true; false after the stall time or on a
// failure of the wait.
bool wait_ready(int sd, short events) {
    pollfd p{sd, events, 0};
    for (;;) {
        const int r = poll(&p, 1, g_stall_ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

void put32(unsigned char* at, int32_t v) { std::memcpy(at, &v, 4); }
void put64(unsigned char* at, int64_t v) { std::memcpy(at, &v, 8); }
int32_t get32(const unsigned char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
int64_t get64(const unsigned char* at) {
    int64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

}  // namespace

void FEKTpack_header(const FEKTMessage& m, unsigned char out[kFEKTHeaderSize]) {
    put64(out + 0, m.total_len);
    put32(out + 8, m.seq);
    put32(out + 12, m.msg_type);
    put32(out + 16, m.cmd_flag);
    put32(out + 20, m.grid_index);
    put32(out + 24, m.obj_kind);
    put32(out + 28, m.elem_index);
    put32(out + 32, m.subcode);
    put32(out + 36, m.dtype);
    put32(out + 40, m.comp_index);
    put32(out + 44, m.cell_comp);
    put64(out + 48, m.payload_len);
}

void FEKTunpack_header(const unsigned char in[kFEKTHeaderSize], FEKTMessage* m) {
    m->total_len = get64(in + 0);
    m->seq = get32(in + 8);
    m->msg_type = get32(in + 12);
    m->cmd_flag = get32(in + 16);
    m->grid_index = get32(in + 20);
    m->obj_kind = get32(in + 24);
    m->elem_index = get32(in + 28);
    m->subcode = get32(in + 32);
    m->dtype = get32(in + 36);
    m->comp_index = get32(in + 40);
    m->cell_comp = get32(in + 44);
    m->payload_len = get64(in + 48);
}

int FEKTSocketWriteAll(int sd, const void* data, int n) {
    if (sd < 0 || n < 0 || (n > 0 && !data)) return -1;
    ask_send_buffer(sd);
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < n) {
        const int piece = std::min(n - done, kPiece);
        const ssize_t r = send(sd, p + done, static_cast<size_t>(piece), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!wait_ready(sd, POLLOUT)) return -1;
    }
    return n;
}

int FEKTSocketReadAll(int sd, void* buffer, int n) {
    if (sd < 0 || n < 0 || (n > 0 && !buffer)) return -1;
    ask_send_buffer(sd);
    // Blocking reads that wait for whole pieces wake the program once a piece rather than at
    // every packet; the receive time-out bounds each wait by the stall time.
    const int flags = fcntl(sd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(sd, F_SETFL, flags & ~O_NONBLOCK);
    timeval old{};
    socklen_t old_len = sizeof old;
    const bool had = getsockopt(sd, SOL_SOCKET, SO_RCVTIMEO, &old, &old_len) == 0;
    const timeval limit{g_stall_ms / 1000, (g_stall_ms % 1000) * 1000};
    setsockopt(sd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        const int piece = std::min(n - done, kPiece);
        const ssize_t r = recv(sd, p + done, static_cast<size_t>(piece), MSG_WAITALL);
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;  // closed by the peer, failed, or nothing for the stall time
    }
    if (had) setsockopt(sd, SOL_SOCKET, SO_RCVTIMEO, &old, sizeof old);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(sd, F_SETFL, flags);
    return done == n ? n : -1;
}

int FEKTSocketReadSome(int sd, void* buffer, int n) {
    if (sd < 0 || n <= 0 || !buffer) return -1;
    ask_send_buffer(sd);
    for (;;) {
        const ssize_t r = recv(sd, buffer, static_cast<size_t>(std::min(n, kPiece)), MSG_DONTWAIT);
        if (r > 0) return static_cast<int>(r);
        if (r == 0) return -1;
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                return 0;
            case ENOBUFS:
                // The system is short of buffers: try again at the next poll.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return 0;
            default:
                // A reset, an aborted or shut-down connection, and a descriptor that is no
                // connected socket at all: nothing will ever come.
                return -1;
        }
    }
}

int FEKTSocketProbe(int sd, void* scratch, int n) {
    if (sd < 0 || n <= 0 || !scratch) return -1;
    for (;;) {
        // One peek tells how much is there: a peek takes nothing, so adding up several would
        // count the same bytes again.
        const ssize_t r = recv(sd, scratch, static_cast<size_t>(n), MSG_PEEK | MSG_DONTWAIT);
        if (r >= n) return n;
        if (r >= 0) return 0;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int64_t FEKTmessage_time_ms(int64_t payload_len) {
    const int64_t n = payload_len > 0 ? payload_len : 0;
    return g_stall_ms + n / kSlowestRate * 1000 + n % kSlowestRate * 1000 / kSlowestRate;
}

std::string FEKTpeer_text(int sd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (sd < 0 || getpeername(sd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "the server";
    char host[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return "the server at " + std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        return "the server at [" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return "the server";
}

namespace {
// The descriptors a goodbye was sent on, and those whose loss was told (main thread only, as
// every transfer of the link).
std::vector<int>& farewells() {
    static std::vector<int> sds;
    return sds;
}
std::vector<int>& losses() {
    static std::vector<int> sds;
    return sds;
}
}  // namespace

bool FEKTloss_first_told(int sd) {
    if (sd <= 0) return true;
    std::vector<int>& v = losses();
    if (std::find(v.begin(), v.end(), sd) != v.end()) return false;
    v.push_back(sd);
    return true;
}

void FEKTnote_farewell(int sd) {
    if (sd > 0 && !FEKTfarewell_sent(sd)) farewells().push_back(sd);
}
bool FEKTfarewell_sent(int sd) {
    const std::vector<int>& v = farewells();
    return std::find(v.begin(), v.end(), sd) != v.end();
}
void FEKTfarewell_clear(int sd) {
    std::erase(farewells(), sd);
    std::erase(losses(), sd);
    if (sd == g_asked_sd) g_asked_sd = -1;
}

int FEKTstall_ms() { return g_stall_ms; }
void FEKTset_stall_ms(int ms) { g_stall_ms = ms > 0 ? ms : 1; }
