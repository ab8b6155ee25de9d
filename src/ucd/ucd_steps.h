// Multi-step UCD text files: the geometry and data parts of one step into a plain field (step 0)
// or into step n of a time-dependent field, the cell groups that carry cell data of later steps
// onto the cell sets, and the operations that fill, share, time and extract the steps of a
// time-dependent field. Failures are reported under "KTread_ucd" and return -2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/om/om.h"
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

}  // namespace ucd

int KTucd_free_cells(ucd::CellGroups* groups);

// Step: 0 the plain field, n >= 1 step n of a time-dependent field of nsteps steps. Steps after
// the first keep the first step's cells: their node lines must list the nodes in the same order.
int KTucd_read_step_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells,
                             OMobj_id field, ucd::CellGroups& groups, int step, int nsteps);
int KTucd_read_step_data(ucd::LineReader& in, int64_t nnodes, int64_t ncells, OMobj_id field,
                         const ucd::CellGroups& groups, int step);
// The counts line of a geometry part and its node and cell lines, passed over.
int KTucd_skip_geometry(ucd::LineReader& in, int64_t& nnodes, int64_t& ncells);
// 1 when the next line is the step line "step<n>"; its second word is the title.
int KTucd_read_step_line(ucd::LineReader& in, int n, std::string& title);

// Time-dependent fields.
int KTucd_copy_coordinates(OMobj_id field, int nsteps);
int KTucd_copy_first_step_data(OMobj_id field, int nsteps);
int KTucd_set_time_values(OMobj_id field, int nsteps, const std::vector<std::string>& titles);
int KTucd_extract_step(OMobj_id all, int s, OMobj_id out);
// kind 0 plain, 1 time-dependent; 1, or 0 for a time-dependent field without steps.
int KTucd_reset_field(OMobj_id field, int kind);
