/*
 * Writes node coordinates and node data as comma-separated text in two ways. write_csv_stream does
 * its work in one call: it fetches and checks the field, then opens the file and writes a block of
 * rows for each polyline. write_csv_arline can span several calls: it gathers columns in an
 * ArlineJob kept with the object, while arline_step asks the network for one cell-data component
 * at a time and schedules itself again until the list is used up and the file can be written. Both
 * build their output with Text and clear "trig" only after the file has closed without error.
 */
#include "src/writers/csv_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"

namespace {

constexpr const char* kStreamRoutine = "write_csv_stream";
constexpr const char* kRoutine = "write_csv";
constexpr const char* kAxes[] = {"X", "Y", "Z"};

// One column source: a node-data component with its values in its own type.
struct Column {
    std::string label;
    int type = DTYPE_FLOAT;
    // Values per node, stored side by side: value j of node n is at n * veclen + j, so with veclen
    // 3 value 1 of node 2 is at index 7.
    int veclen = 1;
    // Must live as long as the column, since put_value reads straight from it for each row.
    ArrBlock<const void> values;
};

// The text of a file, handed to the output a large piece at a time.
class Text {
  public:
    // The 256 spare characters let a short addition cross kPiece without a reallocation before
    // full() empties the buffer.
    explicit Text(kt_io::OutputFile& out) : out_(out) { buf_.reserve(kPiece + 256); }
    void add(std::string_view s) {
        buf_ += s;
        full();
    }
    void add(char c) {
        buf_ += c;
        full();
    }
    // As printf's "%d" or "%ld".
    void integer(int64_t v) {
        // Enough for any 64-bit value, which needs at most 19 digits and a sign.
        char tmp[24];
        buf_.append(tmp, std::to_chars(tmp, tmp + sizeof tmp, v).ptr);
        full();
    }
    // The shortest text that reads back as the same value of its own type (a float as a float:
    // 0.1f is "0.1"), in plain or exponent notation, whichever is shorter; a fixed number of
    // decimals would lose the small values and the last digits of the others.
    template <typename Real>
    void real(Real v) {
        char tmp[64];
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        // If the conversion fails, the range is empty and nothing is appended.
        buf_.append(tmp, r.ec == std::errc() ? r.ptr : tmp);
        full();
    }
    // Has to be called after the last row and before the output is closed: add() sends text on
    // only when a whole piece has gathered, and there is no destructor to send the rest.
    void flush() {
        if (!buf_.empty()) out_.write(buf_.data(), static_cast<int64_t>(buf_.size()));
        buf_.clear();
    }

  private:
    void full() {
        if (buf_.size() >= kPiece) flush();
    }
    static constexpr size_t kPiece = 256 * 1024;
    kt_io::OutputFile& out_;
    std::string buf_;
};

// Value i of a component's stored values, written by its type.
void put_value(Text& t, const Column& c, int64_t i) {
    const void* p = c.values.get();
    switch (c.type) {
        case DTYPE_CHAR:
            // Read as signed: a stored 0xFF gives -1 here and 255 under DTYPE_BYTE. Going through
            // integer() also makes it a number rather than a character.
            t.integer(static_cast<const int8_t*>(p)[i]);
            break;
        case DTYPE_BYTE:
            t.integer(static_cast<const uint8_t*>(p)[i]);
            break;
        case DTYPE_SHORT:
            t.integer(static_cast<const int16_t*>(p)[i]);
            break;
        case DTYPE_INT:
            t.integer(static_cast<const int32_t*>(p)[i]);
            break;
        case DTYPE_FLOAT:
            t.real(static_cast<const float*>(p)[i]);
            break;
        case DTYPE_DOUBLE:
            t.real(static_cast<const double*>(p)[i]);
            break;
        default:
            // fetch_component lets through only types from DTYPE_CHAR to DTYPE_LONG; one in that
            // range without a case above is read as 64-bit integers.
            t.integer(static_cast<const int64_t*>(p)[i]);
            break;
    }
}

// The header cells of a column: its label, or one per value of a vector.
void put_label(Text& t, const Column& c) {
    for (int j = 0; j < c.veclen; ++j) {
        if (j) t.add(',');
        // The index is added before quoting, so it ends up inside the quotes: the label a,b with
        // two values gives "a,b[0]","a,b[1]".
        t.add(KTcsv_field(c.veclen == 1 ? c.label : c.label + "[" + std::to_string(j) + "]"));
    }
}

// The values of node `node` in every column, each preceded by a comma.
void put_columns(Text& t, const std::vector<Column>& cols, int64_t node) {
    for (const Column& c : cols)
        for (int j = 0; j < c.veclen; ++j) {
            t.add(',');
            put_value(t, c, node * c.veclen + j);
        }
}

// The coordinates of a node, separated by commas.
void put_coords(Text& t, const float* xyz, int nspace, int64_t node) {
    for (int k = 0; k < nspace; ++k) {
        if (k) t.add(',');
        // Coordinates are interleaved by node: in two dimensions node 3 has its X at index 6 and
        // its Y at 7.
        t.real(xyz[node * nspace + k]);
    }
}

// A component of a field with its values for reading → false with *why set. Values of no known
// type, or fewer than its nodes need, are refused: they would give no value or another node's.
bool fetch_component(OMobj_id field, int comp, int64_t nnodes, Column* c, std::string* why) {
    char label[256] = {};
    FLDget_node_data_label(field, comp, label, sizeof label);
    c->label = label;
    // A component whose vector length is not given, or is below 1, is treated as one value per
    // node, which keeps the size check and the indexing below meaningful.
    if (FLDget_node_data_veclen(field, comp, &c->veclen) != 1 || c->veclen < 1) c->veclen = 1;
    int type = -1;
    void* p = nullptr;
    int64_t size = 0;
    if (FLDget_node_data_v(field, comp, &type, &p, &size, OM_GET_ARRAY_RD) != 1 || !p) {
        *why = "its node data " + std::to_string(comp) + " cannot be read";
        return false;
    }
    // Handed to the column before the type and size checks, so that the early returns below need
    // no release of their own.
    c->values = ArrBlock<const void>(p, size);
    c->type = type;
    if (type < DTYPE_CHAR || type > DTYPE_LONG) {
        *why = "ERROR : Unknown Data Type (node data " + std::to_string(comp) + ")";
        return false;
    }
    // put_value does no bounds check, so this is what keeps its index inside the block: 10 nodes
    // of 3 values need a size of at least 30. A larger block is accepted.
    if (size < nnodes * c->veclen) {
        *why = "its node data " + std::to_string(comp) + " has " + std::to_string(size) +
               " values, fewer than its " + std::to_string(nnodes) + " nodes";
        return false;
    }
    return true;
}

// Nodes, dimensions and coordinates of a field → false with *why set.
bool fetch_nodes(OMobj_id field, int64_t* nnodes, int* nspace, ArrBlock<const float>* xyz,
                 std::string* why) {
    // More than three dimensions are refused because kAxes has only three names for the header.
    if (FLDget_nnodes(field, nnodes) != 1 || FLDget_nspace(field, nspace) != 1 || *nspace < 1 ||
        *nspace > 3 || *nnodes < 0) {
        *why = "ERROR : Could not get nnodes or nspace.";
        return false;
    }
    float* p = nullptr;
    int64_t size = 0;
    // A field without nodes is accepted without asking for coordinates; the pointer then stays
    // null, the size 0, and the length check below passes.
    if (*nnodes > 0 && (FLDget_coord(field, &p, &size, OM_GET_ARRAY_RD) != 1 || !p)) {
        *why = "ERROR : Could not get coords.";
        return false;
    }
    *xyz = ArrBlock<const float>(p, size);
    if (size < *nnodes * *nspace) {
        *why = "it has fewer coordinates than nodes";
        return false;
    }
    return true;
}

// Progress of the rows: a new percentage only, and the user's stop request.
class Progress {
  public:
    // A total of at least 1 keeps the division in at() defined when there are no rows.
    explicit Progress(int64_t total) : total_(total > 0 ? total : 1) {}
    // → true when the user asked to stop.
    bool at(int64_t done) {
        // Rows take the range from 10 to 95: 50 of 200 done gives 10 + 21 = 31. The callers report
        // 10 before the rows and 100 once the file is closed.
        const int pct = 10 + static_cast<int>(done * 85 / total_);
        // The status call, and with it the check for a stop request, is made only when the
        // percentage changes, so at most 86 times however many rows there are.
        if (pct == last_) return false;
        last_ = pct;
        int stop = 0;
        OMstatus_check(pct, "write csv stream", &stop);
        return stop != 0;
    }

  private:
    int64_t total_;
    int last_ = -1;
};

// Closes the output → true when it is all in place; a report names the file otherwise.
bool close_output(kt_io::OutputFile& out, const char* routine, const std::string& name) {
    if (out.close()) return true;
    ERRverror(routine, ERR_ERROR, "could not write all of \"%s\": %s", name.c_str(),
              out.why().c_str());
    return false;
}

kt_io::OutputFile open_output(const char* routine, const std::string& name) {
    kt_io::OutputFile out = kt_io::OutputFile::open(name.c_str(), "wt");
    if (!out)
        ERRverror(routine, ERR_ERROR, "cannot write \"%s\": %s", name.c_str(), out.why().c_str());
    return out;
}

// ---- the node writer's work between its settled steps ----

struct ArlineJob {
    std::string file;
    // The node count that each column has to match, since a row joins values with the same node
    // index.
    int64_t nnodes = 0;
    int nspace = 0;
    ArrBlock<const float> xyz;
    std::vector<Column> columns;
    std::vector<int> cell_comps;  // still to take, in order
    // Index of the next component to ask for. While a request is outstanding, the one awaited is
    // therefore at next - 1.
    size_t next = 0;
    // Set when no node data is wanted: the coordinates then come from the first "in_cell"
    // delivered instead of from "in".
    bool nodes_from_cell = false;
};

kt::om::ObjectState<ArlineJob> job_of(OMobj_id obj) {
    // The update method, arline_step and the removal method all reach the job through this one
    // name, so it must stay the same for all of them.
    return kt::om::ObjectState<ArlineJob>(obj, "local_ptr");
}

// Expects a finished job: coordinates and all columns fetched and checked against nnodes. The
// first line holds the node count, the second the headings, and then comes one row per node. Each
// coordinate is followed by a comma, which works because a job reaches this point with at least
// one column.
bool write_arline_file(OMobj_id obj, const ArlineJob& job) {
    kt_io::OutputFile out = open_output(kRoutine, job.file);
    if (!out) return false;
    Text t(out);
    t.integer(job.nnodes);
    t.add('\n');
    for (int k = 0; k < job.nspace; ++k) {
        t.add(kAxes[k]);
        t.add(',');
    }
    for (size_t c = 0; c < job.columns.size(); ++c) {
        if (c) t.add(',');
        put_label(t, job.columns[c]);
    }
    t.add('\n');
    Progress progress(job.nnodes);
    for (int64_t i = 0; i < job.nnodes; ++i) {
        for (int k = 0; k < job.nspace; ++k) {
            t.real(job.xyz[i * job.nspace + k]);
            t.add(',');
        }
        // Columns separated by commas: the first without one before it.
        std::string_view sep = "";
        for (const Column& c : job.columns)
            for (int j = 0; j < c.veclen; ++j) {
                t.add(sep);
                sep = ",";
                put_value(t, c, i * c.veclen + j);
            }
        t.add('\n');
        if (progress.at(i + 1)) {
            ERRverror(kRoutine, ERR_WARNING, "writing \"%s\" was stopped; the file is as it was",
                      job.file.c_str());
            // Leaves before "end_trig" and "trig" are touched; only a completed file changes them.
            return false;
        }
    }
    t.flush();
    if (!close_output(out, kRoutine, job.file)) return false;
    const kt::om::Params p(obj);
    p.set("end_trig", 1);
    p.set("trig", 0);
    OMstatus_check(100, "Complete.", nullptr);
    return true;
}

// Takes the next chosen cell-data component once the network has settled after
// "cur_cell_comp_num" was set, and writes the file after the last.
int arline_step(OMobj_id obj) {
    const kt::om::ObjectState<ArlineJob> state = job_of(obj);
    ArlineJob* job = state.get();
    // The job may have been dropped by write_csv_arline_delete between scheduling and this call;
    // there is then nothing left to do.
    if (!job) return 0;
    const kt::om::Params p(obj);
    const OMobj_id in_cell = p.object("in_cell");
    std::string why;
    int64_t nnodes = 0;
    // False only on the direct call from write_csv_arline, when nothing has been asked for yet.
    // With components 4 and 7 chosen, the first call asks for 4, the second takes 4 and asks for
    // 7, and the third takes 7 and writes the file.
    if (job->next > 0) {
        // The component just asked for, as node data 0 of "in_cell".
        const int k = job->cell_comps[job->next - 1];
        bool ok = FLDget_nnodes(in_cell, &nnodes) == 1;
        if (!ok) why = "ERROR : Could not get nnodes.";
        // Only the first delivery supplies the nodes; once a column is there, later ones are just
        // compared with them.
        if (ok && job->nodes_from_cell && job->columns.empty()) {
            ok = fetch_nodes(in_cell, &job->nnodes, &job->nspace, &job->xyz, &why);
        }
        // The count is read afresh on every step, because the network has run in between and may
        // have delivered a different field.
        if (ok && nnodes != job->nnodes) {
            ok = false;
            why = "in_cell has " + std::to_string(nnodes) + " nodes, not " +
                  std::to_string(job->nnodes);
        }
        Column c;
        if (ok) ok = fetch_component(in_cell, 0, job->nnodes, &c, &why);
        if (!ok) {
            ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": cell data %d at the nodes: %s",
                      job->file.c_str(), k, why.c_str());
            // Dropping the job is what allows another attempt: write_csv_arline starts nothing
            // while one is kept.
            state.reset();
            return 0;
        }
        job->columns.push_back(std::move(c));
    }
    if (job->next < job->cell_comps.size()) {
        // The position moves on before the step is scheduled, so the next call finds the awaited
        // component just behind it.
        const int k = job->cell_comps[job->next++];
        OMpush_ctx(obj, 0, 0, 0);
        p.set("cur_cell_comp_num", k);
        OMpop_ctx(obj);
        OMrun_when_settled(obj, arline_step);
        return 1;
    }
    // The job is taken out of the object before writing, so a failed or stopped write leaves none
    // behind to block the next trigger, and it is freed on return.
    const std::unique_ptr<ArlineJob> done = state.take();
    return write_arline_file(obj, *done) ? 1 : 0;
}

}  // namespace

std::string KTcsv_field(std::string_view text) {
    // Text without any of these four characters passes unchanged, empty text included. Otherwise
    // 5" pipe, for example, becomes "5"" pipe".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

int write_csv_stream(OMobj_id obj, int, int) {
    OMstatus_check(0, "write csv", nullptr);
    const kt::om::Params p(obj);
    const bool asked = p.get("trig", 0) != 0;
    const std::optional<std::string> name = p.get_string("csv_fname");
    if (!name || name->empty()) {
        // Without a name the result is 0 in any case, but the error is raised only when a write
        // was asked for.
        if (asked) ERRverror(kStreamRoutine, ERR_ERROR, "no file to write: csv_fname has no name");
        return 0;
    }
    if (!asked) return 1;
    // Works as a switch, not a count: any value but 0 writes all node-data components.
    const bool with_data = p.get("comp_num", 0) != 0;
    OMstatus_check(10, "write csv", nullptr);

    // Everything is fetched and checked before the file is opened: a refused input leaves the
    // file that was there as it was.
    const OMobj_id in = p.object("in");
    // Reports and returns 0, so each check can leave with one statement. "trig" keeps its value
    // after a refusal.
    auto refuse = [&](const std::string& why) {
        ERRverror(kStreamRoutine, ERR_ERROR, "cannot write \"%s\": %s", name->c_str(), why.c_str());
        return 0;
    };
    int64_t nnodes = 0;
    int nspace = 0;
    ArrBlock<const float> xyz;
    std::string why;
    if (!fetch_nodes(in, &nnodes, &nspace, &xyz, &why)) return refuse(why);
    OMobj_id set = OMnull_obj;
    int npolys = 0;
    if (FLDget_cell_set(in, 0, &set) != 1 || FLDget_npolys(set, &npolys) != 1 || npolys < 0)
        return refuse("its first cell set holds no polylines");
    ArrBlock<const int64_t> polys;
    int64_t psize = 0;
    {
        int64_t* lp = nullptr;
        // No polylines at all is a valid input: the list is not asked for, and the file gets only
        // its count and heading lines.
        if (npolys > 0 && (FLDget_poly_connect(set, &lp, &psize, OM_GET_ARRAY_RD) != 1 || !lp))
            return refuse("the polylines of its first cell set cannot be read");
        polys = ArrBlock<const int64_t>(lp, psize);
    }
    // Each polyline takes two entries, its first and its last node, so 5 polylines need at least
    // 10.
    if (psize < 2 * int64_t{npolys}) return refuse("its polyline list is shorter than its count");
    for (int e = 0; e < npolys; ++e) {
        const int64_t s = polys[2 * e], l = polys[2 * e + 1];
        // The row loop reads coordinates and columns by node number without checking again, so
        // every range has to be proved here. Together the three tests cover both ends: with 10
        // nodes, 4 to 9 passes and 4 to 10 is refused. A polyline of one node, with both ends
        // equal, is allowed.
        if (s < 0 || l < s || l >= nnodes)
            return refuse("polyline " + std::to_string(e + 1) + " runs from node " +
                          std::to_string(s) + " to node " + std::to_string(l) + ", outside its " +
                          std::to_string(nnodes) + " nodes");
    }
    std::vector<Column> cols;
    if (with_data) {
        int ncomp = 0;
        FLDget_node_data_ncomp(in, &ncomp);
        for (int c = 0; c < ncomp; ++c) {
            Column col;
            if (!fetch_component(in, c, nnodes, &col, &why)) return refuse(why);
            cols.push_back(std::move(col));
        }
    }

    kt_io::OutputFile out = open_output(kStreamRoutine, *name);
    if (!out) return 0;
    Text t(out);
    t.integer(npolys);
    t.add(',');
    // This is the node count of the field, not the number of rows: a node shared by two polylines
    // is written twice, and one outside all of them not at all.
    t.integer(nnodes);
    t.add('\n');
    for (int k = 0; k < nspace; ++k) {
        if (k) t.add(',');
        t.add(kAxes[k]);
    }
    for (const Column& c : cols) {
        t.add(',');
        put_label(t, c);
    }
    t.add('\n');
    Progress progress(npolys);
    for (int e = 0; e < npolys; ++e) {
        const int64_t s = polys[2 * e], l = polys[2 * e + 1];
        t.add("line");
        t.integer(e + 1);
        t.add(',');
        // Both ends belong to the polyline: nodes 4 to 9 as the first one give "line1,6" and then
        // six rows.
        t.integer(l - s + 1);
        t.add('\n');
        for (int64_t node = s; node <= l; ++node) {
            put_coords(t, xyz.get(), nspace, node);
            put_columns(t, cols, node);
            t.add('\n');
        }
        // Progress counts polylines here, so a stop request takes effect only after a complete
        // one.
        if (progress.at(e + 1)) {
            ERRverror(kStreamRoutine, ERR_WARNING,
                      "writing \"%s\" was stopped; the file is as it was", name->c_str());
            return 0;
        }
    }
    t.flush();
    if (!close_output(out, kStreamRoutine, *name)) return 0;
    p.set("trig", 0);
    OMstatus_check(100, "Complete.", nullptr);
    return 1;
}

int write_csv_arline(OMobj_id obj, int, int) {
    OMstatus_check(0, "write csv", nullptr);
    const kt::om::Params p(obj);
    const bool asked = p.get("trig", 0) != 0;
    const std::optional<std::string> name = p.get_string("csv_fname");
    if (!name || name->empty()) {
        if (asked) ERRverror(kRoutine, ERR_ERROR, "write_csv ERROR : csv_fname == NULL.");
        return 0;
    }
    if (!asked) return 1;
    const kt::om::ObjectState<ArlineJob> state = job_of(obj);
    // A write under way goes on; the trigger set again meanwhile asks for nothing more.
    if (state.get()) return 1;

    const int node_size = p.get("node_comp_size", 0);
    const int cell_size = p.get("cell_comp_size", 0);
    // A size of 0 switches its kind of data off, whatever component count is set beside it.
    const int node_ncomp = node_size != 0 ? p.get("node_ncomp", 0) : 0;
    const int cell_ncomp = cell_size != 0 ? p.get("cell_ncomp", 0) : 0;
    if (node_ncomp <= 0 && cell_ncomp <= 0) return 1;

    auto refuse = [&](const std::string& why) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s", name->c_str(), why.c_str());
        return 0;
    };
    auto job = std::make_unique<ArlineJob>();
    job->file = *name;
    std::string why;
    if (node_ncomp > 0) {
        const OMobj_id in = p.object("in");
        if (!fetch_nodes(in, &job->nnodes, &job->nspace, &job->xyz, &why)) return refuse(why);
        int ncomp = 0;
        FLDget_node_data_ncomp(in, &ncomp);
        // Asking for fewer components than the field has is fine: the first node_ncomp are taken
        // in order.
        if (ncomp < node_ncomp)
            return refuse("node_ncomp asks for " + std::to_string(node_ncomp) +
                          " node-data components; in has " + std::to_string(ncomp));
        for (int c = 0; c < node_ncomp; ++c) {
            Column col;
            if (!fetch_component(in, c, job->nnodes, &col, &why)) return refuse(why);
            job->columns.push_back(std::move(col));
        }
    } else {
        // "in" is not read at all in this case.
        job->nodes_from_cell = true;
    }
    if (cell_ncomp > 0) {
        const ArrBlock<const int> chosen = p.get_array<int>("cell_comp");
        // Only the first cell_ncomp entries count, so a longer array is accepted.
        if (chosen.size() < cell_ncomp)
            return refuse("cell_ncomp asks for " + std::to_string(cell_ncomp) +
                          " cell-data components; cell_comp names " +
                          std::to_string(chosen.size()));
        // Copied into the job, because the steps that use the list run after this call has
        // returned.
        job->cell_comps.assign(chosen.get(), chosen.get() + cell_ncomp);
    }
    OMstatus_check(10, "write csv", nullptr);
    // With node data alone there is nothing to wait for, so the file is written within this call
    // and no job is stored.
    if (job->cell_comps.empty()) return write_arline_file(obj, *job) ? 1 : 0;
    // The job has to be stored before arline_step is called, since that finds it only through the
    // object.
    if (!state.reset(std::move(job)))
        return refuse("the writer has no local_ptr to keep its work in");
    // This first step only asks for the first component; the 1 it returns means that the write is
    // under way, not that the file exists.
    return arline_step(obj);
}

int write_csv_arline_delete(OMobj_id obj, int, int) {
    // A step still scheduled after this finds no job and returns without writing.
    job_of(obj).reset();
    return 1;
}
