// The division of one extraction into contiguous shares for the threads that run it, and the
// per-thread pieces of a structured mesh: one slab of cell layers along the last structured
// axis each. All of it runs on the calling thread, before the threads start or after they end.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct mesh_info;

// Splits count items into n contiguous shares in thread order: count / n each, the first
// count mod n one more. shares has n entries (n >= 1) → 1.
int MTUTILpartition(int n, int64_t count, int64_t* shares);

// One piece per thread of the structured mesh that source describes: the same mesh object, ndim
// and nspace, dims of its own with the slab's node counts (the last structured axis s(k) + 1
// layers, the axes past ndim 1), nnodes their product, no caches and no methods. Neighbouring
// pieces share one node layer; every cell layer belongs to one piece. → 1, or 0 after a report
// under "MTUTIL"; whatever pieces were made are still there to be released.
int MTUTILsplit_field(mesh_info* source, mesh_info** pieces, int n);

// Releases a piece made by MTUTILsplit_field → 1, or 0 for a null piece.
int MTUTILfree_piece(mesh_info* piece);

// 1 when the platform can tell no dimensions of the mesh (it is not structured), else 0.
int MTUTILno_dims(OMobj_id mesh);
