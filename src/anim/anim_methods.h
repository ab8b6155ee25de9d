// Update methods of the four interpolator object types and their registration by name.
#pragma once

#include "platform/om/om.h"

int ANIM_ScalarInterpolator_update(OMobj_id obj, int mask, int seq);
int ANIM_ArrayInterpolator_update(OMobj_id obj, int mask, int seq);
int ANIM_StringInterpolator_update(OMobj_id obj, int mask, int seq);
int ANIM_TransformMatrixInterpolator_update(OMobj_id obj, int mask, int seq);

// Enters the methods above, and those of the key-frame animation, under their own names; 1 on
// success.
int KTanim_register();
