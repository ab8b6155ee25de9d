// Polygon files: Wavefront OBJ (with the diffuse colours of its MTL materials and one cell set
// per group), PLY (ASCII, and binary of either byte order) and legacy ASCII VTK polydata and
// unstructured grids. Nodes are taken as the file lists them; polygons keep the node numbers the
// file gives (a polygon naming a node the file does not hold is left out, with a report).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "src/georead/mesh_build.h"
#include "src/georead/mesh_text.h"
#include "src/georead/polyread.h"
#include "src/readers/kt_reader.h"

namespace {

using georead::CellSet;
using georead::Cursor;
using georead::LineReader;

constexpr const char* kPolyRoutine = "read_polygon";
constexpr const char* kPlyRoutine = "read_polygon_PLY";
constexpr const char* kVtkRoutine = "read_polygon_VTK";

struct Material {
    std::string name;
    float rgb[3] = {1, 1, 1};
};

bool add_polygon(CellSet& s, const int64_t* idx, int64_t n, const float* colour) {
    if (!s.nodes.append(idx, n) || !s.counts.push_back(static_cast<int32_t>(n))) return false;
    if (colour && !s.colours.append(colour, 3)) return false;
    ++s.ncells;
    return true;
}

bool out_of_memory(const char* routine, const std::string& file) {
    ERRverror(routine, ERR_ERROR, "Not enough memory to read \"%s\"", file.c_str());
    return false;
}

std::string dir_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A refusal of a damaged file that names the file and the line.
bool refuse_at(const char* routine, const std::string& file, int64_t line, const char* what) {
    ERRverror(routine, ERR_ERROR, "\"%s\", line %lld: %s", file.c_str(),
              static_cast<long long>(line), what);
    return false;
}

bool finite3(const float* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

constexpr const char* kNotFinite = "a coordinate that is not a finite number";

// ---- MTL ----

// The materials of an MTL file named by an OBJ file into `list` → false, after a report naming
// both files, when it cannot be read. A diffuse colour that is no finite number is left out
// (its material stays without one), with one report.
bool read_mtl(const std::string& path, const std::string& obj, std::vector<Material>& list) {
    FILE* fp = path.empty() ? nullptr : kt::file::open_input(path);
    if (!fp) {
        const int err = errno;
        ERRverror(kPolyRoutine, ERR_WARNING,
                  "\"%s\": cannot read its material file \"%s\" (%s); its faces keep the colour "
                  "white",
                  obj.c_str(), path.c_str(), std::strerror(err));
        return false;
    }
    LineReader lines(fp);
    std::string_view line;
    std::optional<Material> pending;
    int64_t bad = 0, first_bad = 0;
    while (lines.next(line)) {
        Cursor c(georead::trim_front(line));
        if (c.at_end() || *c.p == '#') continue;
        if (c.keyword("newmtl")) {
            const std::string_view name = c.word();
            if (name.empty()) continue;
            pending = Material{std::string(name), {1, 1, 1}};
        } else if (c.keyword("Kd") && pending) {
            float rgb[3];
            if (c.number(rgb[0]) && c.number(rgb[1]) && c.number(rgb[2])) {
                if (!finite3(rgb)) {
                    if (bad++ == 0) first_bad = lines.line_number();
                    continue;
                }
                std::copy(rgb, rgb + 3, pending->rgb);
                list.push_back(std::move(*pending));
                pending.reset();
            }
        }
    }
    const bool failed = lines.io_error();
    std::fclose(fp);
    if (failed) {
        ERRverror(kPolyRoutine, ERR_WARNING, "\"%s\": cannot read all of its material file \"%s\"",
                  obj.c_str(), path.c_str());
        return false;
    }
    if (bad > 0)
        ERRverror(kPolyRoutine, ERR_WARNING,
                  "\"%s\", line %lld: a colour that is not a finite number; the %lld such colours "
                  "are left out",
                  path.c_str(), static_cast<long long>(first_bad), static_cast<long long>(bad));
    return true;
}

// ---- OBJ ----

bool read_obj(FILE* fp, OMobj_id field, const std::string& path) {
    LineReader lines(fp);
    ArrList<float> xyz;
    std::vector<CellSet> sets;
    std::vector<Material> materials;
    std::vector<int64_t> face;
    float colour[3] = {1, 1, 1};
    bool colours_on = false;
    // Damage told once at the end: vertex lines short of a coordinate, uses of materials the
    // library lacks.
    int64_t short_vertices = 0, first_short = 0;
    int64_t unknown_materials = 0, first_unknown_line = 0;
    std::string first_unknown;
    // Faces of fewer than three vertices (lines and points, or words where numbers belong).
    int64_t short_faces = 0, first_short_face = 0;
    bool library_read = false;
    std::string_view line;
    int64_t counted = 0;
    while (lines.next(line)) {
        if (++counted % 65536 == 0) OMstatus_check(50, "read obj", nullptr);
        Cursor c(georead::trim_front(line));
        if (c.at_end() || *c.p == '#') continue;
        if (c.keyword("v")) {
            float p[3];
            if (!(c.number(p[0]) && c.number(p[1]) && c.number(p[2]))) {
                // Left out, as the format's readers do; the faces after it then name other
                // vertices than their writer meant, which the user is told.
                if (short_vertices++ == 0) first_short = lines.line_number();
                continue;
            }
            if (!finite3(p)) return refuse_at(kPolyRoutine, path, lines.line_number(), kNotFinite);
            if (!xyz.append(p, 3)) return out_of_memory(kPolyRoutine, path);
        } else if (c.keyword("f")) {
            face.clear();
            const int64_t nverts = xyz.size() / 3;
            while (!c.at_end()) {
                const std::string_view tok = c.word();
                Cursor t(tok);
                int64_t n = 0;
                if (!t.integer(n)) continue;
                // 0 names no vertex; it stays out of range and the polygon is dropped later.
                face.push_back(n >= 1 ? n - 1 : n < 0 ? nverts + n : -1);
            }
            if (face.size() < 3) {
                if (short_faces++ == 0) first_short_face = lines.line_number();
                continue;
            }
            if (sets.empty()) sets.emplace_back();
            if (!add_polygon(sets.back(), face.data(), static_cast<int64_t>(face.size()), colour))
                return out_of_memory(kPolyRoutine, path);
        } else if (c.keyword("g")) {
            std::string_view name = c.rest();
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
                name.remove_prefix(1);
            while (!name.empty() && (name.back() == '\r' || name.back() == '\n'))
                name.remove_suffix(1);
            // A group that received no polygon yet is taken over by the next one, name and all.
            if (!sets.empty() && sets.back().ncells == 0) continue;
            sets.emplace_back();
            sets.back().name = std::string(name);
        } else if (c.keyword("usemtl")) {
            const std::string_view name = c.word();
            if (name.empty()) continue;
            bool found = false;
            for (const Material& m : materials)
                if (m.name == name) {
                    std::copy(m.rgb, m.rgb + 3, colour);
                    colours_on = true;
                    found = true;
                    break;
                }
            // A library that could not be read was told already.
            if (!found && library_read && unknown_materials++ == 0) {
                first_unknown = std::string(name);
                first_unknown_line = lines.line_number();
            }
        } else if (c.keyword("mtllib")) {
            materials.clear();
            library_read = false;
            const std::string_view name = c.word();
            if (name.empty()) continue;
            std::string file(name);
            const std::string dir = dir_of(path);
            if (file[0] != '/' && !dir.empty()) file = dir + "/" + file;
            library_read = read_mtl(file, path, materials);
        }
    }
    if (lines.io_error()) {
        ERRverror(kPolyRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
        return false;
    }
    // Nothing to show: an empty file, or one of another kind named .obj.
    if (xyz.size() == 0) {
        ERRverror(kPolyRoutine, ERR_ERROR, "\"%s\" holds no vertices", path.c_str());
        return false;
    }
    if (short_faces > 0)
        ERRverror(kPolyRoutine, ERR_WARNING,
                  "\"%s\", line %lld: a face of fewer than three vertices; this reader does "
                  "not handle lines or points, and the %lld such faces are left out",
                  path.c_str(), static_cast<long long>(first_short_face),
                  static_cast<long long>(short_faces));
    if (short_vertices > 0)
        ERRverror(kPolyRoutine, ERR_WARNING,
                  "\"%s\": %lld vertex lines hold fewer than three numbers (the first at line "
                  "%lld); they are left out, and the faces after them name other vertices",
                  path.c_str(), static_cast<long long>(short_vertices),
                  static_cast<long long>(first_short));
    if (unknown_materials > 0)
        ERRverror(kPolyRoutine, ERR_WARNING,
                  "\"%s\": %lld uses of materials that its library does not hold (the first, "
                  "\"%s\", at line %lld); they keep the colour before them",
                  path.c_str(), static_cast<long long>(unknown_materials), first_unknown.c_str(),
                  static_cast<long long>(first_unknown_line));
    return georead::write_polygons(field, xyz, sets, colours_on, kPolyRoutine, path);
}

// ---- shared by PLY and VTK: a face as a count followed by that many indices ----

// The indices of one cell: the count n comes first on the line, then n indices, which may go on
// over the following lines; what follows the last index on its line is not read. False when the
// line does not begin with an integer.
bool read_index_list(LineReader& lines, Cursor& c, std::vector<int64_t>& idx) {
    int64_t n = 0;
    if (!c.integer(n)) return false;
    idx.clear();
    while (static_cast<int64_t>(idx.size()) < n) {
        int64_t v = 0;
        if (c.integer(v)) {
            idx.push_back(v);
            continue;
        }
        if (!c.at_end()) break;  // a token that is not a number ends the list
        std::string_view next;
        if (!lines.next(next)) break;
        c = Cursor(next);
    }
    return true;
}

// ---- PLY ----

enum class PlyType { none, i8, u8, i16, u16, i32, u32, f32, f64 };

PlyType ply_type(std::string_view s) {
    if (s == "char" || s == "int8") return PlyType::i8;
    if (s == "uchar" || s == "uint8") return PlyType::u8;
    if (s == "short" || s == "int16") return PlyType::i16;
    if (s == "ushort" || s == "uint16") return PlyType::u16;
    if (s == "int" || s == "int32") return PlyType::i32;
    if (s == "uint" || s == "uint32") return PlyType::u32;
    if (s == "float" || s == "float32") return PlyType::f32;
    if (s == "double" || s == "float64") return PlyType::f64;
    return PlyType::none;
}

int ply_size(PlyType t) {
    switch (t) {
        case PlyType::i8:
        case PlyType::u8: return 1;
        case PlyType::i16:
        case PlyType::u16: return 2;
        case PlyType::i32:
        case PlyType::u32:
        case PlyType::f32: return 4;
        case PlyType::f64: return 8;
        default: return 0;
    }
}

struct PlyProperty {
    std::string name;
    PlyType type = PlyType::none;        // of the value, or of the list's entries
    PlyType count_type = PlyType::none;  // set for a list
};

struct PlyElement {
    std::string name;
    int64_t count = 0;
    std::vector<PlyProperty> props;
};

double decode(const unsigned char* p, PlyType t, bool swap) {
    unsigned char b[8];
    const int n = ply_size(t);
    std::memcpy(b, p, n);
    if (swap) std::reverse(b, b + n);
    switch (t) {
        case PlyType::i8: return static_cast<int8_t>(b[0]);
        case PlyType::u8: return b[0];
        case PlyType::i16: { int16_t v; std::memcpy(&v, b, 2); return v; }
        case PlyType::u16: { uint16_t v; std::memcpy(&v, b, 2); return v; }
        case PlyType::i32: { int32_t v; std::memcpy(&v, b, 4); return v; }
        case PlyType::u32: { uint32_t v; std::memcpy(&v, b, 4); return v; }
        case PlyType::f32: { float v; std::memcpy(&v, b, 4); return v; }
        case PlyType::f64: { double v; std::memcpy(&v, b, 8); return v; }
        default: return 0;
    }
}

// Reads binary PLY values from the stream in large blocks.
class BinaryIn {
  public:
    BinaryIn(FILE* fp, bool swap) : fp_(fp), swap_(swap), buf_(size_t(1) << 20) {}
    bool failed() const { return failed_; }
    bool swap() const { return swap_; }

    double value(PlyType t) {
        const unsigned char* p = bytes(static_cast<size_t>(ply_size(t)));
        return p ? decode(p, t, swap_) : 0;
    }

    // The next n bytes of the file, valid until the next call; null (failed) at its end.
    const unsigned char* bytes(size_t n) {
        if (len_ - pos_ < n) {
            std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
            if (n > buf_.size()) buf_.resize(n);
            len_ += std::fread(buf_.data() + len_, 1, buf_.size() - len_, fp_);
            if (len_ < n) {
                failed_ = true;
                return nullptr;
            }
        }
        const unsigned char* p = buf_.data() + pos_;
        pos_ += n;
        return p;
    }

  private:
    FILE* fp_;
    bool swap_;
    std::vector<unsigned char> buf_;
    size_t pos_ = 0, len_ = 0;
    bool failed_ = false;
};


// Which properties of an element the reader takes: the coordinates of a vertex (x, y and z by
// name, else the first three values), the node list of a face ("vertex_indices" or
// "vertex_index", else the first list).
struct PlyTaken {
    int xyz[3] = {-1, -1, -1};
    int list = -1;
};

PlyTaken ply_taken(const PlyElement& e) {
    PlyTaken t;
    const size_t n = e.props.size();
    if (e.name == "vertex") {
        for (size_t k = 0; k < n; ++k) {
            const PlyProperty& p = e.props[k];
            if (p.count_type != PlyType::none) continue;
            if (p.name == "x") t.xyz[0] = static_cast<int>(k);
            if (p.name == "y") t.xyz[1] = static_cast<int>(k);
            if (p.name == "z") t.xyz[2] = static_cast<int>(k);
        }
        if (t.xyz[0] < 0 || t.xyz[1] < 0 || t.xyz[2] < 0) {
            int a = 0;
            for (size_t k = 0; k < n && a < 3; ++k)
                if (e.props[k].count_type == PlyType::none) t.xyz[a++] = static_cast<int>(k);
            for (; a < 3; ++a) t.xyz[a] = -1;
        }
    } else if (e.name == "face") {
        for (size_t k = 0; k < n && t.list < 0; ++k)
            if (e.props[k].count_type != PlyType::none &&
                (e.props[k].name == "vertex_indices" || e.props[k].name == "vertex_index"))
                t.list = static_cast<int>(k);
        for (size_t k = 0; k < n && t.list < 0; ++k)
            if (e.props[k].count_type != PlyType::none) t.list = static_cast<int>(k);
    }
    return t;
}

int64_t bytes_left(FILE* fp, int64_t consumed) {
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || st.st_size < consumed) return 0;
    return st.st_size - consumed;
}

bool read_ply_binary(FILE* fp, int64_t header_bytes, const std::vector<PlyElement>& elements,
                     bool big_endian, OMobj_id field, const std::string& path) {
    constexpr bool host_big = std::endian::native == std::endian::big;
    // The stream has read ahead of the header: go back to just after it.
    if (std::fseek(fp, header_bytes, SEEK_SET) != 0) {
        ERRverror(kPlyRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
        return false;
    }
    BinaryIn in(fp, big_endian != host_big);
    const auto not_finite = [&](int64_t record) {
        ERRverror(kPlyRoutine, ERR_ERROR,
                  "\"%s\": vertex record %lld holds a coordinate that is not a finite number",
                  path.c_str(), static_cast<long long>(record));
        return false;
    };
    ArrList<float> xyz;
    std::vector<CellSet> sets(1);
    std::vector<int64_t> idx;
    const int64_t file_left = bytes_left(fp, header_bytes);
    for (const PlyElement& e : elements) {
        const bool vertex = e.name == "vertex";
        const bool face = e.name == "face";
        const PlyTaken taken = ply_taken(e);
        const int xi = taken.xyz[0], yi = taken.xyz[1], zi = taken.xyz[2], li = taken.list;
        int64_t min_record = 0;
        for (const PlyProperty& p : e.props)
            min_record += ply_size(p.count_type != PlyType::none ? p.count_type : p.type);
        if (e.props.empty()) continue;  // records of no bytes: nothing to read, however many
        if (vertex && (xi < 0 || yi < 0 || zi < 0)) {
            ERRverror(kPlyRoutine, ERR_ERROR, "\"%s\": the vertices have fewer than three values",
                      path.c_str());
            return false;
        }
        // A count larger than the rest of the file could hold is not believed: room is taken
        // for what the file can hold, and a short file ends the read with a report.
        const int64_t can_hold = min_record > 0 ? file_left / min_record : 0;
        if (vertex && !xyz.reserve(3 * std::min(e.count, can_hold)))
            return out_of_memory(kPlyRoutine, path);
        // Offsets of the coordinates in a record without lists, which is read whole.
        bool fixed = true;
        int off[3] = {-1, -1, -1};
        int at = 0;
        for (size_t k = 0; k < e.props.size(); ++k) {
            if (e.props[k].count_type != PlyType::none) fixed = false;
            for (int a = 0; a < 3; ++a)
                if (static_cast<int>(k) == (a == 0 ? xi : a == 1 ? yi : zi)) off[a] = at;
            at += ply_size(e.props[k].type);
        }
        const PlyType xyz_type[3] = {xi >= 0 ? e.props[size_t(xi)].type : PlyType::none,
                                     yi >= 0 ? e.props[size_t(yi)].type : PlyType::none,
                                     zi >= 0 ? e.props[size_t(zi)].type : PlyType::none};
        for (int64_t r = 0; r < e.count && !in.failed(); ++r) {
            float p[3] = {0, 0, 0};
            if (fixed) {
                const unsigned char* rec = in.bytes(static_cast<size_t>(at));
                if (!rec) break;
                if (vertex) {
                    for (int a = 0; a < 3; ++a)
                        if (off[a] >= 0)
                            p[a] = static_cast<float>(decode(rec + off[a], xyz_type[a], in.swap()));
                    if (!finite3(p)) return not_finite(r + 1);
                    if (!xyz.append(p, 3)) return out_of_memory(kPlyRoutine, path);
                }
                if (face && !add_polygon(sets[0], nullptr, 0, nullptr))
                    return out_of_memory(kPlyRoutine, path);
                continue;
            }
            idx.clear();
            for (size_t k = 0; k < e.props.size(); ++k) {
                const PlyProperty& prop = e.props[k];
                if (prop.count_type == PlyType::none) {
                    const double v = in.value(prop.type);
                    if (static_cast<int>(k) == xi) p[0] = static_cast<float>(v);
                    else if (static_cast<int>(k) == yi) p[1] = static_cast<float>(v);
                    else if (static_cast<int>(k) == zi) p[2] = static_cast<float>(v);
                    continue;
                }
                const double n = in.value(prop.count_type);
                if (in.failed()) break;
                // A list longer than the rest of the file is a damaged count, never a buffer.
                if (n < 0 || n != std::floor(n) ||
                    n * ply_size(prop.type) > static_cast<double>(file_left)) {
                    ERRverror(kPlyRoutine, ERR_ERROR, "Bad list length %g in \"%s\"", n,
                              path.c_str());
                    return false;
                }
                const size_t count = static_cast<size_t>(n);
                const int size = ply_size(prop.type);
                const unsigned char* list = in.bytes(count * static_cast<size_t>(size));
                if (!list) break;
                if (static_cast<int>(k) == li)
                    for (size_t j = 0; j < count; ++j) {
                        const double v = decode(list + j * size, prop.type, in.swap());
                        // Beyond any node count and never a whole number: a damaged index.
                        if (!(std::fabs(v) < 9e15) || v != std::floor(v)) {
                            ERRverror(kPlyRoutine, ERR_ERROR,
                                      "\"%s\": %s record %lld holds an index that is not a "
                                      "whole number",
                                      path.c_str(), e.name.c_str(), static_cast<long long>(r + 1));
                            return false;
                        }
                        idx.push_back(static_cast<int64_t>(v));
                    }
            }
            if (in.failed()) break;
            if (vertex && !finite3(p)) return not_finite(r + 1);
            if (vertex && !xyz.append(p, 3)) return out_of_memory(kPlyRoutine, path);
            if (face && !add_polygon(sets[0], idx.data(), static_cast<int64_t>(idx.size()), nullptr))
                return out_of_memory(kPlyRoutine, path);
        }
        if (in.failed()) {
            ERRverror(kPlyRoutine, ERR_ERROR,
                      "\"%s\" ends before the %lld %s records its header announces",
                      path.c_str(), static_cast<long long>(e.count), e.name.c_str());
            break;
        }
        if (face) break;  // what follows the faces is not needed
    }
    return georead::write_polygons(field, xyz, sets, false, kPlyRoutine, path);
}

// ASCII records as the header lays them out, one record a line (a face's index list may go on
// over the following lines): elements that are neither vertices nor faces are passed over,
// whatever they hold. A record without the values the reader takes, a count or an index that is
// no whole number, or a coordinate that is no finite number refuses the file. Records short of
// values the reader does not take, and a file that ends before the records its header
// announces, are read as far as they go, with one report each.
bool read_ply_ascii(LineReader& lines, const std::vector<PlyElement>& elements, OMobj_id field,
                    const std::string& path) {
    ArrList<float> xyz;
    std::vector<CellSet> sets(1);
    std::vector<int64_t> idx;
    bool vertices = false, faces = false;
    int64_t short_records = 0, first_short = 0;
    const auto done = [&] {
        if (short_records > 0)
            ERRverror(kPlyRoutine, ERR_WARNING,
                      "\"%s\": %lld records hold fewer values than its header declares (the "
                      "first at line %lld); what they hold is read",
                      path.c_str(), static_cast<long long>(short_records),
                      static_cast<long long>(first_short));
        return georead::write_polygons(field, xyz, sets, false, kPlyRoutine, path);
    };
    for (const PlyElement& e : elements) {
        const bool vertex = e.name == "vertex";
        const bool face = e.name == "face";
        if (!vertex && !face && e.props.empty()) continue;  // records of nothing take no line
        const PlyTaken t = ply_taken(e);
        if (vertex && (t.xyz[0] < 0 || t.xyz[1] < 0 || t.xyz[2] < 0))
            return refuse_at(kPlyRoutine, path, lines.line_number(),
                             "the vertices have fewer than three values");
        std::string_view line;
        for (int64_t r = 0; r < e.count; ++r) {
            bool more = false;
            while ((more = lines.next(line)) && Cursor(line).at_end()) {
            }
            bool cut = !more;  // the file ends inside the element
            if (r % 65536 == 65535) OMstatus_check(50, "read ply", nullptr);
            Cursor c(line);
            float p[3] = {0, 0, 0};
            idx.clear();
            const int64_t at = lines.line_number();
            bool short_record = false;
            // Faces without a declared layout are a count and that many indices.
            const size_t nprops = face && e.props.empty() ? 1 : e.props.size();
            for (size_t k = 0; k < nprops && !cut && !short_record; ++k) {
                const bool list = e.props.empty() || e.props[k].count_type != PlyType::none;
                const bool taken = e.props.empty() || static_cast<int>(k) == t.list;
                if (!list) {
                    float v = 0;
                    const bool coordinate =
                        t.xyz[0] == int(k) || t.xyz[1] == int(k) || t.xyz[2] == int(k);
                    if (!c.number(v)) {
                        if (coordinate || !c.at_end())
                            return refuse_at(kPlyRoutine, path, at,
                                             coordinate ? "a vertex without its coordinates"
                                                        : "a value that is not a number");
                        short_record = true;
                        break;
                    }
                    for (int a = 0; a < 3; ++a)
                        if (t.xyz[a] == static_cast<int>(k)) p[a] = v;
                    continue;
                }
                int64_t n = 0;
                if (!c.whole(n) || n < 0) {
                    if (c.at_end() && !taken) {
                        short_record = true;
                        break;
                    }
                    return refuse_at(kPlyRoutine, path, at,
                                     c.at_end() ? "a face without its list of indices"
                                                : "a list count that is not a whole number");
                }
                for (int64_t j = 0; j < n; ++j) {
                    int64_t v = 0;
                    float f = 0;
                    if (taken ? c.whole(v) : c.number(f)) {
                        if (taken) idx.push_back(v);
                        continue;
                    }
                    if (!c.at_end())
                        return refuse_at(kPlyRoutine, path, lines.line_number(),
                                         taken ? "an index that is not a whole number"
                                               : "a value that is not a number");
                    if (!taken) {
                        short_record = true;
                        break;
                    }
                    // The indices of a face may go on over the next lines.
                    std::string_view next;
                    if (!lines.next(next)) {
                        cut = true;
                        break;
                    }
                    c = Cursor(next);
                    --j;
                }
            }
            if (cut) {
                if (lines.io_error()) {
                    ERRverror(kPlyRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
                    return false;
                }
                ERRverror(kPlyRoutine, ERR_WARNING,
                          "\"%s\" ends after %lld of the %lld %s records its header announces",
                          path.c_str(), static_cast<long long>(r), static_cast<long long>(e.count),
                          e.name.c_str());
                return done();
            }
            if (short_record && short_records++ == 0) first_short = at;
            if (vertex) {
                if (!finite3(p)) return refuse_at(kPlyRoutine, path, at, kNotFinite);
                if (!xyz.append(p, 3)) return out_of_memory(kPlyRoutine, path);
            }
            if (face && !add_polygon(sets[0], idx.data(), static_cast<int64_t>(idx.size()), nullptr))
                return out_of_memory(kPlyRoutine, path);
        }
        vertices = vertices || vertex;
        faces = faces || face;
        if (vertices && faces) break;  // what follows is not needed
    }
    return done();
}

bool read_ply(FILE* fp, OMobj_id field, const std::string& path) {
    LineReader lines(fp);
    std::string_view line;
    if (!lines.next(line) || !georead::starts_with(line, "ply")) {
        ERRverror(kPlyRoutine, ERR_ERROR, "Not a PLY file: %s", path.c_str());
        return false;
    }
    int64_t nvert = 0;
    bool binary = false, big_endian = false;
    std::vector<PlyElement> elements;
    bool ended = false;
    while (lines.next(line)) {
        Cursor c(georead::trim_front(line));
        if (c.at_end()) continue;
        if (c.keyword("format")) {
            const std::string_view f = c.word();
            if (georead::starts_with(f, "ascii")) continue;
            if (f == "binary_little_endian" || f == "binary_big_endian") {
                binary = true;
                big_endian = f == "binary_big_endian";
                continue;
            }
            ERRverror(kPlyRoutine, ERR_ERROR, "Cannot read binary PLY file: %s", path.c_str());
            return false;
        }
        if (c.keyword("element")) {
            PlyElement e;
            e.name = std::string(c.word());
            if (!c.whole(e.count) || e.count < 0)
                return refuse_at(kPlyRoutine, path, lines.line_number(),
                                 "an element count that is not a whole number");
            if (e.name == "vertex") nvert = e.count;
            elements.push_back(std::move(e));
        } else if (c.keyword("property") && !elements.empty()) {
            PlyProperty p;
            if (c.keyword("list")) {
                p.count_type = ply_type(c.word());
                p.type = ply_type(c.word());
                if (p.count_type == PlyType::none) p.type = PlyType::none;
            } else {
                p.type = ply_type(c.word());
            }
            p.name = std::string(c.word());
            elements.back().props.push_back(std::move(p));
        } else if (c.keyword("end_header")) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        ERRverror(kPlyRoutine, ERR_ERROR, "\"%s\" ends inside its header", path.c_str());
        return false;
    }
    if (binary) {
        bool known = true;
        for (const PlyElement& e : elements)
            for (const PlyProperty& p : e.props)
                if (p.type == PlyType::none) known = false;
        if (!known) {
            ERRverror(kPlyRoutine, ERR_ERROR,
                      "Cannot read binary PLY file \"%s\": its header names a value type that "
                      "PLY does not have",
                      path.c_str());
            return false;
        }
        return read_ply_binary(fp, lines.offset(), elements, big_endian, field, path);
    }
    for (const PlyElement& e : elements)
        if (e.name == "vertex" && !e.props.empty())
            return read_ply_ascii(lines, elements, field, path);
    // A header that lays out no vertex: three numbers a line for the vertices it counts, then a
    // face a line, its count and its indices.
    ArrList<float> xyz;
    std::vector<CellSet> sets(1);
    std::vector<int64_t> idx;
    bool faces = nvert == 0;
    while (!faces && lines.next(line)) {
        Cursor c(line);
        if (c.at_end()) continue;
        float p[3];
        if (c.number(p[0]) && c.number(p[1]) && c.number(p[2])) {
            if (!finite3(p)) return refuse_at(kPlyRoutine, path, lines.line_number(), kNotFinite);
            if (!xyz.append(p, 3)) return out_of_memory(kPlyRoutine, path);
        }
        if (xyz.size() / 3 == nvert) faces = true;
    }
    if (!faces)
        ERRverror(kPlyRoutine, ERR_WARNING,
                  "\"%s\" ends after %lld of the %lld vertex records its header announces",
                  path.c_str(), static_cast<long long>(xyz.size() / 3),
                  static_cast<long long>(nvert));
    while (faces && lines.next(line)) {
        Cursor c(line);
        if (c.at_end()) continue;
        if (!read_index_list(lines, c, idx)) break;
        if (!add_polygon(sets[0], idx.data(), static_cast<int64_t>(idx.size()), nullptr))
            return out_of_memory(kPlyRoutine, path);
    }
    return georead::write_polygons(field, xyz, sets, false, kPlyRoutine, path);
}

// ---- VTK ----

bool read_vtk(FILE* fp, OMobj_id field, const std::string& path) {
    LineReader lines(fp);
    std::string_view line;
    if (!lines.next(line) || !georead::starts_with(line, "# vtk DataFile")) {
        ERRverror(kVtkRoutine, ERR_ERROR, "Not a VTK file: %s", path.c_str());
        return false;
    }
    bool dataset = false, refused = false, unstructured = false;
    while (!dataset && lines.next(line)) {
        if (georead::starts_with(line, "BINARY")) {
            ERRverror(kVtkRoutine, ERR_ERROR, "Cannot read BINARY files: %s", path.c_str());
            return false;
        }
        Cursor c(line);
        if (c.keyword("DATASET")) {
            const std::string_view kind = c.word();
            if (kind == "POLYDATA" || kind == "UNSTRUCTURED_GRID") {
                dataset = true;
                unstructured = kind == "UNSTRUCTURED_GRID";
            } else if (!refused) {
                refused = true;
                ERRverror(kVtkRoutine, ERR_ERROR,
                          "Can only read datasets of type POLYDATA and UNSTRUCTURED_GRID: %s",
                          path.c_str());
            }
        }
    }
    if (lines.io_error()) {
        ERRverror(kVtkRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
        return false;
    }
    // A file cut after its first lines, or one whose lines are no VTK, holds nothing to show.
    if (!dataset) {
        if (!refused)
            ERRverror(kVtkRoutine, ERR_ERROR,
                      "\"%s\" holds no dataset of type POLYDATA or UNSTRUCTURED_GRID",
                      path.c_str());
        return false;
    }
    ArrList<float> xyz;
    std::vector<CellSet> sets(1);
    std::vector<int64_t> idx;
    CellSet& s = sets[0];
    bool done = false;
    bool held = false;  // `line` is a line that ended a section and is still to be looked at
    // Lines of numbers beyond a section's count: the line of the section that announced too
    // few, until a line of another kind comes, and what its numbers are.
    int64_t section_at = 0;
    const char* section_kind = "";
    int64_t extra_lines = 0, first_extra = 0, extra_section = 0;
    const char* extra_kind = "";
    // Cells of an unstructured grid whose type is a solid, each read as one polygon.
    int64_t solids = 0, first_solid = 0, solid_type = 0;
    while (!done && (held || lines.next(line))) {
        held = false;
        Cursor c(line);
        const int64_t at = lines.line_number();
        if (section_at > 0) {
            // Numbers, not words a scan of numbers would take ("INFORMATION" reads as inf).
            const std::string_view t = georead::trim_front(line);
            const bool numbers =
                !t.empty() && t[0] != '\0' && std::strchr("0123456789+-.", t[0]) != nullptr;
            if (numbers) {
                if (extra_lines++ == 0) {
                    first_extra = at;
                    extra_section = section_at;
                    extra_kind = section_kind;
                }
                continue;
            }
            if (!Cursor(line).at_end()) section_at = 0;
        }
        if (unstructured && c.keyword("CELL_TYPES")) {
            int64_t ntypes = 0;
            if (!c.whole(ntypes) || ntypes < 0) continue;
            // Types from 10 up are solids and their higher-order kin; 1 to 9 are points,
            // lines and faces.
            for (int64_t k = 0; k < ntypes;) {
                if (!lines.next(line)) break;
                Cursor t(line);
                int64_t type = 0;
                bool any = false;
                while (k < ntypes && t.whole(type)) {
                    any = true;
                    ++k;
                    if (type >= 10 && solids++ == 0) {
                        first_solid = lines.line_number();
                        solid_type = type;
                    }
                }
                if (!any && !t.at_end()) {
                    held = true;
                    break;
                }
            }
            continue;
        }
        if (c.keyword("POINTS")) {
            int64_t npoints = 0;
            if (!c.whole(npoints) || npoints < 0)
                return refuse_at(kVtkRoutine, path, at, "a point count that is not a whole number");
            // Coordinates are taken as a stream of numbers, whatever their spread over lines.
            const int64_t first = xyz.size() / 3;
            float p[3];
            int k = 0;
            while (xyz.size() / 3 - first < npoints && lines.next(line)) {
                Cursor v(line);
                while (xyz.size() / 3 - first < npoints && v.number(p[k])) {
                    if (++k == 3) {
                        k = 0;
                        if (!finite3(p))
                            return refuse_at(kVtkRoutine, path, lines.line_number(), kNotFinite);
                        if (!xyz.append(p, 3)) return out_of_memory(kVtkRoutine, path);
                    }
                }
                if (!v.at_end()) {
                    held = true;  // the next section, come before its time
                    break;
                }
            }
            const int64_t got = xyz.size() / 3 - first;
            if (got < npoints) {
                ERRverror(kVtkRoutine, ERR_WARNING,
                          "\"%s\", line %lld: holds %lld of the %lld points it announces",
                          path.c_str(), static_cast<long long>(at), static_cast<long long>(got),
                          static_cast<long long>(npoints));
            } else {
                section_at = at;
                section_kind = "points";
            }
            continue;
        }
        const bool lines_kw = c.keyword("LINES");
        if (!lines_kw && !c.keyword("POLYGONS") && !c.keyword("CELLS")) continue;
        int64_t ncells = 0;
        if (!c.whole(ncells) || ncells < 0)
            return refuse_at(kVtkRoutine, path, at, "a cell count that is not a whole number");
        // The count of the numbers the cells hold, each cell's own count among them.
        int64_t nnumbers = -1;
        if (!c.whole(nnumbers) || nnumbers < 0) nnumbers = -1;
        int64_t numbers = 0;
        // A section ends after its own count of cells, whatever sections came before it.
        int64_t read = 0;
        for (; read < ncells; ++read) {
            if (!lines.next(line)) {
                done = true;
                break;
            }
            Cursor cell(line);
            if (cell.at_end()) {
                --read;
                continue;
            }
            // The index count first, then that many indices, which may go on over the next
            // lines. A line that begins otherwise ends the reading.
            int64_t n = 0;
            if (!cell.whole(n) || n < 0) {
                int64_t any = 0;
                if (Cursor(line).integer(any))
                    return refuse_at(kVtkRoutine, path, lines.line_number(),
                                     "an index count that is not a whole number");
                done = true;
                break;
            }
            idx.clear();
            while (static_cast<int64_t>(idx.size()) < n) {
                int64_t v = 0;
                if (cell.whole(v)) {
                    idx.push_back(v);
                    continue;
                }
                if (!cell.at_end())
                    return refuse_at(kVtkRoutine, path, lines.line_number(),
                                     "an index that is not a whole number");
                std::string_view next;
                if (!lines.next(next)) break;
                cell = Cursor(next);
            }
            numbers += 1 + static_cast<int64_t>(idx.size());
            bool ok = true;
            if (lines_kw && idx.size() > 2) {
                for (size_t j = 0; j + 1 < idx.size() && ok; ++j)
                    ok = add_polygon(s, &idx[j], 2, nullptr);
            } else {
                ok = add_polygon(s, idx.data(), static_cast<int64_t>(idx.size()), nullptr);
            }
            if (!ok) return out_of_memory(kVtkRoutine, path);
        }
        if (read < ncells) {
            ERRverror(kVtkRoutine, ERR_WARNING,
                      "\"%s\", line %lld: holds %lld of the %lld cells it announces",
                      path.c_str(), static_cast<long long>(at), static_cast<long long>(read),
                      static_cast<long long>(ncells));
        } else {
            if (nnumbers >= 0 && numbers != nnumbers)
                ERRverror(kVtkRoutine, ERR_WARNING,
                          "\"%s\", line %lld: its %lld cells hold %lld numbers, not the %lld it "
                          "announces",
                          path.c_str(), static_cast<long long>(at), static_cast<long long>(ncells),
                          static_cast<long long>(numbers), static_cast<long long>(nnumbers));
            section_at = at;
            section_kind = "cells";
        }
    }
    if (lines.io_error()) {
        ERRverror(kVtkRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
        return false;
    }
    if (extra_lines > 0)
        ERRverror(kVtkRoutine, ERR_WARNING,
                  "\"%s\", line %lld: more %s follow than the section at line %lld announces; "
                  "the %lld lines of them are left out",
                  path.c_str(), static_cast<long long>(first_extra), extra_kind,
                  static_cast<long long>(extra_section), static_cast<long long>(extra_lines));
    if (xyz.size() == 0) {
        ERRverror(kVtkRoutine, ERR_ERROR, "\"%s\" holds no points", path.c_str());
        return false;
    }
    if (solids > 0)
        ERRverror(kVtkRoutine, ERR_WARNING,
                  "\"%s\", line %lld: %lld cells of the grid are solids (the first of type "
                  "%lld); each is read as one polygon through its nodes",
                  path.c_str(), static_cast<long long>(first_solid),
                  static_cast<long long>(solids), static_cast<long long>(solid_type));
    return georead::write_polygons(field, xyz, sets, false, kVtkRoutine, path);
}

}  // namespace

int read_polygon(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("outFld");
    const std::optional<std::string> name = p.get_string("filename");
    if (!name) {
        ERRerror(kPolyRoutine, 0, ERR_ERROR, "Can't get filename.");
        return 0;
    }
    std::string path;
    if (!kt::file::expand_name(name->c_str(), path)) return 0;
    FILE* fp = path.empty() ? nullptr : kt::file::open_input(path);
    if (!fp) {
        ERRerror(kPolyRoutine, 1, ERR_ERROR, "Can't open data file: %s", path.c_str());
        return 0;
    }
    georead::clear_mesh(out);
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const std::string ext =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? ""
                                                                                : path.substr(dot + 1);
    if (ext == "OBJ" || ext == "obj") {
        if (!read_obj(fp, out, path)) georead::clear_mesh(out);
    } else if (ext == "PLY" || ext == "ply") {
        if (!read_ply(fp, out, path)) georead::clear_mesh(out);
    } else if (ext == "VTK" || ext == "vtk") {
        if (!read_vtk(fp, out, path)) georead::clear_mesh(out);
    } else {
        ERRerror(kPolyRoutine, 1, ERR_ERROR, "Unknown file extension: %s", ext.c_str());
    }
    std::fclose(fp);
    return 1;
}

int KTread_polygon(const char*, FILE*, OMobj_id obj, OMobj_id, int seq) {
    read_polygon(obj, 1, seq);
    return 0;
}
