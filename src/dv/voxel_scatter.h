// Voxel scatter: the nodes of any field, taken as scattered points with their node-data values,
// are accumulated onto the nodes of a uniform grid that spans the points' extent or a box the
// user gives. Each point reaches the grid nodes in a window about it, or only the nearest
// corner of its cell; the contributions combine as a weighted mean, maximum, minimum, largest or
// smallest magnitude, sum, sum of squares or count. Nodes that no point reaches keep the null
// value. The grid is shared out over the thread pool in fixed slabs of node layers, and every
// slab takes the points in input order, so the result is the same for every thread count.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Update method: 1 when the grid was written or there was nothing to do, 0 after a report.
int scatuniADD_update(OMobj_id module, int event_mask, int seq);

// The ways contributions combine ("interpOption").
enum KTvoxelOption : int {
    KT_VOXEL_MEAN = 0,
    KT_VOXEL_MAX = 1,
    KT_VOXEL_MIN = 2,
    KT_VOXEL_MAX_MAGNITUDE = 3,
    KT_VOXEL_MIN_MAGNITUDE = 4,
    KT_VOXEL_SUM = 5,
    KT_VOXEL_SUM_SQUARES = 6,
    KT_VOXEL_COUNT = 7,
};

// The grid: nodes numbered x fastest, node (i, j, k) at min + (i, j, k) * cell. A 2-D grid has
// dims[2] = 1 and z extent 0.
struct KTvoxelGrid {
    int nspace = 3;
    int nlayer = 0;  // 0: window scatter; otherwise nearest-corner scatter
    int64_t dims[3] = {1, 1, 1};
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    float size[3] = {0, 0, 0};
    float cell[3] = {0, 0, 0};  // size / (dims - 1); 0 where dims is below 2
    int64_t nnodes = 1;
};
// Fills size, cell and nnodes from nspace, dims, min and max.
void KTvoxel_grid_finish(KTvoxelGrid* grid);

struct KTvoxelOptions {
    int option = KT_VOXEL_MEAN;
    int order = 1;                 // power of the inverse-distance weight
    int64_t range[3] = {1, 1, 1};  // half-widths of the window, each at least 1
    int normal = 1;                // non-zero: every contribution weighs 1
};

// Where one output component's values come from: element `element` of a component of
// `veclen` values per point, of data type `type`, node after node.
struct KTvoxelSource {
    const void* values = nullptr;
    int type = 0;
    int veclen = 1;
    int element = 0;
};

// One output component: nnodes values of its type (1 to 5; 3 for the count), filled with the
// null value beforehand.
struct KTvoxelTarget {
    void* values = nullptr;
    int type = 0;
};

// Scatters npoints points (nspace coordinates each) into the targets. 1 when done; 0 after
// "ERROR : can't alloc memory!" when its working memory cannot be had.
int KTvoxel_scatter(const KTvoxelOptions& options, const KTvoxelGrid& grid, int64_t npoints,
                    const float* coords, int ncomp, const KTvoxelSource* sources,
                    const KTvoxelTarget* targets);

// Writes n copies of the null value, truncated toward zero (and held within the type's range)
// for the integer types.
void KTvoxel_fill_null(void* values, int type, int64_t n, double null_value);
