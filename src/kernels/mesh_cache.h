// How every kernel reaches a mesh's coordinates, points and connect lists: through the record's
// cache, filled by its callback on first use and kept in the record for later calls.
#pragma once

#include <cstdint>

#include "platform/fld/mesh_info.h"

namespace kt_kernels {

// The cached array, or null after the "fld_info" report when the callback fails (the cache then
// stays empty, so a later call tries again).
const float* mesh_coords(mesh_info* mi);
const float* mesh_points(mesh_info* mi);
// Null also for a set the record does not have.
const int64_t* mesh_set_connect(mesh_info* mi, int32_t set);

}  // namespace kt_kernels
