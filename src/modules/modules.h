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

// Arithmetic and routing group: expressions, clamping, component extraction and combination,
// ranges, label lists, cell-set selection and field matching.
int DVdata_math_update(OMobj_id obj, int event_mask, int seq);
int DVcoord_math_update(OMobj_id obj, int event_mask, int seq);
int DVcell_data_math_update(OMobj_id obj, int event_mask, int seq);
int DVclamp_update(OMobj_id obj, int event_mask, int seq);
int FUNCclamp(OMobj_id in, int comp, int below, double min_value, int above, double max_value,
              int reset_minmax, OMobj_id out);
int DVextr_vector_update(OMobj_id obj, int event_mask, int seq);
int FUNCextr_vector(OMobj_id in, const int* comps, const int* subs, int n, OMobj_id out);
int DVextr_scalar_update(OMobj_id obj, int event_mask, int seq);
int FUNCextr_scalar(OMobj_id in, int comp, OMobj_id out);
int DVextr_cell_comp_update(OMobj_id obj, int event_mask, int seq);
int DVcomb_comp_update(OMobj_id obj, int event_mask, int seq);
int DVreset_minmax_update(OMobj_id obj, int event_mask, int seq);
int DVset_minmax_update(OMobj_id obj, int event_mask, int seq);
int DVnode_data_labels_update(OMobj_id obj, int event_mask, int seq);
int DVcell_data_labels_update(OMobj_id obj, int event_mask, int seq);
int DVcell_labels_update(OMobj_id obj, int event_mask, int seq);
int DVselect_cells_update(OMobj_id obj, int event_mask, int seq);
int DVfld_match_update(OMobj_id obj, int event_mask, int seq);
