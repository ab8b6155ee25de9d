// Single-step UCD files into a field: the reader's front end on the shared parser (its rules and
// messages), and the building of the mesh, one cell set per cell type (and per material when the
// file has several), node data and cell data.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "src/ucd/ucd_parse.h"
#include "src/ucd/ucd_reader.h"

namespace {

using ucd::Fault;

// Reports of a file that can't be opened or parsed go out under this routine name. Failures while
// the field is being built use the other one, through fail.
constexpr const char* kParseRoutine = "read ucd";
constexpr const char* kSingleReadRoutine = "KTread_ucd";

// How this reader reads text files: cell-type names as written, labels up to 1023 characters.
constexpr ucd::TextRules kRules = {ucd::NameMatch::Exact, 1023};

// The %lld conversions need a long long, and int64_t is a plain long on some platforms, so every
// 64-bit number in a message goes through this cast.
long long single_ll(int64_t v) {
    return static_cast<long long>(v);
}

// One report of a failed parse: " Error in read_ucd: ", the file, then what went wrong.
void say(const char* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The detail is formatted first and then passed on as an argument, so a percent sign in the file
// name or in a token is printed as it stands. A detail longer than 511 characters is cut there.
void say(const char* file, const char* format, ...) {
    char detail[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(detail, sizeof detail, format, ap);
    va_end(ap);
    // A null or empty file name drops both the name and its colon, so the report goes straight
    // from the prefix to the detail.
    const bool named = file && *file;
    ERRverror(kParseRoutine, ERR_ERROR, " Error in read_ucd: %s%s%s\n", named ? file : "",
              named ? ": " : "", detail);
}

// A token of the file as a message may show it: at most 40 characters, control characters as
// "?", so that a binary file read as text cannot garble the report.
std::string shown(const std::string& token) {
    std::string out;
    for (size_t i = 0; i < token.size() && i < 40; ++i) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // fall below 0x20 and turn into "?". As it is, accented letters in UTF-8 pass unchanged.
        const auto c = static_cast<unsigned char>(token[i]);
        out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    // A token of 45 characters gives its first 40 and the dots, while one of exactly 40 is shown
    // whole.
    if (token.size() > 40) out += "...";
    return out;
}

// Picks the message by the name of the part that could not be allocated. The node data text stands
// for any part that none of the comparisons matches, so a new part name needs its own line here.
void report_alloc(const char* file, const char* part) {
    const char* text = "can't alloc node data.";
    if (std::strcmp(part, "nodes") == 0) text = "can't alloc node ids.";
    if (std::strcmp(part, "cells") == 0) text = "can't alloc cells ids.";
    if (std::strcmp(part, "cell records") == 0) text = "can't alloc cells.";
    if (std::strcmp(part, "coordinates") == 0) text = "can't alloc coordinates.";
    if (std::strcmp(part, "cell data") == 0) text = "can't alloc cell data.";
    if (std::strcmp(part, "model data") == 0) text = "can't alloc model data.";
    say(file, "%s", text);
}

// The message of a parse failure.
void report_parse_error(const ucd::Error& e, const char* file) {
    // The end of the file takes precedence over the specific fault: a node line that fails because
    // the file stops is reported as an early end, not as a malformed line. Truncated is left to
    // its own case below, which has its own wording.
    if (e.at_end && e.fault != Fault::Truncated) {
        say(file, "the file ends before the %s are complete.", e.what);
        return;
    }
    // There is no default case, so a fault added to the enumeration without a case here would
    // leave this function without any message.
    switch (e.fault) {
    case Fault::None:
        return;
    case Fault::Io:
        say(file, "can't read the %s of the file.", e.what);
        return;
    case Fault::TooLong:
        say(file, "a line of the %s is too long.", e.what);
        return;
    case Fault::Header:
        say(file,
            "the header line must hold five counts (nodes, cells, node data, cell data, model "
            "data).");
        return;
    case Fault::BadCount:
        say(file, "bad count %lld in the header.", single_ll(e.value));
        return;
    case Fault::TooLarge:
        say(file, "the header counts need at least %lld bytes, the file holds %lld.",
            single_ll(e.value), single_ll(e.value2));
        return;
    case Fault::NodeLine:
        // For this fault e.value is an index counted from 0 and is printed counted from 1, so
        // value 0 is reported as node 1. The cases that print an id, such as DuplicateNode, pass
        // e.value unchanged.
        say(file, "can't read node %lld (line %lld): an id and three coordinates expected.",
            single_ll(e.value + 1), single_ll(e.line));
        return;
    case Fault::DuplicateNode:
        say(file, "node id %lld is defined twice.", single_ll(e.value));
        return;
    case Fault::CellLine:
        say(file, "can't read cell %lld (line %lld): a cell id and a material expected.",
            single_ll(e.value + 1), single_ll(e.line));
        return;
    case Fault::CellType:
        // An empty token means that the line had no type at all. Otherwise the token is the word
        // that was not recognised, and it goes through shown before it is printed.
        if (e.token.empty())
            say(file, "cell %lld has no cell type (line %lld).", single_ll(e.value),
                single_ll(e.line));
        else
            say(file, "unknown cell type \"%s\" (line %lld).", shown(e.token).c_str(),
                single_ll(e.line));
        return;
    case Fault::MissingNodeRef:
        say(file, "cell %lld lacks node ids for its type (line %lld).", single_ll(e.value),
            single_ll(e.line));
        return;
    // Here e.value is the missing node and e.value2 the cell that names it, so the arguments stand
    // in reverse order.
    case Fault::UndefinedNode:
        say(file, "cell %lld names node %lld, which is not defined.", single_ll(e.value2),
            single_ll(e.value));
        return;
    case Fault::CompLine:
    case Fault::CompCount:
    case Fault::VeclenSum:
        say(file, "bad number of components.");
        return;
    case Fault::LabelLine:
    case Fault::NoComma:
    case Fault::LabelsLong:
        say(file, "labels string is too long. ");
        return;
    case Fault::UnitsLong:
        say(file, "units string is too long. ");
        return;
    case Fault::ValueLine:
        say(file, "can't read the %s of item %lld (line %lld).", e.what, single_ll(e.value + 1),
            single_ll(e.line));
        return;
    case Fault::NotFinite:
        say(file, "item %lld of the %s (line %lld) holds a number that is not finite.",
            single_ll(e.value + 1), e.what, single_ll(e.line));
        return;
    case Fault::Truncated:
        say(file, "the file ends inside the %s.", e.what);
        return;
    case Fault::CellRecord:
        say(file, "cell record %lld has the type code %lld.", single_ll(e.value + 1),
            single_ll(e.value2));
        return;
    case Fault::NodeListLength:
        say(file, "the cells name %lld node numbers, the node list holds %lld.", single_ll(e.value),
            single_ll(e.value2));
        return;
    case Fault::Alloc:
        report_alloc(file, e.what);
        return;
    case Fault::NoLayout:
    case Fault::Keyword:
    case Fault::Marker:
    case Fault::StepNumber:
    case Fault::WriteType:
    case Fault::DataType:
    case Fault::Veclen:
        // Faults of binary step files, which a single-step file cannot give.
        say(file, "the %s cannot be read.", e.what);
        return;
    }
}

// Reports and returns -2, so that a building step can end with one return statement. The text
// stands where ERRerror takes its format, so callers pass fixed strings without percent signs.
int fail(const char* text) {
    ERRerror(kSingleReadRoutine, 0, ERR_ERROR, text);
    return -2;
}

// Gives field c of a joined label or units string. When there is no such field, a label falls back
// to a numbered name, such as "node_data_0" for c = 0, and units, which pass no format, to a
// single blank.
std::string comp_text(const std::string& joined, int c, const char* fallback_format) {
    std::string out;
    if (ucd::joined_field(joined, c, out)) return out;
    if (!fallback_format) return " ";
    char buf[32];
    std::snprintf(buf, sizeof buf, fallback_format, c);
    return buf;
}

// Hands the node values over to the field component by component. The runs are released from p on
// the way, so this can be done only once for each parsed file.
int set_node_data(ucd::Parsed& p, OMobj_id out) {
    if (p.num_node_data == 0) {
        if (FLDset_node_data_ncomp(out, 0) != 1) return fail("Error setting nnode_data");
        return 1;
    }
    if (FLDset_node_data_ncomp(out, p.node.ncomp) != 1) return fail("Error setting nnode_data");
    for (int c = 0; c < p.node.ncomp; ++c) {
        const int vl = p.node.veclen[static_cast<size_t>(c)];
        std::string label = comp_text(p.node.labels, c, "node_data_%d");
        std::string units = comp_text(p.node.units, c, nullptr);
        if (FLDset_node_data_comp(out, c, vl, label.c_str(), units.c_str()) != 1)
            return fail("Error setting node component");
        // No nodes: the component has no values to set (an array of none would be a header
        // the leak checker takes for a leak).
        const int64_t count = p.num_nodes * vl;
        // The count is tested first, so release is not even called for a component without values
        // and its block stays with p. Otherwise the field takes over the array: 100 nodes with 3
        // values each pass 300 floats.
        if (count > 0 && FLDset_node_data(out, c, p.node.runs[static_cast<size_t>(c)].release(),
                                          DTYPE_FLOAT, count, OM_SET_ARRAY_FREE) != 1)
            return fail("Error setting node data");
    }
    return 1;
}

// The file positions of a group's cells: its own list, or every cell when it is the only group.
int64_t position(const ucd::Group& g, int64_t k) {
    return g.cells.empty() ? k : g.cells[static_cast<size_t>(k)];
}

// Called once for each cell set. lo and hi hold one entry per component, worked out by build_field
// before the first set, because a single set sees only its own cells.
int set_cell_data(ucd::Parsed& p, const ucd::Group& g, OMobj_id set, const std::vector<float>& lo,
                  const std::vector<float>& hi) {
    if (FLDset_cell_data_ncomp(set, p.cell.ncomp) != 1) return fail("Error setting ncell_data");
    for (int c = 0; c < p.cell.ncomp; ++c) {
        const int vl = p.cell.veclen[static_cast<size_t>(c)];
        std::string label = comp_text(p.cell.labels, c, "cell_data_%d");
        std::string units = comp_text(p.cell.units, c, nullptr);
        if (FLDset_cell_data_comp(set, c, vl, label.c_str(), units.c_str()) != 1)
            return fail("Error setting cell component");
        // This is a reference into p: the move below empties the parsed run itself, while the
        // copying branch leaves it whole for the sets that follow.
        ArrBlock<float>& run = p.cell.runs[static_cast<size_t>(c)];
        ArrBlock<float> values;
        const int64_t n = g.ncells;
        if (g.cells.empty()) {
            // The only set holds every cell in file order: the values as read are its own.
            values = std::move(run);
        } else {
            // From here on values must hold exactly n * vl floats in either branch, since that is
            // the length passed to the field with the array.
            if (!values.alloc(n * vl)) return fail("Error setting cell data");
            // Gathers the cells of this set from all over the file's run. With cells 4 and 7 and
            // vl = 3, k = 1 copies floats 21 to 23 of the run to places 3 to 5.
            for (int64_t k = 0; k < n; ++k)
                std::memcpy(values.get() + k * vl, run.get() + position(g, k) * vl,
                            sizeof(float) * static_cast<size_t>(vl));
        }
        if (FLDset_cell_data(set, c, values.release(), DTYPE_FLOAT, n * vl, OM_SET_ARRAY_FREE) !=
            1)
            return fail("Error setting cell data");
        // Only scalar components get a range. For vector components lo and hi keep their initial
        // zeros, which must not be stored as limits.
        if (vl == 1) {
            // The limits are passed as raw bytes with a data type beside them. A float fills the
            // first four bytes and the rest stay zero.
            char mn[8] = {}, mx[8] = {};
            std::memcpy(mn, &lo[static_cast<size_t>(c)], sizeof(float));
            std::memcpy(mx, &hi[static_cast<size_t>(c)], sizeof(float));
            if (FLDset_cell_data_minmax(set, c, mn, mx, DTYPE_FLOAT) != 1)
                return fail("Error setting cell data");
        }
    }
    return 1;
}

// Stores the cell ids of a set in its "numbers", when the set has one.
void set_numbers(OMobj_id set, const ucd::GroupedCells& cells, const ucd::Group& g) {
    OMobj_id numbers = OMfind_subobj(set, OMstr_to_name("numbers"), 0);
    if (OMis_null_obj(numbers)) return;
    ArrBlock<int32_t> ids;
    int64_t count = 0;
    // A failure here is not reported and does not stop the read: the mesh is complete without its
    // cell ids.
    if (OMget_array_sz_n(numbers, DTYPE_INT, ids.out(), &count, OM_GET_ARRAY_WR) != 1 || !ids)
        return;
    // The smaller length bounds the loop, so neither the array nor the group is overrun if the two
    // differ.
    const int64_t n = std::min<int64_t>(count, g.ncells);
    // id_of is asked by position in the file, not by place in the set, so k goes through position
    // first.
    for (int64_t k = 0; k < n; ++k) ids[k] = static_cast<int32_t>(cells.id_of(position(g, k)));
}

// Moves the parsed file into the field and returns 1, or -2 after a report. Coordinates, values
// and connectivity are released from p as they are stored, so p is used up afterwards. A failure
// returns at once and leaves in place what was set before it.
int build_field(ucd::Parsed& p, OMobj_id out) {
    if (FLDset_nnodes(out, p.num_nodes) != 1) return fail("Error setting nnodes");
    if (FLDset_nspace(out, 3) != 1 || FLDset_coord_units(out, "") != 1)
        return fail("Error setting nspace");
    if (FLDset_coord(out, p.xyz.release(), 3 * p.num_nodes, OM_SET_ARRAY_FREE) != 1)
        return fail("Error setting coordinate array");

    // One cell set per group, in the order of the types' binary codes; groups of one type keep
    // the order in which they first occur. A file of one material has one group per type.
    std::vector<ucd::Group>& groups = p.cells.groups;
    // The comparison sees only the type code, so groups of one type but different materials count
    // as equal, and a plain sort could swap them. Codes 5, 2, 5 become 2, 5, 5 with the first 5
    // still ahead. This has to come before the loop below, which matches groups to cell sets by
    // index.
    std::stable_sort(groups.begin(), groups.end(), [](const ucd::Group& a, const ucd::Group& b) {
        return fld::ucd_cell(a.type).ucd_code < fld::ucd_cell(b.type).ucd_code;
    });
    OMreset_obj(OMfind_subobj(out, OMstr_to_name("cell_set"), 0));
    if (FLDset_ncell_sets(out, static_cast<int>(groups.size())) != 1)
        return fail("Error setting ncell_sets");

    if (set_node_data(p, out) != 1) return -2;

    // Scalar cell data carries the range over every cell of the file in each of its sets.
    std::vector<float> lo(static_cast<size_t>(p.cell.ncomp)), hi(lo.size());
    for (int c = 0; c < p.cell.ncomp; ++c) {
        // Without cells there is no run[0] to start from, so the component is skipped.
        if (p.cell.veclen[static_cast<size_t>(c)] != 1 || p.num_cells == 0) continue;
        const float* run = p.cell.runs[static_cast<size_t>(c)].get();
        // Starting from the first value and not from zero keeps the range true for data of one
        // sign: -3, -1, -2 gives -3 to -1.
        float mn = run[0], mx = run[0];
        for (int64_t i = 1; i < p.num_cells; ++i) {
            mn = std::min(mn, run[i]);
            mx = std::max(mx, run[i]);
        }
        lo[static_cast<size_t>(c)] = mn;
        hi[static_cast<size_t>(c)] = mx;
    }

    for (size_t index = 0; index < groups.size(); ++index) {
        ucd::Group& g = groups[index];
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out, static_cast<int>(index), &set) != 1)
            return fail("Error getting cell set");
        // The type is set before the counts and arrays, because the number of nodes per cell is
        // read back from the set and fixes the length of its connectivity.
        const fld::CellKind& kind = fld::ucd_cell(g.type);
        if (FLDset_cell_set(set, kind.name) != 1) return fail("Error setting cell type");
        if (FLDset_ncells(set, g.ncells) != 1) return fail("Error setting ncells");
        int nn = 0;
        // The field's node count must agree with the catalogue's, by which the type was chosen.
        // Ten triangles need 30 node numbers, and another count would give the array a wrong
        // length.
        if (FLDget_cell_set_nnodes(set, &nn) != 1 || nn != kind.nnodes)
            return fail("Error getting cell info");
        if (p.num_cell_data != 0 && set_cell_data(p, g, set, lo, hi) != 1) return -2;
        if (FLDset_node_connect(set, g.connect.release(), g.ncells * nn, OM_SET_ARRAY_FREE) != 1)
            return fail("Error getting cell connect list");

        // Groups are split by material only in this case, so one property value is enough for a
        // whole set. With a single material the sets get no property.
        if (p.several_materials) {
            if (FLDset_cell_nprops(set, 1) != 1) return fail("Error setting nprops");
            ArrBlock<float> props;
            int64_t size = 0;
            if (FLDget_cell_props(set, props.out(), &size, OM_GET_ARRAY_WR) != 1 || !props ||
                size < 1)
                return fail("Error getting cell props");
            props[0] = static_cast<float>(g.material);
            props.reset();
        }
        // This needs only the group's cell list and count, so it still works after the
        // connectivity has been released.
        set_numbers(set, p.cells, g);
    }
    return 1;
}

}  // namespace

// An empty file returns before the field is touched. Any other file clears the field first and is
// parsed completely before building starts, so a parse failure leaves no nodes or cell sets of an
// earlier read behind.
int KTucd_read_single_step(FILE* fp, OMobj_id out, const char* file) {
    std::rewind(fp);
    // The result is kept as an int so that EOF stays distinct from a byte 0xFF. The second rewind
    // gives the peeked byte back to the parser.
    const int first = std::fgetc(fp);
    std::rewind(fp);
    if (first == EOF) return -14;

    FLDset_ncell_sets(out, 0);
    FLDset_nnodes(out, 0);
    FLDset_node_data_ncomp(out, 0);

    ucd::Parsed parsed;
    ucd::Error err;
    // The test is on the byte values 5 and 7, not on digits: a text file starting with the
    // character "5" has 53 as its first byte and goes to the text parser.
    const bool ok = (first == 5 || first == 7) ? ucd::parse_binary(fp, parsed, err)
                                               : ucd::parse_ascii(fp, kRules, parsed, err);
    if (!ok) {
        report_parse_error(err, file);
        return -2;
    }
    return build_field(parsed, out);
}

// A null path is treated like a file that can't be opened, with an empty name in the report. An
// empty file returns -14 without any report, so the caller has to tell the user.
int KTucd_read_file(const char* path, OMobj_id field) {
    FILE* fp = path ? FILEfopen(path, "rb") : nullptr;
    if (!fp) {
        ERRerror(kParseRoutine, 1, ERR_ERROR, "Error in read_ucd: can't read file:\n%s",
                 path ? path : "");
        return -1;
    }
    // The result is held until the stream is closed, so the file is closed after a failed read
    // too.
    int r = KTucd_read_single_step(fp, field, path);
    std::fclose(fp);
    return r;
}
