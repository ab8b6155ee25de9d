// The multi-step UCD reader ("ucd3"): its record, the scan of a file, the moves between steps
// (text steps found through a table of their offsets, binary steps in a file of their own each),
// Store All Steps, and the probe. The steps' parts are read by the parser and built into fields
// by the step code that the "ucd" reader uses too.
#include "src/ucd/ucd3_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"
#include "src/readers/kt_reader.h"
#include "src/ucd/ucd_parse.h"
#include "src/ucd/ucd_reader.h"
#include "src/ucd/ucd_steps.h"

namespace {

constexpr const char* kReadUcd3Routine = "Read_UCD";
// Lines of the header and of a step list: longer ones are no list.
constexpr size_t kListLine = 4095;

long long ll(int64_t v) {
    return static_cast<long long>(v);
}

// ---- the header section ----

// The header of a file: the step count and cycle type of the text form, or the cycle type and
// the step file names of a step list.
struct Header {
    bool list = false;
    int64_t nsteps = 0;
    std::string cycle;
    std::vector<std::string> names;  // as the list writes them
};

// One line of the stream without its line end (and a carriage return before it); false at the
// end of the file. A comment line ("#") may be of any length and is not kept; another line
// longer than kListLine sets too_long.
bool raw_line(FILE* fp, std::string& line, bool& too_long) {
    line.clear();
    int c = std::getc(fp);
    if (c == EOF) return false;
    const bool comment = c == '#';
    for (; c != EOF && c != '\n'; c = std::getc(fp)) {
        if (comment) continue;
        if (line.size() >= kListLine) {
            too_long = true;
            return false;
        }
        line += static_cast<char>(c);
    }
    if (comment) line = "#";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool blank(const std::string& line, const char* spaces) {
    return line.find_first_not_of(spaces) == std::string::npos;
}

std::string first_word(const std::string& line) {
    const size_t b = line.find_first_not_of(" \t\f\v\r");
    if (b == std::string::npos) return {};
    const size_t e = line.find_first_of(" \t\f\v\r", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

bool is_cycle(const std::string& word) {
    return word == "data" || word == "geom" || word == "data_geom";
}

// Reads the header section from the start of the stream: 1 read, 0 no header that names steps
// (a step list without names, a line beyond the length of a list line).
int read_header_section(FILE* fp, Header& h) {
    std::rewind(fp);
    std::string line;
    bool too_long = false;
    bool found = false;
    while (raw_line(fp, line, too_long)) {
        if (line != "#" && !blank(line, " \t\f\v")) {
            found = true;
            break;
        }
    }
    if (too_long) return 0;
    const std::string word = found ? first_word(line) : std::string();
    int64_t count = 0;
    if (found && ucd::parse_int(word, count)) {
        // The text form: the count, then the cycle type on the next line that holds anything.
        h.nsteps = count;
        while (raw_line(fp, line, too_long))
            if (!blank(line, " \t\f\v")) {
                h.cycle = first_word(line);
                break;
            }
        return too_long ? 0 : 1;
    }
    // A step list: the cycle type, then one file per line up to a line whose first word is empty;
    // lines of blanks are passed over.
    h.list = true;
    h.cycle = word;
    while (raw_line(fp, line, too_long)) {
        if (blank(line, " ")) continue;
        std::string name = first_word(line);
        if (name.empty()) break;
        h.names.push_back(std::move(name));
    }
    return too_long || h.names.empty() ? 0 : 1;
}

// A step file's name as the list gives it, taken relative to the list's folder unless it is
// absolute ("/..." or a drive letter).
std::string step_file_name(const std::string& list, const std::string& name) {
    if (name[0] == '/' || (name.size() > 1 && name[1] == ':')) return name;
    size_t slash = list.rfind('/');
    if (slash == std::string::npos) slash = list.rfind('\\');
    if (slash == std::string::npos) return name;
    return list.substr(0, slash + 1) + name;
}

// ---- what the reader object keeps ----

struct State {
    // None: not scanned yet; Failed: the last scan failed (a new file or "store_all" scans).
    enum class Form { None, Failed, Single, Text, List };
    Form form = Form::None;
    std::string path;  // the file scanned (a step list: the folder of its step files)
    std::string cycle;
    int total = 0;
    bool store_all = false;
    std::vector<std::string> step_files;  // step list: one per step
    std::vector<int64_t> pos;             // text: the step lines and step 1's data part
    ucd::CellGroups groups;               // the cells of the geometry in force, per cell set
    std::vector<std::string> titles;      // Store All Steps: every step's title
    int64_t nnodes = 0, ncells = 0;       // the geometry in force
    // Step 1's geometry and data, which the steps of cycle type "geom" show with theirs.
    int64_t first_nnodes = 0, first_ncells = 0;
    bool first_node_data = false, first_cell_data = false;
    // Step list: the ids of the nodes and cells in force (sparse data of a step is matched to
    // them), and step 1's.
    ucd::NodeIndex node_ids, cell_ids;
    ucd::NodeIndex first_node_ids, first_cell_ids;
    bool geometry = false;  // a geometry is in force

    bool multi() const { return form == Form::Text || form == Form::List; }
    bool carries_geometry(int step) const {
        return step == 1 || cycle == "geom" || cycle == "data_geom";
    }
    // Whether showing the step reads its geometry: the geometry of cycle type "data" is step
    // 1's, read once.
    bool reads_geometry(int step) const {
        return carries_geometry(step) && !(cycle == "data" && geometry);
    }
    bool carries_data(int step) const {
        return step == 1 || cycle == "data" || cycle == "data_geom";
    }
};

kt::om::ObjectState<State> state_of(OMobj_id obj) {
    return {obj, "local_ptr"};
}

// ---- reports ----

// One line for each failure: the file, the step where it arose and what went wrong.
int report(const std::string& file, int step, const std::string& what) {
    if (step > 0)
        ERRverror(kReadUcd3Routine, ERR_ERROR, "\"%s\", step %d: %s", file.c_str(), step,
                  what.c_str());
    else
        ERRverror(kReadUcd3Routine, ERR_ERROR, "\"%s\": %s", file.c_str(), what.c_str());
    return -2;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// What a binary step file's parse failure means.
std::string describe(const ucd::Error& e) {
    using ucd::Fault;
    const std::string part = e.what;
    const bool nodes = part == "nodes";
    const bool cells = part == "cells";
    const bool node_data = part == "node data";
    const bool data = node_data || part == "cell data";
    switch (e.fault) {
        case Fault::NoLayout:
            return "Can't find binary information.";
        case Fault::Keyword:
            return "Can't read binary keyword.";
        case Fault::Marker: {
            const char* which[] = {"1", "2", "3", "4", "5", "6-2"};
            const int64_t k = std::clamp<int64_t>(e.value, 1, 6);
            return format(
                "Can't read FORTRAN(%s) binary file (a record of the %s should hold "
                "%lld bytes)",
                which[k - 1], part.c_str(), ll(e.value2));
        }
        case Fault::Io:
            return "Can't read binary file";
        case Fault::StepNumber:
            return format(
                "Can't find 'step' or step number is incorrect.(binary) (the file "
                "holds step %lld)",
                ll(e.value));
        case Fault::BadCount:
            if (nodes) return format("Can't get num_nodes (binary) (%lld)", ll(e.value));
            if (cells) return format("Can't get num_cells.(binary) (%lld)", ll(e.value));
            return format("bad count %lld in the %s", ll(e.value), part.c_str());
        case Fault::WriteType:
            return format("Unsupported coordinate type (binary) (%lld)", ll(e.value));
        case Fault::TooLarge:
            return format("The counts of the %s need at least %lld bytes, the file holds %lld.",
                          part.c_str(), ll(e.value), ll(e.value2));
        case Fault::Truncated: {
            const char* what = nodes   ? "Can't read node coordinate."
                               : cells ? "Can't read cell connectivity"
                               : data
                                   ? (node_data ? "Can't read node data." : "Can't read cell data.")
                                   : "Can't read binary file";
            return format("%s (the file ends inside the %s)", what, part.c_str());
        }
        case Fault::CellRecord:
            return format("Can't support cell_type[%lld]. (cell %lld)", ll(e.value2),
                          ll(e.value + 1));
        case Fault::UndefinedNode:
            return format("Cell %lld names node %lld, which is not defined.", ll(e.value2),
                          ll(e.value));
        case Fault::DuplicateNode:
            return format("Node id %lld is defined twice.", ll(e.value));
        case Fault::CompCount:
            return format("Can't read step component number (%lld)", ll(e.value));
        case Fault::DataType:
            return format(node_data ? "Can't node data type (Not 1 <= data type >= 4) (%lld)"
                                    : "Can't cell data type (Not 1 < data type > 4) (%lld)",
                          ll(e.value));
        case Fault::Veclen:
            return format(
                "component %lld of the %s has the vector length %lld, which it cannot "
                "hold",
                ll(e.value), part.c_str(), ll(e.value2));
        case Fault::Alloc:
            return format("Can't alloc memory.(%s)", part.c_str());
        default:
            return format("Can't read the %s", part.c_str());
    }
}

// Whether step 1, just read into the field, gave node data and cell data.
void note_first_data(State& st, OMobj_id field) {
    int n = 0;
    st.first_node_data = FLDget_node_data_ncomp(field, &n) == 1 && n > 0;
    st.first_cell_data = false;
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1) return;
    for (int i = 0; i < nsets && !st.first_cell_data; ++i) {
        OMobj_id set = OMnull_obj;
        st.first_cell_data =
            FLDget_cell_set(field, i, &set) == 1 && FLDget_cell_data_ncomp(set, &n) == 1 && n > 0;
    }
}

// ---- binary steps ----

// A step file open for one step: closed with the object.
struct OpenStep {
    FILE* fp = nullptr;
    std::string name;
    ucd::StepFile file;
    OpenStep() = default;
    OpenStep(const OpenStep&) = delete;
    OpenStep& operator=(const OpenStep&) = delete;
    ~OpenStep() {
        if (fp) std::fclose(fp);
    }
};

// Opens the file of step k (from 1) and reads its layout and its step header.
int open_step(const State& st, int k, OpenStep& s, std::string& title) {
    s.name = st.step_files[static_cast<size_t>(k - 1)];
    s.fp = kt_io::open_input(s.name);
    if (!s.fp) {
        const int why = errno;
        return report(s.name, k,
                      format("Can't open binary file [%s] : step [%d]: %s", s.name.c_str(), k,
                             KTwhy_unreadable(s.name.c_str(), why).c_str()));
    }
    ucd::Error err;
    if (!ucd::open_step_file(s.fp, s.file, err) || !ucd::read_step_header(s.file, k, title, err))
        return report(s.name, k, describe(err));
    return 1;
}

// Reads step k's geometry from its open step file into the field (step 0, or time step
// `step` of the all-steps field).
int binary_geometry(State& st, OpenStep& s, int k, OMobj_id field, int step, int nsteps,
                    ucd::StepLog& log) {
    ucd::StepGeometry g;
    ucd::Error err;
    const bool cells = step < 2;
    if (!ucd::read_step_geometry(s.file, g, cells, err)) return report(s.name, k, describe(err));
    if (KTucd_step_nodes(field, g.nnodes, step, log) != 1 ||
        KTucd_step_coordinates(field, g.xyz, g.nnodes, step, log) != 1 ||
        (cells ? KTucd_step_cell_sets(field, g.cells, st.groups, step, nsteps, log)
               : KTucd_step_cells_match(st.groups, g.ncells, log)) != 1)
        return report(s.name, k, log.first());
    ucd::NodeIndex cell_ids;
    if (!cell_ids.build(g.cell_ids, err, true)) return report(s.name, k, describe(err));
    st.nnodes = g.nnodes;
    st.ncells = g.ncells;
    st.node_ids = std::move(g.node_ids);
    st.cell_ids = std::move(cell_ids);
    if (k == 1) {
        st.first_nnodes = st.nnodes;
        st.first_ncells = st.ncells;
        st.first_node_ids = st.node_ids;
        st.first_cell_ids = st.cell_ids;
    }
    return 1;
}

// Reads the data parts of the open step file onto the geometry in force; `first` matches sparse
// values to step 1's ids (the data of step 1 shown with a later step's geometry).
int binary_data(State& st, OpenStep& s, int k, OMobj_id field, int step, bool first,
                ucd::StepLog& log) {
    const ucd::NodeIndex& node_ids = first ? st.first_node_ids : st.node_ids;
    const ucd::NodeIndex& cell_ids = first ? st.first_cell_ids : st.cell_ids;
    ucd::Error err;
    ucd::Block node, cell;
    if (!ucd::read_step_part(s.file, st.nnodes, node_ids, true, node, err))
        return report(s.name, k, describe(err));
    if (KTucd_step_node_data(field, node, st.nnodes, step, log) != 1)
        return report(s.name, k, log.first());
    if (!ucd::read_step_part(s.file, st.ncells, cell_ids, false, cell, err))
        return report(s.name, k, describe(err));
    if (KTucd_step_cell_data(field, cell, st.ncells, st.groups, step, log) != 1)
        return report(s.name, k, log.first());
    if (k == 1 && step == 0) note_first_data(st, field);
    return 1;
}

// ---- one step at a time ----

// Node data and cell data of "out" go before a step's data part is read: what the step does not
// give is not shown with it.
void clear_data(OMobj_id out) {
    FLDset_node_data_ncomp(out, 0);
    int nsets = 0;
    if (FLDget_ncell_sets(out, &nsets) != 1) return;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out, i, &set) == 1) FLDset_cell_data_ncomp(set, 0);
    }
}

// A later step of cycle type "geom" shows step 1's data, which must fit its geometry.
int first_data_fits(const State& st, const std::string& file, int k) {
    if (st.first_node_data && st.nnodes != st.first_nnodes)
        return report(file, k,
                      format("the step has %lld nodes, step 1, whose data every step shows, has "
                             "%lld",
                             ll(st.nnodes), ll(st.first_nnodes)));
    if (st.first_cell_data && st.ncells != st.first_ncells)
        return report(file, k,
                      format("the step has %lld cells, step 1, whose data every step shows, has "
                             "%lld",
                             ll(st.ncells), ll(st.first_ncells)));
    return 1;
}

void publish_counts(const kt::om::Params& p, const State& st) {
    p.set("num_nodes", st.nnodes);
    p.set("num_cells", st.ncells);
}

int text_step(State& st, FILE* fp, OMobj_id obj, OMobj_id out, int k) {
    const kt::om::Params p(obj);
    ucd::StepLog log(kReadUcd3Routine, true);
    ucd::LineReader in(fp);
    std::string title;
    if (!in.seek(st.pos[static_cast<size_t>(k - 1)]) || !KTucd_read_step_line(in, k, title))
        return report(st.path, k, "Can't find 'step' or step number is incorrect.");
    p.set("step_title", title);
    if (st.reads_geometry(k)) {
        st.geometry = false;
        if (KTucd_read_step_geometry(in, st.nnodes, st.ncells, out, st.groups, 0, st.total, log) !=
            1) {
            KTucd_free_cells(&st.groups);
            return report(st.path, k, log.first());
        }
        st.geometry = true;
        publish_counts(p, st);
        if (k == 1) {
            st.first_nnodes = st.nnodes;
            st.first_ncells = st.ncells;
        }
    }
    // Step 1's data part follows its geometry; a step of cycle type "geom" shows it too.
    if (k == 1 || !st.carries_data(k)) {
        if (k > 1 && first_data_fits(st, st.path, k) != 1) return -2;
        if (!in.seek(st.pos.back())) return report(st.path, 1, "Can't read step data value");
    }
    clear_data(out);
    if (KTucd_read_step_data(in, st.nnodes, st.ncells, out, st.groups, 0, log) != 1)
        return report(st.path, st.carries_data(k) ? k : 1, log.first());
    if (k == 1) note_first_data(st, out);
    return 1;
}

int list_step(State& st, OMobj_id obj, OMobj_id out, int k) {
    const kt::om::Params p(obj);
    ucd::StepLog log(kReadUcd3Routine, true);
    OpenStep s;
    std::string title;
    ucd::Error err;
    if (open_step(st, k, s, title) != 1) return -2;
    p.set("step_title", title);
    if (st.reads_geometry(k)) {
        st.geometry = false;
        if (binary_geometry(st, s, k, out, 0, st.total, log) != 1) {
            KTucd_free_cells(&st.groups);
            return -2;
        }
        st.geometry = true;
        publish_counts(p, st);
    } else if (st.carries_geometry(k)) {
        ucd::StepSummary skipped;
        if (!ucd::skip_step_geometry(s.file, skipped, err)) return report(s.name, k, describe(err));
    }
    clear_data(out);
    if (st.carries_data(k)) return binary_data(st, s, k, out, 0, false, log);
    // Cycle type "geom": step 1's data parts, from step 1's file.
    if (first_data_fits(st, s.name, k) != 1) return -2;
    OpenStep one;
    ucd::StepSummary skipped;
    if (open_step(st, 1, one, title) != 1) return -2;
    if (!ucd::skip_step_geometry(one.file, skipped, err)) return report(one.name, 1, describe(err));
    return binary_data(st, one, 1, out, 0, true, log);
}

int read_step(State& st, FILE* fp, OMobj_id obj, OMobj_id out, int k) {
    return st.form == State::Form::Text ? text_step(st, fp, obj, out, k)
                                        : list_step(st, obj, out, k);
}

// ---- Store All Steps ----

int read_all_steps(State& st, FILE* fp, OMobj_id obj, OMobj_id all) {
    const int n = st.total;
    ucd::StepLog log(kReadUcd3Routine, true);
    st.titles.assign(static_cast<size_t>(n), std::string());
    if (FLDset_time_nsteps(all, n) != 1) return report(st.path, 0, "Can't set num_steps.");
    std::unique_ptr<ucd::LineReader> in;
    if (st.form == State::Form::Text) {
        // Past the comment lines, the step count and the cycle type.
        std::rewind(fp);
        in = std::make_unique<ucd::LineReader>(fp);
        ucd::Line line;
        bool header = false;
        while (in->next(line))
            if (*line.begin != '#') {
                header = true;
                break;
            }
        if (!header || !in->next(line)) return report(st.path, 0, "Can't read header section.");
    }
    for (int k = 1; k <= n; ++k) {
        int stop = 0;
        OMstatus_check(10 + 85 * (k - 1) / n, nullptr, &stop);
        if (stop) return -2;
        std::string& title = st.titles[static_cast<size_t>(k - 1)];
        if (in) {
            if (!KTucd_read_step_line(*in, k, title))
                return report(st.path, k, "Can't find 'step' or step number is incorrect.");
            if (st.carries_geometry(k) &&
                KTucd_read_step_geometry(*in, st.nnodes, st.ncells, all, st.groups, k, n, log) != 1)
                return report(st.path, k, log.first());
            if (st.carries_data(k) &&
                KTucd_read_step_data(*in, st.nnodes, st.ncells, all, st.groups, k, log) != 1)
                return report(st.path, k, log.first());
            continue;
        }
        OpenStep s;
        if (open_step(st, k, s, title) != 1) return -2;
        if (st.carries_geometry(k) && binary_geometry(st, s, k, all, k, n, log) != 1) return -2;
        if (st.carries_data(k) && binary_data(st, s, k, all, k, false, log) != 1) return -2;
    }
    if (st.cycle == "data" && KTucd_copy_coordinates(all, n, log) != 1)
        return report(st.path, 0, "Can't copy coordinates.");
    if (st.cycle == "geom" && KTucd_copy_first_step_data(all, n, log) != 1)
        return report(st.path, 0, "Can't copy node and cell data.");
    if (KTucd_set_time_values(all, n, st.titles, log) != 1)
        return report(st.path, 0, "Can't set time.");
    const kt::om::Params p(obj);
    publish_counts(p, st);
    return 1;
}

int show_stored(State& st, OMobj_id obj, OMobj_id out, int k) {
    const kt::om::Params p(obj);
    ucd::StepLog log(kReadUcd3Routine, true);
    const OMobj_id all = p.find("out_all");
    if (OMis_null_obj(all)) return report(st.path, k, "Can't get 'out_all' object id.");
    if (KTucd_extract_step(all, k - 1, out, log) != 1)
        return report(st.path, k, "Can't extract one step. " + log.first());
    p.set("step_title", st.titles[static_cast<size_t>(k - 1)]);
    return 1;
}

// ---- the scan ----

int scan(State& st, const char* file, FILE* fp, OMobj_id obj, OMobj_id out, bool new_file,
         bool store_all) {
    const kt::om::Params p(obj);
    st = State{};
    st.form = State::Form::Failed;  // until the scan is through
    st.path = file ? file : "";
    st.store_all = store_all;
    p.set("total", 0);
    KTucd_reset_field(out, 0);
    const OMobj_id all = p.find("out_all");
    if (!OMis_null_obj(all)) KTucd_reset_field(all, 1);

    Header h;
    const int kind = KTucd_file_kind(fp);
    if (kind == 3 && read_header_section(fp, h) != 1)
        return report(st.path, 0, "Can't read header section.");
    std::rewind(fp);
    p.set("cycle_type", h.cycle);
    p.set("step_title", std::string());

    if (!is_cycle(h.cycle)) {
        // A single-step file, read once.
        const int r = KTucd_read_single_step(fp, out, st.path.c_str());
        if (r == -14) return report(st.path, 0, "the file is empty");
        if (r != 1) return r;
        st.form = State::Form::Single;
        st.total = 1;
        p.set("total", 1);
        p.set_watched("current_step", 1);
        p.set("new_format", 0);
        return 1;
    }

    st.cycle = h.cycle;
    const State::Form form = h.list ? State::Form::List : State::Form::Text;
    st.form = form;
    if (h.list) {
        for (const std::string& name : h.names)
            st.step_files.push_back(step_file_name(st.path, name));
        st.total = static_cast<int>(std::min<size_t>(st.step_files.size(), INT_MAX));
        // Every step's file is looked at now, not when its step comes: a list whose later
        // files are missing, folders or pipes is no set of steps, and is told at once.
        for (int k = 2; k <= st.total; ++k) {
            const std::string name = st.step_files[static_cast<size_t>(k - 1)];
            FILE* step_fp = kt_io::open_input(name);
            if (!step_fp) {
                const int why = errno;
                st.step_files.clear();
                st.total = 0;
                return report(name, k,
                              format("Can't open binary file [%s] : step [%d]: %s", name.c_str(),
                                     k, KTwhy_unreadable(name.c_str(), why).c_str()));
            }
            std::fclose(step_fp);
        }
    } else {
        if (h.nsteps < 1) return report(st.path, 0, "num step must be greater than 0");
        // Every step takes at least its step line ("stepN"), and steps are counted in ints.
        if (h.nsteps > INT_MAX || h.nsteps > ucd::sat_add(ucd::remaining_bytes(fp), 1) / 6)
            return report(
                st.path, 0,
                format("The step count %lld is larger than the file can hold.", ll(h.nsteps)));
        st.total = static_cast<int>(h.nsteps);
    }

    if (store_all) {
        if (OMis_null_obj(all)) return report(st.path, 0, "Can't get 'out_all' object id.");
        const int r = read_all_steps(st, fp, obj, all);
        if (r != 1) return r;
        if (show_stored(st, obj, out, 1) != 1) return -2;
    } else {
        if (st.form == State::Form::Text) {
            ucd::StepLog log(kReadUcd3Routine, true);
            if (KTucd_scan_step_positions(fp, st.total, st.cycle, st.pos, log) != 1)
                return report(st.path, 0, log.first());
        }
        // A first step that fails part way leaves no half-made field behind.
        if (read_step(st, fp, obj, out, 1) != 1) {
            KTucd_reset_field(out, 0);
            return -2;
        }
    }
    if (new_file) p.set("store_all_visible", 1);
    p.set("total", st.total);
    p.set_watched("current_step", 1);
    p.set("new_format", 1);
    return 1;
}

// A scan that failed leaves no steps to move between.
int scan_failed(State& st, OMobj_id obj, int r) {
    KTucd_free_cells(&st.groups);
    st.form = State::Form::Failed;
    st.geometry = false;
    kt::om::Params(obj).set_watched("current_step", 0);
    return r;
}

// The step asked for and whether it changed: "forward" and "backward" move one step round the
// steps, a "current_step" outside them is told and brought back to the nearest.
bool wanted_step(State& st, OMobj_id obj, int seq, int& k) {
    const kt::om::Params p(obj);
    k = p.get("current_step", 1);
    const bool fw = p.changed("forward", seq), bw = p.changed("backward", seq);
    if (fw) k = k + 1 > st.total ? 1 : k + 1;
    if (bw) k = k - 1 < 1 ? st.total : k - 1;
    if (fw || bw) {
        p.set_watched("current_step", k);
        return true;
    }
    if (!p.changed("current_step", seq)) return false;
    if (k < 1 || k > st.total) {
        ERRverror(kReadUcd3Routine, ERR_ERROR, "\"%s\": Step number %d does not exist.",
                  st.path.c_str(), k);
        k = std::clamp(k, 1, st.total);
        p.set_watched("current_step", k);
    }
    return true;
}

const KTreader_desc kUcd3Record = {nullptr, KTread_ucd3_update, KTucd3_reader_delete, nullptr};

}  // namespace

const KTreader_desc* KTreader_desc_ucd3() {
    return &kUcd3Record;
}

int KTread_ucd3_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq) {
    OMstatus_check(10, "", nullptr);
    const kt::om::Params p(obj);
    // A plain reader object keeps nothing between updates (and has no step controls): each of
    // its updates reads the file's first step afresh.
    State once;
    State* st = state_of(obj).get_or_make();
    if (!st) st = &once;
    const bool new_file = p.changed("filename", seq);
    const bool sa_changed = p.changed("store_all", seq);
    bool store_all = p.get("store_all", 0) == 1;
    if (new_file) {
        if (store_all) p.set_watched("store_all", 0);
        p.set("store_all_visible", 0);
        store_all = false;
    } else if (sa_changed && !store_all) {
        p.set("store_all_visible", 0);
    }
    int r = 1;
    int k = 0;
    if (new_file || sa_changed || st->form == State::Form::None) {
        r = scan(*st, file, fp, obj, out, new_file, store_all);
        if (r != 1) r = scan_failed(*st, obj, r);
    } else if (st->form == State::Form::Failed) {
        r = -2;  // told by the scan; nothing is shown until a new file or "store_all"
    } else if (st->multi() && wanted_step(*st, obj, seq, k)) {
        r = st->store_all ? show_stored(*st, obj, out, k) : read_step(*st, fp, obj, out, k);
    }
    OMstatus_check(100, "<Idle>", nullptr);
    return r;
}

int KTucd3_reader_delete(OMobj_id obj) {
    state_of(obj).reset();
    return 1;
}

int KTcheck_ucd3(const char* file, FILE* fp) {
    const int kind = KTucd_file_kind(fp);
    if (kind == 0) return -2;
    if (kind != 3) {
        const int code = KTucd_binary_type_code(file, fp);
        return code == 0 ? -2 : code;
    }
    Header h;
    const int read = read_header_section(fp, h);
    std::rewind(fp);
    if (read != 1) return -2;
    if (!h.list) {
        const int code = KTucd3_text_type_code(fp);
        return code == 0 ? -2 : code;
    }
    if (!is_cycle(h.cycle)) return -2;
    State st;
    st.step_files.push_back(step_file_name(file ? file : "", h.names.front()));
    OpenStep s;
    s.name = st.step_files.front();
    s.fp = kt_io::open_input(s.name);
    if (!s.fp) return -2;
    ucd::Error err;
    std::string title;
    ucd::StepSummary sum;
    if (!ucd::open_step_file(s.fp, s.file, err) || !ucd::read_step_header(s.file, 1, title, err) ||
        !ucd::summarize_step(s.file, sum, err))
        return -2;
    const int code = KTucd3_config_code(sum.dim, sum.node_comps, sum.cell_comps);
    return code == 0 ? -2 : code;
}
