// CSV files for spreadsheets: polylines point by point (write_csv_stream), and the nodes of a
// field with node-data columns and chosen cell-data components averaged onto the nodes
// (write_csv_arline). Both write only while their "trig" is set and clear it once the file is
// written.
//
// A label that holds a comma, a double quote or a line end is put in double quotes, its quotes
// doubled, so that every row keeps its columns. Numbers are written as printf's "%d" and "%f"
// write them. A component of several values per node gives one column per value, headed by its
// label and the value's index ("velocity[0]", ...).
#pragma once

#include <string>
#include <string_view>

#include "platform/om/om.h"

// Update method of the polyline writer: "csv_fname", "trig", "comp_num" (node data wanted) and
// the field "in", whose first cell set lists each polyline's first and last node → 1 written or
// nothing asked, 0 after a report.
int write_csv_stream(OMobj_id obj, int event_mask, int seq);

// Update method of the node writer: "csv_fname", "trig", "node_ncomp", "node_comp_size",
// "cell_ncomp", "cell_comp_size", "cell_comp" and the field "in". For each chosen cell-data
// component k it sets "cur_cell_comp_num" to k and, once the network has settled, takes node-data
// component 0 of "in_cell" as the column; the file is written after the last, "end_trig" set to 1
// and "trig" to 0. → 1 written, under way or nothing asked; 0 after a report.
int write_csv_arline(OMobj_id obj, int event_mask, int seq);

// Removal method of the node writer: drops a write still under way.
int write_csv_arline_delete(OMobj_id obj, int event_mask, int seq);

// A field of a CSV row: the text itself, or in double quotes with its quotes doubled when it
// holds a comma, a double quote, a carriage return or a line feed.
std::string KTcsv_field(std::string_view text);
