/*
 * Turns the text of a multi-step UCD file into field objects and reshapes fields already filled. A
 * geometry reader checks the counts, parses nodes and cells and sorts the cells into groups; the
 * data reader then uses those groups to spread cell values over the cell sets, so geometry has to
 * come before data. Separate functions find the file offset of each step, repeat first-step arrays
 * over the other steps, set time values, extract one step or empty a field. Failures go through a
 * StepLog, whose -2 is passed up by the callers.
 */
#include "src/ucd/ucd_steps.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "src/ucd/ucd_parse.h"

using ucd::Fault;

namespace ucd {

// Keeps the text of the first failure only, so when a general message follows a detailed one, the
// detailed one stays in first_. Unless keep_ is set, each text is also reported at once. The fixed
// -2 lets a caller log and leave in one return statement.
int StepLog::fail(const char* text) {
    if (!failed_) first_ = text;
    failed_ = true;
    if (!keep_) ERRerror(routine_, 0, ERR_ERROR, text);
    return -2;
}

// Reports a text without marking the log as failed or touching first_. With keep_ set the text is
// dropped altogether, so nothing that must reach the caller belongs here.
void StepLog::note(const char* text) {
    if (!keep_) ERRerror(routine_, 0, ERR_ERROR, text);
}

// Formats into a fixed buffer and goes on through fail(). vsnprintf cuts a text longer than 1023
// characters and still ends it with a null, so a long token from the file can't overrun the
// buffer.
int StepLog::failf(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return fail(text);
}

}  // namespace ucd

namespace {

// Joined labels and units of a step's data block.
constexpr size_t kLabelMax = 4094;

// int64_t is plain long on some platforms, while %lld needs a long long. Varargs don't convert, so
// 64-bit values in this file go through this cast before they reach failf.
long long steps_ll(int64_t v) {
    return static_cast<long long>(v);
}

// The messages of the parser's failures inside a geometry part.
int fail_geometry(const ucd::Error& e, ucd::StepLog& log) {
    // The meaning of value and value2 depends on the fault, so a new case has to follow what the
    // parser stores for it. Each branch returns the -2 of the log, which callers hand on
    // unchanged.
    switch (e.fault) {
    case Fault::TooLarge:
        return log.failf("The counts of a geometry need at least %lld bytes, the file holds %lld.",
                         steps_ll(e.value), steps_ll(e.value2));
    case Fault::NodeLine:
        return log.fail("Can't read node coordinate.");
    case Fault::NotFinite:
        // The parser counts nodes from 0 here and the message counts from 1: value 0 is reported
        // as node 1.
        return log.failf("Node %lld has a coordinate that is not a finite number.",
                         steps_ll(e.value + 1));
    case Fault::DuplicateNode:
        return log.failf("Node id %lld is defined twice.", steps_ll(e.value));
    case Fault::CellType:
        return log.failf("Can't support cell_type[%s].", e.token.c_str());
    case Fault::MissingNodeRef:
        return log.fail("Can't read cell connectivity");
    case Fault::UndefinedNode:
        // The two values are swapped against the order of the text: value2 holds the cell and
        // value the node it refers to.
        return log.failf("Cell %lld names node %lld, which is not defined.", steps_ll(e.value2),
                         steps_ll(e.value));
    case Fault::Alloc:
        return log.fail("Can't alloc memory.(coord)");
    default:
        return log.fail("Can't read cell connectivity.");
    }
}

// The messages of the parser's failures inside a data block.
int fail_block(const ucd::Error& e, ucd::StepLog& log) {
    switch (e.fault) {
    case Fault::TooLarge:
        return log.failf(
            "The counts of a data block need at least %lld bytes, the file holds %lld.",
            steps_ll(e.value), steps_ll(e.value2));
    case Fault::CompLine:
        // One fault covers two places in the component line: value2 is nonzero when the list of
        // component sizes is at fault, and zero when the leading number of components is.
        return log.fail(e.value2 ? "Can't read step comp_list." : "Can't read step component number");
    case Fault::CompCount:
        return log.fail("Number of components is greater than number of data.");
    case Fault::VeclenSum:
        return log.fail("Sum of veclen is not coincident with number ob data.");
    case Fault::LabelLine:
        return log.fail("Can't read comp_label and unit_label");
    case Fault::NoComma:
    case Fault::LabelsLong:
        return log.fail("Can't read comp_label.");
    case Fault::UnitsLong:
        return log.fail("Can't read comp_label");
    case Fault::Alloc:
        return log.fail("Can't alloc memory.(node_data)");
    case Fault::NotFinite:
        return log.failf("Item %lld of the %s has a value that is not a finite number.",
                         steps_ll(e.value + 1), e.what);
    default:
        return log.fail("Can't read step data value");
    }
}

// Accepts a line only when it starts with two integers that are zero or more. The outputs are
// written after the checks, so on failure they keep their old values: "8 1" gives a = 8 and b = 1,
// while "8" or "8 -1" leaves both alone.
bool two_counts(const ucd::Line& line, int64_t& a, int64_t& b) {
    int64_t v[2];
    if (ucd::count_leading_ints(line, v, 2) != 2 || v[0] < 0 || v[1] < 0) return false;
    a = v[0];
    b = v[1];
    return true;
}

// Picks field c out of the joined labels or units. Without such a field, a format gives a numbered
// name, so c = 2 with "node_data_%d" becomes "node_data_2", and a null format gives a single
// blank, which is what the units use.
std::string steps_comp_text(const std::string& joined, int c, const char* fallback_format) {
    std::string out;
    if (ucd::joined_field(joined, c, out)) return out;
    if (!fallback_format) return " ";
    char buf[32];
    std::snprintf(buf, sizeof buf, fallback_format, c);
    return buf;
}

// A failed query counts as no components, so callers can't tell an unreadable object from one
// without data.
int node_ncomp(OMobj_id obj) {
    int n = 0;
    return FLDget_node_data_ncomp(obj, &n) == 1 ? n : 0;
}

// The same for a cell set or for the cell data object of one of its steps; failure again reads as
// 0.
int cell_ncomp(OMobj_id set) {
    int n = 0;
    return FLDget_cell_data_ncomp(set, &n) == 1 ? n : 0;
}

// Skips n lines; false when the file ends first.
bool skip_lines(ucd::LineReader& in, int64_t n) {
    ucd::Line line;
    // A count of zero or less reads nothing and succeeds, so callers must rule out negative counts
    // first.
    for (int64_t i = 0; i < n; ++i)
        if (!in.next(line)) return false;
    return true;
}

// A component's null value, when its block gives one; the flag goes off otherwise, so that a
// value of another step does not stay.
bool set_null(const ucd::Block& block, int c, OMobj_id target, bool node) {
    // An empty flag list means that the block brings no null values at all, and the target is then
    // left as it is.
    if (block.null_flag.empty()) return true;
    const bool on = block.null_flag[static_cast<size_t>(c)] != 0;
    if (!on) return (node ? FLDset_node_null_flag : FLDset_cell_null_flag)(target, c, 0) == 1;
    // The setters take an untyped value plus its type. The float fills the first four bytes and
    // DTYPE_FLOAT tells the setter how to read them; the rest stays zero.
    char value[8] = {};
    std::memcpy(value, &block.null_value[static_cast<size_t>(c)], sizeof(float));
    if (node)
        return FLDset_node_null_data(target, c, value, DTYPE_FLOAT) == 1 &&
               FLDset_node_null_flag(target, c, 1) == 1;
    return FLDset_cell_null_data(target, c, value, DTYPE_FLOAT) == 1 &&
           FLDset_cell_null_flag(target, c, 1) == 1;
}

}  // namespace

// Accepts a null pointer and returns 1 either way, so it can be called before any groups exist.
int KTucd_free_cells(ucd::CellGroups* groups) {
    if (groups) groups->clear();
    return 1;
}

// Expects the line "stepN" with exactly the number n; "step3 0.25" with n = 3 gives the title
// "0.25", and "step3" alone gives an empty one. A mismatch returns 0 without logging and leaves
// title unchanged, but the line has been consumed by then.
int KTucd_read_step_line(ucd::LineReader& in, int n, std::string& title) {
    ucd::Line line;
    if (!in.next(line)) return 0;
    const char* p = line.begin;
    std::string_view word;
    if (!ucd::next_token(p, line.end, word)) return 0;
    char expect[32];
    std::snprintf(expect, sizeof expect, "step%d", n);
    if (word != expect) return 0;
    title.clear();
    if (ucd::next_token(p, line.end, word)) title.assign(word);
    return 1;
}

// Moves the reader past the geometry and hands back its counts, which a later data block needs to
// know how many value lines it has. One line per node and one per cell are skipped. The sum is
// made with sat_add because a total wrapped to a negative number would make skip_lines succeed
// without reading.
int KTucd_skip_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells,
                        ucd::StepLog& log) {
    ucd::Line line;
    if (!in.next(line) || !two_counts(line, nnodes, ncells) ||
        !skip_lines(in, ucd::sat_add(nnodes, ncells)))
        return log.fail("Can't get num_nodes or num_cells of the first step.");
    return 1;
}

// ---- the pieces of a step's field ----

int KTucd_step_nodes(OMobj_id field, int64_t nnodes, int step, ucd::StepLog& log) {
    // In the step functions, step 0 means a plain field, 1 the first step of a time-dependent
    // field, and 2 or more a later step. Later steps share the node count set by the first, so
    // here it is only compared and not set again.
    if (step >= 2) {
        int64_t first = 0;
        if (FLDget_nnodes_n(field, &first) != 1) return log.fail("Can't get first_num_nodes.");
        if (first != nnodes)
            return log.fail(
                "Can't read this data under Store All Steps mode because numbers of nodes don't "
                "match between steps.");
        return 1;
    }
    if (FLDset_nnodes(field, nnodes) != 1 || FLDset_nspace(field, 3) != 1)
        return log.fail("Can't set coordinate.");
    return 1;
}

// Step n of a time-dependent field is stored at index n - 1, while step 0 writes to the field
// itself. The array holds three floats per node and leaves xyz through release(), with
// OM_SET_ARRAY_FREE, so the caller must not use xyz afterwards.
int KTucd_step_coordinates(OMobj_id field, ArrBlock<float>& xyz, int64_t nnodes, int step,
                           ucd::StepLog& log) {
    OMobj_id target = field;
    if (step >= 1 && FLDget_time_coordinates(field, step - 1, &target) != 1)
        return log.fail("Can't get coord_id of output time-dependent field.");
    FLDset_coord_units(target, "");
    if (FLDset_coord(target, xyz.release(), 3 * nnodes, OM_SET_ARRAY_FREE) != 1)
        return log.fail("Can't set coordinate.");
    return 1;
}

// The groups still describe the first step, and their sizes add up to its number of cells. Only
// this total is compared: groups of 5 and 3 cells accept a later step with 8.
int KTucd_step_cells_match(const ucd::CellGroups& groups, int64_t ncells, ucd::StepLog& log) {
    int64_t first = 0;
    for (const ucd::CellGroup& g : groups) first += static_cast<int64_t>(g.cell_no.size());
    if (first != ncells)
        return log.fail(
            "Can't read this data under Store All Steps mode because numbers of cells don't "
            "match between steps.");
    return 1;
}

// Builds one cell set for each pair of material and cell type, then fills its connectivity,
// material property and cell numbers. The groups stay with the caller, since the cell data of this
// and later steps is spread by them. cells is emptied on the way.
int KTucd_step_cell_sets(OMobj_id field, ucd::Cells& cells, ucd::CellGroups& groups, int step,
                         int nsteps, ucd::StepLog& log) {
    KTucd_free_cells(&groups);
    // Groups by (material, type) in order of first appearance; each group's connect list grows
    // with its cells until it goes to its cell set.
    std::unordered_map<int64_t, size_t> group_of;
    // Runs parallel to groups: connect[g] holds the nodes of groups[g], so both must grow
    // together.
    std::vector<ArrList<int64_t>> connect;
    // Cells differ in their number of nodes, so the place in the flat node list is carried along:
    // cells with 8, 4 and 4 nodes start at 0, 8 and 12.
    size_t at = 0;
    for (size_t i = 0; i < cells.type.size(); ++i) {
        const int type = cells.type[i];
        const fld::CellKind& kind = fld::ucd_cell(type);
        const int nn = kind.nnodes;
        // Type goes into the upper 32 bits and material into the lower ones; type 2 with material
        // 3 gives 8589934595. Without the cast to uint32_t, a negative material would extend its
        // sign into the type bits and mix up the groups.
        const int64_t key = (int64_t(type) << 32) ^ uint32_t(cells.material[i]);
        // The size of groups is the index that a new group is about to get. For a known key,
        // try_emplace leaves the stored index alone and returns it.
        auto [it, added] = group_of.try_emplace(key, groups.size());
        if (added) {
            groups.emplace_back();
            groups.back().material = cells.material[i];
            groups.back().type = type;
            connect.emplace_back();
        }
        ucd::CellGroup& g = groups[it->second];
        // Two numbers are kept per cell: its position in the file, counted from 0, by which
        // KTucd_step_cell_data finds its values, and its id from the file, which goes into the
        // "numbers" array below.
        g.cell_no.push_back(static_cast<int32_t>(i));
        g.cell_number_list.push_back(cells.id[i]);
        int64_t* nodes = connect[it->second].extend(nn);
        if (!nodes) return log.fail("Can't alloc memory.(p->connect)");
        std::copy_n(cells.conn.begin() + static_cast<ptrdiff_t>(at), nn, nodes);
        // The nodes are first copied in file order and then rearranged in place to the node order
        // that the field library uses for this kind of cell.
        fld::from_ucd_order(kind, nodes);
        at += static_cast<size_t>(nn);
    }
    cells.clear();

    // Old cell sets and node components are dropped before the new sets are made. On a plain field
    // the node data therefore has to be set after this function, or this reset would remove it.
    OMreset_obj(OMfind_subobj(field, OMstr_to_name("cell_set"), 0));
    FLDset_node_data_ncomp(field, 0);
    if (FLDset_ncell_sets(field, static_cast<int>(groups.size())) != 1)
        return log.fail("Can't alloc memory.(struct cell)");
    for (size_t g = 0; g < groups.size(); ++g) {
        const ucd::CellGroup& grp = groups[g];
        const fld::CellKind& kind = fld::ucd_cell(grp.type);
        OMobj_id set = OMnull_obj;
        const int64_t n = static_cast<int64_t>(grp.cell_no.size());
        if (FLDget_cell_set(field, static_cast<int>(g), &set) != 1 ||
            FLDset_cell_set(set, kind.name) != 1 || FLDset_ncells(set, n) != 1)
            return log.fail("Can't alloc memory.(struct cell)");
        // The list becomes a plain block and is handed to the field with n * nnodes entries;
        // connect[g] is of no use after this.
        ArrBlock<int64_t> list = connect[g].take();
        if (FLDset_node_connect(set, list.release(), n * kind.nnodes, OM_SET_ARRAY_FREE) != 1)
            return log.fail("Can't alloc memory.(p->connect)");
        if (FLDset_cell_nprops(set, 1) != 1) return log.fail("Can't set nprops");
        ArrBlock<float> props;
        int64_t size = 0;
        // The property array is fetched for writing, and one property per set was requested just
        // before. It must hold at least one value, as the material goes into element 0.
        if (FLDget_cell_props(set, props.out(), &size, OM_GET_ARRAY_WR) != 1 || !props || size < 1)
            return log.fail("Can't get cell props");
        props[0] = static_cast<float>(grp.material);
        // Lets go of the writable array before the set is used further, instead of waiting for the
        // end of the loop body.
        props.reset();
        OMobj_id numbers = OMfind_subobj(set, OMstr_to_name("numbers"), 0);
        ArrBlock<int32_t> nums;
        int64_t count = 0;
        // The cell numbers are optional: a set without a "numbers" array, or with one that can't
        // be fetched, is still a valid result and raises no error.
        if (!OMis_null_obj(numbers) &&
            OMget_array_sz_n(numbers, DTYPE_INT, nums.out(), &count, OM_GET_ARRAY_WR) == 1 &&
            nums) {
            // The array is sized by the library, so the copy stops at the shorter of the two
            // lengths.
            for (int64_t k = 0; k < std::min(count, n); ++k)
                nums[k] = static_cast<int32_t>(grp.cell_number_list[static_cast<size_t>(k)]);
            nums.reset();
        }
        // Done once, in the first step, because the cell data of each step is later fetched from
        // the set by its time index. A plain field has no steps to set.
        if (step == 1 && FLDset_time_nsteps(set, nsteps) != 1)
            return log.fail("Can't set nsteps of cell_set of time-dependent field.");
    }
    return 1;
}

// Stores the node components of one step and takes the value arrays out of block as it goes. In
// later steps the number of components must equal that of the first step; their labels and vector
// lengths are not compared.
int KTucd_step_node_data(OMobj_id field, ucd::Block& block, int64_t nnodes, int step,
                         ucd::StepLog& log) {
    const char* differ =
        "Can't read this data under Store All Step mode because numbers of node components "
        "don't match between steps.";
    // A step without node data is fine unless the first step had some, as the steps of one field
    // must agree. Nothing is written in this case.
    if (block.ncomp == 0) {
        OMobj_id first = OMnull_obj;
        if (step >= 2 && FLDget_time_node_data(field, 0, &first) == 1 && node_ncomp(first) != 0)
            return log.fail(differ);
        return 1;
    }
    OMobj_id target = field;
    if (step >= 1 && FLDget_time_node_data(field, step - 1, &target) != 1)
        return log.fail("Can't get time_node_data id.");
    if (step >= 2) {
        OMobj_id first = OMnull_obj;
        if (FLDget_time_node_data(field, 0, &first) != 1)
            return log.fail("Can't get time_node_data id.");
        if (node_ncomp(first) != block.ncomp) return log.fail(differ);
    }
    if (FLDset_node_data_ncomp(target, block.ncomp) != 1)
        return log.fail("Can't alloc memory.(comp_list)");
    for (int c = 0; c < block.ncomp; ++c) {
        // Each node has vl values of this component in a row, so 5 nodes with vl = 3 make an array
        // of 15 floats.
        const int vl = block.veclen[static_cast<size_t>(c)];
        std::string label = steps_comp_text(block.labels, c, "node_data_%d");
        std::string units = steps_comp_text(block.units, c, nullptr);
        // No nodes: no values to set (an array of none would be a header the leak checker
        // takes for a leak).
        if (FLDset_node_data_comp(target, c, vl, label.c_str(), units.c_str()) != 1 ||
            (nnodes * vl > 0 &&
             FLDset_node_data(target, c, block.runs[static_cast<size_t>(c)].release(),
                              DTYPE_FLOAT, nnodes * vl, OM_SET_ARRAY_FREE) != 1) ||
            !set_null(block, c, target, true))
            return log.fail("Can't read node data.");
    }
    return 1;
}

// The block holds values in file order for the whole mesh, while the field wants them per cell
// set. Each component is therefore copied cell by cell through cell_no, and block keeps its
// arrays, unlike in the node version.
int KTucd_step_cell_data(OMobj_id field, ucd::Block& block, int64_t ncells,
                         const ucd::CellGroups& groups, int step, ucd::StepLog& log) {
    const char* differ =
        "Can't read this data under Store All Step mode because numbers of cell components "
        "don't match between steps.";
    if (block.ncomp == 0) {
        OMobj_id set = OMnull_obj, first = OMnull_obj;
        // The first set can speak for all of them, because the loop below gives the same number of
        // components to each set.
        if (step >= 2 && !groups.empty() && FLDget_cell_set(field, 0, &set) == 1 &&
            FLDget_time_cell_data(set, 0, &first) == 1 && cell_ncomp(first) != 0)
            return log.fail(differ);
        return 1;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, static_cast<int>(g), &set) != 1)
            return log.fail("Can't get cell_set.");
        OMobj_id target = set;
        if (step >= 1 && FLDget_time_cell_data(set, step - 1, &target) != 1)
            return log.fail("Can't get time_cell_data id.");
        if (step >= 2) {
            OMobj_id first = OMnull_obj;
            if (FLDget_time_cell_data(set, 0, &first) != 1)
                return log.fail("Can't get time_cell_data id.");
            if (cell_ncomp(first) != block.ncomp) return log.fail(differ);
        }
        if (FLDset_cell_data_ncomp(target, block.ncomp) != 1)
            return log.fail("Can't set cell_data_comp.");
        // These positions come from the geometry that built the groups, which for a later step is
        // that of the first step.
        const std::vector<int32_t>& cell_no = groups[g].cell_no;
        const int64_t n = static_cast<int64_t>(cell_no.size());
        for (int c = 0; c < block.ncomp; ++c) {
            const int vl = block.veclen[static_cast<size_t>(c)];
            std::string label = steps_comp_text(block.labels, c, "cell_data_%d");
            std::string units = steps_comp_text(block.units, c, nullptr);
            if (FLDset_cell_data_comp(target, c, vl, label.c_str(), units.c_str()) != 1)
                return log.fail("Can't set cell_data_comp.");
            ArrBlock<float> values;
            if (!values.alloc(n * vl)) return log.fail("Can't get cell_data array.");
            // All values of component c lie together, with vl floats per cell. For cell_no {1, 4}
            // and vl = 3, floats 3 to 5 and 12 to 14 of the run become floats 0 to 2 and 3 to 5 of
            // this set.
            const float* run = block.runs[static_cast<size_t>(c)].get();
            for (int64_t k = 0; k < n; ++k) {
                // Cells of another geometry than the block's are not among its values.
                const int64_t at = cell_no[static_cast<size_t>(k)];
                if (at >= ncells) return log.fail("Can't get cell_data array.");
                std::memcpy(values.get() + k * vl, run + at * vl,
                            sizeof(float) * static_cast<size_t>(vl));
            }
            if (FLDset_cell_data(target, c, values.release(), DTYPE_FLOAT, n * vl,
                                 OM_SET_ARRAY_FREE) != 1 ||
                !set_null(block, c, target, false))
                return log.fail("Can't get cell_data array.");
        }
    }
    return 1;
}

// ---- text steps ----

int KTucd_read_step_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells,
                             OMobj_id field, ucd::CellGroups& groups, int step, int nsteps,
                             ucd::StepLog& log) {
    // Later steps still load their own coordinates, but their cell lines are passed over, since
    // cell sets and groups are those of the first step. Each stage reads on from where the one
    // before it stopped, so their order follows the file.
    ucd::Line line;
    if (!in.next(line)) return log.fail("Can't get num_nodes and num_cells");
    // Positions of cells are stored as int32_t in the groups, so larger counts are refused here,
    // before any narrowing.
    if (!two_counts(line, nnodes, ncells) || nnodes > INT32_MAX || ncells > INT32_MAX)
        return log.fail("Can't get num_nodes or num_cells");
    ucd::Error err;
    // Compares the counts with the size of the file before memory is requested for them. A node
    // line such as "1 0 0 0" takes at least 8 bytes with its line end and a cell line such as "1 0
    // pt 1" at least 9; 8 nodes and 1 cell need 73. The extra byte allows for a last line without
    // a line end.
    if (!ucd::fits(ucd::sat_add(ucd::sat_mul(nnodes, 8), ucd::sat_mul(ncells, 9)),
                   ucd::sat_add(in.remaining(), 1), "geometry", err))
        return fail_geometry(err, log);
    if (KTucd_step_nodes(field, nnodes, step, log) != 1) return -2;

    ArrBlock<float> xyz;
    if (!xyz.alloc(3 * nnodes)) return log.fail("Can't alloc memory.(coord)");
    std::vector<int64_t> ids;
    if (!ucd::read_nodes(in, nnodes, ids, xyz.get(), err)) return fail_geometry(err, log);
    ucd::NodeIndex index;
    // The index from node ids to positions serves only to resolve the cells, which later steps
    // don't read.
    if (step < 2 && !index.build(ids, err)) return fail_geometry(err, log);
    // Assigning a fresh vector gives the memory back before the cells are read; clear() would keep
    // the capacity.
    ids = std::vector<int64_t>();
    if (KTucd_step_coordinates(field, xyz, nnodes, step, log) != 1) return -2;

    if (step >= 2) {
        // The lines are read only to bring the reader to the data block that follows.
        if (!skip_lines(in, ncells)) return log.fail("Can't read cell connectivity.");
        return KTucd_step_cells_match(groups, ncells, log);
    }
    ucd::Cells cells;
    if (!ucd::read_cells(in, ncells, index, ucd::NameMatch::Prefix, cells, err))
        return fail_geometry(err, log);
    return KTucd_step_cell_sets(field, cells, groups, step, nsteps, log);
}

// Reads the count line and then the node and cell blocks, in that order. A count of 0 means that
// the block is absent from the file; the empty Block is still passed on, so that a step lacking
// data which the first step had is noticed.
int KTucd_read_step_data(ucd::LineReader& in, int64_t nnodes, int64_t ncells, OMobj_id field,
                         const ucd::CellGroups& groups, int step, ucd::StepLog& log) {
    ucd::Line line;
    int64_t nd = 0, cd = 0;
    // The counts are cast to int for read_block, so larger ones have to be refused here.
    if (!in.next(line) || !two_counts(line, nd, cd) || nd > INT32_MAX || cd > INT32_MAX)
        return log.fail("Can't read num_ndata and num_cdata.");

    ucd::Error err;
    ucd::Block node;
    if (nd != 0 && !ucd::read_block(in, nnodes, static_cast<int>(nd), kLabelMax, "node data",
                                    node, err)) {
        // The detailed cause is logged first and so stays the kept message; the general one after
        // it adds a second report and supplies the return value.
        fail_block(err, log);
        return log.fail("Can't read node data.");
    }
    if (KTucd_step_node_data(field, node, nnodes, step, log) != 1) return -2;

    ucd::Block cell;
    if (cd != 0 && !ucd::read_block(in, ncells, static_cast<int>(cd), kLabelMax, "cell data",
                                    cell, err)) {
        fail_block(err, log);
        return log.fail("Can't read cell data.");
    }
    return KTucd_step_cell_data(field, cell, ncells, groups, step, log);
}

int KTucd_scan_step_positions(FILE* fp, int nsteps, const std::string& cycle,
                              std::vector<int64_t>& pos, ucd::StepLog& log) {
    // Entries 0 to nsteps - 1 hold the offsets of the step lines, and the extra last one the
    // offset just after the first geometry. With 3 steps, pos[0] to pos[2] are the steps and
    // pos[3] is where the first data block starts.
    pos.assign(static_cast<size_t>(nsteps) + 1, 0);
    std::rewind(fp);
    ucd::LineReader in(fp);
    ucd::Line line;
    // The comment lines, the step count and the cycle type.
    bool header = false;
    // The first line that doesn't begin with '#' is the step count; it is consumed without being
    // parsed, as nsteps comes from the caller. The next read takes the cycle type line.
    while (in.next(line))
        if (*line.begin != '#') {
            header = true;
            break;
        }
    if (!header || !in.next(line)) return log.failf("Error in step %d: Can't find step_id line.", 1);
    // The first step carries both geometry and data. Later steps repeat only what the cycle type
    // names, and the parts that are not repeated must not be skipped for them.
    const bool geom = cycle == "geom" || cycle == "data_geom";
    const bool data = cycle == "data" || cycle == "data_geom";
    int64_t nnodes = 0, ncells = 0;
    for (int s = 1; s <= nsteps; ++s) {
        if (!in.next(line)) return log.failf("Error in step %d: Can't find step_id line.", s);
        // Only the place of the step line is recorded here; its text is not checked against the
        // step number.
        pos[static_cast<size_t>(s - 1)] = in.line_offset();
        if (s == 1 || geom) {
            int64_t v[2];
            if (!in.next(line) || ucd::count_leading_ints(line, v, 2) != 2 || v[0] < 0 ||
                v[1] < 0) {
                // Where the text goes on to a reader of its own, this line stands alone.
                log.note("Can't get num_nodes or num_cells of the first step.");
                return log.failf("Error in step %d: Can't skip geometry", s);
            }
            // Kept outside the loop body because, when only data repeats, later steps still need
            // the counts of the first geometry to skip their value lines.
            nnodes = v[0];
            ncells = v[1];
            if (!skip_lines(in, ucd::sat_add(nnodes, ncells)))
                return log.failf("Error in step %d: Can't skip geometry", s);
        }
        // The reader now stands right behind the first geometry, before its data counts are read;
        // one line later the offset would be wrong.
        if (s == 1) pos[static_cast<size_t>(nsteps)] = in.offset();
        if (s == 1 || data) {
            if (!in.next(line))
                return log.failf(
                    "Error in step %d: Can't find num_node_data and num_cell_data line.", s);
            int64_t counts[2];
            if (ucd::count_leading_ints(line, counts, 2) != 2)
                return log.failf("Error in step %d: Can't read num_node_data and num_cell_data.",
                                 s);
            // Round 0 is the node block and round 1 the cell block. After the component line come
            // one label line per component and one value line per node or cell: 2 components on 8
            // nodes make 10 lines to skip.
            for (int k = 0; k < 2; ++k) {
                if (counts[k] == 0) continue;
                int64_t ncomp = 0;
                if (!in.next(line) || ucd::count_leading_ints(line, &ncomp, 1) != 1 || ncomp < 0 ||
                    !skip_lines(in, ucd::sat_add(ncomp, k == 0 ? nnodes : ncells)))
                    return log.failf("Error in step %d: Can't find num_comp line.", s);
            }
        }
    }
    return 1;
}

// ---- time-dependent fields ----

int KTucd_copy_coordinates(OMobj_id field, int nsteps, ucd::StepLog& log) {
    // Used when the geometry is the same in all steps: the array of time index 0 is set on each
    // further index. It is passed with OM_SET_ARRAY_STATIC, as it was fetched from the field and
    // is not a new array to give away. With one step the loop does nothing.
    OMobj_id first = OMnull_obj;
    if (FLDget_time_coordinates(field, 0, &first) != 1)
        return log.fail("Can't get coord_id of output time-dependent field.");
    ArrBlock<float> xyz;
    int64_t size = 0;
    if (FLDget_coord_n(first, xyz.out(), &size, OM_GET_ARRAY_RD) != 1)
        return log.fail("Can't get coordinate.");
    for (int s = 1; s < nsteps; ++s) {
        OMobj_id step = OMnull_obj;
        if (FLDget_time_coordinates(field, s, &step) != 1)
            return log.fail("Can't get coord_id of output time-dependent field.");
        if (FLDset_coord(step, xyz.get(), size, OM_SET_ARRAY_STATIC) != 1)
            return log.fail("Can't get coordinate.");
    }
    return 1;
}

namespace {

// Shares component c of node data (cell data) src with dst: same description, same values.
int share_node_comp(OMobj_id src, OMobj_id dst, int c, ucd::StepLog& log) {
    // The caller must have set the number of components of dst already. Label and units fail only
    // on a negative result, so any other result goes on with what the buffer holds, at worst the
    // empty text. The description is set before the values because it carries the vector length.
    char label[4096] = "", units[4096] = "";
    int vl = 0;
    if (FLDget_node_data_units(src, c, units, sizeof units) < 0)
        return log.fail("Can't get first node_data_units.");
    if (FLDget_node_data_label(src, c, label, sizeof label) < 0)
        return log.fail("Can't get first node_data_label.");
    if (FLDget_node_data_veclen(src, c, &vl) != 1) return log.fail("Can't get first node_data_velcen.");
    ArrBlock<float> values;
    int64_t size = 0;
    if (FLDget_node_data_n(src, c, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return log.fail("Can't get first node_data.");
    if (FLDset_node_data_comp(dst, c, vl, label, units) != 1)
        return log.fail("Can't set node_data_comp.");
    if (FLDset_node_data(dst, c, values.get(), DTYPE_FLOAT, size, OM_SET_ARRAY_STATIC) != 1)
        return log.fail("Can't set node_data.");
    return 1;
}

// The counterpart for cell data, where src and dst are two time steps of the same cell set.
int share_cell_comp(OMobj_id src, OMobj_id dst, int c, ucd::StepLog& log) {
    char label[4096] = "", units[4096] = "";
    int vl = 0;
    if (FLDget_cell_data_units(src, c, units, sizeof units) < 0)
        return log.fail("Can't get first cell_data_units.");
    if (FLDget_cell_data_label(src, c, label, sizeof label) < 0)
        return log.fail("Can't get first cell_data_label.");
    if (FLDget_cell_data_veclen(src, c, &vl) != 1) return log.fail("Can't get cell_data_veclen.");
    ArrBlock<float> values;
    int64_t size = 0;
    if (FLDget_cell_data_n(src, c, values.out(), &size, OM_GET_ARRAY_RD) != 1)
        return log.fail("Can't get cell_data_id.");
    if (FLDset_cell_data_comp(dst, c, vl, label, units) != 1)
        return log.fail("Can't set cell_data_comp.");
    if (FLDset_cell_data(dst, c, values.get(), DTYPE_FLOAT, size, OM_SET_ARRAY_STATIC) != 1)
        return log.fail("Can't set cell_data.");
    return 1;
}

}  // namespace

// Gives the data of time index 0 to all further steps, first for the nodes and then set by set for
// the cells. The further steps must already exist in the field.
int KTucd_copy_first_step_data(OMobj_id field, int nsteps, ucd::StepLog& log) {
    OMobj_id first = OMnull_obj;
    if (FLDget_time_node_data(field, 0, &first) != 1)
        return log.fail("Can't get first time_node_data id.");
    const int nc = node_ncomp(first);
    // Without node components the loop is not entered, and the work goes on with the cell data.
    for (int s = 1; s < nsteps && nc > 0; ++s) {
        OMobj_id step = OMnull_obj;
        if (FLDget_time_node_data(field, s, &step) != 1)
            return log.fail("Can't get first time_node_data id.");
        if (FLDset_node_data_ncomp(step, nc) != 1) return log.fail("Can't set node_data_comp.");
        for (int c = 0; c < nc; ++c)
            if (share_node_comp(first, step, c, log) != 1) return -2;
    }

    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1) return log.fail("Can't get ncell_sets.");
    OMobj_id set0 = OMnull_obj, first0 = OMnull_obj;
    // No cell sets, or a first set without cell data in step 0, is a normal end and not an error:
    // there is nothing to repeat.
    if (nsets < 1 || FLDget_cell_set(field, 0, &set0) != 1 ||
        FLDget_time_cell_data(set0, 0, &first0) != 1 || cell_ncomp(first0) == 0)
        return 1;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj, src = OMnull_obj;
        if (FLDget_cell_set(field, i, &set) != 1) return log.fail("Can't get cell_set id.");
        if (FLDget_time_cell_data(set, 0, &src) != 1) return log.fail("Can't get cell_data id.");
        const int cc = cell_ncomp(src);
        for (int s = 1; s < nsteps; ++s) {
            OMobj_id step = OMnull_obj;
            if (FLDget_time_cell_data(set, s, &step) != 1) return log.fail("Can't get cell_data id.");
            if (FLDset_cell_data_ncomp(step, cc) != 1) return log.fail("Can't set cell_data_comp.");
            for (int c = 0; c < cc; ++c)
                if (share_cell_comp(src, step, c, log) != 1) return -2;
        }
    }
    return 1;
}

// Uses the step titles as times if every one of them is a plain number, and the step indexes
// otherwise. The choice holds for all steps together, so titles "0.5", "1.0" and "end" give 0, 1
// and 2 rather than a mixture.
int KTucd_set_time_values(OMobj_id field, int nsteps, const std::vector<std::string>& titles,
                          ucd::StepLog& log) {
    std::vector<double> times(static_cast<size_t>(nsteps));
    bool numeric = true;
    for (int a = 0; a < nsteps && numeric; ++a) {
        // A step without a title gets an empty text, which counts as not numeric and so switches
        // all steps to indexes.
        const std::string& t = a < static_cast<int>(titles.size()) ? titles[static_cast<size_t>(a)]
                                                                   : std::string();
        // Only digits and points pass, so signs and exponents such as "1e3" lead to the indexes.
        numeric = !t.empty() && t.find_first_not_of("0123456789.") == std::string::npos;
        if (numeric) {
            auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), times[size_t(a)]);
            // The whole title must be used up: "1.2.3" passes the character test, but the
            // conversion stops after "1.2".
            numeric = ec == std::errc() && ptr == t.data() + t.size();
        }
    }
    // Overwrites times that were already converted before the first unsuitable title was met.
    if (!numeric)
        for (int a = 0; a < nsteps; ++a) times[static_cast<size_t>(a)] = a;
    if (FLDset_time_values(field, times.data(), nsteps) != 1) return log.fail("Can't set time.");
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1) return log.fail("Can't get ncell_sets");
    // The cell sets keep time values of their own, which have to agree with those of the field.
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, i, &set) != 1) return log.fail("Can't get cell_set id.");
        if (FLDset_time_values(set, times.data(), nsteps) != 1) return log.fail("Can't set time.");
    }
    return 1;
}

// Copies time index s, counted from 0, of a time-dependent field into the plain field out. Node
// count, cell sets and connectivity are common to all steps, while coordinates, node data and cell
// data are taken from the step. Arrays read from the source are set with OM_SET_ARRAY_STATIC.
int KTucd_extract_step(OMobj_id all, int s, OMobj_id out, ucd::StepLog& log) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(all, &nnodes) != 1) return log.fail("Can't get nnodes.");
    if (FLDset_nnodes(out, nnodes) != 1) return log.fail("Can't set nnodes.");
    if (FLDset_nspace(out, 3) != 1) return log.fail("Can't set nspace.");

    OMobj_id coords = OMnull_obj;
    if (FLDget_time_coordinates(all, s, &coords) != 1) return log.fail("Can't get coord_id.");
    {
        // The block ends the life of the fetched array as soon as it has been set on out; the
        // connectivity and properties below are handled the same way.
        ArrBlock<float> xyz;
        int64_t size = 0;
        if (FLDget_coord_n(coords, xyz.out(), &size, OM_GET_ARRAY_RD) != 1)
            return log.fail("Can't get coord.");
        if (FLDset_coord(out, xyz.get(), size, OM_SET_ARRAY_STATIC) != 1)
            return log.fail("Can't set coord.");
    }

    OMobj_id nd = OMnull_obj;
    if (FLDget_time_node_data(all, s, &nd) != 1) return log.fail("Can't get node_data_id.");
    const int nc = node_ncomp(nd);
    // The count has to be set before the components are described one by one. It is set even when
    // it is 0, so that out doesn't keep components it had before.
    if (FLDset_node_data_ncomp(out, nc) != 1) return log.fail("Can't set node_data_ncomp.");
    for (int c = 0; c < nc; ++c) {
        char label[4096] = "", units[4096] = "";
        int vl = 0;
        if (FLDget_node_data_veclen(nd, c, &vl) != 1) return log.fail("Can't get node_data_veclen.");
        if (FLDget_node_data_units(nd, c, units, sizeof units) < 0)
            return log.fail("Can't get node_data_units.");
        if (FLDget_node_data_label(nd, c, label, sizeof label) < 0)
            return log.fail("Can't get node_data_label.");
        if (FLDset_node_data_comp(out, c, vl, label, units) != 1)
            return log.fail("Can't set node_data_comp.");
        ArrBlock<float> values;
        int64_t n = 0;
        if (FLDget_node_data_n(nd, c, values.out(), &n, OM_GET_ARRAY_RD) != 1)
            return log.fail("Can't get node_data.");
        if (FLDset_node_data(out, c, values.get(), DTYPE_FLOAT, n, OM_SET_ARRAY_STATIC) != 1)
            return log.fail("Can't set node_data.");
    }

    int nsets = 0;
    if (FLDget_ncell_sets(all, &nsets) != 1) return log.fail("Can't get ncell_sets.");
    if (FLDset_ncell_sets(out, nsets) != 1) return log.fail("Can't set ncell_sets.");
    for (int i = 0; i < nsets; ++i) {
        OMobj_id src = OMnull_obj, dst = OMnull_obj;
        if (FLDget_cell_set(all, i, &src) != 1) return log.fail("Can't get cell_set id.");
        if (FLDget_cell_set(out, i, &dst) != 1) return log.fail("Can't get cell_set id");
        char name[64] = "";
        FLDget_cell_set_name(src, name, sizeof name);
        if (FLDset_cell_set(dst, name) != 1) return log.fail("Can't set cell_set.");
        int64_t ncells = 0;
        if (FLDget_ncells(src, &ncells) != 1) return log.fail("Can't get ncells.");
        if (FLDset_ncells(dst, ncells) != 1) return log.fail("Can't set ncells.");
        {
            ArrBlock<int64_t> conn;
            int64_t nconn = 0;
            if (FLDget_node_connect(src, conn.out(), &nconn, OM_GET_ARRAY_RD) != 1)
                return log.fail("Can't get node_connect.");
            if (FLDset_node_connect(dst, conn.get(), nconn, OM_SET_ARRAY_STATIC) != 1)
                return log.fail("Can't get node_connect.");
        }

        if (FLDset_cell_nprops(dst, 1) != 1) return log.fail("Can't set nprops.");
        {
            // The source is fetched for reading and the target for writing; both need an element
            // 0, which holds the material of the set.
            ArrBlock<float> from, to;
            int64_t nfrom = 0, nto = 0;
            if (FLDget_cell_props(src, from.out(), &nfrom, OM_GET_ARRAY_RD) != 1 || !from ||
                nfrom < 1)
                return log.fail("Can't get cell props of time-dependent field.");
            if (FLDget_cell_props(dst, to.out(), &nto, OM_GET_ARRAY_WR) != 1 || !to || nto < 1)
                return log.fail("Can't get cell props.");
            to[0] = from[0];
        }

        OMobj_id nsrc = OMfind_subobj(src, OMstr_to_name("numbers"), 0);
        OMobj_id ndst = OMfind_subobj(dst, OMstr_to_name("numbers"), 0);
        // Cell numbers are copied only if both sets have the array, and no further than the
        // shorter one reaches. Their absence doesn't fail the extraction.
        if (!OMis_null_obj(nsrc) && !OMis_null_obj(ndst)) {
            ArrBlock<int32_t> a, b;
            int64_t na = 0, nb = 0;
            if (OMget_array_sz_n(nsrc, DTYPE_INT, a.out(), &na, OM_GET_ARRAY_RD) == 1 &&
                OMget_array_sz_n(ndst, DTYPE_INT, b.out(), &nb, OM_GET_ARRAY_WR) == 1 && a && b)
                std::copy(a.get(), a.get() + std::min(na, nb), b.get());
        }

        OMobj_id cd = OMnull_obj;
        int cc = 0;
        if (FLDget_time_cell_data(src, s, &cd) != 1 || FLDget_cell_data_ncomp(cd, &cc) != 1)
            return 1;
        if (FLDset_cell_data_ncomp(dst, cc) != 1) return log.fail("Can't set cell_data_ncomp.");
        for (int c = 0; c < cc; ++c) {
            char label[4096] = "", units[4096] = "";
            int vl = 0;
            if (FLDget_cell_data_veclen(cd, c, &vl) != 1) return log.fail("Can't get cell_data_veclen.");
            FLDget_cell_data_units(cd, c, units, sizeof units);
            if (FLDget_cell_data_label(cd, c, label, sizeof label) < 0)
                return log.fail("Can't get cell_data_label.");
            if (FLDset_cell_data_comp(dst, c, vl, label, units) != 1)
                return log.fail("Can't set cell_data_comp.");
            ArrBlock<float> values;
            int64_t n = 0;
            if (FLDget_cell_data_n(cd, c, values.out(), &n, OM_GET_ARRAY_RD) != 1)
                return log.fail("Can't get cell_data");
            if (FLDset_cell_data(dst, c, values.get(), DTYPE_FLOAT, n, OM_SET_ARRAY_STATIC) != 1)
                return log.fail("Can't set cell_data");
        }
    }
    return 1;
}

namespace {

// Sets the number of cell components to 0 in all cell sets, either in the sets themselves for a
// negative step or in the data of that time index. The first set is tried beforehand, and if its
// cell data can't be reached the field is left alone. Later sets that fail are passed over.
void zero_cell_data(OMobj_id field, int step) {
    int nsets = 0;
    OMobj_id set0 = OMnull_obj;
    int n0 = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1 || FLDget_cell_set(field, 0, &set0) != 1) return;
    OMobj_id probe = set0;
    if (step >= 0 && FLDget_time_cell_data(set0, step, &probe) != 1) return;
    if (FLDget_cell_data_ncomp(probe, &n0) != 1) return;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj, target = OMnull_obj;
        if (FLDget_cell_set(field, i, &set) != 1) continue;
        target = set;
        if (step >= 0 && FLDget_time_cell_data(set, step, &target) != 1) continue;
        FLDset_cell_data_ncomp(target, 0);
    }
}

}  // namespace

// Kind 0 empties a plain field, any other kind a time-dependent one. The results of the single
// calls are ignored, because parts may be absent. It returns 0 only when a time-dependent field
// has no steps, so nothing had to be done.
int KTucd_reset_field(OMobj_id field, int kind) {
    ErrSquash quiet;  // an empty or partly built field is what this expects
    if (kind == 0) {
        // Has to come before the number of cell sets goes to 0, since it reaches the data through
        // the sets.
        zero_cell_data(field, -1);
        FLDset_nnodes(field, 0);
        FLDset_coord(field, nullptr, 0, OM_SET_ARRAY_STATIC);
        FLDset_node_data_ncomp(field, 0);
        FLDset_ncell_sets(field, 0);
        return 1;
    }
    int nsteps = 0;
    if (FLDget_time_nsteps(field, &nsteps) != 1 || nsteps == 0) return 0;
    // The data of the steps is reached by time index, so it is dropped while the steps and cell
    // sets still exist; the counts are cleared after the loop, with the number of steps last.
    for (int s = 0; s < nsteps; ++s) {
        zero_cell_data(field, s);
        OMobj_id nd = OMnull_obj, coords = OMnull_obj;
        if (FLDget_time_node_data(field, s, &nd) == 1) FLDset_node_data_ncomp(nd, 0);
        if (FLDget_time_coordinates(field, s, &coords) == 1)
            FLDset_coord(coords, nullptr, 0, OM_SET_ARRAY_STATIC);
    }
    FLDset_ncell_sets(field, 0);
    FLDset_nnodes(field, 0);
    FLDset_time_nsteps(field, 0);
    return 1;
}
