// A computation server for the front end to talk to: it speaks the server's side of the front
// end's wire, serves one data set read by the program's own readers, answers init info, and
// answers every pipeline document with what it asks for, computed by the program's own modules:
// the viewer's output mode says what comes back (image: each result as a picture, a 2-D one by
// its values, any other drawn by the program's viewer off screen; polygon:
// the mappers' surfaces, isosurface, orthoslice and plane; sampling: a grid's data set downsized
// by the reader's "factor", unstructured data sampled on a uniform grid of "factor" nodes per
// axis over "global_min" to "global_max"; extract: a grid cropped to the index region
// "crop_min" to "crop_max", unstructured and scattered data to the cells inside the box "min"
// to "max"), and the reader's "current_step" (from 0) picks the time step of a data set that
// has several. A sampling answer begins with the server's report of the data set's grid. A
// document without a viewer, or a command file, gets the whole data set. Told
// to, it misbehaves as a broken or hostile server would, so that the front end's handling of
// each case can be tried.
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
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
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

// The program's runtime, headless, with its definitions and readers; the data set read → its
// reader.
OMobj_id read_data_set(const std::string& file) {
    if (KTstart_headless("ktfe_server") != 1) fail("the program's definitions could not be loaded");
    std::string quoted = "\"";
    for (char c : file) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // Unstructured cell data (".inp", ".ucd") have a reader of their own; the rest are fields.
    const std::string suffix = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    const char* reader = strcasecmp(suffix.c_str(), ".inp") == 0 || strcasecmp(suffix.c_str(), ".ucd") == 0
                             ? "Keltrova.KTucdReader data_set { module = \"builtin\"; data_type = \"ucd\"; "
                             : "Keltrova.KTfieldReader data_set { ";
    const std::string text = std::string(reader) + "filename = " + quoted + "; };";
    if (OMparse_buffer(OMinst_obj, text.c_str(), 0) != 1) fail("cannot make a reader for " + file);
    OMrun_pending_notifies();
    OMobj_id out = OMfind_str_subobj(OMinst_obj, "data_set.out", 0);
    OMobj_id field = OMnull_obj;
    if (OMis_null_obj(out) || OMget_obj_val(out, &field) != 1 || OMis_null_obj(field))
        fail("cannot read " + file);
    int64_t n = 0;
    if (FLDget_nnodes(field, &n) != 1 || n <= 0) fail(file + " holds no nodes");
    return OMfind_str_subobj(OMinst_obj, "data_set", 0);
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
        m.elem_index = elem_;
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
    // The element of the output the next items fill (polygon and image results).
    void set_element(int32_t e) { elem_ = e; }
    void item_int(int32_t tag, int32_t v, int32_t comp = 0, int32_t cell_comp = 0) {
        item(tag, &v, 4, 0, comp, cell_comp);
    }
    void item_long(int32_t tag, int64_t v, int32_t comp = 0) { item(tag, &v, 8, 0, comp); }
    void set_kind(int32_t kind) { kind_ = kind; }

  private:
    int sd_;
    std::string misbehave_;
    int32_t kind_ = 7;
    int32_t elem_ = 0;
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
        // Nodes that have no value (a sample outside the data) carry the component's null value.
        int flag = 0;
        char null_value[16] = {};
        if (FLDget_node_null_data(field, c, &flag, null_value) == 1 && flag) {
            peer.item_int(11, 1, c);
            peer.item(12, null_value, tsize, type, c);
        }
    }
}

// The nodes and cell sets of an unstructured mesh.
void stream_cells(Peer& peer, OMobj_id field) {
    int nspace = 3;
    FLDget_nspace(field, &nspace);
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
        if (FLDget_cell_set(field, s, &set) != 1 || FLDget_cell_set_name(set, name, sizeof name) != 1) continue;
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
        stream_cells(peer, field);
    }
    stream_node_data(peer, field);
}

// Unstructured data sampled on a uniform grid: the grid's dimensions and corners, then the
// values found at its nodes.
void stream_sample(Peer& peer, OMobj_id grid, OMobj_id sampled) {
    int ndim = 0;
    int64_t* dims = nullptr;
    float* points = nullptr;
    int64_t size = 0;
    if (FLDget_dims(grid, &dims, &ndim) != 1 || !dims) return;
    if (FLDget_points(grid, &points, &size, 0) != 1 || !points) {
        ARRfree(dims);
        return;
    }
    peer.item_int(FEKT_SUB_GRID_TYPE, 1);
    peer.item_int(1, ndim);
    peer.item(2, dims, 8 * int64_t{ndim});
    peer.item_int(3, 3);
    peer.item(5, points, 4 * size);
    ARRfree(dims);
    ARRfree(points);
    stream_node_data(peer, sampled);
}

// The field's transform (the identity when it has none), so that an output reused from an
// earlier result keeps none of that one's: the matrix without its translation, and the
// translation.
void stream_xform(Peer& peer, OMobj_id field) {
    float mat[16];
    if (FLDget_xform(field, mat) < 0) return;
    const float xlate[3] = {mat[12], mat[13], mat[14]};
    mat[12] = mat[13] = mat[14] = 0;
    peer.item(30, mat, sizeof mat);
    peer.item(31, xlate, sizeof xlate);
}

// A surface as the polygon output takes it: nodes and cell sets; a 2-D structured result (a
// slice) with its cells made explicit as quadrilaterals over its own nodes.
void stream_surface(Peer& peer, OMobj_id field) {
    int grid = -1;
    if (FLDget_grid_type(field, &grid) != 1) {
        stream_cells(peer, field);
        stream_node_data(peer, field);
        stream_xform(peer, field);
        return;
    }
    int ndim = 0;
    int64_t* dims = nullptr;
    if (FLDget_dims(field, &dims, &ndim) != 1 || !dims) return;
    const int64_t ni = dims[0], nj = ndim >= 2 ? dims[1] : 1;
    ARRfree(dims);
    int nspace = 3;
    FLDget_nspace(field, &nspace);
    float* coord = nullptr;
    int64_t size = 0;
    if (FLDget_coord(field, &coord, &size, 0) != 1 || !coord) return;
    peer.item_long(6, ni * nj);
    peer.item_int(3, nspace);
    peer.item(7, coord, 4 * size);
    ARRfree(coord);
    peer.item(17, nullptr, 0);
    std::vector<int32_t> quads;
    for (int64_t j = 0; j + 1 < nj; ++j)
        for (int64_t i = 0; i + 1 < ni; ++i) {
            const int32_t a = static_cast<int32_t>(j * ni + i);
            const int32_t b = a + 1, c = static_cast<int32_t>(a + ni + 1), d = static_cast<int32_t>(a + ni);
            quads.insert(quads.end(), {a, b, c, d});
        }
    if (!quads.empty()) {
        peer.item_int(18, cell_type_index("Quad"));
        peer.item_long(19, static_cast<int64_t>(quads.size() / 4), 0);
        peer.item(23, quads.data(), 4 * static_cast<int64_t>(quads.size()), 0, 0);
    }
    stream_node_data(peer, field);
    stream_xform(peer, field);
}

// A 2-D result as a picture: the first component's values as grey levels (alpha, red, green,
// blue bytes per pixel) followed by the values themselves.
bool stream_image(Peer& peer, OMobj_id field) {
    int ndim = 0;
    int64_t* dims = nullptr;
    if (FLDget_dims(field, &dims, &ndim) != 1 || !dims) return false;
    const int64_t w = dims[0], h = ndim >= 2 ? dims[1] : 1;
    ARRfree(dims);
    float* values = nullptr;
    int64_t n = 0;
    if (FLDget_node_data_n(field, 0, &values, &n, 0) != 1 || !values) return false;
    int veclen = 1;
    FLDget_node_data_veclen(field, 0, &veclen);
    const int64_t pixels = w * h;
    if (veclen < 1 || n < pixels * veclen) {
        ARRfree(values);
        return false;
    }
    float lo = values[0], hi = values[0];
    for (int64_t k = 0; k < pixels; ++k) {
        lo = std::min(lo, values[k * veclen]);
        hi = std::max(hi, values[k * veclen]);
    }
    std::vector<unsigned char> payload(static_cast<size_t>(8 + 8 * pixels));
    const int32_t size[2] = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
    std::memcpy(payload.data(), size, 8);
    unsigned char* argb = payload.data() + 8;
    float* depth = reinterpret_cast<float*>(payload.data() + 8 + 4 * pixels);
    for (int64_t k = 0; k < pixels; ++k) {
        const float v = values[k * veclen];
        const auto g = static_cast<unsigned char>(hi > lo ? std::lround(255.0 * (v - lo) / (hi - lo)) : 0);
        argb[4 * k] = 255;
        argb[4 * k + 1] = argb[4 * k + 2] = argb[4 * k + 3] = g;
        std::memcpy(depth + k, &v, 4);
    }
    ARRfree(values);
    peer.item(41, payload.data(), static_cast<int64_t>(payload.size()));
    return true;
}

// A value of the component's type, from its 8-byte buffer, as a double.
double as_double(const char* v, int type) {
    switch (type) {
        case DTYPE_CHAR: return static_cast<int8_t>(v[0]);
        case DTYPE_BYTE: return static_cast<uint8_t>(v[0]);
        case DTYPE_SHORT: { int16_t x; std::memcpy(&x, v, 2); return x; }
        case DTYPE_INT: { int32_t x; std::memcpy(&x, v, 4); return x; }
        case DTYPE_FLOAT: { float x; std::memcpy(&x, v, 4); return x; }
        case DTYPE_DOUBLE: { double x; std::memcpy(&x, v, 8); return x; }
        case DTYPE_LONG: { int64_t x; std::memcpy(&x, v, 8); return static_cast<double>(x); }
        default: return 0;
    }
}

// What a sampling result reports of the data set it came from, as parameter items: the grid
// the server holds (its dimensions and extents, which the front end's regions and conversions
// are worked out against) and each component's type, length, label and range.
void stream_grid_report(Peer& peer, OMobj_id data) {
    peer.set_kind(9);
    peer.set_element(0);
    int grid = -1;
    const bool structured = FLDget_grid_type(data, &grid) == 1;
    const int32_t stream_grid = !structured ? 4 : grid == 1 ? 1 : grid == 2 ? 2 : 3;
    peer.item_int(FEKT_SUB_GRID_TYPE, stream_grid);
    int nspace = 3;
    FLDget_nspace(data, &nspace);
    if (structured) {
        int ndim = 0;
        int64_t* dims = nullptr;
        FLDget_dims(data, &dims, &ndim);
        peer.item_int(1, ndim);
        if (dims) peer.item(48, dims, 8 * int64_t{ndim});
        ARRfree(dims);
        peer.item_int(50, 1);
    } else {
        int cell_ndim = 3, nsets = 0;
        OMobj_id set = OMnull_obj;
        if (FLDget_ncell_sets(data, &nsets) == 1 && nsets > 0 && FLDget_cell_set(data, 0, &set) == 1)
            FLDget_cell_ndim(set, &cell_ndim);
        peer.item_int(20, cell_ndim);
    }
    peer.item_int(3, nspace);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    FLDget_coord_extent(data, lo, hi);
    double ext[2][3];
    for (int a = 0; a < 3; ++a) ext[0][a] = lo[a], ext[1][a] = hi[a];
    const int n = std::clamp(nspace, 1, 3);
    peer.item(44, ext[0], 8 * n);
    peer.item(45, ext[1], 8 * n);
    int ncomp = 0;
    FLDget_node_data_ncomp(data, &ncomp);
    peer.item_int(8, ncomp);
    for (int c = 0; c < ncomp; ++c) {
        int veclen = 1, type = DTYPE_FLOAT;
        FLDget_node_data_veclen(data, c, &veclen);
        FLDget_node_data_type(data, c, &type);
        peer.item_int(9, veclen, c);
        peer.item_int(46, type, c);
        char label[256] = "";
        if (FLDget_node_data_label(data, c, label, sizeof label) == 1)
            peer.item(13, label, static_cast<int64_t>(std::strlen(label)) + 1, 0, c);
        char mn[8] = {}, mx[8] = {};
        if (FLDget_node_data_minmax(data, c, mn, mx) == 1) {
            const double range[2] = {as_double(mn, type), as_double(mx, type)};
            peer.item(16, range, 16, 0, c);
        }
    }
    if (structured) return;
    // The cell data of the first set that has any stand for the data set's.
    int nsets = 0;
    FLDget_ncell_sets(data, &nsets);
    for (int k = 0; k < nsets; ++k) {
        OMobj_id set = OMnull_obj;
        int nc = 0;
        if (FLDget_cell_set(data, k, &set) != 1 || FLDget_cell_data_ncomp(set, &nc) != 1 || nc <= 0) continue;
        peer.item_int(32, nc);
        for (int c = 0; c < nc; ++c) {
            int veclen = 1, type = DTYPE_FLOAT;
            FLDget_cell_data_veclen(set, c, &veclen);
            FLDget_cell_data_type(set, c, &type);
            peer.item(33, &veclen, 4, 0, 0, c);
            peer.item(47, &type, 4, 0, 0, c);
            char label[256] = "";
            if (FLDget_cell_data_label(set, c, label, sizeof label) == 1)
                peer.item(35, label, static_cast<int64_t>(std::strlen(label)) + 1, 0, 0, c);
            char mn[8] = {}, mx[8] = {};
            if (FLDget_cell_data_minmax_total(data, c, mn, mx) == 1) {
                const double range[2] = {as_double(mn, type), as_double(mx, type)};
                peer.item(40, range, 16, 0, 0, c);
            }
        }
        return;
    }
    peer.item_int(32, 0);
}

// The size of the pictures of results that are no 2-D images.
constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 300;

// A view's picture (its field output's framebuffer, four bytes a pixel, and its depths) as an
// image item.
bool stream_picture(Peer& peer, OMobj_id output) {
    if (OMis_null_obj(output)) return false;
    const OMobj_id fb = OMfind_str_subobj(output, "buffers.framebuffer", 0);
    const OMobj_id zb = OMfind_str_subobj(output, "buffers.zbuffer", 0);
    int ndim = 0;
    int64_t* dims = nullptr;
    if (FLDget_dims(fb, &dims, &ndim) != 1 || !dims || ndim != 2) {
        ARRfree(dims);
        return false;
    }
    const int64_t w = dims[0], h = dims[1];
    ARRfree(dims);
    const int64_t pixels = w * h;
    int type = DTYPE_BYTE;
    void* colours = nullptr;
    int64_t ncolours = 0;
    if (FLDget_node_data_v(fb, 0, &type, &colours, &ncolours, 0) != 1 || !colours || type != DTYPE_BYTE ||
        ncolours != 4 * pixels) {
        ARRfree(colours);
        return false;
    }
    std::vector<unsigned char> payload(static_cast<size_t>(8 + 8 * pixels));
    const int32_t size[2] = {static_cast<int32_t>(w), static_cast<int32_t>(h)};
    std::memcpy(payload.data(), size, 8);
    std::memcpy(payload.data() + 8, colours, static_cast<size_t>(4 * pixels));
    ARRfree(colours);
    // The depths as floats; where the view kept none, the far plane.
    float* depth = reinterpret_cast<float*>(payload.data() + 8 + 4 * pixels);
    std::fill(depth, depth + pixels, 1.0f);
    float* z = nullptr;
    int64_t nz = 0;
    if (FLDget_node_data_n(zb, 0, &z, &nz, 0) == 1 && z && nz == pixels) std::memcpy(depth, z, static_cast<size_t>(4 * pixels));
    ARRfree(z);
    peer.item(41, payload.data(), static_cast<int64_t>(payload.size()));
    return true;
}

// ---- the pipeline document ----

// One module element of the document with its parameter values by tag (the values of groups
// inside it taken in as well; the innermost tag names a value).
struct Element {
    std::string type, mode;
    int no = 0;
    std::map<std::string, std::string> params;
};

struct Pipeline {
    std::vector<Element> readers, filters, mappers, viewers;
};

// The document read by an XML parser → the pipeline; nullopt (and why) when it is no
// well-formed document.
std::optional<Pipeline> parse_pipeline(const std::string& text, std::string* why) {
    Pipeline p;
    QXmlStreamReader r(QByteArray::fromStdString(text));
    Element* current = nullptr;
    std::vector<std::string> path;
    std::string value;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const std::string name = r.name().toString().toStdString();
            path.push_back(name);
            value.clear();
            if (path.size() == 3 && path[1] == "application") {
                std::vector<Element>* list = name == "reader"   ? &p.readers
                                             : name == "filter" ? &p.filters
                                             : name == "mapper" ? &p.mappers
                                             : name == "viewer" ? &p.viewers
                                                                : nullptr;
                current = nullptr;
                if (list) {
                    Element e;
                    const QXmlStreamAttributes a = r.attributes();
                    e.type = a.value("type").toString().toStdString();
                    e.mode = a.value("mode").toString().toStdString();
                    e.no = a.value("no").toInt();
                    list->push_back(e);
                    current = &list->back();
                }
            }
        } else if (r.isCharacters()) {
            value += r.text().toString().toStdString();
        } else if (r.isEndElement()) {
            if (current && path.size() > 3) current->params[path.back()] = value;
            if (path.size() == 3) current = nullptr;
            path.pop_back();
            value.clear();
        }
    }
    if (r.hasError()) {
        *why = r.errorString().toStdString() + " at line " + std::to_string(r.lineNumber());
        return std::nullopt;
    }
    return p;
}

// The document is incremental: a module the server has had sends only what changed. The values
// of every module are kept from one document to the next, by kind, type and number (readers and
// viewers by kind and number: their type follows the data and the output mode).
class ModuleValues {
  public:
    // Each element of the document given the whole of its module's values.
    void merge(Pipeline* p) {
        merge(&p->readers, "reader", false);
        merge(&p->filters, "filter", true);
        merge(&p->mappers, "mapper", true);
        merge(&p->viewers, "viewer", false);
    }

  private:
    void merge(std::vector<Element>* list, const std::string& kind, bool typed) {
        std::vector<Element> present;
        for (Element& e : *list) {
            const std::string key = kind + "|" + std::to_string(e.no) + (typed ? "|" + e.type : "");
            if (e.mode == "delete") {
                known_.erase(key);
                continue;
            }
            std::map<std::string, std::string>& held = known_[key];
            if (e.mode != "changed") held.clear();
            for (const auto& [tag, value] : e.params) held[tag] = value;
            e.params = held;
            present.push_back(e);
        }
        *list = std::move(present);
    }
    std::map<std::string, std::map<std::string, std::string>> known_;
};

// The numbers of a value text (" 0.5", " {2,2,4}", " = {1, 2};").
std::vector<double> numbers_of(const std::string& text) {
    std::vector<double> out;
    const char* c = text.c_str();
    while (*c) {
        char* end = nullptr;
        const double v = std::strtod(c, &end);
        if (end != c) {
            out.push_back(v);
            c = end;
        } else {
            ++c;
        }
    }
    return out;
}

std::vector<double> param(const Element& e, const char* tag) {
    const auto it = e.params.find(tag);
    return it == e.params.end() ? std::vector<double>{} : numbers_of(it->second);
}

double param1(const Element& e, const char* tag, double fallback) {
    const std::vector<double> v = param(e, tag);
    return v.empty() ? fallback : v[0];
}

// The output mode the viewer asks for: 0 image, 1 polygon, 2 sampling, 3 extract; -1 none.
int mode_of(const Pipeline& p) {
    for (const Element& v : p.viewers) {
        if (v.type == "image") return 0;
        if (v.type == "polygon") return 1;
        if (v.type == "sampling1" || v.type == "sampling2") return 2;
        if (v.type == "extract") return 3;
    }
    return -1;
}

// ---- the computation, by the program's own modules ----

// A value of the document that cannot be written into a module: no finite number, or no integer
// a module's int can hold. The document is refused with it, rather than made into V that reads
// otherwise ("nan" names an object) or into an integer conversion that has no result.
struct Refused {
    std::string why;
};

std::string v_real(double x) {
    if (!std::isfinite(x)) throw Refused{"a value is no finite number"};
    return std::to_string(x);
}

std::string v_int(double x) {
    if (!std::isfinite(x) || std::trunc(x) < INT32_MIN || std::trunc(x) > INT32_MAX)
        throw Refused{"a value is no integer within the range of a module's values"};
    return std::to_string(static_cast<int>(std::trunc(x)));
}

std::string list_of(const std::vector<double>& v, size_t n, bool integers) {
    std::string t = "{";
    for (size_t i = 0; i < n; ++i) {
        const double x = i < v.size() ? v[i] : 0;
        t += (i ? "," : "") + (integers ? v_int(x) : v_real(x));
    }
    return t + "}";
}

// The module variant of a structured mesh kind: "_unif", "_rect" or "" (coordinates per node).
std::string variant_of(OMobj_id field) {
    int grid = -1;
    if (FLDget_grid_type(field, &grid) != 1) return "?";
    return grid == 1 ? "_unif" : grid == 2 ? "_rect" : "";
}

class Computation {
  public:
    explicit Computation(OMobj_id reader) : reader_(reader) {
        if (!OMis_null_obj(OMfind_str_subobj(OMinst_obj, "work", 0))) OMparse_buffer(OMinst_obj, "-work;", 0);
        OMparse_buffer(OMinst_obj, "group work { };", 0);
        work_ = OMfind_str_subobj(OMinst_obj, "work", 0);
    }

    // The time step asked for, from 0; the reader's own numbers count from 1.
    void select_step(const Element* reader) {
        if (!reader) return;
        const std::vector<double> step = param(*reader, "current_step");
        if (step.empty()) return;
        const kt::om::Params r(reader_);
        const int nsteps = r.get<int>("nsteps", 1);
        const long long asked = std::stoll(v_int(step[0]));
        if (asked < 0 || asked >= std::max(nsteps, 1)) {
            std::fprintf(stderr, "ktfe_server: there is no time step %lld; step %d is served\n", asked,
                         r.get<int>("stepno", 1) - 1);
            return;
        }
        const int want = static_cast<int>(asked) + 1;
        if (r.get<int>("stepno", 1) != want) {
            r.set("stepno", want);
            OMrun_pending_notifies();
        }
    }

    OMobj_id data() const {
        OMobj_id f = OMnull_obj;
        OMget_obj_val(OMfind_str_subobj(reader_, "out", 0), &f);
        return f;
    }

    // A module made from V text inside the work group → its output field, or the null id.
    OMobj_id run(const std::string& text, const std::string& name, const char* out = "out") {
        if (OMparse_buffer(work_, text.c_str(), 0) != 1) return OMnull_obj;
        OMrun_pending_notifies();
        OMobj_id f = OMnull_obj;
        const OMobj_id o = OMfind_str_subobj(work_, (name + "." + out).c_str(), 0);
        if (OMis_null_obj(o) || OMget_obj_val(o, &f) != 1) return o;
        return f;
    }

    static constexpr const char* kData = "<-.<-.data_set.out";

    OMobj_id downsize(const std::vector<double>& factor) {
        const std::string v = variant_of(data());
        if (v == "?") return data();
        const std::vector<double> f = factor.empty() ? std::vector<double>{1, 1, 1} : factor;
        return run("Keltrova.KTDVdownsize" + v + " sample { &in => " + kData + "; factor = " + list_of(f, 3, false) + "; };",
                   "sample");
    }

    OMobj_id crop(const std::vector<double>& lo, const std::vector<double>& hi) {
        const std::string v = variant_of(data());
        int ndim = 0;
        int64_t* dims = nullptr;
        if (v == "?" || FLDget_dims(data(), &dims, &ndim) != 1) return data();
        ARRfree(dims);
        return run("Keltrova.DVcrop" + v + " crop { &in => " + kData + "; min = " + list_of(lo, ndim, true) +
                       "; max = " + list_of(hi, ndim, true) + "; };",
                   "crop");
    }

    // The cells of the data whose nodes all lie inside the box from lo to hi (x, y, z), with all
    // their data: the box's six faces as planes facing inwards, every one of them keeping.
    OMobj_id crop_box(std::vector<double> lo, std::vector<double> hi) {
        lo.resize(3, 0.0);
        hi.resize(3, 0.0);
        // Rows u, v, w (w the inward normal) and the face's point, per face.
        struct Face {
            double mat[9];
            int axis;
            bool upper;
        } const faces[] = {
            {{0, 1, 0, 0, 0, 1, 1, 0, 0}, 0, false}, {{0, 0, 1, 0, 1, 0, -1, 0, 0}, 0, true},
            {{0, 0, 1, 1, 0, 0, 0, 1, 0}, 1, false}, {{1, 0, 0, 0, 0, 1, 0, -1, 0}, 1, true},
            {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, false}, {{0, 1, 0, 1, 0, 0, 0, 0, -1}, 2, true},
        };
        std::string text, names;
        for (int k = 0; k < 6; ++k) {
            const Face& f = faces[k];
            // A flat axis (the data's extent on it is a point, as flat data's third one is)
            // bounds nothing: its two faces would meet and keep no node at all.
            if (lo[static_cast<size_t>(f.axis)] == hi[static_cast<size_t>(f.axis)]) continue;
            const std::vector<double> mat = {f.mat[0], f.mat[1], f.mat[2], 0, f.mat[3], f.mat[4], f.mat[5], 0,
                                             f.mat[6], f.mat[7], f.mat[8], 0, 0, 0, 0, 1};
            std::vector<double> at(3, 0.0);
            at[static_cast<size_t>(f.axis)] = f.upper ? hi[static_cast<size_t>(f.axis)] : lo[static_cast<size_t>(f.axis)];
            const std::string name = "face" + std::to_string(k);
            text += "Mesh_Unif " + name + " { nspace = 3; ndim = 2; dims = {2, 2}; points = {0,0,0,1,1,0}; xform { mat = " +
                    list_of(mat, 16, false) + "; xlate = " + list_of(at, 3, false) + "; }; };\n";
            names += (names.empty() ? "<-." : ", <-.") + name;
        }
        if (names.empty()) return data();
        return run(text + "Keltrova.DVplane_crop box { &in => " + kData + "; plane => {" + names +
                       "}; in_out = 1; and_or = 1; };",
                   "box");
    }

    // Unstructured data sampled on a uniform grid of count[0] x count[1] x count[2] nodes from lo
    // to hi (the data's own extent where the document gives none): every node-data component
    // interpolated in the cell that holds the node, null outside the data.
    OMobj_id sample_cells(const std::vector<double>& count, std::vector<double> lo, std::vector<double> hi) {
        const OMobj_id in = data();
        if (lo.size() < 3 || hi.size() < 3) {
            float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
            FLDget_coord_extent(in, mn, mx);
            lo.assign(mn, mn + 3);
            hi.assign(mx, mx + 3);
        }
        std::vector<double> n(3, 2.0);
        for (size_t a = 0; a < 3 && a < count.size(); ++a) n[a] = std::clamp(std::trunc(count[a]), 2.0, 1024.0);
        int ncomp = 0;
        FLDget_node_data_ncomp(in, &ncomp);
        std::string comps = "{";
        for (int c = 0; c < ncomp; ++c) comps += (c ? "," : "") + std::to_string(c);
        comps += "}";
        const std::vector<double> points = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
        const OMobj_id f =
            run("Mesh_Unif grid { nspace = 3; ndim = 3; dims = " + list_of(n, 3, true) + "; points = " +
                    list_of(points, 6, false) + "; };\nKeltrova.DVinterp_data sample { &in => " + kData +
                    "; &probe => <-.grid; comps = " + comps + "; };",
                "sample");
        sample_grid_ = OMfind_str_subobj(work_, "grid", 0);
        return f;
    }
    // A result that is no 2-D image (a surface, a volume) as a picture: drawn off screen by the
    // program's viewer at w x h pixels, fitted, its colours and depths taken from the view's
    // field output → the output holding "framebuffer" and "zbuffer", or the null id.
    OMobj_id picture(OMobj_id result, int index, int w, int h) {
        const std::string name = "pic" + std::to_string(index);
        if (OMis_null_obj(result)) return OMnull_obj;
        const std::string text =
            "group " + name + " {\n"
            "   GDM.DefaultObject obj;\n"
            "   Keltrova.KTviewer3D view {\n"
            "      viewer_params { width = " + std::to_string(w) + "; height = " + std::to_string(h) + "; };\n"
            "      objs_in => {<-.obj};\n"
            "      GDM.DefaultFieldOutput fout;\n"
            "      View { output => <-.fout; output_enabled = 1; };\n"
            "   };\n"
            "};";
        if (OMparse_buffer(work_, text.c_str(), 0) != 1) return OMnull_obj;
        const OMobj_id obj = OMfind_str_subobj(work_, (name + ".obj").c_str(), 0);
        const OMobj_id input = OMfind_str_subobj(obj, "input", 0);
        if (OMis_null_obj(input) || OMset_obj_ref(input, result, 0) != 1) return OMnull_obj;
        OMrun_pending_notifies();
        const OMobj_id out = OMfind_str_subobj(work_, (name + ".view.fout").c_str(), 0);
        const OMobj_id fb = OMfind_str_subobj(out, "buffers.framebuffer", 0);
        // The view draws from the event loop: a few passes until the picture is there.
        for (int pass = 0; pass < 200; ++pass) {
            int64_t n = 0;
            if (FLDget_nnodes(fb, &n) == 1 && n == int64_t{w} * h) return out;
            EVrun_once(pass < 10 ? 0 : 10);
            OMrun_pending_notifies();
        }
        return OMnull_obj;
    }

    // The grid of the last sampling of unstructured data.
    OMobj_id sample_grid() const { return sample_grid_; }

    OMobj_id mapper(const Element& m, int index) {
        const std::string name = "m" + std::to_string(index);
        if (m.type == "isosurface")
            return run("Keltrova.DViso " + name + " { &in => " + kData + "; level = " +
                           v_real(param1(m, "level", 0)) + "; component = " +
                           v_int(param1(m, "component", 0)) + "; };",
                       name);
        if (m.type == "orthoslice") {
            const std::string v = variant_of(data());
            if (v == "?") return OMnull_obj;
            return run("Keltrova.DVorthoslice" + v + " " + name + " { &in => " + kData + "; axis = " +
                           v_int(param1(m, "axis", 0)) + "; plane = " +
                           v_int(param1(m, "plane", 0)) + "; };",
                       name);
        }
        if (m.type == "plane") return plane(m, name);
        std::fprintf(stderr, "ktfe_server: a mapper of type \"%s\" is not one this server computes\n", m.type.c_str());
        return OMnull_obj;
    }

  private:
    // The section of the data by the plane through "origin" with the normal "normal": the
    // distance of every node from the plane, and its isosurface at the plane's own distance.
    OMobj_id plane(const Element& m, const std::string& name) {
        std::vector<double> o = param(m, "origin"), n = param(m, "normal");
        o.resize(3, 0.0);
        if (n.size() < 3) n = {0, 0, 1};
        for (const double x : o) v_real(x);
        for (const double x : n) v_real(x);
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0)) return OMnull_obj;
        double w[3] = {n[0] / len, n[1] / len, n[2] / len};
        // Rows u, v, w of a rotation that takes the plane's z axis to the normal.
        double a[3] = {1, 0, 0};
        if (std::fabs(w[0]) > 0.9) a[0] = 0, a[1] = 1;
        double u[3] = {a[1] * w[2] - a[2] * w[1], a[2] * w[0] - a[0] * w[2], a[0] * w[1] - a[1] * w[0]};
        const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& x : u) x /= ul;
        const double v[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
        const std::vector<double> mat = {u[0], u[1], u[2], 0, v[0], v[1], v[2], 0, w[0], w[1], w[2], 0, 0, 0, 0, 1};
        const std::string pl = name + "_plane", pd = name + "_dist";
        const std::string text = "Mesh_Unif " + pl + " { nspace = 3; ndim = 2; dims = {2, 2}; points = {0,0,0,1,1,0}; " +
                                 "xform { mat = " + list_of(mat, 16, false) + "; xlate = " + list_of(o, 3, false) +
                                 "; }; };\nKeltrova.DVplane_dist " + pd + " { &in => " + kData + "; &plane => <-." + pl +
                                 "; };\nKeltrova.DViso " + name + " { &in => <-." + pd + ".out; level => <-." + pd +
                                 ".dist; component = 0; };";
        return run(text, name);
    }

    OMobj_id reader_;
    OMobj_id work_ = OMnull_obj;
    OMobj_id sample_grid_ = OMnull_obj;
};

// The answer to one pipeline document.
void answer_unchecked(Peer& peer, OMobj_id reader, const Pipeline& p) {
    Computation c(reader);
    c.select_step(p.readers.empty() ? nullptr : &p.readers.front());
    const int mode = mode_of(p);
    const Element none;
    const Element& r = p.readers.empty() ? none : p.readers.front();
    switch (mode) {
        case 2:
        case 3: {
            peer.set_kind(mode == 2 ? 7 : 8);
            peer.set_element(0);
            OMobj_id f = OMnull_obj;
            // Unstructured and scattered data are cropped by coordinates and sampled on a grid
            // of their own; the index region and the downsize factors are a grid's.
            const bool cells = variant_of(c.data()) == "?";
            int ndim = 0;
            const bool scattered = !cells && FLDget_ndim(c.data(), &ndim) == 1 && ndim == 1;
            // The grid report goes first: the receiver files a result under the grid type of
            // the last item, which must be the result's own.
            if (mode == 2) {
                stream_grid_report(peer, c.data());
                peer.set_kind(7);
            }
            if (mode == 2 && cells) {
                f = c.sample_cells(param(r, "factor"), param(r, "global_min"), param(r, "global_max"));
                if (!OMis_null_obj(f)) stream_sample(peer, c.sample_grid(), f);
                break;
            }
            if (mode == 2) {
                f = c.downsize(param(r, "factor"));
            } else if ((cells || scattered) && r.params.count("min") && r.params.count("max")) {
                f = c.crop_box(param(r, "min"), param(r, "max"));
            } else if (!cells && !scattered && r.params.count("crop_min") && r.params.count("crop_max")) {
                f = c.crop(param(r, "crop_min"), param(r, "crop_max"));
            } else {
                f = c.data();
            }
            if (!OMis_null_obj(f)) stream_field(peer, f);
            break;
        }
        case 0:
        case 1: {
            peer.set_kind(mode == 0 ? 2 : 1);
            int element = 0;
            for (size_t i = 0; i < p.mappers.size(); ++i) {
                const OMobj_id f = c.mapper(p.mappers[i], static_cast<int>(i));
                if (OMis_null_obj(f)) continue;
                peer.set_element(element);
                if (mode == 1) {
                    stream_surface(peer, f);
                    ++element;
                } else if (stream_image(peer, f)) {
                    ++element;
                } else if (stream_picture(peer, c.picture(f, static_cast<int>(i), kPictureWidth, kPictureHeight))) {
                    ++element;
                } else {
                    std::fprintf(stderr, "ktfe_server: the %s result could not be drawn; the image output leaves it out\n",
                                 p.mappers[i].type.c_str());
                }
            }
            break;
        }
        default:
            peer.set_kind(7);
            peer.set_element(0);
            stream_field(peer, c.data());
            break;
    }
}

// The answer, or the server's report that the document holds a value no module can take (the
// front end's document error) in place of a result.
void answer(Peer& peer, OMobj_id reader, const Pipeline& p) {
    try {
        answer_unchecked(peer, reader, p);
    } catch (const Refused& r) {
        std::fprintf(stderr, "ktfe_server: the pipeline document was refused: %s\n", r.why.c_str());
        const int32_t code = 8104;
        peer.message(FEKT_MSG_DATA, 7, FEKT_SUB_ERROR, &code, 4);
    }
}

bool read_exactly(int sd, void* p, int n) {
    // The front end may think for as long as it likes between requests.
    pollfd w{sd, POLLIN, 0};
    if (poll(&w, 1, -1) != 1) return false;
    return FEKTSocketReadAll(sd, p, n) == n;
}

void serve(int sd, OMobj_id reader, const std::string& misbehave) {
    Peer peer(sd, misbehave);
    ModuleValues values;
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
                if (m.subcode == FEKT_SUB_XML) {
                    std::string why;
                    const std::string text(payload.begin(), std::find(payload.begin(), payload.end(), '\0'));
                    if (std::optional<Pipeline> p = parse_pipeline(text, &why)) {
                        values.merge(&*p);
                        answer(peer, reader, *p);
                    } else std::fprintf(stderr, "ktfe_server: the pipeline document is no well-formed XML: %s\n", why.c_str());
                } else {
                    answer(peer, reader, Pipeline{});
                }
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
    const OMobj_id reader = read_data_set(o.field);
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
    // Each item is a header and a payload, two writes: the payload must not wait for the front
    // end to acknowledge the header.
    const int on_now = 1;
    setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &on_now, sizeof on_now);
    // The server's wait for the front end has no end: it holds no screen or user waiting.
    FEKTset_stall_ms(60000);
    serve(sd, reader, o.misbehave);
    close(sd);
    std::_Exit(0);
}
