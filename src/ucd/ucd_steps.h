// Multi-step UCD files: the geometry and data parts of one step into a plain field (step 0) or
// into step n of a time-dependent field, the cell groups that carry cell data of later steps
// onto the cell sets, and the operations that fill, share, time and extract the steps of a
// time-dependent field. The step readers of both UCD readers go through here: the text parts are
// read here, the binary step files by the parser (ucd_parse.h), and both meet in the same field
// building. Failures go to a StepLog and return -2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"
#include "src/ucd/ucd_parse.h"
#include "src/ucd/ucd_text.h"

namespace ucd {

// The cells of one material and one cell type of the current geometry; groups stand in the order
// in which their pair first occurs among the cell lines.
struct CellGroup {
    int32_t material = 0;
    int type = 0;                           // its index among the UCD kinds (fld::ucd_cell)
    std::vector<int32_t> cell_no;           // position of each cell among the cell lines
    std::vector<int64_t> cell_number_list;  // the cell ids as written
};
using CellGroups = std::vector<CellGroup>;

// Where a step reader's failures go: reported at once under the reader's routine name, or kept
// (the first one, where it arose) for the reader to tell once, with the file and the step.
class StepLog {
  public:
    explicit StepLog(const char* routine, bool keep = false) : routine_(routine), keep_(keep) {}
    // Reports or keeps the text; -2.
    int fail(const char* text);
    int failf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A report of its own where failures are reported at once; nothing where they are kept.
    void note(const char* text);
    bool failed() const { return failed_; }
    // The first text kept.
    const std::string& first() const { return first_; }
    void clear() {
        failed_ = false;
        first_.clear();
    }
    const char* routine() const { return routine_; }

  private:
    const char* routine_;
    bool keep_;
    bool failed_ = false;
    std::string first_;
};

}  // namespace ucd

int KTucd_free_cells(ucd::CellGroups* groups);

// Text steps. Step: 0 the plain field, n >= 1 step n of a time-dependent field of nsteps steps.
// Steps after the first keep the first step's cells: their node lines must list the nodes in the
// same order, and their cell count must be the first step's.
int KTucd_read_step_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells,
                             OMobj_id field, ucd::CellGroups& groups, int step, int nsteps,
                             ucd::StepLog& log);
int KTucd_read_step_data(ucd::LineReader& in, int64_t nnodes, int64_t ncells, OMobj_id field,
                         const ucd::CellGroups& groups, int step, ucd::StepLog& log);
// The counts line of a geometry part and its node and cell lines, passed over.
int KTucd_skip_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells,
                        ucd::StepLog& log);
// 1 when the next line is the step line "step<n>"; its second word is the title.
int KTucd_read_step_line(ucd::LineReader& in, int n, std::string& title);
// The offsets of the step lines of a multi-step text file (fp at any position) and, last, of
// step 1's data part: nsteps + 1 entries. 1 or -2; what was found stays in pos.
int KTucd_scan_step_positions(FILE* fp, int nsteps, const std::string& cycle,
                              std::vector<int64_t>& pos, ucd::StepLog& log);

// The pieces both step forms build a field from.
// The step's node count: set on the field for steps 0 and 1; a later step must have the first
// step's.
int KTucd_step_nodes(OMobj_id field, int64_t nnodes, int step, ucd::StepLog& log);
// Hands the coordinates to the field (step 0) or to time step step - 1.
int KTucd_step_coordinates(OMobj_id field, ArrBlock<float>& xyz, int64_t nnodes, int step,
                           ucd::StepLog& log);
// The cell sets of the cells (steps 0 and 1; step 1 gives them nsteps time steps); groups gets
// the cells of each set.
int KTucd_step_cell_sets(OMobj_id field, ucd::Cells& cells, ucd::CellGroups& groups, int step,
                         int nsteps, ucd::StepLog& log);
// A later step of a time-dependent field keeps the first step's cell sets: its cell count must
// be theirs.
int KTucd_step_cells_match(const ucd::CellGroups& groups, int64_t ncells, ucd::StepLog& log);
// A data block given (ncomp > 0) goes to the node data or to the cell sets, by the groups; one
// not given leaves the field as it is, but at a step >= 2 the first step must have had none
// either.
int KTucd_step_node_data(OMobj_id field, ucd::Block& block, int64_t nnodes, int step,
                         ucd::StepLog& log);
int KTucd_step_cell_data(OMobj_id field, ucd::Block& block, int64_t ncells,
                         const ucd::CellGroups& groups, int step, ucd::StepLog& log);

// Time-dependent fields.
int KTucd_copy_coordinates(OMobj_id field, int nsteps, ucd::StepLog& log);
int KTucd_copy_first_step_data(OMobj_id field, int nsteps, ucd::StepLog& log);
int KTucd_set_time_values(OMobj_id field, int nsteps, const std::vector<std::string>& titles,
                          ucd::StepLog& log);
int KTucd_extract_step(OMobj_id all, int s, OMobj_id out, ucd::StepLog& log);
// kind 0 plain, 1 time-dependent; 1, or 0 for a time-dependent field without steps.
int KTucd_reset_field(OMobj_id field, int kind);
