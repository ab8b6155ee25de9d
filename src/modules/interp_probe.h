// What the modules that work at a probe's nodes share (the two data interpolation modules and the
// streamlines): the transform that brings a probe's nodes into the field's own space, and the
// probe's nodes read a chunk at a time.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

namespace kt_modules {

// The probe's nodes are read this many at a time: only one chunk's coordinates are held.
inline constexpr int64_t kProbeChunk = 1024;

// The probe's transform followed by the inverse of the field's, each only where it moves
// anything → 1 with *has set when the product is needed, or 0 after reporting under routine.
int probe_seed_xform(OMobj_id in, OMobj_id probe, const char* routine, float m16[16], bool* has);

// The probe's nodes first .. first + n - 1 into xyz (nspace floats each) → 1, or 0 after
// "cannot get coordinates for probe".
int probe_chunk(OMobj_id probe, int nspace, int64_t nnodes, int64_t first, int64_t n, float* xyz,
                const char* routine);

// Two ids that name one object.
inline bool same_object(OMobj_id a, OMobj_id b) {
    return a.elem == b.elem && a.proc == b.proc;
}

}  // namespace kt_modules
