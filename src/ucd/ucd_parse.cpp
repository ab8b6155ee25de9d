#include "src/ucd/ucd_parse.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>

#include "platform/base/dtype.h"

namespace ucd {

const CellType kCellTypes[kNumCellTypes] = {
    {"pt", 1, 1, 0, "Point"},         {"line", 2, 1, 1, "Line"},
    {"tri", 3, 1, 2, "Tri"},          {"quad", 4, 1, 2, "Quad"},
    {"tet", 4, 1, 3, "Tet"},          {"pyr", 5, 1, 3, "Pyr"},
    {"prism", 6, 1, 3, "Prism"},      {"hex", 8, 1, 3, "Hex"},
    {"line2", 3, 2, 1, "Line2"},      {"tri2", 6, 2, 2, "Tri2"},
    {"quad2", 8, 2, 2, "Quad2"},      {"tet2", 10, 2, 3, "Tet2"},
    {"pyr2", 13, 2, 3, "Pyr2"},       {"prism2", 15, 2, 3, "Prism2"},
    {"hex2", 20, 2, 3, "Hex2"},
};

int find_cell_type(std::string_view token, NameMatch how) {
    if (token.empty()) return -1;
    for (int i = 0; i < kNumCellTypes; ++i) {
        std::string_view name = kCellTypes[i].name;
        if (how == NameMatch::Exact ? name == token : name.substr(0, token.size()) == token)
            return i;
    }
    return -1;
}

void swap_prism2_midnodes(int32_t* conn) {
    std::swap(conn[12], conn[13]);
}

// ---- sizes ----

int64_t sat_mul(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<int64_t>::max() / b) return std::numeric_limits<int64_t>::max();
    return a * b;
}

int64_t sat_add(int64_t a, int64_t b) {
    if (a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

bool fits(int64_t needed, int64_t available, const char* part, Error& err) {
    if (available >= 0 && needed > available) return err.set(Fault::TooLarge, part, needed, available);
    return true;
}

// ---- node ids ----

bool NodeIndex::build(const std::vector<int64_t>& ids, Error& err) {
    dense_.clear();
    sorted_.clear();
    base_ = 0;
    top_ = -1;
    if (ids.empty()) return true;
    auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    const uint64_t span = static_cast<uint64_t>(*hi) - static_cast<uint64_t>(*lo);
    const uint64_t n = ids.size();
    if (span < 4 * n + 1024) {
        base_ = *lo;
        top_ = *hi;
        dense_.assign(static_cast<size_t>(span) + 1, -1);
        for (size_t i = 0; i < ids.size(); ++i) {
            int32_t& slot = dense_[static_cast<size_t>(ids[i] - base_)];
            if (slot >= 0) {
                dense_.clear();
                return err.set(Fault::DuplicateNode, "nodes", ids[i]);
            }
            slot = static_cast<int32_t>(i);
        }
        return true;
    }
    sorted_.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) sorted_[i] = {ids[i], static_cast<int32_t>(i)};
    std::sort(sorted_.begin(), sorted_.end());
    for (size_t i = 1; i < sorted_.size(); ++i) {
        if (sorted_[i].first == sorted_[i - 1].first) {
            int64_t dup = sorted_[i].first;
            sorted_.clear();
            return err.set(Fault::DuplicateNode, "nodes", dup);
        }
    }
    return true;
}

int32_t NodeIndex::find_sorted(int64_t id) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                               [](const std::pair<int64_t, int32_t>& e, int64_t v) {
                                   return e.first < v;
                               });
    return it != sorted_.end() && it->first == id ? it->second : -1;
}

// ---- text sections ----

namespace {

// Why a line could not be had: the stream's failure, or simply the end of the file.
bool missing_line(LineReader& in, Fault at_end, const char* part, int64_t index, Error& err) {
    if (in.io_error()) return err.set(Fault::Io, part, index);
    if (in.too_long()) return err.set(Fault::TooLong, part, index);
    err.line = in.line_number() + 1;
    err.at_end = true;
    return err.set(at_end, part, index);
}

bool bad_line(LineReader& in, Fault f, const char* part, int64_t index, Error& err,
              int64_t value2 = 0) {
    err.line = in.line_number();
    return err.set(f, part, index, value2);
}

}  // namespace

bool read_nodes(LineReader& in, int64_t n, std::vector<int64_t>& ids, float* xyz, Error& err) {
    ids.resize(static_cast<size_t>(n));
    Line line;
    std::string_view tok;
    for (int64_t i = 0; i < n; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::NodeLine, "nodes", i, err);
        const char* p = line.begin;
        float* dst = xyz + 3 * i;
        if (!next_token(p, line.end, tok) || !parse_int(tok, ids[static_cast<size_t>(i)]) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[0]) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[1]) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[2]))
            return bad_line(in, Fault::NodeLine, "nodes", i, err);
    }
    return true;
}

bool read_cells(LineReader& in, int64_t n, const NodeIndex& index, NameMatch how, Cells& cells,
                Error& err) {
    cells.clear();
    cells.id.reserve(static_cast<size_t>(n));
    cells.material.reserve(static_cast<size_t>(n));
    cells.type.reserve(static_cast<size_t>(n));
    cells.conn.reserve(static_cast<size_t>(n) * 4);
    Line line;
    std::string_view tok;
    for (int64_t i = 0; i < n; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::CellLine, "cells", i, err);
        const char* p = line.begin;
        int64_t id = 0, material = 0;
        if (!next_token(p, line.end, tok) || !parse_int(tok, id) ||
            !next_token(p, line.end, tok) || !parse_int(tok, material) ||
            material < INT32_MIN || material > INT32_MAX)
            return bad_line(in, Fault::CellLine, "cells", i, err);
        if (!next_token(p, line.end, tok)) {
            err.token.clear();
            return bad_line(in, Fault::CellType, "cells", id, err);
        }
        const int type = find_cell_type(tok, how);
        if (type < 0) {
            err.token.assign(tok);
            return bad_line(in, Fault::CellType, "cells", id, err);
        }
        const int nn = kCellTypes[type].nnodes;
        const size_t at = cells.conn.size();
        cells.conn.resize(at + static_cast<size_t>(nn));
        int32_t* dst = cells.conn.data() + at;
        for (int k = 0; k < nn; ++k) {
            int64_t node = 0;
            if (!next_token(p, line.end, tok)) {
                return bad_line(in, Fault::MissingNodeRef, "cells", id, err, k);
            }
            if (!parse_int(tok, node)) {
                err.token.assign(tok);
                return bad_line(in, Fault::MissingNodeRef, "cells", id, err, k);
            }
            const int32_t pos = index.find(node);
            if (pos < 0) return bad_line(in, Fault::UndefinedNode, "cells", node, err, id);
            dst[k] = pos;
        }
        cells.id.push_back(id);
        cells.material.push_back(static_cast<int32_t>(material));
        cells.type.push_back(static_cast<uint8_t>(type));
    }
    return true;
}

bool read_block(LineReader& in, int64_t items, int v, size_t label_max, const char* part,
                Block& block, Error& err) {
    block = Block{};
    Line line;
    std::string_view tok;
    if (!in.next(line)) return missing_line(in, Fault::CompLine, part, 0, err);
    const char* p = line.begin;
    int64_t ncomp = 0;
    if (!next_token(p, line.end, tok) || !parse_int(tok, ncomp))
        return bad_line(in, Fault::CompLine, part, 0, err);
    if (ncomp > v || ncomp < 0) return bad_line(in, Fault::CompCount, part, ncomp, err, v);
    block.ncomp = static_cast<int>(ncomp);
    block.veclen.resize(static_cast<size_t>(ncomp));
    int64_t sum = 0;
    for (int c = 0; c < block.ncomp; ++c) {
        int64_t vl = 0;
        if (!next_token(p, line.end, tok) || !parse_int(tok, vl))
            return bad_line(in, Fault::CompLine, part, 0, err, 1);
        if (vl < 0 || vl > v) return bad_line(in, Fault::VeclenSum, part, vl, err, v);
        block.veclen[static_cast<size_t>(c)] = static_cast<int>(vl);
        sum += vl;
    }
    if (sum != v) return bad_line(in, Fault::VeclenSum, part, sum, err, v);

    for (int c = 0; c < block.ncomp; ++c) {
        if (!in.next(line)) return missing_line(in, Fault::LabelLine, part, c, err);
        const char* b = line.begin;
        while (b < line.end && *b == ' ') ++b;
        const char* comma = static_cast<const char*>(
            std::memchr(b, ',', static_cast<size_t>(line.end - b)));
        if (!comma) return bad_line(in, Fault::NoComma, part, c, err);
        const char* u = comma + 1;
        while (u < line.end && *u == ' ') ++u;
        if (c > 0) {
            block.labels += '.';
            block.units += '.';
        }
        block.labels.append(b, comma);
        block.units.append(u, line.end);
        if (block.labels.size() > label_max)
            return bad_line(in, Fault::LabelsLong, part, c, err);
        if (block.units.size() > label_max) return bad_line(in, Fault::UnitsLong, part, c, err);
    }

    // Every value takes at least a digit and a separator, and so does the item id.
    if (!fits(sat_mul(sat_mul(items, int64_t(v) + 1), 2), sat_add(in.remaining(), 1), part, err))
        return false;
    block.runs.resize(static_cast<size_t>(block.ncomp));
    std::vector<float*> dst(static_cast<size_t>(block.ncomp));
    for (int c = 0; c < block.ncomp; ++c) {
        Arr<float>& run = block.runs[static_cast<size_t>(c)];
        if (!run.alloc(DTYPE_FLOAT, sat_mul(items, block.veclen[static_cast<size_t>(c)])))
            return err.set(Fault::Alloc, part);
        dst[static_cast<size_t>(c)] = run.get();
    }
    for (int64_t i = 0; i < items; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::ValueLine, part, i, err);
        const char* q = line.begin;
        if (!next_token(q, line.end, tok)) return bad_line(in, Fault::ValueLine, part, i, err);
        for (int c = 0; c < block.ncomp; ++c) {
            const int vl = block.veclen[static_cast<size_t>(c)];
            float* out = dst[static_cast<size_t>(c)] + i * vl;
            for (int k = 0; k < vl; ++k)
                if (!next_token(q, line.end, tok) || !parse_float(tok, out[k]))
                    return bad_line(in, Fault::ValueLine, part, i, err);
        }
    }
    return true;
}

bool joined_field(const std::string& text, int index, std::string& out) {
    if (text.empty() || index < 0) return false;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) return false;
        start = dot + 1;
    }
    size_t dot = text.find('.', start);
    out = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    return !out.empty();
}

// ---- single-step text files ----

bool parse_ascii(FILE* fp, const TextRules& rules, Parsed& out, Error& err) {
    LineReader in(fp);
    Line line;
    bool have = false;
    while (in.next(line)) {
        if (*line.begin != '#') {
            have = true;
            break;
        }
    }
    if (!have) {
        if (in.io_error()) return err.set(Fault::Io, "header");
        return err.set(Fault::Header, "header");
    }
    int64_t h[5];
    if (count_leading_ints(line, h, 5) != 5) {
        err.line = in.line_number();
        return err.set(Fault::Header, "header");
    }
    for (int i = 0; i < 5; ++i)
        if (h[i] < 0 || h[i] > INT32_MAX) return err.set(Fault::BadCount, "header", h[i]);
    out.num_nodes = h[0];
    out.num_cells = h[1];
    out.num_node_data = static_cast<int>(h[2]);
    out.num_cell_data = static_cast<int>(h[3]);
    out.num_model_data = static_cast<int>(h[4]);

    // Shortest lines: "1 0 0 0" for a node, "1 1 pt 1" for a cell.
    int64_t need = sat_add(sat_mul(out.num_nodes, 8), sat_mul(out.num_cells, 9));
    if (out.num_node_data > 0)
        need = sat_add(need, sat_mul(sat_mul(out.num_nodes, out.num_node_data + 1), 2));
    if (out.num_cell_data > 0)
        need = sat_add(need, sat_mul(sat_mul(out.num_cells, out.num_cell_data + 1), 2));
    if (!fits(need, sat_add(in.remaining(), 1), "file", err)) return false;

    if (!out.xyz.alloc(DTYPE_FLOAT, 3 * out.num_nodes)) return err.set(Fault::Alloc, "nodes");
    std::vector<int64_t> ids;
    if (!read_nodes(in, out.num_nodes, ids, out.xyz.get(), err)) return false;
    NodeIndex index;
    if (!index.build(ids, err)) return false;
    ids = std::vector<int64_t>();
    if (!read_cells(in, out.num_cells, index, rules.names, out.cells, err)) return false;
    for (int32_t m : out.cells.material)
        if (m != out.cells.material.front()) {
            out.several_materials = true;
            break;
        }
    if (out.num_node_data > 0 &&
        !read_block(in, out.num_nodes, out.num_node_data, rules.label_max, "node data", out.node,
                    err))
        return false;
    if (out.num_cell_data > 0 &&
        !read_block(in, out.num_cells, out.num_cell_data, rules.label_max, "cell data", out.cell,
                    err))
        return false;
    if (out.num_model_data > 0) {
        Block model;
        if (!read_block(in, 1, out.num_model_data, rules.label_max, "model data", model, err))
            return false;
    }
    return true;
}

// ---- binary files ----

namespace {

constexpr int64_t kPiece = 1000000000;  // bytes per read call at most

// Little-endian items of 4 bytes into host order.
void from_le32(void* data, int64_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        auto* p = static_cast<uint32_t*>(data);
        for (int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
    } else {
        (void)data;
        (void)count;
    }
}

bool read_exact(FILE* fp, void* dst, int64_t bytes, const char* part, Error& err) {
    auto* p = static_cast<char*>(dst);
    while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min(bytes, kPiece));
        size_t got = std::fread(p, 1, n, fp);
        if (got != n) {
            err.at_end = !std::ferror(fp);
            return err.set(err.at_end ? Fault::Truncated : Fault::Io, part);
        }
        p += n;
        bytes -= static_cast<int64_t>(n);
    }
    return true;
}

bool read_i32(FILE* fp, int32_t* v, int64_t count, const char* part, Error& err) {
    if (!read_exact(fp, v, 4 * count, part, err)) return false;
    from_le32(v, count);
    return true;
}

bool skip(FILE* fp, int64_t bytes, const char* part, Error& err) {
    if (bytes <= 0) return true;
    if (fseeko(fp, bytes, SEEK_CUR) != 0) return err.set(Fault::Io, part);
    return true;
}

int64_t file_size(FILE* fp) {
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Type index of a binary type code: 0 to 7 the first-order types, 9 to 15 the second-order
// places of the cell-set table; -1 for anything else.
int binary_type(int32_t code) {
    if (code >= 0 && code <= 7) return code;
    if (code >= 9 && code <= 15) return code - 1;
    return -1;
}

// Bytes of a data section of the current form: labels, units, count, vector lengths, minima,
// maxima, values, active flags.
int64_t section7(int64_t n, int64_t items) {
    if (n <= 0) return 0;
    return sat_add(2048 + 4 + 16 * n, sat_mul(sat_mul(items, n), 4));
}

// Minima, maxima and values of a data section of the older form.
int64_t section5(int64_t n, int64_t items) {
    if (n <= 0) return 0;
    return sat_add(8 * n, sat_mul(sat_mul(items, n), 4));
}

struct BinaryHeader {
    int form = 0;
    int64_t nodes = 0, cells = 0, list = 0;
    int32_t nnd = 0, ncd = 0, nmd = 0;
    // Form 5 keeps labels, units and components in the header.
    std::string labels[3], units[3];
    int32_t ncomp[3] = {0, 0, 0};
    int32_t veclen[3][20] = {};
};

std::string text_of(const char* p, size_t max) {
    return std::string(p, strnlen(p, max));
}

bool read_header(FILE* fp, BinaryHeader& h, Error& err) {
    unsigned char form = 0;
    if (!read_exact(fp, &form, 1, "header", err)) return false;
    h.form = form;
    int32_t c[6] = {0, 0, 0, 0, 0, 0};
    if (form == 7) {
        if (!read_i32(fp, c, 6, "header", err)) return false;
    } else if (form == 5) {
        char text[600];
        if (!read_exact(fp, text, 600, "header", err)) return false;
        for (int k = 0; k < 3; ++k) {
            h.labels[k] = text_of(text + 100 * k, 100);
            h.units[k] = text_of(text + 300 + 100 * k, 100);
        }
        if (!read_i32(fp, c, 5, "header", err) || !skip(fp, 240, "header", err)) return false;
        for (int k = 0; k < 3; ++k) {
            if (!read_i32(fp, &h.ncomp[k], 1, "header", err) ||
                !read_i32(fp, h.veclen[k], 20, "header", err))
                return false;
        }
        if (!read_i32(fp, &c[5], 1, "header", err)) return false;
    } else {
        return err.set(Fault::Header, "header", form);
    }
    for (int32_t v : c)
        if (v < 0) return err.set(Fault::BadCount, "header", v);
    h.nodes = c[0];
    h.cells = c[1];
    h.nnd = c[2];
    h.ncd = c[3];
    h.nmd = c[4];
    h.list = c[5];
    const int64_t head = form == 7 ? 25 : 1117;
    int64_t need = sat_add(head, sat_add(sat_mul(h.cells, 16), sat_mul(h.list, 4)));
    need = sat_add(need, sat_mul(h.nodes, 12));
    if (form == 7) {
        need = sat_add(need, section7(h.nnd, h.nodes));
        need = sat_add(need, section7(h.ncd, h.cells));
        need = sat_add(need, section7(h.nmd, 1));
    } else {
        need = sat_add(need, section5(h.nnd, h.nodes));
        need = sat_add(need, section5(h.ncd, h.cells));
        need = sat_add(need, section5(h.nmd, 1));
    }
    return fits(need, file_size(fp), "file", err);
}

// Components and vector lengths of a section: at most n components whose lengths add up to n.
bool check_components(int32_t ncomp, const int32_t* veclen, int n, int max_comp,
                      const char* part, Error& err) {
    if (ncomp < 0 || ncomp > n || ncomp > max_comp)
        return err.set(Fault::CompCount, part, ncomp, n);
    int64_t sum = 0;
    for (int c = 0; c < ncomp; ++c) {
        if (veclen[c] < 0) return err.set(Fault::VeclenSum, part, veclen[c], n);
        sum += veclen[c];
    }
    if (sum != n) return err.set(Fault::VeclenSum, part, sum, n);
    return true;
}

// The values of a section, component by component, straight into one array per component.
bool read_runs(FILE* fp, int64_t items, Block& block, const char* part, Error& err) {
    block.runs.resize(static_cast<size_t>(block.ncomp));
    for (int c = 0; c < block.ncomp; ++c) {
        Arr<float>& run = block.runs[static_cast<size_t>(c)];
        const int64_t count = items * block.veclen[static_cast<size_t>(c)];
        if (!run.alloc(DTYPE_FLOAT, count)) return err.set(Fault::Alloc, part);
        if (!read_exact(fp, run.get(), 4 * count, part, err)) return false;
        from_le32(run.get(), count);
    }
    return true;
}

bool read_section7(FILE* fp, int n, int64_t items, Block& block, const char* part, Error& err) {
    std::vector<char> text(2048);
    if (!read_exact(fp, text.data(), 2048, part, err)) return false;
    int32_t ncomp = 0;
    std::vector<int32_t> veclen(static_cast<size_t>(n));
    if (!read_i32(fp, &ncomp, 1, part, err) || !read_i32(fp, veclen.data(), n, part, err))
        return false;
    if (!check_components(ncomp, veclen.data(), n, n, part, err)) return false;
    block.ncomp = ncomp;
    block.veclen.assign(veclen.begin(), veclen.begin() + ncomp);
    block.labels = text_of(text.data(), 1024);
    block.units = text_of(text.data() + 1024, 1024);
    return skip(fp, 8 * int64_t(n), part, err) && read_runs(fp, items, block, part, err) &&
           skip(fp, 4 * int64_t(n), part, err);
}

bool read_section5(FILE* fp, const BinaryHeader& h, int kind, int n, int64_t items, Block& block,
                   const char* part, Error& err) {
    if (!check_components(h.ncomp[kind], h.veclen[kind], n, 20, part, err)) return false;
    block.ncomp = h.ncomp[kind];
    block.veclen.assign(h.veclen[kind], h.veclen[kind] + block.ncomp);
    block.labels = h.labels[kind];
    block.units = h.units[kind];
    return skip(fp, 8 * int64_t(n), part, err) && read_runs(fp, items, block, part, err);
}

// Cell records → the type of each; checks codes, node counts and the node-list length.
bool read_cell_records(FILE* fp, const BinaryHeader& h, std::vector<int32_t>& rec, Error& err) {
    rec.resize(static_cast<size_t>(4 * h.cells));
    if (!read_i32(fp, rec.data(), 4 * h.cells, "cells", err)) return false;
    int64_t refs = 0;
    for (int64_t i = 0; i < h.cells; ++i) {
        const int32_t* r = &rec[static_cast<size_t>(4 * i)];
        const int type = binary_type(r[3]);
        if (type < 0) return err.set(Fault::CellRecord, "cells", i, r[3]);
        if (r[2] < kCellTypes[type].nnodes) return err.set(Fault::MissingNodeRef, "cells", r[0]);
        refs += r[2];
        if (refs > h.list) return err.set(Fault::NodeListLength, "node list", refs, h.list);
    }
    if (refs != h.list) return err.set(Fault::NodeListLength, "node list", refs, h.list);
    return true;
}

}  // namespace

bool parse_binary(FILE* fp, Parsed& out, Error& err) {
    BinaryHeader h;
    if (!read_header(fp, h, err)) return false;
    if (h.nodes > INT32_MAX) return err.set(Fault::BadCount, "header", h.nodes);
    out.num_nodes = h.nodes;
    out.num_cells = h.cells;
    out.num_node_data = h.nnd;
    out.num_cell_data = h.ncd;
    out.num_model_data = h.nmd;

    std::vector<int32_t> rec;
    if (!read_cell_records(fp, h, rec, err)) return false;
    std::vector<int32_t> list(static_cast<size_t>(h.list));
    if (!read_i32(fp, list.data(), h.list, "node list", err)) return false;

    Cells& cells = out.cells;
    cells.clear();
    cells.id.resize(static_cast<size_t>(h.cells));
    cells.material.resize(static_cast<size_t>(h.cells));
    cells.type.resize(static_cast<size_t>(h.cells));
    // Node numbers become positions in place; a cell's numbers beyond its type's count are
    // dropped by moving the later ones down.
    int64_t start = 0, kept = 0;
    for (int64_t i = 0; i < h.cells; ++i) {
        const int32_t* r = &rec[static_cast<size_t>(4 * i)];
        const int type = binary_type(r[3]);
        const int nn = kCellTypes[type].nnodes;
        cells.id[static_cast<size_t>(i)] = r[0];
        cells.material[static_cast<size_t>(i)] = r[1];
        cells.type[static_cast<size_t>(i)] = static_cast<uint8_t>(type);
        for (int k = 0; k < nn; ++k) {
            const int32_t number = list[static_cast<size_t>(start + k)];
            if (number < 1 || number > h.nodes)
                return err.set(Fault::UndefinedNode, "cells", number, r[0]);
            list[static_cast<size_t>(kept + k)] = number - 1;
        }
        if (r[1] != rec[1]) out.several_materials = true;
        start += r[2];
        kept += nn;
    }
    list.resize(static_cast<size_t>(kept));
    cells.conn = std::move(list);
    rec = std::vector<int32_t>();

    // x, y and z each as one block; interleaved per node a piece at a time.
    if (!out.xyz.alloc(DTYPE_FLOAT, 3 * h.nodes)) return err.set(Fault::Alloc, "coordinates");
    std::vector<float> piece(static_cast<size_t>(std::min<int64_t>(h.nodes, 65536)));
    for (int axis = 0; axis < 3; ++axis) {
        for (int64_t done = 0; done < h.nodes;) {
            const int64_t n = std::min<int64_t>(h.nodes - done, static_cast<int64_t>(piece.size()));
            if (!read_exact(fp, piece.data(), 4 * n, "coordinates", err)) return false;
            from_le32(piece.data(), n);
            float* dst = out.xyz.get() + 3 * done + axis;
            for (int64_t i = 0; i < n; ++i) dst[3 * i] = piece[static_cast<size_t>(i)];
            done += n;
        }
    }

    if (h.form == 7) {
        if (h.nnd > 0 && !read_section7(fp, h.nnd, h.nodes, out.node, "node data", err))
            return false;
        if (h.ncd > 0 && !read_section7(fp, h.ncd, h.cells, out.cell, "cell data", err))
            return false;
        Block model;
        if (h.nmd > 0 && !read_section7(fp, h.nmd, 1, model, "model data", err)) return false;
    } else {
        if (h.nnd > 0 && !read_section5(fp, h, 0, h.nnd, h.nodes, out.node, "node data", err))
            return false;
        if (h.ncd > 0 && !read_section5(fp, h, 1, h.ncd, h.cells, out.cell, "cell data", err))
            return false;
        Block model;
        if (h.nmd > 0 && !read_section5(fp, h, 2, h.nmd, 1, model, "model data", err))
            return false;
    }
    return true;
}

bool summarize_binary(FILE* fp, BinarySummary& out, Error& err) {
    BinaryHeader h;
    if (!read_header(fp, h, err)) return false;
    out.num_node_data = h.nnd;
    out.num_cell_data = h.ncd;
    out.last_type = -1;
    if (h.cells > 0) {
        int32_t r[4];
        if (!skip(fp, 16 * (h.cells - 1), "cells", err) || !read_i32(fp, r, 4, "cells", err))
            return false;
        out.last_type = binary_type(r[3]);
        if (out.last_type < 0) return err.set(Fault::CellRecord, "cells", h.cells - 1, r[3]);
    }
    return true;
}

}  // namespace ucd
