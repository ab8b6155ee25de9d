// Which nodes of a structured mesh lie on the kept side of a level: a count first, so that the
// kept-node list can be allocated, then the list itself, filled a row or a plane at a time.
// The node test is the cell-set cut's, so both kinds of mesh keep the same nodes: side >= 0
// keeps value >= level, side < 0 keeps value <= level (a value equal to the level passes on
// both sides), compared in double; with the null flag set a null value never passes.
#pragma once

#include <cstdint>

// Nodes among the first dims[0] x ... x dims[ndim - 1] values that pass → their count; 0 after
// reporting an unknown type code.
int64_t UTILnnode_thresh_struct(int32_t ndim, const int64_t* dims, const void* data, int32_t type,
                                int32_t null_flag, const void* null_value, double level,
                                int32_t side);

// Tests nodes first .. first + n - 1 (data points at node 0); for each one that passes, in
// order: map[i] = *count, list[*count] = first + i, ++*count. Map entries of the other nodes
// are left as they are. → 1; 0 after reporting an unknown type code.
int32_t UTILnode_list_thresh_struct(int64_t n, const void* data, int32_t type, int32_t null_flag,
                                    const void* null_value, double level, int32_t side,
                                    int64_t first, int64_t* count, int64_t* list, int64_t* map);
