// Triangle files: RAW (nine numbers a line, or twelve with a colour in front), TIN ("t" and nine
// numbers), ASCII STL and SLP (STL with "color" lines), and binary STL. Name lines (RAW, TIN)
// and "solid" lines (STL) start named cell sets. Coincident corners are merged into one node
// within each set, in binary STL as in the text formats: the same model looks the same from
// either form (normals are averaged, up to the crease angle, only where corners share a node).
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/regular_file.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/georead/mesh_build.h"
#include "src/georead/mesh_text.h"
#include "src/georead/point_tree.h"
#include "src/georead/polyread.h"
#include "src/readers/kt_reader.h"

namespace {

using georead::CellSet;
using georead::Cursor;
using georead::LineReader;

constexpr const char* kTriRoutine = "read_triangle";
constexpr const char* kStlRoutine = "KTread_stl";

bool tri_out_of_memory(const std::string& file) {
    ERRverror(kTriRoutine, ERR_ERROR, "Not enough memory to read \"%s\"", file.c_str());
    return false;
}

bool finite_corners(const float* const* corner, int n) {
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a)
            if (!std::isfinite(corner[k][a])) return false;
    return true;
}

// Triangles left out because a corner is no finite number: counted, and told once a file with
// the line (or triangle) of the first, so that a whole model is not lost for one bad corner.
struct NonFinite {
    int64_t count = 0;
    int64_t first = 0;
    void note(int64_t where) {
        if (count++ == 0) first = where;
    }
    void tell(const char* routine, const std::string& file, const char* where) const {
        if (count == 0) return;
        ERRverror(routine, ERR_WARNING,
                  "\"%s\", %s %lld: a corner that is not a finite number; the %lld triangles "
                  "with such corners are left out",
                  file.c_str(), where, static_cast<long long>(first),
                  static_cast<long long>(count));
    }
};

// Appends the triangle (a, b, c) to the last set, its corners merged within that set.
bool add_triangle(point_tree& merge, std::vector<CellSet>& sets, const float* a, const float* b,
                  const float* c, const float* colour) {
    const int set = static_cast<int>(sets.size()) - 1;
    CellSet& s = sets.back();
    int64_t* w = s.nodes.extend(3);
    if (!w) return false;
    const float* corner[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if ((w[k] = merge.insert(set, corner[k][0], corner[k][1], corner[k][2])) < 0) return false;
    if (colour && !s.colours.append(colour, 3)) return false;
    ++s.ncells;
    return true;
}

// The merged nodes and the sets into the field; false, after a report, for a file that gave
// no triangle at all (empty, a lone "solid" line, or of another kind), which holds nothing to
// show.
bool write_merged(OMobj_id field, point_tree& merge, std::vector<CellSet>& sets, bool colours,
                  const std::string& file) {
    int64_t triangles = 0;
    for (const CellSet& s : sets) triangles += s.ncells;
    if (triangles == 0) {
        ERRverror(kTriRoutine, ERR_ERROR, "\"%s\" holds no triangles", file.c_str());
        return false;
    }
    ArrBlock<float> coords = merge.take_coords();
    const int64_t size = coords.size();
    ArrList<float> xyz(std::move(coords), size);
    return georead::write_triangles(field, xyz, sets, colours, kTriRoutine, file);
}

// ---- RAW and TIN ----

enum class Layout { undecided, plain, coloured, tin };

// Numbers from the start of the line, up to `max`.
int scan_numbers(Cursor& c, float* v, int max) {
    int n = 0;
    while (n < max && c.number(v[n])) ++n;
    return n;
}

bool read_raw(FILE* fp, OMobj_id field, const std::string& path, bool tin) {
    LineReader lines(fp);
    point_tree merge;
    std::vector<CellSet> sets;
    Layout layout = tin ? Layout::tin : Layout::undecided;
    std::string pending;
    bool open = false;  // whether the last set takes the next triangle
    std::string_view line;
    int64_t counted = 0;
    NonFinite bad;
    while (lines.next(line)) {
        if (++counted % 65536 == 0) OMstatus_check(50, "read triangles", nullptr);
        if (line.empty() || line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        Cursor c(line);
        if (c.at_end()) continue;  // blanks only
        float v[12] = {};
        int n = 0;
        const float* colour = nullptr;
        const float* xyz = v;
        if (layout == Layout::undecided) {
            n = scan_numbers(c, v, 12);
            if (n == 12) {
                layout = Layout::coloured;
                colour = v;
                xyz = v + 3;
            } else if (n == 9 || n == 10) {
                layout = Layout::plain;
            } else {
                pending = std::string(Cursor(line).word());
                continue;
            }
        } else {
            const int want = layout == Layout::coloured ? 12 : 9;
            if (layout == Layout::tin) {
                c.skip_blanks();
                if (c.p < c.end && *c.p == 't') {
                    ++c.p;
                    n = scan_numbers(c, v, 9);
                }
            } else {
                n = scan_numbers(c, v, want);
            }
            if (n <= 1) {
                pending = std::string(Cursor(line).word());
                open = false;
                continue;
            }
            // A line short of a triangle but more than a name is passed over.
            if (n < want) continue;
            if (layout == Layout::coloured) {
                colour = v;
                xyz = v + 3;
            }
        }
        const float* corners[3] = {xyz, xyz + 3, xyz + 6};
        if (!finite_corners(corners, 3)) {
            bad.note(counted);
            continue;
        }
        if (!open) {
            sets.emplace_back();
            sets.back().name = pending;
            pending.clear();
            open = true;
        }
        if (!add_triangle(merge, sets, xyz, xyz + 3, xyz + 6, colour))
            return tri_out_of_memory(path);
    }
    bad.tell(kTriRoutine, path, "line");
    return write_merged(field, merge, sets, layout == Layout::coloured, path);
}

// ---- ASCII STL and SLP ----

bool read_stl_text(FILE* fp, OMobj_id field, const std::string& path) {
    LineReader lines(fp);
    point_tree merge;
    std::vector<CellSet> sets;
    float corner[4][3] = {};
    int counter = 0;
    float colour[3] = {1, 1, 1};
    bool colours_on = false;
    std::string_view line;
    int64_t counted = 0;
    // Facets left out because they have fewer than three readable corners, and whether the file
    // ends inside one: each told once, naming the file.
    int64_t short_facets = 0;
    bool in_loop = false;
    NonFinite bad;
    int64_t bad_corner_line = 0;  // of the facet being read, 0 while its corners are sound
    // Facets of more than four corners keep their first four: counted, told once naming the file.
    int64_t ngons = 0, first_ngon = 0;
    bool ngon_counted = false;  // the facet being read is counted already
    while (lines.next(line)) {
        if (++counted % 65536 == 0) OMstatus_check(50, "read stl", nullptr);
        const std::string_view t = georead::trim_front(line);
        if (t.empty()) continue;
        using georead::starts_with;
        if (starts_with(t, "solid")) {
            sets.emplace_back();
            sets.back().name = std::string(Cursor(t.substr(5)).word());
        } else if (starts_with(t, "endsolid") || starts_with(t, "facet") ||
                   starts_with(t, "endfacet") || starts_with(t, "normal")) {
        } else if (starts_with(t, "outer loop")) {
            counter = 0;
            bad_corner_line = 0;
            ngon_counted = false;
            in_loop = true;
        } else if (starts_with(t, "vertex")) {
            if (counter < 4) {
                Cursor c(t.substr(6));
                float* p = corner[counter];
                if (c.number(p[0]) && c.number(p[1]) && c.number(p[2])) {
                    const float* q = p;
                    if (!bad_corner_line && !finite_corners(&q, 1)) bad_corner_line = counted;
                    ++counter;
                }
            } else if (!ngon_counted) {
                ngon_counted = true;
                if (ngons++ == 0) first_ngon = counted;
            }
        } else if (starts_with(t, "endloop")) {
            in_loop = false;
            if (counter != 3 && counter != 4) {
                ++short_facets;
                continue;
            }
            if (bad_corner_line) {
                bad.note(bad_corner_line);
                continue;
            }
            // Facets before the first "solid" line go into a set without a name.
            if (sets.empty()) sets.emplace_back();
            if (!add_triangle(merge, sets, corner[0], corner[1], corner[2], colour))
                return tri_out_of_memory(path);
            if (counter == 4 && !add_triangle(merge, sets, corner[0], corner[2], corner[3], colour))
                return tri_out_of_memory(path);
        } else if (starts_with(t, "color")) {
            Cursor c(t.substr(5));
            int n = 0;
            while (n < 3 && c.number(colour[n])) ++n;
            if (n == 3 && (colour[0] != 1 || colour[1] != 1 || colour[2] != 1)) colours_on = true;
        }
    }
    if (lines.io_error()) {
        ERRverror(kTriRoutine, ERR_ERROR, "Can't read \"%s\"", path.c_str());
        return false;
    }
    if (in_loop)
        ERRverror(kTriRoutine, ERR_WARNING, "\"%s\" ends inside a facet, which is left out",
                  path.c_str());
    if (short_facets > 0)
        ERRverror(kTriRoutine, ERR_WARNING,
                  "\"%s\": facets of fewer than three readable corners are left out (%lld)",
                  path.c_str(), static_cast<long long>(short_facets));
    if (ngons > 0)
        ERRverror(kTriRoutine, ERR_WARNING,
                  "\"%s\", line %lld: a facet of more than four corners; this reader only "
                  "handles ngons up to n == 4, and the %lld such facets keep their first four",
                  path.c_str(), static_cast<long long>(first_ngon), static_cast<long long>(ngons));
    bad.tell(kTriRoutine, path, "line");
    return write_merged(field, merge, sets, colours_on, path);
}

// ---- binary STL ----

float le_float(const unsigned char* b) {
    uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return std::bit_cast<float>(u);
}

uint32_t le_u32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The size of the open file, -1 when it cannot be told.
int64_t size_of(FILE* fp) {
    struct stat st;
    return fstat(fileno(fp), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Whether the bytes read like the start of a text file: no control character but blanks and
// line ends (bytes from 128 up are letters of some encoding). A binary file's triangles, whose
// zero coordinates and attribute words are zero bytes, do not.
bool looks_like_text(const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if ((b[i] < 32 && b[i] != '\t' && b[i] != '\n' && b[i] != '\r' && b[i] != '\f' &&
             b[i] != '\v') ||
            b[i] == 127)
            return false;
    return true;
}

// The triangles of a binary STL file into "outFld". `size` is the file's length (-1 unknown).
int read_stl_binary(FILE* fp, OMobj_id out, const std::string& path, int64_t size) {
    unsigned char head[84];
    if (std::fseek(fp, 0, SEEK_SET) != 0 || std::fread(head, 1, 84, fp) != 84) {
        ERRverror(kStlRoutine, ERR_ERROR, "\"%s\" ends inside its header", path.c_str());
        georead::clear_mesh(out);
        return 1;
    }
    const int32_t announced = static_cast<int32_t>(le_u32(head + 80));
    if (announced < 0) {
        ERRverror(kStlRoutine, ERR_ERROR, "\"%s\" announces a negative triangle count (%d)",
                  path.c_str(), announced);
        georead::clear_mesh(out);
        return 1;
    }
    // Room is taken only for the triangles the file holds: a count beyond its length is a
    // damaged file, told once, and what is there is read. A count of 0 before triangles is a
    // header that was never filled in: the file's length tells how many there are.
    int64_t n = announced;
    if (n == 0 && size == 84) {
        ERRverror(kStlRoutine, ERR_ERROR, "\"%s\" holds no triangles", path.c_str());
        georead::clear_mesh(out);
        return 1;
    }
    if (size >= 84) {
        const int64_t held = (size - 84) / 50;
        if (n == 0 && held > 0) {
            ERRverror(kStlRoutine, ERR_WARNING,
                      "\"%s\" announces no triangles but holds %lld; they are read",
                      path.c_str(), static_cast<long long>(held));
            n = held;
        } else if (held < n) {
            ERRverror(kStlRoutine, ERR_WARNING,
                      "\"%s\" holds %lld of the %lld triangles it announces; the rest are "
                      "missing",
                      path.c_str(), static_cast<long long>(held), static_cast<long long>(n));
            n = held;
        }
    }
    ArrBlock<float> xyz;
    ArrBlock<int64_t> conn;
    if ((n > 0 && !xyz.alloc(9 * n)) || (n > 0 && !conn.alloc(3 * n))) {
        ERRverror(kStlRoutine, ERR_ERROR, "Not enough memory to read \"%s\"", path.c_str());
        georead::clear_mesh(out);
        return 1;
    }
    constexpr int64_t kBatch = 20000;  // triangles per read, 1 MB
    std::vector<unsigned char> buf(static_cast<size_t>(std::min<int64_t>(n, kBatch)) * 50);
    float* w = xyz.get();
    int64_t done = 0, kept = 0;
    NonFinite bad;
    while (done < n) {
        const int64_t batch = std::min(kBatch, n - done);
        const size_t got = std::fread(buf.data(), 50, static_cast<size_t>(batch), fp);
        for (size_t t = 0; t < got; ++t) {
            const unsigned char* rec = buf.data() + 50 * t + 12;  // after the facet normal
            bool finite = true;
            for (int k = 0; k < 9; ++k) {
                w[k] = le_float(rec + 4 * k);
                finite = finite && std::isfinite(w[k]);
            }
            if (!finite) {
                bad.note(done + static_cast<int64_t>(t) + 1);
                continue;
            }
            w += 9;
            ++kept;
        }
        done += static_cast<int64_t>(got);
        if (got < static_cast<size_t>(batch)) break;
        OMstatus_check(static_cast<int>(50 + 50 * done / std::max<int64_t>(n, 1)), "read stl",
                       nullptr);
    }
    if (done < n) ERRverror(kStlRoutine, ERR_ERROR, "Can't read all of \"%s\"", path.c_str());
    bad.tell(kStlRoutine, path, "triangle");
    n = kept;
    // Corners that meet exactly become one node, as in an ASCII file of the same model.
    point_tree merge;
    for (int64_t i = 0; i < 3 * n; ++i) {
        const float* p = xyz.get() + 3 * i;
        if ((conn.get()[i] = merge.insert(p[0], p[1], p[2])) < 0) {
            ERRverror(kStlRoutine, ERR_ERROR, "Not enough memory to read \"%s\"", path.c_str());
            georead::clear_mesh(out);
            return 1;
        }
    }
    xyz = ArrBlock<float>();
    ArrBlock<float> coords = merge.take_coords();
    const int64_t nnodes = coords.size() / 3;
    FLDset_nnodes(out, nnodes);
    FLDset_nspace(out, 3);
    if (nnodes > 0) FLDset_coord(out, coords.release(), 3 * nnodes, OM_SET_ARRAY_FREE);
    FLDset_ncell_sets(out, 0);
    OMobj_id set;
    if (FLDadd_cell_set(out, "Tri") != 1 || FLDget_cell_set(out, 0, &set) != 1) {
        ERRverror(kStlRoutine, ERR_ERROR, "Can't add the triangle set for \"%s\"", path.c_str());
        return 1;
    }
    FLDset_ncells(set, n);
    if (n > 0) {
        conn.resize(3 * n);
        FLDset_node_connect(set, conn.release(), 3 * n, OM_SET_ARRAY_FREE);
    }
    return 1;
}

std::string extension_of(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

}  // namespace

int KTread_stl(OMobj_id obj, int, int) {
    OMstatus_check(0, "read stl", nullptr);
    const kt::om::Params p(obj);
    const std::optional<std::string> name = p.get_string("filename");
    if (!name || name->empty()) return 0;
    const size_t dot = name->find_last_of('.');
    if (dot == std::string::npos || name->size() - dot < 4) return 0;
    std::string ext = name->substr(dot, 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (ext != ".stl") return 0;
    std::string path;
    {
        ErrSquash quiet;  // a failure here is told by the text reader that takes over
        if (!kt::file::expand_name(name->c_str(), path)) return 0;
    }
    FILE* fp = kt::file::open_input(path);
    if (!fp) return 0;
    // Binary or text is told by the content: a binary file is exactly as long as its count
    // says; a text file (which may begin with blank lines, or with a long "solid" line) is text
    // from its first byte on. A binary file whose count does not match its length (damaged, or
    // a count never filled in) is still binary: its triangles hold zero bytes.
    unsigned char start[512];
    const size_t got = std::fread(start, 1, sizeof start, fp);
    const int64_t size = size_of(fp);
    if (got < 84) {
        std::fclose(fp);
        return 0;
    }
    const bool exact = size == 84 + 50 * static_cast<int64_t>(le_u32(start + 80));
    if (!exact && looks_like_text(start, got)) {
        std::fclose(fp);
        return 99;
    }
    const int r = read_stl_binary(fp, p.find("outFld"), path, size);
    std::fclose(fp);
    return r;
}

int read_triangle(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const OMobj_id out = p.find("outFld");
    const std::optional<std::string> name = p.get_string("filename");
    if (!name) {
        ERRerror(kTriRoutine, 0, ERR_ERROR, "Can't get filename.");
        return 0;
    }
    std::string path;
    if (!kt::file::expand_name(name->c_str(), path)) return 0;
    FILE* fp = path.empty() ? nullptr : kt::file::open_input(path);
    if (!fp) {
        ERRerror(kTriRoutine, 1, ERR_ERROR, "Can't open data file: %s", path.c_str());
        return 0;
    }
    georead::clear_mesh(out);
    const std::string ext = extension_of(path);
    bool ok = true;
    if (ext == "RAW" || ext == "raw") {
        ok = read_raw(fp, out, path, false);
    } else if (ext == "TIN" || ext == "tin") {
        ok = read_raw(fp, out, path, true);
    } else if (ext == "SLP" || ext == "slp" || ext == "STL" || ext == "stl" || ext == "STLA" ||
               ext == "stla" || ext == "SLA" || ext == "sla") {
        ok = read_stl_text(fp, out, path);
    } else {
        ERRerror(kTriRoutine, 1, ERR_ERROR, "Unknown file extension: %s", ext.c_str());
    }
    if (!ok) georead::clear_mesh(out);
    std::fclose(fp);
    return 1;
}

int KTread_triangle(const char*, FILE*, OMobj_id obj, OMobj_id, int seq) {
    if (KTread_stl(obj, 1, seq) != 1) read_triangle(obj, 1, seq);
    return 0;
}
