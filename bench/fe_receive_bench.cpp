// Receiving a 256^3 float field from a server on the loopback address: the front end's receiver
// (woken by the event loop's watch of its socket, the items applied to a field, the
// double-buffered output switched at the end of the result, the values read into the memory of
// a result no field holds any more) against the floor, in the same run: the same stream of
// messages read the way the receiver reads it (woken when the socket is readable, then
// non-blocking receives of at most 64 KiB until nothing more is there) into one buffer allocated
// once, and nothing done with it. Each result is timed from the request (a header and a
// document, as the front end's sender writes them) to the end of data. The server is a thread
// here that sends the items from memory, so that only the receiving side is measured. "ratio" is the receiver's time over the floor's
// (the goal: 1.5 or less), "MB_per_s" its rate (the goal: 1000 or more).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/base/dtype.h"
#include "platform/ev/ev.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_receive.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_wire.h"

namespace fe_receive_bench {
namespace {

constexpr int kSide = 256;
constexpr int64_t kNodes = int64_t{kSide} * kSide * kSide;

// The messages of one result: the grid type and sizes, the values, the end of data.
std::vector<unsigned char> result_bytes(const std::vector<float>& values) {
    std::vector<unsigned char> out;
    auto message = [&](int kind, int tag, const void* p, int64_t n, int dtype = 0) {
        FEKTMessage m;
        m.msg_type = FEKT_MSG_DATA;
        m.obj_kind = kind;
        m.subcode = tag;
        m.dtype = dtype;
        m.payload_len = n;
        m.total_len = kFEKTHeaderSize + n;
        unsigned char h[kFEKTHeaderSize];
        FEKTpack_header(m, h);
        out.insert(out.end(), h, h + kFEKTHeaderSize);
        const auto* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
    };
    const int32_t grid = 1, ndim = 3, nspace = 3, ncomp = 1, veclen = 1;
    const int64_t dims[3] = {kSide, kSide, kSide};
    const float points[6] = {0, 0, 0, 1, 1, 1};
    message(7, FEKT_SUB_GRID_TYPE, &grid, 4);
    message(7, 1, &ndim, 4);
    message(7, 2, dims, 24);
    message(7, 3, &nspace, 4);
    message(7, 5, points, 24);
    message(7, 8, &ncomp, 4);
    message(7, 9, &veclen, 4);
    message(7, 15, values.data(), static_cast<int64_t>(values.size() * sizeof(float)), DTYPE_FLOAT);
    message(FEKT_OBJ_END_OF_DATA, 0, nullptr, 0);
    return out;
}

int listen_loopback(int* port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

int call_loopback(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? s : -1;
}

// A server that answers every request (any message) with the result.
struct Server {
    int ls = -1;
    int port = 0;
    std::thread thread;
    const std::vector<unsigned char>* bytes = nullptr;

    void start() {
        ls = listen_loopback(&port);
        thread = std::thread([this] {
            const int sd = accept(ls, nullptr, nullptr);
            unsigned char h[kFEKTHeaderSize];
            for (;;) {
                if (FEKTSocketReadAll(sd, h, kFEKTHeaderSize) != kFEKTHeaderSize) break;
                FEKTMessage m;
                FEKTunpack_header(h, &m);
                std::vector<char> skip(static_cast<size_t>(m.payload_len));
                if (m.payload_len > 0) FEKTSocketReadAll(sd, skip.data(), static_cast<int>(m.payload_len));
                if (m.msg_type == FEKT_MSG_EXIT) break;
                const size_t n = bytes->size();
                size_t at = 0;
                while (at < n) {
                    const ssize_t w = send(sd, bytes->data() + at, n - at, MSG_NOSIGNAL);
                    if (w <= 0) break;
                    at += static_cast<size_t>(w);
                }
            }
            close(sd);
        });
    }
    void stop() {
        if (thread.joinable()) thread.join();
        close(ls);
    }
};

bool definitions() {
    static const bool ok = [] {
        OMtest_reset();
        return KTfe_register() == 1 &&
               kt_bench::load_object_definitions({"gd.v", "templ.v", "vis_remote_link.v"});
    }();
    return ok;
}

void BM_FeReceive_Field256(benchmark::State& state) {
    if (!definitions()) {
        state.SkipWithError("the definitions did not load");
        return;
    }
    FEKTset_stall_ms(60000);
    std::vector<float> values(static_cast<size_t>(kNodes));
    for (int64_t i = 0; i < kNodes; ++i) values[static_cast<size_t>(i)] = static_cast<float>(i % 1000);
    const std::vector<unsigned char> result = result_bytes(values);
    Server server;
    server.bytes = &result;
    server.start();
    const std::string text =
        "Keltrova.FEKTconnection link { hostname = \"127.0.0.1\"; port = " + std::to_string(server.port) +
        "; };\n"
        "Keltrova.FEKTsocket_send send { sd => <-.link.sd; };\n"
        "Keltrova.FEKTreceive recv { sd => <-.link.sd; mode = 2; sampling_all = 1; interval = 1; };\n"
        "link.open_sw = 1;\n"
        "recv.event_ctrl = 1;\n"
        "send.xml_str = \"<vizxml/>\";\n";
    OMparse_buffer(OMinst_obj, text.c_str(), 0);
    OMrun_pending_notifies();
    const OMobj_id recv = OMfind_str_subobj(OMinst_obj, "recv", 0);
    const OMobj_id send = OMfind_str_subobj(OMinst_obj, "send", 0);
    const kt::om::Params r(recv), s(send);
    if (r.get<int>("event_loop", 0) != 1) {
        state.SkipWithError("the front end did not connect");
        server.stop();
        return;
    }
    // The floor: the same stream into one buffer, timed in turn with the front end so that the
    // machine's load weighs on both alike.
    Server plain;
    plain.bytes = &result;
    plain.start();
    const int sd = call_loopback(plain.port);
    std::vector<double> floor_ms;
    std::vector<unsigned char> into(result.size());
    auto floor_once = [&] {
        unsigned char h[kFEKTHeaderSize] = {};
        const auto t0 = std::chrono::steady_clock::now();
        FEKTSocketWriteAll(sd, h, kFEKTHeaderSize);
        size_t at = 0;
        bool gone = false;
        while (at < into.size() && !gone) {
            pollfd p{sd, POLLIN, 0};
            if (poll(&p, 1, -1) != 1) break;
            while (at < into.size()) {
                const ssize_t n = ::recv(sd, into.data() + at, std::min<size_t>(into.size() - at, 65536), MSG_DONTWAIT);
                if (n > 0) {
                    at += static_cast<size_t>(n);
                    continue;
                }
                gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
        }
        floor_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    };
    std::vector<double> fe_ms;
    int k = 0;
    for (auto _ : state) {
        r.set("receive_update", 0);
        const auto t0 = std::chrono::steady_clock::now();
        s.set("send_xml", ++k);
        OMrun_pending_notifies();
        while (r.get<int>("receive_update", 0) != 1 && r.get<int>("socket_close", 0) != 1)
            EVrun_once(1);
        fe_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The member no longer shown is emptied, as the front end's network does.
        s.set("delete_stale", 0);
        r.set("delete_stale", k);
        OMrun_pending_notifies();
        floor_once();
    }
    if (r.get<int>("socket_close", 0) == 1) state.SkipWithError("the connection was lost");
    s.set("send_exit", 1);
    OMrun_pending_notifies();
    OMparse_buffer(OMinst_obj, "-recv; -send; -link;", 0);
    OMrun_pending_notifies();
    server.stop();

    FEKTMessage bye;
    bye.msg_type = FEKT_MSG_EXIT;
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(bye, h);
    FEKTSocketWriteAll(sd, h, kFEKTHeaderSize);
    close(sd);
    plain.stop();

    const double fe = kt_bench::median(fe_ms), fl = kt_bench::median(floor_ms);
    state.counters["front_end_ms"] = fe;
    state.counters["floor_ms"] = fl;
    state.counters["ratio"] = fl > 0 ? fe / fl : 0;
    state.counters["MB_per_s"] = fe > 0 ? static_cast<double>(result.size()) / 1e6 / (fe / 1e3) : 0;
}
BENCHMARK(BM_FeReceive_Field256)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace fe_receive_bench
