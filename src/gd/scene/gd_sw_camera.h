// What the software renderer's camera set-up writes into the renderer's own record of a render
// state. The set-up (GDsw_set_camera_attrs) lives with the scene core, because picking and
// screen mapping run it whatever renderer a view uses; it writes this block only when the
// state's record is the software renderer's (the tag says so), never into another renderer's.
#pragma once

#include <cstdint>

constexpr uint32_t GD_SW_CAMERA_TAG = 0x53574331u;  // "SWC1"

struct GDsw_camera_block {
    uint32_t tag;           // GD_SW_CAMERA_TAG in a software renderer's record
    float rotation[4][4];   // the camera transform, orthonormalised and transposed
    float view_dir[3];      // unit vector towards the viewer, for specular half vectors
};
