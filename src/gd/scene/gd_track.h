// The trackball's record as its track functions use it: where the pointer was, the measures of
// the drag, and the matrices that turn screen motion into the target's space.
#pragma once

#include "platform/om/om.h"
#include "src/gd/scene/gd_services.h"

struct GDtrack_sample {
    int x;
    int y;
    unsigned time;  // milliseconds
};

struct GDtrack {
    OMobj_id object;
    int dragging;
    float last_x;  // pointer position of the previous step, pixels
    float last_y;
    float half_width;  // the drag's measures in pixels
    float half_height;
    float to_target[4][4];  // screen-plane vectors into the target's space
    float to_axis[4][4];    // rotation axes from the screen into the target's space
    int ring_pos;
    GDtrack_sample ring[100];
};
