// The probe transform and the probe's nodes read a chunk at a time.
#include "src/modules/interp_probe.h"

#include "platform/base/mat.h"
#include "platform/fld/fld.h"
#include "src/modules/mod_frame.h"

namespace kt_modules {

// Combines the two transforms so that a probe node goes through the probe's own first and the
// inverse of the field's second. An absent or identity transform counts as not moving, and the
// field's matrix is inverted only if it moves. When neither moves, m16 is left untouched and the
// caller must go by *has.
int probe_seed_xform(OMobj_id in, OMobj_id probe, const char* routine, float m16[16], bool* has) {
    Matr4 p, f;
    int r = FLDget_xform(probe, &p[0][0]);
    if (r < 0) return fail(routine, "cannot get xform for probe");
    const bool probe_moved = r > 0 && !MATmat_is_identity(p, 4);
    r = FLDget_xform(in, &f[0][0]);
    if (r < 0) return fail(routine, "cannot get xform for field");
    const bool field_moved = r > 0 && !MATmat_is_identity(f, 4);
    Matr4 inverse;
    if (field_moved && MATmat4_inverse(inverse, f) != 1)
        return fail(routine, "the field's transform cannot be inverted");
    Matr4 seed;
    if (probe_moved && field_moved)
        MATmat4_multiply(p, inverse, seed);
    else if (probe_moved)
        MATmat4_copy(p, seed);
    else if (field_moved)
        MATmat4_copy(inverse, seed);
    *has = probe_moved || field_moved;
    // Flattens row by row: k = 6 reads seed[1][2].
    if (*has)
        for (int k = 0; k < 16; ++k) m16[k] = seed[k / 4][k % 4];
    return 1;
}

int probe_chunk(OMobj_id probe, int nspace, int64_t nnodes, int64_t first, int64_t n, float* xyz,
                const char* routine) {
    // The upper bounds are exclusive: first = 1024 and n = 1024 select nodes 1024 to 2047 with all
    // their nspace coordinates, so xyz needs room for n * nspace floats.
    const int64_t extents[2] = {nspace, nnodes};
    const int64_t lo[2] = {0, first};
    const int64_t hi[2] = {nspace, first + n};
    if (FLDget_sub_coord(probe, 2, extents, lo, hi, xyz) != 1)
        return fail(routine, "cannot get coordinates for probe");
    return 1;
}

}  // namespace kt_modules
