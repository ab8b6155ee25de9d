// Fixtures of the multi-step UCD reader tests: binary step files in every layout the reader
// detects, written from one description, step lists and multi-step text files, and a reader
// module of data type "ucd3".
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/ucd/ucd_read_test_util.h"

namespace ucd3_test {

// How a step file is laid out.
struct Layout {
    bool framed = false;   // record-framed (length markers around every record)
    bool marker8 = false;  // 8-byte markers
    bool swapped = false;  // the other byte order than this machine's
    bool count64 = false;  // "ZIVUC64": counts and ids of 8 bytes
};

// One component of a data part.
struct StepComp {
    std::string label;  // up to 16 characters, written as they stand
    std::string units;
    int veclen = 1;
    int null_flag = 0;  // data types 1 and 2
    float null_value = 0;
};

// A data part: dense values (types 1 and 2) entity by entity, every component's vector in
// order; sparse entries (types 3 and 4) per component as (entity id, vector).
struct StepPart {
    int type = 2;
    std::vector<StepComp> comps;
    std::vector<float> values;
    std::vector<std::vector<std::pair<int64_t, std::vector<float>>>> entries;
};

// One step file.
struct Step {
    Layout layout;
    std::string keyword;  // empty: by the layout's count width
    std::string title;
    int number = 1;
    bool geometry = true;
    int write_type = 2;
    std::vector<int64_t> node_ids;
    std::vector<float> xyz;
    std::vector<int64_t> cell_ids;
    std::vector<int32_t> materials;
    std::vector<uint8_t> types;  // step-file codes: 0 pt ... 7 hex, 8 line2 ... 14 hex2
    std::vector<int64_t> conn;   // node ids
    bool data = true;
    StepPart node, cell;
};

// Bytes of a step file.
class StepBytes {
  public:
    explicit StepBytes(const Layout& l) : l_(l) {}

    // A record: its payload between two markers in a framed file.
    void record(const std::string& payload) {
        marker(static_cast<int64_t>(payload.size()));
        s_ += payload;
        marker(static_cast<int64_t>(payload.size()));
    }
    void marker(int64_t n) {
        if (!l_.framed) return;
        if (l_.marker8)
            s_ += num(n, 8);
        else
            s_ += num(n, 4);
    }
    // A number of `size` bytes in the file's byte order.
    std::string num(int64_t v, int size) const {
        std::string b(static_cast<size_t>(size), '\0');
        auto u = static_cast<uint64_t>(v);
        for (int k = 0; k < size; ++k)
            b[static_cast<size_t>(l_.swapped ? size - 1 - k : k)] =
                static_cast<char>((u >> (8 * k)) & 0xff);
        return b;
    }
    std::string f32(float v) const { return num(std::bit_cast<uint32_t>(v), 4); }
    std::string count(int64_t v) const { return num(v, l_.count64 ? 8 : 4); }
    std::string& str() { return s_; }

  private:
    Layout l_;
    std::string s_;
};

inline std::string text16(const std::string& t) {
    std::string out = t.substr(0, 16);
    out.resize(16, '\0');
    return out;
}

inline int nodesOfCode(int code) {
    static const int kNodes[] = {1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20};
    return code >= 0 && code < 15 ? kNodes[code] : 1;
}

inline void writePart(StepBytes& b, const StepPart& p, int64_t items) {
    b.record(b.num(static_cast<int64_t>(p.comps.size()), 4));
    if (p.comps.empty()) return;
    b.record(b.num(p.type, 4));
    for (const StepComp& c : p.comps) {
        std::string rec = text16(c.label) + text16(c.units) + b.num(c.veclen, 4);
        if (p.type < 3 || p.type > 4) rec += b.num(c.null_flag, 4) + b.f32(c.null_value);
        b.record(rec);
    }
    int total = 0;
    for (const StepComp& c : p.comps) total += c.veclen;
    if (p.type == 1) {
        for (int64_t e = 0; e < items; ++e) {
            std::string rec;
            for (int k = 0; k < total; ++k) rec += b.f32(p.values[size_t(e * total + k)]);
            b.record(rec);
        }
    } else if (p.type < 3 || p.type > 4) {  // element arrays, also for a type of no layout
        int at = 0;
        for (const StepComp& c : p.comps) {
            for (int k = 0; k < c.veclen; ++k) {
                std::string rec;
                for (int64_t e = 0; e < items; ++e)
                    rec += b.f32(p.values[size_t(e * total + at + k)]);
                b.record(rec);
            }
            at += c.veclen;
        }
    } else {
        for (size_t c = 0; c < p.comps.size(); ++c) {
            const auto& entries = p.entries[c];
            b.record(b.count(static_cast<int64_t>(entries.size())));
            if (p.type == 3) {
                for (const auto& [id, vec] : entries) {
                    std::string rec = b.count(id);
                    for (float v : vec) rec += b.f32(v);
                    b.record(rec);
                }
            } else if (!entries.empty()) {
                std::string ids;
                for (const auto& e : entries) ids += b.count(e.first);
                b.record(ids);
                for (int k = 0; k < p.comps[c].veclen; ++k) {
                    std::string rec;
                    for (const auto& e : entries) rec += b.f32(e.second[size_t(k)]);
                    b.record(rec);
                }
            }
        }
    }
}

inline std::string encode(const Step& s) {
    StepBytes b(s.layout);
    b.record(s.keyword.empty() ? (s.layout.count64 ? "ZIVUC64" : "ZIV UCD") : s.keyword);
    b.record(b.f32(1.0f));
    std::string title = s.title;
    title.resize(70, '\0');
    b.record(title);
    b.record(b.num(s.number, 4));
    b.record(b.f32(float(s.number) * 0.5f));
    const int64_t nn = static_cast<int64_t>(s.node_ids.size());
    const int64_t nc = static_cast<int64_t>(s.cell_ids.size());
    if (s.geometry) {
        b.record(b.count(nn));
        b.record(b.num(s.write_type, 4));
        if (s.write_type == 1) {
            for (int64_t n = 0; n < nn; ++n) {
                std::string rec = b.count(s.node_ids[size_t(n)]);
                for (int a = 0; a < 3; ++a) rec += b.f32(s.xyz[size_t(3 * n + a)]);
                b.record(rec);
            }
        } else {
            std::string ids;
            for (int64_t id : s.node_ids) ids += b.count(id);
            b.record(ids);
            for (int a = 0; a < 3; ++a) {
                std::string axis;
                for (int64_t n = 0; n < nn; ++n) axis += b.f32(s.xyz[size_t(3 * n + a)]);
                b.record(axis);
            }
        }
        b.record(b.count(nc));
        std::string ids, mats, types, conn;
        for (int64_t id : s.cell_ids) ids += b.count(id);
        for (int32_t m : s.materials) mats += b.num(m, 4);
        for (uint8_t t : s.types) types += static_cast<char>(t);
        for (int64_t id : s.conn) conn += b.count(id);
        b.record(ids);
        b.record(mats);
        b.record(types);
        b.record(conn);
    }
    if (s.data) {
        writePart(b, s.node, nn);
        writePart(b, s.cell, nc);
    }
    return b.str();
}

// Step k of the sample the tests move through: a triangle (node ids 11, 12, 13, cell id 1,
// material 4) whose legs have length k, node data "t" (K) of 10 k and cell data "c" (-) of k.
inline Step triangleStep(int k, const Layout& l = {}, bool geometry = true, bool data = true) {
    Step s;
    s.layout = l;
    s.title = std::to_string(k) + ".5";
    s.number = k;
    s.geometry = geometry;
    s.node_ids = {11, 12, 13};
    const float g = float(k);
    s.xyz = {0, 0, 0, g, 0, 0, 0, g, 0};
    s.cell_ids = {1};
    s.materials = {4};
    s.types = {2};
    s.conn = {11, 12, 13};
    s.data = data;
    s.node.type = 2;
    s.node.comps = {{"t", "K", 1, 0, 0}};
    s.node.values = {10 * g, 10 * g, 10 * g};
    s.cell.type = 2;
    s.cell.comps = {{"c", "-", 1, 0, 0}};
    s.cell.values = {g};
    return s;
}

inline bool stepCarriesGeometry(const std::string& cycle, int step) {
    return step == 1 || cycle == "geom" || cycle == "data_geom";
}

inline bool stepCarriesData(const std::string& cycle, int step) {
    return step == 1 || cycle == "data" || cycle == "data_geom";
}

// The same steps as one multi-step text file.
inline std::string triangleText(const std::string& cycle, int nsteps, const char* eol = "\n") {
    std::ostringstream s;
    s << "# steps" << eol << nsteps << eol << cycle << eol;
    for (int k = 1; k <= nsteps; ++k) {
        s << "step" << k << " " << k << ".5" << eol;
        if (stepCarriesGeometry(cycle, k))
            s << "3 1" << eol << "11 0 0 0" << eol << "12 " << k << " 0 0" << eol << "13 0 " << k
              << " 0" << eol << "1 4 tri 11 12 13" << eol;
        if (stepCarriesData(cycle, k)) {
            s << "1 1" << eol << "1 1" << eol << "t, K" << eol;
            for (int n = 1; n <= 3; ++n) s << n << " " << 10 * k << eol;
            s << "1 1" << eol << "c, -" << eol << "1 " << k << eol;
        }
    }
    return s.str();
}

// What "out" shows at step k.
inline ucd_test::Mesh triangleMesh(const std::string& cycle, int k) {
    const float g = float(stepCarriesGeometry(cycle, k) ? k : 1);
    const float d = float(stepCarriesData(cycle, k) ? k : 1);
    ucd_test::Mesh m;
    m.nnodes = 3;
    m.xyz = {0, 0, 0, g, 0, 0, 0, g, 0};
    m.node_data = {{1, "t", "K", {10 * d, 10 * d, 10 * d}}};
    m.sets = {{"Tri", 1, {0, 1, 2}, {4.0f}, {{1, "c", "-", {d}}}}};
    return m;
}

// A node-data component's null flag and value.
inline std::pair<int, float> nodeNull(OMobj_id field, int comp) {
    int flag = 0;
    char value[8] = {};
    if (FLDget_node_null_data(field, comp, &flag, value) != 1) return {-1, 0};
    float v = 0;
    std::memcpy(&v, value, sizeof v);
    return {flag, flag ? v : 0};
}

inline std::pair<int, float> cellNull(OMobj_id set, int comp) {
    int flag = 0;
    char value[8] = {};
    if (FLDget_cell_null_data(set, comp, &flag, value) != 1) return {-1, 0};
    float v = 0;
    std::memcpy(&v, value, sizeof v);
    return {flag, flag ? v : 0};
}

class Ucd3ReadTest : public ucd_test::UcdReadTest {
  protected:
    // A step list of the cycle type naming the files, and the files as given (name, bytes).
    std::string stepList(const std::string& name, const std::string& cycle,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& comments = "# a step list\n") {
        std::string list = comments + cycle + "\n";
        for (const auto& [file, bytes] : files) {
            list += file + "\n";
            if (!bytes.empty()) fixture(file, bytes);
        }
        return fixture(name, list);
    }

    // The list of nsteps triangle steps in one layout.
    std::string triangleList(const std::string& name, const std::string& cycle, int nsteps,
                             const Layout& l = {}) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int k = 1; k <= nsteps; ++k)
            files.emplace_back(name + "." + std::to_string(k) + ".bin",
                               encode(triangleStep(k, l, stepCarriesGeometry(cycle, k),
                                                   stepCarriesData(cycle, k))));
        return stepList(name, cycle, files);
    }

    // A "ucd3" reader module reading `path`; it has read the file when this returns. A new
    // file switches Store All Steps off: store_all 1 is set after the file.
    OMobj_id makeReader3(const char* name, const std::string& path, int store_all = 0) {
        std::string text = std::string("Keltrova.KTucd3Reader ") + name +
                           " { module = \"builtin\"; data_type = \"ucd3\"; filename = \"" + path +
                           "\"; };";
        EXPECT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        readers_.push_back(name);
        OMobj_id r = ucd_test::sub(OMinst_obj, name);
        if (store_all) setInt(r, "store_all", store_all);
        return r;
    }

    static void touch(OMobj_id obj, const char* name) {
        int v = 0;
        OMget_name_int_val(obj, OMstr_to_name(name), &v);
        setInt(obj, name, v + 1);
    }
};

}  // namespace ucd3_test
