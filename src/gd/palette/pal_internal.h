// Helpers shared by the palette files.
#pragma once

#include <cstddef>

#include "src/gd/palette/pal.h"

namespace pal_detail {

// A list of count + 1 elements of size bytes grown from list (null: a new zeroed list, reported
// as first_what; otherwise as more_what) → the list, or null with the old list untouched.
void* grow(void* list, int count, size_t size, const char* first_what, const char* more_what);

void free_ramp(PALramp* ramp);
void free_ramp_list(PALramp**& ramps, int& n);

// Environment gamma: the variable parsed as a float, or fallback when missing or unparsable.
float env_gamma(const char* name, float fallback);

// Sets the "update" value of a view object to 1.
void request_view_update(GDview* view);

// Tells a palette's views (and its change callbacks) that its colours changed: in full (each
// view's palette_changed, then palette_reset and "update", then the callbacks), without the
// palette_changed calls, or without the callbacks.
void notify_full(PALvirt* vp);
void notify_reset(PALvirt* vp);
void notify_changed(PALvirt* vp);

}  // namespace pal_detail
