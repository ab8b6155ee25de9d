// A computation server for the front end to talk to: it speaks the server's side of the front
// end's wire, serves one data set read by the program's own readers, answers init info, and
// streams the data set as tagged items, then an end of data, for every pipeline document or
// command file it is sent. Told to, it misbehaves as a broken or hostile server would, so that
// the front end's handling of each case can be tried.
//
//   ktfe_server --field FILE [--port N] [--bind ADDRESS] [--ready FILE] [--misbehave HOW]
//
// --port 0 (the default) takes a free port; the port is printed on standard output and written
// to the --ready file once the server listens. It serves one front end and ends when that one
// sends exit or terminate, or leaves. HOW is one of: stall (stops after the first header of a
// result), short (announces more payload than it sends, then closes), close (closes in the
// middle of a payload), huge (announces a payload of 2^40 bytes), error=CODE (sends the error
// report CODE before the result).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/v/v.h"
#include "src/app/registration.h"
#include "src/fe/fe_wire.h"

namespace {

struct Options {
    std::string field;
    int port = 0;
    std::string bind = "127.0.0.1";
    std::string ready;
    std::string misbehave;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "ktfe_server: %s\n", why.c_str());
    std::exit(1);
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--field") o.field = value();
        else if (a == "--port") o.port = std::atoi(value().c_str());
        else if (a == "--bind") o.bind = value();
        else if (a == "--ready") o.ready = value();
        else if (a == "--misbehave") o.misbehave = value();
        else fail("unknown option " + a);
    }
    if (o.field.empty()) fail("no data set: --field FILE");
    return o;
}

// The program's runtime, headless, with its definitions and readers; the data set read.
OMobj_id read_data_set(const std::string& file) {
    if (KTstart_headless("ktfe_server") != 1) fail("the program's definitions could not be loaded");
    std::string quoted = "\"";
    for (char c : file) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    const std::string text = "Keltrova.KTfieldReader data_set { filename = " + quoted + "; };";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) fail("cannot make a reader for " + file);
    OMrun_pending_notifies();
    OMobj_id out = OMfind_str_subobj(OMinst_obj, "data_set.out", 0);
    OMobj_id field = OMnull_obj;
    if (OMis_null_obj(out) || OMget_obj_val(out, &field) != 1 || OMis_null_obj(field))
        fail("cannot read " + file);
    int64_t n = 0;
    if (FLDget_nnodes(field, &n) != 1 || n <= 0) fail(file + " holds no nodes");
    return field;
}

class Peer {
  public:
    Peer(int sd, std::string misbehave) : sd_(sd), misbehave_(std::move(misbehave)) {}

    void message(int32_t type, int32_t kind, int32_t tag, const void* payload, int64_t n,
                 int32_t dtype = 0, int32_t comp = 0, int32_t cell_comp = 0) {
        FEKTMessage m;
        m.msg_type = type;
        m.obj_kind = kind;
        m.subcode = tag;
        m.dtype = dtype;
        m.comp_index = comp;
        m.cell_comp = cell_comp;
        m.payload_len = n;
        m.total_len = kFEKTHeaderSize + n;
        if (misbehave_ == "huge" && n > 0) m.payload_len = int64_t{1} << 40;
        if (misbehave_ == "short" && n > 0) m.payload_len = n + 1000;
        unsigned char h[kFEKTHeaderSize];
        FEKTpack_header(m, h);
        if (FEKTSocketWriteAll(sd_, h, kFEKTHeaderSize) != kFEKTHeaderSize) std::exit(0);
        if (misbehave_ == "stall" || misbehave_ == "huge") {
            // Nothing more ever comes; the front end must give up by itself.
            std::this_thread::sleep_for(std::chrono::seconds(600));
            std::exit(0);
        }
        if (n <= 0) return;
        if (misbehave_ == "close") {
            FEKTSocketWriteAll(sd_, payload, static_cast<int>(n / 2));
            close(sd_);
            std::exit(0);
        }
        if (FEKTSocketWriteAll(sd_, payload, static_cast<int>(n)) != n) std::exit(0);
        if (misbehave_ == "short") {
            close(sd_);
            std::exit(0);
        }
    }
    void item(int32_t tag, const void* p, int64_t n, int32_t dtype = 0, int32_t comp = 0,
              int32_t cell_comp = 0) {
        message(FEKT_MSG_DATA, kind_, tag, p, n, dtype, comp, cell_comp);
    }
    void item_int(int32_t tag, int32_t v, int32_t comp = 0, int32_t cell_comp = 0) {
        item(tag, &v, 4, 0, comp, cell_comp);
    }
    void item_long(int32_t tag, int64_t v, int32_t comp = 0) { item(tag, &v, 8, 0, comp); }
    void set_kind(int32_t kind) { kind_ = kind; }

  private:
    int sd_;
    std::string misbehave_;
    int32_t kind_ = 7;
};

// The cell-set type names of the stream, by index.
int cell_type_index(const char* name) {
    static const char* const names[] = {"",    "Point", "Line",  "Polyline", "Tri",   "Quad",
                                        "Tet", "Hex",   "Prism", "Pyr",      "Polytri"};
    for (int k = 1; k < 11; ++k)
        if (std::strcmp(names[k], name) == 0) return k;
    return -1;
}

void stream_node_data(Peer& peer, OMobj_id field) {
    int ncomp = 0;
    FLDget_node_data_ncomp(field, &ncomp);
    peer.item_int(8, ncomp);
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 1;
        FLDget_node_data_veclen(field, c, &veclen);
        peer.item_int(9, veclen, c);
        char label[256] = "";
        if (FLDget_node_data_label(field, c, label, sizeof label) == 1)
            peer.item(13, label, static_cast<int64_t>(std::strlen(label)) + 1, 0, c);
        int type = DTYPE_FLOAT;
        void* values = nullptr;
        int64_t size = 0;
        if (FLDget_node_data_v(field, c, &type, &values, &size, 0) != 1 || !values) continue;
        const int tsize = DTYPEtype_size_of(type);
        peer.item(15, values, size * tsize, type, c);
        ARRfree(values);
    }
}

// The data set as the items of one result: its grid type first, then the field.
void stream_field(Peer& peer, OMobj_id field) {
    int grid = -1;
    const bool structured = FLDget_grid_type(field, &grid) == 1;
    // The stream's grid types: 1 uniform, 2 rectilinear, 3 structured, 4 unstructured.
    const int32_t stream_grid = !structured ? 4 : grid == 1 ? 1 : grid == 2 ? 2 : 3;
    peer.item_int(FEKT_SUB_GRID_TYPE, stream_grid);
    int nspace = 3;
    FLDget_nspace(field, &nspace);
    if (structured) {
        int ndim = 0;
        int64_t* dims = nullptr;
        FLDget_dims(field, &dims, &ndim);
        peer.item_int(1, ndim);
        peer.item(2, dims, 8 * int64_t{ndim});
        ARRfree(dims);
        peer.item_int(3, nspace);
        float* points = nullptr;
        int64_t size = 0;
        if (grid == 1 || grid == 2) {
            if (FLDget_points(field, &points, &size, 0) == 1 && points) {
                peer.item(5, points, 4 * size);
                ARRfree(points);
            }
        } else if (FLDget_coord(field, &points, &size, 0) == 1 && points) {
            peer.item(7, points, 4 * size);
            ARRfree(points);
        }
    } else {
        int64_t nnodes = 0;
        FLDget_nnodes(field, &nnodes);
        peer.item_long(6, nnodes);
        peer.item_int(3, nspace);
        float* coord = nullptr;
        int64_t size = 0;
        if (FLDget_coord(field, &coord, &size, 0) == 1 && coord) {
            peer.item(7, coord, 4 * size);
            ARRfree(coord);
        }
        peer.item(17, nullptr, 0);
        int nsets = 0;
        FLDget_ncell_sets(field, &nsets);
        for (int s = 0; s < nsets; ++s) {
            OMobj_id set = OMnull_obj;
            char name[64] = "";
            if (FLDget_cell_set(field, s, &set) != 1 ||
                FLDget_cell_set_name(set, name, sizeof name) != 1)
                continue;
            const int index = cell_type_index(name);
            if (index < 0) continue;
            peer.item_int(18, index);
            int64_t ncells = 0;
            FLDget_ncells(set, &ncells);
            peer.item_long(19, ncells, s);
            int32_t* list = nullptr;
            int64_t n = 0;
            if (FLDget_node_connect_n(set, &list, &n, 0) == 1 && list) {
                peer.item(23, list, 4 * n, 0, s);
                ARRfree(list);
            }
        }
    }
    stream_node_data(peer, field);
}

bool read_exactly(int sd, void* p, int n) {
    // The front end may think for as long as it likes between requests.
    pollfd w{sd, POLLIN, 0};
    if (poll(&w, 1, -1) != 1) return false;
    return FEKTSocketReadAll(sd, p, n) == n;
}

void serve(int sd, OMobj_id field, const std::string& misbehave) {
    Peer peer(sd, misbehave);
    for (;;) {
        unsigned char h[kFEKTHeaderSize];
        if (!read_exactly(sd, h, kFEKTHeaderSize)) return;
        FEKTMessage m;
        FEKTunpack_header(h, &m);
        if (m.payload_len < 0 || m.payload_len > (int64_t{1} << 30)) return;
        std::vector<char> payload(static_cast<size_t>(m.payload_len));
        if (m.payload_len > 0 && FEKTSocketReadAll(sd, payload.data(), static_cast<int>(m.payload_len)) != m.payload_len)
            return;
        switch (m.msg_type) {
            case FEKT_MSG_INIT_INFO: {
                const unsigned char info[3] = {1, 8, static_cast<unsigned char>(payload.size() >= 3 ? payload[2] : 0)};
                peer.message(FEKT_MSG_INIT_INFO, 0, 0, info, 3);
                break;
            }
            case FEKT_MSG_DATA: {
                peer.message(FEKT_MSG_DATA, 4, m.subcode == FEKT_SUB_COMMAND ? FEKT_SUB_COMMAND : FEKT_SUB_XML, nullptr, 0);
                if (misbehave.rfind("error=", 0) == 0) {
                    const int32_t code = std::atoi(misbehave.c_str() + 6);
                    peer.message(FEKT_MSG_DATA, 7, FEKT_SUB_ERROR, &code, 4);
                }
                peer.set_kind(7);
                stream_field(peer, field);
                peer.message(FEKT_MSG_DATA, FEKT_OBJ_END_OF_DATA, 0, nullptr, 0);
                break;
            }
            case FEKT_MSG_TERMINATE:
            case FEKT_MSG_EXIT:
                return;
            default:
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    const OMobj_id field = read_data_set(o.field);
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.bind.c_str(), &a.sin_addr) != 1) fail("cannot bind to " + o.bind);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0)
        fail("cannot listen on port " + std::to_string(o.port) + ": " + std::strerror(errno));
    socklen_t len = sizeof a;
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    std::printf("%d\n", port);
    std::fflush(stdout);
    if (!o.ready.empty()) {
        const std::string part = o.ready + ".part";
        std::ofstream(part) << port << "\n";
        std::rename(part.c_str(), o.ready.c_str());
    }
    const int sd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    close(ls);
    if (sd < 0) fail("no front end called");
    // The server's wait for the front end has no end: it holds no screen or user waiting.
    FEKTset_stall_ms(60000);
    serve(sd, field, o.misbehave);
    close(sd);
    std::_Exit(0);
}
