// The distinct points of one read, for readers that join the corners of their cells where
// they meet exactly. Each distinct point gets a node number, counted from 0 in the order the
// points are first met; a point whose three single-precision coordinates all compare equal to
// those of a point met before (0 and -0 are equal) is that node. There is no tolerance: points
// that differ in the last bit of one coordinate stay two nodes, and a coordinate that is not a
// number never equals anything.
//
// A point may also carry the key of the cell set it belongs to: points of different sets are
// never joined (node numbers still run through all sets). Readers that merge across the whole
// drawing give every point the same key.
//
// One index belongs to one read: the points of another file, or of another field, are never
// looked up in it. Expected constant time per point (one hash look-up on the exact coordinates),
// so large drawings merge in time proportional to their corners.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/arr_block.h"

class point_tree {
  public:
    // The node of the point, made when it is new → -1 only when memory runs out.
    int64_t insert(float x, float y, float z) { return insert(0, x, y, z); }
    int64_t insert(int32_t set, float x, float y, float z);
    int64_t count() const { return coords_.size() / 3; }
    // x, y, z per node in node order; the index is empty afterwards.
    ArrBlock<float> take_coords();

  private:
    bool grow_slots();
    bool enter_set(int32_t set);
    int32_t set_of(int64_t node) const;

    // A slot holds its node and the high half of its point's hash, so that a look-up reads the
    // coordinates only of a point that is very likely the one sought. Small slots keep the table
    // that a large drawing touches small.
    struct Slot {
        uint32_t node1;  // node + 1, 0 for an empty slot
        uint32_t tag;
    };
    // The nodes from `first` on (up to the next run) belong to `set`. Readers give their points
    // set by set, so a match among the nodes of the current run needs no further check, and the
    // sets cost one entry per run rather than one per node.
    struct Run {
        int64_t first;
        int32_t set;
    };
    ArrList<float> coords_;
    std::vector<Slot> slots_;
    std::vector<Run> runs_;  // the runs before the current one
    int64_t run_first_ = 0;  // the current run
    int32_t run_set_ = 0;
};
