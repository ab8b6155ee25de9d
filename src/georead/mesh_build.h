// What the polygon and triangle readers build before they fill the field: the node list, the
// cell sets under construction and the writing of them into the output field. The triangle
// readers merge coincident corners with point_tree.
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
