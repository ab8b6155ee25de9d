// What the polygon and triangle readers build before they fill the field: the node list, the
// cell sets under construction, the merging of coincident points and the writing of it all into
// the output field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/om/om.h"

namespace georead {

// One cell set under construction: polygons (a node count each) or triangles (three nodes
// each), with an optional colour per cell.
struct CellSet {
    std::string name;  // empty: no user name
    ArrList<int64_t> nodes;
    ArrList<int32_t> counts;  // polygons only
    ArrList<float> colours;   // three per cell, when colours are kept
    int64_t ncells = 0;
};

// Coincident points merged on their exact coordinates, separately for each cell set: a point
// of one set is never joined to a point of another. Points are numbered in the order they first
// appear. One hash look-up per point.
class PointMerge {
  public:
    PointMerge();
    // The node number of the point in the set, a new node when the set has none there yet;
    // -1 when memory runs out.
    int64_t insert(int set, const float* xyz);
    int64_t size() const { return xyz_.size() / 3; }
    ArrList<float>& coords() { return xyz_; }

  private:
    bool grow();

    ArrList<float> xyz_;
    std::vector<int32_t> set_of_;
    std::vector<int64_t> slots_;  // node number + 1, 0 empty
    uint64_t mask_ = 0;
};

// Writes nodes and sets into the field: node count, space dimension 3, coordinates, then each
// set ("Polyhedron" sets of polygons, or "Tri" sets) with its name and, when `colours` is set
// and the set holds cells, one float cell-data component of three values per cell with id 667.
// Cells with a node outside the node list are dropped, with one report naming the file.
// False after a report when the field refuses a step.
bool write_polygons(OMobj_id field, ArrList<float>& xyz, std::vector<CellSet>& sets,
                    bool colours, const char* routine, const std::string& file);
bool write_triangles(OMobj_id field, ArrList<float>& xyz, std::vector<CellSet>& sets,
                     bool colours, const char* routine, const std::string& file);

// Empties the field: no nodes, no cell sets.
void clear_mesh(OMobj_id field);

}  // namespace georead
