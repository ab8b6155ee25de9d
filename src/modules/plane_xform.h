// Where a plane object lies: its first point and the normal of its local z = 0 plane, carried
// through a transform, for the modules that place a field against planes.
#pragma once

#include "platform/base/mat.h"

namespace kt_modules {

// The normal of the plane z = 0 after m (row vectors, translation in row 3), not normalised.
// Normals follow the inverse transpose, so the result stays perpendicular to the moved plane
// under any scale or shear; it points to the side of (0, 0, 1) · m (their dot product is 1)
// and equals it for rotations. A singular m gives (0, 0, 1) · m.
inline void plane_normal(const Matr4 m, float n[3]) {
    Matr4 inv;
    if (MATmat4_inverse(inv, m) == 1) {
        for (int j = 0; j < 3; ++j) n[j] = inv[j][2];
        return;
    }
    const float z[3] = {0, 0, 1};
    MATxform_vecs(1, z, m, n);
}

}  // namespace kt_modules
