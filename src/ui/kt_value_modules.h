// The application's small value modules: a minimum, maximum and precision widened to take a
// value; a pause on a trigger; a parameter copied into its default and, while unset, its value.
#pragma once

#include "platform/om/om.h"

// When "minmax_init" is 1: clears it, widens "min_in" and "max_in" to take "value_in" and raises
// "precision_in" to the decimals "value_in" needs → 1.
int KTUISetvalMinMaxUpdate(OMobj_id obj, int mask, int seq);
// When "trigger" is set: blocks for "time" seconds, then sets "trigger" to the same value again
// → 1.
int KTsleep_update(OMobj_id obj, int mask, int seq);
// When "trigger" is set: gives "in_value", "def_value" and "value" one type, copies "in_value"
// into "def_value" and, while "value" has none, into "value" → the last set's status; 0 when not
// triggered or for pointers.
int KTset_param_update(OMobj_id obj, int mask, int seq);

namespace kt::ui {
// The decimals a value needs as "%24.12f" prints it with trailing zeros dropped; `current` when
// the text has no point (a value too large for the format).
int decimals_needed(double value, int current);
}  // namespace kt::ui
