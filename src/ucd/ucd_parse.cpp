/*
 * Turns a single-step UCD file, text or binary, into a Parsed: interleaved coordinates, cells
 * grouped by type and material, and node and cell values with one array per component. The text
 * path reads lines and uses a NodeIndex to turn node ids into positions; the binary path reads
 * blocks of 4-byte items, whose node numbers already are positions counted from 1. Both compare
 * the sizes implied by the header with the file before making the big arrays. Sections are then
 * read strictly in file order, as each step leaves the stream where the next begins. Failures are
 * recorded in an Error and passed up as false.
 */
#include "src/ucd/ucd_parse.h"

#include <cmath>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/fld/cell_catalogue.h"

namespace ucd {

// ---- sizes ----

int64_t sat_mul(int64_t a, int64_t b) {
    // Sizes worked out from a header stop at the largest int64 instead of wrapping, so an absurd
    // count still compares as too large. A factor of zero or less gives 0.
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<int64_t>::max() / b) return std::numeric_limits<int64_t>::max();
    return a * b;
}

// b must be zero or more, because max() - b would itself overflow for a negative one.
int64_t sat_add(int64_t a, int64_t b) {
    if (a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

// A negative available means that the size is not known, as file_size gives for anything but a
// regular file; the test then passes and a short file shows up in the reads.
bool fits(int64_t needed, int64_t available, const char* part, Error& err) {
    if (available >= 0 && needed > available) return err.set(Fault::TooLarge, part, needed, available);
    return true;
}

// ---- node ids ----

bool NodeIndex::build(const std::vector<int64_t>& ids, Error& err, bool first_wins) {
    // Resets the index first, so it can be built again. The range from 0 to -1 is empty and holds
    // no id.
    dense_.clear();
    sorted_.clear();
    base_ = 0;
    top_ = -1;
    if (ids.empty()) return true;
    auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    // The subtraction is done unsigned because the distance between two int64 ids can exceed what
    // int64 holds.
    const uint64_t span = static_cast<uint64_t>(*hi) - static_cast<uint64_t>(*lo);
    const uint64_t n = ids.size();
    // Ids lying close together get a direct table, others a sorted list. With 1000 ids the table
    // is used for a span below 5024, so it has at most about four slots an id plus a fixed 1024.
    if (span < 4 * n + 1024) {
        base_ = *lo;
        top_ = *hi;
        // One slot for each id from lowest to highest, with -1 for an id not in use. The ids 10,
        // 12, 11 give span 2 and three slots holding the positions 0, 2, 1.
        dense_.assign(static_cast<size_t>(span) + 1, -1);
        for (size_t i = 0; i < ids.size(); ++i) {
            int32_t& slot = dense_[static_cast<size_t>(ids[i] - base_)];
            // A slot already taken means a repeated id: with first_wins the earlier position
            // stays, otherwise the table is dropped and the build fails.
            if (slot >= 0) {
                if (first_wins) continue;
                dense_.clear();
                return err.set(Fault::DuplicateNode, "nodes", ids[i]);
            }
            slot = static_cast<int32_t>(i);
        }
        return true;
    }
    sorted_.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) sorted_[i] = {ids[i], static_cast<int32_t>(i)};
    // Equal ids stand in the order of their positions, so the first of them is found.
    std::sort(sorted_.begin(), sorted_.end());
    // After sorting, equal ids are neighbours, so one pass finds a repeat. With first_wins they
    // stay in the list.
    for (size_t i = 1; i < sorted_.size(); ++i) {
        if (sorted_[i].first == sorted_[i - 1].first && !first_wins) {
            int64_t dup = sorted_[i].first;
            sorted_.clear();
            return err.set(Fault::DuplicateNode, "nodes", dup);
        }
    }
    return true;
}

// lower_bound stops at the first entry not below id, which among equal ids is the one with the
// lowest position. An id that is not there gives -1.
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
    // The stream's own failures are asked for first, because a read error also looks like a
    // missing line and would otherwise be reported as the end of the file.
    if (in.io_error()) return err.set(Fault::Io, part, index);
    if (in.too_long()) return err.set(Fault::TooLong, part, index);
    // The line that is missing would have been the one after the last line read.
    err.line = in.line_number() + 1;
    err.at_end = true;
    return err.set(at_end, part, index);
}

bool bad_line(LineReader& in, Fault f, const char* part, int64_t index, Error& err,
              int64_t value2 = 0) {
    // The line at fault has been read already, so its number is used as it stands, unlike in
    // missing_line.
    err.line = in.line_number();
    return err.set(f, part, index, value2);
}

// Room for count values; none is made for no values. A platform array of no elements is a
// header that nothing points into once it is handed on, and the leak checker takes it for a
// leak; an empty owner hands on nothing instead.
bool alloc_values(ArrBlock<float>& block, int64_t count) {
    if (count == 0) {
        block.reset();
        return true;
    }
    return block.alloc(count);
}

}  // namespace

// xyz must have room for 3 * n floats. Ids are returned in file order, so the index of an id in
// ids is also the position of its point in xyz.
bool read_nodes(LineReader& in, int64_t n, std::vector<int64_t>& ids, float* xyz, Error& err) {
    ids.clear();
    ids.reserve(static_cast<size_t>(n));
    Line line;
    std::string_view tok;
    for (int64_t i = 0; i < n; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::NodeLine, "nodes", i, err);
        const char* p = line.begin;
        float* dst = xyz + 3 * i;
        int64_t id = 0;
        // Each line needs an id and three numbers; anything after them is not looked at.
        if (!next_token(p, line.end, tok) || !parse_int(tok, id) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[0]) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[1]) ||
            !next_token(p, line.end, tok) || !parse_float(tok, dst[2]))
            return bad_line(in, Fault::NodeLine, "nodes", i, err);
        // A point of no finite position would poison every extent and view it is in.
        if (!std::isfinite(dst[0]) || !std::isfinite(dst[1]) || !std::isfinite(dst[2]))
            return bad_line(in, Fault::NotFinite, "nodes", i, err);
        ids.push_back(id);
    }
    return true;
}

// Node ids are replaced by positions while reading, so index must have been built from the nodes
// beforehand. The node lists go into cells.conn end to end, without separators; a cell's length
// follows from its type.
bool read_cells(LineReader& in, int64_t n, const NodeIndex& index, NameMatch how, Cells& cells,
                Error& err) {
    cells.clear();
    cells.id.reserve(static_cast<size_t>(n));
    cells.material.reserve(static_cast<size_t>(n));
    cells.type.reserve(static_cast<size_t>(n));
    // Four nodes a cell is just a starting size; conn grows when the cells have more.
    cells.conn.reserve(static_cast<size_t>(n) * 4);
    Line line;
    std::string_view tok;
    for (int64_t i = 0; i < n; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::CellLine, "cells", i, err);
        const char* p = line.begin;
        int64_t id = 0, material = 0;
        // The material is parsed as a 64-bit number and range-checked, since it is stored in 32
        // bits further down.
        if (!next_token(p, line.end, tok) || !parse_int(tok, id) ||
            !next_token(p, line.end, tok) || !parse_int(tok, material) ||
            material < INT32_MIN || material > INT32_MAX)
            return bad_line(in, Fault::CellLine, "cells", i, err);
        if (!next_token(p, line.end, tok)) {
            // The line ended before the type name, so a word left from an earlier use of err must
            // not be shown as the name.
            err.token.clear();
            return bad_line(in, Fault::CellType, "cells", id, err);
        }
        // With NameMatch::Prefix the lookup is asked to match by prefix; the choice comes from the
        // caller's rules.
        const int type = fld::ucd_cell_index(tok, how == NameMatch::Prefix);
        if (type < 0) {
            err.token.assign(tok);
            return bad_line(in, Fault::CellType, "cells", id, err);
        }
        const int nn = fld::ucd_cell(type).nnodes;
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
            // Reports the node id that was not found first and the cell that refers to it second;
            // the other cell errors put the cell id or the line's index first.
            if (pos < 0) return bad_line(in, Fault::UndefinedNode, "cells", node, err, id);
            cells.conn.push_back(pos);
        }
        cells.id.push_back(id);
        cells.material.push_back(static_cast<int32_t>(material));
        cells.type.push_back(static_cast<uint8_t>(type));
    }
    return true;
}

// Reads one data section: the component line, one label line per component, then one line per
// item. v is the number of values per item that the header promised, and the vector lengths must
// add up to it.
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
    // The lengths grow as the line gives them: a component count of a few billion costs
    // nothing before the line shows it is short.
    int64_t sum = 0;
    for (int c = 0; c < block.ncomp; ++c) {
        int64_t vl = 0;
        if (!next_token(p, line.end, tok) || !parse_int(tok, vl))
            return bad_line(in, Fault::CompLine, part, 0, err, 1);
        if (vl < 0 || vl > v) return bad_line(in, Fault::VeclenSum, part, vl, err, v);
        block.veclen.push_back(static_cast<int>(vl));
        sum += vl;
    }
    // The value loops rely on this sum. With v = 4, lengths 1 and 3 pass, while 1 and 2 are
    // refused.
    if (sum != v) return bad_line(in, Fault::VeclenSum, part, sum, err, v);

    for (int c = 0; c < block.ncomp; ++c) {
        if (!in.next(line)) return missing_line(in, Fault::LabelLine, part, c, err);
        const char* b = line.begin;
        while (b < line.end && *b == ' ') ++b;
        // The first comma splits the line: "temp, K" gives the label "temp" and the units "K".
        // Commas further on stay in the units.
        const char* comma = static_cast<const char*>(
            std::memchr(b, ',', static_cast<size_t>(line.end - b)));
        if (!comma) return bad_line(in, Fault::NoComma, part, c, err);
        const char* u = comma + 1;
        while (u < line.end && *u == ' ') ++u;
        // The names of all components are joined by dots into one string, which joined_field takes
        // apart again by number.
        if (c > 0) {
            block.labels += '.';
            block.units += '.';
        }
        block.labels.append(b, comma);
        block.units.append(u, line.end);
        // The limit is for the joined string with its dots, not for a single label, so it is
        // tested again after each component.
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
        ArrBlock<float>& run = block.runs[static_cast<size_t>(c)];
        if (!alloc_values(run, sat_mul(items, block.veclen[static_cast<size_t>(c)])))
            return err.set(Fault::Alloc, part);
        dst[static_cast<size_t>(c)] = run.get();
    }
    for (int64_t i = 0; i < items; ++i) {
        if (!in.next(line)) return missing_line(in, Fault::ValueLine, part, i, err);
        const char* q = line.begin;
        // The first word is the item's id. It must be there but is not used: values belong to
        // items by the order of the lines.
        if (!next_token(q, line.end, tok)) return bad_line(in, Fault::ValueLine, part, i, err);
        for (int c = 0; c < block.ncomp; ++c) {
            const int vl = block.veclen[static_cast<size_t>(c)];
            // Each component has an array of its own, so item i starts at i times its length. With
            // lengths 1 and 3, item 2 starts at 2 in the first array and at 6 in the second.
            float* out = dst[static_cast<size_t>(c)] + i * vl;
            for (int k = 0; k < vl; ++k)
                if (!next_token(q, line.end, tok) || !parse_float(tok, out[k]))
                    return bad_line(in, Fault::ValueLine, part, i, err);
                else if (!std::isfinite(out[k]))
                    return bad_line(in, Fault::NotFinite, part, i, err);
        }
    }
    return true;
}

// Picks one name out of a string joined by read_block or held in a binary file, counting from 0:
// index 1 of "temp.press" gives "press". Too few names, or an empty one such as index 1 of "a..c",
// gives false.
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

// ---- groups of cells ----

namespace {

// Sorts cells into groups of one material and one type as they come, in file order. The group of
// every cell is kept only once a second group appears.
class GroupSorter {
  public:
    // groups is held by reference and filled directly, so it must outlive the sorter and be empty
    // at the start, because group numbers are taken from its size.
    GroupSorter(int64_t ncells, std::vector<Group>& groups) : ncells_(ncells), groups_(groups) {}

    // The group of the next cell.
    int32_t add(int type, int32_t material) {
        // Type in the upper half, material in the lower. The cast to uint32_t keeps a negative
        // material from spreading its sign bits over the type.
        const int64_t key = (int64_t(type) << 32) | uint32_t(material);
        // Runs of like cells skip the hash lookup.
        if (key != last_key_) {
            auto [it, added] = index_.try_emplace(key, static_cast<int32_t>(groups_.size()));
            if (added) {
                groups_.emplace_back();
                groups_.back().type = type;
                groups_.back().material = material;
            }
            last_ = it->second;
            last_key_ = key;
        }
        // The first group always has number 0, so the first other number marks the second group.
        // All count_ cells before this one were in group 0, and their entries are filled in at
        // once.
        if (last_ != 0 && !split_) {
            split_ = true;
            of_.reserve(static_cast<size_t>(ncells_));
            of_.assign(static_cast<size_t>(count_), 0);
        }
        if (split_) of_.push_back(last_);
        ++groups_[static_cast<size_t>(last_)].ncells;
        ++count_;
        return last_;
    }
    int32_t group_of(int64_t pos) const {
        // Before a split no list is kept, and each cell is in group 0. pos must be a cell already
        // added.
        return split_ ? of_[static_cast<size_t>(pos)] : 0;
    }
    // The positions of every group's cells, when there is more than one group.
    void fill_positions() {
        // A single group holds the cells in file order, so its list of positions stays empty and
        // needs no memory.
        if (groups_.size() < 2) return;
        for (Group& g : groups_) g.cells.reserve(static_cast<size_t>(g.ncells));
        for (size_t i = 0; i < of_.size(); ++i)
            groups_[static_cast<size_t>(of_[i])].cells.push_back(static_cast<int32_t>(i));
    }

  private:
    int64_t ncells_;
    std::vector<Group>& groups_;
    std::unordered_map<int64_t, int32_t> index_;
    // Type indexes are never negative, so no key equals -1 and the first cell always takes the
    // lookup.
    int64_t last_key_ = -1;
    int32_t last_ = 0;
    int64_t count_ = 0;
    bool split_ = false;  // a second group has appeared: of_ holds the group of every cell
    std::vector<int32_t> of_;
};

// Needs the final ncells of each group, so it is called after the last cell has been sorted.
bool alloc_connect(std::vector<Group>& groups, const char* part, Error& err) {
    for (Group& g : groups)
        if (!g.connect.alloc(g.ncells * fld::ucd_cell(g.type).nnodes))
            return err.set(Fault::Alloc, part);
    return true;
}

bool several_materials(const std::vector<Group>& groups) {
    // With no groups the loop does not run, so front() is never called on an empty list.
    for (const Group& g : groups)
        if (g.material != groups.front().material) return true;
    return false;
}

// The cells of a text file into groups; cells is emptied on the way.
bool group_text_cells(Cells& cells, GroupedCells& out, Error& err) {
    // Goes over the cells twice: the first pass counts the cells of each group, the second copies
    // their nodes into arrays of exactly that size.
    const int64_t n = static_cast<int64_t>(cells.type.size());
    GroupSorter sorter(n, out.groups);
    for (int64_t i = 0; i < n; ++i)
        sorter.add(cells.type[static_cast<size_t>(i)], cells.material[static_cast<size_t>(i)]);
    // Assigning a new vector gives the memory back before the connectivity is allocated; clear()
    // would keep it.
    cells.material = std::vector<int32_t>();
    if (!alloc_connect(out.groups, "cells", err)) return false;
    // Cells already copied into each group. The third triangle of its group finds 2 here and goes
    // to offset 2 * 3 = 6.
    std::vector<int64_t> filled(out.groups.size(), 0);
    const int32_t* src = cells.conn.data();
    for (int64_t i = 0; i < n; ++i) {
        const int32_t g = sorter.group_of(i);
        Group& group = out.groups[static_cast<size_t>(g)];
        const fld::CellKind& kind = fld::ucd_cell(group.type);
        const int nn = kind.nnodes;
        int64_t* dst = group.connect.get() + filled[static_cast<size_t>(g)]++ * nn;
        for (int k = 0; k < nn; ++k) dst[k] = src[k];
        // Called once the cell's nodes are all in dst, to bring them from UCD order into the order
        // of the field's cell type.
        fld::from_ucd_order(kind, dst);
        // conn has the cells' nodes end to end in file order, so src must move on by this cell's
        // own node count.
        src += nn;
    }
    cells.conn = std::vector<int32_t>();
    sorter.fill_positions();
    if (n > 0) {
        out.first_id = cells.id.front();
        // The ids are kept only when they are not first_id, first_id + 1 and so on. For 5, 6, 8
        // the third differs by 3 instead of 2 and the whole list is moved out. The break is
        // needed, as cells.id is no longer usable then. Unsigned subtraction keeps ids far apart
        // from overflowing.
        for (int64_t i = 0; i < n; ++i)
            if (static_cast<uint64_t>(cells.id[static_cast<size_t>(i)]) -
                    static_cast<uint64_t>(out.first_id) !=
                static_cast<uint64_t>(i)) {
                out.ids = std::move(cells.id);
                break;
            }
    }
    cells.clear();
    return true;
}

}  // namespace

// ---- single-step text files ----

bool parse_ascii(FILE* fp, const TextRules& rules, Parsed& out, Error& err) {
    LineReader in(fp);
    Line line;
    bool have = false;
    while (in.next(line)) {
        // Lines starting with # are passed over before the header only; later lines all count as
        // data.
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
        need = sat_add(need, sat_mul(sat_mul(out.num_nodes, int64_t(out.num_node_data) + 1), 2));
    if (out.num_cell_data > 0)
        need = sat_add(need, sat_mul(sat_mul(out.num_cells, int64_t(out.num_cell_data) + 1), 2));
    if (!fits(need, sat_add(in.remaining(), 1), "file", err)) return false;

    // The header counts have passed the size test by now, so this array and the reserves that
    // follow are not sized by an unchecked number.
    if (!alloc_values(out.xyz, 3 * out.num_nodes)) return err.set(Fault::Alloc, "nodes");
    std::vector<int64_t> ids;
    if (!read_nodes(in, out.num_nodes, ids, out.xyz.get(), err)) return false;
    NodeIndex index;
    // Must come between nodes and cells: read_cells looks each node reference up in the index.
    if (!index.build(ids, err)) return false;
    // The index keeps what it needs, so the id list is freed before the cells take their memory.
    ids = std::vector<int64_t>();
    Cells cells;
    if (!read_cells(in, out.num_cells, index, rules.names, cells, err) ||
        !group_text_cells(cells, out.cells, err))
        return false;
    out.several_materials = several_materials(out.cells.groups);
    if (out.num_node_data > 0 &&
        !read_block(in, out.num_nodes, out.num_node_data, rules.label_max, "node data", out.node,
                    err))
        return false;
    if (out.num_cell_data > 0 &&
        !read_block(in, out.num_cells, out.num_cell_data, rules.label_max, "cell data", out.cell,
                    err))
        return false;
    if (out.num_model_data > 0) {
        // Model data is read as a section of one item, so mistakes in it fail the file, and is
        // then dropped.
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
    // The file's items are little-endian, so on a little-endian host there is nothing to do and
    // the loop is not compiled into work.
    if constexpr (std::endian::native == std::endian::big) {
        auto* p = static_cast<uint32_t*>(data);
        for (int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
    } else {
        (void)data;
        (void)count;
    }
}

// Reads all the bytes or fails. A request of 0 bytes does not touch dst, which lets callers pass
// the null pointer of an empty array.
bool read_exact(FILE* fp, void* dst, int64_t bytes, const char* part, Error& err) {
    auto* p = static_cast<char*>(dst);
    while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min(bytes, kPiece));
        size_t got = std::fread(p, 1, n, fp);
        if (got != n) {
            // A short fread with no stream error means the file ended, and that is told apart from
            // a failed read.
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

bool skip_bytes(FILE* fp, int64_t bytes, const char* part, Error& err) {
    if (bytes <= 0) return true;
    // Seeking past the end of a file succeeds, so a short file is not noticed here; for regular
    // files read_header has compared the size beforehand.
    if (fseeko(fp, bytes, SEEK_CUR) != 0) return err.set(Fault::Io, part);
    return true;
}

int64_t file_size(FILE* fp) {
    struct stat st;
    // Pipes and devices have no useful size and give -1, which fits() takes as unknown.
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Bytes of a data section of the current form: labels, units, count, vector lengths, minima,
// maxima, values, active flags.
int64_t section7(int64_t n, int64_t items) {
    if (n <= 0) return 0;
    // The 16 * n is four tables of n 4-byte entries: vector lengths, minima, maxima and flags. One
    // value for each of 10 items takes 2048 + 4 + 16 + 40 = 2108 bytes.
    return sat_add(2048 + 4 + 16 * n, sat_mul(sat_mul(items, n), 4));
}

// Minima, maxima and values of a data section of the older form.
int64_t section5(int64_t n, int64_t items) {
    if (n <= 0) return 0;
    // Two values for each of 5 items take 16 bytes of minima and maxima and 40 of values, 56 in
    // all.
    return sat_add(8 * n, sat_mul(sat_mul(items, n), 4));
}

struct BinaryHeader {
    int form = 0;
    int64_t nodes = 0, cells = 0, list = 0;
    int32_t nnd = 0, ncd = 0, nmd = 0;
    // Form 5 keeps labels, units and components in the header.
    std::string labels[3], units[3];
    // The first index is the section: 0 for node, 1 for cell and 2 for model data, the same
    // numbers read_section5 takes as kind.
    int32_t ncomp[3] = {0, 0, 0};
    int32_t veclen[3][20] = {};
};

std::string text_of(const char* p, size_t max) {
    // The text may fill its place without a terminating zero, so the search for the end stops at
    // max.
    return std::string(p, strnlen(p, max));
}

// Leaves the stream at the first cell record. It ends with the size test, so the counts are
// compared with the file before a caller allocates by them.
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
            // Three labels of 100 bytes come first, then three units of 100, so the units of
            // section 2 are at bytes 500 to 599.
            h.units[k] = text_of(text + 300 + 100 * k, 100);
        }
        if (!read_i32(fp, c, 5, "header", err) || !skip_bytes(fp, 240, "header", err)) return false;
        for (int k = 0; k < 3; ++k) {
            if (!read_i32(fp, &h.ncomp[k], 1, "header", err) ||
                !read_i32(fp, h.veclen[k], 20, "header", err))
                return false;
        }
        // In form 5 the length of the node list comes last, after the component tables, while form
        // 7 has it as the sixth of its counts.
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
    // Header bytes, form byte included: 1 + 6 * 4 = 25 for form 7, and 1 + 600 + 20 + 240 + 3 * 84
    // + 4 = 1117 for form 5.
    const int64_t head = form == 7 ? 25 : 1117;
    // A cell record is four 4-byte values, a list entry is one and a node has three coordinates,
    // hence 16, 4 and 12.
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
    // Tested before veclen is read, as ncomp bounds the loop over it. max_comp is the number of
    // entries the caller's table has.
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
        ArrBlock<float>& run = block.runs[static_cast<size_t>(c)];
        const int64_t count = items * block.veclen[static_cast<size_t>(c)];
        // A component of length 0 gets an empty owner, and the read that follows asks for 0 bytes.
        if (!alloc_values(run, count)) return err.set(Fault::Alloc, part);
        if (!read_exact(fp, run.get(), 4 * count, part, err)) return false;
        from_le32(run.get(), count);
    }
    return true;
}

bool read_section7(FILE* fp, int n, int64_t items, Block& block, const char* part, Error& err) {
    std::vector<char> text(2048);
    if (!read_exact(fp, text.data(), 2048, part, err)) return false;
    int32_t ncomp = 0;
    // The file has n entries here however many components there are; the first ncomp of them
    // count.
    std::vector<int32_t> veclen(static_cast<size_t>(n));
    if (!read_i32(fp, &ncomp, 1, part, err) || !read_i32(fp, veclen.data(), n, part, err))
        return false;
    if (!check_components(ncomp, veclen.data(), n, n, part, err)) return false;
    block.ncomp = ncomp;
    block.veclen.assign(veclen.begin(), veclen.begin() + ncomp);
    block.labels = text_of(text.data(), 1024);
    block.units = text_of(text.data() + 1024, 1024);
    // Passes over 4 * n bytes each of minima and maxima, reads the values, then passes over the
    // flags. The last skip matters too, since the next section starts right behind them.
    return skip_bytes(fp, 8 * int64_t(n), part, err) && read_runs(fp, items, block, part, err) &&
           skip_bytes(fp, 4 * int64_t(n), part, err);
}

bool read_section5(FILE* fp, const BinaryHeader& h, int kind, int n, int64_t items, Block& block,
                   const char* part, Error& err) {
    // Labels, units and lengths were already read with the header. The limit of 20 is the size of
    // its tables, and unlike in form 7 no flags follow the values.
    if (!check_components(h.ncomp[kind], h.veclen[kind], n, 20, part, err)) return false;
    block.ncomp = h.ncomp[kind];
    block.veclen.assign(h.veclen[kind], h.veclen[kind] + block.ncomp);
    block.labels = h.labels[kind];
    block.units = h.units[kind];
    return skip_bytes(fp, 8 * int64_t(n), part, err) && read_runs(fp, items, block, part, err);
}

// A block of little-endian int32 values, read a piece at a time through a small buffer.
class Int32Reader {
  public:
    Int32Reader(FILE* fp, int64_t count, const char* part)
        : fp_(fp), left_(count), part_(part) {}

    // The next n values (n at most kCapacity); null when the block ends first or the read fails.
    const int32_t* take(int64_t n, Error& err) {
        // The pointer returned goes into the buffer and is good until the next take(), which may
        // shift or refill it.
        if (len_ - pos_ < static_cast<size_t>(n) && !fill(n, err)) return nullptr;
        const int32_t* p = buf_.data() + pos_;
        pos_ += static_cast<size_t>(n);
        return p;
    }
    // Passes over the next n values.
    bool skip(int64_t n, Error& err) {
        // Uses up what the buffer holds, then seeks. Skipping 10 with 4 held and 20 left empties
        // the buffer, lowers left_ to 14 and seeks over 6 values, or 24 bytes.
        const int64_t held = static_cast<int64_t>(len_ - pos_);
        if (n <= held) {
            pos_ += static_cast<size_t>(n);
            return true;
        }
        pos_ = len_;
        n -= held;
        if (n > left_) return err.set(Fault::Truncated, part_);
        left_ -= n;
        return skip_bytes(fp_, 4 * n, part_, err);
    }

    static constexpr size_t kCapacity = size_t(1) << 16;

  private:
    bool fill(int64_t n, Error& err) {
        const size_t held = len_ - pos_;
        // Fails before reading when the block cannot supply n values, so a request never runs on
        // into the next section.
        if (static_cast<int64_t>(held) + left_ < n) return err.set(Fault::Truncated, part_);
        if (buf_.empty()) buf_.resize(kCapacity);
        // The values not yet taken move to the front, so that a request reaching over the end of a
        // piece still gets them in one run.
        std::memmove(buf_.data(), buf_.data() + pos_, held * sizeof(int32_t));
        pos_ = 0;
        len_ = held;
        // Reads ahead as far as the buffer allows but never past the block, so the stream stands
        // at the next section once the block is used up.
        const size_t more = static_cast<size_t>(std::min<int64_t>(left_, kCapacity - held));
        if (!read_exact(fp_, buf_.data() + len_, 4 * int64_t(more), part_, err)) return false;
        from_le32(buf_.data() + len_, static_cast<int64_t>(more));
        len_ += more;
        left_ -= static_cast<int64_t>(more);
        return true;
    }

    FILE* fp_;
    std::vector<int32_t> buf_;
    size_t pos_ = 0, len_ = 0;
    int64_t left_;  // values of the block not yet in the buffer
    const char* part_;
};

// The type index of a binary cell record and its number of node references, checked: a known
// type code, at least the type's nodes, and no more references in all than the node list holds.
bool check_record(const int32_t* r, int64_t i, int64_t& refs, int64_t list, int& type,
                  Error& err) {
    // A record holds the cell id, the material, the number of node references and the type code,
    // in that order.
    type = fld::ucd_cell_index_of_code(r[3]);
    if (type < 0) return err.set(Fault::CellRecord, "cells", i, r[3]);
    if (r[2] < fld::ucd_cell(type).nnodes) return err.set(Fault::MissingNodeRef, "cells", r[0]);
    // Each count is at least the type's node number by now, so refs only grows, and stopping at
    // list keeps it from running away.
    refs += r[2];
    if (refs > list) return err.set(Fault::NodeListLength, "node list", refs, list);
    return true;
}

// The cell records and the node list straight into the groups' connectivity. The records are
// read a piece at a time into the groups; then each cell's first node numbers, as many as its
// type has, become positions in its group's list, and the rest of its numbers are passed over.
bool read_binary_cells(FILE* fp, const BinaryHeader& h, GroupedCells& out, Error& err) {
    // The whole block of records comes before the node list, so types, ids and counts are settled
    // first and the connectivity is filled afterwards.
    GroupSorter sorter(h.cells, out.groups);
    // Node references per cell, kept only once a cell has more than its type's nodes.
    std::vector<int32_t> refs_of;
    bool keep_refs = false;
    bool keep_ids = false;  // the cell ids are not first_id, first_id + 1, ...
    int64_t refs = 0;
    Int32Reader records(fp, 4 * h.cells, "cells");
    for (int64_t i = 0; i < h.cells; ++i) {
        const int32_t* r = records.take(4, err);
        if (!r) return false;
        int type = 0;
        if (!check_record(r, i, refs, h.list, type, err)) return false;
        sorter.add(type, r[1]);
        if (i == 0) {
            out.first_id = r[0];
        } else if (!keep_ids && r[0] != out.first_id + i) {
            // The first id out of sequence makes the earlier ones be written out. For 1, 2, 9 the
            // third cell adds 1 and 2 here, and its own 9 is added below.
            keep_ids = true;
            out.ids.reserve(static_cast<size_t>(h.cells));
            for (int64_t k = 0; k < i; ++k) out.ids.push_back(out.first_id + k);
        }
        if (keep_ids) out.ids.push_back(r[0]);
        // Likewise the counts are kept from the first cell with extra references on; each cell
        // before it had exactly its type's nodes, which the group tells.
        if (r[2] != fld::ucd_cell(type).nnodes && !keep_refs) {
            keep_refs = true;
            refs_of.reserve(static_cast<size_t>(h.cells));
            for (int64_t k = 0; k < i; ++k)
                refs_of.push_back(
                    fld::ucd_cell(out.groups[static_cast<size_t>(sorter.group_of(k))].type).nnodes);
        }
        if (keep_refs) refs_of.push_back(r[2]);
    }
    // The counts must use up the node list exactly; otherwise the coordinates behind it would be
    // read from the wrong place.
    if (refs != h.list) return err.set(Fault::NodeListLength, "node list", refs, h.list);

    if (!alloc_connect(out.groups, "cell records", err)) return false;
    // The place in each group's array where its next cell goes; it moves on by one cell's nodes at
    // a time.
    std::vector<int64_t*> dst(out.groups.size());
    for (size_t g = 0; g < out.groups.size(); ++g) dst[g] = out.groups[g].connect.get();
    Int32Reader list(fp, h.list, "node list");
    for (int64_t i = 0; i < h.cells; ++i) {
        const int32_t g = sorter.group_of(i);
        const fld::CellKind& kind = fld::ucd_cell(out.groups[static_cast<size_t>(g)].type);
        const int nn = kind.nnodes;
        const int32_t* numbers = list.take(nn, err);
        if (!numbers) return false;
        int64_t* to = dst[static_cast<size_t>(g)];
        for (int k = 0; k < nn; ++k) {
            const int32_t number = numbers[k];
            // Node numbers count from 1, so with 8 nodes 1 to 8 are taken and become positions 0
            // to 7.
            if (number < 1 || number > h.nodes)
                return err.set(Fault::UndefinedNode, "cells", number, out.id_of(i));
            to[k] = number - 1;
        }
        fld::from_ucd_order(kind, to);
        dst[static_cast<size_t>(g)] = to + nn;
        // Passes over the references beyond the type's nodes, so that the next take() starts at
        // the next cell.
        if (keep_refs && !list.skip(refs_of[static_cast<size_t>(i)] - nn, err))
            return false;
    }
    sorter.fill_positions();
    return true;
}

}  // namespace

// The cells come before the coordinates in the binary form, so node numbers are checked against
// the header's count and not against points already read.
bool parse_binary(FILE* fp, Parsed& out, Error& err) {
    BinaryHeader h;
    if (!read_header(fp, h, err)) return false;
    out.num_nodes = h.nodes;
    out.num_cells = h.cells;
    out.num_node_data = h.nnd;
    out.num_cell_data = h.ncd;
    out.num_model_data = h.nmd;

    if (!read_binary_cells(fp, h, out.cells, err)) return false;
    out.several_materials = several_materials(out.cells.groups);

    // x, y and z each as one block; interleaved per node a piece at a time.
    if (!alloc_values(out.xyz, 3 * h.nodes)) return err.set(Fault::Alloc, "coordinates");
    // With no nodes the piece is empty and the loops below do not run, so its size of 0 cannot
    // stall them.
    std::vector<float> piece(static_cast<size_t>(std::min<int64_t>(h.nodes, 65536)));
    for (int axis = 0; axis < 3; ++axis) {
        for (int64_t done = 0; done < h.nodes;) {
            const int64_t n = std::min<int64_t>(h.nodes - done, static_cast<int64_t>(piece.size()));
            if (!read_exact(fp, piece.data(), 4 * n, "coordinates", err)) return false;
            from_le32(piece.data(), n);
            // Start of this piece for the axis, with three floats to a node: y of node 2 goes to
            // index 3 * 2 + 1 = 7.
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
        // Read for its checks and dropped at the end of the block, as in the text form.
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

// Reads the header and the cell records and stops there; the node list, coordinates and values are
// left unread, so their contents are not checked.
bool summarize_binary(FILE* fp, BinarySummary& out, Error& err) {
    BinaryHeader h;
    if (!read_header(fp, h, err)) return false;
    out.num_node_data = h.nnd;
    out.num_cell_data = h.ncd;
    out.any_cells = h.cells > 0;
    out.any_solid = false;
    int64_t refs = 0;
    Int32Reader records(fp, 4 * h.cells, "cells");
    for (int64_t i = 0; i < h.cells; ++i) {
        const int32_t* r = records.take(4, err);
        int type = 0;
        // A null record ends the test before check_record could use it. The loop goes on after the
        // first solid cell, so a bad record further on still fails the call.
        if (!r || !check_record(r, i, refs, h.list, type, err)) return false;
        out.any_solid = out.any_solid || fld::ucd_cell(type).ndim == 3;
    }
    return true;
}

}  // namespace ucd
