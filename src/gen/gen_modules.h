// Small modules that networks and panels are built from: value modules that keep values in step
// (a minimum below a maximum, a signed number and its sign and size, a value that falls back to
// a default, a value that follows a child or a parent), the entry selector, the error reporter
// and error receiver, copy on change, reversed group lists, the exit module and the colour
// conversions between RGB and HSV. Each method takes (module, event mask, sequence number).
#pragma once

#include "platform/om/om.h"

int GMOD_constrain_update(OMobj_id obj, int mask, int seq);
int GMOD_signed_value_update(OMobj_id obj, int mask, int seq);
int GMOD_inherit_value_update(OMobj_id obj, int mask, int seq);
int GMOD_parent_value_update(OMobj_id obj, int mask, int seq);

int select_entry(OMobj_id obj, int mask, int seq);
int GMODprint_error(OMobj_id obj, int mask, int seq);
int GMODcopy_on_change(OMobj_id obj, int mask, int seq);
int GMODgroup_reverse_update(OMobj_id obj, int mask, int seq);
int GMODexit_process(OMobj_id obj, int mask, int seq);
// The error receiver: installed while "enabled", it keeps the last message in "err_message" and
// its count of newlines in "num_lines".
int GMOD_err_handler_update(OMobj_id obj, int mask, int seq);
int GMOD_err_handler_deinstance(OMobj_id obj, int mask, int seq);

// Colours: hue, saturation and value from 0 to 1 (the hue a fraction of the circle).
void hsv_to_rgb(double h, double s, double v, double* r, double* g, double* b);
void rgb_to_hsv(double r, double g, double b, double* h, double* s, double* v);
int hsv_to_rgb_proc(OMobj_id obj, int mask, int seq);
int rgb_to_hsv_proc(OMobj_id obj, int mask, int seq);
int rgb_or_hsv_proc(OMobj_id obj, int mask, int seq);
