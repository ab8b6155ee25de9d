// The one parser of UCD files, shared by every reader of them: node lines, cell lines and data
// blocks of the text form, the two binary single-file forms, and the table that turns node ids
// into node positions. It reports nothing itself: a failure is an Error that the caller's front
// end turns into its own message under its own routine name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/fld/cell_catalogue.h"
#include "src/ucd/ucd_text.h"

namespace ucd {

// ---- cell types ----

// A cell type is the index of a UCD kind of the cell catalogue (fld::ucd_cell); how a text
// file's type name is matched against their names:
enum class NameMatch {
    Exact,   // the token is the whole name
    Prefix,  // the first name that begins with the token
};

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
    NotFinite,       // a coordinate or value that is no finite number (value: item index)
    Truncated,       // a binary block cut short by the file's end
    CellRecord,      // a binary cell record with a type or node count that cannot be (value:
                     // cell index, value2: the code or count)
    NodeListLength,  // the binary node list does not match the cells' node counts
    Alloc,           // memory refused
    // Binary step files:
    NoLayout,        // no framing, marker width and byte order fits the file's start
    Keyword,         // the keyword is neither "ZIV UCD" nor "ZIVUC64"
    Marker,          // a record's length markers (value: 1 to 6, the kind of record and which
                     // marker; value2: the length the record must have)
    StepNumber,      // value: the step number the file holds, value2: the one expected
    WriteType,       // the nodes' write type is neither 1 nor 2 (value)
    DataType,        // a data part's data type is not 1 to 4 (value)
    Veclen,          // a component's vector length cannot be (value: component, value2: length)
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

// ---- node ids ----

// Node ids of one geometry mapped to their positions in node order. Ids that lie close together
// (the usual 1 .. n) go through a direct table; others through a sorted table.
class NodeIndex {
  public:
    // false with err set when an id appears twice, unless first_wins: then an id stands for the
    // first position that has it (cell ids, which need not be distinct).
    bool build(const std::vector<int64_t>& ids, Error& err, bool first_wins = false);
    bool empty() const { return dense_.empty() && sorted_.empty(); }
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
    std::vector<ArrBlock<float>> runs;
    // Per component whether it has a null value, and which; empty when no component has one.
    std::vector<char> null_flag;
    std::vector<float> null_value;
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
    int type = 0;  // its index among the UCD kinds (fld::ucd_cell)
    int32_t material = 0;
    int64_t ncells = 0;
    ArrBlock<int64_t> connect;   // node positions, ncells x the type's node count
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
    ArrBlock<float> xyz;  // x, y, z per node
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

// ---- binary step files ----

// One binary step file of a step list, open for reading: how its records are framed and its
// numbers stored, as found from its first bytes. In a framed file every record is a length
// marker, the payload and the same marker again.
struct StepFile {
    FILE* fp = nullptr;
    int framing = 0;  // 0 plain, 1 framed, 2 plain in the other byte order, 3 framed so
    bool marker8 = false;  // markers of 8 bytes, else 4
    bool count64 = false;  // counts and ids of 8 bytes ("ZIVUC64"), else 4 ("ZIV UCD")
    int64_t size = -1;     // bytes of the file; -1 when it is not a regular file
    bool framed() const { return framing == 1 || framing == 3; }
    bool swapped() const { return framing >= 2; }
    int width() const { return count64 ? 8 : 4; }
};

// Finds the layout, then reads the keyword and the version (the stream at the file's start).
bool open_step_file(FILE* fp, StepFile& f, Error& err);
// The step header: the title (the text of its 70 characters up to the first NUL), the step
// number, which must be `expected`, and the step value, which nothing uses.
bool read_step_header(StepFile& f, int expected, std::string& title, Error& err);

// The geometry part of a step file.
struct StepGeometry {
    int64_t nnodes = 0;
    int64_t ncells = 0;
    ArrBlock<float> xyz;        // x, y, z per node
    NodeIndex node_ids;         // node ids to positions
    std::vector<int64_t> cell_ids;  // in file order
    Cells cells;                // empty unless asked for
};
// Reads the geometry part. With cells false the cells are passed over, but for their ids.
bool read_step_geometry(StepFile& f, StepGeometry& g, bool cells, Error& err);

// Reads a node data part (nodes true) or a cell data part of `items` entities into block: one
// run per component, entity after entity. Sparse parts match their entries to the entities by
// id through `ids`; entities without a value keep the largest float, which becomes the
// component's null value.
bool read_step_part(StepFile& f, int64_t items, const NodeIndex& ids, bool nodes, Block& block,
                    Error& err);

// What a type code of the first step needs, read without keeping any of it: the counts, the
// dimension of the cells (2, or 3 when a solid is among them) and the numbers of components of
// the two data parts.
struct StepSummary {
    int64_t nnodes = 0;
    int64_t ncells = 0;
    int dim = 2;
    int node_comps = 0;
    int cell_comps = 0;
};
// Passes over the geometry part (the counts and the dimension into s).
bool skip_step_geometry(StepFile& f, StepSummary& s, Error& err);
// Passes over the geometry and both data parts.
bool summarize_step(StepFile& f, StepSummary& s, Error& err);

// The largest float: the value of an entity a sparse part gives nothing.
inline constexpr float kSparseNull = 3.40282347e38f;

}  // namespace ucd
