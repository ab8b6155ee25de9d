// The one parser of UCD files, shared by every reader of them: node lines, cell lines and data
// blocks of the text form, the two binary single-file forms, and the table that turns node ids
// into node positions. It reports nothing itself: a failure is an Error that the caller's front
// end turns into its own message under its own routine name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/arr.h"
#include "src/ucd/ucd_text.h"

namespace ucd {

// ---- cell types ----

struct CellType {
    const char* name;      // as the file writes it
    int nnodes;
    int order;
    int ndim;              // 0 points, 1 lines, 2 surfaces, 3 volumes
    const char* set_type;  // the platform's cell-set type
};

// Index: 0 pt, 1 line, 2 tri, 3 quad, 4 tet, 5 pyr, 6 prism, 7 hex, 8 line2, 9 tri2, 10 quad2,
// 11 tet2, 12 pyr2, 13 prism2, 14 hex2.
inline constexpr int kNumCellTypes = 15;
extern const CellType kCellTypes[kNumCellTypes];
inline constexpr int kPrism2 = 13;

enum class NameMatch {
    Exact,   // the token is the whole name
    Prefix,  // the first name that begins with the token
};

// The type index of a cell-type token, or -1.
int find_cell_type(std::string_view token, NameMatch how);

// The file's prism2 order puts its 13th node on edge 1-4 and its 14th on edge 0-3; every other
// part of the program numbers them the other way round. Swaps the two in place.
void swap_prism2_midnodes(int32_t* conn);

// ---- errors ----

enum class Fault {
    None,
    Io,              // the stream failed
    TooLong,         // a line beyond LineReader::kMaxLine
    Header,          // no header line, or not the numbers it must hold
    BadCount,        // a negative or out-of-range count (value)
    TooLarge,        // counts that the file's length cannot hold (value: bytes needed, value2:
                     // bytes there)
    NodeLine,        // node line missing or not an id and three reals (value: node index)
    DuplicateNode,   // value: the id
    CellLine,        // cell line missing or its id or material not an integer (value: cell
                     // index)
    CellType,        // token: the type name; value: cell id
    MissingNodeRef,  // fewer node ids than the type has (value: cell id)
    UndefinedNode,   // value: the node id (binary: the node number), value2: the cell id
    CompLine,        // component line missing or unreadable
    CompCount,       // more components than values (value: components, value2: values)
    VeclenSum,       // vector lengths that do not add up to the value count
    LabelLine,       // a label line is missing
    NoComma,         // a label line without its comma
    LabelsLong,      // the joined labels beyond the limit
    UnitsLong,       // the joined units beyond the limit
    ValueLine,       // a value line missing or short (value: item index)
    Truncated,       // a binary block cut short by the file's end
    CellRecord,      // a binary cell record with a type or node count that cannot be (value:
                     // cell index, value2: the code or count)
    NodeListLength,  // the binary node list does not match the cells' node counts
    Alloc,           // memory refused
};

struct Error {
    Fault fault = Fault::None;
    const char* what = "";  // the part of the file: "nodes", "cells", "node data", ...
    int64_t line = 0;       // text: the line's number counted from the reader's start
    int64_t value = 0;
    int64_t value2 = 0;
    bool at_end = false;  // the file ended where the part was due
    std::string token;

    bool set(Fault f, const char* part, int64_t v = 0, int64_t v2 = 0) {
        fault = f;
        what = part;
        value = v;
        value2 = v2;
        return false;
    }
};

// ---- platform arrays owned until handed over ----

template <typename T>
class Arr {
  public:
    Arr() = default;
    Arr(const Arr&) = delete;
    Arr& operator=(const Arr&) = delete;
    Arr(Arr&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    Arr& operator=(Arr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~Arr() { reset(); }

    // count elements of the data type; false when refused.
    bool alloc(int dtype, int64_t count) {
        reset();
        p_ = static_cast<T*>(ARRalloc_f(nullptr, dtype, count, nullptr, __FILE__, __LINE__));
        n_ = p_ ? count : 0;
        return p_ != nullptr;
    }
    void reset() {
        if (p_) ARRfree_f(p_);
        p_ = nullptr;
        n_ = 0;
    }
    // Gives the block away (to a set call in mode 1).
    T* release() {
        n_ = 0;
        return std::exchange(p_, nullptr);
    }
    T* get() const { return p_; }
    int64_t size() const { return n_; }
    T& operator[](int64_t i) const { return p_[i]; }

  private:
    T* p_ = nullptr;
    int64_t n_ = 0;
};

// ---- node ids ----

// Node ids of one geometry mapped to their positions in node order. Ids that lie close together
// (the usual 1 .. n) go through a direct table; others through a sorted table.
class NodeIndex {
  public:
    // false with err set when an id appears twice.
    bool build(const std::vector<int64_t>& ids, Error& err);
    // The position of the id, or -1 when no node has it.
    int32_t find(int64_t id) const {
        if (!dense_.empty()) {
            if (id < base_ || id > top_) return -1;
            return dense_[static_cast<size_t>(id - base_)];
        }
        return find_sorted(id);
    }

  private:
    int32_t find_sorted(int64_t id) const;
    int64_t base_ = 0;
    int64_t top_ = -1;
    std::vector<int32_t> dense_;
    std::vector<std::pair<int64_t, int32_t>> sorted_;
};

// ---- text sections ----

// Reads n node lines (id, x, y, z; anything after is ignored) into ids and xyz (3 n floats).
bool read_nodes(LineReader& in, int64_t n, std::vector<int64_t>& ids, float* xyz, Error& err);

// The cells of a geometry in file order.
struct Cells {
    std::vector<int64_t> id;
    std::vector<int32_t> material;
    std::vector<uint8_t> type;
    // Per cell the node positions its type has, cell after cell; node ids beyond the type's
    // count are ignored.
    std::vector<int32_t> conn;
    void clear() {
        id.clear();
        material.clear();
        type.clear();
        conn.clear();
    }
};

// Reads n cell lines: cell id, material, type name, node ids.
bool read_cells(LineReader& in, int64_t n, const NodeIndex& index, NameMatch how, Cells& cells,
                Error& err);

// One data block: components, their labels and units joined by ".", and per component its
// values, items x veclen floats item by item.
struct Block {
    int ncomp = 0;
    std::vector<int> veclen;
    std::string labels;
    std::string units;
    std::vector<Arr<float>> runs;
};

// Reads a text data block of items value lines with v values each. label_max: the longest
// joined labels (and units) text accepted.
bool read_block(LineReader& in, int64_t items, int v, size_t label_max, const char* part,
                Block& block, Error& err);

// The field of a "."-joined text with the given index (from 0); false when there are fewer or
// the field is empty, so that the caller gives that component its default.
bool joined_field(const std::string& text, int index, std::string& out);

// Checks counts against the bytes left before anything is allocated: false with err set when
// `needed` (a sum of minimal sizes) exceeds what the file holds.
bool fits(int64_t needed, int64_t available, const char* part, Error& err);
// Saturating arithmetic for such sums.
int64_t sat_mul(int64_t a, int64_t b);
int64_t sat_add(int64_t a, int64_t b);

// ---- single-step files ----

// The cells of one material and one cell type.
struct Group {
    int type = 0;  // index into kCellTypes
    int32_t material = 0;
    int64_t ncells = 0;
    Arr<int64_t> connect;        // node positions, ncells x the type's node count
    std::vector<int32_t> cells;  // positions of the cells in the file; empty when there is one
                                 // group, whose cells are then all cells in file order
};

// The cells of a single-step file in groups, in the order in which each pair of material and
// type first occurs.
struct GroupedCells {
    std::vector<Group> groups;
    // Cell ids in file order; empty while they run first_id, first_id + 1, ... (the usual
    // numbering costs nothing to keep).
    std::vector<int64_t> ids;
    int64_t first_id = 0;
    int64_t id_of(int64_t pos) const {
        return ids.empty() ? static_cast<int64_t>(static_cast<uint64_t>(first_id) +
                                                  static_cast<uint64_t>(pos))
                           : ids[static_cast<size_t>(pos)];
    }
};

// Everything of one single-step file.
struct Parsed {
    int64_t num_nodes = 0;
    int64_t num_cells = 0;
    int num_node_data = 0;
    int num_cell_data = 0;
    int num_model_data = 0;
    Arr<float> xyz;  // x, y, z per node
    GroupedCells cells;
    Block node;
    Block cell;
    bool several_materials = false;
};

struct TextRules {
    NameMatch names = NameMatch::Exact;
    size_t label_max = 1023;
};

// A text file from its header on (the stream at its start).
bool parse_ascii(FILE* fp, const TextRules& rules, Parsed& out, Error& err);
// A binary file of either form (first byte 5 or 7; the stream at its start).
bool parse_binary(FILE* fp, Parsed& out, Error& err);

// What a binary file's classification needs, without reading its node list, coordinates or
// data: the value counts and the kinds of cells. The counts are checked against the file's length
// as a full parse checks them.
struct BinarySummary {
    int num_node_data = 0;
    int num_cell_data = 0;
    bool any_cells = false;
    bool any_solid = false;
};
bool summarize_binary(FILE* fp, BinarySummary& out, Error& err);

}  // namespace ucd
