#include "src/writers/stl_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"

namespace {

constexpr char kStlRoutine[] = "write_stl";
constexpr char kHeaderText[] = "ZIV/Zedezud STL Facet File";
constexpr int64_t kRun = 512;  // facets whose normals are computed together
constexpr size_t kHeaderSize = 80;

struct Vec3 {
    float x, y, z;
};


bool is_triangle_set(OMobj_id set) {
    char name[128] = {};
    return FLDget_cell_set_name(set, name, sizeof name) == 1 && std::strncmp(name, "Tri", 3) == 0;
}

// The facet normal: (p2 - p1) x (p3 - p2) in single precision, made unit length unless it is
// too short to have a direction.
Vec3 facet_normal(const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    const float ax = p2.x - p1.x, ay = p2.y - p1.y, az = p2.z - p1.z;
    const float bx = p3.x - p2.x, by = p3.y - p2.y, bz = p3.z - p2.z;
    Vec3 n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const double len = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                 static_cast<double>(n.z) * n.z);
    if (len < 1e-6) return Vec3{0.0f, 0.0f, 0.0f};
    const float inv = static_cast<float>(1.0 / len);
    return Vec3{n.x * inv, n.y * inv, n.z * inv};
}

void put_u32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Little-endian, as the file form has it, whatever the host's order.
char* put_float(char* at, float f) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &f, 4);
    } else {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put_u32(reinterpret_cast<unsigned char*>(at), bits);
    }
    return at + 4;
}

char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// As printf's "%e" writes the value (six digits after the point).
char* put_e(char* at, char* end, float f) {
    return std::to_chars(at, end, static_cast<double>(f), std::chars_format::scientific, 6).ptr;
}

// Encodes facets into a block of the file's form and hands the block to the file whenever it
// fills: a surface of a few hundred thousand facets takes less than a hundred writes, and no
// value goes through formatted output one at a time. A failed write drops the rest.
class FacetBlock {
  public:
    FacetBlock(kt_io::OutputFile& f, bool ascii) : f_(f), ascii_(ascii), buf_(new char[kBytes]) {}
    bool facet(const Vec3& n, const Vec3& a, const Vec3& b, const Vec3& c) {
        if (kBytes - used_ < kMaxFacet && !flush()) return false;
        char* at = buf_.get() + used_;
        if (ascii_) {
            char* const end = buf_.get() + kBytes;
            at = put_text(at, "facet normal ");
            at = put_e(at, end, n.x);
            *at++ = ' ';
            at = put_e(at, end, n.y);
            *at++ = ' ';
            at = put_e(at, end, n.z);
            at = put_text(at, "\n  outer loop\n");
            for (const Vec3* p : {&a, &b, &c}) {
                at = put_text(at, "      vertex ");
                at = put_e(at, end, p->x);
                *at++ = ' ';
                at = put_e(at, end, p->y);
                *at++ = ' ';
                at = put_e(at, end, p->z);
                *at++ = '\n';
            }
            at = put_text(at, "   endloop\nendfacet\n");
        } else {
            for (const Vec3* p : {&n, &a, &b, &c}) {
                at = put_float(at, p->x);
                at = put_float(at, p->y);
                at = put_float(at, p->z);
            }
            *at++ = 0;  // the attribute count
            *at++ = 0;
        }
        used_ = static_cast<size_t>(at - buf_.get());
        ++written_;
        return true;
    }
    bool flush() {
        // The output remembers why a write failed, for its close to tell.
        if (ok_ && used_ > 0) f_.write(buf_.get(), static_cast<int64_t>(used_));
        const bool ok = ok_ && !std::ferror(f_.stream());
        used_ = 0;
        ok_ = ok;
        return ok;
    }
    uint64_t written() const { return written_; }
    // A write to the file failed: the stream knows why, and the close says so.
    bool failed() const { return !ok_; }

  private:
    static constexpr size_t kBytes = 256 * 1024;
    // The longest text of a facet: twelve values of at most 14 characters ("-3.402823e+38",
    // "-nan") and the words around them.
    static constexpr size_t kMaxFacet = 512;
    kt_io::OutputFile& f_;
    bool ascii_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    bool ok_ = true;
    uint64_t written_ = 0;
};

// The number of triangles of a mesh's "Tri" sets.
int64_t count_triangles(OMobj_id mesh) {
    int nsets = 0;
    if (FLDget_ncell_sets(mesh, &nsets) != 1) return 0;
    int64_t total = 0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        int64_t n = 0;
        if (FLDget_cell_set(mesh, s, &set) == 1 && is_triangle_set(set) &&
            FLDget_ncells(set, &n) == 1 && n > 0)
            total += n;
    }
    return total;
}

// Writes the facets of one mesh → 1, or 0 when a value of the mesh cannot be fetched (*why
// says which), a node index lies outside the mesh (reported here) or the file refuses the data
// (its remaining facets are not written).
int write_mesh(OMobj_id mesh, FacetBlock& sink, const char** why) {
    int64_t nnodes = 0;
    int nspace = 0, nsets = 0;
    *why = "its sizes cannot be read";
    if (FLDget_nnodes(mesh, &nnodes) != 1 || FLDget_nspace(mesh, &nspace) != 1 ||
        FLDget_ncell_sets(mesh, &nsets) != 1 || nspace < 1)
        return 0;
    ArrBlock<float> coords;
    int64_t csize = 0;
    *why = "its coordinates cannot be read";
    if (nnodes > 0 && (FLDget_coord(mesh, coords.out(), &csize, OM_GET_ARRAY_RD) != 1 || !coords ||
                       csize < nnodes * nspace))
        return 0;
    struct Run {
        Vec3 p[kRun][3];
        Vec3 n[kRun];
    };
    auto run_storage = std::make_unique<Run>();
    Run& run = *run_storage;
    // Meshes of fewer dimensions lie in the z = 0 plane (or on the x axis).
    auto point = [&, xyz = coords.get()](int64_t node) {
        const float* p = xyz + node * nspace;
        return Vec3{p[0], nspace > 1 ? p[1] : 0.0f, nspace > 2 ? p[2] : 0.0f};
    };
    *why = "a cell set of it cannot be read";
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(mesh, s, &set) != 1) return 0;
        char name[128] = {};
        if (FLDget_cell_set_name(set, name, sizeof name) != 1) return 0;
        if (std::strncmp(name, "Tri", 3) != 0) continue;
        int64_t ncells = 0;
        if (FLDget_ncells(set, &ncells) != 1) return 0;
        if (ncells <= 0) continue;
        // Second-order triangles list their three corners first.
        int stride = 3;
        if (FLDget_cell_set_nnodes(set, &stride) != 1 || stride < 3) stride = 3;
        ArrBlock<int64_t> connect;
        int64_t size = 0;
        if (FLDget_node_connect(set, connect.out(), &size, OM_GET_ARRAY_RD) != 1 || !connect ||
            size < ncells * stride)
            return 0;
        // A run of facets at a time: the normals of a run are computed in a loop of their own,
        // where their square roots and divisions overlap.
        for (int64_t first = 0; first < ncells; first += kRun) {
            const int64_t count = std::min(kRun, ncells - first);
            int64_t good = count;  // facets before the first with a node outside the mesh
            for (int64_t i = 0; i < count && good == count; ++i) {
                const int64_t* nodes = connect.get() + (first + i) * stride;
                for (int k = 0; k < 3; ++k) {
                    const int64_t node = static_cast<uint32_t>(static_cast<uint64_t>(nodes[k]));
                    if (node >= nnodes) {
                        good = i;
                        break;
                    }
                    run.p[i][k] = point(node);
                }
            }
            for (int64_t i = 0; i < good; ++i)
                run.n[i] = facet_normal(run.p[i][0], run.p[i][1], run.p[i][2]);
            *why = nullptr;
            for (int64_t i = 0; i < good; ++i)
                if (!sink.facet(run.n[i], run.p[i][0], run.p[i][1], run.p[i][2])) return 0;
            if (good < count) {
                ERRerror(kStlRoutine, 1, ERR_ERROR, "node index out of range in cell set %d", s);
                return 0;
            }
            *why = "a cell set of it cannot be read";
        }
    }
    return 1;
}

// Writes every mesh and reports the progress after each → true when all were written. A mesh
// whose values cannot be read is reported here, naming the file; a failed write is the
// close's to report.
bool write_meshes(const char* fname, const std::vector<OMobj_id>& meshes, FacetBlock& sink,
                  int base, int share, const char* label) {
    bool ok = true;
    const int n = static_cast<int>(meshes.size());
    for (int i = 0; i < n; ++i) {
        const char* why = nullptr;
        if (ok && write_mesh(meshes[static_cast<size_t>(i)], sink, &why) != 1) {
            ok = false;
            if (why && !sink.failed())
                ERRverror(kStlRoutine, ERR_ERROR, "cannot write \"%s\": in_mesh[%d]: %s", fname, i,
                          why);
        }
        OMstatus_check(base + (i + 1) * (share / n), label, nullptr);
    }
    return ok;
}

// The output file, or a report naming it and saying why it cannot be written.
kt_io::OutputFile open_output(const char* fname, const char* mode) {
    kt_io::OutputFile f = kt_io::OutputFile::open(fname, mode);
    if (!f) ERRverror(kStlRoutine, ERR_ERROR, "cannot write \"%s\": %s", fname, f.why().c_str());
    return f;
}

// Closes the output → true when everything reached it; a report names it otherwise.
bool close_output(kt_io::OutputFile& f, const char* fname) {
    if (f.close()) return true;
    ERRverror(kStlRoutine, ERR_ERROR, "could not write all of \"%s\": %s", fname, f.why().c_str());
    return false;
}

// Whether every input is a mesh and how many triangles they hold together → false after a
// report naming the file when there is nothing to write: a file of no facets is no surface, and
// an input that is no mesh (a camera or a datamap connected in its place) has none to give.
bool count_input(const char* fname, const std::vector<OMobj_id>& meshes, uint64_t* count) {
    *count = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        int64_t nnodes = 0;
        int nspace = 0, nsets = 0;
        const OMobj_id m = meshes[i];
        if (OMis_null_obj(m) || FLDget_nnodes(m, &nnodes) != 1 || FLDget_nspace(m, &nspace) != 1 ||
            FLDget_ncell_sets(m, &nsets) != 1 || nspace < 1) {
            ERRverror(kStlRoutine, ERR_ERROR, "cannot write \"%s\": in_mesh[%zu] is %s", fname, i,
                      OMis_null_obj(m) ? "not there" : "no mesh");
            return false;
        }
        *count += static_cast<uint64_t>(count_triangles(m));
    }
    if (*count == 0) {
        ERRverror(kStlRoutine, ERR_ERROR, "cannot write \"%s\": its input has no triangles", fname);
        return false;
    }
    return true;
}

bool write_ascii(const char* fname, const std::vector<OMobj_id>& meshes) {
    uint64_t count = 0;
    if (!count_input(fname, meshes, &count)) return false;
    kt_io::OutputFile f = open_output(fname, "wt");
    if (!f) return false;
    f.text("solid ZIV/Zedezud STL Facet File\n");
    FacetBlock sink(f, true);
    bool ok = write_meshes(fname, meshes, sink, 10, 85, "write stl (Ascii)");
    ok = sink.flush() && ok;
    // A failed write is told by the close, which then leaves the file that was there as it
    // was; so does an output given up.
    if (sink.failed()) {
        close_output(f, fname);
        return false;
    }
    if (!ok) return false;
    f.text("endsolid ZIV/Zedezud STL\n");
    return close_output(f, fname);
}

bool write_binary(const char* fname, const std::vector<OMobj_id>& meshes) {
    uint64_t count = 0;
    if (!count_input(fname, meshes, &count)) return false;
    kt_io::OutputFile f = open_output(fname, "wb");
    if (!f) return false;
    unsigned char header[kHeaderSize];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, kHeaderText, sizeof kHeaderText);  // the text and its NUL
    f.write(header, sizeof header);
    OMstatus_check(20, "write stl (Bin)", nullptr);
    unsigned char raw[4];
    put_u32(raw, static_cast<uint32_t>(count));
    f.write(raw, 4);
    FacetBlock sink(f, false);
    bool ok = write_meshes(fname, meshes, sink, 20, 75, "write stl (Bin)");
    ok = sink.flush() && ok;
    // A failed write is told by the close, which then leaves the file that was there as it
    // was; so does an output given up. A facet count that differs from the header's makes a
    // file no reader can trust.
    if (sink.failed()) {
        close_output(f, fname);
        return false;
    }
    if (!ok || sink.written() != count) return false;
    return close_output(f, fname);
}

}  // namespace

int write_stl(OMobj_id obj, int, int) {
    OMstatus_check(0, "write stl", nullptr);
    const kt::om::Params p(obj);
    const int nmesh = p.get("nmesh", 0);
    if (nmesh <= 0) return 0;
    const std::optional<std::string> name = p.get_string("stl_fname");
    if (!name) return 0;
    if (p.get("trig", 0) == 0) return 0;
    const int bin_flg = p.get("bin_flg", 1);
    OMstatus_check(10, "write stl", nullptr);

    std::vector<OMobj_id> meshes;
    for (int i = 0; i < nmesh; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "in_mesh[%d]", i);
        meshes.push_back(OMfind_str_subobj(obj, path, 1));
    }
    const bool ok =
        bin_flg == 0 ? write_ascii(name->c_str(), meshes) : write_binary(name->c_str(), meshes);
    if (!ok) return 0;
    p.set("end_trig", 1);
    OMstatus_check(100, "Complete.", nullptr);
    return 1;
}
