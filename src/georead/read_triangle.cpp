// Triangle files: RAW (nine numbers a line, or twelve with a colour in front), TIN ("t" and nine
// numbers), ASCII STL and SLP (STL with "color" lines), and binary STL. Name lines (RAW, TIN)
// and "solid" lines (STL) start named cell sets. The text formats merge coincident corners into
// one node within each set; binary STL keeps one node per corner.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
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

// The warning about STL facets of more than four corners is given once in a run.
std::atomic<bool> stl_ngon_warned{false};

bool tri_out_of_memory(const std::string& file) {
    ERRverror(kTriRoutine, ERR_ERROR, "Not enough memory to read \"%s\"", file.c_str());
    return false;
}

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

// The merged nodes and the sets into the field.
bool write_merged(OMobj_id field, point_tree& merge, std::vector<CellSet>& sets, bool colours,
                  const std::string& file) {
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
        if (!open) {
            sets.emplace_back();
            sets.back().name = pending;
            pending.clear();
            open = true;
        }
        if (!add_triangle(merge, sets, xyz, xyz + 3, xyz + 6, colour))
            return tri_out_of_memory(path);
    }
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
            in_loop = true;
        } else if (starts_with(t, "vertex")) {
            if (counter < 4) {
                Cursor c(t.substr(6));
                float* p = corner[counter];
                if (c.number(p[0]) && c.number(p[1]) && c.number(p[2])) ++counter;
            } else if (!stl_ngon_warned.exchange(true)) {
                ERRerror(kTriRoutine, 0, ERR_WARNING,
                         "this reader only handles ngons up to n == 4");
            }
        } else if (starts_with(t, "endloop")) {
            in_loop = false;
            if (counter != 3 && counter != 4) {
                ++short_facets;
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
    return write_merged(field, merge, sets, colours_on, path);
}

// ---- binary STL ----

float le_float(const unsigned char* b) {
    uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return std::bit_cast<float>(u);
}

// The triangles of a binary STL file after its header, into "outFld".
int read_stl_binary(FILE* fp, OMobj_id out, const std::string& path) {
    unsigned char head[84];
    if (std::fseek(fp, 0, SEEK_SET) != 0 || std::fread(head, 1, 84, fp) != 84) {
        ERRverror(kStlRoutine, ERR_ERROR, "\"%s\" ends inside its header", path.c_str());
        georead::clear_mesh(out);
        return 1;
    }
    const int32_t announced =
        static_cast<int32_t>(uint32_t(head[80]) | uint32_t(head[81]) << 8 |
                             uint32_t(head[82]) << 16 | uint32_t(head[83]) << 24);
    if (announced < 0) {
        ERRverror(kStlRoutine, ERR_ERROR, "\"%s\" announces a negative triangle count (%d)",
                  path.c_str(), announced);
        georead::clear_mesh(out);
        return 1;
    }
    // Room is taken only for the triangles the file holds: a count beyond its length is a
    // damaged file, told once, and what is there is read.
    struct stat st;
    int64_t n = announced;
    if (fstat(fileno(fp), &st) == 0 && st.st_size >= 84) {
        const int64_t held = (static_cast<int64_t>(st.st_size) - 84) / 50;
        if (held < n) {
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
    int64_t done = 0;
    while (done < n) {
        const int64_t batch = std::min(kBatch, n - done);
        const size_t got = std::fread(buf.data(), 50, static_cast<size_t>(batch), fp);
        for (size_t t = 0; t < got; ++t) {
            const unsigned char* rec = buf.data() + 50 * t + 12;  // after the facet normal
            for (int k = 0; k < 9; ++k) w[k] = le_float(rec + 4 * k);
            w += 9;
        }
        done += static_cast<int64_t>(got);
        if (got < static_cast<size_t>(batch)) break;
        OMstatus_check(static_cast<int>(50 + 50 * done / std::max<int64_t>(n, 1)), "read stl",
                       nullptr);
    }
    if (done < n) {
        ERRverror(kStlRoutine, ERR_ERROR, "Can't read all of \"%s\"", path.c_str());
        n = done;
    }
    for (int64_t i = 0; i < 3 * n; ++i) conn.get()[i] = i;
    FLDset_nnodes(out, 3 * n);
    FLDset_nspace(out, 3);
    if (n > 0) {
        xyz.resize(9 * n);
        FLDset_coord(out, xyz.release(), 9 * n, OM_SET_ARRAY_FREE);
    }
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
    char header[81] = {};
    if (std::fread(header, 1, 80, fp) != 80) {
        std::fclose(fp);
        return 0;
    }
    if (std::strncmp(header, "solid", 5) == 0) {
        // Binary files may begin with "solid" too: a text file has a "facet" line soon.
        std::rewind(fp);
        char text[81];
        for (int i = 0; i < 4 && std::fgets(text, sizeof text, fp); ++i) {
            const char* w = text;
            while (*w == ' ' || *w == '\t') ++w;
            if (std::strncmp(w, "facet", 5) == 0) {
                std::fclose(fp);
                return 99;
            }
        }
    }
    const int r = read_stl_binary(fp, p.find("outFld"), path);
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
