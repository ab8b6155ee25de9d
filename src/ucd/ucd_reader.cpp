// The "ucd" reader record and its step control, the type codes of UCD files and their probes.
#include "src/ucd/ucd_reader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/om/object_state.h"
#include "platform/om/params.h"
#include "src/readers/kt_reader.h"
#include "src/ucd/ucd_parse.h"
#include "src/ucd/ucd_steps.h"

namespace {

// Reads UCD files into field objects and gives them type codes. An update first sorts the stream
// by its header: a single-step, binary or empty file goes straight to the single-step reader, a
// step list goes through load or step change, and a refused header ends with one message. A load
// either keeps all steps in a second field or records byte offsets, and a later step change
// depends on those records, which live as named values on the reader object. The probes scan a
// file without building a field, and they share one code rule with the finished reader.
constexpr const char* kRoutine = "KTread_ucd";

using Titles = std::vector<std::string>;
using Positions = std::vector<int64_t>;

// ---- values of the reader object ----

// What the reader object holds between updates, taken out of it while a load rebuilds it.
struct Held {
    // Filled by the first step's geometry and handed on to every later step read, so it must
    // outlive the load in both storage modes.
    std::unique_ptr<ucd::CellGroups> top;
    // One title per step, made only when all steps are stored; otherwise change_step rereads the
    // title from the file.
    std::unique_ptr<Titles> titles;
    // Made only when steps are read on demand. For n steps it has n + 1 entries: the offset of
    // each step line, then the offset just past the first step's geometry.
    std::unique_ptr<Positions> positions;
};

// The records of the reader object, by the names of their "ptr" values.
kt::om::ObjectState<ucd::CellGroups> top_of(OMobj_id obj) {
    return {obj, "top"};
}
kt::om::ObjectState<Titles> titles_of(OMobj_id obj) {
    return {obj, "all_comments"};
}
kt::om::ObjectState<Positions> positions_of(OMobj_id obj) {
    return {obj, "file_pos"};
}

// Releases everything the object holds.
void release_held(OMobj_id obj) {
    // Both a new load and the deletion of the reader come through here, so a record added to the
    // object needs its release here as well as its place in Held.
    top_of(obj).reset();
    titles_of(obj).reset();
    positions_of(obj).reset();
}

// The object may lack a value (a plain reader object): then that record is not kept.
void store_held(OMobj_id obj, Held& held) {
    // Null members are stored too, so after a failed load the object holds nothing from the file
    // before it.
    top_of(obj).reset(std::move(held.top));
    titles_of(obj).reset(std::move(held.titles));
    positions_of(obj).reset(std::move(held.positions));
}

bool is_comment(const ucd::Line& line) {
    // Only the first character counts: a '#' after a blank does not make the line a comment.
    return *line.begin == '#';
}

// The first line that is not a comment.
bool first_data_line(ucd::LineReader& in, ucd::Line& line) {
    while (in.next(line))
        if (!is_comment(line)) return true;
    return false;
}

std::string first_word(const ucd::Line& line) {
    const char* p = line.begin;
    std::string_view word;
    return ucd::next_token(p, line.end, word) ? std::string(word) : std::string();
}

// The cycle-type test: after blanks and tabs the line begins with one of the three words.
bool is_cycle_line(const ucd::Line& line) {
    // Only the beginning of the word is compared, so "geometry" passes as well as "geom". The step
    // loops compare the whole first word instead, taken by first_word.
    const char* p = line.begin;
    while (p < line.end && (*p == ' ' || *p == '\t')) ++p;
    std::string_view rest(p, static_cast<size_t>(line.end - p));
    return rest.substr(0, 9) == "data_geom" || rest.substr(0, 4) == "geom" ||
           rest.substr(0, 4) == "data";
}

// ---- steps ----

int scan_step_positions(FILE* fp, int nsteps, const std::string& cycle, Positions& pos) {
    // Walks the whole file once by counting lines, without reading any values, and fills the
    // offsets that change_step seeks to. Returns 1, or -2 after reporting the error.
    pos.assign(static_cast<size_t>(nsteps) + 1, 0);
    std::rewind(fp);
    ucd::LineReader in(fp);
    ucd::Line line;
    // Passes the step count line and then the cycle line; comments before the count are skipped,
    // and the next line must be the first step line.
    if (!first_data_line(in, line) || !in.next(line)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't find step_id line.", 1);
        return -2;
    }
    const bool geom = cycle == "geom" || cycle == "data_geom";
    const bool data = cycle == "data" || cycle == "data_geom";
    // Kept across the loop: in a "data" cycle the later steps carry no counts, so their value
    // lines are counted with those of the first step.
    int64_t nnodes = 0, ncells = 0;
    for (int s = 1; s <= nsteps; ++s) {
        if (!in.next(line)) {
            ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't find step_id line.", s);
            return -2;
        }
        // The offset of the step line itself, not of what follows it, because change_step reads
        // that line again to check the step number and get the title.
        pos[static_cast<size_t>(s - 1)] = in.line_offset();
        // The first step always has both geometry and data; later steps have only the parts that
        // the cycle word repeats.
        if (s == 1 || geom) {
            int64_t v[2];
            if (!in.next(line) || ucd::count_leading_ints(line, v, 2) != 2 || v[0] < 0 ||
                v[1] < 0) {
                ERRerror(kRoutine, 0, ERR_ERROR,
                         "Can't get num_nodes or num_cells of the first step.");
                ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't skip geometry", s);
                return -2;
            }
            nnodes = v[0];
            ncells = v[1];
            // One line per node and one per cell: 4 nodes and 2 cells are 6 lines to pass.
            for (int64_t i = 0; i < nnodes + ncells; ++i) {
                if (!in.next(line)) {
                    ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't skip geometry", s);
                    return -2;
                }
            }
        }
        // The extra last entry marks where the first step's data begins. A "geom" cycle needs it,
        // since its later steps have no data of their own.
        if (s == 1) pos[static_cast<size_t>(nsteps)] = in.offset();
        if (s == 1 || data) {
            if (!in.next(line)) {
                ERRerror(kRoutine, 1, ERR_ERROR,
                         "Error in step %d: Can't find num_node_data and num_cell_data line.", s);
                return -2;
            }
            int64_t counts[2];
            if (ucd::count_leading_ints(line, counts, 2) != 2) {
                ERRerror(kRoutine, 1, ERR_ERROR,
                         "Error in step %d: Can't read num_node_data and num_cell_data.", s);
                return -2;
            }
            for (int k = 0; k < 2; ++k) {
                // A zero count means that the block is absent altogether, without even a component
                // line.
                if (counts[k] == 0) continue;
                int64_t ncomp = 0;
                if (!in.next(line) || ucd::count_leading_ints(line, &ncomp, 1) != 1 || ncomp < 0) {
                    ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't find num_comp line.",
                             s);
                    return -2;
                }
                // After the component line come one label line per component and one value line
                // per node or cell: 2 components on 4 nodes make n = 6.
                const int64_t n = ncomp + (k == 0 ? nnodes : ncells);
                for (int64_t i = 0; i < n; ++i) {
                    if (!in.next(line)) {
                        ERRerror(kRoutine, 1, ERR_ERROR,
                                 "Error in step %d: Can't find num_comp line.", s);
                        return -2;
                    }
                }
            }
        }
    }
    return 1;
}

int read_all_steps(ucd::LineReader& in, int nsteps, const std::string& cycle, OMobj_id all,
                   Titles& titles, ucd::CellGroups& groups) {
    // Expects the stream just after the cycle line and titles already sized to nsteps, at least 1.
    // The time dimension is set first because each step is then stored into its own slot of the
    // field.
    if (FLDset_time_nsteps(all, nsteps) != 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't set num_steps.");
        return -2;
    }
    // Frees the cells read so far and reports. The step number is passed to the message only when
    // it is above 0, so texts with %d must come with a real step.
    auto fail = [&](const char* text, int step) {
        KTucd_free_cells(&groups);
        if (step > 0) {
            ERRerror(kRoutine, 1, ERR_ERROR, text, step);
        } else {
            ERRerror(kRoutine, 0, ERR_ERROR, text);
        }
        return -2;
    };
    if (!KTucd_read_step_line(in, 1, titles[0]))
        return fail("Can't find 'step' or step number is incorrect.", 0);
    // Set by each geometry read and used by the data read after it; in a "data" cycle they keep
    // the first step's values throughout.
    int64_t nnodes = 0, ncells = 0;
    if (KTucd_read_step_geometry(in, nnodes, ncells, all, groups, 1, nsteps) != 1)
        return fail("Can't set geometry data of the first step.", 0);
    if (KTucd_read_step_data(in, nnodes, ncells, all, groups, 1) != 1)
        return fail("Can't set node or cell data of the first step.", 0);
    const bool geom = cycle == "geom" || cycle == "data_geom";
    const bool data = cycle == "data" || cycle == "data_geom";
    for (int n = 2; n <= nsteps; ++n) {
        if (!KTucd_read_step_line(in, n, titles[static_cast<size_t>(n - 1)]))
            return fail("Error in step %d: Can't find 'step' or step number is incorrect.", n);
        if (geom && KTucd_read_step_geometry(in, nnodes, ncells, all, groups, n, nsteps) != 1)
            return fail("Error in step %d: Can't set geometry data.", n);
        if (data && KTucd_read_step_data(in, nnodes, ncells, all, groups, n) != 1)
            return fail("Error in step %d: Can't set node or cell data", n);
    }
    // The steps of a "data" cycle bring no coordinates, so the first step's are spread over all of
    // them; a "geom" cycle does the same with the data below. A "data_geom" cycle has both in
    // every step and needs neither copy.
    if (cycle == "data" && KTucd_copy_coordinates(all, nsteps) != 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't copy coordinates.");
        return -2;
    }
    if (cycle == "geom" && KTucd_copy_first_step_data(all, nsteps) != 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't copy node and cell data.");
        return -2;
    }
    // Comes last because it works from the titles, which are complete only after every step line
    // has been read.
    if (KTucd_set_time_values(all, nsteps, titles) != 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't set time.");
        return -2;
    }
    return 1;
}

int load_steps(FILE* fp, OMobj_id obj, OMobj_id out) {
    const kt::om::Params p(obj);
    const OMobj_id out_all = p.find("out_all");
    // The old records go before anything is read, so a failure on the way cannot leave them beside
    // a new field. Failures are reported here and the function still returns 1.
    release_held(obj);
    KTucd_reset_field(out, 0);
    if (!OMis_null_obj(out_all)) KTucd_reset_field(out_all, 1);
    Held held;
    std::string cycle, title;

    std::rewind(fp);
    ucd::LineReader in(fp);
    ucd::Line line;
    int64_t nsteps = 0;
    // The tests run in order and each one moves the stream on: the count line, its single leading
    // integer, then the cycle line. When all hold, the stream stands at the first step line.
    bool header = first_data_line(in, line) && ucd::count_leading_ints(line, &nsteps, 1) == 1 &&
                  in.next(line);
    if (header) cycle = first_word(line);
    // Every step takes at least its step line ("stepN").
    if (header && (nsteps < 1 || nsteps > ucd::sat_add(in.remaining(), 1) / 6)) {
        // The limit counts 6 bytes per step, five for "step1" and one for the line end, and adds 1
        // because the last line may lack its end. With 11 bytes left, (11 + 1) / 6 allows 2 steps.
        // This also stops a huge count before the title list is allocated.
        ERRverror(kRoutine, ERR_ERROR, "The step count %lld is larger than the file can hold.",
                  static_cast<long long>(nsteps));
        header = false;
    }
    if (!header) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't read header section.");
        p.set("step_title", title);
        return 1;
    }
    const int n = static_cast<int>(nsteps);

    bool loaded = false;
    if (p.get("store_all", 0) == 1) {
        // Sized before reading, since read_all_steps writes each title by index.
        held.titles = std::make_unique<Titles>(static_cast<size_t>(n));
        held.top = std::make_unique<ucd::CellGroups>();
        if (read_all_steps(in, n, cycle, out_all, *held.titles, *held.top) == 1 &&
            KTucd_extract_step(out_all, 0, out) == 1)
            title = (*held.titles)[0];
        loaded = true;  // the step values are set after every attempt
    } else if (!KTucd_read_step_line(in, 1, title)) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't find 'step' or step number is incorrect.");
    } else {
        // Without store_all only the first step is read, straight into out, with 0 as the step
        // argument where the stored form counts from 1.
        held.top = std::make_unique<ucd::CellGroups>();
        int64_t nnodes = 0, ncells = 0;
        if (KTucd_read_step_geometry(in, nnodes, ncells, out, *held.top, 0, n) != 1) {
            held.top.reset();
            ERRerror(kRoutine, 0, ERR_ERROR, "Can't set geometry data of the first step.");
        } else if (KTucd_read_step_data(in, nnodes, ncells, out, *held.top, 0) != 1) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Can't set node or cell data of the first step.");
        } else {
            held.positions = std::make_unique<Positions>();
            // The scan rewinds the same stream under its own LineReader, so the reader used above
            // must not be used after this call.
            if (scan_step_positions(fp, n, cycle, *held.positions) != 1) {
                held.top.reset();
                ERRerror(kRoutine, 0, ERR_ERROR, "Can't get position of each step.");
            } else {
                loaded = true;
            }
        }
    }
    if (loaded) {
        p.set("total", n);
        p.set_watched("current_step", 1);
        p.set("new_format", 1);
        // Kept because change_step seeks directly to a step and never sees the header again.
        p.set("cycle_type", cycle);
    }
    // Done after failures as well; whatever was not built is stored as empty.
    store_held(obj, held);
    p.set("step_title", title);
    return 1;
}

int change_step(FILE* fp, OMobj_id obj, OMobj_id out) {
    const kt::om::Params p(obj);
    const int total = p.get("total", 1);
    int cur = p.get("current_step", 1);
    if (total < 1) return 1;  // nothing loaded to show
    // The wanted step is brought into 1 to total and written back only if that changed it: with 5
    // steps, 9 becomes 5 and 0 becomes 1.
    const int wanted = cur;
    if (cur < 1) cur = 1;
    if (cur > total) cur = total;
    if (cur != wanted) p.set("current_step", cur);

    if (p.get("store_all", 0) == 1) {
        // Borrowed from the object, which keeps ownership; a missing list means that no load has
        // stored all steps.
        const Titles* titles = titles_of(obj).get();
        if (!titles) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Can't restore all_comments.");
            return -2;
        }
        // Steps count from 1 for the user and from 0 in the stored field.
        if (KTucd_extract_step(p.find("out_all"), cur - 1, out) != 1) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Can't extract one step.");
            return -2;
        }
        if (cur - 1 < static_cast<int>(titles->size()))
            p.set("step_title", (*titles)[static_cast<size_t>(cur - 1)]);
        return 1;
    }

    ucd::CellGroups* top = top_of(obj).get();
    if (!top) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't restore cell_info");
        return -2;
    }
    const std::string cycle = p.get_string("cycle_type").value_or("");
    const Positions* pos = positions_of(obj).get();
    // All step offsets and the final data offset must be there, hence total + 1 entries; the
    // "geom" branch relies on the last of them.
    if (!pos || static_cast<int>(pos->size()) < total + 1) {
        ERRerror(kRoutine, 0, ERR_ERROR, "Can't restore file_pos");
        return -2;
    }
    ucd::LineReader in(fp);
    std::string title;
    // Reading the step line checks that the offset still leads to step cur, and leaves the stream
    // at the step's geometry or data.
    if (!in.seek((*pos)[static_cast<size_t>(cur - 1)]) || !KTucd_read_step_line(in, cur, title)) {
        ERRerror(kRoutine, 1, ERR_ERROR,
                 "Error in step %d: Can't find 'step' or step number is incorrect.", cur);
        return -2;
    }
    p.set("step_title", title);

    int64_t nnodes = 0, ncells = 0;
    auto data_failed = [&]() {
        ERRerror(kRoutine, 1, ERR_ERROR, "Error in step %d: Can't set node or cell data.", cur);
        return -2;
    };
    auto geometry_failed = [&](const char* text) {
        ERRerror(kRoutine, 1, ERR_ERROR, text, cur);
        delete top;
        p.unset("top");
        // With total at 0, change_step returns at its first test, so no further step is tried
        // until a load sets it again.
        p.set("total", 0);
        return -2;
    };
    if (cycle == "data") {
        // Only the first step of a "data" cycle has geometry before its data; for the others the
        // stream already stands at the data counts.
        if (cur == 1 && KTucd_skip_geometry(in, nnodes, ncells) != 1) {
            ERRerror(kRoutine, 0, ERR_ERROR, "Can't skip geometry of the first step.");
            return -2;
        }
        // Later steps do not repeat the counts, so they are taken from the field on display. Its
        // cells are split into sets, and the file has one value line per cell over all of them:
        // sets of 4 and 2 cells give 6.
        FLDget_nnodes(out, &nnodes);
        int nsets = 0;
        ncells = 0;
        FLDget_ncell_sets(out, &nsets);
        for (int i = 0; i < nsets; ++i) {
            OMobj_id set = OMnull_obj;
            int64_t nc = 0;
            if (FLDget_cell_set(out, i, &set) == 1 && FLDget_ncells(set, &nc) == 1) ncells += nc;
        }
        if (KTucd_read_step_data(in, nnodes, ncells, out, *top, 0) != 1) return data_failed();
    } else if (cycle == "geom" || cycle == "data_geom") {
        if (KTucd_read_step_geometry(in, nnodes, ncells, out, *top, 0, total) != 1)
            return geometry_failed(cycle == "geom" ? "Error in step %d: Can't set geometry data."
                                                   : "Error in step %d: Can't read geometry data.");
        // A "geom" step shows the first step's data, which stands after its geometry.
        if (cycle == "geom" && !in.seek(pos->back())) return data_failed();
        // In a "data_geom" cycle the stream is already at this step's data, directly after the
        // geometry just read.
        if (KTucd_read_step_data(in, nnodes, ncells, out, *top, 0) != 1) return data_failed();
    }
    return 1;
}

int update_steps(FILE* fp, OMobj_id obj, OMobj_id out, int seq) {
    const kt::om::Params p(obj);
    // A new file or storage mode calls for a full load, which also puts current_step back to 1, so
    // a step change in the same update is not handled separately.
    const bool reload = p.changed("filename", seq) || p.changed("store_all", seq);
    if (reload) {
        load_steps(fp, obj, out);
    } else if (p.get("new_format", 0) != 0 && p.changed("current_step", seq)) {
        // The result is dropped, as change_step has already reported any failure.
        change_step(fp, obj, out);
    }
    return 1;
}

// ---- type codes ----

// Where the two probes of text files differ: a cell word of no known type.
enum class ProbeRules {
    Ucd2,  // passed over, unless it is the last cell's: then the file has no code
    Ucd,   // ends the scan without a code
};

// 3 for a solid cell, 2 for any other (points and lines count as surfaces), -1 for a word that
// names no cell type. The probes also take "point" for a point.
int cell_class(std::string_view word) {
    // The catalogue decides first; the dimension is reduced to the one distinction that the type
    // code needs.
    const int type = fld::ucd_cell_index(word, false);
    if (type >= 0) return fld::ucd_cell(type).ndim == 3 ? 3 : 2;
    return word == "point" ? 2 : -1;
}

// Every type code of a UCD file, and of what the reader made of one, comes from this rule, so
// that the probes and the reader agree: the numbers of values per node and per cell (the sums of
// the vector lengths), and 3-D when some cell is a solid or there are no cells, else 2-D (points
// and lines count as surfaces).
int type_code_of(int64_t node_values, int64_t cell_values, bool any_cells, bool any_solid) {
    // Clamps instead of casting: a cast of 4294967296 could give 0, which the code table would
    // take for no data.
    auto narrow = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    };
    return KTucd_config_code(narrow(node_values), narrow(cell_values),
                             !any_cells || any_solid ? 3 : 2);
}

// Finds a text file's type code in one forward pass, as far as the last cell line or, in a step
// list, the first step's data counts. Returns -2 for an unreadable header, -30 to -32 for the
// cases that report_unread words, 0 when a cell type leaves no code, and otherwise the code.
int classify_text(FILE* fp, ProbeRules rules) {
    std::rewind(fp);
    ucd::LineReader in(fp);
    ucd::Line line, next;
    if (!first_data_line(in, line)) return -2;
    int64_t v[5] = {0, 0, 0, 0, 0};
    const int n = ucd::count_leading_ints(line, v, 5);
    int64_t nnodes = 0, ncells = 0, nd = 0, cd = 0;
    // The second line is read only when the header has a single number, so in a single-step file
    // the stream stays at the first node line. A lone number with nothing after it falls to the
    // other branch and gives -2.
    const bool multi = n == 1 && in.next(next);
    if (multi) {
        if (v[0] < 1) return -30;
        if (!is_cycle_line(next)) return -31;
        int64_t counts[2];
        // The first call passes the step line, the second reads the line with the node and cell
        // counts.
        if (!in.next(line) || !in.next(line) || ucd::count_leading_ints(line, counts, 2) != 2)
            return -2;
        nnodes = counts[0];
        ncells = counts[1];
    } else {
        // The fifth number has to be present, though nothing here uses it.
        if (n < 5) return -2;
        nnodes = v[0];
        ncells = v[1];
        nd = v[2];
        cd = v[3];
        if (nd == 0 && cd == 0) return -32;
    }
    // A file that ends early just stops the loop. In a step list the missing data counts then give
    // -2; in a single-step file the code comes from the cells seen so far.
    for (int64_t i = 0; i < nnodes; ++i)
        if (!in.next(line)) break;
    bool solid = false;
    int64_t seen = 0;
    // Starts at 0, which is not negative, so that a file without cells is not mistaken for one
    // with an unknown last type.
    int last = 0;
    for (; seen < ncells && in.next(line); ++seen) {
        const char* p = line.begin;
        std::string_view word;
        // Keeps the third word: "1 1 hex 1 2 3" yields "hex". A line with fewer words leaves it
        // empty rather than holding an earlier word.
        for (int k = 0; k < 3; ++k)
            if (!ucd::next_token(p, line.end, word)) word = {};
        last = cell_class(word);
        if (last < 0 && rules == ProbeRules::Ucd) return 0;
        solid = solid || last == 3;
    }
    if (multi) {
        // A step list gives its value counts only after the geometry, so the test for no data at
        // all has to wait until here.
        int64_t counts[2];
        if (!in.next(line) || ucd::count_leading_ints(line, counts, 2) != 2) return -2;
        nd = counts[0];
        cd = counts[1];
        if (nd == 0 && cd == 0) return -32;
    }
    // A last cell of no known type leaves "ucd2" files without a dimension.
    if (seen > 0 && last < 0) return 0;
    return type_code_of(nd, cd, seen > 0, solid);
}

// The results of a read that nothing reported on its way: one line naming the file, so that a
// file that is not read does not pass without a word.
void report_unread(const char* file, int code) {
    const char* why = nullptr;
    // Only results that no other message has covered are worded. Success and -2 fall to the
    // default and stay silent.
    switch (code) {
        case -14:
            why = "the file is empty";
            break;
        case -30:
            why = "its step count is below 1";
            break;
        case -31:
            why = "the line after its step count names no cycle type (data, geom or data_geom)";
            break;
        case -32:
            why = "it holds neither node data nor cell data, which a UCD file needs to be read";
            break;
        default:
            return;
    }
    ERRerror(kRoutine, 2, ERR_ERROR, "\"%s\" is not read: %s", file ? file : "", why);
}

// ---- the record ----

const KTreader_desc kRecord = {nullptr, KTread_ucd_update, KTucd_reader_delete,
                               KTucd_reader_type_code};

}  // namespace

// The record has static storage: the pointer stays valid for the whole run and the caller must not
// free it.
const KTreader_desc* KTreader_desc_ucd() {
    return &kRecord;
}

// Sorts by the first byte: 0 for nothing to read, 1 and 2 for the binary forms, 3 for text. The
// byte values 5 and 7 are meant, not the digits, so a text file starting with "7" (byte 55) is
// still 3. The stream is left at its start.
int KTucd_file_kind(FILE* fp) {
    std::rewind(fp);
    const int c = std::fgetc(fp);
    std::rewind(fp);
    if (c == EOF) return 0;
    return c == 5 ? 1 : c == 7 ? 2 : 3;
}

// Returns 1 for a step list, 0 for what the single-step reader should take (binary and empty files
// too), or a negative refusal. Headers "3" then "data" give 1, "0" gives -30, and "8 1 0 0 0"
// gives -32.
int KTucd_is_multi_step(FILE* fp) {
    const int kind = KTucd_file_kind(fp);
    if (kind != 3) return 0;
    ucd::LineReader in(fp);
    ucd::Line line, next;
    int result = 0;
    if (first_data_line(in, line)) {
        int64_t v[5] = {0, 0, 0, 0, 0};
        const int n = ucd::count_leading_ints(line, v, 5);
        if (n == 1 && in.next(next)) {
            result = v[0] < 1 ? -30 : !is_cycle_line(next) ? -31 : 1;
        } else if (n >= 4 && v[2] == 0 && v[3] == 0) {
            result = -32;
        }
    }
    std::rewind(fp);
    return result;
}

// A negative kind skips both readers, leaves out untouched and is returned after its message.
// Failures inside a step list show only as messages, since update_steps returns 1 in every case.
int KTread_ucd_update(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq) {
    OMstatus_check(10, "", nullptr);
    const int kind = KTucd_is_multi_step(fp);
    int r = kind;
    if (kind == 1) {
        r = update_steps(fp, obj, out, seq);
    } else if (kind == 0) {
        r = KTucd_read_single_step(fp, out, file);
    }
    report_unread(file, r);
    OMstatus_check(100, "<Idle>", nullptr);
    return r;
}

int KTucd_reader_delete(OMobj_id obj) {
    const kt::om::Params p(obj);
    if (FILE* fp = p.get_ptr<FILE>("file_ptr")) {
        std::fclose(fp);
        // Cleared right after closing, so that the object does not keep a pointer to a closed
        // stream.
        p.unset("file_ptr");
    }
    release_held(obj);
    return 1;
}

// Derives the code from the finished field instead of the file, with the same rule as the probes.
// A query that fails counts as no components or no sets.
int KTucd_reader_type_code(OMobj_id out) {
    int64_t node_values = 0, cell_values = 0;
    int nc = 0;
    if (FLDget_node_data_ncomp(out, &nc) != 1) nc = 0;
    for (int c = 0; c < nc; ++c) {
        int vl = 0;
        // Values, not components, are counted: a scalar and a 3-vector give 4.
        if (FLDget_node_data_veclen(out, c, &vl) == 1 && vl > 0) node_values += vl;
    }
    int nsets = 0;
    if (FLDget_ncell_sets(out, &nsets) != 1) nsets = 0;
    bool solid = false;
    for (int i = 0; i < nsets; ++i) {
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(out, i, &set) != 1) continue;
        int ncd = 0, nd = 3;
        int64_t values = 0;
        if (FLDget_cell_data_ncomp(set, &ncd) != 1) ncd = 0;
        for (int c = 0; c < ncd; ++c) {
            int vl = 0;
            if (FLDget_cell_data_veclen(set, c, &vl) == 1 && vl > 0) values += vl;
        }
        // The largest set counts, not the sum: two sets with the same 2 values per cell must give
        // 2, not 4.
        cell_values = std::max(cell_values, values);
        // A set whose dimension cannot be had is taken as solid.
        if (FLDget_cell_ndim(set, &nd) != 1) nd = 3;
        solid = solid || nd >= 3;
    }
    return type_code_of(node_values, cell_values, nsets > 0, solid);
}

// Maps node values a, cell values b and dimension d to a code. The counts fall into classes 0, 1,
// 2 to 5 and above 5, and d picks the column: a = 3, b = 0, d = 3 gives 19, while a = 1, b = 1, d
// = 2 gives 35. The tests build on each other, so their order matters.
int KTucd_config_code(int a, int b, int d) {
    if (d < 1 || d > 3 || b < 0) return 0;
    const int col = d - 1;
    auto pick = [col](int l, int s, int v) { return col == 0 ? l : col == 1 ? s : v; };
    if (b == 0) {
        if (a <= 0) return -32;
        if (a == 1) return pick(22, 16, 17);
        if (a <= 5) return pick(23, 18, 19);
        // Above 5 values only the third column has a code of its own; the first two repeat those
        // for 2 to 5.
        return pick(23, 18, 61);
    }
    if (a == 0) {
        if (b == 1) return pick(28, 29, 30);
        if (b <= 5) return pick(31, 32, 33);
        return pick(31, 32, 62);
    }
    if (a == 1) return b == 1 ? pick(34, 35, 36) : pick(37, 38, 39);
    if (a <= 5) {  // 2 to 5, or negative
        if (b == 1) return pick(40, 41, 42);
        if (b <= 5) return pick(43, 44, 45);
        return pick(43, 44, 65);
    }
    // Here a is above 5: with b = 6, d = 3 gives 66, while d = 2 gives 44 as it does for smaller
    // counts.
    if (b == 1) return pick(40, 41, 64);
    if (b <= 5) return pick(43, 44, 67);
    return pick(43, 44, 66);
}

// Returns 0 when the file is not binary and -2 when its summary fails; the details in err are
// dropped, as a probe prints nothing. The stream is rewound before either result of the summary is
// returned.
int KTucd_binary_type_code(const char*, FILE* fp) {
    const int kind = KTucd_file_kind(fp);
    if (kind != 1 && kind != 2) return 0;
    ucd::BinarySummary s;
    ucd::Error err;
    const bool ok = ucd::summarize_binary(fp, s, err);
    std::rewind(fp);
    if (!ok) return -2;
    return type_code_of(s.num_node_data, s.num_cell_data, s.any_cells, s.any_solid);
}

// An empty file goes to the text scan, which finds no data line and gives -2. A result of 0 is
// passed on as it is, unlike in KTprobe_ucd.
int KTprobe_ucd2(const char* file, FILE* fp) {
    const int kind = KTucd_file_kind(fp);
    if (kind == 1 || kind == 2) return KTucd_binary_type_code(file, fp);
    const int code = classify_text(fp, ProbeRules::Ucd2);
    std::rewind(fp);
    return code;
}

int KTprobe_ucd(const char* file, FILE* fp) {
    const int kind = KTucd_file_kind(fp);
    int code = -2;
    if (kind == 1 || kind == 2) {
        code = KTucd_binary_type_code(file, fp);
    } else if (kind == 3) {
        code = classify_text(fp, ProbeRules::Ucd);
    }
    std::rewind(fp);
    // A cell of unknown type ends the scan with 0, which this probe reports as -2 like any other
    // unreadable file.
    return code == 0 ? -2 : code;
}
