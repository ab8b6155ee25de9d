#include "src/writers/stl_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/fld/fld.h"

namespace {

constexpr char kRoutine[] = "write_stl";
constexpr char kHeaderText[] = "ZIV/Zedezud STL Facet File";
constexpr size_t kHeaderSize = 80;
constexpr size_t kFacetSize = 50;

struct Vec3 {
    float x, y, z;
};

// Platform arrays of one mesh, released with the scope.
template <typename T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) ARRfree_f(p);
    }
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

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

void put_float(unsigned char* at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(at, bits);
}

// Receives the facets of the meshes in one of the two forms.
class FacetSink {
  public:
    virtual ~FacetSink() = default;
    virtual bool facet(const Vec3& n, const Vec3& a, const Vec3& b, const Vec3& c) = 0;
};

class AsciiSink : public FacetSink {
  public:
    explicit AsciiSink(FILE* f) : f_(f) {}
    bool facet(const Vec3& n, const Vec3& a, const Vec3& b, const Vec3& c) override {
        return std::fprintf(f_,
                            "facet normal %e %e %e\n  outer loop\n"
                            "      vertex %e %e %e\n      vertex %e %e %e\n"
                            "      vertex %e %e %e\n   endloop\nendfacet\n",
                            n.x, n.y, n.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z) > 0;
    }

  private:
    FILE* f_;
};

class BinarySink : public FacetSink {
  public:
    explicit BinarySink(FILE* f) : f_(f) { buf_.reserve(kBatch * kFacetSize); }
    ~BinarySink() override = default;
    bool facet(const Vec3& n, const Vec3& a, const Vec3& b, const Vec3& c) override {
        unsigned char rec[kFacetSize] = {};
        const Vec3* v[] = {&n, &a, &b, &c};
        for (int k = 0; k < 4; ++k) {
            put_float(rec + 12 * k, v[k]->x);
            put_float(rec + 12 * k + 4, v[k]->y);
            put_float(rec + 12 * k + 8, v[k]->z);
        }
        buf_.insert(buf_.end(), rec, rec + kFacetSize);
        ++written_;
        return buf_.size() < kBatch * kFacetSize || flush();
    }
    bool flush() {
        const bool ok = buf_.empty() || std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
        buf_.clear();
        return ok;
    }
    uint64_t written() const { return written_; }

  private:
    static constexpr size_t kBatch = 4096;
    FILE* f_;
    std::vector<unsigned char> buf_;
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

// Writes the facets of one mesh → 1, or 0 when a value of the mesh cannot be fetched, a node
// index lies outside the mesh or the file refuses the data (its remaining facets are not
// written).
int write_mesh(OMobj_id mesh, FacetSink& sink) {
    int64_t nnodes = 0;
    int nspace = 0, nsets = 0;
    if (FLDget_nnodes(mesh, &nnodes) != 1 || FLDget_nspace(mesh, &nspace) != 1 ||
        FLDget_ncell_sets(mesh, &nsets) != 1 || nspace < 1)
        return 0;
    Held<float> coords;
    int64_t csize = 0;
    if (nnodes > 0 && (FLDget_coord(mesh, &coords.p, &csize, OM_GET_ARRAY_RD) != 1 || !coords.p ||
                       csize < nnodes * nspace))
        return 0;
    // Meshes of fewer dimensions lie in the z = 0 plane (or on the x axis).
    auto point = [&](int64_t node) {
        float xyz[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < nspace && k < 3; ++k) xyz[k] = coords.p[node * nspace + k];
        return Vec3{xyz[0], xyz[1], xyz[2]};
    };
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
        Held<int64_t> connect;
        int64_t size = 0;
        if (FLDget_node_connect(set, &connect.p, &size, OM_GET_ARRAY_RD) != 1 || !connect.p ||
            size < ncells * stride)
            return 0;
        for (int64_t c = 0; c < ncells; ++c) {
            Vec3 p[3];
            for (int k = 0; k < 3; ++k) {
                const int64_t node =
                    static_cast<uint32_t>(static_cast<uint64_t>(connect.p[c * stride + k]));
                if (node >= nnodes) {
                    ERRerror(kRoutine, 1, ERR_ERROR, "node index out of range in cell set %d", s);
                    return 0;
                }
                p[k] = point(node);
            }
            if (!sink.facet(facet_normal(p[0], p[1], p[2]), p[0], p[1], p[2])) return 0;
        }
    }
    return 1;
}

// Writes every mesh and reports the progress after each → true when all were written.
bool write_meshes(const std::vector<OMobj_id>& meshes, FacetSink& sink, int base, int share,
                  const char* label) {
    bool ok = true;
    const int n = static_cast<int>(meshes.size());
    for (int i = 0; i < n; ++i) {
        if (ok && write_mesh(meshes[static_cast<size_t>(i)], sink) != 1) ok = false;
        OMstatus_check(base + (i + 1) * (share / n), label, nullptr);
    }
    return ok;
}

bool write_ascii(const char* fname, const std::vector<OMobj_id>& meshes) {
    File f(FILEfopen(fname, "wt"));
    if (!f) return false;
    bool ok = std::fputs("solid ZIV/Zedezud STL Facet File\n", f.get()) >= 0;
    AsciiSink sink(f.get());
    ok = ok && write_meshes(meshes, sink, 10, 85, "write stl (Ascii)");
    ok = ok && std::fputs("endsolid ZIV/Zedezud STL\n", f.get()) >= 0;
    return std::fclose(f.release()) == 0 && ok;
}

bool write_binary(const char* fname, const std::vector<OMobj_id>& meshes) {
    File f(FILEfopen(fname, "wb"));
    if (!f) return false;
    unsigned char header[kHeaderSize];
    std::memset(header, ' ', sizeof header);
    std::memcpy(header, kHeaderText, sizeof kHeaderText);  // the text and its NUL
    bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
    uint64_t count = 0;
    for (OMobj_id m : meshes) count += static_cast<uint64_t>(count_triangles(m));
    OMstatus_check(20, "write stl (Bin)", nullptr);
    if (count == 0) {
        std::fclose(f.release());
        return false;
    }
    unsigned char raw[4];
    put_u32(raw, static_cast<uint32_t>(count));
    ok = ok && std::fwrite(raw, 1, 4, f.get()) == 4;
    BinarySink sink(f.get());
    ok = ok && write_meshes(meshes, sink, 20, 75, "write stl (Bin)");
    ok = sink.flush() && ok;
    // A facet count that differs from the header's makes a file no reader can trust.
    ok = ok && sink.written() == count;
    return std::fclose(f.release()) == 0 && ok;
}

}  // namespace

int write_stl(OMobj_id obj, int, int) {
    OMstatus_check(0, "write stl", nullptr);
    int nmesh = 0;
    if (OMget_name_int_val(obj, OMstr_to_name("nmesh"), &nmesh) != 1 || nmesh <= 0) return 0;
    char* fname = nullptr;
    if (OMget_name_str_val(obj, OMstr_to_name("stl_fname"), &fname, 0) != 1 || !fname) {
        std::free(fname);
        return 0;
    }
    std::unique_ptr<char, decltype(&std::free)> name(fname, &std::free);
    int trig = 0;
    if (OMget_name_int_val(obj, OMstr_to_name("trig"), &trig) != 1 || trig == 0) return 0;
    int bin_flg = 1;
    if (OMget_name_int_val(obj, OMstr_to_name("bin_flg"), &bin_flg) != 1) bin_flg = 1;
    OMstatus_check(10, "write stl", nullptr);

    std::vector<OMobj_id> meshes;
    for (int i = 0; i < nmesh; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "in_mesh[%d]", i);
        meshes.push_back(OMfind_str_subobj(obj, path, 1));
    }
    const bool ok =
        bin_flg == 0 ? write_ascii(name.get(), meshes) : write_binary(name.get(), meshes);
    if (!ok) return 0;
    OMset_name_int_val(obj, OMstr_to_name("end_trig"), 1);
    OMstatus_check(100, "Complete.", nullptr);
    return 1;
}
