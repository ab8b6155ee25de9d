// The field visualisation modules: each has an update method that the object manager calls by
// its registered name, and a worker that builds the output from field ids and plain values.
// Workers return 1 on success and 0 after reporting a failure under the module's name.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// Isosurface: "Line" and "Tri" cells at the level of one scalar component, and the record
// "nparam" that places every output node on an input edge.
int DViso_update(OMobj_id obj, int event_mask, int seq);
int FUNCiso(OMobj_id mesh, OMobj_id data, int comp, double level, OMobj_id out, OMobj_id nparam,
            int ncell_data, const int* cell_data);

// Cut: the side of a level of one scalar component, with node data and cell data carried.
int DVcut_update(OMobj_id obj, int event_mask, int seq);
int FUNCcut(OMobj_id in, double level, int above, int cut_comp, int nmap, const int* map_comps,
            int ncell_data, const int* cell_data, OMobj_id out);

// Isolines: one "Line" set per level that crosses the field.
int DVisoline_update(OMobj_id obj, int event_mask, int seq);
int FUNCisoline(OMobj_id in, int comp, int nlevels, const float* levels, int color, int connect,
                OMobj_id out);

// Node-data mapping: input components interpolated onto the edge points of a record such as
// the isosurface's "nparam".
int DVnmap_update(OMobj_id obj, int event_mask, int seq);
int FUNCnmap(OMobj_id in, OMobj_id nparam, int nmap, const int* map_comps, int iso_comp,
             double iso_val, OMobj_id out);

// Solid contour: the bands between consecutive levels of one scalar component, each band's
// cells holding the middle of its levels as cell data, and on request the level lines.
int DVsolid_contour_update(OMobj_id obj, int event_mask, int seq);
int FUNCsolid_contour(OMobj_id in, OMobj_id out, OMobj_id lines, int nlevels, const float* levels,
                      int comp, int contour_lines, int color_lines);

// Cell and slice modules: orthoslices, external faces and edges, separate cells, cell centres
// and cell-to-node averages.
//
// Orthoslice: the node plane `plane` across index axis `axis` of a structured field, as a field
// of one dimension less; one form per mesh kind (stored coordinates, uniform, rectilinear), and
// forms over arrays of fields that slice every pair alike (not registered).
int DVorthoslice_update(OMobj_id obj, int event_mask, int seq);
int DVorthoslice_unif_update(OMobj_id obj, int event_mask, int seq);
int DVorthoslice_rect_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_unif_update(OMobj_id obj, int event_mask, int seq);
int DV_ARRorthoslice_rect_update(OMobj_id obj, int event_mask, int seq);
int FUNCorthoslice(OMobj_id in, int plane, int axis, OMobj_id out);
int FUNCorthoslice_unif(OMobj_id in, int plane, int axis, OMobj_id out);
int FUNCorthoslice_rect(OMobj_id in, int plane, int axis, OMobj_id out);

// External faces: the faces of volume sets that no other cell of the set shares, as surface
// sets of "out_sets"; "out_cells" references them and the input's lower-dimensional sets.
int DVext_face_update(OMobj_id obj, int event_mask, int seq);
int FUNCext_face(OMobj_id in, OMobj_id out_sets, OMobj_id out_cells);

// External edges: boundary edges and creases of at least `angle` radians as "Line" sets over
// the input's nodes, beside its point and line sets.
int DVext_edge_update(OMobj_id obj, int event_mask, int seq);
int FUNCext_edge(OMobj_id in, double angle, OMobj_id out);

// Separate cells: every cell with nodes of its own, scaled about its centre when `shrink` is
// set.
int DVseparate_cells_update(OMobj_id obj, int event_mask, int seq);
int FUNCseparate_cells(OMobj_id in, OMobj_id out, int shrink, double scale);

// Cell centres: one node per cell at the mean of its nodes, the cell data as node data.
int DVcell_centres_update(OMobj_id obj, int event_mask, int seq);
int FUNCcell_centres(OMobj_id in, OMobj_id out);

// Cell to node: the listed cell-data components averaged onto the nodes (order 0 plain, else
// weighted by inverse distance to that power).
int DVcell_to_node_update(OMobj_id obj, int event_mask, int seq);
int FUNCcell_to_node(OMobj_id in, int ncomps, const int* comps, int order, OMobj_id out);
