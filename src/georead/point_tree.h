// The distinct points of one read, for readers that join the corners of their cells where
// they meet exactly. Each distinct point gets a node number, counted from 0 in the order the
// points are first met; a point whose three single-precision coordinates all compare equal to
// those of a point met before (0 and -0 are equal) is that node. There is no tolerance: points
// that differ in the last bit of one coordinate stay two nodes, and a coordinate that is not a
// number never equals anything.
//
// One index belongs to one read: the points of another file, or of another field, are never
// looked up in it. Expected constant time per point (a hash on the exact coordinates), so large
// drawings merge in time proportional to their corners.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"

class point_tree {
  public:
    // The node of the point, made when it is new → -1 only when memory runs out.
    int64_t insert(float x, float y, float z);
    int64_t count() const { return coords_.size() / 3; }
    // x, y, z per node in node order; the index is empty afterwards.
    ArrBlock<float> take_coords();

  private:
    bool grow_slots();

    // A slot holds its node and the high half of its point's hash, so that a look-up reads the
    // coordinates only of a point that is very likely the one sought. Small slots keep the table
    // that a large drawing touches small.
    struct Slot {
        uint32_t node1;  // node + 1, 0 for an empty slot
        uint32_t tag;
    };
    ArrList<float> coords_;
    std::vector<Slot> slots_;
};
