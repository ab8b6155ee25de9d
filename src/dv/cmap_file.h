// The colour-map text file: a two-point colour map (the data range shown, the data values at
// which the colour ramp starts and ends, the colours at both ends and the number of colours) in
// four lines of text. One module saves the values of its object into it, another loads them
// back into the values of its object; both act when their "save" or "load" is 1.
//
// Values are reduced to six decimals before they are written and again when they are read, so
// that a saved and reloaded map reproduces every value exactly.
#pragma once

#include <string>

#include "platform/om/om.h"

// The eleven values of a colour map, with the defaults that stand for a value the module object
// does not have.
struct KTcmap_record {
    double curmin = 0;  // the data range shown
    double curmax = 255;
    double min_col_val = 0;  // data value of the first colour point
    double min_r = 0, min_g = 0, min_b = 1;
    double max_col_val = 0;  // data value of the second colour point
    double max_r = 0, max_g = 0, max_b = 1;
    int color_size = 256;  // number of colours of the map
};

// A data value cut after its sixth decimal (toward zero): 1.23456789 gives 1.234567.
double KTcmap_data_value(double x);
// A colour component: its first six decimals with the digit before the point made 0, except
// that 1.000000... stays 1: 1.5 gives 0.5, -0.25 gives 0.25.
double KTcmap_color_value(double x);

// The four lines of the file for the values as they are (the caller reduces them).
std::string KTcmap_file_text(const KTcmap_record& r);

// Reads the file into the record → 0 when read, 1 when the file cannot be opened, 2 when its
// text is no colour map (a line missing, a field missing, garbled or in excess). The record
// changes only when the whole map was read; *why (when given) says what went wrong.
int KTcmap_read_file(const char* name, KTcmap_record* record, std::string* why = nullptr);

// Update methods → 0 in every case; failures are reported on the way.
int KTDVsave_cmap_update(OMobj_id module, int event_mask, int seq);
int KTDVload_cmap_update(OMobj_id module, int event_mask, int seq);
