// The county-boundary reader: a text file of boundary polygons, optionally only those of one
// state, into a 2D mesh of polygons with the state and county numbers as cell data.
//
// A record is a header line with three numbers starting at columns 1, 6 and 11 (state, county,
// number of points n) and ⌈n / 8⌉ lines of up to 8 points, each point ten characters: x in
// characters 1-5 and y in 6-10, both in thousandths.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "src/gd/display/gd_modules.h"

namespace {

constexpr const char* kRoutine = "Read_USCounties";
// The reader's tables: the largest file the county data comes in.
constexpr int kMaxRecords = 3082;
constexpr int64_t kMaxPoints = 88104;
constexpr int kPointsPerLine = 8;
constexpr int kPointWidth = 10;

struct Record {
    int state;
    int county;
    int npoints;
};

struct Counties {
    std::vector<Record> records;
    std::vector<float> points;  // x, y pairs in file order
};

// One line without its end, or false at the end of the file. Lines of any length are taken
// whole; only their first columns mean anything.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < 256) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The number that starts at column `col` (from 0) and runs until a character that is no part
// of a number, within `width` characters (0: to the end of the line); blanks before it are
// skipped. A header column with nothing in it (past the end of the line, or blank) reads as 0;
// a point field must hold a number. False for anything else there.
bool number_at(const std::string& line, size_t col, size_t width, long* out) {
    size_t end = width ? col + width : line.size();
    if (end > line.size()) end = line.size();
    size_t i = col;
    while (i < end && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= end) {
        *out = 0;
        return width == 0;
    }
    bool negative = false;
    if (line[i] == '-' || line[i] == '+') negative = line[i++] == '-';
    if (i >= end || line[i] < '0' || line[i] > '9') return false;
    long v = 0;
    while (i < end && line[i] >= '0' && line[i] <= '9') {
        if (v > 100000000L) return false;  // no count or coordinate of the format is that long
        v = v * 10 + (line[i++] - '0');
    }
    *out = negative ? -v : v;
    return true;
}

void tell(const std::string& file, const char* what, int line) {
    ERRerror(kRoutine, 3, ERR_ERROR, "\"%s\", line %d: %s", file.c_str(), line, what);
}

// Reads the records of the state (all for 0) → false after reporting a file that is not one
// of county boundaries.
bool read_counties(FILE* fp, const std::string& file, int state_no, Counties* out) {
    std::string line;
    int lineno = 0;
    int headers = 0;
    while (headers < kMaxRecords && read_line(fp, line)) {
        ++lineno;
        ++headers;
        long state = 0;
        long county = 0;
        long n = 0;
        if (!number_at(line, 0, 0, &state) || !number_at(line, 5, 0, &county) ||
            !number_at(line, 10, 0, &n) || n < 0) {
            tell(file, "not a county header (state, county, number of points)", lineno);
            return false;
        }
        const bool keep = state_no == 0 || state == state_no;
        if (keep && static_cast<int64_t>(out->points.size() / 2) + n > kMaxPoints) {
            ERRerror(
                kRoutine, 2, ERR_WARNING,
                "\"%s\" holds more than %lld points: the counties from line %d on are left out",
                file.c_str(), static_cast<long long>(kMaxPoints), lineno);
            break;
        }
        const size_t first_point = out->points.size();
        long left = n;
        bool cut = false;
        while (left > 0) {
            if (!read_line(fp, line)) {
                cut = true;
                break;
            }
            ++lineno;
            const long here = left < kPointsPerLine ? left : kPointsPerLine;
            for (long p = 0; keep && p < here; ++p) {
                long x = 0;
                long y = 0;
                const size_t col = static_cast<size_t>(p) * kPointWidth;
                if (!number_at(line, col, 5, &x) || !number_at(line, col + 5, 5, &y)) {
                    tell(file, "not a line of points", lineno);
                    return false;
                }
                out->points.push_back(static_cast<float>(x * 0.001));
                out->points.push_back(static_cast<float>(y * 0.001));
            }
            left -= here;
        }
        if (keep) {
            // A polygon cut short by the end of the file has the points that were read: more
            // would name nodes the mesh does not have.
            const int got = static_cast<int>((out->points.size() - first_point) / 2);
            if (cut)
                ERRerror(kRoutine, 4, ERR_WARNING,
                         "\"%s\" ends inside county %ld of state %ld: %d of its points were read",
                         file.c_str(), county, state, got);
            out->records.push_back({static_cast<int>(state), static_cast<int>(county), got});
        }
        if (cut) break;
    }
    return true;
}

void say(const char* text) {
    ERRprint(1, "[WriteMesh]: %s\n", text);
}

template <typename T>
bool cell_values(OMobj_id set, int comp, const std::vector<Record>& records, T field) {
    if (FLDset_cell_data_veclen(set, comp, 1) != 1) {
        say("Can't write cell data veclen");
        return false;
    }
    int type = DTYPE_INT;
    ArrBlock<int32_t> values;
    int64_t size = 0;
    if (FLDget_cell_data(set, comp, &type, values.out(), &size, OM_GET_ARRAY_WR) != 1 || !values ||
        type != DTYPE_INT || size != static_cast<int64_t>(records.size())) {
        values.reset();
        say("Can't get buffer for cell data");
        return false;
    }
    for (size_t i = 0; i < records.size(); ++i) values[static_cast<int64_t>(i)] = field(records[i]);
    return true;
}

void write_mesh(OMobj_id module, const Counties& c) {
    const OMobj_id mesh = OMfind_subobj(module, OMstr_to_name("out_mesh"), 0);
    if (OMis_null_obj(mesh)) return say("Can't find output mesh");
    const int64_t total = static_cast<int64_t>(c.points.size() / 2);
    if (FLDset_nspace(mesh, 2) != 1) return say("Can't write nspace");
    if (FLDset_nnodes(mesh, total) != 1) return say("Can't write nnodes");
    {
        ArrBlock<float> coords;
        int64_t size = 0;
        if (FLDget_coord(mesh, coords.out(), &size, OM_GET_ARRAY_WR) != 1 || !coords ||
            size != 2 * total) {
            coords.reset();
            return say("Can't get coordinates");
        }
        for (int64_t i = 0; i < 2 * total; ++i) coords[i] = c.points[static_cast<size_t>(i)];
    }
    if (FLDset_ncell_sets(mesh, 0) != 1) return say("Can't set number of cell sets");
    if (FLDadd_cell_set(mesh, "Polyhedron") != 1) return say("Can't add cell set");
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(mesh, 0, &set) != 1) return say("Can't get cell set id");
    if (FLDset_cell_set_user_name(set, "US Counties") != 1)
        return say("Can't set user cell set name");
    const int npolys = static_cast<int>(c.records.size());
    if (FLDset_npolys(set, npolys) != 1) return say("Can't set number of polys");
    {
        ArrBlock<int32_t> counts;
        int64_t ncounts = 0;
        if (FLDget_poly_nnodes(set, counts.out(), &ncounts, OM_GET_ARRAY_WR) != 1 || !counts ||
            ncounts != npolys) {
            counts.reset();
            return say("Can't get cell set nnodes array");
        }
        for (int i = 0; i < npolys; ++i) counts[i] = c.records[static_cast<size_t>(i)].npoints;
    }
    ArrBlock<int64_t> connect;
    if (!connect.alloc(total)) return say("Can't set cell set connectivity array");
    for (int64_t i = 0; i < total; ++i) connect[i] = i;
    if (FLDset_poly_connect(set, connect.release(), total, OM_SET_ARRAY_FREE) != 1)
        return say("Can't set cell set connectivity array");
    if (FLDset_cell_data_ncomp(set, 2) != 1) return say("Can't write cell data ncomp");
    if (!cell_values(set, 0, c.records, [](const Record& r) { return r.state; })) return;
    cell_values(set, 1, c.records, [](const Record& r) { return r.county; });
}

}  // namespace

int Read_USCounties(OMobj_id module, int, int) {
    char* text = nullptr;
    if (OMget_str_val(OMfind_subobj(module, OMstr_to_name("filename"), 1), &text, 0) != 1 || !text)
        return 0;
    const std::string name = text;
    std::free(text);
    int state_no = 0;
    if (OMget_int_val(OMfind_subobj(module, OMstr_to_name("state_no"), 1), &state_no) != 1)
        state_no = 0;
    std::string path;
    if (!kt::file::expand_name(name.c_str(), path)) return 0;
    FILE* fp = kt::file::open_input(path);
    if (!fp) {
        const int why = errno;
        ERRerror(kRoutine, 2, ERR_ERROR, "Cannot open data file \"%s\": %s", name.c_str(),
                 kt::file::why_unopened(path, why).c_str());
        return 0;
    }
    Counties counties;
    counties.records.reserve(kMaxRecords);
    counties.points.reserve(2 * static_cast<size_t>(kMaxPoints));
    const bool ok = read_counties(fp, name, state_no, &counties);
    std::fclose(fp);
    if (!ok) return 0;
    if (!counties.records.empty() && !counties.points.empty()) write_mesh(module, counties);
    return 1;
}
