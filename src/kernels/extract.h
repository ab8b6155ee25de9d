// What the extraction kernels (isosurface, isoline, cut) share in their results: the scalar and
// level they follow, and the new nodes they make on crossed mesh edges.
#pragma once

#include <cstdint>

#include "platform/base/arr_block.h"

namespace kt_kernels {

// A node scalar (one value per node) and the level an extraction follows.
struct ScalarLevel {
    const void* data;
    int32_t type;
    int32_t null_flag;
    const void* null_value;  // one value of `type`; read only with the null flag set
    double level;
};

// New nodes: node e lies on the mesh edge min_node[e] .. max_node[e] (lower node first).
struct NewNodes {
    ArrBlock<int64_t> min_node, max_node;
    int64_t count() const { return min_node.size(); }
};

// Output cells that a surface through a mesh of n cells meets, as far as can be told before
// the walk: as many as three of the mesh's axis planes hold (a surface curved like a sphere
// through the middle). Output lists start with room for them and grow when the data asks for
// more.
int64_t surface_cells(int64_t ncells);
// The same for a line through a surface mesh of n cells: three of its axis lines.
int64_t line_cells(int64_t ncells);

}  // namespace kt_kernels
