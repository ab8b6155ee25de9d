// Helpers shared by the units of platform/gd; not for use outside it.
#pragma once

#include <cstddef>

#include "platform/gd/gd.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/om.h"

namespace gd_detail {

// How a record the runtime made for an object goes when the object goes.
using Release = void (*)(void* record);

// The object an id stands for: a reference or connection to a group is looked through.
OMobj_id canon(OMobj_id id);
// The named sub-object, or the null id.
OMobj_id sub(OMobj_id obj, const char* name);

// The runtime's record of the given kind attached to the object, or null.
void* local_of(OMobj_id id, GDlocal_kind kind);
// Attaches a record the runtime made, as GDset_local does; release runs when it is replaced,
// cleared by the object's destruction, or found stale.
int local_attach(OMobj_id id, GDlocal_kind kind, void* record, Release release);

// Values of sub-objects. Reads give true only for exactly n values.
bool read_floats(OMobj_id sub, float* out, int n);
bool read_ints(OMobj_id sub, int* out, int n);
int write_floats(OMobj_id sub, const float* values, int n);
int write_ints(OMobj_id sub, const int* values, int n);
// Leaves the sub-object without a value.
int unset(OMobj_id sub);

// calloc that asks the out-of-memory handler before it gives up.
void* alloc_zeroed(size_t size, const char* what);

// Light transform records the runtime keeps in step with their objects: the GDxform_* writes
// refresh them.
void xform_keep_in_step(GDxform* record);
void xform_refresh_kept(OMobj_id xform);

}  // namespace gd_detail
