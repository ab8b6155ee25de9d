// The info file a computation server leaves for each data set it offers: a "# ZIV" header and
// keyword lines telling the grid, the components, the data files and their byte order, a time
// series, the division of the computation into processes and the default down-sizing. Parsed in
// two passes into one record.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

// One node component or one coordinate axis.
struct FEKTInfoComponent {
    std::string filename;
    std::string label;
    std::string unit;
    bool has_filename = false, has_label = false, has_unit = false;
    int filetype = 1;  // 0 ASCII, 1 binary, 2 unformatted
    int stride = 0;
    int unformatted = 0;
    double min = 0;
    double max = 0;
};

// What a file can describe at most: the record holds no more (more is clipped with a warning).
constexpr int kFEKTInfoMaxComponents = 100;
constexpr int kFEKTInfoMaxDomains = 4096;
constexpr int kFEKTInfoMaxCalc = 4096;
constexpr int kFEKTInfoMaxCellTypes = 15;

struct FEKTInfoRecord {
    int ndim = 3;
    int ndim_given = 0;
    int64_t dim[3] = {100, 100, 100};
    int dim_given[3] = {0, 0, 0};
    int field_type = 0;  // 0 uniform, 1 rectilinear, 2 irregular
    int nspace = 3;
    float points[6] = {0, 0, 0, 100, 100, 100};
    float min_ext[3] = {0, 0, 0};
    float max_ext[3] = {100, 100, 100};
    int extent_given = 0;
    int veclen = 1;
    int data_type = 1;
    int ndomains = 1;
    int decomposition[3] = {0, 0, 0};
    int domain_boundary = 0;
    std::vector<std::array<int, 3>> domain_start, domain_end;
    std::vector<FEKTInfoComponent> components;
    FEKTInfoComponent coordinates[3];
    std::string filename, local_filename, time_pattern, qw_filename;
    int filename_given = 0, local_filename_given = 0;
    int data_source = 0;
    int swap = 0, swap_given = 0;
    int endian = 2, endian_given = 0;
    int xdr_data = -1;
    int local_swap = 0;
    int local_endian = 0;
    int fileseparate = 0;
    int nstep = 1;
    int nfiles = 1, start_index = 1, end_index = 1, current_step = 1;
    int sampling = 0;
    int sampling_all = 0;
    int downsize = 0, downsize_i = 0, downsize_j = 0, downsize_k = 0;
    int calc_num_given = 0;
    int calc_num[3] = {1, 1, 1};
    int total_calc_num = 0;
    int overlap = 0, overlap_given = 0;
    std::vector<int> calc_grid[3];
    std::vector<double> min_values, max_values;
    std::vector<int> cell_types;
    std::vector<int> node_veclen;  // count, then one vector length per node component
    std::vector<double> node_min, node_max;
    std::vector<int> cell_veclen;  // count, then one vector length per cell component
    int cell_count = 0;
    std::vector<double> cell_min, cell_max;
    int max_val_given = 0, min_val_given = 0;
    int node_max_given = 0, node_min_given = 0, cell_max_given = 0, cell_min_given = 0;
    std::vector<std::string> node_labels, cell_labels;
    int node_labels_given = 0, cell_labels_given = 0;
    int kltv_methods = 0;
    int qrv_methods = 1;
    int use_field = -1;
    // The first value that no data set can have (a negative vector length, a grid of no nodes
    // or of more than any server holds, a range or extent that is no finite number), said as
    // the file holds it; empty when there is none. The reader refuses such a file.
    std::string impossible;
};

// Fills the record from the open file → 1; 0 when its first line is no info header (then the
// reader object's "error_code" becomes 9203 and nothing more is read).
int FEKTInfoParse(FILE* fp, FEKTInfoRecord* record, OMobj_id reader);
// Back to an empty record.
void FEKTInfoFree(FEKTInfoRecord* record);
// The index in the cell type table ("pt", "line", "tri", ... "hex2") of a name followed by one
// character, compared without case over all but its last character; 0 when none agrees.
int FEKTInfoCellTypeIndex(const char* name);
// The record on standard output.
void FEKTInfoDump(const FEKTInfoRecord& record);
