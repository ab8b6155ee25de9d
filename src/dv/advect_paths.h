// The path fields of the tailed particle advection: emptying a field, copying one field into
// another, and splicing streamlines traced from the particles onto the paths they travelled.
// Every report is one line under the routine name "advec". Main thread only.
#pragma once

#include <cstdarg>

#include "platform/om/om.h"

// Reports one line under "advec" and gives 0, so that a failing step can `return advec_fail(..)`.
int advec_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// No nodes, no dims, no node data, no cell sets. Failures are ignored: an output that cannot be
// emptied is left to the write that follows to report.
void KTfield_clear(OMobj_id field);

// The target becomes a copy of the source: nodes, coordinates, cell sets (with their cell data)
// and node data. The arrays are shared with the source, not copied: the object manager gives
// whoever writes one later a copy of its own, so a frame that copies its path field costs no
// more than the references. A source without nodes or cell sets, or whose mesh cannot be read, leaves the
// target empty, never half built. → 1 after a complete copy, 0 otherwise (node-data failures
// are reported).
int KTfield_copy(OMobj_id source, OMobj_id target);

// The new streamlines `lines`, one traced from each node of `particles` in order, are joined to
// the paths `paths` the particles rode on: each path is cut at its particle and continued by
// its new line. Paths without nodes become a copy of the lines; lines not traced from these
// particles (their first nodes differ) leave the paths alone. Coordinates are read with each
// field's own nspace (missing axes count as 0). → 1 when the paths are up to date, 0 after a
// report.
int KTfield_splice_paths(OMobj_id lines, OMobj_id paths, OMobj_id particles);
